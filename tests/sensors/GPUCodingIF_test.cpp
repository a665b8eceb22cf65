// The user code of a raw-signal sensor: its entry-point names and custom parameters read from
// the parameter set, and the custom parameters sent to the GPU-sensor program as chunks that an
// independent reassembly puts back together byte for byte.
#include "tests/common/LogCatch_TestUtil.h"

#include "infofile/Info.h"
#include "sensors/ChunkMsg.h"
#include "sensors/RSISensor.h"
#include "sensors/gpuCodingIF.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds copies of the bytes, so a test can inspect a message after the sender's buffer is gone.
// SetUp empties it, and the chunk test empties it again for each case.
std::vector<std::vector<unsigned char>> Sent; // messages on channel 1

int capture(const void *data, int len)
{
    const auto *p = static_cast<const unsigned char *>(data);
    Sent.emplace_back(p, p + len);
    return 0;
}

class GPUCodingIF : public ::testing::Test {
  protected:
    tInfo *Inf = nullptr;
    // Value-initialised, so that TearDown frees a parameter set with null pointers when a test
    // never filled it.
    tGPUCodingSensorParams P{};
    tRSISimCore Saved{};
    void SetUp() override
    {
        LogCatch::start();
        Inf = InfoNew();
        // The send function is reached through a global table. The whole table is saved before the
        // hook goes in and put back in TearDown, or later tests in this process would still send
        // into Sent.
        Saved = RSI_SimCore;
        RSI_SimCore.SendAppMsg = capture;
        Sent.clear();
    }
    void TearDown() override
    {
        gpuCodingIF_FreeSensorParams(&P);
        InfoDelete(Inf);
        RSI_SimCore = Saved;
        LogOutputHook = nullptr;
    }
};

TEST_F(GPUCodingIF, SensorEntryPointsAndParameters)
{
    // Both sides of the length limit: 39 characters are the longest name accepted, 40 the first
    // refused.
    const std::string n39(39, 'f'), n40(40, 'f');
    const struct {
        const char *what;
        std::vector<std::pair<std::string, std::string>> keys; // below "S.P."
        int rv, active;
        const char *text; // UserParam text
        std::string error;
    } cases[] = {
        {"no user code", {}, 0, 0, "", ""},
        {"parameters without an entry point are dropped", {{"UserParam", "a=1"}}, 0, 0, "", ""},
        {"39 characters", {{"FuncNameUserInit", n39}}, 0, 1, "", ""},
        {"40 characters", {{"FuncNameUserInit", n40}}, -1, 0, "",
         "Us 1: Expert parameter FuncName " + n40 + " not valid"},
        {"the last name checked too", {{"FuncNameUserSignalGeneration", n40}}, -1, 0, "",
         "Us 1: Expert parameter FuncName " + n40 + " not valid"},
        {"comments and empty lines left out",
         {{"FuncNameUserSignalProcessing", "proc"}},
         0,
         1,
         "a=1\nb=2\n",
         ""},
    };
    for (const auto &c : cases) {
        // Each case starts from an empty parameter set, but P is carried over on purpose: a read
        // has to replace what the case before left there. After the 39-character name, for
        // example, the refused 40-character one must give active 0.
        InfoDelete(Inf);
        Inf = InfoNew();
        for (const auto &kv : c.keys) InfoSetStr(Inf, ("S.P." + kv.first).c_str(), kv.second.c_str());
        if (*c.text) {
            // Of the four lines two remain, each ended by a newline: "a=1\nb=2\n", 8 characters.
            const char *lines[] = {"a=1", "# a comment", "", "b=2", nullptr};
            InfoSetTxt(Inf, "S.P.UserParam", lines);
        }
        EXPECT_EQ(gpuCodingIF_ReadParamSensor(Inf, "S.P.", "Us 1", &P), c.rv) << c.what;
        EXPECT_EQ(P.active, c.active) << c.what;
        EXPECT_STREQ(P.UserParam ? P.UserParam : "", c.text) << c.what;
        EXPECT_EQ(P.UserParamLen, int(std::strlen(c.text))) << c.what;
        const auto errs = LogCatch::take(LogKind_Err, false);
        // The message after << is evaluated only when the expectation fails, so errs[0] is never
        // read from an empty list.
        if (c.error.empty())
            EXPECT_TRUE(errs.empty()) << c.what << ": " << errs[0];
        else
            EXPECT_EQ(errs, std::vector<std::string>{c.error}) << c.what;
    }
    // The names of an earlier read do not survive a read without user code.
    ASSERT_EQ(gpuCodingIF_ReadParamSensor(Inf, "S.P.", "Us 1", &P), 0);
    // Inf still held the last case's keys, so the read above accepted "proc" as a name; only now
    // is it replaced by an empty set.
    InfoDelete(Inf);
    Inf = InfoNew();
    ASSERT_EQ(gpuCodingIF_ReadParamSensor(Inf, "S.P.", "Us 1", &P), 0);
    EXPECT_EQ(P.active, 0);
    EXPECT_STREQ(P.FuncNameUserSignalProcessing, "");
}

