// Junction model of the autonomous driver, its inner records and steps: the shared and per-object
// parameters, the gap rule, the pedestrian waiting rule and beside-crossing test, the records of
// the paths with priority and the deadlock registry. Simulation thread; the steps here read no
// global and allocate nothing (sizes are settled when the records are made).
#pragma once

// ---- parameters ----

// Shared by every object of a test run (read by the first object's junction model).
struct tTrfJuncGenParam {
    double TimeGapCrossing[2]; // "TimeGap.Crossing" [s]
    double TimeGapMerging[2];  // "TimeGap.Merging" [s]
    double VelJunction[2];     // "VelJunction" (km/h in the file) [m/s]
    double TimeGapBicycles[2]; // "TimeGap.Bicycles" [s]
    double PedRange[2];        // "PedRange" [m]
    double PedWaitingTime;     // "PedWaitingTime" [s]
    double SideOffset;         // "SideOffset" [m]
    int Initialised;
    int nPrioPathMax;          // priority-path records per stop marker, at least 1
    int nPathIdMax;            // path ids per path list, at least 1
};
extern tTrfJuncGenParam Junction_GenParam;

// One object's values inside the shared ranges.
struct tTrfJuncParam {
    double TimeGapCrossing, TimeGapMerging, VelJunction, TimeGapBicycles; // [s, s, m/s, s]
    double PedRange, PedRange2, PedFactor;                                // [m, m^2, -]
};

// The shared parameters with their defaults (before any key is read).
tTrfJuncGenParam junction_DefaultGenParam(void);
// A range of n values read for checkLabel, checked: 0 with out filled, -1 logged as the
// initialisation error "<label>: Wrong number of values for <check>", "... Minimum value for
// <check> must be lower" or "... Values for <check> must be positive", each followed by where
// (the key, file and value it was read from).
int junction_CheckRange(const char *label, const char *checkLabel, const double *v, int n, double out[2],
                        const char *where = "");
// The object's values from its three parameters (each clamped to 0 .. 1).
tTrfJuncParam junction_ObjParam(const tTrfJuncGenParam &g, const double P[3]);

// ---- look-ahead and stopping ----

double junction_StopLookAhead(double range);     // stop lines: max(range, min(200 m, 3 range))
double junction_CrossingLookAhead(double range); // pedestrian crossings: 2 range
// The object can still stop before a line U ahead at speed v with the deceleration
// min(0.5 DecMax, DecComf) (both negative) after a dead time tDead.
bool junction_CanStop(double U, double v, double decMax, double decComf, double tDead);
// The stop line to report: never nearer than 1 mm.
double junction_Dist2SL(double d);

// ---- gap rule ----

struct tTrfJuncGapIn {
    double U;           // own front to the stop line [m]
    double v;           // own speed [m/s]
    double vTrg;        // "CPV.vTrg" [m/s]
    double vMin;        // "CPV.vMin" [m/s]
    double DesrSpd;     // [m/s]
    double vPrio;       // speed limit of the merging stretch, -1 none [m/s]
    double AccMax;      // [m/s^2]
    double DecComf;     // negative [m/s^2]
    double OwnLen;      // with the trailers [m]
    double ClearDist;   // stop line to the end of the conflict zone [m]
    double ConflictStart; // start of the priority path to the conflict zone [m]
    double sList;       // start of the priority path to the end of the conflict zone [m]
    double Bonus;       // 1 s when the record blocked at its last evaluation
};
// Time to the stop line when approaching it at vA (slowing from v with |DecComf| over its last
// stretch dB at vA).
double junction_TimeToStopLine(double U, double v, double vA, double decComf, double dB);
// Time to cross a distance from vA, accelerating with e up to vL.
double junction_TimeToCross(double dist, double vA, double vL, double e);
// 1 when an object at d (negative: before the priority path's entry) with speed vObj leaves no
// gap: crossing rule with the gap timeGap and the minimum speed vObjMin.
int junction_CrossingBlocks(const tTrfJuncGapIn &in, const tTrfJuncParam &p, double d, double vObj,
                            double timeGap, double vObjMin);
