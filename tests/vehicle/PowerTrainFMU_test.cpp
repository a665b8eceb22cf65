// The configuration that the power train's FMU proxies hand their FMUs, worked out by hand from
// the keys of the FMUs' plug-in info files and the owners' records, and the bad input that
// makes a proxy's New fail with a message naming file content, key and value.
#include "tests/vehicle/testfmu/ProxyFMU_TestUtil.h"

#include "core/num/Vec3.h"
#include "vehicle/records/DriverRecords.h"

#include <cmath>
#include <vector>

namespace {

constexpr double Rpm = M_PI / 30; // rad/s per rpm

class PowerTrainFMUTest : public ProxyFMUTest {
  protected:
    // The readers fail on errors the log counted while they read.
    void SetUp() override
    {
        ProxyFMUTest::SetUp();
        countErrors();
    }
    template <class C>
    void *new3(int c, const std::string &kind, C *cfg, const std::string &info = "")
    {
        const tModelClassDesc *d = echo(c, kind, info);
        if (d == nullptr) return nullptr;
        return Model_OpAs<void *(tInfo *, C *, const char *)>(d->New)(Inf, cfg, "Echo.Kind");
    }
    template <class C>
    void *new4(int c, const std::string &kind, C *cfg, const char *name, const std::string &info = "")
    {
        const tModelClassDesc *d = echo(c, kind, info);
        if (d == nullptr) return nullptr;
        return Model_OpAs<void *(tInfo *, C *, const char *, const char *)>(d->New)(Inf, cfg, "Echo.Kind", name);
    }
    static void del(int c, void *h)
    {
        opsOf(c).del(&FMU_GetProxy(c)->desc, h);
    }
};

TEST_F(PowerTrainFMUTest, AnEngineWithoutKeysRunsAtTheDefaultSpeedsOnTheOwnersFuel)
{
    tPTEngineCfgIF cfg{};
    cfg.FuelDensity = 0.745;
    void *e = new4(ModelClass_PTEngine, "Eng", &cfg, "");
    ASSERT_NE(e, nullptr) << Reports[0];
    EXPECT_STREQ(prefixOf(e), "PowerTrain.Engine");
    // 800, 500, 8000 and 2300 rpm.
    EXPECT_NEAR(param(e, "CfgIF.rotv_idle"), 83.776, 5e-4);
    EXPECT_NEAR(param(e, "CfgIF.rotv_off"), 52.360, 5e-4);
    EXPECT_NEAR(param(e, "CfgIF.rotv_max"), 837.758, 5e-4);
    EXPECT_NEAR(param(e, "CfgIF.rotv_opt"), 240.855, 5e-4);
    EXPECT_EQ(param(e, "CfgIF.FuelDensity"), 0.745);
    cfg.rotv_idle = 1; // the instance keeps its own copy
    EXPECT_NEAR(param(e, "CfgIF.rotv_idle"), 800 * Rpm, 1e-6);
    del(ModelClass_PTEngine, e);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(PowerTrainFMUTest, TheControlsTopSpeedIsAWholeNumberOfKmhAndItsStartButtonIsOffByDefault)
{
    const struct {
        const char *keys;
        int kmh; // the top speed the control is to know [km/h]
        int sst;
    } cases[] = {{"", 260, 0},
                 {"PowerTrain.Control.Velocity_max = 180\n", 180, 0},
                 {"PowerTrain.Control.Velocity_max = 180.9\nPowerTrain.Control.StartEngineWithSST = 1\n", 180, 1}};
    int n = 0;
    for (const auto &k : cases) {
        tPTControlCfgIF cfg{};
        cfg.nGearbox = 3; // declared after nClutch, each its own
        cfg.nClutch = 5;
        void *h = new3(ModelClass_PTControl, "Ctrl" + std::to_string(n++), &cfg, k.keys);
        ASSERT_NE(h, nullptr) << Reports[0];
        // The whole km/h in m/s with the program's unit factor, bit for bit, and that number of
        // km/h again.
        EXPECT_EQ(param(h, "CfgIF.Velocity_max"), k.kmh * num::Kmh2Ms) << k.keys;
        EXPECT_DOUBLE_EQ(param(h, "CfgIF.Velocity_max") * 3.6, k.kmh) << k.keys;
        EXPECT_EQ(param(h, "CfgIF.StartEngineWithSST"), k.sst) << k.keys;
        EXPECT_EQ(param(h, "CfgIF.nGearbox"), 3);
        EXPECT_EQ(param(h, "CfgIF.nClutch"), 5);
        del(ModelClass_PTControl, h);
    }
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(PowerTrainFMUTest, EachBatteryReadsItsOwnKeysAndTheSharedOnesWhereItHasNone)
{
    const struct {
        const char *name;
        const char *keys;
        double soc, socMin, socMax, capacity, voltage, temp, tempCool;
    } cases[] = {
        {"LV", "", 70, 10, 90, 10, 12, 298.15, 298.15},
        {"HV", "", 70, 10, 90, 10, 12, 298.15, 298.15},
        // Both FMUs of one plug-in info file: the HV battery has a capacity and a voltage of
        // its own, the LV one its own start temperature; the rest is shared.
        {"LV", "PowerTrain.PowerSupply.Batt.Capacity = 40\nPowerTrain.PowerSupply.BattHV.Capacity = 60\n"
               "PowerTrain.PowerSupply.BattHV.Voltage_oc = 400\nPowerTrain.PowerSupply.BattLV.Temp_init = 5\n",
         70, 10, 90, 40, 12, 278.15, 298.15},
        {"HV", "PowerTrain.PowerSupply.Batt.Capacity = 40\nPowerTrain.PowerSupply.BattHV.Capacity = 60\n"
               "PowerTrain.PowerSupply.BattHV.Voltage_oc = 400\nPowerTrain.PowerSupply.BattLV.Temp_init = 5\n",
         70, 10, 90, 60, 400, 298.15, 298.15},
    };
    int n = 0;
    for (const auto &k : cases) {
        tPTBatteryCfgIF cfg{};
        void *b = new4(ModelClass_PTBattery, "Batt" + std::to_string(n++), &cfg, k.name, k.keys);
        ASSERT_NE(b, nullptr) << Reports[0];
        EXPECT_EQ(std::string(prefixOf(b)), std::string("PowerTrain.PowerSupply.Batt") + k.name);
        const double want[] = {k.soc, k.socMin, k.socMax, k.capacity, k.voltage, k.temp, k.tempCool};
        const char *names[] = {"CfgIF.SOC_init", "CfgIF.SOC_min", "CfgIF.SOC_max", "CfgIF.Capacity",
                               "CfgIF.Voltage", "CfgIF.Temp_init", "CfgIF.TempCool_init"};
        for (int i = 0; i < 7; ++i) EXPECT_NEAR(param(b, names[i]), want[i], 1e-9) << k.name << " " << names[i] << "\n" << k.keys;
        del(ModelClass_PTBattery, b);
    }
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(PowerTrainFMUTest, AClutchReadsTheKeyOfItsOwnNumberAndAGearBoxKnowsTheDualFrictionClutch)
{
    tPTClutchCfgIF cl{ClKind_Friction};
    void *c = new4(ModelClass_PTClutch, "Cl", &cl, "1",
                   "PowerTrain.Clutch.0.ClKind = Closed\nPowerTrain.Clutch.1.ClKind = Open\n");
    ASSERT_NE(c, nullptr) << Reports[0];
    EXPECT_STREQ(prefixOf(c), "PowerTrain.Clutch.1");
    EXPECT_EQ(param(c, "CfgIF.ClKind"), ClKind_Open);
    del(ModelClass_PTClutch, c);
    cl.ClKind = ClKind_Converter; // without the key the owner's kind stays
    c = new4(ModelClass_PTClutch, "ClNone", &cl, "2");
    ASSERT_NE(c, nullptr) << Reports[0];
    EXPECT_EQ(param(c, "CfgIF.ClKind"), ClKind_Converter);
    del(ModelClass_PTClutch, c);

    tDLCplCfgIF cpl{2, 3}; // without its key a coupling keeps its owner's type too
    void *k = new4(ModelClass_PTGenCoupling, "Cpl", &cpl, "PowerTrain.DL.CDiff");
    ASSERT_NE(k, nullptr) << Reports[0];
    EXPECT_STREQ(prefixOf(k), "PowerTrain.DL.CDiff");
    EXPECT_EQ(param(k, "CfgIF.CplType"), 3);
    EXPECT_EQ(param(k, "CfgIF.CplPos"), 2);
    del(ModelClass_PTGenCoupling, k);

    tPTGearBoxCfgIF gb{};
    void *g = new4(ModelClass_PTGearBox, "Gb", &gb, "0",
                   "PowerTrain.Gearbox.0.GBKind = AutoNoManual\nPowerTrain.Gearbox.0.ClKind = DualFriction\n"
                   "PowerTrain.Gearbox.0.iForwardGears = 3.5 2.1 1.4 1.0\n");
    ASSERT_NE(g, nullptr) << Reports[0];
    EXPECT_STREQ(prefixOf(g), "PowerTrain.Gearbox.0");
    EXPECT_EQ(param(g, "CfgIF.GBKind"), GBKind_AutoNoManual);
    EXPECT_EQ(param(g, "CfgIF.ClKind"), ClKind_DualFriction);
    EXPECT_EQ(param(g, "CfgIF.nFGears"), 4);
    del(ModelClass_PTGearBox, g);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// The power train served by an FMU: while the simulation is not in state Simulate, the key
// "PowerTrain.Idle.UsePseudoOpState" of the vehicle data set puts the power train's target
// operation state in place of the FMU's; in Simulate, and without the key, the FMU's stands.
TEST_F(PowerTrainFMUTest, ThePseudoOperationStateStandsInOutsideSimulateOnly)
{
    tInfo *vhcl = InfoNew();
    tInfo *savedVhcl = SimCore.VhclInf;
    const int savedState = SimCore.State;
    const unsigned savedTrg = DrivMan.OperationState_trg;
    SimCore.VhclInf = vhcl;
    DrivMan.OperationState_trg = OperState_Drive;
    // The echo's OperationState output: the second of its integer outputs.
    double fmuState = 0;
    for (const tEchoVar &e : echoVars(ModelClass_PowerTrain))
        if (std::string(e.var->name) == "OperationState") fmuState = echoOutValue(e);
    ASSERT_NE(fmuState, OperState_Drive);
    const struct {
        const char *key;
        int state;
        double want;
    } cases[] = {{nullptr, SCState_StartSim, fmuState}, {"0", SCState_Idle, fmuState},
                 {"1", SCState_StartSim, OperState_Drive}, {"1", SCState_Idle, OperState_Drive},
                 {"1", SCState_Simulate, fmuState}};
    int n = 0;
    for (const auto &k : cases) {
        if (k.key != nullptr) InfoSetStr(vhcl, "PowerTrain.Idle.UsePseudoOpState", k.key);
        tPowerTrainCfgIF cfg{};
        void *h = new3(ModelClass_PowerTrain, "Pt" + std::to_string(n++), &cfg,
                       "PowerTrain.PTKind = Generic\nPowerTrain.Gearbox.0.GBKind = NoGearbox\n");
        ASSERT_NE(h, nullptr) << Reports[0];
        SimCore.State = k.state;
        tPowerTrainIF IF{};
        ASSERT_EQ(Model_OpAs<int(void *, tPowerTrainIF *, double)>(FMU_GetProxy(ModelClass_PowerTrain)->desc.Calc)(
                      h, &IF, 0.001),
                  0);
        SimCore.State = SCState_Simulate;
        EXPECT_EQ(IF.OperationState, k.want) << (k.key ? k.key : "no key") << ", state " << k.state;
        del(ModelClass_PowerTrain, h);
    }
    SimCore.VhclInf = savedVhcl;
    SimCore.State = savedState;
    DrivMan.OperationState_trg = savedTrg;
    InfoDelete(vhcl);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// Bad input in an FMU's plug-in info file makes New fail with the reader's message; a kind that
// is not in the FMU cache is reported under the class's parameter prefix.
TEST_F(PowerTrainFMUTest, BadInputMakesNewFailNamingKeyAndValue)
{
    // 43 forward gears, one more than a gear box holds
    std::string gbKeys = "PowerTrain.Gearbox.1.GBKind = Manual\nPowerTrain.Gearbox.1.ClKind = Friction\n"
                         "PowerTrain.Gearbox.1.iForwardGears =";
    for (int i = 0; i < 43; i++) gbKeys += " 2";
    gbKeys += "\n";
    const struct {
        int c;
        const char *arg4; // NULL: a New of three arguments
        const char *keys;
        std::string message;
    } cases[] = {
        {ModelClass_PTEngine, "", "PowerTrain.Engine.rotv_idle = 0\n",
         "Engine idle speed isn't allowed to be zero or negative ('0'), key 'PowerTrain.Engine.rotv_idle', file "},
        {ModelClass_PTGearBox, "1", "PowerTrain.Gearbox.1.GBKind = Automatic\n",
         "PowerTrain.Gearbox.1 Bad1: PowerTrain.Gearbox.1.GBKind = Automatic is not a valid Gearbox kind."
         ", file "},
        {ModelClass_PTGearBox, "1", "PowerTrain.Gearbox.1.GBKind = Manual\nPowerTrain.Gearbox.1.ClKind = Wet\n",
         "PowerTrain.Gearbox.1 Bad2: PowerTrain.Gearbox.1.ClKind = Wet is not a valid Clutch kind."
         ", file "},
        {ModelClass_PTClutch, "1", "PowerTrain.Clutch.1.ClKind = DualFriction\n",
         "PowerTrain.Clutch.1 Bad3: PowerTrain.Clutch.1.ClKind = DualFriction is not a valid Clutch kind"
         ", file "},
        {ModelClass_PTGenCoupling, "PowerTrain.DL.RDiff", "PowerTrain.DL.Cpl.CplType = Open\n",
         "PowerTrain.DL.Cpl Bad4: PowerTrain.DL.Cpl.CplType = Open is not a valid coupling type. Following kinds "
         "are supported: Unknown, NotLockable, Lockable, FullyActive, file "},
        {ModelClass_PTMotor, "2", "PowerTrain.Motor2.VoltageLevel = HV3\n",
         "PowerTrain.Motor2.VoltageLevel = HV3 is not a valid PowerSupply voltage level, file "},
        {ModelClass_PTMotor, "2", "PowerTrain.Motor2.Mot.TrqMap:\n\t3000 200\n\t1000 250\n",
         "PowerTrain.Motor2 Bad6: Can't initalize motor torque look-up table 'PowerTrain.Motor2.Mot.TrqMap'"
         ", file "},
        {ModelClass_PTMotor, "2", "PowerTrain.Motor2.Psi_PM = 0\n",
         "Value under the Info File Key PowerTrain.Motor2.Psi_PM must be greater zero., file "},
        {ModelClass_PTEngine, "", "PowerTrain.Engine.Crankshaft.Orientation = w-axis\n",
         "PowerTrain.Engine Bad8: PowerTrain.Engine.Crankshaft.Orientation = w-axis is not a valid crankshaft "
         "orientation, file "},
        {ModelClass_PTEngine, "", "PowerTrain.Engine.TrqFull:\n\t3000 200\n\t1000 250\n",
         "PowerTrain.Engine Bad9: Can't initalize engine full load torque look-up table "
         "'PowerTrain.Engine.TrqFull', file "},
        {ModelClass_PTGearBox, "1", gbKeys.c_str(),
         "PowerTrain.Gearbox.1 Bad10: 43 ratios in 'PowerTrain.Gearbox.1.iForwardGears', at most 42 are taken, "
         "file "},
        {ModelClass_PTDriveLine, nullptr, "PowerTrain.DL.DriveSourcePos = Middle\n",
         "PowerTrain.DL Bad11: PowerTrain.DL.DriveSourcePos = Middle is not a valid Drive Source Position. "
         "Following kinds are supported: NoPosition, Center, Front, Rear, Rear2, Rear3, Rear4, Front2, FL, FR, "
         "RL, RR, RL2, RR2, FL2, FR2, RL3, RR3, RL4, RR4, file "},
        {ModelClass_PowerTrain, nullptr, "PowerTrain.PTKind = Diesel\nPowerTrain.Gearbox.0.GBKind = NoGearbox\n",
         "PowerTrain Bad12: PowerTrain.PTKind = Diesel is not a valid Powertrain kind. Following kinds are "
         "supported: Generic, HEV_Parallel_P1, HEV_Parallel_P2, HEV_AxleSplit, HEV_PowerSplit, HEV_Serial, "
         "HEV_Any, BEV, file "},
        {ModelClass_PowerTrain, nullptr, "PowerTrain.PTKind = Generic\nPowerTrain.Gearbox.0.GBKind = CVT\n",
         "PowerTrain Bad13:  PowerTrain.Gearbox.0.GBKind = CVT is not a valid Gearbox kind. Following kinds are "
         "supported: NoGearbox, Manual, AutoWithManual, AutoNoManual, file "},
        // an idle above the maximum speed: the car waited for its start state 60 s
        {ModelClass_PTEngine, "", "PowerTrain.Engine.rotv_idle = 9000\n",
         "Value '9000' is above 8000 rpm, the engine's maximum speed ('PowerTrain.Engine.rotv_max'), key "
         "'PowerTrain.Engine.rotv_idle', file "},
    };
    int n = 0;
    for (const auto &k : cases) {
        std::vector<double> cfg(4096); // room for any configuration record, zeroed
        Reports.clear();
        const std::string kind = "Bad" + std::to_string(n++);
        const tModelClassDesc *d = echo(k.c, kind, k.keys);
        ASSERT_NE(d, nullptr);
        void *h = opsOf(k.c).make(d, Inf, cfg.data(), "Echo.Kind", k.arg4);
        EXPECT_EQ(h, nullptr) << k.keys;
        // A message that names no kind names the FMU's plug-in info file.
        std::string want = "1: " + k.message;
        if (want.back() == ' ') want += "'" + (Plugins / (kind + ".pluginfo")).string() + "'";
        EXPECT_EQ(Reports, (std::vector<std::string>{want})) << k.keys;
    }

    // Not in the cache: the prefix of the class, the clutch's without its number.
    const struct {
        int c;
        const char *arg4;
        const char *prefix;
    } lookups[] = {{ModelClass_PTClutch, "1", "PowerTrain.Clutch"},
                   {ModelClass_PTGearBox, "1", "PowerTrain.Gearbox.1"},
                   {ModelClass_PTMotor, "ISG", "PowerTrain.MotorISG."},
                   {ModelClass_PTBattery, "LV", "PowerTrain.PowerSupply.BattLV"},
                   {ModelClass_PTInverter, "3", "PowerTrain.Inverter.3"},
                   {ModelClass_PTGenCoupling, "PowerTrain.DL.FDiff", "PowerTrain.DL.FDiff"},
                   {ModelClass_PowerTrainXWD, nullptr, "PowerTrain.PTXWD"},
                   {ModelClass_PTControlOSM, nullptr, "PowerTrain.ControlOSM"}};
    InfoSetStr(Inf, "Echo.Kind", "NotFetched");
    for (const auto &l : lookups) {
        Reports.clear();
        std::vector<double> cfg(4096);
        void *h = opsOf(l.c).make(&FMU_GetProxy(l.c)->desc, Inf, cfg.data(), "Echo.Kind", l.arg4);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(Reports, (std::vector<std::string>{std::string("1: Internal error, FMU lookup failed: ") + l.prefix +
                                                     "::NotFetched"}));
    }
}

} // namespace
