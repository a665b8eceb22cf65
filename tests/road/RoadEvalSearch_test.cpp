// Road evaluation, finding the road: a handle moving millimetres per query stays on its cached
// link, a cold handle finds its link through the look-up grid, stacked links are told apart by
// the query's z with the preference for positions inside the lane borders, a start object
// confines the search, points off the road and points that are no numbers are not found (the
// result untouched, a message only with a prefix), the checks answer in their order, and no
// query allocates.
#include "road/eval/RoadEval.h"

#include "road/eval/RoadEval_Internal.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/eval/RoadLookUp.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/core/RoadMemory.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/road/RoadEvalFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

class RoadEvalSearchTest : public RoadEvalTest {
  protected:
    // A straight link with one lane of 3.5 m each side (a roadside lane of 1 m too when asked).
    int straight(double x0, double y0, double z, double heading, double length, bool roadside = false)
    {
        const int id = link(x0, y0, z, heading);
        segment(id, RST_Straight, length);
        const int ls = RoadAddLaneSection(road, id, std::data({tRoadLaneSection{0}}));
        tRoadLane a{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr}, rs{1, 1, RNI_Linear, ROAD_LANE_ROADSIDE, {0, 0, 0}, 0, nullptr};
        for (int side = 0; side < 2; side++) {
            EXPECT_GE(RoadAddLane(road, ls, side, &a, -1), 0);
            if (roadside) {
                EXPECT_GE(RoadAddLane(road, ls, side, &rs, -1), 0);
            }
        }
        return id;
    }
    int linkAt(tRoadEvalHdl h, double x, double y, double z, int *rc = nullptr)
    {
        const tRoadGeoEvalIn in{x, y, z, 1, 0};
        tRoadGeoEvalExtRes r;
        const int c = RoadGeoEvalExt(h, nullptr, &in, &r);
        if (rc) *rc = c;
        return c == 0 ? r.LinkObjId : -99;
    }
    int searches(tRoadEvalHdl h)
    {
        tRoadEvalStat st{};
        EXPECT_EQ(RoadEvalGetStat(h, &st), 0);
        return st.nGlobalSearches;
    }
};

TEST_F(RoadEvalSearchTest, MillimetreStepsStayOnTheCachedLinkAndAColdHandleUsesTheGrid)
{
    // A curved link of 400 m and a grid of 24 straight links around it.
    const int curved = link(0, 0, 0, 0);
    segment(curved, RST_Straight, 50);
    segment(curved, RST_TurnLeft, 200, 60);
    segment(curved, RST_Straight, 140);
    section(curved, 0, {3.5}, {3.5});
    std::vector<int> grid;
    for (int i = 0; i < 24; i++) grid.push_back(straight(-500 + 60.0 * (i % 6), -400 - 60.0 * (i / 6), 0, 0, 50));
    finish();
    EXPECT_GT(RoadGetBBCount(road), 24);
    tRoadEvalHdl h = handle();
    const int line = RoadGetLinkRefLineObjId(road, curved);
    for (int k = 0; k < 20000; k++) {
        const double st[2] = {10 + 0.003 * k, 1.0};
        double xy[2];
        ASSERT_EQ(RoadRefLineST2XY(road, line, st, xy, nullptr, 0), 0);
        tRoadGeoEvalIn in{xy[0], xy[1], 0, 1, 0};
        tRoadGeoEvalExtRes r;
        ASSERT_EQ(RoadGeoEvalExt(h, nullptr, &in, &r), 0) << k;
        ASSERT_NEAR(r.s, st[0], 1e-6);
        ASSERT_EQ(r.LinkObjId, curved);
    }
    EXPECT_EQ(searches(h), 1); // only the first query of the cold handle searched
    tRoadEvalStat st;
    RoadEvalGetStat(h, &st);
    EXPECT_EQ(st.nQueries, 20000);

    // Cold handles on each grid link: one search each, through the grid.
    for (size_t i = 0; i < grid.size(); i++) {
        tRoadEvalHdl c = handle();
        EXPECT_EQ(linkAt(c, -500 + 60.0 * (i % 6) + 20, -400 - 60.0 * (i / 6) - 2, 0), grid[i]);
        EXPECT_EQ(searches(c), 1);
        // From one link to the next the cache fails and the grid answers.
        const size_t j = (i + 1) % grid.size();
        EXPECT_EQ(linkAt(c, -500 + 60.0 * (j % 6) + 20, -400 - 60.0 * (j / 6) + 2, 0), grid[j]);
        EXPECT_EQ(searches(c), 2);
    }
}

