// The test-run start of a distributed run: the master hands its base run over, a slave takes
// its role's own run, and the cases in which the run goes on without the distributed
// simulation or fails.

#include "cosim/simnet/SimNet_Internal.h"
#include "core/rt/SimCore.h"
#include "cosim/simnet/VKCJob_SimNet.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Dir, TestRunText;
std::set<std::string> Existing; // test runs below the data directory

char *configPath(const char *name)
{
    return strdup((Dir + "/" + name).c_str());
}
int readTestRun(tInfo *inf)
{
    tInfoError *errs = nullptr;
    return InfoReadMem(&errs, inf, TestRunText.c_str(), static_cast<int>(TestRunText.size()));
}
int exists(const char *name)
{
    return Existing.count(name) > 0;
}

void setText(char **dst, const char *v)
{
    free(*dst);
    *dst = v ? strdup(v) : nullptr;
}

class SimNetTestRunTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Dir = (fs::temp_directory_path() / ("vtx_simnet_tr_" + std::to_string(getpid()))).string();
        fs::create_directories(Dir);
        std::ofstream(Dir + "/SimNetParameters") << "nEgoVhcls = 2\nMode = 1\nSync.dt = 10\n";
        SimNet_Core = tSimNetCoreHooks{};
        SimNet_Core.GetConfigPath = configPath;
        SimNet_Core.ReadTestRun = readTestRun;
        SimNet_Core.TestRunExists = exists;
        Existing.clear();
        setText(&SimCore.User, "tester");
        setText(&SimCore.TestRunName, "Pair/SimNetPair");
        SimCore.FirstInit = 0;
        SimCore.RealStart = 1;
        InfoUnsetAllValues();
        InfoUnsetAllKeyValues();
        LogCatch::start();
    }
    void TearDown() override
    {
        VKCJob_SimNet_Delete(SimNet.SimIn);
        VKCJob_SimNet_Delete(SimNet.SimOut);
        SimNet.SimIn = SimNet.SimOut = nullptr;
        SimNet_Cleanup();
        SimCore.SimNetRole = -1;
        SimCore.TAccel = 1;
        free(SimCore.Identifier);
        SimCore.Identifier = nullptr;
        setText(&SimCore.User, nullptr);
        setText(&SimCore.TestRunName, nullptr);
        SimNet_Core = tSimNetCoreHooks{};
        LogOutputHook = nullptr;
        fs::remove_all(Dir);
    }
    void init(int role)
    {
        SimCore.SimNetRole = role;
        ASSERT_EQ(SimNet_Init(), 0);
        ASSERT_EQ(SimNet_IsEnabled(), 1);
        SimNet.SimIn = VKCJob_SimNet_Create("Sim_In");
        SimNet.SimOut = VKCJob_SimNet_Create("Sim_Out");
        SimNet.State = SimNet_State_Idle;
    }
};

const char *const BaseRun = "SimNet.TestRun.Cfg = 3\n"
                            "SimNet.TestRun.FName = SimNetPair\n"
                            "SimNet.Map:\n\tSimNet00\tLeader\tx\n\tSimNet01\tFollower\tx\n";

TEST_F(SimNetTestRunTest, TheMasterHandsItsBaseRunOver)
{
    init(0);
    TestRunText = BaseRun;
    InfoSetValue("Speed", "80");
    SimNet.Trf[0].TrfIdx = 0; // as a zeroed element names object 0
    ASSERT_EQ(SimNet_TestRun_Start(), 0);
    const tSimNet_SimParams &sp = SimNet.SimParams;
    EXPECT_EQ(sp.TestRun.Cfg, 2);
    EXPECT_STREQ(sp.TestRun.Start1, "tester");
    EXPECT_STREQ(sp.TestRun.Start2, "Pair/SimNetPair");
    EXPECT_EQ(SimNet.StartHandshake, 1);
    EXPECT_EQ(SimNet.Roles[0], 1);
    EXPECT_EQ(SimNet.Roles[1], 1);
    EXPECT_STREQ(SimNet.App[1].Role, "Follower");
    EXPECT_EQ(sp.nApps, 2);
    EXPECT_EQ(sp.nRoles, 2);
    // The per-run keys: Sync.dt 10 with the default gains 0.1 and 0.5.
    EXPECT_EQ(sp.dt, 10u);
    EXPECT_EQ(sp.tStart, 1u);
    EXPECT_DOUBLE_EQ(sp.Kp, 2000);
    EXPECT_DOUBLE_EQ(sp.Kv, 50);
    EXPECT_EQ(VKCJob_SimNet_DoJob_GetNext(SimNet.SimIn), 1);
    EXPECT_EQ(VKCJob_SimNet_DoJob_GetNext(SimNet.SimOut), 0);
    EXPECT_EQ(std::string(sp.NVals, static_cast<size_t>(sp.nNVals)), std::string("Speed\0" "80\0", 9));
    EXPECT_EQ(SimNet.CycleCtr, -1);
    EXPECT_EQ(SimNet.Vhcl[0].TrfIdx, -1);
    // No element of the master's objects names one before its data do.
    for (const tSimNet_TrfElm &t : SimNet.Trf) ASSERT_EQ(t.TrfIdx, -1);
    // The ramp-up releases the start when the core's start succeeded.
    SimCore.StartOK = 1;
    EXPECT_EQ(SimNet_TestRun_RampUp(), 1);
    EXPECT_EQ(SimNet.StartHandshake, 2);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    InfoUnsetAllValues();
}

