// Merging of the autonomous driver at path overlaps: finds the next overlap on the object's path
// list, weighs the vehicles approaching it on the other paths, picks the gap to merge into and
// limits the acceleration; PathOverlap_CalcAx gathers the road, the link records and the traffic
// lists once for a step that reads no global. Simulation thread; candidates on the stack.
#include "traffic/AutoDrvMerge.h"

#include "core/num/Vec3.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "traffic/AutoDrv.h"
#include "traffic/Traffic_AutoJunction.h"
#include "traffic/Traffic_Overlap.h"
#include "traffic/TrfFollow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kRoadTMax = 2.0;     // lateral offset beyond which no merging is planned [m]
constexpr double kBehind = -50.0;     // candidates are searched from this far behind them [m]
constexpr double kAhead = 100.0;      // and weighed up to this far beyond the own reach [m]
constexpr double kGapFarMax = 30.0;   // a gap farther behind the reference point is not waited for [m]
constexpr double kMinDist = 0.1;      // least distance a limit divides by [m]

using tMergeVhcl = tAutoDrvMergeVhcl;
using tWorld = tAutoDrvMergeWorld;

// The road and the overlap lists of the simulation, for the public look-ups.
tWorld worldNow() { return tWorld{Env.Road, traffic.Links, traffic.nLinks}; }

// s on the link of the first path, counted in the path's direction, for a path s.
double linkS(const tWorld &w, int pathId, double sPath)
{
    double back = 0, ahead = 0;
    if (w.Road == nullptr || RoadPathGetDistances(w.Road, pathId, 0, &back, &ahead) < 0) return sPath;
    return sPath + back;
}

bool vhclOf(const tWorld &w, const tTrafficObj *pub, const tTrafficObjPriv *priv, tMergeVhcl *v)
{
    if (priv == nullptr || priv->Routing.nDynPath <= 0) return false;
    v->ObjId = pub->ObjId;
    v->nPath = std::min(priv->Routing.nDynPath, static_cast<int>(TrfDynPath_nMax));
    v->PathIds = priv->Routing.DynPathObjId;
    v->sLink = linkS(w, v->PathIds[0], pub->sRoad);
    v->s2nextJunc = pub->s2nextJunc;
    // A traffic object's sRoad is that of its centre of mass.
    v->Front = priv->CoM2Front;
    v->Rear = priv->Fr12CoM;
    v->v = pub->LongVel;
    return true;
}

// The ego e with the traffic's record of it b (either NULL: none), when on its paths within the
// lateral offset of merging.
bool egoOf(const tWorld &w, const tTrafficObj *e, const tTrafficEgoBlock *b, tMergeVhcl *v)
{
    if (e == nullptr || b == nullptr || b->nDynPath <= 0) return false;
    if (std::fabs(e->tRoad) > kRoadTMax) return false;
    v->ObjId = e->ObjId;
    v->nPath = std::min(b->nDynPath, static_cast<int>(TrfDynPath_nMax));
    v->PathIds = b->DynPathObjId;
    v->sLink = linkS(w, v->PathIds[0], e->sRoad);
    v->s2nextJunc = e->s2nextJunc;
    v->Front = b->Length - b->RearOffset;
    v->Rear = b->RearOffset;
    v->v = e->LongVel;
    return true;
}

// The simulation's ego and the traffic's record of it, NULL without one.
const tTrafficObj *egoNow() { return Traffic_Data.nEgo > 0 ? Traffic_Data.Ego : nullptr; }

