// MDF 4.1 writer, data streams: one data group of fixed-size records per stream, described by
// SI, CN and CC blocks; records go into DT or zlib-compressed (optionally transposed) DZ blocks,
// each listed in a DL block (under an HL block when zipped) as soon as it is on the file, so
// that a file left by a killed process still holds every block written whole. Runs in the
// result writer thread and the calibration layer's threads; every block write takes the file
// lock.
#include "core/store/Mdf.h"
#include "core/store/Mdf_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/store/A2LDict.h"
#include "sys/QORThread.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

namespace {

// Links of the DG and CG blocks; fields of the CG block.
enum { DG_CG_FIRST = 1, DG_DATA = 2 };
enum { CG_CN_FIRST = 1, CG_SI_ACQ_SOURCE = 3 };
enum { CG_CYCLE_COUNT = 80, CG_PATH_SEPARATOR = 90, CG_DATA_BYTES = 96, CG_INVAL_BYTES = 100 };

int RecLen(const tMdfStream *s)
{
    return s->DataBytes + s->InvalBytes;
}

// Block length: the buffer size rounded down to whole records, at least 1.
void SetBlockLen(tMdfStream *s)
{
    int rec = RecLen(s);
    int len = rec > 0 ? s->BufSize / rec * rec : s->BufSize;
    s->BlockLen = std::max(len, 1);
}

// Replaces the buffers by ones for size bytes; the old ones stay on failure.
int AllocBuffers(tMdfStream *s, int size)
{
    uint8_t *buf = (uint8_t *)calloc(1, size);
    uLong zipSize = (s->Mode & MdfStream_Zipped) ? compressBound((uLong)size) : 0;
    uint8_t *zip = zipSize != 0 ? (uint8_t *)malloc(zipSize) : nullptr;
    uint8_t *trans = (s->Mode & MdfStream_Transposed) ? (uint8_t *)malloc(size) : nullptr;
    if (buf == nullptr || (zipSize != 0 && zip == nullptr) ||
        ((s->Mode & MdfStream_Transposed) && trans == nullptr)) {
        free(buf);
        free(zip);
        free(trans);
        LogErrF(EC_General, "MDF: Out of memory for a stream buffer of %d bytes", size);
        return -1;
    }
    free(s->Buf);
    free(s->ZipBuf);
    free(s->TransBuf);
    s->Buf = buf;
    s->BufSize = size;
    s->BufLen = 0;
    s->ZipBuf = zip;
    s->ZipBufSize = zipSize;
    s->TransBuf = trans;
    SetBlockLen(s);
    return 0;
}

void FreeStream(tMdfStream *s)
{
    free(s->Buf);
    free(s->ZipBuf);
    free(s->TransBuf);
    free(s->Data);
    free(s->DLPos);
    free(s);
}

// Byte j of every record, then byte j + 1 ...: n whole records of c bytes from src into dst,
// the bytes after them unchanged. Works in tiles so that both sides stay in the cache.
void Transpose(uint8_t *dst, const uint8_t *src, size_t len, size_t c)
{
    size_t n = len / c;
    const size_t tile = 64;
    for (size_t i0 = 0; i0 < n; i0 += tile) {
        size_t i1 = std::min(n, i0 + tile);
        for (size_t j0 = 0; j0 < c; j0 += tile) {
            size_t j1 = std::min(c, j0 + tile);
            for (size_t i = i0; i < i1; i++)
                for (size_t j = j0; j < j1; j++) dst[j * n + i] = src[i * c + j];
        }
    }
    memcpy(dst + n * c, src + n * c, len - n * c);
}

// The image of DL block l in room (MDF_DL_ROOM bytes, zeroed behind the block), listing the
// data blocks known so far: with one equal length or with each block's offset. Its length.
size_t BuildDL(const tMdfStream *s, int l, bool equal, uint8_t *room)
{
    memset(room, 0, MDF_DL_ROOM);
    int first = l * MDF_DL_MAX_LINKS;
    int n = std::min((int)MDF_DL_MAX_LINKS, s->nData - first);
    bool last = first + n >= s->nData;
    size_t data = MDF_BLOCK_HEAD_SIZE + 8 * (size_t)(n + 1);
    size_t len = data + 8 + (equal ? 8 : 8 * (size_t)n);
    mdf_BlockHead(room, "##DL", len, n + 1);
    mdf_PutLink(room, 0, last ? 0 : s->DLPos[l + 1]);
    for (int i = 0; i < n; i++) mdf_PutLink(room, 1 + i, s->Data[first + i].Pos);
    mdf_Put8(room, data, equal ? 1 : 0);
    mdf_Put32(room, data + 4, (uint32_t)n);
    if (equal)
        mdf_Put64(room, data + 8, (uint64_t)s->BlockLen);
    else
        for (int i = 0; i < n; i++) mdf_Put64(room, data + 8 + 8 * i, s->Data[first + i].Offset);
    return len;
}

void BuildHL(const tMdfStream *s, bool equal, uint64_t dl, uint8_t *hl)
{
    memset(hl, 0, MDF_HL_SIZE);
    mdf_BlockHead(hl, "##HL", MDF_HL_SIZE, 1);
    mdf_PutLink(hl, 0, dl);
    mdf_Put16(hl, 32, equal ? 1 : 0);
    mdf_Put8(hl, 34, (s->Mode & MdfStream_Transposed) ? 1 : 0);
}

// Writes the channel group image over its block, with the cycle count of the blocks listed.
int PatchCG(tMdfStream *s)
{
    uint64_t bytes = s->nData > 0 ? s->Data[s->nData - 1].Offset + s->Data[s->nData - 1].Len : 0;
    mdf_Put64(s->CG, CG_CYCLE_COUNT, RecLen(s) > 0 ? bytes / (uint64_t)RecLen(s) : 0);
    return mdf_PatchLocked(s->File, s->CGPos, s->CG, MDF_CG_SIZE);
}

// The channel group counts the block just listed; the file then needs no flag any more.
int PatchCGListed(tMdfStream *s)
{
    if (mdf_UnfinFlagsLocked(s->File, MdfUnfin_CycleCount) != 0 || PatchCG(s) != 0) return -1;
    return mdf_UnfinFlagsLocked(s->File, 0);
}

// Caller holds the file lock and has just appended the data block at pos with len record
// bytes: once it is on the file, lists it. Each DL block is written with room for a full list
// and grows in place; a new one is linked from the one before it (the first from the HL block
// or the data group). The channel group follows with its channels and cycle count. A reader of
// the file finds each block in a whole list at every moment, and the unfinalized flags say
// what lags behind while it does. A flag is set before the write that makes the file need it
// and cleared after the one that ends the need; the cycle-count flag is set together with the
// list flag, so that a count behind the lists is flagged at every moment. A kill between two of
// these writes (system calls apart) may leave a flag one write longer than needed, or find a
// whole block before its flag; never a lagging count without its flag. 0, -1 on failure.
int LinkDataLocked(tMdfStream *s, uint64_t pos, uint64_t len)
{
    tMdfFile *mdf = s->File;
    if (mdf_SettleLocked(mdf) != 0) return -1;
    const int k = s->nData, l = k / MDF_DL_MAX_LINKS;
    const uint64_t offset = k > 0 ? s->Data[k - 1].Offset + s->Data[k - 1].Len : 0;
    s->Data[k] = {pos, len, offset};
    uint8_t room[MDF_DL_ROOM];
    if (k % MDF_DL_MAX_LINKS != 0) {
        // The block is whole on the file; the list that grows in place does not name it yet,
        // and once it does, the count lags.
        if (mdf_UnfinFlagsLocked(mdf, MdfUnfin_LastDL | MdfUnfin_CycleCount) != 0) return -1;
        s->nData = k + 1;
        size_t dlLen = BuildDL(s, l, false, room);
        if (mdf_PatchLocked(mdf, s->DLPos[l], room, dlLen) != 0) {
            s->nData = k;
            return -1;
        }
        return PatchCGListed(s);
    }
    s->nData = k + 1;
    BuildDL(s, l, false, room);
    tMdfPart part = {room, sizeof room};
    uint64_t dl = mdf_AppendLocked(mdf, &part, 1);
    if (dl == 0 || mdf_SettleLocked(mdf) != 0) {
        s->nData = k;
        return -1;
    }
    s->DLPos[l] = dl;
    uint64_t data = dl;
    if (l == 0 && (s->Mode & MdfStream_Zipped)) {
        uint8_t hl[MDF_HL_SIZE];
        BuildHL(s, false, dl, hl);
        tMdfPart hlPart = {hl, sizeof hl};
        data = s->HLPos = mdf_AppendLocked(mdf, &hlPart, 1);
        if (data == 0 || mdf_SettleLocked(mdf) != 0) {
            s->nData = k;
            return -1;
        }
    }
    // Once the link below is written the count lags.
    if (mdf_UnfinFlagsLocked(mdf, MdfUnfin_CycleCount) != 0) {
        s->nData = k;
        return -1;
    }
    uint8_t link[8];
    mdf_Put64(link, 0, data);
    uint64_t at = l == 0 ? s->DGPos + MDF_BLOCK_HEAD_SIZE + 8 * DG_DATA
                         : s->DLPos[l - 1] + MDF_BLOCK_HEAD_SIZE;
    if (mdf_PatchLocked(mdf, at, link, sizeof link) != 0) {
        s->nData = k;
        return -1;
    }
    if (l == 0) mdf_PutLink(s->DG, DG_DATA, data);
    return PatchCGListed(s);
}

// Writes len bytes of whole records as one DT or DZ block and lists it. 0, -1 on failure.
int WriteBlockFrom(tMdfStream *s, const uint8_t *records, size_t len)
{
    if (s->nData == s->nDataAlloc) {
        int nAlloc = s->nDataAlloc > 0 ? 2 * s->nDataAlloc : 16;
        auto *grown = (tMdfDataRef *)realloc(s->Data, nAlloc * sizeof *s->Data);
        if (grown != nullptr) s->Data = grown;
        int nLists = (nAlloc + MDF_DL_MAX_LINKS - 1) / MDF_DL_MAX_LINKS;
        auto *lists = (uint64_t *)realloc(s->DLPos, nLists * sizeof *s->DLPos);
        if (lists != nullptr) s->DLPos = lists;
        if (grown == nullptr || lists == nullptr) {
            LogErrF(EC_General, "MDF: Out of memory for the data list");
            return -1;
        }
        s->nDataAlloc = nAlloc;
    }
    uint8_t head[MDF_DZ_HEAD_SIZE] = {};
    tMdfPart parts[2];
    if (s->Mode & MdfStream_Zipped) {
        const uint8_t *src = records;
        int transposed = (s->Mode & MdfStream_Transposed) && RecLen(s) > 0;
        if (transposed) {
            Transpose(s->TransBuf, records, len, (size_t)RecLen(s));
            src = s->TransBuf;
        }
        uLongf zipLen = (uLongf)s->ZipBufSize;
        if (compress(s->ZipBuf, &zipLen, src, (uLong)len) != Z_OK) {
            LogErrF(EC_General, "MDF: Failed to compress a data block");
            return -1;
        }
        mdf_BlockHead(head, "##DZ", MDF_DZ_HEAD_SIZE + zipLen, 0);
        memcpy(head + 24, "DT", 2);
        mdf_Put8(head, 26, transposed ? 1 : 0);
        mdf_Put32(head, 28, transposed ? (uint32_t)RecLen(s) : 0);
        mdf_Put64(head, 32, len);
        mdf_Put64(head, 40, zipLen);
        parts[0] = {head, MDF_DZ_HEAD_SIZE};
        parts[1] = {s->ZipBuf, zipLen};
    } else {
        mdf_BlockHead(head, "##DT", MDF_BLOCK_HEAD_SIZE + len, 0);
        parts[0] = {head, MDF_BLOCK_HEAD_SIZE};
        parts[1] = {records, len};
    }
    tMdfLock lock(s->File->FileLock); // the block and its link as one step
    uint64_t pos = mdf_AppendLocked(s->File, parts, 2);
    if (pos == 0) return -1;
    return LinkDataLocked(s, pos, len);
}

// Writes the buffered records as one data block. 0, -1 on failure (the records stay).
int WriteDataBlock(tMdfStream *s)
{
    if (s->BufLen == 0) return 0;
    if (WriteBlockFrom(s, s->Buf, (size_t)s->BufLen) != 0) return -1;
    s->BufLen = 0;
    return 0;
}

// Writes a CN block and makes it the first of the channel group. 0 or -1.
struct tCNDesc {
    uint64_t Name, Unit, Comment, Conv; // positions of TX and CC blocks, 0: none
    int Type, SyncType, DataType, BitOffset;
    uint32_t ByteOffset, BitCount, Flags;
    double LimitMin, LimitMax;
};

int WriteCN(tMdfStream *s, const tCNDesc &d)
{
    uint8_t cn[MDF_CN_SIZE] = {};
    mdf_BlockHead(cn, "##CN", MDF_CN_SIZE, 8);
    mdf_PutLink(cn, 0, mdf_GetLink(s->CG, CG_CN_FIRST)); // the channel written before
    mdf_PutLink(cn, 2, d.Name);
    mdf_PutLink(cn, 4, d.Conv);
    mdf_PutLink(cn, 6, d.Unit);
    mdf_PutLink(cn, 7, d.Comment);
    mdf_Put8(cn, 88, (uint8_t)d.Type);
    mdf_Put8(cn, 89, (uint8_t)d.SyncType);
    mdf_Put8(cn, 90, (uint8_t)d.DataType);
    mdf_Put8(cn, 91, (uint8_t)d.BitOffset);
    mdf_Put32(cn, 92, d.ByteOffset);
    mdf_Put32(cn, 96, d.BitCount);
    mdf_Put32(cn, 100, d.Flags);
    mdf_PutReal(cn, 128, d.LimitMin);
    mdf_PutReal(cn, 136, d.LimitMax);
    tMdfPart part = {cn, sizeof cn};
    uint64_t pos = mdf_WriteBlock(s->File, &part, 1);
    if (pos == 0) return -1;
    mdf_PutLink(s->CG, CG_CN_FIRST, pos);
    return 0;
}

// A TX block for an optional text: 0 for none; -1 when a text could not be written.
int64_t OptionalTX(tMdfFile *mdf, const char *text)
{
    if (text == nullptr || text[0] == '\0') return 0;
    uint64_t pos = mdf_WriteTX(mdf, text);
    return pos != 0 ? (int64_t)pos : -1;
}

// The CC block of a conversion, written once per file: its position, 0 for none (no conversion
// or a table kind), -1 on failure.
int64_t ConversionBlock(tMdfFile *mdf, const tA2L_CompuMethod *conv)
{
    if (conv == nullptr) return 0;
    int type, nLinks = 4, nRef = 0;
    std::vector<double> val;
    switch (conv->ConvType) {
    case A2LCompu_Identical:
        type = 0;
        break;
    case A2LCompu_Linear:
        type = 1;
        val = {conv->Coeffs[1], conv->Coeffs[0]};
        break;
    case A2LCompu_RatFunc:
        type = 2;
        if (conv->InvFunc == A2LInv_Hyperbolic)
            val = {0, conv->InvCoeffs[1], conv->InvCoeffs[0], 0, 1, 0};
        else if (conv->InvFunc == A2LInv_Straight)
            val = {0, conv->InvCoeffs[0], conv->InvCoeffs[1], 0, 0, 1};
        else
            val = {0, 0, conv->InvCoeffs[1], 0, 0, 1};
        break;
    case A2LCompu_Form:
        type = 3;
        nLinks = 5;
        nRef = 1;
        break;
    default:
        return 0; // tables and unknown kinds are not converted in the file
    }

    const void *key = conv;
    tMdfLock lock(mdf->FileLock); // look-up and write as one step
    for (int i = 0; i < mdf->nConv; i++)
        if (mdf->Conv[i].Conv == key) return (int64_t)mdf->Conv[i].Pos;

    int64_t name = OptionalTX(mdf, conv->Name);
    int64_t unit = OptionalTX(mdf, conv->Unit);
    int64_t formula = nRef != 0 ? OptionalTX(mdf, conv->Formula) : 0;
    if (name < 0 || unit < 0 || formula < 0) return -1;
    if (nRef != 0 && formula == 0) return 0; // a formula conversion without formula: none

    size_t data = MDF_BLOCK_HEAD_SIZE + 8 * (size_t)nLinks;
    size_t len = data + 24 + 8 * val.size();
    uint8_t cc[128] = {};
    mdf_BlockHead(cc, "##CC", len, nLinks);
    mdf_PutLink(cc, 0, (uint64_t)name);
    mdf_PutLink(cc, 1, (uint64_t)unit);
    if (nRef != 0) mdf_PutLink(cc, 4, (uint64_t)formula);
    mdf_Put8(cc, data, (uint8_t)type);
    mdf_Put16(cc, data + 4, (uint16_t)nRef);
    mdf_Put16(cc, data + 6, (uint16_t)val.size());
    for (size_t i = 0; i < val.size(); i++) mdf_PutReal(cc, data + 24 + 8 * i, val[i]);
    tMdfPart part = {cc, len};
    uint64_t pos = mdf_WriteBlock(mdf, &part, 1);
    if (pos == 0) return -1;

    if (mdf->nConv == mdf->nConvAlloc) {
        int nAlloc = mdf->nConvAlloc > 0 ? 2 * mdf->nConvAlloc : 16;
        auto *grown = (tMdfConvRef *)realloc(mdf->Conv, nAlloc * sizeof *mdf->Conv);
        if (grown == nullptr) return (int64_t)pos; // not remembered: written again next time
        mdf->Conv = grown;
        mdf->nConvAlloc = nAlloc;
    }
    mdf->Conv[mdf->nConv++] = {key, pos};
    return (int64_t)pos;
}

// Overwrites the offset of the master channel's linear conversion with minus the time offset.
int ApplyTimeOffset(tMdfStream *s)
{
    uint8_t head[MDF_BLOCK_HEAD_SIZE];
    if (mdf_ReadAt(s->File, s->TimeCC, head, sizeof head) != 0) return -1;
    size_t data = MDF_BLOCK_HEAD_SIZE + 8 * (size_t)mdf_Get64(head, 16);
    uint8_t type;
    if (mdf_ReadAt(s->File, s->TimeCC + data, &type, 1) != 0) return -1;
    if (type != 1) return 0;
    uint8_t value[8];
    mdf_PutReal(value, 0, -s->TimeOffset);
    return mdf_WriteAt(s->File, s->TimeCC + data + 24, value, sizeof value);
}

} // namespace

