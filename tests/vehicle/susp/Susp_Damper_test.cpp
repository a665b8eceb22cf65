// Tests of the dampers: the kinds "Newtonian" and "Newtonian_wTopMnt" against forces worked out
// by hand from their velocity characteristics, the zero-speed check, the top mount's series
// step and its quantities, the substitute models of the damper and the damper system (2-D maps
// over the control input included), and the system front end with "NotUsed".
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/vehicle/susp/SuspFrcKinds_TestUtil.h"

#include <algorithm>
#include <cmath>

namespace {

using DamperTest = SuspFrcKindsTest;

tSusp_Damper *damper(tSusp_FrcElWheel *w)
{
    return &w->Damper;
}

// Force of the wheel's damper at velocity v after one step of dt.
double damperForce(tSuspMod *m, double v, double dt = 0.001)
{
    tSusp_FrcElIF &fif = m->FrcEl.Wheel->Damper.IF;
    fif.vel = v;
    EXPECT_EQ(Susp_Damper_Calc(dt, m), 0);
    return fif.Force;
}

// Compression constant 2000 N s/m amplified twice; extension a table amplified 1.5 times.
void setNewtonian(DamperTest *t)
{
    t->set("SuspF.Damper.Kind", "Newtonian");
    t->set("SuspF.Damp_Push", "2000");
    t->set("SuspF.Damp_Push.Amplify", "2");
    t->set("SuspF.Damp_Pull", "\n0 0\n0.5 1500\n1.0 2500");
    t->set("SuspF.Damp_Pull.Amplify", "1.5");
}

TEST_F(DamperTest, NewtonianFollowsItsCharacteristicsInBothDirections)
{
    setNewtonian(this);
    ASSERT_EQ(Susp_Damper_New(inf, mod(0)), 0);
    // v: damper velocity (extension positive); a compressing damper pushes (positive force).
    const struct {
        double v, force;
    } cases[] = {
        {-0.2, 2 * 2000 * 0.2},              // compression, constant
        {0.0, 0.0},                          // zero speed: compression branch, 0
        {0.25, -1.5 * 750},                  // extension, first segment of the table
        {0.75, -1.5 * (1500 + 0.25 * 2000)}, // second segment
        {1.5, -1.5 * (2500 + 0.5 * 2000)},   // beyond the table: last slope continued
    };
    for (const auto &c : cases) EXPECT_NEAR(damperForce(mod(0), c.v), c.force, 1e-9) << c.v;
}

TEST_F(DamperTest, NewtonianCalcAllocatesNothing)
{
    setNewtonian(this);
    ASSERT_EQ(Susp_Damper_New(inf, mod(0)), 0);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; i++) damperForce(mod(0), 0.01 * (i - 50));
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
}

// Tables of both sides whose force at speed 0 differs from 0: refused beyond 0.01 N.
TEST_F(DamperTest, ZeroSpeedForceOfTablesIsChecked)
{
    set("SuspF.Damper.Kind", "Newtonian");
    set("SuspF.Damp_Pull", "\n0 0\n1 1000");
    set("SuspF.Damp_Push", "\n0 0.009\n1 1000");
    EXPECT_EQ(Susp_Damper_New(inf, mod(0)), 0);
    Susp_Damper_Delete(mod(0));

    set("SuspF.Damp_Push", "\n0 0.02\n1 1000");
    EXPECT_EQ(Susp_Damper_New(inf, mod(0)), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Damp 'front left': Non zero force for zero speed "
                                                 "(Fpush=  +0.020N, Fpull=  +0.000N)"});
    EXPECT_EQ(damper(wheel(0))->Ops.handle, nullptr);

    // A constant on the other side skips the check.
    set("SuspF.Damp_Pull", "3000");
    EXPECT_EQ(Susp_Damper_New(inf, mod(0)), 0);
}

