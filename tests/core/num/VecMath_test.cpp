// The vector math's arc tangent, sine and cosine against the C library: largest error in ulp
// over their whole ranges (ordinary, tiny, huge, near multiples of pi/2 where the reduction
// cancels) and the special values; the two-argument and inverse forms, exponential and
// logarithm likewise.
#include "core/num/VecMath.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The functions on four arguments at a time, as built for any x86-64 and, where the processor
// has them, with AVX2 and FMA (as a build for such a processor compiles them: products and sums
// fused).
void atanAny(const double x[4], double y[4])
{
    for (int i = 0; i < 4; i++) y[i] = VecMath_Atan(x[i]);
}
void sinCosAny(const double x[4], double s[4], double c[4])
{
    for (int i = 0; i < 4; i++) VecMath_SinCos(x[i], &s[i], &c[i]);
}
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("arch=x86-64-v3"))) void atanV3(const double x[4], double y[4])
{
    for (int i = 0; i < 4; i++) y[i] = VecMath_Atan(x[i]);
}
__attribute__((target("arch=x86-64-v3"))) void sinCosV3(const double x[4], double s[4], double c[4])
{
    for (int i = 0; i < 4; i++) VecMath_SinCos(x[i], &s[i], &c[i]);
}
bool haveV3()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
#else
void (*const atanV3)(const double *, double *) = atanAny;
void (*const sinCosV3)(const double *, double *, double *) = sinCosAny;
bool haveV3()
{
    return false;
}
#endif

struct Build {
    const char *name;
    void (*atan)(const double x[4], double y[4]);
    void (*sinCos)(const double x[4], double s[4], double c[4]);
};

std::vector<Build> builds()
{
    std::vector<Build> b = {{"any x86-64", atanAny, sinCosAny}};
    if (haveV3()) b.push_back({"AVX2 and FMA", atanV3, sinCosV3});
    return b;
}

// Distance of got from want in units of the last place of want; NaN matches only NaN.
double ulpError(double got, double want)
{
    if (std::isnan(want) || std::isnan(got)) return std::isnan(want) && std::isnan(got) ? 0 : 1e300;
    if (got == want) return 0;
    const double a = std::fabs(want);
    const double ulp = a == 0 ? DBL_TRUE_MIN : std::nextafter(a, Inf) - a;
    return std::fabs(got - want) / ulp;
}

// Arguments over the whole double range: uniform on a few scales, logarithmically spread
// magnitudes from the denormals to the largest, and the doubles around k pi/2.
std::vector<double> arguments(double nearMultiplesUpTo)
{
    std::mt19937_64 rng(20261218);
    std::vector<double> x;
    for (double scale : {1.0, 4.0, 100.0, 70000.0})
        for (int i = 0; i < 200000; i++)
            x.push_back(std::uniform_real_distribution<double>(-scale, scale)(rng));
    for (int i = 0; i < 400000; i++) {
        const double m = std::uniform_real_distribution<double>(0.5, 1.0)(rng);
        x.push_back(std::ldexp(i % 2 ? m : -m, -1074 + (int)(rng() % 2098)));
    }
    for (double k = 1; k * M_PI_2 <= nearMultiplesUpTo; k++) {
        const double m = k * M_PI_2;
        x.push_back(m);
        x.push_back(std::nextafter(m, Inf));
        x.push_back(-std::nextafter(m, 0.0));
    }
    return x;
}

// Largest error of the function f of four arguments over xs, each fed a different one.
template <class F>
double maxUlp(const std::vector<double> &xs, F f)
{
    double worst = 0;
    for (size_t i = 0; i + 4 <= xs.size(); i++) {
        const double x[4] = {xs[i], xs[(i * 7 + 1) % xs.size()], xs[(i * 13 + 2) % xs.size()],
                             xs[(i * 31 + 3) % xs.size()]};
        worst = std::max(worst, f(x));
    }
    return worst;
}

TEST(VecMath, AtanWithinTwoUlpOfTheLibraryOverTheWholeRange)
{
    for (const Build &b : builds()) {
        const double worst = maxUlp(arguments(0), [&b](const double x[4]) {
            double y[4];
            b.atan(x, y);
            double e = 0;
            for (int i = 0; i < 4; i++) e = std::max(e, ulpError(y[i], std::atan(x[i])));
            return e;
        });
        EXPECT_LE(worst, 2.0) << b.name;
    }
}

