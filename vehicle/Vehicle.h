// Vehicle record: the one place where the rest of the program reads the motion and state of the
// ego vehicle, whatever model computes it, with its globals and the functions that create,
// clear, declare and classify it, and the vehicle configuration with the messages built from it.
// The car body model (or an external vehicle model of class 57) writes the motion each cycle.
#pragma once

#include "vehicle/records/CarModel.h"
#include "vehicle/records/TireNo.h"

struct tInfo;

enum {
    Vehicle_nWheelMax = 12,  // wheel slots of the vehicle record
    Vehicle_nTrailerMax = 20 // trailers a test run may attach
};

// Vehicle model kinds (Vehicle.ModelKind, Vehicle.Source).
enum {
    VhclKind_None = 0,  // no model (or a file that is not a vehicle data set)
    VhclKind_Car = 1,   // the car body model; a plain vehicle data set
    VhclKind_Ext = 2,   // the external vehicle model (model class 57); a suffixed data set
    VhclKind_ExtKin = 3 // the kinematics-only external kind ("-VK4SL")
};

// One wheel of the vehicle record (quantities "Vhcl.<wheel>.<name>").
struct tVehicleWheel {
    double t[3];             // wheel centre, Fr0 [m]
    double r[3];             // wheel rotation angles [rad]
    double LongSlip;         // longitudinal slip (mean of twin tires) [-]
    double SideSlip;         // side slip angle (mean of twin tires) [rad]
    double Fx, FxTwin;       // tire force x of main and twin tire [N]
    double Fy, FyTwin;       // tire force y [N]
    double Fz, FzTwin;       // tire force z [N]
    double Trq_T2W;          // tire torque on the wheel (sum of twin tires) [Nm]
    double TrqDamp_T2W;      // its fall with the wheel speed (sum) [Nm s/rad]
    double TrqRate_T2W;      // its rate of change from the road speed's change (sum) [Nm/s]
    double Trq_WhlBearing;   // wheel-bearing torque [Nm]
    double Trq_Brake;        // total brake torque (wheel + park + external) [Nm]
    double Trq_B2WC;         // brake torque on the wheel carrier [Nm]
    double vBelt;            // belt speed (mean of twin tires) [m/s]
    double rot;              // wheel rotation angle [rad]
    double rotv;             // wheel rotation speed [rad/s]
    double Trq_Drive;        // drive torque [Nm]
    double Trq_DL2WC;        // drive-line support torque on the wheel carrier [Nm]
    double Trq_BrakeReg;     // regenerative brake torque of the power train [Nm]
    double Trq_BrakeReg_trg; // regenerative brake torque target of the brake [Nm]
    double Trq_BrakeReg_max; // regenerative brake torque available [Nm]
};

// One wheel of the vehicle configuration, by tire number (message 15 sends it).
struct tVhclCfgWheel {
    double pos[3];    // wheel centre [m]
    double NomRadius; // nominal tire radius [m]
    double RimRadius; // rim radius [m]
    double Offset1;   // lateral offset of the tire, positive for left wheels [m]
    double NomWidth;  // nominal tire width [m]
    double Offset2;   // the negated Offset1 [m]
    double TwinWidth; // width of the twin tire, 0 without one [m]
    double FLoadMax;  // maximum tire load [N]
};

enum { VhclCfg_nGearMax = 42 }; // gears of each direction; ratios are indexed 1..42

