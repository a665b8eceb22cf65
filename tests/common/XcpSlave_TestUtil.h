// A stand-in XCP slave (an ECU) for the tests of the XCP master and for the example test run
// XCPDemo: XCP on Ethernet (TCP or UDP) on 127.0.0.1, or packets handed over as CAN frames' data
// (CanSend and CanReceive, the caller carrying the frames), written from the ASAM XCP standard on its
// own, apart from the master's code. It answers CONNECT, the DAQ description, dynamic DAQ
// lists, their start and stop, the DAQ clock, sends DTOs with time stamps at its event channels
// and takes STIM DTOs into its memory; a fault table makes it misbehave on purpose. It runs its
// own thread; everything it shares with the test is guarded by its mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct XcpSlaveEvent {
    std::string Name;   // event channel name
    int Cycle;          // time cycle, in units of Unit
    int Unit;           // XCP time unit code (6: 1 ms)
    int Direction = 3;  // bit 0 DAQ, bit 1 STIM
    int Priority = 0;
};

// Ways to misbehave.
enum class XcpFault {
    NoAnswer,    // the next Count commands Cmd (0: any) get no answer
    Busy,        // the next Count commands Cmd answer ERR_CMD_BUSY
    Refuse,      // the next Count commands Cmd answer the error code Code
    LoseFrame,   // every Every-th frame sent is dropped (the counter still advances)
    SplitFrames, // TCP: every frame goes out in two pieces, a pause between them
    ShortDTO,    // the next Count DTOs are cut to Code bytes
    SynchAnswer, // SYNCH is answered positively (a slave that does not follow the standard)
    ConnectShort, // the CONNECT answer is cut to Code bytes
    LongDTO,     // the next Count DTOs carry Code bytes more
    BadPid,      // the next Count DTOs have the PID Code
    EmptyFrame,  // the next Count DTOs go out as frames of length 0
    Garbled,     // the next Count commands Cmd (0: any) are answered by 6 bytes that are no answer
                 // (12 34 56 78 9a bc)
    FrameLength, // the next Count frames sent carry the length Code in their header (the packet as
                 // it is; over Ethernet only)
    Garbage,     // the next Count DTOs are each followed by Code packets of bad traffic, in turn: a
                 // packet for no list, one cut within its header, a frame of length 0, random bytes
                 // (of a PID no list has), an answer to no command, a packet beyond MAX_DTO, a skip
                 // of the frame counter
    CutFrame,    // UDP: the next Count DTOs are each sent again in a datagram that ends Code bytes
                 // short of the frame its header declares (a TCP stream has no such end)
    StrayError,  // the next Count commands Cmd (0: any) get the error answer Code before their own
                 // (bad traffic that came first)
    Late         // the answers to the next Count commands Cmd (0: any) go out Code ms late, those
                 // behind them after them (a slave slower than its time-outs, a link that holds
                 // the packets)
};

struct XcpSlaveFault {
    XcpFault Kind;
    int Cmd = 0;   // command code (NoAnswer, Busy, Refuse, Garbled, StrayError)
    int Count = 1; // how many times
    int Every = 0; // LoseFrame: every n-th frame
    int Code = 0;  // Refuse, StrayError: the error code; ShortDTO, ConnectShort: the bytes kept; LongDTO: the
                   // bytes added; BadPid: the PID; Garbage: the bad packets per DTO; CutFrame:
                   // the bytes missing; Late: the delay [ms]
};

struct XcpSlaveConfig {
    bool Tcp = true;
    int Port = 0;            // 0: a port the system gives
    bool BigEndian = false;  // the ECU's byte order
    int IdField = 0;         // identification field: 0 absolute, 1 relative byte, 2 relative word
    int TsSize = 4;          // time-stamp size [bytes]: 0, 1, 2, 4
    int TsUnit = 3;          // time-stamp unit (3: 1 us)
    int TsTicks = 1;         //
    double ClockAhead = 0;   // seconds the ECU's clock counts ahead of the host's
    int MaxCto = 8;          //
    int MaxDto = 1400;       //
    int MaxDaq = 16;         // lists that can be allocated
    int GranDaq = 1, MaxEntryDaq = 8, GranStim = 1, MaxEntryStim = 8;
    bool Stim = true;        // STIM supported
    bool Prescaler = true;   //
    bool RunEvents = true;   // the event channels fire by the host clock (else by Trigger)
    uint32_t MemBase = 0x1000; // first address of the ECU memory
    int MemSize = 4096;       // bytes of the ECU memory
    int PadDto = 0;           // every DTO filled up with zeros to a multiple of this many bytes (0: none)
    std::vector<XcpSlaveEvent> Events = {{"10ms", 10, 6, 3, 0}, {"100ms", 100, 6, 1, 1}};
    // Set: the slave is on CAN, without a socket: each packet it sends goes to this function
    // (from the slave's thread), and the master's packets come in through CanReceive.
    std::function<void(const uint8_t *packet, int len)> CanSend;
};

class XcpSlave {
public:
    explicit XcpSlave(XcpSlaveConfig cfg = {});
    ~XcpSlave();
    bool Start();  // binds, listens and runs the thread; false when the socket cannot be made
    void Stop();
    int Port() const { return Port_; }
    // On CAN: the data of a frame from the master (padding included), handled by the thread.
    void CanReceive(const uint8_t *data, int len);

