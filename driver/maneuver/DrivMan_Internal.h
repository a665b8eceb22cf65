// Internal record of the maneuver layer (drivMan) and the records of its maneuvers, steps and
// step commands, shared by the files of the module: definition, cycle, history, steps, commands,
// operator and selector mapping. Simulation thread (set-up in the start thread).
#pragma once

#include "core/num/PID.h"
#include "core/num/Vec3.h"
#include "core/rt/Model.h"
#include "driver/maneuver/DrivMan.h"
#include "driver/manctrl/ManCtrl.h"
#include "driver/maneuver/ManUtils.h"
#include "driver/maneuver/VhclOperator.h"
#include "vehicle/pt/frame/PT_ControlRecords.h"
#include "vehicle/Vehicle.h"

#include <cfloat>
#include <functional>
#include <new>
#include <string>
#include <vector>

struct tUDF;
struct tInfo;
struct tRoadEval;
struct tManTracking;
struct tManFollowTraj;
struct tQORDrvVelFcnRec;

constexpr double DM_NoLimit = DBL_MAX; // a limit that is not given
constexpr double DM_Rpm2Rad = 0.104719755;
constexpr double DM_Unset = -99999.0;
constexpr int OperState_Keep = -1; // target state: keep the current one

// Status of a maneuver's step list.
enum { DMStat_Restarted = 1, DMStat_Running = 2, DMStat_Ended = 3, DMStat_ListEnded = 4 };

// Debug-mode bits.
enum { DMDebug_Man = 1, DMDebug_Cmd = 2, DMDebug_RoadMarker = 4, DMDebug_ExtInp = 8 };
// What the driver considers: speed limits, traffic lights, stop markers.
enum { DMConsider_SpeedLimit = 1, DMConsider_TrfLight = 2, DMConsider_StopMarker = 4 };

// Label of a step, for jumps.
struct tDMLabel {
    char Name[32]; // at most 31 characters
    int Kind;      // 0 longitudinal, 1 lateral list
    int Man;       // maneuver index
    int Step;      // step index
};

// One parsed step command.
enum {
    DMCmd_Expr = 1,   // expression block
    DMCmd_Log = 2,    // log message
    DMCmd_ExtInp = 3, // external-input switch
    DMCmd_DVA = 4,    // direct-variable-access write or release
    DMCmd_DStore = 5, // result storage
    DMCmd_Vhcl = 7    // key, terminals, starter, operator, selector, debug
};
struct tDMTaskCmd {
    char Done;        // 1 once the command has run in this activation of the step
    int Kind;         // DMCmd_*
    tUDF *Expr;       // expression block, or the trigger condition; NULL otherwise (owned)
    double Time;      // trigger time since the step began [s]; -1 not given
    double Dist;      // trigger distance since the step began [m]; -1 not given
    std::string Text; // the command in prepared form (empty for a block)
    // Decoded at parsing, so that running needs no text work:
    int Op;           // what a vehicle, storage or DVA command does (per kind)
    int Value;        // its integer argument
    double Arg[5];    // its numbers (DVA: duration, factor, offset, ramp; storage: ms)
    std::string Quant; // DVA: the quantity (releases: one per line of Text)
    int ManNo, StepNo, Line; // where it was written, for messages
    char Warned;      // its condition failed to evaluate and that was reported
};

// What longitudinal and lateral steps share: limits, end condition, commands, labels.
struct tDMStep {
    int StepNo;       // -11 default maneuver, -1 external-input start step
    int ManNo;        // -1 default maneuver
    int State;        // 0 not started, 1 running, 2 finished
    double Time;      // since the step started [s]
    double TimeLimit; // [s]; DM_NoLimit when not given
    double Dist;      // since the step started [m]
    double DistLimit; // [m]; DM_NoLimit when not given
    double StartDist; // Vhcl.Distance at the start [m]
    tUDF *EndCond;    // owned, NULL without
    int nCmds;
    tDMTaskCmd *Cmds; // owned (new[])
    int nLabels;
    tDMLabel *Labels; // owned (malloc)
    int Attrib;
    int ExtInpMode;
    int Kind;
    int StartDone; // the kind's start action ran (it waits while the operator works)
};

// A Manual channel: a timed ramp of one DrivMan field.
struct tDMManualCh {
    int On, Offset;
    unsigned char ManMode; // gear channel: drives the manual-mode gears of an automatic box
    double t0, t1;         // ramp start and end after the step start [s]
    double Trgt, Start, Off;
    double *Var; // the field it drives; NULL for the gear channel
};

