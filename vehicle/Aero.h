// Aerodynamics of a vehicle body: the record each body keeps, its life cycle, and the kinds
// registered at start-up (so far none is built).
#pragma once

int Aero_Register_Dummy(void);
int Aero_Register_Coeff6x1(void);

struct tInfo;

// Interface record exchanged with an aerodynamics kind (Fr1 components).
struct tAeroIF {
    double ApproachVel_1[3]; // air velocity relative to the body [m/s], to the kind
    double tau_1;            // flow angle [rad], to the kind
    double PoA_1[3];         // point of attack [m], from the kind
    double Frc_1[3];         // force [N], from the kind
    double Trq_1[3];         // torque about PoA_1 [Nm], from the kind
};

// Aerodynamics of one body (car body or trailer); the owner keeps it in its own state.
struct tAero {
    void *Model;           // instance of the kind; NULL: no aerodynamics
    double lRef;           // owner's reference length [m]; set before Aero_New
    double MarkerPos_1[3]; // aerodynamic marker in Fr1 [m]; set before Aero_New
    tAeroIF IF;
    double tau2;           // flow angle in [0, 2 pi)
    double MarkerPos_0[3]; // marker position in Fr0; owner, every cycle
    double Wind_eff[3];    // wind applied, Fr0 [m/s]
    double vRef_0[3];      // velocity of the reference point, Fr0; owner, every cycle
    double Tr2Fr0[3][3];   // orientation of Fr1; owner, every cycle
    int CrosswindKind;     // 0 step, 1 linear
    double Wind_0[3];      // wind at the body, Fr0; owner, every cycle
};

int Aero_Init(tAero *aero); // clears the record; 0
// Creates the aerodynamics of object objId from the owner's parameters: "Aero.Kind" missing
// means none. 0, or -1 (logged) when the kind is not available.
int Aero_New(tInfo *inf, tAero *aero, int objId);
void Aero_Reset(tAero *aero); // clears IF and tau2
// One cycle of the kind: forces back in IF; 0, or -1 when the kind fails. Without a kind the
// forces are zero.
int Aero_Calc(tAero *aero, double dt);
void Aero_Delete(tAero *aero);
void Aero_Cleanup(tAero *aero);