// Walks a path list stretch by stretch (consecutive paths on one link or junction). visit(path,
// sum, first) for each path, sum the distance from the first link's start to the start of the
// stretch; returns true to stop. At most one junction and four links are walked.
template <class F> void walk(const tWorld &w, int n, const int *ids, F &&visit)
{
    tRoadInst *road = w.Road;
    if (road == nullptr) return;
    double sum = 0;
    int nJunc = 0, nLink = 0, prevParent = -1;
    bool leftLink = false;
    const tRoadPath *prev = nullptr;
    for (int k = 0; k < n; k++) {
        const tRoadPath *p = RoadGetRoadPathByObjId(road, ids[k]);
        if (p == nullptr) return;
        const bool newParent = k == 0 || p->rootObjId != prevParent;
        if (newParent) {
            if (prev != nullptr) {
                sum += prev->length;
                if (!leftLink && RoadGetObjectType(road, prev->rootObjId) == ROAD_OT_LINK) {
                    leftLink = true;
                    double back = 0, ahead = 0;
                    if (RoadPathGetDistances(road, prev->objId, 0, &back, &ahead) >= 0) sum += back;
                }
            }
            if (RoadGetObjectType(road, p->rootObjId) == ROAD_OT_JUNCTION) {
                if (++nJunc > 1) return;
            } else if (++nLink > 4) {
                return;
            }
        }
        if (visit(p, sum, nLink == 1 && nJunc == 0 && !leftLink)) return;
        prev = p;
        prevParent = p->rootObjId;
    }
}

const tTrafficPathOLElm *nextOnLink(const tWorld &w, double s, int linkObjId, int dir, int pathId,
                                    int kind, int *item)
{
    if (w.Road == nullptr || w.Links == nullptr) return nullptr;
    const int idx = RoadLinkObjIdGetLinkId(w.Road, linkObjId);
    if (idx < 0 || idx >= w.nLinks) return nullptr;
    const int d = dir > 0 ? 0 : 1;
    const auto *l = static_cast<const tTrafficPathOLElm *>(w.Links[idx].PathOL[d]);
    for (int e = 0; l != nullptr && e < w.Links[idx].nPathOL[d]; e++) {
        if (l[e].sRef < s) continue;
        for (int i = 0; i < l[e].nPath; i++)
            if (l[e].Path[i].PathObjId == pathId && (kind < 0 || l[e].Path[i].inLane == kind)) {
                if (item != nullptr) *item = i;
                return &l[e];
            }
    }
    return nullptr;
}

const tTrafficPathOLElm *nextOnPaths(const tWorld &w, double sLink, double s2nextJunc, int n,
                                     const int *ids, double offset, double *dist, int kind, int *item)
{
    const tTrafficPathOLElm *found = nullptr;
    int lastLink = -1;
    walk(w, n, ids, [&](const tRoadPath *p, double sum, bool first) {
        if (RoadGetObjectType(w.Road, p->rootObjId) != ROAD_OT_LINK) return false;
        if (first && offset > 0 && s2nextJunc < offset) return false; // the front is beyond it
        if (!first && p->rootObjId == lastLink) return false;
        const double s = first ? std::fmax(0.0, offset + sLink) : 0.0;
        int it = -1;
        const tTrafficPathOLElm *e = nextOnLink(w, s, p->rootObjId, p->dirOnRef, p->objId, kind, &it);
        if (e == nullptr) {
            if (!first) lastLink = p->rootObjId;
            return false;
        }
        found = e;
        if (dist != nullptr) *dist = sum + e->sRef - sLink;
        if (item != nullptr) *item = it;
        return true;
    });
    return found;
}

const tTrafficPathOLElm *nextOnPaths(const tWorld &w, const tMergeVhcl &v, double offset, double *dist,
                                     int kind, int *item)
{
    return nextOnPaths(w, v.sLink, v.s2nextJunc, v.nPath, v.PathIds, offset, dist, kind, item);
}

double toSRef(const tWorld &w, double sLink, int n, const int *ids, double sRef, int targetPathId)
{
    if (w.Road == nullptr) return -1;
    const tRoadPath *t = RoadGetRoadPathByObjId(w.Road, targetPathId);
    if (t == nullptr || RoadGetObjectType(w.Road, t->rootObjId) == ROAD_OT_JUNCTION) return -1;
    double res = -1;
    walk(w, n, ids, [&](const tRoadPath *p, double sum, bool) {
        if (p->rootObjId != t->rootObjId) return false;
        res = sRef + sum - sLink;
        return true;
    });
    return res;
}

