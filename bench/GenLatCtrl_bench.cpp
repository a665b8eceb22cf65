// One cycle of the lane keeping and lane departure warning GenLatCtrl at 72 km/h on a stand-in
// for the line and road sensors (tests/driver/maneuver/LatCtrlStandIn_TestUtil.h): with lines
// (a lane pair of six lines per side, the car weaving through its lane, the LKAS acting) and
// without (the lane lost, the controller letting go). items_per_second counts cycles;
// allocs_per_cycle counts the calls of operator new, malloc, calloc and realloc per cycle.
#include "driver/maneuver/GenLatCtrl.h"

#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/driver/maneuver/LatCtrlStandIn_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/BenchCAllocs.h"

namespace {

constexpr double Dt = 0.001; // [s]

int quiet(int, const char *, int)
{
    return 1;
}

void BM_GenLatCtrlCalc(benchmark::State &state)
{
    const bool withLines = state.range(0) != 0;
    LogOutputHook = quiet;
    DDictInit();
    LatCtrlStandIn sensors;
    sensors.install();
    const tVehicle vehicle0 = Vehicle;
    const double skin[6] = {-1.0, 0.9, 0.0, 3.5, -0.9, 1.5};
    for (int i = 0; i < 6; i++) Vehicle.Cfg.OuterSkin[i] = skin[i];
    for (tVhclCfgWheel &w : Vehicle.Cfg.Wheel) w.NomWidth = 0.2;
    Vehicle.ModelKind = VhclKind_Car;
    Vehicle.v = 20;
    SimCore.VhclClass = VhclClass_Car;
    SimCore.State = SCState_Simulate;
    tInfo *inf = InfoNew();
    tGenLatCtrl *lc = GenLatCtrl_New(inf, "VehicleControl.0.Kind");
    if (lc == nullptr) {
        state.SkipWithError("the controller could not be made");
    } else {
        GenLatCtrl_DeclQuants(lc);
        // Yellow lines first on each side, so that the search runs past them to the white ones.
        for (int k = 0; k < 6; k++) {
            LatCtrlStandIn::Left.push_back(k < 3 ? LatCtrlStandIn::yellow(1.5 + k)
                                                 : LatCtrlStandIn::white(1.7 + k));
            LatCtrlStandIn::Right.push_back(k < 3 ? LatCtrlStandIn::yellow(-1.6 - k)
                                                  : LatCtrlStandIn::white(-1.8 - k));
        }
        if (!withLines) LatCtrlStandIn::Right.clear();
        long cycles = 0, active = 0;
        TestAllocs = 0;
        CAllocs = 0;
        for (auto _ : state) {
            const double off = 0.3 * std::sin(cycles * 1e-3); // the car weaving in its lane
            LatCtrlStandIn::Left[3].y = 1.7 - off;
            if (withLines) LatCtrlStandIn::Right[3].y = -1.8 - off;
            TestCountAllocs = true;
            CountCAllocs = true;
            GenLatCtrl_Calc(lc, Dt);
            CountCAllocs = false;
            TestCountAllocs = false;
            active += lc->LKAS.IsActive;
            cycles++;
        }
        state.SetItemsProcessed(cycles);
        state.counters["allocs_per_cycle"] =
            cycles ? double(TestAllocs + CAllocs) / double(cycles) : 0;
        state.counters["active_share"] = cycles ? double(active) / double(cycles) : 0;
    }
    GenLatCtrl_Delete(lc);
    InfoDelete(inf);
    sensors.uninstall();
    Vehicle = vehicle0;
    DDictUninit();
    LogOutputHook = nullptr;
}

} // namespace

BENCHMARK(BM_GenLatCtrlCalc)->ArgName("lines")->Arg(1)->Arg(0);

BENCHMARK_MAIN();
