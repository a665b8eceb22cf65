// XCP master, life cycle: the module state, start-up and shut-down, the test-run start that
// reconfigures every ECU from its files and, with automatic measurement, connects it and has its
// DAQ lists programmed before the simulation runs, the test-run end, the cycle entries that step
// every ECU (or its parallel job) and the wait for a session state. The test-run start and end
// may run in their own threads; they hand the sequences to the cycle through SessionStatus.
#include "cosim/xcp/VK_XCP.h"
#include "cosim/xcp/VK_XCP_Internal.h"

#include "core/cycle/TCPU.h"
#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "cosim/a2l/a2l_Info.h"
#include "cosim/canif/CANIf.h"
#include "cosim/xcp/XCP_On_CAN.h"
#include "cosim/xcp/XCP_Store.h"
#include "infofile/Info.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

tVK_XCP_Ecu *VK_XCP;
int VK_XCP_Num;
tVKXCPSimCore VK_XCP_SimCore;

char *VK_XCP_ParamFName;
char *VK_XCP_ParamFPath;
int64_t VK_XCP_ParamTStamp;
char *VK_XCP_ParamHostFPath;
int64_t VK_XCP_ParamHostTStamp;
tInfo *VK_XCP_ParamInf;
int VK_XCP_ParamUpdReq;

int VK_XCP_ConfigUpdInf;
int VK_XCP_AutoStart;
int VK_XCP_AutoStop;
int VK_XCP_FirstRun;
int VK_XCP_DAQMismatchWarn;
int VK_XCP_Verbose;

uint8_t *VK_XCP_ZidBuf;
int VK_XCP_ZidBufLen, VK_XCP_ZidBufCap;
uint8_t *VK_XCP_ZidBufBak;
tQORMutex *VK_XCP_ZidBufMtx;

namespace {

enum { ZidBufMin = 16384 };

int ZidBufBakCap;       // capacity of VK_XCP_ZidBufBak
char *StartRequests;    // per ECU number: a start the GUI requested before the table existed
int nStartRequests;     //

// Applies GUI settings taken over at this start.
void applySettings(const uint8_t *b, int len)
{
    if (len < 1) return;
    VK_XCP_AutoStart = b[0];
    if (len < 5) return;
    const uint32_t n = ((uint32_t)b[1] << 24) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 8) | b[4];
    if ((int64_t)n != VK_XCP_Num) {
        if (VK_XCP_Num >= 1)
            vkXcp_GuiRefusedF("settings for another number of ECUs", "XCP: invalid Number of ECU's (expected %d, got %d)",
                              VK_XCP_Num, (int)n);
        return;
    }
    int pos = 5;
    for (int i = 0; i < VK_XCP_Num && pos < len; i++) {
        tVK_XCP_Ecu &e = VK_XCP[i];
        e.Active = b[pos++];
        if (pos >= len) break;
        const int start = pos;
        while (pos < len && b[pos] != '\0') pos++;
        free(e.DAQParamFName);
        e.DAQParamFName = pos > start ? strndup((const char *)b + start, (size_t)(pos - start)) : nullptr;
        if (pos < len) pos++; // its terminating zero
    }
}

void takeSettings()
{
    uint8_t *taken = nullptr;
    int takenLen = 0;
    VKTh_MutexLock(&VK_XCP_ZidBufMtx);
    if (VK_XCP_ZidBuf == nullptr) {
        VK_XCP_ZidBuf = VK_XCP_ZidBufBak;
        VK_XCP_ZidBufCap = VK_XCP_ZidBuf != nullptr ? ZidBufBakCap : 0;
        VK_XCP_ZidBufLen = 0;
    } else {
        free(VK_XCP_ZidBufBak);
    }
    VK_XCP_ZidBufBak = nullptr;
    ZidBufBakCap = 0;
    VKTh_MutexUnlock(&VK_XCP_ZidBufMtx);
    VKTh_MutexLock(&VK_XCP_ZidBufMtx);
    if (VK_XCP_ZidBuf != nullptr && VK_XCP_ZidBufLen > 0) {
        taken = VK_XCP_ZidBufBak = VK_XCP_ZidBuf;
        ZidBufBakCap = VK_XCP_ZidBufCap;
        takenLen = VK_XCP_ZidBufLen;
        VK_XCP_ZidBuf = nullptr;
        VK_XCP_ZidBufLen = VK_XCP_ZidBufCap = 0;
    }
    VKTh_MutexUnlock(&VK_XCP_ZidBufMtx);
    if (taken != nullptr) applySettings(taken, takenLen);
}

// Set while this thread runs a test-run start or end of its own beside the cycle: its waits
// leave the ECU to the cycle. A start or end run inline (a test run named on the command line,
// under -rt too) holds the cycle, and its waits advance the ECU themselves. Decided by where the
// start or end runs, not by the thread kinds' attributes: under -rt those are set, yet a test
// run of the command line starts in the main thread.
thread_local bool CycleBeside = false;

// Marks the calling thread for one test-run start or end: beside the cycle or not.
struct tBeside {
    bool Prev;
    explicit tBeside(bool beside) : Prev(CycleBeside) { CycleBeside = beside; }
    ~tBeside() { CycleBeside = Prev; }
    tBeside(const tBeside &) = delete;
    tBeside &operator=(const tBeside &) = delete;
};

// Advances one ECU from the waiting thread when no other thread does. An ECU with a parallel
// job is stepped by the job as in the cycle (collected and started again), never beside it.
void advance(int ecu)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    if (e.Job != nullptr) {
        if (VKJob_IsReady(e.Job, nullptr)) VKJob_Continue(e.Job, SimCore.DeltaT);
        return;
    }
    vkXcp_Poll(ecu);
    VK_XCP_CTO_Eval(ecu);
    VK_XCP_DTO_Eval(ecu);
}

// Sends a command of a sequence start (tag 3); ProtocolStatus 2 when sent.
void sendSequence(int ecu, int cmd, const uint8_t *params, int n)
{
    vkXcp_Send(ecu, XCPTag_Sequence, cmd, params, n);
}