TEST_F(DamperTest, NewtonianParameterErrorsNameTheirKey)
{
    const struct {
        const char *key, *value, *error;
    } cases[] = {
        {"SuspF.Damp_Push", "-10", "Negative stiffness is set for 'SuspF.Damp_Push': -10, file ''"},
        {"SuspF.Damp_Pull.Amplify", "-1", "Negative amplification is set for 'SuspF.Damp_Pull': -1, key 'SuspF.Damp_Pull.Amplify', file ''"},
        {"SuspF.Damp_Pull", "\n0 0\n1 -100",
         "Characteristic 'SuspF.Damp_Pull' with negative stiffness dF/-dl(0.0)=-100 N/m), file ''"},
        {"SuspF.Damp_Push", "\n0 0\n0.5 100\n0.4 200",
         "Can't initalize characteristic 'SuspF.Damp_Push', file ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        setNewtonian(this);
        set(c.key, c.value);
        EXPECT_EQ(Susp_Damper_New(inf, mod(0)), -1);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        EXPECT_EQ(damper(wheel(0))->Ops.handle, nullptr);
    }
}

TEST_F(DamperTest, UnknownOrMissingKindFails)
{
    set("SuspF.Damper.Kind", "Viscous");
    EXPECT_EQ(Susp_Damper_New(inf, mod(0)), -1);
    std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].rfind("SuspF.Damper: Unknown kind 'Viscous', version ", 0), 0u) << e[0];
    InfoDelKey(inf, "SuspF.Damper.Kind");
    EXPECT_EQ(Susp_Damper_New(inf, mod(0)), -1);
    EXPECT_EQ(errors().size(), 1u); // the identification names the missing key
}

// Constant damper 1000 N s/m both ways; top mount k 1e5 N/m, d 500 N s/m.
void setTopMount(DamperTest *t)
{
    t->set("SuspF.Damper.Kind", "Newtonian_wTopMnt");
    t->set("SuspF.Damp_Push", "1000");
    t->set("SuspF.Damp_Pull", "1000");
    t->set("SuspF.Damper.TopMnt.k", "1e5");
    t->set("SuspF.Damper.TopMnt.d", "500");
}

TEST_F(DamperTest, TopMountStepsImplicitlyInSeriesWithTheDamper)
{
    setTopMount(this);
    ASSERT_EQ(Susp_Damper_New(inf, mod(0)), 0);
    auto *d = static_cast<tSusp_NewtonianDamperWTopMnt *>(damper(wheel(0))->Ops.handle);
    ASSERT_NE(d, nullptr);

    // One step from rest at v = 0.1 m/s: u = 0.1, F = 100 N, kd = 1000; h = 100/1500,
    // g = -1e5/1500; s = dt h / (1 - dt g) = 6.25e-5 m; w = h + g s = 0.0625 m/s;
    // Force = -(d w + k s) = -37.5 N, which the damper carries at u = v - w = 0.0375 m/s.
    EXPECT_NEAR(damperForce(mod(0), 0.1), -37.5, 1e-9);
    EXPECT_NEAR(d->TopMnt.l, 6.25e-5, 1e-15);
    EXPECT_NEAR(d->TopMnt.v, 0.0625, 1e-12);

    // Held at 0.1 m/s the mount settles: w -> 0, k s -> the damper's 100 N.
    for (int i = 0; i < 2000; i++) damperForce(mod(0), 0.1);
    EXPECT_NEAR(damperForce(mod(0), 0.1), -100.0, 1e-6);
    EXPECT_NEAR(d->TopMnt.l, 1e-3, 1e-11);
    EXPECT_NEAR(d->TopMnt.v, 0.0, 1e-9);

    // dt = 0 keeps s and gives the quasi-static w: here at v = -0.05 m/s with w_old = 0,
    // F = -50 N, h = -50/1500, g = -1e5/1500: w = h + g s.
    const double s = d->TopMnt.l, wOld = d->TopMnt.v;
    const double u = -0.05 - wOld, h = (1000 * wOld + 1000 * u) / 1500, g = -1e5 / 1500;
    EXPECT_NEAR(damperForce(mod(0), -0.05, 0.0), -(500 * (h + g * s) + 1e5 * s), 1e-6);
    EXPECT_EQ(d->TopMnt.l, s);

    // At rest outside the integration (v, previous force and dt all 0) the states start anew.
    damper(wheel(0))->IF.Force = 0.0;
    EXPECT_EQ(damperForce(mod(0), 0.0, 0.0), 0.0);
    EXPECT_EQ(d->TopMnt.l, 0.0);
    EXPECT_EQ(d->TopMnt.v, 0.0);
}

