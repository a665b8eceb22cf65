// A rest-bus instance in a periodic job of its own: its receiving, mapping and sending run in
// the job's thread once per main-loop cycle, in the main loop's order, overlapping the models.
// The job works on copies of the quantities its map lines are bound to (a line bound to one of
// the instance's own quantities works on the job's own variable), the dictionary on copies of
// the instance's own quantities (signal values, states, cycle times, trigger flags), and the
// trigger conditions are evaluated by the main thread; the copies are exchanged only while the
// job rests (in RBSJob_Continue, after the job reported its cycle finished), so that the job and
// the models never share a variable within a cycle. Set up and removed in the main thread;
// the exchange allocates nothing.
#include "cosim/rbs/RBS_Internal.h"

#include "core/cycle/VKAsync.h"
#include "core/cycle/VKJob.h"
#include "core/dict/DataDict.h"
#include "core/expr/UDF.h"
#include "core/rt/SimCore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

struct tJobArgs {
    int (*Func)(tRBS *rbs, unsigned cycle);
    tRBS *RBS;
    struct tRBSJob *Job;
};

// One copy of a bound quantity: the job's cell and the direction of its exchange.
struct tCopy {
    tRBS_SigMap *Line;
    void *Var;    // the dictionary's variable
    bool ToDict;  // received: the job's value goes to the dictionary; sent: from it
    size_t Size;
    alignas(8) unsigned char Cell[8];
};

// One of the instance's own quantities: the job's variable and the dictionary's copy, with the
// value both had at the last exchange (what changed since decides the direction).
struct tState {
    void *JobVar;
    size_t Size;
    alignas(8) unsigned char Dict[8];
    alignas(8) unsigned char Last[8];
};

struct tRBSJob {
    tVKJob *Job = nullptr;
    unsigned Counter = 0;
    // The core's cycle its cycle was continued in, counted by the job itself: the rest bus's
    // clock in the job's thread (the core's count may move on while the job's cycle runs).
    uint64_t Cycle = 0;
    uint64_t ClockCycle = 0;
    bool Hold = false; // its cycle maps and sends nothing (set while it rests)
    tVKJobCallback *Cb[3] = {};
    tJobArgs Args[3] = {};
    std::vector<tCopy> Copies; // sized once, when the lines are bound
    bool Bound = false;
    std::deque<tState> States; // stable addresses: the dictionary points into them
    std::unordered_map<void *, size_t> StateOf;
    std::vector<tRBS_Trigger *> Triggers; // compiled ones, fed by the main thread
    bool Left = false; // the job's cycle was left running at the program's stop
};

tRBSJob *jobOf(const tRBS *r)
{
    return static_cast<tRBSJob *>(r->Job);
}

int inStep(tRBS *r, unsigned)
{
    tRBSJob *j = jobOf(r);
    j->ClockCycle = j->Cycle++;
    rbs_setJobCycle(j->ClockCycle);
    return RBS_In_rbs(r, ++j->Counter);
}

int outMapStep(tRBS *r, unsigned)
{
    rbs_setJobCycle(jobOf(r)->ClockCycle);
    return RBS_OutMap_rbs(r, jobOf(r)->Counter);
}

int outStep(tRBS *r, unsigned)
{
    rbs_setJobCycle(jobOf(r)->ClockCycle);
    return RBS_Out_rbs(r, jobOf(r)->Counter);
}

int32_t RBSJob_Func(void *args)
{
    auto *a = static_cast<tJobArgs *>(args);
    return a->Func(a->RBS, 0);
}

size_t sizeOfType(int type)
{
    switch (type) {
    case DDict_Char:
    case DDict_UChar: return 1;
    case DDict_Short:
    case DDict_UShort: return 2;
    case DDict_Int:
    case DDict_UInt:
    case DDict_Float: return 4;
    case DDict_Long:
    case DDict_ULong: return sizeof(long);
    default: return 8;
    }
}

// The instance's own quantities by the dictionary's copy: a line bound to one of them works on
// the job's variable itself.
using tOwnByCell = std::unordered_map<const void *, void *>;

