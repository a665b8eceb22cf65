// Surrounding object sets per cycle: Surrounding_Update of one carrier driving the inner right
// lane of the example road RingObjects at 50 km/h along its north link (the one with a sign and a
// traffic light) and back, among 50 traffic objects on that link at 40 km/h, with a requested range
// of 100 m (windows of 120 m): the traffic alone, and the traffic with every road-object class,
// every curve type, every lane type, links and junctions (the static kinds scanned every 15th
// cycle, when the carrier has moved more than 0.2 m at 14 mm a cycle), and the same with a thread
// copy refreshed every cycle. items_per_second counts cycles; allocs_per_cycle counts operator new,
// malloc, calloc and realloc per cycle. With VTX_BENCH_CYCLES=N it runs N cycles of the full
// selection untimed, for instruction counts under callgrind (two runs, the difference over their
// cycles).
#include "sensors/Surrounding.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "sensors/BdyFrame.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

#include "bench/BenchCAllocs.h"

namespace {

constexpr double Dt = 0.001;          // [s]
constexpr double Speed = 50 / 3.6;    // carrier [m/s]
constexpr double TrfSpeed = 40 / 3.6; // traffic [m/s]
constexpr int nTrf = 50;

int quiet(int, const char *, int)
{
    return 1;
}

enum { Sel_Traffic = 0, Sel_All = 1, Sel_AllCopy = 2 };

// The road, the carrier's frame and the traffic for one measure.
struct tScene {
    tRoadInst *Road = RoadNew();
    const tRoadRefLinePriv *Line = nullptr;
    tBdyFrame Fr1A{};
    TrafficObjects Trf{nTrf};
    tTrafficObj Ego{};
    std::vector<tTrafficObj *> List;
    std::vector<tEnvelopeArea> Faces =
        std::vector<tEnvelopeArea>(6 * nTrf); // in Fr0, as the traffic keeps them
    double s = 20, dir = 1;                   // carrier on the link [m], its direction
    long Cycle = 0;

