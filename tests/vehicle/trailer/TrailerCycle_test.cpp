// Tests of the trailer cycle's steps: the wheel spin with a brake that stops but never reverses
// the wheel, the jackknife message, the loads, the exchange with the towing unit with its force
// limit, the integration against its closed form, the body signals and the output copy.
#include "vehicle/trailer/Trailer_Internal.h"

#include "core/num/Vec3.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <memory>

namespace {

class TrailerCycle : public ::testing::Test {
  protected:
    std::unique_ptr<tTrailerData> td = std::make_unique<tTrailerData>();
    tTrailer tp{};

    void SetUp() override
    {
        LogCatch::start();
        *td = tTrailerData{};
        Trailer_ArraysInit(td.get());
        td->ModelKind = TrailerMdl_Semi2Axle;
        td->nAxle = 2, td->nWheel = 4;
        tp.HitchFrcFactor = 1;
        tp.SimPhase = TrailerSP_Sim;
        Vehicle = tVehicle{};
    }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        Vehicle = tVehicle{};
        VehicleTr[0] = tVehicleTr{};
        TrSusp_Ext_List[0] = nullptr;
        TrSusp_Ext_List[0] = nullptr;
    }
};

TEST_F(TrailerCycle, BrakeStopsTheWheelInTheStepButNeverTurnsItBack)
{
    const double dt = 0.001;
    struct Case {
        double rotv, Tmax, twin, rotvAfter, brake;
    } cases[] = {
        {10, 20000, 0, 0, -10000},  // holds exactly the torque that stops it: I w / dt
        {-10, 20000, 0, 0, 10000},  // the same backwards
        {10, 1000, 0, 9, -1000},    // too weak to stop it: all it has
        {10, 1000, 1, 9.5, -1000},  // twin tires: twice the inertia
        {10, 0, 0, 10, 0},          // no brake: free
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Tmax);
        td->TwinTiresOn[0] = (int)c.twin;
        td->SuspMod[0].Wheel.I[1][1] = 1;
        tTrailerWheelAux &w = *td->WheelAux[0];
        w = tTrailerWheelAux{};
        w.rotv = c.rotv, w.TrqBrakeMax = c.Tmax;
        EXPECT_NEAR(trailer_WheelEquation(td.get(), 0, dt), c.rotvAfter, 1e-12);
        EXPECT_NEAR(w.TrqBrake, c.brake, 1e-9);
        EXPECT_NEAR(w.rot, dt * c.rotvAfter, 1e-15);
        // A stopped wheel stays stopped under the brake.
        if (c.rotvAfter == 0) {
            EXPECT_NEAR(trailer_WheelEquation(td.get(), 0, dt), 0, 1e-12);
            EXPECT_NEAR(w.TrqBrake, 0, 1e-9);
        }
    }
    // Tire and external torques accelerate the wheel by their sum over its inertia.
    td->TwinTiresOn[0] = 0;
    tTrailerWheelAux &w = *td->WheelAux[1];
    td->SuspMod[1].Wheel.I[1][1] = 2;
    td->SuspMod[1].TireCont[0].Trq_T2W = 30;
    w.TrqExt = 10;
    trailer_WheelEquation(td.get(), 1, dt);
    EXPECT_DOUBLE_EQ(w.rota, 20);
    EXPECT_DOUBLE_EQ(w.rotv, 0.02);
}

