// The FMI 2.0 state machine of a co-simulation instance: for every state, every guarded group of
// calls is permitted or not as the standard's calling sequence for co-simulation lists it, and
// every status of a permitted call leads where the life cycle goes (OK and Warning as listed;
// Discard keeps the state after a Set, fails the step after DoStep and is fatal elsewhere; Error
// ends in Error; Fatal permits nothing more; Pending leaves a step in progress). Also instances
// whose step answers fmi2Discard or fmi2Fatal: what the cycle and the end still call.
#include "tests/cosim/fmi/FMU_TestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const char *const CallNames[FMI2Call_N] = {"SetupExperiment",
                                           "EnterInitializationMode",
                                           "ExitInitializationMode",
                                           "Terminate",
                                           "Get",
                                           "Set",
                                           "DoStep",
                                           "CancelStep"};
const char *const StateNames[] = {
    "Instantiated", "InitializationMode", "StepComplete", "StepInProgress", "StepFailed",
    "StepCanceled", "Terminated",         "Error",        "Fatal"};

struct tStateCase {
    int state;
    std::set<std::string> allowed;
    std::map<std::string, int> onOK; // calls that change the state on OK and Warning
};

// The calling sequence by state, written as the calls each permits.
const std::vector<tStateCase> Cases = {
    {FMI2_Instantiated,
     {"SetupExperiment", "EnterInitializationMode", "Set"},
     {{"EnterInitializationMode", FMI2_InitializationMode}}},
    {FMI2_InitializationMode,
     {"ExitInitializationMode", "Get", "Set"},
     {{"ExitInitializationMode", FMI2_StepComplete}}},
    {FMI2_StepComplete, {"Terminate", "Get", "Set", "DoStep"}, {{"Terminate", FMI2_Terminated}}},
    {FMI2_StepInProgress, {"CancelStep"}, {{"CancelStep", FMI2_StepCanceled}}},
    {FMI2_StepFailed, {"Terminate", "Get"}, {{"Terminate", FMI2_Terminated}}},
    {FMI2_StepCanceled, {"Get"}, {}},
    {FMI2_Terminated, {"Get"}, {}},
    {FMI2_Error, {"Get"}, {}},
    {FMI2_Fatal, {}, {}},
};

TEST(FMU2State, EveryCallInEveryStateAndEveryStatus)
{
    ASSERT_EQ(Cases.size(), size_t(FMI2_Fatal + 1));
    for (const tStateCase &sc : Cases) {
        for (int call = 0; call < FMI2Call_N; ++call) {
            const std::string name = CallNames[call];
            const bool allowed = sc.allowed.count(name) != 0;
            SCOPED_TRACE(std::string(StateNames[sc.state]) + " / " + name);
            EXPECT_EQ(fmi2_is_valid_call(sc.state, call), allowed ? 1 : 0);
            if (!allowed) {
                // Not made: whatever status is claimed, the state stays.
                for (fmi2Status st : {fmi2OK, fmi2Discard, fmi2Error, fmi2Fatal, fmi2Pending})
                    EXPECT_EQ(fmi2_state_machine(sc.state, call, st), sc.state);
                continue;
            }
            auto it = sc.onOK.find(name);
            const int ok = it == sc.onOK.end() ? sc.state : it->second;
            const bool step = call == FMI2Call_DoStep, set = call == FMI2Call_Set;
            EXPECT_EQ(fmi2_state_machine(sc.state, call, fmi2OK), ok);
            EXPECT_EQ(fmi2_state_machine(sc.state, call, fmi2Warning), ok);
            EXPECT_EQ(fmi2_state_machine(sc.state, call, fmi2Discard), set    ? sc.state
                                                                       : step ? int(FMI2_StepFailed)
                                                                              : int(FMI2_Fatal));
            EXPECT_EQ(fmi2_state_machine(sc.state, call, fmi2Error), FMI2_Error);
            EXPECT_EQ(fmi2_state_machine(sc.state, call, fmi2Fatal), FMI2_Fatal);
            EXPECT_EQ(fmi2_state_machine(sc.state, call, fmi2Pending),
                      step ? int(FMI2_StepInProgress) : int(FMI2_Fatal));
        }
    }
    for (int bad : {-1, int(FMI2_Fatal) + 1}) EXPECT_EQ(fmi2_is_valid_call(bad, FMI2Call_Get), 0);
    for (int bad : {-1, int(FMI2Call_N)}) EXPECT_EQ(fmi2_is_valid_call(FMI2_StepComplete, bad), 0);
}