    bool Make()
    {
        if (RoadReadInfoFile(Road, VTX_SOURCE_DIR "/examples/Project/Data/Road/RingObjects") != 0)
            return false;
        const tRoadLinkRec *north = roadLinkOf(Road, 60);
        if (!north) return false;
        Line = roadRefLineGet(Road, north->lt->refLine->id);
        Env.Road = Road;
        SimCore.DeltaT = Dt;
        SimCore.State = SCState_Simulate;
        SimCore.CycleNo = 0;
        BdyFrame_Init();
        BdyFrame_GenRegisterId(ObjId_VehicleBase + MountFrame_Fr1A, &Fr1A);
        Ego.ObjId = Vhcl_No2ObjId(0);
        Ego.TrfId = -1;
        Ego.State = TrfState_Moving;
        List.assign(1 + nTrf, nullptr);
        List[0] = &Ego;
        for (int k = 0; k < nTrf; k++) {
            char name[8];
            std::snprintf(name, sizeof name, "T%d", k);
            const double pos[3] = {0, 0, 0};
            Trf.Add(name, pos, 0, TrfSpeed);
        }
        for (int k = 0; k < nTrf; k++) {
            List[1 + k] = &Trf.Pub(k);
            Trf.Pub(k).EnvelopeGlobal = &Faces[6 * k];
        }
        Traffic_Data.VehicleList = List.data();
        Traffic_Data.nEgo = 1;
        Traffic_Data.nVehicleMax = Traffic_Data.nVehicleCapacity = (int)List.size();
        Place();
        return true;
    }
    // Everything one cycle further: the carrier to and fro on s 20 .. 120, the traffic along
    // the link, three metres apart and wrapping round its first 150 m.
    void Step()
    {
        s += dir * Speed * Dt;
        if (s > 120 || s < 20) dir = -dir;
        Cycle++;
        Place();
    }
    void Place()
    {
        double xy[2], d[2];
        const double st[2] = {s, -1.75};
        roadRefLineST2XY(Road, Line, st, xy, d, 0);
        Fr1A.t_0[0] = Ego.t_0[0] = xy[0];
        Fr1A.t_0[1] = Ego.t_0[1] = xy[1];
        for (int k = 0; k < nTrf; k++) {
            const double sk = std::fmod(3.0 * k + TrfSpeed * Dt * Cycle, 150.0);
            const double stk[2] = {sk, k % 2 ? 1.75 : -1.75};
            roadRefLineST2XY(Road, Line, stk, xy, d, 0);
            const double pos[3] = {xy[0], xy[1], 0};
            Trf.SetPose(k, pos, std::atan2(d[1], d[0]), TrfSpeed);
            tTrafficObj &o = Trf.Pub(k);
            Envelope_Calc(&o.Envelope, o.EnvelopeGlobal, o.RotMat, o.t_0); // the traffic's part
        }
    }
    ~tScene()
    {
        Surrounding_Cleanup();
        BdyFrame_CleanUp();
        Env.Road = nullptr;
        SimCore.State = 0;
        RoadDelete(Road);
    }
};

tSurroundingCfg cfgOf(int sel)
{
    tSurroundingCfg c{};
    c.TrafficSel = 1;
    if (sel == Sel_Traffic) return c;
    c.RoadObjSelA = c.RoadObjSelB = c.RoadObjSelC = c.RoadObjSelD = 1;
    c.CurveLaneSel = 0xffffffff00007fffull;
    c.LinkJuncSel = 3;
    return c;
}

// The set of the scene's carrier (and its thread copy when asked); the set's index, -1 on failure.
int registerSet(int sel, tSurrounding **copy)
{
    const tSurroundingCfg cfg = cfgOf(sel);
    const int frame = ObjId_VehicleBase + MountFrame_Fr1A;
    int index = -1;
    if (Surrounding_New() != 0 ||
        Surrounding_Register(frame, 100, &index, &cfg, 0, nullptr) == nullptr)
        return -1;
    if (sel == Sel_AllCopy &&
        (*copy = Surrounding_Register_threadsafe(frame, 100, &cfg, 0, nullptr)) == nullptr)
        return -1;
    return Surrounding_Allocate() == 0 ? index : -1;
}

void BM_SurroundingUpdate(benchmark::State &state)
{
    const int sel = (int)state.range(0);
    LogOutputHook = quiet;
    tScene scene;
    tSurrounding *copy = nullptr;
    const int index = scene.Make() ? registerSet(sel, &copy) : -1;
    if (index < 0) {
        state.SkipWithError("the example road or the set could not be made");
        return;
    }
    long cycles = 0;
    TestAllocs = 0;
    CAllocs = 0;
    // Only the update is timed: the traffic's and the carrier's motion is not the set's cost.
    for (auto _ : state) {
        scene.Step();
        SimCore.CycleNo++;
        TestCountAllocs = true;
        CountCAllocs = true;
        const auto t0 = std::chrono::steady_clock::now();
        if (copy != nullptr)
            Surrounding_Update_threadsafe(copy);
        else
            Surrounding_Update(index);
        const auto t1 = std::chrono::steady_clock::now();
        TestCountAllocs = false;
        CountCAllocs = false;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        cycles++;
    }
    const tSurrounding &s = Surrounding[index];
    state.counters["traffic_items"] = s.InUse[SurSeg_Traffic];
    state.counters["roadobj_items"] = s.InUse[SurSeg_RoadObj];
    state.counters["curve_items"] = s.InUse[SurSeg_Curve];
    state.counters["lane_items"] = s.InUse[SurSeg_Lane];
    state.counters["link_items"] = s.InUse[SurSeg_LinkJunc];
    state.counters["allocs_per_cycle"] = cycles ? double(TestAllocs + CAllocs) / cycles : 0;
    state.SetItemsProcessed(cycles);
    Surrounding_Destroy_threadsafe(&copy);
}
BENCHMARK(BM_SurroundingUpdate)
    ->UseManualTime()
    ->ArgName("sel")
    ->Arg(Sel_Traffic)
    ->Arg(Sel_All)
    ->Arg(Sel_AllCopy);

// Untimed cycles of the full selection, for callgrind.
int runCycles(long n)
{
    LogOutputHook = quiet;
    tScene scene;
    tSurrounding *copy = nullptr;
    const int index = scene.Make() ? registerSet(Sel_All, &copy) : -1;
    if (index < 0) return 1;
    for (long k = 0; k < n; k++) {
        scene.Step();
        SimCore.CycleNo++;
        Surrounding_Update(index);
    }
    std::printf("%ld cycles, %d traffic and %d road-object items\n", n,
                Surrounding[index].InUse[SurSeg_Traffic], Surrounding[index].InUse[SurSeg_RoadObj]);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *n = std::getenv("VTX_BENCH_CYCLES")) return runCycles(std::atol(n));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
