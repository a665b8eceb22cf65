// The hand-made double-wishbone axle of DoubleWishbone_TestAxle.h coupled to the body by forces:
// the same design points, masses and bushings in the body frame, the carriers started at them,
// the stabilizer bar free on two mounts; the body at rest with its frame on the global one.
#pragma once

#include "vehicle/generated/DoubleWishbone_FrcCpl_LEIF_MS_IF.h"

#include "tests/vehicle/generated/DoubleWishbone_TestAxle.h"

#include <memory>

namespace dwfctest {

using namespace dwtest;
using dwtest::tAxle;
using dwtest::tPoints;

struct tFcAxle {
    std::unique_ptr<tSuspDWFrcCpl> m{new tSuspDWFrcCpl{}};
    tPoints p[2];
    V3 ref = {0.3, 0.0, 0.1}; // RefPointInputSystem
};

// One side from the rigid-body axle's side: the same bodies, geometry, markers and bushings;
// the half's mass at its mount, its bar mount bushing on the bar's axes.
inline void buildFcSide(tDWFcHalf &h, const tDWHalf &d, const tPoints &p, V3 barCtr)
{
    h.WC = d.WC;
    h.WishLow = d.WishLow;
    h.WishUpp = d.WishUpp;
    h.StrRod = d.StrRod;
    h.StbLink = d.StbLink;
    h.Vhcl2WishLowF = d.Vhcl2WishLowF;
    h.Vhcl2WishLowR = d.Vhcl2WishLowR;
    h.Vhcl2WishUppF = d.Vhcl2WishUppF;
    h.Vhcl2WishUppR = d.Vhcl2WishUppR;
    h.Vhcl2Spring = d.Vhcl2Spring;
    h.Vhcl2Damper = d.Vhcl2Damper;
    h.StrRack2StrRod = d.StrRack2StrRod;
    h.BushWishLowF = d.BushWishLowF;
    h.BushWishLowR = d.BushWishLowR;
    h.BushWishUppF = d.BushWishUppF;
    h.BushWishUppR = d.BushWishUppR;
    h.BushStrRod = d.BushStrRod;
    h.BushStLink = d.BushStLink;
    putBdy(h.StbBar.Bdy, 0.75, {0.1, 0.001, 0.105});
    put(h.WCStart, p.O);
    put(h.Wheel.Design, p.W);
    put(h.StbBar.Joint2Ctr, barCtr - p.Bj);
    put(h.StbBar.StBar2StLink, p.Bl - p.Bj);
    setMarker(h.Vhcl2StBar, p.Bj);
    setMarker(h.StbBar.StBar2Vhcl, {0, 0, 0});
    const double c[3] = {2e6, 2e6, 2e6}, k[3] = {2000, 2000, 2000};
    setBushing(h.BushStBar, rotZ(0), c, k);
}

// The hand-made axle at its design position, the body at rest: AF.t_0 at RefPointInputSystem,
// so that the body frame lies on the global one.
inline tFcAxle makeFcAxle()
{
    tFcAxle a;
    const tAxle d = dwtest::makeAxle();
    a.p[0] = d.p[0];
    a.p[1] = d.p[1];
    tSuspDWFrcCpl *m = a.m.get();
    m->dano = 0.5;
    m->danoFrc = 0.5;
    m->WithSteering = 1;
    m->StLinkBushFrcOnWC = 1;
    put(m->RefPointInputSystem, a.ref);
    put(m->AF.t_0, a.ref);
    m->StrRack = d.m->StrRack;
    m->Side[0] = d.m->Side[0];
    m->Side[1] = d.m->Side[1];
    const V3 barCtr = mid(a.p[0].Bj, a.p[1].Bj);
    put(m->Bar.Ctr, barCtr);
    buildFcSide(m->L, d.m->L, a.p[0], barCtr);
    buildFcSide(m->R, d.m->R, a.p[1], barCtr);
    DoubleWishbone_FrcCpl_SetPointers(m);
    return a;
}

} // namespace dwfctest