double toSRef(const tWorld &w, const tMergeVhcl &v, double sRef, int targetPathId)
{
    return toSRef(w, v.sLink, v.nPath, v.PathIds, sRef, targetPathId);
}

const tTrafficPathOLElm *elmOf(const tWorld &w, const tAutoDrvMergeState *m)
{
    if (w.Links == nullptr || m->LinkIdx < 0 || m->LinkIdx >= w.nLinks) return nullptr;
    const tTrafficLinkInfo &li = w.Links[m->LinkIdx];
    if (m->iElm < 0 || m->iElm >= li.nPathOL[m->Dir]) return nullptr;
    return static_cast<const tTrafficPathOLElm *>(li.PathOL[m->Dir]) + m->iElm;
}

// Where elm lies in the link records' lists.
void placeOf(const tWorld &w, const tTrafficPathOLElm *elm, tAutoDrvMergeState *m)
{
    for (int k = 0; k < w.nLinks; k++)
        for (int d = 0; d < 2; d++) {
            const auto *l = static_cast<const tTrafficPathOLElm *>(w.Links[k].PathOL[d]);
            if (l != nullptr && elm >= l && elm < l + w.Links[k].nPathOL[d]) {
                m->LinkIdx = k;
                m->Dir = d;
                m->iElm = static_cast<int>(elm - l);
                return;
            }
        }
}

bool considered(const tAutoDrvMergeState *m, int id)
{
    for (int k = 0; k < m->nConsidered; k++)
        if (m->Considered[k] == id) return true;
    return false;
}

bool followTargetBefore(const tAutoDrvMergeState *m, const tAutoDrv *ad, double d)
{
    return ad->TrgObjId >= 0 && ad->dDist >= 0 && ad->dDist < d && !considered(m, ad->TrgObjId);
}

bool lightBefore(const tAutoDrv *ad, double d) { return ad->dDist2TL > 0 && ad->dDist2TL < d; }

void askFollow(tAutoDrvMergeOut *out, int id, double v, double dist)
{
    out->FollowId = id;
    out->FollowV = v;
    out->FollowDist = dist;
}

// -1.2 v^2 / (2 (d - 1)): the braking that stops 1 m before the reference point d ahead.
double stopBefore(double v, double d) { return -1.2 * v * v / (2 * std::fmax(d - 1, kMinDist)); }

// Desired distance of the own follow model, with the fallback for a failing model.
double desiredDist(tAutoDrv *ad, double gap, double v, double vl, double fallback)
{
    const double d = traffic_Follow_Calc_dDist(nullptr, &ad->Follow, gap, v, vl);
    return d < 0 ? fallback : d;
}

int sign(int x) { return (x > 0) - (x < 0); }

// The reference point of the own item: where the overlap begins for its path, or the give-way
// line there that the junction model has left to the merging.
double refOf(const tTrafficPathOLPath &it, const tAutoDrv *ad)
{
    return traffic_Junction_getPathOLDistance(it.sStart, it.PathObjId, ad->Junc);
}

void estPos(tAutoDrv *ad, tAutoDrvMergeCand *c, const tAutoDrvMergeCand *prev, double t, double vArr)
{
    const double e = c->v; // taken when the candidate was found (0 for one that vanished)
    double g = e;
    if (prev != nullptr && prev->vEst < e) {
        // Behind a slower leader the candidate closes up to the leader's estimated place.
        const double gap = c->Dist[0] - prev->Est[0];
        const double tau = 2 * gap / (prev->vEst + e);
        if (tau > 0) g = std::fmax(0.01, e + 2 * (gap - e * tau) / (tau * tau) * t);
    }
    const double m = (e + g) / 2 * t;
    for (int k = 0; k < 6; k++) c->Est[k] = c->Dist[k] - m;
    c->vEst = g;

    const double cautious = ad->MergeCautious;
    const double r = std::fmax(g, 0.0);
    const double dist = desiredDist(ad, 1, r, std::fmin(r, vArr), 1.5 * r + 2 + 4 * std::fmax(0.0, r - vArr));
    const double dist2 = desiredDist(ad, cautious, g, g, 1.5 * cautious * g + 2);
    const double front = std::fmin(dist, r * r / 8 + r + 2) * cautious + 1;
    c->Est[2] -= front;
    c->Est[3] -= front;
    c->Est[4] += dist2;
    c->Est[5] += dist2;
}

