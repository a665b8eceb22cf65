// A small hand-made subframe McPherson axle for the tests and the benchmark of its equations:
// the McPherson test axle's strut points, its wishbones and stabilizer on a subframe hung by
// four mounts, the rack in a steering box on the subframe; the record at its design position.
#pragma once

#include "vehicle/generated/McPhersonExtend_LEIF_MS_IF.h"

#include "tests/vehicle/generated/McPherson_TestAxle.h"

#include <memory>

namespace mcphxtest {

using namespace mcphtest;

// Points of the shared bodies, left side (the right ones their mirror) [m].
struct tSubPoints {
    V3 MF = {0.25, 0.40, 0.20};  // front subframe mount
    V3 MR = {-0.40, 0.38, 0.22}; // rear subframe mount
    V3 Bx = {-0.10, 0.30, 0.26}; // box bushing on the subframe
};

struct tAxleX {
    std::unique_ptr<tSuspMcPhExt> m{new tSuspMcPhExt{}};
    tPoints p[2];
    tSubPoints s[2];
    V3 subRef, boxRef, rackRef;
};

// One side's bodies, geometry, markers and bushings.
inline void buildSideX(tAxleX &a, int side)
{
    tSuspMcPhExt *m = a.m.get();
    tMcPhExtHalf &h = side == 0 ? m->L : m->R;
    tMBSSide &s = m->Side[side];
    const tPoints &p = a.p[side];
    const tSubPoints &q = a.s[side];
    const double sideSign = side == 0 ? 1 : -1;
    const tStrutRefs r = buildStrut(h, s, p, sideSign, a.rackRef);
    putBdy(h.StbBar.Bdy, 0.75, {0.1, 0.001, 0.105});
    put(h.StbBar.Sub2StabiBar, p.Bj - a.subRef);
    setMarker(h.Wshb.WishLow2SubF, p.F - r.wref);
    setMarker(h.Wshb.WishLow2SubR, p.R - r.wref);
    setMarker(h.Sub2WishF, p.F - a.subRef);
    setMarker(h.Sub2WishR, p.R - a.subRef);
    setMarker(h.Vhcl2SubF, q.MF);
    setMarker(h.Vhcl2SubR, q.MR);
    setMarker(h.SubF2Vhcl, q.MF - a.subRef);
    setMarker(h.SubR2Vhcl, q.MR - a.subRef);
    setMarker(h.Sub2StrBox, q.Bx - a.subRef);
    setMarker(h.StrBox2Sub, q.Bx - a.boxRef);
    // Bushings: stiffness and damping per axis, some frames turned.
    tBushing *b[8] = {&h.BushTop,    &h.BushWishF,  &h.BushWishR, &h.BushStrRod,
                      &h.BushStLink, &h.BushStrBox, &h.BushSubF,  &h.BushSubR};
    const double c[8][3] = {{2e5, 2.2e5, 1.5e6},   {1e6, 3e5, 5e5},   {4e5, 1.2e6, 6e5},
                            {5e6, 4e6, 4.5e6},     {3e6, 2.5e6, 2e6}, {3e6, 2e6, 3e6},
                            {1.5e6, 1.2e6, 2.5e6}, {1.2e6, 1e6, 2e6}};
    const double k[8][3] = {{500, 600, 900}, {300, 200, 250}, {150, 350, 400},  {800, 700, 600},
                            {100, 120, 90},  {400, 300, 500}, {900, 800, 1200}, {700, 600, 1000}};
    for (int i = 0; i < 8; i++) setBushing(*b[i], turnedFrame(sideSign, i), c[i], k[i]);
}

// The hand-made axle: design position, no loads.
inline tAxleX makeAxleX()
{
    tAxleX a;
    a.p[1] = a.p[0];
    mirrorPoints(a.p[1]);
    a.s[1] = a.s[0];
    for (V3 *v : {&a.s[1].MF, &a.s[1].MR, &a.s[1].Bx}) *v = mirror(*v);
    a.subRef = 0.25 * (a.s[0].MF + a.s[0].MR + a.s[1].MF + a.s[1].MR);
    a.boxRef = mid(a.s[0].Bx, a.s[1].Bx);
    a.rackRef = mid(a.p[0].Ri, a.p[1].Ri);
    tSuspMcPhExt *m = a.m.get();
    m->dano = 1.0;
    putBdy(m->Subfrm.Bdy, 18, {0.6, 0.4, 0.9});
    put(m->Subfrm.Vhcl2Sub, a.subRef);
    putBdy(m->StrBox.Bdy, 5, {0.08, 0.005, 0.07});
    put(m->StrBox.Vhcl2StrBox, a.boxRef);
    put(m->StrBox.StrBox2StrRack, a.rackRef - a.boxRef);
    putBdy(m->StrRack.Bdy, 4, {0.1, 0.001, 0.1});
    buildSideX(a, 0);
    buildSideX(a, 1);
    McPhersonExtend_SetPointers(m);
    return a;
}

} // namespace mcphxtest
