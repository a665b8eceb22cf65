// Driver-model library, inside: the driver object behind the public record, the road handle with
// the imported route, the course and the speed profile, the numeric tools (splines, tables, ring
// buffers, filters) and the functions the library's modules share. Nothing here is the host's.
#pragma once

#include "driver/qordrv/qordriver.h"

#include <cstdio>

// ---- message helpers ----

// The continuation line every report ends with.
#define QORDRV_FN(name) QORDrv_ThrowEx(10, "Function: %s", name)

// ---- numeric records ----

// A cubic spline or a piecewise-linear table over ascending knots. Spline on interval i:
// a_i + b_i e + c_i e^2 + d_i e^3 with e = u - x_i, u = x / xScale - xOffset; the value returned
// is (spline + yOffset) * yScale. Linear tables use a (values) and b (slopes) and no scales.
struct tQORDrvSpline {
    int n;            // number of knots, at least 1
    int hint;         // linear tables: interval of the last evaluation
    int equidistant;  // 1: index from x0 and invDx (no generator sets it)
    double x0;        // first knot
    double invDx;     // inverse knot distance
    double *x;        // knots (owned when present; else the caller passes them)
    double *a, *b, *c, *d; // coefficients (c, d absent in linear tables)
    double xScale, yScale;   // 1 unless set
    double xOffset, yOffset; // 0 unless set
};

enum { QORDRV_RBUF_N = 1024 };

// What a time ring buffer holds besides its samples: where they lie and what reading them adds.
struct tQORDrvRBufHead {
    int Id;           // identifier given at initialisation
    int iOldest;      // slot of the oldest sample
    int iNext;        // slot the next sample goes to; == iOldest: empty
    int iHint;        // position of the last interval found, counted from iOldest
    double ValOffset; // added to every value read
    double Integral;  // running integral of the averaging buffer
    int MinFalling;   // minimum buffer: 1 while the values fall
    double PendingT;  // minimum buffer: time of the pending candidate
    double PendingV;  // minimum buffer: value of the candidate (averaging buffer: initial value)
};

// A time ring buffer of (time, value) samples, at most 1023 of them.
struct tQORDrvRBuf : tQORDrvRBufHead {
    double t[QORDRV_RBUF_N]; // sample times, increasing from the oldest
    double v[QORDRV_RBUF_N]; // sample values minus the offset at the time of writing
};

// What a ring buffer that takes at most one sample a step carries from one accepted step to the
// next without copying its samples: its head and the one slot the next sample overwrites (an
// append writes at iNext and, the buffer full, drops the oldest by moving iOldest only).
struct tQORDrvRBufKept {
    tQORDrvRBufHead Head; // the head as the accepted step starts
    double t, v;          // the slot at Head.iNext then
};

// State of the two-stage lead filter: at the start of the step and after its last evaluation.
struct tQORDrvTP {
    double y1Prev, y2Prev; // previous first and second stage
    double y1, y2;         // current first and second stage
};

// action situation and lateral control state
#include "driver/qordrv/DrvLat.h"

// ---- road handle ----

typedef int (*tQORDrvDetectLCFunc)(double ds, const double *pos, double *offset);

// The state of a task handed to the worker thread (the course generation and its deletion, the
// speed profile, the learning's test roads, courses, power map and aero identification), read
// and written atomically.
enum tQORDrvWorkState {
    WorkIdle = 0,      // none, or its result taken
    WorkHandedOut = 1, // handed out, running
    WorkDone = 2,      // finished, its result waiting
};

// The vehicle class of the knowledge (Knowl.Vhcl.Class); other values drive as a car.
enum tQORDrvVhclClass { VhclCar = 0, VhclTruck = 1, VhclMCycle = 2, VhclTrailerComb = 33 };
// The gearbox kind the host gives (GearBoxKind).
enum tQORDrvGearBoxKind { GearBoxNone = 0, GearBoxManual = 1, GearBoxAutoManual = 2, GearBoxAuto = 3 };
// The driven axles of the knowledge (Knowl.Vhcl.DrivelineKind).
enum tQORDrvDriveline { DrivelineFWD = 0, DrivelineRWD = 1, DrivelineAWD = 2 };

// Which acceleration limit the identification over the speed classes learns (Learn.AeroKind);
// they follow each other in this order.
enum tQORDrvAeroKind { AeroAccel = 1, AeroBrake = 2, AeroLateral = 3 };

// A driving order the host adds (lad_ID, lod_ID of its order record).
enum tQORDrvOrderId {
    OrderNone = -1,        // no order
    OrderUserFunction = 10, // the host's course or velocity function
};

// What the lateral control takes up at its next cycle after a lite task or an order ended
// (Lite.LatReinit): the number of what it follows then (tQORDrvLatMode) plus one.
enum tQORDrvLatReinit {
    ReinitNone = 0,   // nothing
    ReinitCourse = 1, // the driver's course, from where the vehicle is
    ReinitFcn = 3,    // the host's course function, from the vehicle's course coordinate
};

// How far a route is made into a course (tQORDrvRoad::State).
enum tQORDrvCourseState {
    CourseEmpty = 0,      // empty
    CourseRoadStored = 1, // the road stored
    CourseGenerated = 2,  // the course generated
    CourseProfiled = 3,   // course and speed profile
};


// The imported route with its course and speed profile. Arrays come from the accounted memory,
// each holding exactly its count of entries.
struct tQORDrvRoad {
    int State;        // tQORDrvCourseState
    int nPoints;      // road points, later course points
    double *s;        // course coordinate, ascending [m]
    double *x, *y;    // global position [m]
    double *wLeft, *wRight; // distance to the left and right border of the drivable width [m]
    double *Weight;   // weight of each point in the course spline
    int Equidistant;  // 1: segment index = integer part of s - sFirst
    double sFirst;    // first coordinate
    double sLapBeginRef, sLapBegin, sLapEndRef, sLapEnd, sMax; // lap begin, lap end, last point [m]
    int nZ;           // elevation profile: sparse (s, z) points
    double *sZ, *z;
    int nLatInc;      // lateral-inclination profile: sparse (s, tan of the bank angle) points
    double *sLatInc, *LatInc;
    int nSpeedLim;    // speed limits from their course coordinate [m/s]; 999: none
    double *sSpeedLim, *vSpeedLim;
    int nSpeedExt;    // external speed table [m/s]
    double *sSpeedExt, *vSpeedExt;
    tQORDrvSpline *SpGenX, *SpGenY, *SpGenV; // generated course x(s), y(s), speed profile
    tQORDrvSpline *SpX, *SpY, *SpV;          // active course x(s), y(s), speed profile
    int iBOLap, iEOLap;  // points where the lap begins and ends
    tQORDrvRouteEvalSTFunc RouteEvalST;      // the six road callbacks
    tQORDrvRouteGetXYZFunc RouteGetXYZ;
    tQORDrvRouteEnvFunc RouteEnv;
    tQORDrvRouteLengthFunc RouteLength;
    tQORDrvRouteClosedFunc RouteClosed;
    tQORDrvRoadLeftHandTrafficFunc RoadLeftHandTraffic;
    int *PointFlags;     // per point; bit 0: limited by the external speed table
    int nGates;          // the pylon gates of the route, in its order
    double *GateS;       // course coordinate of each gate [m]
    double *GateX, *GateY; // its centre [m]
    double *GateW;       // half its free width, as the course takes it [m]
    tQORDrvSpline *TabRoad2SDC, *TabSDC2Road; // coordinate conversions
    int Hint[60];        // remembered indices: 0..29 road -> course, 30..59 course -> road
    double LapLenCourse, LapLenRoad;        // one lap (or the whole route) in both coordinates
    double sCourseTableMax, sRoadTableMax;  // largest coordinates of the tables
    int LapFlag;         // 1: the route is driven in laps
    tQORDrvDetectLCFunc DetectLC; // lane-change detection of the host, null when none
};

// ---- planning interface records ----

// What course generation needs of the driver object.
struct tQORDrvSDCIF {
    int AtStart;        // simulation time below 0.1 s
    int FixedStart;     // learning controller dynamics or vehicle limits: start at the first point
    int LearnMaxSpeed;  // learning the maximal speed
    double sStart;      // the vehicle's course coordinate at the start [m]
    double xStart, yStart; // start position [m]
    double tStart;      // lateral course offset at the start [m]
    double VehWidth;    // vehicle width [m]
    double VehFront, VehRear; // from the driver's reference point to the front and the rear end [m]
    double WheelBase;   // at least 2 m
    const tQORDrvCoursePar *CoursePar;
    double vCruise;     // cruising speed [m/s]
    double axMax;       // maximal longitudinal acceleration (positive) [m/s^2]
    double axMin;       // maximal longitudinal deceleration (negative) [m/s^2]
    int Verbose;        // operating mode 1001
    int Store;          // write the diagnostic course file
    const char *FName;  // base of the diagnostic file names
};

