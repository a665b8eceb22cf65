// The car body cycle: one step of the car in the fixed order of its subsystems, chosen by the
// car simulation phase and the simulation core's state. Cycle thread (or the test-run start
// thread during start conditions and model checks); nothing here allocates or locks, and only
// the limit checks and the screen line log.
#include "vehicle/Car.h"

#include "core/num/LM.h"
#include "core/num/Solver.h"
#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/records/SuspMBSRecords.h"
#include "road/eval/RoadEval.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_EMB.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_Signals.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp_Control.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

constexpr double Gravity = 9.806;
constexpr double WheelSpeedMax = 1000; // plausible wheel speed [m/s]
constexpr double RadPerSec2Rpm = 9.549296586;

// Cycles until the next screen line; 0 at program start, so the first line comes at once.
int screenCountdown = 0;

int nWheels()
{
    const int n = Vehicle.Cfg.nWheels;
    return n < 0 ? 0 : n > CarModel_nSuspMod ? CarModel_nSuspMod : n;
}

// The tires of slot i: main, and the twin when its axle carries twins (NULL where none).
tTire *mainTire(int i)
{
    return car.SuspMod[i].Tire[0];
}
tTire *twinTire(int i)
{
    return car_HasTwinTire(i) ? car.SuspMod[i].Tire[1] : nullptr;
}

void zero3(double v[3])
{
    v[0] = v[1] = v[2] = 0;
}

// v_1 = R^T v_0
void toFrame(const double R[3][3], const double v0[3], double v1[3])
{
    for (int k = 0; k < 3; k++) v1[k] = R[0][k] * v0[0] + R[1][k] * v0[1] + R[2][k] * v0[2];
}

// ---- user hooks around the body equations: each sees its values and may change them ----

void userPre()
{
    if (car.UserMVPreFunc == nullptr) return;
    tFrameMotion &f = car.Fr1;
    double s[12];
    memcpy(s, f.v_0, sizeof f.v_0);
    memcpy(s + 3, f.t_0, sizeof f.t_0);
    memcpy(s + 6, f.r_zyx, sizeof f.r_zyx);
    memcpy(s + 9, f.rv_zyx, sizeof f.rv_zyx);
    car.UserMVPreFunc(s);
    memcpy(f.v_0, s, sizeof f.v_0);
    memcpy(f.t_0, s + 3, sizeof f.t_0);
    memcpy(f.r_zyx, s + 6, sizeof f.r_zyx);
    memcpy(f.rv_zyx, s + 9, sizeof f.rv_zyx);
}

void userPost()
{
    if (car.UserMVPostFunc == nullptr) return;
    tFrameMotion &f = car.Fr1;
    double s[6];
    memcpy(s, f.a_0, sizeof f.a_0);
    memcpy(s + 3, f.ra_zyx, sizeof f.ra_zyx);
    car.UserMVPostFunc(s);
    memcpy(f.a_0, s, sizeof f.a_0);
    memcpy(f.ra_zyx, s + 3, sizeof f.ra_zyx);
}

// ---- tires: every slot below the wheel count, its twin after it ----

template <class F>
void forEachTire(int n, F call)
{
    for (int i = 0; i < n; i++) {
        if (tTire *t = mainTire(i)) call(&car.SuspMod[i], t);
        if (tTire *t = twinTire(i)) call(&car.SuspMod[i], t);
    }
}

// Where the tires of the force-coupled axles meet the road, for their axles' tire springs: the
// contact point and the road's frame of each tire's last step, once its contact lies on a road.
tMBSTireRef coupledTireRef[CarModel_nSuspMod];

void coupledTireRefs(int n)
{
    for (int i = 0; i < n; i++) {
        tSuspMod &s = car.SuspMod[i];
        tTire *t = mainTire(i);
        if (t == nullptr) continue;
        t->IF.FySlopes = car.SuspMod[i & ~1].KnCCfgIF.ForceCoupling == 1;
        if (!t->IF.FySlopes || !t->IF.onRoad) continue;
        tMBSTireRef &r = coupledTireRef[i];
        memcpy(r.P, t->IF.CP_0, sizeof r.P);
        memcpy(r.Q, t->IF.CP_0, sizeof r.Q);
        memcpy(r.C, t->IF.FrW_Tr2Fr0, sizeof r.C);
        r.dFy_dvy = t->IF.dFy_dvy;
        r.dFy_dy = t->IF.dFy_dy;
        r.Fz = t->IF.Frc_W[2];
        s.KnCIF.FrcCpl.TireRef = &r;
    }
}

