// Model record of the modified four-link axle on an elastically mounted subframe: per side a
// wheel carrier free on the vehicle, its lower and upper wishbone, trailing arm and steering
// rod on the carrier (the three six-coordinate links on bushings, the upper wishbone on a
// spherical joint), all held on the subframe by bushings; the subframe hung by four mounts,
// carrying the two stabilizer halves with their links. 15 bodies, 66 coordinates, 22 bushings.
// Allocated zeroed by the axle kind, one per instance; its explicit equations
// (vehicle/generated/FourLinkModExtend_MV_IF.h) read and write it.
#pragma once

#include "core/num/Bdy.h"
#include "core/num/DynOSRate.h"
#include "vehicle/records/SuspMBSRecords.h"
#include "vehicle/records/SuspMcPhersonRecords.h"

enum {
    FourLinkModExtend_nQ = 66,      // generalised coordinates of the axle
    FourLinkModExtend_nFrames = 78, // frames of the kinematic tree (subframe, two sides)
    FourLinkModExtend_MaxChain = 12, // longest chain: a link's six on its carrier's six
    FourLinkModExtend_nBush = 22,    // bushings of the equations
    FourLinkModExtend_nRefal = FourLinkModExtend_nQ * (2 * FourLinkModExtend_nQ + 5),
};

// Frame-wise intermediate values of the equations with the chain columns of this axle's longest
// chain.
using tFLMXFrameWork = tMBSFrameWorkOf<FourLinkModExtend_MaxChain>;

// Per-instance work of the equations: two axles computed in turn never share a temporary.
struct tFLMXWork {
    tFLMXFrameWork F[FourLinkModExtend_nFrames]; // the frames of the last kinematics
    double q[FourLinkModExtend_nQ];              // coordinates the last kinematics ran on
    double qp[FourLinkModExtend_nQ];             // their rates
    tMBSStepWork<FourLinkModExtend_nQ, FourLinkModExtend_nBush, 1> Step;
};

// ---- bodies of one side ----

// Wheel carrier: free on the vehicle at its reference point (translations along the vehicle
// axes, then Rz Rx Ry).
struct tFLMXCarrier {
    tBdy Bdy;                   // mass and inertia
    double Tr2Fr0[3][3];        // Rz Rx Ry of r_zxy (kinematics)
    double t[3];                // translation from Vhcl2Carrier, x y z [m]
    double v[3];                // its rate [m/s]
    double a[3];                // its second derivative [m/s^2]
    double r_zxy[3];            // angles about x, y, z, applied z, then x, then y [rad]
    double rv_zxy[3];           // their rates [rad/s]
    double ra_zxy[3];           // their second derivatives [rad/s^2]
    double StaticToe;           // wheel toe on the carrier, sign of the side [rad]
    double StaticCamber;        // wheel camber on the carrier, sign of the side [rad]
    double Vhcl2Carrier[3];     // design reference point, axle frame [m]
    double Carrier2Wheel[3];    // wheel centre from the reference, carrier axes [m]
    double Carrier2WishUpp[3];  // upper wishbone's spherical joint [m]
    tMBSMarker Carrier2WishLow; // lower wishbone's joint and bushing end (rel: the joint)
    tMBSMarker Carrier2TrlArm;  // trailing arm's joint and bushing end
    tMBSMarker Carrier2StrRod;  // steering rod's joint and bushing end
    tMBSMarker Carrier2StLink;  // stabilizer link mount
    tMBSMarker Carrier2Spring;  // lower spring point
    tMBSMarker Carrier2Damper;  // lower damper point
};

// A six-coordinate link on the carrier (lower wishbone, trailing arm, steering rod): its joint
// point on the carrier moved by three translations along the carrier's axes, then Rz Rx Ry.
struct tFLMXLink {
    tBdy Bdy;                // mass and inertia
    double Tr2Fr0[3][3];     // carrier's times Rz Rx Ry (kinematics)
    double t[3];             // joint translation, carrier axes [m]
    double v[3];             // its rate [m/s]
    double a[3];             // its second derivative [m/s^2]
    double r_zxy[3];         // angles about x, y, z relative to the carrier [rad]
    double rv_zxy[3];        // their rates [rad/s]
    double ra_zxy[3];        // their second derivatives [rad/s^2]
    tMBSMarker Link2Carrier; // carrier bushing end (rel: the joint from the link reference)
    tMBSMarker Link2Vhcl;    // subframe bushing end
};

