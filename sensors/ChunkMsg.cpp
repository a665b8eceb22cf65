// Chunked messages: splitting a large payload into chunk messages for a send callback, and
// reassembling it from received chunks. Runs at test-run start on the configuring thread; one
// chunk buffer per sent message, one payload buffer per received message.
#include "sensors/ChunkMsg.h"

#include <cstdlib>
#include <cstring>

namespace {

// Field offsets within the header (the wire layout of tMsgChunkHdr).
enum {
    OffMsgId = 0, OffChunkNo = 2, OffNChunks = 4, OffKind = 8, OffChunkSize = 12,
    OffCaller1 = 16, OffCaller2 = 20, OffTotalSize = 24, OffPayloadSize = 28,
    OffPayloadOffset = 32
};

void putU16(unsigned char *p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v & 0xff);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xff);
}

void putI32(unsigned char *p, int v)
{
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xff);
}

uint16_t getU16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t getI32(const unsigned char *p)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; i++)
        u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// Index of the chunk in the sender's cut of a message of total bytes into n chunks of cap
// payload bytes each but the last, which holds the rest. *cap is taken from the chunk when it
// is 0 (the first chunk of a message). -1 when offset and size are no place of that cut.
int chunkIndex(const tMsgChunkHdr &h, int *cap)
{
    const int n = h.nChunks, total = h.TotalSize, off = h.PayloadOffset, size = h.PayloadSize;
    if (n == 1) return off == 0 && size == total ? 0 : -1;

    const bool last = static_cast<long long>(off) + size == total;
    int c = 0;
    if (!last)
        c = size;
    else if (off > 0 && off % (n - 1) == 0)
        c = off / (n - 1);
    if (c <= 0) return -1;
    // The cut of total into n chunks of c: n - 1 full ones and a last one of 1 .. c bytes.
    const long long full = static_cast<long long>(n - 1) * c;
    if (full >= total || full + c < total) return -1;
    if (*cap != 0 && *cap != c) return -1;
    if (off % c != 0) return -1;
    const int k = off / c;
    if (k >= n || (k == n - 1) != last) return -1;
    *cap = c;
    return k;
}

} // namespace

int sendMsgChunks(int firstChunkNo, int msgId, int kind, int callerField1, int callerField2,
                  const void *payload, int totalSize, int maxChunkSize, tMsgChunkSendFunc send)
{
    // A chunk of 36 bytes or less has no room for payload: the count would divide by zero or
    // turn negative. A negative total would hand out a negative payload size.
    if (send == nullptr || maxChunkSize <= MsgChunk_HdrSize || totalSize < 0)
        return -1;
    if (payload == nullptr && totalSize > 0)
        return -1;

    auto *buf = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(maxChunkSize)));
    if (buf == nullptr)
        return -1;

    const int capacity = maxChunkSize - MsgChunk_HdrSize;
    const int nChunks = totalSize == 0 ? 1 : (totalSize - 1) / capacity + 1;
    const auto *src = static_cast<const unsigned char *>(payload);

    putU16(buf + OffMsgId, static_cast<unsigned>(msgId));
    putI32(buf + OffNChunks, nChunks);
    putI32(buf + OffKind, kind);
    putI32(buf + OffCaller1, callerField1);
    putI32(buf + OffCaller2, callerField2);
    putI32(buf + OffTotalSize, totalSize);

    for (int k = 0; k < nChunks; k++) {
        const int offset = k * capacity;
        const int size = k < nChunks - 1 ? capacity : totalSize - offset;
        putU16(buf + OffChunkNo, static_cast<unsigned>(firstChunkNo + k));
        putI32(buf + OffChunkSize, size + MsgChunk_HdrSize);
        putI32(buf + OffPayloadSize, size);
        putI32(buf + OffPayloadOffset, offset);
        if (size > 0)
            std::memcpy(buf + MsgChunk_HdrSize, src + offset, static_cast<size_t>(size));
        send(buf, size + MsgChunk_HdrSize);
    }

    std::free(buf);
    return nChunks;
}

void msgChunk_ReadHdr(const void *chunk, tMsgChunkHdr *hdr)
{
    const auto *p = static_cast<const unsigned char *>(chunk);
    hdr->MsgId = getU16(p + OffMsgId);
    hdr->ChunkNo = getU16(p + OffChunkNo);
    hdr->nChunks = getI32(p + OffNChunks);
    hdr->Kind = getI32(p + OffKind);
    hdr->ChunkSize = getI32(p + OffChunkSize);
    hdr->CallerField1 = getI32(p + OffCaller1);
    hdr->CallerField2 = getI32(p + OffCaller2);
    hdr->TotalSize = getI32(p + OffTotalSize);
    hdr->PayloadSize = getI32(p + OffPayloadSize);
    hdr->PayloadOffset = getI32(p + OffPayloadOffset);
}

int receiveMsgChunks(const void *chunk, tMsgChunkBuf *buf)
{
    if (chunk == nullptr || buf == nullptr)
        return -1;

    tMsgChunkHdr hdr;
    msgChunk_ReadHdr(chunk, &hdr);

    // Compared in 64 bits, so that no sum of header fields can overflow.
    if (hdr.TotalSize < 0 || hdr.PayloadSize < 0 || hdr.PayloadOffset < 0 || hdr.nChunks < 1)
        return -1;
    if (static_cast<long long>(hdr.PayloadOffset) + hdr.PayloadSize > hdr.TotalSize)
        return -1;
    if (static_cast<long long>(hdr.PayloadSize) + MsgChunk_HdrSize > hdr.ChunkSize)
        return -1;

    const bool first = buf->Data == nullptr;
    // A chunk of another message: its offset is checked against its own total, which says
    // nothing about the buffer this message was given.
    if (!first && (hdr.TotalSize != buf->TotalSize || hdr.nChunks != buf->nChunks))
        return -1;
    int cap = first ? 0 : buf->ChunkCap;
    const int k = chunkIndex(hdr, &cap);
    if (k < 0)
        return -1;

    if (first) {
        // calloc(0) may give NULL; one byte keeps "allocated" apart from "empty".
        buf->Data = static_cast<char *>(
            std::calloc(hdr.TotalSize > 0 ? static_cast<size_t>(hdr.TotalSize) : 1, 1));
        buf->Received = static_cast<unsigned char *>(
            std::calloc(static_cast<size_t>(hdr.nChunks), 1));
        if (buf->Data == nullptr || buf->Received == nullptr) {
            msgChunk_FreeBuf(buf);
            return -1;
        }
        buf->TotalSize = hdr.TotalSize;
        buf->nChunks = hdr.nChunks;
        buf->nReceived = 0;
    }
    buf->ChunkCap = cap;

    // A repeated chunk brings nothing new; counting it would let a missing one pass unseen.
    if (buf->Received[k] != 0)
        return 0;
    if (hdr.PayloadSize > 0)
        std::memcpy(buf->Data + hdr.PayloadOffset,
                    static_cast<const char *>(chunk) + MsgChunk_HdrSize,
                    static_cast<size_t>(hdr.PayloadSize));
    buf->Received[k] = 1;
    buf->nReceived++;
    return 0;
}

int msgChunk_IsComplete(const tMsgChunkBuf *buf)
{
    return buf != nullptr && buf->Data != nullptr && buf->nReceived >= buf->nChunks ? 1 : 0;
}

void msgChunk_FreeBuf(tMsgChunkBuf *buf)
{
    if (buf == nullptr)
        return;
    std::free(buf->Data);
    std::free(buf->Received);
    *buf = tMsgChunkBuf{};
}
