// The traffic module's start, look-up and cycle: Traffic_New for 300 objects of one template on
// the example road Ring (both files read, both lists built, first parameter pass, quantities and
// the object-list messages), one look-up of an object by its object id among them, and one
// Traffic_Calc cycle (1 kHz) with 10, 100 and 300 objects driving round the route Ring at
// 10 m/s, computed every 5th cycle (their update rate 200 Hz) or, with the under-sampling off,
// every cycle; items per second count objects, so 1 / items_per_second is the time per object,
// and allocs_per_cycle the calls of operator new per cycle.
#include "traffic/Traffic.h"

#include "bench/BenchTraffic.h"
#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/RouteUtils.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "traffic/TrafficTrailer.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

constexpr int NObjects = 300;

// A test run of n objects spread round the route Ring, on its lane and the next one on the
// right by turns, each driving at 10 m/s under one step of no acceleration.
std::string cycleRun(int n)
{
    std::string s = "Traffic.N = " + std::to_string(n) + "\nTraffic.GenDriverBehavior.FName = Std\n";
    for (int i = 0; i < n; i++) {
        const std::string p = "Traffic." + std::to_string(i) + ".";
        const double sRoute = 5.0 + 3.5 * i;
        s += p + "Name = T" + std::to_string(i) + "\n" + p + "Template.FName = Car\n" + p +
             "StartPos.Type = Route\n" + p + "StartPos.ObjId = 523\n" + p + "StartPos = " +
             std::to_string(sRoute) + (i % 2 ? " -3.375\n" : " 0\n") + p + "Routing.Type = Route\n" + p +
             "Routing.ObjId = 523\n" + p + "Man.Start.Velocity = 10\n" + p + "nMan = 1\n";
        const std::string m = p + "Man.0.";
        s += m + "ConsiderDomain = all\n" + m + "Transition.Interrupt = end\n" + m +
             "Transition.EndCond = end\n" + m + "Transition.SimultanStart = end\n" + m +
             "CombinedSteps = 0\n" + m + "MaxExec = 1\n" + m + "nLongSteps = 1\n" + m +
             "LongStep.0.Limit = t 1e9\n" + m + "LongStep.0.Dyn = a 0\n" + m + "nLatSteps = 0\n";
    }
    return s;
}

