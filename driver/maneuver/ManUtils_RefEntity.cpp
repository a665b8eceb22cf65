// Reference entities of maneuver steps: the name of the ego vehicle, its first trailer or a
// traffic object resolved to an id, that entity's state read from the vehicle, trailer and
// traffic records, and the targets relative to it (speed, continuous speed, lane, lateral offset,
// the reference data of a relative position). Main thread; only the continuous speed target
// allocates (at its New), everything per cycle works on the caller's records and handles.
#include "driver/maneuver/ManUtils.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/Measures_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/PositionUtils.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadPath.h"
#include "vehicle/Vehicle.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int RefEgo = -1;
constexpr int RefTrailer = -2;

bool simulating()
{
    return SimCore.State == SCState_Simulate;
}

const tTrafficObj *trafficObj(int id)
{
    return id >= 0 ? Traffic_GetByTrfId(id) : nullptr;
}

// What a reference entity is as far as the relative targets are concerned.
struct RefState {
    double Pos[3];    // position for the lane queries, Fr0 [m]
    double Yaw;       // [rad]
    double vLong;     // speed along its longitudinal axis [m/s]
    double aLong;     // [m/s^2]
    double Vel[3];    // Fr0 [m/s]
    double Acc[3];    // Fr0 [m/s^2]
    double Rot[9];    // its frame to Fr0, row-major
    double Origin[3]; // origin of its frame, Fr0 [m]
    double Rpy[3];    // roll, pitch, yaw [rad]
};

// The first trailer: its body frame, the speeds projected on its longitudinal axis
// (cos(yaw) cos(pitch), sin(yaw) cos(pitch), -sin(pitch)).
void trailerState(RefState *st)
{
    const tFrameMotion &f = VehicleTr[0].Fr1;
    const double yaw = f.r_zyx[2], pitch = f.r_zyx[1];
    const double ex[3] = {std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch),
                          -std::sin(pitch)};
    st->vLong = st->aLong = 0;
    for (int k = 0; k < 3; k++) {
        st->Pos[k] = st->Origin[k] = f.t_0[k];
        st->Vel[k] = f.v_0[k];
        st->Acc[k] = f.a_0[k];
        st->vLong += f.v_0[k] * ex[k];
        st->aLong += f.a_0[k] * ex[k];
        for (int j = 0; j < 3; j++) st->Rot[3 * k + j] = f.Tr2Fr0[k][j];
    }
    st->Yaw = yaw;
    Measures_EulerZYX(st->Rot, &st->Rpy[2], &st->Rpy[1], &st->Rpy[0]);
}

void egoState(RefState *st)
{
    for (int k = 0; k < 3; k++) {
        st->Pos[k] = Vehicle.PoI.t[k];
        st->Vel[k] = Vehicle.PoI.v[k];
        st->Acc[k] = Vehicle.PoI.a[k];
        st->Origin[k] = Vehicle.Fr1.t_0[k];
        for (int j = 0; j < 3; j++) st->Rot[3 * k + j] = Vehicle.Fr1.Tr2Fr0[k][j];
    }
    st->Yaw = Vehicle.Yaw;
    st->vLong = Vehicle.PoI.vx_1;
    st->aLong = Vehicle.PoI.ax_1;
    Measures_EulerZYX(st->Rot, &st->Rpy[2], &st->Rpy[1], &st->Rpy[0]);
}

// A traffic object's state; its lane queries use its evaluation point: the motion model's
// centre of mass, else the origin moved along its x axis by the evaluation distance.
void trafficState(const tTrafficObj *o, const tTrafficObjPriv *p, RefState *st)
{
    for (int k = 0; k < 3; k++) {
        st->Vel[k] = o->v_0[k];
        st->Acc[k] = o->a_0[k];
        st->Origin[k] = o->t_0[k];
        st->Rpy[k] = o->r_zyx[k];
        const double axisX = o->RotMat[3 * k];
        st->Pos[k] = p != nullptr && p->Motion != nullptr
                         ? p->Motion->CoM_0[k]
                         : o->t_0[k] + (p != nullptr ? p->EvalDist : 0.0) * axisX;
    }
    std::memcpy(st->Rot, o->RotMat, sizeof st->Rot);
    st->Yaw = o->r_zyx[2];
    st->vLong = o->LongVel;
    st->aLong = o->LongAcc;
}

