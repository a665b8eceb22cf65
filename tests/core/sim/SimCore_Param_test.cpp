// Simulation parameters and core quantities: reading only changed files, the host-specific file,
// a wrong or missing file, the keys with their limits and defaults, the log selection, the
// optional-quantity list, the write-back, and the core's quantities in the dictionary.
#include "tests/core/sim/SimCore_TestUtil.h"

#include "core/cycle/TCPU.h"
#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "sys/QORPathMap.h"

#include <utime.h>

namespace {

class SimCoreParamTest : public SimCoreFixture {
  protected:
    static inline int ParamGetCalls;

    void SetUp() override
    {
        SimCoreFixture::SetUp();
        ParamGetCalls = 0;
        SimCore_App.User_Param_Get = [] { return ++ParamGetCalls, 0; };
        InfoParam_Init();
        SimCore.ProjectDir = dup(Dir.c_str());
        SimCore.DataDir = dup("Data");
        SimCore.ConfigExt = dup("host");
        SimCore.SimParam = InfoNew();
        InfoSetStr(SimCore.SimParam, "FileIdent", "Vantorix-SimParameters 3");
        SimCore.ECUParam = InfoNew();
        InfoSetStr(SimCore.ECUParam, "FileIdent", "Vantorix-ECUParameters 3");
        SimCore.VhclInf = InfoNew();
        SimCore.TestRunInf = InfoNew();
        SimCore.FirstInit = 1;
        SimCore.TAccel = 999;
        SimCore.StartNo = 1;
    }
    void TearDown() override
    {
        InfoParam_Cleanup();
        // The log selection switches the debug lines of other modules.
        _QORPathMap_Debug = _DVADebug = _VKThreadDebug = _InfoParamDebug = 0;
        SimCoreFixture::TearDown();
    }

