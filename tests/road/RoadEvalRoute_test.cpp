// Positions along routes of the network: on a straight link along x with z = 1 + 0.01 x + 0.02 t
// one route follows the right lane (along the link), one the left lane (against it); route s and
// t from x/y and back, the surface frame in the driving direction, slopes, widths and lanes by
// hand; a closed route on a circular link wraps route s at its loop; the codes of binding and
// of a handle without route.
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/eval/RoadEval_Internal.h"
#include "road/network/RoadLink.h"
#include "road/eval/RoadLookUp.h"
#include "road/core/RoadMemory.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadUserPath.h"
#include "road/network/RoadPathNode.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class RoadEvalRouteTest : public RoadRouteNetTest {
  protected:
    std::vector<tRoadEvalHdl> handles;
    int lk = -1, rRight = -1, rLeft = -1;

    void TearDown() override
    {
        for (tRoadEvalHdl h : handles) RoadDeleteRoadEval(h);
        RoadRouteNetTest::TearDown();
    }
    tRoadEvalHdl handle(int route, int pathMode)
    {
        tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x800, nullptr);
        EXPECT_NE(h, nullptr);
        handles.push_back(h);
        EXPECT_EQ(RoadEvalSetRouteByObjId(h, route, pathMode), 0);
        return h;
    }
    void straightRoad()
    {
        lk = link(0, 0, 100, 0, {3.5}, {3.5});
        setProfile(lk, ROAD_OT_ELEVATION,
                   {{0, 1, 0.01, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                    {0, 2, 0.01, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}});
        setProfile(lk, ROAD_OT_SLOPE, {lin(0, 0.02), lin(0, 0.02, RLR_Node1)});
        ASSERT_EQ(update(), 0) << lastMsg();
        rRight = route({lanePath(lk, 1)}, "Right");
        rLeft = route({lanePath(lk, 0)}, "Left");
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    }
    static double z(double x, double y) { return 1 + 0.01 * x + 0.02 * y; }    // A full circle of radius R (its right lane 3.5 m wide; with w0 > 0 a left lane widening
    // linearly from w0 to w1 round the circle) with its lane path up to s 10, a user path round
    // to the start point and one on to s 10, lane centre 1.75 m right: the route of the three,
    // finished; its loop begins at route s 10 and is the circle long.
    void loopRoad(double R, int *r, double w0 = 0, double w1 = 0)
    {
        tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        lk = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_TurnLeft;
        seg.p[0] = R, seg.p[1] = 360;
        ASSERT_GE(RoadAddSegment(road, lk, &seg, -1), 0);
        const int ls = section(lk, 0, {}, {3.5});
        const tRoadLane left{w0, w1, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        if (w0 > 0) {
            ASSERT_GE(RoadAddLane(road, ls, 0, &left, -1), 0) << lastMsg();
        }
        ASSERT_EQ(update(), 0);
        const auto user = [&](double s0, int ref0, double s1, int ref1) {
            tRoadUserPath up{1, -1, -1, -1, -1, 1};
            const int id = RoadAddUserPath(road, lk, &up);
            tRoadPathSTNode a{s0, -1.75, 0, ref0, lk}, b{s1, -1.75, 0, ref1, lk};
            EXPECT_GE(RoadAddPathSTNode(road, id, &a), 0);
            EXPECT_GE(RoadAddPathSTNode(road, id, &b), 0);
            return id;
        };
        const int u1 = user(10, RLR_Node0, 0, RLR_Node1), u2 = user(0, RLR_Node0, 10, RLR_Node0);
        ASSERT_EQ(update(), 0);
        *r = route({lanePath(lk, 1), u1, u2}, "Loop");
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    }
};

TEST_F(RoadEvalRouteTest, StraightLinkBothWaysByHand)
{
    straightRoad();
    ASSERT_NEAR(RoadRouteObjGetLength(road, rRight), 100, 1e-9);
    struct tCase {
        int *route;
        int dir;       // +1 along the link, -1 against it
        double tLane;  // centre of the route's lane on the link
        double x, y;
    } cases[] = {{&rRight, 1, -1.75, 20, -1.75}, {&rRight, 1, -1.75, 63.3, -0.4}, {&rRight, 1, -1.75, 90, 1.2},
                 {&rLeft, -1, 1.75, 20, 1.75},   {&rLeft, -1, 1.75, 63.3, 0.4},    {&rLeft, -1, 1.75, 90, -2.9}};
    for (const tCase &c : cases)
        for (int pathMode = 0; pathMode < 2; pathMode++) {
            tRoadEvalHdl h = handle(*c.route, pathMode);
            const double s = c.dir > 0 ? c.x : 100 - c.x;
            const double t = c.dir * c.y - (pathMode ? c.dir * c.tLane : 0);
            const tRoadRouteEvalIn fromXY{-1, 0, c.x, c.y, 5};
            tRoadRouteEvalExtRes e{};
            ASSERT_EQ(RoadRouteEvalExt(h, nullptr, 1, &fromXY, &e), 0) << c.x << " " << c.y;
            EXPECT_NEAR(e.s, s, 1e-6);
            EXPECT_NEAR(e.t, t, 1e-6);
            EXPECT_NEAR(e.xyz[2], z(c.x, c.y), 1e-6);
            EXPECT_NEAR(e.suv[0], c.dir, 1e-3);
            EXPECT_NEAR(e.suv[1], 0, 1e-9);
            EXPECT_NEAR(e.tuv[1], c.dir, 1e-3);
            EXPECT_NEAR(e.LongSlope, c.dir * 0.01, 1e-6);
            EXPECT_NEAR(e.LatSlope, c.dir * 0.02, 1e-6);
            // The carriageway borders left and right of travel; in path mode the path's lane
            // around the path's centre.
            EXPECT_NEAR(e.Width[0], pathMode ? 1.75 : 3.5, 1e-9);
            EXPECT_NEAR(e.Width[1], pathMode ? 1.75 : 3.5, 1e-9);
            EXPECT_NEAR(e.tPathOff, c.dir * c.tLane, 1e-9);
            EXPECT_NEAR(e.s2Start, s, 1e-6);
            EXPECT_NEAR(e.s2End, 100 - s, 1e-6);
            EXPECT_EQ(e.LinkObjId, lk);
            EXPECT_EQ(e.onJunction, 0);
            ASSERT_NE(e.Path, nullptr);
            // The driving direction's lanes: one lane on either side of travel.
            EXPECT_EQ(e.Lanes.nLeft, 1);
            EXPECT_EQ(e.Lanes.nRight, 1);
            // And back from route s/t to the same point.
            const tRoadRouteEvalIn fromST{s, t, 0, 0, 0};
            tRoadRouteEvalRes r{};
            ASSERT_EQ(RoadRouteEval(h, nullptr, 0, &fromST, &r), 0);
            EXPECT_NEAR(r.xyz[0], c.x, 1e-6);
            EXPECT_NEAR(r.xyz[1], c.y, 1e-6);
            EXPECT_NEAR(r.xyz[2], z(c.x, c.y), 1e-6);
            EXPECT_NEAR(r.s, s, 1e-9);
            EXPECT_NEAR(r.LongSlope, c.dir * 0.01, 1e-6);
            const double n = std::sqrt(1 + 0.01 * 0.01 + 0.02 * 0.02);
            EXPECT_NEAR(r.nuv[0], -0.01 / n, 1e-6);
            EXPECT_NEAR(r.nuv[1], -0.02 / n, 1e-6);
        }
}

// A right lane widening from 3.5 m to 5.5 m over a straight link of 100 m along x, on a crest
// z = 1e-4 s²: its centre runs at t = -(1.75 + 0.01 s), 0.01 m per metre to the right. Bound in
// path mode, the route's frame follows the lane path: at s 50 its forward vector points 0.01 to
// the right of x, its widths are the lane's 2.25 m either side of the path, its vertical
// curvature is the crest's along the path, and its lanes are listed around the path's centre.
// Outside path mode the frame is the link's and the widths the carriageway's borders.
TEST_F(RoadEvalRouteTest, PathModeFollowsAWideningLane)
{
    lk = link(0, 0, 100, 0, {3.5}, {});
    const tRoadLane widening{3.5, 5.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    ASSERT_GE(RoadAddLane(road, RoadGetLinkLSObjId(road, lk, 0), 1, &widening, -1), 0);
    setProfile(lk, ROAD_OT_ELEVATION,
               {{0, 0, 0, 1e-4, 0, RLR_Node0, RNI_Cubic}, {0, 1, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}});
    ASSERT_EQ(update(), 0) << lastMsg();
    const int path = lanePath(lk, 1);
    const int r = route({path}, "Widening");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();

    const double dz = 2e-4 * 50, kS = 2e-4 / std::pow(1 + dz * dz, 1.5); // z' and the crest's curvature at s 50
    const double a = std::atan(-0.01);
    for (int pathMode = 0; pathMode < 2; pathMode++) {
        SCOPED_TRACE(pathMode ? "path mode" : "route mode");
        tRoadEvalHdl h = handle(r, pathMode);
        const tRoadRouteEvalIn in{50, 0.3, 0, 0, 0};
        tRoadRouteEvalRes res;
        tRoadRouteEvalExtRes ext;
        ASSERT_EQ(RoadRouteEval(h, nullptr, 0, &in, &res), 0);
        ASSERT_EQ(RoadRouteEvalExt(h, nullptr, 0, &in, &ext), 0);
        for (const auto *v : {&res.suv, &ext.suv}) {
            EXPECT_NEAR(std::atan2((*v)[1], (*v)[0]), pathMode ? a : 0, 1e-9);
            EXPECT_NEAR(std::hypot((*v)[0], (*v)[1], (*v)[2]), 1, 1e-12);
        }
        // The lateral vector: to the left, across the forward vector in the surface plane.
        const auto dot = [](const double *u, const double *v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
        EXPECT_GT(res.tuv[1], 0.999);
        EXPECT_NEAR(dot(res.tuv, res.suv), 0, 1e-12);
        EXPECT_NEAR(dot(res.tuv, res.nuv), 0, 1e-12);
        EXPECT_NEAR(dot(res.suv, res.nuv), 0, 1e-12);
        EXPECT_NEAR(res.LongSlope, pathMode ? dz * std::cos(a) : dz, 1e-9);
        EXPECT_NEAR(res.CurveZ, pathMode ? kS * std::cos(a) * std::cos(a) : kS, 1e-12);
        EXPECT_NEAR(ext.CurveZ, res.CurveZ, 1e-15);
        EXPECT_NEAR(res.CurveXY, 0, 1e-9);
        // The point: 0.3 m left of the lane centre in path mode, at route t 0.3 outside it.
        EXPECT_NEAR(res.xyz[1], pathMode ? -(1.75 + 0.5) + 0.3 : 0.3, 1e-9);
        for (const double *w : {res.Width, ext.Width}) {
            EXPECT_NEAR(w[0], pathMode ? 2.25 : 3.5, 1e-9);
            EXPECT_NEAR(w[1], pathMode ? 2.25 : 4.5, 1e-9);
        }
        double gw[2];
        ASSERT_EQ(RoadRouteGetWidth(h, 50, gw), 0);
        EXPECT_NEAR(gw[0], pathMode ? 2.25 : 3.5, 1e-9);
        EXPECT_NEAR(gw[1], pathMode ? 2.25 : 4.5, 1e-9);
        // A point in the left lane: in path mode the lanes are listed around the path's centre,
        // which lies in the right one.
        const tRoadRouteEvalIn left{-1, 0, 50, 1.0, 5};
        ASSERT_EQ(RoadRouteEval(h, nullptr, 1, &left, &res), 0);
        EXPECT_EQ(res.Lanes.ActIsRight, pathMode ? 1 : 0);
        EXPECT_EQ(res.Lanes.iAct, 0);
        if (pathMode) {
            // The path query of the same lane path at the same point gives the same frame.
            tRoadPathGeoEvalRes pr;
            const tRoadPathGeoEvalIn pin{0, 0, 50, 1.0, 5, path, -1};
            ASSERT_EQ(RoadPathGeoEval(h, nullptr, 1, &pin, &pr), 0);
            for (int i = 0; i < 3; i++) {
                EXPECT_NEAR(res.suv[i], pr.suv[i], 1e-12);
                EXPECT_NEAR(res.tuv[i], pr.tuv[i], 1e-12);
            }
            EXPECT_NEAR(res.CurveZ, pr.CurveZ, 1e-15);
            EXPECT_NEAR(res.LongSlope, pr.LongSlope, 1e-12);
        }
    }
}

// A route against its link (the left lane, driven towards -x) lists its lanes in the driving
// direction around its own t: a point at y = 1 lies in the lane right of travel, y = 2.5 m in
// the same lane, y = -1 in the lane left of travel.
TEST_F(RoadEvalRouteTest, RouteAgainstItsLinkFindsTheLaneUnderThePoint)
{
    straightRoad();
    tRoadEvalHdl h = handle(rLeft, 0);
    const struct {
        double y;
        int isRight;
    } cases[] = {{1.0, 1}, {2.5, 1}, {-1.0, 0}};
    for (const auto &c : cases) {
        const tRoadRouteEvalIn in{-1, 0, 40, c.y, 5};
        tRoadRouteEvalRes res;
        ASSERT_EQ(RoadRouteEval(h, nullptr, 1, &in, &res), 0);
        EXPECT_NEAR(res.t, -c.y, 1e-9) << c.y;
        EXPECT_EQ(res.Lanes.ActIsRight, c.isRight) << c.y;
        EXPECT_EQ(res.Lanes.iAct, 0) << c.y;
    }
}

// Binding in path mode switches the handle to it, and with the curvature flag adds the lateral
// vector's; binding again without path mode leaves the mode as it was.
TEST_F(RoadEvalRouteTest, BindingInPathModeKeepsTheModeAndAddsTheLateralFlag)
{
    straightRoad();
    for (const int flags : {ROAD_EVAL_NORMAL | ROAD_EVAL_CURVXY, int(ROAD_EVAL_NORMAL)}) {
        tRoadEvalHdl h = RoadNewRoadEval(road, 1, flags, nullptr);
        handles.push_back(h);
        ASSERT_EQ(RoadEvalSetRouteByObjId(h, rRight, 1), 0);
        EXPECT_EQ(h->evalFlags, flags | (flags & ROAD_EVAL_CURVXY ? ROAD_EVAL_LATERAL : 0));
        ASSERT_EQ(RoadEvalSetRouteByObjId(h, rLeft, 0), 0);
        EXPECT_EQ(h->route.pathMode, 1);
        // Still in path mode: route t from the left lane's centre (t 1.75 against the link).
        const tRoadRouteEvalIn in{-1, 0, 50, 1.0, 5};
        tRoadRouteEvalRes r;
        ASSERT_EQ(RoadRouteEval(h, nullptr, 1, &in, &r), 0);
        EXPECT_NEAR(r.t, 0.75, 1e-9);
    }
}

TEST_F(RoadEvalRouteTest, OffTheRouteAndBadInput)
{
    straightRoad();
    tRoadEvalHdl h = handle(rRight, 0);
    tRoadRouteEvalRes r{};
    r.s = -7;
    const tRoadRouteEvalIn beyond{130, 0, 0, 0, 0}, away{-1, 0, 50, 40, 0};
    EXPECT_EQ(RoadRouteEval(h, nullptr, 0, &beyond, &r), -1);
    EXPECT_EQ(RoadRouteEval(h, nullptr, 1, &away, &r), -1);
    EXPECT_EQ(r.s, -7); // untouched
    // Binding: an id that names no route is refused and the binding stays.
    EXPECT_EQ(RoadEvalSetRouteByObjId(h, lk, 0), ROAD_ERR_NO_ROUTE);
    EXPECT_EQ(RoadEvalSetRouteByObjId(h, 99999, 0), ROAD_ERR_NO_ROUTE);
    EXPECT_EQ(RoadEvalGetRouteObjId(h), rRight);
    EXPECT_EQ(RoadEvalGetRoute(h), RoadRouteObjIdGetRouteId(road, rRight));
    // A handle without route, a missing handle.
    tRoadEvalHdl none = RoadNewRoadEval(road, 1, 0x800, nullptr);
    handles.push_back(none);
    const tRoadRouteEvalIn on{10, 0, 0, 0, 0};
    EXPECT_EQ(RoadEvalGetRouteObjId(none), -1);
    EXPECT_EQ(RoadRouteEval(none, nullptr, 0, &on, &r), ROAD_ERR_ROUTE_HDL);
    EXPECT_EQ(RoadRouteEval(nullptr, nullptr, 0, &on, &r), ROAD_ERR_NO_HANDLE);
    EXPECT_EQ(RoadEvalSetRouteByObjId(nullptr, rRight, 0), ROAD_ERR_NO_HANDLE);
    // The checks in their order: handle, road, route, then the road's validity.
    RoadSetInvalid(road);
    EXPECT_EQ(RoadRouteEval(none, nullptr, 0, &on, &r), ROAD_ERR_ROUTE_HDL);
    EXPECT_EQ(RoadRouteEval(h, nullptr, 0, &on, &r), ROAD_ERR_NOT_VALID);
    RoadResetRoadEval(none, nullptr);
    EXPECT_EQ(RoadRouteEval(none, nullptr, 0, &on, &r), ROAD_ERR_ROAD);
    EXPECT_EQ(r.s, -7);
}

// The lane lists of the route and path results are filled only when the flags ask for them:
// without them the counts are 0 and the entries stay as the caller left them; with them the one
// lane on either side of travel (3.5 m, centres at t +-1.75 m, the point on the right lane along
// the link) fills the first entry of each list and the entries beyond are zeroed. The route
// results ask by 0x200, the path result also by its widths (0x100), which it alone fills: the
// lane path's edges 1.75 m either side of its centre, seen from path t 0.75 m. Every other field
// is zeroed before the query fills it.
TEST_F(RoadEvalRouteTest, LaneListsAreFilledOnlyAsTheFlagsAsk)
{
    straightRoad();
    const int path = lanePath(lk, 1);
    constexpr double Mark = 77.0;
    const struct {
        int flags;
        bool routeLanes, pathLanes, pathWidths;
    } cases[] = {
        {ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT, false, false, false},
        {ROAD_EVAL_NORMAL | ROAD_EVAL_LANES, true, true, false},
        {ROAD_EVAL_NORMAL | ROAD_EVAL_WIDTH, false, true, true},
        {ROAD_EVAL_NORMAL | ROAD_EVAL_LANES | ROAD_EVAL_WIDTH, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        tRoadEvalHdl h = RoadNewRoadEval(road, 1, c.flags, nullptr);
        handles.push_back(h);
        ASSERT_EQ(RoadEvalSetRouteByObjId(h, rRight, 0), 0);
        const tRoadRouteEvalIn in{-1, 0, 40, -1.0, 5};
        tRoadRouteEvalRes r;
        tRoadRouteEvalExtRes e;
        tRoadPathGeoEvalRes pr;
        const auto mark = [&](auto &res) {
            for (auto &l : res.Lanes.Left) l.Width = Mark;
            for (auto &l : res.Lanes.Right) l.Width = Mark;
            res.Lanes.nLeft = res.Lanes.nRight = 9;
            res.CurveXY = Mark; // no curvature asked: zeroed
            res.Width[0] = res.Width[1] = Mark;
        };
        mark(r), mark(e), mark(pr);
        e.Lanes.dLeft = e.Lanes.dRight = pr.Lanes.dLeft = pr.Lanes.dRight = Mark;
        ASSERT_EQ(RoadRouteEval(h, nullptr, 1, &in, &r), 0);
        ASSERT_EQ(RoadRouteEvalExt(h, nullptr, 1, &in, &e), 0);
        const tRoadPathGeoEvalIn pin{0, 0, 40, -1.0, 5, path, -1};
        ASSERT_EQ(RoadPathGeoEval(h, nullptr, 1, &pin, &pr), 0);
        EXPECT_NEAR(r.s, 40, 1e-6);
        EXPECT_NEAR(pr.t, 0.75, 1e-6);
        const auto check = [&](const auto &res, const char *what, bool lanes) {
            SCOPED_TRACE(what);
            EXPECT_EQ(res.CurveXY, 0);
            EXPECT_EQ(res.Lanes.nLeft, lanes ? 1 : 0);
            EXPECT_EQ(res.Lanes.nRight, lanes ? 1 : 0);
            EXPECT_EQ(res.Lanes.iAct, 0);
            EXPECT_EQ(res.Lanes.ActIsRight, lanes ? 1 : 0); // the point lies in the lane right of travel
            EXPECT_EQ(res.Lanes.Left[0].Width, lanes ? 3.5 : Mark);
            EXPECT_EQ(res.Lanes.Right[0].Width, lanes ? 3.5 : Mark);
            if (lanes) {
                EXPECT_NEAR(res.Lanes.Left[0].tMidLane, 1.75, 1e-9);
                EXPECT_NEAR(res.Lanes.Right[0].tMidLane, -1.75, 1e-9);
            }
            for (int i = 1; i < ROAD_LANELIST_MAX; i++) {
                EXPECT_EQ(res.Lanes.Left[i].Width, lanes ? 0 : Mark) << i;
                EXPECT_EQ(res.Lanes.Right[i].Width, lanes ? 0 : Mark) << i;
            }
        };
        // The extended lists name the lanes and the border distances: 3.5 m left, 2.5 m right
        // of the point at t -1; not asked, they are zeroed with the record.
        const auto checkExt = [&](const auto &res, const char *what, bool lanes) {
            SCOPED_TRACE(what);
            check(res, what, lanes);
            EXPECT_NEAR(res.Lanes.dLeft, lanes ? 4.5 : 0, 1e-6);
            EXPECT_NEAR(res.Lanes.dRight, lanes ? 2.5 : 0, 1e-6);
            if (lanes) {
                EXPECT_GE(res.Lanes.Right[0].LaneObjId, 0);
                EXPECT_EQ(res.Lanes.LaneObjId, res.Lanes.Right[0].LaneObjId);
            }
        };
        check(r, "route", c.routeLanes);
        checkExt(e, "route, extended", c.routeLanes);
        checkExt(pr, "path", c.pathLanes);
        EXPECT_NEAR(pr.Width[0], c.pathWidths ? 1.0 : 0, 1e-6);
        EXPECT_NEAR(pr.Width[1], c.pathWidths ? 2.5 : 0, 1e-6);
    }
}

// Binding by name and by route id, and the widths at a route s: the borders (left 3.5 m, right
// 3.0 + 2.5 m) seen in the driving direction, or in path mode the route lane's half width.
TEST_F(RoadEvalRouteTest, BindingByNameAndIdAndTheWidthsAlongTheRoute)
{
    lk = link(0, 0, 100, 0, {3.5}, {3.0, 2.5});
    ASSERT_EQ(update(), 0) << lastMsg();
    rRight = route({lanePath(lk, 1)}, "Right");
    rLeft = route({lanePath(lk, 0)}, "Left");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x800, nullptr);
    handles.push_back(h);
    double w[2] = {-1, -1};
    EXPECT_EQ(RoadRouteGetWidth(h, 10, w), -1); // no route bound
    EXPECT_EQ(w[0], 0);
    struct {
        const char *name;
        int *route;
        int pathMode;
        double left, right;
    } const cases[] = {
        {"Right", &rRight, 0, 3.5, 5.5}, {"Left", &rLeft, 0, 5.5, 3.5},
        {"Right", &rRight, 1, 1.5, 1.5}, {"Left", &rLeft, 1, 1.75, 1.75},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " path mode " << c.pathMode);
        RoadResetRoadEval(h, road);
        if (c.pathMode) {
            ASSERT_EQ(RoadEvalSetRoute(h, RoadRouteObjIdGetRouteId(road, *c.route), 1), 0);
        } else {
            ASSERT_EQ(RoadEvalSetRouteByName(h, c.name, 0), 0);
        }
        EXPECT_EQ(RoadEvalGetRouteObjId(h), *c.route);
        for (double s : {0.0, 37.0, 100.0}) {
            ASSERT_EQ(RoadRouteGetWidth(h, s, w), 0) << s;
            EXPECT_NEAR(w[0], c.left, 1e-9) << s;
            EXPECT_NEAR(w[1], c.right, 1e-9) << s;
        }
        EXPECT_EQ(RoadRouteGetWidth(h, 130, w), -1);
    }
    // Names and ids that name no route leave the binding as it is.
    EXPECT_EQ(RoadEvalSetRouteByName(h, "Nowhere", 0), ROAD_ERR_NO_ROUTE);
    EXPECT_EQ(RoadEvalSetRouteByName(h, nullptr, 0), ROAD_ERR_NO_ROUTE);
    EXPECT_EQ(RoadEvalSetRoute(h, 9999, 0), ROAD_ERR_NO_ROUTE);
    EXPECT_EQ(RoadEvalGetRouteObjId(h), rLeft);
    EXPECT_EQ(RoadEvalSetRouteByName(nullptr, "Right", 0), ROAD_ERR_NO_HANDLE);
    EXPECT_EQ(RoadEvalSetRoute(nullptr, 0, 0), ROAD_ERR_NO_HANDLE);
    EXPECT_EQ(RoadRouteGetWidth(nullptr, 0, w), ROAD_ERR_NO_HANDLE);
    RoadSetInvalid(road);
    EXPECT_EQ(RoadEvalSetRoute(h, RoadRouteObjIdGetRouteId(road, rRight), 0), ROAD_ERR_NOT_VALID);
    RoadResetRoadEval(h, nullptr);
    EXPECT_EQ(RoadEvalSetRoute(h, 0, 0), ROAD_ERR_ROAD);
}

TEST_F(RoadEvalRouteTest, AClosedRouteWrapsAtItsLoop)
{
    const double R = 50;
    int r = -1;
    loopRoad(R, &r);
    double start = 0, loop = 0;
    ASSERT_EQ(RoadRouteObjClosed(road, r, &start, &loop), 1);
    const double len = RoadRouteObjGetLength(road, r);
    tRoadEvalHdl h = handle(r, 0);
    // Route s = length + 10 lies 10 m beyond the loop start: where route s 20 lies.
    const tRoadRouteEvalIn past{len + 10, -1.75, 0, 0, 0}, at20{20, -1.75, 0, 0, 0};
    tRoadRouteEvalRes a{}, b{};
    ASSERT_EQ(RoadRouteEval(h, nullptr, 0, &past, &a), 0);
    ASSERT_EQ(RoadRouteEval(h, nullptr, 0, &at20, &b), 0);
    EXPECT_NEAR(a.s, 20, 1e-9);
    // The lane centre 1.75 m right of a left turn about (0, R) lies R + 1.75 from the centre: the
    // point at arc length 20 of the reference line (whose support-point curve follows the
    // circle within a fraction of a millimetre).
    const double phi = 20 / R, rr = R + 1.75;
    EXPECT_NEAR(b.xyz[0], rr * std::sin(phi), 1e-3);
    EXPECT_NEAR(b.xyz[1], R - rr * std::cos(phi), 1e-3);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(a.xyz[i], b.xyz[i], 1e-9);
}

// The carriageway's borders along routes, on the reference line of the link under them: a
// straight link along x (a 3.5 m lane left, 3.0 and 2.5 m right), and a quarter circle of
// radius 40 m (a 3.5 m lane left, a right lane widening linearly from 3 to 5 m over its length
// L), each driven along its right lane and against it on its left lane. Along the link route s
// is the reference s, against it L - route s; the borders stay the line's left and right ones.
// The query moves the handle from where it stood to route s at t 0, in path mode to the centre
// of the route's lane, and it stays there.
TEST_F(RoadEvalRouteTest, BorderTAlongStraightAndCurvedLinks)
{
    const double R = 40, L = R * M_PI / 2;
    lk = link(0, 0, 100, 0, {3.5}, {3.0, 2.5});
    tRoadLink rec{{0, 50, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int curve = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_TurnLeft;
    seg.p[0] = R, seg.p[1] = 90;
    ASSERT_GE(RoadAddSegment(road, curve, &seg, -1), 0) << lastMsg();
    const int ls = section(curve, 0, {3.5}, {});
    const tRoadLane widening{3, 5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    ASSERT_GE(RoadAddLane(road, ls, 1, &widening, -1), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    const int sRight = route({lanePath(lk, 1)}, "StraightRight"), sLeft = route({lanePath(lk, 0)}, "StraightLeft");
    const int cRight = route({lanePath(curve, 1)}, "CurveRight"), cLeft = route({lanePath(curve, 0)}, "CurveLeft");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    ASSERT_NEAR(RoadRouteObjGetLength(road, cRight), L, 1e-6);
    const struct {
        int route, dir;
        double length;
        double (*right)(double sRef, double L);  // t of the right border at reference s
        double (*centre)(double sRef, double L); // t of the route's lane centre there
    } cases[] = {
        {sRight, 1, 100, [](double, double) { return -5.5; }, [](double, double) { return -1.5; }},
        {sLeft, -1, 100, [](double, double) { return -5.5; }, [](double, double) { return 1.75; }},
        {cRight, 1, L, [](double sRef, double len) { return -(3 + 2 * sRef / len); },
         [](double sRef, double len) { return -(3 + 2 * sRef / len) / 2; }},
        {cLeft, -1, L, [](double sRef, double len) { return -(3 + 2 * sRef / len); },
         [](double, double) { return 1.75; }},
    };
    for (const auto &c : cases)
        for (int pathMode = 0; pathMode < 2; pathMode++) {
            tRoadEvalHdl h = handle(c.route, pathMode);
            const tRoadRouteEvalIn at{0.3 * c.length, 0, 0, 0, 0};
            tRoadRouteEvalRes res{};
            ASSERT_EQ(RoadRouteEval(h, nullptr, 0, &at, &res), 0);
            for (const double s : {0.0, 0.25 * c.length, 0.7 * c.length, c.length}) {
                SCOPED_TRACE(testing::Message() << "route " << c.route << " path mode " << pathMode << " s " << s);
                const double sRef = c.dir > 0 ? s : c.length - s;
                double b[2] = {-1, -1};
                ASSERT_EQ(RoadRouteGetBorderT(h, s, b), 0);
                EXPECT_NEAR(b[0], 3.5, 1e-9);
                EXPECT_NEAR(b[1], c.right(sRef, c.length), 1e-9);
                EXPECT_EQ(h->route.piece, 0);
                EXPECT_NEAR(h->route.s, s, 1e-9);
                EXPECT_NEAR(h->link.pos.s, sRef, 1e-9);
                EXPECT_NEAR(h->link.pos.t, pathMode ? c.centre(sRef, c.length) : 0, 1e-9);
            }
            // Beyond the route's ends: not on it, zeroed.
            for (const double s : {-0.5, c.length + 0.5}) {
                double b[2] = {-1, -1};
                EXPECT_EQ(RoadRouteGetBorderT(h, s, b), -1) << s;
                EXPECT_EQ(b[0], 0);
                EXPECT_EQ(b[1], 0);
            }
        }
    // Without a route, a handle, a road that is valid or a place for the answer: -1.
    tRoadEvalHdl unbound = RoadNewRoadEval(road, 1, 0x800, nullptr);
    handles.push_back(unbound);
    double b[2] = {-1, -1};
    EXPECT_EQ(RoadRouteGetBorderT(unbound, 10, b), -1);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(RoadRouteGetBorderT(nullptr, 10, b), -1);
    tRoadEvalHdl h = handle(sRight, 0);
    EXPECT_EQ(RoadRouteGetBorderT(h, 10, nullptr), -1);
    RoadSetInvalid(road);
    EXPECT_EQ(RoadRouteGetBorderT(h, 10, b), -1);
}

// A handle that stands at the route s already is not placed again: the borders come from its own
// lane-topology position, and one without a lane topology or without a lane-section piece
// answers both 0 and -1 (the road's update gives every link and junction link its lanes, so
// the position is emptied by hand).
TEST_F(RoadEvalRouteTest, BorderTFromAPositionWithoutLanesAnswersNone)
{
    straightRoad();
    const struct {
        const char *what;
        void (*empty)(tRoadLaneTopoPos &);
    } cases[] = {
        {"no lane topology", [](tRoadLaneTopoPos &p) { p.lt = nullptr; }},
        {"no lane-section piece", [](tRoadLaneTopoPos &p) { p.piece = nullptr; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tRoadEvalHdl h = handle(rRight, 0);
        double b[2] = {-1, -1};
        ASSERT_EQ(RoadRouteGetBorderT(h, 30, b), 0);
        EXPECT_NEAR(b[1], -3.5, 1e-9);
        c.empty(h->link.pos);
        EXPECT_EQ(RoadRouteGetBorderT(h, 30, b), -1);
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(b[1], 0);
    }
}

// A point query between a route query and the borders' moves the handle's position but not its
// route s: the borders' query places the handle at route s all the same.
TEST_F(RoadEvalRouteTest, BorderTPlacesTheHandleAPointQueryMoved)
{
    straightRoad();
    tRoadEvalHdl h = handle(rRight, 0);
    const tRoadRouteEvalIn at{30, 0, 0, 0, 0};
    tRoadRouteEvalRes res{};
    ASSERT_EQ(RoadRouteEval(h, nullptr, 0, &at, &res), 0);
    const tRoadGeoEvalIn point{70, -1.5, 0, 0, 0};
    tRoadGeoEvalRes geo{};
    ASSERT_EQ(RoadGeoEval(h, nullptr, &point, &geo), 0);
    ASSERT_NEAR(h->link.pos.s, 70, 1e-9);
    double b[2] = {-1, -1};
    ASSERT_EQ(RoadRouteGetBorderT(h, 30, b), 0);
    EXPECT_NEAR(b[1], -3.5, 1e-9);
    EXPECT_NEAR(h->link.pos.s, 30, 1e-9);
    EXPECT_NEAR(h->link.pos.t, 0, 1e-9);
}

// On the closed route the route s beyond the route's length is taken round the loop: route
// s = length + 5 (the circle's length C + 15) is the circle's reference s 15, not the route's
// end at reference s 10. Its lane on the right is 3.5 m wide, the one on the left widens from
// 1 to 6 m round the circle: the left border at reference s is 1 + 5 s / C.
TEST_F(RoadEvalRouteTest, BorderTOnAClosedRouteWrapsAtItsLoop)
{
    const double R = 50, C = 2 * M_PI * R;
    int r = -1;
    loopRoad(R, &r, 1, 6);
    const double len = RoadRouteObjGetLength(road, r);
    tRoadEvalHdl h = handle(r, 0);
    const struct {
        double s, sRef;
    } cases[] = {{3, 3}, {15, 15}, {len + 5, 15}, {len, 10}};
    for (const auto &c : cases) {
        double b[2] = {-1, -1};
        ASSERT_EQ(RoadRouteGetBorderT(h, c.s, b), 0) << c.s;
        EXPECT_NEAR(b[0], 1 + 5 * c.sRef / C, 1e-9) << c.s;
        EXPECT_NEAR(b[1], -3.5, 1e-9) << c.s;
    }
}

// The three pieces of the closed route run on one link: their run spans the whole route, from 0
// to the loop's second pass at 10 m (2 pi R + 10), seen from each piece; the distances are the
// link's ends from the position.
TEST_F(RoadEvalRouteTest, PiecesOnOneLinkMakeOneRun)
{
    const double R = 40;
    int r = -1;
    loopRoad(R, &r);
    const double len = RoadRouteObjGetLength(road, r), circle = 2 * M_PI * R;
    tRoadEvalHdl h = handle(r, 0);
    for (const double s : {5.0, 100.0, len - 3}) {
        SCOPED_TRACE(testing::Message() << "s " << s);
        const tRoadRouteEvalIn in{s, -1.75, 0, 0, 0};
        tRoadRouteEvalExtRes e{};
        ASSERT_EQ(RoadRouteEvalExt(h, nullptr, 0, &in, &e), 0);
        EXPECT_NEAR(e.sLinkStart, 0, 1e-9);
        EXPECT_NEAR(e.sLinkEnd, len, 1e-6);
        const double sRef = std::fmod(s, circle);
        EXPECT_NEAR(e.s2End, circle - sRef, 1e-6);
        EXPECT_NEAR(e.s2Start, sRef, 1e-6);
    }
    EXPECT_NEAR(len, circle + 10, 1e-3);
}

// Each route brings its pieces of at most 50 m into the grid: the 100 m link's two routes two
// each. Every allocation of the finish refused in turn, one at a time, with the routes' arrays
// to be grown anew: either the finish fails with a message and the road stays not valid, or
// nothing is missing and a cold route query finds its point.
TEST_F(RoadEvalRouteTest, TheRoutesBoxesAndFailedAllocations)
{
    straightRoad();
    const int nLink = roadLinkOf(road, lk)->nBBox;
    ASSERT_GT(nLink, 0);
    EXPECT_EQ(RoadGetBBCount(road), nLink + 2 * 2);
    for (int r : {rRight, rLeft}) {
        const tRoadRoute *rt = roadRouteOf(road, r);
        ASSERT_EQ(rt->nBBox, 2);
        const auto *e = static_cast<const tRoadBBElem *>(rt->bbox);
        EXPECT_NEAR(e[0].s0, 0, 1e-9);
        EXPECT_NEAR(e[0].s1, 50, 1e-9);
        EXPECT_NEAR(e[1].s1, 100, 1e-9);
        // Over both carriageway borders, 3.5 m either side of the line along x.
        EXPECT_NEAR(e[0].box[1], -3.5, 1e-9);
        EXPECT_NEAR(e[0].box[4], 3.5, 1e-9);
        EXPECT_NEAR(e[1].box[3], 100, 1e-9);
    }
    tRoadEvalHdl h = handle(rRight, 0);
    int failed = 0;
    for (int n = 0; n < 200; n++) {
        for (int r : {rRight, rLeft}) {
            tRoadRoute *rt = roadRouteOf(road, r);
            free(rt->bbox);
            rt->bbox = nullptr, rt->nBBox = rt->bboxCap = 0;
        }
        RoadSetInvalid(road);
        const int nMsg = road->nMsg;
        roadMemSetFailOnce(n);
        const int rc = RoadBuilderFinish(road);
        roadMemSetFailAfter(-1);
        RoadResetRoadEval(h, road);
        ASSERT_EQ(RoadEvalSetRouteByObjId(h, rRight, 0), 0);
        const tRoadRouteEvalIn in{-1, 0, 63.3, -1.75, 0};
        tRoadRouteEvalRes r{};
        if (rc != 0) {
            failed++;
            EXPECT_EQ(RoadIsValid(road), 0) << n;
            ASSERT_GT(road->nMsg, nMsg) << n;
            const std::string m = lastMsg();
            EXPECT_TRUE(m == "Road builder finish - failed to create bounding boxes" ||
                        m == "Road builder finish - failed to create lookup structure")
                << m;
            EXPECT_EQ(RoadRouteEval(h, nullptr, 1, &in, &r), ROAD_ERR_NOT_VALID);
            continue;
        }
        ASSERT_EQ(RoadIsValid(road), 1) << n;
        EXPECT_EQ(RoadGetBBCount(road), nLink + 2 * 2) << n;
        ASSERT_EQ(RoadRouteEval(h, nullptr, 1, &in, &r), 0) << n;
        EXPECT_NEAR(r.s, 63.3, 1e-6);
    }
    EXPECT_GE(failed, 2); // the two routes' element arrays at least
}

// A handle that has lost its place on the route (a new one, or one reset) finds it again by
// the route's own boxes. The loop route runs on the lane path to reference s 10, then round the
// circle on the first user path and on to s 10 again on the second: it is L + 10 long, its loop
// starts at route s 10, and the point at arc length 5 lies on it twice, at route s 5 and L + 5;
// the input s as hint picks the pass.
TEST_F(RoadEvalRouteTest, AColdQueryOnTheLoopFindsThePassOfTheHint)
{
    const double R = 50;
    int r = -1;
    loopRoad(R, &r);
    const double L = 2 * M_PI * R;
    ASSERT_NEAR(RoadRouteObjGetLength(road, r), L + 10, 1e-6);
    tRoadEvalHdl h = handle(r, 0);
    const int line = RoadGetLinkRefLineObjId(road, lk);
    const auto at = [&](double a, double t, double xy[2]) {
        const double st[2] = {a, t};
        double d[2];
        ASSERT_EQ(RoadRefLineST2XY(road, line, st, xy, d, 0), 0);
        // The line follows the circle about (0, R) within a fraction of a millimetre.
        EXPECT_NEAR(std::hypot(xy[0], xy[1] - R), R - t, 1e-3);
    };
    struct {
        double arc, t, hint, s;
    } const cases[] = {{5, -1.75, 4, 5},     {5, -1.75, L + 3, L + 5}, {5, -0.6, L + 6, L + 5},
                       {200, -3.0, -1, 200}, {200, -3.0, 190, 200},    {20, -1.75, -1, 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "arc " << c.arc << " hint " << c.hint);
        double xy[2];
        at(c.arc, c.t, xy);
        RoadResetRoadEval(h, road);
        ASSERT_EQ(RoadEvalSetRouteByObjId(h, r, 0), 0);
        const tRoadRouteEvalIn in{c.hint, 0, xy[0], xy[1], 0};
        tRoadRouteEvalExtRes e{};
        ASSERT_EQ(RoadRouteEvalExt(h, nullptr, 1, &in, &e), 0);
        EXPECT_NEAR(e.s, c.s, 1e-6);
        EXPECT_NEAR(e.t, c.t, 1e-6);
        EXPECT_EQ(e.LinkObjId, lk);
        tRoadEvalStat st{};
        ASSERT_EQ(RoadEvalGetStat(h, &st), 0);
        EXPECT_EQ(st.nGlobalSearches, 1);
    }
    // A warm handle driving the loop twice round from route s 2 on: its route s follows the
    // arc to the route's end at L + 10, and comes back at the loop's start.
    RoadResetRoadEval(h, road);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, r, 0), 0);
    for (double a = 2; a < 2 + 2 * L; a += 3) {
        double xy[2];
        at(std::fmod(a, L), -1.75, xy);
        const tRoadRouteEvalIn in{-1, 0, xy[0], xy[1], 0};
        tRoadRouteEvalRes e{};
        ASSERT_EQ(RoadRouteEval(h, nullptr, 1, &in, &e), 0) << a;
        EXPECT_NEAR(e.s, a <= L + 10 ? a : a - L, 1e-6) << a;
    }
    tRoadEvalStat st{};
    ASSERT_EQ(RoadEvalGetStat(h, &st), 0);
    EXPECT_EQ(st.nGlobalSearches, 1); // the first query only
}

// The crossing with the route west to east over its straight junction link: along y = -1.75
// route s is x + 60 and route t is y. Cold handles find it on the links and on the crossing
// through the route's boxes; a point on the road beside the route (the northern link) or off
// every road, or not finite, is refused with -1 and the result is left as it was; the point
// query of a handle with the route bound searches only the route. Nothing is allocated.
class RoadEvalRouteCrossingTest : public RoadCrossingAndTTest {
  protected:
    std::vector<tRoadEvalHdl> handles;
    int east = -1;
    void SetUp() override
    {
        RoadCrossingAndTTest::SetUp();
        turns(C, {cW, cE, cS, cN});
        ASSERT_EQ(update(), 0) << lastMsg();
        const int w = lanePath(lW, 1), e = lanePath(lE, 1), over = straightOver(w, e);
        ASSERT_GE(over, 0);
        east = route({w, over, e}, "East");
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
        ASSERT_NEAR(RoadRouteObjGetLength(road, east), 120, 1e-9);
    }
    void TearDown() override
    {
        for (tRoadEvalHdl h : handles) RoadDeleteRoadEval(h);
        RoadCrossingAndTTest::TearDown();
    }
};

TEST_F(RoadEvalRouteCrossingTest, ColdQueriesFindTheRouteByItsBoxes)
{
    tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x800, nullptr), p = RoadNewRoadEval(road, 1, 0x1, nullptr);
    handles.push_back(h), handles.push_back(p);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, east, 0), 0);
    ASSERT_EQ(RoadEvalSetRouteByObjId(p, east, 0), 0);
    // Allocations are counted over the queries only (the traces of the test allocate).
    roadMemSetFailAfter(0);
    TestAllocs = 0;
    struct tStop {
        ~tStop() { TestCountAllocs = false, roadMemSetFailAfter(-1); }
    } stop;
    const auto counted = [](auto query) {
        TestCountAllocs = true;
        const int rc = query();
        TestCountAllocs = false;
        return rc;
    };
    for (double x : {-45.0, -12.0, -4.0, 0.0, 6.5, 30.0, 55.0})
        for (double hint : {-1.0, x + 61})
            for (double y : {-1.75, -3.1, 0.8}) {
                SCOPED_TRACE(testing::Message() << "x " << x << " y " << y << " hint " << hint);
                RoadResetRoadEval(h, road);
                ASSERT_EQ(RoadEvalSetRouteByObjId(h, east, 0), 0);
                const tRoadRouteEvalIn in{hint, 0, x, y, 0};
                tRoadRouteEvalExtRes r{};
                ASSERT_EQ(counted([&] { return RoadRouteEvalExt(h, nullptr, 1, &in, &r); }), 0);
                EXPECT_NEAR(r.s, x + 60, 1e-6);
                EXPECT_NEAR(r.t, y, 1e-6);
                EXPECT_EQ(r.onJunction, std::fabs(x) < 10 ? 1 : 0);
                EXPECT_EQ(r.LinkObjId, x < -10 ? lW : x > 10 ? lE : -1);
            }
    // Beside the route, off every road, not finite: -1, the result untouched.
    const double nan = std::nan("");
    for (const auto &xy : {std::array<double, 2>{0, 40}, {-2, -30}, {300, 300}, {nan, -1.75}, {-30, nan}}) {
        SCOPED_TRACE(testing::Message() << "x " << xy[0] << " y " << xy[1]);
        RoadResetRoadEval(h, road);
        ASSERT_EQ(RoadEvalSetRouteByObjId(h, east, 0), 0);
        const tRoadRouteEvalIn in{-1, 0, xy[0], xy[1], 0};
        tRoadRouteEvalRes r{};
        r.s = -7;
        EXPECT_EQ(counted([&] { return RoadRouteEval(h, nullptr, 1, &in, &r); }), -1);
        EXPECT_EQ(r.s, -7);
        // A warm handle that jumps there fails the same way.
        const tRoadRouteEvalIn on{-1, 0, -20, -1.75, 0};
        ASSERT_EQ(counted([&] { return RoadRouteEval(h, nullptr, 1, &on, &r); }), 0);
        r.s = -7;
        EXPECT_EQ(counted([&] { return RoadRouteEval(h, nullptr, 1, &in, &r); }), -1);
        EXPECT_EQ(r.s, -7);
    }
    // The point query of the bound handle: on the route it answers, on the northern link
    // (which the route does not take) it does not.
    const tRoadGeoEvalIn on{20, -1.75, 0, 0, 0}, beside{0, 40, 0, 0, 0};
    tRoadGeoEvalRes g{};
    EXPECT_EQ(counted([&] { return RoadGeoEval(p, nullptr, &on, &g); }), 0);
    g.xyz[2] = -7;
    RoadResetRoadEval(p, road);
    ASSERT_EQ(RoadEvalSetRouteByObjId(p, east, 0), 0);
    EXPECT_EQ(counted([&] { return RoadGeoEval(p, nullptr, &beside, &g); }), ROAD_ERR_NOT_FOUND);
    EXPECT_EQ(g.xyz[2], -7);
    EXPECT_EQ(TestAllocs, 0);
}

// The extended route result's distances and its run of pieces on one object, by hand on the
// East route (western link 50 m, the junction 20 m, eastern link 50 m): on a link the distances
// to its ends and the run of that link; on the junction the distances along its path and the
// run of the link before it; the junction ahead only on a link.
TEST_F(RoadEvalRouteCrossingTest, DistancesAndTheRunOfPiecesOnOneObject)
{
    tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x800, nullptr);
    handles.push_back(h);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, east, 0), 0);
    const struct {
        double x, s2End, s2Start, runStart, runEnd;
        int nextJunc;
    } cases[] = {{-30, 20, 30, 0, 50, C}, {0, 10, 10, 0, 50, -1}, {4, 6, 14, 0, 50, -1}, {30, 30, 20, 70, 120, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x);
        const tRoadRouteEvalIn in{-1, 0, c.x, -1.75, 0};
        tRoadRouteEvalExtRes r{};
        ASSERT_EQ(RoadRouteEvalExt(h, nullptr, 1, &in, &r), 0);
        EXPECT_NEAR(r.s2End, c.s2End, 1e-6);
        EXPECT_NEAR(r.s2Start, c.s2Start, 1e-6);
        EXPECT_NEAR(r.sLinkStart, c.runStart, 1e-9);
        EXPECT_NEAR(r.sLinkEnd, c.runEnd, 1e-9);
        EXPECT_EQ(r.nextJuncObjId, c.nextJunc);
    }
}