// The loads of the force-coupled axles whose tire springs carry the wheels themselves ("abs"),
// for their tires' own: the tire's forces follow the load its wheel is carried with.
void coupledTireLoads(int n)
{
    for (int i = 0; i < n; i++) {
        tTire *t = mainTire(i);
        if (t == nullptr) continue;
        const auto &c = car.SuspMod[i].KnCIF.FrcCpl;
        t->IF.LoadGiven = t->IF.FySlopes && c.TireLoadGiven;
        t->IF.FzGiven = c.TireLoad;
    }
}

void tiresPre(int n, double dt)
{
    forEachTire(n, [dt](tSuspMod *s, tTire *t) { Tire_CalcPre(dt, s, t, Env.Road); });
}

// All post steps are issued before the first wait, so that parallel tire jobs overlap; the
// tires whose kinds compute them together go after those apart.
void tiresPostAndWait(int n, double dt)
{
    forEachTire(n, [dt](tSuspMod *s, tTire *t) {
        if (!t->Batched) Tire_CalcPost(dt, s, t, Env.Road);
    });
    Tire_CalcPostBatch(dt);
    forEachTire(n, [dt](tSuspMod *s, tTire *t) { Tire_CalcWait(dt, s, t, Env.Road); });
}

// ---- force models ----

// Torque of the joint between parts A and B (flexible body) plus the external joint torque.
void flexJointTorque()
{
    const tCarFlexJoint &j = car.FlexJoint;
    const tFrameMotion &b = car.Fr1B;
    for (int i = 0; i < 2; i++) {
        const double r = b.r_zyx[i], rv = b.rv_zyx[i];
        if (j.Mode == 1)
            car.Trq_B2A_Jnt[i] = j.k[i] * j.kAmplify[i] * r + j.d[i] * j.dAmplify[i] * rv;
        else if (j.Mode == 2)
            car.Trq_B2A_Jnt[i] = j.kAmplify[i] * (j.Map[i] ? LMEval(j.Map[i], r) : 0.0) +
                                 j.dMap[i] * j.dAmplify[i] * rv;
        car.Flex.Trq_B2A[i] = car.Trq_B2A_Jnt[i] + car.Trq_B2A_ext[i];
    }
    car.Trq_B2A_Jnt[2] = 0;
    car.Flex.Trq_B2A[2] = 0;
}

// A jack out or going out: it lifts at most tzv_max towards its target and pushes against the
// road point found under it when it became active.
void jackActive(int j, double dt, double sMax)
{
    const double *c = car.JackPar.c, *k = car.JackPar.k;
    tCarJack &jk = car.Jack[j];
    const double target = Car.Jack_tz[j];
    double t[3], v[3];
    car_BdyPoint_PosVel(car.JackPnt[j], t, v);
    if (!jk.RoadPntKnown) {
        jk.RoadPntKnown = 1;
        char prefix[16];
        snprintf(prefix, sizeof prefix, "Jack %d: ", j);
        const tRoadGeoEvalIn in{t[0], t[1], t[2], car.Fr1.Tr2Fr0[0][0], car.Fr1.Tr2Fr0[1][0]};
        tRoadGeoEvalRes res{{t[0], t[1], 0.0}, {0.0, 0.0, 1.0}, 1, 0, 1.0}; // without a road: the plane
        if (jk.RoadEval == nullptr || RoadGeoEval(jk.RoadEval, prefix, &in, &res) == 0)
            memcpy(jk.RoadPnt, res.xyz, sizeof jk.RoadPnt);
    }
    const double e = target - jk.tz;
    const double step = e > sMax ? sMax : std::max(-sMax, e);
    jk.tz += step;
    const double p = jk.tz + jk.RoadPnt[2] - t[2];
    if (p > 0) {
        // The damper holds the jack's foot at its lift speed, the step over the step time.
        const double vLift = dt > 0 ? step / dt : 0;
        jk.Frc_0[0] = (jk.RoadPnt[0] - t[0]) * c[0] - v[0] * k[0];
        jk.Frc_0[1] = (jk.RoadPnt[1] - t[1]) * c[1] - v[1] * k[1];
        jk.Frc_0[2] = (vLift - v[2]) * k[2] + p * c[2];
    } else {
        zero3(jk.Frc_0);
    }
}

