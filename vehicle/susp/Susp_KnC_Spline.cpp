// Suspension: a wheel's kinematics from a vector-valued single-precision cubic spline of one or
// two arguments, all coordinates and their derivatives in one call. The first argument is held
// in the spline's range; beyond it the wheel travel and the spring, damper and buffer lengths
// continue along their tangent. Cycle thread; pure functions, nothing allocated.
#include "vehicle/susp/Susp.h"

#include "core/num/Sp.h"
#include "core/num/VecMath.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__GLIBC__)
#define SUSP_KIN_LANES 1
#include <immintrin.h>
#endif

namespace {

// Four single-precision coefficients of a cell row, widened to tVec4 in one step.
typedef float tVec4f __attribute__((vector_size(16)));

// Channels that continue linearly beyond the range of the first argument.
constexpr int Extrapolated[] = {SuspKin_tz, SuspKin_lSpring, SuspKin_lDamp, SuspKin_lBuf};

double hold(double x, double lo, double hi, double *excess)
{
    *excess = 0.0;
    if (x < lo) {
        *excess = x - lo;
        return lo;
    }
    if (x > hi) {
        *excess = x - hi;
        return hi;
    }
    return x;
}

} // namespace

int Car_SpVEvalKin(const tSpline_f *s, double x, double *val, double *dval)
{
    double e;
    x = hold(x, s->xMin, s->xMax, &e);
    double t;
    const int cell = s->Locate(s, x, &t);
    const int m = s->nz;
    const tSpCell_f *c = &s->Coeff[cell * m];
    for (int k = 0; k < m; k++) {
        const double p3 = c[k].c[0], p2 = c[k].c[1], p1 = c[k].c[2], p0 = c[k].c[3];
        val[k] = ((p3 * t + p2) * t + p1) * t + p0;
        dval[k] = (3 * p3 * t + 2 * p2) * t + p1;
        if (s->InvStep > 0) dval[k] *= s->InvStep;
    }
    if (e != 0.0)
        for (int k : Extrapolated) val[k] += dval[k] * e;
    return 0;
}

unsigned Car_SpV2DKinChannels(const tSpline2D_f *s)
{
    unsigned mask = 0;
    const int m = s->nz;
    for (int cell = 0; cell < s->nSeg1 * s->nSeg2; cell++)
        for (int k = 0; k < m && k < 32; k++)
            for (float c : s->Coeff[cell * m + k].c)
                if (c != 0.0f) mask |= 1u << k;
    return mask;
}

int Car_SpV2DEvalKin(const tSpline2D_f *s, double x1, double x2, double *val, double *dval1,
                     double *dval2)
{
    return Car_SpV2DEvalKinMask(s, x1, x2, val, dval1, dval2, ~0u);
}

VECMATH_CLONES int Car_SpV2DEvalKinMask(const tSpline2D_f *s, double x1, double x2, double *val,
                                        double *dval1, double *dval2, unsigned channels)
{
    double e, e2;
    x1 = hold(x1, s->x1Min, s->x1Max, &e);
    x2 = hold(x2, s->x2Min, s->x2Max, &e2); // nothing is extrapolated along x2
    double t, u;
    const int c1 = s->Locate1(s, x1, &t), c2 = s->Locate2(s, x2, &u);
    const int m = s->nz;
    const tSpCell2D_f *c = &s->Coeff[(c2 * s->nSeg1 + c1) * m];
    // A cell's coefficient q[4 g + j] belongs to u^(3-g) t^(3-j). Summed over g first, with the
    // powers of u (and their derivative) as factors, the four rows of a channel give two
    // vectors over j; their products with the powers of t (and their derivative) give value and
    // slopes. All of it in vector lanes, four j at a time: the cycle evaluates every mapped
    // wheel's channels here.
    const double t2 = t * t, u2 = u * u;
    const tVec4 T = {t2 * t, t2, t, 1.0}, dT = {3 * t2, 2 * t, 1.0, 0.0};
    const double U[4] = {u2 * u, u2, u, 1.0}, dU[3] = {3 * u2, 2 * u, 1.0};
    const double f1 = s->x1InvStep > 0 ? s->x1InvStep : 1.0, f2 = s->x2InvStep > 0 ? s->x2InvStep : 1.0;
    const auto sum = [](const tVec4 &a) { return (a[0] + a[1]) + (a[2] + a[3]); };
    for (int k = 0; k < m; k++) {
        if (k < 32 && (channels & (1u << k)) == 0) { // a channel that is zero everywhere
            val[k] = dval1[k] = dval2[k] = 0.0;
            continue;
        }
        tVec4 row[4];
        for (int g = 0; g < 4; g++) {
            tVec4f r;
            memcpy(&r, c[k].c + 4 * g, sizeof r);
            row[g] = __builtin_convertvector(r, tVec4);
        }
        const tVec4 byU = U[0] * row[0] + U[1] * row[1] + U[2] * row[2] + U[3] * row[3];
        const tVec4 bydU = dU[0] * row[0] + dU[1] * row[1] + dU[2] * row[2];
        val[k] = sum(byU * T);
        dval1[k] = sum(byU * dT) * f1;
        dval2[k] = sum(bydU * T) * f2;
    }
    if (e != 0.0)
        for (int k : Extrapolated) val[k] += dval1[k] * e;
    return 0;
}

