// Tests of the CPU-time sections: section times and totals from the stamps, skipped and
// out-of-order sections, stamp intervals and phases, unique names, the quantities (declared
// from the second section on, re-pointed to zero on deletion), and the two log reports.
#include "core/cycle/TCPU.h"

#include "core/rt/SysTime.h"
#include "tests/core/cycle/VKJob_TestUtil.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

class TCPUTest : public JobsLogTest {
  protected:
    void TearDown() override
    {
        for (tTCPU *t : made) TCPU_Delete(t);
        for (const std::string &q : quantities) DDictUndef(q.c_str());
        TCPU_SetDefaultInterval(1);
        JobsLogTest::TearDown();
    }

    // A new object with the given sections; deleted, with its quantities, after the test.
    tTCPU *make(const char *name, std::initializer_list<const char *> sections)
    {
        tTCPU *t = TCPU_New(name);
        EXPECT_NE(t, nullptr) << name;
        if (t == nullptr) return nullptr;
        made.push_back(t);
        quantities.push_back(std::string("TCPU.") + name + ".Total");
        for (const char *s : sections) {
            EXPECT_NE(TCPU_AddSection(s, t), nullptr) << s;
            quantities.push_back(std::string("TCPU.") + name + "." + s);
        }
        return t;
    }
    void forget(tTCPU *t) { made.erase(std::find(made.begin(), made.end(), t)); }

    std::vector<tTCPU *> made;
    std::vector<std::string> quantities;
};

tTCPU_Section *sec(tTCPU *t, const char *name)
{
    return TCPU_Section_GetByName(t, name);
}

// Waits until the clock has moved on, so that consecutive stamps differ.
void tick()
{
    double t0 = SysGetTime();
    while (SysGetTime() == t0) {
    }
}

} // namespace

TEST_F(TCPUTest, SectionTimesAreTheDifferencesOfConsecutiveStamps)
{
    tTCPU *t = make("tcpuTimes", {"Read", "Calc"});
    tTCPU_Section *start = TCPU_GetFirstSection(t), *read = sec(t, "Read"), *calc = sec(t, "Calc");
    ASSERT_EQ(sec(t, ""), start) << "the empty name finds the start section";

    for (int pass = 1; pass <= 2; ++pass) {
        EXPECT_EQ(TCPU_TakeTS(t), read);
        tick();
        EXPECT_EQ(TCPU_Section_TakeTS(read), calc);
        tick();
        EXPECT_EQ(TCPU_Section_TakeTS(calc), start);
        ASSERT_EQ(TCPU_Eval(t), 0);

        EXPECT_EQ(TCPU_Section_GetTime(read), TCPU_Section_GetTS(read) - TCPU_Section_GetTS(start));
        EXPECT_EQ(TCPU_Section_GetTime(calc), TCPU_Section_GetTS(calc) - TCPU_Section_GetTS(read));
        EXPECT_EQ(TCPU_GetTime(t), TCPU_Section_GetTS(calc) - TCPU_Section_GetTS(start));
        EXPECT_GT(TCPU_Section_GetTime(read), 0);
        EXPECT_GT(TCPU_Section_GetTime(calc), 0);
        EXPECT_EQ(TCPU_GetNCycles(t), (uint64_t)pass);
    }
    EXPECT_DOUBLE_EQ(TCPU_GetSum(t), TCPU_Section_GetSum(read) + TCPU_Section_GetSum(calc));

    // The published values are the section times and the total.
    EXPECT_EQ(quantityValue("TCPU.tcpuTimes.Read"), TCPU_Section_GetTime(read));
    EXPECT_EQ(quantityValue("TCPU.tcpuTimes.Calc"), TCPU_Section_GetTime(calc));
    EXPECT_EQ(quantityValue("TCPU.tcpuTimes.Total"), TCPU_GetTime(t));
}

