// Track lists against the geometry by hand: straight lane paths and lane borders are straight
// lines of their length and offset, an arc's border stays on its circle, tracks begin where a
// segment or a lane-width piece changes, reversal mirrors a list, point lists pass through their
// points, two lists cross where their lines do, and the refusals and failures of the builders.
#include "road/objects/RoadTrack.h"

#include "road/core/RoadMemory.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadUserPath.h"
#include "tests/road/RoadEvalFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr double Pi = 3.14159265358979323846;

// Point (x, y, z) and horizontal direction of a track at arc length u within it.
void trackPoint(const tRoadTrj &t, double u, double p[3], double d[2] = nullptr)
{
    int i = 0;
    while (i + 2 < t.nPieces && t.pieces[i + 1].start <= u) i++;
    const tRoadTrjPiece &q = t.pieces[i];
    const double a = u - q.start;
    p[0] = roadCubicPolyCalc(q.x, a), p[1] = roadCubicPolyCalc(q.y, a), p[2] = roadCubicPolyCalc(q.z, a);
    if (d) d[0] = roadCubicPolyDeriv(q.x, a), d[1] = roadCubicPolyDeriv(q.y, a);
}

// What every list holds: tracks one after the other in arc length, the list length their sum,
// pieces in increasing order that join without a gap, an end piece at each track's end, and a
// parameter that is the horizontal arc length (unit speed).
void expectWellFormed(const tRoadTrjList *list)
{
    ASSERT_NE(list, nullptr);
    double sum = 0;
    for (int k = 0; k < list->nTrj; k++) {
        SCOPED_TRACE(testing::Message() << "track " << k);
        const tRoadTrj &t = list->trj[k];
        EXPECT_NEAR(t.offset, sum, 1e-9);
        sum += t.length;
        ASSERT_GE(t.nPieces, 2);
        const tRoadTrjPiece &end = t.pieces[t.nPieces - 1];
        EXPECT_EQ(end.length, 0);
        EXPECT_NEAR(end.start, t.length, 1e-9);
        EXPECT_EQ(end.x.c, 0);
        EXPECT_EQ(end.x.d, 0);
        for (int i = 0; i + 1 < t.nPieces; i++) {
            const tRoadTrjPiece &p = t.pieces[i], &n = t.pieces[i + 1];
            EXPECT_LT(p.start, n.start);
            EXPECT_NEAR(p.start + p.length, n.start, 1e-9);
            EXPECT_NEAR(roadCubicPolyCalc(p.x, p.length), n.x.a, 1e-9);
            EXPECT_NEAR(roadCubicPolyCalc(p.y, p.length), n.y.a, 1e-9);
            for (double f : {0.0, 0.5, 1.0}) {
                const double a = f * p.length;
                EXPECT_NEAR(std::hypot(roadCubicPolyDeriv(p.x, a), roadCubicPolyDeriv(p.y, a)), 1, 2e-3);
            }
        }
    }
    EXPECT_NEAR(list->length, sum, 1e-9);
}

class RoadTrackTest : public RoadEvalTest {
  protected:
    tRoadTrjList *list = nullptr;
    void TearDown() override
    {
        roadDeleteTrajectoryList(road, &list);
        RoadEvalTest::TearDown();
    }
    // A lane section at s 0 on a link with one lane of width w each side.
    int lanes(int lk, double w = 3.5)
    {
        return section(lk, 0, {w}, {w});
    }
    void finish()
    {
        const int rc = RoadBuilderFinish(road);
        std::string all;
        for (int i = 0; i < road->nMsg; i++) all += std::string(road->Msg[i].Text) + "\n";
        ASSERT_EQ(rc, 0) << all;
    }
    // A linear elevation from 0 at the link's start to z1 at its end.
    void rise(int lk, double z1)
    {
        ASSERT_EQ(RoadBuilderUpdate(road), 0) << lastMsg();
        node(lk, ROAD_OT_ELEVATION, 0, 0, RLR_Node0, RNI_Linear);
        node(lk, ROAD_OT_ELEVATION, 0, z1, RLR_Node1, RNI_Linear);
    }
    int laneOf(int ls, int side)
    {
        int *ids = nullptr;
        const int n = RoadGetLaneObjIds(road, ls, side, &ids);
        const int id = n > 0 ? ids[0] : -1;
        free(ids);
        return id;
    }
};

