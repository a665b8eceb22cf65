// The car body cycle on the default vehicle data set without tire and suspension forces: the
// phases the core's end states set, what moves in which core state and standby mode, the end
// branches, jacks, slot car, limit checks, the signal steps, the aerodynamics hand-over, the
// order of the user hooks, free fall, and no allocation per cycle.
#include "vehicle/Car.h"

#include "core/num/LM.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/body/VhclRefPnt.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclUtils.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/vehicle/Vehicle_TestUtil.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr double G = 9.806;
constexpr double Dt = 0.001;

// What the user hooks saw and what the post hook hands back (plain function pointers: the hooks
// talk to the tests through these).
struct {
    int preCalls, postCalls;
    double preState[12]; // v_0, t_0, r_zyx, rv_zyx as the pre hook saw them
    double postAcc[6];   // a_0, ra_zyx as the post hook saw them
    double setYaw;       // the pre hook sets this yaw
    bool setAcc;         // the post hook replaces the accelerations by acc
    double acc[6];
    double Rota, q0pp; // and sets these on every wheel
} hooks;

void preHook(double *s)
{
    hooks.preCalls++;
    memcpy(hooks.preState, s, sizeof hooks.preState);
    s[8] = hooks.setYaw;
}

void postHook(double *a)
{
    hooks.postCalls++;
    memcpy(hooks.postAcc, a, sizeof hooks.postAcc);
    if (!hooks.setAcc) return;
    memcpy(a, hooks.acc, sizeof hooks.acc);
    for (int i = 0; i < 4; i++) {
        car.SuspMod[i].Rota = hooks.Rota;
        car.SuspMod[i].q0pp = hooks.q0pp;
    }
}

int aeroCalls;
int aeroKind(void *, tAeroIF *IF, double)
{
    aeroCalls++;
    IF->Frc_1[0] = -321;
    IF->Trq_1[2] = 12;
    IF->PoA_1[0] = 1.5;
    return 0;
}

std::string fmt(const char *f, int i, double v)
{
    char b[128];
    snprintf(b, sizeof b, f, i, v);
    return b;
}

std::string fmt(const char *f, double v)
{
    char b[128];
    snprintf(b, sizeof b, f, v);
    return b;
}

// The default two-axle car built from its data set, the suspension kinematics of a plain
// vertical guide at design position for all four wheels (their own kinematics are not part of
// this cycle's tests), level at rest at the origin; car phase Sim in the core state Simulate.
class CarCalcTest : public VehicleFixture {
  protected:
    void SetUp() override
    {
        VehicleFixture::SetUp();
        saved = {SimCore.State,          SimCore.SimParam, SimCore.TestRunInf, SimCore.Verbose,
                 simCore.ScreenInterval, SimCore.DeltaT,   SimCore.Time,       Vehicle_nAxle,
                 VehicleModelId,         SteeringDisabled, Env.Road,           car_GetIdle};
        SimCore.SimParam = nullptr;
        SimCore.TestRunInf = nullptr;
        SimCore.Verbose = 0;
        SimCore.DeltaT = Dt;
        Vehicle_nAxle = 0;
        VehicleModelId = 0;
        SteeringDisabled = 0;
        Env.Road = nullptr;
        hooks = {};
        aeroCalls = 0;

        CarModel_Clear();
        car_Out_Init();
        Aero_Init(&car_Aero);
        Vehicle.Cfg.nWheels = 4;
        // The body set-up builds the suspension, whose kinds the program registers at start;
        // the cycle's tests then drop it again and give the wheels the vertical guide below.
        Model_Init();
        Susp_KnC_Register();
        Susp_FrcEl_Register();
        ASSERT_EQ(car_Param_SetDummy(inf, VhclClass_Car), 0);
        ASSERT_EQ(car_New_A(inf), 0) << (Reports.empty() ? "" : Reports[0]);
        Car_Susp_Delete();
        for (int i = 0; i < 4; i++) {
            tSuspMod &s = car.SuspMod[i];
            for (int k = 0; k < 3; k++) s.Tr2Fr1[k][k] = 1;
            s.dCoM_dq0_1[2] = 1;
        }
        Vhcl_MV_SetFcns_Car();
        Vhcl_MV_Kin_Calc(); // the frames as the car's creation leaves them
        Car.SimPhase = CarPhase_Sim;
        Car.SlotCar.Deviation = -1;
        SimCore.State = SCState_Simulate;
    }

    void TearDown() override
    {
        for (tRoadEvalHdl h : handles) RoadDeleteRoadEval(h);
        Car_Susp_Delete();
        Model_Cleanup();
        car_Body_Delete();
        CarModel_Clear();
        car_Out_Init();
        Aero_Init(&car_Aero);
        Vhcl_iGetRefPIS(nullptr, nullptr);
        SimCore.State = saved.state;
        SimCore.SimParam = saved.sim;
        SimCore.TestRunInf = saved.tr;
        SimCore.Verbose = saved.verbose;
        simCore.ScreenInterval = saved.screen;
        SimCore.DeltaT = saved.deltaT;
        SimCore.Time = saved.time;
        Vehicle_nAxle = saved.nAxle;
        VehicleModelId = saved.modelId;
        SteeringDisabled = saved.steeringDisabled;
        Env.Road = saved.road;
        car_GetIdle = saved.idle;
        VehicleFixture::TearDown();
    }

    // A handle as the slot car's: normal, tangent and lateral vector.
    tRoadEvalHdl handle(tRoadInst *road)
    {
        handles.push_back(RoadNewRoadEval(road, 0, ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL, nullptr));
        return handles.back();
    }

    // Errors logged since the last call, forgotten.
    std::vector<std::string> errors()
    {
        std::vector<std::string> e;
        e.swap(Reports);
        return e;
    }

    struct {
        int state;
        tInfo *sim, *tr;
        int verbose, screen;
        double deltaT, time;
        int nAxle, modelId, steeringDisabled;
        tRoadInst *road;
        tVhclIdle idle;
    } saved{};
    std::vector<tRoadEvalHdl> handles;
};

