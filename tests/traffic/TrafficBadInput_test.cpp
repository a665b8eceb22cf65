// Bad input of the traffic objects of a test run, through the module's start on a straight road
// 200 m east from the origin, its route along the right lane, with template and behaviour files
// written here: each refusal of the start gives its message once, fails the start and leaves
// nothing behind (a good test run starts after it), and a longitudinal step that a path list
// cannot run takes its object out while the other one drives on.
#include "traffic/Traffic.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double Dt = 0.001;
constexpr double Speed = 10.0;

// Maneuver 0 of object i with one step each way: its keys, the key skip left out.
std::string maneuver(int i, const std::string &longDyn, const std::string &latDyn,
                     const std::string &latExtra = "", const std::string &skip = "")
{
    std::string s = "Traffic." + std::to_string(i) + ".nMan = 1\n";
    const std::string m = "Traffic." + std::to_string(i) + ".Man.0.";
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"nLongSteps", "1"},
        {"nLatSteps", "1"},
        {"CombinedSteps", "0"},
        {"ConsiderDomain", "own"},
        {"Transition.Interrupt", "end"},
        {"Transition.EndCond", "end"},
        {"Transition.SimultanStart", "end"},
        {"MaxExec", "1"},
        {"LongStep.0.Limit", "t 100"},
        {"LongStep.0.Dyn", longDyn},
        {"LatStep.0.Limit", "t 100"},
        {"LatStep.0.Dyn", latDyn}};
    for (const auto &[k, v] : keys)
        if (k != skip) s += m + k + " = " + v + "\n";
    return s + latExtra;
}

// text with its first from made to.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Maneuver 0 of object 1 (an acceleration and a lane offset) with the key of its text from
// made to.
std::string maneuver1(const std::string &from, const std::string &to)
{
    return replaced(maneuver(1, "a 0", "y 0"), from, to);
}

class TrafficBadInputTest : public TrafficProjectTest {
  protected:
    // The refusals' messages are taken by each test; the log is not checked at the end.
    TrafficBadInputTest() : TrafficProjectTest("trfbad") { errorsFailTest = false; }
    void SetUp() override
    {
        link = r.straight(0, 0, 0, 0, 200, {3.5}, {3.5});
        ASSERT_GE(link, 0);
        route = r.route(link, 1);
        ASSERT_GE(route, 0);
        ASSERT_EQ(r.finish(), 0);
        lanePath = r.lanePath(link, 1);
        ASSERT_GE(lanePath, 0);

        TrafficProjectTest::SetUp();
        useRoad(r.road);
        write("Behavior/Std", "FileIdent = Vantorix-TrafficGenDriverBehavior 14\n");
        write("Template/Car", "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\n"
                              "Basics.Dimension = 4.5 1.8 1.5\n");
        // length and width only
        write("Template/Flat", "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\n"
                               "Basics.Dimension = 4.5 1.8\n");
        // a semitrailer without its front hitch, and leaders that cannot tow
        write("Template/Semi", "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Trailer\n"
                               "ObjectKind = Movable\nMotion.Kind = SemiTrailer\n");
        write("Template/Bike", "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Bicycle\n");
        write("Template/Post", "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\n"
                               "ObjectKind = Static\n");
    }

    // Two cars O0 and O1 of the template Car on the route at s = 10 and 40 m, at Speed; extra
    // keys after them take precedence.
    std::string cars(const std::string &extra = "") const
    {
        std::string s = "Traffic.N = 2\nTraffic.GenDriverBehavior.FName = Std\n";
        for (int i = 0; i < 2; i++) {
            const std::string p = "Traffic." + std::to_string(i) + ".";
            s += p + "Name = O" + std::to_string(i) + "\n" + p + "Template.FName = Car\n" + p +
                 "Man.Start.Velocity = " + std::to_string(Speed) + "\n" + p +
                 "Routing.Type = Route\n" + p + "Routing.ObjId = " + std::to_string(route) + "\n" +
                 p + "StartPos.Type = Route\n" + p + "StartPos.ObjId = " + std::to_string(route) +
                 "\n" + p + "StartPos = " + std::to_string(10 + 30 * i) + " 0\n";
        }
        return s + extra;
    }
    // Error lines caught so far that are exactly text (the log's line end aside).
    static long errorsOf(const std::string &text)
    {
        std::vector<std::string> all = LogCatch::take(LogKind_Err, false);
        return std::count_if(all.begin(), all.end(), [&](std::string t) {
            while (!t.empty() && t.back() == '\n') t.pop_back();
            return t == text;
        });
    }

