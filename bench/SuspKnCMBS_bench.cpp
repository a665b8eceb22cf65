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
// The double-wishbone front axle the same, steered (the rack swinging 4 mm at 0.7 Hz on top of
// the road) and unsteered, its sub-step of 1 ms / "OSRate" and its cost centres (34 by 34); its
// Jacobian, which New computes once, and its whole New beside the McPherson axle's.
// allocs_per_call counts the calls of operator new, malloc, calloc and realloc per call.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "vehicle/generated/DoubleWishbone_LEIF_MS_IF.h"
#include "vehicle/generated/TwistBeam_LEIF_MS_IF.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"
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

// An example axle's parameters with its "OSRate" line set to osRate (added where it has none),
// the wheel and carrier bodies of its side of the car, and what New made of them; the log, the
// dictionary and the state of the run held for the object's life.
struct tAxleData {
    tInfo *inf = nullptr, *tireL = nullptr, *tireR = nullptr;
    tBdy wheelL{}, wheelR{}, wcL{}, wcR{};
    tSuspKnC_CfgIF cfg{};
    int savedState = 0;

    // The carrier of mass mWC and principal inertias iWC at the wheel centre (x, y, z).
    // withSteering >= 0 sets the axle's "WithSteering" line.
    tAxleData(const char *file, int osRate, int suspNo, double x, double y, double z, double mWC,
              const double iWC[3], int withSteering = -1)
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
        else
            text += "\nOSRate = " + std::to_string(osRate) + "\n"; // in place of the default
        const size_t ws = text.find("\nWithSteering = ");
        if (withSteering >= 0 && ws != std::string::npos)
            text.replace(ws + 1, text.find('\n', ws + 1) - ws - 1,
                         "WithSteering = " + std::to_string(withSteering));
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

// The whole New of the McPherson axle: start equilibrium, maps and Jacobian.
void BM_McPherson_New(benchmark::State &state)
{
    tAxleData d("MidSizeCarMcPherson_FA", 4, 0, 3.80, 0.78, 0.288, 45, McPCarrierI);
    for (auto _ : state) {
        tSuspMBS *m = McPherson_New(d.inf, &d.cfg);
        state.PauseTiming();
        const bool made = m != nullptr;
        McPherson_Delete(m);
        DDictCleanup();
        DDictInit();
        state.ResumeTiming();
        if (!made) {
            state.SkipWithError("McPherson_New failed");
            return;
        }
    }
}
BENCHMARK(BM_McPherson_New)->Unit(benchmark::kMillisecond);

// ---- the double-wishbone axle, steered and unsteered ----

constexpr double DwCarrierI[3] = {1.156, 0.389, 1.026};

struct tDw : tAxleData {
    tSuspDW *m = nullptr;
    tDw(int osRate, int steered)
        : tAxleData("MidSizeCarDoubleWishbone_FA", osRate, 0, 3.80, 0.78, 0.288, 45, DwCarrierI,
                    steered)
    {
        m = DoubleWishbone_New(inf, &cfg);
        SimCore.State = SCState_Simulate;
    }
    ~tDw() { DoubleWishbone_Delete(m); }
    double springL() const { return -m->L.Spring.Frc; }
    double springR() const { return -m->R.Spring.Frc; }
};

// The steering of cycle k on top of the road: 4 mm of rack travel at 0.7 Hz.
void steerInput(tSuspKnC_IF &L, long k)
{
    const double t = Dt * double(k & 4095), w = 2 * M_PI * 0.7;
    L.qSteer = 0.004 * std::sin(w * t);
    L.qpSteer = 0.004 * w * std::cos(w * t);
}

// range(0): 1 steered, 0 unsteered; range(1): "OSRate"; range(2): 1 for the whole cycle, 0 for
// one sub-step of 1 ms / "OSRate".
void BM_DoubleWishbone_Calc(benchmark::State &state)
{
    const int osRate = static_cast<int>(state.range(1));
    tDw a(osRate, static_cast<int>(state.range(0)));
    if (a.m == nullptr) {
        state.SkipWithError("DoubleWishbone_New failed");
        return;
    }
    const bool cycle = state.range(2) != 0;
    tSuspKnC_IF L{}, R{};
    long k = 0;
    int rc = 0;
    countBegin();
    for (auto _ : state) {
        nextCycle(L, R, k, a.springL(), a.springR());
        steerInput(L, k++);
        if (cycle)
            rc |= DoubleWishbone_Calc(a.m, &L, &R, Dt);
        else
            DoubleWishbone_Calc_Step(a.m, &L, &R, Dt / osRate, 1);
        benchmark::DoNotOptimize(L.Kin);
        benchmark::DoNotOptimize(R.Com);
    }
    countEnd(state, k);
    if (rc != 0 || !finite(a.m)) state.SkipWithError("the axle failed a cycle or diverged");
    state.SetLabel(std::string(state.range(0) ? "steered " : "unsteered ") +
                   (cycle ? "Calc" : "Step"));
}
BENCHMARK(BM_DoubleWishbone_Calc)
    ->ArgNames({"steered", "OSRate", "cycle"})
    ->Args({1, 3, 1})
    ->Args({0, 3, 1})
    ->Args({0, 1, 1})
    ->Args({1, 3, 0})
    ->Args({0, 3, 0});

// The cost centres of the steered sub-step at the states the swinging axle passes through: the
// kinematics, the dynamics with the solve, both maps; the sub-step's rest (bushings, plungers,
// force lines, outputs) is the step less these.
void BM_DoubleWishbone_CostCentre(benchmark::State &state)
{
    tDw a(3, 1);
    if (a.m == nullptr) {
        state.SkipWithError("DoubleWishbone_New failed");
        return;
    }
    constexpr int NStates = 256;
    static double q[NStates][DoubleWishbone_nQ], qp[NStates][DoubleWishbone_nQ], arg[NStates][3];
    tSuspKnC_IF L{}, R{};
    for (long k = 0; k < NStates; k++) {
        nextCycle(L, R, 4 * k, a.springL(), a.springR());
        steerInput(L, 4 * k);
        DoubleWishbone_Calc(a.m, &L, &R, Dt);
        arg[k][0] = L.qComp;
        arg[k][1] = R.qComp;
        arg[k][2] = L.qSteer;
        for (int i = 0; i < DoubleWishbone_nQ; i++) {
            q[k][i] = *a.m->qPtr[i];
            qp[k][i] = *a.m->qpPtr[i];
        }
    }
    const int part = static_cast<int>(state.range(0));
    long k = 0;
    countBegin();
    for (auto _ : state) {
        const int j = static_cast<int>(k++ % NStates);
        for (int i = 0; i < DoubleWishbone_nQ; i++) {
            *a.m->qPtr[i] = q[j][i];
            *a.m->qpPtr[i] = qp[j][i];
        }
        if (part == 0) {
            Susp_DoubleWishbone_LEIF_MS_Kin_Calc(a.m);
        } else if (part == 1) {
            Susp_DoubleWishbone_LEIF_MS_Dyn_Calc(a.m, Dt / 3, a.m->dano);
        } else {
            double v[40], d1[40], d2[40];
            for (int s = 0; s < 2; s++) {
                Car_SpV2DEvalKin(a.m->Side[s].KinMap, arg[j][s], arg[j][2], v, d1, d2);
                benchmark::DoNotOptimize(v);
            }
        }
        benchmark::DoNotOptimize(a.m->L.WC.a);
    }
    countEnd(state, k);
    static const char *const Names[3] = {"kinematics", "dynamics and solve", "both maps"};
    state.SetLabel(Names[part]);
}
BENCHMARK(BM_DoubleWishbone_CostCentre)->DenseRange(0, 2);

// The Jacobian that New computes once (range(0): 1 steered), and the whole New with its start
// equilibrium and maps.
void BM_DoubleWishbone_Jacobian(benchmark::State &state)
{
    tDw a(3, static_cast<int>(state.range(0)));
    if (a.m == nullptr) {
        state.SkipWithError("DoubleWishbone_New failed");
        return;
    }
    for (auto _ : state) {
        Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(a.m);
        benchmark::DoNotOptimize(a.m->JacQ_q);
    }
}
BENCHMARK(BM_DoubleWishbone_Jacobian)->ArgName("steered")->Arg(1)->Arg(0);

void BM_DoubleWishbone_New(benchmark::State &state)
{
    tAxleData d("MidSizeCarDoubleWishbone_FA", 3, 0, 3.80, 0.78, 0.288, 45, DwCarrierI,
                static_cast<int>(state.range(0)));
    for (auto _ : state) {
        tSuspDW *m = DoubleWishbone_New(d.inf, &d.cfg);
        state.PauseTiming();
        const bool made = m != nullptr;
        DoubleWishbone_Delete(m);
        DDictCleanup();
        DDictInit();
        state.ResumeTiming();
        if (!made) {
            state.SkipWithError("DoubleWishbone_New failed");
            return;
        }
    }
}
BENCHMARK(BM_DoubleWishbone_New)->ArgName("steered")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