// ---- phases ----

TEST_F(CarCalcTest, EndStatesOfTheCoreSetTheEndPhases)
{
    const struct {
        int state;
        unsigned from, to;
    } cases[] = {
        {SCState_EndIdleGet, CarPhase_Sim, CarPhase_EndIdleGet},
        {SCState_EndIdleSet, CarPhase_Sim, CarPhase_EndIdleSet},
        {SCState_Idle, CarPhase_EndIdleSet, CarPhase_Idle},
        {SCState_Simulate, CarPhase_Sim, CarPhase_Sim},
        {SCState_End, CarPhase_End, CarPhase_End},
        {SCState_StartWait, CarPhase_PrepModel, CarPhase_PrepModel},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        SimCore.State = c.state;
        Car.SimPhase = c.from;
        EXPECT_EQ(Car_Calc(Dt), 0);
        EXPECT_EQ(Car.SimPhase, c.to);
    }
}

TEST_F(CarCalcTest, EndIdleSetInSimRestsTheCarInTheSameCall)
{
    tFrameMotion &f = car.Fr1;
    const double t0[3] = {5, -2, 0.3}, r0[3] = {0, 0, 0.4};
    memcpy(f.t_0, t0, sizeof t0);
    memcpy(f.r_zyx, r0, sizeof r0);
    for (int k = 0; k < 3; k++) {
        f.v_0[k] = f.a_0[k] = f.omega_0[k] = f.alpha_0[k] = 1.0 + k;
        f.rv_zyx[k] = f.ra_zyx[k] = f.v_1[k] = f.a_1[k] = 0.5 + k;
    }
    car.Fr1B.rv_zyx[0] = car.Fr1B.ra_zyx[1] = 0.2;
    for (int i = 0; i < 4; i++) {
        tSuspMod &s = car.SuspMod[i];
        s.q0p = s.q0pp = s.Rotv = s.Rota = 3;
        s.C.v_0[0] = s.C.omega_0[1] = 4;
        s.TireCont[0].Frc_W[2] = s.TireCont[0].Trq_T2W = 3000;
    }
    SimCore.State = SCState_EndIdleSet;

    EXPECT_EQ(Car_Calc(Dt), 0);
    EXPECT_EQ(Car.SimPhase, (unsigned)CarPhase_EndIdleSet);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(f.t_0[k], t0[k]) << "positions stay";
        EXPECT_EQ(f.r_zyx[k], r0[k]) << "angles stay";
        for (const double *v : {f.v_0, f.a_0, f.omega_0, f.alpha_0, f.rv_zyx, f.ra_zyx, f.v_1,
                                f.a_1, f.omega_1, car.Frames.ConBdy1.v_0, Car.Con.v_1})
            EXPECT_EQ(v[k], 0) << k;
    }
    EXPECT_EQ(f.g_1[0], 0);
    EXPECT_EQ(f.g_1[1], 0);
    EXPECT_EQ(f.g_1[2], -G);
    EXPECT_EQ(car.Fr1B.rv_zyx[0], 0);
    EXPECT_EQ(car.Fr1B.ra_zyx[1], 0);
    for (int i = 0; i < 4; i++) {
        const tSuspMod &s = car.SuspMod[i];
        EXPECT_EQ(s.q0p, 0);
        EXPECT_EQ(s.q0pp, 0);
        EXPECT_EQ(s.Rotv, 0);
        EXPECT_EQ(s.Rota, 0);
        EXPECT_EQ(s.C.v_0[0], 0);
        EXPECT_EQ(s.C.omega_0[1], 0);
        EXPECT_EQ(s.TireCont[0].Frc_W[2], 0);
        EXPECT_EQ(s.TireCont[0].Trq_T2W, 0);
    }
}

TEST_F(CarCalcTest, RunOutBringsTheBodyTowardsRestAndTheWheelsRideAlong)
{
    Vehicle_GetIdle_GetParam(nullptr, &car_GetIdle);
    car.Fr1.v_0[0] = car.Fr1.v_1[0] = 15;
    car.Fr1.omega_0[2] = car.Fr1.omega_1[2] = 0.1;
    SimCore.State = SCState_End;
    Car.SimPhase = CarPhase_End;

    for (int n = 0; n < 20; n++) {
        for (int i = 0; i < 4; i++) car.SuspMod[i].TireCont[0].Trq_T2W = 50;
        EXPECT_EQ(Car_Calc(Dt), 0);
    }
    // The idle search decelerates the body; the carriers move with ConBdy1 and turn with Fr1.
    EXPECT_LT(car.Fr1.v_0[0], 15);
    EXPECT_GT(car.Fr1.v_0[0], 14);
    for (int i = 0; i < 4; i++) {
        const tSuspMod &s = car.SuspMod[i];
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(s.C.v_0[k], car.Frames.ConBdy1.v_0[k]);
            EXPECT_EQ(s.C.omega_0[k], car.Fr1.omega_0[k]);
        }
        EXPECT_EQ(s.TireCont[0].Trq_T2W, 0);
    }
    EXPECT_EQ(Car.SimPhase, (unsigned)CarPhase_End);
}

// ---- what moves ----

TEST_F(CarCalcTest, StartConditionSearchComputesAccelerationsButMovesNothing)
{
    SimCore.State = SCState_StartWait;
    Car.SimPhase = CarPhase_PrepModel;
    car.Fr1.t_0[2] = 0.5;
    car.Fr1.v_0[0] = 3;
    car.Fr1.rv_zyx[2] = 0.2;
    car.SuspMod[0].Rota = 7;
    for (int n = 0; n < 3; n++) EXPECT_EQ(Car_Calc(Dt), 0);
    EXPECT_NEAR(car.Fr1.a_0[2], -G, 1e-9);
    EXPECT_EQ(car.Fr1.t_0[0], 0);
    EXPECT_EQ(car.Fr1.t_0[2], 0.5);
    EXPECT_EQ(car.Fr1.v_0[0], 3);
    EXPECT_EQ(car.Fr1.v_0[2], 0);
    EXPECT_EQ(car.Fr1.r_zyx[2], 0);
    EXPECT_EQ(car.Fr1.rv_zyx[2], 0.2);
    EXPECT_EQ(car.SuspMod[0].Rotv, 0);
    EXPECT_EQ(car.SuspMod[0].q0, 0);
}

