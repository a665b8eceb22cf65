// Model record of the McPherson multibody axle: two struts, each a carrier with lower wishbone,
// damper, steering rod and stabilizer half and link, on a shared steering rack; 30 coordinates.
// Allocated zeroed by the axle's New, one per axle instance; its generated equations
// (vehicle/generated/McPherson_LEIF_MS_IF.h) and the axle kind read and write it.
#pragma once

#include "core/num/Bdy.h"
#include "core/num/DynOSRate.h"
#include "vehicle/records/SuspMBSRecords.h"

struct tSpline2D_f;
struct tLinMap2D;

enum {
    McPherson_nQ = 30,      // generalised coordinates of the axle
    McPherson_nFrames = 39, // frames of the kinematic tree the equations walk (both sides, rack)
    McPherson_MaxChain = 9, // longest chain of coordinates from the vehicle to a frame
    McPherson_nBush = 10,   // bushings of the equations (both sides)
    McPherson_nRefal = McPherson_nQ * (2 * McPherson_nQ + 5), // work of the static solver
};

// Calculation modes ("CalcMode").
enum { SuspMBS_CalcDyn = 0, SuspMBS_CalcStat = 1, SuspMBS_CalcMap = 2 };
// Integrators ("Integrator"): the linear-implicit Euler method only.
enum { SuspMBS_IntegLEIF = 1 };

// One wheel side of a multibody axle.
struct tMBSSide {
    tBdy Wheel;                 // the vehicle's wheel body, shifted by RefPointInputSystem
    tSpline2D_f *KinMap;        // kinematics over (qComp, qSteer), 22 values (owned)
    tLinMap2D *ComMap[5];       // compliance under the side's own Fx, Fy, Mx, My, Mz (owned)
    tLinMap2D *ComMapOpp[5];    // compliance under the opposite side's load (owned)
    double t_0[3];              // wheel centre, axle frame [m] (kinematics)
    double Tr2Fr0[3][3];        // wheel orientation, row-major (kinematics)
    double Frc2WC[3];           // tire force on the carrier, axle frame, z kept 0 [N]
    double Trq2WC[3];           // tire torque on the carrier, axle frame [N m]
    tMBSMarker Wheel2Plung;     // the plunger's wheel point (0, 0, -RimRadius) from the centre
    double tz_RefWheel2WishLow; // wheel centre z minus the front wishbone bushing's z [m]
    double FrcParasiticStiff;   // bushing stiffness force handed to the interface [N]
};

// Frame-wise intermediate values of the equations (tMBSFrameWorkOf) with the McPherson family's
// longest chain.
using tMBSFrameWork = tMBSFrameWorkOf<McPherson_MaxChain>;

// Per-instance work of the equations of an axle of NF frames, NQ coordinates, NU bushings and NI
// inputs of the body's motion (McPherson, double wishbone, four-link): two axles computed in
// turn never share a temporary.
template <int NF, int NQ, int NU, int NI = 1>
struct tMBSWork {
    tMBSFrameWork F[NF];   // the frames of the last kinematics
    tMBSFrameWork JF[NF];  // the Jacobian's own kinematics at the state
    tMBSFrameWork JFm[NF]; // and at one coordinate decreased
    tMBSFrameWork JFp[NF]; // and increased
    double q[NQ];          // coordinates the last kinematics ran on
    double qp[NQ];         // their rates
    tMBSStepWork<NQ, NU, NI> Step;
};
using tMcPhWork = tMBSWork<McPherson_nFrames, McPherson_nQ, McPherson_nBush>;

// ---- bodies of one side ----

