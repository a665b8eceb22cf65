// Objects by lane as its users below the traffic see it: the handle (opaque), the result
// records, and the hook table through which the driver adapter reaches the evaluator of the
// traffic library. The program fills the table at start-up; each missing entry answers as
// written beside it. Nothing here allocates or runs per cycle by itself.
#pragma once

struct tObjByLane; // one evaluator handle; made, owned and freed by its user

// Who made a handle: which object list it scans and which objects it sees.
enum tObjByLaneKind {
    ObjByLaneKind_Sensor = 0,  // public traffic list, traffic objects with detection bit 0
    ObjByLaneKind_Driver = 1,  // public list, also the ego vehicle and its trailers (bit 1)
    ObjByLaneKind_Traffic = 2  // internal list, like the driver
};

// Lane scopes in this order, seen in the observer's direction of travel.
enum { ObjByLane_ScopeL = 0, ObjByLane_ScopeC = 1, ObjByLane_ScopeR = 2, ObjByLane_nScopes = 3 };
enum {
    ObjByLane_nLanesMax = 3,  // lanes per scope
    ObjByLane_nPathsMax = 10, // road paths ahead and behind
    ObjByLane_nLaneTypes = 11 // lane-type indices of the DrvOn and DrvOver tables
};

// One object in a lane.
struct tObjByLaneObjOut {
    int ObjID;         // global object id
    int Oncoming;      // 1 when it moves (standing: points) against the observer's travel
    double sMin, sMax; // nearest and farthest point along the lanes from the POI, negative behind [m]
    double tMin, tMax; // least and largest lateral offset of its points from their path [m]
    double VelLong;    // its own longitudinal speed [m/s]
    double ex[3];      // direction of the lane at its nearest point, in the travel direction, Fr0
    double ey[3];      // lateral direction there, to the left, Fr0
};

// One lane of a scope.
struct tObjByLaneLaneOut {
    int ObjID;          // road lane id, -1 none
    int Type;           // lane-type index 0 .. 10, -1 none
    int DrvOn;          // 1 when lanes of this type are driven on
    double LengthFront; // length of the lane ahead of the POI that was looked at [m]
    double LengthRear;  // the same behind [m]
    double Width;       // width at the POI [m]
    double tPathOff;    // distance of its path from the observer's lane path: + in L and C, - in R [m]
    int InDrvDir;       // +1 when its path runs in the route's direction, -1 against it
    int nObjF, nObjR;   // valid entries of ObjF and ObjR
    tObjByLaneObjOut *ObjF; // objects ahead, nearest first (room for nObjMax; the caller's)
    tObjByLaneObjOut *ObjR; // objects behind, nearest first (the caller's)
};

// The result of one evaluation; owned by the caller.
struct tObjByLaneOut {
    int LaneDiff;   // lanes between the lane under the POI and the route's lane; 0 on it, 99 unknown
    double tPOI;    // lateral offset of the POI from the observer's path [m]
    double tPath;   // lateral distance from the POI to the observer's lane, + to the left [m]
    int nLanes[ObjByLane_nScopes]; // lanes found per scope
    tObjByLaneLaneOut Lanes[ObjByLane_nScopes][ObjByLane_nLanesMax]; // nearest lane first
    double TimeStamp; // simulation time of the evaluation [s]
};

// The evaluator's functions as the lower libraries call them (the program fills the table).
struct tEnvObjByLane {
    tObjByLane *(*Create)(int *err, int kind);       // NULL: no handle, *err = -12
    int (*Delete)(tObjByLane *h);                     // NULL: nothing was made, 0
    int (*Cfg_nLanesMax)(tObjByLane *h, const int n[3]); // NULL: -12 (likewise every Cfg and Set)
    int (*Cfg_nObjMax)(tObjByLane *h, const int n[3]);
    int (*Cfg_UpdRate)(tObjByLane *h, double rate);
    int (*Cfg_UpdDist)(tObjByLane *h, double dist);
    int (*Cfg_LaneWidthMin)(tObjByLane *h, double width);
    int (*Cfg_LaneWidthFac)(tObjByLane *h, double fac);
    int (*Cfg_LTDrvOnOver)(tObjByLane *h, const int drvOn[11], const int drvOver[11]);
    int (*Cfg_Name)(tObjByLane *h, const char *name);
    int (*Cfg_DetectObjSamePos)(tObjByLane *h, int on);
    int (*Cfg_ObjId)(tObjByLane *h, int objId);
    int (*Set_stPOI)(tObjByLane *h, double s, double t);
    int (*Set_FrontPaths)(tObjByLane *h, const int paths[10]);
    int (*Set_RearPaths)(tObjByLane *h, const int paths[10]);
    int (*Set_Range)(tObjByLane *h, const double rMin[3], const double rMax[3]);
    int (*Set_nLanes)(tObjByLane *h, const int n[3]);
    int (*Eval)(tObjByLane *h, tObjByLaneOut *out);   // NULL: -12, out untouched
    // The result's quantities under prefix; dummy 1 moves them to dummy storage. NULL: none.
    void (*DeclQuants)(tObjByLaneOut *out, int dummy, const char *prefix, const int nLanes[3],
                       const int nObj[3]);
};
inline tEnvObjByLane Env_ObjByLane{};

// The calls through the table, each with the answer of a missing entry.
inline tObjByLane *EnvObjByLane_Create(int *err, int kind)
{
    if (Env_ObjByLane.Create != nullptr) return Env_ObjByLane.Create(err, kind);
    if (err != nullptr) *err = -12;
    return nullptr;
}
inline int EnvObjByLane_Delete(tObjByLane *h)
{
    return Env_ObjByLane.Delete != nullptr ? Env_ObjByLane.Delete(h) : 0;
}
inline int EnvObjByLane_Eval(tObjByLane *h, tObjByLaneOut *out)
{
    return Env_ObjByLane.Eval != nullptr ? Env_ObjByLane.Eval(h, out) : -12;
}