// The borders along the East route: the western link's (3.5 m a side) up to route s 50, then
// the straight junction link's, whose left lane is made to widen from 3 to 4 m over its 20 m
// (its line runs with the route, from reference s 0 at route s 50), the eastern link's after it.
TEST_F(RoadEvalRouteCrossingTest, BorderTOverTheJunctionLink)
{
    const int jl = juncLink(cW, cE);
    ASSERT_GE(jl, 0);
    ASSERT_NEAR(juncLinkLength(jl), 20, 1e-9);
    int *lanes = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(road, RoadGetLaneSectionObjId(road, jl, 0), 0, &lanes), 1);
    const int left = lanes[0];
    free(lanes);
    const tRoadLane widening{3, 4, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    ASSERT_EQ(RoadSetLane(road, left, &widening), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x800, nullptr);
    handles.push_back(h);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, east, 0), 0);
    const struct {
        double s, left;
    } cases[] = {{10, 3.5}, {49, 3.5}, {50.5, 3.025}, {60, 3.5}, {69.5, 3.975}, {71, 3.5}, {100, 3.5}};
    for (const auto &c : cases) {
        double b[2] = {-1, -1};
        ASSERT_EQ(RoadRouteGetBorderT(h, c.s, b), 0) << c.s;
        EXPECT_NEAR(b[0], c.left, 1e-9) << c.s;
        EXPECT_NEAR(b[1], -3.5, 1e-9) << c.s;
        EXPECT_NEAR(h->route.s, c.s, 1e-9); // the handle stands there now
    }
}

