// MDF 4.1 writer, file level: the writer object, opening (unfinalized ID, HD, FH with its XML
// comment) and closing (final HD, then the ID marked finalized), TX and MD blocks written once
// per distinct text, attachments, block helpers, byte-order helpers and the helpers that read a
// written file back. Every block write goes through mdf_AppendLocked under the file lock; a
// failed one cuts the file back to its last whole block.
#include "core/store/Mdf.h"
#include "core/store/Mdf_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "sys/QOR_U8.h"
#include "sys/QORThread.h"

#include <mxml.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char _mdf_LibInfo[] = MDF_LIB_VERSION;

namespace {

// Links of the HD block.
enum { HD_DG_FIRST = 0, HD_FH_FIRST = 1, HD_AT_FIRST = 3 };
enum { HD_START_TIME = 72 };
// Hidden header in front of a mapped file: its size, so that links can be checked.
enum { MAP_HEAD = 16 };

const uint8_t Zeros[8] = {};

// Marks the ID image finalized ("MDF     ") or unfinalized ("UnFinMF "), with no flags: a file
// just opened lacks nothing that it holds; the stream writes set the flags while they need them.
void SetFinalized(tMdfFile *mdf, bool finalized)
{
    memcpy(mdf->ID, finalized ? "MDF     " : "UnFinMF ", 8);
    mdf_Put16(mdf->ID, 60, 0);
}

enum { ID_UNFIN_FLAGS = 60 };

// Sets the ID image (finalized) and a fresh HD image.
void InitImages(tMdfFile *mdf)
{
    memset(mdf->ID, 0, sizeof mdf->ID);
    SetFinalized(mdf, true);
    memcpy(mdf->ID + 8, "4.10", 4);
    memcpy(mdf->ID + 16, "Vantorix", 8);
    mdf_Put16(mdf->ID, 28, 410);
    memset(mdf->HD, 0, sizeof mdf->HD);
    mdf_BlockHead(mdf->HD, "##HD", MDF_HD_SIZE, 6);
}

// After the first failed write: what stdio still holds is dropped and the file is cut back to
// what had reached it whole. Every link points into that part (a link is written only once its
// block is on the file), so the file ends with its last whole block and the close can finalize
// it in place, without the room a full disk no longer has.
void CutBack(tMdfFile *mdf)
{
    if (mdf->Fp == nullptr) return;
    __fpurge(mdf->Fp);
    if (ftruncate(fileno(mdf->Fp), (off_t)mdf->Flushed) != 0) {
        // The torn rest stays behind the end that counts; nothing links it.
    }
    mdf->Size = mdf->Flushed;
}

// Logs the first write error of a file, keeps it and cuts the file back; errno stays as it was.
void WriteFailed(tMdfFile *mdf, int err)
{
    if (err == 0) err = EIO;
    if (mdf->WriteError == 0) {
        mdf->WriteError = err;
        LogErrF(EC_General, "MDF: Failed to write to file %s: %s", mdf->FName, strerror(err));
        CutBack(mdf);
    }
    errno = err;
}

uint8_t *AddBlock(tMdfBlockList *list, const char *id, size_t size, int nLinks)
{
    if (list == nullptr) return nullptr;
    auto *grown = (uint8_t **)realloc(list->Block, (list->n + 1) * sizeof *list->Block);
    if (grown == nullptr) return nullptr;
    list->Block = grown;
    auto *b = (uint8_t *)calloc(1, size);
    if (b == nullptr) return nullptr;
    mdf_BlockHead(b, id, size, nLinks);
    list->Block[list->n++] = b;
    return b;
}

void FreeList(tMdfBlockList *list)
{
    for (int i = 0; i < list->n; i++) free(list->Block[i]);
    free(list->Block);
    list->Block = nullptr;
    list->n = 0;
}

void FreeCache(tMdfTextCache *cache)
{
    for (int i = 0; i < cache->n; i++) free(cache->Item[i].Text);
    free(cache->Item);
    *cache = {};
}

// The block holding text, from the cache or written now ("##TX" or "##MD").
uint64_t WriteText(tMdfFile *mdf, tMdfTextCache *cache, const char *id, const char *text)
{
    if (mdf == nullptr || text == nullptr || text[0] == '\0') return 0;
    tMdfLock lock(mdf->FileLock);
    if (mdf->Fp == nullptr) return 0;
    tMdfTextRef *end = cache->Item + cache->n;
    tMdfTextRef *at =
        std::lower_bound(cache->Item, end, text,
                         [](const tMdfTextRef &r, const char *t) { return strcmp(r.Text, t) < 0; });
    if (at != end && strcmp(at->Text, text) == 0) return at->Pos;

    size_t len = strlen(text);
    uint8_t head[MDF_BLOCK_HEAD_SIZE] = {};
    mdf_BlockHead(head, id, MDF_BLOCK_HEAD_SIZE + len + 1, 0);
    tMdfPart parts[] = {{head, sizeof head}, {text, len + 1}};
    uint64_t pos = mdf_WriteBlock(mdf, parts, 2);
    if (pos == 0) return 0;

    // Remember it; a text that cannot be cached is merely written again next time.
    size_t iAt = at - cache->Item;
    if (cache->n == cache->nAlloc) {
        int nAlloc = cache->nAlloc + MDF_TEXT_CACHE_STEP;
        auto *grown = (tMdfTextRef *)realloc(cache->Item, nAlloc * sizeof *cache->Item);
        if (grown == nullptr) return pos;
        cache->Item = grown;
        cache->nAlloc = nAlloc;
    }
    char *copy = strdup(text);
    if (copy == nullptr) return pos;
    memmove(cache->Item + iAt + 1, cache->Item + iAt, (cache->n - iAt) * sizeof *cache->Item);
    cache->Item[iAt] = {copy, pos};
    cache->n++;
    return pos;
}

// The FH comment: FHcomment with TX, tool_id, tool_vendor, tool_version, user_name. NULL when
// memory runs out; the caller frees.
char *MakeFHComment(time_t now, const char *toolId, const char *toolVersion)
{
    char date[64];
    struct tm local;
    localtime_r(&now, &local);
    strftime(date, sizeof date, "Creation date %Y-%m-%d %H:%M:%S", &local);

    char user[129];
    unsigned size = sizeof user;
    if (!QOR_U8_GetUserName(user, &size)) strcpy(user, "unknown user");

    mxml_node_t *root = mxmlNewElement(MXML_NO_PARENT, "FHcomment");
    if (root == nullptr) return nullptr;
    const char *children[][2] = {{"TX", date},
                                 {"tool_id", toolId != nullptr ? toolId : ""},
                                 {"tool_vendor", MDF_TOOL_VENDOR},
                                 {"tool_version", toolVersion != nullptr ? toolVersion : ""},
                                 {"user_name", user}};
    for (auto &c : children) {
        mxml_node_t *e = mxmlNewElement(root, c[0]);
        if (e != nullptr && c[1][0] != '\0') mxmlNewOpaque(e, c[1]);
    }
    char *xml = mxmlSaveAllocString(root, MXML_NO_CALLBACK);
    mxmlDelete(root);
    return xml;
}

// Closes the FILE after an error at open; nothing is logged.
void AbandonFile(tMdfFile *mdf)
{
    fclose(mdf->Fp);
    mdf->Fp = nullptr;
    free(mdf->FName);
    mdf->FName = nullptr;
    mdf_Free(mdf);
}

uint64_t MapSize(const uint8_t *map)
{
    uint64_t size;
    memcpy(&size, map - MAP_HEAD, sizeof size);
    return size;
}

// Rearranges the first rows × cols bytes of a, stored column by column, into rows.
void Untranspose(uint8_t *a, uint64_t rows, uint64_t cols)
{
    uint64_t n = rows * cols;
    if (rows < 2 || cols < 2) return;
    std::vector<bool> done(n, false);
    // result[k] = a[(k mod cols) * rows + k div cols]; each cycle is followed once.
    for (uint64_t start = 0; start < n; start++) {
        if (done[start]) continue;
        uint8_t first = a[start];
        uint64_t k = start;
        for (;;) {
            done[k] = true;
            uint64_t src = (k % cols) * rows + k / cols;
            if (src == start) {
                a[k] = first;
                break;
            }
            a[k] = a[src];
            k = src;
        }
    }
}

} // namespace

