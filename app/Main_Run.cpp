// The simulation program: the only place that knows every subsystem. VK_Main starts them in a
// fixed order, runs the cycle loop on the main thread until a shut-down is requested, ends them
// in a fixed order and leaves with the restart handling's exit code. Also the dispatcher of
// received ZID messages and the exit function of the signal handling.
#include "app/Main.h"

#include "app/App.h"
#include "app/App_Internal.h"
#include "app/IO.h"
#include "app/User.h"

#include "app/Vhcl.h"
#include "core/cycle/CTMonitor.h"
#include "core/cycle/TCPU.h"
#include "core/cycle/VKJob.h"
#include "core/expr/DVA.h"
#include "core/expr/QuantAudit.h"
#include "core/expr/RMA.h"
#include "core/expr/SessionCmds.h"
#include "core/num/MathUtils.h"
#include "core/rt/BuildInfo.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_Zid.h"
#include "core/store/DStore.h"
#include "cosim/adtf/ADASRP.h"
#include "cosim/adtf/ADTF.h"
#include "cosim/canif/CANIf.h"
#include "cosim/ccp/VK_CCP.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUQ.h"
#include "cosim/fmi/Plugins.h"
#include "cosim/rbs/FC.h"
#include "cosim/rbs/RBS.h"
#include "cosim/rbs/SIP.h"
#include "cosim/simnet/SimNet.h"
#include "cosim/vbus/vBUS_CAN.h"
#include "cosim/xcp/VK_XCP.h"
#include "cosim/xcp/XCP_Store.h"
#include "driver/env/Env.h"
#include "driver/env/ExtInp.h"
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/Driver.h"
#include "driver/maneuver/Measures.h"
#include "driver/maneuver/VehicleControl.h"
#include "road/Road.h"
#include "sensors/SensorAssembly.h"
#include "traffic/Traffic.h"
#include "traffic/TrfLight.h"
#include "vehicle/Vehicle.h"
#include "zid/Zids.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef VTX_APP_VERSION
#define VTX_APP_VERSION "unknown"
#endif

