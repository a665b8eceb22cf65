// Internal record of one trailer: its model kind, the towing unit's hitch motion, body frame,
// bodies, wheel suspensions and tires, hitch and virtual hitch, aerodynamics and the store of the
// body equations A * qpp = B. The trailer module owns it; the body equations of vehicle/generated
// read and write it through the three function slots. Test-run start thread and cycle thread.
#pragma once

#include "core/num/Bdy.h"
#include "core/num/PID.h"
#include "vehicle/Trailer.h"
#include "vehicle/VhclUtils.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp_Control.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/susp/Susp_FrcElWheel.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Vhcl_SuspExtFrcs.h"
#include "vehicle/tire/Tire.h"

#include <type_traits>

enum {
    Trailer_nEqnMax = 14,    // generalised coordinates of the largest model
    Trailer_nSuspCtrl = 5,   // suspension controller slots
    Trailer_nTrapez = 90     // table points of the four-bar hitch, one per degree
};

// Body model of a trailer (key VehicleModel); above Semi_3Axle the drawbar trailers.
enum tTrailerModelKind {
    TrailerMdl_Semi1Axle = 0,    // "Semi_1Axle"
    TrailerMdl_Semi2Axle = 1,    // "Semi_2Axle" (default)
    TrailerMdl_Semi3Axle = 2,    // "Semi_3Axle"
    TrailerMdl_Drawbar2Axle = 3, // "Drawbar_2Axle"
    TrailerMdl_Drawbar3Axle = 4  // "Drawbar_3Axle"
};

// Hitch kind (key Hitch.Kind).
enum tTrailerHitchKind {
    TrailerHitch_Ball = 1,      // "Ball", also the empty value
    TrailerHitch_Trapez = 2,    // "Trapez": four-bar linkage
    TrailerHitch_BallFric = 3,  // "BallFric": ball with yaw friction
    TrailerHitch_BallDamp = 4,  // "BallDamp": ball with rate damping
    TrailerHitch_FifthWheel = 5 // "FifthWheel": stiff in rotation outside a play
};

// A body fixed to Fr1 whose centre of mass the body equations take from a copy.
struct tTrailerBdy : tBdy {
    double pos_1[3]; // centre of mass relative to the origin of Fr1, Fr1 [m]
};

// A body joined to its parent by one revolute joint (turntable, drawbar). Its mass and inertia
// sit at the joint point; pos is where its weight acts, from the joint point in the body's axes.
struct tTrailerJointBdy : tBdy {
    struct {
        double pos[3]; // joint point: turntable from the origin of Fr1, Fr1 axes; drawbar from
                       // the turntable joint, turntable axes [m]
        double c;      // joint stiffness [Nm/rad]
        double k;      // joint damping [Nm s/rad]
    } Joint;
    double Tr2Fr0[3][3]; // body axes to Fr0 axes, row-major
    double Tr2Mnt[3][3]; // body axes to the axes of the part it turns on, row-major (kinematics)
    double Axis[3];      // joint axis in the axes of the part it turns on (kinematics)
    double Trq;          // torque in the joint [Nm]
};

// Turntable: turns about the z axis of Fr1 (coordinate 6 of the drawbar models).
struct tTrailerPvt : tTrailerJointBdy {
    double rz, rzv, rza; // yaw angle, rate, acceleration [rad, rad/s, rad/s^2]
};

// Drawbar: turns about the y axis of the turntable (coordinate 7 of the drawbar models).
struct tTrailerDrw : tTrailerJointBdy {
    double ry, ryv, rya; // pitch angle, rate, acceleration [rad, rad/s, rad/s^2]
};

// Spin state and torques of one wheel.
struct tTrailerWheelAux {
    double rot;         // rotation angle [rad]
    double rotv;        // spin speed [rad/s]
    double rota;        // spin acceleration [rad/s^2]
    double TrqBrakeMax; // brake torque the brake can hold [Nm]
    double TrqBrake;    // brake torque acting [Nm]
    double TrqExt;      // external torque about the spin axis [Nm]
};

