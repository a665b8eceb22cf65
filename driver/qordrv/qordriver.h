// Driver-model library QORDrv_: the host's view of the driver. One driver object per test run,
// handed out as a pointer to its public record tQORDrvDr; the configuration record of callbacks,
// the flat parameter and knowledge record, and the entry points in the order the host calls them.
// The library reaches the program only through these callbacks, its message handler and the system
// layer. SI units throughout (m, s, m/s, rad, rad/s); -9999 marks a value not set or learned yet.
#pragma once

#include <cstdint>

// ---- version ----

extern const char QORDrv_LibVersion[];    // version text of the library ("14.0")
extern const char QORDrv_BuiltVersion[];  // build number
extern const char QORDrv_CompileBy[];     // who built it
extern const char QORDrv_CompileSystem[]; // on what system
extern const char QORDrv_CompileTime[];   // when
// what the host's configuration export shows
extern const char QORDrv_CompileFlags[];  // compiler flags of the build
extern const char QORDrv_LibInfo[];       // one line about the library
enum {
    QORDrv_Param_ID = 12000000,          // numbering of the parameter record
    QORDrv_EnumID_Ex = 8000000,          // numbering of the message ids
    QORDrv_EnumID_LearnPhase = 8100000   // numbering of the learning phases
};

// ---- public input/output record ----

// A traffic target of the reaction to traffic.
struct tQORDrvTrfTarget {
    int Targ_Dtct;  // 1 = target detected, 0 none
    int ObjId;      // object id, -1 when none
    int State;      // selection state
    double dDist;   // distance [m], 0 without target
    double dSpeed;  // speed difference [m/s], 0 without target
};

// Driving character handed to the speed planning.
struct tQORDrvDriveChar {
    int iChange;     // 1 = take the factors below and regenerate the speed profile (reset by the driver)
    double CF_GGExp; // factor on the g-g exponent
    double CF_axy;   // factor on all acceleration limits
};

// The head of the driver object: what the host writes before each evaluation (in) and reads
// after it (out). Angles in rad, lengths in m, times in s.
struct tQORDrvDr {
    int MultiStepP;         // in: position of this cycle in a multi-step (host cycle counter mod count)
    int WaitFlag;           // in: wait request of the maneuver layer
    int passive_long;       // in: longitudinal control passive
    int passive_lat;        // in: lateral control passive
    int accepted;           // in: the host accepts this step
    int LongDynActive;      // in/out: longitudinal dynamics active (QORDrv_Init sets 1)
    int ManualShiftReq;     // in: manual shifting requested
    int SetGearNo;          // in: gear requested by the maneuver layer (negative: none)
    double t;               // in: time of the driver [s]
    double x, y;            // in: vehicle position [m]
    double vx, vy, vz;      // in: vehicle velocity [m/s]
    double ax, ay;          // in: vehicle acceleration [m/s^2]
    double yaw, vyaw, ayaw; // in: yaw angle [rad], rate [rad/s], acceleration [rad/s^2]
    double Steer[3];        // in: steering-wheel angle, angle velocity, angle acceleration
    double SteerTrq;        // in: steering-wheel torque [Nm]
    double nEngine;         // in: engine speed [rad/s]
    int SelectorCtrl;       // in: current selector position of the host
    double GearNo;          // in: current gear number
    double EngineAux;       // in: a second engine quantity of the host
    double Slip[4];         // in: longitudinal slip of the four wheels
    double Alpha[4];        // in: side slip angle of the four wheels [rad]
    double FzC[4];          // in: vertical wheel loads [N]
    double SteerAngWhl;     // in: mean steering angle of the front wheels [rad]
    double roll, vroll, aroll; // in: roll angle, rate, acceleration
    double yOffset;         // in: requested lateral offset from the course [m]
    double SpeedOffset;     // in: requested offset of the target speed [m/s]
    int StandStillSteering; // in: standstill-steering mode of the host
    int DriveMode;          // in: longitudinal drive mode of the maneuver layer
    int StopTask, Task_lod; // out: stop-task and longitudinal task state of the reaction to traffic
    int Task_lat;           // out: lateral task state of the reaction to traffic
    double Speed;           // in: target speed of the maneuver layer [m/s]
    double Accel;           // in: maximum acceleration of the maneuver [m/s^2]
    double Decel;           // in: maximum deceleration of the maneuver [m/s^2]
    double StopDist;        // in: distance to a requested stop [m], -1 none
    double StopTime;        // in: stop time of the maneuver [s], -1 none
    tQORDrvTrfTarget Trf_FOL; // out: the object followed
    tQORDrvTrfTarget Trf_ONC; // out: the oncoming object on the overtaking side
    double ADAS_LD_Coef, ADAS_LD_T; // in: outside pedal limit and its delay [s]
    tQORDrvDriveChar DriveChar;     // in/out: driving character
    int Trf_Consider, Trf_Overtake; // in: traffic triggers
    int AddDrivOrder;       // in: 1 = activate the user driving order
    double SteerAngTrgt;    // in: target steering angle of the wheels for standstill steering [rad]
    double TrfOut[4];       // out: course positions and values of the reaction to traffic
    double TrfAux[5];       // in/out: further traffic-reaction values
    double TrailerAngle;    // in: yaw of the vehicle minus yaw of the first trailer [rad]
    int Drvlite_long, Drvlite_lat; // in: light longitudinal and lateral driver active
    int ErrInd;             // out: the error indicator when 300 or more or 102, else 0
    int LearnPhase;         // out: current learning phase (0 none, 999 final)
    double StWhlAngle, StWhlAngleVel, StWhlAngleAcc; // out: steering-wheel angle demand and derivatives
    double StWhlTorque;     // out: steering-wheel torque demand [Nm]
    double Gas, Brake, BrakeLever; // out: pedal demands in the host's units
    double cV;              // out: rate of the combined pedal value [1/s]
    double Clutch;          // out: clutch pedal demand
    int ShiftPhase;         // out: lever phase of the gear shifting
    int SelectorOut;        // out: selector demand
    double GearNoOut, GearNoTrgt; // out: gear number demand and target gear number
    double BrakePark;       // out: park brake
    double sSDC;            // in/out: course coordinate of the vehicle plus the traffic course offset [m]
    double RiderRoll[3];    // out: roll angle demand of a motorcycle rider and its derivatives
    double StWhlAngleIn, StWhlTorqueIn; // in: the host's current steering-wheel angle and torque
    double GasIn, BrakeIn, BrakeLeverIn, ClutchIn, BrakeParkIn; // in: the host's pedal values
    double GearNoIn;        // in: gear number commanded by the maneuver layer
};

