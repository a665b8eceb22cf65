// The core's result file: set up once at start-up, prepared twice per test-run start (path
// template and initial path before the models exist, channels and quantities after), named
// through the name templates with the core's letters (each file claimed under the first free
// name), and given the core's result info keys.
// Owns SimCore.DStore, the output-quantities handle and the texts behind the letters.
#include "core/rt/VKThread.h"
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_TestRun_Internal.h"

#include "core/dict/DataDict.h"
#include "core/dict/SPad.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SysTime.h"
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_Zid.h"
#include "core/store/DStore.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Broken-down local time; Year -1 marks it for recomputation.
struct tDate {
    int Year = -1, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

// The values behind the letters of the name templates.
struct tParams {
    std::string BaseName = "UNKNOWN"; // letter t
    int nFile = 0;                    // number of the file being named (saves before it)
    std::string User[3];              // letters x, y, z
    tDate TRDate;                     // test-run start (D, T)
    int64_t FileTime = 0;             // time of the file being named, since 1970
    tDate FileDate;                   // its date (c, d)
    tDStoreMacroFunc Extra = nullptr; // asked first while SimCore_ExpandPath runs
    int SensorClusterID = -1;         // letter C; -1: none
};

tParams Params;
std::string OutPathFmt;        // template set by the GUI; "" none
std::string OutPathFmtDefault; // template from the parameters
std::string OutPath;           // last result path built
std::string OutPath0;          // path built at the preparation for the first file
std::string OutQuantPath;      // path of the output-quantities file
thread_local std::string ExPath; // result of the calling thread's last SimCore_ExpandPath
tInfo *DStoreParam = nullptr;  // the output-quantities file
int ForceSeqNo = 0;            // sequence number also for the first file
char MacroBuf[64];             // formatted letter values

// The letters' state (Params, MacroBuf) is shared by every expansion: a result file named by the
// caller of the storage and an XCP measurement file named on the DAQ control thread take their
// turns (made once, kept for the process).
tQORMutex *namingLock()
{
    static tQORMutex *m = [] {
        tQORMutex *x = nullptr;
        return VKTh_MutexInit(&x) == 0 ? x : nullptr;
    }();
    return m;
}

// Holds the naming lock for its scope.
struct tNamingTurn {
    tQORMutex *m = namingLock();
    tNamingTurn()
    {
        if (m != nullptr) VKTh_MutexLock(&m);
    }
    ~tNamingTurn()
    {
        if (m != nullptr) VKTh_MutexUnlock(&m);
    }
    tNamingTurn(const tNamingTurn &) = delete;
    tNamingTurn &operator=(const tNamingTurn &) = delete;
};

// A date's day as YYYYMMDD and its time of day as HHMMSS, in MacroBuf.
const char *dayText(const tDate &d)
{
    snprintf(MacroBuf, sizeof MacroBuf, "%04d%02d%02d", d.Year, d.Month, d.Day);
    return MacroBuf;
}

const char *timeText(const tDate &d)
{
    snprintf(MacroBuf, sizeof MacroBuf, "%02d%02d%02d", d.Hour, d.Min, d.Sec);
    return MacroBuf;
}

const char *text(const char *s)
{
    return s != nullptr ? s : "";
}

// Local date of t (seconds since 1970), through the same formatting the log uses.
void computeDate(tDate &d, int64_t t)
{
    char buf[64];
    int32_t t32 = (int32_t)t;
    GetLocalDateStr(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &t32);
    d = tDate{};
    if (sscanf(buf, "%d-%d-%d %d:%d:%d", &d.Year, &d.Month, &d.Day, &d.Hour, &d.Min, &d.Sec) != 6)
        d = tDate{0, 0, 0, 0, 0, 0};
}

// Part of a data-set name after its last '/' (else after its last '\', else all of it).
const char *nameTail(const char *name)
{
    const char *p = strrchr(name, '/');
    if (p == nullptr) p = strrchr(name, '\\');
    return p != nullptr ? p + 1 : name;
}

// "<ProjectDir>/<path>" for a relative path when the project directory is set.
std::string withProjectDir(const char *path)
{
    const char *pd = text(SimCore.ProjectDir);
    if (path[0] != '\0' && !PathIsAbsolute(path) && pd[0] != '\0')
        return std::string(pd) + "/" + path;
    return path;
}

// The plain series of a result file's name (base, base_2, base_3 ... with the format's
// extension), as DStoreClaimFile asks for it.
struct tSeries {
    std::string Base, Ext, Name;
};

const char *seriesName(void *ctx, int n)
{
    tSeries &s = *(tSeries *)ctx;
    char *name = DStoreSeriesName(s.Base.c_str(), s.Ext.c_str(), n);
    s.Name = text(name);
    free(name);
    return s.Name.c_str();
}

// Asks the calibration layer every 10 ms, at most 10 s, whether its DAQ storage is idle.
bool waitForXCPStorage()
{
    const double t0 = SysGetTime();
    while (SimCore_CoSim.VK_XCP_DStoreSync && !SimCore_CoSim.VK_XCP_DStoreSync()) {
        if (SysGetTime() - t0 > 10.0) return false;
        SysSleep(0.01);
    }
    return true;
}

// The handle of the list that holds key as multi-line text, or NULL.
tInfo *findTextKey(tInfo *const *list, const char *key)
{
    for (; *list != nullptr; list++)
        if (InfoKeyKind(*list, key) == 2) return *list;
    return nullptr;
}

bool keyPresent(tInfo *const *list, const char *key)
{
    for (; *list != nullptr; list++)
        if (iEntryExists(*list, key)) return true;
    return false;
}

// The names of a quantity list that no quantity of the dictionary answers (most often a typing
// error), which the selection drops: one warning for the list, naming each of them once (told
// keeps the names already named at this start) and the key with the test run or the file it
// stands in. One warning per list and not per name, so that a list with several such names
// stays below the warning limit, whose excess would end the start as an error. Patterns are
// not checked: one that matches nothing at this start (a trailer's quantities without a
// trailer) may match at the next.
void warnUnknownQuantities(tInfo *src, const char *key, std::set<std::string> &told)
{
    const char **lines = nullptr;
    if (InfoGetTxt(&lines, src, key) != 0 || lines == nullptr) return;
    std::string names;
    int n = 0;
    for (const char **l = lines; *l != nullptr; l++) {
        if (**l == '\0' || **l == '#') continue;
        std::string copy(*l);
        char *state = nullptr;
        for (char *t = strtok_r(copy.data(), " \t,;:\r\n", &state); t != nullptr;
             t = strtok_r(nullptr, " \t,;:\r\n", &state)) {
            if (*t == '#' || strchr(t, '*') != nullptr || DDictGetEntry(t) != nullptr) continue;
            if (!told.insert(t).second) continue;
            names += (n++ > 0 ? ", '" : "'") + std::string(t) + "'";
        }
    }
    free(lines); // the array is ours, the lines the handle's
    if (n == 0) return;
    std::string where;
    if (src == SimCore.TestRunInf) {
        where = "test run '" + std::string(text(SimCore.TestRunName)) + "'";
    } else {
        // The file's path inside the project, as the user knows it.
        std::string path = OutQuantPath;
        const std::string proj = text(SimCore.ProjectDir);
        if (!proj.empty() && path.compare(0, proj.size() + 1, proj + "/") == 0)
            path.erase(0, proj.size() + 1);
        where = "'" + path + "'";
    }
    LogWarnF(EC_Init, "DStore: %s of %s: no %s %s, not stored", key, where.c_str(),
             n == 1 ? "quantity" : "quantities", names.c_str());
}

// NULL-terminated list of the handles a and b that exist.
struct tInfLst {
    tInfo *h[3] = {};
    tInfLst(tInfo *a, tInfo *b)
    {
        int n = 0;
        if (a != nullptr) h[n++] = a;
        if (b != nullptr) h[n++] = b;
    }
};

// The test run's vehicle data set name, "" without test run.
const char *testRunVehicle()
{
    return SimCore.TestRunInf != nullptr ? iGetStrOpt(SimCore.TestRunInf, "Vehicle", "") : "";
}

void addEmptyLine(tInfo *info)
{
    InfoAddLineBehind(info, nullptr, "");
}

} // namespace

