// 1D node lists: automatic end nodes, pieces of every interpolation kind against their
// definitions, values reached from gradients, splines through smooth runs (interpolating and
// smoothing), reversal as a mirror of the profile, thinning, extrema and completion; and the
// node API on a link's z profiles (percent mode, resort on the reference line).
#include "road/network/RoadNode1D.h"
#include "road/network/RoadZProfile.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class RoadNode1DTest : public RoadNetTest {
  protected:
    tRoadNodeList list{};
    void SetUp() override
    {
        RoadNetTest::SetUp();
        roadNode1DListInit(&list, -1);
    }
    void TearDown() override
    {
        roadNode1DListClear(road, &list);
        RoadNetTest::TearDown();
    }
    // A user node at list position s (given from the start).
    void node(double s, double value, double gradient, int kind, double p2 = 0, double p3 = 0)
    {
        tRoadNode1DPriv n{};
        n.objId = -1;
        n.sGiven = s;
        n.lonRef = RLR_Node0;
        n.value = value;
        n.gradient = gradient;
        n.kind = kind;
        n.dependsOn = -1;
        n.p = {value, roadIsUnset(gradient) ? 0 : gradient, p2, p3};
        ASSERT_GE(roadListAddElementDepr(road, &list, s, reinterpret_cast<tRoadListElem *>(&n), -1), 0);
    }
    double at(double s, double *slope = nullptr) const
    {
        double v = NAN;
        EXPECT_GE(roadCalcNode1DList(&list, s, &v, slope), 0) << "s=" << s;
        return v;
    }
    void update(double len, int endKind = RNI_Smooth, double smoothing = 0)
    {
        roadUpdateNode1DList(road, &list, endKind, smoothing, 0, 0, ROAD_UNSET_VALUE, 0, len, 0, ROAD_UNSET_VALUE, 0);
    }
};

// The cubic Hermite piece from (0, v0, g0) to (u, v1, g1), evaluated at d.
double hermite(double v0, double g0, double v1, double g1, double u, double d)
{
    const double x = d / u, h00 = 2 * x * x * x - 3 * x * x + 1, h10 = x * x * x - 2 * x * x + x;
    const double h01 = -2 * x * x * x + 3 * x * x, h11 = x * x * x - x * x;
    return h00 * v0 + h10 * u * g0 + h01 * v1 + h11 * u * g1;
}

TEST_F(RoadNode1DTest, EmptyListGetsTwoAutomaticNodesAndOneHermitePiece)
{
    roadUpdateNode1DList(road, &list, RNI_Smooth, 0, 0, 1.0, 0.5, 0, 10, 3.0, -0.2, 0);
    ASSERT_EQ(list.nElem, 2);
    for (int i = 0; i < 2; i++) EXPECT_EQ(roadNode1DAt(&list, i)->dependsOn, ROAD_NODE_AUTO);
    EXPECT_EQ(roadCheckNode1DListCompletion(&list, 10, 0), 1);
    EXPECT_EQ(roadCheckNode1DListCompletion(&list, 10, 1), 1);
    for (double s : {0.0, 2.5, 4.0, 7.0, 10.0}) EXPECT_NEAR(at(s), hermite(1.0, 0.5, 3.0, -0.2, 10, s), 1e-12) << s;
    double g0, g1;
    at(0, &g0);
    at(10, &g1);
    EXPECT_NEAR(g0, 0.5, 1e-12);
    EXPECT_NEAR(g1, -0.2, 1e-12);
    // Beyond the list by more than the tolerance nothing is found.
    EXPECT_LT(roadCalcNode1DList(&list, 10 + 1e-8, nullptr, nullptr), 0);
    EXPECT_GE(roadCalcNode1DList(&list, 10 + 5e-10, nullptr, nullptr), 0);
}

TEST_F(RoadNode1DTest, EachKindGivesThePieceOfItsDefinition)
{
    struct tCase {
        int kind;
        double at4; // value at s = 4 between a node of value 1 at 0 and one of 2 at 10
    } cases[] = {
        {RNI_Linear, 1.4},
        {RNI_Constant, 1.0},
        {RNI_ConstantNext, 2.0},
        {RNI_Smooth, hermite(1, 0, 2, 0, 10, 4)},        // no gradients: flat ends
        {RNI_Cubic, 1 + 0.1 * 4 + 0.01 * 16 - 0.001 * 64}, // the user's cubic
    };
    for (const tCase &c : cases) {
        roadNode1DListClear(road, &list);
        node(0, 1, c.kind == RNI_Cubic ? 0.1 : ROAD_UNSET_VALUE, c.kind, 0.01, -0.001);
        node(10, 2, ROAD_UNSET_VALUE, RNI_Linear);
        update(10);
        EXPECT_NEAR(at(4), c.at4, 1e-12) << "kind " << c.kind;
    }
}