void addCopies(tRBSJob *j, tRBS_SigMap **lines, int n, bool toDict, const tOwnByCell &own)
{
    for (int i = 0; i < n; ++i) {
        tRBS_SigMap *m = lines[i];
        if (m == nullptr || m->Entry == nullptr || m->Entry->Var == nullptr) continue;
        // A quantity of the instance itself (a received signal sent on, a sent signal fed from
        // a received one) is the job's own variable: the receive step writes it and the mapping
        // reads it in the same job cycle, as in the main loop, and the dictionary sees it at
        // the hand-over like every other own quantity. A copy of the dictionary's copy would
        // bring it a hand-over or two late.
        if (auto it = own.find(m->Entry->Var); it != own.end()) {
            m->JobVar = it->second;
            continue;
        }
        tCopy c{};
        c.Line = m;
        c.Var = m->Entry->Var;
        c.ToDict = toDict;
        c.Size = sizeOfType(m->Entry->Type);
        if (c.Size > sizeof c.Cell) continue;
        memcpy(c.Cell, c.Var, c.Size);
        j->Copies.push_back(c);
    }
}

void bindTriggers(tRBS *r, tRBSJob *j);
void refreshStates(tRBSJob *j);

// The copies of the bound lines, once the lines are bound (the job's first continuation):
// sent lines read from the dictionary, received and gateway lines write to it.
void bindCopies(tRBS *r, tRBSJob *j)
{
    j->Copies.clear();
    j->Copies.reserve(static_cast<size_t>(r->nTxMaps + r->nRxMaps + r->nGwMaps));
    tOwnByCell own;
    own.reserve(j->States.size());
    for (tState &st : j->States) own.emplace(st.Dict, st.JobVar);
    addCopies(j, r->TxMaps, r->nTxMaps, false, own);
    addCopies(j, r->RxMaps, r->nRxMaps, true, own);
    addCopies(j, r->GwMaps, r->nGwMaps, true, own);
    for (tCopy &c : j->Copies) c.Line->JobVar = c.Cell;
    bindTriggers(r, j);
    refreshStates(j);
    j->Bound = true;
}

void addTrigger(tRBSJob *j, tRBS_Trigger *t)
{
    if (t == nullptr || t->Compiled == nullptr) return;
    for (const tRBS_Trigger *k : j->Triggers)
        if (k == t) return;
    j->Triggers.push_back(t);
}

// The triggers of the sent frames or PDUs (those the cycle evaluates).
void bindTriggers(tRBS *r, tRBSJob *j)
{
    for (tRBS_Trigger *t : j->Triggers) t->Fed = 0;
    j->Triggers.clear();
    if (r->Flags & RBS_PDUMode) {
        for (int e = 0; e < r->nECUs; ++e) {
            tRBS_ECU *ecu = r->ECUs[e];
            if (!ecu->IsTx) continue;
            tRBS_PDU **list = ecu->GwPDUs != nullptr ? ecu->GwPDUs : ecu->PDUs;
            for (int i = 0; i < ecu->nPDUs; ++i)
                if (list[i] != nullptr) addTrigger(j, list[i]->Trigger);
        }
    } else {
        for (int i = 0; i < r->nTxFrames; ++i) addTrigger(j, r->TxFrames[i]->Trigger);
    }
}

// The dictionary's copies take the job's values (after the variables were set up).
void refreshStates(tRBSJob *j)
{
    for (tState &s : j->States) {
        memcpy(s.Dict, s.JobVar, s.Size);
        memcpy(s.Last, s.JobVar, s.Size);
    }
}

