// Ground-truth lines along their arc length, by hand: the stretches in view of open and closed
// lines from their crossings (a closed line's odd crossing count and a surplus of crossings
// included), the dash beginnings and ends of a broken marking and the positions of a point list.
#include "sensors/GroundTruthSensor_Internal.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using tPairs = std::vector<std::pair<double, double>>;

TEST(GTLineIntervals, StretchesInViewFromTheCrossings)
{
    struct {
        const char *what;
        std::vector<double> x;
        int closed, startIn;
        tPairs want;
    } cases[] = {
        {"open, across the view", {10, 30}, 0, 0, {{10, 30}}},
        {"open, leaving the view", {10}, 0, 1, {{0, 10}}},
        {"open, entering the view", {10}, 0, 0, {{10, 50}}},
        {"open, leaving and coming back", {10, 30}, 0, 1, {{0, 10}, {30, 50}}},
        {"open, wholly in view", {}, 0, 1, {{0, 50}}},
        {"open, out of view", {}, 0, 0, {}},
        {"closed, twice through the view", {10, 20, 30, 40}, 1, 0, {{10, 20}, {30, 40}}},
        {"closed, in view across its end", {10, 20, 30, 40}, 1, 1, {{40, 10}, {20, 30}}},
        {"closed, wholly in view", {}, 1, 1, {{0, 50}}},
        // an odd count on a closed line: the last stretch runs to the line's end
        {"closed, odd crossings", {10, 20, 30}, 1, 0, {{10, 20}, {30, 50}}},
    };
    for (const auto &c : cases) {
        tGTLineInterval out[GTLine_nIntervalsMax];
        int dropped = -1;
        const int n = groundTruthSensor_LineIntervals(c.x.data(), (int)c.x.size(), 50, c.closed,
                                                      c.startIn, out, GTLine_nIntervalsMax,
                                                      &dropped);
        tPairs got;
        for (int i = 0; i < n; i++) got.emplace_back(out[i].Start, out[i].End);
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(dropped, 0) << c.what;
    }
}

TEST(GTLineIntervals, CrossingsBeyondTheBufferAreDropped)
{
    std::vector<double> x;
    for (int i = 0; i < 24; i++) x.push_back(1 + i);
    tGTLineInterval out[GTLine_nIntervalsMax];
    int dropped = 0;
    const int n = groundTruthSensor_LineIntervals(x.data(), 24, 50, 0, 0, out,
                                                  GTLine_nIntervalsMax, &dropped);
    EXPECT_EQ(dropped, 1);
    ASSERT_EQ(n, 10); // the first 20 crossings pair up
    EXPECT_EQ(out[9].Start, 19);
    EXPECT_EQ(out[9].End, 20);
}

TEST(GTLineMarkings, DashEventsOfThreeMetreDashesAndSixMetreGaps)
{
    struct {
        double a, b;
        int forward;
        std::vector<double> s;
        std::vector<int> begin;
    } cases[] = {
        // from inside a dash: its end first, then the next beginning
        {10, 40, 1, {12, 18, 21, 27, 30, 36, 39}, {0, 1, 0, 1, 0, 1, 0}},
        // from inside a gap: the next beginning first
        {13, 30, 1, {18, 21, 27, 30}, {1, 0, 1, 0}},
        {18, 22, 1, {18, 21}, {1, 0}},
        // backward from a gap: the next dash is met at its far end, which begins it
        {10, 25, 0, {21, 18, 12}, {1, 0, 1}},
        // backward from inside a dash: the walk leaves it at 18, its end in the walking direction
        {10, 20, 0, {18, 12}, {0, 1}},
    };
    for (const auto &c : cases) {
        double s[16];
        int begin[16];
        const int n = groundTruthSensor_DashEvents(c.a, c.b, 3, 6, c.forward, s, begin, 16);
        EXPECT_EQ(std::vector<double>(s, s + n), c.s) << c.a << " " << c.forward;
        EXPECT_EQ(std::vector<int>(begin, begin + n), c.begin) << c.a << " " << c.forward;
    }
    double s[3];
    int begin[3];
    EXPECT_EQ(groundTruthSensor_DashEvents(10, 40, 3, 6, 1, s, begin, 3), 3); // the buffer's end
}

