// Follow-trajectory segments: the curves meet their table rows, polylines are straight, the
// arc-length inversion walks the curve, the ring buffer moves its window, and the straight
// extrapolations continue the ends. Global positions, so no road is needed.
#include "driver/maneuver/ManFollowTraj.h"

#include "core/rt/Log.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/driver/maneuver/FollowTraj_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Cut off after nine decimals, so 90 * D2R differs from pi/2 by about 5e-8. Expected values in
// radians that come from table degrees must use this factor; M_PI / 180 would miss the 1e-9
// tolerances below.
constexpr double D2R = 0.017453292; // the table's degree factor

// Polylines ignore hDeg and kDeg: setTable copies them for the Spline shape alone.
struct Row {
    double x, y, hDeg, kDeg; // point, heading [deg], curvature [deg/m]
};

// Fixture whose tests write a table with setTable, compute either one segment directly or a whole
// ring buffer through newBuf and polX_Get_Fcns, and then look at the polynomials. The state sits
// in ft, so the table has to be set before a segment or fill is asked for.
class FollowTrajSeg : public FollowTrajTableTest {
  protected:
    void SetUp() override
    {
        // The base set-up runs first and the Newton settings go on top of it; a test may still
        // override them afterwards, as InversionFailureIsReported does.
        FollowTrajTableTest::SetUp();
        newtonDefaults();
    }
    // Column-major table of Global rows: x, y, z (, heading, curvature for "Spline").
    void setTable(int shape, const std::vector<Row> &rows, int curvActive = 1)
    {
        ft.Shape = shape;
        ft.CurvatureActive = curvActive;
        const int n = static_cast<int>(rows.size());
        ft.nRow = n;
        // n points bound n - 1 segments, so a single row gives none.
        ft.nSeg = n - 1;
        // A spline has 5 columns with curvature and 4 without; a polyline has just x, y, z.
        ft.nCol = shape == ManFolTrjShape_Spline ? 4 + curvActive : 3;
        // Zeroes the whole table, which is also what fills the z column, as no row carries a z.
        table.assign(ft.nCol * n, 0.0);
        for (int i = 0; i < n; i++) {
            // Row i of column c lies at c * n + i. With two rows, the heading of the second is
            // element 3 * 2 + 1 = 7.
            table[0 * n + i] = rows[i].x;
            table[1 * n + i] = rows[i].y;
            if (shape == ManFolTrjShape_Spline) {
                table[3 * n + i] = rows[i].hDeg;
                // Without an active curvature there is no fifth column, and this write would land
                // behind the end of the vector.
                if (curvActive) table[4 * n + i] = rows[i].kDeg;
            }
        }
        // Points into the vector, so it has to be renewed after each assign, which may move the
        // storage.
        ft.Table = table.data();
    }
    // Straight polyline along x through the points 0, 1, ..., n.
    void straightTable(int nSeg)
    {
        std::vector<Row> rows;
        // nSeg segments need nSeg + 1 points. Each segment is 1 m long, so arc position equals x
        // and position 2.5 lies in segment 2, counted from 0. The ring buffer tests take their
        // expected numbers from this.
        for (int i = 0; i <= nSeg; i++) rows.push_back({double(i), 0, 0, 0});
        setTable(ManFolTrjShape_Polyline, rows);
    }
    void newBuf(int size)
    {
        // Replaces the pointer without freeing what it held. A test that wants a second buffer
        // deletes the first one itself.
        ft.RingBuf = p_ManFolTrj_RingBuf_New(size);
        ASSERT_NE(ft.RingBuf, nullptr);
    }
    int errors() { return static_cast<int>(LogCatch::take(LogKind_Err, false).size()); }
};

// Point and first derivative come from polX_Eval; the second derivative is formed here from the
// coefficients, so that the curvature at a segment end can be checked.
void evalAt(const tManFolTrjPol &p, double u, double r[2], double d[2], double dd[2])
{
    polX_Eval(&p, u, r, d);
    dd[0] = dd[1] = 0;
    for (int i = 2; i < 6; i++) {
        // Second derivative of the term X[i] * u^i. At u = 0 just i = 2 is left, since pow(0, 0)
        // is 1, and the sum becomes 2 * X[2].
        dd[0] += i * (i - 1) * p.X[i] * std::pow(u, i - 2);
        dd[1] += i * (i - 1) * p.Y[i] * std::pow(u, i - 2);
    }
}

// Arc length of p from 0 to u by composite 5-point Gauss-Legendre on |P'(u)|.
double arcLength(const tManFolTrjPol &p, double u)
{
    // Nodes and weights for the interval -1 to 1. The weights add up to 2, which the factor 0.5 *
    // h in the sum below makes up for.
    static const double xg[5] = {-0.9061798459386640, -0.5384693101056831, 0, 0.5384693101056831,
                                 0.9061798459386640};
    static const double wg[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                                 0.2369268850561891};
    const int n = 200;
    const double h = u / n;
    double s = 0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < 5; j++) {
            // The node is mapped into panel i: the middle node of panel 0 lands at h / 2, the
            // outer ones just inside the panel's ends.
            double r[2], d[2];
            polX_Eval(&p, h * (i + 0.5 + 0.5 * xg[j]), r, d);
            s += 0.5 * h * wg[j] * std::hypot(d[0], d[1]);
        }
    return s;
}

