// Tests of the hydraulic brake components: the orifice-and-pipe flow against its defining
// equation, valve opening dynamics and orifice stages, check and pressure-limiting valves,
// pressure build-up in a chamber of known stiffness, the brake-cylinder torque, and the readers'
// tables and messages (which name the full key).
#include "vehicle/brake/Brake_HydComp.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/brake/BrakeHyd_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class HydCompTest : public HydLogFixture {
  protected:
    // A valve with the default dynamics and transfer.
    tHydSolValve solValve(int normallyOpen, double B, double K)
    {
        tHydSolValve v{};
        v.Dyn = (tHydValveDyn *)calloc(1, sizeof(tHydValveDyn));
        EXPECT_EQ(SetDefaultValveDyn(v.Dyn), 0);
        v.Dyn->Transfer = DefaultValveTransfer(normallyOpen);
        v.OrificeFlowCoeff = B;
        v.PipeFlowCoeff = v.PipeFlowCoeffRef = K;
        dyns.push_back(v.Dyn);
        return v;
    }
    void TearDown() override
    {
        for (tHydValveDyn *d : dyns)
            HydComp_DeleteValveDyn(d);
        HydLogFixture::TearDown();
    }
    std::vector<tHydValveDyn *> dyns;
};

// The flow solves (Q/B)^2 + Q/K = dp for dp > 0, and its negative mirror for dp < 0.
TEST_F(HydCompTest, SeriesFlowSolvesOrificeAndPipe)
{
    struct {
        double B, K, dp;
    } cases[] = {{1e-6, 1e-6, 100}, {2e-7, 5e-6, 3}, {1e-5, 1e-8, 150}, {3e-6, 3e-6, 0.01}};
    for (auto c : cases) {
        const double q = HydComp_SeriesFlow(c.B, c.K, c.dp);
        EXPECT_GT(q, 0);
        EXPECT_NEAR((q / c.B) * (q / c.B) + q / c.K, c.dp, 1e-9 * c.dp) << c.B << " " << c.dp;
        EXPECT_DOUBLE_EQ(HydComp_SeriesFlow(c.B, c.K, -c.dp), -q);
    }
    // Hand computation: B = K = 1e-6, dp = 100: gamma = 1e-6, Q = sqrt(100.25e-12) - 0.5e-6.
    EXPECT_NEAR(HydComp_SeriesFlow(1e-6, 1e-6, 100), (std::sqrt(100.25) - 0.5) * 1e-6, 1e-15);
    EXPECT_EQ(HydComp_SeriesFlow(1e-6, 1e-6, 0), 0.0);
}

TEST_F(HydCompTest, SolenoidValveOpensAtItsRateAndFlowsBothWays)
{
    tHydSolValve v = solValve(0, 1e-6, 1e-6);
    v.dp = 0;
    // Closed without command; command 1 opens it at 2000 1/s: full in 1 ms, no further.
    EXPECT_EQ(fSolValve(&v, 0, 1e-3), 0.0);
    EXPECT_EQ(v.alpha, 0.0);
    EXPECT_EQ(fSolValve(&v, 1, 1e-4), 0.0); // dp = 0: no flow, but it moves
    EXPECT_NEAR(v.alpha, 0.2, 1e-12);
    EXPECT_EQ(fSolValve(&v, 1, 1e-3), 0.0);
    EXPECT_EQ(v.alpha, 1.0);
    v.dp = 50;
    const double up = fSolValve(&v, 1, 1e-3);
    EXPECT_NEAR(up, HydComp_SeriesFlow(1e-6, 1e-6, 50) * 1e-3, 1e-18);
    v.dp = -50;
    EXPECT_DOUBLE_EQ(fSolValve(&v, 1, 1e-3), -up);
    // Half open: the orifice coefficient scales with the opening.
    v.alpha = 0.5;
    v.dp = 50;
    v.Dyn->Transfer = (LM2DDelete(v.Dyn->Transfer), DefaultValveTransfer(0));
    EXPECT_NEAR(ValveDynamics(v.Dyn, 0.5, 0.5, 50, 1e-3), 0.5, 0);
    EXPECT_NEAR(ValveDynamics(v.Dyn, 0.5, 0.0, 50, 1e-4), 0.3, 1e-12);
    EXPECT_NEAR(ValveDynamics(v.Dyn, 0.5, 0.6, 50, 1e-3), 0.6, 0);
}

