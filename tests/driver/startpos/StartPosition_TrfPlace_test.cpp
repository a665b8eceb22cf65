// Traffic objects placed at the start: positions moved back along routes, paths (into
// predecessors across a junction) and links (through direct junctions) checked against distances
// measured by hand; the routing evaluated for every kind; the pose on the road built from the
// road coordinates (hand positions and normals of sloped roads, the fall-backs off the road, the
// upright pedestrian, parked trucks on their wheels, the semitrailer's king pin at its lead's
// hitch); the trailer named by an object.
#include "driver/startpos/StartPosition_Traffic.h"

#include "infofile/Info.h"
#include "road/network/RoadLane.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/startpos/StartPosMsgs_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double Deg = M_PI / 180;
using KV = std::vector<std::pair<std::string, std::string>>;

class TrfPlaceTest : public ::testing::Test {
  protected:
    void SetUp() override { Errs.clear(), Warns.clear(), Infos.clear(); }
};

// The crossing of the test road: the route's west lane path W (x -60 .. -10), the straight
// junction path J (x -10 .. 10) and the east lane path E (x 10 .. 60), all at y = -1.75.
class TrfBehindTest : public TrfPlaceTest {
  protected:
    tTestRoad r;
    int route = -1, junc = -1, W = -1, J = -1, E = -1;
    void SetUp() override
    {
        TrfPlaceTest::SetUp();
        route = r.planeCrossingRoute(&junc);
        ASSERT_GE(route, 0);
        ASSERT_EQ(r.finish(), 0);
        int *ids = nullptr;
        ASSERT_EQ(RoadDrvPathGetPathList(r.road, RoadRouteGetDrvPathObjId(r.road, route), &ids, nullptr, nullptr), 3);
        W = ids[0], J = ids[1], E = ids[2];
        free(ids);
    }
    // x of path s on one of the three paths, and the point there as the road evaluates it.
    void pointOn(int path, double s, double xyz[3])
    {
        tStartPosFrame f;
        ASSERT_EQ(startPos_PathFrame(r.road, path, s, 0, &f), 0);
        for (int i = 0; i < 3; i++) xyz[i] = f.Pos[i];
    }
};

// Moving back by hand: routes stop at their start, paths continue on their single predecessor
// with the rest of the distance, a heading turns the move, a path without predecessor fails.
TEST_F(TrfBehindTest, MovedBackAlongRoutesAndPaths)
{
    struct Case {
        const char *what;
        int kind, onPath; // onPath: 0 route, 1 W, 2 J
        double s0, t0, d, yaw;
        int rv, onOut;
        double s, t;
    } cases[] = {
        {"route: 5 m back from 8", PosKind_Route, 0, 8, 0.3, -5, 0, 0, 0, 3, 0.3},
        {"route: 5 m back from 3 leaves it", PosKind_RelativeRoute, 0, 3, 0, -5, 0, -1, 0, -2, 0},
        {"route: forward along a 30 deg heading", PosKind_Route, 0, 10, 1, 4, 30, 0, 0, 10 + 4 * std::cos(30 * Deg),
         1 + 4 * std::sin(30 * Deg)},
        {"junction path: 30 m back, 25 m of it on the west path", PosKind_Path, 2, 5, 0, -30, 0, 0, 1, 25, 0},
        {"a lane's path: the same", PosKind_Lane, 2, 5, 0, -30, 0, 0, 1, 25, 0},
        {"junction path: within itself", PosKind_RelativePath, 2, 15, 0, -10, 0, 0, 2, 5, 0},
        {"west path: nothing before it", PosKind_Path, 1, 5, 0, -10, 0, -1, 1, -5, 0},
    };
    const int ids[3] = {route, W, J};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        double st[2] = {-99, -99};
        const double st0[2] = {c.s0, c.t0}, rot[3] = {0.1, 0.2, c.yaw * Deg};
        int out = -1, dir = -1;
        EXPECT_EQ(goToPosRearST(r.road, st, &out, &dir, c.d, c.kind, ids[c.onPath], st0, rot), c.rv);
        EXPECT_EQ(out, ids[c.onOut]);
        EXPECT_EQ(dir, 1);
        EXPECT_NEAR(st[0], c.s, 1e-9);
        EXPECT_NEAR(st[1], c.t, 1e-9);
    }
    // The position reached is 30 m behind the start on the ground: x 5 - 10 - 30.
    double st[2];
    const double st0[2] = {5, 0}, rot[3] = {0, 0, 0};
    int out, dir;
    ASSERT_EQ(goToPosRearST(r.road, st, &out, &dir, -30, PosKind_Path, J, st0, rot), 0);
    double p[3];
    pointOn(out, st[0], p);
    EXPECT_NEAR(p[0], -35, 1e-3);
    EXPECT_NEAR(p[1], -1.75, 1e-3);
}

