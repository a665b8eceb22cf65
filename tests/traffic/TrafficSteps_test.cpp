// Tests of the maneuver execution of a traffic object against values computed by hand: speed
// transitions (shape, rate, constant acceleration), the distance profile, lateral transitions
// (quintic in time, sinusoidal over distance), the indicator of a lane offset, the end of a step
// by its time limit, the superimposed sinus, and conditions and commands that fail to evaluate.
// The object moves along a straight road: the position update of the test integrates the
// commanded speeds into Distance, sRoad and tRoad.
#include "traffic/TrafficSteps.h"

#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "driver/manctrl/ManCtrl.h"
#include "driver/maneuver/Lights.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "traffic/TrafficMan.h"
#include "traffic/TrafficRoadPos.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr double Dt = 0.001;
constexpr double Pi = 3.14159265358979323846;

int integrate(tTrafficObj *pub, tTrafficObjPriv *priv, int)
{
    pub->Distance += priv->PathVel * Dt;
    pub->sRoad += priv->PathVel * Dt;
    pub->tRoad += priv->PathLatVel * Dt;
    pub->LongVel = priv->PathVel;
    return 0;
}

class TrafficStepsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        savedDt = SimCore.DeltaT;
        savedTime = SimCore.Time;
        SimCore.DeltaT = Dt;
        SimCore.Time = 10.0;
        savedHook = Traffic_PosUpdateFunc;
        Traffic_PosUpdateFunc = integrate;
        pub.TrfId = 3;
        pub.ObjId = ObjId_TrafficBase + 3; // as the store numbers object 3
        pub.State = 1;
        pub.RouteObjId = 1;
        pub.MotionKind = TrfMotion_Course;
        std::snprintf(pub.Name, sizeof pub.Name, "T03");
        priv.Motion = &m;
        priv.Routing.Kind = TrfRouting_Route;
        priv.ObjTime = 10.0;
        m.StepTime = Dt;
        m.TreatAtEnd = TrfTreatAtEnd_FreezeVel;
        m.sRouteCtrl = {1, 1, 0, 1.55, 1.75};
        // As placed on the road: no start condition, nothing active yet.
        m.LongManIdx = m.LatManIdx = m.LongStepIdx = m.LatStepIdx = TrfMan_NoneActive;
        m.LongStepIdxQu = m.LatStepIdxQu = TrfMan_NoneActive;
    }
    void TearDown() override
    {
        for (auto &s : longSteps) UDF_Free(s.EndCond), UDF_Free(s.Cmds);
        for (auto &s : latSteps) UDF_Free(s.EndCond), UDF_Free(s.Cmds);
        ManCtrl_Delete(m.ManCtrl);
        Traffic_PosUpdateFunc = savedHook;
        SimCore.DeltaT = savedDt;
        SimCore.Time = savedTime;
    }
    // One maneuver of the steps added so far, starting at speed v0.
    void make(double v0)
    {
        man.nLongSteps = static_cast<int>(longSteps.size());
        man.LongSteps = longSteps.data();
        man.nLatSteps = static_cast<int>(latSteps.size());
        man.LatSteps = latSteps.data();
        m.Man = &man;
        m.nMan = 1;
        m.ManCtrl = ManCtrl_New("T03 Maneuver");
        tManSMParam p{};
        p.MaxExec = 1;
        p.Domain = man.nLongSteps == 0 ? ManDomain_Lat : man.nLatSteps == 0 ? ManDomain_Long
                                                                            : ManDomain_Both;
        ASSERT_EQ(ManCtrl_AddManeuver(m.ManCtrl, &p), 0);
        pub.StartVelocity = v0;
        priv.PathVel = m.LongVelBase = m.HeldVel = pub.LongVel = v0;
    }
    tTrafficManStep &addLong(int kind, int limitKind, double limit)
    {
        longSteps.push_back(step(limitKind, limit));
        longSteps.back().LongKind = kind;
        return longSteps.back();
    }
    tTrafficManStep &addLat(int kind, int limitKind, double limit)
    {
        latSteps.push_back(step(limitKind, limit));
        latSteps.back().LatKind = kind;
        return latSteps.back();
    }
    static tTrafficManStep step(int limitKind, double limit)
    {
        tTrafficManStep s{};
        s.LimitKind = limitKind;
        s.LimitValue = limit;
        s.Visib = 1;
        s.LongSupKind = s.LatSupKind = TrfSup_Off;
        return s;
    }
    // One object step: object time, the object's cycle (with the position update).
    void cycle()
    {
        priv.ObjTime += Dt;
        SimCore.Time += Dt;
        ASSERT_EQ(trafficObj_CalcPosWithManeuver(&pub, &priv), 0);
    }
    void cycles(int n)
    {
        for (int i = 0; i < n; ++i) cycle();
    }
    // Runs until the longitudinal (or lateral) step index leaves idx; the cycles that took.
    int runWhile(bool isLong, int idx, int max)
    {
        int n = 0;
        while ((isLong ? m.LongStepIdx : m.LatStepIdx) == idx && n < max) {
            cycle();
            ++n;
        }
        return n;
    }
    // A hold step after a step under test, so that the maneuver goes on.
    void addHold()
    {
        tTrafficManStep &h = addLong(TrfLong_a, TrfLimit_t, TrfLimit_None);
        h.Long.Acc = 0.0;
    }

    tTrafficObj pub{};
    tTrafficObjPriv priv{};
    tTrafficMotion m{};
    tTrafficMan man{};
    std::vector<tTrafficManStep> longSteps, latSteps;
    double savedDt = 0, savedTime = 0;
    tTrfPosUpdateFunc savedHook = nullptr;
};

TEST_F(TrafficStepsTest, LinearVelTransitionReachesTheTargetAtTheLimit)
{
    longSteps.reserve(2);
    tTrafficManStep &s = addLong(TrfLong_VelTransition, TrfLimit_t, 4.0);
    s.Long.TargetVel = 20.0;
    s.Long.Shape = TrfShape_Linear;
    addHold();
    make(10.0);
    cycles(2001); // progress 2.0 s in the last cycle
    EXPECT_EQ(m.LongStepIdx, 0);
    EXPECT_NEAR(priv.PathVel, 15.0, 1e-9);
    const int n = runWhile(true, 0, 5000);
    EXPECT_EQ(n, 2000); // ends in the cycle of progress 4.0 s
    EXPECT_EQ(m.LongStepIdx, 1);
    EXPECT_NEAR(m.HeldVel, 20.0, 1e-9);
    cycles(10);
    EXPECT_NEAR(priv.PathVel, 20.0, 1e-9);
    // 4 s at the mean speed 15 m/s.
    EXPECT_NEAR(pub.Distance, 60.0 + 20.0 * 0.01, 0.03);
}

