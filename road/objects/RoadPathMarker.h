// Path markers: the markers of the lines projected onto lane, user and connector paths (a value
// profile per range type, a sorted point list per path), rebuilt by a road-wide update task, and
// the queries along path chains and routes that read them without geometry. The task runs on the
// updating thread; the queries allocate nothing but the lists they hand out.
#pragma once

struct tRoadInst;
struct tRoadPathPriv;
struct tRoadRoute;

// One step of a value profile.
struct tRoadPMPValue {
    double value;    // the value from s on (speed and wind in m/s)
    double s;        // path s [m]
    int markerObjId; // the marker that set it, -1 the default
    int setKind;     // ROAD_PMP_*
};
enum {
    ROAD_PMP_DEFAULT = 0, // the task's default
    ROAD_PMP_SET = 1,     // a value set by a marker
    ROAD_PMP_END = 2      // a marker that ends a limit and restores the default
};
// The value of one range-marker type along a path: a step function, ascending in s.
struct tRoadPMP {
    int count;
    int capacity;
    tRoadPMPValue *values; // owned
};
// The point markers of a path, ascending in path s.
struct tRoadPMEntry {
    int markerObjId;
    double s; // path s [m]
};
struct tRoadPM {
    int count;
    int capacity;
    tRoadPMEntry *entries; // owned, NULL when empty
};

// Flag of a path's table entry once the task has run over it.
enum { ROAD_OBJ_PATHMARKERS = 0x10000000 };
// Flag of a marker's table entry whose path references changed.
enum { ROAD_OBJ_PATHREFS_CHANGED = 0x100000 };

// ---- slots ----

// The slot of a marker type index (0 speed, 1 wind, 2.. user types from 7), -1 for point types.
int roadPathMarkerSlotOfType(int typeIndex);
int roadPathMarkerTypeOfSlot(int slot);

// ---- the task and what the paths ask of it ----

// Rebuilds every profile and point list of the road; 0.
int roadUpdatePathMarker(tRoadInst *road);
// The path's profile of the type's slot (may be NULL); NULL for id -1, an empty entry, a type
// without slot, a slot beyond the road's count or another kind.
tRoadPMP *roadPathMarkerGetPMP(tRoadInst *road, int pathId, int typeIndex);
tRoadPM *roadPathMarkerGetPM(tRoadInst *road, int pathId); // NULL for id -1, empty, other kinds
// Takes the first entry of the marker out of the path's point list.
void roadPathMarkerRemoveMarker(tRoadInst *road, int pathId, int markerId);
// When a path is deleted: the listed markers forget the path (and are flagged), the ones that
// depend on it are deleted; the list is freed.
void roadPathMarkerDeletePM(tRoadInst *road, int pathId, tRoadPM *list);
// When a path is deleted: every marker named in a profile that depends on the path is deleted;
// the profiles and the array are freed.
void roadPathMarkerDeletePMP(tRoadInst *road, int pathId, tRoadPMP **slots);
// Deletes the path-bound speed (type index 0) or wind (3) markers that repeat what already holds
// on the selected paths (ROAD_PATHSEL_* flags) of all links and junctions: -1 without road or for
// another type, else 0. Reads the profiles of the last update.
int roadPathMarkerOptimizePMs(tRoadInst *road, int pathFlags, int typeIndex);
// Registers the task and the path's hooks; roadObjectsRegisterKinds runs it.
void roadPathMarkerRegister(void);

// ---- queries ----

struct tRoadPathQuery {
    const int *pathIds; // the chain, each the successor of the one before; ends with a negative id
    double s;           // start on the first path (path s) [m]
    double dist;        // look-ahead [m]
};
struct tRoadPathStopQuery {
    const int *ids; // a chain of paths ending with -1, or (routes) the route object id
    int kindMask;   // bit k selects stops of stopKind k
    double s;       // start: path s on the first path, or route s [m]
    double dist;    // look-ahead [m]
};
struct tRoadSpeedPoint {
    double value; // speed limit [m/s]
    double dist;  // from the start along the chain (the first may be behind it) [m]
};
struct tRoadDrvStopInfo {
    int markerObjId;
    int ctrlObjId; // the stop's controller, -1 none
    double dist;   // from the start (the all-stops list: route s) [m]
};
struct tRoadPathTrfLightInfo {
    int ctrlObjId;
    double dist; // [m]
};
struct tRoadDrvStopList {
    tRoadDrvStopInfo *stops; // allocated by the query, owned by the caller
    int count;
};

// Each writes at most 3 entries and returns their number, or a negative code as stated.
int RoadPathGetSpeed(tRoadInst *road, const tRoadPathQuery *q, tRoadSpeedPoint out[3]); // -1 bad chain
int RoadPathGetDrvStops(tRoadInst *road, const tRoadPathStopQuery *q, tRoadDrvStopInfo out[3]);
int RoadRouteGetDrvStops(tRoadInst *road, const tRoadPathStopQuery *q, tRoadDrvStopInfo out[3]); // -110
// Every selected stop of a route with its route s; the list's array is the caller's. -110
// without road, 0 for an id that is no valid route, -1 when the array cannot grow.
int RoadRouteGetAllDrvStops(tRoadInst *road, int routeObjId, int kindMask, tRoadDrvStopList *list);
int RoadPathGetTrfLights(tRoadInst *road, const tRoadPathQuery *q, tRoadPathTrfLightInfo out[3]);
// The value in effect at path s: speed {m/s or -1 no limit, 0}, wind {speed, angle rad, 0}; a
// user type sets active only. 0; -1 for an invalid path, a type without slot, an empty profile
// or an s beyond the path.
int RoadPathGetMarker(tRoadInst *road, int pathId, double s, int typeIndex, int *active, double *value);
int RoadPathGetWind(tRoadInst *road, int pathId, double s, double *value);
