// Chunked messages: the chunks a payload is cut into (count, sizes, offsets, numbering, header
// bytes), their reassembly in any order, and the chunks and sizes that are refused.
#include "sensors/ChunkMsg.h"
#include "tests/common/ParamName_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<std::vector<unsigned char>> Sent; // every chunk handed to the callback

void collect(const void *chunk, int size)
{
    const auto *p = static_cast<const unsigned char *>(chunk);
    Sent.emplace_back(p, p + size);
}

tMsgChunkHdr hdrOf(const std::vector<unsigned char> &chunk)
{
    tMsgChunkHdr hdr;
    msgChunk_ReadHdr(chunk.data(), &hdr);
    return hdr;
}

// A payload whose every byte tells its position, so a misplaced piece shows.
std::vector<unsigned char> pattern(int n)
{
    std::vector<unsigned char> v(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        v[static_cast<size_t>(i)] = static_cast<unsigned char>((i * 7 + i / 256) & 0xff);
    return v;
}

class ChunkMsg : public ::testing::Test {
protected:
    void SetUp() override { Sent.clear(); }
    void TearDown() override { msgChunk_FreeBuf(&Buf); }
    tMsgChunkBuf Buf{};
};

struct SplitCase {
    int total;                  // payload bytes
    std::vector<int> sizes;     // chunk message sizes: header 36 + payload of the chunk
    std::vector<int> offsets;   // payload offsets
};

class ChunkMsgSplit : public ChunkMsg, public ::testing::WithParamInterface<SplitCase> {};

// With 16384-byte messages a chunk carries 16384 - 36 = 16348 payload bytes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ChunkMsgSplit,
    ::testing::Values(
        SplitCase{16348, {16384}, {0}}, SplitCase{16349, {16384, 37}, {0, 16348}},
        SplitCase{0, {36}, {0}}, SplitCase{2 * 16348 + 10, {16384, 16384, 46}, {0, 16348, 32696}},
        // A material table of 300 records of 56 bytes behind its count: 16804 bytes, two chunks.
        SplitCase{4 + 56 * 300, {16384, 36 + 16804 - 16348}, {0, 16348}}),
    [](const auto &i) { return "Total" + std::to_string(i.param.total); });

TEST_P(ChunkMsgSplit, CutsPayloadIntoFullChunksAndARest)
{
    const SplitCase &c = GetParam();
    std::vector<unsigned char> payload = pattern(c.total);
    int n = sendMsgChunks(5, 0x3000, 50, 0, 1, payload.data(), c.total, MsgChunk_MaxMsgSize,
                          collect);
    ASSERT_EQ(n, static_cast<int>(c.sizes.size()));
    ASSERT_EQ(Sent.size(), c.sizes.size());
    for (size_t k = 0; k < Sent.size(); k++) {
        tMsgChunkHdr h = hdrOf(Sent[k]);
        EXPECT_EQ(static_cast<int>(Sent[k].size()), c.sizes[k]);
        EXPECT_EQ(h.ChunkSize, c.sizes[k]);
        EXPECT_EQ(h.PayloadSize, c.sizes[k] - MsgChunk_HdrSize);
        EXPECT_EQ(h.PayloadOffset, c.offsets[k]);
        EXPECT_EQ(h.nChunks, n);
        EXPECT_EQ(h.TotalSize, c.total);
        EXPECT_EQ(h.ChunkNo, 5 + k);
        if (h.PayloadSize > 0) { // an empty payload has no bytes to compare (and no data pointer)
            EXPECT_EQ(0, std::memcmp(Sent[k].data() + MsgChunk_HdrSize,
                                     payload.data() + c.offsets[k],
                                     static_cast<size_t>(h.PayloadSize)));
        }
    }
}

TEST_F(ChunkMsg, HeaderIsLittleEndianAtFixedOffsets)
{
    const unsigned char data[3] = {0xaa, 0xbb, 0xcc};
    ASSERT_EQ(sendMsgChunks(0x0102, 0x3000, 50, 0x01020304, -2, data, 3, 100, collect), 1);
    const std::vector<unsigned char> &m = Sent.at(0);
    ASSERT_EQ(m.size(), 39u);
    const std::vector<unsigned char> expect = {
        0x00, 0x30,             // message id 0x3000: byte 0 is 0, byte 1 the animation id 48
        0x02, 0x01,             // chunk number 0x0102
        1, 0, 0, 0,             // one chunk
        50, 0, 0, 0,            // kind
        39, 0, 0, 0,            // chunk size
        4, 3, 2, 1,             // caller field 1
        0xfe, 0xff, 0xff, 0xff, // caller field 2 = -2
        3, 0, 0, 0,             // total size
        3, 0, 0, 0,             // payload size
        0, 0, 0, 0,             // payload offset
        0xaa, 0xbb, 0xcc};
    EXPECT_EQ(m, expect);
}

