// Traffic swarm generator: the generation calls (areas of links with an optional ego vehicle,
// one object at a source, the one-shot generation on the library's static handle), the ego's
// subroute, the input objects placed into the cells, and the object records handed out. The
// caller's thread; a generation allocates in proportion to its input and the objects it makes.
#include "road/traffic/TrafficSD_Internal.h"

#include "road/core/Road.h"
#include "road/core/RoadError.h"
#include "road/core/RoadMemory.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// One instance for the whole process, so two calls of TrafficSD_Generate must not overlap.
tTrafficSDHdl TrafficSD; // the static handle of TrafficSD_Generate

void logErr(tRoadInst *road, const char *text)
{
    roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "%s", text);
}

template <class T> bool dup(T **dst, const T *src, int n)
{
    *dst = nullptr;
    // An empty or missing array is no error: the copy is NULL and the call succeeds. False is left
    // for a failed allocation alone.
    if (n <= 0 || !src) return true;
    *dst = static_cast<T *>(roadMemAlloc(n, sizeof(T)));
    if (!*dst) return false;
    memcpy(*dst, src, size_t(n) * sizeof(T));
    return true;
}

// A copy of the generation input with every array it points to; NULL on allocation failure.
tTrafficSDGenIn *copyInput(const tTrafficSDGenIn *in)
{
    auto *c = static_cast<tTrafficSDGenIn *>(roadMemCalloc(1, sizeof(tTrafficSDGenIn)));
    if (!c) return nullptr;
    *c = *in;
    // The structure copy has just brought in the caller's pointers. They are cleared before the
    // first allocation, so that the clean-up after a failure frees only what belongs to the copy.
    c->Link = nullptr;
    c->ObjCat = nullptr;
    c->ObjIn = nullptr;
    c->DrvCat = nullptr;
    c->Ctrl = nullptr;
    bool ok = dup(&c->Link, in->Link, in->nLink);
    // The copied links still point to the caller's route lists. All are cleared before the first
    // list is copied, or a failure halfway would free lists of the caller.
    if (c->Link)
        for (int i = 0; i < in->nLink; i++) c->Link[i].Route = nullptr;
    for (int i = 0; ok && i < in->nLink; i++) ok = dup(&c->Link[i].Route, in->Link[i].Route, in->Link[i].nRoute);
    ok = ok && dup(&c->ObjCat, in->ObjCat, in->nObjCat) && dup(&c->ObjIn, in->ObjIn, in->nObjIn) &&
         dup(&c->DrvCat, in->DrvCat, in->nDrvCat) && dup(&c->Ctrl, in->Ctrl, in->nCtrl);
    if (!ok) {
        tsd_CleanUpIFInCopy(c);
        return nullptr;
    }
    return c;
}


bool isType(tRoadInst *road, int id, int type)
{
    // Negative ids, which mark an absent object here, are answered without a lookup.
    const tRoadObjEntry *e = id >= 0 ? roadGetObjEntry(road, id) : nullptr;
    return e && e->Type == type;
}

// Whether the caller's catalogues serve a car ratio q: 0, or the code and message of the gap.
int checkTemplates(const tTrafficSDHdl *h, double q)
{
    // A ratio of 1 within rounding needs no heavy entries and a ratio of 0 no car entries; 0.8
    // needs objects and drivers of both. The user's own entries are counted, not the total nObj.
    if (q < 0.999999999 && h->Heavy.nObjUser == 0) {
        logErr(h->road, "TrafficSD: Expected heavy vehicle template (car ratio < 100%) but no corresponding template selected");
        return -4;
    }
    if (q > 1e-9 && h->Car.nObjUser == 0) {
        logErr(h->road, "TrafficSD: Expected passenger car template (car ratio > 0%) but no corresponding template selected");
        return -5;
    }
    if (q < 0.999999999 && h->Heavy.nDrvUser == 0) {
        logErr(h->road, "TrafficSD: Expected heavy vehicle driver (car ratio < 100%) but no corresponding driver selected");
        return -6;
    }
    if (q > 1e-9 && h->Car.nDrvUser == 0) {
        logErr(h->road, "TrafficSD: Expected passenger car driver (car ratio > 0%) but no corresponding driver selected");
        return -7;
    }
    return 0;
}

int linkOfSubRoute(const tTrafficSDSubRoute *sr)
{
    return sr->LinkObjId;
}

double route2Link(const tTrafficSDRouteLink *l, double s)
{
    // Dir 1 runs with the link, otherwise positions count down from the end. With sFirst = 200 and
    // OffEntry = -30, route position 200 is link position 30; against the link, sLast = 300 and
    // OffExit = -20 put route position 300 at 20.
    return l->Dir == 1 ? s - l->sFirst - l->OffEntry : l->sLast - l->OffExit - s;
}
double link2Route(const tTrafficSDRouteLink *l, double sLink)
{
    // The exact inverse of route2Link: link position 30 from its first example leads back to 200.
    return l->Dir == 1 ? l->sFirst + l->OffEntry + sLink : l->sLast - l->OffExit - sLink;
}

} // namespace

void tsd_CleanUpIFInCopy(tTrafficSDGenIn *c)
{
    // Takes NULL and half-filled copies alike, since copyInput calls it after a failure. The route
    // lists must go before the link array that holds their pointers.
    if (!c) return;
    for (int i = 0; c->Link && i < c->nLink; i++) free(c->Link[i].Route);
    free(c->Link);
    free(c->ObjCat);
    free(c->ObjIn);
    free(c->DrvCat);
    free(c->Ctrl);
    free(c);
}

// ---- ego subroute ----

