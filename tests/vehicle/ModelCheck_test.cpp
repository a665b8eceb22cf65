// The model check's shared files in a temporary project: the design report created anew,
// extended after the pre-processing and replaced by a second check; model-check directories
// that leave the project refused before anything is deleted or made; the result files' format
// and extension; their test-run information lines read back with the info-file reader; the
// weight sum of the checks selected and the progress's state message.
#include "vehicle/ModelCheck.h"

#include "core/dict/OutQuantLog.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/pt/arch/PT_XWD.h"

#include "tests/vehicle/ModelCheck_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST_F(ModelCheckFixture, DesignFileIsMadeAnewAndExtendedAfterThePreProcessing)
{
    EXPECT_STREQ(ModelCheck_GetDesignFName(), "ModelCheck.txt");
    EXPECT_EQ(ModelCheck_GetDesignFile(), nullptr);
    const fs::path file = mcDir() / "ModelCheck.txt";

    ModelCheck_BeforePre_Begin(); // the directories below the project are made
    FILE *fp = ModelCheck_GetDesignFile();
    ASSERT_NE(fp, nullptr) << (Reports.empty() ? "" : Reports.front());
    fprintf(fp, "Mass: %g kg\n", 1500.0);
    ModelCheck_End();
    EXPECT_EQ(ModelCheck_GetDesignFile(), nullptr);

    ModelCheck_AfterPre_Begin();
    ASSERT_NE(ModelCheck_GetDesignFile(), nullptr);
    EXPECT_EQ(ModelCheck_OpenAppendDesignFile(), ModelCheck_GetDesignFile())
        << "an open design file is handed out as it is";
    fprintf(ModelCheck_GetDesignFile(), "Track: %g m\n", 1.6);
    ModelCheck_End();
    EXPECT_EQ(slurp(file), "Mass: 1500 kg\nTrack: 1.6 m\n");

    ModelCheck_BeforePre_Begin(); // a second check begins with an empty report
    ModelCheck_End();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(slurp(file), "");
    EXPECT_TRUE(Reports.empty()) << Reports.front();
}

TEST_F(ModelCheckFixture, OutputDirThatLeavesTheProjectIsRefusedBeforeAnyFileIsTouched)
{
    // A file of the same name outside the project, which a check must neither delete nor
    // replace; the directory a check would make there must not appear.
    const fs::path outside = Base / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "ModelCheck.txt") << "keep\n";
    const std::string up = "../../../outside"; // from <project>/SimOutput/host
    const struct Case {
        std::string value;
        bool allowed;
    } cases[] = {
        {"ModelCheck", true},
        {"Deeper/ModelCheck", true},
        {(Project / "Checks").string(), true}, // absolute, inside the project
        {up, false},
        {"ModelCheck/../../../../outside", false},
        {outside.string(), false},
        {(outside / "made").string(), false},
        {(Project / ".." / "outside").string(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Reports.clear();
        setOutputDir(c.value.c_str());
        ModelCheck_BeforePre_Begin();
        EXPECT_EQ(ModelCheck_GetDesignFile() != nullptr, c.allowed);
        ModelCheck_End();
        ASSERT_EQ(OutQuant_Init(), 0);
        EXPECT_EQ(ModelCheck_CreateFile("Susp") == 0, c.allowed);
        OutQuant_End();
        EXPECT_EQ(reportedPart("ModelCheck: output directory '"), !c.allowed);
        if (c.allowed) {
            EXPECT_TRUE(fs::exists(mcDir() / "ModelCheck.txt"));
            EXPECT_TRUE(fs::exists(mcDir() / "Susp.dat"));
        }
    }
    EXPECT_EQ(slurp(outside / "ModelCheck.txt"), "keep\n");
    EXPECT_FALSE(fs::exists(outside / "made"));
    EXPECT_FALSE(fs::exists(outside / "Susp.dat"));
}

TEST_F(ModelCheckFixture, OutputFolderOutsideTheProjectFromTheCommandLineStaysUsable)
{
    const fs::path out = Base / "results";
    free(SimCore.OutputDir);
    SimCore.OutputDir = dup(out.string());
    setOutputDir("ModelCheck");
    ModelCheck_BeforePre_Begin();
    EXPECT_NE(ModelCheck_GetDesignFile(), nullptr);
    ModelCheck_End();
    EXPECT_TRUE(fs::exists(out / "host" / "ModelCheck" / "ModelCheck.txt"));

    setOutputDir("../escape");
    ModelCheck_BeforePre_Begin();
    EXPECT_EQ(ModelCheck_GetDesignFile(), nullptr) << "no '..' step below it either";
    EXPECT_FALSE(fs::exists(out / "host" / "escape"));
}

TEST_F(ModelCheckFixture, NoDirectoryOrABadNameCreatesNothing)
{
    free(SimCore.ModelCheckDir);
    SimCore.ModelCheckDir = nullptr;
    ModelCheck_BeforePre_Begin();
    EXPECT_EQ(ModelCheck_GetDesignFile(), nullptr);
    EXPECT_EQ(ModelCheck_OpenAppendDesignFile(), nullptr);
    EXPECT_EQ(ModelCheck_CreateFile("Susp"), -1);
    EXPECT_TRUE(reportedPart("ModelCheck: no output directory"));

    setOutputDir("ModelCheck");
    for (const char *name : {"", "../Susp", "sub/../../Susp"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ModelCheck_CreateFile(name), -1);
    }
    EXPECT_FALSE(fs::exists(Project / "SimOutput" / "Susp.dat"));
}

TEST_F(ModelCheckFixture, ResultFileExtensionFollowsTheFormat)
{
    const struct Case {
        const char *simParamFormat, *mcFormat;
        const char *ext;
    } cases[] = {{"", "", ".dat"}, {"erg", "", ".erg"}, {"", "erg", ".erg"},
                 {"ascii", "erg", ".dat"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.simParamFormat) + "|" + c.mcFormat);
        InfoSetStr(SimCore.SimParam, "ModelCheck.Format", c.simParamFormat);
        InfoSetStr(SimCore.ModelCheckInf, "Format", c.mcFormat);
        fs::remove_all(mcDir());
        ASSERT_EQ(OutQuant_Init(), 0);
        EXPECT_EQ(ModelCheck_CreateFile("DriveUnitMount_rigid"), 0);
        OutQuant_End();
        for (const char *ext : {".dat", ".erg"})
            EXPECT_EQ(fs::exists(mcDir() / (std::string("DriveUnitMount_rigid") + ext)),
                      std::string(ext) == c.ext)
                << ext;
        // The format name is passed on: an erg file begins with its ident.
        const std::string data = slurp(mcDir() / (std::string("DriveUnitMount_rigid") + c.ext));
        EXPECT_EQ(data.rfind("VK-ERG", 0) == 0, std::string(c.ext) == ".erg");
    }
}

