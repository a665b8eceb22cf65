// Autonomous traffic end to end: the program runs the example test run TrafficAuto (twelve cars
// and a truck under the autonomous driver with the example driver files Generic and HDM on
// RingAuto, the Ring with a pedestrian light on link 5) with every cycle stored, as a new user
// would, and the objects' road positions and speeds are checked against what the driver files,
// the templates, the test run's keys and the road's geometry give, computed here:
// - on the free road (nothing ahead within the driver's preview) each route object holds its
//   desired speed, on the arcs it slows to sqrt(aLat R), R the radius of its lane path there and
//   aLat its Long.CPV.AccLatMax, and never drives faster than its desired speed;
// - behind the slower maneuver car on the oncoming lane each follower settles at its driver's
//   gap s0 + v T (HDM without its human extensions), at the leader's speed; on the inner arc
//   that gap is one of path s, which runs with the reference line, shorter along the lane;
// - the cars behind the standing van stop at their standstill gap s0 and stay;
// - the truck, which heeds stop markers, stops with its front at the route's timed stop, waits
//   its time and drives on to its desired speed;
// - the pedestrians walk at their AutoWalk speed, stand before the red light's stop line for as
//   long as it is red and walk on at green.
#include "road/core/Road.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadMarker.h"

#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double Kmh = 1 / 3.6; // the test run's speed unit "kmh"
constexpr int RouteRing = 523;  // the route the free traffic drives on
constexpr int StopMarker = 531; // the route's timed stop, 100 m into the third link
constexpr int ThirdLink = 120;  // the link the stop lies on
constexpr int PedLightStop = 535; // the pedestrian light's stop line on link 5
// Standstill below this speed (the general driver behaviour's Long.StandstillVel) [m/s].
constexpr double Standstill = 0.01;

const fs::path Data = fs::path(VTX_SOURCE_DIR) / "examples/Project/Data";

const ExampleRun &trafficAuto()
{
    static const ExampleRun r = runExampleEveryCycle("vtx-trafficauto", "TrafficAuto");
    return r;
}

// The "key = value" lines of an info file (continuation lines of multi-line values left out).
class KeyFile {
  public:
    explicit KeyFile(const fs::path &file)
    {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t eq = line.find(" = ");
            if (line.empty() || line[0] == '\t' || line[0] == '#' || eq == std::string::npos) continue;
            kv_[line.substr(0, eq)] = line.substr(eq + 3);
        }
    }
    bool has(const std::string &key) const { return kv_.count(key) != 0; }
    std::string str(const std::string &key, const std::string &def = "") const
    {
        const auto it = kv_.find(key);
        return it != kv_.end() ? it->second : def;
    }
    // The numbers of a value; empty when the key is missing.
    std::vector<double> nums(const std::string &key) const
    {
        std::vector<double> v;
        std::istringstream is(str(key));
        double x;
        while (is >> x) v.push_back(x);
        return v;
    }
    double num(const std::string &key, double def = NAN) const
    {
        const std::vector<double> v = nums(key);
        return v.empty() ? def : v[0];
    }

  private:
    std::map<std::string, std::string> kv_;
};

