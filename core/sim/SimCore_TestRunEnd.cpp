// End of the core's test run (snapshot, system-log and end lines, 'stop' message), the
// end-of-run info file that names the results for batch callers, the result-file names it
// collects, the snapshot file names and the video-stream synchronisation. The end runs in the
// end thread (thread kind 5) or inline; the info file is written by the main thread.
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_TestRun_Internal.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/sim/SimCore_Anim.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_Zid.h"
#include "core/store/DStore.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char **ErgFNames = nullptr; // "<file> <size>" per closed result file, NULL-terminated
int nErgFNames = 0;         // names the list has room for (the terminating NULL not counted)
tSimCoreSPadInfoHook SPadInfoHook = nullptr; // adds scratchpad entries to the info file
std::string SnapshotPath;                    // last snapshot path prepared

const char *text(const char *s)
{
    return s != nullptr ? s : "";
}

// Copy of s without trailing blanks.
std::string trimRight(const char *s)
{
    std::string r = text(s);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

// path relative to the project directory when it lies below it, else path.
const char *relToProject(const char *path)
{
    const char *pd = text(SimCore.ProjectDir);
    size_t n = strlen(pd);
    if (n > 0 && strncmp(path, pd, n) == 0 && (path[n] == '/' || path[n] == '\0'))
        return path[n] == '/' ? path + n + 1 : path + n;
    return path;
}

void addEmptyLine(tInfo *inf)
{
    InfoAddLineBehind(inf, nullptr, "");
}

} // namespace

double simCoreTR_VhclDistance(void)
{
    tDDictEntry *e = DDictGetCount() > 0 ? DDictGetEntry("Vhcl.Distance") : nullptr;
    return e != nullptr && e->Var != nullptr ? e->GetFunc(e->Var) : 0.0;
}

void simCoreTR_FreeErgFNames(void)
{
    for (int i = 0; i < nErgFNames; i++) free(ErgFNames[i]);
    free(ErgFNames);
    ErgFNames = nullptr;
    nErgFNames = 0;
}

// The run's lines at its end, once per run: the SIM line of the system log, the direct
// accesses released when the parameters ask, the run's end line.
void simCoreTR_EndLines(void)
{
    if (!simCoreTR.EndDue) return;
    simCoreTR.EndDue = 0;
    const int64_t start = SimCore.TestRunStartTime;
    const int nErrors = Log_nError - SimCore.StartErrCount;
    const double dist = simCoreTR_VhclDistance();
    SimCore_SystemLog("SIM\t%ld\t%s\t%s\t%s\t%d\t%g\t%g", (long)start,
                      trimRight(SimCore.SubProject).c_str(), trimRight(SimCore.User).c_str(),
                      trimRight(SimCore.TestRunName).c_str(), nErrors, SimCore.Time, dist);

    if (simCore.DVAReleaseAll) DVA_ReleaseQuant("*");

    // The end line of a test run. The nameless first initialisation of the start-up (its start
    // logged as "FIRST_INIT ... (internal default used)") ran none: it wrote a line "SIM_END"
    // without a name.
    if (SimCore.RealStart || text(SimCore.TestRunName)[0] != '\0')
        LogSpecialH(0, 0, nErrors == 0 ? "SIM_END\t" : "SIM_ABORT", "%s\t%gs\t%gm",
                    text(SimCore.TestRunName), SimCore.Time, dist);
}

// ---- test-run end ----

