// Driver-model library, inside: the state of the reaction to traffic (perception by lane, the
// traffic targets, the following controller) and its functions. Included by
// qordriver_Internal.h before the driver object, which holds one tQORDrvTraffic.
#pragma once

// One traffic target of the reaction to traffic (the public record tQORDrvTrfTarget is what the
// host sees of it).
struct tQORDrvTrfTrg {
    int Trg_Dtct;     // 1: target detected
    int Trg_Ignored;  // 1: the object selected does not overlap the vehicle's corridor
    int Trg_Psd;      // 1: just passed, 10: being passed
    int ObjId;        // -1 when none
    int nObj;         // objects in the lane
    int NoOvTa;       // 1: the object leaves the lane and is not to be overtaken
    int State;        // selection code (tQORDrvTrgSelect)
    double viewDist;  // view distance of the role [m]
    double dDist;     // gap to the object's near end less the front overhang [m]
    double dSpeed;    // speed relative to the vehicle [m/s]
    double dLength;   // length of the object or of its block [m]
    double tOffset;   // lateral clearance [m]
    double LatVel;    // lateral speed on the path [m/s]
    double tPath;     // lateral offset of the lane [m]
};

// How a role's target was selected (its State), as the host sees it.
enum tQORDrvTrgSelect {
    SelNone = 0,
    SelPassed = 1,            // the object is gone: passed
    SelCutOut = 2,            // the object ahead cuts out of the lane: kept, not overtaken
    SelOncomingSkipped = -1,  // an oncoming object skipped
    SelOncomingBeside = -2,   // an oncoming object beside the corridor skipped
    SelNoOverlap = -3,        // nothing overlapping the corridor: the last object taken, ignored
    SelOncomingBehind = -8,   // the oncoming object lies too far behind
    SelFarBehind = -9,        // an object that starts more than 20 m behind skipped
    SelOngoingFollowed = 20,  // added: the ongoing object is followed as the current target
};

enum { QORDrv_TrfFOL, QORDrv_TrfONG, QORDrv_TrfONC, QORDrv_TrfREC, QORDrv_TrfNOF, QORDrv_TrfNOR,
       QORDrv_TrfN };

// The lateral task of the reaction to traffic (the driver record's Task_lat): 0 none; negative,
// why the last decision refused an overtaking; positive, the phase of a running one.
enum tQORDrvLatTask {
    LatNone = 0,
    // refusals
    LatNoSpeedGain = -1,     // the speed reachable ahead is below the target's plus the gain sought
    LatNoOncoming = -3,      // oncoming traffic within the overtaking time
    LatNoTooFar = -4,        // still too far behind the target to start
    LatNoSlowNear = -5,      // the target is slow and near
    LatNoCurve = -6,         // a curve ahead allows less than the overtaking speed
    LatNoLongApproach = -7,  // above 50 km/h the approach is too long for the pull-out
    LatNoHeading = -8,       // the course heading turns too far within the check distance
    LatNoNarrow = -9,        // the overtaking lane is too narrow
    LatNoRear = -10,         // an object approaches from behind on the overtaking lane
    LatNoCourseEnd = -11,    // the course ends within the overtaking distance
    LatNoLeaving = -12,      // the target leaves the lane
    LatNoAccelAway = -13,    // the target accelerates away in the first second of the decision
    LatNoShortLane = -14,    // the overtaking or the own lane is too short or too narrow
    LatNoOngoing = -15,      // an ongoing object on the overtaking lane is nearer than the target
    LatNoLane = -16,         // no lane on the overtaking side
    LatNoFaster = -17,       // the target is faster than the vehicle by more than the gain sought
    LatNoLaneEnds = -18,     // the overtaking lane ends before the overtaking distance
    LatNoRoute = -19,        // the route requires a lane change within a lane change's length
    // phases
    LatDecided = 1,          // waiting for the moment of pulling out
    LatPullOutNear = 2,      // pulling out with the target nearer than 1 m
    LatOutNoTarget = 3,      // at the overtaking offset without a target
    LatPassing = 4,          // passing the target
    LatReturning = 5,        // target passed, returning
    LatAbortBehind = 6,      // abort, returning behind the target
    LatMoveOut = 7,          // moving out to pass after all
    LatAbort = 8,            // abort requested, resolved within the step into 9 to 14
    LatAbortBrake = 9,       // abort braking behind the target
    LatAbortBrakeFull = 10,  // abort braking with the full deceleration
    LatAbortReturn = 11,     // abort returning: a target or an oncoming object, not both
    LatAbortReturnFree = 12, // abort returning with neither target nor oncoming object
    LatAbortRaised = 13,     // abort with the target within the minimum distance, raised speed
    LatBackBehind = 14,      // changing back behind a target that pulls away
    LatExitWait = 15,        // an exit or the own lane's end ahead: waiting for a gap
    LatExitReturn = 16,      // returning for the exit or lane end
};