TEST_F(TCPUTest, SkippedSectionsCountZeroAndOutOfOrderStampsWarn)
{
    tTCPU *t = make("tcpuOrder", {"Read", "Calc", "Write"});
    tTCPU_Section *start = TCPU_GetFirstSection(t), *read = sec(t, "Read"), *calc = sec(t, "Calc"),
                  *write = sec(t, "Write");

    // Stamping Calc while Read is due skips Read silently.
    TCPU_TakeTS(t);
    tick();
    TCPU_Section_TakeTS(calc);
    TCPU_SkipTS(t);
    ASSERT_EQ(TCPU_Eval(t), 0);
    EXPECT_EQ(TCPU_Section_GetTime(read), 0.0);
    EXPECT_EQ(TCPU_Section_GetTime(calc), TCPU_Section_GetTS(calc) - TCPU_Section_GetTS(start));
    EXPECT_EQ(TCPU_Section_GetTime(write), 0.0);

    // Stamping Read right after a complete pass skips the start section without a warning.
    double lastStamp = TCPU_Section_GetTS(write);
    EXPECT_EQ(TCPU_Section_TakeTS(read), calc);
    EXPECT_EQ(TCPU_Section_GetTS(start), lastStamp);
    TCPU_Section_TakeTS(calc);

    // Read again while Write is due: a warning, and the pass moves on to the start section.
    EXPECT_EQ(TCPU_Section_TakeTS(read), start);
    EXPECT_EQ(warnings(), Texts{"0: TCPU_Section_TakeTS called in wrong order. Expected section "
                                "'Write' but got 'Read'."});
    EXPECT_EQ(TCPU_Eval(t), 0);

    // Skipping a section that is not due warns as well.
    TCPU_TakeTS(t);
    TCPU_Section_Skip(calc);
    EXPECT_EQ(warnings(), Texts{"0: TCPU_Section_Skip called in wrong order. Expected section "
                                "'Read' but got 'Calc'."});

    // An incomplete pass is not evaluated and the next one starts over.
    uint64_t n = TCPU_GetNCycles(t);
    EXPECT_EQ(TCPU_Eval(t), -1);
    EXPECT_EQ(TCPU_GetNCycles(t), n);
    TCPU_TakeTS(t);
    EXPECT_EQ(TCPU_SkipUntil(write), 0);
    EXPECT_EQ(TCPU_SkipUntil(read), 0) << "the start section is skipped on the way";
    EXPECT_EQ(TCPU_SkipUntil(start), -1) << "the start section lies behind Calc in this pass";
    EXPECT_EQ(TCPU_Eval(t), -1);
}

TEST_F(TCPUTest, StampsAreTakenEveryIntervalthPassWithPhasesOfConsecutiveObjects)
{
    tTCPU *t = make("tcpuIntA", {"A", "B"});
    ASSERT_EQ(TCPU_SetInterval(t, 0), -1);
    ASSERT_EQ(TCPU_SetInterval(t, 3), 0);
    tTCPU_Section *a = sec(t, "A"), *b = sec(t, "B");
    std::vector<int> taken;
    double lastTs = -1;
    for (int pass = 0; pass < 7; ++pass) {
        taken.push_back(TCPU_WillTakeTS(t));
        TCPU_TakeTS(t);
        EXPECT_EQ(TCPU_Section_TakeTS(a), b) << "the expected section advances without stamps";
        TCPU_Section_TakeTS(b);
        EXPECT_EQ(TCPU_Eval(t), 0);
        if (!taken.back()) {
            EXPECT_EQ(TCPU_Section_GetTS(b), lastTs);
        }
        lastTs = TCPU_Section_GetTS(b);
    }
    EXPECT_EQ(taken, (std::vector<int>{1, 0, 0, 1, 0, 0, 1}));
    EXPECT_EQ(TCPU_GetNCycles(t), 3u);

    // Objects made one after the other stamp in different passes.
    ASSERT_EQ(TCPU_SetDefaultInterval(0), -1);
    ASSERT_EQ(TCPU_SetDefaultInterval(2), 0);
    tTCPU *u = make("tcpuIntB", {});
    EXPECT_EQ(TCPU_GetInterval(u), 2u);
    EXPECT_EQ(u->phase, 1u);
    EXPECT_EQ(TCPU_WillTakeTS(u), 0);
    TCPU_Eval(u);
    EXPECT_EQ(TCPU_WillTakeTS(u), 1);
}

TEST_F(TCPUTest, NamesAreUniqueAndTheStartSectionCannotBeDeleted)
{
    tTCPU *t = make("tcpuNames", {"A"});
    EXPECT_EQ(TCPU_New("tcpuNames"), nullptr);
    EXPECT_EQ(TCPU_New(nullptr), nullptr);
    EXPECT_EQ(TCPU_GetByName("tcpuNames"), t);
    EXPECT_EQ(TCPU_AddSection("A", t), nullptr);
    EXPECT_EQ(TCPU_AddSection("", t), nullptr) << "the start section's name is taken too";
    EXPECT_EQ(TCPU_DeleteSection(TCPU_GetFirstSection(t)), -1);
    EXPECT_EQ(TCPU_DeleteSection(nullptr), -1);

    // Insertion after the start section puts the section first.
    tTCPU_Section *z = TCPU_InsertSection("Z", TCPU_GetFirstSection(t));
    quantities.push_back("TCPU.tcpuNames.Z");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(TCPU_Section_GetNext(TCPU_GetFirstSection(t)), z);
    EXPECT_EQ(TCPU_GetLastSection(t), sec(t, "A"));

    // Deleting the expected (and last) section hands the turn on to the start section.
    TCPU_TakeTS(t);
    TCPU_Section_TakeTS(z);
    EXPECT_EQ(TCPU_DeleteSection(sec(t, "A")), 0);
    EXPECT_EQ(TCPU_GetLastSection(t), z);
    EXPECT_EQ(TCPU_Eval(t), 0);
}

