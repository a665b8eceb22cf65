// ZID command dispatcher of the core: the application messages of the GUI, test automation,
// the visualisation and the GPU-sensor programs (channel 1 animation and GPU-sensor control,
// channel 2 text commands, channel 5 instruments). Every message is outside input: lengths and
// terminators are checked before a field is read, and the message is never written to.
#include "core/sim/SimCore_Anim.h"
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_TestRun.h"
#include "core/sim/SimCore_Zid.h"
#include "core/sim/SimCore_Zid_Internal.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/expr/QuantAudit.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "core/store/DStore.h"
#include "zid/Zids.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace simcore_zid;

int AnmWaitMsg_SimNo = -1;

namespace {

int FSTxWarned;     // the fail-safe-tester warning was given
int nZidTestQuants; // ZID dictionary test quantities declared by "adm"
int iDummy;         // their shared storage

enum { Ch_Anim = 1, Ch_Cmd = 2, Ch_Instr = 5 };
enum { LogMsg_MaxLen = 2032 };      // a "Log" text ends at byte 2031 at the latest
enum { ZidTestQuants_Max = 10000 }; // "adm" test quantities at most

// ---- reading a message ----

// True when the message begins with tag and a NUL byte ("adm" matches "adm\0...").
bool tagIs(const char *d, int len, const char *tag)
{
    const int n = int(strlen(tag));
    return len > n && memcmp(d, tag, size_t(n) + 1) == 0;
}

// True when the message begins with the characters of tag.
bool tagStarts(const char *d, int len, const char *tag)
{
    const int n = int(strlen(tag));
    return len >= n && memcmp(d, tag, size_t(n)) == 0;
}

// The NUL-terminated text at *pos inside the message; *pos moves behind it. NULL when the text
// would not end inside the message.
const char *textAt(const char *d, int len, int *pos)
{
    if (*pos >= len) return nullptr;
    const void *end = memchr(d + *pos, 0, size_t(len - *pos));
    if (end == nullptr) return nullptr;
    const char *t = d + *pos;
    *pos = int(static_cast<const char *>(end) - d) + 1;
    return t;
}

// Tag text of a message for log lines: the first at most 8 printable characters.
void msgTagText(const char *d, int len, char out[9])
{
    int n = 0;
    while (n < 8 && n < len && (unsigned char)d[n] >= 32 && (unsigned char)d[n] <= 126) {
        out[n] = d[n];
        n++;
    }
    out[n] = '\0';
}

void msgHex(const char *d, int len, char out[25])
{
    int o = 0;
    out[0] = '\0';
    for (int i = 0; i < 8 && i < len; i++)
        o += snprintf(out + o, size_t(25 - o), i ? " %02x" : "%02x", (unsigned char)d[i]);
}

// A message of a known kind whose fields do not fit its length: reported, then taken so that
// nobody else acts on it.
int malformed(int channel, const char *d, int len)
{
    char hex[25], txt[9];
    msgHex(d, len, hex);
    msgTagText(d, len, txt);
    LogWarnF(EC_Sim, "Malformed ZID msg %s ('%s'), len=%d, ch=%d", hex, txt, len, channel);
    return 0;
}

// ---- channel 1 ----

// Visualisation client greeting: the scene, then whether a run is going on.
void animGreeting(int sender)
{
    const int s = SimCore.State;
    // While a start runs the start thread fills the tables: nothing is read from them.
    if (s != SCState_Start && s != SCState_StartWait && s != SCState_StartWaitAnim) {
        SimCore_Anim_SendCmd(AnimCmd_SuppressAnim, sender);
        SimCore_Anim_SendTestRunInfo(sender);
        SimCore_Anim_SendMsgs(sender);
        SimCore_Anim_SendCmd(AnimCmd_GeoComplete, sender);
    }
    SimCore_Anim_SendCmd(s == SCState_Simulate || s == SCState_Pause ? AnimCmd_SimStarted
                                                                     : AnimCmd_SimStopped,
                         sender);
}

bool testRunNameSet(void)
{
    return SimCore.TestRunName != nullptr && SimCore.TestRunName[0] != '\0';
}

// Animation-wait sync (1001): a client is ready or estimates when it will be.
void animWaitSync(int kind, int value, int sender)
{
    const int s = SimCore.State;
    const bool timely =
        (s == SCState_Start || s == SCState_StartWait || s == SCState_StartWaitAnim) &&
        !(s == SCState_StartWaitAnim && SimCore.NextState == SCState_StartSim);
    if (!timely) {
        if (logOn(SCLog_AnmWait))
            Log("AnmWait: Untimely sync message %d/%s from ZID client %s, ignored\n", kind,
                kind == 0   ? "ready"
                : kind == 1 ? "wait"
                            : "unknown",
                SimCore_AnmWait_GetClientName(sender));
        return;
    }
    AnmWaitMsg_SimNo = int(SimCore.StartNo);
    tGPUSensor *gs = simCore_GPUSensor_Find(sender);
    if (kind == 0) {
        if (gs != nullptr) {
            if (logOn(SCLog_AnmWait)) Log("AnmWait: GPUSensor A%d ready\n", sender);
            if (!SimCore_GPUSensor_IsRogue(sender))
                SimCore_GPUSensor_SetStateByZidID(sender, GPUSensor_Ready);
        } else {
            SimCore_AnmWait_Deregister(sender);
        }
    } else if (kind == 1) {
        const double secs = value / 10.0;
        if (gs != nullptr) {
            if (logOn(SCLog_AnmWait))
                Log("AnmWait: GPUSensor A%d estimates to be ready in %g seconds\n", sender, secs);
            if (!SimCore_GPUSensor_IsRogue(sender)) SimCore_AnmWait_ExtendTimeout(secs);
        } else {
            if (logOn(SCLog_AnmWait))
                Log("AnmWait: ZID client %s estimates to be ready in %g seconds\n",
                    SimCore_AnmWait_GetClientName(sender), secs);
            SimCore_AnmWait_Register(sender);
            SimCore_AnmWait_ExtendTimeout(secs);
        }
    }
    SimCore_ZidMsg_ForceSend();
}

// Video-data-stream synchronisation request (1002).
void syncVDS(const char *d)
{
    if (VK_RT_active) return;
    float timeout;
    double runUntil;
    memcpy(&timeout, d + 4, 4);
    memcpy(&runUntil, d + 8, 8);
    SimCore.SyncVDSTargetTime = runUntil;
    SimCore.SyncVDSTimeout = timeout;
    if (logOn(SCLog_SyncVDS))
        Log("SyncVDS: Msg, Time=%g, RunUntil=%g, Timeout=%g\n", SimCore.Time, runUntil,
            double(timeout));
    // Outside Simulate the synchronisation stops; the stored times stay, so that a message of
    // a start takes effect when the start's last cycle restarts the synchronisation.
    if (SimCore.State == SCState_Simulate)
        SimCore_SyncVDS_Restart();
    else
        SimCore.SyncVDSMode = 0;
}

int logMessage(int channel, const char *d, int len);

int evalChannel1(const char *d, int len, int sender)
{
    if (len < 2) return -1;
    const int id = int(get16(d));
    switch (id) {
    case 1000:
        if (testRunNameSet()) animGreeting(sender);
        return 0;
    case 1001:
        if (len < 6) return malformed(Ch_Anim, d, len);
        animWaitSync(int(get16(d + 2)), int(get16(d + 4)), sender);
        return 0;
    case 1002:
        if (len < 16) return malformed(Ch_Anim, d, len);
        syncVDS(d);
        return 0;
    case 1003: {
        if (len < 8) return malformed(Ch_Anim, d, len);
        int32_t port;
        memcpy(&port, d + 3, 4);
        int pos = 7;
        const char *host = textAt(d, len, &pos);
        if (host == nullptr) return malformed(Ch_Anim, d, len);
        const char *kind = textAt(d, len, &pos);
        SimCore_GPUSensor_Register(host, port, (unsigned char)d[2], sender,
                                   kind && strcmp(kind, "VDS") == 0 ? GPUSensor_CameraRSI
                                                                    : GPUSensor_None);
        return 0;
    }
    case 1004:
    case 1005:
    case 1007:
    case 1009:
    case 1014:
        return SimCore_GPUSensor_ZidMsg_Eval(d, len, sender) == 0 ? 0 : -1;
    case 1006:
    case 1008:
    case 1010:
    case 1013:
    case 1015:
        SimCore_GPUSensor_ZidMsg_Error(d, len, sender);
        return 0;
    case 1020:
        return logMessage(Ch_Anim, d + 2, len - 2);
    default:
        return -1;
    }
}

// ---- channel 2 ----

// "Log" message: a line of the log, or a warning or error of a class.
int logMessage(int channel, const char *d, int len)
{
    if (len < 4) return malformed(channel, d, len);
    char buf[LogMsg_MaxLen];
    const int n = len < LogMsg_MaxLen ? len : LogMsg_MaxLen;
    memcpy(buf, d, size_t(n));
    buf[n - 1] = '\0'; // a sender ends its text with NUL; the last byte is cut in any case
    const char *kind = buf + 3;
    if (kind[0] == '\0' || kind[0] == ' ') {
        if (n <= 8) return malformed(channel, d, len);
        const size_t tl = strlen(buf + 8);
        Log(tl > 0 && buf[8 + tl - 1] == '\n' ? "%s" : "%s\n", buf + 8); // one whole line
        return 0;
    }
    const bool wrnF = strncmp(kind, "WrnF", 4) == 0, errF = strncmp(kind, "ErrF", 4) == 0;
    const bool wrn = !wrnF && strncmp(kind, "Wrn", 3) == 0,
               err = !errF && strncmp(kind, "Err", 3) == 0;
    if (!(wrnF || errF || wrn || err)) return -1;
    if (n < ((wrnF || errF) ? 13 : 12)) return malformed(channel, d, len);
    const unsigned cls = get32(buf + 8);
    if (wrnF) LogWarnF(cls, "%s", buf + 12);
    if (errF) LogErrF(cls, "%s", buf + 12);
    if (wrn) LogWarn(cls);
    if (err) LogErr(cls);
    return 0;
}

// "adm": ZID dictionary test quantities, declared in the ZID dictionary only. Their number is
// bounded: a client must not make the core allocate without end.
void zidTestQuants(int n)
{
    char name[32];
    if (n > 0 && n > ZidTestQuants_Max - nZidTestQuants) {
        LogWarnF(EC_Sim, "Zid: at most %d test quantities, %d more refused", ZidTestQuants_Max,
                 n - (ZidTestQuants_Max - nZidTestQuants));
        n = ZidTestQuants_Max - nZidTestQuants;
    }
    for (; n > 0; n--) {
        snprintf(name, sizeof name, "%s.%d", "Zid", nZidTestQuants);
        // A refused declaration (the dictionary is full) ends the request.
        if (ZidsDefInt(name, "-", 0, 0, &iDummy) != 0) break;
        Log("Zid: '%s' add (%d)\n", name, nZidTestQuants);
        nZidTestQuants++;
    }
    for (; n < 0 && nZidTestQuants > 0; n++) {
        nZidTestQuants--;
        snprintf(name, sizeof name, "%s.%d", "Zid", nZidTestQuants);
        ZidsUndef(name);
        Log("Zid: '%s' remove (%d)\n", name, nZidTestQuants);
    }
    ZidsReady();
}

// "Kl15": ignition on, off, or toggled.
void kl15(const char *d, int len)
{
    if (!SimCore_Driver.SetKl15) return;
    const char c = len > 4 ? d[4] : 0;
    if (c == '1')
        SimCore_Driver.SetKl15(1);
    else if (c == '0')
        SimCore_Driver.SetKl15(0);
    else // toggle the vehicle's present state
        SimCore_Driver.SetKl15(SimCore_Driver.Kl15 && SimCore_Driver.Kl15() ? 0 : 1);
}

// "VhclOp": the vehicle operator through the maneuver control's quantities.
void vhclOp(signed char v)
{
    tDDictSetFunc setActive = nullptr, setState = nullptr;
    void *active = DDictGetVar("DM.OperatorActive", nullptr, nullptr, &setActive);
    void *state = DDictGetVar("DM.OperationState_trg", nullptr, nullptr, &setState);
    if (active && setActive) setActive(v == 0 ? 0.0 : 1.0, active);
    if (v == 0 || v == 1) return;
    if (state && setState) setState(v <= 9 ? v - 2 : v - 5, state);
}

int simStart(const char *d, int len)
{
    if (len < 16) return malformed(Ch_Cmd, d, len);
    const char *t[6] = {};
    int pos = 16;
    for (int i = 0; i < 6 && pos < len; i++)
        if ((t[i] = textAt(d, len, &pos)) == nullptr) return malformed(Ch_Cmd, d, len);
    int32_t hist = int32_t(get32(d + 12));
    SimCore_ZidMsg_Eval_SimStart(t[0], t[1], t[2], t[3], t[5], (signed char)d[9],
                                 (unsigned char)d[8], hist);
    return 0;
}

void tacc(const char *d)
{
    const unsigned den = get16(d + 8), x = get16(d + 10), y = get16(d + 12);
    if (den != 0) {
        SimCore.TAccel = double(x) / den;
        SimCore.TAccelIdle = double(y) / den;
    }
    if (SimCore.State == SCState_Simulate) {
        if (x == 0) SimCore_State_Set(SCState_Pause);
    } else if (SimCore.State == SCState_Pause) {
        if (x == 0)
            SimCore_State_Set(SCState_Pause);
        else
            SimCore_State_Set(SimCore.VhclReconfig ? SCState_Start : SCState_Simulate);
    }
}

int reconf(const char *d, int len)
{
    if (len < 17) return malformed(Ch_Cmd, d, len);
    int pos = 16;
    const char *fname = textAt(d, len, &pos);
    if (fname == nullptr) return malformed(Ch_Cmd, d, len);
    const int s = SimCore.State;
    if ((s != SCState_Simulate && s != SCState_Pause) || AppStartInfo.ModelCheck) {
        LogErrF(EC_General, "Reconfiguration only allowed during simulation");
        return 0;
    }
    if (SimCore.VhclClass == VhclClass_Generic) {
        LogErrF(EC_General, "Reconfiguration not supported for this vehicle class");
        return 0;
    }
    char *copy = strdup(fname);
    if (copy == nullptr) return 0;
    free(SimCore.ReconfVhclFName);
    SimCore.ReconfVhclFName = copy;
    SimCore.ReconfOffset[0] = getFloat(d + 8);
    SimCore.ReconfOffset[1] = getFloat(d + 12);
    SimCore.VhclReconfig = 1;
    if (s == SCState_Simulate) SimCore_State_Set(SCState_Start);
    return 0;
}

void dsStart(int32_t history, int32_t follow)
{
    if (SimCore.DStore == nullptr || DStoreActive(SimCore.DStore)) return;
    if (SimCore.State != SCState_Simulate) {
        if (history == 0) return;
        follow = 0;
    }
    if (DStoreSaveBegin(SimCore.DStore, history, follow) != 0)
        LogErrF(EC_General, "Start data storing failed");
}

int restart(const char *d, int len)
{
    const int n = (unsigned char)d[10];
    std::vector<char *> args;
    args.reserve(size_t(n) + 1);
    int pos = 11;
    for (int i = 0; i < n; i++) {
        const char *t = textAt(d, len, &pos);
        if (t == nullptr) return malformed(Ch_Cmd, d, len);
        args.push_back(const_cast<char *>(t));
    }
    args.push_back(nullptr);
    // The arguments are copied by the request.
    SimCore_Restart(d[8] != 0, args.data());
    return 0;
}

void shutdownLine(const char *what, int quick)
{
    LogSpecialH(LogKind_Info, 0, "SHUTDOWN", "Vantorix %sshutdown%s initiated\n",
                quick ? "quick " : "", what);
    SimCore_Initiate_Shutdown(quick, nullptr, nullptr, nullptr, nullptr);
}

int debugCmd(const char *d, int len)
{
    // The sub-command fills bytes 8-15 ("dumpdict" without a NUL of its own).
    if (len >= 16 && memcmp(d + 8, "dumpdict", 8) == 0) {
        DDictInfoPrint();
        return 0;
    }
    if (len >= 13 && memcmp(d + 8, "tstop", 5) == 0) {
        int pos = 16;
        const char *num = len > 16 ? textAt(d, len, &pos) : nullptr;
        if (num == nullptr) return malformed(Ch_Cmd, d, len);
        // the time as the option "-tstop" takes it: a finite number as the parameter readers
        // read one; another text ("abc" read as 0 would end the run at once) is refused
        double t = 0;
        if (iTextNumber(num, &t) != 1 || !std::isfinite(t)) {
            LogWarnF(EC_Sim, "Debug command 'tstop': '%s' is no number of seconds, ignored", num);
            return 0;
        }
        simCore.TStop = t;
        return 0;
    }
    return len > 8 ? -1 : malformed(Ch_Cmd, d, len);
}

void ping(const char *d, int len, int sender)
{
    std::vector<char> reply(d, d + len);
    reply[1] = 'o';
    ZidsSendAppMsgTo(Ch_Cmd, reply.data(), len, sender);
}

void tping(const char *d, int sender)
{
    char reply[16];
    memcpy(reply, d, 16);
    reply[2] = 'o';
    double t;
    memcpy(&t, d + 8, 8);
    const double dt = std::floor(SysGetTime() * 1e6 - t);
    memcpy(reply + 8, &dt, 8);
    ZidsSendAppMsgTo(Ch_Cmd, reply, 16, sender);
}

int evalChannel2(const char *d, int len, int sender)
{
    if (len < 1) return -1;
    if (d[0] == 'i' && len > 8 && SimCore_IFValMsg_Eval(d, len, 1) == 0) return 0;

    if (tagIs(d, len, "adm")) {
        if (len < 12) return malformed(Ch_Cmd, d, len);
        zidTestQuants(int32_t(get32(d + 8)));
        return 0;
    }
    if (tagIs(d, len, "rsi")) {
        SimCore_ZidSend_si();
        SimCore_ZidSend_slog();
        SimCore_ZidSend_sci();
        SimCore_ZidSend_scl();
        const int gui = _GuiCmd_GetGuiClient();
        if (gui <= 0 || !ZidsClientUp(gui)) _GuiCmd_SetGuiClient(sender);
        return 0;
    }
    if (tagIs(d, len, "rsi_sl")) {
        SimCore_ZidSend_si();
        SimCore_ZidSend_sci();
        SimCore_ZidSend_scl();
        _GuiCmd_SetGuiClient(sender);
        return 0;
    }
    if (tagStarts(d, len, "Kl15")) {
        kl15(d, len);
        return 0;
    }
    if (tagIs(d, len, "VhclOp")) {
        if (len < 9) return malformed(Ch_Cmd, d, len);
        vhclOp((signed char)d[8]);
        return 0;
    }
    if (tagStarts(d, len, "startup")) {
        SimCore_GPUSensor_CopyStartupInfo(d, len);
        return 0;
    }
    if (tagIs(d, len, "dpools")) {
        if (len < 10) return malformed(Ch_Cmd, d, len);
        SimCore_Msg2DataPools(d, len);
        return 0;
    }
    if (tagIs(d, len, "simprep")) {
        SimStartPrepare();
        return 0;
    }
    if (tagStarts(d, len, "simstart")) return simStart(d, len);
    if (tagIs(d, len, "Stop")) {
        simCore.EndState = 1;
        SimCore_Initiate_Stop(len > 8 && d[8] != 0);
        return 0;
    }
    if (tagIs(d, len, "tacc")) {
        if (len < 14) return malformed(Ch_Cmd, d, len);
        tacc(d);
        return 0;
    }
    if (tagIs(d, len, "reconf")) return reconf(d, len);
    if (tagStarts(d, len, "dsstart")) {
        if (len < 16) return malformed(Ch_Cmd, d, len);
        dsStart(int32_t(get32(d + 8)), int32_t(get32(d + 12)));
        return 0;
    }
    if ((len == 6 || len >= 9) && tagStarts(d, len, "dsstop")) {
        if (SimCore.DStore && DStoreActive(SimCore.DStore))
            DStoreSaveEnd(SimCore.DStore, len >= 9 ? d[8] : 0);
        return 0;
    }
    if (tagIs(d, len, "dspath") && len >= 9) {
        std::vector<char> fmt(d + 8, d + len);
        fmt.back() = '\0'; // the last byte ends the text
        if (!SimCore_ResultPathAllowed(fmt.data())) {
            LogWarnF(EC_Sim, "Result path '%s' refused: it leaves the project directory",
                     fmt.data());
            return 0;
        }
        SimCore_SetOutPathFormat(fmt.data());
        return 0;
    }
    if (tagStarts(d, len, "adtf") && simCore.InEmergencyLoop) return 0;
    if (len >= 12 && tagStarts(d, len, "DVA")) {
        if (tagIs(d, len, "DVAWR")) {
            DVA_HandleWriteRequest(d, len);
            return 0;
        }
        if (tagStarts(d, len, "DVAwr")) {
            DVA_HandleWriteRequest_VK6(d, len);
            return 0;
        }
        if (tagStarts(d, len, "DVArd")) {
            // The request names its reply channel at 8 and begins its list at 16.
            if (DVA_HandleReadRequestFrom(d, len, sender) < 0) return malformed(Ch_Cmd, d, len);
            return 0;
        }
        return -1;
    }
    if (tagStarts(d, len, "DM"))
        return SimCore_Driver.DrivMan_ZidMsg_Eval
                   ? SimCore_Driver.DrivMan_ZidMsg_Eval(Ch_Cmd, d, len)
                   : -1;
    if (tagStarts(d, len, "Log")) return logMessage(Ch_Cmd, d, len);
    if (tagIs(d, len, "qaudit")) {
        QuantAudit_EvalMsg(d, len);
        return 0;
    }
    if (tagIs(d, len, "guicmd")) {
        _GuiCmd_ForwardCommand(d, len, sender);
        return 0;
    }
    if (tagIs(d, len, "guires")) {
        _GuiCmd_ForwardResult(d, len, sender);
        return 0;
    }
    if (tagIs(d, len, "quit") && len >= 10) {
        shutdownLine("", d[8] != 0);
        return 0;
    }
    if (tagIs(d, len, "restart") && len >= 11) return restart(d, len);
    if (len >= 9 && memcmp(d, "vx reboot", 9) == 0) {
        shutdownLine(" and system reboot", 0);
        return 0;
    }
    if (tagIs(d, len, "reboot")) {
        if (len < 9) return malformed(Ch_Cmd, d, len);
        shutdownLine(" and system reboot", d[8] != 0);
        return 0;
    }
    if (tagIs(d, len, "halt")) {
        if (len < 9) return malformed(Ch_Cmd, d, len);
        shutdownLine(" and system halt", d[8] != 0);
        return 0;
    }
    if (tagIs(d, len, "debug")) return debugCmd(d, len);
    if (tagIs(d, len, "ping")) {
        ping(d, len, sender);
        return 0;
    }
    if (tagIs(d, len, "tping")) {
        if (len == 16) tping(d, sender);
        return 0;
    }
    if (tagStarts(d, len, "FSTx")) {
        if (!FSTxWarned) {
            FSTxWarned = 1;
            LogWarnF(EC_General, "Fail-safe tester messages (FSTx) are not supported, ignored");
        }
        return 0;
    }
    return -1;
}

} // namespace