// Two links crossing, one 6 m above the other: the one nearer to the point's z wins; a point
// outside a link's lane borders takes it only when it is more than 1 m nearer in z.
TEST_F(RoadEvalSearchTest, StackedLinksByHeight)
{
    const int low = straight(-100, 0, 0, 0, 200);
    const int high = straight(0, -100, 6, 90, 200, true);
    finish();
    tRoadEvalHdl h = handle();
    EXPECT_EQ(linkAt(h, 0, 0, 0.2), low);
    EXPECT_EQ(linkAt(handle(), 0, 0, 5.9), high);
    // At x = -4.2 the point lies on the high link's shoulder (outside its lane borders) and
    // inside the low link's: the high link wins only when more than 1 m nearer in z.
    const struct {
        double z;
        int want;
    } cases[] = {{2.5, low}, {3.25, low}, {3.4, low}, {3.6, high}, {3.75, high}, {5.5, high}};
    for (const auto &k : cases) {
        tRoadEvalHdl c = handle();
        EXPECT_EQ(linkAt(c, -4.2, 1, k.z), k.want) << k.z;
    }
    // The stack as the global evaluation sees it.
    tRoadGlobalEvalRes g;
    const tRoadGeoEvalIn top{0, 0, 7, 0, 0};
    ASSERT_EQ(RoadGlobalEval(road, &top, &g), 0);
    EXPECT_EQ(g.xyz[2], 6);
    EXPECT_EQ(g.Index, RoadLinkObjIdGetLinkId(road, high));
    EXPECT_EQ(g.onJunction, 0);
    EXPECT_EQ(g.nuv[2], 1);
}

// The cheap test that lets the search pass a reference-line piece: by hand on a straight piece
// of 10 m along x (a point before its start or beyond its end cannot have its foot point on
// it, one beside its middle or within the tolerance of an end can), never at the centre of an
// arc (every point of the arc is a foot point there); and on the pieces of a link of an arc of
// 60 m, a clothoid and a straight, for points up to 9 m beside the line and 40 m along it from
// the piece, it never passes a piece whose foot-point search succeeds, while it passes most of
// those whose search fails.
TEST_F(RoadEvalSearchTest, APieceIsPassedOnlyWhenItCannotHoldTheFootPoint)
{
    const double tol = 1e-5;
    tRoadSupportPoint2DPriv line{};
    line.xCoef = {0, 1, 0, 0}, line.yCoef = {0, 0, 0, 0}, line.length = 10;
    const struct {
        double x, y;
        bool passed;
    } cases[] = {{-0.5, 3, true}, {10.5, -3, true}, {5, 3, false}, {-1e-7, 2, false}, {10 + 1e-7, 2, false}, {-0.5, 1e3, true}};
    for (const auto &c : cases) {
        const double xy[2] = {c.x, c.y};
        EXPECT_EQ(roadSP2DPieceCannotHoldFoot(&line, tol, xy), c.passed) << c.x << " " << c.y;
    }
    const int id = link(0, 0, 0, 0);
    segment(id, RST_TurnLeft, 60, 90);
    segment(id, RST_ClothRight, 1000, 60, 80);
    segment(id, RST_Straight, 40);
    section(id, 0, {3.5}, {3.5});
    finish();
    const tRoadRefLinePriv *ref = roadLinkOf(road, id)->lt->refLine;
    tRoadSegmentPriv *g = nullptr;
    int passed = 0, failed = 0, pieces = 0;
    for (int k = roadRefLineGetSegAndSupP2DIdx(ref, 0, &g); g && k >= 0; k = roadRefLineGetNextSupP2D(ref, &g, k, 0)) {
        if (!g->curve || k >= roadSP2DCount(g->curve) - 1) continue;
        const tRoadSupportPoint2DPriv *pc = roadSP2DPoint(g->curve, k);
        pieces++;
        // The arc's centre, (0, 60): every point of the arc's pieces lies 60 m from it.
        if (g->kind == RST_TurnLeft) {
            const double centre[2] = {0, 60};
            EXPECT_FALSE(roadSP2DPieceCannotHoldFoot(pc, tol, centre));
        }
        // Points up to 9 m beside the line and 40 m along it from the piece (where the grid's
        // boxes of 50 m send the search).
        const double s0 = g->sStart + pc->s0;
        for (double sq = std::max(0.0, s0 - 40); sq <= std::min(ref->length, s0 + pc->length + 40); sq += 0.7)
            for (double t = -9; t <= 9; t += 1.1) {
                const double at[2] = {sq, t};
                double xy[2], st[2];
                ASSERT_EQ(RoadRefLineST2XY(road, RoadGetLinkRefLineObjId(road, id), at, xy, nullptr, 0), 0);
                const double x = xy[0], y = xy[1];
                const bool found = roadSupportPoint2DXY2ST(pc, 10, tol, nullptr, 0.5 * pc->length, xy, st) > 0;
                const bool pass = roadSP2DPieceCannotHoldFoot(pc, tol, xy);
                ASSERT_FALSE(pass && found) << k << " " << x << " " << y;
                failed += !found, passed += pass;
            }
    }
    EXPECT_GT(pieces, 10);
    EXPECT_GT(passed, failed * 9 / 10) << passed << " of " << failed;
}