// Wheel carrier: free joint to the vehicle at its reference point.
struct tMcPhCarrier {
    tBdy Bdy;                  // mass and inertia about the centre of mass (at the reference)
    double Tr2Fr0[3][3];       // Rz(r_zxy z) Rx(r_zxy x) Ry(r_zxy y), row-major (kinematics)
    double t[3];               // translation of the reference from Vhcl2Carrier, x y z [m]
    double v[3];               // its rate [m/s]
    double a[3];               // its second derivative [m/s^2]
    double r_zxy[3];           // angles about x, y, z, applied z, then x, then y [rad]
    double rv_zxy[3];          // their rates [rad/s]
    double ra_zxy[3];          // their second derivatives [rad/s^2]
    double StaticToe;          // wheel toe on the carrier, sign of the side [rad]
    double StaticCamber;       // wheel camber on the carrier, sign of the side [rad]
    double Vhcl2Carrier[3];    // design reference point, axle frame [m]
    double Carrier2Wheel[3];   // wheel centre from the reference, carrier axes [m]
    double Carrier2Wishbn[3];  // ball joint from the reference [m]
    double Carrier2StrRod[3];  // steering rod joint from the reference [m]
    double Carrier2Damper[3];  // damper reference from the carrier reference [m]
    tMBSMarker Carrier2StLink; // stabilizer link bushing
    tMBSMarker SpringFrc2WC;   // lower spring point
    tMBSMarker DampFrc2WC;     // lower damper point
};

// Damper tube: slides on the carrier along the strut axis; carries the force lines.
struct tMcPhDamper {
    tBdy Bdy;                   // mass and inertia
    double Tr2Fr0[3][3];        // the carrier's rotation times T T^T (kinematics)
    double t;                   // travel along the strut axis from the design position [m]
    double v;                   // its rate [m/s]
    double a;                   // its second derivative [m/s^2]
    double TrDamp2Bdy[3][3];    // damper frame: columns e_b, strut axis, e_a, carrier axes
    tMBSMarker Damp2Vhcl;       // top-mount bushing
    tMBSMarker SpringFrc2Damp;  // upper spring point
    tMBSMarker DampFrc2Damp;    // upper damper point
    double eSpring[3];          // unit vector of the spring line, axle frame
    double eDamp[3];            // unit vector of the damper line, axle frame
    double lSpring;             // signed spring length [m]
    double lDamp;               // signed damper length [m]
    double lBuf;                // buffer length, the damper's [m]
    double FrcSpring;           // negated spring force [N]
    double FrcDamp;             // negated damper force [N]
    double FrcBuf;              // negated buffer force [N]
    double FrcSpring_0[3];      // spring force vector on the carrier, axle frame [N]
    double FrcDampBuf_0[3];     // damper plus buffer force vector on the carrier [N]
};

// Lower wishbone: spherical joint at the carrier's ball joint.
struct tMcPhWishbone {
    tBdy Bdy;                 // mass and inertia
    double Tr2Fr0[3][3];      // carrier's times Rz Ry Rx (kinematics)
    double r_zyx[3];          // angles about x, y, z, applied z, then y, then x [rad]
    double rv_zyx[3];         // their rates [rad/s]
    double ra_zyx[3];         // their second derivatives [rad/s^2]
    double Wishbn2Carrier[3]; // ball joint from the wishbone reference, wishbone axes [m]
    tMBSMarker Wishbn2VhclF;  // front body bushing
    tMBSMarker Wishbn2VhclR;  // rear body bushing
};

// Steering rod: two-axis joint at the carrier's rod point.
struct tMcPhSteerRod {
    tBdy Bdy;                 // mass and inertia
    double Tr2Fr0[3][3];      // carrier's times Rz Rx (kinematics)
    double r_zx[2];           // angles about x (0) and z (1), applied z, then x [rad]
    double rv_zx[2];          // their rates [rad/s]
    double ra_zx[2];          // their second derivatives [rad/s^2]
    double StrRod2Carrier[3]; // carrier joint from the rod reference, rod axes [m]
    tMBSMarker StrRod2StrRack; // rack bushing
};

// Stabilizer half: turns about the axle frame's y axis at its joint on the vehicle.
struct tMcPhStabiBar {
    tBdy Bdy;                // half the bar's mass and diagonal inertia
    double Tr2Fr0[3][3];     // Ry(r_y) (kinematics)
    double r_y;              // angle [rad]
    double rv_y;             // its rate [rad/s]
    double ra_y;             // its second derivative [rad/s^2]
    double Vhcl2StabiBar[3]; // joint on the vehicle, axle frame [m]
    double StBar2StLink[3];  // link joint from the bar joint, bar axes [m]
    double Lever;            // x distance from the bar joint to the link joint [m]
};

