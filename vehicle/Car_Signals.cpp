// The car's signal transfer with the vehicle record (see Car_Signals.h) and the steering's
// hand-over to the steered carriers (car_Steering2car). Cycle thread; nothing here allocates.
#include "vehicle/Car_Signals.h"

#include "core/num/Vec3.h"
#include "core/rt/SimCore.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/frames/VhclFrames.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/Vehicle.h"

#include <cstring>

namespace {

constexpr double RotSpeedMin = 0.1; // below this speed of the car the rim angle is held [m/s]

// What the tire of a wheel block computed, from its interface: road friction, inclination,
// rim speeds, circumferential speed and slips; the rim angle only while the car moves.
void tireOut(const tTire *t, tCarWheelOut &w)
{
    if (t == nullptr) return;
    const tTireIF &f = t->IF;
    w.muRoad = f.muRoad;
    w.InclinAngle = f.InclinAngle;
    w.WheelSpd = f.Rim_rotv;
    w.WheelTurnSpd = f.Rim_turnv;
    w.v = f.Rim_rotv * f.rBelt_eff;
    w.SlipAngle = f.Alpha;
    w.LongSlip = f.Slp;
    w.TurnSlip = f.TurnSlp;
    if (Car.Con.v > RotSpeedMin) w.rot = f.Rim_rot;
}

using vec3::dot;

// v_1 = R^T v_0
void toFrame(const double R[3][3], const double v0[3], double v1[3])
{
    for (int k = 0; k < 3; k++) v1[k] = R[0][k] * v0[0] + R[1][k] * v0[1] + R[2][k] * v0[2];
}

// Power of gravity on the whole vehicle (body, loads, carriers) and the rate of change of its
// kinetic energy, translation and rotation: the rotation in the body's axes, in which the
// inertia tensor of GenBdy1 is given (d/dt of omega_1 is R^T alpha_0).
void chassisPower()
{
    const tBdy &b = car.GenBdy1;
    const tCarPntMotion &g = car.GenBdy1Mot;
    PowerDelta.Grvt = -b.weight * g.v_0[2];
    double w[3], al[3], Iw[3];
    toFrame(car.Fr1.Tr2Fr0, car.GenBdy1_omega_0, w);
    toFrame(car.Fr1.Tr2Fr0, car.GenBdy1_alpha_0, al);
    for (int r = 0; r < 3; r++) Iw[r] = b.I[r][0] * w[0] + b.I[r][1] * w[1] + b.I[r][2] * w[2];
    PowerDelta.Inert_Chassis = b.mass * dot(g.v_0, g.a_0) + dot(Iw, al);
}

} // namespace

void car_PowerTrain2car(void)
{
    if (Car.SimPhase <= CarPhase_PrepWhlRoad) return;
    const int n = Vehicle.Cfg.nWheels < Vehicle_nWheelMax ? Vehicle.Cfg.nWheels : Vehicle_nWheelMax;
    // A power train that computes the wheels' spin hands their speeds and angles over; else
    // (the "Dummy" kind, no power train) the car spins its wheels itself.
    const bool ptSpin = PowerTrain_DrivesWheels() != 0;
    for (int i = 0; i < n; i++) {
        const tVehicleWheel *w = Vehicle.Wheel[i];
        if (!w) continue;
        tSuspMod &s = car.SuspMod[i];
        s.Trq_B2C = w->Trq_B2WC;
        s.Trq_DL2C = w->Trq_DL2WC;
        s.Trq_Drive = w->Trq_Drive;
        if (ptSpin) {
            s.Rotv = w->rotv;
            s.Rot = w->rot;
        }
        // The rim speed and angle go to the tire interfaces (main and twin) with the tire calls:
        // WheelRotv0 of the configuration during StartSim and StartLastCycle, else rotv.
    }
    memcpy(car.Trq_Supp2Bdy1, Vehicle.Trq_Supp2Bdy1, sizeof car.Trq_Supp2Bdy1);
    memcpy(car.Trq_Supp2Bdy1B, Vehicle.Trq_Supp2Bdy1B, sizeof car.Trq_Supp2Bdy1B);
    memcpy(car.Trq_Supp2BdyEng, Vehicle.Trq_Supp2BdyEng, sizeof Vehicle.Trq_Supp2BdyEng);
}

void car_Trailer2car(void)
{
    if (Car.SimPhase <= CarPhase_PrepWhlRoad || Vehicle_nTrailer == 0) return;
    memcpy(Car.Hitch.Frc2Car, Vehicle.Hitch.Frc, sizeof Car.Hitch.Frc2Car);
    memcpy(Car.Hitch.Trq2Car, Vehicle.Hitch.Trq, sizeof Car.Hitch.Trq2Car);
    memcpy(car.Hitch.Frc2Car, Vehicle.Hitch.Frc, sizeof car.Hitch.Frc2Car);
    memcpy(car.Hitch.Trq2Car, Vehicle.Hitch.Trq, sizeof car.Hitch.Trq2Car);
}