// ---- parameter and knowledge record ----
//
// Each field is named after the host's key without "Driver." (Vel.CruisingSpeed is the key
// CruisingSpeed under "Driver.Vel."); knowledge fields after the key inside a knowledge block,
// with "Knowl.". Per-gear arrays are indexed by gear from 1 (slot 0 stays 0). SI units except
// Vel.Random (km/h and Hz). QORDrv_SetParamDefaults fills every field with its default.

// Course-planning parameters (keys under "Driver.Course."), also the road import's and the
// course generation's view of them.
struct tQORDrvCoursePar {
    double CornerCutCoef;     // corner cutting coefficient (>= 0)
    double ApexShiftCoef;     // apex shifting coefficient
    double CornerRoundCoef;   // corner roundness coefficient
    double ShapeCoef;         // course shape coefficient
    double PylonShiftFdCoef;  // pylon shift forward coefficient
    double PylonShiftBkCoef;  // pylon shift back coefficient
    int IdentifyEndofCourse;  // identify the end of the course
    int LapDriving;           // lap driving on a closed course
};

// Which evaluations are accepted steps (the parameter AccTStep).
enum tQORDrvAccTStep {
    QORDrv_AccStepBy10ms = 0, // an evaluation more than 10 ms after the last accepted step
    QORDrv_AccStepByHost = 1, // those the host flags
    QORDrv_AccStepAll = -1,   // every evaluation
};
// The operating modes of the parameter OperatingMode that switch something on.
enum tQORDrvOperatingMode {
    QORDrv_OpVerbose = 1001,          // the lap, learning and course generation write their detail lines
    QORDrv_OpLearnRoadLines = 1002,   // the learning's test-road tasks say when they ran
    QORDrv_OpSizeReport = 1003,       // the record sizes are reported at the parameter hand-over
    QORDrv_OpGGLearning = 1004,       // the g-g usage of the acceleration is recorded
    QORDrv_OpHoldDownshift = 1005,    // a downshift decided while braking is held
    QORDrv_OpPedalAccel = 2301,       // the accelerator asks for the target acceleration by the vehicle's values
    QORDrv_OpPedalBrake = 2302,       // the brake does
    QORDrv_OpPedalBoth = 2303,        // both pedals do
    QORDrv_OpTrfLog = 5678,           // the perception's request, picture and targets logged once a second
    QORDrv_OpTrfLogAll = 56789,       // the same at every perception update
    QORDrv_OpSumCheck = 6666,         // the outputs summed up and reported at the finish
};
// The calculation mode (the parameter MultiStep): which halves run in a cycle.
enum tQORDrvMultiStep {
    QORDrv_MultiStepBoth = 1,     // the lateral and the longitudinal half every cycle
    QORDrv_MultiStepAlternate = 2 // the lateral half at MultiStepP 0, the longitudinal at 1
};

struct tQORDrvParam;
typedef int (*tQORDrvKnowlWriteFunc)(tQORDrvDr *drv, tQORDrvParam *param);

