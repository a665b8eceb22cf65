// Magic Formula kinds "MF52" and "MF61" in the cycle: the calculation step (pressure, vertical
// force, rolling radius, slips, mirroring, turn slip inputs, relaxation, range limits) and the
// steady-state force and moment equations. Runs on the car's thread or the tire's job thread;
// touches only its own instance; nothing here allocates.
#include "vehicle/tire/Tire_MF_Internal.h"
#include "core/num/Vec3.h"
#include "vehicle/tire/Tire_StandStill.h"

#include "core/num/VecMath.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Eps = 0.000001; // keeps denominators that can vanish away from zero
constexpr double TwoByPi = 2.0 / M_PI;

using num::sgnPos;

// cos(atan(x)) without the arc tangent.
inline double cosAtan(double x)
{
    return 1.0 / sqrt(1.0 + x * x);
}

// sin(2 atan(x)) without the arc tangent.
inline double sin2Atan(double x)
{
    return 2.0 * x / (1.0 + x * x);
}

// One Magic Formula curve at x: its argument f = B x - E (B x - atan(B x)), its angle
// y = y0 + C atan(f), and the sine and cosine of the angle. The equations read D sin(y) (the
// curve), cos(y) (a weighting function) or y itself.
struct tMFCurve {
    double f, y, s, c;
};
tMFCurve mfCurve(double B, double C, double E, double x, double y0 = 0.0)
{
    tMFCurve k;
    const double bx = B * x;
    k.f = bx - E * (bx - VecMath_Atan(bx));
    k.y = y0 + C * VecMath_Atan(k.f);
    VecMath_SinCos(k.y, &k.s, &k.c);
    return k;
}

// D sin(C atan(B x - E (B x - atan(B x)))).
double mfSine(double B, double C, double D, double E, double x)
{
    return D * mfCurve(B, C, E, x).s;
}

// The slope over x of the curve D sin(y) of mfCurve(B, C, E, x): D C cos(y) f' / (1 + f^2) with
// f' = B (1 - E (B x)^2 / (1 + (B x)^2)).
double mfSlope(const tMFCurve &k, double B, double C, double D, double E, double x)
{
    const double bx2 = (B * x) * (B * x);
    return D * C * k.c * B * (1.0 - E * bx2 / (1.0 + bx2)) / (1.0 + k.f * k.f);
}

// The combined-slip weighting function cos(C atan(B x - E (B x - atan(B x)))) over its value at
// the reference xRef (a small shift of the slip), kept above zero.
double mfWeightRatio(double B, double C, double E, double x, double xRef)
{
    return std::max(mfCurve(B, C, E, x).c / mfCurve(B, C, E, xRef).c, 1e-10);
}

// Time constant of the relaxation of a slip with relaxation length sigma at speed |vx|.
inline double relaxT(const tMFPar *p, double sigma, double avx)
{
    if (!p->RelaxWithRamp) return sigma / std::max(avx, p->vSwitch);
    if (avx > p->vSwitch) return sigma / avx;
    if (avx > p->vZero)
        return p->tZero +
               (sigma / p->vSwitch - p->tZero) * (avx - p->vZero) / (p->vSwitch - p->vZero);
    return p->tZero;
}

inline void relax(double &y, double x, double T, double dt)
{
    y += dt / (T + dt) * (x - y);
}

double tanOf(double x)
{
    double s, c;
    VecMath_SinCos(x, &s, &c);
    return s / c;
}

} // namespace

