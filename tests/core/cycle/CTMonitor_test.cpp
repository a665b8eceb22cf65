// Tests of the cycle-time monitor: the hard check's results, its report budget, the limit on
// violations, silence at verbosity 0, the CPU-time breakdown after a report, and the soft
// check's shares per block of 100 passes with their warnings and quantities.
#include "core/cycle/CTMonitor.h"

#include "tests/core/cycle/VKJob_TestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Holds the monitor under test and the names of the quantities it publishes. TearDown releases
// both, so a test that deletes its monitor early has to set m to null.
class CTMonitorTest : public JobsLogTest {
  protected:
    void TearDown() override
    {
        // Deleting the monitor leaves its dictionary entries in place, reading 0, so they are
        // undefined by name afterwards.
        CTMonitor_Delete(m);
        for (const std::string &q : quantities) DDictUndef(q.c_str());
        JobsLogTest::TearDown();
    }
    tCTMonitor *m = nullptr;
    std::vector<std::string> quantities;
};

// State callback for the monitor. Its text turns up in a report as "State=Simulate"; with a null
// callback the report has no State part.
const char *stateSimulate()
{
    return "Simulate";
}

} // namespace

// Above 2 ms is a warning, above 5 ms an error. Both raise the same violation counter, shown as n
// in the message: 3 ms gives n=1, then 6 ms gives n=2.
TEST_F(CTMonitorTest, HardCheckGradesEachPassAgainstTheThresholds)
{
    m = CTMonitor_New("main", 0.002, 0.005, nullptr, stateSimulate);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(CTMonitor_CheckRealtime(m, 1, 0.001), CTM_OK);
    EXPECT_EQ(CTMonitor_CheckRealtime(m, 2, 0.002), CTM_OK) << "equal to the limit is no violation";
    EXPECT_EQ(m->violations, 0);
    EXPECT_EQ(CTMonitor_CheckRealtime(m, 3, 0.003), CTM_Warn);
    EXPECT_EQ(warnings(),
              Texts{"3: 'main' cycle too long dt=3.00ms (State=Simulate CycleNo=3 n=1)"});
    EXPECT_EQ(CTMonitor_CheckRealtime(m, 4, 0.006), CTM_Err);
    EXPECT_EQ(errors(), Texts{"3: 'main' cycle too long dt=6.00ms (State=Simulate CycleNo=4 n=2)"});
    EXPECT_EQ(m->violations, 2);
}

// A report costs 100 units and a check gives one back, so the budget runs 900, 801, 702 and so on,
// 99 less each time. The tenth report leaves 9, which still lets the eleventh through; that one
// leaves -90, and the twelfth violation stays silent.
TEST_F(CTMonitorTest, BudgetAllowsElevenReportsInARowThenAboutOnePerHundredPasses)
{
    m = CTMonitor_New("budget", 0.001, 1.0, nullptr, nullptr);
    std::vector<int> budgets;
    for (unsigned i = 1; i <= 12; ++i) {
        EXPECT_EQ(CTMonitor_CheckRealtime(m, i, 0.002), CTM_Warn);
        budgets.push_back(CTMonitor_GetBudget(m));
    }
    // Kept in a variable because reading the warnings also empties them; the size checks further
    // down count just what was logged since.
    Texts w = warnings();
    ASSERT_EQ(w.size(), 11u);
    EXPECT_EQ(w[0], "3: 'budget' cycle too long dt=2.00ms (CycleNo=1 n=1)");
    EXPECT_EQ(w[10], "3: 'budget' cycle too long dt=2.00ms (CycleNo=11 n=11)");
    EXPECT_EQ(budgets[0], 900);
    EXPECT_EQ(budgets[1], 801) << "one unit back per check";
    EXPECT_EQ(m->violations, 12) << "the twelfth is counted, not reported";

    // Good passes earn the budget back.
    for (unsigned i = 13; i < 113; ++i) CTMonitor_CheckRealtime(m, i, 0.0);
    // About -89 plus 100 good passes is positive again, so this violation is reported.
    CTMonitor_CheckRealtime(m, 113, 0.002);
    EXPECT_EQ(warnings().size(), 1u);

    CTMonitor_SetBudget(m, 50);
    EXPECT_EQ(CTMonitor_GetBudget(m), 50);
    // A budget below the price of a report is still enough for one: 50 drops by the full 100 to
    // -50, with no unit gained in this check.
    CTMonitor_CheckRealtime(m, 114, 0.002);
    EXPECT_EQ(warnings().size(), 1u);
    EXPECT_EQ(CTMonitor_GetBudget(m), -50);
}

