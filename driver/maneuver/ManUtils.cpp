// Maneuver utilities: dynamics shapes, fifth-order polynomials and the duration estimate of a
// transition under an acceleration limit. Any thread that owns the records; nothing here
// allocates or logs.
#include "driver/maneuver/ManUtils.h"

#include "core/num/VecMath.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double Eps = 1e-9; // |x| below counts as zero
constexpr double Pi = 3.14159265358979323846;

bool isZero(double x)
{
    return std::fabs(x) < Eps;
}

// R, S, L of the quintic with start acceleration q over the duration T, and their derivatives.
struct tQuinticTerms {
    double R, S, L, dR, dS, dL;
};

// These terms are the numerators in Get_Pol5Vel: b[0] = -R/(2T^5), b[1] = S/(2T^4), b[2] =
// -L/(2T^3). A change to the polynomial there has to be repeated here, in the derivatives as well.
tQuinticTerms terms(const tManDurationProblem &p)
{
    const double T = p.T, q = p.q, V0 = p.V0, V1 = p.V1, D = p.D;
    return {(6 * V0 + 6 * V1) * T + q * T * T - 12 * D,
            (16 * V0 + 14 * V1) * T + 3 * q * T * T - 30 * D,
            (12 * V0 + 8 * V1) * T + 3 * q * T * T - 20 * D,
            6 * V0 + 6 * V1 + 2 * q * T,
            16 * V0 + 14 * V1 + 6 * q * T,
            12 * V0 + 8 * V1 + 6 * q * T};
}

// The acceleration at an extremum of the quintic's acceleration (first with sign +1, second
// with -1) and its derivative with respect to the duration.
void extremum(const tManDurationProblem &p, int sign, double *P, double *dP)
{
    const tQuinticTerms k = terms(p);
    const double T = p.T, T2 = T * T, T4 = T2 * T2, T5 = T4 * T, T6 = T4 * T2, T8 = T4 * T4;
    const double T9 = T8 * T, T10 = T8 * T2;
    const double X = (k.S * k.S - 2.5 * k.R * k.L) / T8;
    // Quotient rule for a numerator over T^8: the last term is the derivative of the denominator,
    // written with X itself.
    const double dX = (2 * k.S * k.dS - 2.5 * (k.dR * k.L + k.R * k.dL)) / T8 - 8 * X / T;
    const double U = std::sqrt(X); // NaN for a negative X: the search rejects it
    const double dU = dX / (2 * U);
    // The acceleration's derivative is zero at t = 0.2 * W * T^5 / R, and P below is the
    // acceleration at that t. From rest to rest with D > 0, sign +1 gives t = 0.211 T with the
    // positive peak 5.7735 * D / T^2, and sign -1 gives the mirrored negative peak at 0.789 T.
    const double W = k.S / T4 + sign * U;
    const double dW = k.dS / T4 - 4 * k.S / T5 + sign * dU;
    const double R = k.R, R2 = R * R, R3 = R2 * R;
    *P = -0.08 * W * W * W * T10 / R2 + 0.24 * k.S * W * W * T6 / R2 - 0.6 * k.L * W * T2 / R +
         p.q;
    *dP = -0.08 * (3 * W * W * dW * T10 / R2 + W * W * W * 10 * T9 / R2 -
                   2 * W * W * W * T10 * k.dR / R3) +
          0.24 * (k.dS * W * W * T6 / R2 + k.S * 2 * W * dW * T6 / R2 +
                  k.S * W * W * 6 * T5 / R2 - 2 * k.S * W * W * T6 * k.dR / R3) -
          0.6 * (k.dL * W * T2 / R + k.L * dW * T2 / R + k.L * W * 2 * T / R -
                 k.L * W * T2 * k.dR / R2);
}