// The shift of the active path by whole lanes (the course-offset record's ShiftActPath).
enum tQORDrvPathShift {
    ShiftNone = 0,       // no shift
    ShiftConsidered = 1, // passing beside the path: a shift considered
    ShiftOver = 2,       // the path takes over the lane the overtaking reached
    ShiftCentring = 3,   // the shift done, waiting for the vehicle centred
    ShiftByChange0 = 4,  // set by a completed change onto the overtaking-side lane
    ShiftBackWait = 11,  // back towards the near side: waiting for the lane there to be free
    ShiftBack = 12,      // back towards the near side: changing
    ShiftBackDone = 13,  // back towards the near side: done
};

// The change onto the overtaking-side lane (LaneChange0).
enum tQORDrvChange0 {
    Change0None = 0,
    Change0Considered = 1,
    Change0Changing = 2,
    Change0Completed = 3,
};

// Why the ongoing object on the overtaking-side lane is followed (ONGused).
enum tQORDrvOngUsed {
    OngNone = 0,
    OngPathShifted = 1, // the active path is shifted and the object is slower
    OngNoInnerPass = 2, // it is not passed on the inner side
    OngNoTarget = 3,    // nothing to follow in the own lane
    OngDecided = 4,     // an overtaking is decided
};

// The overtaking's part of the reaction to traffic: what the overtaking step moves from step to
// step besides the lateral task (which the host's record holds). The traffic record holds it as
// its first part, the step's state (tQORDrvOvtState) as well: the step takes it over whole before
// it runs and hands it back whole after.
struct tQORDrvOvtShared {
    double dvOT;                     // speed gain sought [m/s]
    double dvOvertake;               // speed offset of the overtaking [m/s]
    double tLaneChange, sLaneChange; // duration and length of a lane change [s, m]
    double tLCFast, sLCFast;         // the same at the larger lateral acceleration
    double tOvertake, sOvertake;     // duration and length of an overtaking [s, m]
    double gs;                       // planned gap at the pull-out [m]
    double sPullOut;                 // pull-out distance [m]
    double sRefused;                 // course coordinate of the last curve or heading refusal [m]
    int OncLatch;                    // an oncoming object holds the refusal
    double tWait;                    // wait timer of the decision (-99: cleared) [s]
    double tStartHold;               // no start before this time [s]
    int LastState;                   // last state other than none and decided
    double tLastState;               // its time [s]
    int RouteRes;                    // result of the last route check
    double sRouteHit, sRouteChecked; // coordinate of its hit and the last checked coordinate [m]
    double DeadEnd_s;                // distance per lane change to the end of the own lane [m]
    int DeadEnd_dLanes;              // lanes to change before it
    int LaneChange0;                 // change onto the overtaking-side lane (tQORDrvChange0)
    int ONG_Overtake;                // the speed is held above the ongoing object's
    double Vel;                      // following speed [m/s]
};

