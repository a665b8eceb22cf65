// Arc tangent, sine and cosine, their two-argument and inverse forms, exponential and logarithm
// of one double, within a few ulp of the C library over the whole range: polynomial kernels
// beside the C library's functions, which are their reference (tests/core/num/VecMath_test.cpp
// compares the two). Ours give the same bits on every x86-64 processor and with every C
// library. And the bicubic cell of the suspension's kinematic maps, of one cell and of two side
// by side in the lanes of one register, bit for bit the one-cell form (its reference in the same
// test). The functions of one double on two side by side (tVecMathD2), with the selections and
// the lane steps that let a model's equations be written once for one value and for two, each
// lane bit for bit the one-value form (the same test). Header only; nothing here allocates.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

// Beyond this magnitude the three-part reduction by pi/2 loses accuracy: the C library's sine
// and cosine are taken there.
constexpr double VecMath_SinCosLimit = 65536.0;

namespace vecmath_detail {

// Polynomial *p = c[0] + c[1] z + ... + c[n-1] z^(n-1), evaluated in pairs of terms; V a double
// or two of them side by side (the coefficients C of the same type: doubles or pairs of one
// value), each lane as the double alone.
template <int n, class V, class C>
inline void poly(V z, const C (&c)[n], V *p)
{
    V pair[(n + 1) / 2];
    for (int i = 0; i < n / 2; i++) pair[i] = c[2 * i] + c[2 * i + 1] * z;
    if constexpr (n % 2) pair[n / 2] = c[n - 1];
    int m = (n + 1) / 2;
    V zp = z * z;
    while (m > 1) {
        for (int i = 0; i < m / 2; i++) pair[i] = pair[2 * i] + pair[2 * i + 1] * zp;
        if (m % 2) pair[m / 2] = pair[m - 1];
        m = (m + 1) / 2;
        zp = zp * zp;
    }
    *p = pair[0];
}

// (atan(t) - t) / t^3 as a polynomial in z = t^2 for |t| <= tan(pi/8), a near-minimax fit at
// Chebyshev nodes; its error stays below 4e-17.
constexpr double AtanCoef[11] = {
    -0.3333333333333333,  0.1999999999999552,  -0.14285714284666542, 0.11111111015256361,
    -0.09090904578123903, 0.07692183190826087, -0.06664511447381948, 0.0585814891280221,
    -0.0508544973794026,  0.03923165829558719, -0.01917688711906226,
};
// (sin(r) - r) / r^3 and (cos(r) - 1 + r^2/2) / r^4 in z = r^2 for |r| <= pi/4, fitted alike.
constexpr double SinCoef[6] = {
    -0.16666666666666666,  0.008333333333330948,    -0.00019841269836758574,
    2.755731610255244e-06, -2.5051131845003624e-08, 1.5918129294866608e-10,
};
constexpr double CosCoef[6] = {
    0.041666666666666664,    -0.0013888888888887398, 2.480158729876569e-05,
    -2.7557317271729793e-07, 2.08761462684032e-09,   -1.1382632425521717e-11,
};

constexpr double Pio2Hi = 1.5707963267948966, Pio2Lo = 6.123233995736766e-17;
constexpr double Pio4Hi = 0.7853981633974483, Pio4Lo = 3.061616997868383e-17;
// The lane form of the arc tangent adds the quarter's parts to themselves for the half's.
static_assert(Pio4Hi + Pio4Hi == Pio2Hi && Pio4Lo + Pio4Lo == Pio2Lo);
// pi/2 in three parts, the first two of 33 bits so that k times them is exact for |k| < 2^20.
constexpr double Pio2Cw1 = 1.5707963267341256, Pio2Cw2 = 6.077100506303966e-11,
                 Pio2Cw3 = 2.0222662487959506e-21;
constexpr double TwoByPi = 0.6366197723675814;
constexpr double Tan1Pi8 = 0.41421356237309503, Tan3Pi8 = 2.414213562373095;
constexpr double RoundShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

// (exp(r) - 1 - r) / r^2 for |r| <= ln(2)/2: the Taylor series to r^13, whose remainder there
// stays below 5e-18 relative.
constexpr double ExpCoef[12] = {
    1.0 / 2,         1.0 / 6,          1.0 / 24,          1.0 / 120,
    1.0 / 720,       1.0 / 5040,       1.0 / 40320,       1.0 / 362880,
    1.0 / 3628800,   1.0 / 39916800,   1.0 / 479001600,   1.0 / 6227020800,
};
// (log((1 + s) / (1 - s)) - 2 s) / s^3 - 2/3 in z = s^2 for |s| <= 3 - 2 sqrt(2): the series
// 2/5 + 2/7 z + ..., to z^9, whose remainder there stays below 3e-17 relative.
constexpr double LogCoef[9] = {
    2.0 / 5, 2.0 / 7, 2.0 / 9, 2.0 / 11, 2.0 / 13, 2.0 / 15, 2.0 / 17, 2.0 / 19, 2.0 / 21,
};
// ln 2 in two parts, the first with its last 21 bits zero so that k times it is exact for the
// exponents of doubles.
constexpr double Ln2Hi = 0x1.62e42fee00000p-1, Ln2Lo = 0x1.a39ef35793c76p-33;
constexpr double InvLn2 = 1.4426950408889634;

} // namespace vecmath_detail

