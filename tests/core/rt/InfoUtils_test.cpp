// Tests of the parameter access layer: mandatory reads log "No entry" in class EC_Init and
// raise the error count, optional reads fall back to their defaults silently, table reads check
// sizes, file reads report their problems, keys are renamed in place. The log is captured
// through its output hook, which consumes every text so nothing reaches the screen.
#include "core/rt/InfoUtils.h"

#include "core/rt/Log.h"
#include "tests/common/Child_TestUtil.h"
#include "tests/common/LockCount_TestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

struct tLogRec {
    int Class; // -1 for information lines
    int Kind;  // 0 information, 1 warning, 2 error
    std::string Text;
};

std::vector<tLogRec> Logged;

int captureHook(int errClass, const char *text, int kind)
{
    Logged.push_back({errClass, kind, text != nullptr ? text : ""});
    return 1;
}

const std::string Header = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n";

class InfoUtilsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vtx-iu-XXXXXX";
        Dir = mkdtemp(tmpl);
        Logged.clear();
        LogOutputHook = captureHook;
        Count0 = GetInfoErrorCount();
    }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        InfoUtils_Cleanup();
        InfoCleanup();
        std::filesystem::remove_all(Dir);
    }

    std::string file(const std::string &name, const std::string &text)
    {
        std::string path = Dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A handle read from a file of that name with the given body.
    tInfo *load(const std::string &body, const std::string &name = "params")
    {
        Path = file(name, Header + body);
        tInfo *inf = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoRead(&errs, inf, Path.c_str()), 0);
        return inf;
    }

    int counted() const { return GetInfoErrorCount() - Count0; }

    std::vector<std::string> errors() const
    {
        std::vector<std::string> v;
        for (auto &r : Logged)
            if (r.Kind == 2) v.push_back(r.Text);
        return v;
    }

    std::vector<std::string> infoLines() const
    {
        std::vector<std::string> v;
        for (auto &r : Logged)
            if (r.Class == -1) v.push_back(r.Text);
        return v;
    }

    std::string Dir, Path;
    int Count0 = 0;
};

std::vector<std::string> takeTxt(const char **txt)
{
    std::vector<std::string> v;
    for (const char **p = txt; p != nullptr && *p != nullptr; ++p) v.emplace_back(*p);
    free(txt);
    return v;
}

} // namespace

// ---- mandatory reads ----

TEST_F(InfoUtilsTest, MissingMandatoryKeyLogsNoEntryInClass1AndCounts)
{
    tInfo *inf = load("Present = 1.5\n");
    EXPECT_EQ(iGetDbl(inf, "Present"), 1.5);
    EXPECT_EQ(counted(), 0);
    EXPECT_TRUE(Logged.empty());

    EXPECT_EQ(iGetDbl(inf, "Missing"), 0.0);
    EXPECT_EQ(counted(), 1);
    ASSERT_EQ(Logged.size(), 1u);
    EXPECT_EQ(Logged[0].Class, EC_Init);
    EXPECT_EQ(Logged[0].Kind, 2);
    EXPECT_EQ(Logged[0].Text, "No entry 'Missing', file '" + Path + "'");
}

TEST_F(InfoUtilsTest, EveryMandatoryReadReportsMissingEmptyOrTextValues)
{
    tInfo *inf = load("Blank = \nComment =   # note\nText:\n\t1\nEmpty =\n");
    struct {
        const char *key;
        int reads; // mandatory reads that must fail on it
    } keys[] = {{"Missing", 7}, {"Blank", 4}, {"Comment", 4}, {"Text", 6}};
    for (auto &k : keys) {
        int before = counted();
        Logged.clear();
        EXPECT_EQ(iGetLong(inf, k.key), 0);
        EXPECT_EQ(iGetInt(inf, k.key), 0);
        EXPECT_EQ(iGetDbl(inf, k.key), 0.0);
        EXPECT_EQ(iGetBool(inf, k.key), 0);
        const char *s = iGetStr(inf, k.key);
        const char *sa = iGetStrA(inf, k.key);
        const char **t = iGetTxt(inf, k.key);
        if (k.reads == 7) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(sa, nullptr);
            EXPECT_EQ(t, nullptr);
        } else if (k.reads == 6) { // a text key is no string, but gives its lines
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(takeTxt(t), (std::vector<std::string>{"1"}));
        } else { // blank values are strings, and a one-line text
            EXPECT_NE(s, nullptr);
            EXPECT_EQ(takeTxt(t).size(), 1u);
        }
        EXPECT_EQ(counted() - before, k.reads) << k.key;
        ASSERT_EQ(errors().size(), (size_t)k.reads) << k.key;
        for (auto &e : errors())
            EXPECT_EQ(e, std::string("No entry '") + k.key + "', file '" + Path + "'");
    }
    // An empty string is a value for iGetStr.
    int before = counted();
    EXPECT_STREQ(iGetStr(inf, "Empty"), "");
    EXPECT_EQ(counted(), before);
}

TEST_F(InfoUtilsTest, HandleWithoutFileShowsEmptyName)
{
    tInfo *inf = InfoNew();
    EXPECT_STREQ(iGetFilename(inf), "");
    iGetInt(inf, "k");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "No entry 'k', file ''");
}

