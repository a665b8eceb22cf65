// Start conditions of the car: value lists with comments, placeholders and syntax errors, and
// the reading of the "VhclStartCond.*" keys (kinds, defaults, wheel speeds, substitute spring
// characteristics) into car.StartCond, with their messages. No car is built: four wheel slots
// without tires or springs.
#include "vehicle/Car.h"

#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/records/CarModel.h"

#include "tests/vehicle/Vehicle_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks a number-list parser directly, then the reader built around start-condition keys, by
// writing key text into in-memory infos and comparing the resulting fields, return codes and
// messages. The fixture swaps global simulation and driver state for its own and restores it
// afterwards, so each test starts from an empty test-run info. A test sets keys first, calls the
// reader, then inspects car.StartCond and the collected Reports. Wheel data is indexed FL, FR, RL,
// RR throughout, and the key names follow that order.
constexpr double Deg = 0.017453292;

struct ListCase {
    const char *name;
    const char *text;
    // Goes in as the capacity of the list; the same variable comes back holding the count that
    // nRead is compared with.
    int nMax;
    int rc;
    int nRead;
    std::vector<double> expect; // every slot preset to -7
};

class CollectValues : public ::testing::TestWithParam<ListCase> {};

TEST_P(CollectValues, FillsTheSlotsTheListGives)
{
    const ListCase &c = GetParam();
    double v[4] = {-7, -7, -7, -7};
    // The count is passed by pointer and overwritten, so it needs a fresh copy for each case. With
    // "1 2 3 4" and capacity 2 it stays 2, and slots 2 and 3 must keep -7.
    int n = c.nMax;
    EXPECT_EQ(collect_values(c.text, v, &n), c.rc);
    EXPECT_EQ(n, c.nRead);
    // Only as many slots as expect lists are compared, so a case with three entries says nothing
    // about the fourth. The preset -7 is what shows that a slot was left untouched.
    for (size_t i = 0; i < c.expect.size(); i++) EXPECT_EQ(v[i], c.expect[i]) << i;
}

