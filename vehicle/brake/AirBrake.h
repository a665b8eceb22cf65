// Air brake records: the configuration an air brake system kind (model class 52) and an air
// brake control-unit kind (class 53) receive, the two interface records through which the brake
// kind "Air" wires them each cycle, the kinds' registrations and the link to the vehicle's rear
// wheel heights (the load signal). The cycle thread (or a sub-model's job, on a private copy)
// reads and writes the interfaces; nothing here allocates per cycle.
#pragma once

struct tInfo;
struct tLinMap;
struct tBrake;
struct tBrakeCfgIF;

// Configuration of an air brake system. The system kind's New fills the maps and
// ALB_tz_Unloaded; the maps belong to the record (freed with the kind "Air"'s system wrapper).
struct tAirBrakeSysCfgIF {
    int VehicleClassId;              // vehicle class of the core (4: trailer)
    int VhclNo;                      // 0 for the truck, the trailer index for a trailer's brake
    int nWheels;                     // wheel count
    int BrakeKind;                   // BrakeKind_Air; systems refuse any other value
    const char *BrakeKindName;       // "Air"
    tLinMap *Trq_stat_loaded[12];    // pedal 0..1 -> static brake torque, load valve loaded [Nm]
    tLinMap *Trq_stat_unloaded[12];  // the same, load valve unloaded
    tLinMap *Trq2pFV[2];             // static torque of wheel 0 / wheel 2 -> foot-valve pressure
                                     // of the front / rear circuit [Pa]
    double ALB_tz_Unloaded;          // load-valve position of the unloaded vehicle; -99999: none
};

// Configuration of an air brake control unit: a copy of the system's taken after its New (the
// maps shared with the system, not owned).
struct tAirBrakeCUCfgIF {
    int VehicleClassId;
    int VhclNo;
    int nWheels;
    int BrakeKind;
    double ALB_tz_Unloaded;
    const char *BrakeKindName;
    tLinMap *Trq_stat_loaded[12];
    tLinMap *Trq_stat_unloaded[12];
    tLinMap *Trq2pFV[2];
};

// Interface of the air brake system, one 8-byte word per field: words 0 .. 10 are its inputs
// (handed to a system job), 5, 6 and 11 .. 46 its outputs.
struct tAirBrakeSys_IF {
    tAirBrakeSysCfgIF *CfgIF; // the system's configuration
    double Pedal;             // brake pedal 0..1 as passed on by the control unit
    double Park;              // park brake 0..1
    double T_env;             // ambient temperature [K]
    double qALBValve;         // load signal of the load-dependent valve
    struct {
        double Front, Rear; // foot-valve circuit pressures [Pa], written by the system
    } p_FV;
    struct {
        double F_Inlet, R_Inlet, F_Outlet, R_Outlet; // commands; F_Inlet -99999: from the pedal
    } Valve;
    double pWB[12];    // brake-chamber gauge pressure per wheel [bar]
    double Trq_WB[12]; // service-brake torque [Nm]
    double Trq_PB[12]; // park and spring-brake torque [Nm]
};
typedef tAirBrakeSys_IF tAirBrakeSysIF;

// Interface of the air brake control unit: words 0 .. 66 its inputs, 67 .. 82 its outputs.
struct tAirBrakeCU_IF {
    tAirBrakeCUCfgIF *CfgIF;
    double Pedal, Park;        // driver demands; the system receives what the unit leaves here
    double Trq_Reg_max[12];    // regenerative torque available [Nm]
    double Trq_Reg[12];        // regenerative torque delivered [Nm]
    double T_env;              // [K]
    double Trq_WB[12];         // service-brake torques of the last system step [Nm]
    double Trq_PB[12];         // park-brake torques of the last system step [Nm]
    double p_WB[12];           // chamber pressures of the last system step [bar]
    struct {
        double Front, Rear;    // foot-valve pressures of the last system step [Pa]
    } p_FV;
    double qALBValve;          // load signal
    // outputs
    double Trq_Reg_trg[12];    // regenerative torque targets [Nm]
    struct {
        double F_Inlet, R_Inlet, F_Outlet, R_Outlet;
    } Valve;
};

