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

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int N = McPherson_nQ;

// The axle swinging: carrier heave and wishbone angles on a short period, the rack steering.
void setState(tSuspMBS *m, int k)
{
    const double ph = 0.05 * k;
    for (int i = 0; i < N; i++) {
        *m->qPtr[i] = (i <= 7 ? 0.004 : 0.02) * std::sin(ph + 0.3 * i);
        *m->qpPtr[i] = (i <= 7 ? 0.1 : 0.5) * std::cos(ph + 0.3 * i);
    }
    m->StrRack.t_y = 0.005 * std::sin(0.7 * ph);
    m->StrRack.v_y = 0.02 * std::cos(0.7 * ph);
}

// Bushing forces as the sub-step would leave them (linear, along the axes of the first end).
void loads(tSuspMBS *m)
{
    for (tMcPhHalf *h : {&m->L, &m->R}) {
        const struct {
            tBushing *b;
            const tMBSMarker *m1, *m2;
        } e[5] = {{&h->BushTop, &h->Vhcl2Damp, &h->Damp.Damp2Vhcl},
                  {&h->BushWishF, &h->Wshb.Wishbn2VhclF, &h->Vhcl2WishF},
                  {&h->BushWishR, &h->Wshb.Wishbn2VhclR, &h->Vhcl2WishR},
                  {&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod},
                  {&h->BushStLink, &h->StbLink.StLink2Carrier, &h->WC.Carrier2StLink}};
        for (const auto &x : e)
            for (int k = 0; k < 3; k++)
                x.b->Frc_0[k] = -x.b->Axis[k].Stiff * (x.m2->t_0[k] - x.m1->t_0[k]);
    }
}

