// Markers and speeds along routes: a marker evaluator walking the markers of selected types in a
// route-s window one per call, a speed evaluator giving the speed in force and the next changes
// ahead, the route-bound marker lists and the markers affecting a path. The caller owns both
// evaluators and their cursors; the per-cycle calls allocate nothing.
#pragma once

struct tRoadInst;
struct tRoadRoute;
struct tRoadMarkerPriv;
struct tRoadMarkerInfo;

struct tRoadMarkerEval {
    tRoadInst *road;
    int typeMask;     // bit (type index mod 32) selects the type
    int linkMode;     // link evaluators: 1 or as given (not used by the route functions)
    int elem;         // current element of the driving path, -1 none
    int endElem;      // the element that holds the window's far end, -1 none
    int markerIdx;    // current marker in the element's list, -1 none
    const tRoadMarkerPriv *marker; // current marker, NULL none
    int linkIdx;      // link evaluators: the bound link, -1 none
    double lower, upper; // the search window [route s]
    int forward;      // 1 forward, 0 backward
    double sMarker;   // route s of the current marker
    int routeObjId;   // the bound route, -1 none
};

struct tRoadSpeedEval {
    tRoadInst *road;
    char *name;       // owned
    double lookAhead; // [m]
    double lastS;     // last route s asked
    int routeObjId;   // the bound route
    int elem;         // cached element of the driving path
    int entry;        // cached entry of its speed profile
    double forceSpeed, forceS; // the speed in force at the last query and where it began
};

// One speed point along a route.
struct tRoadRouteSpeed {
    double speed; // [m/s]; negative: no limit
    double s;     // route s where it begins [m]
};

// ---- marker evaluator ----

// NULL for a NULL road, an id outside the table, an entry that is no route, or memory.
tRoadMarkerEval *RoadRouteObjGetMarkerEval(tRoadInst *road, int routeObjId, int typeMask);
tRoadMarkerEval *RoadRouteGetMarkerEval(tRoadInst *road, int routeId, int typeMask);
int RoadRouteResetMarkerEval(tRoadMarkerEval *ev, tRoadInst *road, int routeObjId, int typeMask); // 0 or -1
void RoadRouteDeleteMarkerEval(tRoadMarkerEval *ev);
// 1 and info filled when found, 0 when none (also a NULL evaluator or a window off the route),
// -18 without route or driving path.
int RoadRouteFindMarker(tRoadMarkerEval *ev, double s0, double s1, tRoadMarkerInfo *info);
int RoadRouteNextMarker(tRoadMarkerEval *ev, tRoadMarkerInfo *info); // 1, or 0 when done
// Markers are not searched on links: these check, bind and answer.
tRoadMarkerEval *RoadLinkGetMarkerEval(tRoadInst *road, int typeMask);
tRoadMarkerEval *RoadLinkGetMarkerEvalExt(tRoadInst *road, int typeMask, int mode);
void RoadLinkDeleteMarkerEval(tRoadMarkerEval *ev);
int RoadLinkFindMarker(tRoadMarkerEval *ev, int linkIdx, double s0, double s1, tRoadMarkerInfo *info);
int RoadLinkObjFindMarker(tRoadMarkerEval *ev, int linkObjId, double s0, double s1, tRoadMarkerInfo *info);
int RoadLinkNextMarker(tRoadMarkerEval *ev, tRoadMarkerInfo *info);

// ---- speed evaluator ----

tRoadSpeedEval *RoadRouteObjGetSpeedEval(tRoadInst *road, int routeObjId, double lookAhead, const char *name);
tRoadSpeedEval *RoadRouteGetSpeedEval(tRoadInst *road, int routeId, double lookAhead, const char *name);
// -111 for a NULL evaluator or one without road, -21 for an id that names no route; else 0.
int RoadRouteResetSpeedEval(tRoadSpeedEval *ev, int routeObjId, double lookAhead);
void RoadRouteDeleteSpeedEval(tRoadSpeedEval *ev);
// The speed in force at s, then the next changes up to s + look-ahead: their number (0 .. 3);
// 0 for a NULL evaluator or at the end of an open route, -1 for an empty driving path.
int RoadRouteGetSpeed(tRoadSpeedEval *ev, double s, tRoadRouteSpeed out[3]);
int roadPathMarkerGetDrvPathSpeed(tRoadSpeedEval *ev, int drvPathObjId, double s, tRoadRouteSpeed out[3]);

// ---- lists (the out array belongs to the caller, who passes it NULL) ----

// routeObjId -1: every marker of the road; else the markers along the route in route order.
int RoadGetAllMarkerByObjId(tRoadInst *road, int routeObjId, int typeMask, tRoadMarkerInfo **out);
int RoadGetAllMarker(tRoadInst *road, int routeIdx, int typeMask, tRoadMarkerInfo **out);

struct tRoadPathMarkerInfo {
    double s;          // path s [m]
    double x, y, z;    // on the road surface [m]
    double dir[2];     // unit direction of the path there
    int typeIndex;
    int objId;
    int active;
    const void *params; // the marker's block (read only)
};
// The point markers of a path with their places: the count, 0 with *out NULL for none, -1 for a
// bad id, -4 for memory.
int RoadGetAllMarkerAffectingPath(tRoadInst *road, int pathId, tRoadPathMarkerInfo **out);
