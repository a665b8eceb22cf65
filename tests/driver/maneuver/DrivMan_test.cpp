// The maneuver layer: what a test run's definition is refused for (the run does not start), the
// indices through a run, maneuvers starting and ending by conditions, executions and their
// lists, combined steps with jumps and labels, the default maneuver, the history, the debug
// mode, the end of the run, the digital selector pulses and the idle phase.
#include "tests/common/LockCount_TestUtil.h"
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

class DrivManTest : public DrivManFixture {
  protected:
    // n longitudinal Manual steps of maneuver 0, each ending after two cycles.
    void shortManualSteps(int n)
    {
        for (int j = 0; j < n; j++) {
            const std::string p = "DrivMan.Man.0.LongStep." + std::to_string(j);
            InfoSetStr(TR, (p + ".Dyn").c_str(), "Manual");
            InfoSetStr(TR, (p + ".TimeLimit").c_str(), "0.0015");
        }
    }
    // The run started with its history kept and the maneuvers in the log.
    void startWithHistory()
    {
        ASSERT_EQ(start(), 0) << problems();
        DM_SetDebugMode("Man");
        drivMan.HistOn = 1;
        begin();
    }
};

// Every case: a valid base of one maneuver, with the keys that break it.
TEST_F(DrivManTest, BadDefinitionsRefuseTheRun)
{
    const struct {
        const char *what;
        std::initializer_list<std::pair<const char *, const char *>> kv;
        const char *message; // the first error line
    } cases[] = {
        {"no maneuver", {{"DrivMan.nMan", "0"}},
         "E1: DrivMan: No or invalid maneuver definition (nMan=0), key 'DrivMan.nMan', file ''"},
        {"maneuver count below 0", {{"DrivMan.nMan", "-2"}},
         "E1: DrivMan: No or invalid maneuver definition (nMan=-2), key 'DrivMan.nMan', file ''"},
        {"unknown LatDyn", {{"DrivMan.Man.0.LatStep.0.Dyn", "Wobble 3"}},
         "E1: Man 0, Step 0: Unknown LatDyn 'Wobble 3'"},
        {"unknown LongDyn", {{"DrivMan.Man.0.LongStep.0.Dyn", "Fly"}},
         "E1: Man 0, Step 0: Unknown LongDyn 'Fly'"},
        {"bare VelControl", {{"DrivMan.Man.0.LongStep.0.Dyn", "VelControl"}},
         "E1: Man 0, Step 0: Unknown LongDyn 'VelControl'"},
        {"bare Sinus", {{"DrivMan.Man.0.LatStep.0.Dyn", "Sinus"}},
         "E1: Man 0, Step 0: Unknown LatDyn 'Sinus'"},
        {"label", {{"DrivMan.Man.0.LongStep.0.Label", "1st"}},
         "E1: Label must start with an alphabetic character, '1st'"},
        {"max executions", {{"DrivMan.Man.0.MaxExec", "0"}},
         "E1: Ego Vehicle, Maneuver 0: Invalid maximum Executions (0)"},
        {"no steps", {{"DrivMan.Man.0.nLongSteps", "0"}, {"DrivMan.Man.0.nLatSteps", "0"}},
         "E1: Ego Vehicle, Maneuver 0: No maneuver steps defined"},
        {"negative steps", {{"DrivMan.Man.0.nLatSteps", "-1"}},
         "E1: Ego Vehicle, Maneuver 0: Negativ number of steps not allowed (-1), key "
         "'DrivMan.Man.0.nLatSteps', file ''"},
        {"negative longitudinal steps", {{"DrivMan.Man.0.nLongSteps", "-3"}},
         "E1: Ego Vehicle, Maneuver 0: Negativ number of steps not allowed (-3), key "
         "'DrivMan.Man.0.nLongSteps', file ''"},
        {"self at end condition", {{"DrivMan.Man.0.Transition.EndCond", "self"}},
         "E1: Ego Vehicle, Maneuver 0: transition self not allowed for EndCond"},
        {"transition word", {{"DrivMan.Man.0.Transition.Interrupt", "later"}},
         "E1: Ego Vehicle, Maneuver 0: unknown key for transition (later)"},
        {"consider domain",
         {{"DrivMan.Man.0.nLatSteps", "0"}, {"DrivMan.Man.0.ConsiderDomain", "some"}},
         "E1: Ego Vehicle, Maneuver 0: unknown key for consider domain (some)"},
        {"negative frequency", {{"DrivMan.Man.0.LatStep.0.Dyn", "Sinus 30 freq -1"}},
         "E1: Man 0, Step 0: Frequency has to be >= 0.0 (Sine)"},
        {"sweep without frequency",
         {{"DrivMan.Man.0.LatStep.0.Dyn", "SinusSweep 10 10 freq 0 0 0 0 abs lin"}},
         "E1: Man 0, Step 0: Start and end frequency are both 0.0 (SineSweep)"},
        {"follow trajectory without combined steps",
         {{"DrivMan.Man.0.CombinedSteps", "0"}, {"DrivMan.Man.0.LongStep.0.Dyn", "FollowTraj"}},
         "E2: Ego vehicle, Man. 0, long. Step 0: Follow trajectory with TimeChannel only "
         "supported for combined steps."},
        {"tracking", {{"DrivMan.Man.0.LatStep.0.Dyn", "Tracking"}},
         "E1: Ego vehicle, Man 0, lat. Step 0: Invalid tracking step parameters"},
        {"reference",
         {{"DrivMan.Man.0.LongStep.0.Dyn", "VelTransition 10 rate 1"},
          {"DrivMan.Man.0.LongStep.0.Reference", "T00 delta"}},
         "E1: Ego vehicle, Man 0, long. Step 0: Invalid reference entity"},
        {"command", {{"DrivMan.Man.0.LongStep.0.Cmds", "Jump 3"}},
         "E1: Man 0, Step 0: Unknown command 'Jump 3'"},
        {"operator kind", {{"DrivMan.VhclOperator.Kind", "Nobody"}},
         "E1: DrivMan.VhclOperator: Unknown kind 'Nobody', version 0, key "
         "'DrivMan.VhclOperator.Kind', file ''"},
        {"selector mapping kind", {{"DrivMan.SelectorCtrlMapping.Kind", "Levers"}},
         "E1: DrivMan.SelectorCtrlMapping: Unknown kind 'Levers', version 0, key "
         "'DrivMan.SelectorCtrlMapping.Kind', file ''"},
        {"start condition", {{"DrivMan.Man.0.StartCond", "t >"}}, nullptr},
        // Values that are no numbers, or that no int holds, each refused by its key: NaN limits
        // would never be reached, a count beyond the int range would wrap around.
        {"time limit NaN", {{"DrivMan.Man.0.LongStep.0.TimeLimit", "nan"}},
         "E1: Value 'nan' is no number, key 'DrivMan.Man.0.LongStep.0.TimeLimit', file ''"},
        {"negative time limit", {{"DrivMan.Man.0.LatStep.0.TimeLimit", "-1"}},
         "E1: Value '-1' is below 0, key 'DrivMan.Man.0.LatStep.0.TimeLimit', file ''"},
        {"infinite distance limit", {{"DrivMan.Man.0.LatStep.0.DistLimit", "inf"}},
         "E1: Value 'inf' is no number, key 'DrivMan.Man.0.LatStep.0.DistLimit', file ''"},
        {"attribute beyond int", {{"DrivMan.Man.0.LongStep.0.Attrib", "2147483648"}},
         "E1: Value '2147483648' is out of range (-2147483648 .. 2147483647), key "
         "'DrivMan.Man.0.LongStep.0.Attrib', file ''"},
        {"maneuver count beyond int", {{"DrivMan.nMan", "4294967297"}},
         "E1: Value '4294967297' is out of range (-2147483648 .. 2147483647), key "
         "'DrivMan.nMan', file ''"},
        // A count beyond the entries the test run defines is refused naming the first missing
        // one, before anything is made for the count: 2^31 - 1 steps were allocated, failed and
        // the clean-up walked them (a crash); a few more steps than defined ran silently on
        // key-less steps.
        {"maneuver count beyond the maneuvers", {{"DrivMan.nMan", "2000000000"}},
         "E1: Value '2000000000' counts more maneuvers than the test run defines: no key begins "
         "with 'DrivMan.Man.1.', key 'DrivMan.nMan', file ''"},
        {"maneuver missing between others",
         {{"DrivMan.nMan", "3"}, {"DrivMan.Man.2.nLongSteps", "1"},
          {"DrivMan.Man.2.LongStep.0.Dyn", "Manual"}},
         "E1: Value '3' counts more maneuvers than the test run defines: no key begins with "
         "'DrivMan.Man.1.', key 'DrivMan.nMan', file ''"},
        {"longitudinal steps 2^31 - 1", {{"DrivMan.Man.0.nLongSteps", "2147483647"}},
         "E1: Value '2147483647' counts more longitudinal steps than the test run defines: no "
         "key begins with 'DrivMan.Man.0.LongStep.1.', key 'DrivMan.Man.0.nLongSteps', file ''"},
        {"lateral steps beyond those defined", {{"DrivMan.Man.0.nLatSteps", "3"}},
         "E1: Value '3' counts more lateral steps than the test run defines: no key begins with "
         "'DrivMan.Man.0.LatStep.1.', key 'DrivMan.Man.0.nLatSteps', file ''"},
        {"step count no whole number", {{"DrivMan.Man.0.nLongSteps", "1.5"}},
         "E1: Value '1.5' is no whole number, key 'DrivMan.Man.0.nLongSteps', file ''"},
        {"maneuver count with a tail", {{"DrivMan.nMan", "1x"}},
         "E1: Value '1x' is no whole number, key 'DrivMan.nMan', file ''"},
        {"executions with a tail", {{"DrivMan.Man.0.MaxExec", "2 times"}},
         "E1: Value '2 times' is no whole number, key 'DrivMan.Man.0.MaxExec', file ''"},
        {"step count beyond int", {{"DrivMan.Man.0.nLatSteps", "4294967297"}},
         "E1: Value '4294967297' is out of range (-2147483648 .. 2147483647), key "
         "'DrivMan.Man.0.nLatSteps', file ''"},
        {"VelControl NaN", {{"DrivMan.Man.0.LongStep.0.Dyn", "VelControl nan"}},
         "E1: Ego vehicle, Man 0, long. Step 0: 'VelControl nan' holds a number that is not "
         "finite ('nan'), key 'DrivMan.Man.0.LongStep.0.Dyn', file ''"},
        {"VelControl gear beyond the box",
         {{"DrivMan.Man.0.LongStep.0.Dyn", "VelControl 50"}, {"DrivMan.Man.0.LongStep.0.Gear", "9"}},
         "E1: Value '9' is out of range (-1 .. 6), key 'DrivMan.Man.0.LongStep.0.Gear', file ''"},
        {"VelTransition NaN", {{"DrivMan.Man.0.LongStep.0.Dyn", "VelTransition nan rate 1"}},
         "E1: Ego vehicle, Man 0, long. Step 0: has invalid target velocity value or "
         "factor/deviation from reference object speed"},
        {"Manual ramp NaN", {{"DrivMan.Man.0.LongStep.0.Brake", "0.4 nan 0.25 abs"}},
         "E1: Ego vehicle, Man 0, long. Step 0: '0.4 nan 0.25 abs' holds a number that is not "
         "finite ('nan'), key 'DrivMan.Man.0.LongStep.0.Brake', file ''"},
        {"Sinus frequency NaN", {{"DrivMan.Man.0.LatStep.0.Dyn", "Sinus 30 freq nan"}},
         "E1: Man 0, Step 0: Frequency has to be >= 0.0 (Sine)"},
        {"Sinus negative periods", {{"DrivMan.Man.0.LatStep.0.Dyn", "Sinus 30 freq 1 0 -2"}},
         "E1: Man 0, Step 0: Number of periods has to be >= 0.0 (Sine)"},
        {"Step duration infinite", {{"DrivMan.Man.0.LatStep.0.Dyn", "Step 10 0 1e999"}},
         "E1: Ego vehicle, Man 0, lat. Step 0: 'Step 10 0 1e999' holds a number that is not "
         "finite ('1e999'), key 'DrivMan.Man.0.LatStep.0.Dyn', file ''"},
        {"global time limit NaN", {{"DrivMan.Global.TimeLimit", "nan"}},
         "E1: Value 'nan' is no number, key 'DrivMan.Global.TimeLimit', file ''"},
        {"start speed NaN", {{"DrivMan.Man.Start.Velocity", "nan"}},
         "E1: Value 'nan' is no number, key 'DrivMan.Man.Start.Velocity', file ''"},
        {"start speed beyond sound", {{"DrivMan.Man.Start.Velocity", "-1300"}},
         "E1: Value '-1300' is beyond the speed of sound (1225 km/h), key "
         "'DrivMan.Man.Start.Velocity', file ''"},
        {"command trigger NaN", {{"DrivMan.Man.0.LongStep.0.Cmds", "Time=nan Key=on"}},
         "E1: Man 0, Step 0: Command 'Time=nan Key=on' has a trigger that is no finite number"},
        {"storage time NaN", {{"DrivMan.Man.0.LongStep.0.Cmds", "DStoreSave nan"}},
         "E1: Man 0, Step 0: Command 'DStoreSave nan' holds a number that is not finite"},
        {"selector beyond int", {{"DrivMan.Man.0.LongStep.0.Cmds", "SelectorCtrl=99999999999"}},
         "E1: Man 0, Step 0: Selector position out of range in 'SelectorCtrl=99999999999'"},
        {"DVA value NaN", {{"DrivMan.Man.0.LongStep.0.Cmds", "DVAwr DM.Gas Abs 100 nan"}},
         "E1: Man 0, Step 0: DVA command 'DVAwr DM.Gas Abs 100 nan' holds a number that is not "
         "finite"},
        // A step text's word that is a number with a tail, or a whole-number field with a
        // fraction, used to be read as its leading digits (the rest going to the next field).
        {"Step flag with a fraction", {{"DrivMan.Man.0.LatStep.0.Dyn", "Step 10 0 1 abs 1.5"}},
         "E1: Ego vehicle, Man 0, lat. Step 0: 'Step 10 0 1 abs 1.5' holds '1.5', which is no whole number, key "
         "'DrivMan.Man.0.LatStep.0.Dyn', file ''"},
        {"Step angle with a tail", {{"DrivMan.Man.0.LatStep.0.Dyn", "Step 10x 0 1"}},
         "E1: Ego vehicle, Man 0, lat. Step 0: 'Step 10x 0 1' holds '10x', which is no number, key "
         "'DrivMan.Man.0.LatStep.0.Dyn', file ''"},
        {"Sinus end flag with a fraction", {{"DrivMan.Man.0.LatStep.0.Dyn", "Sinus 30 freq 1 0 2 abs 1 0 1.5"}},
         "E1: Ego vehicle, Man 0, lat. Step 0: 'Sinus 30 freq 1 0 2 abs 1 0 1.5' holds '1.5', which is no whole number, key "
         "'DrivMan.Man.0.LatStep.0.Dyn', file ''"},
        {"SinusSweep end with a tail", {{"DrivMan.Man.0.LatStep.0.Dyn", "SinusSweep 10 10 freq 1 2 0 3 abs lin 1x"}},
         "E1: Ego vehicle, Man 0, lat. Step 0: 'SinusSweep 10 10 freq 1 2 0 3 abs lin 1x' holds '1x', which is no whole number, key "
         "'DrivMan.Man.0.LatStep.0.Dyn', file ''"},
        {"LaneChange flag with a fraction", {{"DrivMan.Man.0.LatStep.0.Dyn", "LaneChange 1 1.5 0 cubic"}},
         "E1: Ego vehicle, Man 0, lat. Step 0: 'LaneChange 1 1.5 0 cubic' holds '1.5', which is no whole number, key "
         "'DrivMan.Man.0.LatStep.0.Dyn', file ''"},
        {"LaneOffset with a unit", {{"DrivMan.Man.0.LatStep.0.Dyn", "LaneOffset 0.5m cubic"}},
         "E1: Ego vehicle, Man 0, lat. Step 0: 'LaneOffset 0.5m cubic' holds '0.5m', which is no number, key "
         "'DrivMan.Man.0.LatStep.0.Dyn', file ''"},
        {"lateral Driver offset with a tail", {{"DrivMan.Man.0.LatStep.0.Dyn", "Driver 0.5m"}},
         "E1: Ego vehicle, Man 0, lat. Step 0: 'Driver 0.5m' holds '0.5m', which is no number, key "
         "'DrivMan.Man.0.LatStep.0.Dyn', file ''"},
        {"SteerControl factor with a tail", {{"DrivMan.Man.0.LatStep.0.Dyn", "SteerControl 0.1 2,5"}},
         "E1: Ego vehicle, Man 0, lat. Step 0: 'SteerControl 0.1 2,5' holds '2,5', which is no number, key "
         "'DrivMan.Man.0.LatStep.0.Dyn', file ''"},
        {"VelControl end flag with a fraction", {{"DrivMan.Man.0.LongStep.0.Dyn", "VelControl 50 0 1 1.5"}},
         "E1: Ego vehicle, Man 0, long. Step 0: 'VelControl 50 0 1 1.5' holds '1.5', which is no whole number, key "
         "'DrivMan.Man.0.LongStep.0.Dyn', file ''"},
        {"Driver gears with a fraction", {{"DrivMan.Man.0.LongStep.0.Dyn", "Driver 2.5 3"}},
         "E1: Ego vehicle, Man 0, long. Step 0: 'Driver 2.5 3' holds '2.5', which is no whole number, key "
         "'DrivMan.Man.0.LongStep.0.Dyn', file ''"},
        {"Driver speed with a unit", {{"DrivMan.Man.0.LongStep.0.Dyn", "Driver 50kmh"}},
         "E1: Ego vehicle, Man 0, long. Step 0: 'Driver 50kmh' holds '50kmh', which is no number, key "
         "'DrivMan.Man.0.LongStep.0.Dyn', file ''"},
        {"Stop deceleration with a tail", {{"DrivMan.Man.0.LongStep.0.Dyn", "Stop 2x 10"}},
         "E1: Ego vehicle, Man 0, long. Step 0: 'Stop 2x 10' holds '2x', which is no number, key "
         "'DrivMan.Man.0.LongStep.0.Dyn', file ''"},
        {"Backward speed with a tail", {{"DrivMan.Man.0.LongStep.0.Dyn", "Backward 1 5x"}},
         "E1: Ego vehicle, Man 0, long. Step 0: 'Backward 1 5x' holds '5x', which is no number, key "
         "'DrivMan.Man.0.LongStep.0.Dyn', file ''"},
        {"VelTransition rate with a tail", {{"DrivMan.Man.0.LongStep.0.Dyn", "VelTransition 50 rate 1x"}},
         "E1: Ego vehicle, Man 0, long. Step 0: 'VelTransition 50 rate 1x' holds '1x', which is no number, key "
         "'DrivMan.Man.0.LongStep.0.Dyn', file ''"},
        {"Manual ramp with a tail", {{"DrivMan.Man.0.LongStep.0.Brake", "0.4 1x 0.25 abs"}},
         "E1: Ego vehicle, Man 0, long. Step 0: '0.4 1x 0.25 abs' holds '1x', which is no number, key "
         "'DrivMan.Man.0.LongStep.0.Brake', file ''"},
        {"DVA value with a tail", {{"DrivMan.Man.0.LongStep.0.Cmds", "DVAwr DM.Gas Abs 100 5x"}},
         "E1: Man 0, Step 0: Command 'DVAwr DM.Gas Abs 100 5x' holds '5x', which is no number"},
        {"DVA mask with a tail", {{"DrivMan.Man.0.LongStep.0.Cmds", "DVAwr DM.Gas Abs 100 0x1Fg"}},
         "E1: Man 0, Step 0: Command 'DVAwr DM.Gas Abs 100 0x1Fg' holds '0x1Fg', which is no number"},
        {"selector with a tail", {{"DrivMan.Man.0.LongStep.0.Cmds", "SelectorCtrl=2x"}},
         "E1: Man 0, Step 0: Command 'SelectorCtrl=2x' holds '2x', which is no number"},
        {"storage time with a tail", {{"DrivMan.Man.0.LongStep.0.Cmds", "DStoreSave 5s"}},
         "E1: Man 0, Step 0: Command 'DStoreSave 5s' holds '5s', which is no number"},
    };
    for (const auto &c : cases) {
        resetTestRun();
        oneManeuver("Manual", "Step 0 0 0 abs");
        keys(c.kv);
        Lines.clear();
        EXPECT_LT(start(), 0) << c.what;
        if (c.message != nullptr) {
            ASSERT_GT(nProblems(), 0) << c.what;
            bool found = false;
            for (const std::string &l : Lines) found = found || l == c.message;
            EXPECT_TRUE(found) << c.what << "\n" << problems();
        }
        // A bad frequency or reference is the one message: no "Unknown ...Dyn" beside it.
        EXPECT_FALSE(c.message && std::strstr(c.message, "Unknown") == nullptr &&
                     has("E1: Man 0, Step 0: Unknown"))
            << c.what;
    }
}