// How the number and switch reads take a value, mandatory and optional alike: a value that is
// one as a whole gives it, any other is refused by text, key and file and counted, the read
// giving 0 or its default. One row per text: what the whole-number reads (int and long), the
// number read and the switch read give, "!" where they refuse it.
TEST_F(InfoUtilsTest, NumberAndSwitchReadsTakeWholeValuesAndRefuseTheRest)
{
    constexpr long R = LONG_MIN; // refused
    const struct {
        const char *text;
        long i, l;   // iGetInt(Opt), iGetLong(Opt)
        double d;    // iGetDbl(Opt); NAN: refused
        int b;       // iGetBool(Opt); -1: refused
    } rows[] = {
        {"2", 2, 2, 2, 1},
        {"0", 0, 0, 0, 0},
        {"-7", -7, -7, -7, 1},
        {"0x1F", 31, 31, 31, 1},   // hexadecimal, as strtol base 0 reads it
        {"010", 8, 8, 10, 1},      // octal for the whole numbers
        {"40.0", 40, 40, 40, 1},   // a whole number with a point
        {"2.5e3", 2500, 2500, 2500, 1},
        {"5 # five", 5, 5, 5, 1},  // a comment after the value
        {"1.5", R, R, 1.5, -1},    // a fraction is no whole number
        {"12abc", R, R, NAN, -1},  // a number with a tail
        {"2.5e3x", R, R, NAN, -1},
        {"abc", R, R, NAN, -1},    // a word
        {"loud", R, R, NAN, -1},
        {"YES", R, R, NAN, 1},     // the switch's words in any case
        {"On", R, R, NAN, 1},
        {"y", R, R, NAN, 1},
        {"no", R, R, NAN, 0},
        {"OFF", R, R, NAN, 0},
        {"n", R, R, NAN, 0},
        {"true", R, R, NAN, -1},   // no switch word: it used to read as 0
        {"99999999999", R, 99999999999L, 99999999999.0, 1}, // beyond an int
        {"inf", R, R, HUGE_VAL, -1}, // a number to strtod: its key's range decides
    };
    std::string body;
    for (size_t k = 0; k < std::size(rows); k++)
        body += "K" + std::to_string(k) + " = " + rows[k].text + "\n";
    tInfo *inf = load(body);
    const std::string at = ", file '" + Path + "'";
    const auto text = [](const char *t) { // the value as a refusal shows it
        const std::string v = t;
        return v.substr(0, v.find(" #"));
    };
    for (size_t k = 0; k < std::size(rows); k++) {
        const auto &r = rows[k];
        const std::string key = "K" + std::to_string(k), tail = ", key '" + key + "'" + at;
        SCOPED_TRACE(r.text);
        const auto refusals = [&](auto read, bool refused, const std::string &why) {
            Logged.clear();
            const int n0 = counted();
            read();
            EXPECT_EQ(counted() - n0, refused ? 1 : 0);
            EXPECT_EQ(errors(), refused ? std::vector<std::string>{why + tail}
                                        : std::vector<std::string>{});
        };
        const std::string noWhole = "Value '" + text(r.text) + "' is no whole number";
        const std::string intWhy = r.l != R ? "Value '" + text(r.text) +
                                                  "' is out of range (-2147483648 .. 2147483647)"
                                            : noWhole;
        refusals([&] { EXPECT_EQ(iGetIntOpt(inf, key.c_str(), -9), r.i != R ? r.i : -9); },
                 r.i == R, intWhy);
        refusals([&] { EXPECT_EQ(iGetInt(inf, key.c_str()), r.i != R ? r.i : 0); }, r.i == R,
                 intWhy);
        refusals([&] { EXPECT_EQ(iGetLongOpt(inf, key.c_str(), -9), r.l != R ? r.l : -9); },
                 r.l == R, noWhole);
        refusals([&] { EXPECT_EQ(iGetLong(inf, key.c_str()), r.l != R ? r.l : 0); }, r.l == R,
                 noWhole);
        const std::string noNum = "Value '" + text(r.text) + "' is no number";
        refusals([&] { EXPECT_EQ(iGetDblOpt(inf, key.c_str(), -1.5), std::isnan(r.d) ? -1.5 : r.d); },
                 std::isnan(r.d), noNum);
        refusals([&] { EXPECT_EQ(iGetDbl(inf, key.c_str()), std::isnan(r.d) ? 0.0 : r.d); },
                 std::isnan(r.d), noNum);
        const std::string noSwitch =
            "Value '" + text(r.text) + "' is no switch (0 or 1, no or yes, off or on)";
        refusals([&] { EXPECT_EQ(iGetBoolOpt(inf, key.c_str(), 7), r.b < 0 ? 7 : r.b); }, r.b < 0,
                 noSwitch);
        refusals([&] { EXPECT_EQ(iGetBool(inf, key.c_str()), r.b < 0 ? 0 : r.b); }, r.b < 0,
                 noSwitch);
        // the same parse without a key, for callers that report in their own words
        long l = -9;
        double d = -9;
        EXPECT_EQ(iTextWhole(r.text, LONG_MIN, LONG_MAX, &l), r.l != R ? 1 : -1);
        if (r.l != R) {
            EXPECT_EQ(l, r.l);
        }
        EXPECT_EQ(iTextWhole(r.text, INT_MIN, INT_MAX, &l), r.i != R ? 1 : r.l != R ? -2 : -1);
        EXPECT_EQ(iTextNumber(r.text, &d), std::isnan(r.d) ? -1 : 1);
        if (!std::isnan(r.d)) {
            EXPECT_EQ(d, r.d);
        }
    }
    double d = 0;
    long l = 0;
    EXPECT_EQ(iTextNumber("  # none", &d), 0);
    EXPECT_EQ(iTextWhole("", 0, 1, &l), 0);
    InfoDelete(inf);
}

// A word of a text that holds several: a number, a word where a word may stand, or a number
// with a tail, which no reader takes as its leading digits.
TEST(InfoUtilsWordTest, AWordIsANumberAWordOrANumberWithATail)
{
    const struct {
        const char *word;
        int number;    // iWordNumber
        double v;      // its number where it is one
        int whole;     // iWordWhole within -100 .. 100
        long l;        // its whole number where it is one
    } rows[] = {
        {"12", 1, 12, 1, 12},
        {"0x1F", 1, 31, 1, 31},
        {"40.0", 1, 40, 1, 40},
        {"1e1", 1, 10, 1, 10},
        {"-.5", 1, -0.5, -1, 0},   // a number that is no whole one
        {"2.5", 1, 2.5, -1, 0},
        {"inf", 1, HUGE_VAL, -1, 0},
        {"1e3", 1, 1000, -2, 0},   // a whole number beyond the range
        {"3 # a comment", 1, 3, 1, 3},
        {"", 0, 0, 0, 0},
        {"offset", 0, 0, 0, 0},    // words where a word may stand
        {"R2", 0, 0, 0, 0},
        {"info", 0, 0, 0, 0},      // strtod reads "inf" of them, yet they are words
        {"nano", 0, 0, 0, 0},
        {"infinite", 0, 0, 0, 0},
        {"-Brake", 0, 0, 0, 0},
        {"3x", -1, 0, -1, 0},      // numbers with a tail
        {"1,5", -1, 0, -1, 0},
        {".5m", -1, 0, -1, 0},
        {"0x1Fg", -1, 0, -1, 0},
        {"2e4x", -1, 0, -1, 0},
        {"+7.", 1, 7, 1, 7},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.word);
        double v = -9;
        long l = -9;
        EXPECT_EQ(iWordNumber(r.word, &v), r.number);
        EXPECT_EQ(v, r.number == 1 ? r.v : -9.0) << "left as it was unless a number";
        EXPECT_EQ(iWordWhole(r.word, -100, 100, &l), r.whole);
        EXPECT_EQ(l, r.whole == 1 ? r.l : -9L);
    }
    double v = 0;
    long l = 0;
    EXPECT_EQ(iWordNumber(nullptr, &v), 0);
    EXPECT_EQ(iWordWhole(nullptr, 0, 1, &l), 0);
}

TEST(InfoUtilsWordTest, TheNumbersOfATextAreItsWordsEachANumberAsAWhole)
{
    const struct {
        const char *text;
        int n;                  // the count, -1 refused
        std::vector<double> v;  // the numbers read
    } cases[] = {
        {"2.72 0.0 0.58", 3, {2.72, 0.0, 0.58}},
        {"\t1e3  0x10\n", 2, {1000, 16}},
        {"1 2 # the rest is a comment 3", 2, {1, 2}},
        {"1 #<inline> 2", 2, {1, 2}},
        {"1 #<unclosed 2", 1, {1}},
        {"", 0, {}},
        {nullptr, 0, {}},
        // read at its digits each of these was a number
        {"4.1x", -1, {}},
        {"1-2", -1, {}},
        {"1 2 3x", -1, {}},
        {"1 two", -1, {}},
    };
    for (const auto &c : cases) {
        double v[4] = {};
        EXPECT_EQ(iTextNumbers(c.text, v, 4), c.n) << (c.text != nullptr ? c.text : "NULL");
        for (size_t i = 0; c.n > 0 && i < c.v.size(); i++) EXPECT_DOUBLE_EQ(v[i], c.v[i]) << c.text;
    }
    double two[2] = {};
    EXPECT_EQ(iTextNumbers("1 2 3", two, 2), 3) << "counted beyond the room, stored within it";
    EXPECT_EQ(two[1], 2.0);
    // whole numbers alike, in the grammar of the whole-number keys ("010" is 8 there too)
    long w[4] = {};
    EXPECT_EQ(iTextWholes("010 0x10 1e1 # 5", 0, 100, w, 4), 3);
    EXPECT_EQ(w[0], 8);
    EXPECT_EQ(w[1], 16);
    EXPECT_EQ(w[2], 10);
    EXPECT_EQ(iTextWholes("1 2.5", 0, 100, w, 4), -1);
    EXPECT_EQ(iTextWholes("1 2x", 0, 100, w, 4), -1);
    EXPECT_EQ(iTextWholes("1 200", 0, 100, w, 4), -2);
    EXPECT_EQ(iTextWholes(" # only a comment", 0, 100, w, 4), 0);
}

