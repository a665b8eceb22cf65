// Tracking of a reference entity: a step keeps a set distance, time gap or lateral offset to
// the ego vehicle, its trailer or a traffic object. The record, its two entity blocks with their
// road handles and the shared path list are made when the step is read; every cycle the current
// distance is measured (object, global or road frame) and turned into a target speed or lateral
// velocity. Simulation thread (creation in the start thread); nothing here allocates per cycle.
#include "driver/maneuver/ManUtils.h"

#include "core/num/ObjectId.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "driver/env/Environment.h"
#include "driver/env/RouteUtils_DynPath.h"
#include "driver/env/TrafficObj.h"
#include "driver/manctrl/ManText.h"
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/Measures_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "road/network/RoadPath.h"
#include "vehicle/Vehicle.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr int RoadEvalFlags = 1543; // what the road-coordinate measures ask of a point
constexpr double ReachTol = 0.01;   // the target counts as reached within this [m or s]
constexpr double EgoPreview = 200;  // the ego's dynamic paths ahead when traffic has none [m]
// the ego's window of dynamic paths goes into a list of the traffic objects' length
static_assert((int)RU_DynPathMax == (int)TrfDynPath_nMax, "dynamic path lists of one length");

using vec3::dot;

// Column c of a row-major rotation: the frame's axis c in Fr0.
void axis(const double R[9], int c, double out[3])
{
    out[0] = R[c];
    out[1] = R[3 + c];
    out[2] = R[6 + c];
}

double clampAbs(double v, double limit)
{
    return v > limit ? limit : v < -limit ? -limit : v;
}

// Releases what a (partly) made record holds; the shared path list only when this record
// asked for it.
void release(tManTracking *t, bool withPathList)
{
    if (t == nullptr) return;
    entity_Delete(t->Actor);
    entity_Delete(t->Ref);
    if (withPathList) Measures_pathlist_Delete();
    delete t;
}

// The ten road handles of an entity block; false when one cannot be made.
bool newRoadEvals(tMeasEntity *e)
{
    for (tMeasRefPnt &p : e->RefPnts) {
        p.RoadEval = RoadNewRoadEval(Env.Road, 0, RoadEvalFlags, nullptr);
        if (p.RoadEval == nullptr) return false;
    }
    return true;
}

int displacementCode(const char *word, bool lateral)
{
    if (std::strcmp(word, "any") == 0) return MeasTrack_Any;
    if (!lateral && std::strcmp(word, "leading") == 0) return MeasTrack_Leading;
    if (!lateral && std::strcmp(word, "trailing") == 0) return MeasTrack_Trailing;
    if (lateral && std::strcmp(word, "left") == 0) return MeasTrack_Left;
    if (lateral && std::strcmp(word, "right") == 0) return MeasTrack_Right;
    return -1;
}

