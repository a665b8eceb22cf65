// Tests of the modular power train: the example car's topology drives as the fixed generic
// power train does; the link semantics (sums, truncated int sums, map references, the order of
// the components); every variable of the class tables can be named in a topology; bad
// topologies fail with their messages; the registry's rules; the start set-up reports a
// failing component; a universal model kind of our own, registered as a user project does,
// takes its parameters and maps and feeds the components linked to it.
#include "tests/vehicle/pt/PT_TestUtil.h"

#include "core/num/LM.h"
#include "vehicle/pt/arch/PT_Modular.h"

#include <cmath>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

const char *const TopologyFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/Topology/MidSizeCar_Generic";
const char *const BEVFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCarBEV";
const char *const BEVTopologyFile = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/Topology/MidSizeCarBEV";

std::string readFile(const char *path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class ModularTest : public PTFixture {
  protected:
    struct tSample {
        double v, rpm, trqRear;
        int gear;
    };

    // The example car from 30 km/h in 2nd gear: into Drive, full throttle for 2 s, a third of
    // it for 1 s, then coasting for 1 s; a sample every 0.1 s.
    std::vector<tSample> drive(tInfo *inf)
    {
        std::vector<tSample> out;
        EXPECT_EQ(PowerTrain_New(inf), 0) << joined(Reports);
        const double v0 = 30 / 3.6;
        EXPECT_EQ(start(v0, 2, 2.10, 3.70), 0);
        EXPECT_TRUE(toDrive(2));
        for (double gas : {1.0, 1.0, 1.0 / 3, 0.0}) {
            VehicleControl.Gas = gas;
            for (int k = 0; k < 10; k++) {
                EXPECT_TRUE(run(0.1));
                out.push_back({car.v, PowerTrain.IF.Engine_rotv * PT_Rad2Rpm,
                               PowerTrain.IF.WheelOut[2].Trq_Drive + PowerTrain.IF.WheelOut[3].Trq_Drive,
                               PowerTrain.IF.GearNo});
            }
        }
        return out;
    }
    // The battery-electric example from rest: key with the brake pressed until Drive, full
    // pedal for 3 s, then 1 s of coasting (the motors drag regeneratively); a sample every
    // 0.1 s with the front and rear drive torques and the high-voltage battery's current.
    struct tBEVSample {
        double v, trqFront, trqRear, current;
    };
    // The battery-electric car of inf built and started from rest, the key turned with the
    // brake pressed until Drive, then the brake released; false when it fails on the way.
    bool bevToDrive(tInfo *inf)
    {
        if (PowerTrain_New(inf) != 0 || start(0, 1, 1, 3.6) != 0) return false;
        VehicleControl.Key = 4;
        VehicleControl.Brake = 0.5;
        for (int i = 0; i < 3000 && PowerTrain.IF.OperationState != OperState_Drive; i++)
            if (!cycle()) return false;
        VehicleControl.Brake = 0;
        return PowerTrain.IF.OperationState == OperState_Drive;
    }
    std::vector<tBEVSample> driveBEV(tInfo *inf)
    {
        std::vector<tBEVSample> out;
        EXPECT_TRUE(bevToDrive(inf)) << joined(Reports);
        for (double gas : {1.0, 1.0, 1.0, 0.0}) {
            VehicleControl.Gas = gas;
            for (int k = 0; k < 10; k++) {
                EXPECT_TRUE(run(0.1));
                const tPTWheelOut *w = PowerTrain.IF.WheelOut;
                out.push_back({car.v, w[0].Trq_Drive + w[1].Trq_Drive, w[2].Trq_Drive + w[3].Trq_Drive,
                               PowerTrain.PowerSupply.BattHV.Current});
            }
        }
        return out;
    }
    tInfo *bevCar(const std::string &text = "")
    {
        return exampleCar(text, BEVFile);
    }

    // Back to a standing stand-in vehicle and a power train not yet built.
    void reset()
    {
        PowerTrain_Delete();
        PowerTrain_Init();
        car = tStandIn{};
        for (tWheel &w : wheel) w = tWheel{};
        VehicleControl = tVehicleControl{};
        SimCore.Time = 0;
        SimCore.State = SCState_Simulate;
    }

    // Reads the topology of text (lists and connections) without creating the components.
    int readTopology(const std::string &text)
    {
        tInfo *inf = info(text);
        for (int mc = 0; mc < PTMC_nSlots; mc++) // own copies of the arrays, as New takes them
            EXPECT_EQ(ModularPT_CopyTable(&MyPTModular.Proxy[mc], ModularPT_GetProxy(mc)), 0);
        int rc = PT_Modular_CreateSimScheduler(inf, &MyPTModular.CtrlUnit, "PowerTrain.CtrlUnit");
        if (rc == 0) rc = PT_Modular_CreateSimScheduler(inf, &MyPTModular.MechComp, "PowerTrain.MechComp");
        if (rc == 0) rc = PT_Modular_ReadModelConnectionsFromInf(inf, "MechComp");
        if (rc == 0) rc = PT_Modular_ReadModelConnectionsFromInf(inf, "CtrlUnit");
        return rc;
    }
    void TearDown() override
    {
        PT_Modular_Delete(nullptr); // what readTopology read
        PTFixture::TearDown();
    }
    static tModularPTLink &inputLink(int mc, int id, int row)
    {
        return GetPointerToLinkFromMC(mc, id)->Input[row];
    }
};

// The example car's generic power train and its modular topology drive the same profile: speed,
// engine speed, gear and rear drive torque agree within 0.5 % (of the torque's range for the
// torque, which passes through zero when the throttle is lifted).
TEST_F(ModularTest, ExampleCarTopologyDrivesAsTheFixedGenericPowerTrain)
{
    const std::vector<tSample> fixed = drive(exampleCar());
    ASSERT_TRUE(Reports.empty()) << joined(Reports);
    reset();
    const std::vector<tSample> modular = drive(exampleCar(readFile(TopologyFile)));
    ASSERT_TRUE(Reports.empty()) << joined(Reports);
    EXPECT_EQ(powerTrain.CfgIF.PTKind, 9) << "built as a topology";
    ASSERT_EQ(fixed.size(), modular.size());
    double trqMax = 0;
    for (const tSample &s : fixed) trqMax = std::max(trqMax, std::fabs(s.trqRear));
    ASSERT_GT(trqMax, 500.0) << "full throttle in 2nd gear";
    for (size_t i = 0; i < fixed.size(); i++) {
        SCOPED_TRACE("sample " + std::to_string(i));
        EXPECT_NEAR(modular[i].v, fixed[i].v, 0.005 * fixed[i].v);
        EXPECT_NEAR(modular[i].rpm, fixed[i].rpm, 0.005 * fixed[i].rpm);
        EXPECT_EQ(modular[i].gear, fixed[i].gear);
        EXPECT_NEAR(modular[i].trqRear, fixed[i].trqRear, 0.005 * trqMax);
    }
    EXPECT_GT(fixed.back().v, 30 / 3.6 + 3) << "the car gained speed";
}

// The battery-electric example and its topology: speed, the axles' drive torques and the
// battery current agree within 0.5 % (of their ranges for the torques and the current, which
// change sign when the pedal is lifted). The current differs by some 0.04 A of 250 A: the
// battery control unit and the supply come first in the topology and see the inverters' power
// of the previous sub-step.
TEST_F(ModularTest, BEVTopologyDrivesAsTheFixedBatteryElectricPowerTrain)
{
    const std::vector<tBEVSample> fixed = driveBEV(bevCar());
    ASSERT_TRUE(Reports.empty()) << joined(Reports);
    reset();
    const std::vector<tBEVSample> modular = driveBEV(bevCar(readFile(BEVTopologyFile)));
    ASSERT_TRUE(Reports.empty()) << joined(Reports);
    EXPECT_EQ(powerTrain.CfgIF.PTKind, 9) << "built as a topology";
    ASSERT_EQ(fixed.size(), modular.size());
    double tf = 0, tr = 0, cur = 0;
    for (const tBEVSample &s : fixed)
        tf = std::max(tf, std::fabs(s.trqFront)), tr = std::max(tr, std::fabs(s.trqRear)), cur = std::max(cur, std::fabs(s.current));
    ASSERT_GT(tf, 500.0);
    ASSERT_GT(tr, 500.0);
    for (size_t i = 0; i < fixed.size(); i++) {
        SCOPED_TRACE("sample " + std::to_string(i));
        EXPECT_NEAR(modular[i].v, fixed[i].v, 0.005 * fixed[i].v);
        EXPECT_NEAR(modular[i].trqFront, fixed[i].trqFront, 0.005 * tf);
        EXPECT_NEAR(modular[i].trqRear, fixed[i].trqRear, 0.005 * tr);
        EXPECT_NEAR(modular[i].current, fixed[i].current, 0.005 * cur);
    }
    EXPECT_GT(fixed.back().v, 10.0) << "the car gained speed";
}

// The ratio inputs of the control are the products along the starter's torque path: clutch,
// gear box and the driveline's ratio from drive input 0 to each wheel. Coasting at the end of
// the drive, 2nd gear 2.10 and the rear axle 3.70 reach the rear wheels divided by their
// efficiencies 0.97 and 0.95 (the torque flows back), the clutch closed; the front wheels get
// nothing.
TEST_F(ModularTest, RatiosToTheWheelsAreTheProductsAlongTheTorquePath)
{
    drive(exampleCar(readFile(TopologyFile)));
    ASSERT_TRUE(Reports.empty()) << joined(Reports);
    const tPTCtrlMotorIn &isg = PowerTrain.Control.ISGIn;
    const double chain = PowerTrain.Clutch[0].i_TrqIn2Out * PowerTrain.GearBox.IF[0].i_TrqIn2Out;
    for (int w = 0; w < 4; w++) {
        SCOPED_TRACE("wheel " + std::to_string(w));
        EXPECT_DOUBLE_EQ(isg.i_M2W[w], chain * PowerTrain.DriveLine.DriveOut[0].i_D2W[w]);
    }
    EXPECT_EQ(isg.i_M2W[0], 0.0);
    EXPECT_EQ(isg.i_M2W[1], 0.0);
    ASSERT_LT(PowerTrain.Engine.Trq, 0.0) << "coasting";
    EXPECT_NEAR(isg.i_M2W[2] + isg.i_M2W[3], 2.10 * 3.70 / (0.97 * 0.95), 1e-6);
}

// Link semantics: a destination fed by several entries sums them; an int destination sums with
// truncation after each source (1.7 + 1.7 gives 2, not 3), a double one keeps the sign of a
// zero sum (-0 + -0 is -0); a map destination takes the first source's map; a parameter is
// always the configuration's.
TEST_F(ModularTest, LinksSumTruncateOrTakeTheFirstMap)
{
    ASSERT_EQ(readTopology("PowerTrain.MechComp.0.ModelClass = PTPowerSupply\n"
                           "PowerTrain.MechComp.1.ModelClass = PTGearbox 0\n"
                           "PowerTrain.MechComp.1.Input.0 = Trq_in TrqShaft_out PTMotor 0\n"
                           "PowerTrain.MechComp.1.Input.1 = GearNoTrg i_TrqIn2Out PTClutch 0\n"
                           "PowerTrain.MechComp.1.Input.2 = Trq_in TrqShaft_out PTMotor 1\n"
                           "PowerTrain.MechComp.1.Input.3 = GearNoTrg i_TrqIn2Out PTClutch 1\n"
                           "PowerTrain.MechComp.2.ModelClass = PTClutch 2\n"
                           "PowerTrain.MechComp.2.Input.0 = CfgIF.ClKind GearNo PTGearbox 0\n"
                           "PowerTrain.CtrlUnit.0.ModelClass = PTEngineCU\n"
                           "PowerTrain.CtrlUnit.0.Input.CfgIF.0 = CfgIF.TrqFull CfgIF.TrqFull PTEngine\n"
                           "PowerTrain.CtrlUnit.0.Input.CfgIF.1 = CfgIF.TrqFull CfgIF.Engine.TrqFull PTControl\n"),
              0)
        << joined(Reports);
    const tModularPTLinkList *gb = GetPointerToLinkFromMC(PTMC_Gearbox, 0);
    ASSERT_EQ(gb->nInput, 2) << "one link per destination";
    powerTrain.Motor[0].Trq_out = 120;
    powerTrain.Motor[1].Trq_out = 30;
    PowerTrain.Clutch[0].i_TrqIn2Out = PowerTrain.Clutch[1].i_TrqIn2Out = 1.7;
    SetValue(gb->Input, 0);
    SetValue(gb->Input, 1);
    EXPECT_EQ(PowerTrain.GearBox.IF[0].Trq_in, 150.0);
    EXPECT_EQ(PowerTrain.GearBox.IF[0].GearNoTrg, 2);
    // The sum is the sources' own: two torques of -0 give -0, as -0 + -0 does.
    powerTrain.Motor[0].Trq_out = powerTrain.Motor[1].Trq_out = -0.0;
    SetValue(gb->Input, 0);
    EXPECT_TRUE(std::signbit(PowerTrain.GearBox.IF[0].Trq_in));
    powerTrain.Motor[0].Trq_out = powerTrain.Motor[1].Trq_out = 0;
    // A parameter named by an "Input" entry is the configuration's field, not a field at that
    // offset in the interface record (there the clutch's pointer to its configuration).
    PowerTrain.GearBox.IF[0].GearNo = 3;
    tPTClutchCfgIF *const clCfg = PowerTrain.Clutch[2].CfgIF;
    SetValue(GetPointerToLinkFromMC(PTMC_Clutch, 2)->Input, 0);
    EXPECT_EQ(powerTrain.Clutch[2].CfgIF.ClKind, 3);
    EXPECT_EQ(PowerTrain.Clutch[2].CfgIF, clCfg);
    powerTrain.Clutch[2].CfgIF.ClKind = 0;
    PowerTrain.GearBox.IF[0].GearNo = 0;
    tLinMap *a = reinterpret_cast<tLinMap *>(0x1000), *b = reinterpret_cast<tLinMap *>(0x2000);
    powerTrain.Engine.CfgIF.TrqFull = a;
    powerTrain.Control.CfgIF.Engine.TrqFull = b;
    const tModularPTLinkList *ecu = GetPointerToLinkFromMC(PTMC_EngineCU, -1);
    ASSERT_EQ(ecu->nCfg, 1);
    SetValue(ecu->Cfg, 0);
    EXPECT_EQ(powerTrain.EngineCU.CfgIF.TrqFull, a);
    powerTrain.Engine.CfgIF.TrqFull = powerTrain.Control.CfgIF.Engine.TrqFull = nullptr;
    powerTrain.EngineCU.CfgIF.TrqFull = nullptr;
}

// Every variable of every class table can be named: each class's inputs and parameters fed from
// themselves, every output feeding one sink of a universal component; the whole reads without
// a message.
TEST_F(ModularTest, EveryTableVariableCanBeLinkedByName)
{
    std::string t;
    int n = 0;
    std::string sinkIn, sinkCfg;
    int kIn = 0;
    for (int mc = 1; mc < PTMC_nSlots; mc++) {
        const tModularPTProxy &p = *ModularPT_GetProxy(mc);
        ASSERT_TRUE(p.Registered) << mc;
        ASSERT_GT(p.nVars, 0) << mc;
        const bool single = ModularPT_IdValid(mc, -1) && !ModularPT_IdValid(mc, 0);
        const std::string self = std::string(PTModelClass2Str(mc)) + (single ? "" : " 0");
        const std::string pre = "PowerTrain.MechComp." + std::to_string(n) + ".";
        t += pre + "ModelClass = " + self + "\n";
        int ki = 0, kc = 0;
        for (int i = 0; i < p.nVars; i++) {
            const tModularPTIFVar &v = p.Vars[i];
            const std::string link = std::string(v.Name) + " " + v.Name + " " + self + "\n";
            if (v.Dir == PTDir_Param)
                t += pre + "Input.CfgIF." + std::to_string(kc++) + " = " + link;
            else if (v.Dir & PTDir_In)
                t += pre + "Input." + std::to_string(ki++) + " = " + link;
            else
                sinkIn += "PowerTrain.MechComp.%SINK%.Input." + std::to_string(kIn++) + " = Input0 " + v.Name + " " + self + "\n";
        }
        n++;
    }
    t += "PowerTrain.MechComp." + std::to_string(n) + ".ModelClass = PTUniversalMC 1\n";
    for (size_t at; (at = sinkIn.find("%SINK%")) != std::string::npos;) sinkIn.replace(at, 6, std::to_string(n));
    t += sinkIn;
    catchReports();
    EXPECT_EQ(readTopology(t), 0);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
    const tModularPTLinkList *sink = GetPointerToLinkFromMC(PTMC_UniversalMC, 1);
    ASSERT_EQ(sink->nInput, 1);
    EXPECT_EQ(sink->Input[0].nSrc, kIn);
}

// Sizes of the tables and the registry's naming rules.
TEST_F(ModularTest, ClassNamesAndTableSizes)
{
    EXPECT_EQ(GetMCFromString("PTGearbox"), PTMC_Gearbox);
    EXPECT_EQ(GetMCFromString("PTGearBox"), PTMC_None);
    EXPECT_EQ(GetMCFromString("PTInverter"), PTMC_Inverter);
    EXPECT_STREQ(PTModelClass2Str(0), "");
    EXPECT_STREQ(PTModelClass2Str(16), "");
    for (int mc = 1; mc < PTMC_nSlots; mc++) EXPECT_EQ(GetMCFromString(PTModelClass2Str(mc)), mc);
    const struct {
        int mc, n;
    } sizes[] = {{PTMC_Gearbox, 4 + 2 * 42 + 10 + 25}, {PTMC_Clutch, 12}, {PTMC_FreeEnd, 4},
                 {PTMC_UniversalMC, 4 * 128 + 4 * 10}};
    for (const auto &s : sizes) EXPECT_EQ(ModularPT_GetProxy(s.mc)->nVars, s.n) << PTModelClass2Str(s.mc);
    // One field as input and output under one name (the clutch position of the transmission
    // control), output only in the control's table.
    const tModularPTIFVar *tcu = ModularPT_LookupVar(ModularPT_GetProxy(PTMC_TransmCU), "ClutchOut.3.Pos", 7);
    const tModularPTIFVar *ctl = ModularPT_LookupVar(ModularPT_GetProxy(PTMC_Control), "ClutchOut.3.Pos", 7);
    ASSERT_TRUE(tcu != nullptr && ctl != nullptr);
    EXPECT_EQ(tcu->Dir, PTDir_InOut);
    EXPECT_EQ(ctl->Dir, PTDir_Out);
    const tModularPTIFVar *ld = ModularPT_LookupVar(ModularPT_GetProxy(PTMC_MotorCU), "CfgIF.Motor.m5.PMSM.L_d", 7);
    ASSERT_NE(ld, nullptr);
    EXPECT_STREQ(ld->Unit, "Vs/A");
    EXPECT_EQ(ld->Offset, static_cast<int>(reinterpret_cast<char *>(&powerTrain.MotorCU.CfgIF.Motor[5].L_d) -
                                           reinterpret_cast<char *>(&powerTrain.MotorCU.CfgIF)));
    EXPECT_EQ(ModularPT_LookupVar(ModularPT_GetProxy(PTMC_Clutch), "Trq_in", PTDir_Param), nullptr);
}

// A label says what its field holds: the engine's fuel density is read in kg/l (0.75 by default,
// a fuel of 750 kg/m^3), and the links of a topology compare units by these labels.
TEST_F(ModularTest, TheFuelDensityIsLabelledInTheUnitItIsReadIn)
{
    const tModularPTIFVar *d =
        ModularPT_LookupVar(ModularPT_GetProxy(PTMC_Engine), "CfgIF.FuelDensity", PTDir_Param);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->Unit, "kg/l");
    EXPECT_EQ(d->Offset,
              static_cast<int>(reinterpret_cast<char *>(&powerTrain.Engine.CfgIF.FuelDensity) -
                               reinterpret_cast<char *>(&powerTrain.Engine.CfgIF)));
}

