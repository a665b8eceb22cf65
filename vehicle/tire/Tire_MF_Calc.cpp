// Magic Formula kinds "MF52" and "MF61" in the cycle: the calculation step (pressure, vertical
// force, rolling radius, slips, mirroring, turn slip inputs, relaxation, range limits) and the
// steady-state force and moment equations, whose curves are evaluated four at a time in vector
// lanes. Runs on the car's thread or the tire's job thread; touches only its own instance;
// nothing here allocates.
#include "vehicle/tire/Tire_MF_Internal.h"
#include "vehicle/tire/Tire_StandStill.h"

#include "core/num/VecMath.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double Eps = 0.000001; // keeps denominators that can vanish away from zero
constexpr double TwoByPi = 2.0 / M_PI;

inline double sgn1(double x) // sign with sgn(0) = +1
{
    return x < 0.0 ? -1.0 : 1.0;
}

// The Magic Formula's sine curve D sin(C atan(B x - E (B x - atan(B x)))), one at a time with
// the C library (turn slip only; the other curves go through Curves).
inline double mfCurve(double B, double C, double D, double E, double x)
{
    const double bx = B * x;
    return D * sin(C * atan(bx - E * (bx - atan(bx))));
}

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

// Independent Magic Formula curves of one stage, evaluated side by side: lane i gets
// y = y0 + C atan(B x - E (B x - atan(B x))) and its sine and cosine. The equations add their
// curves, call eval once, and read D sin(y) (curve), cos(y) (weight) or y (angle). A group of
// four lanes skips what none of its lanes needs (the inner arc tangent without a shape factor,
// the sine and cosine of plain arc tangents), so the equations add lanes of a kind next to each
// other.
class Curves;
void curves_Eval(Curves *cv);
inline void curves_EvalBody(Curves *cv);

class Curves {
  public:
    // Lane of a curve; y0 is added to the angle.
    int add(double B, double C, double E, double x, double y0 = 0.0)
    {
        return lane(B * x, C, E, y0, true, true);
    }
    // Lane of atan(x).
    int addAtan(double x) { return lane(x, 1.0, 0.0, 0.0, true, false); }
    // Two lanes of the combined-slip weighting function, at x and at xRef, for weightRatio.
    int addWeightRatio(double B, double C, double E, double x, double xRef)
    {
        const int i = add(B, C, E, x);
        add(B, C, E, xRef);
        return i;
    }

    void eval() { curves_Eval(this); }
    // The same built into the caller.
    __attribute__((always_inline)) void evalHere() { curves_EvalBody(this); }

    double curve(int i, double D) const { return D * s[i]; }
    // The curve's slope over x, D C cos(y) f' / (1 + f^2) with f = B x - E (B x - atan(B x)) and
    // f' = B (1 - E (B x)^2 / (1 + (B x)^2)), for a lane of add (B and x as given there).
    double slope(int i, double D, double B, double x) const
    {
        const double bx2 = (B * x) * (B * x);
        return D * Cs[i] * c[i] * B * (1.0 - Es[i] * bx2 / (1.0 + bx2)) / (1.0 + arg[i] * arg[i]);
    }
    double weight(int i) const { return c[i]; }
    double angle(int i) const { return y[i]; }
    // Ratio of the weights of addWeightRatio's two lanes (the weight over its value at the
    // reference, a small shift of the slip), kept above zero.
    double weightRatio(int i) const { return std::max(c[i] / c[i + 1], 1e-10); }

    // Most lanes of one stage: the first stage of MF61 combined slip has 12.
    static constexpr int Max = 12;

  private:
    friend void curves_EvalBody(Curves *cv);
    int lane(double bxi, double C, double E, double y0, bool atan, bool trig)
    {
        bx[n] = bxi;
        Cs[n] = C;
        Es[n] = E;
        y0s[n] = y0;
        atanLanes |= (atan ? 1u : 0u) << n;
        trigLanes |= (trig ? 1u : 0u) << n;
        return n++;
    }
    int n = 0;
    // Bit i: lane i needs the arc tangent, the sine and cosine (constants where a lane is
    // added, so they cost nothing there; the shape factors are looked at in eval).
    unsigned atanLanes = 0, trigLanes = 0;
    // Three lanes beyond Max, so that the last group can always be filled up to four.
    double bx[Max + 3], Cs[Max + 3], Es[Max + 3], y0s[Max + 3];
    double y[Max + 3], s[Max + 3], c[Max + 3];
    double arg[Max + 3]; // B x - E (B x - atan(B x)) of each lane
};

