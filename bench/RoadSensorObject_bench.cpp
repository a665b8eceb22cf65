// Road sensor objects: the traffic signs along a 500 m route (a straight link with a lane either
// way, a pole every 25 m alternately left and right with a sign and a supplementary sign on it),
// one sign's record, and the nearest-40 list over every sign of that road.
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadSensorObject.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct tSignRoad {
    tRoadInst *road = RoadNew();
    int route = -1;
    std::vector<int> signs;
    tSignRoad()
    {
        const double L = 500;
        tRoadLink rec{{0, 0, 0}, {L, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        const int link = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = L;
        RoadAddSegment(road, link, &seg, -1);
        tRoadLaneSection lsRec{0};
        const int ls = RoadAddLaneSection(road, link, &lsRec);
        for (int side = 0; side < 2; side++) {
            tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            RoadAddLane(road, ls, side, &lane, -1);
        }
        const int line = RoadGetLinkRefLineObjId(road, link);
        for (int k = 0; k * 25.0 < L; k++) {
            tRoadSensorObj m{};
            m.Mount = tRoadSOMount{12.5 + 25.0 * k, k % 2 ? 5.0 : -5.0, 0, 3, 0, 0, 0, 0, 100, 1};
            const int mount = RoadAddSensorObject(road, line, ROAD_OT_MOUNT, &m);
            tRoadSensorObj s{};
            s.TrfSign.name = const_cast<char *>(k % 3 ? "274" : "205");
            s.TrfSign.params = const_cast<char *>("60");
            s.TrfSign.width = s.TrfSign.height = 0.6;
            s.TrfSign.supp[0].name = const_cast<char *>("1040-30");
            s.TrfSign.orientation = k % 2 ? 1 : -1;
            s.TrfSign.heightOnMount = 2.2;
            s.TrfSign.partWidth = s.TrfSign.partHeight = 0.6;
            signs.push_back(RoadAddSensorObject(road, mount, ROAD_OT_TRFSIGN, &s));
        }
        if (RoadBuilderFinish(road) != 0) fprintf(stderr, "road finish failed\n");
        int *lanes = nullptr;
        RoadGetLaneObjIds(road, ls, 1, &lanes);
        const int path = lanes ? RoadLaneGetLanePathObjId(road, lanes[0]) : -1;
        free(lanes);
        route = RoadAddRoute(road);
        const int dp = RoadRouteAddDrvPath(road, route);
        RoadAddPath2DrvPath(road, dp, path);
        RoadRouteObjSetName(road, route, "along");
        RoadRouteFinish(road, route);
        if (RoadBuilderFinish(road) != 0) fprintf(stderr, "road finish failed\n");
    }
    ~tSignRoad() { RoadDelete(road); }
};

// Every sign along the 500 m route with its route s, in a list made afresh.
void BM_SignsAlong500mRoute(benchmark::State &state)
{
    tSignRoad r;
    tRoadTrfSignList list{};
    for (auto _ : state) benchmark::DoNotOptimize(RoadGetAllTrfSigns(r.road, r.route, &list));
    if (list.n != int(r.signs.size())) state.SkipWithError("not every sign found");
    free(list.signs);
}
BENCHMARK(BM_SignsAlong500mRoute);

// One sign's record as a camera reads it.
void BM_OneSignRecord(benchmark::State &state)
{
    tSignRoad r;
    tRoadTrfSign rec{};
    for (auto _ : state) benchmark::DoNotOptimize(RoadGetTrfSign(r.road, r.signs[7], &rec));
}
BENCHMARK(BM_OneSignRecord);

// The nearest-40 list filled with the road's 20 signs from a point on the road.
void BM_NearestSignList(benchmark::State &state)
{
    tSignRoad r;
    const double query[3] = {240, -1.75, 1};
    static tRoadTrfSignNearList near;
    for (auto _ : state) {
        near.n = 0;
        for (int id : r.signs) addTrfSign2List(r.road, id, query, &near);
        benchmark::DoNotOptimize(near.n);
    }
}
BENCHMARK(BM_NearestSignList);

} // namespace

BENCHMARK_MAIN();
