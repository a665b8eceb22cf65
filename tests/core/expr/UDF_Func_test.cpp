// Tests of the expression language's built-ins: the stateless functions and constants, the
// functions that remember earlier evaluations (histories, averages, edges, pulses, filters,
// latches, event latches per maneuver step), the special functions of the table, and the
// simulation information that the maneuver layer updates every cycle.
#include "core/expr/UDF.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SysTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

double F_x, F_y; // inputs of the stateful functions, registered as "F.x" and "F.y"

int quietLog(int, const char *, int)
{
    return 1;
}

class UDFFuncTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered) {
            registered = true;
            UDF_AddVarFunc("F.x", UDFKind_Var + UDFType_D, &F_x, 0);
            UDF_AddVarFunc("F.y", UDFKind_Var + UDFType_D, &F_y, 0);
        }
        LogOutputHook = quietLog;
        UDF_ResetSimInfo();
        UDF_SetSimInfo0(0.001);
        F_x = F_y = 0;
    }
    void TearDown() override
    {
        for (tUDF *u : progs) UDF_Free(u);
        UDF_SetSimInfo0(0.001);
        UDF_ResetSimInfo();
        LogOutputHook = nullptr;
    }
    tUDF *compile(const char *text)
    {
        tUDF *u = nullptr;
        EXPECT_GE(UDF_Compile(&u, text, "F"), 0) << text;
        EXPECT_NE(u, nullptr) << text;
        if (u != nullptr) progs.push_back(u);
        return u;
    }
    double eval(const char *text)
    {
        tUDF *u = compile(text);
        double r = std::nan("");
        if (u != nullptr) {
            EXPECT_EQ(UDF_Eval(u, &r), 0) << text;
        }
        return r;
    }
    // Evaluates u once per input value of F.x (and F.y when given); the results.
    std::vector<double> run(tUDF *u, const std::vector<double> &xs,
                            const std::vector<double> &ys = {})
    {
        std::vector<double> out;
        for (size_t i = 0; i < xs.size(); ++i) {
            F_x = xs[i];
            if (i < ys.size()) F_y = ys[i];
            double r = 0;
            EXPECT_EQ(UDF_Eval(u, &r), 0);
            out.push_back(r);
        }
        return out;
    }
    std::vector<tUDF *> progs;
};

TEST_F(UDFFuncTest, StatelessFunctionsAndConstants)
{
    struct tCase {
        const char *text;
        double value;
    } cases[] = {
        {"g", 9.806},
        {"e", M_E},
        {"pi", M_PI},
        {"DeltaT", 0.001},
        {"abs(-2) + ceil(1.2) + floor(1.8)", 5},
        {"sqrt(16) + exp(0)", 5},
        {"sin(pi / 2) + cos(0) + tan(0)", 2},
        {"asin(1) + acos(1) + atan(1)", M_PI / 2 + M_PI / 4},
        {"sinh(0) + cosh(0) + tanh(0)", 1},
        {"ln(e) + ln2(8) + ln10(1000)", 7},
        {"pow(2, 10)", 1024},
        {"atan(1, -1)", 3 * M_PI / 4},
        {"atan2(-1, 0)", -M_PI / 2},
        {"copysign(3, -0.5)", -3},
        {"trunc(-2.7) + trunc(2.7)", 0},
        {"fract(-2.75)", -0.75},
        {"fract(2 ** 53 + 2)", 0},
        {"round(2.5) + round(-2.5)", 0},
        {"round(2.5)", 3},
        {"round(7.3, 0.5)", 7.5},
        {"sgn(-4) + sgn(0) * 10 + sgn(0 / 0) * 100 + sgn(3) * 1000", 999},
        {"modfloor(-1, 3) + modfloor(7, 3) * 10", 12},
        {"deltamod(350, 10, 360)", -20},
        {"deltamod(10, 350, 360)", 20},
        {"deltamod(180, 0, 360)", -180},
        {"deltamod(0, 180, 360)", 180},
        {"distmod(350, 10, 360)", 20},
        {"min(3, 1) + min(3, 2, 1) * 10 + min(9, 8, 7, 6) * 100", 611},
        {"max(3, 1) + max(1, 2, 3) * 10 + max(6, 7, 8, 9) * 100", 933},
        {"min(1, 0 / 0, 3)", 1}, // a NaN after the first argument is passed over
        {"clamp(5, 0, 2) + clamp(-1, 0, 2) * 10 + clamp(1, 0, 2) * 100", 102},
        {"mix(10, 20, -1) + mix(10, 20, 2) + mix(10, 20, 0.25)", 42.5},
        {"len(3, 4) + len(2, 3, 6)", 12},
        {"deg(pi) + rad(180)", 180 + M_PI},
        {"select(7, 1, 2, 3) * 10 + select(-1, 1, 2, 3)", 31},
        {"select(1.9, 10, 20, 30)", 20},
        {"strlen(\"abc\", \"de\") + strlen(\"x\", 5)", 6},
    };
    for (const tCase &c : cases) EXPECT_NEAR(eval(c.text), c.value, 1e-12) << c.text;

    double now = (double)SysGetTime1970();
    EXPECT_NEAR(eval("time1970"), now, 2);
    for (int i = 0; i < 200; ++i) {
        double r = eval("rand");
        EXPECT_TRUE(r >= 0 && r <= 1);
        double q = eval("random(5, 6) + rand(-1, 0) + random");
        EXPECT_TRUE(q >= 4 && q <= 7);
    }
    // irand stays within its bounds and reaches both ends
    tUDF *ir = compile("irand(0, 9)");
    bool seen0 = false, seen9 = false;
    for (int i = 0; i < 5000; ++i) {
        double r = 0;
        UDF_Eval(ir, &r);
        EXPECT_TRUE(r >= 0 && r <= 9 && r == std::floor(r)) << r;
        seen0 |= r == 0;
        seen9 |= r == 9;
    }
    EXPECT_TRUE(seen0 && seen9);
}