namespace {

const char *const AppCompileFlags[] = {VTX_BUILD_FLAGS, nullptr};
const char *const AppLibs[] = {"Vantorix core 14.0", "ZID 2.3.2", "InfoFile 2.0.2", nullptr};

int ExitFcn(void)
{
    IO_Cleanup();
    ZidsExit();
    SysSleep(0.5);
    LogCleanup();
    VKTh_Cleanup();
    SysCleanup();
    return 0;
}

void resetVehicleRecord(void)
{
    Vehicle = tVehicle{};
    Vehicle.ModelKind = VhclKind_None; // no vehicle yet
    Vehicle.Source = VhclKind_Car;     // the next one is the car model
}

void setBuildRecord(void)
{
    AppStartInfo.AppVersion = VTX_APP_VERSION;
    AppStartInfo.AppBuildVersion = "1";
    AppStartInfo.AppCompileUser = VTX_BUILD_USER;
    AppStartInfo.AppCompileSystem = VTX_BUILD_HOST;
    AppStartInfo.AppCompileTime = VTX_BUILD_TIME;
    AppStartInfo.AppCompileFlags = AppCompileFlags;
    AppStartInfo.AppLibs = AppLibs;
}

void takeTS(int section)
{
    TCPU_Section_TakeTS(SimCore.TCPUSection[section]);
}

// Sections of SimCore.TCPUSection stamped by the loop.
enum { Sec_First = 0, Sec_In = 1, Sec_Out = 11, Sec_ZidsPoll = 12, Sec_ZidsEvalSend = 13 };

void inputPhase(unsigned cycle)
{
    if (SimCore.State == SCState_Simulate) DrivMan_Calc_ExtInp();
    ADASRP_Receive();
    CANIf_In(cycle);
    FC_In(cycle);
    IO_In(cycle);
    RMA_In();
    RBS_In(cycle);
    SIP_In(cycle);
    VK_XCP_In();
    VK_CCP_In();
    Plugins_CalcBefore(Plugins_PlaceIn, SimCore.DeltaT);
    DVA_HandleWriteAccess(DDictPlace_IO_In);
    Plugins_CalcAfter(Plugins_PlaceIn, SimCore.DeltaT);
    ADTF_In();
    SimNet_In();
    User_In(cycle);
    SessionCmds_Eval();
    SimCore_GPUSensor_Sync(ProcessZidMessages);
}

void outputPhase(unsigned cycle)
{
    TestMgrCmds_Eval();
    User_Out(cycle);
    RBS_OutMap(cycle);
    SIP_OutMap(cycle);
    SimNet_Out();
    Plugins_CalcBefore(Plugins_PlaceOut, SimCore.DeltaT);
    DVA_HandleWriteAccess(DDictPlace_IO_Out);
    Plugins_CalcAfter(Plugins_PlaceOut, SimCore.DeltaT);
    ADTF_Out();
    VK_XCP_Out(cycle);
    RBS_Out(cycle);
    SIP_Out(cycle);
    RMA_Out();
    IO_Out(cycle);
    CANIf_Out(cycle);
    ADASRP_Send();
}

// One result sample per cycle while the test run simulates.
void storeSample(void)
{
    QuantAudit_Observe();
    if (!SimCore.SaveMode || SimCore.DStore == nullptr) return;
    if (DStorePutVec(SimCore.DStore) != 0) {
        LogWarnF(EC_General, "DataStorage: SaveBuffer overflow. Storage is stopped.");
        if (!DStoreActive(SimCore.DStore)) DStoreSaveEnd(SimCore.DStore, 0);
    }
}

// Runs the cycle loop until state ShutDown or a non-positive time step.
void mainLoop(void)
{
    for (uint64_t n = 0;;) {
        FMUQ_Recv();
        SimNet_WaitForSync();
        const double dt = SimCore_WaitForNextLoop(n);
        DeltaT = dt;
        if (dt <= 0) return;
        const uint64_t cycle = n;
        const unsigned cycle32 = static_cast<unsigned>(cycle);

        SimCore_UpdateCPUWorkload();
        simCore.StateChanged = 0;
        SimCore_State_Switch();
        takeTS(Sec_First);
        DVA_SetTime(TimeGlobal, static_cast<int64_t>(cycle));
        IO_BeginCycle();
        const int s = SimCore.State;
        if (LogPoll(TimeGlobal - SimCore.SimStartTime) != 1 && s >= SCState_StartWait &&
            s <= SCState_Simulate) {
            SimCore_State_Set(SCState_End);
            SimCore_State_Switch();
        }

        const bool io = SimCore_InSyncWithVDS() != 0;
        if (io) inputPhase(cycle32);
        takeTS(Sec_In);
        const bool hold = SimCore.SyncVDSMode != 0 && SimCore.State == SCState_Simulate &&
                          SimCore_SyncVDS_Eval() != 0;
        if (!hold && SimCore_State_Work(dt)) return; // ShutDown
        if (io) outputPhase(cycle32);
        if (SimCore.State == SCState_Simulate) storeSample();

        ++n;
        takeTS(Sec_Out);
        ZidsPoll(SimCore.CommTime);
        takeTS(Sec_ZidsPoll);
        ProcessZidMessages();
        VK_XCP_ZidMsg_Send(TimeGlobal, cycle);
        VK_CCP_ZidMsg_Send(TimeGlobal, cycle);
        User_ZidMsg_Send(TimeGlobal, cycle32);
        ADTF_ZidMsg_Send();
        SimCore_ZidMsg_Send(TimeGlobal, cycle);
        takeTS(Sec_ZidsEvalSend);
        TCPU_Eval(SimCore.TCPU);
        SimCore_Bench_Eval();
    }
}

// How long the stop waits, in all, for model jobs still running (no key sets it): a job's cycle
// is one model step, milliseconds even on a loaded machine, and the loop has ended before the
// stop, so a cycle still running seconds later will not end by itself. Such a job is logged by
// name and left running; the stop goes on.
constexpr int64_t StopJobWaitUs = 3000000;

// Shut-down in its fixed order; the restart handling's exit code.
int shutDown(void)
{
    SimCore_ShutDownBegins();
    int i = 0;
    while (User_ShutDown(0) != 1 && ++i < 1000) SysUSleep(10);
    User_ShutDown(1);
    VKJob_StopBegin(StopJobWaitUs);
    VK_XCP_End();
    VK_CCP_End();
    User_End();
    ADTF_End();

    Main_DeleteModels();

    SimCore_End();

    Plugins_Cleanup();
    CycControl_Cleanup();
    VK_XCP_Cleanup();
    VK_CCP_Cleanup();
    RBS_Cleanup();
    SIP_Cleanup();
    FC_Cleanup();
    CANIf_Cleanup();
    IO_Cleanup();
    ADTF_Cleanup();
    User_Cleanup();

    Main_CleanupModels();
    SimCore_Cleanup();

    LogCleanup();
    VKTh_Cleanup();
    SensorAssembly_Cleanup();
    ZidsPoll(0.0);
    ZidsExit();
    return SimCore_Handle_AppRestart();
}

// The failure of a run, on the error output: the messages themselves are in the log, or on the
// screen when no log file could be opened.
void reportFailure(const char *what)
{
    if (LogFileOpen() && SimCore.LogFName != nullptr && SimCore.LogFName[0] != '\0')
        fprintf(stderr, "%s, see the log file '%s'\n", what, SimCore.LogFName);
    else
        fprintf(stderr, "%s, see the messages above\n", what);
}

// A failed start-up after the modules were set up: a batch run shuts down (and reports the
// failure in its exit code), an interactive program waits in the emergency loop.
int startupFailedF2(void)
{
    if (!SimCore.BatchMode) SimCore_MainThreadEmergency();
    reportFailure("Start-up failed");
    const int rc = shutDown();
    return rc != 0 ? rc : 1;
}

// A failure of the modules' initialisation or of the error count: the loop's clocks and the
// main thread's priority are set up first, as for a loop that runs.
int startupFailed(void)
{
    SimCore_Init_Loop();
    VKTh_SetHighPriority(VKTh_Main);
    return startupFailedF2();
}

// Steps 10 to 15 of the start-up: the modules' initialisation, parameters, registrations and
// quantities. 0, or -1 for a start-up failure.
int initModules(int e1)
{
    Main_InitModels();

    tInfo *ecu = SimCore.ECUParam;
    if (IO_FlexRay && FC_Param_Get(ecu, nullptr) != 0) return -1;
    if (RBS_Param_Get(ecu, nullptr) != 0) return -1;
    if (SIP_Param_Get(ecu, nullptr) != 0) return -1;
    if (IO_CAN_IF && CANIf_Param_Get(ecu, nullptr) != 0) return -1;

    if (IO_Init() < 0 || CANIf_Init() < 0 || FC_Init() < 0 || User_Init() < 0) return -1;
    if (IO_CAN_IF && IO_CcpAttach(ecu) != 0) return -1;
    if (VK_XCP_Init() != 0 || VK_CCP_Init() != 0 || RBS_Init() != 0 || SIP_Init() != 0) return -1;

    Plugins_Init();
    Vhcl_Register();
    User_Register();

    SimCore_DeclQuants();
    CycControl_DeclQuants();
    Main_DeclModelQuants();
    User_DeclQuants();
    VK_XCP_DeclQuants();
    VK_CCP_DeclQuants();
    RBS_DeclQuants();
    SIP_DeclQuants();

    App_ExportConfig();
    if (SimCore_Init_Finalize() < 0) return -1;
    return Log_nError != e1 ? -1 : 0;
}

// The first test run: the one named at start (batch), or the internal first initialisation.
void firstTestRun(void)
{
    if (AppStartInfo.TestRun != nullptr) {
        SimCore.BatchMode = 1;
        SimCore.msHistory = AppStartInfo.msHistory;
        SimCore.SaveMode = static_cast<unsigned char>(AppStartInfo.SaveMode);
        SimStart(SimCore.SubProject, SimCore.User, AppStartInfo.TestRun, AppStartInfo.TmpFName,
                 AppStartInfo.Variation);
        SimCore_State_Switch();
        return;
    }
    SimCore_State_Set(SCState_Start);
    // A signal noted during the start-up has asked for the shut-down instead: no first
    // initialisation (whose end would take the program back to Idle, the signal lost).
    if (SimCore_State_Switch() == SCState_ShutDown) return;
    App_TestRun_Start(nullptr);
    if (SimCore.StartOK) {
        App_TestRun_End(nullptr);
        SimCore_State_Set(SCState_Idle);
        SimCore_State_Switch();
    }
}

// What the core and its numerics call of the models: co-simulation, the maneuver layer and the
// driver model, the road of the environment, the FMU proxies of the model registry.
void installModels(void)
{
    tSimCoreCoSim &c = SimCore_CoSim;
    c.FMUQ_Init = FMUQ_Init;
    c.FMUQ_Cleanup = FMUQ_Cleanup;
    // The outside master's start, stop and shut-down requests, and the watch on it.
    FMUQ_Core.Start = [](const char *user, const char *testRun) {
        SimStart(nullptr, user, testRun, nullptr, nullptr);
    };
    FMUQ_Core.Stop = [] { SimCore_Initiate_Stop(1); };
    FMUQ_Core.Shutdown = [] { SimCore_Initiate_Shutdown(0, nullptr, nullptr, nullptr, nullptr); };
    FMUQ_Core.ParentActive = SimCore_ParentActive;
    FMUQ_Core.StateStr = SimCore_State_Str;
    c.FMU_WritePlugIFs = FMU_WritePlugIFs;
    c.FMU_PlugIFsOutdated = FMU_PlugIFsOutdated;
    c.FMU_TestRun_Start = FMU_TestRun_Start;
    c.FMU_TestRun_End = FMU_TestRun_End;
    SimNet_Core.GetConfigPath = SimCore_GetConfigPath;
    SimNet_Core.Start = [](const char *user, const char *testRun, const char *tmpFName) {
        SimStart(nullptr, user, testRun, tmpFName && *tmpFName ? tmpFName : nullptr, nullptr);
    };
    SimNet_Core.Stop = [] { SimStop2(0); };
    SimNet_Core.ReadTestRun = [](tInfo *inf) { return simCore_GetTestRunInf(SimCore.TestRunName, inf, nullptr, 1); };
    SimNet_Core.TestRunExists = [](const char *name) {
        tInfo *inf = InfoNew();
        const int found = simCore_GetTestRunInf(name, inf, nullptr, 0) == 0;
        InfoDelete(inf);
        return found;
    };
    SimNet_Core.ShutDown = [] { SimCore_Initiate_Shutdown(0, nullptr, nullptr, nullptr, nullptr); };
    SimNet_Core.StateStr = SimCore_State_Str;
    SimNet_Core.SetResultName = SimCore_SetOutFName;
    SimNet_Core.Pause = [] {
        if (SimCore.State == SCState_Simulate) SimCore_State_Set(SCState_Pause);
    };
    SimNet_Core.Resume = [] {
        if (SimCore.State == SCState_Pause) SimCore_State_Set(SCState_Simulate);
    };
    SimNet_Core.Poll = [] { ZidsPoll(SimCore.CommTime); };
    // Noted, not yet acted on: the distributed start-up's waits come before the main loop's
    // first state switch, which acts on it.
    SimNet_Core.Interrupted = SimCore_SignalNoted;
    app_SimNetHooks_Set();
    c.SimNet_Init = SimNet_Init;
    c.SimNet_Init_Finalize = SimNet_Init_Finalize;
    c.SimNet_Cleanup = SimNet_Cleanup;
    c.SimNet_TestRun_Start = SimNet_TestRun_Start;
    c.SimNet_TestRun_Start_atEnd = SimNet_TestRun_Start_atEnd;
    c.SimNet_TestRun_RampUp = SimNet_TestRun_RampUp;
    c.SimNet_TestRun_End = SimNet_TestRun_End;
    c.RBS_Restart_CleanUp = RBS_Restart_CleanUp;
    c.RBS_Restart = RBS_Restart;
    c.ADTF_IsReady = ADTF_IsReady;
    ADTF_ProgramVersion = SimCoreInfo.NumVersion;
    c.ADASRP_CheckReady = ADASRP_CheckReady;
    c.VK_XCP_DStoreSync = VK_XCP_DStoreSync;
    c.VK_XCP_DStoreStop = VK_XCP_DStoreStop;
    VK_XCP_SimCore.GetConfigPath = SimCore_GetConfigPath;

    tSimCoreDriver &d = SimCore_Driver;
    d.DrivMan_ZidMsg_Eval = DrivMan_ZidMsg_Eval;
    d.DrivMan_Lap_Reset = DrivMan_Lap_Reset;
    d.DrivMan_Hist2Str = DrivMan_Hist2Str;
    d.DMan_CheckCombined = DMan_CheckCombined;
    d.SetKl15 = SetKl15;
    // What SetKl15 sets: the operator's target state, or the key without an operator.
    d.Kl15 = [] {
        return (DrivMan.OperatorActive ? DrivMan.OperationState_trg : DrivMan.Key) >= 3 ? 1 : 0;
    };
    d.Driver_Init_Finalize = Driver_Init_Finalize;
    d.Driver_Prm_IsAdaptionTestRun = Driver_Prm_IsAdaptionTestRun;
    d.Driver_GetAdaptPhase = Driver_GetAdaptPhase;
    d.Driver_GetVersions = Driver_GetVersions;
    d.Measures_AddRTExpr = Measures_AddRTExpr;
    d.QORDrv_LibVersion = QORDrv_LibVersion;
    DrivMan_SimCore.SimLoad = SimCore_SimLoad;
    DrivMan_SimCore.ZidSend_TriggerPoint = SimCore_ZidSend_TriggerPoint;
    DrivMan_SimCore.ZidSend_DrvAdaptPhase = SimCore_ZidSend_DrvAdaptPhase;

    SimCore_Road.RoadSetDataDirectories = RoadSetDataDirectories;
    SimCore_Road.RoadLibVersion = RoadLibVersion;
    GCS_Road.xyz2lleRad = [](const double xyz[3], double lle[3]) {
        return Env.Road ? Roadxyz2lleRad(Env.Road, xyz, lle) : int(GCS_ERR_NO_ROAD);
    };
    GCS_Road.lle2xyzRad = [](const double lle[3], double xyz[3]) {
        return Env.Road ? Roadlle2xyzRad(Env.Road, lle, xyz) : int(GCS_ERR_NO_ROAD);
    };

    Model_FMU.FMU_Init = FMU_Init;
    Model_FMU.FMU_Cleanup = FMU_Cleanup;
    Model_FMU.FMU_LookupProxy = FMU_LookupProxy;
    Model_FMU.FMU_ExplainUnknownKind = FMU_ExplainUnknownKind;

    vCAN_Install(); // the kind vCAN of the CAN interface layer: the virtual bus
}

} // namespace

