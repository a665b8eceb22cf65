// Traffic-sign sensor and pylon detection per cycle: TSignSensor_Calc of one instance
// (150 m, 60 x 20 deg, computing every cycle) with 40 signs in range and view on a 2 km
// straight among 200 signs, listing all types and selecting two; PylonDetect_Calc with 200
// pylons (100 gates) while the car drives through them. Counts operator new calls per cycle.
#include "core/dict/DataDict.h"
#include "core/dict/SPad.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"
#include "sensors/BdyFrame.h"
#include "sensors/PylonDetect.h"
#include "sensors/SensorAssembly.h"
#include "sensors/TSignSensor.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// 200 signs alternately of type 274 and 205, facing the traffic: 40 every 3 m from 10 m ahead
// of the sensor at x = 502, the others every 5 m from x = 1000 on, beyond its range.
void signs(tTestRoad &road, int link)
{
    // Objects are added as a chain of parents: the mounts go under the id of the link's reference
    // line, and a sign goes under the id its mount returned, so a mount has to be added before its
    // sign.
    const int line = RoadGetLinkRefLineObjId(road.road, link);
    for (int k = 0; k < 200; k++) {
        tRoadSensorObj m{};
        // k = 0 to 39 gives s = 512 to 629, which is 10 to 127 m from the sensor and inside its
        // 150 m; k = 40 to 199 gives 1000 to 1795, still on the 2000 m link.
        const double s = k < 40 ? 512.0 + 3 * k : 1000.0 + 5 * (k - 40);
        m.Mount = tRoadSOMount{s, -2, 0, 3, 0, 0, 0, 0, ROAD_LATREF_REFLINE, ROAD_MOUNT_POLE1};
        const int mount = RoadAddSensorObject(road.road, line, ROAD_OT_MOUNT, &m);
        tRoadSensorObj r{};
        // Odd k gives 274 and even k 205, so the 40 near signs are 20 of either type.
        r.TrfSign.name = const_cast<char *>(k % 2 ? "274" : "205");
        r.TrfSign.width = r.TrfSign.height = 0.6;
        r.TrfSign.orientation = 1;
        r.TrfSign.latRef = ROAD_LATREF_REFLINE;
        r.TrfSign.heightOnMount = 2;
        r.TrfSign.partWidth = r.TrfSign.partHeight = 0.6;
        RoadAddSensorObject(road.road, mount, ROAD_OT_TRFSIGN, &r);
    }
}

// The library may call this function several times with growing iteration counts, so it builds and
// tears down the whole environment itself; only the loop over state is timed.
void BM_TSignSensorCalc(benchmark::State &state)
{
    const bool selection = state.range(0) != 0;
    SimCore.DeltaT = 0.001;
    SimCore.State = SCState_Simulate;
    DDictInit();
    BdyFrame_Init();
    tBdyFrame fr1A{};
    BdyFrame_Register("Vehicle_Fr1A", &fr1A);
    // The frame starts zeroed, so setting the diagonal makes the rotation an identity: the car
    // looks along the straight road.
    for (int i = 0; i < 3; i++) fr1A.Tr2Fr0[i][i] = 1;
    fr1A.t_0[0] = 500;

    tTestRoad road;
    const int link = road.straight(0, 0, 0, 0, 2000, {3.5}, {3.5});
    signs(road, link);
    road.finish();
    Env.Road = road.road;

    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Sensor.Param.0.Type", "TSign");
    InfoSetStr(inf, "Sensor.Param.0.Range", "150");
    InfoSetStr(inf, "Sensor.Param.0.FoV", "60 20");
    // Both lists end with a null pointer. The two selected types are the only ones on the road, so
    // the selection changes the filtering work but leaves the same signs to be listed.
    const char *const all[] = {"All", nullptr}, *const two[] = {"274", "205", nullptr};
    InfoSetTxt(inf, "Sensor.Param.0.SignSelection", selection ? two : all);
    SensorAssembly_Init();
    TSignSensor_Init();
    tSensorAssemblyEntry e{};
    e.Active = 1;
    e.Type = SensorType_TSign;
    e.RefCluster = {-1, -1};
    const double pos[3] = {2, 0, 1.5};
    BdySensor_Init(&e.BdySensor, pos, nullptr, "Vhcl.TS", "Vehicle_Fr1A");
    BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0);
    e.CycleTime = 1;
    e.InfoFile = inf;
    sensorAssembly_pushBack(&e);
    if (TSignSensor_New() != 0) {
        state.SkipWithError("TSignSensor_New failed");
    } else {
        long cycles = 0;
        // Zeroed and switched on only here, so that allocations of the set-up above stay out of
        // the count per cycle.
        TestAllocs = 0;
        TestCountAllocs = true;
        for (auto _ : state) {
            TSignSensor_Calc(SimCore.DeltaT);
            benchmark::DoNotOptimize(TSignSensor[0].Signs[0].Distance);
            ++cycles;
        }
        TestCountAllocs = false;
        state.counters["allocs"] = cycles ? double(TestAllocs.load()) / double(cycles) : 0.0;
        // The list length after the last cycle, to check that the intended number of signs was
        // really processed.
        state.counters["signs"] = TSignSensor[0].nSign;
    }
    // Reached after a failed New as well, so both paths leave the globals ready for the next run.
    TSignSensor_Cleanup();
    SensorAssembly_Cleanup();
    InfoDelete(inf);
    BdyFrame_CleanUp();
    DDictUninit();
    // The road is a local of this function, so the global pointer to it is cleared before it goes
    // out of scope.
    Env.Road = nullptr;
}
BENCHMARK(BM_TSignSensorCalc)->ArgName("selection")->Arg(0)->Arg(1);

