// Built-in constants, variables and functions of the expression language (the table that fills
// the name table on first use), the per-call states of the functions that remember earlier
// evaluations, the special functions of the table, and the simulation information that the core
// and the maneuver layer hand to the language every cycle.
#include "core/expr/UDF_Internal.h"

#include "core/rt/Log.h"
#include "core/rt/SysTime.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Supplies the values and functions that compiled expressions refer to by address, through one
// table of name, kind, pointer and size. The host writes this record once per cycle; expressions
// read some fields directly as variables, while the filters and event latches read the time step
// and counters from it inside their code. Functions are either pure or take a state block as first
// argument, which belongs to one call in one expression. Such a block must begin as zero bytes,
// because the functions test their own valid, count or fired fields to recognise the first
// evaluation. The random generator and the text buffer of the print function are the exceptions:
// they are shared by all calls.
tUDFSimInfo udf_SimInfo = {0.001, 0, -1, 0.0, 0.0, -1, 0, -1, 0, -1, 0, -1, 0};

// ---- simulation information ----

void UDF_SetSimInfo0(double DeltaT)
{
    udf_SimInfo.DeltaT = DeltaT;
}

// A maneuver change counts as a step change too, so per-step latches restart with it.
static void updatePair(int32_t &man, int32_t &nMan, int32_t &step, int32_t &nStep, int manIdx,
                       int stepIdx)
{
    // The step counter rises even when the new maneuver starts at the same step index: going from
    // maneuver 2, step 5 to maneuver 3, step 5 raises both counters by one. Comparing step indices
    // alone would miss that change.
    if (manIdx != man) {
        man = manIdx;
        ++nMan;
        step = stepIdx;
        ++nStep;
    } else if (stepIdx != step) {
        step = stepIdx;
        ++nStep;
    }
}

// Meant to be called once per cycle, since every call advances cnt. After a reset cnt is -1, so
// the first call makes it 0. The stored indices are then -1 too, so a first maneuver index of 0
// already counts as a change and brings the maneuver and step counters from 0 to 1.
void UDF_SetSimInfo(double t, double s, int longManIdx, int longStepIdx, int latManIdx,
                    int latStepIdx)
{
    tUDFSimInfo &si = udf_SimInfo;
    ++si.cnt;
    si.t = t;
    si.s = s;
    updatePair(si.ManLong, si.nManLong, si.StepLong, si.nStepLong, longManIdx, longStepIdx);
    updatePair(si.ManLat, si.nManLat, si.StepLat, si.nStepLat, latManIdx, latStepIdx);
}

// Puts the record back to the state before the first cycle. ResetCount is raised rather than
// cleared, so a reader can notice a reset by comparing it, and DeltaT keeps its value. The
// per-call states of the functions are not touched here.
void UDF_ResetSimInfo(void)
{
    tUDFSimInfo &si = udf_SimInfo;
    ++si.ResetCount;
    si.cnt = -1;
    si.ManLong = si.StepLong = si.ManLat = si.StepLat = -1;
    si.nManLong = si.nStepLong = si.nManLat = si.nStepLat = 0;
    si.t = si.s = 0.0;
    udf_ResetSignalBudget();
}