// Vehicle configuration: geometry, masses, gears and start values of the vehicle, which the
// models, the visualisation and the start conditions read. Positions are relative to the
// reference point of the input system, in Fr1 (x forward, y left, z up). Vehicle_InitVhclCfg
// gives the defaults; the vehicle model overwrites them with its data set.
struct tVhclCfg {
    int PTPresent; // 1 while a power train exists
    struct {
        double Length; // length of the towed trailers [m]
    } Trailer;
    struct {
        double pos[3]; // centre of mass of the body [m]
    } Body;
    double PoI[3];              // point of interest of the body ("Sensor.PoI.pos") [m]
    double lFront, lRear;       // x from the centre of mass to the first front / rear axle [m]
    double SkinLeft, SkinRight; // y of the outer-skin corners minus the body's y [m]
    double lf, lr;              // as lFront, lRear; the car model includes its trim loads [m]
    double WheelBase;           // FL to RL wheel centre [m]
    double TrackWidth;          // mean track width [m]
    double OverhangFront;       // outer-skin front beyond the first front axle (>= 0) [m]
    double OverhangRear;        // outer-skin rear behind the last rear axle (>= 0) [m]
    double Mass;                // body mass [kg]
    double I[9];                // body inertia, row-major [kg m^2]
    int nWheels;                // wheels of the vehicle (4 .. 12)
    double WhlRadius;           // mean nominal tire radius [m]
    double iDiff;               // differential ratio (motorcycle: wheel to gearbox) [-]
    int nFGears, nBGears;       // forward and backward gears
    double iFGear[VhclCfg_nGearMax + 1]; // forward gear ratios by gear number (entry 0 unused)
    double iBGear[VhclCfg_nGearMax + 1]; // backward gear ratios by |gear number| (entry 0 unused)
    int GearBoxKind;                     // 0 none, 1 "Manual", 2 "AutoWithManual", 3 "AutoNoManual"
    int PTKind;        // 0 generic, 1 P1, 2 P2, 4 axle split, 5 power split, 6 serial, 7 any, 8 BEV
    int SteerByTorque; // "Steering.SteerByTorque"
    int StartEngineWithSST; // "PowerTrain.Control.StartEngineWithSST"
    double WheelI[12];      // spin inertia per tire number [kg m^2]
    double rotv_Idle;       // engine idle speed [rad/s]
    double rotv_Max;        // engine maximum speed [rad/s]
    double vMax;            // maximum vehicle speed [m/s]
    double AeroDragFactor;  // drag force at unit air speed [N/(m/s)^2]
    unsigned char ESP;      // 1 with the hydraulic brake system with ESP
    double WheelRotv0[12];  // start rotation speed per tire number [rad/s]
    double DriveOutRotv0;   // start speed of the drive line's output [rad/s]
    double EngineRotv0;     // start engine speed [rad/s]
    struct {
        double Roll, Yaw, Pitch; // start orientation [rad]
    } Start;
    double StartPos[3];   // start position, Fr0 [m]
    double StartDistance; // distance to continue from after a reconfiguration [m]
    double OuterSkin[6];  // outer box: rear-left-bottom and front-right-top corners [m]
    struct {
        double BodyPos[3]; // body centre of mass as sent to the visualisation [m]
        double BodyMass;   // body mass as sent [kg]
        double BodyIyy;    // pitch moment of inertia as sent [kg m^2]
    } Msg;
    double HitchPos[3];      // hitch point [m]
    tVhclCfgWheel Wheel[12]; // per tire number
    unsigned char FlexBody;  // 1 when the body has two parts joined flexibly
    double FlexJointPos[3];  // position of that joint [m]
    char *MovieSkin;         // skin file of the visualisation (owned), NULL: none
};

