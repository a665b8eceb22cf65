// Road markers of the maneuver layer on the example road's closed route Ring (its own markers
// taken away, each test placing its own through the road's interface): command, jump and
// trigger markers as the front of the vehicle passes them lap by lap, the lap count with its own
// trigger point, stop and speed markers and the stop lines of traffic lights (stand-ins of the
// traffic's lights behind the layer's hook) for a driver that considers them. The vehicle is
// moved along the route by hand at a set speed, so every position and time is known in closed
// form.
#include "driver/env/ExtInp.h"
#include "driver/maneuver/DrivManTrfLightIF.h"
#include "road/core/Road.h"
#include "road/core/RoadUpdate.h"
#include "road/eval/RoadMarkerEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadMarker.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

struct tZidTrigger {
    std::string id;
    double s, time, dist;
};
std::vector<tZidTrigger> Sent;

// Stand-ins of the traffic's lights on one route: the stop line of each at its route s, its
// phase and the time left in it. As the traffic's look-up they answer the nearest stop line
// from s on within 400 m, not round the route's end, and nothing from s <= 0.
struct tStandInLight {
    double s;
    int state;
    double tRemain;
};
std::vector<tStandInLight> Lights;
int LightsRoute = -1;

int standInNextLight(int routeObjId, double s, tDMTrfLightAhead *out)
{
    if (routeObjId != LightsRoute || !(s > 0)) return 0;
    const tStandInLight *next = nullptr;
    for (const tStandInLight &l : Lights)
        if (l.s >= s && l.s - s <= 400 && (next == nullptr || l.s < next->s)) next = &l;
    if (next == nullptr) return 0;
    *out = tDMTrfLightAhead{next->s - s, next->state, next->tRemain};
    return 1;
}

class RdMarkerTest : public DrivManFixture {
  protected:
    tRoadInst *road = nullptr;
    int route = -1;
    struct tRouteLink {
        int id;
        double sStart, sEnd; // route s where the route enters and leaves it
    };
    std::vector<tRouteLink> links; // the route's links, each driven along its reference line
    double L = 0;               // route (and lap) length [m]
    static constexpr double Overhang = 0.3; // front = reference + max(front overhang, 0.3)
    tDrivManSimCore savedSimCore{};
    tDrivManTrfLights savedLights{};
    tDMTriggerPoint savedTp{};
    // The stops of a measured input file, as the start would have found them in it, and whether
    // that file's settings leave the route's own stop markers out.
    std::vector<tDMVirtStopSign> measuredStops;
    int measuredIgnoresRoad = 1;

    void SetUp() override
    {
        DrivManFixture::SetUp();
        savedSimCore = DrivMan_SimCore;
        savedTp = DM_TriggerPoint;
        savedLights = DrivMan_TrfLights;
        DrivMan_TrfLights.NextOnRoute = standInNextLight;
        Lights.clear();
        Sent.clear();
        DrivMan_SimCore.ZidSend_TriggerPoint = [](const char *id, double s, double t, double d) {
            Sent.push_back({id, s, t, d});
        };
        road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
        route = RoadRouteGetObjIdByName(road, "Ring");
        ASSERT_GE(route, 0);
        LightsRoute = route;
        ASSERT_EQ(RoadRouteObjClosed(road, route, nullptr, nullptr), 1);
        L = RoadRouteObjGetLength(road, route);
        tRoadRouteLink *list = nullptr;
        const int n = RoadRouteObjGetLinkList(road, route, &list);
        ASSERT_GT(n, 0);
        ASSERT_NEAR(list[0].sStart, 0, 1e-9);
        for (int k = 0; k < n; k++) {
            ASSERT_EQ(list[k].direction, 1) << k;
            links.push_back({list[k].linkInfo.LinkId, list[k].sStart, list[k].sEnd});
        }
        std::free(list);
        // The example road's own markers go: each test places its own.
        tRoadMarkerInfo *own = nullptr;
        const int nOwn = RoadGetAllMarkerByObjId(road, -1, -1, &own);
        ASSERT_GE(nOwn, 0);
        for (int k = 0; k < nOwn; k++) ASSERT_EQ(RoadDeleteMarker(road, own[k].objId), 0);
        std::free(own);
        ASSERT_EQ(roadUpdate(road, 20), 0);
        Vehicle.Cfg.OverhangFront = 0;
        keys({{"DrivMan.nMan", "1"},
              {"DrivMan.Man.0.nLongSteps", "3"},
              {"DrivMan.Man.0.nLatSteps", "3"},
              {"DrivMan.Man.0.LongStep.2.Label", "Far"}});
        for (int j = 0; j < 3; j++) {
            const std::string p = "DrivMan.Man.0.", s = std::to_string(j);
            InfoSetStr(TR, (p + "LongStep." + s + ".Dyn").c_str(), "Manual");
            InfoSetStr(TR, (p + "LatStep." + s + ".Dyn").c_str(), "Step 0 0 0 abs");
            InfoSetStr(TR, (p + "LongStep." + s + ".TimeLimit").c_str(), "1e6");
            InfoSetStr(TR, (p + "LatStep." + s + ".TimeLimit").c_str(), "1e6");
        }
        DrivMan_DeclQuants();
    }
    void TearDown() override
    {
        DrivManFixture::TearDown(); // the handles go before their road
        RoadDelete(road);
        DrivMan_SimCore = savedSimCore;
        DrivMan_TrfLights = savedLights;
        LightsRoute = -1;
        DM_TriggerPoint = savedTp;
    }