TEST_F(SimNetTestRunTest, WithoutADistributedRunTheRunGoesOnAloneOrFails)
{
    const struct {
        const char *what;
        std::string text;
        int state, rv, kind;
        const char *msg;
    } cases[] = {
        {"no hand-over", "SimNet.TestRun.Cfg = 0\n", SimNet_State_Idle, 0, LogKind_Warn,
         "SimNet00: Sim Net is disabled for current Test Run. Specific parameters not set."},
        {"a role-specific run on the master", "SimNet.TestRun.Cfg = 2\nSimNet.Map:\n\tSimNet00\tLeader\n",
         SimNet_State_Idle, 0, -1, nullptr},
        {"runs not made", "SimNet.TestRun.Cfg = 1\nSimNet.Map:\n\tSimNet00\tLeader\n", SimNet_State_Idle, -1,
         LogKind_Err, "SimNet00: Role-specific Test Run for the loaded Base Test Run have not been created successfully!"},
        {"an unknown value", "SimNet.TestRun.Cfg = 7\nSimNet.Map:\n\tSimNet00\tLeader\n", SimNet_State_Idle, 0,
         LogKind_Warn, "SimNet00: Additional Test Run parameter 'SimNet.TestRun.Cfg' not set properly!"},
        {"no mapping", "SimNet.TestRun.Cfg = 3\n", SimNet_State_Idle, 0, LogKind_Warn,
         "SimNet00: Sim Net is disabled for current Test Run. Missing additional parameter 'SimNet.Map'."},
        {"another application not idle", BaseRun, SimNet_State_Init, -1, LogKind_Err,
         "SimNet: Cannot start simulation because application 'SimNet01' is not in state 'Idle' (State = '0')!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        init(0);
        SimNet.State = c.state;
        TestRunText = c.text;
        LogCatch::start();
        EXPECT_EQ(SimNet_TestRun_Start(), c.rv);
        if (c.rv == 0) {
            EXPECT_EQ(SimNet.SimParams.TestRun.Cfg, 0); // later steps do nothing
        }
        EXPECT_EQ(SimNet.StartHandshake, 0);
        if (c.msg) {
            const auto got = LogCatch::take(c.kind, false);
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got[0], c.msg);
        }
        VKCJob_SimNet_Delete(SimNet.SimIn);
        VKCJob_SimNet_Delete(SimNet.SimOut);
        SimNet.SimIn = SimNet.SimOut = nullptr;
        SimNet_Cleanup();
    }
}

// The application that is not ready is named with its recorded core state by the core's name of
// it; in shared-memory mode the user is told where to look.
TEST_F(SimNetTestRunTest, AnApplicationNotIdleIsNamedWithItsStatesName)
{
    SimNet_Core.StateStr = [](int state) -> const char * { return state == SCState_Simulate ? "Simulate" : ""; };
    init(0);
    SimNet.State = SimNet_State_Init;
    SimNet.App[1].Info.State = SimNet.App[1].Info.NextState = SCState_Simulate;
    TestRunText = BaseRun;
    LogCatch::start();
    EXPECT_EQ(SimNet_TestRun_Start(), -1);
    const auto err = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0], "SimNet: Cannot start simulation because application 'SimNet01' is not in state 'Idle' "
                      "(State = 'Simulate')!");
    EXPECT_EQ(LogCatch::take(LogKind_Info, false),
              std::vector<std::string>{"\t\tRight-click to change Session Log.\n"});
}

