// Junction model of the autonomous driver: its set-up, the records of the paths with priority
// built from the road's right-of-way controllers, the per-cycle frame (vehicles on the paths
// with priority, the stop line, pedestrians at crossings) and the deadlock registry's road side.
// Simulation thread; records and lists are sized at traffic_Junction_New, the cycle allocates
// nothing.
#include "traffic/Traffic_AutoJunction.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "infofile/Info.h"
#include "road/core/Road.h"
#include "traffic/TrafficUtil_Internal.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadPathMarker.h"
#include "traffic/AutoDrv.h"
#include "traffic/AutoDrvMerge.h"
#include "traffic/Traffic_Overlap.h"
#include "traffic/TrafficRead_Internal.h"
#include "traffic/Traffic_AutoJunction_Internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

struct tTrfJunc {
    char Label[40];
    tTrfJuncParam Par;
    tTrfJuncGroups G;
    int RR[TrfJunc_nMarker];      // record of each group evaluated next
    int SignedIn;                 // marker signed in at the registry, -1 none
    double OwnLen;                // with the trailers, -1 until the first cycle [m]
    tTrfJuncPedWait Ped[TrfJunc_nPedWait];
    tTrfJuncPedCrossing Cross[TrfJunc_nMarker];
    tTrfJuncOLSub OLSub;          // give-way marker left to the path-overlap logic
    tRoadEvalHdl Eval;
    int *IdMem;                   // the path lists' arrays
    struct {
        int n;
        int ids[TrfDynPath_nMax + 1]; // -1 terminated
        double s;                     // path s on the first [m]
    } Own;                        // the object's paths from the one it is on, this cycle
};

namespace {

constexpr int kMaskRoW = 2;      // stop kind 1: stop lines of right-of-way controllers
constexpr int kMaskCrossing = 8; // stop kind 3: pedestrian crossings
constexpr int kLaneKind = 1003;  // lane path
constexpr int kLaneBicycle = 10;    // lane kinds of the paths with priority that have rules of
constexpr int kLanePedestrian = 11; // their own

tRoadInst *road()
{
    return Env.Road;
}

int deadlockWarned = 0; // an unknown resolution mode is told once per test run

// ---- reading ----

// The text of key: the test run's under prefix, else the file's plain key, else NULL.
const char *textOf(tInfo *run, const char *prefix, tInfo *file, const char *key)
{
    const tTrfText full(prefix, key);
    if (run != nullptr && iEntryExists(run, full.c_str())) return iGetStrOpt(run, full.c_str(), nullptr);
    return file != nullptr ? iGetStrOpt(file, key, nullptr) : nullptr;
}

// Where textOf finds key, for the messages: ", key '<key>', file '<file>'" ("" without it).
std::string whereOf(tInfo *run, const char *prefix, tInfo *file, const char *key)
{
    const tTrfText full(prefix, key);
    if (run != nullptr && iEntryExists(run, full.c_str()))
        return std::string(", key '") + full.c_str() + "', file '" + iGetFilename(run) + "'";
    if (file != nullptr && iEntryExists(file, key))
        return std::string(", key '") + key + "', file '" + iGetFilename(file) + "'";
    return "";
}

// A range key below "Long.Junction.": the defaults when it is missing.
int readRange(tInfo *run, tInfo *behav, const char *label, const char *key, const char *check,
              double out[2], int log)
{
    const tTrfText k("Long.Junction.", key);
    const char *t = textOf(run, "Traffic.GenDriverBehavior.", behav, k.c_str());
    if (t == nullptr) return 0;
    const std::string where =
        std::string(" ('") + t + "')" + whereOf(run, "Traffic.GenDriverBehavior.", behav, k.c_str());
    double v[3];
    const int n = trfUtil::parseNumbers(t, v, 3, true);
    if (n < 0) {
        if (log) LogErrF(EC_Init, "%s: Wrong number of values for %s%s", label, check, where.c_str());
        return -1;
    }
    if (!log) {
        if (n != 2 || !(v[0] < v[1]) || v[0] < 0 || v[1] < 0) return -1;
        out[0] = v[0], out[1] = v[1];
        return 0;
    }
    return junction_CheckRange(label, check, v, n, out, where.c_str());
}

// A single value below "Long.Junction.": def when missing; a text that is not one finite number
// or one below lo is refused (with log, its message naming key, file and value): -1.
int readSingle(tInfo *run, tInfo *behav, const char *label, const char *key, double def, double lo,
               int log, double *out)
{
    *out = def;
    const tTrfText k("Long.Junction.", key);
    const char *t = textOf(run, "Traffic.GenDriverBehavior.", behav, k.c_str());
    if (t == nullptr) return 0;
    const std::string where = whereOf(run, "Traffic.GenDriverBehavior.", behav, k.c_str());
    double v[2];
    const int n = trfUtil::parseNumbers(t, v, 2, true);
    if (n != 1 || !std::isfinite(v[0])) {
        if (log) LogErrF(EC_Init, "%s: '%s' is no single number%s", label, t, where.c_str());
        return -1;
    }
    if (v[0] < lo) {
        if (log) LogErrF(EC_Init, "%s: Value '%s' is below %g%s", label, t, lo, where.c_str());
        return -1;
    }
    *out = v[0];
    return 0;
}

// ---- road helpers ----

const tRoadPath *pathOf(int id)
{
    return road() != nullptr && id >= 0 ? RoadGetRoadPathByObjId(road(), id) : nullptr;
}
bool onJunction(const tRoadPath *p)
{
    return p != nullptr && RoadGetObjectType(road(), p->rootObjId) == ROAD_OT_JUNCTION;
}
bool laneOnLink(const tRoadPath *p)
{
    return p != nullptr && p->kind == kLaneKind && RoadGetObjectType(road(), p->rootObjId) == ROAD_OT_LINK;
}

// The lane paths on a link that lead to the path (the path itself when it is one) into lanes:
// their count.
int incomingOf(int pathId, int lanes[TrfJunc_nIncomingMax])
{
    const tRoadPath *p = pathOf(pathId);
    if (p == nullptr) return 0;
    if (laneOnLink(p)) {
        lanes[0] = p->objId;
        return 1;
    }
    int n = 0;
    for (int i = 0; i < p->inList.count && n < TrfJunc_nIncomingMax; i++)
        if (const tRoadPath *q = p->inList.entries[i].path; laneOnLink(q)) lanes[n++] = q->objId;
    return n;
}

// The stop's incoming lanes: those of each of its give-way paths, each once.
void stopIncoming(tDeadlockStop &S, const tRoadCtrlRoWStop &rs)
{
    S.nIncoming = 0;
    for (int g = 0; g < rs.nGiveWay; g++) {
        int lanes[TrfJunc_nIncomingMax];
        const int n = incomingOf(rs.giveWay[g].pathObjId, lanes);
        for (int k = 0; k < n && S.nIncoming < TrfJunc_nIncomingMax; k++)
            if (!deadlock_FromArm(S, lanes[k])) S.Incoming[S.nIncoming++] = lanes[k];
    }
    S.IncomingPath = S.nIncoming > 0 ? S.Incoming[0] : -1;
}

} // namespace

