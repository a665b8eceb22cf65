// The road's rules end to end on the example road (examples/Project/Data/Road/Ring): speed
// markers in each unit, a stop, signs on a pole and on a gantry, two traffic lights with their
// controller and the give-way markers of the Standard crossing, added through the public
// functions as a tool would; then a handle bound to the route Ring gives the speed in force, the
// limits ahead, the next stop, the signs and the lights along the route as worked out by hand
// from where the objects were put.
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadPathMarker.h"
#include "road/objects/RoadSensorObject.h"
#include "tests/road/RoadExampleCrossing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

const char ExampleFile[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring";

// One piece of the route's driving path on a ring link: where it lies on the link and the route.
struct RingPiece {
    int link;        // link object id
    double sRefIn;   // link s where the route enters the link
    double sRoute;   // route s there
    double length;   // route length of the piece
};

class RoadRulesEndToEndTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    int route = -1;
    double L = 0; // route length
    std::vector<RingPiece> ring; // the route's pieces on links, in route order

    void SetUp() override
    {
        road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(road, ExampleFile), 0);
        route = RoadRouteGetObjIdByName(road, "Ring");
        ASSERT_GE(route, 0);
        const tRoadDrvPath *dp = roadRouteOf(road, route)->drvPath;
        ASSERT_NE(dp, nullptr);
        L = dp->totalLengthRef;
        for (int k = 0; k < dp->count; k++) {
            const tRoadDrvPathElem &e = dp->pieces[k];
            if (!roadLinkOf(road, e.path->rootObjId)) continue; // the crossing
            ASSERT_EQ(e.path->dirOnRef, 1) << "the route runs along its ring links";
            ring.push_back({e.path->rootObjId, e.sRefIn, e.sStartRoute, e.lenRef});
        }
        ASSERT_EQ(ring.size(), 4u);
    }
    void TearDown() override { RoadDelete(road); }

    // Route s of link s on ring piece k.
    double routeS(int k, double s) const { return ring[k].sRoute + (s - ring[k].sRefIn); }

    int speedMarker(int k, double d, double speed, const char *unit)
    {
        tRoadMarker m{};
        m.DrvSpeed.s = ring[k].sRefIn + d;
        m.DrvSpeed.s2 = m.DrvSpeed.s;
        m.DrvSpeed.dirValidity = 1;
        m.DrvSpeed.speed = speed;
        m.DrvSpeed.unit = const_cast<char *>(unit);
        const int id = RoadAddMarker(road, ring[k].link, 400, &m);
        EXPECT_GE(id, 0);
        return id;
    }
    int stopMarker(int k, double d)
    {
        tRoadMarker m{};
        m.DrvStop.s = ring[k].sRefIn + d;
        m.DrvStop.dirValidity = 1;
        m.DrvStop.ctrlObjId = -1;
        const int id = RoadAddMarker(road, ring[k].link, 401, &m);
        EXPECT_GE(id, 0);
        return id;
    }
    int mount(int k, double d, double t, int kind, double width = 0)
    {
        tRoadSensorObj o{};
        o.Mount.s = ring[k].sRefIn + d;
        o.Mount.t = t;
        o.Mount.kind = kind;
        o.Mount.width = width;
        o.Mount.height = 6;
        const int id = RoadAddSensorObject(road, ring[k].link, 600, &o);
        EXPECT_GE(id, 0);
        return id;
    }
    int sign(int mountId, const char *name, double heightOnMount, int latRef = 0, double latPos = 0)
    {
        tRoadSensorObj o{};
        o.TrfSign.name = const_cast<char *>(name);
        o.TrfSign.width = o.TrfSign.height = 0.6;
        o.TrfSign.orientation = 1;
        o.TrfSign.heightOnMount = heightOnMount;
        o.TrfSign.latRef = latRef;
        o.TrfSign.latPos = latPos;
        const int id = RoadAddSensorObject(road, mountId, 601, &o);
        EXPECT_GE(id, 0);
        return id;
    }
    int light(int mountId)
    {
        tRoadSensorObj o{};
        o.TrfLight.ctrlId = -1;
        o.TrfLight.orientation = 1;
        o.TrfLight.heightOnMount = 3;
        const int id = RoadAddSensorObject(road, mountId, 602, &o);
        EXPECT_GE(id, 0);
        return id;
    }
    void finish() { ASSERT_EQ(RoadBuilderFinish(road), 0); }
};

