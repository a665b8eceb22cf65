// Point queries on junctions: a four-arm Standard crossing and a four-arm Area junction fitted
// to its links, every link on one inclined plane z = 1 + 0.01 x + 0.005 y, and a Direct junction
// between two link ends. On such a network every surface is that plane, so heights and normals
// are known by hand everywhere; a handle walking across a junction sees neither a step nor a
// kink at the mouths, and a cold handle finds a junction through the grid. A Virtual junction on
// a long link is found through the link's boxes, and answers an s/t query of its link where the
// link's height fails.
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/eval/RoadLookUp.h"
#include "road/core/RoadMemory.h"
#include "road/objects/RoadOpenCRG.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/SharedData_TestUtil.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class RoadEvalJunctionTest : public RoadRouteNetTest {
  protected:
    static double plane(double x, double y) { return 1 + 0.01 * x + 0.005 * y; }
    int C = -1, A = -1, D = -1, T = -1;
    int cW = -1, cE = -1, cS = -1, cN = -1;
    int lW = -1, lE = -1, lS = -1, lN = -1, lED = -1;
    std::vector<tRoadEvalHdl> handles;
    int over = -1, east = -1;

    int planeLink(double x0, double y0, double x1, double y1)
    {
        const int id = link(x0, y0, x1, y1);
        const double L = std::hypot(x1 - x0, y1 - y0), dx = (x1 - x0) / L, dy = (y1 - y0) / L;
        const double g = 0.01 * dx + 0.005 * dy, slope = -0.01 * dy + 0.005 * dx;
        setProfile(id, ROAD_OT_ELEVATION,
                   {{0, plane(x0, y0), g, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                    {0, plane(x1, y1), g, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}});
        setProfile(id, ROAD_OT_SLOPE, {lin(0, slope), lin(0, slope, RLR_Node1)});
        return id;
    }
    void SetUp() override
    {
        RoadRouteNetTest::SetUp();
        // The Standard crossing at the origin; its mouths lie 10 m from the centre.
        lW = planeLink(-60, 0, -10, 0), lE = planeLink(10, 0, 60, 0);
        lS = planeLink(0, -60, 0, -10), lN = planeLink(0, 10, 0, 110);
        C = junction(RJT_Simple, 0, 0);
        cW = arm(C), cE = arm(C), cS = arm(C), cN = arm(C);
        connect(cW, lW, 1), connect(cE, lE, 0), connect(cS, lS, 1), connect(cN, lN, 0);
        // A T on the northern link between its s 40 and 60 (y 50 to 70) as a Virtual junction,
        // the side link from the west.
        const int lSide = planeLink(-60, 60, -10, 60);
        T = junction(RJT_Virtual, 0, 60);
        const int tSide = arm(T, 0, 2), tSouth = arm(T, 40), tNorth = arm(T, 60);
        connect(tSide, lSide, 1), connect(tSouth, lN, -1), connect(tNorth, lN, -1);
        // The Direct junction at (60, 0) and the Area junction at (160, 0).
        double hmD[7] = {0, plane(60, 0), ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        D = junction(RJT_Direct, 60, 0, hmD);
        const int dW = arm(D, 0, 0, ROAD_ARM_DIRECTFREE), dE = arm(D, 0, 0, ROAD_ARM_DIRECTFREE);
        lED = planeLink(60, 0, 150, 0);
        connect(dW, lE, 1), connect(dE, lED, 0);
        static double hmA[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        A = junction(RJT_Extended, 160, 0, hmA);
        const int keep = ROAD_ARM_KEEPELEV | ROAD_ARM_KEEPSLOPE | ROAD_ARM_KEEPCAMBER;
        const int aW = arm(A, 0, 3, keep), aE = arm(A, 0, 3, keep), aN = arm(A, 0, 3, keep), aS = arm(A, 0, 3, keep);
        const int lAE = planeLink(170, 0, 220, 0), lAN = planeLink(160, 10, 160, 60), lAS = planeLink(160, -60, 160, -10);
        connect(aW, lED, 1), connect(aE, lAE, 0), connect(aN, lAN, 0), connect(aS, lAS, 1);
        ASSERT_EQ(update(), 0) << lastMsg();
        ASSERT_EQ(RoadJunctionFitSurf2ConnectedLinks(road, A), 0) << lastMsg();
        turns(C, {cW, cE, cS, cN});
        ASSERT_EQ(update(), 0) << lastMsg();
        // Eastbound on the right lanes, straight over the crossing.
        const int w = lanePath(lW, 1), e = lanePath(lE, 1);
        const tRoadPath *f = path(w);
        for (int i = 0; f && i < f->outList.count; i++) {
            const tRoadPath *x = f->outList.entries[i].path;
            if (x->dirOnRef == 1 && roadPathIsInRoadPathIOList(road, e, &x->outList, nullptr) == 1) over = x->objId;
        }
        ASSERT_GE(over, 0);
        east = route({w, over, e}, "East");
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    }
    void TearDown() override
    {
        for (tRoadEvalHdl h : handles) RoadDeleteRoadEval(h);
        RoadRouteNetTest::TearDown();
    }
    tRoadEvalHdl handle()
    {
        tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x401, nullptr);
        EXPECT_NE(h, nullptr);
        handles.push_back(h);
        return h;
    }
    static void expectPlane(const tRoadGeoEvalExtRes &r, double x, double y, double tol)
    {
        const double n = std::sqrt(0.01 * 0.01 + 0.005 * 0.005 + 1);
        EXPECT_NEAR(r.xyz[2], plane(x, y), tol) << x << " " << y;
        EXPECT_NEAR(r.nuv[0], -0.01 / n, 1e-6) << x << " " << y;
        EXPECT_NEAR(r.nuv[1], -0.005 / n, 1e-6) << x << " " << y;
        EXPECT_NEAR(r.nuv[2], 1 / n, 1e-6) << x << " " << y;
    }
};

TEST_F(RoadEvalJunctionTest, JunctionSurfacesAnswerAndNameTheirJunction)
{
    // Points on a grid inside each junction, each asked of a fresh handle (a global search).
    // The Area junction's surface is fitted to its links, so it is the plane; the crossing's
    // Bezier patches follow the plane within about a centimetre (they meet it at the mouths) and give the height and normal
    // of the junction's own surface function.
    struct tCase {
        int *junc;
        double cx, cy;
        bool isPlane;
    } cases[] = {{&C, 0, 0, false}, {&A, 160, 0, true}};
    for (const tCase &c : cases)
        for (double dx = -6; dx <= 6; dx += 3)
            for (double dy = -6; dy <= 6; dy += 3) {
                if (std::fabs(dx) + std::fabs(dy) > 9) continue; // the outline cuts the corners
                tRoadEvalHdl h = handle();
                const tRoadGeoEvalIn in{c.cx + dx, c.cy + dy, 5, 0, 0};
                tRoadGeoEvalExtRes r{};
                ASSERT_EQ(RoadGeoEvalExt(h, nullptr, &in, &r), 0) << in.x << " " << in.y;
                EXPECT_EQ(r.onJunction, 1) << in.x << " " << in.y;
                EXPECT_EQ(r.JuncObjId, *c.junc) << in.x << " " << in.y;
                EXPECT_EQ(r.onRoad, 1);
                EXPECT_DOUBLE_EQ(r.muFric, 1.0);
                if (c.isPlane) {
                    expectPlane(r, in.x, in.y, 1e-6);
                } else {
                    const double xy[2] = {in.x, in.y};
                    double g[2];
                    EXPECT_NEAR(r.xyz[2], juncZ(*c.junc, xy, g), 1e-6) << in.x << " " << in.y;
                    EXPECT_NEAR(r.xyz[2], plane(in.x, in.y), 2e-2) << in.x << " " << in.y;
                    const double n = std::sqrt(g[0] * g[0] + g[1] * g[1] + 1);
                    EXPECT_NEAR(r.nuv[0], -g[0] / n, 1e-6);
                    EXPECT_NEAR(r.nuv[1], -g[1] / n, 1e-6);
                    EXPECT_NEAR(r.nuv[2], 1 / n, 1e-6);
                }
                tRoadEvalStat st{};
                RoadEvalGetStat(h, &st);
                EXPECT_EQ(st.nGlobalSearches, 1);
            }
}

TEST_F(RoadEvalJunctionTest, AWarmHandleCrossesTheJunctionsWithoutAStep)
{
    // From the western link across the crossing onto the eastern link, through the Direct
    // junction (a link-to-link step) and across the Area junction, 5 cm at a time.
    tRoadEvalHdl h = handle();
    std::vector<int> onJunc;
    double zPrev = NAN;
    for (double x = -40; x <= 200; x += 0.05) {
        const double y = 1.2;
        const tRoadGeoEvalIn in{x, y, 5, 1, 0};
        tRoadGeoEvalExtRes r{};
        ASSERT_EQ(RoadGeoEvalExt(h, nullptr, &in, &r), 0) << x;
        if (std::fabs(x) > 10) expectPlane(r, x, y, 1e-6);
        // A step at a mouth would show as a rise far from the plane's 0.5 mm per step.
        if (!std::isnan(zPrev)) {
            EXPECT_NEAR(r.xyz[2] - zPrev, 0.01 * 0.05, 1e-4) << x;
        }
        zPrev = r.xyz[2];
        if (onJunc.empty() || onJunc.back() != r.onJunction * (r.JuncObjId + 1)) onJunc.push_back(r.onJunction * (r.JuncObjId + 1));
        // The Direct junction has no surface: its neighbourhood belongs to the links.
        if (std::fabs(x - 60) < 1) {
            EXPECT_EQ(r.onJunction, 0) << x;
        }
    }
    // Link, crossing, link, Area junction, link: each junction entered once.
    EXPECT_EQ(onJunc, (std::vector<int>{0, C + 1, 0, A + 1, 0}));
    tRoadEvalStat st{};
    RoadEvalGetStat(h, &st);
    // The grid was searched by the first query and at the Direct junction, which has no surface
    // to lead the handle onto the next link.
    EXPECT_EQ(st.nGlobalSearches, 2);
}

TEST_F(RoadEvalJunctionTest, BesideTheCrossingOffRoadThenNotFound)
{
    // Outwards along the diagonal between the eastern and the northern arm: on the patches,
    // then (projected onto the border) off road, then nothing; a miss leaves the result as it was.
    std::vector<int> classes; // 1 on road, 0 off road, -1 not found
    for (double d = 4; d <= 20; d += 0.1) {
        const tRoadGeoEvalIn in{d, d, 5, 0, 0};
        tRoadGeoEvalExtRes r{};
        r.xyz[2] = -7;
        const int rc = RoadGeoEvalExt(handle(), nullptr, &in, &r);
        const int cls = rc == 0 ? r.onRoad : -1;
        if (rc == 0 && r.onJunction) {
            EXPECT_EQ(r.JuncObjId, C);
            EXPECT_NEAR(r.xyz[2], plane(d, d), 2e-2) << d;
        }
        if (rc != 0) {
            EXPECT_EQ(r.xyz[2], -7);
        }
        if (classes.empty() || classes.back() != cls) classes.push_back(cls);
    }
    EXPECT_EQ(classes, (std::vector<int>{1, 0, -1}));
}

TEST_F(RoadEvalJunctionTest, ARouteOverTheCrossingHasItsSAndTByHand)
{
    // West link 50 m, the straight junction link 20 m, then the east link: along y = -1.75 the
    // route s is x + 60 and the route t is y, on the links and on the crossing alike; the height
    // is the plane on the links and the junction's surface on the crossing, without a step. No
    // query allocates.
    ASSERT_NEAR(RoadRouteObjGetLength(road, east), 50 + 20 + 50, 1e-9);
    tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x800, nullptr);
    handles.push_back(h);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, east, 0), 0);
    double zPrev = NAN;
    roadMemSetFailAfter(0);
    TestAllocs = 0;
    TestCountAllocs = true;
    struct tStop {
        ~tStop() { TestCountAllocs = false, roadMemSetFailAfter(-1); }
    } stop;
    for (double x = -40; x <= 40; x += 0.25) {
        const double y = -1.75;
        const tRoadRouteEvalIn fromXY{x + 60, 0, x, y, 5};
        tRoadRouteEvalExtRes r{};
        ASSERT_EQ(RoadRouteEvalExt(h, nullptr, 1, &fromXY, &r), 0) << x;
        EXPECT_NEAR(r.s, x + 60, 1e-6) << x;
        EXPECT_NEAR(r.t, y, 1e-6) << x;
        const bool onC = std::fabs(x) < 10;
        if (std::fabs(std::fabs(x) - 10) > 1e-9) { // a mouth belongs to either side
            EXPECT_EQ(r.onJunction, onC ? 1 : 0) << x;
            EXPECT_EQ(r.JuncObjId, onC ? C : -1) << x;
        }
        const double xy[2] = {x, y};
        EXPECT_NEAR(r.xyz[2], onC ? juncZ(C, xy) : plane(x, y), 1e-6) << x;
        EXPECT_NEAR(r.suv[0], 1, 1e-3) << x;
        // Widths and lanes from the link's lanes, and on the crossing from the junction link's
        // own (3.5 m a side around its line along y = 0).
        EXPECT_NEAR(r.Width[0], 3.5, 1e-6) << x;
        EXPECT_NEAR(r.Width[1], 3.5, 1e-6) << x;
        EXPECT_EQ(r.Lanes.nLeft, 1) << x;
        EXPECT_EQ(r.Lanes.nRight, 1) << x;
        EXPECT_NEAR(r.Lanes.Right[0].Width, 3.5, 1e-6) << x;
        EXPECT_NEAR(r.Lanes.Right[0].tMidLane, -1.75, 1e-6) << x;
        if (!std::isnan(zPrev)) {
            EXPECT_NEAR(r.xyz[2] - zPrev, 0.01 * 0.25, 5e-4) << x;
        }
        zPrev = r.xyz[2];
        // Back from route s and t to the point.
        const tRoadRouteEvalIn fromST{x + 60, y, 0, 0, 0};
        tRoadRouteEvalRes b{};
        ASSERT_EQ(RoadRouteEval(h, nullptr, 0, &fromST, &b), 0) << x;
        EXPECT_NEAR(b.xyz[0], x, 1e-6) << x;
        EXPECT_NEAR(b.xyz[1], y, 1e-6) << x;
        EXPECT_NEAR(b.xyz[2], r.xyz[2], 1e-6) << x;
        EXPECT_EQ(b.Lanes.nRight, 1) << x;
        EXPECT_NEAR(b.Width[1], 3.5, 1e-6) << x;
    }
    TestCountAllocs = false;
    if (testAllocCountingWorks()) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
}

