// What lies inside a sensor's field of view: the lane-section pieces, sensor-object boxes and
// traffic signs that the area evaluators list for polygons round many points, each checked
// against a brute-force test of everything the road has (boxes against the polygon by
// separating axes, points by the sides of the polygon); pieces cut at their length; evaluators
// that cannot take everything are not made.
#include "tests/road/RoadSensorObjectFixture.h"

#include "road/core/RoadError.h"
#include "road/core/RoadList.h"
#include "road/core/RoadMemory.h"
#include "road/eval/RoadAreaEval.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

namespace {

// A regular polygon of n corners round (x, y), counter-clockwise, turned by a.
tRoadAreaQuery polygon(double x, double y, double radius, int n = 6, double a = 0.3, int nMax = 10000)
{
    // The angles grow with i, which gives the counter-clockwise order that insideConvex relies on.
    // With n = 4 and a = 0.7854 (pi/4) the result is an axis-parallel square with half sides of
    // 0.7071 * radius.
    tRoadAreaQuery q{};
    q.xy[0] = x, q.xy[1] = y;
    for (int i = 0; i < n; i++) {
        q.pts[i][0] = x + radius * std::cos(a + 2 * M_PI * i / n);
        q.pts[i][1] = y + radius * std::sin(a + 2 * M_PI * i / n);
    }
    q.nPts = n;
    q.nMax = nMax;
    return q;
}

// Whether a point lies in the convex counter-clockwise polygon: on the left of every side.
bool insideConvex(const tRoadAreaQuery &q, double x, double y)
{
    for (int i = 0; i < q.nPts; i++) {
        const double *a = q.pts[i], *b = q.pts[(i + 1) % q.nPts];
        // The cross product is negative when the point lies to the right of side a-b: for
        // (0,0)-(1,0) and the point (0,-1) it is -1, so the point is outside. A point exactly on a
        // side gives 0 and counts as inside.
        if ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) < 0) return false;
    }
    return true;
}

// Whether an axis-parallel box meets the convex polygon: no separating axis among the box's
// two and the polygon's side normals.
bool boxMeetsConvex(const tRoadAreaQuery &q, const double *box)
{
    // Elements 0 and 1 are the lower x and y, 3 and 4 the upper ones; 2 and 5 play no part because
    // the test is done in the plane.
    const double c[4][2] = {{box[0], box[1]}, {box[3], box[1]}, {box[3], box[4]}, {box[0], box[4]}};
    std::vector<std::pair<double, double>> axes = {{1, 0}, {0, 1}};
    for (int i = 0; i < q.nPts; i++) {
        const double *a = q.pts[i], *b = q.pts[(i + 1) % q.nPts];
        // The side (dx, dy) turned by a right angle, (dy, -dx). It is not normalised, which does
        // no harm since both shapes are projected on the same axis and scale alike.
        axes.push_back({b[1] - a[1], a[0] - b[0]});
    }
    for (auto [ax, ay] : axes) {
        double p0 = 1e18, p1 = -1e18, b0 = 1e18, b1 = -1e18;
        for (int i = 0; i < q.nPts; i++) p0 = std::min(p0, ax * q.pts[i][0] + ay * q.pts[i][1]), p1 = std::max(p1, ax * q.pts[i][0] + ay * q.pts[i][1]);
        for (const auto &k : c) b0 = std::min(b0, ax * k[0] + ay * k[1]), b1 = std::max(b1, ax * k[0] + ay * k[1]);
        // A gap on a single axis is enough to prove the shapes apart. The comparison is strict, so
        // shapes that just touch count as meeting.
        if (p1 < b0 || b1 < p0) return false;
    }
    return true;
}

// Puts the same set of roadside objects along the straight and the arc, so that the queries meet
// every box kind on both, and offers the brute-force list and the polygons that the tests compare
// with.
class RoadAreaEval : public RoadSensorObjTest {
  protected:
    std::vector<int> signs;

