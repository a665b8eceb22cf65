// Give-way markers generated at a Standard crossing: a main road west to east (3.5 m lanes, its
// borders at y ±3.5 through the junction), side arms from the south and the north, junction
// links from every arm to every other. The side arms' paths stop 2 m before the main road's
// border or their first conflict, the main road's left turns before the oncoming lane, the main
// road itself and its right turns never; a second run gives the same stops, one arm's removal
// keeps the others, all arms become side arms with the junction's flag 4; the refusals. Also on
// the example road Ring, whose crossing gets side-arm junction links here.
#include "road/eval/RoadBuilder.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadPath.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "tests/road/RoadExampleCrossing.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

// One generated stop as a traffic model reads it.
struct tStop {
    int id;
    int giveWay;      // the path that waits
    double s;         // the stop's path s on it [m]
    std::vector<const tRoadCtrlRoWRightOfWay *> rows;
    bool operator<(const tStop &o) const { return giveWay < o.giveWay; }
};

std::vector<tStop> stopsOf(tRoadInst *road, int ctrl)
{
    std::vector<tStop> v;
    const tRoadCtrlRoWStop *stops = nullptr;
    const int n = RoadCtrlRoWGetStopList(road, ctrl, &stops);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(stops[i].nGiveWay, 1);
        if (stops[i].nGiveWay < 1) continue;
        const tRoadCtrlRoWGiveWay &g = stops[i].giveWay[0];
        tRoadMarker r{};
        EXPECT_EQ(RoadGetMarker(road, stops[i].stopObjId, &r), 0);
        EXPECT_EQ(r.DrvStop.stopKind, 1);
        EXPECT_EQ(r.DrvStop.ctrlObjId, ctrl);
        double s = -1;
        EXPECT_EQ(roadPathSRef2SPath(road, g.pathObjId, r.DrvStop.s, 0, &s), 0);
        RoadFreeObjectContent(road, ROAD_OT_MARKER_DRVSTOP, &r);
        tStop st{stops[i].stopObjId, g.pathObjId, s, {}};
        for (int k = 0; k < g.nRightOfWay; k++) st.rows.push_back(&g.rightOfWay[k]);
        v.push_back(st);
    }
    std::sort(v.begin(), v.end());
    return v;
}

