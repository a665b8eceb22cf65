// ADTF coupling in the cycle: receiving and answering the session's messages, the input and
// output steps with their synchronisation, the subscription kept up, readiness at the start,
// the quantities bound and unbound, and the stream parts user code requests by name. Main
// thread; the messages are built in static buffers and nothing here allocates per cycle
// (only a dynamic stream whose array lengths change rebuilds its layout).
#include "cosim/adtf/ADTF.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "cosim/adtf/ADTF_Map.h"
#include "cosim/adtf/ADTF_Net.h"

#include <arpa/inet.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Holds one message part at a time: ADTF_SendData builds a part here and hands it to the socket
// before building the next, so its content does not outlive one loop step.
unsigned char SendBuf[ADTF_MaxMessage];   // protocol messages
unsigned char StreamBuf[ADTF_MaxMessage]; // stream samples
unsigned char RecvBuf[ADTF_MaxMessage];   // one datagram
// A TCP message stays in here, and msg in ADTF_Receive points into it, until ADTF_TcpConsume
// releases it. ADTF_CloseSockets empties it.
tADTF_TcpAsm TcpAsm;
// Wall-clock time in seconds up to which ADTF_Out sends no further "subscribe"; 0 makes the next
// one due at once.
double nextSubscribeTime = 0.0;
uint64_t ZeroArea = 0; // what declared elements show while the coupling is off
// Datagrams of other senders one after the other; a receive loop takes at most
// MaxForeignInRow of them, so that a sender that never stops cannot hold the cycle.
unsigned ForeignInRow = 0;
constexpr unsigned MaxForeignInRow = 1024;

// Microseconds on the session's clock: a wall clock of 12.5 s with a timeOffset of -2000000 gives
// 10500000.
int64_t timeStamp(double now)
{
    return static_cast<int64_t>(1e6 * now) + adtf.timeOffset;
}

// A negative n is refused here, so callers can nest the build call in the argument without testing
// its result. A socket that is not open is answered with -1 as well.
int sendRaw(const unsigned char *buf, int n)
{
    if (n < 0) return -1;
    if (adtf.useTCP)
        return adtf.tcpSock >= 0 ? ADTF_TCPSend(adtf.tcpSock, buf, static_cast<uint32_t>(n)) : -1;
    return adtf.udpSendSock >= 0
               ? ADTF_UDPSend(adtf.udpSendSock, &adtf.sendAddr, buf, static_cast<uint32_t>(n))
               : -1;
}

// ADTF_LinkHandle and ADTF_LinkRefuse work on a tADTF_Link instead of the global record, so
// ADTF_Receive brackets each call with this copy in and linkToRecord. A field the link code is to
// change needs a line in both functions.
void linkFromRecord(tADTF_Link &l)
{
    l.state = adtf.state;
    l.timeOffset = adtf.timeOffset;
    l.lastRecvTS = adtf.lastRecvTS;
    l.lastRecvWC = adtf.lastRecvWC;
    l.subscribedWC = adtf.subscribedWC;
    l.versionTimeout = adtf.versionTimeout;
    l.syncMode = adtf.syncMode;
    // An empty name is handed over as null, so the link code meets a single form of "no
    // synchronisation stream".
    l.syncStreamIn =
        adtf.syncStreamIn != nullptr && adtf.syncStreamIn[0] != '\0' ? adtf.syncStreamIn : nullptr;
    l.syncCycleCount = adtf.syncCycleCount;
    l.syncCountIn = adtf.syncCountIn;
    l.streamsIn = adtf.inStreams;
    l.nStreamsIn = static_cast<int>(adtf.nInStreams);
    l.pluginVersion = adtf.pluginVersion;
    l.nRefused = adtf.nRefused;
    l.peer = adtf.peer;
    // Shared by address, not copied: faults noted through the link land in the record directly and
    // need no way back.
    l.peerFaults = &adtf.peerFaults;
}

// Copies back the state, times and counters only. The sync mode, stream array, names and version
// timeout are inputs, and a change made to them in the link would be lost here.
void linkToRecord(const tADTF_Link &l)
{
    adtf.state = l.state;
    adtf.timeOffset = l.timeOffset;
    adtf.lastRecvTS = l.lastRecvTS;
    adtf.lastRecvWC = l.lastRecvWC;
    adtf.subscribedWC = l.subscribedWC;
    adtf.syncCycleCount = l.syncCycleCount;
    adtf.syncCountIn = l.syncCountIn;
    adtf.pluginVersion = l.pluginVersion;
    adtf.nRefused = l.nRefused;
}

