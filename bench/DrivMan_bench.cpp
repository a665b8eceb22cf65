// Benchmarks of the maneuver layer and vehicle control, one cycle of 1 ms: DrivMan_Calc with
// ten maneuvers whose start and end conditions are evaluated every cycle, maneuver 0 running a
// VelControl to 80 km/h with automatic shifting and a sine on the steering wheel, a step
// command under a condition (the test rig's load, tests/driver/maneuver/DrivManRig_TestUtil.h);
// and VehicleControl_Calc with _CalcPost on that layer's output (empty chain, the light logic and
// the brake and reverse lights). A few lines of a stand-in car answer the pedals; the loop of
// the first benchmark includes them (a few multiplications), the second has none. The third is
// one cycle of the lateral step SteerControl at 50 km/h on a closed route round a circle of
// 200 m: the vehicle record moves as a kinematic single track that the controller steers (a
// few trigonometric functions a cycle); the controller evaluates its preview point on the route
// and runs its loops. Its counters: the steering-wheel angle reached and the one by hand of the
// steady turn, and the front axle's distance from the lane centre at the end. The fourth is the
// road markers of the layer alone on the example ring, per cycle at 90 km/h.
#include "core/rt/Log.h"
#include "road/core/Road.h"
#include "road/core/RoadUpdate.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadMarker.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/maneuver/DrivManRig_TestUtil.h"

#include <cmath>
#include <cstdlib>

#include <benchmark/benchmark.h>

