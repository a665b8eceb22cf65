// Driver-model library, the overtaking as a step: its parameters, state, inputs and orders built
// by hand, with a stand-in for the course and the questions the step asks; no driver object and
// no global. The lane change's time, the decision's refusals and the wait of a target pulling
// away, the phases of a pass from the decision to the return, and the aborts with the
// deceleration the gap asks for.
#include "driver/qordrv/qordriver_Internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

constexpr double Kmh = 1 / 3.6;

// What the stand-in answers for the course and the perception.
struct Course {
    double vReach = 40;       // reachable speed [m/s]
    double curvature = 0;     // everywhere ahead [1/m]
    double headingAhead = 0;  // course heading beyond the vehicle [rad]
    int route = 0;            // the route's lane change everywhere
    tQORDrvTrfTrg oncoming{}; // the oncoming object the perception sees
    double sVeh = 0;          // where the vehicle is [m]
    int asked = 0;            // questions about the route
    static double reach(void *c) { return static_cast<Course *>(c)->vReach; }
    static double heading(void *c, double s, int *)
    {
        return s > static_cast<Course *>(c)->sVeh ? static_cast<Course *>(c)->headingAhead : 0;
    }
    static double curv(void *c, double, int *) { return static_cast<Course *>(c)->curvature; }
    static int routeLC(void *c, double, double)
    {
        auto *k = static_cast<Course *>(c);
        k->asked++;
        return k->route;
    }
    static void see(void *c, tQORDrvTrfTrg *onc, double *)
    {
        *onc = static_cast<Course *>(c)->oncoming;
    }
};

tQORDrvTrfTrg target(double dDist, double dSpeed, int id = 9)
{
    tQORDrvTrfTrg t{};
    t.Trg_Dtct = 1;
    t.ObjId = id;
    t.dDist = dDist;
    t.dSpeed = dSpeed;
    t.dLength = 12;
    return t;
}

class OvertakeStep : public ::testing::Test {
  public: // the cases of a table change the scene through a reference to the fixture
    // A car at 72 km/h 40 m behind a truck at 54 km/h on a straight two-lane road, following it
    // (smooth approach), the overtaking lane free and long, nothing else about.
    void SetUp() override
    {
        p = {};
        s = {};
        in = {};
        out = {};
        pic = {};
        course = {};
        p.Traffic.TimeGapMin = 1;
        p.Traffic.TimeGapMax = 2;
        p.Traffic.DistMin = 5;
        p.Traffic.DistMax = 150;
        p.Traffic.Overtake.Rate = 1;
        p.Traffic.Overtake.dSpeedMin = 10 * Kmh;
        p.Traffic.Ongoing.FollowVelThresh = 60 * Kmh;
        p.Traffic.Ongoing.OvertakeVelDiff = 20 * Kmh;
        p.vIdle = 1;
        p.Drv2CarEndRear = -3;
        p.VhclWidth = 1.8;
        p.VhclLength = 4.5;

        s.tWait = -99;
        s.sRefused = -1e9;
        s.sRouteChecked = -1e9;

        for (int g = 0; g < 2; g++) {
            pic.nLanes[g] = 1;
            tQORDrvTrfLane &L = pic.Lanes[g][0];
            L.Active = L.DriveOn = L.inDrvDir = 1;
            L.LengthFront = L.LengthRear = 1000;
            L.Width = 3.5;
        }
        pic.dLanes = -99999;

        in.t = 10;
        in.v = 20;
        in.sAct = 100;
        in.Overtake = 1;
        in.StopDist = -1;
        in.Task_lod = LodCloseUp;
        in.vPro = in.vx_l_Pro = 20;
        in.axAmax = 3;
        in.axBmax = -8;
        in.aymax = 5;
        in.c = 0.5;
        in.tPreviewBra = 0.5;
        in.Trg[QORDrv_TrfFOL] = target(40, -5);
        in.iCur = QORDrv_TrfFOL;
        in.Picture = &pic;
        in.LaneL = 0;
        in.LaneM = 1;
        in.LaneR = 2;
        in.OTLane = &pic.Lanes[0][0];
        in.OwnLane = &pic.Lanes[1][0];
        in.LaneOffset = 3.5;
        in.inDrvDir = -1;
        in.vObs = 15;
        in.DesrDistMin = 20;
        in.deltads = 20;
        in.PathLength = 1000;
        in.Course = {&course,         1e9,        0, Course::reach, Course::heading, Course::curv,
                     Course::routeLC, Course::see};
        course.sVeh = in.sAct;
        out.OffRate = 1;
        out.Speed = 30;
        out.DriveMode = DriveSpeed;
    }
    void step() { qorDrv_OvertakeStep(p, s, in, out, 0.01); }

