// Model record of the double-wishbone multibody axle: two wheel carriers, each guided by a lower
// and an upper wishbone and a tie rod, with a split stabilizer, on a shared steering rack; 34
// coordinates, twelve bushings. Allocated zeroed by the axle's New, one per axle instance; its
// equations (vehicle/generated/DoubleWishbone_LEIF_MS_IF.h) and the axle kind read and write it.
#pragma once

#include "vehicle/records/SuspMcPhersonRecords.h"

enum {
    DoubleWishbone_nQ = 34,      // generalised coordinates of the axle
    DoubleWishbone_nFrames = 45, // frames of the kinematic tree the equations walk (both sides)
    DoubleWishbone_MaxChain = 9, // longest chain of coordinates from the vehicle to a frame
    DoubleWishbone_nBush = 12,   // bushings of the equations (both sides)
    DoubleWishbone_nRefal = DoubleWishbone_nQ * (2 * DoubleWishbone_nQ + 5), // static solver work
};
static_assert(static_cast<int>(DoubleWishbone_MaxChain) <= static_cast<int>(McPherson_MaxChain),
              "the frame work holds the chains");

// Per-instance work of the equations.
using tDWWork = tMBSWork<DoubleWishbone_nFrames, DoubleWishbone_nQ, DoubleWishbone_nBush>;

// ---- bodies of one side ----

// Wheel carrier: free joint to the vehicle at its reference point (its centre of mass).
struct tDWCarrier {
    tBdy Bdy;                  // mass and inertia about the centre of mass
    double Tr2Fr0[3][3];       // Rz(r_zxy z) Rx(r_zxy x) Ry(r_zxy y), row-major (kinematics)
    double t[3];               // translation of the reference from Vhcl2Carrier, x y z [m]
    double v[3];               // its rate [m/s]
    double a[3];               // its second derivative [m/s^2]
    double r_zxy[3];           // angles about x, y, z, applied z, then x, then y [rad]
    double rv_zxy[3];          // their rates [rad/s]
    double ra_zxy[3];          // their second derivatives [rad/s^2]
    double StaticToe;          // wheel toe on the carrier: the left one negated [rad]
    double StaticCamber;       // wheel camber on the carrier: the left one negated [rad]
    double Vhcl2Carrier[3];    // design reference point, axle frame [m]
    double Carrier2Wheel[3];   // wheel centre from the reference, carrier axes [m]
    double Carrier2WishLow[3]; // lower ball joint from the reference [m]
    double Carrier2WishUpp[3]; // upper ball joint from the reference [m]
    double Carrier2StrRod[3];  // outer tie-rod joint from the reference [m]
    tMBSMarker Carrier2StLink; // stabilizer link bushing point
    tMBSMarker Carrier2Spring; // lower spring point
    tMBSMarker Carrier2Damper; // lower damper point
};

// Lower wishbone: spherical joint at the carrier's lower ball joint; the spring, the damper and
// the link bushing may sit on it instead of on the carrier.
struct tDWWishLow {
    tBdy Bdy;                  // mass and inertia
    double Tr2Fr0[3][3];       // carrier's times Rz Ry Rx (kinematics)
    double r_zyx[3];           // angles about x, y, z, applied z, then y, then x [rad]
    double rv_zyx[3];          // their rates [rad/s]
    double ra_zyx[3];          // their second derivatives [rad/s^2]
    double WishLow2Carrier[3]; // ball joint from the wishbone reference, wishbone axes [m]
    tMBSMarker WishLow2VhclF;  // front body bushing
    tMBSMarker WishLow2VhclR;  // rear body bushing
    tMBSMarker WishLow2StLink; // stabilizer link bushing point
    tMBSMarker WishLow2Spring; // lower spring point
    tMBSMarker WishLow2Damper; // lower damper point
};

// Upper wishbone and tie rod, stabilizer half and link: the McPherson axle's bodies of the same
// joints (ball joint, universal joint, revolute about y, universal joint on the bar).
using tDWWishUpp = tMcPhWishbone;
using tDWSteerRod = tMcPhSteerRod;
using tDWStabiBar = tMcPhStabiBar;
using tDWStabiLink = tMcPhStabiLink;

// A spring or damper line from the vehicle to the carrier or the lower wishbone: what the
// kind's force element leaves; the equations read only the force slots.
struct tDWForceLine {
    double e[3];           // unit vector of the line, upper point minus lower, axle frame
    double l;              // its length [m]
    double Frc;            // force along e on the lower point [N]
    double Frc2WC[3];      // force on the carrier, axle frame, when it sits there, else 0 [N]
    double Frc2WishLow[3]; // force on the lower wishbone when it sits there, else 0 [N]
};