TEST_F(RoadTrackTest, StraightLanePathsAreStraightLinesOfTheirLengthAndOffsetBothWays)
{
    const int lk = straightLink(100);
    const int ls = lanes(lk);
    rise(lk, 5);
    finish();
    // Right lane with the line, left lane against it (right-hand traffic).
    struct {
        int side;
        double y;   // lane centre
        int dir;
    } const cases[] = {{ROAD_SIDE_RIGHT, -1.75, 1}, {ROAD_SIDE_LEFT, 1.75, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side);
        const int path = RoadLaneGetLanePathObjId(road, laneOf(ls, c.side));
        for (int withZ : {0, 1}) {
            roadDeleteTrajectoryList(road, &list);
            ASSERT_EQ(roadCreatePathTrajectory(road, path, 0, 100, 0.5, withZ, &list), 0);
            expectWellFormed(list);
            ASSERT_EQ(list->nTrj, 1);
            const tRoadTrj &t = list->trj[0];
            EXPECT_EQ(list->ownerId, path);
            EXPECT_EQ(list->kind, ROAD_TRJ_OTHER);
            EXPECT_EQ(list->chainId, -1);
            EXPECT_EQ(t.dir, c.dir);
            EXPECT_NEAR(list->length, 100, 1e-6);
            // The 200 samples of a straight line thin to its ends and the sample that lies
            // first beyond 50 m of the start: two pieces and the end.
            ASSERT_EQ(t.nPieces, 3);
            EXPECT_NEAR(t.pieces[1].start, 50, 1);
            // Driving direction: the left lane starts at x 100.
            const double x0 = c.dir == 1 ? 0 : 100;
            for (double u : {0.0, 12.5, 50.0, 99.0, 100.0}) {
                double p[3], d[2];
                trackPoint(t, u, p, d);
                EXPECT_NEAR(p[0], x0 + c.dir * u, 1e-6);
                EXPECT_NEAR(p[1], c.y, 1e-9);
                EXPECT_NEAR(d[0], c.dir, 1e-9);
                EXPECT_NEAR(d[1], 0, 1e-9);
                // The road rises 5 m over 100 m; without height every z is 0.
                EXPECT_NEAR(p[2], withZ ? 0.05 * p[0] : 0, 1e-6) << "u " << u;
            }
            // The height at the first sample, kept in the track either way; a list against
            // the line starts at the height its own end holds.
            if (c.dir == 1 || withZ) {
                EXPECT_NEAR(t.zStart, c.dir == 1 ? 0 : 5, 1e-6);
            }
            EXPECT_NEAR(list->bbox[0], 0, 1e-6);
            EXPECT_NEAR(list->bbox[3], 100, 1e-6);
            EXPECT_NEAR(list->bbox[1], c.y, 1e-9);
            EXPECT_NEAR(list->bbox[4], c.y, 1e-9);
        }
    }
}