// The road RingAuto: route lengths and curvature along the route's driving path, path lengths,
// markers.
class AutoRoad {
  public:
    AutoRoad()
    {
        road_ = RoadNew();
        if (RoadReadInfoFile(road_, (Data / "Road/RingAuto").c_str()) != 0) return;
        h_ = RoadNewRoadEval(road_, 0, ROAD_EVAL_ALL, "e2e");
        if (h_ != nullptr && RoadEvalSetRouteByObjId(h_, RouteRing, 1) != 0) {
            RoadDeleteRoadEval(h_);
            h_ = nullptr;
        }
        tRoadRouteLink *list = nullptr;
        const int n = RoadRouteObjGetLinkList(road_, RouteRing, &list);
        for (int k = 0; k < n; k++) links_.push_back(list[k]);
        std::free(list);
        length = RoadRouteObjGetLength(road_, RouteRing);
    }
    ~AutoRoad()
    {
        if (h_ != nullptr) RoadDeleteRoadEval(h_);
        RoadDelete(road_);
    }
    bool ok() const { return h_ != nullptr && !links_.empty() && length > 0; }
    // Route s where the link enters the route, NAN when the route does not pass it.
    double linkStart(int linkId) const
    {
        for (const tRoadRouteLink &l : links_)
            if (l.linkInfo.LinkId == linkId) return l.sStart;
        return NAN;
    }
    // Route s where the last link ends; the crossing follows up to the route's end.
    double lastLinkEnd() const { return links_.back().sEnd; }
    // Curvature of the route's driving path at route s [1/m].
    double curvature(double s)
    {
        tRoadRouteEvalIn in{s, 0, 0, 0, 0};
        tRoadRouteEvalRes r{};
        return RoadRouteEval(h_, nullptr, 0, &in, &r) == 0 ? r.CurveXY : NAN;
    }
    double pathLength(int id) const
    {
        const tRoadPath *p = RoadGetRoadPathByObjId(road_, id);
        return p != nullptr ? p->length : NAN;
    }
    // The point of a path at its s, on the path.
    bool pathAt(int id, double s, tRoadPathGeoEvalRes *res) const
    {
        tRoadPathGeoEvalIn in{};
        in.s = s, in.pathObjId = id, in.nextPathObjId = -1;
        return RoadPathGeoEval(h_, nullptr, 0, &in, res) == 0;
    }
    bool marker(int id, tRoadMarkerInfo *info) const { return RoadGetMarkerByMarkerObjId(road_, id, info) == 0; }

    double length = -1; // of the route [m]

  private:
    tRoadInst *road_ = nullptr;
    tRoadEvalHdl h_ = nullptr;
    std::vector<tRoadRouteLink> links_;
};

// What the files say of one traffic object of the test run.
struct Obj {
    std::string name;
    std::string driver;      // "Generic", "HDM" or "" for a maneuver-driven object
    std::string cls;         // its template's ObjectClass
    std::string routing;     // "Route" or the path list
    double start = 0;        // its start position (rear end) along its routing [m]
    double startVel = 0;     // [m/s]
    double vDes = NAN;       // desired speed of its "auto" or AutoWalk step [m/s]
    double aLat = NAN;       // Long.CPV.AccLatMax [m/s^2]
    bool stopMarkers = false; // heeds stop markers (second value of Long.ConsiderRoadElm)
    double length = 0, fr12CoM = 0; // body length, rear end to centre of mass (its sRoad point) [m]
    double s0 = NAN, T = NAN; // standstill gap [m] and time gap [s] of its follow model
    double preview = NAN;    // the follow model's preview distance [m]
    double front() const { return length - fr12CoM; } // sRoad point to the front [m]
};

// The linear interpolation of a personality value p in a parameter range.
double lin(const std::vector<double> &range, double p)
{
    return range[0] + (range[1] - range[0]) * p;
}

