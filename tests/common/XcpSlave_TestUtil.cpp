// The stand-in XCP slave: XCP on Ethernet from the ASAM XCP standard (frames of LEN and CTR,
// little-endian, in front of every packet), the commands a master needs for dynamic DAQ and
// STIM lists, DTOs at the event channels and a fault table. Its own thread serves the socket
// and fires the events; the test thread reads and writes its state under its mutex.
#include "tests/common/XcpSlave_TestUtil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Seconds of the steady clock, which a change of the system time does not move; the event
// schedule, the late answers and the DAQ clock all count in it.
double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Seconds per XCP time unit code, in decades from 0 (1 ns) to 9 (1 s); a code outside that range
// counts as 1 ms. A Cycle of 10 with Unit 6 gives 10 * 1e-3 s, so 10 ms.
double unitSec(int unit)
{
    static const double u[10] = {1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 0.1, 1.0};
    return unit >= 0 && unit < 10 ? u[unit] : 1e-3;
}

enum : uint8_t {
    CONNECT = 0xFF, DISCONNECT = 0xFE, GET_STATUS = 0xFD, SYNCH = 0xFC, CLEAR_DAQ_LIST = 0xE3,
    SET_DAQ_PTR = 0xE2, WRITE_DAQ = 0xE1, SET_DAQ_LIST_MODE = 0xE0, START_STOP_DAQ_LIST = 0xDE,
    START_STOP_SYNCH = 0xDD, GET_DAQ_CLOCK = 0xDC, GET_DAQ_PROCESSOR_INFO = 0xDA,
    GET_DAQ_RESOLUTION_INFO = 0xD9, GET_DAQ_LIST_INFO = 0xD8, GET_DAQ_EVENT_INFO = 0xD7,
    FREE_DAQ = 0xD6, ALLOC_DAQ = 0xD5, ALLOC_ODT = 0xD4, ALLOC_ODT_ENTRY = 0xD3
};
enum : uint8_t { ERR_SYNCH = 0x00, ERR_BUSY = 0x10, ERR_UNKNOWN = 0x20, ERR_RANGE = 0x22, ERR_SEQUENCE = 0x29,
                 ERR_OVERFLOW = 0x30 };
// Bits of the mode byte that SET_DAQ_LIST_MODE stores in a list; stim() and event() test them to
// tell the direction and whether the first ODT carries a time stamp.
enum : uint8_t { MODE_STIM = 0x02, MODE_TIMESTAMP = 0x10 };

} // namespace

// The memory is sized from Cfg, not from cfg, which has been moved from by then; this needs Cfg to
// be declared before Mem in the class.
XcpSlave::XcpSlave(XcpSlaveConfig cfg) : Cfg(std::move(cfg)), Mem((size_t)Cfg.MemSize, 0) {}

// The thread must be joined before the members it uses go, and destroying a std::thread that is
// still joinable would end the program.
XcpSlave::~XcpSlave()
{
    Stop();
}

// With CanSend set there is no socket and only the thread is started. Otherwise the socket is
// bound to the loopback address; when that fails, no thread runs and false is returned.
bool XcpSlave::Start()
{
    if (Cfg.CanSend) {
        startThread();
        return true;
    }
    Listen = socket(AF_INET, Cfg.Tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
    if (Listen < 0) return false;
    const int one = 1;
    // Lets a slave started again bind the port while connections of an earlier one still linger in
    // TIME_WAIT.
    setsockopt(Listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)Cfg.Port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(Listen, (sockaddr *)&a, sizeof a) != 0 || (Cfg.Tcp && listen(Listen, 4) != 0)) {
        close(Listen);
        Listen = -1;
        return false;
    }
    // With a configured port of 0 the system picks a free one, so the port in use is read back
    // from the socket.
    socklen_t len = sizeof a;
    getsockname(Listen, (sockaddr *)&a, &len);
    Port_ = ntohs(a.sin_port);
    startThread();
    return true;
}

// The schedule and the history are laid out before the thread exists, since loop() uses them
// without waiting for anyone. The first event of a channel comes one cycle after the start, not at
// once.
void XcpSlave::startThread()
{
    const double t = now();
    NextFire.assign(Cfg.Events.size(), t);
    Fired.assign(Cfg.Events.size(), {});
    for (size_t i = 0; i < Cfg.Events.size(); i++) NextFire[i] = t + Cfg.Events[i].Cycle * unitSec(Cfg.Events[i].Unit);
    Quit = false;
    Thread = std::thread([this] { loop(); });
}

// Only queues the packet; the slave's thread handles it on its next pass, so an answer never comes
// from within this call.
void XcpSlave::CanReceive(const uint8_t *data, int len)
{
    std::lock_guard<std::mutex> l(Mtx);
    CanInbox.emplace_back(data, data + len);
}

// The thread is joined before the sockets are closed, because it polls and reads them. Mtx must
// not be held by the caller: the thread needs it to finish its pass. A second call finds nothing
// to join or close.
void XcpSlave::Stop()
{
    Quit = true;
    if (Thread.joinable()) Thread.join();
    if (Sock >= 0) close(Sock);
    if (Listen >= 0) close(Listen);
    Sock = Listen = -1;
}

// ---- the test's side ----

void XcpSlave::Trigger(int channel)
{
    // The event fires on the thread's next pass, also when RunEvents is off, and is stamped with
    // the time of that pass.
    std::lock_guard<std::mutex> l(Mtx);
    Pending.push_back(channel);
}

