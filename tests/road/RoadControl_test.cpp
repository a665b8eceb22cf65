// Traffic-light controllers: the programme, lights and stops that a traffic-light model reads,
// the names by number, duplicate names, lights and stops moving between controllers, either side
// released by a deletion, and the refusals with their codes and messages; on the straight link
// of the sensor-object fixture.
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadPathMarker.h"
#include "road/objects/RoadSensorObjectTrfLight.h"
#include "tests/road/RoadSensorObjectFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class RoadCtrlTLTest : public RoadSensorObjTest {
  protected:
    int ctrl(const char *name, int initialPhase = 0, std::vector<double> phases = {0, 0, 0, 0, 0},
             const char *cond = nullptr)
    {
        tRoadCtrl rec{const_cast<char *>(name), initialPhase, {}, const_cast<char *>(cond)};
        for (int i = 0; i < 5; i++) rec.phase[i] = phases[i];
        return RoadAddCtrlObject(road, -1, ROAD_OT_CTRL_TRFLIGHT, &rec);
    }
    int stop(double s, int dir = 1, int ctrlId = -1, int kind = 0)
    {
        tRoadMarker r{};
        r.DrvStop = tRoadMarkerDrvStop{s, 0, RLR_Node0, ROAD_LATREF_REFLINE, dir, kind, ctrlId, 0, nullptr};
        return RoadAddMarker(road, straight, ROAD_OT_MARKER_DRVSTOP, &r);
    }
    tRoadMarkerDrvStop stopRec(int id)
    {
        tRoadMarker r{};
        EXPECT_EQ(RoadGetMarker(road, id, &r), 0);
        tRoadMarkerDrvStop s = r.DrvStop;
        RoadFreeObjectContent(road, ROAD_OT_MARKER_DRVSTOP, &r);
        return s;
    }
    int lightCtrl(int id)
    {
        tRoadSensorObj r{};
        EXPECT_EQ(RoadGetSensorObject(road, id, &r), 0);
        return r.TrfLight.ctrlId;
    }
    std::vector<int> lightsOf(int c)
    {
        tRoadCtrlTrfLight *l = nullptr;
        const int n = RoadCtrlGetTrfLights(road, c, &l);
        std::vector<int> v;
        for (int i = 0; i < n; i++) v.push_back(l[i].objId);
        free(l);
        return v;
    }
    std::vector<int> stopsOf(int c)
    {
        tRoadCtrlDrvStops s{};
        const int n = RoadCtrlGetDrvStop(road, c, &s);
        std::vector<int> v(s.ids, s.ids + (n > 0 ? n : 0));
        free(s.ids);
        return v;
    }
    std::string nameOf(int c)
    {
        tRoadCtrl r{};
        EXPECT_EQ(RoadGetCtrlObject(road, c, &r), 0);
        std::string n = r.name ? r.name : "";
        RoadCtrlFreeContent(&r);
        return n;
    }
    bool loggedPart(const std::string &text, int code) const
    {
        for (int i = 0; i < road->nMsg; i++)
            if (std::string(road->Msg[i].Text).find(text) != std::string::npos && road->Msg[i].Code == code) return true;
        return false;
    }
};

