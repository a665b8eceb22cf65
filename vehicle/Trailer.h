// Trailers: the chain of up to 20 trailers a test run hangs behind the vehicle, trailer 0 on the
// vehicle, trailer i on trailer i-1. The public record of each trailer (what other subsystems and
// users read or write) and the life cycle the vehicle module calls; the model is vehicle/trailer.
#pragma once

struct tInfo;

enum { Trailer_nMax = 20, Trailer_nWheelMax = 6, Trailer_nAxleMax = 3, Trailer_nLoad = 3 };

// Simulation phase of one trailer (SimPhase), with the texts of trailer_SimPhase_Str.
enum tTrailerSimPhase {
    TrailerSP_Unknown = 0,          // "SP unknown": zeroed record
    TrailerSP_Init = 1,             // "SP Init": set up
    TrailerSP_PrepModelKO = 2,      // "SP PrepModel (KO)"
    TrailerSP_PrepModel = 3,        // "SP PrepModel"
    TrailerSP_PrepWhlPlane = 4,     // "SP PrepWhlPlane"
    TrailerSP_PrepOrientation = 5,  // "SP PrepOrientation"
    TrailerSP_PrepWhlRoad = 6,      // "SP PrepWhlRoad"
    TrailerSP_Sim = 7,              // "SP Sim": simulating
    TrailerSP_End = 8,              // "SP End"
    TrailerSP_EndIdleGet = 9,       // "SP End IdleGet"
    TrailerSP_EndIdleSet = 10,      // "SP End IdleSet"
    TrailerSP_Idle = 11,            // "SP Idle"
    TrailerSP_nPhase = 12
};

// Results of one wheel slot (or of its twin tire: rot and Trq_Ext2Whl not filled).
struct tTrailerWheelOut {
    double muRoad;       // road friction factor at the contact point [-]
    double Camber;       // camber against the trailer body [rad]
    double InclinAngle;  // inclination against the road normal [rad]
    double vx, vy, vz;   // wheel-centre velocity, contact frame [m/s]
    double WheelSpd;     // wheel spin speed [rad/s]
    double WheelTurnSpd; // turn rate about the road normal [rad/s]
    double Radius;       // loaded radius [m]
    double v;            // circumferential speed of the wheel [m/s]
    double SlipAngle;    // side-slip angle [rad]
    double LongSlip;     // longitudinal slip [-]
    double TurnSlip;     // turn slip [1/m]
    double Fx, Fy, Fz;   // tire forces, contact frame [N]
    double TrqOvert;     // overturning torque [Nm]
    double TrqRoll;      // rolling-resistance torque [Nm]
    double TrqAlign;     // aligning torque [Nm]
    double rot;          // wheel rotation angle [rad]
    double Trq_Ext2Whl;  // external torque on the wheel about its spin axis [Nm]
};

// Pose and acceleration of one wheel carrier.
struct tTrailerCarrierOut {
    double t[3];   // carrier position, Fr0 [m]
    double r[3];   // carrier orientation angles, Fr0 [rad]
    double Toe;    // toe angle against the trailer body [rad]
    double a_0[3]; // carrier acceleration, Fr0 [m/s^2]
};

// One additional load on the trailer body.
struct tTrailerLoad {
    double mass;       // [kg]
    double tx, ty, tz; // centre of mass, Fr1 [m]
};

