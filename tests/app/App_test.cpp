// Tests of the application's test-run steps as the program runs them: a test run without
// vehicle started by the state machine, stepped, ended, with its result file and end-of-run
// info file read back; the start and end in their threads while the loop keeps cycling, and
// inline; a second start; the order of the simulation step; failing starts with their codes;
// and the program itself running a test run in batch mode.
#include "app/App.h"
#include "app/App_Internal.h"
#include "app/User.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRun_TestUtil.h"
#include "tests/common/TestVehicle_TestUtil.h"
#include "tests/core/store/DStore_TestUtil.h"

#include "app/IO.h"
#include "app/Main.h"
#include "app/Vhcl.h"
#include "core/dict/DataDict.h"
#include "core/dict/SPad.h"
#include "core/expr/QuantAudit.h"
#include "core/expr/SessionCmds.h"
#include "core/rt/InfoParam.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "core/sim/SimCore_Anim.h"
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_TestRun_Internal.h"
#include "core/store/DStore.h"
#include "driver/env/Env.h"
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/VehicleControl.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "sys/QORUtils.h"
#include "traffic/Traffic.h"
#include "traffic/TrfLight.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/Vehicle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

const char *Head = "#INFOFILE1.1 - Do not remove this line!\n";

// The project every test starts from: parameters, output quantities, a vehicle without parts
// and a test run of 0.2 s that uses it.
void writeProject(const std::string &dir)
{
    auto put = [&dir](const std::string &rel, const std::string &text) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + rel).parent_path());
        std::ofstream(dir + "/" + rel, std::ios::binary) << Head << text;
    };
    put("Data/Config/SimParameters", "FileIdent = Vantorix-SimParameters 3\n");
    put("Data/Config/ECUParameters", "FileIdent = Vantorix-ECUParameters 3\n");
    put("Data/Config/OutputQuantities", "FileIdent = Vantorix-OutputQuantities 1\n"
                                        "DStore.Quantities.normal:\n\tTime\n\tSC.State\n");
    writeTestVehicle(dir + "/Data", "TestCar", VhclClass_Truck);
    // The model-check file of a start with -mc: nothing selected (the design report's key is
    // one every such file gives).
    put("Data/Misc/ModelCheck", "FileIdent = Vantorix-ModelCheck 1\nVehicleChar_BeforePre.DoIt = 0\n");
    // A data set of a kind the program does not build, with the reference frame the start pose
    // on the road asks of every vehicle.
    put("Data/Vehicle/Bike", "FileIdent = Vantorix-Bicycle 14\nRefPointInputSystem = 0 0 0\n"
                             "Body.pos = 0.5 0 0.6\nWheel.fl.pos = 1 0 0.3\n"
                             "Wheel.fr.pos = 1 0 0.3\nWheel.rl.pos = 0 0 0.3\n"
                             "Wheel.rr.pos = 0 0 0.3\n");
    put("Data/TestRun/Run", std::string("FileIdent = Vantorix-TestRun 14\nVehicle = TestCar\n"
                                        "TStop = 0.2\n") +
                                TestRun_OneManeuver + TestRun_FlatRoad);
    put("Data/TestRun/Run2", std::string("FileIdent = Vantorix-TestRun 14\nVehicle = TestCar\n"
                                         "TStop = 0.1\n") +
                                 TestRun_OneManeuver + TestRun_FlatRoad);
    put("Data/TestRun/OddVehicle",
        std::string("FileIdent = Vantorix-TestRun 14\nVehicle = Bike\n") + TestRun_FlatRoad);
    // The test car with an object sensor whose range is 0: the start fails at that sensor.
    // Its own sensor keys (no sensor) give way to the one below.
    std::ifstream car(dir + "/Data/Vehicle/TestCar", std::ios::binary);
    std::string carText;
    for (std::string line; std::getline(car, line);)
        if (line.rfind("Sensor.", 0) != 0) carText += line + "\n";
    std::ofstream(dir + "/Data/Vehicle/BadSensorCar", std::ios::binary)
        << carText
        << "Sensor.N = 1\nSensor.Param.0.Type = Object\nSensor.Param.0.Range = 0\n"
           "Sensor.Param.0.FoV = 30 10\nSensor.Param.0.TargetSelection = Nearest\n"
           "Sensor.0.Active = 1\nSensor.0.Ref.Param = 0\nSensor.0.name = Front\n"
           "Sensor.0.Mounting = Fr1A\nSensor.0.pos = 4 0 0.5\nSensor.0.rot = 0 0 0\n"
           "Sensor.0.ExtMotion = 0\nSensor.0.Visualization = 0\nSensor.0.VisColor = 0 0.8 0.2\n"
           "Sensor.0.CycleTime = 40\nSensor.0.CycleOffset = 0\n";
    put("Data/TestRun/BadSensor", std::string("FileIdent = Vantorix-TestRun 14\n"
                                              "Vehicle = BadSensorCar\nTStop = 0.1\n") +
                                      TestRun_OneManeuver + TestRun_FlatRoad);
    std::filesystem::create_directories(dir + "/SimOutput");
}