// ---- the same with the channels side by side ----

namespace {

static_assert(SuspKin_n >= 4, "groups of four channels");

#ifdef SUSP_KIN_LANES

constexpr unsigned AllChannels = (1u << SuspKin_n) - 1;

// The layout is read by the processors the AVX2 and FMA build of Car_SpV2DEvalKinMask runs on;
// the loader's choice between its two builds follows the same test.
const bool LanesUsable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3") != 0;
}();

// A product kept apart from the sum it enters: that build multiplies its lanes in one step and
// adds the products after, never fusing one into the sum.
__attribute__((target("arch=x86-64-v3"), always_inline)) inline __m256d kept(__m256d v)
{
    asm("" : "+x"(v));
    return v;
}

// (a + b) + (c + d) of four products (or factors) kept apart.
__attribute__((target("arch=x86-64-v3"), always_inline)) inline __m256d pairs(__m256d a, __m256d b,
                                                                             __m256d c, __m256d d)
{
    return _mm256_add_pd(_mm256_add_pd(kept(a), kept(b)), _mm256_add_pd(kept(c), kept(d)));
}

// Values and slopes of the groups of l in cell q, with the operations of that build in its
// order: for each power j of t, byU = fma(q0, U0, q1 U1) fused with q2 U2, plus q3 (U3 = 1),
// and bydU = fma(q0, dU0, q1 dU1) + q2 (dU2 = 1), q_g the coefficient of u^(3-g) t^(3-j); then
// the products with the powers of t summed in pairs. Then the channels outside the set are 0,
// whatever the groups left there, and beyond the range of x1 (by e) the extrapolated channels
// follow the tangent, fused as there.
__attribute__((target("arch=x86-64-v3"))) void evalLanes(const tSpV2DKinLanes *l, const float *q,
                                                         double t, double u, double f1, double f2,
                                                         double e, double *val, double *dval1,
                                                         double *dval2)
{
    const double t2 = t * t, u2 = u * u;
    const __m256d U0 = _mm256_set1_pd(u2 * u), U1 = _mm256_set1_pd(u2), U2 = _mm256_set1_pd(u);
    const __m256d dU0 = _mm256_set1_pd(3 * u2), dU1 = _mm256_set1_pd(2 * u);
    const __m256d T0 = _mm256_set1_pd(t2 * t), T1 = _mm256_set1_pd(t2), T2 = _mm256_set1_pd(t);
    const __m256d dT0 = _mm256_set1_pd(3 * t2), dT1 = _mm256_set1_pd(2 * t);
    const __m256d Zero = _mm256_setzero_pd(), F1 = _mm256_set1_pd(f1), F2 = _mm256_set1_pd(f2);
    for (int g = 0; g < l->nGroup; g++, q += 64) {
        __m256d byU[4], bydU[4];
        for (int j = 0; j < 4; j++) {
            const __m256d r0 = _mm256_cvtps_pd(_mm_loadu_ps(q + 4 * j));
            const __m256d r1 = _mm256_cvtps_pd(_mm_loadu_ps(q + 4 * (4 + j)));
            const __m256d r2 = _mm256_cvtps_pd(_mm_loadu_ps(q + 4 * (8 + j)));
            const __m256d r3 = _mm256_cvtps_pd(_mm_loadu_ps(q + 4 * (12 + j)));
            byU[j] = _mm256_add_pd(
                _mm256_fmadd_pd(r2, U2, _mm256_fmadd_pd(r0, U0, kept(_mm256_mul_pd(r1, U1)))), r3);
            bydU[j] = _mm256_add_pd(_mm256_fmadd_pd(r0, dU0, kept(_mm256_mul_pd(r1, dU1))), r2);
        }
        const __m256d v = pairs(_mm256_mul_pd(byU[0], T0), _mm256_mul_pd(byU[1], T1),
                                _mm256_mul_pd(byU[2], T2), byU[3]);
        const __m256d d1 = _mm256_mul_pd(pairs(_mm256_mul_pd(byU[0], dT0),
                                               _mm256_mul_pd(byU[1], dT1), byU[2],
                                               _mm256_mul_pd(byU[3], Zero)),
                                         F1);
        const __m256d d2 = _mm256_mul_pd(pairs(_mm256_mul_pd(bydU[0], T0),
                                               _mm256_mul_pd(bydU[1], T1),
                                               _mm256_mul_pd(bydU[2], T2), bydU[3]),
                                         F2);
        const int k = l->First[g];
        _mm256_storeu_pd(val + k, v);
        _mm256_storeu_pd(dval1 + k, d1);
        _mm256_storeu_pd(dval2 + k, d2);
    }
    for (unsigned off = ~l->Channels & AllChannels; off != 0; off &= off - 1) {
        const int k = __builtin_ctz(off);
        val[k] = dval1[k] = dval2[k] = 0.0;
    }
    if (e != 0.0)
        for (int k : Extrapolated)
            val[k] = _mm_cvtsd_f64(
                _mm_fmadd_sd(_mm_set_sd(dval1[k]), _mm_set_sd(e), _mm_set_sd(val[k])));
}