// What a traffic-light model reads at a run's start: each controller's programme, its lights
// (position, direction, kind) and the stops where its traffic waits, all naming the controller.
TEST_F(RoadCtrlTLTest, TheProgrammeWithItsLightsAndStops)
{
    const int c = ctrl("Crossing", 1, {20, 3, 15, 3, 0}, "Time > 1");
    ASSERT_GE(c, 0) << lastMsg();
    // Two poles at s 45 and 55, 5 m right and left of the line, facing the traffic that comes
    // towards them; one light each joins through its own record, a third through the controller.
    const int m1 = mount(straightLine, 45, -5, ROAD_MOUNT_POLE3, 4);
    const int m2 = mount(straightLine, 55, 5, ROAD_MOUNT_POLE3, 4, 180);
    const int l1 = light(m1, 3, ROAD_LATREF_REFLINE, 0, 0, c);
    const int l2 = light(m2, 3, ROAD_LATREF_REFLINE, 11, 0, c);
    const int l3 = light(m1, 2, ROAD_LATREF_REFLINE, 6);
    ASSERT_EQ(RoadCtrlTrfLightAddTrfLight(road, c, l3), 0);
    // Stops 5 m before each pole for either direction: one names the controller, one is added.
    const int s1 = stop(40, 1, c);
    const int s2 = stop(60, -1);
    ASSERT_EQ(RoadCtrlTrfLightAddStop(road, c, s2), 0);
    RoadSetApplication(road, 2);
    finish();

    tRoadCtrlTLInfoVec all{};
    ASSERT_EQ(RoadCtrlGetAllCtrlTL(road, &all), 1);
    const tRoadCtrlTLInfo &info = all.entries[0];
    EXPECT_STREQ(info.name, "Crossing");
    EXPECT_STREQ(info.startCondition, "Time > 1");
    EXPECT_EQ(info.objId, c);
    EXPECT_EQ(info.reserved, 16);
    EXPECT_EQ(info.initialPhase, 1);
    const double phases[5] = {20, 3, 15, 3, 0};
    for (int i = 0; i < 5; i++) EXPECT_EQ(info.phase[i], phases[i]);
    RoadCtrlFreeTLInfoVec(&all);

    tRoadCtrlTrfLight *lights = nullptr;
    ASSERT_EQ(RoadCtrlGetTrfLights(road, c, &lights), 3);
    struct tWant {
        int id, kind;
        double x, y;
    };
    const tWant want[3] = {{l1, 0, 45, -5}, {l2, 11, 55, 5}, {l3, 6, 45, -5}}; // on the straight: x = s, y = t
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(lights[i].objId, want[i].id);
        EXPECT_EQ(lights[i].kind, want[i].kind);
        EXPECT_NEAR(lights[i].x, want[i].x, 0.1) << i; // within the pole's depth
        EXPECT_NEAR(lights[i].y, want[i].y, 0.1) << i;
        tRoadTrfLightObj o{};
        ASSERT_EQ(RoadGetTrfLightObj(road, want[i].id, &o), 0);
        EXPECT_NEAR(std::atan2(lights[i].dy, lights[i].dx) * 180 / M_PI, o.heading > 180 ? o.heading - 360 : o.heading,
                    1e-9);
        EXPECT_EQ(lightCtrl(want[i].id), c);
    }
    // The two poles face each other: their lights' directions are opposite.
    EXPECT_NEAR(lights[0].dx, -lights[1].dx, 1e-9);
    EXPECT_NEAR(lights[0].dy, -lights[1].dy, 1e-9);
    free(lights);

    EXPECT_EQ(stopsOf(c), (std::vector<int>{s1, s2}));
    for (int s : {s1, s2}) {
        EXPECT_EQ(stopRec(s).ctrlObjId, c);
        EXPECT_EQ(stopRec(s).stopKind, 2); // the traffic-light kind, whatever the record said
    }
}

TEST_F(RoadCtrlTLTest, NamesByNumberAndTheirFreedSlot)
{
    const int a = ctrl(nullptr), b = ctrl(""), c = ctrl(nullptr);
    EXPECT_EQ(nameOf(a), "CtrlTL000");
    EXPECT_EQ(nameOf(b), "CtrlTL001");
    EXPECT_EQ(nameOf(c), "CtrlTL002");
    EXPECT_EQ(RoadObjIdGetInternalId(road, b), 1);
    ASSERT_EQ(RoadDeleteCtrlObject(road, b), 0);
    EXPECT_LT(roadCheckObjId(road, nullptr, b, -1), 0);
    const int d = ctrl(nullptr);
    EXPECT_EQ(nameOf(d), "CtrlTL001");
    EXPECT_EQ(RoadObjIdGetInternalId(road, d), 1);
    // A name of the pattern given by hand takes its number away.
    const int e = ctrl("CtrlTL003");
    EXPECT_EQ(nameOf(ctrl(nullptr)), "CtrlTL004");
    EXPECT_EQ(nameOf(e), "CtrlTL003");
}

