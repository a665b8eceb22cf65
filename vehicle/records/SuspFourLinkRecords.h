// Model record of the four-link multibody axle: two wheel carriers, each guided by a lower and an
// upper wishbone, a toe link and a trailing arm held on the vehicle by bushings, with a split
// stabilizer; 14 bodies and two wheels, 38 coordinates, ten bushings. Allocated zeroed by the
// axle's New, one per instance; its equations (vehicle/generated/FourLink_LEIF_MS_IF.h) read and
// write it, and everything they keep from one call to the next lies in it.
#pragma once

#include "vehicle/records/SuspDoubleWishboneRecords.h"

enum {
    FourLink_nQ = 38,      // generalised coordinates of the axle
    FourLink_nFrames = 50, // frames of the kinematic tree the equations walk (both sides)
    FourLink_MaxChain = 9, // longest chain of coordinates from the vehicle to a frame
    FourLink_nBush = 10,   // bushings of the equations (both sides)
    FourLink_nRefal = FourLink_nQ * (2 * FourLink_nQ + 5), // static solver work
};
static_assert(static_cast<int>(FourLink_MaxChain) <= static_cast<int>(McPherson_MaxChain),
              "the frame work holds the chains");

// Per-instance work of the equations: the kinematics' frames that the dynamics of the same
// sub-step reads, and the Jacobian's own.
using tFLWork = tMBSWork<FourLink_nFrames, FourLink_nQ, FourLink_nBush>;

// ---- bodies of one side ----

// Wheel carrier: free joint to the vehicle at its reference point (its centre of mass).
struct tFLCarrier {
    tBdy Bdy;                  // mass and inertia about the centre of mass
    double Tr2Fr0[3][3];       // Rz(r_zxy z) Rx(r_zxy x) Ry(r_zxy y), row-major (kinematics)
    double t[3];               // translation of the reference from Vhcl2Carrier, x y z [m]
    double v[3];               // its rate [m/s]
    double a[3];               // its second derivative [m/s^2]
    double r_zxy[3];           // angles about x, y, z, applied z, then x, then y [rad]
    double rv_zxy[3];          // their rates [rad/s]
    double ra_zxy[3];          // their second derivatives [rad/s^2]
    double StaticToe;          // wheel toe on the carrier [rad]
    double StaticCamber;       // wheel camber on the carrier [rad]
    double Vhcl2Carrier[3];    // design reference point, axle frame [m]
    double Carrier2Wheel[3];   // wheel centre from the reference, carrier axes [m]
    double Carrier2WishLow[3]; // lower ball joint from the reference [m]
    double Carrier2WishUpp[3]; // upper ball joint from the reference [m]
    double Carrier2TrlArm[3];  // trailing-arm pivot from the reference [m]
    double Carrier2StrRod[3];  // toe-link ball joint from the reference [m]
    double t_WishLow[3];       // lower ball joint, axle frame [m] (kinematics)
    double t_WishUpp[3];       // upper ball joint, axle frame [m] (kinematics)
    tMBSMarker Carrier2StLink; // stabilizer link bushing point
    tMBSMarker Carrier2Spring; // lower spring point
    tMBSMarker Carrier2Damper; // lower damper point
};

// A link on a ball joint at the carrier, held on the vehicle by one bushing: the upper wishbone
// and the toe link.
struct tFLBallLink {
    tBdy Bdy;               // mass and inertia
    double Tr2Fr0[3][3];    // carrier's times Rz Rx Ry (kinematics)
    double r_zxy[3];        // angles about x, y, z relative to the carrier, applied z, x, y [rad]
    double rv_zxy[3];       // their rates [rad/s]
    double ra_zxy[3];       // their second derivatives [rad/s^2]
    double Link2Carrier[3]; // ball joint from the link reference, link axes [m]
    tMBSMarker Link2Vhcl;   // vehicle bushing point
    tBushing Bush2Vhcl;     // bushing to the vehicle (axes on the link)
};

// Lower wishbone: a ball-jointed link that may carry the spring, the damper and the stabilizer
// link's bushing instead of the carrier.
struct tFLWishLow {
    tBdy Bdy;                  // mass and inertia
    double Tr2Fr0[3][3];       // carrier's times Rz Rx Ry (kinematics)
    double r_zxy[3];           // angles about x, y, z relative to the carrier, applied z, x, y
    double rv_zxy[3];          // their rates [rad/s]
    double ra_zxy[3];          // their second derivatives [rad/s^2]
    double WishLow2Carrier[3]; // ball joint from the wishbone reference, wishbone axes [m]
    tMBSMarker WishLow2Vhcl;   // vehicle bushing point
    tMBSMarker WishLow2StLink; // stabilizer link bushing point
    tMBSMarker WishLow2Spring; // lower spring point
    tMBSMarker WishLow2Damper; // lower damper point
    tBushing Bush2Vhcl;        // bushing to the vehicle (axes on the wishbone)
};

// Trailing arm: a revolute joint about the carrier's z axis with a torsion spring and damper,
// held on the vehicle by a bushing.
struct tFLTrailArm {
    tBdy Bdy;                 // mass and inertia
    double Tr2Fr0[3][3];      // carrier's times Rz(r_z) (kinematics)
    double r_z;               // angle about the carrier's z axis [rad]
    double rv_z;              // its rate [rad/s]
    double ra_z;              // its second derivative [rad/s^2]
    double TrlArm2Carrier[3]; // pivot from the arm reference, arm axes [m]
    double cT;                // torsion stiffness of the pivot [N m/rad]
    double kT;                // its damping [N m s/rad]
    double Trq2WC[3];         // the pivot's torque cT r_z + kT rv_z in z (x, y kept 0), arm
                              // axes; it acts against the angle [N m]
    tMBSMarker TrlArm2Vhcl;   // vehicle bushing point
    tBushing Bush2Vhcl;       // bushing to the vehicle (axes on the arm)
};