// An OpenCRG surface on the Area junction: the public sample handmade_straight.crg (22 m by
// 3 m, heights of a few centimetres) laid from 6 m west of the junction's centre eastwards,
// replacing the junction's plane. The point query answers the file's heights at its nodes (the
// values as the file's rows give them: row u, column v), and beside the surface's band the
// junction's own plane.
TEST_F(RoadEvalJunctionTest, AnOpenCRGSurfaceGivesTheAreaJunctionTheFilesHeights)
{
    const std::string file = std::string(VTX_OPENCRG_SAMPLES) + "/handmade_straight.crg";
    VTX_REQUIRE_SHARED_DATA(file);
    tRoadOpenCRG r{};
    r.FName = const_cast<char *>(file.c_str());
    r.x = -6, r.y = 0;
    r.dataMode = ROCRGDM_ReplaceByGrid, r.interpMode = 1;
    r.csMode = ROCRGCS_Local, r.clMode = ROCRGCL_Rectangle;
    ASSERT_GE(RoadAddOpenCRG(road, A, &r), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    struct tNode {
        double u, v, z; // from the file
    } nodes[] = {{1, 0, 0.0111111}, {3, -1, 0.0111111}, {6, 1.5, 0.0222222}, {10, 0, 0.0222222},
                 {11, -0.5, 0.0222222}, {2, 1, 0}};
    for (const tNode &n : nodes) {
        tRoadEvalHdl h = handle();
        const tRoadGeoEvalIn in{160 - 6 + n.u, n.v, 5, 0, 0};
        tRoadGeoEvalExtRes res{};
        ASSERT_EQ(RoadGeoEvalExt(h, nullptr, &in, &res), 0) << n.u << " " << n.v;
        EXPECT_EQ(res.JuncObjId, A);
        EXPECT_NEAR(res.xyz[2], n.z, 1e-7) << n.u << " " << n.v;
    }
    // 6 m to the side, far off the band of the surface: the junction's plane
    tRoadEvalHdl h = handle();
    const tRoadGeoEvalIn in{163, 6, 5, 0, 0};
    tRoadGeoEvalExtRes res{};
    ASSERT_EQ(RoadGeoEvalExt(h, nullptr, &in, &res), 0);
    expectPlane(res, in.x, in.y, 1e-6);
}

TEST_F(RoadEvalJunctionTest, TheVirtualJunctionLiesOnItsLink)
{
    // Northwards along the northern link's lanes through the T: the link answers all the way
    // (its lanes run through the junction), at the plane's height, without a new search.
    tRoadEvalHdl h = handle();
    for (double y = 20; y <= 100; y += 0.1) {
        const tRoadGeoEvalIn in{1.0, y, 5, 0, 1};
        tRoadGeoEvalExtRes r{};
        ASSERT_EQ(RoadGeoEvalExt(h, nullptr, &in, &r), 0) << y;
        expectPlane(r, 1.0, y, 1e-6);
        EXPECT_EQ(r.LinkObjId, lN) << y;
        EXPECT_EQ(r.onRoad, 1) << y;
    }
    tRoadEvalStat st{};
    RoadEvalGetStat(h, &st);
    EXPECT_EQ(st.nGlobalSearches, 1);
    // Beyond the link's left border, where the side link comes in, the point lies on the
    // junction, whose area holds the height of the link's left border (x = -3.5) at the foot
    // point's s.
    const double points[3][2] = {{-5, 60}, {-7, 57}, {-7, 63}};
    for (const double *p : points) {
        const tRoadGeoEvalIn in{p[0], p[1], 5, 1, 0};
        tRoadGeoEvalExtRes r{};
        ASSERT_EQ(RoadGeoEvalExt(handle(), nullptr, &in, &r), 0) << p[0] << " " << p[1];
        EXPECT_EQ(r.onJunction, 1) << p[0] << " " << p[1];
        EXPECT_EQ(r.JuncObjId, T) << p[0] << " " << p[1];
        EXPECT_NEAR(r.xyz[2], plane(-3.5, p[1]), 1e-6) << p[0] << " " << p[1];
    }
}

TEST_F(RoadEvalJunctionTest, JunctionsJoinTheGridAndThePatchCount)
{
    // The crossing's main patch (its two main arms) and the patches of its two other arms.
    EXPECT_EQ(road->nJuncPatches, 3);
    EXPECT_EQ(road->nInvalidJuncPatches, 0);
    double min[3], max[3];
    RoadGetBoundingBox(road, min, max);
    EXPECT_LE(min[0], -60);
    EXPECT_GE(max[0], 220);
    tRoadGlobalEvalRes g{};
    const tRoadGeoEvalIn in{160, 0, 5, 0, 0};
    ASSERT_EQ(RoadGlobalEval(road, &in, &g), 0);
    EXPECT_EQ(g.onJunction, 1);
    EXPECT_NEAR(g.xyz[2], plane(160, 0), 1e-6);
}

} // namespace

