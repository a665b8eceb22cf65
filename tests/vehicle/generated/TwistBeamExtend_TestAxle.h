// A small hand-made twist-beam axle with bushed trailing arms for the tests and the benchmark
// of its equations: the twist-beam test axle's design points, masses, inertias, vehicle
// bushings and toe springs, each arm held on the beam by a stiff turned bushing at the beam
// joint in place of the joint springs; the record at its design position without loads.
#pragma once

#include "vehicle/generated/TwistBeamExtend_LEIF_MS_IF.h"

#include "tests/vehicle/generated/TwistBeam_TestAxle.h"

#include <memory>

namespace tbxtest {

using namespace twbtest;

struct tAxleX {
    std::unique_ptr<tSuspTwistBeamExtend> m{new tSuspTwistBeamExtend{}};
    tAxle twb; // the twist beam of the same data, whose record it copies
};

// The twist beam's side data into the record; the arm-beam bushing at the beam joint.
inline void copySide(tSuspTwistBeamExtend *m, int s, const tAxle &a)
{
    const tSuspTwistBeam *t = a.m.get();
    const tTwbHalf &th = s == 0 ? t->L : t->R;
    tTbxHalf &h = s == 0 ? m->L : m->R;
    m->Side[s] = t->Side[s];
    h.WC = th.WC;
    h.Lines = th.Lines;
    h.Vhcl2TrlArm = th.Vhcl2TrlArm;
    tTbxTrailArm &arm = h.TrlArm;
    arm.Bdy = th.TrlArm.Bdy;
    for (int k = 0; k < 3; k++) {
        arm.TrlArm2Carrier[k] = th.TrlArm.TrlArm2Carrier[k];
        arm.TrlArm2TrsBeam[k] = th.TrlArm.TrlArm2TrsBeam[k];
    }
    arm.Bush2Vhcl = th.TrlArm.Bush2Vhcl;
    arm.TrlArm2Vhcl = th.TrlArm.TrlArm2Vhcl;
    const double sg = s == 0 ? 1 : -1;
    put(arm.TrlArmBush2TorsBeam.rel, a.p[s].Jb - a.armRef[s]);
    put(h.TorsBeam2TrlArm.rel, a.p[s].Jb - a.beamRef);
    tBushing &b = arm.Bush2TorsBeam;
    const M3 Rb = mul(rotZ(sg * 0.2), rotY(0.3));
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) b.TrFrBush2Bdy[r][c] = Rb[r][c];
    const double c[3] = {5e6, 4e6, 6e6}, k[3] = {500, 300, 400};
    const double cT[3] = {3e4, 5e3, 2e4}, kT[3] = {20, 10, 30};
    for (int ax = 0; ax < 3; ax++) {
        b.Axis[ax].Stiff = c[ax];
        b.k[ax] = k[ax];
        b.cT[ax] = cT[ax];
        b.kT[ax] = kT[ax];
    }
}

inline tAxleX makeAxleX()
{
    tAxleX x;
    x.twb = makeAxle();
    tSuspTwistBeamExtend *m = x.m.get();
    const tSuspTwistBeam *t = x.twb.m.get();
    m->dano = t->dano;
    for (int k = 0; k < 3; k++) m->Vhcl2TorsBeam[k] = t->Vhcl2TorsBeam[k];
    m->TorsBeam = t->TorsBeam;
    copySide(m, 0, x.twb);
    copySide(m, 1, x.twb);
    TwistBeamExtend_SetPointers(m);
    return x;
}

} // namespace tbxtest