TEST(VecMath, SinCosWithinTwoUlpOfTheLibraryOverTheWholeRange)
{
    // Near multiples of pi/2 up to the reduction's limit and beyond it (the library's).
    for (const Build &b : builds()) {
        const double worst = maxUlp(arguments(2 * VecMath_SinCosLimit), [&b](const double x[4]) {
            double s[4], c[4];
            b.sinCos(x, s, c);
            double e = 0;
            for (int i = 0; i < 4; i++)
                e = std::max({e, ulpError(s[i], std::sin(x[i])), ulpError(c[i], std::cos(x[i]))});
            return e;
        });
        EXPECT_LE(worst, 2.0) << b.name;
    }
}

TEST(VecMath, SpecialValues)
{
    struct Case {
        double x, atan, sin, cos;
    };
    const Case cases[] = {
        {0.0, 0.0, 0.0, 1.0},
        {-0.0, -0.0, -0.0, 1.0},
        {Inf, M_PI_2, NaN, NaN},
        {-Inf, -M_PI_2, NaN, NaN},
        {NaN, NaN, NaN, NaN},
        {DBL_TRUE_MIN, DBL_TRUE_MIN, DBL_TRUE_MIN, 1.0},
        {-DBL_MAX, -M_PI_2, std::sin(-DBL_MAX), std::cos(-DBL_MAX)},
        {1e22, M_PI_2, std::sin(1e22), std::cos(1e22)},
        {1.0, M_PI_4, std::sin(1.0), std::cos(1.0)},
    };
    for (const Build &b : builds())
        for (const Case &k : cases) {
            SCOPED_TRACE(b.name);
            const double x[4] = {k.x, 0.5, k.x, -3.0};
            double a[4], s[4], c[4];
            b.atan(x, a);
            b.sinCos(x, s, c);
            for (int i : {0, 2}) {
                EXPECT_EQ(ulpError(a[i], k.atan), 0) << "atan(" << k.x << ") = " << a[i];
                EXPECT_LE(ulpError(s[i], k.sin), 1) << "sin(" << k.x << ") = " << s[i];
                EXPECT_LE(ulpError(c[i], k.cos), 1) << "cos(" << k.x << ") = " << c[i];
                // The sign of zero survives.
                if (k.x == 0) {
                    EXPECT_EQ(std::signbit(a[i]), std::signbit(k.x));
                    EXPECT_EQ(std::signbit(s[i]), std::signbit(k.x));
                }
            }
            // A special value beside them leaves the others' results as they are alone.
            EXPECT_LE(ulpError(a[1], std::atan(0.5)), 2);
            EXPECT_LE(ulpError(s[3], std::sin(-3.0)), 2);
            EXPECT_LE(ulpError(c[3], std::cos(-3.0)), 2);
        }
}

} // namespace

namespace {

// The two-argument and inverse forms against the C library, over the four quadrants with
// magnitudes from tiny to huge, near the axes and near |x| = 1, and their special values.
TEST(VecMath, Atan2AcosAsinAgainstTheLibrary)
{
    std::mt19937_64 rng(20261219);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double worst = 0;
    for (int i = 0; i < 400000; i++) {
        const double y = std::ldexp(u(rng), (int)(rng() % 80) - 40);
        const double x = std::ldexp(u(rng), (int)(rng() % 80) - 40);
        worst = std::max(worst, ulpError(VecMath_Atan2(y, x), std::atan2(y, x)));
    }
    EXPECT_LE(worst, 3.0) << "atan2";
    for (double y : {0.0, -0.0, 1.0, -1.0, Inf, -Inf, NaN})
        for (double x : {0.0, -0.0, 2.0, -2.0, Inf, -Inf, NaN})
            EXPECT_LE(ulpError(VecMath_Atan2(y, x), std::atan2(y, x)), 3) << y << ", " << x;
    worst = 0;
    double worstAsin = 0;
    for (int i = 0; i < 400000; i++) {
        double x = u(rng);
        if (i % 2) x = std::copysign(1.0 - std::ldexp(std::fabs(x), -(int)(rng() % 50)), x);
        worst = std::max(worst, ulpError(VecMath_Acos(x), std::acos(x)));
        worstAsin = std::max(worstAsin, ulpError(VecMath_Asin(x), std::asin(x)));
    }
    EXPECT_LE(worst, 3.0) << "acos";
    EXPECT_LE(worstAsin, 3.0) << "asin";
    for (double x : {0.0, -0.0, 1.0, -1.0, 1.5, -Inf, NaN}) {
        EXPECT_LE(ulpError(VecMath_Acos(x), std::acos(x)), 1) << x;
        EXPECT_LE(ulpError(VecMath_Asin(x), std::asin(x)), 1) << x;
    }
}

} // namespace

