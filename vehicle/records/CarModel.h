// The car state shared by the vehicle subsystems: the frame record, the least wheel-suspension
// record the body equations read and write, and the car state `car` itself. Plain records only;
// the car model, the suspension and the tires add their members as they are built.
#pragma once

#include "core/num/Bdy.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/records/SuspPower.h"
#include "vehicle/records/VhclFrameRecords.h"

#include <cstddef>

struct tLinMap;
struct tHydromount; // vehicle/body: a hydro mount
struct tTire; // vehicle/tire: one tire slot (main or twin)

// Kinematic state of one frame; vectors in Fr0 coordinates unless the suffix says otherwise.
// The body equations read and write the members up to ra_zyx; the layout of the 78 doubles is
// fixed because other models address the members by offset.
struct tFrameMotion {
    double t_0[3];       // position of the origin [m]
    double v_0[3];       // velocity of the origin [m/s]
    double a_0[3];       // acceleration of the origin [m/s^2]
    double omega_0[3];   // angular velocity [rad/s]
    double alpha_0[3];   // angular acceleration [rad/s^2]
    double Tr2Fr0[3][3]; // rotation, row-major: Fr0 coordinates = Tr2Fr0 * frame coordinates
    double r_zyx[3];     // body angles roll, pitch, yaw (used by Fr1) [rad]
    double rv_zyx[3];    // their rates [rad/s]
    double ra_zyx[3];    // their accelerations [rad/s^2]
    double ex_0[3];      // x axis of the frame, unit vector
    double ey_0[3];      // y axis of the frame, unit vector
    double Aux[3];       // car model's use
    double v_1[3];       // velocity in the frame's axes [m/s]
    double a_1[3];       // acceleration in the frame's axes [m/s^2]
    double omega_1[3];   // angular velocity in the frame's axes [rad/s]
    double alpha_1[3];   // angular acceleration in the frame's axes [rad/s^2]
    // ---- the car cycle's signals: the transpose of Tr2Fr0 is kept in ex_0, ey_0, Aux (its
    // rows, Fr0 -> frame axes), the gravity in the frame's axes here ----
    double g_1[3];       // gravity (0, 0, -9.806) of Fr0 in the frame's axes [m/s^2]
    double Ext[21];      // further members of the car model
};
static_assert(sizeof(tFrameMotion) == 78 * sizeof(double), "tFrameMotion holds 78 doubles");
static_assert(offsetof(tFrameMotion, Tr2Fr0) == 15 * sizeof(double));
static_assert(offsetof(tFrameMotion, ex_0) == 33 * sizeof(double));
static_assert(offsetof(tFrameMotion, v_1) == 42 * sizeof(double));