// "a.b.c.d:port" of a sender.
void senderText(const sockaddr_in &a, char *out, size_t cap)
{
    char ip[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    std::snprintf(out, cap, "%s:%u", ip, static_cast<unsigned>(ntohs(a.sin_port)));
}

// A datagram of another sender than the session: counted, and warned about the first time it
// comes from that sender's address, naming it.
void notFromSession(const sockaddr_in &from)
{
    adtf.nForeign++;
    char who[32], session[32], ip[INET_ADDRSTRLEN] = "?";
    senderText(from, who, sizeof who);
    senderText(adtf.sendAddr, session, sizeof session);
    inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    LogPeerFaultF(&adtf.peerFaults, EC_General, ip, "datagram of another sender",
                  "ADTF: Datagram from %s not taken: the session is %s (further ones are counted)",
                  who, session);
}

// An unset or empty name matches no stream, so without a configured name ADTF_Out counts nothing
// for the synchronisation.
bool streamIs(const tADTF_Stream *s, const char *name)
{
    return name != nullptr && name[0] != '\0' && std::strcmp(s->name, name) == 0;
}

// Waits while busy() holds, receiving meanwhile; false after timeOut seconds.
template <class F>
bool waitWhile(F busy)
{
    // busy() has to depend on something ADTF_Receive changes, or only the timeout ends the loop.
    // The main thread is held for up to adtf.syncTimeout seconds.
    const double t0 = SysGetTime();
    while (busy()) {
        while (ADTF_Receive() > 0) {
        }
        // Tested again before the clock is read, so a condition met by the messages just drained
        // is not reported as a timeout.
        if (!busy()) break;
        if (SysGetTime() - t0 > adtf.syncTimeout) return false;
        usleep(50);
    }
    return true;
}

// Runs in ADTF_In between receiving and mapping. The waits receive too, so a sample that completes
// during a wait is still mapped in the same cycle.
void synchronise(void)
{
    const int st = SimCore.State;
    switch (adtf.syncMode) {
    case ADTF_SyncLead: {
        if (st != SCState_Simulate || adtf.estimatedTS <= 0) break;
        // The program's lead: the session's time has not moved for this long since its last
        // message.
        const double lead = 1e-6 * static_cast<double>(adtf.estimatedTS - adtf.lastRecvTS);
        adtf.syncTimeDiff = lead;
        // Less than half a step of lead is left alone and one sleep is capped at two steps. With
        // DeltaT 0.001 s, a lead of 0.0004 s does not sleep, 0.0015 s sleeps about 1.5 ms and 0.01
        // s sleeps 2 ms.
        if (lead >= 0.5 * SimCore.DeltaT) {
            const double t = lead < 2.0 * SimCore.DeltaT ? lead : 2.0 * SimCore.DeltaT;
            usleep(static_cast<useconds_t>(t * 1e6));
            // The time slept is credited to the session's last time stamp, which narrows the gap
            // to estimatedTS by the same amount.
            adtf.lastRecvTS += static_cast<int64_t>(t * 1e6);
        }
        break;
    }
    case ADTF_SyncCycles:
        if (st != SCState_Simulate) break;
        // Goes up once per simulated cycle; the link code may change it when a message arrives,
        // which is what ends the wait. With 10 expected cycles and a deviation of 2, a count of 12
        // passes and 13 waits.
        adtf.syncCycleCount++;
        if (!waitWhile([] {
                return adtf.syncCycleCount >
                       static_cast<int>(adtf.syncExpUpdCycleCount + adtf.syncMaxPermDev);
            })) {
            LogWarnF(2,
                     "ADTF: TimeOut waiting for '%s'\nCheck if adtf is ready and if expected "
                     "receive cycles are set "
                     "correct",
                     adtf.syncStreamIn);
            // Starting over at 0 grants a full allowance of cycles before the next wait; otherwise
            // each following cycle would run into the timeout again.
            adtf.syncCycleCount = 0;
        }
        break;
    case ADTF_SyncCount:
        // Both counters start a run equal, so counts left from an earlier run cannot cause a wait.
        if (st == SCState_StartLastCycle) adtf.syncCountIn = adtf.syncCountOut = 0;
        if (st != SCState_Simulate) break;
        // Compares whole steps by integer division, so syncStep must not be 0. With step 10,
        // deviation 5 and 20 sent, 14 received gives 19 / 10 = 1 < 2 and waits, while 15 gives 2
        // and goes on.
        if (!waitWhile([] {
                return (adtf.syncMaxPermDev + adtf.syncCountIn) / adtf.syncStep <
                       adtf.syncCountOut / adtf.syncStep;
            })) {
            LogWarnF(2,
                     "ADTF: TimeOut waiting for signal \n(SyncCounter: out = %d, in = %d / "
                     "Counter: out = %d, in = "
                     "%d)\nCheck if adtf is running and if the streams for synchronization are set "
                     "correct.",
                     static_cast<int>(adtf.syncCountOut / adtf.syncStep),
                     static_cast<int>((adtf.syncMaxPermDev + adtf.syncCountIn) / adtf.syncStep),
                     static_cast<int>(adtf.syncCountOut), static_cast<int>(adtf.syncCountIn));
            // Treats the missing samples as received after a timeout, so the next wait can only
            // come from streams sent later.
            adtf.syncCountIn = adtf.syncCountOut;
        }
        break;
    case ADTF_SyncSignals:
        if (adtf.syncSigInPtr == nullptr || adtf.syncSigOutPtr == nullptr) break;
        if (st == SCState_StartLastCycle) *adtf.syncSigInPtr = *adtf.syncSigOutPtr = 0;
        if (st != SCState_Simulate) break;
        // Waits until the input counter has reached the output counter, which then goes up by one,
        // after a timeout too. With out 3 and in 2 it waits; at in 3 it goes on and out becomes 4.
        if (!waitWhile([] { return *adtf.syncSigOutPtr > *adtf.syncSigInPtr; }))
            LogWarnF(2,
                     "ADTF: TimeOut waiting for Sync-Counter (out = %d, in = %d)\nCheck if adtf is "
                     "running and if "
                     "sync-signals are mapped properly",
                     static_cast<int>(*adtf.syncSigOutPtr), static_cast<int>(*adtf.syncSigInPtr));
        *adtf.syncSigOutPtr += 1;
        break;
    default:
        break;
    }
}

tADTF_Element *findIn(tADTF_Stream *streams, uint32_t n, const char *name, uint32_t *size,
                      tADTF_Stream **stream)
{
    // With no streams the array pointer is not handed on, so it may be null.
    return n > 0 ? ADTF_FindPart(streams, static_cast<int>(n), name, size, stream) : nullptr;
}

const char *dirText(int dir)
{
    return dir == ADTF_ReqRecv ? "Recv" : dir == ADTF_ReqSend ? "Send" : "Recv & Send";
}

// The part without the warning: input streams for receive and pointer requests, then output
// streams for send and pointer requests.
tADTF_Element *searchPart(const char *name, uint32_t *size, int dir, tADTF_Stream **stream)
{
    tADTF_Element *e = nullptr;
    *size = 0;
    if (dir != ADTF_ReqSend) e = findIn(adtf.inStreams, adtf.nInStreams, name, size, stream);
    // Reached for a pointer request only when the input streams have no such part: a name present
    // on both sides resolves to the input stream.
    if (e == nullptr && dir != ADTF_ReqRecv)
        e = findIn(adtf.outStreams, adtf.nOutStreams, name, size, stream);
    return e;
}

// After a dynamic stream rebuilt its layout, every pointer into it is renewed (the buffer
// and the element array may stay where they were while the elements' places move).
struct tLayoutGuard {
    const tADTF_Stream *s;
    uint32_t layoutGen;
    // Has to be constructed before the call that may rebuild the layout, as it compares the
    // generation seen here with the one at the end of its scope. The stream must outlive the
    // guard.
    explicit tLayoutGuard(const tADTF_Stream *st) : s(st), layoutGen(st->layoutGen) {}
    ~tLayoutGuard()
    {
        if (s->layoutGen != layoutGen) ADTF_UpdateRequestPointers();
    }
};

} // namespace

