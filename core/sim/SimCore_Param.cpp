// Simulation parameters and core quantities: reads "SimParameters" and "ECUParameters" of the
// project's configuration directory at start-up and at every test-run start (again only when a
// file changed), spreads their keys into the core's records and the services that depend on
// them, writes changed files back, and declares the core's own quantities.
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Main.h"

#include "core/cycle/CTMonitor.h"
#include "core/cycle/TCPU.h"
#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/expr/RMA.h"
#include "core/expr/SessionCmds.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "infofile/Info.h"
#include "sys/QORPathMap.h"
#include "sys/QORUtils.h"
#include "zid/Zid.h"
#include "zid/Zids.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int _SkipQuantOverrides;

namespace {

int OverridesRead;         // DataDict.Override applied (once per program run)
int SimNetFirstInitWarned; // the slave warning about FirstInit.TestRun was given
int MissingSimParamWarned; // the missing-file warning was given
int TAccelReplacedNoted;   // the note that the file's time factor replaces -taccel was given

bool empty(const char *s)
{
    return s == nullptr || s[0] == '\0';
}

// A path below the project as the user knows it ("<ProjectDir>/" taken off).
const char *inProject(const char *path)
{
    const char *pd = SimCore.ProjectDir;
    const size_t n = empty(pd) ? 0 : strlen(pd);
    if (path == nullptr) return "";
    return n > 0 && strncmp(path, pd, n) == 0 && path[n] == '/' ? path + n + 1 : path;
}

std::string configFile(const char *name)
{
    std::string p = SimCore.ProjectDir && SimCore.ProjectDir[0] ? SimCore.ProjectDir : "";
    for (const char *part : {(const char *)SimCore.DataDir, "Config", name}) {
        if (empty(part)) continue;
        if (!p.empty() && p.back() != '/') p += '/';
        p += part;
    }
    return p;
}

// The file named by key in the vehicle data set (below Data/Config), else the configuration
// path of defName.
void setFileName(char **field, const char *key, const char *defName)
{
    const char *f = SimCore.VhclInf ? iGetStrOpt(SimCore.VhclInf, key, nullptr) : nullptr;
    char *path = !empty(f) ? strdup(configFile(f).c_str()) : SimCore_GetConfigPath(defName);
    if (path == nullptr) return;
    free(*field);
    *field = path;
}

// Re-reads the file into a new handle when its modification time moved or another file is
// named (a vehicle's own parameter file may carry the same time as the project's); 1 when it
// was read. *unreadable: the file could not be read at all (the read said why).
int reread(const char *path, tInfo **handle, int32_t *modTime, unsigned char *rereadFlag,
           const char *title, int id, bool *unreadable)
{
    *unreadable = false;
    if (empty(path)) {
        *modTime = 0;
        return 0;
    }
    const int64_t mt = PathModTime(path);
    const bool samePath = *handle != nullptr && strcmp(iGetFilename(*handle), path) == 0;
    if (mt == 0 || (mt == *modTime && samePath)) return 0;
    tInfo *fresh = InfoNew();
    const int r = iRead2(nullptr, fresh, path, title);
    *unreadable = r < 0;
    if (fresh == nullptr) return 0; // the read said why; the handle stays as it was
    tInfo *old = *handle;
    *handle = fresh; // holds what could be read, also after a failure
    InfoParam_Bind(id, fresh);
    InfoDelete(old);
    if (r != 0) return 0; // the old time stays, so the next call tries again
    *modTime = static_cast<int32_t>(mt);
    *rereadFlag = 1;
    return 1;
}

// Log selection: the simulation core's flags and the debug switches of other modules.
void readLogFlags(tInfo *sp)
{
    const char *env = getenv("VK_SIMCORE_LOG");
    const char *value = env ? env : iGetStrOpt(sp, "SimCore.Log", "");
    if (value == nullptr) value = "";
    const bool all = value[0] == '*';
    auto has = [&](const char *name) { return all || strstr(value, name) != nullptr; };
    for (int i = 0; i < SimCore_nLogFlags; ++i) simCore.LogFlags[i] = has(SimCore_LogFlag_Str(i));
    _DVADebug = has("DVA");
    _VKThreadDebug = has("VKThread");
    _QORPathMap_Debug = has("QORPathMap");
    _InfoParamDebug = simCore.LogFlags[SCLog_InfoParam];
    if (has("FMU") && !iEntryExists(SimCore.SimParam, "FMU.Debug"))
        InfoSetInt(SimCore.SimParam, "FMU.Debug", 1);
}

void setRoadDataDirs(tInfo *sp)
{
    std::vector<std::string> dirs;
    for (char *const *p = InfoGetDataPools(); p && *p; ++p) {
        std::string d = *p;
        if (!d.empty() && d.back() != '/') d += '/';
        dirs.push_back(d + (empty(SimCore.DataDir) ? "Data" : SimCore.DataDir) + "/Road");
    }
    const char *extra = iGetStrOpt(sp, "Road.DataDir", "");
    if (!empty(extra)) dirs.insert(dirs.begin() + std::min<size_t>(1, dirs.size()), extra);
    std::vector<char *> list;
    for (auto &d : dirs) list.push_back(d.data());
    list.push_back(nullptr);
    if (SimCore_Road.RoadSetDataDirectories) SimCore_Road.RoadSetDataDirectories(list.data());
}

// The keys of the simulation parameters, in the order of their table.
int readKeys(tInfo *sp)
{
    int rc = 0;
    const bool accel = !VK_RT_active;
    // The time limits of the start, the wait for idle and the end: above 0 s, or every start
    // and end would be cancelled at once (a refusal is counted: "Get simulation parameters").
    iGetNumAbove(sp, "SimStart.TimeLimit", 240, 0, HUGE_VAL, &SimCore.StartTimeLimit);
    const int verbose = iGetIntOpt(sp, "Log.Verbose", AppStartInfo.Verbose);
    SimCore.Verbose = iGetIntOpt(SimCore.TestRunInf, "Log.Verbose", verbose);
    if (simCore.CTMonitor)
        CTMonitor_SetVerbosity(simCore.CTMonitor, SimCore.ConstDT ? 0 : SimCore.Verbose ? 2 : 1);

    const int tsDefault = accel ? 19 : 1;
    int ts = iGetIntOpt(sp, "TSInterval", tsDefault);
    if (ts < 1) {
        LogErrF(EC_Init, "TSInterval: Interval must be > 0");
        ts = tsDefault;
        rc = -1;
    }
    if (simCore.BenchInterval > 0) ts = simCore.BenchInterval;
    TCPU_SetDefaultInterval(ts);
    if (SimCore.TCPU) TCPU_SetInterval(SimCore.TCPU, static_cast<unsigned>(ts));

    SimCore_Read_LoopParams(sp);
    if (SimCore.FirstInit) SimCore_Take_LoopParams();

    iGetNumAbove(sp, "GetIdle.TimeLimit", 200, 0, HUGE_VAL, &SimCore.GetIdleTimeLimit);
    SimCore.GetIdleProgress = 0;
    SimCore.GetIdleSkip = iGetBoolOpt(sp, "GetIdle.Skip", accel ? 1 : 0) || simCore.BenchMode;
    int release = iGetBoolOpt(sp, "SimEnd.DVA_ReleaseAll", 0);
    if (!release) release = iGetBoolOpt(sp, "TestRunEnd.DVA_ReleaseAll", 0);
    simCore.DVAReleaseAll = release != 0;
    iGetNumAbove(sp, "SimEnd.TimeLimit", 60, 0, HUGE_VAL, &simCore.SimEndTimeLimit);

    if (accel) {
        SimCore.TAccel =
            std::clamp(iGetDblOpt(sp, "SimParam.TAccel", SimCore.TAccel), 0.001, 1000.0);
        // The file's factor wins over the command line's, as a front end's does (the example
        // project's runs as fast as they can): said once, with the way to pace a run.
        const double given = simCore_CmdLine_TAccel();
        if (given >= 0 && !TAccelReplacedNoted && iEntryExists(sp, "SimParam.TAccel") &&
            SimCore.TAccel != std::clamp(given, 0.001, 1000.0)) {
            TAccelReplacedNoted = 1;
            Log("SimParameters: SimParam.TAccel = %g of '%s' replaces the time factor %g of "
                "-taccel; -kv SimParam.TAccel %g runs at that factor\n",
                SimCore.TAccel, inProject(SimCore.SimParamFName), given, given);
        }
        SimCore.TAccelIdle =
            std::min(std::max(iGetDblOpt(sp, "SimParam.TAccelIdle", 0.1), 0.001), SimCore.TAccel);
    }
    if (getenv("ZIDDEBUG") == nullptr) ZidSetDebugStr(iGetStrOpt(sp, "Zid.Debug", "0"));
    const int sendBuf = iGetIntOpt(sp, "Zid.CmdSendBufSize", -1);
    if (sendBuf > 0) ZidsSetOption(ZidsOpt_CmdSendBuf, sendBuf, 0);

    readLogFlags(sp);
    simCore.LogFlags[SCLog_VhclReload] =
        iGetBoolOpt(sp, "Vehicle.Reload.Debug", simCore.LogFlags[SCLog_VhclReload]) != 0;
    simCore.VhclReloadMode = 0;
    if (!SimCore.BatchMode) {
        static const tInfoChoice modes[] = {
            {"Always", 0, nullptr}, {"Skip", 1, nullptr}, {"Auto", 2, nullptr}};
        iGetChoice(sp, "Vehicle.Reload", modes, 0, &simCore.VhclReloadMode);
    }
    if (SimCore.Verbose && SimCore.DeltaT > 0) {
        const double dtScreen = iGetDblOpt(SimCore.TestRunInf, "Log.dtScreen",
                                           iGetDblOpt(sp, "Log.dtScreen", 2000 * SimCore.DeltaT));
        simCore.ScreenInterval = static_cast<int>(dtScreen / SimCore.DeltaT + 0.5);
    }
    simCore.NoZidsRestart = iGetBoolOpt(sp, "Develop.NoZidsRestart", 0) != 0;
    if (SimCore.BatchMode || getenv("VK_AS_UTIL") != nullptr)
        SimCore.AnimWaitTime = 0;
    else
        iGetNumIn(sp, "SimStart.Anim.Wait", 1, 0, HUGE_VAL, &SimCore.AnimWaitTime);
    return rc;
}

} // namespace

