// A small hand-made McPherson axle for the tests and the benchmark of its equations: plausible
// design points of a mid-size car's front strut (the right one its mirror), masses, inertias
// and bushings with some frames turned; the record at its design position without loads.
#pragma once

#include "vehicle/generated/McPherson_LEIF_MS_IF.h"

#include "tests/vehicle/generated/MV_TestUtil.h"

#include <cmath>
#include <memory>

namespace mcphtest {

using namespace mvtest;
inline constexpr double gAxle = 9.806; // the gravity of the axles' equations [m/s^2]

inline V3 mid(V3 a, V3 b)
{
    return 0.5 * (a + b);
}
inline V3 unit(V3 a)
{
    const double l = std::sqrt(dot(a, a));
    return (1 / l) * a;
}
inline void putBdy(tBdy &b, double m, V3 J)
{
    b = tBdy{};
    b.mass = m;
    for (int k = 0; k < 3; k++) b.I[k][k] = J[k];
    b.weight = -gAxle * m;
}

// Design points of the left strut (axle frame: x forward, y left, z up) [m]; the right strut is
// its mirror in y.
struct tPoints {
    V3 W = {0.0, 0.78, 0.30};       // wheel centre
    V3 J = {0.0, 0.72, 0.15};       // ball joint
    V3 K = {-0.13, 0.70, 0.22};     // rod joint on the carrier
    V3 Dl = {0.0, 0.62, 0.45};      // lower damper point
    V3 Du = {-0.02, 0.55, 0.95};    // upper damper point
    V3 Sl = {0.0, 0.61, 0.55};      // lower spring point
    V3 Su = {-0.02, 0.56, 0.90};    // upper spring point
    V3 T = {-0.02, 0.55, 0.96};     // top mount
    V3 F = {0.05, 0.35, 0.15};      // front wishbone bushing
    V3 R = {-0.25, 0.38, 0.16};     // rear wishbone bushing
    V3 Ri = {-0.13, 0.32, 0.24};    // rod's rack bushing
    V3 Bj = {0.20, 0.45, 0.25};     // stabilizer joint on the vehicle
    V3 Bl = {0.0, 0.60, 0.28};      // bar end (link joint)
    V3 Lc = {0.01, 0.63, 0.42};     // link's carrier bushing
};
inline V3 mirror(V3 a)
{
    return {a[0], -a[1], a[2]};
}

inline V3 col(const double T[3][3], int c)
{
    return {T[0][c], T[1][c], T[2][c]};
}

struct tAxle {
    std::unique_ptr<tSuspMBS> m{new tSuspMBS{}};
    tPoints p[2];
};

inline void setMarker(tMBSMarker &mk, V3 rel)
{
    put(mk.rel, rel);
}

// The references of one side's strut parts: the carrier's origin O, the damper's centre S, the
// wishbone's, the tie rod's and the stabilizer link's.
struct tStrutRefs {
    V3 O, S, wref, rodref, linkref;
};

// What every strut axle's half shares on the hand-made axle: the wheel, carrier, damper,
// wishbone, tie rod and link bodies, the carrier's geometry, the damper's frame and the markers of
// strut, tie rod, link and plunger. The half's own parts (the stabilizer bar, the wishbone's
// mounts, its bushings) are the caller's.
template <class tHalf>
tStrutRefs buildStrut(tHalf &h, tMBSSide &s, const tPoints &p, double sideSign, V3 rackRef)
{
    const V3 O = {p.W[0], 0.5 * (p.W[1] + p.J[1]), p.W[2]};
    const V3 S = mid(p.Du, p.Dl);
    const V3 wref = mid(p.J, mid(p.F, p.R));
    const V3 rodref = mid(p.Ri, p.K);
    const V3 linkref = mid(p.Lc, p.Bl);
    putBdy(s.Wheel, 20, {0.8, 1.2, 0.8});
    putBdy(h.WC.Bdy, 8, {0.05, 0.06, 0.04});
    putBdy(h.Damp.Bdy, 3, {0.05, 0.05, 0.006});
    putBdy(h.Wshb.Bdy, 2.5, {0.01, 0.03, 0.04});
    putBdy(h.StrRod.Bdy, 0.8, {0.01, 0.0005, 0.01});
    putBdy(h.StbLink.Bdy, 0.3, {0.001, 0.0012, 0.0002});
    h.WC.StaticToe = sideSign * -0.003;
    h.WC.StaticCamber = sideSign * 0.012;
    put(h.WC.Vhcl2Carrier, O);
    put(h.WC.Carrier2Wheel, p.W - O);
    put(h.WC.Carrier2Wishbn, p.J - O);
    put(h.WC.Carrier2StrRod, p.K - O);
    put(h.WC.Carrier2Damper, S - O);
    put(h.Wshb.Wishbn2Carrier, p.J - wref);
    put(h.StrRod.StrRod2Carrier, p.K - rodref);
    put(h.StbBar.StBar2StLink, p.Bl - p.Bj);
    put(h.StbLink.StLink2StBar, p.Bl - linkref);
    // Damper frame: columns e_b, strut axis u, e_a = x cross u, e_b = u cross e_a.
    const V3 u = unit(p.Du - p.Dl), ea = unit(cross({1, 0, 0}, u)), eb = unit(cross(u, ea));
    for (int i = 0; i < 3; i++) {
        h.Damp.TrDamp2Bdy[i][0] = eb[i];
        h.Damp.TrDamp2Bdy[i][1] = u[i];
        h.Damp.TrDamp2Bdy[i][2] = ea[i];
    }
    setMarker(h.Vhcl2Damp, p.T);
    setMarker(h.Damp.Damp2Vhcl, p.T - S);
    setMarker(h.StrRack2StrRod, p.Ri - rackRef);
    setMarker(h.StrRod.StrRod2StrRack, p.Ri - rodref);
    setMarker(h.StbLink.StLink2Carrier, p.Lc - linkref);
    setMarker(h.WC.Carrier2StLink, p.Lc - O);
    setMarker(h.WC.SpringFrc2WC, p.Sl - O);
    setMarker(h.WC.DampFrc2WC, p.Dl - O);
    setMarker(h.Damp.SpringFrc2Damp, p.Su - S);
    setMarker(h.Damp.DampFrc2Damp, p.Du - S);
    setMarker(s.Wheel2Plung, {0, 0, -0.2});
    return {O, S, wref, rodref, linkref};
}

// A bushing of the hand-made axles: its frame R, stiffness c and damping k per axis.
inline void setBushing(tBushing &b, const M3 &R, const double c[3], const double k[3])
{
    b = tBushing{};
    for (int r = 0; r < 3; r++)
        for (int cc = 0; cc < 3; cc++) b.TrFrBush2Bdy[r][cc] = R[r][cc];
    for (int a = 0; a < 3; a++) {
        b.Axis[a].Stiff = c[a];
        b.k[a] = k[a];
    }
}
// The frame of a side's i-th bushing, turned the more the later it comes.
inline M3 turnedFrame(double sideSign, int i)
{
    return mul(rotZ(sideSign * 0.3 * i), rotX(sideSign * 0.1 * i));
}

// The right side's design points: the left ones mirrored.
inline void mirrorPoints(tPoints &r)
{
    for (V3 *v : {&r.W, &r.J, &r.K, &r.Dl, &r.Du, &r.Sl, &r.Su, &r.T, &r.F, &r.R, &r.Ri, &r.Bj,
                  &r.Bl, &r.Lc})
        *v = mirror(*v);
}

// One side's bodies, geometry, markers and bushings of the hand-made axle.
inline void buildSide(tSuspMBS *m, tMcPhHalf &h, tMBSSide &s, const tPoints &p, double sideSign,
                      V3 rackRef)
{
    const tStrutRefs r = buildStrut(h, s, p, sideSign, rackRef);
    putBdy(h.StbBar.Bdy, 1.5, {0.2, 0.002, 0.21});
    put(h.StbBar.Vhcl2StabiBar, p.Bj);
    setMarker(h.Vhcl2WishF, p.F);
    setMarker(h.Vhcl2WishR, p.R);
    setMarker(h.Wshb.Wishbn2VhclF, p.F - r.wref);
    setMarker(h.Wshb.Wishbn2VhclR, p.R - r.wref);
    // Bushings: stiffness and damping per axis, some frames turned.
    tBushing *b[5] = {&h.BushTop, &h.BushWishF, &h.BushWishR, &h.BushStrRod, &h.BushStLink};
    const double c[5][3] = {{2e5, 2.2e5, 1.5e6},
                            {1e6, 3e5, 5e5},
                            {4e5, 1.2e6, 6e5},
                            {5e6, 4e6, 4.5e6},
                            {3e6, 2.5e6, 2e6}};
    const double k[5][3] = {{500, 600, 900},
                            {300, 200, 250},
                            {150, 350, 400},
                            {800, 700, 600},
                            {100, 120, 90}};
    for (int i = 0; i < 5; i++) setBushing(*b[i], turnedFrame(sideSign, i), c[i], k[i]);
    (void)m;
}

// The hand-made axle: design position, no loads.
inline tAxle makeAxle()
{
    tAxle a;
    a.p[1] = a.p[0];
    mirrorPoints(a.p[1]);
    tSuspMBS *m = a.m.get();
    m->dano = 1.0;
    const V3 rackRef = mid(a.p[0].Ri, a.p[1].Ri);
    put(m->StrRack.Vhcl2StrRack, rackRef);
    putBdy(m->StrRack.Bdy, 4, {0.1, 0.001, 0.1});
    buildSide(m, m->L, m->Side[0], a.p[0], 1, rackRef);
    buildSide(m, m->R, m->Side[1], a.p[1], -1, rackRef);
    McPherson_SetPointers(m);
    return a;
}

} // namespace mcphtest