// A transfer flat along the pressure difference is recognised as such (and only then), and a
// valve on it still follows each new command and, on a transfer that is not flat, each new
// pressure difference at the same command.
TEST_F(HydCompTest, ValveTargetFollowsCommandAndPressureDifference)
{
    const double dp2[2] = {0, 200}, cmd2[2] = {0, 1};
    const float slope[4] = {0, 1, 0, 1};

    // Normally closed on its flat default transfer, 2000 1/s: each command step of 1 ms moves
    // it all the way to the command's target, at any dp.
    tHydSolValve v = solValve(0, 1e-6, 1e-6);
    const struct {
        double cmd, dp, alpha;
    } steps[] = {{1, 10, 1}, {1, 50, 1}, {0, 50, 0}, {0, 80, 0}, {1, 80, 1}, {0.5, 10, 0.5}};
    for (auto st : steps) {
        v.dp = st.dp;
        fSolValve(&v, st.cmd, 1e-3);
        EXPECT_EQ(v.alpha, st.alpha) << st.cmd << " " << st.dp;
    }
    // A transfer that opens with the pressure difference alone: the same command, another dp,
    // another target (half open at 100 bar, fully at 200 bar).
    tHydSolValve w = solValve(0, 1e-6, 1e-6);
    w.Dyn->Transfer = (LM2DDelete(w.Dyn->Transfer),
                       LM2DInit2(dp2, 2, cmd2, 2, slope, LM_FORM_AEQUI, LM_FORM_AEQUI));
    for (double dp : {100.0, 200.0, 100.0}) {
        w.dp = dp;
        fSolValve(&w, 1, 1e-3);
        EXPECT_EQ(w.alpha, dp / 200) << dp;
    }
}

TEST_F(HydCompTest, SwitchableValveChangesOrificeStages)
{
    tHydSolValve v = solValve(1, 4e-6, 1e-5);
    v.SmallOrificeFlowCoeff = 1e-6;
    v.pBig2Small = 20;
    v.pSmall2Big = 5;
    v.state = 1;
    v.alpha = 0.05;
    v.dp = 30;
    // A step of length 0 leaves the opening at 0.05: with dp above pBig2Small the small orifice
    // takes over.
    const double q = fSolValve(&v, 0, 0.0);
    EXPECT_EQ(v.state, 2);
    EXPECT_EQ(q, 0.0); // dt 0: no volume
    v.alpha = 0.06;
    v.state = 2;
    v.dp = 10; // between the switch pressures: keeps the stage
    const double stay = fSolValve(&v, 0, 0.0);
    EXPECT_EQ(v.state, 2);
    EXPECT_EQ(stay, 0.0);
    v.dp = 4; // below pSmall2Big: back to the big orifice
    v.alpha = 0.06;
    fSolValve(&v, 0, 0.0);
    EXPECT_EQ(v.state, 1);
    // Stage 2 uses the small orifice in the flow.
    v.state = 2;
    v.alpha = 1.0;
    v.pSmall2Big = 0;
    v.dp = 10;
    const double dt = 1e-3;
    v.Dyn->Transfer = (LM2DDelete(v.Dyn->Transfer), DefaultValveTransfer(1));
    EXPECT_NEAR(fSolValve(&v, 0, dt), HydComp_SeriesFlow(1e-6, 1e-5, 10) * dt, 1e-18);
}

