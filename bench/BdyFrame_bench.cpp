// One cycle of the body frames (BdyFrame_Calc) and ten body sensors (BdySensor_Calc) on the car's
// frames: the body frames Fr1A and Fr1B, the four wheel carriers and the engine frame, the body
// turning and the wheels spinning; six sensors on Fr1A (three of them turned), one on Fr1B and
// one on each front and rear wheel carrier's side. items_per_second counts sensors;
// allocs_per_cycle counts the calls of operator new, malloc, calloc and realloc per cycle.
#include "sensors/BdyFrame.h"

#include "core/num/ObjectId.h"
#include "core/rt/SimCore.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstddef>

#include "bench/BenchCAllocs.h"

namespace {

constexpr int NSensors = 10;
constexpr double Dt = 0.001; // [s]

// A frame turned about z by the angle of cosine c and sine s, moving and turning as given (Fr0
// and frame axes).
void setMotion(tBdyFrame *f, double c, double s, double v, double yawRate, double spin)
{
    const double m[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; i++)
        for (int k = 0; k < 3; k++) f->Tr2Fr0[i][k] = m[i][k];
    f->v_0[0] = v * c, f->v_0[1] = v * s;
    f->a_0[0] = -v * yawRate * s, f->a_0[1] = v * yawRate * c;
    f->omega_0[0] = -spin * s, f->omega_0[1] = spin * c, f->omega_0[2] = yawRate;
    f->v_F[0] = v;
    f->omega_F[0] = 0, f->omega_F[1] = spin, f->omega_F[2] = yawRate;
}

void BM_BdyFrameCalc(benchmark::State &state)
{
    const int mounts[] = {MountFrame_Fr1A,  MountFrame_Fr1B,  MountFrame_Fr2FL, MountFrame_Fr2FR,
                          MountFrame_Fr2RL, MountFrame_Fr2RR, MountFrame_FrEng};
    constexpr int NFrames = sizeof mounts / sizeof mounts[0];
    static tBdyFrame frames[NFrames]; // records inside the car's data, as the car keeps them
    BdyFrame_Init();
    for (int k = 0; k < NFrames; k++) {
        if (BdyFrame_GenRegister(ObjIdType_Vehicle, 0, mounts[k], &frames[k]) != &frames[k]) {
            state.SkipWithError("a frame was not registered");
            BdyFrame_CleanUp();
            return;
        }
    }
    const struct {
        const char *frame;
        double pos[3], rot[3];
    } mountings[NSensors] = {
        {"Vehicle_Fr1A", {3.8, 0, 0.5}, {0, 0, 0}},      // front object sensor
        {"Vehicle_Fr1A", {-0.9, 0, 0.6}, {0, 0, 3.1416}}, // rear
        {"Vehicle_Fr1A", {3.5, 0.8, 0.5}, {0, 0, 0.7854}},
        {"Vehicle_Fr1A", {3.5, -0.8, 0.5}, {0, 0, -0.7854}},
        {"Vehicle_Fr1A", {1.2, 0, 0.3}, {0, 0, 0}}, // inertial
        {"Vehicle_Fr1A", {1.4, 0, 0.4}, {0, 0, 0}}, // slip angle
        {"Vehicle_Fr1B", {0.5, 0, 1.2}, {0, 0, 0}},
        {"Vehicle_Fr2FL", {0, 0.1, 0}, {0, 0, 0}},
        {"Vehicle_Fr2FR", {0, -0.1, 0}, {0, 0, 0}},
        {"Vehicle_Fr2RL", {0, 0.1, 0}, {0, 0, 0}},
    };
    tBdySensor sensors[NSensors];
    for (int k = 0; k < NSensors; k++) {
        const auto &m = mountings[k];
        if (BdySensor_Init(&sensors[k], m.pos, m.rot, "Vhcl.S", m.frame) != 0) {
            state.SkipWithError("a sensor was not mounted");
            BdyFrame_CleanUp();
            return;
        }
        BdySensor_SelectSignals(&sensors[k], BdySensor_Sig_Fr0 | BdySensor_Sig_Own);
    }
    const int savedState = SimCore.State;
    SimCore.State = SCState_Simulate;
    SimCore.DeltaT = Dt;
    long cycles = 0;
    double yaw = 0;
    TestAllocs = 0;
    TestCountAllocs = true;
    CAllocs = 0;
    CountCAllocs = true;
    for (auto _ : state) {
        // The owners write their frames (the car in Vhcl_Calc); the registry derives the rest.
        SimCore.CycleNo++;
        yaw += 0.2 * Dt;
        const double c = std::cos(yaw), s = std::sin(yaw);
        for (int k = 0; k < NFrames; k++) setMotion(&frames[k], c, s, 20, 0.2, k >= 2 ? 60 : 0);
        BdyFrame_Calc();
        for (tBdySensor &s : sensors) BdySensor_Calc(&s);
        benchmark::DoNotOptimize(sensors[0].Acc_B[0]);
        cycles++;
    }
    CountCAllocs = false;
    TestCountAllocs = false;
    state.SetItemsProcessed(state.iterations() * NSensors);
    const double n = double(cycles > 0 ? cycles : 1);
    state.counters["allocs_per_cycle"] = double(TestAllocs.load() + CAllocs.load()) / n;
    if (!testAllocCountingWorks()) state.counters["allocs_per_cycle"] = -1; // not counted
    SimCore.State = savedState;
    BdyFrame_CleanUp();
}
BENCHMARK(BM_BdyFrameCalc);

} // namespace

BENCHMARK_MAIN();