// Residual f+ (sign +1) or f- (sign -1) at p.T and its derivative.
double residual(const tManDurationProblem &p, int sign, double *df)
{
    double P, dP;
    extremum(p, sign, &P, &dP);
    *df = dP;
    // Zero means that the extremum just touches its bound, +o for the first and -o for the second.
    // The bounds do not depend on T, so dP serves as the derivative of both residuals.
    return sign > 0 ? P - p.o : P + p.o;
}

// Newton's method on the duration from T; whether the search is accepted, with T updated.
bool search(tManDurationProblem p, int sign, double *T)
{
    // p is a copy, so the caller's problem keeps its own T; the starting point comes in through
    // *T.
    p.T = *T;
    double f = NAN;
    for (int i = 0; i < 10; i++) {
        double df;
        f = residual(p, sign, &df);
        const double step = f / df;
        p.T -= step;
        if (std::fabs(step) < 0.01) break;
    }
    *T = p.T;
    // f belongs to the duration before the last step, so it is a coarse check beside the step
    // size. A NaN fails the first comparison. *T has been overwritten even when the result is
    // false.
    return std::fabs(f) <= 0.1 && p.T <= 300 && p.T > 0 && !std::isnan(p.T);
}

} // namespace

int ManUtils_GetDynShape(const char *word, int *kind)
{
    if (kind == nullptr) return -1;
    static const char *const Words[] = {"linear", "cubic", "sinusoidal", "step", "quintic"};
    if (word == nullptr) {
        *kind = ManDynShape_Linear;
        return 0;
    }
    // The index found is stored as the kind, so the order of Words must match the ManDynShape
    // values. An unknown word leaves *kind as it was.
    for (int k = 0; k < 5; k++) {
        if (std::strcmp(word, Words[k]) == 0) {
            *kind = k;
            return 0;
        }
    }
    return -1;
}

// Fills k for ManUtils_dynShape_Calc, and the meaning of each k depends on Kind, so both switches
// must agree. Kind has to be set before the call. Cubic and quintic use the end rates dy0 and dy1;
// only quintic uses ddy0.
int ManUtils_dynShape_CalcStart(tManDynShape *s, double T, double y0, double y1, double dy0,
                                double dy1, double ddy0)
{
    if (s == nullptr) return -1;
    s->T = T;
    double *k = s->k;
    switch (s->Kind) {
    case ManDynShape_Linear:
        k[1] = y0;
        k[0] = isZero(T) ? 0.0 : (y1 - y0) / T;
        break;
    case ManDynShape_Cubic:
        k[3] = y0;
        if (isZero(T)) {
            k[0] = k[1] = k[2] = 0.0;
        } else {
            k[2] = dy0;
            // Highest power first. For y0 = 0, y1 = 3, T = 2 and zero rates, k[0] = -6/8 = -0.75
            // and k[1] = 9/4 = 2.25, which gives 1.5 at t = 1 and 3 at t = 2.
            k[0] = ((dy0 + dy1) * T + 2 * (y0 - y1)) / (T * T * T);
            k[1] = -((2 * dy0 + dy1) * T + 3 * (y0 - y1)) / (T * T);
        }
        break;
    case ManDynShape_Sinusoidal:
        // Zero duration: the half step and mean stay, the angular speed 0 marks the jump to the
        // end value.
        k[0] = (y1 - y0) / 2;
        // k[1] keeps the duration itself; the evaluation divides Pi by it to get the angular
        // speed.
        k[1] = isZero(T) ? 0.0 : T;
        k[2] = y0 + k[0];
        break;
    case ManDynShape_Step:
        k[0] = y1;
        break;
    case ManDynShape_Quintic:
        if (isZero(T)) { // constant at the end value instead of a division by zero
            k[0] = k[1] = k[2] = k[3] = k[4] = 0.0;
            k[5] = y1;
        } else {
            tManPol5 pol;
            Get_Pol5Vel(dy0, dy1, ddy0, T, y1 - y0, &pol);
            // Get_Pol5Vel does not set b[5], so five coefficients are copied and the offset y0 is
            // added separately.
            std::memcpy(k, pol.b, 5 * sizeof(double));
            k[5] = y0;
        }
        break;
    default:
        break;
    }
    return 0;
}