    tTestRoad r;
    int link = -1, route = -1, lanePath = -1;
};

// What is wrong (test-run keys over those of the two cars; no road at all), and the one message
// that says it ("@" the project's folder).
struct BadCase {
    const char *name;
    std::string keys;
    const char *message;
    bool noRoad = false;
};

class TrafficBadInput : public TrafficBadInputTest,
                        public ::testing::WithParamInterface<BadCase> {};

TEST_P(TrafficBadInput, FailsTheStartWithItsMessageOnceAndLeavesNothingBehind)
{
    const BadCase c = GetParam();
    std::string message = c.message;
    for (size_t at; (at = message.find('@')) != std::string::npos;)
        message.replace(at, 1, projectDir);
    EXPECT_EQ(Traffic_New(run(cars(c.keys)), c.noRoad ? nullptr : r.road), -1);
    EXPECT_EQ(errorsOf(message), 1) << message;
    EXPECT_EQ(Traffic_GetNObj(), 0);
    EXPECT_EQ(Traffic_GetNObj_Internal(), 0);

    LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(Traffic_New(run(cars()), r.road), 0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    EXPECT_EQ(Traffic_GetNObj(), 2);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Starts, TrafficBadInput,
    ::testing::Values(
        BadCase{"road", "", "No valid road available", true},
        BadCase{"template", "Traffic.1.Template.FName = Missing\n",
                "Traffic object 1 template parameters initialization failed"},
        BadCase{"trailer", "Traffic.0.TrailerName = O1\n",
                "Traffic object 0: Invalid trailer object 'O1' (no traffic object of class "
                "Trailer), key 'Traffic.0.TrailerName', file '(memory block)'"},
        BadCase{"hitch", "Traffic.1.Template.FName = Semi\nTraffic.0.TrailerName = O1\n",
                "Traffic object 1: front hitch parameter missing or invalid"},
        BadCase{"towclass",
                "Traffic.0.Template.FName = Bike\nTraffic.1.Template.FName = Semi\n"
                "Traffic.0.TrailerName = O1\n",
                "Traffic object 0: No trailer for this object class usable"},
        BadCase{"stationary",
                "Traffic.0.Template.FName = Post\nTraffic.1.Template.FName = Semi\n"
                "Traffic.0.TrailerName = O1\n",
                "Traffic object 0: Stationary object with trailer not supported"},
        BadCase{"dimension", "Traffic.1.Template.FName = Flat\n",
                "Traffic object 1: Wrong Dimension parameter '4.5 1.8', key 'Basics.Dimension', "
                "file '@/Data/Traffic/Template/Flat'"},
        BadCase{"countbelow0", "Traffic.N = -1\n",
                "Value '-1' is below 0, key 'Traffic.N', file '(memory block)'"},
        BadCase{"countbeyondtheobjects", "Traffic.N = 3\n",
                "Value '3' counts more traffic objects than the test run defines: object 2 has "
                "neither 'Traffic.2.Name' nor 'Traffic.2.Template.FName', key 'Traffic.N', file "
                "'(memory block)'"},
        BadCase{
            "countofthelargestint", "Traffic.N = 2147483647\n",
            "Value '2147483647' counts more traffic objects than the test run defines: object 2 "
            "has neither 'Traffic.2.Name' nor 'Traffic.2.Template.FName', key 'Traffic.N', file "
            "'(memory block)'"},
        // (the test run defines two objects: read by its leading digits, "2x" ran on them)
        BadCase{"counttail", "Traffic.N = 2x\n",
                "Value '2x' is no whole number of traffic objects, key 'Traffic.N', file '(memory "
                "block)'"},
        BadCase{"countnonumber", "Traffic.N = two\n",
                "Value 'two' is no whole number of traffic objects, key 'Traffic.N', file '(memory "
                "block)'"},
        BadCase{"onenametwice", "Traffic.1.Name = O0\n",
                "Traffic object 1: name 'O0' is that of traffic object 0, key 'Traffic.1.Name', "
                "file '(memory block)'"},
        BadCase{"negativemass", "Traffic.1.Template.Motion.mass = -1400\n",
                "Traffic object 1: Value '-1400' is not above 0 kg, key "
                "'Traffic.1.Template.Motion.mass', file '(memory block)'"},
        BadCase{"massnonumber", "Traffic.1.Template.Motion.mass = heavy\n",
                "Value 'heavy' is no number, key 'Traffic.1.Template.Motion.mass', file '(memory "
                "block)'"},
        BadCase{"startspeednan", "Traffic.1.Man.Start.Velocity = nan\n",
                "Traffic object 1: Value 'nan' is no number, key 'Traffic.1.Man.Start.Velocity', "
                "file '(memory block)'"},
        BadCase{"laneoffsetnan", maneuver(1, "a 0", "LaneOffset nan"),
                "Traffic object 1, maneuver 0, lateral step 0: 'LaneOffset nan' holds a number "
                "that is not finite ('nan'), key 'Traffic.1.Man.0.LatStep.0.Dyn', file '(memory "
                "block)'"},
        BadCase{
            "limitnan", maneuver(1, "a 0", "y 0", "Traffic.1.Man.0.LongStep.0.Limit = t nan\n"),
            "Traffic object 1, maneuver 0, longitudinal step 0: 't nan' holds a number that is "
            "not finite ('nan'), key 'Traffic.1.Man.0.LongStep.0.Limit', file '(memory block)'"},
        BadCase{"autospeedbelow0", maneuver(1, "auto -5", "y 0"),
                "Traffic object 1, maneuver 0, longitudinal step 0: desired speed -5 of 'auto' is "
                "below 0, key 'Traffic.1.Man.0.LongStep.0.Dyn', file '(memory block)'"},
        BadCase{
            "autospeedinf", maneuver(1, "auto inf", "y 0"),
            "Traffic object 1, maneuver 0, longitudinal step 0: 'auto inf' holds a number that "
            "is not finite ('inf'), key 'Traffic.1.Man.0.LongStep.0.Dyn', file '(memory block)'"},
        BadCase{"updateratenonumber", "Traffic.1.UpdRate = fast\n",
                "Traffic object 1: Value 'fast' is no whole number of Hz, key 'Traffic.1.UpdRate', "
                "file '(memory block)'"},
        BadCase{"startbeyondtheroute", "Traffic.1.StartPos = 500 0\n",
                "Traffic object 1: Start road position is outside of route/path length, key "
                "'Traffic.1.StartPos' (500 0), file '(memory block)'"},
        BadCase{"domain", maneuver(1, "a 0", "y 0", "", "ConsiderDomain"),
                "Traffic object 1: consider domain for maneuver 0 not specified (one of 'all', "
                "'own'), key 'Traffic.1.Man.0.ConsiderDomain', file '(memory block)'"},
        // before, a count below 0 was taken as none, and one beyond the keys was walked and made
        // up to what it said
        BadCase{"mancountbelow0", maneuver1("nMan = 1", "nMan = -1"),
                "Value '-1' is below 0, key 'Traffic.1.nMan', file '(memory block)'"},
        BadCase{"mancountnonumber", maneuver1("nMan = 1", "nMan = one"),
                "Value 'one' is no whole number, key 'Traffic.1.nMan', file '(memory block)'"},
        BadCase{"mancountbeyondthemaneuvers", maneuver1("nMan = 1", "nMan = 1000000000"),
                "Value '1000000000' counts more maneuvers than the test run defines: no key "
                "begins with 'Traffic.1.Man.1.', key 'Traffic.1.nMan', file '(memory block)'"},
        BadCase{"stepcountbelow0", maneuver1("nLatSteps = 1", "nLatSteps = -1"),
                "Value '-1' is below 0, key 'Traffic.1.Man.0.nLatSteps', file '(memory block)'"},
        BadCase{"stepcountbeyondthesteps", maneuver1("nLongSteps = 1", "nLongSteps = 2147483647"),
                "Value '2147483647' counts more longitudinal steps than the test run defines: no "
                "key begins with 'Traffic.1.Man.0.LongStep.1.', key 'Traffic.1.Man.0.nLongSteps', "
                "file '(memory block)'"},
        BadCase{"runcountbelow0", maneuver1("MaxExec = 1", "MaxExec = -1"),
                "Value '-1' is below 0, key 'Traffic.1.Man.0.MaxExec', file '(memory block)'"},
        BadCase{"cycleoffsetbelow0", "Traffic.1.nCycleOffset = -3\n",
                "Value '-3' is below 0, key 'Traffic.1.nCycleOffset', file '(memory block)'"},
        BadCase{"scriptcountbelow0", "Traffic.1.Script.N = -2\n",
                "Value '-2' is below 0, key 'Traffic.1.Script.N', file '(memory block)'"},
        BadCase{"scriptcountnonumber", "Traffic.1.Script.N = 2x\n",
                "Value '2x' is no whole number, key 'Traffic.1.Script.N', file '(memory block)'"},
        BadCase{"route",
                maneuver(1, "a 0", "RoutingChange",
                         "Traffic.1.Man.0.LatStep.0.Routing.Type = Route\n"
                         "Traffic.1.Man.0.LatStep.0.Routing.ObjId = 999\n"),
                "Traffic object 1: Invalid route object id in lateral step 0 in maneuver 0: '999' "
                "names no route, key 'Traffic.1.Man.0.LatStep.0.Routing.ObjId', file '(memory "
                "block)'"},
        // an id with a fraction is no id: the routing's and the steps' ids were taken as their
        // whole part (a step's route refused twice, as no whole number and as no route)
        BadCase{"pathidfraction",
                "Traffic.1.Routing.Type = Path\nTraffic.1.Routing.ObjId = 5 455.7 205\n",
                "Traffic object 1: '5 455.7 205' holds '455.7', which is no whole number, key "
                "'Traffic.1.Routing.ObjId', file '(memory block)'"},
        BadCase{"steprouteidfraction",
                maneuver(1, "a 0", "RoutingChange",
                         "Traffic.1.Man.0.LatStep.0.Routing.Type = Route\n"
                         "Traffic.1.Man.0.LatStep.0.Routing.ObjId = 5.5\n"),
                "Traffic object 1: Invalid object id in lateral step 0 in maneuver 0: '5.5' holds "
                "'5.5', which is no whole number, key 'Traffic.1.Man.0.LatStep.0.Routing.ObjId', "
                "file '(memory block)'"},
        BadCase{"steppathidfraction",
                maneuver(1, "a 0", "RoutingChange",
                         "Traffic.1.Man.0.LatStep.0.Routing.Type = Lane\n"
                         "Traffic.1.Man.0.LatStep.0.Routing.ObjId = 5 6.25\n"),
                "Traffic object 1: Invalid object id in lateral step 0 in maneuver 0: '5 6.25' "
                "holds '6.25', which is no whole number, key "
                "'Traffic.1.Man.0.LatStep.0.Routing.ObjId', file '(memory block)'"}),
    [](const ::testing::TestParamInfo<BadCase> &i) { return std::string(i.param.name); });

// Values taken in another form than given start with a warning that names the key, the
// value and what is taken: an object kind and a motion kind of no such name (a static object,
// Course), a class of no such name (Unknown), an update rate below 0 (adaptive under-sampling,
// said once for the run).
TEST_F(TrafficBadInputTest, ValuesTakenOtherwiseAreWarnedAboutByKey)
{
    LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(Traffic_New(run(cars("Traffic.0.Template.ObjectKind = Movabel\n"
                                   "Traffic.1.Template.Motion.Kind = 4Wheels\n"
                                   "Traffic.1.Template.ObjectClass = Kar\n"
                                   "Traffic.1.UpdRate = -10\n")),
                          r.road),
              0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    std::vector<std::string> warned = LogCatch::take(LogKind_Warn, false);
    for (std::string &w : warned)
        while (!w.empty() && w.back() == '\n') w.pop_back();
    const char *const want[] = {
        "ObjectKind 'Movabel' is none of Movable, StatWithName, Static: a static object, key "
        "'Traffic.0.Template.ObjectKind', file '(memory block)'",
        "Traffic object 1: Invalid Object-Class 'Kar': class Unknown, key "
        "'Traffic.1.Template.ObjectClass', file '(memory block)'",
        "Traffic object 1: Motion.Kind '4Wheels' is none of Course, 4Wheel, 2Wheel, Pedestrian, "
        "Ball, SemiTrailer: Course, key 'Traffic.1.Template.Motion.Kind', file '(memory block)'",
        "Traffic object 1: update rate -10 Hz below 0: adaptive under-sampling from 200 Hz, key "
        "'Traffic.1.UpdRate', file '(memory block)' (said for the first such object)",
    };
    for (const char *w : want)
        EXPECT_NE(std::find(warned.begin(), warned.end(), w), warned.end())
            << w << "\n"
            << ::testing::PrintToString(warned);
    EXPECT_EQ(Traffic_GetByTrfId(0)->State, 2);
    EXPECT_EQ(Traffic_GetByTrfId(1)->MotionKind, TrfMotion_Course);
    // The note on adaptive under-sampling once for a run, not for every object asking for it.
    ASSERT_EQ(Traffic_New(run(cars("Traffic.0.UpdRate = -5\nTraffic.1.UpdRate = -10\n")), r.road),
              0);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{"Traffic object 0: update rate -5 Hz below 0: adaptive "
                                       "under-sampling from 200 Hz, key 'Traffic.0.UpdRate', file "
                                       "'(memory block)' (said for the first such object)"});
}

// Words behind a routing's id and a step's are warned of by key and file, and the ids are taken:
// the object's route was refused as "Invalid Route ObjId", the step's as no whole number.
TEST_F(TrafficBadInputTest, WordsBehindTheRoutingIdsAreWarnedAboutByKey)
{
    LogCatch::take(LogKind_Warn, false);
    const std::string id = std::to_string(route);
    ASSERT_EQ(Traffic_New(run(cars("Traffic.1.Routing.ObjId = " + id + " the ring # note\n" +
                                   maneuver(1, "a 0", "RoutingChange",
                                            "Traffic.1.Man.0.LatStep.0.Routing.Type = Route\n"
                                            "Traffic.1.Man.0.LatStep.0.Routing.ObjId = " +
                                                id + " back\n"))),
                          r.road),
              0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    std::vector<std::string> warned = LogCatch::take(LogKind_Warn, false);
    for (std::string &w : warned)
        while (!w.empty() && w.back() == '\n') w.pop_back();
    for (const char *w : {"Traffic object 1: Words 'the ring' behind the last field are ignored, key "
                          "'Traffic.1.Routing.ObjId', file '(memory block)'",
                          "Words 'back' behind the last field are ignored, key "
                          "'Traffic.1.Man.0.LatStep.0.Routing.ObjId', file '(memory block)'"})
        EXPECT_NE(std::find(warned.begin(), warned.end(), w), warned.end()) << w << "\n"
                                                                            << ::testing::PrintToString(warned);
    EXPECT_EQ(p_Traffic_GetByTrfId_p(1)->Routing.RouteObjId, route);
}

// A count of the simulation parameters below 0 is refused by its key and fails the start (before,
// the paths per bound point were taken as 1).
TEST_F(TrafficBadInputTest, SimulationParameterCountBelow0FailsTheStart)
{
    tInfo *sim = InfoNew();
    const char text[] = "Traffic.BoundPntOnPath.nPathMax = -4\n";
    ASSERT_EQ(InfoReadMem(nullptr, sim, text, static_cast<int>(sizeof text - 1)), 0);
    tInfo *const saved = SimCore.SimParam;
    SimCore.SimParam = sim;
    EXPECT_EQ(Traffic_New(run(cars()), r.road), -1);
    SimCore.SimParam = saved;
    InfoDelete(sim);
    EXPECT_EQ(errorsOf("Value '-4' is below 0, key 'Traffic.BoundPntOnPath.nPathMax', file "
                       "'(memory block)'"),
              1);
    EXPECT_EQ(Traffic_GetNObj(), 0);
}

// The ego's counts are the maneuver module's to check (its start comes after the traffic's): the
// traffic looks for a longitudinal step of the driver among the ego's maneuvers and steps that
// the test run holds, gaps and all, so that a count of a billion costs what the file holds
// (before, the start walked every number up to it).
TEST_F(TrafficBadInputTest, EgoStepsAreLookedForAmongThoseTheTestRunHolds)
{
    Env.StartRouteObjId = route;
    for (const char *dyn : {"Driver", "Manual"}) {
        SCOPED_TRACE(dyn);
        const std::string ego = std::string("DrivMan.nMan = 1000000000\n"
                                            "DrivMan.Man.0.nLongSteps = 2147483647\n"
                                            "DrivMan.Man.0.LongStep.0.Dyn = Manual\n"
                                            "DrivMan.Man.2.nLongSteps = 5\n"
                                            "DrivMan.Man.2.LongStep.3.Dyn = ") +
                                dyn + "\n";
        ASSERT_EQ(Traffic_New(run(cars(ego)), r.road), 0);
        EXPECT_EQ(AutoDrvActive, std::strcmp(dyn, "Driver") == 0);
    }
}

// O1 on a path list of the right lane's path is to drive to s_abs 150 m: a path list has no
// absolute road coordinate, so its first step takes it out with the message, and it stays where
// it stood. The run goes on: O0 keeps its 10 m/s on the centre of the right lane (y = -1.75 m),
// 1 m along its route in every 0.1 s.
TEST_F(TrafficBadInputTest, StepAPathListCannotRunTakesOnlyItsObjectOut)
{
    const std::string path =
        "Traffic.1.Routing.Type = Path\nTraffic.1.Routing.ObjId = " + std::to_string(lanePath) +
        "\n";
    ASSERT_EQ(Traffic_New(run(cars(path + maneuver(1, "s_abs 150", "y 0"))), r.road), 0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    const tTrafficObj *o0 = Traffic_GetByTrfId(0), *o1 = Traffic_GetByTrfId(1);
    ASSERT_NE(o0, nullptr);
    ASSERT_NE(o1, nullptr);
    ASSERT_EQ(p_Traffic_GetByTrfId_p(1)->Routing.Kind, TrfRouting_DynPath);
    const double s1 = o1->sRoad;

    SimCore.State = SCState_Simulate;
    const int window = 100; // cycles, many update intervals of the under-sampled objects
    for (int w = 0; w < 10; w++) {
        const double s0 = o0->sRoad;
        for (int k = 0; k < window; k++) {
            SimCore.Time += Dt;
            ASSERT_EQ(Traffic_Calc(Dt), 0) << w << " " << k;
        }
        EXPECT_EQ(o1->State, 0) << w;
        EXPECT_EQ(o1->sRoad, s1) << w;
        ASSERT_EQ(o0->State, 1) << w;
        EXPECT_NEAR(o0->LongVel, Speed, 1e-9) << w;
        // after the first window, in which its updates start, 1 m every 0.1 s on the lane centre
        if (w > 0) {
            EXPECT_NEAR(o0->sRoad - s0, Speed * window * Dt, 1e-6) << w;
        }
        EXPECT_NEAR(o0->t_0[1], -1.75, 1e-6) << w;
        EXPECT_NEAR(o0->r_zyx[2], 0.0, 1e-6) << w;
    }
    const std::vector<std::string> warned = LogCatch::take(LogKind_Warn, false);
    EXPECT_EQ(std::count(warned.begin(), warned.end(),
                         "Traffic object 1: Longitudinal step 0 in maneuver 0 not supported in "
                         "combination with dynamic path"),
              1)
        << ::testing::PrintToString(warned);
}

} // namespace