// The limit is inclusive: violation 1000 is still graded as a warning, and from 1001 on each
// further violation gives CTM_TooManyViol.
TEST_F(CTMonitorTest, MoreViolationsThanAllowedGiveThreeEveryTime)
{
    m = CTMonitor_New("max", 0.001, 1.0, nullptr, nullptr);
    ASSERT_EQ(CTMonitor_GetMaxViolations(m), 1000u);
    for (unsigned i = 1; i <= 1000; ++i)
        ASSERT_EQ(CTMonitor_CheckRealtime(m, i, 0.002), CTM_Warn) << i;
    EXPECT_EQ(errors(), Texts{});
    EXPECT_EQ(CTMonitor_CheckRealtime(m, 1001, 0.002), CTM_TooManyViol);
    EXPECT_EQ(CTMonitor_CheckRealtime(m, 1002, 0.002), CTM_TooManyViol);
    // Two errors in consecutive passes show that this message is not held back by the report
    // budget, which after so many violations could not pay for two in a row.
    EXPECT_EQ(errors(), (Texts{"0: Realtime conditions violated more than 1000 times!",
                               "0: Realtime conditions violated more than 1000 times!"}));
    // The counter is past its limit, yet a pass within the threshold is still graded on its own
    // time.
    EXPECT_EQ(CTMonitor_CheckRealtime(m, 1003, 0.0005), CTM_OK);
    warnings();
}

TEST_F(CTMonitorTest, VerbosityZeroWritesNothingButGivesTheSameResults)
{
    m = CTMonitor_New("quiet", 0.001, 0.002, nullptr, nullptr);
    CTMonitor_SetVerbosity(m, 0);
    CTMonitor_SetMaxViolations(m, 2);
    EXPECT_EQ(CTMonitor_CheckRealtime(m, 1, 0.0015), CTM_Warn);
    EXPECT_EQ(CTMonitor_CheckRealtime(m, 2, 0.003), CTM_Err);
    EXPECT_EQ(CTMonitor_CheckRealtime(m, 3, 0.003), CTM_TooManyViol);
    // 900, 801, 702: the pass over the violation limit costs as much as the warning and the error
    // before it.
    EXPECT_EQ(CTMonitor_GetBudget(m), 702) << "silent reports still spend the budget";
    EXPECT_EQ(infos(), Texts{});
}

TEST_F(CTMonitorTest, ReportedViolationIsFollowedByTheCPUTimeBreakdown)
{
    tTCPU *t = TCPU_New("ctmBreakdown");
    ASSERT_NE(t, nullptr);
    // With no section added, a single stamp on the start section completes the pass, so TCPU_Eval
    // has a finished pass to work on.
    TCPU_TakeTS(t);
    TCPU_Eval(t);
    m = CTMonitor_New("withTCPU", 0.001, 1.0, t, nullptr);
    CTMonitor_CheckRealtime(m, 7, 0.002);
    EXPECT_EQ(warnings().size(), 1u);
    Texts lines = infos();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Total=", 0), 0u) << lines[0];
    // The monitor was given t, so it is deleted before t; m is then nulled to keep TearDown from
    // deleting it again.
    CTMonitor_Delete(m);
    m = nullptr;
    TCPU_Delete(t);
    DDictUndef("TCPU.ctmBreakdown.Total");
}

