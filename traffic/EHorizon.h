// Electronic horizon of a traffic object: preview points at a fixed spacing ahead of the object
// along its route or its list of road paths, with their road attributes, the next traffic lights
// and the coming speed limits. Points of earlier calls are kept in a ring and only the new ones
// at the far end are evaluated, at most a set number per call. Simulation thread; the handle is
// allocated by EHorizon_New, EHorizon_Eval allocates nothing.
#pragma once

struct tRoadEval;
struct tRoadSpeedEval;

enum {
    EHorizon_nPntMax = 250,       // preview points at most
    EHorizon_nPathMax = 10,       // road paths of a path list at most
    EHorizon_nTrfLightMax = 3,    // traffic lights reported at most
    EHorizon_nSpeedLimMax = 3,    // speed limits reported at most
    EHorizon_nRoadEvalStart = 999 // road evaluations per call before the last start cycle
};

// How the horizon follows the road.
enum {
    EHorizonMode_RoutePath = 0, // along a route, route t from its driving path
    EHorizonMode_Route = 1,     // along a route, route t from the reference line
    EHorizonMode_PathList = 2   // along the object's list of road paths
};

// Flags of tEHorizonSettings: which values the points carry and what else is looked for.
enum {
    EHorizonFlag_Slope = 0x08,      // slope angle of each point
    EHorizonFlag_Curv = 0x20,       // curvature of each point
    EHorizonFlag_Fric = 0x80,       // friction coefficient of each point
    EHorizonFlag_Lane = 0x200,      // width of the lane under each point
    EHorizonFlag_RoadEval = 0x2a8,  // the flags the road evaluation computes
    EHorizonFlag_TrfLight = 0x8000, // traffic lights ahead
    EHorizonFlag_SpeedLim = 0x10000 // speed limits ahead
};

// Filled by the horizon's user, read by EHorizon_New.
struct tEHorizonSettings {
    int Mode;         // EHorizonMode_*
    int RouteObjId;   // the route of modes 0 and 1
    unsigned Flags;   // EHorizonFlag_*
    int nRoadEvalMax; // road evaluations per call once the run reached its last start cycle, > 0
    double dsPnt;     // spacing of the points, > 0 [m]
    double Length;    // preview length, > 0 [m]
};

// One preview point.
struct tEHorizonPnt {
    double ds;        // distance ahead of the object along the route or path list [m]
    double s;         // s on the route or on the point's path [m]
    double xyz[3];    // position on the road surface, Fr0 [m]
    double muFric;    // friction coefficient (EHorizonFlag_Fric, else 0)
    double SlopeAng;  // arc tangent of the gradient along the way (EHorizonFlag_Slope) [rad]
    double Curv;      // curvature in x/y, positive to the left (EHorizonFlag_Curv) [1/m]
    int LinkObjId;    // link under the point, -1 none
    int JuncObjId;    // junction of the point, or the last one passed; -1 none
    double LaneWidth; // width of the lane that holds the point (EHorizonFlag_Lane, else 0) [m]
    int PathObjId;    // road path under the point
    double s2End;     // distance ahead to the end of the link or junction path [m]
    double s2Start;   // distance behind to its beginning [m]
    double t;         // lateral coordinate (mode 0: from the reference line) [m]
};

// The handle.
struct tEHorizon {
    int Mode;                  // EHorizonMode_*
    int nRoadEval;             // road evaluations of the last call
    int nRoadEvalMax;          // per call once the run reached its last start cycle
    unsigned Flags;            // EHorizonFlag_*
    int Reset;                 // 1: the next call starts afresh
    double dsPnt;              // spacing of the points [m]
    double Length;             // preview length [m]
    tRoadEval *RoadEval;       // own road-evaluation handle, "EHorizon <name>"
    tRoadSpeedEval *SpeedEval; // route speed evaluator (routes with EHorizonFlag_SpeedLim)
    char *Name;                // for the messages, owned
    int RouteObjId;            // modes 0 and 1
    int RouteId;
    int RouteClosed;    // 1 for a closed route
    double RouteLength; // [m]
    int nPathC;         // cached path list: the listed paths the points reach
    int PathC[EHorizon_nPathMax];
    double sStartC[EHorizon_nPathMax]; // per cached path its usable start [m]
    double LenC[EHorizon_nPathMax];    // and its usable length [m]
    int nValid;                        // valid points in the ring
    int nPnt;                          // capacity of the ring
    int iFirst, iLast;                 // ring index of the nearest and the farthest valid point
    tEHorizonPnt *Pnt;                 // the ring, nPnt points
    // Modes 0 and 1: per ring slot the route position of its point counted on from the nearest
    // point, a route length further at each pass over the start of a closed route (the
    // distances ahead are these less the object's position). Kept from call to call while the
    // nearest point stays, so that a call adds only the new points' positions [m].
    double *U;
    int UValid; // 1: U holds them from the present nearest point; 0: rebuilt by the next call
    // The point pointers the last call wrote: into OutIO, the first OutN of them, from the ring
    // slot OutFirst on. A pointer depends on the slot of the nearest point and its place alone,
    // so a call with the same record (last written by this horizon) and the same nearest slot
    // writes only those beyond OutN.
    const struct tEHorizonIO *OutIO;
    int OutFirst, OutN;
};

// In and out of one EHorizon_Eval.
struct tEHorizonIO {
    double PreviewDist;               // in: > 0 the points wanted cover this distance, else all [m]
    double s;                         // in: the object's s on the route, or on PathObjId[0] [m]
    int nPath;                        // in, mode 2: 1 .. EHorizon_nPathMax
    int PathObjId[EHorizon_nPathMax]; // in, mode 2: the object's paths in driving order
    int nPnt;                         // out: points returned
    tEHorizonPnt *Pnt[EHorizon_nPntMax]; // out: the points by distance, owned by the horizon
    const struct tEHorizon *PntBy;       // out: the horizon that wrote Pnt last (NULL none)
    int nTrfLight;                       // out: 0 .. EHorizon_nTrfLightMax
    struct {
        int Idx;   // index of the light in the traffic-light list
        double ds; // distance ahead [m]
    } TrfLight[EHorizon_nTrfLightMax];
    int nSpeedLim; // out: 0 .. EHorizon_nSpeedLimMax
    struct {
        double Speed; // [m/s], negative: no limit
        double ds;    // distance ahead; the first, the limit in force, 0 or negative [m]
    } SpeedLim[EHorizon_nSpeedLimMax];
};

// A new horizon on the environment's road with its ring, road-evaluation handle and (routes with
// EHorizonFlag_SpeedLim) speed evaluator; NULL after "<name>: failed to initialize new EHorizon
// struct" (Initialization) for a bad setting, a route that cannot be bound or no memory.
tEHorizon *EHorizon_New(const tEHorizonSettings *set, const char *name);
// After a route or path change: the next evaluation starts afresh on mode and route (h may be
// NULL).
void EHorizon_Reset(tEHorizon *h, int mode, int routeObjId);
// The preview from io->s: 0; -1 the route could not be bound, -2 wrong number of paths, -3 s
// outside the first path, -4 path lengths not known, -5 path evaluation failed, -6 s outside
// the route, -7 route evaluation failed. A failure returns no points (lights and limits found
// before it stay).
int EHorizon_Eval(tEHorizon *h, tEHorizonIO *io);
int EHorizon_GetNumberRECalls(const tEHorizon *h); // road evaluations of the last call, 0 for NULL
void EHorizon_Delete(tEHorizon *h);                // NULL allowed