// A word of letters uses up a slot and counts as read without writing to it: "1 x 3" gives count 3
// and leaves slot 1 at -7. On a syntax error the result is -1 and the count covers just the
// entries before the bad one, so "1 -" gives 1 and "." gives 0. Empty text is no error.
INSTANTIATE_TEST_SUITE_P(
    Lists, CollectValues,
    ::testing::Values(
        ListCase{"Plain", "1.5 -2e-1\t+3", 3, 0, 3, {1.5, -0.2, 3, -7}},
        ListCase{"CommentEndsTheList", "0 2 # 5", 3, 0, 2, {0, 2, -7}},
        ListCase{"LetterKeepsItsSlot", "1 x 3", 3, 0, 3, {1, -7, 3}},
        ListCase{"LettersAlone", "a b", 3, 0, 2, {-7, -7, -7}},
        ListCase{"LoneMinus", "1 -", 3, -1, 1, {1, -7, -7}},
        ListCase{"LonePoint", ".", 2, -1, 0, {-7, -7}},
        ListCase{"Empty", "", 3, 0, 0, {-7, -7, -7}},
        ListCase{"LineBreaks", "\r\n4\n5", 3, 0, 2, {4, 5, -7}},
        ListCase{"AtMostN", "1 2 3 4", 2, 0, 2, {1, 2, -7, -7}},
        // a number with a tail is no number (its tail was the next slot's placeholder, or a
        // number of its own)
        ListCase{"NumberWithATail", "1.5x 2", 3, -1, 0, {-7, -7, -7}},
        ListCase{"GluedNumbers", "0 1-2", 3, -1, 1, {0, -7, -7}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CollectValues, NullTextLeavesTheSlots)
{
    double v[2] = {3, 4};
    int n = 2;
    EXPECT_EQ(collect_values(nullptr, v, &n), 0);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 4);
}

// The test run's parameters in tr, four wheels of no tire (rolling radius 0.3 m), 10 m/s.
class StartCondTest : public VehicleFixture {
  protected:
    void SetUp() override
    {
        // The base fixture has to run first, and the globals must be saved before the assignments
        // below replace them; otherwise TearDown would restore the test's own values.
        VehicleFixture::SetUp();
        countErrors();
        savedTr = SimCore.TestRunInf;
        savedVhcl = SimCore.VhclInf;
        savedStart = DrivMan.Start;
        savedWheels = Vehicle.Cfg.nWheels;
        tr = InfoNew();
        SimCore.TestRunInf = tr;
        SimCore.VhclInf = inf;
        Vehicle.Cfg.nWheels = 4;
        // This speed is the default for the first component of Fr1_v_0 and, divided by the rolling
        // radius, for the wheel speeds.
        DrivMan.Start.Velocity = 10;
    }
    void TearDown() override
    {
        CarModel_Clear();
        InfoDelete(tr);
        SimCore.TestRunInf = savedTr;
        SimCore.VhclInf = savedVhcl;
        DrivMan.Start = savedStart;
        Vehicle.Cfg.nWheels = savedWheels;
        VehicleFixture::TearDown();
    }

    bool reported(const std::string &text) const
    {
        // Looks for a substring, so an expected message may leave out the prefix of the report and
        // stop before parts that vary, such as a file name.
        return std::any_of(Reports.begin(), Reports.end(),
                           [&](const std::string &r) { return r.find(text) != std::string::npos; });
    }

    tInfo *tr = nullptr, *savedTr = nullptr, *savedVhcl = nullptr;
    tDrivManStart savedStart{};
    int savedWheels = 0;
};

TEST_F(StartCondTest, WithoutKeysTheDefaults)
{
    car.StartCond.Fr1_t_0[0] = 5; // cleared by the reading
    ASSERT_EQ(Car_StartCond_New(nullptr), 0);
    const tCarStartCond &s = car.StartCond;
    EXPECT_EQ(s.Kind, CarStartCond_Default);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(s.Fr1_t_0[k], 0);
        EXPECT_EQ(s.Fr1_r_zyx[k], 0);
    }
    EXPECT_EQ(s.Fr1_v_0[0], 10);
    EXPECT_EQ(s.Fr1_v_0[1], 0);
    for (int i = 0; i < 4; i++) {
        // Without a key the wheel speed follows from rolling at the start speed, 10 / 0.3 = 33.33
        // rad/s; rotvGiven stays 0 to tell this derived value from one that was given.
        EXPECT_NEAR(s.Wheel[i].rotv, 10 / 0.3, 1e-12) << i;
        EXPECT_EQ(s.Wheel[i].rotvGiven, 0);
        EXPECT_EQ(s.Wheel[i].q[0], 0);
    }
    EXPECT_TRUE(Reports.empty());
}

