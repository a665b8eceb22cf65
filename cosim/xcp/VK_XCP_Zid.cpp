// XCP master, GUI messages: the binary messages of class "XCPx" on ZID application channel 2
// that start, stop and configure the measurements and report the states of the ECUs, and the
// texts of the XCP event, service-request and error codes. Messages come from the GUI: every
// field is read only when the message holds it, a field that did not arrive is left as it was;
// a request refused is answered, told once per kind and then counted (reported at the test-run
// end), never the end of a run. Main cycle thread; every message is built in a local buffer.
#include "cosim/xcp/VK_XCP_Internal.h"

#include "core/rt/Log.h"
#include "cosim/xcp/XCP_Store.h"
#include "zid/Zids.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

int VK_XCP_ZidCh = -1;
void (*vkXcp_ZidSend)(int channel, const void *data, int len) = ZidsSendAppMsg;

namespace {

const char Tag[4] = {'X', 'C', 'P', 'x'};

// What the GUI asked wrong since the last report: anyone who reaches the messaging server
// could, so it is told once per kind, then counted outside the log's warning limit, never the
// end of a run.
tLogPeerFaults GuiFaults;

enum {
    Msg_Disconnect = 0xFE, Msg_Connect = 0xFF, Msg_Settings = 0x102, Msg_Status = 0x200,
    Msg_StopDisconnect = 0x300, Msg_Error = 0x400, Msg_Command = 0x1200, Msg_ReadDAQ = 0x4200,
    Msg_DAQInfo = 0x4300, Msg_Program = 0x4400, Msg_Start = 0x4500, Msg_Stop = 0x4600,
    Msg_Resume = 0x4700, Msg_Pause = 0x4701, Msg_NewFile = 0x4702, Msg_SaveCtrl = 0x4703,
    Msg_StartReq = 0x5100, Msg_Report = 0x5200, Msg_CmdNotSent = 0x1300
};

void put32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

uint32_t get32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

int channel()
{
    return VK_XCP_ZidCh >= 0 ? VK_XCP_ZidCh : 2;
}

// A message of the tag, id, ECU and up to three more fields.
void send(int id, int ecu, int n, int32_t a = 0, int32_t b = 0, int32_t c = 0)
{
    uint8_t m[24];
    memcpy(m, Tag, 4);
    put32(m + 4, (uint32_t)id);
    put32(m + 8, (uint32_t)ecu);
    const int32_t f[3] = {a, b, c};
    for (int i = 0; i < n && i < 3; i++) put32(m + 12 + 4 * i, (uint32_t)f[i]);
    vkXcp_ZidSend(channel(), m, 12 + 4 * n);
}

int storageState(const tVK_XCP_Ecu &e)
{
    return e.Storage != nullptr && e.Storage->Writer != nullptr ? vkXcp_StorageState(*e.Storage) : 0;
}

void remember(tVK_XCP_Ecu &e)
{
    e.SessionStatusSent = e.SessionStatus;
    if (e.Storage != nullptr) e.StorageStateSent = vkXcp_StorageState(*e.Storage);
}

const char *errorText(int n)
{
    static const char *const texts[] = {"",
                                        "not connected to ECU, connect first",
                                        "no ASAP2 file loaded",
                                        "ASAP2 file mismatch",
                                        "busy, stop DAQ first",
                                        "DAQ already running",
                                        "Out of Memory",
                                        "CTO Error",
                                        "Protocol Error",
                                        "Invalid DAQ list configuration (no DAQ list defined)",
                                        "Invalid DAQ list configuration (DAQ list empty)",
                                        "Invalid DAQ list configuration (ODT list empty)",
                                        "Could not prepare Storage",
                                        "Could not open Stream for storage",
                                        "DAQ not running",
                                        "storage not under manual control"};
    return n >= 0 && n < (int)(sizeof texts / sizeof texts[0]) ? texts[n] : nullptr;
}

// The error message to the GUI.
void answerError(int ecu, int code)
{
    send(Msg_Error, ecu, 1, code);
    if (vkXcp_ValidEcu(ecu)) remember(VK_XCP[ecu]);
}

// The error message to the GUI and its log line, an error.
void sendError(int ecu, int code)
{
    char number[32];
    const char *t = errorText(code);
    if (t == nullptr) {
        snprintf(number, sizeof number, "Errno: %d", code);
        t = number;
    }
    LogErrF(EC_General, "XCP: ECU #%d - %s", ecu, t);
    answerError(ecu, code);
}

// The answer to a message the master cannot take as a request (cut, of no known id, for no ECU).
enum { ErrProtocol = 8 };

// A request of the GUI that does not fit the session's state: answered with the error, told as
// the GUI's refused request of its kind (the error's text).
void refuse(int ecu, int code)
{
    const char *t = errorText(code);
    vkXcp_GuiRefusedF(t, "XCP: ECU #%d - %s", ecu, t);
    answerError(ecu, code);
}

void sendSequence(int ecu, int cmd, const uint8_t *params, int n)
{
    vkXcp_Send(ecu, XCPTag_Sequence, cmd, params, n);
}

void abortSession(int ecu)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    if (e.SessionStatus > XCPSS_Connected) {
        vkXcp_StorageTerminate(ecu);
        vkXcp_StorageEndReport(ecu, 1, 0);
    }
    e.SessionStatus = XCPSS_Aborted;
}

