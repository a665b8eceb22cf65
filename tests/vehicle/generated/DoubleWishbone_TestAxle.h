// A small hand-made double-wishbone axle for the tests and the benchmark of its equations:
// plausible design points of a mid-size car's front corner (the right one its mirror), masses,
// inertias and bushings with some frames turned; the record at its design position without
// loads, steered, springs and dampers on the lower wishbones, link bushings on the carriers.
#pragma once

#include "vehicle/generated/DoubleWishbone_LEIF_MS_IF.h"

#include "tests/vehicle/generated/McPherson_TestAxle.h"

#include <memory>

namespace dwtest {

using namespace mcphtest;

// Design points of the left corner (axle frame: x forward, y left, z up) [m]; the right corner
// is its mirror in y.
struct tPoints {
    V3 W = {0.0, 0.78, 0.30};    // wheel centre
    V3 O = {0.0, 0.70, 0.29};    // carrier reference (centre of mass)
    V3 JL = {0.0, 0.72, 0.14};   // lower ball joint
    V3 JU = {0.01, 0.66, 0.50};  // upper ball joint
    V3 K = {-0.13, 0.70, 0.20};  // outer tie-rod joint
    V3 FL = {0.15, 0.32, 0.14};  // lower wishbone front bushing
    V3 RL = {-0.20, 0.33, 0.15}; // lower wishbone rear bushing
    V3 FU = {0.10, 0.40, 0.52};  // upper wishbone front bushing
    V3 RU = {-0.12, 0.41, 0.53}; // upper wishbone rear bushing
    V3 Ri = {-0.14, 0.32, 0.21}; // tie rod's rack bushing
    V3 Sc = {0.0, 0.62, 0.35};   // lower spring point on the carrier
    V3 Sw = {0.0, 0.58, 0.16};   // lower spring point on the lower wishbone
    V3 Su = {0.0, 0.55, 0.85};   // upper spring point
    V3 Dc = {0.02, 0.63, 0.33};  // lower damper point on the carrier
    V3 Dw = {0.02, 0.57, 0.17};  // lower damper point on the lower wishbone
    V3 Du = {0.02, 0.54, 0.86};  // upper damper point
    V3 Bj = {0.20, 0.45, 0.25};  // stabilizer joint on the vehicle
    V3 Bl = {0.0, 0.60, 0.28};   // bar end (link joint)
    V3 Lc = {0.01, 0.61, 0.19};  // link's lower end, its carrier and lower wishbone points
};

struct tAxle {
    std::unique_ptr<tSuspDW> m{new tSuspDW{}};
    tPoints p[2];
};

// The design-point references of a side's bodies.
struct tRefs {
    V3 WL, WU, Rod, Link;
};
inline tRefs refs(const tPoints &p)
{
    return {mid(p.JL, mid(p.FL, p.RL)), mid(p.JU, mid(p.FU, p.RU)), mid(p.Ri, p.K),
            mid(p.Lc, p.Bl)};
}

// What a side of both hand-made double-wishbone axles has, whatever its record: the bodies but
// the bar, the carrier's static toe and camber, the joints' and links' points, and the markers
// on the links, the upper wishbone's and the rod's mounts (the rack's at rackRef).
template <class Half>
void buildSideCommon(Half &h, tMBSSide &s, const tPoints &p, double sideSign, V3 rackRef)
{
    const tRefs r = refs(p);
    putBdy(s.Wheel, 20, {0.8, 1.2, 0.8});
    putBdy(h.WC.Bdy, 10, {0.06, 0.05, 0.04});
    putBdy(h.WishLow.Bdy, 3, {0.02, 0.04, 0.05});
    putBdy(h.WishUpp.Bdy, 1.5, {0.01, 0.02, 0.025});
    putBdy(h.StrRod.Bdy, 0.8, {0.01, 0.0005, 0.01});
    putBdy(h.StbLink.Bdy, 0.3, {0.001, 0.0012, 0.0002});
    h.WC.StaticToe = sideSign * -0.003;
    h.WC.StaticCamber = sideSign * 0.012;
    put(h.WC.Vhcl2Carrier, p.O);
    put(h.WC.Carrier2Wheel, p.W - p.O);
    put(h.WC.Carrier2WishLow, p.JL - p.O);
    put(h.WC.Carrier2WishUpp, p.JU - p.O);
    put(h.WC.Carrier2StrRod, p.K - p.O);
    put(h.WishLow.WishLow2Carrier, p.JL - r.WL);
    put(h.WishUpp.Wishbn2Carrier, p.JU - r.WU);
    put(h.StrRod.StrRod2Carrier, p.K - r.Rod);
    put(h.StbBar.StBar2StLink, p.Bl - p.Bj);
    put(h.StbLink.StLink2StBar, p.Bl - r.Link);
    setMarker(h.WC.Carrier2StLink, p.Lc - p.O);
    setMarker(h.WC.Carrier2Spring, p.Sc - p.O);
    setMarker(h.WC.Carrier2Damper, p.Dc - p.O);
    setMarker(h.WishLow.WishLow2StLink, p.Lc - r.WL);
    setMarker(h.WishLow.WishLow2Spring, p.Sw - r.WL);
    setMarker(h.WishLow.WishLow2Damper, p.Dw - r.WL);
    setMarker(h.WishUpp.Wishbn2VhclF, p.FU - r.WU);
    setMarker(h.WishUpp.Wishbn2VhclR, p.RU - r.WU);
    setMarker(h.StrRod.StrRod2StrRack, p.Ri - r.Rod);
    setMarker(h.StbLink.StLink2Carrier, p.Lc - r.Link);
    setMarker(h.Vhcl2WishUppF, p.FU);
    setMarker(h.Vhcl2WishUppR, p.RU);
    setMarker(h.Vhcl2Spring, p.Su);
    setMarker(h.Vhcl2Damper, p.Du);
    setMarker(h.StrRack2StrRod, p.Ri - rackRef);
    setMarker(s.Wheel2Plung, {0, 0, -0.2});
}

// One side's bodies, geometry, markers and bushings of the hand-made axle.
inline void buildSide(tDWHalf &h, tMBSSide &s, const tPoints &p, double sideSign, V3 rackRef)
{
    buildSideCommon(h, s, p, sideSign, rackRef);
    const tRefs r = refs(p);
    putBdy(h.StbBar.Bdy, 1.5, {0.2, 0.002, 0.21});
    put(h.StbBar.Vhcl2StabiBar, p.Bj);
    setMarker(h.WishLow.WishLow2VhclF, p.FL - r.WL);
    setMarker(h.WishLow.WishLow2VhclR, p.RL - r.WL);
    setMarker(h.Vhcl2WishLowF, p.FL);
    setMarker(h.Vhcl2WishLowR, p.RL);
    // Bushings: stiffness and damping per axis, some frames turned.
    tBushing *b[6] = {&h.BushWishLowF, &h.BushWishLowR, &h.BushWishUppF,
                      &h.BushWishUppR, &h.BushStrRod,   &h.BushStLink};
    const double c[6][3] = {{1e6, 3e5, 5e5}, {4e5, 1.2e6, 6e5}, {6e5, 2e5, 3e5},
                            {3e5, 7e5, 4e5}, {5e6, 4e6, 4.5e6}, {3e6, 2.5e6, 2e6}};
    const double k[6][3] = {{300, 200, 250}, {150, 350, 400}, {120, 100, 90},
                            {110, 130, 150}, {800, 700, 600}, {100, 120, 90}};
    for (int i = 0; i < 6; i++) {
        *b[i] = tBushing{};
        const M3 Rb = mul(rotZ(sideSign * 0.3 * i), rotX(sideSign * 0.1 * i));
        for (int rr = 0; rr < 3; rr++)
            for (int cc = 0; cc < 3; cc++) b[i]->TrFrBush2Bdy[rr][cc] = Rb[rr][cc];
        for (int a = 0; a < 3; a++) {
            b[i]->Axis[a].Stiff = c[i][a];
            b[i]->k[a] = k[i][a];
        }
    }
}

inline V3 *pointsOf(tPoints &p, int k)
{
    V3 *all[] = {&p.W,  &p.O,  &p.JL, &p.JU, &p.K,  &p.FL, &p.RL, &p.FU, &p.RU, &p.Ri,
                 &p.Sc, &p.Sw, &p.Su, &p.Dc, &p.Dw, &p.Du, &p.Bj, &p.Bl, &p.Lc};
    return k < static_cast<int>(sizeof all / sizeof all[0]) ? all[k] : nullptr;
}

// The hand-made axle: design position, no loads.
inline tAxle makeAxle()
{
    tAxle a;
    a.p[1] = a.p[0];
    for (int k = 0; V3 *v = pointsOf(a.p[1], k); k++) *v = mirror(*v);
    tSuspDW *m = a.m.get();
    m->dano = 1.0;
    m->WithSteering = 1;
    m->SpringFrcOnWC = 0;
    m->DamperFrcOnWC = 0;
    m->StLinkBushFrcOnWC = 1;
    const V3 rackRef = mid(a.p[0].Ri, a.p[1].Ri);
    put(m->StrRack.Vhcl2StrRack, rackRef);
    putBdy(m->StrRack.Bdy, 4, {0.1, 0.001, 0.1});
    buildSide(m->L, m->Side[0], a.p[0], 1, rackRef);
    buildSide(m->R, m->Side[1], a.p[1], -1, rackRef);
    DoubleWishbone_SetPointers(m);
    return a;
}

} // namespace dwtest
