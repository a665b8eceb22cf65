// The FMI 3.0 state machine as two constant tables: the calls each state permits, and the state
// a permitted call leads to on fmi3OK or fmi3Warning. Discard keeps the state, Error leads to
// Terminated (which even an Error keeps), Fatal to Fatal, where nothing is permitted.
#include "cosim/fmi/FMU3Slave.h"

namespace {

constexpr int Keep = -1;       // the call keeps the state on OK and Warning
constexpr int ByInterface = -2; // fmi3ExitInitializationMode: the interface type decides

// The state after OK or Warning, for each permitted call; 0/1 in Allowed says which are.
constexpr int I = FMI3_Instantiated, IM = FMI3_InitializationMode, EM = FMI3_EventMode,
              SM = FMI3_StepMode, T = FMI3_Terminated;

//                              EnterInit ExitInit EnterEv EnterStep UpdDS Term DoStep Activate Get GetClk Set SetIntv GetIntv
constexpr unsigned char Allowed[FMI3_NStates][FMI3Call_N] = {
    /* Instantiated           */ {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
    /* InitializationMode     */ {0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0},
    /* EventMode              */ {0, 0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1},
    /* StepMode               */ {0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0},
    /* ClockActivationMode    */ {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1},
    /* IntermediateUpdateMode */ {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0},
    /* Terminated             */ {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0},
    /* Fatal                  */ {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

constexpr int NextOnOK[FMI3_NStates][FMI3Call_N] = {
    /* Instantiated           */ {IM, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep},
    /* InitializationMode     */ {Keep, ByInterface, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep},
    /* EventMode              */ {Keep, Keep, Keep, SM, Keep, T, Keep, Keep, Keep, Keep, Keep, Keep, Keep},
    /* StepMode               */ {Keep, Keep, EM, Keep, Keep, T, Keep, Keep, Keep, Keep, Keep, Keep, Keep},
    /* ClockActivationMode    */ {Keep, Keep, Keep, Keep, Keep, T, Keep, Keep, Keep, Keep, Keep, Keep, Keep},
    /* IntermediateUpdateMode */ {Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep},
    /* Terminated             */ {Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep},
    /* Fatal                  */ {Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep, Keep},
};
static_assert(I == 0, "the tables are indexed by state");

constexpr const char *Names[FMI3_NStates] = {"Instantiated", "InitializationMode", "EventMode",
                                             "StepMode", "ClockActivationMode", "IntermediateUpdateMode",
                                             "Terminated", "Fatal"};

} // namespace

int fmi3_is_valid_call(int state, int call)
{
    if (state < 0 || state >= FMI3_NStates || call < 0 || call >= FMI3Call_N) return 0;
    return Allowed[state][call];
}

int fmi3StateMachine(int state, int call, fmi3Status status, int afterInit)
{
    if (!fmi3_is_valid_call(state, call)) return state;
    switch (status) {
    case fmi3OK:
    case fmi3Warning: {
        const int next = NextOnOK[state][call];
        return next == Keep ? state : next == ByInterface ? afterInit : next;
    }
    case fmi3Discard:
        return state;
    case fmi3Error:
        return FMI3_Terminated;
    default:
        return FMI3_Fatal;
    }
}

const char *fmi3_state_name(int state)
{
    return state >= 0 && state < FMI3_NStates ? Names[state] : "?";
}
