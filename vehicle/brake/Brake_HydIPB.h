// Instance record of the hydraulic system kind "HydIPB", the integrated power brake: a tandem
// master cylinder with a pedal-feel emulator that the driver's pedal acts on, and an electric
// pressure booster (a plunger driven by a motor under a controller) that builds the wheel
// pressures through two damper chambers. Booster, motor and controller are exchangeable through
// user hooks. One explicit step per cycle; Calc allocates nothing. Units: bar, m^3, m^3/s, N, m.
#pragma once

#include "core/num/PID.h"
#include "vehicle/brake/Brake_HydComp.h"
#include "vehicle/brake/HydBrake.h"

struct tDDictEntry;

struct tHydIPBMasterCyl {
    int BoreOpen;         // 1 while the primary piston has not closed its compensation bore
    double Area;          // [m^2]
    double InvArea;       // [1/m^2]
    double Spring_1;      // between the pistons [N/m]
    double Spring_2;      // of the secondary piston [N/m]
    double Preload;       // [N]
    double PosCompBore_1; // [m]
    double PosCompBore_2; // [m]
    double p0, p1;        // chamber pressures [bar]
    double v0, v1;        // fluid balances of the chambers [m^3]
    double v1AtClose;     // v1 when the primary bore closed [m^3]
    double xPist_0;       // primary piston travel [m]
    double xPist_1;       // secondary piston travel [m]
};

struct tHydIPBMotorIO {
    double In[10]; // In[0]: load-torque demand [Nm]; -99999 counts as 0
    double rot;    // [rad]
    double rotv;   // [rad/s]
    double Trq;    // net torque delivered [Nm]
    double Out[10];
};
typedef void (*tHydIPBMotorFct)(void *data, tHydIPBMotorIO *io, double dt);

struct tHydIPBBoosterIO {
    double In[10];  // from the controller's Out
    double qOut[2]; // filtered flows of the two booster valves of the previous step [m^3/s]
    double qRefill; // refill check valve flow of the previous step [m^3/s]
    double rot;     // [rad]
    double rotv;    // [rad/s]
    double Trq;     // [Nm]
    double p;       // booster pressure [bar]
    double Out[10];
};
typedef void (*tHydIPBBoosterFct)(void *data, tHydIPBBoosterIO *io, double dt);

struct tHydIPBCtrlIO {
    double p_trg;   // [bar]
    double Trq_trg; // [Nm]
    double CtrlIn[10];
    double Out[10];
};
typedef void (*tHydIPBCtrlFct)(void *data, tHydIPBCtrlIO *io, double dt);

struct tHydIPBPresBuildCyl {
    double Area;           // plunger area [m^2]
    double Cyl2MotorRatio; // motor angle per plunger travel
    double pPB;            // the system's booster pressure ("PresBooster.p") [bar]
    tHydIPBMotorIO MotorIO;
    tHydIPBMotorFct MotorFct;
    void *MotorData;
    tDDictEntry *TrqEntry; // "PresBooster.Motor.Trq"
    double Trq;            // [Nm]
};

struct tHydIPBMotor {
    double Kt;       // [Nm/A]
    double Inertia;  // [kg m^2]
    double ViscFric; // [Nm s/rad]
    double Spare;
    tCtrl CurCtrl; // current controller
    double TrqLoad_Demand, TrqE_Demand, TrqMech, TrqE; // [Nm]
    double iA;       // [A]
    double rotvPrev; // [rad/s]
    double rota;     // [rad/s^2]
};

struct tHydIPBPresBuildCylCtrl {
    int ConvertPres2Trq;
    double Area;           // [m^2]
    double Cyl2MotorRatio;
    double Amplify;
};

struct tHydIPB {
    int Circuit[2][2];
    tHydFluidTemp Fluid;
    double Pedal2PedalFrc; // [N]
    double PedalRatio;
    double ParkTrqMax[4]; // [Nm]
    tHydIPBMasterCyl MC;
    tHydVolume Emul;
    tHydVolume DampChamber[2];
    tHydBrakeCylPar CylPar[4];
    tHydBrakeCyl Cyl[4];
    tHydSolValve CylInV[4], CylOutV[4], ResV;
    tHydCheckValve ResCheckV;
    tHydSolValve EmulV;
    tHydCheckValve EmulCheckV;
    tHydSolValve PresBoosterV[2];
    tHydPresLimValve PresBoosterPLimV[2];
    tHydCheckValve PresBoosterCheckV[2], RefillCheckV;
    tHydSolValve ChamberV[2];
    tHydCheckValve ChamberCheckV[2], InletCheckV[4];
    tHydIPBBoosterIO BoosterIO;
    tHydIPBBoosterFct BoosterFct;
    void *BoosterData;
    tHydIPBPresBuildCyl PresBuildCyl;
    tDDictEntry *pPBEntry;
    tHydIPBCtrlIO CtrlIO;
    tHydIPBCtrlFct CtrlFct;
    void *CtrlData;
    tHydIPBPresBuildCylCtrl PresBuildCylCtrl;
    tHydIPBMotor DCMotor;
    tLinMap *Trq_stat[12];
    tLinMap *Ped2pMC;
    int AddQuants; // 1: the check and relief flows are filtered for their quantities
};

int BrakeHydSys_Register_HydIPB(void);
tHydIPB *Brake_HydIPB_New(tInfo *inf, tHydBrakeCfgIF *cfg, const char *kindKey);
int Brake_HydIPB_Calc(tHydIPB *ipb, tHydBrakeSys_IF *sys, double dt); // 0
void Brake_HydIPB_DeclQuants(tHydIPB *ipb);
void Brake_HydIPB_Delete(tHydIPB *ipb);
void brake_HydIPB_ChangeFluidTemp(tHydIPB *ipb, const tHydBrakeSys_IF *sys);
// User replacements (mode "User"), for instances created afterwards; stored as given.
void Brake_Hyd_SetPresBoosterFct(tHydIPBBoosterFct fn, void *data);
void Brake_Hyd_SetPresBoosterCtrlFct(tHydIPBCtrlFct fn, void *data);
void Brake_Hyd_SetMotorFct(tHydIPBMotorFct fn, void *data);
// The master-cylinder step with the pedal force F on the piston.
void masterCylinder(tHydIPBMasterCyl *mc, double F, double dt);