// A record from the step keys; NULL after logging (class EC_Init) what was wrong.
tManTracking *trackingNew(tInfo *inf, const char *prefix, const char *text, int actorObjId,
                          double speedFactor, bool lateral)
{
    const char *name = text ? text : "";
    tManTracking *t = new (std::nothrow) tManTracking{};
    if (t == nullptr) {
        LogErrF(EC_Init, "%s: Failed to allocate memory for tracking step", name);
        return nullptr;
    }
    bool withPathList = false;
    auto fail = [&](const char *fmt) {
        if (fmt) LogErrF(EC_Init, fmt, name);
        release(t, withPathList);
        return nullptr;
    };
    t->Actor = entity_New(name);
    t->Ref = t->Actor ? entity_New(name) : nullptr;
    if (t->Ref == nullptr) return fail(nullptr); // entity_New said why
    if (!newRoadEvals(t->Actor) || !newRoadEvals(t->Ref))
        return fail("%s: Failed to create road eval handle");
    if (Measures_pathlist_Create() < 0) return fail("%s: Failed to allocate memory for path list");
    withPathList = true;

    const std::string pre = prefix ? prefix : "";
    // "Tracking <target> <type> <end>" or "Tracking <target> <end>"
    const std::string dynKey = pre + "Dyn";
    const char *dyn = iGetStrOpt(inf, dynKey.c_str(), "");
    const char *args = std::strncmp(dyn, "Tracking", 8) == 0 ? dyn + 8 : "";
    double target = 0, target2 = 0;
    char type[64] = "";
    int end = 0, end2 = 0;
    // the longer form first, its words behind the last field warned only when it is the form
    // taken (the shorter one warns of its own)
    std::string behind;
    const int n1 = ManText_Fields(inf, dynKey.c_str(), name, args,
                                  {&target, {type, sizeof type}, &end}, &behind);
    const int n2 = n1 == 3 || n1 < 0 ? 0 : ManText_Fields(inf, dynKey.c_str(), name, args, {&target2, &end2});
    if (n1 < 0 || n2 < 0) return fail(nullptr);
    if (n1 == 3 && !behind.empty()) iExtraWordsWarn(inf, dynKey.c_str(), behind.c_str());
    if (n1 != 3 && n2 == 2) {
        target = target2;
        end = end2;
        type[0] = '\0';
    } else if (n1 < 2) {
        return fail("%s: Invalid tracking step parameters");
    }
    if (!std::isfinite(target)) return fail("%s: Invalid tracking step parameters");
    if (target < 0) return fail("%s: Invalid negative tracking step target");
    t->Target = target;
    t->EndWhenReached = end > 0;

    const char *refText = iGetStrOpt(inf, (pre + "Reference").c_str(), "");
    char refName[64] = "", disp[64] = "";
    int envFlag = 0;
    const int nRef = ManText_Fields(inf, (pre + "Reference").c_str(), name, refText,
                                    {{refName, sizeof refName}, {disp, sizeof disp}, &envFlag});
    if (nRef < 0) return fail(nullptr);
    if (nRef != 3) return fail("%s: Invalid tracking step reference parameters");
    int refObjId, refCode;
    if (std::strcmp(refName, "Ego") == 0) {
        refObjId = ObjId_Offset[ObjIdType_Vehicle];
        refCode = MeasRefPnt_PoI;
    } else if (std::strcmp(refName, "Trailer") == 0) {
        refObjId = ObjId_Offset[ObjIdType_Trailer];
        refCode = MeasRefPnt_Origin;
    } else {
        const tTrafficObj *o = Traffic_GetByTrfId(Traffic_Object_Lookup(refName));
        if (o == nullptr) return fail("%s: Invalid tracking step reference name");
        refObjId = o->ObjId;
        refCode = MeasRefPnt_CoM;
    }
    // Only the ego vehicle, its trailers and traffic objects can be tracked or track.
    auto isEntity = [](int kind) { return kind >= MeasKind_Ego && kind <= MeasKind_Traffic; };
    int refKind = MeasKind_Other, actorKind = MeasKind_Other;
    const int refIdx = ObjId_GetTypeId(refObjId, &refKind);
    if (refIdx < 0 || !isEntity(refKind)) return fail("%s: Invalid tracking step reference entity");
    if (ObjId_GetTypeId(actorObjId, &actorKind) < 0 || !isEntity(actorKind))
        return fail("%s: Invalid tracking step trigger entity");
    if (refObjId == actorObjId)
        return fail("%s: Invalid tracking step reference entity: using actor entity as reference "
                    "entity is not allowed");
    if (ManUtils_GetReferenceEntityIdByName(refName, name, &t->RefEntityId, 1) < 0) return fail(nullptr);

    int actorCode = actorKind == MeasKind_Ego ? MeasRefPnt_PoI : MeasRefPnt_CoM;
    t->EnvelopeMode = envFlag == 1;
    if (t->EnvelopeMode) actorCode = refCode = MeasRefPnt_FreeSpace;
    if (entity_Retarget(t->Actor, actorObjId, actorCode) < 0)
        return fail("%s: Invalid tracking step trigger entity");
    if (entity_Retarget(t->Ref, refObjId, refCode) < 0)
        return fail("%s: Invalid tracking step reference entity");

    const char *cs = iGetStrOpt(inf, (pre + "CoordinateSystem").c_str(), "");
    if (std::strcmp(cs, "object") == 0)
        t->Req.Frame = MeasFrame_Entity;
    else if (std::strcmp(cs, "road") == 0)
        t->Req.Frame = MeasFrame_Road;
    else if (std::strcmp(cs, "global") == 0)
        t->Req.Frame = MeasFrame_World;
    else
        return fail("%s: Invalid tracking step reference frame (coordinate system)");

    double vMax = DBL_MAX;
    const int got = iGetNumOpt(inf, (pre + "DynamicConstraints.maxSpeed").c_str(), DBL_MAX, &vMax);
    if (got < 0) return fail(nullptr); // the reader said why
    if (vMax < 0)
        return fail("%s: Invalid maximum absolute speed for Tracking. Maximum speed must be greater "
                    "or equal to zero.");
    t->MaxSpeed = got == 1 ? vMax * speedFactor : DBL_MAX;

    if (lateral) {
        t->Kind = ManTrack_Lat;
    } else if (std::strcmp(type, "distance") == 0) {
        t->Kind = ManTrack_Distance;
    } else if (std::strcmp(type, "timeGap") == 0) {
        t->Kind = ManTrack_TimeGap;
        // a standing object has no speed to keep a time gap to
        const tTrafficObj *o = refKind == MeasKind_Traffic ? Traffic_GetByInternalIndex(refIdx) : nullptr;
        if (o != nullptr && o->ObjectKind != TrfObjKind_Movable)
            return fail("%s: Invalid static tracking step reference object");
    } else {
        return fail("%s: Invalid tracking step type");
    }
    t->DispTarget = displacementCode(disp, lateral);
    if (t->DispTarget < 0) return fail("%s: Invalid tracking step offset target (displacement)");
    t->State = t->DispTarget;
    t->Req.DistType = lateral ? MeasDist_Lat : MeasDist_Long;
    t->Req.Mode = t->Kind == ManTrack_TimeGap ? MeasMode_THW : MeasMode_Dist;
    t->Req.RouteObjId = -1;
    t->Req.Result = -1;
    return t;
}