TEST_F(TrafficStepsTest, RateTransitionTurnsTheRateTowardsTheTarget)
{
    struct Case {
        double v0, rate;
    };
    for (const Case c : {Case{10.0, 2.0}, Case{30.0, -2.0}}) {
        SCOPED_TRACE(c.v0);
        TearDown();
        longSteps.clear();
        m = tTrafficMotion{};
        man = tTrafficMan{};
        SetUp();
        longSteps.reserve(2);
        tTrafficManStep &s = addLong(TrfLong_VelTransition, TrfLimit_t, 100.0);
        s.Long.TargetVel = 20.0;
        s.Long.RateFlag = 1;
        s.Long.Rate = 2.0;
        addHold();
        make(c.v0);
        cycles(1000);
        EXPECT_DOUBLE_EQ(longSteps[0].Long.Rate, c.rate);
        EXPECT_NEAR(priv.PathVel, c.v0 + c.rate * 1.0, 1e-9);
        // 8 m/s to go at 2 m/s^2: 4000 more cycles, then it stops exactly at the target.
        const int n = runWhile(true, 0, 10000);
        EXPECT_EQ(n, 4000);
        EXPECT_DOUBLE_EQ(m.HeldVel, 20.0);
    }
}

TEST_F(TrafficStepsTest, ConstAccStopsOverTheDistance)
{
    longSteps.reserve(2);
    tTrafficManStep &s = addLong(TrfLong_VelTransition, TrfLimit_s, 50.0);
    s.Long.TargetVel = 0.0;
    s.Long.ConstAcc = 1;
    addHold();
    make(10.0);
    cycle();
    // Mean speed 5 m/s: the 50 m take 10 s, so the rate is -10 / 10.
    EXPECT_DOUBLE_EQ(longSteps[0].Long.Rate, -1.0);
    const int n = runWhile(true, 0, 20000);
    EXPECT_NEAR((n + 1) * Dt, 10.0, 0.002);
    EXPECT_NEAR(pub.Distance, 50.0, 0.02);
    EXPECT_EQ(m.HeldVel, 0.0);
}

TEST_F(TrafficStepsTest, DistanceProfileAtItsOwnMeanSpeedKeepsTheSpeed)
{
    longSteps.reserve(2);
    tTrafficManStep &s = addLong(TrfLong_s, TrfLimit_t, 10.0);
    s.Long.Dist = 100.0;
    s.Long.EndVel = 10.0;
    addHold();
    make(10.0);
    double worst = 0.0;
    while (m.LongStepIdx <= 0 && pub.Distance < 150) {
        cycle();
        worst = std::fmax(worst, std::fabs(m.LongVelBase - 10.0));
    }
    EXPECT_LT(worst, 1e-9);
    EXPECT_NEAR(pub.Distance, 100.0, 0.02);
}

TEST_F(TrafficStepsTest, TimeLimitEndsAtTheFirstStepWithinHalfACycle)
{
    longSteps.reserve(2);
    addLong(TrfLong_a, TrfLimit_t, 2.0).Long.Acc = 0.0;
    addHold();
    make(5.0);
    cycle(); // progress 0
    const int n = runWhile(true, 0, 5000);
    // Progress 1.999 s + 0.5 ms stays short of 2 s; progress 2.000 s (cycle 2001) ends it.
    EXPECT_EQ(1 + n, 2001);
    EXPECT_EQ(m.LongStepIdx, 1);
}

TEST_F(TrafficStepsTest, QuinticLateralTransitionOverTime)
{
    longSteps.reserve(2);
    addHold();
    tTrafficManStep &y = addLat(TrfLat_y, TrfLimit_t, 4.0);
    y.Lat.Target = 2.0;
    y.Lat.Shape = TrfShape_Quintic;
    make(10.0);
    pub.tRoad = 0.5;
    cycles(2001);
    // Quintic rest to rest: peak rate 15/8 * D / T in the middle.
    EXPECT_NEAR(m.LatVelBase, 15.0 / 8.0 * 2.0 / 4.0, 1e-9);
    // Half the distance, plus half the last sample of the stepwise sum over the rates.
    EXPECT_NEAR(pub.tRoad, 0.5 + 1.0 + 0.5 * 0.9375 * Dt, 1e-7);
    runWhile(false, 0, 5000);
    EXPECT_NEAR(pub.tRoad, 2.5, 1e-5);
    EXPECT_EQ(m.LatStepIdx, TrfMan_NoneActive);
}

TEST_F(TrafficStepsTest, SinusoidalLateralTransitionOverDistance)
{
    longSteps.reserve(2);
    addHold();
    tTrafficManStep &y = addLat(TrfLat_y, TrfLimit_s, 50.0);
    y.Lat.Target = 2.0;
    y.Lat.Shape = TrfShape_Sinusoidal;
    make(10.0);
    cycles(2501);
    // y = D/2 (1 - cos(pi s / L)) at the lateral progress s.
    const double s = m.LatProgress[1];
    EXPECT_NEAR(s, 25.0, 1e-6);
    EXPECT_NEAR(pub.tRoad, 1.0 - std::cos(Pi * s / 50.0), 1e-9);
    runWhile(false, 0, 10000);
    EXPECT_NEAR(pub.tRoad, 2.0, 1e-5);
}

TEST_F(TrafficStepsTest, LaneOffsetSetsTheIndicatorOnlyBeyondOneMetre)
{
    struct Case {
        double offset;
        int indicator;
    };
    for (const Case c : {Case{0.8, 0}, Case{1.5, 1}, Case{-1.5, -1}}) {
        SCOPED_TRACE(c.offset);
        TearDown();
        longSteps.clear();
        latSteps.clear();
        m = tTrafficMotion{};
        man = tTrafficMan{};
        pub = tTrafficObj{};
        SetUp();
        longSteps.reserve(2);
        addHold();
        tTrafficManStep &o = addLat(TrfLat_LaneOffset, TrfLimit_t, 3.0);
        o.Lat.Shape = TrfShape_Cubic;
        make(10.0);
        pub.tRoad = -1.75;
        o.Lat.Target = pub.tRoad + c.offset;
        cycles(10);
        EXPECT_EQ(m.StepIndicator, c.indicator);
        runWhile(false, 0, 5000);
        EXPECT_NEAR(pub.tRoad, -1.75 + c.offset, 1e-5);
        EXPECT_EQ(m.StepIndicator, 0); // off with the step
    }
}

TEST_F(TrafficStepsTest, SuperimposedSinusRisesOscillatesAndReturns)
{
    longSteps.reserve(2);
    tTrafficManStep &s = addLong(TrfLong_a, TrfLimit_t, 6.0);
    s.Long.Acc = 0.0;
    s.LongSupKind = TrfSup_Sinus;
    s.LongSin[TrfSin_Amp] = 1.0;
    s.LongSin[TrfSin_Period] = 2.0;
    s.LongSin[TrfSin_Omega] = Pi;
    addHold();
    make(10.0);
    cycles(251); // progress 0.25 s: the rise (1 - cos 2 pi b) / 2 at its steepest
    EXPECT_NEAR(m.LongVelSup, Pi, 1e-9);
    cycles(250); // 0.5 s: at the amplitude, at rest
    EXPECT_NEAR(m.LongVelSup, 0.0, 1e-9);
    EXPECT_NEAR(pub.Distance - 10.0 * 0.501, 1.0, 2e-3);
    runWhile(true, 0, 10000);
    // Back to the base motion at 6 s with zero slope.
    EXPECT_NEAR(pub.Distance - 10.0 * 6.001, 0.0, 2e-3);
    EXPECT_NEAR(m.LongVelSup, 0.0, 1e-6);
}

