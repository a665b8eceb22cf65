// Distributed simulation: checks of received datagrams and shared-memory records.

#include "cosim/simnet/SimNetMsg.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Copies the bytes out with memcpy because the buffer gives no alignment guarantee for the offset,
// and reads them in the host's byte order. There is no bounds check here: the caller must have
// compared off + 4 with the length first. rd64 follows the same rule for 8 bytes.
int32_t rd32(const uint8_t *p, size_t off)
{
    int32_t v;
    memcpy(&v, p + off, sizeof v);
    return v;
}

int64_t rd64(const uint8_t *p, size_t off)
{
    int64_t v;
    memcpy(&v, p + off, sizeof v);
    return v;
}

// Refuses the datagram, naming what is wrong.
struct Refuse {
    tSimNetMsgs *msgs;
    const char *appStr;
    int id, app;
    size_t len;
    const tSimNetMsgLimits *lim;
    // Returns -1 in every case, so a check can log and leave in one statement with "return
    // refuse(...)". It reads id and app at the time of the call, so what SimNetMsg_Check has
    // stored there by then decides how much the text can name.
    int operator()(const char *why, long long value) const
    {
        // Before its number is read (or when it is no number of the run) the sender is the
        // application whose address and port it came from.
        const int who = app >= 0 && app < lim->nEgoVhcls ? app : lim->from >= 0 ? lim->from : app;
        // The address callback gets only numbers of configured applications; with any other
        // number, or without a callback, the text simply lacks the address.
        const char *addr = lim->peerAddr && who >= 0 && who < lim->nEgoVhcls ? lim->peerAddr(who, lim->peerArg) : "";
        SimNetMsgs_AddPeer(msgs, nullptr, why,
                           "%s: Refused message (ID=%d, %zu bytes) from application %d%s: %s (%lld)!", appStr, id,
                           len, who, addr ? addr : "", why, value);
        return -1;
    }
};

// Status records: k of them at off, each naming a configured application.
int checkInfos(const uint8_t *p, size_t len, size_t off, int32_t k, int nEgo, const Refuse &refuse)
{
    // Must come before the size computation: a negative k cast to size_t would become a huge
    // number and the product could wrap around.
    if (k < 0 || k > nEgo)
        return refuse("count of status records", k);
    // A record takes 32 bytes, so two records at offset 48 need a datagram of at least 112 bytes.
    if (off + 32u * static_cast<size_t>(k) > len)
        return refuse("status records beyond the message end", k);
    for (int32_t i = 0; i < k; i++) {
        // 12 is the offset of AppID in tSimNet_AppInfo, behind the 8-byte Time and the 4-byte
        // CycleNo.
        int32_t app = rd32(p, off + 32u * i + 12);
        if (app < 0 || app >= nEgo)
            return refuse("application number of a status record", app);
    }
    return 0;
}

// One vehicle element and its trailers at *off; moves *off behind them.
int checkVhcl(const uint8_t *p, size_t len, size_t *off, int nEgo, bool withAppId, const Refuse &refuse)
{
    // The fixed part must lie inside the datagram before its trailer count is read from it.
    if (*off + sizeof(tSimNet_VhclElm) > len)
        return refuse("vehicle element beyond the message end", static_cast<long long>(*off));
    int32_t nTr = rd32(p, *off + offsetof(tSimNet_VhclElm, nTrailer));
    if (nTr < 0 || nTr > SIMNET_MAX_TRAILERS)
        return refuse("trailer count", nTr);
    // Set for the slaves' messages only; in the master's data message the AppID of the elements
    // goes unchecked, so a reader must not index by it.
    if (withAppId) {
        int32_t app = rd32(p, *off + offsetof(tSimNet_VhclElm, AppID));
        if (app < 0 || app >= nEgo)
            return refuse("application number of a vehicle element", app);
    }
    *off += sizeof(tSimNet_VhclElm) + static_cast<size_t>(nTr) * sizeof(tSimNet_TrElm);
    // Only now is the full length known: an element at 56 with two trailers ends at 56 + 304 + 2 *
    // 160 = 680. The offset has already moved when this fails, so the caller has to give up the
    // datagram.
    if (*off > len)
        return refuse("trailer elements beyond the message end", nTr);
    return 0;
}

} // namespace

