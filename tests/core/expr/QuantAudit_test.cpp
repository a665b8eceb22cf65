// Tests of the quantity audit: request texts from messages and the start-up file, the time,
// distance, maneuver-step and expression windows with their bounds, the statistics and the
// scratchpad notes they produce, labels, malformed requests and messages outside the start.
#include "core/expr/QuantAudit.h"

#include "core/dict/DataDict.h"
#include "core/dict/SPad.h"
#include "core/expr/UDF.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"

#include <gtest/gtest.h>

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

// A dictionary with the time, distance and step quantities and two observed ones; a
// scratchpad; the core idle.
class QuantAuditTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Lines.clear();
        LogOutputHook = captureLog;
        savedState = SimCore.State;
        savedParam = SimCore.SimParam;
        SimCore.State = SCState_Idle;
        SimCore.SimParam = nullptr;
        DDictInit();
        DDefDouble(nullptr, "Time", "s", &t, DDictPlace_None);
        DDefDouble(nullptr, "Vhcl.Distance", "m", &d, DDictPlace_None);
        DDefInt(nullptr, "DM.Long.StepIdx", "", &step, DDictPlace_None);
        DDefDouble(nullptr, "Car.v", "m/s", &v, DDictPlace_None);
        DDefUChar(nullptr, "Car.u8", "", &u8, DDictPlace_None);
        SPad_Init(nullptr, 2, nullptr);
        QuantAudit_Init();
    }
    void TearDown() override
    {
        QuantAudit_Cleanup();
        SPad_Cleanup();
        DDictUninit();
        SimCore.State = savedState;
        SimCore.SimParam = savedParam;
        LogOutputHook = nullptr;
    }
    void request(const std::string &text)
    {
        QuantAudit_AddRequest(text.c_str(), (int)text.size() + 1);
    }
    // One simulated cycle at time tt with the observed value vv.
    void cycle(double tt, double vv, double dd = 0, int st = 0)
    {
        t = tt;
        v = vv;
        d = dd;
        step = st;
        QuantAudit_Observe();
    }
    // Values of note iNote of the type, by field name.
    std::vector<std::string> note(const std::string &type, int iNote)
    {
        std::vector<std::string> out;
        tSPadType *ty = SPad_LookupType(type.c_str());
        if (ty == nullptr) return out;
        tSPadNote *n = SPadType_GetNote(ty, iNote);
        if (n == nullptr) return out;
        for (int i = 0; i < 8; ++i) out.push_back(SPadNote_GetField(n, i));
        out.push_back(SPadNote_GetField(n, SPad_Timestamp));
        return out;
    }
    int notes(const std::string &type)
    {
        tSPadType *ty = SPad_LookupType(type.c_str());
        return ty != nullptr ? SPadType_GetNoteCount(ty) : 0;
    }
    double t = 0, d = 0, v = 0;
    int step = 0;
    unsigned char u8 = 0;
    int savedState;
    tInfo *savedParam;
};

TEST_F(QuantAuditTest, TimeWindowIncludesBothBounds)
{
    request("t 1 2 Car.v");
    request("time 1 -1 Car.v/open");
    QuantAudit_Begin();
    ASSERT_EQ(QuantAudit_GetCount(), 2);
    for (int i = 0; i <= 6; ++i) cycle(i * 0.5, i * 10.0);
    // observed at 1, 1.5 and 2 s: last, min, max, mean of 20, 30, 40
    EXPECT_EQ(note("QuantAudit-Car.v", 0),
              (std::vector<std::string>{"0", "1", "0", "0", "40", "20", "40", "30",
                                        "2.000000 0.000000 0"}));
    EXPECT_EQ(QuantAudit_Get(0)->State, QuantAudit_Done);
    // the open window ends with the simulation, at the last simulated cycle
    EXPECT_EQ(notes("QuantAudit-Car.v/open"), 0);
    QuantAudit_Finish();
    EXPECT_EQ(note("QuantAudit-Car.v/open", 0),
              (std::vector<std::string>{"0", "1", "0", "0", "60", "20", "60", "40",
                                        "3.000000 0.000000 0"}));
}