// Upper wishbone: spherical joint at the carrier, two bushings to the subframe.
struct tFLMXWishUpp {
    tBdy Bdy;                // mass and inertia
    double Tr2Fr0[3][3];     // carrier's times Rz Rx Ry (kinematics)
    double r_zxy[3];         // angles about x, y, z relative to the carrier [rad]
    double rv_zxy[3];        // their rates [rad/s]
    double ra_zxy[3];        // their second derivatives [rad/s^2]
    double WishUpp2Carrier[3]; // joint from the wishbone reference, its axes [m]
    tMBSMarker WishUpp2VhclF;  // front subframe bushing end
    tMBSMarker WishUpp2VhclR;  // rear subframe bushing end
    tMBSMarker WishUpp2StLink; // stabilizer link mount
};

// Stabilizer half: turns about the subframe's y axis at its bearing on the subframe.
struct tFLMXStabiBar {
    tBdy Bdy;                // half the bar's mass and half its diagonal inertia
    double Tr2Fr0[3][3];     // subframe's times Ry(r_y) (kinematics)
    double r_y;              // angle [rad]
    double rv_y;             // its rate [rad/s]
    double ra_y;             // its second derivative [rad/s^2]
    double Vhcl2StabiBar[3]; // bearing from the subframe reference, subframe axes [m]
    double StBar2StLink[3];  // link joint from the bearing, bar axes [m]
};

// Stabilizer link: two-axis joint at the bar end (Ry, then Rx).
struct tFLMXStabiLink {
    tBdy Bdy;               // mass and inertia
    double Tr2Fr0[3][3];    // bar's times Ry Rx (kinematics)
    double r_yx[2];         // angles about x (0) and y (1) [rad]
    double rv_yx[2];        // their rates [rad/s]
    double ra_yx[2];        // their second derivatives [rad/s^2]
    double StLink2StBar[3]; // bar joint from the link reference, link axes [m]
    tMBSMarker StLink;      // its bushing end
};

// A force and a torque on a body, axle frame.
struct tFLMXLoad {
    double Frc[3]; // [N]
    double Trq[3]; // [N m]
};

// One side: its bodies, the subframe's and the vehicle's points of its bushings and force
// lines, its eleven bushings and the loads of its force elements. The right side's record has
// the left's layout, so that the right half of the equations is the left's at another offset.
struct tFLMXHalf {
    tFLMXCarrier WC;          // wheel carrier
    tFLMXLink WishLow;        // lower wishbone
    tFLMXWishUpp WishUpp;     // upper wishbone
    tFLMXLink TrlArm;         // trailing arm
    tFLMXLink StrRod;         // steering rod
    tFLMXStabiBar StbBar;     // stabilizer half
    tFLMXStabiLink StbLink;   // stabilizer link
    tMBSMarker WishLow2StLink; // stabilizer link mount on the lower wishbone
    tMBSMarker WishLow2Spring; // lower spring point on the lower wishbone
    tMBSMarker WishLow2Damper; // lower damper point on the lower wishbone
    tMBSMarker Sub2VhclF;     // subframe end of the front mount
    tMBSMarker Sub2VhclR;     // subframe end of the rear mount
    tMBSMarker Sub2WishLow;   // subframe end of the lower wishbone's bushing
    tMBSMarker Sub2WishUppF;  // subframe end of the upper wishbone's front bushing
    tMBSMarker Sub2WishUppR;  // subframe end of its rear bushing
    tMBSMarker Sub2TrlArm;    // subframe end of the trailing arm's bushing
    tMBSMarker Sub2StrRod;    // subframe end of the steering rod's bushing
    tMBSMarker Vhcl2SubF;     // vehicle end of the front mount
    tMBSMarker Vhcl2SubR;     // vehicle end of the rear mount
    tMBSMarker Vhcl2Spring;   // upper spring point
    tMBSMarker Vhcl2Damper;   // upper damper point
    // Bushings: first end the body named first.
    tBushing BushWishLow;  // carrier - lower wishbone
    tBushing BushTrlArm;   // carrier - trailing arm
    tBushing BushStrRod;   // carrier - steering rod
    tBushing BushWishLowSub;  // lower wishbone - subframe
    tBushing BushWishUppF; // upper wishbone - subframe, front
    tBushing BushWishUppR; // upper wishbone - subframe, rear
    tBushing BushStrRodSub;   // steering rod - subframe
    tBushing BushTrlArmSub;   // trailing arm - subframe
    tBushing BushSubF;     // subframe - vehicle, front mount
    tBushing BushSubR;     // subframe - vehicle, rear mount
    tBushing BushStLink;   // stabilizer link - its mount
    // Loads of the force elements (the sub-step fills them).
    double FrcSpringWC[3];   // spring on the carrier [N]
    double FrcDampWC[3];     // damper and buffer on the carrier [N]
    double FrcSpringWL[3];   // spring on the lower wishbone [N]
    double FrcDampWL[3];     // damper and buffer on the lower wishbone [N]
    tFLMXLoad StLinkLoad;    // the link bushing's load on the link
    tFLMXLoad StLinkMount[3]; // and on its mount: lower wishbone, carrier, upper wishbone
    // Force lines and the stabilizer (the sub-step).
    int StLinkOn;        // the link bushing's mount: 0 lower wishbone, 1 carrier, 2 upper
                         // wishbone; any other value: no link bushing
    double lSpring;      // signed spring length, lower to upper point [m]
    double lDamp;        // signed damper length [m]
    double eSpring[3];   // unit vector of the spring line
    double eDamp[3];     // of the damper line
    double FrcSpring;    // spring force of the last evaluation, as the element gives it [N]
    double FrcDamp;      // damper force [N]
    double FrcBuf;       // buffer force [N]
    double Lever;        // stabilizer lever: bearing x minus link joint x [m]
    double StabiDisp;    // the bar end's deflection, Lever sin r_y [m]
};

