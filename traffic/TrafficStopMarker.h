// Stop-marker evaluation of autonomous traffic: the plain drive-stop markers ahead of an object
// on its route or path list, with the approach, stopping and waiting phases of one marker at a
// time. Used by autonomous walking (and meant for the autonomous driver). Simulation thread;
// allocates nothing, logs nothing.
#pragma once

// Where an object moves: along a route (Kind 0 or 1) or along a list of paths (other kinds).
struct tTrfStopPos {
    int Kind;             // routing kind of the object (TrfRouting_*)
    int RouteObjId;       // its route, -1 none
    int nPath;            // paths of the list
    const int *PathObjId; // nPath path ids, from the one under the object on
    double s;             // route coordinate, or path s on the first path [m]
    double t;             // lateral offset from the route or path [m]
};

// The stop state an object keeps across cycles.
struct tTrfStopMarkerState {
    int ObjId;       // marker stopped for, -1 none
    double Dist;     // distance to it [m], -1 none
    double WaitEnd;  // simulation time the standstill wait ends [s], -1 none
    int LastObjId;   // marker last left behind, -1 none
    double LastPos;  // its position along the route or path [m], -1 none
    int Phase;       // TrfStopPhase_*
};
enum { TrfStopPhase_Approach = 0, TrfStopPhase_Stopping = 1, TrfStopPhase_Waiting = 2 };

// One evaluation's input.
struct tTrfStopMarkerIn {
    const tTrfStopPos *Pos;      // NULL: no position (the state is reset)
    tTrfStopMarkerState *State;  // read and written
    double Range;                // look-ahead from the front [m]
    double FrontOffset;          // position to the front from which stops are measured [m]
    double Vel;                  // speed [m/s]
    double StandstillVel;        // below it the object stands at a marker [m/s]
    double MaxDist;              // a current stop beyond it is dropped [m]
    double Near;                 // within it of a marker the object is stopping there [m]
};

// Sets the state to "none" (marker, distance, wait end, last marker, phase).
void traffic_StopMarker_Reset(tTrfStopMarkerState *s);
// The distance to the stop marker to heed (State->Dist), -1 none; steps its phase.
double p_Traffic_AutoDrv_StopMarkerEval(const tTrfStopMarkerIn *in);