TEST_F(RoadEvalSearchTest, AStartLinkIsNeverLeft)
{
    const int a = straight(0, 0, 0, 0, 100), b = straight(0, 50, 0, 0, 100);
    finish();
    tRoadEvalHdl h = handle();
    EXPECT_EQ(RoadSetRoadEvalObjId(h, a), 0);
    EXPECT_EQ(RoadGetRoadEvalObjId(h), a);
    EXPECT_EQ(linkAt(h, 30, 1, 0), a);
    int rc = 0;
    EXPECT_EQ(linkAt(h, 30, 51, 0, &rc), -99); // on b, but b is not a candidate
    EXPECT_EQ(rc, ROAD_ERR_NOT_FOUND);
    EXPECT_EQ(RoadSetRoadEvalObjId(h, RoadGetLinkLSObjId(road, a, 0)), -1);
    EXPECT_EQ(RoadSetRoadEvalObjId(h, -1), -1);
    EXPECT_EQ(RoadGetRoadEvalObjId(h), a);
    EXPECT_EQ(RoadSetRoadEvalObjId(h, b), 0);
    EXPECT_EQ(linkAt(h, 30, 51, 0), b);
}

TEST_F(RoadEvalSearchTest, OffTheRoadNothingIsFoundAndTheResultIsUntouched)
{
    straight(0, 0, 0, 0, 100);
    finish();
    tRoadEvalHdl h = handle();
    tRoadGeoEvalRes r, keep;
    std::memset(&r, 0x5a, sizeof r);
    keep = r;
    for (const tRoadGeoEvalIn &in : {tRoadGeoEvalIn{50, 30, 0, 1, 0}, tRoadGeoEvalIn{500, 0, 0, 1, 0},
                                     tRoadGeoEvalIn{NAN, 0, 0, 1, 0}, tRoadGeoEvalIn{50, INFINITY, 0, 1, 0}}) {
        EXPECT_EQ(RoadGeoEval(h, nullptr, &in, &r), ROAD_ERR_NOT_FOUND);
        EXPECT_EQ(std::memcmp(&r, &keep, sizeof r), 0);
    }
    EXPECT_TRUE(Errors.empty()); // without a prefix nothing is said
    const tRoadGeoEvalIn off{50, 30, 1.5, 1, 0};
    EXPECT_EQ(RoadGeoEval(h, "Tire 2:", &off, &r), ROAD_ERR_NOT_FOUND);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0], "Tire 2: xyz (50.00 30.00 1.50) not found on Road");
    EXPECT_EQ(std::memcmp(&r, &keep, sizeof r), 0);
    // Back on the road the handle answers again.
    const tRoadGeoEvalIn on{50, 1, 0, 1, 0};
    EXPECT_EQ(RoadGeoEval(h, nullptr, &on, &r), 0);
}