namespace {

// ---- constants ----

double Const_g = 9.806;
double Const_e = M_E;
double Const_pi = M_PI;

// ---- stateless functions ----

double f_abs(double x)
{
    return std::fabs(x);
}
double f_ceil(double x)
{
    return std::ceil(x);
}
double f_floor(double x)
{
    return std::floor(x);
}
double f_sqrt(double x)
{
    return std::sqrt(x);
}
double f_exp(double x)
{
    return std::exp(x);
}
double f_sin(double x)
{
    return std::sin(x);
}
double f_cos(double x)
{
    return std::cos(x);
}
double f_tan(double x)
{
    return std::tan(x);
}
double f_asin(double x)
{
    return std::asin(x);
}
double f_acos(double x)
{
    return std::acos(x);
}
double f_atan(double x)
{
    return std::atan(x);
}
double f_sinh(double x)
{
    return std::sinh(x);
}
double f_cosh(double x)
{
    return std::cosh(x);
}
double f_tanh(double x)
{
    return std::tanh(x);
}
double f_ln(double x)
{
    return std::log(x);
}
double f_ln2(double x)
{
    return std::log(x) / std::log(2.0);
}
double f_ln10(double x)
{
    return std::log(x) / std::log(10.0);
}
double f_pow(double x, double y)
{
    return std::pow(x, y);
}
double f_atan2(double a, double b)
{
    return std::atan2(a, b);
}
double f_copysign(double x, double y)
{
    return std::copysign(x, y);
}
double f_trunc(double x)
{
    return std::trunc(x);
}
double f_fract(double x)
{
    // From 2^52 on a double has no fractional bits, so the result is a zero with the sign of x.
    // The test also catches infinity, where the subtraction below would give NaN. Below the limit
    // the sign is kept as well: -2.75 gives -0.75.
    if (std::fabs(x) >= 4503599627370496.0) return std::copysign(0.0, x); // 2^52
    return x - std::trunc(x);
}
double roundHalfAway(double x)
{
    // Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3.
    return x >= 0.0 ? std::floor(x + 0.5) : std::ceil(x - 0.5);
}
double f_round(double x)
{
    return roundHalfAway(x);
}
double f_round2(double x, double q)
{
    // Rounds to the nearest multiple of q: 7.3 with q = 0.5 becomes 14.6 steps, rounded to 15,
    // which gives 7.5.
    return q * roundHalfAway(x / q);
}
double f_sgn(double x)
{
    return x > 0.0 ? 1.0 : x < 0.0 ? -1.0 : 0.0;
}
double f_modfloor(double x, double m)
{
    double r = std::fmod(x, m);
    // fmod keeps the sign of x, so a negative remainder is shifted up by |m|: -1 with m = 3 gives
    // -1, then 2. The second fmod is needed for exact multiples, where the shifted value is m
    // itself and must become 0. The result is not negative, whatever the sign of m.
    if (x < 0.0) r = std::fmod(r + std::fabs(m), m);
    return r;
}
double f_deltamod(double a, double b, double m)
{
    // Signed shortest way from b to a on a circle of length m. For a = 350, b = 10, m = 360: 340 +
    // 180 = 520, modulo 360 is 160, minus 180 gives -20. The two branches keep the argument of
    // fmod from going negative for a positive m. Points exactly opposite give -m/2 here and +m/2
    // in the other branch.
    if (a >= b) return std::fmod(a - b + m / 2, m) - m / 2;
    return m / 2 - std::fmod(b - a + m / 2, m);
}
double f_distmod(double a, double b, double m)
{
    return std::fabs(f_deltamod(a, b, m));
}
// Each step keeps the new argument only when it is smaller (larger), so later NaNs are ignored.
double f_min2(double a, double b)
{
    return b < a ? b : a;
}
double f_min3(double a, double b, double c)
{
    return f_min2(f_min2(a, b), c);
}
double f_minN(double *x, int n)
{
    // Starting from x[0] requires at least one argument. A NaN in this first place stays to the
    // end, as comparisons with it are false.
    double r = x[0];
    for (int i = 1; i < n; ++i)
        if (x[i] < r) r = x[i];
    return r;
}
double f_max2(double a, double b)
{
    return b > a ? b : a;
}
double f_max3(double a, double b, double c)
{
    return f_max2(f_max2(a, b), c);
}
double f_maxN(double *x, int n)
{
    double r = x[0];
    for (int i = 1; i < n; ++i)
        if (x[i] > r) r = x[i];
    return r;
}
double f_clamp(double x, double lo, double hi)
{
    // The lower limit is tested first, so it wins for x below it even when the limits are swapped:
    // 5 with limits 10 and 0 gives 10. A NaN fails both tests and is passed through.
    return x < lo ? lo : hi < x ? hi : x;
}
double f_mix(double a, double b, double t)
{
    // t is limited to 0..1, and the ends return a or b exactly, without rounding and without
    // touching the other value, which may be infinite or NaN. In between, a = 10, b = 20, t = 0.25
    // gives 5 + 7.5 = 12.5.
    if (t <= 0.0) return a;
    if (t >= 1.0) return b;
    return b * t + (1.0 - t) * a;
}
double f_len2(double x, double y)
{
    return std::sqrt(x * x + y * y);
}
double f_len3(double x, double y, double z)
{
    return std::sqrt(x * x + y * y + z * z);
}
double f_deg(double x)
{
    return x * (180.0 / M_PI);
}
double f_rad(double x)
{
    return x * (M_PI / 180.0);
}
double f_time1970()
{
    return (double)SysGetTime1970();
}

// The language's own generator (values 0..32767), never seeded, so each program run draws the
// same sequence independently of other users of the C library's generator.
uint32_t RandState = 1;
int nextRand()
{
    // The unsigned product wraps modulo 2^32, which is part of the generator. Only bits 16 to 30
    // are returned, because the low bits of such a generator repeat after short periods. From
    // state 1 the first draw is 16838. All random functions advance this one state, so an added
    // call shifts the numbers that later calls see.
    RandState = RandState * 1103515245u + 12345u;
    return (int)((RandState >> 16) & 0x7fff);
}
double f_rand0()
{
    return nextRand() / 32767.0;
}
double f_rand2(double a, double b)
{
    // The divisor is the largest draw, so both a and b can be reached.
    return a + nextRand() * (b - a) / 32767.0;
}
// An integer from a to b: the draw is spread over b + 1 - a equal parts of 0..32767.
double f_irand(double a, double b)
{
    // Dividing by 32768, one more than the largest draw, keeps the result from reaching b + 1. For
    // 1 to 6 the largest draw gives 1 + 5.9998, which floor turns into 6.
    return std::floor(a + nextRand() * (b + 1.0 - a) / 32768.0);
}

// ---- functions with a per-call state ----

struct sPrev {
    double prev;
    int valid;
};
// History of one call. The size is a power of two so that positions wrap with & 1023, which also
// works for negative differences: position 2 minus 3 is -1, and that becomes 1023. Changing the
// size means changing each mask and the count limit with it.
struct sRing {
    double v[1024];
    int idx;   // next write position
    int count; // values stored, at most 1023
};
struct sMean {
    double sum;
    uint32_t count;
};
struct sPulse {
    double prev;
    int32_t remaining;
};
struct sHP {
    double prevIn, prevOut;
    int valid;
};
struct sDiffT {
    double prevX, prevT;
    int valid;
};
struct sIntegral {
    double sum, prevT;
    int valid;
};
struct sDelta2 {
    double value;
    int started, done;
};
struct sLatch {
    double value;
    int latched;
};
struct sLatch2 {
    double value;
    uint8_t held;
};
struct sChangeN {
    double prev[UDF_MaxArgs];
    int valid;
};
struct sFirst {
    uint32_t counter; // change counter at the last firing
    uint32_t lastCnt; // cycle counter at the last firing
    uint8_t fired;
};

// Whole evaluations k back from a count, for arguments that may be negative, huge or NaN.
int clampCount(double n, int limit)
{
    // Written as a negated comparison so that NaN also ends here and gives 0. The limit is tested
    // before the cast, because converting a double outside the int range is undefined. With limit
    // 5, 0.9 gives 0 and 7 gives 5.
    if (!(n >= 1.0)) return 0;
    return n >= limit ? limit : (int)n;
}

double f_hist0(void *st, double x)
{
    double *prev = (double *)st;
    // There is no valid flag here, so the first evaluation returns the initial content of the
    // state, unlike the variant below, which returns x itself the first time.
    double r = *prev;
    *prev = x;
    return r;
}
double f_hist1(void *st, double x)
{
    sPrev *s = (sPrev *)st;
    double r = s->valid ? s->prev : x;
    s->prev = x;
    s->valid = 1;
    return r;
}
double f_hist2(void *st, double x, double n)
{
    sRing *s = (sRing *)st;
    // Reads before x is stored, so n = 1 means the previous evaluation and n = 0 the current x.
    // The sign of n is ignored, and a distance beyond the stored history gives the oldest value
    // that can be reached.
    int k = clampCount(std::trunc(std::fabs(n)), s->count);
    double r = k == 0 ? x : s->v[(s->idx - k) & 1023];
    s->v[s->idx] = x;
    s->idx = (s->idx + 1) & 1023;
    if (s->count < 1023) ++s->count;
    return r;
}
double f_histmin(void *st, double x)
{
    sPrev *s = (sPrev *)st;
    // A NaN replaces nothing later on, but as the very first input it is stored and then stays,
    // since no comparison with it is true.
    if (!s->valid || x < s->prev) s->prev = x;
    s->valid = 1;
    return s->prev;
}
double f_histmax(void *st, double x)
{
    sPrev *s = (sPrev *)st;
    if (!s->valid || x > s->prev) s->prev = x;
    s->valid = 1;
    return s->prev;
}
// Mean of the last inputs, summed anew every call in blocks of 'block' partial sums.
template <int block>
double ringMean(void *st, double x, double n)
{
    sRing *s = (sRing *)st;
    s->v[s->idx] = x;
    s->idx = (s->idx + 1) & 1023;
    if (s->count < 1023) ++s->count;
    // x is already stored at this point, so the mean includes the current input: after 1, 2, 3, 4,
    // 5 with n = 3 it is (5 + 4 + 3) / 3 = 4. While fewer values exist, the mean covers those; n
    // below 1 or NaN returns x.
    int m = clampCount(std::trunc(n), s->count);
    if (m < 1) return x;
    double part[block] = {};
    int i = 0;
    // Full blocks go into separate partial sums and the rest into the first one: m = 10 with
    // blocks of 4 handles 8 values here and 2 in the next loop. The block size changes only the
    // order of additions, so avg and avg2 can differ in the last digits.
    for (; i + block <= m; i += block)
        for (int j = 0; j < block; ++j) part[j] += s->v[(s->idx - 1 - i - j) & 1023];
    for (; i < m; ++i) part[0] += s->v[(s->idx - 1 - i) & 1023];
    double sum = 0.0;
    for (int j = 0; j < block; ++j) sum += part[j];
    return sum / m;
}
double f_avg(void *st, double x, double n)
{
    return ringMean<4>(st, x, n);
}
double f_avg2(void *st, double x, double n)
{
    return ringMean<8>(st, x, n);
}
double f_expavg(void *st, double x, double a)
{
    sPrev *s = (sPrev *)st;
    // a is the weight of the new input: a stored 10, x = 20 and a = 0.25 give 5 + 7.5 = 12.5. The
    // first input is taken unweighted, so the average does not have to climb from 0.
    s->prev = s->valid ? a * x + (1.0 - a) * s->prev : x;
    s->valid = 1;
    return s->prev;
}
double f_mean1(void *st, double x)
{
    sMean *s = (sMean *)st;
    s->sum += x;
    ++s->count;
    return s->sum / s->count;
}
double f_mean2(void *st, double x, double cond)
{
    sMean *s = (sMean *)st;
    if (udf_True(cond)) {
        s->sum += x;
        ++s->count;
    }
    // While cond is false the mean so far is still returned, and 0 until a first value has been
    // accepted.
    return s->count > 0 ? s->sum / s->count : 0.0;
}
// Edge detectors: the previous input decides; 0 on the first call.
template <typename Test>
double edge(void *st, double x, Test test)
{
    sPrev *s = (sPrev *)st;
    double r = s->valid && test(x, s->prev) ? 1.0 : 0.0;
    // The input is stored whether or not an edge was found, so tests compare neighbouring
    // evaluations and not the value at the last edge. A ramp rising by 0.4 per evaluation
    // therefore never triggers a rise with threshold 1.
    s->prev = x;
    s->valid = 1;
    return r;
}
double f_rise1(void *st, double x)
{
    return edge(st, x, [](double v, double p) { return v > p; });
}
double f_rise2(void *st, double x, double d)
{
    // The threshold itself counts, so with d = 0 an unchanged input is reported too.
    return edge(st, x, [d](double v, double p) { return v >= p + d; });
}
double f_fall1(void *st, double x)
{
    return edge(st, x, [](double v, double p) { return v < p; });
}
double f_fall2(void *st, double x, double d)
{
    return edge(st, x, [d](double v, double p) { return v <= p - d; });
}
double f_change1(void *st, double x)
{
    // NaN differs from itself, so an input that stays NaN is reported as a change in each
    // evaluation after the first.
    return edge(st, x, [](double v, double p) { return v != p; });
}
double f_change2(void *st, double x, double d)
{
    return edge(st, x, [d](double v, double p) { return std::fabs(v - p) >= d; });
}
double f_changeN(void *st, double *x, int n)
{
    sChangeN *s = (sChangeN *)st;
    if (n > UDF_MaxArgs) n = UDF_MaxArgs;
    int changed = 0;
    for (int i = 0; i < n; ++i) {
        // Counts the changed arguments instead of returning just 0 or 1: from (1, 2, 3) to (1, 5,
        // 6) gives 2. The limit on n above keeps the index inside the state's array.
        if (s->valid && x[i] != s->prev[i]) ++changed;
        s->prev[i] = x[i];
    }
    s->valid = 1;
    return changed;
}
double f_pulse1(void *st, double x)
{
    double *prev = (double *)st;
    double r = (x != 0.0 && *prev == 0.0) ? 1.0 : 0.0;
    *prev = x;
    return r;
}
double f_pulse2(void *st, double x, double n)
{
    sPulse *s = (sPulse *)st;
    // An edge from zero to nonzero loads the number of evaluations that return 1, this one
    // included: n = 3 covers this and the next two, even if x falls back to zero. A new edge
    // during the pulse starts the count again. n below 1 or NaN gives a single evaluation.
    if (x != 0.0 && s->prev == 0.0) s->remaining = n >= 1.0 ? clampCount(n, INT32_MAX) : 1;
    s->prev = x;
    if (s->remaining > 0) {
        --s->remaining;
        return 1.0;
    }
    return 0.0;
}
double f_LP1(void *st, double x, double T)
{
    sPrev *s = (sPrev *)st;
    const double dt = udf_SimInfo.DeltaT;
    // First-order low pass that moves by the share dt / (T + dt) of the remaining distance: T =
    // 0.009 and dt = 0.001 move it by a tenth. The step is the cycle time, so T is only met when
    // the call is evaluated once in every cycle.
    s->prev = s->valid ? s->prev + dt / (T + dt) * (x - s->prev) : x;
    s->valid = 1;
    return s->prev;
}
double f_HP1(void *st, double x, double T)
{
    sHP *s = (sHP *)st;
    if (!s->valid) {
        s->prevIn = s->prevOut = x;
        s->valid = 1;
        return 0.0;
    }
    double y = (x - s->prevIn + s->prevOut) * T / (udf_SimInfo.DeltaT + T);
    s->prevIn = x;
    s->prevOut = y;
    return y;
}
double f_diff1(void *st, double x)
{
    sPrev *s = (sPrev *)st;
    double r = s->valid ? x - s->prev : 0.0;
    s->prev = x;
    s->valid = 1;
    return r;
}
double f_diff2(void *st, double x, double t)
{
    sDiffT *s = (sDiffT *)st;
    double r = 0.0;
    // Difference quotient over t: x from 2 to 5 while t goes from 1 to 1.5 gives 6. If t stands
    // still or runs backwards the result is 0, which avoids a division by zero, yet the new pair
    // is stored as the next reference.
    if (s->valid && t - s->prevT >= 1e-100) r = (x - s->prevX) / (t - s->prevT);
    s->prevX = x;
    s->prevT = t;
    s->valid = 1;
    return r;
}
double f_integral(void *st, double x, double t, double cond)
{
    sIntegral *s = (sIntegral *)st;
    // Adds the current x times the time since the previous evaluation: x = 4 over 0.5 adds 2. The
    // first evaluation only sets the start time. That time moves on even while cond is false, so a
    // pause is left out instead of being added in one piece afterwards.
    if (s->valid && udf_True(cond)) s->sum += x * (t - s->prevT);
    s->prevT = t;
    s->valid = 1;
    return s->sum;
}
double f_Delta2Ev(void *st, double x, double e1, double e2)
{
    sDelta2 *s = (sDelta2 *)st;
    // value first holds x at event e1 and later the difference at e2: 10 and then 25 give 15. An
    // e2 before e1 is ignored, both in the same evaluation give 0, and once done the result stays
    // fixed.
    if (!s->started && udf_True(e1)) {
        s->value = x;
        s->started = 1;
    }
    if (s->started && !s->done && udf_True(e2)) {
        s->value = x - s->value;
        s->done = 1;
    }
    return s->done ? s->value : 0.0;
}
double f_latch(void *st, double x, double cond)
{
    sLatch *s = (sLatch *)st;
    // Only the first true condition captures x; later ones change nothing. Before that the initial
    // content of the state is returned.
    if (!s->latched && udf_True(cond)) {
        s->value = x;
        s->latched = 1;
    }
    return s->value;
}
// Captures x when cond turns true and holds it while the held flag, the low 8 bits of
// trunc(cond), is not 0: a condition between -1 and 1 or a multiple of 256 (or NaN) captures x
// anew in every evaluation and so returns x.
double f_latch2(void *st, double x, double cond)
{
    sLatch2 *s = (sLatch2 *)st;
    if (!udf_True(cond)) {
        s->held = 0;
        return x;
    }
    if (!s->held) s->value = x;
    s->held = (uint8_t)udf_ToInt64(cond);
    return s->value;
}

// Event latches: counter selects the change counter of the maneuver layer (NULL: none).
double firstFire(sFirst *s, const int32_t *counter, bool cond, double n, int nArgs)
{
    const uint32_t c = counter != nullptr ? (uint32_t)*counter : 0u;
    const uint32_t cnt = (uint32_t)udf_SimInfo.cnt;
    // A change of the counter since the last firing arms the latch again, which gives one firing
    // per maneuver or step. Without a counter it stays fired, and only the cycle distance n can
    // release it.
    if (counter != nullptr && c != s->counter) s->fired = 0;
    bool fire;
    if (nArgs < 2)
        fire = cond && !s->fired;
    else
        fire = cond && (!s->fired || (double)(uint32_t)(cnt - s->lastCnt) > n);
    // With n given, a repeat needs more than n cycles since the last firing: fired at cycle 10
    // with n = 2, it stays silent at 12 and can fire at 13. The distance is taken in unsigned
    // arithmetic, so it survives a wrap of cnt. The state below is written only on a firing, so
    // suppressed evaluations do not extend the wait.
    if (!fire) return 0.0;
    s->fired = 1;
    s->counter = c;
    s->lastCnt = cnt;
    return 1.0;
}
// Generates the variants with no argument, with a condition, and with condition and cycle distance
// for one counter. The last number passed on is the argument count, which tells the latch whether
// n has a meaning.
#define FIRST_FUNCS(suffix, counter)                                                               \
    double f_first##suffix##0(void *st)                                                            \
    {                                                                                              \
        return firstFire((sFirst *)st, counter, true, 0, 0);                                       \
    }                                                                                              \
    double f_first##suffix##1(void *st, double c)                                                  \
    {                                                                                              \
        return firstFire((sFirst *)st, counter, udf_True(c), 0, 1);                                \
    }                                                                                              \
    double f_first##suffix##2(void *st, double c, double n)                                        \
    {                                                                                              \
        return firstFire((sFirst *)st, counter, udf_True(c), n, 2);                                \
    }
FIRST_FUNCS(, nullptr)
FIRST_FUNCS(_mlong, &udf_SimInfo.nManLong)
FIRST_FUNCS(_slong, &udf_SimInfo.nStepLong)
FIRST_FUNCS(_mlat, &udf_SimInfo.nManLat)
FIRST_FUNCS(_slat, &udf_SimInfo.nStepLat)

// ---- special functions of the table ----

double fx_select(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    if (cmd != UDFCmd_Eval) return 0.0;
    int n = desc->nArgs;
    double i = std::trunc(args[0].d);
    // The index counts from 0 and is limited to the available choices; NaN takes the first. For
    // select(i, a, b, c) n is 4, so 1.9 picks b, -3 picks a and 7 picks c.
    int k = !(i > 0.0) ? 0 : i > n - 2 ? n - 2 : (int)i;
    return args[1 + k].d;
}

// Numeric arguments are no texts and count nothing.
double fx_strlen(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    if (cmd != UDFCmd_Eval) return 0.0;
    size_t sum = 0;
    for (int i = 0; i < desc->nArgs; ++i)
        if (desc->ArgTypes[i] == 's' && args[i].s != nullptr) sum += strlen(args[i].s);
    return (double)sum;
}

// "<types>:" then " %7g" or " %7s" per argument, cut to size - 1 characters.
void doPrts(char *buf, int size, const tUDFFuncXDesc *desc, const tUDFArg *args)
{
    int len = snprintf(buf, (size_t)size, "%s:", desc->ArgTypes);
    // snprintf returns the length the full text would have had, so len can pass the end of the
    // buffer after a cut. This test then stops the loop before buf + len is used. Types "ds" with
    // 1.5 and "ab" give 19 characters: 3 for the prefix and 8 for each argument.
    for (int i = 0; i < desc->nArgs && len < size - 1; ++i) {
        int m = 0;
        if (desc->ArgTypes[i] == 'd')
            m = snprintf(buf + len, (size_t)(size - len), " %7g", args[i].d);
        else if (desc->ArgTypes[i] == 's')
            m = snprintf(buf + len, (size_t)(size - len), " %7s",
                         args[i].s != nullptr ? args[i].s : "");
        if (m > 0) len += m;
    }
    buf[size - 1] = '\0';
}

double fx_prtx(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    if (cmd != UDFCmd_Eval) return 0.0;
    char buf[1000];
    doPrts(buf, sizeof buf, desc, args);
    Log("PrtX:%s %s\n", desc->ArgTypes, buf);
    return 0.0;
}

const char *fx_prts(tUDFFuncXDesc *desc, int cmd, tUDFArg *args)
{
    // One buffer serves all calls of this function, so a returned text holds only until the next
    // call; a caller that needs two of them at once must copy the first.
    static char buf[201];
    if (cmd != UDFCmd_Eval) return nullptr;
    // The size includes the terminating zero: 50 leaves 49 characters, and a value of 0 or above
    // 200 falls back to 200, which leaves 199.
    int size = desc->Value > 0 && desc->Value <= 200 ? desc->Value : 200;
    doPrts(buf, size, desc, args);
    return buf;
}

template <typename F>
void *fp(F f)
{
    // Variables and functions share one pointer column, so the signature is lost here and the
    // compiler can no longer check it. Whoever calls through the pointer must cast back to the
    // exact type, which the row's kind and state size have to describe.
    return reinterpret_cast<void *>(f);
}

} // namespace