// ---- the models' life cycle, shared by the program and the tests that drive the models ----

void Main_InstallApplication(void)
{
    SimCore_App.TestRun_Start = App_TestRun_Start;
    SimCore_App.TestRun_Calc = App_TestRun_Calc;
    SimCore_App.TestRun_End = App_TestRun_End;
    SimCore_App.User_Calc = User_Calc;
    SimCore_App.User_TestRun_RampUp = User_TestRun_RampUp;
    SimCore_App.User_TestRun_Start_Finalize = User_TestRun_Start_Finalize;
    SimCore_App.User_TestRun_End_First = User_TestRun_End_First;
    SimCore_App.User_Check_IsIdle = User_Check_IsIdle;
    SimCore_App.User_Param_Get = User_Param_Get;
    SimCore_App.User_Param_Add = User_Param_Add;
    SimCore_App.User_ZidMsg_Eval = User_ZidMsg_Eval;
    SimCore_App.User_ZidMsg_Send = User_ZidMsg_Send;
    SimCore_App.Vhcl_Snapshot_Take = Vhcl_Snapshot_Take;
    SimCore_App.IO_ListNames = IO_ListNames;
    SimCore_App.Vhcl_ResetRecord = resetVehicleRecord;
    App_ProcessZidMessages = ProcessZidMessages;
    // A road read at the test-run start (long for a large road) ends at its next step once an
    // interrupt or terminate signal is noted, so that Ctrl-C ends the program at once.
    RoadSetInterruptPoll(SimCore_SignalNoted);
    installModels();
}

