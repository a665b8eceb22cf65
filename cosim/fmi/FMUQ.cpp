// The program driven as an FMU by an outside master over two message queues. The queue library
// is loaded at run time; every record that comes in is outside input and is read only as far as
// its received size goes. The master's values flow through dictionary quantities (kind 1) or
// through the interface variables of the class it stands in for (kind 2). Main thread only.
#include "cosim/fmi/FMUQ.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "core/store/DStore.h"
#include "cosim/fmi/FMU.h"
#include "cosim/fmi/FMUQ_Owners.h"
#include "lib/FMUQueue.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>
#include <vector>

// Receives typed records from the master on one queue and answers on another, so that the master
// sets inputs, paces the cycles and reads outputs. FMUQ_Init must succeed first; FMUQ_Recv then
// drains the queue, and a configure record builds the link tables in cfg through which inputs and
// sendOutputs move values. A step record leaves a target time in sim, and stepGate lets cycles run
// until that time, sends the outputs and waits for the next step. Class 0 is gated from FMUQ_Recv,
// another class from FMUQ_Skip in its model's cycle. FMUQ_Cleanup undoes a complete or a
// half-finished start.
tFMUQCore FMUQ_Core;

namespace {

// The records are copied with memcpy between their bytes and native numbers, with no byte swapping
// anywhere, so another byte order would garble them.
static_assert(std::endian::native == std::endian::little, "queue records are little-endian");

// Message types, from the master and to it.
enum {
    Msg_Ignore = 1,
    Msg_Request = 2,
    Msg_Dirs = 3,
    Msg_Configure = 4,
    Msg_Storage = 5,
    Msg_Step = 6,
    Msg_Start = 7,
    Msg_StopEnd = 8,
    Msg_Shutdown = 9,
    Msg_Ok = 10,
    Msg_Fail = 11,
    Msg_StepEnd = 12,
    Msg_Values = 13,
    Msg_Stop = 14
};
// ConfigHeader is the fixed part of a configure record: a 4-byte class, one flag byte and six
// 2-byte counts, 4 + 1 + 12 = 17. The names start right behind it.
enum { InterfaceVersion = 14, nClasses = 61, ConfigHeader = 17 };
enum { LinkQuant = 1, LinkIFVar = 2 };

// The entry points are usable only while dl is set. loadLib fills them all or leaves the whole
// struct blank, which is why callers test dl or a queue handle and not the single pointers.
struct tLib {
    void *dl;
    int (*Create)(const char *);
    int (*Delete)(const char *);
    int (*Open)(int *, const char *);
    int (*Close)(int);
    int (*Send)(int, const void *, size_t);
    int (*Recv)(int, void *, size_t *, int);
    const char *(*ErrorStr)(int);
    int (*QSend)(int, const void *, size_t, int);
    int (*QRecv)(int, void **, size_t *, int *, int);
};
tLib Lib;

// kind decides which of the other fields count. ifBase is a copy taken when the link is made, so a
// record registered later through FMUQ_AddMC does not reach links that already exist.
struct tFMUQLink {
    int kind;             // LinkQuant or LinkIFVar
    tDDictEntry *entry;   // LinkQuant: NULL while unresolved
    char *ifBase;         // LinkIFVar: the class's interface record, NULL when none was given
    const tFMUIFVar *ifVar;
};

// Two lifetimes share this struct. Queue names, handles, owner file and user name last from
// FMUQ_Init to FMUQ_Cleanup; the class, counts, links, offsets and outBuf are dropped by
// resetConfig whenever a new configure arrives.
struct tCfg {
    std::string inQueueName, outQueueName;
    int inQueue = -1, outQueue = -1;
    bool inCreated = false, outCreated = false;
    int ownerPid = 0, ownerFd = -1; // this program's owner's file, locked while its queues exist
    int modelClass = 0;
    uint32_t nInDouble = 0, nInInt = 0, nInBool = 0;
    uint32_t nOutDouble = 0, nOutInt = 0, nOutBool = 0;
    int nIn = 0, nOut = 0;
    std::vector<tFMUQLink> inLinks, outLinks;
    // An input record is a bitmap with one bit per input, then the doubles, the int32 values and
    // the booleans as int32. With 2 doubles, 1 int and 1 boolean the bitmap takes 1 byte, the ints
    // start at 17, the booleans at 21, and the record needs 25 bytes.
    size_t bitmapBytes = 0, intOffset = 0, boolOffset = 0, inputBytes = 0;
    std::string userName, testRunName;
    std::vector<unsigned char> outBuf; // the output record, sized at the configure
};
tCfg cfg;

// A step passes from stepRequested, set by step(), to stepInProgress, set by stepGate when the
// step begins and cleared when its outputs are sent. startAck marks an accepted start that the
// master has not yet been answered.
struct tSim {
    int stepRequested, startAck, active, stepInProgress;
    double targetTime;
    uint64_t stepStartCycle;
};
tSim sim;

// A name that had no dictionary entry at the configure. index points into inLinks or outLinks, so
// this list must be emptied whenever those tables are.
struct tLateQuant {
    int dir; // 0 input, 1 output
    int index;
    std::string name;
};
std::vector<tLateQuant> quants;

// Neither resetConfig nor FMUQ_Cleanup clears these pointers, so a registration outlasts a new
// configure and a new FMUQ_Init.
void *modelclass_IF[nClasses];
int Debug;
// The receive block, kept for the whole connection and grown only for a longer message than
// any before: a cycle allocates nothing.
void *msg;
size_t msgCap;
int recvFailures; // receive errors in a row: only the first is logged

const char *stateStr(int state)
{
    return FMUQ_Core.StateStr != nullptr ? FMUQ_Core.StateStr(state) : "?";
}

bool parentActive()
{
    return FMUQ_Core.ParentActive == nullptr || FMUQ_Core.ParentActive() != 0;
}

// The pacing ends with the request: the shut-down runs through the test run's end states, which
// must not wait for a step that will never come.
void shutdown()
{
    sim.active = 0;
    if (FMUQ_Core.Shutdown != nullptr) FMUQ_Core.Shutdown();
}

// A failed send is logged and not repeated, and the caller is not told: the state in sim moves on
// as if the message had gone out.
void send(const void *data, size_t size, int type)
{
    const int rc = Lib.QSend(cfg.outQueue, data, size, type);
    if (rc != 0)
        LogErrF(EC_General, "FMUQ_Send: Failed to send message %d: %s", type, Lib.ErrorStr(rc));
}

void sendInt(int type, int32_t value)
{
    send(&value, sizeof value, type);
}

void sendStepEnd(double advanced, int flag)
{
    // Packed by hand to 9 bytes, the advanced time and then the flag; a struct of a double and a
    // char would carry padding.
    unsigned char b[9];
    memcpy(b, &advanced, 8);
    b[8] = static_cast<unsigned char>(flag);
    send(b, sizeof b, Msg_StepEnd);
}

// A variable's own absolute address wins over base plus offset. A variable known only by its
// offset has no address without a registered record, and its link then reads 0 and ignores writes.
void *varAddr(const tFMUQLink &l)
{
    if (l.ifVar->addr != nullptr) return l.ifVar->addr;
    return l.ifBase != nullptr ? l.ifBase + l.ifVar->offset : nullptr;
}

// An unresolved link yields 0.0 rather than being left out, because the master finds values by
// their position in the record.
double readLink(const tFMUQLink &l)
{
    if (l.kind == LinkQuant)
        return l.entry != nullptr && l.entry->GetFunc != nullptr ? l.entry->GetFunc(l.entry->Var) : 0.0;
    void *a = varAddr(l);
    return a != nullptr && l.ifVar->get != nullptr ? l.ifVar->get(a) : 0.0;
}

void writeLink(const tFMUQLink &l, double v)
{
    if (l.kind == LinkQuant) {
        // A value for a quantity that is still unresolved is dropped, not kept for later: it takes
        // effect only if the master sends it again after linkLateQuants has found the entry.
        if (l.entry != nullptr) DVA_Poke(l.entry, v);
        return;
    }
    void *a = varAddr(l);
    if (a != nullptr && l.ifVar->set != nullptr) l.ifVar->set(v, a);
}

// Toward zero; what an int32 cannot hold is clamped, not left to chance.
int32_t toInt32(double v)
{
    // NaN compares false with both bounds below, so without this test it would reach the cast,
    // whose result is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The record holds the outputs first and then the inputs as they now stand, each group as doubles,
// ints, booleans. One output double, one output boolean and one input double make 8 + 4 + 8 = 20
// bytes. p is not checked against the end of outBuf, so this layout and the size computed in
// configure must change together.
void sendOutputs()
{
    unsigned char *p = cfg.outBuf.data();
    auto putGroup = [&p](const std::vector<tFMUQLink> &links, uint32_t nD, uint32_t nI) {
        for (size_t k = 0; k < links.size(); k++) {
            const double v = readLink(links[k]);
            if (k < nD) {
                memcpy(p, &v, 8);
                p += 8;
            } else {
                // The two 4-byte kinds convert differently: 0.4 goes out as 0 in the int group but
                // as 1 in the boolean group.
                const int32_t i = k < nD + nI ? toInt32(v) : (v != 0.0 ? 1 : 0);
                memcpy(p, &i, 4);
                p += 4;
            }
        }
    };
    putGroup(cfg.outLinks, cfg.nOutDouble, cfg.nOutInt);
    putGroup(cfg.inLinks, cfg.nInDouble, cfg.nInInt);
    send(cfg.outBuf.data(), cfg.outBuf.size(), Msg_Values);
}

void resetConfig()
{
    cfg.modelClass = 0;
    cfg.nInDouble = cfg.nInInt = cfg.nInBool = 0;
    cfg.nOutDouble = cfg.nOutInt = cfg.nOutBool = 0;
    cfg.nIn = cfg.nOut = 0;
    cfg.inLinks.clear();
    cfg.outLinks.clear();
    cfg.bitmapBytes = cfg.intOffset = cfg.boolOffset = cfg.inputBytes = 0;
    cfg.outBuf.clear();
    quants.clear();
}

// Links input (dir 0) or output (dir 1) k to name.
void linkName(int dir, int k, const char *name)
{
    tFMUQLink &l = dir == 0 ? cfg.inLinks[static_cast<size_t>(k)] : cfg.outLinks[static_cast<size_t>(k)];
    const char *io = dir == 0 ? "in" : "out";
    const char *dot = strchr(name, '.');
    // The split is at the first dot: "A.b.c" asks for variable "b.c" of class "A". When the class
    // is not the configured one or has no such variable, the whole name is tried as a dictionary
    // quantity instead.
    if (cfg.modelClass != 0 && dot != nullptr) {
        const std::string cls(name, static_cast<size_t>(dot - name));
        const int c = Model_LookupClass(cls.c_str());
        const tFMUProxy *proxy = c == cfg.modelClass ? FMU_GetProxy(c) : nullptr;
        // The master's inputs are what the class's model would put out, and the other way round.
        const tFMUIFVar *var =
            proxy != nullptr ? FMU_LookupIFVar(&proxy->vars, dot + 1,
                                               dir == 0 ? FMU_IFVar_Out : FMU_IFVar_In | FMU_IFVar_Param)
                             : nullptr;
        if (var != nullptr) {
            l.kind = LinkIFVar;
            l.ifVar = var;
            l.ifBase = static_cast<char *>(modelclass_IF[c]);
            if (Debug) Log("VK-FMU: Linking %sput[%d] to interface variable %s.%s\n", io, k, cls.c_str(), dot + 1);
            return;
        }
    }
    l.kind = LinkQuant;
    l.entry = DDictGetEntry(name);
    if (Debug) Log("VK-FMU: Linking %sput[%d] to quantity %s\n", io, k, name);
    // A missing entry is no failure here, since quantities may still be declared during the start;
    // the name is noted for linkLateQuants.
    if (l.entry == nullptr) quants.push_back({dir, k, name});
}

// The names of a configure record from off on: count zero-ended texts; each must end within the
// record. Their starts, or false when one runs past the end.
bool splitNames(const unsigned char *rec, size_t size, size_t off, size_t count,
                std::vector<const char *> &names)
{
    names.clear();
    for (size_t i = 0; i < count; i++) {
        // This also keeps size - off below from wrapping round. Names "a" and "bc" from offset 17
        // fill a record of 22 bytes; at 21 bytes the second has no closing zero and the record is
        // refused.
        if (off >= size) return false;
        const void *end = memchr(rec + off, 0, size - off);
        if (end == nullptr) return false;
        // The pointers lead into the receive block and are good only until the next receive, so
        // whoever needs a name for longer must copy it.
        names.push_back(reinterpret_cast<const char *>(rec + off));
        off = static_cast<size_t>(static_cast<const unsigned char *>(end) - rec) + 1;
    }
    return true;
}

// The counts lie at odd offsets in the record, where reading through a uint16_t pointer would be
// misaligned; memcpy avoids that.
uint16_t u16(const unsigned char *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

// The whole record is checked before any of it goes into cfg, but the former configuration is
// dropped first: after a refusal there are no links and the class is 0. The answer, good or bad,
// carries the type of the configure message.
void configure(const unsigned char *rec, size_t size)
{
    Debug = SimCore.SimParam != nullptr ? iGetIntOpt(SimCore.SimParam, "VK-FMU.Debug", 0) : 0;
    const int errors0 = Log_nError;
    resetConfig();
    bool refused = false;
    if (size < ConfigHeader) {
        LogErrF(EC_General, "FMU_Queue_IF: Configure record of %zu bytes, at least %d needed.", size,
                static_cast<int>(ConfigHeader));
        refused = true;
    }
    int32_t cls = 0;
    std::vector<const char *> names;
    if (!refused) {
        memcpy(&cls, rec, 4);
        if (cls != 0 && cls != ModelClass_PowerTrain) {
            LogErrF(EC_General, "FMU_Queue_IF: Model class %d (%s) is not supported; the FMU can stand in for 0 (none) or %d (%s).",
                    cls, cls > 0 && cls < nClasses ? Model_Class2Str(static_cast<unsigned>(cls)) : "unknown",
                    static_cast<int>(ModelClass_PowerTrain), Model_Class2Str(ModelClass_PowerTrain));
            refused = true;
        }
    }
    uint32_t n[6] = {};
    if (!refused) {
        for (int i = 0; i < 6; i++) n[i] = u16(rec + 5 + 2 * i);
        // One name per input and output, plus the test run's name at the end. Six 16-bit counts
        // give at most 393211 names, so the sum cannot overflow.
        const size_t nNames = size_t{n[0]} + n[1] + n[2] + n[3] + n[4] + n[5] + 1;
        if (!splitNames(rec, size, ConfigHeader, nNames, names)) {
            LogErrF(EC_General, "FMU_Queue_IF: Configure record of %zu bytes ends before its %zu names do.",
                    size, nNames);
            refused = true;
        }
    }
    if (refused) {
        sendInt(Msg_Fail, Msg_Configure);
        return;
    }
    cfg.modelClass = cls;
    SimCore.SaveMode = rec[4] != 0 ? 2 : 0;
    cfg.nInDouble = n[0];
    cfg.nInInt = n[1];
    cfg.nInBool = n[2];
    cfg.nOutDouble = n[3];
    cfg.nOutInt = n[4];
    cfg.nOutBool = n[5];
    cfg.nIn = static_cast<int>(n[0] + n[1] + n[2]);
    cfg.nOut = static_cast<int>(n[3] + n[4] + n[5]);
    cfg.inLinks.assign(static_cast<size_t>(cfg.nIn), tFMUQLink{});
    cfg.outLinks.assign(static_cast<size_t>(cfg.nOut), tFMUQLink{});
    // Rounded up to whole bytes: 8 inputs take 1 byte, 9 take 2.
    cfg.bitmapBytes = (static_cast<size_t>(cfg.nIn) + 7) / 8;
    cfg.intOffset = cfg.bitmapBytes + 8 * size_t{cfg.nInDouble};
    cfg.boolOffset = cfg.intOffset + 4 * size_t{cfg.nInInt};
    cfg.inputBytes = cfg.boolOffset + 4 * size_t{cfg.nInBool};
    cfg.outBuf.assign(8 * (size_t{cfg.nOutDouble} + cfg.nInDouble) +
                          4 * (size_t{cfg.nOutInt} + cfg.nOutBool + cfg.nInInt + cfg.nInBool), 0);
    // The names stand in the order of the counts, all inputs before all outputs, so k here is also
    // the value's index in the input and output records.
    for (int k = 0; k < cfg.nIn; k++) linkName(0, k, names[static_cast<size_t>(k)]);
    for (int k = 0; k < cfg.nOut; k++) linkName(1, k, names[static_cast<size_t>(cfg.nIn + k)]);
    cfg.testRunName = names.back();
    // Errors logged while linking turn the answer into a failure, although the new configuration
    // stays in place. A name put aside in quants does not count as one.
    sendInt(Log_nError == errors0 ? Msg_Ok : Msg_Fail, Msg_Configure);
}

void inputs(const unsigned char *rec, size_t size)
{
    // inputBytes covers the bitmap and all three groups, so this one test bounds every read below.
    // Before a configure it is 0, and nIn is 0 too, so nothing is read.
    if (size < cfg.inputBytes) {
        LogWarnF(EC_General, "FMU_Queue_IF: Input record of %zu bytes, %zu needed: ignored.", size, cfg.inputBytes);
        return;
    }
    for (int k = 0; k < cfg.nIn; k++) {
        // A clear bit means the input was not set and keeps its value. Input 10 is bit 2 of byte
        // 1. Its slot in the record exists all the same, so the offsets do not depend on the
        // bitmap.
        if ((rec[k / 8] & (1u << (k % 8))) == 0) continue;
        const size_t uk = static_cast<size_t>(k);
        double v;
        if (uk < cfg.nInDouble) {
            memcpy(&v, rec + cfg.bitmapBytes + 8 * uk, 8);
        } else {
            int32_t i;
            memcpy(&i, rec + cfg.intOffset + 4 * (uk - cfg.nInDouble), 4);
            v = uk < size_t{cfg.nInDouble} + cfg.nInInt ? i : (i != 0 ? 1.0 : 0.0);
        }
        writeLink(cfg.inLinks[uk], v);
    }
}

void step(const unsigned char *rec, size_t size)
{
    double dt = 0;
    const bool whole = size >= 8;
    if (whole) memcpy(&dt, rec, 8);
    const double h = SimCore.DeltaT;
    // The nearest whole number of cycles, or -1 for a size that cannot be used. With cycles of
    // 0.001 s, 0.01 gives 10 and is accepted; 0.0104 also gives 10 but is 0.0004 off and is
    // refused; a step of -0.001 gives -1 and is refused.
    const double nSteps = h > 0 && std::isfinite(dt) ? std::floor(dt / h + 0.5) : -1;
    const bool multiple = whole && nSteps >= 0 && std::fabs(nSteps * h - dt) <= 1e-9;
    if (!whole)
        LogWarnF(EC_General, "FMU_Queue_IF: Step record of %zu bytes, 8 needed.", size);
    const bool simulating = SimCore.State == SCState_Simulate;
    if (simulating && multiple && nSteps == 0) {
        // A step of size 0 runs no cycle: the outputs as they stand (it ran one, and each put
        // the program a cycle ahead of its master).
        sendOutputs();
        return;
    }
    if (simulating && multiple) {
        // Nothing is run or answered here: stepGate begins the step and sends the outputs once the
        // target is reached. The start cycle is kept so that a run that ends early can report how
        // far it came.
        sim.targetTime = SimCore.Time + dt;
        sim.stepStartCycle = SimCore.CycleCount;
        sim.stepRequested = 1;
        return;
    }
    if (simulating && whole)
        LogWarnF(EC_General,
                 "FMU_Queue_IF: Step of %g s refused: not a whole number of cycles of %g s", dt, h);
    // Flag 1 marks a step refused for its size or its record; 0 marks a well-formed step that came
    // when the simulation was not running.
    sendStepEnd(0.0, simulating || !multiple ? 1 : 0);
    // A refused step leaves the program waiting for the next one; only outside the simulation
    // (the run has ended) the pacing ends.
    if (!simulating) sim.active = 0;
}

void answerDirs()
{
    // The answer is three zero-ended texts, closed by one more zero: directory, program name, and
    // the arguments joined by blanks. An empty project directory falls back to the start
    // directory. Trailing slashes are cut, but a lone "/" stays.
    std::string t = SimCore.ProjectDir != nullptr && *SimCore.ProjectDir != '\0'
                        ? SimCore.ProjectDir
                        : (simCore.StartDir != nullptr ? simCore.StartDir : "");
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    t.push_back('\0');
    if (simCore.Argc > 0 && simCore.Argv != nullptr && simCore.Argv[0] != nullptr) t += simCore.Argv[0];
    t.push_back('\0');
    for (int i = 1; i < simCore.Argc && simCore.Argv != nullptr && simCore.Argv[i] != nullptr; i++) {
        if (i > 1) t.push_back(' ');
        t += simCore.Argv[i];
    }
    t.push_back('\0');
    t.push_back('\0');
    send(t.data(), t.size(), Msg_Dirs);
}

void storage(const unsigned char *rec, size_t size)
{
    if (size < 1) {
        LogWarnF(EC_General, "FMU_Queue_IF: Storage record without its flag: ignored.");
        return;
    }
    // Flag 1 begins saving, any other value ends it. Asking for the state that already holds does
    // nothing, so a repeated request neither restarts a recording nor logs an error.
    if (rec[0] == 1) {
        if (SimCore.DStore != nullptr && DStoreActive(SimCore.DStore)) return;
        if (SimCore.DStore == nullptr || DStoreSaveBegin(SimCore.DStore, 0, -1) != 0)
            LogErrF(EC_General, "Start data storing failed");
    } else if (SimCore.DStore != nullptr && DStoreActive(SimCore.DStore)) {
        DStoreSaveEnd(SimCore.DStore, 0);
    }
}

// Reads and carries out messages until the queue is empty (wait 0) or a message that ends the
// round came (a step, start, stop, shut-down or a receive error).
void recv(int wait)
{
    for (;;) {
        int type = 0;
        // size goes in as the capacity of msg and comes back as the record's length. The maximum
        // below keeps a short record from lowering the known capacity: after 5000 bytes and then
        // 8, msgCap is still at least 5001.
        size_t size = msgCap;
        const int rc = Lib.QRecv(cfg.inQueue, &msg, &size, &type, wait);
        // A message holds at least its length and one byte more; on failure size is the block's.
        msgCap = std::max(msgCap, rc == 0 ? size + 1 : size);
        if (rc == FMUQueue_ErrTimeout) return;
        if (rc != 0) {
            if (recvFailures++ == 0)
                LogErrF(EC_General, "FMUQ_Receive: Failed to receive message: %s", Lib.ErrorStr(rc));
            return;
        }
        recvFailures = 0;
        const auto *rec = static_cast<const unsigned char *>(msg);
        switch (type) {
        case Msg_Ignore: break;
        case Msg_Request:
            if (size >= 1 && rec[0] == 1)
                sendInt(1, InterfaceVersion);
            else if (size >= 1 && rec[0] == 3)
                answerDirs();
            else
                LogWarnF(EC_General, "FMU_Queue_IF: Received invalid request: %u", size >= 1 ? rec[0] : 0u);
            break;
        case Msg_Configure: configure(rec, size); break;
        case Msg_Storage: storage(rec, size); break;
        // Returning leaves later messages in the queue until stepGate has dealt with this step;
        // values sent after it are not taken in the same round.
        case Msg_Step: step(rec, size); return;
        case Msg_Start:
            if (SimCore.State == SCState_Idle) {
                if (FMUQ_Core.Start != nullptr) FMUQ_Core.Start(cfg.userName.c_str(), cfg.testRunName.c_str());
                // No answer yet: stepGate sends the acknowledgement when the simulation is really
                // running. A refused start is answered at once.
                sim.startAck = 1;
                sim.active = 1;
            } else {
                LogErrF(EC_General, "Refused to start simulation. Current SimCore.State: %s", stateStr(SimCore.State));
                sendInt(Msg_Fail, Msg_Start);
            }
            return;
        case Msg_StopEnd:
            if (SimCore.State > SCState_Idle && FMUQ_Core.Stop != nullptr) FMUQ_Core.Stop();
            // This ends the pacing as well, so the run does not wait for further steps on its way
            // out. Msg_Stop below leaves the pacing on and goes on reading.
            sim.active = 0;
            return;
        case Msg_Shutdown: shutdown(); return;
        case Msg_Values: inputs(rec, size); break;
        case Msg_Stop:
            if (FMUQ_Core.Stop != nullptr) FMUQ_Core.Stop();
            break;
        default: LogWarnF(EC_General, "FMUQ_Receive: Received unknown message: %d", type); break;
        }
    }
}

// Quantities declared during the start are linked in its last cycle.
void linkLateQuants()
{
    bool warned = false;
    size_t kept = 0;
    for (tLateQuant &q : quants) {
        // The index was noted against the present tables; resetConfig empties tables and list
        // together, so it stays in range.
        tFMUQLink &l = q.dir == 0 ? cfg.inLinks[static_cast<size_t>(q.index)] : cfg.outLinks[static_cast<size_t>(q.index)];
        l.entry = DDictGetEntry(q.name.c_str());
        if (l.entry != nullptr) continue;
        if (!warned) LogWarnF(EC_Init, "Not existing quantities could not be linked to Vantorix-FMU:");
        warned = true;
        Log("\t%s\n", q.name.c_str());
        quants[kept++] = std::move(q);
    }
    quants.resize(kept);
}

// Returns 1 when the model must skip its computation, 0 when it computes itself, and acts only for
// the configured class. A step of 0.01 s with cycles of 0.001 s returns 1 while time is short of
// the target; the call that finds the target reached sends the outputs and, in the same call,
// waits for the next step.
int stepGate(int modelClass)
{
    if (!simCore.FMUMode || cfg.inQueue < 0 || modelClass != cfg.modelClass) return 0;
    if (sim.stepInProgress) {
        // Time is a sum of cycle lengths and can miss the target by rounding; the tolerance is the
        // one step() accepts sizes with.
        if (sim.targetTime - SimCore.Time <= 1e-9) {
            sendOutputs();
            sim.stepInProgress = 0;
        } else if (SimCore.State != SCState_Simulate) {
            // The run left the simulation before the target. The master first learns how far it
            // came, for instance 4 cycles of 0.001 s as 0.004, and then gets the last values.
            sendStepEnd(static_cast<double>(SimCore.CycleCount - sim.stepStartCycle) * SimCore.DeltaT, 0);
            sendOutputs();
            sim.stepInProgress = 0;
        } else {
            return 1;
        }
    }
    if (SimCore.State != SCState_Simulate || !sim.active) return 0;
    if (sim.startAck) {
        sendInt(Msg_Ok, Msg_Start);
        sim.startAck = 0;
    }
    const int errors0 = Log_nError;
    // Messages other than a step are carried out inside recv, and the loop then waits again. The
    // checks let the cycle go on when the run is ending, an error was logged or the pacing was
    // switched off. The parent process is looked at from the second round on.
    for (int waits = 0; !sim.stepRequested; waits++) {
        recv(500);
        if (sim.stepRequested) break;
        // A refused step or a shut-down ends the pacing: the program runs on without waiting.
        if (SimCore.NextState != SCState_Simulate || Log_nError != errors0 || !sim.active) return 1;
        if (waits >= 1 && !parentActive()) {
            LogErrF(EC_General, "FMUQ_Receive: Lost contact to FMU master. Shutting down.");
            shutdown();
            return 1;
        }
    }
    // The request is used up here, so the next step needs a message of its own.
    sim.stepRequested = 0;
    sim.stepInProgress = 1;
    return 1;
}

template <typename F>
bool symbol(F &f, const char *name, std::string &missing)
{
    f = reinterpret_cast<F>(dlsym(Lib.dl, name));
    if (f == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
    return f != nullptr;
}

int loadLib()
{
    if (Lib.dl != nullptr) return 0;
    std::string path;
    const char *p = SimCore.SimParam != nullptr ? iGetStrAOpt(SimCore.SimParam, "FMUQueue.LibPath", nullptr) : nullptr;
    if (p != nullptr && *p != '\0')
        path = p;
    else
        path = std::string(SimCore.InstallDir != nullptr ? SimCore.InstallDir : ".") + "/lib/libFMUQueue.so";
    // RTLD_NOW makes a library with unresolved references fail here, where it can be reported, and
    // not at some later call in the middle of a run.
    Lib.dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (Lib.dl == nullptr) {
        const char *e = dlerror();
        LogErrF(EC_Init, "Could not load library '%s': %s", path.c_str(), e != nullptr ? e : "");
        return -1;
    }
    std::string missing;
    bool ok = symbol(Lib.Create, "MQ_Create", missing);
    // symbol() stands before && so that it runs even after a failure: the message then lists every
    // missing name, not just the first.
    ok = symbol(Lib.Delete, "MQ_Delete", missing) && ok;
    ok = symbol(Lib.Open, "MQ_Open", missing) && ok;
    ok = symbol(Lib.Close, "MQ_Close", missing) && ok;
    ok = symbol(Lib.Send, "MQ_Send", missing) && ok;
    ok = symbol(Lib.Recv, "MQ_Recv", missing) && ok;
    ok = symbol(Lib.ErrorStr, "MQ_ErrorStr", missing) && ok;
    ok = symbol(Lib.QSend, "FMU_QSend", missing) && ok;
    ok = symbol(Lib.QRecv, "FMU_QRecv", missing) && ok;
    if (!ok) {
        LogErrF(
            EC_Init,
            "FMU_Queue_IF: Library '%s' (FMUQueue.LibPath) lacks %s: not the message-queue library",
            path.c_str(), missing.c_str());
        // Not kept: a later start would take the half-resolved library as loaded.
        dlclose(Lib.dl);
        Lib = decltype(Lib){};
        return -1;
    }
    return 0;
}

int openQueues()
{
    const int pid = static_cast<int>(getpid());
    cfg.inQueueName = fmuq_queue_name(true, pid);
    cfg.outQueueName = fmuq_queue_name(false, pid);
    // This program's file first, then the queues of programs killed before they removed theirs
    // (they take the user's budget of queue bytes), then this program's.
    cfg.ownerPid = pid;
    // A result of -1 does not stop the start: the queues are still made, only without an owner's
    // file to tell a later sweep about them.
    cfg.ownerFd = fmuq_owner_take(pid);
    fmuq_owners_sweep(pid, Lib.Delete);
    int rc = Lib.Create(cfg.inQueueName.c_str());
    if (rc != 0) {
        LogErrF(EC_Init, "Failed to create message queue %s: %s", cfg.inQueueName.c_str(), Lib.ErrorStr(rc));
        return -1;
    }
    // Noted as soon as the queue exists, so that after a failure further down FMUQ_Cleanup deletes
    // exactly the queues that were created.
    cfg.inCreated = true;
    rc = Lib.Create(cfg.outQueueName.c_str());
    if (rc != 0) {
        LogErrF(EC_Init, "Failed to create message queue %s: %s", cfg.outQueueName.c_str(), Lib.ErrorStr(rc));
        return -1;
    }
    cfg.outCreated = true;
    for (auto [name, handle] : {std::pair{&cfg.inQueueName, &cfg.inQueue}, std::pair{&cfg.outQueueName, &cfg.outQueue}}) {
        // A failed open puts the handle back to -1, since FMUQ_Cleanup closes whatever is 0 or
        // above.
        rc = Lib.Open(handle, name->c_str());
        if (rc != 0) {
            *handle = -1;
            LogErrF(EC_Init, "Failed to open message queue %s: %s", name->c_str(), Lib.ErrorStr(rc));
            return -1;
        }
    }
    return 0;
}

} // namespace

int FMUQ_Init(void)
{
    sim = tSim{};
    resetConfig();
    // The user the test runs start for: USER on this platform (USERNAME where that is unset).
    const char *u = getenv("USER");
    if (u == nullptr) u = getenv("USERNAME");
    cfg.userName = u != nullptr ? u : "";
    // Without FMU mode inQueue stays -1, and that is what makes FMUQ_Recv and stepGate return at
    // once.
    if (!simCore.FMUMode) return 0;
    if (loadLib() != 0 || openQueues() != 0) {
        FMUQ_Cleanup();
        return -1;
    }
    return 0;
}

void FMUQ_Recv(void)
{
    if (!simCore.FMUMode || cfg.inQueue < 0) return;
    // Asked once in 256 cycles, to keep the check off the ordinary cycle.
    if ((SimCore.CycleCount & 0xff) == 0 && !parentActive()) shutdown();
    // Before recv, so that values arriving in this very cycle already reach the newly found
    // quantities.
    if (SimCore.State == SCState_StartLastCycle && !quants.empty()) linkLateQuants();
    recv(0);
    // Class 0 has no model that would call FMUQ_Skip, so its waiting happens here; there is no
    // computation to skip and the result is dropped.
    if (cfg.modelClass == 0) stepGate(0);
}

int FMUQ_Skip(int modelClass)
{
    return stepGate(modelClass);
}

// Keeps the pointer, not a copy: the record must live as long as links use it, and must be
// registered before the configure that links to it. A class outside the table is ignored.
void FMUQ_AddMC(int modelClass, void *record)
{
    if (modelClass >= 0 && modelClass < nClasses) modelclass_IF[modelClass] = record;
}

// The order matters. Queues are closed and deleted while the library's code is still loaded, and
// the owner's file goes after them, so a program killed in between still leaves a file by which a
// sweep finds its queues. The handles and flags are reset at the end, which makes a second call
// harmless.
void FMUQ_Cleanup(void)
{
    resetConfig();
    quants.shrink_to_fit();
    if (Lib.dl != nullptr) {
        if (cfg.inQueue >= 0) Lib.Close(cfg.inQueue);
        if (cfg.outQueue >= 0) Lib.Close(cfg.outQueue);
        if (cfg.inCreated) Lib.Delete(cfg.inQueueName.c_str());
        if (cfg.outCreated) Lib.Delete(cfg.outQueueName.c_str());
        dlclose(Lib.dl);
    }
    fmuq_owner_release(cfg.ownerPid, cfg.ownerFd);
    cfg.ownerFd = -1;
    Lib = tLib{};
    cfg.inQueue = cfg.outQueue = -1;
    cfg.inCreated = cfg.outCreated = false;
    cfg.inQueueName.clear();
    cfg.outQueueName.clear();
    cfg.userName.clear();
    cfg.testRunName.clear();
    free(msg);
    msg = nullptr;
    msgCap = 0;
    recvFailures = 0;
    sim = tSim{};
}

int FMUQ_ModelClass(void)
{
    return cfg.modelClass;
}

// Set from an accepted start, even before the simulation state is reached, until a stop with end,
// a shut-down or a step request outside the simulation.
int FMUQ_Active(void)
{
    return sim.active;
}

// The text belongs to cfg; the pointer must not be kept across FMUQ_Init or FMUQ_Cleanup.
const char *FMUQ_InQueueName(void)
{
    return cfg.inQueueName.c_str();
}

const char *FMUQ_OutQueueName(void)
{
    return cfg.outQueueName.c_str();
}
