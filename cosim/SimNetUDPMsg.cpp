// Distributed simulation: the UDP messages between PCs, composed from the record by the SimNet
// state and the role, and taken into the record once SimNetMsg_Check has passed them. Main
// thread; the buffers are the caller's, nothing here allocates.

#include "cosim/SimNet_Internal.h"

#include "cosim/VKCJob_SimNet.h"
#include "core/rt/SimCore.h"
#include "core/rt/VKThread.h"

#include <cstdio>
#include <cstring>

namespace {

void put(uint8_t *buf, size_t off, const void *src, size_t n)
{
    memcpy(buf + off, src, n);
}
void put32(uint8_t *buf, size_t off, int32_t v)
{
    memcpy(buf + off, &v, 4);
}
int32_t get32(const uint8_t *buf, size_t off)
{
    int32_t v;
    memcpy(&v, buf + off, 4);
    return v;
}

// Vehicle element of application k and its trailers at off; the size written.
size_t putVhcl(const tSimNetRec *r, int k, uint8_t *buf, size_t off, bool withAppId)
{
    tSimNet_VhclElm v = r->Vhcl[k];
    if (v.nTrailer < 0 || v.nTrailer > SIMNET_MAX_TRAILERS)
        v.nTrailer = 0;
    if (withAppId)
        v.AppID = k;
    put(buf, off, &v, sizeof v);
    put(buf, off + sizeof v, r->Tr[k], static_cast<size_t>(v.nTrailer) * sizeof(tSimNet_TrElm));
    return sizeof v + static_cast<size_t>(v.nTrailer) * sizeof(tSimNet_TrElm);
}

// A gateway's own PC: the applications it speaks for.
bool sameHost(const tSimNetRec *r, int k)
{
    return strcmp(r->App[k].IP, r->App[r->AppID].IP) == 0;
}

// The status records of a slave's message: its own, and a gateway's local applications above it.
size_t putInfos(const tSimNetRec *r, uint8_t *buf, size_t off, int32_t *k)
{
    const int own = static_cast<int>(r->AppID);
    size_t n = 0;
    *k = 0;
    for (int a = own; a < r->nEgoVhcls; a++)
        if (a == own || (r->Mode == SimNet_Mode_ShMEth && sameHost(r, a))) {
            tSimNet_AppInfo info = r->App[a].Info;
            info.AppID = a;
            put(buf, off + n, &info, sizeof info);
            n += sizeof info;
            ++*k;
        }
    return n;
}

int nAppsOf(const tSimNetRec *r)
{
    const int n = r->SimParams.nApps;
    return n < 1 || n > r->nEgoVhcls ? r->nEgoVhcls : n;
}

} // namespace

