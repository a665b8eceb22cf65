// Driver-model library, inside: the state of the longitudinal driver (set-up values, shift
// times, pedal controller with its foot model) and the functions of the longitudinal modules.
// Included by qordriver_Internal.h before the driver object, which holds one tQORDrvLong.
#pragma once

// A two-stage low-pass of the driver's control: y1' = y1 + (x - y1) dt/(T + dt), second stage at
// T/2 fed by y1', output 2 y1' - y2'. The committed states (y1Prev, y2Prev) move forward only on
// an accepted step, so a repeated step is computed again from the same start; T = 0 passes x.
double qorDrv_LowPass2(tQORDrvTP *f, double x, double dt, double T, int accepted);

// A repeated step starts from the state of the last accepted step: an accepted step keeps the
// state it starts from, a repeated one takes the kept state back; the record is copied whole.
template <class S>
void qorDrv_StepStart(int accepted, S &state, S &kept)
{
    if (accepted) kept = state;
    else state = kept;
}

// The parking brake's state, moved from the last accepted step's.
enum tQORDrvParkState { ParkReleased = 0, ParkHolding = 1, ParkReleasing = 2, ParkUntilMoving = 3 };
struct tQORDrvPark {
    int State;    // tQORDrvParkState; ParkUntilMoving: released until the vehicle moves
    double Brake; // its pedal, 0 .. 1
};

// The release of the accelerator before a shift, moved from the last accepted step's.
enum tQORDrvGasReleaseState { GasHeld = 0, GasReleaseSlow = 1, GasReleaseFast = 2, GasWaitClutch = 3 };
struct tQORDrvGasRelease {
    int State; // tQORDrvGasReleaseState; GasWaitClutch: until the clutch comes back
    double t;  // last time the accelerator was still used in it [s]
};

// One set of shift times: first time, second time, gear-change time, duration [s].
struct tQORDrvShiftTimes {
    double t1, t2, tg, T;
};

// Target look-up record of an external velocity function (control modes 2 and 3); the host
// installs data and function. The function returns a negative value on error.
struct tQORDrvVelFuncRec;
typedef int (*tQORDrvVelFunc)(void *data, tQORDrvVelFuncRec *rec, int controlMode, double s);
struct tQORDrvVelFuncRec {
    double s;         // course coordinate, the laps driven added while lap driving [m]
    double s_pre;     // coordinate relative to the function's start [m]
    double tpre;      // preview time [s]
    double v;         // target speed [m/s]
    double ax;        // target acceleration [m/s^2]
    void *data;
    tQORDrvVelFunc fn;
};

// The start from standstill (the start state DecShiftStart, published as the driver's "Start").
enum tQORDrvStartState {
    StartNone = 0,        // not starting
    StartWaiting = 1,     // the waiting sequence, the brake held
    StartEngaging = 2,    // the engine rises and the clutch is let in
    StartClutchIn = 3,    // the clutch is in: the controller takes over once the engine is up
    StartNoClutch = 4,    // without the clutch: the controller's re-initialisation pending
    StartNoClutchRun = 5, // without the clutch: the start runs until the start speed
};

// The shift state of the gear shifting (DecShiftState, published as "DecShiftState"); a start
// moves its engagement through the same numbers.
enum tQORDrvShiftState {
    DecIdle = 0,       // no shift
    DecClutchDown = 1, // the clutch goes down (a start: the engine rises with it pressed)
    DecClutchHeld = 2, // the clutch is down, the lever moves
    DecGearIn = 3,     // the new gear is in (a start: the engine stands at the start speed)
    DecEngaging = 4,   // the clutch comes back
    DecClutchIn = 5,   // the clutch is let in: the shift's last step, a start's engagement
    DecNeutral = 6,    // neutral at a stop
    DecToNeutral = 7,  // the gear goes out towards neutral
};

// The waiting state of the starting logic (WaitFlag).
enum tQORDrvWaitState {
    WaitNone = 0,       // not classified yet
    WaitNotReady = 1,   // rolling, the reaction time, the clutch or a target first
    WaitStanding = 2,   // standing: the reaction time counts
    WaitReady = 3,      // ready: waiting for the engine, the order or the traffic
    WaitPosition = 4,   // the engine settled: from the driving position to the start gear
    WaitGear = 5,       // the start asks for the start gear
    WaitOutNeutral = 6, // out of neutral first: the clutch is down, the lever moves
    WaitGearIn = 7,     // the start gear goes in, then the start
};

// Neutral at stops (NeutralState).
enum tQORDrvNeutralState {
    NeutralNone = 0,   // no neutral
    NeutralDecide = 1, // the stop lasts: whether it has time for neutral is decided
    NeutralGoing = 2,  // the gear goes out
    NeutralIn = 3,     // in neutral
    NeutralNoTime = 4, // the vehicle moves again too soon: no neutral
};

// The lever through a shift (ShiftPhase, published to the host as its shifting flag).
enum tQORDrvLeverPhase { LeverIdle = 0, LeverGearIn = 1, LeverNeutral = 2, LeverNewGear = 3 };

// The gear search of a start in motion (StartGearSearch).
enum tQORDrvGearSearch {
    SearchNone = 0,    // no search
    SearchRunning = 1, // the search shift runs
    SearchDone = 2,    // done, the gear in
    SearchPassive = 99 // waiting while the longitudinal control is passive
};