int SimCore_TestRun_End(void)
{
    int nUnref = 0;
    char **unref = InfoGetUnreferencedValues(&nUnref);
    if (unref != nullptr && nUnref > 0) {
        LogWarnStr(EC_General, "One or more named values were never referenced");
        for (int i = 0; i < nUnref && unref[i] != nullptr; i++)
            Log("Unreferenced named value '%s'\n", unref[i]);
    }
    InfoFreeTxt(unref);

    SimCore.EndCycle = SimCore.CycleCount;
    SimCore.EndCycleNo = SimCore.CycleNo;

    const int64_t start = SimCore.TestRunStartTime;
    if ((AppStartInfo.Snapshot & 1) != 0 && SimCore.SnapshotInf != nullptr) {
        char date[64];
        int32_t t32 = (int32_t)start;
        GetLocalDateStr(date, sizeof date, "%Y-%m-%d %H:%M:%S", &t32);
        iSetFStr(SimCore.SnapshotInf, "TestRun.StartTime1970", "%ld  %s", (long)start, date);
        InfoSetLong(SimCore.SnapshotInf, "TestRun.StartNo", (int32_t)SimCore.StartNo);
        const char *path = text(SimCore.SnapshotFName);
        const int ok = path[0] != '\0' && iWrite(SimCore.SnapshotInf, path) == 0;
        if (!ok) LogErrF(EC_General, "Can't write snapshot file '%s'", path);
        Log("Snapshot %s, file '%s'\n", ok ? "created" : "failed", path);
        SimCore_ZidSend_Snapshot(ok);
    }

    AppStartInfo.ModelCheck = 0;
    AppStartInfo.Snapshot = 0;

    // The result file's end is known before the run's: a file lost or cut is an error of the
    // run, counted in its lines.
    simCore_DStore_Finish();

    simCoreTR.EndDue = 1;
    simCoreTR_EndLines();

    if (simCore.DumpDictFName != nullptr)
        DDictDumpDict(simCore.DumpDictFName, text(AppStartInfo.TestRun),
                      text(AppStartInfo.AppCompileTime));

    SimCore_ZidSend_SimStop();
    SimCore_Anim_SendCmd(AnimCmd_SimStopped, 0);
    if (SimCore_CoSim.SimNet_TestRun_End) SimCore_CoSim.SimNet_TestRun_End();
    if (SimCore_CoSim.FMU_TestRun_End) SimCore_CoSim.FMU_TestRun_End();
    return 0;
}

// ---- end-of-run info file ----

int SimCore_WriteTestRunEndInfo(void)
{
    if (VK_RT_active) return 0;
    tInfo *su = SimCore.StartupInf;
    if (su == nullptr) {
        fprintf(stderr, "ERROR: No Test Run options available.\n");
        return -1;
    }
    const char *simEnd = iGetStrOpt(su, "SimEnd", nullptr);
    if (simEnd == nullptr) return -1;
    if (simEnd[0] == '/') {
        LogWarnF(EC_General, "%s: entry 'SimEnd' must not start with a slash!",
                 text(InfoGetFilename(su)));
        return -1;
    }

    const char *slash = strrchr(simEnd, '/');
    const std::string sub = slash != nullptr ? std::string(simEnd, slash - simEnd) : "";
    const std::string fname = slash != nullptr ? slash + 1 : simEnd;
    const std::string dir =
        PathJoin(3, text(SimCore.ProjectDir), text(SimCore.OutputDir), sub.c_str());
    const std::string tmpPath = dir + "/.tmp_" + fname;
    const std::string path = dir + "/" + fname;

    if (QOR_U8_access(path.c_str(), 0) == 0) {
        QOR_U8_remove(path.c_str());
        printf("WARNING: %s already existed!\n", path.c_str());
    }
    if (!PathIsDir(dir.c_str())) PathCreate(dir.c_str());

    tInfo *inf = InfoNew();
    if (inf == nullptr) {
        LogErrF(EC_General, "Can't write the end-of-run info '%s': %s", path.c_str(), strerror(ENOMEM));
        return -1;
    }
    char date[64];
    GetLocalDateStr(date, sizeof date, "%Y-%m-%d %H:%M:%S", nullptr);
    InfoSetStrF(inf, "FileIdent", "Vantorix-TestRunFinished %d", 1);
    InfoSetStrF(inf, "FileCreator", "Vantorix %s", date);
    addEmptyLine(inf);

    const bool haveTestRun = SimCore.TestRunInf != nullptr && SimCore.StartNo > 0;
    if (haveTestRun) {
        InfoSetStrF(inf, "Time", "%.15g", SimCore.Time);
        InfoSetStrF(inf, "Dist", "%.15g", simCoreTR_VhclDistance());
        InfoSetInt(inf, "EndState", simCore.EndState);
        InfoSetInt(inf, "nWarnings", Log_nWarn);
        InfoSetInt(inf, "nErrors", Log_nError);
        InfoSetInt(inf, "nErgfiles",
                   SimCore.SaveMode == 2 && SimCore.DStore != nullptr
                       ? DStoreGetFileCount(SimCore.DStore)
                       : 0);
    }
    if (ErgFNames != nullptr) {
        InfoSetTxt(inf, "Ergfiles", ErgFNames);
        simCoreTR_FreeErgFNames();
    }
    const char *logFile = text(SimCore.LogFName);
    if (logFile[0] != '\0') InfoSetStr(inf, "Logfile", relToProject(logFile));
    addEmptyLine(inf);

    if (SPadInfoHook != nullptr) SPadInfoHook(inf, 1);
    if (iGetIntOpt(su, "DumpDDict", 0) != 0 && haveTestRun && Log_nError == SimCore.StartErrCount)
        DDictDumpValues(inf, "DDict.");

    const int rv = InfoWrite(inf, tmpPath.c_str());
    InfoDelete(inf);
    if (rename(tmpPath.c_str(), path.c_str()) != 0) {
        const int err = errno;
        LogErrF(EC_General, "Renaming file '%s' to '%s', errno=%d, %s", tmpPath.c_str(),
                path.c_str(), err, strerror(err));
    }
    return rv;
}