int invisible(const char *text, tManUtilsMsgFunc errFn)
{
    if (errFn != nullptr)
        errFn("%s: Invalid invisible reference entity for relative target\n", text);
    return -1;
}

// The state of the reference entity; a traffic object must be visible, and with checkRouting
// it must follow neither a custom path nor a route with pathway.
int refState(int id, const char *text, tManUtilsMsgFunc errFn, bool checkRouting, RefState *st)
{
    if (id == RefEgo) {
        egoState(st);
        return 0;
    }
    if (id == RefTrailer) {
        if (Vehicle_nTrailer <= 0) return -1;
        trailerState(st);
        return 0;
    }
    if (checkRouting) {
        if (manUtils_RefEntityCheckVisibilityRouting(id, text, errFn) < 0) return -1;
    } else {
        const tTrafficObj *o = trafficObj(id);
        if (o == nullptr || !trafficObj_IsVisible(o)) return invisible(text, errFn);
    }
    trafficState(trafficObj(id), p_Traffic_GetByTrfId_p(id), st);
    return 0;
}

int countOf(const tRoadLaneList &l, int side)
{
    return side == 0 ? l.nLeft : l.nRight;
}
int countOf(const tRoadLaneListExt &l, int side)
{
    return side == 0 ? l.nLeft : l.nRight;
}

void copyLanes(const tRoadLaneListExt &in, tRoadLaneList *out)
{
    *out = tRoadLaneList{};
    out->nLeft = in.nLeft;
    out->nRight = in.nRight;
    out->iAct = in.iAct;
    out->ActIsRight = in.ActIsRight;
    out->OwnerId = in.OwnerId;
    out->LSObjId = in.LSObjId;
    out->LaneObjId = in.LaneObjId;
    out->s2End = in.s2End;
    out->s2Start = in.s2Start;
    out->dLeft = in.dLeft;
    out->dRight = in.dRight;
    for (int i = 0; i < ROAD_LANELIST_MAX; i++) {
        out->Left[i] = {in.Left[i].Width, in.Left[i].tMidLane, in.Left[i].Type, i};
        out->Right[i] = {in.Right[i].Width, in.Right[i].tMidLane, in.Right[i].Type, i};
    }
}

// The direction flag of a route element or path: +1 when it runs along its link's reference
// line, -1 against it; 1 without a path.
int pathDir(const tRoadPath *path)
{
    return path != nullptr ? path->dirOnRef : 1;
}

// The lane information of an entity on a junction, from its route (when the route query finds
// a lane there) or else from a path: the route element's path, or the entity's own path. t is
// the lateral coordinate of the route or path plus its element's lateral shift.
int laneOnJunctionWithRefPath(int id, const double position[3], tRoadEval *roadEval, int *dirFlag,
                              tRoadLaneListExt *lanes, double *t, double tangent[3])
{
    double s = 0;
    int ownPath = -1, route = -1;
    if (id == RefEgo || id == RefTrailer) {
        s = Vehicle.sRoad;
        route = DrivMan.Route.ObjId;
    } else {
        const tTrafficObj *o = trafficObj(id);
        const tTrafficObjPriv *p = p_Traffic_GetByTrfId_p(id);
        if (o == nullptr || p == nullptr) return -1;
        s = o->sRoad;
        if (p->Routing.nDynPath > 0) ownPath = p->Routing.DynPathObjId[0];
        const bool onPaths =
            p->Routing.Kind == TrfRouting_DynPath || p->Routing.Kind == TrfRouting_CustomPath;
        route = onPaths ? -1 : o->RouteObjId;
    }
    int path = ownPath;
    if (route >= 0 && RoadEvalSetRouteByObjId(roadEval, route, 1) == 0) {
        tRoadRouteEvalIn in{s, 0, position[0], position[1], position[2]};
        tRoadRouteEvalExtRes res{};
        if (RoadRouteEvalExt(roadEval, nullptr, 1, &in, &res) == 0) {
            if (res.Lanes.LaneObjId >= 0) {
                *dirFlag = pathDir(res.Path);
                *lanes = res.Lanes;
                *t = res.t + res.tPathOff;
                for (int k = 0; k < 3; k++) tangent[k] = res.suv[k];
                return 0;
            }
            if (res.Path != nullptr) path = res.Path->objId;
        }
    }
    if (path < 0) return -1;
    tRoadPathGeoEvalIn in{0, 0, position[0], position[1], position[2], path, -1};
    tRoadPathGeoEvalRes res{};
    if (RoadPathGeoEval(roadEval, nullptr, 1, &in, &res) != 0) return -1;
    *dirFlag = pathDir(res.Path);
    *lanes = res.Lanes;
    *t = res.t + res.tPathOff;
    for (int k = 0; k < 3; k++) tangent[k] = res.suv[k];
    return 0;
}