    // What the ECU's application does at an event before the lists of that channel are
    // sampled (memory access through Read/Write is allowed there).
    std::function<void(XcpSlave &, int channel)> OnEvent;
    void Trigger(int channel); // fires an event channel now (from the test's thread)

    void AddFault(const XcpSlaveFault &f);
    void Write(uint32_t addr, const void *data, int n);
    void Read(uint32_t addr, void *data, int n);
    uint16_t U16(uint32_t addr);
    uint32_t U32(uint32_t addr);
    float F32(uint32_t addr);
    void SetU16(uint32_t addr, uint16_t v);
    void SetU32(uint32_t addr, uint32_t v);
    void SetF32(uint32_t addr, float v);

    // What the slave saw and did.
    std::vector<std::vector<uint8_t>> Commands(); // every command packet, in order
    int Count(int cmd);                           // commands of that code
    bool Connected();
    bool Running();      // a DAQ list runs
    int DtosSent();
    int GarbageSent();   // packets of bad traffic sent (Garbage)
    int CutSent();       // datagrams ending within their frame sent (CutFrame)
    int MasterPort();    // UDP: the port the master sends from (0 before its first packet)
    int StimReceived();  // STIM DTOs taken
    // The time stamps of the STIM DTOs taken that carry one (their ODT 0 under a list mode with
    // time stamps), in order: the master's clock when it sent them, in its ticks.
    std::vector<uint32_t> StimStamps();
    std::vector<uint8_t> LastStim(); // data bytes of the last STIM DTO
    // STIM values replaced in the ECU by a newer one of their list before an event of the list's
    // channel took them (the ECU takes one value per event; the event's echo never shows the
    // value replaced). Judged by the times the master stamped them with against the events' own
    // times (both of the host's clock), as if each had arrived as it was sent: so a thread of
    // the slave held up by a loaded machine, which takes several packets at once, replaces
    // nothing a prompt ECU would have taken. A value without stamp counts as sent when taken.
    int StimReplaced();
    // Sends bytes as they stand from the slave's socket to the master: over UDP one datagram (to
    // the address the master sent from last), over TCP into the stream. For traffic the master
    // must take from the ECU's own address.
    void SendRaw(const uint8_t *bytes, int n);
    void SetClock(uint32_t ticks); // the DAQ clock's value from now on (0: the host clock)
    void ClearLog();

private:
    struct Entry {
        uint32_t Addr = 0;
        uint8_t Ext = 0, Size = 0, Bit = 0xFF;
    };
    struct Odt {
        std::vector<Entry> Entries;
    };
    struct List {
        std::vector<Odt> Odts;
        int Mode = 0, Event = 0, Prescaler = 1, Priority = 0;
        bool Selected = false, Running = false;
        int FirstPid = 0, Tick = 0;
        bool Held = false;  // STIM: a value was taken in
        double HeldFor = 0; // STIM: the event that takes it in [s of now()]
    };

    void loop();
    void startThread(); // the event times from now, the thread running
    void handle(const uint8_t *p, int n);
    void command(const uint8_t *p, int n);
    void stim(const uint8_t *p, int n);
    void event(int channel, double at);
    double takenAt(int channel, double sent) const; // the event of channel that takes a value sent then
    void sendFrame(const uint8_t *p, int n, int missing = 0);
    void sendGarbage();
    void answer(std::initializer_list<uint8_t> bytes);
    void answer(const std::vector<uint8_t> &bytes);
    void error(uint8_t code);
    uint16_t rd16(const uint8_t *p) const;
    uint32_t rd32(const uint8_t *p) const;
    void put16(std::vector<uint8_t> &v, int x) const;
    void put32(std::vector<uint8_t> &v, uint32_t x) const;
    uint32_t clock(double at);
    bool inMem(uint32_t addr, int n) const;
    void assignPids();
    bool fault(XcpFault kind, int cmd, XcpSlaveFault **f = nullptr);

    XcpSlaveConfig Cfg;
    int Port_ = 0;
    int Listen = -1, Sock = -1;
    std::thread Thread;
    std::atomic<bool> Quit{false};
    std::mutex Mtx;
    std::vector<uint8_t> Mem;
    std::vector<List> Lists;
    int PtrList = -1, PtrOdt = 0, PtrEntry = 0;
    bool Connected_ = false;
    uint16_t TxCtr = 0;
    std::vector<uint8_t> RxBuf;
    std::vector<std::vector<uint8_t>> Log;
    std::vector<XcpSlaveFault> Faults;
    int Frames = 0, Dtos = 0, Stims = 0, Garbage = 0, Cuts = 0, StimReplaced_ = 0;
    uint32_t GarbageSeed = 12345; // the random bytes' generator
    std::vector<uint8_t> LastStim_;
    std::vector<uint32_t> StimStamps_;
    uint32_t ClockValue = 0;
    std::vector<double> NextFire;
    std::vector<std::vector<double>> Fired; // per channel the times of its last events, oldest first
    std::vector<int> Pending; // channels triggered from outside
    std::vector<std::vector<uint8_t>> CanInbox; // frames' data from the master, not yet handled
    double LateBy = 0; // the delay of the answers to the command being handled [s]
    std::vector<std::pair<double, std::vector<uint8_t>>> Delayed; // answers held, in order, with their times
    uint8_t Peer[64] = {};      // UDP: the master's address
    unsigned PeerLen = 0;
};