// ---- set-up and clean-up ----

int SimCore_DStore_Setup(void)
{
    Params = tParams{};
    OutPathFmt.clear();
    OutPathFmtDefault.clear();
    OutPath.clear();
    OutPath0.clear();
    OutQuantPath.clear();
    SimCore.DStore = DStoreCreate();
    if (SimCore.DStore == nullptr) return -1;
    DStoreSetFileFunc(nullptr, make_outpath);
    InfoDelete(DStoreParam);
    DStoreParam = InfoNew();

    tDStoreFile *f = SimCore.DStore;
    if (VK_RT_active || simCore.ZidAvailable) {
        DStoreSetStoreEndHook(f, NotifyDStoreEnd);
    } else {
        DStoreSetStoreEndHook(f, SimCore_Notify_DStoreSaveEnd);
        SimCore_SetSPadInfoHook(WriteScratchpad);
    }
    DStoreSetStoreInfoEndHook(f, WriteValues);
    DStoreSetToolCloseHook(f, SimCore_Tools_DStore_Close);
    DStoreSetToolID(SimCore.VhclClass == VhclClass_MCycle  ? "Spiravel"
                    : SimCore.VhclClass == VhclClass_Truck ? "Ravelton"
                                                           : "Vantorix");
    DStoreSetToolVersion(SimCoreInfo.Version);
    return 0;
}