// The storage set-up on the GUI's behalf: to the DAQ control thread when it runs.
int setupStorage(int ecu)
{
    if (const int rc = vkXcp_StorageSetupSend(ecu); rc <= 0) return rc == 0 ? 0 : -12;
    return VK_XCP_Setup_DAQ_Storage(ecu);
}

tXCPStore *writer(const tVK_XCP_Ecu &e)
{
    return e.Storage != nullptr ? (tXCPStore *)e.Storage->Writer : nullptr;
}

bool streamsOpen(const tVK_XCP_Ecu &e)
{
    for (int i = 0; e.PgmDAQ != nullptr && i < e.nPgmDAQ; i++)
        if (e.PgmDAQ[i].StreamId >= 0) return true;
    return false;
}

void program(int ecu)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    if (e.SessionStatus > XCPSS_DAQInfoKnown) {
        refuse(ecu, 4);
        return;
    }
    if (e.DAQListsPrepared <= 0) {
        refuse(ecu, 9);
        return;
    }
    // A measurement the test run started keeps its file; one whose streams a disconnect closed
    // goes on into a new file of the ECU, as one the GUI started does. A new file still being
    // set up is that file: it has not begun yet.
    if ((!VK_XCP_AutoStart || !streamsOpen(e)) && e.Storage != nullptr && e.Storage->SaveMode != 0 &&
        !vkXcp_StorageSetupPending(ecu)) {
        VK_XCP_StopDAQStorage(ecu, 1);
        if (tXCPStore *w = writer(e)) xcpstore_Renew(w, nullptr, nullptr);
        if (const int rc = setupStorage(ecu); rc < 0) {
            zid_send_error(ecu, -rc);
            return;
        }
    }
    if (e.SessionStatus == XCPSS_DAQInfoKnown)
        e.SessionStatus = XCPSS_PgmStart;
    else if (e.SessionStatus < XCPSS_Connected)
        refuse(ecu, 1);
    else
        zid_send_status(ecu);
}

// The GUI's storage requests act on a storage under manual control only; each is answered: with
// the ECU's status (its storage state) when it acted, said in the log, else with the error and
// why not, told as the GUI's refused requests are.
enum { ErrNoStorage = 12, ErrNotRunning = 14, ErrNotManual = 15 };

const char *saveCtrlName(int c)
{
    return c == 1 ? "manual" : c == 2 ? "dstore" : "auto";
}

void storageRequest(int ecu, int id)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    const char *what = id == Msg_Resume ? "resume of the storage" : id == Msg_Pause ? "pause of the storage" : "new storage file";
    if (e.SessionStatus < XCPSS_Running) {
        refuse(ecu, ErrNotRunning);
        return;
    }
    if (e.Storage == nullptr || e.Storage->SaveMode == 0) {
        vkXcp_GuiRefusedF("storage request without storage",
                          "XCP: ECU #%d - %s refused: the ECU stores no DAQ samples (SaveMode off)", ecu, what);
        answerError(ecu, ErrNotManual);
        return;
    }
    if (e.Storage->SaveCtrl != 1) {
        vkXcp_GuiRefusedF("storage request outside manual control",
                          "XCP: ECU #%d - %s refused: the storage is under %s control (SaveCtrl); only manual "
                          "control pauses, resumes and starts a new file",
                          ecu, what, saveCtrlName(e.Storage->SaveCtrl));
        answerError(ecu, ErrNotManual);
        return;
    }
    if (writer(e) == nullptr) {
        vkXcp_GuiRefusedF("storage request without storage",
                          "XCP: ECU #%d - %s refused: the ECU's storage could not be made", ecu, what);
        answerError(ecu, ErrNoStorage);
        return;
    }
    if (id != Msg_NewFile) {
        vkXcp_StorageRunPause(ecu, id == Msg_Resume);
        Log("XCP ECU %s: storage %s by the GUI\n", e.Name, id == Msg_Resume ? "resumed" : "paused");
    } else if (vkXcp_StorageSetupPending(ecu)) {
        // A new file still being set up has not begun yet: it is the one asked for (renewed
        // again, both set-ups would open the last name, the second one failing).
        Log("XCP ECU %s: new storage file asked for by the GUI: the one being set up\n", e.Name);
    } else {
        Log("XCP ECU %s: new storage file asked for by the GUI\n", e.Name);
        VK_XCP_StopDAQStorage(ecu, 1);
        if (tXCPStore *w = writer(e)) xcpstore_Renew(w, "::keep::", nullptr);
        if (const int rc = setupStorage(ecu); rc < 0) {
            zid_send_error(ecu, -rc);
            return;
        }
    }
    zid_send_status(ecu);
}

