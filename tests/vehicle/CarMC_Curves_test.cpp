// The model check's curve files read back and held against the models they tabulate: the
// aerodynamic coefficients of a built car against its data set's table and the axle split,
// the engine map against the engine's full-load curve and the drive force of each gear by
// hand, the tire curves against the same tire evaluated directly; the messages of bad input
// and what each check leaves behind.
#include "vehicle/Car_ModelCheck_Curves.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/ModelCheck.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/VhclPart.h"

#include "tests/vehicle/Car_TestUtil.h"
#include "tests/vehicle/pt/PT_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A result file in ascii form: columns by name, rows of values (in the columns' units).
struct tResult {
    std::map<std::string, int> col;
    std::vector<std::vector<double>> rows;
    bool found = false;

    double at(size_t r, const std::string &name) const
    {
        auto it = col.find(name);
        EXPECT_NE(it, col.end()) << name;
        return it == col.end() ? NAN : rows.at(r).at(it->second);
    }
};

tResult readResult(const fs::path &p)
{
    tResult t;
    std::ifstream f(p);
    t.found = f.good();
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("#Name", 0) == 0) {
            std::istringstream s(line.substr(5));
            std::string n;
            for (int i = 0; s >> n; i++) t.col[n] = i;
        } else if (!line.empty() && line[0] != '#') {
            std::istringstream s(line);
            std::vector<double> r;
            double v;
            while (s >> v) r.push_back(v);
            t.rows.push_back(r);
        }
    }
    return t;
}