// ---- lateral segments ----

struct SplineCase {
    Row a, b;
};

class SplineRows : public FollowTrajSeg, public ::testing::WithParamInterface<SplineCase> {};

TEST_P(SplineRows, MeetsPositionsHeadingsAndCurvaturesOfBothRows)
{
    const SplineCase c = GetParam();
    setTable(ManFolTrjShape_Spline, {c.a, c.b});
    tManFolTrjPol p{};
    ASSERT_EQ(polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1), 0);
    EXPECT_EQ(p.StandStill, 0);
    EXPECT_EQ(p.Reverse, 0);
    // The curve parameter runs from 0 to the chord length, not to the arc length. For the S-bend
    // that is hypot(7, 5), about 8.602.
    EXPECT_NEAR(p.uLen, std::hypot(c.b.x - c.a.x, c.b.y - c.a.y), 1e-12);
    const Row *rows[2] = {&c.a, &c.b};
    const double us[2] = {0, p.uLen};
    for (int e = 0; e < 2; e++) {
        double r[2], d[2], dd[2];
        evalAt(p, us[e], r, d, dd);
        const double v = std::hypot(d[0], d[1]);
        EXPECT_NEAR(r[0], rows[e]->x, 1e-9);
        EXPECT_NEAR(r[1], rows[e]->y, 1e-9);
        EXPECT_NEAR(std::atan2(d[1], d[0]), rows[e]->hDeg * D2R, 1e-9);
        // Signed curvature (x'y'' - y'x'') / |P'|^3, which does not depend on how the curve is
        // parametrised; positive means bending left. The table's deg/m become 1/m through D2R.
        EXPECT_NEAR((d[0] * dd[1] - d[1] * dd[0]) / (v * v * v), rows[e]->kDeg * D2R, 1e-9);
    }
    EXPECT_NEAR(p.StartHeading, c.a.hDeg * D2R, 1e-12);
    EXPECT_NEAR(p.EndCurvature, c.b.kDeg * D2R, 1e-12);
    // The arc is at least the chord, and a 50-chord polygon of it is close to the true length.
    EXPECT_GE(p.sLen, p.uLen - 1e-12);
    EXPECT_NEAR(p.sLen, arcLength(p, p.uLen), 1e-3 * p.sLen);
}

// In the last case 11.459 deg/m is 0.2 1/m, a radius of 5 m, which fits the quarter turn from (0,
// 0) with heading 0 to (5, 5) with heading 90.
INSTANTIATE_TEST_SUITE_P(
    Shapes, SplineRows,
    ::testing::Values(SplineCase{{0, 0, 0, 0}, {10, 0, 0, 0}},   // straight
                      SplineCase{{1, 2, 30, 5}, {8, 7, 45, -3}}, // S-bend
                      SplineCase{{0, 0, 10, 2}, {8, 6, 80, 4}},  // left bend
                      SplineCase{{0, 0, 0, 11.459}, {5, 5, 90, 11.459}}),
    ([](const auto &i) {
        // Picked by case index, so the order must match the values above, and a new case needs a
        // name here or the look-up runs past the array.
        const char *const names[] = {"Straight", "SBend", "LeftBend", "QuarterCircle"};
        return std::string(names[i.index]);
    })); // quarter circle

// The end point lies at 180 degrees from the start while both headings stay 0, so the segment is
// driven in reverse: its tangent points against the heading, yet its length stays positive.
TEST_F(FollowTrajSeg, SplineToAPointBehindIsReversedWithBackwardTangents)
{
    setTable(ManFolTrjShape_Spline, {{5, 0, 0, 0}, {0, 0, 0, 0}});
    tManFolTrjPol p{};
    ASSERT_EQ(polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1), 0);
    EXPECT_EQ(p.Reverse, 1);
    double r[2], d[2];
    polX_Eval(&p, 0, r, d);
    EXPECT_NEAR(d[0], -1, 1e-12); // heading 0, driven backwards
    polX_Eval(&p, p.uLen, r, d);
    EXPECT_NEAR(r[0], 0, 1e-9);
    EXPECT_NEAR(p.sLen, 5, 1e-9);
}

TEST_F(FollowTrajSeg, ShortSplineKeepsItsLength)
{
    // 0.01 m apart: a moving segment of zero length would stop the inversion dividing by it.
    setTable(ManFolTrjShape_Spline, {{0, 0, 0, 0}, {0.01, 0, 0, 0}});
    tManFolTrjPol p{};
    ASSERT_EQ(polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1), 0);
    EXPECT_EQ(p.StandStill, 0);
    EXPECT_NEAR(p.sLen, 0.01, 1e-12);
}