void magicFormula_Forces(const tMFPar *p, const tMFInput *in, tMFTurnState *turn, double dt,
                         tMFOutput *out)
{
    const bool mf61 = p->FitType == 61;
    const int ud = p->UseDigit;
    const bool lon = ud != 2, lat = ud != 1, comb = ud >= 4, tsl = ud == 5;
    // Slip and inclination enter as the property files were fitted: as the tangent of the side
    // slip angle and the sine of the inclination (the slip angle itself enters only through its
    // cosine, the ratio of the contact point's longitudinal to its whole speed).
    const double kappa = in->kappa, alpha = in->alphaS, Fz = in->Fz;
    double gamma, cosGamma;
    VecMath_SinCos(in->gamma, &gamma, &cosGamma);
    const double cosA = 1.0 / sqrt(1.0 + alpha * alpha);
    const double dpi = mf61 ? in->dpi : 0.0;
    const double R0 = p->R0, Fz0 = p->Fz0, Fz0s = p->Fz0s;
    const double dfz = (Fz - Fz0s) / Fz0s, fzr = Fz / Fz0;
    const double gx = gamma * p->LGAX, gy = gamma * p->LGAY, gz = gamma * p->LGAZ;
    const double LMUXs = in->LMUXs, LMUYs = in->LMUYs;
    // The trail's and the residual torque's stiffnesses divide by the friction scale alone; a
    // road without friction (0) divides by a tiny one, where every force and moment is 0 anyway.
    const double muTrail = LMUYs > 1e-10 ? LMUYs : 1e-10;
    const double phi = in->phi;
    const double *Q = p->QSX;

    double zeta0 = 1.0, zeta1 = 1.0, zeta2 = 1.0, zeta3 = 1.0, zeta4 = 1.0, zeta5 = 1.0,
           zeta6 = 1.0, zeta7 = 1.0, zeta8 = 1.0;
    if (tsl) {
        zeta0 = 0.0;
        const double Bxp = p->PDXP1 * (1.0 + p->PDXP2 * dfz) * cosAtan(p->PDXP3 * kappa);
        zeta1 = cosAtan(Bxp * R0 * phi);
    }

    // The trail's slip angle.
    const double SHt = p->QHZ1 + p->QHZ2 * dfz + (p->QHZ3 + p->QHZ4 * dfz) * gz;
    const double at = alpha + SHt;

    // ---- pure longitudinal slip; rolling resistance ----
    double Fx0 = 0.0, Fx = 0.0, My = 0.0, Kxk = 0.0, Dx = 0.0;
    out->vRoll = 0.0;
    out->dFx_dkappa = 0.0;
    if (lon) {
        const double Cx = p->Cx;
        const double mux = (p->PDX1 + p->PDX2 * dfz) * (1.0 - p->PDX3 * gx * gx) *
                           (mf61 ? 1.0 + p->PPX3 * dpi + p->PPX4 * dpi * dpi : 1.0) * LMUXs;
        Dx = mux * Fz * zeta1;
        Kxk = Fz * (p->PKX1 + p->PKX2 * dfz) * VecMath_Exp(p->PKX3 * dfz) *
              (mf61 ? 1.0 + p->PPX1 * dpi + p->PPX2 * dpi * dpi : 1.0) * p->LKX;
        const double Bx = Kxk / (Cx * Dx + Eps);
        const double SHx = (p->PHX1 + p->PHX2 * dfz) * p->LHX;
        const double SVx = Fz * (p->PVX1 + p->PVX2 * dfz) * p->LVX * LMUXs * zeta1;
        const double kx = kappa + SHx;
        const double Ex = std::min((p->PEX1 + p->PEX2 * dfz + p->PEX3 * dfz * dfz) *
                                       (1.0 - p->PEX4 * sgnPos(kx)) * p->LEX,
                                   1.0);
        const tMFCurve fx0 = mfCurve(Bx, Cx, Ex, kx);
        Fx0 = Dx * fx0.s + SVx;
        // Combined slip: Fx0 weighted by the side slip.
        double Gxa = 1.0;
        if (comb) {
            const double Bxa = std::max(1e-10, (p->RBX1 + (mf61 ? p->RBX3 * gamma * gamma : 0.0)) *
                                                   cosAtan(p->RBX2 * kappa) * p->LXAL);
            const double Cxa = p->RCX1, Exa = p->REX1 + p->REX2 * dfz, SHxa = p->RHX1;
            Gxa = mfWeightRatio(Bxa, Cxa, Exa, alpha + SHxa, SHxa);
        }
        Fx = comb ? Gxa * Fx0 : Fx0;

        // Rolling resistance, against forward rolling; the combined Fx enters.
        if (p->RollKind == 2) {
            const double v = num::Ms2Kmh * std::fabs(in->vBelt);
            out->vRoll = v;
            My = std::fabs((p->RollA + p->RollB * v + p->RollC * v * v) *
                           p->RollPressPow * pow(Fz, p->RollBeta)) *
                 in->CP_Dist;
        } else if (p->RollKind == 1) {
            My = R0 * (Kxk * SHx + SVx);
        } else {
            const double vr = in->vx * p->invV0;
            const double base = p->QSY[1] + p->QSY[2] * Fx / Fz0 + p->QSY[3] * std::fabs(vr) +
                                p->QSY[4] * vr * vr * vr * vr;
            if (mf61) {
                // (Fz / Fz0)^QSY7 (p / p0)^QSY8 through one exponential of two logarithms; a
                // pressure set to zero from outside would give an infinite power. Without load
                // the logarithm has no value: pow's own rules.
                const double pr = std::max(in->p, 1e-6) / p->NomPres;
                const double powFzP =
                    fzr > 0.0 ? VecMath_Exp(p->QSY[7] * VecMath_Log(fzr) + p->QSY[8] * VecMath_Log(pr))
                              : pow(fzr, p->QSY[7]) * pow(pr, p->QSY[8]);
                My = R0 * Fz0 * p->LMY *
                     (base + (p->QSY[5] + p->QSY[6] * Fz / Fz0) * gamma * gamma) * powFzP;
            } else {
                My = R0 * Fz * p->LMY * base;
            }
        }

        // Slope of Fx over the slip, for the wheel-spin step, with the combined-slip weight taken
        // as it stands. Where the force falls with the slip (beyond its peak) it counts as 0.
        const double slope = mfSlope(fx0, Bx, Cx, Dx, Ex, kx) * (comb ? Gxa : 1.0);
        out->dFx_dkappa = slope > 0.0 ? slope : 0.0;
    }

    // ---- pure and combined lateral slip, overturning and aligning moments ----
    double Fy0 = 0.0, Fy = 0.0, Mx = 0.0, Mz0 = 0.0, Mz = 0.0, Dy = 0.0, Kya0 = 0.0, Kya = 0.0;
    if (lat) {
        if (tsl) {
            const double Byp = p->PDYP1 * (1.0 + p->PDYP2 * dfz) * cosAtan(p->PDYP3 * alpha);
            const double rp = R0 * std::fabs(phi);
            zeta2 = cosAtan(Byp * (rp + p->PDYP4 * sqrt(rp)));
            zeta3 = cosAtan(p->PKYP1 * R0 * R0 * phi * phi);
        }
        const double Bt = (p->QBZ1 + p->QBZ2 * dfz + p->QBZ3 * dfz * dfz) *
                          (1.0 + p->QBZ4 * gz + p->QBZ5 * std::fabs(gz)) * p->LKY / muTrail;
        const double Ct = p->QCZ1;

        const double Cy = p->Cy;
        if (mf61) {
            // Kya0 = pk sin(PKY4 atan(Fz / (PKY2 pp))) LKY, with PKY2 + PKY5 gy^2 under camber
            const double pk = p->PKY1Fz0s * (1.0 + p->PPY1 * dpi);
            const double pp = (1.0 + p->PPY2 * dpi) * Fz0s;
            const double k5 = p->PKY5 * gy * gy;
            double sinKy, cosKy;
            VecMath_SinCos(p->PKY4 * VecMath_Atan(Fz / (p->PKY2 * pp)), &sinKy, &cosKy);
            Kya0 = pk * sinKy * p->LKY;
            Kya = (1.0 - p->PKY3 * std::fabs(gy)) * zeta3 *
                  (k5 == 0.0 ? Kya0 : pk * sin(p->PKY4 * atan(Fz / ((p->PKY2 + k5) * pp))) * p->LKY);
        } else {
            Kya0 = p->PKY1Fz0s * sin2Atan(Fz / p->PKY2Fz0s) * p->LKY;
            Kya = Kya0 * (1.0 - p->PKY3 * std::fabs(gy)) * zeta3;
        }
        const double muyP = mf61 ? 1.0 + p->PPY3 * dpi + p->PPY4 * dpi * dpi : 1.0;
        const double muy = (p->PDY1 + p->PDY2 * dfz) * (1.0 - p->PDY3 * gy * gy) * muyP * LMUYs;
        Dy = muy * Fz * zeta2;
        const double By = Kya / (Cy * Dy + Eps);
        const double SVyg = Fz * (p->PVY3 + p->PVY4 * dfz) * gy * LMUYs * zeta2 * p->LKYC;
        const double SVy = Fz * (p->PVY1 + p->PVY2 * dfz) * p->LVY * LMUYs * zeta2 + SVyg;
        const double Kyg0 = mf61 ? Fz * (p->PKY6 + p->PKY7 * dfz) * (1.0 + p->PPY5 * dpi) * p->LKYC
                                 : p->PHYP3 * Kya0 + Fz * (p->PVY3 + p->PVY4 * dfz);
        if (tsl) {
            const double CHyp = p->PHYP1;
            const double DHyp = (p->PHYP2 + p->PHYP3 * dfz) * sgnPos(in->vx);
            const double KyRp0 = Kyg0 / (in->epsGam1 + Eps);
            const double BHyp = KyRp0 / (CHyp * DHyp * Kya0 + Eps);
            const double SHyp = mfSine(BHyp, CHyp, DHyp, p->PHYP4, R0 * phi);
            zeta4 = 1.0 + SHyp - SVyg / (Kya + Eps);
        }
        const double SHy0 = (p->PHY1 + p->PHY2 * dfz) * p->LHY;
        const double SHy =
            SHy0 + (mf61 ? (Kyg0 * gy - SVyg) / (Kya + Eps) : p->PHY3 * gy) * zeta0 + zeta4 - 1.0;
        const double ay = alpha + SHy;
        const double Ey = std::min(
            (p->PEY1 + p->PEY2 * dfz) *
                ((mf61 ? 1.0 + p->PEY5 * gy * gy : 1.0) - (p->PEY3 + p->PEY4 * gy) * sgnPos(ay)) *
                p->LEY,
            1.0);
        Fy0 = mfSine(By, Cy, Dy, Ey, ay) + SVy;

        // The aligning moment of MF61 takes the lateral force at zero camber.
        double Fy0Mz = Fy0, Dy00 = 0.0;
        if (mf61 && (gy != 0.0 || tsl)) {
            Dy00 = (p->PDY1 + p->PDY2 * dfz) * muyP * LMUYs * Fz;
            const double By00 = Kya0 / (Cy * Dy00 + Eps);
            const double ay00 = alpha + SHy0;
            const double Ey00 =
                std::min((p->PEY1 + p->PEY2 * dfz) * (1.0 - p->PEY3 * sgnPos(ay00)) * p->LEY, 1.0);
            Fy0Mz = mfSine(By00, Cy, Dy00, Ey00, ay00) + Fz * (p->PVY1 + p->PVY2 * dfz) * p->LVY * LMUYs;
        }

        // Combined slip: Fy0 weighted by the longitudinal slip, plus the side force the
        // longitudinal slip induces.
        Fy = Fy0;
        double Gyk = 1.0, SVyk = 0.0;
        if (comb) {
            const double cb = cosAtan(p->RBY2 * (alpha - p->RBY3)) * p->LYKA;
            const double Byk =
                std::max(1e-10, (p->RBY1 + (mf61 ? p->RBY4 * gamma * gamma : 0.0)) * cb);
            const double Cyk = p->RCY1;
            const double Eyk = std::min(p->REY1 + p->REY2 * dfz, 1.0);
            const double SHyk = p->RHY1 + p->RHY2 * dfz;
            Gyk = mfWeightRatio(Byk, Cyk, Eyk, kappa + SHyk, SHyk);
            SVyk = muy * Fz * (p->RVY1 + p->RVY2 * dfz + p->RVY3 * gamma) *
                   cosAtan(p->RVY4 * alpha) * zeta2 * mfSine(p->RVY6, p->RVY5, 1.0, 0.0, kappa) *
                   p->LVYKA;
            Fy = Gyk * Fy0 + SVyk;
        }

        if (tsl) {
            zeta5 = cosAtan(p->QDTP1 * R0 * phi);
            zeta6 = cosAtan(p->QBRP1 * R0 * phi);
            const double Mzpinf =
                std::max(1e-10, p->QCRP1 * muy * R0 * Fz * sqrt(Fz / Fz0s) * p->LMP);
            const double CDrp = p->QDRP1;
            const double DDrp = Mzpinf / p->SinHalfPiQDRP1;
            const double Kzgr0 = Fz * R0 *
                                 (p->QDZ8 + p->QDZ9 * dfz +
                                  (mf61 ? (p->QDZ10 + p->QDZ11 * dfz) * std::fabs(gz) : 0.0)) *
                                 p->LKZC;
            const double BDrp = Kzgr0 / ((CDrp * DDrp + Eps) * (in->epsGam1 + Eps));
            if (in->calcMode == TireCalcModelCheck) {
                turn->phiI = in->phit;
            } else {
                double &phiI = turn->phiI;
                const double rate =
                    (in->psiDot - in->Omega * in->epsGam1 * gamma - std::fabs(in->vx) * phiI) /
                    in->a;
                double w = 0.0;
                if (std::fabs(in->vx) < p->VXLOW && (rate < 0.0) == (phiI < 0.0))
                    w = 0.5 * (1.0 + cos(M_PI * in->vx / p->VXLOW));
                const double q = std::fabs((turn->zeta8 - 1.0) / Mzpinf);
                phiI = std::clamp(phiI + dt * rate * (1.0 - w * q * q), -10.0, 10.0);
            }
            zeta8 = 1.0 + mfSine(BDrp, CDrp, DDrp, p->QDRP2, R0 * turn->phiI);
            turn->zeta8 = zeta8;
            const double Mzp90 = TwoByPi * Mzpinf * atan(p->QCRP2 * R0 * std::fabs(in->phit)) * Gyk;
            // Beyond +-1 the arc cosine has no value; the spin moment then stays at its limit.
            zeta7 = TwoByPi * acos(std::clamp(Mzp90 / (std::fabs(DDrp) + Eps), -1.0, 1.0));
        }

        // Overturning moment, on the lateral force under combined slip.
        const double fyr = Fy / Fz0;
        if (mf61) {
            double sinMx5, cosMx5; // QSX5 atan((QSX6 Fz / Fz0)^2)
            const double q6 = Q[6] * fzr;
            VecMath_SinCos(Q[5] * VecMath_Atan(q6 * q6), &sinMx5, &cosMx5);
            const double sinMx8 = mfCurve(Q[9], Q[8], 0.0, fyr, Q[7] * gamma).s; // sin(Q7 gamma + Q8 atan(Q9 fyr))
            Mx = R0 * Fz * p->LMX *
                     (Q[1] * p->LVMX - Q[2] * gamma * (1.0 + p->PPMX1 * dpi) + Q[3] * fyr +
                      Q[4] * cosMx5 * sinMx8 + Q[10] * VecMath_Atan(Q[11] * fzr) * gamma) +
                 R0 * p->LMX *
                     ((Q[13] + Q[14] * std::fabs(gamma)) * Fy -
                      Q[12] * Fz * gamma * std::fabs(gamma));
        } else {
            Mx = R0 * Fz *
                 (p->QSX[1] * p->LVMX + (p->QSX[3] * Fy / Fz0 - p->QSX[2] * gamma) * p->LMX);
        }

        // Aligning moment: the pneumatic trail's moment of the lateral force and the residual
        // torque; under combined slip both at their equivalent slip angles, plus Fx's moment
        // about the contact centre.
        const double Et = std::min((p->QEZ1 + p->QEZ2 * dfz + p->QEZ3 * dfz * dfz) *
                                       (1.0 + (p->QEZ4 + p->QEZ5 * gz) * TwoByPi *
                                                  VecMath_Atan(Bt * Ct * at)),
                                   1.0);
        const double Br = (p->QBZ9 * p->LKY / muTrail + p->QBZ10 * By * Cy) * zeta6;
        const double Cr = zeta7;
        const double Dt = (p->QDZ1 + p->QDZ2 * dfz) * (R0 * Fz / Fz0) * p->LTR *
                          (mf61 ? 1.0 - p->PPZ1 * dpi : 1.0) *
                          (1.0 + p->QDZ3 * gz + p->QDZ4 * gz * gz) * zeta5;
        const double Dr =
            ((p->QDZ6 + p->QDZ7 * dfz) * p->LRES * zeta2 +
             (p->QDZ8 + p->QDZ9 * dfz) * gz * zeta0 *
                 (mf61 ? (1.0 + p->PPZ2 * dpi) * p->LKZC : 1.0) +
             (mf61 ? (p->QDZ10 + p->QDZ11 * dfz) * gz * std::fabs(gz) * p->LKZC * zeta0 : 0.0)) *
                LMUYs * R0 * Fz +
            zeta8 - 1.0;
        const double SHf = SHy + SVy / (Kya + Eps);
        const double ar = alpha + SHf;
        if (!comb) {
            const double t0 = Dt * mfCurve(Bt, Ct, Et, at).c * cosA;
            const double Mzr0 = Dr * (Cr == 1.0 ? cosAtan(Br * ar) : mfCurve(Br, Cr, 0.0, ar).c) * cosA;
            Mz0 = -t0 * Fy0Mz + Mzr0;
            Mz = Mz0;
        } else {
            // The equivalent slip angles: the tangents of the trail's and the residual torque's
            // slip angles combined with the longitudinal slip's share.
            const double k2 = Kxk * kappa / (Kya + Eps);
            const double ta = tanOf(at), tr = tanOf(ar);
            const double ateq = VecMath_Atan(sqrt(ta * ta + k2 * k2)) * sgnPos(at);
            const double areq = VecMath_Atan(sqrt(tr * tr + k2 * k2)) * sgnPos(ar);
            const double t = Dt * mfCurve(Bt, Ct, Et, ateq).c * cosA;
            const double Mzr =
                Dr * (Cr == 1.0 ? cosAtan(Br * areq) : cos(Cr * atan(Br * areq))) * cosA;
            // MF61: the lateral force at zero camber weighted as the force itself (with RBY4).
            const double Fyp = mf61 ? Gyk * Fy0Mz : Fy - SVyk;
            const double s =
                R0 * (p->SSZ1 + p->SSZ2 * Fy / Fz0 + (p->SSZ3 + p->SSZ4 * dfz) * gamma) * p->LS;
            Mz = -t * Fyp + Mzr + s * Fx;
        }
    }

    out->Fx0 = Fx0;
    out->Fx = Fx;
    out->Fy0 = Fy0;
    out->Fy = Fy;
    out->Mx = Mx;
    out->My = My;
    if (!comb) out->Mz0 = Mz0;
    out->Mz = Mz;
    out->Dx = Dx;
    out->Dy = Dy;
    out->Kxk = Kxk;
    out->Kya0 = Kya0;
    out->Kya = Kya;
}