// One wheel side: its bodies, the vehicle's points of its bushings and force lines, the rack
// point of its rod, its six bushings and the slots of the forces. The right side's record has
// the left's layout, so that the right half of the equations is the left's at another offset.
struct tDWHalf {
    tDWCarrier WC;                // wheel carrier
    tDWWishLow WishLow;           // lower wishbone
    tDWWishUpp WishUpp;           // upper wishbone
    tDWSteerRod StrRod;           // tie rod
    tDWStabiBar StbBar;           // stabilizer half
    tDWStabiLink StbLink;         // stabilizer link
    tMBSMarker Vhcl2WishLowF;     // front lower wishbone bushing point on the vehicle
    tMBSMarker Vhcl2WishLowR;     // rear one
    tMBSMarker Vhcl2WishUppF;     // front upper wishbone bushing point on the vehicle
    tMBSMarker Vhcl2WishUppR;     // rear one
    tMBSMarker Vhcl2Spring;       // upper spring point
    tMBSMarker Vhcl2Damper;       // upper damper point
    tMBSMarker StrRack2StrRod;    // rod bushing point on the rack
    tBushing BushWishLowF;        // lower wishbone front - vehicle
    tBushing BushWishLowR;        // lower wishbone rear - vehicle
    tBushing BushWishUppF;        // upper wishbone front - vehicle
    tBushing BushWishUppR;        // upper wishbone rear - vehicle
    tBushing BushStrRod;          // tie rod - rack
    tBushing BushStLink;          // link - carrier or lower wishbone (axes on the link)
    tDWForceLine Spring;          // spring line and its force slots
    tDWForceLine Damper;          // damper and buffer line and its force slots
    double StLinkBush2WC[6];      // link bushing force, torque on the carrier, bushing axes, else 0
    double StLinkBush2WishLow[6]; // the same on the lower wishbone, else 0
};

// The double-wishbone axle's model record.
struct tSuspDW {
    // header
    int SuspNo;            // left suspension of the axle; the right one is SuspNo + 1
    int CalcMode;          // SuspMBS_Calc...
    int Integrator;        // SuspMBS_Integ...
    int WithSteering;      // 1: the rack travels by the steering input; 0: it never moves
    int SpringFrcOnWC;     // 1: the springs act on the carriers, 0: on the lower wishbones
    int DamperFrcOnWC;     // 1: the dampers act on the carriers, 0: on the lower wishbones
    int StLinkBushFrcOnWC; // 1: the link bushings end on the carriers, 0: on the lower wishbones
    tDynOSRate OSRate;     // its OSRate member: sub-steps per cycle
    double dano;           // factor of the linear-implicit Euler step
    tMBSSide Side[2];      // left, right
    // bodies, force lines, bushings
    tDWHalf L;               // left side
    tDWHalf R;               // right side
    tMcPhSteerRack StrRack;  // steering rack
    double Trq_y;            // stabilizer torque on the left half, about y [N m]
    tPlunger Plung[2];       // tire radial springs, left, right
    double VhclTr2Fr0[3][3]; // identity: the frame every vehicle-fixed marker refers to
    // solver arrays
    double A[DoubleWishbone_nQ * DoubleWishbone_nQ];       // system matrix, lower triangle
    double b[DoubleWishbone_nQ];                           // right-hand side
    double *qppPtr[DoubleWishbone_nQ];                     // accelerations, coordinate order
    double *qpPtr[DoubleWishbone_nQ];                      // rates
    double *qPtr[DoubleWishbone_nQ];                       // coordinates
    double JacQ_q[DoubleWishbone_nQ * DoubleWishbone_nQ];  // dQ/dq, lower triangle, row-major
    double JacQ_qp[DoubleWishbone_nQ * DoubleWishbone_nQ]; // dQ/dqp, lower triangle, row-major
    // map grid
    int Use_qSteer;    // 1: the maps run over the rack travel (steered form)
    int Use_qCompOpp;  // 1: the maps run over the opposite compression (unsteered form)
    int nSteps_qSteer; // rack travel steps of the maps
    int nSteps_qComp;  // compression steps
    int nSteps_qCompC; // compression steps of the compliance maps
    int nSteps_Frc;    // load steps
    double qSteer_max; // [m]
    double qComp_max;  // [m]
    double qCompC_max; // [m]
    double dqCompOpp;  // opposite compression step of the unsteered maps [m]
    double Frc_max;    // [N]
    double Trq_max;    // [N m]
    // static solver, per instance: a solve starts from this instance's own last solution
    double refal_x0[DoubleWishbone_nQ];       // base of every static solve
    double refal_x[DoubleWishbone_nQ];        // the solver's increments on it
    int refal_n;                              // number of variables
    int nIteration;                           // residual evaluations of the running solve
    int nIterationTot;                        // since New
    double refal_work[DoubleWishbone_nRefal]; // solver work
    // the solves' work to their bound
    double bound_work[2 * DoubleWishbone_nQ * DoubleWishbone_nQ + 6 * DoubleWishbone_nQ + 1];
    // vehicle identity
    int VhclNo;   // trailer number of a trailer's axle, else -1
    tDWWork Work; // intermediate values of the equations
    // how the bodies follow the compressions the vehicle integrates
    tMBSFollow<DoubleWishbone_nQ> Follow;
    tMBSEnergy Energy; // of the bodies, bushings and plungers
};
