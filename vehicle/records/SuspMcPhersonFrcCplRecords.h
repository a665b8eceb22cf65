// Model record of the McPherson axle coupled to the body by forces: carriers free in the inertial
// frame, dampers, wishbones and steering rods on them, a stabilizer bar free on two mounts of the
// moving body with a twist and its links; 35 coordinates. Allocated zeroed, one per instance;
// its equations (vehicle/generated/McPherson_FrcCpl_LEIF_MS_IF.h) and the axle kind use it.
#pragma once

#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/records/SuspMcPhersonRecords.h"

enum {
    McPhFrcCpl_nQ = 35,      // generalised coordinates of the axle
    McPhFrcCpl_nIn = 7,      // inputs: body yaw, pitch, roll, x, y, z; rack travel
    McPhFrcCpl_nFrames = 47, // frames of the kinematic tree (body, rack, bar, both sides)
    McPhFrcCpl_nBush = 12,   // bushings of the equations
};

// One stabilizer half: the bar frame (the right half also turned back by the twist), its mass
// at its mount point.
struct tMcPhFcBarHalf {
    tBdy Bdy;               // half the bar's mass and diagonal inertia
    double Tr2Fr0[3][3];    // bar frame of the half, row-major (kinematics)
    double r_y;             // its angle about the bar's y axis: q33, the right q33 - q34 [rad]
    double rv_y;            // its rate [rad/s]
    double ra_y;            // its second derivative [rad/s^2]
    double Joint2Ctr[3];    // bar centre from the mount's design point, bar axes [m]
    double StBar2StLink[3]; // link joint from the mount point, bar axes [m]
    tMBSMarker StBar2Vhcl;  // the mount point on the bar (rel 0: the half's reference)
    double Lever[3];        // link joint to the body's mount point, body axes [m] (kinematics)
    double LeverRate[3];    // its inertial rate of change, body axes [m/s] (kinematics)
};

// The shared bar: translations along the body's axes from its centre, angles z, x, y relative
// to the body, the twist of the right half against the left.
struct tMcPhFcBar {
    double Ctr[3];        // bar centre: midpoint of the two mounts on the body, body frame [m]
    double Tr2Fr0[3][3];  // bar frame, row-major (kinematics)
    double t[3];          // translation, body axes [m]
    double v[3];          // its rate [m/s]
    double a[3];          // its second derivative [m/s^2]
    double r_zxy[3];      // angles about x, y, z, applied z, then x, then y [rad]
    double rv_zxy[3];     // their rates [rad/s]
    double ra_zxy[3];     // their second derivatives [rad/s^2]
    double r_tw;          // twist: the right half turned back about the bar's y axis [rad]
    double rv_tw;         // its rate [rad/s]
    double ra_tw;         // its second derivative [rad/s^2]
};

// The wheel's motion as the kinematics leaves it, beside tMBSSide's t_0 and Tr2Fr0.
struct tMcPhFcWheel {
    double v_0[3];      // centre velocity, Fr0 [m/s]
    double a_0[3];      // centre acceleration with the last accelerations, Fr0 [m/s^2]
    double omega_0[3];  // angular velocity, Fr0 [rad/s]
    double alpha_0[3];  // angular acceleration with the last accelerations, Fr0 [rad/s^2]
    double Design[3];   // centre at the design position, body frame [m]
    double tRel[3];     // centre from its design position, body axes [m]
    double rRel_zxy[3]; // angles relative to the body about x, y, z, applied z, x, y [rad]
};

// One strut side. The right side's record has the left's layout, so that the right half of the
// equations is the left's at another offset.
struct tMcPhFcHalf {
    tMcPhCarrier WC;           // wheel carrier (Vhcl2Carrier: its design point, body frame)
    tMcPhDamper Damp;          // damper
    tMcPhWishbone Wshb;        // lower wishbone
    tMcPhSteerRod StrRod;      // steering rod
    tMcPhStabiLink StbLink;    // stabilizer link
    tMcPhFcBarHalf StbBar;     // stabilizer half
    tMcPhFcWheel Wheel;        // wheel motion outputs
    double WCStart[3];         // carrier reference at the start of the run, Fr0 [m]
    tMBSMarker Vhcl2Damp;      // top-mount point on the body
    tMBSMarker Vhcl2WishF;     // front wishbone bushing point on the body
    tMBSMarker Vhcl2WishR;     // rear wishbone bushing point on the body
    tMBSMarker StrRack2StrRod; // rod bushing point on the rack
    tMBSMarker Vhcl2StBar;     // bar mount on the body (its bushing's pos)
    tBushing BushTop;          // damper - body (top mount), its axes on the damper
    tBushing BushWishF;        // wishbone front - body
    tBushing BushWishR;        // wishbone rear - body
    tBushing BushStrRod;       // rod - rack
    tBushing BushStLink;       // link - carrier
    tBushing BushStBar;        // bar half - body (bar mount), its axes the bar frame's
};

