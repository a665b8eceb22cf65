// Free-space and collision sensors per cycle: FSpaceSensor_Calc of one FSpace instance (100 m,
// 60 x 20 deg in 8 x 4 segments, computing every cycle) among 0 and 50 boxes spread ahead of
// it, and CollisionSensor_Calc of the example car's outer skin (cuboid, with four wheels)
// among 50 boxes, one of them touching the front. Counts allocations (operator new and the C
// allocator) per cycle.
#include "bench/BenchCAllocs.h"
#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/CollisionSensor.h"
#include "sensors/FSpaceSensor.h"
#include "sensors/SensorAssembly.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "vehicle/Vehicle.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

// Boxes on a grid ahead: 6 .. 196 m along, -20 .. 20 m across, a little askew; their faces in
// Fr0 are owned by faces.
void spreadBoxes(TrafficObjects &trf, std::vector<std::vector<tEnvelopeArea>> &faces,
                 std::vector<tTrafficObj *> &list, int n, double x0)
{
    // Both vectors reach their full size before the loop, so the face and list pointers handed out
    // below stay valid. The caller must keep them alive as long as the traffic data is in use.
    faces.assign(n, {});
    list.assign(n, nullptr);
    for (int k = 0; k < n; k++) {
        char name[8];
        std::snprintf(name, sizeof name, "T%d", k % 1000);
        // Twenty columns 10 m apart and fifteen rows 40/14 m apart, so positions repeat after 300
        // boxes. For example, k = 27 gives column 7, row 1: x0 + 70 m along and about -17.14 m
        // across.
        const double pos[3] = {x0 + (k % 20) * 10.0, -20 + (k / 20 % 15) * 40.0 / 14, 0.75};
        const int i = trf.Add(name, pos, 0.02 * (k % 7 - 3), 0);
        tTrafficObj &o = trf.Pub(i);
        o.DetectMask = 1;
        o.State = TrfState_Static;
        // The buffer needs one entry per envelope face before its address is stored, because
        // Envelope_Calc is given that address as its target.
        faces[k].assign(o.Envelope.nAreas, tEnvelopeArea{});
        o.EnvelopeGlobal = faces[k].data();
        Envelope_Calc(&o.Envelope, o.EnvelopeGlobal, o.RotMat, o.t_0);
        list[k] = &o;
    }
    // Traffic_Data gets a bare pointer into the caller's vector, which is why both benchmarks
    // reset it to null before returning.
    Traffic_Data.VehicleList = list.data();
    Traffic_Data.nEgo = 0;
    Traffic_Data.nVehicleMax = Traffic_Data.nVehicleCapacity = n;
    Traffic_Data.nObjMax = n;
}

void startCounting()
{
    // The counters are zeroed before the flags go up, so allocations made during setup stay out of
    // the result.
    TestAllocs = 0;
    CAllocs = 0;
    TestCountAllocs = true;
    CountCAllocs = true;
}

double stopCounting(long cycles)
{
    TestCountAllocs = false;
    CountCAllocs = false;
    // A run without cycles reports 0 instead of dividing by zero.
    return cycles ? double(TestAllocs.load() + CAllocs.load()) / double(cycles) : 0.0;
}

void BM_FSpaceSensorCalc(benchmark::State &state)
{
    const int nObj = (int)state.range(0);
    SimCore.DeltaT = 0.001;
    SimCore.State = SCState_Simulate;
    DDictInit();
    BdyFrame_Init();
    tBdyFrame fr1A{};
    BdyFrame_Register("Vehicle_Fr1A", &fr1A);
    // The frame was value-initialised, so setting the diagonal is enough for an identity rotation.
    for (int i = 0; i < 3; i++) fr1A.Tr2Fr0[i][i] = 1;
    fr1A.v_0[0] = 20;
    // The capacity stays at least 1, even for the run without objects.
    TrafficObjects trf(nObj > 0 ? nObj : 1);
    std::vector<std::vector<tEnvelopeArea>> faces;
    std::vector<tTrafficObj *> list;
    // The nearest column is at 10 m and the sensor at 3.5 m, so column 9 (x = 100) is 96.5 m ahead
    // and column 10 is already beyond the 100 m range.
    spreadBoxes(trf, faces, list, nObj, 10);

    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Sensor.Param.0.Type", "FSpace");
    InfoSetStr(inf, "Sensor.Param.0.Range", "100");
    InfoSetStr(inf, "Sensor.Param.0.FoV", "60 20");
    InfoSetStr(inf, "Sensor.Param.0.nHorSegm", "8");
    InfoSetStr(inf, "Sensor.Param.0.nVerSegm", "4");
    SensorAssembly_Init();
    FSpaceSensor_Init();
    tSensorAssemblyEntry e{};
    e.Active = 1;
    e.Type = SensorType_FSpace;
    e.RefCluster = {-1, -1};
    const double pos[3] = {3.5, 0, 0.5};
    BdySensor_Init(&e.BdySensor, pos, nullptr, "Vhcl.FS", "Vehicle_Fr1A");
    BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0);
    e.CycleTime = 1;
    e.InfoFile = inf;
    sensorAssembly_pushBack(&e);
    // 8 x 4 segments must give 32; this confirms that the parameters above were taken over before
    // Segm is indexed.
    if (FSpaceSensor_New() != 0 || FSpaceSensor[0].nSegm != 32) {
        state.SkipWithError("FSpaceSensor_New failed");
    } else {
        long cycles = 0;
        startCounting();
        for (auto _ : state) {
            FSpaceSensor_Calc(SimCore.DeltaT);
            benchmark::DoNotOptimize(FSpaceSensor[0].Segm[0].ds);
            ++cycles;
        }
        state.counters["allocs"] = stopCounting(cycles);
        int seen = 0;
        // An ObjId of -1 marks a segment without an object, so each comparison adds 0 or 1. The
        // scan runs after counting and timing have ended.
        for (int k = 0; k < FSpaceSensor[0].nSegm; k++) seen += FSpaceSensor[0].Segm[k].ObjId != -1;
        state.counters["segments seeing"] = seen;
    }
    FSpaceSensor_Cleanup();
    SensorAssembly_Cleanup();
    // The assembly entry was given this pointer, so the info is deleted after the sensor and
    // assembly cleanup.
    InfoDelete(inf);
    BdyFrame_CleanUp();
    DDictUninit();
    Traffic_Data.VehicleList = nullptr;
}
BENCHMARK(BM_FSpaceSensorCalc)->ArgNames({"objects"})->Arg(0)->Arg(50);

