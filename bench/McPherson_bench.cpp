// Micro-benchmark of the multibody axles' equations per sub-step: kinematics, dynamics and both
// together on the hand-made axles of the tests (McPherson, on its subframe too, and coupled by
// forces on a moving body; double wishbone steered and not, and coupled by forces), moving through a small bounce and
// steer with linear bushing forces from the kinematics; the four-link axle alike, unsteered; and
// the Jacobian (New's once; the force-coupled axle's in the cycle).
#include "vehicle/generated/DoubleWishbone_FrcCpl_LEIF_MS_IF.h"
#include "vehicle/generated/DoubleWishbone_LEIF_MS_IF.h"
#include "vehicle/generated/FourLink_LEIF_MS_IF.h"
#include "vehicle/generated/FourLinkExtend_LEIF_MS_IF.h"
#include "vehicle/generated/McPhersonExtend_LEIF_MS_IF.h"
#include "vehicle/generated/McPherson_FrcCpl_LEIF_MS_IF.h"
#include "vehicle/generated/McPherson_LEIF_MS_IF.h"

#include "tests/vehicle/generated/DoubleWishboneFrcCpl_TestAxle.h"
#include "tests/vehicle/generated/DoubleWishbone_TestAxle.h"
#include "tests/vehicle/generated/FourLink_TestAxle.h"
#include "tests/vehicle/generated/FourLinkExtend_TestAxle.h"
#include "tests/vehicle/generated/McPhersonExtend_TestAxle.h"
#include "tests/vehicle/generated/McPhersonFrcCpl_TestAxle.h"
#include "tests/vehicle/generated/McPherson_TestAxle.h"

#include "bench/BenchAxle.h"

#include <benchmark/benchmark.h>

namespace {

using axlebench::linear;

// The axle swinging: carrier heave and wishbone angles on a short period, the rack steering.
struct tMcPh {
    using Rec = tSuspMBS;
    static constexpr bool moving = false;
    static mcphtest::tAxle make() { return mcphtest::makeAxle(); }
    static void kin(Rec *m) { Susp_McPherson_LEIF_MS_Kin_Calc(m); }
    static void dyn(Rec *m) { Susp_McPherson_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0); }
    static void jacobi(Rec *m) { Susp_McPherson_LEIF_MS_Jacobi_Calc(m); }
    static auto &kinOut(Rec *m) { return m->L.WC.Tr2Fr0; }
    static void state(Rec *m, int k)
    {
        axlebench::swing(m, McPherson_nQ, 8, 0.05 * k);
        axlebench::steer(m, 0.05 * k);
    }
    // Bushing forces as the sub-step would leave them (linear, along the axes of the first end).
    static void loads(Rec *m)
    {
        for (tMcPhHalf *h : {&m->L, &m->R}) {
            linear(h->BushTop, h->Vhcl2Damp, h->Damp.Damp2Vhcl, h->BushTop.Frc_0);
            linear(h->BushWishF, h->Wshb.Wishbn2VhclF, h->Vhcl2WishF, h->BushWishF.Frc_0);
            linear(h->BushWishR, h->Wshb.Wishbn2VhclR, h->Vhcl2WishR, h->BushWishR.Frc_0);
            linear(h->BushStrRod, h->StrRod.StrRod2StrRack, h->StrRack2StrRod, h->BushStrRod.Frc_0);
            linear(h->BushStLink, h->StbLink.StLink2Carrier, h->WC.Carrier2StLink,
                   h->BushStLink.Frc_0);
        }
    }
};

BENCHMARK(axlebench::kinDyn<tMcPh>)->Name("BM_McPherson_KinDyn");
BENCHMARK(axlebench::kin<tMcPh>)->Name("BM_McPherson_Kin");
BENCHMARK(axlebench::dyn<tMcPh>)->Name("BM_McPherson_Dyn");
BENCHMARK(axlebench::jacobi<tMcPh>)->Name("BM_McPherson_Jacobi");

// ---- McPherson on its subframe: 41 coordinates, 16 bushings ----