TEST_F(ModelCheckFixture, TestRunLinesReadBackFromTheInformationFile)
{
    InfoSetStr(SimCore.TestRunInf, "Vehicle", "Examples/Sedan");
    for (int k : {0, 1, 3}) // Tire.2 absent: an empty value
        InfoSetStr(SimCore.TestRunInf, ("Tire." + std::to_string(k)).c_str(),
                   ("T" + std::to_string(k)).c_str());
    Vehicle.Cfg.nWheels = 4;
    tInfo *config = InfoNew();
    InfoSetStr(config, "Vantorix.Version", "14.0");
    SimCore.ConfigInf = config;
    tAppStartInfo savedApp = AppStartInfo;
    AppStartInfo.AppVersion = "2.1";
    AppStartInfo.AppBuildVersion = "build 77";

    ASSERT_EQ(OutQuant_Init(), 0);
    double v = 1.0;
    OutQuant_AddDbl(nullptr, "Rig.v", "m/s", &v);
    ASSERT_EQ(ModelCheck_CreateFile("SuspKnC"), 0);
    ModelCheck_OutQuant_AppendTRInfo();
    OutQuant_PutVec();
    ASSERT_EQ(OutQuant_End(), 0);
    AppStartInfo = savedApp;
    SimCore.ConfigInf = nullptr;
    InfoDelete(config);

    tInfo *info = InfoNew();
    ASSERT_EQ(iRead2(nullptr, info, (mcDir() / "SuspKnC.dat.info").c_str(), "info"), 0);
    const struct {
        const char *key, *value;
    } lines[] = {{"Vantorix.Version", "14.0"},      {"App.Version", "2.1"},
                 {"App.BuildVersion", "build 77"},  {"TestRun.Vehicle", "Examples/Sedan"},
                 {"TestRun.Tire.0", "T0"},          {"TestRun.Tire.1", "T1"},
                 {"TestRun.Tire.2", ""},            {"TestRun.Tire.3", "T3"}};
    for (const auto &l : lines) {
        SCOPED_TRACE(l.key);
        EXPECT_EQ(iEntryExists(info, l.key), 1);
        EXPECT_STREQ(iGetStrOpt(info, l.key, "?"), l.value);
    }
    EXPECT_STREQ(iGetStrOpt(info, "TestRun.Tire.4", "none"), "none") << "only the wheels there are";
    InfoDelete(info);
}