namespace {

// Name of an evaluation handle that follows a route.
std::array<char, 32> evalName(int routeObjId)
{
    // Returned by value: at the calls the array is a temporary that lives until the end of the
    // full expression.
    std::array<char, 32> n{};
    snprintf(n.data(), n.size(), "routeObjId %d", routeObjId);
    return n;
}

int laneRefOf(const tRoadLaneListExt &l)
{
    // Encodes lane and side in one number: iAct 1 gives 3 on the left and -3 on the right, and 0
    // means no active lane. The offset of 2 keeps index 0 distinct from it.
    return l.iAct < 0 ? 0 : (l.ActIsRight ? -(l.iAct + 2) : l.iAct + 2);
}

// Other routes along the ego's lane on its link join the ego subroute: the link entries in the
// same direction that share at least 10 m with the ego's and see the same lane there. Only
// routes that the link's input names take part, since the subroute's densities come from there.
int joinEgoRoutes(tTrafficSDHdl *h, tTrafficSDSubRoute *ego, tTrafficSDRouteLink *egoLk,
                  const tTrafficSDGenIn *in, const tRoadRouteEvalExtRes &egoRes)
{
    tRoadInst *road = h->road;
    double linkLen = 0;
    for (int i = 0; i < h->nSLink; i++)
        if (h->SLink[i].ObjId == ego->LinkObjId) linkLen = h->SLink[i].len;
    const int egoRef = laneRefOf(egoRes.Lanes);
    // How far the ego is into its own stretch of the link; the same distance is applied to the
    // stretch of the other route below.
    const double into = in->EgosRoute - egoLk->sFirst;
    tRoadEvalHdl e = nullptr;
    int rc = 0;
    for (int ir = 0; rc == 0 && ir < h->nSRoute; ir++) {
        tTrafficSDSRoute *R = &h->SRoute[ir];
        for (int il = 0; rc == 0 && il < R->nLink; il++) {
            tTrafficSDRouteLink *E = &R->Link[il];
            if (E == egoLk || E->LinkObjId != ego->LinkObjId || E->Dir != egoLk->Dir || !E->Used) continue;
            // This sum is the part of the link outside the overlap. On a 100 m link with 30 m
            // missing at one end and 65 m at the other only 5 m overlap, and the entry is skipped;
            // with 55 m instead of 65 m it is compared further.
            const double shared = egoLk->Dir == 1 ? std::fabs(egoLk->OffEntry) + std::fabs(E->OffExit)
                                                  : std::fabs(egoLk->OffExit) + std::fabs(E->OffEntry);
            if (shared > linkLen - 9.999999999 || ego->nAddRoute >= TrafficSD_nAddRouteMax) continue;
            // The evaluation handle is made for the first candidate only, reused for the others
            // and deleted once after the loops.
            if (!e && !(e = RoadNewRoadEval(road, 1, 768, evalName(in->EgoRouteObjId).data()))) return -1;
            int ref;
            // A route is evaluated at a distance along it, a path at the ego's coordinates. A
            // failed route evaluation ends the join with an error, a path that cannot be evaluated
            // is merely left out.
            if (isType(road, R->ObjId, ROAD_OT_ROUTE)) {
                if (RoadEvalSetRouteByObjId(e, R->ObjId, 1) != 0) {
                    logErr(road, "TrafficSD: Failed to allocate road handle for ego vehicle route information (3)");
                    rc = -1;
                    break;
                }
                const tRoadRouteEvalIn q{E->sFirst + into, 0, 0, 0, 0};
                tRoadRouteEvalExtRes rr;
                if (RoadRouteEvalExt(e, nullptr, 0, &q, &rr) != 0) {
                    rc = -1;
                    break;
                }
                ref = laneRefOf(rr.Lanes);
            } else {
                const tRoadPathGeoEvalIn q{0, 0, egoRes.xyz[0], egoRes.xyz[1], egoRes.xyz[2], R->ObjId, -1};
                tRoadPathGeoEvalRes pr;
                if (RoadPathGeoEval(e, nullptr, 1, &q, &pr) != 0) continue;
                ref = laneRefOf(pr.Lanes);
            }
            if (ref != egoRef) continue;
            // Slot 0 belongs to the ego's own route, so the first joined one goes to slot 1. Its
            // sStart and sEnd stay 0 until tsd_GetSubRoute4Ego knows the ego's range on the link.
            tTrafficSDSRRoute &a = ego->Route[1 + ego->nAddRoute++];
            a = {};
            a.RouteObjId = R->ObjId;
            a.Link = E;
            a.SRoute = R;
        }
    }
    RoadDeleteRoadEval(e);
    return rc;
}

} // namespace

int tsd_GetSubRoute4Ego(tTrafficSDHdl *h, const tTrafficSDGenIn *in)
{
    tRoadInst *road = h->road;
    auto *ego = static_cast<tTrafficSDSubRoute *>(roadMemCalloc(1, sizeof(tTrafficSDSubRoute)));
    if (!ego) return -1;
    // The handle holds the subroute from here on, which is why the error returns below do not free
    // it. When the ego is on no selected route or link the result is 0 and the subroute has no
    // cell, so users of EgoSR must test CellHead.
    h->EgoSR = ego;
    ego->SRId = -1;
    ego->Route[0].RouteObjId = in->EgoRouteObjId;
    tTrafficSDSRoute *sr = nullptr;
    for (int i = 0; i < h->nSRoute; i++)
        if (h->SRoute[i].ObjId == in->EgoRouteObjId) sr = &h->SRoute[i];
    if (!sr) {
        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Ego-vehicle position on any selected route");
        return 0;
    }
    tRoadEvalHdl e = RoadNewRoadEval(road, 1, 768, evalName(in->EgoRouteObjId).data());
    if (!e) {
        logErr(road, "TrafficSD: Failed to allocate road handle for ego vehicle route information");
        return -1;
    }
    if (RoadEvalSetRouteByObjId(e, in->EgoRouteObjId, 1) != 0) {
        RoadDeleteRoadEval(e);
        logErr(road, "TrafficSD: Failed to allocate road handle for ego vehicle route information (2)");
        return -1;
    }
    const tRoadRouteEvalIn q{in->EgosRoute, 0, 0, 0, 0};
    tRoadRouteEvalExtRes res;
    const int rc = RoadRouteEvalExt(e, nullptr, 0, &q, &res);
    RoadDeleteRoadEval(e);
    if (rc != 0) return -1;
    ego->LinkObjId = res.LinkObjId;
    tTrafficSDRouteLink *lk = nullptr;
    for (int i = 0; i < sr->nLink && !lk; i++) {
        const tTrafficSDRouteLink &l = sr->Link[i];
        if (l.LinkObjId != res.LinkObjId) continue;
        // A route may pass the same link more than once, so the ego's position has to lie in the
        // entry's range. On a junction the first entry with the link is taken.
        if (res.onJunction || (in->EgosRoute >= l.sFirst - 1e-9 && in->EgosRoute <= l.sLast + 1e-9)) lk = &sr->Link[i];
    }
    bool selected = false;
    for (int i = 0; i < h->nSLink; i++) selected = selected || h->SLink[i].ObjId == res.LinkObjId;
    if (!lk || !selected) {
        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Ego-vehicle position on any selected link");
        return 0;
    }
    ego->width0 = res.Width[0] + res.Width[1];
    if (!res.onJunction && joinEgoRoutes(h, ego, lk, in, res) < 0) return -1;
    const int lr = res.Lanes.iAct < 0 ? 0 : (res.Lanes.ActIsRight ? -(res.Lanes.iAct + 2) : res.Lanes.iAct + 2);
    // Seen against the link, left and right change places; the sign is turned so that LatRef
    // always refers to the link's direction.
    ego->LatRef = lk->Dir == 1 ? lr : -lr;
    tTrafficSDSRRoute &r0 = ego->Route[0];
    r0.Link = lk;
    r0.SRoute = sr;
    // Both ends are held inside the ego's stretch of this link, even if EgoExtAhead reaches
    // further.
    r0.sStart = std::clamp(in->EgosRoute, lk->sFirst, lk->sLast);
    r0.sEnd = std::clamp(in->EgosRoute + in->EgoExtAhead, lk->sFirst, lk->sLast);
    // Has to come before the speed, which needs car ratio and density; the zeroed subroute holds
    // neither.
    if (tsd_SubRoute_Prep(h, ego, in) < 0) {
        logErr(road, "TrafficSD: Failed to prepare ego subroute");
        return -1;
    }
    double v = in->EgoVel / 3.6;
    const bool fromRoute = in->EgoVelFromRoute != 0;
    if (fromRoute) {
        const double vC = sr->LUT[TrafficSD_LUTvCar] ? tsd_LUT_Eval(sr->LUT[TrafficSD_LUTvCar], r0.sStart) : 0;
        const double vH = sr->LUT[TrafficSD_LUTvHv] ? tsd_LUT_Eval(sr->LUT[TrafficSD_LUTvHv], r0.sStart) : 0;
        // With a car speed of 30, a heavy speed of 22 and a car ratio of 0.75 the mixed speed is
        // 28 m/s, before the density factor.
        const double vr = (1 - ego->ratioCar) * vH + vC * ego->ratioCar;
        v = vr * tsd_CalcVelFac(ego, vr, ego->rho);
    }
    auto *c = static_cast<tTrafficSDCell *>(roadMemCalloc(1, sizeof(tTrafficSDCell)));
    if (!c) return -1;
    c->id = h->NextCellId++;
    c->Occupied = 1;
    c->v = v;
    if (fromRoute) c->vTab = v;
    c->Route = &ego->Route[0];
    ego->CellHead = ego->CellTail = c;
    ego->nCell = ego->nVhcl = 1;
    // The room kept ahead of the ego is 1.5 s of travel, but at least 5 m; the two meet at 3.33
    // m/s. At 20 m/s it is 30 m. It is added after the clamp, so sEnd may exceed the end of the
    // link's stretch.
    r0.sEnd += v < 3.3333333333333335 ? 5 : 1.5 * v;
    const double a = route2Link(lk, r0.sStart), b = route2Link(lk, r0.sEnd);
    // Against the link the start converts to the larger value; the ordered pair lets comparisons
    // ignore the direction.
    ego->sLinkStart = std::min(a, b);
    ego->sLinkEnd = std::max(a, b);
    for (int k = 1; k <= ego->nAddRoute; k++) {
        tTrafficSDSRRoute &r = ego->Route[k];
        // The joined routes get the same piece of the link, expressed in their own coordinates.
        const double x = link2Route(r.Link, ego->sLinkStart), y = link2Route(r.Link, ego->sLinkEnd);
        r.sStart = std::min(x, y);
        r.sEnd = std::max(x, y);
    }
    return 0;
}