TEST_F(HydCompTest, CheckAndPressureLimitingValves)
{
    tHydCheckValve c{1, 2e-6, 1e-6, 1e-6, 0, 0, 0, 0, 0};
    EXPECT_EQ(fCheckValve(&c, 1e-3), 0.0);
    c.dp = -10;
    EXPECT_EQ(fCheckValve(&c, 1e-3), 0.0);
    c.dp = 10;
    EXPECT_NEAR(fCheckValve(&c, 1e-3), HydComp_SeriesFlow(2e-6, 1e-6, 10) * 1e-3, 1e-18);
    c.Enabled = 0;
    EXPECT_EQ(fCheckValve(&c, 1e-3), 0.0);

    tHydSolValve sol{};
    tHydPresLimValve p{};
    p.Enabled = 1;
    p.pOpen = 100;
    p.OrificeFlowCoeff = 2e-6;
    p.PipeFlowCoeff = 1e-6;
    p.dpRev = -90; // 90 bar against the relief direction: below the opening pressure
    EXPECT_EQ(fPLimValve(&p, &sol, 0, 1e-3), 0.0);
    p.dpRev = -130;
    EXPECT_NEAR(fPLimValve(&p, &sol, 0, 1e-3), HydComp_SeriesFlow(2e-6, 1e-6, 30) * 1e-3, 1e-18);
    // A command-dependent opening pressure: closed while the solenoid valve is open.
    p.pOpenGrad = -50;
    sol.alpha = 0.1;
    EXPECT_EQ(fPLimValve(&p, &sol, 1, 1e-3), 0.0);
    sol.alpha = 0;
    EXPECT_NEAR(fPLimValve(&p, &sol, 1, 1e-3), HydComp_SeriesFlow(2e-6, 1e-6, 80) * 1e-3, 1e-18);
    p.Enabled = 0;
    EXPECT_EQ(fPLimValve(&p, &sol, 1, 1e-3), 0.0);
}

TEST_F(HydCompTest, DampingCharacteristicAndCylinderTorque)
{
    struct {
        double dp, factor;
    } damp[] = {{0.5, 0.55}, {-0.5, 0.55}, {0, 0.1}, {1, 1}, {-1, 1}, {30, 1}};
    for (auto d : damp) {
        double v = 2.0;
        NumericallyDamp_Flow(&v, d.dp);
        EXPECT_NEAR(v, 2.0 * d.factor, 1e-15) << d.dp;
    }
    tHydPresChar k{0, 2e9f, nullptr, 0};
    EXPECT_NEAR(calc_Vol2Pres(&k, 1e-8), 20.0, 1e-5);

    tHydBrakeCylPar par{1e-3, 0.1, {0, 0.8f, nullptr, 0}};
    tHydBrakeCyl cyl{};
    cyl.pPreload = 0.5;
    cyl.p = 0.5;
    EXPECT_EQ(mBrakeCyl(&par, &cyl), 0.0);
    cyl.p = 10.5; // 10 bar over the preload on 10 cm^2 at 0.1 m: 0.8 * 1e6 Pa * 1e-3 * 0.1
    EXPECT_NEAR(mBrakeCyl(&par, &cyl), 80.0, 1e-5);
}

// A chamber of stiffness k filled from a 100 bar source through a wide orifice and a pipe K:
// the flow is K * dp, so the pressure follows explicit Euler on dp/dt = k K (100 - p).
TEST_F(HydCompTest, PressureBuildsUpInChamberOfKnownStiffness)
{
    tHydCheckValve feed{1, 1e-3, 1e-9, 1e-9, 0, 0, 0, 0, 0};
    tHydVolume chamber{{0, 1e9f, nullptr, 0}, 0, 0};
    const double dt = 1e-3, kK = 1e9 * 1e-9;
    for (int i = 0; i < 1000; i++) {
        feed.dp = 100 - chamber.p;
        chamber.v += fCheckValve(&feed, dt);
        chamber.p = calc_Vol2Pres(&chamber.VolPres, chamber.v);
    }
    EXPECT_NEAR(chamber.p, 100 * (1 - std::pow(1 - kK * dt, 1000)), 1e-4);
    EXPECT_NEAR(chamber.p, 100 * (1 - std::exp(-1.0)), 0.05); // one time constant
}

