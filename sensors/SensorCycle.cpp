// Sensor cycle control and the sensor worker pool. The simulation thread alone calls every
// function here; a worker only runs its callbacks. The hand-over is ordered by the trigger
// semaphore (inputs written before it) and the state lock (outputs read after the state check
// saw the calculation finished).
#include "sensors/SensorCycle.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "core/rt/VKThread.h"

#include <cmath>
#include <cstdlib>
#include <new>

// Decides step by step when a sensor starts its calculation and when the held-back result goes
// out, and keeps a table of worker threads for calculations that run beside the simulation. A
// control record is set up first and then asked once per step; the answers are flags, and the
// caller itself does the calculating, the publishing and the triggering of a worker. The plain
// variants judge the latency from the control record, while the threaded ones leave that to the
// worker's own trigger and latency times. A worker goes through creation, any number of trigger
// and state-check rounds, and termination, with its id as index into the table.
int _SensorParallelizationDebug = 0;

// ---- cycle control ----

namespace {

// Steps of a duration, truncated: the small allowance keeps a whole number of steps from
// losing one to rounding (0.03 s / 0.001 s comes out as 29.999...).
int stepsOf(double seconds, double dt)
{
    return dt > 0.0 ? (int)std::floor(seconds / dt + 1e-6) : 0;
}

// A trigger of the cycle control: the held result goes out now, the new one is pending.
void doTrigger(tSensorCycleControl *c, double t, int *trigger, int *output)
{
    *output = c->OutputPending;
    *trigger = 1;
    // Set only after the old flag has been copied to *output; the other way round, each trigger
    // would announce a held result, even the first one.
    c->OutputPending = 1;
    c->LastTrigTime = t;
}

// Counts the step down; true in the steps in which a cycle starts.
bool cycleStarts(tSensorCycleControl *c)
{
    // With an external trigger the counter stands still, so neither the offset nor the cycle
    // length has any effect.
    if (c->ExternalTrigger) return false;
    if (c->StepCounter > 0) {
        --c->StepCounter;
        return false;
    }
    // The starting step itself counts as one of the cycle, hence the - 1: with 40 steps per cycle
    // the counter is set to 39, 39 calls return false and the 40th starts the next cycle. A cycle
    // shorter than one step gives 0 steps and a counter of -1, which starts a cycle in every step.
    c->StepCounter = c->StepsPerCycle - 1;
    return true;
}

const char *nameOf(const tSensorCycleControl *c)
{
    return c->Name ? c->Name : "";
}

} // namespace

int Sensor_CycleControl_SetParam(tSensorCycleControl *ctrl, double cycleTime_ms, double offset_ms,
                                 double latencyFactor, double latencyFactor2, int externalTrigger,
                                 const char *name)
{
    // The comparisons are written as negated conditions so that a NaN is refused too; a plain
    // cycleTime_ms <= 0.0 would let it through.
    if (!ctrl || !(cycleTime_ms > 0.0) || !(offset_ms >= 0.0) || !(latencyFactor >= 0.0) ||
        !(latencyFactor2 >= 0.0))
        return -1;
    const double dt = SimCore.DeltaT;
    ctrl->CycleTime = cycleTime_ms * 0.001;
    // Half a step is taken off so that rounding in t cannot move the output by a step. With a 40
    // ms cycle, factor 0.5 and 1 ms steps the latency is 0.0195 s: a trigger at 1.000 s is due
    // from 1.0195 s on, which is the step at 1.020 s.
    ctrl->LatencyTime = latencyFactor * ctrl->CycleTime - 0.5 * dt;
    ctrl->LatencyTime2 = latencyFactor2 * ctrl->CycleTime - 0.5 * dt;
    ctrl->LastTrigTime = -1.0;
    ctrl->OutputPending = 0;
    ctrl->ExternalTrigger = externalTrigger;
    // Only the pointer is kept, so the string must live as long as the control record is used.
    ctrl->Name = name;
    // The offset is simply the first countdown: 0 starts a cycle at the first call, 3 steps let
    // three calls pass first.
    ctrl->StepCounter = stepsOf(offset_ms * 0.001, dt);
    ctrl->StepsPerCycle = stepsOf(ctrl->CycleTime, dt);
    return 0;
}

int Sensor_CycleControl_GetTrigger(tSensorCycleControl *ctrl)
{
    return cycleStarts(ctrl) ? 1 : 0;
}

