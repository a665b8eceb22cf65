// Lite driving tasks: the cosine ramp by its closed form (ends, midpoint, quarter point, slope),
// the ramps' minimum lengths, the tasks refused with their messages and the error flag, and the
// course functions on a straight course of known slope and on a circle, checked by hand.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <cmath>

namespace {

using QORDrvLiteTest = QORDrvDriverTest;

// The straight course y = m x through the origin (direction (1, m)), and a circle of radius R
// round the origin, counter-clockwise, s measured from (R, 0); a failing one returns -3.
struct tLine {
    double m;
    static int fcn(void *data, tQORDrvCourseFcnRec *r)
    {
        const double m = static_cast<tLine *>(data)->m, c = 1 / std::sqrt(1 + m * m);
        r->x = r->s_pre * c;
        r->y = m * r->s_pre * c;
        r->dx = 2, r->dy = 2 * m; // not normalised
        r->curv = 0;
        return 0;
    }
};
struct tCircle {
    double R;
    static int fcn(void *data, tQORDrvCourseFcnRec *r)
    {
        const double R = static_cast<tCircle *>(data)->R, a = r->s / R;
        r->x = R * std::cos(a), r->y = R * std::sin(a);
        r->dx = -std::sin(a), r->dy = std::cos(a);
        r->curv = 1 / R;
        return 0;
    }
};
int failing(void *, tQORDrvCourseFcnRec *r)
{
    r->dx = r->dy = 0;
    return -3;
}
int velFcn(void *, tQORDrvVelFcnRec *r)
{
    r->v = 10, r->a = 0;
    return 0;
}

TEST(QORDrvLiteRamp, CosineRampByItsClosedForm)
{
    const double ramp[4] = {2, -1, 4, 3}; // from -1 at t = 2 s to 3 at t = 4 s
    struct {
        double x, y;
    } points[] = {{0, -1}, {2, -1}, {3, 1}, {2.5, -1 + 4 * 0.5 * (1 - std::sqrt(0.5))}, {4, 3}, {9, 3}};
    for (auto p : points) EXPECT_NEAR(QORDrv_CalcAccLite(ramp, p.x), p.y, 1e-12) << p.x;
    // its slope at the midpoint: (y1 - y0) pi / (2 (x1 - x0)) = pi
    const double h = 1e-6;
    EXPECT_NEAR((QORDrv_CalcAccLite(ramp, 3 + h) - QORDrv_CalcAccLite(ramp, 3 - h)) / (2 * h), M_PI, 1e-6);
    // and none at its ends
    EXPECT_NEAR((QORDrv_CalcAccLite(ramp, 2 + h) - QORDrv_CalcAccLite(ramp, 2)) / h, 0, 1e-5);
}

// A ramp shorter than 0.1 s (lateral) or 0.5 s (longitudinal) is stretched to that length; the
// installed function then gives the ramp's values at the driver's time.
TEST_F(QORDrvLiteTest, RampsKeepTheirMinimumLength)
{
    tQORDrvTask t{};
    t.Mode = 1;
    t.StartTime = 5, t.StartValue = 0, t.EndTime = 5.02, t.EndValue = 2;
    EXPECT_EQ(QORDrv_IniTaskLad(drv, &t), 0);
    EXPECT_EQ(QORDrv_IniTaskLod(drv, &t), 0);
    EXPECT_EQ(d->LatControlMode, 1);
    EXPECT_EQ(d->Lite.LongMode, 1);
    EXPECT_EQ(d->Lite.LongModeCfg, 1);
    EXPECT_DOUBLE_EQ(d->Lite.RampLat[2], 5.1);
    EXPECT_DOUBLE_EQ(d->Lite.RampLong[2], 5.5);
    ASSERT_NE(d->Lite.RampFcnLong, nullptr);
    EXPECT_NEAR(d->Lite.RampFcnLong(d->Lite.RampDataLong, 5.25), 1, 1e-12); // the midpoint
    EXPECT_NEAR(d->Lite.RampFcnLat(d->Lite.RampDataLat, 5.05), 1, 1e-12);
    // a long enough ramp stays as given
    t.EndTime = 8;
    EXPECT_EQ(QORDrv_IniTaskLod(drv, &t), 0);
    EXPECT_DOUBLE_EQ(d->Lite.RampLong[2], 8);
}

// Tasks that cannot run: reported with code 400 (and the function's name where it has one),
// the status 400 returned and the error flag set, the mode stored all the same.
TEST_F(QORDrvLiteTest, RefusedTasks)
{
    tLine line{0};
    struct tCase {
        bool lat;
        int mode;
        bool fcn, data;
        const char *text;
        int nFn; // continuation lines
    } cases[] = {
        {true, 2, false, true, "Course User Function not specified.", 1},
        {true, 2, true, false, "Course Data for User Function not specified.", 1},
        {true, 7, true, true, "undefined ControlMode (=7, allowed: 1,2)).", 1},
        {true, -1, true, true, "undefined ControlMode (=-1, allowed: 1,2)).", 1},
        {true, 3, true, true, "undefined ControlMode (=3, allowed: 1,2)).", 1},
        {true, 0, true, true, "No SDC defined. Function: QORDrv_IniTaskLad", 0},
        {false, 3, false, true, "Velocity User Function not specified.", 1},
        {false, 2, true, false, "Velocity Data for User Function not specified.", 1},
        {false, 4, true, true, "undefined ControlMode (=4, allowed: 1,2,3).", 1},
        {false, 0, true, true, "No SDV defined. Function: QORDrv_IniTaskLod", 0},
    };
    for (const tCase &c : cases) {
        d->ErrInd = 0;
        d->Stop = 0;
        QMsgs::All.clear();
        tQORDrvTask t{};
        t.Mode = c.mode;
        t.CourseFcn = c.fcn ? tLine::fcn : nullptr;
        t.CourseObj = c.data ? &line : nullptr;
        t.VelFcn = c.fcn ? velFcn : nullptr;
        t.VelObj = c.data ? &line : nullptr;
        const int rc = c.lat ? QORDrv_IniTaskLad(drv, &t) : QORDrv_IniTaskLod(drv, &t);
        EXPECT_EQ(rc, 400) << c.text;
        EXPECT_EQ(d->ErrInd, 400) << c.text;
        EXPECT_EQ(d->Stop, 1) << c.text;
        EXPECT_EQ(QMsgs::count(400, c.text), 1) << c.text;
        EXPECT_EQ(QMsgs::count(10), c.nFn) << c.text;
        EXPECT_EQ(c.lat ? d->LatControlMode : d->Lite.LongMode, c.mode) << c.text;
    }
    d->ErrInd = 0;
    d->Stop = 0;
}

// Back to the course and the speed profile: accepted once the road holds them; from another
// mode the dynamics are told to start again where the vehicle is, from mode 0 nothing is.
TEST_F(QORDrvLiteTest, BackToCourseAndProfile)
{
    ASSERT_NE(d->Road, nullptr);
    const int saved = d->Road->State;
    d->Road->State = 3;
    tQORDrvTask zero{};
    EXPECT_EQ(QORDrv_IniTaskLad(drv, &zero), 0);
    EXPECT_EQ(QORDrv_IniTaskLod(drv, &zero), 0);
    EXPECT_EQ(d->Lite.LatReinit, ReinitNone) << "mode 0 after mode 0";
    tQORDrvTask v{};
    v.Mode = 2;
    v.VelFcn = velFcn;
    v.VelObj = &v;
    v.Offset = 120;
    // the speed assignment is taken up at once: the preview time back at its accelerating value
    d->Long.tPreviewDDC = 99;
    EXPECT_EQ(QORDrv_IniTaskLod(drv, &v), 0);
    EXPECT_DOUBLE_EQ(d->Long.tPreviewDDC, d->Long.tPreviewAcc);
    EXPECT_DOUBLE_EQ(d->Lite.VelOffset, 120);
    EXPECT_EQ(d->Lite.VelFcn, velFcn);
    d->LatControlMode = 1;
    drv->yOffset = 0.4;
    d->Long.tPreviewDDC = 99;
    EXPECT_EQ(QORDrv_IniTaskLad(drv, &zero), 0);
    EXPECT_EQ(QORDrv_IniTaskLod(drv, &zero), 0);
    EXPECT_EQ(d->Lite.LatReinit, ReinitCourse);
    EXPECT_DOUBLE_EQ(d->Long.tPreviewDDC, d->Long.tPreviewAcc) << "back to the profile at once";
    EXPECT_DOUBLE_EQ(d->yOffsetTP.y2, 0.4) << "the offset filter starts at the driver's offset";
    EXPECT_EQ(QMsgs::count(400), 0);
    d->Road->State = saved;
}

// The longitudinal control takes the task: its control mode follows each task, and its target
// look-up asks the host's function of the task with the coordinate less the task's offset and
// the preview time, and hands on the speed and acceleration it answers. Before, the task was
// stored beside the control, which went on with the speed profile.
struct tVelRamp {
    double v0, k; // speed at the function's coordinate 0 and its slope over it
    double seenPre = -1, seenT = -1;
    static int fcn(void *data, tQORDrvVelFcnRec *r)
    {
        auto *f = static_cast<tVelRamp *>(data);
        f->seenPre = r->s_pre, f->seenT = r->tPre;
        r->v = f->v0 + f->k * r->s_pre;
        r->a = -1.5;
        return 0;
    }
};
TEST_F(QORDrvLiteTest, ControlFollowsTheTaskFunction)
{
    ASSERT_NE(d->Road, nullptr);
    const int saved = d->Road->State;
    d->Road->State = 3;
    tVelRamp f{20, -0.1};
    for (int mode : {2, 3}) {
        tQORDrvTask t{};
        t.Mode = mode;
        t.VelFcn = tVelRamp::fcn;
        t.VelObj = &f;
        t.Offset = 100;
        ASSERT_EQ(QORDrv_IniTaskLod(drv, &t), 0);
        EXPECT_EQ(d->Long.ControlMode, mode);
        int state = 0;
        double v = 0, a = 0, dev = 0;
        QORDrv_LongDynZuord(drv, &state, 1.25, 130, 19, 1, &v, &a, &dev);
        EXPECT_DOUBLE_EQ(f.seenPre, 30) << mode;
        EXPECT_DOUBLE_EQ(v, 20 - 0.1 * 30) << mode;
        EXPECT_DOUBLE_EQ(a, -1.5) << mode;
        EXPECT_DOUBLE_EQ(dev, 19 - 17) << mode;
        if (mode == 3) {
            EXPECT_DOUBLE_EQ(f.seenT, 1.25);
        }
    }
    tQORDrvTask zero{};
    EXPECT_EQ(QORDrv_IniTaskLod(drv, &zero), 0);
    EXPECT_EQ(d->Long.ControlMode, LongCtrlProfile) << "back to the speed profile";
    EXPECT_EQ(QMsgs::count(400), 0);
    d->Road->State = saved;
}

// The course functions on the line y = m x (heading atan m): the point and the unit left
// normal (-m, 1) / sqrt(1 + m^2); a point projects along the course by its dot product with
// the unit tangent and lies to the left by its cross product. On a circle the heading turns
// with s / R and the curvature is 1 / R.
TEST_F(QORDrvLiteTest, CourseFunctionsByHand)
{
    tLine line{0.75}; // a 3-4-5 triangle: unit tangent (0.8, 0.6), left normal (-0.6, 0.8)
    tQORDrvTask t{};
    t.Mode = 2;
    t.CourseFcn = tLine::fcn;
    t.CourseObj = &line;
    t.Offset = 100;
    ASSERT_EQ(QORDrv_IniTaskLad(drv, &t), 0);
    EXPECT_EQ(d->Lite.LatReinit, ReinitFcn);
    EXPECT_NEAR(QORDrv_FcnGetAng(drv, 110), std::atan(0.75), 1e-15);
    double x, y, nx, ny;
    QORDrv_FcnGetPos(drv, 110, &x, &y, &nx, &ny); // 10 m along the function's own coordinate
    EXPECT_NEAR(x, 8, 1e-12);
    EXPECT_NEAR(y, 6, 1e-12);
    EXPECT_NEAR(nx, -0.6, 1e-15);
    EXPECT_NEAR(ny, 0.8, 1e-15);
    EXPECT_DOUBLE_EQ(d->Lite.CourseRec.s_pre, 10);
    // the point 5 m along and 2 m to the right of the course point
    double sOut, ds, dev;
    QORDrv_FcnGetS(drv, 8 + 5 * 0.8 + 2 * 0.6, 6 + 5 * 0.6 - 2 * 0.8, 110, 8, 6, &sOut, &ds, &dev);
    EXPECT_NEAR(ds, 5, 1e-12);
    EXPECT_NEAR(dev, -2, 1e-12);
    EXPECT_NEAR(sOut, 115, 1e-12);
    EXPECT_DOUBLE_EQ(QORDrv_FcnGetCurv(drv, 0), 0);

    tCircle circle{50};
    t.CourseFcn = tCircle::fcn;
    t.CourseObj = &circle;
    t.Offset = 0;
    ASSERT_EQ(QORDrv_IniTaskLad(drv, &t), 0);
    const double s = 50 * M_PI / 2; // a quarter round: at (0, R), heading west
    EXPECT_NEAR(QORDrv_FcnGetAng(drv, s), M_PI, 1e-12);
    QORDrv_FcnGetPos(drv, s, &x, &y, &nx, &ny);
    EXPECT_NEAR(x, 0, 1e-12);
    EXPECT_NEAR(y, 50, 1e-12);
    EXPECT_NEAR(nx, 0, 1e-12); // the left normal points to the centre
    EXPECT_NEAR(ny, -1, 1e-12);
    EXPECT_DOUBLE_EQ(QORDrv_FcnGetCurv(drv, s), 0.02);
    EXPECT_EQ(QMsgs::count(200), 0);
}

// A failing course function is a warning for the cycle (status 200) and its zero direction
// gives a zero normal and a zero projection, never a division by zero.
TEST_F(QORDrvLiteTest, FailingCourseFunction)
{
    int dummy = 0;
    tQORDrvTask t{};
    t.Mode = 2;
    t.CourseFcn = failing;
    t.CourseObj = &dummy;
    t.Offset = 2;
    ASSERT_EQ(QORDrv_IniTaskLad(drv, &t), 0);
    d->ErrInd = 0;
    double x, y, nx, ny, sOut, ds, dev;
    QORDrv_FcnGetPos(drv, 7, &x, &y, &nx, &ny);
    EXPECT_EQ(QMsgs::count(200, "External Function GetCourse returns Error (rv=-3, s=7.000m, s_pre=5.000m)"), 1);
    EXPECT_EQ(d->ErrInd, 200);
    EXPECT_EQ(nx, 0);
    EXPECT_EQ(ny, 0);
    QORDrv_FcnGetS(drv, 3, 4, 7, 0, 0, &sOut, &ds, &dev);
    EXPECT_EQ(ds, 0);
    EXPECT_EQ(dev, 0);
    EXPECT_EQ(sOut, 7);
    // an error already held stays
    d->ErrInd = 310;
    QORDrv_FcnGetCurv(drv, 1);
    EXPECT_EQ(d->ErrInd, 310);
    d->ErrInd = 0;
}

} // namespace