// A reader that splits a line into fields itself sees what the table reader sees of it: the
// comment is none of its words, a marker is skipped, blanks at both ends are gone.
TEST_F(InfoUtilsTest, ALineWithoutItsCommentIsWhatTheTableReaderReads)
{
    const struct {
        const char *text, *line;
    } cases[] = {
        {"P1 0 LSB # the engine PDU", "P1 0 LSB"},
        {"Crc 8 0 LSB \"\" UINT8 IDENTICAL # 255 when invalid", "Crc 8 0 LSB \"\" UINT8 IDENTICAL"},
        {"  P1.Gear Const 3\t#third gear", "P1.Gear Const 3"},
        {"1 #<Real> 2", "1  2"},
        {"#<Real> 1 2 #<unclosed", "1 2"},
        {"3#4", "3"},
        {"# only a comment", ""},
        {"first line\nsecond", "first line"},
        {"", ""},
        {nullptr, ""},
        // a "#" inside double quotes is text, as the road's token readers take it
        {"Temp 8 48 LSB \"#degC\" UINT8 LINEAR 130 # its unit", "Temp 8 48 LSB \"#degC\" UINT8 LINEAR 130"},
        {"Sign \"Exit #5\" 2 # the exit", "Sign \"Exit #5\" 2"},
        {"\"a \\\" #b\" c # d", "\"a \\\" #b\" c"}, // a backslash in the quotes takes the quote after it
        {"a \\\"b # c", "a \\\"b"},                   // a quote after a backslash opens nothing
        {"\"unclosed # x", "\"unclosed # x"},          // a quote runs to its close or the end
        {"\"#<Real>\" #<Real> 1", "\"#<Real>\"  1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(iTextUncommented(c.text), c.line) << (c.text != nullptr ? c.text : "NULL");
    // a value's text by the same rule, as a whole: blanks at its start kept, at its end cut
    EXPECT_EQ(iValueUncommented("  x \"A #1\" #<m> y # note"), "  x \"A #1\"  y");
    EXPECT_EQ(iValueUncommented("a\nb # c"), "a\nb");
    EXPECT_EQ(iValueUncommented(nullptr), "");
    // iTextNumbers reads the same words of a line as the line without its comment holds
    double a[4] = {}, b[4] = {};
    EXPECT_EQ(iTextNumbers("1 #<x> 2 # 3", a, 4), 2);
    EXPECT_EQ(iTextNumbers(iTextUncommented("1 #<x> 2 # 3").c_str(), b, 4), 2);
    EXPECT_EQ(a[1], b[1]);
    // what stands behind a line's last field, as its warning names it
    EXPECT_EQ(iWordsFrom({"1", "3.5", "x", "y", "z"}, 2), "x y z");
    EXPECT_EQ(iWordsFrom({"1", "3.5"}, 2), "");
    EXPECT_EQ(iWordsFrom({"1"}, 2), "");
}

TEST_F(InfoUtilsTest, PlatformKeyIsPreferred)
{
    tInfo *inf = load("Lib = base.so\nLib.linux64 = platform.so\nOnly = base\n"
                      "T.linux64:\n\tline\nT = x\n");
    EXPECT_STREQ(iGetStrA(inf, "Lib"), "platform.so");
    EXPECT_STREQ(iGetStrA(inf, "Only"), "base");
    EXPECT_STREQ(iGetStrAOpt(inf, "Lib", "d"), "platform.so");
    EXPECT_STREQ(iGetStrAOpt(inf, "T", "d"), "d"); // platform key unreadable: the default
    EXPECT_STREQ(iGetStrAOpt(inf, "None", "d"), "d");
    EXPECT_EQ(counted(), 0);
    // A platform key that is no string names the base key in the error.
    EXPECT_EQ(iGetStrA(inf, "T"), nullptr);
    EXPECT_EQ(errors(), (std::vector<std::string>{"No entry 'T', file '" + Path + "'"}));
}

// ---- optional reads ----

// A missing, blank, commented-out or text key gives an optional read its default without a
// word; so do the shares of iGetDblPercOpt, which refuses a value that is none.
TEST_F(InfoUtilsTest, OptionalReadsUseDefaultsSilently)
{
    tInfo *inf = load("Blank =\nComment = # c\nText:\n\t5\nP1 = 50 %\nP2 = 50%\nP3 = 50\n"
                      "P4 = abc\nP5 = 50 x\nP6 = 50 %%\nS = str\n");
    for (const char *key : {"Missing", "Blank", "Comment", "Text"}) {
        EXPECT_EQ(iGetLongOpt(inf, key, -1), -1) << key;
        EXPECT_EQ(iGetIntOpt(inf, key, -1), -1) << key;
        EXPECT_EQ(iGetDblOpt(inf, key, -1.5), -1.5) << key;
        EXPECT_EQ(iGetBoolOpt(inf, key, 7), 7) << key;
        EXPECT_EQ(iGetDblPercOpt(inf, key, 200, -1), -1.0) << key;
    }
    EXPECT_EQ(iGetDblPercOpt(inf, "P1", 200, -1), 100.0);
    EXPECT_EQ(iGetDblPercOpt(inf, "P2", 200, -1), 100.0);
    EXPECT_EQ(iGetDblPercOpt(inf, "P3", 200, -1), 50.0);
    EXPECT_STREQ(iGetStrOpt(inf, "S", "d"), "str");
    EXPECT_STREQ(iGetStrOpt(inf, "Text", "d"), "d");
    EXPECT_STREQ(iGetStrOpt(inf, "Missing", "d"), "d");
    EXPECT_EQ(counted(), 0);
    EXPECT_TRUE(Logged.empty());
    // a word, a number with another unit, a share with a tail: refused, the default stands
    EXPECT_EQ(iGetDblPercOpt(inf, "P4", 200, -1), -1.0);
    EXPECT_EQ(iGetDblPercOpt(inf, "P5", 200, -1), -1.0);
    EXPECT_EQ(iGetDblPercOpt(inf, "P6", 200, -1), -1.0);
    const std::string at = ", file '" + Path + "'";
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "Value 'abc' is no number (nor a number followed by '%'), key 'P4'" + at,
                            "Value '50 x' is no number (nor a number followed by '%'), key 'P5'" + at,
                            "Value '50 %%' is no number (nor a number followed by '%'), key 'P6'" + at}));
    EXPECT_EQ(counted(), 3);
    InfoDelete(inf);
}

