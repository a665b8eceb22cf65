// Tests of the traffic objects' parameter and maneuver readers, fed with test-run keys written
// here: step limits, every longitudinal and lateral step kind with its defaults and limits, the
// rules of combined steps, the maneuver keys, update rate and under-sampling, the body and
// motion-model parameters (values worked out by hand), attributes, radar class, detection mask,
// and the geometry and script pools; kinds and combinations no object takes fail naming object
// and step.
#include "traffic/TrafficMan.h"

#include "core/expr/UDF.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/manctrl/ManCtrl.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/maneuver/ManUtils.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
// Path root used when the build passes none. "." makes the road file name relative to the
// directory the test is started in, so without the define the test that loads the road has to run
// from the source root.
#define VTX_SOURCE_DIR "."
#endif

namespace {

// Written out because the C++ standard library has no guaranteed macro for it. The expected angles
// are built from it: a yaw of 90 degrees is Pi / 2, and a sinus of period 4 has the angular
// frequency 2 * Pi / 4 = Pi / 2.
constexpr double Pi = 3.14159265358979323846;

// Fixture of one traffic object, number 3. A test writes text keys into inf, calls a reader
// through read() or readLong(), then checks the records and the log lines caught. GoogleTest
// builds a new fixture for each test, but the time step, the log hook and the pools belong to the
// whole process, so SetUp and TearDown have to put them in order.
class TrafficManTest : public ::testing::Test {
  protected:
    // Puts the process-wide state and the records into a known order. A fatal assertion in here
    // ends SetUp and keeps the test body from running.
    void SetUp() override
    {
        savedDt = SimCore.DeltaT;
        // A cycle of 1 ms, that is 1000 cycles per second. The expected numbers below rest on it:
        // a step that lasts one time step has the limit 0.001, and an update rate of 200 per
        // second becomes an interval of 1000 / 200 = 5 cycles.
        SimCore.DeltaT = 0.001;
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        // From here on log lines are kept by kind until a test takes them with errors(), infos()
        // or LogCatch::take, so a message of one test can be compared word for word.
        LogCatch::startCounted();
        inf = InfoNew();
        motion = std::make_unique<tTrafficMotion>();
        pub = {};
        priv = {};
        // priv holds a plain pointer to the record that the unique_ptr owns. It must be set after
        // priv has been cleared, and it stays good when a test writes *motion = {}, because that
        // assigns into the same record.
        priv.Motion = motion.get();
        // The starting object is a car with motion kind Course and state 1. Tests for trailers,
        // pedestrians, balls or free motion overwrite these values before they call a reader.
        priv.ObjectClass = TrfClass_Car;
        pub.MotionKind = TrfMotion_Course;
        pub.State = 1;
        // The pools outlive a test. Entries left by an earlier one would shift the indices and
        // counts expected here, such as index 0 for the first geometry added.
        Traffic_ClearPools();
    }
    // Undoes what the readers allocated and what SetUp changed. It runs before the fixture's
    // members are destroyed, so the motion record still exists while its maneuvers are freed.
    void TearDown() override
    {
        TrafficObj_FreeMan(motion.get());
        // The array belongs to pub, which is a plain struct without a destructor. In tests that
        // never read the object's parameters the pointer is still null from SetUp, and delete[] on
        // null does nothing.
        delete[] pub.EnvelopeGlobal;
        Envelope_Free(&pub.Envelope);
        Traffic_ClearPools();
        InfoDelete(inf);
        // Takes the catcher out of the log, so that lines written after this test no longer go to
        // it.
        LogOutputHook = nullptr;
        SimCore.DeltaT = savedDt;
    }

    // Writes one text value. Writing the same key again replaces the value, while keys not written
    // again stay for the rest of the test; loops over cases therefore overwrite or delete what an
    // earlier row has set.
    void set(const std::string &key, const std::string &value)
    {
        InfoSetStr(inf, key.c_str(), value.c_str());
    }
    // Maneuver m of object 3 with its required keys.
    void man(int m, int nLong, int nLat, int combined = 0)
    {
        // The step counts are written here but not the steps; step() has to supply as many as are
        // promised. Since the required keys are written afresh at each call, calling man() again
        // also repairs a key that a test has deleted or spoiled.
        const std::string p = "Traffic.3.Man." + std::to_string(m) + ".";
        set(p + "nLongSteps", std::to_string(nLong));
        set(p + "nLatSteps", std::to_string(nLat));
        set(p + "ConsiderDomain", "all");
        set(p + "Transition.Interrupt", "end");
        set(p + "Transition.EndCond", "end");
        set(p + "Transition.SimultanStart", "end");
        set(p + "CombinedSteps", std::to_string(combined));
        set(p + "MaxExec", "1");
    }
    // Writes step k of maneuver m, with dir being "LongStep" or "LatStep". Just Limit and Dyn are
    // replaced, so further keys of the step such as Sup, Reference or Offset survive a second
    // call.
    void step(int m, const char *dir, int k, const char *limit, const char *dyn)
    {
        const std::string p =
            "Traffic.3.Man." + std::to_string(m) + "." + dir + "." + std::to_string(k) + ".";
        set(p + "Limit", limit);
        set(p + "Dyn", dyn);
    }
    // Reads the maneuvers of object 3 as a whole and returns the reader's result, 0 or -1.
    // References obtained from lat() or lng() before the call point into freed arrays afterwards
    // and must be fetched again.
    int read(double speedFactor = 1.0)
    {
        // A fresh record with what the object's first pass makes: count, array and control.
        TrafficObj_FreeMan(motion.get());
        // The maneuver array has to exist before TrafficObj_GetMan fills it, and its size comes
        // from the same key nMan. A missing key counts as 0 maneuvers.
        if (TrafficObj_NewMan(motion.get(), iGetIntOpt(inf, "Traffic.3.nMan", 0),
                              "Traffic object 3", 1) < 0)
            return -1;
        // The null pointer stands where a template's keys can be given, so values come from the
        // run's keys or from the defaults.
        return TrafficObj_GetMan(inf, nullptr, &pub, &priv, "Traffic object 3", 3, speedFactor, 1);
    }
    // One longitudinal step 0 of maneuver 0 read on its own.
    int readLong(tTrafficManStep *s, int combined = 0, double speedFactor = 1.0,
                 int *rate = nullptr)
    {
        int r = 200;
        // Goes past the maneuver array and fills the caller's step directly. TearDown knows
        // nothing of such a step, so whatever the reader hangs on it, like a teleport target or a
        // relative speed record, must be deleted by the test. Pass combined = 1 for motions that
        // are refused outside combined steps.
        const int rc =
            TrafficObj_GetManStepLong(s, &priv, "Traffic object 3", 3, inf, speedFactor, 1,
                                      pub.MotionKind, rate ? rate : &r, 0, 0, combined, 16000003);
        return rc;
    }
    // Returns a reference into the array of the motion record. It needs a successful read() first,
    // since a failed one leaves motion->Man null, and it is dead after the next read() or
    // TrafficObj_FreeMan.
    const tTrafficManStep &lat(int m, int k) const { return motion->Man[m].LatSteps[k]; }
    const tTrafficManStep &lng(int m, int k) const { return motion->Man[m].LongSteps[k]; }
    // Takes the errors out of the catcher, so the next call returns just newer ones. The second
    // argument is false to get the bare text; with true, as used for a teleport's reference
    // entity, a line begins with its class, for example "2: ".
    std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }
    // Information lines without the log's leading tabs.
    std::vector<std::string> infos()
    {
        std::vector<std::string> v = LogCatch::take(LogKind_Info, false);
        // rfind with start position 0 can match at the beginning only, which makes it a prefix
        // test. Tabs further inside the line, as in the printed step line, stay.
        for (std::string &t : v)
            if (t.rfind("\t\t", 0) == 0) t.erase(0, 2);
        return v;
    }

    // Time step found at SetUp and given back by TearDown, since other tests in the same program
    // share SimCore.
    double savedDt = 0;
    tInfo *inf = nullptr;
    // Owned here, while priv.Motion points to it. The record's own destructor is not relied on for
    // the maneuvers: TearDown frees them first.
    std::unique_ptr<tTrafficMotion> motion;
    tTrafficObj pub{};
    tTrafficObjPriv priv{};
};

// ---- limits ----

TEST_F(TrafficManTest, LimitWordsValuesAndFailures)
{
    // A row with rc 0 gives the kind and value expected, a row with rc -1 the message. Relative
    // limits t and s may go without a value and then get TrfLimit_None, whereas t_abs and s_abs
    // need a number above 0.
    struct Case {
        const char *text;
        int rc, kind;
        double value;
        const char *msg;
    } cases[] = {
        {"t 2", 0, TrfLimit_t, 2, nullptr},
        {"t -1", 0, TrfLimit_t, TrfLimit_None, nullptr},
        {"s", 0, TrfLimit_s, TrfLimit_None, nullptr},
        {"t_abs 3.5", 0, TrfLimit_tAbs, 3.5, nullptr},
        {"s_abs 250", 0, TrfLimit_sAbs, 250, nullptr},
        {"t_abs 0", -1, 0, 0,
         "Traffic object 3: Invalid limitation of lateral step 1 in maneuver 2: 't_abs 0' has no "
         "value above 0, key 'P.Limit', file ''"},
        {"s_abs", -1, 0, 0,
         "Traffic object 3: Invalid limitation of lateral step 1 in maneuver 2: 's_abs' has no "
         "value above 0, key 'P.Limit', file ''"},
        {"", -1, 0, 0,
         "Traffic object 3: Invalid limitation of lateral step 1 in maneuver 2: '' is empty, key "
         "'P.Limit', file ''"},
        {"x 1", -1, 0, 0,
         "Traffic object 3: Unsupported limitation of lateral step 1 in maneuver 2: 'x 1' is none "
         "of t, s, t_abs, s_abs, key 'P.Limit', file ''"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        tTrafficManStep s{};
        // The text itself is passed in, so no key "P.Limit" is ever set; the prefix "P." serves
        // the message. Of the numbers after it, 2 is the maneuver and the following 1 the step,
        // which is why the messages say "step 1 in maneuver 2".
        EXPECT_EQ(TrafficObj_GetManStepLimit(inf, &s, c.text, "P.", 1, 2, 1, "Traffic object 3",
                                             "lateral"),
                  c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(s.LimitKind, c.kind);
            EXPECT_EQ(s.LimitValue, c.value);
            EXPECT_TRUE(errors().empty());
        } else {
            // The whole list is compared, so a second message for the same mistake fails the test
            // as much as a wrong one.
            EXPECT_EQ(errors(), std::vector<std::string>{c.msg});
        }
    }
}

TEST_F(TrafficManTest, StepEndConditionCompiled)
{
    set("P.EndCond", "Time > 3");
    // The end condition is not part of the limit text: the limit reader looks it up under the
    // step's prefix and compiles it along the way.
    tTrafficManStep s{};
    ASSERT_EQ(TrafficObj_GetManStepLimit(inf, &s, "t 5", "P.", 1, 0, 0, "Traffic object 3",
                                         "longitudinal"),
              0);
    EXPECT_NE(s.EndCond, nullptr);
    // The step lives on the stack outside the motion record, so its compiled expression has to be
    // freed by hand.
    UDF_Free(s.EndCond);
}

// ---- longitudinal steps ----

TEST_F(TrafficManTest, LongitudinalKindsWithTheirData)
{
    const char *p = "Traffic.3.Man.0.LongStep.0.";
    struct Case {
        const char *limit, *dyn;
        // Kind expected from the Dyn text. An empty text is a valid step without longitudinal
        // motion, not an error.
        int kind;
        double a, b; // kind data: acceleration / target velocity / distance, end velocity
        // Road evaluation the step asks for. Among these rows just "s_abs_User" needs one, at the
        // path of the centre of mass.
        int roadEval;
    } cases[] = {
        {"t 4", "", TrfLong_None, 0, 0, 0},
        {"t 4", "a -1.5", TrfLong_a, -1.5, 0, 0},
        {"t 4", "VelTransition 20 linear", TrfLong_VelTransition, 20, 0, 0},
        {"t 10", "s 100 10", TrfLong_s, 100, 10, 0},
        {"t 10", "s_abs 300", TrfLong_sAbs, 300, 0, 0},
        {"t 1", "aUser", TrfLong_aUser, 0, 0, 0},
        {"t 1", "vUser", TrfLong_vUser, 0, 0, 0},
        {"t 1", "s_abs_User", TrfLong_sAbsUser, 0, 0, TrfRoadEval_PathCoM},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dyn);
        set(std::string(p) + "Limit", c.limit);
        set(std::string(p) + "Dyn", c.dyn);
        tTrafficManStep s{};
        // Goes in as the normal rate and comes out raised when the step needs it. Starting at 200
        // makes the change to 1000 visible, which equals the cycle frequency at the 1 ms time
        // step.
        int rate = 200;
        ASSERT_EQ(readLong(&s, 0, 1.0, &rate), 0);
        EXPECT_EQ(s.LongKind, c.kind);
        // Neither Visib nor Sup has a key here, so these two checks show the defaults: the object
        // is visible and no motion is superimposed.
        EXPECT_EQ(s.Visib, 1);
        EXPECT_EQ(s.LongSupKind, TrfSup_Off);
        EXPECT_EQ(s.RoadEvalST, c.roadEval);
        if (c.kind == TrfLong_a) {
            EXPECT_EQ(s.Long.Acc, c.a);
        }
        if (c.kind == TrfLong_VelTransition) {
            EXPECT_EQ(s.Long.TargetVel, c.a);
            EXPECT_EQ(s.Long.Shape, TrfShape_Linear);
        }
        // Both distance kinds share Dist and EndVel. "s 100 10" gives 100 and 10; "s_abs 300" has
        // no second number, and its end velocity is 0.
        if (c.kind == TrfLong_s || c.kind == TrfLong_sAbs) {
            EXPECT_EQ(s.Long.Dist, c.a);
            EXPECT_EQ(s.Long.EndVel, c.b);
        }
        // Kinds fed by a user hook run every cycle.
        const bool user =
            c.kind == TrfLong_aUser || c.kind == TrfLong_vUser || c.kind == TrfLong_sAbsUser;
        EXPECT_EQ(rate, user ? 1000 : 200);
    }
}

