// A stand-in Vector XL driver library for the tests (the adapter loads it through LIB_VXLAPI):
// the calls the Vector adapter resolves, on the shared in-memory bus of StandInBus.h. The
// driver configuration holds a VN1630 (serial 12345, channels 0-3), a VN1610 (serial 23456,
// channels 0-1), a virtual device's LIN-only channel and its CAN channel; XLSTANDIN_CHANNELS
// replaces it ("" for none; else entries "hwType,hwIndex,hwChannel,serial[,lin]" separated by
// ';') and XLSTANDIN_COUNT makes the library report another channel count. Each open port is a
// node "XL"/<port handle>; a channel's init access goes to the first port that asks for it.
// Every call is written to the bus's journal with its arguments; armed answers (StandInBus_Answer
// with the call's name) make a call return that status, "xlOpenPort.invalid" makes xlOpenPort
// give the invalid handle. A node's send limit makes the transmit calls answer 10; status
// events and frames with a bad length field are pushed into a node's queue by the tests.
#include "cosim/canif/vectorio_Lib.h"
#include "tests/cosim/canif/StandInBus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// C linkage keeps the call names unmangled and default visibility exports them, so a loader can
// look them up by name.
#define XL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr tVECTORIO_Status IllParam = 101; // a parameter the stand-in does not take
constexpr tVECTORIO_Status NoPort = 118;   // a port handle it did not give
constexpr int MaxPorts = 16;

// One open port. A slot counts only while Used is set; xlClosePort clears that flag alone and
// leaves the other fields behind, so every scan has to test Used first.
struct tPortRec {
    int Used;
    tVECTORIO_Port Handle;
    tVECTORIO_Mask Access;
    tVECTORIO_Mask Init; // channels this port has init access to
    int FD;
};

tPortRec Ports[MaxPorts];
// Handle for the next port. It keeps counting when a slot is reused, so a slot's position in Ports
// says nothing about its handle.
tVECTORIO_Port NextHandle = 1;

// Finds the record of an open port. A closed port's handle is still in its slot but no longer
// matches, so callers see nullptr and answer NoPort.
tPortRec *portOf(tVECTORIO_Port h)
{
    for (tPortRec &p : Ports)
        if (p.Used && p.Handle == h) return &p;
    return nullptr;
}

// Looks up the bus node that xlOpenPort attached under this handle. Callers check portOf first,
// because a node is expected only for an open port.
int nodeOf(tVECTORIO_Port h)
{
    return StandInBus_Find("XL", static_cast<unsigned>(h));
}

// Takes the status armed for a call, if there is one. st is written only when the result is true,
// so callers must not read it otherwise.
bool answered(const char *call, tVECTORIO_Status *st)
{
    long s;
    if (!StandInBus_Answered(call, &s)) return false;
    *st = static_cast<tVECTORIO_Status>(s);
    return true;
}

// What a call that only sets something on the port answers: the status armed for the call, or
// 0 for an open port and NoPort for any other handle.
tVECTORIO_Status portAnswer(const char *call, tVECTORIO_Port port)
{
    tVECTORIO_Status st;
    // An armed status wins over the handle check, so a test can get it even with a handle that is
    // not open.
    if (answered(call, &st)) return st;
    return portOf(port) != nullptr ? 0 : NoPort;
}

// The lowest channel index of a mask (the stand-in's events carry the port's first channel).
uint8_t firstIndex(tVECTORIO_Mask m)
{
    // The one being shifted has the mask's type, not int, so that bits above 31 can be tested.
    // Mask 0x30 gives 4. An empty mask falls through to 0, the same result as mask 0x1.
    for (uint8_t i = 0; i < 64; ++i)
        if (m & (tVECTORIO_Mask{1} << i)) return i;
    return 0;
}