    // The link that holds route s, and s on it.
    std::pair<int, double> at(double s) const
    {
        for (const tRouteLink &k : links)
            if (s >= k.sStart && s < k.sEnd) return {k.id, s - k.sStart};
        ADD_FAILURE() << "no link at route s " << s;
        return {-1, 0};
    }
    // A marker of the type code on the link, the road brought up to date.
    int add(int link, int type, tRoadMarker rec)
    {
        const int id = RoadAddMarker(road, link, type, &rec);
        EXPECT_GE(id, 0);
        EXPECT_EQ(roadUpdate(road, 20), 0);
        return id;
    }
    int cmd(double s, const char *text, int type = ROAD_OT_MARKER_DRIVMANCMD)
    {
        const auto [link, ls] = at(s);
        tRoadMarker r{};
        r.DrivManCmd = tRoadMarkerDrivManCmd{ls, RLR_Node0, 1, const_cast<char *>(text), nullptr};
        return add(link, type, r);
    }
    int trigger(double s, int flags, int id)
    {
        const auto [link, ls] = at(s);
        tRoadMarker r{};
        r.DrivManTrigger = tRoadMarkerDrivManTrigger{ls, RLR_Node0, 1, id, flags, nullptr};
        return add(link, ROAD_OT_MARKER_DRIVMANTRIGGER, r);
    }
    int stop(double s, int kind, double duration)
    {
        const auto [link, ls] = at(s);
        tRoadMarker r{};
        r.DrvStop = tRoadMarkerDrvStop{ls, 0, RLR_Node0, 0, 1, kind, -1, duration, nullptr};
        return add(link, ROAD_OT_MARKER_DRVSTOP, r);
    }
    int speed(double s, double v, const char *unit)
    {
        const auto [link, ls] = at(s);
        tRoadMarker r{};
        r.DrvSpeed = tRoadMarkerDrvSpeed{ls, ls, 0, RLR_Node0, RLR_Node0, 0, 1, v, const_cast<char *>(unit), nullptr};
        return add(link, 400, r);
    }

    // The maneuvers started, then the vehicle put on the route at reference position s0 with laps
    // on, the road markers made for the flags and set up there, as the test-run start does.
    void startOnRing(int considerFlags = 0, double s0 = 0)
    {
        drivMan.ConsiderFlags = considerFlags;
        Env.Road = nullptr; // the rig starts off the road
        ASSERT_EQ(start(), 0) << problems();
        begin();
        drivMan.VirtStop = measuredStops;
        drivMan.IgnoreRouteMarkers = measuredStops.empty() ? 0 : measuredIgnoresRoad;
        Env.Road = road;
        DrivMan.Route.ObjId = route;
        DrivMan.Route.Length = L;
        drivMan.DriveLaps = 1;
        p_DM_Lap_Init(route);
        EXPECT_EQ(DrivMan.Route.Closed, 1);
        Vehicle.sRoad = s0;
        DM_VhclsRoadFrontRear_Calc(s0);
        drivMan.LastFront = drivMan.sRoadFront;
        ASSERT_EQ(p_DM_RdMarkers_New(TR, route), 0);
        ASSERT_EQ(p_DM_RdMarkers_Init(route, s0, drivMan.sRoadFront), 0);
    }
    double front() const { return drivMan.sRoadFront; }
    // One cycle after moving the vehicle by v * Dt along the loop at speed v.
    void step(double v)
    {
        Vehicle.sRoad = std::fmod(Vehicle.sRoad + v * Dt, L);
        Vehicle.Distance += v * Dt;
        Vehicle.v = Vehicle.PoI.vx_1 = v;
        cycle();
    }
    // Cycles at speed v until the front has gone dist further; each cycle calls after().
    template <class F> void roll(double v, double dist, F after)
    {
        const int n = (int)std::lround(dist / (v * Dt));
        for (int i = 0; i < n; i++) {
            const size_t lines = Lines.size();
            const double before = front();
            step(v);
            after(before, lines);
        }
    }
    void roll(double v, double dist) { roll(v, dist, [](double, size_t) {}); }
    static bool logged(size_t from, const std::string &line)
    {
        for (size_t i = from; i < Lines.size(); i++)
            if (Lines[i] == line) return true;
        return false;
    }
};