// ---- input objects ----

int tsd_SubRoute_AssignInputObj(tTrafficSDHdl *h, tTrafficSDSubRoute *sr, const tTrafficSDGenIn *in)
{
    tRoadInst *road = h->road;
    // Each object is tried against this one subroute. Those on another link, lane or section are
    // passed over, while an invalid position ends the call with a negative code, which
    // tsd_Generate turns into -20.
    for (int i = 0; i < in->nObjIn; i++) {
        tTrafficSDObjIn *o = &in->ObjIn[i];
        const tTrafficSDCatObj *cls = nullptr;
        int heavy = 0;
        // The car catalogue is searched before the heavy one and the first match wins. A negative
        // CatId matches nothing.
        for (int k = 0; o->CatId >= 0 && k < h->Car.nObj && !cls; k++)
            if (h->Car.Obj[k].CatId == o->CatId) cls = &h->Car.Obj[k];
        for (int k = 0; o->CatId >= 0 && k < h->Heavy.nObj && !cls; k++)
            if (h->Heavy.Obj[k].CatId == o->CatId) {
                cls = &h->Heavy.Obj[k];
                heavy = 1;
            }
        // Used for objects without a catalogue entry. Acceleration, top speed, mass and power are
        // overwritten with the object's own values below, so it mainly lends its length and class.
        static const tTrafficSDCatObj DummyCar = {-1, TrafficSD_Car, 0.5, 4.7, 1.8, 5.8, 57 / 3.6, 1760, 150000};
        if (!cls) cls = &DummyCar;
        const int isPath = o->PosKind == TrafficSD_Pos_Path;
        const int posId = isPath ? o->PathObjId : RoadRouteIdGetRouteObjId(road, o->RouteId);
        int link = -1, lr = 0;
        double len = 0, sLink = 0;
        if (GetLinkInfoOnRoutePathPos(road, isPath, posId, o->s, &link, &len, &sLink, &lr) < 0) return -1;
        // The link the object names must be the one its position lies on.
        if (link != o->LinkObjId) return -2;
        if (link != sr->LinkObjId || lr != sr->LatRef || sLink < sr->sLinkStart || sLink > sr->sLinkEnd) continue;
        const tTrafficSDRouteLink *lk = sr->Route[0].Link;
        // Position from the subroute's start in driving direction. For a range of 100 to 400 on
        // the link, link position 150 gives 50 along the link and 250 against it.
        const double p = lk && lk->Dir == 0 ? sr->sLinkEnd - sLink : sLink - sr->sLinkStart;
        const double end = p + cls->l * sr->kLen2Drv;
        tTrafficSDCell *c = sr->CellHead;
        while (c && c->next && c->next->s0 <= p) c = c->next;
        if (!c) continue;
        // At this stage only input objects occupy cells, so this is a second object in the same
        // cell. A new cell is put in behind it in the list; its copied contents are replaced
        // below.
        if (c->Occupied) {
            auto *copy = static_cast<tTrafficSDCell *>(roadMemAlloc(1, sizeof(tTrafficSDCell)));
            if (!copy) return -3;
            *copy = *c;
            copy->id = h->NextCellId++;
            copy->prev = c;
            copy->next = c->next;
            (c->next ? c->next->prev : sr->CellTail) = copy;
            c->next = copy;
            sr->nCell++;
            c = copy;
        }
        // Cells that the vehicle's length covers completely are dropped. An occupied one means
        // that two input objects overlap, which is an error.
        while (c->next && c->next->next && c->next->next->s0 <= end) {
            tTrafficSDCell *gone = c->next;
            if (gone->Occupied) return -4;
            c->next = gone->next;
            gone->next->prev = c;
            sr->nCell--;
            free(gone);
        }
        if (c->next && c->next->s0 < end) {
            if (c->next->Occupied) return -4;
            // The next free cell is shortened to start at the vehicle's front.
            c->next->s0 = end;
        }
        // The cell's start moves to the object, so the free space before it falls to the preceding
        // cell.
        c->s0 = p;
        c->Occupied = 1;
        c->InObj = o;
        c->vTab = tsd_LUT_Eval(sr->VelLUT, p + cls->l);
        c->Heavy = heavy;
        c->Obj = *cls;
        c->Obj.AxMax = o->AxMax;
        // Input records use km/h and kW, cells m/s and W. tsd_CopyCell2IFOutObj converts the other
        // way, and the two must agree.
        c->Obj.vMax = o->vMax / 3.6;
        c->Obj.mass = o->mass;
        c->Obj.Pmax = o->Pmax * 1000;
        c->v = o->v / 3.6;
        c->vDesired = o->vDesired / 3.6;
        c->SpeedDev = o->SpeedDev;
        // Cleared first, so that nothing of a copied cell's driver remains in fields the input
        // does not set.
        c->Drv = {};
        c->Drv.CatId = o->DrvCatId;
        c->Drv.AxMin_CPV = o->AxMin_CPV;
        c->Drv.AyMax = o->AyMax;
        c->Drv.MergeCautious = o->MergeCautious;
        std::copy(o->HDM, o->HDM + TrafficSD_nHDM, c->Drv.HDM);
        std::copy(o->J, o->J + TrafficSD_nJunc, c->Drv.J);
        std::copy(o->L, o->L + TrafficSD_nLat, c->Drv.L);
        tsd_DrvDerive(&c->Drv);
        if (sr->nInObj == sr->capInObj) {
            // The list grows 5, 10, 20 and so on. The new address goes to a local first, so a
            // failed call leaves the old list in place.
            const int cap = sr->capInObj ? 2 * sr->capInObj : 5;
            auto *a = static_cast<tTrafficSDObjIn **>(roadMemRealloc(sr->InObj, cap, sizeof(tTrafficSDObjIn *)));
            if (!a) return -5;
            sr->InObj = a;
            sr->capInObj = cap;
        }
        // The entries point into the input's own array, as the cell's InObj does, and are valid
        // only as long as that input.
        sr->InObj[sr->nInObj++] = o;
    }
    if (sr->nInObj == 0) return 0;
    // An input object keeps its gap at its speed (and the braking to a slower table speed ahead)
    // free of generated traffic: the free cells up to there go or start behind it.
    for (tTrafficSDCell *c = sr->CellHead; c; c = c->next) {
        if (!c->Occupied) continue;
        const double v = c->v;
        // Vehicle, standstill distance and time gap from the start of the cell: for s0 = 100,
        // length 5, distance 2, 1.5 s and 30 m/s this ends at 152 with a factor of 1.
        double need = c->s0 + (c->Obj.l + c->Drv.DistStand + c->Drv.TimeGap * v) * sr->kLen2Drv;
        const double vt = tsd_LUT_Eval(sr->VelLUT, std::min(need, sr->len));
        // The braking way at 4 m/s2, as 0.125 is 1 / (2 * 4): from 30 to 20 m/s it adds 500 *
        // 0.125 = 62.5 m.
        if (vt < v) need += (v * v - vt * vt) * sr->kLen2Drv * 0.125;
        // Stops at the next input object or at a cell that already starts far enough ahead. A cell
        // reaching beyond the needed room is shortened, one that ends within it is removed.
        while (tTrafficSDCell *n = c->next) {
            if (n->Occupied || n->s0 >= need) break;
            // The end of the subroute stands for the start of a cell behind the last one.
            tTrafficSDCell *after = n->next;
            if ((after ? after->s0 : sr->len) > need) {
                n->s0 = need;
                break;
            }
            c->next = after;
            (after ? after->prev : sr->CellTail) = c;
            sr->nCell--;
            free(n);
        }
    }
    // Free cells too short for a vehicle at their speed go.
    for (tTrafficSDCell *c = sr->CellHead; c;) {
        // Read before the cell may be freed.
        tTrafficSDCell *next = c->next;
        const double gap = ((next ? next->s0 : sr->len) - c->s0) * sr->kDrv2Len;
        if (!c->Occupied) {
            double vf = tsd_LUT_Eval(sr->VelLUT, c->s0 + sr->lMean);
            c->vTab = vf;
            if (sr->ratioCar < 0.99 && sr->Route[0].SRoute && sr->Route[0].SRoute->LUT[TrafficSD_LUTvHv]) {
                const double vH = tsd_LUT_Eval(sr->Route[0].SRoute->LUT[TrafficSD_LUTvHv], sr->Route[0].sStart + c->s0);
                vf = std::min(vf, vH * tsd_CalcVelFac(sr, vH, sr->rho));
            }
            // Half the regular cell length is the limit. With TMean = 1.5, a speed of 20 and lCmin
            // = 6.7 the regular length is 36.7, so a gap of 15 goes and one of 19 stays. The room
            // of a removed cell falls to the one before it.
            if (gap < sr->lCmin || (std::min(sr->TMean * vf, 200.0) + sr->lCmin) * 0.5 > gap) {
                (c->prev ? c->prev->next : sr->CellHead) = next;
                (next ? next->prev : sr->CellTail) = c->prev;
                sr->nCell--;
                free(c);
            }
        }
        c = next;
    }
    // With no cell left there is nothing to place vehicles in, and the subroute fails.
    return sr->CellHead ? 0 : -6;
}

