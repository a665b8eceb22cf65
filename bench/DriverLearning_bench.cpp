// Driver-model library, learning: the per-cycle cost of the learning procedures. The manual
// stand-in car of the test rig (five gears, an engine governed at 600 rad/s) learns its vehicle
// limits and controller dynamics from standstill under the longitudinal procedure (pedals,
// gears, identification, power map, the critical-situation watch in the ramp runs), one
// accepted 10 ms cycle per iteration; the run starts anew when it reaches the preview tuning.
// Beside it the critical-situation watch alone on a straight ramp run and the lateral ramp
// steering. Counters: learning runs begun, phases passed.
#include "driver/qordrv/qordriver_Internal.h"
#include "tests/driver/qordrv/QORDrvCar_TestUtil.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

int quiet(int, const char *, ...) { return 0; }

struct Learner {
    tQORDrvDr *drv = nullptr;
    tQORDrv *d = nullptr;
    QORDrvTestCarPT car;
    double t = 0;
    int phases = 0;

    Learner() { begin(); }
    ~Learner()
    {
        if (drv) QORDrv_Finish(drv);
    }
    // a run cut short is no unfinished learning here
    void finish()
    {
        d->LearnPhase = 999;
        QORDrv_Finish(drv);
        drv = nullptr;
    }
    void begin()
    {
        if (drv) finish();
        drv = QORDrv_New();
        d = qorDrv(drv);
        tQORDrvParam p;
        QORDrv_SetParamDefaults(&p);
        car = QORDrvTestCarPT();
        p.nFGears = 5;
        for (int g = 1; g <= 5; g++) p.iFGear[g] = car.iF[g];
        p.iDiff = car.iDiff;
        p.rWheel = car.r;
        p.GearBoxKind = 1;
        p.Knowl.Vhcl.Mass = 1500;
        p.Knowl.Vhcl.LenFront = 1.2;
        p.Knowl.Vhcl.LenRear = 1.5;
        p.Adapt.VehicleLimits = p.Adapt.ControllerDyn = 1;
        QORDrv_ParamSet(drv, &p);
        d->t = d->tLastEval = d->tLastAcc = 0;
        d->dt = 0.01;
        d->rdt = 100;
        QORDrv_LongDynInit(drv);
        d->ManualShift = 1;
        qorDrv_LearnSetUp(d);
        d->Prm.Adapt.nFGears = d->Prm.nFGears;
        d->ErrInd = 0;
        d->LearnPhase = 1;
        d->Learn.tPhaseStart = t = 0;
    }
    // One accepted cycle of the procedure and the stand-in car.
    void cycle()
    {
        auto &W = d->Learn;
        // in place of the lateral procedure's ramp steering: each test ends after 2 s
        const bool runs = d->LearnPhase == 410 || d->LearnPhase == 420;
        if (runs && W.LPhaseStep == 2 && t - W.tPhaseStart > 2) W.LPhaseStep = 3;
        if ((runs && W.LPhaseStep == 4) || d->LearnPhase == 510) W.SteerBack = 99;
        const double m = car.mass, ax = car.a, g = 9.81;
        d->Dr.FzC[0] = d->Dr.FzC[1] = m * (g * 1.5 - ax * 0.5) / 2.7 / 2;
        d->Dr.FzC[2] = d->Dr.FzC[3] = m * (g * 1.2 + ax * 0.5) / 2.7 / 2;
        d->Dr.Slip[2] = d->Dr.Slip[3] = std::max(0.0, 0.01 * ax);
        const int phase0 = d->LearnPhase;
        d->tLastAcc = d->tLastEval;
        t += 0.01;
        d->t = d->Dr.t = d->tLastEval = t;
        d->dt = 0.01;
        d->rdt = 100;
        d->Accepted = 1;
        d->Learn.tAero += 0.01;
        d->vact = d->Dr.vx = d->AS.vx_l = car.v;
        d->Dr.ax = d->AS.ax_l = d->AS.ax = ax;
        d->AS.aAbs = std::fabs(ax);
        d->Dr.nEngine = car.n;
        QORDrv_LearnProcLod_DecSHift(drv);
        if (d->LearnPhase != phase0) phases++;
        car.stepPT(0, car.n > 600 ? 0 : d->Gas, d->Brake, d->Clutch, d->Long.GearNo, 0.01);
    }
};

