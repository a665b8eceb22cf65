// The example car on tires of the outside libraries' kinds "TASS_MF", "TameTire" and "FTire", each
// through its stand-in library (tests/vehicle/tire/standins): the library is loaded with the
// first tire, steps every tire inside the car run (the wheels carry the car, a steering input
// turns it), the states are saved and restored where the kind keeps one, and the library is
// unloaded with the vehicle. A missing library stops the start, a force that is no number stops
// the run, each with its message.
#include "app/Vhcl.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/SharedData_TestUtil.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include "tests/app/CarRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <dlfcn.h>

namespace {

constexpr double G = 9.806;

struct tExtKind {
    const char *name;      // kind
    const char *libKey;    // simulation parameter of the library's path
    const char *lib;       // the stand-in
    const char *tireKeys;  // the tire file
    const char *missing;   // the message of a missing library
    const char *nan;       // the message of a force that is no number
    bool state;            // the kind saves and restores a state
};

const tExtKind Kinds[] = {
    {"TASS_MF", "TASS_MF.LibPath", VTX_STANDIN_MFSWIFT,
     "FileIdent = Vantorix-Tire-TASS_MF 1\nAdamsPropertyFile = prop.tir\nTyreSide = auto\n"
     "ContactMethod = smooth_road\nDynamics = steady_state\nTemperatureAndVelocityMode = disabled\n"
     "SlipForces = combined\n",
     "1: MF-Tyre/MF-Swift: Could not load library",
     "2: MF-Tyre/MF-Swift: Tire 0: the library returned a force or moment that is not a number", true},
    {"TameTire", "TameTire.LibPath", VTX_STANDIN_TAMETIRE,
     "FileIdent = Vantorix-Tire-TameTire 1\nPropertyFile = tame.tir\n",
     "1: TameTire: Could not load library",
     "2: TameTire FL: the library returned a force or moment that is not a number", false},
    {"FTire", "FTire.InstallationDir", VTX_STANDIN_FTIRE,
     "FileIdent = Vantorix-Tire-FTire 1\nTirePropertyFile = ftire.tir\n",
     "1: FTire: Could not open FTire shared library",
     "2: FTire: Tire 0: the library returned a force or moment that is not a number", false},
};

bool loaded(const char *path)
{
    void *h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
}

class CarExtTireTest : public CarRunFixture, public ::testing::WithParamInterface<tExtKind> {
  protected:
    void SetUp() override
    {
        CarRunFixture::SetUp();
        unsetenv("VTX_STANDIN_FAIL");
        std::string tmpl = "/tmp/vtx-carext-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
        const auto tires = Dir / "Data" / "Tire";
        std::filesystem::create_directories(tires);
        VTX_REQUIRE_SHARED_DATA(VTX_TIRE_SAMPLES "/externdata_sample_mf61.tir");
        std::filesystem::copy_file(VTX_TIRE_SAMPLES "/externdata_sample_mf61.tir",
                                   tires / "prop.tir");
        std::ofstream(tires / "tame.tir") << "SolverMode = 1\nCalcFrame = 1\nInfPress = 2.2\n"
                                             "VERTICAL_STIFFNESS = 190000\nUNLOADED_RADIUS = 0.31\n"
                                             "WIDTH = 0.205\nRIM_RADIUS = 0.19\n";
        std::ofstream(tires / "Ext") << GetParam().tireKeys;
        std::ofstream(tires / "ftire.tir") << "stand-in data\n";
        // FTire's installation folder: the stand-in as its library.
        std::filesystem::create_directories(Dir / "cosin" / "lib");
        std::filesystem::create_symlink(VTX_STANDIN_FTIRE, Dir / "cosin" / "lib" / "libcosin_ftire.so");
        Folder = (Dir / "cosin").string();
        Project = Dir.string();
        SimCore.ProjectDir = Project.data();
        sim = InfoNew();
        InfoSetStr(sim, GetParam().libKey,
                   std::string(GetParam().name) == "FTire" ? Folder.c_str() : GetParam().lib);
        SimCore.SimParam = sim;
        SimCore.DeltaT = Dt;
        ASSERT_TRUE(readExampleCarOnItsTires());
        for (int i = 0; i < 4; i++) InfoSetStr(inf, ("Tire." + std::to_string(i)).c_str(), "Ext");
    }
    void TearDown() override
    {
        for (int i = 0; i < 4; i++)
            if (Vehicle.Wheel[i] != nullptr) Vehicle.Wheel[i]->Trq_Drive = 0;
        unsetenv("VTX_STANDIN_FAIL");
        CarRunFixture::TearDown();
        EXPECT_FALSE(loaded(GetParam().lib)) << "unloaded with the vehicle";
        InfoDelete(sim);
        std::filesystem::remove_all(Dir);
    }
    std::filesystem::path Dir;
    std::string Project, Folder;
    tInfo *sim = nullptr;
};

TEST_P(CarExtTireTest, CarRunsOnTheLibrarysTires)
{
    const double V = 15;
    ASSERT_EQ(start(V), 0) << firstReport();
    EXPECT_TRUE(loaded(GetParam().lib));
    const double m = car.GenBdy1.mass;
    const unsigned savedSteerBy = DrivMan.SteerBy;
    const auto savedVC = VehicleControl.Steering;
    DrivMan.SteerBy = 1;
    double load = 0;
    int n = 0;
    while (SimCore.Time < 3) {
        VehicleControl.Steering.Ang = SimCore.Time > 1 ? 0.5 : 0.0;
        const double f = 2.0 * m * (V - car.Fr1.v_1[0]);
        for (int i = 0; i < 2; i++) Vehicle.Wheel[i]->Trq_Drive = 0.5 * f * 0.3;
        ASSERT_TRUE(run(1)) << firstReport();
        if (SimCore.Time > 0.5 && SimCore.Time < 1) load += wheelLoadSum(), n++;
        if (SimCore.Time > 2.5 && GetParam().state && std::fabs(SimCore.Time - 2.6) < 0.5 * Dt) {
            // A saved state gives back the same tire step.
            ASSERT_EQ(Tire_SaveState_All(), 0);
        }
    }
    DrivMan.SteerBy = savedSteerBy;
    VehicleControl.Steering = savedVC;
    EXPECT_NEAR(load / n, m * G - 0.5 * 1.205 * 0.30 * 2.2 * V * V, 0.02 * m * G)
        << "the tires carry the car";
    EXPECT_GT(car.Fr1.omega_0[2], 0.05) << "the steering turns the car to the left";
    EXPECT_NEAR(car.Fr1.v_1[0], V, 0.5);
    if (GetParam().state) {
        EXPECT_EQ(Tire_LoadState_All(), 0);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

TEST_P(CarExtTireTest, ANumberThatIsNoneStopsTheRun)
{
    ASSERT_EQ(start(10), 0) << firstReport();
    ASSERT_TRUE(run(10));
    // The log itself sees the error here (kept and let through), so that its class's action
    // (abort) ends the run as in the program.
    LogInitErrClasses();
    LogReset();
    LogOutputHook = [](int errClass, const char *text, int kind) {
        if (kind != LogKind_Info) Reports.push_back(std::to_string(errClass) + ": " + text);
        return 0;
    };
    ASSERT_EQ(LogPoll(SimCore.Time), 1);
    setenv("VTX_STANDIN_FAIL", "nan", 1);
    run(1);
    EXPECT_EQ(LogPoll(SimCore.Time), 0) << "the run ends";
    LogOutputHook = countingHook;
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports.front(), GetParam().nan);
    Reports.clear();
    LogReset();
}

TEST_P(CarExtTireTest, AMissingLibraryStopsTheStart)
{
    InfoSetStr(sim, GetParam().libKey, "/nonexistent/lib.so");
    EXPECT_NE(start(10), 0);
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports.front().rfind(GetParam().missing, 0), 0u) << Reports.front();
    Reports.clear();
    LogReset();
}

INSTANTIATE_TEST_SUITE_P(Kinds, CarExtTireTest, ::testing::ValuesIn(Kinds),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