// Logs a failure of ManeuverUtils_GetReferenceEntityParam: the ego vehicle's steps fail as
// errors, the others' as warnings while simulating.
int refParamFail(int isEgo, const char *fmt, const char *text)
{
    char msg[512];
    std::snprintf(msg, sizeof msg, fmt, text);
    ManUtils_ReportByOwner(isEgo, msg);
    return -1;
}

} // namespace

int ManUtils_GetReferenceEntityIdByName(const char *name, const char *text, int *id, int report)
{
    int r = -1;
    if (name != nullptr) {
        if (std::strcmp(name, "Ego") == 0)
            r = RefEgo;
        else if (std::strcmp(name, "Trailer") == 0)
            r = Vehicle_nTrailer > 0 ? RefTrailer : -3;
        else if ((r = Traffic_Object_Lookup(name)) < 0)
            r = -3; // no object of that name (-1 would be the ego vehicle)
    }
    if (name == nullptr || r < RefTrailer) {
        if (report) LogErrF(EC_Init, "%s: Invalid reference entity\n", text);
        return -1;
    }
    if (id != nullptr) *id = r;
    return 0;
}

int ManUtils_GetRelativeTargetSpeed(int id, int factorMode, double value, const char *text,
                                    double *speed, tManUtilsMsgFunc errFn)
{
    RefState st{};
    if (speed == nullptr || refState(id, text, errFn, false, &st) < 0) return -1;
    *speed = factorMode ? st.vLong * value : st.vLong + value;
    return 0;
}

tManRelContTargetSpeed *ManUtils_RelativeContTargetSpeed_New(const char *name, int factorMode,
                                                             double value, double accLimit,
                                                             const char *text,
                                                             tManUtilsMsgFunc errFn, int report)
{
    auto *h = new (std::nothrow) tManRelContTargetSpeed{};
    if (h == nullptr) {
        if (report)
            LogErrF(EC_Init, "%s: Memory allocation error for continuous relative target speed\n",
                    text);
        return nullptr;
    }
    if (ManUtils_GetReferenceEntityIdByName(name, text, &h->RefId, 0) < 0) {
        if (report) LogErrF(EC_Init, "%s: Invalid reference entity\n", text);
        delete h;
        return nullptr;
    }
    h->FactorMode = factorMode;
    h->Value = value;
    h->AccLimit = accLimit;
    std::snprintf(h->Name, sizeof h->Name, "%s", text != nullptr ? text : "");
    h->MsgFn = errFn;
    return h;
}