// Subframe: free body at the mean of its four mounts.
struct tFLMXSubframe {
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

// The modified four-link subframe axle's model record.
struct tSuspFLMX {
    // header
    int SuspNo;        // left suspension of the axle; the right one is SuspNo + 1
    int CalcMode;      // SuspMBS_Calc...
    int Integrator;    // explicit Euler only
    tDynOSRate OSRate; // sub-steps per cycle, adapted in the cycle
    int SpringFrcOnWC; // 0: springs on the lower wishbones, else on the carriers
    int DamperFrcOnWC; // 0: dampers and buffers on the lower wishbones, else on the carriers
    tMBSSide Side[2];  // left, right
    // bodies, force lines, bushings
    tFLMXHalf L;             // left side
    tFLMXHalf R;             // right side
    tFLMXSubframe Subfrm;    // subframe
    double Trq_y;            // stabilizer torque on the left half, about y [N m]
    tPlunger Plung[2];       // tire radial springs, left, right
    double VhclTr2Fr0[3][3]; // identity: the frame every vehicle-fixed marker refers to
    // solver arrays
    double A[FourLinkModExtend_nQ * FourLinkModExtend_nQ]; // mass matrix, lower triangle
    double b[FourLinkModExtend_nQ];                        // right-hand side
    double *qppPtr[FourLinkModExtend_nQ];                  // accelerations, coordinate order
    double *qpPtr[FourLinkModExtend_nQ];                   // rates
    double *qPtr[FourLinkModExtend_nQ];                    // coordinates
    double qppWatch[FourLinkModExtend_nQ]; // the accelerations the sub-step count watches
    // map grid over (own, opposite) compression
    int nSteps_qComp;   // compression steps
    int nSteps_qCompC;  // compression steps of the compliance maps
    int nSteps_Frc;     // load steps
    int nSteps_qSteer;  // read by the frame's grid, unused: the axle is not steered
    double qSteer_max;  // [m], likewise
    double qComp_max;   // [m]
    double qCompC_max;  // [m]
    double dqCompOpp;   // opposite compression step of the maps [m]
    double Frc_max;     // [N]
    double Trq_max;     // [N m]
    tBdy Damper[2];     // damper bodies, left, right: only in the carrier mass suggestion
    tBdy Spring[2];     // spring bodies, likewise
    double refal_x0[FourLinkModExtend_nQ];       // base of every static solve
    double refal_x[FourLinkModExtend_nQ];        // the solver's increments on it
    int refal_n;                                 // number of variables
    int nIteration;                              // residual evaluations of the running solve
    int nIterationTot;                           // since New
    double refal_work[FourLinkModExtend_nRefal]; // solver work
    // the solves' work to their bound
    double bound_work[2 * FourLinkModExtend_nQ * FourLinkModExtend_nQ +
                      6 * FourLinkModExtend_nQ + 1];
    // vehicle identity
    int VhclNo;      // trailer number of a trailer's axle, else -1
    tFLMXWork Work;  // intermediate values of the equations
    // how the bodies follow the compressions the vehicle integrates
    tMBSFollow<FourLinkModExtend_nQ> Follow;
    tMBSEnergy Energy; // of the bodies, bushings and plungers
};