// One cycle per row with the accelerations a = (2, 3, -4), angle accelerations (0.1, 0.2, 0.3),
// wheel spin acceleration 4 and wheel travel acceleration 0.5 (the front right wheel held);
// the axle frame's x axis is Fr0's x axis.
TEST_F(CarCalcTest, IntegrationByCoreStateAndStandbyMode)
{
    enum { Keep = 0, Integ = 1, Zero = 2 };
    const struct {
        const char *what;
        int state, standby;
        int v[3];      // velocity components integrated
        int t[3];      // position components integrated
        int rv[3];     // angle rates: kept, integrated or zeroed
        bool r, wheel; // angles and wheels integrated
    } cases[] = {
        {"start search",
         SCState_StartWait,
         0,
         {0, 0, 0},
         {0, 0, 0},
         {Keep, Keep, Keep},
         false,
         false},
        {"last start cycle",
         SCState_StartLastCycle,
         0,
         {0, 0, 0},
         {0, 0, 0},
         {Keep, Keep, Keep},
         false,
         false},
        {"simulate", SCState_Simulate, 0, {1, 1, 1}, {1, 1, 1}, {Integ, Integ, Integ}, true, true},
        {"standby 1", SCState_Simulate, 1, {0, 0, 0}, {0, 0, 0}, {Zero, Zero, Integ}, false, true},
        {"standby 2: along FrX only",
         SCState_Simulate,
         2,
         {1, 0, 0},
         {0, 0, 0},
         {Zero, Zero, Integ},
         false,
         true},
        {"end", SCState_End, 0, {0, 0, 1}, {0, 0, 1}, {Integ, Integ, Integ}, true, true},
        {"end, standby 1", SCState_End, 1, {0, 0, 1}, {0, 0, 1}, {Zero, Zero, Integ}, false, true},
    };
    const double dt = 0.01;
    const double v0[3] = {10, -1, 0.5}, t0[3] = {1, 2, 0.3}, rv0[3] = {0.05, -0.04, 0.3};
    const double r0[3] = {0.01, 0.02, 0.03};
    hooks.setAcc = true;
    const double acc[6] = {2, 3, -4, 0.1, 0.2, 0.3};
    memcpy(hooks.acc, acc, sizeof acc);
    hooks.Rota = 4;
    hooks.q0pp = 0.5;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        tFrameMotion &f = car.Fr1;
        memcpy(f.v_0, v0, sizeof v0);
        memcpy(f.t_0, t0, sizeof t0);
        memcpy(f.rv_zyx, rv0, sizeof rv0);
        memcpy(f.r_zyx, r0, sizeof r0);
        for (int i = 0; i < 4; i++) {
            tSuspMod &s = car.SuspMod[i];
            s.Rot = s.q0 = 0.01;
            s.Rotv = s.q0p = 2;
            s.CarrierFixed = i == 1;
        }
        car.Frames.FrX.ex[0] = 1;
        car.Frames.FrX.ex[1] = car.Frames.FrX.ex[2] = 0;
        car.UserMVPostFunc = postHook;
        SimCore.State = c.state;
        Car.StandbyMode = c.standby;

        EXPECT_EQ(Car_Calc(dt), 0);
        for (int k = 0; k < 3; k++) {
            const double v = c.v[k] ? v0[k] + acc[k] * dt : v0[k];
            EXPECT_DOUBLE_EQ(f.v_0[k], v) << k;
            EXPECT_DOUBLE_EQ(f.t_0[k], c.t[k] ? t0[k] + v * dt : t0[k]) << k;
            const double rv = c.rv[k] == Integ  ? rv0[k] + acc[3 + k] * dt
                              : c.rv[k] == Zero ? 0
                                                : rv0[k];
            EXPECT_DOUBLE_EQ(f.rv_zyx[k], rv) << k;
            EXPECT_DOUBLE_EQ(f.r_zyx[k], c.r ? r0[k] + rv * dt : r0[k]) << k;
        }
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(i);
            const tSuspMod &s = car.SuspMod[i];
            if (i == 1 && c.wheel) {
                EXPECT_EQ(s.Rot, 0);
                EXPECT_EQ(s.Rotv, 0);
                EXPECT_EQ(s.q0, 0);
                EXPECT_EQ(s.q0p, 0);
                continue;
            }
            const double w = c.wheel ? 2 + 4 * dt : 2, q = c.wheel ? 2 + 0.5 * dt : 2;
            EXPECT_DOUBLE_EQ(s.Rotv, w);
            EXPECT_DOUBLE_EQ(s.Rot, c.wheel ? 0.01 + w * dt : 0.01);
            EXPECT_DOUBLE_EQ(s.q0p, q);
            EXPECT_DOUBLE_EQ(s.q0, c.wheel ? 0.01 + q * dt : 0.01);
        }
    }
}