// A command marker fires once, in the cycle in which the front reaches it, and again in every
// lap; a second one less than 1 mm behind it never. The laps count at the route start with lap
// time L / v and lap distance L, each sent as trigger point "0" while no trigger marker waits.
TEST_F(RdMarkerTest, CommandMarkersFireOncePerLapAndTheLapsAreCounted)
{
    cmd(100, "Log \"at 100\"");
    cmd(100.0005, "Log \"twin\"");
    cmd(L - 50, "Log \"before the end\"");
    startOnRing();
    const double v = 25;
    struct tFire {
        std::string what;
        int lap;
        double before, at;
    };
    std::vector<tFire> fired;
    roll(v, 3 * L + 10, [&](double before, size_t from) {
        for (const char *w : {"at 100", "twin", "before the end"})
            if (logged(from, std::string("I: ") + w)) fired.push_back({w, drivMan.LapNo, before, front()});
    });
    const struct {
        const char *what;
        double s;
    } want[] = {{"at 100", 100}, {"before the end", L - 50}};
    ASSERT_EQ(fired.size(), 6u);
    for (int k = 0; k < 6; k++) {
        const tFire &f = fired[k];
        EXPECT_EQ(f.what, want[k % 2].what) << k;
        EXPECT_EQ(f.lap, k / 2) << k;
        EXPECT_LT(f.before, want[k % 2].s) << k; // not yet in the cycle before
        EXPECT_GE(f.at, want[k % 2].s) << k;
    }
    // Three laps, each L / v long (to a cycle) and L far, the trigger point "0" for each.
    EXPECT_EQ(drivMan.LapNo, 3);
    EXPECT_NEAR(drivMan.LapTime, L / v, 1.5 * Dt);
    EXPECT_NEAR(drivMan.LapDist, L, 1.5 * v * Dt);
    ASSERT_EQ(Sent.size(), 3u);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(Sent[k].id, "0");
        EXPECT_NEAR(Sent[k].s, Overhang, v * Dt);
        EXPECT_NEAR(Sent[k].time, L / v, 1.5 * Dt) << k;
        EXPECT_NEAR(Sent[k].dist, L, 1.5 * v * Dt) << k;
    }
    EXPECT_EQ(p_DM_RdMarkers_GetTriggerPoint(), -1);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// Trigger markers: the reset bit (1) restarts time and distance, the take bit (2) reports them
// since the last reset; both bits report first, then reset. Time and distance follow from the
// constant speed by hand. A pending trigger marker keeps the lap's trigger point "0" back.
TEST_F(RdMarkerTest, TriggerMarkersReportTimeAndDistanceSinceTheirReset)
{
    const struct {
        double s;
        int flags, id;
        double since; // route s of the reset the report counts from, < 0 no report
    } marks[] = {{100, 1, 7, -1}, {250, 2, 8, 100}, {400, 3, 9, 100}, {600, 2, 10, 400}, {650, 0, 11, -1}};
    for (const auto &m : marks) trigger(m.s, m.flags, m.id);
    startOnRing();
    drivMan.DebugMode = DMDebug_RoadMarker; // a line per trigger marker
    EXPECT_EQ(DM_TriggerPoint.Id, -1);
    EXPECT_EQ(p_DM_RdMarkers_GetTriggerPoint(), 0);
    const double v = 20;
    size_t next = 0;
    roll(v, L + 300, [&](double, size_t) {
        for (; next < std::size(marks) && front() >= marks[next].s; next++) {
            EXPECT_EQ(DM_TriggerPoint.Id, marks[next].id) << marks[next].s;
        }
    });
    // The lines of the first lap: what each marker did, with the bits it has.
    std::vector<std::string> said;
    for (const std::string &l : Lines)
        if (l.rfind("I: DrivManTrigger ", 0) == 0) said.push_back(l.substr(l.find(": Id=")));
    ASSERT_GE(said.size(), std::size(marks));
    EXPECT_EQ(said[0], ": Id=7 Time=0.000 Dist=0.000 reset");
    EXPECT_EQ(said[2], ": Id=9 Time=15.000 Dist=300.000 take reset");
    EXPECT_EQ(said[4], ": Id=11 Time=10.000 Dist=200.000");
    std::vector<tZidTrigger> reports;
    for (const auto &m : marks)
        if (m.since >= 0) reports.push_back({std::to_string(m.id), m.s, (m.s - m.since) / v, m.s - m.since});
    // The three reports of the first lap and the first of the second; no "0" for the lap.
    ASSERT_EQ(Sent.size(), reports.size() + 1);
    for (size_t k = 0; k < Sent.size(); k++) {
        const tZidTrigger &w = reports[k % reports.size()];
        EXPECT_EQ(Sent[k].id, w.id) << k;
        EXPECT_NEAR(Sent[k].s, w.s, v * Dt) << k;
        EXPECT_NEAR(Sent[k].time, w.time, 1.5 * Dt) << k;
        EXPECT_NEAR(Sent[k].dist, w.dist, 1.5 * v * Dt) << k;
    }
    EXPECT_EQ(drivMan.LapNo, 1);
    EXPECT_EQ(p_DM_RdMarkers_GetTriggerPoint(), 1); // the marker at 400 of lap 1 ahead
    EXPECT_EQ(DM_TriggerPoint.Id, 8);
    EXPECT_NEAR(DM_TriggerPoint.Time, 150 / v, 1.5 * Dt); // since the reset at 100 of lap 1
    EXPECT_NEAR(DM_TriggerPoint.Dist, 150, 1.5 * v * Dt);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// A jump marker makes the combined maneuver jump to its label; a command marker's "DMjmp" to a
// step number.
TEST_F(RdMarkerTest, JumpMarkersJumpTheManeuver)
{
    cmd(50, "Far", ROAD_OT_MARKER_DRIVMANJUMP);
    cmd(150, "DMjmp 1");
    startOnRing();
    const double v = 20;
    roll(v, 40);
    EXPECT_EQ(DrivMan.Long.StepIdx, 0);
    roll(v, 20);
    EXPECT_EQ(DrivMan.Long.StepIdx, 2);
    EXPECT_EQ(DrivMan.Lat.StepIdx, 2);
    roll(v, 100);
    EXPECT_EQ(DrivMan.Long.StepIdx, 1);
    EXPECT_EQ(nProblems(), 0) << problems();
}

// Stop markers, for a driver that considers them: how far and how long, by stop phase.
TEST_F(RdMarkerTest, StopMarkersGiveDistanceAndTimeOfTheStop)
{
    stop(150, 0, 3);   // passed at speed: ignored
    stop(300, 0, 3);   // a stop of 3 s
    stop(400, 1, 9);   // give way: a stop of 0 s only with the setting
    stop(549, 0, 1);   // 250 m ahead of the stand before the marker at 300
    startOnRing(DMConsider_StopMarker);
    drivMan.DebugMode = DMDebug_RoadMarker; // the stop phases' lines
    // The first from the start on.
    EXPECT_NEAR(DrivMan.StopDist, 150 - Overhang, 1e-9);
    const double v = 10;
    roll(v, 100);
    EXPECT_NEAR(DrivMan.StopDist, 150 - front(), 1e-9);
    EXPECT_EQ(DrivMan.StopTime, -1);
    // Passed at 10 m/s: more than 2 m beyond it the next one is taken.
    Lines.clear();
    roll(v, 52.5);
    EXPECT_GT(front(), 152);
    EXPECT_NEAR(DrivMan.StopDist, 300 - front(), 1e-9);
    EXPECT_EQ(Lines, std::vector<std::string>{"I: DrvStop StopMarker ignored, look for next"});
    // Brake to a stand 1 m before the marker at 300: the stop begins, 3 s counting down.
    roll(v, 300 - 1 - front());
    EXPECT_NEAR(DrivMan.StopDist, 1, v * Dt);
    Lines.clear();
    step(0);
    const double tStop = SimCore.Time - Dt;
    EXPECT_EQ(DrivMan.StopTime, 3);
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].rfind("I: DrvStop Stopped at StopMarker, dist=1", 0), 0u) << Lines[0];
    for (double wait : {1.0, 2.5, 3.0}) {
        while (SimCore.Time - tStop < wait - 1e-9) step(0);
        EXPECT_NEAR(DrivMan.StopTime, 3 - (SimCore.Time - Dt - tStop), 1e-9) << wait;
    }
    // 2 ms after the 3 s ran out the next marker is taken: the give-way one is none without the
    // setting, so that is the stop 250 m ahead, beyond the preview distance of 200 m.
    Lines.clear();
    while (SimCore.Time - Dt - tStop < 3.0025) step(0);
    EXPECT_EQ(Lines, std::vector<std::string>{"I: DrvStop Stop time over, look for next marker"});
    EXPECT_EQ(DrivMan.StopDist, -1);
    EXPECT_EQ(DrivMan.StopTime, -1);
    roll(v, 60);
    EXPECT_NEAR(DrivMan.StopDist, 549 - front(), 1e-9);
    EXPECT_EQ(DrivMan.StopTime, -1);
}

