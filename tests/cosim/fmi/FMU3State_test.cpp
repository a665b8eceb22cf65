// The FMI 3.0 state machine: for every state, every guarded call is either permitted or not as
// the state's list of calls says, and every status of a permitted call leads where the FMI 3.0
// life cycle goes (OK and Warning as listed, Discard stays, Error ends in Terminated, Fatal
// permits nothing more).
#include "cosim/fmi/FMU3Slave.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char *const CallNames[FMI3Call_N] = {
    "EnterInitializationMode", "ExitInitializationMode", "EnterEventMode", "EnterStepMode",
    "UpdateDiscreteStates", "Terminate", "DoStep", "ActivateModelPartition", "Get", "GetClock",
    "Set", "SetIntervalDecimal", "GetIntervalDecimal"};

struct tStateCase {
    int state;
    std::set<std::string> allowed;
    std::map<std::string, int> onOK; // calls that change the state on OK and Warning
};

// The life cycle by state, written as the calls each permits.
const std::vector<tStateCase> &cases()
{
    static const std::vector<tStateCase> c = {
        {FMI3_Instantiated, {"EnterInitializationMode", "Set"}, {{"EnterInitializationMode", FMI3_InitializationMode}}},
        {FMI3_InitializationMode,
         {"ExitInitializationMode", "Get", "GetClock", "Set", "SetIntervalDecimal"},
         {{"ExitInitializationMode", -100}}}, // -100: the interface type's choice
        {FMI3_EventMode,
         {"Terminate", "Get", "GetClock", "Set", "EnterStepMode", "GetIntervalDecimal", "UpdateDiscreteStates"},
         {{"EnterStepMode", FMI3_StepMode}, {"Terminate", FMI3_Terminated}}},
        {FMI3_StepMode,
         {"EnterEventMode", "Terminate", "Get", "GetClock", "Set", "DoStep"},
         {{"EnterEventMode", FMI3_EventMode}, {"Terminate", FMI3_Terminated}}},
        {FMI3_ClockActivationMode,
         {"Terminate", "Get", "Set", "ActivateModelPartition", "GetIntervalDecimal"},
         {{"Terminate", FMI3_Terminated}}},
        {FMI3_IntermediateUpdateMode, {"Get", "GetClock", "Set"}, {}},
        {FMI3_Terminated, {"Get", "GetClock"}, {}},
        {FMI3_Fatal, {}, {}},
    };
    return c;
}

TEST(FMU3State, EveryCallInEveryStateAndEveryStatus)
{
    ASSERT_EQ(cases().size(), size_t(FMI3_NStates));
    // Two different interface choices show that the exit takes the caller's target, not a fixed one.
    for (int afterInit : {int(FMI3_StepMode), int(FMI3_ClockActivationMode)}) {
        for (const tStateCase &sc : cases()) {
            for (int call = 0; call < FMI3Call_N; ++call) {
                const std::string name = CallNames[call];
                const bool allowed = sc.allowed.count(name) != 0;
                SCOPED_TRACE(std::string(fmi3_state_name(sc.state)) + " / " + name);
                EXPECT_EQ(fmi3_is_valid_call(sc.state, call), allowed ? 1 : 0);
                if (!allowed) {
                    // Not made: whatever status is claimed, the state stays.
                    for (fmi3Status st : {fmi3OK, fmi3Error, fmi3Fatal})
                        EXPECT_EQ(fmi3StateMachine(sc.state, call, st, afterInit), sc.state);
                    continue;
                }
                auto it = sc.onOK.find(name);
                const int ok = it == sc.onOK.end() ? sc.state : it->second == -100 ? afterInit : it->second;
                EXPECT_EQ(fmi3StateMachine(sc.state, call, fmi3OK, afterInit), ok);
                EXPECT_EQ(fmi3StateMachine(sc.state, call, fmi3Warning, afterInit), ok);
                EXPECT_EQ(fmi3StateMachine(sc.state, call, fmi3Discard, afterInit), sc.state);
                EXPECT_EQ(fmi3StateMachine(sc.state, call, fmi3Error, afterInit), FMI3_Terminated);
                EXPECT_EQ(fmi3StateMachine(sc.state, call, fmi3Fatal, afterInit), FMI3_Fatal);
            }
        }
    }
}

TEST(FMU3State, FatalIsFinalAndOutOfRangeIsRefused)
{
    for (int call = 0; call < FMI3Call_N; ++call) EXPECT_EQ(fmi3_is_valid_call(FMI3_Fatal, call), 0);
    for (int bad : {-1, int(FMI3_NStates)}) {
        EXPECT_EQ(fmi3_is_valid_call(bad, FMI3Call_Get), 0);
        EXPECT_STREQ(fmi3_state_name(bad), "?");
    }
    for (int bad : {-1, int(FMI3Call_N)}) EXPECT_EQ(fmi3_is_valid_call(FMI3_StepMode, bad), 0);
    // A whole life cycle of Co-Simulation with event mode, by the tables alone.
    int s = FMI3_Instantiated;
    const int path[] = {FMI3Call_Set, FMI3Call_EnterInitializationMode, FMI3Call_Set, FMI3Call_ExitInitializationMode,
                        FMI3Call_UpdateDiscreteStates, FMI3Call_EnterStepMode, FMI3Call_DoStep,
                        FMI3Call_EnterEventMode, FMI3Call_EnterStepMode, FMI3Call_Terminate, FMI3Call_Get};
    const int want[] = {FMI3_Instantiated, FMI3_InitializationMode, FMI3_InitializationMode, FMI3_EventMode,
                        FMI3_EventMode, FMI3_StepMode, FMI3_StepMode, FMI3_EventMode, FMI3_StepMode,
                        FMI3_Terminated, FMI3_Terminated};
    for (size_t i = 0; i < sizeof(path) / sizeof(path[0]); ++i) {
        ASSERT_EQ(fmi3_is_valid_call(s, path[i]), 1) << i;
        s = fmi3StateMachine(s, path[i], fmi3OK, FMI3_EventMode);
        EXPECT_EQ(s, want[i]) << i;
    }
    // An Error in Terminated keeps it there.
    EXPECT_EQ(fmi3StateMachine(FMI3_Terminated, FMI3Call_Get, fmi3Error, FMI3_StepMode), FMI3_Terminated);
}

} // namespace
