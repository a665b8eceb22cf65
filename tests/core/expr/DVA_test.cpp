// Tests of direct variable access: write requests of both message formats and of the system's
// own code, ramps and durations applied at the quantity's place so that a model downstream sees
// them in exactly the expected cycles, releases, superseded jobs, pokes, the private place,
// expression jobs, the job table's limit and read requests.
#include "core/expr/DVA.h"

#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines;

int captureLog(int, const char *text, int)
{
    std::string t = text != nullptr ? text : "";
    t.erase(0, t.find_first_not_of('\t'));
    Lines.push_back(t);
    return 1;
}

bool logged(const std::string &part)
{
    for (const std::string &l : Lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Message builders: big-endian numbers after a 12-byte head.
struct tMsg {
    std::string b;
    explicit tMsg(const char *tag)
    {
        b.assign(tag);
        b.resize(12, '\0');
    }
    tMsg &byte(int v)
    {
        b.push_back((char)v);
        return *this;
    }
    tMsg &name(const char *s)
    {
        b.append(s);
        b.push_back('\0');
        return *this;
    }
    tMsg &be32(uint32_t u)
    {
        for (int i = 3; i >= 0; --i) b.push_back((char)(u >> (8 * i)));
        return *this;
    }
    tMsg &dbl(double d)
    {
        uint64_t u;
        memcpy(&u, &d, 8);
        be32((uint32_t)(u >> 32));
        return be32((uint32_t)u);
    }
    tMsg &flt(float f)
    {
        uint32_t u;
        memcpy(&u, &f, 4);
        return be32(u);
    }
    const char *data() const { return b.data(); }
    int len() const { return (int)b.size(); }
};

// Quantities at several places; a cycle loop with a model that computes q before the place DM
// and a model that reads q after it.
class DVATest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Lines.clear();
        LogOutputHook = captureLog;
        DDictInit();
        eq = DDefDouble(nullptr, "M.q", "", &q, DDictPlace_DM);
        ei = DDefInt(nullptr, "M.i", "", &i32, DDictPlace_IO_In);
        ep = DDefDouble(nullptr, "M.prv", "", &prv, DDictPlace_Private);
        er = DDefDouble(nullptr, "M.ro", "", &ro, DDictPlace_None);
        ASSERT_TRUE(eq && ei && ep && er);
        DVA_SetDeltaT(0.001);
        cycleNo = 0;
    }
    void TearDown() override
    {
        DVA_ReleaseQuant("*");
        DDictUninit();
        LogOutputHook = nullptr;
    }
    // One cycle: returns what the downstream model sees of q.
    double cycle()
    {
        ++cycleNo;
        DVA_SetTime(cycleNo * 0.001, cycleNo);
        DVA_HandleWriteAccess(DDictPlace_IO_In);
        q = model; // the model's own value of this cycle
        DVA_HandleWriteAccess(DDictPlace_DM);
        double seen = q;
        DVA_HandleWriteAccess(DDictPlace_IO_Out);
        return seen;
    }
    std::vector<double> cycles(int n)
    {
        std::vector<double> out;
        for (int k = 0; k < n; ++k) out.push_back(cycle());
        return out;
    }
    double q = 0, prv = 0, ro = 0, model = 5;
    int i32 = 0;
    tDDictEntry *eq, *ei, *ep, *er;
    int64_t cycleNo = 0;
};

TEST_F(DVATest, RampAndDurationSeenDownstreamInTheExpectedCycles)
{
    cycles(10);
    // offset 2 ramped in over 100 ms, for 150 ms
    tMsg m("DVAWR");
    m.byte(5).name("M.q").dbl(150).dbl(2).dbl(100);
    ASSERT_EQ(DVA_HandleWriteRequest(m.data(), m.len()), 0);
    std::vector<double> seen = cycles(160);
    for (int k = 0; k < 160; ++k) {
        double expect = k < 99 ? model + 0.02 * (k + 1) : k < 150 ? model + 2 : model;
        EXPECT_NEAR(seen[k], expect, 1e-9) << "cycle " << k;
    }
    EXPECT_EQ(DVA_GetJobCount(), 0);

    // a factor follows the model's own value every cycle
    tMsg f("DVAWR");
    f.byte(2).name("M.q").dbl(-1).dbl(3);
    DVA_HandleWriteRequest(f.data(), f.len());
    model = 1;
    EXPECT_EQ(cycle(), 3);
    model = 2;
    EXPECT_EQ(cycle(), 6);
    EXPECT_EQ(eq->DVALastValue, 6);
    EXPECT_EQ(eq->DVALastCycle, cycleNo);
}

