// Road contact of the tire library: one road query below the wheel, frames W and P, the
// inclination against the road and the contact point in the wheel plane on the road's tangent
// plane, shifted along the tread's cross-section when the data set has one. Runs in every
// evaluation, on the thread of its tire; allocates nothing and writes only its tire.
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"
#include "vehicle/tire/lib/TireLib_Vec.h"

#include <cmath>

void tigetWframe(const double slopes[2], const double rot[9], double Fr0_Tr2FrW[9],
                 double FrW_Tr2Fr0[9], double *gamma)
{
    double a[3] = {1.0, 0.0, slopes[0]}, b[3] = {0.0, 1.0, slopes[1]};
    double N[9];
    timnormv(a, N, 0);
    timnormv(b, N, 1); // scratch: b normalised in column 1
    timvpnorm(N, 0, N, 1, N, 2);
    timvp(N, 2, N, 0, N, 1);
    // Spin axis in road coordinates: w = N^T (column 1 of rot).
    const double y[3] = {rot[1], rot[4], rot[7]};
    const double w[3] = {N[0] * y[0] + N[3] * y[1] + N[6] * y[2],
                         N[1] * y[0] + N[4] * y[1] + N[7] * y[2],
                         N[2] * y[0] + N[5] * y[1] + N[8] * y[2]};
    double K[9] = {0};
    const double yk[3] = {w[0], w[1], 0.0};
    timnormv(yk, K, 1);
    const double xk[3] = {K[4], -K[1], 0.0};
    timnormv(xk, K, 0);
    K[8] = 1.0;
    timspss(N, K, FrW_Tr2Fr0);
    timtps(FrW_Tr2Fr0, Fr0_Tr2FrW);
    *gamma = std::asin(std::fmax(-1.0, std::fmin(1.0, w[2])));
}

int tigetroad(tTireState *t, const double rot[9], double Fr0_Tr2FrW[9], double FrW_Tr2Fr0[9],
              double FrP_Tr2Fr0[9], double Fr0_Tr2FrP[9], double FrW_Tr2FrP[9],
              double FrP_Tr2FrW[9])
{
    tTireCtx *c = t->ctx;
    const double zC[3] = {rot[2], rot[5], rot[8]}, yC[3] = {rot[1], rot[4], rot[7]};
    double p[3];
    for (int i = 0; i < 3; i++) p[i] = t->pos[i] - t->rollRadius * zC[i];

    double n[3] = {0.0, 0.0, 1.0}, q[3] = {p[0], p[1], 0.0}, slopes[2] = {0.0, 0.0};
    if (c->roadMode == 1) {
        tireSendMsg(TireMsg_Fatal, "TydexRoad not yet supported (%s,%d)\n", "TireLib_Road", __LINE__);
        return -1;
    } else if (c->roadMode == 2) {
        tTireRoadGeoRes res;
        if (c->roadEval(t->roadHandle, nullptr, p, &res) == 0) {
            t->onRoad = res.onRoad;
            if (t->mode != TireMode_Prescribed) t->mu = res.muFric;
            timcpvvv(res.nuv, n);
            timcpvvv(res.xyz, q);
            slopes[0] = -n[0] / n[2];
            slopes[1] = -n[1] / n[2];
        } else {
            // On the flat road at the last contact height: the caller decides what that means.
            t->onRoad = 0;
            t->mu = 1.0;
            q[2] = t->cpPos[2];
        }
    } else {
        t->onRoad = 1;
        t->mu = 1.0;
    }

    tigetWframe(slopes, rot, Fr0_Tr2FrW, FrW_Tr2Fr0, &t->gamma);

    // Frame P: x of W, the spin axis, z = x * y.
    timcpv(FrW_Tr2Fr0, 0, FrP_Tr2Fr0, 0);
    for (int i = 0; i < 3; i++) FrP_Tr2Fr0[1 + 3 * i] = yC[i];
    timvp(FrP_Tr2Fr0, 0, FrP_Tr2Fr0, 1, FrP_Tr2Fr0, 2);
    timtps(FrP_Tr2Fr0, Fr0_Tr2FrP);
    timspss(Fr0_Tr2FrP, FrW_Tr2Fr0, FrW_Tr2FrP);
    timtps(FrW_Tr2FrP, FrP_Tr2FrW);

    // The point of the tangent plane through q in the wheel plane, straight below the centre
    // along the heading.
    double r0[3], d[3], j[3], cp[3];
    timdifv(q, t->pos, r0);
    timvpvv(yC, n, d);
    const double ld = timabsv(d);
    if (ld > 0.0) timfakts(d, d, 1.0 / ld);
    timvpvv(n, d, j);
    const double yj = timspvv(yC, j, nullptr);
    const double tt = yj != 0.0 ? -timspvv(yC, r0, nullptr) / yj : 0.0;
    const double dr = timspvv(d, r0, nullptr);
    for (int i = 0; i < 3; i++) cp[i] = q[i] - d[i] * dr + j[i] * tt;

    const tModelPar *mp = c->meas != nullptr ? c->meas->model : nullptr;
    if (mp != nullptr && mp->nContour > 0 && t->time > 0.0) {
        const int nc = mp->nContour;
        const double g = std::fabs(t->gamma);
        double ys = mp->contourY[nc - 1], zs = mp->contourZ[nc - 1];
        for (int k = 0; k < nc; k++) {
            if (g < mp->contourAngle[k]) {
                if (k == 0) {
                    ys = mp->contourY[0], zs = mp->contourZ[0];
                } else {
                    const double f = (g - mp->contourAngle[k - 1]) /
                                     (mp->contourAngle[k] - mp->contourAngle[k - 1]);
                    ys = mp->contourY[k - 1] + f * (mp->contourY[k] - mp->contourY[k - 1]);
                    zs = mp->contourZ[k - 1] + f * (mp->contourZ[k] - mp->contourZ[k - 1]);
                }
                break;
            }
        }
        if (t->gamma > 0.0) ys = -ys;
        const double off[3] = {0.0, ys - mp->contourY[0], zs - mp->contourZ[0]};
        double o0[3];
        timspsvbv(FrP_Tr2Fr0, off, o0);
        timsumv(cp, o0, cp);
        const double zP[3] = {FrP_Tr2Fr0[2], FrP_Tr2Fr0[5], FrP_Tr2Fr0[8]};
        const double zn = timspvv(zP, n, nullptr);
        if (zn != 0.0) {
            double qc[3];
            timdifv(q, cp, qc);
            const double s = timspvv(qc, n, nullptr) / zn;
            for (int i = 0; i < 3; i++) cp[i] += zP[i] * s;
        }
        t->radius0 = std::fabs(zs);
        t->rollRadius = mp->radiusRatio * std::fabs(zs);
    }

    timcpvvv(cp, t->cpPos);
    double rel[3];
    timdifv(cp, t->pos, rel);
    timspsvbv(Fr0_Tr2FrP, rel, t->cpRel);
    t->loadedRadius = -t->cpRel[2];
    timcpvvv(n, t->roadNormal);
    return 0;
}