void Sensor_CycleControl_CheckIfOutputCycle(tSensorCycleControl *ctrl, double t, int *output)
{
    *output = 0;
    if (ctrl->OutputPending && t >= ctrl->LastTrigTime + ctrl->LatencyTime) {
        *output = 1;
        // Cleared so that a result is announced once per trigger, not in each step after it became
        // due.
        ctrl->OutputPending = 0;
    }
}

void Sensor_CycleControl_CheckOutputAndTrigger(tSensorCycleControl *ctrl, double t, int *trigger,
                                               int *output)
{
    *trigger = 0;
    *output = 0;
    if (!cycleStarts(ctrl)) return;
    // The counter has already been reloaded here, so a skipped trigger costs a whole cycle and is
    // not made up for in the next step. With a 40 ms cycle, factor 1.5 and 1 ms steps, a trigger
    // at 1.000 s blocks the one at 1.040 s (due from 1.0595 s), and the next start is at 1.080 s.
    if (t < ctrl->LastTrigTime + ctrl->LatencyTime) {
        LogWarnF(EC_Sim, "%s: calculation trigger was skipped!", nameOf(ctrl));
        return;
    }
    doTrigger(ctrl, t, trigger, output);
}

int Sensor_CycleControl_CheckIfOutputCycleThreaded(tSensorCycleControl *ctrl, int workerId,
                                                   double t, int *output)
{
    *output = 0;
    if (!ctrl->OutputPending) return 0;
    switch (sensorParallelization_checkThreadState(workerId, t)) {
    case SensorWorker_Failed:
        LogErrF(EC_Sim, "%s: calculation failure!", nameOf(ctrl));
        *output = 1;
        // A failed calculation is used up like a good one; left pending, it would be reported
        // again in each step.
        ctrl->OutputPending = 0;
        return -1;
    case SensorWorker_NotTriggered:
    case SensorWorker_Done:
        *output = 1;
        ctrl->OutputPending = 0;
        return 0;
    // The result stays pending, so the warning repeats in each step until the worker has finished,
    // and the late result is then published.
    case SensorWorker_Violation:
        LogWarnF(EC_Sim, "%s: cycle time violation!", nameOf(ctrl));
        return 0;
    default:
        return 0;
    }
}

// Sets flags only: on *trigger the caller has to write the inputs and call
// sensorParallelization_triggerThread itself. A cycle that finds the worker still busy, or its
// output time not yet come, is dropped and not postponed.
int Sensor_CycleControl_CheckOutputAndTriggerThreaded(tSensorCycleControl *ctrl, int workerId,
                                                      double t, int *trigger, int *output)
{
    *trigger = 0;
    *output = 0;
    if (!cycleStarts(ctrl)) return 0;
    switch (sensorParallelization_checkThreadState(workerId, t)) {
    case SensorWorker_NotTriggered:
    case SensorWorker_Done:
        // Done is also reported for a result that has already been published; doTrigger takes
        // *output from OutputPending, so it does not go out twice.
        doTrigger(ctrl, t, trigger, output);
        return 0;
    case SensorWorker_Failed:
        LogErrF(EC_Sim, "%s: calculation failure!", nameOf(ctrl));
        // A failure does not stop the sensor: the next calculation is triggered all the same, so
        // *trigger and *output are valid together with the return value -1.
        doTrigger(ctrl, t, trigger, output);
        return -1;
    case SensorWorker_Violation:
        LogWarnF(EC_Sim, "%s: cycle time violation!", nameOf(ctrl));
        LogWarnF(EC_Sim, "%s: calculation trigger was skipped!", nameOf(ctrl));
        return 0;
    default:
        LogWarnF(EC_Sim, "%s: calculation trigger was skipped!", nameOf(ctrl));
        return 0;
    }
}

// ---- worker pool ----