TEST_F(InfoUtilsTest, TextReads)
{
    tInfo *inf = load("One = a\nBlank =  \nHash = #\nX = x\nT:\n\tl1\n\tl2\nE:\n");
    EXPECT_EQ(takeTxt(iGetTxt(inf, "One")), (std::vector<std::string>{"a"}));
    EXPECT_EQ(takeTxt(iGetTxt(inf, "T")), (std::vector<std::string>{"l1", "l2"}));
    EXPECT_EQ(iGetTxtOpt(inf, "Blank"), nullptr);
    EXPECT_EQ(iGetTxtOpt(inf, "Hash"), nullptr);
    EXPECT_EQ(iGetTxtOpt(inf, "Missing"), nullptr);
    EXPECT_EQ(takeTxt(iGetTxtOpt(inf, "X")), (std::vector<std::string>{"x"}));
    const char **e = iGetTxtOpt(inf, "E");
    ASSERT_NE(e, nullptr); // a text key without lines gives an empty list
    EXPECT_EQ(e[0], nullptr);
    free(e);
    EXPECT_EQ(counted(), 0);
}

TEST_F(InfoUtilsTest, ReadsOverHandleLists)
{
    tInfo *run = load("Speed =\nT:\nName = run\n", "run");
    InfoSetStr(run, "Blanks", "   "); // the reader trims values; a setter keeps the blanks
    tInfo *vhcl = load("Speed = 30\nBlanks = 2\nT:\n\tx\nMass = 1500\n", "vhcl");
    tInfo *fallback = InfoNew();
    tInfo *list[] = {run, vhcl, nullptr};
    EXPECT_EQ(iGetInfV(list, "Speed", nullptr), vhcl); // empty value is skipped
    EXPECT_EQ(iGetInfV(list, "Blanks", nullptr), run); // blanks count as content
    EXPECT_EQ(iGetInfV(list, "T", nullptr), vhcl);     // a text key needs a line
    EXPECT_EQ(iGetInfV(list, "Name", nullptr), run);
    EXPECT_EQ(iGetInfV(list, "None", nullptr), vhcl); // the last handle
    EXPECT_EQ(iGetInfV(list, "None", fallback), fallback);
    EXPECT_EQ(iGetDblOptV(list, "Speed", -1), 30.0);
    EXPECT_EQ(iGetLongOptV(list, "Mass", -1), 1500);
    EXPECT_EQ(iGetIntOptV(list, "None", -3), -3);
    EXPECT_STREQ(iGetStrOptV(list, "Name", "d"), "run");
    EXPECT_EQ(iGetIntOptV(list, "Blanks", -3), -3); // chosen handle has only blanks
    EXPECT_EQ(counted(), 0);
    // The handle chosen refuses a word as every optional read does.
    InfoSetStr(run, "Gears", "five");
    EXPECT_EQ(iGetIntOptV(list, "Gears", -3), -3);
    EXPECT_EQ(iGetDblOptV(list, "Gears", -3), -3.0);
    EXPECT_EQ(counted(), 2);
}

TEST_F(InfoUtilsTest, KeyTests)
{
    tInfo *inf = load("V = 1\nE =\nT:\n\tx\nTE:\n");
    InfoSetStr(inf, "B", "  ");
    struct {
        const char *key;
        int exists, hasValue;
    } cases[] = {{"V", 1, 1}, {"E", 1, 0}, {"B", 1, 1}, {"T", 1, 1}, {"TE", 1, 0}, {"N", 0, 0}};
    for (auto &c : cases) {
        EXPECT_EQ(iEntryExists(inf, c.key), c.exists) << c.key;
        EXPECT_EQ(iEntryHasValue(inf, c.key), c.hasValue) << c.key;
    }
    EXPECT_EQ(std::string(iGetFilename(inf)), Path);
}

// ---- checked reads ----

// Each refused value names its text, key and file and is counted; the default stands. A value
// within its bounds (the bounds included), a missing and an empty key are no error.
TEST_F(InfoUtilsTest, CheckedReadsRefuseByKeyAndFile)
{
    tInfo *inf = load("Nan = nan\nNeg = -1.5\nBig = 1e9 # far\nOk = 2\nLo = 0\nEmpty =\n"
                      "Frac = 40.5\nExp = 1e3\nHuge = 99999999999\nOct = 010\nWord = abc\n"
                      "Row = 1 inf 3\nGood = 1 2 3\nQuoted = x \"A #1\" # its number\n");
    const std::string at = ", file '" + Path + "'";
    struct {
        const char *key;
        int got;        // result of iGetNumIn within 0 .. 10
        double v;       // value then
        const char *why; // the message, or "" for none
    } nums[] = {
        {"Nan", -1, 7, "Value 'nan' is no number, key 'Nan'"},
        {"Neg", -1, 7, "Value '-1.5' is below 0, key 'Neg'"},
        {"Big", -1, 7, "Value '1e9' is above 10, key 'Big'"},
        {"Ok", 1, 2, ""},
        {"Lo", 1, 0, ""},
        {"Empty", 0, 7, ""},
        {"Missing", 0, 7, ""},
    };
    for (const auto &c : nums) {
        Logged.clear();
        const int n0 = counted();
        double v = -1;
        EXPECT_EQ(iGetNumIn(inf, c.key, 7, 0, 10, &v), c.got) << c.key;
        EXPECT_EQ(v, c.v) << c.key;
        EXPECT_EQ(counted() - n0, c.got < 0 ? 1 : 0) << c.key;
        if (c.why[0] != '\0') {
            ASSERT_EQ(errors().size(), 1u) << c.key;
            EXPECT_EQ(errors()[0], c.why + at);
        } else {
            EXPECT_TRUE(Logged.empty()) << c.key;
        }
    }
    struct {
        const char *key;
        int got, v;
        const char *why;
    } ints[] = {
        {"Ok", 1, 2, ""},
        {"Exp", 1, 1000, ""},
        {"Oct", 1, 8, ""}, // as strtol reads it
        {"Frac", -1, -3, "Value '40.5' is no whole number, key 'Frac'"},
        {"Nan", -1, -3, "Value 'nan' is no whole number, key 'Nan'"},
        {"Word", -1, -3, "Value 'abc' is no whole number, key 'Word'"},
        {"Huge", -1, -3, "Value '99999999999' is out of range (-5 .. 2000), key 'Huge'"},
        {"Empty", 0, -3, ""},
    };
    for (const auto &c : ints) {
        Logged.clear();
        int v = 0;
        EXPECT_EQ(iGetIntIn(inf, c.key, -3, -5, 2000, &v), c.got) << c.key;
        EXPECT_EQ(v, c.v) << c.key;
        if (c.why[0] != '\0') {
            ASSERT_EQ(errors().size(), 1u) << c.key;
            EXPECT_EQ(errors()[0], c.why + at);
        } else {
            EXPECT_TRUE(Logged.empty()) << c.key;
        }
    }
    Logged.clear();
    const double row[3] = {1, HUGE_VAL, 3}, good[3] = {1, 2, 3};
    EXPECT_EQ(iValuesFinite(inf, "Good", good, 3), 0);
    EXPECT_EQ(iValuesFinite(inf, "Row", row, 3), -1);
    const double table[6] = {1, 2, 3, 4, NAN, 6}; // 3 rows, 2 columns
    EXPECT_EQ(iTableFinite(inf, "Tab", table, 3, 2), -1);
    EXPECT_EQ(iTableFinite(inf, "Tab", table, 3, 1), 0);
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "Value '1 inf 3' holds a number that is not finite, key 'Row'" + at,
                            "Value 'nan' of row 2, column 2 is no number, key 'Tab'" + at}));
    // A warning names the same and counts nothing.
    Logged.clear();
    const int n0 = counted();
    iValueWarn(inf, "Neg", "negative: %s is used", "0");
    ASSERT_EQ(Logged.size(), 1u);
    EXPECT_EQ(Logged[0].Kind, 1);
    EXPECT_EQ(Logged[0].Class, EC_Init);
    EXPECT_EQ(Logged[0].Text, "negative: 0 is used, key 'Neg'" + at);
    EXPECT_EQ(counted(), n0);
    // words behind a line's last field are warned of by key and file, not counted
    Logged.clear();
    EXPECT_EQ(iExtraWordsWarn(inf, "Neg", "x y z"), 0);
    ASSERT_EQ(Logged.size(), 1u);
    EXPECT_EQ(Logged[0].Kind, 1);
    EXPECT_EQ(Logged[0].Text, "Words 'x y z' behind the last field are ignored, key 'Neg'" + at);
    EXPECT_EQ(counted(), n0);
    // A text that names its key itself gets the file alone: the key is named once.
    Logged.clear();
    EXPECT_EQ(iFileWarn(inf, "Neg = %s is no level", "-1"), 0);
    EXPECT_EQ(counted(), n0);
    EXPECT_EQ(iFileError(inf, "Missing Curve '%s'", "Tab"), -1);
    EXPECT_EQ(counted(), n0 + 1);
    ASSERT_EQ(Logged.size(), 2u);
    EXPECT_EQ(Logged[0].Kind, 1);
    EXPECT_EQ(Logged[0].Text, "Neg = -1 is no level" + at);
    EXPECT_EQ(Logged[1].Text, "Missing Curve 'Tab'" + at);
    EXPECT_STREQ(iValueText(inf, "Big"), "1e9");
    EXPECT_STREQ(iValueText(inf, "Quoted"), "x \"A #1\"") << "the one comment rule";
    EXPECT_STREQ(iValueText(inf, "Missing"), "");
    EXPECT_EQ(iValueTextOpt(inf, "Missing"), nullptr) << "no value to split";
    EXPECT_EQ(iValueTextOpt(nullptr, "Big"), nullptr);
    EXPECT_STREQ(iValueTextOpt(inf, "Big"), "1e9");
    InfoDelete(inf);
}