void Main_InitModels(void)
{
    ExtInp_Init();
    Env_Init();
    TrfLight_Init();
    DrivMan_Init();
    VehicleControl_Init();
    Vhcl_Init();
    Traffic_Init();
    app_InitModules(); // the sensor stage, the sensor assembly last (App_Modules.cpp)
}

void Main_DeclModelQuants(void)
{
    Env_DeclQuants();
    TrfLight_DeclQuants();
    DrivMan_DeclQuants();
    VehicleControl_DeclQuants();
    Vhcl_DeclQuants();
}

void Main_DeleteModels(void)
{
    DrivMan_Delete();
    ExtInp_File_Delete();
    TrfLight_Delete();
    Vhcl_Delete(0);
    VehicleControl_Delete();
    Traffic_Delete();
    app_DeleteModules(); // the sensor stage (App_Modules.cpp)
    Env_Delete();
}

void Main_CleanupModels(void)
{
    app_CleanupModules(); // the sensor stage, the body frames last (App_Modules.cpp)
    Traffic_Cleanup();
    Vhcl_Cleanup();
    DrivMan_Cleanup();
    Env_Cleanup();
    TrfLight_Cleanup();
    ExtInp_Cleanup();
}

void ProcessZidMessages(void)
{
    char msg[ZidsAppMsgMax]; // also called by the start thread: no shared buffer
    int channel, len, who;
    while (ZidsGetAppMsgFrom(&channel, msg, sizeof msg, &len, &who) != 0) {
        if (VK_XCP_ZidMsg_Eval(channel, msg, len) >= 0) continue;
        if (VK_CCP_ZidMsg_Eval(channel, msg, len) >= 0) continue;
        if (ADTF_ZidMsg_Eval(channel, msg, len) >= 0) continue;
        if (User_ZidMsg_Eval(channel, msg, len, who) >= 0) continue;
        if (SimCore_ZidMsg_Eval(channel, msg, len, who) >= 0) continue;
        SimCore_UnknownZidMsgWarn(channel, msg, len);
    }
}