// The state of the reaction to traffic but for the perception's picture: kept whole as an
// accepted step starts and taken back on a repeat (the picture, larger, is kept only by the
// accepted evaluations that perceive anew).
struct tQORDrvTrfState : tQORDrvOvtShared {
    tQORDrvObjByLaneReq In;  // the request of the last perception update (road distances)
    tQORDrvTrfTrg Trg[QORDrv_TrfN]; // the six roles
    int iCur;                // the current target: QORDrv_TrfFOL, or QORDrv_TrfONG while followed
    int OTLane, NOLane;      // group of the overtaking side and of the other side
    int LaneL, LaneM, LaneR; // groups of the overtaking-side, own and other-side lane
    int ActPathId;           // lane of the active path
    int inDrvDir;            // driving-direction flag of the overtaking-side lane
    double LaneWidth, LaneWidthOT; // width of the own and of the overtaking lane [m]
    double LaneOffset;       // lateral distance of one lane change [m]
    double TolLat;           // lateral tolerance, half the lane width [m]
    double PathLength;       // longest front length of the used lanes [m]
    double viewBase, viewBaseRear; // front overhang + 40 m, rear overhang + 40 m
    double tNextUpdate;      // time of the next perception update [s]
    double tLastErr;         // time of the last perception error report [s]
    int TimeGapRaised;       // the maximal time gap was raised at the start
    double vOngoing;         // speed of the ongoing object [m/s]
    int ONGObjId;            // its id
    tQORDrvTP vOngTP, RangeFTP, RangeRTP;
    double RangeF, RangeR;   // smoothed largest front and rear range [m]

    // following controller
    int Traffic_active;      // the reaction to traffic is in control
    int ObjIdMem;            // object followed last, -1 none
    double vObs, aObs, daObs; // filtered target speed, acceleration, its difference to own [m/s, m/s^2]
    double vPred;            // predicted and filtered target speed [m/s]
    double DesrDistMin;      // desired minimum distance [m]
    double DistMaxEff;       // maximum distance of the following [m]
    double deltads;          // gap beyond the desired minimum distance, filtered [m]
    double q;                // normalised position in the following band
    double Ratio, RatioRate; // deltads / DesrDistMin and its filtered rate [1/s]
    double sDecel, dsDecel;  // braking distance and margin [m]
    double aReq;             // deceleration the kinematics need behind the target [m/s^2]
    double vTrg, aTrg;       // the target's measured speed and its rate, filtered [m/s, m/s^2]
    int Braking;             // the braking approach brakes (ax a deceleration)
    double ax, vc, vcPrev;   // approach acceleration, candidate speeds (the following speed
                             // Vel is in the overtaking's part)
    int Approach;            // approach state (11 .. 25)
    int ApproachPrev;        // the state of the step before
    double tChange, V0;      // time of the last change out of 11 and the speed then
    double tEntry;           // entry time of the following [s]
    double sStopBehind;      // stop coordinate remembered while standing behind (-1e9: none)
    tQORDrvTP vObsTP, aObsTP, vTrgTP, aTrgTP, daObsTP, vPredTP, deltadsTP, TcTP, RatioTP, axTP, VelTP;

    // overtaking (the lateral tasks), besides the overtaking's part
    double OffRate;          // rate factor of the course-offset filter (1 or 2)
    int RouteLC_n;           // lanes the route changes by at the stored coordinate (0: none)
    double sRouteLC;         // course coordinate of that change (-1: none pending) [m]
    double wRouteLC;         // the lane width when it was detected [m]
    double sRouteLCChecked;  // last coordinate asked [m]

    // the active path and the lanes the roles use
    int VehLane;             // the vehicle's lane counted from the route path, to the right
    int LaneIdx[3];          // index within its group of the overtaking-side, own, other-side lane
    double tPathOut;         // lateral offset of the active path relative to the vehicle [m]
    double tShiftHold;       // hold time of the path shift [s]
    double tShiftHold0;      // hold time of the move back towards the near side (-1e9: none) [s]
    int ShiftLaneEnds;       // the move back began because the own lane ends
    int ONGused;             // the ongoing object is followed, and why (tQORDrvOngUsed)
    double tONGConfirm;      // time of its last confirmation [s]
    double tONGEnter;        // time it entered its state [s]
    double vRefONG;          // vehicle speed when it entered [m/s]
    int CharRegen;           // a new speed profile for a driving-character change is generated
};