// A Standard crossing whose eastern arm is a left arc of radius R = 50 m climbing 5 % per metre
// of reference s. Across the mouth at s = 0 the road at t runs on a circle of radius R - t, so
// it climbs 0.05 / (1 - t / R) per metre eastwards and is level across: the arm's heights and
// gradients that shape the junction's patch, the link's own normal and the point query all
// agree with that.
class RoadJunctionOnAnArcTest : public RoadRouteNetTest {
  protected:
    static constexpr double R = 50, Grade = 0.05;
    int C = -1, cE = -1, lE = -1;
    void SetUp() override
    {
        RoadRouteNetTest::SetUp();
        const int lW = link(-60, 0, -10, 0), lS = link(0, -60, 0, -10), lN = link(0, 10, 0, 60);
        tRoadLink rec{{10, 0, 0}, {10 + R, R, 0}, 0, 90, 1.0, ROAD_SPEED_COUNTRY};
        lE = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_TurnLeft, seg.p[0] = R, seg.p[1] = 90;
        ASSERT_GE(RoadAddSegment(road, lE, &seg, -1), 0) << lastMsg();
        section(lE, 0, {3.5}, {3.5});
        setProfile(lE, ROAD_OT_ELEVATION, {lin(0, 0), lin(0, Grade * R * M_PI / 2, RLR_Node1)});
        C = junction(RJT_Simple, 0, 0);
        const int cW = arm(C), cS = arm(C), cN = arm(C);
        cE = arm(C);
        connect(cW, lW, 1), connect(cE, lE, 0), connect(cS, lS, 1), connect(cN, lN, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
        turns(C, {cW, cE, cS, cN});
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    }
};

TEST_F(RoadJunctionOnAnArcTest, TheMouthMeetsTheClimbingArc)
{
    const tRoadLinkRec *l = roadLinkOf(road, lE);
    ASSERT_NE(l, nullptr);
    tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x401, nullptr);
    ASSERT_NE(h, nullptr);
    // The line's pieces are cubic fits that hold the arc's curvature within about 1e-4 1/m.
    double kappa = 0;
    ASSERT_EQ(roadRefLineGetCurvature(road, l->lt->refLine, 0, &kappa), 0);
    EXPECT_NEAR(kappa, 1 / R, 1e-4);
    // Across the mouth from the right border (t = -3.5) to the left (t = 3.5).
    for (double frac : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        const double t = -3.5 + 7 * frac, g = Grade / (1 - kappa * t), n = std::sqrt(1 + g * g);
        SCOPED_TRACE(t);
        double z = NAN, grad[2] = {NAN, NAN};
        ASSERT_EQ(roadCalcJArmLinkZ(road, armRec(cE), junc(C), frac, &z, grad), 0);
        EXPECT_NEAR(z, 0, 1e-9);
        EXPECT_NEAR(grad[0], g, 1e-6);
        EXPECT_NEAR(grad[1], 0, 1e-6);
        // The link's own normal at the mouth.
        double xyz[3], nrm[3];
        ASSERT_EQ(roadLinkCalcXYZ(road, l->linkIdx, 0, t, xyz, nrm), 0);
        EXPECT_NEAR(xyz[0], 10, 1e-9);
        EXPECT_NEAR(xyz[1], t, 1e-9);
        EXPECT_NEAR(nrm[0], -g / n, 1e-6);
        EXPECT_NEAR(nrm[1], 0, 1e-6);
        EXPECT_NEAR(nrm[2], 1 / n, 1e-6);
        // The point query just on the link's side of the mouth gives the link's normal; the
        // junction's surface just inside meets the link's height there.
        for (double dx : {1e-4, -1e-4}) {
            const tRoadGeoEvalIn in{10 + dx, t, 5, 1, 0};
            tRoadGeoEvalExtRes r;
            ASSERT_EQ(RoadGeoEvalExt(h, "test", &in, &r), 0);
            EXPECT_EQ(r.onJunction, dx < 0);
            EXPECT_NEAR(r.xyz[2], g * dx, 1e-6);
            if (dx < 0) continue;
            EXPECT_NEAR(r.nuv[0], -g / n, 1e-6);
            EXPECT_NEAR(r.nuv[1], 0, 1e-6);
            EXPECT_NEAR(r.nuv[2], 1 / n, 1e-6);
        }
    }
    RoadDeleteRoadEval(h);
}