namespace {

enum { Calc_Running = 0, Calc_Ok = 1, Calc_Failed = 2 };
enum { Time_Before = 0, Time_Within = 1, Time_After = 2 };

// One worker, allocated at creation and freed by destroyWorker; the callback data pointers stay
// the caller's. StateLock guards CalcState and Ended, which both threads use, and RunLock guards
// Run. WaitForFinish and the callbacks are fixed before the thread starts and are read without a
// lock.
struct tSensorWorker {
    int InstId = -1;      // thread-registry instance
    double TrigTime = -1; // [s], -1 never triggered
    double LatencyTime = 0, LatencyTime2 = 0;
    unsigned char WaitForFinish = 0;
    // 0 while a finish signal is still to be taken from SemFinished.
    unsigned char ResultCollected = 1;
    tSensorWorkerFunc Init = nullptr;
    void *InitData = nullptr;
    tSensorWorkerFunc Calc = nullptr;
    void *CalcData = nullptr;
    int TimeState = Time_Within;
    int CalcState = Calc_Ok;
    bool Ended = false; // its thread ended early (init failed): a trigger starts nothing
    tQORMutex *StateLock = nullptr;
    int Run = 1;
    tQORMutex *RunLock = nullptr;
    tQORSemaphore *SemTrigger = nullptr, *SemFinished = nullptr, *SemExit = nullptr;
};

// Indexed by worker id; a null slot is free.
tSensorWorker *sensor_parallellization_data[SensorParallelization_MaxThreads];
int counter_threads = 0;
// Slot the next creation will use. If it is occupied, the table is full.
int next_thread_id = 0;
bool thread_data_cleared = false;

void diag(const char *fmt, int arg = 0) __attribute__((format(printf, 1, 0)));
// The argument is passed on even for messages without a conversion, where it is surplus.
void diag(const char *fmt, int arg)
{
    if (_SensorParallelizationDebug) Log(fmt, arg);
}

tSensorWorker *workerOf(int id)
{
    if (id < 0 || id >= SensorParallelization_MaxThreads) return nullptr;
    return sensor_parallellization_data[id];
}

void setCalcState(tSensorWorker *w, int state)
{
    VKTh_MutexLock(&w->StateLock);
    w->CalcState = state;
    VKTh_MutexUnlock(&w->StateLock);
}

void *loopThread(void *arg)
{
    auto *w = (tSensorWorker *)arg;
    const int instId = w->InstId; // w may be freed as soon as the exit semaphore is signalled
    // The init runs on the worker's own thread, so a creation that returned an id says nothing
    // about its success; a failure shows up at the state check after a trigger.
    bool ok = !w->Init || w->Init(w->InitData);
    if (!ok) {
        VKTh_MutexLock(&w->StateLock);
        w->CalcState = Calc_Failed;
        w->Ended = true;
        VKTh_MutexUnlock(&w->StateLock);
        // A trigger may have come before the init ended: a state check waiting for it wakes.
        if (w->WaitForFinish) VKTh_SemSignal(&w->SemFinished);
    } else {
        for (;;) {
            // The semaphore counts, so a trigger given while the init is still running is kept and
            // served here.
            VKTh_SemWait(&w->SemTrigger);
            VKTh_MutexLock(&w->RunLock);
            const int run = w->Run;
            VKTh_MutexUnlock(&w->RunLock);
            // Termination wakes the worker through the same semaphore, so Run has to be looked at
            // before calculating.
            if (!run) break;
            // The state is stored before SemFinished is signalled, because the state check reads
            // CalcState again right after its wait.
            setCalcState(w, w->Calc(w->CalcData) ? Calc_Ok : Calc_Failed);
            if (w->WaitForFinish) VKTh_SemSignal(&w->SemFinished);
        }
    }
    VKTh_SemSignal(&w->SemExit);
    VKTh_Exit(instId);
}

// The worker's thread must have ended or never started. Creation also calls this for a half-built
// worker, whose InstId may still be negative, hence the check before the registry entry is
// deleted.
void destroyWorker(tSensorWorker *w)
{
    VKTh_SemDestroy(&w->SemTrigger);
    VKTh_SemDestroy(&w->SemFinished);
    VKTh_SemDestroy(&w->SemExit);
    VKTh_MutexDestroy(&w->StateLock);
    VKTh_MutexDestroy(&w->RunLock);
    if (w->InstId >= 0) VKTh_DelInst(w->InstId);
    delete w;
}

int firstFreeSlot(int from, int to)
{
    for (int i = from; i < to; ++i)
        if (!sensor_parallellization_data[i]) return i;
    return -1;
}

} // namespace