// ---- internal helpers ----

tMdfLock::tMdfLock(tQORMutex *m) : Mutex(m)
{
    QORMutex_Lock(Mutex);
}
tMdfLock::~tMdfLock()
{
    QORMutex_Unlock(Mutex);
}

void mdf_BlockHead(uint8_t *b, const char *id, uint64_t length, uint64_t nLinks)
{
    memcpy(b, id, 4);
    memset(b + 4, 0, 4);
    mdf_Put64(b, 8, length);
    mdf_Put64(b, 16, nLinks);
}

uint64_t mdf_WriteBlock(tMdfFile *mdf, const tMdfPart *parts, int nParts)
{
    tMdfLock lock(mdf->FileLock);
    return mdf_AppendLocked(mdf, parts, nParts);
}

uint64_t mdf_AppendLocked(tMdfFile *mdf, const tMdfPart *parts, int nParts)
{
    if (mdf->Fp == nullptr) return 0;
    if (mdf->WriteError != 0) {
        errno = mdf->WriteError;
        return 0;
    }
    uint64_t pos = mdf->Size;
    size_t total = 0;
    for (int i = 0; i < nParts; i++) {
        if (parts[i].Len == 0) continue;
        if (fwrite(parts[i].Data, 1, parts[i].Len, mdf->Fp) != parts[i].Len) {
            WriteFailed(mdf, errno);
            return 0;
        }
        total += parts[i].Len;
    }
    size_t pad = (8 - total % 8) % 8;
    if (pad != 0 && fwrite(Zeros, 1, pad, mdf->Fp) != pad) {
        WriteFailed(mdf, errno);
        return 0;
    }
    mdf->Size += total + pad;
    return pos;
}

