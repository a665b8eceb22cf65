// A finished road for the tests of the road's users (tires, road sensor, car, environment):
// straight links laid out through the road library's public API with one lane section, a
// constant height and a constant cross slope, a Standard crossing on a plane, a full circle with a
// closed route round it, routes along a lane of a link, finished by the builder. The road is
// deleted with the record.
#pragma once

#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/network/RoadConnect.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadJunctionLink.h"
#include "road/network/RoadLanePath.h"
#include "road/core/RoadUpdate.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadNode1D.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadUserPath.h"
#include "road/network/RoadZProfile.h"

#include <cmath>
#include <cstdlib>
#include <vector>

struct tTestRoad {
    tRoadInst *road = RoadNew();
    tTestRoad() = default;
    tTestRoad(const tTestRoad &) = delete;
    tTestRoad &operator=(const tTestRoad &) = delete;
    ~tTestRoad() { RoadDelete(road); }

    // A lane section at s 0 of a link or junction link with lanes of the given widths on the
    // left and the right, each of constant width; 0 or -1.
    int laneSection(int ownerId, const std::vector<double> &left, const std::vector<double> &right)
    {
        tRoadLaneSection ls{0};
        const int lsId = ownerId >= 0 ? RoadAddLaneSection(road, ownerId, &ls) : -1;
        if (lsId < 0) return -1;
        for (int side = 0; side < 2; side++)
            for (double w : side == 0 ? left : right) {
                tRoadLane l{w, w, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
                if (RoadAddLane(road, lsId, side, &l, -1) < 0) return -1;
            }
        return 0;
    }
    // A straight link from (x0, y0) heading `heading` degrees, at height z with the cross slope
    // `slope` (rise to the left per metre), lanes of the given widths on the left and the right;
    // its object id, or -1.
    int straight(double x0, double y0, double z, double heading, double length, const std::vector<double> &left,
                 const std::vector<double> &right, double slope = 0, double friction = 1.0)
    {
        tRoadLink rec{{x0, y0, z}, {x0, y0, z}, heading, heading, friction, ROAD_SPEED_COUNTRY};
        const int id = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = length;
        if (id < 0 || RoadAddSegment(road, id, &seg, -1) < 0 || laneSection(id, left, right) != 0) return -1;
        if (slope != 0) {
            tRoadNode1D n{0, slope, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Constant};
            if (RoadAddNode1D(road, RoadGetZProfileObjId(road, id, ROAD_OT_SLOPE), &n) < 0) return -1;
        }
        return id;
    }
    // A link like straight(), its height on the plane z = 1 + 0.01 x + 0.005 y.
    static double plane(double x, double y) { return 1 + 0.01 * x + 0.005 * y; }
    int planeLink(double x0, double y0, double x1, double y1)
    {
        const double L = std::hypot(x1 - x0, y1 - y0), dx = (x1 - x0) / L, dy = (y1 - y0) / L;
        const int id = straight(x0, y0, plane(x0, y0), std::atan2(dy, dx) * 180 / M_PI, L, {3.5}, {3.5},
                                -0.01 * dy + 0.005 * dx);
        tRoadNode1D e[2] = {{0, plane(x0, y0), 0.01 * dx + 0.005 * dy, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                            {0, plane(x1, y1), 0.01 * dx + 0.005 * dy, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}};
        const tRoadZProfile zp{2, e, 1, 0};
        if (id < 0 || RoadSetZProfile(road, RoadGetZProfileObjId(road, id, ROAD_OT_ELEVATION), &zp) != 0) return -1;
        return id;
    }
    // A Standard crossing at the origin on that plane, its arms 10 m out, links 50 m long to the
    // west, east, south and north, junction links with one 3.5 m lane a side for every turn;
    // the crossing's id in *junc. The route eastbound on the right lanes, straight over the
    // crossing (route s = x + 60 along it); its object id, or -1.
    int planeCrossingRoute(int *junc = nullptr)
    {
        const int lW = planeLink(-60, 0, -10, 0), lE = planeLink(10, 0, 60, 0);
        const int lS = planeLink(0, -60, 0, -10), lN = planeLink(0, 10, 0, 60);
        const tRoadJunction jr{0, 0, 1.0, 0, RJT_Simple, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, nullptr, nullptr};
        const int C = RoadAddJunction(road, &jr);
        if (junc) *junc = C;
        const tRoadJunctionArm ar{0, 0, 0};
        int arms[4];
        const int links[4] = {lW, lE, lS, lN}, nodes[4] = {1, 0, 1, 0};
        for (int i = 0; i < 4; i++) {
            arms[i] = RoadAddJunctionArm(road, C, &ar);
            if (RoadJunctionArmConnectLink(road, arms[i], links[i], nodes[i]) != 0) return -1;
        }
        if (roadUpdate(road, 20) != 0) return -1;
        for (int from : arms)
            for (int to : arms) {
                if (from == to) continue;
                const tRoadJunctionLink rec{from, to, 0, 0};
                if (laneSection(RoadAddJunctionLink(road, C, &rec), {3.5}, {3.5}) != 0) return -1;
            }
        if (roadUpdate(road, 20) != 0) return -1;
        const int w = lanePath(lW, 1), e = lanePath(lE, 1);
        const tRoadPath *f = RoadGetRoadPathByObjId(road, w);
        int over = -1;
        for (int i = 0; f && i < f->outList.count; i++) {
            const tRoadPath *x = f->outList.entries[i].path;
            if (x->dirOnRef == 1 && roadPathIsInRoadPathIOList(road, e, &x->outList, nullptr) == 1) over = x->objId;
        }
        return over < 0 ? -1 : routeOf({w, over, e});
    }
    // A closed link: a full left circle of radius R from the origin heading along x (its centre
    // at (0, R)), one 3.5 m lane a side. The closed route round it in the middle of the right
    // lane, of two user paths that meet at the link's start point and at link s 10: the loop's
    // route s is 0 at link s 10 and L = 2 pi R round. Its object id, or -1.
    int circleLoopRoute(double R)
    {
        tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        const int link = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_TurnLeft;
        seg.p[0] = R, seg.p[1] = 360;
        if (link < 0 || RoadAddSegment(road, link, &seg, -1) < 0 || laneSection(link, {3.5}, {3.5}) != 0 ||
            roadUpdate(road, 20) != 0)
            return -1;
        const auto user = [&](double s0, int ref0, double s1, int ref1) {
            const tRoadUserPath up{1, -1, -1, -1, -1, 1};
            const int id = RoadAddUserPath(road, link, &up);
            const tRoadPathSTNode a{s0, -1.75, ROAD_UNSET_VALUE, ref0, link}, b{s1, -1.75, ROAD_UNSET_VALUE, ref1, link};
            return id >= 0 && RoadAddPathSTNode(road, id, &a) >= 0 && RoadAddPathSTNode(road, id, &b) >= 0 ? id : -1;
        };
        const int u1 = user(10, RLR_Node0, 0, RLR_Node1), u2 = user(0, RLR_Node0, 10, RLR_Node0);
        if (u1 < 0 || u2 < 0 || roadUpdate(road, 20) != 0) return -1;
        return routeOf({u1, u2});
    }
    // The lane path of the first lane of a side of a link's first lane section; -1 none.
    int lanePath(int linkId, int side)
    {
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, linkId, 0), side, &lanes);
        const int path = n > 0 ? RoadLaneGetLanePathObjId(road, lanes[0]) : -1;
        free(lanes);
        return path;
    }
    // Lane sections at step, 2 step, ... (count of them) along a link, each with one 3.5 m lane a
    // side: a row of short lane paths; 0 or -1.
    int sectionsEvery(int linkId, double step, int count)
    {
        for (int k = 1; k <= count; k++) {
            tRoadLaneSection ls{step * k};
            const int id = RoadAddLaneSection(road, linkId, &ls);
            for (int side = 0; side < 2; side++) {
                tRoadLane l{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
                if (id < 0 || RoadAddLane(road, id, side, &l, -1) < 0) return -1;
            }
        }
        return 0;
    }
    // The lane paths of the first lane of a side in each lane section of a link, in s order
    // (empty when a section has none).
    std::vector<int> sectionLanePaths(int linkId, int side)
    {
        int *ls = nullptr;
        const int n = RoadGetLaneSectionObjIds(road, linkId, &ls);
        std::vector<int> paths;
        for (int k = 0; k < n; k++) {
            int *lanes = nullptr;
            if (RoadGetLaneObjIds(road, ls[k], side, &lanes) > 0) paths.push_back(RoadLaneGetLanePathObjId(road, lanes[0]));
            free(lanes);
        }
        free(ls);
        if ((int)paths.size() != n) paths.clear();
        return paths;
    }
    // A finished route of the paths; its object id, or -1.
    int routeOf(const std::vector<int> &paths)
    {
        const int r = RoadAddRoute(road);
        const int dp = r >= 0 ? RoadRouteAddDrvPath(road, r) : -1;
        if (dp < 0) return -1;
        for (int p : paths)
            if (p < 0 || RoadAddPath2DrvPath(road, dp, p) != 0) return -1;
        return RoadRouteFinish(road, r) == 0 ? r : -1;
    }
    // A route along the first lane of the side (0 left: against s, 1 right: along s) of a link;
    // its object id, or -1. Made before the finish.
    int route(int linkId, int side)
    {
        if (roadUpdate(road, 20) != 0) return -1;
        return routeOf({lanePath(linkId, side)});
    }
    // 0 when the builder finished the road.
    int finish() { return RoadBuilderFinish(road); }
};
