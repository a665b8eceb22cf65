// The maneuver control handle: the state machines move by their events as the state table
// says, maximum executions, end conditions of both transitions, life cycles, simultaneous
// starts of competing and of complementary maneuvers, interrupts (end, terminate, self), and
// the handle's failure answers.
#include "driver/manctrl/ManCtrl.h"

#include "tests/driver/maneuver/Driver_TestUtil.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

class ManCtrlTest : public LogLinesFixture {
  protected:
    tManCtrl *C = nullptr;

    void SetUp() override
    {
        LogLinesFixture::SetUp();
        C = ManCtrl_New("Test");
        ASSERT_NE(C, nullptr);
    }
    void TearDown() override
    {
        ManCtrl_Delete(C);
        LogLinesFixture::TearDown();
    }

    // Adds maneuvers with max executions, domain, consider domain and the three transitions.
    int add(int maxExec, int domain, int consider = 0, int endCond = 0, int interrupt = 0,
            int simStart = 0)
    {
        const tManSMParam p{maxExec, domain, consider, endCond, interrupt, simStart};
        return ManCtrl_AddManeuver(C, &p);
    }
    int state(int i) const { return ManCtrl_Maneuver_getState(C, i); }
    // Both first events of a maneuver in Initial: it runs after one update.
    void startNow(std::initializer_list<int> idx)
    {
        for (int i : idx) {
            ManCtrl_setEvent_StartLifeCycle(C, i);
            ManCtrl_setEvent_StartCond(C, i);
        }
        ManCtrl_updateStates(C);
    }
};

TEST_F(ManCtrlTest, StatesMoveByTheirEventsOnly)
{
    ASSERT_EQ(add(2, ManDomain_Both), 0);
    // No event: nothing moves, no change reported.
    EXPECT_EQ(ManCtrl_updateStates(C), 0);
    EXPECT_EQ(state(0), ManSM_Initial);
    EXPECT_EQ(ManCtrl_ActiveLongManChanged(C), 0);

    // Both first events at once: Running in one update, count 1, active on both sides.
    startNow({0});
    EXPECT_EQ(state(0), ManSM_Running);
    EXPECT_EQ(ManCtrl_Maneuver_getExecutionCount(C, 0), 1);
    EXPECT_EQ(ManCtrl_GetActiveLongManIdx(C), 0);
    EXPECT_EQ(ManCtrl_GetActiveLatManIdx(C), 0);
    EXPECT_EQ(ManCtrl_ActiveLongManChanged(C), 1);
    ManCtrl_updateStates(C);
    EXPECT_EQ(ManCtrl_ActiveLongManChanged(C), 0);
    EXPECT_EQ(ManCtrl_GetActiveLongManIdx(C), 0); // stays while Running

    // Start is ignored while Running, the stop of the life cycle too.
    ManCtrl_setEvent_StartCond(C, 0);
    ManCtrl_setEvent_StopLifeCycle(C, 0);
    ManCtrl_updateStates(C);
    EXPECT_EQ(state(0), ManSM_Running);
    EXPECT_EQ(ManCtrl_Maneuver_getExecutionCount(C, 0), 1);

    // End below the maximum: back to Standby; the next start counts 2; the next end completes.
    ManCtrl_setEvent_EndReached(C, 0);
    ManCtrl_updateStates(C);
    EXPECT_EQ(state(0), ManSM_Standby);
    EXPECT_EQ(ManCtrl_GetActiveLongManIdx(C), -1);
    ManCtrl_setEvent_StartCond(C, 0);
    ManCtrl_updateStates(C);
    EXPECT_EQ(ManCtrl_Maneuver_getExecutionCount(C, 0), 2);
    simCore.LogFlags[SCLog_ManCtrl] = 1;
    ManCtrl_setEvent_EndReached(C, 0);
    ManCtrl_updateStates(C);
    EXPECT_EQ(state(0), ManSM_Complete);
    EXPECT_EQ(count("I: Test 0: Transition \"End\", max execution count reached, state changed to "
                    "\"Complete\""),
              1);
    EXPECT_EQ(ManCtrl_allManComplete(C), 1);
    EXPECT_EQ(ManCtrl_allManFinal(C), 0);
    ManCtrl_setEvent_StopLifeCycle(C, 0);
    ManCtrl_updateStates(C);
    EXPECT_EQ(state(0), ManSM_Final);
    EXPECT_EQ(ManCtrl_allManFinal(C), 1);
    // Final is absorbing.
    startNow({0});
    EXPECT_EQ(state(0), ManSM_Final);
    EXPECT_EQ(nProblems(), 0) << problems();
}