// ---- object records ----

int tsd_CopyCell2IFOutObj(tRoadInst *road, const tTrafficSDCell *c, tTrafficSDObjIn *o, int linkObjId)
{
    *o = {};
    o->CatId = c->Obj.CatId;
    o->LinkObjId = linkObjId;
    // The position comes from c->s, so the cell's route and s must be final before this call.
    // Failure is possible only for temporary routes, whose position has to be found on a path.
    const int objId = c->Route->RouteObjId;
    o->JuncPathObjId = -1;
    if (isType(road, objId, ROAD_OT_ROUTE)) {
        const char *name = RoadRouteGetNameByObjId(road, objId);
        // Routes with this name prefix are the temporary ones; their position is given on the path
        // beneath, with a route id of -1. The 10 is the length of the prefix.
        if (name && strncmp(name, "tempRoute=", 10) == 0) {
            o->PosKind = TrafficSD_Pos_Path;
            o->RouteId = -1;
            if (GetPosOnPathFromRoute(road, objId, c->s, &o->PathObjId, &o->JuncPathObjId, &o->s) < 0) return -1;
        } else {
            o->PosKind = TrafficSD_Pos_Route;
            o->RouteId = RoadObjIdGetInternalId(road, objId);
            o->PathObjId = -1;
            o->s = c->s;
        }
    } else {
        o->PosKind = TrafficSD_Pos_Path;
        o->RouteId = -1;
        o->PathObjId = objId;
        o->s = c->s;
    }
    o->SpeedDev = c->SpeedDev;
    // Back from m/s to km/h and, for the power, from W to kW.
    o->v = c->v * 3.6;
    o->AxMax = c->Obj.AxMax;
    o->vMax = c->Obj.vMax * 3.6;
    o->mass = c->Obj.mass;
    o->Pmax = c->Obj.Pmax * 0.001;
    o->DrvCatId = c->Drv.CatId;
    o->vDesired = c->vDesired * 3.6;
    o->AxMin_CPV = c->Drv.AxMin_CPV;
    o->AyMax = c->Drv.AyMax;
    o->MergeCautious = c->Drv.MergeCautious;
    std::copy(c->Drv.HDM, c->Drv.HDM + TrafficSD_nHDM, o->HDM);
    std::copy(c->Drv.J, c->Drv.J + TrafficSD_nJunc, o->J);
    std::copy(c->Drv.L, c->Drv.L + TrafficSD_nLat, o->L);
    return 0;
}

