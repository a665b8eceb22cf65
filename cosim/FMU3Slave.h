// One instance of an FMI 3.0 FMU: the states of the FMI 3.0 state machine with the calls it
// guards, the two constant tables that say which call each state permits and which state a
// call's status leads to, and the instance record. Internal to cosim.
#pragma once

#include "cosim/FMI3.h"
#include "cosim/FMU2Slave.h"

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
};

tFMUSlave *FMU3Slave_New(tFMU *fmu, const char *instanceSuffix, const char *paramPrefix, tInfo *inf,
                         double stepSize);