// Stabilizer link: two-axis joint at the bar end.
struct tMcPhStabiLink {
    tBdy Bdy;                   // mass and inertia
    double Tr2Fr0[3][3];        // Ry(bar) Ry Rx (kinematics)
    double r_yx[2];             // angles about x (0) and y (1), applied y, then x [rad]
    double rv_yx[2];            // their rates [rad/s]
    double ra_yx[2];            // their second derivatives [rad/s^2]
    double StLink2StBar[3];     // bar joint from the link reference, link axes [m]
    tMBSMarker StLink2Carrier;  // carrier bushing
};

// One strut side: its bodies, the vehicle's points of its bushings, the rack point of its rod
// and its five bushings. The right side's record has the left's layout, so that the right
// half of the equations is the left's at another offset.
struct tMcPhHalf {
    tMcPhCarrier WC;          // wheel carrier
    tMcPhDamper Damp;         // damper
    tMcPhWishbone Wshb;       // lower wishbone
    tMcPhSteerRod StrRod;     // steering rod
    tMcPhStabiBar StbBar;     // stabilizer half
    tMcPhStabiLink StbLink;   // stabilizer link
    tMBSMarker Vhcl2Damp;     // top-mount point on the vehicle
    tMBSMarker Vhcl2WishF;    // front wishbone bushing point on the vehicle
    tMBSMarker Vhcl2WishR;    // rear wishbone bushing point on the vehicle
    tMBSMarker StrRack2StrRod; // rod bushing point on the rack
    tBushing BushTop;         // vehicle - damper (top mount)
    tBushing BushWishF;       // wishbone front - vehicle
    tBushing BushWishR;       // wishbone rear - vehicle
    tBushing BushStrRod;      // rod - rack
    tBushing BushStLink;      // link - carrier
};

// Steering rack: translation along y driven by the left side's rack travel.
struct tMcPhSteerRack {
    tBdy Bdy;               // mass and inertia
    double Tr2Fr0[3][3];    // identity (kinematics)
    double t_y;             // travel [m]
    double v_y;             // its rate [m/s]
    double a_y;             // its second derivative [m/s^2]
    double Vhcl2StrRack[3]; // reference point, axle frame [m]
};

// The McPherson axle's model record.
struct tSuspMBS {
    // header
    int SuspNo;         // left suspension of the axle; the right one is SuspNo + 1
    int CalcMode;       // SuspMBS_Calc...
    int Integrator;     // SuspMBS_Integ...
    tDynOSRate OSRate;  // its OSRate member: sub-steps per cycle
    double dano;        // factor of the linear-implicit Euler step
    tMBSSide Side[2];   // left, right
    // bodies, force lines, bushings
    tMcPhHalf L;        // left strut
    tMcPhHalf R;        // right strut
    tMcPhSteerRack StrRack; // steering rack
    double Trq_y;       // stabilizer torque on the left half, about y [N m]
    tPlunger Plung[2];  // tire radial springs, left, right
    double VhclTr2Fr0[3][3]; // identity: the frame every vehicle-fixed marker refers to
    // solver arrays
    double A[McPherson_nQ * McPherson_nQ];       // system matrix, lower triangle, row-major
    double b[McPherson_nQ];                      // right-hand side
    double *qppPtr[McPherson_nQ];                // accelerations, in the coordinate order
    double *qpPtr[McPherson_nQ];                 // rates
    double *qPtr[McPherson_nQ];                  // coordinates
    double JacQ_q[McPherson_nQ * McPherson_nQ];  // dQ/dq, lower triangle, row-major
    double JacQ_qp[McPherson_nQ * McPherson_nQ]; // dQ/dqp, lower triangle, row-major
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
    double refal_x0[McPherson_nQ];     // base of every static solve
    double refal_x[McPherson_nQ];      // the solver's increments on it
    int refal_n;                       // number of variables
    int nIteration;                    // residual evaluations of the running solve
    int nIterationTot;                 // since New
    double refal_work[McPherson_nRefal]; // solver work
    // the solves' work to their bound
    double bound_work[2 * McPherson_nQ * McPherson_nQ + 6 * McPherson_nQ + 1];
    // vehicle identity
    int VhclNo;         // trailer number of a trailer's axle, else -1
    tMcPhWork Work;     // intermediate values of the equations
    // how the bodies follow the compressions the vehicle integrates
    tMBSFollow<McPherson_nQ> Follow;
    tMBSEnergy Energy; // of the bodies, bushings and plungers
};
