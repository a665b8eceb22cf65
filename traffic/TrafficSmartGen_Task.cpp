// Smart traffic generator, tasks and synchronisation: the pending list, the hand-over of a task
// to the worker thread (or to the next cycle without worker), and the application of its result
// a fixed simulated delay after its start, so that results do not depend on the worker's speed.
// The cycle allocates nothing and takes no lock: the worker's state word is an atomic hand-over,
// and the simulation sleeps on the worker's semaphore only for a result that is due while its
// task still runs (BlockSim).
#include "traffic/TrafficSmartGen.h"
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/SysTime.h"
#include "core/rt/VKThread.h"
#include "driver/env/Environment.h"
#include "traffic/Traffic_Internal.h"
#include "vehicle/Vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr double SyncTol = 1e-5; // tolerance of the delay [s]

// Results of a task's preparation.
enum { SGPrep_Start = 0, SGPrep_Nothing = 1 };

bool isTask(int state)
{
    return state >= SGTask_UpdOLR && state <= SGTask_RouteChange;
}

int readState(tSmartGenGlob *gen)
{
    return gen->thread->state.load(std::memory_order_acquire);
}

void writeState(tSmartGenGlob *gen, int state)
{
    gen->thread->state.store(state, std::memory_order_release);
}

// At most SmartGen_nDeleteMax objects of the bin list move into the delete list.
void binToDelete(tSmartGenGlob *gen)
{
    int n = gen->nBin < SmartGen_nDeleteMax - gen->nDelete ? gen->nBin : SmartGen_nDeleteMax - gen->nDelete;
    if (n <= 0) return;
    std::memcpy(gen->deleteList + gen->nDelete, gen->binList, sizeof(tTrfObjPair) * static_cast<size_t>(n));
    gen->nDelete += n;
    std::memmove(gen->binList, gen->binList + n, sizeof(tTrfObjPair) * static_cast<size_t>(gen->nBin - n));
    std::memset(gen->binList + gen->nBin - n, 0, sizeof(tTrfObjPair) * static_cast<size_t>(n));
    gen->nBin -= n;
}

// The worker: one task per "start" signal until quit.
void *threadFunc(void *arg)
{
    auto *th = static_cast<tSmartGenThread *>(arg);
    for (;;) {
        VKTh_SemWait(&th->start);
        if (th->quit.load(std::memory_order_acquire)) break;
        const int state = th->state.load(std::memory_order_acquire);
        // A stray signal after a finished task, or nothing handed over.
        if (!isTask(state)) continue;
        const int rc = th->task(th->gen, state);
        th->state.store(rc >= 0 ? SGState_Finished : SGState_Failed, std::memory_order_seq_cst);
        if (th->blockSim && th->simWaits.exchange(0, std::memory_order_seq_cst) == 1) VKTh_SemSignal(&th->done);
    }
    VKTh_SemSignal(&th->exited);
    VKTh_Exit(VKTh_TrfSmartGen);
}

// Under blockSim: returns once the handed-over task has ended, sleeping on "done" only while it
// runs. Either the worker finds the raised flag after its state write and signals, or this side
// finds the state written and takes the flag back itself; when the worker took it first, its
// signal is on the way and is consumed here.
void waitForWorker(tSmartGenThread *th)
{
    th->simWaits.store(1, std::memory_order_seq_cst);
    if (isTask(th->state.load(std::memory_order_seq_cst)) || th->simWaits.exchange(0, std::memory_order_seq_cst) == 0)
        VKTh_SemWait(&th->done);
}

} // namespace

void smartGen_QueueTask(tSmartGenGlob *gen, int task)
{
    if (task == SGTask_RouteChange) {
        // A route change discards everything else.
        std::memset(gen->pending, 0, sizeof gen->pending);
        gen->pending[0] = task;
        gen->nPending = 1;
        return;
    }
    for (int i = 0; i < gen->nPending; i++)
        if (gen->pending[i] == task) return;
    if (gen->nPending < SmartGen_nPendingMax) gen->pending[gen->nPending++] = task;
}

