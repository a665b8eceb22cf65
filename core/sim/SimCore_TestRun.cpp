// Core test-run start: the core's steps before the models of a test run are created (log reset,
// data pools, waiting for old threads, reading the test run or building the built-in dummy one,
// vehicle and trailer files, model check, snapshot, random seed) and after (quantity aliases,
// pseudo quantities, expressions, result-storage start), the ramp-up check and the final step.
// Runs in the start thread (thread kind 4) while the main loop cycles, or inline.
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_TestRun_Internal.h"

#include "core/dict/DataDict.h"
#include "core/dict/SPad.h"
#include "core/expr/QuantAudit.h"
#include "core/expr/SessionCmds.h"
#include "core/expr/UDF.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SysTime.h"
#include "core/rt/TextUtils.h"
#include "core/sim/SimCore_Anim.h"
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_Zid.h"
#include "core/store/DStore.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"
#include "sys/QORUtils.h"
#include "zid/Zids.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

tSimCoreTestRun simCoreTR;
tSimCoreVhclHooks SimCore_VhclHooks;
int _SkipQuantAliases = 0;

namespace {

enum { TestRunVersion = 14 };

uint64_t PseudoValue; // the storage that every pseudo quantity shares

const char *text(const char *s)
{
    return s != nullptr ? s : "";
}

// Replaces *h by a new empty handle; false (logged, *h NULL) when there is no memory for it.
bool renewHandle(tInfo **h)
{
    InfoDelete(*h);
    *h = InfoNew();
    if (*h == nullptr) LogErrF(EC_Init, "Can't make a parameter handle for the test run: %s", strerror(ENOMEM));
    return *h != nullptr;
}

int testRunFileId()
{
    return InfoParam_GetFileId(InfoParam_FileType_Global, 0, 2);
}

// The built-in test run of the first start when no test run is named: one straight road of
// 1000 m with a lane each way, a route per direction, one maneuver of 1 s without vehicle. Its
// road keys are those of the current road file version, which the road reader reads as they
// are.
void buildDummyTestRun(tInfo *inf)
{
    InfoSetStrF(inf, "FileIdent", "Vantorix-TestRun %d", TestRunVersion);
    InfoSetStr(inf, "~SimCore.DummyTestRun", "1");
    InfoSetInt(inf, "DrivMan.nMan", 1);
    InfoSetInt(inf, "DrivMan.Man.0.nLongSteps", 1);
    InfoSetInt(inf, "DrivMan.Man.0.nLatSteps", 1);
    InfoSetStr(inf, "DrivMan.Man.0.LongStep.0.TimeLimit", "1.0");
    InfoSetStr(inf, "DrivMan.Man.0.LatStep.0.TimeLimit", "1.0");
    InfoSetStr(inf, "DrivMan.Man.0.LongStep.0.Dyn", "Manual");
    InfoSetStr(inf, "DrivMan.Man.0.LatStep.0.Dyn", "Sinus 0.0 time 100.0 0.0 0.5 abs 0 0");
    InfoSetStr(inf, "DrivMan.VhclOperator.Kind", "QOROperator 1");
    InfoSetStr(inf, "Road.FileIdent", "QORRoad 14.0");
    InfoSetInt(inf, "Road.nRoutes", 2);
    InfoSetStr(inf, "Road.PathMode", "-1");
    InfoSetInt(inf, "Road.Link.0.ID", 0);
    InfoSetStr(inf, "Road.Link.0.Node0", "0 0 0 0");
    InfoSetStr(inf, "Road.Link.0.Node1", "1000 0 0 0");
    InfoSetInt(inf, "Road.Link.0.RL.ID", 1);
    InfoSetInt(inf, "Road.Link.0.Seg.0.ID", 2);
    InfoSetStr(inf, "Road.Link.0.Seg.0.Type", "Straight");
    InfoSetStr(inf, "Road.Link.0.Seg.0.Param", "1000 0 0 0 0 0 0 0");
    InfoSetInt(inf, "Road.Link.0.LaneSection.0.ID", 3);
    InfoSetStr(inf, "Road.Link.0.LaneSection.0.Start", "0");
    InfoSetInt(inf, "Road.Link.0.LaneSection.0.LaneL.0.ID", 4);
    InfoSetStr(inf, "Road.Link.0.LaneSection.0.LaneL.0", "0 10 10 0 0 0 0");
    InfoSetInt(inf, "Road.Link.0.LaneSection.0.LaneL.1.ID", 5);
    InfoSetStr(inf, "Road.Link.0.LaneSection.0.LaneL.1", "2 1 1 5 0 0 0");
    InfoSetInt(inf, "Road.Link.0.LaneSection.0.LaneR.0.ID", 6);
    InfoSetStr(inf, "Road.Link.0.LaneSection.0.LaneR.0", "0 10 10 0 0 0 0");
    InfoSetInt(inf, "Road.Link.0.LaneSection.0.LaneR.1.ID", 7);
    InfoSetStr(inf, "Road.Link.0.LaneSection.0.LaneR.1", "2 1 1 5 0 0 0");
    InfoSetStr(inf, "Road.LanePath.0", "8 6 2 10 0.1 0.1");
    InfoSetStr(inf, "Road.LanePath.1", "9 4 2 10 0.1 0.1");
    InfoSetInt(inf, "Route.0.ID", 10);
    InfoSetStr(inf, "Route.0.Name", "Route");
    InfoSetInt(inf, "Route.0.DrvPath.ID", 11);
    InfoSetTxtV(inf, "Route.0.DrvPath", "8", nullptr);
    InfoSetInt(inf, "Route.1.ID", 12);
    InfoSetStr(inf, "Route.1.Name", "ReverseRoute");
    InfoSetInt(inf, "Route.1.DrvPath.ID", 13);
    InfoSetTxtV(inf, "Route.1.DrvPath", "9", nullptr);
    InfoSetInt(inf, "Road.MaxUsedObjId", 13);
    InfoSetStr(inf, "Vehicle.StartPos.Type", "Route");
    InfoSetStr(inf, "Vehicle.StartPos", "10.0 0.0");
    InfoSetStr(inf, "Vehicle.StartPos.Orientation", "0.0");
    const int route = iGetIntOpt(inf, "Route.0.ID", 10);
    InfoSetInt(inf, "Vehicle.StartPos.ObjId", route);
    InfoSetStr(inf, "Vehicle.Routing.Type", "Route");
    InfoSetInt(inf, "Vehicle.Routing.ObjId", route);
    InfoSetStr(inf, "Vehicle.DriverTemplate.FName", "TestRun");
}

// Next element of a pseudo-quantity line: a word, or a text in braces (braces removed), cut to
// max characters. false when the line has no further element.
bool nextElem(const char *&p, std::string &out, size_t max)
{
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '\0' || *p == '}' || *p == '\n' || *p == '\r') return false;
    out.clear();
    if (*p == '{') {
        p++;
        while (*p != '\0' && *p != '}') out += *p++;
        if (*p == '}') p++;
    } else {
        while (*p != '\0' && *p != ' ' && *p != '\t' && *p != '}' && *p != '\n' && *p != '\r')
            out += *p++;
    }
    if (out.size() > max) out.resize(max);
    return true;
}