// Fills one channel record. index sets both ChannelIndex and ChannelMask, so it must be the
// record's position in the list and below the mask's width: index 5 gives mask 0x20.
void channel(tVECTORIO_ChannelConfig &c, unsigned index, unsigned type, unsigned hwIndex,
             unsigned hwChannel, unsigned sn, bool can)
{
    // Clearing first leaves the transceiver fields zero and empty for LIN channels and for
    // channels with serial number 0, which the last block skips.
    c = tVECTORIO_ChannelConfig{};
    c.HwType = static_cast<uint8_t>(type);
    c.HwIndex = static_cast<uint8_t>(hwIndex);
    c.HwChannel = static_cast<uint8_t>(hwChannel);
    c.ChannelIndex = static_cast<uint8_t>(index);
    c.ChannelMask = tVECTORIO_Mask{1} << index;
    c.BusCapabilities = can ? VECTORIO_BusCapCAN : 0x4; // 0x4: LIN only
    c.SerialNumber = sn;
    c.ArticleNumber = sn != 0 ? 7112 : 0;
    // The name counts channels from 1 while HwChannel counts from 0, so hwChannel 0 reads "Channel
    // 1".
    snprintf(c.Name, sizeof c.Name, "StandIn type %u Channel %u", type, hwChannel + 1);
    if (can && sn != 0) {
        c.TransceiverType = 0x104;
        snprintf(c.TransceiverName, sizeof c.TransceiverName, "On board CAN 1051cap");
    }
}

// Writes the channel records from index 0 up and returns how many it wrote. Later records are not
// touched, so the caller clears the configuration first.
unsigned fill(tVECTORIO_DriverConfig *cfg)
{
    const char *env = getenv("XLSTANDIN_CHANNELS");
    unsigned n = 0;
    // An unset variable selects the built-in list; a set but empty one skips this block and the
    // loop below, giving 0 channels.
    if (env == nullptr) {
        // Each call uses n as both position and index before it is incremented. The list ends up
        // with indexes 0-3, 4-5, 6 for LIN and 7 for the virtual CAN channel, whose mask is 0x80.
        for (unsigned ch = 0; ch < 4; ++ch)
            channel(cfg->Channel[n], n, 57, 0, ch, 12345, true), ++n;
        for (unsigned ch = 0; ch < 2; ++ch)
            channel(cfg->Channel[n], n, 55, 0, ch, 23456, true), ++n;
        channel(cfg->Channel[n], n, 1, 0, 0, 0, false), ++n;
        channel(cfg->Channel[n], n, 1, 0, 0, 0, true), ++n;
        return n;
    }
    for (const char *p = env; *p != '\0' && n < VECTORIO_MaxChannels;) {
        unsigned type = 0, idx = 0, ch = 0, sn = 0;
        char lin[8] = "";
        // Four numbers are enough, as the bus word is optional: "57,0,1,12345" yields 4 and a CAN
        // channel, the same with ",lin" yields 5 and a LIN one. An entry with fewer numbers is
        // skipped and uses up no index. The width 7 leaves room for the terminator in lin.
        if (sscanf(p, "%u,%u,%u,%u,%7[a-z]", &type, &idx, &ch, &sn, lin) >= 4) {
            channel(cfg->Channel[n], n, type, idx, ch, sn, strcmp(lin, "lin") != 0);
            ++n;
        }
        const char *next = strchr(p, ';');
        // The last entry has no separator after it. With a trailing ';' p lands on the terminator
        // instead and the loop condition ends the scan.
        if (next == nullptr) break;
        p = next + 1;
    }
    return n;
}

unsigned long long ull(tVECTORIO_Mask m)
{
    return static_cast<unsigned long long>(m);
}

} // namespace

XL_EXPORT tVECTORIO_Status xlGetDriverConfig(tVECTORIO_DriverConfig *cfg)
{
    // Recorded before the armed answer is looked up, as in the other calls that write to the
    // journal, so calls made to fail show up there too.
    StandInBus_Record("xlGetDriverConfig()");
    tVECTORIO_Status st;
    if (answered("xlGetDriverConfig", &st)) return st;
    if (cfg == nullptr) return IllParam;
    // Numbering restarts only when no port is open; restarting earlier could give two open ports
    // the same handle.
    bool inUse = false;
    for (const tPortRec &p : Ports) inUse = inUse || p.Used;
    if (!inUse) NextHandle = 1; // a new session numbers its ports from 1
    memset(cfg, 0, sizeof *cfg);
    cfg->ChannelCount = fill(cfg);
    // Replaces the count alone; the records stay as filled. A count above the number filled
    // exposes zeroed records, and text that is not a number gives 0.
    if (const char *c = getenv("XLSTANDIN_COUNT"); c != nullptr)
        cfg->ChannelCount = static_cast<uint32_t>(strtoul(c, nullptr, 10));
    return 0;
}