// ---- the table of the sensor stage ----

// A row planted without its Delete, with another row's failure code, or without its place or
// at another row's place in a phase is refused when the program's table is compiled: these are
// the checks it passes.
int plantedStep()
{
    return 0;
}
int plantedCalc(double)
{
    return 0;
}
constexpr tAppModule Sound[] = {
    {"A", plantedStep, plantedStep, -1, plantedCalc, -1, plantedStep, plantedStep, 1, 1, 1, 1},
    {"B", nullptr, plantedStep, -2, plantedCalc, -2, plantedStep, nullptr, 0, 2, 2, 0},
};
static_assert(appRows_DeletedAtEnd(Sound, 2) && appModules_CodesOwn(Sound, 2) &&
              appModules_PlacesOwn(Sound, 2));
constexpr tAppModule NoDelete[] = {
    {"Planted", nullptr, plantedStep, -1, nullptr, 0, nullptr, nullptr, 0, 0, 0, 0}};
static_assert(!appRows_DeletedAtEnd(NoDelete, 1));
constexpr tAppModule SameCode[] = {
    Sound[0], {"Planted", nullptr, plantedStep, -1, nullptr, 0, plantedStep, nullptr, 0, 0, 2, 0}};
static_assert(!appModules_CodesOwn(SameCode, 2));
constexpr tAppModule SamePlace[] = {
    Sound[0],
    {"Planted", nullptr, plantedStep, -2, plantedCalc, -2, plantedStep, nullptr, 0, 1, 2, 0}};
static_assert(!appModules_PlacesOwn(SamePlace, 2));
constexpr tAppModule NoPlace[] = {
    {"Planted", nullptr, plantedStep, -1, nullptr, 0, plantedStep, nullptr, 0, 0, 0, 0}};
static_assert(!appModules_PlacesOwn(NoPlace, 1));

} // namespace

// The core and the application's modules set up as the program's start-up does, with the
// cycle run by the test; parameter: 1 when the start and end run in their threads.
class AppRun : public ::testing::TestWithParam<int> {
  protected:
    std::string Dir, OldCwd;
    int SavedRT = 0;
    uint64_t N = 0; // cycle counter of the loop

