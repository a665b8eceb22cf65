// Road paths through the public API on links of the library's own kinds: lane paths on an arc
// checked against the circle they must lie on, coordinates back and forth, connections across
// lane sections, the width criterion, lane-change connector paths (checks, offsets, cubic,
// widths, lists), user paths and their reversal, custom paths and the path queries.
#include "road/network/RoadConPath.h"
#include "road/network/RoadCustomPath.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/network/RoadUserPath.h"
#include "tests/common/LockCount_TestUtil.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;

class RoadPathTest : public RoadNetTest {
  protected:
    int segment(int link, int kind, double p0, double p1 = 0)
    {
        tRoadSegment seg{};
        seg.kind = kind;
        seg.p[0] = p0, seg.p[1] = p1;
        const int id = RoadAddSegment(road, link, &seg, -1);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    int lanePath(int ls, int side, int i = 0) { return lanePathOfLS(ls, side, i); }
    const tRoadPath *path(int id) { return RoadGetRoadPathByObjId(road, id); }
    void update() { ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg(); }
    bool hasMsg(const std::string &text) const
    {
        for (int i = 0; i < road->nMsg; i++)
            if (text == road->Msg[i].Text) return true;
        return false;
    }
    int msgCode(const std::string &text) const
    {
        for (int i = road->nMsg - 1; i >= 0; i--)
            if (text == road->Msg[i].Text) return road->Msg[i].Code;
        return 0;
    }
    // Path s -> x/y -> path s at a grid of s; the largest error.
    double roundTrip(int id)
    {
        double worst = 0;
        const double L = path(id)->length;
        for (double s = 0; s <= L + 1e-9; s += L / 17) {
            double xy[2], dir[2], back = -1;
            EXPECT_EQ(roadPathS2XY(road, id, s, 0, xy, dir, nullptr, nullptr), 0);
            EXPECT_EQ(roadPathXY2S(road, id, xy, 0, &back), 0) << s;
            worst = std::max(worst, std::fabs(back - s));
        }
        return worst;
    }
};

TEST_F(RoadPathTest, LanePathsOnAnArcLieOnTheirCircleAndCountTheReferenceLength)
{
    // A left turn of radius R and angle theta from the origin heading +x: centre (0, R).
    const double R = 100, theta = 60;
    tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int link = RoadAddLink(road, &rec);
    segment(link, RST_TurnLeft, R, theta);
    const int ls = section(link, 0, {3.5, 3.0}, {3.5});
    update();
    const double arc = R * theta * Pi / 180;
    // Left lanes run against the line (right-hand traffic), the right lane with it.
    struct {
        int side, index;
        double t;
        int dir;
    } cases[] = {{0, 0, 1.75, -1}, {0, 1, 3.5 + 1.5, -1}, {1, 0, -1.75, 1}};
    for (const auto &c : cases) {
        const int id = lanePath(ls, c.side, c.index);
        ASSERT_GE(id, 0);
        const tRoadPath *p = path(id);
        EXPECT_EQ(p->kind, ROAD_OT_LANEPATH);
        EXPECT_EQ(p->dirOnRef, c.dir);
        EXPECT_NEAR(p->lengthRef, arc, 1e-9);
        EXPECT_NEAR(p->length, arc, 1e-9);
        EXPECT_EQ(p->trfWeight, 10);
        for (double s = 0; s <= arc + 1e-9; s += arc / 8) {
            double xy[2], dir[2], t;
            ASSERT_EQ(roadPathS2XY(road, id, s, 0, xy, dir, &t, nullptr), 0);
            EXPECT_NEAR(t, c.t, 1e-12);
            // On the circle of radius R - t, as closely as the reference line's own cubic pieces
            // hold the arc (their deviation at the same reference s carries over exactly).
            const double sRef = c.dir == 1 ? s : arc - s;
            const double st[2] = {sRef, 0};
            double on[2], refDir[2];
            ASSERT_EQ(RoadRefLineST2XY(road, RoadGetLinkRefLineObjId(road, link), st, on, refDir, 0), 0);
            const double lineDev = std::hypot(on[0], on[1] - R) - R;
            EXPECT_LT(std::fabs(lineDev), 2e-4);
            EXPECT_NEAR(std::hypot(xy[0], xy[1] - R) - (R - c.t), lineDev, 1e-8) << s;
            // The direction of travel: the line's tangent, turned by the path's direction.
            EXPECT_NEAR(dir[0], c.dir * refDir[0], 1e-12);
            EXPECT_NEAR(dir[1], c.dir * refDir[1], 1e-12);
            const double phi = sRef / R;
            EXPECT_NEAR(dir[0], c.dir * std::cos(phi), 1e-4);
            EXPECT_NEAR(dir[1], c.dir * std::sin(phi), 1e-4);
        }
        EXPECT_LT(roundTrip(id), 1e-6);
        // Ends: the start is where travel begins.
        const double phi0 = c.dir == 1 ? 0 : theta * Pi / 180;
        EXPECT_NEAR(p->posStart[0], (R - c.t) * std::sin(phi0), 1e-8);
        EXPECT_NEAR(p->posStart[1], R - (R - c.t) * std::cos(phi0), 1e-8);
        // Path s from the end and reference s: the table of the two longitudinal references.
        double sRef;
        ASSERT_EQ(roadPathSPath2SRef(road, id, 30, 0, &sRef, nullptr), 0);
        EXPECT_NEAR(sRef, c.dir == 1 ? 30 : arc - 30, 1e-9);
        ASSERT_EQ(roadPathSPath2SRef(road, id, 30, 1, &sRef, nullptr), 0);
        EXPECT_NEAR(sRef, c.dir == 1 ? arc - 30 : 30, 1e-9);
        double back;
        ASSERT_EQ(roadPathSRef2SPath(road, id, sRef, 1, &back), 0);
        EXPECT_NEAR(back, 30, 1e-9);
        // Tolerance at the ends of the path.
        EXPECT_EQ(roadPathSPath2SRef(road, id, -1e-8, 0, &sRef, nullptr), 0);
        EXPECT_EQ(roadPathSPath2SRef(road, id, -1e-6, 0, &sRef, nullptr), -1);
        EXPECT_EQ(roadPathSPath2SRef(road, id, 1, 2, &sRef, nullptr), -1);
    }
    // A lateral offset along the left normal of travel.
    const int right = lanePath(ls, 1);
    double xy[2], dir[2];
    ASSERT_EQ(roadPathST2XY(road, right, 0, 0, 1.0, xy, dir), 0);
    EXPECT_NEAR(xy[0], 0, 1e-9);
    EXPECT_NEAR(xy[1], -0.75, 1e-9);
    EXPECT_NEAR(roadPathGetWidth(road, right, 5, 0), 3.5, 1e-12);
    EXPECT_EQ(roadPathGetWidth(road, 99999, 5, 1), 0);
    EXPECT_EQ(roadPathGetWidth(road, 99999, 5, 0), -1);
    // The public x/y to s snaps the point onto the path.
    double q[2] = {xy[0] + 0.3, xy[1] - 0.2};
    const double s = RoadPathXY2S(road, right, 0, q, dir, nullptr);
    EXPECT_NEAR(s, 0.3 * R / (R + 1.75), 0.01);
    double snapped[2];
    ASSERT_EQ(roadPathS2XY(road, right, s, 0, snapped, nullptr, nullptr, nullptr), 0);
    EXPECT_NEAR(q[0], snapped[0], 1e-9);
    EXPECT_NEAR(q[1], snapped[1], 1e-9);
}

// The path connections built while memory runs out, the stand-in allocator failing the n-th
// allocation of the update for every n up to what the whole update takes: the update fails with
// the road's error saying why (which fails the road's read), or it builds every connection;
// never a crash, never a road whose paths lack connections without a word.
TEST_F(RoadPathTest, PathConnectionsWithoutMemoryFailTheUpdateSayingSo)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the sanitizer's allocator is in charge: no stand-in allocator";
    const int link = straightLink(100);
    const int ls1 = section(link, 0, {3.5}, {3.5, 3.5});
    const int ls2 = section(link, 40, {3.5}, {3.5, 3.5});
    update();
    const int a = lanePath(ls1, 1, 0), b = lanePath(ls2, 1, 0), la = lanePath(ls1, 0), lb = lanePath(ls2, 0);
    auto joined = [&] {
        return path(a)->outList.count == 1 && path(a)->outList.entries[0].path == path(b) &&
               path(b)->inList.count == 1 && path(lb)->outList.count == 1 &&
               path(lb)->outList.entries[0].path == path(la);
    };
    ASSERT_TRUE(joined());
    const char *said = "Builder update - the path connections could not be built: out of memory";
    int failed = 0;
    for (long n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        RoadClearMessageBuffer(road, ROAD_MSG_ERROR);
        lockCountBegin(nullptr);
        lockCountFailAllocAt(n);
        const int rc = roadUpdatePathIOLists(road);
        const long allocs = lockCountEnd().Allocs;
        if (rc == ROAD_ERR_MEMORY) {
            ++failed;
            EXPECT_TRUE(hasMsg(said)) << lastMsg();
            EXPECT_EQ(msgCode(said), ROAD_ERR_MEMORY);
            ASSERT_EQ(roadUpdatePathIOLists(road), 0) << "built again with memory";
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_FALSE(hasMsg(said));
        }
        EXPECT_TRUE(joined());
        if (n >= allocs) break; // no allocation failed: every one was tried
    }
    EXPECT_GT(failed, 0);
}