TEST_F(RoadNode1DTest, ValueLeftFreeFollowsTheGradients)
{
    node(0, 1.5, 1, RNI_Smooth);
    node(2, ROAD_UNSET_VALUE, 3, RNI_Smooth);
    node(5, 2, ROAD_UNSET_VALUE, RNI_Linear);
    update(5);
    EXPECT_NEAR(at(2), 1.5 + 4, 1e-12); // o + (1 + 3)·2/2
    double g;
    at(2, &g);
    EXPECT_NEAR(g, 3, 1e-12);
    EXPECT_NEAR(at(1), hermite(1.5, 1, 5.5, 3, 2, 1), 1e-12);
}

// Smooth nodes without gradients between two with gradients: one spline through all five.
TEST_F(RoadNode1DTest, SmoothRunIsOneSplineInterpolatingOrSmoothing)
{
    const double xs[5] = {0, 3, 7, 10, 16}, ys[5] = {0, 2, 1.5, 3, 2.5};
    for (double smoothing : {0.0, 0.5}) {
        roadNode1DListClear(road, &list);
        for (int i = 0; i < 5; i++)
            node(xs[i], ys[i], i == 0 ? 1.0 : i == 4 ? -0.5 : ROAD_UNSET_VALUE, RNI_Smooth);
        update(16, RNI_Smooth, smoothing);
        double g0, g4;
        at(0, &g0);
        at(16, &g4);
        EXPECT_NEAR(g0, 1.0, 1e-9);
        EXPECT_NEAR(g4, -0.5, 1e-9);
        double maxDev = 0;
        for (int i = 1; i < 4; i++) {
            // A spline: value, slope and curvature continue across each inner node.
            const tRoadNode1DPriv *a = roadNode1DAt(&list, i - 1), *b = roadNode1DAt(&list, i);
            EXPECT_NEAR(roadCubicPolyCalc(a->p, a->length), b->p.a, 1e-9);
            EXPECT_NEAR(roadCubicPolyDeriv(a->p, a->length), b->p.b, 1e-9);
            EXPECT_NEAR(roadCubicPolyDeriv2(a->p, a->length), 2 * b->p.c, 1e-9);
            maxDev = std::max(maxDev, std::fabs(at(xs[i]) - ys[i]));
        }
        if (smoothing == 0)
            EXPECT_LT(maxDev, 1e-9);
        else
            EXPECT_GT(maxDev, 1e-3);
    }
    // Four nodes: interpolating whatever the factor.
    roadNode1DListClear(road, &list);
    for (int i = 0; i < 4; i++) node(xs[i], ys[i], i == 0 ? 1.0 : i == 3 ? 0.0 : ROAD_UNSET_VALUE, RNI_Smooth);
    update(10, RNI_Smooth, 0.5);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(at(xs[i]), ys[i], 1e-9);
}

TEST_F(RoadNode1DTest, ReversalMirrorsTheProfileAndTwiceRestoresIt)
{
    node(0, 1, ROAD_UNSET_VALUE, RNI_Constant);
    node(4, 2, ROAD_UNSET_VALUE, RNI_Linear);
    node(7, 3, 0.2, RNI_Smooth);
    node(10, 5, ROAD_UNSET_VALUE, RNI_Smooth);
    update(10);
    std::vector<double> before;
    for (double s = 0; s <= 10; s += 0.25) before.push_back(at(s));
    roadReverseNode1DList(road, &list, 10);
    ASSERT_EQ(list.nElem, 4);
    EXPECT_EQ(roadNode1DAt(&list, 0)->lonRef, RLR_Node1);
    EXPECT_NEAR(roadNode1DAt(&list, 1)->s, 3, 1e-12);
    EXPECT_NEAR(roadNode1DAt(&list, 1)->gradient, -0.2, 1e-12); // heights: the gradient turns
    EXPECT_EQ(roadNode1DAt(&list, 1)->kind, RNI_Linear);
    EXPECT_EQ(roadNode1DAt(&list, 2)->kind, RNI_ConstantNext); // the constant piece, seen backwards
    EXPECT_EQ(roadNode1DAt(&list, 3)->kind, RNI_Smooth);
    update(10);
    int i = 0;
    for (double s = 0; s <= 10; s += 0.25, i++)
        if (std::fabs(s - 4) > 1e-9) { EXPECT_NEAR(at(10 - s), before[size_t(i)], 1e-9) << s; } // 4: the step
    roadReverseNode1DList(road, &list, 10);
    update(10);
    i = 0;
    for (double s = 0; s <= 10; s += 0.25, i++) EXPECT_NEAR(at(s), before[size_t(i)], 1e-9) << s;
    EXPECT_EQ(roadNode1DAt(&list, 0)->kind, RNI_Constant);
    EXPECT_EQ(roadNode1DAt(&list, 0)->lonRef, RLR_Node0);
}