int mdf_SettleLocked(tMdfFile *mdf)
{
    if (mdf->Fp == nullptr) return -1;
    if (mdf->WriteError != 0) return 0; // cut back: nothing is pending
    if (mdf->Flushed == mdf->Size) return 0;
    if (fflush(mdf->Fp) != 0) {
        WriteFailed(mdf, errno);
        return -1;
    }
    mdf->Flushed = mdf->Size;
    return 0;
}

int mdf_PatchLocked(tMdfFile *mdf, uint64_t pos, const void *buf, size_t len)
{
    if (mdf->Fp == nullptr || pos + len > mdf->Flushed) return -1;
    const int fd = fileno(mdf->Fp);
    auto *p = (const uint8_t *)buf;
    while (len > 0) {
        ssize_t w = pwrite(fd, p, len, (off_t)pos);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            WriteFailed(mdf, w < 0 ? errno : EIO);
            return -1;
        }
        p += w;
        pos += (uint64_t)w;
        len -= (size_t)w;
    }
    return 0;
}

int mdf_UnfinFlagsLocked(tMdfFile *mdf, uint16_t flags)
{
    uint8_t now[2];
    mdf_Put16(now, 0, flags);
    if (memcmp(mdf->ID + ID_UNFIN_FLAGS, now, sizeof now) == 0) return 0;
    memcpy(mdf->ID + ID_UNFIN_FLAGS, now, sizeof now);
    return mdf_PatchLocked(mdf, ID_UNFIN_FLAGS, now, sizeof now);
}

int mdf_ChainDGLocked(tMdfFile *mdf, uint64_t pos)
{
    uint8_t link[8];
    mdf_Put64(link, 0, pos);
    // The previous data group's next link, or the header's first one for the first group.
    uint64_t at = mdf->LastDG != 0 ? mdf->LastDG + MDF_BLOCK_HEAD_SIZE
                                   : (uint64_t)MDF_ID_SIZE + MDF_BLOCK_HEAD_SIZE + 8 * HD_DG_FIRST;
    if (mdf_SettleLocked(mdf) != 0 || mdf_PatchLocked(mdf, at, link, sizeof link) != 0) return -1;
    if (mdf->LastDG == 0) mdf_PutLink(mdf->HD, HD_DG_FIRST, pos);
    mdf->LastDG = pos;
    return 0;
}

