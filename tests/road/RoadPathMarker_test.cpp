// Path markers and what reads them: profiles and point lists on lane, user and connector paths,
// the speed, stop, light and wind queries along chains and routes, what goes with a deleted path
// or marker, the optimiser, and the marker and speed evaluators along routes (also round the
// example ring), all worked out by hand from the markers' places and units.
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadUserPath.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadPathMarker.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

const double Kmh = 1 / 3.6, Mph = 0.44704;
const double Country = 90 * Kmh; // the links' default speed

class RoadPathMarkerTest : public RoadRouteNetTest {
  protected:
    void SetUp() override
    {
        RoadRouteNetTest::SetUp();
        ASSERT_EQ(RoadSetSpeedByTypeUnit(road, "kmh"), 0);
        ASSERT_EQ(RoadSetSpeedByType(road, ROAD_SPEED_COUNTRY, 90), 0);
    }
    int add(int parent, int type, tRoadMarker rec)
    {
        const int id = RoadAddMarker(road, parent, type, &rec);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    int speed(int parent, double s, double v, const char *unit, int dir = 1)
    {
        tRoadMarker r{};
        r.DrvSpeed = tRoadMarkerDrvSpeed{s, s, 0, RLR_Node0, RLR_Node0, 0, dir, v, const_cast<char *>(unit), nullptr};
        return add(parent, 400, r);
    }
    int stop(int parent, double s, int kind, int dir = 1)
    {
        tRoadMarker r{};
        r.DrvStop = tRoadMarkerDrvStop{s, 0, RLR_Node0, 0, dir, kind, -1, 0, nullptr};
        return add(parent, ROAD_OT_MARKER_DRVSTOP, r);
    }
    int pylon(int parent, double s, int dir = 1)
    {
        tRoadMarker r{};
        r.DrvPylon = tRoadMarkerDrvPylon{s, 0, RLR_Node0, 0, dir, 0, nullptr};
        return add(parent, 402, r);
    }
    int wind(int parent, double s, double v, double angleDeg, int dir = 1)
    {
        tRoadMarker r{};
        r.EnvWind = tRoadMarkerEnvWind{s, s, RLR_Node0, RLR_Node0, dir, v, angleDeg, nullptr, nullptr};
        return add(parent, ROAD_OT_MARKER_ENVWIND, r);
    }
    // A stop's controller as a controller would set it (the controllers are not needed here).
    void setController(int stopId, int ctrl)
    {
        static_cast<tRoadMarkerStopParams *>(roadMarkerOf(roadGetObjEntry(road, stopId))->params)->ctrlObjId = ctrl;
    }
    static std::vector<tRoadPMPValue> steps(const tRoadPMP *p)
    {
        return p ? std::vector<tRoadPMPValue>(p->values, p->values + p->count) : std::vector<tRoadPMPValue>{};
    }
    static void expectStep(const tRoadPMPValue &v, double value, double s, int marker, int kind)
    {
        EXPECT_NEAR(v.value, value, 1e-9);
        EXPECT_NEAR(v.s, s, 1e-9);
        EXPECT_EQ(v.markerObjId, marker);
        EXPECT_EQ(v.setKind, kind);
    }
    std::vector<int> pointIds(int pathId)
    {
        std::vector<int> v;
        const tRoadPM *l = roadPathMarkerGetPM(road, pathId);
        for (int i = 0; l && i < l->count; i++) v.push_back(l->entries[i].markerObjId);
        return v;
    }
    bool refersTo(int markerId, int pathId)
    {
        const tRoadMarkerPriv *m = roadMarkerOf(roadGetObjEntry(road, markerId));
        for (int i = 0; m && i < m->capPathRefs; i++)
            if (m->pathRefs[i].pathObjId == pathId) return true;
        return false;
    }
};

TEST_F(RoadPathMarkerTest, AMarkerHoldsOnTheLanePathsOfItsDirection)
{
    const int L = link(0, 0, 300, 0);
    const int fwd = lanePath(L, ROAD_SIDE_RIGHT), back = lanePath(L, ROAD_SIDE_LEFT);
    const int sp = speed(L, 100, 50, "kmh");
    const int st = stop(L, 200, 2, -1);
    ASSERT_EQ(update(), 0) << lastMsg();

    EXPECT_EQ(road->nPathMarkers, 2); // speed and wind, no user types
    auto f = steps(roadPathMarkerGetPMP(road, fwd, ROAD_MARKER_DRVSPEED));
    ASSERT_EQ(f.size(), 2u);
    expectStep(f[0], Country, 0, -1, ROAD_PMP_DEFAULT);
    expectStep(f[1], 50 * Kmh, 100, sp, ROAD_PMP_SET);
    auto b = steps(roadPathMarkerGetPMP(road, back, ROAD_MARKER_DRVSPEED));
    ASSERT_EQ(b.size(), 1u);
    expectStep(b[0], Country, 0, -1, ROAD_PMP_DEFAULT);
    auto w = steps(roadPathMarkerGetPMP(road, fwd, ROAD_MARKER_ENVWIND));
    ASSERT_EQ(w.size(), 1u);
    expectStep(w[0], 0, 0, -1, ROAD_PMP_DEFAULT);
    // Point types have no profile.
    EXPECT_EQ(roadPathMarkerGetPMP(road, fwd, ROAD_MARKER_DRVSTOP), nullptr);
    EXPECT_EQ(roadPathMarkerGetPMP(road, L, ROAD_MARKER_DRVSPEED), nullptr);

    // The point lists: each marker on the paths of its direction, at its path s.
    EXPECT_EQ(pointIds(fwd), std::vector<int>{sp});
    EXPECT_EQ(pointIds(back), std::vector<int>{st});
    EXPECT_NEAR(roadPathMarkerGetPM(road, back)->entries[0].s, 300 - 200, 1e-9);
    EXPECT_TRUE(refersTo(sp, fwd));
    EXPECT_FALSE(refersTo(sp, back));
    EXPECT_TRUE(refersTo(st, back));
    EXPECT_NE(roadGetObjEntry(road, fwd)->Flags & ROAD_OBJ_PATHMARKERS, 0u);
}

// A path's default speed follows its link's speed type and the road's speeds by type, each
// taken up by the next update.
TEST_F(RoadPathMarkerTest, DefaultSpeedsFollowTheSpeedTypeAndTheRoadsSpeeds)
{
    const int L = link(0, 0, 300, 0);
    const int fwd = lanePath(L, ROAD_SIDE_RIGHT);
    ASSERT_EQ(update(), 0) << lastMsg();
    auto first = [&] { return steps(roadPathMarkerGetPMP(road, fwd, ROAD_MARKER_DRVSPEED)).at(0).value; };
    EXPECT_NEAR(first(), Country, 1e-9);
    ASSERT_EQ(RoadSetSpeedType(road, L, ROAD_SPEED_URBAN), 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_NEAR(first(), RoadGetSpeedByTypeMS(road, ROAD_SPEED_URBAN), 1e-9);
    ASSERT_EQ(RoadSetSpeedByType(road, ROAD_SPEED_URBAN, 40), 0); // in the road's unit, km/h
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_NEAR(first(), 40 * Kmh, 1e-9);
}

TEST_F(RoadPathMarkerTest, ALaneChangeTakesTheLimitsOfItsStretchAndTheOneItLeaves)
{
    const int L = link(0, 0, 200, 0, {3.5}, {3.5, 3.5});
    const int inner = lanePath(L, ROAD_SIDE_RIGHT, 0), outer = lanePath(L, ROAD_SIDE_RIGHT, 1);
    tRoadConPath rec{50, 100, 1.0, -1, -1, -1, -1, 0, 1, inner, outer, 0};
    const int cp = RoadAddConPath(road, L, &rec);
    ASSERT_GE(cp, 0) << lastMsg();
    const int before = speed(L, 20, 60, "kmh"), within = speed(L, 70, 40, "kmh");
    speed(L, 120, 80, "kmh"); // beyond its end
    ASSERT_EQ(update(), 0) << lastMsg();
    // It starts with what holds where it leaves the inner lane, then the marker 20 m into it.
    auto c = steps(roadPathMarkerGetPMP(road, cp, 0));
    ASSERT_EQ(c.size(), 2u);
    expectStep(c[0], 60 * Kmh, 0, before, ROAD_PMP_SET);
    expectStep(c[1], 40 * Kmh, 20, within, ROAD_PMP_SET);
    EXPECT_EQ(pointIds(cp), std::vector<int>{within});
}

TEST_F(RoadPathMarkerTest, AUserTypeHasItsOwnSlotWhichItsActiveBitSets)
{
    const int zone = RoadAddMarkerType(road, "Zone", "i");
    ASSERT_EQ(zone, ROAD_MARKER_nBUILTIN);
    const int L = link(0, 0, 300, 0);
    const int fwd = lanePath(L, ROAD_SIDE_RIGHT);
    int level = 2;
    tRoadMarker u{};
    u.User = tRoadMarkerUser{50, 50, 0, RLR_Node0, RLR_Node0, 0, 1, 1, const_cast<char *>("Zone"), &level};
    const int on = add(L, 460, u);
    u.User.s = u.User.s2 = 200, u.User.active = 0;
    const int off = add(L, 460, u);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(road->nPathMarkers, 3);
    auto z = steps(roadPathMarkerGetPMP(road, fwd, zone));
    ASSERT_EQ(z.size(), 3u);
    expectStep(z[0], 0, 0, -1, ROAD_PMP_DEFAULT);
    expectStep(z[1], 1, 50, on, ROAD_PMP_SET);
    expectStep(z[2], 0, 200, off, ROAD_PMP_END);
    struct tCase {
        double s;
        int active;
    };
    for (const tCase &c : {tCase{10, 0}, tCase{50, 1}, tCase{199, 1}, tCase{250, 0}}) {
        int active = -1;
        double v = 0;
        ASSERT_EQ(RoadPathGetMarker(road, fwd, c.s, zone, &active, &v), 0);
        EXPECT_EQ(active, c.active) << c.s;
    }
}

TEST_F(RoadPathMarkerTest, ALimitRunsIntoACrossingButNotOutOfIt)
{
    const int lW = link(-60, 0, -10, 0), lE = link(10, 0, 60, 0);
    const int lS = link(0, -60, 0, -10), lN = link(0, 10, 0, 60);
    const int C = junction(RJT_Simple, 0, 0);
    const int cW = arm(C), cE = arm(C), cS = arm(C), cN = arm(C);
    connect(cW, lW, 1), connect(cE, lE, 0), connect(cS, lS, 1), connect(cN, lN, 0);
    turns(C, {cW, cE, cS, cN});
    ASSERT_EQ(RoadSetSpeedByType(road, ROAD_SPEED_URBAN, 50), 0);
    const int sp = speed(lW, 10, 40, "kmh");
    ASSERT_EQ(update(), 0) << lastMsg();
    const int w = lanePath(lW, ROAD_SIDE_RIGHT), e = lanePath(lE, ROAD_SIDE_RIGHT);
    const int over = lanePathOfSection(juncLink(cW, cE), 0, ROAD_SIDE_RIGHT);
    ASSERT_EQ(roadPathIsInRoadPathIOList(road, over, &path(w)->outList, nullptr), 1);
    ASSERT_EQ(roadPathIsInRoadPathIOList(road, e, &path(over)->outList, nullptr), 1);
    // Over the crossing the limit holds; the link beyond has its own default again.
    auto o = steps(roadPathMarkerGetPMP(road, over, 0));
    ASSERT_EQ(o.size(), 1u);
    expectStep(o[0], 40 * Kmh, 0, sp, ROAD_PMP_SET);
    auto b = steps(roadPathMarkerGetPMP(road, e, 0));
    ASSERT_EQ(b.size(), 1u);
    expectStep(b[0], Country, 0, -1, ROAD_PMP_DEFAULT);
    // A turn that nothing reaches has the crossing's default.
    const int south = lanePathOfSection(juncLink(cS, cN), 0, ROAD_SIDE_RIGHT);
    auto t = steps(roadPathMarkerGetPMP(road, south, 0));
    ASSERT_EQ(t.size(), 1u);
    expectStep(t[0], 50 * Kmh, 0, -1, ROAD_PMP_DEFAULT);
}

TEST_F(RoadPathMarkerTest, AUserPathTakesTheLimitsBetweenItsNodes)
{
    const int L = link(0, 0, 300, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    tRoadUserPath up{1, -1, -1, -1, -1, 1};
    const int u = RoadAddUserPath(road, L, &up);
    ASSERT_GE(u, 0) << lastMsg();
    tRoadPathSTNode a{100, -1.75, 0, RLR_Node0, L}, b{200, -1.75, 0, RLR_Node0, L};
    ASSERT_GE(RoadAddPathSTNode(road, u, &a), 0);
    ASSERT_GE(RoadAddPathSTNode(road, u, &b), 0);
    const int before = speed(L, 50, 70, "kmh"), within = speed(L, 150, 30, "kmh");
    speed(L, 250, 90, "kmh"); // beyond its last node
    speed(L, 160, 10, "kmh", -1); // the other way
    ASSERT_EQ(update(), 0) << lastMsg();
    auto v = steps(roadPathMarkerGetPMP(road, u, 0));
    ASSERT_EQ(v.size(), 2u);
    expectStep(v[0], 70 * Kmh, 0, before, ROAD_PMP_SET);
    expectStep(v[1], 30 * Kmh, 50, within, ROAD_PMP_SET);
    EXPECT_EQ(pointIds(u), std::vector<int>{within});
    EXPECT_NEAR(roadPathMarkerGetPM(road, u)->entries[0].s, 50, 1e-9);
}

// Two links end to end over a Direct junction: E of 200 m in two sections (border at 100), F of
// 100 m.
class RoadPathMarkerJunctionTest : public RoadPathMarkerTest {
  protected:
    int E = -1, F = -1, e1 = -1, e2 = -1, f = -1;
    void SetUp() override
    {
        RoadPathMarkerTest::SetUp();
        E = link(0, 0, 200, 0);
        section(E, 100, {3.5}, {3.5});
        F = link(200, 0, 300, 0);
        static double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        const int d = junction(RJT_Direct, 200, 0, hm);
        const int dE = arm(d), dF = arm(d);
        connect(dE, E, 1);
        connect(dF, F, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
        e1 = lanePathOfSection(E, 0, ROAD_SIDE_RIGHT), e2 = lanePathOfSection(E, 1, ROAD_SIDE_RIGHT);
        f = lanePath(F, ROAD_SIDE_RIGHT);
        ASSERT_GE(e2, 0);
        ASSERT_NE(e1, e2);
    }
};

TEST_F(RoadPathMarkerJunctionTest, AtASectionBorderAndCarriedOverTheJunction)
{
    const int sp = speed(E, 100, 60, "kmh");
    ASSERT_EQ(update(), 0) << lastMsg();
    // The first section holds it at its end, the second from its start, F by carrying it on.
    auto a = steps(roadPathMarkerGetPMP(road, e1, 0));
    ASSERT_EQ(a.size(), 2u);
    expectStep(a[1], 60 * Kmh, 100, sp, ROAD_PMP_SET);
    auto b = steps(roadPathMarkerGetPMP(road, e2, 0));
    ASSERT_EQ(b.size(), 1u);
    expectStep(b[0], 60 * Kmh, 0, sp, ROAD_PMP_SET);
    auto c = steps(roadPathMarkerGetPMP(road, f, 0));
    ASSERT_EQ(c.size(), 1u);
    expectStep(c[0], 60 * Kmh, 0, sp, ROAD_PMP_SET);
}

TEST_F(RoadPathMarkerJunctionTest, ALimitThatEndsRestoresTheDefaultAndAnOwnStartStays)
{
    ASSERT_EQ(RoadSetSpeedType(road, F, ROAD_SPEED_URBAN), 0);
    ASSERT_EQ(RoadSetSpeedByType(road, ROAD_SPEED_URBAN, 50), 0);
    speed(E, 20, 60, "kmh");
    const int end = speed(E, 150, -1, "kmh");
    ASSERT_EQ(update(), 0) << lastMsg();
    auto b = steps(roadPathMarkerGetPMP(road, e2, 0));
    ASSERT_EQ(b.size(), 2u);
    expectStep(b[1], Country, 50, end, ROAD_PMP_END);
    // Carried on: the end with F's own default.
    auto c = steps(roadPathMarkerGetPMP(road, f, 0));
    ASSERT_EQ(c.size(), 1u);
    expectStep(c[0], 50 * Kmh, 0, end, ROAD_PMP_END);
    // A marker of F's own at its start is not overwritten.
    const int own = speed(F, 0, 30, "m/s");
    ASSERT_EQ(update(), 0) << lastMsg();
    c = steps(roadPathMarkerGetPMP(road, f, 0));
    ASSERT_EQ(c.size(), 1u);
    expectStep(c[0], 30, 0, own, ROAD_PMP_SET);
}

TEST_F(RoadPathMarkerJunctionTest, SpeedsAheadAlongAChain)
{
    const int L = link(0, 50, 300, 50);
    const int p = lanePath(L, ROAD_SIDE_RIGHT);
    speed(L, 0, 30, "m/s");
    speed(L, 80, 20, "m/s");
    speed(F, 10, 15, "m/s");
    ASSERT_EQ(update(), 0) << lastMsg();
    struct tCase {
        std::vector<int> chain;
        double s, dist;
        std::vector<tRoadSpeedPoint> want;
    };
    const tCase cases[] = {
        {{p, -1}, 50, 100, {{30, -50}, {20, 30}}},
        {{p, -1}, 50, 20, {{30, -50}}},
        {{p, -1}, 80, 100, {{20, 0}}},                    // a step at the start is in force
        {{e2, f, -1}, 60, 100, {{Country, -60}, {15, 50}}}, // 40 m to F, then 10 m
        {{e1, e2, f, -1}, 0, 1000, {{Country, 0}, {15, 210}}}, // the same limit on is no change
    };
    for (const tCase &c : cases) {
        tRoadSpeedPoint out[3] = {};
        const tRoadPathQuery q{c.chain.data(), c.s, c.dist};
        ASSERT_EQ(RoadPathGetSpeed(road, &q, out), int(c.want.size())) << c.s << " " << c.dist;
        for (size_t i = 0; i < c.want.size(); i++) {
            EXPECT_NEAR(out[i].value, c.want[i].value, 1e-9) << i;
            EXPECT_NEAR(out[i].dist, c.want[i].dist, 1e-9) << i;
        }
    }
    // A chain that breaks (F does not follow L) and a path without profile.
    const int broken[] = {p, f, -1}, none[] = {L, -1};
    tRoadSpeedPoint out[3];
    tRoadPathQuery q{broken, 0, 100};
    EXPECT_EQ(RoadPathGetSpeed(road, &q, out), -1);
    q.pathIds = none;
    EXPECT_EQ(RoadPathGetSpeed(road, &q, out), -1);
    EXPECT_EQ(RoadPathGetSpeed(road, nullptr, out), -1);
}

TEST_F(RoadPathMarkerJunctionTest, StopsAndControlledStopsAhead)
{
    const int light = stop(E, 40, 2); // kind 2: a traffic-light stop
    const int give = stop(E, 150, 1);
    const int far = stop(F, 30, 2);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int chain[] = {e1, e2, f, -1};
    struct tCase {
        int mask;
        double s, dist;
        std::vector<std::pair<int, double>> want;
    };
    const tCase cases[] = {
        {4, 50, 500, {{far, 180}}},                 // the light at 40 lies behind
        {4, 10, 500, {{light, 30}, {far, 220}}},
        {6, 10, 500, {{light, 30}, {give, 140}, {far, 220}}},
        {6, 10, 140, {{light, 30}, {give, 140}}},   // exactly at the look-ahead
        {6, 10, 139.9, {{light, 30}}},
        {0, 10, 500, {}},
    };
    for (const tCase &c : cases) {
        tRoadDrvStopInfo out[3];
        const tRoadPathStopQuery q{chain, c.mask, c.s, c.dist};
        ASSERT_EQ(RoadPathGetDrvStops(road, &q, out), int(c.want.size())) << c.mask << " " << c.s << " " << c.dist;
        for (size_t i = 0; i < c.want.size(); i++) {
            EXPECT_EQ(out[i].markerObjId, c.want[i].first);
            EXPECT_EQ(out[i].ctrlObjId, -1);
            EXPECT_NEAR(out[i].dist, c.want[i].second, 1e-9);
        }
    }
    // Controlled stops: only those with a controller, never more than three.
    setController(light, 7001);
    setController(far, 7002);
    const int extra[] = {stop(F, 50, 2), stop(F, 60, 2)};
    ASSERT_EQ(update(), 0) << lastMsg();
    setController(light, 7001);
    setController(far, 7002);
    setController(extra[0], 7003);
    setController(extra[1], 7004);
    tRoadPathTrfLightInfo tl[4] = {};
    tl[3].ctrlObjId = -5;
    const tRoadPathQuery q{chain, 10, 1000};
    ASSERT_EQ(RoadPathGetTrfLights(road, &q, tl), 3);
    EXPECT_EQ(tl[0].ctrlObjId, 7001);
    EXPECT_NEAR(tl[0].dist, 30, 1e-9);
    EXPECT_EQ(tl[1].ctrlObjId, 7002);
    EXPECT_NEAR(tl[1].dist, 220, 1e-9);
    EXPECT_EQ(tl[2].ctrlObjId, 7003);
    EXPECT_EQ(tl[3].ctrlObjId, -5);
}

TEST_F(RoadPathMarkerJunctionTest, WindAndSpeedAtAPosition)
{
    const int w = wind(E, 30, 12, 90);
    const int calm = wind(E, 60, 0, 0);
    const int sp = speed(E, 20, 50, "kmh");
    ASSERT_EQ(update(), 0) << lastMsg();
    double v[3] = {7, 7, 7};
    // Before the first wind marker: calm.
    ASSERT_EQ(RoadPathGetWind(road, e1, 10, v), 0);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], 0);
    ASSERT_EQ(RoadPathGetWind(road, e1, 45, v), 0);
    EXPECT_NEAR(v[0], 12, 1e-12);
    EXPECT_NEAR(v[1], M_PI / 2, 1e-12);
    int active = -1;
    ASSERT_EQ(RoadPathGetMarker(road, e1, 70, ROAD_MARKER_ENVWIND, &active, v), 0);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(roadPathMarkerGetPMP(road, e1, ROAD_MARKER_ENVWIND)->values[2].markerObjId, calm);
    (void)w;
    // Speed: no limit before the marker, its speed from it on.
    ASSERT_EQ(RoadPathGetMarker(road, e1, 10, ROAD_MARKER_DRVSPEED, &active, v), 0);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(v[0], -1);
    ASSERT_EQ(RoadPathGetMarker(road, e1, 20, ROAD_MARKER_DRVSPEED, &active, v), 0);
    EXPECT_NEAR(v[0], 50 * Kmh, 1e-9);
    EXPECT_EQ(roadPathMarkerGetPMP(road, e1, 0)->values[1].markerObjId, sp);
    // Off the path, a point type, no path.
    EXPECT_EQ(RoadPathGetMarker(road, e1, 100.1, ROAD_MARKER_DRVSPEED, &active, v), -1);
    EXPECT_EQ(RoadPathGetMarker(road, e1, 10, ROAD_MARKER_DRVSTOP, &active, v), -1);
    EXPECT_EQ(RoadPathGetMarker(road, E, 10, ROAD_MARKER_DRVSPEED, &active, v), -1);
}

TEST_F(RoadPathMarkerJunctionTest, DeletingAPathOrAMarkerReleasesTheOtherSide)
{
    const int onLink = stop(E, 50, 2);
    const int onPath = pylon(e1, 30); // depends on the lane path
    const int limit = speed(e1, 70, 40, "kmh"); // so does its limit
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(pointIds(e1), (std::vector<int>{onPath, onLink, limit}));
    auto v = steps(roadPathMarkerGetPMP(road, e1, 0));
    ASSERT_EQ(v.size(), 2u);
    expectStep(v[1], 40 * Kmh, 70, limit, ROAD_PMP_SET);
    ASSERT_TRUE(refersTo(onLink, e1));
    ASSERT_TRUE(refersTo(onPath, e1));

    // The marker goes: the path lets it go at once.
    const int other = stop(E, 60, 2);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(RoadDeleteMarker(road, other), 0);
    EXPECT_EQ(pointIds(e1), (std::vector<int>{onPath, onLink, limit}));

    // The path goes with its lane: the marker on it goes too, the other forgets it.
    int *lanes = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, E, 0), ROAD_SIDE_RIGHT, &lanes), 1);
    const int lane = lanes[0];
    free(lanes);
    EXPECT_EQ(RoadDeleteLane(road, lane), 0) << lastMsg();
    EXPECT_EQ(RoadGetObjectType(road, e1), -1);
    EXPECT_EQ(roadGetObjEntry(road, onPath), nullptr);
    EXPECT_EQ(roadGetObjEntry(road, limit), nullptr);
    ASSERT_NE(roadGetObjEntry(road, onLink), nullptr);
    EXPECT_FALSE(refersTo(onLink, e1));
    EXPECT_NE(roadGetObjEntry(road, onLink)->Flags & ROAD_OBJ_PATHREFS_CHANGED, 0u);
    ASSERT_EQ(update(), 0) << lastMsg();
}

