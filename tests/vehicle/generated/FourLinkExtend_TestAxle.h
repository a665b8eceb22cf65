// A small hand-made subframe four-link axle for the tests and the benchmark of its equations:
// the four-link test axle's corners (the right one their mirror) with their link bushings and
// stabilizer bearings on a subframe that four turned bushings hang on the vehicle; the record
// at its design position without loads, springs and dampers on the lower wishbones, link
// bushings on the carriers.
#pragma once

#include "vehicle/generated/FourLinkExtend_LEIF_MS_IF.h"

#include "tests/vehicle/generated/FourLink_TestAxle.h"

#include <memory>

namespace flxtest {

using namespace fltest;

// The subframe's mounts of the left side, front and rear (the right ones their mirror) [m].
struct tMounts {
    V3 F = {0.35, 0.42, 0.18};
    V3 R = {-0.30, 0.40, 0.20};
};

struct tAxle {
    std::unique_ptr<tSuspFourLinkExt> m{new tSuspFourLinkExt{}};
    fltest::tPoints p[2];
    tMounts mt[2];
};

// The fourteen bushings of the record: a side's five link bushings, then its two mounts.
inline tBushing *bushOf(tFLExtHalf &h, int k)
{
    return k < 5 ? fltest::bushOf(h.H, k) : k == 5 ? &h.BushSubF : &h.BushSubR;
}

// The subframe's reference: the mean of its four mounts.
inline V3 subRef(const tAxle &a)
{
    return 0.25 * (a.mt[0].F + a.mt[0].R + a.mt[1].F + a.mt[1].R);
}

// One side: the four-link side, its subframe points from the subframe reference, its mounts.
inline void buildSide(tFLExtHalf &h, tMBSSide &s, const fltest::tPoints &p, const tMounts &mt, V3 sub,
                      double sideSign)
{
    fltest::buildSide(h.H, s, p, sideSign);
    setMarker(h.H.Vhcl2WishLow, p.BL - sub);
    setMarker(h.H.Vhcl2WishUpp, p.BU - sub);
    setMarker(h.H.Vhcl2StrRod, p.BR - sub);
    put(h.H.StbBar.Vhcl2StabiBar, p.Bj - sub);
    setMarker(h.SubF2Vhcl, mt.F - sub);
    setMarker(h.SubR2Vhcl, mt.R - sub);
    setMarker(h.Vhcl2SubF, mt.F);
    setMarker(h.Vhcl2SubR, mt.R);
    const double c[2][3] = {{1.5e6, 1.1e6, 2.0e6}, {1.3e6, 0.9e6, 1.8e6}};
    const double k[2][3] = {{500, 400, 650}, {450, 380, 600}};
    for (int i = 0; i < 2; i++) {
        tBushing *b = i == 0 ? &h.BushSubF : &h.BushSubR;
        *b = tBushing{};
        const M3 Rb = mul(rotZ(sideSign * (0.2 + 0.15 * i)), rotX(sideSign * -0.1));
        for (int rr = 0; rr < 3; rr++)
            for (int cc = 0; cc < 3; cc++) b->TrFrBush2Bdy[rr][cc] = Rb[rr][cc];
        for (int ax = 0; ax < 3; ax++) {
            b->Axis[ax].Stiff = c[i][ax];
            b->k[ax] = k[i][ax];
        }
    }
}

// The hand-made axle: design position, no loads.
inline tAxle makeAxle()
{
    tAxle a;
    a.p[1] = a.p[0];
    for (int k = 0; V3 *v = pointsOf(a.p[1], k); k++) *v = mirror(*v);
    a.mt[1] = {mirror(a.mt[0].F), mirror(a.mt[0].R)};
    tSuspFourLinkExt *m = a.m.get();
    m->dano = 1.0;
    m->SpringFrcOnWC = 0;
    m->DamperFrcOnWC = 0;
    m->StLinkBushFrcOnWC = 1;
    const V3 sub = subRef(a);
    putBdy(m->Subfrm.Bdy, 28, {1.6, 0.9, 2.3});
    put(m->Subfrm.Vhcl2Sub, sub);
    buildSide(m->L, m->Side[0], a.p[0], a.mt[0], sub, 1);
    buildSide(m->R, m->Side[1], a.p[1], a.mt[1], sub, -1);
    FourLinkExtend_SetPointers(m);
    return a;
}

} // namespace flxtest