// Motion of a point that rides on the trailer body (the composites' centres of mass).
struct tTrailerPnt {
    double t_0[3], v_0[3], a_0[3]; // Fr0 [m, m/s, m/s^2]
    double t_1[3], v_1[3], a_1[3]; // Fr1 axes [m, m/s, m/s^2]
};

// Hitch parameters; fixed after set-up.
struct tTrailerHitchPar {
    double c[3];                  // translational stiffness x, y, z [N/m]
    double k[3];                  // translational damping x, y, z [N s/m]
    double Freq;                  // 1 / (Hitch.nTPoints 1 ms): the hitch's own frequency [1/s]
    double DampK;                 // "Damp.k" of BallDamp: rate damping [Nm s/rad]
    double TrapezAB, TrapezB1, TrapezB2; // four-bar hitch: "Trapez.ab", ".b1", ".b2" [m]
    double TrapezX[Trailer_nTrapez]; // four-bar hitch: x offset per degree of articulation [m]
    double TrapezY[Trailer_nTrapez]; // y offset per degree [m]
    tFric *Fric;                  // friction element of BallFric (owned), NULL otherwise
    double FricFNorm;             // "Fric.FNorm": normal force of the friction [N]
    double RotC[3];               // FifthWheel rotational stiffness x, y, z [Nm/rad]
    double RotK[3];               // FifthWheel rotational damping x, y, z [Nm s/rad]
};

// Virtual hitch: a prescribed hitch pose the trailer is held at, blended with the real hitch.
struct tTrailerHitchVirt {
    int Available;          // 1 when the test run configures one
    int Active;             // current switch
    int ActivePrev;         // the switch of the last step
    double Amplify;         // factor on the virtual force [-]
    double c[3];            // spring stiffness x, y, z [N/m]
    double k[3];            // damping x, y, z [N s/m]
    double t[3];            // target position, Fr0 [m]
    double v[3];            // target velocity, Fr0 [m/s]
    double r[3];            // target orientation, zyx angles [rad]
    double Frc_1[3];        // filtered virtual force, target frame [N]
    double Frc_0[3];        // the same in Fr0 [N]
    int InTransition;       // 1 while blending between real and virtual
    double TransitionStart; // simulation time the blend began [s]
    double TransitionTime;  // duration of a blend [s]
    double WeightVirtual;   // share of the virtual force [-]
    double WeightReal;      // share of the real force and torque [-]
};

// The car's tire-contact block of one wheel side (main or twin).
using tTrailerTireCont = std::remove_reference_t<decltype(tSuspMod{}.TireCont[0])>;

struct tTrailerData;
typedef void (*tTrailerMVFunc)(tTrailerData *tr);

struct tTrailerData {
    int TrailerNo; // index in the chain
    int ModelKind; // tTrailerModelKind

    // ---- towing unit (copied from Coupling by the cycle) ----
    struct {
        struct {
            double t_0[3]; // hitch point, Fr0 [m]
            double v_0[3]; // its velocity, Fr0 [m/s]
            double a_0[3]; // its acceleration, Fr0 [m/s^2]
        } Hitch;
        struct {
            double Tr2Fr0[3][3]; // body rotation, row-major
            double r_zyx[3];     // body angles [rad]
            double rv_zyx[3];    // their rates [rad/s]
        } Fr1;
    } Vhcl;

    double RefPointInputSystem[3]; // origin of the parameter file's positions; subtracted [m]

