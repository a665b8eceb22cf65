// What the model check's curve files share: the range keys of the model-check file (a list of
// at most two numbers over defaults) and the sweep spacing. Main thread; no state.
#pragma once

#include "core/rt/InfoUtils.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace mc_curves {

// The largest number of points of one sweep: more would hold the check for minutes.
constexpr int StepsMax = 10000;

// Range key: one number replaces only the low end, two both; more than maxNumbers leave the
// defaults (said by key, file and value), and of up to maxNumbers only the first two count. A
// value with a word that is no finite number is refused by key, file and value (counted).
inline void readRange(tInfo *inf, const char *key, double *low, double *high, int maxNumbers = 2)
{
    double v[2] = {*low, *high};
    const int n = iTextNumbers(iGetStrOpt(inf, key, ""), v, 2);
    if (n < 0 || !std::isfinite(v[0]) || (n >= 2 && !std::isfinite(v[1]))) {
        iValueError(inf, key, "Value '%s' is no list of numbers", iValueText(inf, key));
        return;
    }
    if (n > maxNumbers) {
        iValueWarn(inf, key, "Value '%s' holds %d numbers, at most %d: the defaults %g %g are used",
                   iValueText(inf, key), n, maxNumbers, *low, *high);
        return;
    }
    if (n < 1) return;
    *low = v[0];
    if (n >= 2) *high = v[1];
}

// A sweep's number of points under key (default def): a whole number from lo to StepsMax, else
// refused by key, file and value (counted, def kept; lo INT_MIN: the caller judges the low end).
inline long readSteps(tInfo *inf, const char *key, int def, int lo = 0)
{
    int n = def;
    if (iGetIntIn(inf, key, def, INT_MIN, INT_MAX, &n) <= 0) return n;
    if (n > StepsMax)
        iValueError(inf, key, "Value '%s' is beyond the limit of %d points", iValueText(inf, key),
                    StepsMax);
    else if (n < lo)
        iValueError(inf, key, "Value '%s' is below %d", iValueText(inf, key), lo);
    else
        return n;
    return def;
}

// Step of a sweep of n points over [low, high]: the whole span for fewer than two.
inline double spacing(double low, double high, long n)
{
    return n > 1 ? (high - low) / (double)(n - 1) : high - low;
}

} // namespace mc_curves