TEST_F(RoadCtrlTLTest, DuplicateNames)
{
    const int a = ctrl("A", 2, {10, 2, 10, 2, 0});
    const int b = ctrl("B", 3, {5, 5, 5, 5, 5}, "x");
    // The same name again: the existing controller, with a warning; under a wanted id: refused.
    EXPECT_EQ(ctrl("A"), a);
    EXPECT_TRUE(logged("Adding traffic light control - using already existing control with name 'A'", -2));
    tRoadCtrl rec{const_cast<char *>("A"), 0, {}, nullptr};
    EXPECT_EQ(roadAddCtrlTrfLight(road, &rec, 900), -1);
    EXPECT_TRUE(logged("Adding traffic light control - control with name 'A' already exists", -1));
    EXPECT_FALSE(roadIsValidObjId(road, 900));
    // Renaming B to A fails and changes nothing of B.
    EXPECT_EQ(RoadSetCtrlObject(road, b, &rec), -1);
    EXPECT_TRUE(loggedPart("Setting traffic light control name failed - 'A' already in use by traffic light control", -1));
    tRoadCtrl back{};
    ASSERT_EQ(RoadGetCtrlObject(road, b, &back), 0);
    EXPECT_STREQ(back.name, "B");
    EXPECT_EQ(back.initialPhase, 3);
    EXPECT_EQ(back.phase[4], 5);
    EXPECT_STREQ(back.startCondition, "x");
    RoadCtrlFreeContent(&back);
    // Its own name, an empty name and a null start condition: the name kept, the condition gone.
    tRoadCtrl same{nullptr, 1, {1, 2, 3, 4, 5}, nullptr};
    ASSERT_EQ(RoadSetCtrlObject(road, b, &same), 0);
    ASSERT_EQ(RoadGetCtrlObject(road, b, &back), 0);
    EXPECT_STREQ(back.name, "B");
    EXPECT_EQ(back.startCondition, nullptr);
    EXPECT_EQ(back.phase[2], 3);
    RoadCtrlFreeContent(&back);
}

TEST_F(RoadCtrlTLTest, LightsAndStopsMoveBetweenControllers)
{
    const int a = ctrl("A"), b = ctrl("B");
    const int m = mount(straightLine, 50, -5, ROAD_MOUNT_POLE1);
    const int l = light(m, 3, ROAD_LATREF_REFLINE, 0, 0, a);
    ASSERT_EQ(lightsOf(a), std::vector<int>{l});
    // Through the controller: it leaves A.
    ASSERT_EQ(RoadCtrlTrfLightAddTrfLight(road, b, l), 0);
    EXPECT_TRUE(lightsOf(a).empty());
    EXPECT_EQ(lightsOf(b), std::vector<int>{l});
    EXPECT_EQ(lightCtrl(l), b);
    // Through the light's record: to A, to none and back.
    tRoadSensorObj r{};
    ASSERT_EQ(RoadGetSensorObject(road, l, &r), 0);
    for (int to : {a, -1, b}) {
        r.TrfLight.ctrlId = to;
        ASSERT_EQ(RoadSetSensorObject(road, l, &r), 0);
        EXPECT_EQ(lightsOf(a), to == a ? std::vector<int>{l} : std::vector<int>{}) << to;
        EXPECT_EQ(lightsOf(b), to == b ? std::vector<int>{l} : std::vector<int>{}) << to;
    }
    EXPECT_EQ(RoadCtrlTrfLightRemoveTrfLight(road, b, l), 0);
    EXPECT_EQ(lightCtrl(l), -1);
    EXPECT_EQ(RoadCtrlTrfLightRemoveTrfLight(road, b, l), -1); // not a member any more

    // A stop joins with the traffic-light kind and keeps it when it leaves.
    const int s = stop(40, 1, -1, 7);
    ASSERT_EQ(RoadCtrlTrfLightAddStop(road, a, s), 0);
    EXPECT_EQ(stopRec(s).stopKind, 2);
    ASSERT_EQ(RoadCtrlTrfLightAddStop(road, b, s), 0);
    EXPECT_TRUE(stopsOf(a).empty());
    EXPECT_EQ(stopsOf(b), std::vector<int>{s});
    ASSERT_EQ(RoadCtrlTrfLightRemoveStop(road, b, s), 0);
    EXPECT_EQ(stopRec(s).ctrlObjId, -1);
    EXPECT_EQ(stopRec(s).stopKind, 2);
    // Through the marker's record: a changed controller moves it.
    tRoadMarker mr{};
    ASSERT_EQ(RoadGetMarker(road, s, &mr), 0);
    for (int to : {a, b, -1}) {
        mr.DrvStop.ctrlObjId = to;
        mr.DrvStop.stopKind = 0;
        ASSERT_EQ(RoadSetMarker(road, s, &mr), 0);
        EXPECT_EQ(stopsOf(a), to == a ? std::vector<int>{s} : std::vector<int>{}) << to;
        EXPECT_EQ(stopsOf(b), to == b ? std::vector<int>{s} : std::vector<int>{}) << to;
        EXPECT_EQ(stopRec(s).stopKind, to == -1 ? 0 : 2) << to;
    }
    RoadFreeObjectContent(road, ROAD_OT_MARKER_DRVSTOP, &mr);
    finish();
}