TEST_F(TrafficStepsTest, SinusOfPeriodZeroAddsNothing)
{
    longSteps.reserve(2);
    tTrafficManStep &s = addLong(TrfLong_a, TrfLimit_t, 1.0);
    s.Long.Acc = 0.0;
    s.LongSupKind = TrfSup_Sinus;
    s.LongSin[TrfSin_Amp] = 1.0;
    s.LongSin[TrfSin_Period] = 0.0;
    s.LongSin[TrfSin_Omega] = 0.0;
    addHold();
    make(10.0);
    for (int i = 0; i < 500; ++i) {
        cycle();
        ASSERT_EQ(m.LongVelSup, 0.0);
        ASSERT_EQ(priv.PathVel, 10.0);
    }
}

TEST_F(TrafficStepsTest, FailingEndConditionCountsAsFalseAndIsReportedOnce)
{
    longSteps.reserve(2);
    tTrafficManStep &s = addLong(TrfLong_a, TrfLimit_t, 1.0);
    // Evaluates to 1 while reporting an unknown variable: must not end the step.
    ASSERT_EQ(UDF_Compile(&s.EndCond, "NoSuch.TrfQuantity + 1", "EndCond"), 0);
    ASSERT_NE(s.EndCond, nullptr);
    addHold();
    make(10.0);
    const int warnBefore = Log_nWarn.load();
    cycle();
    const int n = runWhile(true, 0, 5000);
    EXPECT_EQ(1 + n, 1001); // ended by its limit only
    EXPECT_EQ(Log_nWarn.load() - warnBefore, 1);
}

TEST_F(TrafficStepsTest, FailingCommandsAreDroppedAndReportedOnce)
{
    longSteps.reserve(2);
    tTrafficManStep &s = addLong(TrfLong_a, TrfLimit_t, 1.0);
    ASSERT_EQ(UDF_Compile(&s.Cmds, "NoSuch.TrfCommand + 1", "Cmds"), 0);
    ASSERT_NE(s.Cmds, nullptr);
    addHold();
    make(10.0);
    const int warnBefore = Log_nWarn.load();
    cycles(100);
    EXPECT_EQ(longSteps[0].Cmds, nullptr);
    EXPECT_EQ(Log_nWarn.load() - warnBefore, 1);
    EXPECT_EQ(priv.PathVel, 10.0); // the step itself goes on
    EXPECT_EQ(m.LongStepIdx, 0);
}

TEST_F(TrafficStepsTest, ObjectWaitsForTheStartConditionAndThenHasItsStartSpeed)
{
    double go = 0.0;
    DDictInit();
    ASSERT_NE(DDefDouble(nullptr, "TrfStepsTest.Go", "", &go, DDictPlace_None), nullptr);
    longSteps.reserve(2);
    addHold();
    make(10.0);
    ASSERT_EQ(UDF_Compile(&m.StartCond, "TrfStepsTest.Go", "StartCond"), 0);
    cycles(100);
    EXPECT_EQ(m.Started, 0);
    EXPECT_EQ(pub.LongVel, 0.0);
    EXPECT_EQ(pub.Distance, 0.0);
    go = 1.0;
    cycle();
    EXPECT_EQ(m.Started, 1);
    EXPECT_EQ(m.LongStepIdx, 0);
    EXPECT_EQ(pub.LongVel, 10.0);
    UDF_Free(m.StartCond);
    m.StartCond = nullptr;
    DDictUninit();
}

TEST_F(TrafficStepsTest, FailingStartConditionKeepsTheListWaitingWithOneWarning)
{
    longSteps.reserve(2);
    addHold();
    make(10.0);
    // Its value is 1 while it reports an unknown variable.
    ASSERT_EQ(UDF_Compile(&m.StartCond, "NoSuch.TrfStart + 1", "StartCond"), 0);
    const int warnBefore = Log_nWarn.load();
    cycles(200);
    EXPECT_EQ(m.Started, 0);
    EXPECT_EQ(pub.LongVel, 0.0);
    EXPECT_EQ(Log_nWarn.load() - warnBefore, 1);
    UDF_Free(m.StartCond);
    m.StartCond = nullptr;
}

TEST_F(TrafficStepsTest, StepsOfZeroDurationEndTogetherAndNegativeLimitsNever)
{
    longSteps.reserve(5);
    addLong(TrfLong_a, TrfLimit_t, 0.5);
    addLong(TrfLong_a, TrfLimit_t, 0.0);
    addLong(TrfLong_a, TrfLimit_t, 0.0);
    tTrafficManStep &neg = addLong(TrfLong_a, TrfLimit_t, -1.0);
    neg.Long.Acc = 1.0;
    addHold();
    make(10.0);
    cycles(500);
    EXPECT_EQ(m.LongStepIdx, 0);
    cycle(); // progress 0.5 s: the step and both empty steps behind it end here
    EXPECT_EQ(m.LongStepIdx, 3);
    EXPECT_EQ(priv.PathVel, 10.0);
    cycles(3000); // the negative limit holds the step
    EXPECT_EQ(m.LongStepIdx, 3);
    EXPECT_NEAR(priv.PathVel, 10.0 + 3.0, 1e-9);
}

TEST_F(TrafficStepsTest, WrittenStepIndexJumpsOrEndsTheDirection)
{
    longSteps.reserve(3);
    for (int k = 0; k < 3; ++k) addLong(TrfLong_a, TrfLimit_t, 100.0).Long.Acc = k;
    make(10.0);
    cycles(10);
    ASSERT_EQ(m.LongStepIdx, 0);
    m.LongStepIdxQu = 2; // written from outside
    cycle();
    EXPECT_EQ(m.LongStepIdx, 2);
    EXPECT_NEAR(priv.PathVel, 10.0 + 2.0 * Dt, 1e-12);
    m.LongStepIdxQu = 7; // beyond the last step: the maneuver ends
    cycle();
    EXPECT_EQ(m.LongManIdx, TrfMan_NotStarted); // the list ended and the object stopped
    EXPECT_EQ(man.State, ManSM_Final);
    EXPECT_EQ(pub.State, 1); // FreezeVel keeps it in the scene
    cycles(10);
    EXPECT_NEAR(priv.PathVel, 10.0 + 2.0 * Dt, 1e-12);
}