// Neither the damper (coefficient 0) nor the mount damps: the linearised series step would
// divide by zero; the mount takes the damper's force quasi-statically instead.
TEST_F(DamperTest, TopMountWithoutDampingStaysFinite)
{
    setTopMount(this);
    set("SuspF.Damp_Pull", "0");
    set("SuspF.Damper.TopMnt.d", "0");
    ASSERT_EQ(Susp_Damper_New(inf, mod(0)), 0);
    for (double v : {0.1, -0.1, 0.0}) {
        const double f = damperForce(mod(0), v);
        EXPECT_TRUE(std::isfinite(f)) << v;
    }
    EXPECT_EQ(damperForce(mod(0), 0.2), 0.0); // extension: the damper carries nothing
}

TEST_F(DamperTest, TopMountQuantitiesFollowTheInstanceAndOutliveIt)
{
    setTopMount(this);
    ASSERT_EQ(Susp_Damper_New(inf, mod(0)), 0);
    auto *d = static_cast<tSusp_NewtonianDamperWTopMnt *>(damper(wheel(0))->Ops.handle);
    const tDDictEntry *l = DDictGetEntry("Car.DampFL.TopMnt.l");
    const tDDictEntry *v = DDictGetEntry("Car.DampFL.TopMnt.v");
    ASSERT_NE(l, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(l->Var, &d->TopMnt.l);
    EXPECT_EQ(v->Var, &d->TopMnt.v);
    damperForce(mod(0), 0.1);
    Susp_Damper_Delete(mod(0));
    EXPECT_NE(l->Var, nullptr);
    EXPECT_EQ(*static_cast<const double *>(l->Var), 0.0);
    EXPECT_EQ(*static_cast<const double *>(v->Var), 0.0);
}

TEST_F(DamperTest, TopMountParameterErrors)
{
    setTopMount(this);
    set("SuspF.Damper.TopMnt.d", "-5");
    EXPECT_EQ(Susp_Damper_New(inf, mod(0)), -1);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"Negative value is set for 'SuspF.Damper.TopMnt.d', file ''"});
    set("SuspF.Damper.TopMnt.d", "5");
    InfoDelKey(inf, "SuspF.Damper.TopMnt.k");
    EXPECT_EQ(Susp_Damper_New(inf, mod(0)), -1);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_NE(e[0].find("SuspF.Damper.TopMnt.k"), std::string::npos) << e[0];
}

// ---- substitute models ----

class DamperSubstTest : public DamperTest {
  protected:
    void SetUp() override
    {
        DamperTest::SetUp();
        setNewtonian(this);
        ASSERT_EQ(Susp_Damper_New(inf, mod(0)), 0);
        cfg = &damper(wheel(0))->CfgIF;
    }
    tSusp_DamperCfgIF *cfg = nullptr;
};

TEST_F(DamperSubstTest, TimeInvariantWithoutActiveSubstituteReadsNothing)
{
    set("SuspF.Damper.TimeInvariant", "1");
    set("SuspF.Damper.SubstModel.Spring", "30000");
    EXPECT_EQ(Susp_Damper_GetCfgOutIF(inf, cfg, "Newtonian"), 0);
    EXPECT_EQ(cfg->SubstModel.Active, 0);
    EXPECT_EQ(cfg->TimeInvariant, 1);
    EXPECT_EQ(cfg->SubstModel.Spring.Value, 0.0);
}