namespace {

// Information lines (the maneuvers' description at the start) kept quiet.
int BenchQuietInfo(int, const char *, int kind)
{
    return kind == LogKind_Info ? 1 : 0;
}

// The rig with the ten maneuvers started and driven for 20 s, at 80 km/h; false when the start
// failed.
bool startRig(DrivManRig &rig)
{
    rig.open();
    DrivMan_DeclQuants();
    DrivManRig::vehicleQuants();
    VehicleControl_DeclQuants();
    rig.tenManeuvers();
    if (rig.start() != 0 || VehicleControl_New(rig.TR) != 0) return false;
    rig.begin();
    for (int k = 0; k < 20000; k++) {
        rig.cycle();
        VehicleControl_Calc(DrivManRig::Dt);
        VehicleControl_CalcPost(DrivManRig::Dt);
        DrivManRig::move();
    }
    return Vehicle.v > 78 / 3.6 && DrivMan.Long.ManIdx == 0;
}

// The rig started and driven (startRig), then the loop of cycle with the log quiet, the
// vehicle's speed and gear as counters; all given back.
template <class Cycle> void onRig(benchmark::State &state, Cycle cycle)
{
    int (*savedHook)(int, const char *, int) = LogOutputHook;
    LogOutputHook = BenchQuietInfo;
    DrivManRig rig;
    if (!startRig(rig)) {
        state.SkipWithError("the ten maneuvers did not start or drive");
    } else {
        for (auto _ : state) {
            cycle(rig);
            benchmark::ClobberMemory();
        }
        state.counters["v_kmh"] = Vehicle.v * 3.6;
        state.counters["GearNo"] = DrivMan.GearNo;
    }
    rig.close();
    LogOutputHook = savedHook;
}

void BM_DrivMan_Calc(benchmark::State &state)
{
    onRig(state, [](DrivManRig &rig) {
        rig.cycle();
        DrivManRig::move();
    });
}
BENCHMARK(BM_DrivMan_Calc)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_VehicleControl_Calc_CalcPost(benchmark::State &state)
{
    onRig(state, [](DrivManRig &) {
        VehicleControl_Calc(DrivManRig::Dt);
        VehicleControl_CalcPost(DrivManRig::Dt);
        SimCore.Time += DrivManRig::Dt; // the indicator and custom lights see time pass
    });
}
BENCHMARK(BM_VehicleControl_Calc_CalcPost)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_SteerControl_Calc(benchmark::State &state)
{
    int (*savedHook)(int, const char *, int) = LogOutputHook;
    LogOutputHook = BenchQuietInfo;
    DrivManRig rig;
    rig.open();
    tTestRoad road;
    const double R = 200, v = 50 / 3.6, dt = DrivManRig::Dt; // R: the lane centre's radius
    const int route = road.circleLoopRoute(R - 1.75);
    const double saved[2] = {drivMan.LatDyn[4], drivMan.LatDyn[5]};
    drivMan.LatDyn[4] = -600 * 0.017453292;
    drivMan.LatDyn[5] = 600 * 0.017453292;
    tVhclCfg &c = Vehicle.Cfg;
    c.lf = 1.08, c.lr = 1.67, c.OverhangRear = 1.05, c.Mass = 1500, c.nWheels = 4;
    for (int i = 0; i < 4; i++) {
        Vehicle.Wheel[i] = &Vehicle.WheelRec[i];
        Vehicle.WheelRec[i].Fz = 1500 * 9.81 * (i < 2 ? c.lr : c.lf) / 2.75 / 2; // static loads
    }
    tDMLatStep step;
    DM_Lat_Clear(&step);
    InfoSetStr(rig.TR, "L.Dyn", "SteerControl 0 1");
    InfoSetStr(rig.TR, "L.SteerMode", "Angle");
    if (route < 0 || road.finish() != 0) {
        state.SkipWithError("the road was not built");
    } else {
        Env.Road = road.road;
        DrivMan.Route.ObjId = route;
        if (DM_Lat_Init(rig.TR, &step, 0, 0, "L.") != 0 || dm_Lat_CCtrl_CalcStart(&step, dt) != 0) {
            state.SkipWithError("the step did not start");
        } else {
            // A kinematic single track (rear axle xr, yr, heading psi, front wheel delta
            // following the steering wheel over a ratio of 16 with a lag of 50 ms), started with
            // the rear axle on the lane centre's circle (centre (0, R - 1.75)) at angle 0.3 from
            // the link's start point, the wheel straight.
            const double L = c.WheelBase, lr = c.lr, a0 = 0.3;
            double psi = a0, xr = R * std::sin(a0), yr = R - 1.75 - R * std::cos(a0), delta = 0;
            Vehicle.Fr1.Tr2Fr0[2][2] = 1;
            Vehicle.sRoad = R * a0;
            tRoadEvalHdl sensor = RoadNewRoadEval(road.road, 0, 0, nullptr);
            RoadEvalSetRouteByObjId(sensor, route, 1);
            for (auto _ : state) {
                const double sn = std::sin(psi), cs = std::cos(psi), tn = std::tan(delta);
                const double beta = std::atan(lr / L * tn);
                Vehicle.Fr1.t_0[0] = xr - c.OverhangRear * cs;
                Vehicle.Fr1.t_0[1] = yr - c.OverhangRear * sn;
                Vehicle.Fr1.Tr2Fr0[0][0] = cs, Vehicle.Fr1.Tr2Fr0[0][1] = -sn;
                Vehicle.Fr1.Tr2Fr0[1][0] = sn, Vehicle.Fr1.Tr2Fr0[1][1] = cs;
                Vehicle.Yaw = psi;
                Vehicle.YawRate = v / L * tn;
                Vehicle.v = v / std::cos(beta);
                Vehicle.PoI.vx_1 = v;
                Vehicle.SideSlipAngle = beta;
                Vehicle.WheelRec[0].r[2] = Vehicle.WheelRec[1].r[2] = delta;
                benchmark::DoNotOptimize(dm_Lat_CCtrl_Calc(&step, dt));
                delta += dt / (dt + 0.05) * (DrivMan.Steer.Ang / 16 - delta);
                xr += v * cs * dt;
                yr += v * sn * dt;
                psi += v / L * std::tan(delta) * dt;
                Vehicle.sRoad += v * dt; // only the start of the route's search
                benchmark::ClobberMemory();
            }
            const tRoadRouteEvalIn in{Vehicle.sRoad, 0, xr + L * std::cos(psi), yr + L * std::sin(psi), 0};
            tRoadRouteEvalRes res{};
            RoadRouteEval(sensor, nullptr, 1, &in, &res);
            state.counters["FrontAxle_t_m"] = res.t;
            RoadDeleteRoadEval(sensor);
            state.counters["SteerAng_deg"] = DrivMan.Steer.Ang / 0.017453292;
            state.counters["SteerAng_hand_deg"] = 16 * std::asin(L / R) / 0.017453292;
        }
    }
    DM_Lat_Delete(&step);
    drivMan.LatDyn[4] = saved[0];
    drivMan.LatDyn[5] = saved[1];
    rig.close();
    LogOutputHook = savedHook;
}
BENCHMARK(BM_SteerControl_Calc)->Repetitions(10)->ReportAggregatesOnly(true);

// The example ring with a command, a jump, a trigger (take and reset), a stop and a speed marker
// every 80 m on each of its links, stop and speed markers considered; the markers set up at the
// route start. NULL when the road does not read.
tRoadInst *markerRing(int &route, double &length)
{
    tRoadInst *road = RoadNew();
    if (RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") != 0) {
        RoadDelete(road);
        return nullptr;
    }
    route = RoadRouteGetObjIdByName(road, "Ring");
    length = RoadRouteObjGetLength(road, route);
    tRoadRouteLink *list = nullptr;
    const int n = RoadRouteObjGetLinkList(road, route, &list);
    for (int k = 0; k < n; k++)
        for (double s = 20; s < list[k].sEnd - list[k].sStart - 50; s += 80) {
            const int link = list[k].linkInfo.LinkId;
            tRoadMarker r{};
            r.DrivManCmd = tRoadMarkerDrivManCmd{s, RLR_Node0, 1, const_cast<char *>("FST"), nullptr};
            RoadAddMarker(road, link, ROAD_OT_MARKER_DRIVMANCMD, &r);
            r.DrivManCmd.s = s + 10, r.DrivManCmd.text = const_cast<char *>("+0");
            RoadAddMarker(road, link, ROAD_OT_MARKER_DRIVMANJUMP, &r);
            r = tRoadMarker{};
            r.DrivManTrigger = tRoadMarkerDrivManTrigger{s + 20, RLR_Node0, 1, 1, 3, nullptr};
            RoadAddMarker(road, link, ROAD_OT_MARKER_DRIVMANTRIGGER, &r);
            r = tRoadMarker{};
            r.DrvStop = tRoadMarkerDrvStop{s + 30, 0, RLR_Node0, 0, 1, 0, -1, 1, nullptr};
            RoadAddMarker(road, link, ROAD_OT_MARKER_DRVSTOP, &r);
            r = tRoadMarker{};
            r.DrvSpeed = tRoadMarkerDrvSpeed{s + 40, s + 40, 0, RLR_Node0, RLR_Node0, 0, 1, 50 + s / 10,
                                             const_cast<char *>("kmh"), nullptr};
            RoadAddMarker(road, link, 400, &r);
        }
    std::free(list);
    roadUpdate(road, 20);
    return road;
}

void BM_DrivMan_RdMarkers_Calc(benchmark::State &state)
{
    int (*savedHook)(int, const char *, int) = LogOutputHook;
    LogOutputHook = BenchQuietInfo;
    DrivManRig rig;
    rig.open();
    int route = -1;
    double L = 0;
    tRoadInst *road = markerRing(route, L);
    if (road == nullptr || route < 0) {
        state.SkipWithError("the example ring does not read");
    } else {
        Env.Road = road;
        DrivMan.Route.ObjId = route;
        DrivMan.Route.Length = L;
        drivMan.DriveLaps = 1;
        drivMan.ConsiderFlags = DMConsider_StopMarker | DMConsider_SpeedLimit;
        p_DM_Lap_Init(route);
        p_DM_RdMarkers_New(rig.TR, route);
        p_DM_RdMarkers_Init(route, 0, 0);
        SimCore.State = SCState_Simulate;
        const double ds = 25 * DrivManRig::Dt;
        double front = 0;
        Vehicle.v = Vehicle.PoI.vx_1 = 25;
        for (auto _ : state) {
            front += ds;
            if (front >= L) front -= L, drivMan.LapNo++; // the lap count of the cycle
            Vehicle.Distance += ds;
            SimCore.Time += DrivManRig::Dt;
            p_DM_RdMarkers_Calc(front);
            benchmark::ClobberMemory();
        }
        state.counters["laps"] = drivMan.LapNo;
        state.counters["StopDist"] = DrivMan.StopDist;
        p_DM_RdMarkers_Delete();
    }
    rig.close();
    RoadDelete(road);
    LogOutputHook = savedHook;
}
BENCHMARK(BM_DrivMan_RdMarkers_Calc)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