void BM_PylonDetectCalc(benchmark::State &state)
{
    SimCore.State = SCState_Simulate;
    DDictInit();
    SPad_Init(nullptr, 2, nullptr);
    BdyFrame_Init();
    tBdyFrame fr1A{};
    BdyFrame_Register("Vehicle_Fr1A", &fr1A);
    for (int i = 0; i < 3; i++) fr1A.Tr2Fr0[i][i] = 1;
    // Two opposite corners, x, y, z: the body spans x from -1 to 3.6, y from 0.9 to -0.9 and z
    // from 0 to 1.5.
    const double skin[6] = {-1, 0.9, 0, 3.6, -0.9, 1.5};
    std::memcpy(Vehicle.Cfg.OuterSkin, skin, sizeof skin);

    tTestRoad road;
    const int link = road.straight(0, 0, 0, 0, 2000, {3.5}, {3.5});
    // Gates stand at s = 100 to 1288, and one marker yields two pylons, hence the 200 checked
    // below.
    for (int k = 0; k < 100; k++) {
        tRoadMarker r{};
        r.DrvPylon =
            tRoadMarkerDrvPylon{100.0 + 12 * k, 0, RLR_Node0, ROAD_LATREF_REFLINE, 1, 2.5, nullptr};
        RoadAddMarker(road.road, link, ROAD_OT_MARKER_DRVPYLON, &r);
    }
    road.finish();
    Env.Road = road.road;
    Env.StartRouteObjId = -1;
    SimCore.TestRunInf = nullptr;
    PylonDetect_Init();
    PylonDetect_New();
    if (PylonDetect.nPylons != 200) {
        state.SkipWithError("PylonDetect_New found no pylons");
    } else {
        // off-centre by 0.5 m: the left side line passes over every left pylon
        long cycles = 0;
        // The body's sides then run at y = 0.5 + 0.9 = 1.4 and 0.5 - 0.9 = -0.4.
        fr1A.t_0[1] = 0.5;
        TestAllocs = 0;
        TestCountAllocs = true;
        for (auto _ : state) {
            // x runs from 90 to 1289.99 and then jumps back: the front starts at 93.6, before the
            // first gate, and the rear ends at 1288.99, past the last.
            fr1A.t_0[0] = 90 + (cycles % 120000) * 0.01; // 20 m/s through all gates, again
            benchmark::DoNotOptimize(PylonDetect_Calc(0.001));
            ++cycles;
        }
        TestCountAllocs = false;
        state.counters["allocs"] = cycles ? double(TestAllocs.load()) / double(cycles) : 0.0;
        state.counters["MaxJutOut"] = PylonDetect.MaxJutOut;
    }
    PylonDetect_Delete();
    BdyFrame_CleanUp();
    SPad_Cleanup();
    DDictUninit();
    Env.Road = nullptr;
}
BENCHMARK(BM_PylonDetectCalc);

} // namespace

BENCHMARK_MAIN();
