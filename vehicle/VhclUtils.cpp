// Vehicle utilities: the tire's body added to a wheel body, the car simulation phase names, the
// outer-skin box reader and the idle search, which decelerates a body's nine velocities through a second-order filter
// towards zero so that the vehicle comes to rest smoothly at the end of a test run. (The input
// system's reference point is the body set-up's: vehicle/body/VhclRefPnt.)
#include "vehicle/VhclUtils.h"

#include "core/num/Bdy.h"
#include "core/num/Vec3.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/CarModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char *const PhaseNames[] = {"SP unknown",     "SP Init",         "SP PrepModel (KO)",
                                  "SP PrepModel",   "SP PrepWhlPlane", "SP PrepOrientation",
                                  "SP PrepWhlRoad", "SP Sim",          "SP End",
                                  "SP End IdleGet", "SP End IdleSet",  "SP Idle"};

void mul(double out[3], const double m[3][3], const double v[3])
{
    for (int i = 0; i < 3; i++) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

} // namespace

int Vhcl_Bdy_AddFromTirePrm(tInfo *inf, const char *prefix, tBdy *body)
{
    if (!body) return -1;
    if (!inf) return 0; // no tire parameters: no tire body
    tBdy tire;
    iGetBdyOpt(inf, prefix, &tire); // a malformed inertia is logged and counted by the reader
    if (tire.mass == 0) return 0;
    for (int i = 0; i < 3; i++) tire.pos[i] = body->pos[i];
    Bdy_Add(body, &tire);
    return 0;
}

const char *Vhcl_SimPhase_Str(int phase)
{
    return phase >= 0 && phase < (int)(sizeof PhaseNames / sizeof *PhaseNames) ? PhaseNames[phase]
                                                                               : "";
}

void Vehicle_GetIdle_GetParam(tInfo *inf, tVhclIdle *idle)
{
    *idle = tVhclIdle{};
    auto get = [inf](const char *key, double def, double factor) {
        double v = std::fabs(inf ? iGetDblOpt(inf, key, def) : def) * factor;
        return std::clamp(v, 0.1, 1e38);
    };
    idle->BodyDecel = get("GetIdle.BodyDecel", 4, 1);
    idle->RotVelDecel = get("GetIdle.RotVelDecel", 20, num::Deg2RadShort);
    idle->Limit.BodyVel = get("GetIdle.Limit.BodyVel", 500, 0.2777777777777778);
    idle->Limit.BodyAcc = get("GetIdle.Limit.BodyAcc", 100, 1);
    idle->Limit.RotVel = get("GetIdle.Limit.RotVel", 1000, num::Deg2RadShort);
    idle->Limit.RotAcc = get("GetIdle.Limit.RotAcc", 10000, num::Deg2RadShort);
}

int Vehicle_GetIdle_Calc(tFrameMotion *fr, tVhclIdle *idle, double dt)
{
    const double step = dt > 0 ? dt : SimCore.DeltaT;
    double *vel[9], *acc[9];
    for (int i = 0; i < 3; i++) {
        vel[i] = &fr->v_1[i], acc[i] = &fr->a_1[i];
        vel[3 + i] = &fr->omega_1[i], acc[3 + i] = &fr->alpha_1[i];
        vel[6 + i] = &fr->rv_zyx[i], acc[6 + i] = &fr->ra_zyx[i];
    }
    if (!idle->Initialized) {
        for (int i = 0; i < 9; i++) {
            const double d = i < 3 ? idle->BodyDecel : idle->RotVelDecel;
            idle->DOF[i].Done = 0;
            idle->DOF[i].Acc = *vel[i] < 0 ? d : -d;
            idle->DOF[i].y = *acc[i];
        }
        idle->Initialized = 1;
    }

    int all = 1;
    for (int i = 0; i < 9; i++) {
        auto &d = idle->DOF[i];
        double &w = *vel[i];
        double &a = *acc[i];
        if (d.Done) {
            w = a = 0.0;
            continue;
        }
        double f = 1.0;
        if (i < 3) {
            if (std::fabs(w) < 1.0) f = std::max(std::fabs(w), 0.01);
        } else if (std::fabs(w) < 0.1) {
            f = std::max(std::fabs(w) / 0.1, 0.01);
        }
        const double y = d.y, yp = d.yp;
        d.y = y + dt * yp;
        d.yp = yp + (f * d.Acc - y - 0.063 * yp) * dt / (dt + 3.125e-5);
        const double before = w;
        if (std::fabs(w) > std::fabs(1.1 * dt * d.y)) {
            w += dt * d.y;
            d.Done = 0;
        } else {
            w = 0.0;
            d.Done = 1;
        }
        a = step > 0 ? (w - before) / step : 0.0; // no step size known yet: no acceleration
        all = all && d.Done;
    }
    mul(fr->v_0, fr->Tr2Fr0, fr->v_1);
    mul(fr->a_0, fr->Tr2Fr0, fr->a_1);
    mul(fr->omega_0, fr->Tr2Fr0, fr->omega_1);
    mul(fr->alpha_0, fr->Tr2Fr0, fr->alpha_1);
    return all;
}

int Vhcl_GetSixNumbers(tInfo *inf, const char *key, double v[6])
{
    const char *s = inf != nullptr ? iGetStrOpt(inf, key, nullptr) : nullptr;
    if (s == nullptr) return 0;
    double tmp[6];
    if (iTextNumbers(s, tmp, 6) != 6) return 0;
    for (double x : tmp)
        if (!std::isfinite(x)) return 0;
    std::memcpy(v, tmp, sizeof tmp);
    return 1;
}
