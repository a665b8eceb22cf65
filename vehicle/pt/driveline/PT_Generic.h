// The shared instance of the fixed power-train kinds (MyPTGeneric): the dynamic sub-step rate,
// the degrees of freedom the driveline registers for it, the retarder and the component
// counts; and the dynamic sub-step rate itself (adaptive number of power-train sub-steps that
// grows when a registered state oscillates). Main thread at creation; the cycle reads and
// adapts the rate without allocation.
#pragma once

struct tInfo;
struct tLinMap2D;

// ---- dynamic sub-step rate ----

struct tDynOSRate {
    int Active;
    int OSRate; // current sub-step count
    int OSRateMin, OSRateMax;
    int CalmCount;
    int StabCountReq;
    int nStates;
    int *OscCount;  // per watched state: consecutive growing sign reversals
    double *Last;   // per watched state: its last value
    int OscSeen;    // an oscillation was detected since the last adaptation
};

// Reads "<prefix>DynOSRate.Active" (default defActive) and, when active, "OSRateInit" (initRate),
// "OSRateMin" (1; <= 0 gives 1), "OSRateMax" (100), "StabCountReq" (5); allocates the per-state
// arrays. Inactive: the rate is initRate. 0, or -1 when out of memory.
int DynOSRate_New(tInfo *inf, const char *prefix, tDynOSRate *r, int defActive, int nStates,
                  int initRate);
void DynOSRate_Reset(tDynOSRate *r);
// 1 when a watched state keeps reversing its sign with growing magnitude (> 3 times in a row).
int DynOSRate_DetectOsc(tDynOSRate *r, const double *x);
// After an oscillation the rate grows by 2 (and the minimum to the old rate + 1); more than
// StabCountReq calm cycles lower it by 1, not below the minimum.
void DynOSRate_AdaptOSRate(tDynOSRate *r);
void DynOSRate_Delete(tDynOSRate *r);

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