std::string slurp(const fs::path &p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The core's directories of a model check in a temporary project, given back by restore().
struct tMCDirs {
    fs::path Base;
    char *saved[4] = {};
    tInfo *savedInf = nullptr;

    void make()
    {
        Base = fs::temp_directory_path() /
               ("vtx_mccurves_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Base);
        fs::create_directories(Base / "project");
        saved[0] = SimCore.ProjectDir, saved[1] = SimCore.OutputDir;
        saved[2] = SimCore.SubProject, saved[3] = SimCore.ModelCheckDir;
        savedInf = SimCore.ModelCheckInf;
        SimCore.ProjectDir = strdup((Base / "project").c_str());
        SimCore.OutputDir = strdup("SimOutput");
        SimCore.SubProject = strdup("host");
        SimCore.ModelCheckDir =
            strdup(PathJoin(4, SimCore.ProjectDir, SimCore.OutputDir, SimCore.SubProject, "MC"));
        SimCore.ModelCheckInf = InfoNew();
        fs::create_directories(SimCore.ModelCheckDir);
    }
    void restore()
    {
        ModelCheck_Cleanup();
        for (char *p : {SimCore.ProjectDir, SimCore.OutputDir, SimCore.SubProject,
                        SimCore.ModelCheckDir})
            free(p);
        InfoDelete(SimCore.ModelCheckInf);
        SimCore.ProjectDir = saved[0], SimCore.OutputDir = saved[1];
        SimCore.SubProject = saved[2], SimCore.ModelCheckDir = saved[3];
        SimCore.ModelCheckInf = savedInf;
        std::error_code ec;
        fs::remove_all(Base, ec);
    }
    fs::path file(const std::string &name) const { return fs::path(SimCore.ModelCheckDir) / (name + ".dat"); }
};

std::string joined(const std::vector<std::string> &r)
{
    std::string s;
    for (const std::string &x : r) s += x + "\n";
    return s;
}

bool reportedPart(const std::vector<std::string> &reports, const std::string &part)
{
    for (const std::string &r : reports)
        if (r.find(part) != std::string::npos) return true;
    return false;
}

// ---- aerodynamics ----

// Coefficients every 30 degrees, none of them symmetric, so that a sign or a column mixed up
// shows.
const double AeroTable[][7] = {
    {-180, 0.30, 0.00, 0.10, 0.00, 0.02, 0.00}, {-150, 0.25, 0.40, 0.12, 0.05, 0.03, 0.04},
    {-120, 0.10, 0.90, 0.15, 0.08, 0.01, 0.07}, {-90, 0.00, 1.10, 0.18, 0.10, 0.00, 0.05},
    {-60, 0.20, 0.80, 0.20, 0.07, 0.04, 0.09},  {-30, 0.32, 0.35, 0.16, 0.04, 0.05, 0.06},
    {0, 0.35, 0.00, 0.14, 0.00, 0.06, 0.00},    {30, 0.31, -0.36, 0.15, -0.04, 0.05, -0.06},
    {60, 0.21, -0.79, 0.21, -0.07, 0.04, -0.08}, {90, 0.01, -1.12, 0.19, -0.10, 0.01, -0.05},
    {120, 0.11, -0.88, 0.16, -0.08, 0.02, -0.07}, {150, 0.26, -0.41, 0.11, -0.05, 0.03, -0.04},
    {180, 0.30, 0.00, 0.10, 0.00, 0.02, 0.00}};

class AeroMC : public CarBuildFixture {
  protected:
    void SetUp() override
    {
        CarBuildFixture::SetUp();
        Aero_Register_Coeff6x1();
        dirs.make();
        fs::create_directories(dirs.Base / "project" / "Data" / "Tire");
        std::ofstream(dirs.Base / "project" / "Data" / "Tire" / TestTireName) << testTireText();
        setTestVehicle(inf, VhclClass_Car);
        InfoSetStr(inf, "Aero.Kind", "Coeff6x1");
        InfoSetDbl(inf, "Aero.Ax", 2.2);
        InfoSetStr(inf, "Aero.pos", "1.5 0 0.5");
        std::vector<std::string> lines;
        for (const auto &r : AeroTable) {
            std::string t;
            for (double v : r) t += std::to_string(v) + " ";
            lines.push_back(t);
        }
        std::vector<const char *> p;
        for (const std::string &l : lines) p.push_back(l.c_str());
        InfoSetTxtN(inf, "Aero.Coeff", (int)p.size(), p.data());
        SimCore.VhclInf = inf;
        mc = SimCore.ModelCheckInf;
        InfoSetInt(mc, "Aero.DoIt", 1);
    }
    void TearDown() override
    {
        dirs.restore();
        CarBuildFixture::TearDown();
    }
    tMCDirs dirs;
    tInfo *mc = nullptr;
};

// Defaults: 101 points from -180 deg by 3.6 deg in a 100 km/h wind. At the table's angles the
// model gives the table's coefficients; the axle shares of lift and side force add up to the
// whole; the drag area is the drag coefficient times the area; the "_in" file is the table.
// The aerodynamics, the wind and the car phase are as before.
TEST_F(AeroMC, CoefficientsOverTheFlowAngleEqualTheTableAndSplitOntoTheAxles)
{
    ASSERT_EQ(Car_New(inf), 0) << (Reports.empty() ? "" : Reports.front());
    const tAero before = car_Aero;
    const unsigned phase = Car.SimPhase;
    Vehicle.Wind.v[0] = 1.5;
    ASSERT_EQ(DoMC_Aerodynamics(mc), 0) << (Reports.empty() ? "" : Reports.front());
    const tResult in = readResult(dirs.file("Aero_in"));
    ASSERT_EQ(in.rows.size(), 13u);
    for (size_t i = 0; i < 13; i++) {
        EXPECT_NEAR(in.at(i, "tau"), AeroTable[i][0], 1e-4);
        EXPECT_NEAR(in.at(i, "cSideF"), AeroTable[i][2], 1e-6);
        EXPECT_NEAR(in.at(i, "cYawTrq"), AeroTable[i][6], 1e-6);
    }
    const tResult m = readResult(dirs.file("Aero"));
    ASSERT_EQ(m.rows.size(), 101u);
    static const char *const names[6] = {"cDragF", "cSideF", "cLiftF", "cRollTrq", "cPitchTrq",
                                         "cYawTrq"};
    int atTable = 0;
    for (size_t r = 0; r < 101; r++) {
        const double tau = -180 + 3.6 * r;
        EXPECT_NEAR(m.at(r, "tau"), tau, 1e-3) << r;
        EXPECT_NEAR(m.at(r, "cLiftF_front") + m.at(r, "cLiftF_rear"), m.at(r, "cLiftF"), 1e-5);
        EXPECT_NEAR(m.at(r, "cSideF_front") + m.at(r, "cSideF_rear"), m.at(r, "cSideF"), 1e-5);
        EXPECT_NEAR(m.at(r, "cDragA"), 2.2 * m.at(r, "cDragF"), 1e-5);
        // Every 30 degrees (rows 0, 25, 50, ...: 3.6 * 25 = 90; and the rows 30 deg apart that
        // fall on the sweep's grid) the table itself.
        const double k = (tau + 180) / 30;
        if (std::fabs(k - std::round(k)) < 1e-9) {
            atTable++;
            for (int c = 0; c < 6; c++)
                EXPECT_NEAR(m.at(r, names[c]), AeroTable[(int)std::round(k)][1 + c], 2e-6)
                    << names[c] << " at " << tau;
        }
    }
    EXPECT_EQ(atTable, 5); // -180, -90, 0, 90, 180
    // Between two table angles the map is linear: at -147.6 deg, 2.4 of the 30 deg from
    // -150 deg (0.40) to -120 deg (0.90).
    EXPECT_NEAR(m.at(9, "cSideF"), 0.40 + 2.4 / 30 * 0.50, 1e-5);
    // The lift split by hand at 0 deg: the front share of the lift by the lever of the rear
    // axle about the point of attack, plus the pitch coefficient times W / L.
    const double xF = 0.5 * (car.SuspMod[0].CoM_Design_1[0] + car.SuspMod[1].CoM_Design_1[0]);
    const double xR = 0.5 * (car.SuspMod[2].CoM_Design_1[0] + car.SuspMod[3].CoM_Design_1[0]);
    const double L = xF - xR, W = car.Axle.WheelBase;
    const double Rx = xR - car_Aero.IF.PoA_1[0];
    EXPECT_NEAR(m.at(50, "cLiftF_front"), 0.14 * (-Rx) / L + 0.06 * W / L, 1e-5);
    EXPECT_EQ(std::memcmp(&before, &car_Aero, sizeof before), 0) << "aerodynamics put back";
    EXPECT_EQ(Vehicle.Wind.v[0], 1.5);
    EXPECT_EQ(Vehicle.Wind.v[1], 0.0);
    EXPECT_EQ(Car.SimPhase, phase);
    EXPECT_NE(slurp(dirs.file("Aero").string() + ".info").find("Aero.WindVel =  100"),
              std::string::npos);
}

// Not asked: nothing written. A sweep narrowed to [-90, 90] in 3 points keeps only the table's
// rows inside the closed interval. A table missing from the data set is named; the check fails.
TEST_F(AeroMC, LimitsAndBadInput)
{
    ASSERT_EQ(Car_New(inf), 0) << (Reports.empty() ? "" : Reports.front());
    InfoSetInt(mc, "Aero.DoIt", 0);
    EXPECT_EQ(DoMC_Aerodynamics(mc), 1);
    EXPECT_FALSE(fs::exists(dirs.file("Aero")));

    InfoSetInt(mc, "Aero.DoIt", 1);
    InfoSetStr(mc, "Aero.tau", "-90 90");
    InfoSetInt(mc, "Aero.tau.Steps", 3);
    ASSERT_EQ(DoMC_Aerodynamics(mc), 0);
    const tResult in = readResult(dirs.file("Aero_in"));
    ASSERT_EQ(in.rows.size(), 7u);
    EXPECT_NEAR(in.at(0, "tau"), -90, 1e-4);
    EXPECT_NEAR(in.at(6, "tau"), 90, 1e-4);
    const tResult m = readResult(dirs.file("Aero"));
    ASSERT_EQ(m.rows.size(), 3u);
    EXPECT_NEAR(m.at(1, "cDragF"), 0.35, 1e-6);

    // One step: the start angle alone; none: a file with its header and no row.
    for (int steps : {1, 0}) {
        InfoSetInt(mc, "Aero.tau.Steps", steps);
        ASSERT_EQ(DoMC_Aerodynamics(mc), 0);
        const tResult one = readResult(dirs.file("Aero"));
        ASSERT_EQ(one.rows.size(), (size_t)steps);
        if (steps == 1) {
            EXPECT_NEAR(one.at(0, "tau"), -90, 1e-4);
        }
    }

    // Front wheels behind the rear ones: named; the table's file complete, the sweep empty.
    InfoSetInt(mc, "Aero.tau.Steps", 3);
    const tCarModel *keep = new tCarModel(car);
    for (int i = 0; i < 2; i++) car.SuspMod[i].CoM_Design_1[0] = -5;
    EXPECT_EQ(DoMC_Aerodynamics(mc), 0);
    EXPECT_TRUE(reportedPart(Reports, "Front axle must be in front of rear axle"));
    Reports.clear();
    EXPECT_EQ(readResult(dirs.file("Aero_in")).rows.size(), 7u);
    EXPECT_TRUE(readResult(dirs.file("Aero")).rows.empty());
    car = *keep;
    delete keep;

    // The table gone from the data set: named, the check fails and leaves the car as it was.
    const tAero before = car_Aero;
    const unsigned phase = Car.SimPhase;
    InfoDelKey(inf, "Aero.Coeff");
    EXPECT_EQ(DoMC_Aerodynamics(mc), -1);
    EXPECT_TRUE(reportedPart(
        Reports, "ModelCheck Aerodynamics is not possible due to missed 'Aero.Coeff' parameter"));
    Reports.clear();
    EXPECT_EQ(std::memcmp(&before, &car_Aero, sizeof before), 0);
    EXPECT_EQ(Car.SimPhase, phase);
}

// An aerodynamics kind the check cannot read coefficients of: no file, no failure.
TEST_F(AeroMC, OtherKindWritesNothing)
{
    Aero_Register_Dummy();
    InfoSetStr(inf, "Aero.Kind", "Dummy");
    ASSERT_EQ(Car_New(inf), 0) << (Reports.empty() ? "" : Reports.front());
    EXPECT_EQ(DoMC_Aerodynamics(mc), 0);
    EXPECT_FALSE(fs::exists(dirs.file("Aero_in")));
    EXPECT_FALSE(fs::exists(dirs.file("Aero")));
}

// ---- engine ----

class EngineMC : public PTFixture {
  protected:
    void SetUp() override
    {
        PTFixture::SetUp();
        dirs.make();
        mc = SimCore.ModelCheckInf;
        savedCfg = Vehicle.Cfg;
        tVhclCfg &c = Vehicle.Cfg;
        c.PTPresent = 1;
        c.WhlRadius = 0.3;
        c.iDiff = 3.5;
        c.nFGears = 2;
        c.iFGear[1] = 3.0;
        c.iFGear[2] = 1.5;
        c.nBGears = 1;
        c.iBGear[1] = 3.0;
        c.Mass = 1400;
    }
    void TearDown() override
    {
        Engine_Delete(0);
        dirs.restore();
        Vehicle.Cfg = savedCfg;
        PTFixture::TearDown();
    }
    tMCDirs dirs;
    tInfo *mc = nullptr;
    tVhclCfg savedCfg{};
};

const char *const MapEngine = "PowerTrain.Engine.Kind = Mapping\n"
                              "PowerTrain.Engine.I = 0.15\n"
                              "PowerTrain.Engine.nIdle = 1200\n"
                              "PowerTrain.Engine.rotvOff = 900\n"
                              "PowerTrain.Engine.FuelDensity = 0.8\n"
                              "PowerTrain.Engine.Mapping.Kind = DragFullLoad\n"
                              "PowerTrain.Engine.Exponent = 1\n"
                              "PowerTrain.Engine.FullLoadPower:\n\t1000 100\n\t3000 200\n\t3100 196\n\t6900 0\n"
                              "PowerTrain.Engine.DragPower:\n\t1000 -10\n\t6900 -39.5\n"
                              "PowerTrain.Engine.Crankshaft.Orientation = x-axis\n"
                              "PowerTrain.Engine.Bdy.mass = 0\n"
                              "PowerTrain.Engine.Tank.Bdy.mass = 0\n";

// The full-load curve by hand: 100 Nm at 1000 rpm, 200 at 3000, 196 at 3100, 0 at 6900.
double fullLoad(double rpm)
{
    return rpm < 3000 ? 100 + 0.05 * (rpm - 1000)
           : rpm < 3100 ? 200 - 0.04 * (rpm - 3000)
                        : 196 - 196 * (rpm - 3100) / 3800;
}

// Defaults: the map 11 x 101 rows, 11 files per pedal step and 5 at fixed speeds. At full
// pedal the torque is the full-load curve; power is torque times speed; each gear's drive
// force is torque * iDiff * i / r and its speed the engine speed over that ratio; the
// backward gear has the forward gear's ratio with the opposite sign. The engine's records are
// as before.
TEST_F(EngineMC, MapFollowsTheFullLoadCurveAndEveryGearItsRatio)
{
    ASSERT_EQ(Engine_New(info(MapEngine), 0), 0) << joined(Reports);
    PowerTrain.FuelLevel = 37;
    const tPTEngineIF engine0 = PowerTrain.Engine;
    ASSERT_EQ(DoMC_EngineTorque(mc), 0) << joined(Reports);
    const tResult map = readResult(dirs.file("EngineTrq"));
    ASSERT_EQ(map.rows.size(), 11u * 101u);
    for (int g = 0; g <= 10; g++) {
        EXPECT_TRUE(readResult(dirs.file("EngineTrq_Gas" + std::string(g < 10 ? "0" : "") +
                                         std::to_string(g)))
                        .rows.size() == 101u)
            << g;
    }
    for (int j = 0; j < 5; j++) {
        const tResult n = readResult(dirs.file("EngineTrq_n0" + std::to_string(j)));
        ASSERT_EQ(n.rows.size(), 101u) << j;
        EXPECT_NEAR(n.at(0, "nRot"), 2000 * j, 1e-2);
        EXPECT_NEAR(n.at(100, "Time"), 101 * 100 * 100.0 + j * 101 * 100 * 100.0, 1.0);
    }
    int checked = 0;
    for (size_t r = 10 * 101; r < 11 * 101; r++) {
        const double rpm = map.at(r, "nRot");
        EXPECT_NEAR(map.at(r, "Gas"), 1.0, 1e-7);
        const double T = map.at(r, "Torque");
        const double w = rpm * 0.104719755;
        EXPECT_NEAR(map.at(r, "Power"), T * w / 1000, 1e-4 * std::fabs(T * w / 1000) + 1e-6);
        if (rpm >= 1000 && rpm <= 6900) {
            EXPECT_NEAR(T, fullLoad(rpm), 1e-3) << rpm;
            checked++;
        }
        const double i[3] = {3.5 * 3.0, 3.5 * 1.5, -3.5 * 3.0};
        const char *const pre[3] = {"FGear.1.", "FGear.2.", "BGear.1."};
        for (int k = 0; k < 3; k++) {
            const std::string p = pre[k];
            EXPECT_NEAR(map.at(r, p + "iDriveLine"), i[k], 1e-6);
            EXPECT_NEAR(map.at(r, p + "Frc_drive"), T * i[k] / 0.3, 1e-4 * std::fabs(T * i[k] / 0.3) + 1e-4);
            if (rpm > 0) {
                EXPECT_NEAR(map.at(r, p + "vVehicle"), w / (i[k] / 0.3) * 3.6,
                            1e-5 * std::fabs(w / i[k] * 0.3 * 3.6));
            }
        }
        EXPECT_NEAR(map.at(r, "BGear.1.Frc_drive"), -map.at(r, "FGear.1.Frc_drive"),
                    1e-4 * std::fabs(map.at(r, "FGear.1.Frc_drive")) + 1e-4);
    }
    EXPECT_GT(checked, 70);
    // Rows of a pedal step 100 s apart, the per-pedal files starting afresh.
    EXPECT_NEAR(map.at(1, "Time") - map.at(0, "Time"), 100, 1e-3);
    const std::string info = slurp(dirs.file("EngineTrq").string() + ".info");
    EXPECT_NE(info.find("PT.iDiff =        3.5"), std::string::npos);
    EXPECT_NE(info.find("Vehicle.MassTotal =  1400"), std::string::npos);
    EXPECT_EQ(std::memcmp(&engine0, &PowerTrain.Engine, sizeof engine0), 0) << "engine put back";
    EXPECT_EQ(PowerTrain.FuelLevel, 37);
}

// A configuration without a power train: the point columns only. A wheel radius that is not
// positive is named and fails the check. "EngineTrq.DoIt" 0: nothing; no engine: no file.
TEST_F(EngineMC, ColumnsWithoutGearsAndBadRadius)
{
    InfoSetInt(mc, "EngineTrq.DoIt", 0);
    EXPECT_EQ(DoMC_EngineTorque(mc), 1);
    InfoSetInt(mc, "EngineTrq.DoIt", 1);
    EXPECT_EQ(DoMC_EngineTorque(mc), 0) << "no engine kind";
    EXPECT_FALSE(fs::exists(dirs.file("EngineTrq")));

    ASSERT_EQ(Engine_New(info(MapEngine), 0), 0) << joined(Reports);
    InfoSetInt(mc, "EngineTrq.GasPedal.Steps", 0);
    Vehicle.Cfg.PTPresent = 0;
    ASSERT_EQ(DoMC_EngineTorque(mc), 0) << joined(Reports);
    EXPECT_TRUE(readResult(dirs.file("EngineTrq")).rows.empty());
    EXPECT_FALSE(fs::exists(dirs.file("EngineTrq_Gas00")));
    const tResult n = readResult(dirs.file("EngineTrq_n00"));
    EXPECT_EQ(n.rows.size(), 101u);
    EXPECT_EQ(n.col.count("FGear.1.Frc_drive"), 0u);

    // One speed step: the low speed alone.
    InfoSetInt(mc, "EngineTrq.GasPedal.Steps", 2);
    InfoSetInt(mc, "EngineTrq.RotSpeed.Steps", 1);
    InfoSetStr(mc, "EngineTrq.RotSpeed", "1500 5000");
    ASSERT_EQ(DoMC_EngineTorque(mc), 0) << joined(Reports);
    const tResult one = readResult(dirs.file("EngineTrq"));
    ASSERT_EQ(one.rows.size(), 2u);
    EXPECT_NEAR(one.at(1, "nRot"), 1500, 1e-2);
    EXPECT_NEAR(one.at(1, "Torque"), fullLoad(1500), 1e-3);

    Vehicle.Cfg.PTPresent = 1;
    Vehicle.Cfg.WhlRadius = 0;
    const tPTEngineIF engine0 = PowerTrain.Engine;
    EXPECT_EQ(DoMC_EngineTorque(mc), -1);
    EXPECT_TRUE(reportedPart(Reports,
                             "Vehicle config struct: Incorrect wheel radius Vehicle.Cfg.WhlRadius=0"));
    Reports.clear();
    EXPECT_EQ(std::memcmp(&engine0, &PowerTrain.Engine, sizeof engine0), 0);
}

// ---- tire ----

const char *const ExampleTire = VTX_SOURCE_DIR "/examples/Project/Data/Tire/MidSizeCar_MF61";

class TireMC : public VehicleFixture {
  protected:
    void SetUp() override
    {
        VehicleFixture::SetUp();
        Model_Init();
        Tire_Register_MagicFormula_61();
        dirs.make();
        mc = SimCore.ModelCheckInf;
        InfoSetInt(mc, "Tire.DoIt", 1);
        savedCar = new tCarModel(car);
        Vehicle.Cfg.nWheels = 4;
        tire.CPU = -1;
    }
    void TearDown() override
    {
        Tire_Delete(&tire);
        Tire_Delete(&direct);
        Tire_New_Forget();
        car = *savedCar;
        delete savedCar;
        dirs.restore();
        Model_Cleanup();
        VehicleFixture::TearDown();
    }

    // The tire evaluated directly: load, friction, slip angle, speeds, as the curves state them,
    // five steps of 1000 s.
    tTireIF evaluate(double Fz, double mu, double alpha, double vx, double vW, double rimRotv)
    {
        tTireIF f{};
        f.TireCalcMode = TireCalcModelCheck;
        f.Frc_W[2] = Fz;
        f.muRoad = mu;
        f.Alpha = alpha;
        f.P_v0_W[0] = vx;
        f.P_v0_W[1] = std::tan(alpha) * vx;
        f.vBelt = vW;
        f.Rim_rotv = rimRotv;
        auto calc = Model_OpAs<int(void *, tTireIF *, double)>(direct.Desc.Calc);
        for (int k = 0; k < 5; k++) calc(direct.Model, &f, 1000);
        return f;
    }

    tMCDirs dirs;
    tInfo *mc = nullptr;
    tCarModel *savedCar = nullptr;
    tTire tire{}, direct{};
};

// Variation 0 in 3 x 5 files of 101 rows (friction 0, 0.5, 1; loads 2000 ... 6000 N; wheel
// speeds 20 ... 50 m/s at 27 m/s), and longitudinal and lateral force and aligning torque of
// every family equal the same tire evaluated directly at the file's inputs. The load
// variations sweep the range of "Tire.Frc_z" straight ahead. The car's tire record is as before.
TEST_F(TireMC, CurvesEqualTheTireEvaluatedDirectly)
{
    ASSERT_EQ(Tire_New(&tire, ExampleTire, 0, 1, 0), 0) << joined(Reports);
    direct.CPU = -1;
    ASSERT_EQ(Tire_New(&direct, ExampleTire, 0, 1, 0), 0) << joined(Reports);
    car.SuspMod[0].Tire[0] = &tire;
    const tTireIF if0 = tire.IF;
    ASSERT_EQ(DoMC_Tire(mc), 0) << joined(Reports);

    int files = 0;
    for (int m = 0; m < 3; m++)
        for (int z = 0; z < 5; z++) {
            char name[64];
            std::snprintf(name, sizeof name, "Tire_Fz%03d_Slp_m%03d", z, m);
            const tResult t = readResult(dirs.file(name));
            ASSERT_EQ(t.rows.size(), 101u) << name;
            files++;
            for (size_t r : {0u, 30u, 77u, 100u}) {
                const double vW = 20 + 0.3 * r;
                EXPECT_NEAR(t.at(r, "Frc_W.z"), 2000 + 1000 * z, 1e-3);
                EXPECT_NEAR(t.at(r, "muRoad"), 0.5 * m, 1e-6);
                const tTireIF d = evaluate(2000 + 1000 * z, 0.5 * m, 0, 27, vW, t.at(r, "Rim_rotv"));
                EXPECT_NEAR(t.at(r, "Frc_W.x"), d.Frc_W[0], 1e-4 * std::fabs(d.Frc_W[0]) + 0.5)
                    << name << " row " << r;
                EXPECT_NEAR(t.at(r, "Trq_W.z"), d.Trq_W[2], 1e-4 * std::fabs(d.Trq_W[2]) + 1e-3);
            }
        }
    EXPECT_EQ(files, 15);
    // The highest friction gives a force that grows with the slip: a drive force above the
    // free-rolling speed, a brake force below it.
    const tResult hi = readResult(dirs.file("Tire_Fz002_Slp_m002"));
    EXPECT_LT(hi.at(0, "Frc_W.x"), 0);
    EXPECT_GT(hi.at(100, "Frc_W.x"), 0);
    EXPECT_TRUE(readResult(dirs.file("Tire_Fz002_Slp_m000")).rows.size() == 101u);

    // Slip angle at the fixed load (75 % of the range) and full friction: lateral force and
    // aligning torque as evaluated directly.
    const tResult a = readResult(dirs.file("Tire_Fz000_Alpha_m002"));
    ASSERT_EQ(a.rows.size(), 101u);
    for (size_t r : {10u, 45u, 60u}) {
        const double alpha = (-30 + 0.6 * r) * 0.017453292;
        const tTireIF d = evaluate(2000, 1, alpha, 27, 27, a.at(r, "Rim_rotv"));
        EXPECT_NEAR(a.at(r, "Frc_W.y"), d.Frc_W[1], 1e-4 * std::fabs(d.Frc_W[1]) + 0.5) << r;
        EXPECT_NEAR(a.at(r, "Trq_W.z"), d.Trq_W[2], 1e-4 * std::fabs(d.Trq_W[2]) + 1e-3) << r;
    }
    EXPECT_LT(a.at(10, "Frc_W.y") * a.at(90, "Frc_W.y"), 0) << "the side force turns with the angle";
    // Combined slip at a slip angle held over a file: the angle the tire computes from the
    // motion is the one prescribed, row after row.
    const tResult a0 = readResult(dirs.file("Tire_Fz000_Slp_a000_m000"));
    ASSERT_EQ(a0.rows.size(), 101u);
    for (size_t r : {0u, 1u, 2u, 100u}) {
        EXPECT_NEAR(a0.at(r, "Alpha"), -30, 1e-3) << r;
        EXPECT_NEAR(a0.at(r, "P_v0_W.y"), std::tan(-30 * 0.017453292) * 27, 1e-4) << r;
    }
    const tResult comb = readResult(dirs.file("Tire_Fz000_Alpha_s004_m000"));
    ASSERT_EQ(comb.rows.size(), 101u);
    EXPECT_NEAR(comb.at(0, "Frc_W.z"), 5000, 1e-3) << "75 % of 2000 ... 6000 N";

    // Load variations: straight ahead over the range of "Tire.Frc_z".
    const tResult lz = readResult(dirs.file("Tire_Slp000_Fz_m000"));
    ASSERT_EQ(lz.rows.size(), 101u);
    EXPECT_NEAR(lz.at(0, "Frc_W.z"), 2000, 1e-3);
    EXPECT_NEAR(lz.at(100, "Frc_W.z"), 6000, 1e-3);
    EXPECT_EQ(lz.at(50, "P_v0_W.y"), 0.0);
    EXPECT_TRUE(readResult(dirs.file("Tire_Alpha004_Fz_m000")).rows.size() == 101u);
    // Inclination: five files from -3 to 3 deg; turn slip: five files.
    for (int g = 0; g < 5; g++) {
        const tResult ig =
            readResult(dirs.file("Tire_Fz000_Alpha_g00" + std::to_string(g) + "_m000"));
        ASSERT_EQ(ig.rows.size(), 101u);
        EXPECT_NEAR(ig.at(7, "InclinAngle"), -3 + 1.5 * g, 1e-5);
        EXPECT_EQ(readResult(dirs.file("Tire_Fz000_Alpha_ts00" + std::to_string(g) + "_m000"))
                      .rows.size(),
                  101u);
    }

    EXPECT_EQ(std::memcmp(&if0, &tire.IF, sizeof if0), 0) << "the car's interface untouched";
    EXPECT_NE(slurp(dirs.file("Tire_Fz000_Slp_m000").string() + ".info").find("Tire.PosStr =      front left"),
              std::string::npos);
}

// A tire number outside the vehicle falls back to the front left one with the warning; a
// slot without a tire is named; "Tire.DoIt" missing: nothing.
TEST_F(TireMC, BadTireNumberAndMissingTire)
{
    InfoDelKey(mc, "Tire.DoIt");
    EXPECT_EQ(DoMC_Tire(mc), 1);
    InfoSetInt(mc, "Tire.DoIt", 1);
    car.SuspMod[0].Tire[0] = nullptr;
    EXPECT_EQ(DoMC_Tire(mc), -1);
    EXPECT_TRUE(reportedPart(Reports, "Tire front left not initialized"));
    Reports.clear();

    ASSERT_EQ(Tire_New(&tire, ExampleTire, 0, 1, 0), 0) << joined(Reports);
    car.SuspMod[0].Tire[0] = &tire;
    // A small sweep: one load, one friction, three points per curve.
    for (const char *k : {"Tire.Frc_z.Steps", "Tire.muRoad.Steps", "Tire.Frc_zVar.Fz.Steps"})
        InfoSetInt(mc, k, 1);
    for (const char *k : {"Tire.vWheel.Steps", "Tire.SlipAngle.Steps", "Tire.InclinAng.Steps",
                          "Tire.TurnSlip.Steps", "Tire.Frc_zVar.vWheel.Steps",
                          "Tire.Frc_zVar.SlipAngle.Steps"})
        InfoSetInt(mc, k, 3);
    for (int no : {-1, 4}) {
        InfoSetInt(mc, "Tire.No", no);
        EXPECT_EQ(DoMC_Tire(mc), 0) << no;
        EXPECT_TRUE(
            reportedPart(Reports, "Selected tire does not exist. Used \"front left\" instead."))
            << no;
        Reports.clear();
        EXPECT_EQ(readResult(dirs.file("Tire_Fz000_Slp_m000")).rows.size(), 3u);
    }
    // A friction range of one value is one friction step, whatever its step count says.
    fs::remove_all(SimCore.ModelCheckDir);
    fs::create_directories(SimCore.ModelCheckDir);
    InfoSetStr(mc, "Tire.muRoad", "0.8 0.8");
    InfoSetInt(mc, "Tire.muRoad.Steps", 3);
    ASSERT_EQ(DoMC_Tire(mc), 0);
    const tResult one = readResult(dirs.file("Tire_Fz000_Slp_m000"));
    ASSERT_EQ(one.rows.size(), 3u);
    EXPECT_NEAR(one.at(2, "muRoad"), 0.8, 1e-6);
    EXPECT_FALSE(fs::exists(dirs.file("Tire_Fz000_Slp_m001")));
}

} // namespace

namespace {

// Parameters read from an encrypted file are not tabulated: each check refuses with the part
// named, before it changes anything.
class EncryptedMC : public ReportsFixture {
  protected:
    void SetUp() override { catchReports(); }
    void TearDown() override
    {
        VH.VhclPart_ClearEncrypted();
        releaseReports();
    }
};

TEST_F(EncryptedMC, PartsAreRefused)
{
    tInfo *mc = InfoNew();
    for (const char *k : {"Aero.DoIt", "EngineTrq.DoIt", "Tire.DoIt"}) InfoSetInt(mc, k, 1);
    const struct {
        int part;
        int (*check)(tInfo *);
        const char *message;
    } cases[] = {
        {VhclPart_Aero, DoMC_Aerodynamics,
         "ModelCheck Aerodynamics: Not possible because of encrypted vehicle parameters"},
        {VhclPart_PowerTrain, DoMC_EngineTorque,
         "ModelCheck PowerTrain: Not possible because of encrypted vehicle parameters"},
        {VhclPart_Tires, DoMC_Tire,
         "ModelCheck Tires: Not possible because of encrypted tire parameters"},
    };
    const unsigned phase = Car.SimPhase;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        VH.VhclPart_ClearEncrypted();
        VH.VhclPart_MarkEncrypted(c.part, nullptr);
        EXPECT_EQ(c.check(mc), -1);
        EXPECT_TRUE(reportedPart(Reports, c.message));
        Reports.clear();
        EXPECT_EQ(Car.SimPhase, phase);
    }
    InfoDelete(mc);
}

} // namespace