// ---- life cycle ----

tMdfStream *mdf_StreamOpen(tMdfFile *mdf, int dataBytes, int invalBytes, int mode)
{
    if (mdf == nullptr || dataBytes < 0 || invalBytes < 0) return nullptr;
    auto *s = (tMdfStream *)calloc(1, sizeof(tMdfStream));
    if (s == nullptr) return nullptr;
    s->File = mdf;
    s->Mode = mode & (MdfStream_Zipped | MdfStream_Transposed);
    if (s->Mode & MdfStream_Transposed) s->Mode |= MdfStream_Zipped;
    s->DataBytes = dataBytes;
    s->InvalBytes = invalBytes;
    mdf_BlockHead(s->CG, "##CG", MDF_CG_SIZE, 6);
    mdf_Put16(s->CG, CG_PATH_SEPARATOR, '.');
    mdf_Put32(s->CG, CG_DATA_BYTES, (uint32_t)dataBytes);
    mdf_Put32(s->CG, CG_INVAL_BYTES, (uint32_t)invalBytes);
    if (AllocBuffers(s, MDF_STREAM_BUFSIZE) != 0) {
        FreeStream(s);
        return nullptr;
    }

    tMdfLock lock(mdf->StreamLock);
    if (mdf->Fp == nullptr) {
        FreeStream(s);
        return nullptr;
    }
    if (mdf->nStreams == mdf->nStreamsAlloc) {
        int nAlloc = mdf->nStreamsAlloc > 0 ? 2 * mdf->nStreamsAlloc : 8;
        auto *grown = (tMdfStream **)realloc(mdf->Streams, nAlloc * sizeof *mdf->Streams);
        if (grown == nullptr) {
            FreeStream(s);
            return nullptr;
        }
        mdf->Streams = grown;
        mdf->nStreamsAlloc = nAlloc;
    }
    s->DG = mdf_AddDG(&mdf->DG);
    if (s->DG == nullptr) {
        FreeStream(s);
        return nullptr;
    }
    // Written and chained now: a reader finds the group while records come.
    {
        tMdfLock fileLock(mdf->FileLock);
        tMdfPart cg = {s->CG, MDF_CG_SIZE};
        s->CGPos = mdf_AppendLocked(mdf, &cg, 1);
        mdf_PutLink(s->DG, DG_CG_FIRST, s->CGPos);
        tMdfPart dg = {s->DG, MDF_DG_SIZE};
        s->DGPos = s->CGPos != 0 ? mdf_AppendLocked(mdf, &dg, 1) : 0;
        if (s->DGPos == 0 || mdf_ChainDGLocked(mdf, s->DGPos) != 0) {
            FreeStream(s);
            return nullptr;
        }
    }
    mdf->Streams[mdf->nStreams++] = s;
    return s;
}

