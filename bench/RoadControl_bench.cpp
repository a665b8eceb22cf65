// The signs and lights that the traffic reads along 500 m of route at a test run's start: a
// straight link of 500 m (a lane each way) with a sign on a pole every 25 m, and every 100 m a
// traffic-light controller with three lights on a pole and its stop marker; a route along the
// eastbound lane. Measured: the signs along the route, the lights along it at their stops, and
// both together (budget 5 us). Each call empties and refills the caller's lists.
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObjectTrfSign.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Owns the road and keeps the id of the route, which the benchmarks pass to each call along with
// the road.
struct tSignalledRoad {
    tRoadInst *road = RoadNew();
    int route = -1;
    tSignalledRoad()
    {
        tRoadLink rec{{0, 0, 0}, {500, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        const int link = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = 500;
        RoadAddSegment(road, link, &seg, -1);
        tRoadLaneSection ls{0};
        const int lsId = RoadAddLaneSection(road, link, &ls);
        // Takes the id of the lane on side 1, whose lane path the route is made of further down.
        int right = -1;
        for (int side = 0; side < 2; side++) {
            tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            const int id = RoadAddLane(road, lsId, side, &lane, -1);
            if (side == 1) right = id;
        }
        const int line = RoadGetLinkRefLineObjId(road, link);
        // Adds a mount at s, always at t = -5, and returns its id, to which the caller attaches a
        // sign or lights.
        auto pole = [&](double s) {
            tRoadSensorObj m{};
            m.Mount = tRoadSOMount{s, -5, 0, 4, 0, 0, 0, 0, ROAD_LATREF_REFLINE, 3};
            return RoadAddSensorObject(road, line, ROAD_OT_MOUNT, &m);
        };
        // Poles at s = 12.5 to 487.5, a new one per sign, with "Stop" for even i and "Speed50" for
        // odd i, ten of each.
        for (int i = 0; i < 20; i++) {
            tRoadSensorObj sg{};
            sg.TrfSign.name = const_cast<char *>(i % 2 ? "Speed50" : "Stop");
            sg.TrfSign.width = sg.TrfSign.height = sg.TrfSign.partWidth = sg.TrfSign.partHeight = 0.6;
            sg.TrfSign.orientation = -1;
            sg.TrfSign.latRef = ROAD_LATREF_REFLINE;
            sg.TrfSign.heightOnMount = 2;
            RoadAddSensorObject(road, pole(12.5 + 25 * i), ROAD_OT_TRFSIGN, &sg);
        }
        // The controller comes first because its id goes into its three lights and into the stop
        // marker, which is what ties them together. For i = 0 the stop is at s = 50 and the pole
        // at 55, for i = 4 at 450 and 455, so the stop is always 5 m ahead of its lights.
        for (int i = 0; i < 5; i++) {
            tRoadCtrl c{nullptr, 0, {20, 3, 20, 3, 0}, nullptr};
            const int ctrl = RoadAddCtrlObject(road, -1, ROAD_OT_CTRL_TRFLIGHT, &c);
            const int m = pole(55 + 100 * i);
            for (int k = 0; k < 3; k++) {
                tRoadSensorObj l{};
                // The lights of one pole share the controller and differ only in the value 2.0,
                // 2.8 or 3.6.
                l.TrfLight = tRoadSOTrfLight{ctrl, 0, ROAD_LATREF_REFLINE, -1, 2.0 + 0.8 * k, 0, 0, 0, 0, 0};
                RoadAddSensorObject(road, m, ROAD_OT_TRFLIGHT, &l);
            }
            tRoadMarker st{};
            st.DrvStop = tRoadMarkerDrvStop{50.0 + 100 * i, 0, RLR_Node0, 0, 1, 2, ctrl, 0, nullptr};
            RoadAddMarker(road, link, ROAD_OT_MARKER_DRVSTOP, &st);
        }
        // The route is filled from the inside out: a driving path is added to it, then the lane
        // path to that driving path. It is named and finished before the road as a whole is
        // finished.
        route = RoadAddRoute(road);
        const int dp = RoadRouteAddDrvPath(road, route);
        RoadAddPath2DrvPath(road, dp, RoadLaneGetLanePathObjId(road, right));
        RoadRouteObjSetName(road, route, "East");
        RoadRouteFinish(road, route);
        RoadBuilderFinish(road);
    }
    ~tSignalledRoad() { RoadDelete(road); }
};

// The road is built anew each time the library runs this function, but outside the timed loop. One
// list serves all iterations, so memory it already holds can be used again, and it has to start
// zeroed.
void BM_SignsAlongRoute(benchmark::State &state)
{
    tSignalledRoad r;
    tRoadTrfSignList signs{};
    for (auto _ : state) benchmark::DoNotOptimize(RoadGetAllTrfSigns(r.road, r.route, &signs));
    // The count left by the last call, not a sum over the iterations, so it needs no averaging.
    state.counters["signs"] = signs.n;
    // The caller owns the array in the list and releases it with plain free, whereas a list of
    // lights goes through RoadFreeTrfLightList.
    free(signs.signs);
}
BENCHMARK(BM_SignsAlongRoute)->Unit(benchmark::kMicrosecond);

void BM_LightsAlongRoute(benchmark::State &state)
{
    tSignalledRoad r;
    tRoadTrfLightList lights{};
    for (auto _ : state) benchmark::DoNotOptimize(RoadGetAllTrfLights(r.road, r.route, &lights));
    state.counters["lights"] = lights.n;
    RoadFreeTrfLightList(&lights);
}
BENCHMARK(BM_LightsAlongRoute)->Unit(benchmark::kMicrosecond);

// Both queries run in one iteration, so the reported time is their sum. Each fills its own list,
// and the two are released in their different ways at the end.
void BM_SignsAndLightsAlongRoute(benchmark::State &state)
{
    tSignalledRoad r;
    tRoadTrfSignList signs{};
    tRoadTrfLightList lights{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(RoadGetAllTrfSigns(r.road, r.route, &signs));
        benchmark::DoNotOptimize(RoadGetAllTrfLights(r.road, r.route, &lights));
    }
    state.counters["signs"] = signs.n;
    state.counters["lights"] = lights.n;
    free(signs.signs);
    RoadFreeTrfLightList(&lights);
}
BENCHMARK(BM_SignsAndLightsAlongRoute)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
