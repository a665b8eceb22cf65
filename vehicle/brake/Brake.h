// Brake front end: the public brake record of the car, which the main cycle feeds with the
// pedal and park-brake commands of vehicle control, the life cycle of the brake model, and the
// brake kinds of model class 49 (so far "Dummy"). Per cycle the vehicle calls Brake_Calc (the
// kind's Calc(handle, &Brake, dt), then Brake_CalcPost) and copies Trq_tot into its wheels.
#pragma once

struct tInfo;

// Configuration handed to a brake kind.
struct tBrakeCfgIF {
    int VehicleClassId; // vehicle class of the core (4: trailer)
    int VhclNo;         // 0 for the car, the trailer index for a trailer's brake
    int nWheels;        // wheel count
};

// Brake interface; torques are magnitudes per wheel slot [Nm]. CfgIF .. Trq_DriveSrc_trg is what
// a brake kind reads (CfgIF .. Trq_Reg) and writes (Trq_WB .. Trq_DriveSrc_trg).
struct tBrake {
    tBrakeCfgIF *CfgIF;          // the front end's configuration record; NULL by default
    double T_env;                // ambient temperature [K]
    double Pedal;                // service-brake pedal 0..1, from VehicleControl.Brake
    double Park;                 // park brake 0..1, from VehicleControl.BrakePark
    double Trq_Reg_max[12];      // regenerative torque the power train can deliver now
    double Trq_Reg[12];          // regenerative torque the power train delivers
    double Trq_WB[12];           // service-brake torque of the wheel brake
    double Trq_PB[12];           // park-brake torque
    double Trq_Reg_trg[12];      // regenerative torque target for the power train
    double Trq_DriveSrc_trg[12]; // targets per drive source (-99999: not set)
    double Trq_tot[12];          // total brake torque of the wheel (front end)
    double Trq_ext[12];          // additional external brake torque (set from outside)
};

extern tBrake Brake;

// Signatures of the kind operations of class 49.
typedef void *(*tBrakeNewFunc)(tInfo *inf, tBrakeCfgIF *cfg, const char *kindKey);
typedef int (*tBrakeCalcFunc)(void *handle, tBrake *brake, double dt);

int Brake_Init(void); // fills the defaults; 0
int Brake_Register(void);       // the kinds below; 0 or the first failing registration's result
int Brake_Register_Dummy(void); // "Dummy": no torque of its own
// Reads the per-wheel factors "Brake.Torque.Amplify" (optional table, 1 by default) of the
// vehicle data set; negative on failure.
int Brake_New(tInfo *vhclInf);
int Brake_DeclQuants(void);
int Brake_Calc(double dt);     // negative on failure
// Post step: Trq_tot = Amplify * (Trq_WB + Trq_PB + Trq_ext) per wheel slot; also the post
// step alone, for a vehicle without brake model (whose factors stay 1: Brake_New never ran).
int Brake_CalcPost(double dt);
int Brake_Delete(void);
int Brake_Cleanup(void);
int Brake_ModelCheck_BeforePre(tInfo *inf); // negative on failure
