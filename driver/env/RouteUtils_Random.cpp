// Seeded random numbers of the route utilities: uniform and normal numbers and weighted index
// choice, each drawn from the caller's own state. Any thread; nothing allocated, no lock.
#include "driver/env/RouteUtils.h"

#include "sys/QOR_U8.h"

#include <cmath>

double RU_RAND(uint32_t *state)
{
    return rand_r(state) / 2147483647.0;
}

double RU_RANDRANGE(uint32_t *state, double lo, double hi)
{
    return lo + RU_RAND(state) * (hi - lo);
}

// Rational approximation of the normal quantile by Odeh and Evans (Applied Statistics algorithm
// AS 70), accurate to about 1.5e-8. Tails beyond q = 1e-19 are held at that point's value.
double RU_PROBIT(double p)
{
    static const double P[5] = {-0.322232431088, -1.0, -0.342242088547, -0.0204231210245,
                                -0.453642210148e-4};
    static const double Q[5] = {0.0993484626060, 0.588581570495, 0.531103462366, 0.103537752850,
                                0.38560700634e-2};
    const double q = p < 0.5 ? p : 1.0 - p;
    const double y = q > 1e-19 ? std::sqrt(-2.0 * std::log(q)) : std::sqrt(87.49823353377374);
    const double num = (((P[4] * y + P[3]) * y + P[2]) * y + P[1]) * y + P[0];
    const double den = (((Q[4] * y + Q[3]) * y + Q[2]) * y + Q[1]) * y + Q[0];
    const double z = y + num / den;
    return p < 0.5 ? -z : z;
}

double RU_NORM(uint32_t *state, double mean, double relSpread)
{
    return mean * (1.0 + relSpread * RU_PROBIT(RU_RAND(state)));
}

double RU_NORM_abs(uint32_t *state, double mean, double spread)
{
    return mean + spread * RU_PROBIT(RU_RAND(state));
}

int RU_GetIndexFromCDF(double *cdf, int n, uint32_t *state)
{
    if (n < 1 || cdf == nullptr) return -1;
    if (n == 1) return 0;
    const double total = cdf[n - 1];
    if (!(total > 0.0)) return 0; // no weight at all: nothing to choose from
    for (int i = 0; i < n; i++) cdf[i] /= total;
    const double u = RU_RAND(state);
    if (u <= 0.0) return 0;
    if (u >= 1.0) return n - 1;
    for (int i = 0; i < n; i++)
        if (u <= cdf[i]) return i;
    return 0;
}
