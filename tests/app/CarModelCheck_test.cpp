// The vehicle model check on the example car: the run after the check starts from the same
// equilibrium as without it, the design report's figures follow from its own masses and axle
// distances, the sweeps' curves from the data set's linear kinematics and Hookean springs, bad
// input fails with a message naming what is wrong, and the progress ends at the weight sum.
#include "tests/app/CarRun_TestUtil.h"
#include "tests/app/Erg_TestUtil.h"
#include "tests/common/AllocCount_TestUtil.h"

#include "vehicle/Car.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_ModelCheck_Internal.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/pt/arch/PT_XWD.h"
#include "vehicle/pt/frame/PowerTrain.h"
#include "vehicle/pt/frame/PowerTrain_Internal.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/VhclPart.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Least-squares slope of y over x.
double slope(const std::vector<double> &x, const std::vector<double> &y)
{
    const size_t n = std::min(x.size(), y.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < n; i++) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// The first number after label in text; NaN when it is not there.
double numberAfter(const std::string &text, const std::string &label, size_t from = 0)
{
    const size_t at = text.find(label, from);
    if (at == std::string::npos) return NAN;
    std::regex num("[-+]?[0-9]+\\.?[0-9]*(e[-+]?[0-9]+)?");
    std::smatch m;
    const std::string rest = text.substr(at + label.size(), 200);
    return std::regex_search(rest, m, num) ? std::stod(m.str()) : NAN;
}

} // namespace