TEST_F(TrafficManTest, VelTransitionRateTargetsAndLimits)
{
    const std::string p = "Traffic.3.Man.0.LongStep.0.";
    tTrafficManStep s{};
    // 50 km/h at 2 m/s^2: 13.889 m/s, the rate not scaled.
    set(p + "Limit", "t 10");
    set(p + "Dyn", "VelTransition 50 rate 2");
    // The speed factor turns the test run's km/h into m/s and applies to the target: 50 / 3.6 =
    // 13.889. The rate is an acceleration and stays 2.
    ASSERT_EQ(readLong(&s, 0, 1 / 3.6), 0);
    EXPECT_NEAR(s.Long.TargetVel, 13.8888888889, 1e-9);
    EXPECT_EQ(s.Long.RateFlag, 1);
    EXPECT_EQ(s.Long.Rate, 2);
    EXPECT_EQ(s.Long.NoTarget, 0);
    // A target that is no number accelerates at the rate until the limit.
    s = {};
    set(p + "Dyn", "VelTransition max rate 2");
    // "max" is one such word. The flag matters because a target that could not be read would
    // otherwise look like a target velocity of 0.
    ASSERT_EQ(readLong(&s), 0);
    EXPECT_EQ(s.Long.NoTarget, 1);
    // constAcc under a distance limit.
    s = {};
    set(p + "Limit", "s 50");
    set(p + "Dyn", "VelTransition 0 constAcc");
    // Here the limit is a distance, 50 m, and the end velocity 0 is to be reached at constant
    // acceleration over it.
    ASSERT_EQ(readLong(&s), 0);
    EXPECT_EQ(s.Long.ConstAcc, 1);
    // Time limit 0: a step shape lasts one time step, a linear one keeps 0.
    s = {};
    set(p + "Limit", "t 0");
    set(p + "Dyn", "VelTransition 10 step");
    ASSERT_EQ(readLong(&s), 0);
    EXPECT_EQ(s.Long.Shape, TrfShape_Step);
    // 0.001 is SimCore.DeltaT. With a limit of exactly 0 a step shape would have no cycle to act
    // in; the linear shape just below keeps its 0.
    EXPECT_EQ(s.LimitValue, 0.001);
    s = {};
    set(p + "Dyn", "VelTransition 10 linear");
    ASSERT_EQ(readLong(&s), 0);
    EXPECT_EQ(s.LimitValue, 0);
}