void abortSession(int ecu)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    sendSequence(ecu, XCP_DISCONNECT, nullptr, 0);
    if (e.SessionStatus > XCPSS_Connected) {
        vkXcp_StorageTerminate(ecu);
        vkXcp_StorageEnd(ecu);
    }
    e.SessionStatus = XCPSS_Aborted;
    zid_send_status(ecu);
}

// Why the measurement the test-run start asked for will not run, into buf ("" while it may
// still): the cycles' last steps of the start (the DAQ clock, START_STOP_SYNCH) were left
// unanswered, the session left them, or the ECU's time-out passed since the start handed them
// over. A failed programming that was told already gives "".
void noStart(const tVK_XCP_Ecu &e, char *buf, size_t size)
{
    buf[0] = '\0';
    const int s = e.SessionStatus;
    const bool starting = s >= XCPSS_Programmed && s <= XCPSS_ClockSent;
    if (starting && !(SysGetTime() > e.StartDeadline)) return;
    vkXcp_Unanswered(e, buf, size);
    if (buf[0] != '\0' || (!starting && e.PgmErrLogged)) return;
    char peer[128], text[32];
    vkXcp_Peer(e, peer, sizeof peer);
    if (s == XCPSS_PgmError)
        snprintf(buf, size, "Recv from ECU: %s, error 0x%02X: %s (%s)", a2l_XCP_CmdToStr(e.PgmErrCmd), e.PgmErrCode,
                 VK_XCP_ErrCode2Str(e.PgmErrCode, text, sizeof text), peer);
    else if (starting)
        snprintf(buf, size, "not measuring within ErrorHandling.Timeout of %.3f s, %s sent last (%s)", e.Timeout,
                 a2l_XCP_CmdToStr(e.LastCmd), peer);
    else
        snprintf(buf, size, "the session left the measurement's start (state %d) after %s (%s)", s,
                 a2l_XCP_CmdToStr(e.LastCmd), peer);
}

// Connects the ECU, has its DAQ description read and its DAQ lists prepared and programmed, and
// asks for the measurement to start (the cycles that follow start it).
void autoMeasStart(int ecu)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    e.UnansweredCmd = e.LostConn = 0;
    char why[300];
    if (e.SessionStatus > 79) {
        zid_send_DAQ_StartStopStatus(ecu, 0);
        VK_XCP_StopDAQSession(ecu, 0, e.Timeout);
    }
    if (e.SessionStatus <= XCPSS_ConnectSent) {
        e.ConnectAnswer[0] = '\0';
        vkXcp_SendConnect(ecu);
    }
    if (VK_XCP_Wait(ecu, XCPSS_Connected, 1, e.Timeout) != 0) {
        if (e.ConnectRefused) { // said already
            abortSession(ecu);
            return;
        }
        char peer[128];
        vkXcp_Peer(e, peer, sizeof peer);
        // the first bytes of a frame whose rest did not come: what it declared
        if (e.ConnectAnswer[0] == '\0' && e.Xcp != nullptr && e.Xcp->FrameBegun > 0) {
            const int n = e.Xcp->FrameBegun, declared = e.Xcp->FrameDeclared;
            if (declared >= 0)
                snprintf(e.ConnectAnswer, sizeof e.ConnectAnswer,
                         "%d bytes of a frame of length %d whose rest did not come within the time-out", n - 4, declared);
            else
                snprintf(e.ConnectAnswer, sizeof e.ConnectAnswer, "%d bytes, less than a frame's header of 4", n);
        }
        if (e.ConnectAnswer[0] != '\0') // it answered, but not so that a session begins
            LogErrF(EC_General, "XCP ECU #%d (%s): Cannot connect to %s: the ECU answered CONNECT with %s", ecu, e.Name,
                    peer, e.ConnectAnswer);
        else
            LogErrF(EC_General, "XCP ECU #%d (%s): Cannot connect (Timeout) to %s", ecu, e.Name, peer);
        abortSession(ecu);
        return;
    }
    if (e.SessionStatus == XCPSS_DAQInfoKnown) {
        zid_send_DAQ_info(ecu);
    } else {
        XCP_FreeDAQ_Lists(e.Xcp);
        if (e.PgmDAQ != nullptr) {
            for (int i = 0; i < e.nPgmDAQ; i++) VK_XCP_Free_DAQ_PgmDataDAQ(ecu, &e.PgmDAQ[i]);
            e.TimeOffset = e.TimeOffsetWC = INFINITY;
        }
        e.nAllocDAQ = 0;
        vkXcp_StorageEnd(ecu);
        e.Pos = 0;
        if (e.Xcp->CmdSupported[XCP_FREE_DAQ]) {
            e.SessionStatus = XCPSS_FreeDAQSent; // before the command: as the CONNECT's
            sendSequence(ecu, XCP_FREE_DAQ, nullptr, 0);
        } else {
            e.SessionStatus = XCPSS_ClearDAQ;
        }
    }
    if (VK_XCP_Wait(ecu, XCPSS_DAQInfoKnown, 2, -1) != 0) {
        vkXcp_Unanswered(e, why, sizeof why);
        LogErrF(EC_General, "XCP ECU #%d (%s): DAQ Lists not ready (Timeout)%s%s", ecu, e.Name, why[0] ? ": " : "", why);
        abortSession(ecu);
        return;
    }
    if (VK_XCP_Prepare_DAQ_Lists(ecu) < 0) {
        LogErrF(EC_General, "XCP ECU #%d (%s): Preparing DAQ Lists failed", ecu, e.Name);
        abortSession(ecu);
        return;
    }
    vkXcp_StorageSetupWait(ecu); // one the GUI handed to the DAQ control thread before
    if (const int rc = VK_XCP_Setup_DAQ_Storage(ecu); rc < 0) {
        zid_send_error(ecu, -rc);
        abortSession(ecu);
        return;
    }
    if (e.SessionStatus == XCPSS_DAQInfoKnown) e.SessionStatus = XCPSS_PgmStart;
    if (VK_XCP_Wait(ecu, XCPSS_Programmed, 2, -1) != 0) {
        // an error answer is told where it is met; an ECU that answers nothing more is told here
        vkXcp_Unanswered(e, why, sizeof why);
        if (!e.PgmErrLogged && why[0] != '\0') {
            LogErrF(EC_General, "XCP: ECU #%d (%s) - Programming DAQ Lists failed\n\t(%s)", ecu, e.Name, why);
            e.PgmErrLogged = 1;
        }
        abortSession(ecu);
        return;
    }
    if (e.SessionStatus == XCPSS_Programmed) e.SessionStatus = XCPSS_Clock;
    // the simulation is held in its start phase until the ECU measures (has answered the start
    // of its lists), within the ECU's time-out; their first DTOs come at the ECU's next events,
    // on a loaded machine some cycles into the run
    if (e.RunState == XCPRS_None) e.RunState = XCPRS_Pending;
    e.StartDeadline = SysGetTime() + (e.Timeout > 0 ? e.Timeout : INFINITY);
    zid_send_status(ecu);
}