// atan(x) [rad]; atan(+-0) = +-0, atan(+-inf) = +-pi/2.
inline double VecMath_Atan(double x)
{
    using namespace vecmath_detail;
    const double a = std::fabs(x);
    // Small arguments, the common case, need no division.
    double t = a, baseHi = 0.0, baseLo = 0.0;
    if (a > Tan3Pi8) {
        t = -1.0 / a;
        baseHi = Pio2Hi;
        baseLo = Pio2Lo;
    } else if (a > Tan1Pi8) {
        t = (a - 1.0) / (a + 1.0);
        baseHi = Pio4Hi;
        baseLo = Pio4Lo;
    }
    const double z = t * t;
    double p;
    poly(z, AtanCoef, &p);
    return std::copysign(baseHi + (t + (t * z * p + baseLo)), x);
}
// *s = sin(x), *c = cos(x); sin keeps the sign of a zero.
inline void VecMath_SinCos(double x, double *s, double *c)
{
    using namespace vecmath_detail;
    if (!(std::fabs(x) <= VecMath_SinCosLimit)) { // huge, infinite or NaN
        *s = std::sin(x);
        *c = std::cos(x);
        return;
    }
    const double shifted = x * TwoByPi + RoundShift;
    const double k = shifted - RoundShift;
    int64_t q;
    std::memcpy(&q, &shifted, sizeof q);
    const double r = ((x - k * Pio2Cw1) - k * Pio2Cw2) - k * Pio2Cw3;
    const double z = r * r;
    double ps, pc;
    poly(z, SinCoef, &ps);
    poly(z, CosCoef, &pc);
    const double sr = std::copysign(std::fabs(r + r * z * ps), r);
    const double cr = 1.0 - 0.5 * z + z * z * pc;
    const bool swap = q & 1;
    const double vs = swap ? cr : sr, vc = swap ? sr : cr;
    *s = q & 2 ? -vs : vs;
    *c = (q + 1) & 2 ? -vc : vc;
}
// The sine and the cosine of VecMath_SinCos alone.
inline double VecMath_Sin(double x)
{
    double s, c;
    VecMath_SinCos(x, &s, &c);
    return s;
}
inline double VecMath_Cos(double x)
{
    double s, c;
    VecMath_SinCos(x, &s, &c);
    return c;
}
// atan2(y, x) for finite arguments with x != 0 through the one-value arc tangent (within 3 ulp
// of the C library); the C library's own for the rest (signed zeros, infinities, NaN).
inline double VecMath_Atan2(double y, double x)
{
    using namespace vecmath_detail;
    if (!(x > 0.0 || x < 0.0) || !(std::fabs(y) <= DBL_MAX) || !(std::fabs(x) <= DBL_MAX))
        return std::atan2(y, x);
    const double a = VecMath_Atan(y / x);
    if (x > 0.0) return a;
    // Left half plane: half a turn towards the sign of y.
    return std::signbit(y) ? (a - 2 * Pio2Lo) - 2 * Pio2Hi : (a + 2 * Pio2Lo) + 2 * Pio2Hi;
}
// acos and asin of |x| <= 1 as arc tangents of sqrt((1 - x)(1 + x)), which keeps its accuracy
// near |x| = 1; the C library's outside that range and for NaN.
inline double VecMath_Acos(double x)
{
    if (!(std::fabs(x) <= 1.0)) return std::acos(x);
    if (x == 0.0) return vecmath_detail::Pio2Hi + vecmath_detail::Pio2Lo;
    return VecMath_Atan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
}
inline double VecMath_Asin(double x)
{
    if (!(std::fabs(x) <= 1.0)) return std::asin(x);
    const double c = std::sqrt((1.0 - x) * (1.0 + x));
    return c == 0.0 ? std::copysign(vecmath_detail::Pio2Hi, x) : VecMath_Atan(x / c);
}

