// Merging of the autonomous driver at path overlaps: finds the next overlap on the object's path
// list, weighs the vehicles approaching it on the other paths, picks the gap to merge into and
// limits the acceleration so that the vehicle arrives there (or stops short of the overlap).
// Simulation thread; nothing here allocates (candidates on the stack).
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

tRoadInst *road() { return Env.Road; }

// A vehicle as the merging sees it: its place on its path list and its extent.
struct tMergeVhcl {
    int ObjId;
    double sLink;     // s on the first path's link in the path's direction [m]
    double s2nextJunc;
    int nPath;
    const int *PathIds;
    double Front, Rear; // reference point to front and rear end [m]
    double v;
};

// s on the link of the first path, counted in the path's direction, for a path s.
double linkS(int pathId, double sPath)
{
    double back = 0, ahead = 0;
    if (road() == nullptr || RoadPathGetDistances(road(), pathId, 0, &back, &ahead) < 0) return sPath;
    return sPath + back;
}

bool vhclOf(const tTrafficObj *pub, const tTrafficObjPriv *priv, tMergeVhcl *v)
{
    if (priv == nullptr || priv->Routing.nDynPath <= 0) return false;
    v->ObjId = pub->ObjId;
    v->nPath = std::min(priv->Routing.nDynPath, static_cast<int>(TrfDynPath_nMax));
    v->PathIds = priv->Routing.DynPathObjId;
    v->sLink = linkS(v->PathIds[0], pub->sRoad);
    v->s2nextJunc = pub->s2nextJunc;
    // A traffic object's sRoad is that of its centre of mass.
    v->Front = priv->CoM2Front;
    v->Rear = priv->Fr12CoM;
    v->v = pub->LongVel;
    return true;
}

bool egoOf(tMergeVhcl *v)
{
    if (Traffic_Data.nEgo <= 0 || Traffic_Data.Ego == nullptr || traffic.Ego.nDynPath <= 0) return false;
    const tTrafficObj &e = Traffic_Data.Ego[0];
    if (std::fabs(e.tRoad) > kRoadTMax) return false;
    v->ObjId = e.ObjId;
    v->nPath = std::min(traffic.Ego.nDynPath, static_cast<int>(TrfDynPath_nMax));
    v->PathIds = traffic.Ego.DynPathObjId;
    v->sLink = linkS(v->PathIds[0], e.sRoad);
    v->s2nextJunc = e.s2nextJunc;
    v->Front = traffic.Ego.Length - traffic.Ego.RearOffset;
    v->Rear = traffic.Ego.RearOffset;
    v->v = e.LongVel;
    return true;
}