// The values an ECU measured, back to their start values (0): its A2L variables (the quantities
// on them), the lists' raw time stamps and the DAQ time, the overload flag.
void clearMeasured(tVK_XCP_Ecu &e)
{
    a2l_ClearValues(e.A2l);
    e.TimeDAQ = 0;
    for (int i = 0; e.PgmDAQ != nullptr && i < e.nPgmDAQ; i++) {
        tDAQ_PgmDataDAQ &p = e.PgmDAQ[i];
        p.LastTS = p.PrevTS = 0;
        p.NewData = 0;
    }
    if (e.Xcp != nullptr) e.Xcp->DAQ.Overload = 0;
}

// Step 10: the A2L project imported and declared when it changed.
void importA2L(int n)
{
    tVK_XCP_Ecu &e = VK_XCP[n];
    if (!e.A2lUpdate || e.A2lParamInf == nullptr || e.A2lUpdate != 1) return;
    if (e.A2l != nullptr) { // re-read without a settings update: the old project goes first
        a2l_FreeVariables(e.A2l);
        e.A2l = nullptr;
    }
    e.A2l = a2linfo_RdProject(e.A2lParamInf, nullptr);
    e.A2lGen++;
    if (e.A2l != nullptr && e.A2l->nModule == 0) { // nothing to measure: say so
        a2l_FreeVariables(e.A2l);
        e.A2l = nullptr;
    }
    if (e.A2l == nullptr) {
        LogErrF(EC_General, "XCP ECU #%d (%s): Importing ASAP2 Parameters failed", n, e.Name);
        return;
    }
    char prefix[300];
    snprintf(prefix, sizeof prefix, "XCP.%s.", e.Name);
    const char *p = a2l_DeclQuants2(e.A2l, prefix, (const char *const *)e.A2lKeys,
                                    (const char *const *)e.A2lCharKeys);
    if (p == nullptr) return;
    const std::string pre = p;
    DDefDouble(nullptr, (pre + "Time.DAQ").c_str(), "s", &e.TimeDAQ, DDictPlace_None);
    DDefStates(DDefUChar(nullptr, (pre + "DAQOverload").c_str(), "", &e.Xcp->DAQ.Overload, DDictPlace_None), 2, 0);
}

void clearFlags(tVK_XCP_Ecu &e)
{
    e.A2lUpdate = 0;
    e.DAQParamUpdate = 0;
    e.ConfigBusy = 0;
}

void takeActive(tVK_XCP_Ecu &e)
{
    if (e.DAQParamInf == nullptr) return;
    const int a = iGetIntOpt(e.DAQParamInf, "Active", -1);
    if (a >= 0) e.Active = a;
}

// Steps 8 to 16 of the start for ECU n.
void startEcu(int n, tInfo *inf, int *mapsListed)
{
    tVK_XCP_Ecu &e = VK_XCP[n];
    if (e.Xcp == nullptr) return; // its settings did not set it up (told where they were read)
    char key[64];
    snprintf(key, sizeof key, "ECU.%d.ASAP2Parameters", n);
    if (VK_XCP_ReadASAP2Parameters(n, inf, key) < 0) return;
    if (inf == nullptr || VK_XCP_ReadDAQParameters(n, inf) < 0) return;
    if (e.SessionStatus > 79) {
        if (e.A2lUpdate || e.DAQParamUpdate) {
            LogWarnF(EC_General, "XCP ECU #%d (%s): Configuration update skipped because of running data acquisition",
                     n, e.Name);
            return;
        }
        e.ConfigBusy = 3;
    } else {
        e.ConfigBusy = 3;
        importA2L(n);
    }
    if (e.Xcp != nullptr && (e.TPLState == XCPTPL_Closed || e.TPLState == XCPTPL_ResetRequested)) {
        XCP_Close(e.Xcp);
        XCP_Open(e.Xcp);
        e.TPLState = XCPTPL_Open;
    }
    vkXcp_StorageCreate(n);
    if (e.RunState != XCPRS_None) e.RunState = XCPRS_Pending;
    if (vkXcp_StartRequested(n)) {
        e.RunState = XCPRS_Pending;
        StartRequests[n] = 0;
    }
    snprintf(key, sizeof key, "ECU.%d.Map", n);
    if (char **keys = InfoListKeys(inf, key, 0)) {
        *mapsListed = 1;
        for (char **k = keys; *k != nullptr; k++) free(*k);
        free(keys);
    }
    if (e.DAQParamInf != nullptr && (e.A2lUpdate || e.DAQParamUpdate)) {
        VK_XCP_GetA2lMappings(e.DAQParamInf, e.A2l, A2LVar_Meas);
        VK_XCP_GetA2lMappings(e.DAQParamInf, e.A2l, A2LVar_Char);
        vkXcp_FreeDAQLists(&e);
        int pgm = iReadDAQPgm(e.DAQParamInf, &e.nDAQL, &e.nDynDAQ, &e.nDynSTIM);
        if (pgm != 0) {
            LogWarnF(EC_Init, "XCP ECU #%d (%s): No DAQ lists: key 'nDAQLists' of '%s' needs three numbers", n,
                     e.Name, e.DAQParamFPath);
        } else {
            // the lists the ECU can hold (MAX_DAQ of ECU.<n>.DAQ.Config, else the 16 bits of a list
            // number), the dynamic ones among them
            const int most = e.Xcp != nullptr && e.Xcp->DAQ.MaxDAQ > 0 ? e.Xcp->DAQ.MaxDAQ : 65535;
            char why[160] = "";
            if (e.nDAQL < 0 || e.nDAQL > most)
                snprintf(why, sizeof why, "%d DAQ lists, the ECU holds 0 to %d (%s)", e.nDAQL, most,
                         most < 65535 ? "MAX_DAQ" : "list numbers of 16 bits");
            else if (e.nDynDAQ < 0 || e.nDynSTIM < 0 || e.nDynDAQ + e.nDynSTIM > e.nDAQL)
                snprintf(why, sizeof why, "%d dynamic DAQ and %d dynamic STIM lists of %d lists in all", e.nDynDAQ,
                         e.nDynSTIM, e.nDAQL);
            if (why[0] != '\0') {
                LogWarnF(EC_Init, "XCP ECU #%d (%s): '%s', key 'nDAQLists': %s, no DAQ lists", n, e.Name,
                         e.DAQParamFPath, why);
                e.nDAQL = e.nDynDAQ = e.nDynSTIM = 0;
                pgm = -1;
            }
        }
        if (pgm != 0 || iReadDAQList(n, e.DAQParamInf) != 0) {
            takeActive(e);
            clearFlags(e);
            return;
        }
    }
    takeActive(e);
    if (e.Active) {
        // the program's start-up test run only prepares; a batch run's first start is a real one
        if (!VK_XCP_FirstRun && !SimCore.RealStart)
            VK_XCP_Prepare_DAQ_Lists(n);
        else if (VK_XCP_AutoStart)
            autoMeasStart(n);
        else if (e.SessionStatus <= 79)
            VK_XCP_Prepare_DAQ_Lists(n);
    }
    clearFlags(e);
}

} // namespace