TEST_F(QuantAuditTest, DistanceStepAndExpressionWindows)
{
    request("d 10 20 Car.v/dist");
    request("m 2.7 2 Car.v/step");
    request("e Car.v/expr Car.v > 2 && Car.v < 5");
    request("e Car.u8 1");
    QuantAudit_Begin();
    ASSERT_EQ(QuantAudit_GetCount(), 4);
    const double vs[] = {1, 3, 4, 1, 3, 1, 0};
    const int steps[] = {1, 2, 2, 3, 3, 3, 3};
    u8 = 200;
    for (int i = 0; i < 7; ++i) cycle(i, vs[i], i * 6.0, steps[i]);
    // distance 12 .. 18 observed (cycles 2 and 3), closed at 24 m
    EXPECT_EQ(note("QuantAudit-Car.v/dist", 0),
              (std::vector<std::string>{"3", "2", "12", "2", "1", "1", "4", "2.5",
                                        "3.000000 18.000000 0"}));
    // the steps 2 to 2 (the bounds are truncated): cycles 1 and 2
    EXPECT_EQ(note("QuantAudit-Car.v/step", 0),
              (std::vector<std::string>{"2", "1", "6", "2", "4", "3", "4", "3.5",
                                        "2.000000 12.000000 0"}));
    // true twice: two notes, each with its own statistics
    EXPECT_EQ(notes("QuantAudit-Car.v/expr"), 2);
    EXPECT_EQ(note("QuantAudit-Car.v/expr", 0)[7], "3.5");
    EXPECT_EQ(note("QuantAudit-Car.v/expr", 1),
              (std::vector<std::string>{"3", "4", "24", "3", "3", "3", "3", "3",
                                        "4.000000 24.000000 1"}));
    // unsigned quantities are read as unsigned
    QuantAudit_Finish();
    EXPECT_EQ(note("QuantAudit-Car.u8", 0)[4], "200");
}

TEST_F(QuantAuditTest, MalformedRequestsAndMessages)
{
    // a message body is taken while idle; a text without NUL runs into the next message
    std::string msg("qaudit\0\0t 0 1 Car", 17);
    QuantAudit_EvalMsg(msg.data(), (int)msg.size());
    std::string msg2("qaudit\0\0.v/a\0x 1 2 Car.v\0t 1 Car.v\0t 0 1 No.Such\0", 49);
    QuantAudit_EvalMsg(msg2.data(), (int)msg2.size());
    // while simulating, messages are ignored
    SimCore.State = SCState_Simulate;
    std::string late("qaudit\0\0t 0 1 Car.v/late\0", 25);
    QuantAudit_EvalMsg(late.data(), (int)late.size());
    request("e Car.v/bad (");
    request("t 0 1 Car.v/last");
    QuantAudit_AddRequest("t 0 1 Car.v/cut", 15); // no terminator: dropped
    QuantAudit_Begin();
    EXPECT_TRUE(logged("QuantAudit: Incorrect audit mode ('x 1 2 Car.v')"));
    EXPECT_TRUE(logged("QuantAudit: Incorrect audit specification ('t 1 Car.v')"));
    EXPECT_TRUE(logged("QuantAudit: Unknown quantity 'No.Such'"));
    ASSERT_EQ(QuantAudit_GetCount(), 2);
    EXPECT_STREQ(QuantAudit_Get(0)->Name, "Car.v/a");
    EXPECT_STREQ(QuantAudit_Get(1)->Name, "Car.v/last");
    // the buffer was emptied; a new start parses nothing again
    QuantAudit_Clear();
    QuantAudit_Begin();
    EXPECT_EQ(QuantAudit_GetCount(), 0);
}

// A bound is a number as the parameter readers take one: a word with a tail is none, and the
// request is refused as incorrect rather than observed from the word's leading digits.
TEST_F(QuantAuditTest, BoundsWithATailAreNoNumbers)
{
    for (const char *text :
         {"t 1.5x 2 Car.v", "t 1 2s Car.v", "d 1e 5 Car.v", "m 2,5 3 Car.v", "time 0 -1x Car.v"}) {
        Lines.clear();
        QuantAudit_Clear();
        request(text);
        QuantAudit_Begin();
        EXPECT_EQ(QuantAudit_GetCount(), 0) << text;
        EXPECT_TRUE(
            logged(std::string("QuantAudit: Incorrect audit specification ('") + text + "')"))
            << text;
    }
}

TEST_F(QuantAuditTest, NotesStayOutOfResultFilesOnRequest)
{
    const std::string text = "#INFOFILE1.1 - Do not remove this line!\nQuantAudit.DontStore = 1\n"
                             "QuantAudit.MaxCount = 1\n";
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    ASSERT_EQ(InfoReadMem(&errors, inf, text.c_str(), (int)text.size()), 0);
    SimCore.SimParam = inf;
    QuantAudit_Init();
    request("e Car.v Car.v > 0");
    QuantAudit_Begin();
    SimCore.SimParam = nullptr;
    InfoDelete(inf);
    const double vs[] = {1, 0, 1, 0};
    for (int i = 0; i < 4; ++i) cycle(i, vs[i]);
    tSPadType *ty = SPad_LookupType("QuantAudit-Car.v");
    ASSERT_NE(ty, nullptr);
    EXPECT_EQ(SPadType_GetFlags(ty) & SPadFlag_NoStore, SPadFlag_NoStore);
    EXPECT_EQ(notes("QuantAudit-Car.v"), 1); // at most one note per name
}

} // namespace