// Works from the outside in: total size, header mark, sender, then the layout of the message by
// its id. Each count is bounded before it enters an offset, and each offset is compared with len
// before anything is read there.
int SimNetMsg_Check(const void *msg, size_t len, const tSimNetMsgLimits *lim, const char *appStr,
                    tSimNetMsgView *view, tSimNetMsgs *msgs)
{
    // Counts a message type does not carry therefore read as 0. After a refusal the view may be
    // partly filled and must not be used.
    memset(view, 0, sizeof *view);
    const auto *p = static_cast<const uint8_t *>(msg);
    Refuse refuse{msgs, appStr, -1, -1, len, lim};
    if (len > SIMNET_MSG_MAX) {
        SimNetMsgs_AddPeer(msgs, nullptr, "buffer overflow", "%s: Buffer overflow (%zu -> %zu Messages)\n", appStr,
                           len, len / SIMNET_MSG_MAX);
        return -1;
    }
    // The length test has to stand first, since the comparison reads bytes 24 to 31 of the header.
    if (len < SIMNET_MSG_HDR || memcmp(p + 24, "SimNet\0\0", 8) != 0)
        return refuse("no message header", static_cast<long long>(len));
    const int nEgo = lim->nEgoVhcls;
    view->AppID = rd32(p, 0);
    memcpy(&view->CycleNo, p + 4, sizeof view->CycleNo);
    view->CycleUse = rd64(p, 8);
    view->Id = rd32(p, 32);
    // From here on refusals carry the real id and sender instead of the initial -1.
    refuse.id = view->Id;
    refuse.app = view->AppID;
    if (view->AppID < 0 || view->AppID >= nEgo)
        return refuse("application number", view->AppID);
    // What a message's counts describe is the whole message.
    auto exact = [&](size_t want) {
        return len > want ? refuse("longer than its content, bytes beyond it", static_cast<long long>(len - want)) : 0;
    };

    switch (view->Id) {
    case SimNet_Msg_M2S_Idle:
    case SimNet_Msg_M2S_End:
        if (len < 44)
            return refuse("message too short", static_cast<long long>(len));
        // Lengths from 44 up to the given size are accepted, 176 for idle and 48 for end.
        return exact(view->Id == SimNet_Msg_M2S_Idle ? 176 : 48);
    case SimNet_Msg_Cleanup:
        return exact(48);
    case SimNet_Msg_S2M_Idle:
    case SimNet_Msg_S2M_StartSim:
    case SimNet_Msg_S2M_End:
        if (len < 48)
            return refuse("message too short", static_cast<long long>(len));
        view->nInfo = rd32(p, 40);
        if (checkInfos(p, len, 48, view->nInfo, nEgo, refuse) < 0)
            return -1;
        return exact(48 + 32u * static_cast<size_t>(view->nInfo));
    case SimNet_Msg_M2S_StartSim: {
        // The fixed part plus one byte per configured application. Together with the final length
        // check this leaves exactly one accepted length, for example 3284 bytes with 4
        // applications.
        if (len < 3280u + static_cast<size_t>(nEgo))
            return refuse("message too short", static_cast<long long>(len));
        // The start data follow the 40-byte header directly; the offsets added to sp are those of
        // the fields of tSimNet_SimParams.
        const size_t sp = 40;
        const int32_t nApps = rd32(p, sp + 0), nTrf = rd32(p, sp + 4), nTL = rd32(p, sp + 8),
                      nRoles = rd32(p, sp + 12), nvLen = rd32(p, sp + 568), kvLen = rd32(p, sp + 1600);
        if (nApps < 0 || nApps > nEgo)
            return refuse("number of applications", nApps);
        if (nTrf < 0 || nTrf > SIMNET_MAX_TRF)
            return refuse("number of traffic objects", nTrf);
        if (nTL < 0 || nTL > SIMNET_MAX_TL)
            return refuse("number of traffic lights", nTL);
        if (nRoles < 0 || nRoles > nEgo)
            return refuse("number of roles", nRoles);
        if (nvLen < 0 || nvLen > SIMNET_LIST_MAX)
            return refuse("length of the named values", nvLen);
        if (kvLen < 0 || kvLen > SIMNET_LIST_MAX)
            return refuse("length of the key values", kvLen);
        // The fields are unsigned in the structure but read as signed here, so a value with the
        // top bit set turns negative and falls under the lower limits.
        int64_t dt = rd64(p, sp + 3200), tStart = rd64(p, sp + 3184);
        if (dt < 1 || dt > 100)
            return refuse("synchronisation interval", dt);
        // The first synchronised cycle lies within the first interval: with dt 10 the values 1 to
        // 10 pass, 11 is refused.
        if (tStart < 1 || tStart > dt)
            return refuse("first synchronised cycle", tStart);
        return exact(3280u + static_cast<size_t>(nEgo));
    }
    case SimNet_Msg_M2S_Simulate: {
        if (len < 56)
            return refuse("message too short", static_cast<long long>(len));
        // Leaves before the length is compared with any content, as the run's counts do not apply
        // to such a receiver; nVhcl stays 0.
        if (lim->stateOnly)
            return 0;
        size_t off = 56;
        // The message carries no vehicle count of its own, so the number of applications of the
        // current run decides. The elements vary in length with their trailers, which is why off
        // has to be carried from one to the next.
        for (int i = 0; i < lim->nApps; i++)
            if (checkVhcl(p, len, &off, nEgo, false, refuse) < 0)
                return -1;
        view->nVhcl = lim->nApps;
        // Traffic objects and traffic lights have fixed sizes: 3 objects and 2 lights take 3 * 160
        // + 2 * 16 = 512 bytes.
        const size_t rest = static_cast<size_t>(lim->nTrf) * sizeof(tSimNet_TrfElm) +
                            static_cast<size_t>(lim->nTL) * sizeof(tSimNet_TLCtrlElm);
        if (off + rest > len)
            return refuse("traffic elements beyond the message end", lim->nTrf);
        return exact(off + rest);
    }
    case SimNet_Msg_S2M_Simulate: {
        if (len < 48)
            return refuse("message too short", static_cast<long long>(len));
        // The vehicle count comes first here and the status count at 44, unlike the other slave
        // messages, which have the status count at 40.
        const int32_t v = rd32(p, 40);
        view->nInfo = rd32(p, 44);
        if (checkInfos(p, len, 48, view->nInfo, nEgo, refuse) < 0)
            return -1;
        if (v < 0 || v > nEgo)
            return refuse("count of vehicle elements", v);
        // Vehicles begin behind the status records, so nInfo must have been checked. One record
        // and one vehicle without trailer give 48 + 32 + 304 = 384 bytes.
        size_t off = 48 + 32u * static_cast<size_t>(view->nInfo);
        for (int32_t i = 0; i < v; i++)
            if (checkVhcl(p, len, &off, nEgo, true, refuse) < 0)
                return -1;
        view->nVhcl = v;
        return exact(off);
    }
    case SimNet_Msg_UserData: {
        if (len < 48)
            return refuse("message too short", static_cast<long long>(len));
        const int32_t n = rd32(p, 40);
        // The range is tested before the sum, so a negative n never reaches the cast.
        if (n < 0 || n > SIMNET_USERDATA_MAX || 48u + static_cast<size_t>(n) > len)
            return refuse("length of the user data", n);
        // The data block may be sent cut to its content or at full size: with n = 10, lengths from
        // 58 to 1072 pass.
        return exact(48 + SIMNET_USERDATA_MAX);
    }
    default: {
        // The sender's number was checked above, so it can go to the callback directly.
        const char *addr = lim->peerAddr ? lim->peerAddr(view->AppID, lim->peerArg) : "";
        SimNetMsgs_AddPeer(msgs, nullptr, "unknown message ID",
                           "%s: Received message with unknown ID! ID %d, %zu bytes, from application %d%s", appStr,
                           view->Id, len, view->AppID, addr ? addr : "");
        return -1;
    }
    }
}