TEST_F(RoadPathTest, LanePathsJoinAcrossLaneSectionsAndKnowTheirNeighbours)
{
    const int link = straightLink(100);
    const int ls1 = section(link, 0, {3.5}, {3.5, 3.5});
    const int ls2 = section(link, 40, {3.5}, {3.5, 3.5});
    update();
    const int a = lanePath(ls1, 1, 0), b = lanePath(ls2, 1, 0), c = lanePath(ls1, 1, 1), d = lanePath(ls2, 1, 1);
    const int la = lanePath(ls1, 0), lb = lanePath(ls2, 0);
    EXPECT_NEAR(path(a)->length, 40, 1e-9);
    EXPECT_NEAR(path(b)->length, 60, 1e-9);
    // Each right lane continues into the same lane of the next section, and only that.
    for (auto [from, to] : {std::pair{a, b}, {c, d}}) {
        ASSERT_EQ(path(from)->outList.count, 1);
        EXPECT_EQ(path(from)->outList.entries[0].path, path(to));
        EXPECT_NEAR(path(from)->outList.entries[0].s, path(from)->length, 1e-12);
        ASSERT_EQ(path(to)->inList.count, 1);
        EXPECT_EQ(path(to)->inList.entries[0].path, path(from));
        EXPECT_EQ(path(to)->inList.entries[0].s, 0);
    }
    // The left lane runs against the line: from the second section into the first.
    ASSERT_EQ(path(lb)->outList.count, 1);
    EXPECT_EQ(path(lb)->outList.entries[0].path, path(la));
    EXPECT_EQ(roadLanePathGetSubsequentLanePath(road, a), b);
    EXPECT_EQ(roadLanePathGetPreviousLanePath(road, b), a);
    EXPECT_EQ(roadLanePathGetPreviousLanePath(road, a), -1);
    // Against the line the neighbours follow the direction of travel: the left lane of the
    // second section leads into that of the first, and nothing leads into it.
    EXPECT_EQ(roadLanePathGetPreviousLanePath(road, la), lb);
    EXPECT_EQ(roadLanePathGetSubsequentLanePath(road, lb), la);
    EXPECT_EQ(roadLanePathGetPreviousLanePath(road, lb), -1);
    EXPECT_EQ(roadLanePathGetSubsequentLanePath(road, la), -1);
    // Right-hand traffic on the right side: the inner lane is on the left of the outer one.
    EXPECT_EQ(path(a)->rightPath, path(c));
    EXPECT_EQ(path(c)->leftPath, path(a));
    EXPECT_EQ(path(a)->leftPath, nullptr);
    // Possible out paths through the public query; running the task again changes nothing.
    int *ids = nullptr;
    double *sv = nullptr;
    ASSERT_EQ(RoadPathGetPossibleOutPaths(road, a, &ids, &sv), 1);
    EXPECT_EQ(ids[0], b);
    free(ids), free(sv);
    roadUpdatePathIOLists(road);
    EXPECT_EQ(path(a)->outList.count, 1);
    EXPECT_EQ(path(b)->inList.count, 1);
    // The path queries by parent: lane section by lane section, side 0 before side 1.
    ASSERT_EQ(RoadGetPathObjIds(road, link, -1, &ids), 6);
    EXPECT_EQ(std::vector<int>(ids, ids + 6), (std::vector<int>{la, a, c, lb, b, d}));
    free(ids);
    EXPECT_EQ(RoadGetPathObjIds(road, -1, ROAD_OT_PATHWAY, &ids), 0);
    EXPECT_EQ(RoadPathGetPathObjIdsFromParent(road, -1, ROAD_PATHSEL_LANE, &ids), 6);
    free(ids);
    EXPECT_EQ(RoadGetPathObjIds(road, ls1, -1, &ids), ROAD_ERR_OBJID);
    // Distances to the link's ends along the path, and no junction ahead on a free link.
    double back, ahead;
    ASSERT_EQ(RoadPathGetDistances(road, b, 10, &back, &ahead), 0);
    EXPECT_NEAR(back, 50, 1e-9);
    EXPECT_NEAR(ahead, 50, 1e-9);
    ASSERT_EQ(RoadPathGetDistances(road, la, 10, &back, &ahead), 0);
    EXPECT_NEAR(back, 70, 1e-9);
    EXPECT_NEAR(ahead, 30, 1e-9);
    EXPECT_EQ(RoadPathGetNextJunction(road, a), -1);
    tRoadPathLinkInfo li;
    ASSERT_EQ(roadPathGetLinkInfo(road, b, &li), 0);
    EXPECT_EQ(li.alongRef, 1);
    EXPECT_NEAR(li.startGap, -40, 1e-9);
    EXPECT_NEAR(li.endGap, 60, 1e-9);
    EXPECT_EQ(li.linkInfo.LinkId, link);
}