void exchange(tRBSJob *j)
{
    for (tCopy &c : j->Copies) {
        if (c.ToDict) memcpy(c.Var, c.Cell, c.Size);
        else memcpy(c.Cell, c.Var, c.Size);
    }
    for (tState &s : j->States) {
        if (memcmp(s.JobVar, s.Last, s.Size) != 0) {
            memcpy(s.Dict, s.JobVar, s.Size);
            memcpy(s.Last, s.JobVar, s.Size);
        } else if (memcmp(s.Dict, s.Last, s.Size) != 0) {
            memcpy(s.JobVar, s.Dict, s.Size);
            memcpy(s.Last, s.Dict, s.Size);
        }
    }
    // The conditions read the dictionary: evaluated here, their values handed to the job.
    for (tRBS_Trigger *t : j->Triggers) {
        double v = 0;
        if (UDF_Eval(t->Compiled, &v) == 0) t->FedValue = v != 0 ? 1 : 0;
        else t->FedValue = t->Value;
        t->Fed = 1;
    }
}

void unbind(tRBS *r, tRBSJob *j)
{
    for (tCopy &c : j->Copies)
        if (c.Line != nullptr) c.Line->JobVar = nullptr;
    // The lines bound to the instance's own variables have no copy.
    for (auto [lines, n] : {std::pair{r->TxMaps, r->nTxMaps}, {r->RxMaps, r->nRxMaps}, {r->GwMaps, r->nGwMaps}})
        for (int i = 0; i < n && lines != nullptr; ++i)
            if (lines[i] != nullptr) lines[i]->JobVar = nullptr;
    j->Copies.clear();
    j->Bound = false;
    for (tRBS_Trigger *t : j->Triggers) t->Fed = 0;
    j->Triggers.clear();
}

// Waits, without a limit, until the job's cycle has finished; at the program's stop only up to
// the stop's deadline (the job's delete then leaves it running).
void waitIdle(tRBSJob *j)
{
    tVKAsync *a = j->Job->async;
    while (!VKAsync_IsReady(a) && VKAsync_StopWait(a) == 0) VKAsync_Wait(a, 1000);
    // Collected only once finished: the collection itself waits as long as the job's timeout
    // says (without limit for -1), which would hold the stop past its deadline.
    if (VKAsync_IsReady(a)) VKJob_IsReady(j->Job, nullptr);
}

} // namespace

int RBSJob_IsEnabled(const tRBS *r)
{
    const tRBSJob *j = jobOf(r);
    return j != nullptr && j->Job != nullptr ? 1 : 0;
}

bool RBSJob_Destroy(tRBS *r)
{
    tRBSJob *j = jobOf(r);
    if (j == nullptr) return false;
    j->Left = false;
    if (j->Job != nullptr) {
        waitIdle(j); // its callbacks are taken away only while none runs
        for (tVKJobCallback *&cb : j->Cb) {
            if (cb != nullptr) VKJob_DeleteCallback(cb);
            cb = nullptr;
        }
        j->Left = VKJob_Delete(j->Job) == 1;
        j->Job = nullptr;
    }
    // A left cycle still writes through the lines' copy cells and reads the triggers' values.
    if (!j->Left) unbind(r, j);
    return j->Left;
}

bool RBSJob_IsLeft(const tRBS *r)
{
    const tRBSJob *j = jobOf(r);
    return j != nullptr && j->Left;
}

