// Animation and instrument messages and the animation-client wait. Owns the tables of kept
// messages (the test run's and the vehicle's), the instruments message, and the list of
// clients a start waits for. Publishing runs in the start thread while the main loop publishes
// nothing and answers greetings without reading the tables; everything else on the main thread.
#include "core/sim/SimCore_Anim.h"
#include "core/sim/SimCore_GPUClients.h"
#include "core/sim/SimCore_Zid.h"
#include "core/sim/SimCore_Zid_Internal.h"

#include "core/rt/EnvUtils.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"
#include "core/store/DStore.h"
#include "infofile/Info.h"
#include "zid/Zids.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace simcore_zid;

namespace {

// One kept message.
struct AnimSlot {
    unsigned char *Buf; // the message (owned)
    int Size;           // bytes allocated
    int Len;            // bytes used, 0 = empty
    int Id;             // message id
};

struct AnimTable {
    AnimSlot Slot[Anim_MaxMsgs];
    int n; // slots in use
};

AnimTable AnimMsgs;     // the current test run's messages
AnimTable AnimMsgsVhcl; // the vehicle's messages, kept while the vehicle is kept
AnimSlot InstrMsg;      // the instruments message
int nErgInfoMsgs;       // messages recorded in the result info since the last invalidation

enum { Anim_Channel = 1, Instr_Channel = 5 };

const int VhclMsgIds[] = {11, 12, 15, 16, 19, 23, 40, 41, 42, 43, 90};

bool isVhclMsg(int id)
{
    for (int v : VhclMsgIds)
        if (v == id) return true;
    return false;
}

// Copies the message into the slot, growing its buffer when needed; false when out of memory
// (then the slot is empty and has no size).
bool store(AnimSlot &s, int id, const void *data, int len)
{
    if (s.Size < len) {
        auto *p = static_cast<unsigned char *>(realloc(s.Buf, size_t(len)));
        if (p == nullptr) {
            free(s.Buf);
            s.Buf = nullptr;
            s.Size = s.Len = 0;
            return false;
        }
        s.Buf = p;
        s.Size = len;
    }
    memcpy(s.Buf, data, size_t(len));
    s.Len = len;
    s.Id = id;
    return true;
}

void freeSlot(AnimSlot &s)
{
    free(s.Buf);
    s = AnimSlot{};
}

// Records the message in the info of the core's result file so that a replay has the scene.
// 0, or -1 (logged) when the info had no memory for it: then none of its keys stays.
int record(const char *cls, int id, const void *data, int len)
{
    tInfo *info = SimCore.DStore ? DStoreGetInfo(SimCore.DStore) : nullptr;
    if (info == nullptr) return 0;
    static const char *const Part[4] = {"Time", "Class", "Id", "Data"};
    char key[4][64];
    for (int k = 0; k < 4; k++)
        snprintf(key[k], sizeof key[k], "Anim.Msg.%d.%s", nErgInfoMsgs, Part[k]);
    if (InfoSetStrF(info, key[0], "%.6g", SimCore.Time) != 0 || InfoSetStr(info, key[1], cls) != 0 ||
        InfoSetStrF(info, key[2], "%u", unsigned(id)) != 0 || InfoSetBin(info, key[3], data, len) != 0) {
        for (const char *k : key) InfoDelKey(info, k);
        LogErrF(EC_General, "Can't record animation message %d in the result file's info, out of memory", id);
        return -1;
    }
    nErgInfoMsgs++;
    InfoAddLineBehind(info, nullptr, "");
    return 0;
}

bool validLen(int len)
{
    return len >= 2 && len <= Anim_MaxMsgLen;
}

} // namespace

// ---- animation messages ----