TEST_F(ModelCheckFixture, WeightSumOfTheChecksSelected)
{
    const struct Case {
        std::vector<std::pair<const char *, int>> keys;
        int sum;
        int progressBefore = 0; // what the start made before the checks (the driver's file)
        int ptKind = PTKind_Generic;
    } cases[] = {
        // an empty file: the engine-torque and power-train checks run by their keys' defaults
        {{}, 11},
        {{{"EngineTrq.DoIt", 0}}, 0}, // the power train follows the engine's key
        {{{"SPMM.DoIt", 1}, {"Tire.DoIt", 1}, {"EngineTrq.DoIt", 0}}, 173},
        // 2 runs neither check (both run on 1 only), so neither counts
        {{{"EngineTrq.DoIt", 2}}, 0},
        {{{"EngineTrq.DoIt", 1}}, 11},
        {{{"EngineTrq.DoIt", 1}, {"PowerTrain.DoIt", 0}}, 1},
        {{{"EngineTrq.DoIt", 0}, {"PowerTrain.DoIt", 1}}, 10},
        // the power-train check skips the kind "HEV_Any"; the engine's still runs
        {{}, 1, 0, PTKind_HEV_Any},
        {{{"EngineTrq.DoIt", 0}, {"PowerTrain.DoIt", 1}}, 0, 0, PTKind_HEV_Any},
        {{}, 11, 0, PTKind_BEV},
        // the driver's 2 count once its course file was written (the progress holds them),
        // not when the driver did not start, and never more than its weight
        {{{"Driver.DoIt", 1}, {"VehicleChar_BeforePre.DoIt", 1}, {"Aero.DoIt", 1},
          {"SuspForceEl.DoIt", 1}, {"SuspKnC.DoIt", 1}, {"Brake.DoIt", 1},
          {"VehicleChar_AfterPre.DoIt", 1}},
         21, 2},
        {{{"Driver.DoIt", 1}, {"Brake.DoIt", 1}, {"EngineTrq.DoIt", 0}}, 3, 0},
        {{{"Driver.DoIt", 1}, {"Brake.DoIt", 1}, {"EngineTrq.DoIt", 0}}, 5, 7},
        {{{"Driver.DoIt", 0}, {"Brake.DoIt", 1}, {"EngineTrq.DoIt", 0}}, 3, 2},
    };
    const int savedKind = Vehicle.Cfg.PTKind;
    for (const Case &c : cases) {
        InfoDelete(SimCore.ModelCheckInf);
        SimCore.ModelCheckInf = InfoNew();
        for (const auto &[k, v] : c.keys) InfoSetInt(SimCore.ModelCheckInf, k, v);
        Vehicle.MC.WeightSum = -1;
        Vehicle.MC.Progress = c.progressBefore;
        Vehicle.Cfg.PTKind = c.ptKind;
        ModelCheck_WeightSum();
        EXPECT_EQ(Vehicle.MC.WeightSum, c.sum)
            << "case with " << c.keys.size() << " keys, progress " << c.progressBefore
            << ", power-train kind " << c.ptKind;
    }
    Vehicle.Cfg.PTKind = savedKind;
    Vehicle.MC.Progress = 0;
    InfoDelete(SimCore.ModelCheckInf);
    SimCore.ModelCheckInf = nullptr;
    ModelCheck_WeightSum();
    EXPECT_EQ(Vehicle.MC.WeightSum, 0) << "without a model-check file";

    // The first check computes the sum when it is still 0.
    SimCore.ModelCheckInf = InfoNew();
    InfoSetInt(SimCore.ModelCheckInf, "Brake.DoIt", 1);
    InfoSetInt(SimCore.ModelCheckInf, "EngineTrq.DoIt", 0);
    Vehicle.MC.WeightSum = 0;
    ModelCheck_BeforePre_Begin();
    ModelCheck_End();
    EXPECT_EQ(Vehicle.MC.WeightSum, 3);
}

TEST_F(ModelCheckFixture, ProgressAsksForTheStateMessageOnlyWhenNonZero)
{
    const unsigned char saved = simCore.ZidForceSend;
    const struct {
        bool incr;
        int n, progress;
        bool sent;
    } steps[] = {{false, 0, 0, false}, {true, 3, 3, true}, {true, 2, 5, true},
                 {false, 0, 0, false}, {true, 0, 0, false}};
    for (const auto &s : steps) {
        simCore.ZidForceSend = 0;
        if (s.incr)
            ModelCheck_IncrProgress(s.n);
        else
            ModelCheck_SetProgress(s.n);
        EXPECT_EQ(Vehicle.MC.Progress, s.progress);
        EXPECT_EQ(simCore.ZidForceSend != 0, s.sent);
    }
    simCore.ZidForceSend = saved;
}

} // namespace