int mdf_StreamClose(tMdfStream *s)
{
    if (s == nullptr || s->File == nullptr) return -1;
    tMdfFile *mdf = s->File;
    {
        tMdfLock lock(mdf->StreamLock);
        tMdfStream **end = mdf->Streams + mdf->nStreams;
        if (std::find(mdf->Streams, end, s) == end || s->DG == nullptr) return -1;
        if (s->Mode & MdfStream_Closed) return 0;
        s->Mode |= MdfStream_Closed;
    }

    // A block that cannot be written (compression, memory) does not stop the rest: the lists
    // and the channel group already describe every block that is in the file. What is left is
    // done in place, after a write error too, so the file is finished with what it holds.
    int rc = WriteDataBlock(s);
    {
        tMdfLock lock(mdf->FileLock);
        mdf_SettleLocked(mdf);
        // A finished file gives one equal length where the blocks allow it.
        bool equal = s->nData > 0;
        for (int i = 0; i < s->nData; i++) {
            uint64_t len = s->Data[i].Len;
            if (len > (uint64_t)s->BlockLen || (i < s->nData - 1 && len != (uint64_t)s->BlockLen))
                equal = false;
        }
        // Every list is written again, so that none lists a block the cycle count leaves out.
        int nLists = (s->nData + MDF_DL_MAX_LINKS - 1) / MDF_DL_MAX_LINKS;
        for (int l = 0; l < nLists; l++) {
            uint8_t room[MDF_DL_ROOM];
            BuildDL(s, l, equal, room);
            if (mdf_PatchLocked(mdf, s->DLPos[l], room, sizeof room) != 0) rc = -1;
        }
        if (s->HLPos != 0) {
            uint8_t hl[MDF_HL_SIZE];
            BuildHL(s, equal, s->DLPos[0], hl);
            if (mdf_PatchLocked(mdf, s->HLPos, hl, sizeof hl) != 0) rc = -1;
        }
        if (PatchCG(s) != 0) rc = -1;
        if (mdf->WriteError != 0) rc = -1;
    }
    if (s->TimeCC != 0 && ApplyTimeOffset(s) != 0) rc = -1;

    tMdfLock lock(mdf->StreamLock);
    tMdfStream **end = mdf->Streams + mdf->nStreams;
    std::remove(mdf->Streams, end, s);
    mdf->nStreams--;
    FreeStream(s);
    return rc;
}