int ManUtils_RelativeContTargetSpeed_Calc(tManRelContTargetSpeed *h, double dt, double vCur,
                                          double *vTarget, double *aTarget)
{
    if (h == nullptr || vTarget == nullptr || aTarget == nullptr) return -1;
    RefState st{};
    if (refState(h->RefId, h->Name, h->MsgFn, false, &st) < 0) return -1;
    if (dt <= 0) {
        *aTarget = 0;
        *vTarget = vCur;
        return 0;
    }
    const double vWanted = h->FactorMode ? st.vLong * h->Value : st.vLong + h->Value;
    // the acceleration that reaches the wanted speed within this step and then keeps up with
    // the reference, within the limit
    const double a =
        std::fmax(-h->AccLimit, std::fmin(h->AccLimit, (vWanted - vCur) / dt + st.aLong));
    *aTarget = a;
    *vTarget = vCur + a * dt;
    return 0;
}

void ManUtils_RelativeContTargetSpeed_Delete(tManRelContTargetSpeed *h)
{
    delete h;
}

int manUtils_RefEntityCheckVisibilityRouting(int id, const char *text, tManUtilsMsgFunc errFn)
{
    const tTrafficObj *o = trafficObj(id);
    const tTrafficObjPriv *p = p_Traffic_GetByTrfId_p(id);
    if (o == nullptr || p == nullptr || !trafficObj_IsVisible(o)) return invisible(text, errFn);
    const char *msg = nullptr;
    if (p->Routing.Kind == TrfRouting_CustomPath)
        msg = "%s reference entity for relative target has a custom path as routing\n";
    else if (p->Routing.Kind == TrfRouting_RoutePathway)
        msg = "%s reference entity for relative target has a route with pathway as routing\n";
    if (msg == nullptr) return 0;
    if (errFn != nullptr) errFn(msg, text);
    return -1;
}

int manUtils_GetCurAccVelRefEntity(int id, double vel[3], double acc[3], const char *text,
                                   tManUtilsMsgFunc errFn)
{
    RefState st{};
    if (vel == nullptr || acc == nullptr || refState(id, text, errFn, true, &st) < 0) return -1;
    for (int k = 0; k < 3; k++) {
        vel[k] = st.Vel[k];
        acc[k] = st.Acc[k];
    }
    return 0;
}

// The lane lists of the road library are ordered by the direction of travel the query names:
// the first list ("Left", side 0) lies left of it, the second ("Right", side 1) right of it, and
// the lane centres of a list ordered against the reference line are negated. The reference is
// asked in its own direction of travel (the link's tangent in the sense of its heading sign), and
// its t is taken in the same sense, so that its list, its t and the ego's route lanes are all
// counted from the left of the one who drives there: side 0 is the left, side 1 the right.
int manUtils_GetRefEntLaneInfos(int id, const char *text, tRoadEval *roadEval, int *dirFlag,
                                int *roadDirFlag, tRoadLaneList *lanes, double *tInLane, double *t,
                                tManUtilsMsgFunc errFn)
{
    if (roadEval == nullptr || dirFlag == nullptr || roadDirFlag == nullptr || lanes == nullptr ||
        tInLane == nullptr || t == nullptr)
        return -1;
    RefState st{};
    if (refState(id, text, errFn, true, &st) < 0) return -1;
    const double hx = std::cos(st.Yaw), hy = std::sin(st.Yaw);
    RoadResetRoadEval(roadEval, Env.Road);
    tRoadGeoEvalIn in{st.Pos[0], st.Pos[1], st.Pos[2], hx, hy};
    tRoadGeoEvalExtRes pos{};
    if (RoadGeoEvalExt(roadEval, nullptr, &in, &pos) != 0 || pos.onRoad == 0) {
        if (errFn != nullptr)
            errFn("%s: Invalid position of reference entity outside of road for relative lane "
                  "target\n",
                  text);
        return -1;
    }
    tRoadLaneListExt ext{};
    int raw = 0, adjusted = 0;
    double tRef = 0;
    if (pos.onJunction) {
        double tangent[3] = {0, 0, 0};
        if (laneOnJunctionWithRefPath(id, st.Pos, roadEval, &raw, &ext, &tRef, tangent) < 0) {
            if (errFn != nullptr)
                errFn("%s: Could not determine current lane of reference object on junction\n",
                      text);
            return -1;
        }
        adjusted = hx * tangent[0] + hy * tangent[1] < 0 ? -raw : raw;
    } else {
        raw = adjusted = pos.HeadingSign;
        if (RoadLaneEvalExt(roadEval, nullptr, &in, &ext) != 0 || ext.iAct < 0) {
            if (errFn != nullptr)
                errFn("%s: Could not determine lane information for reference entity\n", text);
            return -1;
        }
        tRef = pos.HeadingSign * pos.t;
    }
    if (ext.iAct < 0 || ext.iAct >= countOf(ext, ext.ActIsRight) || ext.iAct >= ROAD_LANELIST_MAX) {
        if (errFn != nullptr)
            errFn("%s: Could not determine lane information for reference entity\n", text);
        return -1;
    }
    const double centre =
        ext.ActIsRight ? ext.Right[ext.iAct].tMidLane : ext.Left[ext.iAct].tMidLane;
    copyLanes(ext, lanes);
    *dirFlag = adjusted;
    *roadDirFlag = raw;
    *t = tRef;
    *tInLane = tRef - centre;
    return 0;
}