// The lanes of cv four at a time, each step for all groups before the next, so that the groups'
// chains of division and polynomials overlap. Without a shape factor E the inner arc tangent is
// not needed: B x - 0 (B x - atan(B x)) is B x. A skipped arc tangent is 0, skipped sines and
// cosines are never read.
__attribute__((always_inline)) inline void curves_EvalBody(Curves *cv)
{
    const int n = (cv->n + 3) / 4 * 4;
    // The unused lanes of a last group not full compute atan(0); three single stores each,
    // rather than a loop that the compiler would make four calls of memset.
    if (cv->n % 4 != 0)
        for (double *a : {cv->bx, cv->Cs, cv->Es, cv->y0s}) a[cv->n] = a[cv->n + 1] = a[cv->n + 2] = 0.0;
    const auto group = [](unsigned lanes, int g) { return (lanes >> g & 0xFu) != 0; };
    // The steps between the kernels a group at a time in vector arithmetic, each lane doing
    // what it did on its own (values of four lanes are passed by reference only, see VecMath.h).
    const auto load = [](tVec4 &v, const double *a) { std::memcpy(&v, a, sizeof v); };
    const auto store = [](double *a, const tVec4 &v) { std::memcpy(a, &v, sizeof v); };
    double *const arg = cv->arg;
    double outer[Curves::Max], inner[Curves::Max];
    bool shaped[Curves::Max / 4];
    for (int g = 0; g < n; g += 4) {
        tVec4 e;
        load(e, cv->Es + g);
        shaped[g / 4] = Vec4_AnyLane(e != tVec4{});
        if (shaped[g / 4]) Vec4_Atan(cv->bx + g, inner + g);
    }
    for (int g = 0; g < n; g += 4) {
        tVec4 bx, e, in;
        load(bx, cv->bx + g);
        if (shaped[g / 4]) {
            load(e, cv->Es + g);
            load(in, inner + g);
            bx = bx - e * (bx - in);
        }
        store(arg + g, bx);
    }
    for (int g = 0; g < n; g += 4) {
        if (group(cv->atanLanes, g)) Vec4_Atan(arg + g, outer + g);
        else store(outer + g, tVec4{});
    }
    for (int g = 0; g < n; g += 4) {
        tVec4 y0, c, o;
        load(y0, cv->y0s + g);
        load(c, cv->Cs + g);
        load(o, outer + g);
        store(cv->y + g, y0 + c * o);
    }
    for (int g = 0; g < n; g += 4)
        if (group(cv->trigLanes, g)) Vec4_SinCos(cv->y + g, cv->s + g, cv->c + g);
}

void curves_Eval(Curves *cv)
{
    curves_EvalBody(cv);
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

// tan(x), out of line: the step takes the slip angle's tangent from the speeds but where the
// angle was filtered, limited or comes from the standstill springs.
__attribute__((noinline)) double tanOf(double x)
{
    double s, c;
    VecMath_SinCos(x, &s, &c);
    return s / c;
}

} // namespace

namespace {

// The terms of magicFormula_LoadTerms, built into the calculation step as well (mf61 the kind:
// known there, where the other kind's terms are then left out).
__attribute__((always_inline)) inline void loadTerms(const tMFPar *p, tMFInput *in,
                                                     tMFPressLog *pl, bool mf61)
{
    const double Fz = in->Fz, dfz = (Fz - p->Fz0s) / p->Fz0s;
    in->expKx = VecMath_Exp(p->PKX3 * dfz);
    in->sinKy = in->powFzP = in->cosMx5 = in->atanMx11 = 0.0;
    if (mf61) {
        // The four arc tangents of the load alone side by side (cornering stiffness, two terms of
        // the overturning moment, rolling radius), then the sine and cosine of the first two.
        const double pp = (1.0 + p->PPY2 * in->dpi) * p->Fz0s;
        const double fzr = Fz / p->Fz0;
        const double q6 = p->QSX[6] * fzr;
        const double x[4] = {Fz / (p->PKY2 * pp), q6 * q6, p->BREFF * Fz / p->Fz0, p->QSX[11] * fzr};
        double a[4];
        Vec4_Atan(x, a);
        const double y[4] = {p->PKY4 * a[0], p->QSX[5] * a[1], in->gamma, 0.0};
        double s[4], c[4];
        Vec4_SinCos(y, s, c);
        in->sinKy = s[0];
        in->cosMx5 = c[1];
        in->gammaS = s[2];
        in->atanReff = a[2];
        in->atanMx11 = a[3];
        // A pressure set to zero from outside would give an infinite power.
        const double pr = std::max(in->p, 1e-6) / p->NomPres;
        // The product of the two powers through one exponential: two logarithms and an exp cost
        // a third of two pow calls. Without load the logarithm has no value: pow's own rules.
        if (fzr > 0.0) {
            double logPr;
            if (pl != nullptr && pl->Pr == pr) {
                logPr = pl->LogPr;
            } else {
                logPr = VecMath_Log(pr);
                if (pl != nullptr) *pl = tMFPressLog{pr, logPr};
            }
            in->powFzP = VecMath_Exp(p->QSY[7] * VecMath_Log(fzr) + p->QSY[8] * logPr);
        } else {
            in->powFzP = pow(fzr, p->QSY[7]) * pow(pr, p->QSY[8]);
        }
    } else {
        in->atanReff = VecMath_Atan(p->BREFF * Fz / p->Fz0);
        double c;
        VecMath_SinCos(in->gamma, &in->gammaS, &c);
    }
}

} // namespace