    // ---- pointer tables into the embedded records (set once by Trailer_ArraysInit) ----
    tSuspKnC *Axle[Trailer_nAxleMax];            // axle containers: front, rear, middle
    tSuspMod *SuspIF[Trailer_nWheelMax];         // per-wheel suspension side (wheel k: axle k/2)
    double *SuspComp[Trailer_nWheelMax];         // the wheel's travel coordinate q0
    tSuspMod::tFrcElBlock *SuspFrcEl[Trailer_nWheelMax]; // its force elements
    tTrailerTireCont *WheelTire[Trailer_nWheelMax];      // tire-contact block of the main tire
    tTrailerTireCont *WheelTireTwin[Trailer_nWheelMax];  // ... of the twin tire
    tTrailerWheelAux *WheelAux[Trailer_nWheelMax];       // spin state and torques
    tTire *Tire[Trailer_nWheelMax];                      // main tire slots
    tTire *TireTwin[Trailer_nWheelMax];                  // twin tire slots

    // ---- body frame ----
    tFrameMotion Fr1; // trailer body frame; qpp of coordinates 0..5 in a_0, ra_zyx
    tFrameMotion FrameOut; // Fr1 as registered for the sensor framework ("Trailer_Fr1A")
    // each wheel carrier's frame as registered for the sensor framework ("Trailer_Fr2FL" ...)
    tFrameMotion CarrierFrameOut[Trailer_nWheelMax];

    // ---- bodies (positions Fr1, relative to the origin of Fr1) ----
    tTrailerBdy Bdy1;         // trailer body
    tTrailerBdy TrimLoad;     // sum of the trim loads
    tBdy Load;                // sum of the three loads
    tBdy Load0, Load1, Load2; // the three loads
    tBdy LoadSaved[Trailer_nLoad]; // the loads as the cycle last built Load from them
    tTrailerPvt Pvt;          // turntable (drawbar trailers)
    tTrailerDrw Drw;          // drawbar (drawbar trailers)
    tBdy ConBdy1Sum;          // body and trim load (fixed at set-up)
    tBdy ConBdy1;             // body, trim load, loads (and turntable, drawbar)
    tBdy GenBdy1;             // ConBdy1 with the wheel-and-carrier bodies
    tCarBdyPoint ConBdy1Sensor; // body sensor on the centre of mass of ConBdy1
    tCarBdyPoint GenBdy1Sensor; // ... of GenBdy1
    tTrailerPnt ConBdy1Pnt;     // motion of the centre of mass of ConBdy1
    tTrailerPnt GenBdy1Pnt;     // ... of GenBdy1
    double LengthF; // centre of mass of GenBdy1 ahead of the front axle's middle, x [m]
    double LengthR; // ... behind the rear axle's middle, x [m]

    int nAxle;  // 1 .. 3
    int nWheel; // 2 nAxle

    // ---- suspension (wheel k: SuspMod[k], left for even k) ----
    tSuspMod SuspMod[Trailer_nWheelMax];  // wheel suspensions, carrier body with its wheel
    tSuspKnC AxleKnC[Trailer_nAxleMax];   // axle containers of the kinematics and compliance
    tSuspControl SuspControl[Trailer_nSuspCtrl]; // controller slots
    // the vehicle-wide element systems ("Susp.FrcSystem", "Susp.SpringSystem", ...), each
    // inactive where the file names none
    tSusp_FrcSystem FrcSystem;
    tSusp_SpringSystem SpringSystem;
    tSusp_DamperSystem DamperSystem;
    tSusp_BufferSystem BufferSystem;
    tSusp_StabiSystem StabiSystem;
    tSuspExtFrcs SuspExtFrcs; // external suspension forces
    tSusp_FrcElWheel FrcElWheel[Trailer_nWheelMax]; // each wheel's force-element front ends
    struct {
        int On;         // 1: the wheel bearing's friction acts
        double Coeff;   // friction coefficient [-]
        double Radius;  // bearing radius [m]
        double Amplify; // factor on the torque [-]
    } Bearing[Trailer_nWheelMax]; // wheel bearings ("<axle>.WhlBearing.")
    int TwinTiresOn[Trailer_nAxleMax]; // per axle: front, rear, middle