TEST_F(RoadCtrlTLTest, DeletingEitherSideReleasesTheOther)
{
    const int c = ctrl("C");
    const int m = mount(straightLine, 50, -5, ROAD_MOUNT_POLE1);
    const int l1 = light(m, 3, ROAD_LATREF_REFLINE, 0, 0, c), l2 = light(m, 2, ROAD_LATREF_REFLINE, 0, 0, c);
    const int s1 = stop(40, 1, c), s2 = stop(45, 1, c);
    finish();
    // A deleted stop and a deleted light leave the controller; the others stay in their slots.
    ASSERT_EQ(RoadDeleteMarker(road, s1), 0);
    RoadDeleteObject(road, l1);
    EXPECT_EQ(stopsOf(c), std::vector<int>{s2});
    EXPECT_EQ(lightsOf(c), std::vector<int>{l2});
    finish();
    // A deleted controller leaves its lights and stops without one.
    ASSERT_EQ(RoadDeleteCtrlObject(road, c), 0);
    EXPECT_EQ(lightCtrl(l2), -1);
    EXPECT_EQ(stopRec(s2).ctrlObjId, -1);
    EXPECT_EQ(stopRec(s2).stopKind, 2);
    finish();
    EXPECT_FALSE(logged("Marker " + std::to_string(s2) + " adjusted - removed invalid controller '" + std::to_string(c) + "'", -2));
    // A mount deleted with its light: the light leaves its controller with it.
    const int d = ctrl("D");
    ASSERT_EQ(RoadCtrlTrfLightAddTrfLight(road, d, l2), 0);
    RoadDeleteObject(road, m);
    EXPECT_TRUE(lightsOf(d).empty());
    finish();
}

TEST_F(RoadCtrlTLTest, RefusalsWithTheirCodesAndMessages)
{
    const int c = ctrl("C");
    const int m = mount(straightLine, 50, -5, ROAD_MOUNT_POLE1);
    const int sg = sign(m, "Stop", 2);
    const int l = light(m, 3);
    const int s = stop(40);
    struct tCase {
        const char *what;
        int rc;
        std::string msg;
    };
    const tCase cases[] = {
        {"a light that does not exist", RoadCtrlTrfLightAddTrfLight(road, c, 9999),
         "Adding traffic light to control - invalid traffic light objId - invalid object id '9999'"},
        {"a sign for a light", RoadCtrlTrfLightAddTrfLight(road, c, sg),
         "Adding traffic light to control - invalid traffic light objId - object " + std::to_string(sg) + " invalid type"},
        {"a light for a controller", RoadCtrlTrfLightAddTrfLight(road, l, l),
         "Adding traffic light to control - invalid control objId - object " + std::to_string(l) + " invalid type"},
        {"removing a missing light", RoadCtrlTrfLightRemoveTrfLight(road, c, 9998),
         "Removing traffic light to control - invalid traffic light objId - invalid object id '9998'"},
        {"a light for a stop", RoadCtrlTrfLightAddStop(road, c, l),
         "Adding stop marker to control - invalid stop marker objId - object " + std::to_string(l) + " invalid type"},
        {"removing a missing stop", RoadCtrlTrfLightRemoveStop(road, c, 9997),
         "Removing stop marker to control - invalid stop marker objId - invalid object id '9997'"},
        {"the lights of a stop", RoadCtrlGetTrfLights(road, s, nullptr),
         "Getting traffic lights of controller - object " + std::to_string(s) + " invalid type"},
        {"deleting nothing", RoadDeleteCtrlObject(road, 9996), "Deleting control - invalid object id '9996'"},
    };
    for (const tCase &k : cases) {
        EXPECT_EQ(k.rc, ROAD_ERR_OBJID) << k.what;
        EXPECT_TRUE(loggedPart(k.msg, k.rc == ROAD_ERR_OBJID ? -7 : k.rc) || loggedPart(k.msg, -1)) << k.what;
    }
    EXPECT_TRUE(lightsOf(c).empty());
    EXPECT_TRUE(stopsOf(c).empty());
    // Other types through the common add; no road.
    tRoadCtrl rec{};
    EXPECT_EQ(RoadAddCtrlObject(road, -1, 702, &rec), -1);
    EXPECT_EQ(RoadAddCtrlObject(nullptr, -1, ROAD_OT_CTRL_TRFLIGHT, &rec), -1);
    // A light naming a controller that is none keeps no controller after the update.
    const int l2 = light(m, 1, ROAD_LATREF_REFLINE, 0, 0, s);
    finish();
    EXPECT_EQ(lightCtrl(l2), -1);
}