TEST_F(DVATest, DurationsOnceForAWhileAndTooShort)
{
    // duration 0: written once, at the next pass over the place
    tMsg once("DVAWR");
    once.byte(0).name("M.q").dbl(0).dbl(42);
    DVA_HandleWriteRequest(once.data(), once.len());
    EXPECT_EQ(cycles(3), (std::vector<double>{42, 5, 5}));
    // 10 ms at 1 ms: ten cycles; released in the eleventh before writing
    tMsg ten("DVAWR");
    ten.byte(0).name("M.q").dbl(10).dbl(7);
    DVA_HandleWriteRequest(ten.data(), ten.len());
    std::vector<double> seen = cycles(12);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(seen[k], k < 10 ? 7 : 5) << k;
    EXPECT_EQ(DVA_GetJobCount(), 0);
    // a positive duration below 0.9 cycle releases the quantity's job instead of writing
    tMsg forever("DVAWR");
    forever.byte(0).name("M.q").dbl(-1).dbl(9);
    DVA_HandleWriteRequest(forever.data(), forever.len());
    EXPECT_EQ(cycle(), 9);
    tMsg tooShort("DVAWR");
    tooShort.byte(0).name("M.q").dbl(0.5).dbl(1);
    DVA_HandleWriteRequest(tooShort.data(), tooShort.len());
    EXPECT_EQ(DVA_GetJobCount(), 0);
    EXPECT_EQ(cycle(), 5);
}

TEST_F(DVATest, UntilReleasedByEitherFormat)
{
    tMsg m("DVAWR");
    m.byte(0).name("M.q").dbl(-1).dbl(3).byte(0).name("M.i").dbl(-1).dbl(-2.9);
    DVA_HandleWriteRequest(m.data(), m.len());
    EXPECT_EQ(DVA_GetJobCount(), 2);
    EXPECT_EQ(cycles(50), std::vector<double>(50, 3));
    EXPECT_EQ(i32, -2);
    tMsg rel("DVAWR");
    rel.byte(127).name("M.q");
    DVA_HandleWriteRequest(rel.data(), rel.len());
    EXPECT_EQ(cycle(), 5);
    // second format: duration code 0 releases whatever the mode
    tMsg rel6("DVAwr");
    rel6.byte('d').byte(0).byte(3).be32(0).name("M.i").dbl(1).dbl(1);
    DVA_HandleWriteRequest_VK6(rel6.data(), rel6.len());
    EXPECT_EQ(DVA_GetJobCount(), 0);
    EXPECT_EQ(DVA_ReleaseQuant("M.q"), -1);
}

TEST_F(DVATest, NewerRequestsSupersedeAndClientsWin)
{
    tMsg a("DVAWR");
    a.byte(0).name("M.q").dbl(-1).dbl(1);
    DVA_HandleWriteRequest(a.data(), a.len());
    const tDVAJob *slot = DVA_GetJob(0);
    tMsg b("DVAWR");
    b.byte(0).name("M.q").dbl(-1).dbl(2);
    DVA_HandleWriteRequest(b.data(), b.len());
    EXPECT_EQ(DVA_GetJobCount(), 1);
    EXPECT_EQ(DVA_GetJob(0), slot);
    EXPECT_EQ(eq->DVAJob, slot);
    EXPECT_EQ(cycle(), 2);
    // the system's own request does not replace a client's job; neither does a poke
    EXPECT_EQ(DVA_WriteRequest("M.q", 0, -1, 0, 0, 8, nullptr), 0);
    EXPECT_EQ(cycle(), 2);
    DVA_Poke(eq, 11);
    EXPECT_EQ(q, 11);      // stored at once ...
    EXPECT_EQ(cycle(), 2); // ... and overwritten by the client's job at its place
    EXPECT_EQ(DVA_GetJob(0)->Internal, 0);
    // own requests on a free quantity, and refusals
    EXPECT_EQ(DVA_WriteRequest("M.i", 1, -1, 0, 1, 4, nullptr), 0);
    cycle();
    EXPECT_EQ(i32, 4);
    EXPECT_EQ(DVA_WriteRequest("M.none", 0, -1, 0, 0, 1, nullptr), -1);
    EXPECT_TRUE(logged("DVA write: Unknown quantity 'M.none'"));
    EXPECT_EQ(DVA_WriteRequest("M.ro", 0, -1, 0, 0, 1, nullptr), -1);
    EXPECT_TRUE(logged("DVA write: Read-only quantity 'M.ro'"));

    // a new ramp starts where the superseded one stands
    DVA_ReleaseQuant("*");
    DVA_WriteRequest("M.q", 5, -1, 100, 1, 2, nullptr);
    std::vector<double> first = cycles(50);
    DVA_WriteRequest("M.q", 5, -1, 100, 1, 4, nullptr);
    std::vector<double> second = cycles(100);
    EXPECT_NEAR(first.back(), 6, 1e-9);
    EXPECT_NEAR(second.front(), 6 + 3 * 0.01, 1e-9); // from 1 towards 4 in 100 steps
    EXPECT_NEAR(second.back(), 9, 1e-9);
}