int junction_OverlapHandOver(int giveWayPath, double sOnG, const int *rowPaths, int nRoW, double *sLine)
{
    const tRoadPath *g = pathOf(giveWayPath);
    if (g == nullptr || nRoW <= 0 || RoadGetObjectType(road(), g->rootObjId) != ROAD_OT_LINK) return 0;
    double back = 0, ahead = 0;
    if (RoadPathGetDistances(road(), g->objId, 0, &back, &ahead) < 0) return 0;
    const double s = sOnG + back; // on the link, in the path's direction
    int item = -1;
    const tTrafficPathOLElm *e = GetNextPathOL_OnLink(std::fmax(0.0, s - 5), g->rootObjId, g->dirOnRef, g->objId, -1, &item);
    if (e == nullptr || !(std::fabs(e->Path[item].sStart - s) < 5)) return 0;
    for (int r = 0; r < nRoW; r++) {
        bool found = false;
        for (int i = 0; i < e->nPath && !found; i++)
            found = e->Path[i].PathObjId == rowPaths[r] && e->Path[i].inLane == 1;
        if (!found) return 0;
    }
    *sLine = s;
    return 1;
}

namespace {

// ---- deadlock registry: set-up ----

void freeRegistry()
{
    for (int i = 0; i < Deadlock.nCtrl; i++) {
        tDeadlockCtrl &c = Deadlock.Ctrl[i];
        for (int s = 0; s < c.nStops; s++) {
            tDeadlockStop &S = c.Stops[s];
            const int nL = S.nBlock > 1 ? S.nBlock : 1;
            if (S.BlockLists != nullptr)
                for (int l = 0; l < nL; l++) std::free(S.BlockLists[l].Ids);
            std::free(S.BlockLists);
            std::free(S.WaitPaths);
        }
        std::free(c.Stops);
    }
    std::free(Deadlock.Ctrl);
    Deadlock = tDeadlockReg{Deadlock_Random, 0, nullptr, 1};
}

// The registry's entries from the right-of-way controllers of the road; the largest number of
// priority paths of a stop into *nPrioMax. 0, -1.
int buildRegistry(tInfo *run, tInfo *behav, int nIdMax, int *nPrioMax)
{
    int *ids = nullptr;
    const int n = RoadCtrlGetCtrlOfTypeObjIds(road(), ROAD_OT_CTRL_ROW, &ids);
    if (n <= 0) {
        std::free(ids);
        return 0;
    }
    Deadlock.nPathIdMax = nIdMax;
    Deadlock.Mode = deadlock_ModeOf(
        textOf(run, "Traffic.GenDriverBehavior.", behav, "Long.Junction.DeadlockResolution"),
        "Long.Junction.DeadlockResolution", &deadlockWarned,
        whereOf(run, "Traffic.GenDriverBehavior.", behav, "Long.Junction.DeadlockResolution").c_str());
    Deadlock.Ctrl = static_cast<tDeadlockCtrl *>(std::calloc(n, sizeof(tDeadlockCtrl)));
    if (Deadlock.Ctrl == nullptr) {
        std::free(ids);
        return -1;
    }
    int rc = 0;
    for (int i = 0; i < n && rc == 0; i++) {
        const tRoadCtrlRoWStop *stops = nullptr;
        const int ns = RoadCtrlRoWGetStopList(road(), ids[i], &stops);
        if (ns < 0) {
            rc = -1;
            break;
        }
        tDeadlockCtrl &c = Deadlock.Ctrl[Deadlock.nCtrl++];
        c.Token = -1;
        c.Stops = static_cast<tDeadlockStop *>(std::calloc(ns > 0 ? ns : 1, sizeof(tDeadlockStop)));
        if (c.Stops == nullptr) {
            rc = -1;
            break;
        }
        for (int s = 0; s < ns; s++) {
            const tRoadCtrlRoWStop &rs = stops[s];
            tDeadlockStop &S = c.Stops[c.nStops++];
            S.MarkerId = rs.stopObjId;
            S.nGiveWay = rs.nGiveWay;
            S.nBlock = 0;
            for (int g = 0; g < rs.nGiveWay; g++) S.nBlock += rs.giveWay[g].nRightOfWay;
            *nPrioMax = std::max(*nPrioMax, S.nBlock);
            S.IncomingPath = -1;
            stopIncoming(S, rs);
            S.SignInTime = -1;
            const int nW = std::max(1, S.nGiveWay), nL = std::max(1, S.nBlock);
            S.WaitPaths = static_cast<int *>(std::malloc(sizeof(int) * nW));
            S.BlockLists = static_cast<tDeadlockList *>(std::calloc(nL, sizeof(tDeadlockList)));
            if (S.WaitPaths == nullptr || S.BlockLists == nullptr) {
                rc = -1;
                break;
            }
            for (int w = 0; w < nW; w++) S.WaitPaths[w] = -1;
            for (int l = 0; l < nL && rc == 0; l++) {
                S.BlockLists[l].Ids = static_cast<int *>(std::calloc(nIdMax, sizeof(int)));
                if (S.BlockLists[l].Ids == nullptr) rc = -1;
            }
        }
    }
    std::free(ids);
    return rc;
}

// ---- records of a marker ----

// Where a path with priority crosses the give-way path: the stretch [start, end] on the
// priority path's list of length lenR and the end on the give-way path.
void conflictZone(const tRoadCtrlRoWRightOfWay &r, double lenR, double lenPath, double lenMax,
                  bool prioOnJunction, double *endOnG, double *start, double *end)
{
    const double f = lenR - lenPath;
    if (r.sRightOfWay < 0 || r.sGiveWay < 0) {
        *start = 0, *end = lenR, *endOnG = lenMax;
        return;
    }
    double a = std::fabs(r.angle);
    if (a >= 90) a = 180 - a;
    a *= 0.017453292;
    if (a > 0.01) {
        const double o = (r.widthGiveWay * std::cos(a) + r.widthRightOfWay) / std::sin(a);
        *start = std::fmax(r.sRightOfWay - o + f, 0);
        *end = std::fmin(r.sRightOfWay + o + f, lenR);
        *endOnG = std::fmin((r.widthRightOfWay * std::cos(a) + r.widthGiveWay) / std::sin(a) + r.sGiveWay, lenMax);
    } else {
        *endOnG = lenMax;
        if (!prioOnJunction) {
            *start = *end = r.sRightOfWay + f;
        } else {
            *start = 0, *end = lenR;
        }
    }
}

void rearPathsOf(tTrfJuncPrioPath *r)
{
    const tRoadPath *p = pathOf(r->PathId);
    double sum = 0;
    int n = 0;
    while (p != nullptr && n < TrfJunc_nRear && sum < 100 && p->inList.count > 0) {
        const tRoadPath *best = nullptr;
        double dot = -2;
        for (int i = 0; i < p->inList.count; i++) {
            const tRoadPath *q = p->inList.entries[i].path;
            if (q == nullptr || q->kind != kLaneKind) continue;
            const double d = q->dirEnd[0] * p->dirStart[0] + q->dirEnd[1] * p->dirStart[1];
            if (d > dot) best = q, dot = d;
        }
        if (best == nullptr) break;
        r->RearPaths[n++] = best->objId;
        sum += best->length;
        if (onJunction(best)) break;
        p = best;
    }
    r->RearPaths[n] = -1;
}

// The kind of the lane a path runs on at s, -1 unknown.
int laneKindAt(tTrfJunc *j, int pathId, double s)
{
    tRoadPathGeoEvalIn in{s, 0, 0, 0, 0, pathId, -1};
    tRoadPathGeoEvalRes res{};
    if (j->Eval == nullptr || RoadPathGeoEval(j->Eval, nullptr, 0, &in, &res) != 0) return -1;
    const tRoadLaneListExt &L = res.Lanes;
    if (L.iAct < 0) return -1;
    if (L.ActIsRight) return L.iAct < L.nRight ? L.Right[L.iAct].Type : -1;
    return L.iAct < L.nLeft ? L.Left[L.iAct].Type : -1;
}

// A pedestrian record's ends: with a list from the start of its first path to the end of its
// last, else along PathId over its stretch to the conflict zone.
void pedGeometry(tTrfJunc *j, tTrfJuncPrioPath *r)
{
    if (r->nLists > 0) {
        const tRoadPath *a = pathOf(r->Lists[0].Ids[0]), *b = pathOf(r->Lists[0].Ids[r->Lists[0].n - 1]);
        if (a != nullptr && b != nullptr) junction_PedPathGeometry(&r->Geo, a->posStart, a->dirStart, b->posEnd, b->dirEnd);
        return;
    }
    double P[2][3], D[2][2];
    const double at[2] = {r->StartPoint, r->StartPoint + r->Lists[0].s};
    for (int e = 0; e < 2; e++) {
        tRoadPathGeoEvalIn in{at[e], 0, 0, 0, 0, r->PathId, -1};
        tRoadPathGeoEvalRes res{};
        if (j->Eval == nullptr || RoadPathGeoEval(j->Eval, nullptr, 0, &in, &res) != 0) return;
        for (int i = 0; i < 3; i++) P[e][i] = res.xyz[i];
        D[e][0] = res.suv[0], D[e][1] = res.suv[1];
    }
    junction_PedPathGeometry(&r->Geo, P[0], D[0], P[1], D[1]);
}

int predsOf(int pathId, int *ids, int nMax)
{
    const tRoadPath *p = pathOf(pathId);
    int n = 0;
    for (int i = 0; p != nullptr && i < p->inList.count && n < nMax; i++)
        if (p->inList.entries[i].path != nullptr) ids[n++] = p->inList.entries[i].path->objId;
    return n;
}
int kindOf(int pathId, int junctionId)
{
    const tRoadPath *p = pathOf(pathId);
    if (laneOnLink(p)) return TrfJuncPath_LinkLane;
    return p != nullptr && p->rootObjId == junctionId ? TrfJuncPath_InJunction : TrfJuncPath_Other;
}
const tTrfJuncRoadWalk kRoadWalk{predsOf, kindOf};

// One list of a record of group k: the priority path R of G's right-of-way entry row, reached
// from the incoming lane path pathId (R itself when it is a link's lane) through the junction
// paths chain[0 .. nChain-1] (ending with R; none for a link's lane).
void addPrioList(tTrfJunc *j, int k, const tRoadCtrlRoWRightOfWay &row, const tRoadPath *pr, const tRoadPath *pg,
                 double lineToG, int pathId, const int *chain, int nChain)
{
    const bool withList = nChain > 0;
    const tRoadPath *pin = pathOf(pathId);
    if (pin == nullptr) return;
    const double startPoint = withList ? pin->length : 0;
    double lenR = pr->length;
    if (withList) {
        lenR = 0;
        for (int c = 0; c < nChain; c++) {
            const tRoadPath *p = pathOf(chain[c]);
            if (p == nullptr) return;
            lenR += p->length;
        }
    }
    // One record per priority path; the further paths through the junction that it leads
    // into are further lists of it. A pedestrian path gets a record per list: each crossing
    // has its own ends to watch.
    const int kind = laneKindAt(j, pathId, withList ? std::fmax(0.0, startPoint - 0.1) : 0);
    const bool ped = kind == kLanePedestrian;
    tTrfJuncPrioPath *r = nullptr;
    for (int m = 0; m < j->G.n[k]; m++)
        if (j->G.Rec[k * j->G.Cap + m].PathId == pathId) r = &j->G.Rec[k * j->G.Cap + m];
    if (r != nullptr && (!withList || r->nLists >= TrfJunc_nLists)) return;
    if (ped && withList) r = nullptr;
    double endOnG = 0, zs = 0, ze = 0;
    conflictZone(row, lenR, pr->length, pg->length, withList, &endOnG, &zs, &ze);
    if (r == nullptr) {
        r = junction_AddRecord(&j->G, k, j->Label);
        if (r == nullptr) return;
        r->PathId = pathId;
        rearPathsOf(r);
        r->ConflictStart = zs;
        r->Merging = 0;
        r->Pedestrian = ped ? 1 : 0;
        r->Bicycle = kind == kLaneBicycle ? 1 : 0;
    }
    if (withList) {
        const int l = r->nLists++;
        const int n = std::min(nChain, j->G.nIdMax);
        r->Lists[l].n = n;
        for (int c = 0; c < n; c++) r->Lists[l].Ids[c] = chain[c];
        r->Lists[l].s = ze;
        r->JunctionId = pathOf(chain[0])->rootObjId;
        r->StartPoint = startPoint;
        r->ConflictStart = std::fmin(r->ConflictStart, zs);
        const bool atEnd = row.sGiveWay >= 0 && row.sRightOfWay >= 0 &&
                           std::hypot(row.x - pg->posEnd[0], row.y - pg->posEnd[1]) <= row.widthRightOfWay;
        if (atEnd && (r->MergeList < 0 || ze < r->Lists[r->MergeList].s)) r->MergeList = l;
        const double dot = pr->dirEnd[0] * pg->dirEnd[0] + pr->dirEnd[1] * pg->dirEnd[1];
        if (r->MergeList == l) r->Merging = dot >= 0.866 ? 1 : 0;
        // list 0 is the nearest
        if (l > 0 && r->Lists[l].s < r->Lists[0].s) {
            std::swap(r->Lists[0], r->Lists[l]);
            if (r->MergeList == 0) r->MergeList = l;
            else if (r->MergeList == l) r->MergeList = 0;
        }
    } else {
        r->StartPoint = zs;
        r->Lists[0].s = ze - zs;
        r->ConflictStart = 0;
        r->Merging = row.sGiveWay >= 0 && std::fabs(row.sGiveWay - pg->length) <= 0.01 ? 1 : 0;
    }
    r->ClearDist = std::fmax(r->ClearDist, lineToG + endOnG);
    j->G.ClearDist[k] = std::fmax(j->G.ClearDist[k], r->ClearDist);
    if (r->Pedestrian) {
        r->Merging = 0; // pedestrians are waited for, not merged with
        pedGeometry(j, r);
    }
}

// The records of give-way path G (stop line a before G's start, negative on G) for group k.
// A priority path inside a junction is watched from every lane that leads into it; when none
// does directly, from the first lane found back along the junction paths that lead into it.
void recordsOfGiveWay(tTrfJunc *j, int k, const tRoadCtrlRoWGiveWay &G, double lineToG)
{
    const tRoadPath *pg = pathOf(G.pathObjId);
    if (pg == nullptr) return;
    for (int i = 0; i < G.nRightOfWay; i++) {
        const tRoadCtrlRoWRightOfWay &row = G.rightOfWay[i];
        const tRoadPath *pr = pathOf(row.pathObjId);
        if (pr == nullptr) continue;
        if (!onJunction(pr)) {
            addPrioList(j, k, row, pr, pg, lineToG, pr->objId, nullptr, 0);
            continue;
        }
        tTrfJuncIncoming in[TrfJunc_nIncomingMax];
        const int n = junction_IncomingLanes(pr->objId, pr->rootObjId, j->G.nIdMax, kRoadWalk, in);
        for (int q = 0; q < n; q++) addPrioList(j, k, row, pr, pg, lineToG, in[q].Lane, in[q].Chain, in[q].n);
    }
}

// A give-way line on a link's path at a path overlap whose paths with priority are all the
// line's: the path-overlap logic yields there (with the line as its reference point), not the
// junction model.
bool leftToOverlap(tTrfJunc *j, int markerId, const tRoadCtrlRoWGiveWay &G, double sOnG)
{
    int ids[TrfPathOL_nPathMax];
    const int n = std::min(G.nRightOfWay, static_cast<int>(TrfPathOL_nPathMax));
    for (int i = 0; i < n; i++) ids[i] = G.rightOfWay[i].pathObjId;
    double sLine = 0;
    if (G.nRightOfWay > n || !junction_OverlapHandOver(G.pathObjId, sOnG, ids, n, &sLine)) return false;
    j->OLSub = {sLine, markerId, G.pathObjId};
    if (simCore.LogFlags[SCLog_Traffic])
        Log("%.3fs: Give way marker with ObjId %d ignored by auto traffic, path overlap logic is used\n",
            SimCore.Time, markerId);
    return true;
}

// The turns the record's lists make through the junction: known only when every list begins
// inside it (else the record keeps "every direction").
void turnFlagsOf(tTrfJuncPrioPath *r)
{
    int flags = TrfJuncTurn_Straight;
    for (int l = 0; l < r->nLists; l++) {
        const tTrfJuncPathList &L = r->Lists[l];
        const tRoadPath *a = L.n > 0 ? pathOf(L.Ids[0]) : nullptr;
        if (!onJunction(a)) return;
        const tRoadPath *b = pathOf(L.Ids[L.n - 1]);
        if (b == nullptr) return;
        flags |= junction_TurnBit(a->dirStart, b->dirEnd);
    }
    r->TurnFlags = flags;
}

// Builds group k for the marker at distance dist ahead of the object's sRoad point.
void newMarker(tTrfJunc *j, int k, int markerId, double dist)
{
    junction_ClearGroup(&j->G, k);
    j->G.MarkerId[k] = markerId;
    j->RR[k] = 0;
    const int np = j->Own.n;
    j->G.LastPath[k] = np > 0 ? j->Own.ids[np - 1] : -1;
    // the marker's path and its place a on it
    double sum = -j->Own.s;
    int mi = -1;
    double a = 0;
    for (int i = 0; i < np; i++) {
        const tRoadPath *p = pathOf(j->Own.ids[i]);
        if (p == nullptr) return;
        if (sum + p->length > dist) {
            mi = i, a = dist - sum;
            break;
        }
        sum += p->length;
    }
    if (mi < 0) return;
    const tRoadCtrlRoWGiveWay *gw = nullptr;
    const int ng = RoadCtrlRoWStopGetGiveRoWPathList(road(), markerId, &gw);
    for (int g = 0; g < ng; g++) {
        double lineToG = -a;
        for (int i = mi; i < np; i++) {
            if (j->Own.ids[i] == gw[g].pathObjId) {
                if (!leftToOverlap(j, markerId, gw[g], -lineToG > 0 ? -lineToG : 0))
                    recordsOfGiveWay(j, k, gw[g], lineToG);
                break;
            }
            const tRoadPath *p = pathOf(j->Own.ids[i]);
            if (p == nullptr) break;
            lineToG += p->length;
        }
    }
    for (int m = 0; m < j->G.n[k]; m++) turnFlagsOf(&j->G.Rec[k * j->G.Cap + m]);
}

// The next stop markers: groups kept in step with them, distances from the sRoad point.
int updateMarkers(tTrfJunc *j, double look, double dist[3])
{
    for (int k = 0; k < 3; k++) dist[k] = -1;
    const int np = j->Own.n;
    if (np <= 0) return -1;
    tRoadDrvStopInfo out[3];
    const tRoadPathStopQuery q{j->Own.ids, kMaskRoW, j->Own.s, look};
    const int n = RoadPathGetDrvStops(road(), &q, out);
    if (n < 0) return -1;
    const int last = j->Own.ids[np - 1];
    for (int k = 0; k < n && k < 3; k++) {
        dist[k] = out[k].dist;
        const int id = out[k].markerObjId;
        if (j->G.MarkerId[k] != id) {
            int h = -1;
            for (int m = k + 1; m < 3; m++)
                if (j->G.MarkerId[m] == id) h = m;
            if (h > k) {
                junction_MoveGroup(&j->G, h, k);
                for (int m = k; m < 3; m++) j->RR[m] = 0;
            } else {
                newMarker(j, k, id, out[k].dist);
                continue;
            }
        }
        // A marker seen before its give-way paths were on the path list has no records: once
        // the list has grown they may be on it, and the group is built again.
        if (j->G.n[k] == 0 && j->G.LastPath[k] != last) newMarker(j, k, id, out[k].dist);
        j->G.LastPath[k] = last;
    }
    for (int k = std::max(n, 0); k < 3; k++)
        if (j->G.MarkerId[k] != -1) junction_ClearGroup(&j->G, k);
    return n;
}

// ---- vehicles on a path with priority ----

struct tVhclPos {
    int ObjId;
    int PathId;
    double s, t, v, Length;
};

bool posOf(const tTrafficObj *o, tVhclPos *out)
{
    if (Traffic_Data.nEgo > 0 && Traffic_Data.Ego != nullptr && o == &Traffic_Data.Ego[0]) {
        if (traffic.Ego.nDynPath <= 0) return false;
        *out = {o->ObjId, traffic.Ego.DynPathObjId[0], o->sRoad, o->tRoad, o->LongVel, traffic.Ego.Length};
        return true;
    }
    const tTrafficObjPriv *p = p_Traffic_GetByObjId_p(o->ObjId);
    if (p == nullptr || p->Routing.nDynPath <= 0 || o->State == TrfState_Inactive) return false;
    const int cur = p->Routing.RoadPath != nullptr ? p->Routing.RoadPath->objId : p->Routing.DynPathObjId[0];
    *out = {o->ObjId, cur, o->sRoad, o->tRoad, o->LongVel, o->Length};
    return true;
}

// A vehicle on the record's paths that signals a turn none of them makes, on the record's
// junction or heading for it and not yet through it: it leaves them before the conflict zone.
bool turnsAway(const tTrafficObj *o, const tTrfJuncPrioPath &r)
{
    if (r.nLists <= 0) return false;
    int ind = 0, reached = 0;
    if (Traffic_Data.nEgo > 0 && Traffic_Data.Ego != nullptr && o == &Traffic_Data.Ego[0]) {
        ind = DrivMan.Lights.Indicator;
    } else {
        const tTrafficObjPriv *p = p_Traffic_GetByObjId_p(o->ObjId);
        if (p == nullptr || p->Motion == nullptr) return false;
        ind = p->Motion->JuncIndicator;
        reached = p->AutoDrv != nullptr ? p->AutoDrv->JuncReached : 0;
    }
    const bool there = o->onJunction ? o->JuncObjId == r.JunctionId
                                     : o->nextJuncObjId == r.JunctionId && !reached;
    return junction_IndicatorIgnores(r.TurnFlags, ind, there);
}

// Distance of a vehicle at (path, s) from the record's entry point, false when it is not on
// the record's paths.
bool distOnRecord(const tTrfJuncPrioPath &r, int path, double s, double *d)
{
    if (path == r.PathId) {
        *d = s - r.StartPoint;
        return true;
    }
    double back = -r.StartPoint;
    for (int i = 0; i < TrfJunc_nRear && r.RearPaths[i] != -1; i++) {
        const tRoadPath *p = pathOf(r.RearPaths[i]);
        if (p == nullptr) return false;
        if (r.RearPaths[i] == path) {
            *d = back - (p->length - s);
            return true;
        }
        back -= p->length;
    }
    const tRoadPath *pi = pathOf(r.PathId);
    for (int l = 0; l < r.nLists; l++) {
        double ahead = pi != nullptr ? pi->length - r.StartPoint : 0;
        for (int m = 0; m < r.Lists[l].n; m++) {
            if (r.Lists[l].Ids[m] == path) {
                *d = ahead + s;
                return true;
            }
            const tRoadPath *p = pathOf(r.Lists[l].Ids[m]);
            if (p != nullptr) ahead += p->length;
        }
    }
    return false;
}

// 1 when a vehicle on the record's paths keeps the object from going.
int vehiclesBlock(const tTrfJunc *j, const tTrafficObj *pub, const tAutoDrv *ad, const tTrfJuncPrioPath &r,
                  double U, int hadBlock)
{
    double vPrio = 27.78;
    for (int k = 0; k < ad->nSpeedTrg; k++)
        if (ad->SpeedTrg[k].Dist > j->G.ClearDist[0] + U) {
            if (ad->SpeedTrg[k].Vel > 0) vPrio = ad->SpeedTrg[k].Vel;
            break;
        }
    const double back = std::fmin(-200.0, -15 * vPrio);
    tTrfJuncGapIn in{};
    in.U = U;
    in.v = pub->LongVel;
    in.vTrg = ad->CPV.vTrg;
    in.vMin = ad->CPV.vMin;
    in.DesrSpd = ad->DesrSpd;
    in.vPrio = vPrio;
    in.AccMax = ad->AccMax;
    in.DecComf = ad->DecComf < 0 ? ad->DecComf : -1;
    in.OwnLen = j->OwnLen;
    in.ClearDist = r.ClearDist;
    in.ConflictStart = r.ConflictStart;
    in.sList = r.Lists[r.MergeList >= 0 ? r.MergeList : 0].s;
    in.Bonus = hadBlock ? 1 : 0;
    double sEnd = r.Lists[0].s;
    for (int l = 1; l < r.nLists; l++) sEnd = std::fmax(sEnd, r.Lists[l].s);

    // The ego and its trailers head the vehicle list; the traffic comes from the internal list,
    // so that a generated object without a visible slot is yielded to as one with a slot: the
    // slots are what the user and the sensors see, not what is on the road.
    int nV = 0, nEgo = 0, nObj = 0;
    tTrafficObj **list = Traffic_GetVehicleList(&nEgo, &nV);
    const tTrfObjPair *objs = p_Traffic_Data_GetInternalObjs(&nObj);
    if (list == nullptr) nEgo = 0;
    if (objs == nullptr) nObj = 0;
    for (int i = 0; i < nEgo + nObj; i++) {
        const tTrafficObj *o = i < nEgo ? list[i] : objs[i - nEgo].Pub;
        tVhclPos q{};
        if (o == nullptr || o->ObjId == pub->ObjId || !posOf(o, &q)) continue;
        double d = 0;
        if (!distOnRecord(r, q.PathId, q.s, &d) || d > sEnd || d < back || turnsAway(o, r)) continue;
        if (std::fabs(q.t) > Junction_GenParam.SideOffset && d >= 0) return 1;
        const double v = in.v, vo = q.v;
        if (d >= 0) { // between the entry and the end of the conflict zone
            if (v > 1 && vo > 0.1 && U / v > (sEnd - d) / vo) continue;
            return 1;
        }
        if (v > 1 && vo > 0.1 && U / v > (q.Length + sEnd - d) / vo) continue; // cleared by then
        if (-d < std::fmax(2.0, j->OwnLen)) return 1;
        if (vo > 0.1 && -d / vo < 0.5) return 1;
        const int b = r.Merging ? junction_MergingBlocks(in, j->Par, d, vo)
                                : r.Bicycle ? junction_CrossingBlocks(in, j->Par, d, vo, j->Par.TimeGapBicycles, 1)
                                            : junction_CrossingBlocks(in, j->Par, d, vo, j->Par.TimeGapCrossing, 3);
        if (b) return 1;
    }
    return 0;
}

bool pedOf(const tTrafficObj *o, tTrfJuncPed *p);

// 1 when a pedestrian on the record's pedestrian path, or beside its ends, keeps the object from
// going (U: the object's front to its stop line).
int pedestriansBlock(tTrfJunc *j, const tTrafficObj *pub, const tAutoDrv *ad, const tTrfJuncPrioPath &r, double U)
{
    int exclude[TrfJunc_nPedWait];
    int nEx = 0;
    int nObj = 0;
    tTrfObjPair *objs = p_Traffic_Data_GetInternalObjs(&nObj);
    const double tNow = SimCore.Time, wait = Junction_GenParam.PedWaitingTime;
    // on the path: whoever walks or rides on it towards the conflict zone
    for (int i = 0; i < nObj; i++) {
        const tTrafficObj *o = objs[i].Pub;
        const tTrafficObjPriv *p = objs[i].Priv;
        if (o == nullptr || p == nullptr || o->ObjId == pub->ObjId || p->ObjectClass > TrfClass_Bicycle ||
            o->ObjectKind != TrfObjKind_Movable || o->State == TrfState_Inactive || o->State == TrfState_Static)
            continue;
        tVhclPos q{};
        double d = 0;
        // (one still before the start point is left to the test beside its ends)
        if (!posOf(o, &q) || !distOnRecord(r, q.PathId, q.s, &d) ||
            !junction_PedOnPathCounts(d - 0.5 * q.Length, d + 0.5 * q.Length, r.Lists[0].s))
            continue;
        if (nEx < TrfJunc_nPedWait) exclude[nEx++] = o->ObjId;
        if (junction_PedWaitingTime(j->Ped, o->ObjId, o->LongVel, U, tNow, ad->StandstillVel, wait)) return 1;
    }
    // beside its ends: those about to step onto it
    for (int i = 0; i < nObj; i++) {
        tTrfJuncPed ped{};
        if (objs[i].Pub == nullptr || objs[i].Pub->ObjId == pub->ObjId || !pedOf(objs[i].Pub, &ped)) continue;
        if (std::find(exclude, exclude + nEx, ped.ObjId) != exclude + nEx) continue;
        if (junction_PedBesidePath(r.Geo, ped, j->Ped, j->Par.PedRange, U, tNow, ad->StandstillVel, wait)) return 1;
    }
    return 0;
}

// ---- deadlock question ----

int askDeadlock(tTrfJunc *j, int group)
{
    const int marker = j->G.MarkerId[group];
    int ci = -1, si = -1;
    if (deadlock_Find(&Deadlock, marker, &ci, &si) < 0) return 0;
    tDeadlockCtrl &c = Deadlock.Ctrl[ci];
    bool any = false;
    for (int i = 0; i < j->G.n[group]; i++) any = any || j->G.nBlock[group * j->G.Cap + i] > 0;
    const double now = SimCore.Time;
    if (!any) {
        if (j->SignedIn != -1) {
            int c2 = -1, s2 = -1;
            if (deadlock_Find(&Deadlock, j->SignedIn, &c2, &s2) == 0)
                deadlock_Clear(&Deadlock.Ctrl[c2], s2, now, Deadlock.Mode, incomingOf);
            j->SignedIn = -1;
        }
        return 0;
    }
    // own waiting paths: the stop's give-way paths on the path list
    int wait[TrfDynPath_nMax + 1];
    int nw = 0;
    const tRoadCtrlRoWGiveWay *gw = nullptr;
    const int ng = RoadCtrlRoWStopGetGiveRoWPathList(road(), marker, &gw);
    const int np = j->Own.n;
    for (int g = 0; g < ng && nw < TrfDynPath_nMax; g++)
        for (int i = 0; i < np; i++)
            if (j->Own.ids[i] == gw[g].pathObjId) {
                wait[nw++] = gw[g].pathObjId;
                break;
            }
    wait[nw] = -1;
    j->SignedIn = marker;
    if (nw == 0) return 0;
    // blocking lists, one per blocking record: its path list, else its own path
    constexpr int kMaxLists = 32;
    int idBuf[kMaxLists][TrfDynPath_nMax];
    tDeadlockList lists[kMaxLists];
    int nl = 0;
    for (int i = 0; i < j->G.n[group] && nl < kMaxLists; i++) {
        const tTrfJuncPrioPath &r = j->G.Rec[group * j->G.Cap + i];
        if (j->G.nBlock[group * j->G.Cap + i] <= 0) continue;
        for (int l = 0; l < r.nLists && nl < kMaxLists; l++) {
            const int n = std::min(r.Lists[l].n, static_cast<int>(TrfDynPath_nMax));
            lists[nl] = {n, idBuf[nl]};
            std::memcpy(idBuf[nl], r.Lists[l].Ids, sizeof(int) * n);
            nl++;
        }
        if (r.nLists == 0 && nl < kMaxLists) {
            lists[nl] = {1, idBuf[nl]};
            idBuf[nl][0] = r.PathId;
            nl++;
        }
    }
    return deadlock_Update(&c, si, wait, lists, nl, now, Deadlock.Mode, incomingOf);
}

void signOut(tTrfJunc *j)
{
    if (j->SignedIn == -1) return;
    int ci = -1, si = -1;
    if (deadlock_Find(&Deadlock, j->SignedIn, &ci, &si) == 0)
        deadlock_Clear(&Deadlock.Ctrl[ci], si, SimCore.Time, Deadlock.Mode, incomingOf);
    j->SignedIn = -1;
}

// ---- pedestrian crossings ----

// The crossing slot of the marker at distance dist from the object's sRoad point: its ends
// found on the road across the own path.
int crossingSlot(tTrfJunc *j, int markerId, double dist, tTrfJuncPedCrossing *c)
{
    c->MarkerId = -1;
    const int np = j->Own.n;
    double sum = -j->Own.s;
    int path = -1;
    double s = 0;
    for (int i = 0; i < np; i++) {
        const tRoadPath *p = pathOf(j->Own.ids[i]);
        if (p == nullptr) return -1;
        if (sum + p->length > dist) {
            path = p->objId, s = dist - sum;
            break;
        }
        sum += p->length;
    }
    tRoadMarkerInfo info{};
    if (path < 0 || RoadGetMarkerByMarkerObjId(road(), markerId, &info) != 0) return -1;
    const double width = info.params != nullptr ? static_cast<const tRoadMarkerStopParams *>(info.params)->value : 0;
    tRoadPathGeoEvalIn in{s, 0, 0, 0, 0, path, -1};
    tRoadPathGeoEvalRes res{};
    if (RoadPathGeoEval(j->Eval, nullptr, 0, &in, &res) != 0) return -1;
    const double w = res.Width[1] > 0 ? res.Width[1] : 1.75;
    auto firstOnRoad = [&](double sign, double P[3], double *dd) {
        for (double H = 2; H > -w; H -= 0.5) {
            tRoadPathGeoEvalIn q{s, sign * (w + H), 0, 0, 0, path, -1};
            tRoadPathGeoEvalRes r{};
            if (RoadPathGeoEval(j->Eval, nullptr, 0, &q, &r) == 0 && r.onRoad) {
                for (int i = 0; i < 3; i++) P[i] = r.xyz[i];
                *dd = w + H;
                return true;
            }
        }
        return false;
    };
    // On a link the crossing spans the road: its ends are the road's borders on both sides.
    auto border = [&](double sign, double P[3], double *dd) {
        bool found = false;
        for (double t = 0; t < 30; t += 0.25) {
            tRoadPathGeoEvalIn q{s, sign * t, 0, 0, 0, path, -1};
            tRoadPathGeoEvalRes r{};
            if (RoadPathGeoEval(j->Eval, nullptr, 0, &q, &r) != 0 || !r.onRoad) break;
            for (int i = 0; i < 3; i++) P[i] = r.xyz[i];
            *dd = t;
            found = true;
        }
        return found;
    };
    const tRoadPath *own = pathOf(path);
    const bool onLink = own != nullptr && RoadGetObjectType(road(), own->rootObjId) == ROAD_OT_LINK;
    double A[3], B[3], dA = 0, dB = 0;
    if (onLink ? !border(-1, A, &dA) || !border(1, B, &dB) : !firstOnRoad(-1, A, &dA) || !firstOnRoad(1, B, &dB))
        return -1;
    return junction_CrossingFromEnds(c, markerId, width, A, B, dA, w, j->Par.PedFactor);
}

bool pedOf(const tTrafficObj *o, tTrfJuncPed *p)
{
    const tTrafficObjPriv *pr = p_Traffic_GetByObjId_p(o->ObjId);
    if (pr == nullptr || pr->Motion == nullptr || pr->ObjectClass > TrfClass_People ||
        o->ObjectKind != TrfObjKind_Movable || o->State == TrfState_Inactive || o->State == TrfState_Static ||
        !(o->DetectMask & 2))
        return false;
    p->ObjId = o->ObjId;
    for (int i = 0; i < 3; i++) p->Pos[i] = pr->Motion->CoM_0[i];
    p->v = o->LongVel;
    double hx = o->v_0[0], hy = o->v_0[1];
    if (!(std::fabs(o->LongVel) > 0.1)) hx = o->RotMat[0], hy = o->RotMat[3];
    const double n = std::hypot(hx, hy);
    p->Head[0] = n > 0 ? hx / n : 1, p->Head[1] = n > 0 ? hy / n : 0;
    return true;
}

int crossings(tTrfJunc *j, const tTrafficObj *pub, tAutoDrv *ad, double front)
{
    const int np = j->Own.n;
    if (np <= 0) return 0;
    tRoadDrvStopInfo out[3];
    const tRoadPathStopQuery q{j->Own.ids, kMaskCrossing, j->Own.s, junction_CrossingLookAhead(ad->range) + front};
    const int n = RoadPathGetDrvStops(road(), &q, out);
    if (n < 0) return -1;
    int rc = 0;
    for (int k = 0; k < 3; k++) {
        if (k >= n) {
            j->Cross[k].MarkerId = -1;
            continue;
        }
        if (j->Cross[k].MarkerId != out[k].markerObjId) {
            int h = -1;
            for (int m = k + 1; m < 3; m++)
                if (j->Cross[m].MarkerId == out[k].markerObjId) h = m;
            if (h > k) {
                j->Cross[k] = j->Cross[h];
                j->Cross[h].MarkerId = -1;
            } else if (crossingSlot(j, out[k].markerObjId, out[k].dist, &j->Cross[k]) < 0) {
                rc = -1;
                continue;
            }
        }
        // Standing at the line (the follow model stops with its front on it) still counts.
        const double d = out[k].dist - front;
        if (!(d > -0.1)) continue;
        const double v = pub->LongVel;
        if (d > 0 && !junction_CanStop(d, v, ad->DecMax, ad->DecComf, 0.5 * ad->ReactTime)) continue;
        if (ad->JuncDist2SL != -1 && ad->JuncDist2SL <= d) continue;
        int nObj = 0;
        tTrfObjPair *objs = p_Traffic_Data_GetInternalObjs(&nObj);
        for (int i = 0; i < nObj; i++) {
            tTrfJuncPed ped{};
            if (objs[i].Pub == nullptr || !pedOf(objs[i].Pub, &ped)) continue;
            if (junction_PedAtCrossing(j->Cross[k], ped, j->Ped, j->Par.PedRange, d, SimCore.Time,
                                       ad->StandstillVel, Junction_GenParam.PedWaitingTime)) {
                ad->JuncStopId = j->Cross[k].MarkerId;
                ad->JuncDist2SL = junction_Dist2SL(d);
                break;
            }
        }
    }
    return rc;
}

// The object's paths from the one it is on (its road point's path), with its path s there.
void ownPath(tTrfJunc *j, const tTrafficObj *pub, const tTrafficObjPriv *priv)
{
    const int np = std::min(priv->Routing.nDynPath, static_cast<int>(TrfDynPath_nMax));
    const int cur = priv->Routing.RoadPath != nullptr ? priv->Routing.RoadPath->objId : -1;
    int first = 0;
    for (int k = 0; k < np; k++)
        if (priv->Routing.DynPathObjId[k] == cur) {
            first = k;
            break;
        }
    j->Own.n = 0;
    for (int k = first; k < np; k++) j->Own.ids[j->Own.n++] = priv->Routing.DynPathObjId[k];
    j->Own.ids[j->Own.n] = -1;
    j->Own.s = pub->sRoad;
}

// The current group: the first with records, in the order the registry asks for.
int currentGroup(const tTrfJuncGroups &g)
{
    if (g.MarkerId[0] != -1 && g.n[0] > 0) return 0;
    if (g.MarkerId[1] != -1 && g.n[1] > 0) return 1;
    if (g.MarkerId[1] != -1 && g.MarkerId[2] != -1 && g.n[2] > 0) return 2;
    return 0;
}

} // namespace

