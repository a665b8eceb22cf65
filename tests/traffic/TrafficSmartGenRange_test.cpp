// Smart traffic generator, the operating range beyond the route's own sections: the branches
// off the route's junctions to the depth and distance set, their outer borders sources of the
// traffic towards the route; and the range moved on in place as the ego drives (trimmed behind
// only past the farthest distance behind, extended ahead only short of the nearest ahead).
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class SmartGenRangeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
    }
    void TearDown() override
    {
        Delete_TrafficSwarm_OLR(&olr);
        Delete_TrafficSwarm_OLR(&next);
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    void branches(int on, int links, double preview)
    {
        tSmartGenGlob gen{};
        gen.offRoute = on;
        gen.offRouteMaxLinks = links >= 1 ? 2 * links - 1 : 0; // as the keys are read
        gen.offRouteMaxPreview = preview;
        Traffic_OLR_SetBranches(&olr, &gen);
    }
    // A straight link of 400 m (a lane of 3.5 m each side) in sections of 100 m, the road finished;
    // *route the route along it.
    void straightInSections(int *route)
    {
        const int link = r.straight(0, 0, 0, 0, 400, {3.5}, {3.5});
        ASSERT_GE(link, 0);
        ASSERT_EQ(r.sectionsEvery(link, 100, 3), 0);
        *route = r.route(link, 1);
        ASSERT_GE(*route, 0);
        ASSERT_EQ(r.finish(), 0);
    }
    // The range's sections on a link, in list order.
    std::vector<const tGenLaneSection *> on(int link) const
    {
        std::vector<const tGenLaneSection *> v;
        for (int i = 0; i < olr.n; i++)
            if (olr.ls[i].linkObjId == link) v.push_back(&olr.ls[i]);
        return v;
    }
    // The link at an arm of junc whose node `node` (0 start, 1 end) lies at the junction and
    // whose start lies north (+1) or south (-1) of the junction's row.
    int armLink(int junc, int node, int north) const
    {
        tRoadJunctionInfo ji{};
        if (RoadGetJuncInfo(r.road, junc, &ji) != 0) return -1;
        for (int a = 0; a < ji.nArms; a++) {
            tRoadLinkInfo li{};
            tRoadLink rec{};
            if (RoadGetLinkInfo(r.road, ji.linkIds[a], &li) == 0 && li.JuncId[node] == junc &&
                RoadGetLink(r.road, ji.linkIds[a], &rec) == 0 && rec.start[1] * north > 1)
                return ji.linkIds[a];
        }
        return -1;
    }
    // A second Simple junction 10 m beyond the north link's far end, and a link on north from
    // 10 m beyond it, 50 m long; its id.
    int northOn(int north)
    {
        const int l2 = r.planeLink(0, 80, 0, 130);
        const tRoadJunction jr{0, 70, 1.0, 0, RJT_Simple, ROAD_SPEED_URBAN, ROAD_HM_SIMPLE, nullptr, nullptr};
        const int J = RoadAddJunction(r.road, &jr);
        const tRoadJunctionArm ar{0, 0, 0};
        const int a0 = RoadAddJunctionArm(r.road, J, &ar), a1 = RoadAddJunctionArm(r.road, J, &ar);
        if (RoadJunctionArmConnectLink(r.road, a0, north, 1) != 0 || RoadJunctionArmConnectLink(r.road, a1, l2, 0) != 0)
            return -1;
        if (roadUpdate(r.road, 20) != 0) return -1;
        for (auto [from, to] : {std::pair{a0, a1}, std::pair{a1, a0}}) {
            const tRoadJunctionLink rec{from, to, 0, 0};
            if (r.laneSection(RoadAddJunctionLink(r.road, J, &rec), {3.5}, {3.5}) != 0) return -1;
        }
        return roadUpdate(r.road, 20) != 0 ? -1 : l2;
    }
    tTestRoad r;
    tTrafficSwarmOLR olr{}, next{};
};