double smartGen_TaskDelay(const tSmartGenGlob *gen, int task)
{
    switch (task) {
    case SGTask_UpdOLR: return gen->tSync[0];
    case SGTask_GenObj: return gen->tSync[1];
    case SGTask_FillEmptySrc: return gen->tSync[2];
    case SGTask_RouteChange: return gen->tSync[3];
    default: return 0;
    }
}

int smartGen_TaskCycle(tSmartGenGlob *gen, double t)
{
    tSmartGenThread *th = gen->thread;
    if (th == nullptr) return 0;
    const double delay = smartGen_TaskDelay(gen, gen->curTask);
    const bool due = t - gen->tStart >= delay - SyncTol;
    int state = readState(gen);
    // A task whose delay has come is taken over now: this cycle waits for it where it must.
    if (due && state != SGState_Idle) gen->resultCycle = SimCore.CycleCount;

    // Hand-back from the preparation side.
    if (!gen->multiThread) {
        // The task started last cycle runs here; a failing one stays and runs again.
        if (state != SGState_Idle && state != SGState_Results && gen->taskFunc(gen, state) >= 0)
            state = SGState_Results;
        writeState(gen, state);
    } else {
        if (gen->blockSim && isTask(state) && due) {
            waitForWorker(th); // the simulation waits for the worker
            state = readState(gen);
        }
        if (state == SGState_Finished || state == SGState_Failed) {
            if (state == SGState_Finished && t - gen->tStart > delay + SyncTol) {
                if (gen->nSyncViolations++ == 0)
                    LogWarnF(EC_Sim, "Smart Traffic Generator: Synchronization time violation at t=%.3f. "
                                     "Reproducibility cannot be ensured.\n", t);
            }
            state = SGState_Results;
            writeState(gen, state);
        }
    }

    // Results at their delay.
    if (state == SGState_Results && due) {
        gen->nResults++;
        if (gen->applyFunc != nullptr) gen->applyFunc(gen, gen->curTask);
        std::memset(gen->deleteList, 0, sizeof(tTrfObjPair) * static_cast<size_t>(gen->nDelete));
        gen->nDelete = 0;
        state = SGState_Idle;
        writeState(gen, state);
    }

    // Objects taken out of the simulation leave the lists while no task runs.
    smartGen_RemoveDisabled(gen, state == SGState_Idle);

    // Start of the next pending task.
    if (state != SGState_Idle || gen->nPending == 0) return 0;
    const int task = gen->pending[0];
    std::memmove(gen->pending, gen->pending + 1, sizeof(int) * (SmartGen_nPendingMax - 1));
    gen->pending[SmartGen_nPendingMax - 1] = 0;
    gen->nPending--;
    gen->tStart = t;
    // Every task works with the swarm density as it is now (settable while the test run runs).
    if (gen->swarmOn) gen->densityPrep = smartGen_DensityRatio(gen->densitySim);
    const int prep = gen->prepFunc != nullptr ? gen->prepFunc(gen, task) : SGPrep_Start;
    // A task that cannot be prepared is not handed over: it would work on stale inputs.
    if (prep < 0) return -1;
    // Clearing sources runs at once in the preparation; nothing to fill goes straight back.
    if (task == SGTask_ClearSrc || prep == SGPrep_Nothing) return 0;
    binToDelete(gen);
    gen->curTask = task;
    writeState(gen, task);
    if (gen->multiThread) VKTh_SemSignal(&th->start);
    return 0;
}