void SimCore_DStore_Cleanup(void)
{
    tDStoreFile *f = SimCore.DStore;
    if (f != nullptr) {
        bool stopped = !DStoreActive(f);
        for (int i = 0; i < 10 && !stopped; i++) {
            DStoreSaveEnd(f, 1);
            SysSleep(0.5);
            stopped = !DStoreActive(f);
        }
        if (stopped) {
            DStoreDelete(f);
            SimCore.DStore = nullptr;
        }
    }
    InfoDelete(DStoreParam);
    DStoreParam = nullptr;
    Params = tParams{};
    for (std::string *s :
         {&OutPathFmt, &OutPathFmtDefault, &OutPath, &OutPath0, &OutQuantPath, &ExPath}) {
        s->clear();
        s->shrink_to_fit();
    }
}

// ---- preparation per test-run start ----

int SimCore_PrepareStoring_1st(void)
{
    tInfLst lst(SimCore.TestRunInf, SimCore.SimParam);
    tInfo *const *infLst = lst.h;
    if (SimCore_CoSim.VK_XCP_DStoreStop) SimCore_CoSim.VK_XCP_DStoreStop();
    if (!waitForXCPStorage()) {
        LogErrStr(EC_Init, "DStore: Measurement channel(s) still busy (Timeout).");
        return -1;
    }
    tDStoreFile *f = SimCore.DStore;
    if (f != nullptr) {
        DStoreClearInfo(f);
        DStoreRemoveChannels(f);
        DStoreRemoveMSChannels(f);
    }
    ForceSeqNo = iGetIntOptV(infLst, "DStore.ForceSequenceNo", 0);

    const char *outPath = iGetStrOptV(infLst, "DStore.OutPath", "");
    if (outPath[0] != '\0') {
        OutPathFmtDefault = outPath;
    } else {
        OutPathFmtDefault =
            std::string("%o/%r/") + iGetStrOptV(infLst, "DStore.OutSubDir", "%D") + "/" +
            (iGetIntOptV(infLst, "DStore.OutFNameWithTime", 1) != 0 ? "%t_%T%?_s" : "%t%?_s");
    }

    Params.TRDate.Year = -1;
    tDStoreFNameFunc fn = f != nullptr ? DStoreGetFileFunc(f) : nullptr;
    if (fn == nullptr) fn = DStoreGetFileFunc(nullptr);
    if (fn == nullptr) fn = make_outpath;
    const char *first = fn(f, 0, SimCore.TestRunStartTime, "");
    OutPath0 = text(first);

    const char *oq = iGetStrOptV(infLst, "DStore.OutputQuantities", "");
    if (oq[0] != '\0') {
        OutQuantPath = PathJoin(4, text(SimCore.ProjectDir), text(SimCore.DataDir), "Config", oq);
    } else {
        char *p = SimCore_GetConfigPath("OutputQuantities");
        OutQuantPath = text(p);
        free(p);
    }
    return 0;
}