    void SetUp() override
    {
        RoadSensorObjTest::SetUp();
        for (int line : {straightLine, arcLine}) {
            tRoadSensorObj post{};
            post.GuidePost = tRoadSOGuidePost{1, 75, -6, 8, 0, 0, ROAD_LATREF_REFLINE, nullptr};
            ASSERT_GE(RoadAddSensorObject(road, line, ROAD_OT_GUIDEPOST, &post), 0) << lastMsg();
            tRoadSensorObj strip{};
            strip.TreeStrip = tRoadSOTreeStrip{2, 74, 9, 4, 5, 1, 1, 0.2, 0.2, 0, 0, ROAD_LATREF_REFLINE, nullptr};
            ASSERT_GE(RoadAddSensorObject(road, line, ROAD_OT_TREESTRIP, &strip), 0) << lastMsg();
            tRoadSensorObj geo{};
            geo.Geometry = tRoadSOGeometry{5, 70, 12, 13, 0, {1, 1, 1}, 0, 0, 0, 30, 0, {}, {}, 0, 0,
                                           ROAD_LATREF_REFLINE, 0, const_cast<char *>("Kiosk.obj"), nullptr};
            ASSERT_GE(RoadAddSensorObject(road, line, ROAD_OT_GEOMETRY, &geo), 0) << lastMsg();
            // 48 mounts on each line, from s = 3 to 73.5. The 25 below s = 40 carry sign 274 and
            // the other 23 carry 205, which makes 96 signs in all and lets a large polygon hold
            // more than the 40 a near list keeps.
            for (double s = 3; s < 75; s += 1.5) {
                const int m = mount(line, s, 5 + 0.1 * std::fmod(s, 4), ROAD_MOUNT_POLE1);
                ASSERT_GE(m, 0) << lastMsg();
                signs.push_back(sign(m, s < 40 ? "274" : "205", 2));
                // Multiples of 1.5 are exact in a double, so comparing with 0 is reliable; it
                // picks s = 6, 12, ... 72, twelve mounts on each line.
                if (std::fmod(s, 6) == 0) {
                    ASSERT_GE(light(m, 3), 0) << lastMsg();
                }
            }
        }
        finish();
    }

    // Every box of every sensor object of the road, made one object at a time.
    std::vector<tRoadSOBox> allBoxes() const
    {
        tRoadXYItemList l{};
        int id = 0;
        // roadObjTableNext moves id on to the next entry it finds, and the loop's id++ then steps
        // past that one; a null entry ends the walk.
        for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++) {
            if (!roadObjIdIsValid(road, id)) continue;
            if (e->Type == ROAD_OT_GUIDEPOST) { addGuidePost2XYItemList(road, id, &l); }
            if (e->Type == ROAD_OT_GEOMETRY) { addGeoObj2XYItemList(road, id, &l); }
            if (e->Type == ROAD_OT_TREESTRIP) { addTreeStripe2XYItemList(road, id, &l); }
            if (e->Type == ROAD_OT_MOUNT) { addMount2XYItemList(road, id, &l); }
            if (e->Type == ROAD_OT_TRFSIGN) { addTrfSign2XYItemList(road, id, &l); }
            if (e->Type == ROAD_OT_TRFLIGHT) { addTrfLight2XYItemList(road, id, &l); }
        }
        std::vector<tRoadSOBox> v;
        // The boxes are copied by value because the list that holds them is released right after.
        for (int i = 0; i < l.n; i++) v.push_back(*static_cast<const tRoadSOBox *>(l.ByX[i]));
        roadSOBoxListFree(&l);
        return v;
    }
    // 6 x 8 x 3 = 144 polygons of 3 to 10 corners, spread over the straight, the arc and empty
    // ground; x = 5, y = 0, r = 9 gives 3 + 14 % 8 = 9 corners. Some of them find nothing, which
    // is why the tests count the non-empty ones.
    static std::vector<tRoadAreaQuery> queries()
    {
        std::vector<tRoadAreaQuery> v;
        for (double x : {-12.0, 5.0, 20.0, 51.0, 80.0, 102.0})
            for (double y : {-9.0, 0.0, 4.0, 120.0, 205.0, 215.0, 232.0, 249.0})
                for (double r : {2.5, 9.0, 35.0}) v.push_back(polygon(x, y, r, 3 + std::abs(int(x + y + r)) % 8));
        return v;
    }
};

