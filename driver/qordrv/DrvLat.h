// Driver-model library, inside: the state of the action situation (the driver's picture of the
// vehicle's motion) and of the lateral control, kept in the driver object. Included by
// qordriver_Internal.h after its filter and ring-buffer records; the functions that work on
// these records are declared there.
#pragma once

// Where a point lies on the course: the search hints and the assigned course point.
struct tQORDrvCourseAssign {
    int index;               // point index hint of the last assignment
    double x, y;             // global position of the assigned course point [m]
    double s;                // course coordinate the next search starts from [m]
    double xHint, yHint;     // starting point of the next search [m]
    double nxLocal, nyLocal; // left normal of the course at the point, in the vehicle frame
};

// The torque steering's state, moved from the last accepted step's.
enum tQORDrvTrqComp { TrqCompOff = 0, TrqCompTaking = 1, TrqCompGiving = 2 };
struct tQORDrvTrqStep {
    double Out, Offset;        // torque demand and its offset [Nm]
    int CompPhase;             // compensation of a host's request (tQORDrvTrqComp)
    double ReqStep, ReqAccum;  // request step and accumulated amount [rad]
};

// Whether the wheels touch the ground, moved from the last accepted step's.
enum tQORDrvContact { ContactLifting = -1, ContactGround = 0, ContactLifted = 1, ContactLanded = 2 };
struct tQORDrvWheelContact {
    int State; // tQORDrvContact
    double t;  // time of the last change [s]
};

// The vehicle's motion as the driver sees it; the value group 400..421 of the value access.
struct tQORDrvActSit {
    double vx_l_fzg, vy_l_fzg; // velocity in the vehicle frame [m/s]
    double DrivDirAng;         // angle of the driving direction [rad]
    double DrivDirSin, DrivDirCos;
    double DirYawAng;          // angle between heading and driving direction [rad]
    double SideSlipAng, SideSlipAngPro, SideSlipVel, SideSlipVelPeak; // [rad], [rad/s]
    double SideSlipAngAcc;     // SideSlipAng at the last accepted step
    double vx_l, vy_l, ax_l, ay_l; // driving-direction frame [m/s], [m/s^2]
    double jx, jy, jyaw;       // jerks [m/s^3], [rad/s^3]
    double ayaw;               // yaw acceleration after jerk limit and filter [rad/s^2]
    double axAcc, ayAcc, ayawAcc; // jerk-limited values of the last accepted step
    double axLim, ayLim, ayawLim; // jerk-limited values of this step
    double vyawPro;            // yaw-rate prognosis [rad/s]
    double axYaw, ayYaw, axYaw_l, ayYaw_l; // acceleration of the yaw-rate prognosis [m/s^2]
    double sact0, sact1, sact2; // course coordinate of the vehicle, lateral and longitudinal order
    double ax, ay, aAbs;       // filtered inertial acceleration and its magnitude [m/s^2]
    double vzFilt, vzDev;      // filtered vertical velocity and its deviation [m/s]
    double Gradient;           // road gradient at the vehicle
    double tYawProCorr, tYawProRedFac; // corrected yaw-prognosis time [s] and its factor
    double tPreDynCorr;        // corrected steering-dynamics compensation [s]
    double FzSumFilt, StAccRel; // filtered wheel-load sum [N], relative steering acceleration
    double AlphaFront;         // load-weighted side slip angle of the front axle [rad]
    double iPowerTrain;        // ratio quantity of the power train
    tQORDrvWheelContact WheelContact, WheelContactAcc; // now and at the last accepted step
    double FzFrontFilt, FzFrontRatioFilt, FrontLoadDyn; // front-load dynamics (at most 0.1)
    int zHint;                 // height-profile hint
    tQORDrvTP fSideSlip, fSideSlipPro, fSideSlipVel, fvz, fvzDev, fax, fay, fayaw, fFzSum, fStAcc,
        fRedFac, fFzFront, fFzRatio, fFrontDyn;
};

// The lateral control: set-up, preview, gain and the steering law.

