// Micro-benchmark of the environment's cycle: Env_Calc in the state Simulate with a constant
// wind, without an environment kind and with the kind "Generic" (elevation, time-of-day curve,
// barometric pressure, density, speed of sound), the simulation time advancing each cycle; and
// Env_Events_Calc with ten events that stay running, each with a start condition, an end
// condition that does not hold and a command block.
#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/Environment.h"
#include "driver/env/Environment_Internal.h"
#include "infofile/Info.h"
#include "tests/common/TestRun_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

const char *const TestRun = "Env.StartTime.Hour = 9\n"
                            "Env.Wind.Kind = const\nEnv.Wind.Velocity = 36\nEnv.Wind.Angle = 30\n";
const char *const Generic = "Env.Kind = Generic\n"
                            "Env.Temp.Offset_sRoad.On = 0\n"
                            "Env.Temp.Offset_Time.On = 1\n"
                            "Env.Temp.Offset_Time:\n"
                            "\t0 -2\n\t6 -3\n\t12 2\n\t15 3\n\t18 1\n\t24 -2\n";

// The environment of a test run with these keys, in the state Simulate; with a kind, the
// vehicle starts on a route (as a start on the road's route gives it), which "Generic" needs.
void run(benchmark::State &state, const char *kindKeys)
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    Model_Init();
    InfoParam_Init();
    Env_Register_Generic();
    Env_Init();
    // Every test run names its road: this one runs on the flat test area.
    const std::string keys = std::string(TestRun) + TestRun_FlatRoad;
    tInfo *inf = InfoNew();
    InfoReadMem(nullptr, inf, keys.c_str(), (int)keys.size());
    SimCore.TestRunInf = inf;
    SimCore.DeltaT = 0.001;
    if (Env_New() != 0) state.SkipWithError("Env_New failed");
    tInfo *kind = nullptr;
    if (kindKeys != nullptr) {
        kind = InfoNew();
        InfoReadMem(nullptr, kind, kindKeys, (int)std::strlen(kindKeys));
        Env.StartRouteObjId = 1;
        if (env_Kind_New(kind) != 0 || env.Kind == nullptr) state.SkipWithError("no kind");
    }
    Vehicle.PoI.GCS.Elev = 420;
    Vehicle.Wind.t[0] = 100;
    SimCore.State = SCState_Simulate;
    SimCore.Time = 0;
    for (auto _ : state) {
        SimCore.Time += 0.001;
        Env_Calc(0.001);
        benchmark::DoNotOptimize(Env.AirDensity);
        benchmark::DoNotOptimize(Vehicle.Wind.v[0]);
    }
    Env_Cleanup();
    SimCore.State = 0;
    SimCore.TestRunInf = nullptr;
    InfoParam_Cleanup();
    Model_Cleanup();
    InfoDelete(kind);
    InfoDelete(inf);
    LogCleanup();
}

void EnvCalc(benchmark::State &state)
{
    run(state, nullptr);
}
BENCHMARK(EnvCalc);

void EnvCalc_Generic(benchmark::State &state)
{
    run(state, Generic);
}
BENCHMARK(EnvCalc_Generic);

// Ten events on Env.Time, each running one action for ever: every cycle evaluates the ten start
// conditions, end conditions and command blocks and updates the events' maneuver control.
void EnvEventsCalc(benchmark::State &state)
{
    LogInitSingleThread(LOG_BUFFER_NAME);
    DDictInit();
    Env_Init();
    Env_DeclQuants();
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Env.nEvent", "10");
    for (int i = 0; i < 10; i++) {
        const std::string p = "Env.Event." + std::to_string(i) + ".";
        InfoSetStr(inf, (p + "nAction").c_str(), "1");
        InfoSetStr(inf, (p + "StartCond").c_str(), "Env.Time >= 0");
        InfoSetStr(inf, (p + "Action.0.Type").c_str(), "Commands");
        InfoSetStr(inf, (p + "Action.0.EndCond").c_str(), "Env.Time < 0");
        InfoSetStr(inf, (p + "Action.0.Commands").c_str(), "Env.WindVel_ext.x = Env.Time * 0.5");
    }
    if (Env_Events_New(inf) != 0) state.SkipWithError("Env_Events_New failed");
    SimCore.State = SCState_StartLastCycle;
    Env_Events_Calc(0.001);
    SimCore.State = SCState_Simulate;
    for (auto _ : state) {
        Env.Time += 1e-6;
        Env_Events_Calc(0.001);
        benchmark::DoNotOptimize(Env.WindVel_ext[0]);
    }
    Env_Events_Delete();
    Env_Cleanup();
    DDictUninit();
    SimCore.State = 0;
    InfoDelete(inf);
    LogCleanup();
}
BENCHMARK(EnvEventsCalc);

} // namespace

BENCHMARK_MAIN();
