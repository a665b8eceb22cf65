// Shared fixture of the simulation-core tests (state machine, pacing, start-up, parameters,
// command line, shut-down, signals, info files): fresh core records and thread registry, the
// log caught through its output hook (a test takes the errors and warnings it expects; any
// error left over fails it), a temporary project directory, and everything freed afterwards;
// the records and the settings the core gives other modules are as before the test.
#pragma once

#include "core/cycle/TCPU.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "core/sim/SimCore_Main.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using SCLines = std::vector<std::string>;

class SimCoreFixture : public ::testing::Test {
  protected:
    std::string Dir; // temporary project directory
    int SavedRT = 0; // VK_RT_active of the process
    tSimCore SavedCore{};
    tSimCoreData SavedData{};
    tSimCoreApp SavedApp{};
    tAppStartInfo SavedStart{};
    double SavedTime = 0, SavedDeltaT = 0;

    void SetUp() override
    {
        SavedRT = VK_RT_active;
        VK_RT_active = 0;
        SavedCore = SimCore;
        SavedData = simCore;
        SavedApp = SimCore_App;
        SavedStart = AppStartInfo;
        SavedTime = TimeGlobal;
        SavedDeltaT = DeltaT;
        VKTh_Init();
        LogInitSingleThread(LOG_BUFFER_NAME);
        LogCatch::start(); // the start and end threads log too
        memset(&SimCore, 0, sizeof SimCore);
        memset(&simCore, 0, sizeof simCore);
        SimCore_App = tSimCoreApp{};
        simCore_State_Reset();
        simCore_Signal_Reset();
        TimeGlobal = 0;
        DeltaT = 0;
        char tmpl[] = "/tmp/vtx-simcore-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
    }

    void TearDown() override
    {
        freeRecords();
        LogOutputHook = nullptr;
        EXPECT_EQ(take(LogKind_Err), SCLines{}) << "unexpected errors";
        LogEmpty(); // tagged lines bypass the hook; they are not wanted on the screen
        LogCleanup();
        VKTh_Cleanup();
        TCPU_Cleanup(); // the parameters set the default stamp interval
        SimCore_Cleanup_Loop();
        SimCore_Param_Cleanup();
        simCore_Signal_Reset();
        VK_RT_active = SavedRT;
        SimCore = SavedCore;
        simCore = SavedData;
        SimCore_App = SavedApp;
        AppStartInfo = SavedStart;
        TimeGlobal = SavedTime;
        DeltaT = SavedDeltaT;
        std::filesystem::remove_all(Dir);
    }

    // Frees what the tests and the core put into the records (texts, lists, handles).
    static void freeRecords()
    {
        for (char **t :
             {&SimCore.HomeDir,        &SimCore.InstallDir,      &SimCore.HostName,
              &SimCore.Identifier,     &SimCore.ConfigExt,       &SimCore.HostDir,
              &SimCore.ProjectDir,     &SimCore.DataDir,         &SimCore.InputDir,
              &SimCore.OutputDir,      &SimCore.LogDir,          &SimCore.SysLogFName,
              &SimCore.LogFName,       &SimCore.ECUParamFName,   &SimCore.SimParamFName,
              &SimCore.ModelCheckDir,  &SimCore.SnapshotFName,   &SimCore.SubProject,
              &SimCore.User,           &SimCore.TestRunName,     &SimCore.TestRunFName,
              &SimCore.Variation,      &SimCore.ReconfVhclFName, &SimCore.RestartDir,
              &SimCore.RestartExe,     &simCore.StartDir,        &simCore.WorkDir,
              &simCore.DumpPlugIFsDir, &simCore.DumpDictFName,   &AppStartInfo.TestRun,
              &AppStartInfo.TmpFName,  &AppStartInfo.Variation,  &AppStartInfo.LogFile}) {
            free(*t);
            *t = nullptr;
        }
        for (char ***l :
             {&SimCore.RestartArgv, &simCore.Argv, &simCore.ArgsLeft, &simCore.DataPools}) {
            for (char **p = *l; p && *p; ++p) free(*p);
            free(*l);
            *l = nullptr;
        }
        free(simCore.CPUWorkload);
        simCore.CPUWorkload = nullptr;
        SimCore_Option_Cleanup();
        for (tInfo **h :
             {&SimCore.SimParam, &SimCore.ECUParam, &SimCore.ConfigInf, &SimCore.ModelCheckInf,
              &SimCore.StartupInf, &SimCore.SnapshotInf, &SimCore.TestRunInf, &SimCore.VhclInf}) {
            InfoDelete(*h);
            *h = nullptr;
        }
        for (auto &t : SimCore.TrailerInf) {
            InfoDelete(t);
            t = nullptr;
        }
        AppStartInfo = tAppStartInfo{};
    }

    // Removes and returns the texts logged with that kind (errors and warnings: "<class>:
    // <text>"; information: the line).
    static SCLines take(int kind) { return LogCatch::take(kind, kind != LogKind_Info); }

    // 1 when some logged text (of any kind) contains part.
    static bool logged(const std::string &part) { return LogCatch::logged(part); }

    std::string path(const std::string &rel) const { return Dir + "/" + rel; }

    // Writes a file below the temporary directory, creating its directories.
    void write(const std::string &rel, const std::string &text) const
    {
        std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
        std::ofstream(path(rel)) << text;
    }

    static char *dup(const char *s) { return strdup(s); }
};
