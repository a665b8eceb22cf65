// Driver-model library, inside: the state of the longitudinal learning procedures (with and
// without gear shifting) and the helpers both procedures share. Included by qordriver_Internal.h
// before the driver object, which holds one tQORDrvLearnLong.
#pragma once

// The brake hold of a start of the learning without gear shifting (BrakeHold).
enum tQORDrvBrakeHold {
    BrakeHoldNone = 0,
    BrakeHoldApplying = 1,  // the brake goes to half
    BrakeHoldReached = 2,   // half brake reached
    BrakeHoldHolding = 3,   // held half a second
    BrakeHoldReleasing = 4, // let off
    BrakeHoldReleased = 5,
};

// The speed correction's preview-time adaption during learning, moved from the last accepted
// step's: the longitudinal learning state holds it as a part of its own; an accepted step keeps
// it whole as the adaption starts, with the preview times it moves (PreKept), and a repeated step
// starts from them again, so that it decides and moves as its accepted step does.
struct tQORDrvLearnLongPre {
    // what the speed correction reports of its preview-time adaption: the correction of the
    // last profile (0 none) and the running counts of accelerating and braking corrections
    int CorrFlag, nCorrAcc, nCorrBra;
    // the speed correction's own state of that adaption: the profile run it decides in (its
    // phase and start time), whether it has decided there, the deviation at the run's start, the
    // largest deviations ahead of and behind the profile in the watched stretch; per side the
    // preview time it moves to (0: none), the direction of its last change and the deviation
    // that made it
    int PreRunPhase;
    double PreRunStart;
    int PreDecided;
    double PreDv0, PreAhead, PreBehind;
    double PreTarget[2];
    int PreDir[2];
    double PreLastDev[2];
};

// What the adaption keeps as an accepted step starts: its part of the learning state and the
// preview times, their scaling and band and the knowledge it moves.
struct tQORDrvLearnLongPreKept {
    tQORDrvLearnLongPre Learn;
    double tPreview[2];      // the accelerating and braking preview time [s]
    double Knowl[2];         // their knowledge [s]
    double Scale[2];         // the scaling of their steps
    double ABMin, ABRange;   // the band between them [s]
    int ABSign;
};

struct tQORDrvLearnLong : tQORDrvLearnLongPre {
    double tMark2, tMark3;          // second and third time mark of a phase's sub-steps [s]
    double GasMem, BrakeMem, BrakeMem2; // pedal values a sub-step ramps from
    int GearEntry;                  // gear engaged when the phase began (-1: not set)
    double tStable;                 // start of the steady engine speed stretch of the idle phase [s]
    double nEnginePrev;             // engine speed at the last accepted step [rad/s]
    int nEnginePrevSet;             // nEnginePrev holds a value
    double nEngineAcc;              // filtered engine acceleration [rad/s^2]
    double vBrakeEnd;               // speed when the full braking ended [m/s]
    double SlipGainSum;             // traction gains summed in the second gear (then their mean)
    int nSamples;                   // samples of the second gear's acceleration sum
    double SlipMax[4];              // largest slip per wheel while accelerating hard (-99: lifted)
    double CogSum;                  // centre-of-gravity height accumulator (starts at 0.5) [m]
    int CogCount;
    double nEng05[33];              // per gear: engine speed at which vnEng05 was taken [rad/s]
    double axLimitstat;             // noise band of the acceleration at rest in gear [m/s^2]
    // filters: engine acceleration, engine speed, vehicle acceleration, deviation of the vehicle
    // acceleration, drag deceleration
    tQORDrvTP FnEngAcc, FnEngine, FAx, FDevAx, FDrag;
    // pedal steps, preview-time iteration, speed runs
    double axRef, axPrevStep, axExtreme; // at the step's start, kept before the response, extreme
    double RateMax;                 // largest response rate (-999 not armed, -99 armed) [m/s^3]
    double tEngResp, tBraResp;      // response times of engine and brake [s]
    double dtMax;                   // largest step size of a pedal step (-99: reset) [s]
    double GasStep, GasStepAcc;     // gas step value, its last accepted copy
    double BrakeStep, BrakeStepAcc; // brake step value, its last accepted copy
    double BrakeGainAcc;            // brake gain of the slip limitation at the last accepted step
    double DevVelAccMax, DevVelAccMaxLast, DevVelBraMax, DevVelBraMaxLast; // [m/s]
    double sDevCheckStart_Max, sDevCheckStop; // window of the deviation watch [m]
    double s90;                     // 90 % position of the transition [m]
    int nIter, nQuiet;              // preview-time iterations, consecutive quiet iterations
    double vnEng05Saved[33];        // vnEng05 while the speed runs change it [m/s]
    int ProfileTask;                // speed-profile task (tQORDrvWorkState)
    // the speed correction's preview-time adaption (its part above), as the last accepted step
    // began it
    tQORDrvLearnLongPreKept PreKept;
    // without gear shifting: brake hold of the start (tQORDrvBrakeHold) with its time mark, the
    // engine speed is not available, the gain against lateral acceleration of the recovery
    int BrakeHold;
    double tBrakeHold;
    int NoEngineSpeed;
    double LatGain;
    tQORDrvTP LatGainTP;
    double vBand;                   // speed of the band the recovery brakes to [m/s]
    // reporting
    int WrongPhaseReported;         // a phase without a case has been reported
    double sAcc;                    // learning course coordinate at the last accepted step [m]
};