// ---- generation ----

namespace {

// Steps shared by the area generations on the copy of the input: links, routes, subroutes.
int prepare(tTrafficSDHdl *h, tTrafficSDGenIn *in, int withEgo)
{
    tRoadInst *road = h->road;
    if (in->nLink <= 0 || !in->Link) {
        logErr(road, "TrafficSD: No valid list for link choice");
        return -2;
    }
    for (int i = 0; i < in->nLink; i++) {
        const tTrafficSDLinkIn &L = in->Link[i];
        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Input LinkObjId=%d sLink=%g %g nRoute/nPath=%d: ", L.LinkObjId, L.sStart,
                L.sEnd, L.nRoute);
        for (int k = 0; k < L.nRoute; k++)
            roadLog(road, 0, TrafficSD_MsgDebug, "    ObjId=%d ratio_Car=%4.4f Density=%4.4f", L.Route[k].ObjId,
                    L.Route[k].ratioCar, L.Route[k].rho);
        if (!isType(road, L.LinkObjId, ROAD_OT_LINK)) {
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Input object is not a valid link (ObjId=%d)", L.LinkObjId);
            return -3;
        }
    }
    // Checked for all links before anything is built, so an incomplete catalogue fails without
    // touching the route data.
    for (int i = 0; i < in->nLink; i++)
        for (int k = 0; k < in->Link[i].nRoute; k++)
            if (const int rc = checkTemplates(h, in->Link[i].Route[k].ratioCar); rc < 0) return rc;
    h->SLink = static_cast<tTrafficSDSLink *>(roadMemCalloc(in->nLink, sizeof(tTrafficSDSLink)));
    if (!h->SLink) {
        logErr(road, "TrafficSD: Failed to allocate internal list for selected links");
        return -8;
    }
    for (int i = 0; i < in->nLink; i++) {
        if (tsd_PrepareSLink(road, &h->SLink[i], &in->Link[i]) < 0) return -9;
        // Counts only links whose preparation succeeded, so the count stays right when a later one
        // fails.
        h->nSLink = uint16_t(i + 1);
    }
    // A loop of its own: all links are prepared before the first route is generated on any of
    // them.
    for (int i = 0; i < in->nLink; i++)
        if (tsd_GenerateRoutesOnLanes(h, &h->SLink[i], &in->Link[i]) < 0) return -10;
    if (tsd_SelectAndPrepareRoutes(h, in, withEgo) < 0) return -11;
    // The ego's subroute is set up before the routes are split, so it is in the handle when the
    // other subroutes are made.
    if (withEgo && tsd_GetSubRoute4Ego(h, in) < 0) return -12;
    for (int i = 0; i < h->nSRoute; i++)
        if (tsd_SplitRoute2SubRoute(h, &h->SRoute[i], in) < 0) return -13;
    if (!h->SRHead) {
        logErr(road, "TrafficSD: No subroutes generated. Please check if the route is within a lane, whose width is large enough (> 2.8m)");
        return -14;
    }
    // Overlaps are treated first because that step may change the set of subroutes, which the
    // search for the one ahead then links. The Ahead pointers set there are what the speeds later
    // use across a boundary.
    if (tsd_TreatOverlappedSubRoute(h) < 0) return -15;
    tsd_DetectAheadSubRoute(h);
    roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Subroute preparation (mean values):");
    for (tTrafficSDSubRoute *sr = h->SRHead; sr; sr = sr->next)
        if (tsd_SubRoute_Prep(h, sr, in) < 0) {
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to prepare subroute SRId=%d", sr->SRId);
            return -16;
        }
    return 0;
}

} // namespace