// ---- configuration ----

int mdf_StreamCfgBufSize(tMdfStream *s, int size)
{
    if (s == nullptr || size <= 0 || (s->Mode & MdfStream_Closed)) return -1;
    if (WriteDataBlock(s) != 0) return -1;
    return AllocBuffers(s, size);
}

int mdf_StreamCfgRecSize(tMdfStream *s, int dataBytes, int invalBytes)
{
    if (s == nullptr || dataBytes < 0 || invalBytes < 0 || s->nRecords != 0 || s->BufLen != 0)
        return -1;
    s->DataBytes = dataBytes;
    s->InvalBytes = invalBytes;
    mdf_Put32(s->CG, CG_DATA_BYTES, (uint32_t)dataBytes);
    mdf_Put32(s->CG, CG_INVAL_BYTES, (uint32_t)invalBytes);
    SetBlockLen(s);
    return 0;
}

int mdf_StreamCfgTimeOffset(tMdfStream *s, double t)
{
    if (s == nullptr) return -1;
    s->TimeOffset = t;
    return 0;
}

int mdf_StreamCfgSource(tMdfStream *s, const char *name, const char *path, const char *comment,
                        int type, int busType)
{
    if (s == nullptr || s->File == nullptr) return -1;
    int64_t tx[3] = {OptionalTX(s->File, name), OptionalTX(s->File, path),
                     OptionalTX(s->File, comment)};
    if (tx[0] < 0 || tx[1] < 0 || tx[2] < 0) return -1;
    uint8_t si[MDF_SI_SIZE] = {};
    mdf_BlockHead(si, "##SI", MDF_SI_SIZE, 3);
    for (int i = 0; i < 3; i++) mdf_PutLink(si, i, (uint64_t)tx[i]);
    mdf_Put8(si, 48, (uint8_t)type);
    mdf_Put8(si, 49, (uint8_t)busType);
    tMdfPart part = {si, sizeof si};
    uint64_t pos = mdf_WriteBlock(s->File, &part, 1);
    if (pos == 0) return -1;
    mdf_PutLink(s->CG, CG_SI_ACQ_SOURCE, pos);
    return 0;
}