int traffic_SmartGen_CalcTask(tSmartGenGlob *gen, int task)
{
    if (task != SGTask_UpdOLR && task != SGTask_GenObj && task != SGTask_FillEmptySrc && task != SGTask_RouteChange)
        return 0;
    // The objects left behind are freed here, beside the simulation, before the task's work.
    for (int i = 0; i < gen->nDelete && gen->deleteList[i].Pub != nullptr; i++) {
        smartGen_FreeObj(gen, gen->deleteList[i].Pub, gen->deleteList[i].Priv);
        gen->deleteList[i] = {};
    }
    if ((task == SGTask_UpdOLR || task == SGTask_RouteChange) && gen->olr != nullptr && gen->olrNew != nullptr) {
        // The range moved on with the ego (after a route change built anew on the new route),
        // then its new stretches.
        const double wall = SysGetTime();
        const int rc0 = task == SGTask_UpdOLR
                            ? Traffic_OLR_Update(gen->road, gen->prepRoute, gen->prepS, gen->prepAheadMin,
                                                 gen->prepAheadMax, gen->prepBehindMin, gen->prepBehindMax,
                                                 gen->sideAlong, EC_Sim, gen->olr, gen->olrNew)
                            : Traffic_OLR_Build(gen->road, gen->prepRoute, gen->prepS, gen->prepAheadMax,
                                                gen->prepBehindMin, gen->sideAlong, EC_Sim, gen->olrNew);
        if (rc0 < 0) return -1;
        smartGen_RangeDensities(gen, gen->olrNew);
        const int rc = smartGen_FillNewStretches(gen, 1);
        (task == SGTask_UpdOLR ? gen->tUpdOLR : gen->tRouteChange) = SysGetTime() - wall;
        return rc < 0 ? -1 : 0;
    }
    if (task == SGTask_GenObj) {
        const double wall = SysGetTime();
        const int rc = smartGen_GenSourceObjs(gen);
        gen->tGenObj = SysGetTime() - wall;
        return rc;
    }
    if (task == SGTask_FillEmptySrc) {
        const double wall = SysGetTime();
        const int rc = smartGen_FillBorders(gen);
        gen->tFillEmptySrc = SysGetTime() - wall;
        return rc < 0 ? -1 : 0;
    }
    return 0;
}

int smartGen_WorkerStart(tSmartGenGlob *gen)
{
    auto *th = new (std::nothrow) tSmartGenThread{};
    if (th == nullptr) {
        LogErrF(EC_Init, "Smart Traffic Generator: Failed to allocate memory");
        return -1;
    }
    gen->thread = th;
    // The disabled list lives as long as the control record: both serve the cycle.
    gen->disabledList = static_cast<tTrfObjPair *>(std::calloc(static_cast<size_t>(std::max(gen->nObjsMax, 1)), sizeof(tTrfObjPair)));
    gen->border = static_cast<tGenBorderSlot *>(std::calloc(SGBorder_Max, sizeof(tGenBorderSlot)));
    gen->borderDescs = static_cast<tGenBorderDesc *>(std::calloc(SGBorder_Max, sizeof(tGenBorderDesc)));
    gen->borderSink = static_cast<tGenBorderSink *>(std::calloc(SGBorder_Max, sizeof(tGenBorderSink)));
    gen->nBorderTrack = std::max(gen->nObjsMax, 1);
    gen->borderTrack = static_cast<tGenSinkTrack *>(std::calloc(static_cast<size_t>(gen->nBorderTrack), sizeof(tGenSinkTrack)));
    if (gen->disabledList == nullptr || gen->border == nullptr || gen->borderDescs == nullptr || gen->borderSink == nullptr ||
        gen->borderTrack == nullptr) {
        LogErrF(EC_Init, "Smart Traffic Generator: Failed to allocate memory");
        return -1;
    }
    th->gen = gen;
    th->task = gen->taskFunc;
    th->blockSim = gen->blockSim;
    th->state.store(SGState_Idle, std::memory_order_relaxed);
    // Traffic enters at the borders of the first range.
    if (gen->swarmOn && gen->olr != nullptr) smartGen_BorderSync(gen), smartGen_BorderSinkSync(gen);
    if (gen->swarmOn && gen->olr != nullptr && (gen->densityPrep > 1e-9 || std::abs(gen->densityPrep + 1) < 1e-9))
        smartGen_QueueTask(gen, SGTask_FillEmptySrc);
    if (!gen->multiThread) return 0;
    if (VKTh_SemCreate(&th->start, 0) < 0 || VKTh_SemCreate(&th->done, 0) < 0 || VKTh_SemCreate(&th->exited, 0) < 0) {
        LogErrF(EC_Init, "Smart Traffic Generator: Semaphore initialization failed");
        return -1;
    }
    if (VKTh_Create2(VKTh_TrfSmartGen, threadFunc, th) != 0) {
        LogErrF(EC_Init, "Smart Traffic Generator: Thread initialization failed");
        return -1;
    }
    return VKTh_isActive(VKTh_TrfSmartGen) ? 0 : -1;
}