int mdf_ReadAt(tMdfFile *mdf, uint64_t pos, void *buf, size_t len)
{
    tMdfLock lock(mdf->FileLock);
    if (mdf_SettleLocked(mdf) != 0 || pos + len > mdf->Flushed) return -1;
    auto *p = (uint8_t *)buf;
    while (len > 0) {
        ssize_t r = pread(fileno(mdf->Fp), p, len, (off_t)pos);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return -1;
        p += r;
        pos += (uint64_t)r;
        len -= (size_t)r;
    }
    return 0;
}

int mdf_WriteAt(tMdfFile *mdf, uint64_t pos, const void *buf, size_t len)
{
    tMdfLock lock(mdf->FileLock);
    if (mdf_SettleLocked(mdf) != 0) return -1;
    return mdf_PatchLocked(mdf, pos, buf, len);
}

// ---- file life cycle ----

tMdfFile *mdf_New(void)
{
    auto *mdf = (tMdfFile *)calloc(1, sizeof(tMdfFile));
    if (mdf == nullptr) return nullptr;
    InitImages(mdf);
    mdf->FileLock = QORMutex_Create();
    mdf->StreamLock = QORMutex_Create();
    if (mdf->FileLock == nullptr || mdf->StreamLock == nullptr) {
        if (mdf->FileLock != nullptr) QORMutex_Destroy(mdf->FileLock);
        if (mdf->StreamLock != nullptr) QORMutex_Destroy(mdf->StreamLock);
        free(mdf);
        return nullptr;
    }
    return mdf;
}

int mdf_Open(tMdfFile *mdf, const char *path, const char *toolId, const char *toolVersion)
{
    if (mdf == nullptr || path == nullptr || mdf->Fp != nullptr) return -1;
    FILE *fp = QOR_U8_fopen(path, "w+b");
    if (fp == nullptr) {
        LogErrF(EC_General, "MDF: Failed to open file %s: %s", path, strerror(errno));
        return -1;
    }
    mdf->FName = strdup(path);
    if (mdf->FName == nullptr) {
        fclose(fp);
        return -1;
    }
    mdf->Fp = fp;
    mdf->Size = mdf->Flushed = mdf->LastDG = 0;
    mdf->WriteError = 0;
    // Large data blocks pass the buffer; it gathers the small header and text blocks.
    setvbuf(fp, nullptr, _IOFBF, 65536);
    InitImages(mdf);
    // Until the close the file says it is being written, so that a reader of a file left by a
    // killed process recounts what may lag behind.
    SetFinalized(mdf, false);

    // The header must be on disk before anything else counts as written.
    if (fwrite(mdf->ID, 1, MDF_ID_SIZE, fp) != MDF_ID_SIZE ||
        fwrite(mdf->HD, 1, MDF_HD_SIZE, fp) != MDF_HD_SIZE || fflush(fp) != 0) {
        LogErrF(EC_General, "MDF: Failed to write header");
        AbandonFile(mdf);
        return -1;
    }
    mdf->Size = mdf->Flushed = MDF_HEADER_SIZE;

    int64_t now = SysGetTime1970();
    uint8_t *fh = mdf_AddFH(&mdf->FH);
    char *xml = MakeFHComment((time_t)now, toolId, toolVersion);
    bool noMemory = fh == nullptr || xml == nullptr; // a failed write is logged by itself
    uint64_t md = xml != nullptr ? mdf_WriteMD(mdf, xml) : 0;
    free(xml);
    if (fh == nullptr || md == 0) {
        if (noMemory) LogErrF(EC_General, "MDF: Failed to write header");
        AbandonFile(mdf);
        return -1;
    }
    mdf_PutLink(fh, 1, md);
    mdf_Put64(fh, 40, (uint64_t)std::max<int64_t>(now, 0) * 1000000000u);
    tMdfPart part = {fh, MDF_FH_SIZE};
    uint64_t pos = mdf_WriteBlock(mdf, &part, 1);
    if (pos == 0) {
        AbandonFile(mdf);
        return -1;
    }
    {
        tMdfLock lock(mdf->FileLock);
        mdf_PutLink(mdf->HD, HD_FH_FIRST, pos);
    }
    // The file on disk is a readable MDF file from here on, even if no later write succeeds.
    if (mdf_WriteAt(mdf, MDF_ID_SIZE, mdf->HD, MDF_HD_SIZE) != 0) {
        AbandonFile(mdf);
        return -1;
    }
    return 0;
}