// Every name of every class table is found, as the variable it names, in the table and in a
// copy of it; a name one character longer or shorter is found only where the table has it
// (found by a plain search of the table), and a table without its index is searched.
TEST_F(ModularTest, EveryNameIsFoundInItsTableAndItsCopy)
{
    auto plainSearch = [](const tModularPTProxy &t, const std::string &name) -> const tModularPTIFVar * {
        for (int i = 0; i < t.nVars; i++)
            if (name == t.Vars[i].Name) return &t.Vars[i];
        return nullptr;
    };
    int nNames = 0;
    for (int mc = 1; mc < PTMC_nSlots; mc++) {
        const tModularPTProxy &t = *ModularPT_GetProxy(mc);
        tModularPTProxy copy{};
        ASSERT_EQ(ModularPT_CopyTable(&copy, &t), 0);
        ASSERT_NE(copy.Vars, t.Vars);
        for (int i = 0; i < t.nVars; i++) {
            const std::string name = t.Vars[i].Name;
            EXPECT_EQ(ModularPT_LookupVar(&t, name.c_str(), 7), &t.Vars[i]) << PTModelClass2Str(mc) << " " << name;
            EXPECT_EQ(ModularPT_LookupVar(&copy, name.c_str(), 7), &copy.Vars[i]) << name;
            EXPECT_EQ(ModularPT_LookupVar(&t, name.c_str(), t.Vars[i].Dir), &t.Vars[i]) << name;
            EXPECT_EQ(ModularPT_LookupVar(&t, name.c_str(), 7 & ~t.Vars[i].Dir), nullptr) << name;
            for (const std::string &near : {name + "x", name + "0", name.substr(0, name.size() - 1), "x" + name})
                EXPECT_EQ(ModularPT_LookupVar(&t, near.c_str(), 7), plainSearch(t, near)) << near;
            nNames++;
        }
        tModularPTProxy plain = copy; // the same variables without the index
        plain.ByName = nullptr;
        EXPECT_EQ(ModularPT_LookupVar(&plain, t.Vars[t.nVars - 1].Name, 7), &copy.Vars[t.nVars - 1]);
        EXPECT_EQ(ModularPT_LookupVar(&plain, "", 7), nullptr);
        ModularPT_FreeTable(&copy);
        EXPECT_EQ(copy.Vars, nullptr);
        EXPECT_EQ(copy.nVars, 0);
    }
    EXPECT_GT(nNames, 5000); // the tables are what the topologies name
}

