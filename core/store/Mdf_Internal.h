// MDF 4.1 writer, shared by its two source files: little-endian field access in block images,
// the common block header, block writes at the end of the file and in-place updates (links,
// counts), all under the file lock.
#pragma once

#include "core/store/Mdf.h"

#include <cstddef>
#include <cstring>

// ---- block images ----

enum {
    MDF_BLOCK_HEAD_SIZE = 24 // id, reserved, length, link count
};

inline void mdf_Put8(uint8_t *b, size_t off, uint8_t v)
{
    b[off] = v;
}
inline void mdf_Put16(uint8_t *b, size_t off, uint16_t v)
{
    v = mdf_htoms(v);
    memcpy(b + off, &v, sizeof v);
}
inline void mdf_Put32(uint8_t *b, size_t off, uint32_t v)
{
    v = mdf_htoml(v);
    memcpy(b + off, &v, sizeof v);
}
inline void mdf_Put64(uint8_t *b, size_t off, uint64_t v)
{
    v = mdf_htomq(v);
    memcpy(b + off, &v, sizeof v);
}
inline void mdf_PutReal(uint8_t *b, size_t off, double v)
{
    mdf_htomr(&v);
    memcpy(b + off, &v, sizeof v);
}
inline uint64_t mdf_Get64(const uint8_t *b, size_t off)
{
    uint64_t v;
    memcpy(&v, b + off, sizeof v);
    return mdf_mtohq(v);
}
inline uint32_t mdf_Get32(const uint8_t *b, size_t off)
{
    uint32_t v;
    memcpy(&v, b + off, sizeof v);
    return mdf_mtohl(v);
}

// Link i of a block image (links follow the 24-byte header).
inline void mdf_PutLink(uint8_t *b, int i, uint64_t pos)
{
    mdf_Put64(b, 24 + 8 * (size_t)i, pos);
}
inline uint64_t mdf_GetLink(const uint8_t *b, int i)
{
    return mdf_Get64(b, 24 + 8 * (size_t)i);
}

// The common header: id ("##XX"), 4 reserved zero bytes, block length, link count.
void mdf_BlockHead(uint8_t *b, const char *id, uint64_t length, uint64_t nLinks);

// ---- writing ----

// A piece of a block to be written.
struct tMdfPart {
    const void *Data;
    size_t Len;
};

// Writes the pieces one after the other as one block at the end of the file and zero bytes up
// to the next multiple of 8, under the file lock. The block's position; 0 when the file is not
// open, is in its error state or the write failed (logged once per file, errno kept).
uint64_t mdf_WriteBlock(tMdfFile *mdf, const tMdfPart *parts, int nParts);
// The same for a caller that holds the file lock.
uint64_t mdf_AppendLocked(tMdfFile *mdf, const tMdfPart *parts, int nParts);
// Caller holds the file lock: pushes what stdio still holds to the file, so that a block
// written before can be linked (a link never reaches the file before its block) and patched.
// 0 (also in the error state, where nothing is pending any more); -1 after a failed flush
// (the file goes into its error state).
int mdf_SettleLocked(tMdfFile *mdf);
// Caller holds the file lock and has settled the file: writes len bytes at pos, which must lie
// in what is on the file. Works in the error state too, so that a file can be finalized with
// what it holds. 0, -1 on failure (a failed write puts the file into its error state).
int mdf_PatchLocked(tMdfFile *mdf, uint64_t pos, const void *buf, size_t len);
// Caller holds the file lock and has settled the file: sets the unfinalized flags of the ID
// block on the file (MdfUnfin_*) when they change. 0, -1 on a failed write.
int mdf_UnfinFlagsLocked(tMdfFile *mdf, uint16_t flags);
// Caller holds the file lock: links the data group written at pos behind the last one (or
// from the header). 0, -1 on failure.
int mdf_ChainDGLocked(tMdfFile *mdf, uint64_t pos);
// Reads (writes) len bytes at pos of the file under the file lock, settling it first. 0, -1 on
// failure (a failed write puts the file into its error state).
int mdf_ReadAt(tMdfFile *mdf, uint64_t pos, void *buf, size_t len);
int mdf_WriteAt(tMdfFile *mdf, uint64_t pos, const void *buf, size_t len);

// Holds a writer's lock for the lifetime of the guard.
struct tMdfLock {
    struct tQORMutex *Mutex;
    explicit tMdfLock(struct tQORMutex *m);
    ~tMdfLock();
    tMdfLock(const tMdfLock &) = delete;
    tMdfLock &operator=(const tMdfLock &) = delete;
};