// A key that selects one of a set takes a choice as written, a numbered one however the number
// is written, and refuses any other value listing the set; the default stands for a missing,
// empty or refused value.
TEST_F(InfoUtilsTest, ChoicesTakeOneOfTheirSetAndRefuseOthersListingIt)
{
    tInfo *inf = load("M1 = 1\nM01 = 01\nMHex = 0x2\nMDot = 2.0\nM7 = 7\nMWord = udp\nMFrac = 1.5\n"
                      "MEmpty =\nW1 = None\nWCase = none\nWNum = 1\n");
    const tInfoChoice modes[] = {{"0", 10, "automatic"}, {"1", 11, "shared memory"}, {"2", 12, "UDP"}};
    const tInfoChoice words[] = {{"Nearest", 1, nullptr}, {"None", 0, nullptr}};
    const std::string at = ", file '" + Path + "'";
    const std::string modeList = "0 (automatic), 1 (shared memory), 2 (UDP)";
    const struct {
        const char *key;
        bool numbered;
        int got, v;
        std::string why;
    } rows[] = {
        {"M1", true, 1, 11, ""},
        {"M01", true, 1, 11, ""},
        {"MHex", true, 1, 12, ""},
        {"MDot", true, 1, 12, ""},
        {"M7", true, -1, -5, "Value '7' is none of " + modeList + ", key 'M7'"},
        {"MWord", true, -1, -5, "Value 'udp' is none of " + modeList + ", key 'MWord'"},
        {"MFrac", true, -1, -5, "Value '1.5' is none of " + modeList + ", key 'MFrac'"},
        {"MEmpty", true, 0, -5, ""},
        {"Missing", true, 0, -5, ""},
        {"W1", false, 1, 0, ""},
        {"WCase", false, -1, -5, "Value 'none' is none of 'Nearest', 'None', key 'WCase'"},
        {"WNum", false, -1, -5, "Value '1' is none of 'Nearest', 'None', key 'WNum'"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.key);
        Logged.clear();
        const int n0 = counted();
        int v = 99;
        EXPECT_EQ(r.numbered ? iGetChoice(inf, r.key, modes, -5, &v) : iGetChoice(inf, r.key, words, -5, &v),
                  r.got);
        EXPECT_EQ(v, r.v);
        EXPECT_EQ(counted() - n0, r.got < 0 ? 1 : 0);
        EXPECT_EQ(errors(), r.why.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.why + at});
    }
    EXPECT_STREQ(iChoiceList(modes, 3), modeList.c_str());
    InfoDelete(inf);
}

// A time-out or period must lie above its bound: the bound itself is refused as any value below.
TEST_F(InfoUtilsTest, NumbersAboveABoundRefuseTheBound)
{
    tInfo *inf = load("Neg = -5\nZero = 0\nSmall = 0.001\nInf = inf\nBig = 1e6\n");
    const std::string at = ", file '" + Path + "'";
    const struct {
        const char *key;
        int got;
        double v;
        const char *why;
    } rows[] = {
        {"Neg", -1, 5, "Value '-5' is not above 0, key 'Neg'"},
        {"Zero", -1, 5, "Value '0' is not above 0, key 'Zero'"},
        {"Small", 1, 0.001, ""},
        {"Inf", -1, 5, "Value 'inf' is no number, key 'Inf'"},
        {"Big", -1, 5, "Value '1e6' is above 1000, key 'Big'"},
        {"Missing", 0, 5, ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.key);
        Logged.clear();
        double v = -1;
        EXPECT_EQ(iGetNumAbove(inf, r.key, 5, 0, 1000, &v), r.got);
        EXPECT_EQ(v, r.v);
        EXPECT_EQ(errors(), r.why[0] ? std::vector<std::string>{r.why + at} : std::vector<std::string>{});
    }
    InfoDelete(inf);
}