    void SetUp() override
    {
        SavedRT = VK_RT_active;
        VK_RT_active = 0;
        VKTh_Init();
        VKTh_AttribSet(VKTh_SimStart, VKTh_Attr_MultiThread, GetParam());
        VKTh_AttribSet(VKTh_SimEnd, VKTh_Attr_MultiThread, GetParam());
        VKTh_AttribSet(VKTh_DStore, VKTh_Attr_MultiThread, 0);
        LogInitSingleThread(LOG_BUFFER_NAME);
        LogCatch::start();

        char tmpl[] = "/tmp/vtx-app-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
        writeProject(Dir);
        OldCwd = std::filesystem::current_path();
        std::filesystem::current_path(Dir);

        SimCore = tSimCore{};
        simCore = tSimCoreData{};
        AppStartInfo = tAppStartInfo{};
        simCore_State_Reset();
        simCoreTR_Reset();
        TimeGlobal = DeltaT = 0;
        SimCore.ProjectDir = strdup(Dir.c_str());
        SimCore.DataDir = strdup("Data");
        SimCore.OutputDir = strdup("SimOutput");
        SimCore.HostDir = strdup("host");
        SimCore.DeltaT = 0.001;
        SimCore.StartTimeLimit = 240;
        SimCore.GetIdleTimeLimit = 200;
        simCore.SimEndTimeLimit = 60;
        SimCore.SyncVDSTargetTime = -1;
        simCore.TStop = simCore.TStopTestRun = -1;
        SimCore.StartNo = 1; // the program's first initialisation is behind it
        SimCore_GetTestRunStartTime = SysGetTime1970;
        SimCore.StartupInf = InfoNew();
        InfoSetStr(SimCore.StartupInf, "SimEnd", "end.info");
        SimCore.SimParam = InfoNew();
        SimCore.ECUParam = InfoNew();
        SimCore.TestRunInf = InfoNew();

        SimCore_App = tSimCoreApp{};
        Main_InstallApplication();

        DDictInit();
        Model_Init();
        InfoParam_Init();
        DStoreInit();
        ASSERT_EQ(SimCore_DStore_Setup(), 0);
        SPad_Init(nullptr, 2, GetTimeAndDist);
        QuantAudit_Init();
        SessionCmds_Init();
        TestMgrCmds_Init();
        SimCore_GPUSensor_Init();
        SimCore_Param_Update_Get();
        SimCore_Take_LoopParams();
        SimCore.TAccel = SimCore.TAccelIdle = 1000; // as fast as the computer allows

        Vehicle = tVehicle{};
        Vehicle.Source = VhclKind_Car;
        Main_InitModels();
        User_Init_First();
        User_Init();
        Vhcl_Register();
        User_Register();
        SimCore_DeclQuants();
        Main_DeclModelQuants();
        User_DeclQuants();
        _SkipQuantAliases = 1; // no half-second pause per start for aliases nobody declares
        SimCore_Init_Loop();
        SimCore.State = SimCore.NextState = SCState_Idle;
    }

    void TearDown() override
    {
        for (int i = 0; i < 100000 && (VKTh_isActive(VKTh_SimStart) || VKTh_isActive(VKTh_SimEnd));
             i++)
            std::this_thread::yield();
        _SkipQuantAliases = 0;
        SimCore_DStore_Cleanup();
        DStoreUninit();
        TestMgrCmds_Cleanup();
        SessionCmds_Cleanup();
        QuantAudit_Cleanup();
        SPad_Cleanup();
        SimCore_GPUSensor_Cleanup();
        SimCore_Anim_Cleanup();
        SimCore_Instr_Cleanup();
        Main_DeleteModels();
        Main_CleanupModels();
        SensorAssembly_Cleanup();
        Model_Cleanup();
        InfoParam_Cleanup();
        DDictUninit();
        simCoreTR_Reset();
        freeRecords();
        SimCore_App = tSimCoreApp{};
        App_ProcessZidMessages = nullptr;
        LogOutputHook = nullptr;
        EXPECT_EQ(errors(), std::vector<std::string>{}) << "unexpected errors";
        LogEmpty();
        LogCleanup();
        VKTh_Cleanup();
        VK_RT_active = SavedRT;
        std::filesystem::current_path(OldCwd);
        std::filesystem::remove_all(Dir);
    }

    // Frees what the test and the core put into the records.
    static void freeRecords()
    {
        for (char **t :
             {&SimCore.ProjectDir, &SimCore.DataDir, &SimCore.OutputDir, &SimCore.HostDir,
              &SimCore.SubProject, &SimCore.User, &SimCore.TestRunName, &SimCore.TestRunFName,
              &SimCore.Variation, &SimCore.SimParamFName, &SimCore.ECUParamFName,
              &SimCore.ModelCheckDir, &SimCore.SnapshotFName, &SimCore.LogFName}) {
            free(*t);
            *t = nullptr;
        }
        QORStr_FreeTxt(simCore.DataPools);
        simCore.DataPools = nullptr;
        for (tInfo **h :
             {&SimCore.SimParam, &SimCore.ECUParam, &SimCore.StartupInf, &SimCore.TestRunInf,
              &SimCore.VhclInf, &SimCore.SnapshotInf, &SimCore.ModelCheckInf}) {
            InfoDelete(*h);
            *h = nullptr;
        }
        for (tInfo *&t : SimCore.TrailerInf) {
            InfoDelete(t);
            t = nullptr;
        }
    }

