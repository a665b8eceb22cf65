// Stop-marker evaluation of autonomous traffic: the next plain drive stops ahead on the object's
// route or paths, a marker approached, stood at for its waiting time and then left behind.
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

constexpr int PlainStops = 1 << 0; // drive stops of the plain stop-marker kind (0)
constexpr int nPathMax = 10;       // paths of a list the query walks
constexpr double WaitOver = -0.002; // a wait this far past its end is over [s]

// The marker's waiting time: the first value of its parameters, 0 when it has none.
double waitTime(int markerObjId)
{
    tRoadMarkerInfo info;
    if (Env.Road == nullptr || RoadGetMarkerByMarkerObjId(Env.Road, markerObjId, &info) != 0 ||
        info.params == nullptr)
        return 0;
    return std::max(0.0, static_cast<const tRoadMarkerStopParams *>(info.params)->value);
}

void forgetLast(tTrfStopMarkerState &st)
{
    st.LastObjId = -1;
    st.LastPos = -1;
}

} // namespace

void traffic_StopMarker_Reset(tTrfStopMarkerState *s)
{
    *s = tTrfStopMarkerState{-1, -1, -1, -1, -1, TrfStopPhase_Approach};
}

double p_Traffic_AutoDrv_StopMarkerEval(const tTrfStopMarkerIn *in)
{
    tTrfStopMarkerState &st = *in->State;
    const tTrfStopPos *pos = in->Pos;
    auto none = [&]() {
        st.ObjId = -1, st.Dist = -1;
        forgetLast(st);
        return -1.0;
    };
    if (pos == nullptr || Env.Road == nullptr) return none();

    const double cs = in->Near, now = SimCore.Time, front = in->FrontOffset;
    tRoadDrvStopInfo stops[3];
    int n = 0;
    if (pos->Kind == TrfRouting_Route || pos->Kind == TrfRouting_RoutePathway) {
        const int ids[1] = {pos->RouteObjId};
        const tRoadPathStopQuery q{ids, PlainStops, pos->s, in->Range + front};
        n = pos->RouteObjId >= 0 ? RoadRouteGetDrvStops(Env.Road, &q, stops) : 0;
    } else {
        int ids[nPathMax + 1];
        const int np = std::min(pos->nPath, nPathMax);
        for (int k = 0; k < np; k++) ids[k] = pos->PathObjId[k];
        ids[np] = -1;
        const tRoadPathStopQuery q{ids, PlainStops, pos->s, in->Range + front};
        n = np > 0 ? RoadPathGetDrvStops(Env.Road, &q, stops) : 0;
    }
    if (n <= 0) return none();

    bool found = false;
    for (int k = 0; k < n && !found; k++) {
        const int id = stops[k].markerObjId;
        const double d = stops[k].dist - front, at = pos->s + stops[k].dist;
        if (id == st.LastObjId) {
            if (d < cs) {
                st.LastPos = at;
                if (d < -cs) forgetLast(st);
                continue;
            }
        } else if (st.LastPos >= 0 && at <= st.LastPos && d < cs) {
            continue;
        }
        switch (st.Phase) {
        case TrfStopPhase_Approach:
            if (d > cs) {
                st.ObjId = id, st.Dist = d;
                found = true;
                break;
            }
            st.Phase = TrfStopPhase_Stopping;
            [[fallthrough]];
        case TrfStopPhase_Stopping:
            if (d < -cs) {
                st.Phase = TrfStopPhase_Approach;
                if (st.LastObjId == id) forgetLast(st);
                break;
            }
            st.ObjId = id, st.Dist = d;
            if (std::fabs(in->Vel) < in->StandstillVel) {
                st.Phase = TrfStopPhase_Waiting;
                st.WaitEnd = now + waitTime(id);
            }
            found = true;
            break;
        default: // waiting
            if (st.WaitEnd - now >= WaitOver) {
                st.ObjId = id, st.Dist = d;
                found = true;
                break;
            }
            st.LastObjId = id, st.LastPos = at;
            st.Phase = TrfStopPhase_Approach;
            break;
        }
    }
    if (!found) st.ObjId = -1, st.Dist = -1;
    if (st.Dist > in->MaxDist) {
        st.ObjId = -1, st.Dist = -1;
        forgetLast(st);
    }
    return st.Dist;
}