TEST_F(TCPUTest, QuantitiesExistFromTheSecondSectionAndReadZeroAfterDeletion)
{
    tTCPU *t = make("tcpuQ", {"A"});
    EXPECT_NE(DDictGetEntry("TCPU.tcpuQ.Total"), nullptr);
    EXPECT_EQ(DDictGetEntry("TCPU.tcpuQ.A"), nullptr) << "a single section equals the total";
    ASSERT_NE(TCPU_AddSection("B", t), nullptr);
    quantities.push_back("TCPU.tcpuQ.B");
    EXPECT_NE(DDictGetEntry("TCPU.tcpuQ.A"), nullptr);
    EXPECT_NE(DDictGetEntry("TCPU.tcpuQ.B"), nullptr);

    TCPU_TakeTS(t);
    tick();
    TCPU_TakeTS(t);
    tick();
    TCPU_TakeTS(t);
    ASSERT_EQ(TCPU_Eval(t), 0);
    ASSERT_GT(quantityValue("TCPU.tcpuQ.B"), 0);
    ASSERT_GT(quantityValue("TCPU.tcpuQ.Total"), 0);

    EXPECT_EQ(TCPU_DeleteSection(sec(t, "B")), 0);
    EXPECT_EQ(quantityValue("TCPU.tcpuQ.B"), 0.0);
    forget(t);
    TCPU_Delete(t);
    EXPECT_EQ(quantityValue("TCPU.tcpuQ.Total"), 0.0);
    EXPECT_EQ(quantityValue("TCPU.tcpuQ.A"), 0.0);
    EXPECT_EQ(TCPU_GetByName("tcpuQ"), nullptr);

    // A new object of the same name takes the quantity over.
    tTCPU *again = make("tcpuQ", {});
    again->time = 0.25;
    EXPECT_EQ(quantityValue("TCPU.tcpuQ.Total"), 0.25);
}

TEST_F(TCPUTest, StatisticsReportAlignsTheMeansAndGivesRunningTimeAndRealTimeFactor)
{
    tTCPU *t = make("tcpuStats", {"Read", "LongerSectionName"});
    TCPU_LogStats(t, nullptr);
    EXPECT_EQ(infos(), Texts{}) << "nothing to report without evaluated passes";

    for (int i = 0; i < 3; ++i) {
        TCPU_TakeTS(t);
        TCPU_TakeTS(t);
        TCPU_TakeTS(t);
        TCPU_Eval(t);
    }
    TCPU_StartStats(t);
    EXPECT_EQ(TCPU_GetNCycles(t), 0u);
    EXPECT_EQ(TCPU_Section_GetSum(sec(t, "Read")), 0.0) << "section sums restart too";

    // Known sums, so the report's figures are exact (the section means lose only the stamp
    // cost, a fraction of a microsecond).
    t->nCycles = 4;
    t->sum = 0.004;
    sec(t, "Read")->total = 0.002;
    sec(t, "LongerSectionName")->total = -1.0;
    t->statsStart = 10.0;
    t->statsStop = 12.0;
    const double simTime = 8.0;
    TCPU_LogStats(t, &simTime);

    Texts lines = infos();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(std::regex_match(
        lines[1],
        std::regex(R"(TCPU mean values \(TSInterval: 1 cycles, tTS: [ 0-9]\.\d{3} us\):)")))
        << lines[1];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[2], m, std::regex(R"(Read +(\d+\.\d) us)"))) << lines[2];
    EXPECT_NEAR(std::stod(m[1]), 500.0, 1.0);
    EXPECT_EQ(lines[3], "LongerSectionName    0.0 us") << "negative means show as 0";
    EXPECT_EQ(lines[4], "Total             1000.0 us");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "Running time         2.0 s");
    EXPECT_EQ(lines[7], "Real-time factor     4.0 x");
    // Every figure ends in the same column.
    for (int i : {2, 3, 4}) EXPECT_EQ(lines[i].size(), lines[4].size()) << lines[i];

    TCPU_StopStats(t);
    EXPECT_EQ(t->statsStop, TCPU_Section_GetTS(TCPU_GetLastSection(t)))
        << "after a complete pass the stop is its last stamp";
}

TEST_F(TCPUTest, LastPassReportPutsThreeItemsOnALine)
{
    tTCPU *t = make("tcpuLast", {"A", "B", "C", "D"});
    t->time = 100e-6;
    const char *names[] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; ++i) sec(t, names[i])->time = (i + 1) * 1e-6;
    sec(t, "D")->ts = SysGetTime();
    TCPU_Log(t);
    Texts lines = infos();
    ASSERT_EQ(lines.size(), 2u);
    // Fields: the total 17 wide, a section 16 - 1 + 6 = 21 wide, the wait 18 wide.
    const std::string pad(18, ' ');
    EXPECT_EQ(lines[0],
              "Total=" + std::string(12, ' ') + "100.0us  A=" + pad + "1.0us  B=" + pad + "2.0us");
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex("C=" + pad + R"(3\.0us  D=)" + pad + R"(4\.0us  Wait= +\d+\.\dus)")))
        << lines[1];
    EXPECT_EQ(lines[1].size() - lines[1].find("Wait="), 5 + 18 + 2u);
}