int junction_MergingBlocks(const tTrfJuncGapIn &in, const tTrfJuncParam &p, double d, double vObj);

// ---- pedestrians ----

enum { TrfJunc_nPedWait = 10 };
struct tTrfJuncPedWait {
    int ObjId;   // -1 empty
    double Time; // first seen standing near the line, -1 never timed [s]
};
void junction_PedWaitClear(tTrfJuncPedWait list[TrfJunc_nPedWait]);
// The waiting rule: 1 the pedestrian is to be waited for, 0 ignored.
int junction_PedWaitingTime(tTrfJuncPedWait list[TrfJunc_nPedWait], int objId, double vPed,
                            double dist, double tNow, double vStand, double waitTime);
// Removes entry k (the later ones move up).
void junction_PedWaitRemove(tTrfJuncPedWait list[TrfJunc_nPedWait], int k);

// A pedestrian crossing on the object's path: from A on the right of the driving direction to
// B on its left; DirA points across the road from A towards B.
struct tTrfJuncPedCrossing {
    int MarkerId;        // -1 empty
    double Width;        // along the driving direction [m]
    double RangeEnd, RangeStart; // watched interval from A [m]
    double Length2, Diag2;       // [m^2]
    double A[3], DirA[2], B[3], DirB[2];
};
// The slot's geometry from its end points, with d the distance from A to the own path and w
// the half width of the own lane there: 0, -1 when A and B coincide.
int junction_CrossingFromEnds(tTrfJuncPedCrossing *c, int markerId, double width, const double A[3],
                              const double B[3], double d, double w, double pedFactor);
struct tTrfJuncPed {
    int ObjId;
    double Pos[3];   // [m]
    double Head[2];  // horizontal unit heading
    double v;        // [m/s]
};
// A pedestrian beside or on the crossing of the slot that the object must wait for: 1, else 0.
int junction_PedAtCrossing(const tTrfJuncPedCrossing &c, const tTrfJuncPed &ped,
                           tTrfJuncPedWait list[TrfJunc_nPedWait], double pedRange, double dist,
                           double tNow, double vStand, double waitTime);

// A pedestrian beside a pedestrian path with priority (geometry of its record: A, DirA where it
// enters the junction or its stretch begins, B, DirB where it leaves the junction or its stretch
// ends, Length2) that the object must wait for: 1, else 0. Only pedestrians within pedRange of an end count, walking across or
// along the path, or standing there as the waiting rule says.
int junction_PedBesidePath(const tTrfJuncPedCrossing &geo, const tTrfJuncPed &ped,
                           tTrfJuncPedWait list[TrfJunc_nPedWait], double pedRange, double dist,
                           double tNow, double vStand, double waitTime);
// A pedestrian on a pedestrian path with priority, from sMin to sMax along it from the record's
// start point, is in the stretch up to the conflict zone (sList) the object must watch.
bool junction_PedOnPathCounts(double sMin, double sMax, double sList);
// The geometry of a pedestrian record from its ends and the directions there: 0, -1 when the
// ends coincide (then the record watches nobody beside it).
int junction_PedPathGeometry(tTrfJuncPedCrossing *g, const double A[3], const double dirA[2],
                             const double B[3], const double dirB[2]);

// ---- records of the paths with priority ----