// Returns 0 or a negative code that tells the failed step: -1 to -16 from the copy and the
// preparation, -17 to -22 from here on. The handle keeps links, routes and cells after the call,
// and the next generation clears them.
int tsd_Generate(tTrafficSDHdl *h, const tTrafficSDGenIn *genIn, tTrafficSDGenOut *out, int egoFlag)
{
    tRoadInst *road = h->road;
    // All steps work on the copy, as cells store non-const pointers to input objects. It must
    // therefore outlive the loops below and is freed at the very end.
    tTrafficSDGenIn *in = copyInput(genIn);
    if (!in) {
        logErr(road, "TrafficSD: Failed to allocate copy of input");
        return -1;
    }
    tsd_Delete_LinksRoutes(h);
    // Without a valid route and position the ego is left out, which is not an error.
    const int withEgo = egoFlag && in->EgoRouteObjId >= 0 && in->EgosRoute >= 0;
    int rc = prepare(h, in, withEgo);
    // The order within a subroute is fixed: cell lengths read the velocity table, input objects
    // need the cells, and the random placement counts the cells those objects took.
    for (tTrafficSDSubRoute *sr = h->SRHead; rc == 0 && sr; sr = sr->next) {
        if (tsd_SubRoute_CalcVel(road, sr) < 0) rc = -17;
        else if (tsd_SubRoute_GenCell(h, sr) < 0) rc = -18;
        else if (sr->nCell == 0) rc = -19;
        else if (tsd_SubRoute_AssignInputObj(h, sr, in) < 0) rc = -20;
        else rc = tsd_SubRoute_Place(h, sr);
    }
    // A second loop over all subroutes, since the speeds look at the vehicles of the subroute
    // ahead, which may come later in the list and must already be filled.
    for (tTrafficSDSubRoute *sr = h->SRHead; rc == 0 && sr; sr = sr->next) {
        tsd_SubRoute_RouteObjIdInCell(h, sr);
        tsd_SubRoute_Speeds(h, sr);
    }
    if (rc == 0) {
        int n = 0;
        // Input objects are known to the caller and are not handed back, so they do not count.
        for (tTrafficSDSubRoute *sr = h->SRHead; sr; sr = sr->next) n += std::max(0, sr->nVhcl - sr->nInObj);
        // At least one element is requested, so that NULL means failure even when no object was
        // made.
        out->Obj = static_cast<tTrafficSDObjIn *>(roadMemCalloc(std::max(n, 1), sizeof(tTrafficSDObjIn)));
        if (!out->Obj) {
            logErr(road, "TrafficSD: Failed to generate output object list");
            rc = -22;
        }
        int k = 0;
        for (tTrafficSDSubRoute *sr = h->SRHead; rc == 0 && sr; sr = sr->next) {
            int ic = 0;
            for (tTrafficSDCell *c = sr->CellHead; c; c = c->next, ic++) {
                if (!c->Occupied || c->InObj || k >= n) continue;
                // A failed record does not advance k, so the next one reuses its slot and the list
                // has no holes.
                if (tsd_CopyCell2IFOutObj(road, c, &out->Obj[k], linkOfSubRoute(sr)) < 0) {
                    roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr,
                            "TrafficSD: Failed to get object parameter on path for cell %d; object will be ignored.", ic);
                    continue;
                }
                k++;
            }
        }
        out->nObj = rc == 0 ? k : 0;
        // The ego's speed is reported only when it was to be taken from the route. If the ego got
        // no cell, the input speed goes back unchanged.
        if (rc == 0 && in->EgoVelFromRoute)
            out->EgoVel = h->EgoSR && h->EgoSR->CellHead ? h->EgoSR->CellHead->v * 3.6 : in->EgoVel;
    }
    tsd_CleanUpIFInCopy(in);
    return rc;
}

int TrafficSD_Gen_Area(tTrafficSDHdl *h, tTrafficSDArea *area, tTrafficSDEgo *ego)
{
    if (!h || !area) return -1;
    tTrafficSDGenIn in{};
    in.nLink = area->nLink;
    in.Link = area->Link;
    in.nObjIn = area->nObjIn;
    in.ObjIn = area->ObjIn;
    in.nCtrl = area->nCtrl;
    in.Ctrl = area->Ctrl;
    // The value -1 marks the absence of an ego and stays when none is passed.
    in.EgoRouteObjId = -1;
    in.EgosRoute = -1;
    if (ego) {
        in.EgoRouteObjId = ego->RouteObjId;
        in.EgoVelFromRoute = ego->VelFromRoute;
        in.EgosRoute = ego->sRoute;
        in.EgoExtAhead = ego->ExtAhead;
        in.EgoVel = ego->Vel;
    }
    tTrafficSDGenOut out{};
    // Catalogues, random state and modes must already be in the handle; unlike TrafficSD_Generate,
    // this call does not set them up.
    if (tsd_Generate(h, &in, &out, ego != nullptr) < 0) {
        free(out.Obj);
        return -1;
    }
    area->nObj = out.nObj;
    // The array now belongs to the caller, who has to free it; a pointer held here before is
    // overwritten.
    area->Obj = out.Obj;
    if (ego) ego->VelOut = ego->VelFromRoute ? out.EgoVel : 0;
    return 0;
}

int TrafficSD_Generate(tRoadInst *road, tTrafficSDGenIn *genIn, tTrafficSDGenOut *out)
{
    roadLog(road, 0, TrafficSD_MsgInfo, "TrafficSD: Started to generate stochastically distributed traffic objects");
    // A missing object catalogue is refused here, before the static handle is touched.
    if (!genIn || !out || genIn->nObjCat <= 0 || !genIn->ObjCat) {
        roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: No valid list for object catalog");
        return -1;
    }
    tTrafficSDHdl *h = &TrafficSD;
    int rc = 0;
    if (tsd_PrepCatalog(road, h, genIn->nObjCat, genIn->ObjCat) < 0) rc = -2;
    else if (tsd_PrepCatalogDrv(h, genIn->nDrvCat, genIn->DrvCat) < 0) rc = -3;
    if (rc == 0) {
        // A negative seed asks for one from the clock; the mask keeps it from being negative. It
        // is logged, so passing the logged number repeats the same draws.
        const int seed = genIn->Seed < 0 ? int(time(nullptr) & 0x7fffffff) : genIn->Seed;
        h->RandState = uint32_t(seed);
        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: RandomSeed set to %d", seed);
        h->ParamVariation = genIn->ParamVariation;
        h->RoadDensMode = genIn->RoadDensMode;
        *out = {};
        if (tsd_Generate(h, genIn, out, 1) < 0) {
            // The output was cleared just before the call, so this frees either the array made
            // there or nothing, and the caller gets an empty result.
            free(out->Obj);
            *out = {};
            rc = -4;
        }
    }
    if (rc == 0)
        roadLog(road, 0, TrafficSD_MsgInfo,
                "TrafficSD: Finished to generate stochastically distributed traffic objects (in total %d objects)", out->nObj);
    // The static handle keeps nothing between calls.
    tsd_Delete_LinksRoutes(h);
    // The catalogues are released before the handle is reset, as the reset wipes the pointers to
    // them.
    tsd_FreeCatalogs(h);
    *h = {};
    return rc;
}

// ---- sources ----

int tsd_GetPathDriveSec(tRoadInst *road, int pathObjId, double s, double *sFrom, double *sTo)
{
    // Returns 1 in a drivable section, 0 in one that is not, and -1 for a missing path or a
    // position off it, where the section is not set.
    const tRoadPath *p = RoadGetRoadPathByObjId(road, pathObjId);
    if (!p || s < -1e-9 || s > p->length + 1e-9) return -1;
    // Without switches the whole path counts as one drivable section.
    if (p->nWidthSwitch <= 0 || !p->widthSwitchS) {
        *sFrom = 0;
        *sTo = p->length;
        return 1;
    }
    int k = 0;
    while (k < p->nWidthSwitch && p->widthSwitchS[k] <= s) k++;
    *sFrom = k == 0 ? 0 : p->widthSwitchS[k - 1];
    *sTo = k < p->nWidthSwitch ? p->widthSwitchS[k] : p->length;
    const bool startOk = p->widthOkAtStart != 0;
    // Each switch toggles between drivable and not, so the parity of the switches passed decides.
    // With switches at 20 and 80 and a start that is not drivable, s = 50 has passed one and is
    // drivable from 20 to 80; s = 90 has passed two and is not.
    return ((k % 2 == 1) && !startOk) || ((k % 2 == 0) && startOk) ? 1 : 0;
}

