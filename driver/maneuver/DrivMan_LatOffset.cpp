// Driving maneuvers, the lateral offset the driver model steers to: the start of a LaneChange
// step (the target lane on the route, counted from the vehicle's lane or from a reference
// entity's, and the offset of its centre from the route's driving path), the Driver step's own
// offset, and the offset's transition along the step's shape in the cycle. The offset carries
// over from step to step; DM.LaneOffset publishes it. The road handle is made when the step is
// read; start and cycle allocate nothing.
#include "driver/maneuver/DrivMan.h"

#include "core/rt/Log.h"
#include "driver/env/RouteUtils_LaneChange.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "vehicle/Vehicle.h"

#include <cmath>
#include <cstdio>

namespace {

bool limitSet(double v) { return std::fabs(v - DM_NoLimit) > 1e-9; }

// The duration of a step's transition: its distance limit when set, else its time limit (0
// without either: the offset goes to its target at once).
double transitionLength(const tDMLatStep *s)
{
    return limitSet(s->DistLimit) ? s->DistLimit : limitSet(s->TimeLimit) ? s->TimeLimit : 0;
}

// The kinds whose offset the previous step leaves to the next one.
bool keepsOffset(int kind)
{
    return kind == DMLat_Driver || kind == DMLat_Default || kind == DMLat_LaneChange ||
           kind == DMLat_LaneOffset;
}

// The lateral step before the current one, or NULL when the current step is the first.
const tDMLatStep *previousStep()
{
    const tDrivManData &d = drivMan;
    const tDMSide &side = d.Lat;
    if (side.StepPrev == side.Step && side.StepPrevMan == side.StepMan) return nullptr;
    if (side.StepPrevMan < 0 || side.StepPrevMan >= (int)d.Man.size()) return nullptr;
    const tDMManeuver &m = d.Man[side.StepPrevMan];
    if (side.StepPrev < 0 || side.StepPrev >= m.nLat) return nullptr;
    return &m.Lat[side.StepPrev];
}

// The centre of the vehicle's lane in the lane block, or NAN without a current lane.
double currentLaneMid(const tRoadLaneListExt &lanes)
{
    const int n = lanes.ActIsRight ? lanes.nRight : lanes.nLeft;
    if (lanes.iAct < 0 || lanes.iAct >= n) return NAN;
    return (lanes.ActIsRight ? lanes.Right : lanes.Left)[lanes.iAct].tMidLane;
}

} // namespace

int dm_Lat_LaneChange_NewEval(tDMLatStep *s)
{
    // a reference entity's position and lanes are asked on this handle too
    const int refFlags = ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL | ROAD_EVAL_DIST;
    const int flags = ROAD_EVAL_LANES | (s->LaneChange.Ref ? refFlags : 0);
    s->RoadEval = RoadNewRoadEval(Env.Road, 0, flags, "LaneChange");
    if (s->RoadEval == nullptr) {
        LogErrF(EC_Init, "%s: failed to get road handle", "LaneChange");
        return -1;
    }
    const int route = DrivMan.Route.ObjId;
    if (route >= 0 && RoadEvalSetRouteByObjId(s->RoadEval, route, 0) != 0) {
        LogErrF(EC_Init, "%s: failed to select route %d", "LaneChange", route);
        return -1;
    }
    return 0;
}

int dm_Lat_Offset_Start(tDMLatStep *s)
{
    tDrivManData &d = drivMan;
    if (s->Kind == DMLat_Driver) {
        // a linear transition from where the offset is to the step's own
        d.LatOffStart = d.LatOff;
        d.LatOffTrgt = s->Driver.Offset;
        s->Driver.Shape.Kind = ManDynShape_Linear;
        ManUtils_dynShape_CalcStart(&s->Driver.Shape, transitionLength(s), d.LatOff, d.LatOffTrgt,
                                    0, 0, 0);
        return 0;
    }
    if (s->Kind != DMLat_LaneChange) return 0;

    char pre[64];
    snprintf(pre, sizeof pre, "Ego vehicle, Man %d, lat. Step %d", s->ManNo, s->StepNo);
    if (dm_RouteEval_ChangeRoute(s->RoadEval, pre, "Lane change") < 0) return -1;
    auto &k = s->LaneChange;
    const double *p = Vehicle.PoI.t;
    const tRoadRouteEvalIn in{0, 0, p[0], p[1], p[2]};
    tRoadRouteEvalExtRes res;
    const bool found = RoadRouteEvalExt(s->RoadEval, nullptr, 1, &in, &res) == 0;

    // where the offset starts: the start position's at the first step, the offset the step
    // before reached when it kept one, else where the vehicle is
    const tDMLatStep *prev = previousStep();
    double start = d.LatOff;
    if (prev == nullptr) start = Env.StartPos_t;
    else if (!keepsOffset(prev->Kind) && found) start = res.t - res.tPathOff;

    // the target: the centre of the lane searched plus the step's offset; without that lane
    // the centre of the vehicle's own lane (a lane the search did not reach) or where the
    // offset is (no lane block to search in)
    int rv = -1;
    bool taken = false;
    double target = start;
    bool refLane = true;
    if (found && k.Ref) {
        // the lane counted from the reference entity's lane, asked again at every start; a lane
        // beyond the ego's lane list is no target either
        int side = 0, index = 0;
        refLane = ManUtils_GetRelativeTargetLane(k.RefId, k.Lane, pre, s->RoadEval, &res, &side,
                                                 &index, DM_refErrSim) == 0 &&
                  index >= 0 && index < (side ? res.Lanes.nRight : res.Lanes.nLeft);
        // the reference's query rebound the handle to the road: back onto the ego route
        if (DrivMan.Route.ObjId >= 0) RoadEvalSetRouteByObjId(s->RoadEval, DrivMan.Route.ObjId, 0);
        if (refLane) {
            k.Abs = 1;
            k.Side = side;
            k.AbsNo = index;
        }
    }
    if (found && refLane) {
        tRU_LaneChangeTrgLane req{k.Abs, k.DrvLane, k.Lane, k.Side, k.AbsNo, &res.Lanes,
                                  Vehicle.Cfg.SkinLeft - Vehicle.Cfg.SkinRight, nullptr};
        rv = RU_LaneChange_GetTrgLane(&req);
        if (rv == RU_TrgLane_Found && req.trgLane != nullptr) {
            target = req.trgLane->tMidLane + k.Offset - res.tPathOff;
            taken = true;
        } else if (rv >= 0) {
            const double mid = currentLaneMid(res.Lanes);
            if (!std::isnan(mid)) target = mid - res.tPathOff;
        }
    }
    if (!taken)
        LogWarnF(EC_Sim, "LaneChange in maneuver %d, lat. step %d ignored (rv=%d)\n", s->ManNo,
                 s->StepNo, rv);
    d.LatOffStart = d.LatOff = start;
    d.LatOffTrgt = target;
    ManUtils_dynShape_CalcStart(&k.Shape, transitionLength(s), start, target, 0, 0, 0);
    return 0;
}

void dm_Lat_Offset_Move(const tDMLatStep *s)
{
    tDrivManData &d = drivMan;
    const tManDynShape *shape = s->Kind == DMLat_LaneChange ? &s->LaneChange.Shape
                                : s->Kind == DMLat_Driver   ? &s->Driver.Shape
                                                            : nullptr;
    if (shape == nullptr || d.LatOff == d.LatOffTrgt) return;
    const double x = limitSet(s->DistLimit) ? s->Dist : limitSet(s->TimeLimit) ? s->Time : 0;
    d.LatOff = ManUtils_dynShape_Calc(shape, x, 0);
}