TEST_F(UDFFuncTest, HistoriesAndAverages)
{
    EXPECT_EQ(run(compile("hist0(F.x)"), {5, 6, 7}), (std::vector<double>{0, 5, 6}));
    EXPECT_EQ(run(compile("hist(F.x)"), {5, 6, 7}), (std::vector<double>{5, 5, 6}));
    // hist(x, 5): x itself first, then the value of the first evaluation, then 5 back
    std::vector<double> xs;
    for (int i = 1; i <= 8; ++i) xs.push_back(i);
    EXPECT_EQ(run(compile("hist(F.x, 5)"), xs), (std::vector<double>{1, 1, 1, 1, 1, 1, 2, 3}));
    EXPECT_EQ(run(compile("hist(F.x, 0)"), {4, 5}), (std::vector<double>{4, 5}));
    EXPECT_EQ(run(compile("histmin(F.x)"), {3, 5, 1, 2}), (std::vector<double>{3, 3, 1, 1}));
    EXPECT_EQ(run(compile("histmax(F.x)"), {3, 5, 1, 2}), (std::vector<double>{3, 5, 5, 5}));
    EXPECT_EQ(run(compile("avg(F.x, 10)"), {2, 4, 6, 8}), (std::vector<double>{2, 3, 4, 5}));
    EXPECT_EQ(run(compile("avg(F.x, 2)"), {2, 4, 6, 8}), (std::vector<double>{2, 3, 5, 7}));
    EXPECT_EQ(run(compile("avg(F.x, 0)"), {2, 4}), (std::vector<double>{2, 4}));
    // the long window: 1023 values at most, summed anew in blocks
    std::vector<double> many(1500);
    for (size_t i = 0; i < many.size(); ++i) many[i] = (double)i;
    std::vector<double> a = run(compile("avg2(F.x, 5000)"), many);
    EXPECT_DOUBLE_EQ(a.back(), (1499.0 + (1499.0 - 1022.0)) / 2.0);
    EXPECT_EQ(run(compile("expavg(F.x, 0.5)"), {4, 8, 0}), (std::vector<double>{4, 6, 3}));
    EXPECT_EQ(run(compile("mean(F.x)"), {1, 2, 6}), (std::vector<double>{1, 1.5, 3}));
    EXPECT_EQ(run(compile("mean(F.x, F.y)"), {1, 2, 6, 9}, {0, 1, 1, 0}),
              (std::vector<double>{0, 2, 4, 4}));
}