TEST_F(RoadCtrlTLTest, ListsOfControllers)
{
    int *ids = nullptr;
    EXPECT_EQ(RoadCtrlGetCtrlObjIds(road, &ids), -1);
    EXPECT_EQ(RoadCtrlGetCtrlObjIds(nullptr, &ids), ROAD_ERR_ROAD);
    const int a = ctrl("A"), b = ctrl("B");
    tRoadCtrl rec{const_cast<char *>("R"), 0, {}, nullptr};
    const int r = RoadAddCtrlObject(road, straight, ROAD_OT_CTRL_ROW, &rec);
    ASSERT_GE(r, 0) << lastMsg();
    ASSERT_EQ(RoadCtrlGetCtrlObjIds(road, &ids), 3);
    EXPECT_EQ(std::vector<int>(ids, ids + 3), (std::vector<int>{a, b, r}));
    free(ids);
    ASSERT_EQ(RoadCtrlGetCtrlOfTypeObjIds(road, ROAD_OT_CTRL_ROW, &ids), 1);
    EXPECT_EQ(ids[0], r);
    free(ids);
    ASSERT_EQ(RoadCtrlGetCtrlOfTypeObjIds(road, ROAD_OT_CTRL_TRFLIGHT, &ids), 2);
    free(ids);
    EXPECT_EQ(RoadCtrlGetCtrlOfTypeObjIds(road, 602, &ids), 0);

    // Controllers without lights are listed for every application but the simulation.
    const int m = mount(straightLine, 50, -5, ROAD_MOUNT_POLE1);
    light(m, 3, ROAD_LATREF_REFLINE, 0, 0, b);
    for (int app : {0, 2}) {
        RoadSetApplication(road, app);
        tRoadCtrlTLInfoVec v{};
        const int n = RoadCtrlGetAllCtrlTL(road, &v);
        ASSERT_EQ(n, app == 2 ? 1 : 2) << app;
        EXPECT_EQ(v.entries[n - 1].objId, b);
        EXPECT_STREQ(v.entries[n - 1].startCondition, "");
        // A second call appends.
        EXPECT_EQ(RoadCtrlGetAllCtrlTL(road, &v), 2 * n);
        RoadCtrlFreeTLInfoVec(&v);
    }
}

