// Kinematics of a car behind a lead on one line: the smallest gap ahead for a given braking, the
// time to contact, the deceleration needed and the latest start of braking. Each motion is
// piecewise of constant acceleration, so the gap is a quadratic between the moments at which
// one of them starts braking or stands. Pure functions; nothing allocates.
#include "driver/maneuver/LongCtrlKin.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

struct tMotion {
    double x, v, a; // position from now [m], speed [m/s], acceleration [m/s^2]
};

// The lead at t: it keeps aL; braking, it stands from vL/-aL on.
tMotion lead(const tLongCtrlKin &k, double t)
{
    if (k.aL < 0) {
        const double tStand = k.vL / -k.aL;
        if (t >= tStand) return {0.5 * k.vL * tStand, 0, 0};
    }
    return {k.vL * t + 0.5 * k.aL * t * t, k.vL + k.aL * t, k.aL};
}

// The car at t: its speed until tBrake, then decel until it stands.
tMotion car(const tLongCtrlKin &k, double tBrake, double decel, double t)
{
    if (t <= tBrake) return {k.v * t, k.v, 0};
    const double tStand = k.v / decel, u = std::min(t - tBrake, tStand);
    return {k.v * t - 0.5 * decel * u * u - k.v * (t - tBrake - u), k.v - decel * u,
            t - tBrake < tStand ? -decel : 0};
}

// The smallest t in (0, tMax) with a t^2 + b t + c = 0 (c > 0); -1 when there is none.
double firstRoot(double a, double b, double c, double tMax)
{
    double t = -1;
    if (a == 0) {
        if (b < 0) t = -c / b;
    } else {
        const double disc = b * b - 4 * a * c;
        if (disc < 0) return -1;
        const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
        for (const double r : {q / a, q != 0 ? c / q : -1.0})
            if (r > 0 && (t < 0 || r < t)) t = r;
    }
    return t > 0 && t < tMax ? t : -1;
}

} // namespace

double longCtrlKin_MinGap(const tLongCtrlKin *k, double tBrake, double decel)
{
    const tLongCtrlKin &m = *k;
    decel = std::max(decel, 1e-9);
    tBrake = std::max(tBrake, 0.0);
    // The moments at which an acceleration changes; between them the gap is a quadratic.
    double at[4] = {0, tBrake, tBrake + m.v / decel, m.aL < 0 ? m.vL / -m.aL : 0};
    std::sort(at, at + 4);
    const auto gap = [&](double t) { return m.gap + lead(m, t).x - car(m, tBrake, decel, t).x; };
    double least = gap(0);
    for (int i = 0; i < 4; i++) {
        const double t0 = at[i], t1 = i < 3 ? at[i + 1] : Inf;
        if (!(t1 > t0)) continue;
        const double g0 = gap(t0);
        least = std::min(least, g0);
        if (t1 < Inf) least = std::min(least, gap(t1));
        // Within the piece: the gap is least where the speeds meet, if they meet there.
        const double mid = t1 < Inf ? 0.5 * (t0 + t1) : t0 + 1;
        const double w0 = lead(m, t0).v - car(m, tBrake, decel, t0).v;
        const double kr = lead(m, mid).a - car(m, tBrake, decel, mid).a;
        if (kr > 0 && w0 < 0 && t0 - w0 / kr < t1) least = std::min(least, g0 - w0 * w0 / (2 * kr));
    }
    return least;
}

double longCtrlKin_TimeToContact(const tLongCtrlKin *k)
{
    const tLongCtrlKin &m = *k;
    const double tStand = m.aL < 0 ? m.vL / -m.aL : Inf;
    // While the lead moves: gap + (vL - v) t + aL t^2 / 2 = 0.
    const double t = firstRoot(0.5 * m.aL, m.vL - m.v, m.gap, tStand);
    if (t > 0) return t;
    // Then it stands where it stopped.
    if (tStand < Inf && m.v > 0) {
        const double tc = (m.gap + 0.5 * m.vL * tStand) / m.v;
        if (tc >= tStand) return tc;
    }
    return -1;
}

double longCtrlKin_DecelNeeded(const tLongCtrlKin *k)
{
    const tLongCtrlKin &m = *k;
    const double closing = m.v - m.vL;
    double need = 0;
    // Down to the lead's speed at the lead, the lead keeping its acceleration; the speeds meet
    // after 2 gap / closing, which counts while the lead still moves then.
    if (closing > 0 && (m.aL >= 0 || 2 * m.gap / closing * -m.aL < m.vL))
        need = closing * closing / (2 * m.gap) - m.aL;
    // Standing behind the point where a braking lead stands.
    if (m.aL < 0) need = std::max(need, m.v * m.v / (2 * (m.gap + m.vL * m.vL / (2 * -m.aL))));
    return std::max(need, 0.0);
}

double longCtrlKin_LatestBrake(const tLongCtrlKin *k, double decel, double tMax)
{
    if (longCtrlKin_MinGap(k, 0, decel) < 0) return 0;
    if (longCtrlKin_MinGap(k, tMax, decel) >= 0) return tMax;
    // The gap left shrinks as braking starts later: bisection, to well below a cycle.
    double lo = 0, hi = tMax;
    for (int i = 0; i < 40; i++) {
        const double mid = 0.5 * (lo + hi);
        (longCtrlKin_MinGap(k, mid, decel) >= 0 ? lo : hi) = mid;
    }
    return lo;
}