TEST_F(FollowTrajSeg, PolylineIsTheStraightLineParametrisedByArcLength)
{
    setTable(ManFolTrjShape_Polyline, {{1, 1, 0, 0}, {4, 5, 0, 0}});
    tManFolTrjPol p{};
    ASSERT_EQ(polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1), 0);
    EXPECT_DOUBLE_EQ(p.uLen, 5);
    EXPECT_DOUBLE_EQ(p.sLen, 5);
    // The chord is hypot(3, 4) = 5, so the linear terms are 3 / 5 and 4 / 5. They form a unit
    // vector, which makes the parameter equal to the arc length; the higher terms must be exactly
    // zero.
    const double X[6] = {1, 0.6, 0, 0, 0, 0}, Y[6] = {1, 0.8, 0, 0, 0, 0};
    for (int i = 0; i < 6; i++) {
        EXPECT_DOUBLE_EQ(p.X[i], X[i]);
        EXPECT_DOUBLE_EQ(p.Y[i], Y[i]);
    }
    EXPECT_NEAR(p.EndHeading, std::atan2(4, 3), 1e-12);
    EXPECT_EQ(ft.StartYaw, 0.0); // not taken: neither ready nor time at zero
    // With FcnsReady set, the same call also hands the segment's heading, atan2(4, 3) or about
    // 0.927 rad, to StartYaw.
    ft.FcnsReady = 1;
    ASSERT_EQ(polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1), 0);
    EXPECT_NEAR(ft.StartYaw, std::atan2(4, 3), 1e-12);
}

TEST_F(FollowTrajSeg, StartOnTheTrajectoryBeginsAtTheVehicle)
{
    // A stand-still ramp-up: the first segment starts at the vehicle's point and heading.
    setTable(ManFolTrjShape_Spline, {{0, 0, 0, 0}, {10, 0, 0, 0}});
    // This flag makes the first segment leave from StartPoint and StartYaw instead of the first
    // table row. StartYaw is in radians, unlike the table's headings.
    ft.RampUpPol.StandStill = 1;
    ft.StartPoint[0] = 0.5;
    ft.StartPoint[1] = 0.2;
    ft.StartYaw = 0.1;
    tManFolTrjPol p{};
    ASSERT_EQ(polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1), 0);
    double r[2], d[2];
    polX_Eval(&p, 0, r, d);
    EXPECT_NEAR(r[0], 0.5, 1e-12);
    EXPECT_NEAR(r[1], 0.2, 1e-12);
    EXPECT_NEAR(std::atan2(d[1], d[0]), 0.1, 1e-12);
    // The chord is taken from the vehicle's point as well: 10 - 0.5 along x and 0.2 across.
    EXPECT_NEAR(p.uLen, std::hypot(9.5, 0.2), 1e-12);
}

// deg is the turn from the first polyline to the second, left positive; ok tells whether the fill
// has to accept it.
struct TurnCase {
    double deg;
    int ok;
};

class PolylineTurn : public FollowTrajSeg, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(PolylineTurn, TurningBackBeyondNinetyDegreesIsRefused)
{
    const double a = GetParam().deg * M_PI / 180;
    // The second polyline starts at (1, 0) and is 1 m long in direction a. For 120 degrees it ends
    // at (0.5, 0.866), so it runs back along x.
    setTable(ManFolTrjShape_Polyline, {{0, 0, 0, 0}, {1, 0, 0, 0}, {1 + std::cos(a), std::sin(a), 0, 0}});
    newBuf(10);
    // The angle concerns two neighbouring segments, so it is checked through a fill of the buffer
    // and not through a single segment.
    EXPECT_EQ(polX_Get_Fcns(&ft, nullptr, 0), GetParam().ok ? 0 : -1);
    const auto errs = LogCatch::take(LogKind_Err, false);
    if (GetParam().ok)
        EXPECT_TRUE(errs.empty());
    else
        EXPECT_EQ(errs, std::vector<std::string>{"Ego vehicle: LatStep 2 in Man. 1 angle between polylines is "
                                                 "smaller than 90 deg (Polyline: 0)"});
}

INSTANTIATE_TEST_SUITE_P(Angles, PolylineTurn,
                         ::testing::Values(TurnCase{80, 1}, TurnCase{-80, 1}, TurnCase{120, 0}),
                         [](const auto &i) { return "Deg" + vtxtest::numName(i.param.deg); });

// A polyline takes its heading from its two points, and equal points give none. The slot is marked
// with ManFolTrj_NoDirection; if it counted as heading 0 instead, the next line, which runs
// towards -x, would be a 180 degree turn and be refused.
TEST_F(FollowTrajSeg, ZeroLengthFirstPolylineLetsTheNextTakeAnyDirection)
{
    setTable(ManFolTrjShape_Polyline, {{2, 2, 0, 0}, {2, 2, 0, 0}, {0, 2, 0, 0}});
    newBuf(10);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    const tManFolTrjPol &s0 = ft.RingBuf->Slots[0], &s1 = ft.RingBuf->Slots[1];
    EXPECT_EQ(s0.StandStill, 1);
    EXPECT_EQ(s0.StandStillHeading, ManFolTrj_NoDirection);
    EXPECT_EQ(s1.StandStill, 0);
    EXPECT_EQ(s1.Reverse, 0);
    EXPECT_NEAR(s1.EndHeading, M_PI, 1e-12);
    EXPECT_EQ(errors(), 0);
}