TEST_F(RdMarkerTest, GiveWayCountsAsAStopOfNoTimeOnlyWithTheSetting)
{
    stop(100, 1, 9);
    stop(180, 0, 2);
    for (int setting : {0, 1}) {
        SCOPED_TRACE(setting);
        keys({{"DrivMan.ConsiderGiveWayAsStopMarker", setting ? "1" : "0"}});
        startOnRing(DMConsider_StopMarker);
        EXPECT_NEAR(DrivMan.StopDist, (setting ? 100 : 180) - Overhang, 1e-9);
        roll(10, 100 - 1 - front());
        step(0);
        if (setting) {
            EXPECT_EQ(DrivMan.StopTime, 0); // a stop of no time, over 2 ms later
            EXPECT_NEAR(DrivMan.StopDist, 1, 0.01);
            for (int i = 0; i < 3; i++) step(0);
        }
        EXPECT_NEAR(DrivMan.StopDist, 180 - front(), 1e-9);
        EXPECT_EQ(DrivMan.StopTime, -1);
        DrivMan_Delete();
    }
}

// The stops of a measured input file are stop markers of their own: the vehicle stops at one for
// as long as it stood in the file, then the route's next stop marker comes.
TEST_F(RdMarkerTest, TheVehicleStopsAtAStopOfTheMeasuredFile)
{
    stop(300, 0, 3);
    measuredStops = {{200, 4, 0}};
    startOnRing(DMConsider_StopMarker);
    EXPECT_NEAR(DrivMan.StopDist, 200 - Overhang, 1e-9);
    drivMan.DebugMode = DMDebug_RoadMarker;
    const double v = 10;
    roll(v, 200 - 1 - front());
    EXPECT_NEAR(DrivMan.StopDist, 200 - front(), 1e-9);
    Lines.clear();
    step(0);
    const double tStop = SimCore.Time - Dt;
    EXPECT_EQ(DrivMan.StopTime, 4);
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].rfind("I: DrvStop Stopped at StopMarker, dist=1", 0), 0u) << Lines[0];
    while (SimCore.Time - tStop < 2.5 - 1e-9) step(0);
    EXPECT_NEAR(DrivMan.StopTime, 4 - (SimCore.Time - Dt - tStop), 1e-9);
    while (SimCore.Time - Dt - tStop < 4.0025) step(0);
    EXPECT_NEAR(DrivMan.StopDist, 300 - front(), 1e-9);
    EXPECT_EQ(DrivMan.StopTime, -1);
}