// Quantities named in the file of the environment variable VK_QUANTLIST, declared on a shared
// dummy storage so that clients and expressions can address names no model provides.
void declarePseudoQuantities()
{
    const char *fname = QOR_U8_getenv("VK_QUANTLIST");
    if (fname == nullptr || fname[0] == '\0') return;
    Log("Adding pseudo quantities from %s\n", fname);
    FILE *fp = QOR_U8_fopen(fname, "r");
    if (fp == nullptr) {
        LogWarnF(EC_General, "%s: %s", fname, strerror(errno));
        return;
    }
    static const char *const TypeWords[DDict_nTypes] = {"double", "float",  "llong", "ullong",
                                                        "long",   "ulong",  "int",   "uint",
                                                        "short",  "ushort", "char",  "uchar"};
    char line[256];
    int lineNo = 0;
    while (fgets(line, sizeof line, fp) != nullptr) {
        lineNo++;
        const char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (*p != '{') continue;
        p++;
        std::string e[6];
        int n = 0;
        while (n < 6 && nextElem(p, e[n], n == 0 ? 2047 : 127)) n++;
        if (n < 6) {
            Log("%s: Syntax error in line %d\n", fname, lineNo);
            continue;
        }
        if (DDictGetEntry(e[0].c_str()) != nullptr) continue;
        tDDictType type = DDict_Int;
        for (int t = 0; t < DDict_nTypes; t++)
            if (e[2] == TypeWords[t]) type = t;
        const bool states = type != DDict_Double && type != DDict_Float;
        // The states as the parameter readers take whole numbers (an empty element: 0); a line
        // with a number of another form is a syntax error, not its leading digits.
        long nStates = 0, first = 0;
        if (states && (iTextWhole(e[3].c_str(), INT_MIN, INT_MAX, &nStates) < 0 ||
                       iTextWhole(e[5].c_str(), INT_MIN, INT_MAX, &first) < 0)) {
            Log("%s: Syntax error in line %d\n", fname, lineNo);
            continue;
        }
        const tDDictPlace place = e[4].find('W') != std::string::npos ? 1 : 0;
        const unsigned flags = e[4].find('M') != std::string::npos ? DDictAttrib_Basic : 0;
        DDictAddEntry(nullptr, e[0].c_str(), e[1].c_str(), type, &PseudoValue, place, flags,
                      (int)nStates, (int)first);
    }
    fclose(fp);
    Log("Data dictionary contains %d quantities\n", DDictGetCount());
}

// Aliases of the simulation parameters' text "QuantAliases": "<alias> <quantity>" per line.
void declareQuantAliases()
{
    const char **lines =
        SimCore.SimParam != nullptr ? iGetTxtOpt(SimCore.SimParam, "QuantAliases") : nullptr;
    for (int i = 0; lines != nullptr && lines[i] != nullptr; i++) {
        const char *l = lines[i];
        while (*l == ' ' || *l == '\t') l++;
        if (*l == '#') continue;
        char alias[256], orig[256];
        if (sscanf(l, "%255s %255s", alias, orig) != 2) continue;
        if (DDictGetEntry(alias) != nullptr) continue;
        tDDictEntry *o = DDictGetEntry(orig);
        if (o == nullptr) {
            LogWarnF(EC_General, "QuantAlias '%s': Original quantity '%s' does not exist", alias,
                     orig);
            continue;
        }
        if (o->Type < 0 || o->Type >= DDict_nTypes) {
            LogWarnF(EC_General, "QuantAlias '%s': Type of '%s' is unsupported", alias, orig);
            continue;
        }
        const unsigned flags = (o->Flags & DDictFlag_Double4) | (o->Flags & DDictAttrib_Basic);
        const bool states = o->nStates != 0 || o->FirstState != 0;
        if (DDictAddEntry(nullptr, alias, o->Unit, o->Type, o->Var, o->DVAPlace, flags,
                          states ? o->nStates : 0, states ? o->FirstState : 0) == nullptr)
            LogErrF(EC_General, "QuantAlias '%s': DDefXXX() failed, reason unknown", alias);
    }
    free(lines);
}