// ---- dispatcher ----

int SimCore_ZidMsg_Eval(int channel, const char *data, int len, int sender)
{
    if (data == nullptr || len <= 0) return -1;
    switch (channel) {
    case Ch_Anim:
        return evalChannel1(data, len, sender);
    case Ch_Cmd:
        return evalChannel2(data, len, sender);
    case Ch_Instr:
        if (len < 2 || get16(data) != 1000) return -1;
        if (testRunNameSet()) SimCore_Instr_SendMsgs(sender);
        return 0;
    default:
        return -1;
    }
}

int SimCore_ZidMsg_Eval_SimStart(const char *subProject, const char *user, const char *testRun,
                                 const char *testRunFName, const char *variation, int mode,
                                 int storeMode, int msHistory)
{
    if (SimCore.State != SCState_Idle) {
        LogWarnF(EC_Sim, "Cannot start simulation, must be in state 'Idle' (currently '%s')",
                 SimCore_State_Str(SimCore.State));
        return 0;
    }
    if (SimCore.StartThreadActive || SimCore.EndThreadActive || VKTh_isActive(VKTh_SimStart) ||
        VKTh_isActive(VKTh_SimEnd)) {
        LogWarnF(EC_Sim, "Cannot start simulation, pre/postprocessing still running");
        return 0;
    }
    // The output subdirectory lies below the output directory: a client does not get to
    // write result files elsewhere through it.
    if (!SimCore_PathStaysBelow(subProject)) {
        LogWarnF(EC_Sim,
                 "Cannot start simulation, output subdirectory '%s' leaves the output "
                 "directory",
                 subProject);
        return 0;
    }
    SimCore.msHistory = msHistory >= 0 ? msHistory : INT_MAX;
    int modelCheck = 0, snapshot = 0;
    switch (mode) {
    case 0:
        break;
    case 1:
        modelCheck = 1;
        break;
    case 5:
        modelCheck = 2;
        break;
    case 6:
        modelCheck = 3;
        break;
    case 7:
        snapshot = 1;
        break;
    case 8:
        snapshot = 2;
        break;
    default:
        LogErrF(EC_General, "Unknown mode flag %d in simstart message", mode);
        return 0;
    }
    AppStartInfo.ModelCheck = (unsigned char)modelCheck;
    AppStartInfo.Snapshot = (unsigned char)snapshot;
    if (modelCheck) {
        variation = "";
        storeMode = 0;
    }
    SimCore.SaveMode = (unsigned char)storeMode;
    SimStart(subProject, user, testRun, testRunFName, variation);
    return 0;
}