int SimCore_PrepareStoring_2nd(void)
{
    tDStoreFile *f = SimCore.DStore;
    const int failure = SimCore.RealStart ? -1 : 0;
    if (f == nullptr) return failure;
    if (DStoreActive(f)) {
        LogErrStr(EC_Init, "Can't start because data storage is still in progress");
        return failure;
    }

    tInfo *sp = SimCore.SimParam;
    DStoreSetMaxFileSize(iGetLongOpt(sp, "DStore.MaxFileSize_MB", 5120));
    DStoreSetWriteTaskDelay(iGetIntOpt(sp, "DStore.WriteTaskDelay_us", 4000));
    DStoreSetWriteSize(iGetIntOpt(sp, "DStore.WriteSize_B", 65536));
    DStoreSetBufSize(f, iGetIntOpt(sp, "DStore.BufSize_kB", SimCore.DStoreBufSize));
    DStoreSetDeltaT(SimCore.DeltaT);

    char srcName[256], srcComment[256];
    snprintf(srcName, sizeof srcName, "%s #%s (%s-%s)", text(AppStartInfo.AppVersion),
             text(AppStartInfo.AppBuildVersion), text(SimCoreInfo.Arch), text(SimCoreInfo.Version));
    snprintf(srcComment, sizeof srcComment, "compiled by %s@%s %s",
             text(AppStartInfo.AppCompileUser), text(AppStartInfo.AppCompileSystem),
             text(AppStartInfo.AppCompileTime));

    // Without an output-quantities file the test run alone selects (usually nothing), never
    // the quantities of an earlier file.
    InfoDelete(DStoreParam);
    DStoreParam = InfoNew();
    bool unreadable = false;
    if (!OutQuantPath.empty() && PathIsFile(OutQuantPath.c_str())) {
        InfoAddToCategory(DStoreParam, "OutputQuantities");
        // A read failure (reported by the reader) leaves the file without channels.
        unreadable = iRead2(nullptr, DStoreParam, OutQuantPath.c_str(), "OutputQuantities") != 0;
        if (!unreadable &&
            SimCore_ParseFileIdent(DStoreParam, "OutputQuantities", 1, 1, nullptr) != 0)
            return failure;
    }

    if (!unreadable) {
        tInfLst infLst(SimCore.TestRunInf, DStoreParam);
        tInfo *const *lst = infLst.h;
        DStoreSetFormat(f, iGetStrOptV(lst, "DStore.Format", ""));
        const bool mdf = f->Format == DStoreFmt_Mdf41;
        int compr = 0;
        if (mdf) {
            const char *c = iGetStrOptV(lst, "DStore.Compression", "none");
            compr = strcmp(c, "zipped") == 0       ? DStoreCompr_Zipped
                    : strcmp(c, "transposed") == 0 ? DStoreCompr_Transposed
                                                   : 0;
        }
        std::set<std::string> told;
        for (const char *rate : {"slow", "normal", "fast"}) {
            const bool normal = strcmp(rate, "normal") == 0;
            char dtKey[64], qKey[64];
            snprintf(dtKey, sizeof dtKey, "DStore.dt.%s", rate);
            snprintf(qKey, sizeof qKey, "DStore.Quantities.%s", rate);
            if (!normal && (!mdf || !keyPresent(lst, dtKey))) continue;
            double dt = fabs(iGetDblOptV(lst, dtKey, 0.01));
            if (dt < SimCore.DeltaT) {
                LogWarnF(EC_Init, "DStore: %s too small", dtKey);
                dt = SimCore.DeltaT;
            }
            DDictSelectionReset();
            tInfo *q = findTextKey(lst, qKey);
            if (q != nullptr) warnUnknownQuantities(q, qKey, told);
            if (q == nullptr || DDictSelectFromInfoKey(q, qKey) <= 0) continue;
            DDictSelect("Time");
            int ch = dt > 0.0 ? DStoreAddChannel(f, 1.0 / dt, compr) : -1;
            if (ch < 0) {
                LogErrStr(EC_Init, "DStore: Failed to add a channel.");
                DDictSelectionReset();
                return failure;
            }
            if (DStoreSelectionComplete(f) != 0) {
                LogErrF(EC_Init, "Data storing preparation failed, file '%s'", OutPath.c_str());
                DDictSelectionReset();
                return failure;
            }
            if (mdf)
                DStoreChannelSetSourceInfo(f, ch, DSTORE_SOURCE_TOOL, srcName, nullptr, srcComment);
        }
        DDictSelectionReset();
    }

    if (!waitForXCPStorage()) {
        LogErrStr(EC_Init, "DStore: Measurement channel(s) not ready (Timeout).");
        return failure;
    }
    return 0;
}