// ---- transport ----

int ADTF_SendData(const char *id, const void *payload, uint32_t size)
{
    const int n = ADTF_MsgCount(size);
    // Read once before the loop, so that all parts of a payload carry the same time stamp.
    const int64_t ts = timeStamp(SysGetTime());
    // Stops at the first part that cannot be sent; the parts before it have already gone out.
    for (int i = 0; i < n; i++)
        if (sendRaw(SendBuf, ADTF_MsgBuild(SendBuf, id, ts, payload, size, i)) != 0) return -1;
    return n > 0 ? 0 : -1;
}

int ADTF_SendMsg(const char *id)
{
    // Relies on ADTF_MsgCount answering at least 1 for an empty payload, since ADTF_SendData
    // returns -1 when there is no part to send.
    return ADTF_SendData(id, nullptr, 0);
}

int ADTF_SendStream(tADTF_Stream *stream)
{
    // A stream whose sample is not completely filled is passed over, which is not an error.
    if (stream->status != ADTF_StreamComplete) return 0;
    const int64_t ts = timeStamp(SysGetTime());
    for (int i = 0; i < stream->nFragments; i++) {
        if (sendRaw(StreamBuf, ADTF_MsgBuildStream(StreamBuf, stream, ts, i)) != 0) {
            // The remaining fragments are dropped, and the stream is free to be filled afresh at
            // its next period.
            stream->status = ADTF_StreamIdle;
            return -1;
        }
    }
    stream->status = ADTF_StreamIdle;
    return 0;
}

