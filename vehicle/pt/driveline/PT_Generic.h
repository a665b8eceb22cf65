// The shared instance of the fixed power-train kinds (MyPTGeneric): the dynamic sub-step rate
// (core/num/DynOSRate.h), the degrees of freedom the driveline registers for it, the retarder
// and the component counts. Main thread at creation; the cycle reads and adapts the rate
// without allocation.
#pragma once

#include "core/num/DynOSRate.h"

struct tInfo;
struct tLinMap2D;

// ---- the shared instance ----

enum { PTGen_nDofMax = 30 };

struct tPTGeneric {
    tDynOSRate DynOSRate;
    int nDof;
    double *DofState[PTGen_nDofMax];  // accelerations (watched for oscillation)
    double *DofState2[PTGen_nDofMax]; // speeds
    double *DofState3[PTGen_nDofMax]; // angles
    double Temp_init;                 // ambient temperature at creation [K]
    struct {
        int Active;
        int Secondary;   // 1 on the gear-box output
        tLinMap2D *Map;  // torque over shaft speed and stage (owned)
        double Ratio;    // shaft-to-retarder ratio
    } Retarder;
    int nWheels;
    int ParallelType;
    int CalcSupp2Bdy_Trq;
    int nMotor, nClutch, nGearbox;
    int Electric; // an electric component (ISG, its inverter, battery control, supply) has a kind
    struct {
        double Ratio;          // ring to sun
        double Eta, Eta_inv;   // efficiency and its reciprocal
        double I_ring, I_sun, I_cage; // [kgm^2]
        double TrqInert_cage;  // the carrier's inertia torque of the last sub-step [Nm]
        double rota_ring;      // the ring's acceleration in the last sub-step [rad/s^2]
    } PlanetGear;            // the power-split kind's planetary gear
};
extern tPTGeneric MyPTGeneric;