TEST(GTLineMarkings, PointListPositions)
{
    struct {
        double a, b;
        int moving, forward, nMax;
        std::vector<double> s;
    } cases[] = {
        {11.5, 16, 0, 1, 50, {11.5, 12, 14, 16}},       // fixed on multiples of 2 m
        {11.5, 17, 0, 1, 50, {11.5, 12, 14, 16, 17}},   // the far end last
        {11.5, 17, 1, 1, 50, {11.5, 13.5, 15.5, 17}},   // moving with the stretch's start
        {11.5, 16.5, 0, 0, 50, {16.5, 16, 14, 12, 11.5}}, // backward, on the same multiples
        {11.5, 30, 0, 1, 3, {11.5, 12, 14}},            // the buffer's end
        {12, 12, 0, 1, 50, {12}},
    };
    for (const auto &c : cases) {
        double s[64];
        const int n = groundTruthSensor_SamplePositions(c.a, c.b, 2, c.moving, c.forward, s, c.nMax);
        EXPECT_EQ(std::vector<double>(s, s + n), c.s) << c.a << " " << c.b << " " << c.forward;
    }
}

} // namespace

// ---- lines of a calculation on a hand-made set ----

#include "core/num/Vec3.h"
#include "road/objects/RoadPCC.h"
#include "sensors/Surrounding.h"

#include "tests/common/AllocCount_TestUtil.h"

namespace {

// A straight road line along +y at x = x0 from y = -50 m, ten pieces of 10 m.
struct StraightLine {
    tRoadPCC C{};
    tRoadPCP P[10]{};
    StraightLine(int id, double x0, double value = 1)
    {
        C.id = id;
        for (int i = 0; i < 10; i++) {
            tRoadPCP &k = P[i];
            k.prev = i > 0 ? &P[i - 1] : nullptr;
            k.next = i < 9 ? &P[i + 1] : nullptr;
            k.curve = &C.id;
            k.x[0] = x0;
            k.y[0] = -50 + 10 * i;
            k.y[1] = 1;
            k.length = 10;
            k.start = 10 * i;
            k.sphere[0] = x0, k.sphere[1] = -45 + 10 * i, k.sphere[3] = 5;
            k.sourceValue = value;
        }
        C.first = &P[0];
        C.last = &P[9];
        C.length = 100;
        C.sphereCentre[0] = x0;
        C.sphereRadius = 50;
    }
};

class GTLines : public ::testing::Test {
  protected:
    std::vector<tSurroundingObj> Items = std::vector<tSurroundingObj>(4);
    tSurrounding Set{};
    tGTSensorInstance P{};

