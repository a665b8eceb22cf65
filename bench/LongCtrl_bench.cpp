// The longitudinal assistance controllers per cycle of the vehicle-control chain: the
// acceleration control with its built-in cruise control and the emergency brake with its
// collision warning, each without a target (range 0) and behind a car the sensor reports
// (range 1: 25 m ahead closing at 2 m/s; the emergency brake braking for it). The sensors' hook
// is a stand-in that copies fixed records, so the figures are those of the controllers and
// their pedal law; allocs_per_cycle counts the calls of operator new, malloc, calloc and realloc.
#include "driver/maneuver/AccelCtrl.h"
#include "driver/maneuver/GenLongCtrl.h"
#include "driver/maneuver/LongCtrlSensorIF.h"

#include "bench/BenchCAllocs.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

tLongCtrlRelvTgt Tgt{};
bool HasTarget = false;

int findSensor(const char *name)
{
    return std::strcmp(name, "Front") == 0 ? 0 : -1;
}
int mountPos(int, double pos[3])
{
    pos[0] = 4.75, pos[1] = 0, pos[2] = 0.5;
    return 0;
}
int relvTgt(int, tLongCtrlRelvTgt *tgt)
{
    *tgt = HasTarget ? Tgt : tLongCtrlRelvTgt{-1, 0, 0.0, 0.0, Tgt.TimeStamp};
    return 0;
}
int trfObj(int objId, tLongCtrlTrfObj *obj)
{
    if (!HasTarget || objId != Tgt.ObjId) return -1;
    *obj = tLongCtrlTrfObj{Vehicle.v + Tgt.dv_p, -0.5};
    return 0;
}

// The globals the controllers read, set for the run and given back after it.
struct Rig {
    tSimCore savedCore = SimCore;
    tVehicle savedVehicle = Vehicle;
    tVehicleControl savedVC = VehicleControl;
    tLongCtrlSensors savedHook = LongCtrl_Sensors;
    tInfo *inf = InfoNew();
    explicit Rig(bool target)
    {
        SimCore.State = SCState_Simulate;
        SimCore.Time = 0;
        Vehicle.v = 20;
        Vehicle.PoI.ax_1 = -0.3;
        Vehicle.Cfg.OuterSkin[3] = 4.75;
        LongCtrl_Sensors = {findSensor, mountPos, relvTgt, trfObj};
        HasTarget = target;
        Tgt = tLongCtrlRelvTgt{7, 1, 25, -2, 0};
        InfoSetStr(inf, "AccelCtrl.ACC.RefObjectSensorName", "Front");
        InfoSetStr(inf, "AccelCtrl.ACC.DesrSpd", "25");
        InfoSetStr(inf, "AEB.RefObjectSensorName", "Front");
        InfoSetStr(inf, "AEB.dist_min", "30"); // the target 25 m ahead: braking throughout
    }
    ~Rig()
    {
        InfoDelete(inf);
        LongCtrl_Sensors = savedHook;
        VehicleControl = savedVC;
        Vehicle = savedVehicle;
        SimCore = savedCore;
    }
    // One cycle's time step and the sensor's time stamp every 40 ms.
    void step()
    {
        SimCore.Time += 0.001;
        if (static_cast<long>(SimCore.Time * 1000 + 0.5) % 40 == 0) Tgt.TimeStamp = SimCore.Time;
        VehicleControl.Gas = 0.2, VehicleControl.Brake = 0; // the maneuver layer's pedals
    }
};

void countersEnd(benchmark::State &state, long cycles)
{
    TestCountAllocs = false;
    CountCAllocs = false;
    state.counters["allocs_per_cycle"] =
        cycles > 0 ? static_cast<double>(TestAllocs.load() + CAllocs.load()) / cycles : 0;
    state.counters["Gas"] = VehicleControl.Gas;
    state.counters["Brake"] = VehicleControl.Brake;
}

void countersBegin()
{
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
}

void BM_AccelCtrl_Cycle(benchmark::State &state)
{
    Rig rig(state.range(0) != 0);
    void *h = AccelCtrl_New(rig.inf, "AccelCtrl");
    if (h == nullptr) {
        state.SkipWithError("AccelCtrl_New");
        return;
    }
    long cycles = 0;
    countersBegin();
    for (auto _ : state) {
        rig.step();
        AccelCtrl_Calc(h, 0.001);
        benchmark::DoNotOptimize(VehicleControl);
        cycles++;
    }
    countersEnd(state, cycles);
    state.counters["DesiredAx"] = AccelCtrl.DesiredAx;
    AccelCtrl_Delete(h);
}
BENCHMARK(BM_AccelCtrl_Cycle)->Arg(0)->Arg(1);

void BM_GenLongCtrl_Cycle(benchmark::State &state)
{
    Rig rig(state.range(0) != 0);
    tGenLongCtrl *g = GenLongCtrl_New(rig.inf, "GenLongCtrl");
    if (g == nullptr) {
        state.SkipWithError("GenLongCtrl_New");
        return;
    }
    long cycles = 0;
    countersBegin();
    for (auto _ : state) {
        rig.step();
        GenLongCtrl_Calc(g, 0.001);
        benchmark::DoNotOptimize(VehicleControl);
        cycles++;
    }
    countersEnd(state, cycles);
    state.counters["AEB_IsActive"] = g->AEB_IsActive;
    state.counters["WarnLevel"] = g->WarnLevel;
    GenLongCtrl_Delete(g);
}
BENCHMARK(BM_GenLongCtrl_Cycle)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
