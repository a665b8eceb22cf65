// Camera calculation of one instance at 640 x 360 among 20 cars ahead, split into drawing,
// read-back with the pixel count, and detection; the main-thread steps (the list following its
// set, the output copy). Counts operator new and the C allocator per calculation.
#include "sensors/CameraSensor_Internal.h"

#include "core/num/ObjectId.h"
#include "sensors/Surrounding.h"

#include "bench/BenchCAllocs.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double Deg = M_PI / 180;
constexpr int nCars = 20;

// 20 cars on a grid 10 .. 100 m ahead, -6 .. 6 m across, 1 m below the camera.
struct tScene {
    std::vector<tSurroundingObj> Items = std::vector<tSurroundingObj>(nCars + 4);
    tSurrounding Set{};
    tCameraSettings S{};
    tCameraStepIn In{};
    tCameraObjList List{};
    tCameraSensorObj *Out = nullptr;
    tCameraSensor Pub{};
    tCameraRenderCtx *Ctx = nullptr;
    double ThrD[1] = {0}, ThrV[1] = {0.3}, AccD[2] = {0, 100}, AccV[2] = {0.05, 0.5};
    unsigned Rand = 1;

    bool make()
    {
        if (camerSensor_ExternalLibLoad(cameraSensor_ExternalLibGetDefaultPath()) != 0)
            return false;
        for (int k = 0; k < (int)Items.size(); k++) {
            tSurroundingObj &o = Items[k];
            o.Index = k;
            o.ObjId = -1;
            o.Kind = k < nCars ? SurKind_Traffic : SurKind_RoadObj;
            if (k >= nCars) continue;
            o.ObjId = ObjId_TrafficBase + k;
            o.CreationNo = k;
            o.ObjKind = ObjIdType_Traffic;
            o.RCSClass = 3;
            tSurTrafficItem &t = o.Traffic;
            t.Length = 4.5, t.Width = 1.8, t.Height = 1.5;
            t.t_0[0] = 10 + (k % 10) * 10.0;
            t.t_0[1] = -6 + (k / 10) * 12.0 + (k % 3) * 1.5;
            t.t_0[2] = -1;
            t.Rot[0] = t.Rot[4] = t.Rot[8] = 1;
        }
        Set.Capacity[SurSeg_Traffic] = nCars;
        Set.Capacity[SurSeg_RoadObj] = 4;
        Set.InUse[SurSeg_Traffic] = nCars;
        Set.Items = Items.data();
        Set.Seg[SurSeg_Traffic] = Items.data();
        Set.Seg[SurSeg_RoadObj] = Items.data() + nCars;
        S.FoV[0] = 60 * Deg, S.FoV[1] = 40 * Deg;
        S.Range[0] = 1, S.Range[1] = 120;
        S.Resolution[0] = 640, S.Resolution[1] = 360;
        S.nObj = 20;
        S.Kind = CameraKind_Mono;
        S.FocalLength = 800;
        S.Threshold = {1, ThrD, ThrV};
        S.Accuracy = {2, AccD, AccV};
        S.VisRangeMax = 200;
        S.RainRateMax = 400;
        S.CycleTime = 0.01;
        for (int k = 0; k < 3; k++) In.Rot_0[k][k] = 1;
        In.VisRangeInFog = 1000;
        if (cameraSensor_RenderContextCreate(S.Resolution, S.Range, S.FoV, &Ctx) != 0) return false;
        if (cameraSensor_ObjListCreate(&Set, S.CycleTime, S.nObj, &List, &Out) != 0) return false;
        Pub.Obj = Out;
        cameraSensor_ObjListInit(&Set, &List);
        return true;
    }
    ~tScene()
    {
        cameraSensor_ObjListDestroy(&List, &Out);
        cameraSensor_RenderContextDestroy(&Ctx);
    }
};

bool valid(const tSurroundingObj *)
{
    return true;
}

int noLight(const tSurroundingObj *)
{
    return -1;
}

void BM_CameraCalc(benchmark::State &state)
{
    tScene sc;
    if (!sc.make()) {
        state.SkipWithError("off-screen library not available");
        return;
    }
    const tCameraOutLookup look = {noLight, nullptr};
    using clk = std::chrono::steady_clock;
    double tDraw = 0, tRead = 0, tDetect = 0, tIn = 0, tOut = 0;
    long n = 0;
    for (int k = 0; k < 10; k++) cameraSensor_CalcStep(&sc.S, &sc.In, sc.Ctx, &sc.Rand, &sc.List);
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
    for (auto _ : state) {
        const auto t0 = clk::now();
        cameraSensor_ObjListUpdate(&sc.Set, &sc.List, valid);
        const auto t1 = clk::now();
        cameraSensor_PrepareCandidates(&sc.S, &sc.In, &sc.List);
        cameraSensor_RenderContextDrawSurroundings(sc.List.nCand, sc.List.Items, sc.In.Rot_0,
                                                   sc.In.Pos_0, sc.S.Resolution, sc.Ctx);
        const auto t2 = clk::now();
        cameraSensor_RenderContextEvaluateBuffer(sc.Ctx, sc.S.Resolution, sc.List.nCand,
                                                 sc.List.Items);
        const auto t3 = clk::now();
        cameraSensor_Decide(&sc.S, &sc.In, sc.Ctx, &sc.Rand, &sc.List);
        const auto t4 = clk::now();
        cameraSensor_CopyOutput(&sc.List, sc.In.Rot_0, &look, sc.S.nObj, 0.0, &sc.Pub);
        const auto t5 = clk::now();
        benchmark::DoNotOptimize(sc.Pub.nObj);
        tIn += std::chrono::duration<double, std::micro>(t1 - t0).count();
        tDraw += std::chrono::duration<double, std::micro>(t2 - t1).count();
        tRead += std::chrono::duration<double, std::micro>(t3 - t2).count();
        tDetect += std::chrono::duration<double, std::micro>(t4 - t3).count();
        tOut += std::chrono::duration<double, std::micro>(t5 - t4).count();
        n++;
    }
    TestCountAllocs = false;
    CountCAllocs = false;
    const double d = n > 0 ? double(n) : 1.0;
    state.counters["draw_us"] = tDraw / d;
    state.counters["readback_us"] = tRead / d;
    state.counters["detect_us"] = tDetect / d;
    state.counters["input_us"] = tIn / d;
    state.counters["output_us"] = tOut / d;
    state.counters["new_per_calc"] = double(TestAllocs.load()) / d;
    state.counters["malloc_per_calc"] = double(CAllocs.load()) / d;
    state.counters["reported"] = sc.Pub.nObj;
}
BENCHMARK(BM_CameraCalc)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