TEST_F(RoadRulesEndToEndTest, SpeedsInForceAndAheadFollowTheMarkersInTheirUnits)
{
    // The ring's links are country roads, the crossing an urban junction.
    const double country = RoadGetSpeedByTypeMS(road, ROAD_SPEED_COUNTRY);
    const double urban = RoadGetSpeedByTypeMS(road, ROAD_SPEED_URBAN);
    ASSERT_NEAR(country, 100 / 3.6, 1e-9);
    ASSERT_NEAR(urban, 50 / 3.6, 1e-9);
    speedMarker(0, 20, 50, "kmh");
    speedMarker(1, 30, 40, "mph");
    speedMarker(2, 10, 20, "ms");
    speedMarker(3, 5, -1, "kmh"); // the end of the limit: the link's own speed again
    finish();
    // By hand: a limit holds from its marker on, into the next link, until the next marker; the
    // end of the limits gives the last link its own speed back, and the crossing, where the
    // route closes, its own (a junction's paths take nothing from the links beyond it).
    const double kmh50 = 50 / 3.6, mph40 = 40 * 0.44704, ms20 = 20;
    struct Change { double s, speed; };
    const double sJunc = ring[3].sRoute + ring[3].length;
    const std::vector<Change> changes = {
        {0, country},          {routeS(0, ring[0].sRefIn + 20), kmh50},
        {routeS(1, ring[1].sRefIn + 30), mph40}, {routeS(2, ring[2].sRefIn + 10), ms20},
        {routeS(3, ring[3].sRefIn + 5), country}, {sJunc, urban}};
    auto inForce = [&](double s) {
        s = std::fmod(s, L);
        double v = changes[0].speed;
        for (const Change &c : changes)
            if (c.s <= s + 1e-9) v = c.speed;
        return v;
    };
    const double lookAhead = 150;
    tRoadSpeedEval *ev = RoadRouteObjGetSpeedEval(road, route, lookAhead, "e2e");
    ASSERT_NE(ev, nullptr);
    for (double s = 0; s < 2 * L; s += 2.5) {
        tRoadRouteSpeed out[3];
        const int n = RoadRouteGetSpeed(ev, s, out);
        ASSERT_GE(n, 1) << s;
        EXPECT_NEAR(out[0].speed, inForce(s), 1e-6) << "s " << s;
        // Every point ahead tells the speed that holds from its place on, in order.
        for (int i = 1; i < n; i++) {
            EXPECT_GE(out[i].s, out[i - 1].s - 1e-9);
            EXPECT_LE(out[i].s, s + lookAhead + 1e-9);
            EXPECT_NEAR(out[i].speed, inForce(out[i].s + 1e-6), 1e-6) << s << " point " << i;
        }
        // The first change of speed ahead within the look-ahead is among the points, unless
        // three points came first.
        double next = -1;
        for (int lap = 0; lap < 3 && next < 0; lap++)
            for (const Change &c : changes) {
                const double sc = c.s + lap * L;
                if (sc > s + 1e-6 && sc <= s + lookAhead &&
                    std::fabs(inForce(sc + 1e-6) - inForce(s)) > 1e-6) {
                    next = sc;
                    break;
                }
            }
        if (next >= 0 && n < 3) {
            bool found = false;
            for (int i = 1; i < n; i++)
                found |= std::fabs(std::fmod(out[i].s, L) - std::fmod(next, L)) < 1e-6;
            EXPECT_TRUE(found) << "s " << s << " next change at " << next;
        }
    }
    RoadRouteDeleteSpeedEval(ev);
}