class RoadGiveWayTest : public RoadJuncTest {
  protected:
    int lW = -1, lE = -1, lS = -1, lN = -1, C = -1, cW = -1, cE = -1, cS = -1, cN = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        lW = link(-60, 0, -10, 0), lE = link(10, 0, 60, 0);
        lS = link(0, -60, 0, -10), lN = link(0, 10, 0, 60);
        C = junction(RJT_Simple, 0, 0);
        cW = arm(C), cE = arm(C), cS = arm(C), cN = arm(C);
        connect(cW, lW, 1), connect(cE, lE, 0), connect(cS, lS, 1), connect(cN, lN, 0);
        ASSERT_EQ(RoadJunctionSetMainArms(road, C, cW, cE), 0) << lastMsg();
        ASSERT_EQ(update(), 0) << lastMsg();
        turns(C, {cW, cE, cS, cN});
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    const tRoadPath *path(int id) const { return RoadGetRoadPathByObjId(road, id); }
    // The arm a junction path enters by: the one whose mouth its start lies at.
    int entryArm(int id) const
    {
        const double *p = path(id)->posStart;
        if (p[0] < -9.99) return cW;
        if (p[0] > 9.99) return cE;
        return p[1] < 0 ? cS : cN;
    }
    int exitArm(int id) const
    {
        const double *p = path(id)->posEnd;
        if (p[0] < -9.99) return cW;
        if (p[0] > 9.99) return cE;
        return p[1] < 0 ? cS : cN;
    }
    // The lane paths through the junction from one arm to another.
    std::vector<int> pathsFromTo(int from, int to) const
    {
        std::vector<int> v;
        const tRoadJunctionPriv *j = junc(C);
        for (int i = 0; i < j->nJuncLinks; i++)
            for (const tRoadLaneSectionPriv *ls = j->juncLinks[i]->laneTopology->first; ls; ls = ls->next)
                for (int side = 0; side < 2; side++)
                    for (int k = 0; k < ls->nLanes[side]; k++) {
                        const int p = ls->lanes[side][k]->lanePathId;
                        if (p >= 0 && entryArm(p) == from && exitArm(p) == to) v.push_back(p);
                    }
        return v;
    }
    // Path s where the path's lane (its borders 1.75 m either side) first reaches into the main
    // road's carriageway |y| <= 3.5, by bisection; with half 0 where the path itself does.
    double mainRoadS(int id, double half) const
    {
        const auto off = [&](double s) {
            double xy[2], dir[2];
            EXPECT_EQ(roadPathS2XY(road, id, s, 0, xy, dir, nullptr, nullptr), 0);
            double d = 1e9;
            for (double k : {-half, half}) d = std::min(d, std::fabs(xy[1] + k * dir[0]) - 3.5);
            return d;
        };
        double lo = 0, hi = path(id)->length;
        for (int i = 0; i < 60; i++) (off((lo + hi) / 2) > 0 ? lo : hi) = (lo + hi) / 2;
        return lo;
    }
    int ctrl() const { return RoadObjectGetCtrlRoWObjId(road, C); }
    std::string ctrlName() const
    {
        tRoadCtrl r{};
        EXPECT_EQ(RoadGetCtrlObject(road, ctrl(), &r), 0);
        std::string n = r.name ? r.name : "";
        RoadCtrlFreeContent(&r);
        return n;
    }
    std::set<int> giveWays() const
    {
        std::set<int> v;
        for (const tStop &s : stopsOf(road, ctrl())) v.insert(s.giveWay);
        return v;
    }
    bool loggedPart(const std::string &text) const
    {
        for (int i = 0; i < road->nMsg; i++)
            if (std::string(road->Msg[i].Text).find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(RoadGiveWayTest, SideArmsYieldToTheMainRoad)
{
    ASSERT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, C), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(road->nMsg, 0) << lastMsg(); // every stop placed without a warning
    EXPECT_EQ(ctrlName(), "Junction 0");
    EXPECT_EQ(RoadCtrlRoWGetParentObjId(road, ctrl()), C);
    const std::vector<tStop> stops = stopsOf(road, ctrl());

    // Which paths wait: every path from a side arm and the main road's left turns, once each;
    // the main road itself and its right turns never.
    std::set<int> want;
    for (int side : {cS, cN})
        for (int to : {cW, cE, cS, cN})
            for (int p : pathsFromTo(side, to)) want.insert(p);
    for (int p : pathsFromTo(cW, cN)) want.insert(p);
    for (int p : pathsFromTo(cE, cS)) want.insert(p);
    EXPECT_EQ(giveWays(), want);
    EXPECT_EQ(stops.size(), want.size());
    EXPECT_FALSE(pathsFromTo(cS, cN).empty());

    for (const tStop &st : stops) {
        const int from = entryArm(st.giveWay), to = exitArm(st.giveWay);
        double first = 1e9;
        for (const tRoadCtrlRoWRightOfWay *r : st.rows) {
            // Never traffic from its own arm; from the other side arm only as far as it enters the
            // main road from there.
            EXPECT_NE(entryArm(r->pathObjId), from) << st.giveWay;
            first = std::min(first, r->sGiveWay);
        }
        ASSERT_FALSE(st.rows.empty()) << st.giveWay;
        if (from == cS || from == cN) {
            // 2 m before the main road's border or before the first crossing, or 0.25 m before
            // its lane first reaches into the main road's, whichever is first.
            const double w = mainRoadS(st.giveWay, 0), touch = mainRoadS(st.giveWay, 1.75);
            EXPECT_NEAR(st.s, std::min(std::min(w, first) - 2, touch - 0.25), 1e-4) // borders sampled every 0.5 m
                << st.giveWay << " from " << from << " to " << to;
        } else {
            // A left turn off the main road: 2 m before the oncoming lane, which has right of way.
            ASSERT_EQ(st.rows.size(), 1u) << st.giveWay;
            EXPECT_EQ(entryArm(st.rows[0]->pathObjId), from == cW ? cE : cW);
            EXPECT_NEAR(st.s, st.rows[0]->sGiveWay - 2, 1e-6) << st.giveWay;
        }
    }
    // By hand: straight across from the south (x 1.75, from y -10) the border y -3.5 comes at path
    // s 6.5, the first lane of the main road at 8.25: the stop at 4.5, crossed at right angles.
    for (int p : pathsFromTo(cS, cN)) {
        const auto it = std::find_if(stops.begin(), stops.end(), [&](const tStop &s) { return s.giveWay == p; });
        ASSERT_NE(it, stops.end());
        EXPECT_NEAR(it->s, 4.5, 1e-6);
        for (const tRoadCtrlRoWRightOfWay *r : it->rows)
            if (entryArm(r->pathObjId) == cW && exitArm(r->pathObjId) == cE) {
                EXPECT_NEAR(r->sGiveWay, 8.25, 1e-6);
                EXPECT_NEAR(r->angle, -90, 1e-6); // the main road's eastbound lane comes from the left
                EXPECT_NEAR(r->x, 1.75, 1e-6);
                EXPECT_NEAR(r->y, -1.75, 1e-6);
            }
    }
}

TEST_F(RoadGiveWayTest, TwiceRunGivesTheSameStops)
{
    ASSERT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, C), 0);
    ASSERT_EQ(update(), 0);
    struct tKey {
        int giveWay;
        double s;
        std::vector<int> rows;
    };
    const auto keys = [&] {
        std::vector<tKey> v;
        for (const tStop &s : stopsOf(road, ctrl())) {
            tKey k{s.giveWay, s.s, {}};
            for (const auto *r : s.rows) k.rows.push_back(r->pathObjId);
            v.push_back(k);
        }
        return v;
    };
    const std::vector<tKey> first = keys();
    const int c = ctrl();
    ASSERT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, C), 0);
    ASSERT_EQ(update(), 0);
    const std::vector<tKey> second = keys();
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); i++) {
        EXPECT_EQ(second[i].giveWay, first[i].giveWay);
        EXPECT_NEAR(second[i].s, first[i].s, 1e-9);
        EXPECT_EQ(second[i].rows, first[i].rows);
    }
    // The first run's controller went with its stops; the new one bears the same name.
    EXPECT_EQ(ctrlName(), "Junction 0");
    EXPECT_EQ(RoadCtrlRoWGetParentObjId(road, ctrl()), C);
    (void)c;
}