enum { DMLong_None, DMLong_Driver, DMLong_VelExtInput, DMLong_Stop, DMLong_Backward,
       DMLong_Manual, DMLong_VelControl, DMLong_VelTransition, DMLong_Default, DMLong_FollowTraj,
       DMLong_Tracking };

struct tDMLongStep : tDMStep {
    int DrvGear; // copy the driver model's clutch, gear and shifting (manual gearbox)
    struct {
        double v;             // [km/h]
        unsigned char vGiven; // v was in the text
        unsigned char User;   // "UserDriver"
    } Driver;
    struct {
        int Restart, Eof;
        double tEnd, tOffset, sStart;
    } VelExt;
    struct {
        double a, s; // deceleration [m/s^2], stop distance [m]
    } Stop;
    struct {
        double v, a; // [km/h], [m/s^2]
    } Backward;
    tDMManualCh Manual[6]; // Gas, Brake, BrakeLever, BrakePark, Clutch, Gear
    struct {
        double vTrgt;      // [m/s], >= 0
        double tol, sens;  // band [m/s], sensitivity 0 .. 1
        int End, AutoShift, Backward;
        tCtrl Ctrl;        // speed controller
        int Dir;           // +1 drive and hold, -1 brake
        int Reached;
        double tReached;   // [s]
        double tKeep;      // [s]
        double StartOffVel; // [m/s]
        double StartOffGas;
        int StartOff;      // the start-off phase runs
        tCtrl CtrlStart;   // start-off clutch controller
        double rotvLast;   // engine speed of the last cycle [rad/s]
        int Gear;          // gear to engage when the target is reached (0 none)
        int GearState;     // 0 .. 4
        double LimitLow, LimitHigh;
        double vTrgtSeen;  // DM.v.Trgt as the step left it: a change from outside restarts
        int Held;          // another model of the chain held the pedals in the last cycle
    } VelCtrl;
    struct {
        int RateMode, Reached;
        double v;    // target [m/s]
        double Rate; // [m/s^2]
        tManDynShape Shape;
        double vStart, tReached, sStart;
        // a target relative to a reference entity: once at the start, or every cycle (Cont)
        int Relative, RefId, Factor; // Factor: the value scales the reference speed, else adds
        double RelValue;             // factor, or speed difference [m/s]
        tManRelContTargetSpeed *Cont; // owned, NULL none
    } VelTrans;
    struct {
        double vTrgt, sStart;
    } DefCtrl;
    struct {
        tManTracking *Track; // owned
        int End;             // the target was reached (when the step asks for it)
        char Prefix[64];     // the step's message prefix
    } Tracking;
    struct {
        tManFollowTraj *Traj; // the trajectory of the lateral step of the same index
    } FollowTraj;
};

enum { DMLat_None, DMLat_Driver, DMLat_Step, DMLat_Sinus, DMLat_SinusSweep, DMLat_SteerControl,
       DMLat_Default, DMLat_LaneChange, DMLat_LaneOffset, DMLat_FollowTrajTime, DMLat_FollowTraj,
       DMLat_Tracking, DMLat_RoutingChange };

// The three signals a steering step drives.
struct tDMSignals {
    double *y, *yp, *ypp;
};