TEST_F(RoadNode1DTest, ThinningKeepsOnlyWhatLeavesTheLine)
{
    for (int i = 0; i < 10; i++) node(i * 2.0, 0.3 * i, ROAD_UNSET_VALUE, RNI_Linear);
    ASSERT_EQ(roadReduceNode1DList(road, &list, 0.0, 1), 0);
    ASSERT_EQ(list.nElem, 2);
    EXPECT_NEAR(roadNode1DAt(&list, 1)->value, 2.7, 1e-12);
    EXPECT_EQ(roadNode1DAt(&list, 1)->kind, RNI_Smooth);
    EXPECT_EQ(roadNode1DAt(&list, 1)->gradient, 0);
    // A bump in the middle survives a tolerance below its height.
    roadNode1DListClear(road, &list);
    for (int i = 0; i < 10; i++) node(i * 2.0, i == 5 ? 1.0 : 0.0, ROAD_UNSET_VALUE, RNI_Linear);
    roadReduceNode1DList(road, &list, 0.5, 2);
    EXPECT_GT(list.nElem, 2);
    EXPECT_TRUE(roadIsUnset(roadNode1DAt(&list, 0)->gradient));
    EXPECT_EQ(roadReduceNode1DList(road, nullptr, 0.1, 0), -1);
}

TEST_F(RoadNode1DTest, ExtremaCoverTheInsideOfPieces)
{
    node(0, 0, 2, RNI_Smooth);
    node(10, 0, 2, RNI_Smooth);
    update(10);
    double lo = 0, hi = 0;
    roadGetNode1DListExtrema(road, &list, &lo, &hi);
    double sampledLo = 1e9, sampledHi = -1e9;
    for (double s = 0; s <= 10; s += 0.001) sampledLo = std::min(sampledLo, at(s)), sampledHi = std::max(sampledHi, at(s));
    EXPECT_NEAR(lo, sampledLo, 1e-5);
    EXPECT_NEAR(hi, sampledHi, 1e-5);
    EXPECT_GT(hi, 1);
}

TEST_F(RoadNode1DTest, CompletionTellsUserAndAutomaticEnds)
{
    EXPECT_EQ(roadCheckNode1DListCompletion(&list, 10, 0), -1);
    node(0, 1, 0, RNI_Smooth);
    node(6, 1, 0, RNI_Smooth);
    EXPECT_EQ(roadCheckNode1DListCompletion(&list, 10, 0), 0);
    EXPECT_EQ(roadCheckNode1DListCompletion(&list, 10, 1), -1);
    update(10);
    EXPECT_EQ(roadCheckNode1DListCompletion(&list, 10, 1), 1);
}