TEST_F(TrailerCycle, JackknifeIsLoggedBeyondTheLimitOnlyWhenTheHitchActs)
{
    td->ArticulationAngle_max = 70 * num::Deg2RadShort;
    // 190 degrees of yaw difference are -170 degrees of articulation.
    td->Fr1.r_zyx[2] = 200 * M_PI / 180, td->Vhcl.Fr1.r_zyx[2] = 10 * M_PI / 180;
    td->Fr1.rv_zyx[2] = 0.3, td->Vhcl.Fr1.rv_zyx[2] = 0.1;
    trailer_Signals_Kin_Calc(td.get());
    EXPECT_NEAR(td->ArticulationAngle, -170 * M_PI / 180, 1e-12);
    EXPECT_NEAR(td->ArticulationAngleVel, 0.2, 1e-15);
    EXPECT_EQ(trailer_ArticulationCheck(&tp, td.get()), 1);
    auto errs = LogCatch::take(LogKind_Err, true);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], "5: Trailer articulation angle too large (alpha=-170.00deg >  70.00deg)");

    td->ArticulationAngle = td->ArticulationAngle_max; // at the limit: no message
    EXPECT_EQ(trailer_ArticulationCheck(&tp, td.get()), 0);
    td->ArticulationAngle = 1.5;
    tp.HitchFrcFactor = 0;
    EXPECT_EQ(trailer_ArticulationCheck(&tp, td.get()), 0);
    tp.HitchFrcFactor = 1, tp.Hitch.Virtual.Active = 1;
    EXPECT_EQ(trailer_ArticulationCheck(&tp, td.get()), 0);
    tp.Hitch.Virtual.Active = 0, tp.SimPhase = TrailerSP_PrepModel;
    EXPECT_EQ(trailer_ArticulationCheck(&tp, td.get()), 0);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());

    // Gravity in Fr1: pitched nose down by 30 degrees it pulls forward along x.
    vec3::rotZYX(td->Fr1.Tr2Fr0, 0, M_PI / 6, 0);
    trailer_Signals_Kin_Calc(td.get());
    EXPECT_NEAR(td->Fr1.g_1[0], 9.806 * 0.5, 1e-12);
    EXPECT_NEAR(td->Fr1.g_1[2], -9.806 * std::cos(M_PI / 6), 1e-12);
}

TEST_F(TrailerCycle, LoadsRebuildTheirSumOnlyWhenOneChanged)
{
    td->HasLoads = 1;
    tp.Load[0] = {100, 1, 0, 1};
    tp.Load[2] = {300, 3, 0, 1};
    trailer_Loads_Calc(&tp, td.get());
    EXPECT_DOUBLE_EQ(td->Load.mass, 400);
    EXPECT_DOUBLE_EQ(td->Load.pos[0], 2.5); // centre of mass of the two
    EXPECT_DOUBLE_EQ(td->Load.weight, -9.806 * 400);
    // Point masses apart along x: their inertia about the common centre is m r^2.
    EXPECT_NEAR(td->Load.I[1][1], 100 * 1.5 * 1.5 + 300 * 0.5 * 0.5, 1e-9);
    td->Load.mass = -1; // marks whether the next call rebuilds
    trailer_Loads_Calc(&tp, td.get());
    EXPECT_EQ(td->Load.mass, -1);
    // Taken off down to a rounding rest: no load at all.
    tp.Load[0] = {0.002, 1, 0, 1};
    tp.Load[2] = {0.003, 3, 0, 1};
    trailer_Loads_Calc(&tp, td.get());
    EXPECT_EQ(td->Load.mass, 0);
    EXPECT_EQ(td->Load.weight, 0);
    // Before the start condition restored the loads nothing is touched.
    td->HasLoads = 0;
    tp.Load[0].mass = 500;
    trailer_Loads_Calc(&tp, td.get());
    EXPECT_EQ(td->Load.mass, 0);
}

TEST_F(TrailerCycle, TheTowingUnitGivesItsHitchMotionAndTakesTheReaction)
{
    Vehicle.Hitch.t[0] = -1.5, Vehicle.Hitch.v[0] = 8;
    Vehicle.Fr1.a_0[0] = 0.5, Vehicle.Fr1.r_zyx[2] = 0.2;
    vec3::rotZYX(Vehicle.Fr1.Tr2Fr0, 0, 0, 0.2);
    trailer_CalcPre(&tp, td.get(), nullptr);
    EXPECT_EQ(tp.Coupling.t[0], -1.5);
    EXPECT_EQ(tp.Coupling.v[0], 8);
    EXPECT_EQ(tp.Coupling.a[0], 0.5);
    EXPECT_EQ(tp.Coupling.r_zyx[2], 0.2);
    EXPECT_EQ(tp.Coupling.Tr2Fr0[1][0], Vehicle.Fr1.Tr2Fr0[1][0]);
    tp.Coupling.Frc[0] = 3000, tp.Coupling.Trq[2] = 600;
    td->LengthF = 4;
    tp.Con.a[0] = 0.7, tp.v_1[0] = 8.1, tp.a_1[1] = -0.3, tp.Hitch.Virtual.Active = 1;
    EXPECT_EQ(trailer_CalcPost(&tp, td.get(), nullptr, 0), 1);
    EXPECT_EQ(Vehicle.Hitch.Frc[0], 3000);
    EXPECT_EQ(Vehicle.Hitch.Trq[2], 600);
    EXPECT_EQ(VehicleTr[0].FrontDist, 4);
    // The trailer's motion for its readers: centre of mass, body axes, the virtual hitch.
    EXPECT_EQ(VehicleTr[0].a_0[0], 0.7);
    EXPECT_EQ(VehicleTr[0].v_1[0], 8.1);
    EXPECT_EQ(VehicleTr[0].a_1[1], -0.3);
    EXPECT_EQ(VehicleTr[0].HitchVirtualActive, 1);
    // A limit of half the force halves force and torque handed over; the trailer keeps its own.
    EXPECT_EQ(trailer_CalcPost(&tp, td.get(), nullptr, 1500), 0);
    EXPECT_DOUBLE_EQ(Vehicle.Hitch.Frc[0], 1500);
    EXPECT_DOUBLE_EQ(Vehicle.Hitch.Trq[2], 300);
    EXPECT_EQ(tp.Coupling.Frc[0], 3000);

    // The second trailer hangs on the first's rear coupling and pushes back there.
    tTrailer front{};
    front.Hitch2.t[0] = -12, front.Hitch2.v[1] = 0.5, front.Fr1.a[0] = 0.4;
    tTrailer second{};
    trailer_CalcPre(&second, td.get(), &front);
    EXPECT_EQ(second.Coupling.t[0], -12);
    EXPECT_EQ(second.Coupling.v[1], 0.5);
    EXPECT_EQ(second.Coupling.a[0], 0.4);
    second.Coupling.Frc[1] = -70;
    trailer_CalcPost(&second, td.get(), &front, 0);
    EXPECT_EQ(front.Hitch2.Frc2Tr[1], -70);
    EXPECT_EQ(Vehicle.Hitch.Frc[0], 1500) << "the vehicle is not the second trailer's towing unit";
}