    // ---- log ----

    // Errors and warnings logged so far (forgotten afterwards). No ZID server runs here, so the
    // dictionary's report that it could not hand itself over is left out.
    static std::vector<std::string> take(int kind)
    {
        return LogCatch::take(kind, false, "ZidsReady() failed");
    }
    static std::vector<std::string> errors() { return take(LogKind_Err); }
    static std::thread::id loggedBy(const std::string &tag) { return LogCatch::loggedBy(tag); }

    // ---- the loop ----

    // One cycle as the main loop runs it: pacing, state switch, the state's work, a result
    // sample while simulating.
    int cycle()
    {
        const double dt = SimCore_WaitForNextLoop(N);
        DeltaT = dt;
        SimCore_State_Switch();
        SimCore_State_Work(dt);
        if (SimCore.State == SCState_Simulate && SimCore.SaveMode && SimCore.DStore)
            DStorePutVec(SimCore.DStore);
        ++N;
        return SimCore.State;
    }

    struct tRun {
        std::vector<int> States;   // states entered, in order
        int CyclesInStartWait = 0; // cycles run while the start thread was busy
    };

    // Starts the test run and cycles until the state is Idle again (at most a million cycles).
    // With the start in its thread, the start is held (it waits for a GPU-sensor program) until
    // the loop has run five cycles beside it.
    tRun runTestRun(const char *name)
    {
        tRun r;
        const bool threads = GetParam() != 0;
        if (threads) SimCore_GPUSensor_SetMinInst(1);
        SimCore.SaveMode = 2;
        SimStart("sub", "tester", name, nullptr, nullptr);
        for (int i = 0; i < 1000000; i++) {
            const int s = cycle();
            if (r.States.empty() || r.States.back() != s) r.States.push_back(s);
            if (s == SCState_StartWait && SimCore.StartThreadActive && ++r.CyclesInStartWait == 5)
                SimCore_GPUSensor_SetMinInst(0);
            if (s == SCState_Idle && r.States.size() > 1) break;
        }
        SimCore_GPUSensor_SetMinInst(0);
        return r;
    }
};

TEST_P(AppRun, TestRunWithoutVehicleStartsRunsAndEnds)
{
    const bool threads = GetParam() != 0;
    const tRun run = runTestRun("Run");
    ASSERT_EQ(SimCore.State, SCState_Idle);
    EXPECT_EQ(SimCore.StartOK, 1);
    EXPECT_EQ(App_TestRun_StartCode, 0);
    EXPECT_NEAR(SimCore.Time, 0.2, 1e-9);

    // Inline, the start has requested StartWaitAnim before StartWait is applied.
    std::vector<int> expected = {SCState_Start};
    if (threads) expected.push_back(SCState_StartWait);
    expected.insert(expected.end(),
                    {SCState_StartWaitAnim, SCState_StartSim, SCState_StartLastCycle,
                     SCState_Simulate, SCState_End, SCState_EndIdleSet, SCState_EndClean,
                     SCState_EndWait, SCState_EndLastCycle, SCState_Idle});
    EXPECT_EQ(run.States, expected);

    // The start and end lines come from the threads that did the work, or from this one.
    const std::thread::id me = std::this_thread::get_id();
    EXPECT_EQ(loggedBy("SIM_START") != me, threads);
    EXPECT_EQ(loggedBy("SIM_END") != me, threads);
    // The loop went on while the start ran in its thread.
    if (threads)
        EXPECT_GE(run.CyclesInStartWait, 5);
    else
        EXPECT_EQ(run.CyclesInStartWait, 0);

    // End-of-run info file and the result file it names, read back.
    DSInfo end(Dir + "/SimOutput/end.info");
    ASSERT_EQ(end.ReadResult, 0);
    EXPECT_EQ(end.str("FileIdent"), "Vantorix-TestRunFinished 1");
    EXPECT_EQ(end.str("nErgfiles"), "1");
    EXPECT_EQ(end.str("EndState"), "0");
    const std::vector<std::string> files = end.txt("Ergfiles");
    ASSERT_EQ(files.size(), 1u);
    const std::string erg = Dir + "/" + files[0].substr(0, files[0].find(' '));
    ErgFile f(erg);
    ASSERT_TRUE(f.Ok) << f.Problem << " " << erg;
    ASSERT_NE(f.col("Time"), nullptr);
    ASSERT_NE(f.col("SC.State"), nullptr);
    EXPECT_GE(f.nRecords, 19u);
    for (uint64_t i = 0; i < f.nRecords; i++)
        EXPECT_EQ(f.get<uint32_t>(*f.col("SC.State"), i), (uint32_t)SCState_Simulate);
    EXPECT_NEAR(f.get<double>(*f.col("Time"), f.nRecords - 1), 0.2, 0.011);
    DSInfo info(erg + ".info");
    EXPECT_EQ(info.str("Testrun"), "Run");
    InfoClearUnresolved(); // the erg's padding column "$none$" reads as a named value

    // A second start of the same program works and writes its own file.
    const tRun second = runTestRun("Run2");
    EXPECT_EQ(second.States, expected);
    EXPECT_EQ(SimCore.StartNo, 3u);
    EXPECT_EQ(SimCore.StartOK, 1);
    EXPECT_NEAR(SimCore.Time, 0.1, 1e-9);
    DSInfo end2(Dir + "/SimOutput/end.info");
    const std::vector<std::string> files2 = end2.txt("Ergfiles");
    ASSERT_EQ(files2.size(), 1u);
    EXPECT_NE(files2[0], files[0]);
}

