// Distributed simulation: the UDP messages between PCs, composed from the record by the SimNet
// state and the role, and taken into the record once SimNetMsg_Check has passed them. Main
// thread; the buffers are the caller's, nothing here allocates.

#include "cosim/simnet/SimNet_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "cosim/simnet/SimNetShM.h"
#include "cosim/simnet/SimNetUDP.h"
#include "cosim/simnet/VKCJob_SimNet.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

namespace {

// Has no bounds check of its own; SimNetUDP_Compose refuses any buffer below SIMNET_MSG_MAX before
// the first call.
void put(uint8_t *buf, size_t off, const void *src, size_t n)
{
    memcpy(buf + off, src, n);
}
// Writes the number in the machine's own byte order through memcpy, which needs no alignment at
// off. get32 reads it back the same way, so both PCs must share the byte order.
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
    // Corrects a copy, not the record. The receiver steps to the next element by nTrailer, so the
    // count sent must match the trailers that follow it; an out-of-range count goes out as 0 with
    // no trailers.
    if (v.nTrailer < 0 || v.nTrailer > SIMNET_MAX_TRAILERS)
        v.nTrailer = 0;
    // A slave's elements name their application because they may skip numbers. The master's need
    // no number, as they are sent in application order from 0.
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
    // Starts at the own number, so lower applications of the same PC are not reported. If 1 and 2
    // share a PC and 3 is elsewhere, gateway 1 writes two records and sets *k to 2. The receiver
    // steps by 32 bytes, so tSimNet_AppInfo must keep that size.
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
    // A count outside 1 to nEgoVhcls falls back to nEgoVhcls. Sender and receiver both derive the
    // number of vehicle elements this way, so they agree only while they hold the same parameters.
    const int n = r->SimParams.nApps;
    return n < 1 || n > r->nEgoVhcls ? r->nEgoVhcls : n;
}

bool sameHostOf(const tSimNetRec *r, int a, int b)
{
    return strcmp(r->App[a].IP, r->App[b].IP) == 0;
}

// Whether application s speaks for application a in its messages: for itself, and a gateway (the
// lowest application of its PC) for the higher ones of its PC.
bool speaksFor(const tSimNetRec *r, int s, int a)
{
    if (a == s)
        return true;
    // With applications 1, 2 and 3 on one PC, 1 speaks for 2 and 3, but 2 does not speak for 3
    // because the loop below finds 1 on the same PC.
    if (a < s || !sameHostOf(r, s, a))
        return false;
    for (int j = 0; j < s; j++)
        if (sameHostOf(r, j, s))
            return false;
    return true;
}

// " (ip:port)" of application k, or "" when it is not known.
void addrOf(const tSimNetRec *r, int k, char *buf, size_t size)
{
    if (k >= 0 && k < r->nEgoVhcls && r->App[k].IP[0])
        snprintf(buf, size, " (%s:%d)", r->App[k].IP, r->App[k].Port);
    else if (size)
        buf[0] = '\0';
}

} // namespace