// ---- names ----

int SimCore_PathStaysBelow(const char *path)
{
    return PathStaysBelow(path);
}

int SimCore_ResultPathAllowed(const char *path)
{
    return PathStaysBelowDir(path, text(SimCore.ProjectDir));
}

const char *make_outpath(tDStoreFile *file, int nFile, int64_t time, const char *ext)
{
    const tNamingTurn turn;
    Params.nFile = nFile;
    Params.FileTime = time;
    Params.FileDate.Year = -1;
    const char *own = file != nullptr ? DStoreGetPath(file) : nullptr;
    const char *templ = own != nullptr && own[0] != '\0' ? own
                        : !OutPathFmt.empty()            ? OutPathFmt.c_str()
                                                         : OutPathFmtDefault.c_str();
    char *expanded = DStoreExpandMacros(templ, SimCore_GetMacroValue);
    // Templates, keys, per-key values and the letters behind them (the start message's texts
    // among them) all meet here: the path that results must stay in the project. An empty
    // name makes the storage refuse the save.
    if (SimCore_ResultPathAllowed(text(expanded))) {
        OutPath = withProjectDir(text(expanded));
    } else {
        LogWarnF(EC_Sim, "Result path '%s' refused: it leaves the project directory",
                 text(expanded));
        OutPath.clear();
    }
    free(expanded);
    // The storage asks with its format's extension for the file it is about to write (which it
    // appends): that name is claimed. Without one (the first name shown at the preparation)
    // nothing is made.
    const std::string e = text(ext);
    if (!OutPath.empty() && !e.empty()) {
        const bool withExt = OutPath.size() > e.size() &&
                             OutPath.compare(OutPath.size() - e.size(), e.size(), e) == 0;
        if (withExt) OutPath.resize(OutPath.size() - e.size());
        // A name that cannot be made for another reason than its being taken is kept: the
        // storage's own open then reports why.
        tSeries series{OutPath, e, ""};
        if (DStoreClaimFile(seriesName, &series, 1) == 0) seriesName(&series, 1);
        OutPath = series.Name.substr(0, series.Name.size() - e.size());
        if (nFile == 0) OutPath0 = OutPath; // the first file's name as the run's end reports it
        if (withExt) OutPath += e;
    }
    return OutPath.c_str();
}

const char *SimCore_GetMacroValue(int letter, int *sanitise)
{
    *sanitise = 0;
    if ((letter == 'D' || letter == 'T') && Params.TRDate.Year == -1)
        computeDate(Params.TRDate, SimCore.TestRunStartTime);
    if ((letter == 'c' || letter == 'd') && Params.FileDate.Year == -1)
        computeDate(Params.FileDate, Params.FileTime);
    if (Params.Extra != nullptr) {
        int s = 0;
        const char *v = Params.Extra(letter, &s);
        if (v != nullptr) {
            *sanitise = s;
            return v;
        }
    }
    const tDate &tr = Params.TRDate, &fd = Params.FileDate;
    switch (letter) {
    case 'C':
        if (Params.SensorClusterID == -1) return nullptr;
        snprintf(MacroBuf, sizeof MacroBuf, "Cluster%.2d", Params.SensorClusterID);
        return MacroBuf;
    case 'D':
        return dayText(tr);
    case 'T':
        return timeText(tr);
    case 'c':
        return timeText(fd);
    case 'd':
        return dayText(fd);
    case 'V':
        *sanitise = 1;
        return testRunVehicle();
    case 'W':
        return nameTail(testRunVehicle());
    case 'f':
        return nameTail(text(SimCore.TestRunName));
    case 'h':
        return text(SimCore.HostDir);
    case 'o':
        return text(SimCore.OutputDir);
    case 'r':
        return text(SimCore.SubProject);
    case 's':
        if (Params.nFile > 0 || ForceSeqNo)
            snprintf(MacroBuf, sizeof MacroBuf, "%03d", Params.nFile);
        else
            MacroBuf[0] = '\0';
        return MacroBuf;
    case 't':
        *sanitise = 1;
        return Params.BaseName.c_str();
    case 'u': // user and variation come from a client's start message: never a path
        *sanitise = 1;
        return text(SimCore.User);
    case 'v':
        *sanitise = 1;
        return text(SimCore.Variation);
    case 'x':
    case 'y':
    case 'z':
        return Params.User[letter - 'x'].c_str();
    default:
        return nullptr;
    }
}