// exp(x) in scalar arithmetic (within 1 ulp of the C library); the C library's own where the
// result overflows, is denormal or zero, and for infinities and NaN.
inline double VecMath_Exp(double x)
{
    using namespace vecmath_detail;
    if (!(std::fabs(x) <= 708.0)) return std::exp(x);
    // x = k ln 2 + r with |r| <= ln(2)/2; exp(x) = 2^k exp(r).
    const double shifted = x * InvLn2 + RoundShift;
    const double k = shifted - RoundShift;
    const double r = (x - k * Ln2Hi) - k * Ln2Lo;
    double p;
    poly(r, ExpCoef, &p);
    const double er = 1.0 + (r + r * r * p);
    // 2^k from its exponent bits: |k| <= 1022 here.
    const uint64_t scaleBits = (uint64_t)((int64_t)k + 1023) << 52;
    double scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    return er * scale;
}
// log(x) in scalar arithmetic (within 1 ulp of the C library) for positive normal x; the C
// library's own for zero, negative, denormal and infinite arguments and NaN.
inline double VecMath_Log(double x)
{
    using namespace vecmath_detail;
    if (!(x >= DBL_MIN && x <= DBL_MAX)) return std::log(x);
    // x = 2^e m with sqrt(1/2) <= m < sqrt(2): subtracting the bits of sqrt(1/2) leaves e in the
    // exponent field.
    uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    const int64_t e = (int64_t)(u - 0x3fe6a09e667f3bcdULL) >> 52;
    const uint64_t mb = u - ((uint64_t)e << 52);
    double m;
    std::memcpy(&m, &mb, sizeof m);
    // log(m) = log((1 + s) / (1 - s)) with s = f / (2 + f), f = m - 1 (exact): f - f^2/2 plus
    // s (f^2/2 + R), R = 2/3 s^2 + 2/5 s^4 + ...
    const double f = m - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    double p;
    poly(z, LogCoef, &p);
    const double R = z * (2.0 / 3 + z * p);
    const double hfsq = 0.5 * f * f;
    const double k = (double)e;
    return k * Ln2Hi - ((hfsq - (s * (hfsq + R) + k * Ln2Lo)) - f);
}

namespace vecmath_detail {

// Two doubles side by side in one register (on x86-64 SSE2, which every such processor has),
// each lane worked on as a double is: the same sums and products in the same order, so that a
// lane gives the very bits of the one-value form.
typedef double tPair __attribute__((vector_size(16)));

} // namespace vecmath_detail

// ---- bicubic cells ----

// A two-axis cubic cell of single-precision coefficients at (t, u): q[4 g + j] is the
// coefficient of u^(3-g) t^(3-j), so that row g is a cubic P_g in t and the value the cubic in u
// with the coefficients P_0 .. P_3. *z the value, *zt and *zu its derivatives along t and u.
inline void VecMath_Bicubic(const float q[16], double t, double u, double *z, double *zt,
                            double *zu)
{
    double P[4], dP[4];
    for (int g = 0; g < 4; g++) {
        const double q0 = q[4 * g], q1 = q[4 * g + 1], q2 = q[4 * g + 2], q3 = q[4 * g + 3];
        P[g] = ((q0 * t + q1) * t + q2) * t + q3;
        dP[g] = (3 * q0 * t + 2 * q1) * t + q2;
    }
    *z = ((P[0] * u + P[1]) * u + P[2]) * u + P[3];
    *zt = ((dP[0] * u + dP[1]) * u + dP[2]) * u + dP[3];
    *zu = (3 * P[0] * u + 2 * P[1]) * u + P[2];
}