    tQORDrvOvtPar p{};
    tQORDrvOvtState s{};
    tQORDrvOvtIn in{};
    tQORDrvOvtOut out{};
    tQORDrvObjByLane pic{};
    Course course;
};

TEST_F(OvertakeStep, AFreeLaneIsDecidedAndTheOffsetTargetIsOneLane)
{
    step();
    EXPECT_EQ(s.Task, LatDecided);
    EXPECT_DOUBLE_EQ(out.SDCOffset_trgt, 3.5) << "pulling out over one lane offset";
    // the lane change of the planning speed (the car's, the speed gain already reached): a
    // half-cosine over half the offset at 0.2 of the lateral limit
    const double tLC = M_PI * std::sqrt(1.75 / (0.2 * 5));
    EXPECT_NEAR(s.sLaneChange, tLC * 20, 1e-9);
    EXPECT_NEAR(s.gs, 10, 1e-12) << "gap at the pull-out: max(DistMin, DesrDistMin / 2)";
    EXPECT_NEAR(s.sPullOut, 30, 1e-12);
    EXPECT_EQ(s.LastState, LatNone) << "a decision is not remembered as a last state";
}

// The lane change's time: a half-cosine over half the lane offset at the peak lateral
// acceleration 0.2 max(1, aymax), tLC = pi sqrt((3.5 / 2) / aLC), longer by (2 - rate) for rates
// up to 1 and never shorter than two lane offsets at the vehicle's speed; its length is the
// basic one's at the planning speed (the car's here).
TEST_F(OvertakeStep, LaneChangeTimeGrowsAsTheRateFallsAndCoversTwoOffsets)
{
    const double basic = M_PI * std::sqrt(1.75 / (0.2 * 5));
    const struct {
        double rate, v, tLC;
    } cases[] = {
        {1, 20, basic}, {0.5, 20, 1.5 * basic}, {0.2, 20, 1.8 * basic}, {1, 1.5, 2 * 3.5 / 1.5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " v " << c.v);
        SetUp();
        p.Traffic.Overtake.Rate = c.rate;
        in.v = in.vPro = in.vx_l_Pro = c.v;
        step();
        EXPECT_NEAR(s.tLaneChange, c.tLC, 1e-9);
        if (c.v == 20) {
            EXPECT_NEAR(s.sLaneChange, basic * 20, 1e-9);
        }
    }
}

