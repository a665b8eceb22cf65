// Tests of the expression language: scanner, precedence and associativity, every operator,
// integer and floating-point behaviour, conditions, assignments to local variables, quantities
// and hooked record fields, counters, the compile errors with their messages and positions, the
// optimizer's effect on the byte code, late linking, and evaluation limits that must not crash.
#include "core/expr/UDF.h"
#include "core/expr/UDF_Internal.h"

#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <mcheck.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define UDF_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define UDF_TEST_SANITIZED 1
#endif

namespace {

struct tLogLine {
    int errClass; // -1 information
    int kind;     // LogKind_*
    std::string text;
};
std::vector<tLogLine> Logged;

int captureLog(int errClass, const char *text, int kind)
{
    std::string t = text != nullptr ? text : "";
    if (errClass < 0) t.erase(0, t.find_first_not_of('\t')); // the information line's columns
    Logged.push_back({errClass, kind, t});
    return 1;
}

// Variables of every type registered under their own names (once per process).
double T_d;
float T_f;
int64_t T_l;
int32_t T_i;
int16_t T_s;
int8_t T_b;
uint64_t T_ul;
uint32_t T_u;
uint16_t T_us;
uint8_t T_ub;
char T_str[8];
const char *T_pstr;
char T_rbuf[8];        // array reached through T_rptr
char *T_rptr = T_rbuf; // "T.rstr" and "T::ref": a string array through a pointer

// A caller's record reached through the lookup hook of UDF_CompileX.
struct tRec {
    double speed;
    int gear;
    char label[12];
};

// A special function summing its numeric arguments, recording the commands it receives; with a
// first constant argument below 0 its initialisation fails.
std::vector<int> SumCmds;
double sumFunc(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    SumCmds.push_back(cmd);
    if (cmd == UDFCmd_Init && desc->nArgs > 0 && desc->ArgTypes[0] == 'd' && args[0].d < 0)
        return -1;
    if (cmd != UDFCmd_Eval) return 0;
    double s = 0;
    for (int i = 0; i < desc->nArgs; ++i)
        if (desc->ArgTypes[i] == 'd') s += args[i].d;
    return s;
}
double failFreeFunc(tUDFFuncXDesc *, int cmd, tUDFArg *)
{
    return cmd == UDFCmd_Free ? -1 : 0;
}
const char *upperFunc(tUDFFuncXDesc *, int cmd, tUDFArg *args)
{
    static char buf[64];
    if (cmd != UDFCmd_Eval) return nullptr;
    snprintf(buf, sizeof buf, "%s", args[0].s);
    for (char *c = buf; *c; ++c) *c = (char)toupper((unsigned char)*c);
    return buf;
}
// Registered as "min" of two arguments: the same minimum, counted.
int MinCalls = 0;
double countingMin(double a, double b)
{
    ++MinCalls;
    return b < a ? b : a;
}

void registerTestNames()
{
    static bool done = false;
    if (done) return;
    done = true;
    UDF_AddVarFunc("T.d", UDFKind_Var + UDFType_D, &T_d, 0);
    UDF_AddVarFunc("T.f", UDFKind_Var + UDFType_F, &T_f, 0);
    UDF_AddVarFunc("T.l", UDFKind_Var + UDFType_L, &T_l, 0);
    UDF_AddVarFunc("T.i", UDFKind_Var + UDFType_I, &T_i, 0);
    UDF_AddVarFunc("T.s", UDFKind_Var + UDFType_S, &T_s, 0);
    UDF_AddVarFunc("T.b", UDFKind_Var + UDFType_B, &T_b, 0);
    UDF_AddVarFunc("T.ul", UDFKind_Var + UDFType_UL, &T_ul, 0);
    UDF_AddVarFunc("T.u", UDFKind_Var + UDFType_U, &T_u, 0);
    UDF_AddVarFunc("T.us", UDFKind_Var + UDFType_US, &T_us, 0);
    UDF_AddVarFunc("T.ub", UDFKind_Var + UDFType_UB, &T_ub, 0);
    UDF_AddVarFunc("T.str", UDFKind_Var + UDFType_Str, T_str, (int)sizeof T_str);
    UDF_AddVarFunc("T.pstr", UDFKind_Var + UDFType_PStr, &T_pstr, 0);
    UDF_AddVarFunc("T.rstr", UDFKind_Ptr + UDFType_Str, &T_rptr, (int)sizeof T_rbuf);
    UDF_AddVarFunc("T::ref", UDFKind_Ptr + UDFType_Str, &T_rptr, (int)sizeof T_rbuf);
    // a record's string field registered in the table (offset as address, capacity as value)
    UDF_AddVarFunc("T.bstr", UDFKind_BaseVar + UDFType_Str, (void *)offsetof(tRec, label),
                   (int)sizeof(tRec::label));
    UDF_AddVarFunc("T_sum:*", UDFKind_FuncX, (void *)sumFunc, 7);
    UDF_AddVarFunc("T_failfree:d", UDFKind_FuncX, (void *)failFreeFunc, 0);
    UDF_AddVarFunc("T_upper:s", UDFKind_SFuncX, (void *)upperFunc, 0);
    UDF_AddVarFunc("min", UDFKind_Func0 + 2, (void *)countingMin, 0);
}

int recLookup(void *, const char *name, const char *, int nArgs, int forWriting, void **addr,
              int *value)
{
    if (nArgs != 0) return UDFKind_Unknown;
    if (strcmp(name, "Rec.speed") == 0) {
        *value = (int)offsetof(tRec, speed);
        return UDFKind_BaseVar + UDFType_D;
    }
    if (strcmp(name, "Rec.gear") == 0) {
        *value = (int)offsetof(tRec, gear);
        return UDFKind_BaseVar + UDFType_I;
    }
    if (strcmp(name, "Rec.label") == 0) {
        *addr = (void *)offsetof(tRec, label); // offset as address, capacity as value
        *value = (int)sizeof(tRec::label);
        return UDFKind_BaseVar + UDFType_Str;
    }
    // known for writing only, so the scanner takes it for a plain name
    if (strcmp(name, "Rec.wlabel") == 0 && forWriting) {
        *addr = (void *)offsetof(tRec, label);
        *value = (int)sizeof(tRec::label);
        return UDFKind_BaseVar + UDFType_Str;
    }
    return UDFKind_Unknown;
}

// Texts handed to the maneuver layer's step jump (defined below, outside this namespace).
std::vector<std::string> JumpTexts;

// Instructions before END.
int codeLength(const tUDF *u)
{
    int n = 0;
    while (u->Code[n].Op != UDFOp_END) ++n;
    return n;
}

bool loggedContains(const std::string &part)
{
    for (const tLogLine &l : Logged)
        if (l.text.find(part) != std::string::npos) return true;
    return false;
}

// Log captured, a fresh dictionary, default settings; programs compiled through the fixture are
// freed at the end.
class UDFTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        registerTestNames();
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
        UDF_ResetSimInfo();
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

// The test-run start thread compiles while the main thread may compile a client's expression.
TEST_F(UDFTest, CompilesFromTwoThreadsStayApart)
{
    auto worker = [](int base, int *bad) {
        for (int i = 0; i < 300; ++i) {
            const std::string text = std::to_string(base + i) + " * 2 + (1 + 2) * 3";
            tUDF *u = nullptr;
            double r = 0;
            if (UDF_Compile(&u, text.c_str(), "T") != 0 || u == nullptr || UDF_Eval(u, &r) != 0 ||
                r != (base + i) * 2.0 + 9.0)
                ++*bad;
            UDF_Free(u);
        }
    };
    int bad1 = 0, bad2 = 0;
    std::thread other(worker, 100000, &bad2);
    worker(0, &bad1);
    other.join();
    EXPECT_EQ(bad1, 0);
    EXPECT_EQ(bad2, 0);
}

TEST_F(UDFTest, PrecedenceAssociativityAndScanning)
{
    const tCase cases[] = {
        {"-1 - 2", -3},           // the first sign belongs to the number
        {"2*-3", -6},             // "-3" is one number after an operator
        {"10 - 4 - 3", 3},        // left-associative
        {"2 ** 3 ** 2", 512},     // right-associative
        {"-2 ** 2", 4},           // "-2" is a literal
        {"0 && 0 || 1", 1},       // && binds tighter than ||
        {"1 | 2 == 2", 1},        // == binds tighter than |
        {"1 + 2 * 3", 7},         // * before +
        {"(1 + 2) * 3", 9},       // parentheses
        {"2 * 3 % 4", 2},         // same level, left to right
        {"1 << 2 + 1", 8},        // + binds tighter than <<
        {"1 < 2 == 1", 1},        // relations before equality
        {"6 & 3 ^ 1", 3},         // & before ^: 6 & 3 = 2, 2 ^ 1 = 3
        {"4 | 1 ^ 1", 4},         // ^ before |
        {"1 ^^ 1 || 1", 1},       // ^^ before ||
        {"1 || 1 ^^ 1", 1},       // (1 ^^ 1) = 0 inside ||
        {"0 ? 1 : 0 ? 2 : 3", 3}, // c ? a : (d ? b : e)
        {"1 ? 0 ? 5 : 6 : 7", 6}, // nearest '?' takes the ':'
        {"1 || 0 ? 4 : 5", 4},    // the condition is (1 || 0)
        {"0.5e3", 500},           // exponent
        {".25", 0.25},            // a number may start with '.'
        {"0x1F", 31},             // hexadecimal
        {"-0x10", -16},           // negated hexadecimal
        {"10L + 1LL", 11},        // integer suffixes are ignored
        {"1e3L", std::nan("")},   // not after an exponent: "L" is a name
        {"(1; 2; 3)", 3},         // a block's value is its last statement
        {"{4;}", 4},              // braces, a trailing separator adds nothing
        {"int(\"42abc\")", 42},   // strings become numbers by conversion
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

// Every numeric operator on constants and on values the machine computes (local variables),
// with the optimizer off and on: AddConst, MulConst and negated constants must give what the
// operators give (a reciprocal that is not exact may differ in the last bit: 49 / 49).
TEST_F(UDFTest, OperatorsAgreeWithAndWithoutOptimizer)
{
    const tCase cases[] = {
        {"7 + 2", 9},
        {"7 - 2", 5},
        {"7 * 2", 14},
        {"7 / 2", 3.5},
        {"-7 % 3", -1},
        {"7.5 % 2", 1.5},
        {"2 ** 10", 1024},
        {"-(7)", -7},
        {"int(-2.7)", -2},
        {"int(3e10)", -2147483648.0},
        {"bool(-0.1)", 1},
        {"!3", 0},
        {"!0", 1},
        {"2 && 0", 0},
        {"2 && 3", 1},
        {"0 || 0", 0},
        {"0 || 4", 1},
        {"1 ^^ 1", 0},
        {"1 ^^ 0", 1},
        {"~5.9", -6},
        {"5.9 & 3", 1},
        {"4 | 3", 7},
        {"6 ^ 3", 5},
        {"2 == 2", 1},
        {"2 != 2", 0},
        {"1 < 2", 1},
        {"2 <= 2", 1},
        {"1 > 2", 0},
        {"2 >= 3", 0},
        {"1 << 33", 2},
        {"-8 >> 1", -4},
        {"1 << -1", -2147483648.0},
        {"3e10 | 0", -2147483648.0},
        {"49 / 49", 1},
        {"10 / 4", 2.5},
    };
    for (int opt : {0, 2}) {
        udf_Optimize = opt;
        for (const tCase &c : cases) {
            EXPECT_DOUBLE_EQ(eval(c.text), c.value) << c.text << " optimize=" << opt;
            // the same through variables, so the machine computes it
            std::string viaVars = c.text;
            std::string prog;
            int nv = 0;
            std::string out;
            for (size_t i = 0; i < viaVars.size();) {
                if (isdigit((unsigned char)viaVars[i]) ||
                    (viaVars[i] == '.' && i + 1 < viaVars.size() &&
                     isdigit((unsigned char)viaVars[i + 1]))) {
                    size_t j = i;
                    while (j < viaVars.size() &&
                           (isalnum((unsigned char)viaVars[j]) || viaVars[j] == '.'))
                        ++j;
                    std::string var = "v" + std::to_string(nv++);
                    prog += var + " = " + viaVars.substr(i, j - i) + "; ";
                    out += var;
                    i = j;
                } else {
                    out += viaVars[i++];
                }
            }
            prog += out;
            EXPECT_DOUBLE_EQ(eval(prog.c_str()), c.value) << prog << " optimize=" << opt;
        }
    }
}

TEST_F(UDFTest, ConditionsNaNAndShortForms)
{
    // the conditional evaluates one branch only; NaN counts as true
    EXPECT_EQ(eval("a = 0; b = 0; c = 1; c ? (a = 1) : (b = 1); a * 10 + b"), 10);
    EXPECT_EQ(eval("a = 0; b = 0; c = 0; c ? (a = 1) : (b = 1); a * 10 + b"), 1);
    EXPECT_EQ(eval("c = 0; c ? 5"), 0);
    EXPECT_EQ(eval("c = 2; c ? 5"), 5);
    EXPECT_EQ(eval("c = 0/0; c ? 5"), 5);
    EXPECT_EQ(eval("n = 0/0; n == n"), 0);
    EXPECT_EQ(eval("n = 0/0; n != n"), 1);
    EXPECT_EQ(eval("n = 0/0; (n < 1) + (n > 1) + (n <= 1) + (n >= 1)"), 0);
    EXPECT_EQ(eval("n = 0/0; !n"), 0);
    EXPECT_EQ(eval("n = 0/0; n && 1"), 1);
    // return ends the evaluation with its value and takes everything to its right
    EXPECT_EQ(eval("x = 3; x > 2 ? return 7 : 0; 9"), 7);
    EXPECT_EQ(eval("0 || return 1 + 2; 5"), 3);
}

// A condition key holds one line or a text of lines; an absent key or one of empty lines is no
// condition, a key that does not compile fails with the compiler's message.
TEST_F(UDFTest, ConditionKeysOfOneLineOrATextOfLines)
{
    tInfo *inf = InfoNew();
    ASSERT_NE(inf, nullptr);
    iSetStrOpt(inf, "One", "x = 2; x * 3");
    const char *const lines[] = {"x = 2", "x * 4", nullptr};
    iSetTxtOpt(inf, "Lines", lines);
    const char *const blank[] = {"", "", nullptr};
    iSetTxtOpt(inf, "Blank", blank);
    iSetStrOpt(inf, "Bad", "x = (2");
    struct {
        const char *key;
        int rc;
        double value; // NAN: no condition
    } const cases[] = {{"One", 0, 6}, {"Lines", 0, 8}, {"Blank", 0, NAN}, {"Absent", 0, NAN},
                       {"Bad", -1, NAN}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        tUDF *u = reinterpret_cast<tUDF *>(1);
        Logged.clear();
        EXPECT_EQ(UDF_CompileKey(&u, inf, c.key, "Cond"), c.rc);
        EXPECT_EQ(errors() > 0, c.rc < 0);
        if (std::isnan(c.value)) {
            EXPECT_EQ(u, nullptr);
        } else {
            ASSERT_NE(u, nullptr);
            double r = 0;
            EXPECT_EQ(UDF_Eval(u, &r), 0);
            EXPECT_EQ(r, c.value);
        }
        UDF_Free(u);
    }
    InfoDelete(inf);
}

TEST_F(UDFTest, DivisionByZeroNaNAndUnknownNamesNeverCrash)
{
    double r = 0;
    EXPECT_TRUE(std::isinf(eval("z = 0; 1 / z")));
    EXPECT_TRUE(std::isnan(eval("z = 0; z / z")));
    EXPECT_TRUE(std::isnan(eval("z = 0; 7 % z")));
    EXPECT_TRUE(std::isinf(eval("z = 0; ln(z)")));
    EXPECT_TRUE(std::isnan(eval("sqrt(-1)")));
    EXPECT_EQ(eval("z = 0; int(1 / z)"), -2147483648.0);
    EXPECT_EQ(eval("z = 0; (1 / z) << 1"), 0); // INT_MIN shifted left by one

    // a name unknown at compile time compiles; its evaluation gives 0 and -3, logged once
    int rc = 99;
    tUDF *u = compile("NoSuch.Quantity + 1", &rc);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(u->nUnresolved, 1);
    EXPECT_EQ(UDF_Eval(u, &r), UDF_ErrUnknownVar);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(UDF_Eval(u, &r), UDF_ErrUnknownVar);
    int n = 0;
    for (const tLogLine &l : Logged)
        n += l.text == "T: unknown var \"NoSuch.Quantity\"" && l.kind == LogKind_Err;
    EXPECT_EQ(n, 1);
    // declared later: bound at the next evaluation attempt of a fresh program
    double q = 41;
    tUDF *late = compile("Late.q + 1");
    ASSERT_TRUE(DDefDouble(nullptr, "Late.q", "", &q, DDictPlace_None));
    EXPECT_EQ(UDF_Eval(late, &r), 0);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(late->nUnresolved, 0);

    // NULL program, base-relative program without base
    EXPECT_EQ(UDF_Eval(nullptr, &r), UDF_ErrBadParam);
    const char *lines[] = {"Rec.speed * 2", nullptr};
    tUDF *b = nullptr;
    ASSERT_EQ(UDF_CompileX(&b, lines, "R", recLookup, nullptr), 0);
    progs.push_back(b);
    EXPECT_EQ(UDF_Eval(b, &r), UDF_ErrBadBase);
}

TEST_F(UDFTest, CompileErrorsWithMessageAndPosition)
{
    struct tBad {
        const char *text;
        int code;
        const char *message; // the whole logged text
    };
    std::string deep = std::string(37, '(') + "1" + std::string(37, ')');
    std::string args21 = "min(1";
    for (int i = 0; i < 20; ++i) args21 += ",1";
    args21 += ")";
    const tBad bad[] = {
        {"1 +", UDF_ErrSyntax, "T: syntax error\n\t1 + (<<) "},
        {"x = 1 # note", UDF_ErrSyntax, "T: syntax error\n\tx = 1 # (<<)  note"},
        {"; x", UDF_ErrSyntax, "T: syntax error\n\t; (<<)  x"},
        {"\"a\" + 1", UDF_ErrSyntax, "T: syntax error\n\t\"a\" + 1 (<<) "},
        {"y = \"text\"", UDF_ErrSyntax, "T: syntax error\n\ty = \"text\" (<<) "},
        {"0e5", UDF_ErrSyntax, "T: syntax error\n\t0e5 (<<) "},
        {"foo(1) + 2", UDF_ErrUnknownFunc, "T: unknown func \"foo\"\n\tfoo(1) + (<<)  2"},
        {"sin(1, 2)", UDF_ErrBadParam, "T: bad parameter\n\tsin(1, 2) (<<) "},
        {"t(1)", UDF_ErrBadParam, "T: bad parameter\n\tt(1) (<<) "},
        {"pi = 3", UDF_ErrReadOnly, "T: read-only var \"pi\"\n\tpi = 3 (<<) "},
        {"T.pstr = \"a\"", UDF_ErrReadOnly, "T: read-only var \"T.pstr\"\n\tT.pstr = \"a\" (<<) "},
        {"T.pstr = 1", UDF_ErrSyntax, "T: syntax error\n\tT.pstr = 1 (<<) "},
        {"Car.x = 1", UDF_ErrUnknownVar, "T: unknown var \"Car.x\"\n\tCar.x = 1 (<<) "},
        {"select(1, 10)", UDF_ErrBadParam, "T: bad parameter\n\tselect(1, 10) (<<) "},
        {"T_upper(1)", UDF_ErrBadParam, "T: bad parameter\n\tT_upper(1) (<<) "},
        {args21.c_str(), UDF_ErrTooComplex, nullptr},
        {deep.c_str(), UDF_ErrTooComplex, nullptr},
        {"T_sum(-1, 2)", UDF_ErrFuncInit, "T: function init\n\tT_sum(-1, 2) (<<) "},
        {"5; foo(1)", UDF_ErrUnknownFunc, nullptr}, // a warning before an error: no object
        {"x = 1\ny = x * 2", UDF_ErrSyntax, "T: syntax error\n\tx = 1\ny (<<)  = x * 2"},
    };
    for (const tBad &b : bad) {
        Logged.clear();
        int rc = 0;
        tUDF *u = compile(b.text, &rc);
        EXPECT_EQ(u, nullptr) << b.text;
        EXPECT_EQ(rc, b.code) << b.text;
        ASSERT_FALSE(Logged.empty()) << b.text;
        const tLogLine &err = Logged.back();
        EXPECT_EQ(err.kind, LogKind_Err) << b.text;
        EXPECT_EQ(err.errClass, EC_Init) << b.text;
        if (b.message != nullptr) {
            EXPECT_EQ(err.text, b.message) << b.text;
        }
    }
    // a nesting one level shallower still compiles
    std::string ok = std::string(36, '(') + "1" + std::string(36, ')');
    EXPECT_EQ(eval(ok.c_str()), 1);

    // more than 99 local variables
    std::string many;
    for (int i = 0; i < 100; ++i) many += "v" + std::to_string(i) + " = 1; ";
    int rc = 0;
    EXPECT_EQ(compile(many.c_str(), &rc), nullptr);
    EXPECT_EQ(rc, UDF_ErrUnknownVar);
    EXPECT_TRUE(loggedContains("unknown var \"v99\""));

    // several lines: at a line start the previous line whole, with its own number (the error
    // is found at its end); within a line that line up to the scan position
    Logged.clear();
    EXPECT_EQ(compileV({"x = 1", "# comment", "y = (", "z"}, &rc), nullptr);
    EXPECT_EQ(rc, UDF_ErrSyntax);
    ASSERT_FALSE(Logged.empty());
    EXPECT_EQ(Logged.back().text, "T:  line 3: syntax error\n\ty = ( (<<) ");
    Logged.clear();
    EXPECT_EQ(compileV({"x = 1", "# comment", "y = 2", "z = ) 1"}, &rc), nullptr);
    ASSERT_FALSE(Logged.empty());
    EXPECT_EQ(Logged.back().text, "T:  line 4: syntax error\n\tz = ) (<<)  1");
}

TEST_F(UDFTest, LinesSeparateStatementsAndCommentsAreSkipped)
{
    int rc = 1;
    tUDF *u = compileV({"x = 1", "  ", "\t# note", "y = x * 2"}, &rc);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(rc, 0);
    double r = 0;
    EXPECT_EQ(UDF_Eval(u, &r), 0);
    EXPECT_EQ(r, 2);
    // only comments: no program and no error
    EXPECT_EQ(compileV({"# a", "   # b"}, &rc), nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(compile("   # only a note", &rc), nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(compile(nullptr, &rc), nullptr);
    EXPECT_EQ(rc, 0);
    // names: 240 characters at most; the rest is the next token
    std::string n240(240, 'a'), n300(300, 'b');
    EXPECT_EQ(eval((n240 + " = 5; " + n240 + " + 1").c_str()), 6);
    EXPECT_EQ(compile((n300 + " = 1").c_str(), &rc), nullptr);
    EXPECT_EQ(rc, UDF_ErrSyntax);
    // names may hold '.', "::", escaped operator characters and Latin-1 letters in UTF-8
    EXPECT_EQ(eval("a\\-b = 2; a\\-b * 3"), 6);
    EXPECT_EQ(eval("gr\xC3\xB6\xC3\x9F"
                   "e = 4; gr\xC3\xB6\xC3\x9F"
                   "e"),
              4);
}

TEST_F(UDFTest, StringsVariablesFormatsAndConversions)
{
    char s[64];
    snprintf(T_str, sizeof T_str, "%s", "abc");
    T_pstr = "xyz";
    tUDF *u = compile("T.str + \"-\" + T.pstr");
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->IsString);
    EXPECT_EQ(UDF_EvalStr(u, s, nullptr, sizeof s), 0);
    EXPECT_STREQ(s, "abc-xyz");
    double r = 0;
    EXPECT_EQ(UDF_Eval(u, &r), 0);
    EXPECT_EQ(r, -1.0); // a string program evaluated for a number
    tUDF *num = compile("1 + 1");
    strcpy(s, "junk");
    EXPECT_EQ(UDF_EvalStr(num, s, nullptr, sizeof s), 0);
    EXPECT_STREQ(s, ""); // a numeric program evaluated for a string
    // a "return" ends a string program with a number
    tUDF *ret = compile("x = 1; x > 0 ? return 7 : 0; \"text\"");
    ASSERT_NE(ret, nullptr);
    EXPECT_TRUE(ret->IsString);
    strcpy(s, "junk");
    EXPECT_EQ(UDF_EvalStr(ret, s, nullptr, sizeof s), 0);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(UDF_Eval(ret, &r), 0);
    EXPECT_EQ(r, 7);
    // the destination is cut to its length
    EXPECT_EQ(UDF_EvalStr(u, s, nullptr, 4), 0);
    EXPECT_STREQ(s, "abc");

    // stores are cut to the capacity; the source stays unchanged
    tUDF *st = compile("T.str = \"0123456789\"; T.str");
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(UDF_EvalStr(st, s, nullptr, sizeof s), 0);
    EXPECT_STREQ(T_str, "0123456");
    EXPECT_STREQ(s, "0123456");
    EXPECT_EQ(eval("T.str = T.str; strlen(T.str)"), 7);
    T_pstr = nullptr;
    EXPECT_EQ(eval("strlen(T.pstr)"), 6); // "(NULL)"

    // comparisons are bytewise unsigned
    EXPECT_EQ(eval("\"abc\" < \"abd\""), 1);
    EXPECT_EQ(eval("\"b\" > \"a\" + \"z\""), 1);
    EXPECT_EQ(eval("\"\xC3\xA4\" > \"z\""), 1);
    EXPECT_EQ(eval("\"x\" == \"x\""), 1);
    EXPECT_EQ(eval("\"x\" != \"x\""), 0);
    EXPECT_EQ(eval("\"a\" <= \"a\" && \"b\" >= \"a\""), 1);
    EXPECT_EQ(eval("1 + \"a\" == \"a\""), 2); // a string comparison is a number
    // Fmt and the number conversions
    tUDF *f = compile("Fmt(\"%5.2f|%d|%x|%s|%%\", 3.14159, -7.9, 255) + \"!\"");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(UDF_EvalStr(f, s, nullptr, sizeof s), 0);
    EXPECT_STREQ(s, " 3.14|-7|ff|%s|%%!"); // no argument left: copied as it is
    tUDF *g = compile("Fmt(\"%*d %1$d %ld\", 1, 2, 5e9)");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(UDF_EvalStr(g, s, nullptr, sizeof s), 0);
    EXPECT_STREQ(s, "%*d %1$d 1 2 5e+09"); // width and position from the text are not used
    EXPECT_EQ(eval("int(\"  12.5xyz\") + double(\"0.5\") + bool(\"\")"), 12.5);
    EXPECT_EQ(eval("T_upper(\"ab\") == \"AB\""), 1);
    // a literal is cut to 511 characters
    std::string lit = "strlen(\"" + std::string(600, 'q') + "\")";
    EXPECT_EQ(eval(lit.c_str()), 511);
    // escapes
    EXPECT_EQ(eval("strlen(\"a\\n\\t\\\"b\")"), 5);
}

TEST_F(UDFTest, StoresConvertToTheVariableType)
{
    EXPECT_EQ(eval("T.ub = 300"), 300); // the value of an assignment is the value stored from
    EXPECT_EQ(T_ub, 44);
    eval("T.u = -1");
    EXPECT_EQ(T_u, 4294967295u);
    eval("T.b = 200");
    EXPECT_EQ(T_b, -56);
    eval("T.s = 70000.9");
    EXPECT_EQ(T_s, 4464);
    eval("T.us = -1");
    EXPECT_EQ(T_us, 65535);
    eval("T.i = 3e10");
    EXPECT_EQ(T_i, INT32_MIN);
    eval("T.l = -2.9");
    EXPECT_EQ(T_l, -2);
    eval("T.l = 1e300");
    EXPECT_EQ(T_l, INT64_MIN);
    eval("T.ul = 18446744073709549568"); // above 2^63
    EXPECT_EQ(T_ul, 18446744073709549568ull);
    eval("T.f = 0.1");
    EXPECT_EQ(T_f, 0.1f);
    eval("T.d = 1 / 3");
    EXPECT_EQ(T_d, 1.0 / 3);
    // loads of every type
    EXPECT_EQ(eval("T.ub + T.u + T.b + T.s + T.us + T.i"),
              44 + 4294967295.0 - 56 + 4464 + 65535 - 2147483648.0);
    EXPECT_EQ(eval("T.ul"), 18446744073709549568.0);
    EXPECT_EQ(eval("T.f"), (double)0.1f);
    // compound assignments, increments
    T_i = 5;
    EXPECT_EQ(eval("T.i += 2"), 7);
    EXPECT_EQ(eval("T.i *= 3"), 21);
    EXPECT_EQ(eval("T.i <<= 1"), 42);
    EXPECT_EQ(eval("T.i -= 2; T.i /= 8; T.i %= 3"), 2);
    EXPECT_EQ(eval("T.i **= 3"), 8);
    EXPECT_EQ(eval("T.i >>= 2"), 2);
    EXPECT_EQ(eval("T.i |= 5"), 7);
    EXPECT_EQ(eval("T.i &= 12"), 4);
    EXPECT_EQ(eval("T.i ^= 6"), 2);
    EXPECT_EQ(eval("T.i ||= 0"), 1);
    EXPECT_EQ(eval("T.i &&= 0"), 0);
    EXPECT_EQ(eval("T.i ^^= 1"), 1);
    EXPECT_EQ(eval("x = 5; x++"), 5);
    EXPECT_EQ(eval("x = 5; ++x"), 6);
    EXPECT_EQ(eval("x = 5; x--; x"), 4);
    EXPECT_EQ(eval("x = 5; --x + x"), 8);
}

// Local variables and function states keep their values from one evaluation to the next.
TEST_F(UDFTest, CountersAndLocalVariablesPersist)
{
    tUDF *u = compile("first ? (n = 0); n = n + 1");
    ASSERT_NE(u, nullptr);
    double r = 0;
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(UDF_Eval(u, &r), 0);
        EXPECT_EQ(r, i);
    }
    tUDF *c = compile("first ? (k = 0); k += 2");
    for (int i = 1; i <= 3; ++i) UDF_Eval(c, &r);
    EXPECT_EQ(r, 6);
}

TEST_F(UDFTest, DictionaryQuantitiesAreReadAndWrittenThroughDirectAccess)
{
    double v = 10, noPlace = 1;
    int gear = 3;
    tDDefault *car = DDefaultCreate("Car.");
    ASSERT_TRUE(DDefDouble(car, "v", "m/s", &v, DDictPlace_VC));
    ASSERT_TRUE(DDefInt(car, "Gear", "", &gear, DDictPlace_VC));
    ASSERT_TRUE(DDefDouble(car, "Fixed", "", &noPlace, DDictPlace_None));
    DDefaultDelete(car);

    EXPECT_EQ(eval("Car.v * Car.Gear"), 30);
    // written at once and again at the quantity's place in this cycle
    EXPECT_EQ(eval("Car.v = 12"), 12);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(DVA_GetJobCount(), 1);
    v = 0; // the model's own value of this cycle
    DVA_HandleWriteAccess(DDictPlace_VC);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(DVA_GetJobCount(), 0);
    EXPECT_EQ(eval("Car.Gear += 1"), 4);
    EXPECT_EQ(gear, 4);
    // a quantity without place is not written
    eval("Car.Fixed = 5");
    EXPECT_EQ(noPlace, 1);

    // units: a mismatch is an error by default and never changes the unit
    int rc = 0;
    Logged.clear();
    EXPECT_EQ(compile("Car.v{km/h} = 1", &rc), nullptr);
    EXPECT_EQ(rc, UDF_ErrWrongUnit);
    EXPECT_EQ(Logged.back().text, "T: unit mismatch, var \"Car.v\"\n\tCar.v{km/h} = 1 (<<) ");
    EXPECT_STREQ(DDictGetEntry("Car.v")->Unit, "m/s");
    udf_ErrorWrongUnit = 0;
    EXPECT_NE(compile("Car.v{km/h} = 1", &rc), nullptr);
    EXPECT_EQ(rc, UDF_WarnUnit);
    EXPECT_STREQ(DDictGetEntry("Car.v")->Unit, "m/s");
    EXPECT_NE(compile("Car.v{m/s} = 1", &rc), nullptr);
    EXPECT_EQ(rc, 0);
}

TEST_F(UDFTest, UserQuantitiesAndLocalVariables)
{
    int rc = 0;
    ASSERT_NE(compile("Qu::speed{m/s} = 3", &rc), nullptr);
    EXPECT_EQ(rc, 0);
    tDDictEntry *e = DDictGetEntry("speed");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->DVAPlace, DDictPlace_IO_Out);
    EXPECT_STREQ(e->Unit, "m/s");
    const int count = DDictGetCount();
    ASSERT_NE(compile("Qu::speed{m/s} = 4", &rc), nullptr); // declared once
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(DDictGetCount(), count);
    // a later compile in the same test run with another unit: "unit change", re-declared
    ASSERT_NE(compile("Qu::speed{km/h} = 5", &rc), nullptr);
    EXPECT_EQ(rc, UDF_WarnUnitChange);
    EXPECT_TRUE(loggedContains("T: unit change, var \"Qu::speed\""));
    EXPECT_STREQ(DDictGetEntry("speed")->Unit, "km/h");
    // in the next test run the same change is silent
    UDF_ResetSimInfo();
    Logged.clear();
    ASSERT_NE(compile("Qu::speed{m/s} = 5", &rc), nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_STREQ(DDictGetEntry("speed")->Unit, "m/s");
    // the assignment writes the quantity; a plain new name is a local variable instead
    EXPECT_EQ(eval("Qu::speed = 7; speed + 1"), 8);
    EXPECT_EQ(*(double *)DDictGetEntry("speed")->Var, 7);
    EXPECT_EQ(eval("fresh = 5"), 5);
    EXPECT_EQ(DDictGetEntry("fresh"), nullptr);
}

// The listing of a program as UDF_PrintByteCodes writes it.
std::string listing(const tUDF *u)
{
    Logged.clear();
    UDF_PrintByteCodes(u);
    return Logged.empty() ? std::string() : Logged.back().text;
}

// What the optimizer makes of each construct: the constant rules look at the last instruction
// only (ADD/SUB and MUL/DIV after a constant, NEG of a constant), values without effect are
// dropped with a "dead code" warning only after loads, constants and the numeric binary
// operators, and a store whose value is not used drops it itself.
TEST_F(UDFTest, OptimizerRulesGiveTheListedCode)
{
    struct tOpt {
        int level;        // udf_Optimize
        const char *text; // source
        int rc;           // compile result (2: "dead code")
        const char *code; // listing
        double value;     // first evaluation
    };
    const tOpt cases[] = {
        // constants meet the following operator, and nothing more is computed
        {2, "2 * 3 + 4", 0, "DConst=2 MulConst=3 AddConst=4 END\n", 10},
        {0, "2 * 3 + 4", 0, "DConst=2 DConst=3 MUL DConst=4 ADD END\n", 10},
        {2, "10 - 4 - 3", 0, "DConst=10 AddConst=-4 AddConst=-3 END\n", 3},
        {2, "(1 + 2) * 3 - 4 / 2", 0,
         "DConst=1 AddConst=2 MulConst=3 DConst=4 MulConst=0.5 SUB END\n", 7},
        {2, "x = 3; 2 * pi * x + 1", 0,
         "DConst=3 PopTmp[0] DConst=2 MulConst=3.14159265358979 Tmp[0] MUL AddConst=1 END\n",
         2 * M_PI * 3 + 1},
        // a division by a constant is a multiplication by its reciprocal, exact or not
        {2, "x = 3; x / 4", 0, "DConst=3 PopTmp[0] Tmp[0] MulConst=0.25 END\n", 0.75},
        {2, "x = 49; x / 49", 0, "DConst=49 PopTmp[0] Tmp[0] MulConst=0.0204081632653061 END\n",
         49 * (1.0 / 49)},
        {0, "x = 49; x / 49", 0, "DConst=49 SetTmp[0] POP Tmp[0] DConst=49 DIV END\n", 1},
        // NEG of a constant negates it in place; the other unary operators stay
        {2, "-(7)", 0, "DConst=-7 END\n", -7},
        {2, "- - 3", 0, "DConst=3 END\n", 3},
        {2, "!0", 0, "DConst=0 NOT END\n", 1},
        {2, "~5.9", 0, "DConst=5.9 BITNEG END\n", -6},
        {2, "int(2.5) + bool(7)", 0, "DConst=2.5 INT DConst=7 BOOL ADD END\n", 3},
        {2, "2 < 3", 0, "DConst=2 DConst=3 LT END\n", 1},
        {2, "x = -(2 ** 3) + int(2.5) * !0", 0,
         "DConst=2 DConst=3 POW NEG DConst=2.5 INT DConst=0 NOT MUL ADD SetTmp[0] END\n", -6},
        // a labelled constant is where jumps land: it is not rewritten
        {2, "c = 0; -(c ? 2 : 3)", 0,
         "DConst=0 PopTmp[0] Tmp[0] JUMPz==6 DConst=2 JUMP=7 [7] DConst=3 [8] NEG END\n", -3},
        // compound assignment, prefix and postfix
        {2, "x = 1; x += 2", 0, "DConst=1 PopTmp[0] Tmp[0] AddConst=2 SetTmp[0] END\n", 3},
        {2, "x = 1; ++x", 0, "DConst=1 PopTmp[0] Tmp[0] AddConst=1 SetTmp[0] END\n", 2},
        {2, "x = 1; x++", 0, "DConst=1 PopTmp[0] Tmp[0] DUP AddConst=1 PopTmp[0] END\n", 1},
        // values without effect: dropped with a warning after the listed instructions only
        {2, "3 + 4; y = 1", 2, "DConst=1 SetTmp[0] END\n", 1},
        {2, "x = 1; x + 2 * 3; y = 1", 2, "DConst=1 PopTmp[0] DConst=1 SetTmp[8] END\n", 1},
        {2, "x = 1; (x << 2) == (x % 3); y = 1", 2, "DConst=1 PopTmp[0] DConst=1 SetTmp[8] END\n",
         1},
        {2, "!0; y = 1", 0, "DConst=0 NOT POP DConst=1 SetTmp[0] END\n", 1},
        {2, "x = 1; -x; y = 1", 0, "DConst=1 PopTmp[0] Tmp[0] NEG POP DConst=1 SetTmp[8] END\n", 1},
        {2, "x = 1; ~x; y = 1", 0, "DConst=1 PopTmp[0] Tmp[0] BITNEG POP DConst=1 SetTmp[8] END\n",
         1},
        // the AddConst goes (with the warning), the POP then lands after BITNEG
        {2, "x = 1; ~x + 1; y = 1", 2,
         "DConst=1 PopTmp[0] Tmp[0] BITNEG POP DConst=1 SetTmp[8] END\n", 1},
        {2, "\"a\" == \"b\"; y = 1", 0, "Str=\"a\" Str=\"b\" STR_EQ POP DConst=1 SetTmp[16] END\n",
         1},
        {2, "y = 1; z = 2", 0, "DConst=1 PopTmp[0] DConst=2 SetTmp[8] END\n", 2},
        // unused calls of stateless functions go at level 2 and stay (with a POP) at level 1
        {2, "rand; y = 1", 2, "DConst=1 SetTmp[0] END\n", 1},
        {1, "rand; y = 1", 0, "FUNC0=rand POP DConst=1 SetTmp[0] END\n", 1},
        {2, "x = 1; min(x, 2) + 1; y = 1", 2, "DConst=1 PopTmp[0] DConst=1 SetTmp[8] END\n", 1},
        {2, "x = 1; hist(x); y = 1", 0,
         "DConst=1 PopTmp[0] Tmp[0] FUNC1x=hist POP DConst=1 SetTmp[24] END\n", 1},
        // a store behind a conditional without else drops its value on both paths
        {2, "c = 1; c ? (n = 0); n + 1", 0,
         "DConst=1 PopTmp[0] Tmp[0] JUMPz==6 DConst=0 PopTmp[8] [7] Tmp[8] AddConst=1 END\n", 1},
        // the JUMP behind a Return goes, unless jumps land behind the Return
        {2, "c = 1; c ? return 2 : 3", 0,
         "DConst=1 PopTmp[0] Tmp[0] JUMPz==6 DConst=2 Return [7] DConst=3 END\n", 2},
        {2, "c = 1; d = 0; c ? (d ? return 1) : 5", 0,
         "DConst=1 PopTmp[0] DConst=0 PopTmp[8] Tmp[0] JUMPz==11 Tmp[8] JUMPz1=10 DConst=1 "
         "Return [11] JUMP=12 [12] DConst=5 [13] END\n",
         0},
    };
    for (const tOpt &c : cases) {
        udf_Optimize = c.level;
        Logged.clear();
        int rc = -99;
        tUDF *u = compile(c.text, &rc);
        ASSERT_NE(u, nullptr) << c.text;
        int warnings = 0;
        for (const tLogLine &l : Logged) warnings += l.kind == LogKind_Warn;
        EXPECT_EQ(rc, c.rc) << c.text << " level " << c.level;
        EXPECT_EQ(warnings, c.rc == UDF_WarnDeadCode ? 1 : 0) << c.text << " level " << c.level;
        EXPECT_EQ(listing(u), c.code) << c.text << " level " << c.level;
        double r = std::nan("");
        EXPECT_EQ(UDF_Eval(u, &r), 0) << c.text;
        EXPECT_EQ(r, c.value) << c.text << " level " << c.level;
    }
    udf_Optimize = 2;
    EXPECT_EQ(listing(nullptr), "<NULL>\n");

    // the jump behind an unlabelled Return is not needed; behind a labelled one it is
    EXPECT_EQ(eval("c = 0; c ? return 2 : 3"), 3);
    EXPECT_EQ(eval("c = 1; d = 1; c ? (d ? return 1) : 5"), 1);
    EXPECT_EQ(eval("c = 0; d = 1; c ? (d ? return 1) : 5"), 5);

    // "dead code" is reported once per compile, at the first statement without effect
    Logged.clear();
    int rc = 0;
    tUDF *dead = compile("5; 6; y = 1", &rc);
    EXPECT_EQ(rc, UDF_WarnDeadCode);
    EXPECT_EQ(codeLength(dead), 2);
    int warnings = 0;
    for (const tLogLine &l : Logged) warnings += l.kind == LogKind_Warn;
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(Logged.back().text, "T: dead code\n\t5; 6 (<<) ; y = 1");
}

TEST_F(UDFTest, StackAndStringAreaLimits)
{
    // 62 values pending run; one more is "too complex" and stops the evaluation
    auto nested = [](int inner) {
        std::string s;
        for (int level = 0; level < 3; ++level) {
            s += "T_sum(";
            for (int i = 0; i < 19; ++i) s += "1,";
        }
        s += "T_sum(";
        for (int i = 0; i < inner; ++i) s += i ? ",1" : "1";
        return s + "))))";
    };
    double r = 0;
    tUDF *fits = compile(nested(5).c_str());
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(UDF_Eval(fits, &r), 0);
    EXPECT_EQ(r, 62);
    EXPECT_GE(udf_EvalStackUsage, 62);
    tUDF *over = compile(nested(6).c_str());
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(UDF_Eval(over, &r), UDF_ErrTooComplex);

    // kept strings end within 6975 bytes of the string area
    std::string grow = "Fmt(\"" + std::string(200, 'x') + "\")";
    std::string big = grow;
    for (int i = 0; i < 40; ++i) big += " + " + grow; // 41 * 200 characters
    tUDF *huge = compile(big.c_str());
    ASSERT_NE(huge, nullptr);
    char out[16];
    EXPECT_EQ(UDF_EvalStr(huge, out, nullptr, sizeof out), UDF_ErrTooComplex);
    EXPECT_STREQ(out, "");
    EXPECT_GT(udf_EvalBufferUsage, 6975);
    std::string fitsText = grow;
    for (int i = 0; i < 30; ++i) fitsText += " + " + grow; // 6200 characters
    tUDF *ok = compile(("strlen(" + fitsText + ")").c_str());
    EXPECT_EQ(UDF_Eval(ok, &r), 0);
    EXPECT_EQ(r, 6200);
}

TEST_F(UDFTest, LogFormatsAndResultLengths)
{
    Logged.clear();
    EXPECT_EQ(eval("Log(1, 2)"), 4);
    EXPECT_EQ(Logged.back().text, " 1 2\n");
    EXPECT_EQ(eval("Log(\"v=%d\", 2.7)"), 3);
    EXPECT_EQ(Logged.back().text, "v=2\n");
    EXPECT_EQ(eval("Log(\"%d %d\", 7)"), 4);
    EXPECT_EQ(Logged.back().text, "7 %d\n");
    EXPECT_EQ(eval("Log(\"%5.1f%%%u\", 2.25, -1)"), 16);
    EXPECT_EQ(Logged.back().text, "  2.2%4294967295\n");
    EXPECT_EQ(eval("Log(\"%lx %X\", 2 ** 40, 2 ** 40 + 10)"), 13);
    EXPECT_EQ(Logged.back().text, "10000000000 A\n");
    eval("LogWarn(\"w %g\", 1.5)");
    EXPECT_EQ(Logged.back().kind, LogKind_Warn);
    EXPECT_EQ(Logged.back().errClass, EC_General);
    EXPECT_EQ(Logged.back().text, "w 1.5");
    eval("LogErr(\"e\", 1)");
    EXPECT_EQ(Logged.back().kind, LogKind_Err);
    EXPECT_EQ(Logged.back().text, "e 1");
    // the text ends with the first conversion that starts at or beyond 1000 characters
    std::string longFmt = "Log(\"";
    for (int i = 0; i < 15; ++i) longFmt += "%099d";
    longFmt += "\"";
    for (int i = 0; i < 15; ++i) longFmt += ", 1";
    EXPECT_EQ(eval((longFmt + ")").c_str()), 11 * 99);
    // test-log records: "testlog", time, label, text
    EXPECT_EQ(eval("TestLog(\"lbl\", 1)"), 8 + 8 + 4 + 2);
    EXPECT_EQ(eval("TestLog(\"lbl\", \"n=%d\", 3)"), 8 + 8 + 4 + 3);
}

TEST_F(UDFTest, SignalsAreRateLimited)
{
    tUDF *u = compile("signal(\"evt\", 1, \"x\")");
    ASSERT_NE(u, nullptr);
    double r = 0;
    // evaluated in every cycle: only the first of consecutive cycles sends
    UDF_SetSimInfo(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(UDF_Eval(u, &r), 0);
    EXPECT_EQ(r, 3);
    UDF_SetSimInfo(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(UDF_Eval(u, &r), 0);
    EXPECT_EQ(r, 0);

    // evaluated every second cycle: 24 sends, then the warning and nothing
    UDF_ResetSimInfo();
    tUDF *v = compile("signal(\"s\")");
    int sent = 0, warnings = 0, firstFail = -1;
    Logged.clear();
    for (int cycle = 0; cycle < 460; ++cycle) {
        UDF_SetSimInfo(cycle * 0.001, 0, 0, 0, 0, 0);
        if (cycle % 2 != 0) continue;
        UDF_Eval(v, &r);
        if (r == 1)
            ++sent;
        else if (firstFail < 0)
            firstFail = cycle;
    }
    for (const tLogLine &l : Logged)
        warnings += l.text == "RTexpr signal(): rate too high, ignored" && l.kind == LogKind_Warn;
    EXPECT_EQ(sent, 24);
    EXPECT_EQ(firstFail, 48);
    EXPECT_EQ(warnings, 3); // at cycles 48, 248 and 448
}

TEST_F(UDFTest, LateLinkingExistsAndTry)
{
    double r = 0;
    tUDF *a = compile("Car.ax * 2");
    tUDF *b = compile("Never.There + 1");
    tUDF *ex = compile("exists(Car.ax) * 10 + exists(Car.zz)");
    tUDF *tr = compile("try(Car.ax, 3) + try Car.zz(5) + try(Car.zz, 2 * 4)");
    ASSERT_TRUE(a && b && ex && tr);
    double ax = 1.5;
    ASSERT_TRUE(DDefDouble(nullptr, "Car.ax", "m/s^2", &ax, DDictPlace_None));
    Logged.clear();
    EXPECT_EQ(UDF_LinkAll(), 1); // "Never.There" stays unknown
    EXPECT_TRUE(loggedContains("T: unknown var \"Never.There\""));
    EXPECT_EQ(a->nUnresolved, 0);
    EXPECT_EQ(UDF_Eval(a, &r), 0);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(UDF_Eval(ex, &r), 0);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(UDF_Eval(tr, &r), 0);
    EXPECT_EQ(r, 1.5 + 5 + 8);
    // fixed for good: declaring the missing name later changes nothing
    double zz = 100;
    ASSERT_TRUE(DDefDouble(nullptr, "Car.zz", "", &zz, DDictPlace_None));
    EXPECT_EQ(UDF_Eval(ex, &r), 0);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(UDF_Eval(tr, &r), 0);
    EXPECT_EQ(r, 1.5 + 5 + 8);
    // known at compile time: a direct load, the default's code discarded
    tUDF *known = compile("try(Car.ax, Nope.x + 1)");
    EXPECT_EQ(known->nUnresolved, 0);
    EXPECT_EQ(codeLength(known), 1);
    EXPECT_EQ(UDF_Link(b), UDF_ErrUnknownVar);

    // reported at the first evaluation instead
    udf_LateLinkError = 1;
    tUDF *c = compile("Also.Missing");
    Logged.clear();
    EXPECT_EQ(UDF_LinkAll(), 0);
    EXPECT_FALSE(loggedContains("Also.Missing"));
    EXPECT_EQ(UDF_Eval(c, &r), UDF_ErrUnknownVar);
    EXPECT_TRUE(loggedContains("T: unknown var \"Also.Missing\""));
}

TEST_F(UDFTest, HookedRecordFields)
{
    tRec rec{};
    rec.speed = 2;
    rec.gear = 3;
    const char *lines[] = {"Rec.gear = Rec.gear + 1", "Rec.label = Fmt(\"g%d\", Rec.gear)",
                           "Rec.speed * Rec.gear", nullptr};
    tUDF *u = nullptr;
    ASSERT_EQ(UDF_CompileX(&u, lines, "R", recLookup, nullptr), 0);
    progs.push_back(u);
    EXPECT_TRUE(u->UsesBase);
    double r = 0;
    EXPECT_EQ(UDF_EvalX(u, &r, &rec), 0);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(rec.gear, 4);
    EXPECT_STREQ(rec.label, "g4");
    const char *str[] = {"Rec.label + \"!\"", nullptr};
    tUDF *s = nullptr;
    ASSERT_EQ(UDF_CompileX(&s, str, "R", recLookup, nullptr), 0);
    progs.push_back(s);
    char out[16];
    EXPECT_EQ(UDF_EvalStr(s, out, &rec, sizeof out), 0);
    EXPECT_STREQ(out, "g4!");
}

// A string variable takes text only, whatever its spelling ("Qu::" before it, "::" in it) and
// however it is reached (directly, through a pointer, base-relative, through the hook). A
// number stored into one was taken for the address of its text: these inputs crashed.
TEST_F(UDFTest, StringVariablesTakeTextOnlyHoweverSpelt)
{
    struct tStrCase {
        const char *text;
        bool hooked;         // compiled with the record's lookup hook
        int code;            // compile result
        const char *message; // the logged error (whole text), nullptr: not compared
        double value;        // result of a numeric program
        const char *str;     // result of a string program
    };
    const tStrCase cases[] = {
        // the crashing inputs: a number into a string variable is a syntax error, as without
        // the prefix and as a string into a numeric variable
        {"Qu::T.str = 2", false, UDF_ErrSyntax, "T: syntax error\n\tQu::T.str = 2 (<<) ", 0,
         nullptr},
        {"Qu::T.str += 1", false, UDF_ErrSyntax, "T: syntax error\n\tQu::T.str += (<<)  1", 0,
         nullptr},
        {"Qu::T.str++", false, UDF_ErrSyntax, "T: syntax error\n\tQu::T.str++ (<<) ", 0, nullptr},
        {"++Qu::T.str", false, UDF_ErrSyntax, "T: syntax error\n\t++Qu::T.str (<<) ", 0, nullptr},
        {"Qu::T.rstr = 1", false, UDF_ErrSyntax, nullptr, 0, nullptr}, // through a pointer
        {"T::ref = 1", false, UDF_ErrSyntax, "T: syntax error\n\tT::ref = 1 (<<) ", 0, nullptr},
        {"T::ref -= 1", false, UDF_ErrSyntax, nullptr, 0, nullptr},
        {"T.bstr = 1", false, UDF_ErrSyntax, "T: syntax error\n\tT.bstr = 1 (<<) ", 0, nullptr},
        {"--T.bstr", false, UDF_ErrSyntax, nullptr, 0, nullptr},
        {"Qu::Rec.label = 1", true, UDF_ErrSyntax, nullptr, 0, nullptr},
        // their neighbours without the prefix, and the other direction
        {"T.str = 2", false, UDF_ErrSyntax, "T: syntax error\n\tT.str = 2 (<<) ", 0, nullptr},
        {"T.str *= 2", false, UDF_ErrSyntax, nullptr, 0, nullptr},
        {"T.str--", false, UDF_ErrSyntax, nullptr, 0, nullptr},
        {"Rec.label = 1", true, UDF_ErrSyntax, nullptr, 0, nullptr},
        {"Qu::T.str = T.d", false, UDF_ErrSyntax, nullptr, 0, nullptr},
        {"Qu::T.d = \"a\"", false, UDF_ErrSyntax, nullptr, 0, nullptr},
        {"x = Qu::T.str", false, UDF_ErrSyntax, nullptr, 0, nullptr},
        {"Qu::T.str * 2", false, UDF_ErrSyntax, nullptr, 0, nullptr},
        // a text pointer: a number is a syntax error, text is read-only, with or without prefix
        {"Qu::T.pstr = 1", false, UDF_ErrSyntax, nullptr, 0, nullptr},
        {"Qu::T.pstr = \"a\"", false, UDF_ErrReadOnly,
         "T: read-only var \"Qu::T.pstr\"\n\tQu::T.pstr = \"a\" (<<) ", 0, nullptr},
        // a hook that knows a string field only for writing: the store is refused all the same
        {"Rec.wlabel = 1", true, UDF_ErrBadParam, "T: bad parameter\n\tRec.wlabel = 1 (<<) ", 0,
         nullptr},
        {"Rec.wlabel += 1", true, UDF_ErrBadParam, nullptr, 0, nullptr},
        {"Rec.wlabel++", true, UDF_ErrBadParam, nullptr, 0, nullptr},
        {"--Rec.wlabel", true, UDF_ErrBadParam, nullptr, 0, nullptr},
        // what is legal runs, the prefix changing nothing
        {"Qu::T.str = \"xy\"; Qu::T.str + T.str", false, 0, nullptr, 0, "xyxy"},
        {"Qu::T.str == T.str", false, 0, nullptr, 1, nullptr},
        {"strlen(Qu::T.str) + strlen(T.str)", false, 0, nullptr, 4, nullptr},
        {"_prts(Qu::T.str, 1) == _prts(\"ab\", 1)", false, 0, nullptr, 1, nullptr},
        {"Qu::T.rstr = \"pq\"; T::ref", false, 0, nullptr, 0, "pq"},
        {"Qu::T.bstr = \"lbl\"; T.bstr + Rec.label", true, 0, nullptr, 0, "lbllbl"},
        {"Qu::Rec.label = \"z\"; Qu::Rec.label", true, 0, nullptr, 0, "z"},
        {"Qu::T.d = 2; T.d * 3", false, 0, nullptr, 6, nullptr},
        {"Qu::Rec.gear = 7; Rec.gear", true, 0, nullptr, 7, nullptr},
        {"Qu::made = 3; Qu::made", false, 0, nullptr, 3, nullptr}, // still a new quantity
        // exists and try take string variables as they took them with the prefix: a string
        // exists; try cannot read it as a number and gives its default
        {"exists(Qu::T.str) + exists(T.str) + exists(T::ref)", false, 0, nullptr, 3, nullptr},
        {"try Qu::T.str + try T.str(5) + try(T.bstr, 3 * 4)", false, 0, nullptr, 17, nullptr},
    };
    for (const tStrCase &c : cases) {
        snprintf(T_str, sizeof T_str, "%s", "ab");
        tRec rec{1.5, 3, "r"};
        Logged.clear();
        const char *lines[] = {c.text, nullptr};
        tUDF *u = nullptr;
        int rc = UDF_CompileX(&u, lines, "T", c.hooked ? recLookup : nullptr, nullptr);
        if (u != nullptr) progs.push_back(u);
        EXPECT_EQ(rc, c.code) << c.text;
        if (c.code < 0) {
            EXPECT_EQ(u, nullptr) << c.text;
            ASSERT_FALSE(Logged.empty()) << c.text;
            EXPECT_EQ(Logged.back().kind, LogKind_Err) << c.text;
            if (c.message != nullptr) {
                EXPECT_EQ(Logged.back().text, c.message) << c.text;
            }
            continue;
        }
        ASSERT_NE(u, nullptr) << c.text;
        UDF_Link(u);
        EXPECT_EQ(u->IsString != 0, c.str != nullptr) << c.text;
        if (c.str != nullptr) {
            char out[32];
            EXPECT_EQ(UDF_EvalStr(u, out, &rec, sizeof out), 0) << c.text;
            EXPECT_STREQ(out, c.str) << c.text;
        } else {
            double r = 0;
            EXPECT_EQ(UDF_EvalX(u, &r, &rec), 0) << c.text;
            EXPECT_EQ(r, c.value) << c.text;
        }
        EXPECT_EQ(errors(), 0) << c.text;
    }
}

// A jump to a step given as text hands the text to the maneuver layer; the statement's value is
// the text's number (the text's address was left as the value).
TEST_F(UDFTest, ManJumpWithTextIsANumber)
{
    snprintf(T_str, sizeof T_str, "%s", "3");
    struct tJump {
        const char *text;
        const char *jumpedTo;
        double value;
    } jumps[] = {
        {"ManJump Qu::T.str", "3", 3},    {"ManJump T.str + \"1\"", "31", 31},
        {"ManJump \"+2\" * 2", "+2", 4},  {"x = ManJump Lbl; x + 1", "Lbl", 1},
        {"ManJump (\"7\") == 7", "7", 1},
    };
    for (const tJump &j : jumps) {
        JumpTexts.clear();
        EXPECT_EQ(eval(j.text), j.value) << j.text;
        EXPECT_EQ(JumpTexts, std::vector<std::string>{j.jumpedTo}) << j.text;
    }
    JumpTexts.clear();
}

TEST_F(UDFTest, SpecialFunctionProtocolAndRegistrations)
{
    SumCmds.clear();
    tUDF *u = compile("T_sum(1, \"a\", 2) + T_sum()");
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->HasFuncX);
    EXPECT_EQ(SumCmds, (std::vector<int>{UDFCmd_Init, UDFCmd_Init}));
    double r = 0;
    EXPECT_EQ(UDF_Eval(u, &r), 0);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(UDF_Reset(u), 0);
    EXPECT_EQ(UDF_ResetAll(), 0);
    SumCmds.clear();
    progs.erase(std::find(progs.begin(), progs.end(), u));
    EXPECT_EQ(UDF_Free(u), 0);
    EXPECT_EQ(SumCmds, (std::vector<int>{UDFCmd_Free, UDFCmd_Free}));
    EXPECT_EQ(UDF_Free(nullptr), UDF_ErrBadParam);
    // a failing free is reported
    tUDF *ff = nullptr;
    ASSERT_EQ(UDF_Compile(&ff, "T_failfree(1)", "F"), 0);
    EXPECT_EQ(UDF_Free(ff), UDF_ErrFuncFree);
    // a registration hides an earlier one of the same argument count only
    MinCalls = 0;
    EXPECT_EQ(eval("min(4, 2) + min(5, 3, 1)"), 3);
    EXPECT_EQ(MinCalls, 1);
}

TEST_F(UDFTest, ConfigSettings)
{
    EXPECT_EQ(UDF_Config("Optimize=0", nullptr), 0);
    EXPECT_EQ(udf_Optimize, 0);
    EXPECT_EQ(UDF_Config("Optimize", nullptr), -1);
    EXPECT_EQ(UDF_Config("Optimize", "1"), 0);
    EXPECT_EQ(udf_Optimize, 1);
    EXPECT_EQ(UDF_Config("LateLinkError", "1"), 0);
    EXPECT_EQ(udf_LateLinkError, 1);
    EXPECT_EQ(UDF_Config("ErrorWrongUnit=0", nullptr), 0);
    EXPECT_EQ(udf_ErrorWrongUnit, 0);
    EXPECT_EQ(UDF_Config("Nonsense", "1"), -1);
    EXPECT_STREQ(UDF_ErrStr(-14), "wrong unit");
    EXPECT_STREQ(UDF_ErrStr(-5), "???");
}

// Evaluation of typical programs (conditions over quantities, functions with state, strings,
// assignments through direct access and the place that applies them) allocates nothing: checked
// with glibc's allocation trace in a child process that preloads the malloc-debug library.
TEST_F(UDFTest, EvaluationAllocatesNothing)
{
#ifdef UDF_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizer's allocator replaces the traced one";
#else
    const char *debugLib = "/lib/x86_64-linux-gnu/libc_malloc_debug.so.0";
    if (!std::filesystem::exists(debugLib)) GTEST_SKIP() << "no " << debugLib;
    // the child runs this body again and takes the parent's trace file from the environment
    const char *shared = getenv("VTX_UDF_ALLOC_TRACE");
    const std::string trace = shared != nullptr
                                  ? shared
                                  : (std::filesystem::temp_directory_path() /
                                     ("vtx_udf_alloc_" + std::to_string(getpid()) + ".trace"))
                                        .string();
    setenv("VTX_UDF_ALLOC_TRACE", trace.c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("LD_PRELOAD", debugLib, 1);
    setenv("MALLOC_TRACE", trace.c_str(), 1);
    // the traced part, run in the child
    auto child = [&]() {
        unsetenv("LD_PRELOAD");
        double v = 12, time = 3, a = 0, late = 1;
        DDefDouble(nullptr, "Car.v", "m/s", &v, DDictPlace_VC);
        DDefDouble(nullptr, "Time", "s", &time, DDictPlace_None);
        DDefDouble(nullptr, "Car.a", "", &a, DDictPlace_VC);
        std::vector<tUDF *> set = {
            compile("Car.v > 10 && Time > 2"),
            compile("x = hist(Car.v, 5) + avg(Car.v, 10); first ? (n = 0); n += 1"),
            compile("strlen(Fmt(\"%g|%d\", Car.v, Time) + \"x\") + select(1, 2, 3)"),
            compile("Car.a = Car.v * 2; Late.Name + try(Other.Name, 4)"),
            compile("T.str = Fmt(\"%g\", Car.v); T.str < \"z\" ? Car.v : -Car.v"),
        };
        for (tUDF *u : set)
            if (u == nullptr) _exit(2);
        DDefDouble(nullptr, "Late.Name", "", &late, DDictPlace_None);
        double r = 0;
        for (tUDF *u : set) UDF_Eval(u, &r); // the first evaluations bind the late names
        mtrace();
        for (int cycle = 0; cycle < 1000; ++cycle) {
            for (tUDF *u : set)
                if (UDF_Eval(u, &r) != 0) _exit(3);
            DVA_HandleWriteAccess(DDictPlace_VC);
            v += 0.01;
        }
        muntrace();
        _exit(a == 2 * (v - 0.01) ? 0 : 4);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    for (const char *e : {"LD_PRELOAD", "MALLOC_TRACE", "VTX_UDF_ALLOC_TRACE"}) unsetenv(e);
    std::ifstream in(trace);
    std::string line, all;
    int allocations = 0;
    while (std::getline(in, line)) {
        all += line + "\n";
        if (line.find(" + ") != std::string::npos || line.find(" > ") != std::string::npos)
            if (++allocations <= 5) ADD_FAILURE() << "allocation in the evaluation: " << line;
    }
    std::filesystem::remove(trace);
    EXPECT_NE(all.find("= Start"), std::string::npos) << "no allocation trace was made";
    EXPECT_EQ(allocations, 0);
#endif
}
} // namespace

// The maneuver layer's step jump, which the machine calls when it is linked in.
int DrivMan_JumpStr(const char *text)
{
    JumpTexts.push_back(text != nullptr ? text : "(null)");
    return 0;
}