TEST_F(RoadPathMarkerJunctionTest, OptimisingDropsPathBoundLimitsThatRepeatWhatHolds)
{
    const int onLink = speed(E, 20, 60, "kmh");
    const int repeats = speed(e1, 50, 60, "kmh");  // the same limit again further on
    const int atStart = speed(e2, 0, 60, "kmh");   // what the path before ends with
    const int own = speed(e2, 50, 40, "kmh");      // a change: kept
    const int twin = speed(e2, 50, 40, "kmh");     // the same place and value as the one before
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_EQ(steps(roadPathMarkerGetPMP(road, e1, 0)).size(), 3u);
    EXPECT_EQ(roadPathMarkerOptimizePMs(road, ROAD_PATHSEL_LANE, ROAD_MARKER_DRVSTOP), -1);
    EXPECT_EQ(roadPathMarkerOptimizePMs(nullptr, ROAD_PATHSEL_LANE, ROAD_MARKER_DRVSPEED), -1);
    ASSERT_EQ(roadPathMarkerOptimizePMs(road, ROAD_PATHSEL_LANE, ROAD_MARKER_DRVSPEED), 0);
    for (int gone : {repeats, atStart, twin}) EXPECT_EQ(roadGetObjEntry(road, gone), nullptr) << gone;
    for (int kept : {onLink, own}) EXPECT_NE(roadGetObjEntry(road, kept), nullptr) << kept;
    // The limits along the paths are what they were.
    ASSERT_EQ(update(), 0) << lastMsg();
    auto a = steps(roadPathMarkerGetPMP(road, e1, 0));
    ASSERT_EQ(a.size(), 2u);
    expectStep(a[1], 60 * Kmh, 20, onLink, ROAD_PMP_SET);
    auto b = steps(roadPathMarkerGetPMP(road, e2, 0));
    ASSERT_EQ(b.size(), 2u);
    expectStep(b[0], 60 * Kmh, 0, onLink, ROAD_PMP_SET);
    expectStep(b[1], 40 * Kmh, 50, own, ROAD_PMP_SET);
}