struct tVehicle {
    double sRoad;         // route coordinate of the road reference point [m]
    double tRoad;         // lateral offset from the route [m]
    double Distance;      // distance travelled in the test run [m] ("Vhcl.Distance")
    double v;             // vehicle speed [m/s]
    double SideSlipAngle; // body side-slip angle [rad]
    struct {
        double t[3]; // position of the point of interest, Fr0 [m] ("Vhcl.PoI.x")
        double v[3]; // its velocity, Fr0 [m/s]
        double a[3]; // its acceleration, Fr0 [m/s^2]
        struct {
            double Long, Lat; // geographic longitude and latitude [rad]
            double Elev;      // elevation [m]
        } GCS;
        double vx_1, vy_1, vz_1; // velocity in Fr1 [m/s]
        double ax_1, ay_1, az_1; // acceleration in Fr1 [m/s^2]
    } PoI;
    struct {
        double t[3];   // hitch position, Fr0 [m]
        double v[3];   // hitch velocity, Fr0 [m/s]
        double Frc[3]; // force of the first trailer on the hitch [N]
        double Trq[3]; // torque of the first trailer on the hitch [Nm]
    } Hitch;
    tFrameMotion Fr1;                 // motion of the body frame Fr1
    double Yaw, YawRate, YawAcc;      // body yaw [rad, rad/s, rad/s^2]
    double Roll, RollVel, RollAcc;    // body roll
    double Pitch, PitchVel, PitchAcc; // body pitch
    struct {
        double rx, ry; // roll and pitch of the rear body frame Fr1B [rad]
    } Fr1B;
    tVehicleWheel
        WheelRec[Vehicle_nWheelMax];         // storage: FL FR FL2 FR2 RL RR RL2 RR2 RL3 RR3 RL4 RR4
    tVehicleWheel *Wheel[Vehicle_nWheelMax]; // by tire number: FL FR RL RR RL2 RR2 FL2 FR2 RL3 ...
    double Trq_DriveSrc_trg[Vehicle_nWheelMax]; // brake's torque targets per drive source [Nm]
    double Trq_Supp2Bdy1[3];   // power-train support torque on body part A (Fr1) [Nm]
    double Trq_Supp2Bdy1B[3];  // power-train support torque on body part B (Fr1B) [Nm]
    double Trq_Supp2BdyEng[2]; // power-train support torque on the engine body, x and y [Nm]
    struct {
        double Ang, Vel, Acc; // steering-wheel angle [rad], velocity, acceleration
        double Trq;           // steering-wheel torque [Nm]
    } Steer;
    struct {
        double t[3]; // point at which the environment evaluates the wind, Fr0 [m]
        double v[3]; // wind velocity there, Fr0 [m/s]
    } Wind;
    int Ignition;       // ignition state of the power-train control (0, 1)
    int OperationState; // operation state: 0 absent, 1 power off, 2 accessories, 3 on, 4 driving
    int OperationError; // operation error (-1 .. 1)
    struct {
        double rotv; // engine speed [rad/s]
    } Engine;
    double iDiff_mean;   // mean differential ratio of the drive line [-]
    int GearNo;          // gear of gearbox 0
    double Con[12];      // axle frame: origin in Fr0 (3) and rotation to Fr0 (3x3, row-major)
    int RouteEvalFailed; // 1 while the front-axle road sensor's route evaluation fails
    struct {
        int LinkObjId;     // road link under the vehicle
        int onJunction;    // 1 on a junction
        int JuncObjId;     // that junction
        int nextJuncObjId; // next junction ahead
        double s2nextJunc; // distance to the next junction [m]
        double s2lastJunc; // distance from the last junction [m]
    } Road;
    tLaneInfo LaneAct, LaneOnLeft, LaneOnRight; // lanes at the road sensor point
    struct {
        double Tangent[3]; // unit tangent of the driving path, Fr0
        double DevDist;    // lateral coordinate relative to the driving path [m]
    } Path;
    void *CarData;    // memory owned by the car model
    tInfo *ExtraData; // extra vehicle data (sources 2 and 3), or NULL
    tVhclCfg Cfg;     // vehicle configuration
    int MCRig[4];     // model-check members (suspension rig, power-train check)
    struct {
        int Progress;  // progress of the running model check
        int WeightSum; // weight of the model checks selected for this run
    } MC;
    int ModelKind; // model kind in use for the test run (VhclKind_*)
    unsigned char HasESP; // 1 while the brake has an ESP system (the instrument message reports it)
    int Source;    // classification of the vehicle file; the kind of the next full build
};

// ---- globals ----

extern tVehicle Vehicle;
extern int Vehicle_nTrailer;     // trailers of the test run (0 .. 20)