TEST_P(AppRun, FailingStartsReportTheirStep)
{
    struct Case {
        const char *TestRun;
        int Code;
        const char *Error;
    } cases[] = {
        {"Missing", -1, "Test Run file doesn't exist, file 'Missing'"},
        {"BadSensor", -11, "ObjectSensor 0: sensor range must have a positive non-zero value"},
        {"OddVehicle", -8, "Vehicle dataset: Unsupported vehicle kind"},
    };
    for (const Case &c : cases) {
        const tRun run = runTestRun(c.TestRun);
        EXPECT_EQ(SimCore.StartOK, 0) << c.TestRun;
        EXPECT_EQ(App_TestRun_StartCode, c.Code) << c.TestRun;
        // A failed start goes from End straight to EndClean and back to Idle.
        EXPECT_NE(std::find(run.States.begin(), run.States.end(), SCState_EndClean),
                  run.States.end());
        EXPECT_EQ(std::find(run.States.begin(), run.States.end(), SCState_Simulate),
                  run.States.end());
        const std::vector<std::string> e = errors();
        ASSERT_FALSE(e.empty()) << c.TestRun;
        EXPECT_NE(e[0].find(c.Error), std::string::npos) << e[0];
    }
    EXPECT_EQ(SimCore.VhclReady, 0);

    // Every model step succeeds but the core's end of the start fails (the result file cannot
    // be prepared): the start fails all the same, with code 0.
    const std::string oq = Dir + "/Data/Config/OutputQuantities";
    std::ofstream(oq, std::ios::binary) << Head << "FileIdent = Vantorix-OutputQuantities 2\n";
    const tRun run = runTestRun("Run");
    EXPECT_EQ(SimCore.StartOK, 0);
    EXPECT_EQ(App_TestRun_StartCode, 0);
    EXPECT_EQ(SimCore.VhclReady, 1);
    EXPECT_EQ(std::find(run.States.begin(), run.States.end(), SCState_Simulate), run.States.end());
    const std::vector<std::string> e = errors();
    ASSERT_FALSE(e.empty());
    EXPECT_NE(e[0].find("OutputQuantities"), std::string::npos) << e[0];

    // The program recovers: the next start of a good test run succeeds.
    writeProject(Dir);
    runTestRun("Run");
    EXPECT_EQ(SimCore.StartOK, 1);
}