TEST_F(RoadRulesEndToEndTest, TheNextStopAndTheSignsAlongTheRoute)
{
    // The file has a stop of its own (for the driver's test run); this one comes beside it.
    tRoadDrvStopList own{};
    ASSERT_EQ(RoadRouteGetAllDrvStops(road, route, 0xFF, &own), 1);
    const int fileStop = own.stops[0].markerObjId;
    const double sFileStop = own.stops[0].dist;
    free(own.stops);
    const int stop = stopMarker(3, 100);
    const int pole = mount(0, 50, -8, ROAD_MOUNT_PLAIN);
    const int gantry = mount(1, 60, 0, ROAD_MOUNT_GANTRY8, 12);
    const int s1 = sign(pole, "274-60", 2.5);
    const int s2 = sign(gantry, "274-80", 5.5, 100, -1.75);
    const int s3 = sign(gantry, "274-100", 5.5, 100, 1.75);
    finish();
    // The stops ahead from anywhere on the ring: the nearer first, each at its route s, ahead by
    // the loop.
    const double sStop = routeS(3, ring[3].sRefIn + 100);
    ASSERT_LT(sFileStop, sStop);
    int ids[1] = {route};
    for (double s : {0.0, 100.0, sFileStop - 1, sFileStop + 1, sStop - 1, sStop + 1, L - 5}) {
        tRoadPathStopQuery q{ids, 0xFF, s, L};
        tRoadDrvStopInfo out[3];
        ASSERT_GE(RoadRouteGetDrvStops(road, &q, out), 2) << s;
        const auto ahead = [&](double at) { return s <= at ? at - s : L - s + at; };
        const bool fileFirst = ahead(sFileStop) < ahead(sStop);
        EXPECT_EQ(out[0].markerObjId, fileFirst ? fileStop : stop) << s;
        EXPECT_EQ(out[1].markerObjId, fileFirst ? stop : fileStop) << s;
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(out[k].ctrlObjId, -1);
            EXPECT_NEAR(out[k].dist, ahead(out[k].markerObjId == stop ? sStop : sFileStop), 1e-6) << s;
        }
    }
    // The signs along the route in the order of route s, where their link s and t put them.
    tRoadTrfSignList list{};
    ASSERT_EQ(RoadGetAllTrfSigns(road, route, &list), 3);
    // By hand: the pole (kind 0, no depth) holds its sign at its own s and t, 2.5 m up; the
    // gantry's signs hang 5.5 m above its beam (6 m), at their lateral positions, and face the
    // coming traffic in front of the beam by its depth (0.08 m), which puts them that much
    // before the gantry's s.
    const double depth = 0.08, beam = 6;
    struct Want { int id, k; double d, t, h; };
    const Want want[3] = {{s1, 0, 50, -8, 2.5},
                          {s2, 1, 60 - depth, -1.75, beam + 5.5},
                          {s3, 1, 60 - depth, 1.75, beam + 5.5}};
    for (int i = 0; i < 3; i++) {
        const tRoadTrfSign &g = list.signs[i];
        SCOPED_TRACE(i);
        // The gantry's two signs share their route s: either order is route order.
        const Want &w = g.objId == want[i].id ? want[i] : want[i == 1 ? 2 : 1];
        EXPECT_EQ(g.objId, w.id);
        EXPECT_NEAR(g.sRoute, routeS(w.k, ring[w.k].sRefIn + w.d), 1e-6);
        double xyz[3], nrm[3];
        ASSERT_EQ(roadLinkCalcXYZ(road, roadLinkOf(road, ring[w.k].link)->linkIdx,
                                  ring[w.k].sRefIn + w.d, w.t, xyz, nrm), 0);
        EXPECT_NEAR(g.xyz[0], xyz[0], 0.05);
        EXPECT_NEAR(g.xyz[1], xyz[1], 0.05);
        EXPECT_NEAR(g.hOnMount, w.h, 1e-6);
    }
    free(list.signs);
}

// The phase a programme is in at time t (phases of duration 0 skipped), as the traffic-light
// model runs it.
int phaseAt(const double phase[ROAD_CTRL_nPHASES], int initial, double t)
{
    double cycle = 0;
    for (int k = 0; k < ROAD_CTRL_nPHASES; k++) cycle += phase[k];
    t = std::fmod(t, cycle);
    for (int k = initial;; k = (k + 1) % ROAD_CTRL_nPHASES) {
        if (t < phase[k]) return k;
        t -= phase[k];
    }
}