namespace {

// The curve's shifts (SHx, SVx, SHy, SVy, the camber's) and the residual torque give a rolling
// tire forces and an aligning moment at zero slip. On a standing tire the standstill springs'
// slips say what holds it: their zero means no force and no moment, so the force law takes the
// springs' slips from the curve's zero-force slips, and the aligning moment there is taken off,
// fully at rest and fading out with the springs' own weights (up to vMaxLong and vMaxLat).
// Taken from zero slip, the shifts push each of the example's standing tires with some 30 N
// along and 80 N across and turn its wheel with the moment about its inclined spin axis; only a
// steady creep through the standstill dampers balances that. The zero-force slips are two Newton
// steps from zero slip on the equations themselves. Returns the aligning moment to take off;
// dKappa_dvx the slip's shift per m/s of contact speed.
double standstillShift(const tMFPar *p, const tTireTool *ss, tMFInput *in, double dt,
                       double *dKappa_dvx)
{
    *dKappa_dvx = 0.0;
    const double ax = std::fabs(in->vx);
    const double wx = ax < ss->vMaxLong ? (ss->vMaxLong - ax) * ss->vMaxLong_inv : 0.0;
    const double wy = ss->vMaxLat > 0.0 && ax <= ss->vMaxLat ? (ss->vMaxLat - ax) * ss->vMaxLat_inv : 0.0;
    if (!(wx > 0.0) && !(wy > 0.0)) return 0.0;
    // Without turning: the bore torque of a tire turned on the spot (turn slip) stays.
    tMFInput z = *in;
    z.kappa = z.alphaS = z.phit = z.phi = z.psiDot = 0.0;
    const tMFTurnState still{0.0, 1.0};
    tMFOutput o{};
    for (int i = 0; i < 3; i++) {
        tMFTurnState t = still;
        magicFormula_Forces(p, &z, &t, dt, &o);
        if (i == 2) break; // the moment at the zero-force slips
        if (o.dFx_dkappa > 0.0) z.kappa -= o.Fx / o.dFx_dkappa;
        if (o.Kya != 0.0) z.alphaS -= o.Fy / o.Kya;
    }
    in->kappa += wx * z.kappa;
    in->alphaS += wy * z.alphaS;
    if (wx > 0.0) *dKappa_dvx = -(in->vx < 0.0 ? -1.0 : 1.0) * ss->vMaxLong_inv * z.kappa;
    return wy * o.Mz;
}

// A sliding contact below the standstill model's hand-over speed: the forces and moments are
// its share of those at the sliding slip and the rest those at the springs' slip (the blend of
// the slips would pass the curve's peak: a locked wheel braked to rest would take up to the
// peak friction on its last centimetres). kappa is the blended slip (relaxed, not limited),
// in->kappa what the step made of it (limited, with the zero-force shift); each slip is limited
// and shifted alike. The turn slip state moves once, with the springs' evaluation. For the
// wheel-spin step: the two curves' slopes (0 where the slip is held at a range limit; the
// springs' where it rises, else 0) and the force's step between them; dFx_dkappa of out the
// blend.
struct tMFHandOver {
    double slopeSlide, slopeStick; // [N]
    double FxGap;                  // Fx at the sliding slip less Fx at the springs' [N]
};
tMFHandOver slideHandOver(const tMFPar *p, const tTireTool *ss, double kappa, const tMFInput *in,
                          tMFTurnState *turn, double dt, tMFOutput *out)
{
    const double w = ss->SlideShare, gap = ss->SlpSlide - ss->SlpStick;
    const auto limit = [p](double k) {
        return p->RangeConsider ? std::clamp(k, p->KPUMIN, p->KPUMAX) : k;
    };
    const double shift = in->kappa - limit(kappa);
    tMFInput x = *in;
    const double slide = kappa + (1.0 - w) * gap, stick = kappa - w * gap;
    x.kappa = limit(slide) + shift;
    const tMFTurnState t0 = *turn;
    tMFTurnState t = t0;
    tMFOutput o{};
    magicFormula_Forces(p, &x, &t, dt, &o);
    x.kappa = limit(stick) + shift;
    magicFormula_Forces(p, &x, turn, dt, out);
    // The equations give a curve's slope where it rises only; where the sliding contact's
    // falls (a locked wheel beyond the peak) the share's move may still make the force rise,
    // so its slope is taken from two points beside it.
    double slopeSlide = o.dFx_dkappa;
    if (!(slopeSlide > 0.0)) {
        constexpr double h = 1e-6;
        tMFInput y = x;
        tMFTurnState ty = t0;
        tMFOutput a{}, b{};
        y.kappa = limit(slide) + shift + h;
        magicFormula_Forces(p, &y, &ty, dt, &a);
        y.kappa -= 2.0 * h;
        ty = t0;
        magicFormula_Forces(p, &y, &ty, dt, &b);
        slopeSlide = (a.Fx - b.Fx) / (2.0 * h);
    }
    const tMFHandOver h{limit(slide) == slide ? slopeSlide : 0.0,
                        limit(stick) == stick ? out->dFx_dkappa : 0.0, o.Fx - out->Fx};
    const auto mix = [w](double &st, double sl) { st = w * sl + (1.0 - w) * st; };
    mix(out->Fx0, o.Fx0);
    mix(out->Fx, o.Fx);
    mix(out->Fy0, o.Fy0);
    mix(out->Fy, o.Fy);
    mix(out->Mx, o.Mx);
    mix(out->My, o.My);
    mix(out->Mz0, o.Mz0);
    mix(out->Mz, o.Mz);
    mix(out->dFx_dkappa, o.dFx_dkappa);
    return h;
}

} // namespace

