// The public car record `Car` and the car-state side of the car's signal exchange: the motion of
// the composite bodies and body points after the body equations, the take-over of changed
// vehicle loads, the copy of the car state into `Car`, and the car's quantity declarations.
// Simulation thread for the cycle functions (no allocation, no locks, no logging); the
// declarations run at the test-run start.
#pragma once

#include "vehicle/records/CarModel.h"

enum { Car_nTwinMax = 8 }; // twin-tire blocks (slots 2 .. 11 but 6, 7)

// Car simulation phases ("Car.SimPhase").
enum {
    CarPhase_Unknown = 0,
    CarPhase_Init = 1,
    CarPhase_PrepModelKO = 2,
    CarPhase_PrepModel = 3,
    CarPhase_PrepWhlPlane = 4,
    CarPhase_PrepOrientation = 5,
    CarPhase_PrepWhlRoad = 6,
    CarPhase_Sim = 7,
    CarPhase_End = 8,
    CarPhase_EndIdleGet = 9,
    CarPhase_EndIdleSet = 10,
    CarPhase_Idle = 11
};

// One tire as the public record shows it (main tire of a slot, or its twin).
struct tCarWheelOut {
    double t_0[3];       // wheel-carrier position, Fr0 [m]
    double P_t_0[3];     // contact point, Fr0 [m]
    double muRoad;       // road friction [-] ("Car.muRoad<wheel>")
    double Camber;       // camber angle [rad]
    double InclinAngle;  // inclination angle [rad]
    double vx, vy, vz;   // velocity of the contact point, tire axes [m/s]
    double WheelSpd;     // rim speed [rad/s] ("Car.WheelSpd_<wheel>")
    double WheelTurnSpd; // turning speed of the rim [rad/s]
    double Radius;       // wheel centre to contact point [m] ("Car.W%s.Radius")
    double v;            // circumferential speed [m/s] ("Car.v<wheel>")
    double SlipAngle;    // [rad]
    double LongSlip;     // [-]
    double TurnSlip;     // [1/m]
    double Fx, Fy, Fz;   // tire forces, tire axes [N]
    double TrqOvert, TrqRoll, TrqAlign; // tire torques about x, y, z of the tire axes [Nm]
    double Trq_T2W;      // tire torque on the wheel [Nm]
    double rot;          // rim rotation angle [rad] ("Car.W%s.rot"; kept below 0.1 m/s)
};

// One wheel carrier as the public record shows it.
struct tCarCarrierOut {
    double t[3];       // position relative to Fr1, Fr1 axes [m] ("Car.C%s.t")
    double r[3];       // angles relative to Fr1 [rad] ("Car.C%s.r")
    double Toe;        // toe angle, positive toe-in on both sides [rad]
    double SteerAngle; // carrier rz unchanged [rad]
    double ry;         // carrier ry again [rad]
    double a_0[3];     // acceleration of the carrier frame, Fr0 [m/s^2] ("Car.C%s.C.a_0")
    double Frc2C_1[3]; // suspension force on the carrier, Fr1 axes [N]
    double Trq2C_1[3]; // suspension torque on the carrier, Fr1 axes [Nm]
};

// Motion of a composite body's centre of mass as the public record shows it.
struct tCarBdyOut {
    double t[3];   // position, Fr0 [m] ("Car.Con.t", "Car.Gen.t")
    double v_0[3]; // velocity, Fr0 [m/s]
    double v_1[3]; // velocity, Fr1 axes [m/s] ("Car.Con.vx_1" ...)
    double a[3];   // acceleration, Fr0 [m/s^2] ("Car.Con.ax" ...)
    double a_1[3]; // acceleration, Fr1 axes [m/s^2]
};

// Additional wrench on one body part, set from outside ("Car.Virtual.", "Car.VirtualB.").
struct tCarVirtualIn {
    double Frc_1[3]; // force, part axes [N]
    double Frc_0[3]; // force, Fr0 axes [N]
    double Trq_1[3]; // torque, part axes [Nm]
    double Trq_0[3]; // torque, Fr0 axes [Nm]
};

// The coordinates of an elastically mounted body as the public record shows them ("Car.Cab.tx"
// ...): translation of its frame origin from its joint along the carrying part's axes, roll and
// pitch against that part.
struct tCarEMBOut {
    double t[3], v[3], a[3]; // [m, m/s, m/s^2]
    double rx, ry;           // [rad]
    double rvx, rvy;         // [rad/s]
    double rax, ray;         // [rad/s^2]
};

