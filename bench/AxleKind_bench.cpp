// The multibody axle kinds per car cycle of 1 ms, each made by its New from its example axle's
// data (examples/Project/Data/Chassis) with the example car's wheels and tire, through one set-up
// (tAxleData). allocs_per_call counts the calls of operator new, malloc, calloc and realloc per
// call.
// In a small bounce (10 mm at 1.5 Hz, the right wheel against the left, the spring's force and a
// tire's side and brake force on each carrier):
//   FourLink_Calc, McPherson_CalcBounce: the four-link rear axle (3 sub-steps) beside the
//   McPherson front axle (4 sub-steps); FourLink_New, McPherson_NewAndCleanup: each New once
//   with the dictionary's clean-up (start equilibrium, maps, Jacobian).
// Through a rough road's heave and roll (20 mm and 10 mm at 1.7 Hz and 2.9 Hz, the wheels out of
// phase) with side forces of 2 kN on the carriers, the element forces standing in the interface
// records as in the run (the springs' static forces of New):
//   TwistBeam_Calc, McPherson_Calc: one cycle (maps, sub-steps, outputs) at 1 and 3 (and 4)
//   sub-steps per ms, and one sub-step of 1 ms with its outputs.
//   TwistBeam_CostCentre: the kinematics of the generated description (positions, velocities,
//   markers), its dynamics (the 14 by 14 system of the step, built from the exact Jacobian, and
//   its solve), and the two kinematic maps that every cycle reads.
//   TwistBeamExtend_Calc / _CostCentre: the twist beam with its arms on the beam in bushings
//   the same (20 by 20).
//   DoubleWishbone_Calc / _CostCentre: the double-wishbone front axle the same, steered (the rack
//   swinging 4 mm at 0.7 Hz on top of the road) and unsteered, its sub-step of 1 ms / "OSRate"
//   and its cost centres (34 by 34); DoubleWishbone_Jacobian: the Jacobian that New computes
//   once; DoubleWishbone_New, McPherson_New: the whole New, its clean-up untimed.
//   DoubleWishboneExtend_Calc / _CostCentre / _Jacobian / _New: the double-wishbone axle on its
//   subframe (45 by 45, eighteen bushings) the same, steered, at 1 and 3 sub-steps per ms.
// In a bounce of 2 cm at 2 Hz with steering and a braking load (range 0: "McPherson", 1:
// "McPhersonExtend" on its subframe):
//   AxleNew: New with its start solution and its map solves (the default grid); AxleSubStep: one
//   sub-step; AxleCalcDyn: one 1 ms cycle of the Dyn path at the axles' sub-step counts (4 and 2
//   per ms); McPhersonExtend_Jacobian: the subframe axle's bushing Jacobian that New evaluates;
//   McPhersonExtend_CalcAtRate: its cycle at 2 and 8 sub-steps per ms; McPhersonExtend_CostCentre:
//   its sub-step's kinematics, dynamics with the solve, and the whole sub-step.
// The same for "FourLinkExtend", the four-link rear axle on its subframe (range 2; its 3
// sub-steps per ms; the rack input has no effect): FourLinkExtend_NewSolves: New with the
// residual evaluations of its start solution and map solves; FourLinkExtend_CostCentre: the
// sub-step's kinematics, fourteen bushings and dynamics with the solve of the 44 by 44 system.
// The same for "FourLinkModExtend", the modified four-link rear axle on its subframe (range 3;
// explicit sub-steps, the count its set-up search finds, adapted by the cycle):
// FourLinkModExtend_CalcAtCount: its cycle with the count held at 7 and 8 per ms.
// The force-coupled McPherson axle, the body moving along at 20 m/s and the rack steering to and
// fro: McPhFrcCpl_Calc: one cycle of four sub-steps with the Jacobian once per cycle (argument
// 0) or at every sub-step (1); McPhFrcCpl_SubStep: one sub-step alone; McPhFrcCpl_Jacobi: the
// Jacobian alone.
// The force-coupled four-link axle's equations on the tests' hand-made axle, the body moving
// and turning, the bushings' forces by their linear law: FourLinkFrcCpl_Equations range 0: the
// Jacobian (all three blocks), 1: a sub-step without it (kinematics, dynamics and solve), 2: a
// sub-step with it, 3: an explicit sub-step (dynamics without the carried-over forces).
// The force-coupled four-link kind on its example axle, the body moving along at 20 m/s and
// bouncing 1 cm at 1.5 Hz: FourLinkFrcCpl_Calc: one cycle under "LEIF" (range 0: four sub-steps,
// the Jacobian once) and "EE" (1: eight explicit sub-steps, no Jacobian); FourLinkFrcCpl_New:
// its New alone (start solution, maps over both compressions, compliance maps).
// The force-coupled double-wishbone axle likewise: DWFrcCpl_Calc: one cycle with the Jacobian
// once per cycle (argument 0, three sub-steps), at every sub-step (1), or explicit Euler without
// it (2, eight sub-steps); DWFrcCpl_Jacobi: the Jacobian alone.
#include "core/dict/DataDict.h"
#include "core/num/Bdy.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/vehicle/generated/FourLinkFrcCpl_TestAxle.h"
#include "vehicle/generated/DoubleWishboneExtend_LEIF_MS_IF.h"
#include "vehicle/generated/DoubleWishbone_LEIF_MS_IF.h"
#include "vehicle/generated/McPhersonExtend_LEIF_MS_IF.h"
#include "vehicle/generated/FourLinkExtend_LEIF_MS_IF.h"
#include "vehicle/generated/McPherson_FrcCpl_LEIF_MS_IF.h"
#include "vehicle/generated/TwistBeam_LEIF_MS_IF.h"
#include "vehicle/generated/TwistBeamExtend_LEIF_MS_IF.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/SuspKnCRecords.h"
#include "vehicle/susp/Susp_KnC.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone.h"
#include "vehicle/susp/Susp_KnC_DoubleWishboneExtend.h"
#include "vehicle/susp/Susp_KnC_FourLink.h"
#include "vehicle/susp/Susp_KnC_FrcCpl.h"
#include "vehicle/susp/Susp_KnC_FourLink_FrcCpl.h"
#include "vehicle/susp/Susp_KnC_DoubleWishbone_FrcCpl.h"
#include "vehicle/generated/DoubleWishbone_FrcCpl_LEIF_MS_IF.h"
#include "vehicle/susp/Susp_KnC_McPherson.h"
#include "vehicle/susp/Susp_KnC_McPhersonExtend.h"
#include "vehicle/susp/Susp_KnC_FourLinkExtend.h"
#include "vehicle/susp/Susp_KnC_FourLinkModExtend.h"
#include "vehicle/susp/Susp_KnC_TwistBeam.h"
#include "vehicle/susp/Susp_KnC_TwistBeamExtend.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/BenchCAllocs.h"

