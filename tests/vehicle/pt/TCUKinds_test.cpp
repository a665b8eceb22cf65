// Transmission control kinds on the bench, each against its laws by hand: the dual-clutch
// control's shift points over speed and pedal, its advanced hand-over laws (the drive-source
// torque and the two clutches through each of the four kinds of shift) and its launch
// controller that blends two engine-speed gradients over a speed band; the CVT control run on
// the engine's optimal operating line ("SingleTrack"); the converter control with automated
// manual boxes behind it ("Auto_Conv_AMT") locking its converter, shifting, and shifting a box
// behind it through that box's clutch. The kind is called with an interface record filled
// here, as the unit's wrapper fills it every sub-step.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "core/num/LM.h"
#include "vehicle/pt/transm/PT_TransmCU.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double rpm = PT_Rpm2Rad;
const double Ratios[7] = {0, 3.6, 2.1, 1.45, 1.1, 0.92, 0.8};

class TCUBench : public PTFixture {
  protected:
    void SetUp() override
    {
        PTFixture::SetUp();
        savedSimParam = SimCore.SimParam;
        savedJ = PowerTrain.GearBox.IF[0].Inert_in;
        savedEngTrq = PowerTrain.Engine.Trq;
        savedEngine = powerTrain.Engine.CfgIF;
        SimCore.SimParam = info("DataDict.AddQuants = TCU-DCT TCU-CVT TCU-Auto_Conv_AMT\n");
        f.CfgIF = &cfg;
        f.Ignition = 1;
        f.SelectorCtrl = 1;
    }
    void TearDown() override
    {
        drop();
        LMDelete(trqOpt);
        SimCore.SimParam = savedSimParam;
        PowerTrain.GearBox.IF[0].Inert_in = savedJ;
        PowerTrain.Engine.Trq = savedEngTrq;
        powerTrain.Engine.CfgIF = savedEngine;
        PTFixture::TearDown();
    }
    // The kind's instance for the keys (with its quantities declared); false when New refused.
    bool make(const char *kind, const std::string &keys)
    {
        desc = Model_Lookup(ModelClass_PTTransmCU, kind);
        if (desc == nullptr) return false;
        h = Model_OpAs<void *(tInfo *, tPTTransmCUCfgIF *, const char *)>(desc->New)(
            info(keys), &cfg, "PowerTrain.TCU.Kind");
        if (h != nullptr && desc->DeclQuants != nullptr) desc->DeclQuants(h);
        return h != nullptr;
    }
    // Gear box 0 a converter box of n forward gears of the ratios and one backward gear, behind
    // a closed clutch.
    void converterBox(int n)
    {
        cfg.ClKind = ClKind_Closed;
        auto &c0 = cfg.Gearbox[0];
        c0.GBKind = GBKind_AutoWithManual;
        c0.ClKind = ClKind_Converter;
        c0.nFGears = n;
        c0.nBGears = 1;
        for (int k = 1; k <= n; k++) c0.iFGears[k] = Ratios[k];
        c0.iBGears[1] = -3.4;
    }
    void drop()
    {
        if (h != nullptr) Model_OpAs<void(void *)>(desc->Delete)(h);
        h = nullptr;
    }
    void preSim(std::vector<int> gears)
    {
        gears.resize(PT_nCompMax);
        Model_OpAs<int(void *, int *, tPTTransmCUIF *)>(desc->PreSimSetup)(h, gears.data(), &f);
    }
    // One sub-step: the outputs preset with the power-train control's (no) demands, as the
    // wrapper presets them, then the kind.
    int calc()
    {
        for (auto &o : f.GearboxOut) {
            o.GearNoTrg = o.GearNoTrg_dis = PT_NotSetI;
            o.set_ParkBrake = 0;
            o.i_trg = PT_NotSet;
            o.Clutch.Pos = o.Clutch_dis.Pos = PT_NotSet;
        }
        for (auto &c : f.ClutchOut) c.Pos = PT_NotSet;
        return Model_OpAs<int(void *, tPTTransmCUIF *, double)>(desc->Calc)(h, &f, Dt);
    }
    static double q(const char *name)
    {
        const tDDictEntry *e = DDictGetEntry(name);
        return e != nullptr ? e->GetFunc(e->Var) : NAN;
    }

    tPTTransmCUCfgIF cfg{};
    tPTTransmCUIF f{};
    const tModelClassDesc *desc = nullptr;
    void *h = nullptr;
    tLinMap *trqOpt = nullptr;

