// Route utilities and road wind markers in the cycle, on the example road's closed route "Ring"
// (four links and the Standard crossing): the forward dynamic-path evaluation of an object
// driving round the ring at 30 m/s with a 200 m preview; the strategic lane evaluation of a
// car on the ring's lane (counted down between walks); and the road wind markers of one entity
// (a 10 m/s marker on every ring link) on the route and, without a route, on the lane under it,
// the point moving along the lane's centre line; the chain of paths of an object without a route
// driving round the ring, and filling such a chain; two route checks.
#include "core/rt/Log.h"
#include "driver/env/Environment_Internal.h"
#include "driver/env/RouteUtils.h"
#include "vehicle/records/DriverRecords.h"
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


// The chain of paths of an object without a route, driving round the ring at 30 m/s with a
// 200 m preview, once per cycle: the position moves along the chain's first path and on to the
// next one at its exit, which drops the passed path and extends the chain at its end.
void BM_UpdateDynPath(benchmark::State &state)
{
    tRing r = makeRing(false);
    if (!r.ri) state.SkipWithError("no ring");
    int paths[RU_DynPathUpdMax], hist[4];
    double len[RU_DynPathUpdMax], exit[RU_DynPathUpdMax], hLen[4], hExit[4];
    tRU_DynPathUpdate req{};
    req.Preview = 200;
    req.Margin = 5;
    req.SkipVirtualJunc = 1;
    req.Mode = 2;
    req.CurPathObjId = -1;
    req.RandState = 1;
    req.HistMax = 4;
    req.HistPath = hist, req.HistLen = hLen, req.HistExit = hExit;
    req.nPathsMax = RU_DynPathUpdMax;
    req.Paths = paths, req.Len = len, req.Exit = exit;
    req.nPaths = 1;
    paths[0] = r.ri ? r.ri->Paths[0].PathObjId : -1;
    RU_DynPath_GetLenRef(paths[0], -1, -1, nullptr, &exit[0], &len[0]);
    long changes = 0, failed = 0;
    for (auto _ : state) {
        req.s += Speed * Dt;
        req.CurPathObjId = paths[0];
        if (req.s >= exit[0] && req.nPaths > 1) {
            req.s += exit[1] - len[1] - exit[0]; // on into the next path from where it is entered
            req.CurPathObjId = paths[1];
            changes++;
        }
        failed += RU_UpdateDynPath(&req) != 0;
        benchmark::DoNotOptimize(req.nPaths);
    }
    state.counters["pathChanges"] = double(changes);
    if (failed > 0) state.SkipWithError("the chain was lost");
    dropRing();
}
BENCHMARK(BM_UpdateDynPath);

// One extension from a single path to the full chain of ten round the ring (the work of a
// cycle in which the object's chain was reset).
void BM_UpdateDynPathFill(benchmark::State &state)
{
    tRing r = makeRing(false);
    if (!r.ri) state.SkipWithError("no ring");
    int paths[RU_DynPathUpdMax];
    double len[RU_DynPathUpdMax], exit[RU_DynPathUpdMax];
    tRU_DynPathUpdate req{};
    req.SkipVirtualJunc = 1;
    req.Mode = 2;
    req.nPathsMax = RU_DynPathUpdMax;
    req.Paths = paths, req.Len = len, req.Exit = exit;
    const int first = r.ri ? r.ri->Paths[3].PathObjId : -1;
    for (auto _ : state) {
        req.nPaths = 1;
        req.Preview = 1e5;
        req.CurPathObjId = -1;
        req.s = 10;
        paths[0] = first;
        exit[0] = len[0] = 300;
        RU_UpdateDynPath(&req);
        benchmark::DoNotOptimize(req.nPaths);
    }
    dropRing();
}
BENCHMARK(BM_UpdateDynPathFill);

// Route checks as planners ask them: the ring route on its crossing, and whether the lane ahead
// of the ring's first path ends without exit within 500 m.
void BM_RouteCheck(benchmark::State &state)
{
    tRing r = makeRing(false);
    if (!r.ri) state.SkipWithError("no ring");
    const int path = r.ri ? r.ri->Paths[0].PathObjId : -1;
    const bool junc = state.range(0) == 0;
    for (auto _ : state) {
        const int rv = junc ? RU_CheckIfRouteOnJunc(r.route, 314) : RU_CheckIfPathEndSucForRange(path, 500);
        benchmark::DoNotOptimize(rv);
    }
    dropRing();
}
BENCHMARK(BM_RouteCheck)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