TEST_F(DamperSubstTest, ActiveSubstituteIsReadWithSpringAndDamper)
{
    set("SuspF.Damper.SubstModel.Active", "1");
    set("SuspF.Damper.TimeInvariant", "1");
    set("SuspF.Damper.SubstModel.Spring", "30000");
    set("SuspF.Damper.SubstModel.Spring.l0", "0.35");
    set("SuspF.Damper.SubstModel.Damper", "\n0 0\n1 2000");
    ASSERT_EQ(Susp_Damper_GetCfgOutIF(inf, cfg, "Newtonian"), 0);
    EXPECT_EQ(cfg->SubstModel.Active, 2);
    EXPECT_EQ(cfg->SubstModel.Spring.Kind, 0);
    EXPECT_EQ(cfg->SubstModel.Spring.Value, 30000.0);
    EXPECT_EQ(cfg->SubstModel.Spring.l0, 0.35);
    EXPECT_EQ(cfg->SubstModel.Damper.Kind, 1);
    EXPECT_DOUBLE_EQ(SuspMod_FrcEl_Frc(&cfg->SubstModel.Damper, 0.25), 500.0);

    // The start conditions take the substitute over; during the preparation phases the
    // damper's force becomes the substitute's at l0 - l.
    tSusp_StartCondSubst *sc = &wheel(0)->SC;
    sc->Damper.Active = 1;
    init_FrcEl_StartCond(&sc->Damper.m, &cfg->SubstModel.Spring);
    mod(0)->FrcEl.Damp.l = 0.33;
    Susp_FrcEl_SubstModels_Calc(mod(0));
    EXPECT_NEAR(mod(0)->FrcEl.Damp.Frc, 600.0, 1e-9);
    sc->Damper = {};
}

// A constant substitute damper keeps its constant form (a table form would have no table).
TEST_F(DamperSubstTest, ConstantSubstituteDamperStaysConstant)
{
    set("SuspF.Damper.SubstModel.Active", "1");
    set("SuspF.Damper.SubstModel.Spring", "30000");
    set("SuspF.Damper.SubstModel.Spring.l0", "0.35");
    set("SuspF.Damper.SubstModel.Damper", "1500");
    ASSERT_EQ(Susp_Damper_GetCfgOutIF(inf, cfg, "Newtonian"), 0);
    EXPECT_EQ(cfg->SubstModel.Active, 2);
    EXPECT_EQ(cfg->SubstModel.Damper.Kind, 0);
    EXPECT_DOUBLE_EQ(SuspMod_FrcEl_Frc(&cfg->SubstModel.Damper, 0.2), 300.0);
}

TEST_F(DamperSubstTest, SubstituteMapsOverTheControlInput)
{
    set("SuspF.Damper.TimeInvariant", "0");
    set("SuspF.Damper.SubstModel.Spring", "30000");
    set("SuspF.Damper.SubstModel.Spring.l0", "0.35");
    set("SuspF.Damper.SubstModel.Damper2D.CtrlIn", "\n0\n1");
    set("SuspF.Damper.SubstModel.Damper2D.Data", "\n0 0 0\n1 1000 3000");
    set("SuspF.Damper.SubstModel.Damper2D.Amplify", "2");
    set("SuspF.Damper.SubstModel.Spring2D.CtrlIn", "\n-1\n0\n1");
    set("SuspF.Damper.SubstModel.Spring2D.Data", "\n0 0 0 0\n0.1 1000 2000 4000");
    ASSERT_EQ(Susp_Damper_GetCfgOutIF(inf, cfg, "Newtonian"), 0);
    EXPECT_EQ(cfg->TimeInvariant, 0);
    EXPECT_EQ(cfg->SubstModel.Active, 2);
    ASSERT_EQ(cfg->SubstModel.Damper.Kind, 2);
    ASSERT_EQ(cfg->SubstModel.Spring.Kind, 2);
    // Bilinear over (velocity or deflection, control input); the spring is evaluated at a
    // tenth of x: between deflection 0 (no force) and 0.1 (1000, 2000, 4000 N at u = -1, 0, 1).
    const struct {
        double x, u, damper, spring;
    } cases[] = {
        {0.5, 0.0, 2 * 500.0, 1000.0},
        {0.5, 0.5, 2 * 1000.0, 1500.0},
        {1.0, 1.0, 2 * 3000.0, 4000.0},
    };
    for (const auto &c : cases) {
        double f = 0;
        SuspMod_FrcEl2D_CalcFrc(&f, &cfg->SubstModel.Damper, c.x, c.u);
        EXPECT_NEAR(f, c.damper, 1e-3) << c.x << " " << c.u;
        SuspMod_FrcEl2D_CalcFrc(&f, &cfg->SubstModel.Spring, c.x / 10, c.u);
        EXPECT_NEAR(f, c.spring, 1e-3) << c.x << " " << c.u;
    }
}