// ---- life cycle ----

int traffic_Junction_New(tInfo *run, tInfo *behav, tInfo *drv, const char *prefix, tTrafficObj *pub,
                         tTrafficObjPriv *, tAutoDrv *ad, int log)
{
    char label[40];
    std::snprintf(label, sizeof label, "Traffic %d Junction", pub->ObjId);
    tTrfJuncGenParam &g = Junction_GenParam;
    if (!g.Initialised) {
        g = junction_DefaultGenParam();
        if (readRange(run, behav, label, "TimeGap.Crossing", "time difference for crossing", g.TimeGapCrossing, log) < 0 ||
            readRange(run, behav, label, "TimeGap.Merging", "time headway for merging", g.TimeGapMerging, log) < 0 ||
            readRange(run, behav, label, "VelJunction", "reduced velocity", g.VelJunction, log) < 0 ||
            readRange(run, behav, label, "TimeGap.Bicycles", "time difference for bicycles", g.TimeGapBicycles, log) < 0 ||
            readRange(run, behav, label, "PedRange", "range for pedestrians around junction", g.PedRange, log) < 0) {
            g = junction_DefaultGenParam();
            return -1;
        }
        // a range read from the file is in km/h; the defaults are kept in m/s already
        if (textOf(run, "Traffic.GenDriverBehavior.", behav, "Long.Junction.VelJunction") != nullptr)
            g.VelJunction[0] /= 3.6, g.VelJunction[1] /= 3.6;
        // A time waited and a distance beside the path: neither below 0 (an offset below 0
        // would let every object pass the junction by its rules' side).
        if (readSingle(run, behav, label, "PedWaitingTime", 3.0, 0, log, &g.PedWaitingTime) < 0 ||
            readSingle(run, behav, label, "SideOffset", 2.0, 0, log, &g.SideOffset) < 0) {
            g = junction_DefaultGenParam();
            return -1;
        }
        // A path list of a record holds the paths through one junction: the dynamic path's size.
        g.nPathIdMax = TrfDynPath_nMax;
        int nPrio = 1;
        if (road() != nullptr && buildRegistry(run, behav, g.nPathIdMax, &nPrio) < 0) {
            freeRegistry();
            if (log) LogErrF(EC_Init, "%s: initialization failed", label);
            return -1;
        }
        g.nPrioPathMax = std::max(1, nPrio);
        g.Initialised = 1;
    }

    double P[3] = {0.5, 0.5, 0.5};
    const tTrfText pDrv(prefix, "AutoDriver.");
    const char *t = textOf(run, pDrv.c_str(), drv, "Long.Junction.Param");
    if (t != nullptr) {
        const std::string where = std::string(" ('") + t + "')" + whereOf(run, pDrv.c_str(), drv, "Long.Junction.Param");
        double v[4];
        const int n = trfUtil::parseNumbers(t, v, 4, true);
        if (n != 3 || !std::isfinite(v[0] + v[1] + v[2])) {
            if (log) {
                LogErrF(EC_Init, "%s: Wrong number of values for object parameters%s", label, where.c_str());
                LogErrF(EC_Init, "%s: initialization failed", label);
            }
            return -1;
        }
        // the three are shares of the ranges: the rules take them within 0 .. 1
        if (log && (std::fmin(v[0], std::fmin(v[1], v[2])) < 0 || std::fmax(v[0], std::fmax(v[1], v[2])) > 1))
            LogWarnF(EC_Init, "%s: object parameters beyond 0 .. 1 are taken at the nearer end%s", label,
                     where.c_str());
        P[0] = v[0], P[1] = v[1], P[2] = v[2];
    }

    auto *j = new (std::nothrow) tTrfJunc{};
    if (j == nullptr) {
        if (log) LogErrF(EC_Init, "%s: initialization failed", label);
        return -1;
    }
    std::snprintf(j->Label, sizeof j->Label, "%s", label);
    j->Par = junction_ObjParam(g, P);
    const int cap = g.nPrioPathMax, nRec = TrfJunc_nMarker * cap;
    j->G.Cap = cap;
    j->G.nIdMax = g.nPathIdMax;
    j->G.Rec = static_cast<tTrfJuncPrioPath *>(std::calloc(nRec, sizeof(tTrfJuncPrioPath)));
    j->G.nBlock = static_cast<int *>(std::calloc(nRec, sizeof(int)));
    j->IdMem = static_cast<int *>(std::calloc(static_cast<size_t>(nRec) * TrfJunc_nLists * g.nPathIdMax, sizeof(int)));
    j->Eval = road() != nullptr ? RoadNewRoadEval(road(), 0, ROAD_EVAL_LANES | ROAD_EVAL_WIDTH | ROAD_EVAL_TANGENT, label) : nullptr;
    ad->Junc = j;
    if (j->G.Rec == nullptr || j->G.nBlock == nullptr || j->IdMem == nullptr || (road() != nullptr && j->Eval == nullptr)) {
        traffic_Junction_Delete(ad);
        if (log) LogErrF(EC_Init, "%s: initialization failed", label);
        return -1;
    }
    for (int r = 0; r < nRec; r++)
        for (int l = 0; l < TrfJunc_nLists; l++)
            j->G.Rec[r].Lists[l].Ids = j->IdMem + (static_cast<size_t>(r) * TrfJunc_nLists + l) * g.nPathIdMax;
    for (int k = 0; k < TrfJunc_nMarker; k++) junction_ClearGroup(&j->G, k), j->Cross[k].MarkerId = -1;
    j->SignedIn = -1;
    j->OwnLen = -1;
    j->OLSub = {-1, -1, -1};
    junction_PedWaitClear(j->Ped);
    return 0;
}