    void writeSimParam(const std::string &keys, const char *name = "SimParameters",
                       time_t mtime = 1000000)
    {
        const std::string rel = std::string("Data/Config/") + name;
        write(rel,
              "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-SimParameters 3\n" +
                  keys);
        struct utimbuf t = {mtime, mtime};
        utime(path(rel).c_str(), &t);
    }
};

TEST_F(SimCoreParamTest, UnchangedFileIsNotReadAgain)
{
    writeSimParam("SimStart.TimeLimit = 30\n");
    EXPECT_EQ(SimCore_Param_Update_Get(), 0);
    EXPECT_DOUBLE_EQ(SimCore.StartTimeLimit, 30);
    EXPECT_TRUE(SimCore.SimParamReread);
    EXPECT_EQ(ParamGetCalls, 1);

    SimCore.SimParamReread = 0;
    EXPECT_EQ(SimCore_Param_Update_Get(), 0);
    EXPECT_FALSE(SimCore.SimParamReread);
    EXPECT_EQ(ParamGetCalls, 1) << "nothing was read again";

    writeSimParam("SimStart.TimeLimit = 40\n", "SimParameters", 2000000);
    SimCore.FirstInit = 0; // a later test-run start
    EXPECT_EQ(SimCore_Param_Update_Get(), 0);
    EXPECT_DOUBLE_EQ(SimCore.StartTimeLimit, 40);
    EXPECT_EQ(ParamGetCalls, 2);
    EXPECT_EQ(InfoParam_GetInf(InfoParam_GetFileId(2, 0, 0)), SimCore.SimParam);
}

// The rest bus follows the ECU parameters at the first test-run start too, when the vehicle
// names a file of its own (read again there); ECU parameters read as before leave it alone. At
// later starts the restart is asked every time (it finds out itself whether its file changed).
TEST_F(SimCoreParamTest, TheRestBusRestartsWhenTheFirstStartReadsTheVehiclesECUParameters)
{
    static std::vector<std::string> calls;
    calls.clear();
    const tSimCoreCoSim saved = SimCore_CoSim;
    SimCore_CoSim.RBS_Restart_CleanUp = [](tInfo *ecu, const char *) {
        calls.push_back(std::string("cleanup ") + iGetStrOpt(ecu, "RBSParameters", "-"));
        return 0;
    };
    SimCore_CoSim.RBS_Restart = [] { return calls.push_back("restart"), 0; };
    const std::string ident = "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-ECUParameters 3\n";
    write("Data/Config/ECUParameters", ident + "RBSParameters = RBSParameters\n");
    write("Data/Config/ECUParameters_Own", ident + "RBSParameters = RBSParametersOwn\n");

    struct {
        const char *Case;
        int FirstInit;
        const char *VehicleNames; // ECUParamFName of the vehicle, nullptr none
        std::vector<std::string> Calls;
    } const cases[] = {
        {"the program start reads the project's file", 1, nullptr, {"cleanup RBSParameters", "restart"}},
        {"first start, the same file", 1, nullptr, {}},
        {"first start, the vehicle's own file", 1, "ECUParameters_Own", {"cleanup RBSParametersOwn", "restart"}},
        {"first start again, unchanged", 1, "ECUParameters_Own", {}},
        {"a later start, unchanged", 0, "ECUParameters_Own", {"cleanup RBSParametersOwn", "restart"}},
    };
    for (const auto &c : cases) {
        calls.clear();
        SimCore.FirstInit = c.FirstInit;
        InfoDelete(SimCore.VhclInf);
        SimCore.VhclInf = InfoNew();
        if (c.VehicleNames != nullptr) InfoSetStr(SimCore.VhclInf, "ECUParamFName", c.VehicleNames);
        EXPECT_EQ(SimCore_Param_Update_Get(), 0) << c.Case;
        EXPECT_EQ(calls, c.Calls) << c.Case;
    }
    SimCore_CoSim = saved;
}

TEST_F(SimCoreParamTest, HostSpecificFileWins)
{
    writeSimParam("SimParam.TAccel = 3\n");
    writeSimParam("SimParam.TAccel = 7\n", "SimParameters.host");
    EXPECT_EQ(SimCore_Param_Update_Get(), 0);
    EXPECT_DOUBLE_EQ(SimCore.TAccel, 7);
    EXPECT_EQ(std::string(SimCore.SimParamFName), path("Data/Config/SimParameters.host"));
}

TEST_F(SimCoreParamTest, WrongFileIdentGivesDefaultsAndFails)
{
    write("Data/Config/SimParameters",
          "#INFOFILE1.1 - Do not remove this line!\n"
          "FileIdent = Vantorix-TestRun 14\nSimStart.TimeLimit = 30\n");
    EXPECT_EQ(SimCore_Param_Update_Get(), -1);
    EXPECT_DOUBLE_EQ(SimCore.StartTimeLimit, 240) << "every key takes its default";
    EXPECT_EQ(take(LogKind_Err),
              SCLines{"1: SimParameters: Unsupported file format (got 'Vantorix-TestRun 14', "
                      "expected 'Vantorix-SimParameters'), file '" +
                      path("Data/Config/SimParameters") + "'"});
}

// A file that cannot be read at all is said once, with why: its ident is not looked for in
// what was never read ("Missing FileIdent" followed for the file of "Too many open files").
TEST_F(SimCoreParamTest, AFileThatCannotBeReadIsSaidOnce)
{
    for (const char *name : {"SimParameters", "ECUParameters"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "ECUParameters") writeSimParam("", "SimParameters", 2000000); // read again, good
        const std::string rel = std::string("Data/Config/") + name;
        write(rel, std::string("#INFOFILE2.0 - Do not remove this line!\nFileIdent = Vantorix-") + name + " 3\n");
        EXPECT_EQ(SimCore_Param_Update_Get(), -1);
        EXPECT_EQ(take(LogKind_Err), SCLines{std::string("1: ") + name + ": Can't read file '" + path(rel) +
                                             "': Incompatible infofile / matrix format"});
    }
}

TEST_F(SimCoreParamTest, BrokenFileIsReportedAndReadAgainNextTime)
{
    write("Data/Config/SimParameters", "#INFOFILE1.1 - Do not remove this line!\n"
                                       "FileIdent = Vantorix-SimParameters 3\nTable:\n\tno key\n"
                                       "SimStart.TimeLimit = 30\n\"\n");
    SimCore_Param_Update_Get();
    EXPECT_FALSE(take(LogKind_Err).empty()) << "the syntax error is reported";
    EXPECT_EQ(SimCore.SimParamModTime, 0) << "its time is not remembered";
}

TEST_F(SimCoreParamTest, MissingFileWarnsOnceAndUsesTheDefaults)
{
    EXPECT_EQ(SimCore_Param_Update_Get(), 0);
    EXPECT_DOUBLE_EQ(SimCore.StartTimeLimit, 240);
    EXPECT_DOUBLE_EQ(simCore.SimEndTimeLimit, 60);
    EXPECT_DOUBLE_EQ(SimCore.GetIdleTimeLimit, 200);
    EXPECT_TRUE(SimCore.GetIdleSkip) << "accelerated mode skips the idle phase";
    EXPECT_DOUBLE_EQ(SimCore.DeltaT, 0.001);
    SimCore_Param_Update_Get();
    EXPECT_EQ(take(LogKind_Warn).size(), 1u);
}

TEST_F(SimCoreParamTest, TimeFactorsAreLimited)
{
    writeSimParam("SimParam.TAccel = 2\nSimParam.TAccelIdle = 5\n");
    SimCore_Param_Update_Get();
    EXPECT_DOUBLE_EQ(SimCore.TAccelIdle, 2);
    writeSimParam("SimParam.TAccel = 5000\nSimParam.TAccelIdle = 0\n", "SimParameters", 3000000);
    SimCore_Param_Update_Get();
    EXPECT_DOUBLE_EQ(SimCore.TAccel, 1000);
    EXPECT_DOUBLE_EQ(SimCore.TAccelIdle, 0.001);
}

// The command line's time factor is only the default of the file's key: where the project's
// SimParameters sets another one (the example project's 999), the start says once that it
// replaces the option's, naming the file and how a run is paced; where the file sets none or
// the same, or no -taccel was given, nothing is said.
TEST_F(SimCoreParamTest, FileTimeFactorReplacingTheCommandLinesIsSaidOnce)
{
    const struct {
        const char *keys;
        std::vector<const char *> args;
        double taccel; // the factor of the run
        bool said;
    } cases[] = {
        {"SimParam.TAccel = 999\n", {"-taccel", "1"}, 999, true},
        {"SimParam.TAccel = 1\n", {"-taccel", "1"}, 1, false},
        {"", {"-taccel", "1"}, 1, false},
        {"SimParam.TAccel = 999\n", {}, 999, false},
    };
    time_t mtime = 1000000;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys);
        SimCore_Param_Cleanup(); // a new program run
        SimCore.TAccel = 999;    // as the start-up sets it in accelerated mode
        std::vector<char *> argv = {const_cast<char *>("vantorix")};
        for (const char *a : c.args) argv.push_back(const_cast<char *>(a));
        argv.push_back(nullptr);
        int argc = static_cast<int>(argv.size()) - 1;
        SimCore_ScanCmdLine(&argc, argv.data());
        writeSimParam(c.keys, "SimParameters", mtime += 1000);
        SimCore.FirstInit = 1;
        EXPECT_EQ(SimCore_Param_Update_Get(), 0);
        SimCore.FirstInit = 0; // the test run's own start reads the file again
        EXPECT_EQ(SimCore_Param_Update_Get(), 0);
        EXPECT_DOUBLE_EQ(SimCore.TAccel, c.taccel);
        const SCLines said = c.said ? SCLines{"\t\tSimParameters: SimParam.TAccel = 999 of "
                                              "'Data/Config/SimParameters' replaces the time "
                                              "factor 1 of -taccel; -kv SimParam.TAccel 1 runs "
                                              "at that factor\n"}
                                    : SCLines{};
        SCLines lines;
        for (const std::string &l : take(LogKind_Info))
            if (l.find("TAccel") != std::string::npos) lines.push_back(l);
        EXPECT_EQ(lines, said);
    }
}