TEST_F(TrafficManTest, LongitudinalFailuresNameObjectAndStep)
{
    const std::string p = "Traffic.3.Man.0.LongStep.0.";
    const std::string at = "Traffic object 3: longitudinal step 0 in maneuver 0";
    const std::string dyn = ", key 'Traffic.3.Man.0.LongStep.0.Dyn', file ''";
    // msg may stop before the part that quotes the text and the key. The loop adds that tail to
    // rows that lack it, so a row is either complete or leaves out the whole tail.
    struct Case {
        const char *limit, *dyn;
        std::string msg;
    } cases[] = {
        {"t 1", "jump 1",
         "Traffic object 3: Unknown motion in longitudinal step 0 in maneuver 0 (1): 'jump 1' "
         "names no longitudinal motion" + dyn},
        {"t 1", "jump",
         "Traffic object 3: Unknown motion in longitudinal step 0 in maneuver 0 (2): 'jump' names "
         "no longitudinal motion" + dyn},
        {"s 50", "s 100",
         at + " combination not supported (distance 's' as function of distance 's')"},
        {"s_abs 50", "s_abs 100",
         at +
             " combination not supported (absolute road coordinate 's_abs' as function of absolute "
             "road coordinate 's_abs')"},
        {"t 1", "VelTransition 20 smooth",
         "Traffic object 3: unknown transition in longitudinal step 0 in maneuver 0: "
         "'VelTransition 20 smooth' names no transition" + dyn},
        {"t 1", "VelTransition 20 rate",
         at + " has invalid rate: 'VelTransition 20 rate' has no number for the rate" + dyn},
        {"t 1", "VelTransition fast linear",
         at + " has invalid target velocity value or factor/deviation from reference object "
              "speed: 'VelTransition fast linear' has no number for the target" + dyn},
        {"t 1", "FreeMotion",
         at + " (Free Motion) only supported in maneuvers with combined steps"},
        {"t 1", "Teleport", at + " (Teleport) only supported in maneuvers with combined steps"},
        {"t 1", "FollowTraj",
         at + " (Follow trajectory)only supported in maneuvers with combined steps"},
        // Walking is for pedestrians only.
        {"t 1", "AutoWalk 1.2", at + ": motion 'AutoWalk' only for pedestrians"},
        {"t 1", "vIFF 0 1 0", "Traffic object 3: no velocity channel specified for longitudinal step 0 in maneuver 0"},
        {"t 1", "s_abs_IFF 0 1 0",
         "Traffic object 3: no road coordinate channel specified for longitudinal step 0 in maneuver 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dyn);
        set(p + "Limit", c.limit);
        set(p + "Dyn", c.dyn);
        // A cleared step for each row, so that nothing read for one text can show up in the next.
        tTrafficManStep s{};
        // readLong() is called with combined = 0. That is what gets FreeMotion, Teleport and
        // FollowTraj refused here; the same words are accepted when the maneuver has combined
        // steps.
        EXPECT_EQ(readLong(&s), -1);
        // each names the text and its key: rows without them take them after the message
        const std::string want =
            c.msg.find(", key '") != std::string::npos ? c.msg : c.msg + ": '" + c.dyn + "'" + dyn;
        EXPECT_EQ(errors(), std::vector<std::string>{want});
    }
}

// The autonomous steps: the desired speed in the test run's unit.
TEST_F(TrafficManTest, AutonomousSteps)
{
    // Read twice with different speed factors: with 1 the desired speed stays 50, with 1 / 3.6 it
    // becomes 13.89 m/s. A second, cleared step keeps the two results apart.
    const std::string p = "Traffic.3.Man.0.LongStep.0.";
    set(p + "Limit", "t 10");
    set(p + "Dyn", "auto 50");
    tTrafficManStep s{};
    ASSERT_EQ(readLong(&s), 0);
    EXPECT_EQ(s.LongKind, TrfLong_Auto);
    EXPECT_DOUBLE_EQ(s.Long.AutoSpeed, 50.0);
    tTrafficManStep k{};
    ASSERT_EQ(readLong(&k, 0, 1 / 3.6), 0);
    EXPECT_DOUBLE_EQ(k.Long.AutoSpeed, 50 / 3.6);
    EXPECT_TRUE(errors().empty());
}

TEST_F(TrafficManTest, SuperimposedSinus)
{
    // The amplitude and period are kept as written and the angular frequency is derived from the
    // period once, while reading: 2 * Pi / 4 = 1.5708.
    const std::string p = "Traffic.3.Man.0.LongStep.0.";
    set(p + "Limit", "t 10");
    set(p + "Dyn", "a 0");
    set(p + "Sup", "sinus 0.5 4");
    tTrafficManStep s{};
    ASSERT_EQ(readLong(&s), 0);
    EXPECT_EQ(s.LongSupKind, TrfSup_Sinus);
    EXPECT_EQ(s.LongSin[TrfSin_Amp], 0.5);
    EXPECT_EQ(s.LongSin[TrfSin_Period], 4);
    EXPECT_NEAR(s.LongSin[TrfSin_Omega], Pi / 2, 1e-15);
    // Period 0: angular frequency 0.
    s = {};
    set(p + "Sup", "sinus 0.5 0");
    ASSERT_EQ(readLong(&s), 0);
    // A period of 0 would mean dividing by 0. The result is 0 instead, so a superimposed sinus
    // with that period stands still.
    EXPECT_EQ(s.LongSin[TrfSin_Omega], 0);
    // Not beside an absolute road coordinate, and no other word.
    s = {};
    set(p + "Dyn", "s_abs 100");
    set(p + "Sup", "sinus 1 2");
    // A plain -1 here; its message is not fetched yet. Both refusals are compared together at the
    // end, in the order in which they happened.
    EXPECT_EQ(readLong(&s), -1);
    s = {};
    set(p + "Dyn", "a 0");
    set(p + "Sup", "wobble");
    EXPECT_EQ(readLong(&s), -1);
    EXPECT_EQ(
        errors(),
        (std::vector<std::string>{
            "Traffic object 3: maneuver combination not supported (absolute road coordinate "
            "'s_abs' with longitudinal superimposed motion 'sinus'): 'sinus 1 2', key "
            "'Traffic.3.Man.0.LongStep.0.Sup', file ''",
            "Traffic object 3: Unknown superimposed motion in longitudinal step 0 in maneuver 0: "
            "'wobble' is neither 'off' nor 'sinus <amplitude> <period>', key "
            "'Traffic.3.Man.0.LongStep.0.Sup', file ''"}));
}

// ---- lateral steps ----

TEST_F(TrafficManTest, LateralKindsWithTheirData)
{
    // The first two rows differ in the limit alone and still get different shapes: without a shape
    // name the default is Quintic under a time limit and Sinusoidal under a distance limit.
    struct Case {
        const char *limit, *dyn;
        int kind, shape;
        double target, endVel;
    } cases[] = {
        {"t 4", "y 2.0", TrfLat_y, TrfShape_Quintic, 2.0, 0},
        {"s 50", "y 2.0", TrfLat_y, TrfShape_Sinusoidal, 2.0, 0},
        {"t 4", "y_abs -1 0.5", TrfLat_yAbs, TrfShape_Quintic, -1, 0.5},
        {"t 4", "LaneOffset 0.8 cubic", TrfLat_LaneOffset, TrfShape_Cubic, 0.8, 0},
        {"t 4", "LaneOffset 1.5 rate 0.5", TrfLat_LaneOffset, TrfShape_Linear, 1.5, 0},
        {"t 4", "", TrfLat_None, TrfShape_Linear, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dyn);
        TrafficObj_FreeMan(motion.get());
        set("Traffic.3.nMan", "1");
        // Lateral steps have no single-step helper, so a whole maneuver with no longitudinal and
        // one lateral step is read in each round.
        man(0, 0, 1);
        step(0, "LatStep", 0, c.limit, c.dyn);
        ASSERT_EQ(read(), 0);
        const tTrafficManStep &s = lat(0, 0);
        EXPECT_EQ(s.LatKind, c.kind);
        EXPECT_EQ(s.Lat.Shape, c.shape);
        EXPECT_EQ(s.Lat.Target, c.target);
        // The second number of "y_abs -1 0.5" is the lateral velocity at the end of the step. Rows
        // without it expect 0.
        EXPECT_EQ(s.Lat.EndLatVel, c.endVel);
        EXPECT_EQ(s.Lat.LatAccMaxFlag, 0);
        EXPECT_EQ(s.Visib, 1);
        EXPECT_EQ(s.RoadEvalST, 0);
    }
    // Looks at what the last row left in the record, the step with an empty Dyn text: it must not
    // be flagged as driven by a rate.
    EXPECT_EQ(lat(0, 0).Lat.RateFlag, 0);
}

TEST_F(TrafficManTest, LaneChangeLaneTexts)
{
    set("Traffic.3.nMan", "1");
    // Three steps in one maneuver cover the three ways to name a lane: right by a number, left by
    // a number, and a lane id without a letter.
    man(0, 0, 3);
    // R2 means two lanes to the right, so Relative, Side and nLanes are 1, 1 and 2. The 0 after it
    // sets no restriction on the lane type, and "offset 0.5" aims half a metre beside the lane's
    // middle on the path the object has.
    step(0, "LatStep", 0, "t 4", "LaneChange R2 0 offset 0.5 cubic");
    // The keyword is in capitals on purpose: "NEW" has to be read like "new" and set NewPath. The
    // transition "rate" is followed by its number, here 0.7.
    step(0, "LatStep", 1, "t 4", "LaneChange L1 1 NEW 0 rate 0.7");
    // Without R or L the number is a lane id of its own, so Relative stays 0. The offset "x" is no
    // number and yields 0 without an error, unlike a number with a tail such as "0.5m", which is
    // refused.
    step(0, "LatStep", 2, "t 4", "LaneChange -2 0 offset x linear");
    set("Traffic.3.Man.0.LatStep.0.LatAccMax", "3");
    ASSERT_EQ(read(), 0);
    // References into the array read just above. They hold to the end of this test because it does
    // not read or free the maneuvers again.
    const auto &a = lat(0, 0).Lat, &b = lat(0, 1).Lat, &c = lat(0, 2).Lat;
    EXPECT_EQ(lat(0, 0).LatKind, TrfLat_LaneChange);
    EXPECT_EQ(a.Relative, 1);
    EXPECT_EQ(a.Side, 1);
    EXPECT_EQ(a.nLanes, 2);
    EXPECT_EQ(a.LaneOffset, 0.5);
    EXPECT_EQ(a.Shape, TrfShape_Cubic);
    EXPECT_EQ(a.NewPath, 0);
    EXPECT_EQ(a.LatAccMaxFlag, 0); // no acceleration limit on lane changes
    EXPECT_EQ(b.NewPath, 1);
    EXPECT_EQ(b.Side, 0);
    EXPECT_EQ(b.nLanes, 1);
    EXPECT_EQ(b.LaneTypeRestrict, 1);
    EXPECT_EQ(b.RateFlag, 1);
    EXPECT_EQ(b.Rate, 0.7);
    EXPECT_EQ(c.Relative, 0);
    EXPECT_EQ(c.LaneId, -2);
    EXPECT_EQ(c.LaneOffset, 0);
}

TEST_F(TrafficManTest, LateralFailuresNameObjectAndStep)
{
    const std::string at = "Traffic object 3: lateral step 0 in maneuver 0";
    const std::string lane = "Traffic object 3: Unknown lane in lateral step 0 in maneuver 0: ";
    const std::string dyn = ", key 'Traffic.3.Man.0.LatStep.0.Dyn', file ''";
    // As with the longitudinal failures, msg may leave out the quoted text and key, which the loop
    // then adds.
    struct Case {
        const char *dyn;
        std::string msg;
    } cases[] = {
        {"LaneChange R 0 offset 0.5 cubic", lane + "'LaneChange R 0 offset 0.5 cubic' names no lane" + dyn},
        // Lane texts that are no numbers do not read as lane 0.
        {"LaneChange left 0 offset 0.5 cubic",
         lane + "'LaneChange left 0 offset 0.5 cubic' names no lane" + dyn},
        {"LaneChange R2x 0 offset 0.5 cubic",
         lane + "'LaneChange R2x 0 offset 0.5 cubic' names no lane" + dyn},
        {"LaneChange R2 0 keep 0.5 cubic",
         "Traffic object 3: Unknown motion in lateral step 0 in maneuver 0: 'LaneChange R2 0 keep "
         "0.5 cubic' is not 'LaneChange <lane> <restriction 0|1> offset|new <offset> <transition> "
         "[<rate>]'" + dyn},
        {"LaneChange R2 0 offset 0.5 jerky",
         "Traffic object 3: Unknown transition in lateral step 0 in maneuver 0: 'LaneChange R2 0 "
         "offset 0.5 jerky' names no transition" + dyn},
        {"LaneOffset 1 rate", at + " has invalid rate: 'LaneOffset 1 rate' has no number for the rate" + dyn},
        {"wiggle 2",
         "Traffic object 3: Unknown motion in lateral step 0 in maneuver 0: 'wiggle 2' names no "
         "lateral motion" + dyn},
        {"y_abs_IFF 0 1 0", "Traffic object 3: no lateral position channel specified for lateral step 0 in maneuver 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dyn);
        set("Traffic.3.nMan", "1");
        man(0, 0, 1);
        step(0, "LatStep", 0, "t 4", c.dyn);
        // Here a whole maneuver is read, so besides the message the clean-up after a failure can
        // be checked: neither the maneuver array nor the maneuver control is left behind.
        EXPECT_EQ(read(), -1);
        // each names the text and its key: rows without them take them after the message
        const std::string want =
            c.msg.find(", key '") != std::string::npos ? c.msg : c.msg + ": '" + c.dyn + "'" + dyn;
        EXPECT_EQ(errors(), std::vector<std::string>{want});
        EXPECT_EQ(motion->Man, nullptr); // everything read is freed
        EXPECT_EQ(motion->ManCtrl, nullptr);
    }
}

TEST_F(TrafficManTest, LatAccMaxRules)
{
    set("Traffic.3.nMan", "1");
    // Four steps, each breaking another rule. The read still succeeds: the values are put right
    // and an information line tells of it.
    man(0, 0, 4);
    const std::string p = "Traffic.3.Man.0.LatStep.";
    // The end velocity 1.0 and the acceleration limit do not go together, so the velocity is set
    // to 0 and the limit is kept.
    step(0, "LatStep", 0, "t 4", "y 2 1.0");
    set(p + "0.LatAccMax", "3");
    // Gets LatAccMax -2.5, which becomes 2.5, and the lower limit 0, which becomes 0.1. One step
    // can therefore produce two information lines.
    step(0, "LatStep", 1, "t 4", "y 2");
    set(p + "1.LatAccMax", "-2.5");
    set(p + "1.LatAccMinLimit", "0");
    // The limit is a distance of 40 m instead of a time, and the acceleration limit is dropped:
    // the flag stays 0 although the key is set.
    step(0, "LatStep", 2, "s 40", "y 2");
    set(p + "2.LatAccMax", "3");
    step(0, "LatStep", 3, "t 4", "y 2");
    set(p + "3.LatAccMinLimit", "-0.4");
    set(p + "3.LatAccMax", "1");
    // Throws away information lines logged so far, so that the list compared below holds those of
    // this read alone.
    LogCatch::take(LogKind_Info, false);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(lat(0, 0).Lat.LatAccMaxFlag, 1);
    EXPECT_EQ(lat(0, 0).Lat.LatAccMax, 3);
    // No lower limit is written for step 0, so this is the default. It is the same 0.1 that
    // replaces an explicit 0 in step 1.
    EXPECT_EQ(lat(0, 0).Lat.LatAccMinLimit, 0.1);
    EXPECT_EQ(lat(0, 0).Lat.EndLatVel, 0);
    EXPECT_EQ(lat(0, 1).Lat.LatAccMax, 2.5);
    EXPECT_EQ(lat(0, 1).Lat.LatAccMinLimit, 0.1);
    EXPECT_EQ(lat(0, 2).Lat.LatAccMaxFlag, 0);
    EXPECT_EQ(lat(0, 3).Lat.LatAccMinLimit, 0.4);
    const std::string at = "Traffic object 3: lateral step ";
    EXPECT_EQ(
        infos(),
        (std::vector<std::string>{
            at + "0 in maneuver 0 target lateral velocity at the end of the step was not zero. "
                 "Target velocity was set to zero.\n",
            at + "1 in maneuver 0 LatAccMax was negative, absolute value was taken.\n",
            at + "1 in maneuver 0 LatAccMinLimit was zero LatAccMinLimit is set to 0.100000 "
                 "m/s^2.\n",
            at + "2 in maneuver 0 LatAccMax cannot be specified in combination with limit "
                 "position or distance. The acceleration is ignored.\n",
            at + "3 in maneuver 0 LatAccMinLimit was negative, absolute value was taken.\n"}));
    // A pedestrian takes no acceleration limit.
    TrafficObj_FreeMan(motion.get());
    set("Traffic.3.Template.Motion.Kind", "Pedestrian");
    // The same keys are read again with the object turned into a pedestrian by its template key
    // alone; the test leaves pub.MotionKind as it was. The acceleration limit of step 0 must now
    // be off.
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(lat(0, 0).Lat.LatAccMaxFlag, 0);
}

TEST_F(TrafficManTest, RoutingChange)
{
    set("Traffic.3.nMan", "1");
    man(0, 0, 1);
    const std::string p = "Traffic.3.Man.0.LatStep.0.";
    // The routing itself stands in further keys of the step. Type "Lane" together with two ids
    // gives a dynamic path in path mode 2; the teleport test shows mode 1 for "Path".
    step(0, "LatStep", 0, "t 0", "RoutingChange");
    set(p + "Routing.Type", "Lane");
    set(p + "Routing.ObjId", "11 12");
    ASSERT_EQ(read(), 0);
    const auto &L = lat(0, 0).Lat;
    EXPECT_EQ(lat(0, 0).LatKind, TrfLat_RoutingChange);
    EXPECT_EQ(L.RoutingKind, TrfRouting_DynPath);
    EXPECT_EQ(L.PathMode, 2);
    ASSERT_EQ(L.nPath, 2);
    EXPECT_EQ(L.PathObjId[0], 11);
    EXPECT_EQ(L.PathObjId[1], 12);
    // No Offset key has been given, and the object keeps its lateral offset on the new path. With
    // an offset, as at the end of this test, the flag goes to 0.
    EXPECT_EQ(L.KeepOffset, 1);
    EXPECT_EQ(lat(0, 0).LimitValue, 0.001); // a time limit of 0 lasts one time step

    // A null ids or offset means that the key is absent, which differs from an empty text written
    // into it.
    struct Case {
        const char *type, *ids, *offset;
        std::string msg;
    } cases[] = {
        {"Path", nullptr, nullptr,
         "Traffic object 3: No path object id specified in lateral step 0 in maneuver 0: '' holds "
         "none, key 'Traffic.3.Man.0.LatStep.0.Routing.ObjId', file ''"},
        {"Route", "7", nullptr,
         "Traffic object 3: Invalid route object id in lateral step 0 in maneuver 0: '7' names no "
         "route, key 'Traffic.3.Man.0.LatStep.0.Routing.ObjId', file ''"},
        {"Ring", "7", nullptr,
         "Traffic object 3: Unknown routing type in lateral step 0 in maneuver 0: 'Ring' is none "
         "of 'Route', 'Off', 'Path', 'Lane', key 'Traffic.3.Man.0.LatStep.0.Routing.Type', file "
         "''"},
        {"Path", "7", "linear",
         "Traffic object 3: Invalid offset parameters in lateral step 0 in maneuver 0: 'linear' is "
         "no shape name followed by a number, key 'Traffic.3.Man.0.LatStep.0.Offset', file ''"},
        {"Path", "7", "wavy 1",
         "Traffic object 3: Unknown transition in lateral step 0 in maneuver 0: 'wavy 1' names no "
         "transition, key 'Traffic.3.Man.0.LatStep.0.Offset', file ''"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.msg);
        TrafficObj_FreeMan(motion.get());
        // Both keys are removed first because a row may leave them out. Without that, the ids "11
        // 12" from above would still be there for the row that expects none.
        InfoDelKey(inf, (p + "Routing.ObjId").c_str());
        InfoDelKey(inf, (p + "Offset").c_str());
        set(p + "Routing.Type", c.type);
        if (c.ids) set(p + "Routing.ObjId", c.ids);
        if (c.offset) set(p + "Offset", c.offset);
        EXPECT_EQ(read(), -1);
        EXPECT_EQ(errors(), std::vector<std::string>{c.msg});
    }
    // An offset of step shape jumps.
    TrafficObj_FreeMan(motion.get());
    set(p + "Offset", "step 1.25");
    // Builds on what the last row left: Type "Path" and id 7 are valid, so replacing the bad
    // offset text is enough to make the step readable. The step shape then gets a teleport record,
    // since a jump is no transition.
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(lat(0, 0).Lat.Target, 1.25);
    EXPECT_EQ(lat(0, 0).Lat.KeepOffset, 0);
    EXPECT_NE(lat(0, 0).Lat.Teleport, nullptr);
}

TEST_F(TrafficManTest, FollowPathAndUserStep)
{
    set("Traffic.3.nMan", "1");
    // One step that needs random numbers and one fed by a user hook, both of which change state
    // outside their own step.
    man(0, 0, 2);
    step(0, "LatStep", 0, "t 4", "FollowPath 0.3");
    step(0, "LatStep", 1, "t 4", "y_abs_User");
    // Cleared before the read, so that the 1 expected below can come from reading the
    // path-following step and from nothing earlier.
    SimCore.RandomSeedUsed = 0;
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(lat(0, 0).LatKind, TrfLat_FollowPath);
    EXPECT_EQ(lat(0, 0).Lat.FollowPathAmp, 0.3);
    EXPECT_EQ(SimCore.RandomSeedUsed, 1u); // the run records its random seed
    EXPECT_EQ(lat(0, 1).LatKind, TrfLat_yAbsUser);
    EXPECT_EQ(lat(0, 1).RoadEvalST, TrfRoadEval_PathCoM);
    // The rate belongs to the object, not to a step. One user step is enough to raise it from the
    // default 200 to the cycle frequency, and the interval follows as 1000 / 1000 = 1 cycle.
    EXPECT_EQ(motion->UpdRate, 1000); // a user step runs every cycle
    EXPECT_EQ(motion->UpdInterval, 1);
    // The flag is process-wide, so it is put back for the tests that follow.
    SimCore.RandomSeedUsed = 0;
}

// ---- combined steps ----

TEST_F(TrafficManTest, CombinedStepsFollowTheirLongitudinalHalf)
{
    set("Traffic.3.nMan", "1");
    // The last argument combines the steps: longitudinal step k and lateral step k run as one.
    // Both counts are 3, so the pairs are complete.
    man(0, 3, 3, 1);
    step(0, "LongStep", 0, "t 5", "Teleport");
    set("Traffic.3.Man.0.LongStep.0.Routing.Type", "Route");
    // Asks for 3 s and "y 1", and gets neither. Beside a teleport the lateral half takes over kind
    // and duration, otherwise it would outlast the jump.
    step(0, "LatStep", 0, "t 3", "y 1");
    step(0, "LongStep", 1, "t 5", "FreeMotion");
    set("Traffic.3.Man.0.LongStep.1.UseIFF", "0");
    // An empty lateral text beside a free motion: the kind is taken from the longitudinal half,
    // giving TrfLat_FreeMotion instead of TrfLat_None.
    step(0, "LatStep", 1, "t 5", "");
    // A time limit of 0 with the step shape, as in the single-step test, but here the one time
    // step has to reach the lateral half too.
    step(0, "LongStep", 2, "t 0", "VelTransition 10 step");
    step(0, "LatStep", 2, "t 0", "y 1");
    ASSERT_EQ(read(), 0);
    // A teleport lasts one time step whatever its limit, and so does its lateral half.
    EXPECT_EQ(lng(0, 0).LimitValue, 0.001);
    EXPECT_EQ(lat(0, 0).LatKind, TrfLat_Teleport);
    EXPECT_EQ(lat(0, 0).LimitKind, TrfLimit_t);
    EXPECT_EQ(lat(0, 0).LimitValue, 0.001);
    EXPECT_EQ(lat(0, 1).LatKind, TrfLat_FreeMotion);
    EXPECT_EQ(lat(0, 2).LimitValue, 0.001);
    EXPECT_EQ(lng(0, 2).LimitValue, 0.001);
}

TEST_F(TrafficManTest, CombinedStepRefusals)
{
    struct Case {
        // One combined step per row. A null latSup is written as an empty text, which stands for
        // no superimposed motion.
        const char *longDyn, *latDyn, *latSup;
        std::string msg;
    } cases[] = {
        {"s 100", "FollowTraj", nullptr,
         "Traffic object 3: maneuver step combination in maneuever 0 step 0 not supported: "
         "'FollowTraj' beside a longitudinal step it does not combine with, key "
         "'Traffic.3.Man.0.LatStep.0.Dyn', file ''"},
        {"FollowTraj", "y 1", nullptr,
         "Traffic object 3: longitudinal step 0 in maneuver 0 (Follow trajectory)only supported in "
         "combination with lateral maneuver step Follow trajectory: 'y 1', key "
         "'Traffic.3.Man.0.LatStep.0.Dyn', file ''"},
        {"Teleport", "", "sinus 1 2",
         "Traffic object 3: maneuver combination not supported (Free Motion, Teleport or "
         "FollowTrajectory with lateral superimposed motion 'sinus'): 'sinus 1 2', key "
         "'Traffic.3.Man.0.LatStep.0.Sup', file ''"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.longDyn);
        set("Traffic.3.nMan", "1");
        // The loop also gives the longitudinal step a routing type in all rows. A teleport without
        // one is refused for that reason, and its message would take the place of the one about
        // the combination.
        man(0, 1, 1, 1);
        step(0, "LongStep", 0, "t 5", c.longDyn);
        set("Traffic.3.Man.0.LongStep.0.Routing.Type", "Route");
        step(0, "LatStep", 0, "t 5", c.latDyn);
        set("Traffic.3.Man.0.LatStep.0.Sup", c.latSup ? c.latSup : "");
        EXPECT_EQ(read(), -1);
        EXPECT_EQ(errors(), std::vector<std::string>{c.msg});
    }
}

// ---- maneuvers ----

TEST_F(TrafficManTest, RequiredManeuverKeys)
{
    const char *p = "Traffic.3.Man.0.";
    struct Case {
        // A null value deletes the key and expects "not specified"; a text replaces the value and
        // expects "Unknown key". "self" shows that the words differ by key: it is allowed for
        // Interrupt but not for EndCond.
        const char *key, *value;
        std::string msg;
    } cases[] = {
        {"ConsiderDomain", nullptr,
         "Traffic object 3: consider domain for maneuver 0 not specified (one of 'all', 'own')"},
        {"ConsiderDomain", "mine",
         "Traffic object 3: Unknown key for maneuver 0 consider domain: 'mine' is none of 'all', "
         "'own'"},
        {"Transition.Interrupt", nullptr,
         "Traffic object 3: transition interrupt for maneuver 0 not specified (one of "
         "'terminate', 'end', 'self')"},
        {"Transition.Interrupt", "stop",
         "Traffic object 3: Unknown key for maneuver 0 transition interrupt: 'stop' is none of "
         "'terminate', 'end', 'self'"},
        {"Transition.EndCond", "self",
         "Traffic object 3: Unknown key for maneuver 0 transition end condition: 'self' is none "
         "of 'terminate', 'end'"},
        {"Transition.SimultanStart", nullptr,
         "Traffic object 3: transition simultaneous start for maneuver 0 not specified (one of "
         "'terminate', 'end')"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.msg);
        set("Traffic.3.nMan", "1");
        // Writes the required keys anew and so brings back the one that the previous row removed
        // or spoiled. Without this, later rows would stop at the earlier mistake.
        man(0, 0, 0);
        if (c.value)
            set(std::string(p) + c.key, c.value);
        else
            InfoDelKey(inf, (std::string(p) + c.key).c_str());
        EXPECT_EQ(read(), -1);
        EXPECT_EQ(errors(), std::vector<std::string>{c.msg + ", key '" + p + c.key + "', file ''"});
    }
}

TEST_F(TrafficManTest, ManeuversRegisteredWithTheirControl)
{
    set("Traffic.3.nMan", "3");
    // Maneuver 0 gets two longitudinal steps, the other two have no steps at all, which is
    // allowed. Start conditions are set for 0 and 2, leaving 1 as the one to begin with.
    man(0, 2, 0);
    man(1, 0, 0);
    man(2, 0, 0);
    set("Traffic.3.Man.0.Transition.Interrupt", "self");
    set("Traffic.3.Man.0.StartCond", "Time > 1");
    set("Traffic.3.Man.2.StartCond", "Time > 2");
    set("Traffic.3.Man.2.EndCond", "Time > 3");
    step(0, "LongStep", 0, "t 1", "a 1");
    step(0, "LongStep", 1, "t 1", "a 0");
    ASSERT_EQ(read(), 0);
    ASSERT_EQ(motion->nMan, 3);
    // The maneuvers are kept twice, in the motion record and in the maneuver control, and the two
    // counts have to agree.
    EXPECT_EQ(ManCtrl_GetManeuverCount(motion->ManCtrl), 3);
    EXPECT_EQ(motion->Man[0].State, ManSM_Initial);
    EXPECT_EQ(motion->Man[0].ExecCount, 0);
    EXPECT_EQ(motion->Man[0].nLongSteps, 2);
    // Maneuver 2 has an end condition and maneuver 1 has none. The pointer tells them apart, so
    // null has to be read as "no condition" and not as a failure.
    EXPECT_NE(motion->Man[2].EndCond, nullptr);
    EXPECT_EQ(motion->Man[1].EndCond, nullptr);
    // Returns the index of the maneuver, here 1, not a count. If more than one qualifies the
    // answer is -1, as checked further down.
    EXPECT_EQ(TrafficObj_InitialMan(motion.get()), 1); // the only one without start condition
    // Indices before the start.
    EXPECT_EQ(motion->LongManIdx, -12);
    EXPECT_EQ(motion->LatStepIdx, -12);
    EXPECT_EQ(motion->LongStepIdxQu, -12);

    TrafficObj_FreeMan(motion.get());
    set("Traffic.3.nMan", "2");
    // Now maneuvers 0 and 1 both lack a start condition. The keys of maneuver 2 are still in inf,
    // but nMan = 2 keeps them from being read.
    InfoDelKey(inf, "Traffic.3.Man.0.StartCond");
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(TrafficObj_InitialMan(motion.get()), -1); // two without start condition

    // The arguments are the number of longitudinal and of lateral steps. A maneuver with steps of
    // one kind belongs to that domain; with both kinds, or with none, it takes both.
    EXPECT_EQ(trafficObj_ManDomain(2, 0), ManDomain_Long);
    EXPECT_EQ(trafficObj_ManDomain(0, 3), ManDomain_Lat);
    EXPECT_EQ(trafficObj_ManDomain(0, 0), ManDomain_Both);
    EXPECT_EQ(trafficObj_ManDomain(1, 1), ManDomain_Both);
}

TEST_F(TrafficManTest, UpdateRateAndUnderSampling)
{
    struct Case {
        // Text of the UpdRate key, null for no key. A negative number asks for the adaptive update
        // and then runs at the default of 200.
        const char *updRate;
        int state, index;
        // Worked for the first row: rate 200 at 1000 cycles per second gives interval 1000 / 200 =
        // 5, and object 7 gets the offset 7 mod 5 = 2. The offset may exceed the interval: object
        // 3 at rate 1000 has interval 1 and offset 3.
        int rate, adaptive, interval, offset;
    } cases[] = {
        {nullptr, 1, 7, 200, 0, 5, 2},   // every 5th cycle, object 7 with offset 2
        {"-5", 1, 3, 200, 1, 5, 3},      // adaptive
        {"20", 1, 3, 50, 0, 20, 3},      // clamped up
        {"5000", 1, 3, 1000, 0, 1, 3},   // clamped to the cycle frequency
        {"1e2", 1, 3, 100, 0, 10, 3},    // a whole number written with an exponent
        {nullptr, 3, 27, 1000, 0, 1, 0}, // free motion: every cycle
        {"100", 3, 27, 100, 0, 10, 7},   // free motion below the cycle frequency: i mod 20
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.updRate ? c.updRate : "default");
        // The same object number turns up in several rows, so its key is removed before the row's
        // own text is set.
        InfoDelKey(inf, ("Traffic." + std::to_string(c.index) + ".UpdRate").c_str());
        if (c.updRate) set("Traffic." + std::to_string(c.index) + ".UpdRate", c.updRate);
        pub.State = c.state;
        // Called directly, without TrafficObj_NewMan: the object has no maneuvers, and the update
        // rate must be worked out all the same.
        ASSERT_EQ(TrafficObj_GetMan(inf, nullptr, &pub, &priv, "Traffic object", c.index, 1, 1), 0);
        EXPECT_EQ(motion->UpdRate, c.rate);
        EXPECT_EQ(motion->AdaptiveUpd, c.adaptive);
        EXPECT_EQ(motion->UpdInterval, c.interval);
        // The counter starts at the full interval, 5 for the first row, and the step time is that
        // many cycles long, 5 * 0.001 = 0.005 s.
        EXPECT_EQ(motion->UpdCounter, c.interval);
        EXPECT_DOUBLE_EQ(motion->StepTime, c.interval * 0.001);
        EXPECT_DOUBLE_EQ(motion->InvUpdInterval, 1.0 / c.interval);
        EXPECT_EQ(motion->nCycleOffset, c.offset);
        EXPECT_EQ(motion->nMan, 0);
        TrafficObj_FreeMan(motion.get());
    }
}

TEST_F(TrafficManTest, NoManeuversStillReadsGainsAndTrailersHaveNone)
{
    // A template is an info file of its own, and its keys come without the prefix
    // "Traffic.3.Template." under which the run's keys stand.
    tInfo *tmpl = InfoNew();
    InfoSetStr(tmpl, "sRouteCtrl.P", "2");
    InfoSetStr(tmpl, "sRouteCtrl.D", "0.3");
    set("Traffic.3.Template.sRouteCtrl.D", "0.4");
    ASSERT_EQ(TrafficObj_GetMan(inf, tmpl, &pub, &priv, "Traffic object 3", 3, 1, 1), 0);
    EXPECT_EQ(motion->nMan, 0);
    EXPECT_EQ(motion->sRouteCtrl.P, 2);
    EXPECT_EQ(motion->sRouteCtrl.I, 1);
    EXPECT_EQ(motion->sRouteCtrl.D, 0.4);
    EXPECT_EQ(motion->sRouteCtrl.PT2_s1, 1.55);
    EXPECT_EQ(motion->sRouteCtrl.PT2_s2, 1.75);
    InfoDelete(tmpl);

    set("Traffic.3.nMan", "1");
    man(0, 1, 0);
    step(0, "LongStep", 0, "t 1", "a 1");
    // Starts at -1 and null, so the calls below show what they really write. For a trailer the
    // count becomes 0 and the arrays stay null, although the keys describe a maneuver.
    int nMan = -1, *nLong = nullptr, *nLat = nullptr;
    EXPECT_EQ(TrafficObj_GetManStepNumber(inf, 3, &nMan, &nLong, &nLat, TrfClass_Trailer), 0);
    EXPECT_EQ(nMan, 0);
    EXPECT_EQ(nLong, nullptr);
    EXPECT_EQ(TrafficObj_GetManStepNumber(inf, 3, &nMan, &nLong, &nLat, TrfClass_Car), 1);
    EXPECT_EQ(nLong[0], 1);
    EXPECT_EQ(nLat[0], 0);
    // For a car the function allocates one entry per maneuver in each array and hands both over,
    // so the caller has to delete them.
    delete[] nLong;
    delete[] nLat;
}

TEST_F(TrafficManTest, PrintedStepLine)
{
    set("Traffic.3.nMan", "1");
    man(0, 1, 1, 1);
    step(0, "LongStep", 0, "t 4", "VelTransition 20 linear");
    set("Traffic.3.Man.0.LongStep.0.Sup", "sinus 0.5 4");
    step(0, "LatStep", 0, "t 4", "y 2");
    ASSERT_EQ(read(), 0);
    LogCatch::take(LogKind_Info, false);
    // A combined step is printed as one line, but its two halves are separate records. The copy
    // takes the longitudinal half and gets the lateral kind and target added. It shares its
    // pointers with the original, which still owns them, so nothing may be freed through the copy.
    tTrafficManStep s = lng(0, 0);
    s.LatKind = lat(0, 0).LatKind;
    s.Lat.Target = lat(0, 0).Lat.Target;
    Traffic_PrintManStep(&s);
    // The superimposed motion appears with amplitude and angular frequency, not with the period
    // that was written: period 4 becomes 2 * Pi / 4 = 1.5708.
    EXPECT_EQ(infos(), std::vector<std::string>{"t=4\tv=20\ty=2\tsin=0.5 1.5708\t\t\n"});
}

// ---- object parameters ----

TEST_F(TrafficManTest, DimensionAndOffsets)
{
    double lwh[3], off[2];
    // No key is set yet, so this reads the default box of 4.1 by 1.7 by 1.2 m, in the order
    // length, width, height.
    ASSERT_EQ(trafficObj_GetDimension(inf, nullptr, lwh, "T.", "Traffic object 3", 1), 0);
    EXPECT_EQ(lwh[0], 4.1);
    EXPECT_EQ(lwh[1], 1.7);
    EXPECT_EQ(lwh[2], 1.2);
    ASSERT_EQ(trafficObj_GetOffset(inf, nullptr, off, "T.", "Traffic object 3", 1), 0);
    EXPECT_EQ(off[0], 0);
    // The array is filled the other way round from the text: the key begins with the height z,
    // which lands in off[1], and lOff lands in off[0]. The text "0.3" alone therefore changes
    // off[1] and leaves off[0] at 0.
    EXPECT_EQ(off[1], 0.2);
    set("T.Basics.Offset", "0.3");
    ASSERT_EQ(trafficObj_GetOffset(inf, nullptr, off, "T.", "Traffic object 3", 1), 0);
    EXPECT_EQ(off[1], 0.3);
    EXPECT_EQ(off[0], 0);

    tInfo *tmpl = InfoNew();
    InfoSetStr(tmpl, "Basics.Dimension", "4.5 1.8 1.5");
    ASSERT_EQ(trafficObj_GetDimension(inf, tmpl, lwh, "T.", "Traffic object 3", 1), 0);
    EXPECT_EQ(lwh[0], 4.5);
    set("T.Basics.Dimension", "12 2.5 3.2"); // the test run overrides the template
    // Replaces the three template values together with the run's text; values of the two sources
    // are not mixed.
    ASSERT_EQ(trafficObj_GetDimension(inf, tmpl, lwh, "T.", "Traffic object 3", 1), 0);
    EXPECT_EQ(lwh[0], 12);
    EXPECT_EQ(lwh[2], 3.2);
    InfoDelete(tmpl);

    set("T.Basics.Dimension", "4 2");
    // Refused because a dimension needs three numbers. The next text has three, but a height of 0
    // fails the later check that they are positive, with a message of its own.
    EXPECT_EQ(trafficObj_GetDimension(inf, nullptr, lwh, "T.", "Traffic object 3", 1), -1);
    set("T.Basics.Dimension", "4 2 0");
    EXPECT_EQ(trafficObj_GetDimension(inf, nullptr, lwh, "T.", "Traffic object 3", 1), -1);
    // before, a height of 1.5 m and an offset of 0.3 m: a number with a tail is none
    set("T.Basics.Dimension", "4 2 1.5m");
    EXPECT_EQ(trafficObj_GetDimension(inf, nullptr, lwh, "T.", "Traffic object 3", 1), -1);
    set("T.Basics.Offset", "high");
    EXPECT_EQ(trafficObj_GetOffset(inf, nullptr, off, "T.", "Traffic object 3", 1), -1);
    set("T.Basics.Offset", "0.3m");
    EXPECT_EQ(trafficObj_GetOffset(inf, nullptr, off, "T.", "Traffic object 3", 1), -1);
    // The five refusals above, in order. A text that is no list of numbers and a number with a
    // tail share one wording, so the quoted text tells them apart.
    EXPECT_EQ(
        errors(),
        (std::vector<std::string>{
            "Traffic object 3: Wrong Dimension parameter '4 2', key 'T.Basics.Dimension', file ''",
            "Traffic object 3: Dimension values must be positive: '4 2 0', key "
            "'T.Basics.Dimension', file ''",
            "Traffic object 3: Wrong Dimension parameter '4 2 1.5m', key 'T.Basics.Dimension', "
            "file ''",
            "Traffic object 3: Wrong Offsets (z,lOff) 'high', key 'T.Basics.Offset', file ''",
            "Traffic object 3: Wrong Offsets (z,lOff) '0.3m', key 'T.Basics.Offset', file ''"}));
}

TEST_F(TrafficManTest, TwelveMetreFourWheelModel)
{
    set("Traffic.3.Template.Basics.Dimension", "12 2.5 1.2");
    set("Traffic.3.Template.Motion.Kind", "4Wheel");
    // Reads the object's parameters with neither template nor road handles. The derived values
    // checked below depend on one another, starting from the length of 12 m.
    ASSERT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              0);
    const auto &M = motion->Model;
    EXPECT_EQ(pub.MotionKind, TrfMotion_4Wheel);
    // Half of the length, as no position is given: the centre of mass lies 6 m ahead of frame 1,
    // and the front end another 6 m ahead.
    EXPECT_EQ(priv.Fr12CoM, 6);
    EXPECT_EQ(priv.CoM2Front, 6);
    EXPECT_EQ(M.Overhang[0], 1.5);
    EXPECT_EQ(M.Overhang[1], 2.0);
    // From the centre of mass to the axles: 6 - 1.5 = 4.5 m to the front and 6 - 2.0 = 4.0 m to
    // the rear, using the default overhangs. Their sum is the wheelbase of 8.5 m.
    EXPECT_DOUBLE_EQ(priv.AxleDistFront, 4.5);
    EXPECT_DOUBLE_EQ(priv.AxleDistRear, 4.0);
    EXPECT_DOUBLE_EQ(M.Wheelbase, 8.5);
    EXPECT_EQ(M.Mass, 1300);
    EXPECT_EQ(M.I[0], 650);
    // Kept as an inverse so that the motion model can multiply. The moment about the vertical axis
    // is 2600 by default, twice the mass number, and the roll moment 650 is half of it.
    EXPECT_DOUBLE_EQ(M.InvI[2], 1.0 / 2600);
    // zCoM 1.2/2 + 0.2 = 0.8 m: C_pitch 1300 * 0.8 / 0.0034906584, C_roll 1300 * 0.8 /
    // 0.0104719752.
    EXPECT_NEAR(M.C_pitch, 297938.0623, 1e-3);
    // A tenth of the pitch stiffness just above, so a change to the stiffness has to show up here
    // as well.
    EXPECT_NEAR(M.D_pitch, 29793.80623, 1e-4);
    EXPECT_NEAR(M.C_roll, 99312.68745, 1e-4);
    EXPECT_DOUBLE_EQ(priv.zCoM, 0.8);
    // Markers: front at the front axle, rear 0.2 m behind the rear axle, both from the CoM.
    EXPECT_DOUBLE_EQ(M.MarForw, 4.5);
    EXPECT_DOUBLE_EQ(M.MarBackw, -4.2);
    EXPECT_NEAR(M.SteerCtrl.AngMax, 40 * Pi / 180, 1e-7);
    EXPECT_NEAR(M.SteerCtrl.VelLimStr2ST, 0.2 / 3.6, 1e-15);
    EXPECT_DOUBLE_EQ(M.SteerCtrl.PT2_s1, 8.5 * 0.31);
    // The smallest turning radius follows from wheelbase and steering limit: 8.5 / sin(40 degrees)
    // is about 13.22 m.
    EXPECT_NEAR(M.RTurnMin, 8.5 / std::sin(40 * Pi / 180), 1e-5);
    EXPECT_DOUBLE_EQ(M.LCfCr, 8.5 * 140000.0 * 120000.0);
    // Rear stiffness times rear distance minus front stiffness times front distance: 480000 -
    // 630000 = -150000. The sign counts, since the two axle distances differ.
    EXPECT_DOUBLE_EQ(M.CrLrCfLf, 120000.0 * 4.0 - 140000.0 * 4.5);
    // Distance from the middle of the rear end to a front corner: the full length 12, half the
    // width 1.25 and half the height 0.6 give sqrt(144 + 1.5625 + 0.36), about 12.08 m.
    EXPECT_NEAR(pub.Envelope.Radius, std::sqrt(144 + 6.25 / 4 + 1.44 / 4), 1e-12);
    EXPECT_EQ(pub.Envelope.nAreas, 6);

    // Longer than 13 m: no pitch.
    Traffic_ClearPools();
    set("Traffic.3.Template.Basics.Dimension", "14 2.5 1.2");
    // The same object is read a second time with 14 m. A stiffness of 0 stands for "no pitch"
    // here, so code dividing by it would have to check first.
    ASSERT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              0);
    EXPECT_EQ(motion->Model.C_pitch, 0);
}