// The whole body without tire and suspension forces falls freely: semi-implicit Euler gives
// v_z = -g N dt and z = z0 - g dt^2 N (N + 1) / 2 after N steps; the attitude stays.
TEST_F(CarCalcTest, WholeCarFallsFreelyInSimulate)
{
    const double z0 = 2;
    car.Fr1.t_0[2] = z0;
    const int N = 200;
    for (int n = 0; n < N; n++) ASSERT_EQ(Car_Calc(Dt), 0);
    const tFrameMotion &f = car.Fr1;
    EXPECT_NEAR(f.v_0[2], -G * N * Dt, 1e-12);
    EXPECT_NEAR(f.t_0[2], z0 - G * Dt * Dt * N * (N + 1) / 2, 1e-12);
    for (int k = 0; k < 2; k++) {
        EXPECT_NEAR(f.v_0[k], 0, 1e-12);
        EXPECT_NEAR(f.t_0[k], 0, 1e-12);
    }
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(f.r_zyx[k], 0, 1e-12);
        EXPECT_NEAR(f.rv_zyx[k], 0, 1e-12);
    }
    for (int i = 0; i < 4; i++) EXPECT_NEAR(car.SuspMod[i].q0, 0, 1e-12);
    // The outputs of the last step show the same.
    EXPECT_EQ(Car.Fr1.t[2], f.t_0[2]);
    EXPECT_NEAR(Car.Con.a[2], -G, 1e-9);
    EXPECT_TRUE(errors().empty());
}

// The pre hook sees the state before the kinematics (which then use what it hands back), the
// post hook the accelerations of the dynamics (which the signals and the integration then use).
TEST_F(CarCalcTest, UserHooksSitBeforeTheKinematicsAndAfterTheDynamics)
{
    car.UserMVPreFunc = preHook;
    car.UserMVPostFunc = postHook;
    car.Fr1.v_0[0] = 7;
    car.Fr1.t_0[2] = 1;
    car.Fr1.rv_zyx[2] = 0.1;
    hooks.setYaw = 0.3;
    hooks.setAcc = true;
    const double acc[6] = {1, 0, 0, 0, 0, 0.5};
    memcpy(hooks.acc, acc, sizeof acc);
    const double dt = 0.01;

    EXPECT_EQ(Car_Calc(dt), 0);
    EXPECT_EQ(hooks.preCalls, 1);
    EXPECT_EQ(hooks.postCalls, 1);
    // Before the step: v_0, t_0, r_zyx, rv_zyx as set.
    const double seen[12] = {7, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.1};
    for (int k = 0; k < 12; k++) EXPECT_EQ(hooks.preState[k], seen[k]) << k;
    // The kinematics took the hook's yaw: the rotation turned by it before the integration.
    EXPECT_NEAR(car.Fr1.Tr2Fr0[0][0], std::cos(0.3), 1e-15);
    EXPECT_NEAR(car.Fr1.Tr2Fr0[1][0], std::sin(0.3), 1e-15);
    // The dynamics ran before the post hook: free fall.
    EXPECT_NEAR(hooks.postAcc[2], -G, 1e-9);
    EXPECT_NEAR(hooks.postAcc[5], 0, 1e-9);
    // The hook's accelerations went on to the signals, the integration and the outputs.
    EXPECT_EQ(car.Fr1B.a_0[0], 1);
    EXPECT_EQ(car.Fr1.v_0[0], 7 + 1 * dt);
    EXPECT_EQ(car.Fr1.v_0[2], 0);
    EXPECT_EQ(car.Fr1.rv_zyx[2], 0.1 + 0.5 * dt);
    EXPECT_EQ(car.Fr1.r_zyx[2], 0.3 + (0.1 + 0.5 * dt) * dt);
    EXPECT_EQ(Car.Fr1.a[0], 1);
}

// The joint between the body parts (flexible body): coefficients or torque maps, plus the
// external torque; its angles integrate in Simulate.
TEST_F(CarCalcTest, FlexibleJointTorqueByModeAndItsAngles)
{
    VehicleModelId = 1;
    const float x[3] = {-0.125f, 0, 0.125f}, yx[3] = {-500, 0, 500}, yy[3] = {-1000, 0, 1000};
    tCarFlexJoint &j = car.FlexJoint;
    j.Map[0] = LMInit(x, yx, 3, LM_FORM_BREAKPOINTS);
    j.Map[1] = LMInit(x, yy, 3, LM_FORM_BREAKPOINTS);
    const double k[2] = {1000, 2000}, d[2] = {10, 20}, kAmp[2] = {1, 2}, dAmp[2] = {3, 1};
    const double dMap[2] = {7, 8};
    for (int i = 0; i < 2; i++) {
        j.k[i] = k[i], j.d[i] = d[i], j.kAmplify[i] = kAmp[i], j.dAmplify[i] = dAmp[i];
        j.dMap[i] = dMap[i];
    }
    car.Trq_B2A_ext[0] = 5;
    car.Trq_B2A_ext[1] = -6;
    const double r[2] = {0.01, -0.02}, rv[2] = {0.1, 0.2}, ra[2] = {1, -2};
    const double mapT[2] = {500 * r[0] / 0.125, 1000 * r[1] / 0.125};
    const struct {
        int mode;
        double T[2];
    } cases[] = {
        {1,
         {k[0] * kAmp[0] * r[0] + d[0] * dAmp[0] * rv[0],
          k[1] * kAmp[1] * r[1] + d[1] * dAmp[1] * rv[1]}},
        {2,
         {kAmp[0] * mapT[0] + dMap[0] * dAmp[0] * rv[0],
          kAmp[1] * mapT[1] + dMap[1] * dAmp[1] * rv[1]}},
        {0, {-3, 4}}, // kept as it was
    };
    const double dt = 0.01;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        j.Mode = c.mode;
        car.Trq_B2A_Jnt[0] = -3;
        car.Trq_B2A_Jnt[1] = 4;
        for (int i = 0; i < 2; i++) {
            car.Fr1B.r_zyx[i] = r[i];
            car.Fr1B.rv_zyx[i] = rv[i];
            car.Fr1B.ra_zyx[i] = ra[i];
        }
        EXPECT_EQ(Car_Calc(dt), 0);
        for (int i = 0; i < 2; i++) {
            EXPECT_NEAR(car.Trq_B2A_Jnt[i], c.T[i], 1e-9) << i;
            EXPECT_NEAR(car.Flex.Trq_B2A[i], c.T[i] + car.Trq_B2A_ext[i], 1e-9) << i;
            EXPECT_DOUBLE_EQ(car.Fr1B.rv_zyx[i], rv[i] + ra[i] * dt) << i;
            EXPECT_DOUBLE_EQ(car.Fr1B.r_zyx[i], r[i] + (rv[i] + ra[i] * dt) * dt) << i;
        }
        EXPECT_EQ(car.Flex.Trq_B2A[2], 0);
    }
    for (tLinMap *&m : j.Map) {
        LMDelete(m);
        m = nullptr;
    }
}