using Key = std::tuple<int, int, long long, long long>; // id, kind, centre x and y in um
// Makes boxes comparable by content, since the evaluator's boxes and the copies from allBoxes are
// different objects. Rounding to whole micrometres hides tiny floating-point differences between
// the two.
Key keyOf(const tRoadSOBox &b)
{
    return {b.objId, b.kind, std::llround(b.centre[0] * 1e6), std::llround(b.centre[1] * 1e6)};
}

TEST_F(RoadAreaEval, SensorObjectsInTheAreaAreExactlyThoseOfTheBruteForce)
{
    tRoadSensorObjEval *ev = RoadGetSensorObjEval(road, 0xFF);
    ASSERT_NE(ev, nullptr) << lastMsg();
    const auto all = allBoxes();
    ASSERT_GT(all.size(), 200u);
    std::set<int> kinds;
    for (const auto &b : all) kinds.insert(b.kind);
    EXPECT_EQ(kinds.size(), 6u); // posts, trees, geometry, poles, signs, lights
    std::vector<const tRoadSOBox *> out(all.size());
    size_t nonEmpty = 0;
    for (tRoadAreaQuery q : queries()) {
        // Room for every box there is, so the limit cannot cut a result short and hide a
        // difference.
        q.nMax = int(out.size());
        const int n = RoadGetSensorObjs(ev, &q, out.data());
        // Multisets, because a set would swallow a box reported twice.
        std::multiset<Key> got, want;
        for (int i = 0; i < n; i++) got.insert(keyOf(*out[i]));
        for (const auto &b : all)
            if (insideConvex(q, b.centre[0], b.centre[1])) want.insert(keyOf(b));
        EXPECT_EQ(got, want) << q.xy[0] << " " << q.xy[1] << " " << q.pts[0][0] - q.xy[0];
        nonEmpty += !want.empty();
    }
    // Keeps the comparison from passing on empty results alone.
    EXPECT_GT(nonEmpty, 30u);
    // The mask selects the kinds: signs alone.
    RoadDeleteSensorObjEval(ev);
    ev = RoadGetSensorObjEval(road, ROAD_SOEVAL_TRFSIGN);
    tRoadAreaQuery q = polygon(40, 0, 60);
    const int n = RoadGetSensorObjs(ev, &q, out.data());
    EXPECT_EQ(n, int(std::count_if(all.begin(), all.end(), [&](const tRoadSOBox &b) {
                  return b.kind == ROAD_SOBOX_TRFSIGN && insideConvex(q, b.centre[0], b.centre[1]);
              })));
    for (int i = 0; i < n; i++) EXPECT_EQ(out[i]->kind, ROAD_SOBOX_TRFSIGN);
    q.nMax = 3;
    // The polygon holds more signs than that, so the result is cut at exactly nMax.
    EXPECT_EQ(RoadGetSensorObjs(ev, &q, out.data()), 3);
    RoadDeleteSensorObjEval(ev);
    // A mask that selects no kind, or a missing road, gives no evaluator at all.
    EXPECT_EQ(RoadGetSensorObjEval(road, 0), nullptr);
    EXPECT_EQ(RoadGetSensorObjEval(nullptr, 0xFF), nullptr);
}