// Rows 1 and 2 are the same point, so slot 1 stands. It adds no arc length, hence slot 2 starts
// where slot 0 ends, and it keeps the 90 degrees reached before it.
TEST_F(FollowTrajSeg, EqualPointsStandStillWithTheHeadingBefore)
{
    setTable(ManFolTrjShape_Spline, {{0, 0, 0, 0}, {4, 4, 90, 0}, {4, 4, 90, 0}, {4, 8, 90, 0}});
    newBuf(10);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    const tManFolTrjPol &s = ft.RingBuf->Slots[1];
    EXPECT_EQ(s.StandStill, 1);
    EXPECT_EQ(s.sLen, 0);
    EXPECT_NEAR(s.StandStillHeading, 90 * D2R, 1e-12);
    EXPECT_NEAR(ft.RingBuf->Slots[2].sStart, ft.RingBuf->Slots[0].sLen, 1e-12);
    EXPECT_NEAR(ft.RingBuf->Slots[2].sLen, 4, 1e-9);

    // A lateral-only step may not stand.
    ft.IsLatOnly = 1;
    EXPECT_EQ(polX_Get_Fcns(&ft, nullptr, 0), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Ego vehicle: LatStep 2 in Man. 1 standing still is not permitted if follow "
                                       "traj. is only a lat. man. step. (Polynomial: 0)"});
}

TEST_F(FollowTrajSeg, LateralOnlyStepRefusesAPointTurn)
{
    // Heading 0 throughout: the second segment runs back behind its start.
    setTable(ManFolTrjShape_Spline, {{0, 0, 0, 0}, {5, 0, 0, 0}, {2, 0, 0, 0}});
    ft.IsLatOnly = 1;
    newBuf(10);
    EXPECT_EQ(polX_Get_Fcns(&ft, nullptr, 0), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false).size(), 1u);
    // Same table and buffer, filled again: when the step is not lateral only, the change to
    // reverse is accepted.
    ft.IsLatOnly = 0;
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    EXPECT_EQ(ft.RingBuf->Slots[1].Reverse, 1);
}

// ---- arc length to curve parameter ----

TEST_F(FollowTrajSeg, InversionWalksTheArcOfAStronglyCurvedSegment)
{
    // Quarter circle of radius 5 and a tight S-bend of about 2.5 m radius.
    const std::vector<std::vector<Row>> shapes = {{{0, 0, 0, 11.459}, {5, 5, 90, 11.459}},
                                                  {{0, 0, 60, 20}, {3, 0, -60, 20}}};
    for (const auto &rows : shapes) {
        setTable(ManFolTrjShape_Spline, rows);
        tManFolTrjPol p{};
        ASSERT_EQ(polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1), 0);
        // polX_Get_LineLength takes a position on the whole trajectory and returns the parameter
        // within the segment. A start other than 0 shows that sStart is subtracted.
        p.sStart = 3; // on the trajectory after 3 m
        // p is a new object in each pass and may well get the same address as the one before, so a
        // pointer kept in ft could not tell the two shapes apart.
        ft.NewtonPol = nullptr;
        double worst = 0;
        // Steps of a cycle at about 1 m/s (1 ms).
        for (double s = 1e-3; s < p.sLen; s += 1e-3) {
            const double u = polX_Get_LineLength(&ft, &p, p.sStart + s);
            // Failure is returned as -1, which must not reach arcLength as a parameter.
            ASSERT_GE(u, 0);
            // Compares with the quadrature and not with sLen, which is itself an approximation.
            // Each step costs 200 * 5 evaluations, and the quarter circle alone takes about 7850
            // steps, so a finer step quickly makes this test slow.
            worst = std::max(worst, std::fabs(arcLength(p, u) - s));
        }
        EXPECT_LT(worst, 1e-6);
    }
    EXPECT_EQ(errors(), 0);
}

class InversionAcrossSegments : public FollowTrajSeg, public ::testing::WithParamInterface<int> {};

TEST_P(InversionAcrossSegments, FollowsTheArcFromSegmentToSegment)
{
    // Straight chain: the parameter is the local arc length, also across the segment ends.
    ft.IsEgo = GetParam();
    straightTable(3);
    newBuf(10);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    int num = 0;
    // The positions 0.15, 0.45, ..., 2.85 never hit a joint at a whole metre, so the expected
    // segment is unambiguous.
    for (double s = 0.15; s < 3; s += 0.3) {
        const tManFolTrjPol *p = p_ManFolTrj_RingBuf_Get_ActiveSegment(ft.IsEgo, 0, ft.RingBuf, s, 1, &num);
        ASSERT_NE(p, nullptr);
        // The number counts from 1: at s = 1.05 it is 2, and the local parameter is 1.05 - 1 =
        // 0.05.
        EXPECT_EQ(num, static_cast<int>(s) + 1);
        EXPECT_NEAR(polX_Get_LineLength(&ft, p, s), s - p->sStart, 1e-9);
    }
    EXPECT_EQ(errors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Owners, InversionAcrossSegments, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(i.param != 0 ? "Ego" : "Traffic");
                         });

TEST_F(FollowTrajSeg, InversionPastTheMiddleStartsFromTheEnd)
{
    // A 10 m line, on which x, parameter and arc length are the same number. Position 8 is past
    // the middle; the later calls at 7.5 run on the state that this first one leaves in ft.
    setTable(ManFolTrjShape_Polyline, {{0, 0, 0, 0}, {10, 0, 0, 0}});
    tManFolTrjPol p{};
    ASSERT_EQ(polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1), 0);
    EXPECT_NEAR(polX_Get_LineLength(&ft, &p, 8), 8, 1e-9);
    EXPECT_DOUBLE_EQ(ft.NewtonRefPt[0], 8);
    // Backwards from there, and the same arc position again: no move.
    EXPECT_NEAR(polX_Get_LineLength(&ft, &p, 7.5), 7.5, 1e-9);
    EXPECT_NEAR(polX_Get_LineLength(&ft, &p, 7.5), 7.5, 1e-12);
    EXPECT_EQ(errors(), 0);
}