// A position 30 m behind s 5 of the east path lies across the whole junction: the list gains
// the junction path and the west path before it, preferring the paths the object came along,
// and the position is 5 m before the west path's end, where the ground says it is.
TEST_F(TrfBehindTest, PredecessorsAcrossTheJunction)
{
    int ids[10] = {E};
    double ends[10] = {50}, lens[10] = {50};
    int n = 1;
    double s = 5 - 30;
    const int hints[2] = {W, J};
    ASSERT_EQ(startPos_LookForPredecessorPaths(r.road, ids, ends, lens, &n, 10, &s, 0, hints, 2), 1);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(ids[0], W);
    EXPECT_EQ(ids[1], J);
    EXPECT_EQ(ids[2], E);
    EXPECT_NEAR(s, 45, 1e-3);
    EXPECT_NEAR(ends[0], 50, 1e-3); // W is left where J begins
    EXPECT_NEAR(lens[1], 20, 1e-3);
    EXPECT_NEAR(ends[2], 50, 1e-12); // the old entry moved on unchanged
    double p[3];
    pointOn(ids[0], s, p);
    EXPECT_NEAR(p[0], 10 + 5 - 30, 1e-3);
    // Once: exactly one predecessor, the position at its end.
    int one[10] = {J};
    n = 1;
    s = 7;
    ASSERT_EQ(startPos_LookForPredecessorPaths(r.road, one, nullptr, nullptr, &n, 10, &s, 1, nullptr, 0), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(one[0], W);
    EXPECT_NEAR(s, 50, 1e-3);
    // Before the west path there is nothing; a link is no path at all.
    n = 1;
    s = -1;
    EXPECT_EQ(startPos_LookForPredecessorPaths(r.road, one, nullptr, nullptr, &n, 10, &s, 0, nullptr, 0), 0);
    int link[1] = {RoadGetParentObjectId(r.road, W, nullptr)};
    n = 1;
    EXPECT_EQ(startPos_LookForPredecessorPaths(r.road, link, nullptr, nullptr, &n, 10, &s, 0, nullptr, 0), 0);
}

// A 120 m link in twelve lane sections: twelve lane paths of 10 m in a row. A list of ten that
// gains a predecessor keeps it and the first nine; a list of one (maximum 1) is replaced.
TEST_F(TrfPlaceTest, PredecessorListKeepsAtMostItsMaximum)
{
    tTestRoad r;
    const int L = r.straight(0, 0, 0, 0, 120, {3.5}, {3.5});
    ASSERT_EQ(r.sectionsEvery(L, 10, 11), 0);
    ASSERT_EQ(r.finish(), 0);
    const std::vector<int> chain = r.sectionLanePaths(L, 1);
    ASSERT_EQ(chain.size(), 12u);
    int ids[10];
    for (int i = 0; i < 10; i++) ids[i] = chain[i + 2];
    int n = 10;
    double s = -15; // 15 m before chain[2]: 5 m into chain[0]
    ASSERT_EQ(startPos_LookForPredecessorPaths(r.road, ids, nullptr, nullptr, &n, 10, &s, 0, nullptr, 0), 1);
    EXPECT_EQ(n, 10);
    EXPECT_NEAR(s, 5, 1e-6);
    for (int i = 0; i < 10; i++) EXPECT_EQ(ids[i], chain[i]) << i;
    int single = chain[5];
    n = 1;
    s = -12;
    ASSERT_EQ(startPos_LookForPredecessorPaths(r.road, &single, nullptr, nullptr, &n, 1, &s, 0, nullptr, 0), 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(single, chain[3]);
    EXPECT_NEAR(s, 8, 1e-6);
    // The move back on a lane path crosses the lane sections the same way.
    double st[2];
    const double st0[2] = {2, 0.5}, rot[3] = {0, 0, 0};
    int out, dir;
    ASSERT_EQ(goToPosRearST(r.road, st, &out, &dir, -25, PosKind_Lane, chain[6], st0, rot), 0);
    EXPECT_EQ(out, chain[3]);
    EXPECT_NEAR(st[0], 7, 1e-6);
    EXPECT_NEAR(st[1], 0.5, 1e-12);
}

// Links through a direct junction at x 100: link A runs 0 .. 100 along x; beyond the junction
// either B starts there (along x) or B' ends there (it runs back from x 150).
TEST_F(TrfPlaceTest, LinksThroughADirectJunction)
{
    for (int ending = 0; ending < 2; ending++) {
        SCOPED_TRACE(ending ? "the next link ends at the junction" : "the next link starts at the junction");
        tTestRoad r;
        const int A = r.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
        const int B = ending ? r.straight(150, 0, 0, 180, 50, {3.5}, {3.5}) : r.straight(100, 0, 0, 0, 50, {3.5}, {3.5});
        ASSERT_EQ(roadUpdate(r.road, 20), 0);
        double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        const tRoadJunction jr{100, 0, 1.0, 0, RJT_Direct, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, hm, nullptr};
        const int D = RoadAddJunction(r.road, &jr);
        const tRoadJunctionArm ar{0, 0, 0};
        const int a1 = RoadAddJunctionArm(r.road, D, &ar), a2 = RoadAddJunctionArm(r.road, D, &ar);
        ASSERT_EQ(RoadJunctionArmConnectLink(r.road, a1, A, 1), 0);
        ASSERT_EQ(RoadJunctionArmConnectLink(r.road, a2, B, ending ? 1 : 0), 0) << (r.road->nMsg ? r.road->Msg[r.road->nMsg - 1].Text : "");
        ASSERT_EQ(r.finish(), 0);
        const double rot[3] = {0, 0, 0};
        // 20 m forward from s 95 on A, 1 m left of its line.
        double st[2];
        int out = -1, dir = 1;
        const double fwd[2] = {95, 1};
        ASSERT_EQ(goToPosRearST(r.road, st, &out, &dir, 20, PosKind_Link, A, fwd, rot), 0);
        EXPECT_EQ(out, B);
        EXPECT_NEAR(st[0], ending ? 35 : 15, 1e-9);
        EXPECT_NEAR(st[1], ending ? -1 : 1, 1e-9);
        EXPECT_EQ(dir, ending ? -1 : 1);
        // The point reached is the same on the ground: x 115, y 1.
        tStartPosFrame f;
        ASSERT_EQ(startPos_LinkFrame(r.road, out, st[0], st[1], &f), 0);
        EXPECT_NEAR(f.Pos[0], 115, 1e-6);
        EXPECT_NEAR(f.Pos[1], 1, 1e-6);
        // And back again from there by 30 m: s 85 on A, travelling along it.
        const double back[2] = {st[0], st[1]};
        const int from = out;
        ASSERT_EQ(goToPosRearST(r.road, st, &out, &dir, -30, PosKind_RelativeLink, from, back, rot), 0);
        EXPECT_EQ(out, A);
        EXPECT_NEAR(st[0], 85, 1e-9);
        EXPECT_NEAR(st[1], 1, 1e-9);
        EXPECT_EQ(dir, 1);
        // A's start has no junction at all.
        const double early[2] = {5, 0};
        EXPECT_EQ(goToPosRearST(r.road, st, &out, &dir, -10, PosKind_Link, A, early, rot), -1);
    }
    // A link id that is no link.
    tTestRoad r;
    const int A = r.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
    ASSERT_EQ(r.finish(), 0);
    double st[2];
    const double st0[2] = {120, 0}, rot[3] = {0, 0, 0};
    int out, dir = 1;
    EXPECT_EQ(goToPosRearST(r.road, st, &out, &dir, 0, PosKind_Link, r.lanePath(A, 1), st0, rot), -1);
    EXPECT_EQ(goToPosRearST(r.road, st, &out, &dir, 0, PosKind_Link, A, st0, rot), -1); // beyond its end
}

// ---- the pose on the road ----

// A route-following object's routing with its own evaluation handle bound to the route.
struct RouteObj {
    tStartPosTrfObj o{};
    RouteObj(tRoadInst *road, int route)
    {
        o.Routing.Kind = 0;
        o.Routing.RouteObjId = route;
        o.EvalHdl = RoadNewRoadEval(road, 0, ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL, "T");
        EXPECT_EQ(RoadEvalSetRouteByObjId(static_cast<tRoadEvalHdl>(o.EvalHdl), route, 1), 0);
        Position_RotMatZYX(0, 0, 0, o.StartRotMat);
    }
    ~RouteObj() { RoadDeleteRoadEval(static_cast<tRoadEvalHdl>(o.EvalHdl)); }
};

void expectNear3(const double *a, double x, double y, double z, double tol, const char *what)
{
    EXPECT_NEAR(a[0], x, tol) << what;
    EXPECT_NEAR(a[1], y, tol) << what;
    EXPECT_NEAR(a[2], z, tol) << what;
}

// A closed route of 100 m: s 250 is evaluated at s 50; a dynamic path list over the crossing
// evaluates s beyond its first path on the next; without handle nothing is evaluated.
TEST_F(TrfPlaceTest, RoutingEvaluatedForEveryKind)
{
    tTestRoad r;
    const int loop = r.circleLoopRoute(100 / (2 * M_PI));
    ASSERT_GE(loop, 0);
    int junc;
    const int cross = r.planeCrossingRoute(&junc);
    ASSERT_GE(cross, 0);
    ASSERT_EQ(r.finish(), 0);
    ASSERT_NEAR(RoadRouteObjGetLength(r.road, loop), 100, 1e-6);
    RouteObj a(r.road, loop);
    tRoadRouteEvalExtRes at250, at50;
    const double q250[5] = {250, 0.5, 0, 0, 0}, q50[5] = {50, 0.5, 0, 0, 0};
    ASSERT_EQ(startPos_traffic_RoadEval(&a.o.Routing, &a.o.EvalHdl, r.road, 0, 1, q250, &at250), 0);
    ASSERT_EQ(startPos_traffic_RoadEval(&a.o.Routing, &a.o.EvalHdl, r.road, 0, 0, q50, &at50), 0);
    expectNear3(at250.xyz, at50.xyz[0], at50.xyz[1], at50.xyz[2], 1e-9, "wrapped");
    EXPECT_NEAR(at250.s, 50, 1e-9);
    EXPECT_EQ(at250.onRoad, 1);
    ASSERT_NE(at250.Path, nullptr);
    EXPECT_EQ(at50.Path, nullptr); // the plain evaluation knows no path

    tStartPosTrfObj p{};
    int *ids = nullptr;
    ASSERT_EQ(RoadDrvPathGetPathList(r.road, RoadRouteGetDrvPathObjId(r.road, cross), &ids, nullptr, nullptr), 3);
    ASSERT_EQ(startPos_trafficObj_SetDynPath(&p.Routing, r.road, 3, ids, 0, 1, logErr, logWarn, 0), 0);
    free(ids);
    tStartPosRoadEval eh(r.road);
    p.EvalHdl = eh.h;
    struct Case {
        double s, x;
    } cases[] = {{30, -30}, {50, -10}, {0, -60}};
    for (const Case &c : cases) {
        const double q[5] = {c.s, 0, 0, 0, 0};
        tRoadRouteEvalExtRes res;
        ASSERT_EQ(startPos_traffic_RoadEval(&p.Routing, &p.EvalHdl, r.road, 0, 1, q, &res), 0) << c.s;
        EXPECT_NEAR(res.xyz[0], c.x, 1e-3) << c.s;
        EXPECT_NEAR(res.xyz[1], -1.75, 1e-3) << c.s;
        EXPECT_NEAR(res.xyz[2], tTestRoad::plane(c.x, -1.75), 1e-3) << c.s;
    }
    // The global point found back on the list.
    const double g[5] = {0, 0, -20, -1.75, 0};
    tRoadRouteEvalExtRes res;
    ASSERT_EQ(startPos_traffic_RoadEval(&p.Routing, &p.EvalHdl, r.road, 1, 1, g, &res), 0);
    EXPECT_NEAR(res.s, 40, 1e-3);
    void *none = nullptr;
    EXPECT_EQ(startPos_traffic_RoadEval(&p.Routing, &none, r.road, 0, 1, g, &res), -1);
}

// A route along the right lane of a link heading 30 deg with a cross slope of 0.02: the object
// at route (s, t) stands on the surface point worked out by hand, raised by its frame height
// along the road normal; its frame is the road frame; Fr1 lies Fr12CoM behind.
TEST_F(TrfPlaceTest, PoseOnASlopedRoute)
{
    tTestRoad r;
    const double hd = 30 * Deg, k = 0.02;
    const int link = r.straight(0, 0, 0, 30, 100, {3.5}, {3.5}, k);
    const int route = r.route(link, 1);
    ASSERT_EQ(r.finish(), 0);
    RouteObj a(r.road, route);
    tStartPosTrfObj &o = a.o;
    o.StartS = 20, o.StartT = 0.5, o.FrameHeight = 0.8, o.Fr12CoM = 2, o.Length = 4, o.Width = 1.8;
    o.ObjClass = TrfCls_Car, o.Movable = 1, o.MovesAtStart = 1, o.StartKind = PosKind_Route;
    ASSERT_EQ(trafficObj_GetPosOnRoad_Start(r.road, &o, logErr, logWarn), 0);
    const double tl = -1.75 + 0.5; // link t
    const double P[3] = {20 * std::cos(hd) - tl * std::sin(hd), 20 * std::sin(hd) + tl * std::cos(hd), k * tl};
    double n[3] = {k * std::sin(hd), -k * std::cos(hd), 1};
    const double nn = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double &v : n) v /= nn;
    expectNear3(o.CoMPos, P[0] + 0.8 * n[0], P[1] + 0.8 * n[1], P[2] + 0.8 * n[2], 1e-4, "centre of mass");
    expectNear3(o.AxisZ, n[0], n[1], n[2], 1e-6, "z axis");
    expectNear3(o.AxisX, std::cos(hd), std::sin(hd), 0, 1e-6, "x axis");
    expectNear3(o.Fr1Pos, o.CoMPos[0] - 2 * std::cos(hd), o.CoMPos[1] - 2 * std::sin(hd), o.CoMPos[2], 1e-6, "Fr1");
    for (int i = 0; i < 9; i++) EXPECT_NEAR(o.GlobRotMat[i], o.RoadRotMat[i], 1e-12) << i;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) EXPECT_NEAR(o.FrameAxes[3 * j + i], o.GlobRotMat[3 * i + j], 1e-12);
    EXPECT_NEAR(o.RoadRes.s, 20, 1e-9);
    EXPECT_TRUE(Warns.empty()) << all(Warns);
    // A yaw of 90 deg relative to the road turns the object across it, about the road normal:
    // its x axis is the road's lateral, its z axis stays the normal.
    Position_RotMatZYX(0, 0, 90 * Deg, o.StartRotMat);
    ASSERT_EQ(trafficObj_GetPosOnRoad_Start(r.road, &o, logErr, logWarn), 0);
    const double ry[3] = {-n[2] * std::sin(hd), n[2] * std::cos(hd), n[0] * std::sin(hd) - n[1] * std::cos(hd)};
    expectNear3(o.AxisX, ry[0], ry[1], ry[2], 1e-6, "turned x axis: the road's lateral");
    expectNear3(o.AxisZ, n[0], n[1], n[2], 1e-6, "turned z axis: the normal");
}