int sensorParallelization_createThread(tSensorWorkerFunc calc, void *calcData,
                                       tSensorWorkerFunc init, void *initData, double latencyTime,
                                       double latencyTime2, int waitForFinish, const int *cpuList,
                                       int cpuCount)
{
    // Runs at the first creation and again at the first one after a cleanup, so ids then start at
    // 0 again.
    if (!thread_data_cleared) {
        for (auto &slot : sensor_parallellization_data) slot = nullptr;
        counter_threads = 0;
        next_thread_id = 0;
        thread_data_cleared = true;
    }
    if (counter_threads >= SensorParallelization_MaxThreads ||
        workerOf(next_thread_id) != nullptr) {
        diag("\nSensorParalellization: Warning: Maximum number of threads in sensor "
             "parallelization has been reached.");
        return -1;
    }
    if (!calc) return -1;
    const int id = next_thread_id;

    auto *w = new (std::nothrow) tSensorWorker;
    if (!w) return -1;
    // Evaluated left to right up to the first failure; the registry entry comes last, so a worker
    // with a valid InstId has all its locks and semaphores.
    if (VKTh_MutexInit(&w->StateLock) != 0 || VKTh_MutexInit(&w->RunLock) != 0 ||
        VKTh_SemCreate(&w->SemTrigger, 0) != 0 || VKTh_SemCreate(&w->SemFinished, 0) != 0 ||
        VKTh_SemCreate(&w->SemExit, 0) != 0 ||
        (w->InstId = VKTh_AddInst(VKTh_Sensor, nullptr)) < 0) {
        destroyWorker(w);
        return -1;
    }
    w->Calc = calc;
    w->CalcData = calcData;
    w->Init = init;
    w->InitData = initData;
    w->LatencyTime = latencyTime;
    w->LatencyTime2 = latencyTime2;
    w->WaitForFinish = waitForFinish ? 1 : 0;
    w->TrigTime = -1.0;
    w->ResultCollected = 1;
    VKTh_MutexLock(&w->StateLock);
    w->TimeState = Time_Within;
    w->CalcState = Calc_Ok;
    VKTh_MutexUnlock(&w->StateLock);
    VKTh_MutexLock(&w->RunLock);
    w->Run = 1;
    VKTh_MutexUnlock(&w->RunLock);

    if (cpuList && cpuCount > 0) {
        VKTh_AffinityClrAll(w->InstId);
        for (int i = 0; i < cpuCount; ++i) VKTh_AffinitySet(w->InstId, cpuList[i]);
    }

    // The thread may read the record at once, so its fields and the processor list have to be
    // complete before this call.
    if (VKTh_Create2(w->InstId, loopThread, w) != 0) {
        // A worker without a thread would never finish (and its termination never return):
        // refuse it.
        diag("\nSensorParalellization: Error creating thread with VKThread module.");
        destroyWorker(w);
        return -1;
    }

    // Entered only once the thread exists; a failed creation leaves the table, the count and the
    // next id as they were.
    sensor_parallellization_data[id] = w;
    ++counter_threads;
    // Searches upwards from the new id and then from 0: after id 4 with slot 5 in use the next is
    // 6, and after id 999 the search goes straight to the start.
    int next = firstFreeSlot(id + 1, SensorParallelization_MaxThreads);
    if (next < 0) next = firstFreeSlot(0, id);
    if (next < 0) {
        diag("\nSensorParalellization: Warning: No available slot for allocating new thread "
             "could be found.");
        next = id; // occupied: the next creation is refused until a slot is freed
    }
    next_thread_id = next;
    return id;
}

int sensorParallelization_triggerThread(int workerId, double t)
{
    tSensorWorker *w = workerOf(workerId);
    if (!w) return -1;
    // One lock for the look and the change: a worker whose init fails in between would else be
    // marked running after it ended, and refuse every later trigger.
    VKTh_MutexLock(&w->StateLock);
    if (w->CalcState == Calc_Running) {
        VKTh_MutexUnlock(&w->StateLock);
        return -1;
    }
    // Times must not be negative, since a TrigTime below 0 means never triggered.
    w->TrigTime = t;
    if (w->Ended) {
        // Nobody would compute: the trigger counts, and the state check reports the failure
        // instead of waiting for a result that never comes.
        w->CalcState = Calc_Failed;
        w->ResultCollected = 1;
        VKTh_MutexUnlock(&w->StateLock);
        return 0;
    }
    // Marked as running before the signal; afterwards, a quick worker could already have stored
    // its result, which this line would overwrite.
    w->CalcState = Calc_Running;
    w->ResultCollected = 0;
    VKTh_MutexUnlock(&w->StateLock);
    VKTh_SemSignal(&w->SemTrigger);
    return 0;
}