// Members of the sync groups and the clients outside any group, for the sync-group debug.
void simCore_LogZidSyncGroups()
{
    int groups[ZidsMaxSyncGroups];
    const int nGroups = ZidsSyncGroupsList(groups);
    int inGroup[ZidsMaxClients] = {};
    for (int g = 0; g < nGroups; g++) {
        Log("SensorZidSync: ZID sync group #%d '%s':\n", groups[g],
            ZidsSyncGroupGetName(groups[g]));
        int ids[ZidsMaxClients];
        const int n = ZidsSyncGroupGetClients(groups[g], ids);
        for (int i = 0; i < n; i++) {
            char host[16];
            Log("    #%-2d '%s' @ %s\n", ids[i], text(ZidsClientIdentity(ids[i])),
                VK_IP2Dotted(host, (uint32_t)ZidsClientIP4Addr(ids[i])));
            if (i == 0) {
                int autoUpd = 0, appTime = 0;
                double dt = 0, tlast = 0;
                ZidsClientGetUpdateInfo(ids[i], &autoUpd, &appTime, &dt, &tlast);
                Log("    auto=%d apptime=%d dt=%g tlast=%g\n", autoUpd, appTime, dt, tlast);
            }
            for (int k = 0; k < ZidsMaxClients; k++)
                if (ids[i] == k) inGroup[k] = 1;
        }
    }
    Log("SensorZidSync: ZID clients outside of any sync group:\n");
    int ids[ZidsMaxClients];
    const int n = ZidsGetClientList(ids);
    for (int i = 0; i < n; i++)
        if (ids[i] < 0 || ids[i] >= ZidsMaxClients || !inGroup[ids[i]])
            Log("    #%-2d '%s'\n", ids[i], text(ZidsClientIdentity(ids[i])));
}

// Visualisation clients into the GPU-sensor sync groups, so they advance with the sensors.
void assignVisClientsToSyncGroups()
{
    if (!SimCore_GPUSensor_ZidSyncIsActive()) return;
    if (SimCore.SimParam != nullptr &&
        iGetIntOpt(SimCore.SimParam, "GPUSensor.ZidSyncMovies", 1) == 0)
        return;
    const int debug = SimCore_GPUSensor_GetZidSyncDebug();
    int ids[ZidsMaxClients];
    const int n = ZidsGetClientList(ids);
    for (int i = 0; i < n; i++) {
        const char *ident = text(ZidsClientIdentity(ids[i]));
        if (strstr(ident, "Zozur") == nullptr) continue;
        const int g = SimCore_GPUSensor_AssignZidSyncGroup(ids[i]);
        if (g < 0)
            LogWarnF(EC_General, "Failed to add ZID client %d '%s' to sync group\n", ids[i], ident);
        else if (debug)
            Log("SensorZidSync:    ZID client %d '%s' -> %s\n", ids[i], ident,
                ZidsSyncGroupGetName(g));
    }
    if (debug) simCore_LogZidSyncGroups();
}

// Test-manager commands of the test run: "TestMgr.Cmds.0" .. "TestMgr.Cmds.<N-1>" when
// "TestMgr.Cmds.N" is given (all of them, else none), otherwise the text "TestMgr.Cmds". A key
// may hold a text: its lines are handed on as lines of their own.
void setTestMgrCmds(tInfo *tr)
{
    if (tr == nullptr) {
        TestMgrCmds_Set(nullptr);
        return;
    }
    if (!iEntryExists(tr, "TestMgr.Cmds.N")) {
        const char **lines = iGetTxtOpt(tr, "TestMgr.Cmds");
        TestMgrCmds_Set(lines);
        free(lines);
        return;
    }
    int n = 0; // a count: below 0 it gave no command and no word
    iGetIntIn(tr, "TestMgr.Cmds.N", 0, 0, INT_MAX, &n);
    std::vector<std::string> cmds;
    int found = 0, missingInRow = 0;
    for (int i = 0; i < n && missingInRow < 2; i++) {
        char key[64];
        snprintf(key, sizeof key, "TestMgr.Cmds.%d", i);
        const char **lines = InfoKeyKind(tr, key) != 0 ? iGetTxtOpt(tr, key) : nullptr;
        if (lines == nullptr) {
            missingInRow++;
            continue;
        }
        missingInRow = 0;
        found++;
        for (int k = 0; lines[k] != nullptr; k++) cmds.emplace_back(lines[k]);
        free(lines);
    }
    if (n > 0 && found == n) {
        std::vector<const char *> lines;
        for (const std::string &c : cmds) lines.push_back(c.c_str());
        lines.push_back(nullptr);
        TestMgrCmds_Set(lines.data());
    } else {
        TestMgrCmds_Set(nullptr);
    }
}

} // namespace