// Order 0 gives the value, order 1 its rate; another order or a null shape gives 0.
double ManUtils_dynShape_Calc(const tManDynShape *s, double t, int order)
{
    if (s == nullptr || (order != 0 && order != 1)) return 0.0;
    // Outside 0..T the shape is evaluated at the nearer end. The rate there is the rate at that
    // end, so a linear shape still reports its slope after T.
    if (t < 0) t = 0;
    if (t > s->T) t = s->T;
    const double *k = s->k;
    switch (s->Kind) {
    case ManDynShape_Linear:
        return order == 0 ? k[1] + k[0] * t : k[0];
    case ManDynShape_Cubic:
        return order == 0 ? ((k[0] * t + k[1]) * t + k[2]) * t + k[3]
                          : (3 * k[0] * t + 2 * k[1]) * t + k[2];
    case ManDynShape_Sinusoidal: {
        if (k[1] == 0.0) return order == 0 ? k[2] + k[0] : 0.0; // zero duration: at the end
        const double w = Pi / k[1];
        double sn, cs;
        VecMath_SinCos(w * t, &sn, &cs);
        return order == 0 ? k[2] - k[0] * cs : k[0] * w * sn;
    }
    case ManDynShape_Step:
        return order == 0 ? k[0] : 0.0;
    case ManDynShape_Quintic: {
        tManPol5 pol;
        std::memcpy(pol.b, k, sizeof pol.b);
        return order == 0 ? Calc_Pol5Dis(&pol, t) : Calc_Pol5Vel(&pol, t);
    }
    default:
        return 0.0;
    }
}

// Quintic that covers D in T from rate V0 and second derivative A0 to rate V1 with second
// derivative zero. b[5] is left to the caller.
void Get_Pol5Vel(double V0, double V1, double A0, double T, double D, tManPol5 *pol)
{
    double *b = pol->b;
    if (isZero(T)) { // no time to move: the rate at the start, no curvature
        b[0] = b[1] = b[2] = b[3] = 0.0;
        b[4] = V0;
        return;
    }
    const double T2 = T * T, T3 = T2 * T;
    // For D = 1, T = 1 and zero rates these give 6, -15 and 10: they sum to D, and the end rate is
    // 30 - 60 + 30 = 0.
    b[0] = -((6 * V0 + 6 * V1) * T + A0 * T2 - 12 * D) / (2 * T3 * T2);
    b[1] = ((16 * V0 + 14 * V1) * T + 3 * A0 * T2 - 30 * D) / (2 * T2 * T2);
    b[2] = -((12 * V0 + 8 * V1) * T + 3 * A0 * T2 - 20 * D) / (2 * T3);
    b[3] = A0 / 2;
    b[4] = V0;
}

void Get_Pol5Dis(double V0, double V1, double A0, double T, double s0, double s1, tManPol5 *pol)
{
    Get_Pol5Vel(V0, V1, A0, T, s1 - s0, pol);
    // With no duration but a distance to cover, the polynomial starts at the target s1 at once.
    pol->b[5] = isZero(T) && !isZero(s1 - s0) ? s1 : s0;
}

double Calc_Pol5Dis(const tManPol5 *p, double t)
{
    const double *b = p->b;
    return ((((b[0] * t + b[1]) * t + b[2]) * t + b[3]) * t + b[4]) * t + b[5];
}

double Calc_Pol5Vel(const tManPol5 *p, double t)
{
    const double *b = p->b;
    return (((5 * b[0] * t + 4 * b[1]) * t + 3 * b[2]) * t + 2 * b[3]) * t + b[4];
}

