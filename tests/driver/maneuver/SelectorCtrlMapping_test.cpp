// Tests of the selector-control mapping and its built-in kind "SelectorCtrlToDGS": the signal
// of the column holding the wanted position, on the first line whose row matches the current
// position, for one call per change of the wanted position; the default kind "null" leaves the
// maneuver layer's values alone; tables the kind cannot read stop the test run.
#include "driver/maneuver/SelectorCtrlMapping.h"

#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <string>
#include <utility>

namespace {

class SelectorCtrlMappingTest : public DrivManFixture {
  protected:
    void TearDown() override
    {
        p_SelectorCtrlMapping_Delete();
        DrivManFixture::TearDown();
    }
    void table(int line, const char *header, const char *row1, const char *row2 = nullptr)
    {
        const std::string key = "DrivMan.SelectorCtrlMapping.Config." + std::to_string(line);
        InfoSetTxtV(TR, key.c_str(), header, row1, row2, nullptr);
    }
};

TEST(SelectorCtrlMapping, Letters)
{
    const struct {
        const char *word;
        int value;
    } letters[] = {{"N", 0}, {"P", -9}, {"D", 1}, {"R", -1}, {"S", 3}, {"M", 2}, {"d", 0}, {"X", 0}};
    for (const auto &l : letters) EXPECT_EQ(GetSelecCtrlFromStr(l.word), l.value) << l.word;
}

// Line 0 signals from P to D (1) and R (-1); line 1 would signal P to D as well, but line 0's
// signal ends the search; line 2 signals from D to N (3). Each row: the position the vehicle
// control holds, the one the maneuver wants, what the three lines and the selector get.
TEST_F(SelectorCtrlMappingTest, SignalsOnceForEachNewTarget)
{
    keys({{"DrivMan.SelectorCtrlMapping.Kind", "SelectorCtrlToDGS"}});
    table(0, "Curr 1 -1", "P D R");
    table(1, "Curr\t2", "P\tD");
    table(2, "Curr 3", "D N", "R N");
    ASSERT_EQ(p_SelectorCtrlMapping_New(TR), 0) << problems();
    const struct {
        int vc, wanted;
        int line[3], selector;
        const char *what;
    } steps[] = {
        {-9, 1, {1, 0, 0}, 1, "P to D: line 0, and line 1 not searched"},
        {-9, 1, {0, 0, 0}, 1, "the same target again: every line 0"},
        {-9, -1, {-1, 0, 0}, -1, "P to R"},
        {1, 5, {0, 0, 3}, 0, "a value without letter: action 0, target N"},
        {1, 0, {0, 0, 0}, 0, "N again"},
        {0, -9, {0, 0, 0}, -9, "no row for N: nothing signalled"},
        {-1, 0, {0, 0, 3}, 0, "R to N: line 2's second row"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        VehicleControl.SelectorCtrl = s.vc;
        DrivMan.SelectorCtrl = s.wanted;
        for (int &l : DrivMan.DigitalSelectorCtrl) l = 7; // overwritten by the mapping
        p_SelectorCtrlMapping_Calc(&DrivMan, Dt);
        for (int i = 0; i < 3; i++) EXPECT_EQ(DrivMan.DigitalSelectorCtrl[i], s.line[i]) << i;
        EXPECT_EQ(DrivMan.SelectorCtrl, s.selector);
    }
}

// The lines without their comment, as the table reader takes a line: a comment line above the
// header was taken for the header (every row then had "No config for entry 0"), a comment behind
// a row for its entries.
TEST_F(SelectorCtrlMappingTest, CommentsAreNoneOfTheHeaderOrTheRows)
{
    keys({{"DrivMan.SelectorCtrlMapping.Kind", "SelectorCtrlToDGS"}});
    InfoSetTxtV(TR, "DrivMan.SelectorCtrlMapping.Config.0", "# the lever's signals", "Curr 1 -1 # D and R",
                "# from park", "P D R # the only row", nullptr);
    ASSERT_EQ(p_SelectorCtrlMapping_New(TR), 0) << problems();
    EXPECT_EQ(nProblems(), 0) << problems();
    VehicleControl.SelectorCtrl = -9;
    for (const auto &[wanted, signal] : {std::pair{1, 1}, std::pair{-1, -1}}) {
        DrivMan.SelectorCtrl = wanted;
        p_SelectorCtrlMapping_Calc(&DrivMan, Dt);
        EXPECT_EQ(DrivMan.DigitalSelectorCtrl[0], signal) << wanted;
    }
}

TEST_F(SelectorCtrlMappingTest, WithoutKindNothingChanges)
{
    table(0, "Curr 1", "P D"); // a table, but no kind asks for it
    ASSERT_EQ(p_SelectorCtrlMapping_New(TR), 0);
    VehicleControl.SelectorCtrl = -9;
    DrivMan.SelectorCtrl = 1;
    DrivMan.DigitalSelectorCtrl[0] = 4;
    p_SelectorCtrlMapping_Calc(&DrivMan, Dt);
    EXPECT_EQ(DrivMan.SelectorCtrl, 1);
    EXPECT_EQ(DrivMan.DigitalSelectorCtrl[0], 4);
}

// A kind whose step fails (an FMU's failed step, say) hands nothing on: the selector and the
// lines keep their values; the maneuver layer's cycle fails as it does for a failed user driver
// kind, so the test run ends. Its next good step is taken again.
TEST_F(SelectorCtrlMappingTest, AFailedKindStepHandsNothingOnAndFailsTheCycle)
{
    static bool failing;
    failing = false;
    tModelClassDesc d{};
    d.New = Model_Op(+[](tInfo *, const char *) -> void * {
        static int handle;
        return &handle;
    });
    d.Calc = Model_Op(+[](void *, tSelectorCtrlMapping_IF *f) {
        f->DM_SelectorCtrl = -9;
        for (int &l : f->DM_DigitalSelectorCtrl_out) l = 5;
        return failing ? -1 : 0;
    });
    d.Delete = Model_Op(+[](void *) {});
    ASSERT_EQ(Model_Register(ModelClass_SelectorCtrlMapping, "Sticky", &d), 0);
    keys({{"DrivMan.SelectorCtrlMapping.Kind", "Sticky"}});
    oneManeuver("Manual", "Step 0 0 0 abs");
    ASSERT_EQ(start(), 0) << problems();
    begin();
    auto map = [&](bool fail) {
        failing = fail;
        DrivMan.SelectorCtrl = 1;
        for (int &l : DrivMan.DigitalSelectorCtrl) l = 0;
        return p_SelectorCtrlMapping_Calc(&DrivMan, Dt);
    };
    EXPECT_EQ(map(true), -1);
    EXPECT_EQ(DrivMan.SelectorCtrl, 1);
    for (int i = 0; i < 3; i++) EXPECT_EQ(DrivMan.DigitalSelectorCtrl[i], 0) << i;
    EXPECT_EQ(map(false), 0);
    EXPECT_EQ(DrivMan.SelectorCtrl, -9);
    for (int i = 0; i < 3; i++) EXPECT_EQ(DrivMan.DigitalSelectorCtrl[i], 5) << i;

    failing = false;
    EXPECT_EQ(cycle(), 0);
    failing = true;
    EXPECT_EQ(cycle(), -2) << "the cycle of the failed step fails";
    EXPECT_EQ(nProblems(), 0) << problems();
}

// Tables the kind cannot read, and an unknown kind: the mapping fails, and so does the start of
// a test run that asks for it.
TEST_F(SelectorCtrlMappingTest, BadTablesStopTheTestRun)
{
    std::string wide = "P";
    for (int k = 0; k < 100; k++) wide += " D";
    const struct {
        const char *kind, *header, *row, *error;
    } cases[] = {
        {"SelectorCtrlToDGS", "Curr 1", "P D R",
         "E1: SelectorCtrlMapping: DrivMan.SelectorCtrlMapping.Config.0: No config for entry 2"},
        {"SelectorCtrlToDGS", "Curr 1", wide.c_str(),
         "E1: SelectorCtrlMapping: DrivMan.SelectorCtrlMapping.Config.0: Number of max entries "
         "reached, cannot be more than 100."},
        // a column word read as an integer: "1x" used to signal 1
        {"SelectorCtrlToDGS", "Curr 1x", "P D",
         "E1: SelectorCtrlMapping: column word '1x' is no whole number, key "
         "'DrivMan.SelectorCtrlMapping.Config.0', file ''"},
        {"Joystick 3", "Curr 1", "P D",
         "E1: DrivMan.SelectorCtrlMapping: Unknown kind 'Joystick', version 3, key "
         "'DrivMan.SelectorCtrlMapping.Kind', file ''"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        resetTestRun();
        oneManeuver("Manual", "Step 0 0 0 abs");
        keys({{"DrivMan.SelectorCtrlMapping.Kind", c.kind}});
        table(0, c.header, c.row);
        Lines.clear();
        EXPECT_EQ(p_SelectorCtrlMapping_New(TR), -1);
        EXPECT_EQ(count(c.error), 1) << problems();
        p_SelectorCtrlMapping_Delete();
        EXPECT_NE(start(), 0) << "the test run does not start";
        DrivMan_Delete();
    }
}

} // namespace