TEST_F(DamperSubstTest, Vk4slAlwaysReadsTheSubstitute)
{
    set("SuspF.Damper.SubstModel.Spring", "\n0 0\n0.1 2000");
    set("SuspF.Damper.SubstModel.Spring.l0", "0.3");
    ASSERT_EQ(Susp_Damper_GetCfgOutIF(inf, cfg, "VK4SL"), 0);
    EXPECT_EQ(cfg->SubstModel.Active, 1);
    EXPECT_EQ(cfg->SubstModel.Spring.Kind, 1);
    EXPECT_DOUBLE_EQ(SuspMod_FrcEl_Frc(&cfg->SubstModel.Spring, 0.05), 1000.0);
}

TEST_F(DamperSubstTest, MissingKeysDeleteTheWheelsDamper)
{
    const struct {
        const char *timeInvariant, *error;
    } cases[] = {
        {nullptr, "Missing entry: SuspF.Damper.TimeInvariant, file ''"},
        {"0", "Missing entry: SuspF.Damper.SubstModel.Spring.l0, file ''"},
        // a word was read as 0 and asked for the substitute
        {"yes", "Value 'yes' is no whole number, key 'SuspF.Damper.TimeInvariant', file ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        Susp_Damper_Delete(mod(0)); // the fixture's or the last case's damper
        ASSERT_EQ(Susp_Damper_New(inf, mod(0)), 0);
        set("SuspF.Damper.SubstModel.Spring", "30000");
        if (c.timeInvariant != nullptr) set("SuspF.Damper.TimeInvariant", c.timeInvariant);
        EXPECT_EQ(Susp_Damper_GetCfgOutIF(inf, cfg, "Newtonian"), -1);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        EXPECT_EQ(damper(wheel(0))->Ops.handle, nullptr);
    }
}

// ---- damper system ----

class DamperSystemTest : public DamperTest {
  protected:
    void SetUp() override
    {
        DamperTest::SetUp();
        nWheels = car.nWheels;
        // The car's system record is this one: a failed substitute read deletes it.
        savedSystems = Susp_CarSystems;
        Susp_CarSystems.DamperSystem = &sys;
        car.nWheels = 4;
    }
    void TearDown() override
    {
        Susp_DamperSystem_Delete(&sys);
        Susp_CarSystems = savedSystems;
        car.nWheels = nWheels;
        DamperTest::TearDown();
    }
    tSusp_DamperSystem sys{};
    int nWheels = 0;
    tSusp_VhclSystems savedSystems{};
};

TEST_F(DamperSystemTest, NotUsedIsInactiveAndComputesNothing)
{
    ASSERT_EQ(Susp_DamperSystem_New(inf, &sys, 1, 0), 0);
    EXPECT_EQ(sys.Bufs.Active, 0);
    EXPECT_EQ(sys.Ops.handle, nullptr);
    for (double &v : sys.IF.vel) v = 0.3;
    EXPECT_EQ(Susp_DamperSystem_Calc(&sys, 0.001), 0);
    for (double f : sys.IF.Force) EXPECT_EQ(f, 0.0);
    set("Susp.DamperSystem.Kind", "NotUsed");
    ASSERT_EQ(Susp_DamperSystem_New(inf, &sys, 1, 0), 0);
    EXPECT_EQ(sys.Bufs.Active, 0);
}

TEST_F(DamperSystemTest, DummyIsActiveForAllWheels)
{
    set("Susp.DamperSystem.Kind", "Dummy");
    ASSERT_EQ(Susp_DamperSystem_New(inf, &sys, 1, 0), 0);
    EXPECT_EQ(sys.Bufs.Active, 1);
    EXPECT_EQ(sys.CfgIF.nWheels, 4);
    ASSERT_EQ(sys.Bufs.nCtrlInOpt, 16);
    for (int i = 0; i < sys.Bufs.nCtrlInOpt; i++) EXPECT_EQ(sys.IF.CtrlInOpt[i], -99999.0);
    for (double c : sys.IF.CtrlIn) EXPECT_EQ(c, -99999.0);
    EXPECT_EQ(Susp_DamperSystem_Calc(&sys, 0.001), 0);
}

// A system kind of a user: one linear damper per wheel, c_i = 1000 (i + 1) N s/m. The front end
// hands it the configuration and the wheels' velocities and takes back every wheel's force.
void *linearSystemNew(tInfo *, void *cfg, const char *)
{
    return cfg;
}
int linearSystemCalc(void *, tSusp_SystemIF *sif, double)
{
    const auto *cfg = static_cast<const tSusp_DamperSystemCfgIF *>(sif->CfgIF);
    for (int i = 0; i < cfg->nWheels; i++) sif->Force[i] = -1000.0 * (i + 1) * sif->vel[i];
    return 0;
}

TEST_F(DamperSystemTest, SystemKindComputesEveryWheel)
{
    tModelClassDesc d{};
    d.New = Model_Op(linearSystemNew);
    d.Calc = Model_Op(linearSystemCalc);
    ASSERT_EQ(Model_RegisterQOR(ModelClass_Susp_DamperSystem, "LinearPerWheel", &d), 0);
    set("Susp.DamperSystem.Kind", "LinearPerWheel");
    ASSERT_EQ(Susp_DamperSystem_New(inf, &sys, 1, 0), 0);
    EXPECT_EQ(sys.Bufs.Active, 1);
    EXPECT_EQ(sys.IF.CfgIF, &sys.CfgIF);
    const double v[4] = {-0.1, 0.2, 0.0, 0.05};
    std::copy(v, v + 4, sys.IF.vel);
    ASSERT_EQ(Susp_DamperSystem_Calc(&sys, 0.001), 0);
    for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(sys.IF.Force[i], -1000.0 * (i + 1) * v[i]) << i;
    EXPECT_EQ(sys.IF.Force[4], 0.0);
}

TEST_F(DamperSystemTest, UnknownKindOrVehicleClassFails)
{
    set("Susp.DamperSystem.Kind", "Hydraulic");
    EXPECT_EQ(Susp_DamperSystem_New(inf, &sys, 1, 0), -1);
    const std::vector<std::string> e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].rfind("Susp.DamperSystem: Unknown kind 'Hydraulic', version ", 0), 0u) << e[0];
    set("Susp.DamperSystem.Kind", "Dummy");
    EXPECT_EQ(Susp_DamperSystem_New(inf, &sys, 7, 0), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{"Unknown tVhclClass_Id  7 in DamperSystem."});
    EXPECT_EQ(sys.Bufs.Active, 0);
}

