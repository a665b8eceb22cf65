// The kind and version of a file identification, in the parameter reader's number grammar.
#include "vehicle/records/VhclNumbers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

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