TEST_F(HydCompTest, TransferTableOfThreeColumns)
{
    tInfo *inf = info("T.Data:\n\t0 0 0\n\t0 1 1\n\t100 0 0\n\t100 1 0.5\n"
                      "Bad.Data:\n\t0 0 0\n\t0 1 1\n\t100 0 0\n\t100 1 0.5\n\t200 0 0\n");
    tLinMap2D *m = Read3DArray(inf, "T.Data", 1, 1, 1.0, "Brake.System HydESP");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(LM2DX1GetDim(m), 2);
    EXPECT_EQ(LM2DX2GetDim(m), 2);
    EXPECT_NEAR(LM2DEval(m, 50, 1), 0.75, 1e-6);
    EXPECT_NEAR(LM2DEval(m, 100, 0.5), 0.25, 1e-6);
    LM2DDelete(m);
    EXPECT_TRUE(takeErrors().empty());

    m = Read3DArray(inf, "Bad.Data", 1, 1, 1.0, "Brake.System HydESP");
    ASSERT_NE(m, nullptr); // the default normally open valve
    EXPECT_EQ(LM2DEval(m, 0, 0), 1.0);
    EXPECT_EQ(LM2DEval(m, 0, 1), 0.0);
    LM2DDelete(m);
    EXPECT_EQ(takeErrors(),
              std::vector<std::string>{"Brake.System HydESP: Points (x y) not rectangular or "
                                       "incomplete mapping (min 2x2), key Bad.Data, file '(memory block)'"});

    // Blocks out of order, a block's y out of order, a grid point off the grid: the row (from 0)
    // is named with the key, and the default normally open valve is taken.
    const struct {
        const char *table, *message;
    } bad[] = {
        {"\t100 0 0\n\t100 1 1\n\t0 0 0\n\t0 1 1\n",
         "1st column values are not in a rising order, key Bad.Data, line 2"},
        {"\t0 1 0\n\t0 0 1\n\t100 1 0\n\t100 0 1\n",
         "2nd column values are not in a rising order, key Bad.Data, line 1"},
        {"\t0 0 0\n\t0 1 1\n\t100 0 0\n\t100 2 0.5\n",
         "Points (x y) not rectangular, key Bad.Data, line 3"},
    };
    for (const auto &b : bad) {
        m = Read3DArray(info(std::string("Bad.Data:\n") + b.table), "Bad.Data", 1, 1, 1.0,
                        "Brake.System HydESP");
        ASSERT_NE(m, nullptr) << b.table;
        EXPECT_EQ(LM2DEval(m, 0, 0), 1.0) << b.table;
        LM2DDelete(m);
        EXPECT_EQ(takeErrors(), std::vector<std::string>{std::string("Brake.System HydESP: ") +
                                                         b.message + ", file '(memory block)'"});
    }
}