std::vector<Obj> readObjects()
{
    const KeyFile run(Data / "TestRun/TrafficAuto");
    const KeyFile behav(Data / "Traffic/Behavior" / run.str("Traffic.GenDriverBehavior.FName"));
    // The HDM's ranges by default where the behaviour file gives none.
    auto range = [&](const char *key, double lo, double hi) {
        const std::vector<double> v = behav.nums(std::string("Long.HDM.") + key);
        return v.size() >= 2 ? v : std::vector<double>{lo, hi};
    };
    std::vector<Obj> objs;
    const int n = static_cast<int>(run.num("Traffic.N", 0));
    for (int i = 0; i < n; i++) {
        const std::string p = "Traffic." + std::to_string(i) + ".";
        Obj o;
        o.name = run.str(p + "Name");
        o.routing = run.str(p + "Routing.Type") == "Route" ? "Route" : run.str(p + "Routing.ObjId");
        o.start = run.num(p + "StartPos");
        o.startVel = run.num(p + "Man.Start.Velocity", 0) * Kmh;
        const KeyFile tmpl(Data / "Traffic/Template" / run.str(p + "Template.FName"));
        o.cls = tmpl.str("ObjectClass");
        o.length = tmpl.nums("Basics.Dimension").at(0);
        o.fr12CoM = tmpl.num("Basics.Fr12CoM", o.length / 2);
        std::istringstream dyn(run.str(p + "Man.0.LongStep.0.Dyn"));
        std::string word;
        double v = NAN;
        dyn >> word >> v;
        if (word == "auto" || word == "AutoWalk") o.vDes = v * Kmh;
        o.driver = run.str(p + "AutoDriver.FName");
        if (!o.driver.empty()) {
            const KeyFile drv(Data / "Traffic/Driver" / o.driver);
            auto drvNum = [&](const std::string &key) {
                return run.has(p + "AutoDriver." + key) ? run.num(p + "AutoDriver." + key) : drv.num(key);
            };
            auto drvNums = [&](const std::string &key) {
                return run.has(p + "AutoDriver." + key) ? run.nums(p + "AutoDriver." + key) : drv.nums(key);
            };
            o.aLat = drvNum("Long.CPV.AccLatMax");
            const std::vector<double> elm = drvNums("Long.ConsiderRoadElm");
            o.stopMarkers = elm.size() == 3 && elm[1] != 0;
            if (drv.str("Long.Kind") == "Generic") {
                o.s0 = drvNum("Long.Gen.DistStand");
                o.T = drvNum("Long.Gen.TimeGap");
                o.preview = drvNum("Long.Gen.DistPreview");
            } else {
                // The personality's second value places the standstill and time gaps, its last
                // the preview distance, each in its range.
                const std::vector<double> pers = drvNums("Long.HDM.Param");
                o.s0 = lin(range("DistStand", 0.5, 3.5), pers.at(1));
                o.T = lin(range("TimeGap_HighSpd", 0.3, 1.5), pers.at(1));
                o.preview = lin(range("DistPreview", 100, 400), pers.at(6));
            }
        }
        objs.push_back(o);
    }
    return objs;
}

// As a new user tries it: no error, no warning.
class TrafficAutoTest : public CleanExampleRunFixture<trafficAuto, 49000u, true> {
  protected:
    void SetUp() override
    {
        CleanExampleRunFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        objs = readObjects();
        ASSERT_FALSE(objs.empty());
    }
    const std::vector<double> &q(const Obj &o, const char *what) const
    {
        return col("Traffic." + o.name + "." + what);
    }
    // The objects on one routing, from the first ahead to the last behind.
    std::vector<const Obj *> queue(const std::string &routing) const
    {
        std::vector<const Obj *> r;
        for (const Obj &o : objs)
            if (o.routing == routing) r.push_back(&o);
        std::sort(r.begin(), r.end(), [](const Obj *a, const Obj *b) { return a->start > b->start; });
        return r;
    }
    // The queue on a list of paths led by a car that drives by its maneuver.
    std::vector<const Obj *> slowCarQueue() const
    {
        std::string routing;
        for (const Obj &o : objs)
            if (o.driver.empty() && o.routing.find(' ') != std::string::npos) routing = o.routing;
        return queue(routing);
    }
    // The gap from follower f's front to leader l's rear at record i (same path, sRoad along it).
    double gap(const Obj &l, const Obj &f, size_t i) const
    {
        return q(l, "sRoad")[i] - l.fr12CoM - (q(f, "sRoad")[i] + f.front());
    }

    std::vector<Obj> objs;
};

TEST_F(TrafficAutoTest, TwelveAutonomousCarsAndATruck)
{
    int cars = 0, trucks = 0, others = 0, generic = 0, hdm = 0;
    for (const Obj &o : objs) {
        if (o.driver.empty()) continue;
        (o.cls == "Truck" ? trucks : o.cls == "Car" ? cars : others)++;
        (o.driver == "Generic" ? generic : hdm)++;
        EXPECT_FALSE(std::isnan(o.vDes)) << o.name << ": an auto step";
    }
    EXPECT_EQ(cars, 12);
    EXPECT_EQ(trucks, 1);
    EXPECT_EQ(others, 0);
    EXPECT_GT(generic, 0);
    EXPECT_GT(hdm, 0);
}