// The approach (state 1, also the step it begins in) on the overlap e with the own item it.
double approach(tAutoDrv *ad, tAutoDrvMergeState *m, const tAutoDrvMergeIn *in, const tTrafficPathOLElm *e,
                const tTrafficPathOLPath &it, tAutoDrvMergeOut *out)
{
    const tWorld &w = in->World;
    const tMergeVhcl &own = in->Own;
    ad->PathOL_vTrgRef = e->Speed > 0 ? std::fmin(ad->DesrSpd, e->Speed) : ad->DesrSpd;
    const double sRef = refOf(it, ad);
    const double Lr = e->sRef - sRef;
    const double dr = toSRef(w, own, sRef, it.PathObjId);
    if (dr == -1) return autoDrvMerge_Reset(m, ad); // the overlap is off the path list
    const double d = dr - own.Front;
    if (m->Indicator == 0 && d < std::fmax(20.0, 0.7 * num::Ms2Kmh * own.v)) {
        // Lanes count up to the left along the link: against it a shift up is to the right.
        m->Indicator = m->Dir == 0 ? sign(it.LaneShift) : -sign(it.LaneShift);
    }
    if (d < 0) ad->PathOL_State = AutoDrvMerge_Passing;
    if (followTargetBefore(m, ad, d) || lightBefore(ad, d)) return autoDrvMerge_Reset(m, ad);
    ad->PathOL_s2Ref = in->Length + d + Lr;
    m->Dist2RefLen = in->Length + d;

    // The vehicles approaching the same overlap on other paths.
    tAutoDrvMergeCand c[AutoDrvMerge_nCandMax];
    int n = 0;
    auto add = [&](const tMergeVhcl &o) {
        if (n >= AutoDrvMerge_nCandMax) return;
        double f = 0;
        int oi = -1;
        const tTrafficPathOLElm *oe = nextOnPaths(w, o, kBehind, &f, 1, &oi);
        if (oe != e || oi == m->iItem || f < kBehind || f > kAhead + ad->PathOL_s2Ref) return;
        c[n++] = tAutoDrvMergeCand{o.ObjId, o.v,
                                   {f, f - Lr, f - o.Front, f - Lr - o.Front, f + o.Rear, f + o.Rear - Lr},
                                   {}, o.v};
    };
    for (int k = 0; in->Objs != nullptr && k < in->nObjs; k++) {
        const tTrafficObj *op = in->Objs[k].Pub;
        const tTrafficObjPriv *oq = in->Objs[k].Priv;
        tMergeVhcl o{};
        if (op == nullptr || op->ObjId == own.ObjId || op->State == TrfState_Inactive || oq == nullptr ||
            oq->Bound == nullptr || oq->Motion == nullptr || std::fabs(op->tRoad) > kRoadTMax ||
            !vhclOf(w, op, oq, &o))
            continue;
        add(o);
    }
    tMergeVhcl ego{};
    if (egoOf(w, in->Ego, in->EgoBlock, &ego)) add(ego);
    if (n == 0) {
        ad->PathOL_TrgObjId = -1;
        m->nConsidered = 0;
        return AutoDrv_NoLimit;
    }
    std::qsort(c, static_cast<size_t>(n), sizeof(c[0]), compare_PathOL_TrgObj_DES);
    const tAutoDrvMergeGeo geo{d, Lr, e->Slope, e->Friction};
    return autoDrvMerge_Plan(ad, m, in, &geo, c, n, out);
}