struct tQORDrvParam {
    // control information
    char DrvFName[1024];    // path and base name of the driver's output files
    int MultiThread;        // run course, learning and optimisation tasks in a worker thread
    int BlockSim;           // block the simulation while a worker task runs
    int WallClock;          // the run is paced to wall-clock time: a wait for a late task costs
                            // time there, and is reported
    int MultiStep;          // 1 both halves every cycle, 2 alternating, else neither
    int OperatingMode;      // 1003: report the record sizes; 6666: sum check
    int AccTStep;           // accepted time steps: 1 host flags them, -1 all, 0 by 10 ms
    int OutSdcv;            // store course and speed profile in files
    int OutAeroSp;          // store the acceleration splines in files
    double tStartActivity;  // time at which the driver's activities begin [s]
    double TrfLog_Tstart;   // start time of the special logging [s]
    double TrfLog_Tstop;    // stop time of the special logging [s]

    tQORDrvCoursePar Course; // course planning

    struct {
        double CruisingSpeed;   // cruising speed [m/s]
        double MinimumSpeed;    // minimum cruising speed [m/s]
        double dtMinAccelDecel; // minimum duration of an acceleration or deceleration phase [s]
        int SpeedFromRoad;      // speed profile taken from the road (0 .. 3)
        int LatInclFromRoad;    // lateral inclination taken from the road
        struct {
            double Amp;         // amplitude of the random speed variation [km/h]
            double Freq;        // frequency of the random speed variation [Hz]
        } Random;
    } Vel;

    struct {
        int Active;                     // lateral control active
        int SteerByTorque;              // 0 angle, 1 torque, 2 motorcycle torque
        int RiderRollType;              // rider roll type on a motorcycle
        int TolDriveContraCourse;       // allow driving against the course direction
        double StWhlAngleMax;           // maximum steering-wheel angle [rad]
        double StWhlAngleVelMax;        // [rad/s]
        double StWhlAngleAccMax;        // [rad/s^2]
        double StWhlTorqueMax;          // maximum steering torque [Nm]
        double StWhlTorqueVelMax;       // [Nm/s]
        double DevMax;                  // tolerated lateral deviation [m]
        double tReact;                  // reaction time [s]
        double DevProReact;             // reaction deviation [m]
        double tDwell;                  // dwell at steering amplitude [s]
        double StAHandOverHand;         // steering amplitude for hand-over-hand steering [rad]
        double tHandOverHand;           // duration of a hand-over-hand move [s]
        double AccuracyCoef;            // accuracy coefficient
        double StTrqRequestSensitivity; // sensitivity on a steering request
        double StTrqRequestCompCoef;    // compensation coefficient of a steering request
        double SteeringAmp;             // steering-wheel amplification
        double RiderRollAmplify;        // reinforcement factor of the rider roll angle
    } Lat;

    struct {
        int Active;                  // longitudinal control active
        struct {
            int PrioritizeGGLimits;  // prioritise the g-g limits in the acceleration planning
        } axPro;
        int TractionControl;         // traction control active
        int DrivMaxSpeed;            // driving with maximum speed (0, 1, 2)
        double dtAccBrake;           // duration of changing between gas and brake [s]
        int dtAccBrakeKind;          // kind of use of that duration
        double DevMax;               // tolerated speed deviation [m/s]
        double tReact;               // reaction time [s]
        double SmoothCoef;           // smooth coefficient
        double SmoothThrottleLimit;  // smooth throttle limit
        double AccuracyCoef;         // accuracy coefficient
        double Road3DRedCoef;        // road 3D reduction coefficient (0 .. 1)
        struct {
            int Active;              // rally driver active
            double BrakeSlipCoef;    // brake slip coefficient of the rally driver
            double SideSlipCoef;     // side slip coefficient of the rally driver
        } Rally;
        struct {
            double Coef;             // drive cycle coefficient
            double Tol;              // drive cycle tolerance [m/s]
        } DriveCycle;
        double DragTorqueBraking;    // drag torque braking; active when not 0
        double ThrottleVelRelease;   // maximum velocity releasing the throttle [1/s]
        double ThrottleVelPush;      // maximum velocity pushing the throttle [1/s]
        double BrakeVelRelease;      // maximum velocity releasing the brake [1/s]
        double BrakeVelPush;         // maximum velocity pushing the brake [1/s]
        double ActuatorAccMax;       // maximum throttle and brake acceleration [1/s^2]
        double ThrottleAmp;          // throttle amplification
        double BrakeAmp;             // brake amplification
        double ClutchAmp;            // clutch amplification
        double dtSwitchGear;         // delay of the throttle while shifting [s]
        double tStart;               // time until starting [s] (kept with the knowledge)
    } Long;

    int PTKind;       // host: power-train kind (0 Generic .. 8 BEV)
    int GearBoxKind;  // host: gearbox kind (0 none, 1 manual, 2 automatic with manual, 3 automatic)

    struct {
        int UseBrakePark;       // use the park brake
        double tSwitchGear;     // duration of shifting [s]
        double AsymClutch;      // asymmetry coefficient of shifting
        double AsymClutchDown;  // asymmetry coefficient of downshifting (-99 or less: unset)
        double AsymShift;       // asymmetry coefficient of the gear change
        double tSSNeutralGear;  // minimum stop time for the neutral gear [s]
        double nEngineIdle;     // idle engine speed [rad/s]
        struct {
            struct {
                double Min[33]; // minimum engine speed per gear [rad/s]
                double Max[33]; // maximum engine speed per gear [rad/s]
            } Limits;
            struct {
                double Up[33];   // engine speed for upshifting at constant speed [rad/s]
                double Down[33]; // engine speed for downshifting to accelerate [rad/s]
            } Shift;
        } nEngine;
    } DecShift;

