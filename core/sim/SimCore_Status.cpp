// Core status messages to the GUI: the ZID server start with the broker announcement and
// state texts, the GUI state code, and every status message on channel 2 ('ss2', 'ss3',
// 'dss', 'start', 'stop', 'si' ...) with the once-per-cycle sender that spaces them out. The
// periodic sender runs in the main loop and allocates nothing.
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Zid.h"
#include "core/sim/SimCore_Zid_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/sim/SimCore_TestRun.h"
#include "core/store/DStore.h"
#include "zid/Zids.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace simcore_zid;

namespace {

enum { Status_Channel = 2, Status_BufSize = 8 + ZidsAppMsgMax };

// The send buffer of the messages built here (main thread; the start and end threads send
// their few messages from buffers of their own).
unsigned char SendBuf[Status_BufSize];

char *AppClass;             // class text as built last
const char *AnnouncedClass; // class text announced last (== AppClass when current)

// Schedule of the periodic sender.
struct Schedule {
    bool first = true;          // no call yet
    double nextSS2 = -1;        // next periodic 'ss2' [s of Time.WC]
    double nextDSS = -1;        // next 'dss'
    double nextSS3 = -1;        // next periodic 'ss3'
    double lastSS3 = -1;        // time of the last 'ss3'
    int ss3State = -1;          // state sent in the last 'ss3'
    int ss3Err = 0, ss3Wrn = 0; // counts sent in the last 'ss3'
};
Schedule Sched;

const double SS2_Period = 0.128, DSS_Period = 0.512, SS3_Period = 1.024, SS3_MinGap = 0.064;
const double Eps = 1e-8;

// Value of a quantity of another module as a double; 0 when nobody declared it.
double quantValue(const char *name)
{
    tDDictGetFunc get = nullptr;
    void *var = DDictGetVar(name, nullptr, &get, nullptr);
    return var && get ? get(var) : 0.0;
}

// The driver model's adaption phase; 0 while none runs (or without a driver model).
int adaptPhase()
{
    return SimCore_Driver.Driver_GetAdaptPhase ? SimCore_Driver.Driver_GetAdaptPhase() : 0;
}

// The maneuver history into buf (NUL-terminated when size > 0); its length.
int historyText(char *buf, int size)
{
    if (SimCore_Driver.DrivMan_Hist2Str) return SimCore_Driver.DrivMan_Hist2Str(buf, size);
    if (buf && size > 0) buf[0] = '\0';
    return 0;
}

// Names of the I/O configurations of the application ("" without an application).
const char *ioListNames(char *buf, int selectedOnly)
{
    buf[0] = '\0';
    return SimCore_App.IO_ListNames ? SimCore_App.IO_ListNames(buf, selectedOnly) : buf;
}

bool inStart(int s)
{
    return s >= SCState_Start && s <= SCState_StartLastCycle;
}
bool inEnd(int s)
{
    return s >= SCState_End && s <= SCState_EndLastCycle;
}

} // namespace

const char *simcore_zid::guiPath(const char *path)
{
    if (path == nullptr) return "";
    return PathConvL2O(path);
}

// ---- ZID server set-up and announcement ----

void zid2log(const char *format, ...)
{
    char line[LOG_FMT_BUF_SIZE];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    Log("%s", line);
}

int SimCore_Zids_Init_First(int maxClients, int maxBacklog, int admMask)
{
    ZidSetLogger(zid2log);
    char dir[4096];
    snprintf(dir, sizeof dir, "%s/bin", SimCore.InstallDir ? SimCore.InstallDir : "");
    ZidsSetOption(ZidsOpt_Realtime, VK_RT_active, ZidsOpt_BrokerDirs, dir, 0);
    if (!simCore.ZidAvailable) ZidsSetOption(ZidsOpt_BrokerUseAsIs, 1, 0);

    // The server delivers data at most once per cycle.
    int stepsPerSec = 0;
    const double dt = simCore_Read_DeltaT(SimCore.SimParam, 1e-4, &stepsPerSec);
    const int rc = ZidsInit(maxClients, maxBacklog, admMask, dt > 0 ? 1.0 / dt : 0.0);
    if (rc != 0) {
        LogErrF(EC_General, "ZID: Init failed. %s (%d)", ZidStrError(rc), rc);
        return -1;
    }
    SimCore_Zid_SetStateInfo("Initialization is running ...");
    ZidsSetOption(ZidsOpt_RelaxedRedefs, 1, 0);

    const char *reason = nullptr;
    if (ZidsGetBrokerStatus(&reason) < 0) {
        LogErrF(EC_General, "ZID: Couldn't start broker daemon (%s)",
                reason ? reason : "not found");
        return -2;
    }
    return 0;
}