// The route objects: free where nothing on the route is ahead within the driver's preview, away
// from the crossing's speed limit and, for one that heeds it, from the stop. Straight where the
// path is straight from 60 m behind (the speed regained after the arc) to 40 m ahead (before
// braking for the next); on an arc where the curvature has been the arc's for 45 m and stays so
// 10 m ahead. Samples from 8 s on (each starts at its desired speed; one starting on a curve
// brakes at once and settles within a few seconds).
TEST_F(TrafficAutoTest, FreeRoadDesiredSpeedAndSqrtALatROnTheArcs)
{
    AutoRoad road;
    ASSERT_TRUE(road.ok());
    const double L = road.length;
    std::vector<double> k(static_cast<size_t>(L) + 1);
    for (size_t j = 0; j < k.size(); j++) k[j] = road.curvature(static_cast<double>(j));
    auto kAt = [&](double s) { return k[static_cast<size_t>(std::fmod(s + L, L)) % k.size()]; };
    // The route's lane path on the ring's arcs: 80 m at the reference line, the lane's middle
    // 1.75 m further out (the path's points give its curvature within some 0.2 %).
    constexpr double RArc = 80 + 1.75;
    auto straight = [&](double s) {
        for (double d = -60; d <= 40; d += 1)
            if (std::fabs(kAt(s + d)) > 1e-6) return false;
        return true;
    };
    auto onArc = [&](double s) {
        const double c = kAt(s);
        if (std::fabs(c) < 1e-3) return false;
        for (double d = -45; d <= 10; d += 1)
            if (std::fabs(kAt(s + d) - c) > 5e-3 * std::fabs(c)) return false;
        return true;
    };
    const double crossFrom = road.lastLinkEnd(); // the crossing up to the route's end
    tRoadMarkerInfo stop{};
    ASSERT_TRUE(road.marker(StopMarker, &stop));
    const double sStop = road.linkStart(ThirdLink) + stop.s;

    std::vector<const Obj *> onRoute = queue("Route");
    ASSERT_GE(onRoute.size(), 5u);
    for (const Obj *o : onRoute) {
        SCOPED_TRACE(o->name);
        ASSERT_FALSE(o->driver.empty());
        const auto &s = q(*o, "sRoad"), &v = q(*o, "LongVel");
        int nStraight = 0, nArc = 0;
        double worstOver = 0;
        for (size_t i = 0; i < s.size(); i++) worstOver = std::max(worstOver, v[i] / o->vDes - 1);
        EXPECT_LT(worstOver, 0.02) << "never faster than its desired speed";
        for (size_t i = 0; i < s.size(); i += 100) {
            if (col("Time")[i] < 8) continue;
            bool free = true;
            for (const Obj *x : onRoute) {
                if (x == o) continue;
                const double ahead = std::fmod(q(*x, "sRoad")[i] - s[i] + 2 * L, L);
                if (ahead < o->preview + 10) free = false;
            }
            if (!free) continue;
            if (s[i] > crossFrom - 60 || s[i] < 120) continue; // the crossing's 50 km/h
            if (o->stopMarkers && s[i] > sStop - 150 && s[i] < sStop + 100) continue;
            if (straight(s[i])) {
                EXPECT_NEAR(v[i], o->vDes, 0.02 * o->vDes) << "at " << s[i] << " m, " << col("Time")[i] << " s";
                nStraight++;
            } else if (onArc(s[i])) {
                const double R = 1 / std::fabs(kAt(s[i]));
                EXPECT_NEAR(R, RArc, 0.003 * RArc);
                const double expect = std::min(o->vDes, std::sqrt(o->aLat * R));
                EXPECT_NEAR(v[i], expect, 0.02 * expect) << "at " << s[i] << " m, " << col("Time")[i] << " s";
                nArc++;
            }
        }
        EXPECT_GE(nStraight, 10);
        EXPECT_GE(nArc, 10);
    }
}

