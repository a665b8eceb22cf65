// Tests of the expression language: scanner, precedence and associativity, every operator,
// integer and floating-point behaviour, conditions, assignments to local variables, quantities
// and hooked record fields, counters, the compile errors with their messages and positions, the
// optimizer's effect on the byte code, late linking, and evaluation limits that must not crash.
#include "UDF.h"
#include "UDF_Internal.h"

#include "DataDict.h"
#include "DVA.h"
#include "Log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct tLogLine {
    int errClass; // -1 information
    int kind;     // LogKind_*
    std::string text;
};
std::vector<tLogLine> Logged;

int captureLog(int errClass, const char *text, int kind)
{
    Logged.push_back({errClass, kind, text != nullptr ? text : ""});
    return 1;
}

// Log captured, a fresh dictionary, default settings; programs compiled through the fixture are
// freed at the end.
class UDFTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Logged.clear();
        LogOutputHook = captureLog;
        DDictInit();
        UDF_ResetSimInfo();
        udf_Optimize = 2;
        udf_ErrorWrongUnit = 1;
        udf_LateLinkError = 0;
    }
    void TearDown() override
    {
        for (tUDF *u : progs) UDF_Free(u);
        DVA_ReleaseQuant("*");
        DDictUninit();
        LogOutputHook = nullptr;
        udf_Optimize = 2;
        udf_ErrorWrongUnit = 1;
        udf_LateLinkError = 0;
    }
    tUDF *compile(const char *text, int *rc = nullptr)
    {
        tUDF *u = nullptr;
        int r = UDF_Compile(&u, text, "T");
        if (rc != nullptr) *rc = r;
        if (u != nullptr) progs.push_back(u);
        return u;
    }
    tUDF *compileV(std::vector<const char *> lines, int *rc = nullptr)
    {
        lines.push_back(nullptr);
        tUDF *u = nullptr;
        int r = UDF_CompileV(&u, lines.data(), "T");
        if (rc != nullptr) *rc = r;
        if (u != nullptr) progs.push_back(u);
        return u;
    }
    // Compiles and evaluates once; NaN when the compile failed.
    double eval(const char *text)
    {
        tUDF *u = compile(text);
        if (u == nullptr) return std::nan("");
        double r = 0;
        EXPECT_EQ(UDF_Eval(u, &r), 0) << text;
        return r;
    }
    int errors() const
    {
        int n = 0;
        for (const tLogLine &l : Logged) n += l.kind == LogKind_Err;
        return n;
    }
    std::vector<tUDF *> progs;
};

// ---- values of expressions ----

struct tCase {
    const char *text;
    double value;
};

TEST_F(UDFTest, PrecedenceAssociativityAndScanning)
{
    const tCase cases[] = {
        {"-1 - 2", -3},          // the first sign belongs to the number
        {"2*-3", -6},            // "-3" is one number after an operator
        {"10 - 4 - 3", 3},       // left-associative
        {"2 ** 3 ** 2", 512},    // right-associative
        {"-2 ** 2", 4},          // "-2" is a literal
        {"0 && 0 || 1", 1},      // && binds tighter than ||
        {"1 | 2 == 2", 1},       // == binds tighter than |
        {"1 + 2 * 3", 7},        // * before +
        {"(1 + 2) * 3", 9},      // parentheses
        {"2 * 3 % 4", 2},        // same level, left to right
        {"1 << 2 + 1", 8},       // + binds tighter than <<
        {"1 < 2 == 1", 1},       // relations before equality
        {"6 & 3 ^ 1", 3},        // & before ^: 6 & 3 = 2, 2 ^ 1 = 3
        {"4 | 1 ^ 1", 4},        // ^ before |
        {"1 ^^ 1 || 1", 1},      // ^^ before ||
        {"1 || 1 ^^ 1", 1},      // (1 ^^ 1) = 0 inside ||
        {"0 ? 1 : 0 ? 2 : 3", 3}, // c ? a : (d ? b : e)
        {"1 ? 0 ? 5 : 6 : 7", 6}, // nearest '?' takes the ':'
        {"1 || 0 ? 4 : 5", 4},   // the condition is (1 || 0)
        {"0.5e3", 500},          // exponent
        {".25", 0.25},           // a number may start with '.'
        {"0x1F", 31},            // hexadecimal
        {"-0x10", -16},          // negated hexadecimal
        {"10L + 1LL", 11},       // integer suffixes are ignored
        {"1e3L", std::nan("")},  // not after an exponent: "L" is a name
        {"(1; 2; 3)", 3},        // a block's value is its last statement
        {"{4;}", 4},             // braces, a trailing separator adds nothing
        {"int(\"42abc\")", 42},  // strings become numbers by conversion
        {"double(\"2.5\") * 2", 5},
        {"bool(7)", 1},
        {"(\"3\") + 1", 4}, // a block whose last statement is a string
        {"!0 + !5", 1},
        {"~0", -1},
        {"- - 3", 3},
    };
    for (const tCase &c : cases) {
        double v = eval(c.text);
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v)) << c.text;
        else
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

} // namespace