TEST_F(TrafficStepsTest, EndedListHidesTheObjectOnce)
{
    longSteps.reserve(1);
    addLong(TrfLong_a, TrfLimit_t, 0.1);
    make(10.0);
    m.TreatAtEnd = TrfTreatAtEnd_Hide;
    pub.t_0[2] = 0.5;
    cycles(101);
    EXPECT_EQ(pub.State, 0);
    cycles(10);
    EXPECT_DOUBLE_EQ(pub.t_0[2], 0.5 - traffic.HideVerticalOffset);
}

TEST_F(TrafficStepsTest, InvisibleLateralStepHidesTheObject)
{
    longSteps.reserve(2);
    addHold();
    addLat(TrfLat_None, TrfLimit_t, 1.0).Visib = 0;
    make(10.0);
    pub.t_0[2] = 0.5;
    cycle();
    EXPECT_DOUBLE_EQ(pub.t_0[2], 0.5 - traffic.HideVerticalOffset);
}

TEST_F(TrafficStepsTest, StepShapedVelTransitionJumpsAndHoldsUntilItsLimit)
{
    longSteps.reserve(2);
    tTrafficManStep &s = addLong(TrfLong_VelTransition, TrfLimit_t, 1.0);
    s.Long.TargetVel = 25.0;
    s.Long.Shape = TrfShape_Step;
    addHold();
    make(10.0);
    cycle();
    EXPECT_EQ(priv.PathVel, 25.0);
    EXPECT_EQ(longSteps[0].Done, 1);
    EXPECT_EQ(m.HeldVel, 25.0);
    cycle();
    cycle();
    EXPECT_EQ(m.LongStepIdx, 0); // the limit, not the target, ends it
    EXPECT_EQ(priv.PathVel, 25.0);
    const int n = runWhile(true, 0, 5000);
    EXPECT_EQ(3 + n, 1001);
}

TEST_F(TrafficStepsTest, AbsoluteDistanceProfileFollowsTheRoadCoordinate)
{
    longSteps.reserve(2);
    tTrafficManStep &s = addLong(TrfLong_sAbs, TrfLimit_t, 10.0);
    s.Long.Dist = 130.0; // from sRoad 30: 100 m in 10 s at 10 m/s
    s.Long.EndVel = 10.0;
    addHold();
    make(10.0);
    pub.sRoad = 30.0;
    double worst = 0.0;
    cycle();
    while (m.LongStepIdx == 0) {
        cycle();
        worst = std::fmax(worst, std::fabs(priv.PathVel - 10.0));
    }
    // Road and path lengths agree on a straight road: the controller adds nothing.
    EXPECT_LT(worst, 1e-6);
    EXPECT_NEAR(pub.sRoad, 130.0, 0.02);
}

TEST_F(TrafficStepsTest, LateralAutoUnderAnotherLongitudinalStepIsIgnored)
{
    longSteps.reserve(2);
    tTrafficManStep &v = addLong(TrfLong_VelTransition, TrfLimit_t, 5.0);
    v.Long.TargetVel = 10.0;
    v.Long.Shape = TrfShape_Linear;
    addLat(TrfLat_Auto, TrfLimit_t, 5.0);
    addLat(TrfLat_None, TrfLimit_t, 5.0);
    make(10.0);
    cycle();
    // Ended at once without lateral motion; the next lateral step runs.
    EXPECT_EQ(m.LatStepIdx, 1);
    EXPECT_EQ(priv.PathLatVel, 0.0);
    EXPECT_EQ(pub.State, 1);
}

TEST_F(TrafficStepsTest, SinusOverHalfPeriodsEndsAtTheAmplitudeBeforeReturning)
{
    // 5 s at a period of 2 s: 2.5 periods; at 4.5 s the value is +A, at 5 s back to 0.
    longSteps.reserve(2);
    tTrafficManStep &s = addLong(TrfLong_a, TrfLimit_t, 5.0);
    s.Long.Acc = 0.0;
    s.LongSupKind = TrfSup_Sinus;
    s.LongSin[TrfSin_Amp] = 0.5;
    s.LongSin[TrfSin_Period] = 2.0;
    s.LongSin[TrfSin_Omega] = Pi;
    addHold();
    make(10.0);
    cycles(4501);
    EXPECT_NEAR(pub.Distance - 10.0 * 4.501, 0.5, 2e-3);
    EXPECT_NEAR(m.LongVelSup, 0.0, 1e-9);
    runWhile(true, 0, 10000);
    EXPECT_NEAR(pub.Distance - 10.0 * 5.001, 0.0, 2e-3);
}

TEST_F(TrafficStepsTest, RoadCoordinateControllerFactor)
{
    make(10.0);
    priv.PathVel = 10.0;
    // Without route: the ratio term is the direction, the rest P e f + I e dt f (D = 0).
    struct Case {
        int mode, dir;
        double f, sigma;
    };
    for (const Case c : {Case{0, 0, 0.1, 1.0}, Case{1, 0, 1.0, 1.0}, Case{0, 1, 0.1, -1.0}}) {
        pub.RouteObjId = -1;
        m.sCtrl = {};
        const double fac = Get_fac_sRouteCtrl(&pub, &priv, 0.5, c.mode, c.dir);
        EXPECT_NEAR(fac, 0.5 * c.f + 0.5 * Dt * c.f + c.sigma, 1e-12);
    }
    // On a route whose path is 1.2 times the road length, the ratio settles at 1.2.
    pub.RouteObjId = 1;
    m.sCtrl = {};
    m.sCtrl.fac_vst = 1.0;
    double fac = 0.0;
    for (int i = 0; i < 3000; ++i) {
        pub.sRoad += 0.01;
        pub.Distance += 0.012;
        fac = Get_fac_sRouteCtrl(&pub, &priv, 0.0, 0, 0);
    }
    EXPECT_NEAR(m.sCtrl.fac_vst, 1.2, 1e-3);
    EXPECT_NEAR(fac, m.sCtrl.fac_vst, 1e-12);
}

// A FreeMotion step places the object itself: the position update is skipped, only the lights
// follow the motion. The pose is moved from outside here, as an external source would: standing
// the brake light is on, at a steady 10 m/s off, slowing at 10 m/s^2 on; never the reverse light.
TEST_F(TrafficStepsTest, FreeMotionStepUpdatesOnlyTheLights)
{
    tTrafficManStep &s = addLong(TrfLong_FreeMotion, TrfLimit_t, TrfLimit_None);
    s.Long.IgnoreRoadPos = 1; // no road here
    make(0.0);
    tLights *lights = Lights_Create("T03");
    ASSERT_NE(lights, nullptr);
    priv.Lights = lights;
    Lights_Set_LightElem_Reverse(lights, 1);
    const struct {
        double v; // speed of the pose in this step [m/s]
        int brake;
    } cases[] = {{0.0, 1}, {10.0, 0}, {10.0, 0}, {9.99, 1}};
    double x = 0.0;
    for (const auto &c : cases) {
        Lights_Set_LightElem_Brake(lights, 1 - c.brake);
        x += c.v * Dt;
        pub.t_0[0] = x;
        cycle();
        ASSERT_EQ(m.LongStepIdx, 0);
        EXPECT_EQ(Lights_Get_LightElem_Brake(lights), c.brake) << c.v;
        EXPECT_EQ(Lights_Get_LightElem_Reverse(lights), 0) << c.v;
        EXPECT_NEAR(priv.PathVel, c.v, 1e-9);
    }
    EXPECT_NEAR(pub.Distance, x, 1e-12) << "moved by the pose only";
    priv.Lights = nullptr;
    Lights_Delete(lights);
}