// Jacks under the body (car phase Sim).
void jacks(double dt)
{
    const double sMax = car.JackPar.tzv_max * dt;
    for (int j = 0; j < CarModel_nJack; j++) {
        tCarJack &jk = car.Jack[j];
        const double target = Car.Jack_tz[j];
        if (jk.tz > 0 || target > 0) {
            jackActive(j, dt, sMax);
            continue;
        }
        // A retracted jack carries nothing; its force must not stay at its last value.
        jk.RoadPntKnown = 0;
        zero3(jk.Frc_0);
    }
}

// Virtual loads: the Fr0 inputs turned into the part's axes plus the part-axes inputs.
void virtualLoads()
{
    const struct {
        const tCarVirtualIn &in;
        tCarVirtual &out;
        const tFrameMotion &f;
    } parts[2] = {{Car.Virtual, car.Virtual, car.Fr1}, {Car.VirtualB, car.VirtualB, car.Fr1B}};
    for (const auto &p : parts) {
        toFrame(p.f.Tr2Fr0, p.in.Frc_0, p.out.Frc_1);
        toFrame(p.f.Tr2Fr0, p.in.Trq_0, p.out.Trq_1);
        for (int k = 0; k < 3; k++) {
            p.out.Frc_1[k] += p.in.Frc_1[k];
            p.out.Trq_1[k] += p.in.Trq_1[k];
        }
    }
}

// ---- integration ----

// ---- fixed carriers ----

// The row of each slot's travel in the equations of the body variant in use: the one a unit of
// the slot's generalised force moves B in. Found once per variant, which fixes it.
struct tTravelRows {
    void (*Variant)(void);          // the variant's dynamics it was found for
    int Row[CarModel_nSuspMod];     // -1 none
};
tTravelRows TravelRows{nullptr, {}};

// Number of equations of the variant in use: its diagonal is not zero.
int nEquations()
{
    int n = 0;
    while (n < CarModel_nEqn && car.A[n][n] != 0) n++;
    return n;
}

void findTravelRows(int nSusp)
{
    double B0[CarModel_nEqn];
    std::memcpy(B0, car.B, sizeof B0);
    for (int k = 0; k < nSusp; k++) car.SuspMod[k].GenFrc0 += k + 1;
    Vhcl_MV_Dyn_Calc();
    for (int k = 0; k < nSusp; k++) {
        car.SuspMod[k].GenFrc0 -= k + 1;
        TravelRows.Row[k] = -1;
        for (int r = 0; r < CarModel_nEqn; r++)
            if (std::fabs(car.B[r] - B0[r] - (k + 1)) < 1e-6 * (k + 1)) TravelRows.Row[k] = r;
    }
    for (int k = nSusp; k < CarModel_nSuspMod; k++) TravelRows.Row[k] = -1;
    TravelRows.Variant = Vhcl_MV_Dyn_Calc;
    std::memcpy(car.B, B0, sizeof B0); // the equations of this cycle's forces (A is the same)
}

