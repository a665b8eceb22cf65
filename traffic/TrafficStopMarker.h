// Stop markers of autonomous traffic: the one state machine of the approach, stopping and waiting
// phases of one marker at a time (autonomous driver and walking), and the search of the plain
// drive-stop markers ahead of a walking object on its route or path list. Simulation thread;
// allocates nothing, logs nothing.
#pragma once

// ---- the stop-marker state machine ----

enum { AutoDrvSM_Approach = 0, AutoDrvSM_Stopping = 1, AutoDrvSM_Waiting = 2 };
// The stop state an object keeps across cycles.
struct tAutoDrvStopMarker {
    int Id;          // marker heeded now, -1 none
    double dDist;    // its distance from the front, -1 none [m]
    double tWaitEnd; // end of the waiting time, simulation time [s], -1 none
    int LastId;      // last marker handled, -1 none
    double sLast;    // its distance from the reference point, -1 none [m]
    int State;       // AutoDrvSM_*
};

// One drive stop ahead: marker id, distance from the object's reference point [m] and the
// marker's waiting time [s].
struct tAutoDrvStop {
    int Id;
    double s;
    double Wait;
};
// What the stop-marker evaluation needs of the object.
struct tAutoDrvStopIn {
    double FrontDist;           // reference point to the front [m]
    double v;                   // speed [m/s]
    double StandstillVel;       // below it the object stands at a marker [m/s]
    double Preview;             // a stop beyond it is dropped [m]
    double ConsiderStopInRange; // within it of a marker the object is stopping there [m]
    double Now;                 // simulation time [s]
};

// Sets the whole state to "none" in the approach phase.
void traffic_StopMarker_Reset(tAutoDrvStopMarker *sm);
// The stop-marker state machine over the stops ahead (in order, n of them, 0 none): the
// distance from the front to the stop to heed, -1 none (also in sm->dDist, sm->Id).
double autoDrv_StopMarkerStep(tAutoDrvStopMarker *sm, const tAutoDrvStop *stops, int n,
                              const tAutoDrvStopIn *in);

// ---- the stops ahead of a walking object ----

// Where an object moves: along a route (Kind 0 or 1) or along a list of paths (other kinds).
struct tTrfStopPos {
    int Kind;             // routing kind of the object (TrfRouting_*)
    int RouteObjId;       // its route, -1 none
    int nPath;            // paths of the list
    const int *PathObjId; // nPath path ids, from the one under the object on
    double s;             // route coordinate, or path s on the first path [m]
    double t;             // lateral offset from the route or path [m]
};

// One evaluation's input.
struct tTrfStopMarkerIn {
    const tTrfStopPos *Pos;     // NULL: no position (the state is reset)
    tAutoDrvStopMarker *State;  // read and written
    double Range;               // look-ahead from the front [m]
    double FrontOffset;         // position to the front from which stops are measured [m]
    double Vel;                 // speed [m/s]
    double StandstillVel;       // below it the object stands at a marker [m/s]
    double MaxDist;             // a current stop beyond it is dropped [m]
    double Near;                // within it of a marker the object is stopping there [m]
};

// The plain drive-stop markers ahead of in->Pos run through autoDrv_StopMarkerStep: the distance
// to the stop marker to heed (State->dDist), -1 none.
double p_Traffic_AutoDrv_StopMarkerEval(const tTrfStopMarkerIn *in);