TEST_F(SimNetTestRunTest, ASlaveTakesTheRunOfItsRole)
{
    const struct {
        const char *what;
        std::string extra;
        std::set<std::string> existing;
        int rv;
        const char *run; // the core's test run afterwards
    } cases[] = {
        {"beside the base run", "", {"Pair/SimNetPair_Follower", "SimNetPair_Follower"}, 0, "Pair/SimNetPair_Follower"},
        {"as given", "", {"SimNetPair_Follower"}, 0, "SimNetPair_Follower"},
        {"named for the role", "SimNet.Map.Follower.TestRun = Special\n", {"Special"}, 0, "Special"},
        {"nowhere", "", {}, -1, "Pair/SimNetPair"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        init(1);
        // What the master's start data brought.
        SimNet.SimParams.TestRun.Cfg = 2;
        snprintf(SimNet.SimParams.TestRun.Start2, sizeof SimNet.SimParams.TestRun.Start2, "./Pair/SimNetPair");
        SimNet.SimParams.dt = 10;
        SimNet.SimParams.tStart = 1;
        TestRunText = std::string(BaseRun) + c.extra;
        Existing = c.existing;
        setText(&SimCore.TestRunName, "Pair/SimNetPair");
        LogCatch::start();
        EXPECT_EQ(SimNet_TestRun_Start(), c.rv);
        EXPECT_STREQ(SimCore.TestRunName, c.run);
        EXPECT_STREQ(SimNet.App[1].Role, "Follower");
        EXPECT_EQ(VKCJob_SimNet_DoJob_GetNext(SimNet.SimIn), 1);
        if (c.rv < 0) {
            EXPECT_EQ(LogCatch::take(LogKind_Err, false),
                      (std::vector<std::string>{"SimNet01: Cannot read Test Run './SimNetPair_Follower'!"}));
        }
        VKCJob_SimNet_Delete(SimNet.SimIn);
        VKCJob_SimNet_Delete(SimNet.SimOut);
        SimNet.SimIn = SimNet.SimOut = nullptr;
        SimNet_Cleanup();
    }
}


// The end of the start with one trailer of the outer skin skin (its six numbers).
void endOfStartWithTrailer(const std::string &skin)
{
    tInfo *trailer = InfoNew();
    const std::string text = "Vehicle.OuterSkin = " + skin + "\n";
    tInfoError *errs = nullptr;
    EXPECT_EQ(InfoReadMem(&errs, trailer, text.c_str(), static_cast<int>(text.size())), 0);
    SimCore.TrailerInf[0] = trailer;
    SimCore.TrailerCount = 1;
    SimNet_TestRun_Start_atEnd();
    SimCore.TrailerInf[0] = nullptr;
    SimCore.TrailerCount = 0;
    InfoDelete(trailer);
}

// The end of the start: the own car's and its trailer's traffic objects found by their names,
// the trailer's front distance from its outer skin, the master's count of the objects it drives.
TEST_F(SimNetTestRunTest, TheStartsEndFindsTheObjectsOfTheOwnCarAndTheMastersCount)
{
    init(0);
    TestRunText = std::string(BaseRun) +
                  "Traffic.N = 5\nTraffic.0.Name = Follower\nTraffic.1.Name = Leader\nTraffic.2.Name = T01Tr1\n"
                  "Traffic.3.Name = Truck\nTraffic.4.Name = Bike\n";
    ASSERT_EQ(SimNet_TestRun_Start(), 0);
    endOfStartWithTrailer("-4.5 1.2 0.3 8.0 -1.2 3.9");
    EXPECT_EQ(SimNet.Vhcl[0].TrfIdx, 1);
    EXPECT_EQ(SimNet.Vhcl[0].nTrailer, 1);
    EXPECT_EQ(SimNet.Tr[0][0].TrfIdx, 2);
    EXPECT_EQ(SimNet.Tr[0][0].FrontDist, 4.5);
    // Five objects, two for the applications' cars: three driven by the master for all (the
    // trailer counted among them, the mapping naming no trailer column).
    EXPECT_EQ(SimNet.SimParams.nTrf, 3);
    EXPECT_EQ(SimNet.SimParams.TestRun.Cfg, 2);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());

    // More objects for the applications than the test run has: the run goes on alone.
    TestRunText = std::string(BaseRun) + "Traffic.N = 1\nTraffic.0.Name = Leader\n";
    ASSERT_EQ(SimNet_TestRun_Start(), 0);
    SimNet_TestRun_Start_atEnd();
    EXPECT_EQ(SimNet.SimParams.TestRun.Cfg, 0);
    EXPECT_EQ(SimNet.StartHandshake, 0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              (std::vector<std::string>{"SimNet: Inconsistent Test Run parameters! Simulation cannot be started."}));
}

// The trailer's front distance is its outer skin's first number as the parameter readers take
// one: a first word with a tail is none (0; the trailer's own reader refuses such a skin), not
// its leading digits.
TEST_F(SimNetTestRunTest, TheTrailersFrontIsTheFirstNumberOfItsSkin)
{
    init(0);
    TestRunText = std::string(BaseRun) + "Traffic.N = 3\nTraffic.0.Name = Follower\nTraffic.1.Name = Leader\n"
                                         "Traffic.2.Name = T01Tr1\n";
    const struct {
        const char *skin;
        double front;
    } rows[] = {{"-4.5x 1.2 0.3 8.0 -1.2 3.9", 0}, {"1e 0 0 8 -1 3", 0}, {";-3.5;1;0;8;-1;3", 3.5}};
    for (const auto &r : rows) {
        ASSERT_EQ(SimNet_TestRun_Start(), 0);
        endOfStartWithTrailer(r.skin);
        EXPECT_EQ(SimNet.Tr[0][0].FrontDist, r.front) << r.skin;
        EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
    }
}

} // namespace