// The paths the acting entity drives on: its route (into the request), its path list and its
// current path; false when the ego vehicle has neither dynamic paths nor a route to make them.
bool actorPaths(tManTracking *t, int ids[TrfDynPath_nMax], int *n, int *curPath)
{
    const tMeasEntity *a = t->Actor;
    *n = 0;
    *curPath = -1;
    if (a->Kind == MeasKind_Traffic) {
        const tTrafficObj *o = Traffic_GetByInternalIndex(a->Index);
        const tTrafficObjPriv *p = p_Traffic_GetByInternalIndex_p(a->Index);
        if (o == nullptr || p == nullptr) return false;
        t->Req.RouteObjId = o->RouteObjId;
        if (p->Motion != nullptr) {
            *n = p->Motion->nPath < TrfDynPath_nMax ? p->Motion->nPath : TrfDynPath_nMax;
            for (int i = 0; i < *n; i++) ids[i] = p->Motion->PathObjId[i];
        }
        if (p->Routing.CurElemPath != nullptr) *curPath = p->Routing.CurElemPath->objId;
        return true;
    }
    t->Req.RouteObjId = DrivMan.Route.ObjId;
    const tTrafficEgoBlock &ego = traffic.Ego;
    if (ego.nDynPath > 0) {
        *n = ego.nDynPath < TrfDynPath_nMax ? ego.nDynPath : TrfDynPath_nMax;
        for (int i = 0; i < *n; i++) ids[i] = ego.DynPathObjId[i];
    } else {
        if (DrivMan.Route.ObjId < 0) return false;
        tRU_DynPathOut out;
        if (RU_Route2DynPath_EvalForw(ego.Route2DynPath, Vehicle.v, EgoPreview, Vehicle.sRoad,
                                      &out) < 0)
            return false;
        *n = RU_Route2DynPath_Get_nDynPath(ego.Route2DynPath, ids);
        if (*n > TrfDynPath_nMax) *n = TrfDynPath_nMax;
    }
    if (*n <= 0) return false;
    *curPath = ids[0];
    return true;
}

// The first dynamic path of the reference entity, -1 none.
int refPath(const tMeasEntity *r)
{
    if (r->Kind == MeasKind_Traffic) {
        const tTrafficObjPriv *p = p_Traffic_GetByInternalIndex_p(r->Index);
        return p != nullptr && p->Routing.nDynPath > 0 ? p->Routing.DynPathObjId[0] : -1;
    }
    return traffic.Ego.nDynPath > 0 ? traffic.Ego.DynPathObjId[0] : -1;
}

} // namespace

tManTracking *ManUtils_LongTracking_New(tInfo *inf, const char *prefix, const char *text,
                                        int actorObjId, double speedFactor)
{
    return trackingNew(inf, prefix, text, actorObjId, speedFactor, false);
}

tManTracking *ManUtils_LatTracking_New(tInfo *inf, const char *prefix, const char *text,
                                       int actorObjId, double speedFactor)
{
    return trackingNew(inf, prefix, text, actorObjId, speedFactor, true);
}

int ManUtils_Tracking_CalcStart(tManTracking *track)
{
    if (track == nullptr) return -1;
    track->State = track->DispTarget;
    return 0;
}

void ManUtils_Tracking_Delete(tManTracking *track)
{
    release(track, true);
}

