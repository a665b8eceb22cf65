// Traffic swarm generator: subroutes, the stretches of one lane of one link on which objects are
// placed: splitting the selected routes, treating overlaps, the subroute ahead, the densities and
// velocity-factor tables of a subroute, and the clearing of a generation. The caller's thread; a
// generation allocates in proportion to its routes and subroutes.
#include "road/traffic/TrafficSD_Internal.h"

#include "road/core/RoadError.h"
#include "road/core/RoadMemory.h"
#include "road/network/RoadRoute.h"
#include "road/eval/RoadBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The route entry of a link input that names objId on linkObjId; NULL when none.
const tTrafficSDRouteIn *findRouteIn(const tTrafficSDGenIn *in, int linkObjId, int objId)
{
    // A null input skips the loop, so the caller gets NULL just as for an unknown pair. A link
    // entry without the route doesn't end the search.
    for (int i = 0; in && i < in->nLink; i++) {
        const tTrafficSDLinkIn &li = in->Link[i];
        if (li.LinkObjId != linkObjId) continue;
        for (int k = 0; k < li.nRoute; k++)
            if (li.Route[k].ObjId == objId) return &li.Route[k];
    }
    return nullptr;
}

const tTrafficSDSLink *findSLink(const tTrafficSDHdl *h, int linkObjId)
{
    for (int i = 0; i < h->nSLink; i++)
        if (h->SLink[i].ObjId == linkObjId) return &h->SLink[i];
    return nullptr;
}

// A missing table yields the caller's default, so routes without an optional table need no special
// handling further down.
double lutOr(const tTrafficSDLUT *t, double x, double def)
{
    return t ? double(tsd_LUT_Eval(t, x)) : def;
}

// Offset of a route's link entry that relates its sRoute and the sLink.
double linkOff(const tTrafficSDRouteLink *l)
{
    return l->Dir == 1 ? l->OffEntry : l->OffExit;
}
// Route position to link position. With Dir 1 both grow together: sFirst=100, OffEntry=5, s=130
// gives 25. Otherwise the link is counted back from the route's end of it: sLast=200, OffExit=5,
// s=130 gives 65.
double route2Link(const tTrafficSDRouteLink *l, double s)
{
    return l->Dir == 1 ? s - l->sFirst - l->OffEntry : l->sLast - l->OffExit - s;
}
// Exact inverse of route2Link. When Dir isn't 1 the order of two positions flips, so callers that
// convert a range have to sort its ends afterwards.
double link2Route(const tTrafficSDRouteLink *l, double sLink)
{
    return l->Dir == 1 ? l->sFirst + l->OffEntry + sLink : l->sLast - l->OffExit - sLink;
}

// The first element ahead of s that stops traffic, NULL when none or s lies past the last one.
const tTrafficSDTLElm *stopAhead(const tTrafficSDSRoute *r, double s)
{
    // The early exit reads the last element as the farthest one, so Elm must be sorted by
    // ascending s.
    if (r->nElm == 0 || s > r->Elm[r->nElm - 1].s) return nullptr;
    for (int i = 0; i < r->nElm; i++) {
        const tTrafficSDTLElm &e = r->Elm[i];
        if (e.s <= s) continue;
        // An element counts when its stop phase applies with t not negative, or when stop comes
        // next and t plus the stop phase's duration isn't negative. Other phases let traffic pass
        // and the search goes on.
        if ((e.Phase == TrafficSD_PhaseStop && e.t >= 0) ||
            (e.Phase == TrafficSD_PhaseStopNext && e.t + e.tPhase[TrafficSD_PhaseStop] >= 0))
            return &e;
    }
    return nullptr;
}

// True up to a distance of 2 with a tolerance of 1e-9, so that rounding on the 0.5 grid of the
// search can't miss a distance of exactly 2.
bool withinStopDist(double d)
{
    return std::fabs(d - 2) <= 1e-9 || d < 1.999999999;
}

// Empties the cell list but keeps the subroute itself. The successor is read before each cell is
// freed, and the ends and counters are reset so that the list can be filled again.
void freeCells(tTrafficSDSubRoute *sr)
{
    for (tTrafficSDCell *c = sr->CellHead; c;) {
        tTrafficSDCell *n = c->next;
        free(c);
        c = n;
    }
    sr->CellHead = sr->CellTail = nullptr;
    sr->nCell = sr->nVhcl = 0;
}