XL_EXPORT const char *xlGetErrorString(tVECTORIO_Status st)
{
    // The buffer is shared by all calls, so a returned text holds until the next call overwrites
    // it.
    static char text[64];
    snprintf(text, sizeof text, "stand-in status %d", st);
    return st == 0 ? "XL_SUCCESS" : text;
}

XL_EXPORT tVECTORIO_Status xlOpenPort(tVECTORIO_Port *port, char *user, tVECTORIO_Mask access,
                                      tVECTORIO_Mask *permission, uint32_t rxQueue,
                                      uint32_t ifVersion, uint32_t busType)
{
    StandInBus_Record("xlOpenPort(\"%s\", 0x%llx, 0x%llx, %u, %u, %u)", user != nullptr ? user : "",
                      ull(access), permission != nullptr ? ull(*permission) : 0ull, rxQueue,
                      ifVersion, busType);
    tVECTORIO_Status st;
    if (answered("xlOpenPort", &st)) return st;
    if (port == nullptr || permission == nullptr) return IllParam;
    long invalid;
    // Success with an invalid handle: no slot is taken, no node is attached and *permission stays
    // as the caller set it.
    if (StandInBus_Answered("xlOpenPort.invalid", &invalid)) {
        *port = VECTORIO_InvalidPort;
        return 0;
    }
    for (tPortRec &p : Ports) {
        if (p.Used) continue;
        // Clears what the slot's previous port left behind.
        p = tPortRec{};
        p.Used = 1;
        p.Handle = NextHandle++;
        p.Access = access;
        p.FD = ifVersion == VECTORIO_IfVersionFD;
        // Init access to the channels that no other port holds.
        tVECTORIO_Mask taken = 0;
        // Leaves out the new port itself and closed slots, whose old Init bits no longer count.
        for (const tPortRec &o : Ports)
            if (o.Used && &o != &p) taken |= o.Init;
        // permission goes in as the channels wanted and comes back as those granted. If another
        // port holds 0x3 and this one opens and asks for 0x6, it gets 0x4; the call still succeeds
        // when nothing is granted.
        p.Init = *permission & access & ~taken;
        *permission = p.Init;
        *port = p.Handle;
        StandInBus_Attach("XL", static_cast<unsigned>(p.Handle));
        return 0;
    }
    // All MaxPorts slots are in use.
    return IllParam;
}

XL_EXPORT tVECTORIO_Status xlClosePort(tVECTORIO_Port port)
{
    StandInBus_Record("xlClosePort(%ld)", port);
    tVECTORIO_Status st;
    // An armed status returns before anything is released, so the port stays open and keeps its
    // node.
    if (answered("xlClosePort", &st)) return st;
    tPortRec *p = portOf(port);
    if (p == nullptr) return NoPort;
    StandInBus_Detach(nodeOf(port));
    // Freeing the slot also gives up its init access, since xlOpenPort counts the Init bits of
    // used slots only.
    p->Used = 0;
    return 0;
}

// The mask and rate go to the journal and are not stored, so they do not change how frames are
// sent or received here. The other calls that end in portAnswer treat their arguments the same
// way.
XL_EXPORT tVECTORIO_Status xlCanSetChannelBitrate(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                                  uint32_t rate)
{
    StandInBus_Record("xlCanSetChannelBitrate(%ld, 0x%llx, %u)", port, ull(mask), rate);
    return portAnswer("xlCanSetChannelBitrate", port);
}