TEST_F(RoadAreaEval, LaneSectionPiecesInTheAreaAreExactlyThoseWhoseBoxMeetsIt)
{
    // A piece length of 0 leaves each lane section whole; 7 does not divide the 100 m of the
    // straight, so its last piece is shorter.
    for (double piece : {0.0, 7.0, 40.0}) {
        tRoadLaneTopologyEval *ev = RoadGetLaneTopologyEval(road, piece);
        ASSERT_NE(ev, nullptr) << lastMsg();
        std::vector<const tRoadLaneTopologySection *> out(2000);
        tRoadAreaQuery everything = polygon(0, 0, 1e5, 4, 0.7854, 2000);
        const int nAll = RoadGetLaneTopologySections(ev, &everything, out.data());
        // These pointers serve as identities in the sets below, so ev is kept until the end of the
        // round. The list comes from the evaluator itself, which is why its size is checked
        // against the road's lengths first.
        const std::vector<const tRoadLaneTopologySection *> all(out.begin(), out.begin() + nAll);
        // Straight 100 m and arc R pi/2 long, one lane section each.
        const double lengths[2] = {100, R * M_PI / 2};
        int expected = 0;
        // For the straight this gives ceil(14.29) = 15 pieces of 7 m and ceil(2.5) = 3 of 40 m.
        // The small subtraction keeps a length that is an exact multiple from being rounded up to
        // one piece too many.
        for (double L : lengths) expected += piece > 0 ? int(std::ceil(L / piece - 1e-9)) : 1;
        ASSERT_EQ(nAll, expected) << piece;
        for (const auto *s : all) {
            EXPECT_EQ(s->nLanes[0], 1);
            EXPECT_EQ(s->nLanes[1], 1);
            EXPECT_TRUE(s->rootId == straight || s->rootId == arc);
            if (piece > 0) {
                // Pieces start at multiples of the piece length. Without the small shift, a start
                // a hair below 14 would leave a remainder of nearly 7 instead of nearly 0.
                EXPECT_NEAR(std::fmod(s->s + 1e-9, piece), 0, 1e-6);
            }
            // The box spans both outer borders: 7 m across on the straight.
            if (s->rootId == straight) {
                EXPECT_NEAR(s->box[4] - s->box[1], 7, 1e-9);
            }
        }
        size_t nonEmpty = 0;
        for (tRoadAreaQuery q : queries()) {
            const int n = RoadGetLaneTopologySections(ev, &q, out.data());
            std::set<const tRoadLaneTopologySection *> got(out.begin(), out.begin() + n), want;
            for (const auto *s : all)
                if (boxMeetsConvex(q, s->box)) want.insert(s);
            EXPECT_EQ(got, want) << piece << " at " << q.xy[0] << " " << q.xy[1];
            nonEmpty += !want.empty();
        }
        EXPECT_GT(nonEmpty, 20u);
        // A small polygon inside a box, touching none of its corners or edges, finds it; a
        // maximum of 1 gives one.
        tRoadAreaQuery inner = polygon(33, 0.2, 0.5);
        EXPECT_EQ(RoadGetLaneTopologySections(ev, &inner, out.data()), 1);
        tRoadAreaQuery wide = polygon(50, 0, 60);
        wide.nMax = 1;
        EXPECT_EQ(RoadGetLaneTopologySections(ev, &wide, out.data()), 1);
        // A limit of 0 is a valid query that finds nothing.
        wide.nMax = 0;
        EXPECT_EQ(RoadGetLaneTopologySections(ev, &wide, out.data()), 0);
        RoadDeleteLaneTopologyEval(ev);
    }
}