// A route of 500 m: E's two sections, then 100 m of F, then G of 200 m over a second Direct
// junction.
class RoadMarkerRouteTest : public RoadPathMarkerJunctionTest {
  protected:
    int G = -1, g = -1, route = -1;
    void SetUp() override
    {
        RoadPathMarkerJunctionTest::SetUp();
        G = link(300, 0, 500, 0);
        static double hm[7] = {0, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        const int d = junction(RJT_Direct, 300, 0, hm);
        const int dF = arm(d), dG = arm(d);
        connect(dF, F, 1);
        connect(dG, G, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
        g = lanePath(G, ROAD_SIDE_RIGHT);
    }
    void makeRoute()
    {
        ASSERT_EQ(update(), 0) << lastMsg();
        route = this->RoadRouteNetTest::route({e1, e2, f, g}, "Along");
        ASSERT_EQ(update(), 0) << lastMsg();
        ASSERT_NEAR(RoadRouteObjGetLength(road, route), 500, 1e-9);
    }
    // The markers found from s0 towards s1, with their route s.
    std::vector<std::pair<int, double>> search(int mask, double s0, double s1)
    {
        std::vector<std::pair<int, double>> v;
        tRoadMarkerEval *ev = RoadRouteObjGetMarkerEval(road, route, mask);
        EXPECT_NE(ev, nullptr);
        tRoadMarkerInfo info;
        for (int rc = RoadRouteFindMarker(ev, s0, s1, &info); rc > 0 && v.size() < 50; rc = RoadRouteNextMarker(ev, &info))
            v.push_back({info.objId, info.s});
        RoadRouteDeleteMarkerEval(ev);
        return v;
    }
};

TEST_F(RoadMarkerRouteTest, MarkerSearchesAlongTheRoute)
{
    const int p0 = pylon(E, 0), a = pylon(E, 60), b = pylon(E, 60), p90 = pylon(E, 90), p150 = pylon(E, 150);
    const int sp = speed(E, 40, 50, "kmh"), back = pylon(E, 70, -1);
    const int p500 = pylon(G, 200);
    (void)back;
    makeRoute();
    // The two pylons at 60 in the order of the path's point list.
    std::vector<int> at60;
    for (int id : pointIds(e1))
        if (id == a || id == b) at60.push_back(id);
    ASSERT_EQ(at60.size(), 2u);
    const int pyl = 1 << ROAD_MARKER_DRVPYLON;
    using V = std::vector<std::pair<int, double>>;
    // Backward from 90: the markers at exactly 90 and 0, not the one at 150 in the same element.
    EXPECT_EQ(search(pyl, 90, 0), (V{{p90, 90}, {at60[1], 60}, {at60[0], 60}, {p0, 0}}));
    EXPECT_EQ(search(pyl, 0, 90), (V{{p0, 0}, {at60[0], 60}, {at60[1], 60}, {p90, 90}}));
    // A window beyond both ends covers the whole route.
    EXPECT_EQ(search(pyl, -20, 1e9), (V{{p0, 0}, {at60[0], 60}, {at60[1], 60}, {p90, 90}, {p150, 150}, {p500, 500}}));
    EXPECT_EQ(search(pyl, 1e9, -20).front(), (std::pair<int, double>{p500, 500}));
    EXPECT_TRUE(search(0, -20, 1e9).empty());
    EXPECT_EQ(search(1 << ROAD_MARKER_DRVSPEED, -20, 1e9), (V{{sp, 40}}));
    // A marker on the border of two pieces is in both their lists, and is reported once.
    const int border = pylon(E, 100);
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_EQ(pointIds(e1).back(), border);
    ASSERT_EQ(pointIds(e2).front(), border);
    EXPECT_EQ(search(pyl, 95, 105), (V{{border, 100}}));
    EXPECT_EQ(search(pyl, 105, 95), (V{{border, 100}}));
    ASSERT_EQ(RoadDeleteMarker(road, border), 0);
    ASSERT_EQ(update(), 0) << lastMsg();

    // The lists by route object and by route index; all markers of the road.
    tRoadMarkerInfo *list = nullptr;
    ASSERT_EQ(RoadGetAllMarkerByObjId(road, route, pyl, &list), 6);
    EXPECT_EQ(list[5].objId, p500);
    EXPECT_NEAR(list[5].x, 500, 1e-9);
    free(list);
    list = nullptr;
    ASSERT_EQ(RoadGetAllMarker(road, RoadRouteObjIdGetRouteId(road, route), 1 << ROAD_MARKER_DRVSPEED, &list), 1);
    EXPECT_EQ(list[0].objId, sp);
    EXPECT_NEAR(list[0].s, 40, 1e-9);
    free(list);
    list = nullptr;
    EXPECT_EQ(RoadGetAllMarkerByObjId(road, -1, -1, &list), 8); // the one against the route too
    free(list);
    list = nullptr;
    EXPECT_EQ(RoadGetAllMarker(road, 99, -1, &list), -21);
    EXPECT_EQ(RoadGetAllMarkerByObjId(road, E, -1, &list), ROAD_ERR_FAILED); // not a route
    EXPECT_EQ(RoadGetAllMarkerByObjId(nullptr, route, -1, &list), -110);

    // A route without driving path.
    const int bare = RoadAddRoute(road);
    tRoadMarkerEval *ev = RoadRouteObjGetMarkerEval(road, bare, -1);
    ASSERT_NE(ev, nullptr);
    tRoadMarkerInfo info;
    EXPECT_EQ(RoadRouteFindMarker(ev, 0, 10, &info), -18);
    RoadRouteDeleteMarkerEval(ev);
    EXPECT_EQ(RoadRouteObjGetMarkerEval(road, E, -1), nullptr);
}

TEST_F(RoadMarkerRouteTest, SpeedInForceAndLimitsAheadFromTheirUnits)
{
    speed(E, 0, 50, "kmh");
    speed(E, 120, 30, "mph");
    speed(G, 50, 20, "m/s");  // route s 350
    speed(G, 150, -1, "kmh"); // route s 450: the limit ends, the default again
    makeRoute();
    tRoadSpeedEval *ev = RoadRouteObjGetSpeedEval(road, route, 200, "ahead");
    ASSERT_NE(ev, nullptr);
    struct tCase {
        double s;
        std::vector<tRoadRouteSpeed> want;
    };
    const tCase cases[] = {
        {10, {{50 * Kmh, 0}, {30 * Mph, 120}}},
        {120, {{30 * Mph, 120}}}, // 350 lies beyond the look-ahead
        {160, {{30 * Mph, 120}, {20, 350}}},
        {260, {{30 * Mph, 120}, {20, 350}, {Country, 450}}},
        {455, {{Country, 450}}},  // the window ends with the route
        {5, {{50 * Kmh, 0}, {30 * Mph, 120}}}, // back again
    };
    for (const tCase &c : cases) {
        tRoadRouteSpeed out[3] = {};
        ASSERT_EQ(RoadRouteGetSpeed(ev, c.s, out), int(c.want.size())) << c.s;
        for (size_t i = 0; i < c.want.size(); i++) {
            EXPECT_NEAR(out[i].speed, c.want[i].speed, 1e-6) << c.s << " " << i;
            EXPECT_NEAR(out[i].s, c.want[i].s, 1e-9) << c.s << " " << i;
        }
    }
    // At the end of the open route: nothing, the entries untouched.
    tRoadRouteSpeed out[3] = {{-7, -7}};
    EXPECT_EQ(RoadRouteGetSpeed(ev, 500, out), 0);
    EXPECT_EQ(out[0].speed, -7);
    EXPECT_EQ(RoadRouteGetSpeed(nullptr, 10, out), 0);
    EXPECT_EQ(RoadRouteResetSpeedEval(ev, E, 100), -21);
    EXPECT_EQ(RoadRouteResetSpeedEval(ev, route, 100), 0);
    RoadRouteDeleteSpeedEval(ev);
    EXPECT_EQ(RoadRouteObjGetSpeedEval(road, E, 100, nullptr), nullptr);
}

TEST_F(RoadMarkerRouteTest, StopsAlongAnOpenRoute)
{
    const int s1 = stop(E, 150, 2), s2 = stop(F, 20, 1), s3 = stop(G, 100, 2);
    stop(G, 120, 2, -1); // against the route
    makeRoute();
    tRoadDrvStopList all{};
    ASSERT_EQ(RoadRouteGetAllDrvStops(road, route, -1, &all), 3);
    EXPECT_EQ(all.stops[0].markerObjId, s1);
    EXPECT_NEAR(all.stops[0].dist, 150, 1e-9);
    EXPECT_EQ(all.stops[1].markerObjId, s2);
    EXPECT_NEAR(all.stops[1].dist, 220, 1e-9);
    EXPECT_EQ(all.stops[2].markerObjId, s3);
    EXPECT_NEAR(all.stops[2].dist, 400, 1e-9);
    free(all.stops);
    const int ids[] = {route};
    tRoadDrvStopInfo out[3];
    tRoadPathStopQuery q{ids, 4, 160, 1000};
    ASSERT_EQ(RoadRouteGetDrvStops(road, &q, out), 1); // the open route ends at 500
    EXPECT_EQ(out[0].markerObjId, s3);
    EXPECT_NEAR(out[0].dist, 240, 1e-9);
    q.s = 100, q.dist = 50, q.kindMask = 6;
    ASSERT_EQ(RoadRouteGetDrvStops(road, &q, out), 1);
    EXPECT_NEAR(out[0].dist, 50, 1e-9);
    EXPECT_EQ(RoadRouteGetDrvStops(nullptr, &q, out), -110);
    const int notRoute[] = {E};
    q.ids = notRoute;
    EXPECT_EQ(RoadRouteGetDrvStops(road, &q, out), 0);
}

TEST_F(RoadPathMarkerJunctionTest, MarkersAffectingAPathWithTheirPlaces)
{
    const int st = stop(E, 30, 2), py = pylon(E, 70);
    ASSERT_EQ(update(), 0) << lastMsg();
    tRoadPathMarkerInfo *l = nullptr;
    ASSERT_EQ(RoadGetAllMarkerAffectingPath(road, e1, &l), 2);
    // The right lane's centre 1.75 m right of the line along x, on flat ground.
    EXPECT_EQ(l[0].objId, st);
    EXPECT_NEAR(l[0].s, 30, 1e-9);
    EXPECT_NEAR(l[0].x, 30, 1e-9);
    EXPECT_NEAR(l[0].y, -1.75, 1e-9);
    EXPECT_NEAR(l[0].z, 0, 1e-9);
    EXPECT_NEAR(l[0].dir[0], 1, 1e-9);
    EXPECT_EQ(l[1].objId, py);
    EXPECT_EQ(l[1].typeIndex, ROAD_MARKER_DRVPYLON);
    free(l);
    l = nullptr;
    EXPECT_EQ(RoadGetAllMarkerAffectingPath(road, f, &l), 0);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(RoadGetAllMarkerAffectingPath(road, 999999, &l), -1);
}

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

// The example road's ring route, closed on itself, with markers added through the API.
class RoadPathMarkerRingTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    int route = -1;
    const tRoadRoute *rt = nullptr;
    int first = -1; // the first piece of the route on a link, running along it
    void SetUp() override
    {
        road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
        route = RoadRouteGetObjIdByName(road, "Ring");
        rt = roadRouteOf(road, route);
        ASSERT_NE(rt, nullptr);
        ASSERT_EQ(rt->loopEntry, 0);
        for (int k = 0; k < rt->drvPath->count && first < 0; k++) {
            const tRoadDrvPathElem &p = rt->drvPath->pieces[k];
            if (RoadGetObjectType(road, p.path->rootObjId) == ROAD_OT_LINK && p.path->dirOnRef == 1 && p.lenRef > 120)
                first = k;
        }
        ASSERT_GE(first, 0);
    }
    void TearDown() override { RoadDelete(road); }
    const tRoadDrvPathElem &piece(int k) const { return rt->drvPath->pieces[k]; }
    // A marker at route s rs + ds of a piece along its link (ds on the link's straight start).
    int addAt(int k, double ds, int type, tRoadMarker rec)
    {
        const tRoadDrvPathElem &p = piece(k);
        const double s = p.sRefIn + ds;
        if (type == 400) rec.DrvSpeed.s = rec.DrvSpeed.s2 = s;
        else rec.DrvStop.s = s;
        const int id = RoadAddMarker(road, p.path->rootObjId, type, &rec);
        EXPECT_GE(id, 0);
        return id;
    }
};

TEST_F(RoadPathMarkerRingTest, StopsAndSpeedsRoundTheClosedRoute)
{
    const double L = rt->length, r0 = piece(first).sStartRoute;
    tRoadMarker stopRec{};
    stopRec.DrvStop = tRoadMarkerDrvStop{0, 0, RLR_Node0, 0, 1, 2, -1, 0, nullptr};
    const int st = addAt(first, 20, ROAD_OT_MARKER_DRVSTOP, stopRec);
    tRoadMarker sp{};
    sp.DrvSpeed = tRoadMarkerDrvSpeed{0, 0, 0, RLR_Node0, RLR_Node0, 0, 1, 50, const_cast<char *>("kmh"), nullptr};
    addAt(first, 40, 400, sp);
    sp.DrvSpeed.speed = 30, sp.DrvSpeed.unit = const_cast<char *>("mph");
    addAt(first, 100, 400, sp);
    ASSERT_EQ(RoadBuilderFinish(road), 0);

    // From 50 m before the end, 100 m ahead: the stop 20 m into the first link piece, round the loop.
    const double start = L - 50;
    const int ids[] = {route};
    tRoadDrvStopInfo out[3];
    const tRoadPathStopQuery q{ids, 4, start, 100 + r0};
    ASSERT_EQ(RoadRouteGetDrvStops(road, &q, out), 1);
    EXPECT_EQ(out[0].markerObjId, st);
    EXPECT_NEAR(out[0].dist, 50 + r0 + 20, 1e-6);
    tRoadDrvStopList all{};
    ASSERT_EQ(RoadRouteGetAllDrvStops(road, route, 4, &all), 1);
    EXPECT_NEAR(all.stops[0].dist, r0 + 20, 1e-6);
    free(all.stops);

    // Speeds: 50 kmh from r0 + 40, 30 mph from r0 + 100; ahead of the end, the first again one
    // loop on.
    tRoadSpeedEval *ev = RoadRouteObjGetSpeedEval(road, route, 150, nullptr);
    ASSERT_NE(ev, nullptr);
    tRoadRouteSpeed sv[3];
    ASSERT_GE(RoadRouteGetSpeed(ev, r0 + 50, sv), 2);
    EXPECT_NEAR(sv[0].speed, 50 / 3.6, 1e-6);
    EXPECT_NEAR(sv[0].s, r0 + 40, 1e-6);
    EXPECT_NEAR(sv[1].speed, 30 * 0.44704, 1e-6);
    EXPECT_NEAR(sv[1].s, r0 + 100, 1e-6);
    // 20 m before the end: what holds there, the link's default where the loop begins again,
    // and 50 kmh 40 m on (the third point; 30 mph lies beyond).
    const double dflt = RoadGetSpeedByTypeMS(road, RoadGetSpeedType(road, piece(first).path->rootObjId));
    ASSERT_EQ(RoadRouteGetSpeed(ev, L - 20, sv), 3);
    EXPECT_LT(sv[0].s, L - 20 + 1e-9);
    EXPECT_NEAR(sv[1].speed, dflt, 1e-9);
    EXPECT_NEAR(sv[1].s, L + r0, 1e-6);
    EXPECT_NEAR(sv[2].speed, 50 / 3.6, 1e-6);
    EXPECT_NEAR(sv[2].s, L + r0 + 40, 1e-6);
    // Past the end of the closed route: one loop back.
    ASSERT_GE(RoadRouteGetSpeed(ev, L + r0 + 50, sv), 1);
    EXPECT_NEAR(sv[0].speed, 50 / 3.6, 1e-6);
    EXPECT_NEAR(sv[0].s, r0 + 40, 1e-6);
    RoadRouteDeleteSpeedEval(ev);
}

} // namespace