TEST_F(DVATest, SecondFormatValueTypesAndShortRecords)
{
    tMsg m("DVAwr");
    m.byte('l').byte(0).byte(0).be32(1).name("M.q").be32(16777217u);
    m.byte('f').byte(0).byte(4).be32(-1).name("M.i").flt(9.5f).be32(10);
    ASSERT_EQ(DVA_HandleWriteRequest_VK6(m.data(), m.len()), 0);
    EXPECT_EQ(cycle(), 16777216); // through single precision
    EXPECT_EQ(DVA_GetJobCount(), 1);
    // too few bytes for a record's start: the message simply ends
    tMsg tail("DVAwr");
    tail.byte('d').byte(0).byte(0).be32(1).name("M.q");
    EXPECT_EQ(DVA_HandleWriteRequest_VK6(tail.data(), tail.len()), 0);
    EXPECT_FALSE(logged("too short"));
    // a record that starts but lacks its values: the error, earlier records kept
    tMsg shortRec("DVAwr");
    shortRec.byte('d').byte(0).byte(0).be32(-1).name("M.q").dbl(3);
    shortRec.byte('d').byte(0).byte(7).be32(-1).name("M.i").dbl(1).dbl(2);
    EXPECT_EQ(DVA_HandleWriteRequest_VK6(shortRec.data(), shortRec.len()), -1);
    EXPECT_TRUE(logged("DVA: Message too short (qu 'M.i'.., len=16)"));
    EXPECT_EQ(cycle(), 3);

    // the first format: an unknown mode ends the message with the same error
    Lines.clear();
    tMsg bad("DVAWR");
    bad.byte(0).name("M.q").dbl(-1).dbl(4).byte(9).name("M.i").dbl(1).dbl(1);
    EXPECT_EQ(DVA_HandleWriteRequest(bad.data(), bad.len()), -1);
    EXPECT_TRUE(logged("DVA: Message too short (qu 'M.i'.., len=16)"));
    EXPECT_EQ(cycle(), 4);
    tMsg cut("DVAWR");
    cut.byte(3).name("M.q").dbl(-1).dbl(2);
    EXPECT_EQ(DVA_HandleWriteRequest(cut.data(), cut.len()), -1);
    EXPECT_EQ(DVA_HandleWriteRequest("DVAWR", 11), -1);
    // a name without terminator inside the message is refused, not read beyond it
    std::string noNul = std::string("DVAWR", 5) + std::string(7, '\0') + '\0' + "M.q";
    EXPECT_EQ(DVA_HandleWriteRequest(noNul.data(), (int)noNul.size()), -1);
}

TEST_F(DVATest, ExpressionJobs)
{
    std::string expr = "t * 0 + 7";
    tMsg m("DVAWR");
    m.byte(8).name("M.q").dbl(-1).b.append(expr).push_back('\0');
    ASSERT_EQ(DVA_HandleWriteRequest(m.data(), m.len()), 0);
    EXPECT_EQ(cycles(3), (std::vector<double>{7, 7, 7}));
    // an expression that fails at run time ends its job silently
    EXPECT_EQ(DVA_ReleaseQuant("M.q"), 0);
    udf_LateLinkError = 1;
    EXPECT_EQ(DVA_WriteRequest("M.q", 8, -1, 0, 0, 0, "Not.There + 1"), 0);
    udf_LateLinkError = 0;
    EXPECT_EQ(cycle(), 5);
    EXPECT_EQ(DVA_GetJobCount(), 0);
    // one that does not compile is refused
    EXPECT_EQ(DVA_WriteRequest("M.q", 8, -1, 0, 0, 0, "1 +"), -1);
    // an expression writing its own quantity does not replace the job that runs it
    EXPECT_EQ(DVA_WriteRequest("M.q", 8, -1, 0, 0, 0, "M.q = 3; 4"), 0);
    EXPECT_EQ(cycle(), 4);
    EXPECT_EQ(DVA_GetJobCount(), 1);
    EXPECT_EQ(DVA_GetJob(0)->Mode, DVAMode_Expr);
}