// A crossing whose western arm comes in 2 m higher than the others: its surface bends. A route
// result on the junction gives the surface's vertical curvature there (flag 0x40), the one a
// point query finds along the junction's heading, in route and in path mode (the path over the
// junction runs along its line, so it turns nothing).
TEST_F(RoadRouteNetTest, RouteOnABendingJunctionGivesItsVerticalCurvature)
{
    const int lW = link(-60, 0, -10, 0, {3.5}, {3.5}, 0, 2), lE = link(10, 0, 60, 0);
    const int lS = link(0, -60, 0, -10), lN = link(0, 10, 0, 60);
    const int C = junction(RJT_Simple, 0, 0);
    const int cW = arm(C), cE = arm(C), cS = arm(C), cN = arm(C);
    connect(cW, lW, 1), connect(cE, lE, 0), connect(cS, lS, 1), connect(cN, lN, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    turns(C, {cW, cE, cS, cN});
    ASSERT_EQ(update(), 0) << lastMsg();
    const int w = lanePath(lW, 1), e = lanePath(lE, 1), over = straightOver(w, e);
    ASSERT_GE(over, 0);
    const int r = route({w, over, e}, "East");
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    for (int pathMode = 0; pathMode < 2; pathMode++) {
        tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x800, nullptr), g = RoadNewRoadEval(road, 1, 0x800, nullptr);
        ASSERT_EQ(RoadEvalSetRouteByObjId(h, r, pathMode), 0);
        for (const double x : {-6.0, -2.0, 3.0}) {
            SCOPED_TRACE(testing::Message() << "x " << x << " path mode " << pathMode);
            const tRoadRouteEvalIn in{-1, 0, x, -1.75, 0};
            tRoadRouteEvalRes res{};
            ASSERT_EQ(RoadRouteEval(h, nullptr, 1, &in, &res), 0);
            const tRoadGeoEvalIn q{x, -1.75, 0, 1, 0};
            tRoadGeoEvalRes geo{};
            ASSERT_EQ(RoadGeoEval(g, nullptr, &q, &geo), 0);
            ASSERT_EQ(g->curType, ROAD_OT_JUNCTION);
            EXPECT_GT(std::fabs(g->curvS), 1e-5);
            EXPECT_NEAR(res.CurveZ, g->curvS, 1e-9);
        }
        RoadDeleteRoadEval(h);
        RoadDeleteRoadEval(g);
    }
}