// Counts of numbered entries: a whole number not below 0, whose entries are looked up among the
// file's keys, numbered as "%d" writes them ("07", "+1" and words name other keys), so that a
// count of 2^31 - 1 costs what the file holds and is refused naming the first entry missing.
TEST_F(InfoUtilsTest, CountsOfNumberedEntriesAreCheckedAgainstTheKeysOfTheFile)
{
    tInfo *inf = load("Two = 2\nThree = 3\nHuge = 2147483647\nNeg = -1\nHalf = 1.5\n"
                      "Item.0.a = 1\nItem.2.a = 1\nItem.2.b = 1\nItem.07.a = 1\n"
                      "Item.+1.a = 1\nItem.x.a = 1\nItem.1x.a = 1\n");
    const std::string at = ", file '" + Path + "'";
    // iGetCount with the default 4, or iGetCountAll of the entries "Item.<j>."
    const struct {
        bool all;
        const char *key;
        int got, n;
        const char *why;
    } rows[] = {
        {false, "Three", 1, 3, ""},
        {false, "Huge", 1, 2147483647, ""},
        {false, "Missing", 0, 4, ""},
        {false, "Neg", -1, 4, "Value '-1' is below 0, key 'Neg'"},
        {false, "Half", -1, 4, "Value '1.5' is no whole number, key 'Half'"},
        {true, "Two", -1, 0,
         "Value '2' counts more items than the test run defines: no key begins with 'Item.1.', "
         "key 'Two'"},
        {true, "Huge", -1, 0,
         "Value '2147483647' counts more items than the test run defines: no key begins with "
         "'Item.1.', key 'Huge'"},
        {true, "Missing", 0, 0, ""},
        {true, "Neg", -1, 0, "Value '-1' is below 0, key 'Neg'"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.key);
        Logged.clear();
        int n = -7;
        EXPECT_EQ(r.all ? iGetCountAll(inf, r.key, "Item.", "items", &n) : iGetCount(inf, r.key, 4, &n),
                  r.got);
        EXPECT_EQ(n, r.n);
        EXPECT_EQ(errors(), r.why[0] ? std::vector<std::string>{r.why + at} : std::vector<std::string>{});
    }
    EXPECT_EQ(iEntryNumbers(inf, "Item.", 2147483647), (std::vector<int>{0, 2}));
    EXPECT_EQ(iEntryNumbers(inf, "Item.", 2), (std::vector<int>{0}));
    EXPECT_EQ(iEntryNumbers(inf, "Item.", 0), std::vector<int>{});
    EXPECT_EQ(iEntryNumbers(inf, "None.", 5), std::vector<int>{});
    Logged.clear();
    EXPECT_EQ(iCountedEntries(inf, "One", 1, "Item.", "items"), 0);
    EXPECT_EQ(iCountedEntries(inf, "Three", 3, "Item.", "items"), -1);
    EXPECT_EQ(errors(), (std::vector<std::string>{"Value '3' counts more items than the test run "
                                                  "defines: no key begins with 'Item.1.', key "
                                                  "'Three'" + at}));
    // the entries once there in full
    InfoSetStr(inf, "Item.1.a", "1");
    Logged.clear();
    EXPECT_EQ(iCountedEntries(inf, "Three", 3, "Item.", "items"), 0);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    InfoDelete(inf);
}

// ---- writes ----

TEST_F(InfoUtilsTest, OptionalWritesNeverOverwrite)
{
    tInfo *inf = load("Old = keep\nT:\n\tline\n");
    EXPECT_EQ(iSetStrOpt(inf, "Old", "new"), 1);
    EXPECT_STREQ(iGetStr(inf, "Old"), "keep");
    EXPECT_EQ(iSetFStrOpt(inf, "T", "%d", 5), 1);
    const char *lines[] = {"a", nullptr};
    EXPECT_EQ(iSetTxtOpt(inf, "Old", lines), 1);
    EXPECT_STREQ(iGetStr(inf, "Old"), "keep");

    EXPECT_EQ(iSetStrOpt(inf, "New", "v"), 0);
    EXPECT_STREQ(iGetStr(inf, "New"), "v");
    EXPECT_EQ(iSetFStrOpt(inf, "NewF", "%s-%d", "x", 3), 0);
    EXPECT_STREQ(iGetStr(inf, "NewF"), "x-3");
    EXPECT_EQ(iSetTxtOpt(inf, "NewT", lines), 0);
    EXPECT_EQ(takeTxt(iGetTxt(inf, "NewT")), (std::vector<std::string>{"a"}));

    EXPECT_EQ(iSetFStr(inf, "Old", "%s", "replaced"), 0);
    EXPECT_STREQ(iGetStr(inf, "Old"), "replaced");
    // Formatted text beyond 2048 bytes is kept whole.
    std::string big(5000, 'b');
    EXPECT_EQ(iSetFStr(inf, "Big", "%s!", big.c_str()), 0);
    EXPECT_EQ(std::string(iGetStr(inf, "Big")), big + "!");
    EXPECT_EQ(counted(), 0);

    std::string out = Dir + "/out";
    EXPECT_EQ(iWrite(inf, out.c_str()), 0);
    tInfo *back = InfoNew();
    EXPECT_EQ(iRead2(nullptr, back, out.c_str(), nullptr), 0);
    EXPECT_STREQ(iGetStr(back, "NewF"), "x-3");
}

// ---- tables ----

TEST_F(InfoUtilsTest, CheckedTableReads)
{
    tInfo *inf = load("Tab:\n\t1 2 3\n\t4 5 6\nEleven = 1 2 3 4 5 6 7 8 9 10 11\n"
                      "Bad = 1 x\nOdd = 1 2 3\nEmpty =\n");
    int rows = -1;
    double *t = iGetTable2(inf, "Tab", 3, &rows);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(std::vector<double>(t, t + 6), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    free(t);
    float *f = iGetTableFlt2(inf, "Tab", -3, &rows);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::vector<float>(f, f + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    free(f);
    t = iGetFixedTable2(inf, "Tab", 3, 2);
    ASSERT_NE(t, nullptr);
    free(t);
    EXPECT_EQ(counted(), 0);

    EXPECT_EQ(iGetTable2(inf, "Missing", 2, &rows), nullptr);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(iGetTableFlt2(inf, "Bad", 2, &rows), nullptr);
    EXPECT_EQ(iGetFixedTable2(inf, "Tab", 3, 3), nullptr);
    EXPECT_EQ(counted(), 3);
    EXPECT_EQ(errors(), (std::vector<std::string>{
                            "Missing entry 'Missing', file '" + Path + "'",
                            "Syntax error 'Bad', file '" + Path + "'",
                            "No (3 x 3) table 'Tab', file '" + Path + "'",
                        }));
}

TEST_F(InfoUtilsTest, TableIntoCallerBuffer)
{
    tInfo *inf = load("Eleven = 1 2 3 4 5 6 7 8 9 10 11\nTen = 1 2 3 4 5 6 7 8 9 10\n"
                      "Bad = 1 x\nEmpty =\n");
    double buf[10] = {};
    int rows = -1;
    EXPECT_EQ(iGetTable(inf, "Ten", buf, 10, 2, &rows), 0);
    EXPECT_EQ(rows, 5);
    EXPECT_EQ(buf[1], 3.0); // column-major: second element is row 1 of column 0

    struct {
        const char *key;
        int count;
        std::string msg; // "" for none
    } cases[] = {
        {"Missing", 2, "Missing entry 'Missing', file '" + Path + "'"},
        {"Bad", 2, "Syntax error 'Bad', file '" + Path + "'"},
        {"Eleven", 1, "Too many points for table 'Eleven', file '" + Path + "'"},
        {"Empty", 1, "Table 'Empty' without values, file '" + Path + "'"},
    };
    for (auto &c : cases) {
        int before = counted();
        Logged.clear();
        rows = -1;
        EXPECT_EQ(iGetTable(inf, c.key, buf, 10, 1, &rows), -1) << c.key;
        EXPECT_EQ(rows, 0);
        EXPECT_EQ(counted() - before, c.count) << c.key;
        EXPECT_EQ(errors(),
                  c.msg.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.msg});
    }
}

TEST_F(InfoUtilsTest, OptionalTableIntoCallerBuffer)
{
    tInfo *inf = load("Eleven = 1 2 3 4 5 6 7 8 9 10 11\nTwo = 7 8\nBad = 1 x\nEmpty =\n");
    double buf[10] = {};
    int rows = -1;
    EXPECT_EQ(iGetTableOpt(inf, "Two", buf, 10, 1, &rows), 0);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(buf[1], 8.0);
    EXPECT_EQ(iGetTableOpt(inf, "Two", buf, 10, 1, nullptr), 0);

    EXPECT_EQ(iGetTableOpt(inf, "Missing", buf, 10, 1, &rows), 1);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(counted(), 0);
    EXPECT_TRUE(Logged.empty());

    EXPECT_EQ(iGetTableOpt(inf, "Bad", buf, 10, 1, &rows), 1);
    EXPECT_EQ(counted(), 0);
    EXPECT_EQ(errors(),
              (std::vector<std::string>{
                  "Wrong number of elements or syntax error in 'Bad', file '" + Path + "'"}));
    Logged.clear();
    // Present but unusable: counted, and the log says why (a start that fails on the count
    // names its reason).
    EXPECT_EQ(iGetTableOpt(inf, "Eleven", buf, 10, 1, &rows), -1);
    EXPECT_EQ(iGetTableOpt(inf, "Empty", buf, 10, 1, &rows), -1);
    EXPECT_EQ(counted(), 2);
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"Too many points for table 'Eleven', file '" + Path + "'",
                                        "Table 'Empty' without values, file '" + Path + "'"}));
}