    // ---- tires and wheels ----
    tTire TireSlot[Trailer_nWheelMax];     // main tires
    tTire TireSlotTwin[Trailer_nWheelMax]; // twin tires
    tTrailerWheelAux WheelAuxRec[Trailer_nWheelMax];

    // ---- hitch ----
    struct tHitch {
        double pos[3];    // hitch point relative to the origin of Fr1, Fr1 [m]
        double FrcPos[3]; // effective hitch point the force acts at, Fr1 [m]
        double t_0[3];    // hitch point, Fr0 [m] (body kinematics)
        double v_0[3];    // its velocity, Fr0 [m/s] (body kinematics)
        double a_0[3];    // its acceleration, Fr0 [m/s^2] (body dynamics)
        double dt_0[3], dv_0[3], da_0[3]; // towing unit's hitch less the trailer's, Fr0
        double dt_1[3], dv_1[3], da_1[3]; // the same, trailer-side axes
        double dr_0[3];   // relative rotation x roll, y pitch, z yaw [rad]
        double drv_0[3];  // its rates [rad/s]
        double Frc2Tr_0[3], Trq2Tr_0[3]; // hitch force and torque on the trailer, Fr0 [N, Nm]
        double Frc2Tr_1[3], Trq2Tr_1[3]; // the same, trailer-side axes; the force filter state
        double RotPlay[3]; // FifthWheel play per axis [rad]
    } Hitch;
    double HitchAccPrev[3]; // Fr1.a_0 of the last step [m/s^2]
    int HitchKind;          // tTrailerHitchKind
    tTrailerHitchPar HitchPar;
    tTrailerHitchVirt HitchVirt;
    double ArticulationAngle;     // yaw of the trailer against the towing unit [rad]
    double ArticulationAngleVel;  // its rate [rad/s]
    double ArticulationAngle_max; // the jackknife limit [rad]
    struct {
        double pos[3];    // rear coupling point relative to the origin of Fr1, Fr1 [m]
        double FrcPos[3]; // point the next trailer's force acts at, Fr1 [m]
        double t_0[3];    // rear coupling point, Fr0 [m]
        double v_0[3];    // its velocity, Fr0 [m/s]
        double a_0[3];    // its acceleration, Fr0 [m/s^2]
        double Frc2Tr_0[3], Trq2Tr_0[3]; // force and torque of the next trailer there, Fr0
    } Hitch2;

    // ---- aerodynamics ----
    struct {
        tAero Inst;       // the aerodynamics instance (lRef, marker position in it)
        double Frc_1[3];  // aerodynamic force, Fr1 [N]
        double Trq_1[3];  // aerodynamic torque about PoA_1, Fr1 [Nm]
        double PoA_1[3];  // point the force acts at, Fr1 [m]
        double vres_1[3]; // resulting air velocity, Fr1 [m/s]
        double tau_1;     // flow angle [rad]
        double tau2_1;    // flow angle in [0, 2 pi) [rad]
    } Aero;

    // ---- virtual body load of the cycle ----
    struct {
        double FrcTot_1[3]; // accumulated force, Fr1 [N]
        double TrqTot_1[3]; // accumulated torque, Fr1 [Nm]
        struct {
            double pos[3]; // point of application, Fr1 [m]
        } Frc;
    } Virtual;

    tVhclIdle GetIdle; // idle search at the test-run end
    tCtrl GetIdleCtrl[Trailer_nWheelMax]; // per wheel: its speed to the body's

    double TrackWidthMean; // [m]
    double WheelBase;      // front to rear axle [m]

    int ArraysInitialised; // 1 once the pointer tables are set
    int HasLoads;          // 1 while the loads act in full (after the start condition)
    double BasicDim_Length[3]; // length, width, height [m]
    int TrqT2W_withEffRollRadius; // 1: the tire torque on the wheel uses the rolling radius