TEST_F(ManCtrlTest, EndConditionByItsTransition)
{
    add(1, ManDomain_Both, 0, 0); // "end"
    add(1, ManDomain_Both, 0, 1); // "terminate"
    for (int i : {0, 1}) ManCtrl_setEvent_StartLifeCycle(C, i);
    ManCtrl_updateStates(C);
    simCore.LogFlags[SCLog_ManCtrl] = 1;
    // In Standby: "end" has no effect and logs nothing, "terminate" completes the maneuver.
    ManCtrl_setEvent_EndCond(C, 0);
    ManCtrl_setEvent_EndCond(C, 1);
    ManCtrl_updateStates(C);
    EXPECT_EQ(state(0), ManSM_Standby);
    EXPECT_EQ(state(1), ManSM_Complete);
    EXPECT_FALSE(has("I: 0.000s Test 0: End condition"));
    EXPECT_TRUE(has("I: 0.000s Test 1: End condition fulfilled."));
    // Running with "end" and MaxExec 1: complete.
    ManCtrl_setEvent_StartCond(C, 0);
    ManCtrl_updateStates(C);
    ManCtrl_setEvent_EndCond(C, 0);
    ManCtrl_updateStates(C);
    EXPECT_EQ(state(0), ManSM_Complete);
    // Stop life cycle on Standby or Running is ignored: only Complete becomes Final.
    add(1, ManDomain_Both);
    ManCtrl_setEvent_StartLifeCycle(C, 2);
    ManCtrl_updateStates(C);
    ManCtrl_setEvent_StopLifeCycle(C, 2);
    ManCtrl_updateStates(C);
    EXPECT_EQ(state(2), ManSM_Standby);
}

TEST_F(ManCtrlTest, SimultaneousStartsAndInterrupts)
{
    const struct {
        const char *what;
        int dom[2], cons[2]; // maneuvers 0 and 1
        int interrupt1;      // interrupt transition of maneuver 1
        bool startLater;     // maneuver 1 starts one update after maneuver 0
        int L, T;            // active indices afterwards
        int st0, st1;        // states afterwards
    } cases[] = {
        // Two of both domains at once: the lower index wins both, the other one ends.
        {"compete", {0, 0}, {0, 0}, 0, false, 0, 0, ManSM_Running, ManSM_Complete},
        // Complementary: only-long and only-lat both win, neither stops the other.
        {"complement", {1, 2}, {1, 2}, 0, false, 0, 1, ManSM_Running, ManSM_Running},
        // A later start interrupts the running one with "end" ...
        {"interrupt end", {0, 0}, {0, 0}, 0, true, 1, 1, ManSM_Complete, ManSM_Running},
        // ... with "terminate" ...
        {"interrupt terminate", {0, 0}, {0, 0}, 1, true, 1, 1, ManSM_Complete, ManSM_Running},
        // ... or with "self": it ends itself at once, the running one stays active (it takes
        // part in both passes and ends itself once per pass).
        {"interrupt self", {0, 0}, {0, 0}, 2, true, 0, 0, ManSM_Running, ManSM_Complete},
        // A lateral-only maneuver does not interrupt one that considers only longitudinal.
        {"other domain", {1, 2}, {1, 2}, 0, true, 0, 1, ManSM_Running, ManSM_Running},
        // But a lateral-only maneuver considering all interrupts a running both-domain one.
        {"considers all", {0, 2}, {0, 0}, 0, true, -1, 1, ManSM_Complete, ManSM_Running},
    };
    for (const auto &c : cases) {
        ManCtrl_Delete(C);
        C = ManCtrl_New("Test");
        Lines.clear();
        simCore.LogFlags[SCLog_ManCtrl] = 1;
        add(1, c.dom[0], c.cons[0]);
        add(1, c.dom[1], c.cons[1], 0, c.interrupt1);
        if (c.startLater) {
            startNow({0});
            startNow({1});
        } else {
            startNow({0, 1});
        }
        EXPECT_EQ(ManCtrl_GetActiveLongManIdx(C), c.L) << c.what;
        EXPECT_EQ(ManCtrl_GetActiveLatManIdx(C), c.T) << c.what;
        EXPECT_EQ(state(0), c.st0) << c.what;
        EXPECT_EQ(state(1), c.st1) << c.what;
    }
    // The last handled case, "considers all", named the interrupt; the simultaneous start of
    // "compete" names the chosen indices whatever the log switch.
    EXPECT_TRUE(has("I: Test 1 interrupts Test 0."));
    ManCtrl_Delete(C);
    C = ManCtrl_New("Test");
    Lines.clear();
    simCore.LogFlags[SCLog_ManCtrl] = 0;
    add(1, 0);
    add(1, 0);
    startNow({0, 1});
    EXPECT_EQ(Lines, std::vector<std::string>{"I: Test: Maneuvers triggered simultaneously, choose "
                                              "longitudinal maneuver 0 and lateral maneuver 0"});
    // "self" of a both-domain maneuver: once per pass.
    ManCtrl_Delete(C);
    C = ManCtrl_New("Test");
    Lines.clear();
    simCore.LogFlags[SCLog_ManCtrl] = 1;
    add(1, 0);
    add(1, 0, 0, 0, 2);
    startNow({0});
    startNow({1});
    EXPECT_EQ(count("I: Test 1 interrupts itself."), 2);
}

