// ADAS platform link, the test-run steps: the link opened at the start from the simulation
// parameters, the hello until the platform answers (the start held up to 1 s, then the old
// protocol), the position sent every send interval while simulating, the platform's CAN
// frames queued every receive interval, and the calls of user code. Main thread; the cycle's
// steps allocate nothing.
#include "cosim/adtf/ADASRP.h"
#include "cosim/adtf/ADASRP_Internal.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"

#include <cmath>
#include <cstdio>
#include <cstring>

tADASRP_Link ADASRP = {};
void (*ADASRP_GetVhclState)(tADASRP_VhclState *state) = nullptr;
const char *ADASRP_ProgramVersion = nullptr;

namespace {

double OldDist = 0.0;
double InitTime = -1.0;
int InitRecv = 0;
bool Active = false;
tADASRP_MsgQueue *RecvQueue = nullptr;
// The queue's counters as quantities: they outlive the queue of a test run.
int NMsgReceived = 0, NMsgLost = 0, NPeerFaults = 0;

// The cycle's time added to timer: true, the timer started anew, once a whole interval has passed.
bool intervalDue(double &timer, double interval)
{
    timer += SimCore.DeltaT;
    if (timer < interval) return false;
    timer = 0.0;
    return true;
}

const char *testRunName(void)
{
    return SimCore.TestRunName != nullptr ? SimCore.TestRunName : "";
}

const char *programVersion(void)
{
    return ADASRP_ProgramVersion != nullptr ? ADASRP_ProgramVersion : "";
}

tADASRP_VhclState vhclState(void)
{
    tADASRP_VhclState s{};
    if (ADASRP_GetVhclState != nullptr) ADASRP_GetVhclState(&s);
    return s;
}

// "Vantorix <version> '<test run>'", empty when it would not fit the datagram's text.
void identText(char *out, size_t cap, size_t limit)
{
    const char *version = programVersion(), *name = testRunName();
    if (std::strlen(version) + std::strlen(name) > limit)
        out[0] = '\0';
    else
        std::snprintf(out, cap, "Vantorix %s '%s'", version, name);
}

void buildHello(void)
{
    tADASRP_Link &l = ADASRP;
    l.sendKind = ADASRP_KindHello;
    unsigned char *p = l.sendPayload;
    adasrp_Put64(p, static_cast<uint64_t>(SysGetUTime()) & 0xFFFFFFFFu);
    adasrp_Put32(p + 8, ADASRP_HelloProbe);
    adasrp_Put16(p + 12, ADASRP_ProtoCurrent);
    char text[128];
    identText(text, sizeof text, 114);
    const size_t t = std::strlen(text);
    std::memcpy(p + 14, text, t);
    l.sendLen = static_cast<uint32_t>(14 + t);
}

// An interval key in seconds: a finite number, at least 0 (above 0 when positive); false after
// the error naming key, file and value.
bool readInterval(tInfo *sp, const char *key, double def, bool positive, double *v)
{
    if (iGetNumIn(sp, key, def, 0.0, HUGE_VAL, v) < 0) return false;
    if (positive && !(*v > 0.0)) {
        iValueError(sp, key, "ADASRP: Value '%s' is no interval above 0 s", iValueText(sp, key));
        return false;
    }
    return true;
}

void queueFrames(void)
{
    for (int i = 0; i < ADASRP.nFrames && RecvQueue != nullptr; i++)
        ADASRP_MsgQueueWriteMsg(RecvQueue, &ADASRP.frames[i]);
    if (RecvQueue != nullptr) {
        NMsgReceived = RecvQueue->nReceived;
        NMsgLost = RecvQueue->nLost;
    }
}

} // namespace

tADASRP_MsgQueue *ADASRP_GetQueue(void)
{
    return RecvQueue;
}

int ADASRP_DeclQuants(void)
{
    DDefInt(nullptr, "ADASRP.nMsgReceived", "", &NMsgReceived, DDictPlace_None);
    DDefInt(nullptr, "ADASRP.nMsgLost", "", &NMsgLost, DDictPlace_None);
    // The datagrams not taken (the platform's and other senders'), each kind warned once.
    DDefInt(nullptr, "ADASRP.nPeerFaults", "", &NPeerFaults, DDictPlace_None);
    return 0;
}