// Keys of the test run win over those of the vehicle data set; lists are scaled after reading.
TEST_F(StartCondTest, ListsScaledAndSearchedInOrder)
{
    InfoSetStr(tr, "VhclStartCond.Fr1.r_zyx", "0 2 # roll pitch yaw");
    InfoSetStr(inf, "VhclStartCond.Fr1.r_zyx", "9 9 9");
    // Set only in the vehicle info, so it shows the fallback when the test run lacks the key. The
    // x leaves the middle component at its default 0.
    InfoSetStr(inf, "VhclStartCond.Fr1.t_0", "1 x 3");
    InfoSetStr(tr, "VhclStartCond.SuspRL.q", "0.01 0.02 0.03");
    InfoSetStr(tr, "VhclStartCond.SuspRR.q", "0.01 0.02 0.03 0.04");
    InfoSetStr(tr, "VhclStartCond.WFR.rotv", "12.5");
    InfoSetStr(tr, "VhclStartCond.Fr1.v_0", "x 1");
    ASSERT_EQ(Car_StartCond_New(nullptr), 0);
    const tCarStartCond &s = car.StartCond;
    EXPECT_NEAR(s.Fr1_r_zyx[0], 0, 1e-15);
    // The tolerance is tight enough to fix the conversion factor itself: pi/180 with more digits
    // would differ by about 1e-9 here and fail.
    EXPECT_NEAR(s.Fr1_r_zyx[1], 2 * Deg, 1e-15);
    EXPECT_NEAR(s.Fr1_r_zyx[2], 0, 1e-15);
    EXPECT_EQ(s.Fr1_t_0[0], 1);
    EXPECT_EQ(s.Fr1_t_0[1], 0);
    EXPECT_EQ(s.Fr1_t_0[2], 3);
    EXPECT_EQ(s.Fr1_v_0[0], 10) << "the placeholder keeps the start speed";
    EXPECT_EQ(s.Fr1_v_0[1], 1);
    EXPECT_EQ(s.Wheel[2].q[0], 0.01);
    EXPECT_EQ(s.Wheel[2].q[1], 0.02);
    EXPECT_EQ(s.Wheel[2].q[2], 0) << "two travels at most";
    EXPECT_EQ(s.Wheel[1].rotv, 12.5);
    // the third travel is the snapshot's (it writes three), a fourth value is said (it was
    // dropped without a word)
    EXPECT_EQ(s.Wheel[3].q[1], 0.02);
    // Comparing the whole vector also proves that the three values for SuspRL, one more than is
    // stored, cause no message.
    EXPECT_EQ(Reports, std::vector<std::string>{"1: Words '0.04' behind the last field are ignored, "
                                                "key 'VhclStartCond.SuspRR.q', file ''"});
}

struct KindCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> keys;
    int rc;
    int kind;
    const char *message; // "" for none
};

// StartCondTest does not derive from TestWithParam, so the parameter access is mixed in through
// the interface class.
class StartCondKinds : public StartCondTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(StartCondKinds, ReadWithTheirMessages)
{
    const KindCase &c = GetParam();
    for (const auto &[k, v] : c.keys) InfoSetStr(tr, k, v);
    EXPECT_EQ(Car_StartCond_New(nullptr), c.rc);
    // The kind is checked after failures too: an unknown word leaves the default, while a
    // recognised kind stays set even if its required keys are missing.
    EXPECT_EQ(car.StartCond.Kind, c.kind);
    if (c.message[0] != '\0') EXPECT_TRUE(reported(c.message)) << c.message;
    else EXPECT_TRUE(Reports.empty()) << Reports.front();
}

