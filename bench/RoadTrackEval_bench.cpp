// The line sensor's query per cycle (RoadGetTracksExt, 100 m range, 1 m step) on the 2 km
// benchmark link with a dashed centre line, two solid edge markings and a barrier beyond the
// shoulder, for a sensor on the right lane looking 80 m ahead through a four-corner field of
// view: moving 0.3 m a cycle (lines recomputed every fourth cycle or so), 1.1 m a cycle (every
// cycle: the worst case) and standing (only the cut to the field of view); and the lane limiter
// on top. The drive runs there and back along the link. Cost centres: callgrind on this
// binary (roadTrackEvalUpdateSlots, roadTrackEvalAddLines, roadTrackEvalUpdatePos, the cut).
#include "bench/BenchRoad.h"
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadLaneLimiter.h"
#include "road/eval/RoadTrackEvaluator.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLane.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadTrack.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct tLineRoad {
    tRoadInst *road = RoadNew();
    tRoadTrackEval *te = nullptr;
    std::vector<double> pts; // x, y, heading of the sensor every 0.1 m along the right lane
    tLineRoad()
    {
        const int link = benchTwoKmLink(road);
        tRoadLaneSection lsRec{0};
        const int ls = RoadAddLaneSection(road, link, &lsRec);
        for (int side = 0; side < 2; side++) {
            tRoadLane lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            RoadAddLane(road, ls, side, &lane, -1);
        }
        const int line = RoadGetLinkRefLineObjId(road, link);
        const double L = 2000;
        for (double t : {0.0, 3.5, -3.5}) {
            tRoadSensorObj rec{};
            tRoadSORoadMarking &m = rec.RoadMarking;
            m.s0 = 0, m.s1 = L, m.t = t;
            m.param[0] = 0.12, m.param[1] = 0.002, m.param[2] = 3, m.param[3] = 6;
            m.sensorValue = 1, m.latRef = ROAD_LATREF_REFLINE, m.lineType = t == 0 ? 2 : 1, m.mode = LK_Offset;
            RoadAddSensorObject(road, line, ROAD_OT_ROADMARKING, &rec);
        }
        tRoadSensorObj rec{};
        tRoadSOTrfBarrier &b = rec.TrfBarrier;
        b.s0 = 0, b.s1 = L, b.t = -5;
        b.postDist = 4, b.sensorValue = 1, b.latRef = ROAD_LATREF_REFLINE, b.kind = 1, b.postKind = 1;
        b.mode = LK_Offset;
        RoadAddSensorObject(road, line, ROAD_OT_TRFBARRIER, &rec);
        if (RoadBuilderFinish(road) != 0) fprintf(stderr, "road finish failed\n");
        te = RoadNewTrackEvalExt(road, -1, 1, 100, 0, 100, 10);
        if (!te) fprintf(stderr, "no track evaluator\n");
        const tRoadRefLinePriv *rl = roadRefLineGet(road, line);
        for (double s = 0; s <= L; s += 0.1) {
            const double st[2] = {s, -1.75};
            double xy[2], dir[2];
            if (roadRefLineST2XY(road, rl, st, xy, dir, 0) != 0) break;
            pts.insert(pts.end(), {xy[0], xy[1], std::atan2(dir[1], dir[0])});
        }
    }
    ~tLineRoad()
    {
        RoadDeleteTrackEval(te);
        RoadDelete(road);
    }
};

tLineRoad &lineRoad()
{
    static tLineRoad r;
    return r;
}

// The field of view of the sensor at point k: 80 m ahead, 20 m either side, clockwise.
void fieldOfView(const double *p, double corners[8])
{
    const double c = std::cos(p[2]), s = std::sin(p[2]);
    const double local[4][2] = {{0, 20}, {80, 20}, {80, -20}, {0, -20}};
    for (int i = 0; i < 4; i++) {
        corners[2 * i] = p[0] + c * local[i][0] - s * local[i][1];
        corners[2 * i + 1] = p[1] + s * local[i][0] + c * local[i][1];
    }
}

// Arg: the sensor's advance per cycle in 0.1 m (0: standing).
void BM_LineQuery(benchmark::State &state)
{
    tLineRoad &r = lineRoad();
    const int n = int(r.pts.size() / 3), stride = int(state.range(0));
    std::vector<tRoadTrack> room(r.te->nSlots);
    int k = 200, dir = 1, lines = 0;
    for (auto _ : state) {
        const double *p = &r.pts[3 * k];
        double corners[8];
        fieldOfView(p, corners);
        tRoadTrackIn in{corners, 4, p[0], p[1], 0};
        tRoadTrackOut out{room.data(), 0};
        RoadGetTracksExt(r.te, &in, &out);
        lines += out.n;
        benchmark::DoNotOptimize(room.data());
        if (k + dir * stride < 200 || k + dir * stride >= n - 200) dir = -dir;
        k += dir * stride;
    }
    state.counters["lines"] = benchmark::Counter(lines, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LineQuery)->Arg(3)->Arg(11)->Arg(0);

void BM_LaneLimiter(benchmark::State &state)
{
    tLineRoad &r = lineRoad();
    const int n = int(r.pts.size() / 3);
    auto out = std::make_unique<tRoadLaneLimiterOut>();
    int k = 200, dir = 1;
    for (auto _ : state) {
        const double *p = &r.pts[3 * k];
        tRoadLaneLimiterIn in{};
        fieldOfView(p, &in.corners[0][0]);
        in.n = 4;
        in.slopeLimit = 1;
        in.pos[0] = in.origin[0] = p[0], in.pos[1] = in.origin[1] = p[1];
        const double c = std::cos(p[2]), s = std::sin(p[2]);
        const double rot[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
        for (int i = 0; i < 9; i++) in.rot[i] = rot[i];
        RoadGetLaneLimiter(r.te, &in, out.get());
        benchmark::DoNotOptimize(out.get());
        if (k + dir * 3 < 200 || k + dir * 3 >= n - 200) dir = -dir;
        k += dir * 3;
    }
}
BENCHMARK(BM_LaneLimiter);

} // namespace

BENCHMARK_MAIN();