// The force-coupled McPherson axle's model record.
struct tSuspMcPhFrcCpl {
    // header
    int SuspNo;         // left suspension of the axle; the right one is SuspNo + 1
    int CalcMode;       // SuspMBS_Calc...
    int Integrator;     // SuspMBS_Integ...
    tDynOSRate OSRate;  // its OSRate member: sub-steps per cycle
    double dano;        // implicitness of the step's matrix
    double danoFrc;     // factor of the forces carried over the step in b
    // the body's motion at RefPointInputSystem (the attachment frame), kept by the axle kind
    tMBSMotion AF;
    double RefPointInputSystem[3]; // the point AF's position and velocity are taken at [m]
    double VhclTr2Fr0[3][3];       // body rotation as the kinematics took it (body points)
    double Ident[3][3];            // identity: the axes of the stabilizer torque, bar axes
    tMBSSide Side[2];              // left, right
    // bodies, force lines, bushings
    tMcPhFcHalf L;              // left strut
    tMcPhFcHalf R;              // right strut
    tMcPhFcBar Bar;             // stabilizer bar
    tMcPhSteerRack StrRack;     // steering rack, on the body
    double Trq_y;               // stabilizer torque on the twist [N m]
    tPlunger Plung[2];          // tire radial springs, left, right
    // solver arrays
    double A[McPhFrcCpl_nQ * McPhFrcCpl_nQ];        // system matrix, lower triangle, row-major
    double b[McPhFrcCpl_nQ];                        // right-hand side
    double *qppPtr[McPhFrcCpl_nQ];                  // accelerations, in the coordinate order
    double *qpPtr[McPhFrcCpl_nQ];                   // rates
    double *qPtr[McPhFrcCpl_nQ];                    // coordinates
    double JacQ_q[McPhFrcCpl_nQ * McPhFrcCpl_nQ];   // dQ/dq, lower triangle, row-major
    double JacQ_qp[McPhFrcCpl_nQ * McPhFrcCpl_nQ];  // dQ/dqp, lower triangle, row-major
    double JacQ_u[McPhFrcCpl_nQ * McPhFrcCpl_nIn];  // dQ/du by the inputs, row-major
    // per-instance work of the equations: two axles computed in turn share nothing
    tMBSWork<McPhFrcCpl_nFrames, McPhFrcCpl_nQ, McPhFrcCpl_nBush, McPhFrcCpl_nIn> Work;

    // ---- the axle kind's own (not read by the equations) ----
    int ForceCoupling;         // 1: the body's motion drives the axle, its load goes back
    int AFValid;               // 1 once AF follows the running simulation
    int DisableFrc2SteerRack;  // 1: the rods' lateral force does not reach the body
    int CompatMode_VK12;       // 1: the rods' bushings do not load the body at all
    int JacobiOversampling;    // 1: the Jacobian at every sub-step, else at the first
    int Oversampling_TireFrcs; // 1 "rel": the tire's own load plus the plunger's change
    tMBSMotion AFAxle;         // the advance's copy of AF (its rotation)
    double Frc_Susp[3];        // the axle's force on the body, body axes [N]
    double Trq_Susp[3];        // its torque about the body frame's origin [N m]
    double Frc_1[3];           // the force at the reference point [N]
    double Trq_1[3];           // the torque about the reference point [N m]
    tSpline2D_f *KinMapOpp[2]; // each side's map over (own, opposite compression), 93 values
    tMBSStabi Stabi[2];        // the bar halves' levers
    double StabiDisp[2];       // lever deflection of each half [m]
    double StabiArm[2];        // its effective arm [m]
    double SpringRate[2];      // spring length rates [m/s]
    double DampRate[2];        // damper length rates [m/s]
    double Frc2Wheel[2];       // the plungers' last force on the wheels [N]
    double dqCompOpp[2][SuspKin_n]; // each side's slopes by the opposite compression, last taken
    // map grid
    int nSteps_qSteer, nSteps_qComp, nSteps_qCompC, nSteps_Frc;
    double qSteer_max, qComp_max, qCompC_max, Frc_max, Trq_max;
    // static solver, per instance
    double refal_x0[McPhFrcCpl_nQ]; // base of every static solve
    double refal_x[McPhFrcCpl_nQ];  // the solver's increments on it
    int refal_n;                    // number of unknowns
    int nIteration;                 // residual evaluations of the running solve
    int nIterationTot;              // since New
    double refal_work[2 * McPhFrcCpl_nQ * McPhFrcCpl_nQ + 5 * McPhFrcCpl_nQ]; // solver work
    // the solves' work to their bound
    double bound_work[2 * McPhFrcCpl_nQ * McPhFrcCpl_nQ + 6 * McPhFrcCpl_nQ + 1];
};
