// Road bumps: what 20 bumps on a link's reference line add to the point query a tire asks each
// cycle. One straight 200 m link, two lanes a side, finished with and without the bumps (beams,
// cones, waves and friction stripes every few metres, two curbs at the road sides); a warm
// handle with gradients and the bumps' flag moving 1 cm per query through the stretch they lie on,
// in the right lane and over the left curb.
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/geometry/RoadSegment.h"
#include "road/objects/RoadBump.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct tBumpRoad {
    tRoadInst *road = RoadNew();
    int line = -1;
    explicit tBumpRoad(bool withBumps)
    {
        tRoadLink rec{{0, 0, 0}, {200, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        const int link = RoadAddLink(road, &rec);
        tRoadSegment seg{};
        seg.kind = RST_Straight;
        seg.p[0] = 200;
        RoadAddSegment(road, link, &seg, -1);
        tRoadLaneSection ls{0};
        const int sec = RoadAddLaneSection(road, link, &ls);
        for (int side = 0; side < 2; side++)
            for (int kind : {0, 0, int(ROAD_LANE_ROADSIDE)}) {
                tRoadLane l{kind ? 1.5 : 3.5, kind ? 1.5 : 3.5, RNI_Linear, kind, {0, 0, 0}, 0, nullptr};
                RoadAddLane(road, sec, side, &l, -1);
            }
        line = RoadGetLinkRefLineObjId(road, link);
        if (withBumps) addBumps();
        RoadBuilderFinish(road);
    }
    ~tBumpRoad() { RoadDelete(road); }
    void addBumps()
    {
        for (int i = 0; i < 18; i++) {
            const double s = 50 + 5.5 * i;
            tRoadBump r{};
            switch (i % 4) {
            case 0:
                r.Beam = tRoadBumpBeam{s, -3, RLR_Node0, ROAD_LATREF_REFLINE, 10, 0.08, 6, 0.6, 1.5, 0.6, 0, nullptr, 0};
                RoadAddBump(road, line, ROAD_OT_BUMP_BEAM, &r);
                break;
            case 1:
                r.Cone = tRoadBumpCone{s, -1.75, RLR_Node0, ROAD_LATREF_REFLINE, 30, 0.05, 2, 0.5, 1.5, 0.3, 0, nullptr, 0};
                RoadAddBump(road, line, ROAD_OT_BUMP_CONE, &r);
                break;
            case 2:
                r.Wave = tRoadBumpWave{s - 2, s + 6, -1, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, 5, 0.02, 6, 1.3, 0,
                                       0.5, 0.5, 0.5, 0.5, nullptr};
                RoadAddBump(road, line, ROAD_OT_BUMP_WAVE, &r);
                break;
            default:
                r.Friction = tRoadBumpFriction{s, s + 4, -3.5, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.4, 3.5,
                                               nullptr, 0};
                RoadAddBump(road, line, ROAD_OT_BUMP_FRICTION, &r);
                break;
            }
        }
        for (int latRef : {1, -1}) {
            tRoadBump r{};
            r.RaisedProfile = tRoadBumpRaisedProfile{40, 160, 0, RLR_Node0, RLR_Node0, latRef, 0, 0, 0, 0, 0, 0.3, 0.15,
                                                     nullptr, 0, 0, nullptr};
            const int id = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r);
            const double values[3] = {1.0, 0.15, 0.18};
            for (int slot = 0; slot < 3; slot++) {
                tRoadSupportPoint1DProfile pr{0};
                const int p = RoadAddSupportPoint1DProfile(road, id, slot, &pr);
                for (int end : {RLR_Node0, RLR_Node1}) {
                    tRoadSupportPoint1D pt{0, end, values[slot], ROAD_UNSET_VALUE, 0, 0, ROAD_SP1D_LINEAR};
                    RoadAddSupportPoint1D(road, p, &pt, -1);
                }
            }
        }
    }
};

// A tire weaving by a about t0 (1 m about the right lane's centre, or 0.7 m about the left
// curb's middle, within the roadside strip), 1 cm per query from s 45 to 155.
void query(benchmark::State &state, bool withBumps, double t0 = -1.75, double a = 1.0)
{
    tBumpRoad r(withBumps);
    std::vector<tRoadGeoEvalIn> pts;
    for (int k = 0; k < 11000; k++) {
        const double s = 45 + 0.01 * k;
        pts.push_back(tRoadGeoEvalIn{s, t0 + a * ((k / 500) % 2 ? 1 : -1) * (k % 500) / 500.0, 0, 1, 0});
    }
    tRoadEvalHdl h = RoadNewRoadEval(r.road, ROAD_BUMP_ALL, ROAD_EVAL_NORMAL | ROAD_EVAL_BUMPS, nullptr);
    tRoadGeoEvalRes res;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RoadGeoEval(h, nullptr, &pts[i], &res));
        benchmark::DoNotOptimize(res);
        if (++i == pts.size()) i = 0;
    }
    RoadDeleteRoadEval(h);
}

void BM_PointQueryWithoutBumps(benchmark::State &state)
{
    query(state, false);
}
BENCHMARK(BM_PointQueryWithoutBumps);

void BM_PointQueryWith20Bumps(benchmark::State &state)
{
    query(state, true);
}
BENCHMARK(BM_PointQueryWith20Bumps);

// Over the left curb (its gutter, face, rounded edge and top from t 7 to 8.45): the
// cross-section's patch on every query that lands on it, against the bare roadside there.
void BM_PointQueryOverTheCurbWithout(benchmark::State &state)
{
    query(state, false, 7.7, 0.7);
}
BENCHMARK(BM_PointQueryOverTheCurbWithout);

void BM_PointQueryOverTheCurb(benchmark::State &state)
{
    query(state, true, 7.7, 0.7);
}
BENCHMARK(BM_PointQueryOverTheCurb);

} // namespace

BENCHMARK_MAIN();