namespace {

double expAny(double x)
{
    return VecMath_Exp(x);
}
double logAny(double x)
{
    return VecMath_Log(x);
}
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("arch=x86-64-v3"))) double expV3(double x)
{
    return VecMath_Exp(x);
}
__attribute__((target("arch=x86-64-v3"))) double logV3(double x)
{
    return VecMath_Log(x);
}
#else
double (*const expV3)(double) = expAny;
double (*const logV3)(double) = logAny;
#endif

// The exponential and logarithm against the C library: the exponential over its whole range up
// to overflow and into the denormal results, small arguments around zero and the boundaries of
// the reduction by ln 2; the logarithm from the denormals to the largest double, around 1 (where
// the result cancels) and around the split at sqrt(2); then their special values.
TEST(VecMath, ExpLogWithinOneUlpOfTheLibrary)
{
    struct B {
        const char *name;
        double (*exp)(double);
        double (*log)(double);
    };
    std::vector<B> bs = {{"any x86-64", expAny, logAny}};
    if (haveV3()) bs.push_back({"AVX2 and FMA", expV3, logV3});
    std::mt19937_64 rng(20261220);
    std::vector<double> ex, lx;
    for (double scale : {1e-12, 0.01, 1.0, 30.0, 745.0})
        for (int i = 0; i < 200000; i++)
            ex.push_back(std::uniform_real_distribution<double>(-scale, scale)(rng));
    for (int k = -1080; k <= 1030; k++) {
        const double m = (k + 0.5) * M_LN2;
        for (double x : {m, std::nextafter(m, Inf), std::nextafter(m, -Inf)}) ex.push_back(x);
    }
    for (int i = 0; i < 400000; i++)
        lx.push_back(std::ldexp(std::uniform_real_distribution<double>(0.5, 1.0)(rng),
                                -1073 + (int)(rng() % 2097)));
    for (int i = 0; i < 200000; i++) {
        lx.push_back(1.0 + std::ldexp(std::uniform_real_distribution<double>(-1.0, 1.0)(rng),
                                      -(int)(rng() % 52)));
        lx.push_back(M_SQRT2 * (1.0 + std::uniform_real_distribution<double>(-1e-6, 1e-6)(rng)));
    }
    for (const B &b : bs) {
        double worstExp = 0, worstLog = 0;
        for (double x : ex) worstExp = std::max(worstExp, ulpError(b.exp(x), std::exp(x)));
        for (double x : lx) worstLog = std::max(worstLog, ulpError(b.log(x), std::log(x)));
        EXPECT_LE(worstExp, 1.0) << b.name;
        EXPECT_LE(worstLog, 1.0) << b.name;
        for (double x : {0.0, -0.0, 1.0, -1.0, 708.0, 709.7, 710.0, -708.0, -740.0, -746.0, Inf,
                         -Inf, NaN}) {
            EXPECT_LE(ulpError(b.exp(x), std::exp(x)), 1) << b.name << " exp(" << x << ")";
        }
        EXPECT_EQ(b.exp(0.0), 1.0) << b.name;
        for (double x : {1.0, 2.0, 0.5, DBL_MIN, DBL_TRUE_MIN, DBL_MAX, 0.0, -0.0, -1.0, Inf, -Inf,
                         NaN}) {
            EXPECT_LE(ulpError(b.log(x), std::log(x)), 1) << b.name << " log(" << x << ")";
        }
        EXPECT_EQ(b.log(1.0), 0.0) << b.name;
        EXPECT_FALSE(std::signbit(b.log(1.0))) << b.name;
    }
}

} // namespace