TEST_F(RoadGiveWayTest, OneArmAtATime)
{
    ASSERT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, C), 0);
    ASSERT_EQ(update(), 0);
    const std::set<int> all = giveWays();
    const int c = ctrl();
    // The south arm's stops go; the others and the controller stay.
    ASSERT_EQ(RoadCtrlRoWDeleteGiveWayMarkers(road, cS), 0);
    std::set<int> rest;
    for (int p : all)
        if (entryArm(p) != cS) rest.insert(p);
    EXPECT_EQ(giveWays(), rest);
    EXPECT_LT(rest.size(), all.size());
    EXPECT_EQ(ctrl(), c);
    // Made again for that arm alone: as before.
    ASSERT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, cS), 0);
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(giveWays(), all);
    EXPECT_EQ(ctrl(), c);
    // The whole junction's: every stop, then the controller.
    std::vector<int> stopIds;
    for (const tStop &s : stopsOf(road, c)) stopIds.push_back(s.id);
    ASSERT_EQ(RoadCtrlRoWDeleteGiveWayMarkers(road, C), 0);
    EXPECT_EQ(ctrl(), -1);
    for (int s : stopIds) EXPECT_FALSE(roadIsValidObjId(road, s));
    ASSERT_EQ(update(), 0);
}

TEST_F(RoadGiveWayTest, FlagFourMakesEveryArmASideArm)
{
    junc(C)->flags |= 4;
    ASSERT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, C), 0);
    ASSERT_EQ(update(), 0);
    // The main road waits as well now: its straight paths have stops 5 m in, or 2 m before the
    // first crossing when that is nearer (no main road's border to stop before).
    const std::vector<tStop> stops = stopsOf(road, ctrl());
    for (int p : pathsFromTo(cW, cE)) {
        const auto it = std::find_if(stops.begin(), stops.end(), [&](const tStop &s) { return s.giveWay == p; });
        ASSERT_NE(it, stops.end()) << p;
        double first = 1e9;
        for (const auto *r : it->rows) {
            first = std::min(first, r->sGiveWay);
            EXPECT_NE(entryArm(r->pathObjId), cW);
        }
        EXPECT_NEAR(it->s, std::min(5.0, first - 2), 1e-6);
    }
}