// Passing (state 2): until the own rear is past the overlap point of e.
double passing(tAutoDrv *ad, tAutoDrvMergeState *m, const tAutoDrvMergeIn *in, const tTrafficPathOLElm *e,
               const tTrafficPathOLPath &it, tAutoDrvMergeOut *out)
{
    const tWorld &w = in->World;
    const double v = in->Own.v;
    const double dr = toSRef(w, in->Own, e->sRef, it.PathObjId);
    const double d = dr + in->Own.Rear;
    ad->PathOL_s2Ref = d;
    if (d < 0) {
        m->Indicator = 0;
        return autoDrvMerge_Reset(m, ad);
    }
    if (ad->PathOL_TrgObjId < 0) {
        const double vt = ad->PathOL_vTrgRef;
        return (vt * vt - v * v) / (2 * std::fmax(d, kMinDist));
    }
    const tTrafficObj *o = in->Trg;
    if (o == nullptr) {
        ad->PathOL_TrgObjId = -1;
        return AutoDrv_NoLimit;
    }
    if (ad->TrgObjId == ad->PathOL_TrgObjId) return AutoDrv_NoLimit;
    tMergeVhcl ov{};
    bool known = false;
    if (o == in->Ego) known = egoOf(w, in->Ego, in->EgoBlock, &ov);
    else if (in->TrgPriv != nullptr) known = vhclOf(w, o, in->TrgPriv, &ov);
    if (!known) return AutoDrv_NoLimit;
    const double fo = toSRef(w, ov, e->sRef, it.PathObjId);
    if (fo == -1) return AutoDrv_NoLimit;
    const double h = d - in->Length - (fo + ov.Rear);
    if (h >= 0 && (ad->nObj == 0 || ad->TrgObjId < 0 || h < ad->dDist)) askFollow(out, o->ObjId, o->LongVel, h);
    return AutoDrv_NoLimit;
}

double step(tAutoDrv *ad, tAutoDrvMergeState *m, const tAutoDrvMergeIn *in, tAutoDrvMergeOut *out)
{
    const tWorld &w = in->World;
    const tMergeVhcl &own = in->Own;
    if (ad->ModeMask == 0 || std::fabs(in->tRoad) > kRoadTMax || ad->CollisionWithObjId >= 0 || !in->OwnOk)
        return autoDrvMerge_Reset(m, ad);

    if (ad->PathOL_State == AutoDrvMerge_Search) {
        double dist = 0;
        int item = -1;
        const tTrafficPathOLElm *e = nextOnPaths(w, own, own.Front, &dist, 0, &item);
        double dRef = 0;
        if (e != nullptr) dRef = dist - (e->sRef - refOf(e->Path[item], ad)) - own.Front;
        if (!autoDrvMerge_Begin(m, ad, e != nullptr, dRef)) return AutoDrv_NoLimit;
        placeOf(w, e, m);
        m->iItem = item;
    }

    const tTrafficPathOLElm *e = elmOf(w, m);
    if (e == nullptr || m->iItem < 0 || m->iItem >= e->nPath) return autoDrvMerge_Reset(m, ad);
    const tTrafficPathOLPath &it = e->Path[m->iItem];
    if (ad->PathOL_State == AutoDrvMerge_Approach) return approach(ad, m, in, e, it, out);
    return passing(ad, m, in, e, it, out);
}

} // namespace

// ---- path-list walks ----

const tTrafficPathOLElm *GetNextPathOL_OnLink(double s, int linkObjId, int dir, int pathId,
                                              int kind, int *item)
{
    return nextOnLink(worldNow(), s, linkObjId, dir, pathId, kind, item);
}

const tTrafficPathOLElm *GetDist2NextPathOL(double sLink, double s2nextJunc, int n, const int *ids,
                                            double offset, double *dist, int kind, int *item)
{
    return nextOnPaths(worldNow(), sLink, s2nextJunc, n, ids, offset, dist, kind, item);
}

double GetDist2sRef(double sLink, int n, const int *ids, double sRef, int targetPathId)
{
    return toSRef(worldNow(), sLink, n, ids, sRef, targetPathId);
}