// The dead time of the engine or the brake as the pedal controller's gain sees it (DeadState).
enum tQORDrvDeadState { DeadNone = 0, DeadOnset = 1, DeadPassed = 2 };

// The limit the pedal controller holds the pedal command at (cLimitState).
enum tQORDrvPedalLimit {
    PedalLimitNone = 0,
    PedalLimitTravel = 1,
    PedalLimitSpeed = 2,
    PedalLimitAccel = 3
};

// The tolerated speed deviation of the speed correction: the reaction time (Reaction) and the
// driver's attention (Concentration).
enum tQORDrvLongReaction { LongReactNone = 0, LongReactRunning = 1, LongReacted = 2 };
enum tQORDrvLongConcentration { LongRelaxed = 0, LongToleranceOff = 1, LongConcentrating = 2 };

// The selector moved while the brake holds the car (SelectorChange): the foot to half brake, held
// there until the selector has moved and a while after, back to the resting pedal.
enum tQORDrvSelectorChange {
    SelectorNone = 0,
    SelectorToHalfBrake = 1, // the foot goes to half brake
    SelectorHalfBrake = 2,   // at half brake, the selector moving
    SelectorMoved = 3,       // at half brake, the selector moved
    SelectorBack = 4,        // back to the resting pedal
    SelectorDone = 5,        // the controller has taken up again
};

// The clutch at low engine speed outside a shift (ClutchLowMode).
enum tQORDrvClutchLow { ClutchLowOff = 0, ClutchLowPressed = 1, ClutchLowLetOut = 2 };

// The rev matching while the clutch comes back (RevMatchState): matching, or the engine has
// reached the gear's speed.
enum tQORDrvRevMatch { RevMatching = 0, RevMatched = 1 };

// Rally driving: in a curve or on a straight (RallyMode), and the state of the drift
// (RallyState).
enum tQORDrvRallyMode { RallyModeOff = 0, RallyModeCurve = 1, RallyModeStraight = 2 };
enum tQORDrvRallyState {
    RallyOff = 0,
    RallyEnter = 1,         // the curve begins: the preview raised
    RallyOffCourseGas = 2,  // far off the course on the accelerator
    RallyOffCourse = 3,     // far off the course
    RallyBrakeOff = 4,      // too little sideslip: off the brake
    RallyBrakeReleased = 5, // the brake off
    RallyLowSlip = 6,       // too little sideslip: on the accelerator
    RallyBuildSlip = 7,     // the sideslip builds up
    RallyHoldSlip = 10,     // at the sideslip sought
    RallyHighSlip = 11,     // above it, on the accelerator
    RallyHighSlipOff = 12,  // above it, off the accelerator
    RallyEnding = 99,       // the phase ends: the preview goes back
};

// The control mode of the longitudinal control (ControlMode).
enum tQORDrvControlMode {
    LongCtrlProfile = 0,    // on the speed profile
    LongCtrlAccel = 1,      // the commanded acceleration
    LongCtrlFuncCourse = 2, // an external velocity function over its own course coordinate
    LongCtrlFuncTime = 3,   // an external velocity function over the preview time
};

// The states the start sequence and the gear shifting move on an accepted step. A repeated step
// starts from them as the driver's step began (StepBegin of the longitudinal state, which holds
// them as its first part), as the longitudinal step of the accepted evaluation began them
// (EvalBegin) and, after the starting logic's head, as that evaluation left them (StepEnd),
// copied whole.
struct tQORDrvStartStep {
    int DecShiftStart;               // starting state (tQORDrvStartState)
    int DecShiftState;               // shift state of the gear shifting (tQORDrvShiftState)
    int WaitFlag;                    // waiting state of the starting logic (tQORDrvWaitState)
    int NeutralState;                // neutral gear at stops (tQORDrvNeutralState)
    int GearNo, GearNoTrgt;          // current and target gear
    int ShiftDir;                    // shift request of the gear shifting (0: no gear change)
    int ShiftPhase;                  // lever phase (tQORDrvLeverPhase)
    int axControlled;                // the target speed is held to what axAmax reaches
    int StartGearSearch;             // the gear search of a start in motion (tQORDrvGearSearch)
    int ReInitPending;               // a controller re-initialisation waits for the start (pedals)
    int NoGas;                       // the accelerator must stay released
    int ClutchStopState;             // clutch state of a stop
    double tShift;                   // shift start [s]
    double iGearCur;                 // ratio of the gear in use, negative for reverse
    double vStart;                   // speed of the start gear at the start engine speed [m/s]
    tQORDrvShiftTimes Sw;            // the shift times in use (a start's, or the running shift's)
    int ShiftInstant;                // a shift of at most 0.01 s is instantaneous
    double tStartBegin;              // time of the last start preparation [s]
    double ClutchStart;              // clutch when the engagement began (99: none)
    int StartRevState;               // the engine-speed rise of shift state 1 has been seen
    double tStartRev;                // the last time it was seen [s]
    double StartnEngine;             // engine speed when the engagement began [rad/s]
};

// The drive mode of an order (the driver record's DriveMode and the one handed to the control).
enum tQORDrvDriveMode {
    DriveOwn = 0,          // on the driver's own speed profile
    DriveSpeed = 1,        // speed control at the commanded speed
    DriveDecel = 2,        // deceleration control, the stop
    DriveReverse = 3,      // backwards, limited to the commanded speed
    DriveAccel = 4,        // acceleration order forward
    DriveAccelReverse = 5, // acceleration order in reverse
    DriveStopAt = 6,       // stop at the course coordinate given as the stop distance
};

