// Micro-benchmarks of the start and the route list: the ego vehicle's start on a route of a
// 1.2 km link (straight, arc, straight; two lane sections) with a trailer behind, computed afresh on
// its handle as at every test-run start; one position computation on the route; and the
// route-information getters that maneuvers, traffic and sensors ask in the cycle (entry by
// object id, path at a route coordinate).
#include "driver/env/RouteUtils.h"
#include "vehicle/records/DriverRecords.h"
#include "driver/startpos/PositionUtils.h"
#include "driver/startpos/StartPosition.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/network/RoadDrvPath.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadRoute.h"
#include "road/geometry/RoadSegment.h"
#include "road/core/RoadUpdate.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Road {
    tRoadInst *road = RoadNew();
    int route = -1;
    Road()
    {
        // One link: straight 400 m, a left arc of radius 300 m over 60 degrees, straight 500 m,
        // in two lane sections with two 3.5 m lanes each way; the route on the right lanes.
        tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        const int link = RoadAddLink(road, &rec);
        const double segs[3][3] = {{RST_Straight, 400, 0}, {RST_TurnLeft, 300, 60}, {RST_Straight, 500, 0}};
        for (const auto &g : segs) {
            tRoadSegment seg{};
            seg.kind = (int)g[0];
            seg.p[0] = g[1], seg.p[1] = g[2];
            RoadAddSegment(road, link, &seg, -1);
        }
        std::vector<int> sections;
        for (double s : {0.0, 600.0}) {
            tRoadLaneSection ls{s};
            const int lsId = RoadAddLaneSection(road, link, &ls);
            sections.push_back(lsId);
            for (int side = 0; side < 2; side++)
                for (int i = 0; i < 2; i++) {
                    tRoadLane l{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
                    RoadAddLane(road, lsId, side, &l, -1);
                }
        }
        roadUpdate(road, 20);
        route = RoadAddRoute(road);
        const int dp = RoadRouteAddDrvPath(road, route);
        for (int ls : sections) {
            int *lanes = nullptr;
            if (RoadGetLaneObjIds(road, ls, 1, &lanes) > 0)
                RoadAddPath2DrvPath(road, dp, RoadLaneGetLanePathObjId(road, lanes[0]));
            free(lanes);
        }
        RoadRouteFinish(road, route);
        RoadBuilderFinish(road); // the road evaluation asks finished roads only
    }
    ~Road() { RoadDelete(road); }
};

tInfo *infoOf(std::vector<std::pair<std::string, std::string>> kv)
{
    tInfo *inf = InfoNew();
    for (auto &[k, v] : kv) InfoSetStr(inf, k.c_str(), v.c_str());
    return inf;
}

void EgoStart(benchmark::State &state)
{
    Road r;
    const std::string id = std::to_string(r.route);
    tInfo *tr = infoOf({{"Vehicle.StartPos.Type", "Route"}, {"Vehicle.StartPos.ObjId", id},
                        {"Vehicle.StartPos", "650 0"}, {"Vehicle.Routing.Type", "Route"},
                        {"Vehicle.Routing.ObjId", id}, {"DrivMan.Man.Start.LaneOffset", "0.3"},
                        {"Trailer", "Semi"}});
    tInfo *veh = infoOf({{"RefPointInputSystem", "0 0 0"}, {"Body.pos", "1.5 0 0.5"},
                         {"Wheel.fl.pos", "2.8 0.8 0.3"}, {"Wheel.fr.pos", "2.8 -0.8 0.3"},
                         {"Wheel.rl.pos", "0 0.8 0.3"}, {"Wheel.rr.pos", "0 -0.8 0.3"},
                         {"Hitch.pos", "-0.5 0 0.4"}});
    tInfo *trl = infoOf({{"RefPointInputSystem", "0 0 0"}, {"Body.pos", "3 0 1"}, {"Hitch.pos", "6 0 0.5"},
                         {"Hitch2.pos", "0 0 0.4"}, {"Wheel.fl.pos", "1 0.9 0.4"}, {"Wheel.fr.pos", "1 -0.9 0.4"}});
    tStartPosEval *h = StartPos_NewStartPosEval();
    StartPos_Set_LogErrF(h, [](const char *t) { return fprintf(stderr, "%s\n", t); });
    StartPos_Set_Inf(h, tr);
    StartPos_Set_InfVeh(h, veh);
    StartPos_Set_InfTrX(h, trl, 0);
    tStartPosResult res;
    for (auto _ : state) {
        StartPos_Set_Road(h, r.road); // the result goes: computed afresh
        int random = 0;
        if (StartPos_EgoVehicle_Calc(h, &res, &random, "", "", 1) != 0) state.SkipWithError("start failed");
        benchmark::DoNotOptimize(res.Vhcl.Pos[0]);
    }
    StartPos_DeleteStartPosEval(h);
    InfoDelete(tr), InfoDelete(veh), InfoDelete(trl);
}
BENCHMARK(EgoStart)->Unit(benchmark::kMicrosecond);

// One position on the route with an absolute yaw (the relative orientation to the road as
// well), on a handle bound to the route as the ego start binds it; s walks along the route.
void PositionCalcOnRoute(benchmark::State &state)
{
    Road r;
    tRoadEvalHdl h = RoadNewRoadEval(r.road, 0, ROAD_EVAL_NORMAL | ROAD_EVAL_TANGENT | ROAD_EVAL_LATERAL, nullptr);
    if (RoadEvalSetRouteByObjId(h, r.route, 1) < 0) state.SkipWithError("no route");
    tOrientationDesc o{2, 1, 0, 0, 0.5};
    tPositionDesc d;
    d.Kind = PosKind_Route;
    d.Orient = &o;
    d.ObjId = r.route;
    double pos[3], rot[9], rel[9], st[2];
    int id;
    for (auto _ : state) {
        d.s = d.s > 1200 ? 0 : d.s + 7.3;
        if (Position_Calc(r.road, &h, &d, pos, rot, nullptr, nullptr, nullptr, st, &id, rel) != 0)
            state.SkipWithError("position failed");
        benchmark::DoNotOptimize(rel[0]);
    }
    RoadDeleteRoadEval(h);
}
BENCHMARK(PositionCalcOnRoute);

void RouteInfoGetters(benchmark::State &state)
{
    Road r;
    tRoadInst *saved = Env.Road;
    Env.Road = r.road;
    if (RU_PrepareRouteList() != 0) state.SkipWithError("no route list");
    double s = 0;
    for (auto _ : state) {
        s = s > 1200 ? 0 : s + 7.3;
        const tRU_RouteInfo *ri = RU_RouteInfoByObjID(r.route);
        double ds;
        int index;
        benchmark::DoNotOptimize(RU_RouteInfo_Get_PathObjId(ri, s, &ds, &index));
        benchmark::DoNotOptimize(ds);
    }
    RU_DeleteRouteList();
    Env.Road = saved;
}
BENCHMARK(RouteInfoGetters);

} // namespace

BENCHMARK_MAIN();
