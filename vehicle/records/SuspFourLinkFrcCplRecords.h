// Model record of the four-link axle coupled to the body by forces: carriers free in the inertial
// frame, each with its lower and upper wishbone, trailing arm and toe link; a stabilizer bar free
// on two mounts of the moving body with a twist and its links to the lower wishbones; 43
// coordinates, twelve bushings. Allocated zeroed, one per instance; its equations
// (vehicle/generated/FourLink_FrcCpl_LEIF_MS_IF.h) and the axle kind use it.
#pragma once

#include "vehicle/records/SuspFourLinkRecords.h"
#include "vehicle/records/SuspMcPhersonFrcCplRecords.h"

enum {
    FourLinkFc_nQ = 43,      // generalised coordinates of the axle
    FourLinkFc_nIn = 6,      // inputs: body yaw, pitch, roll, x, y, z
    FourLinkFc_nFrames = 58, // frames of the kinematic tree (body, bar, both sides)
    FourLinkFc_nBush = 12,   // bushings of the equations
    FourLinkFc_IntegEE = 2,  // Integrator "EE": explicit sub-steps, no Jacobian
};

// One wheel side. The right side's record has the left's layout, so that the right half of the
// equations is the left's at another offset.
struct tFLFcHalf {
    tFLCarrier WC;             // wheel carrier (Vhcl2Carrier: its design point, body frame)
    tFLWishLow WishLow;        // lower wishbone, carries the stabilizer link's lower end
    tFLBallLink WishUpp;       // upper wishbone
    tFLTrailArm TrlArm;        // trailing arm on its hinge about the carrier's z axis
    tFLBallLink StrRod;        // toe link
    tMcPhFcBarHalf StbBar;     // stabilizer half on the bar frame
    tFLStabiLink StbLink;      // stabilizer link, its bushing to the lower wishbone
    tMcPhFcWheel Wheel;        // wheel motion outputs
    double WCStart[3];         // carrier reference at the start of the run, Fr0 [m]
    tMBSMarker Vhcl2WishLow;   // lower wishbone bushing point on the body
    tMBSMarker Vhcl2WishUpp;   // upper wishbone bushing point on the body
    tMBSMarker Vhcl2TrlArm;    // trailing-arm bushing point on the body
    tMBSMarker Vhcl2StrRod;    // toe-link bushing point on the body
    tMBSMarker Vhcl2StBar;     // bar mount on the body (its bushing's pos)
    tMBSMarker Vhcl2Spring;    // upper spring point on the body
    tMBSMarker Vhcl2Damper;    // upper damper point on the body
    tBushing BushStBar;        // bar half - body (bar mount), its axes the bar frame's
    tDWForceLine Spring;       // spring line and its force slots (carrier, lower wishbone)
    tDWForceLine Damper;       // damper and buffer line and its force slots
    double StLinkBush2WishLow[6]; // the link bushing's force and torque as the step took them
                                  // after the bushing's calculation, bushing axes
};

// The force-coupled four-link axle's model record.
struct tSuspFourLinkFrcCpl {
    // header
    int SuspNo;            // left suspension of the axle; the right one is SuspNo + 1
    int CalcMode;          // SuspMBS_Calc...
    int Integrator;        // SuspMBS_Integ...
    int SpringFrcOnWC;     // 1: the springs act on the carriers, 0: on the lower wishbones
    int DamperFrcOnWC;     // 1: the dampers act on the carriers, 0: on the lower wishbones
    int StLinkBushFrcOnWC; // always 0: the links end on the lower wishbones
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
    tFLFcHalf L;       // left side
    tFLFcHalf R;       // right side
    tMcPhFcBar Bar;    // stabilizer bar
    double Trq_y;      // stabilizer torque on the twist [N m]
    tPlunger Plung[2]; // tire radial springs, left, right
    // solver arrays
    double A[FourLinkFc_nQ * FourLinkFc_nQ];       // system matrix, lower triangle, row-major
    double b[FourLinkFc_nQ];                       // right-hand side
    double *qppPtr[FourLinkFc_nQ];                 // accelerations, in the coordinate order
    double *qpPtr[FourLinkFc_nQ];                  // rates
    double *qPtr[FourLinkFc_nQ];                   // coordinates
    double JacQ_q[FourLinkFc_nQ * FourLinkFc_nQ];  // dQ/dq, lower triangle, row-major
    double JacQ_qp[FourLinkFc_nQ * FourLinkFc_nQ]; // dQ/dqp, lower triangle, row-major
    double JacQ_u[FourLinkFc_nQ * FourLinkFc_nIn]; // dQ/du by the body's pose, row-major
    // per-instance work of the equations: two axles computed in turn share nothing
    tMBSWork<FourLinkFc_nFrames, FourLinkFc_nQ, FourLinkFc_nBush, FourLinkFc_nIn> Work;

    // ---- the axle kind's own (not read by the equations) ----
    int VhclNo;                // vehicle of a trailer axle, -1 otherwise
    int ForceCoupling;         // 1: the body's motion drives the axle, its load goes back
    int AFValid;               // 1 once AF follows the running simulation
    int JacobiOversampling;    // 1: the Jacobian at every sub-step, else at the first
    int Oversampling_TireFrcs; // 1 "rel": the tire's own load plus the plunger's change
    tMBSMotion AFAxle;         // the advance's copy of AF (its rotation)
    double Frc_Susp[3];        // the axle's force on the body, body axes [N]
    double Trq_Susp[3];        // its torque about the body frame's origin [N m]
    double Frc_1[3];           // the force at the reference point [N]
    double Trq_1[3];           // the torque about the reference point [N m]
    tMBSStabi Stabi[2];        // the bar halves' levers
    double StabiDisp[2];       // lever deflection of each half [m]
    double StabiArm[2];        // its effective arm [m]
    double SpringRate[2];      // spring length rates [m/s]
    double DampRate[2];        // damper length rates [m/s]
    double Frc2Wheel[2];       // the plungers' last force on the wheels [N]
    double dqCompOpp[2][SuspKin_n]; // each side's slopes by the opposite compression, last taken
    // map grid
    int nSteps_qSteer, nSteps_qComp, nSteps_qCompC, nSteps_Frc;
    double qSteer_max, qComp_max, qCompC_max, Frc_max, Trq_max;
    // static solver, per instance
    double refal_x0[FourLinkFc_nQ]; // base of every static solve
    double refal_x[FourLinkFc_nQ];  // the solver's increments on it
    int refal_n;                    // number of unknowns
    int nIteration;                 // residual evaluations of the running solve
    int nIterationTot;              // since New
    double refal_work[2 * FourLinkFc_nQ * FourLinkFc_nQ + 5 * FourLinkFc_nQ]; // solver work
    // work of the Newton steps that take every solve on to its bound
    double bound_work[2 * FourLinkFc_nQ * FourLinkFc_nQ + 6 * FourLinkFc_nQ + 1];
};