int mdf_StreamCfgFromDDE(tMdfStream *s, const tDDictEntry *entry, int byteOffset, int cnType,
                         int syncType, int flags)
{
    if (s == nullptr || s->File == nullptr || entry == nullptr || byteOffset < 0) return -1;
    struct {
        int DataType;
        uint32_t Bits;
    } t;
    switch (entry->Type) {
    case DDict_Double:
        t = {MdfDT_FloatLE, (entry->Flags & DDictFlag_Double4) ? 32u : 64u};
        break;
    case DDict_Float:
        t = {MdfDT_FloatLE, 32};
        break;
    case DDict_LLong:
        t = {MdfDT_IntLE, 64};
        break;
    case DDict_ULLong:
        t = {MdfDT_UIntLE, 64};
        break;
    case DDict_Long:
    case DDict_Int:
        t = {MdfDT_IntLE, 32};
        break;
    case DDict_ULong:
    case DDict_UInt:
        t = {MdfDT_UIntLE, 32};
        break;
    case DDict_Short:
        t = {MdfDT_IntLE, 16};
        break;
    case DDict_UShort:
        t = {MdfDT_UIntLE, 16};
        break;
    case DDict_Char:
        t = {MdfDT_IntLE, 8};
        break;
    case DDict_UChar:
        t = {MdfDT_UIntLE, 8};
        break;
    default:
        t = {MdfDT_ByteArray, 0};
        break;
    }
    int64_t name = OptionalTX(s->File, entry->Name);
    int64_t unit = OptionalTX(s->File, entry->Unit);
    if (name <= 0 || unit < 0) return -1;
    tCNDesc d = {};
    d.Name = (uint64_t)name;
    d.Unit = (uint64_t)unit;
    d.DataType = t.DataType;
    d.BitCount = t.Bits;
    d.Type = cnType;
    d.SyncType = syncType;
    d.ByteOffset = (uint32_t)byteOffset;
    d.Flags = (uint32_t)flags;
    return WriteCN(s, d);
}