void traffic_Junction_Reset(tTrfJunc *j)
{
    if (j == nullptr) return;
    signOut(j);
    junction_PedWaitClear(j->Ped);
    for (int r = 0; r < TrfJunc_nMarker * j->G.Cap; r++) j->G.nBlock[r] = 0;
}

void traffic_Junction_Delete(tAutoDrv *ad)
{
    if (ad == nullptr || ad->Junc == nullptr) return;
    tTrfJunc *j = ad->Junc;
    if (Junction_GenParam.Initialised) signOut(j);
    RoadDeleteRoadEval(j->Eval);
    std::free(j->G.Rec);
    std::free(j->G.nBlock);
    std::free(j->IdMem);
    delete j;
    ad->Junc = nullptr;
}

void traffic_Junction_ResetStaticValues(void)
{
    freeRegistry();
    Junction_GenParam = junction_DefaultGenParam();
    deadlockWarned = 0;
}

double traffic_Junction_getPathOLDistance(double s, int path, const tTrfJunc *j)
{
    return j != nullptr ? junction_OLSubDistance(s, path, j->OLSub, j->G.MarkerId) : s;
}

// ---- cycle ----

int traffic_Junction_Calc(tTrafficObj *pub, tTrafficObjPriv *priv, tAutoDrv *ad)
{
    ad->JuncStopId = -1;
    ad->JuncDist2SL = -1;
    ad->JuncLeadActive = 0;
    ad->JuncLeadVel = ad->JuncLeadDist = -1;
    tTrfJunc *j = ad->Junc;
    if (j == nullptr || road() == nullptr) return 0;
    const double front = priv->CoM2Front;
    if (j->OwnLen < 0) {
        j->OwnLen = priv->CoM2Front + priv->Fr12CoM;
        for (const tTrafficObj *t = pub->Towed; t != nullptr; t = t->Towed) j->OwnLen += t->Length;
    }
    if (std::fabs(pub->tRoad) > Junction_GenParam.SideOffset) return 0;
    ownPath(j, pub, priv);

    double dist[3];
    const int n = updateMarkers(j, junction_StopLookAhead(ad->range) + front, dist);
    if (n < 0) return -1;
    const int cur = currentGroup(j->G);
    if (j->SignedIn != -1 && j->SignedIn != j->G.MarkerId[cur]) signOut(j);

    if (n > 0) {
        double U[3];
        for (int k = 0; k < 3; k++) U[k] = dist[k] >= 0 ? dist[k] - front : -1;
        const double v = pub->LongVel;
        // the group whose line the object can still stop at, or that holds it back
        int g = -1;
        for (int k = 0; k < n && k < 3; k++) {
            if (j->G.n[k] == 0) continue;
            bool blocked = false;
            for (int i = 0; i < j->G.n[k]; i++) blocked = blocked || j->G.nBlock[k * j->G.Cap + i] > 0;
            const double tDead = blocked ? 0 : 0.5 * ad->ReactTime;
            if (U[k] > -0.1 && (blocked || junction_CanStop(U[k], v, ad->DecMax, ad->DecComf, tDead))) {
                g = k;
                break;
            }
            for (int i = 0; i < j->G.n[k]; i++) j->G.nBlock[k * j->G.Cap + i] = 0; // committed
        }
        if (g >= 0) {
            const double dc = ad->DecComf < 0 ? ad->DecComf : -1;
            double first = -1;
            for (int k = 0; k < 3 && first < 0; k++)
                if (U[k] > 0) first = U[k];
            ad->JuncLeadActive = 1;
            ad->JuncLeadVel = j->Par.VelJunction;
            ad->JuncLeadDist = first - j->Par.VelJunction * j->Par.VelJunction / (2 * std::fabs(dc));

            const int i = j->RR[g] % j->G.n[g];
            const int idx = g * j->G.Cap + i;
            const tTrfJuncPrioPath &r = j->G.Rec[idx];
            j->G.nBlock[idx] = r.Pedestrian ? pedestriansBlock(j, pub, ad, r, U[g])
                                            : vehiclesBlock(j, pub, ad, r, U[g], j->G.nBlock[idx] > 0);
            j->RR[g] = (i + 1) % j->G.n[g];

            int skipFirst = 0;
            if (j->SignedIn != -1 || (v < ad->StandstillVel && U[g] < 0.5 * j->OwnLen))
                skipFirst = askDeadlock(j, g);
            const int s = junction_StopGroup(&j->G, g + skipFirst);
            if (s >= 0 && U[s] >= -0.1) {
                ad->JuncStopId = j->G.MarkerId[s];
                ad->JuncDist2SL = junction_Dist2SL(U[s]);
            }
        }
    }
    return crossings(j, pub, ad, front) < 0 ? -1 : 0;
}