void LearnLongPerCycle(benchmark::State &state)
{
    QORDrv_LogInitExtern(quiet);
    Learner l;
    int runs = 1;
    for (auto _ : state) {
        l.cycle();
        if (l.d->LearnPhase >= 600 || l.t > 3000) {
            state.PauseTiming();
            l.begin();
            runs++;
            state.ResumeTiming();
        }
    }
    state.counters["runs"] = runs;
    state.counters["phases"] = l.phases;
    l.finish();
    QORDrv_LogDelete();
}
BENCHMARK(LearnLongPerCycle);

// The ramp steering of gear 3 at 15 m/s straight ahead (phase 410, step 2), 10 ms cycles, the
// ramp started again every 25 s: the watch finds nothing; the lateral procedure steers the ramp
// (with no lateral answer of the stand-in it soon holds, steers back and waits, as it does).
struct RampRun {
    tQORDrvDr *drv = QORDrv_New();
    tQORDrv *d = qorDrv(drv);
    RampRun()
    {
        tQORDrvParam p;
        QORDrv_SetParamDefaults(&p);
        p.Adapt.VehicleLimits = 1;
        p.GearBoxKind = 1;
        p.Knowl.Learn.nEngineIdle = 80;
        p.Knowl.Learn.axAccG2 = 2;
        p.Lat.StWhlAngleMax = 7;
        p.nFGears = p.Adapt.nFGears = 4;
        const double vn[] = {0, 5, 9, 13, 18};
        for (int g = 1; g <= 4; g++) {
            p.Knowl.Learn.vnEng05[g] = vn[g];
            p.Knowl.Learn.ayMax[g] = 6;
        }
        QORDrv_ParamSet(drv, &p);
        d->t = d->tLastEval = d->tLastAcc = 0;
        d->dt = 0.01;
        d->rdt = 100;
        QORDrv_LongDynInit(drv);
        d->LearnPhase = 410;
        d->Learn.LPhaseStep = 2;
        d->Learn.Gear = 3;
        d->Learn.SteerBack = 99;
        d->LearnLat.RampAmp = 3; // up to 3 rad at the wheel over the ramp
        d->GearNo = 3;
        tQORDrvDr &in = *drv;
        in.vx = d->vact = d->AS.vx_l = 15;
        in.nEngine = 300;
        for (double &f : in.FzC) f = 3000;
    }
    ~RampRun()
    {
        if (drv) QORDrv_Finish(drv);
    }
    void finish()
    {
        d->LearnPhase = 999;
        QORDrv_Finish(drv);
        drv = nullptr;
    }
    void next()
    {
        d->t += 0.01;
        d->dt = 0.01;
        d->rdt = 100;
        d->Accepted = 1;
        d->Learn.LPhaseStep = 2; // the ramp goes on, started again after its 25 s
        if (++n % 2500 == 0) d->Learn.tLatStart = d->t;
    }
    long n = 0;
};

void LearnCritSitWatchPerCycle(benchmark::State &state)
{
    QORDrv_LogInitExtern(quiet);
    RampRun r;
    for (auto _ : state) {
        r.next();
        QORDrv_LearnProcCritSit(r.drv);
        benchmark::DoNotOptimize(r.d->Learn.kritflag);
    }
    if (r.d->Learn.kritflag != 0) state.SkipWithError("a critical situation was found");
    r.finish();
    QORDrv_LogDelete();
}
BENCHMARK(LearnCritSitWatchPerCycle);

void LearnLatRampPerCycle(benchmark::State &state)
{
    QORDrv_LogInitExtern(quiet);
    RampRun r;
    for (auto _ : state) {
        r.next();
        QORDrv_LearnProcLat(r.d);
        benchmark::DoNotOptimize(r.d->StWhl[0]);
    }
    state.counters["phase"] = r.d->LearnPhase;
    r.finish();
    QORDrv_LogDelete();
}
BENCHMARK(LearnLatRampPerCycle);

} // namespace

BENCHMARK_MAIN();