// The path-following steering controller of a SteerControl step: its settings, its estimates
// of the steering ratio, the axles' cornering stiffnesses and the self-steering gradient, and
// its loop states (angles in rad, gains per cycle where they say so).
struct tDMLatCCtrl {
    int WithFF;              // curvature feed-forward ("WithFeedForward")
    double RateMax;          // steering-wheel rate limit [rad/s]
    double TrqMax;           // steering-wheel torque limit [Nm]
    double LimitLow, LimitHigh; // steering-wheel angle limits [rad]
    double Tol, Factor;      // deviation tolerance [m] and gain factor (the Dyn numbers)
    // steering ratio: sums of wheel angle times wheel-steering angle and of squared wheel angles
    double RatioSumProd, RatioSumSq, RatioRaw, Ratio;
    // per wheel (by tire number): sums of |lateral force * side slip| and of side slip^2
    double WhlSumProd[12], WhlSumSq[12];
    double EGRaw, EG; // self-steering gradient [rad/(m/s^2)]
    // curvature filter: input, two past inputs, two past outputs, output [1/m]
    double Curv, Curv1, Curv2, CurvY1, CurvY2, CurvY;
    // heading loop: gains of the cycle (P, I per cycle, D per cycle), deviation gains (P, D)
    double Kp, Ki, Kd, KpDist, KdDist;
    double ePrev, eInt; // last heading-loop error and its sum
    // settings of the loops
    double DevAngP, DevAngI, DevAngD;
    double DevDistPropVel, DevDistPropConst, DevDistDerivVel, DevDistDerivConst;
    double StWhlAngP, StWhlAngI, StWhlAngD;
    double xPrev, xInt, xFilt; // wheel-angle loop: last error, error sum, filtered error
    double StWhlTrqP, StWhlTrqI, StWhlTrqD;
    double epsPrev, epsInt, eps; // torque loop: last error, error sum, filtered error
    // per-cycle I and D gains of the wheel-angle and torque loops, formed at the start
    double StWhlAngIdt, StWhlAngDdt, StWhlTrqIdt, StWhlTrqDdt, DevAngIdt, DevAngDdt;
    double PrevFwd[3], PrevBwd[3]; // preview points in the vehicle frame [m]
};

// A RoutingChange step: the route it changes to and how the lateral offset follows.
struct tDMLatRouteChg {
    int RouteObjId;  // target route
    int State;       // 0 change pending, 1 done, -1 ignored
    double tSync;    // [s]
    int OffsetMode;  // 2 no offset, 3 offset with a shape
    double Offset;   // [m]
    tManDynShape Shape;
    double xChange;  // step distance or time of the change
};

struct tDMLatStep : tDMStep {
    int SteerMode; // 1 angles, 2 torques
    tRoadEval *RoadEval; // road handle of the kinds that evaluate the route (owned), or NULL
    struct {
        double Offset; // [m]
        tManDynShape Shape;
    } Driver;
    struct {
        int Offset, Smooth;
        double A, t0, t1, yStart, RateFac, Change, Slope;
        int Jump; // the ramp is shorter than a time step
        tDMSignals Sig;
    } Step;
    struct {
        int Offset, Smooth, End;
        double A, T, n, Phase, t0;
        double tRampIn, tMain, tEnd; // ends of ramp-in, main part and ramp-out [s]
        double y0, b, vMain, yEnd;   // start value, base, value at the main part's end, end value
        double hOut;                 // half change of the ramp-out
        tDMSignals Sig;
    } Sinus;
    struct {
        int Offset, End, Mode; // mode 1 lin, 2 exp, 3 cos
        double b, k, d, invTs, Ts, t0, A0, w0, te, A1, w1, lnr;
        tDMSignals Sig;
    } Sweep;
    struct {
        tManDynShape Shape;
        int Lane, DrvLane, Abs, Side, AbsNo;
        double Offset;
        int Ref, RefId; // the lane is counted from a reference entity's lane
    } LaneChange;
    struct {
        tManDynShape Shape;
        const double *DrvAy;   // the driver model's lateral acceleration [m/s^2], NULL none
        double Offset;         // the offset in the lane [m]; with a reference its last target
        double OffsetGiven;    // the offset of the Dyn text [m] (each start counts from it)
        double LatAccMax;      // lateral acceleration limit of the transition [m/s^2]
        double LatTrgTol;      // |lateral acceleration| that ends it after the duration [m/s^2]
        double LatAccMinLimit; // margin above the road's own lateral acceleration [m/s^2]
        double Duration;       // of the transition [s], or the distance limit [m]
        int AccDuration;       // the duration comes from the lateral accelerations
        int Ref, RefId;        // the offset is beside a reference entity
    } LaneOffset;
    tDMLatCCtrl CCtrl;
    tDMLatRouteChg RouteChg;
    struct {
        tManTracking *Track; // owned
        char Prefix[64];     // the step's message prefix
        double Tau;          // filter time constant [s]; 1 at the start
        double TauOwn;       // its own time constant [s]
        double Offset;       // filtered target offset from the course [m]
        double OffsetPub;    // the same as published
        int End;             // the target was reached (when the step asks for it)
        int CourseIdx;       // search hint of the driver model's course
    } Tracking;
    struct {
        tManFollowTraj *Traj; // owned; the longitudinal step of a combined step shares it
        int LeftRoute;        // the vehicle's left-the-route flag was reported
        double DistStart;     // the vehicle's distance when the driver took the trajectory [m]
        double sVeh;          // the vehicle's coordinate on it in the driver's terms [m]
    } FollowTraj;
};

