// Slip and relaxation of the tire library: the slips from the contact point's motion, with a
// low-speed model that integrates the slip velocities, and the first-order lag of the grip
// forces whose time constant follows load, slip and speed. Per evaluation of one tire; no
// allocation.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"

#include <algorithm>
#include <cmath>

void tislip(tTireState *t, double vx, double vy, double *vBelt)
{
    const tModelPar *m = t->ctx->meas->model;
    const double vb = t->rotv * t->rollRadius, s = vb - vx;
    double e = 0.0, c = 0.0;
    if (std::fabs(vx) > 0.5) {
        t->slip = s / std::fabs(vx);
        t->alpha = std::atan2(vy, std::fabs(vx));
    } else {
        const double w = 2.0 * (0.5 - std::fabs(vx)); // 1 at standstill, 0 at 0.5 m/s
        e = t->slipState + t->dt * s * m->JTSSCLO;
        c = t->alphaState + t->dt * vy * m->JTSSCLA;
        t->slip = 2.0 * s * (1.0 - w) + w * e;
        t->alpha = (1.0 - w) * std::atan2(vy, 0.5) + w * c;
    }
    if (t->update == 1) {
        t->slipState = e;
        t->alphaState = c;
    }
    *vBelt = vb;
}

double tihdyn(tTireState *t, double v)
{
    tTireCtx *c = t->ctx;
    const tModelPar *m = c->meas->model;
    const double fz = t->frcP[2];
    const double load = c->fzMax > 0.0 ? 1.0 - std::exp(-3.0 * fz / c->fzMax) : 1.0;
    const double T = 1.35 * c->relaxBase * load / std::max(v, 10.0);
    const double gx = std::exp(-30.0 * std::fabs(t->slip) * std::fabs(t->frcP[0]) / std::max(fz, 1.0));
    const double gy = std::exp(-10.0 * std::fabs(t->alpha) * std::fabs(t->frcP[1]) / std::max(fz, 1.0));
    const double tx = m->JTRLLO * T * gx, ty = m->JTRLLA * T * gy;
    double cur[4] = {t->frcP[0], t->frcP[1], t->trqP[0], t->trqP[2]};
    if (t->mode == TireMode_LoadRelax)
        for (int i = 0; i < 4; i++) c->frcPrev[i] = c->frcCur[i] = cur[i];
    if (t->update == 1)
        for (int i = 0; i < 4; i++) c->frcPrev[i] = c->frcCur[i];
    // A time constant of 0 in a step of 0 has no lag to speak of: the value itself.
    const double kx = tx + t->dt != 0.0 ? t->dt / (tx + t->dt) : 1.0;
    const double ky = ty + t->dt != 0.0 ? t->dt / (ty + t->dt) : 1.0;
    const double *P = c->frcPrev;
    cur[0] = P[0] + (cur[0] - P[0]) * kx;
    for (int i = 1; i < 4; i++) cur[i] = P[i] + (cur[i] - P[i]) * ky;
    for (int i = 0; i < 4; i++) c->frcCur[i] = cur[i];
    t->frcP[0] = cur[0];
    t->frcP[1] = cur[1];
    t->trqP[0] = cur[2];
    t->trqP[2] = cur[3];
    return cur[3];
}
