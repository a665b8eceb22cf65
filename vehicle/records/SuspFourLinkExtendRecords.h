// Model record of the four-link multibody axle on an elastically mounted subframe: the four-link
// sides (carriers, both wishbones, trailing arms, toe links, stabilizer halves and links) whose
// link bushings and stabilizer bearings sit on a subframe that four bushings hang on the body;
// 15 bodies and two wheels, 44 coordinates, fourteen bushings, the trailing arms' pivot springs.
// Allocated zeroed by the axle's New, one per instance; its equations
// (vehicle/generated/FourLinkExtend_LEIF_MS_IF.h) read and write it, and everything they keep
// from one call to the next lies in it.
#pragma once

#include "vehicle/records/SuspFourLinkRecords.h"
#include "vehicle/records/SuspMcPhersonExtendRecords.h"

enum {
    FourLinkExtend_nQ = 44,      // generalised coordinates of the axle
    FourLinkExtend_nFrames = 56, // frames of the kinematic tree (subframe, both sides)
    FourLinkExtend_MaxChain = 9, // longest chain of coordinates from the vehicle to a frame
    FourLinkExtend_nBush = 14,   // bushings of the equations
    FourLinkExtend_nRefal = FourLinkExtend_nQ * (2 * FourLinkExtend_nQ + 5), // static solver
};
static_assert(+FourLinkExtend_MaxChain <= +McPherson_MaxChain, "the frame work holds the chains");

// Per-instance work of the equations: the kinematics' frames that the dynamics of the same
// sub-step reads, and the Jacobian's own.
using tFLExtWork = tMBSWork<FourLinkExtend_nFrames, FourLinkExtend_nQ, FourLinkExtend_nBush>;

// One side: the four-link side, whose link bushing points Vhcl2WishLow, Vhcl2WishUpp and
// Vhcl2StrRod lie on the subframe (from its reference, subframe axes) and whose stabilizer
// half's Vhcl2StabiBar is its bearing from the subframe reference (subframe axes); the
// trailing arm's bushing stays on the vehicle. Beside it the side's two subframe mounts. The
// right side's record has the left's layout, so that the right half of the equations is the
// left's at another offset.
struct tFLExtHalf {
    tFLHalf H;            // the four-link side
    tMBSMarker SubF2Vhcl; // front mount, subframe end (from the subframe reference)
    tMBSMarker SubR2Vhcl; // rear mount, subframe end
    tMBSMarker Vhcl2SubF; // front mount, vehicle end
    tMBSMarker Vhcl2SubR; // rear mount, vehicle end
    tBushing BushSubF;    // subframe - vehicle, front mount (Subframe.BushFL2Vhcl / FR2Vhcl)
    tBushing BushSubR;    // subframe - vehicle, rear mount (Subframe.BushRL2Vhcl / RR2Vhcl)
};

// The subframe four-link axle's model record.
struct tSuspFourLinkExt {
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
    tFLExtHalf L;            // left side
    tFLExtHalf R;            // right side
    tMcPhExtSubframe Subfrm; // subframe
    double Trq_y;            // stabilizer torque on the left half, about y [N m]
    tPlunger Plung[2];       // tire radial springs, left, right
    double VhclTr2Fr0[3][3]; // identity: the frame every vehicle-fixed marker refers to
    // solver arrays
    double A[FourLinkExtend_nQ * FourLinkExtend_nQ];       // system matrix, lower triangle
    double b[FourLinkExtend_nQ];                           // right-hand side
    double *qppPtr[FourLinkExtend_nQ];                     // accelerations, coordinate order
    double *qpPtr[FourLinkExtend_nQ];                      // rates
    double *qPtr[FourLinkExtend_nQ];                       // coordinates
    double JacQ_q[FourLinkExtend_nQ * FourLinkExtend_nQ];  // dQ/dq, lower triangle, row-major
    double JacQ_qp[FourLinkExtend_nQ * FourLinkExtend_nQ]; // dQ/dqp, lower triangle, row-major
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
    double refal_x0[FourLinkExtend_nQ];       // base of every static solve
    double refal_x[FourLinkExtend_nQ];        // the solver's increments on it
    int refal_n;                              // number of variables
    int nIteration;                           // residual evaluations of the running solve
    int nIterationTot;                        // since New
    double refal_work[FourLinkExtend_nRefal]; // solver work
    // the solves' work to their bound
    double bound_work[2 * FourLinkExtend_nQ * FourLinkExtend_nQ + 6 * FourLinkExtend_nQ + 1];
    // vehicle identity
    int VhclNo;       // trailer number of a trailer's axle, else -1
    tFLExtWork Work;  // intermediate values of the equations, this instance's own
    // how the bodies follow the compressions the vehicle integrates
    tMBSFollow<FourLinkExtend_nQ> Follow;
    tMBSEnergy Energy; // of the bodies, bushings and plungers
};