int VK_Main(int argc, char **argv)
{
    SimCore_KeepOnBrokenPipe(); // output that a closed pipe no longer takes is dropped
    SimCore_Init_Locale();
    SimNet_ScanCmdLine(&argc, argv);
    SysInitRT("Vantorix", &argc, &argv);
    SysInit();
    SysNonStdMath();
    VKTh_Init();
    LogInitSingleThread(LOG_BUFFER_NAME);

    Main_InstallApplication();
    setBuildRecord();
    if (SimCore_Init_First(argc, argv) < 0) {
        fprintf(stderr, "Start-up failed: the core could not be set up\n");
        return 1;
    }

    IO_Init_First();
    CANIf_Init_First();
    FC_Init_First();
    RBS_Init_First();
    SIP_Init_First();
    User_Init_First();
    // XCP on CAN's slot road sends through the CAN interface layer; the measurement files are
    // named with the core's template letters
    VK_XCP_Init_First((void *)CANIf_Send);
    xcpstore_ExpandPath = SimCore_ExpandPath;
    VK_CCP_Init_First(IO_CcpCanSend);
    CycControl_Init_First();

    const int e0 = Log_nError;
    int nLeft = argc;
    char **left = SimCore_ScanCmdLine(&nLeft, argv);
    char **testRun = left ? User_ScanCmdLine(nLeft, left) : nullptr;
    if (testRun != nullptr && testRun < left + nLeft && *testRun != nullptr) {
        free(AppStartInfo.TestRun);
        AppStartInfo.TestRun = PathConv2KVR(*testRun);
        SimCore.BatchMode = 1;
        SimCore_SetMultiThreadMode(0);
    }

    SimCore_Zid_SetAppClass("Ravelton");
    SimCore_Zids_Init_First(32, 0, -1);
    SimCore_Zid_SetStateInfo("Application is starting ...");

    if (SimCore_Init() < 0 || Log_nError > e0) {
        if (!SimCore.BatchMode) SimCore_MainThreadEmergency();
        reportFailure("Start-up failed");
        LogFlush();
        // The ZID server is up, with the broker it may have started: both end with the
        // program, as after any other start-up (a broker left running answered the next GUI
        // for a program that was gone).
        ZidsExit();
        return 1;
    }

    const int e1 = Log_nError;
    if (!AppStartInfo.NoSignalHandler) SimCore_ConfigSignalHandler(ExitFcn);

    if (initModules(e1) < 0) return startupFailed();

    firstTestRun();

    const int rio = IO_Init_Finalize();
    const bool ioFailed = !(CycControl_InitIO() >= 0 && rio >= 0);
    if (VK_RT_active) SysStartTimer(SimCore.DeltaT);

    CycControl_InitSleepTS();
    if (FC_Start() < 0 || CANIf_Init_Finalize() < 0) return startupFailedF2();
    RBS_MapQuants();
    SIP_MapQuants();
    if (RBS_Start() != 0 || SIP_Start() != 0) return startupFailedF2();

    if (SimCore.State == SCState_Idle) {
        SimCore_Zid_SetStateInfo("Idle");
        char now[32];
        LogSpecial(0, "IDLE", "%s", GetLocalDateStr(now, sizeof now, "%H:%M:%S", nullptr));
    }
    if (Log_nError != e1) return startupFailed();

    SimCore_Init_Loop();
    VKTh_SetHighPriority(VKTh_Main);
    if (ioFailed) return startupFailedF2();

    // Driven as an FMU, the master starts the runs over the message queues; a slave of a
    // distributed simulation gets its runs from its master.
    if (!SimCore.BatchMode && !simCore.ZidAvailable && !simCore.FMUMode &&
        !(SimCore.SimNetRole > 0 && SimNet_IsEnabled()))
        fprintf(stderr, "No test run given and no ZID (-nozid): nothing can start a run; the "
                        "program waits until it is interrupted (Ctrl-C)\n");

    mainLoop();

    // A test run ended by a signal, or (batch) one that failed to start or ended with errors,
    // is reported on the error output and in the exit code: 128 + the signal, or 1.
    const std::string name = SimCore.TestRunName ? SimCore.TestRunName : "";
    const int interrupted = SimCore_InterruptSignal();
    const bool batchFailed =
        SimCore.BatchMode && (!SimCore.StartOK || Log_nError > SimCore.StartErrCount);
    if (interrupted || batchFailed) {
        const std::string what = "Test run '" + name + "' " +
                                 (interrupted ? std::string("interrupted by signal ") +
                                                    SimCore_SignalName(interrupted)
                                              : std::string("failed"));
        LogFlush(); // the log is complete before the message points to it
        reportFailure(what.c_str());
    }
    const int rc = shutDown();
    if (rc != 0) return rc;
    return interrupted ? 128 + interrupted : batchFailed ? 1 : 0;
}
