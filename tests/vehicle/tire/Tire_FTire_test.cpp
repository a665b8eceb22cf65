// The adapter "FTire" driven end to end through its loader layer and a stand-in of the FTire
// library (a linear tire, tests/vehicle/tire/standins) installed in a temporary FTire folder:
// the head from FTire's key data, the cycle with its TYDEX signals and additional outputs, the
// preparation's own radial force, the quantities that outlive their tire, and the failures of
// a missing installation, a missing library, a missing entry point, an unreadable data file, a
// force that is no number and the model check. 100 load-run-unload rounds under the leak check.
#include "vehicle/tire/Tire_FTire.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/tire/TireKind_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <dlfcn.h>

namespace {

// The test library's law for the radial force is C1 d + C2 d² over the deflection d, and for the
// lateral force -Cy times the slip angle. The expected values below are worked out from these
// numbers, so they must agree with those built into the library.
constexpr double R0 = 0.32, C1 = 200000, C2 = 1e6, FreeMass = 10, Cy = 50000; // the stand-in's

// Every test gets its own installation folders, parameters and environment. Tests call newTire,
// then setIF and calc for each cycle, and read results from tire.IF or by dictionary name through
// q.
class TireFTire : public TireKindTest {
  protected:
    TireFTire() : TireKindTest("ftire", true) {}
    void SetUp() override
    {
        TireKindTest::SetUp();
        ASSERT_EQ(Tire_Register_FTire(), 0);
        namespace fs = std::filesystem;
        // Both installations have the same layout and differ only in the library their link leads
        // to. The second one serves the case of the entry point ctiComputeForces not being found.
        for (const char *inst : {"cosin", "cosin_nocompute"}) {
            fs::create_directories(Dir + "/" + inst + "/lib");
            fs::create_directories(Dir + "/" + inst + "/ftire/param");
            fs::create_symlink(std::string(inst) == "cosin" ? VTX_STANDIN_FTIRE : VTX_STANDIN_FTIRE_NOCOMPUTE,
                               Dir + "/" + inst + "/lib/libcosin_ftire.so");
        }
        // The two data files lie in different places: car.tir beside the tire file, example.tir
        // only in the installation's ftire/param. A test that finds example.tir has therefore
        // searched the installation.
        std::ofstream(Dir + "/car.tir") << "stand-in data\n";
        std::ofstream(Dir + "/cosin/ftire/param/example.tir") << "stand-in data\n";
        Lib = Dir + "/cosin/lib/libcosin_ftire.so";
        // Saved before the globals are replaced, in the member order of the struct, so that
        // TearDown can put them back for other tests in the same process.
        saved = {SimCore.SimParam, Env.Temperature};
        sim = InfoNew();
        InfoSetStr(sim, "FTire.InstallationDir", (Dir + "/cosin").c_str());
        SimCore.SimParam = sim;
        Env.Temperature = 293.15;
        unsetenv("VTX_STANDIN_FAIL");
        unsetenv("VTX_STANDIN_FTIRE_VERSION");
    }
    void TearDown() override
    {
        // The tire has to go first, since the count of zero and the unloaded library checked below
        // can hold only without a living tire.
        Tire_Delete(&tire);
        unsetenv("VTX_STANDIN_FAIL");
        unsetenv("VTX_STANDIN_FTIRE_VERSION");
        EXPECT_EQ(Tire_FTire_Count(), 0);
        EXPECT_FALSE(libraryLoaded(Lib.c_str()));
        // The global pointer is put back before sim is deleted, so that it does not point to freed
        // parameters.
        SimCore.SimParam = saved.sim;
        Env.Temperature = saved.temp;
        InfoDelete(sim);
        TireKindTest::TearDown();
    }
    // Deletes the previous tire first, so a test may call this repeatedly. The given keys follow
    // the fixed wheel mass and inertia, and the result is that of Tire_New: 0 on success, -3 in
    // the failure cases below.
    int newTire(const std::string &keys = "TirePropertyFile = car.tir\n", int tireNo = 0, int twin = 0)
    {
        Tire_Delete(&tire);
        tire.CPU = -1;
        const std::string p = Dir + "/tire";
        std::ofstream(p) << "FileIdent = Vantorix-Tire-FTire 1\nWheel.mass = 20\nWheel.I = 1 2 3\n" << keys;
        return Tire_New(&tire, p.c_str(), tireNo, 1, twin);
    }
    // Sets an upright wheel with its centre at height z, the carrier frame parallel to frame 0.
    // The rim turns at vx / 0.31, free rolling on the dynamic radius the head reports. Only inputs
    // are written, so forces from the last cycle remain in the record.
    void setIF(int mode, double z, double vx, double vy)
    {
        tTireIF &f = tire.IF;
        f.TireCalcMode = mode;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) f.FrC_Tr2Fr0[i][j] = i == j;
        f.WC_t_0[0] = f.WC_t_0[1] = 0, f.WC_t_0[2] = z;
        f.WC_v_C[0] = vx, f.WC_v_C[1] = vy, f.WC_v_C[2] = 0;
        f.Rim_rotv = vx / 0.31;
    }
    int calc(double dt = 0.001) { return Tire_FTire_Calc(tire.Model, &tire.IF, dt); }
    // A name missing from the dictionary gives NAN, which fails every comparison. An expected 0
    // therefore also proves that the entry still exists.
    double q(const char *name)
    {
        tDDictEntry *e = DDictGetEntry(name);
        return e != nullptr ? e->GetFunc(e->Var) : NAN;
    }