// Which stop comes next, route markers at 120 and 300 and a measured stop at 200 passed at speed
// one by one: the nearer route marker wins only when the file's settings consider the road's
// signs; otherwise the measured stops go first and the route's markers follow behind the last.
TEST_F(RdMarkerTest, ANearerRouteMarkerWinsOnlyWhenTheFileConsidersRoadSigns)
{
    stop(120, 0, 2);
    stop(300, 0, 2);
    measuredStops = {{200, 5, 0}};
    const struct {
        int ignoresRoad;
        std::vector<double> seen;
    } table[] = {{0, {120, 200, 300}}, {1, {200, 300}}};
    for (const auto &c : table) {
        SCOPED_TRACE(c.ignoresRoad);
        measuredIgnoresRoad = c.ignoresRoad;
        startOnRing(DMConsider_StopMarker);
        std::vector<double> seen;
        auto note = [&](double, size_t) {
            if (DrivMan.StopDist == -1) return;
            const double m = std::round(DrivMan.StopDist + front());
            if (seen.empty() || seen.back() != m) seen.push_back(m);
        };
        note(0, 0);
        roll(10, 320, note);
        EXPECT_EQ(seen, c.seen);
        DrivMan_Delete();
    }
}

// While the inputs of the measured file are stopped (input mode 3) its stops are not used;
// switching the mode away brings them back from the current front on (one already behind stays
// behind), and switching back in the middle of a stop ends that stop. The file's settings leave
// the route's own stop markers (190, 250) to follow behind the measured stops (150, 220).
TEST_F(RdMarkerTest, StoppedInputsTakeTheMeasuredStopsOutOfUse)
{
    stop(190, 0, 2);
    stop(250, 0, 2);
    measuredStops = {{150, 5, 0}, {220, 5, 0}};
    measuredIgnoresRoad = 1;
    const int savedMode = DrivMan.InputMode;
    startOnRing(DMConsider_StopMarker);
    EXPECT_NEAR(DrivMan.StopDist, 150 - front(), 1e-9); // replay not stopped at the start
    DrivMan.InputMode = ExtInpMode_Stop;
    const double v = 10;
    roll(v, 1); // the first cycle with inputs stopped: the search again, without the stops
    EXPECT_NEAR(DrivMan.StopDist, 190 - front(), 1e-9);
    roll(v, 160 - front()); // past 150 at speed: not a stop now
    EXPECT_NEAR(DrivMan.StopDist, 190 - front(), 1e-9);
    DrivMan.InputMode = ExtInpMode_Replay;
    step(v);
    EXPECT_NEAR(DrivMan.StopDist, 220 - front(), 1e-9);
    // Standing at 220, the stop counting down; inputs stopped: the route marker at 250 is next.
    roll(v, 219.5 - front());
    step(0);
    step(0);
    EXPECT_NEAR(DrivMan.StopTime, 5 - Dt, 1e-9);
    DrivMan.InputMode = ExtInpMode_Stop;
    step(0);
    EXPECT_NEAR(DrivMan.StopDist, 250 - front(), 1e-9);
    EXPECT_EQ(DrivMan.StopTime, -1);
    // Replaying again with the vehicle still at 219.5: the stop at 220 comes back afresh.
    DrivMan.InputMode = ExtInpMode_Replay;
    step(0);
    EXPECT_NEAR(DrivMan.StopDist, 220 - front(), 1e-9);
    EXPECT_EQ(DrivMan.StopTime, 5);
    DrivMan.InputMode = savedMode;
}

// Speed markers, for a driver that considers speed limits: DM.SpeedLimit from the marker in force
// (before the first, the limit of the road's speed type, country).
TEST_F(RdMarkerTest, SpeedMarkersGiveTheLimitInForce)
{
    speed(100, 50, "kmh");
    speed(200, 20, "m/s");
    for (int flags : {0, (int)DMConsider_SpeedLimit}) {
        SCOPED_TRACE(flags);
        startOnRing(flags);
        const struct {
            double to, limit;
        } table[] = {{90, 100 / 3.6}, {150, 50 / 3.6}, {250, 20}}; // before: the country road's 100 km/h
        for (const auto &c : table) {
            roll(20, c.to - front());
            EXPECT_NEAR(DrivMan.SpeedLimit, flags ? c.limit : -1, 1e-9) << c.to;
        }
        DrivMan_Delete();
    }
}