// The public car record: what other subsystems and the quantities read of the car body model.
struct tCar {
    double dt; // step size of the car [s]
    struct {
        double t[3];      // origin of Fr1, Fr0 [m] ("Car.Fr1.t")
        double v[3];      // its velocity, Fr0 [m/s]
        double a[3];      // its acceleration, Fr0 [m/s^2]
        double r[3];      // body angles roll, pitch, yaw [rad] ("Car.Fr1.r")
        double rv[3];     // their rates [rad/s]
        double ra[3];     // their accelerations [rad/s^2]
        double Tr2Fr0[9]; // rotation of Fr1 into Fr0, row-major
    } Fr1;
    struct {
        double rx, ry;   // roll and pitch of body part B [rad]
        double rvx, rvy; // their rates [rad/s]
        double rax, ray; // their accelerations [rad/s^2]
    } Fr1B;
    struct {
        double t[3];   // ConBdy1's centre of mass, Fr0 [m] (also "Car.t")
        double v_0[3]; // its velocity, Fr0 [m/s]
        double v_1[3]; // its velocity, Fr1 axes [m/s] (also "Car.v")
        double a[3];   // its acceleration, Fr0 [m/s^2]
        double a_1[3]; // its acceleration, Fr1 axes [m/s^2] (also "Car.a")
        double v;      // speed [m/s] (also "Car.v")
        double vHori;  // horizontal speed [m/s]
        double atHori; // horizontal tangential acceleration [m/s^2] (also "Car.atHori")
        double alHori; // horizontal lateral acceleration [m/s^2] (also "Car.alHori")
    } Con;
    tCarBdyOut Gen;                    // GenBdy1, the vehicle total
    double Roll, RollVel, RollAcc;     // body roll [rad, rad/s, rad/s^2]
    double Pitch, PitchVel, PitchAcc;  // body pitch
    double Yaw, YawRate, YawAcc;       // body yaw ("Car.YawVel" is YawRate)
    double RollKin_F, RollKin_R;       // kinematic roll of the front and the rear axles [rad]
    double SideSlipAngle;              // (-pi, pi] [rad]
    double SideSlipAngle2;             // [0, 2 pi) [rad]
    double SideSlipAngleVel;           // [rad/s]
    double TrackRadius;                // [m]
    double TrackCurv;                  // [1/m]
    double Distance;                   // distance travelled in the test run [m]
    tCarWheelOut Wheel[CarModel_nSuspMod]; // per tire number
    tCarWheelOut Twin[Car_nTwinMax];       // per twin index (Car_GetTwinTireIndex)
    tCarCarrierOut C[CarModel_nSuspMod];   // per tire number
    double AeroRefPnt_0[3];                // aerodynamic reference point, Fr0 [m]
    struct {
        double t[3];       // hitch position, Fr0 [m]
        double v[3];       // hitch velocity, Fr0 [m/s]
        double Frc2Car[3]; // force of the first trailer on the car, Fr0 axes [N]
        double Trq2Car[3]; // its torque, Fr0 axes [Nm]
    } Hitch;
    tFARoadSensor Road;      // copy of the road sensor from P_0 to Path.DevDist
    double sRoad;            // route coordinate of the road sensor [m]
    double FrX[12];          // axle frame: origin, Fr0 (3), then its rotation into Fr0 (3x3)
    unsigned SimPhase;       // car simulation phase (CarPhase_*)
    int StandbyMode;         // 0 off, 1, 2 standby kinds
    double Jack_tz[CarModel_nJack]; // jack heights FL, FR, RL, RR [m]
    struct {
        double Deviation; // lateral deviation from the slot [m]
    } SlotCar;
    tCarLoadOut Load[4];     // the four vehicle-load slots ("Car.Load.<k>.")
    tCarVirtualIn Virtual;   // additional wrench on part A
    tCarVirtualIn VirtualB;  // additional wrench on part B (flexible body)
    tCarEMBOut EMB[CarModel_nEMB]; // cab, platform, engine ("Car.Cab.", "Car.Plf.", "Car.Eng.")
};