TEST_F(ChunkMsg, ChunkNumbersWrapAfter65535)
{
    std::vector<unsigned char> payload = pattern(150); // 64 bytes per 100-byte chunk: 3 chunks
    ASSERT_EQ(sendMsgChunks(65535, 0, 31, 0, 0, payload.data(), 150, 100, collect), 3);
    ASSERT_EQ(Sent.size(), 3u);
    EXPECT_EQ(hdrOf(Sent[0]).ChunkNo, 65535);
    EXPECT_EQ(hdrOf(Sent[1]).ChunkNo, 0);
    EXPECT_EQ(hdrOf(Sent[2]).ChunkNo, 1);
}

TEST_F(ChunkMsg, ReassemblesInAnyOrder)
{
    const int total = 2 * 16348 + 1000;
    std::vector<unsigned char> payload = pattern(total);
    ASSERT_EQ(sendMsgChunks(0, 0, 60, 0, 1, payload.data(), total, MsgChunk_MaxMsgSize,
                            collect), 3);
    for (auto it = Sent.rbegin(); it != Sent.rend(); ++it) {
        EXPECT_EQ(msgChunk_IsComplete(&Buf), 0);
        ASSERT_EQ(receiveMsgChunks(it->data(), &Buf), 0);
    }
    EXPECT_EQ(msgChunk_IsComplete(&Buf), 1);
    ASSERT_EQ(Buf.TotalSize, total);
    EXPECT_EQ(0, std::memcmp(Buf.Data, payload.data(), static_cast<size_t>(total)));

    msgChunk_FreeBuf(&Buf);
    EXPECT_EQ(Buf.Data, nullptr);
    EXPECT_EQ(msgChunk_IsComplete(&Buf), 0);
}

TEST_F(ChunkMsg, EmptyPayloadReassemblesToEmptyMessage)
{
    ASSERT_EQ(sendMsgChunks(0, 0, 60, 0, 1, nullptr, 0, MsgChunk_MaxMsgSize, collect), 1);
    ASSERT_EQ(receiveMsgChunks(Sent.at(0).data(), &Buf), 0);
    EXPECT_EQ(msgChunk_IsComplete(&Buf), 1);
    EXPECT_EQ(Buf.TotalSize, 0);
}

// A chunk that arrives twice is one chunk: the message stays incomplete until the missing
// one comes, and the repeat changes nothing.
TEST_F(ChunkMsg, RepeatedChunkCountsOnce)
{
    const int total = 2 * 16348 + 1000;
    std::vector<unsigned char> payload = pattern(total);
    ASSERT_EQ(sendMsgChunks(0, 0, 50, 0, 1, payload.data(), total, MsgChunk_MaxMsgSize,
                            collect), 3);
    ASSERT_EQ(receiveMsgChunks(Sent[0].data(), &Buf), 0);
    ASSERT_EQ(receiveMsgChunks(Sent[2].data(), &Buf), 0);
    EXPECT_EQ(receiveMsgChunks(Sent[0].data(), &Buf), 0);
    EXPECT_EQ(receiveMsgChunks(Sent[2].data(), &Buf), 0);
    EXPECT_EQ(Buf.nReceived, 2);
    EXPECT_EQ(msgChunk_IsComplete(&Buf), 0);

    ASSERT_EQ(receiveMsgChunks(Sent[1].data(), &Buf), 0);
    EXPECT_EQ(Buf.nReceived, 3);
    EXPECT_EQ(msgChunk_IsComplete(&Buf), 1);
    EXPECT_EQ(0, std::memcmp(Buf.Data, payload.data(), static_cast<size_t>(total)));
}

// A chunk whose offset and size are no place of the cut the message's first chunk showed
// is refused: it could otherwise stand in for a chunk that never came.
TEST_F(ChunkMsg, RefusesChunkOutsideTheCut)
{
    std::vector<unsigned char> payload = pattern(150);
    ASSERT_EQ(sendMsgChunks(0, 0, 50, 0, 1, payload.data(), 150, 100, collect), 3); // 64 64 22
    auto edited = [](std::vector<unsigned char> m, int off, int value) {
        std::memcpy(m.data() + off, &value, 4); // the test host is little-endian like the wire
        return m;
    };
    ASSERT_EQ(receiveMsgChunks(Sent[0].data(), &Buf), 0);
    const std::vector<std::vector<unsigned char>> bad = {
        edited(Sent[1], 32, 32),                  // full chunk half-way between two places
        edited(edited(Sent[1], 28, 32), 12, 68),  // a middle chunk shorter than the others
        edited(Sent[2], 32, 120),                 // a last chunk of another cut
        edited(Sent[0], 4, 1)};                   // chunk count that does not match the cut
    for (size_t i = 0; i < bad.size(); i++)
        EXPECT_EQ(receiveMsgChunks(bad[i].data(), &Buf), -1) << "case " << i;
    EXPECT_EQ(Buf.nReceived, 1);
    EXPECT_EQ(0, std::memcmp(Buf.Data + 64, std::vector<unsigned char>(86, 0).data(), 86));

    // A first chunk of its own, refused before anything is allocated.
    tMsgChunkBuf other{};
    EXPECT_EQ(receiveMsgChunks(edited(Sent[2], 32, 120).data(), &other), -1);
    EXPECT_EQ(other.Data, nullptr);
    EXPECT_EQ(other.Received, nullptr);
}

