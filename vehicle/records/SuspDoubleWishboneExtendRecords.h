// Model record of the steered double-wishbone axle on an elastically mounted subframe: two wheel
// carriers, each guided by a lower wishbone on the subframe, an upper wishbone on the vehicle and
// a tie rod to the rack; the stabilizer halves and the steering box on the subframe, the rack in
// the box; 17 bodies, 45 coordinates, eighteen bushings. Allocated zeroed by the axle kind, one
// per axle instance; its equations (vehicle/generated/DoubleWishboneExtend_LEIF_MS_IF.h) read and
// write it.
#pragma once

#include "vehicle/records/SuspDoubleWishboneRecords.h"
#include "vehicle/records/SuspMcPhersonExtendRecords.h"

enum {
    DoubleWishboneExtend_nQ = 45,      // generalised coordinates of the axle
    DoubleWishboneExtend_nFrames = 56, // frames of the kinematic tree (box, rack, subframe, sides)
    DoubleWishboneExtend_MaxChain = 9, // longest chain of coordinates from the vehicle to a frame
    DoubleWishboneExtend_nBush = 18,   // bushings of the equations
    DoubleWishboneExtend_nRefal = DoubleWishboneExtend_nQ * (2 * DoubleWishboneExtend_nQ + 5),
};
static_assert(+DoubleWishboneExtend_MaxChain <= +McPherson_MaxChain,
              "the frame work of the multibody axles holds the longest chain");

using tDWExtWork =
    tMBSWork<DoubleWishboneExtend_nFrames, DoubleWishboneExtend_nQ, DoubleWishboneExtend_nBush>;

// Lower wishbone: spherical joint at the carrier's lower ball joint, two bushings to the
// subframe; the spring, the damper and the link bushing may sit on it instead of on the carrier.
struct tDWExtWishLow {
    tBdy Bdy;                  // mass and inertia
    double Tr2Fr0[3][3];       // carrier's times Rz Ry Rx (kinematics)
    double r_zyx[3];           // angles about x, y, z, applied z, then y, then x [rad]
    double rv_zyx[3];          // their rates [rad/s]
    double ra_zyx[3];          // their second derivatives [rad/s^2]
    double WishLow2Carrier[3]; // ball joint from the wishbone reference, wishbone axes [m]
    tMBSMarker WishLow2SubF;   // wishbone end of the front subframe bushing
    tMBSMarker WishLow2SubR;   // wishbone end of the rear subframe bushing
    tMBSMarker WishLow2StLink; // stabilizer link bushing point
    tMBSMarker WishLow2Spring; // lower spring point
    tMBSMarker WishLow2Damper; // lower damper point
};

// One wheel side: its bodies, the points of its bushings on the vehicle, the subframe, the box
// and the rack, its nine bushings and the slots of its forces. The right side's record has the
// left's layout, so that the right half of the equations is the left's at another offset.
struct tDWExtHalf {
    tDWCarrier WC;                // wheel carrier
    tDWExtWishLow WishLow;        // lower wishbone
    tDWWishUpp WishUpp;           // upper wishbone
    tDWSteerRod StrRod;           // tie rod
    tMcPhExtStabiBar StbBar;      // stabilizer half on the subframe
    tDWStabiLink StbLink;         // stabilizer link
    tMBSMarker Vhcl2WishUppF;     // front upper wishbone bushing point on the vehicle
    tMBSMarker Vhcl2WishUppR;     // rear one
    tMBSMarker Vhcl2SubF;         // front subframe mount, vehicle end
    tMBSMarker Vhcl2SubR;         // rear subframe mount, vehicle end
    tMBSMarker Vhcl2Spring;       // upper spring point
    tMBSMarker Vhcl2Damper;       // upper damper point
    tMBSMarker Sub2WishF;         // subframe end of the front lower wishbone bushing
    tMBSMarker Sub2WishR;         // subframe end of the rear lower wishbone bushing
    tMBSMarker SubF2Vhcl;         // subframe end of the front mount
    tMBSMarker SubR2Vhcl;         // subframe end of the rear mount
    tMBSMarker Sub2StrBox;        // subframe end of the box bushing
    tMBSMarker StrBox2Sub;        // box end of the box bushing
    tMBSMarker StrRack2StrRod;    // rack end of the tie rod bushing
    // The nine bushings of the side, with the names their quantities take (left / right).
    tBushing BushWishLowF;        // lower wishbone - subframe, front (WishLowL.BushF2Vhcl)
    tBushing BushWishLowR;        // lower wishbone - subframe, rear (WishLowL.BushR2Vhcl)
    tBushing BushWishUppF;        // upper wishbone - vehicle, front
    tBushing BushWishUppR;        // upper wishbone - vehicle, rear
    tBushing BushStrRod;          // tie rod - rack
    tBushing BushStLink;          // link - carrier or lower wishbone (axes on the link)
    tBushing BushStrBox;          // subframe - box
    tBushing BushSubF;            // subframe - vehicle, front mount
    tBushing BushSubR;            // subframe - vehicle, rear mount
    tDWForceLine Spring;          // spring line and its force slots
    tDWForceLine Damper;          // damper and buffer line and its force slots
    double StLinkBush2WC[6];      // link bushing force, torque on the carrier, bushing axes, else 0
    double StLinkBush2WishLow[6]; // the same on the lower wishbone, else 0
};

