// Ground-truth sensor: one calculation a cycle of a front sensor on the east link of "Ring" with
// the road's lines, lanes, roots, signs and lights and 50 traffic objects in the four lanes
// ahead, visibility on. Timed per cycle, allocations per cycle counted; for instruction counts by
// stage run it under callgrind and read the inclusive costs of groundTruthSensor_CalcLineObjects,
// _CalcLaneObjects, _CalcRootObjects, _CalcRoadObjects, CalculateVisibility,
// gtObjectList_copyToOutput.
#include "sensors/GroundTruthSensor.h"
#include "sensors/GroundTruthSensor_Internal.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "sensors/BdyFrame.h"
#include "sensors/SensorAssembly.h"
#include "sensors/Surrounding.h"
#include "vehicle/Vehicle.h"
#include "vehicle/records/DriverRecords.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"
#include "tests/sensors/SensorScene_TestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Fr1A = ObjId_VehicleBase + MountFrame_Fr1A;
constexpr int nTrf = 50;

// Stands in for the animation publishing hook while a scene exists: it drops the message and
// reports 0, and the destructor clears the hook again.
int ignore(int, const void *, int)
{
    return 0;
}

// The scene: road, car frame, traffic and one started sensor instance.
struct Scene {
    tRoadInst *Road = nullptr;
    int RefLine = -1;
    tBdyFrame Frame{};
    TrafficObjects Trf{nTrf};
    tTrafficObj Ego{};
    std::vector<tTrafficObj *> List;
    tInfo *Inf = nullptr;
    tEnv Env0{};
    // Stays false on each early return of the constructor, so check it before calling cycle().
    bool Ok = false;

