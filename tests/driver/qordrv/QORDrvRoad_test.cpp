// Driver-model library road preview: the import through the road callbacks over analytic roads
// (points, spacing, profiles, speed limits, pylon gates), the coordinate conversions, the faults
// it reports and the learning procedures' test roads.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

namespace {

class QORDrvRoad : public QORDrvTest {
  protected:
    static double maxSpacing(const tQORDrvRoad *h, double from, double to)
    {
        double m = 0;
        for (int i = 1; i < h->nPoints; i++)
            if (h->s[i - 1] >= from && h->s[i] <= to) m = std::max(m, h->s[i] - h->s[i - 1]);
        return m;
    }
};

TEST_F(QORDrvRoad, CirclePointsLieOnItAndSIsItsArcLength)
{
    TestRoad road = TestRoad::circle(100, false);
    TestPlan plan(road);
    ASSERT_EQ(plan.import(), 0);
    const tQORDrvRoad *h = plan.h;
    ASSERT_GT(h->nPoints, 600); // a curve of radius 100 m: about a metre apart
    double prevAng = -M_PI / 2;
    double arc = 0;
    for (int i = 0; i < h->nPoints; i++) {
        EXPECT_NEAR(hypot(h->x[i], h->y[i]), 100, 1e-6) << i;
        double ang = atan2(h->y[i], h->x[i]);
        double dAng = fmod(ang - prevAng + 4 * M_PI, 2 * M_PI);
        arc += 100 * dAng;
        prevAng = ang;
        EXPECT_NEAR(h->s[i], arc, 0.01) << i; // chords of 0.97 m: 4 ppm short of the arc
        EXPECT_EQ(h->wLeft[i], 3.5);
        EXPECT_EQ(h->Weight[i], 0.01);
    }
    EXPECT_LE(maxSpacing(h, 0, h->sMax), 0.98);
    EXPECT_EQ(h->nZ, 3); // flat: the first three samples only
    EXPECT_EQ(h->nLatInc, 3);
    EXPECT_NEAR(h->sMax, 2 * M_PI * 100 - 0.01, 0.02);
}

TEST_F(QORDrvRoad, StraightsAreSampledSparselyCurvesAndEndsDensely)
{
    TestRoad road = TestRoad::bend(500, 50, 90, 500);
    TestPlan plan(road);
    ASSERT_EQ(plan.import(), 0);
    const tQORDrvRoad *h = plan.h;
    EXPECT_NEAR(maxSpacing(h, 100, 400), 10, 0.05);   // long straight: 10 m
    EXPECT_LE(maxSpacing(h, 500, 500 + 78.5), 0.98);  // the bend: 0.97 m (5 % of 50 m is more)
    EXPECT_LE(maxSpacing(h, 0, 3), 0.98);             // the start
    EXPECT_LE(maxSpacing(h, h->sMax - 9, h->sMax), 0.98); // the end
    EXPECT_LT(h->nPoints, 350);
    EXPECT_EQ(h->s[0], QORDrv_sRoad2sSDC_Eval(plan.h, 0, 0.1)); // the first sample at 0.1 m
}

TEST_F(QORDrvRoad, CrestGivesAnElevationProfileAndFlatStretchesOnlyTheirEnds)
{
    TestRoad road = TestRoad::crest(600, 300, 50, 10);
    TestPlan plan(road);
    ASSERT_EQ(plan.import(), 0);
    const tQORDrvRoad *h = plan.h;
    ASSERT_GT(h->nZ, 20);
    double z, dz, ddz;
    for (int i = 0; i < h->nZ; i++) {
        road.elevation(h->sZ[i], z, dz, ddz);
        EXPECT_NEAR(h->z[i], z, 1e-9) << i;
        if (i) {
            EXPECT_GT(h->sZ[i], h->sZ[i - 1]);
        }
    }
    // the vertical curvature 1/50 makes the samples dense over the crest
    EXPECT_LE(maxSpacing(h, 295, 305), 0.98);
}

TEST_F(QORDrvRoad, SpeedLimitsInCourseCoordinates)
{
    TestRoad road = TestRoad::straight(300);
    road.speedLim = {{0, 999}, {100, 20}, {100.15, 25}, {200, 15}, {299.5, 10}, {310, 5}};
    TestPlan plan(road);
    ASSERT_EQ(plan.import(), 0);
    const tQORDrvRoad *h = plan.h;
    ASSERT_EQ(h->nSpeedLim, 4); // 0.15 m after the one before: dropped; beyond the end: dropped
    const double s[] = {0, 100, 200, 299.5 - 1}, v[] = {999, 20, 15, 10};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(h->sSpeedLim[i], s[i], 1e-9) << i; // 0.5 m before the end: 1 m earlier
        EXPECT_EQ(h->vSpeedLim[i], v[i]);
    }
}

