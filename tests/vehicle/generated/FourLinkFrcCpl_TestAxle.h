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
    fltest::buildSideCommon(h, s, p, sideSign);
    put(h.WCStart, p.O);
    put(h.Wheel.Design, p.W);
    put(h.StbBar.Joint2Ctr, barCtr - p.Bj);
    setMarker(h.StbBar.StBar2Vhcl, {0, 0, 0});
    setMarker(h.Vhcl2StBar, p.Bj);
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
