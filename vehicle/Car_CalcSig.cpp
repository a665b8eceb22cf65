// The car cycle's helper steps: derived signals after the body kinematics and dynamics, the
// aerodynamics hand-over, the idle limit and the slot car's route query. Cycle thread (or the
// test-run start thread during start conditions); nothing here allocates or locks.
#include "vehicle/Car_Internal.h"

#include "road/eval/RoadEval.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclUtils.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr double Gravity = 9.806;

// Defaults of the idle parameters until the car's creation reads them.
tVhclIdle idleDefaults()
{
    tVhclIdle idle;
    Vehicle_GetIdle_GetParam(nullptr, &idle);
    return idle;
}

int nWheels()
{
    const int n = Vehicle.Cfg.nWheels;
    return n < 0 ? 0 : n > CarModel_nSuspMod ? CarModel_nSuspMod : n;
}

void copy3(double dst[3], const double src[3])
{
    memcpy(dst, src, 3 * sizeof(double));
}

// The power the air takes from the body, counted positive like every loss: the force along
// the air's velocity relative to the body (drag, side, lift), and the torque against the body's
// rotation, in which the air turns at -omega relative to the body (pitch, roll, yaw); omega of
// part A, in its axes as the torque.
void aeroPower(const tAeroIF &f)
{
    const double *v = f.ApproachVel_1, *F = f.Frc_1, *T = f.Trq_1, *w = car.Fr1.omega_1;
    auto &p = PowerDelta.Aero;
    p.Drag = v[0] * F[0];
    p.Side = v[1] * F[1];
    p.Lift = v[2] * F[2];
    p.Roll = -w[0] * T[0];
    p.Pitch = -w[1] * T[1];
    p.Yaw = -w[2] * T[2];
    p.Total = p.Drag + p.Side + p.Lift + p.Pitch + p.Roll + p.Yaw;
}

} // namespace

tVhclIdle car_GetIdle = idleDefaults();

void car_Signals_Kin_Calc(void)
{
    car_BodySignals_Kin_Calc(); // body parts A and B, the elastically mounted parts
    const int n = nWheels();
    for (int i = 0; i < n; i++) SuspMod_Signals_Kin_Calc(&car.SuspMod[i]);
}

void car_Signals_Dyn_Calc(void)
{
    car_BodySignals_Dyn_Calc();
}

int car_Aero_Calc(double dt)
{
    tAero &a = car_Aero;
    // The air speed refers to the centre of mass of part A with its loads, moving with this
    // cycle's kinematics (its motion signal is formed only after the dynamics). The inputs
    // always follow the body, so that the reference point is current in every phase.
    double t[3], v[3];
    car_BdyPoint_PosVel(car.CompLoadPntA, t, v);
    Aero_SetMotion(&a, car.Fr1.t_0, car.Fr1.Tr2Fr0, v, Vehicle.Wind.v);
    int rc = 0;
    switch (Car.SimPhase) {
    case CarPhase_Init:
    case CarPhase_PrepModelKO:
    case CarPhase_PrepModel:
        // While the car is being set up the air must not drag it: no forces, no flow.
        Aero_Reset(&a);
        break;
    default:
        rc = Aero_Calc(&a, dt);
        break;
    }
    copy3(car.Aero.Frc_1, a.IF.Frc_1);
    copy3(car.Aero.Trq_1, a.IF.Trq_1);
    copy3(car.Aero.RefPnt_1, a.IF.PoA_1);
    copy3(car.AeroOut.vres_1, a.IF.ApproachVel_1);
    car.AeroOut.tau_1 = a.IF.tau_1;
    car.AeroOut.tau2_1 = a.tau2;
    copy3(car.AeroRefPnt_0, a.MarkerPos_0);
    if (PowerCalcOn != 0) aeroPower(a.IF);
    return rc;
}

void car_Idle_Limit(void)
{
    car_Idle_Limit(car_GetIdle.Limit.BodyVel, car_GetIdle.Limit.BodyAcc);
    for (tFrameMotion *f : {&car.Fr1, &car.Fr1B}) {
        f->g_1[0] = f->g_1[1] = 0;
        f->g_1[2] = -Gravity;
    }
    // The wheel's spin and steering coordinates come to rest with its travel.
    const int n = nWheels();
    for (int i = 0; i < n; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.Rotv = s.Rota = 0;
        s.qSteerp = s.qSteerpp = 0;
    }
}

int SlotCar_RoadEval(void)
{
    const tFrameMotion &f = car.Fr1;
    const double x = car.SlotCar.Pos_x;
    const tRoadRouteEvalIn in{Car.Road.sRoad, 0, f.t_0[0] + x * f.Tr2Fr0[0][0], f.t_0[1] + x * f.Tr2Fr0[1][0],
                              f.t_0[2] + x * f.Tr2Fr0[2][0]};
    tRoadRouteEvalRes res{};
    const int rc = RoadRouteEval(car.SlotCar.RoadEval, nullptr, 1, &in, &res);
    if (rc != 0) return rc;
    car.SlotCar.DevDist = res.t;
    copy3(car.SlotCar.Tang, res.suv);
    copy3(car.SlotCar.LatVec, res.tuv);
    copy3(car.SlotCar.Extra, res.nuv);
    return 0;
}