void BM_CollisionSensorCalc(benchmark::State &state)
{
    const int nObj = (int)state.range(0);
    SimCore.DeltaT = 0.001;
    SimCore.State = SCState_Simulate;
    const int class0 = SimCore.VhclClass;
    SimCore.VhclClass = VhclClass_Car;
    DDictInit();
    // Vehicle and SimCore are global; the configuration and class are saved here and put back at
    // the end.
    const tVhclCfg cfg0 = Vehicle.Cfg;
    // Two opposite corners: x from 0 to 4.75, y from 0.915 to -0.915, z from 0.14 to 1.46.
    const double skin[6] = {0.0, 0.915, 0.14, 4.75, -0.915, 1.46};
    for (int k = 0; k < 6; k++) Vehicle.Cfg.OuterSkin[k] = skin[k];
    Vehicle.Cfg.nWheels = 4;
    const double wheels[4][3] = {{3.8, 0.78, 0.3}, {3.8, -0.78, 0.3}, {1.05, 0.78, 0.3}, {1.05, -0.78, 0.3}};
    for (int w = 0; w < 4; w++) {
        Vehicle.Cfg.Wheel[w].NomRadius = 0.3;
        Vehicle.Cfg.Wheel[w].NomWidth = 0.2;
        // The pointer must be set before the position is written through it.
        Vehicle.Wheel[w] = &Vehicle.WheelRec[w];
        for (int k = 0; k < 3; k++) Vehicle.Wheel[w]->t[k] = wheels[w][k];
    }
    // Vehicle is a global and may hold old values, so all nine elements are written, not just the
    // diagonal.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) Vehicle.Fr1.Tr2Fr0[i][j] = i == j;
    TrafficObjects trf(nObj > 0 ? nObj : 1);
    std::vector<std::vector<tEnvelopeArea>> faces;
    std::vector<tTrafficObj *> list;
    // Starting at 20 m keeps the grid clear of the front at 4.75 m, leaving contact to the box
    // moved below.
    spreadBoxes(trf, faces, list, nObj, 20);
    if (nObj > 0) { // the first box reaches 5 cm into the front
        const double front[3] = {4.7, 0, 0.75};
        trf.SetPose(0, front, 0, 0);
        // spreadBoxes computed the faces for the old pose, so they are recomputed once SetPose has
        // moved the box.
        Envelope_Calc(&trf.Pub(0).Envelope, trf.Pub(0).EnvelopeGlobal, trf.Pub(0).RotMat, front);
    }

    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Sensor.Param.0.Type", "Collision");
    InfoSetStr(inf, "Sensor.Param.0.Fr1.EnvMode", "Cuboid");
    InfoSetStr(inf, "Sensor.Param.0.WithWheels", "1");
    SensorAssembly_Init();
    CollisionSensor_Init();
    tSensorAssemblyEntry e{};
    e.Active = 1;
    e.Type = SensorType_Collision;
    e.InfoFile = inf;
    sensorAssembly_pushBack(&e);
    if (CollisionSensor_New() != 0 || !CollisionSensor.Active) {
        state.SkipWithError("CollisionSensor_New failed");
    } else {
        long cycles = 0;
        startCounting();
        for (auto _ : state) {
            CollisionSensor_Calc(SimCore.DeltaT);
            benchmark::DoNotOptimize(CollisionSensor.ObjId);
            ++cycles;
        }
        state.counters["allocs"] = stopCounting(cycles);
        // Taken from the last cycle: 1 if an object was touched, otherwise 0.
        state.counters["touching"] = CollisionSensor.ObjId != -1;
    }
    CollisionSensor_Delete();
    SensorAssembly_Cleanup();
    InfoDelete(inf);
    DDictUninit();
    Vehicle.Cfg = cfg0;
    SimCore.VhclClass = class0;
    Traffic_Data.VehicleList = nullptr;
}
BENCHMARK(BM_CollisionSensorCalc)->ArgNames({"objects"})->Arg(50);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
