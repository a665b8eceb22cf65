// Camera calculation of one instance at 640 x 360 among 20 cars ahead, split into drawing,
// read-back with the pixel count, and detection; the main-thread steps (the list following its
// set, the output copy); the module's whole cycle inline and on its worker. Counts operator new
// and the C allocator per calculation.
#include "sensors/CameraSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/SimCore.h"
#include "core/rt/VKThread.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "sensors/Surrounding.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/sensors/SensorScene_TestUtil.h"

#include "bench/BenchCAllocs.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Times the camera sensor at two levels. BM_CameraCalc takes a hand-built tScene and calls the
// calculation's stages directly, in the order list update, candidates and drawing, read-back,
// decision, output copy, with a clock reading between them. BM_CameraSensorCalc instead sets up
// traffic, vehicle, parameters and a mounted sensor, and goes through CameraSensor_Calc as a
// simulation cycle would. Both warm up before they count, since the allocation counters are
// globals that outlive a run, and both skip with an error when the off-screen library does not
// load.
constexpr double Deg = M_PI / 180;
constexpr int nCars = 20;

// 20 cars on a grid 10 .. 100 m ahead, -6 .. 6 m across, 1 m below the camera.
struct tScene {
    // One buffer backs both segments: slots 0 to 19 hold the cars, 20 to 23 the road objects. Set
    // keeps raw pointers into it, so it must not be resized after make().
    std::vector<tSurroundingObj> Items = std::vector<tSurroundingObj>(nCars + 4);
    tSurrounding Set{};
    tCameraSettings S{};
    tCameraStepIn In{};
    tCameraObjList List{};
    tCameraSensorObj *Out = nullptr;
    tCameraSensor Pub{};
    tCameraRenderCtx *Ctx = nullptr;
    // Support points and values of the two distance tables; S.Threshold and S.Accuracy point at
    // these members, so a tScene must stay where it was built and not be copied.
    double ThrD[1] = {0}, ThrV[1] = {0.3}, AccD[2] = {0, 100}, AccV[2] = {0.05, 0.5};
    // State of the random numbers, handed by address to the calculation and carried from step to
    // step; the fixed start gives each run the same seed.
    unsigned Rand = 1;