TEST_F(RoadTrackTest, ArcBorderAndReferenceLineStayOnTheirCircles)
{
    constexpr double R = 100, W = 3.5;
    const int lk = link(0, 0, 0, 0);
    segment(lk, RST_TurnLeft, R, 60);
    const int ls = lanes(lk, W);
    finish();
    const double centre[2] = {0, R}; // turning left from the origin heading east
    const double L = R * Pi / 3;
    struct {
        const char *what;
        double radius;
        int make; // 0 reference line, 1 right lane's outer border, 2 left lane's, 3 section centre
    } const cases[] = {{"reference line", R, 0}, {"right border", R + W, 1}, {"left border", R - W, 2},
                       {"centre line", R, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        roadDeleteTrajectoryList(road, &list);
        int rc = -1;
        switch (c.make) {
        case 0: rc = roadCreateRefLineTrajectory(road, RoadLaneTopologyGetRefLineObjId(road, lk), 0.5, 0, &list); break;
        case 1: rc = roadCreateLaneBorderTrajectory(road, laneOf(ls, ROAD_SIDE_RIGHT), 0, L, 0.5, 0, 0, &list); break;
        case 2: rc = roadCreateLaneBorderTrajectory(road, laneOf(ls, ROAD_SIDE_LEFT), 0, L, 0.5, 0, 0, &list); break;
        default: rc = roadCreateLSTrajectory(road, ls, 0, L, 0.5, 0, 1, &list); break;
        }
        ASSERT_EQ(rc, 0);
        expectWellFormed(list);
        // The arc length of a circle's arc of 60 degrees.
        EXPECT_NEAR(list->length, c.radius * Pi / 3, 2e-3 * c.radius / R);
        // A circle is no straight: thinning keeps a sample about every sqrt(8 R 0.005) m.
        EXPECT_GT(list->trj[0].nPieces, 20);
        double maxDev = 0;
        for (int k = 0; k < list->nTrj; k++) {
            const tRoadTrj &t = list->trj[k];
            for (double u = 0; u <= t.length; u += 0.25) {
                double p[3], d[2];
                trackPoint(t, u, p, d);
                const double rx = p[0] - centre[0], ry = p[1] - centre[1];
                maxDev = std::max(maxDev, std::fabs(std::hypot(rx, ry) - c.radius));
                // Tangent to the circle, running counter-clockwise.
                EXPECT_NEAR((rx * d[0] + ry * d[1]) / c.radius, 0, 2e-3);
                EXPECT_GT(rx * d[1] - ry * d[0], 0);
            }
        }
        EXPECT_LT(maxDev, 1e-3);
        // It ends where the circle's 60 degrees end.
        const tRoadTrj &t = list->trj[list->nTrj - 1];
        const tRoadTrjPiece &end = t.pieces[t.nPieces - 1];
        EXPECT_NEAR(end.x.a, c.radius * std::sin(Pi / 3), 1e-3);
        EXPECT_NEAR(end.y.a, R - c.radius * std::cos(Pi / 3), 1e-3);
        EXPECT_NEAR(end.x.b, std::cos(Pi / 3), 1e-3);
        EXPECT_NEAR(end.y.b, std::sin(Pi / 3), 1e-3);
    }
}

TEST_F(RoadTrackTest, TwoSamplesMakeOneHermitePieceAsLongAsItsArc)
{
    // 0.9 m along an arc of radius 20 give two samples: on the right lane's border (radius
    // 23.5) the piece is as long as the arc, not as its chord.
    constexpr double R = 20, W = 3.5;
    const int lk = link(0, 0, 0, 0);
    segment(lk, RST_TurnLeft, R, 90);
    const int ls = lanes(lk, W);
    finish();
    ASSERT_EQ(roadCreateLaneBorderTrajectory(road, laneOf(ls, ROAD_SIDE_RIGHT), 0, 0.9, 0.5, 0, 0, &list), 0);
    expectWellFormed(list);
    ASSERT_EQ(list->nTrj, 1);
    const tRoadTrj &t = list->trj[0];
    ASSERT_EQ(t.nPieces, 2);
    const double r = R + W, phi = 0.9 / R;
    const double arc = r * phi, chord = 2 * r * std::sin(phi / 2);
    EXPECT_GT(t.length, chord + 5e-5);
    EXPECT_NEAR(t.length, arc, 2e-4); // a cubic's bulge, not the circle's
    // The piece's own arc length, integrated finely, is its length.
    const tRoadTrjPiece &p = t.pieces[0];
    double len = 0;
    const int m = 1000;
    for (int i = 0; i < m; i++) {
        const double a = (i + 0.5) * p.length / m;
        len += std::hypot(roadCubicPolyDeriv(p.x, a), roadCubicPolyDeriv(p.y, a)) * p.length / m;
    }
    EXPECT_NEAR(len, t.length, 1e-5);
    // Its ends on the circle, the end piece with the end direction.
    const tRoadTrjPiece &end = t.pieces[1];
    EXPECT_NEAR(end.x.a, r * std::sin(phi), 1e-4);
    EXPECT_NEAR(end.y.a, R - r * std::cos(phi), 1e-4);
    EXPECT_NEAR(end.x.b, std::cos(phi), 1e-4);
    EXPECT_NEAR(end.y.b, std::sin(phi), 1e-4);
    double mid[3];
    trackPoint(t, t.length / 2, mid);
    EXPECT_NEAR(std::hypot(mid[0], mid[1] - R), r, 1e-4);
}

TEST_F(RoadTrackTest, ANewTrackBeginsAtEverySegmentBorder)
{
    constexpr double R = 100;
    const int lk = link(0, 0, 0, 0);
    segment(lk, RST_Straight, 50);
    segment(lk, RST_TurnLeft, R, 30);
    segment(lk, RST_Straight, 20);
    lanes(lk);
    finish();
    const double arc = R * Pi / 6;
    ASSERT_EQ(roadCreateRefLineTrajectory(road, RoadLaneTopologyGetRefLineObjId(road, lk), 0.5, 0, &list), 0);
    expectWellFormed(list);
    ASSERT_EQ(list->nTrj, 3);
    const double borders[4] = {0, 50, 50 + arc, 70 + arc};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(list->trj[k].sStart, borders[k], 1e-6) << k;
        EXPECT_NEAR(list->trj[k].sEnd, borders[k + 1], 1e-6) << k;
        EXPECT_NEAR(list->trj[k].length, borders[k + 1] - borders[k], 1e-3) << k;
    }
    // The straights (50 and 20 m) thin to one piece each; each track ends where the next
    // begins.
    EXPECT_EQ(list->trj[0].nPieces, 2);
    EXPECT_EQ(list->trj[2].nPieces, 2);
    for (int k = 0; k < 2; k++) {
        const tRoadTrj &a = list->trj[k], &b = list->trj[k + 1];
        double p[3], q[3];
        trackPoint(a, a.length, p);
        trackPoint(b, 0, q);
        EXPECT_NEAR(p[0], q[0], 1e-6);
        EXPECT_NEAR(p[1], q[1], 1e-6);
    }
    // The last straight heads 30 degrees left, from the arc's end.
    double p[3], d[2];
    trackPoint(list->trj[2], 10, p, d);
    EXPECT_NEAR(p[0], 50 + R * std::sin(Pi / 6) + 10 * std::cos(Pi / 6), 1e-3);
    EXPECT_NEAR(p[1], R - R * std::cos(Pi / 6) + 10 * std::sin(Pi / 6), 1e-3);
    EXPECT_NEAR(d[0], std::cos(Pi / 6), 1e-6);
}

