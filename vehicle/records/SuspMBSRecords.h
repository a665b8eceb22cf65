// Records of the multibody axles that their generated equations read: body points (markers), the
// motion of a rigid body, the elastic bushing between two markers and the tire's radial spring
// (plunger), with the small records the shared helpers of the force-coupled axles work on. Plain
// records, owned by the axle's model record; Fr0 is the global frame of the axle's equations.
#pragma once

struct tLinMap;

// A point fixed on a body of an axle; bushings, plungers and force lines act between markers.
struct tMBSMarker {
    double rel[3];             // the point from the body's reference point, body axes [m]
    double relAux[3];          // a second body-axes vector the axle may keep here; not read here
    double t_0[3];             // position, Fr0 [m]
    double v_0[3];             // velocity, Fr0 [m/s]
    double omega_0[3];         // the carrying body's angular velocity, Fr0 [rad/s]
    const double (*Tr2Fr0)[3]; // the carrying body's rotation to Fr0 (3x3 row-major); identity
                               // for a point fixed to the vehicle
};

// Motion of a rigid body, all in Fr0; 33 doubles.
struct tMBSMotion {
    double t_0[3];       // position [m]
    double v_0[3];       // velocity [m/s]
    double a_0[3];       // acceleration [m/s^2]
    double Tr2Fr0[3][3]; // body axes to Fr0, row-major
    double r_zyx[3];     // rotation angles about x, y, z, applied z first, then y, then x [rad]
    double rv_zyx[3];    // their rates [rad/s]
    double ra_zyx[3];    // their second derivatives [rad/s^2]
    double omega_0[3];   // angular velocity [rad/s]
    double alpha_0[3];   // angular acceleration [rad/s^2]
};
static_assert(sizeof(tMBSMotion) == 33 * sizeof(double), "tMBSMotion holds 33 doubles");

// One translational axis of a bushing.
struct tBushingAxis {
    int UseChar;   // 1: the spring force comes from Char
    double Stiff;  // stiffness [N/m]; with Char the slope at the last deflection
    tLinMap *Char; // deflection [m] to force [N] (owned), NULL without a table
};

// Elastic joint between a point of the first body and one of the second: three translational
// springs and dampers along the bushing axes and, when RotActive, three rotational ones about
// them. Vectors are x, y, z in the bushing frame unless said otherwise. Frc and Trq act on the
// second end's body; the first carries the opposite load.
struct tBushing {
    int RotActive;             // 1 when a rotational stiffness cT is not 0: angles and torques
    double t[3];               // displacement of the second end from the first [m]
    double v[3];               // relative velocity [m/s]
    double omega[3];           // relative angular velocity [rad/s] (omega form only)
    double t_0[3];             // displacement, Fr0 [m]
    double v_0[3];             // relative velocity, Fr0 [m/s]
    double omega_0[3];         // relative angular velocity, Fr0 [rad/s] (omega form only)
    double r[3];               // relative rotation angles about x, y, z [rad]
    double Frc[3];             // force on the second body [N]
    double Frc_2[3];           // that force in the second body's axes [N] (omega form only)
    double Trq[3];             // torque on the second body [N m]
    double Trq_2[3];           // moment about the second body's reference point, its axes
                               // [N m] (omega form only)
    double Frc_0[3];           // Frc in Fr0 [N]
    double Trq_0[3];           // Trq in Fr0 [N m]
    double wTrq[3];            // weights of the last torque share of the parasitic stiffness
    double wFrc[3];            // weights of the last force share
    tBushingAxis Axis[3];      // translational springs x, y, z
    double k[3];               // translational damping [N s/m]
    double l0[3];              // offset at which the springs are relaxed [m]
    double cT[3];              // rotational stiffness [N m/rad]
    double kT[3];              // rotational damping [N m s/rad]
    double Trq_KO[3];          // constant torque [N m]
    double pos[3];             // bushing point, the axle's input coordinates [m]
    double pntaxis[3];         // a point on the bushing x axis [m]
    double pntplane[3];        // a point in the bushing xy plane [m]
    double TrFrBush2Bdy[3][3]; // columns: the bushing axes in the first body's axes
    double TrFrBush2Fr0[3][3]; // the first body's Tr2Fr0 times TrFrBush2Bdy, per evaluation
};

// The tire's radial spring between the wheel and the road reference, one per wheel.
struct tPlunger {
    double tz0;         // offset of the reference height, from the start solution [m]
    double zRef;        // reference height of the one-dimensional form, Fr0 z [m]
    double vzRef;       // its rate [m/s]
    double Frc;         // force on the wheel [N]
    double NomRadius;   // the tire's nominal radius [m]
    double RimRadius;   // its rim radius [m]
    double RadialStiff; // radial stiffness [N/m]
    double RadialDamp;  // radial damping [N s/m]
    double l0;          // NomRadius - RimRadius: the length at which the force is 0 [m]
    double dz;          // last deflection coordinate [m]
    double vz;          // its rate [m/s]
    double dz0;         // reference state of the incremental three-dimensional form [m]
    double vz0;         // [m/s]
    double FrcOS;       // the force last handed to the wheel carrier in the sub-steps [N]
    // The tire's lateral force in the sub-steps of a force-coupled axle, from the contact
    // point's own lateral motion since the cycle's first sub-step (tMBSTireRef dFy_dvy, dFy_dy):
    double latC[3];     // the carrier's point under the contact then, carrier axes [m]
    double latY0;       // its position along the road's y then, Fr0 [m]
    double latVy0;      // its speed along it then [m/s]
    double latP[6];     // its partial velocities along it: carrier translations, angles z, x, y
    double FrcLat;      // the change of the lateral force handed to the carrier [N]
};