// The screen line comes every screen period in Simulate while the log is verbose; the
// countdown runs on from test run to test run, so the first line comes within one period.
TEST_F(CarCalcTest, ScreenLineEveryScreenPeriod)
{
    static std::vector<std::string> lines;
    lines.clear();
    LogOutputHook = [](int, const char *text, int kind) {
        while (*text == '\t') text++; // information lines come indented
        if (kind == LogKind_Info && strncmp(text, "t=", 2) == 0) lines.push_back(text);
        return 1;
    };
    simCore.ScreenInterval = 3;
    SimCore.Time = 1.25;
    SimCore.Verbose = 0;
    for (int n = 0; n < 4; n++) Car_Calc(Dt);
    EXPECT_TRUE(lines.empty());
    SimCore.Verbose = 1;
    std::vector<int> printed;
    for (int n = 0; n < 9; n++) {
        const size_t before = lines.size();
        Car_Calc(Dt);
        if (lines.size() > before) printed.push_back(n);
    }
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_LT(printed[0], 3);
    EXPECT_EQ(printed[1], printed[0] + 3);
    EXPECT_EQ(printed[2], printed[0] + 6);
    EXPECT_EQ(lines[0].rfind(fmt("t=%.3f  v=", 1.25), 0), 0u) << lines[0];
    // Only in Simulate.
    SimCore.State = SCState_StartWait;
    lines.clear();
    for (int n = 0; n < 4; n++) Car_Calc(Dt);
    EXPECT_TRUE(lines.empty());
    // After the module's clean-up the first line comes at once again.
    car_Calc_Cleanup();
    SimCore.State = SCState_Simulate;
    Car_Calc(Dt);
    EXPECT_EQ(lines.size(), 1u);
    car_Calc_Cleanup();
    catchReports();
}

// ---- jacks and slot car ----

TEST_F(CarCalcTest, JackLiftsAtItsLimitedSpeedToItsTarget)
{
    SimCore.State = SCState_StartWait; // the body stays where it is
    car.JackPar.tzv_max = 0.1;
    car.JackPar.c[2] = 1e5;
    car.JackPar.k[2] = 1e3;
    car.Jack[0].RoadEval = nullptr; // a test run without a road: the flat plane
    Car.Jack_tz[0] = 0.05;
    for (int n = 1; n <= 600; n++) {
        Car_Calc(Dt);
        if (n <= 500) {
            ASSERT_NEAR(car.Jack[0].tz, 1e-4 * n, 1e-12) << n;
        }
    }
    EXPECT_DOUBLE_EQ(car.Jack[0].tz, 0.05);
    EXPECT_EQ(car.Jack[0].RoadPntKnown, 1);
    for (int j = 1; j < 4; j++) {
        EXPECT_EQ(car.Jack[j].tz, 0);
        EXPECT_EQ(car.Jack[j].RoadPntKnown, 0);
    }
    // Only in car phase Sim.
    Car.SimPhase = CarPhase_PrepWhlRoad;
    Car.Jack_tz[0] = 0.06;
    Car_Calc(Dt);
    EXPECT_DOUBLE_EQ(car.Jack[0].tz, 0.05);
}

// The jack's foot sits on the road when it pushes: its damper follows the lift speed (the step
// over the step size, whatever the step size), its spring the penetration.
TEST_F(CarCalcTest, JackPushesWithSpringAndDamperAtItsLiftSpeed)
{
    SimCore.State = SCState_StartWait;
    car.JackPar.tzv_max = 0.1;
    const double c[3] = {2e4, 3e4, 1e5}, k[3] = {100, 200, 1e3};
    memcpy(car.JackPar.c, c, sizeof c);
    memcpy(car.JackPar.k, k, sizeof k);
    car.Jack[0].RoadEval = nullptr; // a test run without a road: the flat plane
    Vhcl_MV_Fr1_Tr2Fr0_Calc();
    // The body lowered until the front left jack's point touches the road.
    double t[3], v[3];
    car_BdyPoint_PosVel(car.JackPnt[0], t, v);
    car.Fr1.t_0[2] = -t[2];
    Car.Jack_tz[0] = 0.05;
    for (double dt : {0.001, 0.0005}) {
        SCOPED_TRACE(dt);
        car.Jack[0].tz = 0;
        car.Jack[0].RoadPntKnown = 0;
        car.Fr1.v_0[2] = 0.02; // the body rises a little
        Car_Calc(dt);
        const double step = 0.1 * dt, p = step; // the point is on the road: all lift penetrates
        EXPECT_NEAR(car.Jack[0].Frc_0[2], (0.1 - 0.02) * k[2] + p * c[2], 1e-6);
        EXPECT_NEAR(car.Jack[0].Frc_0[0], 0, 1e-9);
        EXPECT_NEAR(car.Jack[0].RoadPnt[2], 0, 1e-12);
    }
    // Retracted, the jack carries nothing.
    Car.Jack_tz[0] = 0;
    car.Jack[0].tz = 0;
    Car_Calc(Dt);
    EXPECT_EQ(car.Jack[0].Frc_0[2], 0);
    EXPECT_EQ(car.Jack[0].RoadPntKnown, 0);
}