// The number lists of an object read their comments as the start and the table reader do ("#"
// to the end, "#<...>" within the list): the twelve-metre model above with comments in every
// list gives the same numbers. The object took "1.5 #<front> 2" for one number (and refused the
// overhang) where its start took two.
TEST_F(TrafficManTest, CommentsInTheNumberListsAreNoneOfTheirNumbers)
{
    set("Traffic.3.Template.Basics.Dimension", "12 #<length> 2.5 1.2 # m");
    set("Traffic.3.Template.Basics.Offset", "0.2 #<z> 0 # m");
    set("Traffic.3.Template.Motion.Kind", "4Wheel");
    set("Traffic.3.Template.Motion.Overhang", "1.5 #<front> 2 # rear");
    set("Traffic.3.Template.Motion.I", "650 #<x> 2600 2600 # kg m^2");
    set("Traffic.3.Template.Attrib", "7 #<first> 8 # two");
    set("Traffic.3.DetectMask", "0 #<radar> 1 # camera only");
    // One read covers all seven lists. Both comment forms occur in most of them, so a reader that
    // stopped at the first "#" would find too few numbers and fail the read or the checks below.
    ASSERT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              0);
    const auto &M = motion->Model;
    EXPECT_EQ(pub.Length, 12);
    EXPECT_EQ(pub.Height, 1.2);
    EXPECT_EQ(M.Overhang[0], 1.5);
    EXPECT_EQ(M.Overhang[1], 2.0);
    EXPECT_DOUBLE_EQ(M.Wheelbase, 8.5);
    EXPECT_EQ(M.I[0], 650);
    EXPECT_EQ(M.I[2], 2600);
    // 1.2 / 2 + 0.2 = 0.8 m. It needs the height from one list and the offset from another, so
    // both must have been read past their comments.
    EXPECT_DOUBLE_EQ(priv.zCoM, 0.8);
    EXPECT_EQ(pub.nAttrib, 2);
    EXPECT_EQ(pub.Attrib[1], 8);
    // The flags of "0 1" become bits: the first counts 1, the second 2. The mask is 2, and with
    // both flags set it would be 3.
    EXPECT_EQ(pub.DetectMask, 2);
}