// Traffic lights, for a driver that considers them (and no stop markers): a light that asks for
// a stop, within the preview distance of 200 m, gives the distance from the front to its stop
// line, also just past it (the lights are sought from 1 m behind the front, so 211 m ahead of
// a front 40 m along the route is too far, 191 m from 60 m not). Standing within 2 m of the
// line, slower than 3 m/s, the time it lets the vehicle wait: a red light the time left in its
// phase (none once that ran out), one about to turn green none, an amber one none known (-1).
// A light that turns green ends the stop in that cycle.
TEST_F(RdMarkerTest, ALightThatAsksForAStopGivesItsStopLineAndStandingAtItItsTime)
{
    const struct {
        int state;
        double tRemain;
        bool stop;
        double wait; // DM.StopTime at the line
    } table[] = {{DMTrfLight_Off, 5, false, -1},       {DMTrfLight_Go, 5, false, -1},
                 {DMTrfLight_Amber, 5, true, -1},      {DMTrfLight_Stop, 5, true, 5},
                 {DMTrfLight_Stop, -0.0005, true, 0},  {DMTrfLight_StopEnds, 5, true, 0}};
    constexpr double line = 250;
    for (const auto &c : table) {
        SCOPED_TRACE(testing::Message() << "phase " << c.state << ", " << c.tRemain << " s left");
        Lights = {{line, c.state, c.tRemain}};
        startOnRing(DMConsider_TrfLight);
        const auto stopDist = [&] { return c.stop ? line - front() : -1.0; };
        roll(10, 40 - front());
        EXPECT_EQ(DrivMan.StopDist, -1);
        roll(10, 20);
        EXPECT_NEAR(DrivMan.StopDist, stopDist(), 1e-9);
        EXPECT_EQ(DrivMan.StopTime, -1);
        roll(10, line - 2.5 - front());
        step(0); // standing, but 2.5 m before the line
        EXPECT_NEAR(DrivMan.StopDist, stopDist(), 1e-9);
        EXPECT_EQ(DrivMan.StopTime, -1);
        roll(2, 1); // creeping on to 1.5 m before it
        EXPECT_NEAR(DrivMan.StopDist, stopDist(), 1e-9);
        EXPECT_EQ(DrivMan.StopTime, c.wait);
        step(5); // too fast to count as standing
        EXPECT_EQ(DrivMan.StopTime, -1);
        step(0);
        EXPECT_EQ(DrivMan.StopTime, c.wait);
        Lights[0].state = DMTrfLight_Go;
        step(0);
        EXPECT_EQ(DrivMan.StopDist, -1) << "green: on";
        EXPECT_EQ(DrivMan.StopTime, -1);
        Lights[0].state = c.state;
        roll(2, line + 0.5 - front()); // half a metre past the line: still the stop
        EXPECT_NEAR(DrivMan.StopDist, c.stop ? -0.5 : -1, 1e-2);
        EXPECT_EQ(DrivMan.StopTime, c.wait);
        roll(2, 1); // a metre and a half past it: behind
        EXPECT_EQ(DrivMan.StopDist, -1);
        EXPECT_EQ(DrivMan.StopTime, -1);
        DrivMan_Delete();
    }
    EXPECT_EQ(nProblems(), 0) << problems();
}

// A light that shows go within the preview distance hands on to the light after it, sought from
// 1 m beyond it (on a closed route with laps folded into the next lap): that one's stop counts
// when it too lies within the preview distance, seen from 1 m behind the front. Only one light
// is looked past.
TEST_F(RdMarkerTest, AGreenLightHandsOnToTheLightAfterIt)
{
    const struct {
        const char *what;
        std::vector<tStandInLight> lights;
        double front;
        double stop; // route s of the stop line that is the stop, -1 none
    } table[] = {
        {"green, then red within the preview",
         {{150, DMTrfLight_Go, 9}, {250, DMTrfLight_Stop, 5}}, 60, 250},
        {"green, then red 211 m ahead",
         {{150, DMTrfLight_Go, 9}, {250, DMTrfLight_Stop, 5}}, 40, -1},
        {"green, then amber", {{150, DMTrfLight_Go, 9}, {200, DMTrfLight_Amber, 5}}, 60, 200},
        {"green, then off", {{150, DMTrfLight_Go, 9}, {200, DMTrfLight_Off, 5}}, 60, -1},
        {"green twice, then red",
         {{150, DMTrfLight_Go, 9}, {200, DMTrfLight_Go, 9}, {240, DMTrfLight_Stop, 5}}, 60, -1},
        {"green alone", {{150, DMTrfLight_Go, 9}}, 60, -1},
        {"green at the lap's end, red in the next lap",
         {{L - 0.5, DMTrfLight_Go, 9}, {30, DMTrfLight_Stop, 5}}, L - 100, L + 30},
    };
    for (const auto &c : table) {
        SCOPED_TRACE(c.what);
        Lights = c.lights;
        startOnRing(DMConsider_TrfLight, c.front - Overhang);
        step(0);
        ASSERT_NEAR(front(), c.front, 1e-9);
        if (c.stop < 0) {
            EXPECT_EQ(DrivMan.StopDist, -1);
        } else {
            EXPECT_NEAR(DrivMan.StopDist, c.stop - front(), 1e-9);
        }
        EXPECT_EQ(DrivMan.StopTime, -1);
        DrivMan_Delete();
    }
}