void BM_McPherson_KinDyn(benchmark::State &st)
{
    mcphtest::tAxle a = mcphtest::makeAxle();
    tSuspMBS *m = a.m.get();
    Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
    int k = 0;
    for (auto _ : st) {
        setState(m, k++ & 255);
        Susp_McPherson_LEIF_MS_Kin_Calc(m);
        loads(m);
        Susp_McPherson_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_McPherson_KinDyn);

void BM_McPherson_Kin(benchmark::State &st)
{
    mcphtest::tAxle a = mcphtest::makeAxle();
    tSuspMBS *m = a.m.get();
    int k = 0;
    for (auto _ : st) {
        setState(m, k++ & 255);
        Susp_McPherson_LEIF_MS_Kin_Calc(m);
        benchmark::DoNotOptimize(m->L.WC.Tr2Fr0);
    }
}
BENCHMARK(BM_McPherson_Kin);

void BM_McPherson_Dyn(benchmark::State &st)
{
    mcphtest::tAxle a = mcphtest::makeAxle();
    tSuspMBS *m = a.m.get();
    Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
    setState(m, 3);
    Susp_McPherson_LEIF_MS_Kin_Calc(m);
    loads(m);
    for (auto _ : st) {
        Susp_McPherson_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_McPherson_Dyn);

void BM_McPherson_Jacobi(benchmark::State &st)
{
    mcphtest::tAxle a = mcphtest::makeAxle();
    tSuspMBS *m = a.m.get();
    for (auto _ : st) {
        Susp_McPherson_LEIF_MS_Jacobi_Calc(m);
        benchmark::DoNotOptimize(m->JacQ_q);
    }
}
BENCHMARK(BM_McPherson_Jacobi);

// ---- McPherson on its subframe: 41 coordinates, 16 bushings ----

constexpr int NX = McPhersonExtend_nQ;

void setStateX(tSuspMcPhExt *m, int k)
{
    const double ph = 0.05 * k;
    for (int i = 0; i < NX; i++) {
        const bool trans = i < McPhExt_qWshbL;
        *m->qPtr[i] = (trans ? 0.004 : 0.02) * std::sin(ph + 0.3 * i);
        *m->qpPtr[i] = (trans ? 0.1 : 0.5) * std::cos(ph + 0.3 * i);
    }
    m->StrRack.t_y = 0.005 * std::sin(0.7 * ph);
    m->StrRack.v_y = 0.02 * std::cos(0.7 * ph);
}

// Bushing forces as the sub-step would leave them (linear, along the axes of the first end).
void loadsX(tSuspMcPhExt *m)
{
    for (tMcPhExtHalf *h : {&m->L, &m->R}) {
        const struct {
            tBushing *b;
            const tMBSMarker *m1, *m2;
        } e[8] = {{&h->BushTop, &h->Vhcl2Damp, &h->Damp.Damp2Vhcl},
                  {&h->BushWishF, &h->Wshb.WishLow2SubF, &h->Sub2WishF},
                  {&h->BushWishR, &h->Wshb.WishLow2SubR, &h->Sub2WishR},
                  {&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod},
                  {&h->BushStLink, &h->StbLink.StLink2Carrier, &h->WC.Carrier2StLink},
                  {&h->BushStrBox, &h->Sub2StrBox, &h->StrBox2Sub},
                  {&h->BushSubF, &h->SubF2Vhcl, &h->Vhcl2SubF},
                  {&h->BushSubR, &h->SubR2Vhcl, &h->Vhcl2SubR}};
        for (const auto &x : e)
            for (int k = 0; k < 3; k++)
                x.b->Frc_0[k] = -x.b->Axis[k].Stiff * (x.m2->t_0[k] - x.m1->t_0[k]);
    }
}

void BM_McPhersonExtend_KinDyn(benchmark::State &st)
{
    mcphxtest::tAxleX a = mcphxtest::makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    int k = 0;
    for (auto _ : st) {
        setStateX(m, k++ & 255);
        Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
        loadsX(m);
        Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_McPhersonExtend_KinDyn);

void BM_McPhersonExtend_Kin(benchmark::State &st)
{
    mcphxtest::tAxleX a = mcphxtest::makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    int k = 0;
    for (auto _ : st) {
        setStateX(m, k++ & 255);
        Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
        benchmark::DoNotOptimize(m->L.WC.Tr2Fr0);
    }
}
BENCHMARK(BM_McPhersonExtend_Kin);

void BM_McPhersonExtend_Dyn(benchmark::State &st)
{
    mcphxtest::tAxleX a = mcphxtest::makeAxleX();
    tSuspMcPhExt *m = a.m.get();
    Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
    setStateX(m, 3);
    Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
    loadsX(m);
    for (auto _ : st) {
        Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_McPhersonExtend_Dyn);

// ---- four-link on its subframe: 44 coordinates, 14 bushings; its Jacobian as New runs it ----

constexpr int NL = FourLinkExtend_nQ;

void setStateL(tSuspFourLinkExt *m, int k)
{
    const double ph = 0.05 * k;
    for (int i = 0; i < NL; i++) {
        const bool trans = i < FLX_qWishLowL;
        *m->qPtr[i] = (trans ? 0.004 : 0.02) * std::sin(ph + 0.3 * i);
        *m->qpPtr[i] = (trans ? 0.1 : 0.5) * std::cos(ph + 0.3 * i);
    }
}

// Bushing forces as the sub-step would leave them (linear, in the first end's bushing axes).
void loadsL(tSuspFourLinkExt *m)
{
    for (tFLExtHalf *x : {&m->L, &m->R}) {
        tFLHalf *h = &x->H;
        const struct {
            tBushing *b;
            const tMBSMarker *m1, *m2;
        } e[7] = {{&h->WishLow.Bush2Vhcl, &h->WishLow.WishLow2Vhcl, &h->Vhcl2WishLow},
                  {&h->WishUpp.Bush2Vhcl, &h->WishUpp.Link2Vhcl, &h->Vhcl2WishUpp},
                  {&h->TrlArm.Bush2Vhcl, &h->TrlArm.TrlArm2Vhcl, &h->Vhcl2TrlArm},
                  {&h->StrRod.Bush2Vhcl, &h->StrRod.Link2Vhcl, &h->Vhcl2StrRod},
                  {&h->StbLink.Bush, &h->StbLink.StLink, &h->WC.Carrier2StLink},
                  {&x->BushSubF, &x->SubF2Vhcl, &x->Vhcl2SubF},
                  {&x->BushSubR, &x->SubR2Vhcl, &x->Vhcl2SubR}};
        for (const auto &y : e)
            for (int k = 0; k < 3; k++)
                y.b->Frc[k] = -y.b->Axis[k].Stiff * (y.m2->t_0[k] - y.m1->t_0[k]);
        for (int k = 0; k < 3; k++) h->StLinkBush2WC[k] = h->StbLink.Bush.Frc[k];
        h->TrlArm.Trq2WC[2] = h->TrlArm.cT * h->TrlArm.r_z + h->TrlArm.kT * h->TrlArm.rv_z;
    }
}

void BM_FourLinkExtend_KinDyn(benchmark::State &st)
{
    flxtest::tAxle a = flxtest::makeAxle();
    tSuspFourLinkExt *m = a.m.get();
    Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
    int k = 0;
    for (auto _ : st) {
        setStateL(m, k++ & 255);
        Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
        loadsL(m);
        Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, 1.0 / 3 * 1e-3, 0.6);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_FourLinkExtend_KinDyn);

void BM_FourLinkExtend_Kin(benchmark::State &st)
{
    flxtest::tAxle a = flxtest::makeAxle();
    tSuspFourLinkExt *m = a.m.get();
    int k = 0;
    for (auto _ : st) {
        setStateL(m, k++ & 255);
        Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
        benchmark::DoNotOptimize(m->L.H.WC.Tr2Fr0);
    }
}
BENCHMARK(BM_FourLinkExtend_Kin);

void BM_FourLinkExtend_Jacobi(benchmark::State &st)
{
    flxtest::tAxle a = flxtest::makeAxle();
    tSuspFourLinkExt *m = a.m.get();
    for (auto _ : st) {
        Susp_FourLinkExtend_LEIF_MS_Jacobi_Calc(m);
        benchmark::DoNotOptimize(m->JacQ_q);
    }
}
BENCHMARK(BM_FourLinkExtend_Jacobi);

// ---- McPherson coupled by forces ----

constexpr int NFC = McPhFrcCpl_nQ;

// The axle swinging as above, the body rolling, pitching and yawing a little as it drives.
void setStateFC(tSuspMcPhFrcCpl *m, int k)
{
    const double ph = 0.05 * k;
    for (int i = 0; i < NFC; i++) {
        *m->qPtr[i] = (i <= 10 ? 0.004 : 0.02) * std::sin(ph + 0.3 * i);
        *m->qpPtr[i] = (i <= 10 ? 0.1 : 0.5) * std::cos(ph + 0.3 * i);
    }
    for (int a = 0; a < 3; a++) {
        m->AF.r_zyx[a] = 0.01 * std::sin(ph + a);
        m->AF.rv_zyx[a] = 0.1 * std::cos(ph + a);
        m->AF.ra_zyx[a] = 0.5 * std::sin(ph + 2 * a);
        m->AF.a_0[a] = 0.5 * std::cos(ph + 2 * a);
    }
    m->AF.v_0[0] = 20;
    m->StrRack.t_y = 0.005 * std::sin(0.7 * ph);
    m->StrRack.v_y = 0.02 * std::cos(0.7 * ph);
}

// Bushing forces as the sub-step would leave them (linear, in the bushing axes).
void loadsFC(tSuspMcPhFrcCpl *m)
{
    for (tMcPhFcHalf *h : {&m->L, &m->R}) {
        const struct {
            tBushing *b;
            const tMBSMarker *m1, *m2;
        } e[6] = {{&h->BushTop, &h->Damp.Damp2Vhcl, &h->Vhcl2Damp},
                  {&h->BushWishF, &h->Wshb.Wishbn2VhclF, &h->Vhcl2WishF},
                  {&h->BushWishR, &h->Wshb.Wishbn2VhclR, &h->Vhcl2WishR},
                  {&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod},
                  {&h->BushStLink, &h->StbLink.StLink2Carrier, &h->WC.Carrier2StLink},
                  {&h->BushStBar, &h->StbBar.StBar2Vhcl, &h->Vhcl2StBar}};
        for (const auto &x : e)
            for (int k = 0; k < 3; k++)
                x.b->Frc[k] = -x.b->Axis[k].Stiff * (x.m2->t_0[k] - x.m1->t_0[k]);
    }
}

// Arg 1: the Jacobian in every sub-step ("JacobiOversampling" 1), 0: without it.
void BM_McPhersonFrcCpl_SubStep(benchmark::State &st)
{
    mcphfctest::tFcAxle a = mcphfctest::makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    int k = 0;
    for (auto _ : st) {
        setStateFC(m, k++ & 255);
        Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
        loadsFC(m);
        if (st.range(0)) Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
        Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, 2.5e-4, 0.5, 0.5);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_McPhersonFrcCpl_SubStep)->Arg(0)->Arg(1);

void BM_McPhersonFrcCpl_Kin(benchmark::State &st)
{
    mcphfctest::tFcAxle a = mcphfctest::makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    int k = 0;
    for (auto _ : st) {
        setStateFC(m, k++ & 255);
        Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
        benchmark::DoNotOptimize(m->L.WC.Tr2Fr0);
    }
}
BENCHMARK(BM_McPhersonFrcCpl_Kin);

void BM_McPhersonFrcCpl_Dyn(benchmark::State &st)
{
    mcphfctest::tFcAxle a = mcphfctest::makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    setStateFC(m, 3);
    Susp_McPherson_FrcCpl_LEIF_MS_Kin_Calc(m);
    loadsFC(m);
    for (auto _ : st) {
        Susp_McPherson_FrcCpl_LEIF_MS_Dyn_Calc(m, 2.5e-4, 0.5, 0.5);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_McPhersonFrcCpl_Dyn);

void BM_McPhersonFrcCpl_Jacobi(benchmark::State &st)
{
    mcphfctest::tFcAxle a = mcphfctest::makeFcAxle();
    tSuspMcPhFrcCpl *m = a.m.get();
    setStateFC(m, 3);
    for (auto _ : st) {
        Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(m);
        benchmark::DoNotOptimize(m->JacQ_u);
    }
}
BENCHMARK(BM_McPhersonFrcCpl_Jacobi);

// ---- double wishbone coupled by forces ----

constexpr int NDF = DWFrcCpl_nQ;

// The axle swinging, the body rolling, pitching and yawing a little as it drives.
void setStateDF(tSuspDWFrcCpl *m, int k)
{
    const double ph = 0.05 * k;
    for (int i = 0; i < NDF; i++) {
        *m->qPtr[i] = (i <= 8 ? 0.004 : 0.02) * std::sin(ph + 0.3 * i);
        *m->qpPtr[i] = (i <= 8 ? 0.1 : 0.5) * std::cos(ph + 0.3 * i);
    }
    for (int a = 0; a < 3; a++) {
        m->AF.r_zyx[a] = 0.01 * std::sin(ph + a);
        m->AF.rv_zyx[a] = 0.1 * std::cos(ph + a);
        m->AF.ra_zyx[a] = 0.5 * std::sin(ph + 2 * a);
        m->AF.a_0[a] = 0.5 * std::cos(ph + 2 * a);
    }
    m->AF.v_0[0] = 20;
    m->StrRack.t_y = 0.005 * std::sin(0.7 * ph);
    m->StrRack.v_y = 0.02 * std::cos(0.7 * ph);
}

// Bushing forces as the sub-step would leave them (linear, in the bushing axes).
void loadsDF(tSuspDWFrcCpl *m)
{
    for (tDWFcHalf *h : {&m->L, &m->R}) {
        const struct {
            tBushing *b;
            const tMBSMarker *m1, *m2;
        } e[7] = {{&h->BushWishLowF, &h->WishLow.WishLow2VhclF, &h->Vhcl2WishLowF},
                  {&h->BushWishLowR, &h->WishLow.WishLow2VhclR, &h->Vhcl2WishLowR},
                  {&h->BushWishUppF, &h->WishUpp.Wishbn2VhclF, &h->Vhcl2WishUppF},
                  {&h->BushWishUppR, &h->WishUpp.Wishbn2VhclR, &h->Vhcl2WishUppR},
                  {&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod},
                  {&h->BushStLink, &h->StbLink.StLink2Carrier, &h->WC.Carrier2StLink},
                  {&h->BushStBar, &h->StbBar.StBar2Vhcl, &h->Vhcl2StBar}};
        for (const auto &x : e)
            for (int k = 0; k < 3; k++)
                x.b->Frc[k] = -x.b->Axis[k].Stiff * (x.m2->t_0[k] - x.m1->t_0[k]);
        for (int k = 0; k < 3; k++) h->StLinkBush2WC[k] = h->BushStLink.Frc[k];
    }
}

// Arg 0: the Jacobian of the cycle's first sub-step serves this one ("JacobiOversampling" 0);
// 1: the Jacobian in every sub-step; 2: explicit steps ("EE"), the dynamics with zero factors.
void BM_DoubleWishboneFrcCpl_SubStep(benchmark::State &st)
{
    dwfctest::tFcAxle a = dwfctest::makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    const bool ee = st.range(0) == 2;
    int k = 0;
    for (auto _ : st) {
        setStateDF(m, k++ & 255);
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
        loadsDF(m);
        if (st.range(0) == 1) Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, 2.5e-4, ee ? 0.0 : 0.5, ee ? 0.0 : 0.5);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_DoubleWishboneFrcCpl_SubStep)->Arg(0)->Arg(1)->Arg(2);

void BM_DoubleWishboneFrcCpl_Kin(benchmark::State &st)
{
    dwfctest::tFcAxle a = dwfctest::makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    int k = 0;
    for (auto _ : st) {
        setStateDF(m, k++ & 255);
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
        benchmark::DoNotOptimize(m->L.WC.Tr2Fr0);
    }
}
BENCHMARK(BM_DoubleWishboneFrcCpl_Kin);

void BM_DoubleWishboneFrcCpl_Dyn(benchmark::State &st)
{
    dwfctest::tFcAxle a = dwfctest::makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    setStateDF(m, 3);
    Susp_DoubleWishbone_FrcCpl_LEIF_MS_Kin_Calc(m);
    loadsDF(m);
    for (auto _ : st) {
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Dyn_Calc(m, 2.5e-4, 0.5, 0.5);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_DoubleWishboneFrcCpl_Dyn);

// The Jacobian K, D and X of the fourteen bushings at a moving state.
void BM_DoubleWishboneFrcCpl_Jacobi(benchmark::State &st)
{
    dwfctest::tFcAxle a = dwfctest::makeFcAxle();
    tSuspDWFrcCpl *m = a.m.get();
    setStateDF(m, 3);
    for (auto _ : st) {
        Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(m);
        benchmark::DoNotOptimize(m->JacQ_u);
    }
}
BENCHMARK(BM_DoubleWishboneFrcCpl_Jacobi);

// ---- double wishbone ----

constexpr int NDW = DoubleWishbone_nQ;

void setStateDW(tSuspDW *m, int k)
{
    const double ph = 0.05 * k;
    for (int i = 0; i < NDW; i++) {
        *m->qPtr[i] = (i <= 5 ? 0.004 : 0.02) * std::sin(ph + 0.3 * i);
        *m->qpPtr[i] = (i <= 5 ? 0.1 : 0.5) * std::cos(ph + 0.3 * i);
    }
    m->StrRack.t_y = 0.005 * std::sin(0.7 * ph);
    m->StrRack.v_y = 0.02 * std::cos(0.7 * ph);
}

// Bushing forces as the sub-step would leave them (linear, in the bushing axes at design).
void loadsDW(tSuspDW *m)
{
    for (tDWHalf *h : {&m->L, &m->R}) {
        const struct {
            tBushing *b;
            const tMBSMarker *m1, *m2;
            double *out;
        } e[6] = {
            {&h->BushWishLowF, &h->WishLow.WishLow2VhclF, &h->Vhcl2WishLowF, h->BushWishLowF.Frc},
            {&h->BushWishLowR, &h->WishLow.WishLow2VhclR, &h->Vhcl2WishLowR, h->BushWishLowR.Frc},
            {&h->BushWishUppF, &h->WishUpp.Wishbn2VhclF, &h->Vhcl2WishUppF, h->BushWishUppF.Frc},
            {&h->BushWishUppR, &h->WishUpp.Wishbn2VhclR, &h->Vhcl2WishUppR, h->BushWishUppR.Frc},
            {&h->BushStrRod, &h->StrRod.StrRod2StrRack, &h->StrRack2StrRod, h->BushStrRod.Frc},
            {&h->BushStLink, &h->StbLink.StLink2Carrier, &h->WC.Carrier2StLink, h->StLinkBush2WC}};
        for (const auto &x : e)
            for (int k = 0; k < 3; k++)
                x.out[k] = -x.b->Axis[k].Stiff * (x.m2->t_0[k] - x.m1->t_0[k]);
    }
}

// Arg 1: steered, 0: unsteered.
void BM_DoubleWishbone_KinDyn(benchmark::State &st)
{
    dwtest::tAxle a = dwtest::makeAxle();
    tSuspDW *m = a.m.get();
    m->WithSteering = static_cast<int>(st.range(0));
    Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(m);
    int k = 0;
    for (auto _ : st) {
        setStateDW(m, k++ & 255);
        Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
        loadsDW(m);
        Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_DoubleWishbone_KinDyn)->Arg(1)->Arg(0);

void BM_DoubleWishbone_Kin(benchmark::State &st)
{
    dwtest::tAxle a = dwtest::makeAxle();
    tSuspDW *m = a.m.get();
    int k = 0;
    for (auto _ : st) {
        setStateDW(m, k++ & 255);
        Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
        benchmark::DoNotOptimize(m->L.WC.Tr2Fr0);
    }
}
BENCHMARK(BM_DoubleWishbone_Kin);

void BM_DoubleWishbone_Dyn(benchmark::State &st)
{
    dwtest::tAxle a = dwtest::makeAxle();
    tSuspDW *m = a.m.get();
    Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(m);
    setStateDW(m, 3);
    Susp_DoubleWishbone_LEIF_MS_Kin_Calc(m);
    loadsDW(m);
    for (auto _ : st) {
        Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_DoubleWishbone_Dyn);

void BM_DoubleWishbone_Jacobi(benchmark::State &st)
{
    dwtest::tAxle a = dwtest::makeAxle();
    tSuspDW *m = a.m.get();
    for (auto _ : st) {
        Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(m);
        benchmark::DoNotOptimize(m->JacQ_q);
    }
}
BENCHMARK(BM_DoubleWishbone_Jacobi);

// ---- four-link ----

constexpr int NFL = FourLink_nQ;

void setStateFL(tSuspFourLink *m, int k)
{
    const double ph = 0.05 * k;
    for (int i = 0; i < NFL; i++) {
        *m->qPtr[i] = (i <= 5 ? 0.004 : 0.02) * std::sin(ph + 0.3 * i);
        *m->qpPtr[i] = (i <= 5 ? 0.1 : 0.5) * std::cos(ph + 0.3 * i);
    }
}

// Bushing forces as the sub-step would leave them (linear, in the bushing axes at design), the
// pivots' torques.
void loadsFL(tSuspFourLink *m)
{
    for (tFLHalf *h : {&m->L, &m->R}) {
        const struct {
            tBushing *b;
            const tMBSMarker *m1, *m2;
            double *out;
        } e[5] = {
            {&h->WishLow.Bush2Vhcl, &h->WishLow.WishLow2Vhcl, &h->Vhcl2WishLow, h->WishLow.Bush2Vhcl.Frc},
            {&h->WishUpp.Bush2Vhcl, &h->WishUpp.Link2Vhcl, &h->Vhcl2WishUpp, h->WishUpp.Bush2Vhcl.Frc},
            {&h->TrlArm.Bush2Vhcl, &h->TrlArm.TrlArm2Vhcl, &h->Vhcl2TrlArm, h->TrlArm.Bush2Vhcl.Frc},
            {&h->StrRod.Bush2Vhcl, &h->StrRod.Link2Vhcl, &h->Vhcl2StrRod, h->StrRod.Bush2Vhcl.Frc},
            {&h->StbLink.Bush, &h->StbLink.StLink, &h->WC.Carrier2StLink, h->StLinkBush2WC}};
        for (const auto &x : e)
            for (int k = 0; k < 3; k++)
                x.out[k] = -x.b->Axis[k].Stiff * (x.m2->t_0[k] - x.m1->t_0[k]);
        h->TrlArm.Trq2WC[2] = h->TrlArm.cT * h->TrlArm.r_z + h->TrlArm.kT * h->TrlArm.rv_z;
    }
}

void BM_FourLink_KinDyn(benchmark::State &st)
{
    fltest::tAxle a = fltest::makeAxle();
    tSuspFourLink *m = a.m.get();
    Susp_FourLink_LEIF_MS_Jacobi_Calc(m);
    int k = 0;
    for (auto _ : st) {
        setStateFL(m, k++ & 255);
        Susp_FourLink_LEIF_MS_Kin_Calc(m);
        loadsFL(m);
        Susp_FourLink_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_FourLink_KinDyn);

void BM_FourLink_Kin(benchmark::State &st)
{
    fltest::tAxle a = fltest::makeAxle();
    tSuspFourLink *m = a.m.get();
    int k = 0;
    for (auto _ : st) {
        setStateFL(m, k++ & 255);
        Susp_FourLink_LEIF_MS_Kin_Calc(m);
        benchmark::DoNotOptimize(m->L.WC.Tr2Fr0);
    }
}
BENCHMARK(BM_FourLink_Kin);

void BM_FourLink_Dyn(benchmark::State &st)
{
    fltest::tAxle a = fltest::makeAxle();
    tSuspFourLink *m = a.m.get();
    Susp_FourLink_LEIF_MS_Jacobi_Calc(m);
    setStateFL(m, 3);
    Susp_FourLink_LEIF_MS_Kin_Calc(m);
    loadsFL(m);
    for (auto _ : st) {
        Susp_FourLink_LEIF_MS_Dyn_Calc(m, 2.5e-4, 1.0);
        benchmark::DoNotOptimize(m->b);
    }
}
BENCHMARK(BM_FourLink_Dyn);

void BM_FourLink_Jacobi(benchmark::State &st)
{
    fltest::tAxle a = fltest::makeAxle();
    tSuspFourLink *m = a.m.get();
    for (auto _ : st) {
        Susp_FourLink_LEIF_MS_Jacobi_Calc(m);
        benchmark::DoNotOptimize(m->JacQ_q);
    }
}
BENCHMARK(BM_FourLink_Jacobi);

} // namespace

BENCHMARK_MAIN();