// ---- the table ----

#define STATE(t) (int)sizeof(t)

// The number added to UDFKind_Func0 must equal the count of double arguments, and a state size
// other than 0 means that the function takes the state pointer first. A name may have several rows
// for different argument counts, and several names may share one function, as mfirst does with
// first_slong. The row without a name ends the table and must stay last.
tUDFVarFunc StdVarFuncTable[] = {
    {"g", UDFKind_Const, &Const_g, 0, nullptr, nullptr},
    {"e", UDFKind_Const, &Const_e, 0, nullptr, nullptr},
    {"pi", UDFKind_Const, &Const_pi, 0, nullptr, nullptr},
    {"t", UDFKind_Var + UDFType_D, &udf_SimInfo.t, 0, nullptr, nullptr},
    {"s", UDFKind_Var + UDFType_D, &udf_SimInfo.s, 0, nullptr, nullptr},
    {"cnt", UDFKind_Var + UDFType_UL, &udf_SimInfo.cnt, 0, nullptr, nullptr},
    {"DeltaT", UDFKind_Var + UDFType_D, &udf_SimInfo.DeltaT, 0, nullptr, nullptr},

    {"abs", UDFKind_Func0 + 1, fp(f_abs), 0, nullptr, nullptr},
    {"ceil", UDFKind_Func0 + 1, fp(f_ceil), 0, nullptr, nullptr},
    {"floor", UDFKind_Func0 + 1, fp(f_floor), 0, nullptr, nullptr},
    {"sqrt", UDFKind_Func0 + 1, fp(f_sqrt), 0, nullptr, nullptr},
    {"exp", UDFKind_Func0 + 1, fp(f_exp), 0, nullptr, nullptr},
    {"sin", UDFKind_Func0 + 1, fp(f_sin), 0, nullptr, nullptr},
    {"cos", UDFKind_Func0 + 1, fp(f_cos), 0, nullptr, nullptr},
    {"tan", UDFKind_Func0 + 1, fp(f_tan), 0, nullptr, nullptr},
    {"asin", UDFKind_Func0 + 1, fp(f_asin), 0, nullptr, nullptr},
    {"acos", UDFKind_Func0 + 1, fp(f_acos), 0, nullptr, nullptr},
    {"atan", UDFKind_Func0 + 1, fp(f_atan), 0, nullptr, nullptr},
    {"sinh", UDFKind_Func0 + 1, fp(f_sinh), 0, nullptr, nullptr},
    {"cosh", UDFKind_Func0 + 1, fp(f_cosh), 0, nullptr, nullptr},
    {"tanh", UDFKind_Func0 + 1, fp(f_tanh), 0, nullptr, nullptr},
    {"ln", UDFKind_Func0 + 1, fp(f_ln), 0, nullptr, nullptr},
    {"ln2", UDFKind_Func0 + 1, fp(f_ln2), 0, nullptr, nullptr},
    {"ln10", UDFKind_Func0 + 1, fp(f_ln10), 0, nullptr, nullptr},
    {"pow", UDFKind_Func0 + 2, fp(f_pow), 0, nullptr, nullptr},
    {"atan", UDFKind_Func0 + 2, fp(f_atan2), 0, nullptr, nullptr},
    {"atan2", UDFKind_Func0 + 2, fp(f_atan2), 0, nullptr, nullptr},
    {"copysign", UDFKind_Func0 + 2, fp(f_copysign), 0, nullptr, nullptr},
    {"trunc", UDFKind_Func0 + 1, fp(f_trunc), 0, nullptr, nullptr},
    {"fract", UDFKind_Func0 + 1, fp(f_fract), 0, nullptr, nullptr},
    {"round", UDFKind_Func0 + 1, fp(f_round), 0, nullptr, nullptr},
    {"round", UDFKind_Func0 + 2, fp(f_round2), 0, nullptr, nullptr},
    {"sgn", UDFKind_Func0 + 1, fp(f_sgn), 0, nullptr, nullptr},
    {"modfloor", UDFKind_Func0 + 2, fp(f_modfloor), 0, nullptr, nullptr},
    {"deltamod", UDFKind_Func0 + 3, fp(f_deltamod), 0, nullptr, nullptr},
    {"distmod", UDFKind_Func0 + 3, fp(f_distmod), 0, nullptr, nullptr},
    {"min", UDFKind_Func0 + 2, fp(f_min2), 0, nullptr, nullptr},
    {"min", UDFKind_Func0 + 3, fp(f_min3), 0, nullptr, nullptr},
    {"min", UDFKind_FuncN, fp(f_minN), 0, nullptr, nullptr},
    {"max", UDFKind_Func0 + 2, fp(f_max2), 0, nullptr, nullptr},
    {"max", UDFKind_Func0 + 3, fp(f_max3), 0, nullptr, nullptr},
    {"max", UDFKind_FuncN, fp(f_maxN), 0, nullptr, nullptr},
    {"clamp", UDFKind_Func0 + 3, fp(f_clamp), 0, nullptr, nullptr},
    {"mix", UDFKind_Func0 + 3, fp(f_mix), 0, nullptr, nullptr},
    {"len", UDFKind_Func0 + 2, fp(f_len2), 0, nullptr, nullptr},
    {"len", UDFKind_Func0 + 3, fp(f_len3), 0, nullptr, nullptr},
    {"deg", UDFKind_Func0 + 1, fp(f_deg), 0, nullptr, nullptr},
    {"rad", UDFKind_Func0 + 1, fp(f_rad), 0, nullptr, nullptr},
    {"time1970", UDFKind_Func0, fp(f_time1970), 0, nullptr, nullptr},
    {"rand", UDFKind_Func0, fp(f_rand0), 0, nullptr, nullptr},
    {"random", UDFKind_Func0, fp(f_rand0), 0, nullptr, nullptr},
    {"rand", UDFKind_Func0 + 2, fp(f_rand2), 0, nullptr, nullptr},
    {"random", UDFKind_Func0 + 2, fp(f_rand2), 0, nullptr, nullptr},
    {"irand", UDFKind_Func0 + 2, fp(f_irand), 0, nullptr, nullptr},

    {"hist0", UDFKind_Func0 + 1, fp(f_hist0), STATE(double), nullptr, nullptr},
    {"hist", UDFKind_Func0 + 1, fp(f_hist1), STATE(sPrev), nullptr, nullptr},
    {"hist", UDFKind_Func0 + 2, fp(f_hist2), STATE(sRing), nullptr, nullptr},
    {"histmin", UDFKind_Func0 + 1, fp(f_histmin), STATE(sPrev), nullptr, nullptr},
    {"histmax", UDFKind_Func0 + 1, fp(f_histmax), STATE(sPrev), nullptr, nullptr},
    {"avg", UDFKind_Func0 + 2, fp(f_avg), STATE(sRing), nullptr, nullptr},
    {"avg2", UDFKind_Func0 + 2, fp(f_avg2), STATE(sRing), nullptr, nullptr},
    {"expavg", UDFKind_Func0 + 2, fp(f_expavg), STATE(sPrev), nullptr, nullptr},
    {"mean", UDFKind_Func0 + 1, fp(f_mean1), STATE(sMean), nullptr, nullptr},
    {"mean", UDFKind_Func0 + 2, fp(f_mean2), STATE(sMean), nullptr, nullptr},
    {"rise", UDFKind_Func0 + 1, fp(f_rise1), STATE(sPrev), nullptr, nullptr},
    {"rise", UDFKind_Func0 + 2, fp(f_rise2), STATE(sPrev), nullptr, nullptr},
    {"fall", UDFKind_Func0 + 1, fp(f_fall1), STATE(sPrev), nullptr, nullptr},
    {"fall", UDFKind_Func0 + 2, fp(f_fall2), STATE(sPrev), nullptr, nullptr},
    {"change", UDFKind_Func0 + 1, fp(f_change1), STATE(sPrev), nullptr, nullptr},
    {"change", UDFKind_Func0 + 2, fp(f_change2), STATE(sPrev), nullptr, nullptr},
    {"change", UDFKind_FuncN, fp(f_changeN), STATE(sChangeN), nullptr, nullptr},
    {"pulse", UDFKind_Func0 + 1, fp(f_pulse1), STATE(double), nullptr, nullptr},
    {"pulse", UDFKind_Func0 + 2, fp(f_pulse2), STATE(sPulse), nullptr, nullptr},
    {"LP1", UDFKind_Func0 + 2, fp(f_LP1), STATE(sPrev), nullptr, nullptr},
    {"HP1", UDFKind_Func0 + 2, fp(f_HP1), STATE(sHP), nullptr, nullptr},
    {"diff", UDFKind_Func0 + 1, fp(f_diff1), STATE(sPrev), nullptr, nullptr},
    {"diff", UDFKind_Func0 + 2, fp(f_diff2), STATE(sDiffT), nullptr, nullptr},
    {"integral", UDFKind_Func0 + 3, fp(f_integral), STATE(sIntegral), nullptr, nullptr},
    {"Integral", UDFKind_Func0 + 3, fp(f_integral), STATE(sIntegral), nullptr, nullptr},
    {"Delta2Ev", UDFKind_Func0 + 3, fp(f_Delta2Ev), STATE(sDelta2), nullptr, nullptr},
    {"latch", UDFKind_Func0 + 2, fp(f_latch), STATE(sLatch), nullptr, nullptr},
    {"latch2", UDFKind_Func0 + 2, fp(f_latch2), STATE(sLatch2), nullptr, nullptr},

    {"first", UDFKind_Func0, fp(f_first0), STATE(sFirst), nullptr, nullptr},
    {"first", UDFKind_Func0 + 1, fp(f_first1), STATE(sFirst), nullptr, nullptr},
    {"first", UDFKind_Func0 + 2, fp(f_first2), STATE(sFirst), nullptr, nullptr},
    {"first_mlong", UDFKind_Func0, fp(f_first_mlong0), STATE(sFirst), nullptr, nullptr},
    {"first_mlong", UDFKind_Func0 + 1, fp(f_first_mlong1), STATE(sFirst), nullptr, nullptr},
    {"first_mlong", UDFKind_Func0 + 2, fp(f_first_mlong2), STATE(sFirst), nullptr, nullptr},
    {"first_slong", UDFKind_Func0, fp(f_first_slong0), STATE(sFirst), nullptr, nullptr},
    {"first_slong", UDFKind_Func0 + 1, fp(f_first_slong1), STATE(sFirst), nullptr, nullptr},
    {"first_slong", UDFKind_Func0 + 2, fp(f_first_slong2), STATE(sFirst), nullptr, nullptr},
    {"first_mlat", UDFKind_Func0, fp(f_first_mlat0), STATE(sFirst), nullptr, nullptr},
    {"first_mlat", UDFKind_Func0 + 1, fp(f_first_mlat1), STATE(sFirst), nullptr, nullptr},
    {"first_mlat", UDFKind_Func0 + 2, fp(f_first_mlat2), STATE(sFirst), nullptr, nullptr},
    {"first_slat", UDFKind_Func0, fp(f_first_slat0), STATE(sFirst), nullptr, nullptr},
    {"first_slat", UDFKind_Func0 + 1, fp(f_first_slat1), STATE(sFirst), nullptr, nullptr},
    {"first_slat", UDFKind_Func0 + 2, fp(f_first_slat2), STATE(sFirst), nullptr, nullptr},
    {"mfirst", UDFKind_Func0, fp(f_first_slong0), STATE(sFirst), nullptr, nullptr},
    {"mfirst", UDFKind_Func0 + 1, fp(f_first_slong1), STATE(sFirst), nullptr, nullptr},
    {"mfirst", UDFKind_Func0 + 2, fp(f_first_slong2), STATE(sFirst), nullptr, nullptr},

    {"select", UDFKind_FuncX, fp(fx_select), 0, "ddd*", nullptr},
    {"strlen", UDFKind_FuncX, fp(fx_strlen), 0, "s*", nullptr},
    {"_prtx", UDFKind_FuncX, fp(fx_prtx), 0, "*", nullptr},
    {"_prts", UDFKind_SFuncX, fp(fx_prts), 0, "*", nullptr},
    {"_prts50", UDFKind_SFuncX, fp(fx_prts), 50, "*", nullptr},

    {nullptr, 0, nullptr, 0, nullptr, nullptr}};

// Adding or removing a row requires changing 105 as well; the extra 1 is the end row.
static_assert(sizeof(StdVarFuncTable) / sizeof(StdVarFuncTable[0]) == 105 + 1,
              "the built-in table holds 105 names");