// One wheel-suspension record (one per wheel slot). The members below are those the body
// equations read and write; the suspension adds its own as it is built.
struct tSuspMod {
    int iTire;              // vehicle tire number of the slot (FL 0, FR 1, RL 2, RR 3, ...)
    double q0;              // wheel travel [m]
    double q0p;             // its rate [m/s]
    double q0pp;            // its acceleration [m/s^2]
    double CoM_Design_1[3]; // design position of the carrier's centre of mass, Fr1 [m]
    tFrameMotion C;         // wheel-carrier frame, origin at the carrier's centre of mass
    tBdy Carrier;           // wheel-carrier body, inertia in the axes of C
    // ---- from the suspension kinematics of the cycle (Fr1 axes) ----
    double Tr2Fr1[3][3];    // rotation of the carrier relative to Fr1, row-major
    double dCoM_1[3];       // displacement of the centre of mass from its design position [m]
    double dCoM_dq0_1[3];   // partial velocity of the centre of mass with respect to q0 [-]
    double dOmega_dq0_1[3]; // partial angular velocity with respect to q0 [rad/m]
    double c_1[3];          // velocity-product part of the CoM's acceleration rel. Fr1 [m/s^2]
    double d_1[3];          // velocity-product part of the angular acceleration rel. Fr1 [rad/s^2]
    // Motion of the carrier relative to Fr1 that the suspension prescribes besides q0 (the
    // steering of a steered wheel); zero for a wheel that is not steered.
    double vSteer_1[3];     // velocity of the centre of mass relative to Fr1 [m/s]
    double omegaSteer_1[3]; // angular velocity relative to Fr1 [rad/s]
    double aSteer_1[3];     // acceleration of the centre of mass relative to Fr1 [m/s^2]
    double alphaSteer_1[3]; // angular acceleration relative to Fr1 [rad/s^2]
    // ---- from the suspension forces of the cycle ----
    double GenFrc0;    // generalised suspension force on q0 [N]
    double Frc2C_2[3]; // resultant force on the carrier at its centre of mass, C axes [N]
    double Trq2C_2[3]; // resultant torque on the carrier, C axes [Nm]
    // ---- tire-contact blocks of the main and the twin tire (the tire calls fill them) ----
    struct {
        double P_t_0[3];    // contact point P, Fr0 [m] ("Car.C%s.P.t_0")
        double P_v01_W[3];  // velocity of P, tire axes [m/s]
        double FrcC[3];     // tire force at the wheel carrier, C axes [N] ("Tire.FrcC")
        double TrqC[3];     // tire torque at the wheel carrier, C axes, y 0 [Nm] ("Tire.TrqC")
        double Frc_W[3];    // tire force, tire axes [N] ("Tire.Frc_W")
        double Trq_W[3];    // tire torque, tire axes [Nm] ("Tire.Trq_W")
        double Trq_T2W;     // tire torque on the wheel about its spin axis [Nm]
        // How Trq_T2W moves over the next step (the tire's dFx_dRotv, dFx_dt on its lever): its
        // fall with the spin speed [Nm s/rad] and its rate of change from the contact point's
        // change of speed [Nm/s]; the wheel-spin steps take them implicitly.
        double TrqDamp_T2W, TrqRate_T2W;
        double Lever;       // lever of Frc_W's x about the spin axis in Trq_T2W [m]
        double CP_0[3];     // wheel centre to P, Fr0 [m]
        double Z_W_0[3];    // road normal at P (z axis of the tire frame), Fr0
        double Radius;      // wheel centre to P as the contact-point step found it [m]
        char onRoad;        // 0 off the road, 1 on it, 2 on its edge
    } TireCont[2];
    double Trq_B2C;        // brake torque on the carrier [Nm] ("Car.C%s.Trq_B2C")
    double Trq_DL2C;       // drive-line torque on the carrier [Nm]
    double Trq_WhlBearing; // wheel-bearing torque [Nm]
    // ---- from the vehicle data set (body set-up) ----
    double WhlDesign_1[3]; // design position of the wheel centre, Fr1 [m]
    tBdy Wheel;            // wheel body, centre of mass at the wheel centre, Fr1
    // Twin tires: (0, |wheel y - carrier y|, 0), how far each tire sits beside the carrier,
    // in C; zero for a single tire [m].
    double TwinOffset[3];
    // ---- wheel spin, integrated by the car cycle ----
    double Rot;  // wheel rotation angle [rad]
    double Rotv; // its speed [rad/s]
    double Rota; // its acceleration [rad/s^2] (the suspension's generalised forces)
    // 1: the carrier is fixed to the body ("Susp<W>.CarrierFixed"): in the state Simulate its
    // travel and the wheel's spin are held at 0 and its wrench goes to the body directly.
    int CarrierFixed;
    // ---- steering coordinate of the slot (the steering's hand-over, car_Steering2car) ----
    double qSteer;   // steering coordinate (rack travel) [m]
    double qSteerp;  // its rate [m/s]
    double qSteerpp; // its acceleration [m/s^2]
    // ---- the slot's load on the steering (suspension; the steering's input step reads it) ----
    double GenFrc2;   // generalised force on the steering coordinate q2: on the steering [N]
    double GenInert2; // inertia of the carrier reduced to q2: of the wheel on the steering [kg]
    // ---- tires of the slot: main and twin (the car's tire table), NULL where none ----
    tTire *Tire[2];
    // ---- drive torque of the slot (the power train's hand-over, car_PowerTrain2car) ----
    double Trq_Drive; // drive torque on the wheel about its spin axis [Nm]
    // ---- kinematics and compliance of the axle container (the axle's kinds write them) ----
    int SuspNo;          // suspension number (= tire number of the wheel; odd: right)
    tSuspMod *Opp;       // the other wheel of the axle
    double q1, q1p, q1pp; // opposite wheel's compression, while the kinematics uses it
    double ShiftOut;     // lateral wheel shift added to ty [m]
    // position vectors in the SuspKin_* order; total = kinematics + compliance + external
    double Kin_kin[SuspKin_n];
    double Kin_com[SuspKin_n];
    double Kin_ext[SuspKin_n]; // written by other modules
    double Kin_tot[SuspKin_n];
    // velocity vectors: kinematic (sum dq_i qi_p), external (0..5; 6..9 the rates of the
    // compliance and external element lengths), total (6..9 the element velocities)
    double Vel_kin[SuspKin_n];
    double Vel_ext[SuspKin_n];
    double Vel_tot[SuspKin_n];
    double dq0[SuspKin_n], dq1[SuspKin_n], dq2[SuspKin_n]; // derivatives by q0, q1, q2
    double dTransl_dq[3][3]; // translational partial velocities by q0, q1, q2, frame 1 [-]
    double dOmega_dq[3][3];  // rotational partial velocities by q0, q1, q2, frame 1 [rad/m]
    const tFrameMotion *BdyFrame; // mounting body frame (Fr1 of the car body), NULL: car.Fr1
    tSuspKnC_IF KnCIF;       // run-time interface of the side's kinds
    tSuspKnC_CfgIF KnCCfgIF; // configuration record of the side's kinds
    // The bodies KnCCfgIF points its kinds to, as the data set gives them (before the wheel
    // joins Carrier): the wheel with all of its inertia at the wheel centre, the twin wheel
    // mirrored about the carrier (mass 0 without twin tires), the carrier alone; Fr1.
    tBdy KnCWheel, KnCTwinWheel, KnCCarrier;
    int Flags;               // coordinates used: SuspMod_Use_q0 | _q1 | _q2 (never cleared)
    int JointType;           // SuspJoint_*
    int FrcFrame;            // SuspFrcFrame_*
    double CastorAng, CastorOffset;   // steering axis [rad, m]
    double KingpinAng, KingpinOffset; // [rad, m]
    double SteerAxisGnd_0[3];   // steering axis' ground point, Fr0 [m]
    double CompAxisDir_0[3];    // compression axis: unit direction (0 when degenerate), Fr0
    double CompAxisPnt_0[3];    // ... and a point on it, Fr0 [m]
    double Pole_0[3];           // roll-centre pole, Fr0 [m]
    double Frc2C_1[3], Trq2C_1[3]; // carrier wrench, frame 1 [N, N m]
    double Frc2C_W[3], Trq2C_W[3]; // carrier wrench, contact frame of the tire [N, N m]
    // External loads on the carrier at its centre of mass, written by other modules (and
    // through direct access): force in Fr0, frame 1 and carrier axes, torque in frame 1 and
    // carrier axes [N, N m].
    double Frc2CExt_0[3], Frc2CExt_1[3], Frc2CExt_2[3];
    double Trq2CExt_1[3], Trq2CExt_2[3];
    double TrqGyro_2[3];            // gyroscopic torque of the spinning wheel, carrier axes [N m]
    double FixFrc_1[3], FixTrq_1[3]; // wrench a fixed carrier hands to the body, frame 1 [N, N m]
    double GenFrc1;                 // generalised force on the opposite compression q1 [N]
    double GenInert0, GenInert1;    // inertia of the carrier reduced to q0, q1 [kg]
    // ---- force elements of the wheel (the force-element front ends and their orchestration) ----
    struct tFrcElBlock {
        // One element: Off forces Frc to 0 before the totals; Frc is the force of the instance
        // that computes the element, Frc_ext the external share, Frc_tot the total passed on,
        // Frc_tot_q its generalised-force shares on q0, q1, q2 [N]; l and v the element's
        // length and rate as the kinematics gives them [m, m/s].
        struct tSuspModFrcEl {
            int Off;
            double Frc, Frc_ext, Frc_tot;
            double Frc_tot_q[3];
            double l, v;
        };
        struct {
            int Off;
            int SpringStartCond; // 1 while the start conditions are to find the force-free length
            double Frc, Frc_ext, Frc_tot;
            double Frc_tot_q[3];
            double l, v;
        } Spring;
        tSuspModFrcEl ParStiff, ParFric; // parasitic stiffness and friction (share on q0 only)
        tSuspModFrcEl TopMnt;            // l, v: the top mount's state of the last step
        tSuspModFrcEl Damp, Buffer, Stabi;
        double AxleFrc;            // vertical force at the wheel equivalent to the force on q0 [N]
        int ParasiticStiffPresent; // 1: the wheel has a parasitic stiffness instance of its own
        int ParasiticFricPresent;  // 1: ... a parasitic friction instance
        double tz, tzv;            // the carrier's total vertical position [m] and velocity [m/s]
        struct tSusp_FrcElWheel *Wheel; // the element front ends (owner links it), or NULL
    } FrcEl;
};

