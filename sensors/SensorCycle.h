// Sensor cycle control and worker threads: when a sensor instance computes (its own cycle time
// and offset, counted in simulation steps), when it publishes a result held back by a latency,
// and the pool of worker threads (kind "Sensor", at most 1000) on which expensive sensors run
// their calculation while the simulation thread keeps stepping.
#pragma once

// One per sensor instance, set up by Sensor_CycleControl_SetParam.
typedef struct tSensorCycleControl {
    double CycleTime;            // [s]
    double LatencyTime;          // first latency factor x cycle time - half a step [s]
    double LatencyTime2;         // second latency factor x cycle time - half a step [s]
    double LastTrigTime;         // simulation time of the last trigger [s], -1 none
    int StepCounter;             // steps until the next trigger, counts down
    int StepsPerCycle;           // simulation steps per cycle
    int ExternalTrigger;         // set: never triggers by itself
    const char *Name;            // instance name for messages (not owned)
    unsigned char OutputPending; // a triggered result not yet published
} tSensorCycleControl;

// 0; -1 without a change for a null record, a cycle time not above 0, a negative offset or a
// negative factor. Uses the step size of the simulation core.
int Sensor_CycleControl_SetParam(tSensorCycleControl *ctrl, double cycleTime_ms, double offset_ms,
                                 double latencyFactor, double latencyFactor2, int externalTrigger,
                                 const char *name);
// Sensors without latency, once per step: 1 in the steps in which the calculation is due.
int Sensor_CycleControl_GetTrigger(tSensorCycleControl *ctrl);
// Once per step after the trigger: *output = 1 when the pending result is due at t.
void Sensor_CycleControl_CheckIfOutputCycle(tSensorCycleControl *ctrl, double t, int *output);
// Once per step before the output check: *trigger = 1 when the calculation starts now,
// *output = 1 when a result held back must be published first. A trigger falling before the
// previous result is due is skipped (with a warning).
void Sensor_CycleControl_CheckOutputAndTrigger(tSensorCycleControl *ctrl, double t, int *trigger,
                                               int *output);
// The same for a calculation on worker workerId; -1 when the worker's calculation failed.
int Sensor_CycleControl_CheckIfOutputCycleThreaded(tSensorCycleControl *ctrl, int workerId,
                                                   double t, int *output);
int Sensor_CycleControl_CheckOutputAndTriggerThreaded(tSensorCycleControl *ctrl, int workerId,
                                                      double t, int *trigger, int *output);

// ---- worker threads ----

enum { SensorParallelization_MaxThreads = 1000 };

// Worker state codes of sensorParallelization_checkThreadState.
enum {
    SensorWorker_NotTriggered = 0, // never triggered
    SensorWorker_Done = 1,         // finished successfully and the output time has come
    SensorWorker_Waiting = 2,      // output time not come, or still running within the limit
    SensorWorker_Failed = 3,       // the calculation failed, or no worker with this id
    SensorWorker_Violation = 4     // still running after the second latency time
};

// A worker callback: takes its data pointer, returns non-zero on success.
typedef int (*tSensorWorkerFunc)(void *data);

// Non-zero: the pool's diagnostic lines go to the log (0 at start).
extern int _SensorParallelizationDebug;

// New worker running calc(calcData) at each trigger, after init(initData) once (init may be
// null). Latency times in seconds as in the cycle control; waitForFinish: the state check
// blocks until the worker is done. cpuList/cpuCount: processors it may run on (0: any).
// The worker id, or -1 (all 1000 in use, or no thread could be started).
int sensorParallelization_createThread(tSensorWorkerFunc calc, void *calcData,
                                       tSensorWorkerFunc init, void *initData, double latencyTime,
                                       double latencyTime2, int waitForFinish, const int *cpuList,
                                       int cpuCount);
// 0 when the calculation was started, -1 when the worker is still running or there is none.
// The worker's inputs must be written before this call.
int sensorParallelization_triggerThread(int workerId, double t);
// A worker state code above; its outputs may be read after 1 (or 3).
int sensorParallelization_checkThreadState(int workerId, double t);
int sensorParallelization_terminateThread(int workerId); // 0, or -1
int sensorParallelization_cleanup(void);                 // terminates all workers; 0
