// Tests of result-file names: template specifiers, conditional prefixes, sanitised values,
// separator normalisation and the warnings for unknown letters and cut-off specifiers; the claim
// of a file under the first free name of its series.
#include "tests/core/store/DStore_TestUtil.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using DStoreNames = DStoreFixture;

// Letters of the tests: t test run (a name: sanitised), o output directory (a path), T time,
// s sequence suffix (empty for the first file), e empty, n a value with separators.
const char *letters(int letter, int *sanitise)
{
    switch (letter) {
    case 't':
        *sanitise = 1;
        return "runs/x\\y";
    case 'o':
        return "out\\dir/";
    case 'T':
        return "120000";
    case 's':
        return "";
    case 'S':
        return "001";
    case 'e':
        return "";
    case 'n':
        return "//a//b/";
    default:
        return nullptr;
    }
}

std::string expand(const char *templ)
{
    char *s = DStoreExpandMacros(templ, letters);
    std::string r = s != nullptr ? s : "<null>";
    free(s);
    return r;
}

TEST_F(DStoreNames, TemplatesExpand)
{
    struct {
        const char *Templ, *Result;
    } cases[] = {
        {"a//b\\c/", "a/b/c"},
        {"out/%t", "out/runs_x_y"},
        {"x_%T%?_s", "x_120000"},
        {"x_%T%?_S", "x_120000_001"},
        {"100%%", "100%"},
        {"\\\\host\\share", "/host/share"},
        {"", ""},
        {"///", ""},
        {"%o/%t", "out/dir/runs_x_y"}, // a run spanning value and template collapses
        {"p%n%?-e", "p/a/b"},          // empty value: no prefix
        {"%?/%", "/%"},                // "%?c%" puts c and '%'
        {"%o%?_T.erg", "out/dir/_120000.erg"},
        {"/abs/%T", "/abs/120000"},
    };
    for (const auto &c : cases) EXPECT_EQ(expand(c.Templ), c.Result) << c.Templ;
    EXPECT_EQ(warnings(), DSLines{});
}

TEST_F(DStoreNames, UnknownAndCutSpecifiersStayAndWarn)
{
    struct {
        const char *Templ, *Result, *Warning;
    } cases[] = {
        {"%q", "%q", "0: Invalid specifier '%q' in result file specification"},
        {"a%?_q", "a%?_q", "0: Invalid specifier '%q' in result file specification"},
        {"abc%", "abc%", "0: Unexpected end of string in result file specification"},
        {"abc%?_", "abc%?_", "0: Unexpected end of string in result file specification"},
        {"abc%?", "abc%?", "0: Invalid specifier '%?' in result file specification"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(expand(c.Templ), c.Result) << c.Templ;
        EXPECT_EQ(warnings(), DSLines{c.Warning}) << c.Templ;
    }
}

// The plain series, as DStoreClaimFile asks for its names.
const char *plainSeries(void *ctx, int n)
{
    static std::string name;
    char *s = DStoreSeriesName((const char *)ctx, ".erg", n);
    name = s != nullptr ? s : "";
    free(s);
    return name.c_str();
}

// A claim takes the first free name of the series (directories made), leaves the files it
// passes as they are and creates its own empty; where a name cannot be made for another reason
// than its being taken it takes none and says why in errno.
TEST_F(DStoreNames, AClaimTakesTheFirstFreeNameOfTheSeries)
{
    auto put = [&](const std::string &name, const char *text) {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        std::ofstream(path(name)) << text;
    };
    auto read = [&](const std::string &name) { return readText(path(name)); };
    put("r/a/run.erg", "taken");
    put("r/a/run_2.erg", "taken too");
    put("r/b/run_3.erg", "past a gap");
    put("r/file", "a file, not a directory");
    struct {
        const char *Base;
        int From, Want;
        const char *Made; // the file made, "" for none
    } cases[] = {
        {"r/new/deeper/run", 1, 1, "r/new/deeper/run.erg"},
        {"r/a/run", 1, 3, "r/a/run_3.erg"},
        {"r/b/run", 1, 1, "r/b/run.erg"},
        {"r/b/run", 2, 2, "r/b/run_2.erg"}, // from the second on, the first not looked at
        {"r/b/run", 3, 4, "r/b/run_4.erg"},
        {"r/file/run", 1, 0, ""},
    };
    for (const auto &c : cases) {
        const std::string base = path(c.Base);
        errno = 0;
        EXPECT_EQ(DStoreClaimFile(plainSeries, (void *)base.c_str(), c.From), c.Want) << c.Base;
        if (c.Want == 0) {
            EXPECT_EQ(errno, ENOTDIR) << c.Base;
        }
        if (c.Made[0] != '\0') {
            EXPECT_TRUE(exists(path(c.Made))) << c.Made;
            EXPECT_EQ(read(c.Made), "") << c.Made;
        }
    }
    EXPECT_EQ(read("r/a/run.erg"), "taken");
    EXPECT_EQ(read("r/a/run_2.erg"), "taken too");
    EXPECT_EQ(read("r/b/run_3.erg"), "past a gap");
    EXPECT_FALSE(exists(path("r/b/run_5.erg")));
}

TEST_F(DStoreNames, SeriesNamesAndShownPaths)
{
    auto series = [](const char *base, const char *ext, int n) {
        char *s = DStoreSeriesName(base, ext, n);
        std::string r = s != nullptr ? s : "<null>";
        free(s);
        return r;
    };
    EXPECT_EQ(series("out/run", ".erg", 0), "out/run.erg");
    EXPECT_EQ(series("out/run", ".erg", 1), "out/run.erg");
    EXPECT_EQ(series("out/run", ".erg", 12), "out/run_12.erg");
    EXPECT_EQ(series("out/run", "", 2), "out/run_2");
    EXPECT_STREQ(DStoreShownPath("/p/SimOutput/r.erg", "/p"), "SimOutput/r.erg");
    EXPECT_STREQ(DStoreShownPath("/pq/r.erg", "/p"), "/pq/r.erg"); // another directory
    EXPECT_STREQ(DStoreShownPath("/p/", "/p"), "/p/");
    EXPECT_STREQ(DStoreShownPath("/p/r.erg", nullptr), "/p/r.erg");
    EXPECT_STREQ(DStoreShownPath("/p/r.erg", ""), "/p/r.erg");
}

} // namespace