TEST_F(RoadTrackTest, ANewTrackBeginsWhereALaneWidthPieceChanges)
{
    // The right lane widens linearly from 3 m to 4 m at s 40 and narrows to 3 m at s 100.
    const int lk = straightLink(100);
    const int ls = RoadAddLaneSection(road, lk, std::data({tRoadLaneSection{0}}));
    tRoadNode1D node{40, 4, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear};
    tRoadLane right{3, 3, RNI_Linear, 0, {0, 0, 0}, 1, &node}, left{3, 3, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    const int lane = RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &right, -1);
    ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &left, -1), 0);
    finish();
    // The outer border: the straight lines from (0, -3) to (40, -4) and on to (100, -3), each
    // sampled 1e-7 inside its piece.
    ASSERT_EQ(roadCreateLaneBorderTrajectory(road, lane, -20, 1e9, 0.5, 0, 1, &list), 0);
    expectWellFormed(list);
    ASSERT_EQ(list->nTrj, 2);
    EXPECT_NEAR(list->trj[0].sStart, 1e-7, 1e-12);
    EXPECT_NEAR(list->trj[0].sEnd, 40 - 1e-7, 1e-12);
    EXPECT_NEAR(list->trj[1].sStart, 40 + 1e-7, 1e-12);
    EXPECT_NEAR(list->trj[1].sEnd, 100 - 1e-7, 1e-12);
    EXPECT_NEAR(list->trj[0].length, std::hypot(40, 1), 1e-5);
    EXPECT_NEAR(list->trj[1].length, std::hypot(60, 1), 1e-5);
    // Straights: one piece for 40 m, two for 60 m (no piece longer than 50 m).
    EXPECT_EQ(list->trj[0].nPieces, 2);
    EXPECT_EQ(list->trj[1].nPieces, 3);
    for (int k = 0; k < 2; k++) {
        const tRoadTrj &t = list->trj[k];
        for (double f : {0.0, 0.3, 1.0}) {
            double p[3];
            trackPoint(t, f * t.length, p);
            const double w = p[0] <= 40 ? 3 + p[0] / 40 : 4 - (p[0] - 40) / 60;
            EXPECT_NEAR(p[1], -w, 1e-6) << "x " << p[0];
        }
    }
    // The section's centre line breaks at the same place; with keepDir 0 it is reversed.
    roadDeleteTrajectoryList(road, &list);
    ASSERT_EQ(roadCreateLSTrajectory(road, ls, 0, 100, 0.5, 0, 0, &list), 0);
    expectWellFormed(list);
    ASSERT_EQ(list->nTrj, 2);
    EXPECT_NEAR(list->trj[0].sStart, 100 - 1e-7, 1e-12);
    EXPECT_NEAR(list->trj[0].sEnd, 40 + 1e-7, 1e-12);
    EXPECT_EQ(list->trj[0].dir, -1);
    double p[3];
    trackPoint(list->trj[0], 0, p);
    EXPECT_NEAR(p[0], 100, 1e-6);
    EXPECT_NEAR(p[1], 0, 1e-9);
}

