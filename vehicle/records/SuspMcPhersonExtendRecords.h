// Model record of the McPherson axle on an elastically mounted subframe: two struts whose lower
// wishbones and stabilizer halves sit on the subframe, a steering box on the subframe with its
// rack; 17 bodies, 41 coordinates, 16 bushings. Allocated zeroed by the axle kind, one per axle
// instance; its equations (vehicle/generated/McPhersonExtend_LEIF_MS_IF.h) read and write it.
#pragma once

#include "core/num/Bdy.h"
#include "core/num/DynOSRate.h"
#include "vehicle/records/SuspMBSRecords.h"
#include "vehicle/records/SuspMcPhersonRecords.h"

enum {
    McPhersonExtend_nQ = 41,      // generalised coordinates of the axle
    McPhersonExtend_nFrames = 50, // frames of the kinematic tree (box, rack, subframe, sides)
    McPhersonExtend_MaxChain = 9, // longest chain of coordinates from the vehicle to a frame
    McPhersonExtend_nBush = 16,   // bushings of the equations
    McPhersonExtend_nRefal = McPhersonExtend_nQ * (2 * McPhersonExtend_nQ + 5), // static solver
};
static_assert(+McPhersonExtend_MaxChain <= +McPherson_MaxChain,
              "the frame work of the multibody axles holds the longest chain");

using tMcPhExtWork = tMBSWork<McPhersonExtend_nFrames, McPhersonExtend_nQ, McPhersonExtend_nBush>;

// ---- bodies of one side (carrier, damper, steering rod and link as on the McPherson axle) ----

// Lower wishbone: spherical joint at the carrier's ball joint, two bushings to the subframe.
struct tMcPhExtWishbone {
    tBdy Bdy;                 // mass and inertia
    double Tr2Fr0[3][3];      // carrier's times Rz Ry Rx (kinematics)
    double r_zyx[3];          // angles about x, y, z, applied z, then y, then x [rad]
    double rv_zyx[3];         // their rates [rad/s]
    double ra_zyx[3];         // their second derivatives [rad/s^2]
    double Wishbn2Carrier[3]; // ball joint from the wishbone reference, wishbone axes [m]
    tMBSMarker WishLow2SubF;  // wishbone end of the front subframe bushing
    tMBSMarker WishLow2SubR;  // wishbone end of the rear subframe bushing
};

// Stabilizer half: turns about the subframe's y axis at its bearing on the subframe.
struct tMcPhExtStabiBar {
    tBdy Bdy;               // half the bar's mass and half its diagonal inertia
    double Tr2Fr0[3][3];    // subframe's times Ry(r_y) (kinematics)
    double r_y;             // angle [rad]
    double rv_y;            // its rate [rad/s]
    double ra_y;            // its second derivative [rad/s^2]
    double Sub2StabiBar[3]; // bearing from the subframe reference, subframe axes [m]
    double StBar2StLink[3]; // link joint from the bearing, bar axes [m]
    double Lever;           // x distance from the bearing to the link joint [m]
};

// One strut side: its bodies, the points of its bushings on the vehicle, the subframe, the box
// and the rack, and its eight bushings. The right side's record has the left's layout, so that
// the right half of the equations is the left's at another offset.
struct tMcPhExtHalf {
    tMcPhCarrier WC;           // wheel carrier
    tMcPhDamper Damp;          // damper
    tMcPhExtWishbone Wshb;     // lower wishbone
    tMcPhSteerRod StrRod;      // steering rod
    tMcPhExtStabiBar StbBar;   // stabilizer half
    tMcPhStabiLink StbLink;    // stabilizer link
    tMBSMarker Vhcl2Damp;      // top-mount point on the vehicle
    tMBSMarker Vhcl2SubF;      // front subframe mount, vehicle end
    tMBSMarker Vhcl2SubR;      // rear subframe mount, vehicle end
    tMBSMarker Sub2WishF;      // subframe end of the front wishbone bushing
    tMBSMarker Sub2WishR;      // subframe end of the rear wishbone bushing
    tMBSMarker SubF2Vhcl;      // subframe end of the front mount
    tMBSMarker SubR2Vhcl;      // subframe end of the rear mount
    tMBSMarker Sub2StrBox;     // subframe end of the box bushing
    tMBSMarker StrBox2Sub;     // box end of the box bushing
    tMBSMarker StrRack2StrRod; // rack end of the rod bushing
    // The eight bushings of the side, with the names their quantities take (left / right).
    tBushing BushTop;    // vehicle - damper, top mount (Vhcl.Bush2DampL / Bush2DampR)
    tBushing BushWishF;  // wishbone - subframe, front (WshbL / WshbR .BushF2Sub)
    tBushing BushWishR;  // wishbone - subframe, rear (WshbL / WshbR .BushR2Sub)
    tBushing BushStrRod; // rod - rack (StrRodL / StrRodR .Bush2StrRack)
    tBushing BushStLink; // link - carrier (StbLinkL / StbLinkR .Bush2WC)
    tBushing BushStrBox; // subframe - box (Subfrm.BushL2StrBox / BushR2StrBox)
    tBushing BushSubF;   // subframe - vehicle, front mount (Subfrm.BushFL2Vhcl / BushFR2Vhcl)
    tBushing BushSubR;   // subframe - vehicle, rear mount (Subfrm.BushRL2Vhcl / BushRR2Vhcl)
};

