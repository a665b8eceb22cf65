// Core start-up: SimCore_Init_First (before the command line: records, parameter handles,
// installation), SimCore_Init (after it: project directory, log file, dictionary, model registry,
// CPU-time measurement, result storage, data pools, simulation parameters, floating-point mode)
// and SimCore_Init_Finalize (after every module declared its quantities: dictionary published,
// configuration info file written). Also the system log, the data pools and the scratchpad
// clock. Main thread, before the loop.
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_TestRun.h"

#include "core/cycle/CTMonitor.h"
#include "core/cycle/TCPU.h"
#include "core/dict/DataDict.h"
#include "core/dict/SPad.h"
#include "core/expr/QuantAudit.h"
#include "core/expr/RMA.h"
#include "core/expr/SessionCmds.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "core/store/DStore.h"
#include "infofile/Info.h"
#include "sys/QOR_U8.h"
#include "sys/QORUtils.h"
#include "zid/Zids.h"

#include <cerrno>
#include <fcntl.h>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#include <xmmintrin.h>
#define VTX_X87 1
#endif

namespace {

constexpr const char *kLibVersion = "14.0";
int LocaleInitialized;   // SimCore_Init_Locale ran
bool OutputFailureShown; // a failed output was shown on the error output (once per start-up)
// The program was started outside any project: nothing is written where it was started (no
// output or log directory, no log or system log file); the messages go to the screen.
bool NoProject;

const char *const SectionNames[SimCore_nTCPUSections - 1] = {
    "In",      "DrivMan",  "Traffic",     "VehicleControl", "Vehicle",
    "Trailer", "Brake",    "PowerTrain",  "Sensors",        "User",
    "Out",     "ZidsPoll", "ZidsEvalSend"};

const char *str(const char *s)
{
    return s ? s : "";
}

bool empty(const char *s)
{
    return s == nullptr || s[0] == '\0';
}

void setText(char **field, const char *text)
{
    char *copy = strdup(text ? text : "");
    if (copy == nullptr) return;
    free(*field);
    *field = copy;
}

char *absoluteCwd()
{
    char buf[4096];
    return strdup(QOR_U8_getcwd(buf, sizeof buf) ? buf : ".");
}

// LogDir, or OutputDir when LogDir is empty.
const char *logOrOutputDir()
{
    return !empty(SimCore.LogDir) ? SimCore.LogDir : str(SimCore.OutputDir);
}

std::string join(std::initializer_list<const char *> parts)
{
    std::string out;
    for (const char *p : parts) {
        if (empty(p)) continue;
        if (!out.empty() && out.back() != '/') out += '/';
        out += p;
    }
    return out;
}

std::string timeText(const char *fmt, int64_t t1970)
{
    char buf[64];
    const int32_t t = static_cast<int32_t>(t1970);
    GetLocalDateStr(buf, sizeof buf, fmt, &t);
    return buf;
}

// The installation version: LibVersion or "14.0", replaced by "-setver v" or "-devel" (the last
// one given wins); "devel" becomes "devel<major><minor>".
std::string installVersion(int argc, char **argv)
{
    std::string version = !empty(AppStartInfo.LibVersion) ? AppStartInfo.LibVersion : kLibVersion;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-setver") == 0 && i + 1 < argc)
            version = argv[++i];
        else if (strcmp(argv[i], "-devel") == 0)
            version = "devel";
    }
    if (version == "devel") {
        int major = 0, minor = 0;
        sscanf(!empty(AppStartInfo.LibVersion) ? AppStartInfo.LibVersion : kLibVersion, "%d.%d",
               &major, &minor);
        version = "devel" + std::to_string(major) + std::to_string(minor);
    }
    return version;
}

bool isDir(const std::string &path)
{
    return PathIsDir(path.c_str()) == 1;
}

