// Steering ratio of the rack kinds: the rack travel per steering-wheel radian from the vehicle
// data set, signed by the position sign. Set-up only (test-run start thread).
#include "vehicle/steer/Steering_Internal.h"

#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"

#include <cstdlib>

int getSteerRatio(tInfo *inf, double *ratio, int *ratioKind, tLinMap **trvlOfAng,
                  tLinMap **ratioOfAng, tLinMap **angOfTrvl, double posSign, const char *name)
{
    const char *key = "Steering.Rack2StWhl";
    *trvlOfAng = *ratioOfAng = *angOfTrvl = nullptr;
    *ratioKind = SteerRatio_Const;
    int n = 0;
    double *v = iGetTableOpt2(inf, key, nullptr, 1, &n);
    if (v == nullptr) {
        LogErrF(EC_Init, "%s: Missing steering ratio, key '%s'", name, key);
        return -1;
    }
    const double r = v[0];
    free(v);
    if (n == 1) {
        if (r != 0.0) {
            *ratio = posSign / r;
            return 0;
        }
        LogErrF(EC_Init,
                "%s: Steering ratio rack/wheel '%s' not defined or zero. No steering possible!",
                name, key);
        *ratio = 0.01 * posSign;
        return -2;
    }
    if (n <= 0 || n % 2 != 0) {
        LogErrF(EC_Init, "%s: Missing steering ratio, key '%s'", name, key);
        return -4;
    }
    // Ratios over the steering-wheel angle (travel maps) are not built yet: refused plainly
    // rather than run with one of their values.
    LogErrF(EC_Init, "%s: Steering ratio tables are not supported yet, key '%s'", name, key);
    return -3;
}
