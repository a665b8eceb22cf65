// The brake's classes served by FMUs: the configuration a brake FMU receives (the car's or a
// trailer's), the static maps a hydraulic system FMU's plug-in info file gives its owner, the
// hydraulic brake kind "Hyd" on a control-unit FMU and a system FMU, whose pedal the control
// unit hands the system in the same cycle, and the air brake kind "Air" on a control-unit FMU
// and a system FMU (the test FMU FollowClass) cycle by cycle: what each reads, what it gives,
// the system's results reaching the control unit a cycle later.
#include "tests/vehicle/testfmu/ProxyFMU_TestUtil.h"

#include "tests/vehicle/testfmu/FollowClass_TestUtil.h"

#include "core/num/LM.h"
#include "vehicle/brake/AirBrake.h"
#include "vehicle/brake/Brake.h"

#include <map>

namespace {

const char *const WheelName[4] = {"FL", "FR", "RL", "RR"};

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

// The kind "Air" on two FMUs: the control unit gets the driver's demands, the regenerative
// torques and the system's results of the cycle before; what it gives (pedal, park brake,
// valves) is what the system gets in the same cycle with the truck's load signal; the system's
// torques are the brake's. The static maps of the system's plug-in info file serve the loaded
// and the unloaded vehicle alike.
TEST_F(BrakeFMUTest, AnAirBrakeOnTwoFMUsPassesItsValuesCycleByCycle)
{
    const int cuClass = ModelClass_AirBrakeControl, sysClass = ModelClass_AirBrakeSystem;
    const int n = 4;
    std::vector<tFollowPair> cu = {{"Pedal", "Pedal"},
                                   {"Park", "Park"},
                                   {"T_env", "Valve.F_Inlet"},
                                   {"qALBValve", "Valve.R_Inlet"},
                                   {"p_FV.Front", "Valve.F_Outlet"},
                                   {"p_FV.Rear", "Valve.R_Outlet"}};
    std::vector<tFollowPair> sys = {{"T_env", ""}};
    for (int s = 0; s < n; ++s) {
        const std::string w = WheelName[s];
        for (const char *in : {"Trq_Reg.", "Trq_WB.", "Trq_PB.", "p_WB."}) cu.push_back({in + w, ""});
        cu.push_back({"Trq_Reg_max." + w, "Trg_Reg_trg." + w});
        sys.push_back({"Pedal", "Trq_WB." + w});
        sys.push_back({"Park", "Trq_PB." + w});
        sys.push_back({"qALBValve", "pWB." + w});
    }
    import("FollowCU", followModelDescription(cuClass, cu), followPluginfo(cuClass, "FollowCU", cu), FOLLOWCLASS_PATH,
           "FollowClass");
    import("FollowSys", followModelDescription(sysClass, sys),
           followPluginfo(sysClass, "FollowSys", sys, "Brake.System.Wheel.1.Trq_stat:\n\t0 0\n\t1 3000\n"),
           FOLLOWCLASS_PATH, "FollowClass");
    InfoSetStr(Inf, "Brake.System.Kind", "FollowSys");
    InfoSetStr(Inf, "Brake.Control.Kind", "FollowCU");
    tBrakeCfgIF cfg{VhclClass_Truck, 0, n};
    Brake = tBrake{};
    tAirBrake *ab = AirBrake_New(Inf, &cfg, "Brake.Kind");
    ASSERT_NE(ab, nullptr) << (Reports.empty() ? "" : Reports[0]);
    AirBrake_DeclQuants(ab);
    const tAirBrakeSys_IF &sysIF = *AirBrake_SysIF(ab);
    ASSERT_NE(sysIF.CfgIF->Trq_stat_loaded[1], nullptr);
    EXPECT_DOUBLE_EQ(LMEval(sysIF.CfgIF->Trq_stat_loaded[1], 0.5), 1500);
    EXPECT_DOUBLE_EQ(LMEval(sysIF.CfgIF->Trq_stat_unloaded[1], 0.5), 1500) << "one map for both load states";
    EXPECT_EQ(sysIF.CfgIF->Trq_stat_loaded[0], nullptr);

    const tAirBrakeVehicle savedVehicle = AirBrake_Vehicle;
    double wheel[4][3] = {};
    for (int s = 0; s < 4; ++s) AirBrake_Vehicle.WheelPos[s] = wheel[s];
    double pWBBefore[4] = {}, trqWBBefore[4] = {}, trqPBBefore[4] = {}, qBefore = 0;
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE("cycle " + std::to_string(k));
        tBrake &b = Brake;
        b.Pedal = 0.1 * k, b.Park = 0.05 * k, b.T_env = 280 + k;
        for (int s = 0; s < n; ++s) b.Trq_Reg_max[s] = 100 * s + k, b.Trq_Reg[s] = 10 * s - k;
        wheel[2][2] = 0.3 + 0.01 * k, wheel[3][2] = 0.34 + 0.01 * k; // the rear wheels' heights
        ASSERT_EQ(AirBrake_Calc(ab, &b, 0.001), 0) << (Reports.empty() ? "" : Reports[0]);

        // The control unit's inputs: the brake's values of this cycle, the system's of the last.
        std::map<std::string, double> cuIn = {{"Pedal", b.Pedal}, {"Park", b.Park}, {"T_env", b.T_env},
                                              {"qALBValve", qBefore}, {"p_FV.Front", 0}, {"p_FV.Rear", 0}};
        for (int s = 0; s < n; ++s) {
            const std::string w = WheelName[s];
            cuIn["Trq_Reg_max." + w] = b.Trq_Reg_max[s], cuIn["Trq_Reg." + w] = b.Trq_Reg[s];
            cuIn["Trq_WB." + w] = trqWBBefore[s], cuIn["Trq_PB." + w] = trqPBBefore[s];
            cuIn["p_WB." + w] = pWBBefore[s];
        }
        for (size_t p = 0; p < cu.size(); ++p)
            EXPECT_EQ(followLocal("FollowCU", p), cuIn.at(cu[p].in)) << "control unit " << cu[p].in;
        for (int s = 0; s < n; ++s)
            EXPECT_EQ(b.Trq_Reg_trg[s], followOf(false, b.Trq_Reg_max[s])) << "the unit's target " << WheelName[s];
        const double cuPedal = followOf(false, b.Pedal), cuPark = followOf(false, b.Park);
        const tDDictEntry *q = DDictGetEntry("Brake.Air.CU.Pedal");
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->GetFunc(q->Var), cuPedal);
        EXPECT_EQ(sysIF.Valve.F_Inlet, followOf(false, b.T_env));
        EXPECT_EQ(sysIF.Valve.R_Inlet, followOf(false, qBefore));
        EXPECT_EQ(sysIF.Valve.F_Outlet, followOf(false, 0));

        // The system's inputs: the unit's pedal and park brake of this cycle, the load signal.
        const double qALB = 0.5 * (wheel[2][2] + wheel[3][2]);
        const std::map<std::string, double> sysIn = {{"T_env", b.T_env}, {"Pedal", cuPedal}, {"Park", cuPark},
                                                     {"qALBValve", qALB}};
        for (size_t p = 0; p < sys.size(); ++p)
            EXPECT_EQ(followLocal("FollowSys", p), sysIn.at(sys[p].in)) << "system " << sys[p].in;
        for (int s = 0; s < n; ++s) {
            EXPECT_EQ(b.Trq_WB[s], followOf(false, cuPedal)) << WheelName[s];
            EXPECT_EQ(b.Trq_PB[s], followOf(false, cuPark)) << WheelName[s];
            EXPECT_EQ(sysIF.pWB[s], followOf(false, qALB)) << WheelName[s];
            pWBBefore[s] = sysIF.pWB[s], trqWBBefore[s] = b.Trq_WB[s], trqPBBefore[s] = b.Trq_PB[s];
        }
        qBefore = qALB;
    }
    AirBrake_Vehicle = savedVehicle;
    AirBrake_Delete(ab);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

} // namespace