void report(int ecu, const uint8_t *m, int len)
{
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    const int flag = len >= 16 ? (int)get32(m + 12) : 0;
    for (int pos = 16; pos < len;) {
        int end = pos;
        while (end < len && m[end] != 0) end++;
        if (end > pos) {
            // the GUI's warnings: the first one warned, the others counted and kept as
            // information lines (what the GUI sends never ends a run)
            if (flag || vkXcp_GuiRefusedF("warning reported by the GUI", "%.*s", end - pos, (const char *)m + pos) == 0)
                Log("%.*s\n", end - pos, (const char *)m + pos);
        }
        pos = end + 1;
    }
    e.RunState = flag ? XCPRS_Error : XCPRS_Ok;
}

// A message for no ECU of the table: told and answered with the protocol error.
void noEcu(int ecu)
{
    vkXcp_GuiRefusedF("request for no ECU", "XCP: invalid ECU #%d", ecu);
    answerError(ecu, ErrProtocol);
}

// A message for one ECU, its number checked.
void evalEcu(int id, int ecu, const uint8_t *m, int len)
{
    if (id == Msg_StartReq) {
        if (VK_XCP == nullptr || VK_XCP_Num == 0) {
            if (ecu < 0 || vkXcp_RequestStart(ecu) != 0) noEcu(ecu);
            return;
        }
    }
    if (!vkXcp_ValidEcu(ecu)) {
        if (id != Msg_Status || VK_XCP_Num > 0) noEcu(ecu);
        return;
    }
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    switch (id) {
    case Msg_Disconnect:
        sendSequence(ecu, XCP_DISCONNECT, nullptr, 0);
        abortSession(ecu);
        break;
    case Msg_Connect:
        vkXcp_SendConnect(ecu);
        break;
    case Msg_Status:
        zid_send_status(ecu);
        break;
    case Msg_StopDisconnect: {
        if (e.SessionStatus >= XCPSS_Running) {
            const uint8_t mode = 0;
            sendSequence(ecu, XCP_START_STOP_SYNCH, &mode, 1);
        }
        if (e.SessionStatus >= XCPSS_Connected) sendSequence(ecu, XCP_DISCONNECT, nullptr, 0);
        abortSession(ecu);
        zid_send_status(ecu);
        break;
    }
    case Msg_Command: {
        if (len < 13) { // no command code
            vkXcp_GuiRefusedF("command without its code", "XCP: invalid ZID message received (Id=0x%x)", id);
            answerError(ecu, ErrProtocol);
            break;
        }
        const int cmd = m[12];
        const int n = len - 13;
        // a command longer than the ECU takes is refused whole (XCP_SendCTO would refuse it
        // too): said to the GUI before anything of the session changes
        const int most = XCP_CmdParamsMax(e.Xcp);
        if (n > most) {
            vkXcp_GuiRefusedF("command longer than the ECU takes",
                              "XCP: ECU #%d: command 0x%02x with %d parameter bytes refused (at most %d)", ecu, cmd, n,
                              most);
            zid_send_cmd_stat(ecu, Msg_CmdNotSent, cmd, m + 13, n, XCP_ErrSend);
            break;
        }
        const int rc = vkXcp_Send(ecu, XCPTag_GUI, cmd, m + 13, n);
        if (rc < 0) {
            zid_send_cmd_stat(ecu, Msg_CmdNotSent, cmd, m + 13, n, rc);
            e.ProtocolStatus = XCPPS_Idle;
        }
        break;
    }
    case Msg_ReadDAQ:
        if (e.SessionStatus == XCPSS_DAQInfoKnown) {
            zid_send_DAQ_info(ecu);
            break;
        }
        e.Pos = 0;
        if (e.SessionStatus < XCPSS_Connected) {
            refuse(ecu, 1);
        } else if (e.Xcp != nullptr && e.Xcp->CmdSupported[XCP_FREE_DAQ]) {
            sendSequence(ecu, XCP_FREE_DAQ, nullptr, 0);
            e.SessionStatus = XCPSS_FreeDAQSent;
        } else {
            e.SessionStatus = XCPSS_ClearDAQ;
        }
        break;
    case Msg_Program:
        program(ecu);
        break;
    case Msg_Start:
        if (e.SessionStatus >= XCPSS_Running) {
            refuse(ecu, 5);
        } else if (e.SessionStatus == XCPSS_Programmed) {
            for (int i = 0; e.PgmDAQ != nullptr && i < e.nPgmDAQ; i++) {
                e.PgmDAQ[i].FirstTime = e.PgmDAQ[i].FirstTimeWC = INFINITY;
                e.PgmDAQ[i].FirstDAQ = e.PgmDAQ[i].FirstDAQWC = 0;
            }
            e.SessionStatus = XCPSS_Clock;
        } else if (e.SessionStatus < XCPSS_Connected) {
            refuse(ecu, 1);
        } else {
            zid_send_status(ecu);
        }
        break;
    case Msg_Stop:
        if (e.SessionStatus < XCPSS_Connected) {
            refuse(ecu, 1);
        } else if (e.SessionStatus >= XCPSS_Running) {
            e.SessionStatus = XCPSS_Stop;
        } else {
            zid_send_DAQ_StartStopStatus(ecu, 0);
            zid_send_status(ecu);
        }
        break;
    case Msg_Resume:
    case Msg_Pause:
    case Msg_NewFile:
        storageRequest(ecu, id);
        break;
    case Msg_SaveCtrl: {
        if (e.SessionStatus > XCPSS_DAQInfoKnown) {
            refuse(ecu, 4);
            break;
        }
        if (e.Storage == nullptr || e.Storage->SaveMode == 0) break;
        int end = 12;
        while (end < len && m[end] != 0) end++;
        const int n = end > 12 ? end - 12 : 0;
        auto is = [&](const char *w) { return n == (int)strlen(w) && memcmp(m + 12, w, (size_t)n) == 0; };
        e.Storage->SaveCtrl = is("manual") ? 1 : is("dstore") ? 2 : 0;
        break;
    }
    case Msg_StartReq:
        e.RunState = XCPRS_Requested;
        break;
    case Msg_Report:
        report(ecu, m, len);
        break;
    default:
        vkXcp_GuiRefusedF("message of no known id", "Unknown XCP Zid message (Id=0x%x)", id);
        answerError(ecu, ErrProtocol);
        break;
    }
}

} // namespace