int ADASRP_StartClient(void)
{
    if (SimCore.TestRunInf != nullptr &&
        iGetLongOpt(SimCore.TestRunInf, "~SimCore.DummyTestRun", 0) != 0)
        return 0;
    if (ADASRP.isOpen) ClientExit(&ADASRP);
    ADASRP_MsgQueueDelete(RecvQueue);
    RecvQueue = nullptr;
    Active = false;
    // The counters are quantities in every run, 0 without a link.
    NMsgReceived = NMsgLost = NPeerFaults = 0;
    ADASRP_DeclQuants();
    tInfo *sp = SimCore.SimParam;
    const char *host = sp != nullptr ? iGetStrOpt(sp, "ADASRP.Host", nullptr) : nullptr;
    const long port = sp != nullptr ? iGetLongOpt(sp, "ADASRP.Port", -1) : -1;
    if (host == nullptr || host[0] == '\0' || port < 0) return 0;
    // The intervals before the socket: a refused one leaves nothing open.
    double recvInterval = 0, sendInterval = 0;
    if (!readInterval(sp, "ADASRP.ReceiveInterval", 0.001, false, &recvInterval) ||
        !readInterval(sp, "ADASRP.SendInterval", 0.1, true, &sendInterval))
        return -1;
    ADASRP = tADASRP_Link{};
    ADASRP.sock = -1;
    int error = 0;
    if (ClientInit(&ADASRP, port > 65535 ? 0 : static_cast<int>(port), 1, &error, host) != 0) {
        switch (error) {
        case 2:
            LogErrF(1, "ADASRP: Invalid Portnumber '%d' (must be in the range 1024..65535)",
                    static_cast<int>(port));
            break;
        case 3:
            LogErrF(1, "ADASRP: Unknown Host: %s", host);
            break;
        case 6:
            LogErrF(1, "ADASRP: Failed to set nonblocking mode for socket");
            break;
        default:
            LogErrF(1, "ADASRP: Unknown error");
            break;
        }
        return -1;
    }
    const tADASRP_VhclState s = vhclState();
    OldDist = s.distance;
    ADASRP.recvInterval = recvInterval;
    ADASRP.sendInterval = sendInterval;
    ADASRP.recvTimer = ADASRP.recvInterval;
    ADASRP.sendTimer = ADASRP.sendInterval;
    // What the receive interval needs, more when asked; beyond the largest queue the key that
    // asked for it is warned about and the largest taken.
    const int least = ADASRP_QueueSizeFor(ADASRP.recvInterval);
    const long asked = iGetLongOpt(sp, "ADASRP.QueueSize", least);
    long size = asked > least ? asked : least;
    if (size > ADASRP_MaxQueue) {
        const char *key = asked > least ? "ADASRP.QueueSize" : "ADASRP.ReceiveInterval";
        iValueWarn(sp, key,
                   "ADASRP: Value '%s' asks for a queue of %ld frames, more than the %d of the "
                   "largest queue: %d taken",
                   iValueText(sp, key), size, static_cast<int>(ADASRP_MaxQueue),
                   static_cast<int>(ADASRP_MaxQueue));
        size = ADASRP_MaxQueue;
    }
    RecvQueue = ADASRP_MsgQueueCreate(static_cast<int>(size));
    if (RecvQueue == nullptr) {
        LogErrF(1, "ADASRP: No memory for a queue of %ld frames", size);
        ClientExit(&ADASRP);
        return -1;
    }
    ADASRP.subVersion = ADASRP_SubVersion;
    buildHello();
    InitRecv = 0;
    InitTime = -1.0;
    Active = true;
    return 0;
}

int ADASRP_CheckReady(void)
{
    if (!Active || InitRecv) return 0;
    const double now = SysGetTime();
    if (InitTime < 0) InitTime = now;
    if (now - InitTime < 1.0) {
        SimCore.RampUpFinal = 0; // the start stays in StartSim this cycle
        return 0;
    }
    InitRecv = 1;
    ADASRP.protoVersion = ADASRP_ProtoOld;
    LogWarnF(1, "No answer from ADASRP, assuming old protocol version");
    std::snprintf(ADASRP.oldText, sizeof ADASRP.oldText, "Vantorix %s '%s'", programVersion(),
                  testRunName());
    return 0;
}