TEST_F(RoadPathTest, TheWidthCriterionSwitchesWhereTheLaneCrossesItsThreshold)
{
    const int link = straightLink(30);
    tRoadLaneSection s0{0};
    const int ls = RoadAddLaneSection(road, link, &s0);
    // Kind 0 (driving) narrowing 3 -> 1 m: wide enough up to the 2 m point, at 5 m.
    tRoadLane narrowing{3, 1, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    tRoadLane constant{3, 3, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    tRoadLane widening{0.1, 1, RNI_Linear, 4, {0, 0, 0}, 0, nullptr}; // kind 4: at most 0.25
    ASSERT_GE(RoadAddLane(road, ls, 1, &constant, -1), 0);
    ASSERT_GE(RoadAddLane(road, ls, 1, &narrowing, -1), 0);
    ASSERT_GE(RoadAddLane(road, ls, 1, &widening, -1), 0);
    section(link, 10, {}, {3, 1, 1});
    update();
    const tRoadPath *c = path(lanePath(ls, 1, 0)), *n = path(lanePath(ls, 1, 1)), *w = path(lanePath(ls, 1, 2));
    EXPECT_EQ(c->widthOkAtStart, 1);
    EXPECT_EQ(c->nWidthSwitch, 0);
    EXPECT_EQ(n->widthOkAtStart, 1);
    ASSERT_EQ(n->nWidthSwitch, 1);
    EXPECT_NEAR(n->widthSwitchS[0], 5.2, 1e-9); // the first sample on the 0.2 m grid past 5 m
    EXPECT_EQ(w->widthOkAtStart, 1);
    ASSERT_EQ(w->nWidthSwitch, 1);
    // The width at s = 0.1 + 0.09 s exceeds 0.25 past 1.67 m.
    EXPECT_NEAR(w->widthSwitchS[0], 1.8, 1e-9);
    // Density outside 0..1 is kept as not set.
    tRoadLanePath lp;
    ASSERT_EQ(RoadGetLanePath(road, c->objId, &lp), 0);
    EXPECT_EQ(lp.widthThreshold, 2.0);
    lp.trfDensity = 1.5;
    lp.trfCarRatio = 0.25;
    ASSERT_EQ(RoadSetLanePath(road, c->objId, &lp), 0);
    ASSERT_EQ(RoadGetLanePath(road, c->objId, &lp), 0);
    EXPECT_EQ(lp.trfDensity, -1);
    EXPECT_EQ(lp.trfCarRatio, 0.25);
    EXPECT_EQ(RoadPathGetTrfDensity(road, c->objId), -1);
    // A lane has one lane path: another wanted id is refused, the same one replaces the record.
    const int roadside = roadLaneSectionEnsureOuterLaneIsRoadSide(road, ls, 1);
    update();
    int *lanes = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(road, ls, 1, &lanes), 4);
    EXPECT_EQ(lanes[3], roadside);
    lp.trfWeight = 3;
    EXPECT_EQ(roadAddLanePath(road, lanes[0], &lp, c->objId + 1000), -1);
    EXPECT_EQ(roadAddLanePath(road, lanes[0], &lp, -1), c->objId);
    EXPECT_EQ(c->trfWeight, 3);
    EXPECT_EQ(RoadLaneGetLanePathObjId(road, lanes[3]), -1); // roadside lanes have none
    free(lanes);
}

class RoadConPathTest : public RoadPathTest {
  protected:
    int link = -1, ls = -1, inner = -1, outer = -1, left = -1;
    void SetUp() override
    {
        RoadPathTest::SetUp();
        link = straightLink(100);
        ls = section(link, 0, {3.5}, {3.5, 3.5});
        update();
        inner = lanePath(ls, 1, 0), outer = lanePath(ls, 1, 1), left = lanePath(ls, 0);
    }
    tRoadConPath change(int from, int to, double s0, double s1)
    {
        return tRoadConPath{s0, s1, 1.0, -1, -1, -1, -1, 0, 1, from, to, 31};
    }
};

// Width nodes are taken by connector paths through a junction only: a lane change refuses one.
TEST_F(RoadConPathTest, ALaneChangeTakesNoWidthNode)
{
    tRoadConPath r = change(inner, outer, 20, 30);
    const int cp = RoadAddConPath(road, link, &r);
    ASSERT_GE(cp, 0) << lastMsg();
    tRoadNode1D n{10, 3, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, 0, RNI_Linear};
    EXPECT_EQ(RoadAddNode1D(road, cp, &n), -1);
    EXPECT_EQ(lastMsg(), "Adding path width (object " + std::to_string(cp) + ") - invalid parent (object " +
                             std::to_string(link) + ")");
    // Its width stays that of the lanes it joins.
    update();
    EXPECT_NEAR(roadPathGetWidth(road, cp, 10, 0), 3.5, 1e-9);
}

TEST_F(RoadConPathTest, ALaneChangeRunsACubicBetweenItsPathsAndJoinsTheirLists)
{
    tRoadConPath r = change(inner, outer, 20, 30);
    const int cp = RoadAddConPath(road, link, &r);
    ASSERT_GE(cp, 0) << lastMsg();
    update();
    const tRoadPath *p = path(cp);
    ASSERT_TRUE(roadObjIdIsValid(road, cp));
    // From s 20 on the inner lane to 30 m before the outer lane's end: 50 m along the line.
    EXPECT_NEAR(p->lengthRef, 50, 1e-9);
    EXPECT_NEAR(p->length, 50, 1e-9);
    EXPECT_EQ(p->dirOnRef, 1);
    EXPECT_NEAR(p->posStart[0], 20, 1e-9);
    EXPECT_NEAR(p->posStart[1], -1.75, 1e-9);
    EXPECT_NEAR(p->posEnd[0], 70, 1e-9);
    EXPECT_NEAR(p->posEnd[1], -5.25, 1e-9);
    // The Hermite cubic between two parallel lanes: the midpoint halfway, no slope at the ends.
    double xy[2], dir[2], t, dt;
    ASSERT_EQ(roadPathS2XY(road, cp, 25, 0, xy, dir, &t, &dt), 0);
    EXPECT_NEAR(t, -3.5, 1e-9);
    EXPECT_NEAR(dt, -3.5 * 1.5 / 50, 1e-9);
    ASSERT_EQ(roadPathS2XY(road, cp, 0, 0, xy, dir, &t, &dt), 0);
    EXPECT_NEAR(dt, 0, 1e-12);
    EXPECT_LT(roundTrip(cp), 1e-6);
    // Widths from the joined lanes.
    EXPECT_NEAR(roadPathGetWidth(road, cp, 0, 0), 3.5, 1e-9);
    EXPECT_NEAR(roadPathGetWidth(road, cp, 50, 0), 3.5, 1e-9);
    // Lists: the inner lane leaves into it at 20, the outer lane is entered at 70.
    double s;
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, cp, &path(inner)->outList, &s), 1);
    EXPECT_NEAR(s, 20, 1e-12);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, cp, &path(outer)->inList, &s), 1);
    EXPECT_NEAR(s, 70, 1e-12);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, outer, &p->outList, &s), 1);
    EXPECT_NEAR(s, 50, 1e-12);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, inner, &p->inList, &s), 1);
    EXPECT_EQ(s, 0);
    // The same join asked for again is the same path; a change to another lane is another.
    EXPECT_EQ(RoadAddConPath(road, link, &r), cp);
    EXPECT_EQ(roadConPathPathExists(road, link, inner, outer), cp);
    EXPECT_EQ(roadConPathPathExists(road, link, outer, inner), -1);
    // The public record round trip.
    tRoadConPath got;
    ASSERT_EQ(RoadGetConPath(road, cp, &got), 0);
    EXPECT_EQ(got.sStart, 20);
    EXPECT_EQ(got.startPathObjId, inner);
    EXPECT_EQ(got.auxInt, 31);
    // Deleting a lane path deletes the connector paths that join it.
    int *lanes = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(road, ls, 1, &lanes), 2);
    ASSERT_EQ(RoadDeleteLane(road, lanes[1]), 0);
    free(lanes);
    EXPECT_FALSE(roadIsValidObjId(road, cp));
    EXPECT_FALSE(roadIsValidObjId(road, outer));
    update();
    EXPECT_EQ(path(inner)->outList.count, 0);
}