TEST_F(QORDrvRoad, ClosedRouteConvertsLapsInBothDirections)
{
    TestRoad road = TestRoad::circle(80, true);
    TestPlan plan(road);
    plan.par.LapDriving = 1;
    ASSERT_EQ(plan.import(), 0);
    tQORDrvRoad *h = plan.h;
    EXPECT_EQ(h->LapFlag, 1);
    double Lc = h->LapLenCourse, Lr = h->LapLenRoad;
    EXPECT_NEAR(Lr, 2 * M_PI * 80 - 0.41, 1e-9);
    for (double r : {5.0, 123.4, 300.0}) {
        double u = QORDrv_sRoad2sSDC_Eval(h, 3, r);
        for (int k : {-2, -1, 1, 3}) {
            EXPECT_NEAR(QORDrv_sRoad2sSDC_Eval(h, 3, r + k * Lr), u + k * Lc, 1e-9) << r << " " << k;
            EXPECT_NEAR(QORDrv_sSDC2sRoad_Eval(h, 4, u + k * Lc), r + k * Lr, 1e-9) << r << " " << k;
        }
        EXPECT_NEAR(QORDrv_dsRoad2dsSDC(h, 5, u, 10), QORDrv_sRoad2sSDC_Eval(h, 0, r + 10) - u, 1e-9);
    }
    // The lap's first 10 m also sit past the end of the tables.
    EXPECT_GT(h->sRoadTableMax, Lr + 9);
}

TEST_F(QORDrvRoad, ShortClosedRouteExtendsItsTablesWithinBounds)
{
    // 50 m around: the table's extension by the next lap's first 10 m needs more entries than
    // the plain capacity leaves free.
    TestRoad road = TestRoad::circle(50 / (2 * M_PI), true);
    TestPlan plan(road);
    plan.par.LapDriving = 1;
    ASSERT_EQ(plan.import(), 0);
    EXPECT_GT(plan.h->sCourseTableMax, plan.h->LapLenCourse + 9);
}

TEST_F(QORDrvRoad, LapDrivingOnAnOpenRouteIsSwitchedOff)
{
    TestRoad road = TestRoad::straight(200);
    TestPlan plan(road);
    plan.par.LapDriving = 1;
    ASSERT_EQ(plan.import(), 0);
    EXPECT_EQ(plan.h->LapFlag, 0);
    EXPECT_EQ(QMsgs::count(100, "Lap driving not possible: function ClosedCourse sent 0."), 1);
}

TEST_F(QORDrvRoad, RouteShorterThanOneTableEntryIsRefused)
{
    struct {
        double len;
        int rc;
    } cases[] = {{0.5, 319}, {0.88, 319}, {0.9, 0}, {5, 0}};
    for (auto c : cases) {
        QMsgs::All.clear();
        TestRoad road = TestRoad::straight(10);
        road.routeLen = c.len;
        TestPlan plan(road);
        EXPECT_EQ(plan.import(), c.rc) << c.len;
        if (c.rc) {
            char want[80];
            snprintf(want, sizeof want, "Problem with road interface: length of course is %.2f.", c.len - 0.01);
            EXPECT_EQ(QMsgs::count(319, want), 1) << c.len;
        } else {
            EXPECT_GE(plan.h->nPoints, 2) << c.len;
        }
    }
}