void SimCore_Zid_SetAppClass(const char *name)
{
    if (name == nullptr || name[0] == '\0') {
        switch (SimCore.VhclClass) {
        case VhclClass_MCycle:
            name = "Spiravel";
            break;
        case VhclClass_Truck:
            name = "Ravelton";
            break;
        default:
            name = "Vantorix";
            break;
        }
    }
    const size_t n = strlen(name) + sizeof ":Version=14.0";
    char *text = static_cast<char *>(malloc(n));
    if (text == nullptr) return;
    snprintf(text, n, "%s:Version=%s", name, "14.0");
    // The old text may still be the one announced; it is only compared, never read again.
    free(AppClass);
    AppClass = text;
}

const char *SimCore_Zid_GetAppClass(void)
{
    return AppClass;
}

void SimCore_Zid_SetStateInfo(const char *text)
{
    if (AppClass != nullptr && AnnouncedClass == AppClass) {
        ZidsSetInfo(nullptr, nullptr, text);
        return;
    }
    if (AppClass == nullptr) SimCore_Zid_SetAppClass(nullptr);
    ZidsSetInfo(AppClass, AppStartInfo.AppVersion ? AppStartInfo.AppVersion : "", text);
    AnnouncedClass = AppClass;
}

// ---- GUI state code ----

int simCore_Zid_VK2GUI_State_Set(void)
{
    if (simCore.InEmergencyLoop) return -6;
    const int s = SimCore.State;
    if (s == SCState_Simulate) return AppStartInfo.AdaptionRun && adaptPhase() != 0 ? -5 : 0;
    if (s == SCState_Pause) return -8;
    if (s == SCState_Idle) return -2;
    if (s == SCState_Init) return -10;
    if (inStart(s) || inEnd(s)) {
        if (AppStartInfo.AdaptionRun) return -5;
        if (AppStartInfo.ModelCheck) return -4;
        return inStart(s) ? -1 : -3;
    }
    return -2;
}

// Status code of 'ss3'.
static int ss3Code(int s)
{
    if (s == SCState_Idle) return 1;
    if (inStart(s)) return 2;
    if (s == SCState_Simulate) return 3;
    if (s > SCState_End && s <= SCState_EndLastCycle) return 4;
    return 0;
}

// ---- periodic sender ----

// Advances t in steps of period until it lies after now.
static double advance(double t, double now, double period)
{
    if (t <= now) t += std::floor((now - t) / period + 1.0) * period;
    while (t <= now) t += period; // rounding
    return t;
}

int SimCore_ZidMsg_Send(double /*timeGlobal*/, uint64_t /*cycle*/)
{
    const double now = SimCore.TimeWC;
    if (Sched.first) {
        Sched.first = false;
        Sched.nextSS2 = std::max(0.0, now + 0.01 - Eps);
        Sched.nextDSS = std::max(0.0, now + 0.03 - Eps);
        Sched.nextSS3 = now + SS3_Period - Eps;
    }

    if (Sched.nextSS2 < 0) Sched.nextSS2 = now + SS2_Period - Eps;
    if (now >= Sched.nextSS2) {
        Sched.nextSS2 = advance(Sched.nextSS2, now, SS2_Period);
        SimCore_ZidSend_SimState();
        simCore.ZidForceSend = 0;
    } else if (simCore.ZidForceSend) {
        SimCore_ZidSend_SimState();
        simCore.ZidForceSend = 0;
    }

    if (Sched.nextDSS < 0) Sched.nextDSS = now + DSS_Period - Eps;
    if (now >= Sched.nextDSS) {
        Sched.nextDSS = advance(Sched.nextDSS, now, DSS_Period);
        SimCore_ZidSend_DStoreState();
    }

    // 'ss3' on every state change; besides, the error and warning counts reach the GUI within
    // 0.064 s of a change and at least every 1.024 s.
    const bool countsChanged =
        Log_nError.load() != Sched.ss3Err || Log_nWarn.load() != Sched.ss3Wrn;
    if (SimCore.State != Sched.ss3State || now >= Sched.nextSS3 ||
        (countsChanged && now - Sched.lastSS3 >= SS3_MinGap)) {
        SimCore_ZidSend_SimState3();
        Sched.nextSS3 = advance(Sched.nextSS3, now, SS3_Period);
    }

    if (SimCore.State == SCState_StartWaitAnim) SimCore_GPUSensor_Schedule();
    return 0;
}