// The longitudinal task of the reaction to traffic (Task_lod); the following's approach states
// (tQORDrvTraffic::Approach) take the same numbers.
enum tQORDrvLongTask {
    LodNone = 0,
    LodAccel = 4,           // acceleration order forward
    LodAccelReverse = 5,    // acceleration order in reverse
    LodFollow = 11,         // following, a target detected
    LodBehind = 12,         // standing or starting behind the target
    LodBehindHeld = 13,     // a second state behind the target, taken as stand-still
    LodCloseUp = 14,        // smooth approach, far in the band: closing up
    LodFallBack = 15,       // smooth approach, near in the band: falling back
    LodHoldGap = 16,        // smooth approach, in the middle of the band: holding the gap
    LodBrakeApproach = 18,  // braking approach
    LodOrderSpeed = 19,     // limited by the order's speed
    LodStandStill = 21,     // stand-still with deceleration
    LodDecelGap = 22,       // deceleration control over the gap left
    LodDecelNear = 23,      // deceleration control, near the minimum distance
    LodDecelHard = 24,      // deceleration control, within it
    LodDecelEmergency = 25, // deceleration control, emergency
    LodStopAtOther = 27,    // stop at a coordinate that lies against the driving direction
    LodStopAtAhead = 28,    // stop at a coordinate ahead
    LodStopAtBehind = 29,   // stop at a coordinate behind, in reverse
    LodStopAtBraking = 30,  // braking for the coordinate
    LodStopAtReached = 31,  // standing at it
};

// The stop within the stop distance, waiting the stop time (StopTask).
enum tQORDrvStopTask {
    StopNone = 0,
    StopBraking = 1,     // braking for the point
    StopBrakingNear = 2, // braking, the point reached
    StopWaiting = 3,     // standing, waiting the stop time
    StopReached = 4,     // standing at the point
    StopLeft = 5,        // the point left or given anew: released once moving
    StopReleased = 6,    // released
};

// The rally driver's phase and its left-foot brake, moved from the last accepted step's: the
// longitudinal state holds it as a part of its own, an accepted step keeps it whole as it starts
// (RallyKept) and a repeated step starts from it again, so that a phase a rejected step began or
// ended leaves no trace.
struct tQORDrvRally {
    int RallyMode;     // tQORDrvRallyMode: in a curve or on a straight
    int RallyState;    // tQORDrvRallyState: the state of the drift
    double RallyBrake; // the left foot's front brake, 0 .. 1
};

// What the maneuver layer's orders and the stop tasks move from step to step: the control and
// drive mode, the commanded speed and accelerations, the tasks and the stop's bookkeeping. The
// longitudinal state holds it as a part of its own; an accepted step keeps it whole as the
// orders begin (OrdersKept) and a repeated step starts from it again, so that it brakes for the
// stop from where the repeat stands, not from where a rejected step stood.
struct tQORDrvLongOrders {
    int ControlMode;        // tQORDrvControlMode
    int DriveMode;          // drive mode of the reaction to traffic or the host
    int StopDir;            // stopping direction, +1 / -1
    double Speed;           // commanded speed of the reaction to traffic [m/s]
    // the reaction to traffic's commanded accelerations (0 until it runs)
    int Accel_active;
    double Accel, Decel;
    int Task_lod;                    // tQORDrvLongTask
    double sStopOrder;               // course coordinate of that stop [m]
    double deltads;                  // distance to it [m]
    int StopTask;                    // tQORDrvStopTask
    int ControlModeKept, ModeKept;   // control mode before an order, kept while it runs
    int DriveModeIn;                 // the ordered drive mode of the last accepted step
    int DriveModeBefore;             // drive mode and speed before the stop
    double SpeedBefore;
    int StopFlag;                    // the stop has the control
    double sDecel, dsDecel;          // braking distance and margin to the stop [m]
    tQORDrvTP DecelTP;               // filter of the stop deceleration
    // vehicle speed and acceleration along the course, as the control took them; the orders
    // read those of the step before
    double vx_l, ax_l;
};

// The g-g exponent learning (operating mode 1004), moved from the last accepted step's: the
// longitudinal state holds it as a part of its own, kept whole as an accepted step starts
// (GGKept), so that a repeat records the peak its accepted step records, not one a rejected
// step left.
struct tQORDrvGGLearn {
    // the exponent of the current acceleration, its recorded peak, the peak's rise rate with its
    // speed and time, the lateral jerk's last sign
    double GGExp, GGExpLearnID, GGRateMax, GGRec, vGGRec, tGGRec, jyStored;
    tQORDrvTP GGExpTP, GGRateTP;
};