// Each bad parameter is refused with a message that names its full key.
TEST_F(HydCompTest, ReadersReportBadParametersWithTheirKey)
{
    const std::string cyl = "BrakeCyl.Front.Symmetric = 1\nBrakeCyl.Rear.Symmetric = 1\n"
                            "BrakeCyl.FL.Radius = 0.1\nBrakeCyl.RL.Area = 3\nBrakeCyl.RL.Radius = 0.1\n";
    struct {
        std::string params;
        std::string message;
    } cases[] = {
        {cyl + "BrakeCyl.FL.Area = -2\n", "BrakeCyl.FL.Area <= 0. Must be positive, file '(memory block)'"},
        {cyl + "BrakeCyl.FL.Area = 2\nBrakeCyl.RL.PreloadPressure = -1\n",
         "BrakeCyl.RL.PreloadPressure <= 0. Must be positive, file '(memory block)'"},
    };
    for (auto &c : cases) {
        tHydBrakeCyl cy[4]{};
        tHydBrakeCylPar pa[4]{};
        EXPECT_EQ(Get_BrakeCylParameters(info(c.params), cy, pa), -1) << c.params;
        EXPECT_EQ(takeErrors(), std::vector<std::string>{c.message});
    }

    struct {
        std::string params;
        std::string message;
    } chars[] = {
        {"Att.VolPres.Mode = Curve\nAtt.Pres2Vol.Data:\n\t0 0.1\n\t10 1\n",
         "Brake: First row has to be all zero, key 'Att.Pres2Vol.Data', file '(memory block)'"},
        {"Att.VolPres.Mode = Curve\nAtt.Pres2Vol.Data:\n\t0 0\n\t10 1\n\t10 2\n",
         "Brake: Pressure values must increase strictly monotonic, key 'Att.Pres2Vol.Data', file '(memory block)'"},
        {"Att.VolPres.Mode = Curve\nAtt.Pres2Vol.Data:\n\t0 0\n",
         "Brake: Too few points, key 'Att.Pres2Vol.Data', file '(memory block)'"},
        {"Att.VolPres.Mode = Curve\n", "Brake.System HydESP: Missing Curve 'Att.Pres2Vol.Data', file '(memory block)'"},
        {"Att.VolPres.Mode = Spline\n", "Brake.System HydESP: Invalid Att.VolPres.Mode 'Spline', file '(memory block)'"},
        {"", "Brake.System HydESP: Missing value for key 'Att.VolPres.Mode', file '(memory block)'"},
    };
    for (auto &c : chars) {
        tHydPresChar pc{};
        const tHydPresCharEntry table[] = {{&pc, "Att", 0, nullptr}, {}};
        EXPECT_EQ(Get_PressureCharacteristics(info(c.params), table, "Brake.System HydESP"), -1)
            << c.params;
        EXPECT_EQ(takeErrors(), std::vector<std::string>{c.message});
        LMDelete(pc.Map);
    }

    tHydCheckValve cv{};
    const tHydCheckValveEntry cvs[] = {{&cv, "Pilot.CheckV", nullptr, nullptr}, {}};
    EXPECT_EQ(Get_CheckValves(info(""), cvs), -1);
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"Brake: No 'Pilot.CheckV.Orifice.FlowCoeff' found, file '(memory block)'"});
    // a word is no coefficient (it read as 0, a valve that never opens)
    EXPECT_EQ(Get_CheckValves(info("Pilot.CheckV.Orifice.FlowCoeff = wide\n"), cvs), -1);
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"Value 'wide' is no number, key "
                                                     "'Pilot.CheckV.Orifice.FlowCoeff', file '(memory block)'"});
    // a pipe of no flow is refused, or replaced by the default, naming its key once
    Get_CheckValves(info("Pilot.CheckV.Orifice.FlowCoeff = 1\nPilot.CheckV.Pipe.FlowCoeff = -1\n"), cvs);
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"Brake: Invalid Value for Pilot.CheckV.Pipe.FlowCoeff "
                                                     "(-0.000001), file '(memory block)'"});
    tHydSolValve sv{};
    EXPECT_EQ(ReadSolValve(info("In.SolV.Orifice.FlowCoeff = 1\nIn.SolV.Pipe.FlowCoeff = 0\n"), "In", &sv), 0);
    EXPECT_EQ(takeWarnings(), std::vector<std::string>{"Brake: Invalid Value for In.SolV.Pipe.FlowCoeff "
                                                       "(0.000000), needs to be > 0. Default "
                                                       "(1000000.000000) is used, file '(memory block)'"});

    tHydValveDyn dyn{};
    EXPECT_EQ(ReadDynTransf(info("In.SolV.Dynamics.Data:\n\t0 0.001 0\n\t100 0.001 0.002\n"), "In",
                            &dyn, 1, "Brake.System HydESP"),
              -1);
    EXPECT_EQ(takeErrors(),
              std::vector<std::string>{"Brake: Valve dynamics deltaT close <= 0, key 'In.SolV.Dynamics.Data', file '(memory block)'"});
    // a table that makes no map names its key, not the valve's name as a key
    tHydValveDyn back{};
    EXPECT_EQ(ReadDynTransf(info("In.SolV.Dynamics.Data:\n\t100 0.001 0.002\n\t0 0.001 0.002\n"), "In",
                            &back, 1, "Brake.System HydESP"),
              -1);
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"Brake.System HydESP: Can't create mapping, key "
                                                     "'In.SolV.Dynamics.Data', file '(memory block)'"});
    LMDelete(back.OpenRate);
    LMDelete(back.CloseRate);
}