// ---- small services of the module ----

namespace {

uint64_t QuantDummy; // where the quantities of a deleted ECU point

// The ECU's own quantities at the fields of its record (or the dummy when gone).
void bindQuants(int ecu, bool gone)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    const std::string base = std::string("XCP.") + (e.Name != nullptr ? e.Name : "(null)") + ".";
    struct {
        const char *Suffix;
        void *Var;
    } q[] = {{"SessionStatus", &e.SessionStatus},
             {"ProtocolStatus", &e.ProtocolStatus},
             {"Time.DAQ", &e.TimeDAQ},
             {"PeerFaults", &e.PeerFaults.nFault},
             {"DAQOverload", e.Xcp != nullptr ? (void *)&e.Xcp->DAQ.Overload : (void *)&QuantDummy}};
    for (auto &x : q)
        if (tDDictEntry *d = DDictGetEntry((base + x.Suffix).c_str())) d->Var = gone ? &QuantDummy : x.Var;
}

} // namespace

void vkXcp_RebindQuants(int ecu)
{
    if (vkXcp_ValidEcu(ecu)) bindQuants(ecu, false);
}

int vkXcp_ValidEcu(int ecu)
{
    return VK_XCP != nullptr && ecu >= 0 && ecu < VK_XCP_Num;
}

int vkXcp_RequestStart(int ecu)
{
    if (ecu < 0) return -1;
    if (ecu >= nStartRequests) {
        const int n = ecu + 1;
        auto *p = (char *)realloc(StartRequests, (size_t)n);
        if (p == nullptr) return -1;
        memset(p + nStartRequests, 0, (size_t)(n - nStartRequests));
        StartRequests = p;
        nStartRequests = n;
    }
    StartRequests[ecu] = 1;
    return 0;
}

int vkXcp_StartRequested(int ecu)
{
    return ecu >= 0 && ecu < nStartRequests && StartRequests[ecu] != 0;
}

int vkXcp_ZidSettings_Put(const uint8_t *data, int len)
{
    if (len < 0 || (len > 0 && data == nullptr)) return -1;
    VKTh_MutexLock(&VK_XCP_ZidBufMtx);
    int rc = 0;
    if (VK_XCP_ZidBuf == nullptr || VK_XCP_ZidBufCap < len) {
        const int cap = len > VK_XCP_ZidBufCap ? len : VK_XCP_ZidBufCap;
        auto *p = (uint8_t *)realloc(VK_XCP_ZidBuf, (size_t)(cap > 0 ? cap : 1));
        if (p == nullptr) {
            VK_XCP_ZidBufCap = 0;
            rc = -1;
        } else {
            VK_XCP_ZidBuf = p;
            VK_XCP_ZidBufCap = cap;
        }
    }
    if (rc == 0) {
        if (len > 0) memcpy(VK_XCP_ZidBuf, data, (size_t)len);
        VK_XCP_ZidBufLen = len;
    }
    VKTh_MutexUnlock(&VK_XCP_ZidBufMtx);
    return rc;
}

double vkXcp_CycleStamp(void)
{
    // in accelerated mode the cycles run faster than the host clock: the simulation's own time
    if (!VK_RT_active) return TimeGlobal;
    const double ts = TCPU_Section_GetTS(SimCore.TCPUSection[0]);
    return ts != 0.0 ? ts : SysGetTime();
}

double vkXcp_WallClock(void)
{
    const double ts = TCPU_Section_GetTS(SimCore.TCPUSection[0]);
    return SimCore.TimeWC + (ts != 0.0 ? SysGetTime() - ts : 0.0);
}

void vkXcp_Poll(int ecu)
{
    if (!vkXcp_ValidEcu(ecu) || VK_XCP[ecu].Xcp == nullptr) return;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    const int rc = XCP_TPL_Poll(e.Xcp);
    if (rc == XCP_TPL_PacketsLost) {
        vkXcp_PeerFault(e, "receive counter skipped", "XCP ECU %s: Rx CTR mismatch detected. Possible data loss.",
                        e.Name);
    } else if (rc == XCP_TPL_ConnLost) {
        vkXcp_Lost(ecu, "the ECU closed the connection");
    }
}

