// The per-side records of an axle's kinematics and compliance that the wheel-suspension record
// holds by value: the index order of the kinematic vectors, the configuration record a kind's
// New fills and the run-time interface the kinds read and write each cycle. Plain records only.
#pragma once

#include "core/num/Bdy.h"

struct tInfo;
struct tMBSTireRef;
struct tTireIF;

// Index order of every kinematic vector of the suspension: carrier translation [m], carrier
// rotation angles [rad], spring, damper and buffer length and stabilizer deflection [m].
enum {
    SuspKin_tx = 0,
    SuspKin_ty,
    SuspKin_tz,
    SuspKin_rx,
    SuspKin_ry,
    SuspKin_rz,
    SuspKin_lSpring,
    SuspKin_lDamp,
    SuspKin_lBuf,
    SuspKin_lStabi,
    SuspKin_n
};

// Bits of a wheel's coordinate flags: the generalised coordinates its kinematics uses.
enum { SuspMod_Use_q0 = 1, SuspMod_Use_q1 = 2, SuspMod_Use_q2 = 4 };

// Rotation order of the carrier joint (JointType).
enum { SuspJoint_FREEZXY = 0, SuspJoint_FREEYZX = 1 };
// Frame of the carrier wrench handed to the kinds (FrcFrame).
enum { SuspFrcFrame_Fr2 = 0, SuspFrcFrame_FrW = 1, SuspFrcFrame_Fr1 = 2 };

// What a kind learns of its wheel at creation, and what it tells the container about itself.
struct tSuspKnC_CfgIF {
    int SuspNo;               // suspension number = tire number of the wheel (odd: right)
    const tBdy *WheelBdy;     // wheel body, position in the vehicle's input frame
    const tBdy *TwinWheelBdy; // twin wheel body (NULL without twin tires)
    const tBdy *WCBdy;        // wheel-carrier body
    tInfo *TireInf;           // parameter handle of the side's tire, may be NULL
    const tBdy *WheelBdyOpp;  // the same for the other side, filled just before New
    const tBdy *TwinWheelBdyOpp;
    const tBdy *WCBdyOpp;
    tInfo *TireInfOpp;
    int DoubleSided;      // set by the kind: one handle computes both sides
    int JointType;        // set by kinematics kinds: SuspJoint_*
    int FrcFrame;         // set by the kind: frame of Frc2WC/Trq2WC, SuspFrcFrame_*
    int Use_qSteer;       // set to 1 by a kinematics kind that uses the steering coordinate q2
    int Use_qCompOpp;     // set to 1 by a kinematics kind that uses the opposite compression q1
    int ForceCoupling;    // set by the kind: the axle is attached to the body by forces
    int FrcElemsIncluded; // set by force-coupled kinds: Frc_1/Trq_1 hold spring and damper
    // Set by force-coupled kinds: every body the axle's own model moves, both sides with their
    // wheels, and what it lays on the vehicle's body with its weight (a rack), together at the
    // design position, Fr1 (mass 0: the kind gives none). The vehicle's carriers stand for part
    // of it only: the body takes the rest off its own mass (car_FrcCplBodyA).
    tBdy OwnBodies;
};

// Run-time interface of one wheel side; vectors of SuspKin_n in the SuspKin_* order.
struct tSuspKnC_IF {
    tSuspKnC_CfgIF *CfgIF; // the side's configuration record
    double Frc2WC[3];      // force on the wheel carrier, previous cycle, frame FrcFrame [N]
    double Trq2WC[3];      // torque on the carrier, same frame [N m]
    double FrcSpring;      // total element forces of the previous cycle [N]
    double FrcDamp;
    double FrcStabi;
    double FrcBuf;
    double qComp, qpComp, qppComp;    // compression q0 [m, m/s, m/s^2]
    double qSteer, qpSteer, qppSteer; // steering coordinate q2 (when used) [m, m/s, m/s^2]
    double Kin[SuspKin_n];            // kinematics of the side [m / rad]
    double Com[SuspKin_n];            // compliance, accumulated by the compliance kinds
    double dqComp[SuspKin_n];         // derivative of Kin by q0
    double dqSteer[SuspKin_n];        // ... by q2 (kinds using q2)
    double dqCompOpp[SuspKin_n];      // ... by q1 (kinds using q1)
    double FrcParasiticStiff;         // generalised parasitic stiffness force on q0 [N]
    tTireIF *TireIF;                  // the wheel's tire interface, NULL while none
    struct {
        int qCalc; // 1: the kind computes the coordinates
        struct {   // motion of the attachment (body) frame, and the reaction on it
            double t_0[3], v_0[3], a_0[3];
            double Tr2Fr0[3][3];
            double r_zyx[3], rv_zyx[3], ra_zyx[3];
            double omega_0[3], alpha_0[3];
            double Frc_1[3], Trq_1[3];       // reaction on the body, frame 1 [N, N m]
            double Frc_Susp[3], Trq_Susp[3]; // the suspension's own share [N, N m]
        } AF;
        struct { // wheel-carrier motion
            double t_0[3], v_0[3], a_0[3];
            double Tr2Fr0[3][3];
            double omega_0[3], alpha_0[3];
        } WC;
        double Kin_Comp[SuspKin_n]; // rates of the kinematic vector [m/s, rad/s]
        struct {
            double xtof[3];    // body-side attachment point [m]
            double TransAx[3]; // unit axis
        } Spring, Damper;
        tMBSTireRef *TireRef;    // the side's tire contact (owned by the tire), NULL while none
        double TireRefOffset[3]; // added to its second point before the simulation runs [m]
        double qOffset;          // compression beyond the tire point's one, from the start [m]
        double FrcTire;          // the axle's tire spring force at the maps' point [N]
        // The stiffness of the axle's tire spring where it stands on the road itself and
        // carries the wheel ("abs"): the car's start holds the travel at the tire point's with
        // it; 0 where the tire's own load carries the wheel ("rel") [N/m].
        double TravelStiff;
        // Where the axle's tire spring carries the wheel itself ("abs"), TireLoadGiven 1 and
        // the load it carried it with in its last evaluation (the start's answer, the cycle's
        // last sub-step), which the car gives the wheel's tire for its own load [N]; 0 where
        // the tire's own load carries the wheel ("rel") or before the axle followed the body.
        int TireLoadGiven;
        double TireLoad;
        // In the car's start: 0, the maps answer; 1, the car asks for the axle's static answer
        // under its tires' full loads; 2, the axle gave it (its state then starts the run); 3,
        // the run started from it.
        int StartSolve;
    } FrcCpl;
};