    // Has to succeed before the scene is used. False means that the library, the render context or
    // the object list could not be had, and the later steps were not run.
    bool make()
    {
        if (camerSensor_ExternalLibLoad(cameraSensor_ExternalLibGetDefaultPath()) != 0)
            return false;
        for (int k = 0; k < (int)Items.size(); k++) {
            tSurroundingObj &o = Items[k];
            o.Index = k;
            o.ObjId = -1;
            o.Kind = k < nCars ? SurKind_Traffic : SurKind_RoadObj;
            // The road-object slots keep object id -1 and stay otherwise empty.
            if (k >= nCars) continue;
            o.ObjId = ObjId_TrafficBase + k;
            o.CreationNo = k;
            o.ObjKind = ObjIdType_Traffic;
            o.RCSClass = 3;
            tSurTrafficItem &t = o.Traffic;
            t.Length = 4.5, t.Width = 1.8, t.Height = 1.5;
            // Ten cars to a row along x, two rows across, each car shifted sideways by k % 3: k =
            // 13 stands at x = 10 + 3 * 10 = 40 and y = -6 + 12 + 1.5 = 7.5.
            t.t_0[0] = 10 + (k % 10) * 10.0;
            t.t_0[1] = -6 + (k / 10) * 12.0 + (k % 3) * 1.5;
            t.t_0[2] = -1;
            t.Rot[0] = t.Rot[4] = t.Rot[8] = 1;
        }
        // Capacity covers both segments, but only the traffic one gets an InUse count; the four
        // road-object slots are room without content.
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
        // Identity rotation, and the position stays at zero from the initialiser, so the camera
        // sits at the origin looking along x.
        for (int k = 0; k < 3; k++) In.Rot_0[k][k] = 1;
        In.VisRangeInFog = 1000;
        if (cameraSensor_RenderContextCreate(S.Resolution, S.Range, S.FoV, &Ctx) != 0) return false;
        if (cameraSensor_ObjListCreate(&Set, S.CycleTime, S.nObj, &List, &Out) != 0) return false;
        Pub.Obj = Out;
        cameraSensor_ObjListInit(&Set, &List);
        return true;
    }
    // Runs after a failed make() too, when Ctx and Out may still be null.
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
    // Ten uncounted calculations first, so that one-time costs of the first steps stay out of the
    // averages.
    for (int k = 0; k < 10; k++) cameraSensor_CalcStep(&sc.S, &sc.In, sc.Ctx, &sc.Rand, &sc.List);
    // Google Benchmark may call this function several times while it looks for an iteration count,
    // so the global counters start from zero each time.
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
    for (auto _ : state) {
        const auto t0 = clk::now();
        cameraSensor_ObjListUpdate(&sc.Set, &sc.List, valid);
        const auto t1 = clk::now();
        // Choosing the candidates falls between t1 and t2 and therefore counts towards draw_us.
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
    // Counting stops before the results are stored, because adding entries to state.counters
    // allocates memory itself.
    TestCountAllocs = false;
    CountCAllocs = false;
    // Keeps the averages finite if no iteration ran.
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

// The whole module's cycle, the camera triggered every cycle among the same 20 cars: inline,
// all of it on the simulation thread; on its worker, what the simulation thread spends (the set's
// update and thread copy, the list following it, the body sensor, the output copy, the
// hand-over) while the worker draws, waited for at the output.
void BM_CameraSensorCalc(benchmark::State &state)
{
    const bool threaded = state.range(0) != 0;
    VKTh_Init();
    if (camerSensor_ExternalLibLoad(cameraSensor_ExternalLibGetDefaultPath()) != 0) {
        state.SkipWithError("off-screen library not available");
        return;
    }
    Env.RainRate = 0;
    Env.VisRangeInFog = 1e5;
    SimCore.MeasuredDT = 0;
    tBdyFrame fr1A{};
    sensorScene_clockAndFrame(fr1A);
    TrafficObjects trf(nCars);
    tTrafficObj ego{};
    sensorScene_ego(ego);
    for (int k = 0; k < nCars; k++) {
        char name[8];
        std::snprintf(name, sizeof name, "T%d", k);
        // The same grid as in tScene, but with the cars on z = 0; the camera is mounted at Z = 1
        // below, which gives the same height difference of 1 m.
        const double pos[3] = {10 + (k % 10) * 10.0, -6 + (k / 10) * 12.0 + (k % 3) * 1.5, 0};
        const int i = trf.Add(name, pos, 0, 0, 4.5, 1.8, 1.5);
        trf.Pub(i).DetectMask = 1;
        trf.Pub(i).RCSClass = 3;
    }
    std::vector<tTrafficObj *> list;
    sensorScene_vehicleList(ego, trf, list, nCars);
    tInfo *inf = InfoNew();
    // Matches the settings of tScene, with the angles in degrees here: 1280 x 720 at a factor of
    // 0.5 gives the 640 x 360 pixels of BM_CameraCalc.
    const char *kv[][2] = {{"FoV", "60 40"},       {"Range", "1 120"},   {"Resolution", "1280 720"},
                           {"ResolutionFactor", "0.5"}, {"nObj", "20"},  {"CameraType", "Mono"},
                           {"AccuracyDistance", "0 0.05\n100 0.5"}, {"FocalLength", "800"},
                           {"Threshold", "0 0.3"}};
    for (const auto &p : kv) InfoSetStr(inf, (std::string("Sensor.Param.0.") + p[0]).c_str(), p[1]);
    SensorAssembly_Init();
    CameraSensor_Init();
    SensorSceneMount m{SensorType_Camera, "Vhcl.Cam", inf};
    m.Z = 1;
    m.Threaded = threaded;
    sensorScene_pushSensor(m);
    Surrounding_New();
    // The sensor is created between Surrounding_New and Surrounding_Allocate; if it fails, the
    // allocation is not attempted.
    if (CameraSensor_New() != 0 || Surrounding_Allocate() != 0) {
        state.SkipWithError("CameraSensor_New failed");
    } else {
        // One calculation in the start state, then 30 cycles in the simulate state, all before
        // counting begins.
        SimCore.State = SCState_StartLastCycle;
        CameraSensor_Calc(SimCore.DeltaT);
        SimCore.State = SCState_Simulate;
        sensorScene_cycle(CameraSensor_Calc, 30);
        long cycles = 0;
        TestAllocs = 0;
        TestCountAllocs = true;
        for (auto _ : state) {
            // The cycle number advances before the calculation and the time after it; the body
            // frame is computed first, ahead of the sensor mounted on it. Nothing in the loop
            // moves the cars.
            SimCore.CycleNo++;
            BdyFrame_Calc();
            CameraSensor_Calc(SimCore.DeltaT);
            SimCore.Time += SimCore.DeltaT;
            benchmark::DoNotOptimize(CameraSensor[0].nObj);
            ++cycles;
        }
        TestCountAllocs = false;
        state.counters["new_per_cycle"] = cycles ? double(TestAllocs.load()) / double(cycles) : 0.0;
        state.counters["reported"] = CameraSensor[0].nObj;
    }
    // Reached after a failed creation as well. The parameters in inf go to the teardown, and the
    // state is set back because SimCore is global and the next argument's run starts from it.
    sensorScene_teardown(CameraSensor_Cleanup, inf);
    SimCore.State = 0;
}
BENCHMARK(BM_CameraSensorCalc)->ArgNames({"worker"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