struct tMcPhX {
    using Rec = tSuspMcPhExt;
    static constexpr bool moving = false;
    static mcphxtest::tAxleX make() { return mcphxtest::makeAxleX(); }
    static void kin(Rec *m) { Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m); }
    static void dyn(Rec *m) { Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0); }
    static void jacobi(Rec *m) { Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m); }
    static auto &kinOut(Rec *m) { return m->L.WC.Tr2Fr0; }
    static void state(Rec *m, int k)
    {
        axlebench::swing(m, McPhersonExtend_nQ, McPhExt_qWshbL, 0.05 * k);
        axlebench::steer(m, 0.05 * k);
    }
    // Bushing forces as the sub-step would leave them (linear, along the axes of the first end).
    static void loads(Rec *m)
    {
        for (tMcPhExtHalf *h : {&m->L, &m->R}) {
            linear(h->BushTop, h->Vhcl2Damp, h->Damp.Damp2Vhcl, h->BushTop.Frc_0);
            linear(h->BushWishF, h->Wshb.WishLow2SubF, h->Sub2WishF, h->BushWishF.Frc_0);
            linear(h->BushWishR, h->Wshb.WishLow2SubR, h->Sub2WishR, h->BushWishR.Frc_0);
            linear(h->BushStrRod, h->StrRod.StrRod2StrRack, h->StrRack2StrRod, h->BushStrRod.Frc_0);
            linear(h->BushStLink, h->StbLink.StLink2Carrier, h->WC.Carrier2StLink,
                   h->BushStLink.Frc_0);
            linear(h->BushStrBox, h->Sub2StrBox, h->StrBox2Sub, h->BushStrBox.Frc_0);
            linear(h->BushSubF, h->SubF2Vhcl, h->Vhcl2SubF, h->BushSubF.Frc_0);
            linear(h->BushSubR, h->SubR2Vhcl, h->Vhcl2SubR, h->BushSubR.Frc_0);
        }
    }
};

BENCHMARK(axlebench::kinDyn<tMcPhX>)->Name("BM_McPhersonExtend_KinDyn");
BENCHMARK(axlebench::kin<tMcPhX>)->Name("BM_McPhersonExtend_Kin");
BENCHMARK(axlebench::dyn<tMcPhX>)->Name("BM_McPhersonExtend_Dyn");

// ---- four-link on its subframe: 44 coordinates, 14 bushings; its Jacobian as New runs it ----

struct tFLX {
    using Rec = tSuspFourLinkExt;
    static constexpr bool moving = false;
    static flxtest::tAxle make() { return flxtest::makeAxle(); }
    static void kin(Rec *m) { Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m); }
    static void dyn(Rec *m) { Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, 1.0 / 3 * 1e-3, 0.6); }
    static void jacobi(Rec *m) { Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m); }
    static auto &kinOut(Rec *m) { return m->L.H.WC.Tr2Fr0; }
    static void state(Rec *m, int k)
    {
        axlebench::swing(m, FourLinkExtend_nQ, FLX_qWishLowL, 0.05 * k);
    }
    // Bushing forces as the sub-step would leave them (linear, in the first end's bushing axes).
    static void loads(Rec *m)
    {
        for (tFLExtHalf *x : {&m->L, &m->R}) {
            tFLHalf *h = &x->H;
            linear(h->WishLow.Bush2Vhcl, h->WishLow.WishLow2Vhcl, h->Vhcl2WishLow);
            linear(h->WishUpp.Bush2Vhcl, h->WishUpp.Link2Vhcl, h->Vhcl2WishUpp);
            linear(h->TrlArm.Bush2Vhcl, h->TrlArm.TrlArm2Vhcl, h->Vhcl2TrlArm);
            linear(h->StrRod.Bush2Vhcl, h->StrRod.Link2Vhcl, h->Vhcl2StrRod);
            linear(h->StbLink.Bush, h->StbLink.StLink, h->WC.Carrier2StLink);
            linear(x->BushSubF, x->SubF2Vhcl, x->Vhcl2SubF);
            linear(x->BushSubR, x->SubR2Vhcl, x->Vhcl2SubR);
            for (int k = 0; k < 3; k++) h->StLinkBush2WC[k] = h->StbLink.Bush.Frc[k];
            h->TrlArm.Trq2WC[2] = h->TrlArm.cT * h->TrlArm.r_z + h->TrlArm.kT * h->TrlArm.rv_z;
        }
    }
};

BENCHMARK(axlebench::kinDyn<tFLX>)->Name("BM_FourLinkExtend_KinDyn");
BENCHMARK(axlebench::kin<tFLX>)->Name("BM_FourLinkExtend_Kin");
BENCHMARK(axlebench::jacobi<tFLX>)->Name("BM_FourLinkExtend_Jacobi");

// ---- McPherson coupled by forces ----