void vkXcp_SendConnect(int ecu)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    const bool fresh = e.SessionStatus <= XCPSS_Disconnected;
    if (fresh) {
        e.Pos = 0;
        XCP_TPL_Flush(e.Xcp);
        // Before the command goes: a cycle beside a start on a thread of its own may take the
        // answer before this thread runs on, and it takes a CONNECT answer only in this state
        // (one taken in another is dropped, and the start would wait for it until its time-out).
        e.SessionStatus = XCPSS_ConnectSent;
    }
    const uint8_t mode = 0;
    e.ConnectRefused = 0;
    sendSequence(ecu, XCP_CONNECT, &mode, 1);
    if (!fresh) zid_send_status(ecu);
}

void vkXcp_Peer(const tVK_XCP_Ecu &e, char *buf, int size)
{
    buf[0] = '\0';
    if (e.Xcp != nullptr && e.Xcp->Tpl != nullptr && e.Xcp->Tpl->Describe != nullptr)
        e.Xcp->Tpl->Describe(e.Xcp->TplHandle, buf, size);
    if (buf[0] == '\0') snprintf(buf, (size_t)size, "%s", e.TPLKind == XCP_TPL_CAN ? "CAN" : "no transport");
}

void vkXcp_Unanswered(const tVK_XCP_Ecu &e, char *buf, size_t size)
{
    buf[0] = '\0';
    if (e.UnansweredCmd == 0 || e.Xcp == nullptr) return;
    char peer[128];
    vkXcp_Peer(e, peer, sizeof peer);
    if (e.LostConn)
        snprintf(buf, size, "no answer to %s: the ECU closed the connection (%s)", a2l_XCP_CmdToStr(e.UnansweredCmd),
                 peer);
    else
        snprintf(buf, size, "no answer to %s within its time-out of %.3f s (%s)", a2l_XCP_CmdToStr(e.UnansweredCmd),
                 XCP_GetCmdTimeout(e.Xcp, e.UnansweredCmd, 0), peer);
}

void vkXcp_PeerFault(tVK_XCP_Ecu &e, const char *kind, const char *fmt, ...)
{
    // What the ECU still sends once its session was disconnected (answers to commands the end
    // gave up on, frames sent before it took the disconnect) belongs to no session: told after
    // the test-run end's report, it would be warned again and counted in no report.
    if (e.SessionStatus <= XCPSS_Disconnected) return;
    char peer[LOG_PEER_NAME_LEN + 1];
    snprintf(peer, sizeof peer, "ECU %s", e.Name != nullptr ? e.Name : "(null)");
    va_list ap;
    va_start(ap, fmt);
    LogPeerFaultV(&e.PeerFaults, EC_General, peer, kind, fmt, ap);
    va_end(ap);
}

void vkXcp_Lost(int ecu, const char *what)
{
    if (!vkXcp_ValidEcu(ecu)) return;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    if (e.SessionStatus == XCPSS_Disconnected || e.SessionStatus == XCPSS_Aborted) return;
    if (e.ProtocolStatus == XCPPS_Sent && e.LastCmd != XCP_SYNCH) {
        e.UnansweredCmd = e.LastCmd;
        e.LostConn = 1;
    }
    char peer[128];
    vkXcp_Peer(e, peer, sizeof peer);
    LogWarnF(EC_General, "XCP ECU #%d (%s): %s (%s)%s", ecu, e.Name, what, peer,
             e.SessionStatus >= XCPSS_Running ? " -> Data Acquisition aborted!" : "");
    if (e.SessionStatus > XCPSS_Connected) {
        vkXcp_StorageTerminate(ecu);
        vkXcp_StorageEnd(ecu);
    }
    // nothing that was sent will be answered
    if (e.Xcp != nullptr) XCP_TPL_Flush(e.Xcp);
    e.Refused = 0;
    e.ProtocolStatus = XCPPS_Idle;
    e.SessionStatus = XCPSS_Aborted;
    zid_send_status(ecu);
}

void VK_XCP_TPL_Poll(int ecu)
{
    vkXcp_Poll(ecu);
}

// ---- start-up and shut-down ----

namespace {

// Forgets the XCPParameters file read last: its names, times and contents.
void forgetParamFile()
{
    free(VK_XCP_ParamFName);
    free(VK_XCP_ParamFPath);
    free(VK_XCP_ParamHostFPath);
    VK_XCP_ParamFName = VK_XCP_ParamFPath = VK_XCP_ParamHostFPath = nullptr;
    VK_XCP_ParamTStamp = VK_XCP_ParamHostTStamp = 0;
    if (VK_XCP_ParamInf != nullptr) InfoDelete(VK_XCP_ParamInf);
    VK_XCP_ParamInf = nullptr;
}

} // namespace

int VK_XCP_Init_First(void *canSend)
{
    if (VK_XCP != nullptr) return 0;
    VK_XCP_Num = 0;
    XCP_CAN_Send = canSend != nullptr ? (tXCP_CAN_SendFunc)canSend : XCP_CAN_Send_Dummy;
    XCP_CAN_SendFD = XCP_CAN_SendFD_Dummy;
    vkXcp_StorageCleanup();
    forgetParamFile();
    VK_XCP_ParamUpdReq = 0;
    VK_XCP_ConfigUpdInf = XCPUpd_Normal;
    VK_XCP_AutoStart = VK_XCP_AutoStop = 0;
    return 0;
}

