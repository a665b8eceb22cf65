// The suspension test rig on the example car (Magic Formula tires, its power train): after the
// two-stage equilibrium the held body needs no wrench and the car stands on the plates with no
// horizontal contact force and no aligning torque at any wheel, its loads the tires' and their
// sum the car's weight; refusals name the vehicle's reason and still relax the tires and put the
// car phase back; a run writes the results file's head and set-up table.
#include "tests/app/CarRun_TestUtil.h"
#include "tests/app/Erg_TestUtil.h"
#include "tests/common/Child_TestUtil.h"
#include "tests/common/AllocCount_TestUtil.h"

#include "core/rt/InfoUtils.h"
#include "vehicle/Car.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_SPMM.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering.h"
#include "vehicle/tire/Tire.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

class CarSPMM : public CarRunFixture {
  protected:
    void SetUp() override
    {
        CarRunFixture::SetUp();
        Dir = fs::temp_directory_path() /
              ("vtx_spmm_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        fs::create_directory_symlink(VTX_SOURCE_DIR "/examples/Project/Data", Dir / "Data");
        ProjectDir = Dir.string();
        McPath = Dir / "SimOutput" / "h" / "ModelCheck";
        fs::create_directories(McPath);
        McDir = McPath.string();
        Saved = {SimCore.OutputDir, SimCore.SubProject, SimCore.ModelCheckDir, SimCore.ModelCheckInf};
        SimCore.ProjectDir = ProjectDir.data();
        SimCore.OutputDir = const_cast<char *>("SimOutput");
        SimCore.SubProject = const_cast<char *>("h");
        SimCore.ModelCheckDir = McDir.data();
        SavedRig = SPMMRig;
        // As in a start with the model check: the steering runs before the simulation phase.
        SavedMcFlag = AppStartInfo.ModelCheck;
        AppStartInfo.ModelCheck = 1;
        mc = InfoNew();
        SimCore.ModelCheckInf = mc;
        InfoSetStr(mc, "Format", "erg");
        InfoSetStr(mc, "SPMM.DoIt", "1");
        InfoSetStr(mc, "SPMM.nCycWait", "500");
        ASSERT_TRUE(readExampleCarWithPowerTrain());
    }
    void TearDown() override
    {
        ModelCheck_End();
        InfoDelete(mc);
        SPMMRig = SavedRig;
        AppStartInfo.ModelCheck = SavedMcFlag;
        SimCore.OutputDir = Saved.out;
        SimCore.SubProject = Saved.sub;
        SimCore.ModelCheckDir = Saved.dir;
        SimCore.ModelCheckInf = Saved.inf;
        CarRunFixture::TearDown();
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    // The car built as a start builds it, before its own equilibrium; 0 or the build's code.
    int build()
    {
        SimCore.VhclInf = inf;
        SimCore.VhclReload = 1;
        Vehicle.Source = Vehicle_DetermineSource(inf);
        DrivMan.Start.Velocity = 0;
        SimCore.State = SCState_Start;
        return Vhcl_New();
    }
    // The car built, in its rig equilibrium, prepared for a roll variation (rack centred).
    void prepareOnPlates(tSPMMContactTargets &ct)
    {
        ASSERT_EQ(build(), 0);
        tSPMMRig &r = SPMMRig;
        r = tSPMMRig{};
        r.nCycWait = 500;
        r.qRackLim = 1e-6;
        r.fac_Rack2Zero = 2.0;
        r.ResetSteer = 1;
        r.UpdateRate = 200;
        r.WithEng = car.EMB[2].Mounted != 0;
        ASSERT_EQ(SPMM_Equilibrium(), 0);
        SPMM_GetState(r.staruh);
        r.iSteer2q = Steering.L.iSteer2q;
        ASSERT_GT(std::fabs(r.iSteer2q), 1e-9);
        car_SimPhase_Set(CarPhase_Sim);
        Steering_SaveState();
        tSPMMTest &t = r.Test;
        t = tSPMMTest{};
        t.active = t.stdMotion = 1;
        t.type = SPMMType_Roll; // a test that centres the rack
        t.ARB = t.PAS = 1;
        ASSERT_EQ(SPMM_PreCalc(&ct), 0);
    }
    void measurementsOff(bool vertical = false)
    {
        if (!vertical) InfoSetStr(mc, "SPMM.Vertical.Active", "0");
        for (const char *t : {"Roll", "Steer", "LatComp", "AlignComp", "LongComp"})
            InfoSetStr(mc, (std::string("SPMM.") + t + ".Active").c_str(), "0");
    }
    // A configurator file of the given keys in a data directory of the test's own (the car's
    // files were read already; the fixture puts the data directory back), named by mc.
    void configurator(const std::string &keys)
    {
        fs::create_directories(Dir / "TestData" / "Misc");
        std::ofstream(Dir / "TestData" / "Misc" / "Cfg") << "#INFOFILE1.1 - Do not remove this line!\n" << keys;
        SimCore.DataDir = const_cast<char *>("TestData");
        InfoSetStr(mc, "SPMM.Configurator.FName", "Cfg");
    }
    // The rig's results file as it stands.
    std::string resultsText() const
    {
        std::ifstream in(McPath / "SPMM_Results.txt");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string all() const
    {
        std::string s;
        for (const std::string &r : Reports) s += r + "\n";
        return s;
    }
    fs::path Dir, McPath;
    std::string ProjectDir, McDir;
    struct {
        char *out, *sub, *dir;
        tInfo *inf;
    } Saved{};
    tSPMMRig SavedRig{};
    unsigned char SavedMcFlag = 0;
    tInfo *mc = nullptr;
};

// Rig-frame force and torque of wheel i's tire.
void rigWrench(int i, double f[3], double m[3])
{
    const tTireIF &t = car.SuspMod[i].Tire[0]->IF;
    for (int r = 0; r < 3; r++) {
        f[r] = m[r] = 0;
        for (int k = 0; k < 3; k++) {
            f[r] += t.FrW_Tr2Fr0[r][k] * t.Frc_W[k];
            m[r] += t.FrW_Tr2Fr0[r][k] * t.Trq_W[k];
        }
    }
}

TEST_F(CarSPMM, AtRestOnThePlatesNoHorizontalForceNoAligningTorque)
{
    tSPMMContactTargets ct{};
    const unsigned phase0 = Car.SimPhase;
    ASSERT_NO_FATAL_FAILURE(prepareOnPlates(ct));
    const tSPMMRig &r = SPMMRig;
    EXPECT_LE(std::fabs(car.SuspMod[0].qSteer), r.qRackLim);
    const double W = car.GenBdy1.mass * 9.81;
    // At the variation's start nothing has moved; the symmetric car shows mirrored wheels.
    SPMM_General_CalcQuants();
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(SPMM.Wheel[i].wcd[k], 0.0);
            EXPECT_EQ(SPMM.Wheel[i].cpd[k], 0.0);
        }
    EXPECT_EQ(SPMM.tbounce, 0.0);
    for (int a = 0; a < 2; a++) {
        const tSPMMWheel &L = SPMM.Wheel[2 * a], &R = SPMM.Wheel[2 * a + 1];
        EXPECT_NEAR(L.steer, R.steer, 1e-9);
        EXPECT_NEAR(L.cam, R.cam, 1e-9);
        EXPECT_NEAR(L.wc[1], -R.wc[1], 1e-9);
        EXPECT_NEAR(SPMM.Axle[a].track, 0.0, 1e-15);
        EXPECT_GT(SPMM.Axle[a].trackCur, 1.0);
    }
    for (int step = 0; step < 200; step++) ASSERT_EQ(SPMM_TestStep(&ct), 0);
    double fzSum = 0;
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        double f[3], m[3];
        rigWrench(i, f, m);
        // Whatever the tire gives sideways or about the normal at rest, the plate takes.
        EXPECT_NEAR(f[0], 0.0, 1e-9 * f[2]);
        EXPECT_NEAR(f[1], 0.0, 1e-9 * f[2]);
        EXPECT_NEAR(m[2], 0.0, 1e-9 * f[2]);
        // The load stays the tire's of the equilibrium, and the wheel does not move.
        EXPECT_NEAR(f[2], r.staruh[4 + 10 * i + 9], 2e-3 * f[2]);
        EXPECT_NEAR(car.SuspMod[i].q0, r.staruh[4 + 10 * i], 1e-4);
        EXPECT_GT(f[2], 0.15 * W);
        fzSum += f[2];
    }
    // The loads carry the weight and the held body needs (almost) nothing.
    EXPECT_NEAR(fzSum, W, 0.01 * W);
    EXPECT_LT(std::fabs(SPMM_HoldWrench()[2]), 0.01 * W);

    // Imposed loads: what the rig frame sees at each contact point is the target, whatever the
    // tire gives; the load stays the tire's (positive, off the road never).
    for (int i = 0; i < 4; i++) {
        ct.target[i][SPMMCt_Fx] = 150.0 * (i + 1);
        ct.target[i][SPMMCt_Fy] = i % 2 ? -400.0 : 250.0;
        ct.target[i][SPMMCt_Tz] = 10.0 - 7.0 * i;
    }
    for (int step = 0; step < 20; step++) ASSERT_EQ(SPMM_TestStep(&ct), 0);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        double f[3], m[3];
        rigWrench(i, f, m);
        EXPECT_NEAR(f[0], ct.target[i][SPMMCt_Fx], 1e-9 * f[2]);
        EXPECT_NEAR(f[1], ct.target[i][SPMMCt_Fy], 1e-9 * f[2]);
        EXPECT_NEAR(m[2], ct.target[i][SPMMCt_Tz], 1e-9 * f[2]);
        EXPECT_GT(f[2], 0.15 * W);
    }
    // The resultant of the contact loads: the forces' sum, and about the reference point each
    // torque plus the moment of its force there, by hand.
    SPMM_General_CalcQuants();
    double fx = 0, fy = 0, mz = 0;
    for (int i = 0; i < 4; i++) {
        const tSPMMWheel &w = SPMM.Wheel[i];
        fx += ct.target[i][SPMMCt_Fx];
        fy += ct.target[i][SPMMCt_Fy];
        mz += ct.target[i][SPMMCt_Tz] + w.cp[0] * ct.target[i][SPMMCt_Fy] - w.cp[1] * ct.target[i][SPMMCt_Fx];
    }
    EXPECT_NEAR(SPMM.ctf[0], fx, 1e-6);
    EXPECT_NEAR(SPMM.ctf[1], fy, 1e-6);
    EXPECT_NEAR(SPMM.ctm[2], mz, 1e-6);
    car_SimPhase_Set(static_cast<int>(phase0));
}

