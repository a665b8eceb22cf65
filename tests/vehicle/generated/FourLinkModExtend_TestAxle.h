// A small hand-made modified four-link subframe axle for the tests and the benchmark of its
// equations: plausible design points of a mid-size car's rear axle (the right side the left's
// mirror), masses and inertias; the record at its design position without loads.
#pragma once

#include "vehicle/generated/FourLinkModExtend_MV_IF.h"

#include "tests/vehicle/generated/McPherson_TestAxle.h"

#include <memory>
#include <string>

namespace flmxtest {

using namespace mcphtest;

// Design points of the left side (axle frame: x forward, y left, z up) [m].
struct tFLMXPoints {
    V3 C = {0.0, 0.70, 0.30};      // carrier reference (centre of mass)
    V3 W = {0.01, 0.78, 0.30};     // wheel centre
    V3 JL = {0.02, 0.70, 0.15};    // lower wishbone joint on the carrier
    V3 JU = {-0.02, 0.66, 0.48};   // upper wishbone joint
    V3 JT = {0.0, 0.70, 0.25};     // trailing arm joint
    V3 JS = {-0.15, 0.70, 0.20};   // steering rod joint
    V3 GL = {0.0, 0.50, 0.16};     // lower wishbone centre of mass
    V3 GU = {-0.03, 0.50, 0.46};   // upper wishbone
    V3 GT = {0.25, 0.62, 0.27};    // trailing arm
    V3 GS = {-0.15, 0.50, 0.21};   // steering rod
    V3 BL = {-0.02, 0.30, 0.16};   // lower wishbone's subframe bushing
    V3 BUF = {0.10, 0.35, 0.45};   // upper wishbone's front subframe bushing
    V3 BUR = {-0.15, 0.35, 0.46};  // its rear one
    V3 BT = {0.45, 0.55, 0.28};    // trailing arm's subframe bushing
    V3 BS = {-0.15, 0.32, 0.22};   // steering rod's subframe bushing
    V3 MF = {0.35, 0.40, 0.30};    // front subframe mount
    V3 MR = {-0.40, 0.42, 0.32};   // rear subframe mount
    V3 Bb = {0.15, 0.35, 0.25};    // stabilizer bearing on the subframe
    V3 Be = {-0.10, 0.55, 0.25};   // bar end, link joint
    V3 GK = {-0.10, 0.57, 0.18};   // stabilizer link centre of mass
    V3 K = {-0.10, 0.58, 0.12};    // link bushing (on its mount)
    V3 Su = {0.0, 0.55, 0.60};     // upper spring point
    V3 Sl = {0.0, 0.60, 0.20};     // lower spring point on the carrier
    V3 SlW = {0.0, 0.55, 0.16};    // on the lower wishbone
    V3 Du = {-0.05, 0.58, 0.62};   // upper damper point
    V3 Dl = {-0.05, 0.62, 0.22};   // lower damper point on the carrier
    V3 DlW = {-0.05, 0.52, 0.15};  // on the lower wishbone
};

// Masses [kg] and principal moments [kg m^2] of one side's bodies and the subframe.
struct tFLMXMasses {
    double sub = 20, wc = 12, wheel = 20, wl = 3, wu = 1.5, ta = 4, sr = 1, bar = 0.8, link = 0.3;
};

// The parameter keys of side X ("L" or "R") of the hand-made axle at its points q, as a
// parameter file names them: each bushing given to bush(prefix, name, pos), each point to
// pt(key, pos), the carrier and the links to body(prefix, mass).
template <class Bush, class Pt, class Body>
void sideKeysFLMX(const tFLMXPoints &q, const std::string &X, Bush bush, Pt pt, Body body)
{
    bush("Subframe", "F" + X + "2Vhcl", q.MF);
    bush("Subframe", "R" + X + "2Vhcl", q.MR);
    pt("Subframe.Joint2StBar" + X + ".pos", q.Bb);
    bush("Carrier" + X, "2WishLow", q.JL);
    bush("Carrier" + X, "2TrailArm", q.JT);
    bush("Carrier" + X, "2SteerRod", q.JS);
    body("Carrier" + X, 12);
    pt("Carrier" + X + ".Joint2WishUpp.pos", q.JU);
    bush("WishLow" + X, "2Vhcl", q.BL);
    body("WishLow" + X, 3);
    bush("WishUpp" + X, "F2Vhcl", q.BUF);
    bush("WishUpp" + X, "R2Vhcl", q.BUR);
    body("WishUpp" + X, 1.5);
    bush("SteerRod" + X, "2Vhcl", q.BS);
    body("SteerRod" + X, 1);
    bush("TrailArm" + X, "2Vhcl", q.BT);
    body("TrailArm" + X, 4);
    pt("StabiBar" + X + ".Joint2StLink.pos", q.Be);
    bush("StabiLink" + X, "", q.K);
    body("StabiLink" + X, 0.3);
    pt("SpringFrc" + X + "_Upp.pos", q.Su);
    pt("SpringFrc" + X + "_Low.pos", q.Sl);
    pt("DamperFrc" + X + "_Upp.pos", q.Du);
    pt("DamperFrc" + X + "_Low.pos", q.Dl);
}

struct tFLMXAxle {
    std::unique_ptr<tSuspFLMX> m{new tSuspFLMX{}};
    tFLMXPoints p[2];
    V3 subRef;
};

inline tFLMXPoints mirrorFLMX(tFLMXPoints p)
{
    for (V3 *v : {&p.C,  &p.W,  &p.JL, &p.JU, &p.JT, &p.JS, &p.GL, &p.GU, &p.GT,
                  &p.GS, &p.BL, &p.BUF, &p.BUR, &p.BT, &p.BS, &p.MF, &p.MR, &p.Bb,
                  &p.Be, &p.GK, &p.K,  &p.Su, &p.Sl, &p.SlW, &p.Du, &p.Dl, &p.DlW})
        *v = mirror(*v);
    return p;
}

inline void buildSideFLMX(tFLMXAxle &a, int side, const tFLMXMasses &ms)
{
    tSuspFLMX *m = a.m.get();
    tFLMXHalf &h = side == 0 ? m->L : m->R;
    tMBSSide &s = m->Side[side];
    const tFLMXPoints &p = a.p[side];
    const V3 S = a.subRef;
    putBdy(h.WC.Bdy, ms.wc, {0.06, 0.05, 0.04});
    putBdy(s.Wheel, ms.wheel, {0.9, 1.6, 0.95});
    putBdy(h.WishLow.Bdy, ms.wl, {0.03, 0.006, 0.035});
    putBdy(h.WishUpp.Bdy, ms.wu, {0.012, 0.004, 0.014});
    putBdy(h.TrlArm.Bdy, ms.ta, {0.008, 0.05, 0.052});
    putBdy(h.StrRod.Bdy, ms.sr, {0.01, 0.0005, 0.01});
    putBdy(h.StbBar.Bdy, ms.bar, {0.08, 0.001, 0.085});
    putBdy(h.StbLink.Bdy, ms.link, {0.0008, 0.0008, 0.00005});
    put(h.WC.Vhcl2Carrier, p.C);
    put(h.WC.Carrier2Wheel, p.W - p.C);
    put(h.WC.Carrier2WishUpp, p.JU - p.C);
    setMarker(h.WC.Carrier2WishLow, p.JL - p.C);
    setMarker(h.WC.Carrier2TrlArm, p.JT - p.C);
    setMarker(h.WC.Carrier2StrRod, p.JS - p.C);
    setMarker(h.WC.Carrier2StLink, p.K - p.C);
    setMarker(h.WC.Carrier2Spring, p.Sl - p.C);
    setMarker(h.WC.Carrier2Damper, p.Dl - p.C);
    struct {
        tFLMXLink *l;
        V3 J, G, B;
    } links[3] = {{&h.WishLow, p.JL, p.GL, p.BL}, {&h.TrlArm, p.JT, p.GT, p.BT},
                  {&h.StrRod, p.JS, p.GS, p.BS}};
    for (auto &l : links) {
        setMarker(l.l->Link2Carrier, l.J - l.G);
        setMarker(l.l->Link2Vhcl, l.B - l.G);
    }
    put(h.WishUpp.WishUpp2Carrier, p.JU - p.GU);
    setMarker(h.WishUpp.WishUpp2VhclF, p.BUF - p.GU);
    setMarker(h.WishUpp.WishUpp2VhclR, p.BUR - p.GU);
    setMarker(h.WishUpp.WishUpp2StLink, p.K - p.GU);
    put(h.StbBar.Vhcl2StabiBar, p.Bb - S);
    put(h.StbBar.StBar2StLink, p.Be - p.Bb);
    put(h.StbLink.StLink2StBar, p.Be - p.GK);
    setMarker(h.StbLink.StLink, p.K - p.GK);
    setMarker(h.WishLow2StLink, p.K - p.GL);
    setMarker(h.WishLow2Spring, p.SlW - p.GL);
    setMarker(h.WishLow2Damper, p.DlW - p.GL);
    setMarker(h.Sub2VhclF, p.MF - S);
    setMarker(h.Sub2VhclR, p.MR - S);
    setMarker(h.Sub2WishLow, p.BL - S);
    setMarker(h.Sub2WishUppF, p.BUF - S);
    setMarker(h.Sub2WishUppR, p.BUR - S);
    setMarker(h.Sub2TrlArm, p.BT - S);
    setMarker(h.Sub2StrRod, p.BS - S);
    setMarker(h.Vhcl2SubF, p.MF);
    setMarker(h.Vhcl2SubR, p.MR);
    setMarker(h.Vhcl2Spring, p.Su);
    setMarker(h.Vhcl2Damper, p.Du);
    setMarker(s.Wheel2Plung, {0, 0, -0.22});
}

// The hand-made axle: design position, no loads.
inline tFLMXAxle makeAxleFLMX(const tFLMXMasses &ms = {})
{
    tFLMXAxle a;
    a.p[1] = mirrorFLMX(a.p[0]);
    a.subRef = 0.25 * (a.p[0].MF + a.p[0].MR + a.p[1].MF + a.p[1].MR);
    tSuspFLMX *m = a.m.get();
    putBdy(m->Subfrm.Bdy, ms.sub, {0.9, 0.5, 1.2});
    put(m->Subfrm.Vhcl2Sub, a.subRef);
    buildSideFLMX(a, 0, ms);
    buildSideFLMX(a, 1, ms);
    FourLinkModExtend_SetPointers(m);
    return a;
}

} // namespace flmxtest
