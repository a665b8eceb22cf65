// Tests of result-file name templates: specifiers, conditional prefixes, sanitised values,
// separator normalisation and the warnings for unknown letters and cut-off specifiers.
#include "tests/core/store/DStore_TestUtil.h"

#include <cstdlib>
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

} // namespace
