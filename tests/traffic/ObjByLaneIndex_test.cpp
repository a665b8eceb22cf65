// The objects-by-lane evaluation on the traffic index against a scan of every object: for a
// table of scenes (lanes left and right, oncoming cars, cars straddling two lanes, scopes behind
// and ahead, a closed circuit, cars beyond the scope and on a road beside it, a crowd at random)
// two evaluators with the same settings, one taking its candidates from the index and one
// testing every object of the list, give the same results field by field over steps in which
// the cars move, and their candidates are exactly the objects that a reach test of the POI
// over all of them, done here, finds on the chain's road. The index alone is checked against a
// distance test of every bound.
#include "traffic/ObjByLane.h"
#include "traffic/ObjByLane_Internal.h"
#include "traffic/TrfObjIndex.h"

#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "vehicle/records/DriverRecords.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLink.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/SimClock_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A car of a scene: on which road (0 the observer's, 1 the one beside), its path position
// (s along the road's reference line, t to the left of it), whether it drives against the
// road's direction, its speed and size.
struct Car {
    int road;
    double s, t;
    bool against;
    double speed;
    double length = 4.5, width = 1.8;
};

// One case: the road (a straight of 400 m with one lane on the left and two on the right, a
// second such road 30 m to its left; or a closed circle of 60 m radius, one lane a side), the
// evaluator's kind, POI (s and t on the path of the inner right lane), ranges and lanes per
// scope, cars.
struct Case {
    const char *name;
    bool circle;
    int kind;
    double s, t;
    double rMin[3], rMax[3];
    int nLanes[3];
    std::vector<Car> cars;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// A result record with room for nObj objects per lane.
struct Out {
    tObjByLaneOut r{};
    std::vector<tObjByLaneObjOut> buf;
    explicit Out(int nObj) : buf(2 * ObjByLane_nScopes * ObjByLane_nLanesMax * nObj)
    {
        int k = 0;
        for (auto &scope : r.Lanes)
            for (auto &l : scope) {
                l.ObjF = &buf[k];
                k += nObj;
                l.ObjR = &buf[k];
                k += nObj;
            }
    }
};

void expectSame(const tObjByLaneOut &a, const tObjByLaneOut &b, const std::string &where)
{
    EXPECT_EQ(a.LaneDiff, b.LaneDiff) << where;
    EXPECT_EQ(a.tPOI, b.tPOI) << where;
    EXPECT_EQ(a.tPath, b.tPath) << where;
    for (int s = 0; s < ObjByLane_nScopes; s++) {
        ASSERT_EQ(a.nLanes[s], b.nLanes[s]) << where << " scope " << s;
        for (int i = 0; i < a.nLanes[s]; i++) {
            const tObjByLaneLaneOut &x = a.Lanes[s][i], &y = b.Lanes[s][i];
            const std::string lane = where + " lane " + std::to_string(s) + "." + std::to_string(i);
            EXPECT_EQ(x.ObjID, y.ObjID) << lane;
            EXPECT_EQ(x.LengthFront, y.LengthFront) << lane;
            EXPECT_EQ(x.LengthRear, y.LengthRear) << lane;
            EXPECT_EQ(x.tPathOff, y.tPathOff) << lane;
            ASSERT_EQ(x.nObjF, y.nObjF) << lane;
            ASSERT_EQ(x.nObjR, y.nObjR) << lane;
            for (int dir = 0; dir < 2; dir++)
                for (int k = 0; k < (dir == 0 ? x.nObjF : x.nObjR); k++) {
                    const tObjByLaneObjOut &p = (dir == 0 ? x.ObjF : x.ObjR)[k], &q = (dir == 0 ? y.ObjF : y.ObjR)[k];
                    const std::string obj = lane + (dir == 0 ? " ahead " : " behind ") + std::to_string(k);
                    EXPECT_EQ(p.ObjID, q.ObjID) << obj;
                    EXPECT_EQ(p.Oncoming, q.Oncoming) << obj;
                    EXPECT_EQ(p.sMin, q.sMin) << obj;
                    EXPECT_EQ(p.sMax, q.sMax) << obj;
                    EXPECT_EQ(p.tMin, q.tMin) << obj;
                    EXPECT_EQ(p.tMax, q.tMax) << obj;
                    EXPECT_EQ(p.VelLong, q.VelLong) << obj;
                    for (int m = 0; m < 3; m++) EXPECT_EQ(p.ex[m], q.ex[m]) << obj;
                }
        }
    }
}

class ObjByLaneIndexTest : public ::testing::TestWithParam<Case> {
  protected:
    tTestRoad R;
    int Link = -1, Beside = -1, Path = -1;
    std::unique_ptr<TrafficObjects> Trf;
    std::vector<tBound *> Bounds;
    std::vector<int> CarLink;
    tObjByLane *H[2] = {nullptr, nullptr}; // from the index, scanning every object
    tRoadEvalHdl RE = nullptr;
    SimClockScope Clock{0.01};

