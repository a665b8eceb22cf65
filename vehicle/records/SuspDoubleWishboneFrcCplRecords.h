// Model record of the double-wishbone axle coupled to the body by forces: carriers free in the
// inertial frame, each guided by a lower and an upper wishbone and a steering rod, a stabilizer
// bar free on two mounts of the moving body with a twist and its links; 39 coordinates,
// fourteen bushings. Allocated zeroed, one per instance; its equations
// (vehicle/generated/DoubleWishbone_FrcCpl_LEIF_MS_IF.h) and the axle kind use it.
#pragma once

#include "vehicle/records/SuspDoubleWishboneRecords.h"
#include "vehicle/records/SuspMcPhersonFrcCplRecords.h"

enum {
    DWFrcCpl_nQ = 39,      // generalised coordinates of the axle
    DWFrcCpl_nIn = 7,      // inputs: body yaw, pitch, roll, x, y, z; rack travel
    DWFrcCpl_nFrames = 53, // frames of the kinematic tree (body, rack, bar, both sides)
    DWFrcCpl_MaxChain = 9, // longest chain of coordinates from the inertial frame to a frame
    DWFrcCpl_nBush = 14,   // bushings of the equations
};
static_assert(static_cast<int>(DWFrcCpl_MaxChain) <= static_cast<int>(McPherson_MaxChain),
              "the frame work holds the chains");

// One wheel side. The right side's record has the left's layout, so that the right half of the
// equations is the left's at another offset.
struct tDWFcHalf {
    tDWCarrier WC;                // wheel carrier (Vhcl2Carrier: its design point, body frame)
    tDWWishLow WishLow;           // lower wishbone
    tDWWishUpp WishUpp;           // upper wishbone
    tDWSteerRod StrRod;           // steering rod
    tDWStabiLink StbLink;         // stabilizer link
    tMcPhFcBarHalf StbBar;        // stabilizer half
    tMcPhFcWheel Wheel;           // wheel motion outputs
    double WCStart[3];            // carrier reference at the start of the run, Fr0 [m]
    tMBSMarker Vhcl2WishLowF;     // front lower wishbone bushing point on the body
    tMBSMarker Vhcl2WishLowR;     // rear one
    tMBSMarker Vhcl2WishUppF;     // front upper wishbone bushing point on the body
    tMBSMarker Vhcl2WishUppR;     // rear one
    tMBSMarker Vhcl2Spring;       // upper spring point
    tMBSMarker Vhcl2Damper;       // upper damper point
    tMBSMarker StrRack2StrRod;    // rod bushing point on the rack
    tMBSMarker Vhcl2StBar;        // bar mount on the body (its bushing's pos)
    tBushing BushWishLowF;        // lower wishbone front - body
    tBushing BushWishLowR;        // lower wishbone rear - body
    tBushing BushWishUppF;        // upper wishbone front - body
    tBushing BushWishUppR;        // upper wishbone rear - body
    tBushing BushStrRod;          // steering rod - rack
    tBushing BushStLink;          // link - carrier or lower wishbone (axes on the link)
    tBushing BushStBar;           // bar half - body (bar mount), its axes the bar frame's
    tDWForceLine Spring;          // spring line and its force slots
    tDWForceLine Damper;          // damper and buffer line and its force slots
    double StLinkBush2WC[6];      // link bushing force, torque on the carrier, bushing axes, else 0
    double StLinkBush2WishLow[6]; // the same on the lower wishbone, else 0
};