TEST_F(SimCoreParamTest, ZeroSampleIntervalIsAnError)
{
    writeSimParam("TSInterval = 0\n");
    EXPECT_EQ(SimCore_Param_Update_Get(), -1);
    EXPECT_EQ(take(LogKind_Err),
              (SCLines{"1: TSInterval: Interval must be > 0", "1: Get simulation parameters"}));
    tTCPU *t = TCPU_New("param-test");
    EXPECT_EQ(TCPU_GetInterval(t), 19u);
    TCPU_Delete(t);
}

// A time limit or time-out at or below 0 s (every start, end, job or connect cancelled at once),
// a negative count of cycle-time violations, a mode outside its set: refused by key and file, the
// reading fails and the default stands. Each row one file of a later start.
TEST_F(SimCoreParamTest, LimitsCountsAndModesOutsideTheirMeaningAreRefused)
{
    const std::string file = ", file '" + path("Data/Config/SimParameters") + "'";
    const struct {
        const char *keys;
        std::string why;
    } rows[] = {
        {"SimStart.TimeLimit = 0\n", "Value '0' is not above 0, key 'SimStart.TimeLimit'"},
        {"SimStart.TimeLimit = soon\n", "Value 'soon' is no number, key 'SimStart.TimeLimit'"},
        {"GetIdle.TimeLimit = -1\n", "Value '-1' is not above 0, key 'GetIdle.TimeLimit'"},
        {"SimEnd.TimeLimit = -60\n", "Value '-60' is not above 0, key 'SimEnd.TimeLimit'"},
        {"GPUSensor.Timeout_s = 0\n", "Value '0' is not above 0, key 'GPUSensor.Timeout_s'"},
        {"GPUSensor.ConnectTimeout_s = -20\n", "Value '-20' is not above 0, key 'GPUSensor.ConnectTimeout_s'"},
        {"SimStart.Anim.Wait = -1\n", "Value '-1' is below 0, key 'SimStart.Anim.Wait'"},
        {"Vehicle.Reload = auto\n", "Value 'auto' is none of 'Always', 'Skip', 'Auto', key 'Vehicle.Reload'"},
        {"GPUSensor.IniSched = bogo3\n",
         "Value 'bogo3' is none of 'bogo1', 'bogo2' or a switch (0 or 1, no or yes, off or on, none), key "
         "'GPUSensor.IniSched'"},
    };
    time_t t = 1000000;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.keys);
        writeSimParam(r.keys, "SimParameters", t += 1000);
        EXPECT_EQ(SimCore_Param_Update_Get(), -1);
        EXPECT_EQ(take(LogKind_Err), (SCLines{"1: " + r.why + file, "1: Get simulation parameters"}));
    }
    EXPECT_DOUBLE_EQ(SimCore.StartTimeLimit, 240);
    EXPECT_EQ(simCore.VhclReloadMode, 0);
    // the bounds that mean something run
    writeSimParam("SimStart.TimeLimit = 0.5\nSimStart.Anim.Wait = 0\nVehicle.Reload = Skip\n", "SimParameters",
                  t += 1000);
    EXPECT_EQ(SimCore_Param_Update_Get(), 0);
    EXPECT_DOUBLE_EQ(SimCore.StartTimeLimit, 0.5);
    EXPECT_EQ(simCore.VhclReloadMode, 1);
}