// What speed planning needs of the driver object.
struct tQORDrvSDVIF {
    double sAct;            // the vehicle's course coordinate [m]
    double vAct;            // the vehicle's speed [m/s]
    int Regen;              // a regeneration runs: no course state required
    int LapDriving;         // the road handle's lap flag
    int SpeedFromRoad;      // 0 ignore, 1 take, 2 limit, 3 scale by the route speed table
    int LatInclFromRoad;    // correct the lateral limit for the lateral inclination
    int GripLimit;          // traction limit of the acceleration ellipse
    double vCruise;         // cruising speed [m/s]
    double dtMinAccelDecel; // minimal duration of an acceleration-deceleration bump [s]
    double Road3DRedCoef;   // reduction coefficient of the 3D corrections
    tQORDrvSpline *SpAxAcc; // maximal acceleration over speed
    tQORDrvSpline *SpAxDec; // maximal deceleration over speed (negative)
    tQORDrvSpline *SpAy;    // maximal lateral acceleration over curvature
    tQORDrvSpline *GGExpAcc, *GGExpDec; // g-g exponent over speed (linear tables)
    double CF_axy;          // driving-character factor on the acceleration limits
    double CF_GGExp;        // driving-character factor on the g-g exponent
    double WheelBase;       // at least 2 m
    double Mass;            // [kg]
    double LenRear;         // centre of gravity to rear axle [m]
    double hCOG;            // height of the centre of gravity [m]
    int DrivelineKind;      // 0 FWD, 1 RWD, 2 AWD
    int Store;              // write the diagnostic speed file
    const char *FName;      // base of the diagnostic file name
};

// Analytic speed function of the learning procedures.
// The analytic speed function's mode: what the learning's test profile asks for.
enum tQORDrvAnaFMode {
    AnaFNone = 0,     // speed 0
    AnaFConstant = 2, // the initial speed
    AnaFSpline = 4,   // the speed change of its spline
};

struct tQORDrvAnaF {
    int Mode;             // tQORDrvAnaFMode
    double dv;            // speed change of the programme [m/s]
    double vIni;          // initial speed [m/s]
    double sSpBegin;      // where the spline begins [m]
    double sStart;        // where the start speed is captured [m]
    double sConstEnd, sTransEnd, sEnd; // end of constant section, transition, programme [m]
    tQORDrvSpline *Sp;    // active analytic spline
    tQORDrvSpline *SpGen; // generated analytic spline
    int EndReached;       // the course coordinate passed sEnd
    double vStart;        // captured start speed [m/s]
};

// ---- longitudinal control: its state record and functions ----
#include "driver/qordrv/DrvLong.h"
// ---- longitudinal learning: its state record and functions ----
#include "driver/qordrv/LearnProcLong.h"
// ---- reaction to traffic: its state record and functions ----
#include "driver/qordrv/DrvTraffic.h"

// The learning's step within its phase and its critical situation: what the critical-situation
// watch moves, a part of the learning's state and of the watch's kept record.
struct tQORDrvLearnStepState {
    double tPhaseStart; // start of the current learning phase or its step [s]
    int LPhaseStep;     // step within the phase (tQORDrvLearnStep)
    int kritflag;       // critical situation (tQORDrvCritState)
};

// The learning's lateral maneuver: its start time and the steer-back's state, which the ramp,
// the steering step and the steer-back move on every evaluation; a part of the learning's state
// and of the maneuver's kept record (LearnManeuverKept). The steer-back's gain filter commits
// its own start.
struct tQORDrvLearnManeuver {
    double tLatStart;      // start of the current lateral maneuver [s]
    int SteerBack;         // steer-back state (tQORDrvSteerBack)
    double SteerBackAmp;   // its amplitude [rad]
    double SteerBackAyRef; // its lateral acceleration reference [m/s^2]
    double SteerBackGain;  // its output gain against over-steering
};

// ---- the driver object ----

// One zero-filled allocation per test run; its public record comes first, so that the host's
// pointer to tQORDrvDr is the object's address.
struct tQORDrv {
    tQORDrvDr Dr;                     // the host's record
    tQORDrv *Self;                    // the object itself
    tQORDrvParamReadFunc ParamRead;   // callbacks
    tQORDrvSDCVWriteFunc SDCVWrite;
    tQORDrvKnowlWriteFunc KnowlWrite;
    tQORDrvObjByLaneFunc ObjByLane;
    int ErrInd;                       // error indicator

    // working settings, as QORDrv_ParamSet took them over (tables and per-gear arrays by count)
    tQORDrvParam Prm;
    double vRandomAmp;      // amplitude of the random speed variation [m/s]
    double tRandomPeriod;   // its period [s]
    int ManualShift;        // the driver declutches and shifts itself
    double WheelBase;       // max(2, |LenFront| + |LenRear|) [m]
    double VhclLength;      // max(2, |front end| + |rear end|) [m]
    double VhclWidth;       // |left end| + |right end| [m]
    double tExcitLat;       // excitation duration of the lateral learning [s]
    int MultiStepCnt;       // multi-step cycle counter

    tQORDrvRoad *Road;      // road handle of the run
    tQORDrvRoad *Road2;     // road handle of a course generated while driving

    // course and speed planning
    double sStartSDC, tStartSDC, xStartSDC, yStartSDC; // start values for course planning
    tQORDrvSpline *SpAxAcc, *SpAxDec, *SpAy;  // acceleration characteristics (longitudinal set-up)
    tQORDrvSpline *GGExpAcc, *GGExpDec;       // g-g exponent tables
    double CF_axy, CF_GGExp; // driving-character factors of the speed planning (1 by default)
    int RegenSDV;           // a speed-profile regeneration runs
    int TaskState;          // worker task state word (tQORDrvWorkState)
    tQORDrvAnaF AnaF;       // analytic speed function of the learning procedures
    tQORDrvAnaF AnaFIn;     // the profile task's copy of its parameters, taken at the hand-over
    int iSDVInfoV, iSDVInfoA, iSDCInfo, iSDCInfoZ; // remembered indices of the result-file queries
    int ClampFlag;          // longitudinal control: hold the profile from sClamp on
    double sClamp;
    double SpeedFactor;     // race optimisation: factor on the active profile (value 5)
    double RaceOptVal, RaceOptAcc; // race optimisation: its value of this step and the
                                   // accumulation over the lap (values 3 and 4)
    int nNewLap;            // speed profiles regenerated at a new lap
    int DriveDir;           // driving direction +1 / -1
    double vact;            // current speed [m/s]
    int LearnPhase;         // learning phase (tQORDrvLearnPhase)
    int LatControlMode;     // what the lateral control follows (tQORDrvLatMode)
    int StandStillSteering; // the host's standstill-steering mode as taken over
    double yOffsetFilt;     // filtered lateral offset target [m]
    double SpeedOffsetFilt; // filtered speed offset target [m/s]
    tQORDrvTP yOffsetTP, SpeedOffsetTP; // their filters (committed and trial state)
    double tyOffset;        // last time the lateral offset was set [s]
    int yOffsetFlag;        // a lateral offset is requested
    int GateOffsetReported; // the offset taken out within the pylon course ahead was reported
    double tRandom;         // time of the last random draw [s]
    int RandomSeed;
    double vRandom;         // random speed offset [m/s]

    // course offset of the reaction to traffic
    struct tQORDrvReConOffset {
        int ShiftActPath;       // path-shift kind
        int nLane;              // lanes by which the driven path lies beside the course
        double ShiftOffset;     // ShiftActPath.Offset [m]
        double LaneWidth;       // [m]
        double SDCOffset;       // internal course offset [m]
        double SDCOffset_trgt;  // its target [m]
        double SDCOffset_f;     // filtered manoeuvre offset [m]
        tQORDrvTP OffsetTP;     // filter of the course offset
        double RouteLCOffset;   // route lane-change offset [m]
        int LeftHandTraffic;    // the road is driven on the left
        tQORDrvTP AllTP;        // filter of the applied offset (committed and trial)
        double SDCOffset_all;   // applied course offset [m]
    } ReCon;
    tQORDrvTraffic Trf;     // perception, targets and following of the reaction to traffic
    // the reaction to traffic as the last accepted step began it: its state, the course offset
    // and the lateral task of the host's record (qorDrv_TrafficStepStart); the picture as it was
    // before the step's first evaluation perceived anew, and whether it did
    tQORDrvTrfState TrfKept;
    tQORDrvReConOffset ReConKept;
    int Task_latKept;
    tQORDrvObjByLane TrfOutKept;
    int TrfPerceivedAcc;
    // the special traffic log (operating modes 5678 and 56789): time of its last block; outside
    // the kept state, as a block once written is not taken back by a repeat [s]
    double tTrfLog;