enum { TrfJunc_nRear = 5, TrfJunc_nLists = 5, TrfJunc_nMarker = 3 };
struct tTrfJuncPathList {
    int n;       // paths in Ids
    int *Ids;    // capacity nPathIdMax
    double s;    // from the start of PathId along them to the end of the conflict zone [m]
};
struct tTrfJuncPrioPath {
    int PathId;                 // -1 unused
    int RearPaths[TrfJunc_nRear + 1]; // -1 terminated
    int JunctionId;             // -1 none
    int nLists;
    int Merging;                // 1 merging rule, 0 crossing rule
    int MergeList;              // -1 none
    int TurnFlags;              // tTrfJuncTurn bits, TrfJuncTurn_Any until computed
    int Bicycle, Pedestrian;
    tTrfJuncPathList Lists[TrfJunc_nLists];
    double ConflictStart, ClearDist, StartPoint;
    tTrfJuncPedCrossing Geo;    // pedestrian records: the path's ends (MarkerId -1 none)
};
void junction_ClearRecord(tTrfJuncPrioPath *r);

// The turns a record's paths make through the junction (its TurnFlags): every direction until
// they are known, then straight on plus a bit per turn.
enum tTrfJuncTurn {
    TrfJuncTurn_Left = 2,
    TrfJuncTurn_Straight = 4,
    TrfJuncTurn_Right = 8,
    TrfJuncTurn_Any = 14
};
// The turn of a path list through a junction from the direction at its start and at its end:
// TrfJuncTurn_Left or _Right when they differ by more than about 45 degrees, else 0.
int junction_TurnBit(const double dirStart[2], const double dirEnd[2]);
// A vehicle on a path with priority whose indicator (+1 left, -1 right, 0 none) shows a turn
// that none of the record's paths makes (turnFlags) leaves it before the conflict zone: ignored,
// when it is on the record's junction or heading for it (headingThere).
bool junction_IndicatorIgnores(int turnFlags, int indicator, bool headingThere);

// The lanes a priority path R inside a junction is watched from: each lane on a link that leads
// into it, or, when none does, the first such lane found back along the junction's paths that
// lead into it, with the junction paths from that lane to R (chain, R last).
enum { TrfJunc_nChainMax = 10, TrfJunc_nIncomingMax = 8 };
struct tTrfJuncIncoming {
    int Lane;                      // the lane path on a link
    int n;                         // paths in Chain
    int Chain[TrfJunc_nChainMax];  // junction paths from the lane's end to R
};
// What the walk asks of the road: the predecessors of a path (at most nMax into ids, their
// count) and the kind of a path.
enum tTrfJuncPathKind { TrfJuncPath_Other = 0, TrfJuncPath_LinkLane = 1, TrfJuncPath_InJunction = 2 };
struct tTrfJuncRoadWalk {
    int (*Preds)(int pathId, int *ids, int nMax);
    int (*Kind)(int pathId, int junctionId); // tTrfJuncPathKind
};
// The incoming lanes of R on junction junctionId (chains of at most nIdMax paths) into out
// (at most TrfJunc_nIncomingMax): their count.
int junction_IncomingLanes(int R, int junctionId, int nIdMax, const tTrfJuncRoadWalk &road,
                           tTrfJuncIncoming out[TrfJunc_nIncomingMax]);

// The records of the next three stop markers: marker k owns the records k cap .. k cap + n[k]-1.
struct tTrfJuncGroups {
    int Cap;                             // records per marker
    int nIdMax;                          // capacity of every path list
    int MarkerId[TrfJunc_nMarker];       // -1 none
    int LastPath[TrfJunc_nMarker];       // last path of the path list when the group was built
    int n[TrfJunc_nMarker];
    double ClearDist[TrfJunc_nMarker];   // [m]
    tTrfJuncPrioPath *Rec;               // TrfJunc_nMarker x Cap
    int *nBlock;                         // blocking objects per record at its last evaluation
    int Dropped;                         // records that did not fit (warned once)
};
// A free record of group k, NULL when the group is full (the surplus is counted in Dropped and
// warned once per object with label).
tTrfJuncPrioPath *junction_AddRecord(tTrfJuncGroups *g, int k, const char *label);
// Group k takes over group h's records (h > k); the groups after h move up as far.
void junction_MoveGroup(tTrfJuncGroups *g, int h, int k);
void junction_ClearGroup(tTrfJuncGroups *g, int k);
// The stop among the groups (from group first on): the marker and its distance of the first
// group with a blocking record, -1 none.
int junction_StopGroup(const tTrfJuncGroups *g, int first);

