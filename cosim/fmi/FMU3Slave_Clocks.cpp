// The clocks of an FMI 3.0 instance: their set-up in the initialisation (thread kinds named after
// them with their priorities, fixed intervals, first activations), and for Scheduled Execution
// one worker per clock, made at New and woken by the per-cycle clock check for each activation of
// its model partition; the clock-update callback through which the FMU announces interval changes
// and ticks. The check starts no thread and allocates nothing; what it shares with the workers
// is atomic, and the cells and the state are exchanged under the instance's cell mutex, so that
// one thread at a time writes them.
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
        const fmi3Status st = activate(s, k);
        lockCells(s);
        s->c.fmiState = fmi3StateMachine(s->c.fmiState, FMI3Call_ActivateModelPartition, st, s->afterInit);
        unlockCells(s);
    }
    k->activations++;
    if (k->cancel) {
        if (_FMUDebug) fmu_Debug("Thread for clock: %u cancelled!\n", vr);
        k->cancel = 0;
        k->running = 0;
        return;
    }
    lockCells(s);
    fmu3_exchange(s, FMUVarClass_Output, vr, false);
    unlockCells(s);
    k->lastActivation = k->activationTime;
    if (k->clock->clockKind == 1)
        k->nextActivation = k->clock->interval > 0 ? k->activationTime + k->clock->interval : k->activationTime - 1;
    else
        k->nextActivation = -1;
    k->running = 0;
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

int fmu3_clocks_start(tFMU3Slave *s)
{
    for (int i = 0; i < s->nClocks; ++i) {
        tFMU3Clock &k = s->clocks[i];
        int rc = -1;
        if (k.threadKind >= 0 && VKTh_SemCreate(&k.wake, 0) == 0) {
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
    }
    delete[] s->clocks;
    s->clocks = nullptr;
    s->nClocks = 0;
}

int FMU3Slave_ClockCheck(tFMUSlave *head, double dt, void *ifBase)
{
    auto *s = reinterpret_cast<tFMU3Slave *>(head);
    const bool live = !s->c.terminated;
    // While the simulation time stands (the static start, the start cycles, the end phases) no
    // clock is due and no model time passes: the inputs and outputs are exchanged, and a tick a
    // link writes meanwhile is consumed without an activation, so that the clocks tick as they
    // would if the check ran in state Simulate alone.
    const bool moves = fmu_time_moves(dt);
    int rc = 0;
    if (live) {
        lockCells(s);
        rc = fmu3_set_inputs(s, ifBase);
        unlockCells(s);
        if (rc != 0) return -1;
        const double t = s->c.time;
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
                if (!ticked || !moves) continue;
                for (int j = 0; j < s->nClocks; ++j)
                    if (s->clocks[j].clock->vr == c.vr && !s->clocks[j].running &&
                        !startActivation(s, &s->clocks[j], t))
                        rc = -1;
                continue;
            }
            const double next = k.nextActivation;
            if (moves && next != -1 && t + 1e-9 >= next && !k.running &&
                !startActivation(s, &k, floorMs(t)))
                rc = -1;
        }
        if (rc != 0) return -1;
    }
    if (moves) s->c.time += dt;
    s->clockTime = s->c.time;
    if (live) {
        lockCells(s);
        const int err = fmu3_exchange(s, FMUVarClass_Output, 0, false);
        unlockCells(s);
        if (err != 0) return -1;
    }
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
                        s->clocks[i].nextActivation = s->clockTime + intervals[n];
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