    // controller start values
    double pik0;                      // base factor of the lateral controller gain
    double tLatGainFast, tLatGainSlow; // time constants of the lateral gain adaptation [s]
    double tLonGainFast, tLonGainSlow; // ... of the longitudinal gain adaptation [s]
    tQORDrvRBuf PreCorrMin[2];        // minimum-tracking pair of the lateral preview correction
    tQORDrvRBuf PreCorrAve;           // its averaging buffer (0.5 s)

    // cycle bookkeeping
    double t;               // current time [s]
    double sAct;            // course coordinate of the vehicle [m]
    double dt, rdt;         // step size [s] and its reciprocal
    double tLastEval;       // time of the last evaluation [s]
    double tLastAcc;        // time of the last accepted step [s]
    int Accepted;           // this cycle's step is accepted
    int InputFiltersInit;   // the input filters have been initialised
    int Stop;               // the driver has stopped
    // the stop as a step's first evaluation found it: a repeat takes back a stop that only the
    // rejected evaluation's roll-over set
    int StopKept;           // the stop flag as the step's first evaluation began
    int ErrIndKept;         // the error indicator then
    int StopByStepRoll;     // the stop came from a roll-over found in this step's evaluations
    int PhaseKept;          // the learning's phase as the step's first evaluation began
    int AbortedKept;        // the learning's early end (CritSit.Aborted) then
    int RollOverSaid;       // an evaluation of this step has said its roll-over
    double tStop;           // time of the last evaluation whose longitudinal half ran [s]
    double sLearnSDV, sLearnSDVAcc; // start of the learning speed profile, at the last accepted step
    int DriveModeAcc;       // the host's drive mode of the last evaluation
    int DriveModeKept;      // its value as the last accepted step began
    double vTargetRL;       // rate-limited target speed [m/s]
    double vTargetRLKept;   // its value as the last accepted step began [m/s]
    double vTarget;         // target speed of the longitudinal control [m/s]
    double Accel, Decel;    // the maneuver's accelerations as taken over [m/s^2]
    double sActStep;        // the course coordinate as the accepted step began [m]
    double StopDistStep;    // the stop distance on the course as the step's first evaluation took it [m]

    // the sum check of operating mode 6666: what the evaluations gave, summed up from the start
    // (cleared by QORDrv_Init, reported by QORDrv_Finish)
    struct tQORDrvSumCheck {
        double Dt;                   // step sizes [s]
        double StWhlAngle, StWhlTorque, RiderRollAngle; // magnitudes of the steering outputs
        double gps, bpk, bhk, kps;   // gas, brake, brake lever, clutch outputs
        double GearNo;               // gear number outputs
        double ax_l, ay_l;           // magnitudes of the accelerations in the driving direction
        double LatDev, DevVel;       // magnitudes of the lateral and the speed deviation
        double vact;                 // magnitudes of the speed
        // the four summaries (values 25 to 28): all, all_lon, all_lat, all_Dev
        double all, Longitudinal, Lateral, Deviation;
    } SumCheck;

    // actuators: current values (internal pedal scale) and those kept for the fade-out
    double StWhl[3];        // steering-wheel angle, velocity, acceleration
    double StWhlTrq;        // steering-wheel torque [Nm]
    double RollRider[3];    // rider roll angle and derivatives
    double Gas, Brake, BrakeLever, Clutch, BrakePark; // internal pedal scale
    double GasOut, BrakeOut; // gas and brake on the outside pedal scale
    double GearNo, GearNoTrgt;
    int Selector;
    double LastStWhl, LastStWhlTrq, LastRoll, LastGas, LastBrake, LastBrakeLever;