// The slower car on the oncoming lane's straight and the followers behind it, each behind the
// one ahead: from 14 s on (they start 1.5 m beyond their gaps), while the pair is on that
// straight, the gap is s0 + v T within 1 %, v the leader's speed.
TEST_F(TrafficAutoTest, FollowersSettleAtS0PlusVTBehindTheSlowerCar)
{
    AutoRoad road;
    ASSERT_TRUE(road.ok());
    const std::vector<const Obj *> qu = slowCarQueue();
    ASSERT_GE(qu.size(), 5u);
    const Obj &slow = *qu[0];
    ASSERT_TRUE(slow.driver.empty()) << "the leader drives by its maneuver";
    const double v = slow.startVel;
    // The first path of the list runs against the first link: its last 150 m are the straight.
    const int firstPath = std::atoi(slow.routing.c_str());
    const double len = road.pathLength(firstPath);
    ASSERT_GT(len, 150);
    const auto &time = col("Time");
    auto onStraight = [&](const Obj &o, size_t i) {
        const double s = q(o, "sRoad")[i];
        // Still on the first path: its s is its start and the distance driven.
        const bool first = std::fabs(s - (o.start + o.fr12CoM + q(o, "Distance")[i])) < 1.0;
        return first && s - o.fr12CoM >= len - 150 && s + o.front() <= len;
    };
    for (size_t k = 1; k < qu.size(); k++) {
        const Obj &l = *qu[k - 1], &f = *qu[k];
        SCOPED_TRACE(f.name + " behind " + l.name);
        ASSERT_FALSE(f.driver.empty());
        const double want = f.s0 + v * f.T;
        int n = 0;
        for (size_t i = 0; i < time.size(); i += 10) {
            if (time[i] < 14 || !onStraight(l, i) || !onStraight(f, i)) continue;
            EXPECT_NEAR(gap(l, f, i), want, 0.01 * want) << time[i] << " s";
            EXPECT_NEAR(q(f, "LongVel")[i], v, 0.02 * v) << time[i] << " s";
            n++;
        }
        EXPECT_GE(n, 200) << "2 s settled on the straight";
    }
}

// On the arc the queue drives on the inner lane, whose middle lies 1.75 m inside the reference
// line: along it the lane is shorter than the reference line by k = R_lane / R_ref. A lane
// path's s runs with the reference line (its length is its extent there), and the objects by
// lane measure their distances in the lanes' path s, as every road position of the traffic is
// given. So each follower holds s0 + v T of path s, which along its lane's middle is
// k (s0 + v T): with the path's curvature kappa and its offset tPathOff from the reference line
// (both signed in its direction), k = 1 / (1 + kappa tPathOff), 78.25 / 80, 2.2 % short. Checked
// where both cars of a pair lie on the arc of constant curvature, the follower 25 m into it.
TEST_F(TrafficAutoTest, OnTheArcFollowersHoldS0PlusVTOfPathSShorterAlongTheInnerLane)
{
    AutoRoad road;
    ASSERT_TRUE(road.ok());
    const std::vector<const Obj *> qu = slowCarQueue();
    ASSERT_GE(qu.size(), 5u);
    const std::string &routing = qu[0]->routing;
    const double v = qu[0]->startVel;
    // The routing's paths; the arc path is the first after the start's path that curves, the
    // paths the queue drives on before it are straight (path s is the distance driven there).
    std::vector<int> paths;
    std::istringstream ids(routing);
    for (int id; ids >> id;) paths.push_back(id);
    size_t arcPath = 0;
    double kMax = 0;
    for (size_t j = 1; j < paths.size() && arcPath == 0; j++)
        for (double x = 0; x < road.pathLength(paths[j]); x += 1) {
            tRoadPathGeoEvalRes r{};
            ASSERT_TRUE(road.pathAt(paths[j], x, &r));
            if (std::fabs(r.CurveXY) > kMax) kMax = std::fabs(r.CurveXY);
            if (kMax > 1e-3) arcPath = j;
        }
    ASSERT_GT(arcPath, 0u);
    // The arc: where the curvature is within 1 % of the largest; its mean curvature and offset.
    double a0 = NAN, a1 = NAN, kSum = 0, tOff = 0;
    int nArc = 0;
    for (double x = 0; x < road.pathLength(paths[arcPath]); x += 1) {
        tRoadPathGeoEvalRes r{};
        ASSERT_TRUE(road.pathAt(paths[arcPath], x, &r));
        if (std::fabs(std::fabs(r.CurveXY) - kMax) > 0.01 * kMax) continue;
        if (std::isnan(a0)) a0 = x;
        a1 = x;
        kSum += r.CurveXY, tOff = r.tPathOff, nArc++;
    }
    ASSERT_GT(a1 - a0, 50);
    const double k = 1 / (1 + kSum / nArc * tOff);
    ASSERT_LT(k, 1) << "the inner lane";
    EXPECT_NEAR(k, (1 / kMax) / (1 / kMax + std::fabs(tOff)), 0.003) << "R_lane / R_ref";
    double before = road.pathLength(paths[0]);
    for (size_t j = 1; j < arcPath; j++) before += road.pathLength(paths[j]);
    const auto &time = col("Time");
    // Whether o is on the arc path at record i; its s there then gives the rest.
    auto onArcPath = [&](const Obj &o, size_t i) {
        return q(o, "Distance")[i] > before - (o.start + o.fr12CoM) + 1;
    };
    for (size_t j = 1; j < qu.size(); j++) {
        const Obj &l = *qu[j - 1], &f = *qu[j];
        SCOPED_TRACE(f.name + " behind " + l.name);
        const double want = f.s0 + v * f.T;
        int n = 0;
        for (size_t i = 0; i < time.size(); i += 10) {
            if (!onArcPath(l, i) || !onArcPath(f, i)) continue;
            const double sl = q(l, "sRoad")[i], sf = q(f, "sRoad")[i];
            if (sf - f.fr12CoM / k < a0 + 25 || sl + l.front() / k > a1) continue;
            const double laneGap = k * (sl - sf) - l.fr12CoM - f.front();
            EXPECT_NEAR(laneGap, k * want, 0.01 * k * want) << time[i] << " s";
            EXPECT_NEAR(q(f, "LongVel")[i], v, 0.02 * v) << time[i] << " s";
            n++;
        }
        EXPECT_GE(n, 200) << "2 s settled on the arc";
    }
}