// In Simulate a fixed carrier is part of the body: after the body equations, the generalised
// force that holds each fixed travel at rest under the body's motion goes to its GenFrc0 and the
// equations are computed again, so that the body carries the carrier's and wheel's weight and
// inertia (left free, their weight accelerated the travel instead, which the integration then
// threw away, and the tires carried the car less that weight).
void fixedCarrierHold(int nSusp)
{
    if (SimCore.State != SCState_Simulate) return;
    bool any = false;
    for (int k = 0; k < nSusp; k++) any = any || car.SuspMod[k].CarrierFixed;
    if (!any) return;
    if (TravelRows.Variant != Vhcl_MV_Dyn_Calc) findTravelRows(nSusp);
    const int n = nEquations();
    bool held[CarModel_nEqn] = {};
    for (int k = 0; k < nSusp; k++)
        if (car.SuspMod[k].CarrierFixed && TravelRows.Row[k] >= 0 && TravelRows.Row[k] < n)
            held[TravelRows.Row[k]] = true;
    double hold[CarModel_nEqn] = {};
    if (m_HeldForces(n, &car.A[0][0], CarModel_nEqn, car.B, held, hold) <= 0) return;
    for (int k = 0; k < nSusp; k++)
        if (car.SuspMod[k].CarrierFixed && TravelRows.Row[k] >= 0 && TravelRows.Row[k] < n)
            car.SuspMod[k].GenFrc0 += hold[TravelRows.Row[k]];
    Vhcl_MV_Dyn_Calc();
}

// Wheel travel and wheel spin of every slot; a held wheel stays at zero travel and spin. The
// spin is the power train's when it computes the wheels (it arrives with the next cycle's
// hand-over).
void integrateWheels(int n, double dt)
{
    const bool ptSpin = PowerTrain_DrivesWheels() != 0;
    for (int i = 0; i < n; i++) {
        tSuspMod &s = car.SuspMod[i];
        if (s.CarrierFixed) {
            s.q0 = s.q0p = 0;
            s.Rot = s.Rotv = 0;
            continue;
        }
        s.q0p += s.q0pp * dt;
        s.q0 += s.q0p * dt;
        if (ptSpin) continue;
        s.Rotv += s.Rota * dt;
        s.Rot += s.Rotv * dt;
    }
}

// The slot car is pulled back onto its slot when it left it by more than the allowed
// deviation.
void slotCar()
{
    const double D = Car.SlotCar.Deviation;
    if (!(D >= 0 && car.SlotCar.RoadEval != nullptr)) return;
    double d;
    const double *n;
    double nSensor[3];
    if (car.SlotCar.Pos_x == car.Frames.FARoadSensor.xSensor) {
        // The guide point is the road sensor's point: its route result is at hand.
        d = Car.Road.Route.DevDist;
        for (int k = 0; k < 3; k++) nSensor[k] = Car.Road.Route.Tr2Fr0[k][1];
        n = nSensor;
    } else {
        SlotCar_RoadEval(); // after a failure the previous result serves
        d = car.SlotCar.DevDist;
        n = car.SlotCar.LatVec;
    }
    if (std::fabs(d) > D) {
        const double c = d >= 0 ? d - D : d + D;
        for (int k = 0; k < 3; k++) car.Fr1.t_0[k] -= c * n[k];
        car.SlotCar.State = 1;
    } else {
        car.SlotCar.State = 0;
    }
}

// Standing vehicle: its wheels, its yaw rate and, in mode 2, its speed along the axle frame's
// x axis evolve.
void integrateStandby(tFrameMotion &f, int standby, double dt)
{
    if (standby == 2) {
        const double *e = car.Frames.FrX.ex;
        const double ae = f.a_0[0] * e[0] + f.a_0[1] * e[1] + f.a_0[2] * e[2];
        for (int k = 0; k < 3; k++) f.v_0[k] += e[k] * ae * dt;
    }
    f.rv_zyx[2] += f.ra_zyx[2] * dt;
    f.rv_zyx[0] = f.rv_zyx[1] = 0;
}