namespace {

constexpr double Dt = 0.001; // the car's cycle [s]

// ---- the set-up ----

// Where an example axle sits on the car and what it is handed: the left wheel's centre (the
// right one mirrored), the wheels' principal inertias, the tire's radial stiffness and, where
// the kind takes them, the carriers' mass and principal inertias at the wheel centre.
struct tAxlePlace {
    const char *file;
    int suspNo;
    double x, y, z;
    double tireStiff = 220000;
    double wheelI[3] = {0.48, 0.85, 0.48};
    double wcMass = 0; // 0: no carrier bodies
    double wcI[3] = {0, 0, 0};
};

// The example car's axles. The carriers as the axles lump them from their own bodies, so that
// New has nothing to report.
tAxlePlace fourLinkRear()
{
    tAxlePlace s{"MidSizeCarFourLink_RA", 2, 1.05, 0.775, 0.2952};
    s.tireStiff = 200000;
    return s;
}
tAxlePlace mcPhersonFront(bool withCarriers, double tireStiff = 220000)
{
    tAxlePlace s{"MidSizeCarMcPherson_FA", 0, 3.80, 0.78, 0.288};
    s.tireStiff = tireStiff;
    if (withCarriers) {
        s.wcMass = 45;
        s.wcI[0] = 1.208, s.wcI[1] = 0.505, s.wcI[2] = 0.986;
    }
    return s;
}
tAxlePlace twistBeamRear()
{
    tAxlePlace s{"MidSizeCarTwistBeam_RA", 2, 1.05, 0.775, 0.2952};
    s.wcMass = 39.7;
    s.wcI[0] = 0.669, s.wcI[1] = 0.382, s.wcI[2] = 0.918;
    return s;
}
tAxlePlace twistBeamBushedRear()
{
    tAxlePlace s = twistBeamRear();
    s.file = "MidSizeCarTwistBeamBushed_RA";
    return s;
}
tAxlePlace doubleWishboneFront()
{
    tAxlePlace s{"MidSizeCarDoubleWishbone_FA", 0, 3.80, 0.78, 0.288};
    s.wcMass = 45;
    s.wcI[0] = 1.156, s.wcI[1] = 0.389, s.wcI[2] = 1.026;
    return s;
}
tAxlePlace doubleWishboneSubframeFront()
{
    return tAxlePlace{"MidSizeCarDoubleWishboneSubframe_FA", 0, 3.80, 0.78, 0.288};
}
tAxlePlace mcPhersonSubframeFront()
{
    return tAxlePlace{"MidSizeCarMcPhersonSubframe_FA", 0, 3.80, 0.78, 0.288};
}
tAxlePlace fourLinkSubframeRear()
{
    tAxlePlace s{"MidSizeCarFourLinkSubframe_RA", 2, 1.05, 0.775, 0.2952};
    s.tireStiff = 200000;
    return s;
}
tAxlePlace fourLinkModRear()
{
    tAxlePlace s{"MidSizeCarFourLinkMod_RA", 2, 1.05, 0.775, 0.2952};
    s.tireStiff = 200000;
    return s;
}
tAxlePlace fourLinkFrcCplRear()
{
    tAxlePlace s{"MidSizeCarFourLinkFrcCpl_RA", 2, 1.05, 0.775, 0.2952};
    s.tireStiff = 200000;
    return s;
}
tAxlePlace mcPhersonFrcCplFront()
{
    tAxlePlace s{"MidSizeCarMcPhersonFrcCpl_FA", 0, 3.80, 0.78, 0.288};
    s.wheelI[0] = s.wheelI[1] = s.wheelI[2] = 0.5;
    s.wcMass = 27;
    s.wcI[0] = s.wcI[1] = s.wcI[2] = 0.5;
    return s;
}

tAxlePlace doubleWishboneFrcCplFront()
{
    tAxlePlace s = mcPhersonFrcCplFront();
    s.file = "MidSizeCarDoubleWishboneFrcCpl_FA";
    return s;
}

tBdy body(double mass, double x, double y, double z, const double I[3])
{
    tBdy b{};
    b.mass = mass;
    b.weight = -BDY_GRAVITY * mass;
    b.pos[0] = x;
    b.pos[1] = y;
    b.pos[2] = z;
    for (int i = 0; i < 3; i++) b.I[i][i] = I[i];
    return b;
}

// Sets the line "key = value" of an axle's text where it has one; adds it where `add`.
void setLine(std::string &text, const char *key, int value, bool add)
{
    const std::string head = std::string("\n") + key + " = ";
    const std::string line = std::string(key) + " = " + std::to_string(value);
    const size_t at = text.find(head);
    if (at != std::string::npos)
        text.replace(at + 1, text.find('\n', at + 1) - at - 1, line);
    else if (add)
        text += "\n" + line + "\n";
}

// An example axle's parameters with its "OSRate" line set to osRate (added where it has none;
// osRate 0 keeps the file's), its "WithSteering" line set where withSteering >= 0, the wheel and
// carrier bodies of its side of the car and the tires; the log, the dictionary and the run's
// state held for the object's life.
struct tAxleData {
    tInfo *inf = nullptr, *tireL = nullptr, *tireR = nullptr;
    tBdy wheelL{}, wheelR{}, wcL{}, wcR{};
    tSuspKnC_CfgIF cfg{};
    int savedState = 0;