char *SimCore_GetConfigPath(const char *name)
{
    const std::string base = configFile(name);
    if (!empty(SimCore.ConfigExt)) {
        const std::string host = base + "." + SimCore.ConfigExt;
        if (PathIsFile(host.c_str())) return strdup(host.c_str());
    }
    return strdup(base.c_str());
}

int SimCore_Param_Update_Get(void)
{
    const int e0 = GetInfoErrorCount();
    setFileName(&SimCore.SimParamFName, "SimParamFName", "SimParameters");
    setFileName(&SimCore.ECUParamFName, "ECUParamFName", "ECUParameters");

    const int simId = InfoParam_GetFileId(2, 0, 0), ecuId = InfoParam_GetFileId(2, 0, 1);
    bool simUnreadable, ecuUnreadable;
    int reread1 = reread(SimCore.SimParamFName, &SimCore.SimParam, &SimCore.SimParamModTime,
                         &SimCore.SimParamReread, "SimParameters", simId, &simUnreadable);
    int reread2 = reread(SimCore.ECUParamFName, &SimCore.ECUParam, &SimCore.ECUParamModTime,
                         &SimCore.ECUParamReread, "ECUParameters", ecuId, &ecuUnreadable);
    const bool anyReread = reread1 || reread2;
    if (!MissingSimParamWarned && !empty(SimCore.SimParamFName) &&
        !PathIsFile(SimCore.SimParamFName)) {
        MissingSimParamWarned = 1;
        LogWarnF(EC_Init, "SimParameters: file '%s' doesn't exist, the defaults are used",
                 SimCore.SimParamFName);
    }

    int rc = 0;
    int version;
    tInfo *sp = SimCore.SimParam;
    tInfo *spare = nullptr;
    // A file that could not be read was said so: its ident is not looked for as well.
    if (simUnreadable || SimCore_ParseFileIdent(SimCore.SimParam, "SimParameters", 2, 3, &version) != 0) {
        spare = InfoNew(); // every key takes its default in this call
        if (spare == nullptr) {
            LogErrF(EC_Init, "SimParameters: no handle for the defaults: %s", strerror(ENOMEM));
            return -1;
        }
        sp = spare;
        rc = -1;
    }
    if (ecuUnreadable || SimCore_ParseFileIdent(SimCore.ECUParam, "ECUParameters", 3, 3, &version) != 0)
        rc = -1;

    const int krc = readKeys(sp);
    setRoadDataDirs(sp);
    simCore_Param_Get_RTExpr(sp);
    SimCore_GPUSensor_GetParams(sp);
    RMA_Param_Get(sp);

    if (!SimCore.RealStart && SimCore.StartNo == 1 && empty(SimCore.TestRunFName)) {
        const char *tr = iGetStrOpt(sp, "FirstInit.TestRun", "");
        if (!empty(tr)) {
            if (SimCore.SimNetRole >= 1) {
                if (!SimNetFirstInitWarned)
                    LogWarnF(
                        EC_Init,
                        "SimParameters key 'FirstInit.TestRun' not supported by Sim Net slaves!");
                SimNetFirstInitWarned = 1;
            } else {
                free(SimCore.TestRunName);
                SimCore.TestRunName = strdup(tr);
                free(SimCore.TestRunFName);
                SimCore.TestRunFName = strdup(tr);
            }
        }
    }
    if (SimCore.FirstInit && !OverridesRead && !_SkipQuantOverrides) {
        OverridesRead = 1;
        DDictOverrides_ReadKey(sp, "DataDict.Override");
    }
    InfoDelete(spare);

    if (rc == 0 && (krc != 0 || GetInfoErrorCount() != e0)) {
        LogErrF(EC_Init, "Get simulation parameters");
        rc = -1;
    }

    auto follow = [&](int r, int code) {
        if (r != 0 && rc == 0) rc = code;
    };
    if (SimCore.FirstInit) {
        // The start-up read the rest bus from the project's ECU parameters; when the first
        // test run's vehicle names ECU parameters of its own, the rest bus follows them now,
        // not only from the next start on.
        const bool restartBus = reread2 && SimCore_CoSim.RBS_Restart_CleanUp != nullptr;
        if (restartBus) follow(SimCore_CoSim.RBS_Restart_CleanUp(SimCore.ECUParam, nullptr), -2);
        if (anyReread) {
            if (!VK_RT_active) simCore_Set_QuillonCycleTimer();
            follow(SimCore_App.User_Param_Get ? SimCore_App.User_Param_Get() : 0, -3);
        }
        if (restartBus && SimCore_CoSim.RBS_Restart) follow(SimCore_CoSim.RBS_Restart(), -4);
    } else {
        follow(SimCore_CoSim.RBS_Restart_CleanUp
                   ? SimCore_CoSim.RBS_Restart_CleanUp(SimCore.ECUParam, nullptr)
                   : 0,
               -2);
        if (anyReread) {
            if (!VK_RT_active) simCore_Set_QuillonCycleTimer();
            follow(SimCore_App.User_Param_Get ? SimCore_App.User_Param_Get() : 0, -3);
        }
        follow(SimCore_CoSim.RBS_Restart ? SimCore_CoSim.RBS_Restart() : 0, -4);
    }

    InfoParam_Bind(simId, SimCore.SimParam);
    InfoParam_Bind(ecuId, SimCore.ECUParam);
    return rc;
}