// c is read for the journal before the armed answer is looked up, so it must point to a valid
// record even when a failure is armed.
XL_EXPORT tVECTORIO_Status xlCanSetChannelParams(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                                 tVECTORIO_ChipParams *c)
{
    StandInBus_Record("xlCanSetChannelParams(%ld, 0x%llx, {%u, %u, %u, %u, %u})", port, ull(mask),
                      c->BitRate, c->Sjw, c->Tseg1, c->Tseg2, c->Sam);
    return portAnswer("xlCanSetChannelParams", port);
}

XL_EXPORT tVECTORIO_Status xlCanFdSetConfiguration(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                                   tVECTORIO_FDConf *c)
{
    StandInBus_Record("xlCanFdSetConfiguration(%ld, 0x%llx, {%u, %u, %u, %u, %u, %u, %u, %u, "
                      "options %u})",
                      port, ull(mask), c->ArbitrationBitRate, c->SjwAbr, c->Tseg1Abr, c->Tseg2Abr,
                      c->DataBitRate, c->SjwDbr, c->Tseg1Dbr, c->Tseg2Dbr, c->Options);
    tVECTORIO_Status st;
    if (answered("xlCanFdSetConfiguration", &st)) return st;
    const tPortRec *p = portOf(port);
    if (p == nullptr) return NoPort;
    // Refused on a port that was not opened with the FD interface version.
    return p->FD ? 0 : IllParam;
}

// No filter is kept: the receive calls hand out frames whatever their identifier, and tests check
// the filter through the journal.
XL_EXPORT tVECTORIO_Status xlCanSetChannelAcceptance(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                                     uint32_t code, uint32_t idMask, uint32_t range)
{
    StandInBus_Record("xlCanSetChannelAcceptance(%ld, 0x%llx, 0x%X, 0x%X, %u)", port, ull(mask),
                      code, idMask, range);
    return portAnswer("xlCanSetChannelAcceptance", port);
}

XL_EXPORT tVECTORIO_Status xlCanAddAcceptanceRange(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                                   uint32_t first, uint32_t last)
{
    StandInBus_Record("xlCanAddAcceptanceRange(%ld, 0x%llx, 0x%X, 0x%X)", port, ull(mask), first,
                      last);
    return portAnswer("xlCanAddAcceptanceRange", port);
}

XL_EXPORT tVECTORIO_Status xlCanResetAcceptance(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                                uint32_t range)
{
    StandInBus_Record("xlCanResetAcceptance(%ld, 0x%llx, %u)", port, ull(mask), range);
    return portAnswer("xlCanResetAcceptance", port);
}

// No activation state is kept; the transmit and receive calls do not ask whether the channel was
// activated.
XL_EXPORT tVECTORIO_Status xlActivateChannel(tVECTORIO_Port port, tVECTORIO_Mask mask,
                                             uint32_t busType, uint32_t flags)
{
    StandInBus_Record("xlActivateChannel(%ld, 0x%llx, %u, %u)", port, ull(mask), busType, flags);
    return portAnswer("xlActivateChannel", port);
}

XL_EXPORT tVECTORIO_Status xlDeactivateChannel(tVECTORIO_Port port, tVECTORIO_Mask mask)
{
    StandInBus_Record("xlDeactivateChannel(%ld, 0x%llx)", port, ull(mask));
    return portAnswer("xlDeactivateChannel", port);
}

// Queues no chip state event in reply; a test that expects one pushes it into the node's queue.
XL_EXPORT tVECTORIO_Status xlCanRequestChipState(tVECTORIO_Port port, tVECTORIO_Mask mask)
{
    StandInBus_Record("xlCanRequestChipState(%ld, 0x%llx)", port, ull(mask));
    return portAnswer("xlCanRequestChipState", port);
}

XL_EXPORT tVECTORIO_Status xlCanFlushTransmitQueue(tVECTORIO_Port port, tVECTORIO_Mask mask)
{
    StandInBus_Record("xlCanFlushTransmitQueue(%ld, 0x%llx)", port, ull(mask));
    return portAnswer("xlCanFlushTransmitQueue", port);
}