    struct {
        double axMax;           // maximum longitudinal acceleration [m/s^2]
        double axMin;           // maximum longitudinal deceleration (negative) [m/s^2]
        double ayMax;           // maximum lateral acceleration [m/s^2]
        struct {
            int n;              // rows, at most 20
            double v[20];       // speed of each row, ascending [m/s]
            double Acc[20];     // exponent when accelerating
            double Brake[20];   // exponent when braking
        } GGExp;
        int UseVelDepend;       // use the speed-dependent acceleration table
        struct {
            double Accel;       // map factor on the acceleration
            double Decel;       // map factor on the deceleration
            double Lateral;     // map factor on the lateral acceleration
        } Factor;
        struct {
            int n;              // rows, at most 50
            double v[50];       // speed of each row, ascending [m/s]
            double ax[50];      // maximum acceleration [m/s^2]
            double axMin[50];   // maximum deceleration (negative) [m/s^2]
            double ay[50];      // maximum lateral acceleration [m/s^2]
        } VelDepend;
    } Acc;

    tQORDrvKnowlWriteFunc KnowlWriteFunc; // the driver's knowledge-write callback

    double iDiff;      // host: differential ratio
    double rWheel;     // host: average wheel rolling radius [m]
    int nFGears;       // host: number of forward gears, at most 32
    double iFGear[33]; // host: ratio of each forward gear
    int nBGears;       // host: number of reverse gears, at most 32
    double iBGear[33]; // host: ratio of each reverse gear (positive)

    struct {
        struct {
            double LimitSideSlip;          // maximum side slip angle [rad]
            double tPreview;               // preview time of the lateral dynamics [s]
            double tYawPro;                // vehicle yaw response time [s]
            double tPreDyn;                // compensation of the steering dynamics [s]
            double StWhlTorqueAmplify;     // reinforcement factors of the steering torque
            double StWhlTorqueAmplifyC;
            double StWhlTorqueAmplifyV;
        } Lat;
        struct {
            double tPreStart;       // compensation of the idle engine dynamics [s]
            double StartRpmOffset;  // engine speed offset for starting [rad/s]
            double AccPosMax;       // maximum accelerator position
            double BrakePedalFMax;  // maximum force on the brake pedal [N]
            double BrakeLeverFMax;  // maximum force on the brake lever [N]
            double tPreviewAcc;     // preview time when accelerating [s]
            double tPreviewBra;     // preview time when braking [s]
            double tPreEngDyn;      // compensation of the engine dynamics [s]
            double tPreBraDyn;      // compensation of the brake dynamics [s]
            double tPreEngDead;     // dead time of the engine dynamics [s]
            double tPreBraDead;     // dead time of the brake dynamics [s]
            double ThrottlePfP;     // free play of the throttle pedal
            double BrakePfP;        // free play of the brake pedal
            struct {
                int n;              // rows, at most 32
                double v[34];       // speed of each row [m/s]
                double Slip[34];    // maximum combined longitudinal slip
                double SideSlip[34]; // maximum side slip angle [rad]
            } SlipMax;
            double nEngineMax;      // maximum engine speed [rad/s]
            double vIdle;           // idle speed of the vehicle [m/s]
            double vMax;            // maximum speed of the vehicle [m/s]
            double axDragG1;        // drag deceleration in the first gear [m/s^2]
        } Long;
        struct {
            int Class;              // 0 Car, 1 Truck, 2 MCycle
            double LenFront;        // centre of gravity to front axle [m]
            double LenRear;         // centre of gravity to rear axle [m]
            double Width;           // width of the vehicle [m] (returned as left + right)
            double Mass;            // total vehicle mass [kg]
            double Drv2CarEndFront; // driver's reference point to the front end [m]
            double Drv2CarEndRear;
            double Drv2CarEndLeft;
            double Drv2CarEndRight;
            double xJerkMax;        // maximum longitudinal jerk [m/s^3]
            double yJerkMax;        // maximum lateral jerk [m/s^3]
            double yawJerkMax;      // maximum yaw jerk [rad/s^3]
            double t_TPacc;         // time constant of the acceleration low-pass [s]
            int DrivelineKind;      // 0 FWD, 1 RWD, 2 AWD
            double hCOG;            // height of the centre of gravity [m]
        } Vhcl;
        struct {
            double nEngineIdle;     // idle engine speed found by learning [rad/s]
            int G2GearNo;           // gear used as second gear by the basic learning
            int G3GearNo;           // gear used as third gear
            double vG2nEng025;      // speed in second gear at relative engine speed 0.25 [m/s]
            double vG2nEng075;      // ... at 0.75 [m/s]
            double axBravG2nEng05;  // braking deceleration in second gear at 0.5 [m/s^2]
            double axAccG2;         // acceleration in second gear [m/s^2]
            double vnEng05[33];     // speed in each gear at relative engine speed 0.5 [m/s]
            double axAccMax[33];    // maximum acceleration in each gear [m/s^2]
            double ayMax[34];       // maximum lateral acceleration in each gear [m/s^2]
        } Learn;
        struct {
            struct {
                double Min[33];     // minimum engine speed per gear for the fastest driving [rad/s]
                double Max[33];     // maximum engine speed per gear [rad/s]
            } MaxSpeed;
        } nEngine;
    } Knowl;