void simCore_ZidStatus_Reset(void)
{
    Sched = Schedule{};
    simCore.ZidForceSend = 0;
    free(AppClass);
    AppClass = nullptr;
    AnnouncedClass = nullptr;
}

// ---- the status messages ----

void SimCore_ZidSend_SimState(void)
{
    unsigned char m[40];
    memset(m, 0, sizeof m);
    putTag(m, "ss2");
    putFloat(m + 8, SimCore.Time);
    putFloat(m + 12, quantValue("Vhcl.Distance"));
    put32(m + 16, uint32_t(simCore_Zid_VK2GUI_State_Set()));
    if (!AppStartInfo.ModelCheck) {
        put32(m + 20, uint32_t(int(quantValue("DM.Long.ManIdx"))));
        put32(m + 24, uint32_t(int(quantValue("DM.Long.StepIdx"))));
        put32(m + 28, uint32_t(int(quantValue("DM.Lat.ManIdx"))));
        put32(m + 32, uint32_t(int(quantValue("DM.Lat.StepIdx"))));
        m[37] = static_cast<unsigned char>(
            SimCore_Driver.DMan_CheckCombined ? SimCore_Driver.DMan_CheckCombined() : 0);
    }
    m[36] = SimCore.State == SCState_StartWaitAnim && AnmWaitMsg_SimNo == int(SimCore.StartNo);
    ZidsSendAppMsg(Status_Channel, m, int(sizeof m));
}

void SimCore_ZidSend_SimState3(void)
{
    unsigned char m[24];
    putTag(m, "ss3");
    const int nErr = Log_nError.load(), nWrn = Log_nWarn.load();
    put32(m + 8, uint32_t(nErr));
    put32(m + 12, uint32_t(nWrn));
    put32(m + 16, uint32_t(Log_nLog.load()));
    put32(m + 20, uint32_t(ss3Code(SimCore.State)));
    ZidsSendAppMsg(Status_Channel, m, int(sizeof m));
    Sched.ss3State = SimCore.State;
    Sched.ss3Err = nErr;
    Sched.ss3Wrn = nWrn;
    Sched.lastSS3 = SimCore.TimeWC;
}

void SimCore_ZidSend_DStoreState(void)
{
    if (simCore.InEmergencyLoop) return;
    int64_t size = 0, buffered = 0, written = 0;
    int rate = 0, active = 0;
    if (SimCore.DStore)
        DStoreExtSaveStatus(SimCore.DStore, &size, &buffered, &written, &rate, &active);
    unsigned char m[40];
    memset(m, 0, sizeof m);
    putTag(m, "dss");
    put64(m + 8, uint64_t(size));
    put64(m + 16, uint64_t(buffered));
    put64(m + 24, uint64_t(written));
    put32(m + 32, uint32_t(rate));
    m[36] = active != 0;
    ZidsSendAppMsg(Status_Channel, m, int(sizeof m));
}

int SimCore_ZidSend_DStoreSimEnd(void * /*store*/, int discarded, int64_t size, int nFile,
                                 const char *fname)
{
    // Called by the result writer; it has a buffer of its own.
    unsigned char m[Status_BufSize];
    putTag(m, "dsse");
    put64(m + 8, uint64_t(size));
    put32(m + 16, uint32_t(nFile));
    m[20] = discarded != 0;
    const char *name = guiPath(fname);
    int n = int(strnlen(name, ZidsAppMsgMax - 21));
    memcpy(m + 21, name, size_t(n));
    ZidsSendAppMsg(Status_Channel, m, 21 + n);
    return 0;
}