TEST_P(AppRun, OneStepRunsTheModelsInTheirOrder)
{
    runTestRun("Run");
    ASSERT_EQ(SimCore.StartOK, 1);

    // The maneuver layer's brake demand reaches vehicle control and, in the same step, the
    // brakes: the commands are copied after vehicle control and before the vehicle. (The
    // vehicle operator, active by the idle settings after the run, would set its own pedals.)
    DrivMan.OperatorActive = 0;
    DrivMan.Brake = 0.7;
    DrivMan.BrakePark = 0.3;
    SimCore.State = SCState_Simulate;
    EXPECT_EQ(App_TestRun_Calc(0.001), 0);
    EXPECT_DOUBLE_EQ(VehicleControl.Brake, 0.7);
    EXPECT_DOUBLE_EQ(Brake.Pedal, 0.7);
    EXPECT_DOUBLE_EQ(Brake.Park, 0.3);
    EXPECT_EQ(UserCalcCalledByAppTestRunCalc, 0);

    // The maneuver layer reporting the vehicle idle ends the step with 3: the operator holds
    // the idle state (absent, where the vehicle is) from its first call of the phase on.
    SimCore.State = SCState_EndIdleGet;
    EXPECT_EQ(App_TestRun_Calc(0.001), 0);
    EXPECT_EQ(App_TestRun_Calc(0.001), 3);
    SimCore.State = SCState_Idle;
}

// A start that only asks for the model check before the static conditions stops after it:
// the start succeeds, the run never simulates, and the request belongs to that run only.
TEST_P(AppRun, ModelCheckOnlyStartStopsBeforeSimulating)
{
    runTestRun("Run"); // the vehicle of the last start decides whether a check is possible
    ASSERT_EQ(SimCore.StartOK, 1);
    AppStartInfo.ModelCheck = 1;
    const tRun run = runTestRun("Run");
    EXPECT_EQ(SimCore.StartOK, 1);
    EXPECT_EQ(App_TestRun_StartCode, 0);
    EXPECT_EQ(std::find(run.States.begin(), run.States.end(), SCState_Simulate), run.States.end());
    EXPECT_EQ(std::find(run.States.begin(), run.States.end(), SCState_StartSim), run.States.end());
    EXPECT_EQ(AppStartInfo.ModelCheck, 0);
    EXPECT_EQ(SimCore.State, SCState_Idle);

    const tRun next = runTestRun("Run");
    EXPECT_NE(std::find(next.States.begin(), next.States.end(), SCState_Simulate),
              next.States.end());
}

// Every module of the sensor stage that a start creates is deleted, once, at the end of its
// run; after a start that one of them failed, whose later ones were never created, too.
TEST_P(AppRun, EveryModuleCreatedAtTheStartIsDeletedAtTheEnd)
{
    static std::mutex mutex;
    static std::vector<std::pair<std::string, int>> seen; // (module, phase) in order
    app_ModuleStepSeen = [](const tAppModule *m, int phase) {
        const std::lock_guard<std::mutex> lock(mutex);
        seen.emplace_back(m->Name, phase);
    };
    struct Case {
        const char *TestRun;
        int Code;
        std::vector<std::string> Created;
    } cases[] = {
        {"Run", 0, {}}, // all of them
        {"BadSensor",
         -11,
         {"SensorAssembly", "Surrounding", "InertialSensor", "SAngleSensor", "ObjectSensor"}},
    };
    std::vector<std::string> all, deletable;
    for (int i = 0; i < app_nModules; i++) {
        if (app_Modules[i].New != nullptr) all.push_back(app_Modules[i].Name);
        if (app_Modules[i].Delete != nullptr) deletable.push_back(app_Modules[i].Name);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.TestRun);
        seen.clear();
        runTestRun(c.TestRun);
        EXPECT_EQ(App_TestRun_StartCode, c.Code);
        // The object sensor's entry that the assembly read is gone with the run.
        EXPECT_EQ(SensorAssembly_GetActiveInstanceCount(SensorType_Object), 0);
        std::vector<std::string> created, deleted;
        for (const auto &[name, phase] : seen) {
            if (phase == AppPhase_New) {
                EXPECT_TRUE(deleted.empty()) << name << " created after a delete";
                created.push_back(name);
            } else if (phase == AppPhase_Delete) {
                deleted.push_back(name);
            }
        }
        EXPECT_EQ(created, c.Created.empty() ? all : c.Created);
        std::sort(deleted.begin(), deleted.end());
        std::vector<std::string> expected = deletable;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(deleted, expected); // each one once
    }
    app_ModuleStepSeen = nullptr;
    errors(); // the sensor's refusal (its text: FailingStartsReportTheirStep)
}

