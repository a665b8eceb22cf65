// The numbers of a value text and the kind and version of a file identification, in the
// parameter reader's number grammar.
#include "vehicle/records/VhclNumbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(VhclNumbersTest, WordsAreNumbersAsTheParameterReaderTakesThem)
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
        {"", 0, {}},
        {nullptr, 0, {}},
        // read at its digits each of these was a number
        {"4.1x", -1, {}},
        {"1-2", -1, {}},
        {"1 2 3x", -1, {}},
    };
    for (const auto &c : cases) {
        double v[4] = {};
        EXPECT_EQ(Vhcl_TextNumbers(c.text, v, 4), c.n) << (c.text != nullptr ? c.text : "NULL");
        for (size_t i = 0; c.n > 0 && i < c.v.size(); i++) EXPECT_DOUBLE_EQ(v[i], c.v[i]) << c.text;
    }
    double two[2] = {};
    EXPECT_EQ(Vhcl_TextNumbers("1 2 3", two, 2), 3) << "counted beyond the room, stored within it";
    EXPECT_EQ(two[1], 2.0);
}

TEST(VhclNumbersTest, IdentKindAndVersion)
{
    const struct {
        const char *ident;
        int r;
        const char *kind;
        int version; // 7: left as it was
    } cases[] = {
        {"Vantorix-Tire-MF 2", 2, "MF", 2},
        {"Vantorix-Tire-MF 0x2", 2, "MF", 2},
        {"Vantorix-Tire-MF", 1, "MF", 7},
        {"Vantorix-Tire-MF 2 more words", 2, "MF", 2},
        {"Vantorix-Tire-", 0, "", 7},
        {"Vantorix-Road-X 1", 0, "", 7},
        // read at its digits the version was 2
        {"Vantorix-Tire-MF 2x", -1, "MF", 7},
        {"Vantorix-Tire-MF two", -1, "MF", 7},
    };
    for (const auto &c : cases) {
        char kind[8] = "";
        int version = 7;
        EXPECT_EQ(Vhcl_IdentKind(c.ident, "Vantorix-Tire-", kind, sizeof kind, &version), c.r) << c.ident;
        if (c.r != 0) {
            EXPECT_STREQ(kind, c.kind) << c.ident;
        }
        EXPECT_EQ(version, c.version) << c.ident;
    }
    char cut[4];
    int version = 0;
    EXPECT_EQ(Vhcl_IdentKind("Vantorix-Tire-RADOVOD 2", "Vantorix-Tire-", cut, sizeof cut, &version), 2);
    EXPECT_STREQ(cut, "RAD") << "cut to the room";
}

} // namespace