TEST_F(SimCoreParamTest, LogSelectionMatchesPartsOfTheValue)
{
    writeSimParam("SimCore.Log = QORPathMap\n");
    SimCore_Param_Update_Get();
    EXPECT_TRUE(simCore.LogFlags[SCLog_PathMap]) << "PathMap is part of QORPathMap";
    EXPECT_TRUE(_QORPathMap_Debug);
    EXPECT_FALSE(simCore.LogFlags[SCLog_SCState]);

    writeSimParam("SimCore.Log = *\n", "SimParameters", 3000000);
    SimCore_Param_Update_Get();
    for (int i = 0; i < SimCore_nLogFlags; ++i) EXPECT_TRUE(simCore.LogFlags[i]) << i;
    EXPECT_EQ(iGetIntOpt(SimCore.SimParam, "FMU.Debug", 0), 1);
}

TEST_F(SimCoreParamTest, OptionalQuantitiesByWord)
{
    writeSimParam("DataDict.AddQuants = Car.vx\tCar.vy\n");
    SimCore_Param_Update_Get();
    EXPECT_EQ(SimCore_AddQuantsSelected("Car.vx"), 1);
    EXPECT_EQ(SimCore_AddQuantsSelected("Car.vy"), 1);
    EXPECT_EQ(SimCore_AddQuantsSelected("Car.v"), 0);
    writeSimParam("DataDict.AddQuants = a * b\n", "SimParameters", 3000000);
    SimCore_Param_Update_Get();
    EXPECT_EQ(SimCore_AddQuantsSelected("anything"), 1);
    writeSimParam("DataDict.AddQuants =\n", "SimParameters", 4000000);
    SimCore_Param_Update_Get();
    EXPECT_EQ(SimCore_AddQuantsSelected("anything"), 0);
}

