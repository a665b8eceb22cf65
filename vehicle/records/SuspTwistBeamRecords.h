// Model record of the twist-beam multibody axle: a free torsion beam carrying two trailing arms
// on three-axis rotational springs, each arm held on the vehicle by a bushing and carrying its
// wheel carrier on a toe joint; 7 bodies, 14 coordinates. Allocated zeroed by the axle's New,
// one per instance; its equations (vehicle/generated/TwistBeam_LEIF_MS_IF.h) read and write it.
#pragma once

#include "core/num/Bdy.h"
#include "core/num/DynOSRate.h"
#include "vehicle/records/SuspMBSRecords.h"

struct tSpline2D_f;
struct tLinMap2D;

enum {
    TwistBeam_nQ = 14,       // generalised coordinates of the axle
    TwistBeam_nFrames = 20,  // frames of the kinematic tree the equations walk
    TwistBeam_MaxChain = 10, // longest chain of coordinates from the vehicle to a frame
    TwistBeam_nBush = 2,     // bushings of the equations
    TwistBeam_nRefal = TwistBeam_nQ * (2 * TwistBeam_nQ + 5), // work of the static solver
};

// One wheel side of the axle.
struct tTwbSide {
    tBdy Wheel;              // the vehicle's wheel body (plus twin wheel), at the wheel centre
    tSpline2D_f *KinMap;     // kinematics over (own qComp, opposite qComp), 16 values (owned)
    tLinMap2D *ComMap[5];    // compliance under the side's own Fx, Fy, Mx, My, Mz (owned)
    tLinMap2D *ComMapOpp[5]; // compliance under the opposite side's load (owned)
    double t_0[3];           // wheel centre, axle frame [m] (kinematics)
    double Tr2Fr0[3][3];     // wheel orientation, row-major (kinematics)
    double CamberAngle;      // static camber on the carrier, left negated [rad]
    double ToeAngle;         // static toe on the carrier, left negated [rad]
    double Frc2WC[3];        // tire force at the wheel centre, axle frame, z kept 0 [N]
    double Trq2WC[3];        // tire torque on the carrier, axle frame [N m]
    tMBSMarker Wheel2Plung;  // the plunger's wheel point (0, 0, -RimRadius) from the centre
    double tz_RefWheel2WC;   // wheel centre z after the last sub-step [m]
    double FrcParasiticStiff; // bushing stiffness force handed to the interface [N]
};

// Frame-wise intermediate values of the equations with room for the longer chain of a wheel
// carrier (beam, arm, toe joint), and the per-instance work of the equations.
using tTwbFrameWork = tMBSFrameWorkOf<TwistBeam_MaxChain>;
using tTwbWork =
    tMBSJacWork<TwistBeam_nFrames, TwistBeam_nQ, TwistBeam_MaxChain, TwistBeam_nBush>;

// Wheel carrier: turns about the trailing arm's z axis at its joint (toe joint).
struct tTwbCarrier {
    tBdy Bdy;                   // mass and inertia about its reference (centre of mass)
    double Tr2Fr0[3][3];        // arm's times Rz(r_z), row-major (kinematics)
    double r_z;                 // toe angle relative to the arm [rad]
    double rv_z;                // its rate [rad/s]
    double ra_z;                // its second derivative [rad/s^2]
    double Carrier2Wheel[3];    // wheel centre from the reference, carrier axes [m]
    double Carrier2TrlArm[3];   // toe joint from the reference [m]
    tMBSMarker Carrier2Spring;  // lower spring point
    tMBSMarker Carrier2Damper;  // lower damper point
    double Trq2TrailArm[3];     // toe spring torque cT (r_z + r0) + kT rv_z; x, y stay 0 [N m]
    double cT;                  // toe stiffness [N m/rad]
    double kT;                  // toe damping [N m s/rad]
    double r0;                  // preload angle of the toe spring (start solution) [rad]
};

// Trailing arm: three rotations z, y, x relative to the beam at its beam joint.
struct tTwbTrailArm {
    tBdy Bdy;                  // mass and inertia about its reference (centre of mass)
    double Tr2Fr0[3][3];       // beam's times Rz Ry Rx, row-major (kinematics)
    double r_zyx[3];           // angles about x, y, z, applied z, then y, then x [rad]
    double rv_zyx[3];          // their rates [rad/s]
    double ra_zyx[3];          // their second derivatives [rad/s^2]
    double TrlArm2Carrier[3];  // toe joint from the reference, arm axes [m]
    double TrlArm2TrsBeam[3];  // beam joint from the reference [m]
    tBushing Bush2Vhcl;        // arm - vehicle bushing (the arm carries its axes)
    tMBSMarker TrlArm2Vhcl;    // arm-side bushing point
    double Trq2TorsBeam[3];    // beam springs cT (r_zyx + r0) + kT rv_zyx, arm axes [N m]
    double cT[3];              // rotational stiffness about x, y, z [N m/rad]
    double kT[3];              // rotational damping [N m s/rad]
    double r0[3];              // preload angles (start solution) [rad]
};