// ---- helpers shared with the reload decision and the end ----

std::string simCoreTR_DataFile(const char *folder, const char *name)
{
    std::string joined =
        PathJoin(4, text(SimCore.ProjectDir), text(SimCore.DataDir), folder, text(name));
    char *found = InfoLocateFile(joined.c_str(), 0);
    if (found == nullptr) return joined;
    std::string r = found;
    free(found);
    return r;
}

std::string simCoreTR_LocateTestRun(const char *name)
{
    if (name == nullptr || name[0] == '\0') return "";
    const std::string cands[2] = {
        PathJoin(4, text(SimCore.ProjectDir), text(SimCore.DataDir), "TestRun", name), name};
    for (const std::string &cand : cands) {
        char *found = InfoLocateFile(cand.c_str(), 0);
        if (found != nullptr) {
            std::string r = found;
            free(found);
            return r;
        }
    }
    return "";
}

void simCoreTR_DropNKValueMsgs(void)
{
    int size = 0, kind = 0;
    while (void *m = InfoUtils_Pop_NKValueMsg(&size, &kind)) free(m);
}

void simCoreTR_Reset(void)
{
    InfoDelete(simCoreTR.SpareInf);
    free(simCoreTR.SnapshotToUse);
    simCoreTR = tSimCoreTestRun{};
    simCoreTR_DropNKValueMsgs();
    simCoreTR_FreeErgFNames();
    simCore_Reload_Reset();
}

int simCore_GetTestRunInf(const char *name, tInfo *inf, char **path, int doLog)
{
    if (path != nullptr) *path = nullptr;
    if (name == nullptr) name = SimCore.TestRunFName;
    const std::string p = simCoreTR_LocateTestRun(name);
    if (p.empty()) {
        if (doLog) LogErrF(EC_Init, "Test Run file doesn't exist, file '%s'", text(name));
        return -1;
    }
    const int rv = iRead2(nullptr, inf, p.c_str(), "TestRun");
    char **keys = InfoListKeys(inf, "", 3);
    if (keys != nullptr && QOR_U8_getenv("FEI") != nullptr) Log("FEI && InfoListKeys()!=NULL\n");
    InfoFreeTxt(keys);
    if (rv != 0) return -1;
    if (path != nullptr) *path = strdup(p.c_str());
    return 0;
}

// ---- test-run start ----

int SimCore_TestRun_Prepare(void)
{
    if (SimCore_VhclHooks.ModelCheck_Reset) SimCore_VhclHooks.ModelCheck_Reset();
    return 0;
}