// The speed correction's state, moved from the last accepted step's: the target acceleration,
// the tolerated deviation with its reaction, the acceleration limits of the cycle, the speed
// offset, the drive-cycle band, the slip reduction and the filters among them. The longitudinal
// state holds it as a part of its own; an accepted step keeps it whole as the longitudinal step
// starts (CorrKept) and a repeated step takes it back there, and each evaluation runs the
// correction and its filters from it, so that a repeat taking the correction where its rejected
// step took the commanded target (or the other way round) gives what one accepted step gives.
struct tQORDrvSpeedCorr {
    double axPro;                    // target acceleration [m/s^2]
    double dv;                       // speed minus the target at the vehicle [m/s]
    double DevLimit;                 // tolerated speed deviation [m/s]
    double aymax, axAmax, axBmax;    // current limits [m/s^2]
    int Reaction;                    // tQORDrvLongReaction
    int Concentration;               // tQORDrvLongConcentration
    double DevOffset;                // tolerated part of the deviation shifting the target [m/s]
    double tConcentration, tReaction, dtReaction; // [s]
    double vDevVelPro, vaxPro;       // rates of DevVelPro [m/s^2] and axPro [m/s^3]
    double DevVelProAcc, axProAcc;   // their values at the step before the correction ran last
    tQORDrvTP vDevVelProTP, DevOffsetTP;
    double axAlimit, axBlimit;       // limits on axPro with PrioritizeGGLimits (axBlimit < 0)
    double axFullThrottle, axFullBrake; // acceleration at full throttle and deceleration at
                                     // full brake at the present speed (> 0) [m/s^2]
    double axAmaxPeak, axBmaxPeak;   // largest limits of the run [m/s^2]
    int ASRActive;                   // the slip reduction is active
    double tASR;                     // last switch-on of the slip reduction [s]
    double ASRFactor;                // relative excess slip, 0 .. 5
    double vOffset, vOffsetT;        // speed offset off course / at the sideslip limit [m/s], filter [s]
    tQORDrvTP vOffsetTP;
    double DriveCycle_Tol_corr;      // drive-cycle tolerance over the cosine of the slope [m/s]
    double DriveCycleOffset;         // filtered offset of the drive-cycle band [m/s]
    tQORDrvTP DriveCycleTP;
    tQORDrvTP DevaxTP;               // filter of the acceleration deviation
};

// The preview and compensation times between the pedal sides and the hold after a change of
// the control mode, moved from the last accepted step's: the longitudinal state holds them as a
// part of its own, kept whole as an accepted step starts (PreviewKept) and taken back by a
// repeat, which moves them again as the accepted step does.
struct tQORDrvPreviewTimes {
    int ControlModeAcc;              // control mode of the last accepted step
    int ModeChange;                  // 1 while a change into or out of control mode 1 is held
    double tModeChange, dtModeChange; // time of that change and the hold [s]
    double tPreviewDDC_AB;           // preview time between the sides' [s]
    double tPreviewDDCNext;          // tPreviewDDC of the next step [s]
    int AccBrakeSide;                // the pedal side the times ramp to: +1 accelerator, -1 brake
    double tPreEBDyn, tPreEBDynMin, tPreEBDynRange; // compensation time and its band [s]
    int tPreEBDynSign;
    int tPreEBDynDir;                // running tPreEBDyn ramp: +1, -1, 0 none
    double tPreEBDynStart;           // its start [s]
    int AccBrakeDir, AccBrakeRequest; // running tPreviewDDC_AB ramp, pending side change
    double tAccBrakeSwitch;          // start of the running side change [s]
    double axPro_old;                // axPro of the step before
    double DriveCycleCorr, DriveCycle_tPre; // drive-cycle preview correction, 0 .. 2 [s]
    tQORDrvTP DriveCycle_tPreTP;
};

// The pedal controller's state, moved from the last accepted step's: the smoothing factor, the
// integrating law with its filter, the foot model with its limits and drift, the pedal speed
// limit, the pedal change, a shift's no-brake rule, the outside pedal limit and the selector
// change. The longitudinal state holds it as a part of its own; once a step has moved the
// values of the last accepted step into the ones before (and restarted the controller where a
// start asks it), an accepted step keeps it whole (PedalKept) and a repeat takes it back, and
// every evaluation runs the controller from there (the end of a pedal change and the outside
// limit's sample included, at the evaluation's own time), so that a repeat gives the pedals one
// accepted step gives whatever its rejected step did.
struct tQORDrvPedalCtrl {
    double DriverType;               // smoothing factor 0 .. 1
    double DriverTypeAcc;            // its value at the last accepted step
    tQORDrvTP DriverTypeTP;
    // what the smoothing reads of the pedal: the acceleration of the last accepted step, the
    // rate and command of the one before
    double cASmooth, cVSmooth, cSmooth;
    double CU, vCU, aCU, CU_prev, vCU_prev, aCU_prev; // controller output, rate, acceleration
    double CUIntegral, CUIntegral_prev;
    tQORDrvTP CUFilter;
    double cV, cA, c_prev, cV_prev, cA_prev, c_prev2; // pedal rate, acceleration; the steps before
    int cLimitState;                 // the pedal limit in force (tQORDrvPedalLimit)
    double cCorr, cCorrT;            // drift of the pedal back onto the controller's rate, its time
    tQORDrvTP cCorrTP, cCorrTTP;
    double PedalVelLimit;            // pedal speed limit in use [1/s]
    double PedalVelAcc;              // its value at the last accepted step
    tQORDrvTP PedalVelTP;
    int AccBrakeChange;              // +1 brake to accelerator, -1 accelerator to brake, 0 none
    double tAccBrakeChange;          // its start [s]
    double cExcursion;               // largest |c| since the last pedal change
    int ShiftNoBrake;                // the no-brake rule of a shift holds
    double ADASPedal;                // rate-limited outside pedal limit
    double ADASDelayed;              // delayed outside limit of the last cycle (-99: invalid)
    double tADASSample;              // time of the last sample of the outside limit [s]
    int SelectorChange;              // selector-change state (tQORDrvSelectorChange)
    double tSelectorChange;          // timer of the selector change's pedal states [s]
};