int VK_XCP_Init(void)
{
    if (const char *v = getenv("VK_XCP")) VK_XCP_Verbose = strchr(v, 'L') != nullptr;
    if (getenv("SIMNETPRIO_RT") != nullptr) return 0;
    if (VK_XCP_ZidBufMtx == nullptr && VKTh_MutexInit(&VK_XCP_ZidBufMtx) < 0) return -1;
    VKTh_MutexLock(&VK_XCP_ZidBufMtx);
    int rc = 0;
    if (VK_XCP_ZidBufCap < ZidBufMin) VK_XCP_ZidBufCap = ZidBufMin;
    auto *p = VK_XCP_ZidBuf != nullptr ? (uint8_t *)realloc(VK_XCP_ZidBuf, (size_t)VK_XCP_ZidBufCap)
                                       : (uint8_t *)calloc(1, (size_t)VK_XCP_ZidBufCap);
    if (p == nullptr) {
        VK_XCP_ZidBufCap = 0;
        rc = -1;
    } else {
        VK_XCP_ZidBuf = p;
    }
    VK_XCP_ZidBufLen = 0;
    VKTh_MutexUnlock(&VK_XCP_ZidBufMtx);
    if (rc != 0) return -1;
    if (vkXcp_StorageInit() < 0) return -2;
    if (XCP_Init() < 0) return -3;
    if (a2l_Init() < 0) return -4;
    return xcpstore_Init() < 0 ? -5 : 0;
}

int VK_XCP_DeclQuants(void)
{
    for (int i = 0; VK_XCP != nullptr && i < VK_XCP_Num; i++) {
        tVK_XCP_Ecu &e = VK_XCP[i];
        const std::string base = std::string("XCP.") + (e.Name != nullptr ? e.Name : "(null)") + ".";
        DDefStates(DDefInt(nullptr, (base + "SessionStatus").c_str(), "", &e.SessionStatus, DDictPlace_None), 50, 0);
        DDefStates(DDefInt(nullptr, (base + "ProtocolStatus").c_str(), "", &e.ProtocolStatus, DDictPlace_None), 14, 0);
        DDefInt(nullptr, (base + "PeerFaults").c_str(), "", &e.PeerFaults.nFault, DDictPlace_None);
    }
    XCP_DeclQuants();
    return xcpstore_DeclQuants();
}

void VK_XCP_Delete(int ecu)
{
    if (!vkXcp_ValidEcu(ecu)) return;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    vkXcp_StorageSetupWait(ecu); // the lists, the project and the writer the thread sets up
    bindQuants(ecu, true);
    if (e.Xcp != nullptr) {
        XCP_Close(e.Xcp);
        XCP_FreeDAQInfo(e.Xcp);
        XCP_Delete(e.Xcp);
        e.Xcp = nullptr;
    }
    VK_XCP_DestroyJob(&e);
    for (int i = 0; e.PgmDAQ != nullptr && i < e.nPgmDAQ; i++) VK_XCP_Free_DAQ_PgmDataDAQ(ecu, &e.PgmDAQ[i]);
    free(e.PgmDAQ);
    e.PgmDAQ = nullptr;
    e.nPgmDAQ = 0;
    vkXcp_FreeDAQLists(&e);
    VK_XCP_FreeA2lData(ecu);
    free(e.Name);
    e.Name = nullptr;
    free(e.ErrWait);
    e.ErrWait = nullptr;
    e.PgmErrLogged = 0;
    if (e.Storage != nullptr) {
        vkXcp_StorageDelete(ecu);
        free(e.Storage->SaveFile);
        free(e.Storage);
        e.Storage = nullptr;
    }
    free(e.A2lParamFPath);
    free(e.DAQParamFPath);
    free(e.DAQParamFName);
    e.A2lParamFPath = e.DAQParamFPath = e.DAQParamFName = nullptr;
    if (e.A2lParamInf != nullptr) InfoDelete(e.A2lParamInf);
    if (e.DAQParamInf != nullptr) InfoDelete(e.DAQParamInf);
    e.A2lParamInf = e.DAQParamInf = nullptr;
    delete e.Dto;
    e.Dto = nullptr;
}

int VK_XCP_End(void)
{
    vkXcp_GuiRefused_Report(); // what the GUI asked wrong after the last run
    VK_XCP_ConfigUpdInf = XCPUpd_Busy;
    while (VK_XCP_Num > 0) {
        VK_XCP_Delete(VK_XCP_Num - 1);
        VK_XCP_Num--;
    }
    VK_XCP_ConfigUpdInf = XCPUpd_Normal;
    return 0;
}

int VK_XCP_Cleanup(void)
{
    while (VK_XCP_Num > 0) {
        VK_XCP_Delete(VK_XCP_Num - 1);
        VK_XCP_Num--;
    }
    free(VK_XCP);
    VK_XCP = nullptr;
    // back to the hooks that refuse every frame (not NULL): a later start-up that skips the
    // first initialisation still has its CAN transport
    XCP_CAN_Send = XCP_CAN_Send_Dummy;
    XCP_CAN_SendFD = XCP_CAN_SendFD_Dummy;
    XCP_Cleanup();
    vkXcp_FreeVarMaps();
    if (VK_XCP_ZidBufMtx != nullptr) {
        VKTh_MutexLock(&VK_XCP_ZidBufMtx);
        VK_XCP_ZidBufCap = VK_XCP_ZidBufLen = ZidBufBakCap = 0;
        free(VK_XCP_ZidBuf);
        free(VK_XCP_ZidBufBak);
        VK_XCP_ZidBuf = VK_XCP_ZidBufBak = nullptr;
        VKTh_MutexUnlock(&VK_XCP_ZidBufMtx);
        VKTh_MutexDestroy(&VK_XCP_ZidBufMtx);
    }
    vkXcp_StorageCleanup();
    forgetParamFile();
    VK_XCP_ParamUpdReq = VK_XCP_ConfigUpdInf = VK_XCP_AutoStart = VK_XCP_AutoStop = 0;
    VK_XCP_FirstRun = VK_XCP_DAQMismatchWarn = VK_XCP_Verbose = 0;
    free(StartRequests);
    StartRequests = nullptr;
    nStartRequests = 0;
    return 0;
}

// ---- test run ----