int sensorParallelization_checkThreadState(int workerId, double t)
{
    tSensorWorker *w = workerOf(workerId);
    if (!w) {
        diag("\nSensorParalellization: Cannot find thread for given id %d.", workerId);
        return SensorWorker_Failed;
    }
    VKTh_MutexLock(&w->StateLock);
    // Places t in the worker's time window. With latencies of 0.0195 s and 0.0395 s and a trigger
    // at 1.000 s, 1.010 s is before it, 1.020 s to 1.039 s are within and 1.040 s is after.
    if (t < w->TrigTime + w->LatencyTime)
        w->TimeState = Time_Before;
    else if (t <= w->TrigTime + w->LatencyTime2)
        w->TimeState = Time_Within;
    else
        w->TimeState = Time_After;
    const int timeState = w->TimeState;
    const int calc = w->CalcState;
    const bool never = w->TrigTime < 0.0;
    const bool collected = w->ResultCollected != 0;
    VKTh_MutexUnlock(&w->StateLock);

    int code;
    // Tested first, because the time window means nothing without a trigger. The next test hides
    // an early result until the first latency time has passed, so the output time does not depend
    // on how fast the worker was.
    if (never)
        code = SensorWorker_NotTriggered;
    else if (timeState == Time_Before)
        code = SensorWorker_Waiting;
    else if (calc == Calc_Ok)
        code = SensorWorker_Done;
    else if (calc == Calc_Failed)
        code = SensorWorker_Failed;
    else
        code = timeState == Time_Within ? SensorWorker_Waiting : SensorWorker_Violation;

    // Each calculation signals SemFinished once, and ResultCollected makes sure it is waited for
    // once; a second wait would block. A calculation still running within the window is reported
    // as waiting without blocking, so the simulation is held up only after the second latency
    // time.
    if (w->WaitForFinish && !collected &&
        (code == SensorWorker_Done || code == SensorWorker_Failed ||
         code == SensorWorker_Violation)) {
        VKTh_SemWait(&w->SemFinished);
        VKTh_MutexLock(&w->StateLock);
        w->ResultCollected = 1;
        const int now = w->CalcState;
        VKTh_MutexUnlock(&w->StateLock);
        // After the wait the late calculation has finished, so its real outcome replaces the
        // violation.
        if (code == SensorWorker_Violation)
            code = now == Calc_Ok ? SensorWorker_Done : SensorWorker_Failed;
    }
    return code;
}

int sensorParallelization_terminateThread(int workerId)
{
    if (workerId < 0) {
        diag("\nSensorParalellization: Warning: invalid thread id %d given to thread "
             "termination.",
             workerId);
        return -1;
    }
    tSensorWorker *w = workerOf(workerId);
    if (!w) {
        diag("\nSensorParalellization: Cannot terminate thread for given id %d. No thread "
             "allocated for this id.",
             workerId);
        return -1;
    }
    // Run is cleared before the wake-up so that the woken worker sees it. A worker in the middle
    // of a calculation finishes it first, and this call blocks until then; one whose init failed
    // has already signalled SemExit.
    VKTh_MutexLock(&w->RunLock);
    w->Run = 0;
    VKTh_MutexUnlock(&w->RunLock);
    VKTh_SemSignal(&w->SemTrigger);
    VKTh_SemWait(&w->SemExit);
    // The worker signals its exit just before it ends; let it end before its registry entry
    // goes (which would otherwise stop it).
    while (VKTh_isActive(w->InstId)) VKTh_Yield();
    destroyWorker(w);
    sensor_parallellization_data[workerId] = nullptr;
    --counter_threads;
    // The freed id is handed out by the next creation, so callers must forget it after
    // termination.
    next_thread_id = workerId;
    return 0;
}

int sensorParallelization_cleanup(void)
{
    if (thread_data_cleared)
        for (int i = 0; i < SensorParallelization_MaxThreads; ++i)
            if (sensor_parallellization_data[i]) sensorParallelization_terminateThread(i);
    thread_data_cleared = false;
    return 0;
}