int mdf_Close2(tMdfFile *mdf, double startTime)
{
    if (mdf == nullptr || mdf->Fp == nullptr) return -1;
    int rc = 0;

    std::vector<tMdfStream *> open;
    {
        tMdfLock lock(mdf->StreamLock);
        open.assign(mdf->Streams, mdf->Streams + mdf->nStreams);
    }
    if (!open.empty()) {
        LogWarnF(EC_General, "MDF: Closing data file while %d streams still open",
                 (int)open.size());
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (mdf_StreamClose(*it) != 0) rc = -1;
    }

    // The data groups are chained and linked since their streams opened. What is left is the
    // start time, then the mark that the file is finished, written last. After a write error
    // the same is done in place, so the file is finished with what it holds.
    {
        tMdfLock lock(mdf->FileLock);
        // Whole seconds and fraction apart: a product in doubles would lose the nanoseconds (its
        // step is 256 ns at today's dates).
        uint64_t start = 0;
        if (startTime >= 1.8e10) {
            start = UINT64_MAX;
        } else if (startTime > 0) {
            double sec = std::floor(startTime);
            start = (uint64_t)sec * 1000000000u + (uint64_t)std::llround((startTime - sec) * 1e9);
        }
        mdf_Put64(mdf->HD, HD_START_TIME, start);
        SetFinalized(mdf, true);
        mdf_SettleLocked(mdf); // a failure cuts the file back: what is left is finalized
        if (mdf_PatchLocked(mdf, MDF_ID_SIZE, mdf->HD, MDF_HD_SIZE) == 0)
            mdf_PatchLocked(mdf, 0, mdf->ID, MDF_ID_SIZE);
    }
    FILE *fp = mdf->Fp;
    {
        tMdfLock lock(mdf->FileLock);
        mdf->Fp = nullptr; // nothing is pending any more: a failing fclose has nothing to cut
    }
    if (fclose(fp) != 0) WriteFailed(mdf, errno);
    if (mdf->WriteError != 0) rc = -1;

    tMdfLock lock(mdf->FileLock);
    free(mdf->FName);
    mdf->FName = nullptr;
    mdf_Free(mdf);
    return rc;
}

int mdf_Close(tMdfFile *mdf, double t)
{
    return mdf_Close2(mdf, SysGetTimeUTC() - SysGetTime() + t);
}

int mdf_Delete(tMdfFile *mdf)
{
    if (mdf == nullptr) return -1;
    if (mdf->Fp != nullptr)
        mdf_Close2(mdf, SysGetTimeUTC());
    else
        mdf_Free(mdf);
    QORMutex_Destroy(mdf->FileLock);
    QORMutex_Destroy(mdf->StreamLock);
    free(mdf->Streams);
    free(mdf);
    return 0;
}

int mdf_Free(tMdfFile *mdf)
{
    if (mdf == nullptr) return -1;
    FreeList(&mdf->DG);
    FreeList(&mdf->FH);
    FreeList(&mdf->CH);
    FreeList(&mdf->EV);
    FreeList(&mdf->AT);
    free(mdf->Conv);
    mdf->Conv = nullptr;
    mdf->nConv = mdf->nConvAlloc = 0;
    FreeCache(&mdf->MDCache);
    FreeCache(&mdf->TXCache);
    return 0;
}