TEST_F(QORDrvRoad, RoadEvaluationErrorEndsTheImport)
{
    TestRoad road = TestRoad::straight(100);
    TestPlan plan(road);
    static int calls;
    calls = 0;
    tQORDrvConfig c = TestRoad::config(nullptr);
    c.RouteEvalST = [](double s, double t, double *out) { return ++calls > 5 ? -7 : TestRoad::evalST(s, t, out); };
    QORDrv_GetRoadIO(plan.h, &c);
    EXPECT_EQ(plan.import(), 319);
    EXPECT_EQ(QMsgs::count(319, "error from QORRoad = -7."), 1);
    EXPECT_EQ(plan.h->nPoints, 0);
}

TEST_F(QORDrvRoad, PylonGatesShiftThePointsOfALaneChange)
{
    // Three pylons in line, two more 3 m to the left: the interval where the gates change lane is
    // shortened at both ends by the shift coefficients times its length (20 m).
    auto run = [](double fd, double bk, std::vector<std::array<double, 4>> &pts) {
        TestRoad road = TestRoad::straight(400);
        road.pylons = {{100, 0, 0, 100, 3}, {120, 0, 0, 120, 3}, {140, 0, 0, 140, 3},
                       {160, 3, 0, 160, 3}, {180, 3, 0, 180, 3}};
        TestPlan plan(road);
        plan.par.PylonShiftFdCoef = fd;
        plan.par.PylonShiftBkCoef = bk;
        ASSERT_EQ(plan.import(), 0);
        for (int i = 0; i < plan.h->nPoints; i++)
            pts.push_back({plan.h->s[i], plan.h->x[i], plan.h->y[i], plan.h->wLeft[i]});
    };
    auto at = [](const std::vector<std::array<double, 4>> &pts, double s) {
        for (const auto &p : pts)
            if (fabs(p[0] - s) < 1e-6) return p;
        return std::array<double, 4>{-99, -99, -99, -99};
    };
    // the gates: half their width each side, the first and the last narrowed by 10 %
    std::vector<std::array<double, 4>> plain, shifted;
    run(0, 0, plain);
    const double widths[] = {1.35, 1.5, 1.5, 1.5, 1.35};
    for (int k = 0; k < 5; k++) EXPECT_NEAR(at(plain, 100 + 20 * k)[3], widths[k], 1e-9) << k;
    // without shift the transition runs from the pylon at 140 to the one at 160
    for (const auto &p : plain) {
        if (p[0] > 140 && p[0] < 160) {
            EXPECT_NEAR(p[2], 3 * (p[0] - 140) / 20, 1e-9) << p[0];
        }
    }
    // with 0.1 and 0.1: from 142 to 158, and still along the straight line joining them
    run(0.1, 0.1, shifted);
    EXPECT_NEAR(at(shifted, 142)[2], 0, 1e-9);
    EXPECT_NEAR(at(shifted, 142)[1], 142, 1e-9);
    EXPECT_NEAR(at(shifted, 158)[2], 3, 1e-9);
    int inside = 0;
    for (const auto &p : shifted) {
        if (p[0] > 142 + 1e-6 && p[0] < 158 - 1e-6) {
            EXPECT_NEAR(p[2], 3 * (p[0] - 142) / 16, 1e-9) << p[0];
            inside++;
        }
    }
    EXPECT_GE(inside, 14); // about a metre apart
    for (size_t i = 1; i < shifted.size(); i++) EXPECT_GT(shifted[i][0], shifted[i - 1][0]);
}