TEST_F(TrafficManTest, MotionModelFailures)
{
    struct Case {
        // The key is given without the prefix "Traffic.3.Template.", which the loop adds. "100
        // 200" fails for having two numbers, while "100 200 0" has the right count and fails later
        // because a moment is 0.
        const char *key, *value;
        std::string msg;
    } cases[] = {
        {"Motion.Overhang", "1 2 3", "Traffic object 3: overhang parameter invalid"},
        {"Motion.I", "100 200", "Traffic object 3: inertia parameter invalid"},
        {"Motion.mass", "0",
         "Traffic object 3: Value '0' is not above 0 kg, key 'Traffic.3.Template.Motion.mass', "
         "file ''"},
        {"Motion.mass", "-1400",
         "Traffic object 3: Value '-1400' is not above 0 kg, key 'Traffic.3.Template.Motion.mass', "
         "file ''"},
        {"Motion.I", "100 200 0", "Traffic object 3: mass and inertia must be positive"},
        {"Motion.HitchRearPos", "1", "Traffic object 3: rear hitch parameter invalid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.msg);
        // A separate info file for each row. In the shared one the broken key of an earlier row
        // would remain and be reported first.
        tInfo *run = InfoNew();
        InfoSetStr(run, "Traffic.3.Template.Motion.Kind", "4Wheel");
        InfoSetStr(run, (std::string("Traffic.3.Template.") + c.key).c_str(), c.value);
        EXPECT_EQ(trafficObj_GetParamPost(run, nullptr, nullptr, nullptr, nullptr, nullptr, &pub,
                                          &priv, 3, 1),
                  -1);
        // Two errors are expected: the cause, then the line of the calling function that gives up
        // on the motion model. Their order shows that the cause is logged where it is found.
        EXPECT_EQ(errors(), (std::vector<std::string>{
                                c.msg, "Traffic object 3: Failed to get motion model parameters"}));
        InfoDelete(run);
    }
}

TEST_F(TrafficManTest, MotionKindsThatFail)
{
    set("Traffic.3.Template.Motion.Kind", "SemiTrailer");
    // The object is still a car, and the kind is refused for that before any model parameter is
    // read. That is why its message is not followed by the one about failed model parameters.
    EXPECT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              -1);
    priv.ObjectClass = TrfClass_Trailer; // a semitrailer needs its front hitch
    EXPECT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              -1);
    // A ball has to be refused for its routing, not its class, so the class is changed to one that
    // fits first.
    priv.ObjectClass = TrfClass_Toy;
    priv.Routing.Kind = TrfRouting_DynPath;
    set("Traffic.3.Template.Motion.Kind", "Ball");
    EXPECT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              -1);
    EXPECT_EQ(
        errors(),
        (std::vector<std::string>{
            "Traffic object 3: MotionKind_SemiTrailer only for object class Trailer available",
            "Traffic object 3: front hitch parameter missing or invalid",
            "Traffic object 3: Failed to get motion model parameters",
            "Traffic object 3: ball model not supported on dynamic path",
            "Traffic object 3: Failed to get motion model parameters"}));
    // Unknown kind text: Course; masses by kind.
    int kind = -1;
    // Unlike most readers here, an unknown word is no error: the kind falls back to Course,
    // overwriting the -1 put in before.
    trafficObj_GetMotionKindByStr(&kind, "Hovercraft");
    EXPECT_EQ(kind, TrfMotion_Course);
    EXPECT_EQ(trafficObj_GetMotionMass(inf, nullptr, TrfMotion_Ball, "X."), 0.43);
    EXPECT_EQ(trafficObj_GetMotionMass(inf, nullptr, TrfMotion_2Wheel, "X."), 280);
    // A kind without a default mass gives 0, so the result cannot be used as a divisor unchecked.
    EXPECT_EQ(trafficObj_GetMotionMass(inf, nullptr, 6, "X."), 0);
    char buf[18];
    // "Pedestrian" takes 11 bytes with its end mark, yet a buffer of 11 is refused below. The size
    // asked for is fixed and does not depend on the name; 12 bytes would also hold "SemiTrailer".
    EXPECT_EQ(trafficObj_GetMotionKindStr(TrfMotion_Pedestrian, buf, 12), 0);
    EXPECT_STREQ(buf, "Pedestrian");
    EXPECT_EQ(trafficObj_GetMotionKindStr(TrfMotion_Pedestrian, buf, 11), -1);
}

TEST_F(TrafficManTest, AttributesRadarClassDetectionMaskAndInfo)
{
    set("Traffic.3.Template.Attrib", "1 2 3 4 5 6 7 8 9 10 11 12");
    set("Traffic.3.Template.RCSClass", "RCS_Spaceship");
    set("Traffic.3.DetectMask", "0 1");
    // The list of lines ends with nullptr, without which the function would read on past its
    // arguments. The object's Info then holds the lines joined by a line break.
    InfoSetTxtV(inf, "Traffic.3.Info", "first line", "second", nullptr);
    ASSERT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              0);
    // Of twelve attributes the first ten are kept and a warning is logged. The radar class nobody
    // knows is likewise a warning and leaves TrfRCS_Invalid; neither stops the read.
    EXPECT_EQ(pub.nAttrib, 10);
    EXPECT_EQ(pub.Attrib[9], 10);
    EXPECT_EQ(pub.RCSClass, TrfRCS_Invalid);
    EXPECT_EQ(pub.DetectMask, 2);
    EXPECT_STREQ(pub.Info, "first line\nsecond");
    EXPECT_EQ(
        LogCatch::take(LogKind_Warn, false),
        (std::vector<std::string>{"Traffic object 3: only 10 attributes are taken into account",
                                  "Traffic object 3: Invalid RCS-Class "}));

    int rcs = 0;
    EXPECT_EQ(trafficObj_GetRCSClassByStr(&rcs, "RCS_Truck"), 0);
    EXPECT_EQ(rcs, 4);
    char buf[18];
    // "RCS_GuardRailPost" has 17 characters and fills the 18 bytes exactly. A size of 17 is
    // refused below for class 3 too, so the size is checked without regard to the name.
    EXPECT_EQ(trafficObj_GetRCSClassStr(5, buf, 18), 0);
    EXPECT_STREQ(buf, "RCS_GuardRailPost");
    // A class number without a name is no failure: the result is 0 and the text empty.
    EXPECT_EQ(trafficObj_GetRCSClassStr(9, buf, 18), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(trafficObj_GetRCSClassStr(3, buf, 17), -1);

    unsigned char mask = 0;
    ASSERT_EQ(trafficObj_GetDetectMask(inf, "Traffic.4.", "Traffic object 4", 1, &mask, 1), 0);
    // Both flags are on when the key is missing, giving 1 + 2 = 3. A key with a single flag is
    // refused rather than filled up with the default.
    EXPECT_EQ(mask, 3); // default "1 1"
    set("Traffic.4.DetectMask", "1");
    EXPECT_EQ(trafficObj_GetDetectMask(inf, "Traffic.4.", "Traffic object 4", 1, &mask, 1), -1);
    // before, read as the flags 1 and 1
    set("Traffic.4.DetectMask", "1 1x");
    EXPECT_EQ(trafficObj_GetDetectMask(inf, "Traffic.4.", "Traffic object 4", 1, &mask, 1), -1);
    EXPECT_EQ(errors(),
              (std::vector<std::string>{
                  "Traffic object 4: Wrong parameters for detection mask '1', key "
                  "'Traffic.4.DetectMask', file ''",
                  "Traffic object 4: Wrong parameters for detection mask '1 1x', key "
                  "'Traffic.4.DetectMask', file ''"}));
}

TEST_F(TrafficManTest, SpeedUnitScalesManeuverTargets)
{
    set("Traffic.SpeedUnit", "kmh");
    set("Traffic.3.nMan", "1");
    man(0, 1, 0);
    step(0, "LongStep", 0, "t 4", "VelTransition 36 linear");
    // trafficObj_GetParamPost reads the maneuvers into an array that must already be there, so it
    // is made by hand before the call.
    ASSERT_EQ(TrafficObj_NewMan(motion.get(), 1, "Traffic object 3", 1), 0); // the first pass's
    ASSERT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              0);
    // 36 km/h / 3.6 = 10 m/s. The factor is set by the unit key and reaches the step through
    // priv.SpeedFactor, where read() would pass it as an argument.
    EXPECT_NEAR(lng(0, 0).Long.TargetVel, 10, 1e-12);
    EXPECT_NEAR(priv.SpeedFactor, 1 / 3.6, 1e-15);
}