TEST_F(RoadConPathTest, TheChecksRefuseOrAdjustWhatCannotBeJoined)
{
    // Offsets closer than 0.5 m to a path's start or end are moved there, with a warning.
    tRoadConPath r = change(inner, outer, 0.2, 99.9);
    const int cp = RoadAddConPath(road, link, &r);
    ASSERT_GE(cp, 0);
    EXPECT_EQ(r.sStart, 0.5);
    EXPECT_EQ(r.sEnd, 99.5);
    EXPECT_TRUE(hasMsg("Adding connector path - start offset adjusted from '0.2' to '0.5'"));
    EXPECT_TRUE(hasMsg("Adding connector path - end offset adjusted from '99.9' to 99.5"));
    EXPECT_EQ(msgCode("Adding connector path - end offset adjusted from '99.9' to 99.5"), -2);
    // Paths of opposite directions, a path that is not one, a missing path.
    struct {
        tRoadConPath r;
        const char *msg;
    } refused[] = {
        {change(inner, left, 10, 10), "Adding connector path - paths to be connected must have the same direction"},
        {change(inner, ls, 10, 10), "Adding connector path - invalid end path type '100'"},
        {change(99999, outer, 10, 10), "Adding connector path - invalid start path (object 99999)"},
    };
    for (auto &c : refused) {
        EXPECT_EQ(RoadAddConPath(road, link, &c.r), -1);
        EXPECT_EQ(lastMsg(), c.msg);
        EXPECT_EQ(lastCode(), -23);
    }
    // Paths of another link cannot be joined under this one.
    const int other = straightLink(50, 0, 0, 200);
    const int ols = section(other, 0, {}, {3.5});
    update();
    tRoadConPath x = change(inner, lanePath(ols, 1), 10, 10);
    EXPECT_EQ(RoadAddConPath(road, link, &x), -1);
    EXPECT_EQ(lastMsg(), "Adding connector path - paths to be connected must belong to the same root object");
    // A set with bad paths is refused with -10 and the path keeps its record.
    tRoadConPath bad = change(inner, left, 10, 10);
    EXPECT_EQ(RoadSetConPath(road, cp, &bad), -10);
    EXPECT_EQ(lastMsg(), "Setting (object " + std::to_string(cp) + ") connector path - paths to be connected must have the same direction");
    tRoadConPath got;
    ASSERT_EQ(RoadGetConPath(road, cp, &got), 0);
    EXPECT_EQ(got.endPathObjId, outer);
}

