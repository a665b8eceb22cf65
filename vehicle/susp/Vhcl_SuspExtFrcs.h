// External suspension forces (class 37): an outside model computing all spring, damper,
// buffer and stabilizer forces of a vehicle's wheels from their element lengths and rates,
// switched on by the simulation parameter "SuspExtF.VK13_LegacyMode"; the kinds "Dummy" and
// "SuspComponent" (four sub-models of classes 38 .. 41, served by users or FMUs). Creation at
// test-run start; Calc per cycle allocates nothing.
#pragma once

#include "core/rt/Model.h"

struct tInfo;

enum { SuspExtFrcs_nWheel = 12 };

struct tSuspExtFrcsCfgIF {
    int VehicleClassId; // 1 or 3 the car, 4 a trailer
    int VhclNo;         // 0 the car, else the trailer's number
    int nWheels;
};

struct tSuspExtFrcsIF {
    double lSpring[SuspExtFrcs_nWheel], vSpring[SuspExtFrcs_nWheel]; // [m], [m/s]
    double lDamp[SuspExtFrcs_nWheel], vDamp[SuspExtFrcs_nWheel];
    double lBuf[SuspExtFrcs_nWheel], vBuf[SuspExtFrcs_nWheel];
    double lStabi[SuspExtFrcs_nWheel], vStabi[SuspExtFrcs_nWheel];
    double FrcSpring[SuspExtFrcs_nWheel], FrcDamp[SuspExtFrcs_nWheel]; // [N], out
    double FrcBuf[SuspExtFrcs_nWheel], FrcStabi[SuspExtFrcs_nWheel];
};

struct tSuspExtFrcs {
    int Active;           // 1 once a kind was found
    tModelClassDesc Desc; // the kind's operations
    void *handle;
    tSuspExtFrcsIF IF;
};

// Run-time record of one sub-model of "SuspComponent".
struct tSuspEF_ElementIF {
    double l[SuspExtFrcs_nWheel], v[SuspExtFrcs_nWheel]; // in
    double Frc[SuspExtFrcs_nWheel];                      // out [N]
};

int SuspExtFrcs_New(tInfo *inf, tSuspExtFrcs *ef, int vehicleClassId, int vhclNo, int nWheels);
int SuspExtFrcs_Calc(tSuspExtFrcs *ef, double dt);
void SuspExtFrcs_Delete(tSuspExtFrcs *ef);
void SuspExtFrcs_Init(tSuspExtFrcs *ef);
void SuspExtFrcs_Cleanup(void);
int SuspExtFrcs_Register_SuspComponent(void);