TEST_F(TrafficManTest, GeometryPoolSharesEntries)
{
    // The lengths decide the sharing: 4.5005 is 0.0005 away from 4.5 and counts as equal, 4.502 is
    // 0.002 away and does not.
    const double col[3] = {1, 0, 0}, lwh[3] = {4.5, 1.8, 1.5}, lwh2[3] = {4.5005, 1.8, 1.5},
                 lwh3[3] = {4.502, 1.8, 1.5}, hitch[2] = {0, 0};
    const int a = Traffic_AddGeoObj("Car.obj", 1, 0, 5, col, lwh, 0.2, 2.25, hitch, 0, 1);
    const int b = Traffic_AddGeoObj("Car.obj", 1, 0, 5, col, lwh2, 0.2, 2.25, hitch, 0, 1);
    const int c = Traffic_AddGeoObj("Car.obj", 1, 0, 5, col, lwh3, 0.2, 2.25, hitch, 0, 1);
    // Equal to the first entry in all but the file name, which is enough for an entry of its own.
    const int d = Traffic_AddGeoObj("Van.obj", 1, 0, 5, col, lwh, 0.2, 2.25, hitch, 0, 1);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0); // within 0.001
    EXPECT_EQ(c, 1);
    EXPECT_EQ(d, 2);
    int n = 0;
    const tTrafficGeoObj *g = Traffic_GetGeoObjs(&n);
    // Four objects were added and three entries exist. The index returned is the place in this
    // array, so entry 2 must be the van.
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(g[2].FName, "Van.obj");
}

TEST_F(TrafficManTest, ScriptsWithoutFileNameAreSkipped)
{
    set("Traffic.3.Script.N", "3");
    set("Traffic.3.Script.1.FName", "wave.tcl");
    InfoSetTxtV(inf, "Traffic.3.Script.1.Args", "-speed", "2", nullptr);
    set("Traffic.3.Script.2.FName", "blink.tcl");
    ASSERT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              0);
    int n = 0;
    const tTrafficScriptObj *s = Traffic_GetScriptObjs(&n);
    // One entry for the object, not one per script. Script 0 has no file name and is left out, and
    // the remaining two move up to items 0 and 1.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(s[0].TrfIndex, 3);
    ASSERT_EQ(s[0].nScripts, 2);
    EXPECT_STREQ(s[0].Items[0].FName, "wave.tcl");
    EXPECT_EQ(s[0].Items[0].nArgs, 2);
    EXPECT_EQ(s[0].Items[0].ArgSize, 9); // "-speed\0" "2\0"
    // Compared as bytes because the block has zeros inside, where a string comparison would stop.
    // The expected text is split in two literals since "\0" directly followed by "2" would be read
    // as one octal escape. Length: 6 + 1 for "-speed" and 1 + 1 for "2", together 9.
    EXPECT_EQ(std::memcmp(s[0].Items[0].Args,
                          "-speed\0"
                          "2",
                          9),
              0);
    EXPECT_STREQ(s[0].Items[1].FName, "blink.tcl");
    // Names plus 2 each, and the argument block.
    EXPECT_EQ(s[0].TotalSize, (8 + 2) + (9 + 2) + 9);
}

// A script count is taken as far as the test run gives scripts: a billion with scripts 0 and 4
// (and 2 with arguments only) reads those two at once, and the count that promises more is
// warned about by its key; a count with no script at all reads none. An object shows at most 255
// scripts: 256 with a file name are refused by the count's key (before, the start failed with
// no word of why).
TEST_F(TrafficManTest, ScriptsAreThoseTheTestRunGives)
{
    const std::string tail = ", key 'Traffic.3.Script.N', file ''";
    set("Traffic.3.Script.N", "1000000000");
    set("Traffic.3.Script.0.FName", "wave.tcl");
    InfoSetTxtV(inf, "Traffic.3.Script.2.Args", "-speed", "2", nullptr);
    set("Traffic.3.Script.4.FName", "blink.tcl");
    // The same call is made for each script count, with the keys changed in between. It captures
    // the fixture by reference, so it sees the changed keys.
    auto post = [&] {
        return trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub,
                                       &priv, 3, 1);
    };
    ASSERT_EQ(post(), 0);
    int n = 0;
    const tTrafficScriptObj *s = Traffic_GetScriptObjs(&n);
    ASSERT_EQ(n, 1);
    // Scripts 0 and 4 end up side by side as items 0 and 1; script 2 has arguments but no file
    // name and takes no place. The work depends on the keys present, not on the billion promised.
    ASSERT_EQ(s[0].nScripts, 2);
    EXPECT_STREQ(s[0].Items[0].FName, "wave.tcl");
    EXPECT_STREQ(s[0].Items[1].FName, "blink.tcl");
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{"Value '1000000000' counts more scripts than the test run "
                                       "gives: the last one begins with 'Traffic.3.Script.4.'" +
                                       tail});

    InfoDelKey(inf, "Traffic.3.Script.0.FName");
    InfoDelKey(inf, "Traffic.3.Script.2.Args");
    InfoDelKey(inf, "Traffic.3.Script.4.FName");
    set("Traffic.3.Script.N", "3");
    // Without clearing, the entry from the first read would still be counted and hide that this
    // read adds none.
    Traffic_ClearPools();
    ASSERT_EQ(post(), 0);
    Traffic_GetScriptObjs(&n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{"Value '3' counts scripts, but the test run gives none of "
                                       "them" +
                                       tail});

    // Both sides of the limit. The file names written for 255 are still there in the second round,
    // which adds number 255, the 256th script.
    for (int given : {255, 256}) {
        SCOPED_TRACE(given);
        Traffic_ClearPools();
        set("Traffic.3.Script.N", std::to_string(given));
        for (int j = 0; j < given; j++)
            set("Traffic.3.Script." + std::to_string(j) + ".FName", "s.tcl");
        const bool fits = given <= Traffic_nScriptsMax;
        EXPECT_EQ(post(), fits ? 0 : -1);
        Traffic_GetScriptObjs(&n);
        // A refused object leaves nothing in the pool, not even its first 255 scripts.
        EXPECT_EQ(n, fits ? 1 : 0);
        const std::vector<std::string> refused = {
            "Value '256': 256 scripts with a file name, beyond the limit of 255 of an object" +
            tail};
        EXPECT_EQ(errors(), fits ? std::vector<std::string>{} : refused);
    }
}

TEST_F(TrafficManTest, RoutingExtension)
{
    tTrfRoutingExtend r{};
    set("Traffic.Routing.ExtendList.nJunctionMax", "4");
    set("Traffic.3.Routing.ExtendList.CornerView.distAfterJunc", "45");
    // The object's own prefix is looked up first, then the general "Traffic.". So the distance 45
    // comes from object 3, the junction count 4 from the general key, and the rest from the
    // defaults.
    RoutingExtendParam_ReadIn(inf, "Traffic.3.", inf, "Traffic.", &r, 1);
    EXPECT_EQ(r.nJunctionMax, 4);
    EXPECT_EQ(r.distAfterFirstJunc, 100);
    EXPECT_EQ(r.considerAngle, 0);
    EXPECT_EQ(r.distBeforeJunc, 70);
    EXPECT_EQ(r.distAfterJunc, 45);
    // The last argument is 0 this time: values found nowhere become -1 in place of the default, so
    // the caller can tell that they were not given. The general key is still found.
    RoutingExtendParam_ReadIn(inf, "Traffic.5.", inf, "Traffic.", &r, 0);
    EXPECT_EQ(r.nJunctionMax, 4);
    EXPECT_EQ(r.distAfterFirstJunc, -1);
    EXPECT_EQ(r.distAfterJunc, -1);
    // A prefix too long for the stack key is read whole all the same.
    const std::string longPre = "Traffic." + std::string(240, 'x') + ".";
    set(longPre + "Routing.ExtendList.CornerView.distBeforeJunc", "55");
    RoutingExtendParam_ReadIn(inf, longPre.c_str(), inf, "Traffic.", &r, 1);
    EXPECT_EQ(r.distBeforeJunc, 55);
    EXPECT_EQ(r.nJunctionMax, 4);
    // An object's usual prefix: its keys are put together without operator new.
    if (testAllocCountingWorks()) {
        // The counter is set to 0 and the counting switched on right around the call. Expectations
        // stay outside the window because the test framework may allocate on its own.
        TestAllocs = 0;
        TestCountAllocs = true;
        RoutingExtendParam_ReadIn(inf, "Traffic.3.", inf, "Traffic.", &r, 1);
        TestCountAllocs = false;
        EXPECT_EQ(TestAllocs.load(), 0);
        EXPECT_EQ(r.distAfterJunc, 45);
    }
}

TEST_F(TrafficManTest, GeometryPoolKeptWhenMemoryRunsOut)
{
    const double col[3] = {0, 0, 1}, lwh[3] = {4, 2, 1.5}, lwh2[3] = {5, 2, 1.5}, hitch[2] = {0, 0};
    // A first entry, made before allocations begin to fail, gives the pool something it could
    // lose.
    ASSERT_EQ(Traffic_AddGeoObj("A.obj", 0, 0, 5, col, lwh, 0.2, 2, hitch, 0, 1), 0);
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocation counting not in use";
    // Makes the first counted allocation fail. It is reset to -1 after the call, or later
    // allocations in the same program could fail too.
    TestFailAllocAt = 0;
    TestCountAllocs = true;
    const int failed = Traffic_AddGeoObj("B.obj", 0, 0, 5, col, lwh2, 0.2, 2, hitch, 0, 1);
    TestCountAllocs = false;
    TestFailAllocAt = -1;
    EXPECT_EQ(failed, -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Traffic: failed to initialize geometry pool"});
    // The entry of the first object is still there, the next one follows it.
    EXPECT_EQ(Traffic_AddGeoObj("A.obj", 0, 0, 5, col, lwh, 0.2, 2, hitch, 0, 1), 0);
    // Index 1 shows that the failed attempt neither took a place in the pool nor raised its count.
    EXPECT_EQ(Traffic_AddGeoObj("B.obj", 0, 0, 5, col, lwh2, 0.2, 2, hitch, 0, 1), 1);
}

TEST_F(TrafficManTest, ReferenceEntitiesOfSpeedAndLaneSteps)
{
    const std::string p = "Traffic.3.Man.0.LongStep.0.";
    set(p + "Limit", "t 5");
    struct Case {
        const char *dyn, *ref;
        // Mode 0 is a difference, mode 1 a factor. A difference is a speed and gets scaled, 18 /
        // 3.6 = 5 m/s; a factor has no unit, so 0.8 stays 0.8 although the same speed factor is
        // passed.
        int mode, cont;
        double value;
    } cases[] = {
        {"VelTransition 18 linear", "Ego delta 0", 0, 0, 5}, // 18 km/h more than the ego
        {"VelTransition 0.8 linear", "Ego factor 0", 1, 0, 0.8},
        {"VelTransition 0.8 rate 1.5", "Ego factor 1", 1, 1, 0.8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ref);
        set(p + "Dyn", c.dyn);
        set(p + "Reference", c.ref);
        tTrafficManStep s{};
        ASSERT_EQ(readLong(&s, 0, 1 / 3.6), 0);
        EXPECT_EQ(s.Long.RefFlag, 1);
        EXPECT_EQ(s.Long.RefValueMode, c.mode);
        EXPECT_NEAR(s.Long.RefValue, c.value, 1e-12);
        EXPECT_EQ(s.Long.RefContinuous, c.cont);
        if (c.cont) {
            // A continuous reference keeps following the other object and needs a record of its
            // own, whose acceleration limit is the rate from the Dyn text. Other rows keep just
            // the id, and -1 stands for the ego.
            ASSERT_NE(s.Long.RelCont, nullptr);
            EXPECT_EQ(s.Long.RelCont->AccLimit, 1.5);
        } else {
            EXPECT_EQ(s.Long.RefId, -1);
        }
        // The step is the test's own, so the record would otherwise leak once per round.
        ManUtils_RelativeContTargetSpeed_Delete(s.Long.RelCont);
    }
    const std::string at = "Traffic object 3: longitudinal step 0 in maneuver 0";
    struct Bad {
        const char *dyn, *ref;
        std::string msg;
    } bad[] = {
        {"VelTransition 1 linear", "Ego factor",
         at + " has invalid number of reference parameters: 'Ego factor' is not '<entity> "
              "delta|factor <continuous 0|1>', key 'Traffic.3.Man.0.LongStep.0.Reference', file "
              "''"},
        {"VelTransition 1 linear", "Ego times 0",
         at + " has unknown value type for relative speed target: 'Ego times 0' is neither "
              "'delta' nor 'factor', key 'Traffic.3.Man.0.LongStep.0.Reference', file ''"},
        {"VelTransition 1 linear", "Ego factor 1",
         at + " continuous relative speed target only available in combination with transition "
              "rate: 'Ego factor 1', key 'Traffic.3.Man.0.LongStep.0.Reference', file ''"},
        {"VelTransition x rate 1", "Ego factor 1",
         at + " has invalid target factor/deviation from reference object speed: 'VelTransition x "
              "rate 1', key 'Traffic.3.Man.0.LongStep.0.Dyn', file ''"},
        {"VelTransition 1 linear", "Nobody factor 0",
         "Traffic object 3: Invalid reference entity\n"},
    };
    for (const Bad &c : bad) {
        SCOPED_TRACE(c.msg);
        set(p + "Dyn", c.dyn);
        set(p + "Reference", c.ref);
        tTrafficManStep s{};
        // The speed factor is left at 1 here because these rows fail before a scaled value could
        // matter. The last row's text is fine in form, but the entity named does not exist.
        EXPECT_EQ(readLong(&s), -1);
        EXPECT_EQ(errors(), std::vector<std::string>{c.msg});
    }

    // A lane change beside the ego: the lane counts from the ego's; "L1" is no such number.
    set("Traffic.3.nMan", "1");
    man(0, 0, 1);
    step(0, "LatStep", 0, "t 4", "LaneChange -1 0 offset 0.2 linear");
    set("Traffic.3.Man.0.LatStep.0.Reference", "Ego");
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(lat(0, 0).Lat.Relative, 1);
    // The number is kept with its sign as a lane count from the reference, -1 meaning one lane off
    // the ego's. LaneId and Side are the fields used without a reference.
    EXPECT_EQ(lat(0, 0).Lat.RelLaneNo, -1);
    EXPECT_EQ(lat(0, 0).Lat.RefId, -1);
    TrafficObj_FreeMan(motion.get());
    // The Reference key set above is still there, and it changes how the lane is read: "L1", valid
    // for a lane change on its own, is refused here.
    step(0, "LatStep", 0, "t 4", "LaneChange L1 0 offset 0.2 linear");
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "Traffic object 3: Unknown lane in lateral step 0 in maneuver 0: "
                            "'LaneChange L1 0 offset 0.2 linear' names no lane, key "
                            "'Traffic.3.Man.0.LatStep.0.Dyn', file ''"});

    // A lane offset beside the ego needs the road handles.
    set("Traffic.3.nMan", "1");
    man(0, 0, 1);
    step(0, "LatStep", 0, "t 4", "LaneOffset 0.5 linear");
    set("Traffic.3.Man.0.LatStep.0.Reference", "Ego");
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(lat(0, 0).Lat.RefFlag, 1);
    EXPECT_EQ(lat(0, 0).Lat.RefId, -1);
    EXPECT_EQ(motion->NeedsRoadHandle, 1);
}