int SimCore_TestRun_Start(void)
{
    // 1. bookkeeping of the start
    SimCore.FirstInit = SimCore.StartNo == 0;
    SimCore.RealStart = SimCore.StartNo != 0 || AppStartInfo.TestRun != nullptr;
    SimCore.TestRunStartTime =
        SimCore_GetTestRunStartTime != nullptr ? SimCore_GetTestRunStartTime() : SysGetTime1970();
    simCore.InitTime = SysGetTime();
    simCore.InitTimeUTC = SysGetTimeUTC();
    SimCore.StartCycle = SimCore.CycleCount;
    SimCore.StartCycleNo = SimCore.CycleNo;
    SimCore.StartTimeWC = SimCore.TimeWC;
    SimCore.SimStartTime = TimeGlobal;
    SimCore.StartNo++;
    SimCore.StartOK = 0;
    SimCore.RampUpFinal = 0;
    SimCore.SyncVDSMode = 0;
    SimCore.SyncVDSTargetTime = -1.0;
    SimCore.SyncVDSTimeout = 0.0;
    const int err0 = Log_nError;
    simCoreTR.ErrCount0 = err0;
    SimCore.StartErrCount = err0;
    simCoreTR.SessionCmdsInitialized = 0;
    simCoreTR.StorePrepared = 0;

    // 2. start line
    char date[32], time[32];
    int32_t t32 = (int32_t)SimCore.TestRunStartTime;
    GetLocalDateStr(date, sizeof date, "%Y-%m-%d", &t32);
    GetLocalDateStr(time, sizeof time, "%H:%M:%S", &t32);
    const char *trName = SimCore.TestRunName != nullptr && SimCore.TestRunName[0] != '\0'
                             ? SimCore.TestRunName
                         : SimCore.RealStart ? "(unknown)"
                                             : "(internal default used)";
    LogSpecialH(0, 0, SimCore.RealStart ? "SIM_START" : "FIRST_INIT", "%s\t%s %s", trName, date,
                time);
    simCoreTR.EndDue = SimCore.RealStart; // a program that must end before the run's end says it

    // 3. log, path mapping, data pools
    LogReset();
    SimCore_PathMapping_Cleanup();
    SimCore_PathMapping_Init(
        PathJoin(3, text(SimCore.ProjectDir), text(SimCore.DataDir), "Config"));
    SimCore_SetDataPools(simCore.DataPools);

    // Every failure frees the named/key-value messages stacked for this start.
    auto fail = [] {
        simCoreTR_DropNKValueMsgs();
        return -1;
    };

    // 5. distributed simulation (the model check's vehicle is judged once it is read, 14.)
    if (Log_nError != err0 ||
        (SimCore_CoSim.SimNet_TestRun_Start && SimCore_CoSim.SimNet_TestRun_Start() != 0))
        return fail();

    // 6. per-run state of the services
    if (SimCore_Driver.DrivMan_Lap_Reset) SimCore_Driver.DrivMan_Lap_Reset();
    SPad_Clear();
    QuantAudit_Clear();
    UDF_ResetSimInfo();
    DDictDisableSending();
    SimCore.Time = 0.0;
    if (!simCore.NoZidsRestart) ZidsRestart();

    // 7. re-read flags, old threads
    if (SimCore.CycleCount != 0) {
        SimCore.SimParamReread = 0;
        SimCore.ECUParamReread = 0;
    }
    auto endBusy = [] { return SimCore.EndThreadActive != 0; };
    auto storeBusy = [] { return SimCore.DStore != nullptr && DStoreActive(SimCore.DStore); };
    for (int i = 0; i < 100 && (endBusy() || storeBusy()); i++) {
        SimCore.StartTimeWC = SimCore.TimeWC;
        SysUSleep(1);
    }
    if (endBusy() || storeBusy()) {
        LogErrF(EC_Init, "Couldn't start testrun, old threads won't finish (%s / %s)",
                endBusy() ? "Postprocessing" : "-", storeBusy() ? "Data storage" : "-");
        return fail();
    }

    // 8. only in the start states
    if (SimCore.State != SCState_Start && SimCore.State != SCState_StartWait) {
        LogWarnF(EC_General, "Test Run start aborted because of state (SimCore.State=%s)",
                 SimCore_State_Str(SimCore.State));
        return 0;
    }

    // 9. GPU sensors, animation, clients, parameters written back
    SimCore_GPUSensor_Sort();
    SimCore_GPUSensor_DeclQuants(0);
    SimCore_Anim_SendCmd(AnimCmd_SuppressAnim, 0);
    SimCore_Anim_InvalidateMsgs();
    SimCore_Instr_InvalidateMsgs();
    SimCore_AnmWait_Reset();
    SimCore_Zid_SetStateInfo("Preprocessing");
    SimCore_ZidSend_SimStart();
    const int rvWrite = SimCore_Param_Write();

    // 10. vehicle reload decision
    if (simCoreTR.VhclLoaded && simCore.VhclReloadMode != 0 &&
        simCore_CheckIfVhclTrailerModified() == 0) {
        simCoreTR.VhclRead = 0;
    } else {
        simCoreTR.VhclRead = 1;
        InfoParam_PurgeBindings();
        SimCore_Anim_InvalidateMsgs_Vhcl();
    }
    SimCore.VhclReload = simCoreTR.VhclRead;

    // 11. fresh handles, parameters
    InfoParam_Bind(testRunFileId(), nullptr); // the binding must not outlive the handle
    if (!renewHandle(&SimCore.TestRunInf) || !renewHandle(&SimCore.ModelCheckInf) ||
        !renewHandle(&SimCore.SnapshotInf) || !renewHandle(&simCoreTR.SpareInf))
        return fail();
    const int rvParam1 = SimCore_Param_Update_Get();
    if (SimCore.RealStart && SimCore_CoSim.FMU_TestRun_Start) SimCore_CoSim.FMU_TestRun_Start();
    SimCore_ZidSend_SimState();

    // 12. the test run
    const bool haveName = SimCore.TestRunFName != nullptr && SimCore.TestRunFName[0] != '\0';
    if (!haveName && SimCore.RealStart) {
        LogErrStr(EC_Init, "No Test Run file given");
        return fail();
    }
    if (!haveName) {
        buildDummyTestRun(SimCore.TestRunInf);
        simCoreTR.TestRunFromFile = 0;
    } else {
        if (simCore_GetTestRunInf(nullptr, SimCore.TestRunInf, nullptr, 1) != 0) return fail();
        simCoreTR.TestRunFromFile = 1;
    }

    // 13. binding, file ident, stop time
    InfoParam_Bind(testRunFileId(), SimCore.TestRunInf);
    if (SimCore_ParseFileIdent(SimCore.TestRunInf, "TestRun", TestRunVersion, TestRunVersion,
                               nullptr) != 0)
        return fail();
    // An end time that is no number ("eight") would end the run after its first cycle.
    if (iGetNumOpt(SimCore.TestRunInf, "TStop", -1.0, &simCore.TStopTestRun) < 0) return fail();

    // 14. vehicle and trailers
    if (SimCore_Vehicle_Start() != 0) return fail();
    // The source of this start's vehicle (a kept vehicle keeps its own): before the read it
    // would be the last start's, none at all in the first start of a process.
    if (AppStartInfo.ModelCheck != 0 && simCoreTR.VhclSource != 1) {
        LogErrStr(EC_Init, "ModelCheck not supported for user-defined vehicles");
        return fail();
    }
    if (simCore.LogFlags[SCLog_VhclReload])
        Log("VhclReload: Vehicle%s %sreloaded\n", simCoreTR.nTrailer > 0 ? " & Trailer" : "",
            simCoreTR.VhclRead ? "" : "not ");

    // 15. parameters again, first storage preparation, adaption run
    const int rvParam2 = SimCore_Param_Update_Get();
    const int rvStore = SimCore_PrepareStoring_1st();
    simCoreTR.StorePrepared = 1;
    AppStartInfo.AdaptionRun = SimCore_Driver.Driver_Prm_IsAdaptionTestRun &&
                               SimCore_Driver.Driver_Prm_IsAdaptionTestRun(SimCore.TestRunInf) != 0;

    // 16. model check
    if (AppStartInfo.ModelCheck != 0) {
        const char *mcName = iGetStrOpt(SimCore.SimParam, "ModelCheck.FName", "ModelCheck");
        const std::string mcPath = simCoreTR_DataFile("Misc", mcName);
        if (PathIsFile(mcPath.c_str()) &&
            iRead2(nullptr, SimCore.ModelCheckInf, mcPath.c_str(), "ModelCheck") != 0)
            return fail();
        // Without its file the checks run on their defaults: not what a named file asked for.
        if (!PathIsFile(mcPath.c_str())) {
            if (iEntryHasValue(SimCore.SimParam, "ModelCheck.FName"))
                iValueWarn(SimCore.SimParam, "ModelCheck.FName", "ModelCheck: no file '%s': the "
                           "checks run with their defaults", mcPath.c_str());
            else
                LogWarnF(EC_Init, "ModelCheck: no file '%s': the checks run with their defaults",
                         mcPath.c_str());
        }
        if (iGetIntOpt(SimCore.ModelCheckInf, "VehicleChar_AfterPre.DoIt", 0) != 0)
            AppStartInfo.ModelCheck |= 2;
        free(SimCore.ModelCheckDir);
        SimCore.ModelCheckDir = strdup(
            PathJoin(4, text(SimCore.ProjectDir), text(SimCore.OutputDir), text(SimCore.SubProject),
                     iGetStrOpt(SimCore.ModelCheckInf, "OutputDir", "ModelCheck")));
    }

    // 17. snapshots
    if ((AppStartInfo.Snapshot & 1) != 0) {
        const char *path = SimCore_PrepareSnapshot(
            iGetStrOpt(SimCore.SimParam, "Snapshot.FName", "Snapshot.info"));
        free(SimCore.SnapshotFName);
        SimCore.SnapshotFName = strdup(path);
        QOR_U8_remove(path);
    }
    if ((AppStartInfo.Snapshot & 2) != 0) {
        const std::string use = text(simCoreTR.SnapshotToUse);
        SimCore_SetSnapshotToUse(nullptr);
        const std::string path = SimCore_PrepareSnapshot(use.c_str());
        iRead2(nullptr, SimCore.SnapshotInf, path.c_str(), "Snapshot");
    }

    // 18. error classes, information for the visualisation
    LogDefineErrClasses_info(SimCore.TestRunInf);
    if (SimCore.RealStart) {
        Publish_PathMap_Msg();
        SimCore_Anim_SendTestRunInfo(0);
        SimCore_Anim_SendRoadGeoInfo(0);
    }

    // 19. named and key values that arrived since the last start
    int size = 0, kind = 0;
    while (void *m = InfoUtils_Pop_NKValueMsg(&size, &kind)) {
        SimCore_Anim_PublishMsg(kind, m, size);
        free(m);
    }

    // 20. random seed
    long seed = iGetLongOpt(SimCore.TestRunInf, "RandomSeed", -1);
    if (seed < 1) seed = (long)SysGetTime1970();
    SimCore.RandomSeed = (uint32_t)seed;
    SimCore.RandomSeedUsed = 0;

    // 21.
    if (Log_nError != err0 || rvWrite != 0 || rvParam1 != 0 || rvParam2 != 0 || rvStore != 0)
        return fail();
    return 0;
}