extern tCar Car;
// The body frames Fr1A and Fr1B as the sensors' frame registry holds them: the motion of one
// state each, the car's record being a mixture after the integration (its origin and angles
// moved on, its rotation and frame-axes signals still the kinematics'). Filled with the dynamic
// signals and again after the integration (car_BodyFrames_Integrated).
extern tFrameMotion car_BodyFrameOut[2];
// The wheel carriers' frames Fr2FL .. Fr2RR4 (mount frames 100 .. 111) and the frames FrCab,
// FrPlf, FrEng (300 .. 302) of the cab, the platform and the engine as the registry holds them,
// filled with the dynamic signals: an elastically mounted part's own frame, a rigid one's the
// frame of its carrying part moved to its joint point.
extern tFrameMotion car_CarrierFrameOut[CarModel_nSuspMod];
extern tFrameMotion car_EMBFrameOut[CarModel_nEMB];

// ---- life cycle ----
// Clears `Car` and takes the vehicle loads the set-up read into its load slots. Test-run start.
void car_Out_Init(void);

// ---- cycle ----
// The body frames' part of the car's kinematic signals: transpose, velocity, angular
// velocity and gravity of Fr1 in its own axes; Fr1B copies Fr1 for the rigid body, forms its
// own for the flexible one; each elastically mounted part's velocity, angular velocity and
// gravity in its own axes. The car cycle's car_Signals_Kin_Calc calls it.
void car_BodySignals_Kin_Calc(void);
// The car's dynamic signals: Fr1B's accelerations follow Fr1 for the rigid body; composite
// bodies with the present wheel travel, then the motion of the point of interest, the hitch
// and the centres of mass of A and B with loads, ConBdy1 and GenBdy1 (v + omega x r,
// a + alpha x r + omega x (omega x r)); last car_BodyFrameOut of this state. The car cycle's
// car_Signals_Dyn_Calc calls it.
void car_BodySignals_Dyn_Calc(void);
// After the integration of the step: car_BodyFrameOut of the state reached, the one the traffic
// has reached too, with R the rotation of the new angles: Fr1's position and velocity, angles and
// rates, the angular velocity of the rates, the velocities and gravity in the frame's axes, and
// the step's accelerations; Fr1B its copy for the rigid body.
void car_BodyFrames_Integrated(const double R[3][3]);
// Position and velocity (Fr0) of a point fixed on its mount frame (Fr1A or Fr1B).
void car_BdyPoint_PosVel(const tCarBdyPoint &p, double t_0[3], double v_0[3]);
// The same for the point r_1 (frame axes, from its origin) fixed on the frame f.
void car_FramePoint_PosVel(const tFrameMotion &f, const double r_1[3], double t_0[3],
                           double v_0[3]);
// Changed "Car.Load.<k>." slots => the vehicle-load bodies; car phase Sim only.
void car_Loads2car(void);
// Car state => `Car`: frames copies, angles, kinematic roll, side slip, speeds, horizontal
// accelerations, track radius, wheels and carriers, hitch, distance, road sensor.
void car_Outputs_Calc(void);
// Clamps the body motion to the idle limits while the vehicle is brought to rest.
void car_Idle_Limit(double vMax, double aMax);

// 1 when wheel slot i carries a twin tire (its axle's twin switch is on). Inline: the cycle
// asks it for every slot in several places.
inline int car_HasTwinTire(int slot)
{
    // Rear axle of each slot (car.TwinTiresOn index); -1 for the front axles' slots.
    static constexpr signed char group[12] = {-1, -1, 0, 0, 1, 1, -1, -1, 2, 2, 3, 3};
    return slot >= 0 && slot < 12 && group[slot] >= 0 && car.TwinTiresOn[group[slot]] != 0;
}
// Twin block of slot i (0, 1, 2, 3 for slots 2 .. 5; 4 .. 7 for slots 8 .. 11); -1 otherwise.
inline int car_TwinIndex(int slot)
{
    static constexpr signed char twin[12] = {-1, -1, 0, 1, 2, 3, -1, -1, 4, 5, 6, 7};
    return slot >= 0 && slot < 12 ? twin[slot] : -1;
}

// ---- quantities ----
// The car state's and `Car`'s quantities before the steering's ("car.Fr1.", "car.ConBdy1.",
// "car.GenBdy1." when selected; "Car.Aero."; the body quantities under "Car.").
void car_DeclQuants_Body(void);
// The vehicle-load slots and the virtual wrench of part A.
void car_DeclQuants_Loads(void);
// Per wheel, the kinematic pitch centres, twin tires, bogies, "Car.ConA." and, for the flexible
// body, part B's quantities; after the vehicle frames'.
void car_DeclQuants_Wheels(void);
