// Pylon detection: the pylons of the test run's "DrvPylon" markers placed once at the start,
// and the per-cycle check of the vehicle's plan-view outline against them with the hit log
// lines and "PylonHit" notes. Owns the pylon array. Simulation thread; the start does all road
// evaluation, the cycle allocates nothing.
#include "sensors/PylonDetect.h"

#include "core/dict/DataDict.h"
#include "core/dict/SPad.h"
#include "core/num/ObjectId.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "vehicle/records/DriverRecords.h"
#include "road/core/RoadObject.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/objects/RoadMarker.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

tPylonDetect PylonDetect;

namespace {

const char NoteType[] = "PylonHit";
constexpr int MarkerMaskDrvPylon = 4; // bit 2: the marker type "DrvPylon"
constexpr double GroundTol = 1e-6;    // largest height of a pylon on the ground plane [m]

const char *const RouteFields[] = {"id", "side", "sRoad", "pos_0.x", "pos_0.y", nullptr};
const char *const RefLineFields[] = {"id",      "side",    "refObjId", "sRef",
                                     "pos_0.x", "pos_0.y", nullptr};

int gateOf(const tPylon &p)
{
    return std::abs(p.number) - 1;
}

const char *sideOf(const tPylon &p)
{
    return p.number > 0 ? "L" : "R";
}

void normalisePlan(double v[3])
{
    const double n = std::hypot(v[0], v[1]);
    v[2] = 0;
    if (n > 0) v[0] /= n, v[1] /= n;
}

// The disable exit: markers and pylons freed, the record zeroed.
int disable(tRoadMarkerInfo *markers)
{
    std::free(markers);
    std::free(PylonDetect.Pylons);
    PylonDetect = tPylonDetect{};
    return 0;
}

// The longitudinal and lateral directions at marker m; 0, or -1 when the road cannot say.
int directions(const tRoadMarkerInfo &m, int routeObjId, tPylon *p, double lat[3])
{
    if (routeObjId >= 0) {
        p->refObjId = -1;
        return RoadRouteObjEvalWithST_once(routeObjId, 0, 0, "PylonDetect: ", m.s, 0, nullptr,
                                           p->direction, lat, nullptr, nullptr);
    }
    const int line = RoadGetParentObjectId(Env.Road, m.objId, nullptr);
    p->refObjId = line >= 0 ? RoadGetParentObjectId(Env.Road, line, nullptr) : -1;
    double suv[3][3];
    if (line < 0 || RoadObjIdGetRefLineSUV(Env.Road, line, m.s, suv) != 0) return -1;
    const double sign = m.dirValidity < 0 ? -1 : 1;
    for (int k = 0; k < 3; k++) p->direction[k] = sign * suv[0][k];
    lat[0] = -p->direction[1];
    lat[1] = p->direction[0];
    lat[2] = 0;
    return 0;
}

void logSetUp()
{
    const tPylonDetect &d = PylonDetect;
    Log("Vehicle:  BBRadius=%8.3f\n", d.BBRadius);
    Log("  OverAll_1=(%8.3f, %8.3f)\n", d.OverAll_1[0], d.OverAll_1[1]);
    Log("  OC_1[FL]=(%8.3f, %8.3f)  OC_1[FR]=(%8.3f, %8.3f)\n", d.OC_1[PylonDetect_FL][0],
        d.OC_1[PylonDetect_FL][1], d.OC_1[PylonDetect_FR][0], d.OC_1[PylonDetect_FR][1]);
    Log("  OC_1[RL]=(%8.3f, %8.3f)  OC_1[RR]=(%8.3f, %8.3f)\n", d.OC_1[PylonDetect_RL][0],
        d.OC_1[PylonDetect_RL][1], d.OC_1[PylonDetect_RR][0], d.OC_1[PylonDetect_RR][1]);
    Log("Pylons: %d, x=[%.3f .. %.3f] y=[%.3f .. %.3f]\n", d.nPylons, d.xMin, d.xMax, d.yMin,
        d.yMax);
    const bool route = d.RouteMode != 0;
    for (int i = 0; i < d.nPylons; i++) {
        const tPylon &p = d.Pylons[i];
        if (route)
            Log("  %d %s  s=%8.3f  t_0=(%8.3f, %6.3f, %.1f)\n", gateOf(p), sideOf(p), p.s,
                p.position[0], p.position[1], p.position[2]);
        else
            Log("  %d %s  refObjId=%d  sRef=%8.3f  t_0=(%8.3f, %6.3f, %.1f)\n", gateOf(p),
                sideOf(p), p.refObjId, p.s, p.position[0], p.position[1], p.position[2]);
    }
}

// A new hit of pylon p: the log line and the note.
void reportHit(const tPylon &p)
{
    const bool route = PylonDetect.RouteMode != 0;
    if (PylonDetect.LogSim) {
        if (route)
            Log("Pylon %d %s hit, t=%.3f s=%.3f, P=(%.3f; %.3f)\n", gateOf(p), sideOf(p),
                SimCore.Time, p.s, p.position[0], p.position[1]);
        else
            Log("Pylon %d %s hit, t=%.3f refObjId=%d sRef=%.3f, P=(%.3f; %.3f)\n", gateOf(p),
                sideOf(p), SimCore.Time, p.refObjId, p.s, p.position[0], p.position[1]);
    }
    const int cap = std::max(PylonDetect.nPylons / 4, PylonDetect.nSPNotesMax);
    tSPadNote *note = SPad_StartNote(NoteType, cap, 0, route ? RouteFields : RefLineFields);
    if (!note) return; // the scratchpad refused it and says so
    SPadNote_AddInt(note, gateOf(p));
    SPadNote_AddInt(note, p.number > 0 ? 0 : 1);
    if (!route) SPadNote_AddInt(note, p.refObjId);
    SPadNote_AddDbl(note, p.s);
    SPadNote_AddDbl(note, p.position[0]);
    SPadNote_AddDbl(note, p.position[1]);
    SPad_FinishNote(note);
}

// The gates the outline's centre c crossed since the last cycle: a crossing outside the two
// pylons is a missed gate, logged and counted (a car that passes a gate wholly beside it hits
// no pylon and would else go unnoticed).
void checkGates(const double c[2])
{
    tPylonDetect &d = PylonDetect;
    for (int k = 0; k + 1 < d.nPylons; k += 2) {
        tPylon &l = d.Pylons[k];
        const tPylon &r = d.Pylons[k + 1];
        const double mid[2] = {(l.position[0] + r.position[0]) / 2,
                               (l.position[1] + r.position[1]) / 2};
        const double e[2] = {c[0] - mid[0], c[1] - mid[1]};
        if (e[0] * e[0] + e[1] * e[1] > d.BBRadius2) {
            l.near = 0;
            continue;
        }
        const double along = e[0] * l.direction[0] + e[1] * l.direction[1];
        if (l.near && (along >= 0) != (l.along >= 0)) {
            // across the gate: the centre's place on the line through the pylons
            const double w[2] = {l.position[0] - r.position[0], l.position[1] - r.position[1]};
            const double half = std::hypot(w[0], w[1]) / 2;
            const double lat = half > 0 ? (e[0] * w[0] + e[1] * w[1]) / (2 * half) : HUGE_VAL;
            if (std::fabs(lat) > half) {
                d.nMissed++;
                if (d.RouteMode)
                    Log("Pylon gate %d missed, t=%.3f s=%.3f, P=(%.3f; %.3f)\n", gateOf(l),
                        SimCore.Time, l.s, mid[0], mid[1]);
                else
                    Log("Pylon gate %d missed, t=%.3f refObjId=%d sRef=%.3f, P=(%.3f; %.3f)\n",
                        gateOf(l), SimCore.Time, l.refObjId, l.s, mid[0], mid[1]);
            }
        }
        l.along = along;
        l.near = 1;
    }
}

} // namespace