int ADTF_Receive(void)
{
    // Takes at most one message per call. Callers loop while the result is positive, so whatever
    // was taken off the socket must be answered with a positive number, and 0 or less ends their
    // loop.
    const double now = SysGetTime();
    const unsigned char *msg = nullptr;
    int n = 0;
    if (adtf.useTCP) {
        if (adtf.tcpSock < 0) return 0;
        TcpAsm.peerFaults = &adtf.peerFaults;
        TcpAsm.peer = adtf.peer;
        n = ADTF_TCPReceive(adtf.tcpSock, &TcpAsm);
        if (n == -2) {
            // Said at the first loss: the cycles that follow connect again without a word, and
            // a session that closes it again and again is counted.
            LogPeerFaultF(&adtf.peerFaults, 1, adtf.peer, "connection closed",
                          "ADTF: The session closed the connection, connecting again");
            // Also throws away a half-received message. The state set next makes ADTF_Out connect
            // and subscribe again, as it does so only when unsubscribed or waiting for the answer.
            ADTF_CloseSockets();
            adtf.state = ADTF_SubscribeSent;
            return 0;
        }
        if (n <= 0) return n;
        msg = TcpAsm.buf;
    } else {
        if (adtf.udpRecvSock < 0) return 0;
        sockaddr_in from{};
        n = ADTF_UDPReceive(adtf.udpRecvSock, RecvBuf, &from);
        if (n >= 0 && !ADTF_UDPIsPeer(&from, &adtf.sendAddr)) {
            notFromSession(from);
            // Taken off the socket: the caller's loop goes on to the session's datagrams
            // behind it.
            if (++ForeignInRow < MaxForeignInRow) return n > 0 ? n : 1;
            // The 1024th foreign datagram in a row is treated as if nothing had come: the silence
            // check below still runs and the 0 returned ends the caller's loop.
            n = -1;
        }
        ForeignInRow = 0;
        if (n < 0) {
            // Reached only when no datagram of the session was read, so waiting ones are handled
            // before the link is judged silent. With a timeout of 2 s and the last message at
            // 10.0, the link unsubscribes after 12.0. If even that message cannot be sent, no
            // answer is awaited.
            if (adtf.state == ADTF_Connected && now > adtf.lastRecvWC + adtf.udpRecvTimeout)
                adtf.state =
                    ADTF_SendMsg("unsubscribe") == 0 ? ADTF_UnsubscribeSent : ADTF_Unsubscribed;
            return 0;
        }
        msg = RecvBuf;
    }
    tADTF_MsgHeader hdr;
    const int parsed = ADTF_MsgParse(msg, static_cast<uint32_t>(n), &hdr);
    if (parsed >= 0) {
        tADTF_Link link{};
        linkFromRecord(link);
        int reply = ADTF_ReplyNone;
        {
            // Only a stream sample can change a dynamic layout; the guard sees which.
            tADTF_Stream *target = nullptr;
            // Stays null for a message whose id names no input stream; no layout needs watching
            // then.
            for (uint32_t i = 0; i < adtf.nInStreams && target == nullptr; i++)
                if (std::strcmp(hdr.id, adtf.inStreams[i].name) == 0) target = &adtf.inStreams[i];
            if (target != nullptr) {
                tLayoutGuard g(target);
                reply = ADTF_LinkHandle(&link, &hdr, parsed, msg + ADTF_HeaderSize, now);
                // Written back inside the guard's scope, so the record is current when the guard's
                // destructor renews the request pointers.
                linkToRecord(link);
            } else {
                reply = ADTF_LinkHandle(&link, &hdr, parsed, msg + ADTF_HeaderSize, now);
                linkToRecord(link);
            }
        }
        if (reply == ADTF_ReplyVersion) {
            unsigned char v[8];
            const uint64_t u = static_cast<uint64_t>(static_cast<int64_t>(ADTF_ProgramVersion));
            // Shifting lays the number out lowest byte first on any host: 140000 is 0x222E0 and
            // becomes E0 22 02 followed by five zero bytes.
            for (int i = 0; i < 8; i++) v[i] = static_cast<unsigned char>(u >> (8 * i));
            // The link counts as connected only once the version has gone out; if sending fails,
            // the state stays as the link code left it.
            if (ADTF_SendData("vk_version", v, sizeof v) == 0) adtf.state = ADTF_Connected;
        }
    } else {
        // A message that does not parse goes through the same copy in and out, which brings the
        // raised nRefused back into the record.
        tADTF_Link link{};
        linkFromRecord(link);
        ADTF_LinkRefuse(&link, hdr.fault, hdr.id, hdr.faultText);
        linkToRecord(link);
    }
    // Comes last because msg points into the assembler's buffer, and applies to refused messages
    // as well as handled ones.
    if (adtf.useTCP) ADTF_TcpConsume(&TcpAsm);
    return n > 0 ? n : 1; // an empty datagram (refused above) was taken all the same
}

