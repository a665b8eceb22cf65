// The dynamic path list of a traffic object's routing at the start: the list with where each
// path is entered and left, the paths already passed dropped from its front, and the path of a
// junction or road side that a list begins with.
#include "driver/startpos/StartPosition_Traffic.h"

#include "road/network/RoadCustomPath.h"
#include "road/core/RoadObject.h"
#include "road/network/RoadPath.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Connections within this distance of a path's start or end count as lying exactly there.
constexpr double EndEps = 1e-6;

// The s at which path `other` appears in list (-1: not in it), taken as 0 or len near the ends.
double connectS(const tRoadPathIOList &list, int other, double len, bool isStart)
{
    // The first entry that names the path wins. -1 can stand for "not joined" because lenBetween
    // treats a negative s as a failure.
    for (int i = 0; i < list.count; i++) {
        const tRoadPath *p = list.entries[i].path;
        if (!p || p->objId != other) continue;
        const double s = list.entries[i].s;
        // Only the end being asked for is snapped. With len 50, an exit at 49.9999999 comes back
        // as 50, while an exit at 49.9 stays as it is.
        if (isStart ? s < EndEps : s > len - EndEps) return isStart ? 0 : len;
        return s;
    }
    return -1;
}

// Start, end and length on one path between its listed neighbours. The connection s of the
// road library's lists is already path s, so it needs no scaling from the reference line.
int lenBetween(double len, const tRoadPathIOList &in, const tRoadPathIOList &out, int prev, int next,
               double *sStart, double *sEnd, double *outLen)
{
    // A negative neighbour id means there is none on that side, so the path counts from its very
    // start or to its very end. A path of length 80 that is entered at 0 and left at 60 gives sEnd
    // 60 and length 60; without a next path it gives 80 for both.
    const double s0 = prev < 0 ? 0 : connectS(in, prev, len, true);
    const double s1 = next < 0 ? len : connectS(out, next, len, false);
    // The outputs are written before the check, so after a return of -1 they may hold the -1 of a
    // missing connection and must not be used.
    if (sStart) *sStart = s0;
    if (sEnd) *sEnd = s1;
    if (outLen) *outLen = s1 - s0;
    return s0 < 0 || s1 < 0 ? -1 : 0;
}

} // namespace

int startPos_DynPath_GetLenRef(tRoadInst *road, int path, int prev, int next, double *sStart, double *sEnd,
                               double *len)
{
    const tRoadPath *p = RoadGetRoadPathByObjId(road, path);
    if (!p) return -1;
    return lenBetween(p->length, p->inList, p->outList, prev, next, sStart, sEnd, len);
}

int startPos_DynPathCurve_GetLen(tRoadInst *road, int path, int prev, int next, double *sStart, double *sEnd,
                                 double *len)
{
    const tRoadPathCurve *p = RoadGetRoadPathCurveByObjId(road, path);
    if (!p) return -1;
    return lenBetween(p->length, p->inList, p->outList, prev, next, sStart, sEnd, len);
}

// Fills r as a list of dynamic paths and measures each path between its neighbours. r is changed
// even when -1 is returned. With report 0 neither log function is called, so both may then be
// null, as in trafficObj_LookForFurtherPaths.
int startPos_trafficObj_SetDynPath(tStartPosRouting *r, tRoadInst *road, int count, const int *ids,
                                   int contMode, int report, tStartPosLogFunc errF, tStartPosLogFunc warnF,
                                   int objNo)
{
    char name[32];
    snprintf(name, sizeof name, "Traffic object %d", objNo);
    r->Kind = 2;
    r->RouteId = r->RouteObjId = -1;
    r->ContMode = contMode;
    r->nPaths = count > 0 ? count : 0;
    if (count > StartPos_nPathMax) {
        r->nPaths = StartPos_nPathMax;
        if (report)
            TrfStartPosLogF(warnF, "%s: Maximum number of dynamic paths exceeded. Value is limited to %d paths.\n",
                            name, StartPos_nPathMax);
    }
    // No ids is a valid result: the list is left empty and TrafficObj_CheckForNewRoute can fill it
    // from the start position later.
    if (count <= 0) return 0;
    const int n = r->nPaths;
    for (int i = 0; i < n; i++) {
        r->PathObjId[i] = ids[i];
        // A single custom path turns the whole list into Kind 3, and then each id has to be found
        // by the curve lookup below.
        if (RoadGetObjectType(road, ids[i]) == ROAD_OT_CUSTOMPATH) r->Kind = 3;
    }
    const bool curve = r->Kind == 3;
    // All ids are looked up before any are joined, so an unknown id is reported itself and not as
    // a bad join of its neighbour.
    for (int i = 0; i < n; i++) {
        const bool ok = curve ? RoadGetRoadPathCurveByObjId(road, r->PathObjId[i]) != nullptr
                              : RoadGetRoadPathByObjId(road, r->PathObjId[i]) != nullptr;
        if (!ok) {
            if (report) TrfStartPosLogF(errF, "%s: Invalid dynamic path object Id %d\n", name, r->PathObjId[i]);
            return -1;
        }
    }
    for (int i = 0; i < n; i++) {
        const int prev = i > 0 ? r->PathObjId[i - 1] : -1, next = i + 1 < n ? r->PathObjId[i + 1] : -1;
        // PathEnd is the s at which the path is left, PathLen the stretch driven on it. A last
        // path of length 70 entered at 20 gets PathEnd 70 and PathLen 50.
        const int rv = curve ? startPos_DynPathCurve_GetLen(road, r->PathObjId[i], prev, next, nullptr,
                                                            &r->PathEnd[i], &r->PathLen[i])
                             : startPos_DynPath_GetLenRef(road, r->PathObjId[i], prev, next, nullptr,
                                                          &r->PathEnd[i], &r->PathLen[i]);
        if (rv != 0) {
            // The path that does not join; the last path can only fail on its predecessor.
            if (report)
                TrfStartPosLogF(errF, "%s: Invalid subsequent dynamic path object Id %d\n", name,
                                r->PathObjId[next >= 0 ? i + 1 : i]);
            return -1;
        }
    }
    return 0;
}