    void SetUp() override
    {
        for (auto &o : Items) o.ObjId = -1;
        Set.Items = Items.data();
        Set.Seg[SurSeg_Curve] = Items.data();
        Set.Capacity[SurSeg_Curve] = (int)Items.size();
        tGTSettings &s = P.Set;
        s.Range[1] = 100;
        s.FoV[0] = M_PI / 2;
        s.FoV[1] = M_PI / 6;
        s.Sel.LineMask = 0x4 | 0x20; // lane boundaries, broken markings
        s.nClass[GTClass_Line] = 5;
        s.nObjects = 6;
        s.OutputFormat = LineOutput_WithZ | LineOutput_PointList;
        s.PointListSampleDist = 2;
        s.PointListMaxPoints = 100;
        s.MinimalDetectableLineLength = 0.5;
        ASSERT_EQ(gtObjectList_create(&P.Calc, &P.Out, &s), 0);
        ASSERT_EQ(groundTruthSensor_AllocWork(&P), 0);
        const double rot[3] = {0, 0, 0};
        FoV_SetRotatedRingSector(&P.FoV, s.FoV, rot, s.Range);
        vec3::identity(P.FoV.SensorRot);
        P.Set_ = &Set;
    }
    void TearDown() override
    {
        gtObjectList_destroy(&P.Calc);
        gtObjectList_destroy(&P.Out);
        groundTruthSensor_FreeWork(&P);
    }
    void add(int slot, const StraightLine &l, int kind, double dash = 0, double gap = 0)
    {
        tSurroundingObj &o = Items[slot];
        o = tSurroundingObj{};
        o.Index = slot;
        o.ObjId = l.C.id;
        o.Kind = SurKind_Curve;
        o.Class = kind;
        o.InRange = o.Inserted = 1;
        o.Curve.Curve = &l.C;
        o.Curve.Width = 0.15;
        o.Curve.Dash[0] = dash;
        o.Curve.Dash[1] = gap;
    }
};

TEST_F(GTLines, StraightLinesAcrossTheViewNearestFirst)
{
    const StraightLine marking(7, 25), boundary(8, 20);
    add(0, marking, 5, 3, 6);
    add(1, boundary, 1);
    groundTruthSensor_Calc(&P);
    ASSERT_EQ(P.Calc.n, 2);
    // the boundary at 20 m comes before the marking at 25 m
    const tGTLine &b = *static_cast<const tGTLine *>(P.Calc.Entries[0].Data);
    const tGTLine &m = *static_cast<const tGTLine *>(P.Calc.Entries[1].Data);
    ASSERT_EQ(b.ObjID, 8);
    ASSERT_EQ(m.ObjID, 7);
    // the view's planes at +-45 deg cross x = 20 at y = -+20: s = 30 .. 70
    EXPECT_EQ(b.SubsectionID, 0);
    EXPECT_NEAR(b.Length, 40, 1e-9);
    ASSERT_EQ(b.nPoints, 21);
    for (int i = 0; i < b.nPoints; i++) {
        EXPECT_NEAR(b.Points[i][0], 20, 1e-12) << i;
        EXPECT_NEAR(b.Points[i][1], -20 + 2 * i, 1e-9) << i;
        EXPECT_EQ(b.Curvature[i], 0);
    }
    // the marking's stretch s = 25 .. 75: dashes begin at 27, 36, ... 72, end at 30, ... 75
    EXPECT_NEAR(m.Length, 50, 1e-9);
    ASSERT_EQ(m.nDashStart, 6);
    ASSERT_EQ(m.nDashEnd, 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_NEAR(m.DashStart[i][1], 27 + 9 * i - 50, 1e-9) << i;
        EXPECT_NEAR(m.DashEnd[i][1], 30 + 9 * i - 50, 1e-9) << i;
        EXPECT_NEAR(m.DashStart[i][0], 25, 1e-12) << i;
    }
}

TEST_F(GTLines, OutputInTheSensorFrameAndTheCopy)
{
    const StraightLine boundary(8, 20);
    add(0, boundary, 1);
    P.Set.OutputFrame = GTFrame_FrS;
    P.FoV.SensorPos[0] = 5; // the sensor 5 m along x: the line at 15 m in its frame
    groundTruthSensor_Calc(&P);
    ASSERT_EQ(P.Calc.n, 1);
    gtObjectList_copyToOutput(&P.Calc, &P.Out);
    const tGTLine &b = P.Out.Lines[0];
    ASSERT_EQ(P.Out.Entries[0].Data, &b);
    EXPECT_NE(b.Points, P.Calc.Lines[0].Points); // a copy in the output's own buffers
    // at x = 15 the view spans y = -15 .. 15
    EXPECT_NEAR(b.Length, 30, 1e-9);
    ASSERT_GT(b.nPoints, 2);
    EXPECT_NEAR(b.Points[0][0], 15, 1e-12);
    EXPECT_NEAR(b.Points[0][1], -15, 1e-9);
    EXPECT_NEAR(b.Points[b.nPoints - 1][1], 15, 1e-9);
}

TEST_F(GTLines, LinesNotSelectedOrOutOfViewGiveNoEntry)
{
    const StraightLine centre(9, 20), behind(10, -20);
    add(0, centre, 0);  // a centre line: not selected
    add(1, behind, 1);  // behind the sensor
    groundTruthSensor_Calc(&P);
    EXPECT_EQ(P.Calc.n, 0);
    EXPECT_EQ(P.Calc.nRec[GTClass_Line], 0);
}

} // namespace