int SimCore_Param_Write(void)
{
    struct File {
        unsigned char *changed;
        int32_t *modTime;
        const char *fname;
        tInfo *inf;
        const char *fail, *saved;
    } files[2] = {{&SimCore.SimParamChanged, &SimCore.SimParamModTime, SimCore.SimParamFName,
                   SimCore.SimParam, "Can't write Sim-Parameters '%s'", "SimParameters saved\n"},
                  {&SimCore.ECUParamChanged, &SimCore.ECUParamModTime, SimCore.ECUParamFName,
                   SimCore.ECUParam, "Can't write ECU-Parameters '%s'", "ECUParameters saved\n"}};
    for (File &f : files) {
        if (!*f.changed || *f.modTime <= 0 || empty(f.fname)) continue;
        if (SimCore_App.User_Param_Add) SimCore_App.User_Param_Add();
        if (iWrite(f.inf, f.fname) != 0) {
            LogWarnF(EC_General, f.fail, f.fname);
            continue;
        }
        Log("%s", f.saved);
        *f.changed = 0;
        *f.modTime = static_cast<int32_t>(PathModTime(f.fname));
    }
    return 0;
}

void SimCore_Param_Cleanup(void)
{
    OverridesRead = 0;
    SimNetFirstInitWarned = 0;
    MissingSimParamWarned = 0;
    TAccelReplacedNoted = 0;
}

