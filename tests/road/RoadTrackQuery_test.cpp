// Track queries against circles and lines by hand: a lane border's curvature on an arc is that
// of its own circle, 1/(R ± w), and 0 on the straights; the piece search at the ends of a track
// and just beyond; the lengths of a list's tracks; and the surface frame along a track on a
// flat and on a climbing road.
#include "road/eval/RoadTrackEval.h"
#include "road/objects/RoadTrack.h"

#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "tests/road/RoadEvalFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

constexpr double Pi = 3.14159265358979323846;

class RoadTrackQueryTest : public RoadEvalTest {
  protected:
    tRoadTrjList *list = nullptr;
    void TearDown() override
    {
        roadDeleteTrajectoryList(road, &list);
        RoadEvalTest::TearDown();
    }
    int laneOf(int ls, int side)
    {
        int *ids = nullptr;
        const int n = RoadGetLaneObjIds(road, ls, side, &ids);
        const int id = n > 0 ? ids[0] : -1;
        free(ids);
        return id;
    }
    // The track that holds arc length u of the list, *local the arc length within it.
    const tRoadTrj *trackAt(double u, double *local) const
    {
        for (int k = 0; k < list->nTrj; k++) {
            const tRoadTrj &t = list->trj[k];
            if (u <= t.offset + t.length || k + 1 == list->nTrj) return *local = u - t.offset, &t;
        }
        return nullptr;
    }
};

TEST_F(RoadTrackQueryTest, LaneBorderCurvatureIsItsCircleOnTheArcAndZeroOnTheStraights)
{
    constexpr double R = 60, W = 3.5, A = 50, Arc = R * Pi / 3, B = 30;
    const int lk = link(0, 0, 0, 0);
    segment(lk, RST_Straight, A);
    segment(lk, RST_TurnLeft, R, 60);
    segment(lk, RST_Straight, B);
    const int ls = section(lk, 0, {W}, {W});
    finish();
    // Turning left: the right border runs outside the line, the left one inside.
    struct {
        int side;
        double radius;
    } const cases[] = {{ROAD_SIDE_RIGHT, R + W}, {ROAD_SIDE_LEFT, R - W}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side);
        roadDeleteTrajectoryList(road, &list);
        ASSERT_EQ(roadCreateLaneBorderTrajectory(road, laneOf(ls, c.side), 0, A + Arc + B, 0.5, 0, 0, &list), 0);
        // The border's own stretches: straight A, the arc at radius r (its length r·60°),
        // straight B.
        const double arc = c.radius * Pi / 3;
        double maxStraight = 0, maxArcErr = 0;
        for (double u = 0.25; u < list->length - 0.25; u += 0.5) {
            double a = 0;
            const tRoadTrj *t = trackAt(u, &a);
            ASSERT_NE(t, nullptr);
            double xy[2], dir[2], k = 1e9;
            ASSERT_EQ(roadEvalTrajectory(road, t, a, xy, dir, &k), 0) << u;
            EXPECT_NEAR(std::hypot(dir[0], dir[1]), 1, 1e-12);
            if (u < A - 1 || u > A + arc + 1) {
                maxStraight = std::max(maxStraight, std::fabs(k));
            } else if (u > A + 1 && u < A + arc - 1) {
                maxArcErr = std::max(maxArcErr, std::fabs(k * c.radius - 1));
            }
        }
        EXPECT_LT(maxStraight, 1e-6);
        EXPECT_LT(maxArcErr, 0.01);
    }
}