// With stop markers considered too, the nearer of the next stop marker and the light's stop line
// is the stop, and creeping within 2 m of the line of a light nearer than the marker, the time
// the light lets the vehicle wait is the stop's time, by the same rule as without a marker (the
// marker's own time counts only once the vehicle stands at it).
TEST_F(RdMarkerTest, TheNearerOfAStopMarkerAndALightIsTheStop)
{
    const struct {
        double marker, light;
        int state;
        double tRemain;
        double wait; // DM.StopTime 1 m before the nearer, at 1 m/s
    } table[] = {{200, 250, DMTrfLight_Stop, 5, -1},
                 {250, 200, DMTrfLight_Stop, 5, 5},
                 {250, 200, DMTrfLight_Stop, -0.0005, 0},
                 {250, 200, DMTrfLight_StopEnds, 5, 0},
                 {250, 200, DMTrfLight_Amber, 5, -1}};
    for (const auto &c : table) {
        SCOPED_TRACE(testing::Message() << "marker " << c.marker << ", light " << c.light
                                        << " in phase " << c.state << ", " << c.tRemain
                                        << " s left");
        const int id = stop(c.marker, 0, 3);
        Lights = {{c.light, c.state, c.tRemain}};
        startOnRing(DMConsider_StopMarker | DMConsider_TrfLight);
        const double nearer = std::min(c.marker, c.light);
        roll(10, 100 - front());
        EXPECT_NEAR(DrivMan.StopDist, nearer - front(), 1e-9);
        roll(10, nearer - 2 - front());
        roll(1, 1);
        EXPECT_NEAR(DrivMan.StopDist, nearer - front(), 1e-9);
        EXPECT_EQ(DrivMan.StopTime, c.wait);
        DrivMan_Delete();
        ASSERT_EQ(RoadDeleteMarker(road, id), 0);
        ASSERT_EQ(roadUpdate(road, 20), 0);
    }
}

// While a measured file is replayed whose stops stand for the route's own markers, the lights
// ask for no stop either; replayed with the road's signs considered, or with its inputs
// stopped, they do.
TEST_F(RdMarkerTest, ReplayedStopsThatStandForTheRoadsLeaveTheLightsOut)
{
    Lights = {{150, DMTrfLight_Stop, 5}};
    const int savedMode = DrivMan.InputMode;
    const struct {
        int mode, ignoresRoad;
        bool stop;
    } table[] = {
        {ExtInpMode_Replay, 1, false}, {ExtInpMode_Replay, 0, true}, {ExtInpMode_Stop, 1, true}};
    for (const auto &c : table) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", road ignored " << c.ignoresRoad);
        startOnRing(DMConsider_TrfLight);
        DrivMan.InputMode = c.mode;
        drivMan.IgnoreRouteMarkers = c.ignoresRoad;
        roll(10, 60 - front());
        EXPECT_NEAR(DrivMan.StopDist, c.stop ? 150 - front() : -1, 1e-9);
        DrivMan_Delete();
    }
    DrivMan.InputMode = savedMode;
}

// A light ahead is seen within the route's first metre too, where 1 m behind the front lies
// before the route's start (the traffic answers nothing from route position 0); without the
// traffic behind the hook there is no light.
TEST_F(RdMarkerTest, ALightIsSeenFromTheRoutesStartAndNoneWithoutTheTraffic)
{
    Lights = {{50, DMTrfLight_Stop, 5}};
    startOnRing(DMConsider_TrfLight);
    step(0);
    ASSERT_LT(front(), 1);
    EXPECT_NEAR(DrivMan.StopDist, 50 - front(), 1e-9);
    DrivMan_TrfLights = tDrivManTrfLights{};
    step(0);
    EXPECT_EQ(DrivMan.StopDist, -1);
    EXPECT_EQ(DrivMan.StopTime, -1);
}

// Two laps past every kind of marker and past lights, with stop and speed markers and the lights
// considered, allocate nothing.
TEST_F(RdMarkerTest, TheMarkersAllocateNothingInTheCycle)
{
    for (double s = 40; s < L - 40; s += 80) {
        cmd(s, "FST");
        cmd(s + 10, "+0", ROAD_OT_MARKER_DRIVMANJUMP);
        trigger(s + 20, 3, (int)s);
        stop(s + 30, 0, 1);
        speed(s + 40, s / 10, "kmh");
        Lights.push_back({s + 50, Lights.size() % 2 ? DMTrfLight_Stop : DMTrfLight_Go, 2});
    }
    startOnRing(DMConsider_StopMarker | DMConsider_SpeedLimit | DMConsider_TrfLight);
    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced (sanitizer)";
    Sent.reserve(1000); // the test's own record of the reports
    const size_t reports = Sent.size();
    TestAllocs = 0;
    TestCountAllocs = true;
    roll(30, 2 * L + 10);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
    EXPECT_EQ(drivMan.LapNo, 2);
    EXPECT_GT(Sent.size(), reports + 20);
}

// Route positions folded onto a closed route of 1000 m, with and without laps; then the laps
// back to "none" for the next start.
TEST_F(RdMarkerTest, RoutePositionsFoldOntoTheLap)
{
    DrivMan.Route.Length = 1000;
    DrivMan.Route.Closed = 1;
    p_DM_Lap_Init(-1); // no route: not closed, the lap the route's length
    EXPECT_EQ(DrivMan.Route.Closed, 0);
    EXPECT_EQ(drivMan.LapLength, 1000);
    const struct {
        int laps;
        double s, folded;
    } table[] = {{1, 1010, 10}, {1, -5, 995}, {1, 500, 500}, {1, 1000, 1000}, {1, 0, 0},
                 {0, 1010, 1000}, {0, -5, 0}, {0, 500, 500}};
    for (const auto &c : table) {
        drivMan.DriveLaps = c.laps;
        DrivMan.Route.Closed = 1;
        EXPECT_EQ(DM_Check_sRoute(c.s), c.folded) << c.laps << " " << c.s;
        DrivMan.Route.Closed = 0; // an open route never folds round
        EXPECT_EQ(DM_Check_sRoute(c.s), c.s < 0 ? 0 : c.s > 1000 ? 1000 : c.s) << c.s;
    }
    DrivMan_Lap_Reset();
    EXPECT_EQ(drivMan.LapNo, -1);
    EXPECT_EQ(drivMan.LapLength, -1);
    EXPECT_EQ(drivMan.LapTime, -1);
}