// One maneuver of the list.
struct tDMManeuver {
    int Number;           // index in the test run; -11 default maneuver, -1 starting maneuver
    tUDF *StartCond;      // owned, NULL without
    tUDF *EndCond;        // owned, NULL without
    int StepOffset;       // starting steps inserted ahead of the defined ones
    int LongStatus;       // DMStat_*
    int nLongDef, nLong;  // defined and held longitudinal steps
    int LatStatus;
    int nLatDef, nLat;
    tDMLongStep *Long;    // new[]
    tDMLatStep *Lat;      // new[]
    int Combined;
    int State, ExecCount; // copies from the maneuver control for the quantities
};

// Cursor of one side: maneuver and step (indices into the arrays).
struct tDMSide {
    int Man, ManPrev;   // -12 until set
    int Step, StepPrev; // array positions; -12 until set
    int StepMan, StepPrevMan; // maneuvers of Step and StepPrev (ManPrev may lie further back)
    int Attrib;
    int Pending; // step to take next cycle, -1 none
};

// User driver interface (model class 45).
struct tUserDriverIn {
    int Active, SST;
    unsigned Key;
    int GearNo, SelectorCtrl;
    double Brake, BrakeLever, BrakePark, Clutch, Gas, Rider_RollAng, Rider_RollAngVel;
};
struct tUserDriverOut {
    int SST_out;
    unsigned Key_out;
    int SelectorCtrl_out, GearNo_out;
    double Brake_out, BrakeLever_out, BrakePark_out, Clutch_out, Gas_out, Rider_RollAng_out,
        Rider_RollAngVel_out;
};
struct tUserDriverIF {
    tUserDriverIn In;
    tUserDriverOut Out;
};

// A stop of the vehicle in a measurement file, as a stop marker on the route.
struct tDMVirtStopSign {
    double s;        // route position of the vehicle front [m]
    double Duration; // how long the vehicle stood [s]
    int Kind;        // 0 stop
};

// The start pedal of a run that starts driving forward under speed control (its first
// maneuver opens with a VelControl step that drives and holds at the start speed): the pedal at
// which the power train drives the road load of the vehicle with its trailers at that speed,
// found over ramp-up cycles of the start in which the vehicle stands in its start state, so that
// the speed control starts from it instead of from no gas.
enum tDMStartPedalPhase {
    StartPedal_Off = 0,   // the run's start needs none, or none was found (no gas as before)
    StartPedal_Wait = 1,  // waiting for the operator to bring the vehicle into its start state
    StartPedal_Probe = 2, // a pedal is tried until the drive settles
    StartPedal_Found = 3, // DM.Gas holds the pedal found; the first step takes it
    StartPedal_Taken = 4  // the first step started from it
};
struct tDMStartPedal {
    int Phase;                 // tDMStartPedalPhase
    int nProbe;                // pedals tried
    int nCycle, nSteady;       // cycles of the probe, of them in a row with a settled drive
    int nSearch;               // cycles of the whole search
    double Gas;                // the probe's pedal
    double Surplus;            // drive force less road load of the last cycle [N]
    double Tail[3];            // the surplus every TailStep cycles of the probe, newest last [N]
    double Settled;            // the surplus the probe's tail runs out to, estimated [N]
    int nSettled;              // estimates of it in a row so far in this probe
    int nAgree;                // of them in a row each agreeing with the one before
    double Lo, SurplusLo;      // the bracket's end that drives too little
    double Hi, SurplusHi;      // the end that drives too much (Hi < 0: none yet)
    int Kept;                  // the end kept by the last two steps: -1 Lo, +1 Hi, 0 neither
    double GasLast, SurplusLast; // the probe before: its pedal and settled surplus [-, N]
};