// ---- steps on a road ----
// A straight link along x from the origin, 300 m long, one 3.5 m lane on the left and three on
// the right (3.5, 3.5 and 3.25 m); the object follows the route along the first right lane. On
// it route s is x and route t is y (from the reference line): the lane centres lie at
// t = -1.75, -5.25 and -8.625. The position update moves the centre of mass with the commanded
// speeds as well, so that the road queries of the steps find the object where it is.

int integrateOnRoad(tTrafficObj *pub, tTrafficObjPriv *priv, int mode)
{
    integrate(pub, priv, mode);
    priv->Motion->CoM_0[0] += priv->PathVel * Dt;
    priv->Motion->CoM_0[1] += priv->PathLatVel * Dt;
    return 0;
}

class TrafficStepsRoadTest : public TrafficStepsTest {
  protected:
    void SetUp() override
    {
        TrafficStepsTest::SetUp();
        Traffic_PosUpdateFunc = integrateOnRoad;
        savedRoad = Env.Road;
        link = tr.straight(0, 0, 0, 0, 300, {3.5}, {3.5, 3.5, 3.25});
        ASSERT_GE(link, 0);
        ring = tr.route(link, 1);
        ASSERT_GE(ring, 0);
        outer = tr.routeOf({lanePath(1, 1)});
        ASSERT_GE(outer, 0);
        ASSERT_EQ(tr.finish(), 0);
        Env.Road = tr.road;
        ASSERT_EQ(RU_PrepareRouteList(), 0);
        hdl = RoadNewRoadEval(tr.road, 0, ROAD_EVAL_ALL, "test");
        ASSERT_NE(hdl, nullptr);
        ASSERT_EQ(trafficObj_BindRoute(hdl, tr.road, ring), 0);
        pub.RouteObjId = priv.Routing.RouteObjId = priv.RoutingRE.RoutingObjId = ring;
        priv.RoutingRE.RoadEval = hdl;
        pub.Width = 1.8;
        pub.Length = 4.5;
        pub.Height = 1.5;
        for (int i = 0; i < 3; ++i) pub.RotMat[4 * i] = 1.0;
        place(50.0, -1.75);
        LogCatch::start();
    }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        trafficObj_FreeFr1Routing(&m);
        RoadDeleteRoadEval(hdl);
        RU_DeleteRouteList();
        Env.Road = savedRoad;
        TrafficStepsTest::TearDown();
    }
    // The object at s, t of its route (x = s, y = t on this road), on the road there.
    void place(double s, double t)
    {
        pub.sRoad = s;
        pub.tRoad = t;
        pub.t_0[0] = s - priv.Fr12CoM;
        pub.t_0[1] = t;
        m.CoM_0[0] = s;
        m.CoM_0[1] = t;
        m.CoM_0[2] = 0.0;
        tTrafficRoadEvalRes res;
        const tTrafficRoadEvalIn in{s, 0.0, s, t, 0.0};
        ASSERT_EQ(Traffic_RoadEval(&priv, TrfRE_InXYZ, 1, &in, &res), 0);
        ASSERT_EQ(trafficObj_GetInfFromRE(&pub, &priv, &res), 0);
        pub.tRoad = res.t;
    }
    // The lane path of lane k (0 outward) of a side of the link.
    int lanePath(int side, int k)
    {
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(tr.road, RoadGetLinkLSObjId(tr.road, link, 0), side, &lanes);
        const int path = k < n ? RoadLaneGetLanePathObjId(tr.road, lanes[k]) : -1;
        std::free(lanes);
        return path;
    }
    std::vector<std::string> warnings() { return LogCatch::take(1, false); }

    tTestRoad tr;
    tRoadInst *savedRoad = nullptr;
    tRoadEvalHdl hdl = nullptr;
    int link = -1, ring = -1, outer = -1;
};

// A lane change one lane to the right at 0.5 m/s: tRoad, counted from the route's path along the
// first lane's centre (y = -1.75), falls linearly from 0 and stops exactly at the next centre
// (y = -5.25, tRoad -3.5) after 3.5 m / 0.5 m/s = 7 s, where the end flag ends the step.
TEST_F(TrafficStepsRoadTest, LaneChangeAtARateStopsExactlyAtTheTargetLane)
{
    longSteps.reserve(1);
    latSteps.reserve(2);
    addHold();
    tTrafficManStep &lc = addLat(TrfLat_LaneChange, TrfLimit_t, 100.0);
    lc.Lat.Relative = 1;
    lc.Lat.Side = 1;
    lc.Lat.nLanes = 1;
    lc.Lat.RateFlag = 1;
    lc.Lat.Rate = 0.5;
    addLat(TrfLat_None, TrfLimit_t, 100.0);
    make(10.0);
    cycles(1000);
    EXPECT_NEAR(priv.PathLatVel, -0.5, 1e-12);
    EXPECT_NEAR(pub.tRoad, -0.5 * 1.0, 1e-9);
    EXPECT_EQ(m.StepIndicator, -1);
    const int n = 1000 + runWhile(false, 0, 20000);
    EXPECT_GE(n, 7000);
    EXPECT_LE(n, 7001);
    EXPECT_NEAR(pub.tRoad, -5.25 + 1.75, 1e-9);
    cycles(100);
    EXPECT_NEAR(pub.tRoad, -5.25 + 1.75, 1e-9);
    EXPECT_NEAR(m.CoM_0[1], -5.25, 1e-9);
    EXPECT_EQ(priv.Routing.RouteObjId, ring); // an "offset" change keeps the routing
    EXPECT_TRUE(warnings().empty());
}