void SimCore_ZidSend_SimStart(void)
{
    unsigned char m[24];
    putTag(m, "start");
    put32(m + 8, 0);
    put32(m + 12, SimCore.StartNo);
    putDouble(m + 16, SimCore.StartTimeWC);
    ZidsSendAppMsg(Status_Channel, m, int(sizeof m));
}

void SimCore_ZidSend_SimStop(void)
{
    // Sent by the end thread. The data updates the GUIs lost in the run are counted first.
    ZidsLogDataDrops();
    static unsigned char m[ZidsAppMsgMax];
    memset(m, 0, 28);
    putTag(m, "stop");
    putFloat(m + 8, TimeGlobal);
    putFloat(m + 12, SimCore.Time);
    putFloat(m + 16, quantValue("Vhcl.Distance"));
    m[20] = static_cast<unsigned char>(simCore_Zid_VK2GUI_State_Set());
    m[21] = simCore.EndState;
    m[22] = Log_nError.load() > SimCore.StartErrCount;
    m[23] = static_cast<unsigned char>(SimCore.DStore ? DStoreGetFileCount(SimCore.DStore) : 0);
    MsgBuf b(m, int(sizeof m));
    b.len = 28;
    b.text(SimCore_GetInitialOutPath());
    int hist = 0;
    if (b.len < b.cap) {
        hist = historyText(reinterpret_cast<char *>(m + b.len), b.cap - b.len);
        if (hist < 0) hist = 0;
        if (hist > b.cap - b.len - 1) hist = b.cap - b.len - 1;
    }
    ZidsSendAppMsg(Status_Channel, m, b.len + hist);
}

void SimCore_ZidSend_si(void)
{
    MsgBuf m(SendBuf, ZidsAppMsgMax);
    putTag(SendBuf, "si");
    m.len = 8;
    m.text("14.0");
    m.text(AppStartInfo.AppVersion);
    m.text(AppStartInfo.AppBuildVersion);
    m.text("win32");
    m.text(SimCoreInfo.CompileTime);
    char ioNames[1024];
    m.text(VK_RT_active ? ioListNames(ioNames, 0) : "");
    m.text(VK_RT_active ? ioListNames(ioNames, 1) : "");
    char exe[4096];
    if (PathOfExecutable(exe, int(sizeof exe)) != 0)
        snprintf(exe, sizeof exe, "%s", simCore.Argc > 0 && simCore.Argv ? simCore.Argv[0] : "");
    m.text(exe);
    m.text(simCore.WorkDir);
    m.text("");
    // The program's arguments, one per line.
    for (int i = 1; i < simCore.Argc && simCore.Argv && simCore.Argv[i]; i++) {
        if (i > 1) m.bytes("\n", 1);
        m.bytes(simCore.Argv[i], int(strlen(simCore.Argv[i])));
    }
    m.zero(1);
    for (int i = 0; i < simCore.OptionCount && simCore.Options && simCore.Options[i]; i++) {
        if (i > 0) m.bytes(" ", 1);
        m.bytes(simCore.Options[i], int(strlen(simCore.Options[i])));
    }
    m.zero(2);
    ZidsSendAppMsg(Status_Channel, SendBuf, m.len);

    unsigned char m2[16];
    putTag(m2, "si2");
    int v1 = 0, v2 = 0;
    if (SimCore_Driver.Driver_GetVersions) SimCore_Driver.Driver_GetVersions(&v1, &v2);
    put32(m2 + 8, uint32_t(v1));
    put32(m2 + 12, uint32_t(v2));
    ZidsSendAppMsg(Status_Channel, m2, int(sizeof m2));
}

void SimCore_ZidSend_sci(void)
{
    MsgBuf m(SendBuf, ZidsAppMsgMax);
    putTag(SendBuf, "sci");
    m.len = 8;
    m.text(AppStartInfo.AppCompileTime);
    m.text(AppStartInfo.AppCompileUser);
    m.text(AppStartInfo.AppCompileSystem);
    const char *const *flags = AppStartInfo.AppCompileFlags;
    for (int i = 0; flags && flags[i]; i++) {
        if (i > 0) m.bytes(" ", 1);
        m.bytes(flags[i], int(strlen(flags[i])));
    }
    ZidsSendAppMsg(Status_Channel, SendBuf, m.len);
}