// ---- what the GUI asked wrong ----

int vkXcp_GuiRefusedF(const char *kind, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int warned = LogPeerFaultV(&GuiFaults, EC_General, "the GUI", kind, fmt, ap);
    va_end(ap);
    return warned;
}

void vkXcp_GuiRefused_Report(void)
{
    LogPeerFaults_Report(&GuiFaults, "XCP GUI");
}

// ---- messages ----

int VK_XCP_ZidMsg_Eval(int ch, const char *msg, int len)
{
    if (msg == nullptr || len < 4 || ch != 2 || memcmp(msg, Tag, 4) != 0) return -1;
    if (VK_XCP_ZidCh >= 0 && ch != VK_XCP_ZidCh) return -1;
    VK_XCP_ZidCh = ch;
    const auto *m = (const uint8_t *)msg;
    if (len < 8) {
        vkXcp_GuiRefusedF("message cut before its id", "XCP: invalid ZID message received (Id=0x%x)", 0);
        answerError(-1, ErrProtocol);
        return 0;
    }
    const int id = (int)get32(m + 4);
    switch (id) {
    case 0x100:
    case 0x101:
    case 0x3100:
        vkXcp_GuiRefusedF("message of an id that is no request", "XCP: invalid ZID message received (Id=0x%x)", id);
        answerError(len >= 12 ? (int)get32(m + 8) : -1, ErrProtocol);
        return 0;
    case Msg_Settings:
        vkXcp_ZidSettings_Put(m + 8, len - 8);
        return 0;
    default:
        break;
    }
    evalEcu(id, len >= 12 ? (int)get32(m + 8) : -1, m, len);
    return 0;
}