void smartGen_WorkerStop(tSmartGenGlob *gen)
{
    tSmartGenThread *th = gen->thread;
    if (th == nullptr) return;
    if (gen->multiThread && th->exited != nullptr && VKTh_isActive(VKTh_TrfSmartGen)) {
        th->quit.store(1, std::memory_order_release);
        VKTh_SemSignal(&th->start);
        VKTh_SemWait(&th->exited); // a running task ends first
        // The thread object is finished only after the worker's last act: the next test run
        // starts the kind anew.
        while (VKTh_isActive(VKTh_TrfSmartGen)) VKTh_Yield();
    }
    if (th->start != nullptr) VKTh_SemDestroy(&th->start);
    if (th->done != nullptr) VKTh_SemDestroy(&th->done);
    if (th->exited != nullptr) VKTh_SemDestroy(&th->exited);
    delete th;
    gen->thread = nullptr;
    std::free(gen->disabledList);
    gen->disabledList = nullptr;
    gen->nDisabled = 0;
    std::free(gen->border);
    gen->border = nullptr;
    std::free(gen->borderDescs);
    gen->borderDescs = nullptr;
    gen->nBorderDescs = 0;
    std::free(gen->borderSink);
    gen->borderSink = nullptr;
    std::free(gen->borderTrack);
    gen->borderTrack = nullptr;
    gen->nBorderTrack = 0;
}

int Traffic_SmartGen_Calc(void)
{
    tSmartGenGlob *gen = Traffic_SmartGen_Get();
    if (!TrfSmartGen_Active(gen)) {
        // Sinks alone: their line test is all the step does (they take objects there).
        if (gen != nullptr && gen->active && gen->sinksOn) smartGen_UpdSinks(gen, SimCore.Time);
        return 0;
    }
    const double wall = SysGetTime();
    if (gen->swarmOn) {
        // While a route change is on its way the ego is followed again on its new range.
        const bool changing = (gen->nPending > 0 && gen->pending[0] == SGTask_RouteChange) ||
                              (gen->curTask == SGTask_RouteChange && gen->thread != nullptr &&
                               readState(gen) != SGState_Idle);
        if (!changing) {
            tSmartGenEgoIn in{};
            for (int i = 0; i < 3; i++) in.poi[i] = Vehicle.PoI.t[i];
            in.v = Vehicle.v, in.dT = SimCore.DeltaT, in.t = SimCore.Time, in.distance = Vehicle.Distance;
            if (smartGen_EgoTrack(gen, Env.Road, &in) < 0) return -1;
        }
        smartGen_TrackEgo(gen, gen->lastS, Vehicle.v);
        smartGen_DensityChanges(gen);
    }
    if (gen->sourcesOn) smartGen_UpdSources(gen, SimCore.Time);
    const int rc = smartGen_TaskCycle(gen, SimCore.Time);
    // The objects of the last step cross the sink lines; a task's result applied just now is
    // on the lists already, and the bin list goes to the delete list at the next task start.
    if (gen->sinksOn) smartGen_UpdSinks(gen, SimCore.Time);
    if (gen->swarmOn) smartGen_UpdBorderSinks(gen);
    smartGen_UpdCovRange(gen, 0);
    gen->tSmartGenCalc = SysGetTime() - wall;
    return rc;
}