// Semi-implicit Euler: each rate first, then its coordinate with the new rate. Before the
// state Simulate nothing moves, so that the start conditions read the accelerations as
// residuals; after it only the vertical motion, the angles and the wheels go on. true when
// the state moved.
bool integrate(int n, double dt)
{
    const int S = SimCore.State;
    if (S < SCState_Simulate) return false;
    tFrameMotion &f = car.Fr1;
    const int standby = Car.StandbyMode;
    if (S == SCState_Simulate) {
        if (VehicleModelId == 1) {
            tFrameMotion &b = car.Fr1B;
            for (int k = 0; k < 2; k++) {
                b.rv_zyx[k] += b.ra_zyx[k] * dt;
                b.r_zyx[k] += b.rv_zyx[k] * dt;
            }
        }
        car_EMB_Integrate(dt); // after the joint angles, before Fr1
        if (standby == 0) {
            for (int k = 0; k < 3; k++) {
                f.v_0[k] += f.a_0[k] * dt;
                f.t_0[k] += f.v_0[k] * dt;
            }
            slotCar();
            for (int k = 0; k < 3; k++) {
                f.rv_zyx[k] += f.ra_zyx[k] * dt;
                f.r_zyx[k] += f.rv_zyx[k] * dt;
            }
        } else {
            integrateStandby(f, standby, dt);
        }
    } else {
        f.v_0[2] += f.a_0[2] * dt;
        f.t_0[2] += f.v_0[2] * dt;
        for (int k = 0; k < 3; k++) f.rv_zyx[k] += f.ra_zyx[k] * dt;
        if (standby == 0)
            for (int k = 0; k < 3; k++) f.r_zyx[k] += f.rv_zyx[k] * dt;
        else
            f.rv_zyx[0] = f.rv_zyx[1] = 0;
    }
    integrateWheels(n, dt);
    return true;
}

// The frames the sensors read after the vehicle, of the state the integration reached. The
// body equations form the rotation of the new angles in Fr1's record, which keeps the
// kinematics' one for what the cycle and the next one's start take from it.
void framesOfTheIntegratedState()
{
    tFrameMotion &f = car.Fr1;
    double kin[3][3], R[3][3];
    memcpy(kin, f.Tr2Fr0, sizeof kin);
    Vhcl_MV_Fr1_Tr2Fr0_Calc();
    memcpy(R, f.Tr2Fr0, sizeof R);
    memcpy(f.Tr2Fr0, kin, sizeof kin);
    car_BodyFrames_Integrated(R);
}

// ---- after the outputs ----

// x as a line with two decimals shows it: what rounds to zero is zero, not "-0.00" (a car at
// rest or an engine that stands still has a last bit of either sign).
double shown2(double x)
{
    return std::fabs(x) < 0.005 ? 0.0 : x;
}

void screenLine()
{
    if (SimCore.Verbose <= 0) return;
    if (--screenCountdown > 0) return;
    screenCountdown = simCore.ScreenInterval;
    Log("t=%.3f  v=%5.2f  ay=%5.2f %7.2frpm G%d g%4.3f b%4.3f c%4.3f\n", SimCore.Time,
        shown2(car.Frames.ConBdy1.v_1[0]), shown2(car.Frames.ConBdy1.a_1[1]),
        shown2(Vehicle.Engine.rotv * RadPerSec2Rpm), Vehicle.GearNo, VehicleControl.Gas,
        VehicleControl.Brake, VehicleControl.Clutch);
    if (SimCore.Verbose > 2) Car_Print(nullptr);
}

// Reported every cycle they persist; the error class decides whether the run ends.
void limitChecks(int n)
{
    if (std::fabs(Car.Roll) > car.Limit.Roll)
        LogErrF(EC_Sim, "Roll angle too high (%5.2f deg)", Car.Roll * num::Rad2DegShort);
    if (std::fabs(Car.Pitch) > car.Limit.Pitch)
        LogErrF(EC_Sim, "Pitch angle too high (%5.2f deg)", Car.Pitch * num::Rad2DegShort);
    auto tooFast = [](double v) { return v > WheelSpeedMax || v < -WheelSpeedMax; };
    for (int i = 0; i < n; i++) {
        const double v = Car.Wheel[i].v;
        if (tooFast(v))
            LogErrF(EC_Sim, "Wheelspeed too high of tire %d: %+8.3f", i, v * num::Ms2Kmh);
        if (!car_HasTwinTire(i)) continue;
        const double vt = Car.Twin[Car_GetTwinTireIndex(i)].v;
        if (tooFast(vt))
            LogErrF(EC_Sim, "Wheelspeed too high of twintire %d: %+8.3f", i, vt * num::Ms2Kmh);
    }
}

