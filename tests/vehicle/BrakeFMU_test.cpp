// The brake's three classes served by FMUs: the configuration a brake FMU receives (the car's
// or a trailer's), the static maps a hydraulic system FMU's plug-in info file gives its owner,
// and the hydraulic brake kind "Hyd" on a control-unit FMU and a system FMU, whose pedal the
// control unit hands the system in the same cycle.
#include "tests/vehicle/testfmu/ProxyFMU_TestUtil.h"

#include "core/num/LM.h"
#include "vehicle/brake/Brake.h"

namespace {

class BrakeFMUTest : public ProxyFMUTest {
  protected:
    tBrake SavedBrake;
    void SetUp() override
    {
        ProxyFMUTest::SetUp();
        SavedBrake = Brake;
        SavedLookup = Model_FMU.FMU_LookupProxy;
        Model_FMU.FMU_LookupProxy = FMU_LookupProxy; // the registry falls back to the proxies
    }
    void TearDown() override
    {
        Model_FMU.FMU_LookupProxy = SavedLookup;
        Brake = SavedBrake;
        ProxyFMUTest::TearDown();
    }
    tModelClassDesc *(*SavedLookup)(unsigned, const char *) = nullptr;
};

TEST_F(BrakeFMUTest, ABrakeFMUKnowsTheVehicleItBrakesAsItWasAtItsStart)
{
    const struct {
        tBrakeCfgIF cfg;
    } cases[] = {{{VhclClass_Car, 0, 4}}, {{VhclClass_Trailer, 2, 6}}};
    const tModelClassDesc *d = echo(ModelClass_Brake, "EchoBrake");
    ASSERT_NE(d, nullptr) << Reports[0];
    for (auto k : cases) {
        void *b = Model_OpAs<void *(tInfo *, tBrakeCfgIF *, const char *)>(d->New)(Inf, &k.cfg, "Echo.Kind");
        ASSERT_NE(b, nullptr) << Reports[0];
        EXPECT_STREQ(prefixOf(b), "Brake");
        const tBrakeCfgIF at = k.cfg;
        k.cfg = tBrakeCfgIF{9, 9, 9}; // changed afterwards: the FMU keeps what it started with
        EXPECT_EQ(param(b, "CfgIF.VehicleClassId"), at.VehicleClassId);
        EXPECT_EQ(param(b, "CfgIF.VhclNo"), at.VhclNo);
        EXPECT_EQ(param(b, "CfgIF.nWheels"), at.nWheels);
        Model_OpAs<void(void *)>(d->Delete)(b);
    }
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(BrakeFMUTest, AHydraulicSystemFMUGivesItsOwnerTheStaticMapsItsPluginInfoHolds)
{
    const tModelClassDesc *d = echo(ModelClass_HydBrakeSystem, "EchoSys",
                                    "Brake.System.Wheel.2.Trq_stat:\n\t0 0\n\t1 1800\n"
                                    "Brake.System.Ped2pMC:\n\t0 0\n\t1 120\n");
    ASSERT_NE(d, nullptr) << Reports[0];
    tHydBrakeCfgIF cfg{};
    cfg.VehicleClassId = VhclClass_Car;
    cfg.nWheels = 4;
    cfg.BrakeKind = BrakeKind_Hyd;
    void *s = Model_OpAs<void *(tInfo *, tHydBrakeCfgIF *, const char *)>(d->New)(Inf, &cfg, "Echo.Kind");
    ASSERT_NE(s, nullptr) << Reports[0];
    EXPECT_STREQ(prefixOf(s), "Brake.System");
    EXPECT_EQ(param(s, "CfgIF.BrakeKind"), BrakeKind_Hyd);
    EXPECT_EQ(param(s, "CfgIF.nWheels"), 4);
    ASSERT_NE(cfg.Trq_stat[2], nullptr);
    EXPECT_DOUBLE_EQ(LMEval(cfg.Trq_stat[2], 0.5), 900) << "half the pedal, half of 1800 Nm";
    EXPECT_EQ(cfg.Trq_stat[0], nullptr) << "a wheel without its table keeps what it had";
    ASSERT_NE(cfg.Ped2pMC, nullptr);
    EXPECT_DOUBLE_EQ(LMEval(cfg.Ped2pMC, 0.25), 30);
    EXPECT_EQ(cfg.MapsOwned, 1);
    Model_OpAs<void(void *)>(d->Delete)(s);
    LMDelete(cfg.Trq_stat[2]);
    LMDelete(cfg.Ped2pMC);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// The kind "Hyd" on two FMUs: the control unit's pedal reaches the system in the cycle it was
// computed; a control unit that does not write it leaves the driver's.
TEST_F(BrakeFMUTest, TheControlUnitsPedalReachesTheSystemInTheSameCycle)
{
    double cuPedal = 0;
    for (const tEchoVar &e : echoVars(ModelClass_HydBrakeControl))
        if (std::string(e.var->name) == "Pedal") cuPedal = echoOutValue(e);
    ASSERT_NE(echo(ModelClass_HydBrakeSystem, "EchoSys"), nullptr) << Reports[0];
    // The second control unit: the echo without its pedal output's link.
    std::string quiet = echoPluginfo(ModelClass_HydBrakeControl, "EchoCUQuiet");
    const std::string link = "IFVar.Pedal.Link = FMUVar\nIFVar.Pedal.Rel = out.Pedal\n";
    ASSERT_NE(quiet.find(link), std::string::npos);
    quiet.erase(quiet.find(link), link.size());
    import("EchoCUQuiet", echoModelDescription(ModelClass_HydBrakeControl), quiet, ECHOCLASS_PATH, "EchoClass");
    ASSERT_NE(echo(ModelClass_HydBrakeControl, "EchoCU"), nullptr) << Reports[0];

    const struct {
        const char *cu;
        double pedal; // what the system receives of the driver's 0.4
    } cases[] = {{"EchoCU", cuPedal}, {"EchoCUQuiet", 0.4}};
    for (const auto &k : cases) {
        InfoSetStr(Inf, "Brake.System.Kind", "EchoSys");
        InfoSetStr(Inf, "Brake.Control.Kind", k.cu);
        tBrakeCfgIF cfg{VhclClass_Car, 0, 4};
        Brake = tBrake{};
        tHydBrake *hb = HydBrake_New(Inf, &cfg, "Brake.Kind");
        ASSERT_NE(hb, nullptr) << Reports[0];
        Brake.Pedal = 0.4;
        ASSERT_EQ(HydBrake_Calc(hb, &Brake, 0.001), 0);
        // The system's FMU kept the pedal it was handed in this step as its local (a
        // quantity of the instance).
        const tDDictEntry *seen = DDictGetEntry("FMU.EchoSys.Local.local.Pedal");
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->GetFunc(seen->Var), k.pedal) << k.cu;
        EXPECT_EQ(Brake.HydCU.Pedal, k.pedal) << k.cu;
        HydBrake_Delete(hb);
    }
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

} // namespace