TEST_F(HydCompTest, ValveTablesCopySymmetricPartners)
{
    tInfo *inf = info("In.FL.SolV.Orifice.FlowCoeff = 2\nIn.FL.SolV.Pipe.FlowCoeff = 3\n"
                      "Sym = 1\n"
                      "In.FL.SolV.Dynamics.Data:\n\t0 0.002 0.004\n\t100 0.001 0.002\n"
                      "Chk.Orifice.FlowCoeff = 5\nPL.pOpen = 120\nPL.Orifice.FlowCoeff = 7\n"
                      "Gone = 0\n");
    tHydSolValve fl{}, fr{};
    const tHydSolValveEntry sv[] = {{&fl, "In.FL", nullptr, 1}, {&fr, "In.FR", "Sym", 1}, {}};
    ASSERT_EQ(Get_SolValves(inf, sv, "Brake.System", "HydESP", "Brake.System HydESP"), 0);
    EXPECT_EQ(fl.Symmetric, 0);
    EXPECT_EQ(fr.Symmetric, 1);
    EXPECT_EQ(fr.Dyn, fl.Dyn);
    EXPECT_NEAR(fl.OrificeFlowCoeff, 2e-6, 1e-18);
    EXPECT_NEAR(fr.PipeFlowCoeff, 3e-6, 1e-18);
    EXPECT_NEAR(LMEval(fl.Dyn->OpenRate, 50), 750, 1e-3); // 1/0.002 .. 1/0.001
    EXPECT_NEAR(LMEval(fl.Dyn->CloseRate, 100), 500, 1e-3);
    EXPECT_EQ(LM2DEval(fl.Dyn->Transfer, 0, 0), 1.0); // normally open by default
    HydComp_DeleteValveDyn(fl.Dyn);

    tHydCheckValve c0{}, c1{}, c2{};
    const tHydCheckValveEntry cv[] = {
        {&c0, "Chk", nullptr, nullptr}, {&c1, "Other", "Sym", nullptr}, {&c2, "Never", nullptr, "Gone"}, {}};
    ASSERT_EQ(Get_CheckValves(inf, cv), 0);
    EXPECT_EQ(c1.Enabled, 1);
    EXPECT_NEAR(c1.OrificeFlowCoeff, 5e-6, 1e-18);
    EXPECT_NEAR(c1.PipeFlowCoeff, 1.0, 1e-12); // default 1000000 ml/(s bar)
    EXPECT_EQ(c2.Enabled, 0);

    tHydPresLimValve p{};
    const tHydPresLimValveEntry pl[] = {{&p, "PL", nullptr, nullptr}, {}};
    ASSERT_EQ(Get_PresLimValves(inf, pl), 0);
    EXPECT_EQ(p.pOpen, 120);
    EXPECT_EQ(p.pOpenGrad, 0);
    EXPECT_NEAR(p.OrificeFlowCoeff, 7e-6, 1e-18);
}

// The viscosity law through two points; the pipe coefficients scale with nu_ref / nu(T).
TEST_F(HydCompTest, FluidViscosityLaw)
{
    tHydFluidTemp none{};
    EXPECT_EQ(Get_TemperatureEffects(info(""), &none), 0);
    EXPECT_EQ(none.Slope, 0);
    EXPECT_EQ(none.Offset, 0);

    tHydFluidTemp f{};
    ASSERT_EQ(Get_TemperatureEffects(info("Fluid.Ref.Temp = 293\nFluid.P1.KinViscosity = 1500\n"
                                          "Fluid.P1.Temp = 233\nFluid.P2.KinViscosity = 2\n"
                                          "Fluid.P2.Temp = 373\n"),
                                     &f),
              0);
    EXPECT_NEAR(HydComp_KinVisc(&f, 233), 1500, 1e-6);
    EXPECT_NEAR(HydComp_KinVisc(&f, 373), 2, 1e-9);
    EXPECT_EQ(f.Temp, 293);
    EXPECT_NEAR(f.KinViscRef, HydComp_KinVisc(&f, 293), 1e-9);
    EXPECT_GT(f.KinViscRef, 2);
    EXPECT_LT(f.KinViscRef, 1500);

    tHydFluidTemp bad{};
    EXPECT_EQ(Get_TemperatureEffects(info("Fluid.Ref.Temp = 293\nFluid.P1.KinViscosity = 1500\n"
                                          "Fluid.P1.Temp = 233\nFluid.P2.KinViscosity = 2\n"
                                          "Fluid.P2.Temp = 233\n"),
                                     &bad),
              -1);
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"Brake: Fluid.P1.Temp must be != Fluid.P2.Temp , file '(memory block)'"});
}

} // namespace