// The node API on a link's profiles: nodes given from either end land on the line, percent mode
// converts slopes only at the interface.
TEST_F(RoadNode1DTest, ZProfileNodesThroughTheApiLandOnTheLine)
{
    const int link = straightLink(100);
    section(link, 0, {3});
    const int slope = RoadGetLinkSlopeObjId(road, link);
    tRoadNode1D n{0.01, 0.02, ROAD_UNSET_VALUE, 0, 0, RLR_Node1, RNI_Linear};
    const int a = RoadAddNode1D(road, slope, &n);
    n.s = 99.99;
    n.value = 0.04;
    const int b = RoadAddNode1D(road, slope, &n);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    tRoadObjEntry *e = roadGetObjEntry(road, slope);
    const tRoadZProfilePriv *zp = roadZProfileOf(road, e);
    // 99.99 from the end lands at 0.01 and is put at 0; 0.01 from the end at 99.99 ..
    ASSERT_EQ(zp->nodes.nElem, 2);
    EXPECT_NEAR(roadNode1DAt(&zp->nodes, 0)->s, 0.0, 1e-12);
    EXPECT_NEAR(roadNode1DAt(&zp->nodes, 1)->s, 99.99, 1e-9);
    double v;
    roadLinkCalcZProfile(roadLinkOf(road, link), 50, ROAD_OT_SLOPE, &v, nullptr);
    EXPECT_NEAR(v, 0.04 + (0.02 - 0.04) * 50 / 99.99, 1e-9);

    // Percent: the slope node reads back in percent, stores a ratio; unset stays unset.
    road->FileFlags |= ROAD_FILE_PERCENT;
    tRoadNode1D p{10, 2.5, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear};
    const int c = RoadAddNode1D(road, slope, &p);
    ASSERT_GE(c, 0);
    EXPECT_NEAR(static_cast<tRoadNode1DPriv *>(roadGetObjEntry(road, c)->Record)->value, 0.025, 1e-15);
    tRoadNode1D back{};
    ASSERT_EQ(RoadGetNode1D(road, c, &back), 0);
    EXPECT_NEAR(back.value, 2.5, 1e-12);
    EXPECT_TRUE(roadIsUnset(back.gradient));
    road->FileFlags &= ~unsigned(ROAD_FILE_PERCENT);

    EXPECT_EQ(RoadDeleteNode1D(road, c), 0);
    EXPECT_EQ(RoadGetNode1D(road, c, &back), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadAddNode1D(road, link, &p), -1);
    EXPECT_EQ(lastMsg(), "Adding node - invalid parent object type '40'");
}

// The exchange form leaves the automatic nodes out and crosses the interface in percent like
// the node API; reading it back rebuilds the same profile. Thinning through the API.
TEST_F(RoadNode1DTest, ExchangeFormAndThinningThroughTheApi)
{
    const int link = straightLink(100);
    section(link, 0, {3});
    const int elev = RoadGetLinkElevationObjId(road, link);
    for (int i = 1; i < 10; i++) {
        tRoadNode1D n{i * 10.0, 0.5 * i, i == 5 ? 0.05 : ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear};
        ASSERT_GE(RoadAddNode1D(road, elev, &n), 0);
    }
    ASSERT_EQ(roadUpdate(road, 20), 0);
    road->FileFlags |= ROAD_FILE_PERCENT;
    tRoadNode1DExtList ext{};
    ASSERT_EQ(roadGetNode1DExtList(road, elev, &ext), 0);
    ASSERT_EQ(ext.n, 9);
    EXPECT_NEAR(ext.Ext[4].gradient, 5, 1e-12); // percent
    EXPECT_NEAR(ext.Ext[4].value, 2.5, 1e-12);
    const tRoadLinkRec *l = roadLinkOf(road, link);
    const auto heights = [&] {
        std::vector<double> z;
        for (double s = 0; s <= 100; s += 5) {
            double v = NAN;
            roadLinkCalcZProfile(l, s, ROAD_OT_ELEVATION, &v, nullptr);
            z.push_back(v);
        }
        return z;
    };
    const std::vector<double> before = heights();
    ASSERT_EQ(roadSetNode1DExtList(road, elev, &ext), 0);
    free(ext.Ext);
    road->FileFlags &= ~unsigned(ROAD_FILE_PERCENT);
    roadUpdateSet(road, elev);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const std::vector<double> after = heights();
    for (size_t i = 0; i < before.size(); i++) EXPECT_NEAR(after[i], before[i], 1e-12) << i;
    EXPECT_NEAR(after[10], 2.5, 1e-12);
    // A straight ramp thins to its ends.
    ASSERT_EQ(RoadReduceNode1D(road, elev, 0, 0.001, 1), 0);
    EXPECT_LE(roadZProfileOf(road, roadGetObjEntry(road, elev))->nodes.nElem, 3);
    EXPECT_EQ(RoadReduceNode1D(road, -1, ROAD_OT_SLOPE, 0.001, 1), 0);
    EXPECT_EQ(RoadReduceNode1D(road, -1, 99, 0.001, 1), -1);
    EXPECT_EQ(RoadReduceNode1D(road, 1 << 28, 0, 0.001, 1), ROAD_ERR_OBJID);
}

} // namespace