// Mode "new" into the next lane of the same direction: the object follows that lane's path, so
// its tRoad is then counted from the new lane centre (+3.5 m at the start), and the target is the
// offset 0.5 m from it: at the end the object is at y = -5.25 + 0.5. The routing of frame 1,
// 2 m behind the centre of mass, follows onto the new path.
TEST_F(TrafficStepsRoadTest, NewLaneChangeMovesOntoTheTargetLanePath)
{
    longSteps.reserve(1);
    latSteps.reserve(2);
    addHold();
    tTrafficManStep &lc = addLat(TrfLat_LaneChange, TrfLimit_t, 4.0);
    lc.Lat.Relative = 1;
    lc.Lat.Side = 1;
    lc.Lat.nLanes = 1;
    lc.Lat.NewPath = 1;
    lc.Lat.LaneOffset = 0.5;
    lc.Lat.Shape = TrfShape_Quintic;
    addLat(TrfLat_None, TrfLimit_t, 100.0);
    make(10.0);
    priv.Fr12CoM = 2.0;
    ASSERT_EQ(trafficObj_InitFr1Routing(&priv), 0);
    cycle();
    ASSERT_EQ(pub.State, 1);
    EXPECT_EQ(priv.Routing.Kind, TrfRouting_DynPath);
    ASSERT_EQ(priv.Routing.nDynPath, 1);
    EXPECT_EQ(priv.Routing.DynPathObjId[0], lanePath(1, 1));
    const tTrafficObjPriv &fr1 = *m.Fr1Routing;
    EXPECT_EQ(fr1.Routing.Kind, TrfRouting_DynPath);
    ASSERT_EQ(fr1.Routing.nDynPath, 1);
    EXPECT_EQ(fr1.Routing.DynPathObjId[0], lanePath(1, 1));
    EXPECT_NEAR(fr1.RoutingRE.s, 50.0 - 2.0, 1e-6);
    EXPECT_EQ(pub.RouteObjId, -1);
    EXPECT_NEAR(pub.tRoad, 3.5, 1e-6); // the quintic starts without lateral speed
    runWhile(false, 0, 5000);
    EXPECT_NEAR(pub.tRoad, 0.5, 1e-6);
    EXPECT_NEAR(m.CoM_0[1], -5.25 + 0.5, 1e-6);
    EXPECT_NEAR(pub.sRoad, m.CoM_0[0], 1e-6); // the lane path runs along the link from its start
}

// Towards a lane that is not there (a fourth lane on the right, a second on the left): the
// change is ignored with its warning and a positive code, and the object keeps its tRoad.
TEST_F(TrafficStepsRoadTest, LaneChangeToAMissingLaneIsIgnored)
{
    for (const int side : {1, 0}) {
        SCOPED_TRACE(side);
        TearDown();
        longSteps.clear();
        latSteps.clear();
        m = tTrafficMotion{};
        man = tTrafficMan{};
        priv = tTrafficObjPriv{};
        pub = tTrafficObj{};
        SetUp();
        longSteps.reserve(1);
        latSteps.reserve(1);
        addHold();
        tTrafficManStep &lc = addLat(TrfLat_LaneChange, TrfLimit_t, 2.0);
        lc.Lat.Relative = 1;
        lc.Lat.Side = side;
        lc.Lat.nLanes = side == 1 ? 3 : 2;
        lc.Lat.Shape = TrfShape_Linear;
        make(10.0);
        cycle();
        const auto w = warnings();
        ASSERT_EQ(w.size(), 1u);
        char expected[128];
        std::snprintf(expected, sizeof expected,
                      "Traffic object 3: maneuver 'LaneChange' at time=%gs ignored (rv=%d)\n",
                      SimCore.Time, RU_TrgLane_RoadEdge);
        EXPECT_EQ(w[0], expected);
        cycles(1000);
        EXPECT_EQ(pub.State, 1);
        EXPECT_NEAR(pub.tRoad, 0.0, 1e-12); // still on the route's path
        EXPECT_NEAR(m.CoM_0[1], -1.75, 1e-12);
        EXPECT_EQ(m.StepIndicator, 0);
    }
}

// A routing change onto the route along the second lane without an offset key keeps the object
// where it is across the road; a route that does not pass the object's link is refused with
// code -3 and the object stays on its route. The routing of frame 1 follows the change only.
TEST_F(TrafficStepsRoadTest, RoutingChangeKeepsTheOffsetOrIsRefused)
{
    const int far = tr.straight(0, 100, 0, 0, 100, {3.5}, {3.5});
    ASSERT_GE(far, 0);
    const int other = tr.route(far, 1);
    ASSERT_GE(other, 0);
    ASSERT_EQ(tr.finish(), 0);
    RU_DeleteRouteList();
    ASSERT_EQ(RU_PrepareRouteList(), 0);
    ASSERT_EQ(trafficObj_BindRoute(hdl, tr.road, ring), 0);

    longSteps.reserve(1);
    latSteps.reserve(3);
    addHold();
    tTrafficManStep &bad = addLat(TrfLat_RoutingChange, TrfLimit_t, 0.5);
    bad.Lat.RoutingKind = TrfRouting_Route;
    bad.Lat.RouteObjId = other;
    bad.Lat.KeepOffset = 1;
    bad.Lat.Shape = TrfShape_Linear;
    tTrafficManStep &rc = addLat(TrfLat_RoutingChange, TrfLimit_t, 2.0);
    rc.Lat.RoutingKind = TrfRouting_Route;
    rc.Lat.RouteObjId = outer;
    rc.Lat.KeepOffset = 1;
    rc.Lat.Shape = TrfShape_Linear;
    addLat(TrfLat_None, TrfLimit_t, 100.0);
    make(10.0);
    ASSERT_EQ(trafficObj_InitFr1Routing(&priv), 0);
    cycle();
    EXPECT_EQ(m.Fr1Routing->Routing.RouteObjId, -1);
    auto w = warnings();
    ASSERT_EQ(w.size(), 1u);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "Traffic object 3: maneuver 'Routing change' at time=%gs ignored (rv=-3)\n",
                  SimCore.Time);
    EXPECT_EQ(w[0], expected);
    EXPECT_EQ(pub.RouteObjId, ring);
    EXPECT_EQ(latSteps[0].Done, 1);
    runWhile(false, 0, 1000);
    ASSERT_EQ(m.LatStepIdx, 1);
    cycle();
    EXPECT_EQ(pub.RouteObjId, outer);
    EXPECT_EQ(priv.Routing.RouteObjId, outer);
    EXPECT_EQ(priv.Routing.Kind, TrfRouting_Route);
    EXPECT_EQ(m.Fr1Routing->Routing.Kind, TrfRouting_Route);
    EXPECT_EQ(m.Fr1Routing->Routing.RouteObjId, outer);
    const double t0 = pub.tRoad;
    runWhile(false, 1, 3000);
    EXPECT_EQ(m.LatStepIdx, 2);
    EXPECT_NEAR(pub.tRoad, t0, 1e-12);
    EXPECT_NEAR(m.CoM_0[1], -1.75, 1e-12);
    EXPECT_NEAR(pub.sRoad, m.CoM_0[0], 1e-6);
    EXPECT_TRUE(warnings().empty());
}