// What the environment exchanges with each trailer (element i: trailer i): the point at which it
// evaluates the wind, which the trailer model sets, and the wind there, which the environment
// writes every cycle.
struct tVehicleTr {
    float OuterSkin[6]; // outer box: rear-left-bottom and front-right-top corners, Fr1 [m]
    tFrameMotion Fr1;   // motion of the trailer's body frame Fr1
    double CoM[3];      // centre of mass, Fr1 [m]
    double FrontDist;   // front axle ahead of the centre of mass [m]
    double RearDist;    // rear axle behind the centre of mass [m]
    double v_0[3];      // velocity for the measures, Fr0 [m/s]
    double a_0[3];      // acceleration of the centre of mass, Fr0 [m/s^2]
    double v_1[3];      // velocity of the body frame's origin, Fr1 [m/s]
    double a_1[3];      // its acceleration, Fr1 [m/s^2]
    int HitchVirtualActive; // 1: the virtual hitch prescribes the trailer's motion
    double RouteDir[3]; // direction of the route at the trailer, Fr0
    struct {
        double t[3]; // aerodynamic reference point of the trailer, Fr0 [m]
        double v[3]; // wind velocity there, Fr0 [m/s]
    } Wind;
};
extern tVehicleTr VehicleTr[Vehicle_nTrailerMax];
extern int Vehicle_nAxle;        // axles minus 2 (0 .. 4)
extern int Vehicle_AxleCoupling; // axles coupled by forces: 1 front, 2 rear
extern int VehicleModelId;       // body variant: 0 generic, 1 flexible car body
extern int SteeringDisabled;     // the subsystem is absent for this test run
extern int BrakeDisabled;
// Points the brake front end at the wheel records, drive-source targets, ESP flag and trailer
// brakes of the vehicle, and gives the brake model check its file and phase services.
void Vehicle_LinkBrake(void);
extern int PowerTrainDisabled;
// Points the power-train front end at the wheel records, speeds, outputs, configuration and
// start values of the vehicle and gives it the car's power-train bodies and model-check file.
void Vehicle_LinkPowerTrain(void);
extern int RearAxles4Movie; // rear-axle selection code for the visualisation
// User hook that reads the extra vehicle data file at path into inf: < 0 failed, 0 read,
// > 0 leave it to the built-in reader. NULL: the built-in reader alone.
extern int (*Vehicle_ReadExtraData_Hook)(tInfo *inf, const char *path);

// What the vehicle publishes through the simulation core, which lies above it (filled by the
// program at start-up; tests fill it with their own receivers).
struct tVehicleAnim {
    int (*SimCore_Anim_PublishMsg)(int id, const void *data, int len);  // missing: -1
    int (*SimCore_Instr_PublishMsg)(int id, const void *data, int len); // missing: -1
    // Re-publishes the stored vehicle animation messages for a run with a kept vehicle.
    void (*SimCore_Anim_PublishMsgs_Vhcl)(void); // missing: nothing is re-published
};
extern tVehicleAnim Vehicle_Anim;

// What the vehicle asks of the environment, which lies above it (filled by the program).
struct tVehicleEnv {
    // Start pose moved ds along and dt across the road: position and unit axes; 0 or -1.
    // Missing: the configuration keeps its start pose.
    int (*GetStartPos)(const char *prefix, double ds, double dt, double pos[3], double ex[3],
                       double ey[3], double ez[3]);
};
extern tVehicleEnv Vehicle_Env;

// What the vehicle asks of the sensor framework, which lies above it (filled by the program).
struct tVehicleSensors {
    // Registers every model body frame collected from the model-frame tables: 0, 1 when one of
    // them could not be registered (logged). Missing: none is registered.
    int (*MdlBdyFrame_RegisterAll)(void);
};
extern tVehicleSensors Vehicle_Sensors;

// ---- vehicle record ----

