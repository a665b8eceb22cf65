// Smart traffic generator, the ego along the range's chain: its point of interest evaluated on
// the ego route by the generator's own handle, the route section of the operating range that
// holds it (over a junction the section it enters), its link s and the distances the range
// covers ahead of and behind it, each against the road laid out by hand; and each way the
// tracking fails, with its message.
#include "traffic/TrafficSmartGen_Internal.h"

#include "core/rt/Log.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadRoute.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr const char *Pre = "Smart Traffic Generator (Traffic Swarm): ";

class SmartGenTrackTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::startCounted();
        gen.olr = &olr;
    }
    void TearDown() override
    {
        smartGen_EgoTrackDelete(&gen);
        Delete_TrafficSwarm_OLR(&olr);
        LogEmpty();
        LogCleanup();
        LogOutputHook = nullptr;
    }
    // The range built on route at route s s0 (ahead, behind), and the tracking started there.
    void start(tRoadInst *road, int route, double s0, double ahead, double behind)
    {
        ASSERT_EQ(Traffic_OLR_Build(road, route, s0, ahead, behind, 1, 1, &olr), 0);
        ASSERT_EQ(smartGen_EgoTrackNew(&gen, road, route, s0), 0);
        gen.track.iEl = olr.iEgo;
        gen.coveredAhead = olr.coveredAhead;
        gen.coveredBehind = olr.coveredBehind;
    }
    // One cycle with the ego's point at (x, y) on the plane of the test road, at 100 m/s with
    // steps of 0.1 s (a move of up to 11 m is no jump), after distance driven [m].
    int at(tRoadInst *road, double x, double y, double distance = 0)
    {
        tSmartGenEgoIn in{};
        in.poi[0] = x, in.poi[1] = y, in.poi[2] = tTestRoad::plane(x, y);
        in.v = 100, in.dT = 0.1, in.t = 1.0, in.distance = distance;
        return smartGen_EgoTrack(&gen, road, &in);
    }
    static std::vector<std::string> errors() { return LogCatch::take(LogKind_Err, false); }
    static std::vector<std::string> warnings() { return LogCatch::take(LogKind_Warn, false); }

    tTestRoad r;
    tTrafficSwarmOLR olr{};
    tSmartGenGlob gen{};
};

// The crossing's route eastbound: the west link from x -60 to -10 (link s = route s = x + 60),
// the crossing from route s 50 to 70, the east link from x 10 to 60 (link s = x - 10, route s =
// x + 60). Built at route s 20 for 100 ahead and 10 behind, the range takes the west link whole
// (the 20 m behind the ego are not cut, less than 25 m would stay) and the east link to its end
// (the route ends there): 80 m ahead, 20 m behind. Driving east on the route's lane (y -1.75) the
// ego's distances follow its link s; on the crossing it counts at the east link's entry (the
// crossing covers no distance); a move of 15 m is searched again from scratch and found alike.
TEST_F(SmartGenTrackTest, FollowsTheChainOverLinksAndAJunction)
{
    int C = -1;
    const int route = r.planeCrossingRoute(&C);
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    start(r.road, route, 20, 100, 10);
    ASSERT_EQ(olr.nRoute, 2);
    EXPECT_EQ(olr.ls[0].juncAhead, C);
    EXPECT_EQ(olr.ls[1].juncBehind, C);
    struct Case {
        double x;
        int iEl, onJunction;
        double sLink, ahead, behind;
    };
    for (const Case &c : {Case{-40, 0, 0, 20, 80, 20}, Case{-30, 0, 0, 30, 70, 30}, Case{-15, 0, 0, 45, 55, 45},
                          Case{-5, 1, 1, 0, 50, 50}, Case{5, 1, 1, 0, 50, 50}, Case{20, 1, 0, 10, 40, 60},
                          Case{30, 1, 0, 20, 30, 70}, Case{40, 1, 0, 30, 20, 80}, Case{50, 1, 0, 40, 10, 90}}) {
        SCOPED_TRACE(testing::Message() << "x " << c.x);
        ASSERT_EQ(at(r.road, c.x, -1.75), 0);
        EXPECT_NEAR(gen.lastS, c.x + 60, 1e-6);
        EXPECT_EQ(gen.track.iEl, c.iEl);
        EXPECT_EQ(gen.track.onJunction, c.onJunction);
        EXPECT_EQ(gen.track.juncObjId, c.onJunction ? C : -1);
        EXPECT_EQ(gen.track.lsObjId, c.onJunction ? -1 : olr.ls[c.iEl].lsObjId);
        EXPECT_NEAR(gen.track.sLink, c.sLink, 1e-6);
        EXPECT_NEAR(gen.coveredAhead, c.ahead, 1e-6);
        EXPECT_NEAR(gen.coveredBehind, c.behind, 1e-6);
    }
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(warnings(), std::vector<std::string>{});
}

