// Tests of the core's status messages: the periods of 'ss2', 'dss' and 'ss3' against the
// wall-clock time the loop hands in, the forced 'ss2' after a state change, the layouts of
// 'ss2', 'ss3', 'start', 'das', 'dst' and 'si', the GUI state code and the announced
// application class.
#include "tests/core/sim/SimCore_Zid_TestUtil.h"

using namespace sczid;

namespace {

using Strings = std::vector<std::string>;

class SimCoreStatus_Code : public CoreMsgTest {};

TEST_F(SimCoreStatus_Code, GuiStateCodeFollowsStateModelCheckAdaptionAndEmergency)
{
    struct Case {
        int state, modelCheck, adaption, emergency, code;
    } cases[] = {
        {SCState_Simulate, 0, 0, 0, 0},   {SCState_Pause, 0, 0, 0, -8},
        {SCState_Idle, 0, 0, 0, -2},      {SCState_Init, 0, 0, 0, -10},
        {SCState_StartWait, 0, 0, 0, -1}, {SCState_StartLastCycle, 0, 0, 0, -1},
        {SCState_EndWait, 0, 0, 0, -3},   {SCState_End, 0, 0, 0, -3},
        {SCState_StartSim, 1, 0, 0, -4},  {SCState_EndClean, 2, 0, 0, -4},
        {SCState_StartWait, 1, 1, 0, -5}, {SCState_ShutDown, 0, 0, 0, -2},
        {SCState_Idle, 0, 0, 1, -6},      {SCState_Unknown, 0, 0, 0, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "state " << c.state << " mc " << c.modelCheck);
        SimCore.State = c.state;
        AppStartInfo.ModelCheck = (unsigned char)c.modelCheck;
        AppStartInfo.AdaptionRun = (unsigned char)c.adaption;
        simCore.InEmergencyLoop = (unsigned char)c.emergency;
        EXPECT_EQ(simCore_Zid_VK2GUI_State_Set(), c.code);
    }
}

TEST_F(SimCoreStatus_Code, ApplicationClassNamesTheProductOfTheVehicleClass)
{
    SimCore.VhclClass = VhclClass_Truck;
    SimCore_Zid_SetAppClass(nullptr);
    EXPECT_STREQ(SimCore_Zid_GetAppClass(), "Ravelton:Version=14.0");
    SimCore.VhclClass = VhclClass_MCycle;
    SimCore_Zid_SetAppClass("");
    EXPECT_STREQ(SimCore_Zid_GetAppClass(), "Spiravel:Version=14.0");
    SimCore.VhclClass = VhclClass_Car;
    SimCore_Zid_SetAppClass(nullptr);
    EXPECT_STREQ(SimCore_Zid_GetAppClass(), "Vantorix:Version=14.0");
    SimCore_Zid_SetAppClass("MyApp");
    EXPECT_STREQ(SimCore_Zid_GetAppClass(), "MyApp:Version=14.0");
}

class SimCoreStatus_Msgs : public CoreZidTest {
  protected:
    int Id = 0;
    tZidClient *C = nullptr;
    void SetUp() override
    {
        CoreZidTest::SetUp();
        C = client(&Id, "GUI");
        ASSERT_TRUE(C);
    }
    // Runs the sender once per ms of wall-clock time from t0 for ms milliseconds.
    void run(double t0, int ms, double step = 0.001)
    {
        for (int i = 0; i <= ms; i++) {
            SimCore.TimeWC = t0 + i * step;
            SimCore_ZidMsg_Send(0, uint64_t(i));
        }
    }
};

TEST_F(SimCoreStatus_Msgs, PeriodicMessagesGoOutAtTheirPeriods)
{
    SimCore.State = SimCore.NextState = SCState_Idle;
    run(0.0, 1100); // 1.1 s in cycles of 1 ms
    auto got = drain(C, Id);
    // 'ss2' at 0.01 s and every 0.128 s after: 0.01, 0.138, ... 1.034; 'dss' at 0.03, 0.542.
    EXPECT_EQ(count(got, "ss2"), 9);
    EXPECT_EQ(count(got, "dss"), 3);
    // 'ss3' once for the state (and once a second for the counts).
    EXPECT_EQ(count(got, "ss3"), 2);

    // A cycle that took 300 ms sends one 'ss2', not three.
    SimCore.TimeWC = 1.4;
    SimCore_ZidMsg_Send(0, 0);
    got = drain(C, Id);
    EXPECT_EQ(count(got, "ss2"), 1);
}

TEST_F(SimCoreStatus_Msgs, StateChangeBetweenPeriodsAddsOneSs2AndOneSs3)
{
    SimCore.State = SimCore.NextState = SCState_Idle;
    run(0.0, 40); // the first 'ss2', 'ss3' and 'dss'
    drain(C, Id);
    SimCore.State = SimCore.NextState = SCState_Start;
    SimCore_ZidMsg_ForceSend(); // what the state switch does
    SimCore.TimeWC = 0.05;
    SimCore_ZidMsg_Send(0, 0);
    SimCore.TimeWC = 0.051;
    SimCore_ZidMsg_Send(0, 0);
    auto got = drain(C, Id);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].tag(), "ss2");
    EXPECT_EQ(be32(got[0].Data.data() + 16), uint32_t(-1));
    EXPECT_EQ(got[1].tag(), "ss3");
    EXPECT_EQ(be32(got[1].Data.data() + 20), 2u);
}