namespace {

// A Virtual junction on a long through link, in a road whose look-up grid cuts between the
// junction's area and the through link's carriageway: a main link along x from -100 to 100
// (s = x + 100, level at 0.5 m with a cross slope of -0.02, so that its right border at t = -3.5
// lies at 0.57 m), the junction on it between s 90 and 110 with its side link from the south
// ending at y = -20 (also at 0.57 m) and a transition area 6 m long, and six short links each far
// to the south and to the north.
class RoadVirtualJunctionInTheGridTest : public RoadRouteNetTest {
  protected:
    int main = -1, side = -1, T = -1, aSide = -1;
    static constexpr double Border = 0.5 + 0.02 * 3.5; // height of the main link's right border
    void SetUp() override
    {
        RoadRouteNetTest::SetUp();
        main = link(-100, 0, 100, 0);
        setProfile(main, ROAD_OT_SLOPE, {lin(0, -0.02), lin(0, -0.02, RLR_Node1)});
        side = link(0, -70, 0, -20);
        setProfile(side, ROAD_OT_ELEVATION, {lin(0, Border), lin(0, Border, RLR_Node1)});
        for (double x : {-90.0, -60.0, -30.0, 20.0, 50.0, 80.0}) {
            link(x, -55, x + 10, -55);
            link(x, 55, x + 10, 55);
        }
        T = junction(RJT_Virtual, 0, -5);
        aSide = arm(T, 0, 6);
        const int a1 = arm(T, 90), a2 = arm(T, 110);
        connect(aSide, side, 1), connect(a1, main, -1), connect(a2, main, -1);
        finish({});
    }
    // The main link's elevation, level at 0.5 m, with further nodes at the given s; the road
    // updated and finished.
    void finish(const std::vector<double> &nodes)
    {
        std::vector<tRoadNode1D> n{lin(0, 0.5)};
        for (double s : nodes) n.push_back(lin(s, 0.5));
        n.push_back(lin(0, 0.5, RLR_Node1));
        setProfile(main, ROAD_OT_ELEVATION, n);
        ASSERT_EQ(update(), 0) << lastMsg();
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    }
};

// Points of the junction's area between the main link's border and the side link's mouth lie
// outside the main link's carriageway, the deeper ones in a cell of the grid that the boxes of
// its carriageway do not reach: the junction's points in the main link's pieces bring them
// there, so that a cold query finds the junction (through the main link, whose right border's
// height the area has).
TEST_F(RoadVirtualJunctionInTheGridTest, APointInTheJunctionIsFoundThroughTheLinksBoxes)
{
    const tRoadLinkRec *l = roadLinkOf(road, main);
    for (double y : {-5.0, -8.0, -11.0}) {
        SCOPED_TRACE(y);
        const double xy[2] = {0, y};
        // A piece of the main link in the cell under the point holds it: the one with s 100.
        const tRoadBBElem *piece = nullptr;
        for (tRoadBBElem *const *e = roadFindBBElemList(road, xy); e && *e; e++)
            if ((*e)->kind == ROAD_BB_LINK && (*e)->owner == l && xy[1] >= (*e)->box[1] && xy[1] <= (*e)->box[4] &&
                xy[0] >= (*e)->box[0] && xy[0] <= (*e)->box[3])
                piece = *e;
        EXPECT_NE(piece, nullptr);
        if (piece) {
            EXPECT_LE(piece->s0, 100);
            EXPECT_GE(piece->s1, 100);
        }
        tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x401, nullptr);
        ASSERT_NE(h, nullptr);
        const tRoadGeoEvalIn in{0, y, 5, 0, 0};
        tRoadGeoEvalExtRes r{};
        EXPECT_EQ(RoadGeoEvalExt(h, nullptr, &in, &r), 0);
        EXPECT_EQ(r.onJunction, 1);
        EXPECT_EQ(r.JuncObjId, T);
        EXPECT_EQ(r.LinkObjId, main);
        EXPECT_NEAR(r.xyz[2], Border, 1e-9);
        tRoadEvalStat st{};
        RoadEvalGetStat(h, &st);
        EXPECT_EQ(st.nGlobalSearches, 1);
        RoadDeleteRoadEval(h);
    }
}