  private:
    tInfo *savedSimParam = nullptr;
    double savedJ = 0, savedEngTrq = 0;
    tPTEngineCfgIF savedEngine{};
};

// ---- the dual-clutch control ----

const char *const DCTMap = "PowerTrain.TCU.ShiftCtrl.0.Kind = Linear\n"
                           "PowerTrain.TCU.ShiftCtrl.0.nShift:\n"
                           "\t1 800 3200\n\t2 1500 3200\n\t3 1800 3400\n"
                           "\t4 2000 3500\n\t5 2100 3600\n\t6 2200 3700\n";
// Shift speeds over the pedal: 2nd down 1000 .. 2000 rpm, up 2500 .. 5500 rpm over the pedal.
const char *const DCTMap2D = "PowerTrain.TCU.ShiftCtrl.0.Kind = Linear2D\n"
                             "PowerTrain.TCU.ShiftCtrl.0.nShift:\n"
                             "\t1 0 800 2500\n\t1 1 800 5500\n\t2 0 1000 2500\n\t2 1 2000 5500\n";

class DCTBench : public TCUBench {
  protected:
    // A six-speed dual-clutch box behind the control of the keys (the gear-box input's inertia
    // 0.2 kgm^2), standing in gear g.
    bool makeDCT(const std::string &keys, int g)
    {
        cfg.nGearbox = 1;
        auto &b = cfg.Gearbox[0];
        b.GBKind = GBKind_AutoWithManual;
        b.ClKind = ClKind_DualFriction;
        b.nFGears = 6;
        b.nBGears = 1;
        for (int k = 1; k <= 6; k++) b.iFGears[k] = Ratios[k];
        b.iBGears[1] = -3.4;
        PowerTrain.GearBox.IF[0].Inert_in = 0.2;
        if (!make("DCT", keys)) return false;
        preSim({g});
        return true;
    }
    // The box in gear g with gear d on the free shaft, its output at wo [rad/s], both shafts
    // turning with it and the engine (the clutch input) with the shaft of g; input torque T.
    void state(int g, int d, double wo, double T)
    {
        auto &b = f.GearboxIn[0];
        b.GearNo = g;
        b.GearNo_dis = d;
        b.rotv_out = wo;
        b.i = Ratios[g];
        b.Trq_in = T;
        engine(Ratios[g] * wo);
        b.Clutch.rotv_out = Ratios[g] * wo;
        b.Clutch_dis.rotv_out = Ratios[d] * wo;
    }
    void engine(double w)
    {
        auto &b = f.GearboxIn[0];
        b.rotv_in = b.Clutch.rotv_in = b.Clutch_dis.rotv_in = w;
    }
    // Driving in gear g on its clutch (gear d pre-selected): one step in which the power-train
    // control holds the clutch of g closed and the other open, then one step of the control's
    // own; the engine at wEng where given (else with the shaft); false when it does not drive
    // then.
    bool driving(int g, int d, double wo, double T, double wEng = NAN)
    {
        state(g, d, wo, T);
        if (!std::isnan(wEng)) engine(wEng);
        for (auto &o : f.GearboxOut) o.GearNoTrg = PT_NotSetI;
        f.GearboxOut[0].Clutch.Pos = 0;
        f.GearboxOut[0].Clutch_dis.Pos = 1;
        for (auto &c : f.ClutchOut) c.Pos = PT_NotSet;
        Model_OpAs<int(void *, tPTTransmCUIF *, double)>(desc->Calc)(h, &f, Dt);
        calc();
        return q("PT.TCU.DCT.DClPhase") == (g % 2 != 0 ? 1 : 2) && q("PT.TCU.DCT.ShiftFlag") == 0 &&
               f.GearboxOut[0].Clutch.Pos == 0 && f.GearboxOut[0].Clutch_dis.Pos == 1;
    }
};

