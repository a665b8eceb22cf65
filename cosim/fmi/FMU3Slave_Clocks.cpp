// The clocks of an FMI 3.0 instance: their set-up in the initialisation (thread kinds named after
// them with their priorities, fixed intervals, first activations), and for Scheduled Execution
// one worker per clock, made at New and woken by the per-cycle clock check for each activation of
// its model partition; the clock-update callback through which the FMU announces interval changes
// and ticks. A partition handed over in one check ends, and the outputs are read, in the next
// check, which waits for it (at most FMU.PartitionTimeout): what reaches the results depends on
// the clock times alone, not on the workers' pace. The check starts no thread and allocates
// nothing; what it shares with the workers is atomic, and the cells and the state are exchanged
// under the instance's cell mutex, so that one thread at a time writes them.
#include "cosim/fmi/FMU3Slave.h"

#include "core/rt/Log.h"
#include "core/rt/VKThread.h"

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

// The cell mutex of this thread's instance is held (the clock-update callback may come from
// inside a call made under it, in the same thread, and must not lock it again).
thread_local int HoldingCells = 0;
// The activation this thread (a clock's worker) runs, NULL outside one: a clock update from inside
// a partition counts from that partition's activation time.
thread_local const tFMU3Clock *Partition = nullptr;

void lockCells(tFMU3Slave *s)
{
    VKTh_MutexLock(&s->cellMutex);
    ++HoldingCells;
}
void unlockCells(tFMU3Slave *s)
{
    --HoldingCells;
    VKTh_MutexUnlock(&s->cellMutex);
}

// Time of a check rounded down to whole milliseconds; rounding of the summed cycle steps must
// not drop a whole millisecond.
double floorMs(double t)
{
    return std::floor(t * 1000 + 1e-6) / 1000;
}

fmi3Status setInterval(tFMU3Slave *s, void *arg)
{
    const tFMUClock *k = static_cast<const tFMUClock *>(arg);
    const fmi3ValueReference vr = k->vr;
    const fmi3Float64 interval = k->interval;
    return s->c.fmu->fmi3.SetIntervalDecimal(s->c.component, &vr, 1, &interval);
}

fmi3Status activate(tFMU3Slave *s, void *arg)
{
    const tFMU3Clock *k = static_cast<const tFMU3Clock *>(arg);
    return s->c.fmu->fmi3.ActivateModelPartition(s->c.component, k->clock->vr, k->activationTime);
}

// One activation, in the clock's worker.
void runActivation(tFMU3Clock *k)
{
    tFMU3Slave *s = k->slave;
    k->pending = 0;
    const unsigned vr = k->clock->vr;
    lockCells(s);
    fmu3_exchange(s, FMUVarClass_Input, vr, true);
    const bool allowed = fmi3_is_valid_call(s->c.fmiState, FMI3Call_ActivateModelPartition) != 0;
    unlockCells(s);
    // The partition runs without the lock: the check and the other partitions go on meanwhile.
    // Its state change is folded in under the lock, from the status alone.
    if (allowed) {
        fmu3_trace(s, "fmi3ActivateModelPartition");
        Partition = k;
        const fmi3Status st = activate(s, k);
        Partition = nullptr;
        lockCells(s);
        s->c.fmiState = fmi3StateMachine(s->c.fmiState, FMI3Call_ActivateModelPartition, st, s->afterInit);
        unlockCells(s);
    }
    k->activations++;
    if (k->cancel) {
        if (_FMUDebug) fmu_Debug("Thread for clock: %u cancelled!\n", vr);
        k->cancel = 0;
    } else {
        // Its outputs are the next check's to read, when no partition runs.
        k->lastActivation = k->activationTime;
        if (k->clock->clockKind == 1)
            k->nextActivation =
                k->clock->interval > 0 ? k->activationTime + k->clock->interval : k->activationTime - 1;
        else
            k->nextActivation = -1;
    }
    k->running = 0;
    VKTh_SemSignal(&k->done); // after running: a check that took it may start the clock again
}

void *clockWorker(void *arg)
{
    auto *k = static_cast<tFMU3Clock *>(arg);
    for (;;) {
        VKTh_SemWait(&k->wake);
        if (k->quit) break;
        if (k->pending) runActivation(k);
    }
    k->alive = 0;
    return nullptr;
}

// Hands an activation to the clock's worker; false when there is no worker (reported).
bool startActivation(tFMU3Slave *s, tFMU3Clock *k, double activationTime)
{
    if (!k->alive) {
        LogErrF(EC_General, "Can't create %d thread (returns %d, %s)", k->threadKind, -1, "no worker");
        return false;
    }
    k->activationTime = activationTime;
    k->pending = 1;
    k->running = 1;
    k->awaiting = 1;
    if (_FMUDebug) fmu_Debug("Creating thread for clock: %u, time: %f\n", k->clock->vr, s->c.time);
    VKTh_SemSignal(&k->wake);
    return true;
}