TEST_F(RoadGiveWayTest, OneLanePathIntoTheJunction)
{
    // The south link's right lane drives into the crossing: its successors' stops go to the
    // link's controller, named after the link's index.
    const int m = lanePathOfSection(lS, -1, 1);
    ASSERT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, m), 0) << lastMsg();
    ASSERT_EQ(update(), 0);
    const int lc = RoadObjectGetCtrlRoWObjId(road, lS);
    ASSERT_GE(lc, 0);
    tRoadCtrl r{};
    ASSERT_EQ(RoadGetCtrlObject(road, lc, &r), 0);
    EXPECT_STREQ(r.name, ("Link " + std::to_string(RoadObjIdGetInternalId(road, lS))).c_str());
    RoadCtrlFreeContent(&r);
    std::set<int> want;
    for (int to : {cW, cE, cN})
        for (int p : pathsFromTo(cS, to)) want.insert(p);
    std::set<int> got;
    for (const tStop &s : stopsOf(road, lc)) got.insert(s.giveWay);
    EXPECT_EQ(got, want);
    EXPECT_EQ(ctrl(), -1); // the junction has none
    // A lane path of a junction link, and one that leads away from the junction.
    const int jp = pathsFromTo(cS, cN)[0];
    EXPECT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, jp), ROAD_ERR_OBJID);
    EXPECT_TRUE(loggedPart("Adding give way markers for lane path failed - lane path " + std::to_string(jp) +
                           " must be a link lane path"));
    EXPECT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, lanePathOfSection(lS, -1, 0)), -1);
    ASSERT_EQ(RoadCtrlRoWDeleteGiveWayMarkers(road, lS), 0);
    EXPECT_EQ(RoadObjectGetCtrlRoWObjId(road, lS), -1);
}

TEST_F(RoadGiveWayTest, ObjectsOfOtherTypes)
{
    const int ls = RoadGetLaneSectionObjId(road, lS, 10);
    EXPECT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, ls), ROAD_ERR_OBJID);
    EXPECT_TRUE(loggedPart("Adding give way markers - invalid type '"));
    EXPECT_EQ(RoadCtrlRoWDeleteGiveWayMarkers(road, ls), ROAD_ERR_OBJID);
    EXPECT_TRUE(loggedPart("Deleting give way markers - invalid type '"));
    EXPECT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, 99999), ROAD_ERR_OBJID);
    EXPECT_TRUE(loggedPart("Adding give way markers - invalid object id '99999'"));
    // A link: nothing to do; a junction without a controller: nothing to delete.
    EXPECT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, lW), 0);
    EXPECT_EQ(RoadCtrlRoWDeleteGiveWayMarkers(road, C), 0);
    EXPECT_EQ(ctrl(), -1);
    EXPECT_EQ(RoadObjectGetCtrlRoWObjId(road, lW), -1);
}

// A lane path in a middle lane section of a link does not lead into the junction.
TEST_F(RoadJuncTest, GiveWayMarkersOfAMiddleLaneSection)
{
    const int l = link(-60, 0, -10, 0);
    section(l, 20, {3.5}, {3.5});
    section(l, 40, {3.5}, {3.5});
    const int j = junction(RJT_Simple, 0, 0);
    connect(arm(j), l, 1);
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, lanePathOfSection(l, 1, 1)), -1);
}