// The axle swinging as above, the body rolling, pitching and yawing a little as it drives.
struct tMcPhFC {
    using Rec = tSuspMcPhFrcCpl;
    static constexpr bool moving = true;
    static mcphfctest::tFcAxle make() { return mcphfctest::makeFcAxle(); }
    static void kin(Rec *m) { Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m); }
    static void dyn(Rec *m) { Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, 2.5e-4, 0.5, 0.5); }
    static void jacobi(Rec *m) { Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m); }
    static auto &kinOut(Rec *m) { return m->L.WC.Tr2Fr0; }
    // Arg 1: the Jacobian in every sub-step ("JacobiOversampling" 1), 0: without it.
    static void step(Rec *m, int arg)
    {
        if (arg) jacobi(m);
        dyn(m);
    }
    static void state(Rec *m, int k)
    {
        axlebench::swing(m, McPhFrcCpl_nQ, 11, 0.05 * k);
        axlebench::drive(m, 0.05 * k);
        axlebench::steer(m, 0.05 * k);
    }
    // Bushing forces as the sub-step would leave them (linear, in the bushing axes).
    static void loads(Rec *m)
    {
        for (tMcPhFcHalf *h : {&m->L, &m->R}) {
            linear(h->BushTop, h->Damp.Damp2Vhcl, h->Vhcl2Damp);
            linear(h->BushWishF, h->Wshb.Wishbn2VhclF, h->Vhcl2WishF);
            linear(h->BushWishR, h->Wshb.Wishbn2VhclR, h->Vhcl2WishR);
            linear(h->BushStrRod, h->StrRod.StrRod2StrRack, h->StrRack2StrRod);
            linear(h->BushStLink, h->StbLink.StLink2Carrier, h->WC.Carrier2StLink);
            linear(h->BushStBar, h->StbBar.StBar2Vhcl, h->Vhcl2StBar);
        }
    }
};

BENCHMARK(axlebench::kinDyn<tMcPhFC, true>)->Name("BM_McPhersonFrcCpl_SubStep")->Arg(0)->Arg(1);
BENCHMARK(axlebench::kin<tMcPhFC>)->Name("BM_McPhersonFrcCpl_Kin");
BENCHMARK(axlebench::dyn<tMcPhFC>)->Name("BM_McPhersonFrcCpl_Dyn");
BENCHMARK(axlebench::jacobi<tMcPhFC>)->Name("BM_McPhersonFrcCpl_Jacobi");

// ---- double wishbone coupled by forces ----

// The axle swinging, the body rolling, pitching and yawing a little as it drives.
struct tDWFC {
    using Rec = tSuspDWFrcCpl;
    static constexpr bool moving = true;
    static dwfctest::tFcAxle make() { return dwfctest::makeFcAxle(); }
    static void kin(Rec *m) { Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m); }
    static void dyn(Rec *m) { Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, 2.5e-4, 0.5, 0.5); }
    static void jacobi(Rec *m) { Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m); }
    static auto &kinOut(Rec *m) { return m->L.WC.Tr2Fr0; }
    // Arg 0: the Jacobian of the cycle's first sub-step serves this one ("JacobiOversampling" 0);
    // 1: the Jacobian in every sub-step; 2: explicit steps ("EE"), the dynamics with zero factors.
    static void step(Rec *m, int arg)
    {
        const bool ee = arg == 2;
        if (arg == 1) jacobi(m);
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, 2.5e-4, ee ? 0.0 : 0.5, ee ? 0.0 : 0.5);
    }
    static void state(Rec *m, int k)
    {
        axlebench::swing(m, DWFrcCpl_nQ, 9, 0.05 * k);
        axlebench::drive(m, 0.05 * k);
        axlebench::steer(m, 0.05 * k);
    }
    // Bushing forces as the sub-step would leave them (linear, in the bushing axes).
    static void loads(Rec *m)
    {
        for (tDWFcHalf *h : {&m->L, &m->R}) {
            linear(h->BushWishLowF, h->WishLow.WishLow2VhclF, h->Vhcl2WishLowF);
            linear(h->BushWishLowR, h->WishLow.WishLow2VhclR, h->Vhcl2WishLowR);
            linear(h->BushWishUppF, h->WishUpp.Wishbn2VhclF, h->Vhcl2WishUppF);
            linear(h->BushWishUppR, h->WishUpp.Wishbn2VhclR, h->Vhcl2WishUppR);
            linear(h->BushStrRod, h->StrRod.StrRod2StrRack, h->StrRack2StrRod);
            linear(h->BushStLink, h->StbLink.StLink2Carrier, h->WC.Carrier2StLink);
            linear(h->BushStBar, h->StbBar.StBar2Vhcl, h->Vhcl2StBar);
            for (int k = 0; k < 3; k++) h->StLinkBush2WC[k] = h->BushStLink.Frc[k];
        }
    }
};

BENCHMARK(axlebench::kinDyn<tDWFC, true>)
    ->Name("BM_DoubleWishboneFrcCpl_SubStep")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2);