TEST_F(DamperSystemTest, SubstitutesOfEveryWheel)
{
    set("Susp.DamperSystem.Kind", "Dummy");
    ASSERT_EQ(Susp_DamperSystem_New(inf, &sys, 1, 0), 0);
    set("Susp.DamperSystem.SubstModel.Active", "1");
    const char *id[] = {"FL", "FR", "RL", "RR"};
    for (int i = 0; i < 4; i++) {
        const std::string base = std::string("Susp.DamperSystem.SubstModel.") + id[i];
        set((base + ".Spring").c_str(), std::to_string(10000 * (i + 1)).c_str());
        set((base + ".Spring.l0").c_str(), std::to_string(0.3 + 0.01 * i).c_str());
    }
    set("Susp.DamperSystem.SubstModel.RR.Damper", "800");
    ASSERT_EQ(Susp_DamperSystem_GetCfgOutIF(inf, &sys.CfgIF, "Dummy"), 0);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(id[i]);
        EXPECT_EQ(sys.CfgIF.SubstModel[i].Active, i == 3 ? 2 : 1);
        EXPECT_EQ(sys.CfgIF.SubstModel[i].Spring.Value, 10000.0 * (i + 1));
        EXPECT_DOUBLE_EQ(sys.CfgIF.SubstModel[i].Spring.l0, 0.3 + 0.01 * i);
    }
    EXPECT_EQ(sys.CfgIF.SubstModel[4].Active, 0);
    EXPECT_EQ(sys.CfgIF.SubstModel[3].Damper.Value, 800.0);
}