    struct {
        double dF;           // load ramp step of the start [N]
        double dz;           // settling step of the start [m]
        int SkipCombined;    // 1: no combined equilibrium with the towing unit
        double POI_Orientation; // share of the way from Hitch (0) to Hitch2 (1) at which the
                                // placement takes the road's direction [-]
        // per wheel the start parameter of the model that serves its spring (a Hookean
        // spring's free length), NULL where it has none; set by the start before its first
        // solve, which finds the value of those whose wheel's SpringStartCond is 1
        double *SpringParam[Trailer_nWheelMax];
    } StartCond;

    // ---- body equations A * qpp = B of the model kind ----
    double A[Trailer_nEqnMax * Trailer_nEqnMax]; // row-major, row stride 14; lower triangle
    double B[Trailer_nEqnMax];
    tTrailerMVFunc MV_Kin_Calc;        // kinematics step
    tTrailerMVFunc MV_Dyn_Calc;        // dynamics step
    tTrailerMVFunc MV_Fr1_Tr2Fr0_Calc; // rotation of Fr1 alone
};

// x of the hitch point from the origin of Fr1 at zero joint angles (a drawbar trailer keeps
// it from the drawbar joint).
inline double trailer_HitchX(const tTrailerData *tr)
{
    return tr->ModelKind > TrailerMdl_Semi3Axle
               ? tr->Hitch.pos[0] + tr->Pvt.Joint.pos[0] + tr->Drw.Joint.pos[0]
               : tr->Hitch.pos[0];
}

extern tTrailerData trailer;                     // trailer 0
extern tTrailerData *trailer_list[Trailer_nMax]; // slot 0: &trailer; others allocated on demand
// Per trailer the external suspension inputs of its wheel slots for the air-suspension control
// (TrSusp_Ext_List, vehicle/susp/Susp_Control.h), which Trailer_Susp_Init points at the
// trailer's block.
static_assert(int(Trailer_nMax) <= int(Susp_nTrailerMax), "every trailer has its entry");

// Puts the body equations of modelKind (tTrailerModelKind) into the three function slots of tr;
// 0, or -1 for a kind without equations (slots left as they were). Provided by the body
// equations (vehicle/generated/trailer), which lie above the vehicle: the trailer set-up calls
// it through the selector the program sets (Trailer_SetMVSelect).
int TrailerMV_SetFcns(tTrailerData *tr, int modelKind);
// -1 when the carrier of each of tr's wheels moves mass along its travel, else the first wheel
// (0 FL .. 5 MR) whose carrier does not (it would leave the body equations without a pivot).
// Reached likewise through Trailer_SetMVCarrierCheck.
int TrailerMV_CarrierCheck(const tTrailerData *tr);

// ---- the sensor framework's hooks (the program fills them, as Car_Sensors) ----

// What the trailers ask of the sensor framework, which lies above them.
struct tTrailerSensors {
    // Registers the record rec as the body frame mountFrame (MountFrame_Fr1A) of trailer objNo;
    // the registry clears the record and derives its frame-axes kinematics from then on. 0, or
    // -1 when the registry refused it (logged). Missing: the trailers' frames are not registered.
    int (*BdyFrame_GenRegister)(int objNo, int mountFrame, tFrameMotion *rec);
    // Takes the frame rec out of the registry; nothing when it is not registered. Missing:
    // nothing is done.
    void (*BdyFrame_Unregister)(tFrameMotion *rec);
};
extern tTrailerSensors Trailer_Sensors;

// ---- the body equations' hooks (the program sets them at start-up) ----

typedef int (*tTrailerMVSelect)(tTrailerData *tr, int modelKind);
typedef int (*tTrailerMVCarrierCheck)(const tTrailerData *tr);
// Without a selector, or without a carrier check, a trailer's set-up fails with a message.
void Trailer_SetMVSelect(tTrailerMVSelect select);
void Trailer_SetMVCarrierCheck(tTrailerMVCarrierCheck check);