void ADTF_CloseSockets(void)
{
    if (adtf.tcpSock >= 0) {
        // Ends only the sending side, then gives the session up to 100 ms to answer or close.
        // Closing a TCP socket with unread data can reset the connection and lose what was sent
        // last, such as an "unsubscribe".
        shutdown(adtf.tcpSock, SHUT_WR);
        fd_set r;
        FD_ZERO(&r);
        FD_SET(adtf.tcpSock, &r);
        timeval tv{0, 100000};
        if (select(adtf.tcpSock + 1, &r, nullptr, nullptr, &tv) == 1) {
            unsigned char drop[64];
            while (recv(adtf.tcpSock, drop, sizeof drop, MSG_DONTWAIT) > 0) {
            }
        }
        close(adtf.tcpSock);
        adtf.tcpSock = -1;
    }
    // The beginning of a message from the old connection must not be joined to the first bytes of
    // the next one.
    TcpAsm.fill = TcpAsm.msgLen = 0;
    for (int *s : {&adtf.udpRecvSock, &adtf.udpSendSock}) {
        // A field of -1 is what sendRaw and ADTF_Receive take as "not open".
        if (*s >= 0) close(*s);
        *s = -1;
    }
}

void ADTF_CloseConnection(void)
{
    if (adtf.state != ADTF_Unsubscribed && ADTF_SendMsg("unsubscribe") == 0) {
        adtf.state = ADTF_UnsubscribeSent;
        // Waits for the session's answer in at most 1000 rounds, about one second if nothing
        // arrives. Rounds that receive something do not sleep but count too, so a session that
        // keeps sending cannot hold up the end.
        for (int i = 0; i < 1000 && adtf.state != ADTF_Unsubscribed; i++)
            if (ADTF_Receive() <= 0) usleep(1000);
    }
    ADTF_CloseSockets();
    if (adtf.nRefused > 0) Log("ADTF: %u messages from %s not taken\n", adtf.nRefused, adtf.peer);
    if (adtf.nForeign > 0)
        Log("ADTF: %u datagrams of other senders than %s not taken\n", adtf.nForeign, adtf.peer);
    ADTF_TcpReport(&TcpAsm, adtf.peer);
    LogPeerFaults_Report(&adtf.peerFaults, "ADTF");
    // Cleared only after the reports above have used them, so the next link counts from zero.
    adtf.nRefused = adtf.nForeign = 0;
    ForeignInRow = 0;
    adtf.state = ADTF_Unsubscribed; // no socket is left: nothing is subscribed any more
    nextSubscribeTime = 0.0;        // a new link subscribes at once
}

// ---- cycle ----

int ADTF_In(void)
{
    if (!adtf.active) return 0;
    // Stands before the test of initialized, so the run level is kept in step even while the
    // streams are not set up or their setup failed.
    ADTF_RPC_SyncRunlevel();
    if (!adtf.initialized || adtf.initFailed) return 0;
    while (ADTF_Receive() > 0) {
    }
    // Estimates the session's present time from its last stamp plus the wall time since: 5000000
    // µs received 0.002 s ago gives 5002000. After the start it is renewed only while it is ahead
    // of the last stamp.
    if (SimCore.State == SCState_StartLastCycle || adtf.estimatedTS > adtf.lastRecvTS)
        adtf.estimatedTS =
            adtf.lastRecvTS + static_cast<int64_t>((SysGetTime() - adtf.lastRecvWC) * 1e6);
    synchronise();
    for (uint32_t i = 0; i < adtf.nInStreams; i++) {
        tADTF_Stream *s = &adtf.inStreams[i];
        if (s->status != ADTF_StreamComplete) continue;
        ADTF_MapIn(s, adtf.useDVA);
        for (uint32_t r = 0; r < adtf.nRequests; r++) {
            const tADTF_Request &q = adtf.requests[r];
            // Only receive requests are copied; a pointer request sees the stream's buffer
            // directly. An unbound request has a null address in its cell and is skipped.
            if (q.dir == ADTF_ReqRecv && q.stream == s && q.cell != nullptr && *q.cell != nullptr)
                ADTF_CopyPart(q.userData, q.userLen, *q.cell, q.partSize);
        }
    }
    // Resets all input streams, complete or not, so a sample is mapped once and not again in a
    // cycle without new data.
    for (uint32_t i = 0; i < adtf.nInStreams; i++) adtf.inStreams[i].status = ADTF_StreamIdle;
    return 0;
}