// The standing van on the outer lane and the cars behind it: from 35 s on each stands at its
// standstill gap s0 behind the one ahead.
TEST_F(TrafficAutoTest, CarsStopBehindTheStandingVanAtTheirStandstillGap)
{
    // The queue on the path of a standing van.
    std::string routing;
    for (const Obj &o : objs)
        if (o.cls == "Van" && o.driver.empty()) routing = o.routing;
    const std::vector<const Obj *> qu = queue(routing);
    ASSERT_GE(qu.size(), 2u);
    ASSERT_TRUE(qu[0]->driver.empty());
    ASSERT_EQ(qu[0]->startVel, 0) << "the van stands";
    const auto &time = col("Time");
    for (size_t k = 1; k < qu.size(); k++) {
        const Obj &l = *qu[k - 1], &f = *qu[k];
        SCOPED_TRACE(f.name + " behind " + l.name);
        ASSERT_GT(f.startVel, 5) << "it comes driving";
        int n = 0;
        for (size_t i = 0; i < time.size(); i += 100) {
            EXPECT_GT(gap(l, f, i), 0.5 * f.s0) << time[i] << " s";
            if (time[i] < 35) continue;
            EXPECT_LT(q(f, "LongVel")[i], Standstill) << time[i] << " s";
            EXPECT_NEAR(gap(l, f, i), f.s0, 0.05 * f.s0) << time[i] << " s";
            n++;
        }
        EXPECT_GE(n, 100);
    }
}