int SimNetUDP_Compose(const tSimNetRec *r, uint8_t *buf, size_t size)
{
    if (size < SIMNET_MSG_MAX)
        return -1;
    memset(buf, 0, SIMNET_MSG_HDR + 16);
    const bool isMaster = r->AppType == SimNet_AppType_Master;
    const int own = static_cast<int>(r->AppID);
    put32(buf, 0, own);
    const uint32_t cycleNo = SimCore.CycleNo;
    put(buf, 4, &cycleNo, 4);
    memcpy(buf + 24, "SimNet", 6);
    int id;
    switch (r->State) {
    case SimNet_State_Init:
    case SimNet_State_Idle:
        id = isMaster ? SimNet_Msg_M2S_Idle : SimNet_Msg_S2M_Idle;
        break;
    case SimNet_State_StartSim:
        id = isMaster ? SimNet_Msg_M2S_StartSim
                      : (SimCore.NextState == SCState_StartLastCycle || SimCore.State == SCState_StartLastCycle
                             ? SimNet_Msg_S2M_Simulate
                             : SimNet_Msg_S2M_StartSim);
        break;
    case SimNet_State_Simulate:
    case SimNet_State_Pause:
        id = isMaster ? SimNet_Msg_M2S_Simulate : SimNet_Msg_S2M_Simulate;
        break;
    case SimNet_State_End:
        id = isMaster ? SimNet_Msg_M2S_End : SimNet_Msg_S2M_End;
        break;
    default:
        id = SimNet_Msg_Cleanup;
        break;
    }
    put32(buf, 32, id);
    const int n = r->nEgoVhcls;
    size_t len = 48;
    switch (id) {
    case SimNet_Msg_M2S_Idle:
        put32(buf, 40, r->State);
        put(buf, 44, r->Opaque, sizeof r->Opaque);
        len = 176;
        break;
    case SimNet_Msg_M2S_End:
        put32(buf, 40, r->State);
        break;
    case SimNet_Msg_S2M_Idle:
    case SimNet_Msg_S2M_StartSim:
    case SimNet_Msg_S2M_End: {
        int32_t k = 0;
        len = 48 + putInfos(r, buf, 48, &k);
        put32(buf, 40, k);
        break;
    }
    case SimNet_Msg_M2S_StartSim:
        put(buf, 40, &r->SimParams, sizeof r->SimParams);
        put32(buf, 3272, r->State);
        put32(buf, 3276, 0);
        put(buf, 3280, r->Roles, static_cast<size_t>(n));
        len = 3280 + static_cast<size_t>(n);
        break;
    case SimNet_Msg_M2S_Simulate: {
        put(buf, 8, &r->Vhcl[own].CycleUse, 8);
        put32(buf, 40, r->State);
        put(buf, 48, &r->Time, 8);
        len = 56;
        for (int k = 0; k < nAppsOf(r); k++)
            len += putVhcl(r, k, buf, len, false);
        const int nTrf = r->SimParams.nTrf < 0 ? 0 : r->SimParams.nTrf, nTL = r->SimParams.nTL < 0 ? 0 : r->SimParams.nTL;
        put(buf, len, r->Trf, static_cast<size_t>(nTrf) * sizeof(tSimNet_TrfElm));
        len += static_cast<size_t>(nTrf) * sizeof(tSimNet_TrfElm);
        put(buf, len, r->TL, static_cast<size_t>(nTL) * sizeof(tSimNet_TLCtrlElm));
        len += static_cast<size_t>(nTL) * sizeof(tSimNet_TLCtrlElm);
        break;
    }
    case SimNet_Msg_S2M_Simulate: {
        put(buf, 8, &r->Vhcl[own].CycleUse, 8);
        int32_t k = 0;
        len = 48 + putInfos(r, buf, 48, &k);
        put32(buf, 44, k);
        int32_t v = 0;
        for (int a = own; a < n; a++)
            if (a == own || (r->Mode == SimNet_Mode_ShMEth && sameHost(r, a))) {
                len += putVhcl(r, a, buf, len, true);
                v++;
            }
        put32(buf, 40, v);
        break;
    }
    default:
        break;
    }
    return static_cast<int>(len);
}

int SimNetUDP_Interpret(tSimNetRec *r, const void *msg, size_t len)
{
    tSimNetMsgLimits lim{r->nEgoVhcls, nAppsOf(r), r->SimParams.nTrf, r->SimParams.nTL};
    tSimNetMsgView view;
    if (SimNetMsg_Check(msg, len, &lim, r->AppStr, &view, &r->Msgs) != 0)
        return -1;
    const auto *p = static_cast<const uint8_t *>(msg);
    const int own = static_cast<int>(r->AppID);
    auto takeInfos = [&](size_t off, int k) {
        for (int i = 0; i < k; i++) {
            tSimNet_AppInfo in;
            memcpy(&in, p + off + 32u * static_cast<size_t>(i), sizeof in);
            tSimNetApp &a = r->App[in.AppID]; // checked: 0 to n-1
            a.Info = in;
            if (!a.Name[0])
                snprintf(a.Name, sizeof a.Name, "SimNet%02d", in.AppID % 100);
        }
    };
    // A vehicle element and its trailers at *off into application k's record (or stepped over).
    auto takeVhcl = [&](size_t *off, int k, bool take) {
        tSimNet_VhclElm v;
        memcpy(&v, p + *off, sizeof v);
        const size_t trBytes = static_cast<size_t>(v.nTrailer) * sizeof(tSimNet_TrElm); // checked: 0 to 2
        if (take) {
            r->Vhcl[k] = v;
            memcpy(r->Tr[k], p + *off + sizeof v, trBytes);
        }
        *off += sizeof v + trBytes;
    };
    switch (view.Id) {
    case SimNet_Msg_M2S_Idle:
    case SimNet_Msg_M2S_End:
        r->State = get32(p, 40);
        break;
    case SimNet_Msg_S2M_Idle:
    case SimNet_Msg_S2M_StartSim:
    case SimNet_Msg_S2M_End:
        takeInfos(48, view.nInfo);
        break;
    case SimNet_Msg_M2S_StartSim: {
        r->State = get32(p, 3272);
        if (SimCore.State != SCState_Idle || r->StartDataRead)
            break;
        r->StartDataRead = 1;
        memcpy(r->Roles, p + 3280, static_cast<size_t>(r->nEgoVhcls));
        if (!r->Roles[own])
            break;
        tSimNet_SimParams sp;
        memcpy(&sp, p + 40, sizeof sp);
        if (SimNetMsg_CheckSimParams(&sp, r->nEgoVhcls, r->AppStr, &r->Msgs) != 0) {
            r->Roles[own] = 0;
            break;
        }
        r->SimParams = sp;
        if (r->Mode == SimNet_Mode_ShMEth)
            r->StartHandshake = 2; // pass them on to the applications of the own PC
        break;
    }
    case SimNet_Msg_M2S_Simulate: {
        r->State = get32(p, 40);
        memcpy(&r->Time, p + 48, 8);
        size_t off = 56;
        for (int k = 0; k < view.nVhcl; k++) {
            const bool mine = k == own || (r->Mode == SimNet_Mode_ShMEth && sameHost(r, k));
            takeVhcl(&off, k, !mine);
        }
        memcpy(r->Trf, p + off, static_cast<size_t>(lim.nTrf) * sizeof(tSimNet_TrfElm));
        off += static_cast<size_t>(lim.nTrf) * sizeof(tSimNet_TrfElm);
        memcpy(r->TL, p + off, static_cast<size_t>(lim.nTL) * sizeof(tSimNet_TLCtrlElm));
        break;
    }
    case SimNet_Msg_S2M_Simulate: {
        takeInfos(48, view.nInfo);
        size_t off = 48 + 32u * static_cast<size_t>(view.nInfo);
        const int32_t v = get32(p, 40);
        for (int i = 0; i < v; i++) {
            const int32_t k = get32(p, off + offsetof(tSimNet_VhclElm, AppID)); // checked: 0 to n-1
            takeVhcl(&off, k, k != own);
        }
        break;
    }
    case SimNet_Msg_Cleanup:
        if (r->AppType == SimNet_AppType_Master)
            r->App[view.AppID].Info = tSimNet_AppInfo{};
        else
            r->State = SimNet_State_Init;
        break;
    default:
        break;
    }
    return view.Id;
}