void magicFormula_LoadTerms(const tMFPar *p, tMFInput *in, tMFPressLog *pl)
{
    loadTerms(p, in, pl, p->FitType == 61);
}

namespace {

// The equations of magicFormula_Forces. Fit (61 or 6) and UD (the use digit) fixed where they are
// not 0, so that the common kinds are built without the tests of the others' terms; 0 reads
// them from p. With Fit and UD fixed the curves are evaluated in place, without a call around
// which every value of the equations would be saved and loaded again (for the other kinds one
// evaluation of the curves, called, serves all). With Unit every scale factor is 1 (checked when
// the parameters are read), and the products by them are left out.
template <int Fit, int UD, bool Unit = false>
__attribute__((always_inline)) inline void forces(const tMFPar *p, const tMFInput *in,
                                                  tMFTurnState *turn, double dt, tMFOutput *out)
{
    const bool mf61 = Fit != 0 ? Fit == 61 : p->FitType == 61;
    constexpr bool inPlace = Fit != 0;
    // A scale factor, known 1 with Unit.
    const auto L = [](double v) { return Unit ? 1.0 : v; };
    const int ud = UD != 0 ? UD : p->UseDigit;
    const bool lon = ud != 2, lat = ud != 1, comb = ud >= 4, tsl = ud == 5;
    // Slip and inclination enter as the property files were fitted: as the tangent of the side
    // slip angle and the sine of the inclination (the slip angle itself enters only through its
    // cosine, the ratio of the contact point's longitudinal to its whole speed).
    const double kappa = in->kappa, alpha = in->alphaS, gamma = in->gammaS, Fz = in->Fz;
    const double cosA = 1.0 / sqrt(1.0 + alpha * alpha);
    const double dpi = mf61 ? in->dpi : 0.0;
    const double R0 = p->R0, Fz0 = p->Fz0, Fz0s = p->Fz0s;
    const double dfz = (Fz - Fz0s) / Fz0s;
    const double gx = gamma * L(p->LGAX), gy = gamma * L(p->LGAY), gz = gamma * L(p->LGAZ);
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

    // The curves are evaluated in two stages of independent ones, side by side: first the
    // lateral force with every curve of the operating point, then what needs the lateral force.
    // Each stage sets up its curves, evaluates them, and the equations read the results.
    Curves s1, s2;

    // The trail's slip angle.
    const double SHt = p->QHZ1 + p->QHZ2 * dfz + (p->QHZ3 + p->QHZ4 * dfz) * gz;
    const double at = alpha + SHt;

    // ---- stage 1 set-up: pure longitudinal slip, combined-slip weights, moment inputs ----
    double Kxk = 0.0, Dx = 0.0, SVx = 0.0, SHx = 0.0;
    double BxS = 0.0, kxS = 0.0; // the Fx0 curve's B and slip, for its slope
    int iFx0 = -1, iGxa = -1;
    if (lon) {
        const double Cx = p->PCX1 * L(p->LCX);
        const double mux = (p->PDX1 + p->PDX2 * dfz) * (1.0 - p->PDX3 * gx * gx) *
                           (mf61 ? 1.0 + p->PPX3 * dpi + p->PPX4 * dpi * dpi : 1.0) * LMUXs;
        Dx = mux * Fz * zeta1;
        Kxk = Fz * (p->PKX1 + p->PKX2 * dfz) * in->expKx *
              (mf61 ? 1.0 + p->PPX1 * dpi + p->PPX2 * dpi * dpi : 1.0) * L(p->LKX);
        const double Bx = Kxk / (Cx * Dx + Eps);
        SHx = (p->PHX1 + p->PHX2 * dfz) * L(p->LHX);
        SVx = Fz * (p->PVX1 + p->PVX2 * dfz) * L(p->LVX) * LMUXs * zeta1;
        const double kx = kappa + SHx;
        const double Ex = std::min((p->PEX1 + p->PEX2 * dfz + p->PEX3 * dfz * dfz) *
                                       (1.0 - p->PEX4 * sgn1(kx)) * L(p->LEX),
                                   1.0);
        iFx0 = s1.add(Bx, Cx, Ex, kx);
        BxS = Bx, kxS = kx;
        if (comb) {
            const double Bxa = std::max(1e-10, (p->RBX1 + (mf61 ? p->RBX3 * gamma * gamma : 0.0)) *
                                                   cosAtan(p->RBX2 * kappa) * L(p->LXAL));
            const double Cxa = p->RCX1, Exa = p->REX1 + p->REX2 * dfz, SHxa = p->RHX1;
            iGxa = s1.addWeightRatio(Bxa, Cxa, Exa, alpha + SHxa, SHxa);
        }
    }

    int iGyk = -1, iSVyk = -1, iEt = -1;
    double Bt = 0.0, Ct = 0.0, Cyk = 0.0, Eyk = 0.0, SHyk = 0.0;
    if (lat) {
        if (tsl) {
            const double Byp = p->PDYP1 * (1.0 + p->PDYP2 * dfz) * cosAtan(p->PDYP3 * alpha);
            const double rp = R0 * std::fabs(phi);
            zeta2 = cosAtan(Byp * (rp + p->PDYP4 * sqrt(rp)));
            zeta3 = cosAtan(p->PKYP1 * R0 * R0 * phi * phi);
        }
        if (comb) {
            const double cb = cosAtan(p->RBY2 * (alpha - p->RBY3)) * L(p->LYKA);
            const double Byk =
                std::max(1e-10, (p->RBY1 + (mf61 ? p->RBY4 * gamma * gamma : 0.0)) * cb);
            Cyk = p->RCY1;
            Eyk = std::min(p->REY1 + p->REY2 * dfz, 1.0);
            SHyk = p->RHY1 + p->RHY2 * dfz;
            iGyk = s1.addWeightRatio(Byk, Cyk, Eyk, kappa + SHyk, SHyk);
            // sin(RVY5 atan(RVY6 kappa)) of the side force induced by longitudinal slip
            iSVyk = s1.add(p->RVY6, p->RVY5, 0.0, kappa);
        }
        Bt = (p->QBZ1 + p->QBZ2 * dfz + p->QBZ3 * dfz * dfz) *
             (1.0 + p->QBZ4 * gz + p->QBZ5 * std::fabs(gz)) * L(p->LKY) / muTrail;
        Ct = p->QCZ1;
    }

    double Fy0 = 0.0, Fy = 0.0, Mx = 0.0, Mz0 = 0.0, Mz = 0.0, Dy = 0.0, Kya0 = 0.0, Kya = 0.0;
    double Cy = 0.0, muy = 0.0, By = 0.0, SVy = 0.0, Dy00 = 0.0, ar = 0.0, k2 = 0.0;
    int iFy0 = -1, iFy0Mz = -1, iAteq = -1;
    double tr = 0.0; // tan(ar), of the residual torque's equivalent slip
    if (lat) {
        // ---- stage 1 set-up, continued: the lateral force ----
        Cy = p->PCY1 * L(p->LCY);
        if (mf61) {
            // Kya0 = pk sin(PKY4 atan(Fz / (PKY2 pp))) LKY, with PKY2 + PKY5 gy^2 under camber
            const double pk = p->PKY1 * Fz0s * (1.0 + p->PPY1 * dpi);
            const double pp = (1.0 + p->PPY2 * dpi) * Fz0s;
            const double k5 = p->PKY5 * gy * gy;
            Kya0 = pk * in->sinKy * L(p->LKY);
            Kya =
                (1.0 - p->PKY3 * std::fabs(gy)) * zeta3 *
                (k5 == 0.0 ? Kya0 : pk * sin(p->PKY4 * atan(Fz / ((p->PKY2 + k5) * pp))) * L(p->LKY));
        } else {
            Kya0 = p->PKY1 * Fz0s * sin2Atan(Fz / (p->PKY2 * Fz0s)) * L(p->LKY);
            Kya = Kya0 * (1.0 - p->PKY3 * std::fabs(gy)) * zeta3;
        }
        const double muyP = mf61 ? 1.0 + p->PPY3 * dpi + p->PPY4 * dpi * dpi : 1.0;
        muy = (p->PDY1 + p->PDY2 * dfz) * (1.0 - p->PDY3 * gy * gy) * muyP * LMUYs;
        Dy = muy * Fz * zeta2;
        By = Kya / (Cy * Dy + Eps);
        const double SVyg = Fz * (p->PVY3 + p->PVY4 * dfz) * gy * LMUYs * zeta2 * L(p->LKYC);
        SVy = Fz * (p->PVY1 + p->PVY2 * dfz) * L(p->LVY) * LMUYs * zeta2 + SVyg;
        const double Kyg0 = mf61 ? Fz * (p->PKY6 + p->PKY7 * dfz) * (1.0 + p->PPY5 * dpi) * L(p->LKYC)
                                 : p->PHYP3 * Kya0 + Fz * (p->PVY3 + p->PVY4 * dfz);
        if (tsl) {
            const double CHyp = p->PHYP1;
            const double DHyp = (p->PHYP2 + p->PHYP3 * dfz) * sgn1(in->vx);
            const double KyRp0 = Kyg0 / (in->epsGam1 + Eps);
            const double BHyp = KyRp0 / (CHyp * DHyp * Kya0 + Eps);
            const double SHyp = mfCurve(BHyp, CHyp, DHyp, p->PHYP4, R0 * phi);
            zeta4 = 1.0 + SHyp - SVyg / (Kya + Eps);
        }
        const double SHy0 = (p->PHY1 + p->PHY2 * dfz) * L(p->LHY);
        const double SHy =
            SHy0 + (mf61 ? (Kyg0 * gy - SVyg) / (Kya + Eps) : p->PHY3 * gy) * zeta0 + zeta4 - 1.0;
        const double ay = alpha + SHy;
        const double Ey = std::min(
            (p->PEY1 + p->PEY2 * dfz) *
                ((mf61 ? 1.0 + p->PEY5 * gy * gy : 1.0) - (p->PEY3 + p->PEY4 * gy) * sgn1(ay)) *
                L(p->LEY),
            1.0);
        iFy0 = s1.add(By, Cy, Ey, ay);

        // The aligning moment of MF61 takes the lateral force at zero camber. Its lane is added
        // without camber as well (and not read then), so that the lanes of the stage have
        // indices known to the compiler.
        if (mf61) {
            Dy00 = (p->PDY1 + p->PDY2 * dfz) * muyP * LMUYs * Fz;
            const double By00 = Kya0 / (Cy * Dy00 + Eps);
            const double ay00 = alpha + SHy0;
            const double Ey00 =
                std::min((p->PEY1 + p->PEY2 * dfz) * (1.0 - p->PEY3 * sgn1(ay00)) * L(p->LEY), 1.0);
            iFy0Mz = s1.add(By00, Cy, Ey00, ay00);
        }

        // Equivalent slip angles of combined slip: the tangents of the trail's and the residual
        // torque's slip angles in one sine and cosine, and the arc tangent of at's.
        const double SHf = SHy + SVy / (Kya + Eps);
        ar = alpha + SHf;
        k2 = comb ? Kxk * kappa / (Kya + Eps) : 0.0;
        double ta = 0.0;
        if (comb) {
            const double y[4] = {at, ar, 0.0, 0.0};
            double sn[4], cs[4];
            Vec4_SinCos(y, sn, cs);
            ta = sn[0] / cs[0];
            tr = sn[1] / cs[1];
        }
        // The lanes without a shape factor last: their group then skips the inner arc tangent.
        iEt = s1.addAtan(Bt * Ct * at);
        if (comb) iAteq = s1.addAtan(sqrt(ta * ta + k2 * k2));
    }
    if (inPlace) s1.evalHere();
    else s1.eval();

    double Fx0 = 0.0, Fx = 0.0, My = 0.0;
    out->vRoll = 0.0;
    if (lon) {
        Fx0 = s1.curve(iFx0, Dx) + SVx;
        Fx = comb ? s1.weightRatio(iGxa) * Fx0 : Fx0;

        // Rolling resistance, against forward rolling; the combined Fx enters.
        if (p->RollKind == 2) {
            const double v = 3.6 * std::fabs(in->vBelt);
            out->vRoll = v;
            My = std::fabs((p->RollA + p->RollB * v + p->RollC * v * v) *
                           pow(p->RollPress, p->RollAlpha) * pow(Fz, p->RollBeta)) *
                 in->CP_Dist;
        } else if (p->RollKind == 1) {
            My = R0 * (Kxk * SHx + SVx);
        } else {
            const double vr = in->vx * p->invV0;
            const double base = p->QSY[1] + p->QSY[2] * Fx / Fz0 + p->QSY[3] * std::fabs(vr) +
                                p->QSY[4] * vr * vr * vr * vr;
            if (mf61) {
                My = R0 * Fz0 * L(p->LMY) *
                     (base + (p->QSY[5] + p->QSY[6] * Fz / Fz0) * gamma * gamma) * in->powFzP;
            } else {
                My = R0 * Fz * L(p->LMY) * base;
            }
        }

        // Slope of Fx over the slip, for the wheel-spin step, with the combined-slip weight taken
        // as it stands. Where the force falls with the slip (beyond its peak) it counts as 0.
        const double slope = s1.slope(iFx0, Dx, BxS, kxS) * (comb ? s1.weightRatio(iGxa) : 1.0);
        out->dFx_dkappa = slope > 0.0 ? slope : 0.0;
    } else {
        out->dFx_dkappa = 0.0;
    }

    if (lat) {
        Fy0 = s1.curve(iFy0, Dy) + SVy;
        const double Fy0Mz =
            !(mf61 && (gy != 0.0 || tsl))
                ? Fy0
                : s1.curve(iFy0Mz, Dy00) + Fz * (p->PVY1 + p->PVY2 * dfz) * L(p->LVY) * LMUYs;

        Fy = Fy0;
        double Gyk = 1.0, SVyk = 0.0;
        if (comb) {
            Gyk = s1.weightRatio(iGyk);
            SVyk = muy * Fz * (p->RVY1 + p->RVY2 * dfz + p->RVY3 * gamma) *
                   cosAtan(p->RVY4 * alpha) * zeta2 * s1.curve(iSVyk, 1.0) * L(p->LVYKA);
            Fy = Gyk * Fy0 + SVyk;
        }

        if (tsl) {
            zeta5 = cosAtan(p->QDTP1 * R0 * phi);
            zeta6 = cosAtan(p->QBRP1 * R0 * phi);
            const double Mzpinf =
                std::max(1e-10, p->QCRP1 * muy * R0 * Fz * sqrt(Fz / Fz0s) * L(p->LMP));
            const double CDrp = p->QDRP1;
            const double DDrp = Mzpinf / sin(0.5 * M_PI * CDrp);
            const double Kzgr0 = Fz * R0 *
                                 (p->QDZ8 + p->QDZ9 * dfz +
                                  (mf61 ? (p->QDZ10 + p->QDZ11 * dfz) * std::fabs(gz) : 0.0)) *
                                 L(p->LKZC);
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
            zeta8 = 1.0 + mfCurve(BDrp, CDrp, DDrp, p->QDRP2, R0 * turn->phiI);
            turn->zeta8 = zeta8;
            const double Mzp90 = TwoByPi * Mzpinf * atan(p->QCRP2 * R0 * std::fabs(in->phit)) * Gyk;
            // Beyond +-1 the arc cosine has no value; the spin moment then stays at its limit.
            zeta7 = TwoByPi * acos(std::clamp(Mzp90 / (std::fabs(DDrp) + Eps), -1.0, 1.0));
        }

        // ---- stage 2: overturning moment and pneumatic trail (Fy and stage 1 enter) ----
        // The overturning moment takes the lateral force under combined slip.
        const double fyr = Fy / Fz0;
        int iMx8 = -1;
        if (mf61)
            iMx8 = s2.add(Q[9], Q[8], 0.0, fyr, Q[7] * gamma); // sin(Q7 gamma + Q8 atan(Q9 fyr))
        const double Et = std::min((p->QEZ1 + p->QEZ2 * dfz + p->QEZ3 * dfz * dfz) *
                                       (1.0 + (p->QEZ4 + p->QEZ5 * gz) * TwoByPi * s1.angle(iEt)),
                                   1.0);
        const double Br = (p->QBZ9 * L(p->LKY) / muTrail + p->QBZ10 * By * Cy) * zeta6;
        const double Cr = zeta7;
        int iT, iAreq = -1, iMzr0 = -1;
        double areq = 0.0;
        if (!comb) {
            iT = s2.add(Bt, Ct, Et, at);
            if (Cr != 1.0) iMzr0 = s2.add(Br, Cr, 0.0, ar);
        } else {
            iT = s2.add(Bt, Ct, Et, s1.angle(iAteq) * sgn1(at));
            iAreq = s2.addAtan(sqrt(tr * tr + k2 * k2));
        }
        if (inPlace) s2.evalHere();
        else s2.eval();

        if (mf61) {
            Mx = R0 * Fz * L(p->LMX) *
                     (Q[1] * L(p->LVMX) - Q[2] * gamma * (1.0 + p->PPMX1 * dpi) + Q[3] * fyr +
                      Q[4] * in->cosMx5 * s2.curve(iMx8, 1.0) + Q[10] * in->atanMx11 * gamma) +
                 R0 * L(p->LMX) *
                     ((Q[13] + Q[14] * std::fabs(gamma)) * Fy -
                      Q[12] * Fz * gamma * std::fabs(gamma));
        } else {
            Mx = R0 * Fz *
                 (p->QSX[1] * L(p->LVMX) + (p->QSX[3] * Fy / Fz0 - p->QSX[2] * gamma) * L(p->LMX));
        }

        const double Dt = (p->QDZ1 + p->QDZ2 * dfz) * (R0 * Fz / Fz0) * L(p->LTR) *
                          (mf61 ? 1.0 - p->PPZ1 * dpi : 1.0) *
                          (1.0 + p->QDZ3 * gz + p->QDZ4 * gz * gz) * zeta5;
        const double Dr =
            ((p->QDZ6 + p->QDZ7 * dfz) * L(p->LRES) * zeta2 +
             (p->QDZ8 + p->QDZ9 * dfz) * gz * zeta0 *
                 (mf61 ? (1.0 + p->PPZ2 * dpi) * L(p->LKZC) : 1.0) +
             (mf61 ? (p->QDZ10 + p->QDZ11 * dfz) * gz * std::fabs(gz) * L(p->LKZC) * zeta0 : 0.0)) *
                LMUYs * R0 * Fz +
            zeta8 - 1.0;
        const double ca = cosA;
        if (!comb) {
            const double t0 = Dt * s2.weight(iT) * ca;
            const double Mzr0 = Dr * (Cr == 1.0 ? cosAtan(Br * ar) : s2.weight(iMzr0)) * ca;
            Mz0 = -t0 * Fy0Mz + Mzr0;
            Mz = Mz0;
        } else {
            areq = s2.angle(iAreq) * sgn1(ar);
            const double t = Dt * s2.weight(iT) * ca;
            const double Mzr =
                Dr * (Cr == 1.0 ? cosAtan(Br * areq) : cos(Cr * atan(Br * areq))) * ca;
            // MF61: the lateral force at zero camber weighted as the force itself (with RBY4).
            const double Fyp = mf61 ? Gyk * Fy0Mz : Fy - SVyk;
            const double s =
                R0 * (p->SSZ1 + p->SSZ2 * Fy / Fz0 + (p->SSZ3 + p->SSZ4 * dfz) * gamma) * L(p->LS);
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

} // namespace

void magicFormula_Forces(const tMFPar *p, const tMFInput *in, tMFTurnState *turn,
                                        double dt, tMFOutput *out)
{
    // Combined slip without turn slip, the kinds' usual use, on its own; the rest in one.
    if (p->UseDigit == 4 && p->FitType == 61)
        forces<61, 4>(p, in, turn, dt, out);
    else if (p->UseDigit == 4 && p->FitType == 6)
        forces<6, 4>(p, in, turn, dt, out);
    else
        forces<0, 0>(p, in, turn, dt, out);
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
// steps from zero slip on the equations themselves (out of line: the path of a standing tire).
// Returns the aligning moment to take off; dKappa_dvx the slip's shift per m/s of contact speed.
__attribute__((noinline, cold)) double standstillShift(const tMFPar *p, const tTireTool *ss,
                                                       tMFInput *in, double dt, double *dKappa_dvx)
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
__attribute__((noinline, cold)) tMFHandOver slideHandOver(const tMFPar *p, const tTireTool *ss,
                                                          double kappa, const tMFInput *in,
                                                          tMFTurnState *turn, double dt,
                                                          tMFOutput *out)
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

// The calculation step of MagicFormula_Calc, with the equations of the same Fit and UD (see
// forces, with Unit too) built into it.
template <int Fit, int UD, bool Unit = false>
__attribute__((always_inline)) inline int calc(tMagicFormula *mf, tTireIF *tif, double dt)
{
    const tMFPar *p = &mf->P;
    const bool mf61 = Fit != 0 ? Fit == 61 : p->FitType == 61;
    const auto L = [](double v) { return Unit ? 1.0 : v; }; // a scale factor, known 1 with Unit
    const double R0 = p->R0, Fz0 = p->Fz0;
    const double Omega = tif->Rim_rotv;
    const double vx = tif->P_v0_W[0];
    const int mode = tif->TireCalcMode;

    tMFInput in{};
    in.LMUXs = L(p->LMUX) * tif->muRoad / p->muRoad;
    in.LMUYs = L(p->LMUY) * tif->muRoad / p->muRoad;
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
    loadTerms(p, &in, &mf->PressLog, mf61); // runs on while the slips are computed
    const double fzr = Fz / Fz0;
    mf->Re = mf->ROmega - (Fz0 / Cz) * (p->DREFF * in.atanReff + p->FREFF * fzr);
    tif->vBelt = mf->Re * Omega;

    // Slips of the rolling wheel, or below a few m/s those of the standstill springs.
    TireTool_Kin_Calc(mf->Head.StandStill, tif, dt);

    // Near rest the slip is the blend of the sliding contact's and the springs' (the forces
    // are taken from each in its share below).
    const tTireTool *tool = mf->Head.StandStill;
    if (tool->Mode == TireTool_StandStill) [[unlikely]]
        tif->Slp = tool->SlideShare * tool->SlpSlide + (1.0 - tool->SlideShare) * tool->SlpStick;
    double kappa = tif->Slp, alpha = mir * tif->Alpha;
    // The force law's slip variable is tan(alpha): for the rolling wheel vy / |vx| itself.
    bool tanFromSpeeds = mf->Head.StandStill->Mode == TireTool_Rolling;
    const double psiDot = mir * tif->Rim_turnv;
    const double dfz = (Fz - p->Fz0s) / p->Fz0s;
    const bool tsl = (UD != 0 ? UD : p->UseDigit) == 5;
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
            sk = (p->PTX1 + p->PTX2 * dfz) * VecMath_Exp(-p->PTX3 * dfz) * R0 * fzr * L(p->LSGKP);
            sa = p->PTY1 * sin2Atan(Fz / (p->PTY2 * p->Fz0s)) * (1.0 - p->PKY3 * std::fabs(gamma)) *
                 R0 * L(p->LFZO) * L(p->LSGAL);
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
    if (tool->Mode == TireTool_StandStill) [[unlikely]] {
        mzRest = standstillShift(p, tool, &in, dt, &dShift_dvx);
        handOver = tool->SlideShare > 0.0 && tool->SlideShare < 1.0;
    }
    if (handOver) [[unlikely]]
        ho = slideHandOver(p, tool, tif->Slp, &in, &mf->Turn, dt, &mf->Out);
    else
        forces<Fit, UD, Unit>(p, &in, &mf->Turn, dt, &mf->Out);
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
    if (tool->Mode == TireTool_StandStill) [[unlikely]] {
        const double w = tool->SlideShare, gap = tool->SlpSlide - tool->SlpStick;
        dSlp_dvBelt = w * tool->dSlpSlide_dvBelt + (1.0 - w) * tool->dSlpStick_dvBelt +
                      tool->dSlideShare_dvBelt * gap;
        dSlp_dvx = w * tool->dSlpSlide_dvx + (1.0 - w) * tool->dSlpStick_dvx +
                   tool->dSlideShare_dvx * gap;
    }
    double dFx_dvBelt = sim * o.dFx_dkappa * dSlp_dvBelt;
    double dFx_dvx = sim * o.dFx_dkappa * (dSlp_dvx + dShift_dvx);
    if (handOver) [[unlikely]] {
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

} // namespace

int MagicFormula_Calc(void *inst, tTireIF *tif, double dt)
{
    auto *mf = static_cast<tMagicFormula *>(inst);
    const tMFPar &p = mf->P;
    if (p.UseDigit == 4 && p.FitType == 61)
        return p.UnitScales ? calc<61, 4, true>(mf, tif, dt) : calc<61, 4>(mf, tif, dt);
    if (p.UseDigit == 4 && p.FitType == 6) return calc<6, 4>(mf, tif, dt);
    return calc<0, 0>(mf, tif, dt);
}