struct tDrivManData {
    // maneuver list
    tManCtrl *ManCtrl;
    int nManFile; // maneuvers of the test run
    int nMan;     // entries of Man (with an appended default maneuver)
    std::vector<tDMManeuver> Man;
    // step cursors
    tDMSide Long, Lat;
    // flags
    int DebugMode;
    int QuantGroups; // 1 "DrivMan", 2 "ManCtrl"
    int HistOn;
    int Reading;     // the test run's maneuvers are being read
    // global end of the run
    double TimeLimit, DistLimit;
    tUDF *GlobalEndCond;
    // driver-model use
    unsigned char DrvLatTrq, DrvLat, DrvLongFull, DrvAdapter;
    int DriverActive; // the driver model runs on the ego route (its demands not taken yet)
    // laps
    int DriveLaps, LapNo;
    double RouteEnd, RouteStart, LapLength, LastFront, LapTime, LapStartTime, LapDist,
        LapStartDist;
    // gear tables
    int nFGears, nBGears;
    double iFGear[VhclCfg_nGearMax + 1], iBGear[VhclCfg_nGearMax + 1];
    double rotvUp[VhclCfg_nGearMax + 1], rotvDown[VhclCfg_nGearMax + 1];   // forward gears [rad/s]
    double rotvUpB[VhclCfg_nGearMax + 1], rotvDownB[VhclCfg_nGearMax + 1]; // backward gears
    // control settings
    double tClutchRelease;
    double LongDyn[8], LongDynStart[8], LatDyn[8]; // k p i d LimitLow LimitHigh tProg tKeep
    struct {
        double dtDontShift, GasReduction, tDeclutch, tKeep, tEnclutch; // end times from the start
    } AutoShift;
    struct {
        int Trgt;       // target gear (manual) or direction (AutoWithManual); 0 none
        double tStart;  // [s]
        double tLast;   // time of the last shift [s]
        double Gas0;    // gas at the shift start
        int GearChosen; // the down-shift gear was chosen in this shift
    } Shift;
    // targets ("DM.v.Trgt" ...)
    double vTrgt, vTrgtLo, vTrgtHi, vdeltaTrgt, axTrgt;
    // vehicle operator
    struct {
        tModelClassDesc Desc;
        void *Handle;
        tVhclOperator_CfgIF Cfg;
        char Finished;
        int SimState;
        int IdleActive, IdleState;
        double StartWait; // simulated time of the start ramp spent short of the target [s]
    } Op;
    double SinusFreq; // "DM.Steer.SinusFreq" [Hz]
    tUDF *TestrunCmds, *ManeuverCmds;
    // user driver
    struct {
        tModelClassDesc Desc;
        void *Handle;
        tUserDriverIF IF;
    } UDrv;
    // digital selector pulses
    struct {
        int Hold, Value;
        double t, Duration;
    } DigSel[3];
    int TrfConsider, TrfOvertake;
    int ConsiderGiveWayAsStopMarker, CalcAtStart;
    // What the driver considers of the road (DMConsider_* bits); 0 until a driver adapter sets
    // them, so stop and speed markers give no DM.StopDist, DM.StopTime, DM.SpeedLimit before.
    int ConsiderFlags;
    // lateral offset
    double LatOffStart, LatOff, LatOffTrgt;
    int IndicatorByDriver;
    // selector mapping
    struct {
        tModelClassDesc Desc;
        void *Handle;
    } Scm;
    // front and rear road positions of the body
    double sRoadFront, sRoadRear;
    // FollowTraj longitudinal deviation ("DM.sDelta")
    double sDelta;
    // stop points from a measurement file replayed along the route
    std::vector<tDMVirtStopSign> VirtStop; // in route order of the file
    int VirtStopInUse;      // the stop-marker search takes them
    int IgnoreRouteMarkers; // the route's own markers give way to the measured stops
    tDMStartPedal StartPedal;
};

extern tDrivManData drivMan;
extern int _UserDriverDebug; // non-zero: trace lines of the user driver

// Frees what the run built: steps, conditions, maneuver control, history (logged).
void drivMan_Delete(void);
int DrivMan_AcceptsOldJump(void); // "DrivMan.AcceptDMjmpMsg"

// ---- services (history, labels, laps, debug mode) ----