// Of the signs inside the polygon, the 40 nearest to the reference position, nearest first.
TEST_F(RoadAreaEval, SignsInTheAreaNearestFirst)
{
    // The call allocates every.signs, and the test releases it with free at the end.
    tRoadTrfSignList every{};
    const int nSigns = RoadGetAllTrfSigns(road, -1, &every);
    ASSERT_EQ(nSigns, int(signs.size()));
    // A type count of 0 means signs of all types; the second evaluator is limited to the one type
    // id it is given.
    tRoadTrfSignEval *ev = RoadGetTrfSignEval(road, nullptr, 0, nullptr);
    ASSERT_NE(ev, nullptr);
    const int only205[1] = {RoadGetTrfSignTypeId(road, "205")};
    tRoadTrfSignEval *ev205 = RoadGetTrfSignEval(road, nullptr, 1, only205);
    ASSERT_NE(ev205, nullptr);
    auto list = std::make_unique<tRoadTrfSignNearList>();
    size_t full = 0;
    for (const tRoadAreaQuery &q : queries())
        for (const tRoadTrfSignEval *e : {ev, ev205}) {
            std::vector<std::pair<double, int>> want;
            for (int i = 0; i < nSigns; i++) {
                const tRoadTrfSign &s = every.signs[i];
                if (e == ev205 && s.main.typeId != only205[0]) continue;
                if (!insideConvex(q, s.xyz[0], s.xyz[1])) continue;
                // The distance is taken in space, not in the plane: the reference point is q.xy at
                // height 1, the same 1 that is passed to RoadGetTrfSigns below.
                const double dx = s.xyz[0] - q.xy[0], dy = s.xyz[1] - q.xy[1], dz = s.xyz[2] - 1;
                // Pairs sort by squared distance first and by object id when distances are equal.
                want.push_back({dx * dx + dy * dy + dz * dz, s.objId});
            }
            std::sort(want.begin(), want.end());
            // Cutting after the sort keeps the 40 nearest; cutting earlier would keep whichever
            // signs came first.
            if (want.size() > 40) want.resize(40), full++;
            const int n = RoadGetTrfSigns(e, &q, 1, list.get());
            ASSERT_EQ(n, int(want.size())) << (e == ev205) << " " << q.xy[0] << " " << q.xy[1];
            for (int i = 0; i < n; i++) {
                // Compared position by position, so the order has to match as well as the
                // selection.
                EXPECT_EQ(list->sign[i].objId, want[i].second);
                EXPECT_NEAR(list->sign[i].dist2, want[i].first, 1e-9);
            }
        }
    EXPECT_GT(full, 0u); // some polygons held more than 40 signs
    RoadDeleteTrfSignEval(ev);
    RoadDeleteTrfSignEval(ev205);
    free(every.signs);
}

// The queries run in the cycle: they take no memory (none from the road's helpers, none by
// operator new).
TEST_F(RoadAreaEval, QueriesAllocateNothing)
{
    tRoadLaneTopologyEval *lt = RoadGetLaneTopologyEval(road, 10);
    tRoadSensorObjEval *so = RoadGetSensorObjEval(road, 0xFF);
    tRoadTrfSignEval *ts = RoadGetTrfSignEval(road, nullptr, 0, nullptr);
    ASSERT_TRUE(lt && so && ts);
    std::vector<const tRoadLaneTopologySection *> secs(100);
    std::vector<const tRoadSOBox *> boxes(1000);
    auto list = std::make_unique<tRoadTrfSignNearList>();
    // The polygons, like the evaluators and result buffers, are made before counting starts, since
    // building them takes memory.
    const auto qs = queries();
    int found = 0;
    // Two nets: this one makes the road's own helpers refuse memory, TestAllocs counts operator
    // new. Both are off again before the next gtest check, whose own allocations would otherwise
    // be counted.
    roadMemSetFailAfter(0);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (tRoadAreaQuery q : qs) {
        // Matches the size of secs, the smallest of the result buffers.
        q.nMax = 100;
        found += RoadGetLaneTopologySections(lt, &q, secs.data());
        found += RoadGetSensorObjs(so, &q, boxes.data());
        found += RoadGetTrfSigns(ts, &q, 0, list.get());
    }
    TestCountAllocs = false;
    roadMemSetFailAfter(-1);
    EXPECT_GT(found, 100);
    // The count is only meaningful where the counting itself works in this build, so it is skipped
    // elsewhere.
    if (testAllocCountingWorks()) {
        EXPECT_EQ(TestAllocs.load(), 0);
    }
    RoadDeleteLaneTopologyEval(lt);
    RoadDeleteSensorObjEval(so);
    RoadDeleteTrfSignEval(ts);
}

