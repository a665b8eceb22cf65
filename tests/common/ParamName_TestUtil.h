// Names of parameterised tests that a user can type: gtest's name of a case (which ctest takes
// as it stands) made from a text of the case, so that it reads as the case and stays the same
// from build to build (a record printed by gtest shows its bytes, pointers among them).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace vtxtest {

// text cut to what a test name may hold: letters and digits, anything else one '_'.
inline std::string testName(std::string_view text)
{
    std::string n;
    for (char ch : text) {
        if (std::isalnum((unsigned char)ch))
            n += ch;
        else if (!n.empty() && n.back() != '_')
            n += '_';
    }
    while (!n.empty() && n.back() == '_') n.pop_back();
    return n.empty() ? "Empty" : n;
}

// A number as a test name may hold it: -0.25 "m0_25", 1e-05 "1em05" (10 significant digits).
inline std::string numName(double v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%.10g", v);
    std::string n;
    for (const char *p = buf; *p != '\0'; ++p) n += *p == '-' ? "m" : *p == '.' ? "_" : *p == '+' ? "" : std::string(1, *p);
    return n;
}

// A name generator taking the case's text from its member Member (a const char * or a
// std::string): INSTANTIATE_TEST_SUITE_P(Cases, Suite, Values(...), vtxtest::NameBy<&Case::name>{}).
template <auto Member> struct NameBy {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T> &info) const
    {
        return testName(info.param.*Member);
    }
};

// A name generator from the case's printed form, for cases whose PrintTo (or a plain value)
// reads as the case.
struct NameByPrint {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T> &info) const
    {
        return testName(::testing::PrintToString(info.param));
    }
};

} // namespace vtxtest
