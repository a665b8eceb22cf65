// A finished road for the tests of the road's users (tires, road sensor, car, environment):
// straight links laid out through the road library's public API with one lane section, a
// constant height and a constant cross slope, routes along a lane of a link, finished by the
// builder. The road is deleted with the record.
#pragma once

#include "road/Road.h"
#include "road/RoadBuilder.h"
#include "road/RoadDrvPath.h"
#include "road/RoadLanePath.h"
#include "road/RoadUpdate.h"
#include "road/RoadLane.h"
#include "road/RoadLink.h"
#include "road/RoadPath.h"
#include "road/RoadRoute.h"
#include "road/RoadNode1D.h"
#include "road/RoadSegment.h"
#include "road/RoadZProfile.h"

#include <cstdlib>
#include <vector>

struct tTestRoad {
    tRoadInst *road = RoadNew();
    tTestRoad() = default;
    tTestRoad(const tTestRoad &) = delete;
    tTestRoad &operator=(const tTestRoad &) = delete;
    ~tTestRoad() { RoadDelete(road); }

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
        if (id < 0 || RoadAddSegment(road, id, &seg, -1) < 0) return -1;
        tRoadLaneSection ls{0};
        const int lsId = RoadAddLaneSection(road, id, &ls);
        for (int side = 0; side < 2; side++)
            for (double w : side == 0 ? left : right) {
                tRoadLane l{w, w, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
                if (RoadAddLane(road, lsId, side, &l, -1) < 0) return -1;
            }
        if (slope != 0) {
            tRoadNode1D n{0, slope, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Constant};
            if (RoadAddNode1D(road, RoadGetZProfileObjId(road, id, ROAD_OT_SLOPE), &n) < 0) return -1;
        }
        return id;
    }
    // A route along the first lane of the side (0 left: against s, 1 right: along s) of a link;
    // its object id, or -1. Made before the finish.
    int route(int linkId, int side)
    {
        if (roadUpdate(road, 20) != 0) return -1;
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, linkId, 0), side, &lanes);
        const int path = n > 0 ? RoadLaneGetLanePathObjId(road, lanes[0]) : -1;
        free(lanes);
        const int r = RoadAddRoute(road);
        const int dp = r >= 0 ? RoadRouteAddDrvPath(road, r) : -1;
        if (path < 0 || dp < 0 || RoadAddPath2DrvPath(road, dp, path) != 0 || RoadRouteFinish(road, r) != 0) return -1;
        return r;
    }
    // 0 when the builder finished the road.
    int finish() { return RoadBuilderFinish(road); }
};