namespace {

TEST_F(GTLines, ACalculationAndItsCopyAllocateNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    const StraightLine marking(7, 25), boundary(8, 20);
    add(0, marking, 5, 3, 6);
    add(1, boundary, 1);
    groundTruthSensor_Calc(&P);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 5; k++) {
        groundTruthSensor_Calc(&P);
        gtObjectList_copyToOutput(&P.Calc, &P.Out);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_EQ(P.Out.n, 2);
}

} // namespace

namespace {

TEST_F(GTLines, PolynomialNodesOfTheStretch)
{
    gtObjectList_destroy(&P.Calc);
    gtObjectList_destroy(&P.Out);
    P.Set.OutputFormat |= LineOutput_Polynomial;
    ASSERT_EQ(gtObjectList_create(&P.Calc, &P.Out, &P.Set), 0);
    StraightLine boundary(8, 20);
    for (int i = 0; i < 10; i++) boundary.P[i].sourceId = 100 + i;
    add(0, boundary, 1);
    P.Set.OutputFrame = GTFrame_FrS;
    P.FoV.SensorPos[0] = 5;
    groundTruthSensor_Calc(&P);
    ASSERT_EQ(P.Calc.n, 1);
    gtObjectList_copyToOutput(&P.Calc, &P.Out);
    const tGTLine &b = P.Out.Lines[0];
    // the stretch s = 35 .. 65 (y = -15 .. 15) over the pieces [30, 40] .. [60, 70]
    ASSERT_EQ(b.nNodes, 4);
    const double start[4] = {35, 40, 50, 60}, len[4] = {5, 10, 10, 5};
    for (int i = 0; i < 4; i++) {
        const tGTPolyNode &N = b.Nodes[i];
        EXPECT_EQ(N.Id, 103 + i);
        EXPECT_NEAR(N.Start, start[i], 1e-9) << i;
        EXPECT_NEAR(N.Len, len[i], 1e-9) << i;
        EXPECT_NEAR(N.Offset, i == 0 ? 5 : 0, 1e-9) << i;
        EXPECT_EQ(N.Prev, i > 0 ? &b.Nodes[i - 1] : nullptr) << i;
        EXPECT_EQ(N.Next, i < 3 ? &b.Nodes[i + 1] : nullptr) << i;
        // in the sensor frame: x = 15, y = -20 + 10 i + u
        EXPECT_NEAR(N.Coeff[0], 15, 1e-12) << i;
        EXPECT_NEAR(N.Coeff[4], -20 + 10 * i, 1e-12) << i;
        EXPECT_NEAR(N.Coeff[5], 1, 1e-12) << i;
        EXPECT_EQ(N.Value, 1.0);
    }
}

} // namespace

namespace {

TEST_F(GTLines, LinesConnectedAtTheirEnds)
{
    // two boundaries, the second following the first; both stretches have subsection 0
    const StraightLine first(8, 20), second(9, 22);
    add(0, first, 1);
    add(1, second, 1);
    Items[0].Curve.nSuc = 1, Items[0].Curve.SucIds[0] = 9;
    Items[1].Curve.nPre = 1, Items[1].Curve.PreIds[0] = 8;
    Items[1].Curve.nSuc = 1, Items[1].Curve.SucIds[0] = 77; // a line not in the list
    groundTruthSensor_Calc(&P);
    ASSERT_EQ(P.Calc.n, 2);
    gtObjectList_copyToOutput(&P.Calc, &P.Out);
    const tGTLine &a = *static_cast<const tGTLine *>(P.Out.Entries[0].Data);
    const tGTLine &b = *static_cast<const tGTLine *>(P.Out.Entries[1].Data);
    ASSERT_EQ(a.ObjID, 8);
    EXPECT_EQ(a.nLinkA, 0);
    ASSERT_EQ(a.nLinkB, 1);
    EXPECT_EQ(a.LinkB[0], &P.Out.Entries[1]); // rebased into the output list
    ASSERT_EQ(b.nLinkA, 1);
    EXPECT_EQ(b.LinkA[0], &P.Out.Entries[0]);
    EXPECT_EQ(b.nLinkB, 0);
}

} // namespace