// An evaluator that runs out of memory while it is built is not made, and says so: one made
// holds everything.
TEST_F(RoadAreaEval, AnEvaluatorThatCannotTakeEverythingIsNotMade)
{
    tRoadAreaQuery everything = polygon(0, 0, 1e5, 4, 0.7854, 100000);
    std::vector<const tRoadLaneTopologySection *> secs(1000);
    std::vector<const tRoadSOBox *> boxes(100000);
    tRoadLaneTopologyEval *lt = RoadGetLaneTopologyEval(road, 5);
    tRoadSensorObjEval *so = RoadGetSensorObjEval(road, 0xFF);
    // Reference counts from evaluators built with no failure set; any evaluator that gets made in
    // the loop has to reach them.
    const int nSec = RoadGetLaneTopologySections(lt, &everything, secs.data());
    const int nBox = RoadGetSensorObjs(so, &everything, boxes.data());
    RoadDeleteLaneTopologyEval(lt);
    RoadDeleteSensorObjEval(so);
    // The signs of one type near the start of the straight: fewer than the 40 a list keeps.
    const int only274[1] = {RoadGetTrfSignTypeId(road, "274")};
    const tRoadAreaQuery near = polygon(15, 0, 12);
    auto list = std::make_unique<tRoadTrfSignNearList>();
    tRoadTrfSignEval *ts0 = RoadGetTrfSignEval(road, nullptr, 1, only274);
    const int nNear = RoadGetTrfSigns(ts0, &near, 0, list.get());
    RoadDeleteTrfSignEval(ts0);
    ASSERT_GT(nNear, 5);
    // A full list of 40 would hide a missing sign, as the next nearest would take its place; below
    // 40 each lost sign lowers the count.
    ASSERT_LT(nNear, 40);
    // A failed ASSERT leaves the test early, so the destructor resets both failure settings;
    // otherwise they would carry over into later tests.
    struct tRestore {
        ~tRestore() { roadMemSetFailOnce(-1), roadMemSetFailAfter(-1); }
    } restore;
    int failedLT = 0, failedSO = 0, failedTS = 0;
    // k chooses which allocation fails. Small values hit the building of an evaluator, while
    // values beyond its last allocation let it succeed, so both branches are exercised.
    for (int k = 0; k < 400; k++) {
        const int before = road->nMsg;
        roadMemSetFailOnce(k);
        lt = RoadGetLaneTopologyEval(road, 5);
        // Switched off as soon as the build returns, so that a failure still pending cannot strike
        // the queries or the next build.
        roadMemSetFailOnce(-1);
        if (!lt) {
            failedLT++;
            // The message count must have grown, otherwise the text checked next could be left
            // over from something earlier.
            ASSERT_GT(road->nMsg, before) << k;
            EXPECT_EQ(std::string(road->Msg[road->nMsg - 1].Text).rfind("Creating lane topology evaluator - ", 0), 0u);
        } else {
            EXPECT_EQ(RoadGetLaneTopologySections(lt, &everything, secs.data()), nSec) << k;
        }
        // Also reached after a failed build, with lt null.
        RoadDeleteLaneTopologyEval(lt);
        roadMemSetFailOnce(k);
        so = RoadGetSensorObjEval(road, 0xFF);
        roadMemSetFailOnce(-1);
        if (!so) {
            failedSO++;
            EXPECT_EQ(std::string(road->Msg[road->nMsg - 1].Text).rfind("Creating sensor object evaluator - ", 0), 0u);
        } else {
            EXPECT_EQ(RoadGetSensorObjs(so, &everything, boxes.data()), nBox) << k;
        }
        RoadDeleteSensorObjEval(so);
        roadMemSetFailOnce(k);
        tRoadTrfSignEval *ts = RoadGetTrfSignEval(road, nullptr, 1, only274);
        roadMemSetFailOnce(-1);
        if (!ts) {
            failedTS++;
            EXPECT_EQ(std::string(road->Msg[road->nMsg - 1].Text).rfind("Creating traffic sign evaluator - ", 0), 0u);
        } else {
            EXPECT_EQ(RoadGetTrfSigns(ts, &near, 0, list.get()), nNear) << k;
        }
        RoadDeleteTrfSignEval(ts);
        RoadClearMessageBuffer(road, 0xF); // room for the messages of the next rounds
    }
    // Lower bounds on the failed builds show that the injected failures really reached each kind
    // of evaluator and that the loop did not just test successes.
    EXPECT_GT(failedLT, 10);
    EXPECT_GT(failedSO, 10);
    EXPECT_GT(failedTS, 3);
}

} // namespace