const char *mdf_GetFileExt(const tMdfFile *mdf)
{
    if (mdf == nullptr || memcmp(mdf->ID + 8, "4.", 2) == 0) return ".mf4";
    if (memcmp(mdf->ID + 8, "3.", 2) == 0) return ".mf3";
    return ".mdf";
}

uint64_t mdf_GetFileSize(tMdfFile *mdf)
{
    if (mdf == nullptr) return 0;
    tMdfLock lock(mdf->FileLock);
    return mdf->Size;
}

// ---- texts and attachments ----

uint64_t mdf_WriteTX(tMdfFile *mdf, const char *text)
{
    return mdf != nullptr ? WriteText(mdf, &mdf->TXCache, "##TX", text) : 0;
}

uint64_t mdf_WriteMD(tMdfFile *mdf, const char *text)
{
    return mdf != nullptr ? WriteText(mdf, &mdf->MDCache, "##MD", text) : 0;
}

int mdf_AttachData(tMdfFile *mdf, const void *data, uint64_t length, const char *fileName,
                   const char *mimeType)
{
    if (mdf == nullptr || mdf->Fp == nullptr || data == nullptr || length == 0 ||
        fileName == nullptr || fileName[0] == '\0' || mimeType == nullptr || mimeType[0] == '\0')
        return -1;
    uint64_t txName = mdf_WriteTX(mdf, fileName);
    uint64_t txMime = mdf_WriteTX(mdf, mimeType);
    if (txName == 0 || txMime == 0) return -1;

    tMdfLock lock(mdf->FileLock);
    uint8_t *at = mdf_AddAT(&mdf->AT);
    if (at == nullptr) return -1;
    mdf_Put64(at, 8, MDF_AT_SIZE + length);
    // An earlier attachment stays reachable behind the new one.
    mdf_PutLink(at, 0, mdf_GetLink(mdf->HD, HD_AT_FIRST));
    mdf_PutLink(at, 1, txName);
    mdf_PutLink(at, 2, txMime);
    mdf_Put16(at, 56, 1); // data embedded
    mdf_Put64(at, 80, length);
    mdf_Put64(at, 88, length);
    tMdfPart parts[] = {{at, MDF_AT_SIZE}, {data, (size_t)length}};
    uint64_t pos = mdf_AppendLocked(mdf, parts, 2);
    if (pos == 0) return -1;
    // Linked at once, like every block a reader needs.
    uint8_t link[8];
    mdf_Put64(link, 0, pos);
    if (mdf_SettleLocked(mdf) != 0 ||
        mdf_PatchLocked(mdf, MDF_ID_SIZE + 24 + 8 * HD_AT_FIRST, link, sizeof link) != 0)
        return -1;
    mdf_PutLink(mdf->HD, HD_AT_FIRST, pos);
    return 0;
}

// ---- block helpers ----

uint8_t *mdf_AddDG(tMdfBlockList *list)
{
    return AddBlock(list, "##DG", MDF_DG_SIZE, 4);
}
uint8_t *mdf_AddFH(tMdfBlockList *list)
{
    return AddBlock(list, "##FH", MDF_FH_SIZE, 2);
}
uint8_t *mdf_AddCH(tMdfBlockList *list)
{
    return AddBlock(list, "##CH", MDF_CH_SIZE, 7);
}
uint8_t *mdf_AddAT(tMdfBlockList *list)
{
    return AddBlock(list, "##AT", MDF_AT_SIZE, 4);
}
uint8_t *mdf_AddEV(tMdfBlockList *list)
{
    return AddBlock(list, "##EV", MDF_EV_SIZE, 7);
}
int mdf_AddMD(tMdfBlockList *)
{
    return 0;
}

// ---- byte order ----

namespace {
constexpr bool BigHost = std::endian::native == std::endian::big;
}

uint16_t mdf_htoms(uint16_t v)
{
    return BigHost ? __builtin_bswap16(v) : v;
}
uint16_t mdf_mtohs(uint16_t v)
{
    return mdf_htoms(v);
}
uint32_t mdf_htoml(uint32_t v)
{
    return BigHost ? __builtin_bswap32(v) : v;
}
uint32_t mdf_mtohl(uint32_t v)
{
    return mdf_htoml(v);
}
uint64_t mdf_htomq(uint64_t v)
{
    return BigHost ? __builtin_bswap64(v) : v;
}
uint64_t mdf_mtohq(uint64_t v)
{
    return mdf_htomq(v);
}

