// The chain of paths of an object without a route. On the example road "Ring" (round the ring
// the inner right lane runs 33, 93, 153, 213, then 463 through the Standard crossing back to 33):
// passed paths into the history, the preview, the full chain, the cut rules compared with the
// route's own window; with the crossing's side links added, the choice among the three ways out
// of the southern side arm by their traffic weights, and its reproducibility. On a straight link
// built through the road API (an inner lane in two sections with lane changes to the outer
// lane): the side-branch rules of both modes, lanes that end, the stay option, zero weights.
#include "driver/env/RouteUtils.h"

#include "vehicle/records/DriverRecords.h"
#include "road/Road.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadRoute.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/road/RoadExampleCrossing.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

// A request with its own arrays.
struct Chain {
    int paths[RU_DynPathUpdMax]{};
    double len[RU_DynPathUpdMax]{}, exit[RU_DynPathUpdMax]{};
    int hist[3]{};
    double histLen[3]{}, histExit[3]{};
    tRU_DynPathUpdate req{};

    Chain(std::vector<int> ids, double s, int mode = 2, uint32_t seed = 1)
    {
        req.Preview = 200;
        req.Margin = 5;
        req.SkipVirtualJunc = 1;
        req.Mode = mode;
        req.CurPathObjId = -1;
        req.s = s;
        req.RandState = seed;
        req.HistMax = 3;
        req.HistPath = hist, req.HistLen = histLen, req.HistExit = histExit;
        req.nPathsMax = RU_DynPathUpdMax;
        req.Paths = paths, req.Len = len, req.Exit = exit;
        set(ids);
    }
    // The chain's used parts as the dynamic paths measure them.
    void set(std::vector<int> ids)
    {
        req.nPaths = int(ids.size());
        for (size_t k = 0; k < ids.size(); k++) {
            paths[k] = ids[k];
            EXPECT_EQ(RU_DynPath_GetLenRef(ids[k], k > 0 ? ids[k - 1] : -1, k + 1 < ids.size() ? ids[k + 1] : -1,
                                           nullptr, &exit[k], &len[k]),
                      0);
        }
    }
    std::vector<int> ids() const { return {paths, paths + req.nPaths}; }
    std::vector<int> history() const { return {hist, hist + req.nHist}; }
};

double lengthOf(int path)
{
    const tRoadPath *p = RoadGetRoadPathByObjId(Env.Road, path);
    return p ? p->length : -1;
}

class RingUpdateTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr, *savedRoad = nullptr;
    void SetUp() override
    {
        savedRoad = Env.Road;
        road = RoadNew();
        ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
        Env.Road = road;
    }
    void TearDown() override
    {
        RU_DeleteRouteList();
        Env.Road = savedRoad;
        RoadDelete(road);
    }
};

TEST_F(RingUpdateTest, RefusesWhatItCannotWorkOn)
{
    EXPECT_EQ(RU_UpdateDynPath(nullptr), -1);
    Chain c({213}, 10);
    c.req.nPaths = 0;
    EXPECT_EQ(RU_UpdateDynPath(&c.req), -1);
    for (int which = 0; which < 3; which++) {
        Chain d({213}, 10);
        (which == 0 ? (void)(d.req.Paths = nullptr) : which == 1 ? (void)(d.req.Len = nullptr) : (void)(d.req.Exit = nullptr));
        EXPECT_EQ(RU_UpdateDynPath(&d.req), -1) << which;
        EXPECT_EQ(d.req.nPaths, 1);
    }
}