TEST_F(RoadTrackTest, ReversalMirrorsTracksPiecesAndHeights)
{
    // A road rising 5 m over 100 m, its left lane changing width at s 40: the left lane path
    // runs against the line, from x 100 down.
    const int lk = straightLink(100);
    const int ls = RoadAddLaneSection(road, lk, std::data({tRoadLaneSection{0}}));
    tRoadNode1D node{40, 4, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear};
    tRoadLane left{3, 3, RNI_Linear, 0, {0, 0, 0}, 1, &node};
    const int lane = RoadAddLane(road, ls, ROAD_SIDE_LEFT, &left, -1);
    rise(lk, 5);
    finish();
    const int path = RoadLaneGetLanePathObjId(road, lane);
    ASSERT_EQ(roadCreatePathTrajectory(road, path, 0, 100, 0.5, 1, &list), 0);
    expectWellFormed(list);
    ASSERT_EQ(list->nTrj, 2);
    // In driving direction: first the stretch from s 100 to 40, starting 5 m up.
    EXPECT_NEAR(list->trj[0].sStart, 100 - 1e-7, 1e-12);
    EXPECT_NEAR(list->trj[0].zStart, 5, 1e-6);
    EXPECT_NEAR(list->trj[1].zStart, 2, 1e-6);
    for (int k = 0; k < 2; k++) {
        const tRoadTrj &t = list->trj[k];
        EXPECT_EQ(t.dir, -1);
        for (double f : {0.0, 0.5, 1.0}) {
            double p[3];
            trackPoint(t, f * t.length, p);
            const double w = p[0] <= 40 ? 3 + p[0] / 40 : 4 - (p[0] - 40) / 60;
            EXPECT_NEAR(p[1], w / 2, 1e-6);
            // The heights' slopes are per reference s, the fit's parameter the arc length.
            EXPECT_NEAR(p[2], 0.05 * p[0], 5e-5);
        }
    }
    // Reversed again: the list along the line, every point where it was.
    tRoadTrjList back{};
    ASSERT_EQ(roadReverseTrjList(list, &back), 0);
    expectWellFormed(&back);
    EXPECT_NEAR(back.length, list->length, 1e-12);
    ASSERT_EQ(back.nTrj, 2);
    EXPECT_NEAR(back.trj[0].zStart, 0, 1e-6);
    EXPECT_NEAR(back.trj[1].zStart, 2, 1e-6);
    for (int k = 0; k < 2; k++) {
        const tRoadTrj &a = list->trj[k], &b = back.trj[1 - k];
        EXPECT_EQ(b.dir, -a.dir);
        EXPECT_EQ(b.sStart, a.sEnd);
        EXPECT_EQ(b.nPieces, a.nPieces);
        for (double f : {0.0, 0.25, 0.8, 1.0}) {
            double p[3], q[3];
            trackPoint(a, f * a.length, p);
            trackPoint(b, (1 - f) * b.length, q);
            for (int j = 0; j < 3; j++) EXPECT_NEAR(p[j], q[j], 1e-9);
        }
    }
    roadFreeTrajectoryList(&back);
    EXPECT_EQ(back.nTrj, 0);
    EXPECT_EQ(back.trj, nullptr);
}

TEST_F(RoadTrackTest, ConnectorPathFollowsItsLaneChange)
{
    // A lane change on a straight link from the inner right lane at s 20 to the outer at s 70:
    // t(u) = -1.75 - 3.5 (3u² - 2u³), u = (s - 20) / 50.
    const int lk = straightLink(100);
    const int ls = section(lk, 0, {3.5}, {3.5, 3.5});
    ASSERT_EQ(RoadBuilderUpdate(road), 0) << lastMsg();
    int *ids = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(road, ls, ROAD_SIDE_RIGHT, &ids), 2);
    const int inner = RoadLaneGetLanePathObjId(road, ids[0]), outer = RoadLaneGetLanePathObjId(road, ids[1]);
    free(ids);
    tRoadConPath rec{20, 30, 1.0, 3.5, 3.5, -1, -1, 0, 1, inner, outer, 0};
    const int cp = RoadAddConPath(road, lk, &rec);
    ASSERT_GE(cp, 0) << lastMsg();
    finish();
    // The range given is not the connector path's: it keeps its own.
    ASSERT_EQ(roadCreatePathTrajectory(road, cp, 0, 100, 0.5, 0, &list), 0);
    expectWellFormed(list);
    ASSERT_EQ(list->nTrj, 1);
    EXPECT_NEAR(list->trj[0].sStart, 20, 1e-6);
    EXPECT_NEAR(list->trj[0].sEnd, 70, 1e-6);
    const auto tc = [](double u) { return -1.75 - 3.5 * (3 * u * u - 2 * u * u * u); };
    for (double u = 0; u <= list->length; u += 1) {
        double p[3];
        trackPoint(list->trj[0], u, p);
        EXPECT_NEAR(p[1], tc((p[0] - 20) / 50), 1e-4) << "u " << u;
    }
    // The curve is longer than its 50 m along x.
    EXPECT_GT(list->length, 50.1);

    // A marking hanging on this path's right edge, 0.2 m in, on a line without lanes: half
    // the path's 3.5 m width out (only the line's want of lanes counts here).
    tRoadRefLine plain{{0, 0, 0}, {100, 0, 0}, 0, 0, 0, 0, -1, -1};
    const int global = RoadAddRefLine(road, -1, &plain);
    ASSERT_GE(global, 0) << lastMsg();
    const tRoadTrackLine edge{0.2, -1, cp};
    int code = 99;
    double slope = 7;
    EXPECT_NEAR(roadGetTrackT(road, roadRefLineGet(road, global), 10, &edge, &code, &slope), -1.55, 1e-12);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(slope, 0);
}