    struct {
        int Remember;  // knowledge is present and used
    } Learn;

    struct {
        int VehicleLimits;    // learn the vehicle limits
        int ControllerDyn;    // learn the controller dynamics
        int NoLaDy;           // do not learn the lateral dynamics
        int MaxSpeed;         // learn the maximum speed (race optimisation)
        int KnowlFlag;        // kind of storing in the knowledge file
        int MinimizeYFlag;    // additional maneuver for driving close to the course
        int WeakSide;         // weaker side: negative right, otherwise left
        double LimitSpeed;    // maximum vehicle speed during adaption [m/s]
        double RaceLearnRate; // rate of learning the maximum speed
        double JerkYRed;      // reduction of the lateral jerk
        int nFGears;          // number of gears of the learned per-gear tables
    } Adapt;

    struct {
        double PTSlipMax[4];  // learned maximum power-train slips
        struct {
            double YawAcc;    // learned yaw acceleration [rad/s^2]
            double StWhlA;    // learned steering-wheel angle [rad]
        } tYawPro;
        struct {
            struct {
                double Pwr[33];     // maximum power per gear [W]
                double nEngine[33]; // engine speed of it [rad/s]
            } PwrMax;
            struct {
                double Trq[33];     // maximum engine torque per gear [Nm]
                double nEngine[33]; // engine speed of it [rad/s]
            } TrqMax;
        } Engine;
        struct {
            double StWhlA[34];      // steering-wheel angle at the maximum lateral acceleration [rad]
        } ayMax;
    } Info;

    struct {
        double TimeGapMin;  // minimum time gap to the target vehicle [s]
        double TimeGapMax;  // maximum time gap [s]
        double DistMin;     // minimum distance at standstill [m]
        double DistMax;     // maximum distance at high speed [m]
        double EcoCoef;     // coefficient of a smooth driving style
        struct {
            double Rate;       // rate of overtaking
            double dSpeedMin;  // minimum speed difference for overtaking [m/s]
            int Multilane;     // overtaking over several lanes
            double tLPOffset;  // filter time constant of the lateral offset; <= 0 off [s]
        } Overtake;
        struct {
            double FollowVelThresh;  // threshold speed for asymmetric driving [m/s]
            double OvertakeVelDiff;  // speed difference for overtaking on asymmetric roads [m/s]
        } Ongoing;
        double tUpdate;     // update period of the traffic reaction [s]
    } Traffic;
};

// ---- road records handed over by the host's road callbacks ----

// Road point at (s, t): the nine doubles RouteEvalST fills, in this order.
enum {
    QORDrv_RP_x, QORDrv_RP_y, QORDrv_RP_z, // position [m]
    QORDrv_RP_dzds,                        // longitudinal gradient
    QORDrv_RP_LatSlope,                    // lateral slope of the surface (tan of the bank angle)
    QORDrv_RP_Curv,                        // horizontal curvature, positive to the left [1/m]
    QORDrv_RP_CurvZ,                       // vertical curvature along the route [1/m]
    QORDrv_RP_wLeft, QORDrv_RP_wRight,     // distance to the left and right border [m], positive
    QORDrv_RP_n
};

struct tQORDrvSV {      // a coordinate and a speed
    double s;           // road coordinate [m]
    double v;           // speed [m/s]; 999 (speed limits) or above 99 (external) for none
};

struct tQORDrvPylon {   // a pylon marker of the route
    double x, y, z;     // position [m]
    double s;           // road coordinate [m]
    double width;       // free width of the gate [m]
};

// Filled by the road-environment callback; the three arrays come from the process heap (malloc)
// and are released by the library.
struct tQORDrvRoadEnv {
    int nSpeedLim;
    tQORDrvSV *SpeedLim;
    int nPylon;
    tQORDrvPylon *Pylon;
    int nSpeedExt;
    tQORDrvSV *SpeedExt;
};

struct tQORDrvRoad;       // the driver's road handle

// ---- traffic perception by lane (the reaction to traffic) ----
//
// Lane groups: 0 the lanes left of the route path, 1 the route path, 2 the lanes right of it.
// Distances along the route path in road coordinates; the library converts them to course
// distances after each call.
enum { QORDrv_TrfLanesMax = 3, QORDrv_TrfObjMax = 10 };

