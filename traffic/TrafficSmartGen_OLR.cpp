// Smart traffic generator, operating range: how far the range reaches ahead of and behind the
// ego for its speed. Preparation side and simulation thread alike; pure arithmetic on the
// generator's parameters, nothing allocated.
#include "traffic/TrafficSmartGen_Internal.h"

#include <algorithm>

void getOLRPreviewDistance(const tSmartGenGlob *gen, double v, double *aheadMin, double *aheadMax,
                           double *behindMin, double *behindMax)
{
    const double *p = gen->preview;
    if (gen->olrMode == SGOLR_Time) {
        // The time preview takes the speed in km/h; the distance preview is its floor.
        const double kmh = 3.6 * v;
        *aheadMin = *behindMin = std::max(p[0] * kmh, p[1]);
        *aheadMax = *behindMax = std::max(p[0] * kmh * p[2], p[1] * p[3]);
        return;
    }
    // Distance modes: p[0] at rest, p[1] at 40 m/s, linear between, offset p[2] toward ahead.
    double d = p[0] + v * (p[1] - p[0]) / 40.0;
    d = d < p[0] ? p[0] : std::min(d, p[1]);
    *aheadMin = std::max(25.0, d + p[2]);
    *aheadMax = std::max(50.0, d * p[3] + p[2]);
    *behindMin = std::max(25.0, d - p[2]);
    *behindMax = std::max(50.0, d * p[3] - p[2]);
    *aheadMax = std::max(*aheadMax, *aheadMin + 25.0);
    *behindMax = std::max(*behindMax, *behindMin + 25.0);
}