BENCHMARK(axlebench::kin<tDWFC>)->Name("BM_DoubleWishboneFrcCpl_Kin");
BENCHMARK(axlebench::dyn<tDWFC>)->Name("BM_DoubleWishboneFrcCpl_Dyn");
// The Jacobian K, D and X of the fourteen bushings at a moving state.
BENCHMARK(axlebench::jacobi<tDWFC>)->Name("BM_DoubleWishboneFrcCpl_Jacobi");

// ---- double wishbone ----

struct tDW {
    using Rec = tSuspDW;
    static constexpr bool moving = false;
    static dwtest::tAxle make() { return dwtest::makeAxle(); }
    static void kin(Rec *m) { Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m); }
    static void dyn(Rec *m) { Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0); }
    static void jacobi(Rec *m) { Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(m); }
    static auto &kinOut(Rec *m) { return m->L.WC.Tr2Fr0; }
    // Arg 1: steered, 0: unsteered.
    static void setup(Rec *m, int arg) { m->WithSteering = arg; }
    static void step(Rec *m, int) { dyn(m); }
    static void state(Rec *m, int k)
    {
        axlebench::swing(m, DoubleWishbone_nQ, 6, 0.05 * k);
        axlebench::steer(m, 0.05 * k);
    }
    // Bushing forces as the sub-step would leave them (linear, in the bushing axes at design).
    static void loads(Rec *m)
    {
        for (tDWHalf *h : {&m->L, &m->R}) {
            linear(h->BushWishLowF, h->WishLow.WishLow2VhclF, h->Vhcl2WishLowF);
            linear(h->BushWishLowR, h->WishLow.WishLow2VhclR, h->Vhcl2WishLowR);
            linear(h->BushWishUppF, h->WishUpp.Wishbn2VhclF, h->Vhcl2WishUppF);
            linear(h->BushWishUppR, h->WishUpp.Wishbn2VhclR, h->Vhcl2WishUppR);
            linear(h->BushStrRod, h->StrRod.StrRod2StrRack, h->StrRack2StrRod);
            linear(h->BushStLink, h->StbLink.StLink2Carrier, h->WC.Carrier2StLink,
                   h->StLinkBush2WC);
        }
    }
};

BENCHMARK(axlebench::kinDyn<tDW, true>)->Name("BM_DoubleWishbone_KinDyn")->Arg(1)->Arg(0);
BENCHMARK(axlebench::kin<tDW>)->Name("BM_DoubleWishbone_Kin");
BENCHMARK(axlebench::dyn<tDW>)->Name("BM_DoubleWishbone_Dyn");
BENCHMARK(axlebench::jacobi<tDW>)->Name("BM_DoubleWishbone_Jacobi");

// ---- four-link ----

struct tFL {
    using Rec = tSuspFourLink;
    static constexpr bool moving = false;
    static fltest::tAxle make() { return fltest::makeAxle(); }
    static void kin(Rec *m) { Susp_FourLink_LEIF_MS_Kin_Calc(m); }
    static void dyn(Rec *m) { Susp_FourLink_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0); }
    static void jacobi(Rec *m) { Susp_FourLink_LEIF_MS_Jacobi_Calc(m); }
    static auto &kinOut(Rec *m) { return m->L.WC.Tr2Fr0; }
    static void state(Rec *m, int k) { axlebench::swing(m, FourLink_nQ, 6, 0.05 * k); }
    // Bushing forces as the sub-step would leave them (linear, in the bushing axes at design),
    // the pivots' torques.
    static void loads(Rec *m)
    {
        for (tFLHalf *h : {&m->L, &m->R}) {
            linear(h->WishLow.Bush2Vhcl, h->WishLow.WishLow2Vhcl, h->Vhcl2WishLow);
            linear(h->WishUpp.Bush2Vhcl, h->WishUpp.Link2Vhcl, h->Vhcl2WishUpp);
            linear(h->TrlArm.Bush2Vhcl, h->TrlArm.TrlArm2Vhcl, h->Vhcl2TrlArm);
            linear(h->StrRod.Bush2Vhcl, h->StrRod.Link2Vhcl, h->Vhcl2StrRod);
            linear(h->StbLink.Bush, h->StbLink.StLink, h->WC.Carrier2StLink, h->StLinkBush2WC);
            h->TrlArm.Trq2WC[2] = h->TrlArm.cT * h->TrlArm.r_z + h->TrlArm.kT * h->TrlArm.rv_z;
        }
    }
};

BENCHMARK(axlebench::kinDyn<tFL>)->Name("BM_FourLink_KinDyn");
BENCHMARK(axlebench::kin<tFL>)->Name("BM_FourLink_Kin");
BENCHMARK(axlebench::dyn<tFL>)->Name("BM_FourLink_Dyn");
BENCHMARK(axlebench::jacobi<tFL>)->Name("BM_FourLink_Jacobi");

} // namespace

BENCHMARK_MAIN();