// The road sensor's three queries at one point a cycle (point, route, path), once on handles of
// their own and once with the route handle taking the point query's link steps and the path
// handle the route handle's, over a drive along the East route that weaves across its lane and
// through the crossing: every result is the same bit for bit, the steps on the links are taken
// over, and route s and t are the point's (x + 60, y; path t from the lane centre at -1.75 m).
// With the curvature flags the route and path handles ask another surface than the point query:
// they take its foot point and work out their heights themselves. On the crossing the path
// handle takes the route handle's junction steps: the foot point on the junction link's line and
// the junction's surface at the point of the line (as the route query places it and as its
// junction-link query does), three steps a cycle.
TEST_F(RoadEvalRouteCrossingTest, SharedLinkStepsGiveTheSameResultsBitForBit)
{
    for (const int curves : {0, ROAD_EVAL_CURVXY | ROAD_EVAL_CURVZ}) {
        SCOPED_TRACE(testing::Message() << "curvature flags " << curves);
        tRoadEvalHdl h[2][3];
        for (auto &set : h) {
            set[0] = RoadNewRoadEval(road, 1, 0x401, nullptr);
            set[1] = RoadNewRoadEval(road, 1, 0x21f | curves, nullptr);
            set[2] = RoadNewRoadEval(road, 1, 0x1f | curves, nullptr);
            for (tRoadEvalHdl x : set) handles.push_back(x);
            ASSERT_EQ(RoadEvalSetRouteByObjId(set[1], east, 0), 0);
            ASSERT_EQ(RoadEvalSetRouteByObjId(set[2], east, 1), 0);
        }
        ASSERT_EQ(RoadEvalTakeStepsFrom(h[1][1], h[1][0]), 0);
        ASSERT_EQ(RoadEvalTakeStepsFrom(h[1][2], h[1][1]), 0);
        tRoadGeoEvalExtRes g[2];
        tRoadRouteEvalExtRes e[2];
        tRoadRouteEvalRes p[2];
        std::memset(g, 0, sizeof g), std::memset(e, 0, sizeof e), std::memset(p, 0, sizeof p);
        int onLinks = 0, onCrossing = 0, juncStepsTaken = 0;
        double sRoad[2] = {0, 0};
        for (int n = 0; n <= 11000; n++) {
            const double x = -55 + 0.01 * n, y = -1.75 + 0.8 * std::sin(x / 7);
            const int takenBefore = h[1][2]->nStepsTaken;
            for (int k = 0; k < 2; k++) {
                const tRoadGeoEvalIn in{x, y, 0.5, 1, 0};
                ASSERT_EQ(RoadGeoEvalExt(h[k][0], nullptr, &in, &g[k]), 0) << x;
                const tRoadRouteEvalIn rin{sRoad[k], 0, x, y, 0.5};
                ASSERT_EQ(RoadRouteEvalExt(h[k][1], nullptr, 2, &rin, &e[k]), 0) << x;
                sRoad[k] = e[k].s;
                const tRoadRouteEvalIn pin{sRoad[k], 0, x, y, 0.5};
                ASSERT_EQ(RoadRouteEval(h[k][2], nullptr, 2, &pin, &p[k]), 0) << x;
            }
            ASSERT_EQ(std::memcmp(&g[0], &g[1], sizeof g[0]), 0) << x;
            ASSERT_EQ(std::memcmp(&e[0], &e[1], sizeof e[0]), 0) << x;
            ASSERT_EQ(std::memcmp(&p[0], &p[1], sizeof p[0]), 0) << x;
            EXPECT_NEAR(e[0].s, x + 60, 1e-6) << x;
            EXPECT_NEAR(e[0].t, y, 1e-6) << x;
            if (std::fabs(x) > 10.5) {
                onLinks++;
                EXPECT_NEAR(p[0].t, y + 1.75, 1e-6) << x;
            }
            if (e[0].onJunction) {
                onCrossing++;
                juncStepsTaken += h[1][2]->nStepsTaken - takenBefore;
            }
        }
        EXPECT_GT(onCrossing, 1900);
        EXPECT_GE(juncStepsTaken, 3 * onCrossing);
        // Nearly every step on the links is taken over (the first on each link is made afresh).
        EXPECT_GT(h[1][1]->nStepsTaken, onLinks * 9 / 10);
        EXPECT_GT(h[1][2]->nStepsTaken, onLinks * 9 / 10);
        EXPECT_EQ(h[0][1]->nStepsTaken + h[0][2]->nStepsTaken, 0);
    }
    EXPECT_EQ(RoadEvalTakeStepsFrom(nullptr, handles[0]), ROAD_ERR_NO_HANDLE);
}