TEST_F(TrailerCycle, IntegrationIsSemiImplicitEulerAndStandbyHoldsTheBody)
{
    const double dt = 0.01, a = 2, ra = 0.5;
    td->Fr1.a_0[0] = a, td->Fr1.ra_zyx[2] = ra;
    td->SuspMod[0].q0pp = 1;
    td->SuspMod[1].q0pp = 1, td->SuspMod[1].CarrierFixed = 1;
    const int n = 10;
    for (int i = 0; i < n; i++) trailer_Integrate(td.get(), 0, dt);
    // v_n = a n dt; x_n = a dt^2 n (n + 1) / 2 (the position takes the new speed).
    EXPECT_NEAR(td->Fr1.v_0[0], a * n * dt, 1e-12);
    EXPECT_NEAR(td->Fr1.t_0[0], a * dt * dt * n * (n + 1) / 2, 1e-12);
    EXPECT_NEAR(td->Fr1.r_zyx[2], ra * dt * dt * n * (n + 1) / 2, 1e-12);
    EXPECT_NEAR(td->SuspMod[0].q0, dt * dt * n * (n + 1) / 2, 1e-12);
    EXPECT_EQ(td->SuspMod[1].q0, 0); // a fixed carrier does not travel
    EXPECT_EQ(td->SuspMod[1].q0p, 0);
    const double x = td->Fr1.t_0[0];
    td->Fr1.rv_zyx[0] = 0.1, td->Fr1.rv_zyx[1] = 0.2;
    trailer_Integrate(td.get(), 1, dt);
    EXPECT_EQ(td->Fr1.t_0[0], x);
    EXPECT_EQ(td->Fr1.rv_zyx[0], 0);
    EXPECT_EQ(td->Fr1.rv_zyx[1], 0);
    EXPECT_NE(td->Fr1.rv_zyx[2], 0);
}