// What the library asks for in one evaluation.
struct tQORDrvObjByLaneReq {
    int nLanes[3];          // lanes wanted per group
    int reserved;
    double Range[3][2];     // per group: rear range (negative, behind) and front range [m]
};

// One object on a lane, relative to the vehicle.
struct tQORDrvTrfObj {
    int ObjId;              // object id
    int oncoming;           // 1: moves against the driving direction
    double smin, smax;      // distance of the near and the far end along the path [m]
    double tmin, tmax;      // lateral extent relative to the lane [m], left positive
    double dSpeed;          // speed along the path minus the vehicle's [m/s]
    double LatVelOnPath;    // speed across the path [m/s]
};

// One lane of a group.
struct tQORDrvTrfLane {
    int Active;             // 1: filled
    int DriveOn;            // 1: the lane may be driven on
    int inDrvDir;           // 1 traffic in the driving direction, -1 oncoming, 0 otherwise
    double LengthFront, LengthRear; // usable length ahead and behind [m]
    double Width;           // [m]
    double tPath;           // lateral offset of the lane centre from the vehicle [m], left positive
    int nObjF, nObjR;       // objects ahead and behind, at most QORDrv_TrfObjMax each
    tQORDrvTrfObj ObjF[QORDrv_TrfObjMax]; // ahead, nearest first
    tQORDrvTrfObj ObjR[QORDrv_TrfObjMax]; // behind, nearest first
};

// The picture the perception callback hands back (zeroed by it first).
struct tQORDrvObjByLane {
    int LaneDiff;           // lanes between the vehicle and the route path (99: unknown)
    double tPOI;            // lateral offset of the vehicle from the centre of its lane [m]
    double tPath;           // lateral offset of the own lane's centre relative to the vehicle (the
                            // route path's while LaneDiff is 0) [m]
    int nLanes[3];          // lanes delivered per group (at most 3)
    tQORDrvTrfLane Lanes[3][QORDrv_TrfLanesMax];
    int LaneState[3];       // strategic: per group, -2 the lane ends ahead
    double LaneDist[3];     // distance to that end [m]
    int dLanes;             // lane changes the route still needs, sign = side; -99999 unknown
};

// ---- configuration record ----

typedef int (*tQORDrvParamReadFunc)(tQORDrvParam *param);
typedef int (*tQORDrvSDCVWriteFunc)(tQORDrvDr *drv, tQORDrvParam *param);
typedef int (*tQORDrvRouteEvalSTFunc)(double s, double t, double *out);
typedef void (*tQORDrvRouteGetXYZFunc)(double s, double t, double *out);
typedef int (*tQORDrvRouteEnvFunc)(double sEnd, tQORDrvRoadEnv *env);
typedef double (*tQORDrvRouteLengthFunc)(tQORDrvRoad *road, const tQORDrvCoursePar *par);
typedef int (*tQORDrvRouteClosedFunc)(double *sStart, double *len, double size);
typedef int (*tQORDrvRoadLeftHandTrafficFunc)(void);
typedef int (*tQORDrvObjByLaneFunc)(const tQORDrvObjByLaneReq *request, tQORDrvObjByLane *output);

// Built by the host and read once by QORDrv_Config, which copies what it keeps.
struct tQORDrvConfig {
    uint32_t MemSizeLimit;                  // memory limit of the accounted allocations; 0 keeps the default
    tQORDrvParamReadFunc ParamRead;         // required: fills the parameter record
    tQORDrvKnowlWriteFunc KnowlWrite;       // optional: writes the knowledge
    tQORDrvSDCVWriteFunc SDCVWrite;         // optional: writes the course/speed result file
    tQORDrvRouteEvalSTFunc RouteEvalST;     // required: road point at (s, t)
    tQORDrvRouteGetXYZFunc RouteGetXYZ;     // required: position of a route point
    tQORDrvRouteEnvFunc RouteEnv;           // required: speed limits, pylons, external speeds
    tQORDrvRouteLengthFunc RouteLength;     // required: route length
    tQORDrvRouteClosedFunc RouteClosed;     // required: closed-route query
    tQORDrvRoadLeftHandTrafficFunc RoadLeftHandTraffic; // required: left-hand traffic query
    tQORDrvObjByLaneFunc ObjByLaneEval;     // required: traffic sensor
};

// ---- messages ----

typedef int (*tQORDrvMsgFunc)(int code, const char *format, ...);