// The edge values the steps allow still run, each with the result its Part gives: a time limit
// of 0 (the step ends in its first running cycle) or none; a sine of frequency 0 (the wheel
// stays at the base); a Manual gear beyond the box (limited to its last gear, with a warning
// that names the key; an offset of any size too); a sine of very many periods; a storage
// history longer than the storage counts in milliseconds.
// A step read while memory runs out, the stand-in allocator failing the n-th allocation of the
// read for every n up to what the whole read takes (a sine by angle, a steering step with
// commands, a speed control with a time limit): the read fails with one error naming the
// step, or it reads the step as with memory; never an uncaught std::bad_alloc.
TEST_F(DrivManTest, AStepReadWithoutMemoryFailsNamingTheStep)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the sanitizer's allocator is in charge: no stand-in allocator";
    const struct {
        bool lat;
        std::initializer_list<std::pair<const char *, const char *>> kv;
        int kind;
    } cases[] = {
        {true,
         {{"DrivMan.Man.0.LatStep.0.SteerMode", "Angle"},
          {"DrivMan.Man.0.LatStep.0.Dyn", "Sinus 5 freq 0.5 0 1000000 abs 0"}},
         DMLat_Sinus},
        {true,
         {{"DrivMan.Man.0.LatStep.0.Dyn", "Step 10 1 0.5 abs 1"},
          {"DrivMan.Man.0.LatStep.0.Cmds", "[DM.Lat.Step.Time > 0.5] DM.Steer.Ang = 0.1"}},
         DMLat_Step},
        {false,
         {{"DrivMan.Man.0.LongStep.0.Dyn", "VelControl 80 0 1 0 1"},
          {"DrivMan.Man.0.LongStep.0.TimeLimit", "2"}},
         DMLong_VelControl},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kv.begin()[c.kv.size() - 1].second);
        resetTestRun();
        keys(c.kv);
        int failed = 0;
        for (long n = 0;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            Lines.clear();
            tDMLatStep lat;
            tDMLongStep lon;
            DM_Lat_Clear(&lat);
            DM_Long_Clear(&lon);
            lockCountBegin(nullptr);
            lockCountFailAllocAt(n);
            const int rc = c.lat ? DM_Lat_Init(TR, &lat, 0, 0, "DrivMan.Man.0.LatStep.0.")
                                 : DM_Long_Init(TR, &lon, 0, 0, "DrivMan.Man.0.LongStep.0.");
            const long allocs = lockCountEnd().Allocs;
            if (rc == 0) {
                EXPECT_EQ(c.lat ? lat.Kind : lon.Kind, c.kind);
                EXPECT_EQ(nProblems(), 0) << problems();
            } else {
                ++failed;
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(nProblems(), 1) << problems();
                EXPECT_NE(problems().find("Man 0, Step 0"), std::string::npos) << problems();
            }
            DM_Lat_Delete(&lat);
            DM_Long_Delete(&lon);
            if (n >= allocs) break; // no allocation failed: every one was tried
        }
        EXPECT_GT(failed, 0);
    }
}