TEST_F(RdMarkerTest, MarkerTypesTheRoadCannotGiveAreDisabled)
{
    Env.Road = road;
    EXPECT_EQ(RM_New(25, route), nullptr);
    EXPECT_EQ(Lines.back(), "E0: DrivMan: Unknown marker type 25");
    Log_nError.store(0);
    // No such route: the type is disabled on it, nothing found.
    Lines.clear();
    ASSERT_EQ(p_DM_RdMarkers_New(TR, 9999), 0);
    EXPECT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines.front(), "W1: DrivMan: Failed to get road handle for marker 'DrivManCmd', disabled on route.");
    EXPECT_EQ(p_DM_RdMarkers_Init(-1, 0, 0.3), 0);
    EXPECT_EQ(p_DM_RdMarkers_GetTriggerPoint(), -1);
    // Without a road (and so without a route) nothing is made, and nothing is said.
    Env.Road = nullptr;
    Lines.clear();
    ASSERT_EQ(p_DM_RdMarkers_New(TR, -1), 0);
    EXPECT_TRUE(Lines.empty());
    p_DM_RdMarkers_Calc(10);
    EXPECT_EQ(DrivMan.SpeedLimit, -1);
    Env.Road = road;
    // The closure of a route the road does not have.
    drivMan.DriveLaps = 1;
    p_DM_Lap_Init(9999);
    EXPECT_EQ(Lines.back(), "E1: DrivMan: failed to check for closed route (ObjId=9999)");
    EXPECT_EQ(DrivMan.Route.Closed, 0);
    Log_nError.store(0);
}

// A route change sets the markers up along the new route from the front on: of two routes
// along the same lane of a straight of 500 m, the markers found on the new one from the front
// (the vehicle's s 120 plus its rear overhang and wheel base, plus 0.3 m) on, the one behind
// the front not any more.
class RdMarkerRouteChangeTest : public DrivManFixture {
  protected:
    tTestRoad road;
    tDMLatStep chg{};
    void TearDown() override
    {
        DM_Lat_Delete(&chg);
        p_DM_RouteChangeObserver_Delete();
        DM_TriggerPoint = tDMTriggerPoint{-1, 0, 0, 0, 0};
        DrivManFixture::TearDown(); // the marker handles go before the road
    }
};

TEST_F(RdMarkerRouteChangeTest, TheMarkersFollowTheNewRouteFromTheFront)
{
    DM_Lat_Clear(&chg);
    const int link = road.straight(0, 0, 0, 0, 500, {3.5}, {3.5});
    const int first = road.route(link, 1), second = road.route(link, 1);
    for (const auto &[s, id] : {std::pair{100.0, 1}, std::pair{300.0, 2}}) {
        tRoadMarker r{};
        r.DrivManTrigger = tRoadMarkerDrivManTrigger{s, RLR_Node0, 1, id, 0, nullptr};
        ASSERT_GE(RoadAddMarker(road.road, link, ROAD_OT_MARKER_DRIVMANTRIGGER, &r), 0);
    }
    ASSERT_EQ(road.finish(), 0);
    Env.Road = road.road;
    Vehicle.Cfg.OverhangRear = 1, Vehicle.Cfg.WheelBase = 2.75, Vehicle.Cfg.OverhangFront = 0;
    DrivMan.Route.ObjId = first;
    DrivMan.Route.Length = 500;
    ASSERT_EQ(p_DM_RdMarkers_New(TR, first), 0);
    ASSERT_EQ(p_DM_RdMarkers_Init(first, 0, 0.3), 0);
    keys({{"L.Dyn", "RoutingChange"}, {"L.SteerMode", "Angle"}, {"L.Routing.Type", "Route"},
          {"L.Routing.ObjId", std::to_string(second).c_str()}});
    ASSERT_EQ(DM_Lat_Init(TR, &chg, 0, 0, "L."), 0) << problems();
    ASSERT_EQ(dm_Lat_RoutingChange_Switch(&chg, 120, 0), 0);
    EXPECT_EQ(DrivMan.Route.ObjId, second);
    const double front = 120 + 1 + 2.75 + 0.3;
    EXPECT_NEAR(DM_VhclsRoadFront_Get(), front, 1e-12);
    // The marker at 100 lies behind: the next is the one at 300, found on the new route.
    p_DM_RdMarkers_Calc(front);
    EXPECT_EQ(DM_TriggerPoint.Id, -1);
    p_DM_RdMarkers_Calc(300);
    EXPECT_EQ(DM_TriggerPoint.Id, 2);
}

} // namespace