TEST_F(SimCoreStatus_Msgs, Ss2CarriesTimeStateAndTheAnimationWaitFlag)
{
    SimCore.State = SCState_StartWaitAnim;
    SimCore.Time = 12.25;
    SimCore.StartNo = 3;
    AnmWaitMsg_SimNo = 3;
    SimCore_ZidSend_SimState();
    AppStartInfo.ModelCheck = 1;
    SimCore.State = SCState_StartWait;
    SimCore_ZidSend_SimState();
    auto got = drain(C, Id);
    ASSERT_EQ(got.size(), 2u);
    const auto &m = got[0].Data;
    ASSERT_EQ(m.size(), 40u);
    EXPECT_EQ(std::vector<unsigned char>(m.begin(), m.begin() + 8),
              (std::vector<unsigned char>{'s', 's', '2', 0, 0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(beF32(m.data() + 8), 12.25f);
    EXPECT_EQ(be32(m.data() + 16), uint32_t(-1));
    EXPECT_EQ(m[36], 1);
    // Model check: the maneuver fields stay 0, the state code is -4.
    const auto &mc = got[1].Data;
    EXPECT_EQ(be32(mc.data() + 16), uint32_t(-4));
    EXPECT_EQ(std::vector<unsigned char>(mc.begin() + 20, mc.begin() + 40),
              std::vector<unsigned char>(20, 0));
}

TEST_F(SimCoreStatus_Msgs, CountsStartAndFreeTextMessagesHaveTheirLayouts)
{
    SimCore.State = SCState_Simulate;
    SimCore.StartNo = 9;
    SimCore.StartTimeWC = 4.5;
    SimCore.Time = 2.0;
    SimCore_ZidSend_SimState3();
    SimCore_ZidSend_SimStart();
    SimCore_ZidSend_TriggerPoint(std::string(100, 'n').c_str(), 1.0, 2.0, 3.0);
    SimCore_ZidSend_DrvAdaptPhase("phase one");
    auto got = drain(C, Id);
    ASSERT_EQ(got.size(), 4u);

    const auto &ss3 = got[0].Data;
    ASSERT_EQ(ss3.size(), 24u);
    EXPECT_EQ(be32(ss3.data() + 8), uint32_t(Log_nError.load()));
    EXPECT_EQ(be32(ss3.data() + 12), uint32_t(Log_nWarn.load()));
    EXPECT_EQ(be32(ss3.data() + 20), 3u);

    const auto &start = got[1].Data;
    ASSERT_EQ(start.size(), 24u);
    EXPECT_EQ(be32(start.data() + 12), 9u);
    EXPECT_DOUBLE_EQ(beF64(start.data() + 16), 4.5);

    const auto &dst = got[2].Data; // the name is cut at 63 characters
    ASSERT_EQ(dst.size(), 25u + 63u);
    EXPECT_FLOAT_EQ(beF32(dst.data() + 8), 1.0f);
    EXPECT_FLOAT_EQ(beF32(dst.data() + 12), 2.0f);
    EXPECT_FLOAT_EQ(beF32(dst.data() + 20), 3.0f);
    EXPECT_EQ(dst.back(), 0);

    const auto &das = got[3].Data;
    ASSERT_EQ(das.size(), 21u + 9u);
    EXPECT_STREQ(reinterpret_cast<const char *>(das.data() + 20), "phase one");
}

TEST_F(SimCoreStatus_Msgs, SystemInformationListsArgumentsOptionsAndWholeLibraryEntries)
{
    static char a0[] = "/opt/vtx/bin/vantorix", a1[] = "-v", a2[] = "Examples/Brake";
    static char *argv[] = {a0, a1, a2, nullptr};
    simCore.Argc = 3;
    simCore.Argv = argv;
    simCore.Options = nullptr;
    simCore.OptionCount = 0;
    SimCore_Option_Add("xcp");
    SimCore_Option_Add("ccp");
    static const std::string big(9000, 'L');
    static const char *const libs[] = {"zlib 1.3", big.c_str(), big.c_str(), "last", nullptr};
    AppStartInfo.AppLibs = libs;
    AppStartInfo.AppVersion = "7.1";

    SimCore_ZidSend_si();
    SimCore_ZidSend_scl();
    auto got = drain(C, Id);
    SimCore_Option_Cleanup();
    ASSERT_EQ(got.size(), 3u);

    // 'si': NUL-terminated texts from byte 8, one more NUL at the end.
    const auto &si = got[0].Data;
    std::vector<std::string> texts;
    for (size_t p = 8; p < si.size();) {
        const char *t = reinterpret_cast<const char *>(si.data() + p);
        texts.emplace_back(t);
        p += texts.back().size() + 1;
    }
    ASSERT_EQ(texts.size(), 13u);
    EXPECT_EQ(texts[0], "14.0");
    EXPECT_EQ(texts[1], "7.1");
    EXPECT_EQ(texts[3], "win32");
    EXPECT_EQ(texts[10], "-v\nExamples/Brake");
    EXPECT_EQ(texts[11], "xcp ccp");
    EXPECT_EQ(texts[12], "");
    EXPECT_EQ(got[1].tag(), "si2");

    // 'scl': whole entries only, cut before the first one that does not fit.
    const auto &scl = got[2].Data;
    EXPECT_EQ(std::string(scl.begin() + 8, scl.end()), "zlib 1.3\n" + big);
}

} // namespace