// 2 m beside the lane's outer edge: the pose keeps its start; only an object that moves at the
// start is told it is deactivated. A semitrailer before its routing is refused.
TEST_F(TrfPlaceTest, OffTheRoad)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
    const int route = r.route(link, 1);
    ASSERT_EQ(r.finish(), 0);
    for (int moves = 0; moves < 2; moves++) {
        Warns.clear();
        RouteObj a(r.road, route);
        a.o.Index = 7, a.o.StartS = 40, a.o.StartT = -1.75 - 2, a.o.FrameHeight = 0.5, a.o.Fr12CoM = 1;
        a.o.Movable = moves, a.o.MovesAtStart = moves, a.o.ObjClass = TrfCls_Bicycle;
        ASSERT_EQ(trafficObj_GetPosOnRoad_Start(r.road, &a.o, logErr, logWarn), 0);
        expectNear3(a.o.CoMPos, 40, -5.5, 0.5, 1e-4, "beside the road");
        EXPECT_EQ(has(Warns, "Moveable traffic object 7 is deactivated since placed outside of the road\n"), moves == 1)
            << all(Warns);
    }
    RouteObj lead(r.road, route), semi(r.road, route);
    semi.o.MotionKind = TrfMK_SemiTrailer, semi.o.Lead = &lead.o, semi.o.Index = 3, semi.o.StartS = -0.5;
    EXPECT_EQ(trafficObj_GetPosOnRoad_Start(r.road, &semi.o, logErr, logWarn), -1);
    EXPECT_TRUE(has(Errs, "Traffic object 3: Road position is outside of route/path\n")) << all(Errs);
}