// Torsion beam: free in the axle frame, translations x, y, z and angles z, x, y.
struct tTwbTorsBeam {
    tBdy Bdy;                  // mass and inertia about its reference (centre of mass)
    double Tr2Fr0[3][3];       // Rz Rx Ry, row-major (kinematics)
    double t[3];               // translation from Vhcl2TorsBeam [m]
    double v[3];               // its rate [m/s]
    double a[3];               // its second derivative [m/s^2]
    double r_zxy[3];           // angles about x, y, z, applied z, then x, then y [rad]
    double rv_zxy[3];          // their rates [rad/s]
    double ra_zxy[3];          // their second derivatives [rad/s^2]
    double TrsBeam2TrlArm[2][3]; // left, right beam joint from the reference, beam axes [m]
};

// Spring and damper force lines of one side, from the vehicle point to the carrier point.
struct tTwbForceLines {
    double eSpring[3];         // unit vector of the spring line, axle frame
    double eDamp[3];           // unit vector of the damper line
    double lSpring;            // signed spring length [m]
    double lDamp;              // signed damper length [m]
    double lBuf;               // buffer length, the damper's [m]
    double lSpare;             // a fourth length, kept 0 [m]
    double FrcSpring;          // spring force [N]
    double FrcDamp;            // damper force [N]
    double FrcBuf;             // buffer force [N]
    tMBSMarker Vhcl2Spring;    // upper spring point
    tMBSMarker Vhcl2Damper;    // upper damper point
    double SpringFrc2Carrier[3]; // spring force on the carrier, axle frame [N]
    double DampFrc2Carrier[3];   // damper plus buffer force on the carrier [N]
    double SpringFrc2Vhcl[3];    // their opposites on the vehicle [N]
    double DampFrc2Vhcl[3];      // [N]
};

// One side's bodies; the right side's block has the left's layout, so that the right half of
// the equations is the left's at another offset.
struct tTwbHalf {
    tTwbCarrier WC;        // wheel carrier
    tTwbTrailArm TrlArm;   // trailing arm
    tMBSMarker Vhcl2TrlArm; // vehicle-side bushing point
    tTwbForceLines Lines;  // spring and damper of the side
};

// The twist-beam axle's model record.
struct tSuspTwistBeam {
    // header
    int SuspNo;         // left suspension of the axle; the right one is SuspNo + 1
    int CalcMode;       // SuspMBS_Calc...
    int Integrator;     // SuspMBS_Integ...
    tDynOSRate OSRate;  // sub-steps per cycle
    double dano;        // factor of the linear-implicit Euler step
    tTwbSide Side[2];   // left, right
    // bodies, force lines, bushings
    tTwbHalf L;         // left carrier, arm, force lines
    tTwbHalf R;         // right
    tTwbTorsBeam TorsBeam; // torsion beam
    double VhclTr2Fr0[3][3]; // identity: the frame every vehicle-fixed marker refers to
    double Vhcl2TorsBeam[3]; // beam reference at the design position, axle frame [m]
    tPlunger Plung[2];  // tire radial springs, left, right
    // solver arrays
    double A[TwistBeam_nQ * TwistBeam_nQ];      // system matrix, lower triangle, row-major
    double b[TwistBeam_nQ];                     // right-hand side
    double *qppPtr[TwistBeam_nQ];               // accelerations, in the coordinate order
    double *qpPtr[TwistBeam_nQ];                // rates
    double *qPtr[TwistBeam_nQ];                 // coordinates
    double JacQ_q[TwistBeam_nQ * TwistBeam_nQ]; // dQ/dq, lower triangle of its pattern
    double JacQ_qp[TwistBeam_nQ * TwistBeam_nQ]; // dQ/dqp, lower triangle of its pattern
    // map grid
    int nSteps_qComp;  // compression steps
    int nSteps_qCompC; // compression steps of the compliance maps
    int nSteps_Frc;    // load steps
    double qComp_max;  // [m]
    double qCompC_max; // [m]
    double Frc_max;    // [N]
    double Trq_max;    // [N m]
    // static solver, per instance
    double refal_x0[TwistBeam_nQ];      // base of every static solve
    double refal_x[TwistBeam_nQ];       // the solver's increments on it
    int refal_n;                        // number of variables
    int nIteration;                     // residual evaluations of the running solve
    int nIterationTot;                  // since New
    double refal_work[TwistBeam_nRefal]; // solver work
    // the solves' work to their bound
    double bound_work[2 * TwistBeam_nQ * TwistBeam_nQ + 6 * TwistBeam_nQ + 1];
    int VhclNo;        // trailer number of a trailer's axle, else -1
    tTwbWork Work;     // intermediate values of the equations
    // how the bodies follow the compressions the vehicle integrates
    tMBSFollow<TwistBeam_nQ> Follow;
    tMBSEnergy Energy; // of the bodies, bushings and plungers
};