int SimCore_Anim_PublishMsg(int id, const void *data, int len)
{
    if (data == nullptr || !validLen(len)) {
        LogErrF(EC_General, "Animation message %d of invalid length %d", id, len);
        return -1;
    }
    if (id == AnimMsg_TestRunInfo || id == AnimMsg_Sensor) {
        ZidsSafelySendAppMsg(Anim_Channel, data, len);
        return record(id == AnimMsg_TestRunInfo ? "Anim" : "Sensor", id, data, len);
    }

    if (AnimMsgs.n >= Anim_MaxMsgs) {
        LogErrF(EC_General, "Maximal number of movie messages reached (1)");
        return -1;
    }
    if (logOn(SCLog_Anim)) Log("Anim: PublishMsg(msgid=%d --> msgidx=%d)\n", id, AnimMsgs.n);
    if (!store(AnimMsgs.Slot[AnimMsgs.n], id, data, len)) {
        LogErrF(EC_General, "Can't allocate animation message, out of memory");
        return -1;
    }
    AnimMsgs.n++;
    ZidsSafelySendAppMsg(Anim_Channel, data, len);
    const int recorded = record("Anim", id, data, len);

    // The vehicle's messages are kept apart, so that a start that keeps the vehicle can
    // publish them again without the vehicle being built.
    if (isVhclMsg(id) && AnimMsgsVhcl.n < Anim_MaxMsgs) {
        if (logOn(SCLog_Anim))
            Log("Anim: StoreMsg in vehicle buffer (msgid=%d --> msgidxVhcl=%d)\n", id,
                AnimMsgsVhcl.n);
        if (store(AnimMsgsVhcl.Slot[AnimMsgsVhcl.n], id, data, len))
            AnimMsgsVhcl.n++;
        else
            LogErrF(EC_General, "Can't allocate animation message, out of memory");
    }
    return recorded;
}

void SimCore_Anim_PublishMsgs_Vhcl(void)
{
    for (int i = 0; i < AnimMsgsVhcl.n; i++) {
        const AnimSlot &v = AnimMsgsVhcl.Slot[i];
        if (v.Len == 0) continue;
        if (AnimMsgs.n >= Anim_MaxMsgs) {
            LogErrF(EC_General, "Maximal number of movie messages reached (2)");
            return;
        }
        if (logOn(SCLog_Anim))
            Log("Anim: PublishMsg from stored vehicle buffer (msgid=%d --> msgidx=%d)\n", v.Id,
                AnimMsgs.n);
        if (!store(AnimMsgs.Slot[AnimMsgs.n], v.Id, v.Buf, v.Len)) {
            LogErrF(EC_General, "Can't allocate animation message, out of memory");
            continue;
        }
        AnimMsgs.n++;
        ZidsSafelySendAppMsg(Anim_Channel, v.Buf, v.Len);
        record("Anim", v.Id, v.Buf, v.Len);
    }
}

void SimCore_Anim_SendMsgs(int client)
{
    if (logOn(SCLog_Anim)) Log("Anim: SendMsgs(who=%d)\n", client);
    for (int i = 0; i < AnimMsgs.n; i++) {
        const AnimSlot &s = AnimMsgs.Slot[i];
        if (s.Len > 0) ZidsSafelySendAppMsgTo(Anim_Channel, s.Buf, s.Len, client);
    }
}

void SimCore_Anim_SendCmd(int cmd, int client)
{
    static const char *const names[] = {"SimStopped", "SimStarted", "GeoComplete", "SuppressAnim"};
    if (logOn(SCLog_Anim))
        Log("Anim: SendCmd(%s, who=%d)\n", cmd >= 0 && cmd <= 3 ? names[cmd] : "(unknown cmd)",
            client);
    const unsigned char msg[3] = {0, AnimMsg_Cmd, static_cast<unsigned char>(cmd)};
    if (client >= 0) {
        ZidsSafelySendAppMsgTo(Anim_Channel, msg, 3, client);
        return;
    }
    // Visualisation clients only: the GPU sensors get their commands one by one.
    int ids[ZidsMaxClients];
    const int n = ZidsGetClientList(ids);
    for (int i = 0; i < n; i++)
        if (simCore_GPUSensor_Find(ids[i]) == nullptr)
            ZidsSafelySendAppMsgTo(Anim_Channel, msg, 3, ids[i]);
}

