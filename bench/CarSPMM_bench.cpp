// Benchmark of one step of the suspension test rig (0.001 s: steering, suspension kinematics
// and force elements, the four Magic Formula tires on their plates, the reduced body equations
// with the body held, brake and power train) on the example car after the rig's equilibrium and
// the preparation of a roll variation. Argument 0: the car as it is (CarSPMM); 1: its engine on
// three elastic mounts (CarEngSPMM). Reports the operator-new and C allocations per step. With
// VTX_BENCH_CYCLES=N it runs N steps once, untimed, for instruction counts.
#include "app/Vhcl.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_SPMM.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/records/DriverRecords.h"
#include "vehicle/steer/Steering.h"

#include "bench/BenchCAllocs.h"
#include "bench/BenchVehicle.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The example car's engine on three mounts of 300 kN/m a direction, a trim load for its mass.
void mountEngine(tInfo *inf)
{
    InfoSetStr(inf, "Eng.Joint.pos", "3.6 0 0.55");
    InfoSetStr(inf, "Eng.Kind", "3xFrc");
    InfoSetStr(inf, "TrimLoad.0.mass", "160");
    InfoSetStr(inf, "TrimLoad.0.I", "8 10 9");
    InfoSetStr(inf, "TrimLoad.0.pos", "3.6 0 0.55");
    InfoSetStr(inf, "TrimLoad.0.mounted", "FrEng");
    const char *const pos[3] = {"3.9 0.3 0.5", "3.9 -0.3 0.5", "3.3 0 0.5"};
    for (int j = 0; j < 3; j++) {
        const std::string p = "Eng.Frc." + std::to_string(j) + ".";
        InfoSetStr(inf, (p + "pos").c_str(), pos[j]);
        InfoSetStr(inf, (p + "RefFr").c_str(), "FrD");
        for (const char *k : {"X", "Y", "Z"}) {
            InfoSetStr(inf, (p + k + ".Spring.c").c_str(), "300000");
            InfoSetStr(inf, (p + k + ".Damper.d").c_str(), "1500");
            InfoSetStr(inf, (p + k + ".Spring.x0").c_str(), "0");
        }
    }
}

// The car built, on the rig in its equilibrium, a roll variation prepared: false on a failure.
bool onTheRig(BenchVehicleEnv &env, bool engine, tSPMMContactTargets &ct)
{
    const std::string file = VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCar";
    if (iRead2(nullptr, env.Inf, file.c_str(), "Vehicle") != 0) return false;
    if (engine) mountEngine(env.Inf);
    AppStartInfo.ModelCheck = 1; // the steering runs before the simulation phase
    SimCore.VhclInf = env.Inf;
    SimCore.VhclReload = 1;
    Vehicle.Source = Vehicle_DetermineSource(env.Inf);
    DrivMan.Start.Velocity = 0;
    SimCore.State = SCState_Start;
    if (Vhcl_New() != 0) return false;
    tSPMMRig &r = SPMMRig;
    r = tSPMMRig{};
    r.nCycWait = 3000;
    r.qRackLim = 1e-6;
    r.fac_Rack2Zero = 2.0;
    r.ResetSteer = 1;
    r.UpdateRate = 200;
    r.WithEng = car.EMB[2].Mounted != 0;
    if (r.WithEng != (engine ? 1 : 0)) return false;
    if (SPMM_Equilibrium() != 0) return false;
    SPMM_GetState(r.staruh);
    r.iSteer2q = Steering.L.iSteer2q;
    car_SimPhase_Set(CarPhase_Sim);
    Steering_SaveState();
    r.Test = tSPMMTest{};
    r.Test.active = r.Test.stdMotion = 1;
    r.Test.type = SPMMType_Roll;
    r.Test.ARB = r.Test.PAS = r.Test.B = 1;
    return SPMM_PreCalc(&ct) == 0;
}

void BM_RigStep(benchmark::State &state)
{
    const bool engine = state.range(0) != 0;
    BenchVehicleEnv env(0.001);
    tSPMMContactTargets ct{};
    if (!onTheRig(env, engine, ct)) {
        state.SkipWithError("the car did not reach the rig");
        return;
    }
    if (const char *n = std::getenv("VTX_BENCH_CYCLES")) {
        const long steps = std::atol(n);
        for (long k = 0; k < steps; k++) {
            car.Fr1.rv_zyx[0] = 0.004363323 * (k % 2000 < 1000 ? 1 : -1);
            SPMM_TestStep(&ct);
        }
        for (auto _ : state) {
        }
        return;
    }
    long k = 0, allocs = 0;
    for (auto _ : state) {
        // The default roll rate to and fro, so that the wheels move as in the measurement.
        car.Fr1.rv_zyx[0] = 0.004363323 * (k++ % 2000 < 1000 ? 1 : -1);
        TestAllocs = 0;
        CAllocs = 0;
        TestCountAllocs = true;
        CountCAllocs = true;
        benchmark::DoNotOptimize(SPMM_TestStep(&ct));
        CountCAllocs = false;
        TestCountAllocs = false;
        allocs += TestAllocs + CAllocs;
    }
    state.counters["allocs/step"] = benchmark::Counter(double(allocs) / double(k > 0 ? k : 1));
    car_SimPhase_Set(CarPhase_Sim);
}
BENCHMARK(BM_RigStep)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
