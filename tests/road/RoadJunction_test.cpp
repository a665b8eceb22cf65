// Junctions and their Standard surface: the kinds and their arm counts, the ring of arms by
// angle with its main arms, a four-arm crossing of sloped links whose Bezier patches meet the
// links at every mouth, the patch validity test on flat nets, the border and height queries,
// the public queries, the refusals of adding, setting and deleting, and the moves of an arm's
// fastening and of a Virtual junction to another link that splits of links make.
#include "tests/road/RoadJunctionFixture.h"

#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// A four-arm crossing at the origin: links from west and south end at it, links to east and
// north start there, each 50 m long and 10 m from the centre, one 3.5 m lane each way. The
// links lie on the plane z = 0.02·x + 0.01·y + 1.
class StandardCrossing : public RoadJuncTest {
  protected:
    int j = -1;
    int W = -1, E = -1, S = -1, N = -1;     // links
    int aW = -1, aE = -1, aS = -1, aN = -1; // arms
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        W = link(-60, 0, -10, 0);
        E = link(10, 0, 60, 0);
        S = link(0, -60, 0, -10);
        N = link(0, 10, 0, 60);
        // Heights of the plane along each link and its cross slope (t to the left).
        planeProfiles(W, -60, 0, 1, 0);
        planeProfiles(E, 10, 0, 1, 0);
        planeProfiles(S, 0, -60, 0, 1);
        planeProfiles(N, 0, 10, 0, 1);
        j = junction(RJT_Simple, 0, 0);
        aW = arm(j), aE = arm(j), aS = arm(j), aN = arm(j);
        connect(aW, W, 1);
        connect(aE, E, 0);
        connect(aS, S, 1);
        connect(aN, N, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    static double plane(double x, double y) { return 0.02 * x + 0.01 * y + 1; }
    void planeProfiles(int l, double x0, double y0, double dx, double dy)
    {
        const double g = 0.02 * dx + 0.01 * dy, slope = -0.02 * dy + 0.01 * dx;
        setProfile(l, ROAD_OT_ELEVATION,
                   {{0, plane(x0, y0), g, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                    {0, plane(x0 + 50 * dx, y0 + 50 * dy), g, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}});
        setProfile(l, ROAD_OT_SLOPE, {lin(0, slope), lin(0, slope, RLR_Node1)});
    }
};

TEST_F(StandardCrossing, ValidRingOfArmsByAngleAndMainArms)
{
    EXPECT_EQ(roadObjIdIsValid(road, j), 1);
    EXPECT_EQ(RoadJunctionAreaIsValid(road, j), 1);
    EXPECT_EQ(roadJunctionIsInvalid(road, junc(j), 0), 0);
    // The ring runs counter-clockwise by angle from the first arm in slot order.
    EXPECT_EQ(ring(j), (std::vector<int>{aW, aS, aE, aN}));
    EXPECT_NEAR(RoadGetJunctionArmAngle(road, aE), 0, 1e-9);
    EXPECT_NEAR(RoadGetJunctionArmAngle(road, aN), 90, 1e-9);
    EXPECT_NEAR(RoadGetJunctionArmAngle(road, aW), 180, 1e-9);
    EXPECT_NEAR(RoadGetJunctionArmAngle(road, aS), 270, 1e-9);
    EXPECT_EQ(RoadGetSuccessiveJunctionArm(road, aS), aE);
    EXPECT_EQ(RoadGetPreviousJunctionArm(road, aW), aN);
    int m1, m2;
    ASSERT_EQ(RoadJunctionGetMainArms(road, j, &m1, &m2), 0);
    EXPECT_EQ(m1, aW);
    EXPECT_EQ(m2, aE);
    // The main patch and the two side patches are built and none folds.
    EXPECT_EQ(junc(j)->mainPatch.valid, 1);
    EXPECT_EQ(RoadGetBPMCount(road), 3);
    EXPECT_EQ(RoadGetInvalidBPMCount(road), 0);
    for (int a : {aW, aE, aS, aN}) EXPECT_EQ(RoadJunctionAreaIsValid(road, a), 1);
    // Each arm points from its link into the junction and sits at its link's end.
    EXPECT_NEAR(armRec(aW)->dir[0], 1, 1e-12);
    EXPECT_NEAR(armRec(aE)->dir[0], -1, 1e-12);
    EXPECT_NEAR(armRec(aN)->pos[1], 10, 1e-9);
    EXPECT_NEAR(armRec(aS)->pos[2], plane(0, -10), 1e-9);
}

TEST_F(StandardCrossing, SurfaceMeetsEveryLinkAtItsMouth)
{
    struct tMouth {
        int link;
        double s;
    } mouths[] = {{W, 50}, {E, 0}, {S, 50}, {N, 0}};
    for (const tMouth &m : mouths) expectMouthMeets(j, m.link, m.s, 1e-6);
    // Inside, the surface is the plane the links lie on, in height and slope: the main patch
    // between the through links and the side patches of the south (beside the main patch's
    // side 1) and the north arm (beside its side 0, reversed) alike.
    for (double x = -9.5; x <= 9.5; x += 0.5)
        for (double y = -9.5; y <= 9.5; y += 0.5) {
            const double xy[2] = {x, y};
            double g[2];
            const double z = juncZ(j, xy, g);
            if (std::isnan(z)) continue; // the corners between the arms are off the surface
            EXPECT_NEAR(z, plane(x, y), 1e-6) << x << " " << y;
            EXPECT_NEAR(g[0], 0.02, 1e-6) << x << " " << y;
            EXPECT_NEAR(g[1], 0.01, 1e-6) << x << " " << y;
        }
    for (const auto &xy : {std::array<double, 2>{0, 0}, {3, -4}, {-2, 8}, {2, -8}, {-8, 1}})
        EXPECT_NEAR(juncZ(j, xy.data()), plane(xy[0], xy[1]), 1e-6) << xy[0] << " " << xy[1];
    EXPECT_NEAR(RoadJunctionGetKnotZ(road, j), plane(0, 0), 1e-6);
    // Far outside the junction there is no surface.
    const double far[2] = {0, 40};
    EXPECT_TRUE(std::isnan(juncZ(j, far)));
}

TEST_F(StandardCrossing, SidePatchesJoinTheMainPatchWithoutStep)
{
    tRoadJunctionPriv *jr = junc(j);
    for (int a : {aS, aN}) {
        const tRoadBPM *side = armRec(a)->bpm;
        ASSERT_NE(side, nullptr);
        EXPECT_EQ(side->valid, 1);
        EXPECT_EQ(side->seq->attachedTo, &jr->mainPatch);
        for (int k = 0; k <= 10; k++) {
            double P[3], uv[2];
            roadCalcBPM(side, 0.1 * k, 1, P, nullptr);
            const double start[2] = {0.5, 0.5};
            ASSERT_EQ(roadBPMxy2uv(&jr->mainPatch, 40, 1e-7, start, P, uv), 0) << k;
            double M[3];
            roadCalcBPM(&jr->mainPatch, uv[0], uv[1], M, nullptr);
            EXPECT_NEAR(M[2], P[2], 1e-4) << "arm " << a << " u " << 0.1 * k;
            // On the main patch's south (side1) or north (side0, reversed) edge.
            EXPECT_NEAR(uv[0], a == aS ? 1 : 0, 1e-6);
        }
    }
}

TEST_F(StandardCrossing, OutlineOfMouthsAndBordersJoinsUp)
{
    const tRoadJunctionPriv *jr = junc(j);
    ASSERT_NE(jr->outline, nullptr);
    ASSERT_EQ(jr->outline->counter, 8);
    const double *c = static_cast<const double *>(jr->outline->aux);
    // Every curve ends where the next one starts.
    for (int k = 0; k < 8; k++) {
        const double *a = c + 12 * k, *b = c + 12 * ((k + 1) % 8);
        EXPECT_NEAR(a[0] + a[1] + a[2] + a[3], b[0], 1e-9) << k;
        EXPECT_NEAR(a[4] + a[5] + a[6] + a[7], b[4], 1e-9) << k;
    }
    // The boundary scan from south to east follows that border (11 points of the side patch).
    tRoadScanPolyline scan{};
    ASSERT_EQ(RoadScanJunctionArmBoundary(road, aS, &scan), 0);
    ASSERT_GE(scan.count, 11);
    EXPECT_NEAR(scan.nodes[0].x, 3.5, 1e-9);
    EXPECT_NEAR(scan.nodes[0].y, -10, 1e-9);
    EXPECT_NEAR(scan.nodes[scan.count - 1].x, 10, 1e-6);
    EXPECT_NEAR(scan.nodes[scan.count - 1].y, -3.5, 1e-6);
    // A point half a metre off that border projects back onto it.
    const tRoadScanNode &m = scan.nodes[5];
    const double xy[2] = {m.x + 0.35, m.y - 0.35};
    double p[2];
    ASSERT_EQ(roadJunctionGetBorderXY(road, junc(j), nullptr, xy, p), 0);
    EXPECT_LT(std::hypot(p[0] - m.x, p[1] - m.y), 0.5);
    const double far[2] = {m.x + 3, m.y - 3};
    EXPECT_EQ(roadJunctionGetBorderXY(road, junc(j), nullptr, far, p), -1);
    free(scan.nodes);
}

TEST_F(StandardCrossing, PointsOfInterestAndInfo)
{
    tRoadJunctionPOI poi{};
    ASSERT_EQ(RoadGetJunctionPOI(road, j, &poi), 0);
    EXPECT_EQ(poi.nArms, 4);
    // In ring order; each arm's point is its link's end point, one lane each side.
    EXPECT_EQ(poi.arm[0].linkId, W);
    EXPECT_NEAR(poi.arm[0].x, -10, 1e-9);
    EXPECT_EQ(poi.arm[0].nLanes[0], 1);
    EXPECT_EQ(poi.arm[0].nLanes[1], 1);
    // Right-hand traffic at the end node of the western link: the right lane comes first, its
    // centre 1.75 m to the right of the reference line.
    EXPECT_NEAR(poi.arm[0].centrePoint[0][0][1], -1.75, 1e-9);
    tRoadJunctionInfo info{};
    ASSERT_EQ(RoadGetJuncInfo(road, j, &info), 0);
    EXPECT_EQ(info.nArms, 4);
    EXPECT_EQ(info.linkIds[1], S);
    int *ids = nullptr;
    EXPECT_EQ(RoadGetJunctionObjIds(road, &ids), 1);
    EXPECT_EQ(ids[0], j);
    free(ids);
    EXPECT_EQ(RoadJunctionGetType(road, j), RJT_Simple);
    EXPECT_EQ(RoadJunctionGetType(road, W), RJT_Unknown); // a link id answers 4
    EXPECT_EQ(RoadJuncObjIdGetJuncId(road, j), 0);
    EXPECT_EQ(RoadJuncIdGetJuncObjId(road, 0), j);
    EXPECT_EQ(RoadJunctionGetHeightMapType(road, j), ROAD_HM_UNKNOWN);
    // Strict tolerances: the junction at exactly the tolerance is not found.
    const double z = junc(j)->z;
    EXPECT_EQ(RoadFindJunction(road, 0.5, 0, z, 0.6, 1), j);
    EXPECT_EQ(RoadFindJunction(road, 0.5, 0, z, 0.5, 1), -1);
}

TEST_F(StandardCrossing, DeletingTheJunctionFreesItsLinks)
{
    ASSERT_EQ(RoadDeleteJunction(road, j), 0);
    EXPECT_EQ(RoadGetJunctionCount(road), 0);
    EXPECT_EQ(roadGetObjEntry(road, aW), nullptr);
    const tRoadLinkRec *l = roadLinkOf(road, W);
    EXPECT_EQ(l->node[1].juncId, -1);
    EXPECT_EQ(l->node[1].armId, -1);
    int *ids = nullptr;
    EXPECT_EQ(RoadGetJunctionObjIds(road, &ids), -1);
    EXPECT_EQ(ids, nullptr);
    EXPECT_EQ(update(), 0);
}

TEST_F(StandardCrossing, APatchThatCannotBeBuiltStaysInvalid)
{
    // The southern link's end no longer names its arm: the side patch cannot be built.
    roadLinkOf(road, S)->node[1].armId = -1;
    roadUpdateSet(road, j);
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(armRec(aS)->bpm->valid, 0);
    EXPECT_EQ(RoadGetInvalidBPMCount(road), 1);
    EXPECT_EQ(RoadJunctionAreaIsValid(road, aS), 0);
    EXPECT_EQ(RoadJunctionAreaIsValid(road, j), 0);
    // The junction stays in the road; turned into an Area junction it has a surface again.
    EXPECT_EQ(RoadGetJunctionCount(road), 1);
    ASSERT_EQ(roadSimpleJunctionTransformAllInvalidSimpleJunc2Extended(road), 0);
    EXPECT_EQ(RoadJunctionGetType(road, j), RJT_Extended);
    roadLinkOf(road, S)->node[1].armId = aS;
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(roadObjIdIsValid(road, j), 1);
}

TEST_F(StandardCrossing, NodesAndArmsFastenedElsewhereAreRefused)
{
    const int k = junction(RJT_Simple, 0, -80), b = arm(k);
    // The southern link's end is fastened to the crossing already.
    EXPECT_EQ(RoadJunctionArmConnectLink(road, b, S, 1), -90);
    EXPECT_EQ(lastMsg(), "Connecting link " + std::to_string(S) + " to junction arm " + std::to_string(b) +
                             " - failed: node 1 is already connected to junction arm " + std::to_string(aS) +
                             " of junction " + std::to_string(j));
    EXPECT_EQ(armRec(b)->linkId, -1);
    EXPECT_EQ(roadLinkOf(road, S)->node[1].armId, aS);
    // Its start is free: that one fastens, and the crossing keeps its arm.
    connect(b, S, 0);
    EXPECT_EQ(roadLinkOf(road, S)->node[0].juncId, k);
    EXPECT_EQ(armRec(aS)->linkId, S);
    // Releasing an arm that holds nothing fails.
    const int c = arm(k);
    EXPECT_EQ(RoadJunctionArmDisconnectLink(road, c), -1);
    EXPECT_EQ(lastMsg(), "Disconnect failed");
}

TEST_F(StandardCrossing, MovingAFasteningToAnotherLink)
{
    // As after a split of the western link at s 30: its last 20 m are a link of their own,
    // which takes over the arm at its end node; the old link's end is free.
    const int tail = link(-30, 0, -10, 0);
    planeProfiles(tail, -30, 0, 1, 0);
    ASSERT_EQ(exchangeJArmConnection(road, aW, tail), 0) << lastMsg();
    int node = -1;
    EXPECT_EQ(RoadJunctionArmGetConnectedLink(road, aW, &node), tail);
    EXPECT_EQ(node, 1);
    EXPECT_EQ(roadLinkOf(road, tail)->node[1].juncId, j);
    EXPECT_EQ(roadLinkOf(road, tail)->node[1].armId, aW);
    EXPECT_EQ(roadLinkOf(road, W)->node[1].juncId, -1);
    EXPECT_EQ(roadLinkOf(road, W)->node[1].armId, -1);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(roadObjIdIsValid(road, j), 1);
    expectMouthMeets(j, tail, 20);
    // An end node fastened elsewhere is refused: it keeps its arm, the moved arm stays free.
    ASSERT_EQ(exchangeJArmConnection(road, aN, S), -90);
    EXPECT_EQ(armRec(aN)->linkId, -1);
    EXPECT_EQ(roadLinkOf(road, N)->node[0].armId, -1);
    EXPECT_EQ(roadLinkOf(road, S)->node[1].armId, aS);
}

TEST_F(RoadJuncTest, MovingAVirtualJunctionToAnotherLink)
{
    // A T on a main link along x from -50 (s = x + 50) with its main arms at s 40 and 60.
    const int main = link(-50, 0, 50, 0), side = link(0, -50, 0, -10);
    const int j = junction(RJT_Virtual, 0, 0);
    const int aSide = arm(j, 0, 2), a1 = arm(j, 40), a2 = arm(j, 60);
    connect(aSide, side, 1), connect(a1, main, -1), connect(a2, main, -1);
    ASSERT_EQ(update(), 0) << lastMsg();
    // Split at s 30: the part from x = -20 on carries the junction at s 10 and 30. A record
    // that ends before the split stays.
    const int tail = link(-20, 0, 50, 0);
    struct tCase {
        double s;
        bool moves;
    } cases[] = {{70, false}, {30, true}};
    for (const tCase &k : cases) {
        ASSERT_EQ(reassignVirJ(road, main, tail, k.s, 1), 0);
        tRoadLinkVirJuncInfo *info = nullptr;
        EXPECT_EQ(RoadGetLinkVirJunctions(road, main, &info), k.moves ? 0 : 1) << k.s;
        free(info);
        info = nullptr;
        EXPECT_EQ(RoadGetLinkVirJunctions(road, tail, &info), k.moves ? 1 : 0) << k.s;
        free(info);
    }
    EXPECT_EQ(armRec(a1)->linkId, tail);
    EXPECT_NEAR(armRec(a1)->lengthOnLink, 10, 1e-12);
    EXPECT_NEAR(armRec(a2)->lengthOnLink, 30, 1e-12);
    ASSERT_EQ(update(), 0) << lastMsg();
    tRoadVirJunction v{};
    ASSERT_EQ(RoadGetVirJunction(road, j, &v), 0);
    EXPECT_EQ(junc(j)->virJunc->linkObjId, tail);
    EXPECT_NEAR(v.sStart, 10, 1e-12);
    EXPECT_NEAR(v.sEnd, 30, 1e-12);
    EXPECT_EQ(v.startArm, a1);
    EXPECT_EQ(v.endArm, a2);
    EXPECT_EQ(roadObjIdIsValid(road, j), 1);
    // The arms sit where they sat before, x = -10 and 10.
    EXPECT_NEAR(armRec(a1)->pos[0], -10, 1e-9);
    EXPECT_NEAR(armRec(a2)->pos[0], 10, 1e-9);
}

TEST_F(RoadJuncTest, AJunctionWithOneConnectedArmStaysInvalid)
{
    const int l = link(-60, 0, -10, 0);
    const int j = junction(RJT_Simple, 0, 0);
    connect(arm(j), l, 1);
    arm(j); // a second arm without link
    EXPECT_EQ(update(), 0);
    EXPECT_EQ(roadObjIdIsValid(road, j), 0);
    EXPECT_EQ(RoadGetJunctionCount(road), 1);
}

// Six arms: the through road west-east and two side arms on each side, at 60° and 120°,
// 240° and 300°; with the shared-side flag the two arms of a side share the main patch's side.
class SixArms : public RoadJuncTest, public ::testing::WithParamInterface<int> {
  protected:
    int j = -1;
    std::vector<int> links, arms, nodes;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        j = junction(RJT_Simple, 0, 0);
        tRoadJunction rec{};
        ASSERT_EQ(RoadGetJunction(road, j, &rec), 0);
        rec.flags = GetParam();
        ASSERT_EQ(RoadSetJunction(road, j, &rec), 0);
        roadJunctionFreeHMRecord(&rec);
        for (double deg : {180.0, 0.0, 60.0, 120.0, 240.0, 300.0}) {
            const double c = std::cos(deg * M_PI / 180), s = std::sin(deg * M_PI / 180);
            // Links towards the junction on the west and the south, away from it elsewhere.
            const bool in = deg == 180 || deg > 200;
            const int l = in ? link(60 * c, 60 * s, 12 * c, 12 * s) : link(12 * c, 12 * s, 60 * c, 60 * s);
            const int a = arm(j);
            connect(a, l, in ? 1 : 0);
            links.push_back(l), arms.push_back(a), nodes.push_back(in ? 1 : 0);
        }
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

TEST_P(SixArms, SidePatchesValidOutlineJoinsAndMouthsMeet)
{
    const tRoadJunctionPriv *jr = junc(j);
    EXPECT_EQ(roadObjIdIsValid(road, j), 1);
    EXPECT_EQ(RoadGetBPMCount(road), 5);
    EXPECT_EQ(RoadGetInvalidBPMCount(road), 0);
    EXPECT_EQ(jr->nSeq1, 2);
    EXPECT_EQ(jr->nSeq2, 2);
    // Between two arms that share a side the border is two curves: no outline of single
    // curves then, the junction valid all the same.
    ASSERT_EQ(jr->outline->counter, GetParam() & ROAD_JUNC_SHAREDSIDE ? 0 : 12);
    const double *c = static_cast<const double *>(jr->outline->aux);
    for (int k = 0; k < jr->outline->counter; k++) {
        const double *a = c + 12 * k, *b = c + 12 * ((k + 1) % 12);
        EXPECT_NEAR(a[0] + a[1] + a[2] + a[3], b[0], 1e-9) << k;
        EXPECT_NEAR(a[4] + a[5] + a[6] + a[7], b[4], 1e-9) << k;
    }
    for (size_t i = 0; i < links.size(); i++)
        expectMouthMeets(j, links[i], nodes[i] ? roadLinkGetLength(roadLinkOf(road, links[i])) : 0);
    if (GetParam() & ROAD_JUNC_SHAREDSIDE) {
        // Both arms of a side attach to the main patch, each on half of its side.
        for (int a : {arms[4], arms[5], arms[2], arms[3]}) EXPECT_EQ(armRec(a)->bpm->seq->attachedTo, &jr->mainPatch) << a;
    } else {
        // The second arm of a side attaches to the first one's patch.
        EXPECT_EQ(armRec(arms[5])->bpm->seq->attachedTo, armRec(arms[4])->bpm);
    }
    // The boundary between every pair of neighbours is scanned from one mouth to the next.
    for (int a : arms) {
        tRoadScanPolyline scan{};
        ASSERT_EQ(RoadScanJunctionArmBoundary(road, a, &scan), 0) << a;
        EXPECT_GE(scan.count, 11);
        free(scan.nodes);
    }
}

INSTANTIATE_TEST_SUITE_P(RoadJunction, SixArms, ::testing::Values(0, int(ROAD_JUNC_SHAREDSIDE)),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(i.param != 0 ? "SharedSides" : "OwnSides");
                         });

// The six arms on the plane z = 0.02·x + 0.01·y + 1: every patch, the side patches attached to
// another side patch or, with the shared side, two to one side of the main patch, is the plane.
TEST_P(SixArms, SurfaceOfArmsOnAPlaneIsThePlane)
{
    const auto plane = [](double x, double y) { return 0.02 * x + 0.01 * y + 1; };
    for (size_t i = 0; i < links.size(); i++) {
        const tRoadLinkRec *l = roadLinkOf(road, links[i]);
        const double L = roadLinkGetLength(l);
        double p0[2], p1[2], d[2];
        ASSERT_EQ(roadLinkCalcXY(l, 0, 0, p0, d), 0);
        ASSERT_EQ(roadLinkCalcXY(l, L, 0, p1, d), 0);
        const double g = 0.02 * d[0] + 0.01 * d[1], cross = -0.02 * d[1] + 0.01 * d[0];
        setProfile(links[i], ROAD_OT_ELEVATION,
                   {{0, plane(p0[0], p0[1]), g, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                    {0, plane(p1[0], p1[1]), g, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}});
        setProfile(links[i], ROAD_OT_SLOPE, {lin(0, cross), lin(0, cross, RLR_Node1)});
    }
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(RoadGetInvalidBPMCount(road), 0);
    for (double x = -11.5; x <= 11.5; x += 0.5)
        for (double y = -11.5; y <= 11.5; y += 0.5) {
            const double xy[2] = {x, y};
            double gr[2];
            const double z = juncZ(j, xy, gr);
            if (std::isnan(z)) continue;
            EXPECT_NEAR(z, plane(x, y), 1e-6) << x << " " << y;
            EXPECT_NEAR(gr[0], 0.02, 1e-6) << x << " " << y;
            EXPECT_NEAR(gr[1], 0.01, 1e-6) << x << " " << y;
        }
    for (size_t i = 0; i < links.size(); i++)
        expectMouthMeets(j, links[i], nodes[i] ? roadLinkGetLength(roadLinkOf(road, links[i])) : 0, 1e-6);
}

TEST_F(RoadJuncTest, AutomaticAdaptionRepairsAFoldedSidePatch)
{
    // A side link at 210°, close to the western arm: its patch folds unless it repairs itself.
    for (int adapt = 0; adapt < 2; adapt++) {
        RoadSetAutomaticJunctionAreaAdaption(road, adapt);
        const double c = std::cos(210 * M_PI / 180), s = std::sin(210 * M_PI / 180);
        const int w = link(-60, 0, -10, 0), e = link(10, 0, 60, 0), side = link(70 * c, 70 * s, 18 * c, 18 * s);
        const int j = junction(RJT_Simple, 0, 0);
        const int aw = arm(j), ae = arm(j), as = arm(j);
        connect(aw, w, 1), connect(ae, e, 0), connect(as, side, 1);
        ASSERT_EQ(update(), 0);
        EXPECT_EQ(armRec(as)->bpm->valid, adapt) << adapt;
        // The repair cut the patch's end at the main patch's side and turned its corner.
        double value = 0;
        ASSERT_EQ(RoadJunctionArmGetBoundary(road, as, 1, 1, &value, nullptr), 0);
        EXPECT_EQ(value > 0.1, adapt == 1);
        RoadDeleteJunction(road, j);
        for (int l : {w, e, side}) RoadDeleteLink(road, l);
    }
}

// ---- the patch validity test ----

TEST(RoadBPM, FlatSquareIsValidAndItsMirrorInvalid)
{
    tRoadBPM p{}, q{};
    const auto set = [](tRoadBPM &b, bool mirror) {
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 4; k++) {
                const double x = mirror ? k : i, y = mirror ? i : k;
                double *P[3];
                if (k == 0) {
                    for (int c = 0; c < 3; c++) P[c] = &b.mouth[c][i];
                } else if (k == 3) {
                    for (int c = 0; c < 3; c++) P[c] = &b.inner[c][i];
                } else if (i == 0) {
                    for (int c = 0; c < 3; c++) P[c] = &b.side0[c][k];
                } else if (i == 3) {
                    for (int c = 0; c < 3; c++) P[c] = &b.side1[c][k];
                } else {
                    for (int c = 0; c < 3; c++) P[c] = &b.interior[c][(i - 1) + 2 * (k - 1)];
                }
                *P[0] = x, *P[1] = y, *P[2] = 0;
            }
        for (int c = 0; c < 3; c++) setBPMInterpolationMatrix(&b, c);
    };
    set(p, false);
    set(q, true);
    EXPECT_EQ(isValidBPM(&p), 1);
    EXPECT_EQ(isValidBPM(&q), 0);
    // In power form the square is the identity map scaled by 3: X(u, v) = 3u, Y = 3v.
    double xyz[3], n[3];
    p.valid = 1;
    ASSERT_EQ(roadCalcBPM(&p, 0.25, 0.5, xyz, n), 0);
    EXPECT_NEAR(xyz[0], 0.75, 1e-12);
    EXPECT_NEAR(xyz[1], 1.5, 1e-12);
    EXPECT_NEAR(n[2], 1, 1e-12);
    double uv[2];
    const double start[2] = {0.5, 0.5}, pt[2] = {2.1, 0.3};
    ASSERT_EQ(roadBPMxy2uv(&p, 40, 1e-5, start, pt, uv), 0);
    EXPECT_NEAR(uv[0], 0.7, 1e-5);
    EXPECT_NEAR(uv[1], 0.1, 1e-5);
    // Outside the patch the Newton steps clamp at its border and never converge.
    const double out[2] = {4, 1};
    EXPECT_EQ(roadBPMxy2uv(&p, 40, 1e-5, start, out, uv), -1);
    EXPECT_EQ(roadBPMxy2uv(&p, 1, 1e-5, start, pt, uv), -1); // no rounds at all
}

// A quarter annulus about the origin between the radii 5 and 10: u runs out from the inner arc,
// v from the x axis to the y axis; each arc is the usual cubic of a quarter circle. Its box
// holds the hollow inside the inner arc and the corner beyond the outer one, neither on it.
TEST(RoadBPM, InversionFindsEveryPointOnACurvedPatchAndNoneOffIt)
{
    tRoadBPM p{};
    const double k = 4.0 / 3.0 * (std::sqrt(2.0) - 1);
    const double arc[4][2] = {{1, 0}, {1, k}, {k, 1}, {0, 1}};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            const double r = 5 + 5.0 * i / 3, P[3] = {r * arc[j][0], r * arc[j][1], 0.1 * i};
            for (int c = 0; c < 3; c++) {
                double &q = j == 0   ? p.mouth[c][i]
                            : j == 3 ? p.inner[c][i]
                            : i == 0 ? p.side0[c][j]
                            : i == 3 ? p.side1[c][j]
                                     : p.interior[c][(i - 1) + 2 * (j - 1)];
                q = P[c];
            }
        }
    for (int c = 0; c < 3; c++) { // the side edges carry the corners too
        p.side0[c][0] = p.mouth[c][0], p.side0[c][3] = p.inner[c][0];
        p.side1[c][0] = p.mouth[c][3], p.side1[c][3] = p.inner[c][3];
    }
    for (int c = 0; c < 3; c++) setBPMInterpolationMatrix(&p, c);
    p.valid = isValidBPM(&p);
    ASSERT_EQ(p.valid, 1);
    const double tol = 1e-5, start[2] = {0.5, 0.5};
    double uv[2], P[3];
    // Inside: found, on the point asked for.
    for (double u = 0.05; u < 1; u += 0.15)
        for (double v = 0.05; v < 1; v += 0.15) {
            roadCalcBPM(&p, u, v, P, nullptr);
            ASSERT_EQ(roadBPMxy2uv(&p, 40, tol, start, P, uv), 0) << u << " " << v;
            double Q[3];
            roadCalcBPM(&p, uv[0], uv[1], Q, nullptr);
            EXPECT_LT(std::fmax(std::fabs(Q[0] - P[0]), std::fabs(Q[1] - P[1])), tol); // the hit test
            EXPECT_NEAR(Q[2], 0.3 * u, 1e-5); // z grows as the radius: 0.3·u
        }
    // Across the arcs (u = 0 and 1), radially: half the tolerance outside still answers, a
    // millimetre outside does not.
    for (double v = 0; v <= 1; v += 0.125)
        for (int edge = 0; edge < 2; edge++) {
            roadCalcBPM(&p, edge, v, P, nullptr);
            const double r = std::hypot(P[0], P[1]), out = edge == 0 ? -1 : 1;
            for (const auto &[push, rc] : {std::pair{0.5 * tol, 0}, std::pair{1e-3, -1}}) {
                const double xy[2] = {P[0] * (1 + out * push / r), P[1] * (1 + out * push / r)};
                EXPECT_EQ(roadBPMxy2uv(&p, 40, tol, start, xy, uv), rc) << "edge " << edge << " v " << v << " by " << push;
            }
        }
    // In the box of the net but off the patch: the hollow and the far corner.
    for (const auto &xy : {std::array<double, 2>{2, 2}, {0.5, 4}, {9, 9}, {10, 10}})
        EXPECT_EQ(roadBPMxy2uv(&p, 40, tol, start, xy.data(), uv), -1) << xy[0] << " " << xy[1];
}

// A Standard junction at the origin with an arm in each direction (degrees; the first two are
// the main arms), each link climbing away from it by its own grade; -1 when it cannot be made.
struct tShapeNet : RoadJuncTest {
    void TestBody() override {}
    using RoadJuncTest::SetUp, RoadJuncTest::TearDown, RoadJuncTest::update, RoadJuncTest::junc, RoadJuncTest::road;
    int build(const std::vector<double> &deg)
    {
        const int j = junction(RJT_Simple, 0, 0);
        std::vector<int> arms;
        for (size_t k = 0; k < deg.size(); k++) {
            const double c = std::cos(deg[k] * M_PI / 180), s = std::sin(deg[k] * M_PI / 180);
            const int l = link(12 * c, 12 * s, 60 * c, 60 * s, {3.5}, {3.5}, 0.5, 0.5 + 0.6 * double(k + 1));
            arms.push_back(arm(j));
            connect(arms.back(), l, 0);
        }
        return RoadJunctionSetMainArms(road, j, arms[0], arms[1]) == 0 ? j : -1;
    }
};

// Standard junctions of three, four (skewed) and five arms on climbing links: over a sweep of
// points, the cheap cover test of each patch agrees with a full search (a point it rules out is
// never found; one it says the patch holds always is), and the inversion from the corners'
// start finds the same (u, v) and height as the one from the patch's middle, both run to a
// residual below 2e-9 m. A cold handle answers with that height.
TEST(RoadBPMStart, CornersStartFindsThePointTheMiddleStartFinds)
{
    struct tShape {
        const char *name;
        std::vector<double> deg; // arm directions; the first two are the main arms
    };
    const tShape shapes[] = {{"T", {180, 0, 90}}, {"skewed crossing", {180, 0, 70, 250}},
                             {"five arms", {180, 0, 50, 130, 250}}};
    const double tight = 2e-9, mid[2] = {0.5, 0.5};
    for (const tShape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        tShapeNet net;
        net.SetUp();
        const int j = net.build(shape.deg);
        ASSERT_GE(j, 0);
        ASSERT_EQ(net.update(), 0);
        tRoadJunctionPriv *jr = net.junc(j);
        std::vector<const tRoadBPM *> patches{&jr->mainPatch};
        for (int a = 0; a < jr->nArms; a++)
            if (jr->arms[a] && jr->arms[a]->bpm) patches.push_back(jr->arms[a]->bpm);
        ASSERT_EQ(patches.size(), shape.deg.size() - 1);
        for (const tRoadBPM *p : patches) {
            ASSERT_EQ(p->valid, 1);
            int held = 0, ruledOut = 0;
            for (double x = -14; x <= 14; x += 0.35)
                for (double y = -14; y <= 14; y += 0.35) {
                    const double xy[2] = {x, y};
                    double uvRef[2], uvNew[2];
                    const int cover = roadBPMCover(p, 1e-5, xy);
                    const int rcRef = roadBPMxy2uv(p, 40, tight, mid, xy, uvRef);
                    const int rcNew = roadBPMxy2uv(p, 40, tight, nullptr, xy, uvNew);
                    if (cover != 1) {
                        EXPECT_EQ(rcRef, cover == 2 ? 0 : -1) << x << " " << y;
                    }
                    held += cover == 2, ruledOut += cover == 0;
                    ASSERT_EQ(rcNew, rcRef) << x << " " << y;
                    if (rcRef != 0) continue;
                    EXPECT_NEAR(uvNew[0], uvRef[0], 1e-9) << x << " " << y;
                    EXPECT_NEAR(uvNew[1], uvRef[1], 1e-9) << x << " " << y;
                    double P[3], Q[3];
                    roadCalcBPM(p, uvRef[0], uvRef[1], P, nullptr);
                    roadCalcBPM(p, uvNew[0], uvNew[1], Q, nullptr);
                    EXPECT_NEAR(Q[2], P[2], 1e-9) << x << " " << y;
                }
            EXPECT_GT(held, 100);
            EXPECT_GT(ruledOut, 100);
        }
        // A cold handle on the junction: the height of the first patch that holds the point.
        ASSERT_EQ(RoadBuilderFinish(net.road), 0);
        net.road->JuncEPS = tight;
        tRoadEvalHdl h = RoadNewRoadEval(net.road, 1, 0x401, nullptr);
        ASSERT_NE(h, nullptr);
        int asked = 0;
        for (double x = -11; x <= 11; x += 0.7)
            for (double y = -11; y <= 11; y += 0.7) {
                const double xy[2] = {x, y};
                double uv[2], P[3] = {NAN, NAN, NAN};
                for (const tRoadBPM *p : patches)
                    if (roadBPMxy2uv(p, 40, tight, mid, xy, uv) == 0) {
                        roadCalcBPM(p, uv[0], uv[1], P, nullptr);
                        break;
                    }
                if (std::isnan(P[2])) continue;
                const tRoadGeoEvalIn in{x, y, 5, 0, 0};
                tRoadGeoEvalExtRes r;
                RoadResetRoadEval(h, net.road);
                ASSERT_EQ(RoadGeoEvalExt(h, "test", &in, &r), 0) << x << " " << y;
                if (r.onJunction != 1) continue; // a link's box may claim the mouths
                EXPECT_NEAR(r.xyz[2], P[2], 1e-9) << x << " " << y;
                asked++;
            }
        EXPECT_GT(asked, 100);
        RoadDeleteRoadEval(h);
        net.TearDown();
    }
}

// The lattice over a Standard junction's box that tells the patch search, cell by cell, which
// patches cannot hold a point there (0) and which hold every point (2): on junctions of three,
// four (skewed) and five arms, every point of a decided cell (corners, edges, inside) gets that
// cover from the full test; the centre lies on the main patch only; most cells decide.
TEST(RoadBPMStart, PatchCellsGiveTheCoverOfEveryPointInThem)
{
    const std::vector<double> shapes[] = {{180, 0, 90}, {180, 0, 70, 250}, {180, 0, 50, 130, 250}};
    for (const std::vector<double> &deg : shapes) {
        SCOPED_TRACE(deg.size());
        tShapeNet net;
        net.SetUp();
        const int j = net.build(deg);
        ASSERT_GE(j, 0);
        ASSERT_EQ(RoadBuilderFinish(net.road), 0);
        const tRoadJunctionPriv *jr = net.junc(j);
        const tRoadJuncPatchCells *cells = jr->patchCells;
        ASSERT_NE(cells, nullptr);
        ASSERT_EQ(cells->nSlots, 1 + jr->nArms);
        const double tol = net.road->JuncEPS, size = 1 / cells->inv;
        // The centre: inside the main patch, away from its edges, and on no arm's patch.
        const int ix = int((0 - cells->x0) * cells->inv), iy = int((0 - cells->y0) * cells->inv);
        const unsigned char *centre = cells->cover + (iy * cells->nx + ix) * cells->nSlots;
        EXPECT_EQ(centre[0], 2);
        for (int k = 1; k < cells->nSlots; k++) EXPECT_EQ(centre[k], 0) << k;
        int decided = 0, all = 0;
        for (int cy = 0; cy < cells->ny; cy++)
            for (int cx = 0; cx < cells->nx; cx++)
                for (int k = 0; k < cells->nSlots; k++) {
                    const tRoadBPM *p = cells->patch[k];
                    const int want = cells->cover[(cy * cells->nx + cx) * cells->nSlots + k];
                    if (!p) continue;
                    all++;
                    if (want == 3) continue;
                    decided++;
                    for (int a = 0; a <= 4; a++)
                        for (int b = 0; b <= 4; b++) {
                            const double xy[2] = {cells->x0 + (cx + 0.25 * a) * size, cells->y0 + (cy + 0.25 * b) * size};
                            ASSERT_EQ(roadBPMCover(p, tol, xy), want) << k << " " << xy[0] << " " << xy[1];
                        }
                }
        EXPECT_GT(decided, all * 3 / 4) << decided << " of " << all;
        net.TearDown();
    }
}

// ---- kinds, arms and refusals ----

TEST(RoadJunctionKinds, ValidNumbersOfArms)
{
    EXPECT_EQ(roadJunctionHasValidNumOfArms(RJT_Direct, 1), 1);
    EXPECT_EQ(roadJunctionHasValidNumOfArms(RJT_Direct, 0), 0);
    EXPECT_EQ(roadJunctionHasValidNumOfArms(RJT_Virtual, 3), 1);
    EXPECT_EQ(roadJunctionHasValidNumOfArms(RJT_Virtual, 2), 0);
    EXPECT_EQ(roadJunctionHasValidNumOfArms(RJT_Virtual, 4), 0);
    EXPECT_EQ(roadJunctionHasValidNumOfArms(RJT_Simple, 1), 0);
    EXPECT_EQ(roadJunctionHasValidNumOfArms(RJT_Extended, 2), 1);
    EXPECT_EQ(roadJunctionHasValidNumOfArms(RJT_Unknown, 5), 0);
}

class RoadJunctionRefusals : public RoadJuncTest {};

TEST_F(RoadJunctionRefusals, SeventeenthArmAndLengthOnLink)
{
    const int j = junction(RJT_Simple, 0, 0);
    for (int i = 0; i < 16; i++) ASSERT_GE(arm(j), 0);
    EXPECT_EQ(arm(j), -1);
    EXPECT_EQ(lastCode(), -13);
    EXPECT_EQ(lastMsg(), "Adding junction arm - failed, maximum number of junction arms reached");
    EXPECT_EQ(junc(j)->nArms, 16);
    const int k = junction(RJT_Extended, 0, 0);
    EXPECT_EQ(arm(k, 5), -1);
    EXPECT_EQ(lastMsg(), "Adding junction arm - failed, 'lengthOnLink' not equal to zero");
    EXPECT_EQ(junc(k)->nArms, 0);
    // A transition length of 0 is stored as 1e-6 and reported as 0.
    const int a = arm(k, 0, 0);
    EXPECT_NEAR(armRec(a)->trans.length, 1e-6, 1e-15);
    tRoadJunctionArm rec{};
    ASSERT_EQ(RoadGetJunctionArm(road, a, &rec), 0);
    EXPECT_EQ(rec.transLength, 0);
    rec.lengthOnLink = 1;
    EXPECT_EQ(RoadSetJunctionArm(road, a, &rec), -1);
}

TEST_F(RoadJunctionRefusals, KindChangesAndMissingHeightMaps)
{
    const int j = junction(RJT_Simple, 0, 0);
    tRoadJunction rec{};
    ASSERT_EQ(RoadGetJunction(road, j, &rec), 0);
    rec.type = RJT_Extended;
    EXPECT_EQ(RoadSetJunction(road, j, &rec), 0);
    EXPECT_EQ(RoadJunctionGetType(road, j), RJT_Extended);
    rec.type = RJT_Direct;
    EXPECT_EQ(RoadSetJunction(road, j, &rec), -23);
    EXPECT_EQ(lastMsg(), "Setting junction - changing junction type from '1' to '3' is not allowed");
    EXPECT_EQ(RoadJunctionGetType(road, j), RJT_Extended);
    roadJunctionFreeHMRecord(&rec);
    EXPECT_EQ(junction(RJT_Direct, 0, 0, nullptr), -1);
    EXPECT_EQ(lastMsg(), "Adding junction - missing height map parameters for junction of type RJT_Direct");
    EXPECT_EQ(junction(RJT_Extended, 0, 0, nullptr, ROAD_HM_MESH), -1);
    EXPECT_EQ(lastMsg(), "Adding junction - missing mesh height map parameters for junction of type RJT_Extended");
    EXPECT_EQ(RoadAddJunction(road, nullptr), -1);
    EXPECT_EQ(lastMsg(), "Adding junction - missing junction record");
    EXPECT_EQ(RoadAddJunction(nullptr, nullptr), -1);
    EXPECT_EQ(RoadGetJunctionCount(road), 1);
}

TEST_F(RoadJunctionRefusals, ResortKeepsOrEarliestSlotsForEqualAngles)
{
    // Two links end at the same point beside the centre: equal angles.
    const int a = link(-30, 0, -10, 0), b = link(-30, 0.0, -10, 0.0);
    const int j = junction(RJT_Simple, 0, 0);
    const int a1 = arm(j), a2 = arm(j);
    connect(a1, a, 1);
    connect(a2, b, 1);
    update();
    const tRoadJunctionPriv *jr = junc(j);
    EXPECT_EQ(jr->firstArm->objId, a1);
    // The later slot precedes the earlier one in the ring.
    EXPECT_EQ(armRec(a1)->prev->objId, a2);
    // Deleting the first main arm: the next arm in slot order that differs from the second.
    ASSERT_EQ(RoadDeleteJunctionArm(road, a1), 0);
    EXPECT_EQ(jr->mainArm1, armRec(a2));
}

TEST_F(RoadJunctionRefusals, MainArmsOfAnotherJunctionAreRefused)
{
    const int j = junction(RJT_Simple, 0, 0), k = junction(RJT_Simple, 50, 0);
    const int a = arm(j), b = arm(k);
    EXPECT_EQ(RoadJunctionSetMainArms(road, j, a, b), -13);
    EXPECT_EQ(lastMsg(), "Setting junction main arms - failed");
    EXPECT_EQ(RoadJunctionSetMainArms(road, j, a, 12345), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadGetJunctionPOI(road, k + 1000, nullptr), -1);
    tRoadJunctionPOI poi;
    const int e = junction(RJT_Simple, 9, 9);
    EXPECT_EQ(RoadGetJunctionPOI(road, e, &poi), -13);
    EXPECT_EQ(lastMsg(), "Getting junction points of interest - no junction arms defined");
}

} // namespace
