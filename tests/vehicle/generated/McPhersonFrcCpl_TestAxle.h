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
    putBdy(h.StbBar.Bdy, 0.75, {0.1, 0.001, 0.105});
    h.WC.StaticToe = sideSign * -0.003;
    h.WC.StaticCamber = sideSign * 0.012;
    put(h.WC.Vhcl2Carrier, O);
    put(h.WCStart, O);
    put(h.Wheel.Design, p.W);
    put(h.WC.Carrier2Wheel, p.W - O);
    put(h.WC.Carrier2Wishbn, p.J - O);
    put(h.WC.Carrier2StrRod, p.K - O);
    put(h.WC.Carrier2Damper, S - O);
    put(h.Wshb.Wishbn2Carrier, p.J - wref);
    put(h.StrRod.StrRod2Carrier, p.K - rodref);
    put(h.StbBar.Joint2Ctr, barCtr - p.Bj);
    put(h.StbBar.StBar2StLink, p.Bl - p.Bj);
    put(h.StbLink.StLink2StBar, p.Bl - linkref);
    const V3 u = unit(p.Du - p.Dl), ea = unit(cross({1, 0, 0}, u)), eb = unit(cross(u, ea));
    for (int i = 0; i < 3; i++) {
        h.Damp.TrDamp2Bdy[i][0] = eb[i];
        h.Damp.TrDamp2Bdy[i][1] = u[i];
        h.Damp.TrDamp2Bdy[i][2] = ea[i];
    }
    setMarker(h.Vhcl2Damp, p.T);
    setMarker(h.Damp.Damp2Vhcl, p.T - S);
    setMarker(h.Vhcl2WishF, p.F);
    setMarker(h.Vhcl2WishR, p.R);
    setMarker(h.Wshb.Wishbn2VhclF, p.F - wref);
    setMarker(h.Wshb.Wishbn2VhclR, p.R - wref);
    setMarker(h.StrRack2StrRod, p.Ri - rackRef);
    setMarker(h.StrRod.StrRod2StrRack, p.Ri - rodref);
    setMarker(h.StbLink.StLink2Carrier, p.Lc - linkref);
    setMarker(h.WC.Carrier2StLink, p.Lc - O);
    setMarker(h.WC.SpringFrc2WC, p.Sl - O);
    setMarker(h.WC.DampFrc2WC, p.Dl - O);
    setMarker(h.Damp.SpringFrc2Damp, p.Su - S);
    setMarker(h.Damp.DampFrc2Damp, p.Du - S);
    setMarker(h.Vhcl2StBar, p.Bj);
    setMarker(h.StbBar.StBar2Vhcl, {0, 0, 0});
    setMarker(s.Wheel2Plung, {0, 0, -0.2});
    tBushing *b[6] = {&h.BushTop, &h.BushWishF, &h.BushWishR, &h.BushStrRod, &h.BushStLink,
                      &h.BushStBar};
    const double c[6][3] = {{2e5, 2.2e5, 1.5e6}, {1e6, 3e5, 5e5},   {4e5, 1.2e6, 6e5},
                            {5e6, 4e6, 4.5e6},   {3e6, 2.5e6, 2e6}, {2e6, 2e6, 2e6}};
    const double k[6][3] = {{500, 600, 900}, {300, 200, 250},    {150, 350, 400},
                            {800, 700, 600}, {100, 120, 90}, {2000, 2000, 2000}};
    for (int i = 0; i < 6; i++) {
        *b[i] = tBushing{};
        // The bar mounts' axes are the bar's; the others turned.
        const M3 Rb = i == 5 ? rotZ(0) : mul(rotZ(sideSign * 0.3 * i), rotX(sideSign * 0.1 * i));
        for (int r = 0; r < 3; r++)
            for (int cc = 0; cc < 3; cc++) b[i]->TrFrBush2Bdy[r][cc] = Rb[r][cc];
        for (int a = 0; a < 3; a++) {
            b[i]->Axis[a].Stiff = c[i][a];
            b[i]->k[a] = k[i][a];
        }
    }
}

// The hand-made axle at its design position, the body at rest: AF.t_0 at RefPointInputSystem,
// so that the body frame lies on the global one.
inline tFcAxle makeFcAxle()
{
    tFcAxle a;
    a.p[1] = a.p[0];
    tPoints &r = a.p[1];
    for (V3 *v : {&r.W, &r.J, &r.K, &r.Dl, &r.Du, &r.Sl, &r.Su, &r.T, &r.F, &r.R, &r.Ri, &r.Bj,
                  &r.Bl, &r.Lc})
        *v = mirror(*v);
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