int SimCore_Vehicle_Start(void)
{
    // A reconfiguration names another vehicle: it is always read.
    if (SimCore.VhclReconfig) simCoreTR.VhclRead = SimCore.VhclReload = 1;
    if (!simCoreTR.VhclRead) return 0;

    bool renewed = renewHandle(&SimCore.VhclInf);
    for (tInfo *&t : SimCore.TrailerInf) renewed = renewHandle(&t) && renewed;
    if (!renewed) return -1;
    SimCore.TrailerInfCopy[0] = SimCore.TrailerInf[0];
    SimCore.TrailerInfCopy[1] = SimCore.TrailerInf[1];
    simCoreTR.VhclSource = 0;
    simCoreTR.nTrailer = 0;
    SimCore.TrailerCount = 0;
    if (SimCore_VhclHooks.SetTrailerCount) SimCore_VhclHooks.SetTrailerCount(0);
    simCoreTR.VhclLoaded = 0;

    const char *name = SimCore.VhclReconfig ? text(SimCore.ReconfVhclFName)
                                            : iGetStrOpt(SimCore.TestRunInf, "Vehicle", "");
    if (name[0] != '\0') {
        const std::string path = simCoreTR_DataFile("Vehicle", name);
        if (iRead2(nullptr, SimCore.VhclInf, path.c_str(), "Vehicle") != 0) return -1;
        if (iRead2Extensions(nullptr, SimCore.VhclInf, (path + "_ext").c_str(),
                             "Vehicle Extensions") < 0)
            return -1;
    } else {
        // the test run's key and file say where (a reconfiguration names no key)
        if (simCoreTR.TestRunFromFile && !SimCore.VhclReconfig)
            iValueError(SimCore.TestRunInf, "Vehicle", "No vehicle selected");
        else if (simCoreTR.TestRunFromFile)
            LogErrStr(EC_Init, "No vehicle selected");
        if (SimCore_VhclHooks.Param_SetDummy) SimCore_VhclHooks.Param_SetDummy(SimCore.VhclInf);
    }

    InfoParam_Bind(InfoParam_GetFileId(InfoParam_FileType_Vhcl, 0, InfoParam_VhclKind0),
                   SimCore.VhclInf);
    simCoreTR.VhclSource =
        SimCore_VhclHooks.DetermineSource ? SimCore_VhclHooks.DetermineSource(SimCore.VhclInf) : 0;
    if (simCoreTR.VhclSource == 2 || simCoreTR.VhclSource == 3) {
        tInfo *extra = SimCore_VhclHooks.ReadExtraData
                           ? SimCore_VhclHooks.ReadExtraData(SimCore.VhclInf)
                           : nullptr;
        if (extra == nullptr) return -1;
        const int id = InfoParam_GetFileId(InfoParam_FileType_Vhcl, 0, InfoParam_VhclKind0 + 1);
        InfoParam_Bind(id, extra);
        InfoParam_MarkForDeletion(id);
    }

    if (simCoreTR.VhclSource == 1) {
        int n = 0;
        for (int k = 1;; k++) {
            char key[16];
            snprintf(key, sizeof key, k == 1 ? "Trailer" : "Trailer%d", k);
            if (!iEntryExists(SimCore.TestRunInf, key)) break;
            if (k > SimCore_nTrailerInf) {
                LogErrF(EC_Init,
                        "Maximum number of trailers (%d) exceeded. Found \"%s\" in \"%s\". ",
                        SimCore_nTrailerInf, key, text(SimCore.TestRunFName));
                return -1;
            }
            const std::string path =
                simCoreTR_DataFile("Trailer", iGetStrOpt(SimCore.TestRunInf, key, ""));
            if (iRead2(nullptr, SimCore.TrailerInf[k - 1], path.c_str(), key) != 0) break;
            InfoParam_Bind(
                InfoParam_GetFileId(InfoParam_FileType_Trailer, k - 1, InfoParam_TrailerKind0),
                SimCore.TrailerInf[k - 1]);
            n = k;
        }
        simCoreTR.nTrailer = n;
        SimCore.TrailerCount = n;
        if (SimCore_VhclHooks.SetTrailerCount) SimCore_VhclHooks.SetTrailerCount(n);
    }
    simCoreTR.VhclLoaded = 1;
    simCore_PlugIFs_Check(simCore_VhclClassOfDataSet(SimCore.VhclInf));
    return 0;
}