TEST_F(RoadPathTest, UserPathsFollowTheirNodesWidthsAndTheLinksReversal)
{
    const int link = straightLink(100);
    const int ls = section(link, 0, {3.5}, {3.5, 3.5});
    update();
    tRoadUserPath rec{5, -1, 3, -1, -1, 1};
    const int up = RoadAddUserPath(road, link, &rec);
    ASSERT_GE(up, 0);
    tRoadUserPath got;
    ASSERT_EQ(RoadGetUserPath(road, up, &got), 0);
    EXPECT_EQ(got.widthStart, -1);
    EXPECT_EQ(got.widthEnd, -1); // -1 at the start stands for both ends
    // One node: no path yet.
    tRoadPathSTNode n0{10, -1.75, ROAD_UNSET_VALUE, RLR_Node0, link};
    tRoadPathSTNode n1{60, -5.25, ROAD_UNSET_VALUE, RLR_Node0, link};
    ASSERT_GE(RoadAddPathSTNode(road, up, &n0), 0) << lastMsg();
    update();
    EXPECT_FALSE(roadObjIdIsValid(road, up));
    EXPECT_EQ(path(up)->length, 0);
    ASSERT_GE(RoadAddPathSTNode(road, up, &n1), 0);
    update();
    ASSERT_TRUE(roadObjIdIsValid(road, up));
    const tRoadPath *p = path(up);
    EXPECT_NEAR(p->length, 50, 1e-9);
    EXPECT_NEAR(p->posStart[0], 10, 1e-9);
    EXPECT_NEAR(p->posStart[1], -1.75, 1e-9);
    EXPECT_NEAR(p->posEnd[1], -5.25, 1e-9);
    EXPECT_LT(roundTrip(up), 1e-6);
    // The lane widths under the first and last node.
    EXPECT_NEAR(roadPathGetWidth(road, up, 0, 0), 3.5, 1e-9);
    // It leaves the inner lane at 10 and joins the outer one at 60.
    const int inner = lanePath(ls, 1, 0), outer = lanePath(ls, 1, 1);
    double s;
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, up, &path(inner)->outList, &s), 1);
    EXPECT_NEAR(s, 10, 1e-6);
    EXPECT_EQ(roadPathIsInRoadPathIOList(road, up, &path(outer)->inList, &s), 1);
    EXPECT_NEAR(s, 60, 1e-6);
    // Widths on input: -0.5 is stored as 0; direction 0 runs against the line.
    tRoadUserPath r2{5, -0.5, 2, -1, -1, 0};
    ASSERT_EQ(RoadSetUserPath(road, up, &r2), 0);
    ASSERT_EQ(RoadGetUserPath(road, up, &got), 0);
    EXPECT_EQ(got.widthStart, 0);
    EXPECT_EQ(got.widthEnd, 2);
    update();
    EXPECT_EQ(p->dirOnRef, -1);
    EXPECT_NEAR(p->posStart[0], 60, 1e-9);
    EXPECT_NEAR(roadPathGetWidth(road, up, p->length, 0), 2, 1e-9);
    ASSERT_EQ(RoadSetUserPath(road, up, &rec), 0);
    update();
    // Reversing the link turns the path with it; twice restores it.
    const double x0 = p->posStart[0], y0 = p->posStart[1];
    ASSERT_EQ(RoadLinkReverse(road, link), 0);
    update();
    EXPECT_EQ(p->dirOnRef, -1);
    EXPECT_NEAR(p->posStart[0], x0, 1e-9);
    EXPECT_NEAR(p->posStart[1], y0, 1e-9);
    ASSERT_EQ(RoadLinkReverse(road, link), 0);
    update();
    EXPECT_EQ(p->dirOnRef, 1);
    EXPECT_NEAR(p->posStart[0], x0, 1e-9);
    // Removing a node that leaves one deletes the path.
    int *kids = nullptr;
    ASSERT_EQ(RoadGetAllChildObjIds(road, up, &kids), 2);
    RoadDeletePathSTNode(road, kids[1]);
    free(kids);
    EXPECT_FALSE(roadIsValidObjId(road, up));
    update();
    EXPECT_EQ(path(inner)->outList.count, 0);
}

