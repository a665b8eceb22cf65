// One instance of an FMI 3.0 FMU: the states of the FMI 3.0 state machine with the calls it
// guards, the two constant tables that say which call each state permits and which state a
// call's status leads to, and the instance record. Internal to cosim.
#pragma once

#include "cosim/fmi/FMI3.h"
#include "cosim/fmi/FMU2Slave.h"

#include <atomic>

// The FMI 3.0 states, by the numbers the log and the tests use.
enum tFMI3State {
    FMI3_Instantiated = 0,
    FMI3_InitializationMode = 1,
    FMI3_EventMode = 2,
    FMI3_StepMode = 3,
    FMI3_ClockActivationMode = 4,
    FMI3_IntermediateUpdateMode = 5,
    FMI3_Terminated = 6,
    FMI3_Fatal = 7,
    FMI3_NStates = 8
};

// The calls the state machine guards; Get and Set stand for the calls of every value type.
enum tFMI3Call {
    FMI3Call_EnterInitializationMode = 0,
    FMI3Call_ExitInitializationMode = 1,
    FMI3Call_EnterEventMode = 2,
    FMI3Call_EnterStepMode = 3,
    FMI3Call_UpdateDiscreteStates = 4,
    FMI3Call_Terminate = 5,
    FMI3Call_DoStep = 6,
    FMI3Call_ActivateModelPartition = 7,
    FMI3Call_Get = 8,
    FMI3Call_GetClock = 9,
    FMI3Call_Set = 10,
    FMI3Call_SetIntervalDecimal = 11,
    FMI3Call_GetIntervalDecimal = 12,
    FMI3Call_N = 13
};

// 1 when the state permits the call, else 0 (any state or call out of range: 0).
int fmi3_is_valid_call(int state, int call);
// The state after a permitted call returned status; afterInit is the state a successful
// fmi3ExitInitializationMode leads to (chosen by the interface type). A call the state does not
// permit, or an unknown status, leaves the state as it is (unknown status: Fatal).
int fmi3StateMachine(int state, int call, fmi3Status status, int afterInit);
// The name of a state ("Instantiated" ...), "?" out of range.
const char *fmi3_state_name(int state);

struct tFMU3Slave;
struct tQORSemaphore;

// The run of one clock of a Scheduled Execution instance: its worker, woken by the clock check
// for each activation, and the flags the check, the worker and the clock-update callback share.
struct tFMU3Clock {
    const tFMUClock *clock;     // the FMU's clock (owned by the FMU)
    tFMU3Slave *slave;
    int threadKind;             // the thread kind named after the clock; -1 when none could be had
    int threadId;               // the worker's thread instance; -1 before it exists
    int priority;               // given, or resolved along the clocks it refers to
    tQORSemaphore *wake;        // one signal per activation, and one to end the worker
    tQORSemaphore *done;        // one signal per activation the worker finished
    int awaiting;               // the check's: an activation handed over whose end it has not
                                // taken (1: due at the next check, 2: past its time-out)
    int tickDelayed;            // a triggered input: its link delivers what the instance itself
                                // wrote in the check before (its output links or program)
    int tickKept;               // a tick written while the time moved, delivered while it stands
    double activationTime;      // of the activation handed to the worker (written before the signal)
    std::atomic<double> lastActivation;
    std::atomic<double> nextActivation; // due at or after; -1: not scheduled
    std::atomic<int> pending;   // an activation waits for the worker
    std::atomic<int> running;   // from the start of an activation until the worker finished it
    std::atomic<int> cancel;    // the termination: skip the outputs of the running activation
    std::atomic<int> quit;      // the worker ends at its next wake-up
    std::atomic<int> alive;     // the worker's loop runs
    std::atomic<int> activations; // activations run
};

// The instance record. It begins with the record the FMI 2.0 instance uses, so that the links,
// expression programs, quantities, parameter mappings, logger and sampling serve both: there
// `component` holds the FMI 3.0 instance, `fmiState` a tFMI3State, `callbacks` stays unused.
struct tFMU3Slave {
    tFMU2Slave c;
    unsigned char terminateSimulation;      // the FMU's answers of fmi3DoStep and
    unsigned char eventHandlingNeeded;      // fmi3UpdateDiscreteStates
    unsigned char discreteStatesNeedUpdate;
    unsigned char nextEventTimeDefined;
    double nextEventTime;                   // [s]
    int afterInit;                          // the state a successful fmi3ExitInitializationMode leads to
    int maxEventIterations;                 // "FMU.MaxEventIterations": bound of one event iteration
    int nClocks;
    tFMU3Clock *clocks;                     // Scheduled Execution: one per clock of the FMU (new[])
    std::atomic<double> clockTime;          // time as the workers and the clock-update callback read it
    tQORMutex *cellMutex;                   // the cells and the state between the check and the workers
    unsigned char keepRecord;               // a worker outlived the termination: the record stays
    double partitionTimeout;                // "FMU.PartitionTimeout": the check's wait for a partition [s]
    int lastCheckMoved;                     // whether the time moved in the last clock check; -1 before the first
    unsigned char stepFailed;               // a step the FMU did not complete (Discard, an early
                                            // return): no step is made after it
};

// ---- shared by the instance's files (FMU3Slave.cpp, FMU3Slave_Clocks.cpp) ----

// One call when the state permits it, the state advanced from its status; false when not made.
bool fmu3_call(tFMU3Slave *s, int callId, const char *name, fmi3Status (*fn)(tFMU3Slave *s, void *arg), void *arg);
// The cells of a class to the FMU (set) or from it, those of clock clockVR only (0: all); 1 when
// a call changed the state.
int fmu3_exchange(tFMU3Slave *s, int varClass, unsigned clockVR, bool set);
int fmu3_set_inputs(tFMU3Slave *s, void *ifBase);
int fmu3_forward_outputs(tFMU3Slave *s, void *ifBase);
void fmu3_trace(const tFMU3Slave *s, const char *call);

// ---- clocks (FMU3Slave_Clocks.cpp) ----

// In InitializationMode: thread kinds and priorities of the clocks, fixed intervals, first
// activations. 0, or -1 after "Error during clock_init\n".
int fmu3_clocks_setup(tFMU3Slave *s);
// Scheduled Execution after the initialisation: one worker per clock, and which triggered input
// clocks are ticked through the instance's own outputs. 0, or -1 after logging.
int fmu3_clocks_start(tFMU3Slave *s);
// The termination's part: running activations cancelled, the workers ended; 0, or -1 when a
// worker still ran after 5 s (reported; the record must then stay).
int fmu3_clocks_stop(tFMU3Slave *s);
void fmu3_clocks_free(tFMU3Slave *s);
// The calc of a Scheduled Execution instance.
int FMU3Slave_ClockCheck(tFMUSlave *head, double dt, void *ifBase);
void fmu3_callback_clock_update(fmi3InstanceEnvironment env);
// The priority of clock i along the clocks it refers to: a referenced clock's priority + 1
// (the last match wins), resolved along chains; a cycle counts as no priority; 100 when none.
int fmu3_clock_priority(const tFMU *fmu, int i);
// The thread priority of a clock's worker: 2 (highest) for FMI priority 0, 1 for 1, 0 (normal)
// up to 99, -1 for 100 and above (no priority given).
int fmu3_native_priority(int priority);

tFMUSlave *FMU3Slave_New(tFMU *fmu, const char *instanceSuffix, const char *paramPrefix, tInfo *inf,
                         double stepSize);