// Passed paths leave the chain for the history, the most recent first; what no longer fits the
// history is forgotten; an object off its chain has passed all of it.
TEST_F(RingUpdateTest, PassedPathsGoToTheHistory)
{
    Chain c({213, 463, 33, 93}, 10, 0);
    const std::vector<double> lens(c.len, c.len + 4), exits(c.exit, c.exit + 4);
    struct Step {
        const char *what;
        int cur;
        std::vector<int> chain, history;
    };
    const std::vector<Step> steps = {
        {"position unknown", -1, {213, 463, 33, 93}, {}},
        {"still on the first path", 213, {213, 463, 33, 93}, {}},
        {"two paths on", 33, {33, 93}, {463, 213}},
        {"one more", 93, {93}, {33, 463, 213}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        c.req.CurPathObjId = s.cur;
        ASSERT_EQ(RU_UpdateDynPath(&c.req), 0);
        EXPECT_EQ(c.ids(), s.chain);
        EXPECT_EQ(c.history(), s.history);
    }
    // Lengths and exits went with their paths.
    EXPECT_EQ(c.histLen[0], lens[2]);
    EXPECT_EQ(c.histExit[0], exits[2]);
    EXPECT_EQ(c.histLen[2], lens[0]);
    EXPECT_EQ(c.histExit[2], exits[0]);
    EXPECT_EQ(c.len[0], lens[3]);

    // Full history: the oldest entry goes.
    c.set({153, 213});
    c.req.CurPathObjId = 213;
    ASSERT_EQ(RU_UpdateDynPath(&c.req), 0);
    EXPECT_EQ(c.history(), (std::vector<int>{153, 33, 463}));
    EXPECT_EQ(c.ids(), (std::vector<int>{213}));

    // Off the chain: nothing is left of it, and an empty chain is refused.
    c.req.CurPathObjId = 33;
    ASSERT_EQ(RU_UpdateDynPath(&c.req), 0);
    EXPECT_EQ(c.req.nPaths, 0);
    EXPECT_EQ(c.history(), (std::vector<int>{213, 153, 33}));
    EXPECT_EQ(RU_UpdateDynPath(&c.req), -1);

    // Without history arrays the paths are just dropped.
    Chain d({213, 463, 33}, 10, 0);
    d.req.HistMax = 0;
    d.req.CurPathObjId = 33;
    ASSERT_EQ(RU_UpdateDynPath(&d.req), 0);
    EXPECT_EQ(d.ids(), (std::vector<int>{33}));
    EXPECT_EQ(d.req.nHist, 0);
}

// On the first path the chain reaches exit - s ahead; it grows while that is short of the preview,
// which is at least 200 m. 213's successors are the crossing's path 463 (20 m) and then 33.
TEST_F(RingUpdateTest, PreviewFromTheObjectsPosition)
{
    const double L = lengthOf(213);
    ASSERT_GT(L, 260);
    struct Case {
        const char *what;
        double s, preview;
        std::vector<int> chain;
    };
    const std::vector<Case> cases = {
        {"250 m ahead cover 200 m", L - 250, 200, {213}},
        {"150 m ahead do not", L - 150, 200, {213, 463, 33}},
        {"a 50 m preview counts as 200 m", L - 150, 50, {213, 463, 33}},
        {"a longer preview is kept", L - 250, 300, {213, 463, 33}},
        {"no preview at all", L - 150, 0, {213, 463, 33}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Chain ch({213}, c.s);
        ch.req.Preview = c.preview;
        ASSERT_EQ(RU_UpdateDynPath(&ch.req), 0);
        EXPECT_EQ(ch.ids(), c.chain);
        EXPECT_EQ(ch.req.Preview, c.preview); // the request keeps what the caller asked
        // The appended paths are used whole.
        for (int k = 1; k < ch.req.nPaths; k++) {
            EXPECT_NEAR(ch.len[k], lengthOf(ch.paths[k]), 1e-9);
            EXPECT_NEAR(ch.exit[k], lengthOf(ch.paths[k]), 1e-9);
        }
    }
    // Mode 0 keeps the chain as it is.
    Chain still({213}, L - 150, 0);
    ASSERT_EQ(RU_UpdateDynPath(&still.req), 0);
    EXPECT_EQ(still.ids(), (std::vector<int>{213}));
}

// A long preview fills the chain to ten paths round the ring; a full chain is not extended, and
// a chain that dropped one path takes one more.
TEST_F(RingUpdateTest, ChainOfTenPaths)
{
    const std::vector<int> ten = {213, 463, 33, 93, 153, 213, 463, 33, 93, 153};
    Chain c({213}, 10);
    c.req.Preview = 1e5;
    ASSERT_EQ(RU_UpdateDynPath(&c.req), 0);
    EXPECT_EQ(c.ids(), ten);
    ASSERT_EQ(RU_UpdateDynPath(&c.req), 0);
    EXPECT_EQ(c.ids(), ten);
    c.req.CurPathObjId = 463;
    c.req.s = 5;
    ASSERT_EQ(RU_UpdateDynPath(&c.req), 0);
    EXPECT_EQ(c.ids(), (std::vector<int>{463, 33, 93, 153, 213, 463, 33, 93, 153, 213}));
    EXPECT_EQ(c.history(), (std::vector<int>{213}));

    // Nothing is allocated on the way.
    if (testAllocCountingWorks()) {
        Chain d({213}, 10);
        d.req.Preview = 1e5;
        TestAllocs = 0;
        TestCountAllocs = true;
        RU_UpdateDynPath(&d.req);
        TestCountAllocs = false;
        EXPECT_EQ(TestAllocs, 0);
    }
}

// With routing parameters the chain stops where the route's own window is cut: here both are
// worked out from the ring (10 m into 213, the crossing next; link 0 is longer than 30 m, and
// link 0 and 93 together are longer than 400 m), and the route window must agree.
TEST_F(RingUpdateTest, CutRulesOfRoutesApply)
{
    ASSERT_EQ(RU_PrepareRouteList(), 0);
    const int ring = RoadRouteGetObjIdByName(road, "Ring");
    const tRU_RouteInfo *ri = RU_RouteInfoByObjID(ring);
    ASSERT_NE(ri, nullptr);
    ASSERT_EQ(ri->Paths[3].PathObjId, 213);
    struct Case {
        const char *what;
        int nJunc;
        double distAfter;
        int corner;
        std::vector<int> chain;
    };
    const std::vector<Case> cases = {
        {"30 m behind the crossing", 1, 30, 0, {213, 463, 33}},
        {"link end after the passage", 1, 400, 0, {213, 463, 33}},
        {"two passages, 400 m", 2, 400, 0, {213, 463, 33, 93}},
        {"corner view: the crossing goes straight on", 2, 400, 1, {213, 463, 33, 93}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tRoutingExtendParam rp{c.nJunc, c.distAfter, c.corner, 70, 30};
        Chain ch({213}, 10);
        ch.req.Preview = 5000;
        ch.req.Routing = &rp;
        ASSERT_EQ(RU_UpdateDynPath(&ch.req), 0);
        EXPECT_EQ(ch.ids(), c.chain);

        tRU_Route2DynPath *h = RU_Route2DynPath_Create(ring, 10);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(RU_Route2DynPath_SetCfg_NumJunctionMax(h, c.nJunc), 0);
        ASSERT_EQ(RU_Route2DynPath_SetCfg_DistAfterFirstJunc(h, c.distAfter), 0);
        ASSERT_EQ(RU_Route2DynPath_SetCfg_CornerView(h, c.corner, 70, 30), 0);
        tRU_DynPathOut out{};
        ASSERT_EQ(RU_Route2DynPath_EvalForw(h, 10, 5000, ri->Paths[3].Start + 10, &out), 0);
        EXPECT_EQ(std::vector<int>(out.PathObjId, out.PathObjId + out.Count), c.chain);
        RU_Route2DynPath_Delete(h);
    }
}

// Link 120 passes the Virtual T: its paths branch off the ring's lane. Skipped, the chain stays
// on the lane; taken, some seeds lead onto the junction.
TEST_F(RingUpdateTest, VirtualJunctionsCanBeSkipped)
{
    auto onVirtual = [&](const Chain &c) {
        for (int id : c.ids())
            if (RoadGetRoadPathByObjId(road, id)->rootObjId == 346) return true;
        return false;
    };
    int virtualChains = 0;
    for (uint32_t seed = 1; seed <= 40; seed++) {
        for (int skip : {1, 0}) {
            Chain c({93}, 10, 2, seed);
            c.req.SkipVirtualJunc = skip;
            c.req.Preview = 1e5;
            ASSERT_EQ(RU_UpdateDynPath(&c.req), 0);
            if (skip) EXPECT_FALSE(onVirtual(c)) << seed;
            else virtualChains += onVirtual(c);
        }
    }
    EXPECT_GT(virtualChains, 0);
}

class CrossingUpdateTest : public RingUpdateTest {
  protected:
    int from = -1;                 // the inner right lane of the southern side arm 265
    std::vector<int> ways;         // its successors through the crossing
    void SetUp() override
    {
        RingUpdateTest::SetUp();
        addExampleCrossingSideLinks(road);
        from = 289;
        const tRoadPath *p = RoadGetRoadPathByObjId(road, from);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->rootObjId, 265);
        // Straight across, left and right into the main road.
        ASSERT_EQ(p->outList.count, 3);
        const double w[3] = {1, 3, 6};
        for (int i = 0; i < 3; i++) {
            const tRoadPath *q = p->outList.entries[i].path;
            ASSERT_EQ(q->rootObjId, ExampleCrossingId);
            ASSERT_GT(p->outList.entries[i].s, p->lengthRef - 1e-6);
            tRoadLanePath lp{};
            ASSERT_EQ(RoadGetLanePath(road, q->objId, &lp), 0);
            lp.trfWeight = w[i];
            ASSERT_EQ(RoadSetLanePath(road, q->objId, &lp), 0);
            ASSERT_EQ(q->trfWeight, w[i]);
            ways.push_back(q->objId);
        }
    }
};

// Over 10,000 extensions each way out is taken in the share of its weight (1 : 3 : 6), within 2 %.
TEST_F(CrossingUpdateTest, SuccessorsInTheRatioOfTheirWeights)
{
    std::map<int, int> taken;
    uint32_t state = 4711;
    const int N = 10000;
    for (int i = 0; i < N; i++) {
        Chain c({from}, 10, 2, state);
        ASSERT_EQ(RU_UpdateDynPath(&c.req), 0);
        ASSERT_GE(c.req.nPaths, 2);
        taken[c.paths[1]]++;
        state = c.req.RandState;
    }
    const double share[3] = {0.1, 0.3, 0.6};
    for (int i = 0; i < 3; i++) EXPECT_NEAR(double(taken[ways[i]]) / N, share[i], 0.02) << i;
    EXPECT_EQ(taken[ways[0]] + taken[ways[1]] + taken[ways[2]], N);
}

// The chain is a function of the seed: the same seed gives the same chains call by call, another
// seed other ones.
TEST_F(CrossingUpdateTest, SameSeedSameChain)
{
    auto run = [&](uint32_t seed) {
        std::vector<std::vector<int>> chains;
        uint32_t state = seed;
        for (int i = 0; i < 50; i++) {
            Chain c({from}, 10, 2, state);
            c.req.Preview = 1e4;
            EXPECT_EQ(RU_UpdateDynPath(&c.req), 0);
            chains.push_back(c.ids());
            state = c.req.RandState;
        }
        return chains;
    };
    const auto a = run(99), b = run(99), other = run(100);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
    // The chains do branch: more than one way out was taken.
    std::vector<int> firsts;
    for (const auto &c : a) firsts.push_back(c[1]);
    std::sort(firsts.begin(), firsts.end());
    EXPECT_GT(std::unique(firsts.begin(), firsts.end()) - firsts.begin(), 1);
}

// A 300 m straight link with one left lane and two right lanes, in two sections (A0, B0 to
// 100 m, A1, B1 after; A inner, B outer); the link's ends are free. Optional lane changes from
// A0 at xA0 and from A1 at xA1 to the outer lane, and inner lanes that narrow below the 2 m their
// paths need: A0 80 m in (3 m to 1.75 m over its 100 m), A1 80 m in (3 m to 0.5 m over 200 m).
struct SideRoad {
    bool narrowA0 = false, narrowA1 = false;
    double xA0 = -1, xA1 = -1;     // lane changes, -1 none
    double wChange = 1;            // their weights
    double wA0 = 10, wA1 = 10;     // the inner lanes' weights
};

class SideBranchTest : public RoadNetTest {
  protected:
    tRoadInst *savedRoad = nullptr;
    int A0 = -1, A1 = -1, B0 = -1, B1 = -1, changeA0 = -1, changeA1 = -1;
    void SetUp() override
    {
        RoadNetTest::SetUp();
        savedRoad = Env.Road;
    }
    void TearDown() override
    {
        Env.Road = savedRoad;
        RoadNetTest::TearDown();
    }
    void build(const SideRoad &r)
    {
        RoadDelete(road);
        road = RoadNew();
        Env.Road = road;
        const int link = straightLink(300);
        auto sec = [&](double s, double wStart, bool narrow, double wEnd) {
            tRoadLaneSection rec{s};
            const int ls = RoadAddLaneSection(road, link, &rec);
            const tRoadLane inner{wStart, narrow ? wEnd : wStart, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            const tRoadLane plain{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
            EXPECT_GE(RoadAddLane(road, ls, 1, &inner, -1), 0);
            EXPECT_GE(RoadAddLane(road, ls, 1, &plain, -1), 0);
            EXPECT_GE(RoadAddLane(road, ls, 0, &plain, -1), 0);
            return ls;
        };
        // Lane paths of the two sections join where their centres meet: A1 starts as wide as A0 ends.
        const int ls0 = sec(0, 3.0, r.narrowA0, 1.75), ls1 = sec(100, r.narrowA0 ? 1.75 : 3.0, r.narrowA1, 0.5);
        ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
        A0 = lanePathOfLS(ls0, 1, 0), B0 = lanePathOfLS(ls0, 1, 1);
        A1 = lanePathOfLS(ls1, 1, 0), B1 = lanePathOfLS(ls1, 1, 1);
        auto change = [&](int a, double x, int b) {
            tRoadConPath lc{x, x + 20, r.wChange, -1, -1, -1, -1, 0, 0, a, b, 0};
            const int id = RoadAddConPath(road, link, &lc);
            EXPECT_GE(id, 0) << lastMsg();
            return id;
        };
        changeA0 = r.xA0 >= 0 ? change(A0, r.xA0, B0) : -1;
        changeA1 = r.xA1 >= 0 ? change(A1, r.xA1, B1) : -1;
        for (auto [p, w] : {std::pair{A0, r.wA0}, std::pair{A1, r.wA1}}) {
            tRoadLanePath lp{};
            ASSERT_EQ(RoadGetLanePath(road, p, &lp), 0);
            lp.trfWeight = w;
            ASSERT_EQ(RoadSetLanePath(road, p, &lp), 0);
        }
        ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
        ASSERT_EQ(RU_GetNumSubseqPathAtEnd(RoadGetRoadPathByObjId(road, A0)), 1);
        if (r.narrowA0) {
            ASSERT_EQ(RU_CheckIfPathEndNonDriveSec(A0, nullptr), 1);
        }
    }
};

TEST_F(SideBranchTest, WhichWayTheChainGoes)
{
    enum Next { ToA1, ToChange, Nothing };
    struct Case {
        const char *what;
        SideRoad r;
        int mode, stayIn;
        Next next;
        int stayOut;
    };
    const double big = 1e9, tiny = 1e-9;
    const std::vector<Case> cases = {
        {"lanes: the lane goes on", {false, false, 60, -1}, 2, 0, ToA1, 0},
        {"lanes: A0 ends, the lane change is the way on", {true, false, 60, -1}, 2, 0, ToChange, 0},
        // The dead end 80 m into A1 lies 100 m from A0's lane change at 90 m (within its reach of
        // 100 - (100 - 90) = 90 m), but 120 m from the one at 60 m (beyond 60 m).
        {"lanes: a dead end ahead, within reach of the change", {false, true, 90, -1}, 2, 0, ToChange, 0},
        {"lanes: a dead end ahead, out of reach", {false, true, 60, -1}, 2, 0, ToA1, 0},
        {"lanes: a change too close ahead of the object", {true, false, 12, -1}, 2, 0, ToA1, 0},
        {"paths: staying weighs all", {false, false, 60, -1, tiny, big}, 1, 0, ToA1, 0},
        {"paths: the change weighs all", {false, false, 60, -1, big, tiny}, 1, 0, ToChange, 0},
        {"paths: having stayed, no side branch", {false, false, 60, -1, big, tiny}, 1, 1, ToA1, 0},
        {"paths: A0 ends, the change is the only way", {true, false, 60, -1, tiny, big}, 1, 0, ToChange, 0},
        {"no weights: no way on", {false, false, 60, -1, 0, 10, 0}, 2, 0, Nothing, 0},
        {"no weights, paths", {false, false, 60, -1, 0, 10, 0}, 1, 0, Nothing, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build(c.r);
        Chain ch({A0}, 10, c.mode, 3);
        ch.req.Stay = c.stayIn;
        ASSERT_EQ(RU_UpdateDynPath(&ch.req), 0);
        if (c.next == Nothing) {
            EXPECT_EQ(ch.ids(), (std::vector<int>{A0}));
            continue;
        }
        ASSERT_GE(ch.req.nPaths, 2);
        EXPECT_EQ(ch.paths[1], c.next == ToA1 ? A1 : changeA0);
        EXPECT_EQ(ch.req.Stay, c.stayOut);
        if (c.next == ToChange) {
            // A0's part of the chain ends where the lane change leaves it.
            EXPECT_NEAR(ch.exit[0], c.r.xA0, 1e-9);
            EXPECT_NEAR(ch.len[0], c.r.xA0, 1e-9);
            EXPECT_EQ(ch.paths[2], B0);
        }
    }
}

// On A1 a lane change at 50 m and nothing at the free end, 150 m further. Paths mode offers to
// stay (no junction ahead, the change more than 100 m before the end); staying leaves nothing to
// append and keeps the flag, which keeps the change away in the next cycles too.
TEST_F(SideBranchTest, StayingOnALaneWithoutSuccessor)
{
    build({false, false, -1, 50, 1e-9, 10, 1e9});
    Chain ch({A1}, 10, 1, 5);
    ASSERT_EQ(RU_UpdateDynPath(&ch.req), 0);
    EXPECT_EQ(ch.ids(), (std::vector<int>{A1}));
    EXPECT_EQ(ch.req.Stay, 1);
    ASSERT_EQ(RU_UpdateDynPath(&ch.req), 0);
    EXPECT_EQ(ch.ids(), (std::vector<int>{A1}));
    EXPECT_EQ(ch.req.Stay, 1);

    // Without the flag and with the change weighing all, the chain takes it.
    build({false, false, -1, 50, 1e9, 10, 1e-9});
    Chain take({A1}, 10, 1, 5);
    ASSERT_EQ(RU_UpdateDynPath(&take.req), 0);
    ASSERT_GE(take.req.nPaths, 2);
    EXPECT_EQ(take.paths[1], changeA1);
    EXPECT_EQ(take.req.Stay, 0);

    // In lanes mode a side branch is taken only where the lane ends: here nothing is appended.
    Chain lanes({A1}, 10, 2, 5);
    ASSERT_EQ(RU_UpdateDynPath(&lanes.req), 0);
    EXPECT_EQ(lanes.ids(), (std::vector<int>{A1}));
}

} // namespace