int mdf_AddCN(tMdfStream *s, const char *objName, const char *longId, uint32_t address,
              int byteOrder, int dataType, int size, uint32_t bitMask, double lowerLimit,
              double upperLimit, const tA2L_CompuMethod *conv, uint32_t base, int cnType,
              int syncType, int flags)
{
    if (s == nullptr || s->File == nullptr) return -1;
    tCNDesc d = {};
    int integer = 1, bytes;
    switch (dataType) {
    case A2LType_UByte:
    case A2LType_UWord:
    case A2LType_ULong:
    case A2LType_Bit:
        d.DataType = MdfDT_UIntLE;
        break;
    case A2LType_SByte:
    case A2LType_SWord:
    case A2LType_SLong:
        d.DataType = MdfDT_IntLE;
        break;
    case A2LType_Float32:
    case A2LType_Float64:
        d.DataType = MdfDT_FloatLE;
        integer = 0;
        break;
    default:
        d.DataType = MdfDT_ByteArray;
        integer = 0;
        break;
    }
    int bigEndian = byteOrder == A2LOrder_MsbFirst;
    // A byte array has no byte order; the next code would be another data type.
    if (bigEndian && d.DataType != MdfDT_ByteArray) d.DataType += 1;
    switch (dataType) {
    case A2LType_UWord:
    case A2LType_SWord:
        bytes = 2;
        break;
    case A2LType_ULong:
    case A2LType_SLong:
    case A2LType_Float32:
    case A2LType_Bit:
        bytes = 4;
        break;
    case A2LType_Float64:
        bytes = 8;
        break;
    default:
        bytes = 1;
        break;
    }
    if (size > 0) bytes = size;
    int bits = 8 * bytes, b = 0;
    if (bitMask != 0 && bitMask != UINT32_MAX) {
        b = std::countr_zero(bitMask);
        d.BitOffset = b % 8;
        if (integer) bits = std::countr_one(bitMask >> b);
    }
    int64_t offset = (int64_t)address - (int64_t)base;
    offset += bigEndian ? (8 * bytes - bits - b) / 8 : b / 8;
    if (offset < 0 || offset > (int64_t)UINT32_MAX) return -1; // the object lies before the record
    d.ByteOffset = (uint32_t)offset;
    d.BitCount = (uint32_t)bits;

    int64_t name = OptionalTX(s->File, objName);
    int64_t comment = OptionalTX(s->File, longId);
    int64_t cc = ConversionBlock(s->File, conv);
    if (name <= 0 || comment < 0 || cc < 0) return -1;
    d.Name = (uint64_t)name;
    d.Comment = (uint64_t)comment;
    d.Conv = (uint64_t)cc;
    d.Type = cnType;
    d.SyncType = syncType;
    d.Flags = (uint32_t)flags;
    if (lowerLimit != 0.0 || upperLimit != 0.0) {
        d.LimitMin = lowerLimit;
        d.LimitMax = upperLimit;
        d.Flags |= MdfCNFlag_LimitValid;
    }
    if (WriteCN(s, d) != 0) return -1;
    if (cnType == MdfCN_Master && syncType == MdfSync_Time) s->TimeCC = d.Conv;
    return 0;
}

