// The rest bus at the start of each test run: every instance's run-time state goes back to what
// the program's start-up left when it had started the instance (the end-to-end and rolling
// counters, the schedule and the rest-bus clock, the TxMode and container timers, signal values
// and states, received frames, triggers, the instance's own quantities), so that a run finds
// the instances as a fresh program does; while the run's start builds the models before that,
// the instances send nothing. The bus, its interfaces and the secured PDUs' freshness run on
// through the program's life. Main thread: the start-up keeps the values, the first cycle of a
// run's simulation start puts them back; that allocates nothing.
#include "cosim/rbs/RBS_Internal.h"
#include "cosim/rbs/RBS_SecOC.h"

#include "core/rt/SimCore.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

// The run-time fields of one instance that its configuration, its hooks and its start set, in
// the order of one walk over its objects: written once when the instance has started, read back
// by the same walk at each test run's start.
struct tKept {
    std::vector<unsigned char> Bytes;
    size_t At = 0;
    bool Write = true;

    void field(void *p, size_t n)
    {
        if (Write) {
            const auto *b = static_cast<const unsigned char *>(p);
            Bytes.insert(Bytes.end(), b, b + n);
        } else if (At + n <= Bytes.size()) {
            memcpy(p, Bytes.data() + At, n);
            At += n;
        }
    }
    template <typename T> void field(T &v) { field(&v, sizeof v); }
};

std::unique_ptr<tKept> Kept[RBS_nMax];

tKept *keptOf(const tRBS *r)
{
    const int i = rbs_indexOf(r);
    return i >= 0 ? Kept[i].get() : nullptr;
}

bool pduMode(const tRBS *r)
{
    return (r->Flags & RBS_PDUMode) != 0;
}

// A trigger as before its first evaluation (a shared one is met once per user).
void clearTrigger(tRBS_Trigger *t)
{
    if (t == nullptr) return;
    t->Value = t->Prev = t->Pending = 0;
    t->FedValue = 0;
}

void signal(tKept &k, tRBS_Sig *s)
{
    if (s == nullptr) return;
    k.field(s->State);
    k.field(s->RawValue);
    if (s->Value != nullptr) k.field(s->Value->Value);
}

void signals(tKept &k, void **items, int n)
{
    for (int i = 0; items != nullptr && i < n; ++i) signal(k, static_cast<tRBS_Sig *>(items[i]));
}

void pdu(tKept &k, tRBS_PDU *p)
{
    if (p == nullptr) return;
    k.field(p->State);
    k.field(p->CycleTime);
    k.field(p->Countdown);
    if (p->Data != nullptr && p->Length > 0) k.field(p->Data, static_cast<size_t>(p->Length));
    if (p->Kind == RBS_PDUMultiplexed) signals(k, reinterpret_cast<void **>(p->MuxSignals), p->nMuxSignals);
    else if (p->Kind != RBS_PDUContainer) signals(k, p->Children, p->nChildren);
    if (k.Write) return;
    p->LastSendTime = 0;
    p->DataRdy = 0;
    p->PosInCont = -1;
    if (p->Kind == RBS_PDUContainer) {
        RBS_RemPosInCont(p);
        p->UsedLength = 0;
        p->SendFlag = p->Armed = 0;
    }
    clearTrigger(p->Trigger);
}

void frame(tKept &k, const tRBS *r, tRBS_Frame *f)
{
    if (f == nullptr) return;
    // Its timing as the start-up left it, also where user code set another since.
    k.field(f->Cyclic);
    k.field(f->CycleTime);
    k.field(f->CycleTimeCfg);
    k.field(f->CycleOffset);
    k.field(f->SendOffset);
    k.field(f->SendOffsetCfg);
    k.field(f->EthSendOffset);
    k.field(f->EthSendOffsetCfg);
    k.field(f->IfIndex);
    k.field(f->RxLength);
    k.field(f->Data);
    if (!pduMode(r)) {
        signals(k, f->Items, f->nItems);
        signals(k, f->GwItems, f->nItems);
    }
    if (k.Write) return;
    f->DataReady = 0;
    f->RxThisCycle = 0;
    f->LastSendTime = 0;
    f->nBadLength = 0;
    f->BadLengthWarned = 0;
    clearTrigger(f->Trigger);
}