int ManUtils_GetRelativeTargetLaneOffset(int id, double offset, const char *text,
                                         tRoadEval *roadEval, const tRoadRouteEvalExtRes *egoRoute,
                                         double tEgo, double *result, tManUtilsMsgFunc errFn)
{
    if (result == nullptr || egoRoute == nullptr || roadEval == nullptr) return -1;
    tRoadLaneList ref{};
    int hRef = 0, dRef = 0;
    double tIn = 0, tRef = 0;
    if (manUtils_GetRefEntLaneInfos(id, text, roadEval, &hRef, &dRef, &ref, &tIn, &tRef, errFn) < 0)
        return -1;
    const tRoadLaneListExt &ego = egoRoute->Lanes;
    const int dEgo = pathDir(egoRoute->Path);
    const bool same = dRef == dEgo, along = dRef == hRef;
    const int sideRef = ref.ActIsRight, sideEgo = ego.ActIsRight, iRef = ref.iAct;
    bool match = false;
    if (same == (sideRef == sideEgo))
        match = countOf(ref, sideRef) == countOf(ego, sideEgo);
    else if (same)
        match = ref.nLeft == ego.nLeft && ref.nRight == ego.nRight;
    else
        match = ref.nLeft == ego.nRight && ref.nRight == ego.nLeft;
    // the entry of the ego's list that lies where the reference's lane lies: the same side when
    // both drive one way, the other side of the ego's list when they meet
    const int sideW = same ? sideRef : 1 - sideRef;
    if (match && iRef >= 0 && iRef < countOf(ego, sideW) && iRef < ROAD_LANELIST_MAX) {
        double o = along ? tIn + offset : tIn - offset;
        const double w = sideW ? ego.Right[iRef].tMidLane : ego.Left[iRef].tMidLane;
        if (!same) o = -o;
        *result = w + o - tEgo;
    } else {
        const double o = along ? tRef + offset : tRef - offset;
        *result = same ? o - tEgo : -o - tEgo;
    }
    return 0;
}

int ManUtils_GetRelativeTargetLane(int id, int laneDelta, const char *text, tRoadEval *roadEval,
                                   const tRoadRouteEvalExtRes *egoRoute, int *side, int *index,
                                   tManUtilsMsgFunc errFn)
{
    if (side == nullptr || index == nullptr || roadEval == nullptr) return -1;
    tRoadLaneList ref{};
    int hRef = 0, dRef = 0;
    double tIn = 0, tRef = 0;
    if (manUtils_GetRefEntLaneInfos(id, text, roadEval, &hRef, &dRef, &ref, &tIn, &tRef, errFn) < 0)
        return -1;
    const int dEgo = egoRoute != nullptr ? pathDir(egoRoute->Path) : 0;
    // the lanes numbered across the road from the outermost lane of the second list (0) to the
    // outermost of the first: a positive count goes to the left of the reference's travel
    const int n1 = ref.nRight;
    int k = ref.ActIsRight ? n1 - ref.iAct - 1 : n1 + ref.iAct;
    k += dRef == hRef ? laneDelta : -laneDelta;
    if (k < n1) {
        *index = n1 - k - 1;
        *side = dRef == dEgo ? 1 : 0;
    } else {
        *index = k - n1;
        *side = dRef != dEgo ? 1 : 0;
    }
    return 0;
}