int VK_XCP_TestRun_Start(tInfo *inf, const char *)
{
    if (VK_XCP_Num == 0 && VK_XCP_ParamInf == nullptr) return 0;
    const tBeside beside(SimCore.StartThreadActive != 0);
    if (inf != nullptr) {
        VK_XCP_ParamUpdReq = 1;
    } else {
        VK_XCP_ParamUpdReq = VK_XCP_CheckXCPParameters(nullptr, nullptr, nullptr);
        if (VK_XCP_ParamUpdReq) {
            if (VK_XCP_ParamInf != nullptr) InfoDelete(VK_XCP_ParamInf);
            VK_XCP_ParamInf = VK_XCP_ReadXCPParameters(VK_XCP_ParamFPath, VK_XCP_ParamHostFPath);
            if (VK_XCP_ParamInf == nullptr) return -1;
        }
        inf = VK_XCP_ParamInf;
    }
    if (SimCore.SimParam != nullptr) {
        const int a = iGetIntOpt(SimCore.SimParam, "XCP.AutoRun", -1);
        if (a >= 0) VK_XCP_AutoStart = a;
        VK_XCP_AutoStop = iGetIntOpt(SimCore.SimParam, "XCP.AutoStop", 0);
    }
    int running = 0;
    for (int i = 0; i < VK_XCP_Num; i++) {
        tVK_XCP_Ecu &e = VK_XCP[i];
        e.PgmErrLogged = 0;
        e.StartDeadline = 0;
        e.nStimReplaced = 0;
        LogPeerFaults_Reset(&e.PeerFaults);
        if (e.SessionStatus > 79) {
            running = 1;
            if (VK_XCP_AutoStart) VK_XCP_StopDAQSession(i, 1, e.Timeout);
        }
    }
    // what an ECU that does not measure now measured in an earlier run is none of this run's:
    // its values, list stamps and DAQ time start from their start values, as in a fresh program
    for (int i = 0; i < VK_XCP_Num; i++)
        if (VK_XCP[i].SessionStatus < XCPSS_Running) clearMeasured(VK_XCP[i]);
    for (int i = 0; i < VK_XCP_Num; i++) {
        tVK_XCP_Ecu &e = VK_XCP[i];
        if (e.SessionStatus <= 0 && e.TPLAutoReset) {
            Log("XCP: Initiating Reset of Transport Layer for ECU #%d (%s)\n", i, e.Name);
            e.TPLState = XCPTPL_ResetRequested;
        }
    }
    if (VK_XCP_ParamUpdReq == 1) {
        if (running) {
            LogWarnF(EC_General, "XCP: Configuration update skipped because of running data acquisition");
            return 0;
        }
        VK_XCP_ConfigUpdInf = XCPUpd_Busy;
        const int n = iReadXCPParameters(inf);
        VK_XCP_ConfigUpdInf = n < 0 ? XCPUpd_Normal : XCPUpd_Rebuilt;
        if (n < 0) return -1;
        if (VK_XCP_Num == 0) return 0;
    }
    VK_XCP_ParamUpdReq = 0;
    takeSettings();
    int mapsListed = 0;
    for (int n = 0; n < VK_XCP_Num; n++) startEcu(n, inf, &mapsListed);
    VK_XCP_DAQMismatchWarn = 0;
    VK_XCP_DeclQuants();
    DDictReady();
    VK_XCP_FirstRun = 1;
    if (ASAP2VarMap_Num > 0) {
        if (!mapsListed) {
            LogWarnF(EC_Init, "XCP: No ASAP2 mappings found. Disabling ASAP2 mappings completely.");
        } else {
            for (int i = 0; i < ASAP2VarMap_Num; i++) VK_XCP_A2lVar_iGetMap(inf, ASAP2VarMap[i]);
        }
    }
    return 0;
}

int VK_XCP_TestRun_End(void)
{
    const tBeside beside(SimCore.EndThreadActive != 0);
    for (int i = 0; VK_XCP != nullptr && i < VK_XCP_Num; i++) {
        tVK_XCP_Ecu &e = VK_XCP[i];
        free(e.DAQParamFName);
        e.DAQParamFName = nullptr;
        if (e.Active && (VK_XCP_AutoStart || VK_XCP_AutoStop) && e.SessionStatus >= XCPSS_Running) {
            zid_send_DAQ_StartStopStatus(i, 0);
            VK_XCP_StopDAQSession(i, 1, e.Timeout);
        }
        char module[300];
        snprintf(module, sizeof module, "XCP ECU #%d (%s)", i, e.Name != nullptr ? e.Name : "(null)");
        LogPeerFaults_Report(&e.PeerFaults, module);
        if (e.nStimReplaced > 0)
            Log("%s: %d STIM value%s replaced by a newer one before %s went out (a STIM list's sends are at "
                "least the ECU's event period apart)\n",
                module, e.nStimReplaced, e.nStimReplaced == 1 ? "" : "s", e.nStimReplaced == 1 ? "it" : "they");
        e.nStimReplaced = 0;
        // what the system dropped before the master could read it: packets of the ECU among them
        if (const uint32_t n = XCP_TPL_Dropped(e.Xcp); n != e.DroppedBase) {
            char peer[128];
            vkXcp_Peer(e, peer, sizeof peer);
            if (n > e.DroppedBase)
                LogWarnF(EC_General, "%s: %u datagrams dropped by the system, the receive buffer of the socket full "
                                     "(%s): packets of the ECU may be missing",
                         module, n - e.DroppedBase, peer);
            e.DroppedBase = n;
        }
    }
    vkXcp_GuiRefused_Report();
    VK_XCP_AutoStart = VK_XCP_AutoStop = 0;
    return 0;
}

// ---- cycle ----