TEST_F(RoadRulesEndToEndTest, TwoLightsWithTheirControllerAndTheGiveWayOfTheCrossing)
{
    // Two lights on poles beside the far straight and the last link, each guarding a stop line
    // at its own s; one controller switches both with its programme.
    const int m1 = mount(2, 80, -6, ROAD_MOUNT_PLAIN), m2 = mount(3, 40, -6, ROAD_MOUNT_PLAIN);
    const int l1 = light(m1), l2 = light(m2);
    const int st1 = stopMarker(2, 80), st2 = stopMarker(3, 40);
    tRoadCtrl prog{};
    prog.name = const_cast<char *>("Ring lights");
    prog.initialPhase = 0;
    const double phases[ROAD_CTRL_nPHASES] = {20, 3, 25, 2, 0};
    for (int k = 0; k < ROAD_CTRL_nPHASES; k++) prog.phase[k] = phases[k];
    const int ctrl = RoadAddCtrlObject(road, -1, 700, &prog);
    ASSERT_GE(ctrl, 0);
    for (int l : {l1, l2}) ASSERT_EQ(RoadCtrlTrfLightAddTrfLight(road, ctrl, l), 0);
    for (int st : {st1, st2}) ASSERT_EQ(RoadCtrlTrfLightAddStop(road, ctrl, st), 0);
    // A light that does not exist is refused.
    EXPECT_EQ(RoadCtrlTrfLightAddTrfLight(road, ctrl, 99999), -7);
    // The crossing's side arms, given their junction links, give way to the ring.
    addExampleCrossingSideLinks(road);
    const tRoadDrvPath *dp = roadRouteOf(road, route)->drvPath;
    int crossPath = -1, junction = -1;
    for (int k = 0; k < dp->count; k++)
        if (!roadLinkOf(road, dp->pieces[k].path->rootObjId))
            crossPath = dp->pieces[k].path->objId, junction = dp->pieces[k].path->rootObjId;
    ASSERT_GE(junction, 0);
    ASSERT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, junction), 0);
    finish();

    // The lights along the route: at each traffic-light stop met, every light of its
    // controller, at the stop's route s; the lights stand where their poles' s and t put them.
    const double sStop[2] = {routeS(2, ring[2].sRefIn + 80), routeS(3, ring[3].sRefIn + 40)};
    double where[2][3], nrm[3];
    for (int i = 0; i < 2; i++) {
        const int k = i == 0 ? 2 : 3;
        ASSERT_EQ(roadLinkCalcXYZ(road, roadLinkOf(road, ring[k].link)->linkIdx,
                                  ring[k].sRefIn + (i == 0 ? 80 : 40), -6, where[i], nrm), 0);
    }
    tRoadTrfLightList lights{};
    ASSERT_EQ(RoadGetAllTrfLights(road, route, &lights), 4);
    for (int i = 0; i < 4; i++) {
        const tRoadTrfLightInfo &g = lights.lights[i];
        EXPECT_EQ(g.ctrlObjId, ctrl);
        EXPECT_STREQ(g.ctrlName, "Ring lights");
        EXPECT_NEAR(g.sRoute, sStop[i / 2], 1e-6) << i;
        const bool first = std::hypot(g.x - where[0][0], g.y - where[0][1]) < 0.05;
        const bool second = std::hypot(g.x - where[1][0], g.y - where[1][1]) < 0.05;
        EXPECT_TRUE(first != second) << i << ": " << g.x << " " << g.y;
        for (int p = 0; p < ROAD_CTRL_nPHASES; p++) EXPECT_EQ(g.phase[p], phases[p]);
    }
    RoadFreeTrfLightList(&lights);
    // The stops ahead that a controller guards name it.
    int ids[1] = {route};
    tRoadPathStopQuery q{ids, 1 << 2, 0, L};
    tRoadDrvStopInfo out[3];
    ASSERT_EQ(RoadRouteGetDrvStops(road, &q, out), 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(out[i].ctrlObjId, ctrl);
        EXPECT_NEAR(out[i].dist, sStop[i], 1e-6);
    }
    // Played through its programme, the controller switches both lights and both stop lines
    // together: every light and every stop reaches the programme through its controller.
    tRoadCtrlDrvStops stops{};
    ASSERT_EQ(RoadCtrlGetDrvStop(road, ctrl, &stops), 2);
    ASSERT_EQ(stops.n, 2);
    tRoadCtrlTrfLight *heads = nullptr;
    ASSERT_EQ(RoadCtrlGetTrfLights(road, ctrl, &heads), 2);
    tRoadCtrl got{};
    ASSERT_EQ(RoadGetCtrlObject(road, ctrl, &got), 0);
    const std::vector<int> seq = {0, 1, 2, 3};
    std::vector<int> seen;
    for (double t = 0; t < 50; t += 0.5) {
        const int ph = phaseAt(got.phase, got.initialPhase, t);
        if (seen.empty() || seen.back() != ph) seen.push_back(ph);
        for (int i = 0; i < 2; i++) EXPECT_EQ(RoadGetTrfLightCtrl(road, heads[i].objId), ctrl);
        for (int i = 0; i < stops.n; i++) {
            tRoadMarker m{};
            ASSERT_EQ(RoadGetMarker(road, stops.ids[i], &m), 0);
            EXPECT_EQ(m.DrvStop.ctrlObjId, ctrl);
            EXPECT_EQ(m.DrvStop.stopKind, 2);
            RoadFreeObjectContent(road, 401, &m);
        }
    }
    EXPECT_EQ(seen, seq); // 20 s, 3 s, 25 s, 2 s; the phase of duration 0 skipped
    RoadCtrlFreeContent(&got);
    free(heads);
    free(stops.ids);

    // The give-way markers: every stop of the crossing's controller lies on a path that comes
    // from a side arm (north or south) or turns off the ring; the ring's own way through the
    // crossing has none, and each stop gives way to paths that come along the ring.
    int *rowIds = nullptr;
    ASSERT_EQ(RoadCtrlGetCtrlOfTypeObjIds(road, 701, &rowIds), 1);
    const tRoadCtrlRoWStop *rowStops = nullptr;
    const int nRow = RoadCtrlRoWGetStopList(road, rowIds[0], &rowStops);
    EXPECT_EQ(RoadCtrlRoWGetParentObjId(road, rowIds[0]), junction);
    free(rowIds);
    ASSERT_GT(nRow, 0);
    const std::set<int> ringLinks = {ring[0].link, ring[1].link, ring[2].link, ring[3].link};
    int fromSide = 0;
    for (int i = 0; i < nRow; i++) {
        ASSERT_EQ(rowStops[i].nGiveWay, 1);
        const tRoadCtrlRoWGiveWay &gw = rowStops[i].giveWay[0];
        EXPECT_NE(gw.pathObjId, crossPath);
        const tRoadPath *p = roadPathGetRoadPathByObjId(road, gw.pathObjId);
        ASSERT_NE(p, nullptr);
        ASSERT_GT(p->inList.count, 0);
        const bool side = !ringLinks.count(p->inList.entries[0].path->rootObjId);
        fromSide += side;
        ASSERT_GT(gw.nRightOfWay, 0);
        // Side-arm traffic yields to the ring (and may yield to the other side arm too); a turn
        // off the ring yields to the ring's oncoming traffic only.
        int ringRoW = 0;
        for (int r = 0; r < gw.nRightOfWay; r++) {
            const tRoadPath *w = roadPathGetRoadPathByObjId(road, gw.rightOfWay[r].pathObjId);
            ASSERT_NE(w, nullptr);
            ASSERT_GT(w->inList.count, 0);
            const bool onRing = ringLinks.count(w->inList.entries[0].path->rootObjId) > 0;
            ringRoW += onRing;
            if (!side) {
                EXPECT_TRUE(onRing) << i << " " << r;
            }
            EXPECT_GE(gw.rightOfWay[r].sGiveWay, 0);
        }
        EXPECT_GT(ringRoW, 0) << i;
    }
    EXPECT_GT(fromSide, 0);
    // The route itself meets no give-way stop.
    tRoadPathStopQuery gq{ids, 1 << 1, 0, L};
    EXPECT_EQ(RoadRouteGetDrvStops(road, &gq, out), 0);

    // Deleting one side releases the other: a stop leaves its controller, the controller its
    // lights and its last stop.
    ASSERT_EQ(RoadDeleteMarker(road, st1), 0);
    tRoadCtrlDrvStops left{};
    ASSERT_EQ(RoadCtrlGetDrvStop(road, ctrl, &left), 1);
    ASSERT_EQ(left.n, 1);
    EXPECT_EQ(left.ids[0], st2);
    free(left.ids);
    ASSERT_EQ(RoadDeleteCtrlObject(road, ctrl), 0);
    EXPECT_EQ(RoadGetTrfLightCtrl(road, l1), -1);
    EXPECT_EQ(RoadGetTrfLightCtrl(road, l2), -1);
    tRoadMarker m{};
    ASSERT_EQ(RoadGetMarker(road, st2, &m), 0);
    EXPECT_EQ(m.DrvStop.ctrlObjId, -1);
    RoadFreeObjectContent(road, 401, &m);
}

} // namespace
