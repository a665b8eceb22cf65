// The car's front-axle road sensor per cycle (vhcl_Frames_RoadEvals: its point, route and path
// queries) on the example road Ring, made as the car makes it, for a sensor point moving 1 cm a
// cycle along the middle of the route's lane and back: on the first straight link, past the
// Virtual T on the third link, and across the Standard crossing. With Arg 1 the route and path
// handles take over the point query's foot point as in the car, with Arg 0 each searches on its
// own. Instruction counts per cycle come from callgrind (the inclusive cost of vhcl_Frames_RoadEvals
// over its calls). With VTX_BENCH_HASH set, each prints a hash of the sensor's outputs over one
// drive there and back first.
#include "bench/BenchHash.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "vehicle/frames/VhclFrames.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The sensor's handles as the car makes them: the point query (1025), the route (543) and the
// path along the route's driving path (31), all on the road's plain surface.
enum { MaskGeo = 1025, MaskRoute = 543, MaskPath = 31 };

struct tRingSensor {
    tRoadInst *road = RoadNew();
    int route = -1;
    double length = 0;
    tFARoadSensor s{};
    std::vector<double> pts; // x, y, z, heading of the sensor point, one cycle each

    tRingSensor()
    {
        if (RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring") != 0) return;
        RoadSetInvalid(road);
        if (RoadBuilderFinish(road) != 0) return;
        route = RoadRouteGetObjIdByName(road, "Ring");
        length = RoadRouteObjGetLength(road, route);
    }
    ~tRingSensor()
    {
        for (tRoadEvalHdl h : {s.hGeo, s.hRoute, s.hPath}) RoadDeleteRoadEval(h);
        RoadDelete(road);
    }

    // The route s of the foot point of (x, y), -1 none.
    double sAt(double x, double y)
    {
        tRoadEvalHdl h = RoadNewRoadEval(road, 1, MaskRoute, nullptr);
        tRoadRouteEvalRes r;
        const tRoadRouteEvalIn in{-1, 0, x, y, 0};
        const bool ok = h && RoadEvalSetRouteByObjId(h, route, 0) == 0 && RoadRouteEval(h, nullptr, 1, &in, &r) == 0;
        RoadDeleteRoadEval(h);
        return ok ? r.s : -1;
    }

    // The points of the lane centre between route s0 and s1, forward and back again.
    bool track(double s0, double s1)
    {
        tRoadEvalHdl h = RoadNewRoadEval(road, 1, MaskPath, nullptr);
        if (!h || RoadEvalSetRouteByObjId(h, route, 1) != 0) return false;
        const int n = int(std::lround((s1 - s0) / 0.01));
        for (int k = 0; k <= 2 * n; k++) {
            const int i = k <= n ? k : 2 * n - k;
            const tRoadRouteEvalIn in{s0 + 0.01 * i, 0, 0, 0, 0};
            tRoadRouteEvalRes r;
            if (RoadRouteEval(h, nullptr, 0, &in, &r) != 0) {
                RoadDeleteRoadEval(h);
                return false;
            }
            pts.insert(pts.end(), {r.xyz[0], r.xyz[1], r.xyz[2], std::atan2(r.suv[1], r.suv[0])});
        }
        RoadDeleteRoadEval(h);
        return true;
    }

    bool sensor(bool shared, double s0)
    {
        s.hGeo = RoadNewRoadEval(road, 1, MaskGeo, nullptr);
        s.hRoute = RoadNewRoadEval(road, 1, MaskRoute, nullptr);
        s.hPath = RoadNewRoadEval(road, 1, MaskPath, nullptr);
        if (!s.hGeo || !s.hRoute || !s.hPath || RoadEvalSetRouteByObjId(s.hRoute, route, 0) != 0 ||
            RoadEvalSetRouteByObjId(s.hPath, route, 1) != 0)
            return false;
        if (shared && (RoadEvalTakeStepsFrom(s.hRoute, s.hGeo) != 0 || RoadEvalTakeStepsFrom(s.hPath, s.hRoute) != 0))
            return false;
        s.sRoad = s0;
        for (int i = 0; i < 3; i++) s.Route.Tr2Fr0[i][i] = s.Path.Tr2Fr0[i][i] = 1;
        return true;
    }

    // The body frame at point k, heading along the lane (the sensor point at the origin of Fr1).
    void place(size_t k)
    {
        tFrameMotion &fr = car.Fr1;
        const double *p = &pts[4 * k], c = std::cos(p[3]), sn = std::sin(p[3]);
        const double R[3][3] = {{c, -sn, 0}, {sn, c, 0}, {0, 0, 1}};
        for (int i = 0; i < 3; i++) {
            fr.t_0[i] = p[i];
            fr.r_zyx[i] = i == 2 ? p[3] : 0;
            for (int j = 0; j < 3; j++) fr.Tr2Fr0[i][j] = R[i][j];
        }
    }
};

void hashDir(BenchHash &h, const char *name, const tFARoadDir &d)
{
    h.add(name, &d.Tr2Fr0[0][0], 9);
    h.add(name, &d.LongSlope, 6); // LongSlope, LatSlope, CurveXY, CurveZ, DevAng, DevDist
}

void hashSensor(BenchHash &h, const tFARoadSensor &s)
{
    h.add("t", s.t, 3);
    h.add("n_0", s.n_0, 3);
    h.add("sRoad", s.sRoad);
    const tRoadLaneListExt &l = s.Lanes;
    for (int v : {l.nLeft, l.nRight, l.iAct, l.ActIsRight, l.OwnerId, l.LSObjId, l.LaneObjId}) h.add("Lanes", v);
    h.add("Lanes.s2End", &l.s2End, 4);
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < (side ? l.nRight : l.nLeft) && i < ROAD_LANELIST_MAX; i++) {
            const tRoadLaneListExtEntry &e = side ? l.Right[i] : l.Left[i];
            h.add("Lane.Width", e.Width), h.add("Lane.tMidLane", e.tMidLane), h.add("Lane.Type", e.Type);
            h.add("Lane.LaneObjId", e.LaneObjId);
        }
    for (const tLaneInfo *li : {&s.LaneAct, &s.LaneOnLeft, &s.LaneOnRight}) {
        h.add("LaneId", li->LaneId), h.add("isRight", li->isRight), h.add("Type", li->Type);
        h.add("Width", li->Width), h.add("tMidLane", li->tMidLane);
    }
    for (int v : {s.LinkObjId, s.onJunction, s.JuncObjId, s.nextJuncObjId}) h.add("ids", v);
    h.add("s2nextJunc", s.s2nextJunc), h.add("s2lastJunc", s.s2lastJunc);
    hashDir(h, "Route", s.Route);
    hashDir(h, "Path", s.Path);
}

