// Magic Formula kinds "MF52" and "MF61" in the cycle: the calculation step (pressure, vertical
// force, rolling radius, slips, mirroring, turn slip inputs, relaxation, range limits) and the
// steady-state force and moment equations, of one tire or of two side by side, and the kinds'
// tires of one owner together (their pairs made with the batch). Runs on the car's thread or the
// tire's job thread; touches only its own instances; nothing here allocates in the cycle.
#include "vehicle/tire/Tire_MF_Internal.h"
#include "core/num/Vec3.h"
#include "vehicle/tire/Tire_StandStill.h"

#include "core/num/VecMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr double Eps = 0.000001; // keeps denominators that can vanish away from zero
constexpr double TwoByPi = 2.0 / M_PI;

// The equations are written once for V, a double (one tire) or two doubles side by side (two
// tires in the lanes of one register, core/num/VecMath.h): each lane computes what the double
// computes, bit for bit. A branch on the operating point is a selection by its mask; where one
// side is dear, it is taken only when some lane needs it.

// c in every lane.
template <class V>
V splat(double c)
{
    V v = {};
    return v + c;
}
template <>
double splat<double>(double c)
{
    return c;
}

// -1 below 0, else +1 (num::sgnPos).
template <class V>
V sgnPos(V x)
{
    return VecMath_Select(x < 0.0, splat<V>(-1.0), splat<V>(1.0));
}

// std::clamp(x, lo, hi).
template <class V>
V clampTo(V x, double lo, double hi)
{
    return VecMath_Select(x < lo, splat<V>(lo), VecMath_Select(hi < x, splat<V>(hi), x));
}

// cos(atan(x)) without the arc tangent.
template <class V>
V cosAtan(V x)
{
    return 1.0 / VecMath_Sqrt(1.0 + x * x);
}

// sin(2 atan(x)) without the arc tangent.
template <class V>
V sin2Atan(V x)
{
    return 2.0 * x / (1.0 + x * x);
}

// The C library's functions of each lane, where the equations take them.
template <class V>
V libSin(V x)
{
    return VecMath_Lanes([](double v) { return sin(v); }, x);
}
template <class V>
V libCos(V x)
{
    return VecMath_Lanes([](double v) { return cos(v); }, x);
}
template <class V>
V libAtan(V x)
{
    return VecMath_Lanes([](double v) { return atan(v); }, x);
}
template <class V>
V libAcos(V x)
{
    return VecMath_Lanes([](double v) { return acos(v); }, x);
}
template <class V>
V libPow(V x, V y)
{
    return VecMath_Lanes([](double v, double w) { return pow(v, w); }, x, y);
}

// One Magic Formula curve at x: its argument f = B x - E (B x - atan(B x)), its angle
// y = y0 + C atan(f), and the sine and cosine of the angle. The equations read D sin(y) (the
// curve), cos(y) (a weighting function) or y itself.
template <class V>
struct tMFCurve {
    V f, y, s, c;
};
template <class V>
tMFCurve<V> mfCurve(V B, V C, V E, V x, V y0 = V{})
{
    tMFCurve<V> k;
    const V bx = B * x;
    k.f = bx - E * (bx - VecMath_Atan(bx));
    k.y = y0 + C * VecMath_Atan(k.f);
    VecMath_SinCos(k.y, &k.s, &k.c);
    return k;
}
// The angle y alone, of which the equations take the sine or the cosine only.
template <class V>
V mfAngle(V B, V C, V E, V x)
{
    const V bx = B * x;
    return C * VecMath_Atan(bx - E * (bx - VecMath_Atan(bx))) + V{};
}

// The angle y of mfCurve(B, C, 0, x, y0): a curve without curvature, whose argument is B x
// itself. For finite B x the same bits (B x - 0 (B x - atan(B x)) is B x, the sign of a zero
// too), one arc tangent fewer.
template <class V>
V mfAngleFlat(V B, V C, V x, V y0 = V{})
{
    return y0 + C * VecMath_Atan(B * x);
}

// D sin(C atan(B x - E (B x - atan(B x)))).
template <class V>
V mfSine(V B, V C, V D, V E, V x)
{
    return D * VecMath_Sin(mfAngle(B, C, E, x));
}

// The slope over x of the curve D sin(y) of mfCurve(B, C, E, x): D C cos(y) f' / (1 + f^2) with
// f' = B (1 - E (B x)^2 / (1 + (B x)^2)).
template <class V>
V mfSlope(const tMFCurve<V> &k, V B, V C, V D, V E, V x)
{
    const V bx2 = (B * x) * (B * x);
    return D * C * k.c * B * (1.0 - E * bx2 / (1.0 + bx2)) / (1.0 + k.f * k.f);
}