// Each way the tracking fails. The range built at route s 110 (x 50 on the east link) for 5
// ahead and 10 behind holds the east link from link s 15 (25 m behind the ego, the least cut) to
// its end only: the west link's lane section is not in the chain, nor is the crossing, which the
// range does not reach. A route the road does not know, and a range without sections, fail too.
TEST_F(SmartGenTrackTest, EachFailureEndsTheStepWithItsMessage)
{
    const int route = r.planeCrossingRoute();
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    struct Case {
        const char *what;
        double x;
        int unknownRoute, emptyRange;
        std::string error;
    };
    for (const Case &c : {Case{"ego on a lane section outside the range", -30, 0, 0, "Current lane section not available"},
                          Case{"ego on a junction outside the range", 0, 0, 0, "Current junction not available"},
                          Case{"route the road does not know", 40, 1, 0, "Invalid route parameter"},
                          Case{"range without sections", 40, 0, 1, "Current link/junction not available"}}) {
        SCOPED_TRACE(c.what);
        start(r.road, route, 110, 5, 10);
        ASSERT_EQ(olr.nRoute, 1);
        EXPECT_DOUBLE_EQ(olr.ls[0].sBehind, 15);
        if (c.unknownRoute) gen.track.route = 4711;
        if (c.emptyRange) Delete_TrafficSwarm_OLR(&olr);
        EXPECT_EQ(at(r.road, c.x, -1.75), -1);
        EXPECT_EQ(errors(), std::vector<std::string>{Pre + c.error});
        smartGen_EgoTrackDelete(&gen);
    }
    // Inside the range the same start tracks.
    start(r.road, route, 110, 5, 10);
    EXPECT_EQ(at(r.road, 45, -1.75), 0);
    EXPECT_NEAR(gen.track.sLink, 35, 1e-6);
    EXPECT_NEAR(gen.coveredAhead, 15, 1e-6);
    EXPECT_NEAR(gen.coveredBehind, 20, 1e-6);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// An evaluation that fails (the point far off every road) is warned once, naming the route s it
// started from, and borne while the ego drives on: 9 m after the first failure the step still
// goes on, beyond 10 m it fails. Found again in time, the count starts anew.
TEST_F(SmartGenTrackTest, AFailingEvaluationIsBorneForTenMetres)
{
    const int route = r.planeCrossingRoute();
    ASSERT_GE(route, 0);
    ASSERT_EQ(r.finish(), 0);
    start(r.road, route, 20, 100, 10);
    ASSERT_EQ(at(r.road, -35, -1.75, 100), 0);
    EXPECT_EQ(at(r.road, 5000, 5000, 103), 0);
    EXPECT_EQ(gen.track.evalFailed, 1);
    EXPECT_EQ(warnings(), std::vector<std::string>{std::string(Pre) + "Road evaluation failed at sRoute 25.000"});
    EXPECT_EQ(at(r.road, 5000, 5000, 112), 0) << "9 m since the first failure";
    EXPECT_EQ(warnings(), std::vector<std::string>{}) << "warned once";
    EXPECT_EQ(errors(), std::vector<std::string>{});
    // Found again: the failure is over, a new one counts from where it begins.
    ASSERT_EQ(at(r.road, -32, -1.75, 112.5), 0);
    EXPECT_EQ(gen.track.evalFailed, 0);
    EXPECT_NEAR(gen.lastS, 28, 1e-6);
    EXPECT_EQ(at(r.road, 5000, 5000, 113), 0);
    EXPECT_EQ(at(r.road, 5000, 5000, 122), 0);
    EXPECT_EQ(at(r.road, 5000, 5000, 123.5), -1);
    EXPECT_EQ(errors(), std::vector<std::string>{std::string(Pre) + "Road evaluation error for too long"});
}

// On Ring the route round the ring is closed. A range built near its end reaches the end of the
// route (it does not run on over the start); once the ego has driven over the start of the loop
// the route s begins again, which is the lap, not a jump, and the range, holding nothing there,
// is asked to be built anew around the ego (no failure).
TEST_F(SmartGenTrackTest, ALapOfAClosedRouteAsksForTheRangeAnew)
{
    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    const int ring = 523;
    double loopStart = 0, loopLength = 0;
    ASSERT_EQ(RoadRouteObjClosed(road, ring, &loopStart, &loopLength), 1);
    const double len = RoadRouteObjGetLength(road, ring);
    ASSERT_GT(len, 400);
    // Points on the route's lane at route s.
    tRoadEvalHdl h = RoadNewRoadEval(road, 0, 0, nullptr);
    ASSERT_EQ(RoadEvalSetRouteByObjId(h, ring, 0), 0);
    auto point = [&](double s, double p[3]) {
        const tRoadRouteEvalIn q{s, 0, 0, 0, 0};
        tRoadRouteEvalRes res{};
        ASSERT_EQ(RoadRouteEval(h, "", 0, &q, &res), 0);
        for (int i = 0; i < 3; i++) p[i] = res.xyz[i];
    };
    start(road, ring, len - 60, 200, 50);
    ASSERT_EQ(olr.endAhead, 1);
    tSmartGenEgoIn in{};
    in.v = 20, in.dT = 0.1, in.t = 1.0;
    point(len - 5, in.poi);
    ASSERT_EQ(smartGen_EgoTrack(&gen, road, &in), 0);
    EXPECT_NEAR(gen.lastS, len - 5, 1e-3);
    EXPECT_EQ(gen.track.lapRebuild, 0);
    point(loopStart + 5, in.poi);
    EXPECT_EQ(smartGen_EgoTrack(&gen, road, &in), 0);
    EXPECT_NEAR(gen.lastS, loopStart + 5, 1e-3) << "the lap, not searched again";
    EXPECT_EQ(gen.track.lapRebuild, 1);
    EXPECT_EQ(errors(), std::vector<std::string>{});
    RoadDeleteRoadEval(h);
    smartGen_EgoTrackDelete(&gen);
    Delete_TrafficSwarm_OLR(&olr);
    RoadDelete(road);
}

} // namespace