int compare_PathOL_TrgObj_DES(const void *a, const void *b)
{
    const double fa = static_cast<const tAutoDrvMergeCand *>(a)->Dist[0];
    const double fb = static_cast<const tAutoDrvMergeCand *>(b)->Dist[0];
    return fa < fb ? 1 : fa > fb ? -1 : 0;
}

// ---- overlaps in the objects ahead ----

const tTrafficPathOLElm *autoDrvMerge_NextOwnOL(const tTrafficObj *pub, const tTrafficObjPriv *priv,
                                                double range, int *item)
{
    const tWorld w = worldNow();
    tMergeVhcl own{};
    if (!vhclOf(w, pub, priv, &own)) return nullptr;
    double dist = 0;
    int it = -1;
    const tTrafficPathOLElm *e = nextOnPaths(w, own, own.Front, &dist, 1, &it);
    if (e == nullptr || it < 0) return nullptr;
    const double dRef = dist - (e->sRef - e->Path[it].sStart) - own.Front;
    if (dRef > range) return nullptr;
    if (item != nullptr) *item = it;
    return e;
}

int autoDrvMerge_HandOver(int objId, const tTrafficPathOLElm *elm, int ownItem, tAutoDrvOLReach *out)
{
    const tWorld w = worldNow();
    *out = tAutoDrvOLReach{-1, -1, -1};
    if (elm == nullptr || w.Road == nullptr) return 0;
    tMergeVhcl v{};
    bool known = false;
    const tTrafficObj *ego = egoNow();
    if (ego != nullptr && objId == ego->ObjId) {
        known = egoOf(w, ego, &traffic.Ego, &v);
    } else {
        // Any object on the road, with a visible slot or without.
        const tTrafficObj *o = p_Traffic_GetVehicleByObjId(objId);
        const tTrafficObjPriv *p = o != nullptr ? p_Traffic_GetByObjId_p(objId) : nullptr;
        known = p != nullptr && std::fabs(o->tRoad) <= kRoadTMax && vhclOf(w, o, p, &v);
    }
    if (!known) return 0;
    double dist = 0;
    int it = -1;
    const tTrafficPathOLElm *e = nextOnPaths(w, v, 0, &dist, -1, &it);
    if (e != elm || it < 0 || it == ownItem) return 0;
    const tTrafficPathOLPath &p = e->Path[it];
    const tRoadPath *rp = RoadGetRoadPathByObjId(w.Road, p.PathObjId);
    if (rp == nullptr) return 0;
    // Without a junction model nothing replaces the item's own start of the overlap.
    *out = tAutoDrvOLReach{rp->rootObjId, p.PathObjId, p.sStart};
    return 1;
}

int autoDrv_OLReached(int objId, const tAutoDrvOLReach *r)
{
    if (r == nullptr || r->ParentObjId < 0 || r->PathObjId < 0) return 0;
    const tBound *b = Bound_GetHandleByObjId(objId);
    if (b == nullptr) return 0;
    const tWorld w = worldNow();
    for (int k = 0; k < b->nPoints; k++) {
        tBoundPntInfo q{};
        q.ObjId = objId;
        q.iPnt = k;
        q.PathObjId1 = r->PathObjId;
        q.PathObjId2 = -1;
        q.ReEvalDist = 0.1;
        if (Bound_GetPntInfo_REonPath(&q) == 0 && linkS(w, r->PathObjId, q.s) >= r->sOL) return 1;
    }
    return 0;
}

// ---- estimates ----

void PathOverlap_CalcEstPos(const tTrafficObj * /*pub*/, tAutoDrv *ad, tAutoDrvMergeCand *c,
                            const tAutoDrvMergeCand *prev, double t, double vArr)
{
    estPos(ad, c, prev, t, vArr);
}

// ---- the steps ----

double autoDrvMerge_Reset(tAutoDrvMergeState *m, tAutoDrv *ad)
{
    ad->PathOL_State = AutoDrvMerge_Search;
    ad->PathOL_TrgObjId = -1;
    ad->PathOL_s2Ref = 0;
    ad->PathOL_vTrgRef = 0;
    m->nConsidered = 0;
    return AutoDrv_NoLimit;
}

