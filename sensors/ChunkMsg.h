// Chunked messages: cuts a payload larger than one message (beam tables, user parameter texts,
// ultrasonic tables, the sensor material library) into chunks that each carry a 36-byte header,
// and puts them back together on the receiving side from the header fields alone.
// Runs at test-run start on the thread that configures the sensors; allocates per message.
#pragma once

#include <cstdint>

enum {
    MsgChunk_HdrSize = 36,         // bytes of the chunk header in front of each chunk's payload
    MsgChunk_MaxMsgSize = 16384    // the largest message the channels take, header included
};

// The header at the start of every chunk, little-endian on the wire in this order without
// padding (sendMsgChunks writes it byte by byte, msgChunk_ReadHdr reads it back).
struct tMsgChunkHdr {
    uint16_t MsgId;         // caller's value as given (sensor modules: the id byte-swapped)
    uint16_t ChunkNo;       // first chunk number + index of the chunk, modulo 65536
    int32_t nChunks;        // number of chunks of this message
    int32_t Kind;           // kind of the chunked content (31 beam table, 50 materials, ...)
    int32_t ChunkSize;      // bytes of this chunk message: header + its payload
    int32_t CallerField1;   // caller's value (sensor modules: instance index or running number)
    int32_t CallerField2;   // caller's value (sensor modules: number of instances)
    int32_t TotalSize;      // payload bytes of the whole message
    int32_t PayloadSize;    // payload bytes in this chunk
    int32_t PayloadOffset;  // offset of this chunk's payload within the whole payload
};
static_assert(sizeof(tMsgChunkHdr) == MsgChunk_HdrSize, "the chunk header is 36 bytes");

// Hands one chunk message (header + payload, size bytes) to its channel; reports nothing back.
typedef void (*tMsgChunkSendFunc)(const void *chunk, int size);

// A payload being put back together. Zero-initialise it before the first chunk; free its
// memory with msgChunk_FreeBuf.
struct tMsgChunkBuf {
    char *Data;             // the payload, TotalSize bytes, zero-filled at the first chunk
    int TotalSize;          // payload bytes of the message, from its first chunk
    int nChunks;            // chunk count of the message, from its first chunk
    int nReceived;          // distinct chunks taken over; the message is complete at nChunks
    int ChunkCap;           // payload bytes of every chunk but the last, from the first chunk
    unsigned char *Received; // nChunks marks: 1 once that chunk was taken over
};

// ---- sending ----

// Cuts payload (totalSize bytes) into chunks of at most maxChunkSize bytes, header included,
// numbered from firstChunkNo, and hands each to send. Returns the number of chunks sent; -1
// when send is missing, maxChunkSize leaves no room for payload (36 bytes or less), totalSize
// is negative, the payload is missing while totalSize is positive, or the chunk buffer cannot
// be allocated; nothing is sent then. A total of 0 gives one chunk with empty payload.
int sendMsgChunks(int firstChunkNo, int msgId, int kind, int callerField1, int callerField2,
                  const void *payload, int totalSize, int maxChunkSize, tMsgChunkSendFunc send);

// ---- receiving ----

// Takes one received chunk over into buf: the first chunk allocates the payload zero-filled
// with its total size; each chunk's payload goes to its offset, in any order. A chunk is known
// by its place in the sender's cut (equal chunks, a shorter last one); one received before is
// ignored and not counted again, so that a message is complete only with every piece. 0, or -1
// with nothing written when chunk or buf is missing, the memory cannot be allocated, the
// chunk's header is inconsistent (negative sizes, payload not inside the total or not inside
// the chunk, offset and size not a place of the cut its first chunk showed) or its total size
// or chunk count differs from the first chunk's (a chunk of another message).
int receiveMsgChunks(const void *chunk, tMsgChunkBuf *buf);

// 1 when buf holds as many chunks as its message has, else 0.
int msgChunk_IsComplete(const tMsgChunkBuf *buf);

// Frees buf's payload and returns buf to its empty state, ready for the next message.
void msgChunk_FreeBuf(tMsgChunkBuf *buf);

// Reads the header at the start of a chunk message (MsgChunk_HdrSize bytes) into *hdr.
void msgChunk_ReadHdr(const void *chunk, tMsgChunkHdr *hdr);