// When the iteration limit is used up, the caller gets -1 and one error is logged. Valid
// parameters lie between 0 and uLen, so -1 cannot be mistaken for one.
TEST_F(FollowTrajSeg, InversionFailureIsReported)
{
    setTable(ManFolTrjShape_Spline, {{0, 0, 0, 11.459}, {5, 5, 90, 11.459}});
    tManFolTrjPol p{};
    ASSERT_EQ(polXLatChan_Calc_PolSegment(&ft, &p, nullptr, 0, 1, 1), 0);
    // One iteration with a residual bound far below what the first guess off the chord meets.
    ft.NewtonMaxIter = 1;
    ft.NewtonEpsFcn = 1e-15;
    EXPECT_EQ(polX_Get_LineLength(&ft, &p, 1.0), -1.0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Ego vehicle: LatStep 2 in Man. 1 newton iteration failed"});
}

// ---- ring buffer ----

TEST_F(FollowTrajSeg, FillHoldsTheWholeShortTableOrTheWindowOfALongOne)
{
    straightTable(5);
    newBuf(200);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    const tManFolTrjRingBuf *rb = ft.RingBuf;
    EXPECT_EQ(rb->First, 0);
    EXPECT_EQ(rb->Last, 4);
    EXPECT_EQ(rb->EndInBuf, 1);
    // TblIdx is the row at which a segment ends, counted from 0: slot 4 runs from row 4 to row 5.
    EXPECT_EQ(rb->Slots[4].TblIdx, 5);
    EXPECT_DOUBLE_EQ(ft.sBufEnd, 5);

    // A buffer without slots (a single-row table needs none) exists but takes no fill.
    tManFolTrjRingBuf *empty = p_ManFolTrj_RingBuf_New(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(p_ManFolTrj_RingBuf_FillPositive(&ft, empty, nullptr, ManFolTrjMode_Lat, 0, 0, 0, 0, ft.nSeg), -1);
    EXPECT_EQ(p_ManFolTrj_RingBuf_Get_RBLastPol(empty), nullptr);
    p_ManFolTrj_RingBuf_Delete(empty);

    // Frees the first buffer before newBuf replaces the pointer. rb dangles from here until it is
    // assigned again below.
    p_ManFolTrj_RingBuf_Delete(ft.RingBuf);
    straightTable(300);
    newBuf(200);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    rb = ft.RingBuf;
    EXPECT_EQ(rb->Last, 199);
    // 300 segments do not fit into 200 slots, so the window ends at 200 m and EndInBuf tells that
    // the table goes on.
    EXPECT_EQ(rb->EndInBuf, 0);
    EXPECT_DOUBLE_EQ(rb->Slots[199].sStart, 199);
    EXPECT_DOUBLE_EQ(ft.sBufEnd, 200);
}

// The window has 20 slots on a table of 34 segments. Shifting by 10 writes segments 20 to 29 over
// slots 0 to 9, so First becomes 10 and Last wraps round to 9, while GloFirst keeps counting along
// the table.
TEST_F(FollowTrajSeg, ShiftMovesTheWindowBySetNumberAndRefusesItsSize)
{
    straightTable(34);
    newBuf(20);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    tManFolTrjRingBuf *rb = ft.RingBuf;
    rb->Shift = 10;
    ASSERT_EQ(p_ManFolTrj_RingBuf_PositiveShift(&ft, rb, ManFolTrjMode_Lat, rb->Shift, ft.nSeg), 0);
    EXPECT_EQ(rb->First, 10);
    EXPECT_EQ(rb->Last, 9);
    EXPECT_EQ(rb->GloFirst, 10);
    EXPECT_EQ(rb->EndInBuf, 0);
    EXPECT_EQ(rb->TrajStartSlot, -1); // slot 0 left the window
    EXPECT_DOUBLE_EQ(rb->sFirst, 10);
    EXPECT_EQ(rb->Slots[9].TblIdx, 30);
    // Slot 9 now holds the segment from row 29 to row 30, which starts at 29 m and ends the window
    // at 30 m.
    EXPECT_DOUBLE_EQ(rb->Slots[9].sStart, 29);
    EXPECT_DOUBLE_EQ(ft.sBufEnd, 30);

    // Copies the indices, so that the refused shift by the full 20 slots can be shown to leave the
    // window where it was.
    const tManFolTrjRingBuf before = *rb;
    EXPECT_EQ(p_ManFolTrj_RingBuf_PositiveShift(&ft, rb, ManFolTrjMode_Lat, 20, ft.nSeg), -1);
    EXPECT_EQ(rb->First, before.First);
    EXPECT_EQ(rb->GloFirst, before.GloFirst);

    // Only 4 segments left: shifted by 4, the end is in the window.
    ASSERT_EQ(p_ManFolTrj_RingBuf_PositiveShift(&ft, rb, ManFolTrjMode_Lat, 10, ft.nSeg), 0);
    // 10 were asked for, but 34 - 20 = 14 is the last possible window start, so the shift is cut
    // to 4 and still returns 0.
    EXPECT_EQ(rb->GloFirst, 14);
    EXPECT_EQ(rb->EndInBuf, 1);
    EXPECT_EQ(rb->Slots[rb->Last].TblIdx, 34);
    EXPECT_DOUBLE_EQ(ft.sBufEnd, 34);

    // Nothing left to take in: the window stays.
    ASSERT_EQ(p_ManFolTrj_RingBuf_PositiveShift(&ft, rb, ManFolTrjMode_Lat, 10, ft.nSeg), 0);
    EXPECT_EQ(rb->GloFirst, 14);
    EXPECT_EQ(rb->Slots[rb->Last].TblIdx, 34);
}

// The table's end is already in the window, so a shift has nothing to load. That counts as success
// and not as an error, and a caller may ask for it without checking first.
TEST_F(FollowTrajSeg, ShiftOfAWindowHoldingTheWholeTableChangesNothing)
{
    straightTable(5);
    newBuf(200);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    ASSERT_EQ(p_ManFolTrj_RingBuf_PositiveShift(&ft, ft.RingBuf, ManFolTrjMode_Lat, 10, ft.nSeg), 0);
    EXPECT_EQ(ft.RingBuf->First, 0);
    EXPECT_EQ(ft.RingBuf->Last, 4);
    EXPECT_EQ(ft.RingBuf->GloFirst, 0);
    EXPECT_DOUBLE_EQ(ft.sBufEnd, 5);
}

// Four slots hold the segments ending at rows 1 to 4. What lies behind them is computed into
// Ahead1 and Ahead2, so a look-ahead of two works up to the last slot without moving the window.
TEST_F(FollowTrajSeg, LookAheadAfterTheLastSlotEndsWithTheTable)
{
    straightTable(6);
    newBuf(4);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    tManFolTrjRingBuf *rb = ft.RingBuf;
    tManFolTrjPol *a = nullptr, *b = nullptr;
    ASSERT_EQ(ringBuffer_Get_NextPols(&ft, rb, 0, 0, 0, &a, &b), 0);
    EXPECT_EQ(a, &rb->Slots[1]);
    EXPECT_EQ(b, &rb->Slots[2]);
    ASSERT_EQ(ringBuffer_Get_NextPols(&ft, rb, 2, 0, 1, &a, &b), 0);
    EXPECT_EQ(a, &rb->Slots[3]);
    // The returned pointer leads into the ring buffer's own Ahead1, which a later call fills anew:
    // it holds row 5 here and row 6 after the shift below. Callers must not keep it.
    EXPECT_EQ(b, &rb->Ahead1);
    EXPECT_EQ(rb->Ahead1.TblIdx, 5);
    EXPECT_DOUBLE_EQ(rb->Ahead1.sStart, 4);
    ASSERT_EQ(ringBuffer_Get_NextPols(&ft, rb, 3, 1, 0, &a, &b), 0);
    EXPECT_EQ(a, &rb->Ahead1);
    EXPECT_EQ(b, &rb->Ahead2);
    EXPECT_EQ(rb->Ahead2.TblIdx, 6);

    // One more segment in: the look-ahead is the table's last, nothing after it.
    ASSERT_EQ(p_ManFolTrj_RingBuf_PositiveShift(&ft, rb, ManFolTrjMode_Lat, 1, ft.nSeg), 0);
    ASSERT_EQ(ringBuffer_Get_NextPols(&ft, rb, rb->Last, 1, 0, &a, &b), 0);
    EXPECT_EQ(a, &rb->Ahead1);
    EXPECT_EQ(rb->Ahead1.TblIdx, 6);
    // With no second segment left the pointer is set to null, so b has to be checked even though
    // the call returned 0.
    EXPECT_EQ(b, nullptr);
}

// Position 6 lies behind the 5 m long table. For the ego vehicle (first argument 1) the result is
// null; for other traffic it is the last slot with number 5, unless the second argument is set.
TEST_F(FollowTrajSeg, ActiveSegmentByArcLengthAndBeyondTheWindow)
{
    straightTable(5);
    newBuf(200);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    int num = -1;
    EXPECT_EQ(p_ManFolTrj_RingBuf_Get_ActiveSegment(1, 0, ft.RingBuf, 2.5, 1, &num), &ft.RingBuf->Slots[2]);
    EXPECT_EQ(num, 3);
    EXPECT_EQ(p_ManFolTrj_RingBuf_Get_ActiveSegment(1, 0, ft.RingBuf, 6, 1, &num), nullptr);
    EXPECT_EQ(p_ManFolTrj_RingBuf_Get_ActiveSegment(0, 0, ft.RingBuf, 6, 1, &num), &ft.RingBuf->Slots[4]);
    EXPECT_EQ(num, 5);
    EXPECT_EQ(p_ManFolTrj_RingBuf_Get_ActiveSegment(0, 1, ft.RingBuf, 6, 1, &num), nullptr);
}

TEST_F(FollowTrajSeg, DirectionChangeAndTrajectoryStart)
{
    // Forward to x = 4, then back along the same line (heading kept at 0).
    setTable(ManFolTrjShape_Spline, {{0, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}, {3, 0, 0, 0}, {1, 0, 0, 0}});
    newBuf(10);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    tManFolTrjRingBuf *rb = ft.RingBuf;
    int glo = -1;
    // The search returns the last segment before the change: slots 0 and 1 go forward, 2 and 3
    // backwards, so it is slot 1. It also notes the slot in DirChangeSlot for Update_TrajStart.
    EXPECT_EQ(p_ManFolTrj_RingBuf_Find_DirectionChangePol(rb, 0, &glo), &rb->Slots[1]);
    EXPECT_EQ(glo, 1);
    EXPECT_EQ(rb->DirChangeSlot, 1);
    EXPECT_EQ(p_ManFolTrj_RingBuf_Find_FirstStandStillSegment(rb), &rb->Slots[1]);
    // Uses up the noted change: the trajectory now starts one slot behind it, at 2, and
    // DirChangeSlot goes back to -1.
    EXPECT_EQ(p_ManFolTrj_RingBuf_Update_TrajStart(rb), 2);
    EXPECT_EQ(rb->TrajStartSlot, 2);
    EXPECT_EQ(rb->DirChangeSlot, -1);
    EXPECT_TRUE(p_ManFolTrj_RingBuf_IsStartPol(rb, &rb->Slots[2]));
    // No further change: the search stops at the table's end.
    int glo2 = -1;
    // The return value alone does not tell whether a change was found, as the last slot is
    // returned without one. The index, still -1, tells it.
    EXPECT_EQ(p_ManFolTrj_RingBuf_Find_DirectionChangePol(rb, 2, &glo2), &rb->Slots[3]);
    EXPECT_EQ(glo2, -1);
    EXPECT_EQ(rb->DirChangeSlot, -1);
    // With no change noted, the start falls back to the first slot of the window.
    EXPECT_EQ(p_ManFolTrj_RingBuf_Update_TrajStart(rb), 0);
    EXPECT_EQ(rb->TrajStartSlot, rb->First);
}

// Moving the start to row 2 shifts the indices and leaves the slots as they are. Arc positions
// still count from row 0, so 3.5 is found in slot 3.
TEST_F(FollowTrajSeg, StartRowMovesTheWindowStart)
{
    straightTable(5);
    newBuf(10);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    tManFolTrjRingBuf *rb = ft.RingBuf;
    p_ManFolTrj_RingBuf_Update_RBTrajStartIdx2GloStartIdx(rb, 2);
    EXPECT_EQ(rb->First, 2);
    EXPECT_EQ(rb->TrajStartSlot, 2);
    EXPECT_EQ(rb->GloFirst, 2);
    int num = -1;
    EXPECT_EQ(p_ManFolTrj_RingBuf_Get_ActiveSegment(1, 0, rb, 3.5, 1, &num), &rb->Slots[3]);
    EXPECT_EQ(num, 4); // the segment ending at row 4
    EXPECT_EQ(p_ManFolTrj_RingBuf_Get_RBPolAfterStart(rb), &rb->Slots[3]);
    EXPECT_EQ(p_ManFolTrj_RingBuf_Get_RBLastPol(rb), &rb->Slots[4]);
}

TEST_F(FollowTrajSeg, StartPositionsAndTimesFollowTheFirstSlot)
{
    straightTable(4);
    newBuf(10);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    tManFolTrjRingBuf *rb = ft.RingBuf;
    // Just the first slot is altered by hand; the update has to carry it along the chain. Three
    // segments of 1 m later, slot 3 starts at 10 + 3 = 13, and its parameter at 20 + 3 = 23.
    rb->Slots[0].sStart = 10;
    rb->Slots[0].uStart = 20;
    p_ManFolTrj_RingBuf_Update_LatStartPos(rb);
    EXPECT_DOUBLE_EQ(rb->Slots[3].sStart, 13);
    EXPECT_DOUBLE_EQ(rb->Slots[3].uStart, 23);
    p_ManFolTrj_RingBuf_Update_LongStartTime(rb, 0.5);
    EXPECT_DOUBLE_EQ(rb->Slots[0].tStart, 0);
    EXPECT_DOUBLE_EQ(rb->Slots[3].tStart, 0.5);
    p_ManFolTrj_RingBuf_Update_LongVel(rb);
    // The value is the slot's start position, 10 + 2 = 12, so this update has to run after
    // Update_LatStartPos.
    EXPECT_DOUBLE_EQ(rb->Slots[2].S.b[5], 12);
    p_ManFolTrj_RingBuf_Set_ActivePol(rb, ManFolTrjMode_Both, 3);
    p_ManFolTrj_RingBuf_Set_ActivePol(rb, ManFolTrjMode_Lat, 99); // out of range: ignored
    EXPECT_EQ(rb->ActiveLatIdx, 3);
    EXPECT_EQ(rb->ActiveLongIdx, 3);
    EXPECT_TRUE(p_ManFolTrj_RingBuf_EndIsReached(rb, 13.5, 13));
    EXPECT_FALSE(p_ManFolTrj_RingBuf_EndIsReached(rb, 12.5, 13));
}

// Three equal rows give two standing slots at the head. Both take the angle, and the first moving
// segment, slot 2, is returned.
TEST_F(FollowTrajSeg, StandStillAngleIsSetOnTheStandingHead)
{
    setTable(ManFolTrjShape_Polyline, {{1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 0}});
    newBuf(10);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    tManFolTrjRingBuf *rb = ft.RingBuf;
    EXPECT_EQ(p_ManFolTrj_RingBuf_Update_StandStillAngle(rb, 0.3), &rb->Slots[2]);
    EXPECT_DOUBLE_EQ(rb->Slots[0].StandStillHeading, 0.3);
    EXPECT_DOUBLE_EQ(rb->Slots[1].StandStillHeading, 0.3);
    // Now the window begins with a moving segment, so there is no standing head to set and the
    // result is null.
    rb->First = 2;
    EXPECT_EQ(p_ManFolTrj_RingBuf_Update_StandStillAngle(rb, 0.3), nullptr);
}

// ---- extrapolation ----

TEST_F(FollowTrajSeg, ExtrapolationsAreStraightAndKeepTheEndHeadings)
{
    // Both ends are curved on purpose: the extrapolations keep point and heading but drop the
    // curvature, so their terms from i = 2 on vanish.
    setTable(ManFolTrjShape_Spline, {{0, 0, 0, 5}, {4, 3, 60, -5}});
    newBuf(10);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0); // the ego vehicle gets PostPol
    const tManFolTrjPol &f = ft.RingBuf->Slots[0];
    const tManFolTrjPol &q = ft.PostPol;
    const double h1 = 60 * D2R;
    EXPECT_NEAR(q.X[0], 4, 1e-9);
    EXPECT_NEAR(q.Y[0], 3, 1e-9);
    EXPECT_NEAR(q.X[1], std::cos(h1), 1e-9);
    EXPECT_NEAR(q.Y[1], std::sin(h1), 1e-9);
    for (int i = 2; i < 6; i++) EXPECT_EQ(q.X[i] + q.Y[i], 0);
    EXPECT_NEAR(q.EndHeading, h1, 1e-12);
    EXPECT_DOUBLE_EQ(q.sLen, 1);
    EXPECT_DOUBLE_EQ(q.sStart, f.sStart + f.sLen);

    // Puts a straight piece of 2 m in front of the first row, starting at arc position -2. It
    // begins at (-2, 0) and meets the row's point at u = 2.
    polXLat_Extrapolate_FirstPol(&ft, &f, 2.0, -2.0);
    const tManFolTrjPol &p = ft.PrePol;
    double r[2], d[2];
    polX_Eval(&p, 2.0, r, d);
    EXPECT_NEAR(r[0], 0, 1e-12);
    EXPECT_NEAR(r[1], 0, 1e-12);
    EXPECT_NEAR(p.StartPt[0], -2, 1e-12);
    EXPECT_NEAR(p.StartPt[1], 0, 1e-12);
    EXPECT_DOUBLE_EQ(p.sStart, -2);
    EXPECT_NEAR(p.EndHeading, 0, 1e-12);
}

// Travel direction and heading differ by 180 degrees here: the tangent goes on towards -x, while
// EndHeading stays the way the vehicle faces.
TEST_F(FollowTrajSeg, PostPolOfAReversedSegmentRunsOnBackwards)
{
    setTable(ManFolTrjShape_Spline, {{0, 0, 0, 0}, {-3, 0, 0, 0}});
    newBuf(10);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    EXPECT_EQ(ft.PostPol.Reverse, 1);
    EXPECT_NEAR(ft.PostPol.X[0], -3, 1e-12);
    EXPECT_NEAR(ft.PostPol.X[1], -1, 1e-12);
    EXPECT_NEAR(ft.PostPol.Y[1], 0, 1e-12);
    EXPECT_NEAR(ft.PostPol.EndHeading, 0, 1e-12); // the vehicle still faces +x
}

// ---- the cycle allocates nothing ----

TEST_F(FollowTrajSeg, InversionLookUpsAndShiftsAllocateNothing)
{
    // Without the counting operator new the counter would stay at 0 and the test would pass
    // without checking anything.
    if (!testAllocCountingWorks()) GTEST_SKIP() << "counting operator new not in use";
    straightTable(40);
    // Smaller than the table, so the shift below really has to compute 10 new segments while
    // allocations are counted.
    newBuf(20);
    ASSERT_EQ(polX_Get_Fcns(&ft, nullptr, 0), 0);
    tManFolTrjRingBuf *rb = ft.RingBuf;
    // Counting starts after table, buffer and first fill, which may allocate; the claim covers
    // just the work of a cycle.
    TestAllocs = 0;
    TestCountAllocs = true;
    int num = 0;
    double acc = 0;
    for (double s = 0.005; s < 15; s += 0.01) {
        tManFolTrjPol *p = p_ManFolTrj_RingBuf_Get_ActiveSegment(1, 0, rb, s, 1, &num);
        // The sum is checked at the end, to show that the look-ups did find segments and return
        // parameters.
        if (p != nullptr) acc += polX_Get_LineLength(&ft, p, s);
    }
    const int rc = p_ManFolTrj_RingBuf_PositiveShift(&ft, rb, ManFolTrjMode_Lat, 10, ft.nSeg);
    // Switched off before the first expectation, as the test framework may allocate itself. That
    // is why rc is kept and checked afterwards.
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_GT(acc, 0);
}

} // namespace