TEST_F(InfoUtilsTest, TableReadsWithDefaults)
{
    tInfo *inf = load("Two = 7 8\nBad = 1 x\nEmpty =\n");
    double def[] = {1, 2, 3, 4};
    float fdef[] = {1, 2};
    int rows = 2; // the default's rows, left alone when the default comes back
    EXPECT_EQ(iGetTableOpt2(inf, "Missing", def, 2, &rows), def);
    EXPECT_EQ(iGetTableOpt2(inf, "Empty", def, 2, &rows), def);
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(Logged.empty());
    EXPECT_EQ(iGetTableOpt2(inf, "Bad", def, 2, &rows), def);
    EXPECT_EQ(errors().size(), 1u);
    Logged.clear();
    EXPECT_EQ(iGetTableOpt3(inf, "Bad", def, 2, &rows), def);
    EXPECT_TRUE(Logged.empty());

    double *t = iGetTableOpt2(inf, "Two", def, 2, &rows);
    ASSERT_NE(t, def);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(t[1], 8.0);
    free(t);

    rows = 1;
    EXPECT_EQ(iGetTableFltOpt2(inf, "Empty", fdef, 2, &rows), fdef); // key exists: reported
    EXPECT_EQ(iGetTableFltOpt2(inf, "Missing", fdef, 2, &rows), fdef);
    float *f = iGetTableFltOpt2(inf, "Two", fdef, -1, &rows);
    ASSERT_NE(f, fdef);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(f[0], 7.0f);
    free(f);

    EXPECT_EQ(iGetFixedTableOpt2(inf, "Two", def, 2, 2), def);
    EXPECT_EQ(iGetFixedTableOpt2(inf, "Missing", def, 2, 2), def);
    t = iGetFixedTableOpt2(inf, "Two", def, 2, 1);
    ASSERT_NE(t, def);
    free(t);
    EXPECT_EQ(errors().size(), 2u); // Empty (Flt) and the fixed read of Two
    EXPECT_EQ(counted(), 0);
}

// ---- files ----

TEST_F(InfoUtilsTest, ReadOfMissingFile)
{
    std::string missing = Dir + "/none";
    tInfo *inf = InfoNew();
    EXPECT_EQ(iRead2(nullptr, inf, missing.c_str(), "Vehicle"), -1);
    ASSERT_EQ(errors().size(), 1u);
    std::string prefix = "Vehicle: Can't read file '" + missing + "': ";
    EXPECT_EQ(errors()[0].rfind(prefix, 0), 0u) << errors()[0];
    EXPECT_GT(errors()[0].size(), prefix.size()); // the library's reason follows

    Logged.clear();
    tInfoError *errs = nullptr;
    EXPECT_EQ(iRead2(&errs, inf, missing.c_str(), nullptr), -1);
    EXPECT_TRUE(Logged.empty());
    ASSERT_NE(errs, nullptr);
    EXPECT_NE(std::string(errs->Msg), "");
    EXPECT_EQ(counted(), 0);
}

// A file read at start-up while memory runs out, the stand-in allocator failing the n-th
// allocation of the handle's making and its read for every n up to what both take: the read
// fails with one error naming what was read and why ("Vehicle: Can't read file '...': Cannot
// allocate memory"), also when no handle could be made, or it reads the whole file; never a
// crash, never a file read in part and taken for all of it. The same for the extensions' read.
TEST_F(InfoUtilsTest, AReadWithoutMemoryFailsNamingTheFile)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the sanitizer's allocator is in charge: no stand-in allocator";
    std::string body;
    for (int i = 0; i < 40; ++i) body += "Body.Key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    const std::string path = file("vehicle", Header + body);
    const std::string said = "Vehicle: Can't read file '" + path + "': " + strerror(ENOMEM);
    for (const bool extensions : {false, true}) {
        long all = -1;
        for (long n = -1; n < all || all < 0; ++n) {
            SCOPED_TRACE((extensions ? "extensions, allocation " : "allocation ") + std::to_string(n));
            InfoCleanup();
            Logged.clear();
            tInfo *own = extensions ? InfoNew() : nullptr;
            lockCountBegin(nullptr);
            lockCountFailAllocAt(n);
            tInfo *inf = extensions ? own : InfoNew();
            const int rc = extensions ? iRead2Extensions(nullptr, inf, path.c_str(), "Vehicle")
                                      : iRead2(nullptr, inf, path.c_str(), "Vehicle");
            const long allocs = lockCountEnd().Allocs;
            if (n < 0) all = allocs;
            if (rc == 0) {
                EXPECT_TRUE(errors().empty());
                EXPECT_EQ(iGetIntOpt(inf, "Body.Key39", -1), 39) << "a read that succeeds holds the whole file";
            } else {
                EXPECT_EQ(rc, -1);
                EXPECT_EQ(errors(), std::vector<std::string>{said});
            }
            InfoDelete(inf);
        }
        EXPECT_GT(all, 10);
    }
}

// A FIFO given as a parameter file would keep the read waiting for a writer: it is refused at
// once, with the reader's reason (run in a child, so that a read that waits fails the test).
TEST_F(InfoUtilsTest, ReadOfFifoIsRefusedAtOnce)
{
    const std::string fifo = Dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string out = inChild(1, [&]() {
        tInfo *inf = InfoNew();
        std::string r = std::to_string(iRead2(nullptr, inf, fifo.c_str(), "Vehicle"));
        for (const std::string &e : errors()) r += "|" + e;
        InfoDelete(inf);
        return r;
    });
    EXPECT_EQ(out, "-1|Vehicle: Can't read file '" + fifo + "': Invalid file type");
}

TEST_F(InfoUtilsTest, ReadWithSyntaxErrors)
{
    std::string path = file("bad", Header + "Good = 1\nthis line is no key\nAlso = 2\n");
    tInfo *inf = InfoNew();
    EXPECT_EQ(iRead2(nullptr, inf, path.c_str(), nullptr), 1);
    EXPECT_EQ(iGetInt(inf, "Also"), 2); // what parsed is there
    auto e = errors();
    ASSERT_EQ(e.size(), 1u);
    // The error line says where and why; the whole list follows.
    EXPECT_EQ(e[0], "Syntax error, file '" + path + "': line 3: Unknown line type.");
    // The list follows as information lines: line number, message, the line's text.
    auto lines = infoLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("\tline 3: ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "\t  \"this line is no key\"\n");

    Logged.clear();
    tInfo *inf2 = InfoNew();
    tInfoError *errs = nullptr;
    EXPECT_EQ(iRead2(&errs, inf2, path.c_str(), "Run"), 1);
    EXPECT_TRUE(Logged.empty());
    ASSERT_NE(errs, nullptr);
    EXPECT_EQ(errs->Line, 3);

    tInfo *inf3 = InfoNew();
    std::string good = file("good", Header + "A = 1\n");
    errs = nullptr;
    EXPECT_EQ(iRead2(&errs, inf3, good.c_str(), nullptr), 0);
    EXPECT_EQ(errs, nullptr);
    EXPECT_EQ(counted(), 0);
}