// An obsolete kind is reported but still returns 0, whereas the other cases return -1. A
// substitute characteristic needs two numbers, so "0.3" alone gets the same message as an absent
// key. The texts name one key each; further reports for other wheels would not fail a case.
INSTANTIATE_TEST_SUITE_P(
    Keys, StartCondKinds,
    ::testing::Values(
        KindCase{"Obsolete", {{"VhclStartCond.Kind", "KinCfg"}}, 0, CarStartCond_Default,
                 "Start Conditions: mode KinCfg deprecated, default is used."},
        KindCase{"Unknown", {{"VhclStartCond.Kind", "bogus"}}, -1, CarStartCond_Default,
                 "Start Conditions: Unsupported mode, 'bogus'"},
        KindCase{"SyntaxError",
                 {{"VhclStartCond.Fr1.t_0", "1 -"}},
                 -1,
                 CarStartCond_Default,
                 "Start Conditions: Syntax error in '1 -', key 'VhclStartCond.Fr1.t_0'"},
        KindCase{"ValueWithoutWheelSpeed",
                 {{"VhclStartCond.Kind", "value"},
                  {"VhclStartCond.WFL.rotv", "1"},
                  {"VhclStartCond.WFR.rotv", "1"},
                  {"VhclStartCond.WRL.rotv", "1"}},
                 -1,
                 CarStartCond_Value,
                 "Start Conditions: Missing entry 'VhclStartCond.WRR.rotv', file '"},
        KindCase{"SubstModelOneNumber",
                 {{"VhclStartCond.Kind", "substmodel"},
                  {"VhclStartCond.SuspFL.Frc", "0.3 30000"},
                  {"VhclStartCond.SuspFR.Frc", "0.3"},
                  {"VhclStartCond.SuspRL.Frc", "0.3 30000"},
                  {"VhclStartCond.SuspRR.Frc", "0.3 30000"}},
                 -1,
                 CarStartCond_SubstModel,
                 "Start Conditions: Missing characteristic, key 'VhclStartCond.SuspFR.Frc'"},
        KindCase{"SubstModelMissing",
                 {{"VhclStartCond.Kind", "substmodel"}},
                 -1,
                 CarStartCond_SubstModel,
                 "Start Conditions: Missing characteristic, key 'VhclStartCond.SuspFL.Frc'"},
        KindCase{"SubstModelStiffnessZero",
                 {{"VhclStartCond.Kind", "substmodel"},
                  {"VhclStartCond.SuspFL.Frc", "0.3 30000"},
                  {"VhclStartCond.SuspFR.Frc", "0.3 30000"},
                  {"VhclStartCond.SuspRL.Frc", "0.3 0"},
                  {"VhclStartCond.SuspRR.Frc", "0.3 30000"}},
                 -1,
                 CarStartCond_SubstModel,
                 "Start Conditions: Force characteristic c=0 <=0, key 'VhclStartCond.SuspRL.Frc'"}),
    [](const auto &info) { return std::string(info.param.name); });

// "value": every wheel speed as given; "substmodel": the linear characteristic of each wheel
// installed, a zero stiffness too (after its message).
TEST_F(StartCondTest, WheelSpeedsAndCharacteristicsAsGiven)
{
    const char *pos[4] = {"FL", "FR", "RL", "RR"};
    InfoSetStr(tr, "VhclStartCond.Kind", "value");
    // Each wheel gets a different speed, 1 to 4, so that a mix-up between key names and indices
    // shows.
    for (int i = 0; i < 4; i++)
        InfoSetStr(tr, ("VhclStartCond.W" + std::string(pos[i]) + ".rotv").c_str(),
                   std::to_string(i + 1).c_str());
    ASSERT_EQ(Car_StartCond_New(nullptr), 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(car.StartCond.Wheel[i].rotvGiven, 1);
        EXPECT_EQ(car.StartCond.Wheel[i].rotv, i + 1);
    }

    // The second reading runs on the same car, and the four rotv keys are still in tr. That
    // rotvGiven is nevertheless 0 afterwards shows that this kind does not take them as given
    // speeds.
    InfoSetStr(tr, "VhclStartCond.Kind", "substmodel");
    for (int i = 0; i < 4; i++)
        InfoSetStr(tr, ("VhclStartCond.Susp" + std::string(pos[i]) + ".Frc").c_str(),
                   i == 3 ? "0.25 0" : "0.25 31000  # l0 c");
    // The zero stiffness of the last wheel makes the whole reading fail, yet the loop below
    // expects all four springs to be filled in, so a caller cannot infer from -1 that nothing was
    // stored.
    EXPECT_EQ(Car_StartCond_New(nullptr), -1);
    for (int i = 0; i < 4; i++) {
        const auto &sp = car.StartCond.Wheel[i].Spring;
        EXPECT_EQ(sp.on, 1) << i;
        EXPECT_EQ(sp.m.Kind, 0);
        // The first number of the text is l0 and the second is c; the trailing "# l0 c" is dropped
        // as a comment.
        EXPECT_EQ(sp.m.l0, 0.25);
        EXPECT_EQ(sp.m.c, i == 3 ? 0 : 31000);
        EXPECT_EQ(sp.m.Amplify, 1.0);
        EXPECT_EQ(car.StartCond.Wheel[i].rotvGiven, 0) << "read anew";
    }
}

} // namespace