void DM_SetDebugMode(const char *text);
void DM_logErrInit(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// A simulation error (class EC_Sim): the message function through which the maneuver
// utilities (reference entities, tracking) report failures of the ego vehicle's steps; 0.
int DM_logErrSim(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int DM_ManNo_Ext2Int(int n);
tDMLabel *DM_AddLabel(tDMLabel *labels, int *count, const char *name, int man, int step, int kind);
const tDMLabel *DM_FindLabel(const char *name, int man);
int DM_CheckLabel(const char *name);
int DM_LabelExists(const tDMManeuver &m, int nSteps, const char *name, int kind);
void p_DM_Lap_Init(int routeId);
double DM_Check_sRoute(double s);
int DM_Mode_ExtInp_DM2ExtInp(int mode);
void DM_Hist_New(int nMan, const tManSMParam *settings);
void DM_Hist_Add(int longMan, int longStep, int latMan, int latStep);
void DM_Hist_Log(void);
void DM_Hist_Cleanup(void);
double DM_VhclsRoadFrontRear_Calc(double s);
// Error count of the parameter files plus the log, for "did this step log an error".
int DM_ErrCount(void);
// The instance of model class cls that the test run names under prefix ("<prefix>.Kind",
// default kind defKind): its parameters bound to the parameter-file id of part, its kind looked
// up (an unknown one logged with the prefix), made by callNew with the parameters and the key
// the kind reads itself by ("FileIdent" for parameters in a file of their own, else
// "<prefix>.Kind"), recorded with the binding, its quantities declared. The kind "null" makes
// nothing when nullIsNone. 1: nothing made; 0 made; -1 failure (a kind without Delete fails
// too). desc and handle keep what was made, for the caller's clean-up.
int dm_ModelInstance_New(tInfo *tr, int cls, const char *prefix, const char *part,
                         const char *defKind, bool nullIsNone, tModelClassDesc &desc,
                         void *&handle,
                         const std::function<void *(const tModelClassDesc &, tInfo *, const char *)> &callNew);
// The operator holds pedals and steering: active and not finished with its task.
int DM_OperatorHolds(void);

// ---- checked reads of the maneuver definition ----
// A value the reads refuse is logged with its key and file ("..., key '<key>', file '<file>'",
// EC_Init, counted), so that the definition fails by its error count; the result is then false
// and *v the default. A missing or empty key gives the default (also for inf NULL).

// An optional number that must be a finite number of at least lo.
bool dm_GetNum(tInfo *inf, const char *key, double def, double lo, double *v);
// An optional whole number within lo .. hi, as iGetIntIn reads it ("12abc" or "1.5" is none).
bool dm_GetInt(tInfo *inf, const char *key, int def, int lo, int hi, int *v);
// Whether the words of a step text (a Dyn text, a Manual channel) that are numbers are finite
// numbers; a word such as "nan", "inf" or "1e999" is refused with the text, the message naming
// pre (the step) and the key.
bool dm_DynFinite(tInfo *inf, const char *key, const char *pre, const char *text);

// ---- steps ----

tDMLongStep *DM_Long_New(int man, int n);
int DM_Long_Init(tInfo *inf, tDMLongStep *step, int man, int stepNo, const char *prefix);
int DM_Long_Calc(tDMManeuver *m, double dt);
void DM_Long_Clear(tDMLongStep *step);
void DM_Long_Delete(tDMLongStep *step);
int DM_Long_DefaultManStep_New(tDMLongStep *step);
// The longitudinal step kinds that the driver model drives.
bool DM_Long_NeedsDriver(int kind);
void DM_Long_Log(const tDMLongStep *step);
// The driver model's velocity function of a Tracking step (data: the step): the tracking law
// over the look-ahead time gives speed and acceleration; 0, or -1 with both 0.
int dm_Long_Tracking_VelCalc(void *step, tQORDrvVelFcnRec *rec);

tDMLatStep *DM_Lat_New(int man, int n);
int DM_Lat_Init(tInfo *inf, tDMLatStep *step, int man, int stepNo, const char *prefix);
int DM_Lat_Calc(tDMManeuver *m, double dt);
void DM_Lat_Clear(tDMLatStep *step);
void DM_Lat_Delete(tDMLatStep *step);
int DM_Lat_DefaultManStep_New(tDMLatStep *step);
// The lateral step kinds that the driver model steers.
bool DM_Lat_NeedsDriver(int kind);
void DM_Lat_Log(const tDMLatStep *step);

// Shared by both sides: common keys of a step (limits, attribute, end condition, label); 0, -1
// (the end condition does not compile) or -2 (a bad label). kind 0 longitudinal, 1 lateral.
int dm_Step_InitCommon(tInfo *inf, tDMStep *s, int man, int stepNo, const char *prefix, int kind);
// Commands of a step from "<prefix>Cmds"; 0 or -1.
int dm_Step_InitCmds(tInfo *inf, tDMStep *s, int man, int stepNo, const char *prefix);
// The read of a step, read(), whose memory ran out: -1, said with the step ("Man %d, Step %d:
// Out of memory reading the step"); what the step took before stays with it for its delete.
int dm_Step_OutOfMemory(int man, int stepNo);
template <class Read>
int dm_Step_ReadGuarded(int man, int stepNo, Read read)
{
    try {
        return read();
    } catch (const std::bad_alloc &) {
        return dm_Step_OutOfMemory(man, stepNo);
    }
}
// Whether a running step goes on after this cycle's calculation r (the end test).
bool dm_Step_GoesOn(tDMStep *s, double dt, int r);
void dm_Step_Delete(tDMStep *s);
// The current step of a side, or NULL.
tDMLongStep *dm_CurLongStep(void);
tDMLatStep *dm_CurLatStep(void);

// ---- the start pedal (DrivMan_StartPedal.cpp) ----

// The band about a VelControl target within which the speed control drives and holds [m/s].
double dm_VelCtrl_Band(double vTrgt);
// At the end of the maneuver definition: whether the run's start looks for its pedal.
void dm_StartPedal_New(void);
// Each StartSim cycle after the operator: the start state, the probes, the ramp-up held while
// they run.
void dm_StartPedal_Calc(void);
// The search's first probe (no gas), once the vehicle stands in its start state.
void dm_StartPedal_Begin(void);
// One cycle of the search on the drive force at the tires and the road load this cycle's state
// gives [N]: the probe's pedal is kept, replaced by the next one, or found (then DM.Gas holds
// it), at the latest in the search's DM_StartPedalCyclesMax-th cycle.
void dm_StartPedal_Step(double drive, double load);
constexpr int DM_StartPedalCyclesMax = 600; // cycles the whole search takes at most
// At a VelControl step's start: true once, for the run's first step, when a start pedal was
// found (DM.Gas holds it).
bool dm_StartPedal_Take(const tDMLongStep *s);

// ---- lateral steps on the route (SteerControl, RoutingChange) ----

// Reads a SteerControl step (args: the Dyn text after the word) and makes its road handle
// "SteerControl", bound to the ego route when there is one; 0 or -1 (logged).
// args: the step's text after its kind word, of key (its refusals prefixed pre)
int dm_Lat_CCtrl_Init(tInfo *inf, tDMLatStep *step, const char *args, const char *key, const char *pre);
// Start of a SteerControl step: the handle follows the ego route, the estimates are seeded and
// the loop states reset; 0 or -1 (logged).
int dm_Lat_CCtrl_CalcStart(tDMLatStep *step, double dt);
// One cycle: the steering-wheel angle or torque into DrivMan; 0, or -1 when the route
// evaluation fails (logged). Never ends the step.
int dm_Lat_CCtrl_Calc(tDMLatStep *step, double dt);
// Makes a step's road handle follow the current ego route (what: the step kind in messages);
// 0 or -1 (logged with msgPrefix).
int dm_RouteEval_ChangeRoute(tRoadEval *h, const char *msgPrefix, const char *what);
// Makes a step's road handle at reading (name: also the first argument of its messages; mode and
// evaluation flags of RoadNewRoadEval) and binds it to the ego route when there is one, with the
// route option; 0, or -1 ("%s: failed to get road handle", "%s: failed to select route %d").
int dm_Lat_NewRoadEval(tDMLatStep *s, const char *name, int mode, int flags, int routeOpt);
// The lateral offset (DrivMan_LatOffset.cpp): the LaneChange step's road handle (at reading;
// -1 logged), the offset's start by the step's kind (LaneChange, Driver; -1 when the handle
// cannot follow the route) and its move along the step's transition in the cycle.
int dm_Lat_LaneChange_NewEval(tDMLatStep *s);
int dm_Lat_Offset_Start(tDMLatStep *s);
void dm_Lat_Offset_Move(const tDMLatStep *s);
// The LaneOffset step's road handle "LaneOffset", bound to the ego route when there is one
// (at reading); 0 or -1 (logged).
int dm_Lat_LaneOffset_NewEval(tDMLatStep *s);
// Start of a LaneOffset step with the driver model: start and target of the offset (beside
// the reference entity when the step has one), the duration of its transition, the driver's
// lateral acceleration looked up. 0 (also when the vehicle is not on the route: the step is
// ignored with a warning and the offset stays), -1 when the handle cannot follow the route or
// the reference fails (logged).
int dm_Lat_LaneOffset_CalcStart(tDMLatStep *s);
// 1 once a LaneOffset timed by lateral accelerations is over: its duration passed and the
// driver's lateral acceleration within LatTrgTol; else 0.
int dm_Lat_LaneOffset_End(const tDMLatStep *s, double dt);
// Reads a RoutingChange step under prefix; 0 or -1 (logged).
int dm_Lat_RoutingChange_Init(tInfo *inf, tDMLatStep *step, const char *prefix);
// Start and cycle of a RoutingChange step; they act only with the driver model. 0 or negative.
int dm_Lat_RoutingChange_CalcStart(tDMLatStep *step);
int dm_Lat_RoutingChange_Calc(tDMLatStep *step, double dt);
// Takes the ego vehicle onto the step's target route once the course is switched: the
// vehicle at (s, t) on it; DrivMan's route, laps and road positions follow and every observer
// is told. 0, or the first failing observer's result.
int dm_Lat_RoutingChange_Switch(tDMLatStep *step, double s, double t);

// ---- inputs from file ----

// Fills the n (1 or 2) starting steps of maneuver man from the start values of the loaded
// input file: a steering step to its start angle and a speed-control step to its start speed,
// as they are needed (records 0 .. n-1 of lng and lat, cleared before). 0, -1 for another n or
// a parameter set that cannot be made, or the failing step reader's result.
int DM_ExtInp_ConfigStartSteps(int man, int n, tDMLongStep *lng, tDMLatStep *lat);
// At the test-run start, after the maneuvers were read (nMan of the file): the starting steps
// put ahead of the maneuver that replays the file first. 0, -2 on failure (logged).
int dm_ExtInp_StartSteps_New(int nMan);

// At the test-run start, with a measurement file replayed along the route that has a speed
// channel: its standstills as virtual stop signs ("DrivMan.IFFStop.vStand" [km/h] and
// "DrivMan.IFFStop.Search2Zero" of the test run tr). 0, -1 when memory runs out (logged).
int dm_ExtInp_VirtStopSigns_New(tInfo *tr);

// ---- step commands ----

tDMTaskCmd *p_DM_TaskCmd_New_Txt(int *count, int manNo, int stepNo, const char *const *lines);
void p_DM_TaskCmd_SetExtInp(int count, const tDMTaskCmd *cmds, int *flag);
void p_DM_TaskCmd_Restart(tDMTaskCmd *cmds, int count);
void p_DM_TaskCmd_Handle(tDMTaskCmd *cmds, int count, double stepTime, double stepDist);
void p_DM_TaskCmd_Delete(tDMTaskCmd *cmds, int count);
void p_DM_RdMarkerCmd_Handle(const char *text);

// ---- road markers along the ego route ----

// The trigger point of the trigger markers ("DM.TriggerPoint."): id of the last trigger (-1
// none), time and distance since the last reset, and the time and distance of that reset.
struct tDMTriggerPoint {
    int Id;
    double Time, Dist;     // [s], [m]
    double tReset, DistReset;
};
extern tDMTriggerPoint DM_TriggerPoint;

// The handles of the command, jump and trigger markers on the route (the first route of the
// road for a negative id), of the stop and speed markers when the driver considers them; 0, -1
// for a bad preview distance. Nothing without a route.
int p_DM_RdMarkers_New(tInfo *tr, int routeId);
// Every handle at route position s (its evaluation reset on routeId when that is not negative),
// trigger point and stop state reset; 0, or -1 when a reset failed.
int p_DM_RdMarkers_Init(int routeId, double s, double front);
void p_DM_RdMarkers_Calc(double front); // per cycle with the front's route position
void p_DM_RdMarkers_Delete(void);
void p_DM_RdMarkers_DeclQuants(void);
int p_DM_RdMarkers_GetTriggerPoint(void); // lap of the next trigger marker, -1 none

// One marker type along the route: NULL for a type the road does not know or memory.
struct tDMRdMarker;
tDMRdMarker *RM_New(int type, int routeId);
int RM_Init(int routeId, double s, tDMRdMarker *h); // 1 a marker ahead, 0 none, -1 reset failed
int RM_Route_Next(tDMRdMarker *h);                  // 1 the next marker found, 0 none