int autoDrvMerge_Begin(tAutoDrvMergeState *m, tAutoDrv *ad, int found, double dRef)
{
    if (!found || dRef > ad->range || followTargetBefore(m, ad, dRef) || lightBefore(ad, dRef)) {
        autoDrvMerge_Reset(m, ad);
        return 0;
    }
    ad->PathOL_State = AutoDrvMerge_Approach;
    return 1;
}

double autoDrvMerge_Plan(tAutoDrv *ad, tAutoDrvMergeState *ms, const tAutoDrvMergeIn *in,
                         const tAutoDrvMergeGeo *geo, tAutoDrvMergeCand *c, int n, tAutoDrvMergeOut *out)
{
    const double L = in->Length, d = geo->d, Lr = geo->Lr;
    const double v = in->Own.v;

    // The relevant vehicles: the last one to have entered the overlap and those still
    // approaching behind it, nearest first.
    tAutoDrvMergeCand *rel[AutoDrvMerge_nConsideredMax];
    int nRel = 0, entered = -1;
    for (int k = 0; k < n; k++)
        if (c[k].Dist[2] < 0) {
            entered = k;
            break;
        }
    for (int k = entered >= 0 ? entered : n - 1; k >= 0 && nRel < AutoDrvMerge_nConsideredMax; k--) rel[nRel++] = &c[k];
    if (entered >= 0) ad->PathOL_vTrgRef = std::fmin(ad->PathOL_vTrgRef, std::fmax(0.01, c[entered].v));
    ms->nConsidered = nRel;
    for (int k = 0; k < nRel; k++) ms->Considered[k] = rel[k]->ObjId;
    if (nRel == 0) {
        ad->PathOL_TrgObjId = -1;
        return AutoDrv_NoLimit;
    }

    // The own arrival at the reference point.
    const double g = ad->PathOL_vTrgRef, D0 = L + d;
    double result, vArr, tArr;
    if (g > v) {
        const double tB = ad->LVD.tBuildUp;
        const double rest = D0 - tB * v;
        double avg = 0;
        int nPos = 0;
        if (rest > 0) {
            const double slope = 0.5 * (in->Slope + geo->Slope);
            const double fric = 0.5 * (in->Fric + geo->Fric);
            for (int l = 0; l <= 4; l++) {
                tAutoDrvLVD lvd = ad->LVD;
                double axMax = 0, axMin = 0, axDrag = 0;
                LongVhclDyn_CalcAxLim(&lvd, v + (g - v) * l / 4, slope, fric, &axMax, &axMin, &axDrag);
                if (axMax > 0) avg += axMax, nPos++;
            }
            if (nPos > 0) avg /= nPos;
        }
        if (rest > 0 && nPos > 0 && avg > 0) {
            const double D = std::fmin(avg, ad->AccMax);
            result = (g * g - v * v) / (2 * rest);
            if (result > D) {
                ad->PathOL_vTrgRef = std::sqrt(2 * rest * D + v * v);
                result = D;
            }
            vArr = ad->PathOL_vTrgRef;
            tArr = tB + 2 * rest / (v + ad->PathOL_vTrgRef);
        } else {
            ad->PathOL_vTrgRef = v;
            vArr = v;
            tArr = v > 0 ? D0 / v : 0;
            result = 0;
        }
    } else {
        vArr = g;
        tArr = v + g > 0 ? 2 * D0 / (v + g) : 0;
        result = AutoDrv_NoLimit;
    }

    for (int k = 0; k < nRel; k++) estPos(ad, rel[k], k > 0 ? rel[k - 1] : nullptr, tArr, vArr);
    if (rel[0]->Est[3] >= 0) { // the nearest is still short of the reference point: go first
        ad->PathOL_TrgObjId = -1;
        return result;
    }

    // The gap to merge into: behind the first vehicle with room enough after it; the gap
    // behind the present choice needs less room, so that the choice does not flicker.
    const tAutoDrvMergeCand *chosen = rel[nRel - 1];
    double E = chosen->Est[5];
    for (int m = 1; m < nRel; m++) {
        const double F = rel[m]->Est[3], Em = rel[m - 1]->Est[5];
        const double need = rel[m - 1]->ObjId == ad->PathOL_TrgObjId ? 0.5 * L : L;
        if (F >= 0 && F - Em > need) {
            chosen = rel[m - 1];
            E = Em;
            break;
        }
    }
    if (nRel >= 2 && E > kGapFarMax) {
        ad->PathOL_TrgObjId = -1;
        return stopBefore(v, d);
    }
    ad->PathOL_TrgObjId = chosen->ObjId;

    const double ref = chosen->Dist[4];
    const double vc = std::fmax(chosen->v, 0.01);
    ad->PathOL_vTrgRef = std::fmin(ad->PathOL_vTrgRef, vc);
    const double F = d + Lr - ref;
    if (F < 0) {
        const double cautious = ad->MergeCautious;
        const double dist = desiredDist(ad, cautious, vc, vc, 1.5 * cautious * vc + 2);
        const double G = (in->Fric + geo->Fric) * 0.9 * ad->DecComf * 0.5;
        const double T = (ref - Lr + dist) / vc;
        if (G < 0 && d < v * v / (2 * -G) && (T >= v / -G || d < 0.5 * G * T * T + v * T)) {
            // Too close to stop before the overlap: pass ahead of the candidate.
            ad->PathOL_State = AutoDrvMerge_Passing;
            ad->PathOL_TrgObjId = -1;
            ad->PathOL_vTrgRef = g;
            return result;
        }
        return 1.2 * 2 * (d - 1 - v * T) / (T * T);
    }
    if (ad->nObj == 0 || ad->TrgObjId < 0 || F < ad->dDist) askFollow(out, chosen->ObjId, vc, F);
    return result;
}