namespace {

int64_t nextDueIn(const tSimNetRec *r)
{
    if (SimCore.NextState != SCState_Simulate && SimCore.NextState != SCState_Pause)
        return 0;
    const int64_t next = VKCJob_SimNet_DoJob_GetNext(r->SimIn);
    return next < 0 ? 0 : next;
}

struct QueueLock {
    tQORMutex **m;
    explicit QueueLock(tQORMutex **mutex) : m(*mutex ? mutex : nullptr)
    {
        if (m)
            VKTh_MutexLock(m);
    }
    ~QueueLock()
    {
        if (m)
            VKTh_MutexUnlock(m);
    }
};

} // namespace

int SimNetUDP_OnDatagram(tSimNetRec *r, const void *msg, size_t len)
{
    if (len >= SIMNET_MSG_HDR) {
        const auto *p = static_cast<const uint8_t *>(msg);
        const int32_t id = get32(p, 32);
        int64_t cycleUse;
        memcpy(&cycleUse, p + 8, 8);
        const int ns = SimCore.NextState;
        const bool running = (ns >= SCState_Start && ns <= SCState_Simulate) || ns == SCState_Pause;
        if ((id == SimNet_Msg_M2S_Simulate || id == SimNet_Msg_S2M_Simulate) && running && cycleUse > nextDueIn(r) &&
            len <= SIMNET_MSG_MAX) {
            QueueLock lock(&r->QueueMutex);
            return SimNet_MsgQueue_Add(&r->Queue, static_cast<int32_t>(cycleUse & 0xFFFFFFFF), msg,
                                       static_cast<int>(len)) == 1
                       ? 0
                       : -1; // full: dropped, the old-data count catches it
        }
    }
    return SimNetUDP_Interpret(r, msg, len);
}

int SimNetUDP_TakeQueued(tSimNetRec *r)
{
    if (SimCore.NextState != SCState_Simulate)
        return 0;
    const int32_t key = static_cast<int32_t>(nextDueIn(r) & 0xFFFFFFFF);
    int taken = 0;
    for (int cont = 0;; cont = 1) {
        int len;
        {
            QueueLock lock(&r->QueueMutex);
            len = SimNet_MsgQueue_Get(&r->Queue, key, r->QueueBuf, sizeof r->QueueBuf, cont);
        }
        if (len <= 0)
            break;
        SimNetUDP_Interpret(r, r->QueueBuf, static_cast<size_t>(len));
        taken++;
    }
    return taken;
}