int ADTF_Out(void)
{
    if (!adtf.active || !adtf.initialized || adtf.initFailed) return 0;
    const int st = SimCore.State;
    // The link is set up and kept alive in the idle and waiting states too, while samples go out
    // only in SCState_Simulate, tested further down.
    if (st != SCState_Simulate && st != SCState_Idle && st != SCState_StartWait &&
        st != SCState_StartWaitAnim && st != SCState_EndIdleGet)
        return 0;
    const double now = SysGetTime();
    if (adtf.state == ADTF_Unsubscribed || adtf.state == ADTF_SubscribeSent) {
        if (adtf.useTCP && adtf.tcpSock < 0)
            ADTF_TCPConnect(adtf.tcpHost, adtf.tcpPort, 0, 1000, &adtf.tcpSock);
        // Tries at most once per second until an answer handled in ADTF_Receive moves the state
        // on. Over TCP the message fails while there is no connection, and the state is then left
        // alone.
        if (now > nextSubscribeTime) {
            nextSubscribeTime = now + 1.0;
            if (ADTF_SendMsg("subscribe") == 0) adtf.state = ADTF_SubscribeSent;
        }
        return 0;
    }
    if (adtf.state != ADTF_Connected) return 0;
    if (!adtf.useTCP && now > nextSubscribeTime) {
        nextSubscribeTime = now + 1.0;
        ADTF_SendMsg("subscribe"); // keeps the link alive
    }
    if (st != SCState_Simulate) return 0;

    // Runs before the streams are mapped, so where an element has both a request and a mapped
    // quantity, ADTF_MapOut writes last.
    for (uint32_t r = 0; r < adtf.nRequests; r++) {
        const tADTF_Request &q = adtf.requests[r];
        if (q.dir != ADTF_ReqSend || q.stream == nullptr || q.cell == nullptr || *q.cell == nullptr)
            continue;
        if (q.stream->dynamic != ADTF_LayoutFixed) {
            // User data can change array lengths and with them the layout. The guard ends with
            // this block, so the next request in the loop already finds renewed addresses.
            tLayoutGuard g(q.stream);
            ADTF_interpretUserData(q.stream, q.name, q.userData, q.userLen);
        } else {
            ADTF_CopyPart(*q.cell, q.partSize, q.userData, q.userLen);
        }
    }
    const uint64_t cycle = SimCore.CycleCount;
    for (uint32_t i = 0; i < adtf.nOutStreams; i++) {
        tADTF_Stream *s = &adtf.outStreams[i];
        // Rate 0 means never sent; otherwise it counts cycles. With rate 10 and nextCycle 100,
        // sending at cycle 100 sets 110, while a first chance at cycle 250 sets 260.
        if (s->rate == 0 || cycle < s->nextCycle) continue;
        // On schedule the period keeps its phase; after an idle time it starts again from
        // this cycle instead of sending every cycle until it caught up.
        s->nextCycle = s->nextCycle + s->rate > cycle ? s->nextCycle + s->rate : cycle + s->rate;
        // The period has already been advanced, so a stream the hook turns down waits a full
        // period and is not counted for the synchronisation.
        if (ADTF_TxHookFct != nullptr && ADTF_TxHookFct(s->name, cycle) < 0) continue;
        if (adtf.syncMode == ADTF_SyncCount && streamIs(s, adtf.syncStreamOut)) adtf.syncCountOut++;
        // ADTF_SendStream sends only a stream marked complete and leaves it idle, so the mark has
        // to follow the mapping.
        s->status = ADTF_StreamFilling;
        ADTF_MapOut(s);
        s->status = ADTF_StreamComplete;
        if (ADTF_SendStream(s) != 0) LogErrF(0, "Failed to send stream %s", s->ddlName);
    }
    return 0;
}

int ADTF_IsReady(void)
{
    if (!adtf.active) return 1;
    // Only looks at the outcome: subscribing itself is driven by ADTF_Out, which therefore has to
    // keep running while the start waits.
    if (adtf.initialized && adtf.state == ADTF_Connected) return 1;
    // The deadline is armed by the test-run start (0 before it).
    if (adtf.subscribeDeadline > 0 && SysGetTime() > adtf.subscribeDeadline)
        LogErrF(1, "ADTF TimeOut: Can't subscribe to ADTF!");
    return 0;
}

// ---- quantities ----

namespace {

// Each stream, the input streams first, with its direction (1: output).
template <class F>
void eachStream(F f)
{
    for (uint32_t i = 0; i < adtf.nInStreams; i++) f(&adtf.inStreams[i], 0);
    for (uint32_t i = 0; i < adtf.nOutStreams; i++) f(&adtf.outStreams[i], 1);
}

} // namespace

void ADTF_DeclQuants(void)
{
    eachStream([](tADTF_Stream *s, int dirOut) {
        if (!s->showDDict) return;
        if (s->dynamic != ADTF_LayoutFixed) {
            // Its elements move and change in number with the data: the dictionary would
            // keep addresses of freed buffers.
            LogWarnF(1,
                     "ADTF: Stream '%s' has dynamic arrays, its elements are not declared as "
                     "quantities",
                     s->name);
            // Keeps the warning from coming again at the next declaration, and makes
            // ADTF_StopMapping leave out these elements, which were never declared.
            s->showDDict = 0;
            return;
        }
        for (uint32_t k = 0; k < s->nElements; k++) {
            tADTF_Element *e = s->elements[k];
            DDictAddEntry(nullptr, e->name, "", static_cast<tDDictType>(e->type), e->value,
                          dirOut ? DDictPlace_IO_Out : DDictPlace_IO_In, 0, 0, 0);
        }
    });
}

void ADTF_StopMapping(void)
{
    eachStream([](tADTF_Stream *s, int) {
        for (uint32_t k = 0; k < s->nElements; k++) {
            tADTF_Element *e = s->elements[k];
            // Declares the same names again with a static address, so the dictionary no longer
            // points into stream buffers, which can then be freed.
            if (s->showDDict)
                DDictAddEntry(nullptr, e->name, "", static_cast<tDDictType>(e->type), &ZeroArea,
                              DDictPlace_None, 0, 0, 0);
            // Cleared for undeclared elements too; ADTF_UpdateMapping binds them again at the next
            // test-run start.
            e->mapAddr = nullptr;
        }
    });
}