int RBSJob_Create(tRBS *r, tInfo *inf, const char *prefix)
{
    if (VKJob_IsEnabled(inf, prefix) == 0) {
        RBSJob_Free(r);
        return 0;
    }
    RBSJob_Destroy(r);
    char name[160];
    if (r->Prefix != nullptr && r->Prefix[0] != '\0') snprintf(name, sizeof name, "RBS.%s", r->Prefix);
    else snprintf(name, sizeof name, "RBS.%d", r->Index);
    tRBSJob *j = jobOf(r);
    const bool fresh = j == nullptr;
    if (fresh) j = new (std::nothrow) tRBSJob;
    if (j == nullptr) return -1;
    j->States.clear();
    j->StateOf.clear();
    r->Job = j;
    j->Args[0] = tJobArgs{inStep, r, j};
    j->Args[1] = tJobArgs{outMapStep, r, j};
    j->Args[2] = tJobArgs{outStep, r, j};
    j->Counter = static_cast<unsigned>(SimCore.CycleCount);
    j->Cycle = SimCore.CycleCount;
    j->Job = VKJob_New(inf, SimCore.DeltaT, name, prefix);
    bool ok = j->Job != nullptr;
    // Each job cycle receives, maps and sends, in the main loop's order, so that what arrives
    // in a cycle is sent on in that cycle. The job service runs its callbacks ordered by kind
    // (calculation, encoding, sending, receiving, decoding): a receive step of the receiving
    // kind would run after the sending and hand what it received to the next cycle. It goes
    // first as the job's calculation.
    const int kinds[3] = {VKJob_Calc, VKJob_Encode, VKJob_Send};
    const char *const names[3] = {"In", "OutMap", "Out"};
    for (int i = 0; i < 3 && ok; ++i) {
        j->Cb[i] = VKJob_AddCallback(j->Job, kinds[i], names[i], RBSJob_Func, &j->Args[i]);
        ok = j->Cb[i] != nullptr;
    }
    if (!ok) {
        RBSJob_Destroy(r);
        delete j;
        r->Job = nullptr;
        return -1;
    }
    return 1;
}

int RBSJob_Continue(tRBS *r)
{
    tRBSJob *j = jobOf(r);
    if (j == nullptr || j->Job == nullptr) return 0;
    int result = 0;
    if (VKJob_IsReady(j->Job, &result) == 1) {
        // The job rests: its received values go out, the values to send come in.
        if (!j->Bound) bindCopies(r, j);
        exchange(j);
        j->Hold = rbs_runStarting();
        VKJob_Continue(j->Job, SimCore.DeltaT);
    }
    return result;
}

tVKJob *RBSJob_Get(const tRBS *r)
{
    const tRBSJob *j = jobOf(r);
    return j != nullptr ? j->Job : nullptr;
}

void RBSJob_Bind(tRBS *r)
{
    if (tRBSJob *j = jobOf(r)) {
        unbind(r, j);
        if (j->Job != nullptr) bindCopies(r, j);
    }
}

void RBSJob_Free(tRBS *r)
{
    if (RBSJob_Destroy(r)) return; // the left cycle works on the record
    delete jobOf(r);
    r->Job = nullptr;
}

void *RBSJob_StateCell(tRBS *r, void *var, int type)
{
    tRBSJob *j = jobOf(r);
    if (j == nullptr || j->Job == nullptr || var == nullptr) return var;
    const size_t size = sizeOfType(type);
    if (size > sizeof(tState::Dict)) return var;
    if (auto it = j->StateOf.find(var); it != j->StateOf.end()) {
        tState &s = j->States[it->second];
        if (s.Size < size) s.Size = size;
        memcpy(s.Dict, var, s.Size);
        memcpy(s.Last, var, s.Size);
        return s.Dict;
    }
    tState s{};
    s.JobVar = var;
    s.Size = size;
    memcpy(s.Dict, var, size);
    memcpy(s.Last, var, size);
    j->States.push_back(s);
    j->StateOf.emplace(var, j->States.size() - 1);
    return j->States.back().Dict;
}

void RBSJob_RunStart(tRBS *r)
{
    tRBSJob *j = jobOf(r);
    if (j == nullptr || j->Job == nullptr) return;
    j->Counter = static_cast<unsigned>(SimCore.CycleCount);
    j->Cycle = SimCore.CycleCount;
    // A received value's copy held what came in the run before; the exchange would write it
    // into the dictionary again.
    for (tCopy &c : j->Copies) memcpy(c.Cell, c.Var, c.Size);
    if (j->Bound) refreshStates(j);
}

int RBSJob_Holds(const tRBS *r)
{
    const tRBSJob *j = jobOf(r);
    return j != nullptr && j->Hold ? 1 : 0;
}

int RBSJob_Quiesce(tRBS *r)
{
    tRBSJob *j = jobOf(r);
    if (j == nullptr || j->Job == nullptr) return 0;
    waitIdle(j);
    return 1;
}