    std::string Lib;
    tInfo *sim = nullptr;
    tTire tire{};
    struct {
        tInfo *sim;
        double temp;
    } saved{};
};

TEST_F(TireFTire, RunsFTiresTireWithItsSignals)
{
    ASSERT_EQ(newTire("TirePropertyFile = car.tir\nAdditionalOutputNames:\n\tBelt temp  \n"), 0)
        << LogCatch::take(LogKind_Err, true)[0];
    EXPECT_TRUE(libraryLoaded(Lib.c_str()));
    const auto *h = static_cast<const tTireHead *>(tire.Model);
    EXPECT_DOUBLE_EQ(h->NomRadius, R0);
    EXPECT_DOUBLE_EQ(h->RadialStiffness, C1);
    EXPECT_DOUBLE_EQ(h->KinRollRadius, 0.31) << "FTire's dynamic radius";
    EXPECT_DOUBLE_EQ(h->NomWidth, 0.205);
    // The mass belonging to the tire is taken off the wheel: 20 - 10 = 10 kg. The inertias 1 2 3
    // likewise lose 0.2, 0.1 and 0.2, and come back as text with four decimals.
    EXPECT_NEAR(iGetDblOpt(tire.Inf, "Wheel.mass", 0), 20 - FreeMass, 1e-9);
    EXPECT_STREQ(iGetStrOpt(tire.Inf, "Wheel.I", ""), "0.8000 1.9000 2.8000");
    EXPECT_TRUE(LogCatch::logged("FTire: stand-in tire loaded")) << "FTire's messages in the log";

    // At z = 0.30 the deflection is 0.02 m, so fz = 4000 + 400 = 4400 N.
    const double z = 0.30, d = R0 - z, fz = C1 * d + C2 * d * d;
    setIF(TireCalcSim, z, 20, 0.2);
    ASSERT_EQ(calc(), 0);
    EXPECT_NEAR(tire.IF.Frc_W[2], fz, 1e-6);
    EXPECT_NEAR(tire.IF.Frc_C[2], fz, 1e-6);
    // With 0.2 m/s sideways at 20 m/s the slip angle is about 0.01 rad, which gives about -500 N,
    // against the side slip.
    EXPECT_NEAR(tire.IF.Frc_W[1], -Cy * std::atan2(0.2, 20), 1e-6);
    EXPECT_NEAR(tire.IF.CP_Dist, z, 1e-12) << "unloaded radius less the deflection";
    EXPECT_NEAR(tire.IF.FrW_Tr2Fr0[1][1], 1, 1e-12);
    EXPECT_NEAR(tire.IF.P_v0_W[1], 0.2, 1e-12);
    EXPECT_NEAR(q("FTire.FL.tire_defelction"), d, 1e-9);
    EXPECT_DOUBLE_EQ(q("FTire.FL.Belt_temp"), 301.5) << "additional output, blanks mended";
    EXPECT_DOUBLE_EQ(q("FTire.FL.RoadTemp"), 293.15);

    // The preparation's radial force: c1 d + c2 d^2 + g m_free on the contact point's deflection.
    setIF(TireCalcPrepOrientation, z, 0, 0);
    ASSERT_EQ(calc(), 0);
    // The same 4400 N as in the simulation plus the free mass's weight, 10 * 9.806 = 98.06 N,
    // which only the preparation adds.
    EXPECT_NEAR(tire.IF.Frc_W[2], 4000 + 400 + 98.06, 1e-6);
    EXPECT_EQ(tire.IF.Frc_W[1], 0);
    // Lifted 0.01 m off the road, d = -0.01. Only the linear term remains, 200000 * -0.01 = -2000
    // N; with the square and the weight it would be -1801.94 N.
    setIF(TireCalcPrepOrientation, 0.33, 0, 0);
    ASSERT_EQ(calc(), 0);
    EXPECT_NEAR(tire.IF.Frc_W[2], -2000, 1e-6);
    // A marker that no computation here would give, so finding it afterwards shows the force was
    // not written.
    tire.IF.Frc_W[0] = 77;
    tire.IF.TireCalcMode = TireCalcEnd;
    ASSERT_EQ(calc(), 0);
    EXPECT_EQ(tire.IF.Frc_W[0], 77) << "nothing computed in calc mode 7";
    tire.IF.TireCalcMode = TireCalcModelCheck;
    EXPECT_EQ(calc(), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true).size(), 1u) << "the model-check message";
    Tire_Delete(&tire);
    // The entries outlive the tire and must no longer point into its memory. They read 0 and not
    // NAN, so they are still registered.
    EXPECT_EQ(q("FTire.FL.Belt_temp"), 0) << "the additional output no longer in the freed tire";
    EXPECT_EQ(q("FTire.FL.tire_defelction"), 0);
}