// On a road banked by 0.1 a pedestrian stands upright, the road-relative rotation telling the
// same; a car leans with the road.
TEST_F(TrfPlaceTest, PedestrianUprightOnABankedRoad)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 100, {3.5}, {3.5}, 0.1);
    const int route = r.route(link, 1);
    ASSERT_EQ(r.finish(), 0);
    for (int moving = 0; moving < 2; moving++) {
        RouteObj a(r.road, route);
        a.o.MotionKind = TrfMK_Pedestrian, a.o.Movable = moving, a.o.StartS = 10, a.o.FrameHeight = 0.9;
        ASSERT_EQ(trafficObj_GetPosOnRoad_Start(r.road, &a.o, logErr, logWarn), 0);
        expectNear3(a.o.AxisZ, 0, 0, 1, 1e-12, "upright");
        expectNear3(a.o.CoMPos, 10, -1.75, -0.175 + 0.9, 1e-4, "on the surface, raised vertically");
        double g[9];
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                g[3 * i + j] = a.o.RoadRotMat[3 * i] * a.o.StartRotMat[j] + a.o.RoadRotMat[3 * i + 1] * a.o.StartRotMat[3 + j] +
                               a.o.RoadRotMat[3 * i + 2] * a.o.StartRotMat[6 + j];
        for (int i = 0; i < 9; i++) EXPECT_NEAR(g[i], a.o.GlobRotMat[i], 1e-12) << i;
    }
    RouteObj car(r.road, route);
    car.o.StartS = 10, car.o.FrameHeight = 0.5;
    ASSERT_EQ(trafficObj_GetPosOnRoad_Start(r.road, &car.o, logErr, logWarn), 0);
    const double nn = std::sqrt(1 + 0.01);
    expectNear3(car.o.AxisZ, 0, -0.1 / nn, 1 / nn, 1e-6, "with the road");
}