// Where the control starts a shift: in 2nd at the map's up speed of the gear-box input (the
// driving clutch's output, equality included) and at its down speed; with the map over the
// pedal, at the up speed of that pedal (2500 + pedal x 3000 rpm). The shift is a hand-over
// (phase 4: clutch 2 to clutch 1) to the gear pre-selected on the free shaft: 3rd while the
// input is above the down speed plus a tenth of the band (1500 + 170 rpm in 2nd), else 1st.
TEST_F(DCTBench, ShiftPointsOverSpeedAndPedal)
{
    const struct {
        const char *map;
        double pedal, ref; // [rpm]
        int shift, predet;
    } cases[] = {
        {DCTMap, 0.5, 3199.5, 0, 3},   {DCTMap, 0.5, 3200.5, 1, 3},  {DCTMap, 1, 1500.5, 0, 1},
        {DCTMap, 1, 1499.5, 1, 1},     {DCTMap2D, 0.5, 3999, 0, 3},  {DCTMap2D, 0.5, 4001, 1, 3},
        {DCTMap2D, 0.2, 3099, 0, 3},   {DCTMap2D, 0.2, 3101, 1, 3},  {DCTMap2D, 1, 5501, 1, 3},
        {DCTMap2D, 0.5, 1499, 1, 1},   {DCTMap, 0.5, 1660, 0, 1},    {DCTMap, 0.5, 1680, 0, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.pedal) + " " + std::to_string(c.ref));
        f.Load = c.pedal;
        ASSERT_TRUE(makeDCT(std::string(DCTMap2D) == c.map ? DCTMap2D : DCTMap, 2))
            << joined(Reports);
        ASSERT_TRUE(driving(2, 3, 2600 * rpm / 2.1, 100));
        state(2, c.predet, c.ref * rpm / 2.1, 100);
        calc();
        EXPECT_EQ(q("PT.TCU.DCT.ShiftFlag"), c.shift);
        EXPECT_EQ(q("PT.TCU.DCT.DClPhase"), c.shift ? 4 : 2);
        EXPECT_EQ(q("PT.TCU.DCT.PredetGear"), c.predet);
        drop();
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

const char *const Advanced = "PowerTrain.TCU.ClutchCtrl.0.ControlMode = Advanced\n";

// The advanced power-on up-shift 2 -> 3 with 100 Nm in (the hand-over's torque), the box's
// input inertia J = 0.2 kgm^2 and the defaults, shafts synchronised:
//   torque phase (the off-going clutch 2 still carrying 10 % of the 100 Nm or more): clutch 1
//     closes at 2.25 per second, the drive source is asked its 100 Nm; clutch 2 slips at 15 rpm
//     (micro-slip, gain 2.5: it opens by 1.5708 x 2.5 per second while its slip is nil);
//   speed phase (its torque below 10 Nm): the source is asked 100 - J x 350 = 30 Nm, clutch 2
//     opens 10 per second more, clutch 1 closes by (100 - its torque, 60 Nm) x 0.5 per second.
// Without the fixed gradient (GradientBased 0) the speed phase aims at the on-coming shaft in
// the synchronisation time E = 0.5 s: g = (1.45 - 2.1) wo / E, the middle torque
// Q = 100 + g J / (1 - H / E) with the transition time H = 0.1 s, reached from the 100 Nm by a
// cubic of zero slopes (half-way at H / 2).
TEST_F(DCTBench, AdvancedPowerOnUpShiftTorqueAndSpeedPhase)
{
    const double wo = 100; // 2nd: 210 rad/s in (2005 rpm); the shift at 3200 rpm
    const double woShift = 3250 * rpm / 2.1;
    ASSERT_TRUE(makeDCT(std::string(DCTMap) + Advanced, 2)) << joined(Reports);
    ASSERT_TRUE(driving(2, 3, wo, 100));
    auto &b = f.GearboxIn[0];
    state(2, 3, woShift, 100);
    b.Clutch.Trq_out = 100;
    b.Clutch_dis.Trq_out = 60;
    const double slip = 15 * rpm * 2.5 * Dt;
    double off = 0;
    for (int k = 1; k <= 20; k++) {
        calc();
        ASSERT_EQ(q("PT.TCU.DCT.ShiftingType"), 1) << k;
        ASSERT_EQ(q("PT.TCU.DCT.ClCtrlStrat"), 0) << k;
        EXPECT_NEAR(f.GearboxOut[0].Trq_DriveSrc_trg, 100, 1e-9) << k;
        EXPECT_NEAR(f.GearboxOut[0].Clutch_dis.Pos, 1 - 2.25 * Dt * k, 1e-9) << k;
        off = k * slip > 0.01 ? std::max(0.0101, k * slip) : k * slip;
        EXPECT_NEAR(f.GearboxOut[0].Clutch.Pos, off, 1e-9) << k;
    }
    b.Clutch.Trq_out = 5;
    double on = 1 - 2.25 * Dt * 20;
    for (int k = 1; k <= 20; k++) {
        calc();
        off += slip + 10 * Dt;
        on -= (100 - 60) * 0.5 * Dt;
        EXPECT_NEAR(f.GearboxOut[0].Trq_DriveSrc_trg, 100 - 0.2 * 350, 1e-9) << k;
        EXPECT_NEAR(f.GearboxOut[0].Clutch.Pos, off, 1e-9) << k;
        EXPECT_NEAR(f.GearboxOut[0].Clutch_dis.Pos, on, 1e-9) << k;
    }
    drop();

    ASSERT_TRUE(makeDCT(std::string(DCTMap) + Advanced + "PowerTrain.TCU.ClutchCtrl.0.GradientBased = 0\n", 2));
    ASSERT_TRUE(driving(2, 3, wo, 100));
    state(2, 3, woShift, 100);
    b.Clutch.Trq_out = 100;
    b.Clutch_dis.Trq_out = 98;
    calc(); // the torque phase
    b.Clutch.Trq_out = 5;
    const double g = (1.45 - 2.1) * woShift / 0.5, Q = 100 + g * 0.2 / (1 - 0.1 / 0.5);
    for (int k = 0; k <= 300; k++) {
        calc();
        const double dem = f.GearboxOut[0].Trq_DriveSrc_trg;
        if (k == 0) {
            EXPECT_NEAR(dem, 100, 1e-9);
        }
        if (k == 50) {
            EXPECT_NEAR(dem, (100 + Q) / 2, 1e-6);
        }
        if (k > 110 && k < 390) {
            ASSERT_NEAR(dem, Q, 1e-9) << k;
        }
    }
    EXPECT_NEAR(q("PT.TCU.DCT.PwrOnUp.RotvGradientTrg"), g, 1e-3);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The other three advanced hand-overs, shafts synchronised, J = 0.2 kgm^2, the defaults:
//   power-off down-shift 3 -> 2 (-20 Nm in): torque first; clutch 1 opens at 20 per second
//     while clutch 2 moves by (-20 - its 0 Nm) x 0.5 per second (it closes), no torque asked;
//     once clutch 1 is open the speed phase asks J x 150 - 20 = 10 Nm;
//   power-off up-shift 2 -> 3 (-15 Nm): speed first; from the second step clutch 1 moves by
//     0.5 (-250 - w') and clutch 2 by -0.5 (-250 - w') per second, w' the engine's gradient
//     (-150 rad/s^2 here: clutch 1 closes, clutch 2 opens at 50 per second), no torque asked;
//   power-on down-shift 3 -> 2 (clutch 1 carrying 80 Nm): speed first; clutch 1 opens by a
//     low-pass (0.05) of 400 x 10 x dt a step, 0.2 then 0.39 more, and the source is asked
//     J x 400 + 80 = 160 Nm.
TEST_F(DCTBench, AdvancedHandOversOfTheOtherShifts)
{
    const struct {
        const char *name;
        int g, d;
        double ref, T, Toff, grad; // ref [rpm] of the gear-box input, grad [rad/s^2] of the engine
        int type, strat;
        double on[3], off[3], dem[3]; // after steps 1 .. 3 (NAN: not asked)
        int late;
        double lateDem; // the demand after step late
    } cases[] = {
        {"power-off down", 3, 2, 1790, -20, -20, 0, 1, 3,
         {0.99, 0.98, 0.97}, {0.02, 0.04, 0.06}, {NAN, NAN, NAN}, 53, 0.2 * 150 - 20},
        {"power-off up", 2, 3, 3250, -15, -15, -150, 2, 2,
         {1, 0.95, 0.90}, {0, 0.05, 0.10}, {NAN, NAN, NAN}, 0, 0},
        {"power-on down", 3, 2, 1790, 80, 80, 0, 2, 1,
         {1, 1, 1}, {0.2, 0.59, 1}, {160, 160, 160}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(makeDCT(std::string(DCTMap) + Advanced, c.g)) << joined(Reports);
        // Driving in the band of the map with the engine already at the speed of the shift, so
        // that its gradient is the one given from the shift's first step on.
        const double wo = c.ref * rpm / Ratios[c.g];
        ASSERT_TRUE(driving(c.g, c.d, 2000 * rpm / Ratios[c.g], c.T, Ratios[c.g] * wo));
        auto &b = f.GearboxIn[0];
        state(c.g, c.d, wo, c.T);
        b.Clutch.Trq_out = c.Toff;
        b.Clutch_dis.Trq_out = 0;
        // The off-going clutch is the clutch of gear g: out Clutch; the on-coming out Clutch_dis.
        for (int k = 1; k <= std::max(3, c.late); k++) {
            engine(b.rotv_in + c.grad * Dt);
            calc();
            ASSERT_EQ(q("PT.TCU.DCT.ShiftingType"), c.type) << k;
            ASSERT_EQ(q("PT.TCU.DCT.ClCtrlStrat"), c.strat) << k;
            const double dem = f.GearboxOut[0].Trq_DriveSrc_trg;
            if (k <= 3) {
                EXPECT_NEAR(f.GearboxOut[0].Clutch_dis.Pos, c.on[k - 1], 1e-9) << k;
                EXPECT_NEAR(f.GearboxOut[0].Clutch.Pos, c.off[k - 1], 1e-9) << k;
                if (std::isnan(c.dem[k - 1]))
                    EXPECT_EQ(dem, PT_NotSet) << k;
                else
                    EXPECT_NEAR(dem, c.dem[k - 1], 1e-9) << k;
            }
            if (k == c.late) {
                EXPECT_NEAR(dem, c.lateDem, 1e-9);
            }
        }
        drop();
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// The gradient launch (StartUp.TrqBased 0) in 1st, gear 2 pre-selected: each step clutch 1's
// position moves by (e1 x m x I1 + e2 x (1 - m) x I2) dt with e = the pedal's target gradient
// less the engine's, blending over the band 1000 rpm +- 50 rpm (m = 1 below it, 0 above,
// 1 - (n - 950 rpm) / 100 rpm within); the targets over the pedal 200 .. 800 rad/s^2 (phase 1)
// and 50 .. 150 rad/s^2 (phase 2), the gains 0.002 and 0.004. The engine rising at 700 rad/s^2
// at half pedal: e1 = -200, e2 = -600.
TEST_F(DCTBench, LaunchControllerBlendsItsTwoPhasesOverTheSpeedBand)
{
    const std::string keys = std::string(DCTMap) +
                             "PowerTrain.TCU.ClutchCtrl.0.StartUp.TrqBased = 0\n"
                             "PowerTrain.TCU.ClutchCtrl.0.StartUp.I_Phase1 = 0.002\n"
                             "PowerTrain.TCU.ClutchCtrl.0.StartUp.I_Phase2 = 0.004\n"
                             "PowerTrain.TCU.ClutchCtrl.0.StartUp.GradPhase1:\n\t0 200\n\t1 800\n"
                             "PowerTrain.TCU.ClutchCtrl.0.StartUp.GradPhase2:\n\t0 50\n\t1 150\n";
    const struct {
        double n, pedal, grad, step;
    } cases[] = {
        {900, 0.5, 700, -200 * 0.002 * Dt},
        {975, 0.5, 700, (-200 * 0.75 * 0.002 - 600 * 0.25 * 0.004) * Dt},
        {1000, 0.5, 700, (-200 * 0.5 * 0.002 - 600 * 0.5 * 0.004) * Dt},
        {1100, 0.5, 700, -600 * 0.004 * Dt},
        {1000, 1, 700, (100 * 0.5 * 0.002 - 550 * 0.5 * 0.004) * Dt},
        {975, 0, 700, (-500 * 0.75 * 0.002 - 650 * 0.25 * 0.004) * Dt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.pedal));
        ASSERT_TRUE(makeDCT(keys, 1)) << joined(Reports);
        f.Load = c.pedal;
        f.Velocity = 0;
        // First without the pre-selected gear, so that the clutches stay and the step before
        // the speed is known.
        state(1, 0, 0, 50);
        engine(c.n * rpm - c.grad * Dt);
        calc();
        EXPECT_EQ(q("PT.TCU.DCT.DClPhase"), 0);
        EXPECT_EQ(f.GearboxOut[0].Clutch.Pos, 1);
        f.GearboxIn[0].GearNo_dis = 2;
        engine(c.n * rpm);
        calc();
        EXPECT_NEAR(f.GearboxOut[0].Clutch.Pos, 1 + c.step, 1e-12);
        EXPECT_EQ(f.GearboxOut[0].Clutch_dis.Pos, 1);
        drop();
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// ---- the CVT control on the optimal operating line ----

// "SingleTrack": the pedal asks a share of the line's highest power, P = pedal x P_max, and the
// engine is to run where its optimal torque gives P: with the optimal torque rising linearly
// from 100 Nm at idle (800 rpm) to 200 Nm at its top speed (6000 rpm), T(w) = a + b w, the
// speed solves a w + b w^2 = P, at least the lowest target speed of 1200 rpm; the ratio moves
// to that speed over the box's output speed (within 0.5 .. 2.5), and the drive source is asked
// P over the target speed, the optimal torque on the line. Where the ratio is held at its
// smallest the engine turns faster than the line's speed: the target is then the output speed
// times the ratio's step towards the line's, i + (w / wo - i) k with k = dt / (dt + 0.1), and
// the torque asked P over that.
// The control mode is written as it stands: any other text (it ran as the basic control without
// a word) is refused naming the modes, and New fails.
TEST_F(DCTBench, AControlModeOutsideItsSetIsRefused)
{
    takeReports();
    EXPECT_FALSE(makeDCT(std::string(DCTMap) + "PowerTrain.TCU.ClutchCtrl.0.ControlMode = advanced\n", 2));
    EXPECT_TRUE(anyReportHas(Reports, "Value 'advanced' is none of 'Basic', 'Advanced', key "
                                      "'PowerTrain.TCU.ClutchCtrl.0.ControlMode'"))
        << joined(Reports);
    takeReports();
}

// The clutch control's launch curves over the pedal (from 0 to 1) and its times are refused by
// texts that name their key themselves: the file follows, the key is not named again.
TEST_F(DCTBench, LaunchCurvesAndTimesNameTheirKeyOnce)
{
    const std::string C = "PowerTrain.TCU.ClutchCtrl.0.";
    const std::string curves = C + "StartUp.TrqBased = 0\n";
    const std::string grad1 = curves + C + "StartUp.GradPhase1:\n";
    const struct {
        std::string keys, says;
    } cases[] = {
        {curves, C + "StartUp.GradPhase1: Could not initialize look up table."},
        {grad1 + "\t0.1 1\n\t1 2\n", C + "StartUp.GradPhase1: first pedal value must be 0.0."},
        {grad1 + "\t0 1\n\t0.9 2\n", C + "StartUp.GradPhase1: last pedal value must be 1.0."},
        {grad1 + "\t0 1\n\t0.6 2\n\t0.3 2\n\t1 3\n", C + "StartUp.GradPhase1: Creation of look up table failed."},
        {C + "StartUp.Delta = -10\n", C + "StartUp.Delta: negative values are not allowed."},
        {C + "PwrOnUp.SyncTime = 0\n", C + "PwrOnUp.SyncTime: zero or negative values are not allowed."},
        {C + "PwrOnUp.TransitionTime = 0\n", C + "PwrOnUp.TransitionTime: zero or negative values are not allowed."},
        {C + "PwrOnUp.TransitionTime = 0.3\n",
         C + "PwrOnUp.TransitionTime: must be smaller than PwrOnUp.SyncTime / 2."},
        {C + "PwrOffUp.SyncTime = 0\n", C + "PwrOffUp.SyncTime: zero or negative values are not allowed."},
        // (the shift control's brake limits named their keys with two dots, "ShiftCtrl.0..Brake_lim",
        // and then the key again)
        {"PowerTrain.TCU.ShiftCtrl.0.Brake_lim_range = -0.1\n",
         "PowerTrain.TCU.ShiftCtrl.0.Brake_lim and PowerTrain.TCU.ShiftCtrl.0.Brake_lim_range: No negative "
         "values allowed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        takeReports();
        EXPECT_FALSE(makeDCT(std::string(DCTMap) + c.keys, 2));
        EXPECT_TRUE(anyReportHas(Reports, c.says + ", file '(memory block)'")) << joined(Reports);
        drop();
    }
    takeReports();
}

// A CVT control without its speed envelope and an automatic box's lock-up strategy that is none
// are refused by texts that name their key themselves: the file follows, the key once.
TEST_F(TCUBench, SpeedEnvelopeAndLockUpRefusalsNameTheirKeyOnce)
{
    cfg.ClKind = ClKind_Friction;
    cfg.nGearbox = 1;
    cfg.Gearbox[0].GBKind = GBKind_AutoNoManual;
    cfg.Gearbox[0].nFGears = cfg.Gearbox[0].nBGears = 1;
    cfg.Gearbox[0].iFGears[0] = 2.5;
    cfg.Gearbox[0].iFGears[1] = 0.5;
    cfg.Gearbox[0].iBGears[1] = -2.5;
    takeReports();
    EXPECT_FALSE(make("CVT", ""));
    EXPECT_TRUE(anyReportHas(Reports, ": can't initialize 2D speed envelope map 'PowerTrain.TCU.SpeedEnvelope', "
                                      "file '(memory block)'"))
        << joined(Reports);
    takeReports();

    cfg = tPTTransmCUCfgIF{};
    cfg.nGearbox = 1;
    converterBox(3);
    EXPECT_FALSE(make("Auto_Conv_AMT", "PowerTrain.TCU.LockUp.Strategy = Cubic\n"
                                       "PowerTrain.TCU.ShiftCtrl.0.nShift:\n"
                                       "\t1 1000 3000\n\t2 1500 3200\n\t3 1800 3400\n"));
    EXPECT_TRUE(anyReportHas(Reports, ": PowerTrain.TCU.LockUp.Strategy = Cubic is not a valid Lock-up "
                                      "strategy., file '(memory block)'"))
        << joined(Reports);
    takeReports();
}

TEST_F(TCUBench, CVTSingleTrackRunsTheEngineOnItsOptimalLine)
{
    const float x[2] = {static_cast<float>(800 * rpm), static_cast<float>(6000 * rpm)}, y[2] = {100, 200};
    const double wIdle = x[0], wMax = x[1], b = 100 / (wMax - wIdle), a = 100 - b * wIdle;
    trqOpt = LMInit(x, y, 2, 0);
    ASSERT_NE(trqOpt, nullptr);
    tPTEngineCfgIF &e = powerTrain.Engine.CfgIF;
    e.rotv_idle = wIdle;
    e.rotv_max = wMax;
    e.TrqOpt = trqOpt;
    PowerTrain.Engine.Trq = 50;
    cfg.ClKind = ClKind_Friction;
    cfg.nGearbox = 1;
    cfg.Gearbox[0].GBKind = GBKind_AutoNoManual;
    cfg.Gearbox[0].nFGears = cfg.Gearbox[0].nBGears = 1;
    cfg.Gearbox[0].iFGears[0] = 2.5;
    cfg.Gearbox[0].iFGears[1] = 0.5;
    cfg.Gearbox[0].iBGears[1] = -2.5;
    const double pMax = wMax * 200, k = Dt / (Dt + 0.1);
    const struct {
        double pedal, wo;
        bool atMin; // held at the smallest ratio
    } cases[] = {{0.5, 200, false}, {0.05, 100, false}, {1, 300, false}, {0.3, 150, false},
                 {0.5, 900, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.pedal) + " " + std::to_string(c.wo));
        ASSERT_TRUE(make("CVT", "PowerTrain.TCU.ControlMode = SingleTrack\n")) << joined(Reports);
        preSim({1});
        f.Load = c.pedal;
        f.Velocity = 20;
        f.ClutchIn[0].rotv_in = f.ClutchIn[0].rotv_out = 300;
        auto &g = f.GearboxIn[0];
        g.rotv_out = c.wo;
        g.i = 2.5;
        for (int n = 0; n < 3000; n++) {
            ASSERT_EQ(calc(), 0);
            g.i = f.GearboxOut[0].i_trg; // the box follows its target
        }
        EXPECT_EQ(f.ClutchOut[0].Pos, 0) << "the starting clutch closed";
        const double P = q("PT.TCU.CVT.PowerDemand");
        EXPECT_NEAR(P, c.pedal * pMax, 1e-4 * pMax);
        const double wLine = std::max(1200 * rpm, (-a + std::sqrt(a * a + 4 * b * P)) / (2 * b));
        const double w = c.atMin ? c.wo * (0.5 + (wLine / c.wo - 0.5) * k) : wLine;
        EXPECT_NEAR(q("PT.TCU.CVT.omega_trg"), w, 1e-2);
        EXPECT_NEAR(q("PT.TCU.CVT.Eng_rotv_trg"), w / rpm, 0.1);
        EXPECT_NEAR(f.GearboxOut[0].i_trg, c.atMin ? 0.5 : w / c.wo, 1e-4);
        EXPECT_NEAR(f.GearboxOut[0].Trq_DriveSrc_trg, P / w, 1e-2);
        if (!c.atMin && w > 1200 * rpm) {
            EXPECT_NEAR(P / w, a + b * w, 1e-2) << "the optimal torque";
        }
        drop();
    }
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// ---- the converter control with automated boxes behind it ----

// "Auto_Conv_AMT": a four-speed converter box (gear box 0) and a two-speed automated range box
// behind it (gear box 1, its own friction clutch, GB.1.Active). At half pedal the converter of
// 2nd locks above 1300 + 0.5 x 600 = 1600 rpm of the turbine (unlocking below 1400): at
// 1590 rpm it stays open; at 1700 rpm it is asked to lock (the delay of 0.5 s since the last
// change long past) and closes along its ramp, PosFinal 1.01 in nFit 200 ms, 5.05 per second,
// the clutch's position 1 - LockUp, in 200 steps. The converter box's up speed of 2nd, 3200 rpm,
// makes the target 3, and the changed target releases the lock-up (at 100000 per second) two
// steps later. The range box's up speed of 1st, 2500 rpm, opens its clutch at 100 per second
// with the drive source's torque cut, and hands its 2nd on once the clutch is 0.8 open.
TEST_F(TCUBench, AutoConvAMTLocksShiftsAndShiftsTheBoxBehind)
{
    cfg.nGearbox = 2;
    converterBox(4);
    auto &c1 = cfg.Gearbox[1];
    c1.GBKind = GBKind_AutoWithManual;
    c1.ClKind = ClKind_Friction;
    c1.nFGears = 2;
    c1.iFGears[1] = 2.5;
    c1.iFGears[2] = 1;
    ASSERT_TRUE(make("Auto_Conv_AMT", "PowerTrain.TCU.LockUp.Kind = Linear2D\n"
                                      "PowerTrain.TCU.LockUp.nLock:\n"
                                      "\t1 0 1200 1400\n\t1 1 1800 2000\n\t2 0 1100 1300\n\t2 1 1700 1900\n"
                                      "PowerTrain.TCU.ShiftCtrl.0.nShift:\n"
                                      "\t1 1000 3000\n\t2 1500 3200\n\t3 1800 3400\n"
                                      "PowerTrain.TCU.GB.1.Active = 1\n"
                                      "PowerTrain.TCU.ShiftCtrl.1.nShift:\n\t1 1000 2500\n\t2 1200 2800\n"))
        << joined(Reports);
    preSim({2, 1});
    f.Load = 0.5;
    auto &g0 = f.GearboxIn[0];
    auto &g1 = f.GearboxIn[1];
    g0.GearNo = 2;
    g0.i = 2.1;
    g1.GearNo = 1;
    g1.i = 2.5;
    auto turbine = [&](double n) {
        g0.Clutch.rotv_in = 1.1 * n * rpm; // the impeller a little faster
        g0.Clutch.rotv_out = n * rpm;
        g0.rotv_out = n * rpm / 2.1;
    };
    auto range = [&](double n) { g1.Clutch.rotv_in = g1.Clutch.rotv_out = n * rpm; };
    const auto &o0 = f.GearboxOut[0], &o1 = f.GearboxOut[1];
    turbine(1590);
    range(1500);
    for (int k = 0; k < 1000; k++) {
        calc();
        ASSERT_EQ(o0.Clutch.Pos, 1) << k;
        ASSERT_EQ(o0.GearNoTrg, 2);
        ASSERT_EQ(o1.GearNoTrg, 1);
        ASSERT_EQ(o1.Clutch.Pos, 0);
        ASSERT_EQ(o0.Trq_DriveSrc_trg, PT_NotSet);
    }
    turbine(1700);
    for (int s = 1; s <= 200; s++) {
        calc();
        ASSERT_NEAR(o0.Clutch.Pos, s < 200 ? 1 - 0.00505 * (s - 1) : 0, 1e-9) << s;
    }
    EXPECT_EQ(q("PT.TCU.LockUp"), 1);
    for (int s = 0; s < 100; s++) {
        calc();
        ASSERT_EQ(o0.Clutch.Pos, 0) << "stays locked";
    }
    turbine(3250);
    calc();
    EXPECT_EQ(o0.GearNoTrg, 3);
    EXPECT_EQ(o0.Clutch.Pos, 0);
    calc();
    EXPECT_EQ(o0.Clutch.Pos, 0);
    calc();
    EXPECT_EQ(o0.Clutch.Pos, 1) << "released for the shift";
    range(2600);
    double last = 0;
    bool handed = false;
    for (int s = 0; s < 20 && !handed; s++) {
        calc();
        handed = o1.GearNoTrg == 2;
        if (!handed) {
            ASSERT_EQ(o1.GearNoTrg, 1) << s;
            ASSERT_NEAR(o1.Clutch.Pos, s == 0 ? 0 : std::min(last + 0.1, 0.8), 1e-9) << s;
            if (s > 0) {
                ASSERT_EQ(o1.Trq_DriveSrc_trg, 0) << s;
            }
            last = o1.Clutch.Pos;
        }
    }
    EXPECT_TRUE(handed);
    EXPECT_NEAR(last, 0.8, 1e-9) << "handed on once 0.8 open";
    EXPECT_EQ(q("PT.TCU.ClCtrl.1.Phase"), 2);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

} // namespace