// Walks a path list stretch by stretch (consecutive paths on one link or junction). visit(path,
// sum, first) for each path, sum the distance from the first link's start to the start of the
// stretch; returns true to stop. At most one junction and four links are walked.
template <class F> void walk(int n, const int *ids, F &&visit)
{
    if (road() == nullptr) return;
    double sum = 0;
    int nJunc = 0, nLink = 0, prevParent = -1;
    bool leftLink = false;
    const tRoadPath *prev = nullptr;
    for (int k = 0; k < n; k++) {
        const tRoadPath *p = RoadGetRoadPathByObjId(road(), ids[k]);
        if (p == nullptr) return;
        const bool newParent = k == 0 || p->rootObjId != prevParent;
        if (newParent) {
            if (prev != nullptr) {
                sum += prev->length;
                if (!leftLink && RoadGetObjectType(road(), prev->rootObjId) == ROAD_OT_LINK) {
                    leftLink = true;
                    double back = 0, ahead = 0;
                    if (RoadPathGetDistances(road(), prev->objId, 0, &back, &ahead) >= 0) sum += back;
                }
            }
            if (RoadGetObjectType(road(), p->rootObjId) == ROAD_OT_JUNCTION) {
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

const tTrafficPathOLElm *elmOf(const tTrafficObjPriv *priv)
{
    const auto &m = priv->Merge;
    if (traffic.Links == nullptr || m.LinkIdx < 0 || m.LinkIdx >= traffic.nLinks) return nullptr;
    const tTrafficLinkInfo &li = traffic.Links[m.LinkIdx];
    if (m.iElm < 0 || m.iElm >= li.nPathOL[m.Dir]) return nullptr;
    return static_cast<const tTrafficPathOLElm *>(li.PathOL[m.Dir]) + m.iElm;
}

// Where elm lies in the traffic module's lists.
void placeOf(const tTrafficPathOLElm *elm, tTrafficObjPriv *priv)
{
    for (int k = 0; k < traffic.nLinks; k++)
        for (int d = 0; d < 2; d++) {
            const auto *l = static_cast<const tTrafficPathOLElm *>(traffic.Links[k].PathOL[d]);
            if (l != nullptr && elm >= l && elm < l + traffic.Links[k].nPathOL[d]) {
                priv->Merge.LinkIdx = k;
                priv->Merge.Dir = d;
                priv->Merge.iElm = static_cast<int>(elm - l);
                return;
            }
        }
}

bool considered(const tTrafficObjPriv *priv, int id)
{
    for (int k = 0; k < priv->Merge.nConsidered; k++)
        if (priv->Merge.Considered[k] == id) return true;
    return false;
}

bool followTargetBefore(const tTrafficObjPriv *priv, const tAutoDrv *ad, double d)
{
    return ad->TrgObjId >= 0 && ad->dDist >= 0 && ad->dDist < d && !considered(priv, ad->TrgObjId);
}

bool lightBefore(const tAutoDrv *ad, double d) { return ad->dDist2TL > 0 && ad->dDist2TL < d; }

void setFollowTarget(tAutoDrv *ad, int id, double v, double dist)
{
    const tTrafficObj *o = Traffic_GetVehicle_ByObjId(id);
    ad->nObj = 1;
    ad->Obj[0] = tAutoDrvFollowObj{id, v, o != nullptr ? o->LongAcc : 0, dist};
    ad->TrgObjId = id;
    ad->dDist = dist;
}

// -1.2 v^2 / (2 (d - 1)): the braking that stops 1 m before the reference point d ahead.
double stopBefore(double v, double d) { return -1.2 * v * v / (2 * std::fmax(d - 1, kMinDist)); }

// Desired distance of the own follow model, with the fallback for a failing model.
double desiredDist(const tTrafficObj *pub, tAutoDrv *ad, double gap, double v, double vl, double fallback)
{
    const double d = traffic_Follow_Calc_dDist(pub, &ad->Follow, gap, v, vl);
    return d < 0 ? fallback : d;
}

int sign(int x) { return (x > 0) - (x < 0); }

// The reference point of the own item: where the overlap begins for its path, or the give-way
// line there that the junction model has left to the merging.
double refOf(const tTrafficPathOLPath &it, const tAutoDrv *ad)
{
    return traffic_Junction_getPathOLDistance(it.sStart, it.PathObjId, ad->Junc);
}

} // namespace

// ---- path-list walks ----

const tTrafficPathOLElm *GetNextPathOL_OnLink(double s, int linkObjId, int dir, int pathId,
                                              int kind, int *item)
{
    if (road() == nullptr || traffic.Links == nullptr) return nullptr;
    const int idx = RoadLinkObjIdGetLinkId(road(), linkObjId);
    if (idx < 0 || idx >= traffic.nLinks) return nullptr;
    const int d = dir > 0 ? 0 : 1;
    const auto *l = static_cast<const tTrafficPathOLElm *>(traffic.Links[idx].PathOL[d]);
    for (int e = 0; l != nullptr && e < traffic.Links[idx].nPathOL[d]; e++) {
        if (l[e].sRef < s) continue;
        for (int i = 0; i < l[e].nPath; i++)
            if (l[e].Path[i].PathObjId == pathId && (kind < 0 || l[e].Path[i].inLane == kind)) {
                if (item != nullptr) *item = i;
                return &l[e];
            }
    }
    return nullptr;
}

const tTrafficPathOLElm *GetDist2NextPathOL(double sLink, double s2nextJunc, int n, const int *ids,
                                            double offset, double *dist, int kind, int *item)
{
    const tTrafficPathOLElm *found = nullptr;
    int lastLink = -1;
    walk(n, ids, [&](const tRoadPath *p, double sum, bool first) {
        if (RoadGetObjectType(road(), p->rootObjId) != ROAD_OT_LINK) return false;
        if (first && offset > 0 && s2nextJunc < offset) return false; // the front is beyond it
        if (!first && p->rootObjId == lastLink) return false;
        const double s = first ? std::fmax(0.0, offset + sLink) : 0.0;
        int it = -1;
        const tTrafficPathOLElm *e = GetNextPathOL_OnLink(s, p->rootObjId, p->dirOnRef, p->objId, kind, &it);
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

double GetDist2sRef(double sLink, int n, const int *ids, double sRef, int targetPathId)
{
    if (road() == nullptr) return -1;
    const tRoadPath *t = RoadGetRoadPathByObjId(road(), targetPathId);
    if (t == nullptr || RoadGetObjectType(road(), t->rootObjId) == ROAD_OT_JUNCTION) return -1;
    double res = -1;
    walk(n, ids, [&](const tRoadPath *p, double sum, bool) {
        if (p->rootObjId != t->rootObjId) return false;
        res = sRef + sum - sLink;
        return true;
    });
    return res;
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
    tMergeVhcl own{};
    if (!vhclOf(pub, priv, &own)) return nullptr;
    double dist = 0;
    int it = -1;
    const tTrafficPathOLElm *e = GetDist2NextPathOL(own.sLink, own.s2nextJunc, own.nPath, own.PathIds,
                                                    own.Front, &dist, 1, &it);
    if (e == nullptr || it < 0) return nullptr;
    const double dRef = dist - (e->sRef - e->Path[it].sStart) - own.Front;
    if (dRef > range) return nullptr;
    if (item != nullptr) *item = it;
    return e;
}

int autoDrvMerge_HandOver(int objId, const tTrafficPathOLElm *elm, int ownItem, tAutoDrvOLReach *out)
{
    *out = tAutoDrvOLReach{-1, -1, -1};
    if (elm == nullptr || road() == nullptr) return 0;
    tMergeVhcl v{};
    bool known = false;
    if (Traffic_Data.nEgo > 0 && Traffic_Data.Ego != nullptr && objId == Traffic_Data.Ego[0].ObjId) {
        known = egoOf(&v);
    } else {
        const tTrafficObj *o = Traffic_GetVehicle_ByObjId(objId);
        const tTrafficObjPriv *p = o != nullptr ? p_Traffic_GetByObjId_p(objId) : nullptr;
        known = p != nullptr && std::fabs(o->tRoad) <= kRoadTMax && vhclOf(o, p, &v);
    }
    if (!known) return 0;
    double dist = 0;
    int it = -1;
    const tTrafficPathOLElm *e = GetDist2NextPathOL(v.sLink, v.s2nextJunc, v.nPath, v.PathIds, 0, &dist, -1, &it);
    if (e != elm || it < 0 || it == ownItem) return 0;
    const tTrafficPathOLPath &p = e->Path[it];
    const tRoadPath *rp = RoadGetRoadPathByObjId(road(), p.PathObjId);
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
    for (int k = 0; k < b->nPoints; k++) {
        tBoundPntInfo q{};
        q.ObjId = objId;
        q.iPnt = k;
        q.PathObjId1 = r->PathObjId;
        q.PathObjId2 = -1;
        q.ReEvalDist = 0.1;
        if (Bound_GetPntInfo_REonPath(&q) == 0 && linkS(r->PathObjId, q.s) >= r->sOL) return 1;
    }
    return 0;
}

// ---- estimates ----

void PathOverlap_CalcEstPos(const tTrafficObj *pub, tAutoDrv *ad, tAutoDrvMergeCand *c,
                            const tAutoDrvMergeCand *prev, double t, double vArr)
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
    const double dist = desiredDist(pub, ad, 1, r, std::fmin(r, vArr), 1.5 * r + 2 + 4 * std::fmax(0.0, r - vArr));
    const double dist2 = desiredDist(pub, ad, cautious, g, g, 1.5 * cautious * g + 2);
    const double front = std::fmin(dist, r * r / 8 + r + 2) * cautious + 1;
    c->Est[2] -= front;
    c->Est[3] -= front;
    c->Est[4] += dist2;
    c->Est[5] += dist2;
}

// ---- the steps ----

double autoDrvMerge_Reset(tTrafficObjPriv *priv, tAutoDrv *ad)
{
    ad->PathOL_State = AutoDrvMerge_Search;
    ad->PathOL_TrgObjId = -1;
    ad->PathOL_s2Ref = 0;
    ad->PathOL_vTrgRef = 0;
    priv->Merge.nConsidered = 0;
    return AutoDrv_NoLimit;
}

int autoDrvMerge_Begin(tTrafficObjPriv *priv, tAutoDrv *ad, int found, double dRef)
{
    if (!found || dRef > ad->range || followTargetBefore(priv, ad, dRef) || lightBefore(ad, dRef)) {
        autoDrvMerge_Reset(priv, ad);
        return 0;
    }
    ad->PathOL_State = AutoDrvMerge_Approach;
    return 1;
}

double autoDrvMerge_Plan(const tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad,
                         const tAutoDrvMergeGeo *geo, tAutoDrvMergeCand *c, int n)
{
    const double L = pub->Length, d = geo->d, Lr = geo->Lr;
    const double v = pub->LongVel;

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
    priv->Merge.nConsidered = nRel;
    for (int k = 0; k < nRel; k++) priv->Merge.Considered[k] = rel[k]->ObjId;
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
            const double slope = 0.5 * (autoDrv_Slope(priv) + geo->Slope);
            const double fric = 0.5 * (autoDrv_Fric(priv) + geo->Fric);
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

    for (int k = 0; k < nRel; k++) PathOverlap_CalcEstPos(pub, ad, rel[k], k > 0 ? rel[k - 1] : nullptr, tArr, vArr);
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
        const double dist = desiredDist(pub, ad, cautious, vc, vc, 1.5 * cautious * vc + 2);
        const double G = (autoDrv_Fric(priv) + geo->Fric) * 0.9 * ad->DecComf * 0.5;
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
    if (ad->nObj == 0 || ad->TrgObjId < 0 || F < ad->dDist) setFollowTarget(ad, chosen->ObjId, vc, F);
    return result;
}

// ---- the acceleration limit ----

double PathOverlap_CalcAx(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad)
{
    tMergeVhcl own{};
    if (ad->ModeMask == 0 || std::fabs(pub->tRoad) > kRoadTMax || ad->CollisionWithObjId >= 0
        || !vhclOf(pub, priv, &own))
        return autoDrvMerge_Reset(priv, ad);
    const double v = pub->LongVel, L = pub->Length;

    if (ad->PathOL_State == AutoDrvMerge_Search) {
        double dist = 0;
        int item = -1;
        const tTrafficPathOLElm *e = GetDist2NextPathOL(own.sLink, own.s2nextJunc, own.nPath, own.PathIds,
                                                        own.Front, &dist, 0, &item);
        double dRef = 0;
        if (e != nullptr) dRef = dist - (e->sRef - refOf(e->Path[item], ad)) - own.Front;
        if (!autoDrvMerge_Begin(priv, ad, e != nullptr, dRef)) return AutoDrv_NoLimit;
        placeOf(e, priv);
        priv->Merge.iItem = item;
    }

    const tTrafficPathOLElm *e = elmOf(priv);
    if (e == nullptr || priv->Merge.iItem < 0 || priv->Merge.iItem >= e->nPath) return autoDrvMerge_Reset(priv, ad);
    const tTrafficPathOLPath &it = e->Path[priv->Merge.iItem];

    if (ad->PathOL_State == AutoDrvMerge_Approach) {
        ad->PathOL_vTrgRef = e->Speed > 0 ? std::fmin(ad->DesrSpd, e->Speed) : ad->DesrSpd;
        const double sRef = refOf(it, ad);
        const double Lr = e->sRef - sRef;
        const double dr = GetDist2sRef(own.sLink, own.nPath, own.PathIds, sRef, it.PathObjId);
        if (dr == -1) return autoDrvMerge_Reset(priv, ad); // the overlap is off the path list
        const double d = dr - own.Front;
        if (priv->Merge.Indicator == 0 && d < std::fmax(20.0, 0.7 * num::Ms2Kmh * v)) {
            // Lanes count up to the left along the link: against it a shift up is to the right.
            priv->Merge.Indicator = priv->Merge.Dir == 0 ? sign(it.LaneShift) : -sign(it.LaneShift);
        }
        if (d < 0) ad->PathOL_State = AutoDrvMerge_Passing;
        if (followTargetBefore(priv, ad, d) || lightBefore(ad, d)) return autoDrvMerge_Reset(priv, ad);
        ad->PathOL_s2Ref = L + d + Lr;
        priv->Merge.Dist2RefLen = L + d;

        // The vehicles approaching the same overlap on other paths.
        tAutoDrvMergeCand c[AutoDrvMerge_nCandMax];
        int n = 0;
        auto add = [&](const tMergeVhcl &o) {
            if (n >= AutoDrvMerge_nCandMax) return;
            double f = 0;
            int oi = -1;
            const tTrafficPathOLElm *oe = GetDist2NextPathOL(o.sLink, o.s2nextJunc, o.nPath, o.PathIds, kBehind, &f, 1, &oi);
            if (oe != e || oi == priv->Merge.iItem || f < kBehind || f > kAhead + ad->PathOL_s2Ref) return;
            c[n++] = tAutoDrvMergeCand{o.ObjId, o.v,
                                       {f, f - Lr, f - o.Front, f - Lr - o.Front, f + o.Rear, f + o.Rear - Lr},
                                       {}, o.v};
        };
        int nObj = 0;
        tTrfObjPair *objs = p_Traffic_Data_GetPublicObjs(&nObj);
        for (int k = 0; objs != nullptr && k < nObj; k++) {
            tTrafficObj *op = objs[k].Pub;
            tTrafficObjPriv *oq = objs[k].Priv;
            tMergeVhcl o{};
            if (op == nullptr || op == pub || op->State == TrfState_Inactive || oq == nullptr ||
                oq->Bound == nullptr || oq->Motion == nullptr || std::fabs(op->tRoad) > kRoadTMax ||
                !vhclOf(op, oq, &o))
                continue;
            add(o);
        }
        tMergeVhcl ego{};
        if (egoOf(&ego)) add(ego);
        if (n == 0) {
            ad->PathOL_TrgObjId = -1;
            priv->Merge.nConsidered = 0;
            return AutoDrv_NoLimit;
        }
        std::qsort(c, static_cast<size_t>(n), sizeof(c[0]), compare_PathOL_TrgObj_DES);
        const tAutoDrvMergeGeo geo{d, Lr, e->Slope, e->Friction};
        return autoDrvMerge_Plan(pub, priv, ad, &geo, c, n);
    }

    // Passing: until the own rear is past the overlap point.
    const double dr = GetDist2sRef(own.sLink, own.nPath, own.PathIds, e->sRef, it.PathObjId);
    const double d = dr + own.Rear;
    ad->PathOL_s2Ref = d;
    if (d < 0) {
        priv->Merge.Indicator = 0;
        return autoDrvMerge_Reset(priv, ad);
    }
    if (ad->PathOL_TrgObjId < 0) {
        const double vt = ad->PathOL_vTrgRef;
        return (vt * vt - v * v) / (2 * std::fmax(d, kMinDist));
    }
    const tTrafficObj *o = Traffic_GetVehicle_ByObjId(ad->PathOL_TrgObjId);
    if (o == nullptr) {
        ad->PathOL_TrgObjId = -1;
        return AutoDrv_NoLimit;
    }
    if (ad->TrgObjId == ad->PathOL_TrgObjId) return AutoDrv_NoLimit;
    tMergeVhcl ov{};
    bool known = false;
    if (o == &Traffic_Data.Ego[0]) known = egoOf(&ov);
    else if (tTrafficObjPriv *oq = p_Traffic_GetByObjId_p(o->ObjId)) known = vhclOf(o, oq, &ov);
    if (!known) return AutoDrv_NoLimit;
    const double fo = GetDist2sRef(ov.sLink, ov.nPath, ov.PathIds, e->sRef, it.PathObjId);
    if (fo == -1) return AutoDrv_NoLimit;
    const double h = d - L - (fo + ov.Rear);
    if (h >= 0 && (ad->nObj == 0 || ad->TrgObjId < 0 || h < ad->dDist)) setFollowTarget(ad, o->ObjId, o->LongVel, h);
    return AutoDrv_NoLimit;
}