// The pedal controller's gain with its dead-time phases and the pedal-activity weight: what it
// carries from one accepted step to the next, kept as the gain's step starts (after the values of
// the last accepted step have become the ones before) and taken back on a repeat.
struct tQORDrvGain {
    double constp;                   // gain [1/(m/s^2)]
    double constp_prev, constp_prev2, constp1; // saved gains and first-order companion
    tQORDrvTP constpTP, DevLimitTP;  // gain filter and error-limit filter
    double constpTg;                 // the gain filter's time constant [s]
    double tLimitWindow;             // opening of a pedal-acceleration limit's window [s]
    // pedal-activity weight: the pedal's fast filter, the weight's filter, the start of the
    // steady stretch the weight waits for
    tQORDrvTP cActTP, ActWeightTP;
    double tActMark;
    double cActCur, cActPrev;        // the pedal of the last two accepted steps
    // dead times of engine and brake (accelerator, brake)
    int DeadState[2];                // tQORDrvDeadState
    double tDeadStart[2];            // start of the dead time [s]
    // what the gain reads of the steps after it in the cycle, as the last accepted step left it
    // (a repeated step reads the same): the pedal, the one before, the deviation and its lead,
    // the pedal rate, the pedal at a shift's start, the pedal limit and the shift state; and
    // the target acceleration, which the step just before the gain gives: each evaluation's own
    struct {
        double c, cPrev, Devax, DevaxFilt, axPro, cV, cShiftStart;
        int cLimitState, DecShiftState;
    } GainIn;
};

// The preview point on the profile and the jerk of its target acceleration: the preview
// distance's and speed's filters, the jerk's, and the target acceleration of the last step,
// kept as an accepted step starts and taken back on a repeat, which may take another control
// mode than its rejected step.
struct tQORDrvProfileTarget {
    tQORDrvTP dsPreviewTP, vxProTP;  // preview distance and speed at the preview point
    double jerk_axPro;               // filtered jerk measure of the target acceleration
    tQORDrvTP jerkTP;
    double aProAcc;                  // target acceleration of the last step the profile gave one
};

// The accelerator through a shift: its fade while the clutch goes down and the rev matching
// while it comes back, kept as the shift's pedal rule starts and taken back on a repeat.
struct tQORDrvShiftPedal {
    double cFadeStart;               // accelerator at the start of the fade (-99: none)
    int RevMatchState;               // tQORDrvRevMatch
    double RevMatchRate;             // accelerator rate while engaging [1/s]
    tQORDrvTP RevMatchTP;
};

// The start pedal's laws: the brake held while waiting, its fade filter, and the start
// throttle's gain ramp, rate filter and dead-time start, kept as the start's pedal rule starts
// and taken back on a repeat, which may take another branch than its rejected step; kept and
// taken back as the driver's step starts as well, for a repeat that reaches no pedal rule.
struct tQORDrvStartPedal {
    double StartThrottleOfs, StartThrottleBase; // brake hold level and creep base while waiting
    tQORDrvTP StartFilter;           // fade filter of the waiting pedal rule
    double StartGain, StartRate;     // gain ramp and filtered accelerator rate of the start throttle
    tQORDrvTP StartGainTP, StartRateTP;
    double tStartDead;               // beginning of the current engine dead-time interval [s]
};

// The preview point on the profile as the longitudinal control looked at it last: its time and
// distance, the point, the speed there and the target found there. Kept as the driver's step
// starts (before the lateral control moves the point at a lap's wrap) and taken back by a
// repeat, which may take another control mode than its rejected step and look at no point.
struct tQORDrvPreviewPoint {
    double tPreview_corr;            // preview time in use [s]
    double dsPreview, sPreview;      // preview distance [m] and point on the course [m]
    double vx_l_Pro;                 // vehicle speed looked ahead to the point [m/s]
    double vPro, aPro;               // target speed and acceleration at the preview point
    double DevVelPro;                // speed deviation from the target there [m/s]
    int iPro;                        // point-index state of its look-up
};