TEST_F(TrafficManTest, CommandsOfCombinedStepsComeFromTheLongitudinalStep)
{
    set("Traffic.3.nMan", "2");
    // Maneuver 0 has combined steps and maneuver 1 has not. The same commands are written for all
    // three steps, so differences in the result come from the combining alone.
    man(0, 1, 1, 1);
    man(1, 0, 1, 0);
    step(0, "LongStep", 0, "t 4", "a 1");
    step(0, "LatStep", 0, "t 4", "y 1");
    step(1, "LatStep", 0, "t 4", "y 1");
    for (const char *p : {"Traffic.3.Man.0.LongStep.0.Cmds", "Traffic.3.Man.0.LatStep.0.Cmds",
                          "Traffic.3.Man.1.LatStep.0.Cmds"})
        InfoSetTxtV(inf, p, "x = 1", "x = x + 1", nullptr);
    ASSERT_EQ(read(), 0);
    EXPECT_NE(lng(0, 0).Cmds, nullptr);
    // In a combined pair the commands would run twice if both halves kept them, so the lateral
    // half's are dropped. The uncombined lateral step of maneuver 1 keeps its own.
    EXPECT_EQ(lat(0, 0).Cmds, nullptr);
    EXPECT_NE(lat(1, 0).Cmds, nullptr);
}

// An object read under another number's keys (as the generator reads every object it makes)
// names itself in the messages of its step commands, whether the commands are a longitudinal or a
// lateral step's.
TEST_F(TrafficManTest, CommandErrorsNameTheObjectNotItsKeyNumber)
{
    struct Case {
        const char *dir, *stepNo;
    };
    for (const Case &c : {Case{"LongStep", "LongStepNo"}, Case{"LatStep", "LatStepNo"}}) {
        SCOPED_TRACE(c.dir);
        InfoDelete(inf);
        // Starts again with empty keys, since the broken commands of the first round would
        // otherwise be reported before those of the second.
        inf = InfoNew();
        set("Traffic.3.nMan", "1");
        man(0, 1, 1);
        step(0, "LongStep", 0, "t 4", "a 1");
        step(0, "LatStep", 0, "t 4", "y 1");
        InfoSetTxtV(inf, (std::string("Traffic.3.Man.0.") + c.dir + ".0.Cmds").c_str(), "x = = 1", nullptr);
        TrafficObj_FreeMan(motion.get());
        ASSERT_EQ(TrafficObj_NewMan(motion.get(), 1, "Traffic object 9", 1), 0);
        // The object is number 9 but its keys are those of number 3, given by the last argument.
        // The maneuvers are found under "Traffic.3.", and the messages have to speak of object 9.
        EXPECT_EQ(TrafficObj_GetMan(inf, nullptr, &pub, &priv, "Traffic object 9", 9, 1.0, 1, 3), -1);
        const std::vector<std::string> e = errors();
        ASSERT_EQ(e.size(), 1u);
        const std::string want = std::string("Traffic object 9 ManNo 0 ") + c.stepNo + " 0 ManCmds:  line 1: syntax error";
        // Just the beginning is compared, up to "syntax error", so that what the command parser
        // adds after it may change.
        EXPECT_EQ(e[0].substr(0, want.size()), want) << e[0];
    }
}

TEST_F(TrafficManTest, FreeMotionAndTeleportKeys)
{
    const std::string p = "Traffic.3.Man.0.LongStep.0.";
    tTrafficManStep s{};
    set(p + "Limit", "s_abs 100");
    set(p + "Dyn", "FreeMotion");
    set(p + "UseIFF", "0");
    set(p + "IgnoreRoadPositioning", "1");
    // Read with combined = 1, otherwise the free motion would be refused at once. What fails is
    // the pair: with road positioning ignored, a limit on the road coordinate is not accepted.
    EXPECT_EQ(readLong(&s, 1), -1);
    const std::string at = "Traffic object 3: longitudinal step 0 in maneuver 0";
    EXPECT_EQ(errors(),
              (std::vector<std::string>{
                  at + " (Free Motion) with activated IgnoreRoadPositioning not supported in "
                       "combination with limit Position: '1', key '" +
                  p + "IgnoreRoadPositioning', file ''"}));
    // A replay of the file input takes its restart flag and time offset.
    set(p + "Limit", "t 5");
    set(p + "UseIFF", "1");
    set(p + "Restart", "1");
    set(p + "tOffset", "2.5");
    s = {};
    EXPECT_EQ(readLong(&s, 1), 0);
    EXPECT_EQ(s.LongKind, TrfLong_FreeMotion);
    EXPECT_EQ(s.Long.UseIFF, 1);
    EXPECT_EQ(s.Long.Restart, 1);
    EXPECT_EQ(s.Long.tOffset, 2.5);
    EXPECT_TRUE(errors().empty());

    // Teleport: velocity scaled, paths kept up to 10 with a warning, one time step.
    s = {};
    set(p + "Limit", "t 5");
    set(p + "Dyn", "Teleport");
    set(p + "Start.Velocity", "72");
    set(p + "Routing.Type", "Path");
    set(p + "Routing.ObjId", "1 2 3 4 5 6 7 8 9 10 11 12");
    set(p + "StartPos.Type", "Global");
    set(p + "StartPos", "100 5 0.5");
    set(p + "StartPos.Orientation.Type", "Absolute");
    set(p + "StartPos.Orientation", "0 0 90");
    // Three things are converted on the way: the start velocity 72 / 3.6 = 20 m/s, the yaw from 90
    // degrees to Pi / 2, and the time limit of 5 s to one time step.
    ASSERT_EQ(readLong(&s, 1, 1 / 3.6), 0);
    ASSERT_NE(s.Long.Target, nullptr);
    EXPECT_EQ(s.Long.Target->Desc.Kind, PosKind_Global);
    EXPECT_EQ(s.Long.Target->Desc.Pos[0], 100);
    EXPECT_EQ(s.Long.Target->Desc.Pos[1], 5);
    EXPECT_EQ(s.Long.Target->Desc.Pos[2], 0.5);
    EXPECT_NEAR(s.Long.Target->Orient.Yaw, Pi / 2, 1e-7);
    // The target position is allocated for the step, and the step belongs to the test. It must be
    // deleted before s is cleared, or the pointer is lost.
    delete s.Long.Target;
    EXPECT_NEAR(s.Long.StartVel, 20, 1e-12);
    EXPECT_EQ(s.Long.RoutingKind, TrfRouting_DynPath);
    EXPECT_EQ(s.Long.PathMode, 1);
    // Twelve ids are written and the first ten kept. This is a warning, and the teleport stays
    // usable.
    EXPECT_EQ(s.Long.nPath, 10);
    EXPECT_EQ(s.Long.PathObjId[9], 10);
    EXPECT_EQ(s.LimitValue, 0.001);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false),
              std::vector<std::string>{
                  "Traffic object 3: Maximum number of dynamic paths in longitudinal "
                  "step 0 in maneuver 0 exceeded. Value is limited to 10 paths."});
    // A relative position needs a known reference entity (class 2).
    s = {};
    set(p + "StartPos.Type", "RelativeGlobal");
    set(p + "StartPos.Reference", "Nobody");
    EXPECT_EQ(readLong(&s, 1), -1);
    // Also needed after a failed read, as the target may have been allocated before the mistake
    // was found; if it was not, the pointer is null and delete does nothing.
    delete s.Long.Target;
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"2: Traffic object 3: Invalid reference entity in "
                                       "longitudinal step 0 in maneuver 0 (2)"});
    s = {};
    set(p + "StartPos.Reference", "Ego");
    ASSERT_EQ(readLong(&s, 1), 0);
    EXPECT_EQ(s.Long.Target->Desc.Kind, PosKind_RelativeGlobal);
    EXPECT_STREQ(s.Long.Target->RefName, "Ego");
    delete s.Long.Target;
    s = {};
    InfoDelKey(inf, (p + "Start.Velocity").c_str());
    set(p + "Routing.Type", "Road");
    EXPECT_EQ(readLong(&s, 1), -1);
    delete s.Long.Target;
    s = {};
    InfoDelKey(inf, (p + "Routing.Type").c_str());
    // The routing type is missing here, whereas the read before had a word that is none of the
    // known ones. A teleport needs it, so both are errors, each with its own wording.
    EXPECT_EQ(readLong(&s, 1), -1);
    delete s.Long.Target;
    EXPECT_EQ(
        errors(),
        (std::vector<std::string>{
            "Traffic object 3: Unknown follow mode in longitudinal step 0 in maneuver 0 (2): "
            "'Road' is none of 'Route', 'Off', 'Path', 'Lane', key '" +
                p + "Routing.Type', file ''",
            "Traffic object 3: No follow mode found in longitudinal step 0 in maneuver 0 (2): '' "
            "is missing, key '" +
                p + "Routing.Type', file ''"}));
}

TEST_F(TrafficManTest, FollowTrajectoryCombinations)
{
    // Writes the keys of one trajectory. Its points belong to the lateral step, while the time
    // channel is described under the longitudinal one, hence the two prefixes. latOnly decides
    // whether a data line has three or four columns.
    auto trajectory = [&](const std::string &lat, const std::string &lng, bool latOnly) {
        set(lat + "Shape", "Polyline");
        set(lat + "Pos.Type", "RelativeGlobal");
        set(lat + "Pos.Reference", "Ego");
        set(lng + "ChannelInput", "Time");
        set(lng + "TimeRef", "StepTime");
        // Lateral only: x, y, z; with the time channel: t, x, y, z.
        if (latOnly)
            InfoSetTxtV(inf, (lat + "Data").c_str(), "0 0 0", "10 0.5 0", nullptr);
        else
            InfoSetTxtV(inf, (lat + "Data").c_str(), "0 0 0 0", "1 10 0.5 0", nullptr);
    };
    // read() does not work out the body's parameters, so the motion kind and the distances that a
    // trajectory needs are set by hand.
    pub.MotionKind = TrfMotion_4Wheel;
    priv.Fr12CoM = 2.0;
    priv.AxleDistRear = 1.4;
    set("Traffic.3.nMan", "1");
    // The two steps differ in who gives the speed: in step 0 a velocity transition drives along
    // the trajectory, in step 1 the trajectory carries its own time.
    man(0, 2, 2, 1);
    step(0, "LongStep", 0, "t 10", "VelTransition 10 linear");
    step(0, "LatStep", 0, "t 10", "FollowTraj");
    step(0, "LongStep", 1, "t 10", "FollowTraj");
    step(0, "LatStep", 1, "t 10", "FollowTraj");
    trajectory("Traffic.3.Man.0.LatStep.0.", "Traffic.3.Man.0.LongStep.0.", true);
    trajectory("Traffic.3.Man.0.LatStep.1.", "Traffic.3.Man.0.LongStep.1.", false);
    ASSERT_EQ(read(), 0) << ::testing::PrintToString(errors());
    // A trajectory without its own time is flagged as global and evaluated that way; with the time
    // channel the flag is 0 and the single-track evaluation is used, for the longitudinal half as
    // well.
    EXPECT_EQ(lat(0, 0).Lat.GlobalTraj, 1);
    EXPECT_EQ(lat(0, 0).RoadEvalST, TrfRoadEval_FolTrajGlobal);
    EXPECT_NE(lat(0, 0).Lat.FollowTraj, nullptr);
    EXPECT_NE(lat(0, 0).Lat.FolTrajTeleport, nullptr);
    EXPECT_EQ(lat(0, 1).Lat.GlobalTraj, 0);
    EXPECT_EQ(lat(0, 1).RoadEvalST, TrfRoadEval_FolTrajSingleTrack);
    EXPECT_EQ(lng(0, 1).RoadEvalST, TrfRoadEval_FolTrajSingleTrack);
    EXPECT_NE(lat(0, 1).Lat.FollowTraj, nullptr);
    EXPECT_EQ(motion->NeedsFr1Handle, 1);
    EXPECT_EQ(motion->UpdRate, 1000); // a trajectory runs every cycle

    // Not with a position limit.
    TrafficObj_FreeMan(motion.get());
    // Replaces the limit of lateral step 1 alone; its trajectory keys stay valid. So the refusal
    // can come from nothing but the limit on the road coordinate.
    step(0, "LatStep", 1, "s_abs 300", "FollowTraj");
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "Traffic object 3: lateral step 1 in maneuver 0 (follow "
                            "trajectory) not supported in combination with limit Position"});
}

TEST_F(TrafficManTest, RoutingChangeOntoARouteOfTheRoad)
{
    // Env.Road is global and the routing readers look routes up in it, so the pointer is kept and
    // put back at the end.
    tRoadInst *saved = Env.Road;
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    Env.Road = road;
    const int ring = RoadRouteGetObjIdByName(road, "Ring");
    ASSERT_GE(ring, 0);
    set("Traffic.3.nMan", "1");
    man(0, 0, 1);
    const std::string p = "Traffic.3.Man.0.LatStep.0.";
    step(0, "LatStep", 0, "t 1", "RoutingChange");
    set(p + "Routing.Type", "Route");
    set(p + "Routing.ObjId", std::to_string(ring));
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(lat(0, 0).Lat.RoutingKind, TrfRouting_Route);
    EXPECT_EQ(lat(0, 0).Lat.RouteObjId, ring);
    // Two numbers name the same route: the object id written in the key and the route id the road
    // gives for it. The step stores both, and they have to match.
    EXPECT_EQ(lat(0, 0).Lat.RouteId, RoadRouteObjIdGetRouteId(road, ring));
    EXPECT_GE(lat(0, 0).Lat.RouteId, 0);
    // A link's id is no route.
    TrafficObj_FreeMan(motion.get());
    set(p + "Routing.ObjId", std::to_string(ring + 100000));
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(errors(),
              std::vector<std::string>{
                  "Traffic object 3: Invalid route object id in lateral step 0 in maneuver 0: '" +
                  std::to_string(ring + 100000) +
                  "' names no route, key 'Traffic.3.Man.0.LatStep.0.Routing.ObjId', file ''"});
    // The old pointer goes back before the road is deleted, so that Env.Road does not point to
    // freed memory in between.
    Env.Road = saved;
    RoadDelete(road);
}

