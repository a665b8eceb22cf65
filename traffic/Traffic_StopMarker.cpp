// Stop markers of autonomous traffic: a marker approached, stood at for its waiting time and then
// left behind, for the autonomous driver and autonomous walking alike; for walking also the search
// of the plain drive stops ahead on the object's route or paths.
// Simulation thread; nothing here allocates or logs.
#include "traffic/TrafficStopMarker.h"

#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/TrafficObj.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadPathMarker.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int PlainStops = 1 << 0;  // drive stops of the plain stop-marker kind (0)
constexpr int nPathMax = 10;        // paths of a list the query walks
constexpr int nStopMax = 3;         // stops one query returns
constexpr double WaitOver = -0.002; // a wait this far past its end is over [s]

// The marker's waiting time: the first value of its parameters, 0 when it has none.
double waitTime(int markerObjId)
{
    tRoadMarkerInfo info{};
    if (Env.Road == nullptr || RoadGetMarkerByMarkerObjId(Env.Road, markerObjId, &info) != 0 ||
        info.params == nullptr)
        return 0;
    return static_cast<const tRoadMarkerStopParams *>(info.params)->value;
}

void forgetLast(tAutoDrvStopMarker &sm)
{
    sm.LastId = -1;
    sm.sLast = -1;
}

void dropCurrent(tAutoDrvStopMarker &sm)
{
    sm.Id = -1;
    sm.dDist = -1;
    forgetLast(sm);
}

} // namespace

void traffic_StopMarker_Reset(tAutoDrvStopMarker *sm)
{
    *sm = tAutoDrvStopMarker{-1, -1, -1, -1, -1, AutoDrvSM_Approach};
}

double autoDrv_StopMarkerStep(tAutoDrvStopMarker *sm, const tAutoDrvStop *stops, int n,
                              const tAutoDrvStopIn *in)
{
    const double cs = in->ConsiderStopInRange;
    if (n <= 0) {
        dropCurrent(*sm);
        return -1;
    }
    // The handled marker is remembered by its distance from the reference point, which only
    // holds while the marker is among the stops ahead: once it has passed behind the reference
    // point its last distance would hide the next marker, so it is forgotten.
    if (std::none_of(stops, stops + n, [&](const tAutoDrvStop &st) { return st.Id == sm->LastId; }))
        forgetLast(*sm);
    bool found = false;
    for (int k = 0; k < n && !found; k++) {
        const tAutoDrvStop &st = stops[k];
        const double d = st.s - in->FrontDist;
        if (st.Id == sm->LastId) {
            if (d < cs) {
                // Handled already: ignored until it lies more than cs behind.
                sm->sLast = st.s;
                if (d < -cs) forgetLast(*sm);
                continue;
            }
        } else if (sm->sLast >= 0 && st.s <= sm->sLast && d < cs) {
            continue;
        }
        if (sm->State == AutoDrvSM_Approach) {
            if (d > cs) {
                sm->Id = st.Id, sm->dDist = d;
                found = true;
                break;
            }
            sm->State = AutoDrvSM_Stopping;
        }
        if (sm->State == AutoDrvSM_Stopping) {
            if (d < -cs) {
                sm->State = AutoDrvSM_Approach;
                if (sm->LastId == st.Id) forgetLast(*sm);
                continue;
            }
            sm->Id = st.Id, sm->dDist = d;
            if (std::fabs(in->v) < in->StandstillVel) {
                sm->State = AutoDrvSM_Waiting;
                sm->tWaitEnd = in->Now + std::fmax(0.0, st.Wait);
            }
            found = true;
            break;
        }
        // Waiting: the stop holds until its time is up, then it counts as handled.
        if (sm->tWaitEnd - in->Now >= WaitOver) {
            sm->Id = st.Id, sm->dDist = d;
            found = true;
            break;
        }
        sm->LastId = st.Id;
        sm->sLast = st.s;
        sm->State = AutoDrvSM_Approach;
    }
    if (!found) sm->Id = -1, sm->dDist = -1;
    if (sm->dDist > in->Preview) dropCurrent(*sm);
    return sm->dDist;
}

double p_Traffic_AutoDrv_StopMarkerEval(const tTrfStopMarkerIn *in)
{
    const tTrfStopPos *pos = in->Pos;
    tRoadDrvStopInfo found[nStopMax];
    int n = 0;
    if (pos != nullptr && Env.Road != nullptr) {
        const double range = in->Range + in->FrontOffset;
        if (pos->Kind == TrfRouting_Route || pos->Kind == TrfRouting_RoutePathway) {
            const int ids[1] = {pos->RouteObjId};
            const tRoadPathStopQuery q{ids, PlainStops, pos->s, range};
            n = pos->RouteObjId >= 0 ? RoadRouteGetDrvStops(Env.Road, &q, found) : 0;
        } else {
            int ids[nPathMax + 1];
            const int np = std::min(pos->nPath, nPathMax);
            for (int k = 0; k < np; k++) ids[k] = pos->PathObjId[k];
            ids[np] = -1;
            const tRoadPathStopQuery q{ids, PlainStops, pos->s, range};
            n = np > 0 ? RoadPathGetDrvStops(Env.Road, &q, found) : 0;
        }
    }
    n = std::min(n, nStopMax);
    tAutoDrvStop stops[nStopMax];
    for (int k = 0; k < n; k++)
        stops[k] = tAutoDrvStop{found[k].markerObjId, found[k].dist, waitTime(found[k].markerObjId)};
    const tAutoDrvStopIn step{in->FrontOffset, in->Vel, in->StandstillVel, in->MaxDist, in->Near,
                              SimCore.Time};
    return autoDrv_StopMarkerStep(in->State, stops, n, &step);
}