    // Position and direction on the east link at (s, t).
    bool at(double s, double t, double xy[2], double dir[2]) const
    {
        // s runs along the reference line and t across it, positive to the left; dir comes back as
        // the line's direction at s.
        const double st[2] = {s, t};
        return roadRefLineST2XY(Road, roadRefLineGet(Road, RefLine), st, xy, dir, 0) == 0;
    }
    Scene()
    {
        Road = RoadNew();
        if (RoadReadInfoFile(Road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") != 0) return;
        const tRoadLinkRec *east = roadLinkOf(Road, 0);
        if (east == nullptr) return;
        RefLine = east->lt->refLine->id;
        // Saved before Env.Road points to this scene's road, so that the destructor can put the
        // old environment back.
        Env0 = Env;
        Env.Road = Road;
        Vehicle_Anim.SimCore_Anim_PublishMsg = ignore;
        if (sensorScene_clockAndFrame(Frame) != 0) return;
        double xy[2], dir[2];
        if (!at(40, -1.75, xy, dir)) return;
        // Rotation about z only: the first column is the road direction, the second its left
        // normal. With dir = (0, 1) the car's x axis maps to (0, 1, 0) and its y axis to (-1, 0,
        // 0). This needs dir to be of unit length.
        const double T[3][3] = {{dir[0], -dir[1], 0}, {dir[1], dir[0], 0}, {0, 0, 1}};
        std::memcpy(Frame.Tr2Fr0, T, sizeof T);
        Frame.t_0[0] = xy[0], Frame.t_0[1] = xy[1], Frame.t_0[2] = 0;
        // The body frame, the vehicle record and the ego object must hold the same position, so a
        // change to one belongs in all three.
        std::memcpy(Vehicle.Fr1.t_0, Frame.t_0, sizeof Frame.t_0);
        sensorScene_ego(Ego);
        std::memcpy(Ego.t_0, Frame.t_0, sizeof Ego.t_0);
        // 50 cars in the four lanes, 6 m apart from 10 m ahead
        const double lanes[4] = {5.25, 1.75, -1.75, -5.25};
        for (int i = 0; i < nTrf; i++) {
            double p[2], d[2];
            // Integer division gives the row and the remainder the lane. The last car, i = 49, is
            // in row 12 and lane 1, so s = 50 + 72 = 122 and t = 1.75, which is 82 m ahead of the
            // ego at s = 40 and within the sensor's 100 m range. Row 12 holds just two cars.
            if (!at(50 + 6.0 * (i / 4), lanes[i % 4], p, d)) return;
            const double pos[3] = {p[0], p[1], 0};
            char name[10];
            std::snprintf(name, sizeof name, "T%d", i % 100);
            // The heading is that of the reference line, so cars in the left lanes face the same
            // way as the ego.
            Trf.Add(name, pos, std::atan2(d[1], d[0]), 10);
            Trf.Pub(i).DetectMask = 1;
        }
        sensorScene_vehicleList(Ego, Trf, List, nTrf);
        Inf = InfoNew();
        if (SensorAssembly_Init() != 0 || GroundTruthSensor_Init() != 0) return;
        // Writes one key of parameter set 0; "FoV" becomes "Sensor.Param.0.FoV".
        auto param = [&](const char *k, const char *v) {
            InfoSetStr(Inf, (std::string("Sensor.Param.0.") + k).c_str(), v);
        };
        param("FoV", "90 30");
        param("Range", "0.5 100");
        param("PointListSampleDist", "1");
        param("PointListMaxPoints", "200");
        param("RelevantTargetMode", "NearestInPath");
        // Written out by hand to match nTrf; change both together.
        param("nTrafficObjects", "50");
        param("OcclusionEnabled", "1");
        // The lists are passed without a count, so the closing nullptr marks their end.
        const char *sel[] = {
            "LineSelect_All",   "Lane_All",  "Root_All",          "TrafficSign_All",
            "TrafficLight_All", "Mount_All", "TrafficObject_All", nullptr};
        const char *fmt[] = {"LineOutput_PointList", "LineOutput_Polynomial", nullptr};
        const char *frame[] = {"FrS", nullptr};
        InfoSetTxt(Inf, "Sensor.Param.0.ObjectClassSelection", sel);
        InfoSetTxt(Inf, "Sensor.Param.0.OutputFormatSelection", fmt);
        InfoSetTxt(Inf, "Sensor.Param.0.OutputFrame", frame);
        if (sensorScene_pushSensor({SensorType_GroundTruth, "Vhcl.GT", Inf}) != 0) return;
        // The calls run from left to right and stop at the first failure; the surroundings are
        // allocated only after the sensor has been created.
        if (Surrounding_New() != 0 || GroundTruthSensor_New() != 0 || Surrounding_Allocate() != 0)
            return;
        SimCore.State = SCState_Simulate;
        // Exactly one instance must exist, since the benchmark reads its results from index 0.
        Ok = GroundTruthSensorCount == 1;
    }
    // Also runs after an early return in the constructor, when Inf may still be null. Env is
    // restored before the road is deleted, so the global does not keep a pointer to a freed road.
    ~Scene()
    {
        sensorScene_teardown(GroundTruthSensor_CleanUp, Inf);
        Env = Env0;
        Vehicle_Anim.SimCore_Anim_PublishMsg = nullptr;
        SimCore.State = 0;
        SimCore.CycleNo = 0;
        RoadDelete(Road);
    }
    int cycle()
    {
        return sensorScene_cycle(GroundTruthSensor_Calc);
    }
};

void BM_GroundTruthCycle(benchmark::State &state)
{
    Scene sc;
    if (!sc.Ok) {
        state.SkipWithError("the scene could not be set up");
        return;
    }
    // These cycles run before timing and counting start, which keeps one-time work of the first
    // calls out of the figures.
    for (int k = 0; k < 3; k++) sc.cycle();
    TestAllocs = 0;
    TestCountAllocs = true;
    long cycles = 0;
    for (auto _ : state) {
        if (sc.cycle() != 0) state.SkipWithError("cycle failed");
        cycles++;
    }
    // Counting stops before the counters are filled, because adding them to the map allocates too.
    TestCountAllocs = false;
    const tGroundTruthSensor *s = GroundTruthSensor_GetByIndex(0);
    state.counters["allocs_per_cycle"] = cycles ? double(TestAllocs.load()) / cycles : 0;
    // The object counts are those of the last cycle, not averages; they show whether the scene was
    // really populated.
    state.counters["lines"] = s->nLines;
    state.counters["lanes"] = s->nLanes;
    state.counters["roots"] = s->nRoots;
    state.counters["traffic"] = s->nTrafficObjects;
}
BENCHMARK(BM_GroundTruthCycle)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