// A routing change with a time limit of one cycle: the routing is taken over, and the step is
// done at once without lateral motion, even with an offset asked for.
TEST_F(TrafficStepsRoadTest, RoutingChangeOfOneCycleIsDoneAtOnce)
{
    longSteps.reserve(1);
    latSteps.reserve(2);
    addHold();
    tTrafficManStep &rc = addLat(TrfLat_RoutingChange, TrfLimit_t, Dt);
    rc.Lat.RoutingKind = TrfRouting_DynPath;
    rc.Lat.PathMode = 1;
    rc.Lat.nPath = 1;
    rc.Lat.PathObjId[0] = lanePath(1, 2);
    rc.Lat.Target = 1.0;
    rc.Lat.Shape = TrfShape_Linear;
    addLat(TrfLat_None, TrfLimit_t, 100.0);
    make(10.0);
    cycle();
    EXPECT_EQ(latSteps[0].Done, 1);
    EXPECT_EQ(priv.Routing.Kind, TrfRouting_DynPath);
    EXPECT_EQ(priv.Routing.DynPathObjId[0], lanePath(1, 2));
    EXPECT_EQ(priv.PathLatVel, 0.0);
    // Counted from the third lane's centre (-8.625), the object in the first one is 6.875 left.
    EXPECT_NEAR(pub.tRoad, 6.875, 1e-6);
    cycles(10);
    EXPECT_EQ(m.LatStepIdx, 1);
    EXPECT_NEAR(m.CoM_0[1], -1.75, 1e-12);
}

// A lane offset of 0.5 m relative to an object driving 0.3 m left of the second lane's centre:
// the object's own lane list places it 0.5 m beside the reference's place in that lane,
// y = -5.25 + 0.3 + 0.5, wherever the reference is along the road; its tRoad counts from the
// route's path at y = -1.75.
TEST_F(TrafficStepsRoadTest, LaneOffsetRelativeToTheLaneOfAReferenceObject)
{
    TrafficObjects objs;
    const double at[3] = {120.0, -5.25 + 0.3, 0.75}; // 0.3 m off its lane centre
    const int ref = objs.Add("Ref", at, 0.0, 10.0);
    longSteps.reserve(1);
    latSteps.reserve(2);
    addHold();
    tTrafficManStep &lo = addLat(TrfLat_LaneOffset, TrfLimit_t, 2.0);
    lo.Lat.Target = 0.5;
    lo.Lat.RefFlag = 1;
    lo.Lat.RefId = ref;
    lo.Lat.Shape = TrfShape_Quintic;
    addLat(TrfLat_None, TrfLimit_t, 100.0);
    make(10.0);
    cycle();
    runWhile(false, 0, 3000);
    ASSERT_EQ(pub.State, 1);
    EXPECT_EQ(m.LatStepIdx, 1);
    EXPECT_NEAR(m.CoM_0[1], -5.25 + 0.3 + 0.5, 1e-6);
    EXPECT_NEAR(pub.tRoad, -4.45 + 1.75, 1e-6);
    EXPECT_EQ(pub.RouteObjId, ring);
}

// A teleport to an absolute position on the road: the reference point lands there with the road's
// heading, the centre of mass Fr12CoM ahead of it, sRoad and tRoad those of the centre of mass on
// the route (t from its path at y = -1.75); the speed is kept with -99999 and taken from
// Start.Velocity otherwise.
TEST_F(TrafficStepsRoadTest, TeleportToAnAbsolutePosition)
{
    for (const double startVel : {-99999.0, 4.0}) {
        SCOPED_TRACE(startVel);
        TearDown();
        longSteps.clear();
        m = tTrafficMotion{};
        man = tTrafficMan{};
        priv = tTrafficObjPriv{};
        pub = tTrafficObj{};
        SetUp();
        priv.Fr12CoM = 2.0;
        tTrafficTeleportPos target{};
        target.Desc.Kind = PosKind_Global;
        target.Desc.Pos[0] = 150.0;
        target.Desc.Pos[1] = -5.25;
        target.Orient = tOrientationDesc{2, 0, 0.0, 0.0, 0.0};
        target.Desc.Orient = &target.Orient;
        longSteps.reserve(2);
        tTrafficManStep &tp = addLong(TrfLong_Teleport, TrfLimit_t, 0.5);
        tp.Long.Target = &target;
        tp.Long.RoutingKind = TrfRouting_Route;
        tp.Long.RouteObjId = -1;
        tp.Long.StartVel = startVel;
        addHold();
        make(10.0);
        const double v = startVel < 0 ? 10.0 : startVel;
        cycle();
        ASSERT_EQ(pub.State, 1);
        EXPECT_NEAR(pub.t_0[0], 150.0, 1e-6);
        EXPECT_NEAR(pub.t_0[1], -5.25, 1e-6);
        EXPECT_NEAR(m.CoM_0[0], 152.0, 1e-6);
        EXPECT_NEAR(pub.r_zyx[2], 0.0, 1e-9);
        EXPECT_NEAR(pub.sRoad, 152.0, 1e-6);
        EXPECT_NEAR(pub.tRoad, -5.25 + 1.75, 1e-6);
        EXPECT_EQ(pub.RouteObjId, ring);
        EXPECT_EQ(priv.PathVel, v);
        EXPECT_EQ(pub.v_0[0], v);
        EXPECT_EQ(priv.PathLatVel, 0.0);
        // It stands there until its limit; the next step goes on from there at that speed.
        cycles(499);
        EXPECT_NEAR(pub.sRoad, 152.0, 1e-6);
        runWhile(true, 0, 1000);
        cycles(1000);
        EXPECT_NEAR(priv.PathVel, v, 1e-12);
        EXPECT_NEAR(pub.sRoad, 152.0 + v * 1.0, 2 * v * Dt);
    }
}

// A teleport places the object itself, so the position update is skipped, but its lights
// still follow the speed it lands with: standing, the brake light; backwards, the reverse light.
TEST_F(TrafficStepsRoadTest, TeleportUpdatesTheLights)
{
    const struct {
        double startVel;
        int brake, reverse;
    } cases[] = {{0.0, 1, 0}, {-2.0, -1, 1}}; // -1: not looked at
    for (const auto &c : cases) {
        SCOPED_TRACE(c.startVel);
        TearDown();
        longSteps.clear();
        m = tTrafficMotion{};
        man = tTrafficMan{};
        priv = tTrafficObjPriv{};
        pub = tTrafficObj{};
        SetUp();
        tTrafficTeleportPos target{};
        target.Desc.Kind = PosKind_Global;
        target.Desc.Pos[0] = 150.0;
        target.Desc.Pos[1] = -5.25;
        target.Orient = tOrientationDesc{2, 0, 0.0, 0.0, 0.0};
        target.Desc.Orient = &target.Orient;
        longSteps.reserve(2);
        tTrafficManStep &tp = addLong(TrfLong_Teleport, TrfLimit_t, 0.5);
        tp.Long.Target = &target;
        tp.Long.RoutingKind = TrfRouting_Route;
        tp.Long.RouteObjId = -1;
        tp.Long.StartVel = c.startVel;
        addHold();
        make(10.0);
        tLights *lights = Lights_Create("T03");
        ASSERT_NE(lights, nullptr);
        priv.Lights = lights;
        Lights_Set_LightElem_Brake(lights, 1 - std::max(c.brake, 0));
        Lights_Set_LightElem_Reverse(lights, 1 - c.reverse);
        cycle();
        EXPECT_EQ(pub.State, 1);
        EXPECT_EQ(priv.PathVel, c.startVel);
        if (c.brake >= 0) {
            EXPECT_EQ(Lights_Get_LightElem_Brake(lights), c.brake);
        }
        EXPECT_EQ(Lights_Get_LightElem_Reverse(lights), c.reverse);
        priv.Lights = nullptr;
        Lights_Delete(lights);
    }
}