// The priority of clock i, -1 when neither it nor any clock along its references has one.
int priorityOf(const tFMU *fmu, int i, std::vector<char> &visiting)
{
    const tFMUClock &k = fmu->clocks[i];
    if (k.priority >= 0) return k.priority;
    if (visiting[i]) return -1; // a cycle: no priority
    visiting[i] = 1;
    int result = -1;
    for (int r = 0; r < k.nClocks; ++r)
        for (size_t j = 0; j < fmu->clocks.size(); ++j) {
            if (fmu->clocks[j].vr != k.clocks[r]) continue;
            const int p = priorityOf(fmu, (int)j, visiting);
            if (p >= 0) result = p + 1;
        }
    visiting[i] = 0;
    return result;
}

} // namespace

int fmu3_clock_priority(const tFMU *fmu, int i)
{
    std::vector<char> visiting(fmu->clocks.size(), 0);
    const int p = priorityOf(fmu, i, visiting);
    return p >= 0 ? p : 100;
}

int fmu3_native_priority(int priority)
{
    // FMI priorities count up from 0, the most urgent; a thread's takes five levels of the
    // system's scale (any other value would keep the worker from starting).
    return priority <= 0 ? 2 : priority == 1 ? 1 : priority < 100 ? 0 : -1;
}

int fmu3_clocks_setup(tFMU3Slave *s)
{
    const tFMU *fmu = s->c.fmu;
    if (fmu->clocks.empty()) return 0;
    s->nClocks = (int)fmu->clocks.size();
    s->clocks = new (std::nothrow) tFMU3Clock[s->nClocks]();
    if (s->clocks == nullptr) {
        s->nClocks = 0;
        return -1;
    }
    for (int i = 0; i < s->nClocks; ++i) {
        tFMU3Clock &k = s->clocks[i];
        k.clock = &fmu->clocks[i];
        k.slave = s;
        k.threadId = -1;
        k.nextActivation = -1;
        k.lastActivation = -1;
        k.threadKind = VKTh_Define(k.clock->name.c_str());
        k.priority = fmu3_clock_priority(fmu, i);
        if (k.threadKind >= 0) VKTh_AttribSet(k.threadKind, 2, fmu3_native_priority(k.priority));
    }
    for (int i = 0; i < s->nClocks; ++i) {
        tFMU3Clock &k = s->clocks[i];
        const tFMUClock &c = *k.clock;
        if (c.clockKind == 3) continue; // runs when its input ticks
        if (c.intervalVariability == FMUInterval_Fixed && c.interval > 0)
            fmu3_call(s, FMI3Call_SetIntervalDecimal, "fmi3SetIntervalDecimal", setInterval,
                      const_cast<tFMUClock *>(&c));
        if (s->c.fmiState != FMI3_InitializationMode) {
            LogErrF(EC_Init, "Error during clock_init\n");
            return -1;
        }
        k.nextActivation = c.clockKind == 2 ? -1.0 : c.shift > 0 ? c.shift : 0.0;
    }
    return 0;
}

namespace {

// Whether a triggered input clock's link reads what the instance itself writes after its inputs
// (a quantity of its dictionary links or its output program, an interface variable of its
// interface links): such a link delivers in a check what the check before wrote.
bool tickedByOwnOutputs(const tFMU2Slave &c, unsigned vr)
{
    for (int i = 0; i < c.nInLinks; ++i) {
        const tFMULink &l = c.inLinks[i];
        const auto *cell = static_cast<const tFMUSlaveVar *>(l.dst);
        if (cell->var->type != FMUType_Clock || cell->var->vr != vr) continue;
        if (l.type == FMULink_DDict)
            for (int j = 0; j < c.nDDictLinks; ++j)
                if (c.ddictLinks[j].dst == l.src.entry) return true;
        if (l.type == FMULink_IFVar)
            for (int j = 0; j < c.nIFLinks; ++j)
                if (c.ifLinks[j].dst == l.src.ifVar) return true;
    }
    return false;
}

} // namespace

