// The hand-made McPherson axle of McPherson_TestAxle.h coupled to the body by forces: its design
// points, masses and bushings in the body frame, the carriers started at them, the stabilizer
// bar free on two mounts; the body at rest with its frame on the global one.
#pragma once

#include "vehicle/generated/McPherson_FrcCpl_LEIF_MS_IF.h"

#include "tests/vehicle/generated/McPherson_TestAxle.h"

#include <memory>

namespace mcphfctest {

using namespace mvtest;
using namespace mcphtest;

struct tFcAxle {
    std::unique_ptr<tSuspMcPhFrcCpl> m{new tSuspMcPhFrcCpl{}};
    tPoints p[2];
    V3 ref = {0.3, 0.0, 0.1}; // RefPointInputSystem
};

// One side: bodies, geometry, markers and the six bushings.
inline void buildFcSide(tMcPhFcHalf &h, tMBSSide &s, const tPoints &p, double sideSign,
                        V3 rackRef, V3 barCtr)
{
    const tStrutRefs r = buildStrut(h, s, p, sideSign, rackRef);
    putBdy(h.StbBar.Bdy, 0.75, {0.1, 0.001, 0.105});
    put(h.WCStart, r.O);
    put(h.Wheel.Design, p.W);
    put(h.StbBar.Joint2Ctr, barCtr - p.Bj);
    setMarker(h.Vhcl2WishF, p.F);
    setMarker(h.Vhcl2WishR, p.R);
    setMarker(h.Wshb.Wishbn2VhclF, p.F - r.wref);
    setMarker(h.Wshb.Wishbn2VhclR, p.R - r.wref);
    setMarker(h.Vhcl2StBar, p.Bj);
    setMarker(h.StbBar.StBar2Vhcl, {0, 0, 0});
    tBushing *b[6] = {&h.BushTop, &h.BushWishF, &h.BushWishR, &h.BushStrRod, &h.BushStLink,
                      &h.BushStBar};
    const double c[6][3] = {{2e5, 2.2e5, 1.5e6}, {1e6, 3e5, 5e5},   {4e5, 1.2e6, 6e5},
                            {5e6, 4e6, 4.5e6},   {3e6, 2.5e6, 2e6}, {2e6, 2e6, 2e6}};
    const double k[6][3] = {{500, 600, 900}, {300, 200, 250},    {150, 350, 400},
                            {800, 700, 600}, {100, 120, 90}, {2000, 2000, 2000}};
    // The bar mounts' axes are the bar's; the others turned.
    for (int i = 0; i < 6; i++)
        setBushing(*b[i], i == 5 ? rotZ(0) : turnedFrame(sideSign, i), c[i], k[i]);
}

// The hand-made axle at its design position, the body at rest: AF.t_0 at RefPointInputSystem,
// so that the body frame lies on the global one.
inline tFcAxle makeFcAxle()
{
    tFcAxle a;
    a.p[1] = a.p[0];
    mirrorPoints(a.p[1]);
    tSuspMcPhFrcCpl *m = a.m.get();
    m->dano = 0.5;
    m->danoFrc = 0.5;
    put(m->RefPointInputSystem, a.ref);
    put(m->AF.t_0, a.ref);
    const V3 rackRef = mid(a.p[0].Ri, a.p[1].Ri);
    const V3 barCtr = mid(a.p[0].Bj, a.p[1].Bj);
    put(m->StrRack.Vhcl2StrRack, rackRef);
    putBdy(m->StrRack.Bdy, 4, {0.1, 0.001, 0.1});
    put(m->Bar.Ctr, barCtr);
    buildFcSide(m->L, m->Side[0], a.p[0], 1, rackRef, barCtr);
    buildFcSide(m->R, m->Side[1], a.p[1], -1, rackRef, barCtr);
    McPherson_FrcCpl_SetPointers(m);
    return a;
}

} // namespace mcphfctest