// ---- the acceleration limit ----

void autoDrvMerge_Step(tAutoDrv *ad, tAutoDrvMergeState *m, const tAutoDrvMergeIn *in, tAutoDrvMergeOut *out)
{
    out->FollowId = -1;
    out->FollowV = out->FollowDist = 0;
    out->Limit = step(ad, m, in, out);
}

double PathOverlap_CalcAx(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad)
{
    tAutoDrvMergeIn in{};
    in.World = worldNow();
    // The own place on the paths (a road query) only where the step goes on to read it.
    const bool merging = ad->ModeMask != 0 && std::fabs(pub->tRoad) <= kRoadTMax && ad->CollisionWithObjId < 0;
    in.OwnOk = merging && vhclOf(in.World, pub, priv, &in.Own);
    in.tRoad = pub->tRoad;
    in.Length = pub->Length;
    in.Slope = autoDrv_Slope(priv);
    in.Fric = autoDrv_Fric(priv);
    // Candidates are every active object on the road, not only those holding a visible slot.
    in.Objs = p_Traffic_Data_GetInternalObjs(&in.nObjs);
    in.Ego = egoNow();
    in.EgoBlock = in.Ego != nullptr ? &traffic.Ego : nullptr;
    if (ad->PathOL_State == AutoDrvMerge_Passing && ad->PathOL_TrgObjId >= 0) {
        in.Trg = p_Traffic_GetVehicleByObjId(ad->PathOL_TrgObjId);
        if (in.Trg != nullptr && in.Trg != in.Ego) in.TrgPriv = p_Traffic_GetByObjId_p(in.Trg->ObjId);
    }
    tAutoDrvMergeOut out{};
    autoDrvMerge_Step(ad, &priv->Merge, &in, &out);
    if (out.FollowId >= 0) {
        // The vehicle merged behind becomes the one follow target.
        const tTrafficObj *o = p_Traffic_GetVehicleByObjId(out.FollowId);
        ad->nObj = 1;
        ad->Obj[0] = tAutoDrvFollowObj{out.FollowId, out.FollowV, o != nullptr ? o->LongAcc : 0, out.FollowDist};
        ad->TrgObjId = out.FollowId;
        ad->dDist = out.FollowDist;
    }
    return out.Limit;
}