struct tQORDrvLong : tQORDrvStartStep, tQORDrvRally, tQORDrvLongOrders, tQORDrvGGLearn,
                     tQORDrvSpeedCorr, tQORDrvPreviewTimes, tQORDrvPedalCtrl, tQORDrvGain,
                     tQORDrvShiftPedal, tQORDrvProfileTarget, tQORDrvStartPedal,
                     tQORDrvPreviewPoint {
    // control and drive mode (with the orders' part; the control mode of the last accepted step
    // with the preview times')
    int DriveDir;           // driving direction, +1 / -1
    tQORDrvVelFuncRec VelFunc; // external velocity function
    int SpeedLimitFlag;     // the target speed is limited to the commanded speed
    double sact2;           // vehicle on the external course function [m]

    // set-up values
    double tPreviewAcc, tPreviewBra; // preview times while accelerating and braking [s]
    double tPreEngDyn, tPreBraDyn;   // compensation times of engine and brake dynamics [s]
    double SmoothCoefEff;            // clamp(Long.SmoothCoef, 0, 1)^0.2
    double AccuracyTime;             // relaxation time of the inaccurate driver [s]
    double RallySideSlipMax;         // [rad]
    double iDiff, rWheel;            // differential ratio and wheel radius in use
    double ThrottlePfP, BrakePfP;    // pedal free play in use
    tQORDrvSpline *SpAyVx;           // maximum lateral acceleration over speed
    tQORDrvSpline *SpAxAlimit, *SpAxBlimit; // vehicle acceleration limits over speed
    tQORDrvSpline *SlipMaxTab, *SideSlipMaxTab; // slip limits over speed (linear tables)
    int nMap;                        // rows of the acceleration map in use
    double MapV[50], MapAx[50], MapAxMin[50], MapAy[50];
    double vCell[50];                // speed cells of the maximum-speed learning [m/s]
    double SpeedCorrAcc[2];          // acceleration memories of the speed correction [m/s^2]

    // shift times: upshift, downshift, short set (the set in use and whether it is instantaneous
    // in the start states' part)
    tQORDrvShiftTimes SwUp, SwDown, SwShort;

    // preview state
    double tPreviewDDC;              // (the preview point in its part above)
    double tPreviewABMin, tPreviewABRange;
    int tPreviewABSign;
    // (the preview and compensation times' ramps in the preview times' part)
    // (the current limits in the speed correction's part)

    // deviation chain
    double Devax;                    // (axPro, dv and DevLimit in the speed correction's part,
                                     // DevVelPro in the preview point's)
    int SSLimit;
    // (the vehicle's speed and acceleration along the course in the orders' part)
    double vactTarget, vTarget;      // target speed at the vehicle, corrected target speed
    double sPreviewAcc;              // sPreview as the longitudinal step began
    double DevaxAcc, vDevax, DevaxFilt;
    int iAct;                        // point-index state of the look-up at the vehicle
    tQORDrvTP vDevaxTP, DevaxFiltTP; // (the preview's filters in the profile target's part)

    // pedal controller (the gain in its part above)
    // (the smoothing factor, the law, the foot model, the pedal change and the outside limit
    // in the pedal controller's part)
    double AccBrakeControl;          // controller increment over one dead time
    double tDelay;                   // dead time of the controller [s]
    tQORDrvRBuf CUHistory, CUIntegralHistory;
    // the histories as the pedal controller keeps its start, and whole where a re-initialisation
    // after that start has overwritten them (HistoriesSaved)
    tQORDrvRBufKept CUHistoryKept, CUIntegralHistoryKept;
    int HistoriesSaved;
    tQORDrvRBuf CUHistorySaved, CUIntegralHistorySaved;
    double c;                        // pedal command (the rest in the pedal controller's part)
    double cMax;                     // pedal upper limit
    int AccBrakeChangeAcc;           // the pedal change at the last accepted step

    // gear shifting of a manual box
    int ShiftCount;                  // gears of the running request
    double Clutch;                   // clutch pedal, 0 released .. 1 pressed
    double tShiftStart, tDecision;   // clutch start, last gear decision [s]
    double cShiftStart, cShiftLimit; // pedal command at the shift start
    // (the accelerator at the start of the fade in the shift pedal's part)
    tQORDrvTP ClutchTP;

    // speed correction and pedal controller (their parts above), as the last accepted step
    // began them
    tQORDrvSpeedCorr CorrKept;
    tQORDrvPedalCtrl PedalKept;
    tQORDrvGain GainKept;            // the gain's part, as the last accepted step began it
    tQORDrvShiftPedal ShiftPedalKept; // the shift pedal's part, as the last accepted step began it
    double tPreviewAcc_old, tPreviewBra_old;
    double tPreCorrScale[2];         // scaling of the preview-time learning's steps (accelerating, braking)
    double SlipOuter;                // largest slip on the side of the lateral acceleration
    // longitudinal cycle: speed margin of the curve ahead (0 until the cycle computes it) [m/s]
    double vCurvMargin;
    // the reaction to traffic's speed offset (0 until it runs)
    double SDVOffset;

    // starting logic (DrvLongStart)
    // (the time of the start preparation and the clutch the engagement began at in the start
    // states' part, the wait's brake level and its filter in the start pedal's part)
    double StartWindow;              // max(60 s, Long.tStart) [s]
    double dnEngineGoal;             // start engine speed [rad/s]
    double nEngineVact, nEngineVactPro; // engine speed the wheels impose, now and at vPro [rad/s]
    double nClutchInOut;             // speed difference across the clutch [rad/s]
    double vnEngine;                 // filtered engine-speed rate [rad/s^2]
    double nEngineAcc, nEngineCur;   // engine speed of the last accepted step and of this one
    tQORDrvTP nEngineVactTP, vnEngineTP;
    int GearRequest;                 // gear requested by the host (negative: none)
    int ManualMode;                  // the manual mode of an automatic gearbox is on

    // longitudinal cycle: the hold after a change of the control mode and the ramps of the
    // preview and compensation times (their part above), as the last accepted step began them
    tQORDrvPreviewTimes PreviewKept;
    // (the target acceleration's jerk in the profile target's part)
    tQORDrvProfileTarget ProfileKept; // the profile target's part, as the last accepted step began it
    tQORDrvPreviewPoint PreviewPointKept; // the preview point's part, as the driver's step began
    int iDC;                         // point-index state of the drive-cycle look-up
    // rally mode (tQORDrvRally, the part of this state): as the last accepted step began it, and
    // the course index of its curvature look-up (a hint only)
    tQORDrvRally RallyKept;
    int iRally;
    // g-g exponent learning (operating mode 1004, its part above), as the last accepted step
    // began it
    tQORDrvGGLearn GGKept;
    // race optimisation: direction of the acceleration in the g-g diagram [rad]
    double GGDirAngle;

    // orders of the maneuver layer and the stop task (their part above), as the last accepted
    // step began them
    tQORDrvLongOrders OrdersKept;
    // starting logic, the rest (DrvLongStart; the engagement's states in the start states' part)
    double ClutchAcc;                // the driver's clutch at the last accepted step
    int StartReInitDue;              // the start's controller re-initialisation, next accepted step
    // start states as the driver's step began, as the longitudinal step began and as the
    // accepted evaluation of the step left them
    tQORDrvStartStep StepBegin, EvalBegin, StepEnd;
    tQORDrvStartPedal StartPedalBegin; // the start pedal's part as the driver's step began

    // start clutch and start pedals (DrvLongStartLaws)
    double kpsvm, kpsvf;             // clutch release speed [1/s] and release factor
    tQORDrvTP kpsvmTP, kpsvfTP;
    double ClutchInt, ClutchIntAcc;  // clutch integrator of the engagement, at the last accepted step
    double nEnginePro;               // engine-speed look-ahead of the gear shifting [rad/s]
    tQORDrvTP nEngineProTP;
    // (the start throttle's gain, rate and dead time in the start pedal's part)
    tQORDrvStartPedal StartPedalKept; // the start pedal's part, as the last accepted step began it

    // parking brake
    tQORDrvPark Park, ParkAcc;       // now and at the last accepted step
    tQORDrvTP BrakeParkTP;

    // gear shifting (DrvLongShift): look-ahead, host requests, rev matching, clutch hold
    struct {
        double tPreview;             // preview time handed to it (the longitudinal tPreviewDDC) [s]
        double tPro;                 // look-ahead time [s]
        double sPreview;             // look-ahead point on the course [m]
        double vPro, axPro, dvPro;   // speed, acceleration and speed deviation there
        double nEngineAcc, nEngineCur; // engine speed of the last accepted step and of this one
        int iPro;                    // point-index state of its look-up
        int StateAcc;                // shift state at the last accepted step
    } DecShift;
    int GearRequest_old;             // the last host gear request handled
    // (the rev matching in the shift pedal's part)
    int ClutchHold;                  // the clutch is held at idle while engaging
    int FullThrottle;                // full throttle outside a shift
    int DecelActive;                 // a commanded deceleration is below the speed profile
    int DownshiftHold;               // a downshift waits for the brake to be let off (1005)

    // gear shifting: the clutch at low engine speed outside a shift
    int ClutchLowMode;               // tQORDrvClutchLow
    int ClutchLowModeAcc;            // its value at the last accepted step
    int ClutchLowRun;                // the accepted evaluation of the step ran the rule
    double ClutchEndAcc;             // the clutch the accepted evaluation of the step gave

    // pedal controller overrides (DrvLongPedal): outside pedal limit, selector change
    double ADAS_LD_Coef, ADAS_LD_T;  // outside pedal limit and its delay as taken over
    // (the rate-limited outside limit, its delayed value and the selector change in the pedal
    // controller's part)
    tQORDrvRBuf ADASHistory;
    tQORDrvRBufKept ADASHistoryKept; // its head as the pedal controller keeps its start
    double tADASStart;               // time of the first sample of the outside limit [s]

    // pedal controller: accelerator release while the clutch is pressed
    tQORDrvGasRelease GasRelease, GasReleaseAcc; // now and at the last accepted step
};