// Handle, road and validity are checked in this order.
TEST_F(RoadEvalSearchTest, ChecksInTheirOrder)
{
    const tRoadGeoEvalIn in{50, 1, 0, 1, 0};
    tRoadGeoEvalRes r;
    tRoadGeoEvalExtRes x;
    EXPECT_EQ(RoadGeoEval(nullptr, nullptr, &in, &r), ROAD_ERR_NO_HANDLE);
    EXPECT_EQ(RoadGeoEvalExt(nullptr, nullptr, &in, &x), ROAD_ERR_NO_HANDLE);
    tRoadEvalHdl none = RoadNewRoadEval(nullptr, 1, 0x81, "no road");
    handles.push_back(none);
    EXPECT_EQ(RoadGeoEval(none, "x", &in, &r), ROAD_ERR_ROAD);
    EXPECT_STREQ(RoadEvalGetName(none), "no road");
    const int id = straight(0, 0, 0, 0, 100);
    tRoadEvalHdl h = handle();
    EXPECT_EQ(RoadGeoEval(h, "x", &in, &r), ROAD_ERR_NOT_VALID); // not finished yet
    finish();
    EXPECT_EQ(RoadGeoEval(h, "x", &in, &r), 0);
    EXPECT_EQ(RoadBuilderFinish(road), ROAD_FINISH_NOTHING);
    tRoadLink rec;
    ASSERT_EQ(RoadGetLink(road, id, &rec), 0);
    rec.friction = 0.5;
    ASSERT_EQ(RoadSetLink(road, id, &rec), 0);
    EXPECT_EQ(RoadGeoEval(h, "x", &in, &r), ROAD_ERR_NOT_VALID); // edited: not finished again
    finish();
    RoadResetRoadEval(h, road);
    ASSERT_EQ(RoadGeoEval(h, "x", &in, &r), 0);
    EXPECT_EQ(r.muFric, 0.5);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(RoadEvalSearchTest, FlagsAndToleranceOfTheHandle)
{
    straight(0, 0, 0, 0, 100);
    finish();
    EXPECT_EQ(handle(1, 0x800)->evalFlags, 0x7ff);
    EXPECT_EQ(handle(1, 0x400)->evalFlags, 0x607);
    EXPECT_EQ(handle(1, 0x400)->wantGrad, 1);
    tRoadEvalHdl h = handle(1, 0x80);
    EXPECT_EQ(h->wantGrad, 0);
    RoadResetMaskRoadEval(h, road, 1, 0x800);
    EXPECT_EQ(h->evalFlags, 0x800);
    EXPECT_EQ(h->linkTol, 1e-5);
    // The same x and y again: the smallest tolerance; a step of 1e-6 halves it.
    const tRoadGeoEvalIn a{20, 1, 0, 1, 0}, b{20 + 1e-6, 1, 0, 1, 0};
    tRoadGeoEvalRes r;
    ASSERT_EQ(RoadGeoEval(h, nullptr, &a, &r), 0);
    ASSERT_EQ(RoadGeoEval(h, nullptr, &a, &r), 0);
    EXPECT_EQ(h->linkTol, 1e-7);
    ASSERT_EQ(RoadGeoEval(h, nullptr, &b, &r), 0);
    EXPECT_NEAR(h->linkTol, 5e-7, 1e-15);
    EXPECT_EQ(RoadEvalGetStat(h, nullptr), -1);
    EXPECT_EQ(RoadEvalGetStat(nullptr, nullptr), -1);
}

// A tire's four queries per cycle, the searches across links and the misses: no allocation by
// the road's helpers (all refused for the time) nor by operator new.
TEST_F(RoadEvalSearchTest, NoQueryAllocates)
{
    const int a = straight(0, 0, 0, 0, 300);
    straight(300, 0, 0, 0, 300);
    section(a, 150, {3.5}, {3.5, 3.5});
    finish();
    tRoadEvalHdl tires[4] = {handle(1, 0x81), handle(1, 0x81), handle(1, 0x81), handle(1, 0x81)};
    tRoadEvalHdl ext = handle(1, 0x7ff);
    roadMemSetFailAfter(0);
    TestAllocs = 0;
    TestCountAllocs = true;
    int failures = 0;
    for (int k = 0; k < 4900; k++) { // the front tires 2.7 m ahead stay on the road
        const double x = 0.12 * k;
        for (int i = 0; i < 4; i++) {
            const tRoadGeoEvalIn in{x + (i < 2 ? 2.7 : 0), i % 2 ? -0.8 : 0.8, 0, 1, 0};
            tRoadGeoEvalRes r;
            failures += RoadGeoEval(tires[i], nullptr, &in, &r) != 0;
        }
        const tRoadGeoEvalIn in{x, 0.5, 0, 1, 0};
        tRoadGeoEvalExtRes r;
        tRoadLaneListExt lanes;
        failures += RoadGeoEvalExt(ext, nullptr, &in, &r) != 0;
        failures += RoadLaneEvalExt(ext, nullptr, &in, &lanes) != 0;
        const tRoadGeoEvalIn off{x, 40, 0, 1, 0};
        failures += RoadGeoEval(ext, nullptr, &off, nullptr) != ROAD_ERR_NOT_FOUND;
    }
    TestCountAllocs = false;
    roadMemSetFailAfter(-1);
    EXPECT_EQ(failures, 0);
    if (testAllocCountingWorks()) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
}

} // namespace