// VecMath_Bicubic of the cells a and b at the same (t, u), side by side, bit for bit: z[0],
// zt[0], zu[0] those of a, z[1], zt[1], zu[1] those of b.
inline void VecMath_BicubicPair(const float a[16], const float b[16], double t, double u,
                                double z[2], double zt[2], double zu[2])
{
    using namespace vecmath_detail;
    const tPair tv = {t, t}, uv = {u, u};
    tPair P[4], dP[4];
    for (int g = 0; g < 4; g++) {
        const tPair q0 = {a[4 * g], b[4 * g]}, q1 = {a[4 * g + 1], b[4 * g + 1]};
        const tPair q2 = {a[4 * g + 2], b[4 * g + 2]}, q3 = {a[4 * g + 3], b[4 * g + 3]};
        P[g] = ((q0 * tv + q1) * tv + q2) * tv + q3;
        dP[g] = (3.0 * q0 * tv + 2.0 * q1) * tv + q2;
    }
    const tPair zv = ((P[0] * uv + P[1]) * uv + P[2]) * uv + P[3];
    const tPair ztv = ((dP[0] * uv + dP[1]) * uv + dP[2]) * uv + dP[3];
    const tPair zuv = (3.0 * P[0] * uv + 2.0 * P[1]) * uv + P[2];
    for (int i = 0; i < 2; i++) z[i] = zv[i], zt[i] = ztv[i], zu[i] = zuv[i];
}

// ---- two lanes ----
// The functions above on two doubles side by side (tVecMathD2), each lane bit for bit the
// one-value form, and the few steps that let one model text serve a double and a pair alike:
// a comparison of pairs gives a mask (tVecMathM2: all bits set in a lane where it holds), which
// VecMath_Select, VecMath_Any and VecMath_All read as a bool is read for doubles. The branches
// of the one-value forms become selections: a pair takes every range's steps.

typedef double tVecMathD2 __attribute__((vector_size(16)));
typedef int64_t tVecMathM2 __attribute__((vector_size(16)));

namespace vecmath_detail {

typedef uint64_t tBits2 __attribute__((vector_size(16)));

inline tBits2 bitsOf(tVecMathD2 x)
{
    return (tBits2)x;
}
inline tVecMathD2 ofBits(tBits2 b)
{
    return (tVecMathD2)b;
}

// The lanes of x where m is set, those of y elsewhere.
inline tVecMathD2 select(tVecMathM2 m, tVecMathD2 x, tVecMathD2 y)
{
    const tBits2 mb = (tBits2)m;
    return ofBits((bitsOf(x) & mb) | (bitsOf(y) & ~mb));
}
// x where m is set, +0 elsewhere.
inline tVecMathD2 where(tVecMathM2 m, tVecMathD2 x)
{
    return ofBits(bitsOf(x) & (tBits2)m);
}
inline int lanesSet(tVecMathM2 m)
{
    return _mm_movemask_pd((__m128d)m);
}

// A constant of equal lanes is built by the compiler from its scalar (a load and a shuffle at
// every use); the constants of the pair forms are read from tables in memory instead, one load
// or an operand of the step that takes them. The empty statement hides the table's contents.
template <class T>
inline const T *opaque(const T *p)
{
    __asm__("" : "+r"(p));
    return p;
}
constexpr tVecMathD2 both(double c)
{
    return tVecMathD2{c, c};
}
template <int n>
struct tPairs {
    tVecMathD2 c[n];
};
template <int n>
constexpr tPairs<n> pairsOf(const double (&c)[n])
{
    tPairs<n> t{};
    for (int i = 0; i < n; i++) t.c[i] = both(c[i]);
    return t;
}
constexpr uint64_t SignBit = 0x8000000000000000ULL;
constexpr double bitsAsDouble(uint64_t b)
{
    return __builtin_bit_cast(double, b);
}

struct tAtanPairs {
    tVecMathD2 abs, sign, one, minusOne, tan1, tan3, pio2Hi, pio2Lo, pio4Hi, pio4Lo;
    tPairs<11> coef;
};
inline constexpr tAtanPairs AtanPairs = {
    both(bitsAsDouble(~SignBit)), both(bitsAsDouble(SignBit)), both(1.0), both(-1.0),
    both(Tan1Pi8), both(Tan3Pi8), both(Pio2Hi), both(Pio2Lo), both(Pio4Hi), both(Pio4Lo),
    pairsOf(AtanCoef)};

struct tSinCosPairs {
    tVecMathD2 abs, sign, twoByPi, roundShift, cw1, cw2, cw3, one, half, limit;
    tPairs<6> sinCoef, cosCoef;
};
inline constexpr tSinCosPairs SinCosPairs = {
    both(bitsAsDouble(~SignBit)), both(bitsAsDouble(SignBit)), both(TwoByPi), both(RoundShift),
    both(Pio2Cw1), both(Pio2Cw2), both(Pio2Cw3), both(1.0), both(0.5), both(VecMath_SinCosLimit),
    pairsOf(SinCoef), pairsOf(CosCoef)};

struct tExpLogPairs {
    tVecMathD2 abs, invLn2, roundShift, ln2Hi, ln2Lo, one, two, half, twoThirds, expLimit, min, max;
    tPairs<12> expCoef;
    tPairs<9> logCoef;
};
inline constexpr tExpLogPairs ExpLogPairs = {
    both(bitsAsDouble(~SignBit)), both(InvLn2), both(RoundShift), both(Ln2Hi), both(Ln2Lo),
    both(1.0), both(2.0), both(0.5), both(2.0 / 3), both(708.0), both(DBL_MIN), both(DBL_MAX),
    pairsOf(ExpCoef), pairsOf(LogCoef)};

} // namespace vecmath_detail