// The subframe double-wishbone axle's model record.
struct tSuspDWExt {
    // header
    int SuspNo;            // left suspension of the axle; the right one is SuspNo + 1
    int CalcMode;          // SuspMBS_Calc...
    int Integrator;        // SuspMBS_Integ...
    int SpringFrcOnWC;     // 1: the springs act on the carriers, 0: on the lower wishbones
    int DamperFrcOnWC;     // 1: the dampers act on the carriers, 0: on the lower wishbones
    int StLinkBushFrcOnWC; // not 0: the link bushings end on the carriers, 0: on the wishbones
    tDynOSRate OSRate;     // its OSRate member: sub-steps per cycle
    double dano;           // factor of the linear-implicit Euler step
    tMBSSide Side[2];      // left, right
    // bodies, force lines, bushings
    tDWExtHalf L;              // left side
    tDWExtHalf R;              // right side
    tMcPhExtSteerBox StrBox;   // steering box
    tMcPhExtSteerRack StrRack; // steering rack
    tMcPhExtSubframe Subfrm;   // subframe
    double Trq_y;              // stabilizer torque on the left half, about y [N m]
    tPlunger Plung[2];         // tire radial springs, left, right
    double VhclTr2Fr0[3][3];   // identity: the frame every vehicle-fixed marker refers to
    // solver arrays
    double A[DoubleWishboneExtend_nQ * DoubleWishboneExtend_nQ];       // system matrix, lower
    double b[DoubleWishboneExtend_nQ];                                 // right-hand side
    double *qppPtr[DoubleWishboneExtend_nQ];                           // accelerations
    double *qpPtr[DoubleWishboneExtend_nQ];                            // rates
    double *qPtr[DoubleWishboneExtend_nQ];                             // coordinates
    double JacQ_q[DoubleWishboneExtend_nQ * DoubleWishboneExtend_nQ];  // dQ/dq, lower triangle
    double JacQ_qp[DoubleWishboneExtend_nQ * DoubleWishboneExtend_nQ]; // dQ/dqp, lower triangle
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
    double refal_x0[DoubleWishboneExtend_nQ];       // base of every static solve
    double refal_x[DoubleWishboneExtend_nQ];        // the solver's increments on it
    int refal_n;                                    // number of variables
    int nIteration;                                 // residual evaluations of the running solve
    int nIterationTot;                              // since New
    double refal_work[DoubleWishboneExtend_nRefal]; // solver work
    // the solves' work to their bound
    double bound_work[2 * DoubleWishboneExtend_nQ * DoubleWishboneExtend_nQ +
                      6 * DoubleWishboneExtend_nQ + 1];
    // vehicle identity
    int VhclNo;       // trailer number of a trailer's axle, else -1
    tDWExtWork Work;  // intermediate values of the equations
    // how the bodies follow the compressions the vehicle integrates
    tMBSFollow<DoubleWishboneExtend_nQ> Follow;
    tMBSEnergy Energy; // of the bodies, bushings and plungers
};