// ---- the shared bodies ----

// Steering box: free but for the rotation about its y axis, at the middle of its bushings.
struct tMcPhExtSteerBox {
    tBdy Bdy;                 // mass and inertia
    double Tr2Fr0[3][3];      // Rz(r_zx z) Rx(r_zx x) (kinematics)
    double t[3];              // translation from Vhcl2StrBox, x y z [m]
    double v[3];              // its rate [m/s]
    double a[3];              // its second derivative [m/s^2]
    double r_zx[2];           // angles about x (0) and z (1), applied z, then x [rad]
    double rv_zx[2];          // their rates [rad/s]
    double ra_zx[2];          // their second derivatives [rad/s^2]
    double Vhcl2StrBox[3];    // design reference point, axle frame [m]
    double StrBox2StrRack[3]; // rack reference from the box reference, box axes [m]
};

// Steering rack: slides along the box's y axis by the steering input, turns with the box.
struct tMcPhExtSteerRack {
    tBdy Bdy;            // mass and inertia
    double Tr2Fr0[3][3]; // the box's (kinematics)
    double t_y;          // travel [m]
    double v_y;          // its rate [m/s]
    double a_y;          // its second derivative [m/s^2]
};

// Subframe: free body at the mean of its four mounts.
struct tMcPhExtSubframe {
    tBdy Bdy;            // mass and inertia
    double Tr2Fr0[3][3]; // Rz Ry Rx of r_zyx (kinematics)
    double t[3];         // translation from Vhcl2Sub, x y z [m]
    double v[3];         // its rate [m/s]
    double a[3];         // its second derivative [m/s^2]
    double r_zyx[3];     // angles about x, y, z, applied z, then y, then x [rad]
    double rv_zyx[3];    // their rates [rad/s]
    double ra_zyx[3];    // their second derivatives [rad/s^2]
    double Vhcl2Sub[3];  // design reference point, axle frame [m]
};

// The subframe McPherson axle's model record.
struct tSuspMcPhExt {
    // header
    int SuspNo;        // left suspension of the axle; the right one is SuspNo + 1
    int CalcMode;      // SuspMBS_Calc...
    int Integrator;    // SuspMBS_Integ...
    tDynOSRate OSRate; // its OSRate member: sub-steps per cycle
    double dano;       // factor of the linear-implicit Euler step
    tMBSSide Side[2];  // left, right
    // bodies, force lines, bushings
    tMcPhExtHalf L;            // left strut
    tMcPhExtHalf R;            // right strut
    tMcPhExtSteerBox StrBox;   // steering box
    tMcPhExtSteerRack StrRack; // steering rack
    tMcPhExtSubframe Subfrm;   // subframe
    double Trq_y;              // stabilizer torque on the left half, about y [N m]
    tPlunger Plung[2];         // tire radial springs, left, right
    double VhclTr2Fr0[3][3];   // identity: the frame every vehicle-fixed marker refers to
    // solver arrays
    double A[McPhersonExtend_nQ * McPhersonExtend_nQ];       // system matrix, lower triangle
    double b[McPhersonExtend_nQ];                            // right-hand side
    double *qppPtr[McPhersonExtend_nQ];                      // accelerations, coordinate order
    double *qpPtr[McPhersonExtend_nQ];                       // rates
    double *qPtr[McPhersonExtend_nQ];                        // coordinates
    double JacQ_q[McPhersonExtend_nQ * McPhersonExtend_nQ];  // dQ/dq, lower triangle
    double JacQ_qp[McPhersonExtend_nQ * McPhersonExtend_nQ]; // dQ/dqp, lower triangle
    // map grid
    int nSteps_qSteer; // rack travel steps of the maps
    int nSteps_qComp;  // compression steps
    int nSteps_qCompC; // compression steps of the compliance maps
    int nSteps_Frc;    // load steps
    double qSteer_max; // [m]
    double qComp_max;  // [m]
    double qCompC_max; // [m]
    double Frc_max;    // [N]
    double Trq_max;    // [N m]
    // static solver, per instance: a solve starts from this instance's own last solution
    double refal_x0[McPhersonExtend_nQ];       // base of every static solve
    double refal_x[McPhersonExtend_nQ];        // the solver's increments on it
    int refal_n;                               // number of variables
    int nIteration;                            // residual evaluations of the running solve
    int nIterationTot;                         // since New
    double refal_work[McPhersonExtend_nRefal]; // solver work
    // the solves' work to their bound
    double bound_work[2 * McPhersonExtend_nQ * McPhersonExtend_nQ + 6 * McPhersonExtend_nQ + 1];
    // vehicle identity
    int VhclNo;        // trailer number of a trailer's axle, else -1
    tMcPhExtWork Work; // intermediate values of the equations
    // how the bodies follow the compressions the vehicle integrates
    tMBSFollow<McPhersonExtend_nQ> Follow;
    tMBSEnergy Energy; // of the bodies, bushings and plungers
};
