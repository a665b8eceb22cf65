// Model record of the twist-beam axle whose trailing arms sit on the torsion beam in bushings:
// a free torsion beam, each trailing arm free against it in three translations (beam axes) and
// three angles, held by a bushing to the beam and one to the vehicle, carrying its wheel carrier
// on a toe joint; 7 bodies, 20 coordinates. The wheel sides, carriers, beam and force lines are
// the twist beam's. Allocated zeroed by the axle's New, one per instance; its equations
// (vehicle/generated/TwistBeamExtend_LEIF_MS_IF.h) read and write it.
#pragma once

#include "vehicle/records/SuspTwistBeamRecords.h"

enum {
    TwistBeamExtend_nQ = 20,       // generalised coordinates of the axle
    TwistBeamExtend_nFrames = 26,  // frames of the kinematic tree the equations walk
    TwistBeamExtend_MaxChain = 13, // longest chain: beam 6, arm translations 3, angles 3, toe
    TwistBeamExtend_nBush = 4,     // bushings of the equations
    TwistBeamExtend_nRefal = TwistBeamExtend_nQ * (2 * TwistBeamExtend_nQ + 5), // static solver
};

// Frame-wise intermediate values of the equations with room for the carrier's chain through
// the beam and the arm's six freedoms, and the per-instance work of the equations.
using tTbxFrameWork = tMBSFrameWorkOf<TwistBeamExtend_MaxChain>;
using tTbxWork =
    tMBSJacWork<TwistBeamExtend_nFrames, TwistBeamExtend_nQ, TwistBeamExtend_MaxChain,
                TwistBeamExtend_nBush>;

// Trailing arm: its beam joint point translated along the beam's axes, then three rotations
// z, y, x relative to the beam about that point.
struct tTbxTrailArm {
    tBdy Bdy;                  // mass and inertia about its reference (centre of mass)
    double Tr2Fr0[3][3];       // beam's times Rz Ry Rx, row-major (kinematics)
    double t[3];               // translation of the joint point, beam axes x, y, z [m]
    double v[3];               // its rate [m/s]
    double a[3];               // its second derivative [m/s^2]
    double r_zyx[3];           // angles about x, y, z, applied z, then y, then x [rad]
    double rv_zyx[3];          // their rates [rad/s]
    double ra_zyx[3];          // their second derivatives [rad/s^2]
    double TrlArm2Carrier[3];  // toe joint from the reference, arm axes [m]
    double TrlArm2TrsBeam[3];  // beam joint from the reference [m]
    tBushing Bush2Vhcl;        // arm - vehicle bushing (the arm carries its axes)
    tMBSMarker TrlArm2Vhcl;    // arm-side point of that bushing
    tBushing Bush2TorsBeam;    // arm - beam bushing (the arm carries its axes)
    tMBSMarker TrlArmBush2TorsBeam; // arm-side point of that bushing
    double Trq2TorsBeam[3];    // that bushing's torque on the beam, arm axes [N m]
};

// One side's bodies; the right side's block has the left's layout, so that the right half of
// the equations is the left's at another offset.
struct tTbxHalf {
    tTwbCarrier WC;             // wheel carrier
    tTbxTrailArm TrlArm;        // trailing arm
    tMBSMarker Vhcl2TrlArm;     // vehicle-side point of the arm - vehicle bushing
    tMBSMarker TorsBeam2TrlArm; // beam-side point of the arm - beam bushing (on the beam)
    tTwbForceLines Lines;       // spring and damper of the side
};

// The axle's model record.
struct tSuspTwistBeamExtend {
    // header
    int SuspNo;         // left suspension of the axle; the right one is SuspNo + 1
    int CalcMode;       // SuspMBS_Calc...
    int Integrator;     // SuspMBS_Integ...
    tDynOSRate OSRate;  // sub-steps per cycle
    double dano;        // factor of the linear-implicit Euler step
    tTwbSide Side[2];   // left, right
    // bodies, force lines, bushings
    tTbxHalf L;         // left carrier, arm, force lines
    tTbxHalf R;         // right
    tTwbTorsBeam TorsBeam; // torsion beam
    double VhclTr2Fr0[3][3]; // identity: the frame every vehicle-fixed marker refers to
    double Vhcl2TorsBeam[3]; // beam reference at the design position, axle frame [m]
    tPlunger Plung[2];  // tire radial springs, left, right
    // solver arrays
    double A[TwistBeamExtend_nQ * TwistBeamExtend_nQ];       // system matrix, lower triangle
    double b[TwistBeamExtend_nQ];                            // right-hand side
    double *qppPtr[TwistBeamExtend_nQ];                      // accelerations, coordinate order
    double *qpPtr[TwistBeamExtend_nQ];                       // rates
    double *qPtr[TwistBeamExtend_nQ];                        // coordinates
    double JacQ_q[TwistBeamExtend_nQ * TwistBeamExtend_nQ];  // dQ/dq, lower triangle of its pattern
    double JacQ_qp[TwistBeamExtend_nQ * TwistBeamExtend_nQ]; // dQ/dqp, lower triangle
    // map grid
    int nSteps_qComp;  // compression steps
    int nSteps_qCompC; // compression steps of the compliance maps
    int nSteps_Frc;    // load steps
    double qComp_max;  // [m]
    double qCompC_max; // [m]
    double Frc_max;    // [N]
    double Trq_max;    // [N m]
    // static solver, per instance
    double refal_x0[TwistBeamExtend_nQ];       // base of every static solve
    double refal_x[TwistBeamExtend_nQ];        // the solver's increments on it
    int refal_n;                               // number of variables
    int nIteration;                            // residual evaluations of the running solve
    int nIterationTot;                         // since New
    double refal_work[TwistBeamExtend_nRefal]; // solver work
    // the solves' work to their bound
    double bound_work[2 * TwistBeamExtend_nQ * TwistBeamExtend_nQ + 6 * TwistBeamExtend_nQ + 1];
    int VhclNo;        // trailer number of a trailer's axle, else -1
    tTbxWork Work;     // intermediate values of the equations
    // how the bodies follow the compressions the vehicle integrates
    tMBSFollow<TwistBeamExtend_nQ> Follow;
    tMBSEnergy Energy; // of the bodies, bushings and plungers
};