void Car_UpdateOutputs(void)
{
    if (Car.SimPhase == CarPhase_Sim) {
        Vhcl_Frames_FrX_Calc();
        Vhcl_Frames_FrH_Calc();
        Vhcl_Frames_FrR_Calc();
    }
    car_Outputs_Calc();
    memcpy(Vehicle.Con, Car.FrX, sizeof Vehicle.Con);

    Vehicle.Distance = Car.Distance;
    Vehicle.v = Car.Con.v;
    Vehicle.SideSlipAngle = Car.SideSlipAngle;
    p_FARoadSensor_2Vehicle(&Car.Road);
    const tCarPntMotion &p = car.PoIMot;
    memcpy(Vehicle.PoI.t, p.t_0, sizeof Vehicle.PoI.t);
    memcpy(Vehicle.PoI.v, p.v_0, sizeof Vehicle.PoI.v);
    memcpy(Vehicle.PoI.a, p.a_0, sizeof Vehicle.PoI.a);
    Vehicle.PoI.vx_1 = p.v_1[0];
    Vehicle.PoI.vy_1 = p.v_1[1];
    Vehicle.PoI.vz_1 = p.v_1[2];
    Vehicle.PoI.ax_1 = p.a_1[0];
    Vehicle.PoI.ay_1 = p.a_1[1];
    Vehicle.PoI.az_1 = p.a_1[2];
    // The geographic position of the point of interest joins with the road's projection.
    Vehicle.PoI.GCS.Elev = p.t_0[2];
    memcpy(Vehicle.Hitch.t, Car.Hitch.t, sizeof Vehicle.Hitch.t);
    memcpy(Vehicle.Hitch.v, Car.Hitch.v, sizeof Vehicle.Hitch.v);
    Vehicle.Fr1 = car.Fr1;
    Vehicle.Yaw = Car.Yaw;
    Vehicle.YawRate = Car.YawRate;
    Vehicle.YawAcc = Car.YawAcc;
    Vehicle.Roll = Car.Roll;
    Vehicle.RollVel = Car.RollVel;
    Vehicle.RollAcc = Car.RollAcc;
    Vehicle.Pitch = Car.Pitch;
    Vehicle.PitchVel = Car.PitchVel;
    Vehicle.PitchAcc = Car.PitchAcc;
    Vehicle.Fr1B.rx = Car.Fr1B.rx;
    Vehicle.Fr1B.ry = Car.Fr1B.ry;
    memcpy(Vehicle.Wind.t, Car.AeroRefPnt_0, sizeof Vehicle.Wind.t);

    const int n = Vehicle.Cfg.nWheels < Vehicle_nWheelMax ? Vehicle.Cfg.nWheels : Vehicle_nWheelMax;
    for (int i = 0; i < n; i++) {
        const tSuspMod &s = car.SuspMod[i];
        tireOut(s.Tire[0], Car.Wheel[i]);
        if (car_HasTwinTire(i)) tireOut(s.Tire[1], Car.Twin[car_TwinIndex(i)]);
    }
    for (int i = 0; i < n; i++) {
        tVehicleWheel *w = Vehicle.Wheel[i];
        if (!w) continue;
        const tCarWheelOut &o = Car.Wheel[i];
        memcpy(w->t, Car.C[i].t, sizeof w->t);
        memcpy(w->r, Car.C[i].r, sizeof w->r);
        w->Fx = o.Fx;
        w->Fy = o.Fy;
        w->Fz = o.Fz;
        w->Trq_T2W = o.Trq_T2W;
        if (!car_HasTwinTire(i)) {
            w->LongSlip = o.LongSlip;
            w->SideSlip = o.SlipAngle;
            w->vBelt = o.v;
        } else {
            const tCarWheelOut &t = Car.Twin[car_TwinIndex(i)];
            w->FxTwin = t.Fx;
            w->FyTwin = t.Fy;
            w->FzTwin = t.Fz;
            w->Trq_T2W = o.Trq_T2W + t.Trq_T2W;
            w->LongSlip = 0.5 * (o.LongSlip + t.LongSlip);
            w->SideSlip = 0.5 * (o.SlipAngle + t.SlipAngle);
            w->vBelt = 0.5 * (o.v + t.v);
        }
        w->Trq_WhlBearing = car.SuspMod[i].Trq_WhlBearing;
        // How the tires' torque moves over the step, for the power train's wheel-spin step.
        const auto &tc = car.SuspMod[i].TireCont;
        const bool twin = car_HasTwinTire(i);
        w->TrqDamp_T2W = tc[0].TrqDamp_T2W + (twin ? tc[1].TrqDamp_T2W : 0.0);
        w->TrqRate_T2W = tc[0].TrqRate_T2W + (twin ? tc[1].TrqRate_T2W : 0.0);
    }
    if (PowerCalcOn != 0) chassisPower();
}

// The rack kinds steer the front axle only: its two sides' travel goes to slots 0 and 1, and a
// second front axle follows it through its ratio. Other slots keep what they have.
void car_Steering2car(void)
{
    const int n = Vehicle.Cfg.nWheels < Vehicle_nWheelMax ? Vehicle.Cfg.nWheels : Vehicle_nWheelMax;
    const tSteerSide *side[2] = {&Steering.L, &Steering.R};
    for (int i = 0; i < 2 && i < n; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.qSteer = side[i]->q;
        s.qSteerp = side[i]->qp;
        s.qSteerpp = side[i]->qpp;
    }
    if (Vehicle_nAxle >= 2 && car.RatioAxleF2 != 0.0) {
        const double r = car.RatioAxleF2;
        for (int i = 0; i < 2; i++) {
            const tSuspMod &f = car.SuspMod[i];
            tSuspMod &s = car.SuspMod[6 + i];
            s.qSteer = r * f.qSteer;
            s.qSteerp = r * f.qSteerp;
            s.qSteerpp = r * f.qSteerpp;
        }
    }
}
