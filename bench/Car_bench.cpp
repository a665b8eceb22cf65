// Benchmarks of one whole car cycle (Car_Calc) and of the vehicle hook around it (Vhcl_Calc:
// car, brakes, power train, power flow) for the default vehicle data set with a "Dummy" tire on
// each wheel, built as the program builds it, on the flat road, in the core state Simulate and
// car phase Sim, the car standing at rest on its wheels; and the four Magic Formula 6.1 tires of
// the example car (examples/Project/Data/Tire/MidSizeCar_MF61) computed one after the other as
// one car cycle computes them without parallel jobs.
#include "app/Vhcl.h"
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Car.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/Vehicle.h"
#include "vehicle/tire/Tire_MF_Internal.h"

#include "bench/BenchVehicle.h"
#include "tests/common/TestVehicle_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

constexpr double Dt = 0.001;
// Cycles run before measuring: the car, started in its static equilibrium, must stay at rest.
constexpr int SettleCycles = 500;

// The whole vehicle as the program builds it at a test-run start (models registered, vehicle
// configuration, car or all the vehicle's parts), made and given back with the object.
class BuiltVehicle {
  public:
    // whole: the vehicle hooks (Vhcl_Init, Vhcl_New) instead of the car alone.
    explicit BuiltVehicle(bool whole) : Whole(whole)
    {
        SavedHook = LogOutputHook;
        BenchCoreSetup(Dt);
        Model_Init();
        registerTestVehicleKinds();
        Inf = InfoNew();
        setTestVehicle(Inf, VhclClass_Car);
        if (Whole) {
            Vhcl_Init();
            SimCore.VhclInf = Inf;
            SimCore.VhclReload = 1;
            Vehicle.Source = Vehicle_DetermineSource(Inf);
            Ok = Vhcl_New() == 0;
        } else {
            VehicleStruct_Init();
            Vehicle_InitVhclCfg(VhclClass_Car);
            Car_Init();
            Ok = Car_New(Inf) == 0; // Car_SoftNew included, as for a first run
        }
        if (!Ok) return;
        // The start as a test run makes it: the static equilibrium on the road, phase Sim.
        SimCore.State = SCState_Start;
        Ok = (Whole ? Vhcl_StaticCond_Calc() : Car_StaticCond_Calc()) == 0;
        if (!Ok) return;
        SimCore.State = SCState_Simulate;
        for (int i = 0; i < SettleCycles; i++) Step();
        Ok = std::fabs(car.Fr1.v_0[2]) < 1e-4 && std::fabs(car.Fr1.a_0[2]) < 1e-3;
    }
    ~BuiltVehicle()
    {
        SimCore.State = 0;
        if (Whole) {
            Vhcl_Delete(0);
            Vhcl_Cleanup();
        } else {
            Car_Delete();
            Car_Cleanup();
            VehicleStruct_Delete();
        }
        Model_Cleanup();
        SimCore.VhclInf = nullptr;
        InfoDelete(Inf);
        DDictUninit();
        LogOutputHook = SavedHook;
    }
    BuiltVehicle(const BuiltVehicle &) = delete;
    BuiltVehicle &operator=(const BuiltVehicle &) = delete;

    int Step() { return Whole ? Vhcl_Calc(Dt) : Car_Calc(Dt); }

    bool Ok = false;

  private:
    int (*SavedHook)(int, const char *, int) = nullptr;
    const TestTireProject Tires; // the tire file the data set names, on disk
    const bool Whole;
    tInfo *Inf = nullptr;
};

void run(benchmark::State &state, bool whole)
{
    BuiltVehicle v(whole);
    if (!v.Ok) {
        state.SkipWithError("the default car was not built or did not come to rest");
        return;
    }
    if (BenchHashWanted()) {
        for (int n = 0; n < 10000; n++) v.Step();
        BenchPrintDictHash(whole ? "default car, vehicle hook" : "default car", 10000);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(v.Step());
        benchmark::ClobberMemory();
    }
}

void BM_Car_Calc(benchmark::State &state)
{
    run(state, false);
}
BENCHMARK(BM_Car_Calc)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_Vhcl_Calc(benchmark::State &state)
{
    run(state, true);
}
BENCHMARK(BM_Vhcl_Calc)->Repetitions(10)->ReportAggregatesOnly(true);

// The four tires of a car braking in a turn: loads moved forward and outward, combined slip,
// the slips and loads changing from cycle to cycle; the right tires mirror the left-hand data.
void BM_Car_MF61FourTires(benchmark::State &state)
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    const char *const dir = VTX_SOURCE_DIR "/examples/Project/Data/Tire";
    tInfo *inf[4] = {};
    void *mf[4] = {};
    bool ok = true;
    for (int i = 0; i < 4; i++) {
        inf[i] = InfoNew();
        ok = ok && InfoRead(nullptr, inf[i], (std::string(dir) + "/MidSizeCar_MF61").c_str()) == 0;
        mf[i] = ok ? MagicFormula_New_61(inf[i], dir, i, i % 2 == 0 ? 1 : -1, 0) : nullptr;
        ok = ok && mf[i] != nullptr;
    }
    if (ok) {
        const double load[4] = {5200, 3600, 3100, 2000};
        tTireIF tif[4] = {};
        for (int i = 0; i < 4; i++) {
            tif[i].muRoad = 1.0;
            tif[i].CP_Dist = 0.5; // the load comes from the contact step
            tif[i].TireCalcMode = TireCalcSim;
            tif[i].InclinAngle = i % 2 == 0 ? 0.02 : -0.01;
        }
        int n = 0;
        const auto step = [&] {
            const double s = 0.001 * (n++ & 255);
            for (int i = 0; i < 4; i++) {
                tif[i].P_v0_W[0] = 20.0;
                tif[i].P_v0_W[1] = -0.6 + 0.004 * ((n + 64 * i) & 255);
                tif[i].Rim_rotv = (0.95 - 0.1 * s) * 20.0 / 0.3;
                tif[i].Frc_W[2] = load[i] + s * 500.0;
                MagicFormula_Calc(mf[i], &tif[i], Dt);
            }
        };
        if (BenchHashWanted()) {
            BenchHash h("four MF61 tires");
            for (int k = 0; k < 10000; k++) {
                step();
                for (int i = 0; i < 4; i++) {
                    h.add("Frc_W", tif[i].Frc_W, 3);
                    h.add("Trq_W", tif[i].Trq_W, 3);
                }
            }
            h.print(10000);
            BenchHash last("four MF61 tires, last step", true); // their values into the dump
            for (int i = 0; i < 4; i++) {
                last.add("Frc_W", tif[i].Frc_W, 3);
                last.add("Trq_W", tif[i].Trq_W, 3);
            }
            last.print(10000);
        }
        for (auto _ : state) {
            step();
            benchmark::DoNotOptimize(tif);
            benchmark::ClobberMemory();
        }
    } else {
        state.SkipWithError("the example's tire was not created");
    }
    for (int i = 0; i < 4; i++) {
        if (mf[i] != nullptr) MagicFormula_Delete(mf[i]);
        InfoDelete(inf[i]);
    }
}
BENCHMARK(BM_Car_MF61FourTires)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