// The example road's Standard crossing carries only the main road; with junction links from its
// side arms the side arms' paths wait for it.
TEST(RoadGiveWayRing, TheSideArmsOfTheCrossingYield)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    std::vector<int> side;
    addExampleCrossingSideLinks(road, &side);
    ASSERT_EQ(side.size(), 2u);
    const tRoadJunctionPriv *j = roadJunctionOf(road, ExampleCrossingId);
    const int mainArms[2] = {j->mainArm1->objId, j->mainArm2->objId};
    ASSERT_EQ(RoadCtrlRoWAddGiveWayMarkers(road, 314), 0);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    const int c = RoadObjectGetCtrlRoWObjId(road, 314);
    ASSERT_GE(c, 0);
    const std::vector<tStop> stops = stopsOf(road, c);
    ASSERT_FALSE(stops.empty());
    // Every stop waits 2 m before something with right of way or earlier; a stop on a path from
    // the main road is a turn off it into a side arm, waiting for traffic on the main road (the
    // oncoming lanes, or for a turn to the near side the next lane of its own arm).
    std::set<int> entries;
    for (const tStop &st : stops) {
        const tRoadPath *p = RoadGetRoadPathByObjId(road, st.giveWay);
        ASSERT_NE(p, nullptr);
        int along = 0;
        const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, roadPathGetJunctionLink(road, st.giveWay, &along));
        ASSERT_NE(jl, nullptr);
        const int entry = p->dirOnRef == 1 ? jl->startArmId : jl->endArmId;
        const int exit = p->dirOnRef == 1 ? jl->endArmId : jl->startArmId;
        entries.insert(entry);
        ASSERT_FALSE(st.rows.empty());
        double first = 1e9;
        for (const auto *r : st.rows) first = std::min(first, r->sGiveWay);
        EXPECT_LE(st.s, first - 2 + 1e-6) << st.giveWay;
        EXPECT_GE(st.s, 0);
        if (entry == mainArms[0] || entry == mainArms[1]) {
            EXPECT_TRUE(exit == side[0] || exit == side[1]) << st.giveWay;
            for (const auto *r : st.rows) {
                const tRoadPath *q = RoadGetRoadPathByObjId(road, r->pathObjId);
                const tRoadJunctionLinkPriv *ql = roadJunctionLinkOf(road, roadPathGetJunctionLink(road, r->pathObjId, &along));
                ASSERT_NE(ql, nullptr);
                const int from = q->dirOnRef == 1 ? ql->startArmId : ql->endArmId;
                EXPECT_TRUE(from == mainArms[0] || from == mainArms[1]) << st.giveWay;
            }
        }
    }
    // By hand for the side arms: the main road runs along x through the crossing between its
    // borders y -6.75 and 3.5 (the file's junction lines from the corners (-10, -6.75) and
    // (10, 3.5)); a side-arm path stops 2 m before its centre enters that band, 2 m before its
    // first crossing, or 0.25 m before its 3.5 m lane first reaches into the band.
    for (const double *b : {j->mainPatch.side0[1], j->mainPatch.side1[1]})
        for (int k = 1; k < 4; k++) EXPECT_NEAR(b[k], b[0], 1e-9);
    const double yLo = std::min(j->mainPatch.side0[1][0], j->mainPatch.side1[1][0]);
    const double yHi = std::max(j->mainPatch.side0[1][0], j->mainPatch.side1[1][0]);
    EXPECT_NEAR(yLo, -6.75, 1e-6);
    EXPECT_NEAR(yHi, 3.5, 1e-6);
    const auto bandS = [&](int id, double half) {
        const auto inside = [&](double s) {
            double xy[2], dir[2];
            EXPECT_EQ(roadPathS2XY(road, id, s, 0, xy, dir, nullptr, nullptr), 0);
            double d = -1e9;
            for (double k : {-half, half}) {
                const double y = xy[1] + k * dir[0];
                d = std::max(d, std::min(y - yLo, yHi - y));
            }
            return d >= 0;
        };
        double lo = 0, hi = RoadGetRoadPathByObjId(road, id)->length;
        for (int i = 0; i < 60; i++) (inside((lo + hi) / 2) ? hi : lo) = (lo + hi) / 2;
        return lo;
    };
    int checked = 0;
    for (const tStop &st : stops) {
        const tRoadPath *p = RoadGetRoadPathByObjId(road, st.giveWay);
        int along = 0;
        const tRoadJunctionLinkPriv *jl = roadJunctionLinkOf(road, roadPathGetJunctionLink(road, st.giveWay, &along));
        const int entry = p->dirOnRef == 1 ? jl->startArmId : jl->endArmId;
        if (entry != side[0] && entry != side[1]) continue;
        double first = 1e9;
        for (const auto *r : st.rows) first = std::min(first, r->sGiveWay);
        const double want = std::min(std::min(bandS(st.giveWay, 0), first) - 2, bandS(st.giveWay, 1.75) - 0.25);
        // Within 2 cm: the crossings are searched on the paths' sampled lines, which in these
        // turns stray up to 0.13 m from the paths' own points.
        EXPECT_NEAR(st.s, want, 0.02) << st.giveWay;
        checked++;
    }
    EXPECT_GE(checked, 6); // each side arm: across, and into the main road both ways
    // Both side arms wait.
    EXPECT_EQ(entries.count(side[0]), 1u);
    EXPECT_EQ(entries.count(side[1]), 1u);
    RoadDelete(road);
}

} // namespace
