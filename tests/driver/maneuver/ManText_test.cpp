// The fields of a maneuver step's text and the words of a text that the maneuver, start-position
// and traffic readers split themselves, one table of lines: the text, the fields it gives (or its
// refusal) and the words behind its last field that are warned of by key and file.
#include "driver/manctrl/ManText.h"

#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ManTextTest : public ::testing::Test {
  protected:
    tInfo *inf = nullptr;
    void SetUp() override
    {
        LogCatch::start();
        inf = InfoNew();
    }
    void TearDown() override
    {
        InfoDelete(inf);
        LogOutputHook = nullptr;
    }
};

} // namespace

// "<value> <t0> <dt> <mode>" as a Manual channel reads it, from the value of key "K".
TEST_F(ManTextTest, FieldsEndAtTheCommentAndWordsBehindThemAreWarnedByKey)
{
    const struct {
        const char *text;
        int taken;                // the fields taken, -1 refused
        double value, t0, dt;     // the number fields after the read (0 when not taken)
        const char *mode;         // the word field
        const char *warned;       // the warning, "" for none
        const char *refused = ""; // the refusal, for taken -1
    } rows[] = {
        {"10 0.5 2 offset", 4, 10, 0.5, 2, "offset", ""},
        {"10 0.5 2", 3, 10, 0.5, 2, "", ""},
        {"10 0.5 2 # the gas pedal", 3, 10, 0.5, 2, "", ""},
        {"10 0.5 2 offset # the gas pedal", 4, 10, 0.5, 2, "offset", ""},
        // a comment that begins inside a word ends the line there, as the table reader has it
        {"10 0.5 2#x", 3, 10, 0.5, 2, "", ""},
        // a marker "#<...>" is dropped, the line goes on
        {"10 #<s> 0.5 2", 3, 10, 0.5, 2, "", ""},
        {"0x10 010 1e1", 3, 16, 10, 10, "", ""},
        {"10 0.5 2 offset and more", 4, 10, 0.5, 2, "offset",
         "Words 'and more' behind the last field are ignored, key 'K', file ''"},
        // a word where a number is due ends the fields: the words from there are taken by none
        {"10 half 2", 1, 10, 0, 0, "",
         "Words 'half 2' behind the last field are ignored, key 'K', file ''"},
        {"10 3x", -1, 10, 0, 0, "", "",
         "Man: '10 3x' holds '3x', which is no number, key 'K', file ''"},
        {"", 0, 0, 0, 0, "", ""},
        {"# only a comment", 0, 0, 0, 0, "", ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        InfoSetStr(inf, "K", r.text);
        double value = 0, t0 = 0, dt = 0;
        char mode[16] = "";
        EXPECT_EQ(ManText_Fields(inf, "K", "Man", r.text, {&value, &t0, &dt, {mode, sizeof mode}}), r.taken);
        EXPECT_EQ(value, r.value);
        EXPECT_EQ(t0, r.t0);
        EXPECT_EQ(dt, r.dt);
        EXPECT_STREQ(mode, r.mode);
        const std::vector<std::string> warned = LogCatch::take(LogKind_Warn, false);
        EXPECT_EQ(warned, *r.warned != '\0' ? std::vector<std::string>{r.warned} : std::vector<std::string>{});
        const std::vector<std::string> refused = LogCatch::take(LogKind_Err, false);
        EXPECT_EQ(refused, *r.refused != '\0' ? std::vector<std::string>{r.refused} : std::vector<std::string>{});
    }
}

// A reader that tries one form of a text and then another takes the words behind the first
// instead of their warning.
TEST_F(ManTextTest, WordsBehindTheFieldsAreHandedToAReaderThatAsksForThem)
{
    InfoSetStr(inf, "K", "2 3 50");
    int gm = 0, ga = 0;
    std::string rest;
    EXPECT_EQ(ManText_Fields(inf, "K", "Man", "2 3 50", {&gm, &ga}, &rest), 2);
    EXPECT_EQ(gm, 2);
    EXPECT_EQ(ga, 3);
    EXPECT_EQ(rest, "50");
    EXPECT_EQ(LogCatch::take(LogKind_Warn, false), std::vector<std::string>{});
}

// The one splitter: (text, separators, words).
TEST(ManTextWords, AreTheWordsOfTheLineWithoutItsComment)
{
    const struct {
        const char *text, *seps;
        std::vector<std::string> words;
    } rows[] = {
        {"VelTransition 60 rate 2", nullptr, {"VelTransition", "60", "rate", "2"}},
        {"  10\tL2\r\n", nullptr, {"10", "L2"}},
        {"VelTransition 60 # to 60 km/h", nullptr, {"VelTransition", "60"}},
        {"60#to", nullptr, {"60"}},
        {"1 #<unit> 2", nullptr, {"1", "2"}},
        {"1,2, 3 # c", ",", {"1", "2", "3"}},
        {"# all of it", nullptr, {}},
        {nullptr, nullptr, {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text != nullptr ? r.text : "NULL");
        EXPECT_EQ(ManText_Words(r.text, r.seps), r.words);
    }
}