    void SetUp() override
    {
        LogCatch::start();
    }
    void TearDown() override
    {
        for (tObjByLane *h : H) ObjByLane_Delete(h);
        for (tBound *b : Bounds) Bound_Delete(b);
        Trf.reset();
        if (RE != nullptr) RoadDeleteRoadEval(RE);
        EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
        LogOutputHook = nullptr;
    }

    int rightLanePath(int link)
    {
        int *lanes = nullptr;
        RoadGetLaneObjIds(R.road, RoadGetLinkLSObjId(R.road, link, 0), 1, &lanes);
        const int p = RoadLaneGetLanePathObjId(R.road, lanes[0]);
        std::free(lanes);
        return p;
    }
    void road(bool circle)
    {
        if (circle) {
            ASSERT_GE(R.circleLoopRoute(60), 0);
            ASSERT_EQ(R.finish(), 0);
            Link = RoadLinkIdGetLinkObjId(R.road, 0);
        } else {
            Link = R.straight(0, 0, 0, 0, 400, {3.5}, {3.5, 3.5});
            Beside = R.straight(0, 30, 0, 0, 400, {3.5}, {3.5, 3.5});
            ASSERT_GE(Beside, 0);
            ASSERT_EQ(R.finish(), 0);
        }
        ASSERT_GE(Link, 0);
        Env.Road = R.road;
        Path = rightLanePath(Link);
        RE = RoadNewRoadEval(R.road, 0, 0x302, nullptr);
    }
    // The point at (s, t) of the reference line of a road and its direction there: on the
    // straights (y 0 and 30) s and t are x and y, on the circle (its centre at (0, 60)) an arc
    // and the radius less t.
    void place(int road, bool circle, double s, double t, double pos[3], double dir[3])
    {
        if (circle) {
            const double a = s / 60;
            pos[0] = (60 - t) * std::sin(a);
            pos[1] = 60 - (60 - t) * std::cos(a);
            dir[0] = std::cos(a);
            dir[1] = std::sin(a);
        } else {
            pos[0] = s;
            pos[1] = t + 30 * road;
            dir[0] = 1;
            dir[1] = 0;
        }
        pos[2] = dir[2] = 0;
    }
    // Car k placed at its position (its rear face's middle), heading along or against the road.
    void pose(int k, const Car &c)
    {
        double pos[3], dir[3];
        place(c.road, Beside < 0, c.s, c.t, pos, dir);
        double yaw = std::atan2(dir[1], dir[0]) + (c.against ? M_PI : 0);
        Trf->SetPose(k, pos, yaw, c.speed);
        const double cy = std::cos(yaw), sy = std::sin(yaw);
        const double rot[9] = {cy, -sy, 0, sy, cy, 0, 0, 0, 1}, v0[3] = {c.speed * cy, c.speed * sy, 0};
        const double roadDir[2] = {dir[0], dir[1]}, omega[3] = {0, 0, 0};
        Bound_Calc(Bounds[static_cast<size_t>(k)], pos, v0, rot, roadDir, omega, c.speed);
    }
    void cars(const std::vector<Car> &list)
    {
        Trf = std::make_unique<TrafficObjects>(static_cast<int>(list.size()));
        Traffic_Data.nObjMax = Traffic_Data.nInternalMax = static_cast<int>(list.size());
        for (const Car &c : list) {
            const double pos[3] = {0, 0, 0};
            const int k = Trf->Add("car", pos, 0, c.speed, c.length, c.width);
            tTrafficObj &o = Trf->Pub(k);
            o.DetectMask = 3;
            o.LinkObjId = c.road == 0 ? Link : Beside;
            o.JuncObjId = o.nextJuncObjId = -1;
            o.s2nextJunc = o.s2lastJunc = 1000;
            const double radius = std::sqrt(c.length * c.length + c.width * c.width / 4 + 1.5 * 1.5 / 4);
            tBound *b = Bound_New(o.ObjId, R.road, 0, c.length, c.width, 1.5, radius, c.length / 2, c.length / 2,
                                  "car", 0);
            Bounds.push_back(b);
            CarLink.push_back(o.LinkObjId);
            Trf->Priv(k).Bound = b;
            pose(k, c);
        }
    }
    void handles(const Case &c)
    {
        for (int k = 0; k < 2; k++) {
            int err = 0;
            tObjByLane *h = H[k] = ObjByLane_Create(&err, c.kind);
            ASSERT_NE(h, nullptr);
            h->ScanAll = k;
            const int nl[3] = {3, 1, 3}, no[3] = {4, 4, 4};
            int on[11] = {1}, over[11] = {0};
            ASSERT_EQ(ObjByLane_Cfg_nLanesMax(h, nl), 0);
            ASSERT_EQ(ObjByLane_Cfg_nObjMax(h, no), 0);
            ASSERT_EQ(ObjByLane_Cfg_LTDrvOnOver(h, on, over), 0);
            ASSERT_EQ(ObjByLane_Cfg_LaneWidthFac(h, 1.0), 0);
            ASSERT_EQ(ObjByLane_Cfg_UpdDist(h, 0.5), 0);
            ASSERT_EQ(ObjByLane_Set_nLanes(h, c.nLanes), 0);
            ASSERT_EQ(ObjByLane_Set_Range(h, c.rMin, c.rMax), 0);
            int f[10], r[10];
            for (int i = 0; i < 10; i++) f[i] = r[i] = i == 0 ? Path : -1;
            ObjByLane_Set_FrontPaths(h, f);
            ObjByLane_Set_RearPaths(h, r);
        }
    }
    // The objects within reach of the POI at (s, t) of the observer's path on the observer's
    // road, by the reach test of every car.
    std::vector<int> reachable(const Case &c, double s)
    {
        tRoadPathGeoEvalIn q{s, c.t, 0, 0, 0, Path, -1};
        tRoadPathGeoEvalRes at{}, mid{};
        EXPECT_EQ(RoadPathGeoEval(RE, nullptr, 0, &q, &at), 0);
        q.t = 0;
        EXPECT_EQ(RoadPathGeoEval(RE, nullptr, 0, &q, &mid), 0);
        double minR = 0, maxR = 0;
        for (int k = 0; k < 3; k++)
            if (c.nLanes[k] > 0) minR = std::min(minR, c.rMin[k]), maxR = std::max(maxR, c.rMax[k]);
        const double reach = std::max(-minR, maxR);
        std::vector<int> ids;
        for (size_t k = 0; k < Bounds.size(); k++) {
            const tBound *b = Bounds[k];
            double d2 = 0, d = 0;
            for (int m = 0; m < 3; m++) {
                d2 += (b->RefPos[m] - at.xyz[m]) * (b->RefPos[m] - at.xyz[m]);
                d += (b->RefPos[m] - at.xyz[m]) * mid.suv[m];
            }
            const double r = b->Radius;
            if (std::sqrt(d2) <= reach + r && d + r >= minR && d - r <= maxR && CarLink[k] == Link)
                ids.push_back(TrafficObjects::ObjId(static_cast<int>(k)));
        }
        return ids;
    }
};

TEST_P(ObjByLaneIndexTest, SameResultsAsAScanOfEveryObject)
{
    const Case &c = GetParam();
    road(c.circle);
    cars(c.cars);
    handles(c);
    Out out[2] = {Out(4), Out(4)};
    // Five steps of 0.1 s: the cars move on along their headings, the POI with 10 m/s.
    for (int step = 0; step < 5; step++) {
        SimCore.Time = 0.1 * step;
        for (size_t k = 0; k < c.cars.size(); k++) {
            Car m = c.cars[k];
            m.s += (m.against ? -1 : 1) * m.speed * SimCore.Time;
            if (m.s >= 0 && (c.circle || m.s <= 400)) pose(static_cast<int>(k), m);
        }
        const double s = c.s + 10 * SimCore.Time;
        int rc[2];
        for (int k = 0; k < 2; k++) {
            ObjByLane_Set_stPOI(H[k], s, c.t);
            rc[k] = ObjByLane_Eval(H[k], &out[k].r);
        }
        const std::string where = std::string(c.name) + " step " + std::to_string(step);
        ASSERT_EQ(rc[0], 0) << where;
        ASSERT_EQ(rc[1], 0) << where;
        std::vector<int> cand[2];
        for (int k = 0; k < 2; k++)
            for (int i = 0; i < H[k]->nCand; i++) cand[k].push_back(H[k]->Cand[i].ObjId);
        EXPECT_EQ(cand[0], cand[1]) << where;
        EXPECT_EQ(cand[0], reachable(c, s)) << where;
        expectSame(out[0].r, out[1].r, where);
    }
    // Something was seen: the table's scenes are not empty ones.
    int seen = 0;
    for (const auto &scope : out[0].r.Lanes)
        for (const auto &l : scope) seen += l.nObjF + l.nObjR;
    EXPECT_GT(seen, 0) << c.name;
}

std::vector<Car> crowd()
{
    std::mt19937 rng(96);
    std::uniform_real_distribution<double> s(0, 400), t(-7, 3.5), v(0, 25);
    std::vector<Car> list;
    for (int k = 0; k < 80; k++) {
        const double tk = t(rng);
        list.push_back({k % 5 == 4 ? 1 : 0, s(rng), tk, tk > 0, v(rng)});
    }
    return list;
}

const Case Cases[] = {
    // the own lane and both sides: right lanes at t -1.75 and -5.25, the left lane at +1.75
    {"LanesLeftAndRight", false, ObjByLaneKind_Driver, 150, 0, {-50, -50, -50}, {120, 120, 120}, {3, 1, 3},
     {{0, 180, -1.75, false, 10}, {0, 170, -5.25, false, 12}, {0, 200, 1.75, false, 8}, {0, 120, -5.25, false, 9}}},
    {"Oncoming", false, ObjByLaneKind_Sensor, 150, 0.4, {0, 0, 0}, {150, 150, 150}, {3, 1, 3},
     {{0, 210, 1.75, true, 15}, {0, 260, 1.75, true, 15}, {0, 190, -1.75, false, 5}}},
    // across the border of the right lanes (t -3.5) and of the own lane and the left one (t 0)
    {"StraddlingTwoLanes", false, ObjByLaneKind_Traffic, 150, -0.3, {-30, -30, -30}, {100, 100, 100}, {3, 1, 3},
     {{0, 175, -3.5, false, 10}, {0, 160, 0.1, false, 10}, {0, 140, -3.3, false, 10, 12, 2.5}}},
    {"ScopesBehindAndAhead", false, ObjByLaneKind_Driver, 200, 0, {-80, -20, -80}, {60, 120, 60}, {3, 1, 3},
     {{0, 130, -1.75, false, 10}, {0, 190, -1.75, false, 10}, {0, 150, -5.25, false, 14}, {0, 230, -5.25, false, 6},
      {0, 280, -1.75, false, 10}, {0, 120, 1.75, true, 10}, {0, 198, -1.75, false, 10}}},
    // round the circle of 377 m: the window reaches more than half way round either way
    {"ClosedCircuit", true, ObjByLaneKind_Driver, 50, 0, {-150, -150, -150}, {200, 200, 200}, {1, 1, 1},
     {{0, 90, -1.75, false, 10}, {0, 200, -1.75, false, 10}, {0, 300, -1.75, false, 10}, {0, 360, -1.75, false, 10},
      {0, 20, 1.75, true, 10}, {0, 250, 1.75, true, 10}}},
    // far along the road beyond the window, and on the road 30 m beside, within reach
    {"BeyondTheScope", false, ObjByLaneKind_Driver, 100, 0, {-20, -20, -20}, {50, 50, 50}, {3, 1, 3},
     {{0, 130, -1.75, false, 10}, {0, 220, -1.75, false, 10}, {0, 390, -5.25, false, 10}, {0, 20, -1.75, false, 10},
      {1, 120, -1.75, false, 10}, {1, 100, 1.75, true, 10}, {0, 160, -5.25, false, 10}}},
    {"Crowd", false, ObjByLaneKind_Driver, 180, 0, {-60, -60, -60}, {90, 90, 90}, {3, 1, 3}, crowd()},
};
INSTANTIATE_TEST_SUITE_P(Scenes, ObjByLaneIndexTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// ---- the index alone ----

// A run without traffic objects reserves no room for them: its queries (the ego vehicle's
// objects-by-lane sensor asks every cycle) hand nothing and build no grid.
TEST(TrfObjIndex, NoObjectsAndNoRoomHandNothing)
{
    TrafficObjects trf(0);
    TrfObjIndex_Cleanup();
    ASSERT_EQ(TrfObjIndex_Reserve(0), 0);
    const double at[3] = {0, 0, 0};
    int idx[4] = {-1, -1, -1, -1};
    EXPECT_EQ(TrfObjIndex_Near(at, 100, idx, 4), 0);
    EXPECT_EQ(idx[0], -1);
    TrfObjIndex_Cleanup();
}

// Bounds at random places (a few of them nowhere: no numbers), queries at random points: every
// bound whose sphere comes within reach in the plane is handed over, ascending and once; the
// index follows a moved bound without being built again by hand; too little room is told.
TEST(TrfObjIndex, HandsEveryObjectWithinReach)
{
    constexpr int n = 300;
    TrafficObjects trf(n);
    Traffic_Data.nObjMax = Traffic_Data.nInternalMax = n;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> xy(-2000, 2000), reach(0, 400), size(1, 20);
    std::vector<tBound *> bounds;
    for (int k = 0; k < n; k++) {
        const double pos[3] = {xy(rng), xy(rng), 0};
        trf.Add("o", pos, 0, 10);
        const double len = size(rng);
        tBound *b = Bound_New(TrafficObjects::ObjId(k), nullptr, 0, len, 2, 1.5, len, len / 2, len / 2, "o", 0);
        const double p[3] = {k % 50 == 3 ? NAN : pos[0], pos[1], 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const double v0[3] = {10, 0, 0}, dir[2] = {1, 0}, omega[3] = {0, 0, 0};
        Bound_Calc(b, p, v0, rot, dir, omega, 10);
        trf.Priv(k).Bound = b;
        bounds.push_back(b);
    }
    ASSERT_EQ(TrfObjIndex_Reserve(n), 0);
    std::vector<int> got(n);
    const auto check = [&](const double at[3], double r) {
        const int m = TrfObjIndex_Near(at, r, got.data(), n);
        EXPECT_GE(m, 0);
        if (m < 0) return 0;
        const std::vector<int> list(got.begin(), got.begin() + m);
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
        for (int k = 0; k < n; k++) {
            const tBound *b = bounds[static_cast<size_t>(k)];
            const double d = std::hypot(b->RefPos[0] - at[0], b->RefPos[1] - at[1]);
            // a place that is no number is never ruled out
            if (!(d > r + b->Radius)) {
                EXPECT_TRUE(std::binary_search(list.begin(), list.end(), k)) << k << " at " << d << " for " << r;
            }
        }
        return m;
    };
    int handed = 0;
    for (int q = 0; q < 200; q++) {
        const double at[3] = {xy(rng), xy(rng), 0};
        handed += check(at, reach(rng));
    }
    EXPECT_LT(handed, 200 * n / 4) << "the index rules most objects out";

    // Moved next to a point far from everything, it is handed there at once.
    const double far[3] = {1e5, 1e5, 0}, rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, v0[3] = {10, 0, 0};
    const double dir[2] = {1, 0}, omega[3] = {0, 0, 0};
    Bound_Calc(bounds[10], far, v0, rot, dir, omega, 10);
    EXPECT_GE(check(far, 5), 1);
    // Without room for all, the count says so.
    const double origin[3] = {0, 0, 0};
    EXPECT_EQ(TrfObjIndex_Near(origin, 1e4, got.data(), 5), -1);
    for (tBound *b : bounds) Bound_Delete(b);
}

} // namespace