// Chooses the message id from state and role, then writes the body for that id. Returns the
// length, or -1 when the buffer is too small. The offsets used here are read back in
// SimNetUDP_Interpret and must change together with it.
int SimNetUDP_Compose(const tSimNetRec *r, const tSimNetCoreView *c, uint8_t *buf, size_t size)
{
    // Asks for the largest message even when a short one will be written, as the writes below do
    // not check the room left.
    if (size < SIMNET_MSG_MAX)
        return -1;
    // Clears only the start of the buffer; bytes further on keep their old content. The zero part
    // count this leaves in the header is what tells the receiver that a datagram is a whole
    // message.
    memset(buf, 0, SIMNET_MSG_HDR + 16);
    const bool isMaster = r->AppType == SimNet_AppType_Master;
    const int own = static_cast<int>(r->AppID);
    put32(buf, 0, own);
    const uint32_t cycleNo = c->CycleNo;
    put(buf, 4, &cycleNo, 4);
    // With the two cleared bytes behind it this makes the eight-byte tag "SimNet\0\0" that the
    // receiving side compares.
    memcpy(buf + 24, "SimNet", 6);
    int id;
    switch (r->State) {
    case SimNet_State_Init:
    case SimNet_State_Idle:
        id = isMaster ? SimNet_Msg_M2S_Idle : SimNet_Msg_S2M_Idle;
        break;
    case SimNet_State_StartSim:
        // A slave still in StartSim already sends its vehicles once its core is in StartLastCycle
        // or about to enter it.
        id = isMaster ? SimNet_Msg_M2S_StartSim
                      : (c->NextState == SCState_StartLastCycle || c->State == SCState_StartLastCycle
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
    // The length of a message with nothing behind its fixed fields, as for M2S_End and the
    // clean-up message; the other cases set their own.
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
    // The parameters start at 40 and the state stands at 3272, so tSimNet_SimParams may take at
    // most 3232 bytes. One role byte per application follows at 3280: three applications give a
    // length of 3283.
    case SimNet_Msg_M2S_StartSim:
        put(buf, 40, &r->SimParams, sizeof r->SimParams);
        put32(buf, 3272, r->State);
        put32(buf, 3276, 0);
        put(buf, 3280, r->Roles, static_cast<size_t>(n));
        len = 3280 + static_cast<size_t>(n);
        break;
    case SimNet_Msg_M2S_Simulate: {
        // The cycle this data is meant for. The receiver compares it with its next due cycle to
        // decide between taking the message now and queueing it.
        put(buf, 8, &r->Vhcl[own].CycleUse, 8);
        put32(buf, 40, r->State);
        put(buf, 48, &r->Time, 8);
        len = 56;
        for (int k = 0; k < nAppsOf(r); k++)
            len += putVhcl(r, k, buf, len, false);
        // Traffic and lights follow the vehicles without a count in the message. The receiver
        // finds them by the nTrf and nTL it took from the StartSim message; a negative count is
        // sent as none.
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
        // In this message the number of status records stands at 44 and the number of vehicles at
        // 40; in the other slave messages the status count is at 40.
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

// Takes a whole message into the record and returns its id, or -1 when refused. The structure, the
// direction and the sender's right to each record are tested before any of its data is stored; up
// to then only r->Msgs changes.
int SimNetUDP_Interpret(tSimNetRec *r, const tSimNetCoreView *c, const void *msg, size_t len, int from)
{
    const auto *p = static_cast<const uint8_t *>(msg);
    const int own = static_cast<int>(r->AppID);
    const bool isMaster = r->AppType == SimNet_AppType_Master;
    char peer[48];
    // Captures nothing, so that it converts to a plain function pointer; record and buffer come
    // through arg. The 48 is the size of peer and must change with it.
    auto peerAddr = [](int app, void *arg) {
        const auto *x = static_cast<std::pair<const tSimNetRec *, char *> *>(arg);
        addrOf(x->first, app, x->second, 48);
        return static_cast<const char *>(x->second);
    };
    std::pair<const tSimNetRec *, char *> peerArg{r, peer};
    tSimNetMsgLimits lim{r->nEgoVhcls, nAppsOf(r), r->SimParams.nTrf, r->SimParams.nTL, 0, peerAddr, &peerArg, from};
    // An application without a role in the run takes the master's state and time only: the run's
    // counts it holds are not this run's.
    if (!isMaster && !r->Roles[own] && len >= SIMNET_MSG_HDR && get32(p, 32) == SimNet_Msg_M2S_Simulate) {
        // With the counts at zero the copies of traffic and lights below move no bytes, so counts
        // left from another run cannot shift the reading.
        lim.nApps = lim.nTrf = lim.nTL = 0;
        lim.stateOnly = 1;
    }
    tSimNetMsgView view;
    // The reads below use counts and application numbers from the message without testing them
    // again; they rely on this check having passed.
    if (SimNetMsg_Check(msg, len, &lim, r->AppStr, &view, &r->Msgs) != 0)
        return -1;
    char addr[48];
    addrOf(r, view.AppID, addr, sizeof addr);
    auto refuse = [&](const char *why, long long v) {
        SimNetMsgs_AddPeer(&r->Msgs, nullptr, why, "%s: Refused message (ID=%d, %zu bytes) from application %d%s: %s (%lld)!",
                           r->AppStr, view.Id, len, view.AppID, addr, why, v);
        return -1;
    };
    // Each message goes one way: the master's to the slaves, from application 0 only; a slave's
    // to the master, with the records of the applications it stands for only.
    const int id = view.Id;
    const bool toSlaves = id == SimNet_Msg_M2S_Idle || id == SimNet_Msg_M2S_StartSim ||
                          id == SimNet_Msg_M2S_Simulate || id == SimNet_Msg_M2S_End;
    const bool toMaster = id == SimNet_Msg_S2M_Idle || id == SimNet_Msg_S2M_StartSim ||
                          id == SimNet_Msg_S2M_Simulate || id == SimNet_Msg_S2M_End;
    // User data and clean-up messages belong to neither direction and pass both tests.
    if (toSlaves && (isMaster || view.AppID != 0))
        return refuse(isMaster ? "a master's message sent to the master" : "a master's message from a slave", id);
    if (toMaster && (!isMaster || view.AppID == 0))
        return refuse(isMaster ? "a slave's message from the master's number" : "a slave's message sent to a slave", id);
    // Walks all records before the first is stored, so a message with one foreign record is
    // refused whole rather than taken in part.
    if (toMaster) {
        for (int i = 0; i < view.nInfo; i++) {
            const int32_t a = get32(p, 48 + 32u * static_cast<size_t>(i) + 12); // checked: 0 to n-1
            if (!speaksFor(r, view.AppID, a))
                return refuse("the status of an application it does not stand for", a);
        }
        size_t off = 48 + 32u * static_cast<size_t>(view.nInfo);
        for (int i = 0; id == SimNet_Msg_S2M_Simulate && i < view.nVhcl; i++) {
            const int32_t a = get32(p, off + offsetof(tSimNet_VhclElm, AppID));
            if (!speaksFor(r, view.AppID, a))
                return refuse("the vehicle of an application it does not stand for", a);
            // Elements differ in length: each is followed by as many trailers as it announces, so
            // the next one is found only by adding up.
            off += sizeof(tSimNet_VhclElm) +
                   static_cast<size_t>(get32(p, off + offsetof(tSimNet_VhclElm, nTrailer))) * sizeof(tSimNet_TrElm);
        }
    }
    auto takeInfos = [&](size_t off, int k) {
        for (int i = 0; i < k; i++) {
            tSimNet_AppInfo in;
            memcpy(&in, p + off + 32u * static_cast<size_t>(i), sizeof in);
            tSimNetApp &a = r->App[in.AppID]; // checked: 0 to n-1
            a.Info = in;
            // Gives an application without a name one made from its number, such as "SimNet03" for
            // 3; a name already present stays.
            if (!a.Name[0])
                snprintf(a.Name, sizeof a.Name, "SimNet%02d", in.AppID % 100);
        }
    };
    // A vehicle element and its trailers at *off into application k's record (or stepped over).
    auto takeVhcl = [&](size_t *off, int k, bool take) {
        // Copied out first because an element in the byte buffer need not be aligned for its type.
        // *off moves on even when the element is not taken, or the next one would be read from the
        // wrong place.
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
        // The master's state is taken from each StartSim message, but the run's data only once and
        // only while the own core is idle. Repeats are ignored until StartDataRead is cleared.
        if (c->State != SCState_Idle || r->StartDataRead)
            break;
        r->StartDataRead = 1;
        memcpy(r->Roles, p + 3280, static_cast<size_t>(r->nEgoVhcls));
        // Reduces any non-zero byte to 1, so that Roles holds only 0 and 1.
        for (int k = 0; k < r->nEgoVhcls; k++)
            r->Roles[k] = r->Roles[k] != 0;
        if (!r->Roles[own]) {
            if (r->Debug)
                Log("%s: Application has no role in current Test Run and will stay in state 'Idle'.\n", r->AppStr);
            break;
        }
        tSimNet_SimParams sp;
        memcpy(&sp, p + 40, sizeof sp);
        // Tested on the copy, so refused parameters never reach r->SimParams. Clearing the own
        // role then makes later M2S_Simulate messages count as state only.
        if (SimNetMsg_CheckSimParams(&sp, r->nEgoVhcls, r->AppStr, &r->Msgs) != 0) {
            r->Roles[own] = 0;
            break;
        }
        r->SimParams = sp;
        if (r->Mode == SimNet_Mode_ShMEth) {
            // Pass them on to the applications of the own PC, with no release of an earlier run left.
            SM_SimNet_SyncReset(r->ShM);
            r->StartHandshake = 2;
        }
        break;
    }
    case SimNet_Msg_M2S_Simulate: {
        r->State = get32(p, 40);
        memcpy(&r->Time, p + 48, 8);
        size_t off = 56;
        for (int k = 0; k < view.nVhcl; k++) {
            // The master sends back the elements of this PC's applications too. They are stepped
            // over, so that the returned copy does not replace what this PC holds for itself.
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
            // The element names its application, so the order in the message does not matter. The
            // own vehicle is never overwritten.
            takeVhcl(&off, k, k != own);
        }
        break;
    }
    case SimNet_Msg_UserData: {
        tSimNet_UserData &u = r->App[view.AppID].UserData;
        const int32_t n = get32(p, 40); // checked: 0 to 1024 and within the message
        // The first non-zero sender stays recorded, while length and data are replaced by each new
        // message.
        if (u.FirstSender == 0)
            u.FirstSender = get32(p, 44);
        u.Len = n;
        memcpy(u.Data, p + 48, static_cast<size_t>(n));
        break;
    }
    case SimNet_Msg_Cleanup:
        // The master forgets the status of that one application; a slave returns to Init, from
        // where SimNetUDP_Compose makes it send idle messages again.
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

const char *coreStateStr(int st)
{
    return SimNet_Core.StateStr ? SimNet_Core.StateStr(st) : "";
}

int32_t senderOf(const uint8_t *p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

// The next cycle for which input is due, never below 0. Outside Simulate and Pause it is 0, so
// while the run is starting any message with a CycleUse above 0 is queued.
int64_t nextDueIn(const tSimNetRec *r, const tSimNetCoreView *c)
{
    if (c->NextState != SCState_Simulate && c->NextState != SCState_Pause)
        return 0;
    const int64_t next = VKCJob_SimNet_DoJob_GetNext(r->SimIn);
    return next < 0 ? 0 : next;
}

// Holds the queue's mutex for the enclosing scope and frees it on every way out, including a
// return in mid-expression. A null mutex means no locking.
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

// Where the parts of a message carry their numbers: the header's unused bytes.
constexpr size_t offSeq = 16, offPart = 20, offParts = 22, offTotal = 36;

uint16_t get16(const uint8_t *buf, size_t off)
{
    uint16_t v;
    memcpy(&v, buf + off, 2);
    return v;
}

// A whole message: interpreted, or queued for its cycle.
// addrFrom: the application whose address and port it came from (-1 not known).
int takeWhole(tSimNetRec *r, const tSimNetCoreView *c, const uint8_t *p, size_t len, int addrFrom)
{
    if (len >= SIMNET_MSG_HDR && len <= SIMNET_MSG_MAX) {
        const int32_t id = get32(p, 32);
        int64_t cycleUse;
        memcpy(&cycleUse, p + 8, 8);
        const int ns = c->NextState;
        const int from = senderOf(p);
        // Messages of one sender come in the order it sent them: one older than the message
        // taken from it just before came out of order (a restarted sender starts anew after 1 s
        // or its clean-up message).
        if (from >= 0 && from < r->nEgoVhcls && memcmp(p + 24, "SimNet\0\0", 8) == 0) {
            tSimNetApp &a = r->App[from];
            uint32_t cycleNo;
            memcpy(&cycleNo, p + 4, 4);
            const double now = SysGetTime();
            // After cycle 120 a message of cycle 118 is dropped within one second, while a second
            // one of cycle 120 passes. A dropped message does not renew RecvTime, so the second
            // runs from the last one accepted.
            if (a.RecvTime > 0 && cycleNo < a.RecvCycleNo && now - a.RecvTime < 1.0 && id != SimNet_Msg_Cleanup) {
                a.nOutOfOrder++;
                a.OooId = id;
                a.OooCycleNo = cycleNo;
                a.OooAfter = a.RecvCycleNo;
                SimNetMsgs_AddPeer(&r->Msgs, nullptr, "out of order",
                                   "%s: Dropped message (ID=%d) of application %d: out of order, cycle %u after cycle %u!",
                                   r->AppStr, id, from, cycleNo, a.RecvCycleNo);
                return -1;
            }
            // A clean-up message zeroes time and cycle, so the sender's next message is accepted
            // whatever its cycle number.
            a.RecvTime = id == SimNet_Msg_Cleanup ? 0 : now;
            a.RecvId = id;
            a.RecvCycleNo = id == SimNet_Msg_Cleanup ? 0 : cycleNo;
        }
        if (r->Debug == 7) {
            if (r->RecvLogCycle != static_cast<int64_t>(c->CycleNo)) {
                r->RecvLogCycle = c->CycleNo;
                Log("Receive Msg in CycleNo %d, SimCore.Time=%.3fs\n", static_cast<int>(c->CycleNo), c->Time);
            }
            Log("\n    %s (%d In): Msg -> AppID=%d, MsgID=%d, CycleUse=%lld, MySCState=%s, SimNet.SimData.State=%s, "
                "len=%d\n\n",
                r->AppStr, static_cast<int>(r->AppID), from, id, static_cast<long long>(cycleUse),
                coreStateStr(c->State), SimNet_State_Str(r->State), static_cast<int>(len));
        }
        // Only a core that is starting, simulating or pausing queues messages. With cycle 40 due
        // next, data for 50 waits in the queue and data for 40 is interpreted at once.
        const bool running = (ns >= SCState_Start && ns <= SCState_Simulate) || ns == SCState_Pause;
        if ((id == SimNet_Msg_M2S_Simulate || id == SimNet_Msg_S2M_Simulate) && running &&
            cycleUse > nextDueIn(r, c)) {
            if (r->Debug == 6)
                Log("Time=%.3fs: Received Msg added to Queue, MsgCycleUse = %lld, AppID=%d, MsgID=%d\n", c->Time,
                    static_cast<long long>(cycleUse), from, id);
            // Held until the return below has evaluated SimNet_MsgQueue_Add. The key is the low 32
            // bits of the cycle, and SimNetUDP_TakeQueued must cut its key the same way.
            QueueLock lock(&r->QueueMutex);
            return SimNet_MsgQueue_Add(&r->Queue, static_cast<int32_t>(cycleUse & 0xFFFFFFFF), p,
                                       static_cast<int>(len)) == 1
                       ? 0
                       : -1; // full: dropped, the old-data count catches it
        }
        if (r->Debug == 6 && c->State != SCState_Idle)
            Log("Time=%.3fs: simnet_DataGet() -> Received new Msg, MsgCycleUse = %lld, MsgID = %d, AppID=%d\n", c->Time,
                static_cast<long long>(cycleUse), id, from);
    }
    return SimNetUDP_Interpret(r, c, p, len, addrFrom);
}

// Gives up the message being joined, reporting how many parts had come: Got = 5 has two bits set,
// so two parts. nParts = 0 marks the buffer as free for the next message.
void dropJoin(tSimNetRec *r, const char *why)
{
    tSimNetJoin &j = r->Join;
    int got = 0;
    for (int i = 0; i < j.nParts; i++)
        got += (j.Got >> i) & 1u;
    SimNetMsgs_AddPeer(&r->Msgs, nullptr, why,
                       "%s: Message %u of application %d dropped: %s (%d of %d parts arrived)!", r->AppStr, j.Seq,
                       j.Sender, why, got, j.nParts);
    j.nParts = 0;
    j.Got = 0;
}

// A part of a message: joined with the others of its message. The message id once the message
// is whole, 0 while parts are missing, -1 when the part is refused.
int takePart(tSimNetRec *r, const tSimNetCoreView *c, const uint8_t *p, size_t len, int addrFrom)
{
    // The fields read here lie in the header; SimNetUDP_OnDatagram calls this only for datagrams
    // of at least SIMNET_MSG_HDR bytes.
    const int32_t sender = get32(p, 0);
    uint32_t seq, total;
    memcpy(&seq, p + offSeq, 4);
    memcpy(&total, p + offTotal, 4);
    const int part = get16(p, offPart), nParts = get16(p, offParts);
    auto refuse = [&](const char *why, long long v) {
        char addr[48];
        addrOf(r, sender >= 0 && sender < r->nEgoVhcls ? sender : addrFrom, addr, sizeof addr);
        SimNetMsgs_AddPeer(&r->Msgs, nullptr, why,
                           "%s: Refused part %d of %d (%zu bytes) from application %d%s: %s (%lld)!", r->AppStr, part,
                           nParts, len, sender, addr, why, v);
        return -1;
    };
    if (sender < 0 || sender >= r->nEgoVhcls)
        return refuse("application number", sender);
    if (total < SIMNET_MSG_HDR + 1u || total > SIMNET_MSG_MAX)
        return refuse("message length", total);
    // Rounds up: with parts of 1000 bytes, a body of 2500 gives (2500 + 999) / 1000 = 3. The
    // sender counts the same way, so another number is refused.
    const int want = static_cast<int>((total - SIMNET_MSG_HDR + SIMNET_UDP_PART - 1) / SIMNET_UDP_PART);
    if (nParts < 2 || nParts != want)
        return refuse("part count", nParts);
    if (part >= nParts)
        return refuse("part number", part);
    const size_t at = SIMNET_MSG_HDR + static_cast<size_t>(part) * SIMNET_UDP_PART;
    // Each part but the last is full and the last holds the rest. Asking for exactly this length
    // keeps the copy below inside both the datagram and the message.
    const size_t chunk = part < nParts - 1 ? static_cast<size_t>(SIMNET_UDP_PART) : total - at;
    if (len != SIMNET_MSG_HDR + chunk)
        return refuse("part length", static_cast<long long>(len));

    tSimNetJoin &j = r->Join;
    // Only one message is joined at a time. When the new part does not fit the one begun, that one
    // is dropped and the part starts a new join below.
    if (j.nParts != 0) {
        const bool same = j.Sender == sender && j.Seq == seq;
        // Parts of one message share the message's header: another one means parts were lost.
        if (!same)
            dropJoin(r, "a part is missing");
        else if (j.Len != static_cast<int32_t>(total) || j.nParts != nParts ||
                 memcmp(j.Buf, p, offSeq) != 0 || memcmp(j.Buf + 24, p + 24, 12) != 0)
            dropJoin(r, "its parts do not match");
        else if ((j.Got >> part) & 1u)
            dropJoin(r, "a part came twice");
    }
    if (j.nParts == 0) {
        j.Sender = sender;
        j.Seq = seq;
        j.nParts = nParts;
        j.Len = static_cast<int32_t>(total);
        j.Got = 0;
        // The header is taken from whichever part arrives first; parts may come in any order,
        // since each carries its own position.
        memcpy(j.Buf, p, SIMNET_MSG_HDR);
    }
    memcpy(j.Buf + at, p + SIMNET_MSG_HDR, chunk);
    // One bit per part: three parts are complete at (1 << 3) - 1 = 7. The mask has 32 bits, so the
    // message and part sizes must keep nParts below 32.
    j.Got |= 1u << part;
    if (j.Got != (1u << nParts) - 1)
        return 0;
    // Frees the join before the message is processed; the bytes in j.Buf stay and are handed on.
    j.nParts = 0;
    j.Got = 0;
    // The whole message as if it had come in one datagram.
    memset(j.Buf + offSeq, 0, 8);
    memset(j.Buf + offTotal, 0, 4);
    return takeWhole(r, c, j.Buf, total, addrFrom);
}

} // namespace

namespace {

// Who sent a datagram, for the peers' faults: the address and port of the application it came
// from, else of the application it names (a queued message passed the sender check), else "".
void peerName(const tSimNetRec *r, int k, char *buf, size_t size)
{
    if (k >= 0 && k < r->nEgoVhcls && r->App[k].IP[0])
        snprintf(buf, size, "%s:%d", r->App[k].IP, r->App[k].Port);
    else if (k >= 0 && k < r->nEgoVhcls)
        snprintf(buf, size, "SimNet%02d", k % 100);
    else if (size)
        buf[0] = '\0';
}

} // namespace

// Entry for one received datagram: tests the sender, then joins a part or takes a whole message,
// and last reports the faults found on the way. Returns the message id, 0 when queued or still
// incomplete, -1 when refused.
int SimNetUDP_OnDatagram(tSimNetRec *r, const tSimNetCoreView *c, const void *msg, size_t len, int from)
{
    const auto *p = static_cast<const uint8_t *>(msg);
    // Remembers the message count, so that only what this datagram adds is logged as the peer's
    // fault.
    const int n0 = r->Msgs.n;
    const int32_t named = len >= 4 ? get32(p, 0) : -1;
    int rv;
    // With a known address, the number in the message must belong to it. An unknown address (-1)
    // skips this test, and the checks further on decide.
    if (from >= 0 && from < r->nEgoVhcls && len >= SIMNET_MSG_HDR && named != from) {
        // It comes from the address and port of one application and names another.
        char addr[48];
        addrOf(r, from, addr, sizeof addr);
        SimNetMsgs_AddPeer(&r->Msgs, nullptr, "another application named as the sender",
                           "%s: Refused message (ID=%d, %zu bytes) from application %d%s: it names application %d as its sender!",
                           r->AppStr, get32(p, 32), len, from, addr, named);
        rv = -1;
    } else if (len >= SIMNET_MSG_HDR && memcmp(p + 24, "SimNet\0\0", 8) == 0 && get16(p, offParts) != 0) {
        rv = takePart(r, c, p, len, from);
    } else {
        rv = takeWhole(r, c, p, len, from);
    }
    // What it sent wrong is warned once per sender and kind, then counted: never against the
    // warning limit, so that no peer or stranger can end the run.
    if (r->Msgs.n > n0) {
        char peer[48];
        peerName(r, from >= 0 ? from : named, peer, sizeof peer);
        SimNetMsgs_LogPeerFaults(&r->Msgs, n0, EC_Sim, &r->PeerFaults, peer);
    }
    return rv;
}

// Writes one line of text about application k for error messages and returns its length without
// the final zero. k must be a valid application number, as it is not tested; an empty buffer gives
// 0.
int SimNet_DescribePeer(const tSimNetRec *r, int k, char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    const tSimNetApp &a = r->App[k];
    const int own = static_cast<int>(r->AppID);
    char addr[48];
    addrOf(r, k, addr, sizeof addr);
    size_t n = 0;
    auto add = [&](const char *fmt, auto... v) {
        // snprintf returns the length it would have needed, so n can pass size. The test then
        // stops further writing, as size - n would wrap to a huge number; the return below caps n
        // at size - 1.
        if (n < size)
            n += static_cast<size_t>(snprintf(buf + n, size - n, fmt, v...));
    };
    add("'SimNet%02d'%s", k % 100, r->Mode == SimNet_Mode_ShM ? "" : addr);
    // Over UDP from another PC it is heard directly, or through the gateway of its PC.
    const bool remote = r->Mode != SimNet_Mode_ShM && !sameHostOf(r, k, own);
    // The lowest application on k's PC is its gateway, so the receive times and order faults shown
    // are those of that application.
    int via = k;
    for (int j = 0; remote && j < k; j++)
        if (sameHostOf(r, j, k)) {
            via = j;
            break;
        }
    if (remote) {
        const tSimNetApp &g = r->App[via];
        if (via != k)
            add(", reached through 'SimNet%02d'", via % 100);
        if (g.RecvTime <= 0)
            add(": no message from %s at all", via != k ? "the gateway" : "it");
        else
            add(": %s last message (ID %d, cycle %u) came %.2f s ago", via != k ? "the gateway's" : "its", g.RecvId,
                g.RecvCycleNo, SysGetTime() - g.RecvTime);
        if (g.nOutOfOrder > 0)
            add(", %d of %s messages came out of order and were dropped (the last: ID %d of cycle %u after cycle %u)",
                g.nOutOfOrder, via != k ? "the gateway's" : "its", g.OooId, g.OooCycleNo, g.OooAfter);
    }
    char st[2][24];
    for (int i = 0; i < 2; i++) {
        // Round 0 formats the state and round 1 the next state; a state without a name is shown as
        // its number.
        const int v = i ? a.Info.NextState : a.Info.State;
        const char *name = coreStateStr(v);
        if (name && *name)
            snprintf(st[i], sizeof st[i], "'%s'", name);
        else
            snprintf(st[i], sizeof st[i], "%d", v);
    }
    if (a.Info.CycleNo == 0 && a.Info.NextState == SCState_Unknown)
        add("%sno status of it", remote ? "; " : ": ");
    else
        add("%sits status of cycle %u: state %s, next %s, time %.3f s", remote ? "; " : ": ", a.Info.CycleNo, st[0],
            st[1], a.Info.Time);
    return static_cast<int>(n < size ? n : size - 1);
}

// Interprets the queued messages whose cycle is now due and returns how many were taken out,
// including those refused.
int SimNetUDP_TakeQueued(tSimNetRec *r, const tSimNetCoreView *c)
{
    if (c->NextState != SCState_Simulate)
        return 0;
    const int32_t key = static_cast<int32_t>(nextDueIn(r, c) & 0xFFFFFFFF);
    int taken = 0;
    // cont is 0 for the first fetch and 1 for the following ones, which look for further messages
    // under the same key, such as those of several slaves for one cycle.
    for (int cont = 0;; cont = 1) {
        int len;
        {
            // The lock covers only the copy into QueueBuf; the message is interpreted after it is
            // released.
            QueueLock lock(&r->QueueMutex);
            len = SimNet_MsgQueue_Get(&r->Queue, key, r->QueueBuf, sizeof r->QueueBuf, cont);
        }
        if (len <= 0)
            break;
        if (r->Debug == 6 && len >= static_cast<int>(SIMNET_MSG_HDR)) {
            int64_t cycleUse;
            memcpy(&cycleUse, r->QueueBuf + 8, 8);
            Log("Time=%.3fs: simnet_DataGet() -> Got Msg from Queue, MsgCycleUse=%lld, AppID=%d\n", c->Time,
                static_cast<long long>(cycleUse), senderOf(r->QueueBuf));
        }
        const int n0 = r->Msgs.n;
        SimNetUDP_Interpret(r, c, r->QueueBuf, static_cast<size_t>(len));
        if (r->Msgs.n > n0) {
            char peer[48];
            // The address is no longer known here, so the peer is named by the number in the
            // message, which was compared with a known address on arrival.
            peerName(r, senderOf(r->QueueBuf), peer, sizeof peer);
            SimNetMsgs_LogPeerFaults(&r->Msgs, n0, EC_Sim, &r->PeerFaults, peer);
        }
        taken++;
    }
    return taken;
}

namespace {

// Carries the record and the core's view through the receiver's void pointer; it lives on the
// stack of SimNetUDP_Process for the length of that call.
struct RecvCtx {
    tSimNetRec *r;
    const tSimNetCoreView *c;
};

void onDatagram(const void *data, int len, void *arg)
{
    const auto *x = static_cast<const RecvCtx *>(arg);
    // SimNetUDP_FromApp is asked during the callback, while the answer still belongs to the
    // datagram being handed over.
    SimNetUDP_OnDatagram(x->r, x->c, data, static_cast<size_t>(len), SimNetUDP_FromApp(x->r->UDP));
}

struct SendCtx {
    tSimNetUDP *u;
    int dest;
};

int sendTo(const void *data, int len, void *arg)
{
    const auto *x = static_cast<const SendCtx *>(arg);
    // A send that takes fewer bytes than given counts as failed, since a datagram cut short is
    // useless to the receiver.
    return SimNetUDP_Send(x->u, x->dest, data, len) == len ? 0 : -1;
}

} // namespace

void SimNetUDP_Process(tSimNetRec *r, const tSimNetCoreView *c, int64_t waitUs)
{
    // Queued messages come first: if any was taken, the call returns without receiving or waiting.
    // Without a socket it does nothing.
    if (!r->UDP || SimNetUDP_TakeQueued(r, c) > 0)
        return;
    RecvCtx x{r, c};
    SimNetUDP_RecvTo(r->UDP, onDatagram, &x, waitUs);
}

// Sends a message whole or in parts and returns the number of datagrams, or -1 at the first
// failure. part must hold SIMNET_MSG_HDR + SIMNET_UDP_PART bytes; seq matters only for a split
// message.
int SimNetUDP_SendParts(const uint8_t *buf, int len, uint32_t seq, int (*send)(const void *, int, void *), void *arg,
                        uint8_t *part)
{
    if (len <= SIMNET_UDP_DGRAM_MAX)
        return send(buf, len, arg) == 0 ? 1 : -1;
    const int body = len - SIMNET_MSG_HDR;
    const int nParts = (body + SIMNET_UDP_PART - 1) / SIMNET_UDP_PART;
    const uint32_t total = static_cast<uint32_t>(len);
    for (int i = 0; i < nParts; i++) {
        const int at = SIMNET_MSG_HDR + i * SIMNET_UDP_PART;
        const int chunk = i < nParts - 1 ? SIMNET_UDP_PART : len - at;
        // Each part carries the full header, and takePart compares these copies to detect parts
        // that do not belong together. Only the numbering fields are then overwritten.
        memcpy(part, buf, SIMNET_MSG_HDR);
        const uint16_t pi = static_cast<uint16_t>(i), pn = static_cast<uint16_t>(nParts);
        memcpy(part + offSeq, &seq, 4);
        memcpy(part + offPart, &pi, 2);
        memcpy(part + offParts, &pn, 2);
        memcpy(part + offTotal, &total, 4);
        memcpy(part + SIMNET_MSG_HDR, buf + at, static_cast<size_t>(chunk));
        if (send(part, SIMNET_MSG_HDR + chunk, arg) != 0)
            return -1;
    }
    return nParts;
}

int SimNetUDP_SendOwn(tSimNetRec *r, const tSimNetCoreView *c)
{
    if (!r->UDP)
        return 0;
    const int len = SimNetUDP_Compose(r, c, r->SendBuf, sizeof r->SendBuf);
    if (len < 0)
        return -1;
    // The parts are formed in the queue's message buffer: no message is taken out while sending.
    uint8_t *part = r->QueueBuf;
    // A new number is drawn only for a message that must be split. All destinations get the same
    // one, and it lets the receiver tell the parts of two messages apart.
    const uint32_t seq = len > SIMNET_UDP_DGRAM_MAX ? ++r->SendSeq : 0;
    int sent = 0;
    bool failed = false;
    const bool isMaster = r->AppType == SimNet_AppType_Master;
    for (int i = 0; i < r->Plan.nSend && i < SimNetUDP_nDest(r->UDP); i++) {
        if (!isMaster && r->Plan.SendTo[i] != 0)
            continue; // a slave talks to the master's PC only
        SendCtx x{r->UDP, i};
        // A failure at one destination does not keep the message from the others; it is reported
        // after the loop.
        const int n = SimNetUDP_SendParts(r->SendBuf, len, seq, sendTo, &x, part);
        if (n < 0)
            failed = true;
        else
            sent += n;
    }
    if (r->Debug == 8) {
        const tSimNet_AppInfo &own = r->App[r->AppID].Info;
        int32_t id;
        int64_t cycleUse;
        memcpy(&id, r->SendBuf + 32, 4);
        memcpy(&cycleUse, r->SendBuf + 8, 8);
        Log("Time=%.3fs: Sent Msg with ID=%d, CycleNo=%d, MsgTime=%.3fs, MsgUseCycle=%lld,\nMsgSCState=%s, "
            "SCState=%s, NextSCState=%s, SimNetState=%s, SimNetTime=%f, MsgSize=%d\n",
            c->Time, id, static_cast<int>(c->CycleNo), own.Time, static_cast<long long>(cycleUse),
            coreStateStr(own.State), coreStateStr(c->State), coreStateStr(c->NextState), SimNet_State_Str(r->State),
            r->Time, len);
    }
    if (failed) {
        // Warned once while SendFailed stays set, so a lasting fault does not fill the log every
        // cycle. The return is -1 even if other destinations were reached.
        if (!r->SendFailed)
            SimNetMsgs_Add(&r->Msgs, SimNetMsg_Warn, "%s: Cannot send message (%d bytes): %s!", r->AppStr, len,
                           strerror(errno));
        r->SendFailed = 1;
        return -1;
    }
    return sent;
}