namespace {

// The bicubic cell: the one-cell form is the polynomial sum_g sum_j q[4 g + j] u^(3-g) t^(3-j)
// with its two partial derivatives (against the sum written out, to rounding), and the pair form
// is the one-cell form for each of its cells, bit for bit, over random cells and points inside
// and outside the unit cell, at its corners and with special values.
TEST(VecMath, BicubicCellAndItsPairForm)
{
    std::mt19937_64 rng(20270105);
    std::uniform_real_distribution<float> coef(-50.0f, 50.0f);
    std::uniform_real_distribution<double> arg(-0.5, 1.5);
    const auto sameBits = [](double a, double b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    };
    std::vector<std::pair<double, double>> points = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {-0.0, 0.5},
                                                     {0.5, Inf}, {NaN, 0.25}, {1e6, -1e6}};
    for (int i = 0; i < 2000; i++) points.push_back({arg(rng), arg(rng)});
    int mismatches = 0;
    for (int n = 0; n < 200; n++) {
        float a[16], b[16];
        for (float &q : a) q = coef(rng);
        for (float &q : b) q = n % 10 == 0 ? 0.0f : coef(rng); // some cells all zero
        for (const auto &[t, u] : points) {
            double z, zt, zu, z2[2], zt2[2], zu2[2];
            VecMath_Bicubic(a, t, u, &z, &zt, &zu);
            VecMath_BicubicPair(a, b, t, u, z2, zt2, zu2);
            if (std::isfinite(t) && std::isfinite(u) && std::fabs(t) < 10 && std::fabs(u) < 10) {
                double want = 0, wantT = 0, wantU = 0;
                for (int g = 0; g < 4; g++)
                    for (int j = 0; j < 4; j++) {
                        const double q = a[4 * g + j], pu = std::pow(u, 3 - g), pt = std::pow(t, 3 - j);
                        want += q * pu * pt;
                        if (j < 3) wantT += q * pu * (3 - j) * std::pow(t, 2 - j);
                        if (g < 3) wantU += q * (3 - g) * std::pow(u, 2 - g) * pt;
                    }
                EXPECT_NEAR(z, want, 1e-9 * (1 + std::fabs(want)));
                EXPECT_NEAR(zt, wantT, 1e-9 * (1 + std::fabs(wantT)));
                EXPECT_NEAR(zu, wantU, 1e-9 * (1 + std::fabs(wantU)));
            }
            double zb, ztb, zub;
            VecMath_Bicubic(b, t, u, &zb, &ztb, &zub);
            const bool ok = sameBits(z2[0], z) && sameBits(zt2[0], zt) && sameBits(zu2[0], zu) &&
                            sameBits(z2[1], zb) && sameBits(zt2[1], ztb) && sameBits(zu2[1], zub);
            if (!ok && ++mismatches <= 5) ADD_FAILURE() << "cells " << n << " at (" << t << ", " << u << ")";
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace

namespace {

// The pair forms are the one-value forms lane by lane, bit for bit: over the arguments of the
// tests above (every range of each function, the special values among them), each lane fed a
// different argument so that a special value sits beside an ordinary one.
TEST(VecMath, PairFormsAreTheOneValueFormsLaneByLane)
{
    const auto sameBits = [](double a, double b) {
        return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
    };
    std::vector<double> xs = arguments(1e5);
    std::mt19937_64 rng(20270311);
    for (double scale : {1e-12, 1.0, 745.0})
        for (int i = 0; i < 50000; i++) xs.push_back(std::uniform_real_distribution<double>(-scale, scale)(rng));
    for (int k = -1080; k <= 1030; k += 7) xs.push_back((k + 0.5) * M_LN2);
    for (double x : {0.0, -0.0, 1.0, -1.0, 0.5, 2.0, M_SQRT2, 708.0, 709.7, 710.0, -708.0, -746.0,
                     VecMath_SinCosLimit, std::nextafter(VecMath_SinCosLimit, Inf), 1e22, DBL_MIN,
                     DBL_TRUE_MIN, DBL_MAX, -DBL_MAX, Inf, -Inf, NaN, -NaN})
        xs.push_back(x);
    // The edges of the ranges the pair forms take apart when both lanes lie within them.
    for (double edge : {0.41421356237309503, 2.414213562373095, M_PI_4, 3 * M_PI_4})
        for (double x : {edge, std::nextafter(edge, 0.0), std::nextafter(edge, Inf)})
            for (double sign : {1.0, -1.0}) xs.push_back(sign * x);
    const struct {
        const char *name;
        double (*one)(double);
        tVecMathD2 (*two)(tVecMathD2);
    } fns[] = {
        {"atan", [](double x) { return VecMath_Atan(x); }, [](tVecMathD2 x) { return VecMath_Atan(x); }},
        {"sin", [](double x) { double s, c; VecMath_SinCos(x, &s, &c); return s; },
         [](tVecMathD2 x) { tVecMathD2 s, c; VecMath_SinCos(x, &s, &c); return s; }},
        {"cos", [](double x) { double s, c; VecMath_SinCos(x, &s, &c); return c; },
         [](tVecMathD2 x) { tVecMathD2 s, c; VecMath_SinCos(x, &s, &c); return c; }},
        {"sin alone", [](double x) { double s, c; VecMath_SinCos(x, &s, &c); return s; },
         [](tVecMathD2 x) { return VecMath_Sin(x); }},
        {"cos alone", [](double x) { double s, c; VecMath_SinCos(x, &s, &c); return c; },
         [](tVecMathD2 x) { return VecMath_Cos(x); }},
        {"exp", [](double x) { return VecMath_Exp(x); }, [](tVecMathD2 x) { return VecMath_Exp(x); }},
        {"log", [](double x) { return VecMath_Log(x); }, [](tVecMathD2 x) { return VecMath_Log(x); }},
        {"sqrt", [](double x) { return VecMath_Sqrt(x); }, [](tVecMathD2 x) { return VecMath_Sqrt(x); }},
        {"abs", [](double x) { return VecMath_Abs(x); }, [](tVecMathD2 x) { return VecMath_Abs(x); }},
        {"min with 0.5", [](double x) { return VecMath_Min(x, 0.5); },
         [](tVecMathD2 x) { return VecMath_Min(x, tVecMathD2{0.5, 0.5}); }},
        {"max with -0.0", [](double x) { return VecMath_Max(-0.0, x); },
         [](tVecMathD2 x) { return VecMath_Max(tVecMathD2{-0.0, -0.0}, x); }},
    };
    for (const auto &f : fns) {
        int mismatches = 0;
        for (size_t i = 0; i < xs.size(); i++) {
            // Each value beside another and beside itself (both lanes in one range).
            const double a = xs[i];
            for (double b : {xs[(i * 7919 + 13) % xs.size()], a}) {
                const tVecMathD2 y = f.two(tVecMathD2{a, b});
                if ((!sameBits(y[0], f.one(a)) || !sameBits(y[1], f.one(b))) && ++mismatches <= 5)
                    ADD_FAILURE() << f.name << "(" << a << ", " << b << ")";
            }
        }
        EXPECT_EQ(mismatches, 0) << f.name;
    }
    // The masks: a lane's comparison selects, and Any and All read both lanes.
    const tVecMathD2 x = {1.0, -2.0}, y = {3.0, 4.0};
    const tVecMathD2 s = VecMath_Select(x > 0.0, x, y);
    EXPECT_EQ(s[0], 1.0);
    EXPECT_EQ(s[1], 4.0);
    EXPECT_TRUE(VecMath_Any(x > 0.0));
    EXPECT_FALSE(VecMath_All(x > 0.0));
    EXPECT_TRUE(VecMath_All(y > 0.0));
    EXPECT_FALSE(VecMath_Any(y < 0.0));
    const tVecMathD2 l = VecMath_Lanes([](double v, double w) { return std::pow(v, w); }, x, y);
    EXPECT_EQ(l[0], 1.0);
    EXPECT_EQ(l[1], 16.0);
}

} // namespace
