// The multibody axles per car cycle of 1 ms as the run calls them, on the example axles' data
// (examples/Project/Data/Chassis): the twist-beam rear axle and, beside it, the McPherson front
// axle, each made by its New at the test-run start and then driven in the run's state through a
// rough road's heave and roll (20 mm and 10 mm at 1.7 Hz and 2.9 Hz, the wheels out of phase)
// with side forces of 2 kN on the carriers. The element forces stand in the interface records as
// in the run: the springs' static forces of New.
//   Calc/OSRate: one cycle (maps, sub-steps, outputs) at 1 and 3 sub-steps per ms.
//   Step: one sub-step of 1 ms with its outputs.
// Cost centres of the twist beam's sub-step: the kinematics of the generated description
// (positions, velocities, markers), its dynamics (the 14 by 14 system of the step, built from
// the exact Jacobian, and its solve), and the two kinematic maps that every cycle reads.
// allocs_per_call counts the calls of operator new, malloc, calloc and realloc per call.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "vehicle/generated/TwistBeam_LEIF_MS_IF.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_TwistBeam.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/BenchCAllocs.h"

namespace {

constexpr double Dt = 0.001; // the car's cycle [s]

std::string readFile(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

tBdy body(double mass, double x, double y, double z, double ixx, double iyy, double izz)
{
    tBdy b{};
    b.mass = mass;
    b.weight = -BDY_GRAVITY * mass;
    b.pos[0] = x;
    b.pos[1] = y;
    b.pos[2] = z;
    b.I[0][0] = ixx;
    b.I[1][1] = iyy;
    b.I[2][2] = izz;
    return b;
}

// The example car's tire (its radii, a radial stiffness of its class).
const char *const TireText = "NomRadius = 0.31\nRimRadius = 0.2032\nRadial.Stiffness = 220000\n";

// An example axle's parameters with its "OSRate" line set to osRate, the wheel and carrier
// bodies of its side of the car, and what New made of them; the log, the dictionary and the
// state of the run held for the object's life.
struct tAxleData {
    tInfo *inf = nullptr, *tireL = nullptr, *tireR = nullptr;
    tBdy wheelL{}, wheelR{}, wcL{}, wcR{};
    tSuspKnC_CfgIF cfg{};
    int savedState = 0;

    // The carrier of mass mWC and principal inertias iWC at the wheel centre (x, y, z).
    tAxleData(const char *file, int osRate, int suspNo, double x, double y, double z, double mWC,
              const double iWC[3])
    {
        LogInitSingleThread(LOG_BUFFER_NAME);
        savedState = SimCore.State;
        SimCore.DeltaT = Dt;
        SimCore.State = SCState_Init;
        DDictInit();
        std::string text = readFile(std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/Chassis/" +
                                    file);
        const size_t at = text.find("\nOSRate = ");
        if (at != std::string::npos)
            text.replace(at + 1, text.find('\n', at + 1) - at - 1,
                         "OSRate = " + std::to_string(osRate));
        inf = read(text);
        tireL = read(TireText);
        tireR = read(TireText);
        wheelL = body(18, x, y, z, 0.48, 0.85, 0.48);
        wheelR = body(18, x, -y, z, 0.48, 0.85, 0.48);
        wcL = body(mWC, x, y, z, iWC[0], iWC[1], iWC[2]);
        wcR = body(mWC, x, -y, z, iWC[0], iWC[1], iWC[2]);
        cfg.SuspNo = suspNo;
        cfg.WheelBdy = &wheelL;
        cfg.WheelBdyOpp = &wheelR;
        cfg.WCBdy = &wcL;
        cfg.WCBdyOpp = &wcR;
        cfg.TireInf = tireL;
        cfg.TireInfOpp = tireR;
    }
    ~tAxleData()
    {
        SimCore.State = savedState;
        for (tInfo *i : {inf, tireL, tireR}) InfoDelete(i);
        DDictCleanup();
        LogCleanup();
    }
    static tInfo *read(const std::string &t)
    {
        tInfo *i = InfoNew();
        InfoReadMem(nullptr, i, t.data(), static_cast<int>(t.size()));
        return i;
    }
};

// The road's input of cycle k: heave and roll out of phase on the wheels, side forces.
void roadInput(tSuspKnC_IF &L, tSuspKnC_IF &R, long k)
{
    const double t = Dt * double(k & 4095), w1 = 2 * M_PI * 1.7, w2 = 2 * M_PI * 2.9;
    const double heave = 0.02 * std::sin(w1 * t), roll = 0.01 * std::sin(w2 * t);
    L.qComp = heave + roll;
    R.qComp = heave - roll;
    L.qpComp = 0.02 * w1 * std::cos(w1 * t) + 0.01 * w2 * std::cos(w2 * t);
    R.qpComp = 0.02 * w1 * std::cos(w1 * t) - 0.01 * w2 * std::cos(w2 * t);
    L.Frc2WC[1] = R.Frc2WC[1] = 2000 * std::sin(w2 * t);
}

// The records' outputs cleared as the vehicle clears them each cycle, the inputs kept.
void nextCycle(tSuspKnC_IF &L, tSuspKnC_IF &R, long k, double fSpringL, double fSpringR)
{
    for (tSuspKnC_IF *s : {&L, &R}) {
        for (double &c : s->Com) c = 0;
    }
    roadInput(L, R, k);
    L.FrcSpring = fSpringL;
    R.FrcSpring = fSpringR;
}

void countBegin()
{
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
}

void countEnd(benchmark::State &state, long calls)
{
    CountCAllocs = false;
    TestCountAllocs = false;
    state.counters["allocs_per_call"] =
        double(TestAllocs.load() + CAllocs.load()) / double(calls > 0 ? calls : 1);
    if (!testAllocCountingWorks()) state.counters["allocs_per_call"] = -1; // not counted
}

// Every coordinate and speed finite: the axle did not diverge while it was timed.
template <class tRec>
bool finite(const tRec *m)
{
    for (const double *q : m->qPtr)
        if (!std::isfinite(*q)) return false;
    for (const double *q : m->qpPtr)
        if (!std::isfinite(*q)) return false;
    return true;
}

// ---- the twist beam ----

// The carriers as the axle lumps them from its own bodies, so that New has nothing to report.
constexpr double TwbCarrierI[3] = {0.669, 0.382, 0.918};

struct tTwb : tAxleData {
    tSuspTwistBeam *m = nullptr;
    explicit tTwb(int osRate)
        : tAxleData("MidSizeCarTwistBeam_RA", osRate, 2, 1.05, 0.775, 0.2952, 39.7, TwbCarrierI)
    {
        m = TwistBeam_New(inf, &cfg);
        SimCore.State = SCState_Simulate;
    }
    ~tTwb() { TwistBeam_Delete(m); }
    double springL() const { return -m->L.Lines.FrcSpring; }
    double springR() const { return -m->R.Lines.FrcSpring; }
};

// range(0): "OSRate"; range(1): 1 for the whole cycle, 0 for one sub-step.
void BM_TwistBeam_Calc(benchmark::State &state)
{
    tTwb a(static_cast<int>(state.range(0)));
    if (a.m == nullptr) {
        state.SkipWithError("TwistBeam_New failed");
        return;
    }
    const bool cycle = state.range(1) != 0;
    tSuspKnC_IF L{}, R{};
    long k = 0;
    int rc = 0;
    countBegin();
    for (auto _ : state) {
        nextCycle(L, R, k++, a.springL(), a.springR());
        rc |= cycle ? TwistBeam_Calc(a.m, &L, &R, Dt) : TwistBeam_Calc_Step(a.m, &L, &R, Dt, 1);
        benchmark::DoNotOptimize(L.Kin);
        benchmark::DoNotOptimize(R.Com);
    }
    countEnd(state, k);
    if (rc != 0 || !finite(a.m)) state.SkipWithError("the axle failed a cycle or diverged");
    state.SetLabel(cycle ? "Calc" : "Step");
}
BENCHMARK(BM_TwistBeam_Calc)->ArgNames({"OSRate", "cycle"})->Args({1, 1})->Args({3, 1})->Args({1, 0});

// The cost centres of the sub-step, at the states the swinging axle passes through.
void BM_TwistBeam_CostCentre(benchmark::State &state)
{
    tTwb a(1);
    if (a.m == nullptr) {
        state.SkipWithError("TwistBeam_New failed");
        return;
    }
    // 256 states of the axle over the road, saved once so that the measurement times the part
    // alone.
    constexpr int NStates = 256;
    static double q[NStates][TwistBeam_nQ], qp[NStates][TwistBeam_nQ], comp[NStates][2];
    tSuspKnC_IF L{}, R{};
    for (long k = 0; k < NStates; k++) {
        nextCycle(L, R, 4 * k, a.springL(), a.springR());
        TwistBeam_Calc(a.m, &L, &R, Dt);
        comp[k][0] = L.qComp;
        comp[k][1] = R.qComp;
        for (int i = 0; i < TwistBeam_nQ; i++) {
            q[k][i] = *a.m->qPtr[i];
            qp[k][i] = *a.m->qpPtr[i];
        }
    }
    const int part = static_cast<int>(state.range(0));
    long k = 0;
    countBegin();
    for (auto _ : state) {
        const int j = static_cast<int>(k++ % NStates);
        for (int i = 0; i < TwistBeam_nQ; i++) {
            *a.m->qPtr[i] = q[j][i];
            *a.m->qpPtr[i] = qp[j][i];
        }
        if (part == 0) {
            Susp_TwistBeam_LEIF_MS_Kin_Calc(a.m);
        } else if (part == 1) {
            Susp_TwistBeam_LEIF_MS_Dyn_Calc(a.m, Dt, a.m->dano);
        } else {
            double v[TwistBeam_nKinVal], d1[TwistBeam_nKinVal], d2[TwistBeam_nKinVal];
            for (int s = 0; s < 2; s++) {
                Car_SpV2DEvalKin(a.m->Side[s].KinMap, comp[j][s], comp[j][1 - s], v, d1, d2);
                benchmark::DoNotOptimize(v);
            }
        }
        benchmark::DoNotOptimize(a.m->TorsBeam.a);
    }
    countEnd(state, k);
    static const char *const Names[3] = {"kinematics", "dynamics and solve", "both maps"};
    state.SetLabel(Names[part]);
}
BENCHMARK(BM_TwistBeam_CostCentre)->DenseRange(0, 2);

// ---- the McPherson axle beside it ----

constexpr double McPCarrierI[3] = {1.208, 0.505, 0.986};

struct tMcP : tAxleData {
    tSuspMBS *m = nullptr;
    explicit tMcP(int osRate)
        : tAxleData("MidSizeCarMcPherson_FA", osRate, 0, 3.80, 0.78, 0.288, 45, McPCarrierI)
    {
        m = McPherson_New(inf, &cfg);
        SimCore.State = SCState_Simulate;
    }
    ~tMcP() { McPherson_Delete(m); }
    double springL() const { return -m->L.Damp.FrcSpring; }
    double springR() const { return -m->R.Damp.FrcSpring; }
};

void BM_McPherson_Calc(benchmark::State &state)
{
    tMcP a(static_cast<int>(state.range(0)));
    if (a.m == nullptr) {
        state.SkipWithError("McPherson_New failed");
        return;
    }
    const bool cycle = state.range(1) != 0;
    tSuspKnC_IF L{}, R{};
    long k = 0;
    int rc = 0;
    countBegin();
    for (auto _ : state) {
        nextCycle(L, R, k++, a.springL(), a.springR());
        if (cycle)
            rc |= McPherson_Calc(a.m, &L, &R, Dt);
        else
            McPherson_Calc_Step(a.m, &L, &R, Dt, 1);
        benchmark::DoNotOptimize(L.Kin);
        benchmark::DoNotOptimize(R.Com);
    }
    countEnd(state, k);
    if (rc != 0 || !finite(a.m)) state.SkipWithError("the axle failed a cycle or diverged");
    state.SetLabel(cycle ? "Calc" : "Step");
}
BENCHMARK(BM_McPherson_Calc)
    ->ArgNames({"OSRate", "cycle"})
    ->Args({1, 1})
    ->Args({3, 1})
    ->Args({4, 1})
    ->Args({1, 0});

} // namespace

BENCHMARK_MAIN();