TEST_F(TrafficManTest, TrackingStepsNeedTheFrameOneHandle)
{
    TrafficObjects trf;
    const double pos[3] = {50, 0, 0};
    const double pos1[3] = {100, 0, 0};
    trf.Add("T0", pos, 0, 10);
    trf.Add("T1", pos1, 0, 10);
    // Makes the object under test T0, 50 m behind T1, so that the reference of both tracking steps
    // is another object than itself.
    pub.ObjId = TrafficObjects::ObjId(0);
    set("Traffic.3.nMan", "1");
    man(0, 1, 1);
    const std::string p = "Traffic.3.Man.0.";
    step(0, "LongStep", 0, "t 10", "Tracking 40 distance 0");
    set(p + "LongStep.0.Reference", "T1 trailing 0");
    set(p + "LongStep.0.CoordinateSystem", "global");
    step(0, "LatStep", 0, "t 10", "Tracking 2 0");
    set(p + "LatStep.0.Reference", "T1 any 1");
    set(p + "LatStep.0.CoordinateSystem", "global");
    ASSERT_EQ(read(), 0) << ::testing::PrintToString(errors());
    EXPECT_EQ(lng(0, 0).LongKind, TrfLong_Tracking);
    EXPECT_NE(lng(0, 0).Long.Tracking, nullptr);
    EXPECT_EQ(lat(0, 0).LatKind, TrfLat_Tracking);
    EXPECT_NE(lat(0, 0).Lat.Tracking, nullptr);
    EXPECT_EQ(motion->NeedsFr1Handle, 1);
    // Freed here and not left to TearDown, because trf is destroyed at the end of this body, and
    // the tracking steps refer to one of its objects.
    TrafficObj_FreeMan(motion.get());
}

TEST_F(TrafficManTest, SmoothingByMotionKind)
{
    // Course, 5 m: filters over half the length, heading gains by default.
    set("Traffic.3.Template.Basics.Dimension", "5 2 1.5");
    ASSERT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              0);
    // A reference into the record the fixture owns. It stays valid through the later *motion = {},
    // which assigns in place, so M shows the new values after each read.
    const auto &M = motion->Model;
    EXPECT_EQ(M.SmoothXuv, 1);
    // Filters are stored as inverse distances: half of 5 m is 2.5 m, giving 0.4 per metre.
    EXPECT_DOUBLE_EQ(M.SmoothXuvInvS, 1 / 2.5);
    EXPECT_EQ(M.SmoothTRoad, 1);
    EXPECT_EQ(M.rzCtrl[0], 1);
    EXPECT_EQ(M.rzCtrl[1], 0.5);
    EXPECT_EQ(M.PT2_t2, 1.435);
    EXPECT_DOUBLE_EQ(M.SmoothRotAngInvS, 1 / 2.5);
    EXPECT_EQ(M.Fr12Obj, 0); // only trailers
    // A filter distance below 1e-6 m switches the smoothing off.
    TrafficObj_FreeMan(motion.get());
    *motion = {};
    set("Traffic.3.Template.Motion.Smooth_xuv.s_filter", "1e-7");
    priv.ObjectClass = TrfClass_Trailer;
    set("Traffic.3.Template.Basics.Fr12CoM", "1.5");
    Traffic_ClearPools();
    ASSERT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              0);
    // With 1e-7 m the inverse would be ten million. Flag and inverse are both set to 0 instead, so
    // a use of the inverse alone does no harm either.
    EXPECT_EQ(M.SmoothXuv, 0);
    EXPECT_EQ(M.SmoothXuvInvS, 0);
    EXPECT_EQ(M.Fr12Obj, 1.5); // trailer: the centre of mass by default
    // A pedestrian on a route with pathway smooths tRoad only.
    TrafficObj_FreeMan(motion.get());
    *motion = {};
    priv.ObjectClass = TrfClass_People;
    priv.Routing.Kind = TrfRouting_RoutePathway;
    set("Traffic.3.Template.Motion.Kind", "Pedestrian");
    Traffic_ClearPools();
    ASSERT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              0);
    // A default mass that goes with the motion kind, as no mass key is set. The smoothing distance
    // of 1e-7 from above is still in the keys, but smoothing of the position is off for this kind
    // anyway.
    EXPECT_EQ(M.Mass, 80);
    EXPECT_EQ(M.SmoothTRoad, 1);
    EXPECT_EQ(M.dsMin, 2e-5);
    EXPECT_EQ(M.dsMax, 3e-5);
    EXPECT_EQ(M.SmoothXuv, 0);
}

TEST_F(TrafficManTest, RearHitchAndItsAnimation)
{
    set("Traffic.3.Template.Basics.Dimension", "4 1.8 1.4");
    set("Traffic.3.Template.Motion.Kind", "4Wheel");
    set("Traffic.3.Template.Motion.HitchRearPos", "-0.5 0.45");
    set("Traffic.3.Template.Motion.AnimateHitch", "1");
    ASSERT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub, &priv,
                                      3, 1),
              0);
    const auto &M = motion->Model;
    // 2 + 0.5 = 2.5 m.
    EXPECT_DOUBLE_EQ(M.CoM2RearHitch, 2 + 0.5); // 0.5 m behind frame 1, CoM 2 m ahead of it
    EXPECT_EQ(M.RearHitchZ, 0.45);
    EXPECT_EQ(M.AnimateHitch, 1);
    int n = 0;
    const tTrafficGeoObj *g = Traffic_GetGeoObjs(&n);
    ASSERT_EQ(n, 1);
    // The geometry entry keeps the hitch as written, measured from frame 1, while the motion model
    // holds its distance from the centre of mass.
    EXPECT_EQ(g[0].Hitch[0], -0.5);
    EXPECT_EQ(g[0].Hitch[1], 0.45);
    // Not animated for a truck, nor without hitch height.
    for (int cls : {TrfClass_Truck, TrfClass_Car}) {
        // Maneuvers are freed before the record is cleared, since clearing would lose the pointers
        // to them.
        TrafficObj_FreeMan(motion.get());
        *motion = {};
        priv.ObjectClass = cls;
        // The truck is read with the hitch height 0.45 and fails by its class; the car gets the
        // height 0 and fails by that. AnimateHitch stays 1 in the keys in both rounds.
        if (cls == TrfClass_Car) set("Traffic.3.Template.Motion.HitchRearPos", "-0.5 0");
        ASSERT_EQ(trafficObj_GetParamPost(inf, nullptr, nullptr, nullptr, nullptr, nullptr, &pub,
                                          &priv, 3, 1),
                  0);
        EXPECT_EQ(motion->Model.AnimateHitch, 0);
    }
}

} // namespace

// Each number field of a step's texts read as the parameter readers read a value: a whole
// number or a number in another form ("1e1", "1.0") is the number it is, and a field with a tail
// ("5s", "0.5m") is refused by its key instead of being taken as its leading digits.
TEST_F(TrafficManTest, StepFieldsReadAsTheParameterReadersReadThem)
{
    using Get = double (*)(const tTrafficManStep &);
    // A row either has refused set and names the key of the error, or has got and want set and
    // gives the number read. The lambdas capture nothing, so they convert to the plain function
    // pointer Get.
    struct Case {
        const char *dir, *limit, *dyn, *key, *value; // the step, and one key more under its prefix
        Get got;                                      // the number read (for a text taken)
        double want;
        const char *refused; // the key of the refusal (a text refused)
    } cases[] = {
        {"LongStep", "t 5s", "a 0", nullptr, nullptr, nullptr, 0, "Limit"},
        {"LongStep", "t 1", "a 2.5x", nullptr, nullptr, nullptr, 0, "Dyn"},
        {"LongStep", "t 1", "VelTransition 60 rate 2x", nullptr, nullptr, nullptr, 0, "Dyn"},
        {"LongStep", "t 1", "VelTransition 60x rate 2", nullptr, nullptr, nullptr, 0, "Dyn"},
        {"LongStep", "t 1", "VelTransition 60 linear", "Reference", "Ego factor 1x", nullptr, 0,
         "Reference"},
        {"LongStep", "t 1", "a 0", "Sup", "sinus 1 2x", nullptr, 0, "Sup"},
        {"LatStep", "t 1", "y_abs 1.5m", nullptr, nullptr, nullptr, 0, "Dyn"},
        {"LatStep", "t 1", "y_abs 0.5 0 1", nullptr, nullptr, nullptr, 0, "Dyn"},
        {"LatStep", "t 1", "LaneChange R1 0 offset 0.5m cubic", nullptr, nullptr, nullptr, 0, "Dyn"},
        // before, no replay step: "1.0" read as 1 and ".0"
        {"LatStep", "t 1", "y_abs_IFF 0 1.0 0", nullptr, nullptr,
         [](const tTrafficManStep &s) { return double(s.LatIFF.TimeBase); }, 1, nullptr},
        {"LatStep", "t 1", "LaneChange R1 1.0 offset 0.25 cubic", nullptr, nullptr,
         [](const tTrafficManStep &s) { return double(s.Lat.LaneTypeRestrict); }, 1, nullptr},
        {"LatStep", "t 1", "RoutingChange", "Offset", "linear 1.5m", nullptr, 0, "Offset"},
        {"LatStep", "t 1", "FollowPath 0.5x", nullptr, nullptr, nullptr, 0, "Dyn"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dir) + " " + c.limit + " / " + c.dyn + " / " +
                     (c.value ? c.value : ""));
        TrafficObj_FreeMan(motion.get());
        InfoDelete(inf);
        // Rows add keys of different names, so each begins with an empty info file instead of
        // deleting what the one before has added.
        inf = InfoNew();
        set("Traffic.3.nMan", "1");
        const bool isLong = std::strcmp(c.dir, "LongStep") == 0;
        man(0, isLong ? 1 : 0, isLong ? 0 : 1);
        step(0, c.dir, 0, c.limit, c.dyn);
        const std::string pre = std::string("Traffic.3.Man.0.") + c.dir + ".0.";
        if (c.key) set(pre + c.key, c.value);
        // The replay step needs the name of its channel. Without this key it would be refused for
        // the missing channel before its number "1.0" could be judged.
        if (std::strncmp(c.dyn, "y_abs_IFF", 9) == 0) set("Traffic.3.IFF.tRoad.Name", "t");
        if (std::strcmp(c.dyn, "RoutingChange") == 0) {
            set(pre + "Routing.Type", "Path");
            set(pre + "Routing.ObjId", "7");
        }
        const int rc = read();
        const std::vector<std::string> e = errors();
        if (c.refused == nullptr) {
            EXPECT_EQ(rc, 0) << ::testing::PrintToString(e);
            // After a failed read the maneuver array is freed, and lat() or lng() would reach
            // through a null pointer. The failure itself has been noted above.
            if (rc == 0) {
                EXPECT_EQ(c.got(isLong ? lng(0, 0) : lat(0, 0)), c.want);
            }
            continue;
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(e.size(), 1u) << ::testing::PrintToString(e);
        if (!e.empty()) {
            // Searches for the tail instead of comparing the whole line: what matters is that the
            // key at fault is named, including the maneuver and step in it.
            EXPECT_NE(e[0].find(", key '" + pre + c.refused + "', file ''"), std::string::npos)
                << e[0];
        }
    }
}

// Values a step takes but that cannot mean what was written warn by their key: a rate below 0 is
// taken by its size towards the target, a time below 0 (other than -1, the written form of no
// limit) is no limit.
TEST_F(TrafficManTest, RatesAndLimitsBelowZeroWarnByKey)
{
    const std::string p = "Traffic.3.Man.0.LongStep.0.";
    struct Case {
        // Key that the warning has to name, or null when no warning may appear. "-1" as a time is
        // the agreed way to write no limit and stays silent, as does a negative rate without a
        // target, where the sign has a meaning.
        const char *limit, *dyn, *warnKey;
    } cases[] = {
        {"t 10", "VelTransition 60 rate -2", "Dyn"},
        {"t 10", "VelTransition 60 rate 0", "Dyn"},
        {"t -5", "a 0", "Limit"},
        {"t -1", "a 0", nullptr},
        {"t 10", "VelTransition 60 rate 2", nullptr},
        {"t 10", "VelTransition none rate -2", nullptr}, // no target: slows down at 2 m/s^2
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.limit) + " / " + c.dyn);
        set(p + "Limit", c.limit);
        set(p + "Dyn", c.dyn);
        tTrafficManStep s{};
        // The read succeeds in all rows. These values are accepted, so the warning is the sole
        // sign that something unusual was written.
        EXPECT_EQ(readLong(&s), 0) << ::testing::PrintToString(errors());
        const std::vector<std::string> w = LogCatch::take(LogKind_Warn, false);
        if (c.warnKey == nullptr) {
            EXPECT_TRUE(w.empty()) << ::testing::PrintToString(w);
        } else {
            EXPECT_EQ(w.size(), 1u) << ::testing::PrintToString(w);
            if (!w.empty()) {
                EXPECT_NE(w[0].find(", key '" + p + c.warnKey + "', file ''"), std::string::npos)
                    << w[0];
            }
        }
        ManUtils_RelativeContTargetSpeed_Delete(s.Long.RelCont);
    }
    // the rate taken as written: its sign follows the way to the target when the step starts
    set(p + "Limit", "t 10");
    set(p + "Dyn", "VelTransition 60 rate -2");
    tTrafficManStep s{};
    ASSERT_EQ(readLong(&s), 0);
    // The sign is kept in the record. Taking the size of the rate is left to the start of the
    // step, when the present speed and so the direction towards 60 are known.
    EXPECT_EQ(s.Long.Rate, -2);
    EXPECT_EQ(s.Long.TargetVel, 60);
    LogCatch::take(LogKind_Warn, false);
}