int ADTF_UpdateMapping(void)
{
    if (!adtf.active) return 0;
    if (!adtf.initialized) {
        if (adtf.initFailed) {
            LogErrF(1, "ADTF: Errors exist");
            Log("Check for errors and retry\n");
            return 0;
        }
        // Only warns: the binding below still runs over the streams that exist by now.
        LogWarnF(1, "Initilizing ADTF module has not finished, please retry again");
    }
    eachStream([](tADTF_Stream *s, int) { ADTF_BindMappings(s); });
    ADTF_RegisterRequestedData();
    // Gives the session 30 s from here; ADTF_IsReady reports an error once they have passed
    // without a connection.
    adtf.subscribeDeadline = SysGetTime() + 30.0;
    return DDictReady();
}

// ---- user access ----

tADTF_Element *ADTF_GetElement(const char *name, uint32_t *size, int dir, tADTF_Stream **stream)
{
    uint32_t sz = 0;
    tADTF_Element *e = name != nullptr ? searchPart(name, &sz, dir, stream) : nullptr;
    if (size != nullptr) *size = sz;
    if (e == nullptr)
        LogWarnF(1, "ADTF: Can't find ADTF stream part '%s' (%s)", name ? name : "", dirText(dir));
    return e;
}

void ADTF_RegisterRequestedData(void)
{
    for (uint32_t r = 0; r < adtf.nRequests; r++) {
        tADTF_Request &q = adtf.requests[r];
        // Pointer requests are bound at once in ADTF_GetDataPtr and followed by
        // ADTF_UpdateRequestPointers, so they need nothing here.
        if (q.dir == ADTF_ReqPointer || q.cell == nullptr) continue;
        uint32_t size = 0;
        tADTF_Stream *s = nullptr;
        tADTF_Element *e = ADTF_GetElement(q.name, &size, static_cast<int>(q.dir), &s);
        if (e == nullptr) {
            *q.cell = nullptr;
            // The request keeps its slot and name, so the next test-run start tries it again;
            // until then the cycle skips it.
            q.stream = nullptr;
            q.partSize = 0;
            continue;
        }
        // A size mismatch is only warned about, since ADTF_CopyPart is given both lengths. Dynamic
        // streams are left out because their part sizes change with the data.
        if (s->dynamic == ADTF_LayoutFixed && size < q.userLen)
            LogWarnF(1,
                     "ADTF: Requested element %s is smaller than the C-code-data (Stream = %d, "
                     "C-Code = %d)\n",
                     q.name, static_cast<int>(size), static_cast<int>(q.userLen));
        else if (s->dynamic == ADTF_LayoutFixed && size > q.userLen)
            LogWarnF(1,
                     "ADTF: Requested element %s is bigger than the C-code-data (Stream = %d, "
                     "C-Code = %d)\n",
                     q.name, static_cast<int>(size), static_cast<int>(q.userLen));
        const unsigned char *b = static_cast<const unsigned char *>(e->value), *end = b + size;
        // Looks for elements in the part's address span that also name a dictionary quantity, as
        // the same bytes then have two sources.
        for (uint32_t k = 0; k < s->nElements; k++) {
            const tADTF_Element *x = s->elements[k];
            const unsigned char *v = static_cast<const unsigned char *>(x->value);
            if (x->mapName != nullptr && v >= b && v <= end)
                LogWarnF(1, "ADTF: Stream element %s will be overwritten by DDict quantity %s\n",
                         x->name, x->mapName);
        }
        q.partSize = size;
        q.stream = s;
        *q.cell = e->value;
    }
}

namespace {

// The request called name, else a free slot, else a new one at the end; -1 when out of memory.
int requestSlot(const char *name, bool reuseFree)
{
    for (uint32_t i = 0; i < adtf.nRequests; i++)
        if (adtf.requests[i].cell != nullptr && std::strcmp(adtf.requests[i].name, name) == 0)
            return static_cast<int>(i);
    if (reuseFree)
        for (uint32_t i = 0; i < adtf.nRequests; i++)
            if (adtf.requests[i].cell == nullptr) return static_cast<int>(i);
    if (adtf.nRequests == adtf.nRequestsAlloc) {
        const uint32_t n = adtf.nRequestsAlloc + 10;
        // Kept in a separate pointer so the old array survives a failure. Success may move the
        // array, so a reference to a request must not be held across this call.
        void *p = std::realloc(adtf.requests, n * sizeof *adtf.requests);
        if (p == nullptr) return -1;
        adtf.requests = static_cast<tADTF_Request *>(p);
        // A null cell marks a free slot, so the ten new ones have to be zeroed.
        std::memset(adtf.requests + adtf.nRequestsAlloc, 0, 10 * sizeof *adtf.requests);
        adtf.nRequestsAlloc = n;
    }
    return static_cast<int>(adtf.nRequests++);
}

} // namespace