// Over the crossing from route s 20 on the west link (ahead 100, behind 10): the south and north
// links branch off. One link deep they are followed from the crossing for OffRouteMaxPreview, a
// section cut only with 25 m on both sides (20 m reach 25 m, 30 m take the 50 m link whole);
// the traffic towards the crossing enters at their outer borders: northbound on the south link
// (along its reference line, which ends at the crossing), southbound on the north link. No
// branches without OffRoute or with OffRouteMaxLinks 0; the route's part stays as it was.
TEST_F(SmartGenRangeTest, BranchesOffTheRouteToTheirDistance)
{
    int C = -1;
    const int route = r.planeCrossingRoute(&C);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    const int south = armLink(C, 1, -1), north = armLink(C, 0, 1);
    ASSERT_GE(south, 0);
    ASSERT_GE(north, 0);
    struct Case {
        int on, links;
        double preview;
        int branches;  // sections off the route
        double reach;  // distance of the outer border from the crossing [m]
    };
    for (const Case &c : {Case{1, 1, 20, 2, 25}, Case{1, 1, 30, 2, 50}, Case{1, 0, 100, 0, 0}, Case{0, 1, 100, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "OffRoute " << c.on << " links " << c.links << " preview " << c.preview);
        branches(c.on, c.links, c.preview);
        ASSERT_EQ(Traffic_OLR_Build(r.road, route, 20, 100, 10, 1, 1, &olr), 0);
        ASSERT_EQ(olr.nRoute, 2);
        EXPECT_EQ(olr.n - olr.nRoute, c.branches);
        EXPECT_DOUBLE_EQ(olr.coveredAhead, 80);
        EXPECT_EQ(olr.ls[0].lower.active, 1);
        EXPECT_EQ(olr.ls[1].upper.active, 1);
        if (c.branches == 0) {
            EXPECT_TRUE(on(south).empty());
            continue;
        }
        ASSERT_EQ(on(south).size(), 1u);
        ASSERT_EQ(on(north).size(), 1u);
        const tGenLaneSection &s = *on(south)[0], &n = *on(north)[0];
        EXPECT_EQ(s.level, 1);
        EXPECT_DOUBLE_EQ(s.sBehind, 50);
        EXPECT_DOUBLE_EQ(s.sAhead, 50 - c.reach);
        EXPECT_EQ(s.lower.active, 1);
        EXPECT_DOUBLE_EQ(s.lower.s, 50 - c.reach);
        EXPECT_EQ(s.upper.active, 0);
        EXPECT_DOUBLE_EQ(n.sBehind, 0);
        EXPECT_DOUBLE_EQ(n.sAhead, c.reach);
        EXPECT_EQ(n.upper.active, 1);
        EXPECT_DOUBLE_EQ(n.upper.s, c.reach);
        EXPECT_EQ(n.lower.active, 0);
        // A position on a branch is inside up to its border.
        EXPECT_EQ(findLaneSection(&olr, n.lsObjId, c.reach), 0);
        EXPECT_EQ(findLaneSection(&olr, n.lsObjId, c.reach + 0.5), -1);
        EXPECT_EQ(findLaneSection(&olr, s.lsObjId, 50 - c.reach - 0.5), -1);
    }
}

// A second junction at the north link's far end: two links deep the range runs on through it
// onto the next link, the distance counted from the crossing (50 m of the north link, then 50 m
// or, for 60 m, the 10 m missing raised to 25); the source sits at the outer end only, none
// where the branch goes on. One link deep the north link's far end is the source; any depth
// beyond the road's is the road's.
TEST_F(SmartGenRangeTest, BranchesGoAsManyLinksDeepAsSet)
{
    int C = -1;
    const int route = r.planeCrossingRoute(&C);
    ASSERT_GE(route, 0);
    const int north = armLink(C, 0, 1);
    const int north2 = northOn(north);
    ASSERT_GE(north2, 0);
    ASSERT_EQ(r.finish(), 0);
    struct Case {
        int links;
        double preview;
        int onNorth2;   // sections on the second link
        double reach2;  // their outer border [m]
    };
    // A billion links deep is as deep as the road goes, reached in the walks of its junctions:
    // before, the walk went through every level up to the count.
    for (const Case &c : {Case{2, 100, 1, 50}, Case{2, 60, 1, 25}, Case{1, 100, 0, 0},
                          Case{1000000000, 100, 1, 50}}) {
        SCOPED_TRACE(testing::Message() << "links " << c.links << " preview " << c.preview);
        branches(1, c.links, c.preview);
        ASSERT_EQ(Traffic_OLR_Build(r.road, route, 20, 100, 10, 1, 1, &olr), 0);
        ASSERT_EQ(on(north).size(), 1u);
        const tGenLaneSection &n = *on(north)[0];
        EXPECT_DOUBLE_EQ(n.sAhead, 50);
        ASSERT_EQ(on(north2).size(), static_cast<size_t>(c.onNorth2));
        EXPECT_EQ(n.upper.active, c.onNorth2 == 0 ? 1 : 0);
        if (c.onNorth2 == 0) continue;
        const tGenLaneSection &m = *on(north2)[0];
        EXPECT_EQ(m.level, 3);
        EXPECT_DOUBLE_EQ(m.sBehind, 0);
        EXPECT_DOUBLE_EQ(m.sAhead, c.reach2);
        EXPECT_EQ(m.upper.active, 1);
        EXPECT_DOUBLE_EQ(m.upper.s, c.reach2);
    }
}

// A 400 m link in four sections of 100 m. The range built at s 100 (ahead 100, behind 50) spans
// [50, 200]. Moved on in place: at s 120 it reaches 70 behind, within 100, and is not trimmed
// (the behind border stays an unchanged source at 50), while the 80 m ahead fall short of 100
// and it grows to 150 ahead; at s 180 the 130 m behind are trimmed to 50: the section [50, 100]
// goes whole, the ego's own is cut at 130.
// Built at s 250 behind 180 it spans [70, 300]; at s 290 with behind 100 to 200 the 220 m behind
// lose the section [70, 100] whole and then [100, 200] whole too (its 100 m are not more than
// 25 m beyond the 90 m still in excess), leaving 90 m; ahead the next section is entered.
TEST_F(SmartGenRangeTest, RangeMovesOnInPlace)
{
    int route = -1;
    ASSERT_NO_FATAL_FAILURE(straightInSections(&route));
    struct Case {
        double sBuild, aheadBuild, behindBuild;           // the first range
        double s, aheadMin, aheadMax, behindMin, behindMax; // the update
        double sBehind, sAhead, coveredBehind, coveredAhead;
        int n, behindNew;
    };
    for (const Case &c : {Case{100, 100, 50, 120, 100, 150, 50, 100, 50, 270, 70, 150, 3, 0},
                          Case{100, 100, 50, 180, 100, 150, 50, 100, 130, 330, 50, 150, 3, 1},
                          Case{250, 40, 180, 290, 30, 60, 100, 200, 200, 350, 90, 60, 2, 1}}) {
        SCOPED_TRACE(testing::Message() << "update at " << c.s);
        ASSERT_EQ(Traffic_OLR_Build(r.road, route, c.sBuild, c.aheadBuild, c.behindBuild, 1, 1, &olr), 0);
        ASSERT_EQ(Traffic_OLR_Update(r.road, route, c.s, c.aheadMin, c.aheadMax, c.behindMin, c.behindMax, 1, 2, &olr,
                                     &next),
                  0);
        ASSERT_EQ(next.n, c.n);
        const tGenLaneSection &back = next.ls[0], &front = next.ls[next.n - 1];
        EXPECT_DOUBLE_EQ(back.sBehind, c.sBehind);
        EXPECT_DOUBLE_EQ(front.sAhead, c.sAhead);
        EXPECT_DOUBLE_EQ(next.coveredBehind, c.coveredBehind);
        EXPECT_DOUBLE_EQ(next.coveredAhead, c.coveredAhead);
        // The ego's section holds the ego; the covered spans add up to the borders.
        const tGenLaneSection &e = next.ls[next.iEgo];
        EXPECT_LE(e.sBehind, c.s);
        EXPECT_GE(e.sAhead, c.s);
        double spans = 0;
        for (int i = 0; i < next.n; i++) spans += next.ls[i].sAhead - next.ls[i].sBehind;
        EXPECT_NEAR(spans, next.coveredAhead + next.coveredBehind, 1e-9);
        EXPECT_EQ(back.lower.active, 1);
        EXPECT_DOUBLE_EQ(back.lower.s, c.sBehind);
        EXPECT_EQ(back.lower.isNew, c.behindNew);
        EXPECT_EQ(front.upper.active, 1);
        EXPECT_EQ(front.upper.isNew, 1);
        // Sections between the ends carry no border.
        for (int i = 1; i + 1 < next.n; i++) EXPECT_EQ(next.ls[i].lower.active + next.ls[i].upper.active, 0);
    }
}

// A trim that would leave nothing of the range behind the ego fails the update with its
// message and leaves no range: built at s 100 (ahead 100, behind 50) over [50, 200] of the 400 m
// link in sections of 100 m, moved to s 180 with nothing to keep behind (behindMin 0), the 130 m
// behind exceed 100, the section [50, 100] goes whole and the 80 m left would all be cut. With
// 10 m to keep the ego's own section is cut at 170.
TEST_F(SmartGenRangeTest, ATrimThatLeavesNothingBehindTheEgoFails)
{
    int route = -1;
    ASSERT_NO_FATAL_FAILURE(straightInSections(&route));
    ASSERT_EQ(Traffic_OLR_Build(r.road, route, 100, 100, 50, 1, 1, &olr), 0);
    EXPECT_EQ(Traffic_OLR_Update(r.road, route, 180, 100, 150, 0, 100, 1, 2, &olr, &next), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Smart Traffic Generator (Traffic Swarm): Error in OLR reduction"});
    EXPECT_EQ(next.n, 0);
    ASSERT_EQ(Traffic_OLR_Update(r.road, route, 180, 100, 150, 10, 100, 1, 2, &olr, &next), 0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(next.ls[0].sBehind, 170);
    EXPECT_DOUBLE_EQ(next.coveredBehind, 10);
}

// The ego on the crossing (route s 60; the west link ends at 50, the east link begins at 70):
// the range grows from the entry of the east link, the crossing covering no distance; built
// anew there and moved on in place from a range built on the west link alike. Before, the
// build failed ("No start position of ego vehicle available") and an update requested on a
// junction failed (without worker again every cycle).
TEST_F(SmartGenRangeTest, EgoOnAJunctionCountsAtTheNextLink)
{
    const int route = r.planeCrossingRoute();
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    ASSERT_EQ(Traffic_OLR_Build(r.road, route, 60, 100, 10, 1, 1, &olr), 0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
    ASSERT_EQ(olr.n, 2);
    EXPECT_EQ(olr.iEgo, 1);
    EXPECT_DOUBLE_EQ(olr.coveredAhead, 50);
    EXPECT_DOUBLE_EQ(olr.coveredBehind, 25); // 10 raised to 25 on the west link
    EXPECT_DOUBLE_EQ(olr.ls[0].sBehind, 25);
    EXPECT_DOUBLE_EQ(olr.ls[1].sBehind, 0);
    EXPECT_DOUBLE_EQ(olr.ls[1].sAhead, 50);
    // Built at route s 30 on the west link (ahead 30: its last 20 m and 25 m of the east link;
    // behind 25: the 30 m to its start whole), then on the crossing: the 50 m behind exceed 45
    // and are cut to 30, the east link taken to its end.
    ASSERT_EQ(Traffic_OLR_Build(r.road, route, 30, 30, 25, 1, 1, &olr), 0);
    ASSERT_EQ(olr.n, 2);
    EXPECT_DOUBLE_EQ(olr.ls[1].sAhead, 25);
    ASSERT_EQ(Traffic_OLR_Update(r.road, route, 60, 40, 60, 30, 45, 1, 2, &olr, &next), 0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
    ASSERT_EQ(next.n, 2);
    EXPECT_EQ(next.iEgo, 1);
    EXPECT_DOUBLE_EQ(next.coveredAhead, 50);
    EXPECT_EQ(next.endAhead, 1);
    EXPECT_DOUBLE_EQ(next.ls[0].sBehind, 20);
    EXPECT_DOUBLE_EQ(next.coveredBehind, 30);
    // Beyond the route's end there is no ego position.
    EXPECT_EQ(Traffic_OLR_Build(r.road, route, 130, 100, 10, 1, 1, &olr), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Smart Traffic Generator (Traffic Swarm): No start position of ego vehicle available"});
}

// On Ring a Virtual junction branches off link 2 towards link 6: the range follows no route over
// it (the swarm lays no traffic on such a junction), so a build on a route that takes the branch
// fails with the message and leaves no range; the route round the ring, which passes the branch
// by, builds.
TEST_F(SmartGenRangeTest, RouteOverAVirtualJunctionIsRefused)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    const int link2 = 120, virt = 346, ring = 523;
    ASSERT_EQ(RoadGetObjectType(road, virt), ROAD_OT_JUNCTION);
    // A lane of link 2 with a path onto the junction, that path and the lane it leads to.
    std::vector<int> over;
    int *ls = nullptr;
    const int nLs = RoadGetLaneSectionObjIds(road, link2, &ls);
    for (int k = 0; k < nLs && over.empty(); k++) {
        int *lanes = nullptr;
        const int n = RoadGetLaneObjIds(road, ls[k], 1, &lanes);
        for (int i = 0; i < n && over.empty(); i++) {
            const tRoadPath *p = RoadGetRoadPathByObjId(road, RoadLaneGetLanePathObjId(road, lanes[i]));
            for (int j = 0; p != nullptr && j < p->outList.count && over.empty(); j++) {
                const tRoadPath *x = p->outList.entries[j].path;
                if (x->rootObjId == virt && x->outList.count > 0)
                    over = {p->objId, x->objId, x->outList.entries[0].path->objId};
            }
        }
        std::free(lanes);
    }
    std::free(ls);
    ASSERT_EQ(over.size(), 3u);
    const int route = RoadAddRoute(road);
    const int dp = route >= 0 ? RoadRouteAddDrvPath(road, route) : -1;
    ASSERT_GE(dp, 0);
    for (int p : over) ASSERT_EQ(RoadAddPath2DrvPath(road, dp, p), 0);
    ASSERT_EQ(RoadRouteFinish(road, route), 0);

    EXPECT_EQ(Traffic_OLR_Build(road, route, 10, 100, 10, 1, 1, &olr), -1);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false),
              std::vector<std::string>{"Smart Traffic Generator (Traffic Swarm): Ego vehicle route over virtual junction not supported"});
    EXPECT_EQ(olr.n, 0);
    EXPECT_EQ(Traffic_OLR_Build(road, ring, 10, 100, 10, 1, 1, &olr), 0);
    EXPECT_GT(olr.n, 0);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false), std::vector<std::string>{});
    Delete_TrafficSwarm_OLR(&olr);
    RoadDelete(road);
}

} // namespace