int fmu3_clocks_start(tFMU3Slave *s)
{
    for (int i = 0; i < s->nClocks; ++i) {
        tFMU3Clock &k = s->clocks[i];
        const tFMUClock &c = *k.clock;
        k.tickDelayed = c.clockKind == 3 && c.causality == FMUCaus3_Input && tickedByOwnOutputs(s->c, c.vr);
        int rc = -1;
        if (k.threadKind >= 0 && VKTh_SemCreate(&k.wake, 0) == 0 && VKTh_SemCreate(&k.done, 0) == 0) {
            VKTh_AttribSet(k.threadKind, 5, 1); // the kind's threads run beside the cycle
            k.threadId = VKTh_AddInst(k.threadKind, nullptr);
            k.alive = 1;
            rc = k.threadId >= 0 ? VKTh_Create2(k.threadId, clockWorker, &k) : -1;
            if (rc != 0) k.alive = 0;
        }
        if (rc != 0) {
            LogErrF(EC_General, "Can't create %d thread (returns %d, %s)", k.threadKind, rc, strerror(errno));
            return -1;
        }
    }
    return 0;
}

int fmu3_clocks_stop(tFMU3Slave *s)
{
    int rc = 0;
    for (int i = 0; i < s->nClocks; ++i) {
        tFMU3Clock &k = s->clocks[i];
        if (!k.alive) continue;
        if (k.running) k.cancel = 1;
        k.quit = 1;
        VKTh_SemSignal(&k.wake);
        // Asked every 50 ms, for at most 5 s.
        for (int waited = 0; k.alive && waited < 100; ++waited) usleep(50000);
        if (k.alive) {
            LogErrF(EC_General, "FMU '%s': The partition of clock '%s' still runs after 5 s; the instance is "
                    "not freed", s->c.instanceName, k.clock->name.c_str());
            rc = -1;
        }
    }
    return rc;
}

void fmu3_clocks_free(tFMU3Slave *s)
{
    for (int i = 0; i < s->nClocks; ++i) {
        tFMU3Clock &k = s->clocks[i];
        if (k.threadId >= 0) VKTh_DelInst(k.threadId);
        if (k.wake != nullptr) VKTh_SemDestroy(&k.wake);
        if (k.done != nullptr) VKTh_SemDestroy(&k.done);
    }
    delete[] s->clocks;
    s->clocks = nullptr;
    s->nClocks = 0;
}

namespace {

// The ends of the activations handed over in the check before, waited for at most the
// partition's time-out (a partition past it is warned of and taken when it has ended).
void awaitPartitions(tFMU3Slave *s)
{
    for (int i = 0; i < s->nClocks; ++i) {
        tFMU3Clock &k = s->clocks[i];
        if (k.awaiting == 0) continue;
        if (VKTh_SemTryWait(&k.done) == 0) {
            k.awaiting = 0;
            continue;
        }
        if (k.awaiting == 2) continue;
        if (VKTh_SemTimedWait(&k.done, (uint32_t)(s->partitionTimeout * 1e6)) == 0) {
            k.awaiting = 0;
            continue;
        }
        k.awaiting = 2;
        LogWarnF(EC_Sim,
                 "FMU '%s': The partition of clock '%s' activated at %gs has not ended within %gs "
                 "(FMU.PartitionTimeout); its outputs reach the results when it has",
                 s->c.instanceName, k.clock->name.c_str(), k.activationTime, s->partitionTimeout);
    }
}

// The activations due in a check at the instance's time: ticked triggered inputs and periodic or
// countdown clocks whose time has come, none while the time stands. -1 when a worker is missing.
int startDue(tFMU3Slave *s, bool moves)
{
    const double t = s->c.time;
    int rc = 0;
    for (int i = 0; i < s->nClocks && rc == 0; ++i) {
        tFMU3Clock &k = s->clocks[i];
        const tFMUClock &c = *k.clock;
        if (c.clockKind == 3) {
            if (c.causality != FMUCaus3_Input) continue;
            // A tick a link wrote is consumed, whether it starts an activation or one runs.
            bool ticked = false;
            lockCells(s);
            for (int j = 0; j < s->c.nClassVars[FMUVarClass_Input]; ++j) {
                tFMUSlaveVar &v = s->c.classVars[FMUVarClass_Input][j];
                if (v.var->type != FMUType_Clock || v.var->vr != c.vr || v.value.u8 != 1) continue;
                v.value.u8 = 0;
                ticked = true;
            }
            unlockCells(s);
            // A tick counts by the time it was written: one the time stood for (the start cycles,
            // a pause, the end) starts nothing, also when the instance's own outputs deliver it
            // a check late, once the time moves; one written while it moved starts its partition
            // at the first check the time moves in (at the same instance time).
            const bool written = k.tickDelayed && s->lastCheckMoved >= 0 ? s->lastCheckMoved == 1 : moves;
            if (ticked && written && !moves) k.tickKept = 1;
            if (!moves || !((ticked && written) || k.tickKept)) continue;
            k.tickKept = 0;
            for (int j = 0; j < s->nClocks; ++j)
                if (s->clocks[j].clock->vr == c.vr && s->clocks[j].awaiting == 0 && !s->clocks[j].running &&
                    !startActivation(s, &s->clocks[j], t))
                    rc = -1;
            continue;
        }
        const double next = k.nextActivation;
        if (moves && next != -1 && t + 1e-9 >= next && k.awaiting == 0 && !k.running &&
            !startActivation(s, &k, floorMs(t)))
            rc = -1;
    }
    return rc;
}

} // namespace

