// PID controller with tolerance band and the stick-slip friction element: plain functions over
// caller-owned records, run in the models' cycle; nothing is allocated (except by FricNew) or
// logged.
#include "core/num/PID.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double CtrlZeroGain = 0.001; // k used when the parameters give 0

// One controller step; scaleIntegral selects i * dt * integ (Ctrl_Calc2) or i * integ.
double ctrlStep(tCtrl *c, double dt, double actual, bool scaleIntegral)
{
    if (c->type != CtrlType_PID) return 0;
    if (dt == 0) return c->k * c->out;

    const double S = c->setTarget, hb = c->halfBand;
    double err, dErr;
    if (hb > 0 && ((c->state == 1 && actual > S) || (c->state == -1 && actual < S))) {
        // Crossed the set target: disengage, then the band check below decides afresh.
        err = 0;
        dErr = (0 - c->err) / dt;
        c->state = 0;
    } else {
        err = c->target - actual;
        dErr = (err - c->err) / dt;
    }

    c->integ += err;
    if (c->state == 0) {
        // Engage once the error leaves the band; the target moves half a band towards the
        // actual value and stays there after disengaging. The output is held.
        if (err < -hb) {
            c->state = -1;
            c->target = S + hb;
        } else if (err > hb) {
            c->state = 1;
            c->target = S - hb;
        }
    } else {
        c->out = c->p * err + c->d * dErr + c->i * (scaleIntegral ? dt : 1.0) * c->integ;
        if (hb <= 0 && ((c->state == 1 && actual > S) || (c->state == -1 && actual < S)))
            c->state = 0;
    }
    c->err = err;
    c->dErr = dErr;

    // The limits apply to the output k * out.
    if (c->out < c->outMin / c->k)
        c->out = c->outMin / c->k;
    else if (c->out > c->outMax / c->k)
        c->out = c->outMax / c->k;
    return c->k * c->out;
}

} // namespace

// ---- PID controller with tolerance band ----

int Ctrl_Init(tCtrl *ctrl, int type, int nParams, const double *params)
{
    if (ctrl == nullptr) return -1;
    memset(ctrl, 0, sizeof *ctrl);
    ctrl->type = type;
    if (type != CtrlType_PID || nParams != CtrlPar_Count || params == nullptr) return -1;

    ctrl->k = std::fabs(params[CtrlPar_k]);
    ctrl->p = params[CtrlPar_p];
    ctrl->i = params[CtrlPar_i];
    ctrl->d = params[CtrlPar_d];
    ctrl->halfBand = std::fabs(params[CtrlPar_Band]) / 2;
    ctrl->outMin = params[CtrlPar_OutMin];
    ctrl->outMax = params[CtrlPar_OutMax];
    if (params[CtrlPar_k] == 0) {
        ctrl->k = CtrlZeroGain;
        return -1;
    }
    return 0;
}

void Ctrl_SetTarget(tCtrl *ctrl, double target)
{
    if (ctrl == nullptr || ctrl->type != CtrlType_PID) return;
    ctrl->target = target;
    ctrl->setTarget = target;
}

void Ctrl_Reset(tCtrl *ctrl)
{
    if (ctrl == nullptr || ctrl->type != CtrlType_PID) return;
    ctrl->state = 0;
    ctrl->err = 0;
    ctrl->dErr = 0;
    ctrl->out = 0;
    ctrl->integ = 0;
}

double Ctrl_Calc2(tCtrl *ctrl, double dt, double actual)
{
    return ctrlStep(ctrl, dt, actual, true);
}

double Ctrl_Calc(tCtrl *ctrl, double dt, double actual)
{
    return ctrlStep(ctrl, dt, actual, false);
}

int Ctrl_FitOut2(tCtrl *ctrl, double x, double output, double iScale)
{
    if (ctrl == nullptr || ctrl->type != CtrlType_PID) return -1;
    double u = std::max(ctrl->outMin, std::min(output, ctrl->outMax));
    if (ctrl->k != 0) u /= ctrl->k;
    const double iEff = iScale > 0 ? ctrl->i * iScale : ctrl->i;
    if (iEff != 0) ctrl->integ = (u - (ctrl->p + iEff) * (x - ctrl->target)) / iEff;
    ctrl->out = u;
    const double hb = ctrl->halfBand;
    ctrl->state = ctrl->err > hb ? -1 : ctrl->err < -hb ? 1 : 0;
    return 0;
}

int Ctrl_FitOut(tCtrl *ctrl, double x, double output)
{
    return Ctrl_FitOut2(ctrl, x, output, 0);
}

void Ctrl_Log(const tCtrl *ctrl, FILE *f)
{
    if (ctrl == nullptr || f == nullptr || ctrl->type != CtrlType_PID) return;
    fprintf(f, "Ctrl: ControlPID, %p\n", (const void *)ctrl);
    fprintf(f, "  target =\t%g\t+-%g\n", ctrl->target, ctrl->halfBand);
    fprintf(f, "  limits =\t%g .. %g\n", ctrl->outMin, ctrl->outMax);
    fprintf(f, "  k =\t\t%g\n", ctrl->k);
    fprintf(f, "  pid =\t\t%g\t%g\t%g\n", ctrl->p, ctrl->i, ctrl->d);
    fprintf(f, "  out =\t\t%g\t%g\t%g\n", ctrl->out, ctrl->err, ctrl->dErr);
}

void Ctrl_Delete(tCtrl *) {}

// ---- stick-slip friction element ----

tFric *FricNew(double muSlide, double muStick, double k)
{
    tFric *fr = (tFric *)calloc(1, sizeof(tFric));
    if (fr == nullptr) return nullptr;
    fr->muSlide = muSlide;
    fr->muStick = muStick;
    fr->muSum = muSlide + muStick;
    fr->k = k;
    return fr;
}

void FricDelete(tFric *f)
{
    free(f);
}

double FricEval(tFric *fr, int commit, double t, double x, double v, double a, double normalForce)
{
    if (commit) {
        if (t > fr->tLast) {
            fr->tPrev = fr->tLast;
            fr->dt = t - fr->tLast;
        }
        fr->rSaved = fr->r;
        fr->fiSaved = fr->fi;
    }
    fr->tLast = t;
    fr->r = fr->dt * a + v;
    const double fSlide = std::max(0.0, fr->muSlide * normalForce);
    const double fStick = std::max(0.0, fr->muStick * normalForce);

    if (fr->slip) {
        fr->f = v >= 0 ? fSlide : -fSlide;
        // The predicted velocity changed its sign: the element sticks from here.
        if (commit && ((fr->rSaved < 0 && fr->r > 0) || (fr->rSaved > 0 && fr->r < 0))) {
            fr->slip = 0;
            fr->x0 = x;
            fr->fi = fr->fiSaved = fr->f * fr->muSum;
        }
    } else {
        const double dx = x - fr->x0;
        fr->fi = fr->fiSaved +
                 fr->k * (std::fabs(fr->r) * a + 10 * dx + 10 * fr->r + 10 * a * std::fabs(dx));
        // Without any friction coefficient there is no friction force (rather than 0 / 0).
        const double f = fr->muSum != 0 ? fr->fi / fr->muSum : 0.0;
        const double lim = 1.01 * fStick;
        fr->f = std::max(-lim, std::min(f, lim));
        if (commit && std::fabs(fr->f) > fStick) fr->slip = 1;
    }
    return -fr->f;
}