int manUtils_Tracking_UpdateEntityStruct(tMeasEntity *e)
{
    if (e == nullptr) return -1;
    if (Measures_Entity_GetCurrentState_FrEnt(e, e->Kind, e->Index, nullptr) < 0) return -1;
    if (Measures_Entity_CalcRefPnts(e->RefPnt, e->Kind, e->Index, e->RefPnts, nullptr) < 0) return -1;
    const double *R = e->Envelope.Rot, *o = e->Envelope.Pos;
    for (tMeasRefPnt &p : e->RefPnts)
        for (int i = 0; i < 3; i++)
            p.Pnt[i] = o[i] + R[3 * i] * p.Offset[0] + R[3 * i + 1] * p.Offset[1] +
                       R[3 * i + 2] * p.Offset[2];
    return 0;
}

int manUtils_Tracking_GetCurrentDistance(tManTracking *t, double *distance, double *speed,
                                         int *sideFlag, double direction[3], double direction2[3],
                                         int *flag)
{
    if (t == nullptr || t->Actor == nullptr || t->Ref == nullptr) return -1;
    tMeasEntity *a = t->Actor, *r = t->Ref;
    if (Measures_entity_Envelope_Reset(&a->Envelope, a->Kind, a->Index) < 0 ||
        Measures_entity_Envelope_Reset(&r->Envelope, r->Kind, r->Index) < 0)
        return -1;
    int ids[TrfDynPath_nMax];
    int nIds = 0, curPath = -1;
    if (!actorPaths(t, ids, &nIds, &curPath)) return -1;
    const int rPath = refPath(r);
    if (manUtils_Tracking_UpdateEntityStruct(a) < 0 || manUtils_Tracking_UpdateEntityStruct(r) < 0)
        return -1;

    const bool lateral = t->Kind == ManTrack_Lat;
    double v = 0;
    int side = 0, fl = 0;
    if (t->Req.Frame == MeasFrame_Road) {
        if (Measures_roadCOS_CalcTrackingDist(&t->Req, &v, curPath, rPath, a, r, nIds, ids, t->State,
                                              direction, direction2, &side, &fl) < 0)
            return -1;
    } else {
        const bool object = t->Req.Frame == MeasFrame_Entity;
        double exA[3], exR[3];
        axis(a->Envelope.Rot, 0, exA);
        axis(r->Envelope.Rot, 0, exR);
        if (t->EnvelopeMode) {
            Measures_entityCOS_CalcDist_box2box(&t->Req.Result, a->NearestPoint, r->NearestPoint,
                                                t->Req.Frame, t->Req.DistType, &a->Envelope,
                                                &r->Envelope, 1, t->State, &side, &fl, nullptr);
        } else {
            double d = 0;
            Measures_entityCOS_CalcDist_pnt2pnt(&d, a->NearestPoint, r->NearestPoint, t->Req.Frame,
                                                t->Req.DistType, a->Envelope.Rot,
                                                a->RefPnts[a->RefPnt].Pnt, r->RefPnts[r->RefPnt].Pnt,
                                                nullptr);
            // a reference that heads against the measuring direction counts the other way
            if (object ? dot(exA, exR) < 0 : exR[0] < 0) d = -d;
            Measures_RefPnt_GetDisplacementSign(d, t->State, &t->Req.Result, &side, &fl);
        }
        // the measuring direction: the actor's axis, or the world's
        double dir[3] = {0, 0, 0};
        if (object)
            axis(a->Envelope.Rot, lateral ? 1 : 0, dir);
        else
            dir[lateral ? 1 : 0] = 1;
        if (t->Kind == ManTrack_TimeGap) {
            double dirX[3] = {1, 0, 0};
            if (object) std::memcpy(dirX, exA, sizeof dirX);
            if (dot(r->Vel, exR) < 0) side = !side;
            v = side ? dot(a->Vel, dirX) : dot(r->Vel, dirX);
        }
        std::memcpy(direction, dir, sizeof dir);
        std::memcpy(direction2, dir, sizeof dir);
    }
    double dist = t->Req.Result;
    if (t->Kind == ManTrack_TimeGap && t->Req.Frame == MeasFrame_Road && std::fabs(v) >= 1e-6)
        dist *= std::fabs(v);
    *distance = dist;
    *speed = v;
    *sideFlag = side;
    *flag = fl;
    return 0;
}