TEST_F(RoadPathTest, CustomPathsTakeTheirLineAndWidthProfiles)
{
    tRoadCustomPath rec{0.5, 1, 2, 7};
    const int cp = RoadAddCustomPath(road, &rec);
    ASSERT_GE(cp, 0);
    const int line = RoadCustomPathGetRefLine(road, cp);
    ASSERT_GE(line, 0);
    // Its line: one point list of absolute points.
    const auto points = [&](int onLine) {
        tRoadSegment pl{};
        pl.kind = RST_PointList;
        pl.p[2] = 1;
        const int seg = RoadAddSegment(road, onLine, &pl, -1);
        ASSERT_GE(seg, 0) << lastMsg();
        const tRoadSupportPoint2D pts[] = {{0, 0, 0, 0, 0, 100, ROAD_UNDEF, ROAD_UNDEF},
                                           {30, 0, 0, 0, 0, 100, ROAD_UNDEF, ROAD_UNDEF},
                                           {40, 10, 0, 0, 0, 100, ROAD_UNDEF, ROAD_UNDEF}};
        for (const auto &p : pts) ASSERT_GE(RoadAddSupportPoint2D(road, seg, &p, -1, -1), 0) << lastMsg();
    };
    points(line);
    // Without width profiles it stays invalid.
    roadUpdate(road, 20);
    EXPECT_FALSE(roadObjIdIsValid(road, cp));
    EXPECT_EQ(RoadCustomPathGetSupportPoint1DProfile(road, cp, 2), -1);
    EXPECT_EQ(lastMsg(), "Getting width profile of custom path " + std::to_string(cp) + " - invalid side '2'");
    tRoadSupportPoint1DProfile prof{0};
    const int left = RoadAddSupportPoint1DProfile(road, cp, 0, &prof);
    const int right = RoadAddSupportPoint1DProfile(road, cp, 1, &prof);
    ASSERT_GE(left, 0) << lastMsg();
    ASSERT_GE(right, 0);
    for (int p : {left, right})
        for (double s : {0.0, 100.0}) {
            tRoadSupportPoint1D pt{};
            pt.offset = 0;
            pt.lonRef = s == 0 ? RLR_Node0 : RLR_Node1;
            pt.value = p == left ? 1.5 : 2.0;
            pt.gradient = ROAD_UNSET_VALUE;
            pt.kind = ROAD_SP1D_LINEAR;
            ASSERT_GE(RoadAddSupportPoint1D(road, p, &pt, -1), 0) << lastMsg();
        }
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    EXPECT_TRUE(roadObjIdIsValid(road, cp));
    const tRoadPathCurve *c = RoadGetRoadPathCurveByObjId(road, cp);
    ASSERT_NE(c, nullptr);
    EXPECT_NEAR(c->length, RoadGetRefLineLength(road, line), 1e-12);
    EXPECT_GT(c->length, 40);
    EXPECT_EQ(c->curveAttr, 0.5);
    EXPECT_NEAR(c->posEnd[0], 40, 1e-9);
    EXPECT_NEAR(c->posEnd[1], 10, 1e-9);
    EXPECT_NEAR(RoadCustomPathGetLength(road, cp), c->length, 1e-12);
    double w[2];
    ASSERT_EQ(RoadCustomPathGetWidth(road, cp, 10, w), 0);
    EXPECT_NEAR(w[0], 1.5, 1e-9);
    EXPECT_NEAR(w[1], 2.0, 1e-9);
    // No tRoadPath, no neighbours; the lane paths' curve views are empty.
    EXPECT_EQ(RoadGetRoadPathByObjId(road, cp), nullptr);
    int *ids = nullptr;
    double *sv = nullptr;
    EXPECT_EQ(RoadPathCurveGetPossibleOutPaths(road, cp, &ids, &sv), 0);
    tRoadCustomPath got;
    ASSERT_EQ(RoadGetCustomPath(road, cp, &got), 0);
    EXPECT_EQ(got.cpAttrInt, 7);
    // A right profile without points: the left width, 0 on the right and -1.
    const int cp2 = RoadAddCustomPath(road, &rec);
    points(RoadCustomPathGetRefLine(road, cp2));
    const int left2 = RoadAddSupportPoint1DProfile(road, cp2, 0, &prof);
    ASSERT_GE(RoadAddSupportPoint1DProfile(road, cp2, 1, &prof), 0);
    tRoadSupportPoint1D pt{0, RLR_Node0, 1.25, ROAD_UNSET_VALUE, 0, 0, ROAD_SP1D_LINEAR};
    ASSERT_GE(RoadAddSupportPoint1D(road, left2, &pt, -1), 0);
    pt.lonRef = RLR_Node1;
    ASSERT_GE(RoadAddSupportPoint1D(road, left2, &pt, -1), 0);
    roadUpdate(road, 20);
    EXPECT_FALSE(roadObjIdIsValid(road, cp2));
    EXPECT_EQ(RoadCustomPathGetWidth(road, cp2, 0, w), -1);
    EXPECT_NEAR(w[0], 1.25, 1e-9);
    EXPECT_EQ(w[1], 0);
    ASSERT_EQ(RoadDeleteCustomPath(road, cp), 0);
    EXPECT_FALSE(roadIsValidObjId(road, line));
    EXPECT_FALSE(roadIsValidObjId(road, left));
}

