// The subframe axle kinds' shared set-up: the configuration they state, the start solution's
// shared unknowns and the check of the subframe angles it leaves free. Test-run start only.
#include "vehicle/susp/Susp_KnC_SubframeAxle.h"

#include "core/rt/Log.h"
#include "vehicle/susp/SuspMBS_Utils.h"

#include <cmath>
#include <cstdio>

int SubframeAxle_Configure(tSuspKnC_CfgIF *cfg, const char *kind, int steered)
{
    cfg->DoubleSided = 1;
    cfg->FrcFrame = SuspFrcFrame_Fr1;
    cfg->Use_qSteer = steered ? 1 : 0;
    if (cfg->SuspNo % 2 != 0) {
        LogErrF(EC_Init,
                "%s model, Suspension module %d: the axle is built from its left wheel's "
                "suspension (an even number), not from the right one",
                kind, cfg->SuspNo);
        return -1;
    }
    return 0;
}

void SubframeAxle_StartVarsApply(const tSubframeStartVar *vars, int n, const double *v)
{
    for (int k = 0; k < n; k++) vars[k].b->l0[vars[k].comp] = v[vars[k].ix];
    for (int k = 0; k < n; k++) {
        bool first = true;
        for (int j = 0; j < k && first; j++) first = vars[j].b != vars[k].b;
        if (first) Bushing_Trl02FrBush(vars[k].b);
    }
}

int SubframeAxle_WishboneVars(tSubframeStartVar *out, int n, tBushing *f, tBushing *r, int b0)
{
    const tSubframeStartVar v[6] = {{f, 0, b0},     {r, 0, b0},     {f, 1, b0 + 1},
                                    {f, 2, b0 + 2}, {r, 1, b0 + 3}, {r, 2, b0 + 4}};
    for (const tSubframeStartVar &x : v) out[n++] = x;
    return n;
}

int SubframeAxle_CheckUnheldAngles(const char *kind, double raYaw, double raRoll)
{
    int n = 0;
    const struct {
        const char *name;
        double ra;
    } angles[] = {{"yaw (about z)", raYaw}, {"roll (about x)", raRoll}};
    for (const auto &a : angles)
        if (!(std::fabs(a.ra) <= MBSFrame_SolveTol)) {
            LogWarnF(EC_Init,
                     "%s model: the start condition leaves the subframe's %s unbalanced "
                     "(angular acceleration %g rad/s^2): the mounts' rest offsets cannot hold it",
                     kind, a.name, a.ra);
            n++;
        }
    return n;
}

// Values of each list one log line shows at most (the start solutions have fewer).
constexpr int SubframeAxle_MaxLogValues = 64;

void SubframeAxle_LogIteration(int iter, const double *x, const double *f, int n)
{
    // 14 characters a value at most ("%12g" and its space) for both lists, and the labels
    char buf[2 * SubframeAxle_MaxLogValues * 14 + 16];
    n = n < SubframeAxle_MaxLogValues ? n : SubframeAxle_MaxLogValues;
    int k = snprintf(buf, sizeof buf, "x:");
    for (int i = 0; i < n; i++) k += snprintf(buf + k, sizeof buf - k, " %12g", x[i]);
    k += snprintf(buf + k, sizeof buf - k, "   f:");
    for (int i = 0; i < n; i++) k += snprintf(buf + k, sizeof buf - k, " %12g", f[i]);
    Log("%3d: %s\n", iter, buf);
}