// Lane forms of the plain steps, for doubles and pairs alike.
inline double VecMath_Select(bool m, double x, double y)
{
    return m ? x : y;
}
inline tVecMathD2 VecMath_Select(tVecMathM2 m, tVecMathD2 x, tVecMathD2 y)
{
    return vecmath_detail::select(m, x, y);
}
inline bool VecMath_Any(bool m)
{
    return m;
}
inline bool VecMath_Any(tVecMathM2 m)
{
    return vecmath_detail::lanesSet(m) != 0;
}
inline bool VecMath_All(bool m)
{
    return m;
}
inline bool VecMath_All(tVecMathM2 m)
{
    return vecmath_detail::lanesSet(m) == 3;
}
inline double VecMath_Abs(double x)
{
    return std::fabs(x);
}
inline tVecMathD2 VecMath_Abs(tVecMathD2 x)
{
    using namespace vecmath_detail;
    return ofBits(bitsOf(x) & bitsOf(opaque(&AtanPairs)->abs));
}
inline double VecMath_Sqrt(double x)
{
    return std::sqrt(x);
}
inline tVecMathD2 VecMath_Sqrt(tVecMathD2 x)
{
    return (tVecMathD2)_mm_sqrt_pd((__m128d)x);
}
// std::min and std::max of each lane: the first argument where the two compare unordered.
inline double VecMath_Min(double a, double b)
{
    return b < a ? b : a;
}
inline tVecMathD2 VecMath_Min(tVecMathD2 a, tVecMathD2 b)
{
    return vecmath_detail::select(b < a, b, a);
}
inline double VecMath_Max(double a, double b)
{
    return a < b ? b : a;
}
inline tVecMathD2 VecMath_Max(tVecMathD2 a, tVecMathD2 b)
{
    return vecmath_detail::select(a < b, b, a);
}
// f of each lane alone: the C library's functions where a model takes them.
template <class F>
inline double VecMath_Lanes(F f, double x)
{
    return f(x);
}
template <class F>
inline tVecMathD2 VecMath_Lanes(F f, tVecMathD2 x)
{
    return tVecMathD2{f(x[0]), f(x[1])};
}
template <class F>
inline double VecMath_Lanes(F f, double x, double y)
{
    return f(x, y);
}
template <class F>
inline tVecMathD2 VecMath_Lanes(F f, tVecMathD2 x, tVecMathD2 y)
{
    return tVecMathD2{f(x[0], y[0]), f(x[1], y[1])};
}

