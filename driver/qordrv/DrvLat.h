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
    double tPreCorrCurvAcc;    // the lateral control's preview correction of the last accepted step
    double FzFrontFilt, FzFrontRatioFilt, FrontLoadDyn; // front-load dynamics (at most 0.1)
    int zHint;                 // height-profile hint
    tQORDrvTP fSideSlip, fSideSlipPro, fSideSlipVel, fvz, fvzDev, fax, fay, fayaw, fFzSum, fStAcc,
        fRedFac, fFzFront, fFzRatio, fFrontDyn;
};

// The lateral control: set-up, preview, gain and the steering law.
// The discrete states of the lateral control that a repeated step takes back whole from the last
// accepted step (LimitsAcc, ActionAcc of the lateral state, which holds them as its first parts).
struct tQORDrvLatLimits {
    int LimitState;            // 0 free, 1 angle, 2 velocity, 3 acceleration limit
    int OffCourse;             // off-course state
    double tOffCourse;         // its time [s]
    double sPreviewMax;        // largest preview coordinate reached [m]
    int TrqFlag;               // torque re-initialisation: 0 off, 1 raised, 2 hold, 3 release, 4 held
    double tTrqFlag;           // its time [s]
};
struct tQORDrvLatAction {
    int ActState;              // steering action: 0 idle, 1 reaction, 2 correcting, 3 hold, 4 released
    double tAct, tCorr;        // times of the action and of the correction [s]
    double DriverType;         // the relaxation of a less accurate driver
    double tHold;              // duration of the hold in progress [s]
};

struct tQORDrvLat : tQORDrvLatLimits, tQORDrvLatAction {
    tQORDrvCourseAssign AtVehicle, AtPreview; // the vehicle and the preview point on the course
    double dy, dyAcc;                    // lateral deviation of the vehicle [m], at the last accepted step
    double tPreview, tYawPro, tPreDyn;   // controller knowledge in use [s]
    double TrqAmp, TrqAmpC, TrqAmpV;     // steering-torque amplifications in use
    double tPreviewDDC, tPreviewDDC_Corr, tPreviewDDCAcc; // preview time in use, its target [s]
    double tPreCorrCurv, tPreCorrCurvAve, tPreCorr, tLastPreSample;
    double tPreCorrStart; // first sample of the preview-correction minimum's window [s]
    double sPreview, dsPreview;          // preview coordinate and distance [m]
    double xProDDC, yProDDC, xProDDC_l, yProDDC_l; // predicted position, global and local [m]
    double xTrgt_l, yTrgt_l;             // local target point [m]
    double LatDevPro, LatDevProAcc, LatDevVelPro, LatAbsDevPro, LatAbsDevProFilt, LatDevLimit;
    int Reaction, Concentration;
    double dtReaction, tReactStart, tCorrFinished, Sigma, TargetOffset;
    double s_Offset;
    double Curv, vCurv, CurvDDC, vCurvDDC;
    double CurvDDCFilt, CurvDDCAcc;      // desired curvature before its lead, at the last accepted step
    double AccuracyCoef_corr, AccuracyCoef_dyn;
    double pik0v, pik0k, pik0l, constp, constpAcc, GainSmooth, GainComp, tGain, GainFrozen;
    double StWhlAngleMax, StWhlAngleMax_v, St_LimitSideSlip;
    double StWhlAngleControl, StWhlAngleUnbound, StWhlAngleVelUnbound, StWhlAngleAccUnbound;
    double StWhlAngleUnboundDesired;     // desired angle before its smoothing [rad]
    double UnboundAcc, VelUnboundAcc;    // unbound angle and velocity of the last accepted step
    double DeltaStWhlAngle, cDeltaStWhlAngle;
    double Integr, IntegrAcc, Delay;     // integrator of the rate demand, the law's delay [s]
    double StWhlOut[3];                  // the law's steering outputs of this step
    double StWhlAcc[3];                  // ... of the last accepted step
    int iLimitSideSlip;
    double OffCourseDistBase, OffCourseDist;
    int iGate;                           // the next pylon gate the car's rear has not passed
    double tGripLimit;                   // since when the car cannot give what the course needs (-1: not) [s]
    int GripLimitReported;               // that has been reported, until the car is back on its course
    double AlphaCourse, dAlphaCourse;
    double aypsi_ls, Devay, vDevay, SSLimit;
    double DevayFilt, DevayAcc;          // the error before its lead, at the last accepted step
    double tSSDetect, SSSign, tSSWait;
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
    double TrqInt, TrqIntAcc, TrqAcc;    // torque integrator, at the last accepted step; torque
    double RollAcc[2];                   // rider roll angle and rate of the last accepted step
    tQORDrvRBuf HistTrq, HistTrqInt;     // torque and torque-integrator histories
    tQORDrvTP fMCMean, fMCStab, fTrq, fRoll;
    // torque steering of cars
    tQORDrvTrqStep TrqSteer, TrqSteerAcc; // torque steering, now and at the last accepted step
    double BlendW;                       // weight of the measured steering in the controller's
    tQORDrvTP fBlend, fTrqOff;
    // steering-action state: reaction, dwell, hand over hand
    tQORDrvLatAction ActionAcc;          // at the last accepted step
    double Activity, ActivityAcc;        // the steering activity, at the last accepted step
    double StWhlAccPrev[2];              // steering angle and velocity one accepted step earlier
    // discrete states at the last accepted step: a repeated step starts from them again
    tQORDrvLatLimits LimitsAcc;
    // curvature level: what the course ahead and the driven curvature of the last accepted
    // steps were, so that a repeated step sees the same
    double dsPreviewAcc, CurvAcc, CurvDDCOutAcc[2];
    double CurvFarRaw;                   // far curvature of this cycle, before its filter [1/m]
    // the vehicle on an external course function (lateral control mode 2)
    tQORDrvCourseAssign AtFunction;
    // vehicle class 33 (a trailer combination the knowledge names): the change of curvature
    // ahead, the filtered lateral deviation of its own steering law
    double Curv33Change, dy33;
    int iCurvFar33;                      // course look-up hint of the curvature behind
    tQORDrvTP fdy33;
    double OffsetAllAcc;                 // overall course offset at the last accepted step [m]
    // trailer stabilisation
    int TrailerStab;                     // 0 off, 1 active, 2 ending (the pedal controller reads it)
    double tTrailerEnd;                  // end time (suppressed before it, active until it) [s]
    double tPreTrailer;                  // extra preview time [s]
    double SteerVelAcc, SteerVelLast;    // measured steering velocity: last accepted, last evaluation
    double ayAccTrailer, ayLastTrailer;  // ay_l: last accepted, last evaluation [m/s^2]
    // online preview-time learning
    int LearnState;                      // -1 decreasing, 0 idle, 1 increasing, 2 done
    int LearnCount;                      // learning counter
    double tPreviewTarget, tPreviewAcc;  // target, tPreview at the last accepted step [s]
    double CurvLearn;                    // filtered Curv
    tQORDrvTP fCurvLearn;
    double cDeltaAcc;                    // damping time constant at the last accepted step [s]
    double AccUnboundAcc;                // unbound angle acceleration of the last accepted step
    // taken over from the host: the wheel goes from the host's rate to the free motion's at the
    // acceleration limit; the shift of the free chain this evaluation made onto the wheel [rad]
    int HandOver, HandOverAcc;
    double HandShift;
};