// Stabilizer link: two-axis joint at the bar end, bushed at its lower end to the carrier or the
// lower wishbone.
struct tFLStabiLink {
    tBdy Bdy;               // mass and inertia
    double Tr2Fr0[3][3];    // Ry(bar) Ry Rx (kinematics)
    double r_yx[2];         // angles about x (0) and y (1), applied y, then x [rad]
    double rv_yx[2];        // their rates [rad/s]
    double ra_yx[2];        // their second derivatives [rad/s^2]
    double StLink2StBar[3]; // bar joint from the link reference, link axes [m]
    tMBSMarker StLink;      // lower bushing point
    tBushing Bush;          // lower bushing (axes on the link)
};

// One wheel side: its bodies, the vehicle's points of its bushings and force lines and the
// force slots. The right side's record has the left's layout, so that the right half of the
// equations is the left's at another offset.
struct tFLHalf {
    tFLCarrier WC;                // wheel carrier
    tFLWishLow WishLow;           // lower wishbone
    tFLBallLink WishUpp;          // upper wishbone
    tFLTrailArm TrlArm;           // trailing arm
    tFLBallLink StrRod;           // toe link
    tMcPhStabiBar StbBar;         // stabilizer half
    tFLStabiLink StbLink;         // stabilizer link
    tMBSMarker Vhcl2WishLow;      // lower wishbone bushing point on the vehicle
    tMBSMarker Vhcl2WishUpp;      // upper wishbone bushing point on the vehicle
    tMBSMarker Vhcl2TrlArm;       // trailing-arm bushing point on the vehicle
    tMBSMarker Vhcl2StrRod;       // toe-link bushing point on the vehicle
    tMBSMarker Vhcl2Spring;       // upper spring point
    tMBSMarker Vhcl2Damper;       // upper damper point
    tDWForceLine Spring;          // spring line and its force slots
    tDWForceLine Damper;          // damper and buffer line and its force slots
    double StLinkBush2WC[6];      // link bushing force, torque on the carrier, bushing axes, else 0
    double StLinkBush2WishLow[6]; // the same on the lower wishbone, else 0
};

// The four-link axle's model record.
struct tSuspFourLink {
    // header
    int SuspNo;            // left suspension of the axle; the right one is SuspNo + 1
    int CalcMode;          // SuspMBS_Calc...
    int Integrator;        // SuspMBS_Integ...
    int SpringFrcOnWC;     // 1: the springs act on the carriers, 0: on the lower wishbones
    int DamperFrcOnWC;     // 1: the dampers act on the carriers, 0: on the lower wishbones
    int StLinkBushFrcOnWC; // 1: the link bushings end on the carriers, 0: on the lower wishbones
    tDynOSRate OSRate;     // its OSRate member: sub-steps per cycle
    double dano;           // factor of the linear-implicit Euler step
    tMBSSide Side[2];      // left, right
    // bodies, force lines, bushings
    tFLHalf L;               // left side
    tFLHalf R;               // right side
    double Trq_y;            // stabilizer torque on the left half, about y [N m]
    tPlunger Plung[2];       // tire radial springs, left, right
    double VhclTr2Fr0[3][3]; // identity: the frame every vehicle-fixed marker refers to
    // solver arrays
    double A[FourLink_nQ * FourLink_nQ];       // system matrix, lower triangle
    double b[FourLink_nQ];                     // right-hand side
    double *qppPtr[FourLink_nQ];               // accelerations, coordinate order
    double *qpPtr[FourLink_nQ];                // rates
    double *qPtr[FourLink_nQ];                 // coordinates
    double JacQ_q[FourLink_nQ * FourLink_nQ];  // dQ/dq, lower triangle, row-major
    double JacQ_qp[FourLink_nQ * FourLink_nQ]; // dQ/dqp, lower triangle, row-major
    // map grid over (own, opposite) compression
    int nSteps_qComp;  // compression steps
    int nSteps_qCompC; // compression steps of the compliance maps
    int nSteps_Frc;    // load steps
    double qComp_max;  // [m]
    double qCompC_max; // [m]
    double dqCompOpp;  // opposite compression step of the maps [m]
    double Frc_max;    // [N]
    double Trq_max;    // [N m]
    // static solver, per instance: a solve starts from this instance's own last solution
    double refal_x0[FourLink_nQ];       // base of every static solve
    double refal_x[FourLink_nQ];        // the solver's increments on it
    int refal_n;                        // number of variables
    int nIteration;                     // residual evaluations of the running solve
    int nIterationTot;                  // since New
    double refal_work[FourLink_nRefal]; // solver work
    // the solves' work to their bound
    double bound_work[2 * FourLink_nQ * FourLink_nQ + 6 * FourLink_nQ + 1];
    // vehicle identity
    int VhclNo;    // trailer number of a trailer's axle, else -1
    tFLWork Work;  // intermediate values of the equations, this instance's own
    // how the bodies follow the compressions the vehicle integrates
    tMBSFollow<FourLink_nQ> Follow;
    tMBSEnergy Energy; // of the bodies, bushings and plungers
};