TEST_F(UDFFuncTest, EdgesPulsesAndDerivatives)
{
    EXPECT_EQ(run(compile("rise(F.x)"), {9, 10, 10, 8}), (std::vector<double>{0, 1, 0, 0}));
    EXPECT_EQ(run(compile("rise(F.x, 2)"), {0, 1, 3, 4}), (std::vector<double>{0, 0, 1, 0}));
    EXPECT_EQ(run(compile("fall(F.x)"), {9, 8, 8, 9}), (std::vector<double>{0, 1, 0, 0}));
    EXPECT_EQ(run(compile("fall(F.x, 2)"), {9, 7, 6}), (std::vector<double>{0, 1, 0}));
    double nan = std::nan("");
    EXPECT_EQ(run(compile("change(F.x)"), {1, 1, nan, nan, 2}),
              (std::vector<double>{0, 0, 1, 1, 1}));
    EXPECT_EQ(run(compile("change(F.x, 0.5)"), {1, 1.2, 2}), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(run(compile("change(F.x, F.y, 1, 2)"), {1, 2, 2}, {5, 6, 5}),
              (std::vector<double>{0, 2, 1}));
    EXPECT_EQ(run(compile("pulse(F.x)"), {0, 1, 1, 0, 2}), (std::vector<double>{0, 1, 0, 0, 1}));
    EXPECT_EQ(run(compile("pulse(F.x, 3)"), {0, 1, 0, 0, 0}), (std::vector<double>{0, 1, 1, 1, 0}));
    EXPECT_EQ(run(compile("pulse(F.x, 2)"), {1, 1, 0, 1, 0, 0}),
              (std::vector<double>{1, 1, 0, 1, 1, 0}));
    EXPECT_EQ(run(compile("diff(F.x)"), {1, 4, 2}), (std::vector<double>{0, 3, -2}));
    EXPECT_EQ(run(compile("diff(F.x, F.y)"), {0, 2, 5, 6}, {0, 1, 1, 3}),
              (std::vector<double>{0, 2, 0, 0.5}));
    EXPECT_EQ(run(compile("integral(2, F.x, F.y)"), {0, 1, 2, 3}, {1, 1, 0, 1}),
              (std::vector<double>{0, 2, 2, 4}));
    EXPECT_EQ(run(compile("Integral(1, F.x, 1)"), {1, 3}), (std::vector<double>{0, 2}));
    // first-order filters with the cycle time
    UDF_SetSimInfo0(0.1);
    std::vector<double> lp = run(compile("LP1(F.x, 0.9)"), {0, 10, 10});
    EXPECT_DOUBLE_EQ(lp[1], 1);
    EXPECT_DOUBLE_EQ(lp[2], 1.9);
    std::vector<double> hp = run(compile("HP1(F.x, 0.9)"), {2, 2, 3});
    EXPECT_DOUBLE_EQ(hp[0], 0);
    EXPECT_DOUBLE_EQ(hp[1], 1.8);
    EXPECT_DOUBLE_EQ(hp[2], 2.52);
    // a zero time constant divides by the cycle time only; a negative one makes an infinity
    UDF_SetSimInfo0(0);
    std::vector<double> bad = run(compile("LP1(F.x, 0)"), {1, 2});
    EXPECT_TRUE(std::isnan(bad[1]));
}

TEST_F(UDFFuncTest, LatchesAndTwoEvents)
{
    EXPECT_EQ(run(compile("latch(F.x, F.y)"), {5, 6, 7, 8}, {0, 1, 0, 1}),
              (std::vector<double>{0, 6, 6, 6}));
    // latch2 holds while the low 8 bits of trunc(cond) are not 0: a condition between -1 and 1
    // or a multiple of 256 captures x anew in every evaluation
    const double nan = std::nan("");
    struct tLatch2 {
        std::vector<double> cond;
        std::vector<double> result; // for x = 1, 2, 3, 4, 5
    };
    const tLatch2 cases[] = {
        {{0, 1, 1, 0, 1}, {1, 2, 2, 4, 5}},           // released by 0, captured again
        {{0.5, 0.5, 0.5, 0.5, 0.5}, {1, 2, 3, 4, 5}}, // never holds
        {{-0.9, -0.9, 0.99, 0.99, 0.5}, {1, 2, 3, 4, 5}},
        {{256, 256, 512, 512, -256}, {1, 2, 3, 4, 5}},
        {{nan, nan, nan, nan, nan}, {1, 2, 3, 4, 5}}, // true, but no bits
        {{-1, -1, 1.5, 257, 255.9}, {1, 1, 1, 1, 1}}, // low bits 0xFF, 1, 1, 0xFF
        {{1, 1, 0.5, 0.5, 1}, {1, 1, 1, 4, 5}},       // held once more, then the flag is 0
        {{2, 256, 256, 3, 3}, {1, 1, 3, 4, 4}},
    };
    for (const tLatch2 &c : cases) {
        std::vector<double> got = run(compile("latch2(F.x, F.y)"), {1, 2, 3, 4, 5}, c.cond);
        EXPECT_EQ(got, c.result) << "cond " << ::testing::PrintToString(c.cond);
    }
    EXPECT_EQ(run(compile("latch2(F.x, 0.5)"), {1, 2, 3}), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(
        run(compile("Delta2Ev(F.x, F.y == 1, F.y == 2)"), {10, 11, 15, 20, 30}, {0, 1, 0, 2, 2}),
        (std::vector<double>{0, 0, 0, 9, 9}));
    EXPECT_EQ(run(compile("Delta2Ev(F.x, 1, 1)"), {3, 5}), (std::vector<double>{0, 0}));
}

// The event latches count cycles through the simulation information.
TEST_F(UDFFuncTest, FirstPerRunManeuverAndStep)
{
    tUDF *once = compile("first");
    tUDF *cond = compile("first(F.x)");
    tUDF *every = compile("first(1, 2)");
    tUDF *step = compile("first_slong(F.x)");
    tUDF *mstep = compile("mfirst(F.x)");
    tUDF *man = compile("first_mlong");
    tUDF *lat = compile("first_slat");
    tUDF *latMan = compile("first_mlat(1)");
    tUDF *again = compile("first_mlong(F.x, 1)");
    struct tCycle {
        int manLong, stepLong, latStep;
        double x;
    } cycles[] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 1, 0, 1},
                  {1, 1, 0, 1}, {1, 1, 1, 0}, {1, 1, 1, 1}};
    std::vector<double> r[9];
    tUDF *all[9] = {once, cond, every, step, mstep, man, lat, latMan, again};
    for (const tCycle &c : cycles) {
        UDF_SetSimInfo(0, 0, c.manLong, c.stepLong, 0, c.latStep);
        F_x = c.x;
        for (int i = 0; i < 9; ++i) {
            double v = 0;
            UDF_Eval(all[i], &v);
            r[i].push_back(v);
        }
    }
    EXPECT_EQ(r[0], (std::vector<double>{1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r[1], (std::vector<double>{0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r[2], (std::vector<double>{1, 0, 0, 1, 0, 0, 1})); // every 3 cycles
    // per longitudinal step; a new maneuver counts as a new step even with the same index
    EXPECT_EQ(r[3], (std::vector<double>{0, 1, 0, 1, 1, 0, 0}));
    EXPECT_EQ(r[4], r[3]); // mfirst is first_slong
    EXPECT_EQ(r[5], (std::vector<double>{1, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(r[6], (std::vector<double>{1, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(r[7], (std::vector<double>{1, 0, 0, 0, 0, 0, 0})); // the lateral maneuver stays
    // within a maneuver again after more than one cycle, and at once in a new maneuver
    EXPECT_EQ(r[8], (std::vector<double>{0, 1, 0, 1, 1, 0, 1}));
    EXPECT_EQ(udf_SimInfo.nManLong, 2);
    EXPECT_EQ(udf_SimInfo.nStepLong, 3);
}

TEST_F(UDFFuncTest, SimulationInformationAndResets)
{
    // before the first cycle of a run the counter reads as the all-ones unsigned value
    EXPECT_EQ(eval("cnt"), 18446744073709551615.0);
    int gen = udf_SimInfo.ResetCount;
    UDF_SetSimInfo(1.5, 20, 3, 4, 5, 6);
    EXPECT_EQ(eval("cnt"), 0);
    EXPECT_EQ(eval("t * 10 + s"), 35);
    tUDF *h = compile("hist(F.x)");
    run(h, {7});
    UDF_ResetSimInfo();
    EXPECT_EQ(udf_SimInfo.ResetCount, gen + 1);
    EXPECT_EQ(udf_SimInfo.cnt, -1);
    EXPECT_EQ(udf_SimInfo.ManLong, -1);
    EXPECT_EQ(udf_SimInfo.nStepLat, 0);
    EXPECT_EQ(udf_SimInfo.t, 0);
    // per-call states are never reset
    EXPECT_EQ(run(h, {8}), (std::vector<double>{7}));
}

TEST_F(UDFFuncTest, FormattedArgumentsAsText)
{
    char s[256];
    tUDF *u = compile("_prts(1.5, \"ab\")");
    ASSERT_EQ(UDF_EvalStr(u, s, nullptr, sizeof s), 0);
    EXPECT_STREQ(s, "ds:     1.5      ab");
    std::string many = "_prts50(";
    for (int i = 0; i < 12; ++i) many += i ? ", 1" : "1";
    tUDF *v = compile((many + ")").c_str());
    ASSERT_EQ(UDF_EvalStr(v, s, nullptr, sizeof s), 0);
    EXPECT_EQ(strlen(s), 49u);
    EXPECT_EQ(eval("_prtx(1, \"a\")"), 0);
}

} // namespace