enum { CarModel_nSuspMod = 12, CarModel_nJack = 4, CarModel_nEqn = 32 };

// A body mounted on the body frame with the centre-of-mass position the equations use, a copy
// of the record's position that the car model refreshes whenever it changes the bodies.
struct tCarBdy {
    tBdy Bdy;
    double pos_Eq[3]; // centre of mass used by the equations, Fr1 [m]
};

enum { CarModel_nEMB = 3 }; // elastically mounted cab, platform, engine (in this order)
enum {
    CarModel_AxleF = 0, // track-width slots
    CarModel_AxleR = 1,
    CarModel_AxleF2 = 2,
    CarModel_AxleR2 = 3,
    CarModel_AxleR3 = 4,
    CarModel_AxleR4 = 5
};

// Motion of a point that rides on a body frame: position, velocity, acceleration in Fr0 and
// in the frame's axes (the first six members of tCarConBdy, in the same order).
struct tCarPntMotion {
    double t_1[3]; // position relative to the frame origin, frame axes [m]
    double t_0[3]; // position, Fr0 [m]
    double v_1[3]; // velocity, frame axes [m/s]
    double v_0[3]; // velocity, Fr0 [m/s]
    double a_1[3]; // acceleration, frame axes [m/s^2]
    double a_0[3]; // acceleration, Fr0 [m/s^2]
};