// Clears the record (Source is kept and copied into ModelKind) and sets the wheel table.
void VehicleStruct_Init(void);
// Clears what a deleted vehicle leaves behind: power-train state, wheels, road and wind members.
void VehicleStruct_Delete(void);
// Declares the "Vhcl." quantities of the record.
void VehicleStruct_DeclQuants(void);
// Completes the start values of the configuration; 0.
int VehicleStruct_Cfg_Update(void);
// Carries the present state into start values for a reconfigured vehicle; 0 or -1.
int Vehicle_Reconfig(void);

// ---- classification and set-up ----

// 0 when the file is no vehicle data set of this program, 1 a plain one, 2 a suffixed one,
// 3 one for the kinematics-only external kind.
int Vehicle_DetermineSource(tInfo *inf);
// New handle with the extra data named by "VehicleModel.ExtraData", an empty handle when the
// key is missing, NULL on a read error. The caller deletes it.
tInfo *Vehicle_ReadExtraData(tInfo *vhclInf);
// 1 when the subsystem name ("Steering", "Brake", "PowerTrain", "TrBrake") is absent from inf.
int Vehicle_SubsystemDisabled(tInfo *inf, const char *name);
// Configuration, model frames, reduced power-train configuration, messages of a new vehicle.
// Defaults of the configuration (not for motorcycles, trailers or while reconfiguring); 0.
int Vehicle_InitVhclCfg(int vhclClass);
// Where the simulation core enables model body frames (SimCore.MdlBdyFrames), the frames of the
// model-frame tables into the sensors' registry: 1 when one of them could not be registered,
// else 0.
int Vehicle_RegisterMdlFrames(void);
// Body, wheel and start part of the configuration from the vehicle data set; 0 or -1 (logged,
// naming the key). For vehicle models that do not fill the configuration themselves.
int Vehicle_GetVhclCfg(tInfo *inf, int vhclClass);
// Power-train part of the configuration (when no power train reads it); 0 or -1 (logged).
int Vehicle_GetVhclCfg_PT(tInfo *inf);
// Instruments message 22 (also instrument message 0); the result of the animation publish.
int Vehicle_CreateInstrMsg(tInfo *inf);
// Vehicle and wheel geometry messages 11 and 15 from the configuration; 0, -1 for motorcycles
// and trailers.
int Vehicle_CreateVhclMsgFromCfg(int vhclClass);

// ---- animation messages (big-endian, float32 values) ----

enum {
    VhclMsg_Geometry = 11,      // vehicle geometry
    VhclMsg_WheelGeometry = 15, // wheel geometry
    VhclMsg_Instruments = 22,   // instruments
    VhclMsg_GeometryLen = 216,
    VhclMsg_WheelLen = 32, // per wheel, after an 8-byte head
    VhclMsg_InstrLen = 20,
    VhclMsg_nWheelMax = 8 // wheels the visualisation shows
};
// Builds message 11 into buf (VhclMsg_GeometryLen bytes); the wheel count sent.
int Vehicle_BuildGeometryMsg(unsigned char *buf, const tVhclCfg *cfg, int vhclClass,
                             int rearAxles4Movie);
// Builds message 15 into buf (8 + 32 * n bytes, n <= 8); its length.
int Vehicle_BuildWheelMsg(unsigned char *buf, const tVhclCfg *cfg);
// Builds message 22 into buf (VhclMsg_InstrLen bytes, id 22); rpmMax and kmhMax are the
// instruments' full scales.
void Vehicle_BuildInstrMsg(unsigned char *buf, const tVhclCfg *cfg, double rpmMax, double kmhMax);
// Road values of the vehicle frames' road sensor (route position and deviation, road ids and
// junction distances, lanes, driving path) into the record; nothing for NULL.
void p_FARoadSensor_2Vehicle(const tFARoadSensor *sensor);
// Name of a body model variant id: 1 "CarFlex", else "Generic".
const char *VehicleModel_Str(int id);