struct RefusedSend {
    const char *what;
    int total;
    int maxChunkSize;
    bool withCallback;
    bool withPayload;
};

class ChunkMsgRefused : public ChunkMsg, public ::testing::WithParamInterface<RefusedSend> {};

INSTANTIATE_TEST_SUITE_P(
    Sends, ChunkMsgRefused,
    ::testing::Values(RefusedSend{"no callback", 100, MsgChunk_MaxMsgSize, false, true},
                      RefusedSend{"chunk of header size only", 100, 36, true, true},
                      RefusedSend{"chunk smaller than its header", 100, 20, true, true},
                      RefusedSend{"chunk size zero", 0, 0, true, true},
                      RefusedSend{"negative total", -1, MsgChunk_MaxMsgSize, true, true},
                      RefusedSend{"no payload for a positive total", 100, MsgChunk_MaxMsgSize, true,
                                  false}),
    vtxtest::NameBy<&RefusedSend::what>{});

TEST_P(ChunkMsgRefused, SendsNothing)
{
    const RefusedSend &c = GetParam();
    std::vector<unsigned char> payload = pattern(100);
    EXPECT_EQ(sendMsgChunks(0, 0, 60, 0, 1, c.withPayload ? payload.data() : nullptr, c.total,
                            c.maxChunkSize, c.withCallback ? collect : nullptr), -1)
        << c.what;
    EXPECT_TRUE(Sent.empty()) << c.what;
}

// A chunk that claims a larger message than the one being reassembled must not reach past
// the buffer the first chunk sized.
TEST_F(ChunkMsg, RefusesChunkOfAnotherTotalSizeAndWritesNothing)
{
    std::vector<unsigned char> small = pattern(100), large = pattern(1000);
    ASSERT_EQ(sendMsgChunks(0, 0, 60, 0, 1, small.data(), 100, 136, collect), 1);
    ASSERT_EQ(sendMsgChunks(0, 0, 60, 0, 1, large.data(), 1000, 136, collect), 10);
    ASSERT_EQ(sendMsgChunks(0, 0, 60, 0, 1, small.data(), 100, 76, collect), 3);
    ASSERT_EQ(receiveMsgChunks(Sent[0].data(), &Buf), 0);
    ASSERT_EQ(msgChunk_IsComplete(&Buf), 1);

    const std::vector<unsigned char> &tail = Sent[10]; // offset 900 of the 1000-byte message
    ASSERT_EQ(hdrOf(tail).PayloadOffset, 900);
    EXPECT_EQ(receiveMsgChunks(tail.data(), &Buf), -1);
    // Another message of the same total size but another chunk count is refused as well.
    EXPECT_EQ(receiveMsgChunks(Sent[11].data(), &Buf), -1);

    EXPECT_EQ(Buf.TotalSize, 100);
    EXPECT_EQ(Buf.nReceived, 1);
    EXPECT_EQ(0, std::memcmp(Buf.Data, small.data(), 100));
}

// Header fields edited after sending: each inconsistency is refused before anything is
// allocated or written.
TEST_F(ChunkMsg, RefusesInconsistentChunks)
{
    std::vector<unsigned char> payload = pattern(100);
    ASSERT_EQ(sendMsgChunks(0, 0, 60, 0, 1, payload.data(), 100, 76, collect), 3);
    auto edited = [](std::vector<unsigned char> m, int off, int value) {
        std::memcpy(m.data() + off, &value, 4); // the test host is little-endian like the wire
        return m;
    };
    const std::vector<unsigned char> &c1 = Sent[1]; // 40 bytes at offset 40
    const std::vector<std::vector<unsigned char>> bad = {
        edited(c1, 32, 61),  // offset + payload size 101 past the total of 100
        edited(c1, 32, -8),  // negative offset
        edited(c1, 28, 50),  // more payload than the chunk's 76 bytes carry
        edited(c1, 28, -1),  // negative payload size
        edited(c1, 24, -1),  // negative total
        edited(c1, 4, 0)};   // no chunks
    for (size_t i = 0; i < bad.size(); i++) {
        EXPECT_EQ(receiveMsgChunks(bad[i].data(), &Buf), -1) << "case " << i;
        EXPECT_EQ(Buf.Data, nullptr) << "case " << i;
    }
    EXPECT_EQ(receiveMsgChunks(nullptr, &Buf), -1);
    EXPECT_EQ(receiveMsgChunks(c1.data(), nullptr), -1);
}

} // namespace