TEST_F(CarSPMM, RefusalsNameTheVehicleAndStillRelaxTiresAndPutThePhaseBack)
{
    ASSERT_EQ(build(), 0);
    tTire *twin = car.SuspMod[2].Tire[1];
    const struct {
        const char *message;
        std::function<void()> set, reset;
    } cases[] = {
        {"SPMM modelcheck does not support flexible vehicle body", [] { VehicleModelId = 1; },
         [] { VehicleModelId = 0; }},
        {"SPMM modelcheck supports only 2-axle vehicle model", [] { Vehicle_nAxle = 1; },
         [] { Vehicle_nAxle = 0; }},
        {"SPMM modelcheck does not support cab and platform bodies", [] { car.EMB[0].Mounted = 1; },
         [] { car.EMB[0].Mounted = 0; }},
        {"SPMM modelcheck does not work with twin tires",
         [] { car.SuspMod[2].Tire[1] = car.SuspMod[3].Tire[0]; },
         [twin] { car.SuspMod[2].Tire[1] = twin; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        const unsigned phase0 = Car.SimPhase;
        for (int i = 0; i < 4; i++) car.SuspMod[i].Tire[0]->IF.Rim_rotv = 3.0;
        Vehicle.MCRig[SPMMRig_Active] = 1;
        Reports.clear();
        c.set();
        const int rc = Calc_ModelCheck_SPMM(mc);
        c.reset();
        EXPECT_EQ(rc, -1);
        EXPECT_NE(all().find(c.message), std::string::npos) << all();
        EXPECT_EQ(Car.SimPhase, phase0);
        EXPECT_EQ(Vehicle.MCRig[SPMMRig_Active], 0);
        for (int i = 0; i < 4; i++) EXPECT_EQ(car.SuspMod[i].Tire[0]->IF.Rim_rotv, 0.0) << i;
        EXPECT_FALSE(fs::exists(McPath / "SPMM_Results.txt"));
    }
    // Not asked: nothing at all.
    InfoSetStr(mc, "SPMM.DoIt", "2");
    car.SuspMod[0].Tire[0]->IF.Rim_rotv = 3.0;
    EXPECT_EQ(Calc_ModelCheck_SPMM(mc), 0);
    EXPECT_EQ(car.SuspMod[0].Tire[0]->IF.Rim_rotv, 3.0);
}

// A run writes the head and the set-up table: the toe and camber of the two sides mirrored
// (the example car is symmetric), the normal forces summing to the weight; a measurement whose
// range cannot pass through 0 fails the run naming its key.
TEST_F(CarSPMM, RunWritesTheSetUpAndABadRangeFailsNamingItsKey)
{
    ASSERT_EQ(build(), 0);
    const unsigned phase0 = Car.SimPhase;
    measurementsOff();
    ASSERT_EQ(Calc_ModelCheck_SPMM(mc), 0) << all();
    EXPECT_EQ(Car.SimPhase, phase0);
    const std::string text = resultsText();
    EXPECT_NE(text.find("# SPMM modelcheck configuration and derived results"), std::string::npos);
    EXPECT_NE(text.find("Vehicle           :  "), std::string::npos);
    const size_t at = text.find("Normal force [N]    ");
    ASSERT_NE(at, std::string::npos) << text;
    std::istringstream row(text.substr(at + 20));
    double fz[4], sum = 0;
    for (double &f : fz) {
        row >> f;
        sum += f;
    }
    const double W = car.GenBdy1.mass * 9.81;
    EXPECT_NEAR(sum, W, 0.01 * W);
    EXPECT_NEAR(fz[0], fz[1], 0.01 * fz[0]);
    EXPECT_NEAR(fz[2], fz[3], 0.01 * fz[2]);
    EXPECT_NE(text.find("Derived results:"), std::string::npos);

    const struct {
        const char *key, *value, *failure;
    } bad[] = {{"SPMM.Roll.range", "2 5", "Calculating SPMM roll motion failed"},
               {"SPMM.Steer.rotv", "0", "Calculating SPMM steering motion failed"},
               {"SPMM.LatComp.range", "-3000", "Calculating SPMM lateral compliance test failed"}};
    for (const auto &b : bad) {
        SCOPED_TRACE(b.key);
        measurementsOff();
        const std::string test = std::string(b.key).substr(5, std::string(b.key).find('.', 5) - 5);
        InfoSetStr(mc, ("SPMM." + test + ".Active").c_str(), "1");
        InfoSetStr(mc, b.key, b.value);
        Reports.clear();
        EXPECT_EQ(Calc_ModelCheck_SPMM(mc), -1);
        EXPECT_NE(all().find(b.key), std::string::npos) << all();
        EXPECT_NE(all().find(b.failure), std::string::npos) << all();
        EXPECT_EQ(Car.SimPhase, phase0);
        InfoDelKey(mc, b.key);
    }
}

// The rig step allocates nothing (operator new counted).
TEST_F(CarSPMM, StepAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocations cannot be counted here";
    tSPMMContactTargets ct{};
    const unsigned phase0 = Car.SimPhase;
    ASSERT_NO_FATAL_FAILURE(prepareOnPlates(ct));
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; i++) SPMM_TestStep(&ct);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
    car_SimPhase_Set(static_cast<int>(phase0));
}

// The vertical motion: the standard bounce unloads the car until a wheel carries nothing and
// loads it to 2.2 times its axle loads with the front-to-rear ratio kept by the pitch control,
// then back; the friction subtype moves the body through its travel range and back. One row
// per UpdateRate steps; the body is back where it started at the end of each.
TEST_F(CarSPMM, VerticalMotionBouncesWithTheAxleLoadsInRatio)
{
    ASSERT_EQ(build(), 0);
    measurementsOff(true);
    ModelCheck_BeforePre_Begin();
    InfoSetStr(mc, "SPMM.Vertical.Std.vel", "29");
    InfoSetStr(mc, "SPMM.Vertical.Fric.vel", "10");
    InfoSetStr(mc, "SPMM.UpdateRate", "100");
    ASSERT_EQ(Calc_ModelCheck_SPMM(mc), 0) << all();
    const ErgResult std0 = readErg(McPath / "SPMM_Vertical_00.erg");
    const ErgResult fric = readErg(McPath / "SPMM_Vertical_01.erg");
    const auto &tb = std0["tbounce"];
    ASSERT_GT(tb.size(), 50u);
    auto axle = [&](const ErgResult &e, const char *l, const char *r, size_t k) {
        return e[std::string(l) + "fz"][k] + e[std::string(r) + "fz"][k];
    };
    const double F0 = axle(std0, "lf", "rf", 0), R0 = axle(std0, "lr", "rr", 0);
    double Fmax = 0, wheelMin = 1e9, up = 0, down = 0;
    for (size_t k = 0; k < tb.size(); k++) {
        const double F = axle(std0, "lf", "rf", k), R = axle(std0, "lr", "rr", k);
        EXPECT_NEAR(F / F0, R / R0, 0.02) << k;
        Fmax = std::max(Fmax, F);
        for (const char *w : {"lf", "rf", "lr", "rr"}) wheelMin = std::min(wheelMin, std0[std::string(w) + "fz"][k]);
        up = std::max(up, tb[k]);
        down = std::min(down, tb[k]);
    }
    EXPECT_NEAR(Fmax / F0, 2.2, 0.03);
    EXPECT_LT(wheelMin, 0.02 * F0);
    EXPECT_GT(up, 20.0);    // mm: the body rose until a wheel lifted
    EXPECT_LT(down, -20.0); // and sank under 2.2 g
    EXPECT_LT(std::fabs(tb.back()), 1.0);
    // Rows every 10 steps of 0.001 s.
    const auto &t = std0["time"];
    EXPECT_NEAR(t[1] - t[0], 0.01, 1e-9);
    const auto &tf = fric["tbounce"];
    ASSERT_FALSE(tf.empty());
    EXPECT_NEAR(*std::max_element(tf.begin(), tf.end()), 20.0, 0.1);
    EXPECT_NEAR(*std::min_element(tf.begin(), tf.end()), -20.0, 0.1);
    // The friction subtype keeps no pitch control: the body does not pitch.
    for (double p : fric["tpitch"]) EXPECT_EQ(p, 0.0);
}

// Without a steering ratio (here: a steering that does not run before the simulation phase
// after its outputs were cleared) the rig measures nothing and the check fails, after the
// results file's head and set-up table.
TEST_F(CarSPMM, NoSteeringRatioFailsTheCheck)
{
    ASSERT_EQ(build(), 0);
    measurementsOff();
    AppStartInfo.ModelCheck = 0;
    Steering.L.iSteer2q = Steering.R.iSteer2q = 0;
    Reports.clear();
    EXPECT_EQ(Calc_ModelCheck_SPMM(mc), -1);
    EXPECT_NE(all().find("SPMM: failed to read steering ratio wheel->rack"), std::string::npos) << all();
    const std::string text = resultsText();
    EXPECT_NE(text.find("Normal force [N]"), std::string::npos);
}

// The figure after a label in the results file (NaN when the label is missing).
double resultAfter(const std::string &text, const std::string &label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The tangent stiffness of the example tire at the load Fz [N]: its vertical force is
// FNOMIN (QFZ1 r + QFZ2 r^2), r the deflection over the free radius (tire file: FNOMIN 4000 N,
// QFZ1 12.6550, QFZ2 15.4, R0 0.3135 m).
double tireRate(double Fz)
{
    const double Fn = 4000, q1 = 12.6550, q2 = 15.4, R0 = 0.3135;
    const double r = (-q1 + std::sqrt(q1 * q1 + 4 * q2 * Fz / Fn)) / (2 * q2);
    return Fn * (q1 + 2 * q2 * r) / R0;
}

// Roll by hand on the example car (linear kinematics, Hookean springs and bars, data set's
// notes): per axle the wheel rate in roll, spring (rate times the squared spring ratio) plus
// bar, in series with the tire's tangent rate at the static load, gives
// K = 1/2 t^2 k pi / 180 Nm/deg; with the bars off the springs' alone. The kinematic roll
// centres lie r t/2 drx/dz above the ground (r the wheel-centre height, the camber gradient
// moving the contact point sideways).
TEST_F(CarSPMM, RollStiffnessAndRollCentresByHand)
{
    ASSERT_EQ(build(), 0);
    measurementsOff();
    InfoSetStr(mc, "SPMM.Roll.Active", "1");
    InfoSetStr(mc, "SPMM.Roll.rotv", "0.0175");
    InfoSetStr(mc, "SPMM.UpdateRate", "100");
    ASSERT_EQ(Calc_ModelCheck_SPMM(mc), 0) << all();
    const std::string text = resultsText();
    ASSERT_NE(text.find("\nRoll: ARB PAS B\n"), std::string::npos) << text;
    const ErgResult roll = readErg(McPath / "SPMM_Roll_00.erg");
    ASSERT_GT(roll["troll"].size(), 20u);
    const double Ff = roll["lffz"][0] + roll["rffz"][0], Fr = roll["lrfz"][0] + roll["rrfz"][0];
    // The contact track: the wheel centres' 1.56 m (1.55 m) and, on either side, the static
    // camber rx0 moving the contact point r rx0 outwards (r the wheel-centre height).
    const double tf = 1.56 + 2 * 0.288 * 0.0087, tr = 1.55 + 2 * 0.2952 * 0.0175;
    const struct {
        const char *label;
        double spring, bar, track, Fz;
    } axle[2] = {{"Roll Stiffness (Front):", 27500 * 0.95 * 0.95, 23000, tf, Ff / 2},
                 {"Roll Stiffness (Rear):", 31500 * 0.80 * 0.80, 10000, tr, Fr / 2}};
    double K[2];
    for (int a = 0; a < 2; a++) {
        const double kw = axle[a].spring + axle[a].bar, kt = tireRate(axle[a].Fz);
        K[a] = 0.5 * axle[a].track * axle[a].track * kw * kt / (kw + kt) * M_PI / 180;
        EXPECT_NEAR(resultAfter(text, axle[a].label), K[a], 0.01 * K[a]) << axle[a].label;
    }
    EXPECT_NEAR(resultAfter(text, "Roll Stiffness (Total):"), K[0] + K[1], 0.01 * (K[0] + K[1]));
    EXPECT_NEAR(resultAfter(text, "Roll Stiffness Distribution (Front):"), 100 * K[0] / (K[0] + K[1]), 0.5);
    // The axle loads stay as they were: the roll moves load from side to side only.
    for (size_t k = 0; k < roll["troll"].size(); k++) {
        EXPECT_NEAR(roll["lffz"][k] + roll["rffz"][k], Ff, 0.01 * Ff) << k;
        EXPECT_NEAR(roll["lrfz"][k] + roll["rrfz"][k], Fr, 0.01 * Fr) << k;
    }
    const double hf = 0.288 * 0.78 * 0.35, hr = 0.2952 * 0.775 * 0.30;
    for (const char *w : {"FL", "FR"})
        EXPECT_NEAR(resultAfter(text, std::string("Kinematic Roll Center Height (") + w + "):"), 1000 * hf, 2.0) << w;
    for (const char *w : {"RL", "RR"})
        EXPECT_NEAR(resultAfter(text, std::string("Kinematic Roll Center Height (") + w + "):"), 1000 * hr, 2.0) << w;

    // The bars off: the springs alone in series with the tires.
    configurator("SPMM.Roll.N = 1\nSPMM.Roll.0.Config.ARB_PAS_SRL_B = 0 1 0 1\n");
    ASSERT_EQ(Calc_ModelCheck_SPMM(mc), 0) << all();
    const std::string off = resultsText();
    ASSERT_NE(off.find("\nRoll: PAS B\n"), std::string::npos) << off;
    for (int a = 0; a < 2; a++) {
        const double ks = axle[a].spring, kt = tireRate(axle[a].Fz);
        const double K0 = 0.5 * axle[a].track * axle[a].track * ks * kt / (ks + kt) * M_PI / 180;
        EXPECT_NEAR(resultAfter(off, axle[a].label), K0, 0.01 * K0) << axle[a].label;
    }
}

// The steering ratio at 0 is the steering's own: 2 pi / 0.055 rad of steering wheel per metre
// of rack over 7.61 rad of wheel per metre. Pre-positioned to half the lower end at 25 times
// the rate, then brought back silently: the time reaches 0 where the steering wheel passes 0
// upwards, so the rows' time is their angle over the rate.
TEST_F(CarSPMM, SteeringRatioIsTheSteeringsOwnAndTheTimeStartsAtTheCrossing)
{
    ASSERT_EQ(build(), 0);
    measurementsOff();
    InfoSetStr(mc, "SPMM.Steer.Active", "1");
    InfoSetStr(mc, "SPMM.Steer.range", "-60 60");
    InfoSetStr(mc, "SPMM.Steer.rotv", "0.5");
    InfoSetStr(mc, "SPMM.Steer.Init.RelMin", "0.5");
    InfoSetStr(mc, "SPMM.UpdateRate", "1000");
    ASSERT_EQ(Calc_ModelCheck_SPMM(mc), 0) << all();
    const std::string text = resultsText();
    const double ratio = 2 * M_PI / 0.055 / 7.61;
    EXPECT_NEAR(resultAfter(text, "Steering ratio at 0 degrees (Front):"), ratio, 0.01 * ratio) << text;
    const ErgResult st = readErg(McPath / "SPMM_Steer_00.erg");
    const auto &swa = st["swa"], &t = st["time"];
    ASSERT_GT(swa.size(), 100u);
    // Up to +60, down to -60, back to 0: the rows start just after the crossing.
    EXPECT_NEAR(swa.front(), 0.0, 0.1);
    // The last pre-step may pass the start point by up to 25 steps' worth of travel.
    EXPECT_NEAR(t.front(), swa.front() * M_PI / 180 / 0.5, 25 * 0.001 + 1e-9);
    EXPECT_NEAR(*std::max_element(swa.begin(), swa.end()), 60.0, 0.1);
    EXPECT_NEAR(*std::min_element(swa.begin(), swa.end()), -60.0, 0.1);
    // No row within 1e-4 rad of 0.
    for (double a : swa) EXPECT_GT(std::fabs(a) * M_PI / 180, 1e-4);
}

// Side forces and aligning torques at the plates: in anti-phase the right wheels carry the
// left wheels' force negated at every row; with trail each wheel's aligning torque is its side
// force times -0.03 m; a compliance of 5e-6 rad per Nm of the carrier's torque about z (front,
// "CoeffConstFr1") is the front wheels' toe-in compliance, the rear's none; the roll force
// centres follow the kinematic ones through spring, bar and tire.
TEST_F(CarSPMM, CompliancesFollowTheLoadsAndTheComplianceKind)
{
    InfoSetStr(inf, "SuspF.Com.N", "1");
    InfoSetStr(inf, "SuspF.Com.0.Kind", "CoeffConstFr1");
    InfoSetStr(inf, "SuspF.Com.0.L.Data.Name", "rz");
    InfoSetStr(inf, "SuspF.Com.0.L.Trq.Fac2SI", "1e-6");
    InfoSetStr(inf, "SuspF.Com.0.L.Trq.z", "5");
    ASSERT_EQ(build(), 0);
    measurementsOff();
    InfoSetStr(mc, "SPMM.LatComp.Active", "1");
    InfoSetStr(mc, "SPMM.LatComp.dFrc_dt", "2000");
    InfoSetStr(mc, "SPMM.AlignComp.Active", "1");
    InfoSetStr(mc, "SPMM.AlignComp.dTrq_dt", "200");
    InfoSetStr(mc, "SPMM.UpdateRate", "200");
    ASSERT_EQ(Calc_ModelCheck_SPMM(mc), 0) << all();
    for (int v = 0; v < 4; v++) {
        SCOPED_TRACE(v);
        char name[32];
        snprintf(name, sizeof name, "SPMM_LatComp_%02d.erg", v);
        const ErgResult e = readErg(McPath / name);
        ASSERT_GT(e["lffy"].size(), 20u);
        const bool anti = v % 2 == 1, trail = v >= 2;
        for (size_t k = 0; k < e["lffy"].size(); k++) {
            EXPECT_GE(std::fabs(e["lffy"][k]), 200.0);
            // The file holds floats: 1e-3 N in 3000 N.
            for (const char *r : {"rffy", "rrfy"}) EXPECT_NEAR(e[r][k], anti ? -e["lffy"][k] : e["lffy"][k], 1e-3);
            EXPECT_NEAR(e["lfmz"][k], trail ? -0.03 * e["lffy"][k] : 0.0, 1e-3);
        }
        EXPECT_NEAR(*std::max_element(e["lffy"].begin(), e["lffy"].end()), 3000.0, 10.0);
    }
    const std::string text = resultsText();
    const double c = 5e-6 * 180 / M_PI;
    for (const char *w : {"FL", "FR"})
        EXPECT_NEAR(resultAfter(text, std::string("Toe-in Compliance (") + w + "):"), c, 0.01 * c) << w << text;
    for (const char *w : {"RL", "RR"})
        EXPECT_NEAR(resultAfter(text, std::string("Toe-in Compliance (") + w + "):"), 0.0, 0.01 * c) << w;

    // The roll force centres by hand: a side force Fy at a contact point that moves sideways by
    // dy/dz = r drx/dz with the travel jacks the travel by Fy dy/dz, which yields against the
    // wheel rate kw and the tire kt in series, so the load changes by that times kt / (kt + kw)
    // and the line of the wheel meets the centre plane at h kt / (kt + kw), h the kinematic
    // height r t/2 drx/dz. In phase the two sides jack opposite ways (the bar works: kw spring
    // plus bar), in anti-phase alike (the spring alone).
    const size_t setup = text.find("Normal force [N]    ");
    ASSERT_NE(setup, std::string::npos);
    std::istringstream row(text.substr(setup + 20));
    double fz[4];
    for (double &f : fz) row >> f;
    const struct {
        double h, spring, bar, Fz;
    } ax[2] = {{0.288 * 0.78 * 0.35, 27500 * 0.95 * 0.95, 23000, fz[0]},
               {0.2952 * 0.775 * 0.30, 31500 * 0.80 * 0.80, 10000, fz[2]}};
    size_t at = 0;
    for (int v = 0; v < 4; v++) {
        at = text.find("\nLateral: ", at + 1);
        ASSERT_NE(at, std::string::npos) << v;
        const std::string sec = text.substr(at, text.find("\n\n", text.find("\n\n", at) + 2) - at);
        const bool inPhase = v % 2 == 0;
        for (int i = 0; i < 4; i++) {
            const auto &a = ax[i / 2];
            const double kt = tireRate(a.Fz), kw = a.spring + (inPhase ? a.bar : 0.0);
            const char *w[4] = {"FL", "FR", "RL", "RR"};
            EXPECT_NEAR(resultAfter(sec, std::string("Roll Force Center Height (") + w[i] + "):"),
                        1000 * a.h * kt / (kt + kw), 1.5)
                << v << " " << w[i] << sec;
        }
    }
}

// Longitudinal forces: braking on every carrier (built in); traction from a configurator on
// the rear carriers only ("0 0 1 1"): the reference wheel is then the rear left, the front
// wheels carry no longitudinal force, the strapped wheels neither turn nor spin up, and the
// results name all four wheels.
TEST_F(CarSPMM, LongitudinalLoadsOnTheChosenCarriersWithStrappedWheels)
{
    ASSERT_EQ(build(), 0);
    measurementsOff();
    InfoSetStr(mc, "SPMM.LongComp.Active", "1");
    InfoSetStr(mc, "SPMM.LongComp.dFrc_dt", "2000");
    InfoSetStr(mc, "SPMM.UpdateRate", "200");
    ASSERT_EQ(Calc_ModelCheck_SPMM(mc), 0) << all();
    const ErgResult br = readErg(McPath / "SPMM_LongComp_00.erg");
    ASSERT_GT(br["lffx"].size(), 20u);
    for (size_t k = 0; k < br["lffx"].size(); k++)
        for (const char *w : {"rffx", "lrfx", "rrfx"}) EXPECT_NEAR(br[w][k], br["lffx"][k], 1e-3) << w;

    configurator("SPMM.LongComp.N = 1\n"
                 "SPMM.LongComp.0.Subtype = Traction\n"
                 "SPMM.LongComp.0.Config.WheelCarrier_FL_FR_RL_RR = 0 0 1 1\n");
    Reports.clear();
    ASSERT_EQ(Calc_ModelCheck_SPMM(mc), 0) << all();
    const ErgResult tr = readErg(McPath / "SPMM_LongComp_00.erg");
    ASSERT_GT(tr["lrfx"].size(), 20u);
    for (size_t k = 0; k < tr["lrfx"].size(); k++) {
        EXPECT_GE(std::fabs(tr["lrfx"][k]), 200.0);
        EXPECT_NEAR(tr["rrfx"][k], tr["lrfx"][k], 1e-3);
        EXPECT_NEAR(tr["lffx"][k], 0.0, 1e-3);
        EXPECT_NEAR(tr["rffx"][k], 0.0, 1e-3);
    }
    for (const char *w : {"lf", "rf", "lr", "rr"})
        for (double a : tr[std::string(w) + "spin"]) EXPECT_EQ(a, 0.0) << w;
    const std::string text = resultsText();
    EXPECT_NE(text.find("\nLongitudinal: Traction\n"), std::string::npos) << text;
    for (const char *w : {"FL", "FR", "RL", "RR"})
        EXPECT_NE(text.find(std::string("Anti-Squat Force Tangent (") + w + "):"), std::string::npos) << w;
}

// Bad variations fail their test with the message naming the variation's key, then the test's
// own failure; the run still puts the car phase back. A longitudinal variation is checked for
// its subtype even when it is switched off; a rack that cannot be centred within the limit
// (here a limit below 0, which no rack position meets) fails the preparation.
TEST_F(CarSPMM, BadVariationsFailTheirTestNamingTheKey)
{
    ASSERT_EQ(build(), 0);
    const unsigned phase0 = Car.SimPhase;
    const struct {
        const char *test, *keys, *message, *failure;
    } cases[] = {
        {"Vertical", "SPMM.Vertical.N = 1\nSPMM.Vertical.0.Subtype = Bounce\n",
         "SPMM.Vertical.0: Please specify a valid subtype", "Calculating SPMM vertical motion failed"},
        {"LongComp", "SPMM.LongComp.N = 1\nSPMM.LongComp.0.Active = 0\nSPMM.LongComp.0.Subtype = Coast\n",
         "SPMM.LongComp.0: Please specify a valid subtype", "Calculating SPMM longitudinal compliance test failed"},
        {"LatComp", "SPMM.LatComp.N = 1\nSPMM.LatComp.0.Subtype = WithTrail_InPhase\nSPMM.LatComp.0.Config.ARB_PAS_SRL_B = 1 1\n",
         "SPMM.LatComp.0: Error reading key Config.ARB_PAS_SRL_B", "Calculating SPMM lateral compliance test failed"},
        {"AlignComp", "SPMM.AlignComp.N = 1\nSPMM.AlignComp.0.Subtype = Sideways\n",
         "SPMM.AlignComp.0: Please specify a valid subtype", "Calculating SPMM aligning torque compliance test failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.test);
        measurementsOff(true);
        InfoSetStr(mc, "SPMM.Vertical.Active", "0");
        InfoSetStr(mc, (std::string("SPMM.") + c.test + ".Active").c_str(), "1");
        configurator(c.keys);
        Reports.clear();
        EXPECT_EQ(Calc_ModelCheck_SPMM(mc), -1);
        EXPECT_NE(all().find(c.message), std::string::npos) << all();
        EXPECT_NE(all().find(c.failure), std::string::npos) << all();
        EXPECT_EQ(Car.SimPhase, phase0);
    }
    InfoDelKey(mc, "SPMM.Configurator.FName");
    measurementsOff();
    InfoSetStr(mc, "SPMM.Roll.Active", "1");
    InfoSetStr(mc, "SPMM.qRackLim", "-1");
    Reports.clear();
    EXPECT_EQ(Calc_ModelCheck_SPMM(mc), -1);
    EXPECT_NE(all().find("SPMM Roll test: Failed to get steering rack to zero position"), std::string::npos) << all();
    EXPECT_NE(all().find("Calculating SPMM roll motion failed"), std::string::npos);
    EXPECT_EQ(Car.SimPhase, phase0);
}

// Anti-dive and anti-squat by hand: a front carrier that moves forward by 0.2 m per metre of
// travel (tx = 0.2 q0) turns a longitudinal force Fx at the contact point into 0.2 Fx on its
// travel; with the body held the travel yields against spring and tire, and the tire load
// changes by -0.2 Fx kt / (kt + ks) (the bar idle, both sides alike), so the force angle is
// atan(0.2 kt / (kt + ks)) in braking and in traction; the rear, moving straight up, has none.
TEST_F(CarSPMM, AntiDiveAndAntiSquatFromTheCarriersPathByHand)
{
    InfoSetStr(inf, "SuspF.Kin.0.L.tx", "0 0.2 0");
    ASSERT_EQ(build(), 0);
    measurementsOff();
    InfoSetStr(mc, "SPMM.LongComp.Active", "1");
    InfoSetStr(mc, "SPMM.LongComp.dFrc_dt", "2000");
    InfoSetStr(mc, "SPMM.UpdateRate", "200");
    ASSERT_EQ(Calc_ModelCheck_SPMM(mc), 0) << all();
    const std::string text = resultsText();
    const ErgResult br = readErg(McPath / "SPMM_LongComp_00.erg");
    ASSERT_FALSE(br["lffz"].empty());
    const double Fz = 0.5 * (br["lffz"][0] + br["rffz"][0]);
    const double kt = tireRate(Fz), ks = 27500 * 0.95 * 0.95;
    const double angle = std::atan(0.2 * kt / (kt + ks)) * 180 / M_PI;
    const size_t traction = text.find("\nLongitudinal: Traction\n");
    ASSERT_NE(traction, std::string::npos) << text;
    for (const char *w : {"FL", "FR"}) {
        EXPECT_NEAR(resultAfter(text, std::string("Anti-Dive Force Tangent (") + w + "):"), angle, 0.1) << w << text;
        EXPECT_NEAR(resultAfter(text.substr(traction), std::string("Anti-Squat Force Tangent (") + w + "):"), angle, 0.1)
            << w;
    }
    for (const char *w : {"RL", "RR"}) {
        EXPECT_NEAR(resultAfter(text, std::string("Anti-Dive Force Tangent (") + w + "):"), 0.0, 0.1) << w;
        EXPECT_NEAR(resultAfter(text.substr(traction), std::string("Anti-Squat Force Tangent (") + w + "):"), 0.0, 0.1)
            << w;
    }
}

} // namespace

// The run after the rig's check starts as without it: the check, every measurement with its
// built-in variations, puts back what it moved (body, wheels, tires, steering, brake, power
// train, simulation time, car phase), so that the equilibrium and the first cycles of the run at
// speed give the same body position and wheel loads; the rig's files are written.
TEST_F(CarSPMM, RunAfterTheCheckGoesAsWithoutIt)
{
    // Every variation of the rig, a minute in the release build: the sanitizer build, about ten
    // times slower, leaves it to the release build (the rig's steps have tests of their own).
    if (ChildCpuFactor > 1) GTEST_SKIP() << "a long run, left to the release build";
    constexpr double v = 20.0;
    constexpr int nCyc = 200;
    struct tSample {
        double t[3], r[3], fz[4];
    };
    auto sample = [] {
        tSample s{};
        for (int k = 0; k < 3; k++) {
            s.t[k] = car.Fr1.t_0[k];
            s.r[k] = car.Fr1.r_zyx[k];
        }
        for (int k = 0; k < 4; k++) s.fz[k] = Car.Wheel[k].Fz;
        return s;
    };
    // The equilibrium and then the cycles of the run; false on a failing cycle.
    auto runFrom = [&](std::vector<tSample> &out) {
        out.push_back(sample());
        for (int i = 0; i < nCyc; i++) {
            if (!run(1)) return false;
            out.push_back(sample());
        }
        return true;
    };
    AppStartInfo.ModelCheck = 0;
    const double time0 = SimCore.Time;
    std::vector<tSample> ref, after;
    ASSERT_EQ(start(v), 0);
    ASSERT_TRUE(runFrom(ref));
    Vhcl_Delete(0);
    SimCore.Time = time0;

    AppStartInfo.ModelCheck = 1;
    InfoSetStr(mc, "VehicleChar_BeforePre.DoIt", "0");
    InfoSetStr(mc, "VehicleChar_AfterPre.DoIt", "0");
    // Built as a start at speed builds the car.
    SimCore.VhclInf = inf;
    SimCore.VhclReload = 1;
    Vehicle.Source = Vehicle_DetermineSource(inf);
    DrivMan.Start.Velocity = v;
    SimCore.State = SCState_Start;
    ASSERT_EQ(Vhcl_New(), 0);
    ModelCheck_BeforePre_Begin();
    const int rc = Car_ModelCheck_BeforePre(mc);
    ModelCheck_End();
    ASSERT_EQ(rc, 0) << all();
    AppStartInfo.ModelCheck = 0;
    EXPECT_EQ(SimCore.Time, time0);
    ASSERT_EQ(Vhcl_StaticCond_Calc(), 0);
    ASSERT_TRUE(startCycles()); // the start's cycles, as start() runs them for the reference
    ASSERT_EQ(Car.SimPhase, (unsigned)CarPhase_Sim);
    ASSERT_TRUE(runFrom(after));
    for (int c = 0; c <= nCyc; c++) {
        SCOPED_TRACE("cycle " + std::to_string(c));
        for (int k = 0; k < 3; k++) {
            ASSERT_NEAR(after[c].t[k], ref[c].t[k], 1e-9) << k;
            ASSERT_NEAR(after[c].r[k], ref[c].r[k], 1e-9) << k;
        }
        for (int k = 0; k < 4; k++) ASSERT_NEAR(after[c].fz[k], ref[c].fz[k], 1e-6) << k;
    }
    EXPECT_GT(ref[nCyc].t[0] - ref[0].t[0], 0.9 * v * nCyc * Dt) << "the car drove on";

    for (const char *t : {"Vertical_00", "Vertical_01", "Roll_00", "Steer_00", "LatComp_00", "LatComp_01",
                          "LatComp_02", "LatComp_03", "AlignComp_00", "AlignComp_01", "LongComp_00",
                          "LongComp_01"}) {
        const ErgResult r = readErg(McPath / ("SPMM_" + std::string(t) + ".erg"));
        EXPECT_GT(r["time"].size(), 1u) << t;
    }
    const std::string text = resultsText();
    EXPECT_NE(text.find("Derived results:"), std::string::npos) << text;
}