// The walk: the ECUs with the PDUs they own, then the frames with the signals of signal mode.
void walk(tKept &k, tRBS *r)
{
    for (int e = 0; e < r->nECUs; ++e) {
        tRBS_ECU *ecu = r->ECUs[e];
        if (ecu == nullptr) continue;
        // The state alone, not the state last seen: the input step sees the change as it sees
        // the user's, so that an ECU switched off by its return to the start-up state restarts
        // its secured PDUs' synchronisation when it is switched on again.
        k.field(ecu->State);
        for (int i = 0; i < ecu->nPDUs; ++i) {
            if (ecu->PDUs != nullptr) pdu(k, ecu->PDUs[i]);
            if (ecu->GwPDUs != nullptr) pdu(k, ecu->GwPDUs[i]);
        }
    }
    for (int i = 0; i < r->nTxFrames; ++i) frame(k, r, r->TxFrames[i]);
    for (int i = 0; i < r->nRxFrames; ++i) frame(k, r, r->RxFrames[i]);
}

void restartCounters(tRBS_SigMap **maps, int n)
{
    for (int i = 0; maps != nullptr && i < n; ++i)
        if (maps[i] != nullptr) rbs_startCounter(maps[i]);
}

void runStart(tRBS *r, double clockShift)
{
    tKept *k = keptOf(r);
    if (k == nullptr) return;
    // A job's cycle ends before the instance's variables change under it.
    RBSJob_Quiesce(r);
    k->Write = false;
    k->At = 0;
    walk(*k, r);
    // As the start-up's start left it: requested and applied at the input step of this cycle.
    r->ReqState = RBS_StateRunning;
    r->nShortFrames = 0;
    r->nSecOCFailures = 0;
    r->PlaceFullWarned = 0;
    restartCounters(r->TxMaps, r->nTxMaps);
    restartCounters(r->RxMaps, r->nRxMaps);
    restartCounters(r->GwMaps, r->nGwMaps);
    rbs_secocRunStart(r, clockShift);
    RBSJob_RunStart(r);
}

} // namespace

void rbs_runKeep(tRBS *r)
{
    const int i = rbs_indexOf(r);
    if (i < 0) return;
    // Without the memory for it the instance keeps what the runs leave (no run's start resets it).
    try {
        auto k = std::make_unique<tKept>();
        walk(*k, r);
        Kept[i] = std::move(k);
    } catch (const std::bad_alloc &) {
        Kept[i].reset();
    }
}

void rbs_runForget(tRBS *r)
{
    const int i = rbs_indexOf(r);
    if (i >= 0) Kept[i].reset();
}

bool rbs_runStarting(void)
{
    return SimCore.State >= SCState_Start && SimCore.State <= SCState_StartWaitAnim;
}

int rbs_holdsSending(const tRBS *r)
{
    return RBSJob_IsEnabled(r) ? RBSJob_Holds(r) : rbs_runStarting();
}

void rbs_runStartDue(void)
{
    if (SimCore.State != SCState_StartSim || rbsMod.RunStartNo == SimCore.StartNo) return;
    rbsMod.RunStartNo = SimCore.StartNo;
    // The rest-bus clock and the schedule count from this cycle on.
    const uint64_t was = rbsMod.RunCycle0;
    rbsMod.RunCycle0 = SimCore.CycleCount;
    const double shift = static_cast<double>(rbsMod.RunCycle0 - was) * SimCore.DeltaT;
    for (int i = 0; i < nRBS; ++i) runStart(&RBS[i], shift);
}