int MagicFormula_Calc(void *inst, tTireIF *tif, double dt)
{
    auto *mf = static_cast<tMagicFormula *>(inst);
    const tMFPar *p = &mf->P;
    const bool mf61 = p->FitType == 61;
    const double R0 = p->R0, Fz0 = p->Fz0;
    const double Omega = tif->Rim_rotv;
    const double vx = tif->P_v0_W[0];
    const int mode = tif->TireCalcMode;

    tMFInput in{};
    in.LMUXs = p->LMUX * tif->muRoad / p->muRoad;
    in.LMUYs = p->LMUY * tif->muRoad / p->muRoad;
    in.calcMode = mode;

    double Cz = p->Cz;
    mf->ROmega = R0;
    if (mf61) {
        if (p->RangeConsider) mf->Press = std::clamp(mf->Press, p->PRESMIN, p->PRESMAX);
        in.p = mf->Press;
        in.dpi = (mf->Press - p->NomPres) / p->NomPres;
        Cz = p->CzNom * (1.0 + p->PFZ1 * in.dpi);
        const double w = Omega * R0 * p->invV0;
        mf->ROmega = R0 * (p->Q_RE0 + p->Q_V1 * w * w);
        if (mode != TireCalcModelCheck) {
            mf->rho = mf->ROmega - tif->CP_Dist;
            if (mf->rho > 0.0) {
                const double r = mf->rho / R0;
                const double fx = p->Q_FCX * mf->Out.Fx / Fz0, fy = p->Q_FCY * mf->Out.Fy / Fz0;
                tif->Frc_W[2] =
                    (1.0 + p->Q_V2 * R0 * p->invV0 * std::fabs(Omega) - fx * fx - fy * fy) *
                    (p->Q_FZ1 * r + p->Q_FZ2 * r * r) * Fz0 * (1.0 + p->PFZ1 * in.dpi);
            }
        }
    }

    if (mode == TireCalcPrepModel || mode == TireCalcPrepOrientation) {
        tif->Frc_W[0] = tif->Frc_W[1] = 0.0;
        tif->Trq_W[0] = tif->Trq_W[1] = tif->Trq_W[2] = 0.0;
        mf->Out.Fx0 = mf->Out.Fx = mf->Out.Fy0 = mf->Out.Fy = 0.0;
        mf->Out.Mx = mf->Out.My = mf->Out.Mz0 = mf->Out.Mz = 0.0;
        tif->dFx_dRotv = tif->dFx_dt = 0.0;
        return 0;
    }

    double Fz = std::max(tif->Frc_W[2], 1e-8);
    if (p->RangeConsider) Fz = std::min(Fz, p->FZMAX);
    mf->Fz = Fz;
    in.Fz = Fz;
    const double mir = mf->Mirror ? -1.0 : 1.0;
    const double gamma = mir * tif->InclinAngle; // within the range for the force law
    in.gamma = p->RangeConsider ? std::clamp(gamma, p->CAMMIN, p->CAMMAX) : gamma;
    const double fzr = Fz / Fz0;
    mf->Re = mf->ROmega - (Fz0 / Cz) * (p->DREFF * VecMath_Atan(p->BREFF * Fz / p->Fz0) + p->FREFF * fzr);
    tif->vBelt = mf->Re * Omega;

    // Slips of the rolling wheel, or below a few m/s those of the standstill springs.
    TireTool_Kin_Calc(mf->Head.StandStill, tif, dt);

    // Near rest the slip is the blend of the sliding contact's and the springs' (the forces
    // are taken from each in its share below).
    const tTireTool *tool = mf->Head.StandStill;
    if (tool->Mode == TireTool_StandStill)
        tif->Slp = tool->SlideShare * tool->SlpSlide + (1.0 - tool->SlideShare) * tool->SlpStick;
    double kappa = tif->Slp, alpha = mir * tif->Alpha;
    // The force law's slip variable is tan(alpha): for the rolling wheel vy / |vx| itself.
    bool tanFromSpeeds = mf->Head.StandStill->Mode == TireTool_Rolling;
    const double psiDot = mir * tif->Rim_turnv;
    const double dfz = (Fz - p->Fz0s) / p->Fz0s;
    const bool tsl = p->UseDigit == 5;
    double phit = 0.0, phi = 0.0;
    if (tsl) {
        const double Vc = std::max(std::fabs(vx), p->VXLOW);
        in.epsGam1 = 1.0 - p->PECP1 * (1.0 + p->PECP2 * dfz);
        phit = psiDot / Vc;
        phi = mode == TireCalcModelCheck ? phit : (psiDot - in.epsGam1 * Omega * sin(gamma)) / Vc;
        double a;
        if (mf61) {
            const double x = Fz / (Cz * R0);
            a = R0 * (p->Q_RA2 * x + p->Q_RA1 * sqrt(x));
        } else {
            const double x = std::max(1e-10, R0 - tif->CP_Dist) / R0;
            a = R0 * p->PA1 * (p->PA2 * sqrt(x) + x);
        }
        mf->a = std::max(a, p->a_min);
    }

    double kappaGain = 1.0;
    if (p->UseMode >= 10) {
        double sk, sa;
        if (mf61) {
            sk = mf->Out.Kxk / (p->LongStiff * (1.0 + p->PCFX1 * dfz + p->PCFX2 * dfz * dfz) *
                                (1.0 + p->PCFX3 * in.dpi));
            sa = std::fabs(mf->Out.Kya0) /
                 (p->LatStiff * (1.0 + p->PCFY1 * dfz + p->PCFY2 * dfz * dfz) *
                  (1.0 + p->PCFY3 * in.dpi));
        } else {
            sk = (p->PTX1 + p->PTX2 * dfz) * VecMath_Exp(-p->PTX3 * dfz) * R0 * fzr * p->LSGKP;
            sa = p->PTY1 * sin2Atan(Fz / (p->PTY2 * p->Fz0s)) * (1.0 - p->PKY3 * std::fabs(gamma)) *
                 R0 * p->LFZO * p->LSGAL;
        }
        const double avx = std::fabs(vx);
        if (sk > 0.0) {
            const double T = relaxT(p, sk, avx);
            relax(mf->Slip[0], kappa, T, dt);
            kappa = mf->Slip[0];
            kappaGain = dt / (T + dt); // the filtered slip moves by this share of the slip's move
        }
        if (sa > 0.0) {
            relax(mf->Slip[1], alpha, relaxT(p, sa, avx), dt);
            alpha = mf->Slip[1];
            tanFromSpeeds = false;
        }
        if (tsl) {
            const double T = relaxT(p, mf->a, avx);
            relax(mf->Slip[2], phit, T, dt);
            relax(mf->Slip[3], phi, T, dt);
            phit = mf->Slip[2];
            phi = mf->Slip[3];
        }
    }

    tif->Slp = kappa;
    tif->Alpha = mir * alpha;
    tif->TurnSlp = tsl ? mir * phit : 0.0;

    const double relaxGain = kappaGain; // the hand-over below limits each of its slips itself
    if (p->RangeConsider) {
        if (!(alpha >= p->ALPMIN && alpha <= p->ALPMAX)) tanFromSpeeds = false;
        alpha = std::clamp(alpha, p->ALPMIN, p->ALPMAX);
        if (!(kappa >= p->KPUMIN && kappa <= p->KPUMAX)) kappaGain = 0.0; // held at a limit
        kappa = std::clamp(kappa, p->KPUMIN, p->KPUMAX);
    }
    in.kappa = kappa;
    in.alphaS = tanFromSpeeds ? mir * tif->P_v0_W[1] / std::fabs(vx) : tanOf(alpha);
    in.Omega = Omega;
    in.vx = vx;
    in.CP_Dist = tif->CP_Dist;
    in.vBelt = tif->vBelt;
    in.phit = phit;
    in.phi = phi;
    in.psiDot = psiDot;
    in.a = mf->a;
    double mzRest = 0.0, dShift_dvx = 0.0;
    bool handOver = false;
    tMFHandOver ho{};
    if (tool->Mode == TireTool_StandStill) {
        mzRest = standstillShift(p, tool, &in, dt, &dShift_dvx);
        handOver = tool->SlideShare > 0.0 && tool->SlideShare < 1.0;
    }
    if (handOver)
        ho = slideHandOver(p, tool, tif->Slp, &in, &mf->Turn, dt, &mf->Out);
    else
        magicFormula_Forces(p, &in, &mf->Turn, dt, &mf->Out);
    mf->Out.Mz -= mzRest;

    const tMFOutput &o = mf->Out;
    tif->Frc_W[0] = o.Fx;
    tif->Frc_W[1] = mir * o.Fy;
    tif->Trq_W[0] = mir * o.Mx;
    tif->Trq_W[1] = tif->vBelt >= 0.0 ? -o.My : o.My;
    tif->Trq_W[2] = mir * o.Mz;
    tif->rBelt_eff = mf->Re;
    // How Fx moves over the next step: with the spin speed through the belt speed Re Omega (the
    // MF61 free radius grows with the speed), and with the contact point's change of speed,
    // both through the slip.
    const double sim = mode == TireCalcSim ? kappaGain : 0.0;
    const double wr = mf61 ? Omega * R0 * p->invV0 : 0.0;
    const double dvBelt_dOmega = mf->Re + (mf61 ? 2.0 * R0 * p->Q_V1 * wr * wr : 0.0);
    double dSlp_dvBelt = tool->dSlp_dvBelt, dSlp_dvx = tool->dSlp_dvx;
    if (tool->Mode == TireTool_StandStill) {
        const double w = tool->SlideShare, gap = tool->SlpSlide - tool->SlpStick;
        dSlp_dvBelt = w * tool->dSlpSlide_dvBelt + (1.0 - w) * tool->dSlpStick_dvBelt +
                      tool->dSlideShare_dvBelt * gap;
        dSlp_dvx = w * tool->dSlpSlide_dvx + (1.0 - w) * tool->dSlpStick_dvx +
                   tool->dSlideShare_dvx * gap;
    }
    double dFx_dvBelt = sim * o.dFx_dkappa * dSlp_dvBelt;
    double dFx_dvx = sim * o.dFx_dkappa * (dSlp_dvx + dShift_dvx);
    if (handOver) {
        // Each curve on its own slip, and the share's move with the speeds between the two
        // forces.
        const double w = tool->SlideShare, g = mode == TireCalcSim ? relaxGain : 0.0;
        const double slide = w * g * ho.slopeSlide, stick = (1.0 - w) * g * ho.slopeStick;
        dFx_dvBelt = slide * tool->dSlpSlide_dvBelt + stick * tool->dSlpStick_dvBelt +
                     (g > 0.0 ? tool->dSlideShare_dvBelt * ho.FxGap : 0.0);
        dFx_dvx = slide * (tool->dSlpSlide_dvx + dShift_dvx) +
                  stick * (tool->dSlpStick_dvx + dShift_dvx) +
                  (g > 0.0 ? tool->dSlideShare_dvx * ho.FxGap : 0.0);
    }
    tif->dFx_dRotv = dFx_dvBelt * dvBelt_dOmega;
    tif->dFx_dt = dt > 0.0 ? dFx_dvx * tool->dvx / dt : 0.0;
    if (!(tif->dFx_dRotv > 0.0)) tif->dFx_dRotv = tif->dFx_dt = 0.0;
    // The rolling resistance fades out near zero rolling speed.
    TireTool_Forces_Calc(mf->Head.StandStill, tif);
    return 0;
}
