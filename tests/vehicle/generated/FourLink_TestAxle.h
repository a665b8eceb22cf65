// A small hand-made four-link axle for the tests and the benchmark of its equations: plausible
// design points of a mid-size car's rear corner (the right one its mirror), masses, inertias,
// bushings with some frames turned and the trailing arms' pivot springs; the record at its
// design position without loads, springs and dampers on the lower wishbones, link bushings on
// the carriers.
#pragma once

#include "vehicle/generated/FourLink_LEIF_MS_IF.h"

#include "tests/vehicle/generated/McPherson_TestAxle.h"

#include <memory>

namespace fltest {

using namespace mcphtest;

// Design points of the left rear corner (axle frame: x forward, y left, z up) [m]; the right
// corner is its mirror in y.
struct tPoints {
    V3 W = {0.0, 0.78, 0.31};    // wheel centre
    V3 O = {0.0, 0.72, 0.30};    // carrier reference (centre of mass)
    V3 JL = {0.0, 0.70, 0.14};   // lower ball joint
    V3 JU = {0.02, 0.66, 0.48};  // upper ball joint
    V3 JT = {0.05, 0.70, 0.25};  // trailing-arm pivot on the carrier
    V3 JR = {-0.14, 0.68, 0.18}; // toe-link ball joint
    V3 BL = {0.0, 0.30, 0.16};   // lower wishbone's vehicle bushing
    V3 BU = {0.0, 0.38, 0.50};   // upper wishbone's
    V3 BT = {0.45, 0.62, 0.30};  // trailing arm's
    V3 BR = {-0.15, 0.33, 0.19}; // toe link's
    V3 Sc = {0.0, 0.62, 0.30};   // lower spring point on the carrier
    V3 Sw = {0.02, 0.52, 0.15};  // lower spring point on the lower wishbone
    V3 Su = {0.0, 0.52, 0.70};   // upper spring point
    V3 Dc = {-0.06, 0.63, 0.28}; // lower damper point on the carrier
    V3 Dw = {-0.05, 0.55, 0.16}; // lower damper point on the lower wishbone
    V3 Du = {-0.08, 0.55, 0.75}; // upper damper point
    V3 Bj = {0.15, 0.45, 0.22};  // stabilizer joint on the vehicle
    V3 Bl = {-0.05, 0.58, 0.24}; // bar end (link joint)
    V3 Lc = {-0.05, 0.60, 0.13}; // link's lower end, its carrier and lower wishbone points
};

struct tAxle {
    std::unique_ptr<tSuspFourLink> m{new tSuspFourLink{}};
    tPoints p[2];
};

// The design-point references of a side's links.
struct tRefs {
    V3 WL, WU, TA, Rod, Link;
};
inline tRefs refs(const tPoints &p)
{
    return {mid(p.JL, p.BL), mid(p.JU, p.BU), mid(p.JT, p.BT), mid(p.JR, p.BR), mid(p.Lc, p.Bl)};
}

// The ten bushings of the record: a side's five, vehicle ones first.
inline tBushing *bushOf(tFLHalf &h, int k)
{
    tBushing *b[5] = {&h.WishLow.Bush2Vhcl, &h.WishUpp.Bush2Vhcl, &h.TrlArm.Bush2Vhcl,
                      &h.StrRod.Bush2Vhcl, &h.StbLink.Bush};
    return b[k];
}

// What a side of every hand-made four-link axle has, whatever its record: the bodies, the
// carrier's static toe and camber, the joints' and links' points on the carrier, and the markers
// on the links and their mounts on the body.
template <class Half>
void buildSideCommon(Half &h, tMBSSide &s, const tPoints &p, double sideSign)
{
    const tRefs r = refs(p);
    putBdy(s.Wheel, 22, {0.8, 1.2, 0.8});
    putBdy(h.WC.Bdy, 12, {0.07, 0.05, 0.05});
    putBdy(h.WishLow.Bdy, 3, {0.005, 0.04, 0.045});
    putBdy(h.WishUpp.Bdy, 1.2, {0.003, 0.02, 0.022});
    putBdy(h.TrlArm.Bdy, 2.5, {0.004, 0.035, 0.037});
    putBdy(h.StrRod.Bdy, 0.7, {0.0005, 0.01, 0.01});
    putBdy(h.StbLink.Bdy, 0.3, {0.001, 0.0012, 0.0002});
    putBdy(h.StbBar.Bdy, 1.5, {0.2, 0.002, 0.21});
    h.WC.StaticToe = sideSign * -0.004;
    h.WC.StaticCamber = sideSign * 0.02;
    put(h.WC.Vhcl2Carrier, p.O);
    put(h.WC.Carrier2Wheel, p.W - p.O);
    put(h.WC.Carrier2WishLow, p.JL - p.O);
    put(h.WC.Carrier2WishUpp, p.JU - p.O);
    put(h.WC.Carrier2TrlArm, p.JT - p.O);
    put(h.WC.Carrier2StrRod, p.JR - p.O);
    put(h.WishLow.WishLow2Carrier, p.JL - r.WL);
    put(h.WishUpp.Link2Carrier, p.JU - r.WU);
    put(h.TrlArm.TrlArm2Carrier, p.JT - r.TA);
    put(h.StrRod.Link2Carrier, p.JR - r.Rod);
    put(h.StbBar.StBar2StLink, p.Bl - p.Bj);
    put(h.StbLink.StLink2StBar, p.Bl - r.Link);
    setMarker(h.WC.Carrier2Spring, p.Sc - p.O);
    setMarker(h.WC.Carrier2Damper, p.Dc - p.O);
    setMarker(h.WishLow.WishLow2Vhcl, p.BL - r.WL);
    setMarker(h.WishLow.WishLow2StLink, p.Lc - r.WL);
    setMarker(h.WishLow.WishLow2Spring, p.Sw - r.WL);
    setMarker(h.WishLow.WishLow2Damper, p.Dw - r.WL);
    setMarker(h.WishUpp.Link2Vhcl, p.BU - r.WU);
    setMarker(h.TrlArm.TrlArm2Vhcl, p.BT - r.TA);
    setMarker(h.StrRod.Link2Vhcl, p.BR - r.Rod);
    setMarker(h.StbLink.StLink, p.Lc - r.Link);
    setMarker(h.Vhcl2WishLow, p.BL);
    setMarker(h.Vhcl2WishUpp, p.BU);
    setMarker(h.Vhcl2TrlArm, p.BT);
    setMarker(h.Vhcl2StrRod, p.BR);
    setMarker(h.Vhcl2Spring, p.Su);
    setMarker(h.Vhcl2Damper, p.Du);
    setMarker(s.Wheel2Plung, {0, 0, -0.2});
    h.TrlArm.cT = 150;
    h.TrlArm.kT = 2;
}

// One side's bodies, geometry, markers and bushings of the hand-made axle.
inline void buildSide(tFLHalf &h, tMBSSide &s, const tPoints &p, double sideSign)
{
    buildSideCommon(h, s, p, sideSign);
    put(h.StbBar.Vhcl2StabiBar, p.Bj);
    setMarker(h.WC.Carrier2StLink, p.Lc - p.O);
    // Bushings: stiffness and damping per axis, some frames turned (mirrored on the right).
    const double c[5][3] = {{1.2e6, 4e5, 6e5}, {8e5, 3e5, 5e5}, {2e6, 6e5, 8e5},
                            {4e6, 3e6, 3.5e6}, {3e6, 2.5e6, 2e6}};
    const double k[5][3] = {{300, 200, 250}, {150, 120, 180}, {500, 400, 300},
                            {800, 700, 600}, {100, 120, 90}};
    for (int i = 0; i < 5; i++) {
        tBushing *b = bushOf(h, i);
        *b = tBushing{};
        const M3 Rb = mul(rotZ(sideSign * 0.3 * i), rotX(sideSign * 0.1 * i));
        for (int rr = 0; rr < 3; rr++)
            for (int cc = 0; cc < 3; cc++) b->TrFrBush2Bdy[rr][cc] = Rb[rr][cc];
        for (int a = 0; a < 3; a++) {
            b->Axis[a].Stiff = c[i][a];
            b->k[a] = k[i][a];
        }
    }
}

inline V3 *pointsOf(tPoints &p, int k)
{
    V3 *all[] = {&p.W,  &p.O,  &p.JL, &p.JU, &p.JT, &p.JR, &p.BL, &p.BU, &p.BT, &p.BR,
                 &p.Sc, &p.Sw, &p.Su, &p.Dc, &p.Dw, &p.Du, &p.Bj, &p.Bl, &p.Lc};
    return k < static_cast<int>(sizeof all / sizeof all[0]) ? all[k] : nullptr;
}

// The hand-made axle: design position, no loads.
inline tAxle makeAxle()
{
    tAxle a;
    a.p[1] = a.p[0];
    for (int k = 0; V3 *v = pointsOf(a.p[1], k); k++) *v = mirror(*v);
    tSuspFourLink *m = a.m.get();
    m->dano = 1.0;
    m->SpringFrcOnWC = 0;
    m->DamperFrcOnWC = 0;
    m->StLinkBushFrcOnWC = 1;
    buildSide(m->L, m->Side[0], a.p[0], 1);
    buildSide(m->R, m->Side[1], a.p[1], -1);
    FourLink_SetPointers(m);
    return a;
}

} // namespace fltest