// The combined-slip weighting function cos(C atan(B x - E (B x - atan(B x)))) over its value at
// the reference xRef (a small shift of the slip), kept above zero.
template <class V>
V mfWeightRatio(V B, V C, V E, V x, V xRef)
{
    return VecMath_Max(VecMath_Cos(mfAngle(B, C, E, x)) / VecMath_Cos(mfAngle(B, C, E, xRef)),
                       splat<V>(1e-10));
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

template <class V>
V tanOf(V x)
{
    V s, c;
    VecMath_SinCos(x, &s, &c);
    return s / c;
}

// The force and moment equations of magicFormula_Forces, for one tire (V double) or two.
template <class V>
void forces(const tMFParOf<V> *p, const tMFInputOf<V> *in, tMFTurnStateOf<V> *turn, double dt,
            tMFOutputOf<V> *out)
{
    const bool mf61 = p->FitType == 61;
    const int ud = p->UseDigit;
    const bool lon = ud != 2, lat = ud != 1, comb = ud >= 4, tsl = ud == 5;
    const V zero = splat<V>(0.0), one = splat<V>(1.0);
    // Slip and inclination enter as the property files were fitted: as the tangent of the side
    // slip angle and the sine of the inclination (the slip angle itself enters only through its
    // cosine, the ratio of the contact point's longitudinal to its whole speed).
    const V kappa = in->kappa, alpha = in->alphaS, Fz = in->Fz;
    V gamma, cosGamma;
    VecMath_SinCos(in->gamma, &gamma, &cosGamma);
    const V cosA = 1.0 / VecMath_Sqrt(1.0 + alpha * alpha);
    const V dpi = mf61 ? in->dpi : zero;
    const V R0 = p->R0, Fz0 = p->Fz0, Fz0s = p->Fz0s;
    const V dfz = (Fz - Fz0s) / Fz0s, fzr = Fz / Fz0;
    const V gx = gamma * p->LGAX, gy = gamma * p->LGAY, gz = gamma * p->LGAZ;
    const V LMUXs = in->LMUXs, LMUYs = in->LMUYs;
    // The trail's and the residual torque's stiffnesses divide by the friction scale alone; a
    // road without friction (0) divides by a tiny one, where every force and moment is 0 anyway.
    const V muTrail = VecMath_Select(LMUYs > 1e-10, LMUYs, splat<V>(1e-10));
    const V phi = in->phi;
    const V *Q = p->QSX;

    V zeta0 = one, zeta1 = one, zeta2 = one, zeta3 = one, zeta4 = one, zeta5 = one, zeta6 = one,
      zeta7 = one, zeta8 = one;
    if (tsl) {
        zeta0 = zero;
        const V Bxp = p->PDXP1 * (1.0 + p->PDXP2 * dfz) * cosAtan(p->PDXP3 * kappa);
        zeta1 = cosAtan(Bxp * R0 * phi);
    }

    // The trail's slip angle.
    const V SHt = p->QHZ1 + p->QHZ2 * dfz + (p->QHZ3 + p->QHZ4 * dfz) * gz;
    const V at = alpha + SHt;

    // ---- pure longitudinal slip; rolling resistance ----
    V Fx0 = zero, Fx = zero, My = zero, Kxk = zero, Dx = zero;
    out->vRoll = zero;
    out->dFx_dkappa = zero;
    if (lon) {
        const V Cx = p->Cx;
        const V mux = (p->PDX1 + p->PDX2 * dfz) * (1.0 - p->PDX3 * gx * gx) *
                      (mf61 ? 1.0 + p->PPX3 * dpi + p->PPX4 * dpi * dpi : one) * LMUXs;
        Dx = mux * Fz * zeta1;
        Kxk = Fz * (p->PKX1 + p->PKX2 * dfz) * VecMath_Exp(p->PKX3 * dfz) *
              (mf61 ? 1.0 + p->PPX1 * dpi + p->PPX2 * dpi * dpi : one) * p->LKX;
        const V Bx = Kxk / (Cx * Dx + Eps);
        const V SHx = (p->PHX1 + p->PHX2 * dfz) * p->LHX;
        const V SVx = Fz * (p->PVX1 + p->PVX2 * dfz) * p->LVX * LMUXs * zeta1;
        const V kx = kappa + SHx;
        const V Ex = VecMath_Min((p->PEX1 + p->PEX2 * dfz + p->PEX3 * dfz * dfz) *
                                     (1.0 - p->PEX4 * sgnPos(kx)) * p->LEX,
                                 one);
        const tMFCurve<V> fx0 = mfCurve(Bx, Cx, Ex, kx);
        Fx0 = Dx * fx0.s + SVx;
        // Combined slip: Fx0 weighted by the side slip.
        V Gxa = one;
        if (comb) {
            const V Bxa =
                VecMath_Max(splat<V>(1e-10), (p->RBX1 + (mf61 ? p->RBX3 * gamma * gamma : zero)) *
                                                 cosAtan(p->RBX2 * kappa) * p->LXAL);
            const V Cxa = p->RCX1, Exa = p->REX1 + p->REX2 * dfz, SHxa = p->RHX1;
            Gxa = mfWeightRatio(Bxa, Cxa, Exa, alpha + SHxa, SHxa);
        }
        Fx = comb ? Gxa * Fx0 : Fx0;

        // Rolling resistance, against forward rolling; the combined Fx enters.
        if (p->RollKind == 2) {
            const V v = num::Ms2Kmh * VecMath_Abs(in->vBelt);
            out->vRoll = v;
            My = VecMath_Abs((p->RollA + p->RollB * v + p->RollC * v * v) * p->RollPressPow *
                             libPow(Fz, p->RollBeta)) *
                 in->CP_Dist;
        } else if (p->RollKind == 1) {
            My = R0 * (Kxk * SHx + SVx);
        } else {
            const V vr = in->vx * p->invV0;
            const V base = p->QSY[1] + p->QSY[2] * Fx / Fz0 + p->QSY[3] * VecMath_Abs(vr) +
                           p->QSY[4] * vr * vr * vr * vr;
            if (mf61) {
                // (Fz / Fz0)^QSY7 (p / p0)^QSY8 through one exponential of two logarithms; a
                // pressure set to zero from outside would give an infinite power. Without load
                // the logarithm has no value: pow's own rules.
                const V pr = VecMath_Max(in->p, splat<V>(1e-6)) / p->NomPres;
                V powFzP = VecMath_Exp(p->QSY[7] * VecMath_Log(fzr) + p->QSY[8] * VecMath_Log(pr));
                const auto noLoad = !(fzr > 0.0);
                if (VecMath_Any(noLoad))
                    powFzP = VecMath_Select(
                        noLoad, libPow(fzr, p->QSY[7]) * libPow(pr, p->QSY[8]), powFzP);
                My = R0 * Fz0 * p->LMY *
                     (base + (p->QSY[5] + p->QSY[6] * Fz / Fz0) * gamma * gamma) * powFzP;
            } else {
                My = R0 * Fz * p->LMY * base;
            }
        }

        // Slope of Fx over the slip, for the wheel-spin step, with the combined-slip weight taken
        // as it stands. Where the force falls with the slip (beyond its peak) it counts as 0.
        const V slope = mfSlope(fx0, Bx, Cx, Dx, Ex, kx) * (comb ? Gxa : one);
        out->dFx_dkappa = VecMath_Select(slope > 0.0, slope, zero);
    }

    // ---- pure and combined lateral slip, overturning and aligning moments ----
    V Fy0 = zero, Fy = zero, Mx = zero, Mz0 = zero, Mz = zero, Dy = zero, Kya0 = zero, Kya = zero;
    V dFy_dalpha = zero;
    if (lat) {
        if (tsl) {
            const V Byp = p->PDYP1 * (1.0 + p->PDYP2 * dfz) * cosAtan(p->PDYP3 * alpha);
            const V rp = R0 * VecMath_Abs(phi);
            zeta2 = cosAtan(Byp * (rp + p->PDYP4 * VecMath_Sqrt(rp)));
            zeta3 = cosAtan(p->PKYP1 * R0 * R0 * phi * phi);
        }
        const V Bt = (p->QBZ1 + p->QBZ2 * dfz + p->QBZ3 * dfz * dfz) *
                     (1.0 + p->QBZ4 * gz + p->QBZ5 * VecMath_Abs(gz)) * p->LKY / muTrail;
        const V Ct = p->QCZ1;

        const V Cy = p->Cy;
        if (mf61) {
            // Kya0 = pk sin(PKY4 atan(Fz / (PKY2 pp))) LKY, with PKY2 + PKY5 gy^2 under camber
            const V pk = p->PKY1Fz0s * (1.0 + p->PPY1 * dpi);
            const V pp = (1.0 + p->PPY2 * dpi) * Fz0s;
            const V k5 = p->PKY5 * gy * gy;
            V sinKy, cosKy;
            VecMath_SinCos(p->PKY4 * VecMath_Atan(Fz / (p->PKY2 * pp)), &sinKy, &cosKy);
            Kya0 = pk * sinKy * p->LKY;
            V Kya5 = Kya0;
            const auto camber = !(k5 == 0.0);
            if (VecMath_Any(camber))
                Kya5 = VecMath_Select(
                    camber, pk * libSin(p->PKY4 * libAtan(Fz / ((p->PKY2 + k5) * pp))) * p->LKY,
                    Kya0);
            Kya = (1.0 - p->PKY3 * VecMath_Abs(gy)) * zeta3 * Kya5;
        } else {
            Kya0 = p->PKY1Fz0s * sin2Atan(Fz / p->PKY2Fz0s) * p->LKY;
            Kya = Kya0 * (1.0 - p->PKY3 * VecMath_Abs(gy)) * zeta3;
        }
        const V muyP = mf61 ? 1.0 + p->PPY3 * dpi + p->PPY4 * dpi * dpi : one;
        const V muy = (p->PDY1 + p->PDY2 * dfz) * (1.0 - p->PDY3 * gy * gy) * muyP * LMUYs;
        Dy = muy * Fz * zeta2;
        const V By = Kya / (Cy * Dy + Eps);
        const V SVyg = Fz * (p->PVY3 + p->PVY4 * dfz) * gy * LMUYs * zeta2 * p->LKYC;
        const V SVy = Fz * (p->PVY1 + p->PVY2 * dfz) * p->LVY * LMUYs * zeta2 + SVyg;
        const V Kyg0 = mf61 ? Fz * (p->PKY6 + p->PKY7 * dfz) * (1.0 + p->PPY5 * dpi) * p->LKYC
                            : p->PHYP3 * Kya0 + Fz * (p->PVY3 + p->PVY4 * dfz);
        if (tsl) {
            const V CHyp = p->PHYP1;
            const V DHyp = (p->PHYP2 + p->PHYP3 * dfz) * sgnPos(in->vx);
            const V KyRp0 = Kyg0 / (in->epsGam1 + Eps);
            const V BHyp = KyRp0 / (CHyp * DHyp * Kya0 + Eps);
            const V SHyp = mfSine(BHyp, CHyp, DHyp, p->PHYP4, R0 * phi);
            zeta4 = 1.0 + SHyp - SVyg / (Kya + Eps);
        }
        const V SHy0 = (p->PHY1 + p->PHY2 * dfz) * p->LHY;
        const V SHy =
            SHy0 + (mf61 ? (Kyg0 * gy - SVyg) / (Kya + Eps) : p->PHY3 * gy) * zeta0 + zeta4 - 1.0;
        const V ay = alpha + SHy;
        const V Ey = VecMath_Min(
            (p->PEY1 + p->PEY2 * dfz) *
                ((mf61 ? 1.0 + p->PEY5 * gy * gy : one) - (p->PEY3 + p->PEY4 * gy) * sgnPos(ay)) *
                p->LEY,
            one);
        Fy0 = mfSine(By, Cy, Dy, Ey, ay) + SVy;

        // The aligning moment of MF61 takes the lateral force at zero camber.
        V Fy0Mz = Fy0;
        const auto cambered = gy != 0.0 || tsl;
        if (mf61 && VecMath_Any(cambered)) {
            const V Dy00 = (p->PDY1 + p->PDY2 * dfz) * muyP * LMUYs * Fz;
            const V By00 = Kya0 / (Cy * Dy00 + Eps);
            const V ay00 = alpha + SHy0;
            const V Ey00 =
                VecMath_Min((p->PEY1 + p->PEY2 * dfz) * (1.0 - p->PEY3 * sgnPos(ay00)) * p->LEY, one);
            Fy0Mz = VecMath_Select(cambered,
                                   mfSine(By00, Cy, Dy00, Ey00, ay00) +
                                       Fz * (p->PVY1 + p->PVY2 * dfz) * p->LVY * LMUYs,
                                   Fy0);
        }

        // Combined slip: Fy0 weighted by the longitudinal slip, plus the side force the
        // longitudinal slip induces.
        Fy = Fy0;
        V Gyk = one, SVyk = zero;
        if (comb) {
            const V cb = cosAtan(p->RBY2 * (alpha - p->RBY3)) * p->LYKA;
            const V Byk =
                VecMath_Max(splat<V>(1e-10), (p->RBY1 + (mf61 ? p->RBY4 * gamma * gamma : zero)) * cb);
            const V Cyk = p->RCY1;
            const V Eyk = VecMath_Min(p->REY1 + p->REY2 * dfz, one);
            const V SHyk = p->RHY1 + p->RHY2 * dfz;
            Gyk = mfWeightRatio(Byk, Cyk, Eyk, kappa + SHyk, SHyk);
            SVyk = muy * Fz * (p->RVY1 + p->RVY2 * dfz + p->RVY3 * gamma) *
                   cosAtan(p->RVY4 * alpha) * zeta2 *
                   VecMath_Sin(mfAngleFlat(p->RVY6, p->RVY5, kappa)) * p->LVYKA;
            Fy = Gyk * Fy0 + SVyk;
        }
        // Slope of Fy over the side slip, for the axles that take the lateral force implicitly
        // (only where one reads it): the pure curve's at the present slip, with the combined-slip
        // weight taken as it stands (its own move with the side slip, and the induced force's,
        // vanish at zero longitudinal slip).
        if (in->slopes) {
            const V bya = By * ay, bya2 = bya * bya;
            const V fya = bya - Ey * (bya - VecMath_Atan(bya));
            const V yya = Cy * VecMath_Atan(fya) + V{};
            dFy_dalpha = Gyk * Dy * Cy * VecMath_Cos(yya) * By *
                         (1.0 - Ey * bya2 / (1.0 + bya2)) / (1.0 + fya * fya);
        }

        if (tsl) {
            zeta5 = cosAtan(p->QDTP1 * R0 * phi);
            zeta6 = cosAtan(p->QBRP1 * R0 * phi);
            const V Mzpinf = VecMath_Max(splat<V>(1e-10), p->QCRP1 * muy * R0 * Fz *
                                                              VecMath_Sqrt(Fz / Fz0s) * p->LMP);
            const V CDrp = p->QDRP1;
            const V DDrp = Mzpinf / p->SinHalfPiQDRP1;
            const V Kzgr0 =
                Fz * R0 *
                (p->QDZ8 + p->QDZ9 * dfz +
                 (mf61 ? (p->QDZ10 + p->QDZ11 * dfz) * VecMath_Abs(gz) : zero)) *
                p->LKZC;
            const V BDrp = Kzgr0 / ((CDrp * DDrp + Eps) * (in->epsGam1 + Eps));
            if (in->calcMode == TireCalcModelCheck) {
                turn->phiI = in->phit;
            } else {
                V &phiI = turn->phiI;
                const V rate =
                    (in->psiDot - in->Omega * in->epsGam1 * gamma - VecMath_Abs(in->vx) * phiI) /
                    in->a;
                V w = zero;
                const auto fade = (VecMath_Abs(in->vx) < p->VXLOW) & ((rate < 0.0) == (phiI < 0.0));
                if (VecMath_Any(fade))
                    w = VecMath_Select(fade, 0.5 * (1.0 + libCos(M_PI * in->vx / p->VXLOW)), w);
                const V q = VecMath_Abs((turn->zeta8 - 1.0) / Mzpinf);
                phiI = clampTo(phiI + dt * rate * (1.0 - w * q * q), -10.0, 10.0);
            }
            zeta8 = 1.0 + mfSine(BDrp, CDrp, DDrp, p->QDRP2, R0 * turn->phiI);
            turn->zeta8 = zeta8;
            const V Mzp90 =
                TwoByPi * Mzpinf * libAtan(p->QCRP2 * R0 * VecMath_Abs(in->phit)) * Gyk;
            // Beyond +-1 the arc cosine has no value; the spin moment then stays at its limit.
            zeta7 = TwoByPi * libAcos(clampTo(Mzp90 / (VecMath_Abs(DDrp) + Eps), -1.0, 1.0));
        }

        // Overturning moment, on the lateral force under combined slip.
        const V fyr = Fy / Fz0;
        if (mf61) {
            V sinMx5, cosMx5; // QSX5 atan((QSX6 Fz / Fz0)^2)
            const V q6 = Q[6] * fzr;
            VecMath_SinCos(Q[5] * VecMath_Atan(q6 * q6), &sinMx5, &cosMx5);
            // sin(Q7 gamma + Q8 atan(Q9 fyr))
            const V sinMx8 = VecMath_Sin(mfAngleFlat(Q[9], Q[8], fyr, Q[7] * gamma));
            Mx = R0 * Fz * p->LMX *
                     (Q[1] * p->LVMX - Q[2] * gamma * (1.0 + p->PPMX1 * dpi) + Q[3] * fyr +
                      Q[4] * cosMx5 * sinMx8 + Q[10] * VecMath_Atan(Q[11] * fzr) * gamma) +
                 R0 * p->LMX *
                     ((Q[13] + Q[14] * VecMath_Abs(gamma)) * Fy -
                      Q[12] * Fz * gamma * VecMath_Abs(gamma));
        } else {
            Mx = R0 * Fz *
                 (p->QSX[1] * p->LVMX + (p->QSX[3] * Fy / Fz0 - p->QSX[2] * gamma) * p->LMX);
        }

        // Aligning moment: the pneumatic trail's moment of the lateral force and the residual
        // torque; under combined slip both at their equivalent slip angles, plus Fx's moment
        // about the contact centre.
        const V Et = VecMath_Min((p->QEZ1 + p->QEZ2 * dfz + p->QEZ3 * dfz * dfz) *
                                     (1.0 + (p->QEZ4 + p->QEZ5 * gz) * TwoByPi *
                                                VecMath_Atan(Bt * Ct * at)),
                                 one);
        const V Br = (p->QBZ9 * p->LKY / muTrail + p->QBZ10 * By * Cy) * zeta6;
        const V Cr = zeta7;
        const auto crOne = Cr == 1.0; // without turn slip in every lane
        const V Dt = (p->QDZ1 + p->QDZ2 * dfz) * (R0 * Fz / Fz0) * p->LTR *
                     (mf61 ? 1.0 - p->PPZ1 * dpi : one) *
                     (1.0 + p->QDZ3 * gz + p->QDZ4 * gz * gz) * zeta5;
        const V Dr =
            ((p->QDZ6 + p->QDZ7 * dfz) * p->LRES * zeta2 +
             (p->QDZ8 + p->QDZ9 * dfz) * gz * zeta0 *
                 (mf61 ? (1.0 + p->PPZ2 * dpi) * p->LKZC : one) +
             (mf61 ? (p->QDZ10 + p->QDZ11 * dfz) * gz * VecMath_Abs(gz) * p->LKZC * zeta0 : zero)) *
                LMUYs * R0 * Fz +
            zeta8 - 1.0;
        const V SHf = SHy + SVy / (Kya + Eps);
        const V ar = alpha + SHf;
        if (!comb) {
            const V t0 = Dt * VecMath_Cos(mfAngle(Bt, Ct, Et, at)) * cosA;
            V wr = cosAtan(Br * ar);
            if (!VecMath_All(crOne))
                wr = VecMath_Select(crOne, wr, VecMath_Cos(mfAngleFlat(Br, Cr, ar)));
            const V Mzr0 = Dr * wr * cosA;
            Mz0 = -t0 * Fy0Mz + Mzr0;
            Mz = Mz0;
        } else {
            // The equivalent slip angles: the tangents of the trail's and the residual torque's
            // slip angles combined with the longitudinal slip's share.
            const V k2 = Kxk * kappa / (Kya + Eps);
            const V ta = tanOf(at), tr = tanOf(ar);
            const V ateq = VecMath_Atan(VecMath_Sqrt(ta * ta + k2 * k2)) * sgnPos(at);
            const V areq = VecMath_Atan(VecMath_Sqrt(tr * tr + k2 * k2)) * sgnPos(ar);
            const V t = Dt * VecMath_Cos(mfAngle(Bt, Ct, Et, ateq)) * cosA;
            V wr = cosAtan(Br * areq);
            if (!VecMath_All(crOne)) wr = VecMath_Select(crOne, wr, libCos(Cr * libAtan(Br * areq)));
            const V Mzr = Dr * wr * cosA;
            // MF61: the lateral force at zero camber weighted as the force itself (with RBY4).
            const V Fyp = mf61 ? Gyk * Fy0Mz : Fy - SVyk;
            const V s =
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
    out->dFy_dalpha = dFy_dalpha;
}

} // namespace

void magicFormula_Forces(const tMFPar *p, const tMFInput *in, tMFTurnState *turn, double dt,
                         tMFOutput *out)
{
    forces(p, in, turn, dt, out);
}

// ---- two tires side by side ----

namespace {

// The first n doubles of records a and b (from their byte `from` on; doubles with nothing
// between them) into the lanes of the record of pairs v (from its byte `pairFrom`), and back;
// a double at a time, straight from one record into the other.
template <size_t n, class R, class RP>
void toLanes(const R &a, const R &b, RP &v, size_t from = 0, size_t pairFrom = 0)
{
    const char *pa = reinterpret_cast<const char *>(&a) + from;
    const char *pb = reinterpret_cast<const char *>(&b) + from;
    char *pv = reinterpret_cast<char *>(&v) + pairFrom;
    for (size_t k = 0; k < n; k++) {
        double x, y;
        std::memcpy(&x, pa + k * sizeof x, sizeof x);
        std::memcpy(&y, pb + k * sizeof y, sizeof y);
        const tVecMathD2 l = {x, y};
        std::memcpy(pv + k * sizeof l, &l, sizeof l);
    }
}
template <size_t n, class R, class RP>
void fromLanes(const RP &v, R &a, R &b)
{
    const char *pv = reinterpret_cast<const char *>(&v);
    char *pa = reinterpret_cast<char *>(&a), *pb = reinterpret_cast<char *>(&b);
    for (size_t k = 0; k < n; k++) {
        tVecMathD2 l;
        std::memcpy(&l, pv + k * sizeof l, sizeof l);
        const double x = l[0], y = l[1];
        std::memcpy(pa + k * sizeof x, &x, sizeof x);
        std::memcpy(pb + k * sizeof y, &y, sizeof y);
    }
}

// Every field of the parameters, inputs, outputs and turn state is a double (a pair), but the
// settings before the parameters' first double and the calc mode after the inputs' last.
constexpr size_t ParFrom = offsetof(tMFPar, VXLOW), ParPairFrom = offsetof(tMFPair, VXLOW);
constexpr size_t nPar = (sizeof(tMFPar) - ParFrom) / sizeof(double);
static_assert(nPar * sizeof(double) == sizeof(tMFPar) - ParFrom &&
              nPar * sizeof(tVecMathD2) == sizeof(tMFPair) - ParPairFrom);
constexpr size_t nIn = offsetof(tMFInput, calcMode) / sizeof(double);
static_assert(offsetof(tMFInputOf<tVecMathD2>, calcMode) == nIn * sizeof(tVecMathD2));
constexpr size_t nOut = sizeof(tMFOutput) / sizeof(double);
static_assert(nOut * sizeof(double) == sizeof(tMFOutput) &&
              nOut * sizeof(tVecMathD2) == sizeof(tMFOutputOf<tVecMathD2>));
static_assert(sizeof(tMFTurnState) == 2 * sizeof(double));

} // namespace

bool magicFormula_Pairs(const tMFPar *a, const tMFPar *b)
{
    return a->FitType == b->FitType && a->UseDigit == b->UseDigit && a->RollKind == b->RollKind;
}

void magicFormula_PairPar(const tMFPar *a, const tMFPar *b, tMFPair *pair)
{
    std::memcpy(pair, a, ParFrom); // the settings
    toLanes<nPar>(*a, *b, *pair, ParFrom, ParPairFrom);
}

void magicFormula_ForcesPair(const tMFPair *pair, const tMFInput *const in[2],
                             tMFTurnState *const turn[2], double dt, tMFOutput *const out[2])
{
    tMFInputOf<tVecMathD2> vin;
    tMFTurnStateOf<tVecMathD2> vturn;
    tMFOutputOf<tVecMathD2> vout;
    toLanes<nIn>(*in[0], *in[1], vin);
    vin.calcMode = in[0]->calcMode;
    vin.slopes = in[0]->slopes || in[1]->slopes;
    toLanes<2>(*turn[0], *turn[1], vturn);
    vout.Mz0 = tVecMathD2{out[0]->Mz0, out[1]->Mz0}; // the one output the equations may leave
    forces(pair, &vin, &vturn, dt, &vout);
    fromLanes<2>(vturn, *turn[0], *turn[1]);
    fromLanes<nOut>(vout, *out[0], *out[1]);
    // Both lanes take the slope where one asks for it; the other keeps the 0 it gets alone.
    for (int l = 0; l < 2; l++)
        if (!in[l]->slopes) out[l]->dFy_dalpha = 0.0;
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
    mix(out->dFy_dalpha, o.dFy_dalpha);
    return h;
}

// What the step before the equations hands to the step after them.
struct tMFStep {
    tMFInput in;       // the operating point of the equations
    double mzRest;     // aligning moment taken off at rest [Nm]
    double dShift_dvx; // the standstill's shift of the slip per m/s of contact speed [s/m]
    double kappaGain;  // share of the slip's move the filtered slip takes (0 held at a limit)
    double relaxGain;  // the same before the range limit
    double alphaGain;  // share of the side slip's move the law's slip takes (0 held at a limit)
    double tanAlpha;   // the law's side slip before the standstill's shift [-]
    bool handOver;     // the sliding contact's share computed apart (slideHandOver)
    tMFHandOver ho;
};

enum {
    MFStep_Done = 0,      // the results are complete (the preparation's modes)
    MFStep_Equations = 1, // the equations are to be evaluated at in
    MFStep_Evaluated = 2, // the equations were evaluated near rest, the step after them remains
};

// The calculation step up to the equations: pressure, vertical force, rolling radius, slips,
// mirroring, turn slip inputs, relaxation, range limits. MFStep_*.
int stepBefore(tMagicFormula *mf, tTireIF *tif, double dt, tMFStep *st)
{
    const tMFPar *p = &mf->P;
    const bool mf61 = p->FitType == 61;
    const double R0 = p->R0, Fz0 = p->Fz0;
    const double Omega = tif->Rim_rotv;
    const double vx = tif->P_v0_W[0];
    const int mode = tif->TireCalcMode;

    tMFInput &in = st->in;
    in = tMFInput{};
    in.LMUXs = p->LMUX * tif->muRoad / p->muRoad;
    in.LMUYs = p->LMUY * tif->muRoad / p->muRoad;
    in.calcMode = mode;
    in.slopes = mode == TireCalcSim && tif->FySlopes;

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
            if (mf->rho > 0.0 && !tif->LoadGiven) {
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
        tif->dFy_dvy = tif->dFy_dy = 0.0;
        return MFStep_Done;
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

    double kappaGain = 1.0, alphaGain = 1.0;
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
            const double T = relaxT(p, sa, avx);
            relax(mf->Slip[1], alpha, T, dt);
            alphaGain = dt / (T + dt);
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
        if (!(alpha >= p->ALPMIN && alpha <= p->ALPMAX)) {
            tanFromSpeeds = false;
            alphaGain = 0.0; // held at a limit
        }
        alpha = std::clamp(alpha, p->ALPMIN, p->ALPMAX);
        if (!(kappa >= p->KPUMIN && kappa <= p->KPUMAX)) kappaGain = 0.0; // held at a limit
        kappa = std::clamp(kappa, p->KPUMIN, p->KPUMAX);
    }
    in.kappa = kappa;
    in.alphaS = tanFromSpeeds ? mir * tif->P_v0_W[1] / std::fabs(vx) : tanOf(alpha);
    st->tanAlpha = in.alphaS;
    in.Omega = Omega;
    in.vx = vx;
    in.CP_Dist = tif->CP_Dist;
    in.vBelt = tif->vBelt;
    in.phit = phit;
    in.phi = phi;
    in.psiDot = psiDot;
    in.a = mf->a;
    st->mzRest = st->dShift_dvx = 0.0;
    st->kappaGain = kappaGain;
    st->relaxGain = relaxGain;
    st->alphaGain = alphaGain;
    st->handOver = false;
    st->ho = tMFHandOver{};
    if (tool->Mode == TireTool_StandStill) {
        st->mzRest = standstillShift(p, tool, &in, dt, &st->dShift_dvx);
        st->handOver = tool->SlideShare > 0.0 && tool->SlideShare < 1.0;
    }
    if (!st->handOver) return MFStep_Equations;
    st->ho = slideHandOver(p, tool, tif->Slp, &in, &mf->Turn, dt, &mf->Out);
    return MFStep_Evaluated;
}

// The calculation step after the equations: forces and moments into tif, unmirrored, and how
// the longitudinal force moves over the next step.
void stepAfter(tMagicFormula *mf, tTireIF *tif, double dt, const tMFStep *st)
{
    const tMFPar *p = &mf->P;
    const bool mf61 = p->FitType == 61;
    const double R0 = p->R0;
    const double Omega = tif->Rim_rotv;
    const int mode = tif->TireCalcMode;
    const double mir = mf->Mirror ? -1.0 : 1.0;
    const tTireTool *tool = mf->Head.StandStill;
    const double kappaGain = st->kappaGain, relaxGain = st->relaxGain;
    const double dShift_dvx = st->dShift_dvx;
    const bool handOver = st->handOver;
    const tMFHandOver &ho = st->ho;
    mf->Out.Mz -= st->mzRest;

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
    // How Fy moves with the contact point's lateral motion over the next step: through the slip
    // angle at the law's slope at the present slip, within the share of its move the law's slip
    // takes. Where the standstill's side spring and damper give the angle it moves with their
    // state as well; elsewhere it is atan(vy / |vx|). A slope that would feed the motion is none;
    // a tire whose owner reads no slope gives none.
    tif->dFy_dvy = tif->dFy_dy = 0.0;
    if (st->in.slopes) {
        double dAlpha_dvy, dAlpha_dy;
        TireTool_AlphaSlopes(tool, tif, &dAlpha_dvy, &dAlpha_dy);
        const double tanA = st->tanAlpha;
        const double slope = o.dFy_dalpha * (1.0 + tanA * tanA) * st->alphaGain;
        const double dvy = slope * dAlpha_dvy, dy = slope * dAlpha_dy;
        if (dvy <= 0.0 && dy <= 0.0) {
            tif->dFy_dvy = dvy;
            tif->dFy_dy = dy;
        }
    }
    // The rolling resistance fades out near zero rolling speed.
    TireTool_Forces_Calc(mf->Head.StandStill, tif);
}

} // namespace

int MagicFormula_Calc(void *inst, tTireIF *tif, double dt)
{
    auto *mf = static_cast<tMagicFormula *>(inst);
    tMFStep st;
    const int k = stepBefore(mf, tif, dt, &st);
    if (k == MFStep_Done) return 0;
    if (k == MFStep_Equations) magicFormula_Forces(&mf->P, &st.in, &mf->Turn, dt, &mf->Out);
    stepAfter(mf, tif, dt, &st);
    return 0;
}

// ---- tires together ----

namespace {

// The Magic Formula tires of one owner: paired in their order where their settings allow (the
// car's axles, a twin beside its main tire), each pair's parameters in its lanes; the steps
// before and after the equations each tire's own.
struct tMFBatch {
    struct tPairOf {
        int a, b;
        tMFPair P;
    };
    std::vector<tMagicFormula *> Tire;
    std::vector<tMFStep> Step;
    std::vector<int> Kind; // MFStep_* of the cycle
    std::vector<tPairOf> Pairs;
    std::vector<int> Single;
};

void *batchNew(void *const *instances, int n)
{
    auto *b = new (std::nothrow) tMFBatch;
    if (b == nullptr) return nullptr;
    for (int k = 0; k < n; k++) b->Tire.push_back(static_cast<tMagicFormula *>(instances[k]));
    b->Step.resize(n);
    b->Kind.resize(n);
    std::vector<bool> taken(n, false);
    for (int k = 0; k < n; k++) {
        if (taken[k]) continue;
        taken[k] = true;
        int m = k + 1;
        while (m < n && (taken[m] || !magicFormula_Pairs(&b->Tire[k]->P, &b->Tire[m]->P))) m++;
        if (m == n) {
            b->Single.push_back(k);
            continue;
        }
        taken[m] = true;
        b->Pairs.emplace_back();
        b->Pairs.back().a = k;
        b->Pairs.back().b = m;
        magicFormula_PairPar(&b->Tire[k]->P, &b->Tire[m]->P, &b->Pairs.back().P);
    }
    return b;
}

// The equations of tire k alone, where its step before them asks for them.
void alone(tMFBatch *b, int k, double dt)
{
    if (b->Kind[k] != MFStep_Equations) return;
    tMagicFormula *mf = b->Tire[k];
    magicFormula_Forces(&mf->P, &b->Step[k].in, &mf->Turn, dt, &mf->Out);
}

int batchCalc(void *group, tTireIF *const *tifs, int n, double dt)
{
    auto *b = static_cast<tMFBatch *>(group);
    for (int k = 0; k < n; k++) b->Kind[k] = stepBefore(b->Tire[k], tifs[k], dt, &b->Step[k]);
    for (const tMFBatch::tPairOf &pr : b->Pairs) {
        const tMFStep &sa = b->Step[pr.a], &sb = b->Step[pr.b];
        if (b->Kind[pr.a] == MFStep_Equations && b->Kind[pr.b] == MFStep_Equations &&
            sa.in.calcMode == sb.in.calcMode) {
            tMagicFormula *ta = b->Tire[pr.a], *tb = b->Tire[pr.b];
            const tMFInput *in[2] = {&sa.in, &sb.in};
            tMFTurnState *turn[2] = {&ta->Turn, &tb->Turn};
            tMFOutput *out[2] = {&ta->Out, &tb->Out};
            magicFormula_ForcesPair(&pr.P, in, turn, dt, out);
        } else {
            alone(b, pr.a, dt);
            alone(b, pr.b, dt);
        }
    }
    for (int k : b->Single) alone(b, k, dt);
    for (int k = 0; k < n; k++)
        if (b->Kind[k] != MFStep_Done) stepAfter(b->Tire[k], tifs[k], dt, &b->Step[k]);
    return 0;
}

void batchDelete(void *group)
{
    delete static_cast<tMFBatch *>(group);
}

} // namespace

const tTireBatchOps MagicFormula_BatchOps = {batchNew, batchCalc, batchDelete};
