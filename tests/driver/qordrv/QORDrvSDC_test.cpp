// Driver-model library course planning: the course over analytic roads checked by hand (circle,
// a 90 degree bend in a 7 m carriageway, laps of a closed route and their run-up), the start
// search, cleaning, the connection search, and the queries on the course: points, course
// coordinate, curvature, the vertical and banking corrections, the course file and the offset.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <fstream>

namespace {

// Course helpers of the tests.
struct SDCHelpers {
    // Course heading and curvature at s.
    static void headCurv(tQORDrvRoad *h, double s, int *idx, double &psi, double &k)
    {
        double o[6];
        qorDrv_CourseEval(h, qorDrv_CourseSeg(h, s, idx), s, 1, o);
        psi = atan2(o[4], o[1]);
        k = QORDrv_SDCGetCurv(h, idx, s, 1);
    }
    // Signed distance (left positive) of (x, y) from the road's centre line near route s.
    static double offsetFromRoad(const TestRoad &r, double x, double y, double s)
    {
        double best = 1e9, sign = 1;
        for (double u = std::max(0.0, s - 15); u <= s + 15; u += 0.01) {
            double px, py, psi, k;
            r.geom(u, 0, px, py, psi, k);
            double d = hypot(x - px, y - py);
            if (d < best) {
                best = d;
                sign = cos(psi) * (y - py) - sin(psi) * (x - px) >= 0 ? 1 : -1;
            }
        }
        return sign * best;
    }
    // Fills a road handle with points, as an import would have left them.
    static void setPoints(tQORDrvRoad *h, const std::vector<std::array<double, 3>> &p)
    {
        ASSERT_EQ(qorDrv_RoadResizePoints(h, (int)p.size()), 0);
        for (size_t i = 0; i < p.size(); i++) {
            h->s[i] = p[i][0];
            h->x[i] = p[i][1];
            h->y[i] = p[i][2];
            h->wLeft[i] = h->wRight[i] = 3.5;
            h->Weight[i] = 0.01;
        }
        h->sMax = p.back()[0];
        h->sLapEnd = h->sMax;
        h->State = 1;
    }
};

class QORDrvSDC : public QORDrvTest, public SDCHelpers {};

TEST_F(QORDrvSDC, CircleCourseHasTheCirclesCurvature)
{
    TestRoad road = TestRoad::circle(100, false);
    TestPlan plan(road);
    ASSERT_EQ(plan.import(), 0);
    ASSERT_EQ(plan.course(), 0); // no corner cutting: the weighted spline through the points
    EXPECT_EQ(plan.h->State, 2);
    EXPECT_EQ(QMsgs::count(10, "Course optimization successful"), 0); // no tuning loop
    int idx = 0;
    for (double s = 50; s < 578; s += 7.3) { // away from the natural ends of the spline
        EXPECT_NEAR(QORDrv_SDCGetCurv(plan.h, &idx, s, 1), 0.01, 1e-5) << s;
        double x, y, nx, ny;
        QORDrv_SDCGetXY(plan.h, s, &idx, &x, &y, &nx, &ny, 1);
        EXPECT_NEAR(hypot(x, y), 100, 1e-3) << s;
        EXPECT_NEAR(nx, -x / 100, 1e-4) << s; // the left normal points to the centre
        EXPECT_NEAR(ny, -y / 100, 1e-4) << s;
    }
    EXPECT_EQ(QORDrv_SDCGetCurv(plan.h, &idx, plan.h->sMax + 1, 1), 0);
}

TEST_F(QORDrvSDC, ClothoidCourseRampsItsCurvature)
{
    // 200 m straight, 60 m clothoid into an arc of 100 m, 150 m of arc, 60 m out, 200 m straight
    TestRoad road = TestRoad::clothoid(200, 60, 100, 150, 200);
    TestPlan plan(road);
    ASSERT_EQ(plan.import(), 0);
    ASSERT_EQ(plan.course(), 0);
    int idx = 0;
    struct {
        double s, k;
    } cases[] = {{100, 0}, {215, 0.0025}, {230, 0.005}, {245, 0.0075}, {335, 0.01}, {425, 0.0075}, {440, 0.005}, {560, 0}};
    for (auto c : cases) EXPECT_NEAR(QORDrv_SDCGetCurv(plan.h, &idx, c.s, 1), c.k, 1e-4) << c.s;
}

TEST_F(QORDrvSDC, BendCourseCutsTheCornerWithinTheCarriageway)
{
    // 200 m straight, 90 degrees left of radius 50 m, 200 m straight; 7 m carriageway around the
    // route, 1.8 m vehicle: the course may stray 3.5 - 0.9 = 2.6 m from the centre line.
    TestRoad road = TestRoad::bend(200, 50, 90, 200);
    TestPlan plan(road);
    plan.par.CornerCutCoef = 1;
    ASSERT_EQ(plan.import(), 0);
    ASSERT_LT(plan.course(), 300);
    EXPECT_EQ(QMsgs::count(10, "Generating SDC: Course optimization successful."), 1);
    tQORDrvRoad *h = plan.h;
    const double sMid = 200 + 50 * M_PI / 4; // apex of the bend
    double maxOff = 0, apexOff = 0, beforeOff = 0, afterOff = 0;
    int idx = 0;
    for (double s = 0; s < h->sMax; s += 0.5) {
        double x, y;
        QORDrv_SDCGetXY(h, s, &idx, &x, &y, nullptr, nullptr, 1);
        double off = offsetFromRoad(road, x, y, s);
        maxOff = std::max(maxOff, fabs(off));
        if (fabs(s - sMid) < 0.25) apexOff = off;
        if (fabs(s - 185) < 0.25) beforeOff = off;
        if (fabs(s - (200 + 78.54 + 15)) < 0.25) afterOff = off;
    }
    EXPECT_LE(maxOff, 2.6 + 0.05);  // inside the drivable width
    EXPECT_GT(apexOff, 1.5);        // inside (left) at the apex
    EXPECT_LT(beforeOff, -0.3);     // outside before the bend ...
    EXPECT_LT(afterOff, -0.3);      // ... and after it
    // heading and curvature continuous along the course
    double psiPrev, kPrev;
    idx = 0;
    headCurv(h, 1, &idx, psiPrev, kPrev);
    double kMax = 0;
    for (double s = 1.05; s < h->sMax - 1; s += 0.05) {
        double psi, k;
        headCurv(h, s, &idx, psi, k);
        ASSERT_LT(fabs(psi - psiPrev), 0.0025) << s;
        ASSERT_LT(fabs(k - kPrev), 2e-4) << s;
        kMax = std::max(kMax, k);
        psiPrev = psi;
        kPrev = k;
    }
    EXPECT_LT(kMax, 1 / 50.0); // the cut line is wider than the bend
    EXPECT_NEAR(psiPrev, M_PI / 2, 0.01); // back on the centre line at the end
}

TEST_F(QORDrvSDC, ClosedRouteIsExtendedByLapsBeyondTheRunUp)
{
    // A lap of 388.5 m; 100 km/h and 4 m/s^2 need a run-up of 27.78^2 / 8 = 96.45 m (braking
    // at 8 m/s^2 needs less), 1 m/s^2 needs 385.8 m: the course reaches 250 m beyond it into
    // the next laps, so the second course is longer by the difference of the run-ups.
    auto run = [](double axMax, double &sMax, int &laps) {
        TestRoad road;
        road.pieces = {{20, 0, 0}, {30 * M_PI, 1 / 30.0, 1 / 30.0}, {100, 0, 0}, {30 * M_PI, 1 / 30.0, 1 / 30.0}, {80, 0, 0}};
        road.closed = true;
        road.build();
        TestPlan plan(road);
        plan.par.LapDriving = 1;
        plan.sif.vCruise = 100 / 3.6;
        plan.sif.axMax = axMax;
        plan.sif.axMin = -8;
        ASSERT_EQ(plan.import(), 0);
        ASSERT_EQ(plan.h->LapFlag, 1);
        ASSERT_LT(plan.course(), 300);
        ASSERT_EQ(plan.h->LapFlag, 1);
        sMax = plan.h->sMax;
        laps = 0;
        // every point of the extension lies on the loop itself
        for (int i = 0; i < plan.h->nPoints; i++) {
            double px, py, psi, k;
            double best = 1e9;
            for (double u = 0; u < road.geomLen(); u += 0.5) {
                road.geom(u, 0, px, py, psi, k);
                best = std::min(best, hypot(plan.h->x[i] - px, plan.h->y[i] - py));
            }
            ASSERT_LT(best, 0.3) << i;
            if (plan.h->s[i] > road.geomLen()) laps = 1;
        }
        EXPECT_GT(plan.h->sLapEnd, plan.h->sLapBegin);
    };
    const double lap = 200 + 60 * M_PI, v = 100 / 3.6;
    double sA, sB;
    int lapsA, lapsB;
    run(4, sA, lapsA);
    run(1, sB, lapsB);
    EXPECT_EQ(lapsA, 1);
    EXPECT_GE(sA, lap + v * v / 8 + 250 - 1);
    EXPECT_LT(sA, 2 * lap + v * v / 8 + 250);
    EXPECT_NEAR(sB - sA, v * v / 2 - v * v / 8, 12); // 289.4 m more run-up
}

// The lap of an extended course is one loop of the route, however many loops the run-up asks
// for: a stadium of 300 m straights and half circles of 80 m, 600 + 160 pi = 1102.65 m round.
// The run-ups v^2 / (2 axMax) of 48 m, 1736 m, 2671 m and 6944 m (the last three at the
// cruising speed's bound of 300 km/h) extend the course by none, one, two and six further loops;
// the lap's ends lie at the same place of the loop, 100 m or more before the course ends, and
// beyond the run-up (with more than two loops added the lap end is drawn back by a loop). The
// same when the maximal speed is learnt and the laps are timed from the route's lap begin.
TEST_F(QORDrvSDC, LapOfAnExtendedCourseIsOneLoop)
{
    const double a = 300, R = 80, loop = 2 * a + 2 * M_PI * R;
    struct {
        double v, axMax;
        bool beyondRunUp;
        int learnMaxSpeed; // the laps timed from the route's lap begin
    } cases[] = {{50 / 3.6, 2, true, 0},   {1000 / 3.6, 2, true, 0}, {1000 / 3.6, 1.3, true, 0},
                 {1000 / 3.6, 0.5, false, 0}, {50 / 3.6, 2, true, 1},     {1000 / 3.6, 2, true, 1},
                 {1000 / 3.6, 1.3, true, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(c.learnMaxSpeed);
        SCOPED_TRACE(c.axMax);
        SCOPED_TRACE(c.v);
        TestRoad road = TestRoad::stadium(a, R);
        TestPlan plan(road);
        plan.par.LapDriving = 1;
        plan.sif.LearnMaxSpeed = c.learnMaxSpeed;
        plan.sif.vCruise = c.v;
        plan.sif.axMax = c.axMax;
        plan.sif.axMin = -8;
        ASSERT_EQ(plan.import(), 0);
        ASSERT_LT(plan.course(), 300);
        tQORDrvRoad *h = plan.h;
        ASSERT_EQ(h->LapFlag, 1);
        EXPECT_NEAR(h->sLapEnd - h->sLapBegin, loop, 0.5);
        const double vr = std::min(c.v, 83.33333333333334);
        if (c.beyondRunUp) {
            EXPECT_GT(h->sLapEnd, vr * vr / (2 * c.axMax)) << "beyond the run-up";
        }
        EXPECT_GE(h->sMax - h->sLapEnd, 100);
        EXPECT_GE(h->sLapBegin, h->s[0]);
        double o0[6], o1[6];
        int i = 0;
        qorDrv_CourseEval(h, qorDrv_CourseSeg(h, h->sLapBegin, &i), h->sLapBegin, 1, o0);
        qorDrv_CourseEval(h, qorDrv_CourseSeg(h, h->sLapEnd, &i), h->sLapEnd, 1, o1);
        EXPECT_LT(hypot(o1[0] - o0[0], o1[3] - o0[3]), 0.3) << "both ends at one place of the loop";
    }
}

// A start too far from the course is refused with its cause: beside the course (more than the
// car's lateral offset + 10.25 m from every point of it) the message names the distance and the
// nearest course point (where the route's lane centre runs far from the car, the start position
// was said to lie beyond the course's end); a start beyond the course's last point is named so.
TEST_F(QORDrvSDC, StartFarOffTheRoadIsRefused)
{
    TestRoad road = TestRoad::straight(200);
    struct {
        double x, y, tStart;
        int rc;
        const char *msg;
    } cases[] = {{-1, 10, 0, 0, nullptr},
                 {-1, 10.3, 0, 316, "is 10.3 m away from the course, more than 10.25 m"},
                 {-1, 250, 0, 316, "is 250 m away from the course, more than 10.25 m"},
                 {-1, 50, 40, 0, nullptr},
                 {-1, 50, -40, 0, nullptr},
                 {205, 0, 0, 316, "Starting distance of the car"}};
    for (auto c : cases) {
        QMsgs::All.clear();
        TestPlan plan(road);
        ASSERT_EQ(plan.import(), 0);
        plan.sif.xStart = c.x < 0 ? plan.h->x[12] : c.x; // beside a road point, or beyond the end
        plan.sif.yStart = c.y;
        plan.sif.tStart = c.tStart;
        EXPECT_EQ(QORDrv_SDCInit(plan.h, &plan.sif), c.rc) << c.y << " " << c.tStart;
        if (c.rc) {
            EXPECT_EQ(QMsgs::count(316, c.msg), 1) << c.msg;
        }
    }
}

TEST_F(QORDrvSDC, GenerationRefusesWithoutRoadOrPoints)
{
    TestRoad road = TestRoad::straight(5);
    TestPlan plan(road);
    EXPECT_EQ(QORDrv_SDCInit(plan.h, &plan.sif), 400);
    EXPECT_EQ(QMsgs::count(400, "QORDrv_SDCInit: No roadstruct available."), 1);
    setPoints(plan.h, {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}});
    EXPECT_EQ(QORDrv_SDCInit(plan.h, &plan.sif), 316);
    EXPECT_EQ(QMsgs::count(316, "Too few course points (n=3)."), 1);
}

TEST_F(QORDrvSDC, CleaningDropsNearDuplicatesAndStraightensReversals)
{
    TestRoad road = TestRoad::straight(5);
    TestPlan plan(road);
    plan.sif.xStart = plan.sif.yStart = 0;
    // 1.05 lies 0.05 after 1; the point at s = 4 doubles back (170 degrees)
    setPoints(plan.h, {{0, 0, 0}, {1, 1, 0}, {1.05, 1.05, 0}, {2, 2, 0}, {3, 3, 0}, {4, 2.02, 0.17}, {5, 5, 0},
                       {6, 6, 0}, {7, 7, 0}});
    EXPECT_EQ(QORDrv_SDCInit(plan.h, &plan.sif), 200);
    ASSERT_EQ(plan.h->nPoints, 8);
    EXPECT_EQ(plan.h->s[2], 2);
    EXPECT_EQ(QMsgs::count(200, "have contrary directions, will be exchanged."), 1);
    // the path turns back at the point at s = 3: it moves to the midpoint of its neighbours,
    // after which the points run forward again
    EXPECT_DOUBLE_EQ(plan.h->x[3], (2 + 2.02) / 2);
    EXPECT_DOUBLE_EQ(plan.h->y[3], 0.17 / 2);
    for (int i = 1; i < plan.h->nPoints; i++) EXPECT_GT(plan.h->x[i], plan.h->x[i - 1]);
    qorDrv_ActivateCourse(plan.h);
}

TEST_F(QORDrvSDC, ConnectionSearchWithoutPeakEndsInsteadOfRetryingForever)
{
    // A lap of one interval from point 1, the start fixed before it: the scan start cannot move
    // back (b - 1 = 0) and no curvature peak can be found.
    TestRoad road = TestRoad::straight(5);
    TestPlan plan(road);
    std::vector<std::array<double, 3>> pts;
    for (int i = 0; i < 8; i++) pts.push_back({(double)i, 20 * sin(i / 20.0), 20 * (1 - cos(i / 20.0))});
    setPoints(plan.h, pts);
    plan.h->LapFlag = 1;
    plan.h->sLapBegin = 1.5;
    plan.h->sLapEnd = 2.5;
    plan.sif.FixedStart = 1;
    plan.sif.sStart = 0;
    plan.sif.vCruise = 10;
    EXPECT_GE(QORDrv_SDCInit(plan.h, &plan.sif), 300);
    EXPECT_EQ(QMsgs::count(300, "no curvature peak to connect the laps at"), 1);
    qorDrv_ActivateCourse(plan.h);
}

TEST_F(QORDrvSDC, CourseFileNamesAndColumns)
{
    TestRoad road = TestRoad::bend(50, 30, 45, 50);
    TestPlan plan(road);
    ASSERT_EQ(plan.import(), 0);
    std::string dir = ::testing::TempDir();
    std::string a = dir + "qordrv_sdc_a", b = dir + "qordrv_sdc_b.input.x";
    plan.sif.Store = 1;
    plan.sif.FName = a.c_str();
    ASSERT_EQ(plan.course(), 0);
    std::ifstream info(a + ".sdc.info"), data(a + ".sdc");
    ASSERT_TRUE(info.good());
    ASSERT_TRUE(data.good());
    std::string l1, l2, row;
    std::getline(data, l1);
    std::getline(data, l2);
    EXPECT_EQ(l1.rfind("#Name\tSDC.s\tSDC.x\tSDC.y", 0), 0u);
    int rows = 0;
    while (std::getline(data, row)) {
        double v[14];
        ASSERT_EQ(sscanf(row.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", v, v + 1, v + 2,
                         v + 3, v + 4, v + 5, v + 6, v + 7, v + 8, v + 9, v + 10, v + 11, v + 12, v + 13),
                  14);
        EXPECT_NEAR(hypot(v[8] - v[10], v[9] - v[11]), 2.6, 1e-3); // left border 3.5 - 0.9 off
        rows++;
    }
    EXPECT_EQ(rows, plan.h->nPoints);
    remove((a + ".sdc.info").c_str());
    remove((a + ".sdc").c_str());

    char out[256];
    qorDrv_DiagFileName(out, sizeof out, b.c_str(), ".sdc");
    EXPECT_EQ(std::string(out), dir + "qordrv_sdc_b.sdc");
    plan.sif.FName = "/nonexistent-dir/x";
    QMsgs::All.clear();
    EXPECT_EQ(plan.course(), 320);
    EXPECT_EQ(QMsgs::count(320, "Write static desired course"), 1);
}

// ---- queries ----

class QORDrvQuery : public QORDrvDriverTest, public SDCHelpers {};

TEST_F(QORDrvQuery, CourseCoordinateOfAPositionAndTheEndOfTheRoad)
{
    TestRoad road = TestRoad::straight(100);
    TestPlan plan(road);
    ASSERT_EQ(plan.import(), 0);
    ASSERT_EQ(plan.course(), 0);
    QORDrv_RoadDelete(d->Road);
    std::swap(*d->Road, *plan.h);
    int idx = 0;
    double s, ds, t;
    QORDrv_SDCGetS(drv, 50.3, 1.2, 50, 50, 0, &idx, &s, &ds, &t, 1);
    EXPECT_NEAR(s, 50.3, 1e-9);
    EXPECT_NEAR(ds, 0.3, 1e-9);
    EXPECT_NEAR(t, 1.2, 1e-9);

    d->Prm.Course.IdentifyEndofCourse = 1;
    d->t = 3;
    double sMax = d->Road->sMax;
    QORDrv_SDCGetS(drv, sMax + 2, 0, sMax, sMax, 0, &idx, &s, &ds, &t, 1);
    EXPECT_EQ(s, sMax);
    EXPECT_EQ(d->ErrInd, 102);
    EXPECT_EQ(QMsgs::count(102, "End of road identified (t=3.000"), 1);
    QORDrv_SDCGetS(drv, sMax + 3, 0, sMax, sMax, 0, &idx, &s, &ds, &t, 1); // already known: silent
    EXPECT_EQ(QMsgs::count(102), 1);

    double x, y, nx, ny;
    QORDrv_SDCGetPos(drv, d->Road, 40, -1.5, &idx, &x, &y, &nx, &ny, 1);
    EXPECT_NEAR(x, 40, 1e-9);
    EXPECT_NEAR(y, -1.5, 1e-9);
    QORDrv_SDCGetPos(drv, d->Road, sMax + 1, 0, &idx, &x, &y, nullptr, nullptr, 1);
    EXPECT_EQ(QMsgs::count(102, "End of road identified (s="), 1);
    EXPECT_NEAR(QORDrv_GetAng_SDC(drv, 20, idx = qorDrv_CourseSeg(d->Road, 20, &idx), 1), 0, 1e-9);
}

TEST_F(QORDrvQuery, CrestLimitsTheSpeedAndDipsDoNot)
{
    // Elevation points every metre on a crest of radius 50 m at its top (and a dip of 50 m).
    TestRoad road = TestRoad::straight(5);
    TestPlan plan(road);
    tQORDrvRoad *h = plan.h;
    auto profile = [&](double sign) {
        qorDrv_FreeD(h->sZ, h->nZ);
        qorDrv_FreeD(h->z, h->nZ);
        h->nZ = 41;
        h->sZ = qorDrv_AllocD(41);
        h->z = qorDrv_AllocD(41);
        for (int i = 0; i < 41; i++) { // a parabola: second differences -1/50 everywhere
            h->sZ[i] = i - 20;
            h->z[i] = -sign * h->sZ[i] * h->sZ[i] / 100;
        }
    };
    profile(1);
    int idx = 0;
    double ay = 4, v = 2000; // a straight: no curvature limit
    QORDrv_SDCGetV_ZPos(h, 0, &idx, &ay, &v, 4.2, 0);
    const double h50 = sqrt(9.81 * 50) * 0.95 - 2; // 19.04 m/s
    EXPECT_NEAR(v, h50, 1e-9);
    EXPECT_NEAR(ay, 4 * (v / 2000) * (v / 2000), 1e-12);
    ay = 4;
    v = 2;
    QORDrv_SDCGetV_ZPos(h, 0, &idx, &ay, &v, 4.2, 0); // below 10 km/h: as it was
    EXPECT_EQ(v, 2);
    EXPECT_EQ(ay, 4);
    profile(-1);
    ay = 4;
    v = 25;
    QORDrv_SDCGetV_ZPos(h, 0, &idx, &ay, &v, 4.2, 0); // a dip raises the loads
    EXPECT_NEAR(v, 25, 1e-6);
    h->nZ = 4; // fewer than five points: no correction
    v = 2000;
    QORDrv_SDCGetV_ZPos(h, 0, &idx, &ay, &v, 4.2, 0);
    EXPECT_EQ(v, 2000);
    h->nZ = 41;

    // A slope of 10 %: going up takes g z' / r of the acceleration, and gives it to the brakes.
    for (int i = 0; i < 41; i++) h->z[i] = 0.1 * h->sZ[i];
    // (a straight slope counts as a radius of 1e10 m: a load factor of 1 - v^2 / (1e10 g))
    double g = 9.81 * 0.1 / sqrt(1.01), ax = 2, q = 1 - 400 / 1e10 / 9.81;
    QORDrv_SDCGetAx_ZPos(h->nZ, h->sZ, h->z, 0, 20, &idx, &ax, 4.2);
    EXPECT_NEAR(ax, q * (2 - g), 1e-12);
    ax = -4;
    QORDrv_SDCGetAx_ZPos(h->nZ, h->sZ, h->z, 0, 20, &idx, &ax, 4.2);
    EXPECT_NEAR(ax, q * (-4 - g), 1e-12);
    ax = 0.5; // less than the slope takes: nothing left
    QORDrv_SDCGetAx_ZPos(h->nZ, h->sZ, h->z, 0, 20, &idx, &ax, 4.2);
    EXPECT_EQ(ax, 0);
}

TEST_F(QORDrvQuery, BankedCurveRaisesTheLateralLimit)
{
    TestRoad road = TestRoad::straight(5);
    TestPlan plan(road);
    tQORDrvRoad *h = plan.h;
    h->nLatInc = 3;
    h->sLatInc = qorDrv_AllocD(3);
    h->LatInc = qorDrv_AllocD(3);
    const double phi = 10 * M_PI / 180;
    for (int i = 0; i < 3; i++) {
        h->sLatInc[i] = 10.0 * (i + 1);
        h->LatInc[i] = -tan(phi); // falling to the left: towards the inside of a left curve
    }
    int idx = 0;
    double c = cos(phi), s = sin(phi);
    EXPECT_NEAR(QORDrv_SDCGetLatIncAngle(h, 15, &idx), -phi, 1e-12);
    double ay = QORDrv_SDCGetayLatInc(h, 15, 0.01, 9.81, &idx, 0);
    EXPECT_NEAR(ay, (c * 1 + s) * 9.81 / (c - s), 1e-9);
    EXPECT_NEAR(QORDrv_SDCGetLatIncay(h, 15, 0.01, ay, 0), 9.81, 1e-9); // and back
    // a right curve on the same bank leans the wrong way: less
    EXPECT_NEAR(QORDrv_SDCGetayLatInc(h, 15, -0.01, 9.81, &idx, 0), (c - s) * 9.81 / (c + s), 1e-9);
    // before the first point the bank grows from 0
    EXPECT_NEAR(QORDrv_SDCGetLatIncAngle(h, 5, &idx), atan(-tan(phi) / 2), 1e-12);
    // too steep against the curve: reported, the negative value returned
    EXPECT_LT(QORDrv_SDCGetayLatInc(h, 15, -0.01, 0.5, &idx, 0), 0);
    EXPECT_EQ(QMsgs::count(200, "Lateral inclination too big"), 1);
}

TEST_F(QORDrvQuery, AppliedCourseOffsetOfThePathShift)
{
    d->ReCon.LaneWidth = 3.5;
    d->ReCon.nLane = 2;
    d->ReCon.SDCOffset_f = 1;
    d->yOffsetFilt = 0.25;
    d->ReCon.ShiftActPath = ShiftBack;
    QORDrv_CalcSDCOffset_all(drv);
    EXPECT_DOUBLE_EQ(d->ReCon.ShiftOffset, 7);
    EXPECT_DOUBLE_EQ(d->ReCon.SDCOffset_f, 3.5); // the manoeuvre offset restarts from one lane
    EXPECT_DOUBLE_EQ(d->ReCon.SDCOffset_all, 0.25 + 7 + 3.5);
    d->ReCon.ShiftActPath = ShiftOver;
    QORDrv_CalcSDCOffset_all(drv);
    EXPECT_DOUBLE_EQ(d->ReCon.ShiftOffset, 3.5 * 3);
    EXPECT_DOUBLE_EQ(d->ReCon.SDCOffset_f, 0);
    d->ReCon.LeftHandTraffic = 1;
    QORDrv_CalcSDCOffset_all(drv);
    EXPECT_DOUBLE_EQ(d->ReCon.SDCOffset_all, 0.25 - 10.5);
    // with its filter: a step of the offset passes the two stages of T and T/2
    d->ReCon.LeftHandTraffic = 0;
    d->ReCon.ShiftActPath = ShiftNone;
    d->Prm.Traffic.Overtake.tLPOffset = 1;
    d->dt = 0.1;
    d->Accepted = 1;
    QORDrv_CalcSDCOffset_all(drv);
    double y1 = 7 * 0.1 / 1.1, y2 = y1 * 0.1 / 0.6; // h = 2 lanes of 3.5 m
    EXPECT_NEAR(d->ReCon.SDCOffset_all, 0.25 + 2 * y1 - y2, 1e-12);
}

} // namespace