struct tQORDrv;
struct tQORDrvLong;
struct tQORDrvParam;

// Shared by both longitudinal learning procedures (LearnProcLong, LearnProcNoShift).
namespace qorLearnLong {

// What a phase of the cycle works with.
struct Cx {
    tQORDrv *d;
    tQORDrvLearnLong &S;
    tQORDrvParam &P;
    tQORDrvLong &L;
    double t, dt, dT;  // time, step, time since the phase began [s]
    double v, ax, n;   // speed [m/s], longitudinal acceleration [m/s^2], engine speed [rad/s]
    double vog;        // speed over ground [m/s]
    double s;          // learning course coordinate [m]
    int acc;           // accepted step
    bool ns;           // the procedure without gear shifting
    const char *fn;    // its function name for the reports
};

// A pedal ramp from a to b within T at tau: half cosine, b from T on.
double ramp(double a, double b, double tau, double T);
// F(x; T1, T2) of the learning filters on this cycle's step.
double filt(const Cx &c, tQORDrvTP *f, double x, double T1, double T2);
// A report: code, text, continuation line; the status follows unless it is 300 or more.
void warn(tQORDrv *d, int code, const char *fn, const char *text);
// Filters of engine speed and vehicle acceleration to n and ax, the drag filter to drag.
void resetFilters(tQORDrvLearnLong &S, double n, double ax, double drag);
// Control mode 1 with the ramp record (start time, start value, end time, end value).
void setRamp(tQORDrv *d, double t0, double y0, double t1, double y1);
// The longitudinal dynamics on the learning course coordinate.
void longEval(const Cx &c);
// The engine speed n(k/8) of the learning grid; the grid from the present idle and maximum.
double nG(const Cx &c, int k);
void regrid(tQORDrv *d);
// The driveline kind from the mean slips of the front and the rear axle: 0 front, 1 rear, 2 all.
int drivelineKind(double slipFront, double slipRear);
// A new phase (its start time t, step 0, the learning log).
void phase(const Cx &c, int p);
// The phase of an unknown value: said once ("Wrong phase in function ..."), then the run ends
// with that status.
void wrongPhase(Cx &c);
bool verbose(const Cx &c);
void gearState(Cx &c, int g, int gt);
// Noise band of the acceleration while rolling (axLimitstat).
void noiseBand(Cx &c);
// Mean full-throttle acceleration of the second gear (or of the speed band) with its slip gain.
void meanAccG2(Cx &c);
// Driveline kind and centre-of-gravity height from the accumulated slips and loads.
void vehicleFromSlips(Cx &c);
// One sample of the height of the centre of gravity from the load transfer.
void cogSample(Cx &c);
bool overLimitSpeed(const Cx &c);
// The learning speed profile's speed at the vehicle.
double profileSpeed(const Cx &c);
// A test profile of kind 4: v0 up to s0, v0 + dv from s1 to s2, generated by the worker task.
void startProfile(Cx &c, int kind, double v0, double dv, double s0, double s1, double s2);
// On an accepted step with the profile generated: it becomes the one driven.
bool takeProfile(Cx &c);
// The constant-speed runs are over: lateral fit, next phase.
void runsOver(Cx &c);
// The lateral procedure's steering step of the yaw-time phase armed: first state, nothing
// measured.
void armYawTime(tQORDrv *d);
// Gears below the first one steered to the limit take its lateral limit.
void lowGearsLateralLimit(Cx &c);

} // namespace qorLearnLong

// The phases in which the procedure without gear shifting differs (LearnProcNoShift).
namespace qorLearnNoShift {
void idle(qorLearnLong::Cx &c);     // 1
void idleFin(qorLearnLong::Cx &c);  // 30
void gasFreePlay(qorLearnLong::Cx &c); // 35
void vmax(qorLearnLong::Cx &c);     // 100
void constSpeed(qorLearnLong::Cx &c); // 410
// The five speed bands at the end of the braking.
void bands(qorLearnLong::Cx &c);
} // namespace qorLearnNoShift

// The learning log's rows of the first gear's power map up to grid index last: the engine
// speeds (rpm) and the powers (kW).
void qorDrv_LogPowerMapRows(const tQORDrv *d, int last);

// The speed correction's adaption of the preview times for accelerating and braking while the
// controller dynamics are learned (one decision per test profile at most).
void QORDrv_LongDynLearntPre(tQORDrv *d);

// The longitudinal learning of a vehicle whose driver shifts and of one whose driver does not (no
// gearbox or an automatic one); both return 0.
int QORDrv_LearnProcLod_DecSHift(tQORDrvDr *drv);
int QORDrv_LearnProcLod_NoDShift(tQORDrvDr *drv);
// One cycle of either: the frame, the phase, the common end.
int qorDrv_LearnProcLong(tQORDrv *d, bool noShift);