TEST_F(OvertakeStep, EachRefusalOfTheDecision)
{
    struct Case {
        const char *what;
        std::function<void(OvertakeStep &)> make;
        int task;
        bool offsetsZeroed; // dvOvertake and the speed offset set to 0
    } cases[] = {
        {"no lane on the overtaking side", [](OvertakeStep &f) { f.in.OTLane = nullptr; },
         LatNoLane, false},
        {"the speed ahead reaches no gain", [](OvertakeStep &f) { f.course.vReach = 14; },
         LatNoSpeedGain, false},
        {"the overtaking lane is short",
         [](OvertakeStep &f) { f.pic.Lanes[0][0].LengthFront = 60; }, LatNoShortLane, false},
        {"the route changes lane", [](OvertakeStep &f) { f.course.route = -1; }, LatNoRoute, false},
        {"the overtaking lane is narrow (the course ends before a pass)",
         [](OvertakeStep &f) {
             f.pic.Lanes[0][0].Width = 2.5;
             f.in.Course.Left = 50;
         },
         LatNoNarrow, false},
        {"still far behind the target",
         [](OvertakeStep &f) { f.in.Trg[QORDrv_TrfFOL].dDist = 200; }, LatNoTooFar, false},
        {"the target leaves the lane", [](OvertakeStep &f) { f.in.Trg[QORDrv_TrfFOL].NoOvTa = 1; },
         LatNoLeaving, false},
        {"the target is the faster", [](OvertakeStep &f) { f.in.Trg[QORDrv_TrfFOL].dSpeed = 1; },
         LatNoFaster, false},
        {"an oncoming object within the pass",
         [](OvertakeStep &f) { f.course.oncoming = target(150, -40, 4); }, LatNoOncoming, true},
        {"an object closes from behind on the overtaking lane",
         [](OvertakeStep &f) { f.in.Trg[QORDrv_TrfREC] = target(-10, 5, 5); }, LatNoRear, true},
        {"an ongoing object nearer than the target",
         [](OvertakeStep &f) { f.in.Trg[QORDrv_TrfONG] = target(20, -5, 6); }, LatNoOngoing, true},
        {"a curve ahead",
         [](OvertakeStep &f) {
             f.in.Course.Geometry = 1;
             f.course.curvature = 0.05;
         },
         LatNoCurve, false},
        {"the course turns ahead",
         [](OvertakeStep &f) {
             f.in.Course.Geometry = 1;
             f.course.headingAhead = 1.2;
         },
         LatNoHeading, false},
        {"the target accelerates away in the first second",
         [](OvertakeStep &f) {
             f.p.Traffic.Overtake.dSpeedMin = 10;
             f.in.c = 1;
             f.in.daObs = 0.5;
             f.in.Trg[QORDrv_TrfFOL].dSpeed = 0.5;
         },
         LatNoAccelAway, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        s.dvOvertake = out.SDVOffset = 0.5;
        c.make(*this);
        step();
        EXPECT_EQ(s.Task, c.task);
        EXPECT_EQ(s.LastState, c.task) << "remembered with its time";
        EXPECT_EQ(s.tLastState, in.t);
        EXPECT_EQ(out.SDCOffset_trgt, 0) << "no offset";
        if (c.offsetsZeroed) {
            EXPECT_EQ(s.dvOvertake, 0);
            EXPECT_EQ(out.SDVOffset, 0);
        } else {
            EXPECT_GT(s.dvOvertake, 0) << "the speed offset is kept";
        }
    }
}

TEST_F(OvertakeStep, CurveAndHeadingRefusalsHoldTheDecisionUntilThePointIsPassed)
{
    in.Course.Geometry = 1;
    course.curvature = 0.05; // 0.8 aymax allows sqrt(4 / 0.05) = 8.9 m/s, below 20 m/s
    step();
    ASSERT_EQ(s.Task, LatNoCurve);
    EXPECT_EQ(out.OffRate, 2) << "back at twice the rate";
    // the first point looked at is the farthest, 2 sOvertake ahead
    EXPECT_NEAR(s.sRefused, in.sAct + 2 * s.sOvertake, 1e-9);
    // no new decision before that point, even on a straight course
    course.curvature = 0;
    in.sAct = s.sRefused - 1;
    s.Task = LatNone;
    step();
    EXPECT_EQ(s.Task, LatNone);
    in.sAct = s.sRefused + 1;
    course.sVeh = in.sAct;
    step();
    EXPECT_EQ(s.Task, LatDecided);
}

// Decided behind the truck, which pulls away (daObs > 0, dSpeed > 0), with a pedal coefficient
// above 0.9 (no reason to pull out at once): the wait timer is set 5 s ahead and, in its first
// second, the decision is refused as accelerating away; the next step decides again and still
// refuses half a second on; 1.2 s after the timer was set the checks run.
TEST_F(OvertakeStep, ATargetPullingAwayInTheFirstSecondRefusesAndIsDecidedAgain)
{
    s.Task = LatDecided;
    in.vObs = in.v; // at the truck's mean speed: the least speed gain is sought, 10 km/h
    in.c = 1;
    in.daObs = 0.5;
    in.Trg[QORDrv_TrfFOL].dSpeed = 2;
    const double t0 = in.t;
    step();
    EXPECT_EQ(s.Task, LatNoAccelAway);
    EXPECT_DOUBLE_EQ(s.tWait, t0 + 5);
    EXPECT_EQ(s.LastState, LatNoAccelAway);
    in.t = t0 + 0.5;
    step();
    EXPECT_EQ(s.Task, LatNoAccelAway) << "decided again, still in the first second";
    EXPECT_DOUBLE_EQ(s.tWait, t0 + 5) << "the timer runs on";
    in.t = t0 + 1.2;
    step();
    EXPECT_NE(s.Task, LatNoAccelAway) << "after the first second the checks run";
    EXPECT_GE(s.Task, LatDecided);
}

TEST_F(OvertakeStep, WithoutOvertakingARunningTaskReturnsToItsLane)
{
    s.Task = LatPassing;
    in.Overtake = 0;
    in.SDCOffset_f = 2;
    out.SDCOffset_trgt = 3.5;
    step();
    EXPECT_EQ(s.Task, LatPassing) << "runs on while the offset is out";
    EXPECT_EQ(out.SDCOffset_trgt, 0);
    in.SDCOffset_f = 0.005;
    step();
    EXPECT_EQ(s.Task, LatNone) << "ends once back";
    // the light lateral driver stops a task at once
    s.Task = LatPassing;
    in.Overtake = 1;
    in.LiteLat = 1;
    in.SDCOffset_f = 2;
    step();
    EXPECT_EQ(s.Task, LatNone);
}

TEST_F(OvertakeStep, APassRunsFromTheDecisionToTheReturn)
{
    // The step on a picture that follows its orders: the offset moves towards its target at a
    // lane change's rate, the truck comes nearer at the speed difference and is passed once
    // the car is 12 m beyond its near end.
    const double dt = 0.01;
    int phases[17] = {};
    double offMax = 0;
    int passedAt = -1, k = 0;
    for (; k < 6000; k++) {
        qorDrv_OvertakeStep(p, s, in, out, dt);
        if (s.Task > 0) phases[s.Task]++;
        if (out.PassedTaken && passedAt < 0) passedAt = k;
        out.PassedTaken = 0;
        if (s.Task == LatNone && k > 10) break;
        const double rate = 3.5 / s.tLaneChange * dt * out.OffRate;
        in.SDCOffset_f += std::clamp(out.SDCOffset_trgt - in.SDCOffset_f, -rate, rate);
        offMax = std::max(offMax, in.SDCOffset_f);
        tQORDrvTrfTrg &fol = in.Trg[QORDrv_TrfFOL];
        fol.dDist += fol.dSpeed * dt;
        in.t += dt;
        in.sAct += in.v * dt;
        course.sVeh = in.sAct;
        if (fol.dDist < -12 && fol.Trg_Dtct) {
            fol.Trg_Psd = 1;
            fol.Trg_Dtct = 0;
        }
    }
    EXPECT_GT(phases[LatDecided], 0);
    EXPECT_GT(phases[LatPassing], 0);
    EXPECT_GT(phases[LatReturning], 0);
    for (int a = LatAbortBehind; a <= LatAbortRaised; a++)
        EXPECT_EQ(phases[a], 0) << "abort phase " << a;
    EXPECT_GE(passedAt, 0) << "the passing was taken account of";
    EXPECT_NEAR(offMax, 3.5, 1e-9) << "out by one lane offset";
    EXPECT_EQ(s.Task, LatNone);
    EXPECT_LT(in.SDCOffset_f, 0.01) << "back in the own lane";
    EXPECT_EQ(s.LastState, LatReturning);
}

TEST_F(OvertakeStep, AnAbortBrakesBehindTheTargetAsTheGapAsks)
{
    // An abort with the truck and an oncoming object both there: braking behind the truck with
    // dSpeed^2 / (gap beyond DistMin), the full deceleration once the gap is within the braking
    // distance at it, and with no gap left the return at a raised speed.
    struct Case {
        double dDist;
        int task;
        double decel;
    } cases[] = {
        {30, LatAbortBrake, 100 / 25.0}, {6, LatAbortBrakeFull, 8}, {4, LatAbortRaised, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dDist);
        SetUp();
        s.Task = LatAbortBrake;
        in.Trg[QORDrv_TrfFOL] = target(c.dDist, -10);
        course.oncoming = target(300, -40, 4);
        in.SDCOffset_f = 1;
        out.Decel = -1;
        step();
        EXPECT_EQ(s.Task, c.task);
        EXPECT_EQ(out.SDCOffset_trgt, 0) << "back to the own lane";
        if (c.decel > 0) {
            EXPECT_DOUBLE_EQ(out.Decel, c.decel);
            EXPECT_EQ(out.DriveMode, DriveDecel);
            EXPECT_EQ(out.Accel, 0);
            EXPECT_EQ(out.Accel_active, 1);
            EXPECT_DOUBLE_EQ(out.Speed, in.v - c.decel * in.tPreviewBra);
            EXPECT_DOUBLE_EQ(s.tStartHold, in.t + 0.5) << "no new start for half a second";
            EXPECT_EQ(s.dvOvertake, 0);
        } else {
            EXPECT_EQ(out.Decel, -1) << "no braking order";
            EXPECT_EQ(s.dvOvertake, 9.99) << "raised speed";
        }
    }
    // without the oncoming object the abort simply returns
    SetUp();
    s.Task = LatAbortBrake;
    in.SDCOffset_f = 1;
    step();
    EXPECT_EQ(s.Task, LatAbortReturn);
}

} // namespace
