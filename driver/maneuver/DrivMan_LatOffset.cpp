// Driving maneuvers, the lateral offset the driver model steers to: the start of a LaneChange
// step (the target lane on the route, counted from the vehicle's lane or from a reference
// entity's, and the offset of its centre from the route's driving path), of a LaneOffset step
// (an offset in the vehicle's lane or beside a reference entity, its transition timed by the
// step's limits or by a lateral acceleration limit), the Driver step's own offset, and the
// offset's transition along the step's shape in the cycle. The offset carries over from step to
// step; DM.LaneOffset publishes it. The road handles are made when the steps are read; start
// and cycle allocate nothing.
#include "driver/maneuver/DrivMan.h"

#include "core/rt/Log.h"
#include "driver/env/RouteUtils_LaneChange.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Driver.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "vehicle/Vehicle.h"

#include <cmath>
#include <cstdio>

namespace {

// The driver model's lateral acceleration in its driving frame ("ActSit.ay_l") [m/s^2]: once
// it is within LatTrgTol, a LaneOffset timed by lateral accelerations may end.
constexpr int DrvVal_LatAcc = 409;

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
    return dm_Lat_NewRoadEval(s, "LaneChange", 0, flags, 0);
}

int dm_Lat_LaneOffset_NewEval(tDMLatStep *s)
{
    const auto &k = s->LaneOffset;
    // the lanes at the vehicle; for the road's own lateral acceleration the route's curvature
    // and tangent; a reference entity's position and lanes are asked on this handle too
    int flags = ROAD_EVAL_LANES;
    if (k.AccDuration) flags |= ROAD_EVAL_CURVXY | ROAD_EVAL_TANGENT;
    if (k.Ref) flags |= ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL | ROAD_EVAL_DIST;
    return dm_Lat_NewRoadEval(s, "LaneOffset", 0, flags, 0);
}

int dm_Lat_LaneOffset_CalcStart(tDMLatStep *s)
{
    tDrivManData &d = drivMan;
    auto &k = s->LaneOffset;
    char pre[64];
    snprintf(pre, sizeof pre, "Ego vehicle, Man %d, lat. Step %d", s->ManNo, s->StepNo);
    if (dm_RouteEval_ChangeRoute(s->RoadEval, pre, "Lane offset") < 0) return -1;
    k.DrvAy = driver.Drv ? static_cast<const double *>(QORDrv_GetValsAdr(driver.Drv, DrvVal_LatAcc))
                         : nullptr;

    const double *p = Vehicle.PoI.t;
    const tRoadRouteEvalIn in{0, 0, p[0], p[1], p[2]};
    tRoadRouteEvalExtRes res;
    const bool found = RoadRouteEvalExt(s->RoadEval, nullptr, 1, &in, &res) == 0;
    const double mid = found ? currentLaneMid(res.Lanes) : NAN;
    if (!found || (!k.Ref && std::isnan(mid))) {
        // no place on the route (or no lane to be in): the offset stays where it is
        LogWarnF(EC_Sim, "%s: LaneOffset ignored\n", pre);
        d.LatOffStart = d.LatOffTrgt = d.LatOff;
        k.Duration = 0;
        ManUtils_dynShape_CalcStart(&k.Shape, 0, d.LatOff, d.LatOff, 0, 0, 0);
        return 0;
    }

    // where the offset starts: as for a lane change, but a transition timed by accelerations
    // starts where the vehicle is after any step but the first
    const tDMLatStep *prev = previousStep();
    double start = d.LatOff;
    if (prev == nullptr) start = Env.StartPos_t;
    else if (k.AccDuration || !keepsOffset(prev->Kind)) start = res.t - res.tPathOff;

    // the target: the offset in the vehicle's lane, or beside the reference entity (counted
    // from the step's own offset at every start, so that a repeated step finds the same place)
    double target = mid - res.tPathOff + k.OffsetGiven;
    if (k.Ref) {
        const int rc = ManUtils_GetRelativeTargetLaneOffset(k.RefId, k.OffsetGiven, pre, s->RoadEval,
                                                            &res, res.tPathOff, &target, DM_logErrSim);
        // the reference's query rebound the handle to the road: back onto the ego route
        if (DrivMan.Route.ObjId >= 0) RoadEvalSetRouteByObjId(s->RoadEval, DrivMan.Route.ObjId, 0);
        if (rc < 0) return -1;
        k.Offset = target;
    }

    if (k.AccDuration) {
        // the lateral acceleration the road already asks for: curvature times the square of the
        // speed along the route
        const double *v = Vehicle.PoI.v;
        const double vs = v[0] * res.suv[0] + v[1] * res.suv[1] + v[2] * res.suv[2];
        const double a0 = res.CurveXY * vs * vs;
        int raised = 0;
        double T = 0;
        GetManDuration(k.Shape.Kind, k.LatAccMinLimit, k.LatAccMax, std::fabs(target - start), a0,
                       0, 0, 0, &T, &raised);
        if (raised)
            Log("%s: LatAccMax was set to a_y0 + LatAccMinLimit %f m/s^2\n", pre,
                std::fabs(a0) + k.LatAccMinLimit);
        k.Duration = T;
    } else {
        k.Duration = transitionLength(s);
    }
    d.LatOffStart = d.LatOff = start;
    d.LatOffTrgt = target;
    ManUtils_dynShape_CalcStart(&k.Shape, k.Duration, start, target, 0, 0, 0);
    return 0;
}

int dm_Lat_LaneOffset_End(const tDMLatStep *s, double dt)
{
    const auto &k = s->LaneOffset;
    if (!k.AccDuration || k.DrvAy == nullptr) return 0;
    return s->Time + 1.5 * dt >= k.Duration - 1e-9 && std::fabs(*k.DrvAy) < k.LatTrgTol ? 1 : 0;
}

int dm_Lat_Offset_Start(tDMLatStep *s)
{
    tDrivManData &d = drivMan;
    // a LaneOffset looks the driver's value up again at its start, with the driver model
    if (s->Kind == DMLat_LaneOffset) s->LaneOffset.DrvAy = nullptr;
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
                                                 &index, DM_logErrSim) == 0 &&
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
    const tManDynShape *shape = s->Kind == DMLat_LaneChange   ? &s->LaneChange.Shape
                                : s->Kind == DMLat_LaneOffset ? &s->LaneOffset.Shape
                                : s->Kind == DMLat_Driver     ? &s->Driver.Shape
                                                              : nullptr;
    if (shape == nullptr || d.LatOff == d.LatOffTrgt) return;
    const bool byTime = s->Kind == DMLat_LaneOffset && s->LaneOffset.AccDuration;
    const double x = byTime                  ? s->Time
                     : limitSet(s->DistLimit) ? s->Dist
                     : limitSet(s->TimeLimit) ? s->Time
                                              : 0;
    // a lane offset without a length of its transition goes to its target at once (a shape
    // of no length would hold its start, or 0)
    if (s->Kind == DMLat_LaneOffset && !(s->LaneOffset.Duration > 0)) {
        d.LatOff = d.LatOffTrgt;
        return;
    }
    d.LatOff = ManUtils_dynShape_Calc(shape, x, 0);
}