// The name suggestion: the edit distance by its closed cases, the closest names in table order
// (at most five), and a name that exists but not where it was typed.
TEST_F(ModularTest, SuggestionsOfferTheClosestNames)
{
    const struct {
        const char *a, *b;
        int d;
    } cases[] = {{"kitten", "sitting", 3}, {"", "abc", 3}, {"abc", "", 3}, {"Trq_In", "Trq_in", 1},
                 {"rotv", "rotv", 0}, {"ab", "ba", 2}};
    for (const auto &c : cases) EXPECT_EQ(ModularPT_Levenshtein(c.a, c.b), c.d) << c.a << " " << c.b;
    catchReports();
    GetStringSuggestion("Voltage_", ModularPT_GetProxy(PTMC_Motor));
    std::vector<std::string> r = takeReports();
    const std::vector<std::string> want = {"You typed: Voltage_", "Did you mean: Voltage_d", "Did you mean: Voltage_q",
                                           "Did you mean: Voltage_u", "Did you mean: Voltage_v", "Did you mean: Voltage_w"};
    ASSERT_EQ(r.size(), want.size()) << joined(r);
    for (size_t i = 0; i < want.size(); i++) EXPECT_NE(r[i].find(want[i]), std::string::npos) << r[i];
    GetStringSuggestion("rotv", ModularPT_GetProxy(PTMC_Motor));
    r = takeReports();
    ASSERT_EQ(r.size(), 2u) << joined(r);
    EXPECT_NE(r[1].find("\"rotv\" is not part of this component"), std::string::npos) << r[1];
}