struct tQORDrvTraffic : tQORDrvTrfState {
    tQORDrvObjByLane Out;    // the last perception's picture, lane and object distances in course distances
};

// ---- the reaction to traffic (DrvTraffic) ----

int QORDrv_ReCon_Init(tQORDrvDr *drv);
void QORDrv_ReCon(tQORDrvDr *drv);
// As a step starts: an accepted step keeps the reaction to traffic (its state with the picture,
// the course offset, the lateral task), a repeated one takes it back whole, so that the repeat
// perceives, follows, overtakes and offsets the course as its accepted step does. Before the
// lateral control, which reads the course offset.
void qorDrv_TrafficStepStart(tQORDrv *d);
void QORDrv_ReCon_Traffic(tQORDrvDr *drv);
double QORDrv_Trf_GetviewDist(tQORDrvDr *drv, tQORDrvTrfTrg *target, double factor);
int QORDrv_Calc_S2Trf(tQORDrvDr *drv, double gapMax, int skipOncoming, tQORDrvTrfTrg *target,
                      int front, const tQORDrvTrfLane *lane);
void QORDrv_Calc_Trf_ONCG(tQORDrvDr *drv, int oncoming, tQORDrvTrfTrg *target);
// The first lane of lane group g of the last picture, or null when the group delivered none.
const tQORDrvTrfLane *qorDrv_Trf_FirstLane(const tQORDrv *d, int g);
// The lane of a role in the last picture: 0 the overtaking-side lane, 1 the own lane, 2 the lane
// on the other side; null when the picture holds none.
const tQORDrvTrfLane *qorDrv_Trf_Lane(const tQORDrv *d, int role);
// Driving-character changes: the factors taken over and the speed profile generated anew.
void qorDrv_DriveChar(tQORDrv *d);

// ---- overtaking and the course offset (DrvOvertake, DrvCourseOffset) ----

// The overtaking as a step: QORDrv_ReCon_Overtake gathers these records from the driver object,
// runs qorDrv_OvertakeStep on them and writes the state and the orders back; the step reads
// nothing else.

// What the overtaking reads of the parameters and the vehicle; fixed during a run.
struct tQORDrvOvtPar {
    decltype(tQORDrvParam::Traffic) Traffic; // the traffic parameters
    double vIdle;                 // idle speed of the longitudinal knowledge [m/s]
    double Drv2CarEndRear;        // driver to the vehicle's rear end [m]
    double VhclWidth, VhclLength; // [m]
};

// What the overtaking moves from step to step: the lateral task and its part of the reaction to
// traffic.
struct tQORDrvOvtState : tQORDrvOvtShared {
    int Task; // the lateral task (tQORDrvLatTask)
};

// The course and the questions the overtaking asks of the driver's other parts while it
// decides; ctx is handed back to each.
struct tQORDrvOvtCourse {
    void *ctx;
    double Left;   // course length left ahead of the vehicle (1e9 without a road) [m]
    int Geometry;  // the course has a geometry to look ahead on
    // the speed the longitudinal control can reach ahead [m/s]
    double (*ReachableSpeed)(void *ctx);
    // course heading [rad] and curvature [1/m] at s; hint: the search's segment hint
    double (*Heading)(void *ctx, double s, int *hint);
    double (*Curvature)(void *ctx, double s, int *hint);
    // lanes the route changes by at s, asked from the vehicle ds before it (0: none); null
    // without a route detection
    int (*RouteLaneChange)(void *ctx, double s, double ds);
    // the oncoming object on the overtaking side seen anew, and the lane offset it leaves
    void (*SeeOncoming)(void *ctx, tQORDrvTrfTrg *oncoming, double *laneOffset);
};