// A parked truck over a kink of the road (flat to s 20, then rising 0.2 per metre) stands on its
// four wheel contacts: pitched by the heights the road gives under its axles, its rear axle on
// the surface; one whose overhangs add up to more than its length keeps the road frame.
TEST_F(TrfPlaceTest, ParkedTruckOnItsWheels)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 60, {3.5}, {3.5});
    const tRoadNode1D e[3] = {{0, 0, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                              {20, 0, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                              {60, 8, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear}};
    const tRoadZProfile zp{3, const_cast<tRoadNode1D *>(e), 1, 0};
    ASSERT_EQ(RoadSetZProfile(r.road, RoadGetZProfileObjId(r.road, link, ROAD_OT_ELEVATION), &zp), 0);
    const int route = r.route(link, 1);
    ASSERT_EQ(r.finish(), 0);
    tStartPosRoadEval ge(r.road);
    auto height = [&](double x, double y) {
        const tRoadGeoEvalIn in{x, y, 10, 0, 0};
        tRoadGeoEvalRes g;
        EXPECT_EQ(RoadGeoEval(ge.h, nullptr, &in, &g), 0);
        return g.xyz[2];
    };
    ASSERT_NEAR(height(15, -1.75), 0, 1e-6);
    for (int tooLong = 0; tooLong < 2; tooLong++) {
        SCOPED_TRACE(tooLong ? "overhangs longer than the truck" : "on its wheels");
        RouteObj a(r.road, route);
        tStartPosTrfObj &o = a.o;
        o.ObjClass = TrfCls_Truck, o.StartKind = PosKind_Route, o.Length = 10, o.Width = 2.5, o.FrameHeight = 1;
        o.Fr12CoM = 4, o.OverhangFront = tooLong ? 6 : 1.2, o.OverhangRear = tooLong ? 5 : 2.2, o.StartS = 17;
        ASSERT_EQ(trafficObj_GetPosOnRoad_Start(r.road, &o, logErr, logWarn), 0);
        if (tooLong) {
            for (int i = 0; i < 9; i++) EXPECT_NEAR(o.GlobRotMat[i], o.RoadRotMat[i], 1e-12);
            expectNear3(o.CoMPos, 17, -1.75, 1, 1e-4, "on the road frame");
            continue;
        }
        // Axles at x 17 - 1.8 and 17 + 4.8 (the road frame is flat at the centre of mass).
        const double xR = 17 - 1.8, xF = 17 + 4.8, zR = height(xR, -1.75), zF = height(xF, -1.75);
        EXPECT_NEAR(zR, 0, 1e-6);
        EXPECT_GT(zF, 0.1);
        const double pitch = std::atan2(zF - zR, xF - xR);
        expectNear3(o.AxisX, std::cos(pitch), 0, std::sin(pitch), 1e-4, "pitched by the axles");
        expectNear3(o.BaseAxes, o.AxisX[0], o.AxisX[1], o.AxisX[2], 1e-12, "contact frame");
        // The rear axle's contact point, h below the frame, is on the surface.
        double ra[3];
        for (int i = 0; i < 3; i++) ra[i] = o.CoMPos[i] + (o.OverhangRear - o.Fr12CoM) * o.AxisX[i] - o.FrameHeight * o.AxisZ[i];
        EXPECT_NEAR(ra[2], height(ra[0], ra[1]), 1e-4);
        double fa[3];
        for (int i = 0; i < 3; i++)
            fa[i] = o.CoMPos[i] + (o.Length - o.Fr12CoM - o.OverhangFront) * o.AxisX[i] - o.FrameHeight * o.AxisZ[i];
        EXPECT_NEAR(fa[2], height(fa[0], fa[1]), 2e-3);
    }
}

// A tractor on a route and a semitrailer behind it: its king pin is the tractor's rear hitch,
// its x axis points from its own front hitch height above the road to the king pin.
TEST_F(TrfPlaceTest, SemitrailerKingPinAtTheTractorsHitch)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 20, 100, {3.5}, {3.5});
    const int route = r.route(link, 1);
    ASSERT_EQ(r.finish(), 0);
    const double hd = 20 * Deg;
    RouteObj tr(r.road, route), st(r.road, route);
    tr.o.StartS = 50, tr.o.FrameHeight = 1, tr.o.Fr12CoM = 3, tr.o.CoM2RearHitch = 2.5, tr.o.RearHitchZ = 1.2;
    ASSERT_EQ(trafficObj_GetPosOnRoad_Start(r.road, &tr.o, logErr, logWarn), 0);
    tStartPosTrfObj &s = st.o;
    s.MotionKind = TrfMK_SemiTrailer, s.ObjClass = TrfCls_Trailer, s.Lead = &tr.o, s.FrameHeight = 1.5;
    s.FrontHitchZ = 1.2, s.CoM2FrontHitch = 5, s.Fr12CoM = 6, s.StartS = 50 - 2.5 - 11, s.StartRot[1] = 0.3;
    ASSERT_EQ(trafficObj_GetPosOnRoad_Start(r.road, &s, logErr, logWarn), 0);
    const double kp[3] = {47.5 * std::cos(hd) + 1.75 * std::sin(hd), 47.5 * std::sin(hd) - 1.75 * std::cos(hd), 1.2};
    expectNear3(s.FrontHitchPos, kp[0], kp[1], kp[2], 1e-3, "king pin");
    expectNear3(s.AxisX, std::cos(hd), std::sin(hd), 0, 1e-6, "towards the king pin");
    expectNear3(s.CoMPos, kp[0] - 5 * std::cos(hd), kp[1] - 5 * std::sin(hd), 1.5, 1e-3, "centre of mass");
    EXPECT_EQ(s.StartRot[1], 0);
    // A king pin higher than the trailer's own front hitch pitches it up towards the pin.
    tr.o.RearHitchZ = 1.2 + 0.11;
    ASSERT_EQ(trafficObj_GetPosOnRoad_Start(r.road, &tr.o, logErr, logWarn), 0);
    ASSERT_EQ(trafficObj_GetPosOnRoad_Start(r.road, &s, logErr, logWarn), 0);
    EXPECT_NEAR(s.AxisX[2], 0.11 / std::hypot(11.0, 0.11), 1e-3);
}