// The stretches: route s 20 to 60 on the first straight (x 30 to 70); 10 m either side of the
// Virtual T's centre; and the crossing, which the route's last 20 m cross.
enum { OnLink, PastT, OnCrossing };

void run(benchmark::State &state, int where)
{
    tRingSensor r;
    if (r.route < 0) {
        state.SkipWithError("the road Ring cannot be read");
        return;
    }
    double s0 = 20, s1 = 60;
    if (where == PastT) {
        const double sT = r.sAt(75.0000000000001, 353.548651167662);
        s0 = sT - 10, s1 = sT + 10;
    } else if (where == OnCrossing) {
        s0 = r.length - 19.5, s1 = r.length - 0.5;
    }
    if (!r.track(s0, s1) || !r.sensor(state.range(0) != 0, s0)) {
        state.SkipWithError("the sensor cannot be made");
        return;
    }
    tFARoadSensor &s = r.s;
    const size_t n = r.pts.size() / 4;
    size_t k = 0;
    int failed = 0;
    if (BenchHashWanted()) {
        // The sensor's outputs every cycle of one drive.
        tFARoadSensor before = s;
        static const char *const what[3][2] = {{"sensor on the link, each handle on its own", "sensor on the link, shared"},
                                               {"sensor past the T, each handle on its own", "sensor past the T, shared"},
                                               {"sensor on the crossing, each handle on its own", "sensor on the crossing, shared"}};
        BenchHash hash(what[where][state.range(0) != 0]);
        for (size_t i = 0; i < n; i++) {
            r.place(i);
            failed += vhcl_Frames_RoadEvals(&s) != 0;
            hashSensor(hash, s);
        }
        hash.print(int(n));
        s = before;
    }
    r.place(0);
    vhcl_Frames_RoadEvals(&s);
    for (auto _ : state) {
        r.place(k);
        failed += vhcl_Frames_RoadEvals(&s) != 0;
        benchmark::DoNotOptimize(s);
        if (++k == n) k = 0;
    }
    if (failed) state.SkipWithError("a point query failed");
    state.counters["onJunction"] = s.onJunction;
}

void BM_RoadSensorOnLink(benchmark::State &state)
{
    run(state, OnLink);
}
BENCHMARK(BM_RoadSensorOnLink)->Arg(0)->Arg(1);

void BM_RoadSensorPastVirtualT(benchmark::State &state)
{
    run(state, PastT);
}
BENCHMARK(BM_RoadSensorPastVirtualT)->Arg(0)->Arg(1);

void BM_RoadSensorOnCrossing(benchmark::State &state)
{
    run(state, OnCrossing);
}
BENCHMARK(BM_RoadSensorOnCrossing)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