TEST_F(DVATest, PrivatePlaceAndPokes)
{
    DVA_SetTime(1, 1);
    EXPECT_EQ(DVA_HandlePrivateWrite(ep, 2), 2); // no job: the model's value
    EXPECT_EQ(prv, 2);
    DVA_WriteRequest("M.prv", 0, 2, 0, 0, 9, nullptr);
    DVA_HandleWriteAccess(DDictPlace_Private); // never applied this way
    EXPECT_EQ(prv, 2);
    DVA_SetTime(1.001, 2);
    EXPECT_EQ(DVA_HandlePrivateWrite(ep, 3), 9);
    EXPECT_EQ(DVA_HandlePrivateWrite(ep, 4), 9); // twice in one cycle
    DVA_SetTime(1.002, 3);
    EXPECT_EQ(DVA_HandlePrivateWrite(ep, 5), 9);
    DVA_SetTime(1.003, 4);
    EXPECT_EQ(DVA_HandlePrivateWrite(ep, 6), 6); // the job ended without writing
    EXPECT_EQ(prv, 6);
    EXPECT_EQ(DVA_GetJobCount(), 0);

    // pokes write at once and again at the place; nothing for a quantity without place
    DVA_Poke(eq, 12);
    EXPECT_EQ(q, 12);
    EXPECT_EQ(cycle(), 12);
    EXPECT_EQ(cycle(), 5);
    DVA_Poke(er, 1);
    EXPECT_EQ(ro, 0);
    DVA_PokeSL(er, 1);
    EXPECT_EQ(ro, 1);
    EXPECT_EQ(DVA_GetJobCount(), 0);
}

TEST_F(DVATest, JobTableLimit)
{
    std::vector<double> vars(DVA_MaxJobs + 1);
    std::vector<tDDictEntry *> entries;
    for (int k = 0; k <= DVA_MaxJobs; ++k)
        entries.push_back(DDefDouble(nullptr, ("L." + std::to_string(k)).c_str(), "", &vars[k],
                                     DDictPlace_IO_Out));
    for (int k = 0; k < DVA_MaxJobs; ++k) DVA_Poke(entries[k], 1);
    EXPECT_EQ(DVA_GetJobCount(), DVA_MaxJobs);
    DVA_Poke(entries.back(), 2);
    EXPECT_EQ(vars.back(), 2); // stored once all the same
    EXPECT_TRUE(logged("DVA: Maximum number (2048) of DVA requests exceeded, 'L.2048' ignored"));
    EXPECT_EQ(DVA_WriteRequest("L.2048", 0, -1, 0, 0, 3, nullptr), 0);
    EXPECT_EQ(DVA_GetJobCount(), DVA_MaxJobs);
    DVA_HandleWriteAccess(DDictPlace_IO_Out); // every one-shot job applied and released
    EXPECT_EQ(DVA_GetJobCount(), 0);
}

TEST_F(DVATest, ReadRequests)
{
    q = 2.5;
    i32 = -7;
    tMsg m("DVArd");
    m.b.resize(8);
    m.be32(2).be32(0xA1B2C3D4u);
    m.byte('d').name("M.q").byte('f').name("M.q").byte('l').name("M.q").byte('l').name("X.y");
    m.byte('l').name("M.i");
    unsigned char reply[512];
    int n = DVA_ReadReply(m.data(), m.len(), reply, sizeof reply);
    ASSERT_EQ(n, 12 + 8 + 4 + 4 + 4 + 4);
    EXPECT_EQ(memcmp(reply, "DVArdr\0\0\xA1\xB2\xC3\xD4", 12), 0);
    tMsg expect("");
    expect.b.clear();
    expect.dbl(2.5).flt(2.5f).be32(2).be32(0).be32((uint32_t)-7);
    EXPECT_EQ(memcmp(reply + 12, expect.data(), (size_t)expect.len()), 0);
    EXPECT_TRUE(logged("DVA read: Unknown quantity 'X.y'"));
    EXPECT_EQ(DVA_HandleReadRequest(m.data(), m.len()), 0);
    EXPECT_EQ(DVA_HandleReadRequest(m.data(), 15), -1);
    // values that do not fit are left out
    EXPECT_EQ(DVA_ReadReply(m.data(), m.len(), reply, 16), 12);
}

} // namespace