// A point fixed on a body frame, where the sensor framework mounts a body sensor.
struct tCarBdyPoint {
    int mount;     // mount-frame index (200 Fr1A, 201 Fr1B, ...)
    double pos[3]; // Fr1 [m]
    double rot[3]; // orientation of the sensor's axes [rad]
};

// Where a power-train component sits.
struct tCarPTAssembly {
    int mountFrame; // mount-frame index
    double pos[3];  // Fr1 [m]
    double ori[3];  // orientation [rad]
};

// One direction of a mount force element, or one generalised component of a mounting.
struct tCarEMB_FrcEl {
    int Kind; // 0 Coeff, 1 Curve, 2 DVA, 3 User, 4 Hydromount
    double (*UserFunc)(double, double, double, double); // kind User: F = fn(dt, l, v, dt)
    tLinMap *Spring, *Damper; // kind Curve: force over deflection / over its rate
    double c, cAmplify;       // stiffness [N/m or Nm/rad] and its factor
    double d, dAmplify;       // damping [Ns/m or Nms/rad] and its factor
    double x0;                // deflection at zero spring force [m or rad]
    double F0;                // static preload [N or Nm]
    double l, v, F;           // deflection, its rate, force
    tHydromount *Hydro;       // kind Hydromount, NULL otherwise
};

// A mount force element: three directions between a point on the vehicle body and one on the
// mounted body.
struct tCarEMB_Frc {
    tCarEMB_FrcEl El[3];  // directions X, Y, Z
    tCarBdyPoint BdyPnt;  // on the mounted body: mount 300..302, pos in its frame axes from J [m]
    tCarBdyPoint VhclPnt; // on the vehicle body: mount 200 (Fr1 axes) or 201 (B's axes) [m]
    double R_elem[3][3];  // directions relative to the vehicle-side frame, column k direction k
};

// A force with its point of attack, as the body equations read it.
struct tCarEMBFrcPnt {
    double Frc[3]; // force, Fr0 axes [N]
    double pos[3]; // point of attack, axes and origin of the body it acts on [m]
};

enum { CarEMB_nFrc = 5, CarEMB_nGen = 5 };