TEST_F(RoadTrackQueryTest, PieceSearchAtTheEndsOfATrackAndJustBeyond)
{
    const int lk = straightLink(100);
    const int ls = section(lk, 0, {3.5}, {3.5});
    finish();
    ASSERT_EQ(roadCreateLaneBorderTrajectory(road, laneOf(ls, ROAD_SIDE_RIGHT), 0, 100, 0.5, 0, 0, &list), 0);
    ASSERT_EQ(list->nTrj, 1);
    const tRoadTrj &t = list->trj[0];
    const double L = t.length;
    ASSERT_NEAR(L, 100, 1e-6);
    double xy[2], dir[2], k = 1;
    // At the end the last real piece answers at its full length: the border's end point.
    ASSERT_EQ(roadEvalTrajectory(road, &t, L, xy, dir, &k), 0);
    EXPECT_NEAR(xy[0], 100, 1e-6);
    EXPECT_NEAR(xy[1], -3.5, 1e-9);
    EXPECT_NEAR(dir[0], 1, 1e-9);
    EXPECT_NEAR(k, 0, 1e-12);
    // Within the tolerance before the start: the first piece, a hair behind its start.
    ASSERT_EQ(roadEvalTrajectory(road, &t, -5e-10, xy, nullptr, nullptr), 0);
    EXPECT_NEAR(xy[0], t.pieces[0].x.a - 5e-10, 1e-12);
    // Beyond either end, no track, a track without pieces.
    EXPECT_EQ(roadEvalTrajectory(road, &t, L + 2e-9, xy, dir, &k), -1);
    EXPECT_EQ(roadEvalTrajectory(road, &t, -2e-9, xy, dir, &k), -1);
    EXPECT_EQ(roadEvalTrajectory(road, nullptr, 0, xy, dir, &k), -1);
    const tRoadTrj empty{};
    EXPECT_EQ(roadEvalTrajectory(road, &empty, 0, xy, dir, &k), -1);
    // Every interior piece border picks the later piece, which begins there.
    for (int i = 1; i + 1 < t.nPieces; i++) {
        const tRoadTrjPiece &p = t.pieces[i];
        ASSERT_EQ(roadEvalTrajectory(road, &t, p.start, xy, nullptr, nullptr), 0);
        EXPECT_NEAR(xy[0], p.x.a, 1e-12);
        EXPECT_EQ(trjCompare(&p.start, &t.pieces[i]), 0);
        EXPECT_EQ(trjCompare(&p.start, &t.pieces[i - 1]), 1);
        if (i + 2 < t.nPieces) {
            EXPECT_EQ(trjCompare(&p.start, &t.pieces[i + 1]), -1);
        }
    }
}

TEST_F(RoadTrackQueryTest, ListLengthsAlongTheArcAndAlongTheLine)
{
    constexpr double R = 100, W = 3.5;
    const int lk = link(0, 0, 0, 0);
    segment(lk, RST_Straight, 50);
    segment(lk, RST_TurnLeft, R, 30);
    segment(lk, RST_Straight, 20);
    const int ls = section(lk, 0, {W}, {W});
    finish();
    const double arc = R * Pi / 6;
    ASSERT_EQ(roadCreateLaneBorderTrajectory(road, laneOf(ls, ROAD_SIDE_RIGHT), 0, 70 + arc, 0.5, 0, 0, &list), 0);
    ASSERT_EQ(list->nTrj, 3);
    int n = -1;
    double *len = nullptr;
    // Along the track the outer border's arc is (R + W)/R longer; along the line it is not.
    const double sum = roadTrajectoryListLen(list, 0, &n, &len);
    ASSERT_EQ(n, 3);
    ASSERT_NE(len, nullptr);
    EXPECT_NEAR(len[0], 50, 1e-3);
    EXPECT_NEAR(len[1], (R + W) * Pi / 6, 2e-3);
    EXPECT_NEAR(len[2], 20, 1e-3);
    EXPECT_NEAR(sum, len[0] + len[1] + len[2], 1e-12);
    EXPECT_NEAR(sum, list->length, 1e-9);
    free(len);
    len = nullptr;
    const double onLine = roadTrajectoryListLen(list, 1, &n, &len);
    ASSERT_NE(len, nullptr);
    EXPECT_NEAR(len[1], arc, 1e-6);
    EXPECT_NEAR(onLine, 70 + arc, 1e-6);
    free(len);
    // No list: nothing written.
    n = 7, len = nullptr;
    EXPECT_EQ(roadTrajectoryListLen(nullptr, 0, &n, &len), 0);
    EXPECT_EQ(n, 7);
}