    // action situation, lateral control
    tQORDrvActSit AS;
    tQORDrvLat Lat;
    double SteerTrqDrv;     // the driver's steering torque: SteerTrq less StWhlTorqueIn [Nm]
    double SlipAbs[4], AlphaAbs[4]; // magnitudes of the wheel slips and slip angles
    int ManualShiftReqDrv;  // the manual-shift request as taken over at the last accepted step
    int ManualShiftReqPrev; // ... at the accepted step before
    // longitudinal control: set-up, preview, pedal controller, shift times
    tQORDrvLong Long;
    // preview-time defaults of the set-up (qorDrv_PreviewDefaults)
    struct {
        double tPreview, tYawPro, tPreDyn; // lateral preview, yaw response and compensation [s]
    } PreviewDflt;
    // learning: power map on its engine-speed grid, the phases' engine-speed grid, the state of
    // the learning procedures and of the identification of the acceleration limits; its step
    // and critical situation are a part of the critical-situation watch's kept record
    struct tQORDrvLearn : tQORDrvLearnStepState, tQORDrvLearnManeuver {
        int CH_MinInd, CH_MaxInd;  // lowest and highest grid index that got a sample (fresh: 100, 0)
        int PwrMapHint;            // grid index of the previous sample
        int PwrMapReorg;           // 1 once the first-gear row went to the reorganisation
        int PwrMapState;           // power map task (tQORDrvWorkState); while it is handed
                                   // out the task alone reads and writes the map
        double PwrMapIn[3];        // the task's copies at its hand-over: the engine speed of
                                   // the first gear's peak power and of the vehicle [rad/s],
                                   // the driver time [s]
        double PwrMapN[100];       // engine-speed grid of the power map [rad/s]
        double PwrMap[33][100];    // power per forward gear and grid point [W]
        // per gear: the highest engine speed reached, after the evaluation the optimal upshift
        // engine speed; the optimal downshift engine speed (knowledge nEngine.MaxSpeed) [rad/s]
        double nmax[33], nmin[33];
        int Hybrid;                // the power train is more than a plain engine
        double nGrid[7];           // engine speeds of the learning phases n(1/8) .. n(7/8) [rad/s]
        int SubState;   // sub-state of the running learning procedure (tQORDrvLearnSubState)
        int Gear;                  // current learning gear (the number of gears to learn is
                                   // Prm.Adapt.nFGears, the count of the learned per-gear tables)
        int RoadTask, CourseTask;  // test road and course tasks (tQORDrvWorkState)
        double RoadIn[7];          // the test-road task's copies at its hand-over: speed [m/s],
                                   // lateral limit [m/s^2], course coordinate [m], x, y [m],
                                   // driving direction [rad], driver time [s]
        double sRoadEnd;           // end coordinate of the generated test road [m]
        double sMnv[2];            // course coordinates kept for the maneuver (start, end) [m]
        tQORDrvTP SteerBackGainTP; // the steer-back's gain filter
        double GasGain, BrakeGain; // slip limitation gains of gas and brake
        tQORDrvTP GasGainTP, BrakeGainTP;
        double SlipBrakePrev;      // braking slip of the previous limitation
        double StWhlPrev[2];       // steering angle and velocity kept before the accepted step
        // identification of the acceleration limits over the speed classes (Long.MapV ...)
        int Class, ClassPrev, ClassLo, ClassHi; // current, previous, lowest and highest visited
        double tAero;              // sample timer [s]
        double tAeroKept;          // the timer as the last accepted step began [s]
        int tAeroReset;            // a sample of this step restarted the timer (a repeat keeps it)
        double vSeen;              // highest speed seen [m/s]
        int AeroKind;              // which limit is identified (tQORDrvAeroKind)
        int AeroState;             // aero task (tQORDrvWorkState; done: new splines ready);
                                   // the class maps are the task's until it is done
        // what a sample changes, kept as the step's first sample takes it, so that a repeat
        // takes the sample back and samples from where the step began (qorDrv_AeroStepStart)
        struct tQORDrvAeroKept {
            int Open;              // the step began with the fit idle and has begun none
            int Saved;             // a sample of this step is kept here
            int Class, ClassPrev, ClassLo, ClassHi;
            double vSeen;          // [m/s]
            int nCell;             // the classes the sample may change: its own, the previous
            int Cell[3];           // one (race adaption) and class 0, or none (nCell 0)
            double Ax[3], AxMin[3], Ay[3]; // their limits in Long.MapAx, MapAxMin, MapAy [m/s^2]
            tQORDrvTP RaceAxTP, RaceAyTP;  // the race adaption's filters (Race.axTP, ayTP)
            double RaceAx, RaceAy;         // and their outputs (Race.ax_f, ay_f) [m/s^2]
        } AeroKept;
        double AeroAcc[2];         // the acceleration limits the fit found, taken over with
                                   // the splines (Prm.Acc axMax, axMin) [m/s^2]
        // new characteristics of the fit: acceleration, deceleration, lateral over speed and
        // lateral over curvature (null: none)
        tQORDrvSpline *SpNewAxAcc, *SpNewAxDec, *SpNewAyVx, *SpNewAy;
    } Learn;
    tQORDrvLearnLong LearnLong; // the longitudinal learning procedures
    // driving order: the record, whether it is active, what it replaced and where it began
    struct {
        tQORDrvDrivOrder Rec;
        int Active;
        int LongModeKept;          // longitudinal control mode before the order
        tQORDrvVelFuncRec VelFuncKept; // external velocity function before the order
        double s0;                 // course coordinate of the vehicle when the order began [m]
        int LatModeKept;           // lateral control mode before the order
        tQORDrvCourseFcn CourseFcnKept; // course function, its data and offset before it
        void *CourseObjKept;
        double CourseOffsetKept;
    } Order;
    // lite driving tasks (DrvLite): the lateral mode is LatControlMode above
    struct {
        int LongMode, LongModeCfg;      // longitudinal control mode and its configured copy
        tQORDrvRamp RampLat, RampLong;  // ramp data of each direction
        double (*RampFcnLat)(const double *ramp, double x);  // installed ramp functions
        double (*RampFcnLong)(const double *ramp, double x);
        const double *RampDataLat, *RampDataLong;
        tQORDrvCourseFcn CourseFcn;     // user course function, its data and coordinate offset
        void *CourseObj;
        double CourseOffset;
        tQORDrvVelFcn VelFcn;           // user velocity function, its data and coordinate offset
        void *VelObj;
        double VelOffset;
        tQORDrvCourseFcnRec CourseRec;  // last exchange with the course function
        tQORDrvVelFcnRec VelRec;        // last exchange with the velocity function
        int LatReinit;                  // the lateral dynamics take up a new task (tQORDrvLatReinit)
    } Lite;
    // race optimisation (LongDynOpt): tyre utilisation, the speed correction factor (SpeedFactor),
    // the adaption of the class limits; the direction in the g-g diagram is Long.GGDirAngle.
    // What it carries from one accepted step to the next is one part of it, kept with the
    // direction, the factor and the lap's margin integral as the longitudinal step starts and
    // taken back on a repeat, which computes them again as the accepted step does.
    struct tQORDrvRaceStep {
        int Steady;                // on course, no shift running, the last one long enough ago
        double s1, s2;             // larger and smaller combined slip of the outer wheels
        double Limit;              // utilisation limit of the blended slip
        double SlipRate;           // filtered rate of the smaller slip [1/s]
        tQORDrvTP SlipRateTP;
        double FactorTarget;       // target of the speed correction factor
        double FactorRate;         // rate of the factor, within +-0.01 [1/s]
        tQORDrvTP FactorTP;
    };
    struct tQORDrvRace : tQORDrvRaceStep {
        // the step's part, the direction (Long.GGDirAngle), the factor (SpeedFactor) and the
        // margin integral (RaceOptAcc) and the time since the last fit (tAero) as the last
        // accepted step began them
        struct {
            tQORDrvRaceStep Step;
            double GGDirAngle, SpeedFactor, RaceOptAcc, tAero;
            int tAeroReset;        // a fit begun in this step restarted tAero: a repeat keeps it
        } Kept;
        double Weight;             // blending weight of a raised class limit
        double Step;               // adjustment step of the class limits
        double AngleMargin;        // angle margin of a raised limit in the g-g diagram [rad]
        double ax_f, ay_f;         // filtered accelerations of the adaption [m/s^2]
        tQORDrvTP axTP, ayTP;      // run by the samples, kept with them (Learn.AeroKept)
        double tAero;              // time since the last fit of the acceleration splines [s]
        int Regen;                 // the speed profile is planned anew on new splines
    } Race;
    // critical situations of the learning (LearnProcLat): pedal memories, the commanded gears,
    // what the longitudinal learning hands over for the recovery; a part of the watch's kept
    // record (LearnCritKept)
    struct tQORDrvCritSit {
        double GasMem, ClutchMem, BrakeMem; // pedal positions held over the stages, 0 .. 1
        int Gear, GearTrgt;        // gear and target gear commanded during the recovery
        double vRecover;           // speed to regain before learning goes on [m/s]
        double AccFactor;          // factor on Learn.axAccG2 of the restart ramp
        double axStatic;           // static longitudinal acceleration limit [m/s^2]
        double sStart;             // course coordinate of the learning start [m]
        double AyGain;             // restart gain against lateral acceleration
        tQORDrvTP AyGainTP;
        int Aborted;               // learning ended early (a roll-over, a broken maneuver): the
                                   // knowledge is incomplete
    } CritSit;
    // lateral learning (LearnProcLat): ramp steering, steering step, dynamics check, preview
    // tuning; kept as an accepted step starts (LearnLatKept) and taken back on a repeat
    struct tQORDrvLearnLat {
        double RampAmp;            // ramp amplitude [rad]
        double AngleCrit;          // ramp angle when a critical situation was found [rad]
        double tLastMax;           // time of the last new lateral acceleration maximum [s]
        double jyF, jyFMax;        // filtered lateral jerk and its largest value [m/s^3]
        tQORDrvTP jyTP;
        double StWhlPrev[3];       // steering outputs at the last accepted step
        double TrqPrev;            // steering torque at the last accepted step [Nm]
        double vyawMax[34];        // per gear: largest yaw rate of the constant-speed ramp [rad/s]
        double AlphaRear[34], SinAlphaRear[34], vAlphaRear[34]; // per gear: largest outer rear
                                   // slip angle [rad], its sine, the speed there [m/s]
        double SinAlphaRearMax;    // largest of those sines over all gears
        double StepAmp;            // steering step amplitude [rad]
        int StepState;             // the steering step (tQORDrvYawStep)
        double tStep;              // start of the present step state [s]
        double TrqHeld;            // held steering torque [Nm]
        double tRef, vyawRef;      // reference time [s] and yaw rate [rad/s] of the step
        double gMax;               // largest yaw-rate gradient [rad/s^2] or yaw rate [rad/s]
        double vyawStepMax, tvyawStepMax; // largest signed yaw rate, its time after the start
        double ayStepMax, tayStepMax;     // largest signed lateral acceleration, its time
        double ayawMax;            // largest signed yaw acceleration [rad/s^2]
        int ayawFound;             // its peak has been found
        double StWhlAStepMax;      // largest steering-wheel angle of the step [rad]
        double dtMax;              // largest time step seen (-99: none) [s]
        double hfs;                // measure of high-frequency steering
        tQORDrvTP hfsInTP, hfsTP;
        int hfsReported;
        tQORDrvTP tYawProRedTP, tPreDynRedTP; // reduction filters of tYawPro and tPreDyn
        double dyMax;              // largest lateral deviation on the current test road [m]
        int nInc;                  // preview time increases on the current test road
        int nNoInc;                // consecutive test roads without increase
        int nRoads;                // test roads driven
    } LearnLat, LearnLatKept;
    // the critical-situation watch of the learning's constant-speed runs (LearnProcLat) as the
    // learning's step began: kept by an accepted step, taken back by a repeat of a step that
    // began under the watch or at the profile's end, where the ramp's test may begin (at the
    // start of QORDrv_LearnProcLat)
    struct {
        tQORDrvLearnStepState Step; // the learning's step and critical situation
        tQORDrvCritSit CritSit;
        int LearnPhase;
        // the watch of the procedure without gear shifting keeps its memories in the
        // longitudinal learning's record (LearnProcNoShift); its gain filter commits its own start
        double GasMem, BrakeMem;    // pedal positions the recovery ramps from, 0 .. 1
        double vBand;               // speed of the band the recovery brakes to [m/s]
        double LatGain;             // drive gain against lateral acceleration
        // what the recovery's restart sets: the longitudinal control's mode and acceleration
        // ramp, the course coordinate it takes the course up at
        int ControlMode;            // tQORDrvControlMode
        double RampLong[4];         // start time [s], start value [m/s^2], end time [s], end value [m/s^2]
        double (*RampFcnLong)(const double *ramp, double x);
        const double *RampDataLong;
        double sAct;                // [m]
        // what the decision at the profile's end sets besides: the gear of the test (without a
        // gear shifting) and the profile's end, moved on where the speed has not settled yet
        int Gear;
        double sEnd;                // [m]
    } LearnCritKept;
    // the ramp's and the steering step's maneuver as the learning's step began (LearnProcLat):
    // kept by an accepted step, taken back by a repeat that goes on with the same maneuver, which
    // then samples and moves on as its accepted step does
    struct {
        int Phase;          // learning phase the step began in (tQORDrvLearnPhase)
        int LPhaseStep;     // its step within the phase (tQORDrvLearnStep)
        int kritflag;       // its critical situation (tQORDrvCritState)
        tQORDrvLearnManeuver Maneuver; // its start time and the steer-back's state
        int RampIx;         // per-gear index the ramp samples into
        double StWhlA;      // steering-wheel angle the ramp reached in that gear [rad]
        double ayMax;       // lateral acceleration limit found in that gear [m/s^2]
        double LimitSideSlip; // side-slip limit found so far [rad]
        double tYawPro;     // yaw response time the steering step measured [s]
        double tPreDyn;     // steering-dynamics compensation time the step measured [s]
    } LearnManeuverKept;
    // worker thread (DrvThread): present only while MultiThread is on
    struct tQORDrvWorker *Worker;
    // course change onto another route (DrvThread); the task alone writes Road2 and the
    // generation's result while GenState is handed out, the cycle reads them once GenDone is 1
    struct {
        tQORDrvConfig Fns;      // the six road functions of the new route
        int GenState;           // tQORDrvWorkState (read and written atomically)
        int GenDone;            // 1 once the generation task has ended, well or not (atomic)
        int DelState;           // task that frees the old road (tQORDrvWorkState)
        double tStart;          // driver time of the request [s]
        double tSync;           // synchronisation time after the request, negative: none [s]
        double Request[2];      // route coordinate where the new course starts [m], second value
        double vx_l, vy_l;      // driving-direction velocity at the request [m/s]
        int ViolationReported;  // the synchronisation violation has been reported
        tQORDrvSDCIF Sdc;       // course- and speed-planning inputs, taken at the request
        tQORDrvSDVIF Sdv;
    } CourseChg;
    // what the learning tasks on the worker read of the cycle, copied at their hand-over
    tQORDrvSDCIF LearnSdcIn; // course planning of a new test road
    tQORDrvSDVIF LearnSdvIn; // speed planning on the new characteristics
};