// A step-shaped lane offset with its jump request puts the object sideways at once: the centre
// of mass (Fr12CoM ahead of the reference point) lands at the target tRoad at the same s, 3.5 m
// right of the route's path in the next lane's centre (y = -5.25), the speed stays, and the step
// commands no lateral motion while it lasts.
TEST_F(TrafficStepsRoadTest, StepShapedLaneOffsetJumpsSideways)
{
    priv.Fr12CoM = 2.0;
    tTrafficTeleport jump{};
    longSteps.reserve(1);
    latSteps.reserve(2);
    addHold();
    tTrafficManStep &lo = addLat(TrfLat_LaneOffset, TrfLimit_t, 1.0);
    lo.Lat.Target = -3.5;
    lo.Lat.Shape = TrfShape_Step;
    lo.Lat.Teleport = &jump;
    addLat(TrfLat_None, TrfLimit_t, 100.0);
    make(10.0);
    cycle();
    ASSERT_EQ(pub.State, 1);
    EXPECT_EQ(latSteps[0].Done, 1);
    EXPECT_EQ(jump.Done, 1);
    EXPECT_NEAR(pub.tRoad, -3.5, 1e-6);
    EXPECT_NEAR(m.CoM_0[1], -5.25, 1e-6);
    EXPECT_NEAR(pub.t_0[0], 48.0, 1e-6);
    // The position update of the same cycle moved it on by one step.
    EXPECT_NEAR(m.CoM_0[0], 50.0 + 10.0 * Dt, 1e-6);
    EXPECT_NEAR(pub.sRoad, 50.0 + 10.0 * Dt, 1e-6);
    EXPECT_EQ(priv.PathVel, 10.0);
    cycles(500);
    EXPECT_NEAR(pub.tRoad, -3.5, 1e-6);
    EXPECT_EQ(priv.PathLatVel, 0.0);
    EXPECT_TRUE(warnings().empty());
}

// A free-motion step takes the object off the path following: the flag is set, the steering and
// course states of the path following start from zero, and the pose stays as given (no file
// input), the road coordinates reporting where it stands.
TEST_F(TrafficStepsRoadTest, FreeMotionStartClearsThePathFollowingState)
{
    longSteps.reserve(2);
    tTrafficManStep &fm = addLong(TrfLong_FreeMotion, TrfLimit_t, 0.5);
    addHold();
    make(10.0);
    m.SteerAng = 0.1;
    m.BetaAng = 0.02;
    m.DST.SteerAng = m.DST.SteerAng_I = 0.05;
    m.DST.CourseOff = 6.28;
    cycle();
    ASSERT_EQ(pub.State, 1);
    EXPECT_EQ(fm.LongStarted, 1);
    EXPECT_EQ(m.FreeMotion, 1);
    EXPECT_EQ(m.SteerAng, 0.0);
    EXPECT_EQ(m.BetaAng, 0.0);
    EXPECT_EQ(m.DST.SteerAng, 0.0);
    EXPECT_EQ(m.DST.SteerAng_I, 0.0);
    EXPECT_EQ(m.DST.CourseOff, 0.0);
    cycles(100);
    EXPECT_NEAR(pub.sRoad, 50.0, 1e-6);
    EXPECT_NEAR(pub.tRoad, 0.0, 1e-6); // on the route's path at y = -1.75
}

// Refusals by the routing: on a route with pathway a lane change, on a custom path list a
// teleport cannot run; each names the step and maneuver and takes the object out.
TEST_F(TrafficStepsRoadTest, RoutingKindsRefuseStepsTheyCannotCarry)
{
    struct Case {
        int routing;
        bool isLong;
        const char *text;
    };
    for (const Case c :
         {Case{TrfRouting_RoutePathway, false,
               "Traffic object 3: Lateral step 0 in maneuver 0 not supported in combination with "
               "route with pathway as routing"},
          Case{TrfRouting_CustomPath, true,
               "Traffic object 3: Longitudinal step 0 in maneuver 0 not supported in combination "
               "with custom path as routing"}}) {
        SCOPED_TRACE(c.text);
        TearDown();
        longSteps.clear();
        latSteps.clear();
        m = tTrafficMotion{};
        man = tTrafficMan{};
        priv = tTrafficObjPriv{};
        pub = tTrafficObj{};
        SetUp();
        tTrafficTeleportPos target{};
        target.Desc.Orient = &target.Orient;
        longSteps.reserve(1);
        latSteps.reserve(1);
        if (c.isLong) {
            tTrafficManStep &tp = addLong(TrfLong_Teleport, TrfLimit_t, 1.0);
            tp.Long.Target = &target;
            tp.Long.StartVel = -99999.0;
        } else {
            addHold();
            tTrafficManStep &lc = addLat(TrfLat_LaneChange, TrfLimit_t, 2.0);
            lc.Lat.Relative = 1;
            lc.Lat.nLanes = 1;
        }
        make(10.0);
        priv.Routing.Kind = c.routing;
        cycle();
        const auto w = warnings();
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(w[0], c.text);
        EXPECT_EQ(pub.State, 0);
    }
}

// A FollowPath step whose amplitude is at most 1 mm on the path's line switches itself off; one
// of 0.5 m keeps tRoad within the amplitude and moves only while the object moves.
TEST_F(TrafficStepsTest, FollowPathSwitchesOffOrStaysWithinItsAmplitude)
{
    struct Case {
        double amp, v;
        bool moves;
    };
    for (const Case c : {Case{0.001, 10.0, false}, Case{0.5, 0.0, false}, Case{0.5, 10.0, true}}) {
        SCOPED_TRACE(c.amp);
        SCOPED_TRACE(c.v);
        TearDown();
        longSteps.clear();
        latSteps.clear();
        m = tTrafficMotion{};
        man = tTrafficMan{};
        SetUp();
        priv.RandomState = 7;
        longSteps.reserve(1);
        latSteps.reserve(1);
        addHold();
        addLat(TrfLat_FollowPath, TrfLimit_t, TrfLimit_None).Lat.FollowPathAmp = c.amp;
        make(c.v);
        double widest = 0.0;
        for (int i = 0; i < 60000; ++i) {
            cycle();
            widest = std::fmax(widest, std::fabs(pub.tRoad));
        }
        EXPECT_EQ(c.moves, widest > 0.01);
        EXPECT_LE(widest, c.amp + 1e-9);
        if (c.amp <= 0.001) {
            EXPECT_EQ(m.FollowPath.Amp, -1.0);
        }
    }
}

} // namespace
