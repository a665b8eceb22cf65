// Route utilities and road wind markers in the cycle, on the example road's closed route "Ring"
// (four links and the Standard crossing): the forward dynamic-path evaluation of an object
// driving round the ring at 30 m/s with a 200 m preview; the strategic lane evaluation of a
// car on the ring's lane (counted down between walks); and the road wind markers of one entity
// (a 10 m/s marker on every ring link) on the route and, without a route, on the lane under it,
// the point moving along the lane's centre line.
#include "core/rt/Log.h"
#include "driver/env/Environment_Internal.h"
#include "driver/env/RouteUtils.h"
#include "driver/records/DriverRecords.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadMarker.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

constexpr double Dt = 0.001, Speed = 30;

struct tRing {
    int route = -1;
    const tRU_RouteInfo *ri = nullptr;
    std::vector<double> xyz; // points along the route's lane, 0.03 m apart (one cycle at 30 m/s)
};

// The ring as the test run's road, its route list prepared; wind markers on every ring link.
tRing makeRing(bool wind)
{
    tRing r;
    LogInitSingleThread(LOG_BUFFER_NAME);
    Env.Road = RoadNew();
    if (RoadReadInfoFile(Env.Road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") != 0) return r;
    r.route = RoadRouteGetObjIdByName(Env.Road, "Ring");
    if (wind) {
        for (int link : {0, 60, 120, 180}) {
            tRoadMarker m{};
            m.EnvWind = tRoadMarkerEnvWind{10, 10, RLR_Node0, RLR_Node0, 1, 10, 90, nullptr, nullptr};
            RoadAddMarker(Env.Road, link, ROAD_OT_MARKER_ENVWIND, &m);
        }
        RoadSetInvalid(Env.Road);
        RoadBuilderFinish(Env.Road);
    }
    RU_PrepareRouteList();
    r.ri = RU_RouteInfoByObjID(r.route);
    tRoadEvalHdl h = RoadNewRoadEval(Env.Road, 0, 0, "points");
    RoadEvalSetRouteByObjId(h, r.route, 1);
    for (double s = Speed * Dt; r.ri && s < r.ri->Length; s += Speed * Dt) {
        const tRoadRouteEvalIn in{s, 0, 0, 0, 0};
        tRoadRouteEvalRes res;
        if (RoadRouteEval(h, nullptr, 0, &in, &res) != 0) continue;
        r.xyz.insert(r.xyz.end(), res.xyz, res.xyz + 3);
    }
    RoadDeleteRoadEval(h);
    return r;
}

void dropRing()
{
    RU_DeleteRouteList();
    RoadDelete(Env.Road);
    Env.Road = nullptr;
    LogCleanup();
}

void BM_DynPathEvalForw(benchmark::State &state)
{
    tRing r = makeRing(false);
    tRU_Route2DynPath *h = RU_Route2DynPath_Create(r.route, 10);
    if (!h || !r.ri) state.SkipWithError("no ring");
    tRU_DynPathOut out;
    double s = 0;
    for (auto _ : state) {
        s += Speed * Dt;
        if (s >= r.ri->Length) s -= r.ri->Length;
        RU_Route2DynPath_EvalForw(h, Speed, 200, s, &out);
        benchmark::DoNotOptimize(out.Length);
    }
    RU_Route2DynPath_Delete(h);
    dropRing();
}
BENCHMARK(BM_DynPathEvalForw);

void BM_StrategicEval(benchmark::State &state)
{
    tRing r = makeRing(false);
    tRU_Route2DynPath *h = RU_Route2DynPath_Create(r.route, 10);
    tRU_MultiLane_Strategic *rec = RU_MultiLane_Strategic_Create();
    if (!h || !rec || !r.ri) state.SkipWithError("no ring");
    tRU_DynPathOut out;
    tRU_MultiLane_StrategicIO io{};
    io.v = Speed;
    io.tPerLane = 5;
    io.drvOn[1] = 1, io.inDrvDir[1] = 1;
    double s = 0;
    for (auto _ : state) {
        s += Speed * Dt;
        if (s >= r.ri->Length) s -= r.ri->Length;
        RU_Route2DynPath_EvalForw(h, Speed, 1000, s, &out);
        const tRoadPath *p = out.Count > 0 ? RoadGetRoadPathByObjId(Env.Road, out.PathObjId[0]) : nullptr;
        int laneType = -1;
        io.laneId[1] = p ? RoadGetParentObjectId(Env.Road, p->objId, &laneType) : -1;
        io.curLanePath = p;
        io.sPath = RU_Route2DynPath_Get_sPath(h);
        io.nPath = out.Count;
        for (int j = 0; j < out.Count; j++) io.pathIds[j] = out.PathObjId[j];
        RU_MultiLane_Strategic_Eval(rec, &io, 0);
        benchmark::DoNotOptimize(io.result.dist[1]);
    }
    RU_MultiLane_Strategic_Delete(rec);
    RU_Route2DynPath_Delete(h);
    dropRing();
}
BENCHMARK(BM_StrategicEval);

// One entity's marker wind per cycle; arg 1: along the route, 0: without one.
void BM_WindMarker(benchmark::State &state)
{
    tRing r = makeRing(true);
    const bool onRoute = state.range(0) != 0;
    Env.StartRouteObjId = onRoute ? r.route : -1;
    DrivMan.Route.ObjId = onRoute ? r.route : -1;
    tEnvWindMarker &m = env.WindMarker[0];
    m = tEnvWindMarker{};
    m.sRoute = 0.01;
    if (Env_New_RoadWindMarker(&m, "vehicle") != 0 || !m.Active || r.xyz.empty())
        state.SkipWithError("no wind markers");
    const size_t n = r.xyz.size() / 3;
    size_t k = 0;
    for (auto _ : state) {
        if (++k == n) k = 0, m.sRoute = 0.01;
        m.Pos[0] = r.xyz[3 * k], m.Pos[1] = r.xyz[3 * k + 1], m.Pos[2] = r.xyz[3 * k + 2];
        Env_Calc_RoadWindMarker(&m);
        benchmark::DoNotOptimize(m.Wind[1]);
    }
    env_RoadWindMarker_Delete();
    p_DM_RouteChangeObserver_Delete();
    DrivMan.Route.ObjId = -1;
    Env.StartRouteObjId = -1;
    dropRing();
}
BENCHMARK(BM_WindMarker)->Arg(1)->Arg(0);

} // namespace

BENCHMARK_MAIN();