const char *SimCore_ExpandPath(const char *templ, const char *(*extra)(int letter, int *sanitise))
{
    const tNamingTurn turn;
    Params.Extra = extra;
    char *expanded = DStoreExpandMacros(text(templ), SimCore_GetMacroValue);
    Params.Extra = nullptr;
    ExPath = withProjectDir(text(expanded));
    free(expanded);
    return ExPath.c_str();
}

char *SimCore_ExpandClusterPath(const char *templ, int clusterId)
{
    const tNamingTurn turn;
    const int before = Params.SensorClusterID;
    Params.SensorClusterID = clusterId;
    char *expanded = DStoreExpandMacros(text(templ), SimCore_GetMacroValue);
    Params.SensorClusterID = before;
    return expanded;
}

int SimCore_SetUserMacro(int letter, const char *value)
{
    if (value == nullptr || letter < 'x' || letter > 'z') return -1;
    Params.User[letter - 'x'] = value;
    return 0;
}

void SimCore_SetOutFName(const char *name)
{
    std::string s;
    for (const char *p = text(name); *p != '\0'; p++) {
        if (*p == ':') continue;
        s += *p == '/' || *p == '\\' ? '_' : *p;
    }
    Params.BaseName = s;
}

void SimCore_SetOutPathFormat(const char *templ)
{
    OutPathFmt = text(templ);
}

void SimCore_SetSensorClusterID(int id)
{
    Params.SensorClusterID = id;
}

const char *SimCore_GetOutPath(void)
{
    return OutPath.c_str();
}

const char *SimCore_GetInitialOutPath(void)
{
    return OutPath0.c_str();
}

const char *SimCore_GetOutFName(void)
{
    return Params.BaseName.c_str();
}

// ---- hooks of the core's file ----

void WriteValues(tDStoreFile *file, tInfo *info)
{
    (void)file;
    InfoSetStr(info, "Testrun", text(SimCore.TestRunName));
    addEmptyLine(info);
    InfoSetDbl(info, "SimParam.DeltaT", SimCore.DeltaT);
    addEmptyLine(info);
    if (SimCore.RandomSeedUsed) {
        InfoSetLLong(info, "RandomSeed", SimCore.RandomSeed);
        addEmptyLine(info);
    }
    WriteNamedValues(info);
    WriteKeyValues(info);
    WriteScratchpad(info, 0);
    SimCore_GPUSensor_AddDStoreInfos(info);

    const char **comment =
        SimCore.TestRunInf != nullptr ? iGetTxtOpt(SimCore.TestRunInf, "DStore.Comment") : nullptr;
    if (comment != nullptr) {
        InfoSetTxt(info, "Comment", comment);
        InfoTxtAppendV(info, "Comment", "", nullptr);
    }
    free(comment);
    InfoTxtAppendV(info, "Comment", "For more details see session logfile", nullptr);
    addEmptyLine(info);

    InfoSetLong(info, "Vantorix.NumVersion", SimCoreInfo.NumVersion);
    InfoSetStr(info, "Vantorix.Version", SimCoreInfo.Version);
    InfoSetStr(info, "Vantorix.Version.MatSupp", SimCoreInfo.VersionMatSupp);
    InfoSetStr(info, "Vantorix.Version.Zid", SimCoreInfo.VersionZid);
    InfoSetStr(info, "Vantorix.Version.Info", SimCoreInfo.VersionInfo);
    InfoSetStr(info, "Vantorix.Version.Driver", SimCoreInfo.VersionDriver);
    InfoSetStr(info, "Vantorix.Version.Road", SimCoreInfo.VersionRoad);
    InfoSetStr(info, "Vantorix.Version.Tire", SimCoreInfo.VersionTire);
}