namespace {

// What both laws start from: the reference's velocity and acceleration and the current distance
// with its directions. 0, or -1 (reported through errFn).
int measureNow(tManTracking *t, const char *text, tManUtilsMsgFunc errFn, const char *kind,
               double vel[3], double acc[3], double *dist, double *speed, int *side, double d[3],
               double d2[3], int *flag)
{
    if (manUtils_GetCurAccVelRefEntity(t->RefEntityId, vel, acc, text, errFn) < 0) return -1;
    if (manUtils_Tracking_GetCurrentDistance(t, dist, speed, side, d, d2, flag) < 0) {
        if (errFn) errFn("%s: Unable to calculate current distance for %s tracking step\n", text, kind);
        return -1;
    }
    return 0;
}

} // namespace

int ManUtils_LongTracking_Calc(tManTracking *t, const char *text, double vCur, double aCur,
                               const double R[9], double dt, int *reached, double *vTarget,
                               double *aTarget, tManUtilsMsgFunc errFn)
{
    if (t == nullptr || R == nullptr || reached == nullptr || vTarget == nullptr ||
        aTarget == nullptr)
        return -1;
    double vel[3], acc[3], dist, speed, d[3], d2[3];
    int side, flag;
    if (measureNow(t, text, errFn, "longitudinal", vel, acc, &dist, &speed, &side, d, d2, &flag) < 0)
        return -1;
    if (t->State == MeasTrack_Any) t->State = flag ? MeasTrack_Trailing : MeasTrack_Leading;
    double exRef[3], ex[3];
    axis(t->Ref->Envelope.Rot, 0, exRef);
    axis(R, 0, ex);
    const double vRef = dot(vel, d2), aRef = dot(acc, d2);
    const bool forward = dot(exRef, d2) >= 0;
    if (dt <= 0) {
        *vTarget = vCur;
        *aTarget = aCur;
        return 0;
    }
    const double dex = dot(d, ex);
    // the error counts the other way for a leader ahead of a forward-heading reference and a
    // follower of one that heads back
    const bool negate = (flag == 0) == forward;
    double v;
    if (t->Kind == ManTrack_TimeGap && side) {
        // the speed at which the actor keeps the time gap after one step
        if (t->EndWhenReached && std::fabs(dist - std::fabs(speed) * t->Target) <= ReachTol)
            *reached = 1;
        const double s = negate ? -dist : dist;
        v = (s * dex + vRef * dt + aRef * dt * dt / 2) / (t->Target * dex + dt);
    } else {
        double e = t->Kind == ManTrack_TimeGap ? dist - std::fabs(speed) * t->Target : dist - t->Target;
        if (negate) e = -e;
        if (t->EndWhenReached && std::fabs(e) <= ReachTol) *reached = 1;
        // the ego's speed controller closes the gap itself: the error is its speed demand
        const double gain = t->Actor->Kind == MeasKind_Ego ? 1.0 : 1.0 / dt;
        v = vRef + e * dex * gain + aRef * dt;
    }
    v = clampAbs(v, t->MaxSpeed);
    *vTarget = v;
    *aTarget = (v - vCur) / dt;
    return 0;
}

int ManUtils_LatTracking_Calc(tManTracking *t, const char *text, double vyCur, double tCur,
                              double tRef, const double R[9], double dt, int *reached,
                              double *shift, double *vyTarget, tManUtilsMsgFunc errFn)
{
    if (t == nullptr || R == nullptr || reached == nullptr || shift == nullptr ||
        vyTarget == nullptr)
        return -1;
    double vel[3], acc[3], dist, speed, d[3], d2[3];
    int side, flag;
    if (measureNow(t, text, errFn, "lateral", vel, acc, &dist, &speed, &side, d, d2, &flag) < 0)
        return -1;
    if (t->State == MeasTrack_Any) t->State = flag ? MeasTrack_Right : MeasTrack_Left;
    const double e = dist - t->Target;
    if (t->EndWhenReached && std::fabs(e) <= ReachTol) *reached = 1;
    if (dt <= 0) {
        *vyTarget = vyCur;
        return 0;
    }
    double ey[3], eyRef[3];
    axis(R, 1, ey);
    axis(t->Ref->Envelope.Rot, 1, eyRef);
    double ep = e * dot(d, ey);
    if ((flag == 0) == (dot(eyRef, d2) >= 0)) ep = -ep;
    const double vRef = dot(vel, d2), aRef = dot(acc, d2);
    *shift = (aRef * dt / 2 + vRef) * dt + ep;
    *vyTarget = clampAbs((*shift + tRef - tCur) / dt, t->MaxSpeed);
    return 0;
}