namespace {

// Deletes the temporary routes that do not pass the source point (path pathObjId at s); 0 or -12.
int keepTempRoutesAt(tTrafficSDHdl *h, int pathObjId, double s)
{
    tRoadInst *road = h->road;
    tRoadEvalHdl e = RoadNewRoadEval(road, 1, 1024, "source");
    if (!e) return -12;
    // The source point is turned into coordinates once, since the routes are measured along
    // themselves and not along this path.
    const tRoadPathGeoEvalIn pq{s, 0, 0, 0, 0, pathObjId, -1};
    tRoadPathGeoEvalRes pr;
    int rc = RoadPathGeoEval(e, nullptr, 0, &pq, &pr) == 0 ? 0 : -12;
    int *ids = nullptr;
    const int n = rc == 0 ? RoadRouteGetRouteObjIds(road, &ids) : 0;
    int deleted = 0;
    for (int i = 0; rc == 0 && i < n; i++) {
        const char *name = RoadRouteGetNameByObjId(road, ids[i]);
        // Routes of the network without the prefix are not touched.
        if (!name || strncmp(name, "tempRoute=", 10) != 0) continue;
        if (RoadEvalSetRouteByObjId(e, ids[i], 1) != 0) {
            rc = -12;
            break;
        }
        const tRoadRouteEvalIn q{-1, 0, pr.xyz[0], pr.xyz[1], pr.xyz[2]};
        tRoadRouteEvalExtRes rr;
        // Each route is searched for the point nearest to the source and kept when that lies
        // within 0.1 m in plan; height is ignored.
        const bool on = RoadRouteEvalExt(e, nullptr, 1, &q, &rr) == 0 &&
                        std::hypot(rr.xyz[0] - pr.xyz[0], rr.xyz[1] - pr.xyz[1]) < 0.1;
        if (!on) {
            RoadDeleteRoute(road, ids[i]);
            deleted++;
        }
    }
    free(ids);
    RoadDeleteRoadEval(e);
    // Done once after all deletions, and also when the loop broke off with an error after some.
    if (deleted) roadBuilderFinishRoute(road, -1);
    return rc;
}

} // namespace