// The tables are made at the first request, not by the power train's start-up: a program whose
// vehicle has no modular power train never pays for them. Asking for any class fills all
// fifteen, once.
TEST_F(ModularTest, TablesAreMadeAtTheFirstRequest)
{
    tModularPTProxy *gearbox = ModularPT_GetProxy(PTMC_Gearbox);
    const int n = gearbox->nVars;
    ModularPT_Cleanup();
    PowerTrain_Init();
    EXPECT_FALSE(gearbox->Registered);
    catchReports();
    EXPECT_TRUE(ModularPT_GetProxy(PTMC_Clutch)->Registered);
    EXPECT_TRUE(gearbox->Registered);
    EXPECT_EQ(gearbox->nVars, n);
    EXPECT_EQ(ModularPT_GetProxy(PTMC_Gearbox), gearbox);
    EXPECT_EQ(gearbox->nVars, n);
    EXPECT_EQ(takeReports().size(), 0u); // no class registered twice
}

// Adding to a registered table: an input over an output of the same field merges the
// directions, of another field it is refused with a warning, a parameter is never redefined; the
// array grows 9, 18, 36. The fixture registers the tables anew afterwards.
TEST_F(ModularTest, RegistryMergesDirectionsAndRefusesRedefinitions)
{
    catchReports();
    ModularPT_GetProxy(PTMC_FreeEnd); // the tables, made at the first request
    ModularPT_RegisterProxy(PTMC_FreeEnd, nullptr);
    EXPECT_TRUE(anyReportHas(takeReports(), "ModularPT_Register_Proxy(): redefine already-registered PTFreeEnd-proxy"));
    ModularPT_AddOutput(PTMC_FreeEnd, "x", "Nm", DDict_Double, 8);
    ModularPT_AddInput(PTMC_FreeEnd, "x", "Nm", DDict_Double, 8);
    ModularPT_AddInput(PTMC_FreeEnd, "x", "Nm", DDict_Double, 16);
    ModularPT_AddParam(PTMC_FreeEnd, "p", "", DDict_Int, 0);
    ModularPT_AddParam(PTMC_FreeEnd, "p", "", DDict_Int, 0);
    const tModularPTProxy *p = ModularPT_GetProxy(PTMC_FreeEnd);
    ASSERT_EQ(p->nVars, 2);
    EXPECT_EQ(p->Vars[0].Dir, PTDir_InOut);
    EXPECT_EQ(p->Vars[0].Offset, 8);
    const std::vector<std::string> r = takeReports();
    ASSERT_EQ(r.size(), 2u) << joined(r);
    EXPECT_TRUE(anyReportHas(r, "ModularPT_AddInput(PTFreeEnd::x): Invalid redefinition"));
    EXPECT_TRUE(anyReportHas(r, "ModularPT_AddParam(PTFreeEnd::p): Invalid redefinition"));
    for (int i = 2; i < 19; i++) {
        ModularPT_AddInput(PTMC_FreeEnd, ("v" + std::to_string(i)).c_str(), "", DDict_Double, 8 * i);
        if (i == 9) {
            EXPECT_EQ(p->Capacity, 18) << "the tenth variable doubles 9";
        }
    }
    EXPECT_EQ(p->Capacity, 36);
    // Names added out of their order ("v10" before "v2") are still found, and a redefinition
    // of an early one after the growth still refused.
    for (int i = 2; i < 19; i++) {
        const std::string v = "v" + std::to_string(i);
        const tModularPTIFVar *found = ModularPT_LookupVar(p, v.c_str(), 7);
        ASSERT_NE(found, nullptr) << v;
        EXPECT_EQ(found->Offset, 8 * i);
    }
    EXPECT_EQ(ModularPT_LookupVar(p, "v1", 7), nullptr);
    EXPECT_EQ(ModularPT_LookupVar(p, "v19", 7), nullptr);
    ModularPT_AddOutput(PTMC_FreeEnd, "v3", "", DDict_Double, 8 * 3);
    EXPECT_EQ(ModularPT_LookupVar(p, "v3", 7)->Dir, PTDir_InOut);
    ModularPT_AddParam(PTMC_FreeEnd, "v4", "", DDict_Double, 8 * 4);
    EXPECT_TRUE(anyReportHas(takeReports(), "ModularPT_AddParam(PTFreeEnd::v4): Invalid redefinition"));
    ModularPT_AddOutput(PTMC_FreeEnd, "x", "Nm", DDict_Double, 8);
    EXPECT_EQ(p->nVars, 19);
    EXPECT_EQ(takeReports().size(), 0u);
    ModularPT_Cleanup();
    ModularPT_Cleanup();
    EXPECT_FALSE(p->Registered);
    ModularPT_AddInput(PTMC_FreeEnd, "late", "", DDict_Double, 0);
    EXPECT_TRUE(anyReportHas(takeReports(), "ModularPT_AddInput(PTFreeEnd::late): Modelclass proxy not registered"));
    Powertrain_ModularPT_Init();
}