TEST_F(QORDrvRoad, LearningTestRoads)
{
    TestRoad road = TestRoad::straight(100);
    TestPlan plan(road);
    ASSERT_EQ(plan.import(), 0);
    double sEnd = QORDrv_GenRoad_Straight(plan.h, 5, -1, 10, 20, 0.3);
    ASSERT_EQ(plan.h->nPoints, 250);
    EXPECT_DOUBLE_EQ(sEnd, 5 + 2490 - 250);
    double psi = 0.3 - 0.017453292;
    EXPECT_NEAR(plan.h->x[249], 10 + 2490 * cos(psi), 1e-9);
    EXPECT_NEAR(plan.h->y[249], 20 + 2490 * sin(psi), 1e-9);

    double sCurve = QORDrv_GenRoad_Curve(plan.h, 20, 4, 0, 1, 0, 0, 0);
    int m = 40;
    ASSERT_EQ(plan.h->nPoints, m + 200);
    EXPECT_NEAR(sCurve, plan.h->s[m + 149] + 250, 1e-9);
    // the middle of the curve turns left by 5 m / 200 m per point: radius v^2 / (ay / 2)
    int k = 120; // the steady part: points 100 to m + 99
    double a1 = atan2(plan.h->y[k] - plan.h->y[k - 1], plan.h->x[k] - plan.h->x[k - 1]);
    double a2 = atan2(plan.h->y[k + 1] - plan.h->y[k], plan.h->x[k + 1] - plan.h->x[k]);
    EXPECT_NEAR(a2 - a1, 5.0 / 200, 1e-4);
    double th = 5.0 / 200; // s grows by the chord (rho sin th, 2 rho (1 - cos th))
    EXPECT_NEAR(plan.h->s[k + 1] - plan.h->s[k], 200 * hypot(sin(th), 2 * (1 - cos(th))), 1e-9);
}

// The course through the pylon gates of a double lane change after ISO 3888-2 leads the car's
// outline (1.83 m wide, 2.325 m ahead of its reference point and 2.425 m behind it) through every
// gate clear of its cones, by 0.1 m where a gate has as much to spare and by half of what it has
// elsewhere (the first gate, narrowed by a tenth, has 0.1 m), less 1 cm for the sampling. (Through
// the gates' centres and smoothed, the course already turned at the exit of section 1, and the
// car's yaw swung its outline over the cone there.)
TEST_F(QORDrvRoad, CourseLeadsTheCarsOutlineThroughThePylonGates)
{
    TestRoad road = TestRoad::straight(400);
    road.pylons = Iso3888_2::pylons();
    TestPlan plan(road);
    plan.sif.VehWidth = Iso3888_2::CarWidth;
    plan.sif.VehFront = 2.325;
    plan.sif.VehRear = 2.425;
    ASSERT_EQ(plan.import(), 0);
    ASSERT_EQ(plan.h->nGates, 9);
    ASSERT_LT(plan.course(), 300);
    Iso3888_2::Clearance c(2.325, 2.425, Iso3888_2::CarWidth / 2);
    int hint = 0;
    for (double s = 80; s < 180; s += 0.05) {
        double o[6];
        qorDrv_CourseEval(plan.h, qorDrv_CourseSeg(plan.h, s, &hint), s, 0, o);
        c.add(o[0], o[3], atan2(o[4], o[1]));
    }
    const std::vector<Iso3888_2::Gate> g = Iso3888_2::gates();
    for (size_t k = 0; k < g.size(); k++) {
        const double spare = g[k].width / 2 * (k == 0 || k + 1 == g.size() ? 0.9 : 1) - Iso3888_2::CarWidth / 2;
        for (int side = 0; side < 2; side++)
            EXPECT_GT(c.least[2 * k + side], std::min(0.1, spare / 2) - 0.01) << "gate at x " << g[k].x << (side ? " R" : " L");
    }
}

} // namespace