// VecMath_Atan of each lane: the three ranges' arguments taken by one division.
inline tVecMathD2 VecMath_Atan(tVecMathD2 x)
{
    using namespace vecmath_detail;
    const tAtanPairs &K = *opaque(&AtanPairs);
    const tVecMathD2 a = ofBits(bitsOf(x) & bitsOf(K.abs));
    const tVecMathM2 mid = a > K.tan1, big = a > K.tan3; // mid: beyond tan(pi/8), big too
    if (lanesSet(mid) == 0) {
        // Both below tan(pi/8) (or NaN), the common case: t = a / 1 = a, the bases 0, whose
        // additions change no sum (x + +0 is x, and -0 + +0 only becomes the +0 that t adds
        // alike).
        const tVecMathD2 z = a * a;
        tVecMathD2 p;
        poly(z, K.coef.c, &p);
        const tVecMathD2 r = a + a * z * p;
        return ofBits(bitsOf(r) | (bitsOf(x) & bitsOf(K.sign)));
    }
    // t = -1 / a beyond tan(3 pi/8), (a - 1) / (a + 1) beyond tan(pi/8), a / 1 (exact) below.
    const tVecMathD2 num = select(big, K.minusOne, a - where(mid, K.one));
    const tVecMathD2 den = select(big, a, K.one + where(mid, a));
    const tVecMathD2 t = num / den;
    // pi/2 beyond tan(3 pi/8) as pi/4 + pi/4 (exact), pi/4 beyond tan(pi/8), 0 below.
    const tVecMathD2 baseHi = where(mid, K.pio4Hi) + where(big, K.pio4Hi);
    const tVecMathD2 baseLo = where(mid, K.pio4Lo) + where(big, K.pio4Lo);
    const tVecMathD2 z = t * t;
    tVecMathD2 p;
    poly(z, K.coef.c, &p);
    // r is atan(|x|): +0, positive, or a NaN of a's clear sign bit; x's sign bit goes onto it.
    const tVecMathD2 r = baseHi + (t + (t * z * p + baseLo));
    return ofBits(bitsOf(r) | (bitsOf(x) & bitsOf(K.sign)));
}
namespace vecmath_detail {

// The lanes of far (bit i for lane i) beyond the reduction's range: the one-value form's, kept
// out of line so that the common path saves no registers for its calls.
__attribute__((noinline, cold)) inline void sinCosFar(tVecMathD2 x, int far, tVecMathD2 *s,
                                                     tVecMathD2 *c)
{
    for (int i = 0; i < 2; i++)
        if (far & (1 << i)) {
            double si, ci;
            VecMath_SinCos(x[i], &si, &ci);
            (*s)[i] = si;
            (*c)[i] = ci;
        }
}

} // namespace vecmath_detail

