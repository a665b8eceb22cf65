// Instance record of the hydraulic system kind "HydESP" (functions in Brake_HydSys.h): the
// parameters New reads and the integrated state Calc advances, one explicit step per cycle.
// Units: bar, m^3, m^3/s, N, m.
#pragma once

#include "vehicle/brake/Brake_HydComp.h"
#include "vehicle/brake/Brake_HydSys.h"

struct tDDictEntry;

struct tHydESPBooster {
    double Amplify;      // boost of the second stage
    double AmplifyOpt;   // boost of the first stage
    double FRunOut;      // input force at run-out [N]
    double FRunOutOpt;   // input force at the end of the first stage [N]
    double OutRunOut;    // output force at run-out [N]
    double OutRunOutOpt; // output force at the end of the first stage [N]
    double Delay;        // [s]
    double Rate63;       // [1/s]
    double Sign2Frc;     // [N per unit BooSignal]
    double PreloadFrc;   // [N]
    double relF;         // release-switch force [N]
    double FMax;         // [N]
    tLinMap *GradMap;    // force gradient [N/s] over BooSignal
};

// Low-pressure accumulator.
struct tHydESPAccu {
    double V0;    // = 1e-8 * pMin [m^3]
    double vMax;  // [m^3]
    double v;     // [m^3]
    double pMin;  // [bar]
    double pMax;  // [bar]
    double p;     // [bar]
    double Slope; // (pMax - pMin) / (vMax - V0) [bar/m^3]
};

struct tHydESP {
    int Circuit[2][2]; // wheels of circuit 0 and 1
    tHydFluidTemp Fluid;
    double Pedal2PedalFrc; // [N] at pedal 1
    double PedalRatio;     // pedal travel / piston travel
    double ParkTrqMax[4];  // [Nm] at Park 1
    tHydESPBooster Booster;
    double BoosterF;        // booster output force of the last step [N]
    double MCArea;          // [m^2]
    double MCInvArea;       // [1/m^2]
    double MCSpring;        // [N/m]
    double MCPreload;       // [N]
    double PosCompBore;     // piston travel closing the compensation bore [m]
    double MCPreloadAtBore; // [N]
    double pMC;             // [bar]
    double vMC;             // fluid balance of the master cylinder [m^3]
    double Travel;          // piston travel [m]
    tHydBrakeCylPar CylPar[4];
    tHydBrakeCyl Cyl[4];
    tLinMap2D *PumpMap; // pump flow [m^3/s] over (pressure rise [bar], PumpCtrl)
    double qMax;        // [m^3/s]
    double InvFull;     // [1/s]
    double InvZero;     // [1/s]
    double pEdge;       // suction pressure of zero delivery [bar]
    double p63;         // suction pressure of 63 % delivery [bar]
    double qPumpMap;    // [m^3/s]
    double nPump;       // relative pump speed 0..1
    double Motor;       // run-up state 0..1
    double GenVmax;     // [V]
    double GenV;        // [V]
    double PumpdV[2];   // [m^3] per circuit and step
    double Pu_q[2];     // [m^3/s]
    double Pu_dp[2];    // [bar]
    double Pump_dp;     // [bar]
    tDDictEntry *Pu_qEntry[2];
    tHydESPAccu LPA[2];
    tHydVolume Att[2];
    tHydVolume SuppL[2];
    tHydSolValve In[4], Out[4], PV[2], SV[2];
    tHydPresLimValve PLim[2];
    tHydCheckValve PilotCheckV[2], LPACheckV[2], InletCheckV[4];
    tHydESPBoosterFct BoosterFct;
    void *BoosterData;
    tLinMap *Trq_stat[12];
    tLinMap *Ped2pMC;
};