// An elastically mounted component (cab, platform, engine) with its masses, its five
// coordinates relative to its joint point J and its mounting; "_J": relative to J.
struct tCarEMB {
    int Mounted;              // 1 when the component is elastically mounted
    int Kind;                 // 2 GenFrc, 3..5 force elements; 0 when not mounted
    tFrameMotion Fr;          // FrCab, FrPlf, FrEng (mount frames 300, 301, 302)
    double JointPos[3];       // joint point J, axes and origin of the carrying part [m]
    double Ori[3];            // engine: angles of its own axes VFr [rad]
    double TrVFr2FrM[3][3];   // rotation VFr -> mount frame (identity unless the engine's Ori)
    tBdy Bdy, Bdy_J;          // the component itself (engine: with the bodies mounted on it)
    tBdy TrimLoad, TrimLoad_J; // trim loads on cab or platform
    double TrimLoad_posEq[3]; // TrimLoad_J's centre of mass as the equations take it [m]
    tBdy VhclLoad, VhclLoad_J; // vehicle loads on cab or platform
    tBdy VhclLoadRec[4];
    // Coordinates: translation of the frame origin from J along the carrying part's axes, roll
    // about its x axis, then pitch about the turned y axis.
    double t[3], v[3], a[3];  // [m, m/s, m/s^2]
    double rx, ry;            // [rad]
    double rvx, rvy;          // [rad/s]
    double rax, ray;          // [rad/s^2]
    tCarEMB_FrcEl GenFrcEl[CarEMB_nGen]; // kind GenFrc: x, y, z, roll, pitch
    // Minus the forces of the five generalised components, in the order x, y, z, roll, pitch,
    // as the equations read them; the sixth stays 0 (the third torque component).
    double GenFrcNeg[6];
    tCarEMB_Frc Frc[CarEMB_nFrc]; // kinds 3..5: the first Kind elements act
    tCarEMBFrcPnt FrcPnt[CarEMB_nFrc];     // on the mounted body, pos in its frame axes
    tCarEMBFrcPnt FrcPntBdy[CarEMB_nFrc];  // vehicle side on Fr1, pos Fr1 axes from Fr1's origin
    tCarEMBFrcPnt FrcPntBdyB[CarEMB_nFrc]; // vehicle side on Fr1B, pos B's axes from its origin
};

// The force-coupled axle's action on the body (front 0, rear 1).
struct tCarFrcCpl {
    double PoA[3];   // point of attack, Fr1 [m]
    double Frc_1[3]; // force on the body, Fr1 axes [N]
    double Trq_1[3]; // torque on the body, Fr1 axes [Nm]
};

// Parameters of the joint between the body parts A and B (flexible body only).
struct tCarFlexJoint {
    int Mode;           // 0 none, 1 coefficients, 2 torque maps
    double k[3];        // stiffness about x, y (z 0) [Nm/rad]
    double d[3];        // damping about x, y (z 0) [Nms/rad]
    double kAmplify[3]; // factors of k about x, y (z 0)
    double dAmplify[3]; // factors of d about x, y (z 0)
    double dMap[3];     // damping in the map mode [Nms/rad]
    tLinMap *Map[3];    // torque over angle about x, y (map mode); z unused
};

// One vehicle load as the public car record shows it ("Car.Load.<k>.*").
struct tCarLoadOut {
    int mount;     // 0 part A, 1 part B, 2 cab, 3 platform
    double mass;   // [kg]
    double pos[3]; // centre of mass, Fr1 [m]
};

// Virtual wrench on one body part, set from outside and by the suspension.
struct tCarVirtual {
    double PoA[3];   // point of attack, Fr1 [m]
    double Frc_1[3]; // force in the part's axes [N]
    double Trq_1[3]; // torque in the part's axes [Nm]
};

// A jack under the body.
struct tCarJack {
    double pos[3];         // mount position of its body sensor, Fr1 [m]
    double Frc_0[3];       // lifting force, Fr0 axes [N]
    tRoadEvalHdl RoadEval; // road query "Jack %d" of the test run, or NULL
    char RoadPntKnown;     // 1 once the road point under the jack is known
    double RoadPnt[3];     // that road point, Fr0 [m]
    double tz;             // present lift height [m]
};

// ---- start condition of a test run (read at every vehicle build, used by the static
// equilibrium) ----

// Substitute characteristic of a suspension force element during the preparation phases.
struct tSuspSubstModel {
    int Kind;       // 0 linear stiffness, 1 characteristic map
    tLinMap *Map;   // force over deflection (owned by the force element), or NULL
    double c;       // stiffness [N/m]
    double l0;      // length at zero force [m]
    double Amplify; // factor on the force
};

enum tCarStartCondKind { CarStartCond_Default = 0, CarStartCond_SubstModel = 1, CarStartCond_Value = 2 };

struct tCarStartCondWheel {
    double q[3];        // start values of q0, q1, q2
    double SpringParam; // start-condition parameter of the wheel's spring
    struct {
        unsigned char on; // 1: in force during the preparation phases
        tSuspSubstModel m;
    } Spring, Parasitic, Damper, Stabi;
    struct {
        unsigned char on;
        tSuspSubstModel m[2];
    } Buffer;
    unsigned char rotvGiven; // 1: the wheel speed must come from the parameters
    double rotv;             // start rotation speed of the wheel [rad/s]
};