int TrafficSD_Gen_Source(tTrafficSDHdl *h, tTrafficSDSource *src)
{
    if (!h || !src) return -1;
    tRoadInst *road = h->road;
    tsd_Delete_LinksRoutes(h);
    const double q = src->Route.ratioCar;
    // The bounds 1e-9 and 0.999999999 match those in checkTemplates, but the codes differ. For a
    // mixed ratio a missing heavy driver is reported only after the car objects have been checked.
    if (q < 0.999999999) {
        if (h->Heavy.nObjUser == 0) {
            logErr(road, "TrafficSD: Empty object catalog for non-passenger class");
            return -1;
        }
        if (q <= 1e-9 && h->Heavy.nDrvUser == 0) {
            logErr(road, "TrafficSD: Empty driver catalog for non-passenger class");
            return -3;
        }
    }
    if (q > 1e-9) {
        if (h->Car.nObjUser == 0) {
            logErr(road, "TrafficSD: Empty object catalog for passenger class");
            return -2;
        }
        if (q < 0.999999999 && h->Heavy.nDrvUser == 0) {
            logErr(road, "TrafficSD: Empty driver catalog for non-passenger class");
            return -3;
        }
        if (h->Car.nDrvUser == 0) {
            logErr(road, "TrafficSD: Empty driver catalog for passenger class");
            return -4;
        }
    }
    tTrafficSDGenIn in{};
    tTrafficSDLinkIn link{};
    in.EgoRouteObjId = -1;
    in.EgosRoute = -1;
    // From here on errors are kept in rc instead of returned, so that every path reaches the free
    // at the end.
    link.Route = static_cast<tTrafficSDRouteIn *>(roadMemAlloc(1, sizeof(tTrafficSDRouteIn)));
    if (!link.Route) {
        logErr(road, "TrafficSD: Failed to allocate internal list for route list");
        return -5;
    }
    link.nRoute = 1;
    link.Route[0] = src->Route;
    in.nLink = 1;
    in.Link = &link;
    // Kept because the object id may be replaced by that of the previous path below, while the
    // density, the car ratio and the filter of temporary routes need the one given.
    const int givenObjId = src->Route.ObjId;
    const int isPath = src->Route.Kind == TrafficSD_Kind_LanePath;
    int rc = 0, lr = 0;
    double linkLen = 0, sLink = 0, f = 0;
    if (GetLinkInfoOnRoutePathPos(road, isPath, src->Route.ObjId, src->s, &link.LinkObjId, &linkLen, &sLink, &lr) < 0) rc = -6;
    const double s = src->s;
    if (rc == 0 && isPath) {
        if (!tsd_IsLanePathOnLink(road, src->Route.ObjId)) {
            logErr(road, "TrafficSD: Input path object must be of type lane path on a link");
            rc = -7;
        }
        // The area's start along the path, and later negative when it lies on the previous path.
        // It stays just above 0 so as not to touch the path's end.
        double b = 1e-6, from = 0, to = 0;
        const tRoadPath *p = rc == 0 ? RoadGetRoadPathByObjId(road, src->Route.ObjId) : nullptr;
        if (p && p->nWidthSwitch > 0) {
            if (tsd_GetPathDriveSec(road, src->Route.ObjId, s, &from, &to) <= 0) {
                logErr(road, "TrafficSD: Start position is outside of lane path or within non-driving section");
                rc = -8;
            } else {
                b = std::max(from, 1e-6);
            }
        }
        if (rc == 0 && p) {
            // The area reaches 100 m back, but not before the start of the drivable section: s =
            // 120 gives 20.
            if (s > 50) b = std::max(b, s - 100);
            else {
                // Onto the lane's previous path on the same link, so that the area reaches back.
                const int predId = roadLanePathGetPreviousLanePath(road, p->objId);
                const tRoadPath *pred = predId >= 0 ? RoadGetRoadPathByObjId(road, predId) : nullptr;
                if (pred && pred->rootObjId == p->rootObjId) {
                    src->Route.ObjId = pred->objId;
                    link.Route[0].ObjId = pred->objId;
                    f = pred->length;
                    // Negative values count back into the previous path, no further than its
                    // start: with s = 30 and a previous path of 60 m the start is about -60.
                    b = std::max(s - 100, 1e-6 - f);
                }
            }
            // Normally 100 m ahead. If the path ends between 50 and 100 m ahead, the area stops at
            // that end: for s = 30 and a length of 110 at about 110.
            const double front = (p->length > s + 50 && p->length < s + 100) ? p->length - 1e-6 : s + 100;
            const bool along = p->dirOnRef >= 0;
            // Both limits are shifted from path to link. With sLink = 230, s = 30, b = -60 and
            // front = 130 the link range is 140 to 330 along the link and 130 to 320 against it,
            // each cut to the link's ends.
            link.sStart = along ? std::max(1e-6, sLink - s + b) : std::max(1e-6, sLink + s - front);
            link.sEnd = along ? std::min(linkLen - 1e-6, sLink - s + front) : std::min(linkLen - 1e-6, sLink + s - b);
        }
    } else if (rc == 0) {
        // A given route gets 100 m to each side of the source, cut to the link: 230 gives 130 to
        // 330.
        link.sStart = sLink > 100.000001 ? sLink - 100 : 1e-6;
        link.sEnd = std::min(linkLen - 1e-6, sLink + 100);
    }
    if (rc == 0) {
        h->SLink = static_cast<tTrafficSDSLink *>(roadMemCalloc(1, sizeof(tTrafficSDSLink)));
        if (!h->SLink) {
            logErr(road, "TrafficSD: Failed to allocate internal list for selected links");
            rc = -9;
        } else if (tsd_PrepareSLink(road, h->SLink, &link) < 0) {
            rc = -10;
        } else {
            h->nSLink = 1;
        }
    }
    if (rc == 0 && isPath) {
        // Only a path needs routes generated over it. Those that miss the source are deleted
        // before the selection, so no subroute is made from them.
        if (tsd_GenerateRoutesOnLanes(h, h->SLink, &link) < 0) rc = -11;
        else rc = keepTempRoutesAt(h, givenObjId, s + 1e-6);
    }
    if (rc == 0 && tsd_SelectAndPrepareRoutes(h, &in, 0) < 0) rc = -13;
    for (int i = 0; rc == 0 && i < h->nSRoute; i++)
        if (tsd_SplitRoute2SubRoute(h, &h->SRoute[i], &in) < 0) rc = -14;
    if (rc == 0 && !h->SRHead) {
        logErr(road, "TrafficSD: No subroutes generated. Please check if the route is within a lane, whose width is large enough (> 2.8m)");
        rc = -15;
    }
    if (rc == 0 && tsd_TreatOverlappedSubRoute(h) < 0) rc = -16;
    if (rc == 0) tsd_DetectAheadSubRoute(h);
    for (tTrafficSDSubRoute *sr = h->SRHead; rc == 0 && sr; sr = sr->next)
        if (tsd_SubRoute_Prep(h, sr, &in) < 0) {
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to prepare subroute SRId=%d", sr->SRId);
            rc = -17;
        }
    // Only the velocity tables are built; no regular cells follow, because a source needs a single
    // cell.
    for (tTrafficSDSubRoute *sr = h->SRHead; rc == 0 && sr; sr = sr->next)
        if (tsd_SubRoute_CalcVel(road, sr) < 0) rc = -18;
    // The source cell goes on the subroute that holds the source (stops and lane changes cut
    // the area into several), else on the first one.
    tTrafficSDSubRoute *sr = h->SRHead;
    // f shifts the source position by the length of the previous path when the area begins there,
    // and is 0 otherwise.
    for (tTrafficSDSubRoute *x = h->SRHead; rc == 0 && x; x = x->next)
        if (f + s >= x->Route[0].sStart && f + s <= x->Route[0].sEnd) {
            sr = x;
            break;
        }
    tTrafficSDCell *c = nullptr;
    if (rc == 0) {
        c = static_cast<tTrafficSDCell *>(roadMemCalloc(1, sizeof(tTrafficSDCell)));
        if (!c) rc = -19;
    }
    if (rc == 0) {
        c->id = h->NextCellId++;
        c->Route = &sr->Route[0];
        sr->CellHead = sr->CellTail = c;
        sr->nCell = 1;
        // Set before the route draw, which passes over cells that are not occupied.
        c->Occupied = 1;
        sr->nVhcl = 1;
        // The cell's start counts from the subroute's start as every other cell's does.
        c->s0 = std::max(0.0, f + s - sr->Route[0].sStart);
        int fr = 0;
        const double rho = Check_rho_FromRoad(h, givenObjId, src->Route.rho, src->Route.rho, &fr);
        const double qs = Check_ratioCar_FromRoad(h, givenObjId, src->Route.ratioCar, src->Route.ratioCar, &fr);
        // The draw exceeds a car ratio of 0.8 in about one case out of five, which makes the
        // vehicle heavy.
        c->Heavy = qs < tsd_Uniform(&h->RandState);
        c->vTab = tsd_LUT_Eval(sr->VelLUT, c->s0);
        // The route comes before the object and before s and the speed limit, since both of those
        // read the route the cell was given.
        tsd_SubRoute_RouteObjIdInCell(h, sr);
        tsd_GenObjectInCell(h, c);
        c->s = c->Route->sStart + c->s0;
        // The single vehicle has no leader, so its speed is the table's, lowered where stops,
        // curves, limits or its power demand it.
        c->v = std::min(c->vTab, tsd_Cell_GetVelMax(road, c));
        if (tsd_CopyCell2IFOutObj(road, c, &src->Obj, sr->LinkObjId) < 0) {
            rc = -20;
        } else {
            // The gap is what the driver keeps at its speed; the density asks for a spacing
            // lC / rho from front to front (its cars a per km). Where that is wider, the gap is
            // stretched by a uniform draw on [1, 2X - 1] whose mean X makes gap + own length
            // that spacing on average, so that the source emits at its density. A draw
            // u * 1000 / (a * (vTab * TMean + lMean)) taken only above 1 averages well below
            // X: a source at 20 % spaced its cars 28 m apart instead of 29.5 m.
            const double gap = c->v * c->Drv.TimeGap + c->Drv.DistStand;
            src->Obj.Gap = gap;
            const double lC = ratioCar2lCmin(h, qs, rho);
            const double a = rho * 1000 / lC;
            const double u = tsd_Uniform(&h->RandState);
            if (a > 0) {
                // With gap = 20, vehicle length 5, lC = 7 and rho = 0.2 the spacing is 35 m and X
                // = 30 / 20 = 1.5. The factor then lies between 1 and 2 and averages 1.5, for a
                // mean gap of 30 m. With X at 1 or below the driver's gap stays.
                const double X = gap > 0 ? (1000 / a - c->Obj.l) / gap : 1;
                if (X > 1) src->Obj.Gap = gap * (1 + 2 * u * (X - 1));
            } else if (2 * u > 1) {
                src->Obj.Gap = gap * 2 * u; // no density to aim at: a spread of its own
            }
        }
    }
    free(link.Route);
    return rc;
}