inline tQORDrv *qorDrv(tQORDrvDr *drv) { return reinterpret_cast<tQORDrv *>(drv); }

// Records a code in the error indicator: a code below 300 replaces one below 300, the first code
// of 300 or more stays.
inline void qorDrv_SetErr(tQORDrv *d, int code)
{
    if (d->ErrInd < 300) d->ErrInd = code;
}

// The end of a worker task: its result raises the error indicator, the task state word says done.
inline int qorDrv_TaskDone(tQORDrv *d, int rc)
{
    if (rc) qorDrv_SetErr(d, rc);
    __atomic_store_n(&d->TaskState, WorkDone, __ATOMIC_RELEASE); // what the task made is complete
    return rc;
}

// The learning procedures that replace the control run.
inline int qorDrv_Learning(const tQORDrv *d)
{
    return d->Prm.Adapt.ControllerDyn || d->Prm.Adapt.VehicleLimits;
}

// ---- learning support, identification of the acceleration limits, power map (LearnProc) ----

// The learning phases (LearnPhase, published as the driver's learning phase and named in the
// learning log and the messages as QORDrv_LPhase_<name>, LearnProc.cpp's table).
enum tQORDrvLearnPhase {
    LPhaseNone = 0,
    LPhaseIdle = 1,
    LPhaseIdleStand = 10,
    LPhaseIdleDrive = 20,
    LPhaseIdleFin = 30,
    LPhaseIdleStandGpfp = 35,
    LPhaseIdlePrepBpfp = 40,
    LPhaseIdleCheckBpfp = 45,
    LPhaseVmaxInit = 90,
    LPhaseVmax = 100,
    LPhaseVmaxRT = 110,
    LPhaseVmaxCG = 120,
    LPhaseVmaxBrake = 130,
    LPhaseVmaxBrakeFin = 140,
    LPhaseG2nEng05 = 200,
    LPhaseG2nEng05GPSp01 = 210,
    LPhaseG2nEng05GPS0 = 220,
    LPhaseG2nEng05BPKp01 = 230,
    LPhaseG2nEng05BPKm01 = 240,
    LPhaseTPreviewAcc = 300,
    LPhaseTPreviewBra = 310,
    LPhaseOLSVConstInit = 400,
    LPhaseOLSVConst = 410,
    LPhaseOLSVMax = 420,
    LPhaseTYawProInit = 500,
    LPhaseTYawProVConst = 510,
    LPhaseTYawPro = 520,
    LPhaseTDynCheck = 560,
    LPhaseCLS = 600,
    LPhaseFin = 999,
};

// The sub-state of the running learning procedure: which wheels count for the wheel contact.
enum tQORDrvLearnSubState {
    LearnSubFront = 0,      // the front wheels (also without a learning run)
    LearnSubRearLifted = 1, // all wheels, but both rear ones lifted is no contact
};

// The step within a learning phase (LPhaseStep), as the phases that test on their profile move
// through it.
enum tQORDrvLearnStep {
    LStepDriving = 0,    // on the phase's speed profile
    LStepProfileEnd = 1, // the profile's end reached, or the next test road taken over
    LStepTest = 2,       // the test runs (a steering ramp or step)
    LStepTestOver = 3,   // the test or the recovery from it is over
    LStepSteerBack = 4,  // steering back
    LStepNext = 5,       // on to the next gear
};

// A critical situation of the learning (kritflag, in the learning log as "kritflag = 1").
enum tQORDrvCritState { CritNone = 0, CritFound = 1, CritRecovery = 2 };

// The steer-back manoeuvre of the learning (SteerBack).
enum tQORDrvSteerBack {
    SteerBackStart = 0, // not begun
    SteerBackIn = 1,    // steering in
    SteerBackHold = 2,  // holding
    SteerBackOut = 3,   // steering out
    SteerBackWait = 4,  // waiting, straight
    SteerBackDone = 99, // done
};

// The steering step of the yaw-time phase (StepState): by angle or by torque.
enum tQORDrvYawStep {
    YawStepWait = 0,         // a second straight before the step
    YawStepAngleRise = 1,    // the angle rises to the step's amplitude
    YawStepAngleFall = 2,    // and falls back within 3 s
    YawStepSettle = 3,       // 5 s to settle
    YawStepRoadWait = 4,     // waiting for the road worker
    YawStepEvaluate = 5,     // the step evaluated
    YawStepNewRoad = 6,      // on to the next test road
    YawStepTrqRise = 101,    // the torque rises until the steering moves fast or far enough
    YawStepTrqHold = 102,    // held there
    YawStepTrqRelease = 103, // released within 0.01 s
    YawStepTrqFree = 104,    // held until the steering turns back
    YawStepTrqBack = 105,    // released within 0.01 s
    YawStepTrqSettle = 106,  // 3 s to settle
};

// The message name of a learning phase ("QORDrv_LPhase_Idle" ...), else its text.
const char *qorDrv_LPhaseName(int phase);
// The text of a learning phase ("Idle stand" ...); other values "%ld (unknown)" into buf.
const char *qorDrv_LPhaseTxt(int phase, char *buf, int size);
// A new learning phase: its start time, step 0 and, with operating mode 1001, the learning log.
void qorDrv_LearnSetPhase(tQORDrv *d, int phase);
// The vehicle held straight: lateral control mode 1 on a ramp that stays 0; with steer the
// lateral dynamics run on it, else the outputs are left alone.
void qorDrv_LearnHoldStraight(tQORDrv *d, int steer);
// A learning steering angle with its velocity and acceleration as difference quotients against
// the outputs kept before the last accepted step (kept anew on an accepted one).
void qorDrv_LearnSteer(tQORDrv *d, double angle);
// A worker task of the learning: its state 1, then the task on the worker (inline without
// MultiThread); the task sets the state to 2.
// take (may be null) copies what the task reads of the cycle's state, after the task running
// before it has ended: the task works on those copies while the cycle goes on.
void qorDrv_LearnTaskStart(tQORDrv *d, int (*task)(tQORDrvDr *), int *state,
                           void (*take)(tQORDrv *) = nullptr);