double Calc_Pol5Acc(const tManPol5 *p, double t)
{
    const double *b = p->b;
    return ((20 * b[0] * t + 12 * b[1]) * t + 6 * b[2]) * t + 2 * b[3];
}

// Residual of the first extremum against +o at the duration stored in p->T, without a search.
double pol5First(const tManDurationProblem *p)
{
    double df;
    return residual(*p, +1, &df);
}

// Returns 0 for a computed duration, 1 for the quintic's closed form from rest to rest, -1 for a
// kind without an estimate (*T untouched), and -2 when *T holds just the rest-to-rest value.
int GetManDuration(int kind, double aMin, double aMax, double D, double aRef, double q, double V0,
                   double V1, double *T, int *raised)
{
    const double ref = std::fabs(aRef);
    double o = aMax - ref;
    // The reference uses up part of aMax, but at least aMin stays available. With aMin = 1, aMax =
    // 3 and aRef = -2.5, 3.5 > 3, so o becomes 1 instead of 0.5. *raised is only ever set to 1, so
    // the caller has to clear it beforehand.
    if (aMin + ref > aMax) {
        if (raised) *raised = 1;
        o = (aMin + ref) - ref;
    }
    // Cubic and sinusoidal invert their rest-to-rest peak accelerations, 6D/T^2 and Pi^2/2 *
    // D/T^2; q, V0 and V1 do not enter.
    switch (kind) {
    case ManDynShape_Cubic:
        *T = std::sqrt(6 * std::fabs(D) / std::fabs(o));
        return 0;
    case ManDynShape_Sinusoidal:
        *T = std::sqrt(4.934802200544679 * std::fabs(D) / std::fabs(o));
        return 0;
    case ManDynShape_Quintic:
        break;
    default:
        return -1;
    }
    // Inverts the rest-to-rest peak 5.7735 * D / T^2: for D = 3.5 and o = 2, T0 = sqrt(10.10) =
    // 3.18.
    const double T0 = std::sqrt(5.773502691896257 * std::fabs(D) / o);
    if (isZero(q) && isZero(V0) && isZero(V1)) {
        *T = T0;
        return 1;
    }
    // The start acceleration already reaches the limit, and no duration can lower it, so the
    // search is skipped.
    if (isZero(o - std::fabs(q)) || std::fabs(q) > o) {
        *T = T0;
        return -2;
    }
    const tManDurationProblem p{o, D, T0 / 2, q, V0, V1};
    double t = T0 / 2, df;
    // The sign of V0 picks which extremum is solved first. The duration found is then tested
    // against the opposite bound, and if that is exceeded by more than 0.001, a second search for
    // that extremum continues from there.
    if (V0 <= 0) {
        const bool first = search(p, +1, &t);
        tManDurationProblem at = p;
        at.T = t;
        if (residual(at, -1, &df) < -0.001 && first) {
            if (search(p, -1, &t)) {
                *T = t;
                return 0;
            }
        } else if (first) {
            *T = t;
            return 0;
        }
    } else if (search(p, -1, &t)) {
        tManDurationProblem at = p;
        at.T = t;
        if (!(residual(at, +1, &df) > 0.001)) {
            *T = t;
            return 0;
        }
        if (search(p, +1, &t)) {
            *T = t;
            return 0;
        }
    }
    *T = T0;
    // No search was accepted: the estimate that ignores q, V0 and V1 is handed back, marked by the
    // return value.
    return -2;
}

// Outside the running simulation the text is an initialization error for any owner; during it,
// only the ego vehicle raises an error and others a warning. The "%s" keeps percent signs in the
// text from being read as formats.
void ManUtils_ReportByOwner(int isEgo, const char *text)
{
    if (SimCore.State != SCState_Simulate)
        LogErrF(EC_Init, "%s", text);
    else if (isEgo)
        LogErrF(EC_Sim, "%s", text);
    else
        LogWarnF(EC_Sim, "%s", text);
}