// A route added to the finished road (as a start position adds one) has no boxes of its own
// until the next finish builds them; on a road marked valid before that, a cold query still
// finds its pieces, by their links' and junction's boxes, and refuses the road beside it.
TEST_F(RoadEvalRouteCrossingTest, ARouteAddedLaterIsFoundWithoutItsBoxes)
{
    const tRoadRoute *east0 = roadRouteOf(road, east);
    ASSERT_NE(east0, nullptr);
    std::vector<int> paths;
    for (int k = 0; k < east0->drvPath->count; k++) paths.push_back(east0->drvPath->pieces[k].path->objId);
    const int late = route(paths, "Late");
    ASSERT_EQ(roadRouteOf(road, late)->nBBox, 0);
    road->Valid = 1;
    tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x800, nullptr);
    handles.push_back(h);
    for (int finished = 0; finished < 2; finished++) {
        if (finished) { // and after the finish from its own boxes
            RoadSetInvalid(road);
            ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
            EXPECT_EQ(roadRouteOf(road, late)->nBBox, roadRouteOf(road, east)->nBBox);
        }
        for (double x : {-30.0, 3.0, 30.0}) {
            RoadResetRoadEval(h, road);
            ASSERT_EQ(RoadEvalSetRouteByObjId(h, late, 0), 0);
            const tRoadRouteEvalIn in{-1, 0, x, -1.75, 0};
            tRoadRouteEvalRes r{};
            ASSERT_EQ(RoadRouteEval(h, nullptr, 1, &in, &r), 0) << x;
            EXPECT_NEAR(r.s, x + 60, 1e-6) << x;
            EXPECT_NEAR(r.t, -1.75, 1e-6) << x;
        }
    }
    RoadResetRoadEval(h, road);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, late, 0), 0);
    const tRoadRouteEvalIn beside{-1, 0, 0, 40, 0};
    tRoadRouteEvalRes r{};
    EXPECT_EQ(RoadRouteEval(h, nullptr, 1, &beside, &r), -1);
}

