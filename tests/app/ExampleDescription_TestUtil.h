// The figures an example test run's description states, for the end-to-end tests that check
// them: the description's text and the number at a place in it. VTX_SOURCE_DIR comes from the
// test target.
#pragma once
#include "tests/app/Project_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

// The description's lines of a test run file of the example project, joined by single blanks.
inline std::string exampleDescription(const char *testRun)
{
    const std::filesystem::path file = std::filesystem::path(VTX_SOURCE_DIR) / "examples" /
                                       "Project" / "Data" / "TestRun" / testRun;
    std::istringstream in(slurpFile(file));
    std::string text, line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (inside && (line.empty() || line[0] != '\t')) break;
        if (inside) text += (text.empty() ? "" : " ") + line.substr(1);
        if (line == "Description:") inside = true;
    }
    return text;
}

// The figure of the description at '#' of a pattern: the pattern's other characters are literal
// text, '~' any other number; NAN with a failure when the description has no such text.
inline double exampleFigure(const std::string &desc, const std::string &pattern)
{
    static const std::string Number = "[-+]?[0-9]+(?:\\.[0-9]+)?";
    std::string re;
    for (char c : pattern) {
        if (c == '#')
            re += "(" + Number + ")";
        else if (c == '~')
            re += Number;
        else if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            re += std::string("\\") + c;
        else
            re += c;
    }
    std::smatch m;
    if (!std::regex_search(desc, m, std::regex(re))) {
        ADD_FAILURE() << "no figure '" << pattern << "' in the description:\n" << desc;
        return NAN;
    }
    return std::stod(m[1].str());
}

// A measured figure against the description's, within 2 % of the description's.
#define EXPECT_FIGURE(measured, desc, pattern)                                                     \
    do {                                                                                           \
        const double stated_ = exampleFigure(desc, pattern);                                       \
        EXPECT_NEAR(measured, stated_, 0.02 * std::fabs(stated_)) << pattern;                      \
    } while (0)
// The same within an absolute tolerance, for figures stated to a few digits.
#define EXPECT_FIGURE_WITHIN(measured, desc, pattern, tol)                                         \
    EXPECT_NEAR(measured, exampleFigure(desc, pattern), tol) << pattern