// The force-coupled double-wishbone axle's model record.
struct tSuspDWFrcCpl {
    // header
    int SuspNo;            // left suspension of the axle; the right one is SuspNo + 1
    int CalcMode;          // SuspMBS_Calc...
    int Integrator;        // SuspMBS_Integ...
    int WithSteering;      // 1: the rack travels by the steering input; 0: it never moves
    int SpringFrcOnWC;     // 1: the springs act on the carriers, 0: on the lower wishbones
    int DamperFrcOnWC;     // 1: the dampers act on the carriers, 0: on the lower wishbones
    int StLinkBushFrcOnWC; // 1: the link bushings end on the carriers, 0: on the lower wishbones
    tDynOSRate OSRate;     // its OSRate member: sub-steps per cycle
    double dano;           // implicitness of the step's matrix
    double danoFrc;        // factor of the forces carried over the step in b
    // the body's motion at RefPointInputSystem (the attachment frame), kept by the axle kind
    tMBSMotion AF;
    double RefPointInputSystem[3]; // the point AF's position and velocity are taken at [m]
    double VhclTr2Fr0[3][3];       // body rotation as the kinematics took it (body points)
    double Ident[3][3];            // identity: the axes of the stabilizer torque, bar axes
    tMBSSide Side[2];              // left, right
    // bodies, force lines, bushings
    tDWFcHalf L;            // left side
    tDWFcHalf R;            // right side
    tMcPhFcBar Bar;         // stabilizer bar
    tMcPhSteerRack StrRack; // steering rack, on the body
    double Trq_y;           // stabilizer torque on the twist [N m]
    tPlunger Plung[2];      // tire radial springs, left, right
    // solver arrays
    double A[DWFrcCpl_nQ * DWFrcCpl_nQ];       // system matrix, lower triangle, row-major
    double b[DWFrcCpl_nQ];                     // right-hand side
    double *qppPtr[DWFrcCpl_nQ];               // accelerations, in the coordinate order
    double *qpPtr[DWFrcCpl_nQ];                // rates
    double *qPtr[DWFrcCpl_nQ];                 // coordinates
    double JacQ_q[DWFrcCpl_nQ * DWFrcCpl_nQ];  // dQ/dq, lower triangle, row-major
    double JacQ_qp[DWFrcCpl_nQ * DWFrcCpl_nQ]; // dQ/dqp, lower triangle, row-major
    double JacQ_u[DWFrcCpl_nQ * DWFrcCpl_nIn]; // dQ/du by the inputs, row-major
    // per-instance work of the equations: two axles computed in turn share nothing
    tMBSWork<DWFrcCpl_nFrames, DWFrcCpl_nQ, DWFrcCpl_nBush, DWFrcCpl_nIn> Work;

    // ---- the axle kind's own (not read by the equations) ----
    int ForceCoupling;         // 1: the body's motion drives the axle, its load goes back
    int AFValid;               // 1 once AF follows the running simulation
    int JacobiOversampling;    // 1: the Jacobian at every sub-step, else at the first
    int Oversampling_TireFrcs; // 1 "rel": the tire's own load plus the plunger's change
    int DisableFrc2SteerRack;  // 1: the rods' lateral force does not reach the body
    int Use_qSteer;            // 1: the maps run over the rack travel (steered form)
    int Use_qCompOpp;          // 1: the maps run over the opposite compression (unsteered form)
    tMBSMotion AFAxle;         // the advance's copy of AF (its rotation)
    double Frc_Susp[3];        // the axle's force on the body, body axes [N]
    double Trq_Susp[3];        // its torque about the body frame's origin [N m]
    double Frc_1[3];           // the force at the reference point [N]
    double Trq_1[3];           // the torque about the reference point [N m]
    tSpline2D_f *KinMapOpp[2]; // steered form: each side's map over (own, opposite compression)
    tMBSStabi Stabi[2];        // the bar halves' levers
    double StabiDisp[2];       // lever deflection of each half [m]
    double StabiArm[2];        // its effective arm [m]
    double SpringRate[2];      // spring length rates [m/s]
    double DampRate[2];        // damper length rates [m/s]
    double Frc2Wheel[2];       // the plungers' last force on the wheels [N]
    double dqCompOpp;          // opposite compression step of the unsteered maps [m]
    double dqCompOppSide[2][SuspKin_n]; // each side's slopes by the opposite compression
    // map grid
    int nSteps_qSteer, nSteps_qComp, nSteps_qCompC, nSteps_Frc;
    double qSteer_max, qComp_max, qCompC_max, Frc_max, Trq_max;
    // static solver, per instance
    double refal_x0[DWFrcCpl_nQ]; // base of every static solve
    double refal_x[DWFrcCpl_nQ];  // the solver's increments on it
    int refal_n;                  // number of unknowns
    int nIteration;               // residual evaluations of the running solve
    int nIterationTot;            // since New
    double refal_work[2 * DWFrcCpl_nQ * DWFrcCpl_nQ + 5 * DWFrcCpl_nQ]; // solver work
    // the solves' work to their bound
    double bound_work[2 * DWFrcCpl_nQ * DWFrcCpl_nQ + 6 * DWFrcCpl_nQ + 1];
};