// Header, offset table of 4 bytes per element, primary block, elements. Calculated in 64 bits so
// that large sizes cannot wrap: 4 elements of 1704 bytes with a primary block of 1000 give 48592 +
// 16 + 1000 + 6816 = 56424.
int64_t SimNetSM_AreaSize(int nElm, int32_t primSize, int32_t elmSize)
{
    return SIMNET_SM_HDR + 4 * static_cast<int64_t>(nElm) + primSize + static_cast<int64_t>(nElm) * elmSize;
}

int SimNetSM_CheckArea(const void *area, size_t mappedSize, tSimNetMsgs *msgs)
{
    const auto *p = static_cast<const uint8_t *>(area);
    auto bad = [msgs](const char *why, long long v) {
        SimNetMsgs_Add(msgs, SimNetMsg_Err, "%s: Invalid shared memory area: %s (%lld)!", "SimNet", why, v);
        return -1;
    };
    // All header fields read below lie under SIMNET_SM_HDR, so this one test covers them.
    if (mappedSize < SIMNET_SM_HDR)
        return bad("area smaller than its header", static_cast<long long>(mappedSize));
    uint16_t ready;
    memcpy(&ready, p, sizeof ready);
    if (ready != 0x0700)
        return bad("not ready", ready);
    const int32_t size = rd32(p, 4), nClients = rd32(p, 1952), prim = rd32(p, 48568), all = rd32(p, 48572),
                  elm = rd32(p, 48576), claimed = rd32(p, 48580), n = rd32(p, 48584), tab = rd32(p, 48588);
    // Bounding n first keeps 4 * n and the table reads below small.
    if (n < 0 || n > 128)
        return bad("number of elements", n);
    if (nClients < 0 || nClients > 128)
        return bad("number of clients", nClients);
    if (prim < 0 || elm < 0 || static_cast<int64_t>(elm) * n != all || tab != 4 * n)
        return bad("element sizes", elm);
    if (claimed < 0 || claimed > n)
        return bad("claimed elements", claimed);
    // The stored size must equal the sum of its parts and fit into the mapping. This also puts the
    // whole offset table inside the mapped bytes before the loop reads it.
    if (SimNetSM_AreaSize(n, prim, elm) != size || size < 0 || static_cast<size_t>(size) > mappedSize)
        return bad("area size", size);
    for (int32_t i = 0; i < n; i++) {
        const int32_t off = rd32(p, SIMNET_SM_HDR + 4u * i);
        // The expected offset leaves out the header. With 4 elements of 1704 bytes and a primary
        // block of 1000, the table must hold 1016, 2720, 4424 and 6128, so no two elements can
        // overlap.
        if (static_cast<int64_t>(off) != static_cast<int64_t>(prim) + 4 * n + static_cast<int64_t>(i) * elm)
            return bad("element offset", off);
    }
    return 0;
}