// Formats a message (printf rules, at most 1023 characters) and hands (code, "%s", text) to the
// handler. Codes: 1/2 pieces of a line, 10 continuation, 100.. info, 200.. warning, 300.. error,
// 400.. fatal. Never changes a driver's error indicator.
int QORDrv_ThrowEx(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
int QORDrv_LogInitExtern(tQORDrvMsgFunc handler); // installs the host's handler; 0
// Opens the library's own log file (null or empty name: the standard error stream); 0, 1 when the
// file cannot be opened, 400 for a name longer than 2051 characters (refused, never cut).
int QORDrv_LogInit(const char *name);
int QORDrv_LogInit2(const char *name, tQORDrvMsgFunc handler); // the same with a handler (may be null)
void QORDrv_LogDelete(void);     // closes the library's log, back to the start state
void QORDrv_LogEverything(void); // banner and parameter log on
void QORDrv_LogNothing(void);    // banner and parameter log off
void QORDrv_LogLogo(int code);   // writes the version banner with that code

// ---- life cycle, in the order the host calls it ----

tQORDrvDr *QORDrv_New(void);                          // the driver object, NULL on failure
int QORDrv_Config(tQORDrvDr *drv, const tQORDrvConfig *cfg); // 0, else 300 or more
int QORDrv_ParamRead(tQORDrvDr *drv, const char *name);      // the error indicator; 400 bad arguments
int QORDrv_RoadGet(tQORDrvDr *drv);                   // imports the whole route; 0 or a code
int QORDrv_Init(tQORDrvDr *drv, double sRoadStart);   // 0, else the error indicator
int QORDrv_Eval(tQORDrvDr *drv);                      // 0 while running, the stop code, 400 NULL
int QORDrv_Finish(tQORDrvDr *drv);                    // frees the object; its last error indicator
void QORDrv_Delete(tQORDrvDr *drv);                   // frees the object (called by QORDrv_Finish)
void QORDrv_KnowlWrite(tQORDrvDr *drv);               // hands the knowledge to the host's callback

// ---- parameters ----

void QORDrv_SetParamDefaults(tQORDrvParam *param);
void QORDrv_ParamSet(tQORDrvDr *drv, tQORDrvParam *param); // checks, corrects and takes over
// Fills a zeroed record: basic = behaviour and vehicle data, knowledge = knowledge part.
void QORDrv_ParamGet(tQORDrvDr *drv, tQORDrvParam *param, int basic, int knowledge);
void QORDrv_LogParam(const tQORDrvParam *param); // the parameter log through the message function

// ---- course and speed for the host's result file ----

int QORDrv_SDCGetnCourse(tQORDrvDr *drv); // number of course points
// One row of the course/speed result file for course point i.
int QORDrv_SDCGetInfo(tQORDrvDr *drv, int i, double *s, double *x, double *y, double *z,
                      double *dz, double *ddz, double *curv, double *w, double *wl, double *wr,
                      double *xl, double *yl, double *xc, double *yc, double *xr, double *yr);
int QORDrv_SDVGetInfo(tQORDrvDr *drv, double s, double *v, double *ax); // speed profile at s; 0

// ---- course, speed and internal values at the vehicle (value access) ----

// Course point at the vehicle's course coordinate + ds with the driver's lateral offset (or
// `offset`), z optional (null: none); ind is the caller's search hint, starting at 0. 0, -1 on
// a bad argument, 1 during a learning procedure (nothing written).
int QORDrv_GetSDC(tQORDrvDr *drv, double ds, int *ind, double *x, double *y, double *z);
int QORDrv_GetSDC_WithOffset(tQORDrvDr *drv, int *ind, double ds, double offset, double *x,
                             double *y, double *z);
// Target speed at the vehicle's course coordinate + ds, limited by the drive mode; 0 or -1.
int QORDrv_GetSDV(tQORDrvDr *drv, double ds, int *ind, double *v);
int QORDrv_GetSDCV(tQORDrvDr *drv, double ds, int *indC, int *indV, double *x, double *y,
                   double *z, double *v);
double QORDrv_GetDevSDC(tQORDrvDr *drv); // lateral deviation from the course [m]
// Speed deviation: the vehicle's speed minus the target speed at its course coordinate [m/s].
double QORDrv_GetDevSDV(tQORDrvDr *drv);
// Address of internal value number no (a double, or an int for the integer values), valid for
// the life of the driver object; null for a wrong number (reported) and for number 18, which
// names no value.
void *QORDrv_GetValsAdr(tQORDrvDr *drv, int no);
double QORDrv_GetVals(tQORDrvDr *drv, int set); // one of the 25 value sets as a real
int QORDrv_SetMultiStep(tQORDrvDr *drv, int n); // n = 2: alternating halves; 0, else -1
// Installs the host's detection of the lane changes its route makes: fn(ds, pos, &offset) is
// asked for the course point pos (x, y, z) ds ahead of the vehicle and answers the signed number
// of lanes the route changes by there (0 none) and the lateral offset of the route's lane. The
// memory of the route checks starts afresh; a course generated later takes fn over. Nothing
// without a road handle.
void QORDrv_DetectLC_Init(tQORDrvDr *drv, int (*fn)(double ds, const double *pos, double *offset));
// ---- lite driving tasks (DrvLite) ----
//
// A lite task replaces the course (lateral) or the speed profile (longitudinal) for a while:
// a cosine ramp of the target acceleration over time, or a host's function of the course
// coordinate (lateral and longitudinal) or of the preview time (longitudinal only).

// Exchanged with the host's course function: the library writes s and s_pre, the function the
// point, its direction (any length) and the curvature.
struct tQORDrvCourseFcnRec {
    double s;      // course coordinate asked for, completed laps added [m]
    double s_pre;  // s minus the task's coordinate offset (without laps) [m]
    double x, y;   // course point [m]
    double res0;   // reserved
    double dx, dy; // course direction
    double res1;   // reserved
    double curv;   // course curvature [1/m]
};

// Exchanged with the host's velocity function.
struct tQORDrvVelFcnRec {
    double s;     // course coordinate, completed laps added [m]
    double s_pre; // s minus the task's coordinate offset [m]
    double tPre;  // preview time [s]
    double v;     // target velocity [m/s] (from the function)
    double a;     // target acceleration [m/s^2] (from the function)
};

typedef int (*tQORDrvCourseFcn)(void *data, tQORDrvCourseFcnRec *rec); // negative: error
typedef int (*tQORDrvVelFcn)(void *data, tQORDrvVelFcnRec *rec);       // negative: error

// The task record; the caller zeroes it and fills what the mode needs.
struct tQORDrvTask {
    int Mode;             // 0 course or speed profile, 1 ramp, 2 function of s, 3 function of preview time
    double StartTime;     // ramp start [s, driver's time]
    double StartValue;    // target acceleration before and at the start [m/s^2]
    double EndTime;       // ramp end [s]
    double EndValue;      // target acceleration at and after the end [m/s^2]
    void *VelObj;         // data of the velocity function
    tQORDrvVelFcn VelFcn;
    void *CourseObj;      // data of the course function
    tQORDrvCourseFcn CourseFcn;
    double Offset;        // course coordinate at which the function's own coordinate is zero [m]
};

// Ramp data: start abscissa, start value, end abscissa, end value.
typedef double tQORDrvRamp[4];

// ---- driving orders ----
//
// A driving order replaces, while the host's input AddDrivOrder is 1, the course (lad_ID 10)
// or the speed profile (lod_ID 10) by the user's functions; -1 for none.
struct tQORDrvDrivOrder {
    int lad_ID;              // lateral order: 10 user function of the course, -1 none
    int lod_ID;              // longitudinal order: 10 user function of the velocity, -1 none
    int LatControlMode;      // lateral control mode while the order is active (2: course function)
    int LongControlMode;     // longitudinal control mode while active (2: velocity over the course)
    tQORDrvVelFcn VelFcn;    // user function of the velocity and its data
    void *VelObj;
    tQORDrvCourseFcn CourseFcn; // user function of the course and its data
    void *CourseObj;
};

// The user's hook that prepares the order before QORDrv_Init; the library's own (replaceable by
// a strong definition of the host) sets both IDs to -1. 0.
int QORDrv_AddDrivOrder(tQORDrvDrivOrder *order);
// Copies an order into the driver (inactive until AddDrivOrder is 1) and reports it; nothing for
// a null driver.
void QORDrv_AddDrivOrder_Set(tQORDrvDr *drv, const tQORDrvDrivOrder *order);
// Copies the driver's order out; nothing if either pointer is null.
void QORDrv_AddDrivOrder_Get(tQORDrvDr *drv, tQORDrvDrivOrder *order);

// 0, or the driver's status code (300 or more) when it holds an error after the call.
int QORDrv_IniTaskLad(tQORDrvDr *drv, const tQORDrvTask *task);
int QORDrv_IniTaskLod(tQORDrvDr *drv, const tQORDrvTask *task);
double QORDrv_CalcAccLite(const double *ramp, double x); // the ramp's value at x
// Projects (px, py) on the user course near s, given the course point (xc, yc) at s.
void QORDrv_FcnGetS(tQORDrvDr *drv, double px, double py, double s, double xc, double yc,
                    double *sOut, double *ds, double *dev);
void QORDrv_FcnGetPos(tQORDrvDr *drv, double s, double *x, double *y, double *nx, double *ny);
double QORDrv_FcnGetAng(tQORDrvDr *drv, double s);  // course heading at s [rad]
double QORDrv_FcnGetCurv(tQORDrvDr *drv, double s); // course curvature at s [1/m]

// ---- course change onto another route while driving ----

// Starts the generation of a course on another route (in the worker when MultiThread is on).
// roadFns: the six road functions of the new route (null: those of the current road);
// request[0]: route coordinate where the new course starts [m], request[1]: a second value kept;
// tSync: synchronisation time after the request [s], negative for none. 0 started, 1 a generation
// runs already, -1 incomplete road functions, 400 null driver or request.
int QORDrv_GenerateCourse(tQORDrvDr *drv, const tQORDrvConfig *roadFns, const double request[2],
                          double tSync);
// Called every cycle after QORDrv_GenerateCourse. pos: the vehicle's coordinate on the new route
// [m] and its lateral offset [m]; keepOffset 0 takes the offset over as whole lanes, else as a
// lateral offset target. 1 switched, 0 not yet, -1 no generation running, -2 the new course is
// missing (reported with 300).
int QORDrv_ChangeCourse(tQORDrvDr *drv, const double pos[2], int keepOffset);