class CarModelCheck : public CarRunFixture {
  protected:
    void SetUp() override
    {
        CarRunFixture::SetUp();
        Dir = fs::temp_directory_path() /
              ("vtx_carmc_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        fs::create_directory_symlink(VTX_SOURCE_DIR "/examples/Project/Data", Dir / "Data");
        ProjectDir = Dir.string();
        McDir = (Dir / "SimOutput" / "h" / "ModelCheck").string();
        Saved = {SimCore.OutputDir, SimCore.SubProject, SimCore.ModelCheckDir, SimCore.ModelCheckInf};
        SimCore.ProjectDir = ProjectDir.data();
        SimCore.OutputDir = const_cast<char *>("SimOutput");
        SimCore.SubProject = const_cast<char *>("h");
        SimCore.ModelCheckDir = McDir.data();
        mc = InfoNew();
        SimCore.ModelCheckInf = mc;
        InfoSetStr(mc, "Format", "erg");
        ASSERT_TRUE(readExampleCar());
    }
    void TearDown() override
    {
        ModelCheck_End();
        InfoDelete(mc);
        SimCore.OutputDir = Saved.out;
        SimCore.SubProject = Saved.sub;
        SimCore.ModelCheckDir = Saved.dir;
        SimCore.ModelCheckInf = Saved.inf;
        CarRunFixture::TearDown();
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    // Builds the car and runs the check before the equilibrium (afterBuild, when given, between
    // the two): its result.
    int check(const std::function<void()> &afterBuild = {})
    {
        SimCore.VhclInf = inf;
        SimCore.VhclReload = 1;
        Vehicle.Source = Vehicle_DetermineSource(inf);
        DrivMan.Start.Velocity = 0;
        SimCore.State = SCState_Start;
        if (Vhcl_New() != 0) return -99;
        if (afterBuild) afterBuild();
        ModelCheck_BeforePre_Begin();
        const int rc = Car_ModelCheck_BeforePre(mc);
        ModelCheck_End();
        return rc;
    }
    void set(const char *key, const char *value) { InfoSetStr(mc, key, value); }
    ErgResult result(const char *name) const { return readErg(fs::path(McDir) / (std::string(name) + ".erg")); }

    fs::path Dir;
    std::string ProjectDir, McDir;
    tInfo *mc = nullptr;
    struct {
        char *out, *sub, *dir;
        tInfo *inf;
    } Saved{};
};

TEST_F(CarModelCheck, RunAfterTheCheckStartsFromTheSameEquilibriumAndEveryFileIsWritten)
{
    ASSERT_EQ(start(0), 0);
    double t0[3], r0[3], fz0[4];
    std::memcpy(t0, car.Fr1.t_0, sizeof t0);
    std::memcpy(r0, car.Fr1.r_zyx, sizeof r0);
    for (int k = 0; k < 4; k++) fz0[k] = Car.Wheel[k].Fz;
    Vhcl_Delete(0);

    set("VehicleChar_BeforePre.DoIt", "1");
    set("SuspKnC.DoIt", "1");
    set("SuspForceEl.DoIt", "1");
    set("SuspForceEl.Steps", "11");
    for (const char *t : {"Parallel", "AntiParallel", "Steering", "Brake", "Accel", "Side"})
        set((std::string("SuspKnC.") + t + ".Steps").c_str(), "11");
    set("SuspKnC.Parallel.SuspFL.q0", "-0.05 0.05");
    set("SuspForceEl.VelForce.SuspFL.q0p", "-1 1");
    ASSERT_EQ(check(), 0);
    ASSERT_EQ(Vhcl_StaticCond_Calc(), 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(car.Fr1.t_0[i], t0[i], 1e-9) << i;
        EXPECT_NEAR(car.Fr1.r_zyx[i], r0[i], 1e-9) << i;
    }
    for (int k = 0; k < 4; k++) EXPECT_NEAR(Car.Wheel[k].Fz, fz0[k], 1e-9) << k;

    for (const char *f : {"SuspKnC_Parallel", "SuspKnC_AntiParallel", "SuspKnC_Steering", "SuspKnC_Brake",
                          "SuspKnC_Accel", "SuspKnC_Side", "SuspForceEl_LengthForce_Parallel",
                          "SuspForceEl_LengthForce_AntiParallel", "SuspForceEl_VelForce"}) {
        const ErgResult r = result(f);
        EXPECT_EQ(r["Time"].size(), 11u) << f;
        EXPECT_EQ(r["SuspFL.q0"].size(), 11u) << f;
    }
    EXPECT_TRUE(fs::exists(fs::path(McDir) / "ModelCheck")) << "the parameters written back";
}

TEST_F(CarModelCheck, DesignReportFiguresFollowFromItsMassesAndDistances)
{
    set("VehicleChar_BeforePre.DoIt", "1");
    ASSERT_EQ(check(), 0);
    const std::string txt = slurpFile(fs::path(McDir) / "ModelCheck.txt");
    EXPECT_NEAR(numberAfter(txt, "Total mass               kg"), 1500.0, 1e-3);
    EXPECT_NEAR(numberAfter(txt, "Wheelbase                m"), 2.75, 1e-3);
    const size_t p = txt.find("WheelBase (P)");
    ASSERT_NE(p, std::string::npos);
    const double WB = numberAfter(txt, "WheelBase (P)       :", p);
    const double Fd = numberAfter(txt, "F:", p), Rd = numberAfter(txt, "R:", p);
    EXPECT_NEAR(Fd - Rd, WB, 2e-3) << "the centre of mass lies between the axles";
    const double W = numberAfter(txt, "Sprung weight            N");
    const size_t a = txt.find("AxleFz", p);
    EXPECT_NEAR(numberAfter(txt, "F:", txt.find("(per susp)", a)), W * -Rd / WB, 2.0);
    EXPECT_NEAR(numberAfter(txt, "RA:", a), W * Fd / WB, 2.0);
    // The steering axis meets the ground beside the contact point, not at the frame's origin.
    EXPECT_LT(std::fabs(numberAfter(txt, "Caster Offset            mm")), 50.0);
    EXPECT_LT(std::fabs(numberAfter(txt, "Kingpin Offset           mm")), 50.0);
    // The reduced masses keep the sprung mass and its pitch inertia.
    const size_t m = txt.find("     total");
    ASSERT_NE(m, std::string::npos);
    EXPECT_NEAR(numberAfter(txt, "m:", m), numberAfter(txt, "Sprung mass              kg"), 0.01);
    EXPECT_NEAR(numberAfter(txt, "I:", m), numberAfter(txt, "Sprung pitch inertia     kgm^2"), 0.5);
}

TEST_F(CarModelCheck, SweepsFollowTheLinearKinematicsAndTheHookeanSpring)
{
    set("SuspKnC.DoIt", "1");
    set("SuspKnC.Parallel.Steps", "21");
    set("SuspKnC.Parallel.SuspFL.q0", "-0.02 0.02");
    set("SuspKnC.Steering.qSteer", "-0.05 0.05");
    set("SuspKnC.Brake.Steps", "1");
    set("SuspKnC.Brake.Frc_Brake", "0 1000");
    set("SuspKnC.Accel.Frc_Accel", "0 1000");
    set("SuspKnC.Accel.Steps", "11");
    set("SuspForceEl.DoIt", "1");
    set("SuspForceEl.Steps", "21");
    set("SuspForceEl.LengthForce.Parallel.SuspFL.q0", "-0.02 0.02");
    ASSERT_EQ(check(), 0);

    const ErgResult par = result("SuspKnC_Parallel");
    ASSERT_EQ(par["Time"].size(), 21u);
    EXPECT_NEAR(par["SuspFL.q0"].front(), -20.0, 1e-9);
    EXPECT_NEAR(par["SuspFL.q0"].back(), 20.0, 1e-9);
    for (size_t i = 0; i < 21; i++) {
        EXPECT_NEAR(par["SuspFR.q1"][i], par["SuspFL.q0"][i], 1e-9) << "FR's q1 follows FL's ramp";
        EXPECT_EQ(par["SuspFR.q0"][i], 0.0);
        EXPECT_EQ(par["SuspFL.q1"][i], 0.0);
    }
    // rx = 0.0087 + 0.35 q0, tz = q0: in the file's degrees over millimetres.
    EXPECT_NEAR(slope(par["SuspFL.q0"], par["SuspFL.rx_kin"]), 0.35 * 180 / M_PI / 1000, 1e-9);
    EXPECT_NEAR(slope(par["SuspFL.q0"], par["SuspFL.tz_kin"]), 1.0, 1e-9);
    EXPECT_NEAR(std::fabs(slope(par["SuspFL.q0"], par["CamberFL"])), 0.35 * 180 / M_PI / 1000, 1e-6);
    EXPECT_NEAR(slope(par["SuspFL.q0"], par["ToeFL"]), 0.0, 1e-9) << "rz does not change with q0";
    // Each axle's wheel base against the other's contact points before the test: the carriers
    // move straight up (tx = 0), so both stay the data set's 3.80 - 1.05 m.
    for (const char *wb : {"SuspF.WheelBase", "SuspR.WheelBase"})
        for (double v : par[wb]) EXPECT_NEAR(v, 2.75, 1e-3) << wb;

    // Steering: both ends in whole degrees of the steering wheel, the rack reaching its range.
    const ErgResult st = result("SuspKnC_Steering");
    // The search turns by 0.017453292 rad a step.
    for (double ang : {st["Steer.SteerAng"].front(), st["Steer.SteerAng"].back()}) {
        const double steps = ang * M_PI / 180 / 0.017453292;
        EXPECT_NEAR(steps, std::round(steps), 1e-6) << ang;
        EXPECT_GT(std::fabs(steps), 1.0) << ang;
    }
    EXPECT_LE(st["Steer.q"].front(), -50.0 + 1e-9);
    EXPECT_GE(st["Steer.q"].back(), 50.0 - 1e-9);

    // One point: the start values; the brake force on the left carriers only, the torque -R F.
    const ErgResult br = result("SuspKnC_Brake");
    ASSERT_EQ(br["Time"].size(), 1u);
    EXPECT_EQ(br["SuspFL.Frc2CExt_1.x"][0], 0.0);
    const ErgResult ac = result("SuspKnC_Accel");
    ASSERT_EQ(ac["Time"].size(), 11u);
    EXPECT_NEAR(ac["SuspFL.Frc2CExt_1.x"].back(), 1000.0, 1e-9);
    EXPECT_NEAR(ac["SuspRL.Frc2CExt_1.x"].back(), 1000.0, 1e-9);
    EXPECT_EQ(ac["SuspFR.Frc2CExt_1.x"].back(), 0.0);
    EXPECT_EQ(ac["SuspRR.Frc2CExt_1.x"].back(), 0.0);

    // The spring's force over its length is its rate (27500 N/m: N per mm in the file).
    const ErgResult lf = result("SuspForceEl_LengthForce_Parallel");
    ASSERT_EQ(lf["Time"].size(), 21u);
    EXPECT_NEAR(slope(lf["SpringFL.l"], lf["SpringFL.Frc"]), -27.5, 1e-6);
    EXPECT_NEAR(lf["SuspFL.q0"].front(), -20.0, 1e-9) << "settled at the ramp's start";
}

TEST_F(CarModelCheck, BrakeLoadOnTheLeftCarriersWithTheRollingRadiusTorque)
{
    set("SuspKnC.DoIt", "1");
    set("SuspKnC.Brake.Steps", "11");
    set("SuspKnC.Brake.Frc_Brake", "0 1000");
    ASSERT_EQ(check(), 0);
    const ErgResult br = result("SuspKnC_Brake");
    ASSERT_EQ(br["Time"].size(), 11u);
    for (const char *w : {"FL", "RL"}) {
        const std::string p = std::string("Susp") + w + ".";
        EXPECT_NEAR(br[p + "Frc2CExt_1.x"].back(), 1000.0, 1e-9) << w;
        const double R = -br[p + "Trq2CExt_1.y"].back() / 1000.0;
        EXPECT_GT(R, 0.25) << w << ": the tire's rolling radius";
        EXPECT_LT(R, 0.35) << w;
        EXPECT_NEAR(br[p + "Trq2CExt_1.y"][5], -R * 500.0, 1e-9) << w << ": linear in the ramp";
    }
    EXPECT_EQ(br["SuspFR.Frc2CExt_1.x"].back(), 0.0);
    EXPECT_EQ(br["SuspRR.Trq2CExt_1.y"].back(), 0.0);
}

TEST_F(CarModelCheck, BadInputFailsNamingWhatIsWrong)
{
    const struct {
        std::vector<std::pair<const char *, const char *>> keys;
        const char *message;
        std::function<void()> afterBuild = {};
        const char *steering = nullptr; // another steering kind
    } cases[] = {
        {{{"SuspKnC.DoIt", "2"}}, "ModelCheck KnC: None steering rack motion", {}, "Dummy"},
        {{{"VehicleChar_BeforePre.DoIt", "1"}},
         "ModelCheck VehicleCharacteristics: Not possible because of encrypted vehicle parameters",
         [] { VH.VhclPart_MarkEncrypted(VhclPart_Vehicle, nullptr); }},
        {{{"SuspForceEl.DoIt", "1"}},
         "ModelCheck Suspension Force Elements: Not possible because of encrypted vehicle parameters",
         [] { VH.VhclPart_MarkEncrypted(VhclPart_Susp, nullptr); }},
        // The steering here runs in the simulation phase only: the rig finds no ratio.
        {{{"SPMM.DoIt", "1"}}, "SPMM: failed to read steering ratio wheel->rack"},
        {{{"SuspKnC.DoIt", "1"}, {"SuspKnC.Steering.qSteer", "-5 5"}},
         "rack travel of key 'SuspKnC.Steering.qSteer' lies beyond the steering's lock, file '"},
        {{{"DriveUnitMount.DoIt", "1"}}, "ModelCheck Drive Unit Mount: Error reading Key AmplRange"},
        {{{"DriveUnitMount.DoIt", "1"}, {"DriveUnitMount.AmplRange", "0.1 1"},
          {"DriveUnitMount.FreqRange", "1 10"}, {"DriveUnitMount.Components", "0 0 1"},
          {"DriveUnitMount.UseDataTable", "1"}},
         "ModelCheck Drive Unit Mount: Error reading Key DriveUnitMount.FreqVec, file '"},
    };
    Reports.clear();
    for (const auto &c : cases) {
        InfoDelete(mc);
        mc = InfoNew();
        SimCore.ModelCheckInf = mc;
        for (const auto &kv : c.keys) set(kv.first, kv.second);
        InfoSetStr(inf, "Steering.Kind", c.steering != nullptr ? c.steering : "GenAngle");
        const int e0 = Log_nError;
        EXPECT_EQ(check(c.afterBuild), -1) << c.message;
        VH.VhclPart_ClearEncrypted();
        EXPECT_GT(Log_nError, e0) << c.message;
        std::string all;
        for (const std::string &r : Reports) all += r + "\n";
        EXPECT_NE(all.find(c.message), std::string::npos) << c.message << "\n" << all;
        Reports.clear();
        Vhcl_Delete(0);
    }
}

// A model-check file that leaves out the reports' switches asks for neither: the check before
// and after the equilibrium passes without an error, as a file with both at 0 does.
TEST_F(CarModelCheck, ReportSwitchesLeftOutAreOff)
{
    const int e0 = Log_nError;
    ASSERT_EQ(check(), 0) << firstReport();
    ASSERT_EQ(Vhcl_StaticCond_Calc(), 0);
    ModelCheck_AfterPre_Begin();
    const int rc = Car_ModelCheck_AfterPre(mc);
    ModelCheck_End();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Log_nError, e0) << firstReport();
}

// The quasi-static step that every sweep point runs allocates nothing (operator new counted).
TEST_F(CarModelCheck, QuasiStaticStepAllocatesNothing)
{
    ASSERT_EQ(check(), 0);
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new is in use";
    car_SimPhase_Set(CarPhase_Sim);
    ModelCheck_Vhcl_Calc(0.2); // first step outside the count
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; i++) {
        car.SuspMod[0].q0 = 0.0001 * i;
        ModelCheck_Vhcl_Calc(0.2);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
}

// Wheel carriers too high for the tires (0.6 m against a tire radius of 0.31 m): no contact,
// so zero wheel base, distances and axle loads with the warnings, and the carriers' pass still.
TEST_F(CarModelCheck, CarriersAboveTheTiresReachGiveTheNoRoadContactWarning)
{
    for (const char *w : {"fl", "fr", "rl", "rr"})
        for (const char *b : {"WheelCarrier", "Wheel"}) {
            const std::string key = std::string(b) + "." + w + ".pos";
            std::istringstream in(iGetStrOpt(inf, key.c_str(), ""));
            double x = 0, y = 0, z = 0;
            in >> x >> y >> z;
            InfoSetStr(inf, key.c_str(), (std::to_string(x) + " " + std::to_string(y) + " 0.6").c_str());
        }
    set("VehicleChar_BeforePre.DoIt", "1");
    ASSERT_EQ(check(), 0);
    const std::string txt = slurpFile(fs::path(McDir) / "ModelCheck.txt");
    EXPECT_NE(txt.find("WARNING: Wheelbase zero due to missing road contact"), std::string::npos) << txt;
    EXPECT_NE(txt.find("WARNING: No road contact in Design Configuration"), std::string::npos) << txt;
    const size_t p = txt.find("WheelBase (P)");
    EXPECT_EQ(numberAfter(txt, "WheelBase (P)       :", p), 0.0);
    EXPECT_EQ(numberAfter(txt, "F/WB:", p), 0.0);
    EXPECT_EQ(numberAfter(txt, "F:", txt.find("AxleFz", p)), 0.0);
    EXPECT_EQ(numberAfter(txt, "RA:", txt.find("AxleFz", p)), 0.0);
    // The carriers' pass measures them all the same.
    EXPECT_NEAR(numberAfter(txt, "WheelBase (WC)      :"), 2.75, 1e-3);
}

// The drive-unit mount's ranges brought into what the check can excite, each with its warning.
TEST_F(CarModelCheck, DriveUnitMountRangesAreClampedWithWarnings)
{
    const struct {
        const char *freq, *nAmpl;
        std::vector<const char *> warnings;
    } cases[] = {
        {"0.5 0.8", "3",
         {"min. frequency >= 1.0Hz required. Value is set to 1.0Hz",
          "max. frequency >= 1.0 Hz required. Value is set to 1.0 Hz"}},
        {"2 52", "12",
         {"max. frequency <= 50.0 Hz required. Value is set to 50.0 Hz",
          "number of amplitudes <= 8 required. Value is set to 8"}},
        {"2 10", "0", {"number of amplitudes >= 1 required. Value is set to 1"}},
    };
    for (const auto &c : cases) {
        InfoDelete(mc);
        mc = InfoNew();
        SimCore.ModelCheckInf = mc;
        set("DriveUnitMount.DoIt", "1");
        set("DriveUnitMount.AmplRange", "0.1 1");
        set("DriveUnitMount.FreqRange", c.freq);
        set("DriveUnitMount.Components", "0 0 1");
        set("DriveUnitMount.nAmpl", c.nAmpl);
        Reports.clear();
        EXPECT_EQ(check(), 0) << c.freq;
        std::string all;
        for (const std::string &r : Reports) all += r + "\n";
        for (const char *w : c.warnings) EXPECT_NE(all.find(w), std::string::npos) << w << "\n" << all;
        Reports.clear();
        Vhcl_Delete(0);
    }
}

// The progress shown to the GUI ends exactly at the weight sum: with the example project's
// model-check file (every check on; by hand 1 design report + 1 sweeps of kinematics and
// compliance + 1 force elements + 1 aerodynamics + 1 engine torque + 10 power train + 3 tire
// + 3 brake + 1 equilibrium report = 22); with its engine-torque key removed, which selects
// the engine-torque check and, through it, the power train's; with "Driver.DoIt" 1 and no
// driver started (nothing more runs: 22), or with the driver's course file written while the
// models were created (its 2 in the progress before the checks: 24); and with a power train of
// the kind "HEV_Any", which the power-train check skips (22 - 10 = 12).
TEST_F(CarModelCheck, ProgressEndsAtTheWeightSum)
{
    const struct {
        const char *what;
        bool engineKey;
        bool driverKey;
        int driverProgress; // what the driver's course file added before the checks
        bool hevAny;        // the power train built as the kind "HEV_Any"
        int sum;
    } cases[] = {
        {"the example file", true, false, 0, false, 22},
        {"without EngineTrq.DoIt", false, false, 0, false, 22},
        {"Driver.DoIt 1, no driver started", true, true, 0, false, 22},
        {"Driver.DoIt 1, its course file written", true, true, 2, false, 24},
        {"power-train kind HEV_Any", true, false, 0, true, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        InfoDelete(mc);
        mc = InfoNew();
        SimCore.ModelCheckInf = mc;
        ASSERT_EQ(iRead2(nullptr, mc, VTX_SOURCE_DIR "/examples/Project/Data/Misc/ModelCheck", "ModelCheck"), 0);
        set("Format", "erg");
        if (!c.engineKey) {
            ASSERT_EQ(InfoDelKey(mc, "EngineTrq.DoIt"), 0);
            ASSERT_EQ(iEntryExists(mc, "PowerTrain.DoIt"), 0) << "the power train's key follows";
        }
        if (c.driverKey) set("Driver.DoIt", "1");
        // as the test-run preparation leaves them
        Vehicle.MC.WeightSum = 0;
        Vehicle.MC.Progress = 0;
        SimCore.VhclInf = inf;
        SimCore.VhclReload = 1;
        Vehicle.Source = Vehicle_DetermineSource(inf);
        DrivMan.Start.Velocity = 0;
        SimCore.State = SCState_Start;
        ASSERT_EQ(Vhcl_New(), 0);
        if (c.hevAny) {
            // as a kind of that architecture leaves its configuration, handed to the vehicle
            // the way the power train's build does
            powerTrain.CfgIF.PTKind = PTKind_HEV_Any;
            ASSERT_NE(PowerTrain_Vehicle.CfgOut, nullptr);
            PowerTrain_Vehicle.CfgOut(&powerTrain.CfgIF);
            ASSERT_EQ(Vehicle.Cfg.PTKind, PTKind_HEV_Any);
        }
        // the driver's course file adds its share when the driver model starts, before the checks
        ModelCheck_IncrProgress(c.driverProgress);
        ASSERT_EQ(Vhcl_ModelCheck_BeforePre(mc), 0);
        ASSERT_EQ(Vhcl_StaticCond_Calc(), 0);
        ASSERT_EQ(Vhcl_ModelCheck_AfterPre(mc), 0);
        EXPECT_EQ(Vehicle.MC.WeightSum, c.sum);
        EXPECT_EQ(Vehicle.MC.Progress, Vehicle.MC.WeightSum);
        Vhcl_Delete(0);
        Vehicle.MC.WeightSum = Vehicle.MC.Progress = 0;
    }
}
