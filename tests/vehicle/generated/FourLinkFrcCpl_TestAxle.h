// The hand-made four-link axle of FourLink_TestAxle.h coupled to the body by forces: its design
// points, masses and bushings in the body frame, the carriers started at them, the stabilizer
// bar free on two mounts, its links on the lower wishbones; the body at rest with its frame on
// the global one. identity: every bushing's axes those of its body (for cells by hand).
#pragma once

#include "vehicle/generated/FourLink_FrcCpl_LEIF_MS_IF.h"

#include "tests/vehicle/generated/FourLink_TestAxle.h"

#include <memory>

namespace flfctest {

using namespace mvtest;
using mcphtest::mid;
using mcphtest::mirror;
using mcphtest::putBdy;
using mcphtest::setMarker;

struct tFcAxle {
    std::unique_ptr<tSuspFourLinkFrcCpl> m{new tSuspFourLinkFrcCpl{}};
    fltest::tPoints p[2];
    V3 ref = {0.3, 0.0, 0.1}; // RefPointInputSystem
};

// A side's six bushings: the four links', the bar mount, the stabilizer link's.
inline tBushing *bushOf(tFLFcHalf &h, int k)
{
    tBushing *b[6] = {&h.WishLow.Bush2Vhcl, &h.WishUpp.Bush2Vhcl, &h.TrlArm.Bush2Vhcl,
                      &h.StrRod.Bush2Vhcl, &h.BushStBar, &h.StbLink.Bush};
    return b[k];
}

// One side: bodies, geometry, markers and bushings.
inline void buildFcSide(tFLFcHalf &h, tMBSSide &s, const fltest::tPoints &p, double sideSign,
                        V3 barCtr, bool identity)
{
    const fltest::tRefs r = fltest::refs(p);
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
    put(h.WCStart, p.O);
    put(h.Wheel.Design, p.W);
    put(h.WC.Carrier2Wheel, p.W - p.O);
    put(h.WC.Carrier2WishLow, p.JL - p.O);
    put(h.WC.Carrier2WishUpp, p.JU - p.O);
    put(h.WC.Carrier2TrlArm, p.JT - p.O);
    put(h.WC.Carrier2StrRod, p.JR - p.O);
    put(h.WishLow.WishLow2Carrier, p.JL - r.WL);
    put(h.WishUpp.Link2Carrier, p.JU - r.WU);
    put(h.TrlArm.TrlArm2Carrier, p.JT - r.TA);
    put(h.StrRod.Link2Carrier, p.JR - r.Rod);
    put(h.StbBar.Joint2Ctr, barCtr - p.Bj);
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
    setMarker(h.StbBar.StBar2Vhcl, {0, 0, 0});
    setMarker(h.Vhcl2WishLow, p.BL);
    setMarker(h.Vhcl2WishUpp, p.BU);
    setMarker(h.Vhcl2TrlArm, p.BT);
    setMarker(h.Vhcl2StrRod, p.BR);
    setMarker(h.Vhcl2StBar, p.Bj);
    setMarker(h.Vhcl2Spring, p.Su);
    setMarker(h.Vhcl2Damper, p.Du);
    setMarker(s.Wheel2Plung, {0, 0, -0.2});
    h.TrlArm.cT = 150;
    h.TrlArm.kT = 2;
    // Bushings: stiffness and damping per axis, the link ones' frames turned (mirrored on the
    // right); the bar mounts' axes are the bar's.
    const double c[6][3] = {{1.2e6, 4e5, 6e5}, {8e5, 3e5, 5e5},   {2e6, 6e5, 8e5},
                            {4e6, 3e6, 3.5e6}, {2e6, 2.2e6, 1.8e6}, {3e6, 2.5e6, 2e6}};
    const double k[6][3] = {{300, 200, 250}, {150, 120, 180}, {500, 400, 300},
                            {800, 700, 600}, {2000, 2100, 1900}, {100, 120, 90}};
    for (int i = 0; i < 6; i++) {
        tBushing *b = bushOf(h, i);
        *b = tBushing{};
        const M3 Rb = identity || i == 4 ? rotZ(0)
                                         : mul(rotZ(sideSign * 0.3 * (i + 1)), rotX(sideSign * 0.1 * i));
        for (int rr = 0; rr < 3; rr++)
            for (int cc = 0; cc < 3; cc++) b->TrFrBush2Bdy[rr][cc] = Rb[rr][cc];
        for (int a = 0; a < 3; a++) {
            b->Axis[a].Stiff = c[i][a];
            b->k[a] = k[i][a];
        }
    }
}

// The hand-made axle at its design position, the body at rest: AF.t_0 at RefPointInputSystem,
// so that the body frame lies on the global one.
inline tFcAxle makeFcAxle(bool identity = false)
{
    tFcAxle a;
    a.p[1] = a.p[0];
    for (int k = 0; V3 *v = fltest::pointsOf(a.p[1], k); k++) *v = mirror(*v);
    tSuspFourLinkFrcCpl *m = a.m.get();
    m->dano = 0.5;
    m->danoFrc = 0.5;
    put(m->RefPointInputSystem, a.ref);
    put(m->AF.t_0, a.ref);
    const V3 barCtr = mid(a.p[0].Bj, a.p[1].Bj);
    put(m->Bar.Ctr, barCtr);
    buildFcSide(m->L, m->Side[0], a.p[0], 1, barCtr, identity);
    buildFcSide(m->R, m->Side[1], a.p[1], -1, barCtr, identity);
    FourLink_FrcCpl_SetPointers(m);
    return a;
}

} // namespace flfctest