TEST_F(TrailerCycle, OutputsGiveSideSlipAndTheHorizontalAccelerations)
{
    const double dt = 0.01;
    // On a circle of radius 50 m at 10 m/s heading along x: no tangential, only centripetal
    // acceleration.
    tTrailerPnt &c = td->ConBdy1Pnt;
    c.v_0[0] = 10, c.a_0[1] = 100.0 / 50;
    trailer_trailer2Trailer(&tp, td.get(), dt);
    EXPECT_DOUBLE_EQ(tp.v, 10);
    EXPECT_DOUBLE_EQ(tp.atHori, 0);
    EXPECT_DOUBLE_EQ(tp.alHori, 2);
    EXPECT_EQ(tp.SideSlipAngle, 0);
    // Sliding 1 m/s to the left of a heading turned by 0.1 rad.
    td->Fr1.r_zyx[2] = 0.1;
    c.v_0[0] = 10 * std::cos(0.1) - std::sin(0.1), c.v_0[1] = 10 * std::sin(0.1) + std::cos(0.1);
    trailer_trailer2Trailer(&tp, td.get(), dt);
    EXPECT_NEAR(tp.SideSlipAngle, std::atan2(1, 10), 1e-12);
    EXPECT_NEAR(tp.SideSlipAngleVel, std::atan2(1, 10) / dt, 1e-9);
    EXPECT_NEAR(tp.Yaw, 0.1, 0);
    // ... and to the right: the second angle runs in [0, 2 pi).
    c.v_0[0] = 10 * std::cos(0.1) + std::sin(0.1), c.v_0[1] = 10 * std::sin(0.1) - std::cos(0.1);
    trailer_trailer2Trailer(&tp, td.get(), dt);
    EXPECT_NEAR(tp.SideSlipAngle, -std::atan2(1, 10), 1e-12);
    EXPECT_NEAR(tp.SideSlipAngle2, 2 * M_PI - std::atan2(1, 10), 1e-12);
    // Below walking pace there is no side slip to speak of.
    c.v_0[0] = 0.5, c.v_0[1] = 0.5;
    trailer_trailer2Trailer(&tp, td.get(), dt);
    EXPECT_EQ(tp.SideSlipAngle, 0);

    // Camber and toe count outwards: the same carrier roll is opposite on the two sides.
    td->SuspMod[0].Kin_tot[SuspKin_rx] = 0.01, td->SuspMod[1].Kin_tot[SuspKin_rx] = 0.01;
    td->SuspMod[0].TireCont[0].Frc_W[2] = 20000;
    trailer_trailer2Trailer(&tp, td.get(), dt);
    EXPECT_EQ(tp.Wheel[0].Camber, -tp.Wheel[1].Camber);
    EXPECT_EQ(tp.Wheel[0].Fz, 20000);
}

// The equation dump: a title, then per coordinate the lower triangle of A (0 above it), the
// coordinate's acceleration and B; all rows of the largest model too, one log line each (the
// whole of it would be longer than a line of the log takes).
TEST_F(TrailerCycle, EquationDumpShowsTheLowerTriangleWithTheAccelerationsAndB)
{
    const struct {
        int kind, nWheel;
    } models[] = {{TrailerMdl_Semi1Axle, 2}, {TrailerMdl_Semi3Axle, 6}};
    for (const auto &md : models) {
        SCOPED_TRACE(md.kind);
        const int n = 6 + md.nWheel;
        td->ModelKind = md.kind, td->nAxle = md.nWheel / 2, td->nWheel = md.nWheel;
        for (int i = 0; i < n; i++) {
            for (int j = 0; j < Trailer_nEqnMax; j++) td->A[i * Trailer_nEqnMax + j] = 10 * i + j;
            td->B[i] = -i;
        }
        td->Fr1.a_0[2] = -9.806, td->Fr1.ra_zyx[1] = 0.5, td->SuspMod[1].q0pp = 0.25;
        td->SuspMod[md.nWheel - 1].q0pp = -0.75;
        LogCatch::start();
        Trailer_Print_AnB(td.get());
        const auto lines = LogCatch::take(LogKind_Info, false);
        std::string got;
        // The log's own indentation in front of each line.
        for (const std::string &l : lines) got += l.substr(l.find_first_not_of('\t'));
        std::string want = "Trailer: A * qpp = B:\n";
        double qpp[Trailer_nEqnMax] = {0, 0, -9.806, 0, 0.5, 0, 0, 0.25};
        qpp[6 + md.nWheel - 1] = -0.75;
        char row[512];
        for (int i = 0; i < n; i++) {
            int len = snprintf(row, sizeof row, "%2d: ", i);
            for (int j = 0; j < n; j++)
                len += snprintf(row + len, sizeof row - len, "  %11g", j <= i ? 10.0 * i + j : 0.0);
            snprintf(row + len, sizeof row - len, "  %11g  =  %11g\n", qpp[i], (double)-i);
            want += row;
        }
        EXPECT_EQ(got, want);
    }
}