// The lights along a route at the stops they guard: two poles of one controller before a stop
// each way on the straight, a controller of three lights at a stop further on; a route eastward
// along the right lane meets the two eastbound stops, one at s 40, one at s 80 (route s from the
// link's start), and lists each stop's controller's lights at its route s.
TEST_F(RoadCtrlTLTest, LightsAlongARouteAtTheirStops)
{
    const int a = ctrl("A", 2, {30, 4, 20, 4, 2}, "go");
    const int b = ctrl("B");
    const int m1 = mount(straightLine, 45, -5, ROAD_MOUNT_POLE3, 4);
    const int m2 = mount(straightLine, 85, -5, ROAD_MOUNT_POLE3, 4);
    light(m1, 3, ROAD_LATREF_REFLINE, 0, 0, a);
    const int a2 = light(m1, 2, ROAD_LATREF_REFLINE, 0, 0, a);
    light(m2, 3, ROAD_LATREF_REFLINE, 0, 0, b), light(m2, 2.5, ROAD_LATREF_REFLINE, 0, 0, b);
    const int b3 = light(m2, 2, ROAD_LATREF_REFLINE, 0, 0, b);
    stop(40, 1, a);
    stop(80, 1, b);
    stop(70, -1, b);      // for the other direction
    stop(20, 1, -1, 2);   // a traffic-light kind without controller
    stop(30, 1);          // a plain stop
    const int r = route({lanePath(straight, 1)}, "East");
    ASSERT_GE(r, 0) << lastMsg();
    finish();

    tRoadTrfLightList l{};
    ASSERT_EQ(RoadGetAllTrfLights(road, r, &l), 5) << lastMsg();
    struct tWant {
        int ctrl;
        double s;
    };
    const tWant want[5] = {{a, 40}, {a, 40}, {b, 80}, {b, 80}, {b, 80}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(l.lights[i].ctrlObjId, want[i].ctrl) << i;
        EXPECT_NEAR(l.lights[i].sRoute, want[i].s, 1e-9) << i;
        EXPECT_EQ(l.lights[i].flag[0], 1);
        EXPECT_EQ(l.lights[i].flag[1], 1);
    }
    EXPECT_STREQ(l.lights[0].ctrlName, "A");
    EXPECT_STREQ(l.lights[0].startCondition, "go");
    EXPECT_EQ(l.lights[0].initialPhase, 2);
    EXPECT_EQ(l.lights[0].phase[4], 2);
    EXPECT_STREQ(l.lights[2].startCondition, "");
    EXPECT_NEAR(l.lights[2].x, 85, 0.1);
    // The stops ahead that the traffic reads along the route are the same two, with the same
    // controllers at the same route s: a light's phase and its stop go together.
    tRoadDrvStopList stops{};
    ASSERT_EQ(RoadRouteGetAllDrvStops(road, r, 1 << 2, &stops), 3); // the one without controller too
    std::vector<std::pair<int, double>> withCtrl;
    for (int i = 0; i < stops.count; i++)
        if (stops.stops[i].ctrlObjId != -1) withCtrl.push_back({stops.stops[i].ctrlObjId, stops.stops[i].dist});
    free(stops.stops);
    ASSERT_EQ(withCtrl.size(), 2u);
    EXPECT_EQ(withCtrl[0].first, a);
    EXPECT_NEAR(withCtrl[0].second, 40, 1e-9);
    EXPECT_EQ(withCtrl[1].first, b);
    EXPECT_NEAR(withCtrl[1].second, 80, 1e-9);
    // All controllers' lights, at route s 0; a route id that is no route; no road.
    ASSERT_EQ(RoadGetAllTrfLights(road, -1, &l), 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(l.lights[i].sRoute, 0);
    EXPECT_EQ(RoadGetAllTrfLights(road, a, &l), -21);
    EXPECT_EQ(l.n, 0);
    EXPECT_EQ(RoadGetAllTrfLights(nullptr, -1, &l), ROAD_ERR_ROAD);
    RoadFreeTrfLightList(&l);

    // The link's lights with their directions; a light's controller.
    tRoadLinkTrfLightList ll{};
    ASSERT_EQ(RoadGetAllLinkTrfLights(road, RoadObjIdGetInternalId(road, straight), &ll), 5);
    std::vector<int> ctrls;
    for (int i = 0; i < ll.n; i++) {
        ctrls.push_back(ll.lights[i].ctrlObjId);
        EXPECT_NEAR(std::hypot(ll.lights[i].dx, ll.lights[i].dy), 1, 1e-9);
    }
    std::sort(ctrls.begin(), ctrls.end());
    EXPECT_EQ(ctrls, (std::vector<int>{a, a, b, b, b}));
    RoadFreeLinkTrfLightList(&ll);
    EXPECT_EQ(RoadGetAllLinkTrfLights(road, 99, &ll), -1);
    EXPECT_EQ(RoadGetTrfLightCtrl(road, a2), a);
    EXPECT_EQ(RoadGetTrfLightCtrl(road, b3), b);
    EXPECT_EQ(RoadGetTrfLightCtrl(road, m1), -1); // a mount
}

} // namespace