TEST_F(RoadTrackQueryTest, SurfaceFrameAlongATrackOnAFlatAndOnAClimbingRoad)
{
    const int lk = straightLink(100);
    const int ls = section(lk, 0, {3.5}, {3.5});
    ASSERT_EQ(RoadBuilderUpdate(road), 0) << lastMsg();
    node(lk, ROAD_OT_ELEVATION, 0, 0, RLR_Node0, RNI_Linear);
    node(lk, ROAD_OT_ELEVATION, 0, 10, RLR_Node1, RNI_Linear);
    finish();
    tRoadEvalHdl h = handle();
    ASSERT_EQ(roadCreateLaneBorderTrajectory(road, laneOf(ls, ROAD_SIDE_RIGHT), 0, 100, 0.5, 0, 0, &list), 0);
    const tRoadTrj &t = list->trj[0];
    // Climbing 10 m in 100 m: normal (-0.1, 0, 1) and tangent (1, 0, 0.1) normalised, the
    // lateral direction to the left, the height that of the road at x.
    const double g = 0.1, l = std::sqrt(1 + g * g);
    for (double u : {0.0, 30.0, 99.5}) {
        SCOPED_TRACE(u);
        double xyz[3] = {0, 0, 0}, n[3], s[3], lat[3], k = 1;
        ASSERT_EQ(roadGeoEvalTrajectory(h, &t, u, xyz, n, s, lat, &k, nullptr), 0);
        EXPECT_NEAR(xyz[0], u, 1e-6);
        EXPECT_NEAR(xyz[1], -3.5, 1e-9);
        EXPECT_NEAR(xyz[2], g * u, 1e-6);
        EXPECT_NEAR(n[0], -g / l, 1e-6);
        EXPECT_NEAR(n[2], 1 / l, 1e-6);
        EXPECT_NEAR(s[0], 1 / l, 1e-6);
        EXPECT_NEAR(s[1], 0, 1e-9);
        EXPECT_NEAR(s[2], g / l, 1e-6);
        EXPECT_NEAR(lat[0], 0, 1e-9);
        EXPECT_NEAR(lat[1], 1, 1e-9);
        EXPECT_NEAR(lat[2], 0, 1e-9);
        EXPECT_NEAR(k, 0, 1e-12);
    }
    double xyz[3] = {0, 0, 0};
    EXPECT_EQ(roadGeoEvalTrajectory(h, &t, 100.5, xyz, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    // Off the road there is no surface to stand on.
    tRoadTrjList *far = nullptr;
    const double pts[6] = {500, 500, 0, 600, 500, 0};
    ASSERT_EQ(roadCreateXYZPointListTrajectory(road, 2, pts, 0, 100, 0, &far), 0);
    EXPECT_EQ(roadGeoEvalTrajectory(h, &far->trj[0], 10, xyz, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    roadDeleteTrajectoryList(road, &far);
}

TEST_F(RoadTrackQueryTest, MarkingAndBarrierQueriesRefuseOtherObjectsAndMissingHandles)
{
    const int lk = straightLink(100);
    section(lk, 0, {3.5}, {3.5});
    finish();
    tRoadEvalHdl h = handle();
    double total = -1, *len = nullptr;
    int n = -1;
    // A link is neither a marking nor a barrier: refused with the type in the message.
    EXPECT_EQ(RoadGetTrackList(road, lk, 0, &total, &n, &len), -1);
    EXPECT_NE(lastMsg().find("invalid object type 'Link'"), std::string::npos) << lastMsg();
    EXPECT_EQ(RoadGetTrackList(road, 999999, 0, &total, &n, &len), -7);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(len, nullptr);
    tRoadTrackEvalIn in{};
    in.objId = lk;
    tRoadTrackEvalRes res{};
    EXPECT_EQ(RoadEvalTrack(nullptr, &in, &res), -111);
    EXPECT_EQ(RoadEvalTrack(h, &in, &res), -1);
    EXPECT_NE(lastMsg().find("Evaluate track - invalid object type 'Link'"), std::string::npos) << lastMsg();
    in.objId = 999999;
    EXPECT_EQ(RoadEvalTrack(h, &in, &res), -7);
    tRoadEvalHdl none = RoadNewRoadEval(nullptr, 1, 1, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(RoadEvalTrack(none, &in, &res), -110);
    RoadDeleteRoadEval(none);
}

} // namespace