struct tCarStartCond {
    int Kind;            // tCarStartCondKind
    double Fr1_v_0[3];   // start velocity of Fr1, unrotated vehicle axes [m/s]
    double Fr1_t_0[3];   // start position offset of Fr1 [m]
    double Fr1_r_zyx[3]; // start rotation of Fr1: roll, pitch, yaw [rad]
    double Fr1B_r[3];    // start twist of part B against A (x, y) [rad]
    struct {
        double t[3]; // position [m]
        double r[3]; // rotation, x and y used [rad]
    } EMB[CarModel_nEMB]; // cab, platform, engine
    tCarStartCondWheel Wheel[CarModel_nSuspMod];
};

// The spring of a wheel as the start conditions see it: its start-condition parameter and
// the flag that makes that parameter an unknown of the equilibrium (1), both owned by the
// suspension; NULL where the spring has none.
struct tCarStartCondSpring {
    double *Param;
    int *Flag;
};

// The internal car state. The car model, the suspension and the tires add their members as
// they are built; the body equations read and write only the members up to B, the body
// set-up fills those after B.
struct tCarModel {
    double dt;         // step size of the car [s]
    tFrameMotion Fr1;  // body frame (front part A)
    tFrameMotion Fr1B; // frame of the rear body part B
    struct {
        struct {
            double pos[3]; // joint between Fr1 and Fr1B, Fr1 [m]; zero for the rigid body
        } JointFr1Fr1B;
        double Trq_B2A[3]; // torque of part B on part A at the joint, Fr1 axes (x, y) [Nm]
    } Flex;
    tCarBdy BdyA;                        // body part A
    tCarBdy TrimLoadA;                   // trim loads on part A
    tCarBdy VhclLoadA;                   // vehicle loads on part A (the equations take Bdy.pos)
    tCarBdy BdyB;                        // body part B
    tCarBdy TrimLoadB;                   // trim loads on part B
    tCarBdy VhclLoadB;                   // vehicle loads on part B (the equations take Bdy.pos)
    tSuspMod SuspMod[CarModel_nSuspMod]; // per wheel slot, in the vehicle's tire order
    struct {
        double Frc_1[3];    // aerodynamic force, Fr1 axes [N]
        double Trq_1[3];    // aerodynamic torque, Fr1 axes [Nm]
        double RefPnt_1[3]; // point the force acts at, Fr1 [m]
    } Aero;
    struct {
        double pos[3];     // mount position of the hitch's body sensor, Fr1 [m]
        double Frc2Car[3]; // force of the trailer on the car, Fr0 axes [N]
        double Trq2Car[3]; // torque of the trailer on the car, Fr0 axes [Nm]
    } Hitch;
    tCarJack Jack[CarModel_nJack]; // front left, front right, rear left, rear right
    double Trq_Supp2Bdy1[3];       // power-train support torque on part A, Fr1 axes [Nm]
    double Trq_Supp2Bdy1B[3];      // power-train support torque on part B, Fr1 axes [Nm]
    double Trq_Supp2BdyEng[3];     // support torque on the engine (x, y; z 0), FrEng axes [Nm]
    tCarFrcCpl FrcCpl[2];          // force-coupled front and rear axle on the body
    tCarBdy BdyAFrcCpl;            // body part A as the force-coupled variants move it
    tCarVirtual Virtual;           // virtual wrench of part A
    tCarVirtual VirtualB;          // virtual wrench of part B (in Fr1B axes)
    // The body equations A * qpp = B: lower triangle of the first n rows, row stride 32, with
    // B right after A (other models address both as one block).
    double A[CarModel_nEqn][CarModel_nEqn];
    double B[CarModel_nEqn];
    // ---- vehicle frames: the connected bodies they read, the frames and the road sensor ----
    struct {
        tCarConBdy ConBdy1;         // both body parts with their loads ("car.ConBdy1.")
        tCarConBdy ConA;            // body part A with its loads; axle-frame view "Car.ConA."
        tCarConBdy ConB;            // body part B with its loads (flexible body), "Car.ConB."
        tVhclFrame FrX;             // axle frame
        tVhclFrame FrH;             // horizontal frame
        double v_H[3];              // velocity of ConBdy1 in FrH axes [m/s] ("Car.Con.v_H")
        double a_H[3];              // its acceleration in FrH axes [m/s^2] ("Car.Con.a_H")
        double v_H_xy;              // horizontal speed [m/s] ("Car.Con.v_H.xy")
        tFARoadSensor FARoadSensor; // front-axle road sensor (road frame FrR)
    } Frames;
    // ---- read from the vehicle data set by the body set-up (positions Fr1) ----
    double TrackRadius_max;       // largest track radius [m]
    struct {
        double Roll;  // largest roll angle [rad]
        double Pitch; // largest pitch angle [rad]
    } Limit;
    int TrqT2W_withEffRollRadius; // tire torque to wheel with the effective rolling radius
    int DummyTestRun;             // the test run builds no power-train assemblies
    tBdy Body;                    // the vehicle body as read (parts A and B together)
    double BodyCoM_D[3];          // its centre of mass, FrD: default of later positions [m]
    tCarFlexJoint FlexJoint;      // parameters of the joint between parts A and B
    tCarEMB EMB[CarModel_nEMB];    // cab, platform, engine (the body equations read them)
    struct {
        tBdy A, B; // body part + its trim loads + the components it carries
    } Comp;
    struct {
        tBdy A, B; // Comp with the vehicle loads
    } CompLoad;
    tBdy ConBdy1;                      // CompLoad.A + CompLoad.B
    tBdy Unloaded;                     // Comp.A + Comp.B
    struct {
        tBdy A; // CompLoad.A + the wheel carriers of slots 0, 1
        tBdy B; // CompLoad.B + the wheel carriers of the other slots
    } WithWhl;
    tBdy GenBdy1;                      // the vehicle total: WithWhl.A + WithWhl.B
    tBdy VhclLoadRecA[4];              // the single vehicle loads on part A
    tBdy VhclLoadRecB[4];              // the single vehicle loads on part B
    tCarLoadOut Load[4];               // the vehicle loads as the public car record shows them
    tCarBdyPoint HitchPnt;             // "Hitch" (default mount Fr1B)
    tCarBdyPoint PoI;                  // point of interest (mount Fr1A)
    tCarBdyPoint JackPnt[CarModel_nJack]; // jack points FL, FR (Fr1A), RL, RR (Fr1B)
    tCarBdyPoint CompLoadPntA, CompLoadPntB, ConBdy1Pnt, GenBdy1Pnt; // on the composites
    struct {
        double pos[3];    // aerodynamic marker [m]
        double dist2Skin; // its distance to the rear end of the outer skin [m]
    } AeroMarker;
    struct {
        tCarPTAssembly Engine, EngineTank, Motor, Gearbox[12], MotorN[CarModel_nSuspMod],
            BattLV[2], BattHV[2]; // MotorN[k]: "Motor<k>", k = 1 .. wheels - 1
    } PTA;
    struct {
        double c[3];    // jack stiffness x, y, z [N/m]
        double k[3];    // jack damping x, y, z [Ns/m]
        double tzv_max; // largest lift speed [m/s]
    } JackPar;
    // Track widths in the order front, rear, front2, rear2, rear3, rear4 (CarModel_Axle*).
    struct {
        double w;   // [m]; 0 when the wheels of the axle coincide
        double inv; // 1 / w; 1 for w = 0
    } TrackWidth[6];
    double TrackWidthMean; // mean over the axles of the vehicle [m]
    struct {
        double FrontCenter[3]; // mean of the front wheels' design positions [m]
        double RearCenter[3];  // mean of the rear wheels' design positions [m]
        double xFront;         // front axle centre x minus point-of-interest x [m]
        double xRear;          // rear axle centre x minus point-of-interest x [m]
        double WheelBase;      // xFront - xRear [m]
        double lf;             // |x distance| of GenBdy1's centre of mass to the front centre [m]
        double lr;             // the same to the rear centre [m]
    } Axle;
    // Centre-of-mass positions as the start conditions take them [m].
    struct {
        double BdyA[3], BdyB[3], TrimLoadA[3], TrimLoadB[3], CabTrim[3], PlfTrim[3], Eng[3],
            Eng_J[3];
    } SC_1;
    // ---- signals of the cycle: composite-body motion, outputs the public record shows ----
    tCarPntMotion GenBdy1Mot;   // the vehicle total's centre of mass ("car.GenBdy1.")
    double GenBdy1_omega_0[3];  // angular velocity of GenBdy1, Fr0 [rad/s]
    double GenBdy1_alpha_0[3];  // its angular acceleration, Fr0 [rad/s^2]
    tCarPntMotion PoIMot;       // motion of the point of interest
    tCarPntMotion HitchMot;     // motion of the hitch point
    double AeroRefPnt_0[3];     // aerodynamic reference point, Fr0 [m]
    struct {
        double vres_1[3]; // resulting air velocity, Fr1 axes [m/s]
        double tau_1;     // flow angle [rad]
        double tau2_1;    // second flow angle [rad]
    } AeroOut;
    double Trq_B2A_ext[2];      // external part of the joint torque, x and y [Nm]
    int TwinTiresOn[4];         // twin switches of AxleR, AxleR2, AxleR3, AxleR4
    double RatioAxleF2;         // steer ratio of the second front axle to the first
    struct {
        int State;             // 1 while the slot car is held on its slot ("SlotCar.State")
        tRoadEvalHdl RoadEval; // route query "SlotCar", or NULL (no route)
        double Pos_x;          // x of the slot guide point, Fr1 [m]
        double DevDist;        // last lateral deviation from the route [m]
        double Tang[3];        // last route tangent, Fr0
        double LatVec[3];      // last lateral unit vector, Fr0
        double Extra[3];       // the further vector of the last result
    } SlotCar;
    double sRoadStart; // route coordinate of the test run's start [m]
    // User hooks around the body equations (Set_UserCarMVPreFunc / PostFunc), NULL: none.
    void (*UserMVPreFunc)(double *state12); // v_0, t_0, r_zyx, rv_zyx of Fr1; copied back
    void (*UserMVPostFunc)(double *acc6);   // a_0, ra_zyx of Fr1; copied back
    struct {
        double x, z;        // kinematic pitch centre, Fr0 [m]
        double x_1, y_1, z_1; // the same point, Fr1 [m]
    } KinPitchCenter[2];    // left, right
    struct {
        int on;                       // 1 when the axle's suspension is a bogie
        int iTire[2];                 // tire numbers of its two sides
        double q[2], qp[2], qpp[2];   // bogie rotation per side [rad, rad/s, rad/s^2]
    } Bogie[6];                       // per axle
    // ---- wheel slots of the present axle configuration (the body set-up sets it before the
    // suspension is built; the suspension and the cycle loop over the slots below it) ----
    int nWheels;
    // ---- the car cycle's own members ----
    // Torque of the joint's spring and damper between parts A and B (flexible body), x and y,
    // z kept 0 [Nm] ("Car.Fr1B.Trq_B2A"); Flex.Trq_B2A holds it plus the external torque.
    double Trq_B2A_Jnt[3];
    // ---- start condition of the test run and the springs it may tune ----
    tCarStartCond StartCond;
    tCarStartCondSpring SCSpring[CarModel_nSuspMod];
    int StartCondSubst; // 1 while the start's substitute characteristics are in force
    // ---- the power flow's per-wheel suspension terms, NULL while the power flow is off (the
    // car sets it at its build; the suspension books into it each cycle) ----
    tPowerDeltaSusp *SuspPower;
};
static_assert(offsetof(tCarModel, dt) == 0, "the step size is the car state's first member");
static_assert(offsetof(tCarModel, B) == offsetof(tCarModel, A) + sizeof(double[32][32]),
              "B follows A immediately");

extern tCarModel car;

// Returns the whole car state to zero (module clean-ups and tests).
void CarModel_Clear(void);

// ---- the model checks' flags, as the models below the vehicle read them ----

// Their places in Vehicle.MCRig: the suspension test rig runs (set while it runs), the power-train
// check runs, the rig's steering mode (VhclRigSteer_*), the rig's rack lock (while set, the
// steering kinds hold their rack or knuckles where they are).
enum { VhclMCRig_Active = 0, VhclMCRig_PTCheck = 1, VhclMCRig_SteerMode = 2, VhclMCRig_RackLock = 3 };
// The rig's steering modes: the steering only maps the wheel angle onto the rack, dynamic
// steering without power assistance, dynamic steering with it.
enum { VhclRigSteer_Kinematic = 0, VhclRigSteer_NoAssist = 1, VhclRigSteer_Assist = 2 };
// Points at Vehicle.MCRig (the vehicle sets it at program start); NULL reads as every flag 0.
extern const int *Vhcl_MCRig;
inline int Vhcl_MCRigFlag(int i)
{
    return Vhcl_MCRig != nullptr ? Vhcl_MCRig[i] : 0;
}