// The trailer an object names: none, a trailer by name, a name of a car, an unknown name.
TEST_F(TrfPlaceTest, TrailerNamed)
{
    tStartPosTrfObj recs[3]{};
    strcpy(recs[0].Name, "Truck"), recs[0].ObjClass = TrfCls_Truck;
    strcpy(recs[1].Name, "Car"), recs[1].ObjClass = TrfCls_Car;
    strcpy(recs[2].Name, "Trl"), recs[2].ObjClass = TrfCls_Trailer;
    struct Case {
        const char *name;
        int want;
    } cases[] = {{nullptr, -1}, {"", -1}, {"Trl", 2}, {"Car", -2}, {"Nobody", -2}};
    for (const Case &c : cases) {
        Errs.clear();
        tInfo *inf = InfoNew();
        if (c.name) InfoSetStr(inf, "Traffic.0.TrailerName", c.name);
        EXPECT_EQ(startPos_traffic_GetTrailerId(inf, recs, 0, 3, logErr), c.want) << (c.name ? c.name : "-");
        const std::string invalid = std::string("Traffic object 0: Invalid trailer object '") +
                                    (c.name ? c.name : "") +
                                    "' (no traffic object of class Trailer), key "
                                    "'Traffic.0.TrailerName', file ''\n";
        EXPECT_EQ(has(Errs, invalid), c.want == -2) << all(Errs);
        InfoDelete(inf);
    }
}

// ---- routings and start checks ----

// The 120 m link in twelve lane sections again: twelve lane paths of 10 m in a row.
class TrfChainTest : public TrfPlaceTest {
  protected:
    tTestRoad r;
    int L = -1;
    std::vector<int> chain;
    void SetUp() override
    {
        TrfPlaceTest::SetUp();
        L = r.straight(0, 0, 0, 0, 120, {3.5}, {3.5});
        ASSERT_EQ(r.sectionsEvery(L, 10, 11), 0);
        ASSERT_EQ(r.finish(), 0);
        chain = r.sectionLanePaths(L, 1);
        ASSERT_EQ(chain.size(), 12u);
    }
};