// Takes no length: elm must point to a complete element of SIMNET_SM_APPELM bytes, as the vehicle
// element at 1400 reaches to its last byte.
int SimNetSM_CheckAppElm(const void *elm, int appId, int nEgoVhcls, tSimNetMsgs *msgs)
{
    const auto *p = static_cast<const uint8_t *>(elm);
    auto bad = [msgs, appId](const char *why, long long v) {
        char peer[16];
        // The remainder keeps the number to two digits, so application 7 gives "SimNet07".
        snprintf(peer, sizeof peer, "SimNet%02d", appId % 100);
        SimNetMsgs_AddPeer(msgs, peer, why, "%s: Invalid shared memory record of application %d: %s (%lld)!",
                           "SimNet", appId, why, v);
        return -1;
    };
    if (memchr(p, '\0', 16) == nullptr)
        return bad("name without end", 16);
    // The status record follows the 16-byte name; 12 is again the offset of its AppID.
    const int32_t infoApp = rd32(p, 16 + 12);
    if (infoApp < 0 || infoApp >= nEgoVhcls)
        return bad("application number of the status", infoApp);
    const int32_t nTr = rd32(p, 1400 + offsetof(tSimNet_VhclElm, nTrailer));
    if (nTr < 0 || nTr > SIMNET_MAX_TRAILERS)
        return bad("trailer count", nTr);
    return 0;
}

// Stricter than the datagram check of the start message: at least one application is required,
// tStart may not exceed 10, and the contents of lists and texts are looked at too.
int SimNetMsg_CheckSimParams(const tSimNet_SimParams *p, int nEgoVhcls, const char *appStr, tSimNetMsgs *msgs)
{
    auto bad = [msgs, appStr](const char *why, long long v) {
        SimNetMsgs_Add(msgs, SimNetMsg_Err, "%s: Invalid start data of the master: %s (%lld)!", appStr, why, v);
        return -1;
    };
    if (p->nApps < 1 || p->nApps > nEgoVhcls)
        return bad("number of applications", p->nApps);
    if (p->nTrf < 0 || p->nTrf > SIMNET_MAX_TRF)
        return bad("number of traffic objects", p->nTrf);
    if (p->nTL < 0 || p->nTL > SIMNET_MAX_TL)
        return bad("number of traffic lights", p->nTL);
    if (p->nRoles < 0 || p->nRoles > nEgoVhcls)
        return bad("number of roles", p->nRoles);
    if (p->dt < 1 || p->dt > 100)
        return bad("Sync.dt", static_cast<long long>(p->dt));
    // Both upper limits hold: with dt 50 a start at 11 is refused, with dt 5 already one at 6.
    if (p->tStart < 1 || p->tStart > 10 || p->tStart > p->dt)
        return bad("Sync.tStart", static_cast<long long>(p->tStart));
    const struct {
        const char *what;
        int32_t len;
        const char *list;
    } lists[] = {{"named values", p->nNVals, p->NVals}, {"key values", p->nKVals, p->KVals}};
    for (const auto &l : lists)
        if (l.len < 0 || l.len > SIMNET_LIST_MAX || (l.len > 0 && l.list[l.len - 1] != '\0'))
            return bad(l.what, l.len);
    const struct {
        const char *what;
        const char *text;
        size_t size;
    } texts[] = {{"first start text", p->TestRun.Start1, sizeof p->TestRun.Start1},
                 {"second start text", p->TestRun.Start2, sizeof p->TestRun.Start2},
                 {"test-run name", p->TestRun.Name, sizeof p->TestRun.Name},
                 {"result path", p->ResultPath, sizeof p->ResultPath}};
    for (const auto &t : texts)
        if (!memchr(t.text, '\0', t.size))
            return bad(t.what, static_cast<long long>(t.size));
    for (double g : {p->Kp, p->Kv, p->K_Filter, p->TimeoutStartLastCycle, p->TimeoutSimulate})
        if (!std::isfinite(g))
            return bad("gains and time-outs", 0);
    return 0;
}