int WriteScratchpad(tInfo *info, int all)
{
    int nWritten = 0;
    const int nTypes = SPad_GetTypeCount();
    for (int i = 0; i < nTypes; i++) {
        tSPadType *type = SPad_GetType(i);
        if (type == nullptr || (SPadType_GetFlags(type) & 1) != 0) continue;
        const int count = SPadType_GetNoteCount(type);
        const int from = all ? 0 : SPadType_GetStoredIndex(type);
        if (from >= count) continue;
        const char *name = SPadType_GetName(type);
        const int nFields = SPadType_GetFieldCount(type);
        unsigned k = 0;
        for (int j = from; j < count; j++) {
            tSPadNote *note = SPadType_GetNote(type, j);
            if (note == nullptr) continue;
            std::vector<const char *> lines;
            lines.push_back(text(SPadNote_GetField(note, 10000)));
            for (int n = 0; n < nFields; n++) lines.push_back(text(SPadNote_GetField(note, n)));
            lines.push_back(nullptr);
            char key[256];
            snprintf(key, sizeof key, "Scratchpad.%s.%05u", name, k++);
            InfoSetTxt(info, key, lines.data());
        }
        if (!all) SPadType_SetStoredIndex(type, count);
        if (k > 0) {
            int n = 0;
            char *const *fields = SPadType_GetFields(type, &n);
            std::vector<const char *> lines(fields, fields + n);
            lines.push_back(nullptr);
            char key[256];
            snprintf(key, sizeof key, "Scratchpad.%s", name);
            InfoSetTxt(info, key, lines.data());
            addEmptyLine(info);
            nWritten += (int)k;
        }
    }
    return nWritten;
}

// Seconds the writer may go without writing a byte before an unfinished result file is given up.
constexpr double kSaveStallLimit = 10.0;

void simCore_DStore_Finish(void)
{
    tDStoreFile *file = SimCore.DStore;
    if (file == nullptr || !DStoreActive(file)) return;
    DStoreSaveEnd(file, 0);
    int64_t last = -1;
    double since = SysGetTime();
    while (DStoreActive(file)) {
        int64_t written = 0;
        DStoreExtSaveStatus(file, nullptr, nullptr, &written, nullptr, nullptr);
        const double now = SysGetTime();
        if (written != last) {
            last = written;
            since = now;
        } else if (now - since > kSaveStallLimit) {
            LogWarnF(EC_General, "DStore: result file not finished, no progress for %gs",
                     kSaveStallLimit);
            return;
        }
        SysSleep(0.01);
    }
}

bool simCore_DStore_NoResults(const tDStoreFile *file, int aborted)
{
    return aborted || (file != nullptr && file->Fault == DStoreFault_Gone);
}

void simCore_DStore_TellStored(tDStoreFile *file, int aborted, const char *name)
{
    // Said once the file is complete and kept: an aborted save, or one that no record came into
    // (a run stopped before its first result sample), leaves no file, and the name it was
    // claimed under at its begin is not where any results are. A file removed or cut from
    // outside was said by the storage, as an error of the run.
    if (simCore_DStore_NoResults(file, aborted) || name == nullptr || name[0] == '\0' ||
        QOR_U8_access(name, 0) != 0)
        return;
    const int fault = file != nullptr ? file->Fault : DStoreFault_None;
    const char *shown = DStoreShownPath(name, SimCore.ProjectDir);
    if (fault == DStoreFault_None) {
        Log("Results stored in '%s'\n", shown);
        return;
    }
    if (fault == DStoreFault_Truncated) return;
    // Not complete: what it holds, so that nobody takes it for the whole run.
    const char *why = fault == DStoreFault_Write ? "the rest could not be written"
                                                 : "the program ended before the run's end";
    double last = NAN;
    const int64_t rows = DStoreRowsKept(file, &last);
    if (rows > 0 && std::isfinite(last))
        LogWarnF(EC_General, "Results kept in '%s' up to %gs only (%lld rows): %s", shown, last,
                 (long long)rows, why);
    else
        LogWarnF(EC_General, "No results kept in '%s': %s", shown,
                 fault == DStoreFault_Write ? "they could not be written" : why);
}

int NotifyDStoreEnd(tDStoreFile *file, int aborted, int64_t bytes, int nFile, const char *name)
{
    simCore_DStore_TellStored(file, aborted, name);
    const bool none = simCore_DStore_NoResults(file, aborted);
    SimCore_ZidSend_DStoreSimEnd(file, none ? 1 : 0, none ? 0 : bytes, nFile, name);
    return 0;
}

int SimCore_Tools_DStore_Close(tDStoreFile *file, int wait)
{
    (void)file;
    if (SimCore_CoSim.VK_XCP_DStoreStop) SimCore_CoSim.VK_XCP_DStoreStop();
    if (wait && !waitForXCPStorage()) return -1;
    return 0;
}