// Entries are searched in the order they were added, so of two that match the same case the
// earlier one is used until its Count is spent.
void XcpSlave::AddFault(const XcpSlaveFault &f)
{
    std::lock_guard<std::mutex> l(Mtx);
    Faults.push_back(f);
}

// A range that is not wholly inside the memory is ignored altogether, with no partial write. The
// lock is taken here and is not recursive, so code that already holds Mtx copies into Mem
// directly, as stim() does.
void XcpSlave::Write(uint32_t addr, const void *data, int n)
{
    std::lock_guard<std::mutex> l(Mtx);
    if (inMem(addr, n)) memcpy(&Mem[addr - Cfg.MemBase], data, (size_t)n);
}

// A range not wholly inside the memory reads as zeros, so the caller's buffer is filled in either
// case.
void XcpSlave::Read(uint32_t addr, void *data, int n)
{
    std::lock_guard<std::mutex> l(Mtx);
    if (inMem(addr, n))
        memcpy(data, &Mem[addr - Cfg.MemBase], (size_t)n);
    else
        memset(data, 0, (size_t)n);
}

// Value in the slave's configured byte order. The lock covers this one read; a read followed by a
// SetU16 is two separate steps, between which the other thread may write.
uint16_t XcpSlave::U16(uint32_t addr)
{
    uint8_t b[2];
    Read(addr, b, 2);
    return rd16(b);
}

uint32_t XcpSlave::U32(uint32_t addr)
{
    uint8_t b[4];
    Read(addr, b, 4);
    return rd32(b);
}