int SimCore_IFValMsg_Eval(const char *data, int len, int push)
{
    int type;
    if (tagIs(data, len, "ifnval"))
        type = InfoUtils_MsgKind_NValues;
    else if (tagIs(data, len, "ifkval"))
        type = InfoUtils_MsgKind_StrKValues;
    else if (tagIs(data, len, "ifkvalt"))
        type = InfoUtils_MsgKind_TxtKValues;
    else
        return -1;
    // A message that cannot be kept for the animation clients is not applied either (its
    // refusal is reported): the program and its clients keep the same values.
    if (push && InfoUtils_Push_NKValueMsg(data, len, type) != 0) return 0;
    if (type == InfoUtils_MsgKind_NValues)
        InfoUtils_Set_NValues(data, len);
    else if (type == InfoUtils_MsgKind_StrKValues)
        InfoUtils_Set_StrKValues(data, len);
    else
        InfoUtils_Set_TxtKValues(data, len);
    return 0;
}

void SimCore_UnknownZidMsgWarn(int channel, const char *data, int len)
{
    char hex[25], txt[9];
    msgHex(data, len, hex);
    msgTagText(data, len, txt);
    LogWarnF(EC_Sim, "Unknown ZID msg %s ('%s'), len=%d, ch=%d", hex, txt, len, channel);
}

void SimCore_ZidLogMsg(int channel, const char *data, int len)
{
    // Each byte takes at most 9 characters (offset line, blanks and "%02x").
    std::vector<char> out(size_t(len) * 9 + 64);
    int o = snprintf(out.data(), out.size(), "ZidMsg: Ch=%d, len=%d", channel, len);
    for (int i = 0; i < len; i++) {
        if (i % 20 == 0)
            o += snprintf(out.data() + o, out.size() - size_t(o), "\n%3d: ", i);
        else if (i % 10 == 0)
            o += snprintf(out.data() + o, out.size() - size_t(o), "  ");
        o += snprintf(out.data() + o, out.size() - size_t(o), " %02x", (unsigned char)data[i]);
    }
    snprintf(out.data() + o, out.size() - size_t(o), "\n");
    Log("%s", out.data());
}

void SimCore_Zid_ResetState(void)
{
    AnmWaitMsg_SimNo = -1;
    FSTxWarned = 0;
    nZidTestQuants = 0; // they went with the server's dictionary
    simCore_ZidStatus_Reset();
    simCore_GuiCmd_Reset();
}