TEST_F(SimCoreParamTest, VehicleReloadModeAndItsBatchDefault)
{
    writeSimParam("Vehicle.Reload = Auto\n");
    SimCore_Param_Update_Get();
    EXPECT_EQ(simCore.VhclReloadMode, 2);
    SimCore.BatchMode = 1;
    SimCore_Param_Update_Get();
    EXPECT_EQ(simCore.VhclReloadMode, 0);
}

TEST_F(SimCoreParamTest, ChangedParametersAreWrittenBack)
{
    writeSimParam("SimStart.TimeLimit = 30\n");
    SimCore_Param_Update_Get();
    InfoSetStr(SimCore.SimParam, "Added", "1");
    SimCore.SimParamChanged = 1;
    EXPECT_EQ(SimCore_Param_Write(), 0);
    EXPECT_FALSE(SimCore.SimParamChanged);
    EXPECT_EQ(take(LogKind_Info), SCLines{"\t\tSimParameters saved\n"});
    tInfo *back = InfoNew();
    ASSERT_EQ(InfoRead(nullptr, back, path("Data/Config/SimParameters").c_str()), 0);
    EXPECT_STREQ(iGetStrOpt(back, "Added", ""), "1");
    InfoDelete(back);
}

TEST_F(SimCoreParamTest, CoreQuantities)
{
    DDictInit();
    simCore.nCPU = 2;
    simCore.CPUWorkload = static_cast<double *>(calloc(2, sizeof(double)));
    EXPECT_EQ(SimCore_DeclQuants(), 0);
    tDDictEntry *state = DDictGetEntry("SC.State");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->nStates, 17);
    EXPECT_EQ(state->Type, DDict_UInt);
    EXPECT_NE(DDictGetEntry("TCPU.Workload.Core_01"), nullptr);
    EXPECT_NE(DDictGetEntry("SC.TAccel"), nullptr) << "accelerated mode";
    EXPECT_EQ(DDictGetEntry("SC.TAccel")->DVAPlace, DDictPlace_IO_In);
    EXPECT_EQ(DDictGetEntry("DeltaT")->Var, static_cast<void *>(&DeltaT));
    SimCore.State = SCState_Simulate;
    EXPECT_EQ(state->GetFunc(state->Var), 8.0);
    DDictUninit();
}

} // namespace