// Returns once no task runs on the worker (at once without one).
void qorDrv_Thread_WaitIdle(tQORDrv *d);
// The next test road and its course: started, taken over on accepted steps (LPhaseStep 1 when
// the course is ready). curve: curved road, else straight. 1 once the course is taken over.
int qorDrv_LearnNewRoad(tQORDrv *d, int curve);
int QORDrv_Learn_GenRoad_Curve(tQORDrvDr *drv);
int QORDrv_Learn_GenRoad_Straight(tQORDrvDr *drv);
// One cycle of the maneuver that steers the vehicle back towards the x axis; the steering angle
// (without the weak-side sign).
double QORDrv_SteerBackToX(tQORDrvDr *drv, double amplitude);
// Gas and brake of the cycle limited by the wheels' longitudinal slips.
void QORDrv_ASR_ABS(tQORDrvDr *drv);
int QORDrv_LodyReInit(tQORDrvDr *drv, double value);

// One sample of the acceleration limits per speed class (every 0.01 s).
void LearnAeroIdent(tQORDrvDr *drv);
// The identification's step start: the sample timer counted from where the step began, and a
// repeat's take-back of the sample an earlier evaluation of the step took.
void qorDrv_AeroStepStart(tQORDrv *d, int accepted, double dt);
// The fit of the class maps begun (on the worker with MultiThread); the step's sample is the
// fit's now and stands for the step's repeats.
void qorDrv_LearnAeroStart(tQORDrv *d);
// The visited classes restarted for a new identification, with clear also the class maps.
void qorDrv_AeroClassesRestart(tQORDrv *d, bool clear);
// The fit of new characteristics to the class maxima (a worker task); aero state 2 when done.
int QORDrv_LearnAero(tQORDrvDr *drv);
// The new characteristics become the current ones; aero state 0.
void QORDrv_LearnAero_Fin(tQORDrvDr *drv);
// which 1: the new characteristics, 2: the current ones into the speed-dependent acceleration
// table; nothing while one of the three speed characteristics is missing.
void QORDrv_StoreSpAero(tQORDrvDr *drv, int which);

// One power sample of an accepted full-throttle cycle in gear g at engine speed n.
void qorDrv_LearnPowerSample(tQORDrv *d, int g, double n, double ax);
// The first-gear row resampled onto a grid scaled to the engine speed of its maximum power.
int QORDrv_LearnPowerMap(tQORDrvDr *drv);
// Hands the power map's reorganisation over with its copies of the cycle's engine speeds.
void qorDrv_LearnPowerMapStart(tQORDrv *d);
// The shifting limits per gear: gear -1 shifts freely, else settles in gear.
void QORDrv_nEngineMinMaxSet(tQORDrvDr *drv, int gear);
// Gaps of the map filled, the optimal up- and downshift engine speeds; 1 without a usable range.
int QORDrv_LearnNEng(tQORDrvDr *drv);
// The engine speed n(k/8) of the learning grid between idle (k = 0) and maximum (k = 8).
double qorDrv_LearnNGrid(const tQORDrv *d, int k);

// ---- race optimisation (LongDynOpt) ----

// The adaption parameters from the race learn rate and the optimisation's states; longitudinal set-up.
void qorDrv_RaceOptInit(tQORDrv *d);
// As the longitudinal step starts, where the optimisation runs: its step's part, the direction in
// the g-g diagram, the speed factor and the margin integral kept by an accepted step, taken back
// by a repeat (the profile look-ups before the speed correction read the factor and the direction).
void qorDrv_RaceOptStepStart(tQORDrv *d);
// Race adaption of the current and previous speed class's limits with the lateral acceleration ay
// (inclination-corrected); from the sampling step of the acceleration limits.
void accClassRace(tQORDrvDr *drv, double ay);

// ---- lateral learning and critical situations (LearnProcLat) ----

// One cycle of the steering while vehicle limits or controller dynamics are learnt, in place of
// the lateral dynamics; the phase decides the maneuver. Returns 0.
int QORDrv_LearnProcLat(tQORDrv *d);
// One cycle of the watch for and the recovery from a critical situation during the ramp steering
// of the longitudinal learning (skid, lifting wheel, roll, too slow, stall); a roll-over ends
// learning.
void QORDrv_LearnProcCritSit(tQORDrvDr *drv);

// ---- set-up checks (DrvSetUp) ----

// Checks the host's combination of switches at QORDrv_Init: corrections are reported (200),
// refused combinations recorded as 400; race driving gets its set-up. Result: ErrInd.
int QORDrv_PlausiCheck(tQORDrv *d);
// The learning set-up of QORDrv_Init: phase, power map, corrected engine speeds, gear numbers.
void qorDrv_LearnSetUp(tQORDrv *d);
// Preview-time defaults by class and mass, into the knowledge when none is stored (or the limits
// are learnt) and into PreviewDflt, before the lateral and longitudinal set-ups read them.
void qorDrv_PreviewDefaults(tQORDrv *d);
// Race driving: inputs and actuator limits replaced by values for driving at the limit.
void QORDrv_RaceSetup(tQORDrv *d);

// ---- messages and log (qordriverLog) ----

