// A small hand-made twist-beam axle for the tests and the benchmark of its equations: plausible
// design points of a compact car's rear axle (the right side its mirror), masses, inertias,
// a turned bushing frame and joint springs; the record at its design position without loads.
#pragma once

#include "vehicle/generated/TwistBeam_LEIF_MS_IF.h"

#include "tests/vehicle/generated/MV_TestUtil.h"

#include <memory>

namespace twbtest {

using namespace mvtest;
inline constexpr double gA = 9.806; // the gravity of the axles' equations [m/s^2]

// Design points of the left side (axle frame: x forward, y left, z up) [m]; the right side is
// its mirror in y.
struct tPoints {
    V3 W = {-0.15, 0.78, 0.31};  // wheel centre
    V3 Bu = {0.35, 0.62, 0.30};  // arm bushing on the vehicle
    V3 Jb = {0.05, 0.58, 0.28};  // beam joint
    V3 Jc = {-0.15, 0.68, 0.31}; // toe joint
    V3 Sl = {-0.10, 0.60, 0.25}; // lower spring point
    V3 Su = {-0.10, 0.60, 0.55}; // upper spring point
    V3 Dl = {-0.20, 0.65, 0.25}; // lower damper point
    V3 Du = {-0.22, 0.63, 0.60}; // upper damper point
};
inline V3 mirror(V3 a)
{
    return {a[0], -a[1], a[2]};
}
inline V3 mid(V3 a, V3 b)
{
    return 0.5 * (a + b);
}
inline void putBdy(tBdy &b, double m, V3 J)
{
    b = tBdy{};
    b.mass = m;
    for (int k = 0; k < 3; k++) b.I[k][k] = J[k];
    b.weight = -gA * m;
}
inline V3 col(const double T[3][3], int c)
{
    return {T[0][c], T[1][c], T[2][c]};
}

struct tAxle {
    std::unique_ptr<tSuspTwistBeam> m{new tSuspTwistBeam{}};
    tPoints p[2];
    V3 beamRef, armRef[2], wcRef[2];
};

inline void buildSide(tSuspTwistBeam *m, int s, tAxle &a)
{
    tTwbHalf &h = s == 0 ? m->L : m->R;
    tTwbSide &sd = m->Side[s];
    const tPoints &p = a.p[s];
    const double sg = s == 0 ? 1 : -1;
    const V3 armRef = mid(p.Bu, p.Jc), wcRef = {p.W[0], 0.5 * (p.Bu[1] + p.W[1]), p.W[2]};
    a.armRef[s] = armRef;
    a.wcRef[s] = wcRef;
    putBdy(sd.Wheel, 20, {0.8, 1.2, 0.8});
    putBdy(h.WC.Bdy, 3, {0.01, 0.012, 0.011});
    putBdy(h.TrlArm.Bdy, 4, {0.02, 0.08, 0.09});
    put(m->TorsBeam.TrsBeam2TrlArm[s], p.Jb - a.beamRef);
    put(h.TrlArm.TrlArm2TrsBeam, p.Jb - armRef);
    put(h.TrlArm.TrlArm2Carrier, p.Jc - armRef);
    put(h.WC.Carrier2TrlArm, p.Jc - wcRef);
    put(h.WC.Carrier2Wheel, p.W - wcRef);
    put(h.TrlArm.TrlArm2Vhcl.rel, p.Bu - armRef);
    put(h.Vhcl2TrlArm.rel, p.Bu);
    put(h.WC.Carrier2Spring.rel, p.Sl - wcRef);
    put(h.WC.Carrier2Damper.rel, p.Dl - wcRef);
    put(h.Lines.Vhcl2Spring.rel, p.Su);
    put(h.Lines.Vhcl2Damper.rel, p.Du);
    put(sd.Wheel2Plung.rel, {0, 0, -0.2});
    // The left side holds the negated key values.
    sd.ToeAngle = -sg * 0.004;
    sd.CamberAngle = -sg * 0.02;
    tBushing &b = h.TrlArm.Bush2Vhcl;
    const M3 Rb = mul(rotZ(sg * 0.3), rotX(sg * 0.2));
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) b.TrFrBush2Bdy[r][c] = Rb[r][c];
    const double c[3] = {2e6, 1e6, 1.5e6}, k[3] = {300, 200, 400};
    const double cT[3] = {2e4, 3e4, 1e4}, kT[3] = {50, 60, 40};
    for (int ax = 0; ax < 3; ax++) {
        b.Axis[ax].Stiff = c[ax];
        b.k[ax] = k[ax];
        h.TrlArm.cT[ax] = cT[ax];
        h.TrlArm.kT[ax] = kT[ax];
    }
    h.WC.cT = 5e4;
    h.WC.kT = 30;
}

inline tAxle makeAxle()
{
    tAxle a;
    for (V3 *v : {&a.p[1].W, &a.p[1].Bu, &a.p[1].Jb, &a.p[1].Jc, &a.p[1].Sl, &a.p[1].Su,
                  &a.p[1].Dl, &a.p[1].Du})
        *v = mirror(*v);
    tSuspTwistBeam *m = a.m.get();
    m->dano = 1.0;
    a.beamRef = mid(a.p[0].Jb, a.p[1].Jb);
    put(m->Vhcl2TorsBeam, a.beamRef);
    putBdy(m->TorsBeam.Bdy, 12, {0.8, 0.05, 0.8});
    buildSide(m, 0, a);
    buildSide(m, 1, a);
    TwistBeam_SetPointers(m);
    return a;
}

} // namespace twbtest
