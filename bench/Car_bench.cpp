// Benchmark of one whole car cycle (Car_Calc) of the default vehicle data set in the core state
// Simulate and car phase Sim, with the body moving (its height and vertical speed are put back
// every cycle so that the figures stay those of a car near the road).
#include "vehicle/Car.h"

#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/Vehicle.h"

#include <benchmark/benchmark.h>

namespace {

// The default car as its creation leaves it; the wheel carriers guided vertically at their
// design positions.
bool setUpCar()
{
    VehicleStruct_Init();
    Vehicle.Cfg.nWheels = 4;
    SimCore.VhclClass = VhclClass_Car;
    CarModel_Clear();
    car_Out_Init();
    tInfo *inf = InfoNew();
    const bool ok = car_Param_SetDummy(inf, VhclClass_Car) == 0 && car_New_A(inf) == 0;
    InfoDelete(inf);
    for (int i = 0; i < 4; i++) {
        tSuspMod &s = car.SuspMod[i];
        for (int k = 0; k < 3; k++) s.Tr2Fr1[k][k] = 1;
        s.dCoM_dq0_1[2] = 1;
    }
    Vhcl_MV_SetFcns_Car();
    Vhcl_MV_Kin_Calc();
    Car.SimPhase = CarPhase_Sim;
    Car.SlotCar.Deviation = -1;
    SimCore.State = SCState_Simulate;
    car.Fr1.v_0[0] = 20;
    car.Fr1.rv_zyx[2] = 0.1;
    return ok;
}

void BM_Car_Calc(benchmark::State &state)
{
    if (!setUpCar()) {
        state.SkipWithError("the default car was not built");
        return;
    }
    for (auto _ : state) {
        car.Fr1.t_0[2] = 0.3;
        car.Fr1.v_0[2] = 0;
        benchmark::DoNotOptimize(Car_Calc(0.001));
        benchmark::ClobberMemory();
    }
    car_Body_Delete();
    CarModel_Clear();
    SimCore.State = 0;
}
BENCHMARK(BM_Car_Calc)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