TEST_F(TireFTire, DataFilesVersionsAndLongNames)
{
    ASSERT_EQ(newTire("TirePropertyFile = _CosinInstallFolder_/example.tir\n"), 0)
        << "from ftire/param of the installation";
    // Set before the tire is created. An unlisted version costs one warning, but the creation
    // still succeeds.
    setenv("VTX_STANDIN_FTIRE_VERSION", "2022-1", 1);
    Tire_Delete(&tire);
    ASSERT_EQ(newTire(), 0);
    EXPECT_EQ(LogCatch::take(LogKind_Warn, true),
              std::vector<std::string>{"0: This version (2022-1) of the FTire library is not "
                                       "officially supported by Vantorix."});
    Tire_Delete(&tire);
    // A name of 130 characters is too long for an output. Only that output is refused with one
    // error, while the tire itself is still created.
    const std::string longName(130, 'x');
    ASSERT_EQ(newTire("TirePropertyFile = car.tir\nAdditionalOutputNames:\n\t" + longName + "\n"), 0);
    const auto errors = LogCatch::take(LogKind_Err, true);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("1: FTire: Outputsignal name 'xxxx", 0), 0u) << "refused, not cut";
}

TEST_F(TireFTire, FailuresAreClearAndLeaveNothingLoaded)
{
    const struct {
        std::string folder;
        const char *fail, *file, *error;
    } Cases[] = {
        {"", "", "car.tir", "1: FTire: Could not find FTire Home folder"},
        {Dir + "/none", "", "car.tir", "1: FTire: Could not open FTire shared library"},
        {Dir + "/cosin_nocompute", "", "car.tir", "1: FTire: can't get ctiComputeForces"},
        {Dir + "/cosin", "", "missing.tir", "1: FTire: Error occurred when loading data file"},
        {Dir + "/cosin", "create", "car.tir", "1: FTire: Error occurred when loading data file"},
    };
    // Without this, a folder from the environment could stand in for the missing key of the first
    // case.
    unsetenv("COSIN_INSTALL_FOLDER");
    for (const auto &c : Cases) {
        InfoSetStr(sim, "FTire.InstallationDir", c.folder.c_str());
        setenv("VTX_STANDIN_FAIL", c.fail, 1);
        EXPECT_EQ(newTire(std::string("TirePropertyFile = ") + c.file + "\n"), -3) << c.error;
        const auto errors = LogCatch::take(LogKind_Err, true);
        ASSERT_GE(errors.size(), 1u) << c.error;
        // Compared as a prefix, because the rest of the message may vary. Further errors may
        // follow, but the first must name the cause.
        EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
        // No Tire_Delete runs before these checks, so the failed creation must have released
        // everything itself.
        EXPECT_EQ(Tire_FTire_Count(), 0);
        EXPECT_FALSE(libraryLoaded(Lib.c_str()));
    }
    InfoSetStr(sim, "FTire.InstallationDir", (Dir + "/cosin").c_str());
    // Here the creation succeeds and the fault shows only in the cycle, where the adapter must
    // check the returned forces itself and fail with a single error.
    setenv("VTX_STANDIN_FAIL", "nan", 1);
    ASSERT_EQ(newTire(), 0);
    setIF(TireCalcSim, 0.3, 10, 0);
    EXPECT_EQ(calc(), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, true),
              std::vector<std::string>{"2: FTire: Tire 0: the library returned a force or moment "
                                       "that is not a number"});
}

TEST_F(TireFTire, HundredLoadRunUnloadRounds)
{
    for (int round = 0; round < 100; round++) {
        // Tire numbers run 0 to 3 while the twin flag alternates, so even numbers come with twin 0
        // and odd ones with twin 1, each pair 25 times.
        ASSERT_EQ(newTire("TirePropertyFile = car.tir\n", round % 4, round % 2), 0) << round;
        for (int i = 0; i < 10; i++) {
            setIF(TireCalcSim, 0.30, 15, 0.3);
            ASSERT_EQ(calc(), 0);
        }
        Tire_Delete(&tire);
        // Stops at the first round that leaves the library loaded, since later rounds would no
        // longer test a fresh load.
        ASSERT_FALSE(libraryLoaded(Lib.c_str())) << round;
    }
}

} // namespace