// The route ids of a subroute as " %d" each, bounded by the log line.
void routeIds(const tTrafficSDSubRoute *sr, char *buf, size_t size)
{
    int ids[TrafficSD_nAddRouteMax];
    for (int i = 0; i < sr->nAddRoute; i++) ids[i] = sr->Route[1 + i].RouteObjId;
    tsd_AppendIds(buf, size, ids, sr->nAddRoute);
}

// B's first route appended to A's routes; -1 (logged) when A holds the most it can.
int appendRoute(tTrafficSDHdl *h, tTrafficSDSubRoute *a, const tTrafficSDSubRoute *b)
{
    // The limit is tested before anything is written, so a failed call leaves A unchanged.
    // Route[0] is the subroute's own route, and added ones take the indexes 1 to nAddRoute.
    if (a->nAddRoute >= TrafficSD_nAddRouteMax) {
        roadLog(h->road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Maximum number of overlapped routes reached");
        return -1;
    }
    tTrafficSDSRRoute &r = a->Route[1 + a->nAddRoute++];
    // The route range stays zero here. tsd_TreatOverlappedSubRoute computes it once all cuts are
    // final.
    r = {};
    r.RouteObjId = b->Route[0].RouteObjId;
    r.Link = b->Route[0].Link;
    r.SRoute = b->Route[0].SRoute;
    return 0;
}

// The piece "A + B" over [u, w] inserted behind `after`; its SRId or -1.
int insertPiece(tTrafficSDHdl *h, const tTrafficSDSubRoute *a, const tTrafficSDSubRoute *b, double u,
                double w, int after)
{
    // Works on a local copy, so A keeps its range and its route list. Only the inserted element
    // carries both routes.
    tTrafficSDSubRoute piece = *a;
    piece.sLinkStart = u;
    piece.sLinkEnd = w;
    if (appendRoute(h, &piece, b) < 0) return -1;
    return SubRoute_InsertElm(h, &piece, after);
}

tTrafficSDSubRoute *findSR(tTrafficSDHdl *h, int id)
{
    for (tTrafficSDSubRoute *s = h->SRHead; s; s = s->next)
        if (s->SRId == id) return s;
    return nullptr;
}

} // namespace

// ---- list of subroutes ----

tTrafficSDSubRoute *tsd_SubRoute_Append(tTrafficSDHdl *h)
{
    // The rest of the code relies on the zeroed memory: no added routes, no subroute ahead, no
    // tables and no cells until later steps set them.
    auto *sr = static_cast<tTrafficSDSubRoute *>(roadMemCalloc(1, sizeof(tTrafficSDSubRoute)));
    if (!sr) return nullptr;
    sr->SRId = h->NextSRId++;
    if (h->SRTail) h->SRTail->next = sr;
    else h->SRHead = sr;
    h->SRTail = sr;
    return sr;
}