XL_EXPORT tVECTORIO_Status xlFlushReceiveQueue(tVECTORIO_Port port)
{
    StandInBus_Record("xlFlushReceiveQueue(%ld)", port);
    tVECTORIO_Status st;
    if (answered("xlFlushReceiveQueue", &st)) return st;
    if (portOf(port) == nullptr) return NoPort;
    tStandInFrame f;
    // Reads and drops entries until the bus has none left, status events included.
    while (StandInBus_Recv(nodeOf(port), &f) == 0) {
    }
    return 0;
}

XL_EXPORT tVECTORIO_Status xlCanTransmit(tVECTORIO_Port port, tVECTORIO_Mask mask, uint32_t *count,
                                         tVECTORIO_Event *ev)
{
    char data[40] = "";
    // The hex text is built only while the journal records, which saves the work on other
    // transmits.
    if (StandInBus_IsRecording())
        StandInBus_Hex(data, sizeof data, ev->Data, ev->Dlc > 8 ? 8 : ev->Dlc);
    StandInBus_Record("xlCanTransmit(%ld, 0x%llx, %u, tag %u, 0x%X, 0x%X, %u, [%s])", port,
                      ull(mask), *count, ev->Tag, ev->Id, ev->Flags, ev->Dlc, data);
    tVECTORIO_Status st;
    if (answered("xlCanTransmit", &st)) return st;
    if (portOf(port) == nullptr) return NoPort;
    // Takes exactly one transmit event per call.
    if (*count != 1 || ev->Tag != VECTORIO_EvTransmit) return IllParam;
    tStandInFrame f{};
    // The id word carries the extended flag next to the identifier, so the low 29 bits are taken
    // here and the flag is tested on its own.
    f.Id = ev->Id & 0x1FFFFFFF;
    f.Ext = (ev->Id & VECTORIO_IdExt) != 0;
    f.Rtr = (ev->Flags & VECTORIO_MsgRemote) != 0;
    // Classic CAN allows length codes 9 to 15, which all mean 8 bytes: code 12 sends 8. The cap
    // also bounds the copy below.
    f.Len = ev->Dlc > 8 ? 8 : ev->Dlc;
    memcpy(f.Data, ev->Data, f.Len);
    return StandInBus_Send(nodeOf(port), &f) == 0 ? 0 : VECTORIO_QueueEmpty;
}