void SimCore_Anim_InvalidateMsgs(void)
{
    if (logOn(SCLog_Anim)) Log("Anim: InvalidateMsgs()\n");
    for (AnimSlot &s : AnimMsgs.Slot) s.Len = 0;
    AnimMsgs.n = 0;
    nErgInfoMsgs = 0;
}

void SimCore_Anim_InvalidateMsgs_Vhcl(void)
{
    if (logOn(SCLog_Anim)) Log("Anim: InvalidateMsgs Vhcl()\n");
    for (AnimSlot &s : AnimMsgsVhcl.Slot) s.Len = 0;
    AnimMsgsVhcl.n = 0;
}

void SimCore_Anim_DeleteMsgBuf(void)
{
    SimCore_Anim_SendCmd(AnimCmd_SuppressAnim, 0);
    SimCore_Anim_InvalidateMsgs();
    SimCore_Instr_InvalidateMsgs();
}

void SimCore_Anim_SendTestRunInfo(int client)
{
    static unsigned char buf[Anim_MaxMsgLen];
    MsgBuf m(buf, sizeof buf - 4); // room for the numeric version at the end
    const unsigned char head[2] = {0, AnimMsg_TestRunInfo};
    m.bytes(head, 2);
    m.text("win64");
    m.text(VK_RT_active ? "RT" : "Offline");
    m.text("14.0");
    m.text(guiPath(SimCore.ProjectDir));
    m.text(guiPath(SimCore.TestRunName));
    m.text(guiPath(SimCore.TestRunFName));
    put32(buf + m.len, 140000);
    const int len = m.len + 4;
    if (client == 0) {
        ZidsSafelySendAppMsg(Anim_Channel, buf, len);
        record("Anim", AnimMsg_TestRunInfo, buf, len);
    } else {
        ZidsSafelySendAppMsgTo(Anim_Channel, buf, len, client);
    }
}

void SimCore_Anim_SendRoadGeoInfo(int client)
{
    if (logOn(SCLog_Anim)) Log("Anim: SendRoadGeoInfo(who=%d)\n", client);
    tInfo *params = SimCore_GPUSensor_StartupParamsAsInfo();
    if (params == nullptr) return;
    const char *geo = iGetStrOpt(params, "GeoFName", nullptr);
    const int port = iGetIntOpt(params, "MasterPort", -1);
    if (geo == nullptr || port == -1) return;

    char name[1024];
    if (geo[0] == '\0') {
        const char *tr = SimCore.TestRunName ? PathTail(SimCore.TestRunName) : "";
        snprintf(name, sizeof name, "%s_%s_%d.roadgeo", SimCore.HostName ? SimCore.HostName : "",
                 tr, iGetIntOpt(params, "VKInstance", 0));
        geo = name;
    }
    static unsigned char buf[Anim_MaxMsgLen];
    MsgBuf m(buf, sizeof buf);
    const unsigned char head[2] = {0, AnimMsg_RoadGeoInfo};
    m.bytes(head, 2);
    m.text(guiPath(geo));
    char portText[16];
    snprintf(portText, sizeof portText, "%d", port);
    m.text(portText);
    ZidsSafelySendAppMsgTo(Anim_Channel, buf, m.len, client);
}

void SimCore_Anim_Cleanup(void)
{
    if (logOn(SCLog_Anim)) Log("Anim: Cleanup()\n");
    for (AnimSlot &s : AnimMsgs.Slot) freeSlot(s);
    for (AnimSlot &s : AnimMsgsVhcl.Slot) freeSlot(s);
    AnimMsgs.n = AnimMsgsVhcl.n = 0;
    nErgInfoMsgs = 0;
}

int SimCore_Anim_GetMsgCount(void)
{
    return AnimMsgs.n;
}

int SimCore_Anim_GetVhclMsgCount(void)
{
    return AnimMsgsVhcl.n;
}

// ---- instruments message ----