int ThrowEx_Dummy(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
int qorDrvLog_IsInit(void);       // 1 while a log destination is set up
int qorDrvLog_FullLogging(void);  // 1 when banner and parameter log are written
const char *qorDrvLog_FileName(void); // name of the library's own log file, "" when none

// ---- memory (DriverUtils) ----

void QORDrv_SetSizeofMemory(int size);
int QORDrv_GetSizeofMemory(void);
void QORDrv_InitMemoryInUse(void);
void QORDrv_InitMaxMemoryInUse(void);
int QORDrv_GetMemoryInUse(void);
int QORDrv_GetMaxMemoryInUse(void);
void *QORDrv_malloc(int size);
void *QORDrv_calloc(int count, int size);
void *QORDrv_realloc(int oldSize, void *mem, int newSize);
void QORDrv_free(int size, void *mem);
void QORDrv_CheckMemoryInUse(void);

// Typed helpers over the accounted allocator: arrays of n doubles or ints.
double *qorDrv_AllocD(int n);
int *qorDrv_AllocI(int n);
double *qorDrv_ReallocD(double *p, int nOld, int nNew); // NULL on failure (the old block is gone)
int *qorDrv_ReallocI(int *p, int nOld, int nNew);
void qorDrv_FreeD(double *&p, int n); // frees and clears
void qorDrv_FreeI(int *&p, int n);

// ---- splines, tables, search (DrvMathUtils) ----

tQORDrvSpline *QORDrv_SpNew(int n);
void QORDrv_SpDelete(tQORDrvSpline *sp);
tQORDrvSpline *QORDrv_SpCopy(const tQORDrvSpline *sp);
tQORDrvSpline *QORDrv_GenApproxSpline(int n, const double *x, const double *y, const double *w,
                                      int equidistant);
tQORDrvSpline *QORDrv_SpGen(int n, const double *x, const double *y, int equidistant);
void QORDrv_SpEval(const tQORDrvSpline *sp, const double *x, double xq, double *y, double *dy,
                   double *d2y);
double QORDrv_SpEvalY(const tQORDrvSpline *sp, const double *x, double xq, int *hint);
void QORDrv_SpWrite(tQORDrvSpline **sp, int count, const char *fileBase, const char *name,
                    int nRows, const char *const *names, const char *const *units);
tQORDrvSpline *QORDrv_LinIntNew(int n);
tQORDrvSpline *QORDrv_LinIntGen(int n, const double *x, const double *y);
void QORDrv_LinIntEval(tQORDrvSpline *tab, double xq, double *y, double *slope);
void QORDrv_LinIntDelete(tQORDrvSpline *tab);
int QORDrv_Locate(const double *v, int n, double xq);
int QORDrv_Locate_Lin(const double *v, int n, int hint, double xq);

// ---- ring buffers and acceleration tools (DrvMathUtils) ----

int QORDrv_RBufInit(tQORDrvRBuf *b, int id, double t0, double dt, double vInit);
void QORDrv_RBufInitAve(tQORDrvRBuf *b, int id, double t0, double dt, double window, double vInit);
void QORDrv_RBufClear(tQORDrvRBuf *b);
void QORDrv_RBufAppend(tQORDrvRBuf *b, double t, double v);
void QORDrv_RBufOffset(tQORDrvRBuf *b, double dv);
void QORDrv_RBufCopy(tQORDrvRBuf *dst, const tQORDrvRBuf *src);
// Maps every page of the buffer for writing, its contents unchanged: the driver record comes
// zeroed from pages the system maps on first touch, and the samples reach a new page only after
// many cycles, so the driver's creation touches them instead of a simulated cycle.
void qorDrv_RBufTouch(tQORDrvRBuf *b);
// As qorDrv_StepStart for a buffer taking at most one sample a step: an accepted step keeps its
// head and next slot, a repeated one takes them back, leaving the buffer as the accepted step
// found it.
void qorDrv_RBufStepStart(int accepted, tQORDrvRBuf *b, tQORDrvRBufKept *kept);
// How QORDrv_RBufGet reads between the samples (its mode, the IntPolFlag of its messages).
enum tQORDrvRBufRead { RBufCubic = 1, RBufLinear = 2, RBufNext = 3 };
double QORDrv_RBufGet(tQORDrvRBuf *b, double t, int mode);
int QORDrv_RBufAppendMin(tQORDrvRBuf *minBuf, tQORDrvRBuf *rawBuf, double t, double v);
double QORDrv_RBufGetMin(tQORDrvRBuf *minBuf, tQORDrvRBuf *rawBuf, double t);
double QORDrv_RBufGetAve(tQORDrvRBuf *b, double t, double v, double window);
double QORDrv_RBufGetLastArg(const tQORDrvRBuf *b);

double QORDrv_dt4ds(double ds, double v, double a);
double QORDrv_GetAccEllipse(double s, double v, double ay, double ayMax, const tQORDrvSpline *spAx,
                            tQORDrvSpline *tabExp, double axFactor, double expFactor, double mass,
                            double lenRear, double hCOG, double wheelBase, int drivelineKind,
                            int gripLimit, int nZ, const double *sZ, const double *z, int *zHint,
                            int *spHint);
void QORDrv_CalcAccEllipse(double v, double ax, double ay, double *axOut, double *ayOut,
                           const tQORDrvSpline *spAyMax, const tQORDrvSpline *spAxAcc,
                           const tQORDrvSpline *spAxDec, tQORDrvSpline *tabExpAcc,
                           tQORDrvSpline *tabExpDec);
double QORDrv_GetGGExpEllipse(double ax, double ay, double axMax, double ayMax);

// ---- geometry, derivatives, filters, strings (DrvMathUtils) ----

void QORDrv_SortData(double *key, double *val, int n);
double QORDrv_1stDeriv3Pts(const double *x, const double *y, int n, int *hint, double xq,
                           double *d1);
void QORDrv_2ndDeriv3Pts(const double *x, const double *y, int n, int *hint, double xq,
                         double *value, double *d1, double *d2, double window);
double QORDrv_GetRoadRadius(const double P1[2], const double P2[2], const double P3[2],
                            const double P4[2]);
double QORDrv_Newtip3(const double x[4], const double y[4], double xq);
double QORDrv_CalcAngle(const double *x, const double *y, int i);
int QORDrv_GetDistfrom2P(double px, double py, double x1, double y1, double x2, double y2,
                         double *along, double *across);
double QORDrv_Random(double *out, int *seed);
void QORDrv_RotInLocalSys(double x, double y, double sin, double cos, double *xl, double *yl);
void QORDrv_RotInInertSys(double x, double y, double sin, double cos, double *xi, double *yi);
void QORDrv_SinCos(double dx, double dy, double *sin, double *cos);
void QORDrv_TPInit(tQORDrvTP *f, double x);
void QORDrv_TPOffset(tQORDrvTP *f, double dx);
double QORDrv_TPOPVEval(tQORDrvTP *f, double x, double dt, double T, int newStep);
int QORDrv_strcasecmp(const char *a, const char *b);
int QORDrv_strncasecmp(const char *a, const char *b, int n);
char *QORDrv_itoa(int value, char *buf, int base);

// ---- road preview (GetRoad) ----

tQORDrvRoad *qorDrv_RoadNew(void); // an empty road handle from the accounted memory
int QORDrv_GetRoadIO(tQORDrvRoad *dst, const tQORDrvConfig *src);
int QORDrv_RoadGetFromQORROAD(tQORDrvRoad *road, const tQORDrvCoursePar *par);
// Working arrays of a road import: points, elevation and lateral-inclination profile, each
// with its capacity (allocated entries) and count.
struct tQORDrvRoadWork {
    int cap, n;
    double *s, *x, *y, *wLeft, *wRight;
    int capZ, nZ;
    double *sZ, *z;
    int capLat, nLat;
    double *sLat, *LatInc;
};
int QORDrv_AddLocRoadMem(tQORDrvRoadWork *w, int add); // room for add more points; 0 or 401
void QORDrv_FreeLocRoadMem(tQORDrvRoadWork *w);
// Moves the working arrays into the road handle (and empties w); 0 or 401.
int QORDrv_StoreRoad(tQORDrvRoad *road, tQORDrvRoadWork *w);
double QORDrv_sRoad2sSDC_Eval(tQORDrvRoad *road, int slot, double sRoad);
double QORDrv_sSDC2sRoad_Eval(tQORDrvRoad *road, int slot, double sCourse);
double QORDrv_dsRoad2dsSDC(tQORDrvRoad *road, int slot, double sCourse, double dsRoad);
double QORDrv_dsSDC2dsRoad(tQORDrvRoad *road, int slot, double sCourse, double dsSDC);
void QORDrv_RoadDeleteInit(tQORDrvRoad *road);
void QORDrv_RoadDelete(tQORDrvRoad *road); // frees the contents, not the handle
double QORDrv_GenRoad_Straight(tQORDrvRoad *road, double s0, int side, double x0, double y0,
                               double yaw);
double QORDrv_GenRoad_Curve(tQORDrvRoad *road, double v, double ay, double s0, int side,
                            double x0, double y0, double yaw);
// Resizes every point array of the road to n entries (new entries zeroed); 0 or 401.
int qorDrv_RoadResizePoints(tQORDrvRoad *road, int n);

// ---- course generation and queries (SDC) ----

int QORDrv_SetSDCIF(tQORDrvDr *drv, tQORDrvSDCIF *sdcif);
int QORDrv_SDCInit(tQORDrvRoad *road, const tQORDrvSDCIF *sdcif);
int QORDrv_SDCGenSplines(tQORDrvRoad *road, const double *x, const double *y);
int QORDrv_AddPoints(tQORDrvRoad *road, double shift, double *&s, double *&v, int &count);
void qorDrv_ActivateCourse(tQORDrvRoad *road); // generated course slots become the active ones

double QORDrv_SDCGetXY(tQORDrvRoad *road, double s, int *index, double *x, double *y, double *nx,
                       double *ny, int mode);
void QORDrv_SDCGetPos(tQORDrvDr *drv, tQORDrvRoad *road, double s, double t, int *index,
                      double *x, double *y, double *nx, double *ny, int mode);
double QORDrv_GetAng_SDC(tQORDrvDr *drv, double s, int i, int mode);
void QORDrv_SDCGetS(tQORDrvDr *drv, double xV, double yV, double sGuess, double xG, double yG,
                    int *index, double *s, double *ds, double *t, int mode);
double QORDrv_SDCGetCurv(tQORDrvRoad *road, int *index, double s, int mode);
void QORDrv_SDCGetV_ZPos(tQORDrvRoad *road, double s, int *index, double *ay, double *v, double ds,
                         double Road3DRedCoef);
void QORDrv_SDCGetAx_ZPos(int nZ, const double *sZ, const double *z, double s, double v,
                          int *index, double *ax, double ds);
double QORDrv_SDCGetLatIncAngle(tQORDrvRoad *road, double s, int *index);
double QORDrv_SDCGetayLatInc(tQORDrvRoad *road, double s, double curv, double ay, int *index,
                             double Road3DRedCoef);
double QORDrv_SDCGetLatIncay(tQORDrvRoad *road, double s, double curv, double ay,
                             double Road3DRedCoef);
int QORDrv_SDCWrite(tQORDrvRoad *road, double VehWidth, double WheelBase, const char *FName);
void QORDrv_CalcSDCOffset_all(tQORDrvDr *drv);
void QORDrv_ReCon_IniSDCOffset(tQORDrvDr *drv, double offset);
int QORDrv_Learn_GenSDC(tQORDrvDr *drv);
double QORDrv_Learn_GenSDC_Fin(tQORDrvDr *drv);
// Course spline evaluation in segment i at s: value, first and second derivative of x and y.
void qorDrv_CourseEval(const tQORDrvRoad *road, int i, double s, int mode, double *xyz6);
int qorDrv_CourseSeg(const tQORDrvRoad *road, double s, int *index);
// A diagnostic file name: fname with its first ".input" (or its end) replaced by ending.
void qorDrv_DiagFileName(char *out, int size, const char *fname, const char *ending);
// The description file of a diagnostic file's n columns (names prefixed); 0, -1 when it
// cannot be opened.
int qorDrv_WriteDescription(const char *fn, const char *prefix, int n, const char *const *names,
                            const char *const *units);
// Opens a diagnostic data file (binary mode, text content) and writes its two header lines of
// prefixed names and units; NULL when it cannot be opened.
FILE *qorDrv_OpenDiagData(const char *fn, const char *prefix, int n, const char *const *names,
                          const char *const *units);

// ---- speed planning (SDV) ----

void QORDrv_SetSDVIF(tQORDrvDr *drv, tQORDrvSDVIF *sdvif);
int QORDrv_SDVInit(tQORDrvRoad *course, tQORDrvSDVIF *sdvif);
double QORDrv_SDVGetVel(tQORDrvDr *drv, tQORDrvRoad *course, double s, int *index, int type);
double QORDrv_SDVGetax(tQORDrvDr *drv, tQORDrvRoad *course, double s, int *index, int type);
double QORDrv_SDVGetVelAccInit(tQORDrvRoad *course, double s, int *index, double *v, double *ax);
int QORDrv_SDVWrite(tQORDrvRoad *course, int count, const char *fname);
void QORDrv_SDVActivate(tQORDrvRoad *course); // generated speed slot becomes the active one
double QORDrv_AnaFGetVel(const tQORDrvAnaF *anaf, double s);
void QORDrv_AnaFGenSpSDV(tQORDrvDr *drv);
// The analytic speed function of the programme in into AnaF.SpGen (the worker's form of it).
void qorDrv_AnaFGenSp(tQORDrv *d, const tQORDrvAnaF &in);
void QORDrv_AnaFGenSpSDV_Fin(tQORDrvDr *drv);
int QORDrv_Learn_GenSDV(tQORDrvDr *drv);
// The speed-planning input of QORDrv_Learn_GenSDV, taken from the cycle at its hand-over.
void qorDrv_LearnGenSDV_Take(tQORDrv *d);
// The speed profile of a new lap while the maximal speed is learnt (the lateral control starts
// it at a lap wrap); its finish activates it.
int QORDrv_SDVDriveNewLap(tQORDrvDr *drv);
void QORDrv_SDVDriveNewLap_Fin(tQORDrvDr *drv);
void QORDrv_Learn_GenSDV_Fin(tQORDrvDr *drv);

// ---- inputs and outputs (IOStruct), the sum check (DrvValues) ----

// After an evaluation's outputs in operating mode 6666: its values added to the sum check.
void qorDrv_SumCheckAdd(tQORDrv *d);
// At the finish in operating mode 6666: the sums reported, by the time t of the driver where
// it reached 1 s.
void qorDrv_SumCheckReport(const tQORDrv *d);

void Input2Driver(tQORDrv *d);
void Input2Driver_AcceptedOnly(tQORDrv *d);
// The order's stop distance, which the host gives along the road, along the driver's course from
// where the accepted step began: run by the step's first evaluation (accepted 1) and by its
// repeat alike.
void qorDrv_StopDistOnCourse(tQORDrv *d, int accepted);
int OutInput2DriverLat(tQORDrv *d);
void OutInput2DriverLong(tQORDrv *d);
void Driver2Output(tQORDrv *d);
double Calc_PedalOffset_in(double *p, double offOut, double offIn);
double Calc_PedalOffset_out(double *p, double offOut, double offIn);

// ---- action situation, lateral control (DrvActSit, DrvLat) ----

// One step of a two-stage filter (T1, T2) toward u; with commit the trial state of the last
// accepted step becomes the committed state first. The output 2 y1 - y2 leads the input.
double qorDrv_TP2(tQORDrvTP *f, double u, double dt, double T1, double T2, int commit);
// The same with T2 = T1 / 2, the lateral control's form.
inline double qorDrv_TP(tQORDrvTP *f, double u, double dt, double T, int commit)
{
    return qorDrv_TP2(f, u, dt, T, T / 2, commit);
}
// The output a filter had at the last accepted step (what the trial state starts from).
inline double qorDrv_TPOut(const tQORDrvTP *f) { return 2 * f->y1 - f->y2; }
inline double qorDrv_TPOutAcc(const tQORDrvTP *f, int commit)
{
    return commit ? 2 * f->y1 - f->y2 : 2 * f->y1Prev - f->y2Prev;
}
// The steering demand of the last accepted evaluation (angle, velocity, acceleration), the same
// in a step the host repeats.
inline double qorDrv_LastSteer(const tQORDrv *d, int i)
{
    return d->Accepted ? d->Lat.Law.StWhl[i] : d->Lat.LawAcc.StWhl[i];
}
// A single first-order stage, with the same commit rule.
double qorDrv_TP1(tQORDrvTP *f, double u, double dt, double T, int commit);

void DriverActSit(tQORDrv *d);
int QORDrv_LatDynInit(tQORDrv *d);
int QORDrv_LatDynInitCont(tQORDrv *d);
void QORDrv_LatDynInitZuOrd(tQORDrv *d, int mode);
void QORDrv_LatDynInitZuOrdPre(tQORDrv *d, int mode);
// The global point (x, y) on the host's course function: its coordinate, the course point in the
// vehicle frame and the signed lateral distance; the record keeps the hints.
void QORDrv_LatDynZuord_Fcn(tQORDrv *d, tQORDrvCourseAssign *rec, double x, double y, double *sOut,
                            double *xLocal, double *yLocal, double *dev);
// Basic learning, learning phase 600: the preview time moves by 0.1 s up or 10 % down when the
// vehicle runs inside or outside a bend it enters; the knowledge follows.
void QORDrv_LatDynLearntPre(tQORDrv *d);
void QORDrv_LatDynZuord_SDC(tQORDrv *d, tQORDrvCourseAssign *rec, double sOffset, double x,
                            double y, double *sInOut, double *xLocal, double *yLocal, double *dev);
void QORDrv_LatDynDDCEval(tQORDrv *d);
void QORDrv_LatDynModifyConstp(tQORDrv *d);
void QORDrv_LatDynEval(tQORDrv *d);
void QORDrv_LatDynDelete(tQORDrv *d);
void qorDrv_MCInit(tQORDrv *d, double t0); // the rider model's states and histories
void QORDrv_MC_Eval(tQORDrv *d);
void qorDrv_TrqInit(tQORDrv *d); // the torque steering's states
tQORDrvDr *QORDrv_StWhlTorqueEval(tQORDrv *d);

// ---- worker thread and course change (DrvThread) ----

// Task state words shared by the cycle and the worker: read with acquire, written with release,
// so that what a task produced is complete when the cycle sees its completion value.
inline int qorDrv_FlagGet(const int *flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }
inline void qorDrv_FlagSet(int *flag, int v) { __atomic_store_n(flag, v, __ATOMIC_RELEASE); }

struct tQORDrvWorker;
// Creates the worker record and starts the thread "QORDriver" when MultiThread is on; 0 at once
// when it is off; -1 (reported with 489) when the set-up fails.
int QORDrv_Thread_Init(tQORDrvDr *drv);
// Hands task to the worker (inline when MultiThread is off); flag is 1 from here on, the task
// sets its completion value.
int QORDrv_Thread_TaskStart(tQORDrvDr *drv, int (*task)(tQORDrvDr *), int *flag);
// Stops the worker after its last task and frees the record; nothing without one.
void QORDrv_Thread_Delete(tQORDrvDr *drv);
int QORDrv_Thread_CourseGenSignal(tQORDrvWorker *worker);
int QORDrv_Thread_CourseGenWait(tQORDrvWorker *worker);
void *QORDrv_ThreadFunc(void *drv);
int QORDrv_ChangeCourse_Gen(tQORDrvDr *drv);
int QORDrv_ChangeCourse_Del(tQORDrvDr *drv);