// The slot car on the path of a route along the right lane of a straight link along x (the path
// at y = -1.75): deviations are measured from the path, along the road's lateral axis.
TEST_F(CarCalcTest, SlotCarIsPulledBackToItsAllowedDeviation)
{
    tTestRoad r;
    const int route = r.route(r.straight(-50, 0, 0, 0, 100, {3.5}, {3.5}), 1);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    car.SlotCar.RoadEval = handle(r.road);
    ASSERT_EQ(RoadEvalSetRouteByObjId(car.SlotCar.RoadEval, route, 1), 0);
    car.Frames.FARoadSensor.xSensor = 1.5;
    const double yPath = -1.75;
    const struct {
        const char *what;
        double D, dev, posX;
        double devAfter;
        int state;
    } cases[] = {
        {"beyond on the left", 0.5, 0.7, 2, 0.5, 1},
        {"within on the right", 0.5, -0.3, 2, -0.3, 0},
        {"beyond on the right", 0.5, -0.9, 2, -0.5, 1},
        {"switched off", -1, 0.7, 2, 0.7, 0},
        {"at the road sensor: its route result", 0.5, 0.7, 1.5, 0.5, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        car.Fr1.t_0[0] = 0;
        car.Fr1.t_0[1] = yPath + c.dev;
        car.SlotCar.State = 0;
        car.SlotCar.Pos_x = c.posX;
        Car.SlotCar.Deviation = c.D;
        // The road sensor's last route result (of the previous cycle's outputs).
        Car.Road.Route.DevDist = c.dev;
        memset(Car.Road.Route.Tr2Fr0, 0, sizeof Car.Road.Route.Tr2Fr0);
        Car.Road.Route.Tr2Fr0[1][1] = 1;
        Car_Calc(Dt);
        EXPECT_NEAR(car.Fr1.t_0[1], yPath + c.devAfter, 1e-9);
        EXPECT_NEAR(car.Fr1.t_0[0], 0, 1e-12);
        EXPECT_EQ(car.SlotCar.State, c.state);
    }
}

// A body yawed by 90 degrees at (10, -3, 0): the guide point 2 m ahead is (10, -1, 0). On the path
// of a route along the right lane of a link along x (path at y = -1.75) it lies 0.75 m left of
// the path; on that of a link along y through x = 12 (path at x = 13.75), 3.75 m left of it.
TEST_F(CarCalcTest, SlotCarGuidePointLiesAheadOnTheBodyAxis)
{
    car.SlotCar.Pos_x = 2;
    const double R[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    memcpy(car.Fr1.Tr2Fr0, R, sizeof R);
    const struct {
        double x0, y0, heading;
        double dev, lat[2];
    } cases[] = {{-50, 0, 0, 0.75, {0, 1}}, {12, -50, 90, 3.75, {-1, 0}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.heading);
        tTestRoad r;
        const int route = r.route(r.straight(c.x0, c.y0, 0, c.heading, 100, {3.5}, {3.5}), 1);
        ASSERT_GE(route, 0);
        ASSERT_EQ(r.finish(), 0);
        car.SlotCar.RoadEval = handle(r.road);
        ASSERT_EQ(RoadEvalSetRouteByObjId(car.SlotCar.RoadEval, route, 1), 0);
        car.Fr1.t_0[0] = 10;
        car.Fr1.t_0[1] = -3;
        EXPECT_EQ(SlotCar_RoadEval(), 0);
        EXPECT_NEAR(car.SlotCar.DevDist, c.dev, 1e-6);
        EXPECT_NEAR(car.SlotCar.LatVec[0], c.lat[0], 1e-9);
        EXPECT_NEAR(car.SlotCar.LatVec[1], c.lat[1], 1e-9);
        // A failed query (the guide point far off the road) leaves the last result.
        car.Fr1.t_0[0] = 500;
        EXPECT_NE(SlotCar_RoadEval(), 0);
        EXPECT_NEAR(car.SlotCar.DevDist, c.dev, 1e-6);
        RoadDeleteRoadEval(handles.back());
        handles.pop_back();
        car.SlotCar.RoadEval = nullptr;
    }
}

// The virtual loads reach the body in its own axes: Fr0 inputs turned, Fr1 inputs added.
TEST_F(CarCalcTest, VirtualLoadsAreHandedOverInBodyAxes)
{
    SimCore.State = SCState_StartWait;
    car.Fr1.r_zyx[2] = M_PI / 2;
    const double F0[3] = {100, 0, 0}, F1[3] = {0, 0, 5}, T0[3] = {0, 30, 0}, T1[3] = {1, 0, 0};
    memcpy(Car.Virtual.Frc_0, F0, sizeof F0);
    memcpy(Car.Virtual.Frc_1, F1, sizeof F1);
    memcpy(Car.Virtual.Trq_0, T0, sizeof T0);
    memcpy(Car.Virtual.Trq_1, T1, sizeof T1);
    memcpy(Car.VirtualB.Frc_0, F0, sizeof F0);
    Car_Calc(Dt);
    const double F[3] = {0, -100, 5}, T[3] = {31, 0, 0};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(car.Virtual.Frc_1[k], F[k], 1e-12) << k;
        EXPECT_NEAR(car.Virtual.Trq_1[k], T[k], 1e-12) << k;
        EXPECT_NEAR(car.VirtualB.Frc_1[k], F[k] - F1[k], 1e-12) << k;
    }
}

// ---- limit checks ----

TEST_F(CarCalcTest, WheelSpeedBeyondThousandMetresPerSecondIsAnError)
{
    SimCore.State = SCState_StartWait;
    car.TwinTiresOn[0] = 1;
    const int twin = Car_GetTwinTireIndex(2);
    const struct {
        double v, vTwin;
        bool err, errTwin;
    } cases[] = {
        {1000, -1000, false, false},
        {1000.001, 0, true, false},
        {-1000.001, 1000, true, false},
        {0, -1000.5, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v);
        Car.Wheel[2].v = c.v;
        Car.Twin[twin].v = c.vTwin;
        errors();
        Car_Calc(Dt);
        std::vector<std::string> expected;
        if (c.err)
            expected.push_back("2: " + fmt("Wheelspeed too high of tire %d: %+8.3f", 2, c.v * 3.6));
        if (c.errTwin)
            expected.push_back("2: " +
                               fmt("Wheelspeed too high of twintire %d: %+8.3f", 2, c.vTwin * 3.6));
        EXPECT_EQ(errors(), expected);
    }
}

TEST_F(CarCalcTest, RollAndPitchBeyondTheirLimitsAreErrors)
{
    SimCore.State = SCState_StartWait;
    car.Limit.Roll = 0.1;
    car.Limit.Pitch = 0.2;
    const double deg = 57.29577951;
    const struct {
        double roll, pitch;
        std::vector<std::string> expected;
    } cases[] = {
        {0.1, -0.2, {}},
        {0.15, 0, {"2: " + fmt("Roll angle too high (%5.2f deg)", 0.15 * deg)}},
        {0, -0.25, {"2: " + fmt("Pitch angle too high (%5.2f deg)", -0.25 * deg)}},
        {-0.12,
         0.3,
         {"2: " + fmt("Roll angle too high (%5.2f deg)", -0.12 * deg),
          "2: " + fmt("Pitch angle too high (%5.2f deg)", 0.3 * deg)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.roll);
        car.Fr1.r_zyx[0] = c.roll;
        car.Fr1.r_zyx[1] = c.pitch;
        errors();
        Car_Calc(Dt);
        EXPECT_EQ(errors(), c.expected);
        // Only in car phase Sim.
        Car.SimPhase = CarPhase_PrepWhlRoad;
        Car_Calc(Dt);
        EXPECT_TRUE(errors().empty());
        Car.SimPhase = CarPhase_Sim;
    }
}

// ---- the signal steps ----

TEST_F(CarCalcTest, IdleLimitClampsAndLevelsGravity)
{
    car_GetIdle.Limit.BodyVel = 27.8;
    car_GetIdle.Limit.BodyAcc = 5;
    const double v1[3] = {30, -40, 1};
    memcpy(car.Frames.ConBdy1.v_1, v1, sizeof v1);
    car.GenBdy1Mot.a_1[0] = -6;
    car.Fr1.g_1[0] = car.Fr1B.g_1[1] = 1;
    car.SuspMod[3].Rotv = 9;
    car_Idle_Limit();
    EXPECT_EQ(car.Frames.ConBdy1.v_1[0], 27.8);
    EXPECT_EQ(car.Frames.ConBdy1.v_1[1], -27.8);
    EXPECT_EQ(car.Frames.ConBdy1.v_1[2], 1);
    EXPECT_EQ(car.GenBdy1Mot.a_1[0], -5);
    for (const tFrameMotion *f : {&car.Fr1, &car.Fr1B}) {
        EXPECT_EQ(f->g_1[0], 0);
        EXPECT_EQ(f->g_1[1], 0);
        EXPECT_EQ(f->g_1[2], -G);
    }
    EXPECT_EQ(car.SuspMod[3].Rotv, 0);
}

TEST_F(CarCalcTest, RigidPartBHasPartAsMotionAfterBothSignalSteps)
{
    tFrameMotion &f = car.Fr1;
    f.r_zyx[0] = 0.1;
    f.r_zyx[1] = -0.2;
    f.r_zyx[2] = 0.7;
    Vhcl_MV_Fr1_Tr2Fr0_Calc();
    for (int k = 0; k < 3; k++) {
        f.t_0[k] = 1.0 + k;
        f.v_0[k] = 2.0 - k;
        f.a_0[k] = 0.3 * k;
        f.omega_0[k] = 0.1 * k - 0.05;
        f.alpha_0[k] = 0.2 * k;
        f.rv_zyx[k] = 0.01 * k;
        f.ra_zyx[k] = -0.02 * k;
    }
    car_Signals_Kin_Calc();
    car_Signals_Dyn_Calc();
    const tFrameMotion &b = car.Fr1B;
    EXPECT_EQ(memcmp(b.Tr2Fr0, f.Tr2Fr0, sizeof f.Tr2Fr0), 0);
    for (int k = 0; k < 3; k++) {
        for (auto m :
             {&tFrameMotion::t_0, &tFrameMotion::v_0, &tFrameMotion::a_0, &tFrameMotion::omega_0,
              &tFrameMotion::alpha_0, &tFrameMotion::r_zyx, &tFrameMotion::rv_zyx,
              &tFrameMotion::ra_zyx, &tFrameMotion::v_1, &tFrameMotion::omega_1, &tFrameMotion::g_1,
              &tFrameMotion::ex_0, &tFrameMotion::ey_0, &tFrameMotion::Aux})
            EXPECT_EQ((b.*m)[k], (f.*m)[k]) << k;
        // Own axes: the transposed rotation; gravity is -g times the rotation's third row.
        double v1 = 0, w1 = 0;
        for (int j = 0; j < 3; j++) {
            v1 += f.Tr2Fr0[j][k] * f.v_0[j];
            w1 += f.Tr2Fr0[j][k] * f.omega_0[j];
        }
        EXPECT_NEAR(f.v_1[k], v1, 1e-15);
        EXPECT_NEAR(f.omega_1[k], w1, 1e-15);
        EXPECT_EQ(f.g_1[k], -G * f.Tr2Fr0[2][k]);
        EXPECT_EQ(f.ex_0[k], f.Tr2Fr0[k][0]);
        EXPECT_EQ(f.ey_0[k], f.Tr2Fr0[k][1]);
    }
    // Level: gravity straight down, v_1 = v_0.
    memset(f.r_zyx, 0, sizeof f.r_zyx);
    Vhcl_MV_Fr1_Tr2Fr0_Calc();
    car_Signals_Kin_Calc();
    EXPECT_EQ(f.g_1[0], 0);
    EXPECT_EQ(f.g_1[1], 0);
    EXPECT_EQ(f.g_1[2], -G);
    for (int k = 0; k < 3; k++) EXPECT_EQ(f.v_1[k], f.v_0[k]);
}

TEST_F(CarCalcTest, AerodynamicsIsResetWhileTheCarIsSetUp)
{
    car_Aero.Desc.Calc = aeroKind;
    car_Aero.MarkerPos_1[0] = 2;
    car.Fr1.t_0[0] = 10;
    for (int k = 0; k < 3; k++) car.Fr1.Tr2Fr0[k][k] = 1;
    // Moving and yawing: the air meets part A's centre of mass with its own velocity, minus
    // the wind's.
    car.Fr1.v_0[0] = 20;
    car.Fr1.omega_0[2] = 0.5;
    Vehicle.Wind.v[1] = 3;
    car.CompLoadPntA.mount = 200;
    const double pA[3] = {1.4, 0.2, 0.7};
    memcpy(car.CompLoadPntA.pos, pA, sizeof pA);
    const double vres[3] = {-(20 - 0.5 * pA[1]), 3 - 0.5 * pA[0], 0};
    const struct {
        unsigned phase;
        bool calc;
    } cases[] = {{CarPhase_Init, false},
                 {CarPhase_PrepModelKO, false},
                 {CarPhase_PrepModel, false},
                 {CarPhase_PrepWhlPlane, true},
                 {CarPhase_Sim, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phase);
        Car.SimPhase = c.phase;
        aeroCalls = 0;
        car_Aero.IF.Frc_1[0] = 99;
        EXPECT_EQ(car_Aero_Calc(Dt), 0);
        EXPECT_EQ(aeroCalls, c.calc ? 1 : 0);
        EXPECT_EQ(car_Aero.IF.Frc_1[0], c.calc ? -321 : 0);
        EXPECT_EQ(car.Aero.Frc_1[0], c.calc ? -321 : 0);
        EXPECT_EQ(car.Aero.Trq_1[2], c.calc ? 12 : 0);
        EXPECT_EQ(car.Aero.RefPnt_1[0], c.calc ? 1.5 : 0);
        EXPECT_EQ(car.AeroRefPnt_0[0], 12);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(car.AeroOut.vres_1[k], c.calc ? vres[k] : 0, 1e-12) << k;
    }
}

// The air's wrench on the moving, turning body: force F at part A's centre of mass, which
// moves at v_A, and torque T with the body turning at w. The power terms are what the body
// loses to it, -F.v_A - T.w, component by component: drag, side and lift from the force along
// the air's velocity relative to the body (-v_A in still air), roll, pitch and yaw from the
// torque against the rotation. Nothing is booked with the power flow off.
TEST_F(CarCalcTest, AerodynamicPowerIsWhatTheBodyLosesToTheAir)
{
    const int savedPowerCalcOn = PowerCalcOn;
    const tPowerDelta savedDelta = PowerDelta;
    car_Aero.Desc.Calc = [](void *, tAeroIF *IF, double) {
        const double F[3] = {-321, 40, 150}, T[3] = {5, -60, 12};
        memcpy(IF->Frc_1, F, sizeof F);
        memcpy(IF->Trq_1, T, sizeof T);
        return 0;
    };
    for (int k = 0; k < 3; k++) car.Fr1.Tr2Fr0[k][k] = 1;
    const double v[3] = {20, 0.4, -0.1}, w[3] = {0.1, -0.2, 0.5};
    memcpy(car.Fr1.v_0, v, sizeof v);
    memcpy(car.Fr1.omega_0, w, sizeof w);
    memcpy(car.Fr1.omega_1, w, sizeof w); // the body's axes are Fr0's
    car.CompLoadPntA.mount = 200;
    const double pA[3] = {1.4, 0.2, 0.7};
    memcpy(car.CompLoadPntA.pos, pA, sizeof pA);
    const double vA[3] = {v[0] + w[1] * pA[2] - w[2] * pA[1], v[1] + w[2] * pA[0] - w[0] * pA[2],
                          v[2] + w[0] * pA[1] - w[1] * pA[0]};
    Car.SimPhase = CarPhase_Sim;

    PowerCalcOn = 0;
    PowerDelta.Aero.Total = 99;
    ASSERT_EQ(car_Aero_Calc(Dt), 0);
    EXPECT_EQ(PowerDelta.Aero.Total, 99);

    PowerCalcOn = 1;
    ASSERT_EQ(car_Aero_Calc(Dt), 0);
    const auto &p = PowerDelta.Aero;
    EXPECT_NEAR(p.Drag, 321 * vA[0], 1e-9); // the drag takes 321 N at 19.76 m/s
    EXPECT_NEAR(p.Side, -40 * vA[1], 1e-9);
    EXPECT_NEAR(p.Lift, -150 * vA[2], 1e-9);
    EXPECT_NEAR(p.Roll, -5 * 0.1, 1e-12);
    EXPECT_NEAR(p.Pitch, -60 * 0.2, 1e-12);
    EXPECT_NEAR(p.Yaw, -12 * 0.5, 1e-12);
    const double lost = 321 * vA[0] - 40 * vA[1] - 150 * vA[2] - (5 * 0.1 + 60 * 0.2 + 12 * 0.5);
    EXPECT_NEAR(p.Total, lost, 1e-9);
    EXPECT_GT(p.Drag, 6000);
    PowerCalcOn = savedPowerCalcOn;
    PowerDelta = savedDelta;
}

// ---- the hot path ----

TEST_F(CarCalcTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocation counting replaced";
    car.Fr1.t_0[2] = 1;
    car.Jack[1].RoadEval = nullptr; // a test run without a road: the flat plane
    Car.Jack_tz[1] = 0.01;
    Car.Virtual.Frc_0[2] = 100;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int n = 0; n < 100; n++) Car_Calc(Dt);
    SimCore.State = SCState_EndIdleGet;
    for (int n = 0; n < 10; n++) Car_Calc(Dt);
    SimCore.State = SCState_EndIdleSet;
    Car_Calc(Dt);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
}

} // namespace