void mdf_htomr(double *v)
{
    if constexpr (BigHost) {
        uint64_t u;
        memcpy(&u, v, sizeof u);
        u = __builtin_bswap64(u);
        memcpy(v, &u, sizeof u);
    }
}

void mdf_mtohr(double *v)
{
    mdf_htomr(v);
}

// ---- reading helpers ----

uint8_t *mdf_FileMap(const char *path, uint8_t **last)
{
    FILE *fp = QOR_U8_fopen(path, "rb");
    if (fp == nullptr) {
        LogErrF(EC_General, "MDF: Failed to open file %s: %s", path != nullptr ? path : "",
                strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (fstat(fileno(fp), &st) != 0) {
        LogErrF(EC_General, "MDF: Failed to get file size: %s", strerror(errno));
        fclose(fp);
        return nullptr;
    }
    uint64_t size = (uint64_t)st.st_size;
    if (size < MDF_HEADER_SIZE) {
        LogErrF(EC_General, "MDF: File too short!");
        fclose(fp);
        return nullptr;
    }
    auto *block = (uint8_t *)malloc(MAP_HEAD + size);
    if (block == nullptr) {
        LogErrF(EC_General, "MDF: Failed to allocate memory for mapping");
        fclose(fp);
        return nullptr;
    }
    if (fread(block + MAP_HEAD, 1, size, fp) != size) {
        LogErrF(EC_General, "MDF: Failed to copy file data: %s",
                strerror(ferror(fp) ? errno : EIO));
        free(block);
        fclose(fp);
        return nullptr;
    }
    fclose(fp);
    memcpy(block, &size, sizeof size);
    uint8_t *map = block + MAP_HEAD;
    if (last != nullptr) *last = map + size - 1;
    return map;
}

void mdf_FileUnmap(uint8_t *map)
{
    if (map != nullptr) free(map - MAP_HEAD);
}

uint8_t *mdf_Map_LINK2Ptr(uint64_t link, uint8_t *base)
{
    return base + link;
}

uint64_t mdf_Map_Ptr2LINK(const uint8_t *base, const uint8_t *p)
{
    return p > base ? (uint64_t)(p - base) : 0;
}

uint8_t *mdf_Map_GetDG(uint8_t *map, uint64_t link)
{
    if (map == nullptr) return nullptr;
    uint64_t size = MapSize(map);
    auto isDG = [&](uint64_t at) {
        return at != 0 && at <= size && size - at >= MDF_DG_SIZE &&
               memcmp(map + at, "##DG", 4) == 0;
    };
    if (link == 0) {
        link = mdf_GetLink(map + MDF_ID_SIZE, HD_DG_FIRST);
    } else {
        if (!isDG(link)) return nullptr;
        link = mdf_GetLink(map + link, 0);
    }
    return isDG(link) ? map + link : nullptr;
}

uint64_t mdf_UncompressDZ(const uint8_t *dz, uint8_t *out, uint64_t size)
{
    if (dz == nullptr || out == nullptr || memcmp(dz, "##DZ", 4) != 0) return 0;
    uint8_t zipType = dz[26];
    uint32_t param = mdf_Get32(dz, 28);
    uint64_t orgLen = mdf_Get64(dz, 32);
    uint64_t dataLen = mdf_Get64(dz, 40);
    if (orgLen > size || zipType > 1 || dataLen + MDF_DZ_HEAD_SIZE > mdf_Get64(dz, 8)) return 0;
    uLongf outLen = (uLongf)orgLen;
    if (uncompress(out, &outLen, dz + MDF_DZ_HEAD_SIZE, (uLong)dataLen) != Z_OK || outLen != orgLen)
        return 0;
    if (zipType == 1 && param > 0) Untranspose(out, orgLen / param, param);
    return orgLen;
}