int SimCore_Notify_DStoreSaveEnd(tDStoreFile *file, int discarded, int64_t size, int nFile,
                                 const char *fname)
{
    simCore_DStore_TellStored(file, discarded, fname);
    discarded = simCore_DStore_NoResults(file, discarded) ? 1 : 0;
    if (VK_RT_active || nFile < 1) return 0;
    // Grown in blocks of ten: file n = 11 makes room for 20 names and the terminating NULL.
    if (ErgFNames == nullptr || nFile % 10 == 1 || nFile > nErgFNames) {
        const int n = std::max(nFile + 9, nErgFNames);
        char **grown = (char **)realloc(ErgFNames, (n + 1) * sizeof(char *));
        if (grown == nullptr) return 0;
        for (int i = nErgFNames; i <= n; i++) grown[i] = nullptr;
        ErgFNames = grown;
        nErgFNames = n;
    }
    char entry[2048];
    snprintf(entry, sizeof entry, "%s %lld", relToProject(text(fname)),
             (long long)(discarded ? 0 : size));
    free(ErgFNames[nFile - 1]);
    ErgFNames[nFile - 1] = strdup(entry);
    return 0;
}

int SimCore_SetSPadInfoHook(tSimCoreSPadInfoHook hook)
{
    if (VK_RT_active) return 0;
    SPadInfoHook = hook;
    return 1;
}

// ---- snapshots ----

void SimCore_SetSnapshotToUse(const char *fname)
{
    free(simCoreTR.SnapshotToUse);
    simCoreTR.SnapshotToUse = fname != nullptr ? strdup(fname) : nullptr;
}

const char *SimCore_PrepareSnapshot(const char *fname)
{
    SnapshotPath = PathJoin(4, text(SimCore.ProjectDir), text(SimCore.OutputDir),
                            text(SimCore.SubProject), text(fname));
    return SnapshotPath.c_str();
}

// ---- video-stream synchronisation ----

void SimCore_SyncVDS_Restart(void)
{
    if (VK_RT_active) return;
    const int verbose = simCore.LogFlags[SCLog_SyncVDS];
    if (SimCore.SyncVDSTargetTime >= SimCore.Time) {
        SimCore.SyncVDSMode = 1;
        if (verbose)
            Log("SyncVDS: Restart, Time=%g, TargetTime=%g, Timeout=%g, State=%c\n", SimCore.Time,
                SimCore.SyncVDSTargetTime, SimCore.SyncVDSTimeout, 'R');
    } else if (SimCore.SyncVDSTargetTime >= 0.0) {
        SimCore.SyncVDSMode = 2;
        SimCore.SyncVDSTargetTime = SimCore.TimeWC + SimCore.SyncVDSTimeout;
        if (verbose)
            Log("SyncVDS: Restart, TimeWC=%g, TargetTimeWC=%g, Timeout=%g, State=%c\n",
                SimCore.TimeWC, SimCore.SyncVDSTargetTime, SimCore.SyncVDSTimeout, 'W');
    } else {
        SimCore.SyncVDSMode = 0;
        SimCore.SyncVDSTargetTime = -1.0;
        SimCore.SyncVDSTimeout = 0.0;
        if (verbose) Log("SyncVDS: Restart, turned off\n");
    }
}

int SimCore_SyncVDS_Eval(void)
{
    return SimCore.SyncVDSMode == 2 ? 1 : 0;
}

int SimCore_SyncVDS_Eval2(void)
{
    const int verbose = simCore.LogFlags[SCLog_SyncVDS];
    if (SimCore.SyncVDSMode == 1 && SimCore.Time > SimCore.SyncVDSTargetTime) {
        SimCore.SyncVDSMode = 2;
        SimCore.SyncVDSTargetTime = SimCore.TimeWC + SimCore.SyncVDSTimeout;
        if (verbose) Log("SyncVDS: target time reached, wait until timeout\n");
        return 1;
    }
    if (SimCore.SyncVDSMode == 2) {
        if (SimCore.SyncVDSTargetTime > SimCore.TimeWC) return 1;
        SimCore.SyncVDSMode = 0;
        if (verbose) Log("SyncVDS: timeout reached\n");
    }
    return 0;
}