int SimCore_TestRun_Start_SessionCmds(void)
{
    simCoreTR.SessionCmdsInitialized = 1;
    if (SimCore.SimParamReread || simCoreTR.ForceSessionCmds) {
        const char **lines =
            SimCore.SimParam != nullptr ? iGetTxtOpt(SimCore.SimParam, "SessionCmds") : nullptr;
        simCoreTR.ForceSessionCmds = SessionCmds_SetNext(lines) == 0;
        free(lines);
    }
    setTestMgrCmds(SimCore.TestRunInf);
    const char **audits =
        SimCore.StartupInf != nullptr ? iGetTxtOpt(SimCore.StartupInf, "QuantAudits") : nullptr;
    for (int i = 0; audits != nullptr && audits[i] != nullptr; i++)
        QuantAudit_AddRequest(audits[i], (int)strlen(audits[i]) + 1);
    free(audits);
    return 0;
}

int SimCore_TestRun_Start_StaticCond_Calc(void)
{
    return 0;
}

int SimCore_TestRun_Start_atEnd(void)
{
    if (!_SkipQuantAliases) {
        DDictReady();
        // Half a second for the clients to take the dictionary; a signal noted meanwhile ends
        // the wait (the program ends, the state switch acts on it).
        for (int i = 0; i < 50 && !SimCore_SignalNoted(); i++) SysSleep(0.01);
        // ZidsPoll belongs to the loop's thread: in the start thread the loop goes on polling.
        if (!SimCore.StartThreadActive) ZidsPoll(SimCore.CommTime);
        declareQuantAliases();
    }
    SimCore_GPUSensor_SetAllBusy();
    DDictReady();
    const int scheduled = SimCore_GPUSensor_InitScheduling(SimCore.SimParam);
    SimCore_Anim_SendCmd(AnimCmd_GeoComplete, scheduled ? -1 : 0);
    if (SimCore_CoSim.SimNet_TestRun_Start_atEnd) SimCore_CoSim.SimNet_TestRun_Start_atEnd();
    return 0;
}