// A share is the percentage of a block's passes that ran below a border. Upper limits are minimum
// shares, lower limits maximum shares, so the same 98% is too low for 99 and too high for 50.
TEST_F(CTMonitorTest, SoftCheckPublishesSharesPerBlockAndWarnsAtVerbosityTwo)
{
    m = CTMonitor_New("soft", 0.01, 0.02, nullptr, nullptr);
    const unsigned upperLimit[] = {99};
    const double upperBorder[] = {0.001};
    const unsigned lowerLimit[] = {50, 99};
    const double lowerBorder[] = {0.001, 0.0001};
    CTMonitor_SetUpperLimits(m, 1, upperLimit, upperBorder);
    CTMonitor_SetLowerLimits(m, 2, lowerLimit, lowerBorder);
    quantities = {"CTMonitor.soft.Percent_at_upper_timeborder0",
                  "CTMonitor.soft.Percent_at_lower_timeborder0",
                  "CTMonitor.soft.Percent_at_lower_timeborder1"};
    const unsigned *percent;
    const double *border;
    ASSERT_EQ(CTMonitor_GetLowerLimits(m, &percent, &border), 2u);
    EXPECT_EQ(percent[1], 99u);
    EXPECT_EQ(border[1], 0.0001);
    ASSERT_EQ(CTMonitor_GetUpperLimits(m, nullptr, nullptr), 1u);

    // 98 of 100 passes below 1 ms.
    CTMonitor_SetVerbosity(m, 2);
    // The block closes with its hundredth pass, cycle 99. After cycle 98 the quantity must still
    // read 0.
    for (unsigned long long c = 0; c < 100; ++c) {
        CTMonitor_CheckCycleTimeDistribution(m, c, c < 98 ? 0.0005 : 0.002);
        if (c == 98) {
            EXPECT_EQ(quantityValue(quantities[0].c_str()), 0.0) << "block not full yet";
        }
    }
    // Messages number the borders from 1, quantity names from 0. The second lower border gives no
    // message, since its share of 0% is not above 99%.
    EXPECT_EQ(infos(), (Texts{"Warning in 'soft' Cycle=#99: Value of average at lower timeborder "
                              "1 too high (98% > 50%)!",
                              "Warning in 'soft' Cycle=#99: Value of average at upper timeborder "
                              "1 too low (98% < 99%)!"}));
    // These pointers are read again after the next block without another call, so they have to
    // refer to the monitor's own arrays, which are updated in place.
    const unsigned *lower, *upper;
    CTMonitor_GetPercentage(m, &lower, &upper);
    EXPECT_EQ(upper[0], 98u);
    EXPECT_EQ(lower[0], 98u);
    EXPECT_EQ(lower[1], 0u);
    EXPECT_EQ(quantityValue(quantities[0].c_str()), 98.0);
    EXPECT_EQ(quantityValue(quantities[1].c_str()), 98.0);

    // The counters start afresh with every block; verbosity 1 keeps quiet.
    CTMonitor_SetVerbosity(m, 1);
    // 0.05 ms lies below both borders, so the shares become 100% and break both lower limits; at
    // verbosity 1 nothing is written about it.
    for (unsigned long long c = 100; c < 200; ++c)
        CTMonitor_CheckCycleTimeDistribution(m, c, 0.00005);
    EXPECT_EQ(infos(), Texts{});
    EXPECT_EQ(upper[0], 100u);
    EXPECT_EQ(lower[1], 100u);
}

// Quantities outlive the limits they were declared for. A dropped one must read 0 instead of its
// last share, and so must the remaining one once the monitor is gone.
TEST_F(CTMonitorTest, ShrinkingALimitSetPointsTheDroppedQuantitiesAtZero)
{
    m = CTMonitor_New("shrink", 0.01, 0.02, nullptr, nullptr);
    const unsigned limit[] = {10, 20, 30};
    const double border[] = {0.1, 0.2, 0.3};
    CTMonitor_SetUpperLimits(m, 3, limit, border);
    for (int i = 0; i < 3; ++i)
        quantities.push_back("CTMonitor.shrink.Percent_at_upper_timeborder" + std::to_string(i));
    for (unsigned long long c = 0; c < 100; ++c) CTMonitor_CheckCycleTimeDistribution(m, c, 0.0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(quantityValue(quantities[i].c_str()), 100.0);

    // Setting limits discards the finished shares, so even the border that is kept needs a full
    // block of 100 passes before it shows 100 again.
    CTMonitor_SetUpperLimits(m, 1, limit, border);
    EXPECT_EQ(quantityValue(quantities[0].c_str()), 0.0) << "restarted";
    for (unsigned long long c = 0; c < 100; ++c) CTMonitor_CheckCycleTimeDistribution(m, c, 0.0);
    EXPECT_EQ(quantityValue(quantities[0].c_str()), 100.0);
    EXPECT_EQ(quantityValue(quantities[1].c_str()), 0.0);
    EXPECT_EQ(quantityValue(quantities[2].c_str()), 0.0);

    CTMonitor_Delete(m);
    m = nullptr;
    EXPECT_EQ(quantityValue(quantities[0].c_str()), 0.0);
}
