// Tests of the parasitic effects and the top mount: which instances exist, the parasitic
// stiffness as its characteristic says, and the Kelvin-Voigt top mount in series with a linear
// damper against the closed form of the series spring-damper (and its gradient modes).
#include "tests/vehicle/susp/SuspFrcKinds_TestUtil.h"

#include "core/num/LM.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"

#include <cmath>

namespace {

class ParasiticTopMntTest : public SuspFrcKindsTest {
  protected:
    void SetUp() override
    {
        SuspFrcKindsTest::SetUp();
        savedSys = Susp_CarSystems;
        Susp_CarSystems = {};
        savedState = SimCore.State;
    }
    void TearDown() override
    {
        for (int i = 0; i < 2; i++) {
            Susp_ParasiticEffects_Delete(mod(i));
            Susp_TopMount_Delete(mod(i));
        }
        Susp_CarSystems = savedSys;
        SimCore.State = savedState;
        SuspFrcKindsTest::TearDown();
    }
    tSusp_VhclSystems savedSys{};
    int savedState = 0;
};

// The presence code and the force of the parasitic stiffness over the carrier's height; the
// friction runs only from the simulation's start on.
TEST_F(ParasiticTopMntTest, ParasiticStiffnessAsItsCharacteristicSays)
{
    struct Case {
        const char *what;
        const char *stiffKind, *stiffValue, *amplify, *fricKind;
        int code;            // presence code
        double tz, force;    // carrier height [m] and the expected force [N]
    } cases[] = {
        {"none", nullptr, nullptr, nullptr, nullptr, 3, 0.02, 0.0},
        {"Hookean, Amplify 0", "Hookean", "8000", "0", nullptr, 3, 0.02, 0.0},
        {"constant stiffness", "Hookean", "8000", "1.5", nullptr, 2, 0.02, 1.5 * 8000 * 0.02},
        {"table, between points", "Hookean", "\n-0.1 -500\n0 0\n0.05 300\n0.1 1000", "1", "Dummy", 0,
         0.08, 300 + (1000 - 300) * 0.6},
        {"friction only", nullptr, nullptr, nullptr, "Dummy", 1, 0.02, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InfoDelete(inf);
        inf = InfoNew();
        if (c.stiffKind != nullptr) {
            set("SuspF.Parasitic.Stiffness.Kind", c.stiffKind);
            set("SuspF.Parasitic.Stiffness", c.stiffValue);
            set("SuspF.Parasitic.Stiffness.Amplify", c.amplify);
        }
        if (c.fricKind != nullptr) set("SuspF.Parasitic.Friction.Kind", c.fricKind);
        ASSERT_EQ(Susp_ParasiticEffects_New(inf, mod(0)), c.code);
        Susp_ParasiticEffects_Delete(mod(0));
        mod(0)->FrcEl = {};
        mod(0)->FrcEl.Wheel = wheel(0);
        ASSERT_EQ(SuspMod_FrcEl_NewPost_Parasitics(inf, mod(0)), 0);
        EXPECT_EQ(mod(0)->FrcEl.ParasiticStiffPresent, c.code == 0 || c.code == 2);
        EXPECT_EQ(mod(0)->FrcEl.ParasiticFricPresent, c.code == 0 || c.code == 1);
        mod(0)->FrcEl.tz = c.tz;
        SimCore.State = SCState_StartWait; // before the start: the friction does not run
        EXPECT_EQ(SuspMod_FrcEl_ParasiticEffects_Calc(mod(0), 0.001), 0);
        EXPECT_NEAR(mod(0)->FrcEl.ParStiff.Frc, c.force, 1e-6 * std::fabs(c.force) + 1e-9); // maps: floats
        Susp_ParasiticEffects_Delete(mod(0));
    }
}

// A linear damper c = 2000 N s/m behind a massless mount k = 4e5 N/m, pulled apart at a steady
// V = 0.2 m/s: the mount deflects as l = (c V / k) (1 - exp(-k t / c)) and passes the force
// -k l on, which settles at the damper's -c V. With a mass the mount rings about the same end.
TEST_F(ParasiticTopMntTest, KelvinVoigtMountInSeriesWithTheDamper)
{
    const double c = 2000, k = 4e5, V = 0.2, dt = 1e-5;
    for (const char *mass : {"0", "0.5"}) {
        SCOPED_TRACE(mass);
        InfoDelete(inf);
        inf = InfoNew();
        set("SuspF.Damper.Kind", "Newtonian");
        set("SuspF.Damp_Push", "2000");
        set("SuspF.Damp_Pull", "2000");
        set("SuspF.Damper.TopMnt.Kind", "KelvinVoigt");
        set("SuspF.Damper.TopMnt.DamperForceMode", "Lin1D");
        set("SuspF.Damper.TopMnt.k", "4e5");
        set("SuspF.Damper.TopMnt.d", "0");
        set("SuspF.Damper.TopMnt.mass", mass);
        ASSERT_EQ(SuspMod_FrcEl_NewPost_Damper(inf, mod(0)), 0);
        ASSERT_EQ(SuspMod_FrcEl_NewPost2nd(inf, mod(0), nullptr), 0);
        ASSERT_EQ(mod(0)->FrcEl.TopMnt.Off, 0);
        // The sampled gradient of the resisting force is the damper rate.
        const auto *cfg = &wheel(0)->TopMount.CfgIF;
        ASSERT_NE(cfg->Map_dFdv, nullptr);
        EXPECT_NEAR(LMEval(cfg->Map_dFdv, 0.3), c, 1e-3);
        SimCore.State = SCState_Simulate;
        tSuspMod *m = mod(0);
        m->FrcEl.TopMnt.l = m->FrcEl.TopMnt.v = 0;
        const double tau = c / k;
        double worst = 0;
        for (int n = 1; n <= 2000; n++) {
            m->FrcEl.Damp.l = 0.3 + V * n * dt;
            m->FrcEl.Damp.v = V;
            ASSERT_EQ(SuspMod_FrcEl_Calc(m, dt), 0);
            const double l = c * V / k * (1 - std::exp(-n * dt / tau));
            if (std::string(mass) == "0") worst = std::max(worst, std::fabs(m->FrcEl.TopMnt.l - l));
        }
        if (std::string(mass) == "0") {
            EXPECT_LT(worst, 0.01 * c * V / k) << "Maxwell element";
        }
        // Settled (400 time constants): the mount passes the damper's force.
        EXPECT_NEAR(m->FrcEl.Damp.Frc_tot, -c * V, 0.02 * c * V);
        EXPECT_NEAR(m->FrcEl.TopMnt.l, c * V / k, 0.02 * c * V / k);
        Susp_TopMount_Delete(m);
        Susp_Damper_Delete(m);
    }
}

// The gradient modes: "Const" takes -F / v (2000 N s/m for 200 N at -0.1 m/s, none at rest); a
// massless step outside the simulation keeps the deflection; the refusals name their key.
TEST_F(ParasiticTopMntTest, GradientModesAndRefusals)
{
    set("SuspF.Damper.Kind", "Newtonian");
    set("SuspF.Damp_Push", "2000");
    set("SuspF.Damp_Pull", "2000");
    set("SuspF.Damper.TopMnt.Kind", "KelvinVoigt");
    set("SuspF.Damper.TopMnt.DamperForceMode", "Const");
    set("SuspF.Damper.TopMnt.k", "1e5");
    set("SuspF.Damper.TopMnt.d", "100");
    set("SuspF.Damper.TopMnt.mass", "0");
    ASSERT_EQ(SuspMod_FrcEl_NewPost_Damper(inf, mod(0)), 0);
    ASSERT_EQ(SuspMod_FrcEl_NewPost2nd(inf, mod(0), nullptr), 0);
    auto &tm = wheel(0)->TopMount;
    auto *kv = static_cast<tKelvinVoigtTopMount *>(tm.Ops.handle);
    ASSERT_NE(kv, nullptr);
    using tCalc = int(void *, tSusp_TopMountIF *, double);
    tm.IF.damper_Force = 200;
    tm.IF.damper_vel = -0.1;
    Model_OpAs<tCalc>(tm.Ops.Calc)(kv, &tm.IF, 0.001);
    EXPECT_DOUBLE_EQ(kv->dFdv, 2000);
    tm.IF.damper_vel = 0;
    Model_OpAs<tCalc>(tm.Ops.Calc)(kv, &tm.IF, 0.001);
    EXPECT_EQ(kv->dFdv, 0.0);
    // dt = 0: the deflection stays, the rate output is 0, Force = -k l - d v with
    // v = (-k l - F) / (dFdv + d).
    kv->l = 0.001;
    tm.IF.damper_vel = -0.1;
    Model_OpAs<tCalc>(tm.Ops.Calc)(kv, &tm.IF, 0.0);
    const double v = (-1e5 * 0.001 - 200) / (2000 + 100);
    EXPECT_DOUBLE_EQ(tm.IF.length, 0.001);
    EXPECT_EQ(tm.IF.vel, 0.0);
    EXPECT_NEAR(tm.IF.Force, -1e5 * 0.001 - 100 * v, 1e-9);
    Susp_TopMount_Delete(mod(0));

    struct {
        const char *key, *value, *msg;
    } const bad[] = {
        {"SuspF.Damper.TopMnt.DamperForceMode", nullptr,
         "Invalid value for SuspF.Damper.TopMnt.DamperForceMode. Make sure you select the value "
         "correctly describing the behaviour of your damper model. Got -99999., file ''"},
        {"SuspF.Damper.TopMnt.mass", "-1", "Negative value is set for 'SuspF.Damper.TopMnt.mass', file ''"},
        {"SuspF.Damper.TopMnt.mass", nullptr, "No value set for SuspF.Damper.TopMnt.mass, file ''"},
        {"SuspF.Damper.TopMnt.k", "-1", "Invalid value is set for 'SuspF.Damper.TopMnt.k', file ''"},
        {"SuspF.Damper.TopMnt.dano", "1.5",
         "Expected value between 0 and 1 for numerical damping in TopMount set for "
         "'SuspF.Damper.TopMnt.dano' = 1.500000. Default is 0.5. If numerical oscillations occur "
         "increase this value., file ''"},
        {"SuspF.Damper.TopMnt.DamperForceMode", "Quadratic",
         "Invalid value Quadratic for SuspF.Damper.TopMnt.DamperForceMode., file ''"},
    };
    for (const auto &b : bad) {
        SCOPED_TRACE(b.key);
        const char *old = iGetStrOpt(inf, b.key, nullptr);
        const std::string keep = old != nullptr ? old : "";
        if (b.value == nullptr)
            InfoDelKey(inf, b.key);
        else
            set(b.key, b.value);
        EXPECT_EQ(SuspMod_FrcEl_NewPost2nd(inf, mod(0), nullptr), -1);
        const auto e = errors();
        ASSERT_FALSE(e.empty());
        EXPECT_EQ(e.front(), b.msg);
        if (old != nullptr)
            set(b.key, keep.c_str());
        else
            InfoDelKey(inf, b.key);
    }
}

} // namespace