int VK_XCP_Calc_SM(int ecu, uint64_t)
{
    if (!vkXcp_ValidEcu(ecu)) return 0;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    switch (e.RunState) {
    case XCPRS_Pending:
        e.RunState = XCPRS_Waiting;
        break;
    case XCPRS_Waiting: {
        char why[300] = "";
        if (e.SessionStatus < XCPSS_Running && e.StartDeadline > 0) noStart(e, why, sizeof why);
        if (e.SessionStatus >= XCPSS_Running) {
            e.RunState = XCPRS_None;
            e.StartDeadline = 0;
        } else if (why[0] != '\0') { // the ECU is lost, or will not start: no endless start phase
            LogErrF(EC_General, "XCP: ECU #%d (%s) - Starting DAQ failed\n\t(%s)", ecu, e.Name, why);
            if (e.SessionStatus > XCPSS_Disconnected) abortSession(ecu);
            e.RunState = XCPRS_None;
            e.StartDeadline = 0;
            return -1;
        } else if (e.SessionStatus == XCPSS_Aborted || e.SessionStatus == XCPSS_DAQListError ||
                   e.SessionStatus == XCPSS_PgmError) { // it never will: no endless start phase
            LogErrF(EC_General, "XCP Error ECU %d", ecu);
            e.RunState = XCPRS_None;
            e.StartDeadline = 0;
            return -1;
        }
        break;
    }
    case XCPRS_Ok:
        e.RunState = XCPRS_None;
        break;
    case XCPRS_Error:
        LogErrF(EC_General, "XCP Error ECU %d", ecu);
        e.RunState = XCPRS_None;
        return -1;
    default:
        break;
    }
    return e.RunState != XCPRS_None ? 1 : 0;
}

int VK_XCP_In_SM(int ecu, uint64_t)
{
    vkXcp_Poll(ecu);
    VK_XCP_CTO_Eval(ecu);
    VK_XCP_DTO_Eval(ecu);
    return 0;
}

int32_t VK_XCP_JobFunc(void *args)
{
    const auto *a = (const tVKXCPJobArgs *)args;
    return a != nullptr && a->Step != nullptr ? a->Step(a->Ecu, SimCore.CycleCount) : 0;
}

void VK_XCP_DestroyJob(tVK_XCP_Ecu *e)
{
    if (e == nullptr || e->Job == nullptr) return;
    // The job takes its callbacks with it; their argument blocks are freed only when it did not
    // have to be left running at the program's stop (its cycle may still return into them).
    void *args[3] = {};
    int n = 0;
    for (tVKJobCallback **cb : {&e->JobCalc, &e->JobRecv, &e->JobSend}) {
        if (*cb != nullptr) args[n++] = VKJob_Callback_GetArgs(*cb);
        *cb = nullptr;
    }
    if (VKJob_Delete(e->Job) == 0)
        for (int i = 0; i < n; i++) free(args[i]);
    e->Job = nullptr;
}

int VK_XCP_In(void)
{
    if (VK_XCP_ConfigUpdInf > 2) return -1;
    int rc = 0;
    for (int i = 0; VK_XCP != nullptr && i < VK_XCP_Num; i++) {
        tVK_XCP_Ecu &e = VK_XCP[i];
        if (e.Job != nullptr) {
            int status = 0;
            if (VKJob_IsReady(e.Job, &status)) VKJob_Continue(e.Job, SimCore.DeltaT);
            if (status < 0) rc = -1;
            continue;
        }
        VK_XCP_In_SM(i, SimCore.CycleCount);
    }
    return rc;
}

int VK_XCP_Calc(void)
{
    if (VK_XCP_ConfigUpdInf > 2) return -1;
    if (VK_XCP_ConfigUpdInf == XCPUpd_Rebuilt) VK_XCP_ConfigUpdInf = XCPUpd_Normal;
    int sum = 0;
    for (int i = 0; VK_XCP != nullptr && i < VK_XCP_Num; i++)
        if (VK_XCP[i].Job == nullptr) sum += VK_XCP_Calc_SM(i, SimCore.CycleCount);
    return sum;
}

int VK_XCP_Out(unsigned)
{
    if (VK_XCP_ConfigUpdInf > 2) return -1;
    int sum = 0;
    for (int i = 0; VK_XCP != nullptr && i < VK_XCP_Num; i++)
        if (VK_XCP[i].Job == nullptr) sum += VK_XCP_Out_SM(i, SimCore.CycleCount);
    return sum;
}

int VK_XCP_Wait(int ecu, int limit, int mode, double timeout)
{
    if (!vkXcp_ValidEcu(ecu)) return -1;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    const double start = SysGetTime();
    for (;;) {
        const int s = e.SessionStatus;
        if (mode == 2) { // the failed sequences first: 47 and 63 lie above the limits waited for
            if (s == XCPSS_DAQListError) {
                e.SessionStatus = XCPSS_ProcInfo;
                return -1;
            }
            if (s == XCPSS_PgmError) {
                e.SessionStatus = XCPSS_Connected;
                return -1;
            }
            if (s <= XCPSS_Connected) return -1;
        }
        if (mode == 0 ? s <= limit : s >= limit) return 0;
        if (mode >= 1 && e.ConnectRefused) return -1; // an answer that cannot be worked with
        if (timeout > 0 && SysGetTime() - start > timeout) return -1;
        SysUSleep(10000);
        if (CycleBeside) continue; // the cycle goes on beside the wait and advances the ECU
        // An ECU on CAN: its frames leave and arrive only with the steps of the CAN
        // interfaces, which the cycle held by this wait does not make; stepped here under the
        // cycle's number (the interfaces deliver each frame once however often it comes).
        if (e.Xcp != nullptr && e.Xcp->TplType == XCP_TPL_CAN) {
            CANIf_Out(SimCore.CycleNo);
            CANIf_In(SimCore.CycleNo);
        }
        advance(ecu);
    }
}

// ---- CAN frames received outside the CAN interface layer ----

int VK_XCP_Dispatch_CAN_Msg(const tCAN_Msg *msg)
{
    for (int i = 0; VK_XCP != nullptr && i < VK_XCP_Num; i++)
        if (VK_XCP[i].Xcp != nullptr && VK_XCP[i].Xcp->TplType == XCP_TPL_CAN)
            if (const int rc = XCP_Dispatch_CAN_Msg(VK_XCP[i].Xcp, msg); rc >= 0) return rc;
    return -1;
}

int VK_XCP_Dispatch_CANFD_Msg(const tCANFD_Msg *msg)
{
    for (int i = 0; VK_XCP != nullptr && i < VK_XCP_Num; i++)
        if (VK_XCP[i].Xcp != nullptr && VK_XCP[i].Xcp->TplType == XCP_TPL_CAN)
            if (const int rc = XCP_Dispatch_CANFD_Msg(VK_XCP[i].Xcp, msg); rc >= 0) return rc;
    return -1;
}