// VecMath_SinCos of each lane; a lane beyond the reduction's range takes the C library's.
inline void VecMath_SinCos(tVecMathD2 x, tVecMathD2 *s, tVecMathD2 *c)
{
    using namespace vecmath_detail;
    const tSinCosPairs &K = *opaque(&SinCosPairs);
    const tVecMathD2 shifted = x * K.twoByPi + K.roundShift;
    const tBits2 absBits = bitsOf(K.abs), signBits = bitsOf(K.sign);
    // The sine and cosine of the reduced argument r (|r| <= pi/4).
    const auto kernel = [&K, absBits, signBits](tVecMathD2 r, tVecMathD2 *sr, tVecMathD2 *cr) {
        const tVecMathD2 z = r * r;
        tVecMathD2 ps, pc;
        poly(z, K.sinCoef.c, &ps);
        poly(z, K.cosCoef.c, &pc);
        *sr = ofBits((bitsOf(r + r * z * ps) & absBits) | (bitsOf(r) & signBits));
        *cr = K.one - K.half * z + z * z * pc;
    };
    if (lanesSet((tVecMathM2)_mm_cmpneq_pd((__m128d)shifted, (__m128d)K.roundShift)) == 0) {
        // Both within +-pi/4, the common case: quadrant 0 (k = +0, so r = x exactly, a zero's
        // sign too), nothing swapped or turned. NaN and far lanes never come here.
        kernel(x, s, c);
        return;
    }
    const tVecMathD2 k = shifted - K.roundShift;
    const tBits2 q = bitsOf(shifted);
    const tVecMathD2 r = ((x - k * K.cw1) - k * K.cw2) - k * K.cw3;
    tVecMathD2 sr, cr;
    kernel(r, &sr, &cr);
    // Quadrant q: bit 0 swaps sine and cosine, bit 1 (of q + 1 for the cosine) turns the sign.
    const tVecMathM2 swap = -(tVecMathM2)(q & 1);
    *s = ofBits(bitsOf(select(swap, cr, sr)) ^ ((q & 2) << 62));
    *c = ofBits(bitsOf(select(swap, sr, cr)) ^ (((q + 1) & 2) << 62));
    const int far = lanesSet((tVecMathM2)_mm_cmpnle_pd((__m128d)ofBits(bitsOf(x) & absBits),
                                                        (__m128d)K.limit));
    if (far != 0) sinCosFar(x, far, s, c);
}
// VecMath_Sin and VecMath_Cos of each lane: within +-pi/4 in both lanes the one polynomial the
// value needs, else VecMath_SinCos's.
inline tVecMathD2 VecMath_Sin(tVecMathD2 x)
{
    using namespace vecmath_detail;
    const tSinCosPairs &K = *opaque(&SinCosPairs);
    const tVecMathD2 shifted = x * K.twoByPi + K.roundShift;
    if (lanesSet((tVecMathM2)_mm_cmpneq_pd((__m128d)shifted, (__m128d)K.roundShift)) == 0) {
        const tVecMathD2 z = x * x;
        tVecMathD2 ps;
        poly(z, K.sinCoef.c, &ps);
        return ofBits((bitsOf(x + x * z * ps) & bitsOf(K.abs)) | (bitsOf(x) & bitsOf(K.sign)));
    }
    tVecMathD2 s, c;
    VecMath_SinCos(x, &s, &c);
    return s;
}
inline tVecMathD2 VecMath_Cos(tVecMathD2 x)
{
    using namespace vecmath_detail;
    const tSinCosPairs &K = *opaque(&SinCosPairs);
    const tVecMathD2 shifted = x * K.twoByPi + K.roundShift;
    if (lanesSet((tVecMathM2)_mm_cmpneq_pd((__m128d)shifted, (__m128d)K.roundShift)) == 0) {
        const tVecMathD2 z = x * x;
        tVecMathD2 pc;
        poly(z, K.cosCoef.c, &pc);
        return K.one - K.half * z + z * z * pc;
    }
    tVecMathD2 s, c;
    VecMath_SinCos(x, &s, &c);
    return c;
}
// VecMath_Exp of each lane; a lane out of its range takes the C library's.
inline tVecMathD2 VecMath_Exp(tVecMathD2 x)
{
    using namespace vecmath_detail;
    const tExpLogPairs &K = *opaque(&ExpLogPairs);
    const tVecMathD2 shifted = x * K.invLn2 + K.roundShift;
    const tVecMathD2 k = shifted - K.roundShift;
    const tVecMathD2 r = (x - k * K.ln2Hi) - k * K.ln2Lo;
    tVecMathD2 p;
    poly(r, K.expCoef.c, &p);
    const tVecMathD2 er = K.one + (r + r * r * p);
    // 2^k from its exponent bits; k is the integer in the low bits of shifted.
    const tBits2 scaleBits = (bitsOf(shifted) - bitsOf(K.roundShift) + 1023) << 52;
    tVecMathD2 y = er * ofBits(scaleBits);
    const int out = lanesSet(!(ofBits(bitsOf(x) & bitsOf(K.abs)) <= K.expLimit));
    if (out != 0)
        for (int i = 0; i < 2; i++)
            if (out & (1 << i)) y[i] = std::exp(x[i]);
    return y;
}
// VecMath_Log of each lane; a lane out of its range takes the C library's.
inline tVecMathD2 VecMath_Log(tVecMathD2 x)
{
    using namespace vecmath_detail;
    const tExpLogPairs &K = *opaque(&ExpLogPairs);
    const tBits2 u = bitsOf(x);
    // The exponent e as the one-value form takes it (an arithmetic shift of the difference),
    // and as a double through the integer added to the bits of 1.5 * 2^52.
    const tBits2 d = (u - 0x3fe6a09e667f3bcdULL) >> 52;
    const tBits2 e = (d ^ 0x800) - 0x800; // sign-extended from the 12 bits left
    const tVecMathD2 m = ofBits(u - (e << 52));
    const tVecMathD2 k = ofBits(bitsOf(K.roundShift) + e) - K.roundShift;
    const tVecMathD2 f = m - K.one;
    const tVecMathD2 s = f / (K.two + f);
    const tVecMathD2 z = s * s;
    tVecMathD2 p;
    poly(z, K.logCoef.c, &p);
    const tVecMathD2 R = z * (K.twoThirds + z * p);
    const tVecMathD2 hfsq = K.half * f * f;
    tVecMathD2 y = k * K.ln2Hi - ((hfsq - (s * (hfsq + R) + k * K.ln2Lo)) - f);
    const int out = lanesSet(!((x >= K.min) & (x <= K.max)));
    if (out != 0)
        for (int i = 0; i < 2; i++)
            if (out & (1 << i)) y[i] = std::log(x[i]);
    return y;
}