// The states of the lateral control, by the numbers the records hold them with (the off-course
// and sideslip states are published as the values 260 and 259 of the value access and as
// quantities); a record's field keeps its int.
// The rate and angle limit of the steering law (LimitState).
enum tQORDrvLatLimit { LimitFree = 0, LimitAngle = 1, LimitVelocity = 2, LimitAccel = 3 };
// Off the course (OffCourse): detected and slowing down for half a second, off it with a
// preview growing, on the way back with the preview shrinking.
enum tQORDrvOffCourse { OffCourseNone = 0, OffCourseOut = 1, OffCourseDetected = 2, OffCourseBack = 3 };
// The torque steering's restart (TrqFlag): raised by the gain, the torque held until the
// measured steering rests for a quarter of a second, then released, and held after it.
enum tQORDrvTrqRestart { TrqRestartOff = 0, TrqRestartRaised = 1, TrqRestartHold = 2, TrqRestartRelease = 3,
                         TrqRestartHeld = 4 };
// The steering action (ActState): idle, a reaction time before the correction, correcting, a
// dwell or a hand-over-hand pause holding the wheel, released after it.
enum tQORDrvLatAct { ActIdle = 0, ActReaction = 1, ActCorrecting = 2, ActHold = 3, ActReleased = 4 };
// The sideslip limit (iLimitSideSlip): the steering angle held, or at more than 50 deg the
// angle limit lowered to it; ended and waiting for the side slip below its limit, then one more
// second before it may start again.
enum tQORDrvSideSlip { SideSlipNone = 0, SideSlipHold = 1, SideSlipHoldLarge = 2, SideSlipEnded = -3,
                       SideSlipWait = -4 };
// The tolerated deviation: the reaction to the predicted deviation beyond it (Reaction: none,
// the reaction time running, reacted; off without a reaction time) and the driver's concentration
// (Concentration: relaxed within the tolerance, full without one, correcting, the correction
// done); published as the values 257 and 258.
enum tQORDrvLatReact { LatReactNone = 0, LatReactWaiting = 1, LatReactDone = 2, LatReactOff = -99 };
enum tQORDrvLatConc { LatConcRelaxed = 0, LatConcFull = 1, LatConcCorrecting = 2, LatConcCorrected = 3 };
// The trailer stabilisation (TrailerStab).
enum tQORDrvTrailerStab { TrailerStabOff = 0, TrailerStabActive = 1, TrailerStabEnding = 2 };
// The online preview-time learning (LearnState): the preview time moving down or up toward
// its target, idle, or there and waiting for the car back within its tolerance.
enum tQORDrvPreLearn { PreLearnDown = -1, PreLearnIdle = 0, PreLearnUp = 1, PreLearnDone = 2 };
// What the lateral control follows (LatControlMode): the driver's course, a lateral
// acceleration over time (a lite lateral task's ramp), the host's course function.
enum tQORDrvLatMode { LatFollowCourse = 0, LatFollowAy = 1, LatFollowFcn = 2 };

// The discrete states of the lateral control that a repeated step takes back whole from the last
// accepted step (LimitsAcc, ActionAcc of the lateral state, which holds them as its first parts).
// The steering action also keeps the steering of the accepted steps before: an accepted step
// moves it on as it starts, before it keeps the record, so that a repeat reads the same.
struct tQORDrvLatLimits {
    int LimitState;            // the steering law's limit (tQORDrvLatLimit)
    int OffCourse;             // off-course state (tQORDrvOffCourse)
    double tOffCourse;         // its time [s]
    double sPreviewMax;        // largest preview coordinate reached [m]
    int TrqFlag;               // torque steering's restart (tQORDrvTrqRestart)
    double tTrqFlag;           // its time [s]
};
// The sideslip limit's own state: a repeated step takes it back and decides again from its own
// side slip, as one accepted step with its inputs would.
struct tQORDrvLatSideSlip {
    int iLimitSideSlip;        // sideslip limit (tQORDrvSideSlip)
    double tSSDetect;          // the side slip beyond its limit counts from this time on [s]
    double SSSign;             // sign of the side slip it was detected at
    double tSSWait;            // end of the wait before it may start again [s]
    double St_LimitSideSlip;   // the steering-angle limit while held large [rad]
};
struct tQORDrvLatAction {
    int ActState;              // steering action (tQORDrvLatAct)
    double tAct, tCorr;        // times of the action and of the correction [s]
    double DriverType;         // the relaxation of a less accurate driver
    double tHold;              // duration of the hold in progress [s]
    double StWhlPrev[2];       // steering angle and velocity one accepted step before the last [rad, rad/s]
    double StWhlPrev2[2];      // and one accepted step before that (torque steering compares with it)
};