TEST_F(DrivManTest, EdgeValuesRunWithTheResultsTheStepsGive)
{
    constexpr double Deg = 0.017453292;
    const struct {
        const char *what;
        std::initializer_list<std::pair<const char *, const char *>> kv;
        const char *warning; // the one warning of the start, or none
        int cycles;
        std::function<void()> check;
    } cases[] = {
        {"time limit 0",
         {{"DrivMan.Man.0.LongStep.0.TimeLimit", "0"}},
         nullptr,
         3,
         [] { EXPECT_EQ(DrivMan.Long.StepIdx, 1); }},
        {"no time limit", {}, nullptr, 1000, [] { EXPECT_EQ(DrivMan.Long.StepIdx, 0); }},
        {"sine of frequency 0",
         {{"DrivMan.Man.Start.SteerAng", "10"},
          {"DrivMan.Man.0.LatStep.0.Dyn", "Sinus 30 freq 0 0 1 offset 1"}},
         nullptr,
         2000,
         [] {
             EXPECT_EQ(DrivMan.Steer.Ang, 10 * Deg);
             EXPECT_EQ(DrivMan.Steer.AngVel, 0.0);
             EXPECT_EQ(drivMan.SinusFreq, 0.0);
         }},
        {"sine of very many periods",
         {{"DrivMan.Man.0.LatStep.0.Dyn", "Sinus 30 freq 1 0 1e12 abs 1"}},
         nullptr,
         1250,
         [] { // past the ramp-in: the main part at the step's time
             const double t = drivMan.Man[0].Lat[0].Time;
             EXPECT_NEAR(DrivMan.Steer.Ang, 30 * Deg * std::sin(2 * 3.14159265358979323846 * t),
                         1e-9);
             EXPECT_NEAR(drivMan.SinusFreq, 1.0, 1e-12);
         }},
        // a comment behind a step's fields is none of them: it was the shape '#', refused as
        // unknown
        {"speed transition with a comment",
         {{"DrivMan.Man.0.LongStep.0.Dyn", "VelTransition 60 # to 60 km/h at once"}},
         nullptr,
         0,
         [] { EXPECT_DOUBLE_EQ(drivMan.Man[0].Long[0].VelTrans.v, 60 * num::Kmh2Ms); }},
        {"Manual gear beyond the box",
         {{"DrivMan.Man.0.LongStep.0.Gear", "9 0 0 abs"}},
         "W1: Ego vehicle, Man 0, long. Step 0: Manual Gear 9 beyond the gear box (-1 .. 6), "
         "limited to 6, key 'DrivMan.Man.0.LongStep.0.Gear', file ''",
         5,
         [] { EXPECT_EQ(DrivMan.GearNo, 6); }},
        {"Manual gear offset beyond any box",
         {{"DrivMan.Man.0.LongStep.0.Gear", "1e300 0 0 offset"}},
         nullptr,
         5,
         [] { EXPECT_EQ(DrivMan.GearNo, 6); }},
        // "user" and digits with a tail named no state: 8 ran without a word; a word that names
        // none is absent, as the operator's words have it, now said by key
        {"operator state with a tail",
         {{"DrivMan.Man.Start.OperatorState", "user3x"}},
         "W1: Value 'user3x' names no operation state (absent, poweroff, poweracc, poweron, drive, "
         "user<N>, keep): 0 (absent) is used, key 'DrivMan.Man.Start.OperatorState', file ''",
         0,
         [] { EXPECT_EQ(DrivMan.Start.OperatorState, 0); }},
        {"storage history beyond the milliseconds an int holds",
         {{"DrivMan.Man.0.LongStep.0.Cmds", "DStoreSave 1e300 5"}},
         nullptr,
         0,
         [] {
             const tDMTaskCmd &c = drivMan.Man[0].Long[0].Cmds[0];
             EXPECT_EQ(c.Arg[0], 2147483647.0);
             EXPECT_EQ(c.Arg[1], 5000.0);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DrivMan_Delete();
        resetTestRun();
        keys({{"DrivMan.nMan", "1"},
              {"DrivMan.Man.0.CombinedSteps", "0"},
              {"DrivMan.Man.0.nLongSteps", "2"},
              {"DrivMan.Man.0.nLatSteps", "1"},
              {"DrivMan.Man.0.LongStep.0.Dyn", "Manual"},
              {"DrivMan.Man.0.LongStep.1.Dyn", "Manual"},
              {"DrivMan.Man.0.LatStep.0.SteerMode", "Angle"},
              {"DrivMan.Man.0.LatStep.0.Dyn", "Step 0 0 0 abs"}});
        keys(c.kv);
        Lines.clear();
        const int saved = SimCore.SaveMode;
        ASSERT_EQ(start(), 0) << problems();
        SimCore.SaveMode = saved;
        if (c.warning != nullptr) {
            EXPECT_EQ(nProblems(), 1) << problems();
            EXPECT_EQ(count(c.warning), 1) << problems();
        } else {
            EXPECT_EQ(nProblems(), 0) << problems();
        }
        begin();
        for (int i = 0; i < c.cycles; i++) cycle();
        EXPECT_TRUE(std::isfinite(DrivMan.Steer.Ang));
        c.check();
    }
}

TEST_F(DrivManTest, DefinitionReadsTheStartValuesAndSettings)
{
    oneManeuver("Manual", "Step 0 0 0 abs");
    keys({{"DrivMan.Man.Start.Velocity", "20"}, {"DrivMan.Man.Start.OperatorActive", "0"},
          {"DrivMan.Man.Start.OperatorState", "absent"}});
    keys({{"DrivMan.Ctrl.LongDyn.LimitLow", "5"}, {"DrivMan.AutoShift.dt_declutch", "0.2"}}, SP);
    const char *shift[] = {"0 3000 1000", "2 5000 2000", nullptr};
    InfoSetTxt(SP, "DrivMan.nShift", shift);
    ASSERT_EQ(start(), 0) << problems();
    const tDrivManStart &st = DrivMan.Start;
    EXPECT_DOUBLE_EQ(st.Velocity, 20 * 0.2777777777777778);
    EXPECT_EQ(st.Clutch, 0.0); // above 15 km/h
    EXPECT_EQ(st.OperatorActive, 1); // a moving start drives
    EXPECT_EQ(st.OperatorState, 4);
    EXPECT_EQ(drivMan.LongDyn[4], 1.0); // LimitLow 5 is cut to 1
    EXPECT_NEAR(drivMan.AutoShift.tKeep, 0.3, 1e-12); // end times: 0.2 + 0.1
    EXPECT_NEAR(drivMan.AutoShift.tEnclutch, 0.55, 1e-12);
    // nShift: gear 0 skipped with a warning; gear 2 taken; the others keep the limits' 4500.
    const std::string spFile = iGetFilename(SP);
    EXPECT_EQ(count("W1: Key 'DrivMan.nShift', line 0: Gear number out of range ('0 3000 1000'), file '" +
                    spFile + "'"),
              1)
        << problems();
    EXPECT_NEAR(drivMan.rotvUp[2], 5000 * 0.104719755, 1e-9);
    EXPECT_NEAR(drivMan.rotvUp[3], 4500 * 0.104719755, 1e-9);
    EXPECT_EQ(drivMan.nFGears, 6);
    // One maneuver without start condition, combined, run once: no default maneuver.
    EXPECT_EQ(drivMan.nMan, 1);

    // A syntax error ends the reading of nShift: a line short of a number, or one whose gear has
    // a fraction (it used to shift gear 2 at 0.5 rpm up and 3000 down) or whose number a tail.
    for (const char *first : {"3 4000", "2.5 3000 1500", "3 4000x 2000"}) {
        SCOPED_TRACE(first);
        DrivMan_Delete();
        const char *bad[] = {first, "2 5000 2000", nullptr};
        InfoSetTxt(SP, "DrivMan.nShift", bad);
        Lines.clear();
        start();
        EXPECT_EQ(count("W1: Key 'DrivMan.nShift', line 0: Syntax error ('" + std::string(first) +
                        "'), file '" + spFile + "'"),
                  1)
            << problems();
        EXPECT_NEAR(drivMan.rotvUp[2], 4500 * 0.104719755, 1e-9);
    }

    // The lines without their comment: a comment line is none of the gears (it ended the reading
    // as a syntax error), a comment behind the speeds none of them; words behind them are warned.
    DrivMan_Delete();
    const char *commented[] = {"# gear up down", "2 5000 2000 # second", "3 5500 2500 rpm", nullptr};
    InfoSetTxt(SP, "DrivMan.nShift", commented);
    Lines.clear();
    ASSERT_EQ(start(), 0) << problems();
    EXPECT_EQ(count("W1: Words 'rpm' behind the last field are ignored, key 'DrivMan.nShift', file '" + spFile + "'"),
              1)
        << problems();
    EXPECT_EQ(nProblems(), 1) << problems();
    EXPECT_NEAR(drivMan.rotvUp[2], 5000 * 0.104719755, 1e-9);
    EXPECT_NEAR(drivMan.rotvDown[3], 2500 * 0.104719755, 1e-9);
}

// What only some runs write (the driver's target gear, the route's speed limit, the driver's
// traffic hints) starts from 0 at the next start, as in a fresh program: a run without a
// shifting driver stored the target gear the run before left (DM.GearNo.Trgt 3).
TEST_F(DrivManTest, WhatTheRunBeforeLeftStartsFromZero)
{
    oneManeuver("Manual", "Step 0 0 0 abs");
    ASSERT_EQ(start(), 0) << problems();
    DrivMan_Delete();
    // as a run with a shifting driver on a route left them
    DrivMan.GearNo_Trgt = 3;
    DrivMan.SpeedLimit = 27.78;
    drivMan.TrfConsider = drivMan.TrfOvertake = 1;
    ASSERT_EQ(start(), 0) << problems();
    EXPECT_EQ(DrivMan.GearNo_Trgt, 0);
    EXPECT_EQ(DrivMan.SpeedLimit, 0.0);
    EXPECT_EQ(drivMan.TrfConsider, 0);
    EXPECT_EQ(drivMan.TrfOvertake, 0);
}

TEST_F(DrivManTest, CombinedStepsArePairsOrNot)
{
    keys({{"DrivMan.nMan", "2"},
          {"DrivMan.Man.0.nLongSteps", "3"},
          {"DrivMan.Man.0.nLatSteps", "2"},
          {"DrivMan.Man.1.nLongSteps", "3"},
          {"DrivMan.Man.1.nLatSteps", "3"},
          {"DrivMan.Man.1.LongStep.1.TimeLimit", "5"},
          {"DrivMan.Man.1.LatStep.1.TimeLimit", "6"}});
    for (int m = 0; m < 2; m++)
        for (int j = 0; j < 3; j++) {
            InfoSetStr(TR, ("DrivMan.Man." + std::to_string(m) + ".LongStep." + std::to_string(j) +
                            ".Dyn").c_str(),
                       "Manual");
            InfoSetStr(TR, ("DrivMan.Man." + std::to_string(m) + ".LatStep." + std::to_string(j) +
                            ".Dyn").c_str(),
                       "Step 0 0 0 abs");
        }
    ASSERT_EQ(start(), 0) << problems();
    EXPECT_EQ(count("W1: Ego Vehicle, Maneuver 0: different number of long (3) and lat (2) "
                    "steps (combined=1)"),
              1)
        << problems();
    EXPECT_EQ(count("W1: Ego Vehicle, Maneuver 1: different time limits in long (5.000s) and lat "
                    "(6.000s) step 1 (Combined Long and Lat maneuver steps are deactivated)"),
              1)
        << problems();
    EXPECT_EQ(drivMan.Man[0].Combined, 0);
    EXPECT_EQ(drivMan.Man[1].Combined, 0);
    EXPECT_EQ(drivMan.nMan, 3); // with the default maneuver
}

TEST_F(DrivManTest, IndicesThroughARun)
{
    keys({{"DrivMan.nMan", "1"},
          {"DrivMan.Man.0.CombinedSteps", "0"},
          {"DrivMan.Man.0.nLongSteps", "1"},
          {"DrivMan.Man.0.nLatSteps", "0"},
          {"DrivMan.Man.0.LongStep.0.Dyn", "Manual"},
          {"DrivMan.Man.0.LongStep.0.TimeLimit", "0.01"}});
    ASSERT_EQ(start(), 0) << problems();
    EXPECT_EQ(DrivMan.ManNo, -2);
    EXPECT_EQ(DrivMan.Long.ManIdx, -12);
    EXPECT_EQ(DrivMan.Lat.StepIdx, -12);
    EXPECT_EQ(DrivMan.DigitalSelectorCtrl[2], -99999);
    SimCore.State = SCState_StartSim;
    EXPECT_EQ(DrivMan_Calc(Dt), 0);
    EXPECT_EQ(DrivMan.Long.ManIdx, -12);
    SimCore.State = SCState_StartLastCycle;
    EXPECT_EQ(DrivMan_Calc(Dt), 0);
    EXPECT_EQ(DrivMan.Long.ManIdx, -11);
    EXPECT_EQ(DrivMan.ManNo, -11);
    EXPECT_EQ(cycle(), 0);
    EXPECT_EQ(DrivMan.Long.ManIdx, 0);
    EXPECT_EQ(DrivMan.Long.StepIdx, 0);
    EXPECT_EQ(DrivMan.Lat.ManIdx, -11); // lateral: the default maneuver
    EXPECT_EQ(DrivMan.Lat.StepIdx, -11);
    EXPECT_EQ(DrivMan.ManNo, -99);
    // The step ends by its time limit; the maneuver completes and with it the run.
    int r = 0, n = 0;
    while (r == 0 && n < 100) r = cycle(), n++;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(n, 9); // step time + 1.5 dt >= 0.01 at 0.009
    EXPECT_FALSE(has("I: DrivMan: Simulation end reached")); // only with the debug mode
    DrivMan_Delete();
    EXPECT_EQ(DrivMan.Long.ManIdx, -12);
    EXPECT_EQ(DrivMan.ManNo, -2);
}

TEST_F(DrivManTest, TimeLimitEndsAtStepTimePlusOneAndAHalfCycles)
{
    keys({{"DrivMan.nMan", "2"},
          {"DrivMan.Man.0.CombinedSteps", "0"},
          {"DrivMan.Man.0.nLongSteps", "1"},
          {"DrivMan.Man.0.LongStep.0.Dyn", "Manual"},
          {"DrivMan.Man.0.LongStep.0.TimeLimit", "1.0"},
          {"DrivMan.Man.1.CombinedSteps", "0"},
          {"DrivMan.Man.1.nLongSteps", "1"},
          {"DrivMan.Man.1.StartCond", "0"},
          {"DrivMan.Man.1.LongStep.0.Dyn", "Manual"}});
    ASSERT_EQ(start(), 0) << problems();
    begin();
    const tDMLongStep &s = drivMan.Man[0].Long[0];
    double lastTime = -1;
    int cycles = 0;
    while (DrivMan.Long.ManIdx == 0 || cycles == 0) {
        lastTime = s.Time;
        cycle();
        ASSERT_LT(++cycles, 2000);
    }
    // The last cycle of the step had step time 0.999: 0.999 + 0.0015 >= 1.0, 0.998 + 0.0015 not.
    EXPECT_NEAR(lastTime, 0.999, 1e-9);
    EXPECT_GE(lastTime + 1.5 * Dt, 1.0);
    EXPECT_LT(lastTime - Dt + 1.5 * Dt, 1.0);
}

TEST_F(DrivManTest, MaxExecTwoRunsTwiceInARow)
{
    keys({{"DrivMan.nMan", "1"},
          {"DrivMan.Man.0.MaxExec", "2"},
          {"DrivMan.Man.0.nLongSteps", "1"},
          {"DrivMan.Man.0.nLatSteps", "1"},
          {"DrivMan.Man.0.LongStep.0.Dyn", "Manual"},
          {"DrivMan.Man.0.LongStep.0.TimeLimit", "0.005"},
          {"DrivMan.Man.0.LatStep.0.Dyn", "Step 0 0 0 abs"},
          {"DrivMan.Man.0.LatStep.0.TimeLimit", "0.005"}});
    ASSERT_EQ(start(), 0) << problems();
    EXPECT_EQ(drivMan.nMan, 2); // MaxExec 2: the default maneuver is there
    begin();
    std::string seen;
    int r = 0;
    for (int i = 0; i < 40 && r == 0; i++) {
        r = cycle();
        seen += std::to_string(DrivMan.Long.ManIdx) + " ";
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(ManCtrl_Maneuver_getExecutionCount(drivMan.ManCtrl, 0), 2);
    // Two executions of 5 cycles (the step's start, then four cycles to 0.004 + 0.0015 >=
    // 0.005); the second one starts in the cycle after the first one's end.
    EXPECT_EQ(seen, "0 0 0 0 0 0 0 0 0 0 ") << seen;
}

// The copies of the layer's demands into the driver adapter's record that user code may call:
// the longitudinal one takes what the steps' copy from the driver gives the other way round, by
// gearbox (the pedals always; a manual box's clutch and gears only with the driver's gear flag;
// another box's selector, and in an automatic box's manual mode the gear as the target gear),
// the lateral one the steering of its mode, and for a motorcycle the rider's roll.
TEST_F(DrivManTest, DemandsCopiedIntoTheDriverAdaptersRecord)
{
    const struct {
        int box, drvGear, selector;
        bool gears, selectorCopied, asTarget;
    } cases[] = {{1, 1, 0, true, false, false},  // manual, the driver's gear
                 {1, 0, 0, false, false, false}, // manual, the layer's own gear
                 {2, 0, 2, false, true, true},   // automatic with manual, in its manual mode
                 {2, 1, 1, false, true, false},  // automatic with manual, in drive
                 {3, 1, -1, false, true, false}, // automatic without manual
                 {0, 0, 1, false, true, false}}; // no gearbox
    for (const auto &c : cases) {
        SCOPED_TRACE(c.box * 10 + c.drvGear);
        Vehicle.Cfg.GearBoxKind = c.box;
        tDrivMan &m = DrivMan;
        m.Gas = 0.3, m.Brake = 0.2, m.BrakeLever = 0.1, m.BrakePark = 0.4, m.Clutch = 0.6;
        m.GearNo = 3, m.GearNo_Trgt = 4, m.Shifting = 1, m.SelectorCtrl = c.selector;
        driver.Gas = driver.Brake = driver.BrakeLever = driver.BrakePark = driver.Clutch = -1;
        driver.GearNo = driver.GearNoTrgt = driver.Shifting = driver.SelectorCtrl = -7;
        DM_Long_DM2Drv(c.drvGear);
        EXPECT_EQ(driver.Gas, 0.3);
        EXPECT_EQ(driver.Brake, 0.2);
        EXPECT_EQ(driver.BrakeLever, 0.1);
        EXPECT_EQ(driver.BrakePark, 0.4);
        EXPECT_EQ(driver.Clutch, c.gears ? 0.6 : -1);
        EXPECT_EQ(driver.GearNo, c.gears ? 3 : -7);
        EXPECT_EQ(driver.Shifting, c.gears ? 1 : -7);
        EXPECT_EQ(driver.GearNoTrgt, c.gears ? 4 : c.asTarget ? 3 : -7);
        EXPECT_EQ(driver.SelectorCtrl, c.selectorCopied ? c.selector : -7);
    }

    const struct {
        int steerMode, vhclClass;
        bool angle, torque, roll;
    } lat[] = {{1, VhclClass_Car, true, false, false},
               {2, VhclClass_Car, false, true, false},
               {1, VhclClass_MCycle, true, false, true}};
    for (const auto &c : lat) {
        SCOPED_TRACE(c.steerMode * 10 + c.vhclClass);
        SimCore.VhclClass = c.vhclClass;
        tDrivMan &m = DrivMan;
        m.Steer.Ang = 0.5, m.Steer.AngVel = 1.5, m.Steer.AngAcc = -2, m.Steer.Trq = 3;
        m.Rider.RollAng = 0.2, m.Rider.RollVel = -0.1;
        driver.Steer.Ang = driver.Steer.AngVel = driver.Steer.AngAcc = driver.Steer.Trq = 9;
        driver.Rider.RollAng = driver.Rider.RollVel = 9;
        DM_Lat_DM2Drv(c.steerMode);
        EXPECT_EQ(driver.Steer.Ang, c.angle ? 0.5 : 9);
        EXPECT_EQ(driver.Steer.AngVel, c.angle ? 1.5 : 9);
        EXPECT_EQ(driver.Steer.AngAcc, c.angle ? -2 : 9);
        EXPECT_EQ(driver.Steer.Trq, c.torque ? 3 : 9);
        EXPECT_EQ(driver.Rider.RollAng, c.roll ? 0.2 : 9);
        EXPECT_EQ(driver.Rider.RollVel, c.roll ? -0.1 : 9);
    }
}

// Four combined steps (the second labelled "Brake", the fourth "info"), then an uncombined
// maneuver.
class CombinedRunTest : public DrivManFixture {
  protected:
    void SetUp() override
    {
        DrivManFixture::SetUp();
        keys({{"DrivMan.nMan", "2"},
              {"DrivMan.Man.0.nLongSteps", "4"},
              {"DrivMan.Man.0.nLatSteps", "4"},
              {"DrivMan.Man.0.LongStep.1.Label", "Brake"},
              {"DrivMan.Man.0.LatStep.2.Label", "Brake"},
              {"DrivMan.Man.0.LongStep.3.Label", "info"},
              {"DrivMan.Man.0.LongStep.3.TimeLimit", "0.0015"},
              {"DrivMan.Man.0.LatStep.3.TimeLimit", "0.0015"},
              {"DrivMan.Man.1.CombinedSteps", "0"},
              {"DrivMan.Man.1.StartCond", "fall(DM.Long.ManIdx == 0)"},
              {"DrivMan.Man.1.nLongSteps", "1"},
              {"DrivMan.Man.1.nLatSteps", "2"},
              {"DrivMan.Man.1.LongStep.0.Dyn", "Manual"},
              {"DrivMan.Man.1.LatStep.0.Dyn", "Step 0 0 0 abs"},
              {"DrivMan.Man.1.LatStep.1.Dyn", "Step 0 0 0 abs"}});
        for (int j = 0; j < 4; j++) {
            const std::string p = "DrivMan.Man.0.", s = std::to_string(j);
            InfoSetStr(TR, (p + "LongStep." + s + ".Dyn").c_str(), "Manual");
            InfoSetStr(TR, (p + "LatStep." + s + ".Dyn").c_str(), "Step 0 0 0 abs");
            if (j < 3) {
                InfoSetStr(TR, (p + "LongStep." + s + ".TimeLimit").c_str(), "10");
                InfoSetStr(TR, (p + "LatStep." + s + ".TimeLimit").c_str(), "10");
            }
        }
        DrivMan_DeclQuants();
        ASSERT_EQ(start(), 0) << problems();
        begin();
    }
};

TEST_F(CombinedRunTest, JumpsAndLabelsMoveBothSides)
{
    cycle();
    EXPECT_EQ(DrivMan.Long.ManIdx, 0);
    EXPECT_EQ(DMan_CheckCombined(), 1);
    EXPECT_EQ(DrivMan.ManNo, 0);
    const struct {
        const char *text;
        int step;
    } jumps[] = {{"2", 2},   {"-1", 1},  {"+2", 3}, {"Brake", 1}, {"info", 3},
                 {"Begin", 0}, {"End", 3}, {"99", 3}, {"0", 0}};
    for (const auto &j : jumps) {
        EXPECT_EQ(DrivMan_JumpStr(j.text), 0) << j.text;
        cycle();
        EXPECT_EQ(DrivMan.Long.StepIdx, j.step) << j.text;
        EXPECT_EQ(DrivMan.Lat.StepIdx, j.step) << j.text;
        EXPECT_EQ(DrivMan.ManNo, j.step) << j.text;
        EXPECT_EQ(udf_SimInfo.StepLong, j.step) << j.text;
    }
    EXPECT_EQ(DrivMan_Jump(-3), 0);
    cycle();
    EXPECT_EQ(DrivMan.Long.StepIdx, 0);
    EXPECT_EQ(nProblems(), 0) << problems();
    // a word that is no number at all is a label's, also when it begins with a sign (it used
    // to be said to be no step number)
    for (const char *t : {"Nowhere", "-Brake"}) {
        EXPECT_EQ(DrivMan_JumpStr(t), 0) << t;
        EXPECT_EQ(Lines.back(),
                  "W2: StepJump: Label '" + std::string(t) + "' not found in current Maneuver 0");
    }
    // a step number with a tail is no number: it used to jump to its leading digits; a number
    // that is no whole one, or one beyond an int, is no step number either (".5" and "inf" were
    // looked up as labels)
    for (const char *t : {"2x", "+1.5", ".5", "inf", "nan", "1e99"}) {
        EXPECT_EQ(DrivMan_JumpStr(t), 0) << t;
        cycle();
        EXPECT_EQ(DrivMan.Long.StepIdx, 0) << t;
        EXPECT_EQ(Lines.back(), "W2: StepJump: '" + std::string(t) + "' is no step number");
    }

    // Jump messages: as the core hands them over (exact length, no terminator).
    auto offer = [](const char *m) {
        const std::string b(m);
        return DrivMan_ZidMsg_Eval(2, b.data(), (int)b.size());
    };
    EXPECT_EQ(offer("DMStpJmp2"), 0);
    cycle();
    EXPECT_EQ(DrivMan.Long.StepIdx, 2);
    Lines.clear();
    EXPECT_EQ(offer("DMjmp0003"), 0);
    EXPECT_EQ(Lines, std::vector<std::string>{
                         "W2: ZID msg 'DMjmp000': Ignored, send 'DMStpJmp' msg instead"});
    SimCore.State = SCState_Idle;
    Lines.clear();
    EXPECT_EQ(offer("DMStpJmp+1"), 0);
    EXPECT_EQ(Lines, std::vector<std::string>{
                         "W0: ZID msg 'DMStpJmp': Ignored, not in state 'Simulate'"});
    EXPECT_EQ(DrivMan_Jump(0), -2);
    EXPECT_EQ(offer("Stop"), -1);

    // Jump to the last step of time limit 1.5 ms: it ends, the next maneuver runs uncombined.
    EXPECT_EQ(DrivMan_JumpStr("End"), -2); // outside Simulate
    SimCore.State = SCState_Simulate;
    DrivMan_JumpStr("End");
    for (int i = 0; i < 4; i++) cycle(); // the step's start, its end, then the start condition
    EXPECT_EQ(DrivMan.Long.ManIdx, 1);
    EXPECT_EQ(DrivMan.ManNo, -99);
    Lines.clear();
    EXPECT_EQ(DrivMan_JumpStr("0"), 0);
    EXPECT_EQ(Lines, std::vector<std::string>{"W2: StepJump works only with combined Maneuver Steps."});
}

TEST_F(CombinedRunTest, PairsEndTogether)
{
    // The longitudinal step 1 ends by its end condition: the lateral step of the pair with it.
    DrivMan_Delete();
    InfoSetStr(TR, "DrivMan.Man.0.LongStep.1.EndCond", "DM.Long.StepTime > 0.0025");
    DrivMan_DeclQuants();
    ASSERT_EQ(start(), 0) << problems();
    begin();
    cycle();
    DrivMan_Jump(1);
    int steps[12];
    for (int &s : steps) {
        cycle();
        s = DrivMan.Lat.StepIdx * 10 + DrivMan.Long.StepIdx;
    }
    // Both sides in step 1, then both in step 2 from the same cycle on.
    EXPECT_EQ(steps[0], 11);
    int k = 0;
    while (k < 12 && steps[k] == 11) k++;
    ASSERT_LT(k, 12);
    EXPECT_GE(k, 2);
    for (; k < 12; k++) EXPECT_EQ(steps[k], 22) << k;
}

TEST_F(DrivManTest, ManeuversOnBothSidesEndByTheirOwnRules)
{
    // A longitudinal-only and a lateral-only maneuver run side by side: each ends with its
    // own list, the other side goes on.
    keys({{"DrivMan.nMan", "2"},
          {"DrivMan.Man.0.CombinedSteps", "0"},
          {"DrivMan.Man.0.nLongSteps", "1"},
          {"DrivMan.Man.0.LongStep.0.Dyn", "Manual"},
          {"DrivMan.Man.0.LongStep.0.TimeLimit", "0.02"},
          {"DrivMan.Man.1.CombinedSteps", "0"},
          {"DrivMan.Man.1.nLatSteps", "1"},
          {"DrivMan.Man.1.LatStep.0.Dyn", "Step 0 0 0 abs"},
          {"DrivMan.Man.1.LatStep.0.TimeLimit", "0.01"}});
    ASSERT_EQ(start(), 0) << problems();
    DM_SetDebugMode("Man");
    begin();
    cycle();
    EXPECT_EQ(DrivMan.Long.ManIdx, 0);
    EXPECT_EQ(DrivMan.Lat.ManIdx, 1);
    for (int i = 0; i < 12; i++) cycle();
    EXPECT_EQ(DrivMan.Lat.ManIdx, -11); // the lateral maneuver is over
    EXPECT_EQ(DrivMan.Long.ManIdx, 0);
    int r = 0;
    for (int i = 0; i < 20 && r == 0; i++) r = cycle();
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(has("I: DrivMan: Simulation end reached due to completion of all Ego Vehicle "
                    "maneuvers."));
}

TEST_F(DrivManTest, StartAndEndConditions)
{
    // Maneuver 1 starts once maneuver 0 has ended; maneuver 0 ends by its end condition.
    keys({{"DrivMan.nMan", "2"},
          {"DrivMan.Man.0.CombinedSteps", "0"},
          {"DrivMan.Man.0.nLongSteps", "1"},
          {"DrivMan.Man.0.LongStep.0.Dyn", "Manual"},
          {"DrivMan.Man.0.EndCond", "t >= 0.005"},
          {"DrivMan.Man.1.CombinedSteps", "0"},
          {"DrivMan.Man.1.nLongSteps", "1"},
          {"DrivMan.Man.1.StartCond", "fall(DM.Long.ManIdx == 0)"},
          {"DrivMan.Man.1.LongStep.0.Dyn", "Manual"},
          {"DrivMan.Man.1.LongStep.0.TimeLimit", "0.003"}});
    DrivMan_DeclQuants();
    ASSERT_EQ(start(), 0) << problems();
    begin();
    std::string seen;
    int r = 0;
    for (int i = 0; i < 20 && r == 0; i++) {
        r = cycle();
        seen += std::to_string(DrivMan.Long.ManIdx) + " ";
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(seen, "0 0 0 0 0 0 -11 1 1 1 ") << seen;
}

TEST_F(DrivManTest, GlobalLimitsEndTheRun)
{
    oneManeuver("Manual", "Step 0 0 0 abs");
    keys({{"DrivMan.Global.TimeLimit", "0.01"}});
    ASSERT_EQ(start(), 0) << problems();
    DM_SetDebugMode("Man");
    begin();
    int r = 0, n = 0;
    while (r == 0 && n < 100) r = cycle(), n++;
    EXPECT_EQ(r, 1);
    EXPECT_NEAR(SimCore.Time - Dt, 0.01, 1e-9); // the first cycle at 0.01 s
    EXPECT_TRUE(has("I: DrivMan: Simulation end reached due to global time limit of 0.010s."));

    DrivMan_Delete();
    InfoDelKey(TR, "DrivMan.Global.TimeLimit");
    keys({{"DrivMan.Global.EndCond", "Vhcl.Distance > 1"}});
    DrivMan_DeclQuants();
    vehicleQuants();
    ASSERT_EQ(start(), 0) << problems();
    begin();
    EXPECT_EQ(cycle(), 0);
    Vehicle.Distance = 2;
    EXPECT_EQ(cycle(), 1);
}

TEST_F(DrivManTest, HistoryNamesTheStepsRun)
{
    keys({{"DrivMan.nMan", "2"},
          {"DrivMan.Man.0.MaxExec", "2"},
          {"DrivMan.Man.0.CombinedSteps", "0"},
          {"DrivMan.Man.0.nLongSteps", "7"},
          {"DrivMan.Man.1.CombinedSteps", "0"},
          {"DrivMan.Man.1.nLatSteps", "1"},
          {"DrivMan.Man.1.LatStep.0.Dyn", "Step 0 0 0 abs"},
          {"DrivMan.Man.1.LatStep.0.TimeLimit", "0.0015"}});
    shortManualSteps(7);
    // Steps 3 and 4 are skipped: without combined steps by moving the list's cursor.
    startWithHistory();
    for (int i = 0; i < 40; i++) {
        cycle();
        if (DrivMan.Long.ManIdx == 0 && DrivMan.Long.StepIdx == 2) drivMan.Long.Pending = 5;
    }
    // The second execution follows the first at once: the same entry takes its steps.
    char buf[256];
    const int n = DrivMan_Hist2Str(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), " 0:0-2,5-6,0-2,5-6~;1:~0;");
    EXPECT_EQ(n, (int)std::strlen(buf) + 1);
    // Too small for the second entry: left out and marked.
    char small[22];
    DrivMan_Hist2Str(small, sizeof small);
    EXPECT_EQ(std::string(small), "*0:0-2,5-6,0-2,5-6~;");
    EXPECT_EQ(DrivMan_Hist2Str(small, 2), 2);
    EXPECT_STREQ(small, "*");
    EXPECT_EQ(DrivMan_Hist2Str(small, 1), 0);
    EXPECT_EQ(Lines.back(), "E2: DrivMan_Hist2Str(): Buffer too small");
    Lines.clear();
    DrivMan_Delete();
    EXPECT_EQ(Lines, (std::vector<std::string>{
                         "I: Summary of Ego Vehicle Maneuvers:", "I: - Maneuver 0:",
                         "I:   - lon. Steps: 0-2, 5-6, 0-2, 5-6", "I:   - lat. Steps: -",
                         "I: - Maneuver 1:", "I:   - lon. Steps: -", "I:   - lat. Steps: 0",
                         "I: "}));

    // A maneuver that comes back after another one gets an entry of its own.
    DM_Hist_New(0, nullptr);
    drivMan.HistOn = 1;
    for (int man : {0, 0, 1, 1, 0}) DM_Hist_Add(man, man == 0 ? 3 : 0, man, 1);
    DrivMan_Hist2Str(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), " 0:3~1;1:0~1;0:3~1;");
}

TEST_F(DrivManTest, HistoryOfAnyLength)
{
    // A maneuver whose steps run in 60 separate ranges: the log line and the stop message
    // hold them all (the message to the size the caller gives).
    keys({{"DrivMan.nMan", "1"},
          {"DrivMan.Man.0.CombinedSteps", "0"},
          {"DrivMan.Man.0.nLongSteps", "120"}});
    shortManualSteps(120);
    startWithHistory();
    cycle();
    for (int i = 0; i < 200 && DrivMan.Long.ManIdx == 0; i++) {
        cycle();
        const int s = DrivMan.Long.StepIdx;
        if (s % 2 == 0 && drivMan.Long.Step == s && s + 2 < 120) drivMan.Long.Pending = s + 2;
    }
    std::string expect, msg; // the last two steps run one after the other
    for (int s = 0; s < 120; s += 2) {
        const std::string r = std::to_string(s) + (s == 118 ? "-119" : "");
        expect += (s ? ", " : "") + r;
        msg += (s ? "," : "") + r;
    }
    char buf[1024];
    DrivMan_Hist2Str(buf, sizeof buf);
    EXPECT_EQ(std::string(buf), " 0:" + msg + "~;");
    Lines.clear();
    DrivMan_Delete();
    EXPECT_EQ(count("I:   - lon. Steps: " + expect), 1) << Lines[2];
}

TEST_F(DrivManTest, DebugModeWords)
{
    const struct {
        const char *text;
        int mode;
    } cases[] = {{"Cmd 8", 0xa},        {"0x10", 0x10},        {"Man *", 15},
                 {"RoadMarker", 4},     {"", 0},               {"ExtInp Man 2", 11},
                 {"* Cmd", 15},         {"010", 8}};
    for (const auto &c : cases) {
        DM_SetDebugMode(c.text);
        EXPECT_EQ(drivMan.DebugMode, c.mode) << c.text;
    }
    // A text of any length is split.
    std::string longText(300, ' ');
    longText += "Cmd";
    DM_SetDebugMode(longText.c_str());
    EXPECT_EQ(drivMan.DebugMode, 2);
    EXPECT_EQ(Lines.back(), "I: DrivMan DebugMode: 0x2");
}

// Once the run has ended, the vehicle operator alone drives the vehicle to rest in its idle
// state: the maneuver's step, which gives its gas and its steering angle in every cycle, no
// longer reaches the pedals and the wheel. From "drive" to the idle state "poweron" the operator
// takes the gas away and the wheel to zero at 30 deg/s, brakes to a stand and turns the key to
// accessory and on; holding "poweron" it leaves the pedals and the wheel as it put them, and the
// layer reports the vehicle idle. The step, which waits while the operator works, gave its gas
// and its angle again once the operator held its state: the wheel back at 20 deg, which no idle
// check passes. (The driver's, written in every cycle, are the example runs' under -rt.)
TEST_F(DrivManTest, IdlePhaseTakesThePedalsAndTheWheelFromTheManeuver)
{
    oneManeuver("Manual", "Step 20 0 0.1 abs");
    keys({{"DrivMan.Man.0.LongStep.0.Gas", "0.3"}, {"DrivMan.Man.0.LatStep.0.SteerMode", "Angle"}});
    keys({{"DrivMan.Idle.OperatorState", "poweron"}}, SP);
    ASSERT_EQ(start(), 0) << problems();
    begin();
    drive(500);
    const double wheel = 20 * 0.017453292;
    ASSERT_NEAR(DrivMan.Gas, 0.3, 1e-12);
    ASSERT_NEAR(DrivMan.Steer.Ang, wheel, 1e-9);
    Vehicle.v = Vehicle.PoI.vx_1 = 10; // rolling at 36 km/h when the run ends

    // The vehicle's operation state follows the key as the power train's would: accessory (2),
    // then on (3).
    auto vehicleFollowsKey = [] {
        if (Vehicle.OperationState == 4 && Vehicle.v < 0.01 && DrivMan.Key == 2) Vehicle.OperationState = 2;
        if (Vehicle.OperationState == 2 && DrivMan.Key == 3) Vehicle.OperationState = 3;
    };
    SimCore.State = SCState_EndIdleGet;
    int idleAt = -1, steeredAt = -1, gasOffAt = -1;
    for (int i = 0; i < 20000 && idleAt < 0; i++) { // 20 s, where a few seconds do
        const int r = DrivMan_Calc(Dt);
        if (gasOffAt < 0 && DrivMan.Gas == 0) gasOffAt = i;
        if (steeredAt < 0 && DrivMan.Steer.Ang == 0) steeredAt = i;
        if (r == 2) idleAt = i;
        move();
        vehicleFollowsKey();
        SimCore.Time += Dt;
    }
    ASSERT_GE(idleAt, 0) << "not idle after 20 s: gas " << DrivMan.Gas << ", wheel " << DrivMan.Steer.Ang
                         << " rad, brake " << DrivMan.Brake << ", " << Vehicle.v << " m/s, state "
                         << Vehicle.OperationState;
    // the operator's wait of 0.5 s, then the gas; the wheel from 20 deg at 30 deg/s, 0.67 s
    EXPECT_NEAR(gasOffAt, 500, 2);
    EXPECT_NEAR(steeredAt, 500 + 667, 3);
    EXPECT_EQ(Vehicle.OperationState, 3);
    EXPECT_LT(Vehicle.v, 0.1 / 3.6);
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(DrivMan_Calc(Dt), 2);
        EXPECT_EQ(DrivMan.Gas, 0) << i;
        EXPECT_EQ(DrivMan.Steer.Ang, 0) << i;
    }
    EXPECT_EQ(DrivMan.Key, 3u);
}

TEST_F(DrivManTest, DigitalSelectorPulseAndIdlePhase)
{
    oneManeuver("Manual", "Step 0 0 0 abs");
    keys({{"DrivMan.DigitalSelectorCtrl.0.SignalDuration", "0.005"}});
    keys({{"DrivMan.Idle.OperatorState", "poweroff"}}, SP);
    ASSERT_EQ(start(), 0) << problems();
    begin();
    cycle();
    DrivMan.DigitalSelectorCtrl[0] = 1; // set once, from outside
    std::string seen;
    for (int i = 0; i < 8; i++) {
        cycle();
        seen += std::to_string(DrivMan.DigitalSelectorCtrl[0]);
    }
    EXPECT_EQ(seen, "11111000"); // 5 ms: five cycles

    // EndIdleGet: the operator drives the vehicle to the idle state; 2 from the cycle after it
    // reports its target held.
    SimCore.State = SCState_EndIdleGet;
    EXPECT_EQ(DrivMan_Calc(Dt), 0);
    EXPECT_EQ(DrivMan.OperationState_trg, 1u);
    EXPECT_FALSE(VhclOperator_Finished());
    Vehicle.OperationState = 1;
    DrivMan_Calc(Dt); // the vehicle reports power off: held now
    EXPECT_TRUE(VhclOperator_Finished());
    EXPECT_EQ(DrivMan_Calc(Dt), 2);
}

} // namespace