// The routing from "Routing.Type" and "Routing.ObjId", or from the start of an object that does
// not move; the messages of the bad ones.
TEST_F(TrfChainTest, RoutingRead)
{
    std::string twelve, twentyOne;
    for (int id : chain) twelve += std::to_string(id) + " ";
    for (int i = 0; i < 21; i++) twentyOne += std::to_string(chain[size_t(i) % chain.size()]) + " ";
    const char *const limited = "Traffic object 1: Maximum number of dynamic paths exceeded. Value is limited to 10 "
                                "paths., key 'Traffic.1.Routing.ObjId', file ''\n";
    struct Case {
        const char *what;
        KV kv;
        int movable, rv, kind, nPaths, contMode;
        const char *err, *warn;
    } cases[] = {
        {"twelve paths", {{"Routing.Type", "Lane"}, {"Routing.ObjId", twelve}}, 1, 0, 2, 10, 2, nullptr, limited},
        // (a list of more than 20 gave no paths, without a word)
        {"twenty-one paths", {{"Routing.Type", "Path"}, {"Routing.ObjId", twentyOne}}, 1, 0, 2, 10, 1, nullptr,
         limited},
        {"a path list without continuation", {{"Routing.Type", "Off"}, {"Routing.ObjId", std::to_string(chain[3])}}, 1, 0, 2, 1, 0,
         nullptr, nullptr},
        {"no routing type", {}, 1, -1, 0, 0, 0, "Traffic object 1: No parameter found for routing type", nullptr},
        {"an unknown routing type", {{"Routing.Type", "Rail"}}, 1, -1, 0, 0, 0,
         "Traffic object 1: No parameter found for route/path selection\n", nullptr},
        {"a route without id", {{"Routing.Type", "Route"}}, 1, -1, 0, 0, 0,
         "Traffic object 1: Invalid Route ObjId '', key 'Traffic.1.Routing.ObjId', file ''\n", nullptr},
        {"a parked object's route start without id", {{"StartPos.Type", "Route"}}, 0, 0, 2, 0, 2, nullptr, nullptr},
        {"a moving object's route start without id, from the start", {{"StartPos.Type", "Route"}}, 2, -1, 0, 0, 0,
         "Traffic object 1: Invalid Route ObjId\n", nullptr},
        {"a parked object's lane start", {{"StartPos.Type", "Lane"}}, 0, 0, 2, 0, 2, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Errs.clear(), Warns.clear();
        tInfo *inf = InfoNew();
        for (const auto &[k, v] : c.kv) InfoSetStr(inf, ("Traffic.1." + k).c_str(), v.c_str());
        tStartPosTrfObj rec{};
        rec.Index = 1, rec.Movable = c.movable != 0;
        EXPECT_EQ(trafficObj_GetRouteInfo(inf, r.road, &rec, logErr, logWarn, c.movable == 2), c.rv) << all(Errs);
        if (c.rv == 0) {
            EXPECT_EQ(rec.Routing.Kind, c.kind);
            EXPECT_EQ(rec.Routing.nPaths, c.nPaths);
            EXPECT_EQ(rec.Routing.ContMode, c.contMode);
            if (c.nPaths == 10) {
                EXPECT_EQ(rec.Routing.PathObjId[9], chain[9]);
            }
        }
        if (c.err) {
            EXPECT_TRUE(has(Errs, c.err)) << all(Errs);
        } else {
            EXPECT_TRUE(Errs.empty()) << all(Errs);
        }
        if (c.warn) {
            EXPECT_TRUE(has(Warns, c.warn)) << all(Warns);
        }
        InfoDelete(inf);
    }
    // A semitrailer takes its lead's.
    tStartPosTrfObj lead{}, semi{};
    lead.Routing.Kind = 2, lead.Routing.nPaths = 1, lead.Routing.PathObjId[0] = chain[4];
    semi.MotionKind = TrfMK_SemiTrailer, semi.Index = 2;
    EXPECT_EQ(trafficObj_GetRouteInfo(nullptr, r.road, &semi, logErr, logWarn, 0), -1);
    EXPECT_TRUE(has(Errs, "Traffic object 2: No parameter found for route/path selection\n"));
    semi.Lead = &lead;
    ASSERT_EQ(trafficObj_GetRouteInfo(nullptr, r.road, &semi, logErr, logWarn, 0), 0);
    EXPECT_EQ(semi.Routing.PathObjId[0], chain[4]);
}

// A start s beyond the first path of a list moves the list on by at most the object's length;
// on a route it must lie within it.
TEST_F(TrfChainTest, StartAgainstTheRouting)
{
    struct Case {
        double s;
        int rv, first;
        double sOut;
        const char *err;
    } cases[] = {
        {5, 0, 0, 5, nullptr},
        {12, 0, 1, 2, nullptr},   // 2 m beyond the first path
        {10, 0, 0, 10, nullptr},  // at its end
        {15, -1, 0, 0, "Traffic object 4: Start road position is outside of route/path length (2)\n"}, // 5 m > 4.1 m
        {-1, -1, 0, 0, "Traffic object 4: Start road position must be positive (2)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s);
        Errs.clear();
        tStartPosTrfObj rec{};
        rec.Length = 4.1;
        ASSERT_EQ(startPos_trafficObj_SetDynPath(&rec.Routing, r.road, 5, chain.data(), 0, 1, logErr, logWarn, 4), 0);
        double s = c.s;
        EXPECT_EQ(trafficObj_CheckForStartPosition(r.road, &rec, &s, "Traffic object 4", " (2)", logErr, nullptr, nullptr), c.rv);
        if (c.rv == 0) {
            EXPECT_EQ(rec.Routing.PathObjId[0], chain[c.first]);
            EXPECT_EQ(rec.Routing.nPaths, 5 - c.first);
            EXPECT_NEAR(s, c.sOut, 1e-9);
        } else {
            EXPECT_TRUE(has(Errs, c.err)) << all(Errs);
        }
    }
    // Beyond the list with a continuation along the lane: the successors are looked up.
    tStartPosTrfObj rec{};
    rec.Length = 4.1, rec.HasTrailer = 1;
    ASSERT_EQ(startPos_trafficObj_SetDynPath(&rec.Routing, r.road, 1, chain.data(), 2, 1, logErr, logWarn, 4), 0);
    double s = 13;
    ASSERT_EQ(trafficObj_CheckForStartPosition(r.road, &rec, &s, "T", "", logErr, nullptr, nullptr), 0) << all(Errs);
    EXPECT_EQ(rec.Routing.PathObjId[0], chain[1]);
    EXPECT_NEAR(s, 3, 1e-9);
    ASSERT_EQ(rec.nHitchPaths, 1); // the path passed, for the trailer behind
    EXPECT_EQ(rec.HitchPathObjId[0], chain[0]);
}

// Routes: a closed one takes a negative s from its end and wraps one beyond it (but not more
// than a lap); an open one refuses both.
TEST_F(TrfPlaceTest, StartOnRoutes)
{
    tTestRoad r;
    const int loop = r.circleLoopRoute(100 / (2 * M_PI));
    const int link = r.straight(0, 300, 0, 0, 100, {3.5}, {3.5});
    const int open = r.route(link, 1);
    ASSERT_EQ(r.finish(), 0);
    const double L = RoadRouteObjGetLength(r.road, loop);
    struct Case {
        int route;
        double s;
        int rv;
        double sOut;
        const char *err;
    } cases[] = {
        {loop, -10, 0, L - 10, nullptr},
        {loop, L + 5, 0, 5, nullptr},
        // More than a lap beyond the end is no place on it.
        {loop, 2 * L + 5, -1, 0, "O: Start road position is outside of route/path length\n"},
        {open, 50, 0, 50, nullptr},
        {open, -0.5, -1, 0, "O: Start road position must be positive\n"},
        {open, 100.5, -1, 0, "O: Start road position is outside of route/path length\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s);
        Errs.clear();
        tStartPosTrfObj rec{};
        rec.Routing.Kind = 0, rec.Routing.RouteObjId = c.route;
        double s = c.s;
        EXPECT_EQ(trafficObj_CheckForStartPosition(r.road, &rec, &s, "O", "", logErr, nullptr, nullptr), c.rv);
        if (c.rv == 0) {
            EXPECT_NEAR(s, c.sOut, 1e-6);
        } else {
            EXPECT_TRUE(has(Errs, c.err)) << all(Errs);
        }
    }
}

// ---- services ----

// Toggle positions 10 and 20: drivable above 10 up to 20 when the state before the first
// toggle is "not drivable", the opposite with it set; without toggles the flag alone.
TEST_F(TrfPlaceTest, DrivableStartSection)
{
    double toggles[2] = {10, 20};
    struct Case {
        int flag;
        double s;
        int drivable, section;
    } cases[] = {
        {0, 5, 0, 0},  {0, 10, 0, 0}, {0, 15, 1, 0}, {0, 20, 1, 0}, {0, 25, 0, 0},
        {1, 5, 1, -1}, {1, 10, 1, -1}, {1, 15, 0, 0}, {1, 20, 0, 0}, {1, 25, 1, 1},
    };
    for (const Case &c : cases) {
        tRoadPath p{};
        p.nWidthSwitch = 2, p.widthSwitchS = toggles, p.widthOkAtStart = c.flag;
        int section = 99;
        EXPECT_EQ(StartPos_StartSectionDrivable(&p, c.s, &section), c.drivable) << c.flag << " " << c.s;
        if (c.drivable) {
            EXPECT_EQ(section, c.section) << c.flag << " " << c.s;
        }
    }
    tRoadPath none{};
    int section = 99;
    EXPECT_EQ(StartPos_StartSectionDrivable(&none, 3, &section), 0);
    none.widthOkAtStart = 1;
    EXPECT_EQ(StartPos_StartSectionDrivable(&none, 3, &section), 1);
    EXPECT_EQ(section, -1);
    EXPECT_EQ(StartPos_StartSectionDrivable(nullptr, 3, &section), 0);
}

// The traffic generator takes the road path of driving lanes, none of a roadside lane (kind 5).
TEST_F(TrfPlaceTest, RoadPathOfDrivingLanesOnly)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
    const int ls = RoadGetLinkLSObjId(r.road, link, 0);
    tRoadLane side{2, 2, RNI_Linear, ROAD_LANE_ROADSIDE, {0, 0, 0}, 0, nullptr};
    const int roadside = RoadAddLane(r.road, ls, 1, &side, -1);
    ASSERT_GE(roadside, 0);
    ASSERT_EQ(r.finish(), 0);
    int *lanes = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(r.road, ls, 1, &lanes), 2);
    const int driving = lanes[0] == roadside ? lanes[1] : lanes[0];
    free(lanes);
    const tRoadPath *p = StartPos_GetRoadPathFromLanePathIfValid(r.road, driving);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->objId, RoadLaneGetLanePathObjId(r.road, driving));
    EXPECT_EQ(StartPos_GetRoadPathFromLanePathIfValid(r.road, roadside), nullptr);
    EXPECT_EQ(StartPos_GetRoadPathFromLanePathIfValid(r.road, link), nullptr);
}