#endif

} // namespace

tSpV2DKinLanes *Car_SpV2DKinLanes(const tSpline2D_f *s, unsigned channels)
{
#ifdef SUSP_KIN_LANES
    if (s == nullptr || s->nz != SuspKin_n || s->nSeg1 <= 0 || s->nSeg2 <= 0 ||
        s->Coeff == nullptr)
        return nullptr;
    auto *l = static_cast<tSpV2DKinLanes *>(calloc(1, sizeof(tSpV2DKinLanes)));
    if (l == nullptr) return nullptr;
    l->Channels = channels;
    // Groups from the first channel of the set to its last, the last group ending with the
    // last channel at most.
    const unsigned used = channels & AllChannels;
    if (used != 0) {
        const int lo = __builtin_ctz(used), hi = 31 - __builtin_clz(used);
        for (int first = lo;; first += 4) {
            l->First[l->nGroup++] = first + 4 <= SuspKin_n ? first : SuspKin_n - 4;
            if (first + 4 > hi) break;
        }
    }
    const size_t cells = static_cast<size_t>(s->nSeg1) * s->nSeg2, block = l->nGroup * 64;
    l->Coef = static_cast<float *>(calloc(cells * block + 1, sizeof(float)));
    if (l->Coef == nullptr) {
        free(l);
        return nullptr;
    }
    for (size_t cell = 0; cell < cells; cell++)
        for (int g = 0; g < l->nGroup; g++)
            for (int i = 0; i < 16; i++)
                for (int c = 0; c < 4; c++)
                    l->Coef[cell * block + g * 64 + i * 4 + c] =
                        s->Coeff[cell * SuspKin_n + l->First[g] + c].c[i];
    return l;
#else
    (void)s;
    (void)channels;
    return nullptr;
#endif
}

void Car_SpV2DKinLanesDelete(tSpV2DKinLanes *l)
{
    if (l == nullptr) return;
    free(l->Coef);
    free(l);
}

int Car_SpV2DEvalKinLanes(const tSpline2D_f *s, const tSpV2DKinLanes *l, double x1, double x2,
                          double *val, double *dval1, double *dval2, unsigned channels)
{
#ifdef SUSP_KIN_LANES
    if (l == nullptr || l->Channels != channels || !LanesUsable || s->nz != SuspKin_n)
        return Car_SpV2DEvalKinMask(s, x1, x2, val, dval1, dval2, channels);
    double e, e2;
    x1 = hold(x1, s->x1Min, s->x1Max, &e);
    x2 = hold(x2, s->x2Min, s->x2Max, &e2); // nothing is extrapolated along x2
    double t, u;
    const int c1 = s->Locate1(s, x1, &t), c2 = s->Locate2(s, x2, &u);
    const double f1 = s->x1InvStep > 0 ? s->x1InvStep : 1.0, f2 = s->x2InvStep > 0 ? s->x2InvStep : 1.0;
    evalLanes(l, l->Coef + static_cast<size_t>(c2 * s->nSeg1 + c1) * (l->nGroup * 64), t, u, f1,
              f2, e, val, dval1, dval2);
    return 0;
#else
    (void)l;
    return Car_SpV2DEvalKinMask(s, x1, x2, val, dval1, dval2, channels);
#endif
}