int SimCore_DeclQuants(void)
{
    auto attrib1 = [](tDDictEntry *e) { DDefAttrib(e, 1); };
    attrib1(DDefDouble(nullptr, "Time", "s", &SimCore.Time, DDictPlace_None));
    attrib1(DDefDouble(nullptr, "Time.WC", "s", &SimCore.TimeWC, DDictPlace_None));
    attrib1(DDefDouble(nullptr, "Time.Global", "s", &TimeGlobal, DDictPlace_None));
    DDefDouble4(nullptr, "DeltaTPeak", "s", &simCore.DeltaTPeak, DDictPlace_None);
    DDefDouble4(nullptr, "DeltaT", "s", &DeltaT, DDictPlace_None);
    DDefStates(DDefUInt(nullptr, "SC.State", "", reinterpret_cast<unsigned *>(&SimCore.State),
                        DDictPlace_None),
               SCState_Count, 0);
    attrib1(DDefUInt(nullptr, "SC.Start.No", "", &SimCore.StartNo, DDictPlace_None));
    if (!VK_RT_active) DDefDouble4(nullptr, "SC.TAccel", "", &SimCore.TAccel, DDictPlace_IO_In);
    DDefUInt(nullptr, "SC.SimLoad.Mode", "", reinterpret_cast<unsigned *>(&SimCore.SimLoadMode),
             DDictPlace_IO_In);
    DDefDouble(nullptr, "SC.SimLoad.Time", "ms", &SimCore.SimLoadTime, DDictPlace_IO_In);
    const int digits = simCore.nCPU > 99 ? 3 : 2;
    for (int i = 0; simCore.CPUWorkload && i < simCore.nCPU; ++i) {
        char name[64];
        snprintf(name, sizeof name, "TCPU.Workload.Core_%.*d", digits, i);
        DDefDouble4(nullptr, name, "%", &simCore.CPUWorkload[i], DDictPlace_None);
    }
    DDefUInt(nullptr, "SC.MemFree", "Byte", &simCore.MemFree, DDictPlace_None);
    DDefUInt(nullptr, "SC.MemUsed", "Byte", &simCore.MemUsed, DDictPlace_None);
    DDefUInt(nullptr, "SC.MemUsed.TRNo", "", &simCore.MemUsedTRNo, DDictPlace_None);
    // The counters are lock-free atomics with the layout of a plain int.
    static_assert(sizeof(std::atomic<int>) == sizeof(int));
    attrib1(DDefInt(nullptr, "Log.nLog", "", reinterpret_cast<int *>(&Log_nLog), DDictPlace_None));
    attrib1(
        DDefInt(nullptr, "Log.nWarn", "", reinterpret_cast<int *>(&Log_nWarn), DDictPlace_None));
    attrib1(
        DDefInt(nullptr, "Log.nError", "", reinterpret_cast<int *>(&Log_nError), DDictPlace_None));
    DVA_DeclQuants();
    SimCore_ExportConfig();
    return 0;
}