// ---- hand-over to the path-overlap logic ----

// A give-way line that the junction model leaves to the path-overlap logic: where it stands on
// the link of its give-way path (link s in the path's direction), for which marker and path.
struct tTrfJuncOLSub {
    double s;     // [m]
    int MarkerId; // -1 none
    int PathId;
};
// The path-overlap logic's reference point s of an overlap on path: the line's place instead,
// when the line is left to it for that path, its marker is one of the object's current
// markers[3] and the overlap begins within 5 m of the line; else s itself.
double junction_OLSubDistance(double s, int path, const tTrfJuncOLSub &sub, const int markers[TrfJunc_nMarker]);
// Whether a give-way line at sOnG on give-way path G (a link's path) stands where G begins to
// overlap other paths and every one of the nRoW paths it yields to is an overlap path with
// priority there: 1 with *sLine the line's link s, else 0.
int junction_OverlapHandOver(int giveWayPath, double sOnG, const int *rowPaths, int nRoW, double *sLine);

// ---- deadlock registry ----

enum tTrfJuncDeadlockMode { Deadlock_Random = 0, Deadlock_FirstComeFirstServe = 1 };
// The mode named by a text (NULL: "Random"); any other text acts as "Random", warned once per
// test run naming the key (and where, the key and file it was read from).
int deadlock_ModeOf(const char *text, const char *key, int *warned, const char *where = "");

struct tDeadlockList {
    int n;
    int *Ids; // capacity nPathIdMax
};
struct tDeadlockStop {
    int MarkerId;
    int IncomingPath;         // the first lane path on a link that leads to the stop, -1 none
    int nGiveWay, nBlock;
    int *WaitPaths;           // max(1, nGiveWay), -1 padded
    tDeadlockList *BlockLists; // max(1, nBlock), a list with n 0 ends them
    double SignInTime;        // -1 nobody waits [s]
    // Every lane path on a link that leads to one of the stop's give-way paths (an arm of
    // several lanes has one per lane; IncomingPath among them).
    int nIncoming;
    int Incoming[TrfJunc_nIncomingMax];
};
struct tDeadlockCtrl {
    int nStops;
    tDeadlockStop *Stops;
    int Token;                // marker id, -1 none
};
struct tDeadlockReg {
    int Mode;                 // tTrfJuncDeadlockMode
    int nCtrl;
    tDeadlockCtrl *Ctrl;
    int nPathIdMax;
};
extern tDeadlockReg Deadlock;

// The incoming lanes of a path as the registry compares them: the path itself when it is a lane
// path on a link, else every lane path on a link that leads to it, into lanes; their count.
using tDeadlockIncoming = int (*)(int pathId, int lanes[TrfJunc_nIncomingMax]);
// Lane is one of stop S's incoming lanes.
bool deadlock_FromArm(const tDeadlockStop &S, int lane);
// Gives the controller's token (time: the simulation time).
void deadlock_Eval(tDeadlockCtrl *c, double time, int mode, tDeadlockIncoming incoming);
// Stop s of the controller is in a waiting loop.
int deadlock_InLoop(const tDeadlockCtrl *c, int s, tDeadlockIncoming incoming);
// Stores what the object at the stop waits on: the waiting paths (-1 terminated) and the
// blocking lists (count nList); 1 when the stop holds the token afterwards, else 0.
int deadlock_Update(tDeadlockCtrl *c, int s, const int *waitPaths, const tDeadlockList *lists, int nList,
                    double time, int mode, tDeadlockIncoming incoming);
// Nobody waits at stop s any more.
void deadlock_Clear(tDeadlockCtrl *c, int s, double time, int mode, tDeadlockIncoming incoming);
// The controller and stop of a marker, 0, -1 none.
int deadlock_Find(const tDeadlockReg *r, int markerId, int *ctrl, int *stop);
