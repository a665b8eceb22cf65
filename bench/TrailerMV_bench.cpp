// Micro-benchmark of the trailers' body equations per call: kinematics and dynamics of each of
// the three semitrailer and the two drawbar models on a moving trailer, the inputs varied
// slightly from call to call, beside the car's (carmv_bench). With VTX_BENCH_CALLS=N each model's kinematics and dynamics run N
// times outside the benchmark loop first, for counting instructions per call over two N.
#include "vehicle/generated/trailer/TrailerMV.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

void setBody(tBdy &b, double mass, double i)
{
    b.mass = mass;
    b.weight = -BDY_GRAVITY * mass;
    b.I[0][0] = i;
    b.I[1][1] = 4 * i;
    b.I[2][2] = 4.2 * i;
    b.I[0][2] = b.I[2][0] = 0.05 * i;
}

// A trailer of kind at 20 m/s, rolling, pitching and yawing, its wheels travelling; a drawbar
// trailer's turntable and drawbar turning too.
std::unique_ptr<tTrailerData> trailer(int kind, int nWheel)
{
    auto d = std::make_unique<tTrailerData>();
    d->TrailerNo = 0;
    d->ModelKind = kind;
    d->nWheel = nWheel;
    d->nAxle = nWheel / 2;
    if (TrailerMV_SetFcns(d.get(), kind) != 0) std::abort();
    setBody(d->Bdy1, 6000, 8000);
    setBody(d->TrimLoad, 200, 100);
    setBody(d->Load, 8000, 9000);
    d->Bdy1.pos_1[0] = -4, d->Bdy1.pos_1[2] = 1.4;
    d->TrimLoad.pos_1[0] = -3, d->TrimLoad.pos_1[2] = 1.2;
    d->Load.pos[0] = -5, d->Load.pos[2] = 1.8;
    d->Hitch.pos[2] = d->Hitch.FrcPos[2] = 1.1;
    d->Hitch2.pos[0] = d->Hitch2.FrcPos[0] = -9;
    d->Hitch.Frc2Tr_0[0] = -3000;
    d->Hitch.Frc2Tr_0[2] = -40000;
    d->Aero.Frc_1[0] = -900;
    for (int k = 0; k < nWheel; k++) {
        tSuspMod &s = d->SuspMod[k];
        setBody(s.Carrier, 400, 20);
        s.CoM_Design_1[0] = k < 2 ? -6 : k < 4 ? -8.6 : -7.3;
        s.CoM_Design_1[1] = k % 2 ? -0.9 : 0.9;
        s.CoM_Design_1[2] = 0.5;
        for (int i = 0; i < 3; i++) s.Tr2Fr1[i][i] = 1;
        s.dCoM_dq0_1[0] = 0.02;
        s.dCoM_dq0_1[2] = 1;
        s.dOmega_dq0_1[0] = k % 2 ? -0.2 : 0.2;
        s.q0p = 0.05 * (k + 1);
        s.Frc2C_2[2] = 30000;
        s.GenFrc0 = -25000;
    }
    d->Fr1.v_0[0] = 20;
    d->Fr1.r_zyx[0] = 0.01, d->Fr1.r_zyx[1] = -0.005, d->Fr1.r_zyx[2] = 0.7;
    d->Fr1.rv_zyx[0] = 0.05, d->Fr1.rv_zyx[1] = 0.02, d->Fr1.rv_zyx[2] = 0.2;
    if (kind > TrailerMdl_Semi3Axle) {
        setBody(d->Pvt, 400, 300);
        setBody(d->Drw, 120, 20);
        d->Pvt.Joint.pos[0] = -1, d->Pvt.Joint.pos[2] = 0.9;
        d->Drw.Joint.pos[0] = 1, d->Drw.Joint.pos[2] = -0.1;
        d->Pvt.pos[2] = -0.2, d->Drw.pos[0] = 1.1;
        d->Hitch.pos[0] = d->Hitch.FrcPos[0] = 2.2;
        d->Hitch.pos[2] = d->Hitch.FrcPos[2] = 0;
        for (int k = 0; k < 2; k++) d->SuspMod[k].CoM_Design_1[0] = 0, d->SuspMod[k].CoM_Design_1[2] = -0.4;
        d->Pvt.rz = 0.05, d->Pvt.rzv = 0.1, d->Drw.ry = 0.02, d->Drw.ryv = 0.05;
        d->Pvt.Trq = -500, d->Drw.Trq = -50;
    }
    // Counting instructions: the same calls outside the benchmark loop.
    if (const char *n = std::getenv("VTX_BENCH_CALLS"))
        for (long i = std::atol(n); i > 0; i--) {
            d->MV_Kin_Calc(d.get());
            d->MV_Dyn_Calc(d.get());
        }
    return d;
}

void BM_TrailerMV_Kin(benchmark::State &state)
{
    auto d = trailer((int)state.range(0), (int)state.range(1));
    for (auto _ : state) {
        d->Fr1.r_zyx[2] += 1e-4;
        d->MV_Kin_Calc(d.get());
        benchmark::DoNotOptimize(d->SuspMod[1].C.v_0[2]);
    }
}

void BM_TrailerMV_Dyn(benchmark::State &state)
{
    auto d = trailer((int)state.range(0), (int)state.range(1));
    d->MV_Kin_Calc(d.get());
    for (auto _ : state) {
        d->Aero.Frc_1[0] += 1e-3;
        d->MV_Dyn_Calc(d.get());
        benchmark::DoNotOptimize(d->Fr1.a_0[2]);
    }
}

void models(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"kind", "wheels"});
    b->Args({TrailerMdl_Semi1Axle, 2});
    b->Args({TrailerMdl_Semi2Axle, 4});
    b->Args({TrailerMdl_Semi3Axle, 6});
    b->Args({TrailerMdl_Drawbar2Axle, 4});
    b->Args({TrailerMdl_Drawbar3Axle, 6});
}
BENCHMARK(BM_TrailerMV_Kin)->Apply(models);
BENCHMARK(BM_TrailerMV_Dyn)->Apply(models);

} // namespace

BENCHMARK_MAIN();