// The pedal command of the last accepted step and of the one before, as the steps ahead of the
// pedal controller see them: on a repeated step the controller has moved c already.
inline double qorDrv_cLast(const tQORDrvLong &L, int accepted) { return accepted ? L.c : L.c_prev; }
inline double qorDrv_cBefore(const tQORDrvLong &L, int accepted)
{
    return accepted ? L.c_prev : L.c_prev2;
}

// ---- longitudinal set-up (DrvLongInit) ----

void QORDrv_LongDynInit(tQORDrvDr *drv);
int QORDrv_LongDynInitCont(tQORDrvDr *drv);
// First target look-ups of a run, after a course change or when a driving order begins.
void QORDrv_LongDynInitZuord(tQORDrvDr *drv);
void QORDrv_LongDynDelete(tQORDrvDr *drv);
int QORDrv_DriveModeGetDir(int mode, int dir);
double QORDrv_Init_tPreview(double mass, double base);
void QORDrv_Calc_tSwitchGear(tQORDrvDr *drv);
void QORDrv_Set_tSwitchGear(tQORDrvDr *drv);
double QORDrv_LongDynDerivsControl(tQORDrvDr *drv, int side);
// Per-cycle gain constp of the pedal controller: larger for a larger deviation, smaller off
// course, at the pedal limits, through the engine's or brake's dead time and for strong brakes,
// filtered fast or slow.
void QORDrv_LongDynModifyConstp(tQORDrvDr *drv);

// Target speed vOut and acceleration aOut at course coordinate s (or preview time tPre) by
// control mode, devOut = v - vOut; limitMode 0 no limit, 1 the reaction to traffic's commanded
// speed, else the host's. On an error the outputs stay as they were.
void QORDrv_LongDynZuord(tQORDrvDr *drv, int *state, double tPre, double s, double v,
                         int limitMode, double *vOut, double *aOut, double *devOut);

// ---- control cycle (DrvLongCycle) ----

// One cycle of the longitudinal control on the speed profile or an external velocity function:
// preview point, target speed, speed correction to axPro and Devax, pedal controller, pedals.
void QORDrv_LongDynEval(tQORDrvDr *drv);