// ---- the end branches ----

// Run-out (End, End IdleGet): the body is brought to rest by the idle search, the wheels
// ride along with the body and the tires hand no torque to the wheels.
void runOut(double dt, int n)
{
    // The rims turn with the power train's wheels, whose idle control brings them to the
    // body's speed: it sees them through the belt speed of the outputs. (The car's own wheel
    // coordinates rest from here on.)
    for (int i = 0; i < n; i++) {
        tSuspMod &s = car.SuspMod[i];
        for (int k = 0; k < (car_HasTwinTire(i) ? 2 : 1); k++) {
            if (s.Tire[k] == nullptr) continue;
            s.Tire[k]->IF.Rim_rotv = s.Rotv;
            s.Tire[k]->IF.Rim_rot = s.Rot;
        }
    }
    car_Idle_Limit();
    Vehicle_GetIdle_Calc(&car.Fr1, &car_GetIdle, dt);
    car_Signals_Kin_Calc();
    car_Signals_Dyn_Calc();
    const tCarConBdy &con = car.Frames.ConBdy1;
    for (int i = 0; i < n; i++) {
        tSuspMod &s = car.SuspMod[i];
        memcpy(s.C.v_0, con.v_0, sizeof s.C.v_0);
        memcpy(s.C.a_0, con.a_0, sizeof s.C.a_0);
        memcpy(s.C.omega_0, car.Fr1.omega_0, sizeof s.C.omega_0);
        toFrame(s.C.Tr2Fr0, car.Fr1.omega_0, s.C.omega_1);
        for (int k = 0; k < (car_HasTwinTire(i) ? 2 : 1); k++)
            s.TireCont[k].Trq_T2W = s.TireCont[k].TrqDamp_T2W = s.TireCont[k].TrqRate_T2W = 0;
    }
    Car_UpdateOutputs();
    car_PowerTrain2car();
}

void restTire(tSuspMod &s, int k)
{
    auto &tc = s.TireCont[k];
    zero3(tc.P_v01_W);
    zero3(tc.FrcC);
    zero3(tc.TrqC);
    zero3(tc.Frc_W);
    zero3(tc.Trq_W);
    tc.Trq_T2W = tc.TrqDamp_T2W = tc.TrqRate_T2W = 0;
    if (s.Tire[k] != nullptr) s.Tire[k]->IF.Rim_rotv = 0;
}

// Rest (End IdleSet): every velocity and acceleration of the body and its wheels is zero;
// positions and angles stay.
void rest(int n)
{
    car_Idle_Limit();
    tFrameMotion &f = car.Fr1;
    for (double *v : {f.v_0, f.a_0, f.omega_0, f.alpha_0, f.rv_zyx, f.ra_zyx, f.v_1, f.a_1,
                      f.omega_1, f.alpha_1})
        zero3(v);
    f.g_1[0] = f.g_1[1] = 0;
    f.g_1[2] = -Gravity;
    for (int k = 0; k < 2; k++) car.Fr1B.rv_zyx[k] = car.Fr1B.ra_zyx[k] = 0;
    car_EMB_Rest();
    car_Signals_Kin_Calc();
    car_Signals_Dyn_Calc();
    for (int i = 0; i < n; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.q0p = s.q0pp = 0;
        s.Rotv = s.Rota = 0;
        s.qSteerp = s.qSteerpp = 0;
        for (double *v :
             {s.C.v_0, s.C.a_0, s.C.omega_0, s.C.v_1, s.C.a_1, s.C.omega_1, s.Frc2C_2, s.Trq2C_2})
            zero3(v);
        restTire(s, 0);
        if (car_HasTwinTire(i)) restTire(s, 1);
    }
    Car_UpdateOutputs();
}

} // namespace

void car_Calc_Cleanup(void)
{
    screenCountdown = 0;
    Vehicle_GetIdle_GetParam(nullptr, &car_GetIdle);
}