int SimCore_Instr_PublishMsg(int id, const void *data, int len)
{
    if (id != 0) {
        LogErrF(EC_General, "Unknown instruments message id %d", id);
        return -1;
    }
    if (data == nullptr || len <= 0 || len > Anim_MaxMsgLen) {
        LogErrF(EC_General, "Instruments message of invalid length %d", len);
        return -1;
    }
    if (!store(InstrMsg, id, data, len)) {
        LogErrF(EC_General, "Can't allocate instruments message, out of memory");
        return -1;
    }
    ZidsSafelySendAppMsg(Instr_Channel, data, len);
    record("Instr", 0, data, len);
    return 0;
}

void SimCore_Instr_SendMsgs(int client)
{
    if (InstrMsg.Len > 0) ZidsSafelySendAppMsgTo(Instr_Channel, InstrMsg.Buf, InstrMsg.Len, client);
}

void SimCore_Instr_InvalidateMsgs(void)
{
    InstrMsg.Len = 0;
    nErgInfoMsgs = 0;
}

void SimCore_Instr_Cleanup(void)
{
    freeSlot(InstrMsg);
}

// ---- animation-client wait ----

static int BusyClients[AnmWait_MaxClients]; // clients still loading; -1: reported ready
static int nBusyClients;

const char *SimCore_AnmWait_GetClientName(int client)
{
    static char name[96];
    char ident[96] = "";
    ZidsClientGetIdentity(client, ident, int(sizeof ident));
    const int head = snprintf(name, sizeof name, "#%d '", client);
    // The identity is cut so that the closing quote still fits.
    snprintf(name + head, sizeof name - size_t(head), "%.*s'", int(sizeof name) - head - 2, ident);
    return name;
}

// Drops the entries of clients that reported ready or went away; a removed entry's place
// is taken by the last one.
static void purge(void)
{
    for (int i = nBusyClients - 1; i >= 0; i--) {
        const int c = BusyClients[i];
        bool drop = c == -1;
        if (!drop && !ZidsClientUp(c)) {
            if (logOn(SCLog_AnmWait))
                Log("AnmWait: ZID client %s purged (%s)\n", SimCore_AnmWait_GetClientName(c),
                    "connection lost");
            drop = true;
        }
        if (drop) BusyClients[i] = BusyClients[--nBusyClients];
    }
}

void SimCore_AnmWait_Reset(void)
{
    if (logOn(SCLog_AnmWait)) Log("AnmWait: Clear list of ZID clients\n");
    nBusyClients = 0;
    SimCore.AnimWaitEnd = 0;
}

void SimCore_AnmWait_Register(int client)
{
    purge();
    for (int i = 0; i < nBusyClients; i++)
        if (BusyClients[i] == client) return;
    if (nBusyClients >= AnmWait_MaxClients) {
        LogWarnF(EC_Init, "AnmWait: Internal error, ZID client list overflow\n");
        return;
    }
    if (logOn(SCLog_AnmWait))
        Log("AnmWait: ZID client %s registers to be waited for\n",
            SimCore_AnmWait_GetClientName(client));
    BusyClients[nBusyClients++] = client;
}

void SimCore_AnmWait_Deregister(int client)
{
    if (logOn(SCLog_AnmWait))
        Log("AnmWait: ZID client %s ready, deregisters\n", SimCore_AnmWait_GetClientName(client));
    for (int i = 0; i < nBusyClients; i++)
        if (BusyClients[i] == client) BusyClients[i] = -1;
    purge();
}

int SimCore_AnmWait_NoneRegistered(void)
{
    purge();
    return nBusyClients == 0;
}

void SimCore_AnmWait_ExtendTimeout(double s)
{
    const double now = VK_RT_active ? SimCore.TimeWC : SysGetTime() - simCore.LoopStartTime;
    if (now + s > SimCore.AnimWaitEnd) {
        SimCore.AnimWaitEnd = now + s;
        if (logOn(SCLog_AnmWait)) Log("AnmWait: New target time: %g\n", SimCore.AnimWaitEnd);
    }
}
