// A small hand-made subframe double-wishbone axle for the tests and the benchmark of its
// equations: the double-wishbone test axle's corner points, its lower wishbones and stabilizer
// on a subframe hung by four mounts, the rack in a steering box on the subframe; the record at
// its design position without loads, springs and dampers on the lower wishbones, link bushings
// on the carriers.
#pragma once

#include "vehicle/generated/DoubleWishboneExtend_LEIF_MS_IF.h"

#include "tests/vehicle/generated/DoubleWishbone_TestAxle.h"

#include <memory>

namespace dwxtest {

using namespace dwtest;

// Points of the shared bodies, left side (the right ones their mirror) [m].
struct tSubPoints {
    V3 MF = {0.25, 0.40, 0.12};  // front subframe mount
    V3 MR = {-0.40, 0.38, 0.13}; // rear subframe mount
    V3 Bx = {-0.10, 0.30, 0.24}; // box bushing on the subframe
};

struct tAxleX {
    std::unique_ptr<tSuspDWExt> m{new tSuspDWExt{}};
    dwtest::tPoints p[2];
    tSubPoints s[2];
    V3 subRef, boxRef, rackRef;
};

// One side's bodies, geometry, markers and bushings.
inline void buildSideX(tAxleX &a, int side)
{
    tSuspDWExt *m = a.m.get();
    tDWExtHalf &h = side == 0 ? m->L : m->R;
    tMBSSide &s = m->Side[side];
    const dwtest::tPoints &p = a.p[side];
    const tSubPoints &q = a.s[side];
    const double sideSign = side == 0 ? 1 : -1;
    dwtest::buildSideCommon(h, s, p, sideSign, a.rackRef);
    const tRefs r = refs(p);
    putBdy(h.StbBar.Bdy, 0.75, {0.1, 0.001, 0.105});
    put(h.StbBar.Sub2StabiBar, p.Bj - a.subRef);
    setMarker(h.WishLow.WishLow2SubF, p.FL - r.WL);
    setMarker(h.WishLow.WishLow2SubR, p.RL - r.WL);
    setMarker(h.Vhcl2SubF, q.MF);
    setMarker(h.Vhcl2SubR, q.MR);
    setMarker(h.Sub2WishF, p.FL - a.subRef);
    setMarker(h.Sub2WishR, p.RL - a.subRef);
    setMarker(h.SubF2Vhcl, q.MF - a.subRef);
    setMarker(h.SubR2Vhcl, q.MR - a.subRef);
    setMarker(h.Sub2StrBox, q.Bx - a.subRef);
    setMarker(h.StrBox2Sub, q.Bx - a.boxRef);
    // Bushings: stiffness and damping per axis, some frames turned.
    tBushing *b[9] = {&h.BushWishLowF, &h.BushWishLowR, &h.BushWishUppF,
                      &h.BushWishUppR, &h.BushStrRod,   &h.BushStLink,
                      &h.BushStrBox,   &h.BushSubF,     &h.BushSubR};
    const double c[9][3] = {{1e6, 3e5, 5e5},   {4e5, 1.2e6, 6e5}, {6e5, 2e5, 3e5},
                            {3e5, 7e5, 4e5},   {5e6, 4e6, 4.5e6}, {3e6, 2.5e6, 2e6},
                            {3e6, 2e6, 3e6},   {1.5e6, 1.2e6, 2.5e6}, {1.2e6, 1e6, 2e6}};
    const double k[9][3] = {{300, 200, 250}, {150, 350, 400}, {120, 100, 90},
                            {110, 130, 150}, {800, 700, 600}, {100, 120, 90},
                            {400, 300, 500}, {900, 800, 1200}, {700, 600, 1000}};
    for (int i = 0; i < 9; i++) setBushing(*b[i], turnedFrame(sideSign, i), c[i], k[i]);
}

// The hand-made axle: design position, no loads.
inline tAxleX makeAxleX()
{
    tAxleX a;
    a.p[1] = a.p[0];
    for (int k = 0; V3 *v = pointsOf(a.p[1], k); k++) *v = mirror(*v);
    a.s[1] = a.s[0];
    for (V3 *v : {&a.s[1].MF, &a.s[1].MR, &a.s[1].Bx}) *v = mirror(*v);
    a.subRef = 0.25 * (a.s[0].MF + a.s[0].MR + a.s[1].MF + a.s[1].MR);
    a.boxRef = mid(a.s[0].Bx, a.s[1].Bx);
    a.rackRef = mid(a.p[0].Ri, a.p[1].Ri);
    tSuspDWExt *m = a.m.get();
    m->dano = 1.0;
    m->SpringFrcOnWC = 0;
    m->DamperFrcOnWC = 0;
    m->StLinkBushFrcOnWC = 1;
    putBdy(m->Subfrm.Bdy, 18, {0.6, 0.4, 0.9});
    put(m->Subfrm.Vhcl2Sub, a.subRef);
    putBdy(m->StrBox.Bdy, 5, {0.08, 0.005, 0.07});
    put(m->StrBox.Vhcl2StrBox, a.boxRef);
    put(m->StrBox.StrBox2StrRack, a.rackRef - a.boxRef);
    putBdy(m->StrRack.Bdy, 4, {0.1, 0.001, 0.1});
    buildSideX(a, 0);
    buildSideX(a, 1);
    DoubleWishboneExtend_SetPointers(m);
    return a;
}

} // namespace dwxtest
