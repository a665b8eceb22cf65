// The car's start at a test-run start: the body brought into its static equilibrium on its
// wheels (height, roll, pitch and every wheel's travel such that nothing accelerates), the
// start speed and the wheels turning with it, the body placed at the start position and
// orientation and balanced there again, then the car phase "SP Sim". Test-run start thread,
// while the cycle does not run.
#include "vehicle/Car.h"

#include "core/num/Solver.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/records/DriverRecords.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_Signals.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include <cmath>
#include <cstring>

namespace {

enum { nBody = 3, nMax = nBody + CarModel_nSuspMod };

// State of the solve in progress: unknowns are offsets against the base values x0.
struct {
    double x0[nMax];
    int n;
    int nIteration;
    int nError; // the log's error count when the calculation began
    double h;   // height coupling of the pitch (centre of mass ahead of the origin)
} sc;

int nWheels()
{
    return Vehicle.Cfg.nWheels < CarModel_nSuspMod ? Vehicle.Cfg.nWheels : CarModel_nSuspMod;
}

// The accelerations the equilibrium drives to zero, cleared before each evaluation.
void accelClear()
{
    memset(car.Fr1.a_0, 0, sizeof car.Fr1.a_0);
    memset(car.Fr1.alpha_0, 0, sizeof car.Fr1.alpha_0);
    memset(car.Fr1.ra_zyx, 0, sizeof car.Fr1.ra_zyx);
    for (tSuspMod &s : car.SuspMod) s.q0pp = 0;
}

// Residuals of the body equilibrium: the height, roll and pitch of Fr1 and every wheel's
// travel set to x0 + x; the car computes its accelerations without moving.
void glsModel(const double *x, double *f, void *)
{
    sc.nIteration++;
    if (Log_nError != sc.nError) { // an error since the start: stop the solver at once
        for (int i = 0; i < sc.n; i++) f[i] = 0;
        return;
    }
    car.Fr1.r_zyx[0] = sc.x0[1] + x[1];
    car.Fr1.r_zyx[1] = sc.x0[2] + x[2];
    car.Fr1.t_0[2] = sc.x0[0] + x[0] + sc.h * (sc.x0[2] + x[2]);
    for (int i = 0; i < sc.n - nBody; i++) car.SuspMod[i].q0 = sc.x0[nBody + i] + x[nBody + i];
    accelClear();
    Car_Calc(0);
    f[0] = car.Fr1.a_0[2] - sc.h * car.Fr1.ra_zyx[1];
    f[1] = car.Fr1.ra_zyx[0];
    f[2] = car.Fr1.ra_zyx[1];
    for (int i = 0; i < sc.n - nBody; i++) f[nBody + i] = car.SuspMod[i].q0pp;
}

// One solve of the body equilibrium from the present state; 0, or -1 after the message.
int solveModel(const char *what)
{
    sc.n = nBody + nWheels();
    sc.x0[0] = car.Fr1.t_0[2];
    sc.x0[1] = car.Fr1.r_zyx[0];
    sc.x0[2] = car.Fr1.r_zyx[1];
    for (int i = 0; i < sc.n - nBody; i++) sc.x0[nBody + i] = car.SuspMod[i].q0;
    sc.h = car.ConBdy1.pos[0] * std::sin(std::fabs(sc.x0[2]));
    sc.nIteration = 0;

    double x[nMax], work[M_REFAL_WORK_SIZE(nMax)];
    int perm[nMax];
    for (int i = 0; i < sc.n; i++) x[i] = 1e-5;
    const int r = m_refal(sc.n, glsModel, x, work, perm, nullptr, 1e-6);
    double f[nMax];
    glsModel(x, f, nullptr); // the model at the solution
    accelClear();
    if (r > 0) {
        LogErrF(EC_Init, "%s (nIter=%d, refal=%d, SCState=%u)\n", what, sc.nIteration, r,
                (unsigned)SimCore.State);
        return -1;
    }
    Car_Calc(0);
    return 0;
}

// Kinematic rolling radius of the slot's main tire; 0.3 m without a tire.
double rollRadius(const tSuspMod &s)
{
    const tTire *t = s.Tire[0];
    const auto *head = t != nullptr ? static_cast<const tTireHead *>(t->Model) : nullptr;
    return head != nullptr && head->KinRollRadius > 0 ? head->KinRollRadius : 0.3;
}

// The end of a failed calculation: phase End, -1 after an error, -2 after a change of the
// core's state.
int failed(int state, int rc)
{
    car_SimPhase_Set(CarPhase_End);
    return SimCore.State != state ? -2 : rc;
}

} // namespace

int Car_StaticCond_Calc(void)
{
    const int state = SimCore.State;
    const tDrivManStart &st = DrivMan.Start;
    tFrameMotion &fr1 = car.Fr1;
    sc.nError = Log_nError;

    // The design position: the body level at the origin, the wheels at their design travel.
    memset(fr1.t_0, 0, sizeof fr1.t_0);
    memset(fr1.v_0, 0, sizeof fr1.v_0);
    memset(fr1.r_zyx, 0, sizeof fr1.r_zyx);
    memset(fr1.rv_zyx, 0, sizeof fr1.rv_zyx);
    for (int i = 0; i < nWheels(); i++) {
        tSuspMod &s = car.SuspMod[i];
        s.q0 = s.q0p = s.q0pp = 0;
        s.Rot = s.Rotv = s.Rota = 0;
    }
    car_SimPhase_Set(CarPhase_PrepModel);
    Car_Calc(0);

    car_SimPhase_Set(CarPhase_PrepModelKO);
    if (solveModel("Calculating vehicle equilibrium state") < 0 || SimCore.State != state)
        return failed(state, -1);
    car_SimPhase_Set(CarPhase_PrepModel);
    Car_Calc(0);

    // The start speed along the body's x axis, the wheels rolling with it.
    car_SimPhase_Set(CarPhase_PrepWhlPlane);
    for (int i = 0; i < nWheels(); i++) {
        tSuspMod &s = car.SuspMod[i];
        s.Rotv = st.Velocity / rollRadius(s);
        Vehicle.Cfg.WheelRotv0[i] = s.Rotv;
    }

    // The start pose: the position and the orientation of the test run's start, the speed
    // turned with the body.
    car_SimPhase_Set(CarPhase_PrepOrientation);
    for (int k = 0; k < 3; k++) {
        fr1.t_0[k] += st.Pos[k];
        fr1.r_zyx[k] += st.Orient[k];
    }
    Vhcl_MV_Fr1_Tr2Fr0_Calc();
    for (int k = 0; k < 3; k++) fr1.v_0[k] = fr1.Tr2Fr0[k][0] * st.Velocity;
    if (solveModel("Calculating equilibrium state for car in start position") < 0 ||
        SimCore.State != state)
        return failed(state, -1);

    car_SimPhase_Set(CarPhase_PrepWhlRoad);
    Car_Calc(0);
    VehicleStruct_Cfg_Update();
    car_SimPhase_Set(CarPhase_Sim);
    Car_UpdateOutputs();
    return Log_nError != sc.nError ? failed(state, -1) : 0;
}
