// Route utilities: what maneuvers, driver, traffic and sensors ask of the routes of the road,
// and the seeded random numbers with which traffic objects and the ego vehicle make their
// random choices. Called in the cycle or at test-run start, without locks or allocation.
#pragma once

#include <cstdint>

// ---- random numbers ----
// Every user owns its random state (an unsigned 32-bit number, seeded for example from its
// object number) and draws from it alone, so that its choices are reproducible and independent
// of all other users. The sequence is that of the C library's rand_r.

double RU_RAND(uint32_t *state);                             // uniform in [0, 1], both ends included
double RU_RANDRANGE(uint32_t *state, double lo, double hi);  // uniform lo + u (hi - lo)
double RU_PROBIT(double p);                                  // z with Phi(z) = p, within +-9.01
double RU_NORM(uint32_t *state, double mean, double relSpread); // normal, sigma = mean relSpread
double RU_NORM_abs(uint32_t *state, double mean, double spread); // normal, sigma = spread
// An index 0 .. n-1 drawn with the probabilities of the cumulative weights cdf[0 .. n-1]
// (non-decreasing, the last one the total), which are left divided by the total. n = 1 gives
// 0 without a draw; a total that is not positive gives 0, array and state untouched; -1 when
// n < 1 or cdf is NULL.
int RU_GetIndexFromCDF(double *cdf, int n, uint32_t *state);