TEST_F(DamperSystemTest, SubstituteEdgeCases)
{
    tSusp_DamperSystemCfgIF cfg{};
    cfg.VehicleClassId = 1;
    // No wheels: "VK4SL" and an active switch return at once.
    EXPECT_EQ(Susp_DamperSystem_GetCfgOutIF(inf, &cfg, "VK4SL"), 0);
    cfg.SubstModel[0].Active = 1;
    EXPECT_EQ(Susp_DamperSystem_GetCfgOutIF(inf, &cfg, "X"), 0);
    // Time invariant without a switch reads nothing.
    cfg = {};
    cfg.VehicleClassId = 1;
    cfg.nWheels = 4;
    set("Susp.DamperSystem.TimeInvariant", "1");
    EXPECT_EQ(Susp_DamperSystem_GetCfgOutIF(inf, &cfg, "X"), 0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(cfg.SubstModel[i].Active, 0);
}

TEST_F(DamperSystemTest, MissingSubstituteKeyDeletesTheSystem)
{
    set("Susp.DamperSystem.Kind", "Dummy");
    ASSERT_EQ(Susp_DamperSystem_New(inf, &sys, 1, 0), 0);
    EXPECT_EQ(Susp_DamperSystem_GetCfgOutIF(inf, &sys.CfgIF, "Dummy"), -1);
    EXPECT_EQ(errors(),
              std::vector<std::string>{"Missing entry: Susp.DamperSystem.TimeInvariant, file ''"});
    EXPECT_EQ(sys.Bufs.Active, 0);
    EXPECT_EQ(sys.Ops.Calc, nullptr);
}

TEST_F(DamperSystemTest, UnknownVehicleClassHasNoRecordToDelete)
{
    tSusp_DamperSystemCfgIF cfg{};
    cfg.VehicleClassId = 9;
    cfg.nWheels = 2;
    EXPECT_EQ(Susp_DamperSystem_GetCfgOutIF(inf, &cfg, "X"), -1);
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"Unknown tVhclClass_Id 9",
                                        "Missing entry: Susp.DamperSystem.TimeInvariant, file ''"}));
}

TEST(DamperRegistration, EveryKindOfBothClassesIsRegistered)
{
    ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
    Model_Init();
    ASSERT_EQ(Susp_FrcEl_Register(), 0);
    for (const char *k : {"Dummy", "Newtonian", "Newtonian_wTopMnt"})
        EXPECT_NE(Model_Lookup(ModelClass_Susp_Damper, k), nullptr) << k;
    EXPECT_NE(Model_Lookup(ModelClass_Susp_DamperSystem, "Dummy"), nullptr);
    Model_Cleanup();
    LogEmpty();
    LogCleanup();
}

} // namespace