// What the angle law carries from one accepted step to the next: its steering outputs, the
// integrator of its rate demand, the damping's time constant and the free motion (the angle
// before the rate limits, its velocity and acceleration). An accepted step takes the last one's
// whole as its start; a repeated step starts from that again.
struct tQORDrvLatLaw {
    double StWhl[3];                        // steering outputs [rad, rad/s, rad/s^2]
    double Integr;                          // integrator of the rate demand
    double cDelta;                          // damping time constant of the free motion [s]
    double Unbound, VelUnbound, AccUnbound; // the free motion [rad, rad/s, rad/s^2]
};

// What the steering carries from one accepted step to the next besides the angle law: the error
// before its lead (the lead takes its rate), the steering activity and the hand-over (taken over
// from the host, or leaving a limit while the free motion runs at another rate, the wheel goes
// from its rate to the free motion's at the acceleration limit). The lateral state holds it as a
// part of its own; an accepted step keeps it whole (SteerAcc), a repeated step starts from the
// kept one again.
struct tQORDrvLatSteerKept {
    double DevayFilt;          // the lateral-acceleration error before its lead [m/s^2]
    double Activity;           // the steering activity
    int HandOver;              // the wheel is being handed over to the free motion
};

// The free chain of the angle law as an accepted step starts it: the angle filter and the
// damping's filter (both committed) and the offset of the desired-angle history. A limit left or
// a hand-over from the host shifts the chain onto the wheel within an evaluation, a rate limit
// rests the damping; a repeated step takes the kept chain back whole, so that what a rejected
// evaluation did leaves no trace, whichever branch the repeat takes.
struct tQORDrvLatChain {
    tQORDrvTP fAngle;          // the angle filter
    tQORDrvTP fDelta;          // the damping's filter
    double HistAngOffset;      // offset of the desired-angle history [rad]
};

// What the course part of the lateral control keeps of the last accepted evaluation: the
// deviation, the curvature ahead, the preview distance and time, and the measured steering
// velocity and lateral acceleration the trailer stabilisation compares with, the course offset
// and the desired curvatures the curvature level compares with. The lateral state holds it as a
// part of its own; an accepted step adds the last offset and curvature and keeps it whole as it
// starts (CourseAcc), a repeated step starts from the kept one again.
struct tQORDrvLatCourseKept {
    double dy;                 // lateral deviation of the vehicle [m]
    double Curv;               // course curvature ahead [1/m]
    double dsPreview;          // preview distance [m]
    double tPreviewDDC;        // preview time in use [s]
    double SteerVelLast;       // measured steering velocity [rad/s]
    double ayLastTrailer;      // ay_l [m/s^2]
    double OffsetAll;          // overall course offset [m]
    double CurvDDCOut[2];      // desired curvature of the last two accepted steps [1/m]
};

// What the preview and the gain of the lateral control carry from one accepted step to the next:
// the predicted deviation and the desired curvature before its lead (their rates are taken
// against the accepted ones) and the controller gain. The lateral state holds it as a part of
// its own; an accepted step keeps it whole as it starts (CtrlAcc), a repeated step starts from
// the kept one again.
struct tQORDrvLatCtrlKept {
    double LatDevPro;          // predicted lateral deviation at the preview point [m]
    double CurvDDCFilt;        // desired curvature before its lead [1/m]
    double constp;             // controller gain
};

// What the motorcycle rider carries from one accepted step to the next: the torque integrator,
// the torque and the roll angle and rate he leans with. The lateral state holds it as a part of
// its own; an accepted step keeps it whole as it starts (RiderAcc), a repeated step starts from
// the kept one again.
struct tQORDrvLatRider {
    double TrqInt;             // torque integrator [Nm s]
    double Trq;                // steering torque [Nm]
    double Roll[2];            // rider roll angle and rate as given to the host [rad, rad/s]
};

// The online preview-time learning: the preview time in use, the learning state, its counter and
// the target. The lateral state holds it as a part of its own; an accepted step keeps it whole
// as it starts (PreLearnAcc), a repeated step starts from the kept one again and decides anew.
struct tQORDrvLatPreLearn {
    double tPreview;           // controller knowledge in use [s]
    int LearnState;            // tQORDrvPreLearn
    int LearnCount;            // learning counter
    double tPreviewTarget;     // target of the learning step [s]
};