TEST_F(TrailerCycle, TwinTiresSitAtTheirOffsetAndTurnWithTheCarrier)
{
    td->TwinTiresOn[1] = 1; // rear axle
    td->SuspMod[2].TwinOffset[1] = 0.35;
    td->SuspMod[3].TwinOffset[1] = 0.35;
    trailer_Tire_TwinOffsets(td.get());
    EXPECT_EQ(td->Tire[2]->IF.Twin_t_C[1], 0.35);     // left: main outboard
    EXPECT_EQ(td->TireTwin[2]->IF.Twin_t_C[1], -0.35); // twin inboard
    EXPECT_EQ(td->Tire[3]->IF.Twin_t_C[1], -0.35);     // right: outboard is -y
    EXPECT_EQ(td->Tire[0]->IF.Twin_t_C[1], 0);         // single tires on the carrier
    // The carrier at 10 m/s, turning at 1 rad/s about its vertical axis.
    tSuspMod &s = td->SuspMod[2];
    s.C.t_0[0] = -3, s.C.t_0[1] = 1;
    s.C.v_0[0] = 10, s.C.omega_0[2] = 1;
    trailer_Tire_CalcPre(td.get(), 2, 0, TrailerSP_Sim);
    trailer_Tire_CalcPre(td.get(), 2, 1, TrailerSP_Sim);
    const tTireIF &m = td->Tire[2]->IF, &t = td->TireTwin[2]->IF;
    EXPECT_NEAR(m.WC_t_0[1], 1.35, 1e-15);
    EXPECT_NEAR(t.WC_t_0[1], 0.65, 1e-15);
    EXPECT_NEAR(m.WC_v_C[0], 10 - 0.35, 1e-12); // omega x offset: the outer tire lags
    EXPECT_NEAR(t.WC_v_C[0], 10 + 0.35, 1e-12);
    EXPECT_EQ(m.TireCalcMode, TireCalcSim);
    trailer_Tire_CalcPre(td.get(), 0, 0, TrailerSP_PrepOrientation);
    EXPECT_EQ(td->Tire[0]->IF.TireCalcMode, Tire_SimPhase2CalcMode(TrailerSP_PrepOrientation));
    EXPECT_NEAR(td->Tire[0]->IF.WC_v_C[0], 0, 0); // a single tire moves with its carrier
}

TEST_F(TrailerCycle, ALiftedTireGivesNothingOnceTheStartHasSettled)
{
    tTireIF &f = td->Tire[0]->IF;
    f.Frc_W[0] = 500, f.Frc_W[2] = 0; // no load
    f.Frc_C[0] = 500, f.Trq_C[1] = 150, f.CP_Dist = 0.48, f.rBelt_eff = 0.5;
    td->TrqT2W_withEffRollRadius = 1;
    trailer_Tire_Result(td.get(), 0, 0, TrailerSP_Sim);
    const auto &b = td->SuspMod[0].TireCont[0];
    EXPECT_EQ(b.FrcC[0], 0);
    EXPECT_EQ(b.Trq_T2W, 0);
    trailer_Tire_Result(td.get(), 0, 0, TrailerSP_PrepOrientation);
    EXPECT_EQ(b.FrcC[0], 500);
    // The drive torque on the wheel with the effective rolling radius as lever.
    EXPECT_NEAR(b.Trq_T2W, 150 - (0.5 - 0.48) * 500, 1e-12);
    EXPECT_EQ(b.TrqC[1], 0);
    f.Frc_W[2] = 30000;
    td->TrqT2W_withEffRollRadius = 0;
    trailer_Tire_Result(td.get(), 0, 0, TrailerSP_Sim);
    EXPECT_EQ(b.Trq_T2W, 150);
    EXPECT_EQ(b.Frc_W[2], 30000);
    EXPECT_EQ(td->SuspMod[0].TireCont[1].Frc_W[2], 0) << "the twin block is the twin's";
}

TEST_F(TrailerCycle, TheStepsAllocateNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is not the counting one";
    td->HasLoads = 1;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int n = 0; n < 20; n++) {
        tp.Load[0].mass = n;
        trailer_CalcPre(&tp, td.get(), nullptr);
        trailer_Loads_Calc(&tp, td.get());
        trailer_Signals_Kin_Calc(td.get());
        trailer_Dyn_CalcPre(td.get());
        trailer_Integrate(td.get(), 0, 0.001);
        for (int k = 0; k < td->nWheel; k++) {
            trailer_Tire_CalcPre(td.get(), k, 0, TrailerSP_Sim);
            trailer_Tire_Result(td.get(), k, 0, TrailerSP_Sim);
            trailer_WheelEquation(td.get(), k, 0.001);
        }
        trailer_trailer2Trailer(&tp, td.get(), 0.001);
        trailer_CalcPost(&tp, td.get(), nullptr, 0);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());
}

} // namespace