// A link whose height fails at s/t (here its elevation profile is cut short after s_cut, as no
// update leaves it) answers through the junctions it carries: a point of the side arm's
// transition area beyond the cut, asked by s/t of the main link, gets the transition area's
// height, which joins the side link's end to the main link's border where the area meets it,
// before the cut. Both are 0.57 m high, so the transition area is level at that height. In the
// junction's own area beyond the cut, whose height is the main link's, nothing answers.
TEST_F(RoadVirtualJunctionInTheGridTest, AFailedLinkHeightBySTAnswersOnItsJunction)
{
    // The transition area is the patch C + v (E - C) with C = p0 + u (p1 - p0) across the side
    // link's mouth and E = p3 + u (p2 - p3) where it meets the junction's area, which is wider.
    const tRoadTransitionArea &ta = armRec(aSide)->trans;
    const double u = 0.1, v = 0.3;
    double C[2], E[2], Q[2];
    for (int k = 0; k < 2; k++) {
        C[k] = ta.p0[k] + u * (ta.p1[k] - ta.p0[k]);
        E[k] = ta.p3[k] + u * (ta.p2[k] - ta.p3[k]);
        Q[k] = C[k] + v * (E[k] - C[k]);
    }
    const double sQ = Q[0] + 100, sE = E[0] + 100, sCut = (sQ + sE) / 2;
    ASSERT_LT(sE, sQ - 0.1) << "the junction's side of the transition area is the wider";
    finish({sCut});
    // The profile ends at sCut: its closing element goes.
    tRoadNodeList &el = roadLinkOf(road, main)->zp[0].evaluated;
    ASSERT_EQ(el.nElem, 3);
    roadListDeleteElementDepr(road, &el, 2);
    ASSERT_NEAR(el.Elem[el.nElem - 1]->s, sCut, 1e-9);

    tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x401, nullptr);
    ASSERT_NE(h, nullptr);
    tRoadObjGeoEvalIn in{main, 1, sQ, Q[1], 0, 0, 0};
    tRoadObjGeoEvalRes r{};
    ASSERT_EQ(RoadLinkGeoEval(h, nullptr, &in, &r), 0);
    EXPECT_NEAR(r.xyz[0], Q[0], 1e-9);
    EXPECT_NEAR(r.xyz[1], Q[1], 1e-9);
    EXPECT_NEAR(r.xyz[2], Border, 1e-9);
    EXPECT_NEAR(r.nuv[2], 1, 1e-9);
    EXPECT_NEAR(r.s, sQ, 0);
    EXPECT_NEAR(r.t, Q[1], 0);
    EXPECT_EQ(h->onJunction, ROAD_RE_AREA_ARM);
    ASSERT_NE(h->junc.j, nullptr);
    EXPECT_EQ(h->junc.j->objId, T);
    // Asked again by the same handle: the same answer.
    ASSERT_EQ(RoadLinkGeoEval(h, nullptr, &in, &r), 0);
    EXPECT_NEAR(r.xyz[2], Border, 1e-9);
    // Before the cut the link answers itself (its right border's height, beside it).
    in.s = sE - 1;
    ASSERT_EQ(RoadLinkGeoEval(h, nullptr, &in, &r), 0);
    EXPECT_NEAR(r.xyz[2], Border, 1e-9);
    EXPECT_EQ(h->onJunction, ROAD_RE_AREA_NONE);
    // The junction's own area beyond the cut takes the failing link's height: not found.
    in.s = 105, in.t = -8;
    EXPECT_EQ(RoadLinkGeoEval(h, nullptr, &in, &r), ROAD_ERR_NOT_FOUND);
    RoadDeleteRoadEval(h);
}

} // namespace