// The component and link lines are their values' words without the comment: a comment glued to
// a link's class made it a class that is not there. Words behind the id are said, naming the
// key.
TEST_F(ModularTest, ComponentAndLinkLinesLeaveTheCommentOutAndSayWordsBehindTheirFields)
{
    const struct {
        const char *clutch, *input, *warned; // warned: NULL none
    } cases[] = {
        {"PTClutch 0", "Trq_in TrqShaft_out PTMotor#from the motor", nullptr},
        {"PTClutch 0 1", "Trq_in TrqShaft_out PTMotor 0",
         "1: Words '1' behind the last field are ignored, key 'PowerTrain.MechComp.1.ModelClass', file "
         "'(memory block)'"},
        {"PTClutch 0", "Trq_in TrqShaft_out PTMotor 0 Trq",
         "1: Words 'Trq' behind the last field are ignored, key 'PowerTrain.MechComp.1.Input.0', file "
         "'(memory block)'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.clutch) + " | " + c.input);
        EXPECT_EQ(readTopology(std::string("PowerTrain.MechComp.0.ModelClass = PTPowerSupply\n"
                                           "PowerTrain.MechComp.1.ModelClass = ") +
                               c.clutch + "\nPowerTrain.MechComp.1.Input.0 = " + c.input +
                               "\nPowerTrain.MechComp.2.ModelClass = PTDriveline\n"),
                  0);
        EXPECT_EQ(takeReports(), c.warned != nullptr ? std::vector<std::string>{c.warned}
                                                     : std::vector<std::string>{});
        const tModularPTLinkList *cl = GetPointerToLinkFromMC(PTMC_Clutch, 0);
        EXPECT_TRUE(cl != nullptr && cl->nInput == 1 && cl->Input[0].SrcClass[0] == PTMC_Motor);
        PT_Modular_Delete(nullptr);
    }
}

// Bad topologies: each fails the build with its message, and nothing of it survives.
TEST_F(ModularTest, BadTopologiesFailWithTheirMessages)
{
    const std::string base = "PowerTrain.MechComp.0.ModelClass = PTPowerSupply\n"
                             "PowerTrain.MechComp.2.ModelClass = PTDriveline\n";
    const struct {
        const char *what, *text;
        std::vector<const char *> messages;
    } cases[] = {
        {"class word in the wrong case", "PowerTrain.MechComp.1.ModelClass = PTclutch 0\n",
         {"PowerTrain.MechComp.1.ModelClass: ModelClass: \"PTclutch\", not found., file "}},
        {"id beyond the class's range", "PowerTrain.MechComp.1.ModelClass = PTGearbox 12\n",
         {"ModelClass PTGearbox, Id 12 invalid (too small or too big)"}},
        {"id for a single instance", "PowerTrain.MechComp.1.ModelClass = PTEngine 0\n",
         {"ModelClass PTEngine, Id 0 invalid (too small or too big)"}},
        {"gap in the components",
         "PowerTrain.MechComp.1.ModelClass = PTClutch 0\nPowerTrain.MechComp.4.ModelClass = PTClutch 1\n",
         {"Component chain is split, missing part number is 3."}},
        {"gap in the inputs",
         "PowerTrain.MechComp.1.ModelClass = PTClutch 0\n"
         "PowerTrain.MechComp.1.Input.0 = Trq_in TrqShaft_out PTMotor 0\n"
         "PowerTrain.MechComp.1.Input.2 = Pos ClutchOut.0.Pos PTTransmCU\n",
         {"Input chain is split, missing part number is PowerTrain.MechComp.1.Input.1."}},
        {"variable name in the wrong case",
         "PowerTrain.MechComp.1.ModelClass = PTClutch 0\n"
         "PowerTrain.MechComp.1.Input.0 = Trq_In TrqShaft_out PTMotor 0\n",
         {"You typed: Trq_In", "Did you mean: Trq_in",
          "PowerTrain.MechComp.1.Input.0: Could not find source variable or interface for variable: Trq_In."}},
        {"unit mismatch",
         "PowerTrain.MechComp.1.ModelClass = PTClutch 0\n"
         "PowerTrain.MechComp.1.Input.0 = Trq_in rotv PTMotor 0\n",
         {"Unit mismatch: PowerTrain.MechComp.1.Input.0: \"rotv\": Unit \"rad/s\" does not match \"Nm\" of Input \"Trq_in\"."}},
        {"map feeding a number",
         "PowerTrain.MechComp.1.ModelClass = PTClutch 0\n"
         "PowerTrain.MechComp.1.Input.0 = Trq_in CfgIF.TrqFull PTEngine\n",
         {"Type mismatch: PowerTrain.MechComp.1.Input.0: \"CfgIF.TrqFull\" and \"Trq_in\" are not both maps."}},
        {"unknown source class",
         "PowerTrain.MechComp.1.ModelClass = PTClutch 0\n"
         "PowerTrain.MechComp.1.Input.0 = Trq_in Trq PTMotr 0\n",
         {"PowerTrain.MechComp.1.Input.0: ModelClass: PTMotr not found., file "}},
        {"duplicate component",
         "PowerTrain.MechComp.1.ModelClass = PTClutch 0\nPowerTrain.MechComp.3.ModelClass = PTClutch 0\n",
         {"PowerTrain.MechComp.1 has a duplicate in PowerTrain.MechComp"}},
        {"power supply not first",
         "PowerTrain.MechComp.0.ModelClass = PTGearbox 0\nPowerTrain.MechComp.1.ModelClass = PTPowerSupply\n"
         "PowerTrain.MechComp.2.ModelClass = PTDriveline\n",
         {"PowerTrain.MechComp.0.ModelClass has to be the PowerSupply, please move or add the Powersupply., file "}},
        {"control unit among the mechanical components", "PowerTrain.MechComp.1.ModelClass = PTEngineCU\n",
         {"PowerTrain.MechComp.1.ModelClass is not a mechanical component, file "}},
        {"mechanical component among the control units",
         "PowerTrain.MechComp.1.ModelClass = PTClutch 0\nPowerTrain.CtrlUnit.0.ModelClass = PTGearbox 0\n",
         {"PowerTrain.CtrlUnit.0.ModelClass is not a control unit, file "}},
        {"torque links in a cycle",
         "PowerTrain.MechComp.1.ModelClass = PTClutch 0\n"
         "PowerTrain.MechComp.1.Input.0 = Trq_in Trq_out PTGearbox 0\n"
         "PowerTrain.MechComp.3.ModelClass = PTGearbox 0\n"
         "PowerTrain.MechComp.3.Input.0 = Trq_in Trq_out PTClutch 0\n",
         {"The torque links of the power train form a cycle: PowerTrain.MechComp.3.Input.0 "
          "(Trq_in from Trq_out of PTClutch 0) -> PowerTrain.MechComp.1.Input.0 (Trq_in from "
          "Trq_out of PTGearbox 0), key 'PowerTrain.MechComp.3.Input.0'"}},
        {"speed fed from the component itself",
         "PowerTrain.MechComp.1.ModelClass = PTClutch 0\n"
         "PowerTrain.MechComp.1.Input.0 = rotv_out rotv_in PTClutch 0\n",
         {"The speed links of the power train form a cycle: PowerTrain.MechComp.1.Input.0 "
          "(rotv_out from rotv_in of PTClutch 0)"}},
        // The second source of one destination closes the cycle: its own entry is named.
        {"second source of a torque input from the component itself",
         "PowerTrain.MechComp.1.ModelClass = PTClutch 0\n"
         "PowerTrain.MechComp.1.Input.0 = Pos ClutchOut.0.Pos PTTransmCU\n"
         "PowerTrain.MechComp.1.Input.1 = Trq_in TrqShaft_out PTMotor 0\n"
         "PowerTrain.MechComp.1.Input.2 = Trq_in Trq_out PTClutch 0\n",
         {"The torque links of the power train form a cycle: PowerTrain.MechComp.1.Input.2 "
          "(Trq_in from Trq_out of PTClutch 0), key 'PowerTrain.MechComp.1.Input.2'"}},
        {"source not in the topology",
         "PowerTrain.MechComp.1.ModelClass = PTClutch 0\n"
         "PowerTrain.MechComp.1.Input.0 = Trq_in TrqShaft_out PTMotor 3\n",
         {"Source modelclass not found in PowerTrain.MechComp.1.Input.0. Component is not defined or there is a gap in the component chain."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.text;
        if (text.find("MechComp.0.") == std::string::npos) text = base + text;
        tInfo *inf = exampleCar(text);
        catchReports();
        powerTrain.CfgIF.nWheels = 4;
        EXPECT_EQ(PT_Modular_New(inf, &powerTrain.CfgIF, nullptr), nullptr);
        const std::vector<std::string> r = takeReports();
        for (const char *m : c.messages) EXPECT_TRUE(anyReportHas(r, m)) << m << "\n" << joined(r);
        EXPECT_EQ(MyPTModular.MechComp.Count, 0);
        EXPECT_EQ(powerTrain.Clutch[0].K.Handle, nullptr);
        EXPECT_EQ(powerTrain.GearBox[0].K.Handle, nullptr);
        EXPECT_EQ(powerTrain.DriveLine.K.Handle, nullptr);
    }
}

// The class and connection values of a topology hold their ids as the parameter reader takes
// a whole number, and every refusal names its key and file: an id with a tail ("0x") was read
// as its leading digits, one of four digits as its first three.
TEST_F(ModularTest, TopologyIdsAreWholeNumbersNamedByKey)
{
    const std::string base = "PowerTrain.MechComp.0.ModelClass = PTPowerSupply\n"
                             "PowerTrain.MechComp.2.ModelClass = PTDriveline\n";
    const std::string file = "', file '";
    const struct {
        const char *text;
        std::string says;
    } cases[] = {
        {"PowerTrain.MechComp.1.ModelClass = PTClutch 0x\n",
         "Value 'PTClutch 0x': the id after the class is no whole number, key 'PowerTrain.MechComp.1.ModelClass" +
             file},
        {"PowerTrain.MechComp.1.ModelClass = PTGearbox 1234\n",
         "ModelClass PTGearbox, Id 1234 invalid (too small or too big), key 'PowerTrain.MechComp.1.ModelClass" + file},
        {"PowerTrain.MechComp.1.ModelClass = PTClutch 0\n"
         "PowerTrain.MechComp.1.Input.0 = Trq_in TrqShaft_out PTMotor 0.5\n",
         "expected: destination source class [id], key 'PowerTrain.MechComp.1.Input.0" + file},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        tInfo *inf = exampleCar(base + c.text);
        catchReports();
        powerTrain.CfgIF.nWheels = 4;
        EXPECT_EQ(PT_Modular_New(inf, &powerTrain.CfgIF, nullptr), nullptr);
        const std::vector<std::string> r = takeReports();
        EXPECT_TRUE(anyReportHas(r, c.says)) << joined(r);
    }
}

// A clutch kind of our own whose start set-up fails.
void *failNew(tInfo *, tPTClutchCfgIF *, const char *, const char *)
{
    static int h;
    return &h;
}
int failCalc(void *, tPTClutchIF *, double)
{
    return 0;
}
void failDelete(void *) {}
int failPreSim(void *, tPTClutchPreSimIF *, tPTClutchIF *)
{
    return -1;
}

// The start set-up of a topology reports the first failing component's set-up (a rolling start
// sets up the mechanical components; from a standstill only the control units, and the start
// succeeds).
TEST_F(ModularTest, StartSetUpReportsAFailingComponent)
{
    tModelClassDesc d{};
    d.New = Model_Op(failNew);
    d.Calc = Model_Op(failCalc);
    d.Delete = Model_Op(failDelete);
    d.PreSimSetup = Model_Op(failPreSim);
    ASSERT_EQ(Model_Register(ModelClass_PTClutch, "StartFails", &d), 0);
    tInfo *inf = exampleCar("PowerTrain.Clutch.0.Kind = StartFails\n"
                            "PowerTrain.MechComp.0.ModelClass = PTPowerSupply\n"
                            "PowerTrain.MechComp.1.ModelClass = PTClutch 0\n"
                            "PowerTrain.MechComp.2.ModelClass = PTDriveline\n");
    powerTrain.CfgIF.nWheels = 4;
    void *h = PT_Modular_New(inf, &powerTrain.CfgIF, nullptr);
    ASSERT_NE(h, nullptr) << joined(Reports);
    const tModelClassDesc *k = Model_Lookup(ModelClass_PowerTrain, "Modular");
    ASSERT_NE(k, nullptr);
    auto pre = Model_OpAs<int(void *, tPTPreSimIF *, tPowerTrainIF *)>(k->PreSimSetup);
    tPTPreSimIF s{};
    for (const auto &c : {std::pair{5.0, -1}, std::pair{0.5, 0}}) {
        DrivMan.Start.Velocity = c.first;
        EXPECT_EQ(pre(h, &s, &PowerTrain.IF), c.second) << "start at " << c.first << " m/s";
    }
}

// An engine whose inputs the topology fills leaves no link for the fuel level: the build says so
// and goes on. Without an open design file the model check fails and writes nothing.
TEST_F(ModularTest, EngineWithEveryInputTakenAndModelCheckWithoutFile)
{
    tInfo *inf = exampleCar("PowerTrain.MechComp.0.ModelClass = PTPowerSupply\n"
                            "PowerTrain.MechComp.1.ModelClass = PTEngine\n"
                            "PowerTrain.MechComp.1.Input.0 = Ignition Ignition PTPowertrain\n"
                            "PowerTrain.MechComp.1.Input.1 = FuelCutOff OperationError PTPowertrain\n"
                            "PowerTrain.MechComp.1.Input.2 = Load Gas PTPowertrain\n"
                            "PowerTrain.MechComp.1.Input.3 = FuelLevel Fuel.FuelLevel PTEngine\n"
                            "PowerTrain.MechComp.1.Input.4 = rot DriveOut.d0.rot_in PTDriveline\n"
                            "PowerTrain.MechComp.1.Input.5 = rotv DriveOut.d0.rotv_in PTDriveline\n"
                            "PowerTrain.MechComp.2.ModelClass = PTDriveline\n");
    powerTrain.CfgIF.nWheels = 4;
    catchReports();
    void *h = PT_Modular_New(inf, &powerTrain.CfgIF, nullptr);
    ASSERT_NE(h, nullptr) << joined(Reports);
    const std::vector<std::string> r = takeReports();
    EXPECT_TRUE(anyReportHas(r, "Too many links in the engine model, check the powertrain configuration.")) << joined(r);
    EXPECT_EQ(GetPointerToLinkFromMC(PTMC_Engine, -1)->nInput, 6);
    PowerTrain_Vehicle.DesignFile = nullptr;
    auto mc = Model_OpAs<int(void *, tInfo *)>(Model_Lookup(ModelClass_PowerTrain, "Modular")->ModelCheck);
    EXPECT_EQ(mc(h, inf), -1);
}

// A universal model kind of our own: output 0 counts its input 0 up by one, output 1 is its
// parameter value 0, output 2 its first map at 5. Two instances feed each other: the first
// reads the second's value of the previous sub-step, the second the first's of the same one;
// and the map's value reaches the power train's gas input through a link.
void *umcNew(tInfo *, tPTUniversalMCCfgIF *, const char *, const char *)
{
    static int h;
    return &h;
}
int umcCalc(void *, tPTUniversalMCIF *f, double)
{
    f->Output[0] = f->Input[0] + 1;
    f->Output[1] = f->CfgIF->Output[0];
    f->Output[2] = f->CfgIF->Map1D[10] != nullptr ? LMEval(f->CfgIF->Map1D[10], 5) : -1;
    return 0;
}
void umcDelete(void *) {}

// A power-train control kind of our own that counts its steps and keeps the last step length.
struct {
    int n;
    double dt;
} CtrlSteps;
void *ctrlNew(tInfo *, tPTControlCfgIF *, const char *)
{
    static int h;
    return &h;
}
int ctrlCalc(void *, tPTControlIF *, double dt)
{
    CtrlSteps.n++;
    CtrlSteps.dt = dt;
    return 0;
}

// With 4 sub-steps of a 1 ms cycle the control units run 4 times with 0.25 ms, the power-train
// control once with 1 ms in the first; its input links are moved in all 4 (its gas input,
// linked to a counter of the sub-steps behind it, shows the third sub-step's count).
TEST_F(ModularTest, ControlRunsOncePerCycleItsLinksInEverySubStep)
{
    tModelClassDesc c{};
    c.New = Model_Op(ctrlNew);
    c.Calc = Model_Op(ctrlCalc);
    c.Delete = Model_Op(umcDelete);
    ASSERT_EQ(Model_Register(ModelClass_PTControl, "CountSteps", &c), 0);
    tModelClassDesc u{};
    u.New = Model_Op(umcNew);
    u.Calc = Model_Op(umcCalc);
    u.Delete = Model_Op(umcDelete);
    ASSERT_EQ(Model_Register(ModelClass_UniversalMC, "Counter", &u), 0);
    tInfo *inf = info("PowerTrain.Control.Kind = CountSteps\n"
                      "PowerTrain.UniversalMC.0.Kind = Counter\n"
                      "PowerTrain.CtrlUnit.0.ModelClass = PTControl\n"
                      "PowerTrain.CtrlUnit.0.Input.0 = Gas Output0 PTUniversalMC 0\n"
                      "PowerTrain.CtrlUnit.1.ModelClass = PTUniversalMC 0\n"
                      "PowerTrain.CtrlUnit.1.Input.0 = Input0 Output0 PTUniversalMC 0\n"
                      "PowerTrain.MechComp.0.ModelClass = PTPowerSupply\n"
                      "PowerTrain.MechComp.1.ModelClass = PTPowertrain\n");
    powerTrain.CfgIF.nWheels = 4;
    PowerTrain.nOS = 4;
    void *h = PT_Modular_New(inf, &powerTrain.CfgIF, nullptr);
    ASSERT_NE(h, nullptr) << joined(Reports);
    CtrlSteps = {};
    auto calc = Model_OpAs<int(void *, tPowerTrainIF *, double)>(Model_Lookup(ModelClass_PowerTrain, "Modular")->Calc);
    ASSERT_EQ(calc(h, &PowerTrain.IF, Dt), 0);
    EXPECT_EQ(CtrlSteps.n, 1);
    EXPECT_EQ(CtrlSteps.dt, Dt);
    EXPECT_EQ(PowerTrain.UniversalMC[0].Output[0], 4.0) << "4 steps";
    EXPECT_EQ(PowerTrain.Control.Gas, 3.0);
    EXPECT_EQ(PowerTrain.nOS, 4);
}

TEST_F(ModularTest, UniversalKindTakesParametersAndMapsAndFeedsItsLinks)
{
    tModelClassDesc d{};
    d.New = Model_Op(umcNew);
    d.Calc = Model_Op(umcCalc);
    d.Delete = Model_Op(umcDelete);
    ASSERT_EQ(Model_Register(ModelClass_UniversalMC, "Counter", &d), 0);
    tInfo *inf = info("PowerTrain.UniversalMC.0.Kind = Counter\n"
                      "PowerTrain.UniversalMC.1.Kind = Counter\n"
                      "PowerTrain.UniversalMC.0.Param.Value.0 = 2.5\n"
                      "PowerTrain.UniversalMC.0.Param.Value.2 = 7\n"
                      "PowerTrain.UniversalMC.0.Param.Map1D.0:\n\t0 0\n\t10 20\n"
                      "PowerTrain.MechComp.0.ModelClass = PTPowerSupply\n"
                      "PowerTrain.MechComp.1.ModelClass = PTUniversalMC 0\n"
                      "PowerTrain.MechComp.1.Input.0 = Input0 Output0 PTUniversalMC 1\n"
                      "PowerTrain.MechComp.2.ModelClass = PTUniversalMC 1\n"
                      "PowerTrain.MechComp.2.Input.0 = Input0 Output0 PTUniversalMC 0\n"
                      "PowerTrain.MechComp.3.ModelClass = PTPowertrain\n"
                      "PowerTrain.MechComp.3.Input.0 = Gas Output2 PTUniversalMC 0\n");
    powerTrain.CfgIF.nWheels = 4;
    PowerTrain.nOS = 4;
    void *h = PT_Modular_New(inf, &powerTrain.CfgIF, nullptr);
    ASSERT_NE(h, nullptr) << joined(Reports);
    const tPTUniversalMCCfgIF *cfg = UniversalMC_CfgIF(0);
    EXPECT_EQ(cfg->Output[0], 2.5);
    EXPECT_EQ(cfg->Output[2], 0.0) << "the values stop at the first missing index";
    ASSERT_NE(cfg->Map1D[10], nullptr);
    auto calc = Model_OpAs<int(void *, tPowerTrainIF *, double)>(Model_Lookup(ModelClass_PowerTrain, "Modular")->Calc);
    ASSERT_EQ(calc(h, &PowerTrain.IF, Dt), 0);
    EXPECT_EQ(PowerTrain.UniversalMC[1].Output[0], 8.0);
    EXPECT_EQ(PowerTrain.UniversalMC[0].Output[0], 7.0);
    EXPECT_EQ(PowerTrain.UniversalMC[0].Output[1], 2.5);
    EXPECT_EQ(PowerTrain.IF.Gas, 10.0);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}

} // namespace

// The cycle allocates nothing: the example car's topology through its drive (full throttle
// from 30 km/h, part throttle, coasting) and the battery-electric topology from rest, without
// one call of operator new; both gain speed, and the running engine's flag reaches the control.
TEST_F(ModularTest, CyclesAllocateNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new is in use";
    ASSERT_EQ(PowerTrain_New(exampleCar(readFile(TopologyFile))), 0) << joined(Reports);
    ASSERT_EQ(start(30 / 3.6, 2, 2.10, 3.70), 0);
    ASSERT_TRUE(toDrive(2));
    bool ok = true;
    long n = allocsDuring([&] {
        for (double gas : {1.0, 1.0 / 3, 0.0}) {
            VehicleControl.Gas = gas;
            ok = ok && run(1);
        }
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(n, 0);
    EXPECT_GT(car.v, 30 / 3.6 + 2);
    EXPECT_EQ(PowerTrain.EngineCU.Engine_on, 1);
    EXPECT_EQ(PowerTrain.Control.EngineIn.Engine_on, 1) << "the engine control's one-byte flag, widened";

    reset();
    ASSERT_TRUE(bevToDrive(bevCar(readFile(BEVTopologyFile)))) << joined(Reports);
    VehicleControl.Gas = 1;
    n = allocsDuring([&] { ok = run(2); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(n, 0);
    EXPECT_GT(car.v, 5.0);
    EXPECT_TRUE(Reports.empty()) << joined(Reports);
}