    explicit tAxleData(const tAxlePlace &s, int osRate = 0, int withSteering = -1)
    {
        LogInitSingleThread(LOG_BUFFER_NAME);
        savedState = SimCore.State;
        SimCore.DeltaT = Dt;
        DDictInit();
        std::string text = fileText(s.file);
        if (osRate > 0) setLine(text, "OSRate", osRate, true); // in place of the default
        if (withSteering >= 0) setLine(text, "WithSteering", withSteering, false);
        char tire[128];
        snprintf(tire, sizeof tire, "NomRadius = 0.31\nRimRadius = 0.2032\nRadial.Stiffness = %g\n",
                 s.tireStiff);
        inf = read(text);
        tireL = read(tire);
        tireR = read(tire);
        wheelL = body(18, s.x, s.y, s.z, s.wheelI);
        wheelR = body(18, s.x, -s.y, s.z, s.wheelI);
        cfg.SuspNo = s.suspNo;
        cfg.WheelBdy = &wheelL;
        cfg.WheelBdyOpp = &wheelR;
        if (s.wcMass > 0) {
            wcL = body(s.wcMass, s.x, s.y, s.z, s.wcI);
            wcR = body(s.wcMass, s.x, -s.y, s.z, s.wcI);
            cfg.WCBdy = &wcL;
            cfg.WCBdyOpp = &wcR;
        }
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
    tAxleData(const tAxleData &) = delete;
    tAxleData &operator=(const tAxleData &) = delete;
    // The text of the example axle's file.
    static std::string fileText(const char *file)
    {
        std::ifstream f(std::string(VTX_SOURCE_DIR) + "/examples/Project/Data/Chassis/" + file);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static tInfo *read(const std::string &t)
    {
        tInfo *i = InfoNew();
        InfoReadMem(nullptr, i, t.data(), static_cast<int>(t.size()));
        return i;
    }
};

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

// Whether New made the axle m; where it did not, the benchmark is skipped with why.
bool made(benchmark::State &state, const void *m, const char *why)
{
    if (m == nullptr) state.SkipWithError(why);
    return m != nullptr;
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

// New, timed with the dictionary's clean-up, once per iteration.
template <class tRec>
void newWithCleanup(benchmark::State &state, tAxleData &d, tRec *(*make)(tInfo *, tSuspKnC_CfgIF *),
                    void (*drop)(tRec *))
{
    for (auto _ : state) {
        tRec *m = make(d.inf, &d.cfg);
        if (m == nullptr) state.SkipWithError("the axle could not be made");
        drop(m);
        DDictCleanup();
        DDictInit();
    }
}

// New, its clean-up untimed.
template <class tRec>
void newAlone(benchmark::State &state, tAxleData &d, tRec *(*make)(tInfo *, tSuspKnC_CfgIF *),
              void (*drop)(tRec *))
{
    for (auto _ : state) {
        tRec *m = make(d.inf, &d.cfg);
        state.PauseTiming();
        const bool made = m != nullptr;
        drop(m);
        DDictCleanup();
        DDictInit();
        state.ResumeTiming();
        if (!made) {
            state.SkipWithError("the axle could not be made");
            return;
        }
    }
}

// ---- the four-link and the McPherson axle in a small bounce ----

// A bounce of 10 mm at 1.5 Hz on the left, the right wheel against it, with the spring's force
// and a tire's side and brake force on each carrier.
void bounceInput(tSuspKnC_IF &L, tSuspKnC_IF &R, long k)
{
    const double t = k * Dt, w = 2 * M_PI * 1.5;
    L = tSuspKnC_IF{};
    R = tSuspKnC_IF{};
    L.qComp = 0.01 * std::sin(w * t);
    L.qpComp = 0.01 * w * std::cos(w * t);
    R.qComp = -0.5 * L.qComp;
    R.qpComp = -0.5 * L.qpComp;
    for (tSuspKnC_IF *s : {&L, &R}) {
        s->FrcSpring = 3000 + 30000 * s->qComp;
        s->FrcDamp = 1500 * s->qpComp;
        s->Frc2WC[0] = -800;
        s->Frc2WC[1] = 600 * std::sin(0.5 * w * t);
    }
}

template <class tRec, class tCalc>
void bounceCycle(benchmark::State &state, tRec *m, tCalc calc)
{
    if (!made(state, m, "the axle could not be made")) return;
    state.counters["OSRate"] = m->OSRate.OSRate;
    SimCore.State = SCState_Simulate;
    long k = 0;
    tSuspKnC_IF L{}, R{};
    countBegin();
    for (auto _ : state) {
        bounceInput(L, R, k++);
        calc(m, &L, &R, Dt);
        benchmark::DoNotOptimize(L.Kin[2]);
        benchmark::DoNotOptimize(R.Com[2]);
    }
    countEnd(state, k);
}

void BM_FourLink_Calc(benchmark::State &state)
{
    tAxleData d(fourLinkRear());
    tSuspFourLink *m = FourLink_New(d.inf, &d.cfg);
    bounceCycle(state, m, FourLink_Calc);
    FourLink_Delete(m);
}
BENCHMARK(BM_FourLink_Calc);

void BM_McPherson_CalcBounce(benchmark::State &state)
{
    tAxleData d(mcPhersonFront(false, 200000));
    tSuspMBS *m = McPherson_New(d.inf, &d.cfg);
    bounceCycle(state, m, McPherson_Calc);
    McPherson_Delete(m);
}
BENCHMARK(BM_McPherson_CalcBounce);

// New as the car's start makes it: everything up to the Jacobian.
void BM_FourLink_New(benchmark::State &state)
{
    tAxleData d(fourLinkRear());
    newWithCleanup(state, d, FourLink_New, FourLink_Delete);
}
BENCHMARK(BM_FourLink_New)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_McPherson_NewAndCleanup(benchmark::State &state)
{
    tAxleData d(mcPhersonFront(false, 200000));
    newWithCleanup(state, d, McPherson_New, McPherson_Delete);
}
BENCHMARK(BM_McPherson_NewAndCleanup)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the twist beam, the McPherson and the double-wishbone axle on a rough road ----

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

// An axle of the run: made in the start's state, then running.
template <class tRec, tRec *(*Make)(tInfo *, tSuspKnC_CfgIF *), void (*Drop)(tRec *)>
struct tRunAxle : tAxleData {
    tRec *m = nullptr;
    explicit tRunAxle(const tAxlePlace &s, int osRate, int withSteering = -1)
        : tAxleData(s, osRate, withSteering)
    {
        SimCore.State = SCState_Init;
        m = Make(inf, &cfg);
        SimCore.State = SCState_Simulate;
    }
    ~tRunAxle() { Drop(m); }
};

struct tTwb : tRunAxle<tSuspTwistBeam, TwistBeam_New, TwistBeam_Delete> {
    explicit tTwb(int osRate) : tRunAxle(twistBeamRear(), osRate) {}
    double springL() const { return -m->L.Lines.FrcSpring; }
    double springR() const { return -m->R.Lines.FrcSpring; }
};

// The timed loop on the rough road: `one(L, R, k)` feeds cycle k and runs the axle, giving its
// return code; the label names the case.
template <class tAxle, class tOne>
void roadRun(benchmark::State &state, const tAxle &a, const std::string &label, tOne one)
{
    tSuspKnC_IF L{}, R{};
    long k = 0;
    int rc = 0;
    countBegin();
    for (auto _ : state) {
        nextCycle(L, R, k, a.springL(), a.springR());
        rc |= one(L, R, k++);
        benchmark::DoNotOptimize(L.Kin);
        benchmark::DoNotOptimize(R.Com);
    }
    countEnd(state, k);
    if (rc != 0 || !finite(a.m)) state.SkipWithError("the axle failed a cycle or diverged");
    state.SetLabel(label);
}

// The cost centres of a sub-step at 256 states of the axle over the road, saved once so that
// the measurement times the part alone: range(0) 0 the kinematics, 1 the dynamics with the solve,
// 2 both maps. `cycle(L, R, k)` runs the axle through cycle k (k = 0, 4, 8, ...); `maps(arg)`
// reads both maps at the state's own and opposite compression and rack travel.
template <int NQ, class tAxle, class tCycle, class tKin, class tDyn, class tMaps>
void costCentres(benchmark::State &state, tAxle &a, tCycle cycle, tKin kin, tDyn dyn, tMaps maps)
{
    constexpr int NStates = 256;
    static double q[NStates][NQ], qp[NStates][NQ], arg[NStates][3];
    tSuspKnC_IF L{}, R{};
    for (long k = 0; k < NStates; k++) {
        nextCycle(L, R, 4 * k, a.springL(), a.springR());
        cycle(L, R, 4 * k);
        arg[k][0] = L.qComp;
        arg[k][1] = R.qComp;
        arg[k][2] = L.qSteer;
        for (int i = 0; i < NQ; i++) {
            q[k][i] = *a.m->qPtr[i];
            qp[k][i] = *a.m->qpPtr[i];
        }
    }
    const int part = static_cast<int>(state.range(0));
    long k = 0;
    countBegin();
    for (auto _ : state) {
        const int j = static_cast<int>(k++ % NStates);
        for (int i = 0; i < NQ; i++) {
            *a.m->qPtr[i] = q[j][i];
            *a.m->qpPtr[i] = qp[j][i];
        }
        if (part == 0)
            kin(a.m);
        else if (part == 1)
            dyn(a.m);
        else
            maps(arg[j]);
    }
    countEnd(state, k);
    static const char *const Names[3] = {"kinematics", "dynamics and solve", "both maps"};
    state.SetLabel(Names[part]);
}

// A twist beam of tAxle on the rough road: range(0) its "OSRate", range(1) 1 for the whole cycle
// of Calc, 0 for one sub-step of Step; why tells that its New failed.
template <class tAxle, auto Calc, auto Step>
void twistBeamRoad(benchmark::State &state, const char *why)
{
    tAxle a(static_cast<int>(state.range(0)));
    if (!made(state, a.m, why)) return;
    const bool cycle = state.range(1) != 0;
    roadRun(state, a, cycle ? "Calc" : "Step", [&](tSuspKnC_IF &L, tSuspKnC_IF &R, long) {
        return cycle ? Calc(a.m, &L, &R, Dt) : Step(a.m, &L, &R, Dt, 1);
    });
}

// The cost centres of a twist beam's sub-step (NQ coordinates, NKinVal values a map point) at
// one sub-step per ms, at the states the swinging axle passes through.
template <class tAxle, int NQ, int NKinVal, auto Calc, auto Kin, auto Dyn>
void twistBeamCostCentres(benchmark::State &state, const char *why)
{
    tAxle a(1);
    if (!made(state, a.m, why)) return;
    costCentres<NQ>(
        state, a, [&](tSuspKnC_IF &L, tSuspKnC_IF &R, long) { Calc(a.m, &L, &R, Dt); },
        [](auto *m) {
            Kin(m);
            benchmark::DoNotOptimize(m->TorsBeam.a);
        },
        [](auto *m) {
            Dyn(m, Dt, m->dano);
            benchmark::DoNotOptimize(m->TorsBeam.a);
        },
        [&](const double *arg) {
            double v[NKinVal], d1[NKinVal], d2[NKinVal];
            for (int s = 0; s < 2; s++) {
                Car_SpV2DEvalKin(a.m->Side[s].KinMap, arg[s], arg[1 - s], v, d1, d2);
                benchmark::DoNotOptimize(v);
            }
        });
}

// range(0): "OSRate"; range(1): 1 for the whole cycle, 0 for one sub-step.
void BM_TwistBeam_Calc(benchmark::State &state)
{
    twistBeamRoad<tTwb, TwistBeam_Calc, TwistBeam_Calc_Step>(state, "TwistBeam_New failed");
}
BENCHMARK(BM_TwistBeam_Calc)
    ->ArgNames({"OSRate", "cycle"})
    ->Args({1, 1})
    ->Args({3, 1})
    ->Args({1, 0});

// The cost centres of the sub-step, at the states the swinging axle passes through.
void BM_TwistBeam_CostCentre(benchmark::State &state)
{
    twistBeamCostCentres<tTwb, TwistBeam_nQ, TwistBeam_nKinVal, TwistBeam_Calc,
                         Susp_TwistBeam_LEIF_MS_Kin_Calc, Susp_TwistBeam_LEIF_MS_Dyn_Calc>(
        state, "TwistBeam_New failed");
}
BENCHMARK(BM_TwistBeam_CostCentre)->DenseRange(0, 2);

struct tTbx : tRunAxle<tSuspTwistBeamExtend, TwistBeamExtend_New, TwistBeamExtend_Delete> {
    explicit tTbx(int osRate) : tRunAxle(twistBeamBushedRear(), osRate) {}
    double springL() const { return -m->L.Lines.FrcSpring; }
    double springR() const { return -m->R.Lines.FrcSpring; }
};

// range(0): "OSRate"; range(1): 1 for the whole cycle, 0 for one sub-step.
void BM_TwistBeamExtend_Calc(benchmark::State &state)
{
    twistBeamRoad<tTbx, TwistBeamExtend_Calc, TwistBeamExtend_Calc_Step>(
        state, "TwistBeamExtend_New failed");
}
BENCHMARK(BM_TwistBeamExtend_Calc)
    ->ArgNames({"OSRate", "cycle"})
    ->Args({1, 1})
    ->Args({3, 1})
    ->Args({1, 0});

void BM_TwistBeamExtend_CostCentre(benchmark::State &state)
{
    twistBeamCostCentres<tTbx, TwistBeamExtend_nQ, TwistBeamExtend_nKinVal, TwistBeamExtend_Calc,
                         Susp_TwistBeamExtend_LEIF_MS_Kin_Calc,
                         Susp_TwistBeamExtend_LEIF_MS_Dyn_Calc>(state,
                                                                "TwistBeamExtend_New failed");
}
BENCHMARK(BM_TwistBeamExtend_CostCentre)->DenseRange(0, 2);

struct tMcP : tRunAxle<tSuspMBS, McPherson_New, McPherson_Delete> {
    explicit tMcP(int osRate) : tRunAxle(mcPhersonFront(true), osRate) {}
    double springL() const { return -m->L.Damp.FrcSpring; }
    double springR() const { return -m->R.Damp.FrcSpring; }
};

void BM_McPherson_Calc(benchmark::State &state)
{
    tMcP a(static_cast<int>(state.range(0)));
    if (!made(state, a.m, "McPherson_New failed")) return;
    const bool cycle = state.range(1) != 0;
    roadRun(state, a, cycle ? "Calc" : "Step", [&](tSuspKnC_IF &L, tSuspKnC_IF &R, long) {
        if (cycle) return McPherson_Calc(a.m, &L, &R, Dt);
        McPherson_Calc_Step(a.m, &L, &R, Dt, 1);
        return 0;
    });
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
    tAxleData d(mcPhersonFront(true), 4);
    SimCore.State = SCState_Init;
    newAlone(state, d, McPherson_New, McPherson_Delete);
}
BENCHMARK(BM_McPherson_New)->Unit(benchmark::kMillisecond);

struct tDw : tRunAxle<tSuspDW, DoubleWishbone_New, DoubleWishbone_Delete> {
    tDw(int osRate, int steered) : tRunAxle(doubleWishboneFront(), osRate, steered) {}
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

// The axle a on the rough road with the steering on top: the whole cycle of Calc (cycle) or one
// sub-step of Step of 1 ms / osRate; the label names the case after prefix.
template <auto Calc, auto Step, class tAxle>
void steeredRoadRun(benchmark::State &state, const tAxle &a, int osRate, bool cycle,
                    const std::string &prefix)
{
    roadRun(state, a, prefix + (cycle ? "Calc" : "Step"),
            [&](tSuspKnC_IF &L, tSuspKnC_IF &R, long k) {
                steerInput(L, k);
                if (cycle) return Calc(a.m, &L, &R, Dt);
                Step(a.m, &L, &R, Dt / osRate, 1);
                return 0;
            });
}

// The cost centres of the steered sub-step of a double wishbone (NQ coordinates) at osRate per
// ms, at the states the swinging axle passes through: the kinematics, the dynamics with the
// solve, both maps.
template <int NQ, auto Calc, auto Kin, auto Dyn, class tAxle>
void steeredCostCentres(benchmark::State &state, tAxle &a, int osRate)
{
    costCentres<NQ>(
        state, a,
        [&](tSuspKnC_IF &L, tSuspKnC_IF &R, long k) {
            steerInput(L, k);
            Calc(a.m, &L, &R, Dt);
        },
        [](auto *m) {
            Kin(m);
            benchmark::DoNotOptimize(m->L.WC.a);
        },
        [osRate](auto *m) {
            Dyn(m, Dt / osRate, m->dano);
            benchmark::DoNotOptimize(m->L.WC.a);
        },
        [&](const double *arg) {
            double v[40], d1[40], d2[40];
            for (int s = 0; s < 2; s++) {
                Car_SpV2DEvalKin(a.m->Side[s].KinMap, arg[s], arg[2], v, d1, d2);
                benchmark::DoNotOptimize(v);
            }
        });
}

// range(0): 1 steered, 0 unsteered; range(1): "OSRate"; range(2): 1 for the whole cycle, 0 for
// one sub-step of 1 ms / "OSRate".
void BM_DoubleWishbone_Calc(benchmark::State &state)
{
    const int osRate = static_cast<int>(state.range(1));
    tDw a(osRate, static_cast<int>(state.range(0)));
    if (!made(state, a.m, "DoubleWishbone_New failed")) return;
    steeredRoadRun<DoubleWishbone_Calc, DoubleWishbone_Calc_Step>(
        state, a, osRate, state.range(2) != 0, state.range(0) ? "steered " : "unsteered ");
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
    if (!made(state, a.m, "DoubleWishbone_New failed")) return;
    steeredCostCentres<DoubleWishbone_nQ, DoubleWishbone_Calc, Susp_DoubleWishbone_LEIF_MS_Kin_Calc,
                       Susp_DoubleWishbone_LEIF_MS_Dyn_Calc>(state, a, 3);
}
BENCHMARK(BM_DoubleWishbone_CostCentre)->DenseRange(0, 2);

// The Jacobian that New computes once (range(0): 1 steered), and the whole New with its start
// equilibrium and maps.
void BM_DoubleWishbone_Jacobian(benchmark::State &state)
{
    tDw a(3, static_cast<int>(state.range(0)));
    if (!made(state, a.m, "DoubleWishbone_New failed")) return;
    for (auto _ : state) {
        Susp_DoubleWishbone_LEIF_MS_Jacobi_Calc(a.m);
        benchmark::DoNotOptimize(a.m->JacQ_q);
    }
}
BENCHMARK(BM_DoubleWishbone_Jacobian)->ArgName("steered")->Arg(1)->Arg(0);

void BM_DoubleWishbone_New(benchmark::State &state)
{
    tAxleData d(doubleWishboneFront(), 3, static_cast<int>(state.range(0)));
    SimCore.State = SCState_Init;
    newAlone(state, d, DoubleWishbone_New, DoubleWishbone_Delete);
}
BENCHMARK(BM_DoubleWishbone_New)->ArgName("steered")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// ---- the double-wishbone axle on its subframe, steered over the rough road ----

struct tDwx : tRunAxle<tSuspDWExt, DoubleWishboneExtend_New, DoubleWishboneExtend_Delete> {
    explicit tDwx(int osRate) : tRunAxle(doubleWishboneSubframeFront(), osRate) {}
    double springL() const { return -m->L.Spring.Frc; }
    double springR() const { return -m->R.Spring.Frc; }
};

// range(0): "OSRate"; range(1): 1 for the whole cycle, 0 for one sub-step of 1 ms / "OSRate".
void BM_DoubleWishboneExtend_Calc(benchmark::State &state)
{
    const int osRate = static_cast<int>(state.range(0));
    tDwx a(osRate);
    if (!made(state, a.m, "DoubleWishboneExtend_New failed")) return;
    steeredRoadRun<DoubleWishboneExtend_Calc, DoubleWishboneExtend_Calc_Step>(
        state, a, osRate, state.range(1) != 0, "");
}
BENCHMARK(BM_DoubleWishboneExtend_Calc)
    ->ArgNames({"OSRate", "cycle"})
    ->Args({1, 1})
    ->Args({3, 1})
    ->Args({1, 0})
    ->Args({3, 0});

// The cost centres of its sub-step at its default one per ms: the kinematics, the dynamics with
// the solve, both maps.
void BM_DoubleWishboneExtend_CostCentre(benchmark::State &state)
{
    tDwx a(1);
    if (!made(state, a.m, "DoubleWishboneExtend_New failed")) return;
    steeredCostCentres<DoubleWishboneExtend_nQ, DoubleWishboneExtend_Calc,
                       Susp_DoubleWishboneExtend_LEIF_MS_Kin_Calc,
                       Susp_DoubleWishboneExtend_LEIF_MS_Dyn_Calc>(state, a, 1);
}
BENCHMARK(BM_DoubleWishboneExtend_CostCentre)->DenseRange(0, 2);

// The Jacobian that New computes once, and the whole New with its start equilibrium, its map
// solves and that Jacobian.
void BM_DoubleWishboneExtend_Jacobian(benchmark::State &state)
{
    tDwx a(1);
    if (!made(state, a.m, "DoubleWishboneExtend_New failed")) return;
    for (auto _ : state) {
        Susp_DoubleWishboneExtend_LEIF_MS_Jacobi_Calc(a.m);
        benchmark::DoNotOptimize(a.m->JacQ_q);
    }
}
BENCHMARK(BM_DoubleWishboneExtend_Jacobian);

void BM_DoubleWishboneExtend_New(benchmark::State &state)
{
    tAxleData d(doubleWishboneSubframeFront());
    SimCore.State = SCState_Init;
    newAlone(state, d, DoubleWishboneExtend_New, DoubleWishboneExtend_Delete);
}
BENCHMARK(BM_DoubleWishboneExtend_New)->Unit(benchmark::kMillisecond);

// ---- the McPherson axle and the one on its subframe in a bounce with steering ----

// One kind on its example axle: its place, New and records.
struct tAxleKind {
    tAxlePlace (*place)();
    void *(*make)(tInfo *, tSuspKnC_CfgIF *);
    void (*drop)(void *);
    int (*calc)(void *, tSuspKnC_IF *, tSuspKnC_IF *, double);
    void (*step)(void *, tSuspKnC_IF *, tSuspKnC_IF *, double, int);
    int (*rate)(const void *);
};
// The table's row of a kind of record tRec with its New, Delete, Calc and Calc_Step.
template <class tRec, auto New, auto Drop, auto Calc, auto Step>
constexpr tAxleKind kindOf(tAxlePlace (*place)())
{
    return {place,
            [](tInfo *i, tSuspKnC_CfgIF *c) -> void * { return New(i, c); },
            [](void *m) { Drop(static_cast<tRec *>(m)); },
            [](void *m, tSuspKnC_IF *l, tSuspKnC_IF *r, double dt) {
                return Calc(static_cast<tRec *>(m), l, r, dt);
            },
            [](void *m, tSuspKnC_IF *l, tSuspKnC_IF *r, double h, int last) {
                Step(static_cast<tRec *>(m), l, r, h, last);
            },
            [](const void *m) { return static_cast<const tRec *>(m)->OSRate.OSRate; }};
}
const tAxleKind Kinds[4] = {
    kindOf<tSuspMBS, McPherson_New, McPherson_Delete, McPherson_Calc, McPherson_Calc_Step>(
        [] { return mcPhersonFront(false); }),
    kindOf<tSuspMcPhExt, McPhersonExtend_New, McPhersonExtend_Delete, McPhersonExtend_Calc,
           McPhersonExtend_Calc_Step>(mcPhersonSubframeFront),
    kindOf<tSuspFourLinkExt, FourLinkExtend_New, FourLinkExtend_Delete, FourLinkExtend_Calc,
           FourLinkExtend_Calc_Step>(fourLinkSubframeRear),
    kindOf<tSuspFLMX, FourLinkModExtend_New, FourLinkModExtend_Delete, FourLinkModExtend_Calc,
           FourLinkModExtend_Calc_Step>(fourLinkModRear),
};

// The axle of kind k on the set-up; what New made stays with it.
struct tKindAxle : tAxleData {
    const tAxleKind *k;
    const char *file;
    void *m = nullptr;
    explicit tKindAxle(int kind) : tAxleData(Kinds[kind].place()), k(&Kinds[kind])
    {
        file = k->place().file;
    }
    bool make()
    {
        m = k->make(inf, &cfg);
        return m != nullptr;
    }
    void drop()
    {
        k->drop(m);
        m = nullptr;
    }
    ~tKindAxle()
    {
        if (m != nullptr) drop();
    }
};

void BM_AxleNew(benchmark::State &state)
{
    tKindAxle a(static_cast<int>(state.range(0)));
    DDictCleanup();
    for (auto _ : state) {
        DDictInit();
        if (!a.make()) {
            state.SkipWithError("the axle was not made");
            break;
        }
        state.PauseTiming();
        a.drop();
        DDictCleanup();
        LogEmpty();
        state.ResumeTiming();
    }
    DDictInit();
    state.SetLabel(a.file);
}
BENCHMARK(BM_AxleNew)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AxleNew)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AxleNew)->Arg(3)->Unit(benchmark::kMillisecond)->Iterations(3);

// Inputs of one cycle: a bounce of 2 cm at 2 Hz with steering and a braking load.
void steeredBounceInput(tSuspKnC_IF &L, tSuspKnC_IF &R, int n)
{
    const double t = 0.001 * n, w = 2 * M_PI * 2;
    L = tSuspKnC_IF{};
    R = tSuspKnC_IF{};
    L.qComp = 0.02 * std::sin(w * t);
    L.qpComp = 0.02 * w * std::cos(w * t);
    R.qComp = -L.qComp;
    R.qpComp = -L.qpComp;
    L.qSteer = 0.005 * std::sin(0.5 * w * t);
    L.Frc2WC[0] = R.Frc2WC[0] = -1500;
}

void kindCycle(benchmark::State &state, bool subStep)
{
    tKindAxle a(static_cast<int>(state.range(0)));
    if (!a.make()) {
        state.SkipWithError("the axle was not made");
        return;
    }
    const int rate = a.k->rate(a.m);
    tSuspKnC_IF L, R;
    int n = 0;
    countBegin();
    for (auto _ : state) {
        steeredBounceInput(L, R, n++ % 1000);
        if (subStep)
            a.k->step(a.m, &L, &R, 0.001 / rate, 1);
        else
            a.k->calc(a.m, &L, &R, 0.001);
        benchmark::DoNotOptimize(L.Kin[2]);
    }
    countEnd(state, n);
    state.counters["substeps"] = rate;
    state.SetLabel(a.file);
}

void BM_AxleSubStep(benchmark::State &state)
{
    kindCycle(state, true);
}
BENCHMARK(BM_AxleSubStep)->Arg(0)->Arg(1);
BENCHMARK(BM_AxleSubStep)->Arg(2);
BENCHMARK(BM_AxleSubStep)->Arg(3);

void BM_AxleCalcDyn(benchmark::State &state)
{
    kindCycle(state, false);
}
BENCHMARK(BM_AxleCalcDyn)->Arg(0)->Arg(1);
BENCHMARK(BM_AxleCalcDyn)->Arg(2);
BENCHMARK(BM_AxleCalcDyn)->Arg(3);

// The modified four-link axle's Dyn cycle with its count held at range(0) sub-steps: the 8 its
// set-up search finds and the 7 it settles at in AxleFourLinkMod (held at the 6 its cycle tries
// once, the bounce grows unstable).
void BM_FourLinkModExtend_CalcAtCount(benchmark::State &state)
{
    tKindAxle a(3);
    if (!a.make()) {
        state.SkipWithError("the axle was not made");
        return;
    }
    auto *m = static_cast<tSuspFLMX *>(a.m);
    m->OSRate.Active = 0;
    m->OSRate.OSRate = static_cast<int>(state.range(0));
    tSuspKnC_IF L, R;
    int n = 0;
    countBegin();
    for (auto _ : state) {
        steeredBounceInput(L, R, n++ % 1000);
        FourLinkModExtend_Calc(m, &L, &R, 0.001);
        benchmark::DoNotOptimize(L.Kin[2]);
    }
    countEnd(state, n);
    state.counters["substeps"] = m->OSRate.OSRate;
    state.SetLabel(a.file);
}
BENCHMARK(BM_FourLinkModExtend_CalcAtCount)->Arg(7)->Arg(8);

// The subframe axle's bushing Jacobian that New evaluates once at the design position.
void BM_McPhersonExtend_Jacobian(benchmark::State &state)
{
    tKindAxle a(1);
    if (!a.make()) {
        state.SkipWithError("the axle was not made");
        return;
    }
    tSuspMcPhExt *m = static_cast<tSuspMcPhExt *>(a.m);
    for (auto _ : state) {
        Susp_McPhersonExtend_LEIF_MS_Jacobi_Calc(m);
        benchmark::DoNotOptimize(m->JacQ_q[0]);
    }
    state.SetLabel(a.file);
}
BENCHMARK(BM_McPhersonExtend_Jacobian);

// The subframe axle made with range(0) sub-steps per ms in place of the example's default, one
// 1 ms cycle of the Dyn path in the steered bounce: the default two against the eight it needed
// before its bushing Jacobian.
void BM_McPhersonExtend_CalcAtRate(benchmark::State &state)
{
    tAxleData d(mcPhersonSubframeFront(), static_cast<int>(state.range(0)));
    tSuspMcPhExt *m = McPhersonExtend_New(d.inf, &d.cfg);
    if (!made(state, m, "the axle was not made")) return;
    tSuspKnC_IF L, R;
    int n = 0;
    countBegin();
    for (auto _ : state) {
        steeredBounceInput(L, R, n++ % 1000);
        McPhersonExtend_Calc(m, &L, &R, 0.001);
        benchmark::DoNotOptimize(L.Kin[2]);
    }
    countEnd(state, n);
    state.counters["substeps"] = m->OSRate.OSRate;
    McPhersonExtend_Delete(m);
}
BENCHMARK(BM_McPhersonExtend_CalcAtRate)->Arg(2)->Arg(8);

// The cost centres of the subframe axle's sub-step of 0.5 ms at the states of the steered
// bounce: 0 the kinematics of the description, 1 its dynamics (the 41 by 41 system with the
// bushing Jacobian and its solve), 2 the whole sub-step (besides these the sixteen bushings,
// the strut's and the stabilizer's forces and the outputs).
void BM_McPhersonExtend_CostCentre(benchmark::State &state)
{
    tKindAxle a(1);
    if (!a.make()) {
        state.SkipWithError("the axle was not made");
        return;
    }
    tSuspMcPhExt *m = static_cast<tSuspMcPhExt *>(a.m);
    constexpr int N = McPhersonExtend_nQ, NStates = 256;
    static double q[NStates][N], qp[NStates][N];
    static tSuspKnC_IF in[NStates][2];
    for (int k = 0; k < NStates; k++) {
        steeredBounceInput(in[k][0], in[k][1], 4 * k);
        tSuspKnC_IF L = in[k][0], R = in[k][1];
        McPhersonExtend_Calc(m, &L, &R, 0.001);
        for (int i = 0; i < N; i++) {
            q[k][i] = *m->qPtr[i];
            qp[k][i] = *m->qpPtr[i];
        }
    }
    const int part = static_cast<int>(state.range(0));
    const double h = 0.001 / m->OSRate.OSRate;
    long k = 0;
    countBegin();
    for (auto _ : state) {
        const int j = static_cast<int>(k++ % NStates);
        for (int i = 0; i < N; i++) {
            *m->qPtr[i] = q[j][i];
            *m->qpPtr[i] = qp[j][i];
        }
        if (part == 0) {
            Susp_McPhersonExtend_LEIF_MS_Kin_Calc(m);
        } else if (part == 1) {
            Susp_McPhersonExtend_LEIF_MS_Dyn_Calc(m, h, m->dano);
        } else {
            tSuspKnC_IF L = in[j][0], R = in[j][1];
            McPhersonExtend_Calc_Step(m, &L, &R, h, 1);
        }
        benchmark::DoNotOptimize(m->b[0]);
    }
    countEnd(state, k);
    static const char *const Names[3] = {"kinematics", "dynamics and solve", "whole sub-step"};
    state.SetLabel(Names[part]);
}
BENCHMARK(BM_McPhersonExtend_CostCentre)->DenseRange(0, 2);

// The subframe four-link axle's New: its residual evaluations (the start solution's and the map
// solves' over both compressions) per New, and the sub-step's cost centres at 256 states of the
// bounce: 0 the kinematics, 1 the fourteen bushings, 2 the dynamics with the solve.
void BM_FourLinkExtend_NewSolves(benchmark::State &state)
{
    tKindAxle a(2);
    DDictCleanup();
    long solves = 0, n = 0;
    for (auto _ : state) {
        DDictInit();
        if (!a.make()) {
            state.SkipWithError("the axle was not made");
            break;
        }
        state.PauseTiming();
        solves += static_cast<tSuspFourLinkExt *>(a.m)->nIterationTot;
        n++;
        a.drop();
        DDictCleanup();
        LogEmpty();
        state.ResumeTiming();
    }
    DDictInit();
    state.counters["residuals"] = n > 0 ? double(solves) / n : 0.0;
    state.SetLabel(a.file);
}
BENCHMARK(BM_FourLinkExtend_NewSolves)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FourLinkExtend_CostCentre(benchmark::State &state)
{
    tKindAxle a(2);
    if (!a.make()) {
        state.SkipWithError("the axle was not made");
        return;
    }
    auto *m = static_cast<tSuspFourLinkExt *>(a.m);
    constexpr int NStates = 256, NQ = FourLinkExtend_nQ;
    static double q[NStates][NQ], qp[NStates][NQ];
    tSuspKnC_IF L, R;
    for (int k = 0; k < NStates; k++) {
        steeredBounceInput(L, R, 4 * k);
        FourLinkExtend_Calc(m, &L, &R, 0.001);
        for (int i = 0; i < NQ; i++) {
            q[k][i] = *m->qPtr[i];
            qp[k][i] = *m->qpPtr[i];
        }
    }
    const int part = static_cast<int>(state.range(0));
    const double h = 0.001 / m->OSRate.OSRate;
    tBushing *bush[14] = {&m->L.H.WishLow.Bush2Vhcl, &m->R.H.WishLow.Bush2Vhcl,
                          &m->L.H.WishUpp.Bush2Vhcl, &m->R.H.WishUpp.Bush2Vhcl,
                          &m->L.H.StrRod.Bush2Vhcl,  &m->R.H.StrRod.Bush2Vhcl,
                          &m->L.H.TrlArm.Bush2Vhcl,  &m->R.H.TrlArm.Bush2Vhcl,
                          &m->L.BushSubF,            &m->R.BushSubF,
                          &m->L.BushSubR,            &m->R.BushSubR,
                          &m->L.H.StbLink.Bush,      &m->R.H.StbLink.Bush};
    const tMBSMarker *e1[14] = {&m->L.H.WishLow.WishLow2Vhcl, &m->R.H.WishLow.WishLow2Vhcl,
                                &m->L.H.WishUpp.Link2Vhcl,    &m->R.H.WishUpp.Link2Vhcl,
                                &m->L.H.StrRod.Link2Vhcl,     &m->R.H.StrRod.Link2Vhcl,
                                &m->L.H.TrlArm.TrlArm2Vhcl,   &m->R.H.TrlArm.TrlArm2Vhcl,
                                &m->L.SubF2Vhcl,              &m->R.SubF2Vhcl,
                                &m->L.SubR2Vhcl,              &m->R.SubR2Vhcl,
                                &m->L.H.StbLink.StLink,       &m->R.H.StbLink.StLink};
    const tMBSMarker *e2[14] = {&m->L.H.Vhcl2WishLow, &m->R.H.Vhcl2WishLow, &m->L.H.Vhcl2WishUpp,
                                &m->R.H.Vhcl2WishUpp, &m->L.H.Vhcl2StrRod,  &m->R.H.Vhcl2StrRod,
                                &m->L.H.Vhcl2TrlArm,  &m->R.H.Vhcl2TrlArm,  &m->L.Vhcl2SubF,
                                &m->R.Vhcl2SubF,      &m->L.Vhcl2SubR,      &m->R.Vhcl2SubR,
                                &m->L.H.WC.Carrier2StLink, &m->R.H.WC.Carrier2StLink};
    long k = 0;
    countBegin();
    for (auto _ : state) {
        const int j = static_cast<int>(k++ % NStates);
        for (int i = 0; i < NQ; i++) {
            *m->qPtr[i] = q[j][i];
            *m->qpPtr[i] = qp[j][i];
        }
        if (part == 0) {
            Susp_FourLinkExtend_LEIF_MS_Kin_Calc(m);
        } else if (part == 1) {
            for (int b = 0; b < 14; b++) Bushing_Calc(bush[b], e1[b], e2[b], h);
        } else {
            Susp_FourLinkExtend_LEIF_MS_Dyn_Calc(m, h, m->dano);
        }
        benchmark::DoNotOptimize(*m->qppPtr[0]);
    }
    countEnd(state, k);
    static const char *const Names[3] = {"kinematics", "fourteen bushings", "dynamics and solve"};
    state.SetLabel(Names[part]);
}
BENCHMARK(BM_FourLinkExtend_CostCentre)->DenseRange(0, 2);

// ---- the force-coupled McPherson axle ----

// A force-coupled kind made before the run (its "Integrator" line set where integrator is
// given), then running with the body moving along at 20 m/s.
template <class tRec, tRec *(*Make)(tInfo *, tSuspKnC_CfgIF *), void (*Drop)(tRec *)>
struct tFrcCplAxle : tAxleData {
    tRec *m = nullptr;
    tSuspKnC_IF L{}, R{};
    explicit tFrcCplAxle(const tAxlePlace &s, const char *integrator = nullptr) : tAxleData(s)
    {
        if (integrator != nullptr) {
            std::string text = fileText(s.file);
            const std::string from = "Integrator = LEIF\n";
            const size_t at = text.find(from);
            if (at != std::string::npos)
                text.replace(at, from.size(), std::string("Integrator = ") + integrator + "\n");
            InfoDelete(inf);
            inf = read(text);
        }
        SimCore.State = SCState_Idle;
        m = Make(inf, &cfg);
        for (int i = 0; i < 3; i++) L.FrcCpl.AF.Tr2Fr0[i][i] = 1.0;
        L.FrcCpl.AF.v_0[0] = 20.0;
        L.FrcSpring = R.FrcSpring = 3000;
        SimCore.State = SCState_Simulate;
    }
    ~tFrcCplAxle() { Drop(m); }
    // The body's motion and the rack of cycle k.
    void steerInput(int k)
    {
        L.FrcCpl.AF.t_0[0] = 20.0 * 0.001 * k;
        L.qSteer = 0.005 * std::sin(0.002 * k);
        L.qpSteer = 0.01 * std::cos(0.002 * k);
    }
};

struct tFrcCpl : tFrcCplAxle<tSuspMcPhFrcCpl, McPhFrcCpl_New, McPhFrcCpl_Delete> {
    tFrcCpl() : tFrcCplAxle(mcPhersonFrcCplFront()) {}
    void input(int k) { steerInput(k); }
};

void BM_McPhFrcCpl_Calc(benchmark::State &st)
{
    tFrcCpl b;
    if (!made(st, b.m, "the axle was not built")) return;
    b.m->JacobiOversampling = static_cast<int>(st.range(0));
    int k = 0;
    for (auto _ : st) {
        b.input(k++);
        benchmark::DoNotOptimize(McPhFrcCpl_Calc(b.m, &b.L, &b.R, 0.001));
    }
    st.counters["OSRate"] = b.m->OSRate.OSRate;
}
BENCHMARK(BM_McPhFrcCpl_Calc)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_McPhFrcCpl_SubStep(benchmark::State &st)
{
    tFrcCpl b;
    if (!made(st, b.m, "the axle was not built")) return;
    b.input(0);
    McPhFrcCpl_Calc(b.m, &b.L, &b.R, 0.001);
    for (auto _ : st) McPhFrcCpl_Calc_Step(b.m, &b.L, &b.R, 0.00025, 0, 1);
}
BENCHMARK(BM_McPhFrcCpl_SubStep)->Unit(benchmark::kMicrosecond);

void BM_McPhFrcCpl_Jacobi(benchmark::State &st)
{
    tFrcCpl b;
    if (!made(st, b.m, "the axle was not built")) return;
    for (auto _ : st) Susp_McPherson_FrcCpl_LEIF_MS_Jacobi_Calc(b.m);
}
BENCHMARK(BM_McPhFrcCpl_Jacobi)->Unit(benchmark::kMicrosecond);

void BM_FourLinkFrcCpl_Equations(benchmark::State &st)
{
    flfctest::tFcAxle a = flfctest::makeFcAxle();
    tSuspFourLinkFrcCpl *m = a.m.get();
    const double r[3] = {0.01, -0.02, 0.3}, rv[3] = {0.05, 0.1, 0.2}, v[3] = {20, 0.5, 0.1};
    for (int k = 0; k < 3; k++) {
        m->AF.r_zyx[k] = r[k];
        m->AF.rv_zyx[k] = rv[k];
        m->AF.v_0[k] = v[k];
    }
    for (int i = 0; i < FourLinkFc_nQ; i++) {
        *m->qPtr[i] = 0.001 * ((i * 7) % 11 - 5);
        *m->qpPtr[i] = 0.02 * ((i * 5) % 9 - 4);
    }
    Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);
    Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
    const int what = static_cast<int>(st.range(0));
    const double dt = 0.00025;
    for (auto _ : st) {
        if (what != 0) Susp_FourLink_FrcCpl_LEIF_MS_Kin_Calc(m);
        if (what == 0 || what == 2) Susp_FourLink_FrcCpl_LEIF_MS_Jacobi_Calc(m);
        if (what != 0) Susp_FourLink_FrcCpl_LEIF_MS_Dyn_Calc(m, dt, what == 3 ? 0 : 0.5, what == 3 ? 0 : 0.5);
        benchmark::DoNotOptimize(m->b[0]);
    }
}
BENCHMARK(BM_FourLinkFrcCpl_Equations)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// ---- the force-coupled four-link axle ----

// Made before the run under the integrator named, then running with the body moving along.
struct tFLFrcCpl : tFrcCplAxle<tSuspFourLinkFrcCpl, FourLinkFrcCpl_New, FourLinkFrcCpl_Delete> {
    explicit tFLFrcCpl(const char *integrator) : tFrcCplAxle(fourLinkFrcCplRear(), integrator) {}
    void input(int k)
    {
        L.FrcCpl.AF.t_0[0] = 20.0 * 0.001 * k;
        L.qComp = 0.01 * std::sin(2 * M_PI * 1.5 * 0.001 * k);
        L.qpComp = 0.01 * 2 * M_PI * 1.5 * std::cos(2 * M_PI * 1.5 * 0.001 * k);
        R.qComp = -L.qComp;
        R.qpComp = -L.qpComp;
    }
};

void BM_FourLinkFrcCpl_Calc(benchmark::State &st)
{
    tFLFrcCpl b(st.range(0) == 0 ? "LEIF" : "EE");
    if (!made(st, b.m, "the axle was not built")) return;
    int k = 0;
    countBegin();
    for (auto _ : st) {
        b.input(k++);
        benchmark::DoNotOptimize(FourLinkFrcCpl_Calc(b.m, &b.L, &b.R, 0.001));
    }
    countEnd(st, k);
    if (!finite(b.m)) st.SkipWithError("the axle diverged");
    st.counters["OSRate"] = b.m->OSRate.OSRate;
}
BENCHMARK(BM_FourLinkFrcCpl_Calc)->ArgName("EE")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// New alone, its clean-up untimed; "Evaluations": the residual evaluations of its solves.
void BM_FourLinkFrcCpl_New(benchmark::State &st)
{
    tAxleData d(fourLinkFrcCplRear());
    int evals = 0;
    for (auto _ : st) {
        SimCore.State = SCState_Idle;
        tSuspFourLinkFrcCpl *m = FourLinkFrcCpl_New(d.inf, &d.cfg);
        st.PauseTiming();
        if (m == nullptr)
            st.SkipWithError("the axle was not built");
        else
            evals = m->nIterationTot;
        FourLinkFrcCpl_Delete(m);
        DDictCleanup();
        DDictInit();
        st.ResumeTiming();
    }
    st.counters["Evaluations"] = evals;
}
BENCHMARK(BM_FourLinkFrcCpl_New)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- the force-coupled double-wishbone axle ----

struct tDWFrcCpl : tFrcCplAxle<tSuspDWFrcCpl, DWFrcCpl_New, DWFrcCpl_Delete> {
    tDWFrcCpl() : tFrcCplAxle(doubleWishboneFrcCplFront()) {}
    void input(int k) { steerInput(k); }
};

void BM_DWFrcCpl_Calc(benchmark::State &st)
{
    tDWFrcCpl b;
    if (!made(st, b.m, "the axle was not built")) return;
    if (st.range(0) == 2) {
        // What "Integrator" "EE" sets at New: the cycle reads nothing else of it.
        b.m->Integrator = 0;
        b.m->OSRate.OSRate = 8;
    } else {
        b.m->JacobiOversampling = static_cast<int>(st.range(0));
    }
    int k = 0;
    for (auto _ : st) {
        b.input(k++);
        benchmark::DoNotOptimize(DWFrcCpl_Calc(b.m, &b.L, &b.R, 0.001));
    }
    st.counters["OSRate"] = b.m->OSRate.OSRate;
}
BENCHMARK(BM_DWFrcCpl_Calc)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_DWFrcCpl_Jacobi(benchmark::State &st)
{
    tDWFrcCpl b;
    if (!made(st, b.m, "the axle was not built")) return;
    for (auto _ : st) Susp_DoubleWishbone_FrcCpl_LEIF_MS_Jacobi_Calc(b.m);
}
BENCHMARK(BM_DWFrcCpl_Jacobi)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
