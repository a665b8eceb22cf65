// Lane choice: the target lane of a lane change, counted outward across the lane block of the
// road evaluation at the object, and the drivable test of lane paths.
#include "driver/env/RouteUtils.h"

#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"

namespace {

bool drivableKind(int kind)
{
    return kind == 0 || kind == 17 || kind == 18;
}

const tRoadLaneListExtEntry &laneAt(const tRoadLaneListExt &lb, int side, int i)
{
    return side == 0 ? lb.Left[i] : lb.Right[i];
}

} // namespace

int RU_LaneChange_GetTrgLane(tRU_LaneChangeTrgLane *req)
{
    if (!req) return RU_TrgLane_NoCurrent;
    req->trgLane = nullptr;
    const tRoadLaneListExt *lb = req->laneBlock;
    if (!lb || lb->iAct < 0) return RU_TrgLane_NoCurrent;
    int i = lb->iAct, side = lb->ActIsRight ? 1 : 0;
    const int nSide[2] = {lb->nLeft, lb->nRight};

    int rest = req->nLanes;
    if (req->absolute) {
        const int k = req->trgIndex;
        if (req->trgSide == 1)
            rest = side == 1 ? i - k : -(i + k + 1);
        else
            rest = side == 0 ? k - i : i + k + 1;
    }
    if (rest == 0) {
        req->trgLane = &laneAt(*lb, side, i);
        return RU_TrgLane_Found;
    }
    const bool abs = req->absolute != 0;
    for (;;) {
        // One lane further: outward on the side toward the target, inward on the other, across
        // the middle between the two lanes with index 0.
        const int towardSide = rest > 0 ? 0 : 1;
        if (side == towardSide) {
            if (i + 1 >= nSide[side]) return RU_TrgLane_RoadEdge;
            i++;
        } else if (i > 0) {
            i--;
        } else {
            if (nSide[towardSide] <= 0) return RU_TrgLane_RoadEdge;
            side = towardSide;
            i = 0;
        }
        const tRoadLaneListExtEntry &lane = laneAt(*lb, side, i);
        req->trgLane = &lane;
        if (lane.Type == 11 || lane.Type == 12) return RU_TrgLane_Blocked;
        const bool counts = lane.Width > 0.001 ? abs || !req->drivableOnly || drivableKind(lane.Type)
                                               : abs;
        if (!counts) continue;
        rest += rest > 0 ? -1 : 1;
        if (rest != 0) continue;
        if (lane.Width < req->widthReq + 0.2) return RU_TrgLane_TooNarrow;
        if (req->drivableOnly && abs && !drivableKind(lane.Type)) return RU_TrgLane_NotDrivable;
        return RU_TrgLane_Found;
    }
}

int p_RU_ValidDrivingLanePath(int pathId, double s)
{
    tRoadInst *road = Env.Road;
    const tRoadPath *p = road ? RoadGetRoadPathByObjId(road, pathId) : nullptr;
    if (!p || p->kind != ROAD_OT_LANEPATH) return 0;
    int parentType = -1;
    const int lane = RoadGetParentObjectId(road, pathId, &parentType);
    if (parentType != ROAD_OT_LANE || !drivableKind(RoadGetLaneType(road, lane))) return 0;
    // The section holding s: a coordinate on a boundary belongs to the section after it.
    int section = 0;
    while (section < p->nWidthSwitch && p->widthSwitchS && p->widthSwitchS[section] <= s) section++;
    const bool startsDrivable = p->widthOkAtStart == 1;
    if ((section % 2 == 0) != startsDrivable) return 0;
    // Closed to traffic by its weight in traffic's choice (0 or less); the stored traffic
    // density says how full the lane is and is mostly not set (-1), which closes nothing.
    return p->trfWeight > 0 ? 1 : 0;
}

int p_RU_ValidDrivingLane(int laneId, double s)
{
    if (!Env.Road) return 0;
    return p_RU_ValidDrivingLanePath(RoadLaneGetLanePathObjId(Env.Road, laneId), s);
}
