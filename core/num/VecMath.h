// Arc tangent, sine and cosine of four doubles at once, for models that evaluate several
// independent curves per cycle (the Magic Formula tires). Within a few ulp of the C library over
// the whole range. Header only, so that the calls inline into the caller's loop; nothing here
// allocates or branches per lane, except the sine and cosine of arguments beyond
// VecMath_SinCosLimit, which go to the C library.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

// Four doubles in one value; the arithmetic operators act lane by lane. Compiled for AVX2 the
// value is one register, otherwise two SSE2 registers. Values of this type are passed only by
// reference here: passing them by value changes the calling convention between the two.
typedef double tVec4 __attribute__((vector_size(32)));
typedef int64_t tVec4Mask __attribute__((vector_size(32)));

// Beyond this magnitude the three-part reduction by pi/2 loses accuracy.
constexpr double VecMath_SinCosLimit = 65536.0;

namespace vecmath_detail {

constexpr int64_t SignBit = INT64_MIN;

// Polynomial *p = c[0] + c[1] z + ... + c[n-1] z^(n-1), in pairs so that its terms run side by
// side; T is tVec4 or double.
template <class T, int n>
inline void poly(const T &z, const double (&c)[n], T *p)
{
    T pair[(n + 1) / 2];
    for (int i = 0; i < n / 2; i++) pair[i] = c[2 * i] + c[2 * i + 1] * z;
    if (n % 2) pair[n / 2] = T{} + c[n - 1];
    int m = (n + 1) / 2;
    T zp = z * z;
    while (m > 1) {
        for (int i = 0; i < m / 2; i++) pair[i] = pair[2 * i] + pair[2 * i + 1] * zp;
        if (m % 2) pair[m / 2] = pair[m - 1];
        m = (m + 1) / 2;
        zp = zp * zp;
    }
    *p = pair[0];
}

// A constant in all four lanes, laid out in memory as such: the arithmetic takes it straight from
// there as an operand. Built from a scalar, GCC broadcasts each constant into a register once per
// call and, with more of them than registers, spills the broadcasts to the stack and reloads them.
struct alignas(32) Bcast4 {
    double v[4];
};
constexpr Bcast4 bcast4(double c)
{
    return Bcast4{{c, c, c, c}};
}
struct alignas(32) Bcast4Mask {
    int64_t v[4];
};
constexpr Bcast4Mask bcast4Mask(int64_t c)
{
    return Bcast4Mask{{c, c, c, c}};
}
template <int n> struct Bcast4Table {
    Bcast4 c[n];
};
template <int n> constexpr Bcast4Table<n> bcast4(const double (&c)[n])
{
    Bcast4Table<n> t{};
    for (int i = 0; i < n; i++) t.c[i] = bcast4(c[i]);
    return t;
}
inline void load4(const Bcast4 &b, tVec4 *v)
{
    std::memcpy(v, b.v, sizeof *v);
}
inline void load4(const Bcast4Mask &b, tVec4Mask *v)
{
    std::memcpy(v, b.v, sizeof *v);
}

// The same polynomial on four lanes with the coefficients taken from a table of four each: the
// same operations in the same order as above.
template <int n> inline void poly(const tVec4 &z, const Bcast4Table<n> &c, tVec4 *p)
{
    // Seen through an opaque pointer, the table's values cannot be folded back into constants
    // (which GCC would broadcast again).
    const Bcast4 *t = c.c;
    asm("" : "+r"(t));
    tVec4 pair[(n + 1) / 2], a, b;
    for (int i = 0; i < n / 2; i++) {
        load4(t[2 * i], &a);
        load4(t[2 * i + 1], &b);
        pair[i] = a + b * z;
    }
    if (n % 2) load4(t[n - 1], &pair[n / 2]); // 0 + c is c: the coefficients are not -0
    int m = (n + 1) / 2;
    tVec4 zp = z * z;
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

// The other constants of the four-lane functions, in the same form.
struct Vec4Consts {
    Bcast4 one, minusOne, half, tan1Pi8, tan3Pi8, pio2Hi, pio2Lo, pio4Hi, pio4Lo;
    Bcast4 twoByPi, roundShift, pio2Cw1, pio2Cw2, pio2Cw3, sinCosLimit;
    Bcast4Mask signBit, notSignBit, intOne, intTwo;
};
inline constexpr Vec4Consts Vec4K = {
    bcast4(1.0),       bcast4(-1.0),        bcast4(0.5),     bcast4(Tan1Pi8),
    bcast4(Tan3Pi8),   bcast4(Pio2Hi),      bcast4(Pio2Lo),  bcast4(Pio4Hi),
    bcast4(Pio4Lo),    bcast4(TwoByPi),     bcast4(RoundShift), bcast4(Pio2Cw1),
    bcast4(Pio2Cw2),   bcast4(Pio2Cw3),     bcast4(VecMath_SinCosLimit),
    bcast4Mask(SignBit), bcast4Mask(~SignBit), bcast4Mask(1), bcast4Mask(2),
};
// The table seen through an opaque pointer, so that its values are not folded back into
// constants (which GCC would broadcast again).
inline const Vec4Consts *vec4Consts()
{
    const Vec4Consts *k = &Vec4K;
    asm("" : "+r"(k));
    return k;
}

inline constexpr Bcast4Table<11> AtanCoef4 = bcast4(AtanCoef);
inline constexpr Bcast4Table<6> SinCoef4 = bcast4(SinCoef), CosCoef4 = bcast4(CosCoef);

} // namespace vecmath_detail

// Whether any lane of m is set. The two halves are or'ed first, so that two lanes instead of
// four are moved out of the vector registers.
inline bool Vec4_AnyLane(const tVec4Mask &m)
{
    typedef int64_t tHalf __attribute__((vector_size(16)));
    tHalf lo, hi;
    std::memcpy(&lo, &m, sizeof lo);
    std::memcpy(&hi, reinterpret_cast<const char *>(&m) + sizeof lo, sizeof hi);
    const tHalf o = lo | hi;
    return (o[0] | o[1]) != 0;
}

// y[i] = atan(x[i]) for the four lanes [rad]; atan(+-0) = +-0, atan(+-inf) = +-pi/2.
inline void Vec4_Atan(const double x[4], double y[4])
{
    using namespace vecmath_detail;
    tVec4 v;
    std::memcpy(&v, x, sizeof v);
    const Vec4Consts *K = vec4Consts();
    tVec4Mask signBit, notSignBit;
    load4(K->signBit, &signBit);
    load4(K->notSignBit, &notSignBit);
    const tVec4Mask sign = (tVec4Mask)v & signBit;
    const tVec4 a = (tVec4)((tVec4Mask)v & notSignBit);
    // atan(a) = base + atan(t) with |t| <= tan(pi/8): t = a, (a - 1) / (a + 1) or -1 / a.
    tVec4 one, minusOne, tan1Pi8, tan3Pi8, pio2Hi, pio2Lo, pio4Hi, pio4Lo;
    load4(K->one, &one);
    load4(K->minusOne, &minusOne);
    load4(K->tan1Pi8, &tan1Pi8);
    load4(K->tan3Pi8, &tan3Pi8);
    load4(K->pio2Hi, &pio2Hi);
    load4(K->pio2Lo, &pio2Lo);
    load4(K->pio4Hi, &pio4Hi);
    load4(K->pio4Lo, &pio4Lo);
    const tVec4 zero = {};
    const tVec4Mask big = a > tan3Pi8, mid = (a > tan1Pi8) & ~big;
    const tVec4 num = big ? minusOne : mid ? a - one : a;
    const tVec4 den = big ? a : mid ? a + one : one;
    const tVec4 baseHi = big ? pio2Hi : mid ? pio4Hi : zero;
    const tVec4 baseLo = big ? pio2Lo : mid ? pio4Lo : zero;
    const tVec4 t = num / den;
    const tVec4 z = t * t;
    tVec4 p;
    poly(z, AtanCoef4, &p);
    const tVec4 r = baseHi + (t + (t * z * p + baseLo));
    v = (tVec4)((tVec4Mask)r | sign);
    std::memcpy(y, &v, sizeof v);
}

// s[i] = sin(x[i]), c[i] = cos(x[i]) for the four lanes.
inline void Vec4_SinCos(const double x[4], double s[4], double c[4])
{
    using namespace vecmath_detail;
    tVec4 v;
    std::memcpy(&v, x, sizeof v);
    // x = k pi/2 + r with |r| <= pi/4; the quadrant k mod 4 picks and signs the two series.
    const Vec4Consts *K = vec4Consts();
    tVec4 one, half, twoByPi, roundShift, cw1, cw2, cw3, limit;
    load4(K->one, &one);
    load4(K->half, &half);
    load4(K->twoByPi, &twoByPi);
    load4(K->roundShift, &roundShift);
    load4(K->pio2Cw1, &cw1);
    load4(K->pio2Cw2, &cw2);
    load4(K->pio2Cw3, &cw3);
    load4(K->sinCosLimit, &limit);
    tVec4Mask signBit, notSignBit, intOne, intTwo;
    load4(K->signBit, &signBit);
    load4(K->notSignBit, &notSignBit);
    load4(K->intOne, &intOne);
    load4(K->intTwo, &intTwo);
    const tVec4 shifted = v * twoByPi + roundShift;
    const tVec4 k = shifted - roundShift;
    const tVec4Mask q = (tVec4Mask)shifted;
    const tVec4 r = ((v - k * cw1) - k * cw2) - k * cw3;
    const tVec4 z = r * r;
    tVec4 ps, pc;
    poly(z, SinCoef4, &ps);
    poly(z, CosCoef4, &pc);
    // sin(r) has the sign of r, zeros included.
    const tVec4 srAbs = r + r * z * ps;
    const tVec4 sr = (tVec4)(((tVec4Mask)srAbs & notSignBit) | ((tVec4Mask)r & signBit));
    const tVec4 cr = one - half * z + z * z * pc;
    const tVec4Mask swap = (q & intOne) != 0;
    const tVec4Mask sinNeg = (q & intTwo) << 62, cosNeg = ((q + intOne) & intTwo) << 62;
    const tVec4 vs = (tVec4)((tVec4Mask)(swap ? cr : sr) ^ sinNeg);
    const tVec4 vc = (tVec4)((tVec4Mask)(swap ? sr : cr) ^ cosNeg);
    std::memcpy(s, &vs, sizeof vs);
    std::memcpy(c, &vc, sizeof vc);
    // Huge, infinite or NaN lanes (rare): the C library's reduction.
    const tVec4Mask out = ~((tVec4)((tVec4Mask)v & notSignBit) <= limit);
    if (Vec4_AnyLane(out)) {
        for (int i = 0; i < 4; i++)
            if (out[i]) {
                s[i] = std::sin(x[i]);
                c[i] = std::cos(x[i]);
            }
    }
}

// The same arc tangent, sine and cosine for one value, in scalar arithmetic: where a model needs
// a single one in its cycle they cost a fraction of the C library's calls (and of four lanes in
// a build without AVX).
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