TEST_F(RoadPathTest, InOutListsKeepOrderAndReplaceRepeatedEntries)
{
    const int link = straightLink(100);
    const int ls = section(link, 0, {3.5, 3.5}, {3.5, 3.5});
    update();
    const int a = lanePath(ls, 0, 0), b = lanePath(ls, 0, 1), c = lanePath(ls, 1, 0);
    tRoadPathIOList l{};
    ASSERT_EQ(roadAddPathToRoadPathIOList(road, a, 10, &l), 0);
    ASSERT_EQ(roadAddPathToRoadPathIOList(road, b, 10, &l), 0);
    ASSERT_EQ(roadAddPathToRoadPathIOList(road, c, 0, &l), 0);
    // Equal s: the later one first; s 0 in front of s 10.
    ASSERT_EQ(l.count, 3);
    EXPECT_EQ(l.entries[0].path->objId, c);
    EXPECT_EQ(l.entries[1].path->objId, b);
    EXPECT_EQ(l.entries[2].path->objId, a);
    // A path already in the list only changes its s.
    ASSERT_EQ(roadAddPathToRoadPathIOList(road, a, 5, &l), 0);
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(l.entries[2].s, 5);
    EXPECT_EQ(roadAddPathToRoadPathIOList(road, ls, 5, &l), -1);
    EXPECT_EQ(roadPathInRoadPathIOList(road, b, &l, nullptr), 1);
    ASSERT_EQ(roadRemovePathFromRoadPathIOList(road, b, &l), 0);
    EXPECT_EQ(l.count, 2);
    EXPECT_EQ(roadPathInRoadPathIOList(road, b, &l, nullptr), -1);
    cleanUpPathIOList(&l);
    EXPECT_EQ(l.entries, nullptr);
    // Views by id and names of the kinds.
    EXPECT_EQ(RoadGetRoadPathByObjId(road, ls), nullptr);
    EXPECT_STREQ(pathType2Str(ROAD_OT_LANEPATH), "lanepath");
    EXPECT_STREQ(pathType2Str(ROAD_OT_DRVPATH), "drvpath");
    EXPECT_STREQ(pathType2Str(42), "unknown path type");
    // Sampling: 4 points (3 pieces) on a 4 m path, 6 points on a 10 m path.
    tRoadPathSampleList samples{};
    const int short4 = straightLink(4, 0, 0, 500);
    const int ls4 = section(short4, 0, {}, {3});
    const int l10 = straightLink(10, 0, 0, 600);
    const int ls10 = section(l10, 0, {}, {3});
    update();
    samplePath(road, lanePath(ls4, 1), &samples);
    EXPECT_EQ(samples.n, 3);
    samplePath(road, lanePath(ls10, 1), &samples);
    ASSERT_EQ(samples.n, 5);
    EXPECT_NEAR(roadCubicPolyCalc(samples.pieces[4].x, samples.pieces[4].length), 610, 1e-9);
    deleteSupP2DList(&samples);
}