// Operations of classes 52 and 53: kindKey "FileIdent" for a sub-model from a separate file,
// else "Brake.System.Kind" or "Brake.Control.Kind". Calc returns a negative value on failure.
typedef void *(*tAirBrakeSysNewFunc)(tInfo *inf, tAirBrakeSysCfgIF *cfg, const char *kindKey);
typedef int (*tAirBrakeSysCalcFunc)(void *handle, tAirBrakeSys_IF *sys, double dt);
typedef void *(*tAirBrakeCUNewFunc)(tInfo *inf, tAirBrakeCUCfgIF *cfg, const char *kindKey);
typedef int (*tAirBrakeCUCalcFunc)(void *handle, tAirBrakeCU_IF *cu, double dt);

// Where the air brake meets the vehicle: the vehicle module (above the brake) points these at
// its wheel centres (three components, Fr0) before the first cycle; the truck's load signal is
// the mean height of the rear wheels RL and RR. A NULL entry gives 0.
struct tAirBrakeVehicle {
    const double *WheelPos[12];
};
extern tAirBrakeVehicle AirBrake_Vehicle;

struct tAirBrake; // the kind's handle

int Brake_Register_Air(void);             // kind "Air" of class 49
int BrakeAirCU_Register_AirBasic(void);    // control unit "AirBasic" of class 53
int BrakeAirSys_Register_Airbrake(void);   // truck system "Airbrake" of class 52
int BrakeAirSys_Register_TrAirbrake(void); // trailer system "TrAirbrake" of class 52
// 1 while a network in its start-up cycles still brakes a wheel: the brake front ends then keep
// the core in StartSim (main thread; the networks may run as parallel jobs).
int BrakeAirSys_StartHeld(void);

tAirBrake *AirBrake_New(tInfo *inf, tBrakeCfgIF *cfg, const char *kindKey);
int AirBrake_Calc(tAirBrake *ab, tBrake *brake, double dt); // 0 or -1
void AirBrake_DeclQuants(tAirBrake *ab);
void AirBrake_Delete(tAirBrake *ab);
// The interfaces of an air brake (for its owner's tests and model checks); NULL for NULL.
tAirBrakeSys_IF *AirBrake_SysIF(tAirBrake *ab);
tAirBrakeCU_IF *AirBrake_CUIF(tAirBrake *ab);

// Static torque maps of a system served from outside (an FMU's plug-in information):
// "Brake.System.Wheel.<i>.Trq_stat" for the loaded and the unloaded maps. 0 or -1.
int AirBrakeSystem_GetCfgOutIF(tInfo *inf, tAirBrakeSysCfgIF *cfg, const char *name);

// The truck system "Airbrake": its pneumatic network, and the static maps computed from two
// private copies of it run to steady state.
void *Brake_Airbrake_New(tInfo *inf, tAirBrakeSysCfgIF *cfg, const char *kindKey);
int Brake_Airbrake_Calc(void *sys, tAirBrakeSys_IF *io, double dt);
void Brake_Airbrake_Delete(void *sys);
void Brake_Airbrake_DeclQuants(void *sys);
int BrakeAirSystem_Trq_stat(tAirBrakeSysCfgIF *cfg, tInfo *inf);

// The trailer system "TrAirbrake": a network rooted at the coupling head.
void *TrBrake_Airbrake_New(tInfo *inf, tAirBrakeSysCfgIF *cfg, const char *kindKey);
int TrBrake_Airbrake_Calc(void *sys, tAirBrakeSys_IF *io, double dt);
void TrBrake_Airbrake_Delete(void *sys);
void TrBrake_Airbrake_DeclQuants(void *sys);