XL_EXPORT tVECTORIO_Status xlCanTransmitEx(tVECTORIO_Port port, tVECTORIO_Mask mask, uint32_t count,
                                           uint32_t *sent, tVECTORIO_TxEventFD *ev)
{
    // Payload length for each CAN FD length code: code 13 means 32 bytes. The mask with 15 keeps
    // the index inside the table, while the journal shows the code as given.
    static const unsigned lens[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    const unsigned len = lens[ev->Dlc & 15];
    char data[200] = "";
    if (StandInBus_IsRecording()) StandInBus_Hex(data, sizeof data, ev->Data, len);
    StandInBus_Record("xlCanTransmitEx(%ld, 0x%llx, %u, tag 0x%X, 0x%X, 0x%X, %u, [%s])", port,
                      ull(mask), count, ev->Tag, ev->Id, ev->Flags, ev->Dlc, data);
    *sent = 0;
    tVECTORIO_Status st;
    if (answered("xlCanTransmitEx", &st)) return st;
    const tPortRec *p = portOf(port);
    if (p == nullptr) return NoPort;
    // Needs a port opened for FD, even when the frame itself is a classic one.
    if (!p->FD || count != 1 || ev->Tag != VECTORIO_EvTransmitFD) return IllParam;
    tStandInFrame f{};
    f.Id = ev->Id & 0x1FFFFFFF;
    f.Ext = (ev->Id & VECTORIO_IdExt) != 0;
    f.Rtr = (ev->Flags & VECTORIO_FDRemote) != 0;
    f.Fd = (ev->Flags & VECTORIO_FDEdl) != 0;
    f.Brs = (ev->Flags & VECTORIO_FDBrs) != 0;
    // Without the EDL flag the frame is classic and holds at most 8 bytes: code 13 gives 32 bytes
    // with the flag and 8 without.
    f.Len = static_cast<uint16_t>(f.Fd ? len : len > 8 ? 8 : len);
    memcpy(f.Data, ev->Data, f.Len);
    // *sent was set to 0 before the checks and becomes 1 only once the bus has taken the frame.
    if (StandInBus_Send(nodeOf(port), &f) != 0) return VECTORIO_QueueEmpty;
    *sent = 1;
    return 0;
}

// Returns at most one event per call, whatever *count asks for. *count becomes 0 on an empty queue
// and 1 with an event; an armed status or an unknown handle leaves it as it was.
XL_EXPORT tVECTORIO_Status xlReceive(tVECTORIO_Port port, uint32_t *count, tVECTORIO_Event *ev)
{
    StandInBus_Record("xlReceive(%ld, %u)", port, *count);
    tVECTORIO_Status st;
    if (answered("xlReceive", &st)) return st;
    const tPortRec *p = portOf(port);
    if (p == nullptr) return NoPort;
    tStandInFrame f;
    // FD frames are taken off the queue and lost to this port, until an entry without the Fd mark
    // turns up or the queue is empty.
    for (;;) {
        if (StandInBus_Recv(nodeOf(port), &f) != 0) {
            *count = 0;
            return VECTORIO_QueueEmpty;
        }
        if (!f.Fd) break; // a classic controller takes no FD frame
    }
    *ev = tVECTORIO_Event{};
    ev->ChanIndex = firstIndex(p->Access);
    *count = 1;
    // A status event carries its code in the first four data bytes, in host byte order; Id, Flags
    // and Dlc stay zero.
    if (f.Status) {
        ev->Tag = VECTORIO_EvChipState;
        memcpy(ev->Data, &f.Code, 4);
        return 0;
    }
    ev->Tag = VECTORIO_EvReceive;
    ev->Id = f.Id | (f.Ext ? VECTORIO_IdExt : 0u);
    ev->Flags = f.Rtr ? VECTORIO_MsgRemote : 0;
    // A nonzero RawDlc is reported as it is, so a test can present a length that does not fit the
    // data: RawDlc 15 with Len 8 reports 15. The copy below goes by Len, capped at 8, and so stays
    // within a classic payload.
    ev->Dlc = static_cast<uint16_t>(f.RawDlc ? f.RawDlc : f.Len > 8 ? 8 : f.Len);
    memcpy(ev->Data, f.Data, f.Len > 8 ? 8 : f.Len);
    return 0;
}

// Classic and FD frames are both delivered, so nothing is skipped here. There is no count: an
// empty queue shows in the status alone, and ev is then left unchanged.
XL_EXPORT tVECTORIO_Status xlCanReceive(tVECTORIO_Port port, tVECTORIO_RxEventFD *ev)
{
    StandInBus_Record("xlCanReceive(%ld)", port);
    tVECTORIO_Status st;
    if (answered("xlCanReceive", &st)) return st;
    const tPortRec *p = portOf(port);
    if (p == nullptr) return NoPort;
    tStandInFrame f;
    if (StandInBus_Recv(nodeOf(port), &f) != 0) return VECTORIO_QueueEmpty;
    *ev = tVECTORIO_RxEventFD{};
    ev->ChanIndex = firstIndex(p->Access);
    if (f.Status) {
        ev->Tag = VECTORIO_EvChipStateFD;
        memcpy(ev->Data, &f.Code, 4);
        return 0;
    }
    ev->Tag = VECTORIO_EvReceiveFD;
    ev->Id = f.Id | (f.Ext ? VECTORIO_IdExt : 0u);
    ev->Flags = (f.Rtr ? unsigned{VECTORIO_FDRemote} : 0u) |
                (f.Fd ? unsigned{VECTORIO_FDEdl} : 0u) | (f.Brs ? unsigned{VECTORIO_FDBrs} : 0u) |
                (f.Esi ? unsigned{VECTORIO_FDEsi} : 0u);
    // RawDlc again overrides the code worked out from Len, while the copy goes by Len, capped at
    // 64.
    ev->Dlc = static_cast<uint8_t>(f.RawDlc ? f.RawDlc : StandInBus_LenCode(f.Len));
    memcpy(ev->Data, f.Data, f.Len > 64 ? 64 : f.Len);
    return 0;
}