// The truck heeds stop markers: it stands once, its front at the route's timed stop, for the
// stop's time, and then drives on to its desired speed.
TEST_F(TrafficAutoTest, TruckStopsAtTheStopMarkerWaitsItsTimeAndGoes)
{
    AutoRoad road;
    ASSERT_TRUE(road.ok());
    tRoadMarkerInfo stop{};
    ASSERT_TRUE(road.marker(StopMarker, &stop));
    const auto *par = static_cast<const tRoadMarkerStopParams *>(stop.params);
    ASSERT_NE(par, nullptr);
    const double wait = par->value;
    ASSERT_GT(wait, 0);
    const double sStop = road.linkStart(ThirdLink) + stop.s;
    ASSERT_FALSE(std::isnan(sStop));
    const Obj *truck = nullptr;
    for (const Obj &o : objs)
        if (o.stopMarkers) truck = &o;
    ASSERT_NE(truck, nullptr);
    const auto &time = col("Time"), &s = q(*truck, "sRoad"), &v = q(*truck, "LongVel");
    // Standstill episodes of at least 0.2 s.
    double from = -1, to = -1, vAfter = 0;
    int stands = 0;
    size_t first = 0;
    for (size_t i = 1; i <= time.size(); i++) {
        const bool still = i < time.size() && v[i] < Standstill;
        if (still && first == 0) first = i;
        if (!still && first != 0) {
            if (time[i - 1] - time[first] >= 0.2) {
                stands++, from = time[first], to = i < time.size() ? time[i] : -1;
                EXPECT_NEAR(s[first] + truck->front(), sStop, 0.1) << "its front at the stop";
            }
            first = 0;
        }
        if (to >= 0 && i < time.size()) vAfter = std::max(vAfter, v[i]);
    }
    EXPECT_EQ(stands, 1);
    ASSERT_GE(to, 0) << "it goes";
    EXPECT_NEAR(to - from, wait, 0.15);
    EXPECT_GT(vAfter, 0.9 * truck->vDes);
    EXPECT_LT(vAfter, 1.02 * truck->vDes);
}

// The pedestrians on link 5: their AutoWalk speed before the light, standing DistStand (0.2 m by
// default) before its stop line while it shows red (phase 3, the controller's first phase, for
// its time), walking on at their speed at green.
TEST_F(TrafficAutoTest, PedestriansWalkAtTheirSpeedAndStandAtTheRedLight)
{
    AutoRoad road;
    ASSERT_TRUE(road.ok());
    tRoadMarkerInfo line{};
    ASSERT_TRUE(road.marker(PedLightStop, &line));
    const KeyFile roadFile(Data / "Road/RingAuto");
    std::istringstream ctrl(roadFile.str("Control.TrfLight.0"));
    std::string id, name, cond;
    int initial = -1;
    double phase[5];
    ctrl >> id >> name >> cond >> initial;
    for (double &t : phase) ctrl >> t;
    ASSERT_EQ(initial, 3) << "red first";
    const double redEnd = phase[3];
    const double distStand = 0.2;
    const auto &time = col("Time");
    int nPed = 0;
    for (const Obj &p : objs) {
        if (p.cls != "People") continue;
        SCOPED_TRACE(p.name);
        nPed++;
        ASSERT_GT(p.vDes, 0);
        const auto &s = q(p, "sRoad"), &v = q(p, "LongVel");
        int walk = 0, stand = 0, on = 0;
        for (size_t i = 0; i < time.size(); i += 10) {
            const double front = s[i] + p.front();
            EXPECT_GE(v[i], 0);
            if (time[i] < redEnd) {
                EXPECT_LT(front, line.s - distStand + 0.01) << time[i] << " s: never past it at red";
            }
            if (time[i] > 3 && line.s - front > 3) {
                EXPECT_NEAR(v[i], p.vDes, 0.01 * p.vDes) << time[i] << " s";
                walk++;
            }
            if (time[i] > redEnd - 15 && time[i] < redEnd - 0.01) {
                EXPECT_LT(v[i], Standstill) << time[i] << " s";
                EXPECT_NEAR(front, line.s - distStand, 0.03) << time[i] << " s";
                stand++;
            }
            if (time[i] > redEnd + 3) {
                EXPECT_NEAR(v[i], p.vDes, 0.01 * p.vDes) << time[i] << " s";
                on++;
            }
        }
        EXPECT_GT(walk, 500);
        EXPECT_GT(stand, 1000);
        EXPECT_GT(on, 200);
    }
    EXPECT_EQ(nPed, 2);
}

} // namespace
