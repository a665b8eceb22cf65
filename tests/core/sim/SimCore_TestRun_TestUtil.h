// Shared fixture of the core's test-run tests: a temporary project directory that is the working
// directory while the test runs, the core's records with the directories of that project, a
// fresh dictionary, parameter bindings and result storage (writer inline), the core's result
// file set up, and the log caught through its output hook. Everything is put back afterwards.
#pragma once

#include "core/cycle/TCPU.h"
#include "core/dict/DataDict.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/VKThread.h"
#include "core/sim/SimCore_Anim.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_TestRun_Internal.h"
#include "core/store/DStore.h"
#include "infofile/Info.h"
#include "sys/QORUtils.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/core/store/DStore_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

class TRFixture : public ::testing::Test {
  protected:
    std::string Dir, OldCwd;
    tSimCore SavedSC{};
    tSimCoreData SavedSCD{};
    tAppStartInfo SavedASI{};
    std::vector<double *> Vars;

    void SetUp() override
    {
        LogCatch::start();
        char tmpl[] = "/tmp/vtx-testrun-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        OldCwd = std::filesystem::current_path();
        std::filesystem::current_path(Dir);
        for (const char *d : {"Data/Config", "Data/TestRun", "Data/Vehicle", "Data/Trailer",
                              "Data/Tire", "Data/Misc", "SimOutput"})
            std::filesystem::create_directories(Dir + "/" + d);

        SavedSC = SimCore;
        SavedSCD = simCore;
        SavedASI = AppStartInfo;
        SimCore = tSimCore{};
        simCore = tSimCoreData{};
        AppStartInfo = tAppStartInfo{};
        SimCore.ProjectDir = strdup(Dir.c_str());
        SimCore.DataDir = strdup("Data");
        SimCore.OutputDir = strdup("SimOutput");
        SimCore.SubProject = strdup("sub");
        SimCore.HostDir = strdup("host");
        SimCore.User = strdup("tester");
        SimCore.DeltaT = 0.001;
        SimCore.StartNo = 1;
        SimCore.RealStart = 1;
        simCore.ZidAvailable = 1;
        SimCore.TestRunInf = InfoNew();
        SimCore.SimParam = InfoNew();

        VKTh_Init();
        VKTh_AttribSet(VKTh_DStore, VKTh_Attr_MultiThread, 0);
        DDictInit();
        InfoParam_Init();
        DStoreInit();
        ASSERT_EQ(SimCore_DStore_Setup(), 0);
        simCoreTR_Reset();
    }

    void TearDown() override
    {
        SimCore_DStore_Cleanup();
        DStoreUninit();
        InfoParam_Cleanup();
        DDictUninit();
        VKTh_Cleanup();
        simCoreTR_Reset();
        SimCore_Anim_Cleanup(); // the messages a start published
        SimCore_Instr_Cleanup();
        TCPU_Cleanup(); // the parameters set the default stamp interval
        SimCore_Cleanup_Loop();
        SimCore_Param_Cleanup();
        for (double *v : Vars) delete v;
        for (char **t : {&SimCore.ProjectDir, &SimCore.DataDir, &SimCore.OutputDir,
                         &SimCore.SubProject, &SimCore.HostDir, &SimCore.User, &SimCore.TestRunName,
                         &SimCore.TestRunFName, &SimCore.Variation, &SimCore.LogFName,
                         &SimCore.SnapshotFName, &SimCore.ModelCheckDir})
            free(*t);
        for (tInfo *h : {SimCore.TestRunInf, SimCore.SimParam, SimCore.StartupInf, SimCore.VhclInf,
                         SimCore.SnapshotInf, SimCore.ModelCheckInf})
            InfoDelete(h);
        for (tInfo *h : SimCore.TrailerInf) InfoDelete(h);
        QORStr_FreeTxt(simCore.DataPools);
        InfoClearUnresolved(); // the erg's padding column "$none$" reads as a named value
        SimCore = SavedSC;
        simCore = SavedSCD;
        AppStartInfo = SavedASI;
        LogOutputHook = nullptr;
        EXPECT_EQ(errors(), std::vector<std::string>{}) << "unexpected errors";
        std::filesystem::current_path(OldCwd);
        std::filesystem::remove_all(Dir);
    }

    // ---- log ----

    // Texts of one kind since the last call, forgotten afterwards. No ZID server runs in these
    // tests, so the dictionary's report that it could not hand itself over is left out.
    static std::vector<std::string> take(int kind)
    {
        return LogCatch::take(kind, false, "ZidsReady() failed");
    }
    static std::vector<std::string> errors() { return take(LogKind_Err); }
    static std::vector<std::string> warnings() { return take(LogKind_Warn); }
    static bool logged(const std::string &part) { return LogCatch::logged(part); }

    // ---- files and quantities ----

    void write(const std::string &rel, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(Dir + "/" + rel).parent_path());
        std::ofstream(Dir + "/" + rel, std::ios::binary) << text;
    }
    std::string read(const std::string &rel) const
    {
        std::ifstream in(rel[0] == '/' ? rel : Dir + "/" + rel, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    bool exists(const std::string &rel) const
    {
        return std::filesystem::exists(rel[0] == '/' ? rel : Dir + "/" + rel);
    }

    double *declareDouble(const char *name)
    {
        Vars.push_back(new double(0.0));
        DDefDouble(nullptr, name, "", Vars.back(), DDictPlace_None);
        return Vars.back();
    }

    static void setText(char **field, const char *value)
    {
        free(*field);
        *field = value != nullptr ? strdup(value) : nullptr;
    }
};

// A parameter file read back; freed with the object.
using TRInfo = DSInfo;