int FMU3Slave_ClockCheck(tFMUSlave *head, double dt, void *ifBase)
{
    auto *s = reinterpret_cast<tFMU3Slave *>(head);
    // While the simulation time stands (the static start, the start cycles, the end phases) no
    // clock is due and no model time passes: the inputs and outputs are exchanged, and a tick
    // written meanwhile is consumed without an activation, so that the clocks tick as they would
    // if the check ran in state Simulate alone.
    const bool moves = fmu_time_moves(dt);
    if (!s->c.terminated) {
        // The partitions of the check before end first, and the outputs are read while none
        // runs: they are those of every activation before this check's time.
        awaitPartitions(s);
        lockCells(s);
        int err = fmu3_exchange(s, FMUVarClass_Output, 0, false);
        if (err == 0) err = fmu3_set_inputs(s, ifBase);
        unlockCells(s);
        if (err != 0 || startDue(s, moves) != 0) return -1;
    }
    if (moves) s->c.time += dt;
    s->clockTime = s->c.time;
    s->lastCheckMoved = moves ? 1 : 0;
    return fmu3_forward_outputs(s, ifBase);
}

void fmu3_callback_clock_update(fmi3InstanceEnvironment env)
{
    if (env == nullptr) return;
    auto *s = static_cast<tFMU3Slave *>(env);
    const tFMU *fmu = s->c.fmu;
    const tFMI3Funcs &f = fmu->fmi3;
    // The state and the output cells are the check's and the workers' too.
    const bool lock = HoldingCells == 0 && s->cellMutex != nullptr;
    if (lock) lockCells(s);
    // An interval counts from the time the announcing partition was activated at (however far its
    // run has come), else from the instance's time.
    const double base = Partition != nullptr && Partition->slave == s ? Partition->activationTime : s->clockTime.load();
    // Every clock of each list, not only its first (which would lose the others' changes).
    constexpr size_t Room = 64;
    const size_t nChanging = std::min(fmu->changingClockVR.size(), Room);
    if (fmi3_is_valid_call(s->c.fmiState, FMI3Call_GetIntervalDecimal)) {
        fmi3Float64 intervals[Room] = {};
        fmi3IntervalQualifier qualifiers[Room] = {};
        fmu3_trace(s, "fmi3GetIntervalDecimal");
        const fmi3Status st = f.GetIntervalDecimal(s->c.component, fmu->changingClockVR.data(), nChanging,
                                                   intervals, qualifiers);
        s->c.fmiState = fmi3StateMachine(s->c.fmiState, FMI3Call_GetIntervalDecimal, st, s->afterInit);
        if (st <= fmi3Warning)
            for (size_t n = 0; n < nChanging; ++n) {
                if (qualifiers[n] != fmi3IntervalChanged) continue;
                for (int i = 0; i < s->nClocks; ++i)
                    if (s->clocks[i].clock->vr == fmu->changingClockVR[n])
                        s->clocks[i].nextActivation = base + intervals[n];
            }
    }
    const size_t nOut = std::min(fmu->triggeredOutClockVR.size(), Room);
    if (nOut > 0 && fmi3_is_valid_call(s->c.fmiState, FMI3Call_GetClock)) {
        fmi3Clock ticks[Room] = {};
        fmu3_trace(s, "fmi3GetClock");
        const fmi3Status st = f.GetClock(s->c.component, fmu->triggeredOutClockVR.data(), nOut, ticks);
        s->c.fmiState = fmi3StateMachine(s->c.fmiState, FMI3Call_GetClock, st, s->afterInit);
        if (st <= fmi3Warning)
            for (size_t n = 0; n < nOut; ++n) {
                if (!ticks[n]) continue;
                for (int j = 0; j < s->c.nClassVars[FMUVarClass_Output]; ++j) {
                    tFMUSlaveVar &v = s->c.classVars[FMUVarClass_Output][j];
                    if (v.var->type == FMUType_Clock && v.var->vr == fmu->triggeredOutClockVR[n]) v.value.u8 = 1;
                }
            }
    }
    if (lock) unlockCells(s);
}