int SimCore_TestRun_Start_End(void)
{
    const int err0 = Log_nError;
    // (a start that a signal cut short, the program ending, got no further for no fault of its
    // own)
    if (!simCoreTR.SessionCmdsInitialized && Log_nError == simCoreTR.ErrCount0 && !SimCore_SignalNoted()) {
        LogErrStr(EC_Init,
                  "VK_Main.c not updated properly, call to SimCore_TestRun_Start_SessionCmds() "
                  "missing");
        simCoreTR.SessionCmdsInitialized = 1;
    }
    if (SimCore.RandomSeedUsed &&
        (SimCore.TestRunInf == nullptr || iGetLongOpt(SimCore.TestRunInf, "RandomSeed", -1) < 0))
        Log("Current random seed value = %d\n", (int)SimCore.RandomSeed);

    declarePseudoQuantities();
    DDictReady();
    DDictEnableSending();

    if (SimCore.RealStart || !SimCore.FirstInit) assignVisClientsToSyncGroups();

    const int nUnresolved = InfoGetUnresolvedFileCount();
    for (int i = 0; i < nUnresolved; i++) {
        LogErrF(EC_Init, "Failed to read file '%s':", text(InfoGetUnresolvedFile(i)));
        int n = 0;
        char *const *names = InfoGetUnresolvedNames(i, &n);
        for (int k = 0; names != nullptr && k < n; k++)
            LogErrF(EC_Init, "Unresolved named value '%s'", names[k]);
    }
    InfoClearUnresolved();

    if (UDF_LinkAll() != 0) return -1;
    if (UDF_ResetAll() != 0) {
        if (Log_nError == err0) LogErrStr(EC_Init, "RTExpr: Reset of one or more functions failed");
        return -1;
    }

    // A start that has already failed (its vehicle could not be read, say) stores nothing: its
    // result file was never named, and the storage's own messages would hide the reason.
    if (Log_nError != simCoreTR.ErrCount0) return -1;
    // Nor does a start cut short before its first storage preparation (a signal or a stop moved
    // the state on while the start thread read its files, or the distributed start ended at a
    // signal): the channels of the start before are still on the file.
    if (!simCoreTR.StorePrepared) return 0;
    if (SimCore_PrepareStoring_2nd() != 0) return -1;
    // Driven as an FMU, the master sets the storage.
    if (SimCore.SaveMode == 0 && SimCore.RealStart && !simCore.FMUMode) {
        // A run without a result file says so, and how to get one (a front end asks for
        // storage with its start command).
        Log("Results are not stored: start the program with -dstore (or the startup file's "
            "SaveMode = 2), or store from a maneuver with DStoreSave; the quantities stored are "
            "those of DStore.Quantities.normal in Data/Config/OutputQuantities or the test run\n");
    }
    if (SimCore.SaveMode == 2) {
        if (SimCore.DStore == nullptr || DStoreGetChannelCount(SimCore.DStore) == 0) {
            LogWarnStr(EC_General, "Data storing requested but no output quantities selected");
            Log("(none in DStore.Quantities.normal of the test run or of "
                "Data/Config/OutputQuantities)\n");
        } else if (DStoreSaveBegin(SimCore.DStore, 0, -1) != 0) {
            LogErrStr(EC_General, "Start of data storing failed");
            return -1;
        }
    }

    if (SessionCmds_Activate() == 0) simCoreTR.ForceSessionCmds = 1;
    TestMgrCmds_Activate();
    SimCore_GPUSensor_ZidBufConfig();
    QuantAudit_Begin();
    const int mem = SysGetMemUsed();
    if (mem >= 0 && (uint32_t)mem != simCore.MemUsed) {
        simCore.MemUsed = (uint32_t)mem;
        simCore.MemUsedTRNo = SimCore.StartNo;
    }
    simCore.DeltaTPeak = 0.0;
    if (simCore.DumpPlugIFsDir == nullptr) simCore_Reload_TakeNamedValueSums();
    return 0;
}

int SimCore_TestRun_RampUp(void)
{
    return ZidsClientReady(0) &&
                   (!SimCore_CoSim.SimNet_TestRun_RampUp || SimCore_CoSim.SimNet_TestRun_RampUp())
               ? 1
               : 0;
}

int SimCore_TestRun_Start_Finalize(void)
{
    SimCore_Zid_SetStateInfo("Running");
    if (SimCore.VhclReconfig) {
        LogPoll(SimCore.Time);
    } else {
        if (!simCore.NoZidsRestart) ZidsRestart();
        LogPoll(0.0);
    }
    LogTimeStamp();
    LogSpecialH(0, 0, "SIMULATE", "%s\n", text(SimCore.TestRunName));
    SimCore_Anim_SendCmd(AnimCmd_SimStarted, -1);
    return 0;
}

int Publish_PathMap_Msg(void)
{
    enum { MaxText = 16382 };
    if (simCore.LogFlags[SCLog_PathMap]) Log("PathMap: Publish_PathMap_Msg()\n");
    char *cfg = SimCore_GetConfigPath("PathMapping");
    int len = 0;
    char *body = cfg != nullptr && PathIsFile(cfg) ? QORFile_Read(&len, cfg) : nullptr;
    free(cfg);
    if (len > MaxText) {
        LogWarnStr(EC_General, "PathMap file too big, truncating pathmap msg\n");
        len = MaxText;
    }
    std::vector<char> msg(2 + (size_t)len);
    msg[0] = 0x00;
    msg[1] = 0x3C;
    if (len > 0) memcpy(msg.data() + 2, body, (size_t)len);
    free(body);
    return SimCore_Anim_PublishMsg(60, msg.data(), (int)msg.size());
}