// The preview adaptation: the preview correction the curvature ahead gives (sampled every 0.01 s,
// its windowed minimum and the average of that), the target of the preview time in use and the
// swinging trailer's extra preview. The lateral state holds it as a part of its own; an accepted
// step keeps it whole as it starts (PreviewAdaptAcc), with the heads of the correction's ring
// buffers (PreCorrMinAcc, PreCorrAveAcc), and a repeated step starts from them again, so that
// it samples what the one accepted step would have sampled, not what a rejected one did.
struct tQORDrvLatPreviewAdapt {
    double tPreCorrCurv;       // preview correction of the curvature ahead, last sample
    double tPreCorrCurvAve;    // its windowed minimum, averaged over 0.5 s
    double tPreCorr;           // the preview correction
    double tLastPreSample;     // time of the last sample [s]
    double tPreviewDDC_Corr;   // target of the preview time in use [s]
    int TrailerStab;           // tQORDrvTrailerStab (the pedal controller reads it)
    double tTrailerEnd;        // end time (suppressed before it, active until it) [s]
    double tPreTrailer;        // extra preview time [s]
};

struct tQORDrvLat : tQORDrvLatLimits, tQORDrvLatAction, tQORDrvLatSteerKept, tQORDrvLatCourseKept,
                    tQORDrvLatCtrlKept, tQORDrvLatRider, tQORDrvLatPreLearn, tQORDrvLatPreviewAdapt,
                    tQORDrvLatSideSlip {
    tQORDrvCourseAssign AtVehicle, AtPreview; // the vehicle and the preview point on the course
    double tYawPro, tPreDyn;             // controller knowledge in use [s]
    double TrqAmp, TrqAmpC, TrqAmpV;     // steering-torque amplifications in use
    tQORDrvLatPreviewAdapt PreviewAdaptAcc; // the preview adaptation at the last accepted step
    tQORDrvRBufKept PreCorrMinAcc[2], PreCorrAveAcc; // its ring buffers' heads then
    double tPreCorrStart; // first sample of the preview-correction minimum's window [s]
    double sPreview;                     // preview coordinate [m]
    double xProDDC, yProDDC, xProDDC_l, yProDDC_l; // predicted position, global and local [m]
    double xTrgt_l, yTrgt_l;             // local target point [m]
    double LatDevVelPro, LatAbsDevPro, LatAbsDevProFilt, LatDevLimit;
    int Reaction, Concentration;         // tQORDrvLatReact, tQORDrvLatConc
    double dtReaction, tReactStart, tCorrFinished, Sigma, TargetOffset;
    double s_Offset;
    double vCurv, CurvDDC, vCurvDDC;
    double AccuracyCoef_corr, AccuracyCoef_dyn;
    double pik0v, pik0k, pik0l, GainSmooth, GainComp, tGain, GainFrozen;
    tQORDrvLatCtrlKept CtrlAcc;          // the preview's and the gain's part at the last accepted step
    double StWhlAngleMax, StWhlAngleMax_v;
    double StWhlAngleControl;            // the law's rate demand over its delay [rad]
    double StWhlAngleUnboundDesired;     // desired angle before its smoothing [rad]
    double DeltaStWhlAngle;              // damping of the free motion [rad/s]
    double Delay;                        // the law's delay [s]
    tQORDrvLatLaw Law, LawAcc;           // the angle law of this step and of the last accepted one
    tQORDrvLatSideSlip SideSlipAcc;      // the sideslip limit at the last accepted step
    double OffCourseDistBase, OffCourseDist;
    int iGate;                           // the next pylon gate the car's rear has not passed
    double tGripLimit;                   // since when the car cannot give what the course needs (-1: not) [s]
    int GripLimitReported;               // that has been reported, until the car is back on its course
    double AlphaCourse, dAlphaCourse;
    double aypsi_ls, Devay, vDevay, SSLimit;
    tQORDrvLatSteerKept SteerAcc;        // the steering's kept part at the last accepted step
    int Laps;                            // laps driven
    double LapOffset, tLap, tLapStart;
    int iCurv[3], iCurvFar;
    double CurvFar, CurvLevel;
    double MinDistBase;                  // minimum off-course distance [m]
    double OffsetTarget;                 // target offset of the tolerated deviation [m]
    tQORDrvRBuf HistAng, HistInt;      // desired-angle and integrator histories
    tQORDrvTP fCurvDDC, fvCurvDDC, fLatDevVel, fAbsDev, fsOffset, fDevay, fvDevay, fTPre, fGain,
        fGainComp, fWeight, fErrLim, fAlpha, fAngMax, fAccDyn, fOff1, fOff2, fAngle, fCurvFar,
        fCurvLevel, fDelta, fStAccQ, fdAlpha;
    double Weight;                       // steering-acceleration weight
    // motorcycle rider model
    double MC_stab, MC_constp, StWhlTorqueControl; // stabilisation, gain, torque rate [Nm/s]
    tQORDrvLatRider RiderAcc;            // the rider's part at the last accepted step
    tQORDrvRBuf HistTrq, HistTrqInt;     // torque and torque-integrator histories
    tQORDrvTP fMCMean, fMCStab, fTrq, fRoll;
    // torque steering of cars
    tQORDrvTrqStep TrqSteer, TrqSteerAcc; // torque steering, now and at the last accepted step
    double BlendW;                       // weight of the measured steering in the controller's
    tQORDrvTP fBlend, fTrqOff;
    // steering-action state: reaction, dwell, hand over hand
    tQORDrvLatAction ActionAcc;          // at the last accepted step
    // discrete states at the last accepted step: a repeated step starts from them again
    tQORDrvLatLimits LimitsAcc;
    tQORDrvLatCourseKept CourseAcc;      // the course part at the last accepted step
    double CurvFarRaw;                   // far curvature of this cycle, before its filter [1/m]
    // the vehicle on an external course function (lateral control mode 2)
    tQORDrvCourseAssign AtFunction;
    // vehicle class 33 (a trailer combination the knowledge names): the change of curvature
    // ahead, the filtered lateral deviation of its own steering law
    double Curv33Change, dy33;
    int iCurvFar33;                      // course look-up hint of the curvature behind
    tQORDrvTP fdy33;
    // online preview-time learning
    tQORDrvLatPreLearn PreLearnAcc;      // its part at the last accepted step
    double CurvLearn;                    // filtered Curv
    tQORDrvTP fCurvLearn;
    tQORDrvLatChain ChainAcc;            // the free chain at the start of the last accepted step
};