void SimCore_ZidSend_scl(void)
{
    putTag(SendBuf, "scl");
    int len = 8;
    const char *const *libs = AppStartInfo.AppLibs;
    // Whole entries only: the list ends before the first one that would not fit.
    for (int i = 0; libs && libs[i]; i++) {
        const int n = int(strlen(libs[i])) + (i > 0);
        if (len + n > ZidsAppMsgMax) break;
        if (i > 0) SendBuf[len] = '\n';
        memcpy(SendBuf + len + (i > 0), libs[i], size_t(n - (i > 0)));
        len += n;
    }
    ZidsSendAppMsg(Status_Channel, SendBuf, len);
}

// A log path as the GUI shows it: the part after the output directory, or without a
// leading "../".
static const char *shortLogPath(const char *path, const char *pattern)
{
    path = guiPath(path);
    const char *p = pattern && *pattern ? strstr(path, pattern) : nullptr;
    if (p != nullptr) {
        p += strlen(pattern);
        if (*p == '/') p++;
        return p;
    }
    return strncmp(path, "../", 3) == 0 ? path + 3 : path;
}

void SimCore_ZidSend_slog(void)
{
    MsgBuf m(SendBuf, ZidsAppMsgMax);
    putTag(SendBuf, "slog");
    m.len = 8;
    const char *pattern = SimCore.OutputDir ? SimCore.OutputDir : "";
    m.text(shortLogPath(SimCore.LogFName, pattern));
    m.text(shortLogPath(SimCore.SysLogFName, pattern));
    m.text(""); // no alternative output-directory pattern
    m.text(SimCore.OutputDir);
    ZidsSendAppMsg(Status_Channel, SendBuf, m.len);
}

void SimCore_ZidSend_DrvAdaptPhase(const char *text)
{
    unsigned char m[21 + 64];
    putTag(m, "das");
    putFloat(m + 8, SimCore.Time);
    putFloat(m + 12, quantValue("Vhcl.Distance"));
    put32(m + 16, uint32_t(adaptPhase()));
    const int n = text ? int(strnlen(text, 63)) : 0;
    if (n > 0) memcpy(m + 20, text, size_t(n));
    m[20 + n] = 0;
    ZidsSendAppMsg(Status_Channel, m, 21 + n);
}

void SimCore_ZidSend_Snapshot(int ok)
{
    // Sent by the end thread.
    static unsigned char m[ZidsAppMsgMax];
    const char *local = SimCore.SnapshotFName ? SimCore.SnapshotFName : "";
    const char *gui = guiPath(local);
    const int maxPath = ZidsAppMsgMax - 29;
    const int nLocal = int(strnlen(local, size_t(maxPath)));
    const int nGui = int(strnlen(gui, size_t(maxPath)));
    memset(m, 0, size_t(29 + std::max(nLocal, nGui)));
    putTag(m, "smr");
    putFloat(m + 8, SimCore.Time);
    put32(m + 12, SimCore.StartNo);
    m[16] = ok != 0;
    memcpy(m + 24, gui, size_t(nGui));
    ZidsSendAppMsg(Status_Channel, m, 29 + nLocal);
}

void SimCore_ZidSend_TriggerPoint(const char *name, double a, double b, double c)
{
    unsigned char m[25 + 64];
    putTag(m, "dst");
    putFloat(m + 8, a);
    putFloat(m + 12, SimCore.Time);
    putFloat(m + 16, b);
    putFloat(m + 20, c);
    const int n = name ? int(strnlen(name, 63)) : 0;
    if (n > 0) memcpy(m + 24, name, size_t(n));
    m[24 + n] = 0;
    ZidsSendAppMsg(Status_Channel, m, 25 + n);
}

void SimCore_ZidSend_IOConfig(void)
{
    MsgBuf m(SendBuf, ZidsAppMsgMax);
    putTag(SendBuf, "sioc");
    m.len = 8;
    char names[1024];
    m.text(ioListNames(names, 0));
    m.zero(1);
    ZidsSendAppMsg(Status_Channel, SendBuf, m.len);
}