// What the overtaking sees in this step.
struct tQORDrvOvtIn {
    double t, v, sAct;             // time [s], vehicle speed [m/s], course coordinate [m]
    int Overtake, LiteLat;         // overtaking allowed; the light lateral driver in control
    double StopDist;               // the order's stop distance (negative: none) [m]
    int Task_lod, StopTask;        // longitudinal and stop task
    int LiteLongMode;              // mode of the light longitudinal driver (0: off)
    double vPro, vx_l_Pro;         // the longitudinal control's predicted speeds [m/s]
    double axAmax, axBmax, aymax;  // its acceleration limits [m/s^2]
    double c;                      // its pedal coefficient
    double tPreviewBra;            // its braking preview time [s]
    tQORDrvTrfTrg Trg[QORDrv_TrfN]; // the roles
    int iCur;                      // the current target's role
    const tQORDrvObjByLane *Picture; // the lanes by group
    int LaneL, LaneM, LaneR;       // groups of the overtaking-side, own and other-side lane
    int LaneIdx[3];                // index within its group of each
    const tQORDrvTrfLane *OTLane, *OwnLane; // overtaking-side and own lane, null when none
    double LaneOffset;             // lateral distance of one lane change [m]
    int inDrvDir;                  // driving-direction flag of the overtaking-side lane
    double vObs, daObs;            // filtered target speed [m/s], acceleration difference [m/s^2]
    double DesrDistMin, deltads;   // desired minimum distance, gap beyond it [m]
    double PathLength;             // longest front length of the used lanes [m]
    double vOngoing;               // speed of the ongoing object [m/s]
    int ActPathId, ONGused, RouteLC_n;
    double SDCOffset_f;            // the filtered course offset [m]
    tQORDrvOvtCourse Course;
};

// What the overtaking orders, on entry the values in use.
struct tQORDrvOvtOut {
    double SDCOffset_trgt, OffRate;  // course-offset target [m] and its rate factor
    double SDVOffset;                // speed offset of the profile [m/s]
    double Speed, Accel, Decel;      // the reaction to traffic's orders [m/s, m/s^2]
    int Accel_active, DriveMode;
    int PassedTaken;                 // the followed object's passing is taken account of
    int FollowOther;                 // the slower object on the other side is followed now
};

// One step of the overtaking.
void qorDrv_OvertakeStep(const tQORDrvOvtPar &p, tQORDrvOvtState &s, const tQORDrvOvtIn &in,
                         tQORDrvOvtOut &out, double dt);

void QORDrv_ReCon_Overtake(tQORDrvDr *drv);
void QORDrv_ReCon_T_LaneChange(tQORDrvDr *drv);
double QORDrv_ReCon_S_LaneChange(tQORDrvDr *drv, const tQORDrvTrfTrg *target);
int QORDrv_ReCon_CheckRoute4LaneChange(tQORDrvDr *drv, double distance);
int QORDrv_ReCon_Check4DE_OTLane(tQORDrvDr *drv);
int QORDrv_ReCon_Check4Exits(tQORDrvDr *drv);
double QORDrv_Trf_Set_SDVOffset(tQORDrvDr *drv);
// Moves the internal course offset towards its target and filters it (SDCOffset_f).
void qorDrv_CourseOffset(tQORDrv *d);
// The lane changes of the route during a lateral task, asked of the host's detection function.
void qorDrv_RouteLaneChange(tQORDrv *d);
// Lane-change duration and length from the planning speed (the first two steps of
// QORDrv_ReCon_T_LaneChange).
void qorDrv_LaneChangeBasic(tQORDrv *d);
// The perception update's path bookkeeping: the change onto the overtaking-side lane, the shift
// of the active path with ActPathId and tPathOut, the lane groups and indices of the roles.
void qorDrv_LaneChange0(tQORDrv *d);
void qorDrv_ActivePath(tQORDrv *d);
// Whether the ongoing object on the overtaking-side lane is followed (ONGused), after the
// targets of a perception update; it then becomes the current target.
void qorDrv_ONGused(tQORDrv *d);