// Public record of one trailer (global Trailer for trailer 0, Trailer_List for all).
// Fr0 is the inertial frame, Fr1 the trailer body frame.
struct tTrailer {
    int SimPhase; // tTrailerSimPhase
    struct {
        double Frc_1[3]; // user force on the body, Fr1 [N]
        double Frc_0[3]; // user force on the body, Fr0 [N]
        double Trq_1[3]; // user torque on the body, Fr1 [Nm]
        double Trq_0[3]; // user torque on the body, Fr0 [Nm]
    } Virtual;
    tTrailerLoad Load[Trailer_nLoad]; // the three additional loads
    double HitchFrcFactor;            // factor on the hitch force and torque [-]; 1 by default
    struct {
        double t[3];         // hitch point, Fr0 [m]
        double v[3];         // its velocity, Fr0 [m/s]
        double Frc2Tr[3];    // hitch force on the trailer, Fr0 [N]
        double Trq2Tr[3];    // hitch torque on the trailer, Fr0 [Nm]
        double Frc2TrExt[3]; // external hitch force supplied from outside, Fr1 [N]
        double Trq2TrExt[3]; // external hitch torque supplied from outside, Fr1 [Nm]
        struct {
            int Active;     // 1: the hitch motion is prescribed
            double Amplify; // amplification of the prescribed motion's coupling [-]
            double t[3];    // prescribed hitch position, Fr0 [m]
            double v[3];    // prescribed hitch velocity, Fr0 [m/s]
            double r[3];    // prescribed hitch orientation, zyx angles [rad]
        } Virtual;
    } Hitch;
    // The towing unit's hitch motion handed in, the hitch wrench handed back to it.
    struct {
        double t[3];         // towing unit's hitch point, Fr0 [m]
        double v[3];         // its velocity, Fr0 [m/s]
        double a[3];         // its acceleration, Fr0 [m/s^2]
        double r_zyx[3];     // towing unit's body angles [rad]
        double rv_zyx[3];    // their rates [rad/s]
        double Tr2Fr0[3][3]; // towing unit's body rotation, row-major
        double Frc[3];       // hitch force on the towing unit, Fr0 [N]
        double Trq[3];       // hitch torque on the towing unit, Fr0 [Nm]
    } Coupling;
    struct {
        double t[3];      // rear coupling point for the next trailer, Fr0 [m]
        double v[3];      // its velocity, Fr0 [m/s]
        double Frc2Tr[3]; // force of the next trailer on this one there, Fr0 [N]
        double Trq2Tr[3]; // torque of the next trailer on this one, Fr0 [Nm]
    } Hitch2;
    struct {
        double t[3];         // origin of Fr1, Fr0 [m]
        double v[3];         // its velocity, Fr0 [m/s]
        double a[3];         // its acceleration, Fr0 [m/s^2]
        double r_zyx[3];     // roll, pitch, yaw of Fr1 [rad]
        double rv_zyx[3];    // their rates [rad/s]
        double Tr2Fr0[3][3]; // Fr1 axes to Fr0 axes, row-major
        double omega_0[3];   // angular velocity, Fr0 [rad/s]
        double alpha_0[3];   // angular acceleration, Fr0 [rad/s^2]
    } Fr1;
    struct {
        double rz, rzv, rza; // turntable yaw angle, rate, acceleration [rad, rad/s, rad/s^2]
    } Pvt;
    struct {
        double ry, ryv, rya; // drawbar pitch angle, rate, acceleration
    } Drw;
    struct {
        double t[3]; // centre of mass of body and loads, Fr0 [m]
        double v[3]; // its velocity, Fr0 [m/s]
        double a[3]; // its acceleration, Fr0 [m/s^2]
    } Con;
    double v_1[3];           // velocity of Fr1's origin, Fr1 [m/s]
    double a_1[3];           // its acceleration, Fr1 [m/s^2]
    double v;                // speed [m/s]
    double vHori;            // horizontal speed [m/s]
    double atHori;           // horizontal tangential acceleration [m/s^2]
    double alHori;           // horizontal lateral acceleration [m/s^2]
    double SideSlipAngle;    // side-slip angle of Fr1's origin [rad]
    double SideSlipAngle2;   // side-slip angle at the rear axle [rad]
    double SideSlipAngleVel; // its rate [rad/s]
    double Roll, RollVel, RollAcc;    // [rad, rad/s, rad/s^2]
    double Pitch, PitchVel, PitchAcc; // [rad, rad/s, rad/s^2]
    double Yaw, YawVel, YawAcc;       // [rad, rad/s, rad/s^2]
    double SSAngle;                   // side-slip angle of the centre of mass [rad]
    tTrailerWheelOut Wheel[Trailer_nWheelMax];     // FL FR RL RR ML MR
    tTrailerWheelOut TwinWheel[Trailer_nWheelMax]; // the twin tires of the slots
    tTrailerCarrierOut Carrier[Trailer_nWheelMax];
    double MassTotal;    // trailer with loads and wheels; the towing mass of the next [kg]
    double RearOverhang; // rearmost axle to the rear end of the outer skin, >= 0 [m]
};

extern tTrailer Trailer;                      // trailer 0
extern tTrailer *Trailer_List[Trailer_nMax];  // slot 0: &Trailer; others allocated on demand

// ---- life cycle (the vehicle module calls these) ----

int Trailer_Init(void);
int Trailer_DeclQuants(void);
int Trailer_New(void);                   // negative on failure
int Trailer_SoftNew(void);               // negative on failure
int Trailer_Calc(double dt);             // negative on failure
int Trailer_StaticCond_Calc(void);       // negative on failure
int CarAndTrailer_StaticCond_Calc(void); // negative on failure
int Trailer_ModelCheck_BeforePre(tInfo *inf);
int Trailer_ModelCheck_AfterPre(tInfo *inf); // negative on failure
int Trailer_Delete(void);
int Trailer_SoftDelete(void);
int Trailer_Cleanup(void);
// Total mass of the test run's trailers, each with its loads and wheels (MassTotal) [kg].
double Trailer_MassSum(void);

// What holds trailer i (0 the one on the vehicle) at its speed but its weight along the road, in
// the state its cycle computed, as a force at its tires' contact [N]: its aerodynamic drag and its
// tires' rolling resistance over their levers. 0 for a trailer the test run has not.
double Trailer_RoadLoad(int i);

// "SP unknown" .. "SP Idle" for the phases 0 .. 11, "" for any other value.
const char *trailer_SimPhase_Str(int phase);
// Stores phase when it differs from the current one.
void trailer_SimPhase_Set(tTrailer *tr, int phase);
