// Tests of the clutch kinds: a slipping friction clutch turns into heat exactly the kinetic
// energy that the meeting of its two sides destroys, and two clutches of one kind keep their
// quantities apart (a single clutch keeps the plain names).
#include "tests/vehicle/pt/PT_TestUtil.h"

#include <gtest/gtest.h>

namespace {

class ClutchTest : public PTFixture {
  protected:
    void SetUp() override
    {
        PTFixture::SetUp();
        savedSimParam = SimCore.SimParam;
    }
    void TearDown() override
    {
        for (int n = 0; n < 2; n++) Clutch_Delete(n);
        SimCore.SimParam = savedSimParam;
        PTFixture::TearDown();
    }
    static double quantity(const std::string &name)
    {
        const tDDictEntry *e = DDictGetEntry(name.c_str());
        return e != nullptr ? e->GetFunc(e->Var) : NAN;
    }
    tInfo *savedSimParam = nullptr;
};

// The engine side (0.15 kgm^2 and the clutch's 0.005 at 200 rad/s) meets the standing output
// side (0.5 kgm^2 and the clutch's 0.005) through the closed clutch of 400 Nm. The torque
// slips them together at the common speed that keeps their angular momentum,
// 200 x 0.155 / 0.66 = 46.97 rad/s, and the heat the clutch makes, the integral of its torque
// times the slip speed, is the kinetic energy lost in an inelastic meeting:
// J1 J2 / (J1 + J2) x 200^2 / 2 = 2372 J.
TEST_F(ClutchTest, SlipHeatIsTheKineticEnergyTheMeetingDestroys)
{
    ASSERT_EQ(Clutch_New(info("PowerTrain.Clutch.0.Kind = Manual\n"
                              "PowerTrain.Clutch.0.I_in = 0.005\n"
                              "PowerTrain.Clutch.0.I_out = 0.005\n"
                              "PowerTrain.Clutch.0.Trq_max = 400\n"),
                         0),
              0)
        << joined(Reports);
    tPTClutchIF &c = PowerTrain.Clutch[0];
    const double J1 = 0.15 + 0.005, Jdown = 0.5, h = Dt / 5, w0 = 200;
    c.rotv_in = w0;
    c.Pos = 0;
    double J2 = 0, w2 = 0, heat = 0, tLock = -1;
    for (int k = 0; k < 5000; k++) { // 1 s
        c.Inert_in = 0.15;
        c.Trq_in = 0;
        c.rotv_out = w2;
        const double slip = c.rotv_in - w2;
        Clutch_Calc(h, 0);
        heat += c.Trq_out * slip * h;
        J2 = Jdown + c.Inert_out;
        w2 += h * c.Trq_out / J2;
        c.rot_out += h * w2;
        if (tLock < 0 && std::fabs(c.rotv_in - w2) < 0.5) tLock = k * h;
    }
    const double common = w0 * J1 / (J1 + J2);
    EXPECT_NEAR(J2, 0.505, 1e-12);
    EXPECT_NEAR(c.rotv_in, common, 0.005 * common);
    EXPECT_NEAR(w2, common, 0.005 * common);
    const double lost = 0.5 * J1 * w0 * w0 - 0.5 * J1 * c.rotv_in * c.rotv_in - 0.5 * J2 * w2 * w2;
    const double expected = J1 * J2 / (J1 + J2) * w0 * w0 / 2;
    EXPECT_NEAR(lost, expected, 0.01 * expected);
    EXPECT_NEAR(heat, expected, 0.01 * expected);
    // Slipping at 400 Nm the speed difference falls by 400 (1/J1 + 1/J2) per second.
    EXPECT_NEAR(tLock, w0 / (400 * (1 / J1 + 1 / J2)), 0.01);
    RecordProperty("SlipHeat", std::to_string(heat) + " J of " + std::to_string(expected));
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// Clutch 0 keeps its kind's names, clutch 1 carries its number in them, so that each clutch's
// results stay its own and a DVA clutch's input reaches the clutch it names.
TEST_F(ClutchTest, TwoClutchesOfOneKindKeepTheirQuantitiesApart)
{
    SimCore.SimParam = info("DataDict.AddQuants = Clutch-Manual\n");
    const char *const two = "PowerTrain.Clutch.0.Kind = Manual\n"
                            "PowerTrain.Clutch.1.Kind = Manual\n"
                            "PowerTrain.Clutch.0.Trq_max = 300\n"
                            "PowerTrain.Clutch.1.Trq_max = 500\n";
    tInfo *inf = info(two);
    ASSERT_EQ(Clutch_New(inf, 0), 0);
    ASSERT_EQ(Clutch_New(inf, 1), 0);
    EXPECT_EQ(quantity("PT.C.Man.Trq_max_fric"), 300);
    EXPECT_EQ(quantity("PT.C.Man.1.Trq_max_fric"), 500);
    // Slipping, each clutch passes its own capacity.
    for (int n = 0; n < 2; n++) {
        PowerTrain.Clutch[n].Pos = 0.1;
        PowerTrain.Clutch[n].Inert_in = 0.15;
        PowerTrain.Clutch[n].rotv_in = 100;
        Clutch_Calc(Dt / 5, n);
    }
    EXPECT_EQ(quantity("PT.C.Man.Trq_In2Out"), PowerTrain.Clutch[0].Trq_out);
    EXPECT_EQ(quantity("PT.C.Man.1.Trq_In2Out"), PowerTrain.Clutch[1].Trq_out);
    EXPECT_NE(PowerTrain.Clutch[0].Trq_out, PowerTrain.Clutch[1].Trq_out);
    Clutch_Delete(0);
    Clutch_Delete(1);

    // A DVA clutch as the second one: its torque quantity carries the number and acts on it.
    inf = info("PowerTrain.Clutch.0.Kind = Manual\nPowerTrain.Clutch.1.Kind = DVA\n");
    ASSERT_EQ(Clutch_New(inf, 0), 0);
    ASSERT_EQ(Clutch_New(inf, 1), 0);
    const tDDictEntry *e = DDictGetEntry("PT.Clutch.DVA.1.Trq_A2B");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(DDictGetEntry("PT.Clutch.DVA.Trq_A2B"), nullptr);
    e->SetFunc(123, e->Var);
    PowerTrain.Clutch[1].Inert_in = 0.1;
    Clutch_Calc(Dt / 5, 1);
    EXPECT_EQ(PowerTrain.Clutch[1].Trq_out, 123);
    Clutch_Delete(1);
    EXPECT_NE(DDictGetEntry("PT.Clutch.DVA.1.Trq_A2B")->Var, nullptr) << "bound to a placeholder";

    // A single DVA clutch keeps the plain name.
    Clutch_Delete(0);
    ASSERT_EQ(Clutch_New(info("PowerTrain.Clutch.0.Kind = DVA\n"), 0), 0);
    EXPECT_NE(DDictGetEntry("PT.Clutch.DVA.Trq_A2B"), nullptr);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

// A friction clutch whose stick stiffness is a curve refuses a curve that is missing or whose
// angles fall, with texts that name their key themselves: the file follows, the key once.
TEST_F(ClutchTest, StickCurveRefusalsNameTheirKeyOnce)
{
    const std::string clutch = "PowerTrain.Clutch.0.Kind = Manual\nPowerTrain.Clutch.0.I_in = 0.005\n"
                               "PowerTrain.Clutch.0.I_out = 0.005\nPowerTrain.Clutch.0.Trq_max = 400\n"
                               "PowerTrain.Clutch.0.c.Kind = Curve\n";
    const struct {
        std::string keys, says;
    } cases[] = {
        {"", "Failed to read the parameter 'PowerTrain.Clutch.0.c.Data', file '(memory block)'"},
        {"PowerTrain.Clutch.0.c.Data:\n\t0 0\n\t2 1000\n\t1 2000\n",
         "Can't initialize curve 'PowerTrain.Clutch.0.c.Data', file '(memory block)'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_NE(Clutch_New(info(clutch + c.keys), 0), 0);
        EXPECT_TRUE(anyReportHas(Reports, c.says)) << joined(Reports);
        takeReports();
        Clutch_Delete(0);
    }
}

} // namespace