int mdf_StreamCfgFromA2L_MS(tMdfStream *s, const tA2L_Measurement *m, const tA2L_CompuMethod *conv,
                            uint32_t base, int cnType, int syncType, int flags)
{
    if (m == nullptr) return -1;
    return mdf_AddCN(s, m->Name, m->LongId, m->EcuAddress, m->ByteOrder, m->DataType, m->Size,
                     m->BitMask, m->LowerLimit, m->UpperLimit, conv, base, cnType, syncType, flags);
}

int mdf_StreamCfgFromA2L_CH(tMdfStream *s, const tA2L_Characteristic *c,
                            const tA2L_CompuMethod *conv, uint32_t base, int cnType, int syncType,
                            int flags)
{
    if (c == nullptr) return -1;
    return mdf_AddCN(s, c->Name, c->LongId, c->EcuAddress, c->ByteOrder, c->DataType, c->Size,
                     c->BitMask, c->LowerLimit, c->UpperLimit, conv, base, cnType, syncType, flags);
}

namespace {

// The module's conversion of index i, NULL for none.
const tA2L_CompuMethod *ModuleConv(const tA2L_Module *m, int i)
{
    return i >= 0 && i < m->nCompuMethod && m->CompuMethod != nullptr ? &m->CompuMethod[i]
                                                                      : nullptr;
}

// Channels for the n objects from first on that carry the extension (any when < 0).
template <typename T>
int RangeChannels(tMdfStream *s, const tA2L_Module *m, T **first, int n, uint32_t base,
                  int extension,
                  int (*cfg)(tMdfStream *, const T *, const tA2L_CompuMethod *, uint32_t, int, int,
                             int))
{
    for (int i = 0; i < n; i++) {
        const T *obj = first[i];
        if (extension >= 0 && obj->AddrExt != extension) continue;
        if (cfg(s, obj, ModuleConv(m, obj->CompuMethod), base, MdfCN_Fixed, MdfSync_None, 0) != 0)
            return -1;
    }
    return 0;
}

} // namespace