// One cycle of the manual gearbox: the host's gear request, the gear decisions (kickdown, early
// upshift while cruising, the engine-speed limits, the look-ahead's downshift), then clutch and
// lever through the shift, the clutch held at idle while engaging when the engine would stall.
void QORDrv_LongDynDecShift(tQORDrvDr *drv);
// The accelerator rules of a shift, in the pedal controller: fade while the clutch goes down,
// rev matching while it comes back, no brake around a shift made on the accelerator.
void QORDrv_LongDynShiftPedal(tQORDrvDr *drv);
// The gear shifting's look-ahead on the profile: DecShift.vPro, .axPro and .dvPro at the point
// one look-ahead time ahead (after the speed correction).
void QORDrv_LongDynShiftLookAhead(tQORDrvDr *drv);
// Gear shifting and pedal overrides at the start of a run (from QORDrv_LongDynInitCont).
void QORDrv_LongDynShiftInitCont(tQORDrvDr *drv);
void QORDrv_LongDynPedalInitCont(tQORDrvDr *drv);

// The parking brake of a stop and a start (only with DecShift.UseBrakePark); writes BrakePark.
void QORDrv_LongDynBrakePark(tQORDrvDr *drv);

// The maneuver layer's orders (drive mode, speed, acceleration, deceleration, stop distance and
// time) made into the drive mode and commanded values of the longitudinal control; accepted steps.
struct tQORDrv;
void qorDrv_LongOrders(tQORDrv *d);
// The clutch pressed down towards fully open (shift and start).
void qorDrv_LongPressClutch(tQORDrv *d);

// Race optimisation (LongDynOpt), every evaluation of the speed correction in race driving: the
// direction in the g-g diagram (GGDirAngle), the tyre utilisation and the speed correction factor;
// with race adaption the class limits and, now and then, new acceleration splines.
void QORDrv_LongDynOptimize(tQORDrvDr *drv);

// ---- speed correction (DrvLongCorr) ----

// From the target speed at the preview point to the target acceleration axPro and the deviation
// Devax: acceleration limits, tolerated speed deviation with reaction time, commanded-speed
// ramps, acceleration limit of the target, speed offset off course, slip reduction.
void QORDrv_LongDynSpeedCorr(tQORDrvDr *drv);

// ---- starting logic (DrvLongStart) ----

// Prepares a start from standstill: brake held, start state 1, the reaction time counted from now.
void QORDrv_LongDynStart_01(tQORDrvDr *drv);
// One cycle of the starting logic: start gear search in motion, the gear in use with the change
// of direction through a stop, engine-speed predictions, start trigger, waiting sequence, neutral
// at stops, the clutch engagement states and the hand-over to the controller.
void QORDrv_LongDynStartingLogic(tQORDrvDr *drv);
// The gear for a start (reverse, first, the maneuver's, a truck's higher one), or neutral in the
// neutral states; sets GearNo, GearNoTrgt and iGearCur.
void QORDrv_LongDynStart_ChooseGear(tQORDrvDr *drv);
// At the driver's step start, before anything of the step may prepare a start (the learning's
// recovery restarts one): the start states and the start pedal's part kept by an accepted step,
// taken back whole by a repeat, so that a start a rejected step prepared leaves no trace.
void qorDrv_LongDynStartKeep(tQORDrvDr *drv);
// At the driver's step start, before the lateral control may move it at a lap's wrap: the
// preview point kept by an accepted step, taken back by a repeat.
void qorDrv_LongDynPreviewKeep(tQORDrvDr *drv);
// At the beginning of the longitudinal cycle: a repeated step sees the start states as the step
// began until the starting logic, and as the accepted evaluation left them from there on, as
// the accepted evaluation did.
void qorDrv_LongDynStartStepBegin(tQORDrvDr *drv);
// At the end of the longitudinal cycle: what an accepted evaluation left.
void qorDrv_LongDynStartStepEnd(tQORDrvDr *drv);
// The gear search of a start in motion, a gear decision of the gear shifting: the shift from
// neutral into the highest gear whose engine speed stays above its minimum.
void qorDrv_LongDynStartGearSearch(tQORDrvDr *drv);

// ---- start clutch and start pedals (DrvLongStartLaws) ----

// The gear shifting's engine-speed look-ahead nEnginePro, at the start of its cycle.
void qorDrv_LongDynEnginePro(tQORDrvDr *drv);
// The clutch of a start (in the gear shifting, after the look-ahead): pressed while waiting,
// released without clutch work, the engagement law while the clutch is let in.
void qorDrv_LongDynStartClutch(tQORDrvDr *drv);
// The pedal command of a start (in the pedal controller, after the foot model): the brake held
// while waiting, the start throttle while the engine rises, the controller's re-initialisation.
void qorDrv_LongDynStartPedal(tQORDrvDr *drv);
// The controller re-initialisation the start asked for in the last accepted step, at the start
// of the pedal controller's accepted step.
void qorDrv_LongDynStartReInit(tQORDrvDr *drv);

// ---- pedal controller (DrvLongPedal) ----

// One cycle of the pedal controller: from Devax and constp to the pedal command c.
void QORDrv_LongDynPedalCtrl(tQORDrvDr *drv);
int QORDrv_LongDynReInitControl(tQORDrvDr *drv, int mode);
// Accelerator, brake and brake lever of the driver from the final pedal command.
void QORDrv_LongDynPedalOut(tQORDrvDr *drv);