// Goes through the 32-bit word so that the configured byte order applies to floats too; memcpy
// carries the bits over without a numeric conversion.
float XcpSlave::F32(uint32_t addr)
{
    const uint32_t u = U32(addr);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

void XcpSlave::SetU16(uint32_t addr, uint16_t v)
{
    std::vector<uint8_t> b;
    put16(b, v);
    Write(addr, b.data(), 2);
}

void XcpSlave::SetU32(uint32_t addr, uint32_t v)
{
    std::vector<uint8_t> b;
    put32(b, v);
    Write(addr, b.data(), 4);
}

void XcpSlave::SetF32(uint32_t addr, float v)
{
    uint32_t u;
    memcpy(&u, &v, 4);
    SetU32(addr, u);
}

std::vector<std::vector<uint8_t>> XcpSlave::Commands()
{
    std::lock_guard<std::mutex> l(Mtx);
    return Log;
}

// Counts received packets by their first byte. command() logs before it looks at the fault table,
// so repeated commands and those left unanswered are included.
int XcpSlave::Count(int cmd)
{
    std::lock_guard<std::mutex> l(Mtx);
    int n = 0;
    for (const auto &c : Log) n += !c.empty() && c[0] == cmd;
    return n;
}

bool XcpSlave::Connected()
{
    std::lock_guard<std::mutex> l(Mtx);
    return Connected_;
}

bool XcpSlave::Running()
{
    std::lock_guard<std::mutex> l(Mtx);
    for (const List &d : Lists)
        if (d.Running) return true;
    return false;
}

// Counts DTOs handed to sendFrame(), including those that a LoseFrame entry then drops.
int XcpSlave::DtosSent()
{
    std::lock_guard<std::mutex> l(Mtx);
    return Dtos;
}

// Counts STIM packets accepted for a running STIM list, one per ODT; packets that stim() discards
// are left out.
int XcpSlave::StimReceived()
{
    std::lock_guard<std::mutex> l(Mtx);
    return Stims;
}

std::vector<uint8_t> XcpSlave::LastStim()
{
    std::lock_guard<std::mutex> l(Mtx);
    return LastStim_;
}

int XcpSlave::StimReplaced()
{
    std::lock_guard<std::mutex> l(Mtx);
    return StimReplaced_;
}

std::vector<uint32_t> XcpSlave::StimStamps()
{
    std::lock_guard<std::mutex> l(Mtx);
    return StimStamps_;
}

// Sends the bytes as they are, with no header added and TxCtr left alone, so the caller supplies
// LEN and CTR if a valid frame is wanted. Nothing is sent before a master has connected or, over
// UDP, sent its first datagram.
void XcpSlave::SendRaw(const uint8_t *bytes, int n)
{
    std::lock_guard<std::mutex> l(Mtx);
    if (n <= 0) return;
    if (Cfg.Tcp) {
        if (Sock >= 0) send(Sock, bytes, (size_t)n, MSG_NOSIGNAL);
    } else if (PeerLen > 0) {
        sendto(Listen, bytes, (size_t)n, 0, (sockaddr *)Peer, PeerLen);
    }
}

// Any value but 0 freezes the DAQ clock at it; 0 lets the clock run again.
void XcpSlave::SetClock(uint32_t ticks)
{
    std::lock_guard<std::mutex> l(Mtx);
    ClockValue = ticks;
}

void XcpSlave::ClearLog()
{
    std::lock_guard<std::mutex> l(Mtx);
    Log.clear();
}

// ---- the slave's thread ----

uint16_t XcpSlave::rd16(const uint8_t *p) const
{
    // Packet fields and slave memory both use this byte order: the bytes 12 34 (hex) are 0x1234
    // big-endian and 0x3412 little-endian. The frame header does not go through here.
    return Cfg.BigEndian ? (uint16_t)(p[0] << 8 | p[1]) : (uint16_t)(p[1] << 8 | p[0]);
}

uint32_t XcpSlave::rd32(const uint8_t *p) const
{
    return Cfg.BigEndian ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
                         : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

void XcpSlave::put16(std::vector<uint8_t> &v, int x) const
{
    if (Cfg.BigEndian) {
        v.push_back((uint8_t)(x >> 8));
        v.push_back((uint8_t)x);
    } else {
        v.push_back((uint8_t)x);
        v.push_back((uint8_t)(x >> 8));
    }
}

void XcpSlave::put32(std::vector<uint8_t> &v, uint32_t x) const
{
    for (int i = 0; i < 4; i++) v.push_back((uint8_t)(Cfg.BigEndian ? x >> (24 - 8 * i) : x >> (8 * i)));
}

bool XcpSlave::inMem(uint32_t addr, int n) const
{
    // The end is summed in 64 bits because a 32-bit sum could wrap: 0xFFFFFFFE plus 4 would become
    // 2 and pass as inside.
    return n >= 0 && addr >= Cfg.MemBase && (uint64_t)addr + (uint64_t)n <= (uint64_t)Cfg.MemBase + Mem.size();
}

// The DAQ clock at the time at (seconds of now()).
uint32_t XcpSlave::clock(double at)
{
    if (ClockValue != 0) return ClockValue;
    // The cast goes through 64 bits so that the count wraps at 2^32 as a 32-bit ECU clock does;
    // converting a double too large for uint32_t directly is undefined. With 1 us units and 1
    // tick, 2 s give 2000000, and the wrap comes after about 4295 s.
    return (uint32_t)(uint64_t)((at + Cfg.ClockAhead) / unitSec(Cfg.TsUnit) / (Cfg.TsTicks > 0 ? Cfg.TsTicks : 1));
}

// Finds the first entry of the kind with Count left; an entry with Cmd 0 matches any command.
// Count is not touched here: callers that want an entry used up decrement it through out, while
// LoseFrame, SplitFrames and SynchAnswer stay in force.
bool XcpSlave::fault(XcpFault kind, int cmd, XcpSlaveFault **out)
{
    for (XcpSlaveFault &f : Faults)
        if (f.Kind == kind && f.Count > 0 && (f.Cmd == 0 || f.Cmd == cmd)) {
            if (out != nullptr) *out = &f;
            return true;
        }
    return false;
}

// The frame of packet p of n bytes; missing > 0 leaves that many of its last bytes out of the
// datagram (over UDP only), its header declaring them still.
void XcpSlave::sendFrame(const uint8_t *p, int n, int missing)
{
    XcpSlaveFault *f = nullptr;
    Frames++;
    // The counter moves on before a frame may be dropped, so the master sees a gap in CTR where
    // one was lost. With Every 3, the frames whose number in Frames divides by 3 are dropped.
    const uint16_t ctr = TxCtr++;
    if (fault(XcpFault::LoseFrame, 0, &f) && f->Every > 0 && Frames % f->Every == 0) return;
    if (Cfg.CanSend) { // one packet per frame, no header
        // Called with Mtx held, so the callback must not call a method of the slave that locks,
        // CanReceive() among them, or it waits for itself.
        Cfg.CanSend(p, n);
        return;
    }
    int len = n;
    // Only the declared length becomes Code; the packet's bytes follow unchanged, so header and
    // content disagree.
    if (fault(XcpFault::FrameLength, 0, &f)) {
        f->Count--;
        len = f->Code;
    }
    // LEN and CTR are little-endian whatever Cfg.BigEndian says: a length of 300 (0x012C) goes out
    // as 2C 01.
    std::vector<uint8_t> b = {(uint8_t)len, (uint8_t)(len >> 8), (uint8_t)ctr, (uint8_t)(ctr >> 8)};
    b.insert(b.end(), p, p + n);
    if (missing > 0) {
        // In a byte stream the master would fill the gap with the start of the next frame, so cut
        // frames are left to datagrams.
        if (Cfg.Tcp) return;
        // At most the n packet bytes are taken off, so the four header bytes stay.
        b.resize(b.size() - (size_t)(missing < n ? missing : n));
    }
    if (Cfg.Tcp) {
        if (Sock < 0) return;
        const bool split = fault(XcpFault::SplitFrames, 0);
        size_t done = 0;
        const size_t first = split ? b.size() / 2 : b.size();
        while (done < b.size()) {
            // A request never reaches past first, so done meets it exactly even after partial
            // sends, and the pause falls between the halves. A frame of 13 bytes is split into 6
            // and 7.
            const size_t want = done < first ? first - done : b.size() - done;
            // MSG_NOSIGNAL turns a connection closed by the master into an error return; without
            // it SIGPIPE could end the test process.
            const ssize_t r = send(Sock, b.data() + done, want, MSG_NOSIGNAL);
            if (r <= 0) {
                if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                return;
            }
            done += (size_t)r;
            if (split && done == first) usleep(2000);
        }
    } else if (PeerLen > 0) {
        sendto(Listen, b.data(), b.size(), 0, (sockaddr *)Peer, PeerLen);
    }
}

// One packet of bad traffic, the next of the kinds of XcpFault::Garbage.
void XcpSlave::sendGarbage()
{
    // A linear congruential generator, so the same seed yields the same bytes on each run; bits 16
    // to 23 are taken because the lowest bits of such a generator repeat after few steps.
    auto rnd = [this] { return (uint8_t)((GarbageSeed = GarbageSeed * 1103515245u + 12345u) >> 16); };
    std::vector<uint8_t> p;
    // Garbage both selects the kind and is the number GarbageSent() returns, so the last kind
    // counts too although it sends nothing itself.
    switch (Garbage++ % 7) {
    case 0: // PID 0x70: no list
        p = {0x70, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        break;
    case 1: // PID 0 and one byte of the time stamp
        p = {0x00, 0x11};
        break;
    case 2: // no bytes
        break;
    case 3: // random bytes behind a PID of 0x80 to 0xBF
        p.push_back((uint8_t)(0x80 | (rnd() & 0x3F)));
        // Adds 1 to 24 bytes behind the PID.
        for (int n = 1 + rnd() % 24; n > 0; n--) p.push_back(rnd());
        break;
    case 4: // an error answer nothing asked for
        p = {0xFE, 0x20};
        break;
    case 5: // beyond MAX_DTO
        p.assign((size_t)Cfg.MaxDto + 100, 0x5A);
        break;
    default: // the next frame's counter skips two
        TxCtr = (uint16_t)(TxCtr + 2);
        return;
    }
    sendFrame(p.data(), (int)p.size());
}

int XcpSlave::GarbageSent()
{
    std::lock_guard<std::mutex> l(Mtx);
    return Garbage;
}

int XcpSlave::CutSent()
{
    std::lock_guard<std::mutex> l(Mtx);
    return Cuts;
}

// Port of the last UDP sender. Peer is filled by the datagram branch of loop() and not by
// accept(), so this does not tell the port of a TCP master.
int XcpSlave::MasterPort()
{
    std::lock_guard<std::mutex> l(Mtx);
    if (PeerLen < sizeof(sockaddr_in)) return 0;
    sockaddr_in a;
    memcpy(&a, Peer, sizeof a);
    return ntohs(a.sin_port);
}

void XcpSlave::answer(const std::vector<uint8_t> &bytes)
{
    // answered in the order the commands came: an answer behind a late one waits for it
    if (LateBy > 0 || !Delayed.empty()) {
        const double at = now() + LateBy;
        // The due time is never earlier than that of the answer in front. If one is due at 10.5 s
        // and an undelayed one is added at 10.1 s, the second is set to 10.5 s as well; loop()
        // relies on this order and looks at the front alone.
        Delayed.emplace_back(Delayed.empty() || at > Delayed.back().first ? at : Delayed.back().first, bytes);
        return;
    }
    sendFrame(bytes.data(), (int)bytes.size());
}

void XcpSlave::answer(std::initializer_list<uint8_t> bytes)
{
    answer(std::vector<uint8_t>(bytes));
}

void XcpSlave::error(uint8_t code)
{
    answer({0xFE, code});
}

// Numbers the ODTs of all lists consecutively: lists with 2, 3 and 1 ODTs get the first PIDs 0, 2
// and 5. The ODTs must be allocated by then, as a later change would shift the numbers.
void XcpSlave::assignPids()
{
    int pid = 0;
    for (List &d : Lists) {
        d.FirstPid = pid;
        pid += (int)d.Odts.size();
    }
}

void XcpSlave::handle(const uint8_t *p, int n)
{
    // Everything from here down to the sending runs with Mtx already held by loop(). An empty
    // packet has no first byte to look at and is dropped.
    if (n <= 0) return;
    // PIDs from 0xC0 up are commands; lower ones are STIM data.
    if (p[0] >= 0xC0)
        command(p, n);
    else
        stim(p, n);
}

void XcpSlave::command(const uint8_t *p, int n)
{
    Log.emplace_back(p, p + n);
    const uint8_t cmd = p[0];
    XcpSlaveFault *f = nullptr;
    // Reset for each command, so a delay lasts for the answers of this command alone. Late is
    // looked up first, so that it also delays an answer produced by the entries below.
    LateBy = 0;
    if (fault(XcpFault::Late, cmd, &f)) {
        f->Count--;
        LateBy = f->Code * 1e-3;
    }
    // Does not return: the command is still carried out, and the master gets this error in front
    // of the proper answer.
    if (fault(XcpFault::StrayError, cmd, &f)) {
        f->Count--;
        error((uint8_t)f->Code);
    }
    // The command is logged but not carried out, so a repeat finds the slave's state unchanged.
    if (fault(XcpFault::NoAnswer, cmd, &f)) {
        f->Count--;
        return;
    }
    if (fault(XcpFault::Busy, cmd, &f)) {
        f->Count--;
        error(ERR_BUSY);
        return;
    }
    if (fault(XcpFault::Refuse, cmd, &f)) {
        f->Count--;
        error((uint8_t)f->Code);
        return;
    }
    if (fault(XcpFault::Garbled, cmd, &f)) {
        f->Count--;
        // The first byte is neither 0xFF (positive) nor 0xFE (error), so the packet cannot be
        // taken for an answer.
        answer({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
        return;
    }
    auto need = [n](int k) { return n >= k; };
    // Reads the 16-bit number at offset at, a list or an event channel; a packet too short for it
    // gives -1, which the range checks of the cases refuse.
    auto list = [&](int at) -> int { return need(at + 2) ? rd16(p + at) : -1; };
    std::vector<uint8_t> r = {0xFF};
    switch (cmd) {
    case CONNECT:
        Connected_ = true;
        r.push_back(Cfg.Stim ? 0x0C : 0x04);             // RESOURCE: DAQ, STIM
        r.push_back((uint8_t)(Cfg.BigEndian ? 0x81 : 0x80)); // COMM_MODE_BASIC: byte order, OPTIONAL
        r.push_back((uint8_t)Cfg.MaxCto);
        // Already in the byte order announced two bytes earlier, which the master must evaluate
        // before it reads this field.
        put16(r, Cfg.MaxDto);
        r.push_back(1);
        r.push_back(1);
        if (fault(XcpFault::ConnectShort, 0, &f)) {
            f->Count--;
            r.resize((size_t)f->Code);
        }
        answer(r);
        return;
    case DISCONNECT:
        // Lists stop but keep their allocation; FREE_DAQ is what removes them.
        for (List &d : Lists) d.Running = d.Selected = false;
        Connected_ = false;
        answer(r);
        return;
    case GET_STATUS: {
        bool running = false;
        for (const List &d : Lists) running |= d.Running;
        // 0x40 is the bit of the session status that says a DAQ list is running.
        answer({0xFF, (uint8_t)(running ? 0x40 : 0), 0, 0, 0, 0});
        return;
    }
    // By the standard the regular reply to SYNCH is an error packet with code 0, not a positive
    // answer; the SynchAnswer entry turns that round.
    case SYNCH:
        if (fault(XcpFault::SynchAnswer, cmd))
            answer(r);
        else
            error(ERR_SYNCH);
        return;
    case GET_DAQ_PROCESSOR_INFO:
        // Dynamic list configuration, then prescaler and time stamp support as configured.
        r.push_back((uint8_t)(0x01 | (Cfg.Prescaler ? 0x02 : 0) | (Cfg.TsSize > 0 ? 0x10 : 0)));
        put16(r, Cfg.MaxDaq);
        put16(r, (int)Cfg.Events.size());
        r.push_back(0); // MIN_DAQ
        // The kind of identification field sits in the top two bits: IdField 1 gives 0x40. The
        // same setting governs how stim() and event() lay out a packet's head.
        r.push_back((uint8_t)(Cfg.IdField << 6));
        answer(r);
        return;
    case GET_DAQ_RESOLUTION_INFO:
        r.push_back((uint8_t)Cfg.GranDaq);
        r.push_back((uint8_t)Cfg.MaxEntryDaq);
        r.push_back((uint8_t)Cfg.GranStim);
        r.push_back((uint8_t)Cfg.MaxEntryStim);
        // Size in the low three bits, unit in the high four: 4 bytes in units of 1 us (code 3)
        // give 0x34.
        r.push_back((uint8_t)((Cfg.TsSize & 7) | (Cfg.TsUnit << 4)));
        put16(r, Cfg.TsTicks);
        answer(r);
        return;
    case GET_DAQ_EVENT_INFO: {
        const int ch = list(2);
        if (ch < 0 || ch >= (int)Cfg.Events.size()) return error(ERR_RANGE);
        const XcpSlaveEvent &e = Cfg.Events[(size_t)ch];
        // Direction bit 0 announces DAQ and bit 1 STIM; a value of 3 gives 0x0C, both.
        r.push_back((uint8_t)(((e.Direction & 1) ? 0x04 : 0) | ((e.Direction & 2) ? 0x08 : 0)));
        r.push_back(0xFF);
        r.push_back((uint8_t)e.Name.size());
        r.push_back((uint8_t)e.Cycle);
        r.push_back((uint8_t)e.Unit);
        r.push_back((uint8_t)e.Priority);
        answer(r);
        return;
    }
    case GET_DAQ_LIST_INFO:
        return error(ERR_RANGE); // no predefined lists
    case FREE_DAQ:
        Lists.clear();
        // Without a pointer WRITE_DAQ answers with a sequence error until SET_DAQ_PTR has been
        // sent again.
        PtrList = -1;
        answer(r);
        return;
    case ALLOC_DAQ: {
        const int k = list(2);
        if (k < 0) return error(ERR_RANGE);
        if (k > Cfg.MaxDaq) return error(ERR_OVERFLOW);
        // Replaces all lists, and with them their ODTs and entries. The levels are built from the
        // top: the lists here, then ALLOC_ODT, then ALLOC_ODT_ENTRY, each refusing an index the
        // level above does not have.
        Lists.assign((size_t)k, List{});
        answer(r);
        return;
    }
    case ALLOC_ODT: {
        const int l = list(2);
        if (l < 0 || l >= (int)Lists.size() || !need(5)) return error(ERR_RANGE);
        Lists[(size_t)l].Odts.assign(p[4], Odt{});
        answer(r);
        return;
    }
    case ALLOC_ODT_ENTRY: {
        const int l = list(2);
        if (l < 0 || l >= (int)Lists.size() || !need(6) || p[4] >= Lists[(size_t)l].Odts.size())
            return error(ERR_RANGE);
        Lists[(size_t)l].Odts[p[4]].Entries.assign(p[5], Entry{});
        answer(r);
        return;
    }
    case SET_DAQ_PTR: {
        const int l = list(2);
        if (l < 0 || l >= (int)Lists.size() || !need(6) || p[4] >= Lists[(size_t)l].Odts.size() ||
            p[5] >= Lists[(size_t)l].Odts[p[4]].Entries.size())
            return error(ERR_RANGE);
        PtrList = l, PtrOdt = p[4], PtrEntry = p[5];
        answer(r);
        return;
    }
    case WRITE_DAQ: {
        if (!need(8) || PtrList < 0 || PtrList >= (int)Lists.size()) return error(ERR_SEQUENCE);
        auto &entries = Lists[(size_t)PtrList].Odts[(size_t)PtrOdt].Entries;
        if (PtrEntry >= (int)entries.size()) return error(ERR_SEQUENCE);
        const uint32_t addr = rd32(p + 4);
        if (p[2] > Cfg.MaxEntryDaq || !inMem(addr, p[2])) return error(ERR_RANGE);
        // The pointer moves on with each write, so one SET_DAQ_PTR serves a run of WRITE_DAQ
        // through the ODT; one write past its last entry is answered with a sequence error.
        entries[(size_t)PtrEntry++] = {addr, p[3], p[2], p[1]};
        answer(r);
        return;
    }
    case SET_DAQ_LIST_MODE: {
        const int l = list(2);
        if (l < 0 || l >= (int)Lists.size() || !need(8)) return error(ERR_RANGE);
        List &d = Lists[(size_t)l];
        d.Mode = p[1];
        d.Event = rd16(p + 4);
        // A prescaler of 0 becomes 1, since event() takes a remainder by it.
        d.Prescaler = p[6] > 0 ? p[6] : 1;
        d.Priority = p[7];
        answer(r);
        return;
    }
    case START_STOP_DAQ_LIST: {
        const int l = list(2);
        if (l < 0 || l >= (int)Lists.size()) return error(ERR_RANGE);
        // The allocation is complete when lists are started or selected, so the PIDs are fixed
        // here, in time for the answer that reports the first one.
        assignPids();
        List &d = Lists[(size_t)l];
        // Mode 2 only marks the list; it starts when START_STOP_SYNCH with mode 1 arrives,
        // together with the others marked.
        if (p[1] == 2) d.Selected = true;
        if (p[1] == 1) d.Running = true;
        if (p[1] == 0) d.Running = false;
        r.push_back((uint8_t)d.FirstPid);
        answer(r);
        return;
    }
    case START_STOP_SYNCH:
        if (!need(2)) return error(ERR_RANGE);
        for (List &d : Lists) {
            if (p[1] == 0) d.Running = d.Selected = false;
            // Clearing Tick makes the first event after the start send, whatever the prescaler, so
            // lists started together begin in step.
            if (p[1] == 1 && d.Selected) d.Running = true, d.Selected = false, d.Tick = 0;
            if (p[1] == 2 && d.Selected) d.Running = d.Selected = false;
        }
        answer(r);
        return;
    case GET_DAQ_CLOCK:
        r.push_back(0);
        r.push_back(0); // TRIGGER_INFO
        r.push_back(0); // PAYLOAD_FMT: the legacy 32-bit time stamp
        // The same clock that stamps the DTOs, so the master can relate their time stamps to this
        // answer.
        put32(r, clock(now()));
        answer(r);
        return;
    case CLEAR_DAQ_LIST:
        answer(r);
        return;
    default:
        error(ERR_UNKNOWN);
        return;
    }
}

void XcpSlave::stim(const uint8_t *p, int n)
{
    // l stays -1 when no list matches or the packet is too short for its identification field, and
    // the packet is then dropped unanswered.
    int l = -1, odt = 0, pos = 1;
    if (Cfg.IdField == 0) {
        for (size_t i = 0; i < Lists.size(); i++)
            if (p[0] >= Lists[i].FirstPid && p[0] < Lists[i].FirstPid + (int)Lists[i].Odts.size()) {
                l = (int)i;
                // With absolute PIDs the offset into the list's range is the ODT: for first PIDs 0
                // and 2, PID 3 means the second ODT of the second list.
                odt = p[0] - Lists[i].FirstPid;
                break;
            }
    } else {
        odt = p[0];
        if (Cfg.IdField == 1 && n >= 2) l = p[1], pos = 2;
        if (Cfg.IdField == 2 && n >= 3) l = rd16(p + 1), pos = 3;
    }
    if (l < 0 || l >= (int)Lists.size() || odt >= (int)Lists[(size_t)l].Odts.size()) return;
    List &d = Lists[(size_t)l];
    if (!(d.Mode & MODE_STIM) || !d.Running) return;
    double sent = now();
    if (odt == 0 && (d.Mode & MODE_TIMESTAMP) && Cfg.TsSize > 0 && pos + Cfg.TsSize <= n) {
        uint32_t t = p[pos];
        if (Cfg.TsSize == 2) t = rd16(p + pos);
        if (Cfg.TsSize == 4) t = rd32(p + pos);
        StimStamps_.push_back(t);
        // the master stamps STIM with the host's microseconds in 32 bits: the send's time is
        // the one of those within 2^31 us of now
        if (Cfg.TsSize == 4) sent -= (double)(int32_t)((uint32_t)(uint64_t)(sent * 1e6) - t) * 1e-6;
    }
    if (odt == 0) {
        const double at = takenAt(d.Event, sent);
        const double period = d.Event >= 0 && d.Event < (int)Cfg.Events.size()
                                  ? Cfg.Events[(size_t)d.Event].Cycle * unitSec(Cfg.Events[(size_t)d.Event].Unit)
                                  : 0;
        // A second value meant for the same event means the first was overwritten before it was
        // taken. Half a period of tolerance covers a predicted time that differs slightly from the
        // one recorded later. The plain comparison is needed for two values waiting for a trigger:
        // both times are INFINITY, and their difference is not a number.
        if (d.Held && (at == d.HeldFor || std::fabs(at - d.HeldFor) < period / 2)) StimReplaced_++;
        d.Held = true;
        d.HeldFor = at;
    }
    if (odt == 0 && (d.Mode & MODE_TIMESTAMP)) pos += Cfg.TsSize;
    // Keeps the data without identification and time stamp; the start is limited to n, so a packet
    // that ends early gives an empty vector.
    LastStim_.assign(p + (pos < n ? pos : n), p + n);
    for (const Entry &e : d.Odts[(size_t)odt].Entries) {
        // A short packet still writes the entries it holds completely; the rest keep their old
        // values.
        if (pos + e.Size > n) break;
        if (inMem(e.Addr, e.Size)) memcpy(&Mem[e.Addr - Cfg.MemBase], p + pos, e.Size);
        pos += e.Size;
    }
    Stims++;
}

// The event of channel that takes a STIM value sent at the time sent: the first one after it,
// fired already or still to come by the channel's cycle.
double XcpSlave::takenAt(int channel, double sent) const
{
    if (channel < 0 || channel >= (int)Fired.size()) return sent;
    // Times are recorded as events fire, so the first one later than the send is the event that
    // takes the value.
    for (double at : Fired[(size_t)channel])
        if (at > sent) return at;
    if (!Cfg.RunEvents) return INFINITY; // the next one triggered
    const double period = Cfg.Events[(size_t)channel].Cycle * unitSec(Cfg.Events[(size_t)channel].Unit);
    double at = NextFire[(size_t)channel];
    // Whole periods are added until the time lies after the send: with the next event at 10.00 s,
    // a period of 0.01 s and a send at 10.025 s, floor(2.5 + 1) = 3 periods give 10.03 s.
    if (period > 0 && sent >= at) at += std::floor((sent - at) / period + 1) * period;
    return at;
}

// The DTOs of the lists on channel, stamped with the event's time at.
void XcpSlave::event(int channel, double at)
{
    if (channel >= 0 && channel < (int)Fired.size()) {
        std::vector<double> &f = Fired[(size_t)channel];
        // Keeps the last 64 times of the channel, enough history for takenAt() to place a value
        // that arrives after its event.
        if (f.size() >= 64) f.erase(f.begin());
        f.push_back(at);
    }
    for (size_t i = 0; i < Lists.size(); i++) {
        List &d = Lists[i];
        if (!d.Running || (d.Mode & MODE_STIM) || d.Event != channel) continue;
        // With a prescaler of 4 and Tick starting at 0, the events 0, 4, 8 and so on send; the
        // count goes on over the skipped ones too.
        if (d.Tick++ % d.Prescaler != 0) continue;
        for (size_t j = 0; j < d.Odts.size(); j++) {
            std::vector<uint8_t> pkt;
            // Must mirror the parsing in stim(): the absolute PID alone, or the ODT number
            // followed by the list number in one or two bytes.
            if (Cfg.IdField == 0) {
                pkt.push_back((uint8_t)(d.FirstPid + (int)j));
            } else {
                pkt.push_back((uint8_t)j);
                if (Cfg.IdField == 1) pkt.push_back((uint8_t)i);
                if (Cfg.IdField == 2) put16(pkt, (int)i);
            }
            if (j == 0 && (d.Mode & MODE_TIMESTAMP) && Cfg.TsSize > 0) {
                const uint32_t t = clock(at);
                if (Cfg.TsSize == 1) pkt.push_back((uint8_t)t);
                if (Cfg.TsSize == 2) put16(pkt, (int)(t & 0xFFFF));
                if (Cfg.TsSize == 4) put32(pkt, t);
            }
            // Collected byte by byte at the moment of the event; an address outside the memory
            // contributes 0 and keeps the positions of the entries behind it.
            for (const Entry &e : d.Odts[j].Entries)
                for (int b = 0; b < e.Size; b++) pkt.push_back(inMem(e.Addr + (uint32_t)b, 1) ? Mem[e.Addr + (uint32_t)b - Cfg.MemBase] : 0);
            while (Cfg.PadDto > 1 && pkt.size() % (size_t)Cfg.PadDto != 0) pkt.push_back(0);
            XcpSlaveFault *f = nullptr;
            if (fault(XcpFault::ShortDTO, 0, &f)) {
                f->Count--;
                // At least one byte is left, which the BadPid entry below needs to overwrite.
                // Emptying the packet comes last for the same reason.
                if ((int)pkt.size() > f->Code) pkt.resize((size_t)(f->Code > 0 ? f->Code : 1));
            }
            if (fault(XcpFault::LongDTO, 0, &f)) {
                f->Count--;
                pkt.resize(pkt.size() + (size_t)f->Code, 0x5A);
            }
            if (fault(XcpFault::BadPid, 0, &f)) {
                f->Count--;
                pkt[0] = (uint8_t)f->Code;
            }
            if (fault(XcpFault::EmptyFrame, 0, &f)) {
                f->Count--;
                pkt.clear();
            }
            sendFrame(pkt.data(), (int)pkt.size());
            Dtos++;
            if (fault(XcpFault::Garbage, 0, &f)) {
                f->Count--;
                for (int k = 0; k < f->Code; k++) sendGarbage();
            }
            if (!Cfg.Tcp && fault(XcpFault::CutFrame, 0, &f)) {
                f->Count--;
                // The DTO has already gone out whole; this is a second copy, with its own counter
                // value and its last Code bytes missing.
                sendFrame(pkt.data(), (int)pkt.size(), f->Code);
                Cuts++;
            }
        }
    }
}

void XcpSlave::loop()
{
    // Room for the longest frame a 16-bit LEN can declare plus its header, so a datagram is never
    // truncated.
    std::vector<uint8_t> buf(65536 + 4);
    while (!Quit) {
        // While a TCP master is connected the listening socket is not polled, so a second master
        // waits until the first has gone.
        pollfd fd{Cfg.Tcp && Sock >= 0 ? Sock : Listen, POLLIN, 0};
        if (Cfg.CanSend) {
            usleep(200);
            std::lock_guard<std::mutex> l(Mtx);
            for (const std::vector<uint8_t> &p : CanInbox) handle(p.data(), (int)p.size());
            CanInbox.clear();
            fd.revents = 0; // no socket: nothing below
        } else {
            // The 1 ms limit sets how closely events, late answers and Stop() are served while
            // nothing arrives.
            poll(&fd, 1, 1);
        }
        if (Cfg.Tcp && (fd.revents & POLLIN) && Sock < 0) {
            const int s = accept(Listen, nullptr, nullptr);
            if (s >= 0) {
                const int one = 1;
                setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::lock_guard<std::mutex> l(Mtx);
                Sock = s;
                // Half a frame left over from an earlier connection would shift all frame borders
                // of the new one; the counter starts again from 0 as well.
                RxBuf.clear();
                TxCtr = 0;
            }
        } else if (fd.revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t r;
            if (Cfg.Tcp) {
                r = recv(Sock, buf.data(), buf.size(), 0);
            } else {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                r = recvfrom(Listen, buf.data(), buf.size(), 0, (sockaddr *)&from, &len);
                if (r > 0) {
                    std::lock_guard<std::mutex> l(Mtx);
                    // Answers and DTOs go to whoever sent the latest datagram.
                    memcpy(Peer, &from, len);
                    PeerLen = len;
                }
            }
            std::lock_guard<std::mutex> l(Mtx);
            // A read of 0 bytes is an orderly close. The lists are stopped so that a new master
            // does not receive DTOs it has not asked for.
            if (r <= 0 && Cfg.Tcp && !(r < 0 && (errno == EINTR || errno == EAGAIN))) { // the master went away
                close(Sock);
                Sock = -1;
                Connected_ = false;
                for (List &d : Lists) d.Running = d.Selected = false;
            } else if (r > 0) {
                RxBuf.insert(RxBuf.end(), buf.data(), buf.data() + r);
                size_t at = 0;
                while (RxBuf.size() - at >= 4) {
                    const int len = RxBuf[at] | RxBuf[at + 1] << 8;
                    // TCP may deliver part of a frame or several at once. Of 20 bytes, a first
                    // frame with LEN 8 uses 12; if the next declares 6, it needs 10 but has 8, and
                    // it stays in RxBuf for the next read.
                    if (RxBuf.size() - at < (size_t)len + 4) break;
                    handle(RxBuf.data() + at + 4, len);
                    at += (size_t)len + 4;
                }
                RxBuf.erase(RxBuf.begin(), RxBuf.begin() + (long)at);
            }
        }
        {
            std::lock_guard<std::mutex> l(Mtx);
            while (!Delayed.empty() && Delayed.front().first <= now()) {
                sendFrame(Delayed.front().second.data(), (int)Delayed.front().second.size());
                Delayed.erase(Delayed.begin());
            }
        }
        // Each event is stamped with its own time, as an ECU's task is, not with the moment this
        // thread came round to it: a thread held up by a loaded machine catches up one event
        // per pass, and only one that fell behind by ten periods skips ahead.
        std::vector<std::pair<int, double>> fire;
        {
            std::lock_guard<std::mutex> l(Mtx);
            const double t = now();
            // Copied out under the lock and fired after it is released, so Trigger() can be called
            // from OnEvent; that event then comes on the next pass.
            for (int ch : Pending) fire.emplace_back(ch, t);
            Pending.clear();
        }
        if (Cfg.RunEvents) {
            const double t = now();
            for (size_t i = 0; i < NextFire.size(); i++)
                if (t >= NextFire[i]) {
                    fire.emplace_back((int)i, NextFire[i]);
                    const double period = Cfg.Events[i].Cycle * unitSec(Cfg.Events[i].Unit);
                    NextFire[i] += period;
                    // With a period of 0.01 s, an event due at 10.00 s and handled at 10.25 s
                    // would next be due at 10.01 s, more than ten periods back, so it moves to
                    // 10.26 s.
                    if (NextFire[i] < t - 10 * period) NextFire[i] = t + period;
                }
        }
        for (const auto &[ch, at] : fire) {
            // Called without the lock, because the callback uses Read() and Write(), which take
            // it. It comes before event() so that the DTOs carry the values it has just set.
            if (OnEvent) OnEvent(*this, ch);
            std::lock_guard<std::mutex> l(Mtx);
            event(ch, at);
        }
    }
}