// A semitrailer adjusted behind a lead that starts 5 m into the east path: 9 m back it stands
// 4 m (path s) before the east path's start, on a junction path that leads there.
TEST_F(TrfBehindTest, AdjustedSemitrailerOnThePredecessor)
{
    tStartPosRoadEval eh(r.road);
    tStartPosRouting rt{};
    ASSERT_EQ(startPos_trafficObj_SetDynPath(&rt, r.road, 1, &E, 2, 1, logErr, logWarn, 0), 0);
    const double lead[17] = {15, -1.75, 1.5, 1, 0, 0, 0, 0, 1, 1.0, 1.2, 1.0, 5, 0, 0, 0, 0};
    tTrfObjStartRec out{};
    tTrfAdjustReq q{};
    q.Routing = &rt, q.EvalHdl = eh.h, q.Lead = lead, q.MotionKind = TrfMK_SemiTrailer, q.ObjClass = TrfCls_Trailer;
    q.Number = 6, q.FrameHeight = 1.5, q.Fr12CoM = 6, q.FrontHitchZ = 1.2, q.CoM2FrontHitch = 5, q.CoM2RearAxleSemi = 3;
    q.LogErrF = logErr, q.LogWarnF = logWarn, q.Out = &out;
    Position_RotMatZYX(0, 0, 0, q.RotMat);
    ASSERT_EQ(TrafficObj_AdjustStartPosForFirstMan(r.road, &q), 0) << all(Errs);
    const tRoadPath *pred = RoadGetRoadPathByObjId(r.road, rt.PathObjId[0]);
    ASSERT_NE(pred, nullptr);
    EXPECT_NE(pred->objId, E);
    EXPECT_EQ(rt.PathObjId[1], E);
    EXPECT_NEAR(q.S, pred->length - 4, 1e-6);
    EXPECT_EQ(out.nPaths, 2);
    // Its rear axle stands there on the ground (path s of the turn, which is not its chord).
    tStartPosFrame f;
    ASSERT_EQ(startPos_PathFrame(r.road, pred->objId, pred->length - 4, 0, &f), 0);
    expectNear3(out.RoadRes.xyz, f.Pos[0], f.Pos[1], f.Pos[2], 1e-6, "rear axle");
    EXPECT_NEAR(out.CoMPos[3], 15 - 1, 1e-3); // the king pin at the lead's hitch
}

// A teleport to a route position: placed with its centre of mass there, the routing kept.
TEST_F(TrfPlaceTest, Teleport)
{
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
    const int route = r.route(link, 1);
    ASSERT_EQ(r.finish(), 0);
    RouteObj a(r.road, route);
    tOrientationDesc o{};
    tPositionDesc target;
    target.Kind = PosKind_Route, target.ObjId = route, target.s = 30, target.t = 0.5, target.Orient = &o;
    tTrfObjStartRec out{};
    tTrfTeleportReq q{};
    q.Routing = &a.o.Routing, q.EvalHdl = a.o.EvalHdl, q.Target = &target, q.Number = 3, q.FrameHeight = 0.7;
    q.Fr12CoM = 2, q.LogErrF = logErr, q.LogWarnF = logWarn, q.Out = &out;
    ASSERT_EQ(TrafficObj_CalcTeleportPosition(r.road, &q), 0) << all(Errs);
    EXPECT_NEAR(out.StartS, 32, 1e-9);
    expectNear3(out.CoMPos, 32, -1.25, 0.7, 1e-6, "centre of mass");
    expectNear3(out.Fr1Pos, 30, -1.25, 0.7, 1e-6, "frame origin");
    EXPECT_EQ(out.RouteObjId, route);
    // A route of custom paths cannot be placed without its evaluation: said, not swallowed.
    target.Kind = PosKind_RouteCurve;
    Errs.clear();
    EXPECT_EQ(TrafficObj_CalcTeleportPosition(r.road, &q), -1);
    EXPECT_TRUE(has(Errs, "Traffic object 3: ")) << all(Errs);
}

// 12 m beside the route where it crosses the junction, where the route evaluation finds no
// road: the start is taken at the route's centre, moved across by t along the lateral there and
// raised vertically.
TEST_F(TrfBehindTest, OffTheRoadBesideAJunctionPath)
{
    RouteObj a(r.road, route);
    a.o.StartS = 60, a.o.StartT = -12, a.o.FrameHeight = 0.5, a.o.Fr12CoM = 1, a.o.Index = 2;
    ASSERT_EQ(trafficObj_GetPosOnRoad_Start(r.road, &a.o, logErr, logWarn), 0);
    tStartPosFrame f;
    ASSERT_EQ(startPos_RouteFrame(r.road, route, 1, 60, 0, &f), 0);
    ASSERT_NEAR(f.Pos[0], 0, 1e-6);
    EXPECT_EQ(a.o.RoadRes.onJunction, 1);
    double lat[3];
    for (int k = 0; k < 3; k++) lat[k] = a.o.RoadRes.tuv[k];
    for (int k = 0; k < 3; k++) EXPECT_NEAR(a.o.CoMPos[k], f.Pos[k] - 12 * lat[k] + (k == 2 ? 0.5 : 0), 1e-6) << k;
    expectNear3(a.o.AxisZ, 0, 0, 1, 1e-12, "vertical");
    EXPECT_NEAR(a.o.CoMPos[1], -1.75 - 12, 1e-3);
}

} // namespace