TEST(RoadPathExt, ReferenceSToPathSNearTheEnds)
{
    // A 10 m path from reference s 100 to 110; the extension 0.5 m.
    int flag = 0;
    double s = -1;
    ASSERT_EQ(sRef2sPathExt(110.3, 100, 110, 10, 0.5, 1, 1, &flag, &s), 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(sRef2sPathExt(104, 100, 110, 10, 0.5, 1, 1, &flag, &s), 0);
    EXPECT_EQ(s, 4);
    EXPECT_EQ(flag, 0);
    flag = 0;
    ASSERT_EQ(sRef2sPathExt(99.8, 100, 110, 10, 0.5, 1, 0, &flag, &s), 0);
    EXPECT_EQ(s, 0);
    flag = 1;
    ASSERT_EQ(sRef2sPathExt(104, 100, 110, 10, 0.5, 1, 0, &flag, &s), 0);
    EXPECT_EQ(s, 6);
    flag = 0;
    EXPECT_EQ(sRef2sPathExt(120, 100, 110, 10, 0.5, 1, 0, &flag, &s), -1);
    // Against the line: the distances count the other way.
    flag = 0;
    ASSERT_EQ(sRef2sPathExt(104, 110, 100, 10, 0, -1, 0, &flag, &s), 0);
    EXPECT_EQ(s, 6);
}

} // namespace
