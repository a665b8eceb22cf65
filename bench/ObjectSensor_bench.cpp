// Object sensor cycle: ObjectSensor_Calc of one instance (150 m, 30 x 10 deg, computing every
// cycle, Nearest) among 0, 50 and 300 boxes spread ahead of it, some inside range and field of
// view, some beside or beyond, measured at the nearest point of their faces and at their
// reference point. Counts operator new calls per cycle.
#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/ObjectSensor.h"
#include "sensors/SensorAssembly.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each run builds its whole scene from nothing and takes it down again, so the argument pairs
// don't influence one another. The second argument only picks the CalcClass text.
void BM_ObjectSensorCalc(benchmark::State &state)
{
    const int nObj = (int)state.range(0);
    const char *calcClass = state.range(1) ? "NearestPoint" : "ReferencePoint";

    SimCore.DeltaT = 0.001;
    SimCore.State = SCState_Simulate;
    SimCore.CycleNo = 0;
    DDictInit();
    BdyFrame_Init();
    tBdyFrame fr1A{};
    BdyFrame_Register("Vehicle_Fr1A", &fr1A);
    // The frame starts zeroed, so its rotation matrix needs ones on the diagonal to be the
    // identity.
    for (int i = 0; i < 3; i++) fr1A.Tr2Fr0[i][i] = 1;
    fr1A.v_0[0] = 20;

    // Boxes on a grid ahead: 10 .. 200 m along, -20 .. 20 m across, heading a little askew.
    TrafficObjects trf(nObj > 0 ? nObj : 1);
    // Owns the global envelope areas that the objects point into, so it has to outlive the timed
    // loop. The outer vector is sized once and never grows.
    std::vector<std::vector<tEnvelopeArea>> faces(nObj);
    for (int k = 0; k < nObj; k++) {
        char name[8];
        std::snprintf(name, sizeof name, "T%d", k % 1000);
        // Twenty boxes a row, fifteen rows: k = 27 gives x = 10 + 7 * 10 = 80 and y = -20 + 40 /
        // 14 = -17.1. 300 boxes fill the grid exactly; further ones would repeat its positions.
        const double pos[3] = {10 + (k % 20) * 10.0, -20 + (k / 20 % 15) * 40.0 / 14, 0};
        const int i = trf.Add(name, pos, 0.02 * (k % 7 - 3), 15);
        tTrafficObj &o = trf.Pub(i);
        o.DetectMask = 1;
        // Sized to the object's area count before its address is handed out, as a later resize
        // could move the data.
        faces[k].assign(o.Envelope.nAreas, tEnvelopeArea{});
        o.EnvelopeGlobal = faces[k].data();
        Envelope_Calc(&o.Envelope, o.EnvelopeGlobal, o.RotMat, o.t_0);
    }
    std::vector<tTrafficObj *> list(nObj);
    for (int k = 0; k < nObj; k++) list[k] = &trf.Pub(k);
    Traffic_Data.VehicleList = list.data();
    Traffic_Data.nEgo = 0;
    Traffic_Data.nVehicleMax = Traffic_Data.nVehicleCapacity = nObj;

    tInfo *inf = InfoNew();
    InfoSetStr(inf, "Sensor.Param.0.Range", "150");
    InfoSetStr(inf, "Sensor.Param.0.FoV", "30 10");
    InfoSetStr(inf, "Sensor.Param.0.TargetSelection", "Nearest");
    InfoSetStr(inf, "Sensor.Param.0.CalcClass", calcClass);
    SensorAssembly_Init();
    ObjectSensor_Init();
    tSensorAssemblyEntry e{};
    e.Active = 1;
    e.Type = SensorType_Object;
    e.RefCluster = {-1, -1};
    // Mounted at x = 3.5, so the reference points in the column at 150 m lie within the 150 m
    // range, those from 160 m on (156.5 m ahead) beyond it.
    const double pos[3] = {3.5, 0, 0.5};
    BdySensor_Init(&e.BdySensor, pos, nullptr, "Vhcl.Front", "Vehicle_Fr1A");
    BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0);
    e.CycleTime = 1;
    e.InfoFile = inf;
    sensorAssembly_pushBack(&e);
    if (ObjectSensor_New() != 0) {
        // No return here: the clean-up below has to run after a failure too.
        state.SkipWithError("ObjectSensor_New failed");
    } else {
        long cycles = 0;
        TestAllocs = 0;
        TestCountAllocs = true;
        for (auto _ : state) {
            SimCore.CycleNo++;
            ObjectSensor_Calc(SimCore.DeltaT);
            benchmark::DoNotOptimize(ObjectSensor[0].relvTgt.NearPnt.ds_p);
            ++cycles;
        }
        // Off before the counters are filled, since adding to their map allocates as well.
        TestCountAllocs = false;
        state.counters["allocs"] = cycles ? double(TestAllocs.load()) / double(cycles) : 0.0;
        state.counters["detected"] = 0;
        for (int k = 0; k < nObj; k++)
            state.counters["detected"] += ObjectSensor_GetObject(0, k)->dtct;
    }
    ObjectSensor_Cleanup();
    SensorAssembly_Cleanup();
    InfoDelete(inf);
    BdyFrame_CleanUp();
    DDictUninit();
    // The list is local to this function, so the global pointer must not outlast it.
    Traffic_Data.VehicleList = nullptr;
    Traffic_Data.nVehicleMax = Traffic_Data.nVehicleCapacity = 0;
}
// The runs with 0 objects show the fixed cost of a cycle, to set against 50 and 300.
BENCHMARK(BM_ObjectSensorCalc)
    ->ArgNames({"objects", "nearest"})
    ->Args({0, 1})
    ->Args({50, 1})
    ->Args({300, 1})
    ->Args({0, 0})
    ->Args({50, 0})
    ->Args({300, 0});

} // namespace

BENCHMARK_MAIN();