// The chunks sent, put back together by the receiving side's reassembly.
std::vector<unsigned char> reassemble(std::vector<tMsgChunkHdr> *hdrs)
{
    // Starts zeroed and gathers all chunks in sending order. The checks here are EXPECT because
    // ASSERT cannot be used in a function that returns a value.
    tMsgChunkBuf b{};
    for (const auto &m : Sent) {
        tMsgChunkHdr h;
        msgChunk_ReadHdr(m.data(), &h);
        hdrs->push_back(h);
        EXPECT_LE(m.size(), 16384u);
        EXPECT_EQ(receiveMsgChunks(m.data(), &b), 0);
    }
    EXPECT_EQ(msgChunk_IsComplete(&b), 1);
    // Copied out before the buffer is freed.
    std::vector<unsigned char> out(b.Data, b.Data + b.TotalSize);
    msgChunk_FreeBuf(&b);
    return out;
}

TEST_F(GPUCodingIF, CustomParametersGoOutInChunks)
{
    // A message of 16384 bytes holds a 36-byte header and 16348 bytes of payload, of which 8
    // precede the text. So 16340 characters just fill one chunk, 16341 need a second, and 20000
    // give 16348 + 3660 bytes.
    const struct {
        int msgId;
        int textLen;
        int chunks; // 0: refused
    } cases[] = {{45, 8, 1}, {46, 0, 1}, {47, 16348 - 8, 1}, {45, 16348 - 7, 2},
                 {46, 20000, 2}, {44, 8, 0}, {57, 8, 0}, {48, 8, 0}};
    for (const auto &c : cases) {
        Sent.clear();
        std::string text;
        for (int k = 0; k < c.textLen; k++) text.push_back(char('a' + k % 26));
        std::vector<char> owned(text.begin(), text.end());
        owned.push_back('\0');
        P.active = 1;
        P.UserParam = owned.data();
        P.UserParamLen = c.textLen;
        int msgNo = 65535; // the 16-bit chunk number wraps, the counter does not
        const int rv = gpuCodingIF_SendCustomParameter(c.msgId, 3, 1, 2, &P, &msgNo);
        // The text belongs to the local vector, so the pointer must leave P before an ASSERT can
        // return and TearDown frees P's memory.
        P.UserParam = nullptr;
        const std::string what = "id " + std::to_string(c.msgId) + ", " +
                                 std::to_string(c.textLen) + " bytes";
        if (c.chunks == 0) {
            EXPECT_EQ(rv, -1) << what;
            EXPECT_TRUE(Sent.empty()) << what;
            EXPECT_EQ(msgNo, 65535) << what;
            continue;
        }
        ASSERT_EQ(rv, 0) << what;
        EXPECT_EQ(msgNo, 65535 + c.chunks) << what;
        ASSERT_EQ(int(Sent.size()), c.chunks) << what;
        std::vector<tMsgChunkHdr> hdrs;
        const std::vector<unsigned char> payload = reassemble(&hdrs);
        for (size_t k = 0; k < hdrs.size(); k++) {
            EXPECT_EQ(Sent[k][0], 0) << what;
            EXPECT_EQ(Sent[k][1], c.msgId) << what;
            // The first chunk carries 65535, the second 0.
            EXPECT_EQ(hdrs[k].ChunkNo, uint16_t(65535 + k)) << what;
            EXPECT_EQ(hdrs[k].Kind, 60) << what;
            EXPECT_EQ(hdrs[k].CallerField1, 1) << what;
            EXPECT_EQ(hdrs[k].CallerField2, 2) << what;
        }
        // The payload is two 4-byte integers, the second argument of the call and the text length
        // without its terminator, followed by the text.
        ASSERT_EQ(int(payload.size()), c.textLen + 8) << what;
        EXPECT_EQ(RSI_GetInt(payload.data()), 3) << what;
        EXPECT_EQ(RSI_GetInt(payload.data() + 4), c.textLen) << what;
        EXPECT_EQ(std::string(payload.begin() + 8, payload.end()), text) << what;
    }
}

TEST_F(GPUCodingIF, ReadTextGoesOutAsRead)
{
    // "a=1", a comment, an empty line and "b=2": 8 bytes of text in a payload of 16.
    InfoSetStr(Inf, "S.P.FuncNameUserInit", "init");
    const char *lines[] = {"a=1", "#c", "", "b=2", nullptr};
    InfoSetTxt(Inf, "S.P.UserParam", lines);
    ASSERT_EQ(gpuCodingIF_ReadParamSensor(Inf, "S.P.", "Us 0", &P), 0);
    int msgNo = 7;
    // Here P keeps the text allocated by the read, and TearDown releases it.
    ASSERT_EQ(gpuCodingIF_SendCustomParameter(45, 0, 0, 1, &P, &msgNo), 0);
    EXPECT_EQ(msgNo, 8);
    ASSERT_EQ(Sent.size(), 1u);
    ASSERT_EQ(Sent[0].size(), 36u + 16u);
    EXPECT_EQ(std::string(Sent[0].begin() + 36 + 8, Sent[0].end()), "a=1\nb=2\n");
}

} // namespace