int ManeuverUtils_GetReferenceEntityParam(tPositionDesc *pos, const char *name, const char *text,
                                          int isEgo, int ownIdx, const double *ownPos)
{
    int id = 0;
    if (pos == nullptr || ManUtils_GetReferenceEntityIdByName(name, text, &id, 0) < 0)
        return refParamFail(isEgo, "%s invalid reference entity", text);
    RefState st{};
    double refPos[3] = {0, 0, 0}, off[3] = {0, 0, 0};
    int routeObjId = DrivMan.Route.ObjId;
    int pathObjId = traffic.Ego.nDynPath > 0 ? traffic.Ego.DynPathObjId[0] : -1;
    int nPaths = traffic.Ego.nDynPath;
    const int *paths = traffic.Ego.DynPathObjId;
    if (id == RefEgo) {
        egoState(&st);
        const bool fr1 = !isEgo || pos->Kind == PosKind_RelativeObject;
        for (int k = 0; k < 3; k++) {
            refPos[k] = fr1 ? Vehicle.Fr1.t_0[k] : Vehicle.PoI.t[k];
            off[k] = isEgo ? Vehicle.Cfg.Body.pos[k] : 0.0;
        }
    } else if (id == RefTrailer) {
        trailerState(&st);
        for (int k = 0; k < 3; k++) refPos[k] = st.Origin[k];
    } else {
        const tTrafficObj *o = trafficObj(id);
        const tTrafficObjPriv *p = p_Traffic_GetByTrfId_p(id);
        if (o == nullptr || p == nullptr || !trafficObj_IsVisible(o))
            return refParamFail(isEgo, "%s invalid invisible reference entity", text);
        if (p->Routing.Kind == TrfRouting_CustomPath)
            return refParamFail(
                isEgo, "%s reference entity for relative position has a custom path as routing",
                text);
        if (p->Routing.Kind == TrfRouting_RoutePathway)
            return refParamFail(
                isEgo,
                "%s reference entity for relative position has a route with pathway as routing",
                text);
        if (pos->Kind == PosKind_RelativeRoute && p->Routing.Kind == TrfRouting_DynPath)
            return refParamFail(isEgo,
                                "%s reference entity for relative route position has dynamic path "
                                "as routing instead of a route",
                                text);
        trafficState(o, p, &st);
        if (!simulating())
            for (int k = 0; k < 3; k++) st.Rpy[k] = o->StartOrient[k];
        const bool own = id == ownIdx && ownPos != nullptr;
        const bool turned = own && pos->Kind != PosKind_RelativeObject;
        for (int k = 0; k < 3; k++) {
            refPos[k] = o->t_0[k];
            if (turned)
                for (int j = 0; j < 3; j++) refPos[k] += o->RotMat[3 * k + j] * ownPos[j];
            off[k] = own ? ownPos[k] : 0.0;
        }
        routeObjId = o->RouteObjId;
        pathObjId = p->Routing.CurElemPath != nullptr ? p->Routing.CurElemPath->objId : -1;
        nPaths = p->Routing.nDynPath;
        paths = p->Routing.DynPathObjId;
    }
    for (int k = 0; k < 3; k++) {
        pos->Pos[k] = refPos[k];
        pos->Offset[k] = off[k];
        pos->RefRot[k] = st.Rpy[k];
    }
    switch (pos->Kind) {
    case PosKind_RelativeRoute:
        pos->TargetObjId = routeObjId;
        break;
    case PosKind_RelativePath:
        pos->TargetObjId = pathObjId;
        break;
    case PosKind_RelativeLink:
    case PosKind_RelativeLane:
        pos->RefRouteObjId = routeObjId;
        pos->nRefPaths = nPaths;
        pos->RefPathObjId = paths;
        break;
    default:
        break;
    }
    return 0;
}