// An output that cannot be written (read-only or full disk, a file in the place of a directory):
// the error as it stands, then the system's reason err (an errno value) go to the log, and the
// first such failure of a start-up also to the error output, since the log may be the very
// output that failed.
void outputFailed(unsigned errClass, int err, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void outputFailed(unsigned errClass, int err, const char *fmt, ...)
{
    char what[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(what, sizeof what, fmt, ap);
    va_end(ap);
    const char *reason = err != 0 ? strerror(err) : "write failed";
    LogErrF(errClass, "%s", what);
    Log("Reason: %s\n", reason);
    if (OutputFailureShown) return;
    OutputFailureShown = true;
    fprintf(stderr, "ERROR: %s: %s\n", what, reason);
}

} // namespace

// ---- scratchpad clock and system log ----

void GetTimeAndDist(double *time, double *distance)
{
    if (time) *time = SimCore.Time;
    if (distance == nullptr) return;
    // Looked up at each call: notes are rare, and the entry goes with its dictionary.
    const tDDictEntry *e = DDictGetEntry("Vhcl.Distance");
    *distance = e ? e->GetFunc(e->Var) : 0.0;
}

void SimCore_SystemLog(const char *fmt, ...)
{
    if (empty(SimCore.SysLogFName)) return;
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    char small[2048];
    const int n = vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    std::string line;
    if (n >= static_cast<int>(sizeof small)) { // a long line is written whole
        line.resize(n + 1);
        vsnprintf(line.data(), n + 1, fmt, ap2);
        line.resize(n);
    } else if (n > 0) {
        line = small;
    }
    va_end(ap2);
    FILE *f = QOR_U8_fopen(SimCore.SysLogFName, "a");
    if (f == nullptr) {
        outputFailed(EC_General, errno, "Can't open system logfile '%s'", SimCore.SysLogFName);
        return;
    }
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

// ---- data pools ----

void SimCore_SetDataPools(char *const *list)
{
    const bool dbg = simCore.LogFlags[SCLog_DataPools] != 0;
    if (dbg) Log("DataPools: Currently defined data pools:\n");
    std::vector<char *> mapped;
    int i = 0;
    for (char *const *p = list; p && *p; ++p, ++i) {
        const char *local = PathConvO2L(*p);
        if (dbg) {
            Log("DataPools: #%d. (ORIGIN) ='%s'\n", i, *p);
            Log("DataPools:     (local)  ='%s'\n", local);
        }
        mapped.push_back(strdup(local));
    }
    mapped.push_back(nullptr);
    QORStr_FreeTxt(simCore.DataPools);
    simCore.DataPools = QORStr_DupTxt(mapped.data());
    for (char *m : mapped) free(m);
    InfoSetDataPools(simCore.DataPools);
}

void SimCore_Msg2DataPools(const char *msg, int len)
{
    if (msg == nullptr || len < 10) return;
    const int nPools = static_cast<unsigned char>(msg[8]);
    const int nTexts = static_cast<unsigned char>(msg[9]);
    std::vector<std::string> dirs;
    int pos = 10;
    for (int pool = 0; pool < nPools && pos < len; ++pool) {
        for (int t = 0; t < nTexts && pos < len; ++t) {
            const void *nul = memchr(msg + pos, '\0', len - pos);
            const int textLen = nul ? static_cast<int>(static_cast<const char *>(nul) - (msg + pos))
                                    : len - pos; // an unterminated last text ends the message
            if (t == 0) {
                std::string dir(msg + pos, textLen);
                if (dir.empty() && pool == 0)
                    dir = !empty(SimCore.ProjectDir) ? SimCore.ProjectDir : str(simCore.WorkDir);
                if (!dir.empty()) dirs.push_back(dir);
            }
            pos += textLen + 1;
        }
    }
    if (!empty(SimCore.InstallDir)) dirs.emplace_back(SimCore.InstallDir);
    std::vector<char *> list;
    for (auto &d : dirs) list.push_back(d.data());
    list.push_back(nullptr);
    SimCore_SetDataPools(list.data());
}

// ---- floating-point mode ----

int simCore_FPU_SetPrecision(const char *text)
{
    if (text == nullptr || text[0] == '\0') return 0;
    unsigned short bits;
    if (strcmp(text, "single") == 0)
        bits = 0x000;
    else if (strcmp(text, "double") == 0)
        bits = 0x200;
    else if (strcmp(text, "extended") == 0)
        bits = 0x300;
    else {
        LogErrF(EC_Init, "FPU.Precision: Invalid value '%s'", text);
        return -1;
    }
#ifdef VTX_X87
    fpu_control_t old;
    _FPU_GETCW(old);
    fpu_control_t cw = static_cast<fpu_control_t>((old & ~0x300) | bits);
    _FPU_SETCW(cw);
    LogWarnF(EC_Init, "FPU precision set to mask 0x%04hx (was 0x%04hx)",
             static_cast<unsigned short>(cw), static_cast<unsigned short>(old));
#else
    (void)bits;
#endif
    return 0;
}

void simCore_FPU_SetFlushToZero(void)
{
#ifdef VTX_X87
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
#endif
}

int simCore_FPU_SetExceptions(tInfo *inf)
{
    static const struct {
        const char *name;
        unsigned bits;
    } names[] = {{"InvalidOperation", 0x01},
                 {"DenormalOperand", 0x02},
                 {"ZeroDivide", 0x04},
                 {"Overflow", 0x08},
                 {"Underflow", 0x10},
                 {"Precision", 0x20},
                 {"All", 0x3f}};
    char **keys = InfoListKeys(inf, "FPU.Exception", 1);
    if (keys == nullptr) return 0;
#ifdef VTX_X87
    fpu_control_t old;
    _FPU_GETCW(old);
    unsigned masked = old & 0x3f; // a set bit masks (disables) the exception
#else
    unsigned masked = 0x3f;
#endif
    const unsigned masked0 = masked;
    int rc = 0;
    for (char **k = keys; *k; ++k) {
        if ((*k)[0] == '\0') continue;
        unsigned bits = 0;
        for (auto &n : names)
            if (strcmp(n.name, *k) == 0) bits = n.bits;
        if (bits == 0) {
            LogErrF(EC_Init, "%s: Unknown subkey '%s'", "FPU.Exception", *k);
            rc = -1;
            break;
        }
        const std::string key = std::string("FPU.Exception.") + *k;
        if (iGetBoolOpt(inf, key.c_str(), 0))
            masked &= ~bits;
        else
            masked |= bits;
    }
    QORStr_FreeTxt(keys);
    if (rc < 0) return rc;
#ifdef VTX_X87
    fpu_control_t cw = static_cast<fpu_control_t>((old & ~0x3f) | masked);
    _FPU_SETCW(cw);
    // Double arithmetic runs on SSE: its mask bits (7..12) follow the x87 ones in order.
    _mm_setcsr((_mm_getcsr() & ~(0x3fu << 7)) | (masked << 7));
    Log("FPU exceptions set to mask 0x%04hx (was 0x%04hx)\n", static_cast<unsigned short>(cw),
        static_cast<unsigned short>(old));
#else
    Log("FPU exceptions set to mask 0x%04hx (was 0x%04hx)\n", static_cast<unsigned short>(masked),
        static_cast<unsigned short>(masked0));
#endif
    (void)masked0;
    return 0;
}

// ---- start-up ----

int SimCore_Init_Locale(void)
{
    LocaleInitialized = 1;
    return QOR_U8_initlocale() == 0 ? 0 : -1;
}

int SimCore_Init_First(int argc, char **argv)
{
    memset(&SimCore, 0, sizeof SimCore);
    memset(&simCore, 0, sizeof simCore);
    simCore_State_Reset();
    OutputFailureShown = false;
    NoProject = false;
    if (SimCore_App.Vhcl_ResetRecord) SimCore_App.Vhcl_ResetRecord();

    LogSpecial(0, "APPLICATION", "%s #%s (%s-%s)", str(AppStartInfo.AppVersion),
               str(AppStartInfo.AppBuildVersion), SimCoreInfo.Arch, kLibVersion);
    LogSpecial(0, "COMPILED", "%s@%s %s", str(AppStartInfo.AppCompileUser),
               str(AppStartInfo.AppCompileSystem), str(AppStartInfo.AppCompileTime));
    LogSpecial(0, "", " ");

    SimCore.SimParam = InfoNew();
    InfoSetStrF(SimCore.SimParam, "FileIdent", "Vantorix-SimParameters %d", 3);
    SimCore.ECUParam = InfoNew();
    InfoSetStrF(SimCore.ECUParam, "FileIdent", "Vantorix-ECUParameters %d", 3);
    SimCore.TestRunInf = InfoNew();
    SimCore.VhclInf = InfoNew();
    for (auto &t : SimCore.TrailerInf) t = InfoNew();
    SimCore.TrailerInfCopy[0] = SimCore.TrailerInf[0];
    SimCore.TrailerInfCopy[1] = SimCore.TrailerInf[1];
    SimCore.ConfigInf = InfoNew();
    SimCore.ModelCheckInf = InfoNew();
    SimCore.SnapshotInf = InfoNew();
    SimCore.StartupInf = nullptr;

    setText(&SimCore.ProjectDir, "");
    setText(&SimCore.DataDir, "Data");
    setText(&SimCore.InputDir, "SimInput");
    setText(&SimCore.OutputDir, "SimOutput");
    for (char **t : {&SimCore.LogDir, &SimCore.Identifier, &SimCore.SimParamFName,
                     &SimCore.ECUParamFName, &SimCore.ModelCheckDir, &SimCore.SnapshotFName,
                     &SimCore.User, &SimCore.TestRunName, &SimCore.TestRunFName})
        setText(t, "");
    simCore.TStop = -1;
    simCore.TStopTestRun = -1;
    SimCore.SimNetRole = -1;
    SimCore.FirstInit = 1;
    simCore.ZidAvailable = 1;
    SimCore.ExitRequest = 0;
    SimCore.SyncVDSMode = 0;
    SimCore.SyncVDSTargetTime = -1;
    SimCore.SimLoadMode = 1;
    SimCore.VhclClass = 0;
    simCore.SimEndTimeLimit = 60;
    SimCore.StartTimeLimit = 240;

    simCore.nCPU = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    if (simCore.nCPU < 1) simCore.nCPU = 1;
    simCore.CPUWorkload = static_cast<double *>(calloc(simCore.nCPU, sizeof(double)));
    simCore.StartDir = absoluteCwd();
    simCore.Argc = argc;
    simCore.Argv = static_cast<char **>(calloc(argc + 1, sizeof(char *)));
    for (int i = 0; simCore.Argv && i < argc; ++i) simCore.Argv[i] = strdup(argv[i]);

    SimCore_GetAppStartTime = SysGetTime1970;
    SimCore_GetTestRunStartTime = SysGetTime1970;

    SimCore_State_Set(SCState_Init);
    SimCore_State_Switch();

    const std::string version = installVersion(argc, argv);
    SimCore.HomeDir = FindQORHome();
    // A program started through the search path has no directory in argv[0]; its own path
    // then tells where it is installed.
    const char *exe = argc > 0 ? argv[0] : nullptr;
    char exePath[2048];
    if ((exe == nullptr || strchr(exe, '/') == nullptr) &&
        PathOfExecutable(exePath, sizeof exePath) == 0)
        exe = exePath;
    char *install = FindProductDir(SimCore.HomeDir, exe, SimCoreInfo.Arch, version.c_str());
    SimCore.InstallDir = install ? install : strdup("");
    if (getenv("VK_HOME") == nullptr && !empty(SimCore.InstallDir))
        VK_PutEnv("VK_HOME", SimCore.InstallDir);

    if (VK_RT_active) {
        SimCore.TAccel = SimCore.TAccelIdle = 1.0;
    } else {
        SimCore.TAccel = 999.0;
        SimCore.TAccelIdle = 0.1;
    }

    if (!LocaleInitialized)
        LogErrF(EC_General, "Outdated VK_Main - SimCore_Init_Locale() not called\n");

    if (SimCore_GPUSensor_Init() == 1) {
        LogErrF(EC_General, "SimCore_GPUSensor_Instance: Memory allocation failed.");
        return -1;
    }
    return 0;
}

int simCore_Init_Basics(void)
{
    int rc = 0;
    SimCore.Verbose = AppStartInfo.Verbose;
    SimCore.AppStartTime = SimCore_GetAppStartTime();
    SimCore.TestRunStartTime = SimCore.AppStartTime;
    simCore.InitTime = SysGetTime();

    if (empty(SimCore.ProjectDir)) {
        static const char *const candidates[] = {".", "..", "../..", "../../.."};
        const char *found = nullptr;
        for (const char *c : candidates)
            if (isDir(join({c, SimCore.DataDir, "Config"}))) {
                found = c;
                break;
            }
        if (found == nullptr) {
            LogErrF(EC_Init, "Can't find project directory");
            NoProject = true;
            rc = -1;
        } else if (strcmp(found, ".") != 0 && chdir(found) != 0) {
            LogErrF(EC_Init, "Failed to change to project directory '%s': %s", found,
                    strerror(errno));
            rc = -1;
        }
    }

    const std::string out = join({SimCore.ProjectDir, SimCore.OutputDir});
    if (!NoProject && PathCreate(out.c_str()) != 0) {
        const int err = errno;
        outputFailed(EC_Init, err, "Can't create SimOutput directory '%s' (%d)", out.c_str(), err);
        rc = -1;
    }

    char host[256] = "localhost";
    if (QOR_U8_gethostname(host, sizeof host) != 0) {
        LogErrF(EC_Init, "Can't get hostname for this cpu");
        strcpy(host, "localhost");
        rc = -1;
    } else if (host[0] == '\0') {
        LogErrF(EC_Init, "No hostname for this cpu");
        strcpy(host, "unknown");
        rc = -1;
    }
    setText(&SimCore.HostName, host);
    const std::string shortName(host, strcspn(host, "."));
    if (empty(SimCore.ConfigExt)) setText(&SimCore.ConfigExt, shortName.c_str());
    if (empty(SimCore.HostDir)) setText(&SimCore.HostDir, shortName.c_str());
    if (empty(SimCore.SubProject)) setText(&SimCore.SubProject, SimCore.HostDir);

    if (empty(SimCore.InstallDir)) {
        LogErrF(EC_Init, "Can't find installation directory");
        Log("Vantorix %s-%s seems to be not installed\n", SimCoreInfo.Arch, kLibVersion);
        rc = -1;
    }

    if (SysCheckClock() > 0.01) {
        LogErrF(EC_Init, "Realtime clock not accurate. Check BIOS settings");
        rc = -1;
    }

    const int drc = DDictInit();
    if (drc != 0) {
        LogErrF(EC_General, "DataDict: Init failed, returns %d", drc);
        rc = -1;
    }
    Model_Init();

    SimCore.TCPU = TCPU_New("Main");
    SimCore.TCPUSection[0] = SimCore.TCPU ? TCPU_GetFirstSection(SimCore.TCPU) : nullptr;
    for (int i = 0; i < SimCore_nTCPUSections - 1; ++i)
        SimCore.TCPUSection[i + 1] =
            SimCore.TCPU ? TCPU_AddSection(SectionNames[i], SimCore.TCPU) : nullptr;
    simCore.CTMonitor =
        CTMonitor_New("Main", DBL_MAX, DBL_MAX, SimCore.TCPU, SimCore_CurrentState_Str);

    int src = DStoreInit();
    if (src != 0) {
        LogErrF(EC_General, "DataStorage: Init failed, returns %d", src);
        rc = -1;
    }
    src = RMA_Init();
    if (src != 0) {
        LogErrF(EC_General, "RMA: Init failed, returns %d", src);
        rc = -1;
    }
    SimCore_DStore_Setup();
    return rc;
}

// Directory of the log file: "Log" below the project, log (or output) and host directories.
static std::string logDirectory()
{
    return join({SimCore.ProjectDir, logOrOutputDir(), SimCore.HostDir, "Log"});
}

// The log of this run of the program: the generated name dir/base.log is claimed by creating
// the file, so that a program started in the same second (same host, date and time) cannot
// write into it; that one takes base_2.log, the next base_3.log. A name that cannot be created
// for another reason is kept, and opening the log reports it.
static std::string claimLogFile(const std::string &dir, const std::string &base)
{
    const std::string first = join({dir.c_str(), (base + ".log").c_str()});
    for (int n = 1; n <= 999; n++) {
        const std::string path =
            n == 1 ? first : join({dir.c_str(), (base + "_" + std::to_string(n) + ".log").c_str()});
        const int fd = QOR_U8_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        if (errno != EEXIST) break;
    }
    return first;
}

int simCore_Init_LogModule(void)
{
    const bool id = !empty(SimCore.Identifier);
    const std::string sysName = std::string(str(SimCore.HostDir)) +
                                (id ? std::string("_") + SimCore.Identifier : "") + ".log";
    setText(&SimCore.SysLogFName,
            NoProject ? "" : join({SimCore.ProjectDir, logOrOutputDir(), sysName.c_str()}).c_str());

    const std::string date = timeText("%Y%m%d", SimCore.AppStartTime);
    const std::string clock = timeText("%H%M%S", SimCore.AppStartTime);
    free(SimCore.LogFName);
    SimCore.LogFName = nullptr;
    if (!AppStartInfo.NoLogFile && !NoProject) {
        if (!empty(AppStartInfo.LogFile)) {
            // A log named by the user is continued, as the user asked for that file.
            std::string name = AppStartInfo.LogFile;
            for (char &c : name)
                if (c == '/') c = '_';
            SimCore.LogFName = strdup(join({logDirectory().c_str(), name.c_str()}).c_str());
        } else {
            const std::string base = std::string(str(SimCore.HostDir)) + "_" + date + "_" + clock +
                                     (id ? std::string("_") + SimCore.Identifier : "");
            SimCore.LogFName = strdup(claimLogFile(logDirectory(), base).c_str());
        }
    }

    SimCore_SystemLog("\n\nSYSTEM_START\t%s\t%s\t%s\t%s %s", "-", str(SimCore.HostDir),
                      str(SimCore.HostName), timeText("%Y-%m-%d", SimCore.AppStartTime).c_str(),
                      timeText("%H:%M:%S", SimCore.AppStartTime).c_str());
    SimCore_SystemLog("\n\nSYSTEM_INFO\t%s #%s\t%s@%s %s\t(%s %s@%s %s)",
                      str(AppStartInfo.AppVersion), str(AppStartInfo.AppBuildVersion),
                      str(AppStartInfo.AppCompileUser), str(AppStartInfo.AppCompileSystem),
                      str(AppStartInfo.AppCompileTime), SimCoreInfo.Version,
                      SimCoreInfo.CompileUser, SimCoreInfo.CompileSystem, SimCoreInfo.CompileTime);

    QORLog_SetLogger(CoreLibsLog2VKLog);
    const int lrc = LogInit(SimCore.LogFName);
    if (lrc < 0) {
        outputFailed(EC_General, errno, "Init logging-module, file '%s'", str(SimCore.LogFName));
        return -1;
    }
    if (lrc == 1) Log("\n\n\n");
    LogFlush();
    return 0;
}

int SimCore_Init(void)
{
    InfoParam_Init();
    if (AppStartInfo.TestRun != nullptr) SimCore_SetMultiThreadMode(0);

    int rc = simCore_Init_Basics();

    const std::string logDir = logDirectory();
    if (!NoProject && PathCreate(logDir.c_str()) != 0) {
        outputFailed(EC_Init, errno, "Can't create logfile directory '%s'", logDir.c_str());
        rc = -1;
    }
    if (simCore_Init_LogModule() < 0) rc = -1;

    const std::string data = join({SimCore.ProjectDir, SimCore.DataDir});
    for (const char *sub : {"", "Config", "TestRun", "Vehicle"}) {
        const std::string dir = join({data.c_str(), sub});
        if (!isDir(dir)) {
            LogErrF(EC_Init, "Directory '%s' doesn't exist", dir.c_str());
            rc = -1;
        }
    }
    free(simCore.WorkDir);
    simCore.WorkDir = absoluteCwd();

    LogDefineWarnLimit(3, 100, 5);
    if (SimCore_CoSim.SimNet_Init) SimCore_CoSim.SimNet_Init();
    SimCore_PathMapping_Init(join({data.c_str(), "Config"}).c_str());

    if (simCore.LogFlags[SCLog_DataPools]) Log("DataPools: SimCore_Project2DataPools()\n");
    std::vector<std::string> pools;
    pools.emplace_back(!empty(SimCore.ProjectDir) ? SimCore.ProjectDir : simCore.WorkDir);
    const std::string projectFile = join({data.c_str(), "Config", "Project"});
    if (PathIsFile(projectFile.c_str())) {
        tInfo *project = InfoNew();
        if (InfoRead(nullptr, project, projectFile.c_str()) >= 0)
            for (const char *key : {"DataPool.Shared", "DataPool.Shared2"}) {
                const char *v = iGetStrOpt(project, key, "");
                if (!empty(v)) pools.emplace_back(v);
            }
        InfoDelete(project);
    }
    if (SimCore.StartupInf) {
        char **lines = InfoFetchTxt(SimCore.StartupInf, "DataPools");
        for (char **l = lines; l && *l; ++l)
            if (!empty(*l)) pools.emplace_back(*l);
        QORStr_FreeTxt(lines);
    }
    if (!empty(SimCore.InstallDir)) pools.emplace_back(SimCore.InstallDir);
    std::vector<char *> list;
    for (auto &p : pools) list.push_back(p.data());
    list.push_back(nullptr);
    SimCore_SetDataPools(list.data());

    SimCore_Param_Update_Get();

    if (iEntryExists(SimCore.SimParam, "FPU.Precision"))
        simCore_FPU_SetPrecision(iGetStrOpt(SimCore.SimParam, "FPU.Precision", ""));
    simCore_FPU_SetExceptions(SimCore.SimParam);
    simCore_FPU_SetFlushToZero();

    if (!VK_RT_active) simCore_Set_QuillonCycleTimer();

    SPad_Init(SimCore.SimParam, 2, GetTimeAndDist);
    QuantAudit_Init();
    SessionCmds_Init();
    TestMgrCmds_Init();
    const int frc = SimCore_CoSim.FMUQ_Init ? SimCore_CoSim.FMUQ_Init() : 0;
    if (frc != 0 && rc == 0) rc = frc;

    if (!VK_RT_active && Log_nError > 0 && SimCore.StartupInf) SimCore_WriteTestRunEndInfo();
    return rc;
}

int SimCore_Init_Finalize(void)
{
    const int e0 = Log_nError;
    const int drc = DDictReady();
    if (drc != 0)
        LogErrF(EC_General, "DataDict: Ready failed, returns %d", drc);
    else
        simCore.ZidReady = 1;

    if (AppStartInfo.DumpDict) {
        LogSpecial(0, "SYSTEM_START", "%s\t%s\t%s\t%s", str(SimCore.HostDir), str(SimCore.HostName),
                   timeText("%Y-%m-%d", SimCore.AppStartTime).c_str(),
                   timeText("%H:%M:%S", SimCore.AppStartTime).c_str());
        DDictInfoPrint();
        LogInit(nullptr);
        ZidsExit();
        exit(0);
    }

    if (SimCore.ConfigInf) {
        LogExportErrClasses_info(SimCore.ConfigInf);
        const std::string name = !empty(SimCore.Identifier)
                                     ? std::string("config_") + SimCore.Identifier + ".info"
                                     : std::string("config.info");
        const std::string path =
            join({SimCore.ProjectDir, logOrOutputDir(), SimCore.HostDir, name.c_str()});
        PathCreateWOFN(path.c_str());
        errno = 0;
        if (InfoWrite(SimCore.ConfigInf, path.c_str()) != 0) {
            outputFailed(EC_General, errno, "Failed to write config file '%s'", path.c_str());
            return -1;
        }
        InfoDelete(SimCore.ConfigInf);
        SimCore.ConfigInf = nullptr;
    }

    if (!empty(simCore.DumpPlugIFsDir)) {
        if (SimCore_CoSim.FMU_WritePlugIFs)
            SimCore_CoSim.FMU_WritePlugIFs(join({simCore.DumpPlugIFsDir, "PlugInterfaces"}).c_str(),
                                           SimCoreInfo.CompileTime);
        exit(0);
    }

    // The plug-in interface file is the vehicle's class's: checked when a test run's vehicle is
    // read (SimCore_Vehicle_Start), not here with the application's class, which names a truck's
    // file on a car's run.

    if (SimCore_Driver.Driver_Init_Finalize) SimCore_Driver.Driver_Init_Finalize();

    if ((simCore.BenchMode || !empty(simCore.DumpDictFName)) && AppStartInfo.TestRun == nullptr) {
        const char *tr = nullptr;
        if (SimCore.VhclClass == VhclClass_MCycle)
            tr = "ExamplesSPV/Straight/Brake";
        else if (SimCore.VhclClass == VhclClass_Car || SimCore.VhclClass == VhclClass_Truck)
            tr = !empty(simCore.DumpDictFName) ? "Examples/VehicleDynamics/Handling/LaneChange_ISO"
                                               : "Examples/VehicleDynamics/Braking/Braking";
        else
            LogErrF(EC_General, "No benchmark Test Run specified");
        if (tr) AppStartInfo.TestRun = strdup(tr);
    }

    // A failed distributed start-up switches the distributed simulation off and says why; the
    // program runs on alone.
    if (SimCore_CoSim.SimNet_Init_Finalize) (void)SimCore_CoSim.SimNet_Init_Finalize();
    if (SimCore_Driver.Measures_AddRTExpr) SimCore_Driver.Measures_AddRTExpr();

    if (Log_nError != e0) {
        if (!VK_RT_active && SimCore.StartupInf) SimCore_WriteTestRunEndInfo();
        return -1;
    }
    return 0;
}

void simCore_PlugIFs_Check(int vhclClass)
{
    if (simCore.BenchMode || !empty(simCore.DumpDictFName)) return;
    std::string name = "PlugInterfaces";
    if (vhclClass == VhclClass_MCycle) name += "-SPV";
    if (vhclClass == VhclClass_Truck) name += "-RVL";
    static std::vector<std::string> checked; // per program: the file does not age while it runs
    for (const std::string &c : checked)
        if (c == name) return;
    checked.push_back(name);
    const std::string project = join({SimCore.ProjectDir, "Plugins", name.c_str()});
    const std::string file =
        PathIsFile(project.c_str()) ? project : join({SimCore.InstallDir, "Plugins", name.c_str()});
    if (SimCore_CoSim.FMU_WritePlugIFs && SimCore_CoSim.FMU_PlugIFsOutdated &&
        SimCore_CoSim.FMU_PlugIFsOutdated(file.c_str()) > 0)
        SimCore_CoSim.FMU_WritePlugIFs(project.c_str(), SimCoreInfo.CompileTime);
}

int simCore_VhclClassOfDataSet(tInfo *inf)
{
    const char *ident = inf != nullptr ? iGetStrOpt(inf, "FileIdent", "") : "";
    if (ident == nullptr) ident = "";
    static const struct {
        const char *prefix;
        int vhclClass;
    } idents[] = {{"Vantorix-Car", VhclClass_Car},
                  {"Vantorix-Truck", VhclClass_Truck},
                  {"Vantorix-Motorcycle", VhclClass_MCycle}};
    for (const auto &i : idents)
        if (strncmp(ident, i.prefix, strlen(i.prefix)) == 0) return i.vhclClass;
    return SimCore.VhclClass;
}