// Where the side's tire meets the road, owned by the tire and reached through the side
// interface (tSuspKnC_IF::FrcCpl.TireRef).
struct tMBSTireRef {
    double P[3];    // contact point, Fr0 [m]
    double Q[3];    // a second point, Fr0 [m]
    double C[3][3]; // contact frame, row-major; its third column is the road normal in Fr0
    // The tire's lateral force's slopes by the contact point's lateral speed [N s/m] and
    // displacement [N/m] (tTireIF dFy_dvy, dFy_dy): the sub-steps take that force implicitly.
    double dFy_dvy, dFy_dy;
    double Fz; // the tire's load of its last step, along the road normal [N] (tTireIF Frc_W z)
};

// The stabilizer lever of a force-coupled axle.
struct tMBSStabi {
    double Ang0;    // design angle of the lever [rad]
    double u[3];    // lever vector, Fr0 [m]
    double Len;     // lever length [m]
    double Ang;     // lever angle of the last evaluation [rad]
    double s[3];    // velocity of the lever end, Fr0 [m/s]
    double w1, w2;  // weights of s x and s z in the angle rate [rad/m]
    double AngRate; // lever angle rate [rad/s]
};

// How the bodies of an axle driven by the vehicle's compressions follow them, from static solves
// about the design position. The vehicle integrates the compressions with its carriers' lumped
// bodies: the inertia of that motion is the vehicle's, and the axle's sub-steps take the motion's
// accelerations as given and integrate only the bodies' departure from it; the plungers damp that
// departure alone. (With the motion's inertia counted again in the axle, its wheels lagged the
// compression by the plunger's time constant, and handed back as compliance that lag fed the
// wheel hop: a negative damping of some 400 N s/m.)
template <int NQ>
struct tMBSFollow {
    double dq[2][NQ];     // each coordinate's change per unit compression of the left, right wheel
    double dzPlung[2][2]; // [side][wheel]: height of the side's plunger point per unit compression
    double qppComp[2];    // the compressions' accelerations of the cycle, left, right [m/s^2]
    double acc[NQ];       // the coordinates' accelerations in that motion
    double qAt[2], qpAt[2]; // the compressions and rates the bodies' motion has reached [m, m/s]
    int Seeded;           // 1 once the sub-steps started from the equilibrium of their inputs
};

// The energies of an axle's bodies, bushings and plungers after a cycle's sub-steps (in the
// state of their last kinematics) [J]; quantities "Energy.Kin", "Energy.Grav", "Energy.Elastic".
struct tMBSEnergy {
    double Kin;     // the bodies' kinetic energy
    double Grav;    // their weights' potential over the axle frame's origin
    double Elastic; // the bushings' and plungers' springs
};

// State of a moving average over a ring of n values.
struct tMBSSmooth {
    int n;   // ring length
    int idx; // where the next value goes
};

// Frame-wise intermediate values of a kind's equations (axle frame axes): what the kinematics
// leaves for the dynamics of the same sub-step, with room for NC chain coordinates. Chain
// columns follow the frame's chain of coordinates from the vehicle outwards.
template <int NC>
struct tMBSFrameWorkOf {
    double R[3][3];   // rotation to the axle frame
    double o[3];      // origin [m]
    double v[3];      // origin velocity [m/s]
    double w[3];      // angular velocity [rad/s]
    double a0[3];     // origin acceleration at qpp = 0 [m/s^2]
    double al0[3];    // angular acceleration at qpp = 0 [rad/s^2]
    double JV[NC][3]; // origin velocity per unit rate of each chain coordinate
    double Jw[NC][3]; // angular velocity per unit rate of each
};

// A bushing's ends as the Jacobian's sums take them where no input of the body's motion changes
// them (vehicle/generated/MV_Kernel.h, ax_Jacobi): their frames, points and velocities, the
// second's position and velocity from the first's and the bushing's axes.
struct tMBSBushEnds {
    int f[2];
    double pe[2][3], ve[2][3];
    double Dl[3], Dd[3];
    double B[3][3];
};

// What the steps of the equations of an axle of NQ coordinates, NU bushings and NI inputs of the
// body's motion work in beside the frames (vehicle/generated/MV_Kernel.h): in the record, never
// on the stack, so that an axle starts and runs on a thread of a small stack (64 kB). One step
// at a time uses it, each writing what it reads.
template <int NQ, int NU, int NI>
union tMBSStepWork {
    struct {
        double K[NQ][NQ], D[NQ][NQ]; // the sums of dQ/dq and dQ/dqp
        double X[NQ][NI];            // and of dQ/du
        double dDd[NU][NQ][3];       // each bushing's relative velocity by each coordinate
        double dIn[NU][NI][2][3];    // its axes' share of position and velocity by each input
        tMBSBushEnds ends[NU];
    } Jac;
    struct {
        double M[NQ][NQ], b[NQ], x[NQ]; // the step's system and its solution
    } Sys;
};

// Per-instance work of the equations of an axle of NF frames, NQ coordinates, NU bushings and
// chains of NC coordinates at the most whose Jacobian runs its own kinematics once at the state:
// two axles computed in turn never share a temporary.
template <int NF, int NQ, int NC, int NU>
struct tMBSJacWork {
    tMBSFrameWorkOf<NC> F[NF];  // the frames of the last kinematics
    tMBSFrameWorkOf<NC> JF[NF]; // the Jacobian's own kinematics at the state
    double q[NQ];               // coordinates the last kinematics ran on
    double qp[NQ];              // their rates
    tMBSStepWork<NQ, NU, 1> Step;
};