// A junction link's point by x/y: on the straight junction link west to east across the flat
// crossing (its line from x -10 to 10 along y = 0) s is x + 10 and t is y, the height the
// junction's flat surface; on the left turn from the west arm to the north arm the point of
// the x/y query comes back from its s and t.
TEST_F(RoadEvalRouteCrossingTest, AJunctionLinkByXY)
{
    tRoadEvalHdl h = RoadNewRoadEval(road, 1, 0x17, nullptr);
    handles.push_back(h);
    const int straight = juncLink(cW, cE), left = juncLink(cW, cN);
    ASSERT_GE(straight, 0);
    ASSERT_GE(left, 0);
    ASSERT_NEAR(juncLinkLength(straight), 20, 1e-6);
    for (const auto [x, y] : {std::array<double, 2>{-9, -1.75}, {-2.5, 1.2}, {0, 0}, {7.75, -3}}) {
        SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
        const tRoadObjGeoEvalIn in{straight, 0, 0, 0, x, y, 1};
        tRoadObjGeoEvalRes r{};
        ASSERT_EQ(RoadLinkGeoEval(h, nullptr, &in, &r), 0);
        EXPECT_NEAR(r.s, x + 10, 1e-6);
        EXPECT_NEAR(r.t, y, 1e-6);
        EXPECT_EQ(r.xyz[0], x);
        EXPECT_EQ(r.xyz[1], y);
        EXPECT_NEAR(r.xyz[2], 0, 1e-9);
        EXPECT_NEAR(r.nuv[2], 1, 1e-9);
        EXPECT_NEAR(r.suv[0], 1, 1e-9);
        EXPECT_NEAR(r.tuv[1], 1, 1e-9);
    }
    for (const auto [x, y] : {std::array<double, 2>{-8, 1}, {-3, 3}, {0.5, 7}}) {
        SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
        const tRoadObjGeoEvalIn in{left, 0, 0, 0, x, y, 1};
        tRoadObjGeoEvalRes r{};
        ASSERT_EQ(RoadLinkGeoEval(h, nullptr, &in, &r), 0);
        EXPECT_GT(r.s, 0);
        EXPECT_LT(r.s, juncLinkLength(left));
        const tRoadObjGeoEvalIn back{left, 1, r.s, r.t, 0, 0, 0};
        tRoadObjGeoEvalRes b{};
        ASSERT_EQ(RoadLinkGeoEval(h, nullptr, &back, &b), 0);
        EXPECT_NEAR(b.xyz[0], x, 1e-6);
        EXPECT_NEAR(b.xyz[1], y, 1e-6);
        // The tangent is the line's at s: the lateral vector points from the line to the
        // point's side.
        EXPECT_NEAR(r.tuv[0] * (x - b.xyz[0]) + r.tuv[1] * (y - b.xyz[1]), 0, 1e-6);
    }
    // Off the junction the junction link does not hold the point.
    const tRoadObjGeoEvalIn away{straight, 0, 0, 0, -40, 0, 1};
    tRoadObjGeoEvalRes r{};
    r.s = 77;
    EXPECT_LT(RoadLinkGeoEval(h, nullptr, &away, &r), 0);
    EXPECT_EQ(r.s, 77);
}

} // namespace