INSTANTIATE_TEST_SUITE_P(App, AppRun, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int> &p) {
                             return p.param ? std::string("Threads") : std::string("Inline");
                         });

// ---- the program as a whole ----

// vantorix on a project of its own, as a batch run of the test run named on the command line.
TEST(AppProgram, BatchRunWritesResultAndEndInfo)
{
    char tmpl[] = "/tmp/vtx-batch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    struct tRemove {
        std::string Dir;
        ~tRemove() { std::filesystem::remove_all(Dir); }
    } remove{dir};
    writeProject(dir + "/project");
    std::filesystem::create_directories(dir + "/install"); // no broker: -nozid
    const std::string cmd = "cd " + dir + "/project && VK_HOME=" + dir + "/install " +
                            VANTORIX_PATH + " -projectdir " + dir +
                            "/project -nozid -nhs -dstore +Run > " + dir + "/out.txt 2>&1";
    const int status = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    DSInfo end(dir + "/project/SimOutput/END");
    ASSERT_EQ(end.ReadResult, 0);
    EXPECT_EQ(end.str("nErrors"), "0");
    EXPECT_EQ(end.str("nErgfiles"), "1");
    EXPECT_NEAR(atof(end.str("Time").c_str()), 0.2, 1e-6);
    const char **t = nullptr;
    ASSERT_EQ(InfoGetTxt(&t, end.Inf, "Ergfiles"), 0);
    const std::string entry = t[0];
    free(t);
    ErgFile erg(dir + "/project/" + entry.substr(0, entry.find(' ')));
    EXPECT_TRUE(erg.Ok) << erg.Problem;
    EXPECT_GE(erg.nRecords, 19u);
    InfoClearUnresolved(); // the erg's padding column "$none$" reads as a named value
}

// ---- the user hooks of the template ----

class AppUser : public ::testing::Test {
  protected:
    static inline std::vector<std::string> Logged;
    static int hook(int errClass, const char *text, int kind)
    {
        (void)errClass;
        Logged.push_back(std::to_string(kind) + ": " + (text ? text : ""));
        return 1;
    }
    tVehicle SavedVehicle{};
    double DevDist = 0.0; // the road sensor's route deviation the example reads

    void SetUp() override
    {
        Logged.clear();
        LogOutputHook = hook;
        SavedVehicle = Vehicle;
        Vehicle = tVehicle{};
        DDictInit();
        Model_Init();
    }
    void TearDown() override
    {
        Model_Cleanup();
        DDictUninit();
        Vehicle = SavedVehicle;
        VehicleControl = tVehicleControl{};
        LogOutputHook = nullptr;
    }
};

TEST_F(AppUser, VehicleIsIdleWhenItStandsStill)
{
    tVehicleWheel wheels[4] = {};
    for (int i = 0; i < 4; i++) Vehicle.Wheel[i] = &wheels[i];
    struct Case {
        double v, vBelt, steerDeg;
        int fromManeuver, expected;
    } cases[] = {
        {0.4 / 3.6, 0.3 / 3.6, 0.5, 3, 3}, // 0.4 km/h, wheels below 0.5 km/h, 0.5 deg
        {0.4 / 3.6, 0.3 / 3.6, 1.5, 3, 0}, // steering wheel at 1.5 deg
        {0.6 / 3.6, 0.3 / 3.6, 0.0, 3, 0}, // vehicle at 0.6 km/h
        {0.0, -0.6 / 3.6, 0.0, 3, 0},      // a wheel turning backwards at 0.6 km/h
        {-1.0, 0.0, 0.0, 3, 0},            // reversing
        {0.0, 0.0, 0.0, 0, 0},             // the maneuver layer does not report idle
    };
    for (const Case &c : cases) {
        Vehicle.v = c.v;
        for (auto &w : wheels) w.vBelt = c.vBelt;
        Vehicle.Steer.Ang = c.steerDeg * 0.017453292;
        EXPECT_EQ(User_Check_IsIdle(c.fromManeuver), c.expected)
            << c.v << " " << c.vBelt << " " << c.steerDeg;
    }
}