TEST_F(InfoUtilsTest, ErrorListWriters)
{
    std::string path = file("bad", Header + "ok = 1\nno key here\n");
    tInfo *inf = InfoNew();
    tInfoError *errs = nullptr;
    ASSERT_EQ(iRead2(&errs, inf, path.c_str(), nullptr), 1);
    ASSERT_NE(errs, nullptr);

    std::string out = Dir + "/errs.txt";
    FILE *fp = fopen(out.c_str(), "w");
    WritePErrors(fp, errs);
    fclose(fp);
    std::ifstream in(out);
    std::string l1, l2;
    std::getline(in, l1);
    std::getline(in, l2);
    EXPECT_EQ(l1, std::string("   3: Msg:  ") + errs->Msg);
    EXPECT_EQ(l2, "   3: Line: no key here");

    // An entry without a line number logs its message only.
    tInfoError lone{const_cast<char *>("general problem"), -1, "", nullptr};
    Logged.clear();
    LogPErrors(&lone);
    EXPECT_EQ(infoLines(), (std::vector<std::string>{"\tgeneral problem\n"}));
}

TEST_F(InfoUtilsTest, ReadExtensionsMergesKeys)
{
    tInfo *inf = load("Keep = 1\nReplace = old\nT:\n\told\n");
    EXPECT_EQ(iRead2Extensions(nullptr, inf, (Dir + "/none").c_str(), nullptr), 1);
    EXPECT_EQ(iRead2Extensions(nullptr, inf, Dir.c_str(), nullptr), 1); // a directory
    EXPECT_TRUE(Logged.empty());

    std::string ext = file("ext", Header + "Replace = new\nAdded = 3\nT:\n\tn1\n\tn2\n"
                                           "Empty:\nBlank =\n");
    EXPECT_EQ(iRead2Extensions(nullptr, inf, ext.c_str(), nullptr), 0);
    EXPECT_EQ(iGetInt(inf, "Keep"), 1);
    EXPECT_STREQ(iGetStr(inf, "Replace"), "new");
    EXPECT_EQ(iGetInt(inf, "Added"), 3);
    EXPECT_EQ(takeTxt(iGetTxt(inf, "T")), (std::vector<std::string>{"n1", "n2"}));
    EXPECT_EQ(iEntryExists(inf, "Empty"), 0); // a text key without lines is not copied
    EXPECT_STREQ(iGetStr(inf, "Blank"), "");
    EXPECT_EQ(counted(), 0);
}

TEST_F(InfoUtilsTest, ReadExtensionsErrorListOutlivesItsHandle)
{
    tInfo *inf = InfoNew();
    std::string ext = file("ext", Header + "A = 1\nnot a key\n");
    tInfoError *errs = nullptr;
    EXPECT_EQ(iRead2Extensions(&errs, inf, ext.c_str(), "Ext"), 1);
    EXPECT_TRUE(Logged.empty());
    EXPECT_EQ(iGetInt(inf, "A"), 1);
    // The temporary handle is gone; the list handed out must still be readable.
    ASSERT_NE(errs, nullptr);
    EXPECT_EQ(errs->Line, 3);
    EXPECT_STREQ(errs->LineText, "not a key");
    EXPECT_NE(std::string(errs->Msg), "");

    EXPECT_EQ(iRead2Extensions(nullptr, inf, ext.c_str(), "Ext"), 1);
    auto e = errors();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0], "Ext: Syntax error, file '" + ext + "': line 3: Unknown line type.");
}

// ---- maintenance and debugging ----

TEST_F(InfoUtilsTest, PreprocessEntryRenamesInPlace)
{
    tInfo *inf = load("First = 1\nOldName = 5\nLast = 2\nOldT:\n\ta\n\tb\nDup = x\nHere = y\n");
    EXPECT_EQ(iPreprocess_Entry(inf, "Absent", "New"), 1);
    EXPECT_EQ(iPreprocess_Entry(inf, "OldName", "NewName"), 4);
    EXPECT_EQ(iEntryExists(inf, "OldName"), 0);
    EXPECT_EQ(iGetInt(inf, "NewName"), 5);
    EXPECT_EQ(iPreprocess_Entry(inf, "OldT", "NewT"), 4);
    EXPECT_EQ(takeTxt(iGetTxt(inf, "NewT")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(iPreprocess_Entry(inf, "Dup", "Here"), 3);
    EXPECT_EQ(iEntryExists(inf, "Dup"), 0);
    EXPECT_STREQ(iGetStr(inf, "Here"), "y");
    EXPECT_EQ(iPreprocess_Entry(inf, "Last", ""), 2);
    EXPECT_EQ(iEntryExists(inf, "Last"), 0);
    EXPECT_EQ(iPreprocess_Entry(inf, "First", nullptr), 2);
    EXPECT_EQ(counted(), 0);

    // The renamed keys took the old keys' places.
    int n = 0;
    char *text = InfoWriteMem(inf, &n);
    std::string s(text, n);
    free(text);
    size_t a = s.find("NewName"), b = s.find("NewT"), c = s.find("Here");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST_F(InfoUtilsTest, LogDumps)
{
    tInfo *inf = load("A.x = 1\nA.T:\n\tl1\nB = 2\n");
    char addr[32];
    snprintf(addr, sizeof addr, "%p", (void *)inf);
    std::string p = addr;

    EXPECT_EQ(iLog(inf, "A.x", "Title"), 1);
    EXPECT_EQ(iLog(inf, "A.T", nullptr), 1);
    EXPECT_EQ(iLog(inf, "Nope", "T2"), 1);
    auto lines = infoLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "\t\t" + p + ": Title, file '" + Path + "'\n");
    EXPECT_EQ(lines[1], "\t\t" + p + ": A.x = '1' (String_Key)\n");
    EXPECT_EQ(lines[3], "\t\t" + p + ": A.T: (Text_Key)\n");
    EXPECT_EQ(lines[4], "\t\t.\tl1\n");
    char nf[128];
    snprintf(nf, sizeof nf, "%-12p: Key not found '%s', %s\n", (void *)inf, "Nope", "T2");
    EXPECT_EQ(lines[6], std::string("\t\t") + nf);

    Logged.clear();
    EXPECT_EQ(iIterLog(inf, "A", "It"), 2);
    lines = infoLines();
    ASSERT_EQ(lines.size(), 4u); // header, A.T with its line, A.x
    EXPECT_EQ(lines[0], "\t\t" + p + ": It, file '" + Path + "'\n");

    Logged.clear();
    EXPECT_EQ(iIterLog(inf, "B", "It"), 1); // no keys below: the key itself
    EXPECT_EQ(iIterLog(inf, "C", "It"), 0);
    lines = infoLines();
    char nk[128];
    snprintf(nk, sizeof nk, "%-12p: No keys found for prefix '%s', %s\n", (void *)inf, "C", "It");
    EXPECT_EQ(lines.back(), std::string("\t\t") + nk);
}