int VK_XCP_ZidMsg_Send(double, uint64_t)
{
    for (int i = 0; VK_XCP != nullptr && i < VK_XCP_Num; i++) {
        const tVK_XCP_Ecu &e = VK_XCP[i];
        if (e.SessionStatus != e.SessionStatusSent ||
            (e.Storage != nullptr && vkXcp_StorageState(*e.Storage) != e.StorageStateSent))
            zid_send_status(i);
    }
    return 0;
}

// ---- reports to the GUI ----

void zid_send_status(int ecu)
{
    if (!vkXcp_ValidEcu(ecu)) return;
    tVK_XCP_Ecu &e = VK_XCP[ecu];
    send(Msg_Status, ecu, 2, e.SessionStatus, storageState(e));
    remember(e);
}

void zid_send_error(int ecu, int code)
{
    sendError(ecu, code);
}

void zid_send_DAQ_info(int ecu)
{
    send(Msg_DAQInfo, ecu, 0);
}

void zid_send_DAQ_PgmStatus(int ecu, int status)
{
    send(0x4400, ecu, 1, status);
}

void zid_send_DAQ_StartStopStatus(int ecu, int started)
{
    const int state = vkXcp_ValidEcu(ecu) ? storageState(VK_XCP[ecu]) : 0;
    send(started ? Msg_Start : Msg_Stop, ecu, 2, started ? 1 : 0, state);
}

void zid_send_cmd_stat(int ecu, int code, int cmd, const uint8_t *data, int n, int result)
{
    uint8_t m[20 + 256];
    if (n < 0 || data == nullptr) n = 0;
    if (n > 256) n = 256;
    memcpy(m, Tag, 4);
    put32(m + 4, (uint32_t)code);
    put32(m + 8, (uint32_t)ecu);
    put32(m + 12, (uint32_t)cmd);
    put32(m + 16, (uint32_t)result);
    if (n > 0) memcpy(m + 20, data, (size_t)n);
    vkXcp_ZidSend(channel(), m, 20 + n);
}

// ---- code texts ----

namespace {

const char *numbered(char *buf, int size, const char *fmt, int code)
{
    if (buf == nullptr || size <= 0) return "";
    snprintf(buf, (size_t)size, fmt, code);
    return buf;
}

} // namespace

const char *VK_XCP_ErrCode2Str(int code, char *buf, int size)
{
    switch (code) {
    case 0x00: return "command processor synchronization";
    case 0x01: return "request timed out";
    case 0x10: return "command not executed";
    case 0x11: return "command rejected because DAQ running";
    case 0x12: return "command rejected because PGM running";
    case 0x20: return "unknown or not implemented command";
    case 0x21: return "command syntax invalid";
    case 0x22: return "parameter(s) out of range";
    case 0x23: return "memory location is write protected";
    case 0x24: return "memory location is not accessible";
    case 0x25: return "access denied, Seed & Key required";
    case 0x26: return "selected page not available";
    case 0x27: return "selected page mode not available";
    case 0x28: return "selected segment not valid";
    case 0x29: return "sequence error";
    case 0x2A: return "DAQ configuration not valid";
    case 0x30: return "memory overflow";
    case 0x31: return "generic error";
    case 0x32: return "error detected by slave internal program verify routine";
    default: return numbered(buf, size, "error #%d", code);
    }
}

const char *VK_XCP_EvCode2Str(int code, char *buf, int size)
{
    switch (code) {
    case 0x00: return "slave starting in RESUME mmode";
    case 0x01: return "DAQ configuration in non-volatile memory cleared";
    case 0x02: return "DAQ configuration stored in non-volatile memory";
    case 0x03: return "calibration data stored in non-volatile memory";
    case 0x05: return "slave requests to restart timeout";
    case 0x06: return "DAQ processor overload";
    case 0x07: return "session terminated by slave device";
    case 0x08: return "timestamp and synchronization event";
    case 0x09: return "STIM timeout indication event";
    case 0x0A: return "slave entering SLEEP mode";
    case 0x0B: return "slave leaving SLEEP mode";
    case 0x0C: return "ECU state changed";
    case 0xFC: return "ASAM MCD-1-XCP AS SW-DBG-over-XCP related event";
    case 0xFD: return "ASAM MCD-1 POD related event";
    case 0xFE: return "user-defined event";
    case 0xFF: return "transport layer specific event";
    default: return numbered(buf, size, "event #%d", code);
    }
}

const char *VK_XCP_ServCode2Str(int code, char *buf, int size)
{
    switch (code) {
    case 0: return "slave requests to be reset";
    case 1: return "text message received from slave";
    default: return numbered(buf, size, "error #%d", code);
    }
}