class FMU2StepStatus : public FMUSlaveFixture {};

// A step answered fmi2Discard fails the cycle and leaves the instance in StepFailed: no further
// step, the outputs no longer read, the end terminates it and frees it. A step answered
// fmi2Fatal leaves it Fatal: not a call more, not even fmi2Terminate or fmi2FreeInstance.
TEST_F(FMU2StepStatus, ADiscardedStepEndsInTerminateAndAFatalOneCallsNothingMore)
{
    const std::string links =
        "FMUIn.x.Link = IFVar\nFMUIn.x.Rel = In\nIFVar.Out.Link = FMUVar\nIFVar.Out.Rel = y\n";
    struct {
        const char *kind;
        fmi2Status status;
        int state;
        const char *end; // the calls of its deletion
    } const cases[] = {
        {"Discard2", fmi2Discard, FMI2_StepFailed, "Discard2:Terminate;Discard2:FreeInstance;"},
        {"Fatal2", fmi2Fatal, FMI2_Fatal, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        InfoSetStr(Inf, "Test.failAtStep", "2");
        InfoSetStr(Inf, "Test.failStatus", std::to_string(int(c.status)).c_str());
        tFMUSlave *s = newSlave(fetchTestFmu(c.kind, links));
        ASSERT_NE(s, nullptr) << (Reports.empty() ? "" : Reports[0]);
        Reports.clear();
        Rec.in = 2;
        ASSERT_EQ(FMUSlave_Calc(s, 0.001, &Rec), 0);
        takeTrace(binaryOf(c.kind));
        Rec.out = -7;
        EXPECT_EQ(FMUSlave_Calc(s, 0.001, &Rec), -1);
        EXPECT_EQ(Rec.out, -7) << "the failed step hands nothing on";
        EXPECT_EQ(reinterpret_cast<tFMU2Slave *>(s)->fmiState, c.state);
        EXPECT_EQ(
            countReports("FMU '" + std::string(c.kind) + "': Calculation step failed at T=0.001s,"),
            1);
        const std::string t = takeTrace(binaryOf(c.kind));
        const std::string failed = std::string(c.kind) + ":DoStep(0.001,0.001);";
        ASSERT_GE(t.size(), failed.size());
        EXPECT_EQ(t.substr(t.size() - failed.size()), failed)
            << "the failed step the last call: " << t;
        // The next cycles call nothing.
        EXPECT_EQ(FMUSlave_Calc(s, 0.001, &Rec), -1);
        EXPECT_EQ(takeTrace(binaryOf(c.kind)), "");
        // A second instance keeps the library loaded, so that the deletion's calls can be read.
        tFMUSlave *second =
            FMUSlave_New(FMU_Lookup(ModelClass_Generic, c.kind), nullptr, "Test", Inf, 0.001);
        ASSERT_NE(second, nullptr);
        takeTrace(binaryOf(c.kind));
        void *component = reinterpret_cast<tFMU2Slave *>(s)->component;
        drop(s);
        EXPECT_EQ(takeTrace(binaryOf(c.kind)), c.end);
        // After fmi2Fatal the instance the FMU made stays its own (not even fmi2FreeInstance may
        // be called): the test gives back the block the FMU took through the program's callback.
        if (c.status == fmi2Fatal) free(component);
        FMUSlave_Delete(second);
    }
}

} // namespace
