// Driver-model library speed planning over analytic roads, checked by hand: sqrt(ay R) on a
// circle, the cruising speed on a straight, braking before a bend within the limits and the g-g
// ellipse, the crest limit, speed limits and external speeds from their course point, short
// bumps flattened, the end of the road, and the learning procedures' analytic programme.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <fstream>

namespace {

class QORDrvSDV : public QORDrvDriverTest {
  protected:
    double v(TestPlan &p, double s) { return QORDrv_SDVGetVel(drv, p.h, s, &iv, 0); }
    double ax(TestPlan &p, double s) { return QORDrv_SDVGetax(drv, p.h, s, &ia, 0); }
    int iv = 0, ia = 0;
};

TEST_F(QORDrvSDV, CircleSpeedIsSqrtOfLateralLimitTimesRadius)
{
    // sqrt(4 m/s^2 * 100 m) = 20 m/s. The course spline's curvature overshoots by 4 % where it
    // leaves its natural start, which brakes the profile there, and on the lateral limit the g-g
    // ellipse leaves almost nothing for accelerating again: the profile stays within 0.5 % below.
    TestRoad road = TestRoad::circle(100, false);
    TestPlan plan(road);
    TestLimits lim(2, -4, 4, 1);
    ASSERT_EQ(plan.all(lim), 0);
    EXPECT_EQ(plan.h->State, 3);
    int ik = 0;
    for (double s = 100; s < 520; s += 3.7) {
        EXPECT_NEAR(v(plan, s), 20, 0.1) << s;
        EXPECT_LE(v(plan, s), 20.005) << s;
        EXPECT_NEAR(ax(plan, s), 0, 0.05) << s;
    }
    // on the lateral limit, never beyond it (the start section copies the speed that follows it)
    for (double s = 30; s < plan.h->sMax - 5; s += 1) {
        double vv = v(plan, s), k = QORDrv_SDCGetCurv(plan.h, &ik, s, 1);
        EXPECT_LE(vv * vv * k, 4 * 1.01) << s;
    }
}

TEST_F(QORDrvSDV, BankedCurveAllowsMoreSpeed)
{
    // A circle of 100 m banked 10 degrees towards its centre: 4 m/s^2 on the flat become
    // (cos 10 a + sin 10) g / (cos 10 - sin 10 a) with a = 4 / g, 6.17 m/s^2, so 24.8 m/s.
    TestRoad road = TestRoad::circle(100, false);
    const double phi = 10 * M_PI / 180;
    road.bank = [=](double) { return -tan(phi); };
    TestPlan plan(road);
    plan.vif.LatInclFromRoad = 1;
    TestLimits lim(2, -4, 4, 1);
    ASSERT_EQ(plan.all(lim), 0);
    EXPECT_EQ(plan.h->nLatInc, plan.h->nPoints); // not flat anywhere: a point for every sample
    double a = 4 / 9.81, ayBank = (cos(phi) * a + sin(phi)) * 9.81 / (cos(phi) - sin(phi) * a);
    for (double s = 100; s < 480; s += 13.1) EXPECT_NEAR(v(plan, s), sqrt(ayBank * 100), 0.12) << s;
    plan.vif.LatInclFromRoad = 0; // the same road planned as if flat
    plan.h->State = 2;
    ASSERT_EQ(plan.speed(lim), 0);
    EXPECT_NEAR(v(plan, 300), 20, 0.1);
}

TEST_F(QORDrvSDV, StraightRunsAtTheCruisingSpeed)
{
    TestRoad road = TestRoad::straight(800);
    TestPlan plan(road);
    plan.vif.vCruise = 30;
    TestLimits lim(2, -4, 4, 1);
    ASSERT_EQ(plan.all(lim), 0);
    for (double s = 0; s < plan.h->sMax; s += 5.3) {
        EXPECT_NEAR(v(plan, s), 30, 1e-6) << s;
        EXPECT_NEAR(ax(plan, s), 0, 1e-6) << s;
    }
}

TEST_F(QORDrvSDV, BrakingBeforeABendStaysWithinTheLimitsAndTheEllipse)
{
    // 30 m/s towards a bend of 50 m at 4 m/s^2 lateral (14.14 m/s), braking at most 4 m/s^2,
    // accelerating at most 2 m/s^2, combined on the ellipse of exponent 2.
    TestRoad road = TestRoad::bend(400, 50, 90, 400);
    TestPlan plan(road);
    plan.vif.vCruise = 30;
    TestLimits lim(2, -4, 4, 2);
    ASSERT_EQ(plan.all(lim), 0);
    const double sMid = 400 + 50 * M_PI / 4, vBend = sqrt(4 * 50.0);
    EXPECT_NEAR(v(plan, sMid), vBend, 0.15);
    EXPECT_NEAR(v(plan, 200), 30, 1e-3);
    // The one-metre plan keeps every limit exactly. The spline over the course points follows
    // it closely where they are dense (the last 50 m before the bend and in it); where braking
    // begins, between points 10 m apart on the straight, it rounds the kink and overshoots the
    // deceleration by up to 8 % over about 10 m.
    int ik = 0;
    double axMinSeen = 0, worstNear = 0, worstFar = 0, decelNear = 0, decelFar = 0;
    for (double s = 1; s < plan.h->sMax - 6; s += 1) {
        double vv = v(plan, s), a = ax(plan, s), k = QORDrv_SDCGetCurv(plan.h, &ik, s, 1);
        double v5 = v(plan, s + 5), decel = (vv * vv - v5 * v5) / (2 * 5); // over the next 5 m
        double A = a >= 0 ? 2 : 4, ay = vv * vv * k;
        double gg = pow(a / A, 2) + pow(ay / 4, 2);
        bool dense = s > 350 && s < 400 + 78.5 + 50;
        (dense ? worstNear : worstFar) = std::max(dense ? worstNear : worstFar, gg);
        (dense ? decelNear : decelFar) = std::max(dense ? decelNear : decelFar, decel);
        axMinSeen = std::min(axMinSeen, a);
        ASSERT_LE(a, 2 * (dense ? 1.02 : 1.08)) << s;
    }
    EXPECT_LE(worstNear, 1.02);
    EXPECT_LE(decelNear, 4 * 1.01);
    EXPECT_LE(worstFar, 1.17); // (1.08)^2
    EXPECT_LE(decelFar, 4 * 1.08);
    EXPECT_LT(axMinSeen, -3.9); // it does brake at the limit before the bend
    // 30 m/s brake down to the bend's speed over 30^2 - 14.1^2 / 8 m/s^2 = 87.5 m
    EXPECT_GT(v(plan, 400 - 110), 29.9);
    EXPECT_NEAR(v(plan, 360), sqrt(30 * 30 - 8 * (360 - 310)), 0.1);
}

TEST_F(QORDrvSDV, CrestOfFiftyMetresLimitsTheSpeed)
{
    TestRoad road = TestRoad::crest(600, 300, 50, 10);
    TestPlan plan(road);
    TestLimits lim(2, -4, 4, 1);
    ASSERT_EQ(plan.all(lim), 0);
    const double h = sqrt(9.81 * 50) * 0.95 - 2; // 19.04 m/s at the top
    EXPECT_NEAR(v(plan, 300), h, 0.08);
    double z, dz, ddz;
    for (double s = 295; s <= 305; s += 1) { // where the wheel-base window lies on the circle
        road.elevation(s, z, dz, ddz);
        EXPECT_LE(v(plan, s), h / sqrt(sqrt(1 + dz * dz)) + 0.08) << s; // and less off the top
    }
}

TEST_F(QORDrvSDV, SpeedLimitsApplyFromTheirCoursePoint)
{
    TestRoad road = TestRoad::straight(700);
    road.speedLim = {{0, 999}, {300, 20}};
    TestPlan plan(road);
    plan.vif.vCruise = 30;
    plan.vif.SpeedFromRoad = 2;
    TestLimits lim(2, -4, 4, 1);
    ASSERT_EQ(plan.all(lim), 0);
    EXPECT_NEAR(v(plan, 150), 30, 1e-3);
    for (double s = 300.5; s < plan.h->sMax; s += 2.1) EXPECT_LE(v(plan, s), 20.15) << s;
    EXPECT_NEAR(v(plan, 320), 20, 0.05);
    // braked before it at 4 m/s^2, to 20 m/s one metre after the limit's point (the braking
    // pass checks each new speed against the sample before it)
    for (double s = 250; s <= 295; s += 5) EXPECT_NEAR(v(plan, s), sqrt(400 + 8 * (301 - s)), 0.05) << s;
    for (double s = 150; s < 300; s += 1) EXPECT_GE(ax(plan, s), -4 * 1.05) << s;
}

TEST_F(QORDrvSDV, SpeedLimitsRepeatWithEveryLapOfALapCourse)
{
    // A closed stadium (straights of 300 m, half circles of 80 m) driven in laps: the course is
    // extended beyond the lap with its copies, and the speed limits with it. The road's limits:
    // 30 m/s from the loop's start, 15 m/s over its last 40 m and 30 m/s again from 0.15 m
    // before its end, which lies between the lap's last course point and the lap's end. Each
    // lap must plan what the first one does: the same speed one lap length further on, the 15
    // m/s in the zone of every lap and the 30 m/s on the straights after it (the last limit of
    // the lap must not stay in force for the laps after).
    TestRoad road = TestRoad::stadium(300, 80);
    const double L = road.length();
    road.speedLim = {{0, 30}, {L - 40, 15}, {L - 0.15, 30}};
    TestPlan plan(road);
    plan.par.LapDriving = 1;
    plan.vif.vCruise = 30;
    plan.vif.SpeedFromRoad = 2;
    TestLimits lim(2, -4, 4, 1);
    ASSERT_EQ(plan.all(lim), 0);
    ASSERT_EQ(plan.h->LapFlag, 1);
    // the lap is one loop of the road; the course reaches two loops and more beyond its start
    const double lap = plan.h->sLapEnd - plan.h->sLapBegin;
    EXPECT_NEAR(lap, L, 0.01 * L) << "the course's loop is the road's";
    ASSERT_GE(plan.h->sLapEnd, 2 * L - 1) << "two loops at least to compare";
    int compared = 0;
    // from before the first lap's zone (the start of the plan lies behind) to the end of the lap
    // range the driver wraps at (beyond it the course is never driven)
    for (double s = L - 100; s + lap < plan.h->sLapEnd; s += 3.3) {
        EXPECT_NEAR(v(plan, s + lap), v(plan, s), 0.05) << s;
        compared++;
    }
    EXPECT_GT(compared, 50);
    // the first straight after the loop's start, between speeding up from the arc's sqrt(4 80)
    // at 2 m/s^2 (145 m) and braking for the next at 4 m/s^2 (73 m): the cruising speed, lap
    // after lap
    const double straight = M_PI * 80 / 2 + 190;
    for (double s = straight; s < plan.h->sLapEnd; s += lap) EXPECT_NEAR(v(plan, s), 30, 0.05) << s;
    // and the limited zone in each
    for (double s = L - 35; s < plan.h->sLapEnd; s += lap) EXPECT_LE(v(plan, s), 15.05) << s;
}

TEST_F(QORDrvSDV, ExternalSpeedsLimitAndMarkTheirPoints)
{
    TestRoad road = TestRoad::straight(700);
    road.speedExt = {{0, 200}, {400, 15}, {600, 15}}; // above 99 m/s: no limit on the first segment
    TestPlan plan(road);
    plan.vif.vCruise = 30;
    TestLimits lim(2, -4, 4, 1);
    ASSERT_EQ(plan.all(lim), 0);
    EXPECT_NEAR(v(plan, 200), 30, 1e-3);
    EXPECT_NEAR(v(plan, 500), 15, 0.05);
    for (int i = 0; i < plan.h->nPoints; i++) {
        double s = plan.h->s[i];
        if (s > 401 && s < 599) {
            EXPECT_EQ(plan.h->PointFlags[i] & 1, 1) << s;
        }
        if (s < 300) {
            EXPECT_EQ(plan.h->PointFlags[i] & 1, 0) << s;
        }
    }
}

TEST_F(QORDrvSDV, ShortMinimumBetweenHumpsIsFlattened)
{
    // Speeds from the road: 9, a hump of 10.5, a minimum of 10, a hump of 10.5, 9 again. Two
    // seconds at 10 m/s are 20 m: both humps, 10 m apart, are shorter and go down to 10 m/s.
    auto run = [&](double dtMin, double &v15, double &v25) {
        TestRoad road = TestRoad::straight(150);
        road.speedLim = {{0, 9}, {10, 9}, {15, 10.5}, {20, 10}, {25, 10.5}, {30, 9}, {140, 9}};
        TestPlan plan(road);
        plan.vif.SpeedFromRoad = 1;
        plan.vif.dtMinAccelDecel = dtMin;
        TestLimits lim(2, -4, 4, 1);
        ASSERT_EQ(plan.all(lim), 0);
        v15 = v(plan, 15);
        v25 = v(plan, 25);
    };
    double a15, a25, b15, b25;
    run(2, a15, a25);
    run(0.005, b15, b25);
    EXPECT_NEAR(a15, 10, 0.1);
    EXPECT_NEAR(a25, 10, 0.1);
    EXPECT_GT(b15, 10.35); // the humps stay (the spline rounds their tips a little)
    EXPECT_GT(b25, 10.35);
}

TEST_F(QORDrvSDV, BeyondTheCourseEndTheLastSpeedAndOneEndOfRoad)
{
    TestRoad road = TestRoad::straight(100);
    TestPlan plan(road);
    plan.vif.vCruise = 12;
    TestLimits lim(2, -4, 4, 1);
    ASSERT_EQ(plan.all(lim), 0);
    d->Prm.Course.IdentifyEndofCourse = 1;
    d->t = 5;
    double last = plan.h->SpV->a[plan.h->nPoints - 1];
    EXPECT_EQ(v(plan, plan.h->sMax + 3), last);
    EXPECT_EQ(v(plan, plan.h->sMax + 9), last);
    EXPECT_EQ(ax(plan, plan.h->sMax + 9), 0);
    EXPECT_EQ(QMsgs::count(102, "End of road identified (s="), 1);
    EXPECT_EQ(d->ErrInd, 102);
    d->ErrInd = 0;
    // the host's result-file query takes the profile from the driver's own road and indices
    std::swap(*d->Road, *plan.h);
    d->ClampFlag = 1;
    double vi, ai;
    QORDrv_SDVGetInfo(drv, 50, &vi, &ai);
    EXPECT_NEAR(vi, 12, 1e-6);
    EXPECT_EQ(d->ClampFlag, 0);
    std::swap(*d->Road, *plan.h);
}

TEST_F(QORDrvSDV, FaultsOfTheCharacteristicsAndShortCourses)
{
    TestRoad road = TestRoad::bend(30, 40, 30, 30);
    TestPlan plan(road);
    ASSERT_EQ(plan.import(), 0);
    ASSERT_EQ(plan.course(), 0);
    TestLimits neg(2, -4, -1, 1); // a lateral table below zero
    EXPECT_EQ(plan.speed(neg), 200);
    EXPECT_GE(QMsgs::count(200, "Aerodynamics table returns negative lateral acceleration"), 1);
    EXPECT_GE(QMsgs::count(10, "ay is set to zero -> vehicle may stop here."), 1);
    EXPECT_EQ(QORDrv_SDVInit(plan.h, &plan.vif), 400); // a profile exists: only as a regeneration
    EXPECT_EQ(QMsgs::count(400, "No Course for generation of speed profile available."), 1);
    plan.h->State = 2;
    plan.vif.SpAy = nullptr;
    EXPECT_EQ(QORDrv_SDVInit(plan.h, &plan.vif), 400); // nothing to plan with
    EXPECT_EQ(QMsgs::count(400, "No acceleration characteristics"), 1);
    plan.h->State = 1;
    plan.vif.SpAy = neg.SpAy;
    EXPECT_EQ(QORDrv_SDVInit(plan.h, &plan.vif), 400);
    EXPECT_EQ(QMsgs::count(400, "No Course for generation of speed profile available."), 2);

    TestRoad shortRoad = TestRoad::straight(6); // shorter than 8.5 m: still ten samples
    TestPlan small(shortRoad);
    TestLimits lim(2, -4, 4, 1);
    small.vif.vCruise = 8;
    ASSERT_EQ(small.all(lim), 0);
    EXPECT_NEAR(v(small, 3), 8, 1e-6);
}

TEST_F(QORDrvSDV, SpeedFileRows)
{
    TestRoad road = TestRoad::circle(100, false);
    TestPlan plan(road);
    std::string base = ::testing::TempDir() + "qordrv_sdv.input";
    plan.vif.Store = 1;
    plan.vif.FName = base.c_str();
    TestLimits lim(2, -4, 4, 1);
    ASSERT_EQ(plan.all(lim), 0);
    std::string f = ::testing::TempDir() + "qordrv_sdv";
    std::ifstream data(f + ".sdv");
    ASSERT_TRUE(data.good());
    std::string l;
    std::getline(data, l);
    EXPECT_EQ(l, "#Name\tSDV.s\tSDV.v\tSDV.ax\tSDV.ay\tSDV.k\tSDV.t\t");
    std::getline(data, l);
    int rows = 0;
    double s, vv, a, ay, k, t, tSum = 0;
    while (data >> s >> vv >> a >> ay >> k >> t) {
        if (s > 100 && s < 500) {
            EXPECT_NEAR(vv, 20, 0.1);
            EXPECT_NEAR(ay, 4, 0.04);
        }
        if (rows) tSum += 1 / vv;
        EXPECT_NEAR(t, tSum + (rows ? 0 : 1 / vv), 1e-3 * (1 + t));
        if (!rows) tSum = 1 / vv;
        rows++;
    }
    EXPECT_EQ(rows, (int)(plan.h->sMax + 1.5) - 1);
    remove((f + ".sdv").c_str());
    remove((f + ".sdv.info").c_str());
}

TEST_F(QORDrvSDV, AnalyticProgrammeOfTheLearning)
{
    tQORDrvAnaF &f = d->AnaF;
    f.Mode = 4;
    f.vIni = 10;
    f.dv = -6;
    f.sSpBegin = 0;
    f.sStart = 0;
    f.sConstEnd = 20;
    f.sTransEnd = 50;
    f.sEnd = 100;
    QORDrv_AnaFGenSpSDV(drv);
    EXPECT_EQ(d->TaskState, 2);
    QORDrv_AnaFGenSpSDV_Fin(drv);
    EXPECT_EQ(d->TaskState, 0);
    ASSERT_NE(f.Sp, nullptr);
    EXPECT_NEAR(QORDrv_AnaFGetVel(&f, 10), 10, 0.05);
    EXPECT_NEAR(QORDrv_AnaFGetVel(&f, 80), 4, 0.05);
    EXPECT_NEAR(QORDrv_AnaFGetVel(&f, 20 + 0.66 * 30), 7, 0.3); // the middle point at 66 %
    d->Prm.Adapt.ControllerDyn = 1; // learning: the programme replaces the profile
    EXPECT_NEAR(QORDrv_SDVGetVel(drv, d->Road, 101, &iv, 0), 4, 0.05);
    EXPECT_EQ(f.EndReached, 1);
    f.Mode = 2;
    EXPECT_EQ(QORDrv_SDVGetVel(drv, d->Road, 5, &iv, 0), 10);
    f.Mode = 0;
    EXPECT_EQ(QORDrv_AnaFGetVel(&f, 5), 0);
    d->Prm.Adapt.ControllerDyn = 0;
}

} // namespace