int ADASRP_Receive(void)
{
    if (!Active || !intervalDue(ADASRP.recvTimer, ADASRP.recvInterval)) return 0;
    const int st = SimCore.State;
    if (!InitRecv && st <= SCState_StartSim) {
        if (ClientReceive(&ADASRP) > 0 && ADASRP.recvKind == ADASRP_KindHello &&
            ADASRP.answerPattern == ADASRP_HelloAnswer &&
            ADASRP.answerVersion == ADASRP_ProtoCurrent) {
            // Two lines, each indented as the log's others: the platform's text on its own.
            Log("ADASRP: Connection to ADASRP established\n");
            Log("(%s)\n", ADASRP.answerText);
            InitRecv = 1;
        }
        return 0;
    }
    if (st != SCState_StartSim && st != SCState_Simulate) return 0;
    // Bounded: a sender that never stops cannot hold the cycle here.
    for (int k = 0; k < ADASRP_MaxPerStep && ClientReceive(&ADASRP) > 0; k++) {
        if (st != SCState_Simulate) continue;
        if (ADASRP.recvKind == ADASRP_KindCAN || ADASRP.recvKind == ADASRP_KindCANList)
            queueFrames();
    }
    NPeerFaults = static_cast<int>(ADASRP.nRefused + ADASRP.nForeign);
    return 0;
}

int ADASRP_Send(void)
{
    if (!Active || !intervalDue(ADASRP.sendTimer, ADASRP.sendInterval)) return 0;
    const int st = SimCore.State;
    if (!InitRecv && st <= SCState_StartLastCycle) {
        buildHello();
        return ClientSend(&ADASRP) < 0 ? -1 : 0;
    }
    if (st != SCState_Simulate) return 0;
    const tADASRP_VhclState s = vhclState();
    ADASRP.sendKind = ADASRP_KindPosition;
    ADASRP_FillPosition(ADASRP.sendPayload, &s, s.distance - OldDist, SimCore.Time,
                        SysGetTimeUTC());
    ADASRP.sendLen = 57;
    OldDist = s.distance;
    return ClientSend(&ADASRP) < 0 ? -1 : 0;
}

int ADASRP_StopClient(void)
{
    if (ADASRP.isOpen) {
        ADASRP.sendKind = ADASRP_KindStop;
        std::memset(ADASRP.sendPayload, 0, sizeof ADASRP.sendPayload);
        ADASRP.sendLen = 0;
        ClientSend(&ADASRP);
        ClientExit(&ADASRP);
        if (ADASRP.nRefused > 0 || ADASRP.nForeign > 0)
            Log("ADASRP: %u datagrams of the platform and %u of other senders not taken in this "
                "run\n",
                ADASRP.nRefused, ADASRP.nForeign);
        LogPeerFaults_Report(&ADASRP.peerFaults, "ADASRP");
    }
    ADASRP_MsgQueueDelete(RecvQueue);
    RecvQueue = nullptr;
    Active = false;
    return 0;
}

int ADASRP_RecvCANMsg(uint32_t *id, unsigned char data[8], uint16_t *len)
{
    if (RecvQueue == nullptr) return -1;
    tADASRP_CANFrame f;
    if (!ADASRP_MsgQueueReceiveMsg(RecvQueue, &f)) return 0;
    *id = f.id;
    std::memcpy(data, f.data, 8);
    *len = f.len;
    return 1;
}

int ADASRP_SendCANMsg(uint32_t id, const unsigned char data[8], uint16_t len)
{
    if (!ADASRP.isOpen || data == nullptr) return -1;
    const uint32_t kind = ADASRP.sendKind;
    unsigned char keep[64];
    std::memcpy(keep, ADASRP.sendPayload, sizeof keep);
    const uint32_t keepLen = ADASRP.sendLen;
    ADASRP.sendKind = ADASRP_KindCAN;
    unsigned char *p = ADASRP.sendPayload;
    adasrp_Put32(p, id);
    std::memcpy(p + 4, data, 8);
    adasrp_Put16(p + 12, len);
    adasrp_Put64(p + 14, static_cast<uint64_t>(SimCore.Time * 1000.0));
    ADASRP.sendLen = 22;
    const int r = ClientSend(&ADASRP);
    ADASRP.sendKind = kind;
    std::memcpy(ADASRP.sendPayload, keep, sizeof keep);
    ADASRP.sendLen = keepLen;
    return r < 0 ? -1 : 0;
}