TEST_F(ManCtrlTest, AllDomainsNoneNeverActive)
{
    add(1, ManDomain_None);
    add(1, ManDomain_None);
    startNow({0, 1});
    EXPECT_EQ(state(0), ManSM_Running);
    EXPECT_EQ(state(1), ManSM_Running);
    EXPECT_EQ(ManCtrl_GetActiveLongManIdx(C), -1);
    EXPECT_EQ(ManCtrl_GetActiveLatManIdx(C), -1);
    simCore.LogFlags[SCLog_ManCtrl] = 1;
    ManCtrl_setEvent_EndReached(C, 1);
    ManCtrl_updateStates(C);
    EXPECT_TRUE(has("I: 0.000s Test 1: Action list end reached."));
}

TEST_F(ManCtrlTest, BadSettingsAndMissingHandles)
{
    add(1, 0, 0, 7, 9, 5);
    EXPECT_EQ(Lines, (std::vector<std::string>{
                         "W1: Test 0: Invalid transition end condition parameter, set to 'end'",
                         "W1: Test 0: Invalid transition interrupt parameter, set to 'end'",
                         "W1: Test 0: Invalid transition simultaneous start parameter, set to 'end'"}));
    EXPECT_EQ(ManCtrl_AddManeuver(nullptr, nullptr), -1);
    EXPECT_EQ(ManCtrl_AddManeuver(C, nullptr), -1);
    EXPECT_EQ(ManCtrl_updateStates(nullptr), -1);
    EXPECT_EQ(ManCtrl_GetManeuverCount(nullptr), -1);
    EXPECT_EQ(ManCtrl_GetManeuverCount(C), 1);
    EXPECT_EQ(ManCtrl_Maneuver_getState(C, 5), -1);
    EXPECT_EQ(ManCtrl_Maneuver_getExecutionCount(C, -1), -1);
    EXPECT_EQ(ManCtrl_allManComplete(nullptr), 0);
    EXPECT_EQ(ManCtrl_GetActiveLongManIdx(nullptr), -1);
    ManCtrl_setEvent_StartCond(C, 3); // ignored
    ManCtrl_setEvent_StartCond(nullptr, 0);
    EXPECT_EQ(ManSM_getState(nullptr), -1);
    EXPECT_EQ(ManSM_state_isRunning(nullptr), 0);

    // An empty handle counts as all complete; a reset returns everything to Initial.
    tManCtrl *e = ManCtrl_New(nullptr);
    EXPECT_EQ(ManCtrl_allManComplete(e), 1);
    ManCtrl_Delete(e);
    startNow({0});
    ManCtrl_Reset(C);
    EXPECT_EQ(state(0), ManSM_Initial);
    EXPECT_EQ(ManCtrl_Maneuver_getExecutionCount(C, 0), 0);
    EXPECT_EQ(ManCtrl_GetActiveLongManIdx(C), -1);
}

} // namespace