TEST_F(AppUser, CommandLineOfTheUserProject)
{
    IO_Init_First();
    char a0[] = "prog", a1[] = "-io", a2[] = "can", a3[] = "MyTest", a4[] = "-x";
    char *args[] = {a0, a1, a2, a3, a4, nullptr};
    EXPECT_EQ(User_ScanCmdLine(5, args), &args[3]); // the test run
    EXPECT_EQ(IO_CAN_IF, 1);
    EXPECT_EQ(User_ScanCmdLine(3, args), &args[3]); // no test run: the end of the list
    // An unknown option or I/O configuration is logged and the scan goes on: a batch run still
    // finds its test run (and ends with exit 1 by the error count).
    char *bad[] = {a0, a4, nullptr};
    EXPECT_EQ(User_ScanCmdLine(2, bad), &bad[2]);
    char a5[] = "nosuch";
    char *badRun[] = {a0, a4, a1, a5, a3, nullptr};
    EXPECT_EQ(User_ScanCmdLine(5, badRun), &badRun[4]);
    EXPECT_EQ(Logged, (std::vector<std::string>{
                          "2: Unknown option '-x'", "2: Unknown option '-x'",
                          "2: Unknown I/O configuration 'nosuch'. Possible values: none can "
                          "flexray default"}));
    // "-io" without its value ends the program.
    char *noValue[] = {a0, a1, nullptr};
    EXPECT_EXIT(User_ScanCmdLine(2, noValue), ::testing::ExitedWithCode(1),
                "Option '-io' needs a value: -io <list> \\(none can flexray default\\)");
    IO_SetConfigurations(nullptr);
}

TEST_F(AppUser, LaneKeepingExampleSteersBackToItsReference)
{
    DDefDouble(nullptr, "Sensor.Road.RS00.Route.DevDist", "m", &DevDist, DDictPlace_None);
    ASSERT_EQ(VehicleControl_Register_LKAS(), 0);
    const tModelClassDesc *desc = Model_Lookup(ModelClass_VehicleControl, "LKAS");
    ASSERT_NE(desc, nullptr);
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "VC.Kind", "LKAS");
    void *lk = Model_OpAs<void *(tInfo *, const char *)>(desc->New)(inf, "VC.Kind");
    ASSERT_NE(lk, nullptr);
    auto calc = Model_OpAs<int(void *, double)>(desc->Calc);
    const double dt = 0.001;

    // The first negative deviation becomes the reference: aligned, no steering.
    DevDist = -0.5;
    EXPECT_EQ(calc(lk, dt), 0);
    EXPECT_DOUBLE_EQ(VehicleControl.Steering.Ang, 0.0);
    // 0.2 m right of it: PID on the error and 3 rad back towards the reference.
    struct Step {
        double d, steer;
    } steps[] = {
        {-0.3, 0.05 * 0.2 / dt + 0.1 * 0.2 + 0.01 * 0.2 * dt - 3.0},
        {-0.3, 0.1 * 0.2 + 0.01 * 0.4 * dt - 3.0},
        {-0.7, 0.05 * (-0.4) / dt - 0.1 * 0.2 + 0.01 * 0.2 * dt + 3.0}, // left of it
        {-0.48, 0.0},                                                   // within 5 cm
    };
    for (const Step &st : steps) {
        DevDist = st.d;
        calc(lk, dt);
        EXPECT_NEAR(VehicleControl.Steering.Ang, st.steer, 1e-9) << st.d;
    }
    // A line when it starts correcting and one when it is aligned again, not every cycle.
    ASSERT_EQ(Logged.size(), 3u);
    EXPECT_NE(Logged[0].find("Vehicle is aligned. No steering correction needed."),
              std::string::npos);
    EXPECT_NE(Logged[1].find("devDist= -0.30000  d_dist= -0.50000  Steering: 7.02000"),
              std::string::npos);
    EXPECT_NE(Logged[2].find("Vehicle is aligned."), std::string::npos);
    Model_OpAs<void(void *)>(desc->Delete)(lk);
    InfoDelete(inf);
}