namespace {

// Northbound from the southern link over the crossing, along the northern link and straight
// through the T on its junction link, which runs over the northern link's own line between its
// s 40 and 60, and on along the northern link: every piece lies on the line x = 0, so along
// x = 1.75 (the right lane) route s is y + 60 and route t is -1.75, on the T's junction link as
// on the links before and after it. The northern link rises 2 m over its 100 m, so there its
// road lies at z = 0.02 (y - 10), under the T's junction link too.
class RoadEvalRouteThroughTTest : public RoadCrossingAndTTest {
  protected:
    tRoadEvalHdl h = nullptr;
    int north = -1, overT = -1;
    void SetUp() override
    {
        RoadCrossingAndTTest::SetUp();
        setProfile(lN, ROAD_OT_ELEVATION, {lin(0, 0), lin(0, 2, RLR_Node1)});
        turns(C, {cW, cE, cS, cN});
        turns(T, {tSide, tSouth, tNorth});
        ASSERT_EQ(update(), 0) << lastMsg();
        const int s = lanePath(lS, 1), n = lanePath(lN, 1), overC = straightOver(s, n);
        overT = straightOver(n, n);
        ASSERT_GE(overC, 0);
        ASSERT_GE(overT, 0);
        north = route({s, overC, n, overT, n}, "North");
        ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
        ASSERT_NEAR(RoadRouteObjGetLength(road, north), 170, 1e-9);
        h = RoadNewRoadEval(road, 1, 0x800, nullptr);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(RoadEvalSetRouteByObjId(h, north, 0), 0);
    }
    void TearDown() override
    {
        RoadDeleteRoadEval(h);
        RoadCrossingAndTTest::TearDown();
    }
};

TEST_F(RoadEvalRouteThroughTTest, XYOnTheTsJunctionLinkGivesTheRouteST)
{
    // A handle driving the route in half-metre steps, and a cold handle at every point; the
    // driving handle's queries allocate nothing.
    tRoadEvalHdl cold = RoadNewRoadEval(road, 1, 0x800, nullptr);
    ASSERT_NE(cold, nullptr);
    TestAllocs = 0;
    for (double y = -55; y <= 105; y += 0.5) {
        SCOPED_TRACE(testing::Message() << "y " << y);
        const tRoadRouteEvalIn in{-1, 0, 1.75, y, 0};
        tRoadRouteEvalExtRes r{};
        TestCountAllocs = true;
        const int rc = RoadRouteEvalExt(h, nullptr, 1, &in, &r);
        TestCountAllocs = false;
        ASSERT_EQ(rc, 0);
        EXPECT_NEAR(r.s, y + 60, 1e-6);
        EXPECT_NEAR(r.t, -1.75, 1e-6);
        EXPECT_NEAR(r.xyz[0], 1.75, 1e-6);
        EXPECT_NEAR(r.xyz[1], y, 1e-6);
        const bool onT = y > 50 + 1e-9 && y < 70 - 1e-9, onC = y > -10 + 1e-9 && y < 10 - 1e-9;
        if (onT || onC) {
            EXPECT_EQ(r.onJunction, 1);
            EXPECT_EQ(r.JuncObjId, onT ? T : C);
        }
        if (y >= 10) {
            EXPECT_NEAR(r.xyz[2], 0.02 * (y - 10), 1e-6);
        }
        if (y > 10) { // at y 10 the crossing's surface answers
            EXPECT_NEAR(r.LongSlope, 0.02, 1e-6);
        }
        // The junction link has the link's lanes: 3.5 m on either side of the line all along.
        EXPECT_NEAR(r.Width[0], 3.5, 1e-6);
        EXPECT_NEAR(r.Width[1], 3.5, 1e-6);
        RoadResetRoadEval(cold, road);
        ASSERT_EQ(RoadEvalSetRouteByObjId(cold, north, 0), 0);
        tRoadRouteEvalRes c{};
        ASSERT_EQ(RoadRouteEval(cold, nullptr, 1, &in, &c), 0);
        EXPECT_NEAR(c.s, y + 60, 1e-6);
        EXPECT_NEAR(c.t, -1.75, 1e-6);
    }
    EXPECT_EQ(TestAllocs, 0);
    RoadDeleteRoadEval(cold);
    // The T's junction link asked by x/y itself: s from the T's arm at the link's s 40, t across
    // its line, on the side area's side of the line and on the far side alike.
    const int jl = juncLink(tSouth, tNorth);
    ASSERT_GE(jl, 0);
    ASSERT_NEAR(juncLinkLength(jl), 20, 1e-6);
    tRoadEvalHdl q = RoadNewRoadEval(road, 1, 0x17, nullptr);
    ASSERT_NE(q, nullptr);
    for (const auto [x, y] : {std::array<double, 2>{1.75, 50.5}, {1.75, 60}, {3, 69.5}, {-1.75, 55}, {-3, 64}}) {
        SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
        const tRoadObjGeoEvalIn in{jl, 0, 0, 0, x, y, 1};
        tRoadObjGeoEvalRes r{};
        ASSERT_EQ(RoadLinkGeoEval(q, nullptr, &in, &r), 0);
        EXPECT_NEAR(r.s, y - 50, 1e-6);
        EXPECT_NEAR(r.t, -x, 1e-6);
        EXPECT_NEAR(r.xyz[2], 0.02 * (y - 10), 1e-6);
    }
    RoadDeleteRoadEval(q);
}

} // namespace
