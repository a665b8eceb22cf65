// What the model check's curve files share: the range keys of the model-check file (a list of
// at most two numbers over defaults) and the sweep spacing. Main thread; no state.
#pragma once

#include "core/rt/InfoUtils.h"

#include <cstdlib>

namespace mc_curves {

// Range key: one number replaces only the low end, two both; more than maxNumbers leave the
// defaults, and of up to maxNumbers only the first two count.
inline void readRange(tInfo *inf, const char *key, double *low, double *high, int maxNumbers = 2)
{
    const char *s = iGetStrOpt(inf, key, "");
    double v[2] = {*low, *high};
    int n = 0;
    for (char *end = nullptr;; s = end) {
        const double x = std::strtod(s, &end);
        if (end == s) break;
        if (n < 2) v[n] = x;
        n++;
    }
    if (n < 1 || n > maxNumbers) return;
    *low = v[0];
    if (n >= 2) *high = v[1];
}

// Step of a sweep of n points over [low, high]: the whole span for fewer than two.
inline double spacing(double low, double high, long n)
{
    return n > 1 ? (high - low) / (double)(n - 1) : high - low;
}

} // namespace mc_curves