// The copy is shallow, so the source must not yet own tables, cells or arrays. Otherwise two list
// elements would free the same memory in SubRoute_Delete.
int SubRoute_InsertElm(tTrafficSDHdl *h, const tTrafficSDSubRoute *copy, int afterSRId)
{
    tTrafficSDSubRoute *at = findSR(h, afterSRId);
    // Nothing is allocated when the predecessor isn't found, so an unknown id and a lack of memory
    // share the one error path below.
    auto *sr = at ? static_cast<tTrafficSDSubRoute *>(roadMemAlloc(1, sizeof(tTrafficSDSubRoute))) : nullptr;
    if (!sr) {
        roadLog(h->road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to insert subroute");
        return -1;
    }
    *sr = *copy;
    // The id and the link have to be set after the struct copy, which brought along those of the
    // source.
    sr->SRId = h->NextSRId++;
    sr->next = at->next;
    at->next = sr;
    // The tail must follow an insertion at the end, or the next append would cut off the new
    // element.
    if (h->SRTail == at) h->SRTail = sr;
    char ids[TrafficSD_MsgLen] = "";
    routeIds(sr, ids, sizeof ids - 2);
    roadLog(h->road, 0, TrafficSD_MsgDebug,
            "TrafficSD: Insert subroute: SRId=%d LinkObjId=%d (sLink=%g...%g) LatRef=%d width0=%g (RouteObjId=%d%s)",
            sr->SRId, sr->LinkObjId, sr->sLinkStart, sr->sLinkEnd, sr->LatRef, sr->width0,
            sr->Route[0].RouteObjId, ids);
    return sr->SRId;
}

int SubRoute_DeleteElm(tTrafficSDHdl *h, int SRId)
{
    tTrafficSDSubRoute *prev = nullptr, *sr = h->SRHead;
    while (sr && sr->SRId != SRId) {
        prev = sr;
        sr = sr->next;
    }
    if (!sr) {
        roadLog(h->road, TrafficSD_ErrCode, TrafficSD_MsgErr, "TrafficSD: Failed to delete subroute");
        return -1;
    }
    roadLog(h->road, 0, TrafficSD_MsgDebug, "TrafficSD: Delete subroute SRId=%d", SRId);
    (prev ? prev->next : h->SRHead) = sr->next;
    // Removing the last element moves the tail back to its predecessor, or to NULL when the list
    // is now empty.
    if (h->SRTail == sr) h->SRTail = prev;
    SubRoute_Delete(sr);
    return 0;
}

// Frees a subroute and what it owns, but doesn't unlink it. List members go through
// SubRoute_DeleteElm unless the whole list is being dropped. The route and link pointers in Route
// are borrowed and stay untouched.
void SubRoute_Delete(tTrafficSDSubRoute *sr)
{
    if (!sr) return;
    tsd_LUT_Delete(sr->VelLUT);
    for (tTrafficSDLUT *t : sr->VelFac) tsd_LUT_Delete(t);
    freeCells(sr);
    free(sr->CellCDF);
    free(sr->InObj);
    free(sr);
}

// ---- splitting a selected route ----

int tsd_SplitRoute2SubRoute(tTrafficSDHdl *h, tTrafficSDSRoute *route, const tTrafficSDGenIn *in)
{
    tRoadInst *road = h->road;
    const tTrafficSDSubRoute *ego = h->EgoSR;
    for (int il = 0; il < route->nLink; il++) {
        tTrafficSDRouteLink *lk = &route->Link[il];
        if (!lk->Used) continue;
        const tTrafficSDSLink *sl = findSLink(h, lk->LinkObjId);
        const tTrafficSDRouteIn *ri = findRouteIn(in, lk->LinkObjId, route->ObjId);
        if (!sl || !ri) return -1;
        const double q = ri->ratioCar;
        const double e = linkOff(lk);
        double a = lk->sFirst, b = lk->sLast;
        // Zero means no limit on the link input. lo and hi start as the link positions of the
        // route's two ends on this link and are then narrowed by the limits.
        if (sl->sStart > 0 || sl->sEnd > 0) {
            double lo = -e, hi = lk->sLast - lk->sFirst - e;
            if (sl->sStart > 0 && sl->sStart > lo) lo = sl->sStart;
            if (sl->sEnd > 0 && sl->sEnd < hi) hi = sl->sEnd;
            if (lk->Dir == 1) {
                a = lk->sFirst + e + lo;
                b = lk->sFirst + e + hi;
            } else {
                // Against the link direction the upper link limit becomes the start. With
                // sFirst=100, sLast=300, e=0 and limits 50 and 120, the range is 180...250, while
                // Dir 1 would give 150...220.
                a = lk->sLast - e - hi;
                b = lk->sLast - e - lo;
            }
        }
        // The route's own limits narrow the range further, and zero again means none. If nothing
        // remains, the link is skipped without an error.
        if (route->sStart > 0 && route->sStart > a) a = route->sStart;
        if (route->sEnd > 0 && route->sEnd < b) b = route->sEnd;
        if (b <= a) continue;

        const tTrafficSDLUT *tLat = route->LUT[TrafficSD_LUTLatRef];
        const tTrafficSDLUT *tCurv = route->LUT[TrafficSD_LUTCurv];
        const tTrafficSDLUT *tMin = route->LUT[TrafficSD_LUTMinDist2B];
        const double sgn = lk->Dir == 1 ? 1 : -1;
        // The sign turns the route's lateral value into the link's sense. LatRef is built from it,
        // so routes running in opposite directions can be compared when overlaps are sought.
        auto lambda = [&](double x) { return sgn * lutOr(tLat, x, 0); };
        auto kappa = [&](double x) { return lutOr(tCurv, x, 0); };
        auto mdist = [&](double x) { return lutOr(tMin, x, 0); };
        // The ego stretch on this lane of this link, as an sLink range.
        const tTrafficSDRouteLink *egoLk = ego ? ego->Route[0].Link : nullptr;
        // Both ends belong to the ego's stretch. Link, direction and lane must all match, so an
        // ego on the neighbouring lane blocks nothing here.
        auto inEgo = [&](double x, int C) {
            return egoLk && ego->LinkObjId == lk->LinkObjId && egoLk->Dir == lk->Dir && ego->LatRef == C &&
                   route2Link(lk, x) >= ego->sLinkStart && route2Link(lk, x) <= ego->sLinkEnd;
        };
        double l = a;
        while (l < b) {
            // Truncates instead of rounding, and the 0.1 test below rejects values that aren't
            // close: 1.05 gives lane 1 and passes, 1.95 also gives 1 but is off by 0.95 and fails.
            const int C = int(lambda(l));
            roadLog(road, 0, TrafficSD_MsgDebug,
                    "TrafficSD: Search4equalSubRoute: RouteObjId=%d at sRoute s0=%g LatRef0=%d Curve=%g mindist2B=%g (s1=%g)",
                    route->ObjId, l, C, kappa(l), mdist(l), b);
            double t, o = 0.5;
            bool egoStretch = false;
            if (std::fabs(kappa(l)) > 0.1 || mdist(l) < 1.4 || std::fabs(C - lambda(l)) > 0.1) {
                // An unsuitable start gives a stretch of length zero. Nothing is appended and the
                // search moves on by the default gap of 0.5.
                t = l;
            } else if (inEgo(l, C)) {
                // The ego's stretch is skipped: no other subroute may cover it.
                t = lk->Dir == 1 ? lk->sFirst + e + ego->sLinkEnd : lk->sLast - ego->sLinkStart - e;
                egoStretch = true;
            } else {
                // Extends the stretch until the range ends, a stopping element is near, a
                // condition fails or the ego's stretch begins. Starting beyond l guarantees
                // progress.
                t = l + 0.5;
                while (true) {
                    if (t >= b) {
                        t = b;
                        break;
                    }
                    const tTrafficSDTLElm *el = stopAhead(route, t);
                    if (el && withinStopDist(el->s - t)) {
                        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD: Search4equalSubRoute: Traffic light identified at s=%g", t);
                        // The stretch is carried 2 further, up to about the stopping element,
                        // before the velocities are read there.
                        t += 2;
                        const double vC = lutOr(route->LUT[TrafficSD_LUTvCarFree], t, 0);
                        const double vH = lutOr(route->LUT[TrafficSD_LUTvHvFree], t, 0);
                        const double P = el->Phase == TrafficSD_PhaseStop ? el->t
                                                                          : el->t + el->tPhase[TrafficSD_PhaseStop];
                        // The gap behind the element is the mean free velocity times P. With
                        // q=0.8, vC=14, vH=10 and P=10 it is (2+11.2)*10=132, and the next search
                        // starts that far beyond t.
                        o = ((1 - q) * vH + vC * q) * P;
                        roadLog(road, 0, TrafficSD_MsgDebug, "TrafficSD:   -> locking area: s=%g + %g", t, o);
                        break;
                    }
                    const double lt = lambda(t);
                    if (int(lt) != C || std::fabs(kappa(t)) > 0.1 || mdist(t) < 1.4 || std::fabs(C - lt) > 0.1) {
                        // Goes back to the last point that met the conditions. With the gap of 0.5
                        // the next round starts on the failing point and decides about it afresh.
                        t -= 0.5;
                        break;
                    }
                    if (inEgo(t, C)) {
                        // Ends 0.5 before the ego's stretch, so that the next round starts on its
                        // edge and takes the skipping branch above.
                        t = (lk->Dir == 1 ? lk->sFirst + e + ego->sLinkStart : lk->sLast - ego->sLinkEnd - e) - 0.5;
                        break;
                    }
                    t += 0.5;
                }
            }
            // Shorter stretches are dropped. The overlap treatment uses the same length of 10 when
            // it decides what is worth keeping.
            if (!egoStretch && t - l >= 10) {
                tTrafficSDSubRoute *sr = tsd_SubRoute_Append(h);
                if (!sr) return -1;
                sr->LinkObjId = lk->LinkObjId;
                sr->LatRef = C;
                sr->width0 = lutOr(route->LUT[TrafficSD_LUTWidth], l, 0);
                const double s0 = route2Link(lk, l), s1 = route2Link(lk, t);
                // Link ranges are kept ascending whatever the direction, since the overlap tests
                // compare them without looking at Dir. sStart and sEnd below stay in route
                // coordinates.
                sr->sLinkStart = std::min(s0, s1);
                sr->sLinkEnd = std::max(s0, s1);
                sr->Route[0].RouteObjId = route->ObjId;
                sr->Route[0].Link = lk;
                sr->Route[0].SRoute = route;
                sr->Route[0].sStart = l;
                sr->Route[0].sEnd = t;
                roadLog(road, 0, TrafficSD_MsgDebug,
                        "TrafficSD: Attend subroute: SRId=%d RouteObjId=%d (sRoute=%g...%g) LinkObjId=%d (sLink=%g...%g) LatRef=%d width0=%g",
                        sr->SRId, route->ObjId, l, t, sr->LinkObjId, sr->sLinkStart, sr->sLinkEnd, C, sr->width0);
            }
            l = t + o;
        }
    }
    return 0;
}

// ---- overlaps ----

int tsd_TreatOverlappedSubRoute(tTrafficSDHdl *h)
{
    tRoadInst *road = h->road;
    for (tTrafficSDSubRoute *A = h->SRHead; A; A = A->next) {
        const double lenA = A->sLinkEnd - A->sLinkStart;
        tTrafficSDSubRoute *B = A->next;
        while (B) {
            if (B->LinkObjId != A->LinkObjId || B->LatRef != A->LatRef || B->sLinkStart > A->sLinkEnd ||
                B->sLinkEnd < A->sLinkStart) {
                B = B->next;
                continue;
            }
            int kind;
            double u, w;
            // Kind 3 means B ends beyond A, kind 1 that B lies within A, kind 2 that B begins
            // before A. A=0...100 and B=60...150 give kind 3 with the overlap 60...100. The
            // tolerance lets equal ends count as inside.
            if (B->sLinkEnd > A->sLinkEnd + 1e-9) {
                kind = 3;
                u = B->sLinkStart;
                w = A->sLinkEnd;
            } else if (B->sLinkStart >= A->sLinkStart - 1e-9) {
                kind = 1;
                u = B->sLinkStart;
                w = B->sLinkEnd;
            } else {
                kind = 2;
                u = A->sLinkStart;
                w = B->sLinkEnd;
            }
            char ida[TrafficSD_MsgLen / 4] = "", idb[TrafficSD_MsgLen / 4] = "";
            routeIds(A, ida, sizeof ida);
            routeIds(B, idb, sizeof idb);
            roadLog(road, 0, TrafficSD_MsgDebug,
                    "TrafficSD: Subroute overlapping detected: SRId=%d (RouteObjId=%d%s) and SRId=%d (RouteObjId=%d%s) from sLink=%g...%g (LinkObjId=%d LatRef=%d OLKind=%d)",
                    A->SRId, A->Route[0].RouteObjId, ida, B->SRId, B->Route[0].RouteObjId, idb, u, w,
                    A->LinkObjId, A->LatRef, kind);
            // Either choice puts the new piece behind A, so the outer loop later reaches it as an
            // A of its own and checks it against the elements after it.
            const int after = A->next == B ? B->SRId : A->SRId;
            const double lenB = B->sLinkEnd - B->sLinkStart;
            if (kind == 1) {
                const double before = u - A->sLinkStart, behind = A->sLinkEnd - w;
                // With no more than 10 left over on either side a split isn't worthwhile, so A
                // keeps its full range and takes on B's route.
                if (before <= 10 && behind <= 10) {
                    if (appendRoute(h, A, B) < 0) return -1;
                } else if (before <= 10) {
                    A->sLinkStart = w + 0.5;
                    if (insertPiece(h, A, B, u, w, after) < 0) return -1;
                } else if (behind > 10) {
                    // A is split in three: A=0...100 and B=40...60 give 0...39.5, the shared piece
                    // 40...60 and 60.5...100. A's own end may only be cut after the rest has been
                    // copied from it.
                    const int piece = insertPiece(h, A, B, u, w, after);
                    if (piece < 0) return -1;
                    tTrafficSDSubRoute rest = *A;
                    rest.sLinkStart = w + 0.5;
                    if (SubRoute_InsertElm(h, &rest, piece) < 0) return -1;
                    A->sLinkEnd = u - 0.5;
                } else {
                    A->sLinkEnd = u - 0.5;
                    if (insertPiece(h, A, B, u, w, after) < 0) return -1;
                }
                // The successor is read after the insertions, so a piece placed directly behind B
                // is visited next, and before the deletion, which frees B.
                tTrafficSDSubRoute *nextB = B->next;
                if (SubRoute_DeleteElm(h, B->SRId) < 0) return -1;
                B = nextB;
                continue;
            }
            // A=0...100 and B=60...150 become A=0...59.5, B=100.5...150 and a piece 60...100 with
            // both routes. The gaps of 0.5 keep the parts from touching, which would count as an
            // overlap again.
            if (w - u > 10) {
                // Both keep what lies outside the overlap; the overlap becomes a piece of its own.
                const tTrafficSDSubRoute a0 = *A;
                if (kind == 2) {
                    A->sLinkStart = w + 0.5;
                    B->sLinkEnd = u - 0.5;
                } else {
                    A->sLinkEnd = u - 0.5;
                    B->sLinkStart = w + 0.5;
                }
                if (insertPiece(h, &a0, B, u, w, after) < 0) return -1;
            } else if (lenB <= lenA) {
                if (kind == 2) B->sLinkEnd = u - 0.5;
                else B->sLinkStart = w + 0.5;
            } else {
                if (kind == 2) A->sLinkStart = w + 0.5;
                else A->sLinkEnd = u - 0.5;
            }
            B = B->next;
        }
    }
    // The cuts above can leave ranges that are short or even negative. They are removed only here,
    // so the nested loops never lose the element they stand on.
    for (tTrafficSDSubRoute *s = h->SRHead; s;) {
        tTrafficSDSubRoute *n = s->next;
        if (s->sLinkEnd - s->sLinkStart < 10 && SubRoute_DeleteElm(h, s->SRId) < 0) return -1;
        s = n;
    }
    for (tTrafficSDSubRoute *s = h->SRHead; s; s = s->next)
        for (int k = 0; k <= s->nAddRoute; k++) {
            tTrafficSDSRRoute &r = s->Route[k];
            if (!r.Link) continue;
            // The cuts changed only the link ranges, and added routes had no range at all. Both
            // are derived here for each route, sorted because a route against the link swaps the
            // ends.
            const double a = link2Route(r.Link, s->sLinkStart), b = link2Route(r.Link, s->sLinkEnd);
            r.sStart = std::min(a, b);
            r.sEnd = std::max(a, b);
        }
    return 0;
}

// ---- subroute ahead ----

namespace {
// Keeps b as the subroute ahead of a if it follows on a shared route at a smaller distance than
// the one found so far. If a ends at 40 and candidates start at 40.5 and 90, the first wins with
// 0.5. distAhead has a meaning only while Ahead is set.
void check4AheadSubRoute(tTrafficSDSubRoute *a, tTrafficSDSubRoute *b)
{
    for (int i = 0; i <= a->nAddRoute; i++)
        for (int k = 0; k <= b->nAddRoute; k++) {
            if (a->Route[i].RouteObjId != b->Route[k].RouteObjId) continue;
            const double d = b->Route[k].sStart - a->Route[i].sEnd;
            if (d > 1e-6 && (!a->Ahead || d < a->distAhead)) {
                a->Ahead = b;
                a->distAhead = d;
            }
        }
}
} // namespace

void tsd_DetectAheadSubRoute(tTrafficSDHdl *h)
{
    roadLog(h->road, 0, TrafficSD_MsgDebug, "TrafficSD: Detecting ahead subroute:");
    for (tTrafficSDSubRoute *a = h->SRHead; a; a = a->next) {
        // The ego's subroute isn't in the list and needs its own check. Being first, it also wins
        // at equal distance, since a later candidate must be strictly nearer.
        if (h->EgoSR && h->EgoSR != a) check4AheadSubRoute(a, h->EgoSR);
        for (tTrafficSDSubRoute *b = h->SRHead; b; b = b->next)
            if (b != a) check4AheadSubRoute(a, b);
        if (!a->Ahead) roadLog(h->road, 0, TrafficSD_MsgDebug, "    SRId=%d -> NULL", a->SRId);
        else if (a->Ahead == h->EgoSR)
            roadLog(h->road, 0, TrafficSD_MsgDebug, "    SRId=%d -> Ego (dist=%g)", a->SRId, a->distAhead);
        else
            roadLog(h->road, 0, TrafficSD_MsgDebug, "    SRId=%d -> SRId=%d (dist=%g)", a->SRId, a->Ahead->SRId,
                    a->distAhead);
    }
}

// ---- preparation ----

int tsd_SubRoute_VelFacTables(tTrafficSDHdl *h, tTrafficSDSubRoute *sr)
{
    const double l = sr->lCmin, T = sr->TMean;
    for (int iw = 0; iw < TrafficSD_nVelFac; iw++) {
        const double w = TrafficSD_vVelFac[iw];
        const double c = 0.7 * w;
        const double Dw = w * l / (c * c);
        const double E = (2 * c - w) * Dw;
        const double K = (w - c) * (w - c) * Dw;
        // Velocity at which the time gap T covers l/19. The spacing is then 20/19 of l, a relative
        // density of 0.95, and F is chosen so that the curve passes through this point.
        const double u = l / (19 * T);
        const double F = (K / (u - w) - E + (20.0 / 19.0) * l) / u;
        float y[50], v[50];
        bool ok = true;
        for (int k = 0; k < 50; k++) {
            const double vk = (49 - k) * w / 49;
            // At k=0 the velocity equals w and the first term would divide by zero, so its limit 0
            // is set directly. At k=49 the denominator K/w+E reduces to l, which gives 1.
            y[k] = k == 0 ? 0.0f : float(l / (K / (w - vk) + F * vk + E));
            v[k] = float(vk / w);
            // Densities must not fall, as they are the table's abscissa. The negated comparison
            // also catches NaN from degenerate input.
            if (k > 0 && !(y[k] >= y[k - 1])) ok = false;
        }
        tsd_LUT_Delete(sr->VelFac[iw]);
        sr->VelFac[iw] = ok ? tsd_LUT_New(y, v, 50) : nullptr;
        if (!sr->VelFac[iw]) {
            roadLog(h->road, 0, TrafficSD_MsgDebug,
                    "TrafficSD: Failed to allocate velocity factor look-up table for subroute SRId=%d", sr->SRId);
            return -1;
        }
    }
    return 0;
}

// Derives lengths, densities, car share and means of a subroute, then its velocity tables. The
// route ranges must be final, because the driven length and the density factor are read from them.
int tsd_SubRoute_Prep(tTrafficSDHdl *h, tTrafficSDSubRoute *sr, const tTrafficSDGenIn *in)
{
    tRoadInst *road = h->road;
    sr->len = sr->sLinkEnd - sr->sLinkStart;
    roadLog(road, 0, TrafficSD_MsgDebug, "tsd_SubRoute_Prep SRId=%d len=%g RouteObjId=%d", sr->SRId, sr->len,
            sr->Route[0].RouteObjId);
    double q[1 + TrafficSD_nAddRouteMax];
    double D = 0;
    for (int k = 0; k <= sr->nAddRoute; k++) {
        tTrafficSDSRRoute &r = sr->Route[k];
        const tTrafficSDRouteIn *ri = findRouteIn(in, sr->LinkObjId, r.RouteObjId);
        if (!ri) {
            roadLog(road, TrafficSD_ErrCode, TrafficSD_MsgErr,
                    k == 0 ? "TrafficSD: Failed to find link+route input info (linkObjId=%d routeObjId=%d) in tsd_SubRoute_Prep (1)"
                           : "TrafficSD: Failed to find link+route input info (linkObjId=%d routeObjId=%d) in tsd_SubRoute_Prep (2)",
                    sr->LinkObjId, r.RouteObjId);
            return -1;
        }
        // The pointer is looked up again by id in the current route array and stays NULL when the
        // route isn't there.
        r.SRoute = nullptr;
        for (int i = 0; i < h->nSRoute; i++)
            if (h->SRoute[i].ObjId == r.RouteObjId) r.SRoute = &h->SRoute[i];
        q[k] = ri->ratioCar;
        r.ratioCar = q[k];
        // Relative density to objects per km: rho=0.5 with a minimum spacing of 8 gives 62.5. The
        // ego's subroute keeps this value, the others are scaled by the route factor below.
        r.dens = ri->rho * 1000 / ratioCar2lCmin(h, q[k], ri->rho);
        if (sr != h->EgoSR) r.dens *= Calc_rhoFac_SR2Route(h, r.SRoute, sr->LinkObjId, sr->len, r.sStart, q[k]);
        D += r.dens;
    }
    const tTrafficSDSRoute *first = sr->Route[0].SRoute;
    const tTrafficSDLUT *dist = first ? first->LUT[TrafficSD_LUTDist] : nullptr;
    // Length along the driven path, taken from the first route's distance table. Without that
    // table the link length stands in for it.
    sr->lenDrv = dist ? tsd_LUT_Eval(dist, sr->Route[0].sEnd) - tsd_LUT_Eval(dist, sr->Route[0].sStart) : sr->len;
    if (sr->len <= 1e-9) sr->len = sr->lenDrv;
    // A stretch of no driving length keeps the scale 1 (nothing fits on it anyway).
    sr->kDrv2Len = sr->len > 0 && sr->lenDrv > 0 ? sr->lenDrv / sr->len : 1;
    sr->kLen2Drv = sr->len > 0 && sr->lenDrv > 0 ? sr->len / sr->lenDrv : 1;
    sr->rho_abs = D;
    sr->ratioCar = 0;
    for (int k = 0; k <= sr->nAddRoute; k++) {
        // The shares add up to 1. With no density at all the first route gets everything, which
        // avoids dividing by zero and still gives a valid car share.
        sr->Route[k].share = D > 0 ? sr->Route[k].dens / D : (k == 0 ? 1 : 0);
        // Car share weighted by density: routes with 30 and 10 objects per km and car shares 0.8
        // and 0.4 give 0.75*0.8+0.25*0.4=0.7.
        sr->ratioCar += sr->Route[k].share * q[k];
    }
    double l = ratioCar2lCmin(h, sr->ratioCar, 0);
    // The minimum spacing depends on the relative density, which itself depends on the spacing.
    // Starting from density 0, nine rounds of substitution bring the two together.
    for (int i = 0; i < 9; i++) l = ratioCar2lCmin(h, sr->ratioCar, l * D / 1000);
    sr->lCmin = l;
    sr->rho = l * D / 1000;
    // More than a full lane is capped: l=8 and D=150 would give 1.2, so rho becomes 1 and rho_abs
    // 125. The dens values of the single routes keep their uncapped amounts, and the shares still
    // hold.
    if (sr->rho > 1) {
        sr->rho_abs = 1000 / l;
        sr->rho = 1;
    }
    // Expected number of objects, not rounded: 400 driven metres at 62.5 per km give 25.
    sr->nVhcl_theo = sr->lenDrv / 1000 * sr->rho_abs;
    sr->lMean = sr->ratioCar * h->Car.l + (1 - sr->ratioCar) * h->Heavy.l;
    sr->TMean = sr->ratioCar * h->Car.DrvMean.TimeGap + (1 - sr->ratioCar) * h->Heavy.DrvMean.TimeGap;
    return tsd_SubRoute_VelFacTables(h, sr);
}

// ---- clearing ----

void tsd_RouteRoutes_Free(tTrafficSDHdl *h)
{
    free(h->SLink);
    h->SLink = nullptr;
    h->nSLink = 0;
    for (int i = 0; i < h->nSRoute; i++) {
        tTrafficSDSRoute &r = h->SRoute[i];
        for (tTrafficSDLUT *t : r.LUT) tsd_LUT_Delete(t);
        free(r.Link);
        free(r.Elm);
    }
    free(h->SRoute);
    h->SRoute = nullptr;
    h->nSRoute = 0;
    // The ego's subroute isn't part of the list, so the loop below wouldn't free it.
    SubRoute_Delete(h->EgoSR);
    h->EgoSR = nullptr;
    for (tTrafficSDSubRoute *s = h->SRHead; s;) {
        tTrafficSDSubRoute *n = s->next;
        SubRoute_Delete(s);
        s = n;
    }
    h->SRHead = h->SRTail = nullptr;
    // With no cells or subroutes left, the ids can start again from 0 without clashing.
    h->NextCellId = 0;
    h->NextSRId = 0;
}

// Removes the temporary routes from the road, recognised by their name prefix, and then the
// generation's own data. Without a road only the latter happens.
int tsd_Delete_LinksRoutes(tTrafficSDHdl *h)
{
    tRoadInst *road = h->road;
    int deleted = 0;
    if (road) {
        int *ids = nullptr;
        const int n = RoadRouteGetRouteObjIds(road, &ids);
        for (int i = 0; i < n; i++) {
            const char *name = RoadRouteGetNameByObjId(road, ids[i]);
            // Routes without a name or with another prefix belong to the road and are left in
            // place.
            if (name && strncmp(name, "tempRoute=", 10) == 0) {
                RoadDeleteRoute(road, ids[i]);
                deleted++;
            }
        }
        free(ids);
        // The road's routes are finished once after all deletions, and not at all when nothing was
        // removed.
        if (deleted) roadBuilderFinishRoute(road, -1);
    }
    tsd_RouteRoutes_Free(h);
    return 0;
}

// The handle must not be NULL and goes last, because the two calls before still read from it.
void tsd_Delete(tTrafficSDHdl *h)
{
    tsd_Delete_LinksRoutes(h);
    tsd_FreeCatalogs(h);
    free(h);
}