// The steering of one step as a step on its own records: the lateral-acceleration error and its
// lead, the steering action, the sideslip limit, the angle limit, the host's steering and the
// angle law with its rate limits. QORDrv_LatDynEval gathers these from the driver object after
// the course part of the cycle (the vehicle and the preview point on the course, the preview
// time, the desired curvature and the gain, which the state holds then), runs
// qorDrv_LatSteerStep on them and writes the steering back; the step reads nothing else. The
// rider's torque law and the car's torque steering follow on the driver object.

// What the steering reads of the parameters.
struct tQORDrvLatPar {
    decltype(tQORDrvParam::Lat) Lat; // the lateral parameters
    int VhclClass;                   // vehicle class of the knowledge (2 motorcycle, 33 trailer combination)
    double LimitSideSlip;            // largest side slip of the knowledge [rad]
};

// What the steering sees in this step.
struct tQORDrvLatIn {
    double t, tLastAcc;       // time, time of the last accepted step [s]
    int Accepted;             // a new step (else the host repeats the last one)
    int Mode;                 // what is followed (tQORDrvLatMode)
    int DriveDir;             // 1 forward, -1 backward
    double v, s;              // vehicle speed [m/s], course coordinate (for the messages) [m]
    double vx, vy;            // velocity in the driving-direction frame [m/s]
    double axYaw, ayYaw;      // acceleration of the yaw-rate prognosis in that frame [m/s^2]
    double tPreDyn;           // compensation of the steering dynamics in use [s]
    double SideSlip;          // side slip angle [rad]
    double ayFcn;             // following a lateral acceleration: its value at tLastAcc [m/s^2]
    int Passive;              // the host steers
    int SlipReduction;        // the longitudinal control's slip reduction acts
    double Steer[3];          // measured steering-wheel angle, velocity, acceleration
    double StWhlLast;         // the steering-wheel angle given at the last evaluation [rad]
    int StandStill;           // the host's standstill-steering mode (3: to its target angle)
    double SteerAngTrgt, SteerAngWhl; // its target angle and the wheel's angle [rad]
    int OffsetAsked;          // a lateral offset asked for within the last 5 s
    double TrailerAngle;      // [rad]
};

// What the steering gives; on entry the values in use.
struct tQORDrvLatOut {
    double StWhl[3];          // steering-wheel angle, velocity, acceleration [rad, rad/s, rad/s^2]
    int Law;                  // the angle law made them (the torque steering goes on from them)
};

// One step of the steering; L is the lateral control's state, dt the time step [s].
void qorDrv_LatSteerStep(const tQORDrvLatPar &p, tQORDrvLat &L, const tQORDrvLatIn &in, tQORDrvLatOut &out,
                         double dt);