// Drops the paths in front of cur. From {11, 12, 13, 14}, cur 13 leaves {13, 14}; an id that is
// not in the list leaves just the last path {14}, so a filled list never becomes empty here.
void trafficObj_ShiftDynamicPaths(tStartPosRouting *r, int cur)
{
    if (!r || (r->Kind != 2 && r->Kind != 3) || cur < 0) return;
    int k = 0;
    while (r->nPaths - k > 1 && r->PathObjId[k] != cur) k++;
    if (k == 0) return;
    r->nPaths -= k;
    // Copying upwards reads each entry before it is overwritten, as the source lies k places ahead
    // of the target.
    for (int i = 0; i < r->nPaths; i++) {
        r->PathObjId[i] = r->PathObjId[i + k];
        r->PathEnd[i] = r->PathEnd[i + k];
        r->PathLen[i] = r->PathLen[i + k];
    }
}

// Chooses among the parent's paths the one that starts nearest to pt, and draws by traffic density
// when several start equally near. The id array is released on each way out.
int trafficObj_GetPathOnJunction(tRoadInst *road, const char *name, tStartPosLogFunc errF, tStartPosCDFFunc cdf,
                                 int *randomUsed, int parent, const double pt[3], int *pathObjId)
{
    int *ids = nullptr;
    const int n = RoadPathGetPathObjIdsFromParent(road, parent, 7, &ids);
    if (n <= 0 || !ids) {
        free(ids);
        TrfStartPosLogF(errF, "%s: No paths found on junction or road side to create a path list as routing\n", name);
        return -1;
    }
    std::vector<int> cand;
    std::vector<double> sum;
    try {
        // Room for all n candidates is taken here, so the loop below cannot throw from a push_back
        // while ids is still held.
        cand.reserve(n);
        sum.reserve(n);
    } catch (...) {
        free(ids);
        TrfStartPosLogF(errF, "%s: Memory allocation to create a path list as routing failed\n", name);
        return -1;
    }
    double best = INFINITY;
    for (int i = 0; i < n; i++) {
        const tRoadPath *p = RoadGetRoadPathByObjId(road, ids[i]);
        if (!p) {
            free(ids);
            TrfStartPosLogF(errF, "%s: Creation of a path list as routing failed\n", name);
            return -1;
        }
        const double w = RoadPathGetTrfDensity(road, ids[i]);
        // Written this way round, the test also skips a density that is not a number.
        if (!(w > 0)) continue;
        const double d = std::hypot(std::hypot(pt[0] - p->posStart[0], pt[1] - p->posStart[1]), pt[2] - p->posStart[2]);
        // best starts at infinity, so the first usable path is taken. Distances 5, 3, 3 with
        // densities 2, 1, 3 leave the last two as candidates and sum as {1, 4}, the running totals
        // that cdf draws from.
        if (d < best && std::fabs(d - best) >= 1e-9) {
            best = d;
            cand.assign(1, ids[i]);
            sum.assign(1, w);
        } else if (std::fabs(d - best) < 1e-9) {
            cand.push_back(ids[i]);
            sum.push_back(sum.back() + w);
        }
    }
    // The first path stands in when none has a positive density.
    int chosen = ids[0];
    if (cand.size() >= 2 && cdf) {
        // The flag goes up only when a draw takes place, and a value other than 0 is kept.
        if (randomUsed && *randomUsed == 0) *randomUsed = 1;
        const int k = cdf(sum.data(), (int)cand.size());
        // An index outside the candidates falls back to the first one.
        chosen = cand[k >= 0 && k < (int)cand.size() ? k : 0];
    } else if (!cand.empty()) {
        chosen = cand[0];
    }
    free(ids);
    *pathObjId = chosen;
    return 0;
}