TEST_F(RoadTrackTest, MarkingLineOnALaneTopologyByItsReference)
{
    // Two 3.5 m lanes right of a straight line and one left; the left lane widens 1 m over
    // 100 m, so its outer border runs with slope 0.01.
    const int lk = straightLink(100);
    const int ls = RoadAddLaneSection(road, lk, std::data({tRoadLaneSection{0}}));
    tRoadLane wide{3.5, 4.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr}, lane{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    const int left = RoadAddLane(road, ls, ROAD_SIDE_LEFT, &wide, -1);
    RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &lane, -1);
    const int right2 = RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &lane, -1);
    finish();
    const tRoadRefLinePriv *line = roadRefLineGet(road, lk);
    const double w50 = 4.0; // left lane at s 50
    struct {
        tRoadTrackLine l;
        double t, slope;
        int code;
    } const cases[] = {
        {{0, ROAD_LATREF_REFLINE, -1}, 0, 0, ROAD_LATREF_REFLINE},       // the line itself
        {{0.5, 2, -1}, w50 + 0.5, 0.01, 2},                              // left lane's outer edge
        {{0, -3, -1}, -7, 0, -3},                                        // second right lane's outer edge
        {{0, ROAD_LATREF_LEFTBORDER, -1}, w50, 0.01, 1},                 // the left border
        {{0.1, 0, right2}, -5.25 + 0.1, 0, -3},                          // on a lane, its centre
        {{0, 1, right2}, -3.5, 0, -3},                                   // on a lane, its left edge
        {{0, -1, left}, 0, 0, 2},                                        // on a lane, its right edge
    };
    for (const auto &c : cases) {
        int code = 0;
        double slope = 1;
        EXPECT_NEAR(roadGetTrackT(road, line, 50, &c.l, &code, &slope), c.t, 1e-9) << c.l.latRef << " " << c.l.attachId;
        EXPECT_NEAR(slope, c.slope, 1e-9);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(RoadTrackTest, PointListPassesThroughItsPoints)
{
    const double pts[] = {0, 0, 0, 3, 4, 1, 3, 10, 2};
    ASSERT_EQ(roadCreateXYZPointListTrajectory(road, 3, pts, 5, 25, 0.5, &list), 0);
    expectWellFormed(list);
    ASSERT_EQ(list->nTrj, 2);
    EXPECT_EQ(list->ownerId, 0);
    EXPECT_EQ(list->withZ, 1);
    EXPECT_NEAR(list->length, 5 + 6, 1e-12);
    // Each track runs straight from its point to the next one, z linear in the arc length.
    for (int k = 0; k < 2; k++) {
        const tRoadTrj &t = list->trj[k];
        EXPECT_EQ(t.sStart, 5);
        EXPECT_EQ(t.sEnd, 25);
        EXPECT_EQ(t.zStart, 0.5);
        for (double f : {0.0, 0.5, 1.0}) {
            double p[3];
            trackPoint(t, f * t.length, p);
            for (int j = 0; j < 3; j++) EXPECT_NEAR(p[j], pts[3 * k + j] + f * (pts[3 * k + 3 + j] - pts[3 * k + j]), 1e-12);
        }
    }
    EXPECT_EQ(list->bbox[0], 0);
    EXPECT_EQ(list->bbox[4], 10);
    EXPECT_EQ(list->bbox[5], 2);
    // One point makes no track: the list is gone.
    roadDeleteTrajectoryList(road, &list);
    EXPECT_EQ(roadCreateXYZPointListTrajectory(road, 1, pts, 0, 1, 0, &list), -1);
    EXPECT_EQ(list, nullptr);
}

TEST_F(RoadTrackTest, ListsCrossWhereTheirLinesCross)
{
    // A link along x, one along y crossing it at x 50, and one beside the first at y 10.
    const int a = link(0, 0, 0, 0), b = link(50, -30, 0, 90), c = link(0, 10, 0, 0);
    for (int lk : {a, b, c}) {
        segment(lk, RST_Straight, 100);
        lanes(lk);
    }
    finish();
    tRoadTrjList *lb = nullptr, *lc = nullptr;
    ASSERT_EQ(roadCreateRefLineTrajectory(road, RoadLaneTopologyGetRefLineObjId(road, a), 0.5, 0, &list), 0);
    ASSERT_EQ(roadCreateRefLineTrajectory(road, RoadLaneTopologyGetRefLineObjId(road, b), 0.5, 0, &lb), 0);
    ASSERT_EQ(roadCreateRefLineTrajectory(road, RoadLaneTopologyGetRefLineObjId(road, c), 0.5, 0, &lc), 0);
    double p[2], uA = 0, uB = 0;
    ASSERT_EQ(roadIntersectionOfTrajectoryLists(list, lb, p, &uA, &uB), 0);
    EXPECT_NEAR(p[0], 50, 1e-9);
    EXPECT_NEAR(p[1], 0, 1e-9);
    EXPECT_NEAR(uA, 50, 1e-9);
    EXPECT_NEAR(uB, 30, 1e-9);
    // b crosses c at y 10; a search on a from beyond its crossing finds none, nor one with c.
    uA = 0;
    ASSERT_EQ(roadIntersectionOfTrajectoryLists(lb, lc, p, &uA, &uB), 0);
    EXPECT_NEAR(uA, 40, 1e-9);
    EXPECT_NEAR(uB, 50, 1e-9);
    uA = 60;
    EXPECT_EQ(roadIntersectionOfTrajectoryLists(list, lb, p, &uA, &uB), -1);
    EXPECT_EQ(uA, 60);
    uA = 0;
    EXPECT_EQ(roadIntersectionOfTrajectoryLists(list, lc, p, &uA, &uB), -1);
    roadDeleteTrajectoryList(road, &lb);
    // The right lanes' paths of a and b cross at (51.75, -1.75); a path's arc length is its
    // path s there.
    const int pa = RoadLaneGetLanePathObjId(road, laneOf(RoadGetLinkLSObjId(road, a, 0), ROAD_SIDE_RIGHT));
    const int pb = RoadLaneGetLanePathObjId(road, laneOf(RoadGetLinkLSObjId(road, b, 0), ROAD_SIDE_RIGHT));
    roadDeleteTrajectoryList(road, &list);
    ASSERT_EQ(roadCreatePathTrajectory(road, pa, 0, 100, 0.5, 0, &list), 0);
    ASSERT_EQ(roadCreatePathTrajectory(road, pb, 0, 100, 0.5, 0, &lb), 0);
    uA = 0;
    ASSERT_EQ(roadIntersectionOfTrajectoryLists(list, lb, p, &uA, &uB), 0);
    EXPECT_NEAR(p[0], 51.75, 1e-9);
    EXPECT_NEAR(p[1], -1.75, 1e-9);
    // (each list begins 1e-7 inside its lane piece)
    EXPECT_NEAR(uA, 51.75, 2e-7);
    EXPECT_NEAR(uB, 28.25, 2e-7);
    double sa = -1, sb = -1;
    ASSERT_EQ(roadPathXY2S(road, pa, p, 0, &sa), 0);
    ASSERT_EQ(roadPathXY2S(road, pb, p, 0, &sb), 0);
    EXPECT_NEAR(sa, uA, 1e-6);
    EXPECT_NEAR(sb, uB, 1e-6);
    roadDeleteTrajectoryList(road, &lb);
    roadDeleteTrajectoryList(road, &lc);
}

TEST_F(RoadTrackTest, HeightsTheLineCannotGiveComeFromTheRoadSurface)
{
    // A global line without elevation profile has no heights of its own: the surface under
    // its samples, here the plane z = 1 + 0.1 x, gives them.
    tRoadRefLine plain{{0, 0, 0}, {20, 0, 0}, 0, 0, 0, 0, -1, -1};
    const int line = RoadAddRefLine(road, -1, &plain);
    ASSERT_GE(line, 0) << lastMsg();
    segment(line, RST_Straight, 20);
    roadUpdate(road, 20); // fails for the missing profile, the line's geometry is there
    const tRoadTrackServices saved = RoadTrack_Services;
    static int made, freed;
    made = freed = 0;
    RoadTrack_Services.NewEval = [](tRoadInst *) -> void * { return &++made; };
    RoadTrack_Services.DeleteEval = [](void *) { freed++; };
    RoadTrack_Services.EvalZ = [](void *, const double xy[2], double, double *z, double n[3]) {
        const double k = 1 / std::sqrt(1.01);
        *z = 1 + 0.1 * xy[0];
        n[0] = -0.1 * k, n[1] = 0, n[2] = k;
        return 0;
    };
    const int rc = roadCreateRefLineTrajectory(road, line, 0.5, 1, &list);
    RoadTrack_Services = saved;
    ASSERT_EQ(rc, 0);
    expectWellFormed(list);
    EXPECT_EQ(made, 1); // one handle per track, released with it
    EXPECT_EQ(freed, 1);
    const tRoadTrj &t = list->trj[0];
    EXPECT_NEAR(t.zStart, 1, 1e-12);
    for (double u : {0.0, 7.0, 20.0}) {
        double p[3];
        trackPoint(t, u, p);
        EXPECT_NEAR(p[2], 1 + 0.1 * u, 1e-9);
    }
    EXPECT_NEAR(t.pieces[t.nPieces - 1].z.b, 0.1, 1e-9); // the slope along the line
    // Without a surface to ask no sample has a height: no list.
    roadDeleteTrajectoryList(road, &list);
    RoadTrack_Services.NewEval = nullptr;
    EXPECT_EQ(roadCreateRefLineTrajectory(road, line, 0.5, 1, &list), -1);
    RoadTrack_Services = saved;
    EXPECT_EQ(list, nullptr);
}

TEST_F(RoadTrackTest, RefusalsAndFailuresOfTheBuilders)
{
    const int lk = straightLink(100);
    const int ls = lanes(lk);
    tRoadUserPath up{1, -1, -1, -1, -1, 1};
    const int user = RoadAddUserPath(road, lk, &up);
    ASSERT_GE(user, 0) << lastMsg();
    finish();
    const int line = RoadLaneTopologyGetRefLineObjId(road, lk);
    // A user path is drawn by its nodes: an empty list.
    ASSERT_EQ(roadCreatePathTrajectory(road, user, 0, 100, 0.5, 0, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->nTrj, 0);
    EXPECT_EQ(list->length, 0);
    roadDeleteTrajectoryList(road, &list);
    // Ids of other kinds, or none.
    EXPECT_EQ(roadCreatePathTrajectory(road, lk, 0, 100, 0.5, 0, &list), -1);
    EXPECT_EQ(roadCreateLaneBorderTrajectory(road, ls, 0, 100, 0.5, 0, 0, &list), -1);
    EXPECT_EQ(roadCreateLSTrajectory(road, lk + 100000, 0, 100, 0.5, 0, 1, &list), -1);
    EXPECT_EQ(roadCreateRefLineTrajectory(road, lk, 0.5, 0, &list), -1);
    EXPECT_EQ(list, nullptr);
    // A range below 5 mm adds no track, which is no error of the step but leaves the list empty.
    tRoadTrjList *own = nullptr;
    ASSERT_EQ(roadCreateRefLineTrajectory(road, line, 0.5, 0, &own), 0);
    double h = 0;
    const int n = own->nTrj;
    EXPECT_EQ(addTrajectory(road, roadRefLineGet(road, line), line, nullptr, 10, 10.004, 0.5, 0, &h, own), 0);
    EXPECT_EQ(own->nTrj, n);
    roadDeleteTrajectoryList(road, &own);
    EXPECT_EQ(own, nullptr);
    EXPECT_EQ(roadCreateLSTrajectory(road, ls, 10, 10.004, 0.5, 0, 1, &list), -1);
    EXPECT_EQ(list, nullptr);
    // Memory running out at every allocation in turn: a code, no list, nothing kept (the
    // sanitizer build sees every block freed).
    for (int k = 0; k < 8; k++) {
        roadMemSetFailAfter(k);
        const int rc = roadCreateRefLineTrajectory(road, line, 0.5, 0, &list);
        roadMemSetFailAfter(-1);
        if (rc == 0) {
            expectWellFormed(list);
            roadDeleteTrajectoryList(road, &list);
            break;
        }
        // -4 where the list's own memory ran out, -1 where a look-up of the line failed for it.
        EXPECT_TRUE(rc == -4 || rc == -1) << k << " " << rc;
        EXPECT_EQ(list, nullptr);
    }
}

} // namespace