int Car_Calc(double dt)
{
    car.dt = dt;

    // The end states of the core set the end phases of the car.
    switch (SimCore.State) {
    case SCState_EndIdleGet:
        if (Car.SimPhase != CarPhase_EndIdleGet) car_SimPhase_Set(CarPhase_EndIdleGet);
        break;
    case SCState_EndIdleSet:
        if (Car.SimPhase != CarPhase_EndIdleSet) car_SimPhase_Set(CarPhase_EndIdleSet);
        break;
    case SCState_Idle:
        if (Car.SimPhase != CarPhase_Idle) car_SimPhase_Set(CarPhase_Idle);
        break;
    default:
        break;
    }

    int rc = 0;
    if (SteeringDisabled)
        rc = Steering_CalcPre(dt) != 0 ? -1 : 0;
    else
        rc = Steering_Calc(dt) < 0 ? -1 : 0;
    car_Steering2car();
    car_PowerTrain2car();

    const unsigned phase = Car.SimPhase;
    const int n = nWheels();
    if (phase < CarPhase_PrepModelKO || phase > CarPhase_EndIdleSet) {
        Car_UpdateOutputs();
        return rc;
    }
    if (phase == CarPhase_End || phase == CarPhase_EndIdleGet) {
        runOut(dt, n);
        return rc;
    }
    if (phase == CarPhase_EndIdleSet) {
        rest(n);
        return rc;
    }

    // Car phases PrepModel (KO) .. Sim: the full step. The air suspension's networks breathe
    // the environment's air (while it has none, the standard atmosphere stays).
    if (Env.AirPressure > 0 && Env.Temperature > 0) {
        Susp_AirAmbient[0] = Env.AirPressure * 1e5;
        Susp_AirAmbient[1] = Env.Temperature;
    }
    // The start's balance of the car on its tires: the force-coupled travels are unknowns.
    const bool held = phase == CarPhase_PrepModelKO || phase == CarPhase_PrepModel ||
                      phase == CarPhase_PrepOrientation;
    coupledTireRefs(n);                         // road contact of force-coupled axles
    if (held) Car_Susp_FrcCplHold();            // their travels as the start solve sets them
    if (Car_Susp_KnC_Calc(dt) < 0) rc = -1;     // suspension kinematics
    coupledTireLoads(n);                        // the loads their tire springs carry
    userPre();                                  // user's state hook
    Vhcl_MV_Kin_Calc();                         // body kinematics
    car_Signals_Kin_Calc();                     // kinematic signals
    tiresPre(n, dt);                            // carrier motion to the tires
    Car_SuspExtFrcs_CalcPre();                  // external suspension forces: inputs
    car_Aero_Calc(dt);                          // aerodynamics
    Car_SuspExtFrcs_CalcPost(dt);               // external suspension forces
    if (Car_SuspControl_Calc(dt) < 0) rc = -1;  // suspension control
    Car_Susp_FrcEl_Calc(dt);                    // springs, dampers, buffers, stabilisers
    if (VehicleModelId == 1) flexJointTorque(); // joint between parts A and B
    car_EMB_Calc();                             // mounts of cab, platform, engine
    if (phase == CarPhase_Sim) jacks(dt); // jacks
    virtualLoads();                       // virtual loads
    Car_Susp_Frc2Car();                   // suspension wrenches on the body
    tiresPostAndWait(n, dt);              // tire forces
    Car_Susp_GenFrcs_Calc(dt);            // generalised forces, wheel spin acceleration
    car_Trailer2car();                    // hitch loads
    car_Loads2car();                      // vehicle loads
    Vhcl_MV_Dyn_Calc();                   // body dynamics
    fixedCarrierHold(n);                  // fixed carriers held at rest by the body
    if (held) Car_Susp_FrcCplResidual();  // the force-coupled travels' residuals
    userPost();                           // user's acceleration hook
    car_Signals_Dyn_Calc();               // dynamic signals
    if (integrate(n, dt)) framesOfTheIntegratedState(); // by the core state
    Car_UpdateOutputs();                  // `Car` and `Vehicle`
    if (SimCore.State == SCState_Simulate) screenLine();
    if (phase == CarPhase_Sim) limitChecks(n);
    return rc;
}