int ADTF_RequestData(const char *name, void *data, uint32_t length, char direction)
{
    // 127 characters and the terminator just fill the request's name field, which the strcpy below
    // depends on.
    if (name == nullptr || data == nullptr || std::strlen(name) > 127) return -1;
    const uint32_t dir = direction == 'R' || direction == 'r'   ? ADTF_ReqRecv
                         : direction == 'S' || direction == 's' ? ADTF_ReqSend
                                                                : ADTF_ReqPointer;
    const int i = requestSlot(name, true);
    if (i < 0) return -1;
    tADTF_Request &q = adtf.requests[i];
    // The slot belonged to ADTF_GetDataPtr: the user's pointer is cleared because nothing will
    // keep it up to date from now on.
    if (q.cell != nullptr && !q.ownCell) *q.cell = nullptr; // was a pointer request
    if (q.cell == nullptr || !q.ownCell) {
        q.cell = static_cast<void **>(std::calloc(1, sizeof(void *)));
        if (q.cell == nullptr) return -1;
        q.ownCell = 1;
    }
    q.userData = data;
    q.dir = dir;
    q.userLen = length;
    // A null stream marks the request as not yet bound, which makes ADTF_UpdateRequestPointers
    // leave it for ADTF_RegisterRequestedData.
    q.stream = nullptr;
    q.partSize = 0;
    *q.cell = nullptr; // bound at the next test-run start
    std::strcpy(q.name, name);
    return i;
}

int ADTF_GetDataPtr(const char *name, void **pointer)
{
    if (name == nullptr || pointer == nullptr) return -2;
    uint32_t size = 0;
    tADTF_Stream *s = nullptr;
    tADTF_Element *e =
        std::strlen(name) <= 127 ? ADTF_GetElement(name, &size, ADTF_ReqPointer, &s) : nullptr;
    if (e == nullptr) {
        *pointer = nullptr;
        return -3;
    }
    const int i = requestSlot(name, false);
    if (i < 0) {
        *pointer = nullptr;
        return -3;
    }
    tADTF_Request &q = adtf.requests[i];
    // A receive or send request of the same name turns into this pointer request. Only a cell the
    // coupling allocated is freed, never the user's own pointer.
    if (q.ownCell) std::free(q.cell);
    q.ownCell = 0;
    std::strcpy(q.name, name);
    q.dir = ADTF_ReqPointer;
    q.cell = pointer;
    q.stream = s;
    q.userLen = q.partSize = size;
    q.userData = nullptr;
    *pointer = e->value;
    return static_cast<int>(size);
}

int ADTF_DeleteDataRequest(uint32_t index)
{
    if (index >= adtf.nRequests) return -1;
    tADTF_Request &q = adtf.requests[index];
    if (q.cell != nullptr) {
        if (q.ownCell)
            std::free(q.cell);
        else
            *q.cell = nullptr;
    }
    // The slot stays in the array, marked free by its null cell, so the indexes handed out for
    // other requests remain valid.
    q = tADTF_Request{};
    return 0;
}

int ADTF_DeleteDataRequest_byName(const char *name)
{
    if (name == nullptr) return -1;
    // Free slots are passed over by their null cell; their name is empty and would otherwise match
    // a search for "".
    for (uint32_t i = 0; i < adtf.nRequests; i++)
        if (adtf.requests[i].cell != nullptr && std::strcmp(adtf.requests[i].name, name) == 0)
            return ADTF_DeleteDataRequest(i);
    return -1;
}

void ADTF_UpdateRequestPointers(void)
{
    for (uint32_t r = 0; r < adtf.nRequests; r++) {
        tADTF_Request &q = adtf.requests[r];
        if (q.cell == nullptr) continue;
        // Pointer requests and requests already bound follow their part; receive and send
        // requests not bound yet wait for the next test-run start.
        if (q.dir != ADTF_ReqPointer && q.stream == nullptr) continue;
        uint32_t size = 0;
        tADTF_Stream *s = nullptr;
        // Searches by name again instead of shifting the old address, since a rebuilt layout can
        // change both the place and the span of a part.
        tADTF_Element *e = searchPart(q.name, &size, static_cast<int>(q.dir), &s);
        if (e == nullptr) {
            LogWarnF(1, "ADTF: Can't find ADTF stream part '%s' (%s)", q.name,
                     dirText(static_cast<int>(q.dir)));
            *q.cell = nullptr;
            // A pointer request is still searched for at the next layout change, while a receive
            // or send request now waits for the next test-run start.
            q.stream = nullptr;
            q.partSize = 0;
            continue;
        }
        *q.cell = e->value;
        q.stream = s;
        q.partSize = size;
        if (q.dir == ADTF_ReqPointer) q.userLen = size;
    }
}