int PylonDetect_Init(void)
{
    PylonDetect = tPylonDetect{};
    return 0;
}

int PylonDetect_New(void)
{
    std::free(PylonDetect.Pylons);
    PylonDetect = tPylonDetect{};
    tPylonDetect &d = PylonDetect;
    tInfo *inf = SimCore.TestRunInf;

    // without its comment, whose words would switch the notes on ("# Simple ..." holds "Sim")
    const char *log = inf ? iValueTextOpt(inf, "PylonDetect.Log") : nullptr;
    if (log == nullptr) log = "";
    d.LogPre = std::strstr(log, "Pre") ? 1 : 0;
    d.LogSim = std::strstr(log, "Sim") ? 1 : 0;
    if (!d.LogPre && !d.LogSim && iValueText(inf, "PylonDetect.Log")[0] != '\0')
        iValueWarn(inf, "PylonDetect.Log",
                   "PylonDetect.Log '%s' holds neither \"Pre\" nor \"Sim\": nothing is logged",
                   iValueText(inf, "PylonDetect.Log"));
    // The search radius and the notes' capacity: refused when they are no number or beyond
    // what the notes can take.
    double offset = 0.5;
    if (inf && iGetNumIn(inf, "PylonDetect.BBox_Offset", 0.5, -HUGE_VAL, HUGE_VAL, &offset) < 0)
        return -1;
    d.nSPNotesMax = 20;
    if (inf && iGetIntIn(inf, "PylonDetect.nSPNotesMax", 20, 0, PylonDetect_nSPNotesLimit,
                         &d.nSPNotesMax) < 0)
        return -1;

    // the outer skin: rear-left-bottom (x1, y1, z1), front-right-top (x2, y2, z2)
    const double *sk = Vehicle.Cfg.OuterSkin;
    const double x1 = sk[0], y1 = sk[1], z1 = sk[2], x2 = sk[3], y2 = sk[4];
    const double oc[4][3] = {{x2, y1, z1}, {x2, y2, z1}, {x1, y1, z1}, {x1, y2, z1}};
    std::memcpy(d.OC_1, oc, sizeof oc);
    d.OverAll_1[0] = x2 - x1;
    d.OverAll_1[1] = y1 - y2;
    d.OverAll_1[2] = 0;
    double r = 0;
    for (const double *c : oc) r = std::max(r, std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
    d.BBRadius = 1.1 * r + std::fabs(offset);
    d.BBRadius2 = d.BBRadius * d.BBRadius;

    const int routeObjId = Env.StartRouteObjId;
    tRoadMarkerInfo *markers = nullptr;
    const int nm = Env.Road ? RoadGetAllMarkerByObjId(Env.Road, routeObjId >= 0 ? routeObjId : -1,
                                                      MarkerMaskDrvPylon, &markers)
                            : 0;
    if (nm <= 0 || !markers) return disable(markers); // no pylons: idle

    d.Pylons = static_cast<tPylon *>(std::calloc(2 * static_cast<size_t>(nm), sizeof(tPylon)));
    if (!d.Pylons) {
        LogWarnF(EC_Init, "Pylon detection is disabled because of failed allocation of memory");
        return disable(markers);
    }
    d.nPylons = 2 * nm;
    d.RouteMode = routeObjId >= 0 ? 1 : 0;
    d.xMin = d.yMin = 1e99;
    d.xMax = d.yMax = -1e99;
    for (int k = 0; k < nm; k++) {
        const tRoadMarkerInfo &m = markers[k];
        tPylon *left = &d.Pylons[2 * k], *right = &d.Pylons[2 * k + 1];
        double lat[3];
        if (directions(m, routeObjId, left, lat) != 0) {
            LogWarnF(EC_Init, "Pylon detection is disabled because of failed reading of pylons");
            return disable(markers);
        }
        const double half = 0.5 * (m.params ? *static_cast<const double *>(m.params) : 0);
        const double at[3] = {m.x, m.y, m.z};
        right->refObjId = left->refObjId;
        for (int c = 0; c < 3; c++) {
            left->position[c] = at[c] + half * lat[c];
            right->position[c] = at[c] - half * lat[c];
            right->direction[c] = left->direction[c];
        }
        left->number = k + 1;
        right->number = -(k + 1);
        left->s = right->s = m.s;
        for (const tPylon *p : {left, right}) {
            d.xMin = std::min(d.xMin, p->position[0]);
            d.xMax = std::max(d.xMax, p->position[0]);
            d.yMin = std::min(d.yMin, p->position[1]);
            d.yMax = std::max(d.yMax, p->position[1]);
        }
    }
    d.xMinBB = d.xMin - d.BBRadius;
    d.xMaxBB = d.xMax + d.BBRadius;
    d.yMinBB = d.yMin - d.BBRadius;
    d.yMaxBB = d.yMax + d.BBRadius;

    // The check is a plan-view one: a pylon off the ground plane would be missed or hit where
    // it does not stand, so the module stays idle and says which marker it is.
    for (int i = 0; i < d.nPylons; i++)
        if (std::fabs(d.Pylons[i].position[2]) >= GroundTol) {
            const tRoadMarkerInfo &m = markers[i / 2];
            LogWarnF(EC_Init,
                     "Pylon detection is disabled because pylon marker %d (gate %d) lies off the "
                     "ground plane (z=%.3f m)",
                     m.objId, i / 2, d.Pylons[i].position[2]);
            return disable(markers);
        }

    char frame[64];
    Gen_No2Str(frame, sizeof frame, ObjIdType_Vehicle, 0, MountFrame_Fr1A);
    d.Frame = BdyFrame_Lookup(frame, 0, 0);
    if (!d.Frame) {
        LogWarnF(EC_Init, "Pylon detection is disabled because of not registered body frame '%s'",
                 frame);
        return disable(markers);
    }
    if (d.LogPre) logSetUp();

    tDDefault *df = DDefaultCreate("PylonDetect.");
    DDefDouble4(df, "MaxJutOut", "m", &d.MaxJutOut, DDictPlace_None);
    DDefDouble4(df, "CurJutOut", "m", &d.CurJutOut, DDictPlace_None);
    DDefInt(df, "nMissed", "", &d.nMissed, DDictPlace_None);
    DDefaultDelete(df);
    std::free(markers);
    return 0;
}

int PylonDetect_Calc(double)
{
    if (SimCore.State != SCState_Simulate) return 0;
    tPylonDetect &d = PylonDetect;
    if (d.nPylons == 0) return 1;

    const double(*T)[3] = d.Frame->Tr2Fr0;
    d.P[0] = d.Frame->t_0[0];
    d.P[1] = d.Frame->t_0[1];
    d.P[2] = 0;
    if (d.P[0] < d.xMinBB || d.P[0] > d.xMaxBB || d.P[1] < d.yMinBB || d.P[1] > d.yMaxBB) {
        // what the gates knew of the car is stale once it has left them all
        if (d.Inside)
            for (int i = 0; i < d.nPylons; i++) d.Pylons[i].near = 0;
        d.Inside = 0;
        return 0;
    }
    d.Inside = 1;

    d.ex[0] = T[0][0], d.ex[1] = T[1][0];
    d.ey[0] = T[0][1], d.ey[1] = T[1][1];
    normalisePlan(d.ex);
    normalisePlan(d.ey);
    for (int c = 0; c < 4; c++) {
        const double cx = d.OC_1[c][0], cy = d.OC_1[c][1];
        d.OC_0[c][0] = d.P[0] + T[0][0] * cx + T[0][1] * cy;
        d.OC_0[c][1] = d.P[1] + T[1][0] * cx + T[1][1] * cy;
        d.OC_0[c][2] = 0;
    }
    d.CurJutOut = 0;

    const double length = d.OverAll_1[0], width = d.OverAll_1[1];
    double m = 0;
    for (int i = 0; i < d.nPylons; i++) {
        tPylon &p = d.Pylons[i];
        const int wasHit = p.hit;
        p.hit = 0;
        const double dx = p.position[0] - d.P[0], dy = p.position[1] - d.P[1];
        if (dx * dx + dy * dy > d.BBRadius2) continue;

        // Side +1: the pylon to the left of the driving line, watched by the left side line.
        int side = p.number > 0 ? 1 : -1;
        if (!d.RouteMode && p.direction[0] * d.ex[0] + p.direction[1] * d.ex[1] < 0)
            side = -side; // driving against the reference line
        const double *corner = d.OC_0[side > 0 ? PylonDetect_RL : PylonDetect_RR];
        const double e[2] = {p.position[0] - corner[0], p.position[1] - corner[1]};
        const double a = e[0] * d.ex[0] + e[1] * d.ex[1];
        const double b = e[0] * d.ey[0] + e[1] * d.ey[1];
        // Inside the outline: between the rear and the front end, and between the watching side
        // line and the other one. Bounded by the watching line alone, a pylon beside the far
        // side of the car would count as hit, as deep as the car is wide and more.
        const double depth = side > 0 ? -b : b;
        if (a < 0 || a > length || depth < 0 || depth > width) continue;

        m = std::max(m, std::fabs(b));
        d.CurJutOut = m;
        p.hit = 1;
        if (wasHit != 1) reportHit(p);
    }
    d.MaxJutOut = std::max(d.MaxJutOut, m);
    double c[2] = {0, 0};
    for (const double *corner : d.OC_0) c[0] += corner[0] / 4, c[1] += corner[1] / 4;
    checkGates(c);
    return 0;
}

int PylonDetect_Delete(void)
{
    std::free(PylonDetect.Pylons);
    PylonDetect = tPylonDetect{};
    return 0;
}