int mdf_StreamCfgFromA2LExt(tMdfStream *s, const tA2L *project, uint32_t minAddress,
                            uint32_t maxAddress, uint32_t base, int extension)
{
    if (s == nullptr || project == nullptr || project->Module == nullptr) return -1;
    for (int i = 0; i < project->nModule; i++) {
        tA2L_Module *m = &project->Module[i];
        // A module read without its dictionary gets a temporary one for the look-up.
        tA2LDict *own = nullptr;
        const tA2LDict *dict = m->Dict;
        if (dict == nullptr) {
            dict = own = a2ldict_Generate(m, A2LDict_Meas | A2LDict_Char);
            if (own == nullptr) return -1;
        }
        int nMeas = 0, nChar = 0;
        tA2L_Measurement **meas = a2ldict_GetMeasurements(dict, minAddress, maxAddress, &nMeas);
        tA2L_Characteristic **chars =
            a2ldict_GetCharacteristics(dict, minAddress, maxAddress, &nChar);
        int rc = RangeChannels(s, m, meas, nMeas, base, extension, mdf_StreamCfgFromA2L_MS);
        if (rc == 0)
            rc = RangeChannels(s, m, chars, nChar, base, extension, mdf_StreamCfgFromA2L_CH);
        a2ldict_Free(own);
        if (rc != 0) return -1;
    }
    return 0;
}

int mdf_StreamCfgFromA2L(tMdfStream *s, const tA2L *project, uint32_t minAddress,
                         uint32_t maxAddress, uint32_t base)
{
    return mdf_StreamCfgFromA2LExt(s, project, minAddress, maxAddress, base, -1);
}

// ---- records ----

int mdf_StreamWrite(tMdfStream *s, const void *records, int length, int count)
{
    if (s == nullptr || s->File == nullptr || (s->Mode & MdfStream_Closed) || count < 0 ||
        length <= 0 || length != RecLen(s) || (int64_t)length * count > s->BufSize ||
        (records == nullptr && count > 0))
        return -1;
    auto *src = (const uint8_t *)records;
    int left = count;
    while (left > 0) {
        // A whole block handed in while the buffer is empty goes to the file without a copy.
        if (s->BufLen == 0 && (int64_t)left * length >= s->BlockLen) {
            int n = s->BlockLen / length;
            if (WriteBlockFrom(s, src, (size_t)n * length) != 0) return -1;
            s->nRecords += (uint64_t)n;
            src += (size_t)n * length;
            left -= n;
            continue;
        }
        int room = (s->BufSize - s->BufLen) / length;
        if (room == 0) {
            if (WriteDataBlock(s) != 0) return -1;
            continue;
        }
        int n = std::min(room, left);
        memcpy(s->Buf + s->BufLen, src, (size_t)n * length);
        s->BufLen += n * length;
        s->nRecords += (uint64_t)n;
        src += (size_t)n * length;
        left -= n;
    }
    return count;
}

int mdf_StreamFlush(tMdfStream *s)
{
    if (s == nullptr || s->File == nullptr || (s->Mode & MdfStream_Closed)) return -1;
    return WriteDataBlock(s);
}