struct Setup {
    std::filesystem::path project;
    std::string projectDir;
    tRoadInst *road = RoadNew();
    tInfo *run = InfoNew();
    Setup()
    {
        LogInitSingleThread(LOG_BUFFER_NAME);
        LogOutputHook = [](int, const char *, int) { return 1; };
        DDictInit();
        project = std::filesystem::temp_directory_path() / ("vtx-traffic-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(project / "Data/Traffic/Template");
        std::filesystem::create_directories(project / "Data/Traffic/Behavior");
        std::ofstream(project / "Data/Traffic/Template/Car")
            << "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\nColor = 1 0 0\n";
        std::ofstream(project / "Data/Traffic/Behavior/Std") << "FileIdent = Vantorix-TrafficGenDriverBehavior 14\n";
        projectDir = project.string();
        SimCore.ProjectDir = projectDir.data();
        benchTrafficRoad(road, "Ring");
        const std::string s = cycleRun(NObjects);
        InfoReadMem(nullptr, run, s.c_str(), static_cast<int>(s.size()));
        Traffic_Init();
    }
    ~Setup()
    {
        Traffic_Cleanup();
        RU_DeleteRouteList();
        InfoDelete(run);
        RoadDelete(road);
        SimCore.ProjectDir = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(project, ec);
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

void BM_Traffic_New_300(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        if (Traffic_New(s.run, s.road) != 0) {
            state.SkipWithError("Traffic_New failed");
            break;
        }
        p_DM_RouteChangeObserver_Delete();
        Traffic_Delete();
    }
}
BENCHMARK(BM_Traffic_New_300)->Unit(benchmark::kMillisecond);

void BM_Traffic_GetByObjId(benchmark::State &state)
{
    Setup &s = setup();
    if (Traffic_New(s.run, s.road) != 0) {
        state.SkipWithError("Traffic_New failed");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Traffic_GetByObjId(ObjId_TrafficBase + i));
        i = i + 97 < NObjects ? i + 97 : i + 97 - NObjects;
    }
    p_DM_RouteChangeObserver_Delete();
    Traffic_Delete();
}
BENCHMARK(BM_Traffic_GetByObjId);

// Traffic_Calc of n objects per cycle (range(0)), under-sampling on or off (range(1)).
void BM_Traffic_Calc(benchmark::State &state)
{
    Setup &s = setup();
    const int n = static_cast<int>(state.range(0));
    const bool under = state.range(1) != 0;
    struct InfoFree {
        void operator()(tInfo *i) const { InfoDelete(i); }
    };
    const std::unique_ptr<tInfo, InfoFree> run(InfoNew()), sim(InfoNew());
    const std::string text = cycleRun(n);
    InfoReadMem(nullptr, run.get(), text.c_str(), static_cast<int>(text.size()));
    InfoSetStr(sim.get(), "Traffic.UnderSampling", under ? "1" : "0");
    tInfo *const savedSim = SimCore.SimParam;
    const double savedDt = SimCore.DeltaT;
    const auto savedState = SimCore.State;
    const int savedRoute = DrivMan.Route.ObjId;
    SimCore.SimParam = sim.get();
    SimCore.DeltaT = 0.001;
    DrivMan.Route.ObjId = -1;
    if (Traffic_New(run.get(), s.road) != 0) {
        state.SkipWithError("Traffic_New failed");
    } else {
        SimCore.State = SCState_Simulate;
        // One second first: every object past its start and its first full steps.
        for (int k = 0; k < 1000; k++) Traffic_Calc(SimCore.DeltaT);
        long failed = 0;
        TestAllocs = 0;
        TestCountAllocs = true;
        for (auto _ : state) {
            if (Traffic_Calc(SimCore.DeltaT) < 0) failed++;
            benchmark::ClobberMemory();
        }
        TestCountAllocs = false;
        int moving = 0;
        for (int i = 0; i < Traffic_Data.nObj; i++)
            moving += Traffic_Data.Pub[i].State == 1 && Traffic_Data.Pub[i].LongVel > 1.0;
        const double cycles = static_cast<double>(state.iterations());
        state.SetItemsProcessed(state.iterations() * n);
        state.counters["allocs_per_cycle"] = testAllocCountingWorks() && cycles > 0 ? TestAllocs.load() / cycles : -1;
        state.counters["failed_cycles"] = static_cast<double>(failed);
        state.counters["moving"] = moving;
    }
    SimCore.State = savedState;
    p_DM_RouteChangeObserver_Delete();
    Traffic_Delete();
    SimCore.SimParam = savedSim;
    SimCore.DeltaT = savedDt;
    DrivMan.Route.ObjId = savedRoute;
}
BENCHMARK(BM_Traffic_Calc)
    ->ArgNames({"objects", "undersampling"})
    ->ArgsProduct({{10, 100, 300}, {1, 0}})
    ->Unit(benchmark::kMicrosecond);

// The trailer model per trailer and object step: a truck on a circle of 30 m at 10 m/s on flat
// ground without a road, its semitrailer coupled and driving (the dynamics, coupling force and
// hitch geometry every step).
void BM_Traffic_TrailerModelStep(benchmark::State &state)
{
    const double dt = 0.01, R = 30, v = 10, w = v / R;
    auto Lm = std::make_unique<tTrafficMotion>(), Tm = std::make_unique<tTrafficMotion>();
    tTrafficObj L{}, T{};
    tTrafficObjPriv Lp{}, Tp{};
    for (tTrafficMotion *m : {Lm.get(), Tm.get()}) {
        m->StepTime = dt;
        m->LongManIdx = m->LatManIdx = m->LongStepIdx = m->LatStepIdx = -12;
        m->Normal[2] = 1.0;
    }
    Lp.Motion = Lm.get(), Tp.Motion = Tm.get();
    L.State = T.State = 1;
    L.MotionKind = TrfMotion_4Wheel, T.MotionKind = TrfMotion_SemiTrailer; // a truck on its single track
    L.Towed = &T, T.Towing = &L;
    Lm->TrailerPriv = &Tp, Tm->LeaderPriv = &Lp;
    Lp.zCoM = 1.0, Tp.zCoM = 1.5;
    Lm->Model.CoM2RearHitch = 2.0, Lm->Model.RearHitchZ = 1.2;
    tTrafficTrailerModel *tm = trafficObj_NewTrailerModel(Tm.get());
    tm->a = 3, tm->b = 4, tm->HitchZ = 1.2, tm->C = 120000, tm->ArticulationAngle_max = 60;
    Tm->Model.Mass = 5000, Tm->Model.I[2] = 30000;
    tm->C_coupling = 0.15 * Tm->Model.I[2] / dt, tm->D_coupling = tm->C_coupling / 20;
    auto towing = [&](double th) {
        const double c = std::cos(th), sn = std::sin(th);
        Lm->CoM_0[0] = R * sn, Lm->CoM_0[1] = -R * c, Lm->CoM_0[2] = 1.0;
        Lm->Heading[0] = c, Lm->Heading[1] = sn, Lm->Heading[2] = 0;
        Lm->Lateral[0] = -sn, Lm->Lateral[1] = c, Lm->Lateral[2] = 0;
        Lm->CoM_v_0[0] = v * c, Lm->CoM_v_0[1] = v * sn, Lm->CoM_v_0[2] = 0;
        Lm->YawST = th, Lm->YawRateST = w;
        Lp.PathVel = v;
    };
    towing(0);
    // straight behind the hitch, rolling with the truck
    for (int i = 0; i < 3; i++) tm->Hitch[i] = Lm->CoM_0[i] - 2.0 * Lm->Heading[i];
    tm->Hitch[2] = 1.2;
    for (int i = 0; i < 3; i++) Tm->CoM_0[i] = tm->Pos[i] = tm->Hitch[i] - 4.0 * Lm->Heading[i];
    Tm->CoM_0[2] = tm->Pos[2] = 1.5;
    Tm->Heading[0] = 1;
    tm->Active = 1;
    Tp.PathVel = v;
    long k = 0;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (auto _ : state) {
        towing(w * dt * static_cast<double>(++k));
        trafficObj_CalcTrailerModel(&T, &Tp);
        benchmark::DoNotOptimize(Tm->CoM_0);
    }
    TestCountAllocs = false;
    const double steps = static_cast<double>(state.iterations());
    state.counters["allocs_per_step"] = testAllocCountingWorks() && steps > 0 ? TestAllocs.load() / steps : -1;
    state.counters["active"] = T.State == 1 && tm->Active;
    trafficObj_DeleteTrailerModel(Tm.get());
}
BENCHMARK(BM_Traffic_TrailerModelStep);

} // namespace

BENCHMARK_MAIN();
