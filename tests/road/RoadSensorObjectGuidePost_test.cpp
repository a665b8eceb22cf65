// Guide posts: a row stands at its spacing along its run, on a straight and on an arc, faces
// the other way on the right-hand side, keeps its record, refuses a reversed run with the
// warning, and gives one box per post.
#include "tests/road/RoadSensorObjectFixture.h"

#include "road/core/RoadList.h"
#include "road/network/RoadLaneTopology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using RoadSensorObjectGuidePost = RoadSensorObjTest;

tRoadSensorObj postRec(double s0, double s1, double t, double spacing, int latRef = ROAD_LATREF_REFLINE,
                       const char *text = nullptr)
{
    tRoadSensorObj rec{};
    rec.GuidePost = tRoadSOGuidePost{s0, s1, t, spacing, 0, 0, latRef, const_cast<char *>(text)};
    return rec;
}

// An instance with its text copied out (the list's texts are freed).
struct tPost {
    double xyz[3], rpy[3], scale[3];
    int objId;
    std::string name2;
};
std::vector<tPost> posts(tRoadInst *road, int id)
{
    tRoadSensorObjListEntry *a = nullptr;
    const int n = RoadGetSensorObjectList(road, id, 0, &a);
    std::vector<tPost> v;
    for (int i = 0; i < n; i++) {
        tPost p{};
        for (int j = 0; j < 3; j++) p.xyz[j] = a[i].xyz[j], p.rpy[j] = a[i].rpy[j], p.scale[j] = a[i].scale[j];
        p.objId = a[i].objId;
        p.name2 = a[i].name2 ? a[i].name2 : "";
        EXPECT_EQ(a[i].name1, nullptr);
        free(a[i].name1), free(a[i].name2);
        v.push_back(p);
    }
    free(a);
    return v;
}

// On the straight link along x the posts stand at x = s, y = t; a row from 10 to 30 every 5 m
// has 5 posts, spacing 0 one at its start.
TEST_F(RoadSensorObjectGuidePost, PostsStandAtTheirSpacingOnAStraight)
{
    struct Case {
        double s0, s1, spacing;
        std::vector<double> s;
    } cases[] = {{10, 30, 5, {10, 15, 20, 25, 30}}, {10, 30, 0, {10}}, {10, 29, 5, {10, 15, 20, 25}},
                 {5, 95, 30, {5, 35, 65, 95}}, {20, 20, 3, {20}}, {10, 30, 0.0005, {10}}};
    std::vector<int> ids;
    for (const Case &c : cases) {
        tRoadSensorObj rec = postRec(c.s0, c.s1, -5, c.spacing);
        ids.push_back(RoadAddSensorObject(road, straightLine, ROAD_OT_GUIDEPOST, &rec));
        ASSERT_GE(ids.back(), 0) << lastMsg();
    }
    finish();
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto p = posts(road, ids[i]);
        ASSERT_EQ(p.size(), cases[i].s.size()) << i;
        for (size_t k = 0; k < p.size(); k++) {
            EXPECT_NEAR(p[k].xyz[0], cases[i].s[k], 1e-6) << i << " " << k;
            EXPECT_NEAR(p[k].xyz[1], -5, 1e-9) << i << " " << k;
            EXPECT_NEAR(p[k].rpy[2], 0, 1e-9);
            EXPECT_EQ(p[k].objId, ids[i]);
            EXPECT_EQ(p[k].scale[0], 1);
        }
    }
}

// On the arc (centre (0, 250), radius R) a post at s and t stands at distance R - t from the
// centre, at the angle s/R, heading along the arc; posts on a negative lateral reference face
// the other way.
TEST_F(RoadSensorObjectGuidePost, PostsFollowAnArcAtTheirSpacing)
{
    tRoadSensorObj left = postRec(5, 70, 4, 7.5, ROAD_LATREF_REFLINE, "km");
    tRoadSensorObj right = postRec(5, 70, -4.5, 7.5, -1);
    const int l = RoadAddSensorObject(road, arcLine, ROAD_OT_GUIDEPOST, &left);
    const int r = RoadAddSensorObject(road, arcLine, ROAD_OT_GUIDEPOST, &right);
    finish();
    const auto pl = posts(road, l), pr = posts(road, r);
    ASSERT_EQ(pl.size(), 9u); // 5, 12.5, ... 65
    ASSERT_EQ(pr.size(), 9u);
    // latRef -1: the lane section's right-hand reference, the outer border of the right lane.
    double w, dw, tRight, dt;
    ASSERT_EQ(roadLaneTopologyGetLatRefWT(road, arcLine, 10, -1, &w, &dw, &tRight, &dt), 0);
    for (size_t k = 0; k < pl.size(); k++) {
        const double s = 5 + 7.5 * k, phi = s / R;
        EXPECT_NEAR(std::hypot(pl[k].xyz[0], pl[k].xyz[1] - 250), R - 4, 2e-4) << k;
        EXPECT_NEAR(std::atan2(pl[k].xyz[0], 250 - pl[k].xyz[1]), phi, 1e-5) << k;
        EXPECT_NEAR(pl[k].rpy[2], phi * 180 / M_PI, 5e-3) << k;
        EXPECT_EQ(pl[k].name2, "km");
        EXPECT_EQ(pr[k].name2, "");
        EXPECT_NEAR(std::hypot(pr[k].xyz[0], pr[k].xyz[1] - 250), R - (tRight - 4.5), 2e-4) << k;
        EXPECT_NEAR(pr[k].rpy[2], phi * 180 / M_PI + 180, 5e-3) << k;
    }
}

TEST_F(RoadSensorObjectGuidePost, RecordRoundTripAndReversedRunRefused)
{
    tRoadSensorObj rec = postRec(10, 40, 2, -3, ROAD_LATREF_REFLINE, "post");
    const int id = RoadAddSensorObject(road, straightLine, ROAD_OT_GUIDEPOST, &rec);
    tRoadSensorObj back = postRec(50, 20, 2, 5);
    const int reversed = RoadAddSensorObject(road, straightLine, ROAD_OT_GUIDEPOST, &back);
    ASSERT_GE(reversed, 0);
    finish();
    tRoadSensorObj got{};
    ASSERT_EQ(RoadGetSensorObject(road, id, &got), 0);
    EXPECT_EQ(got.GuidePost.s0, 10);
    EXPECT_EQ(got.GuidePost.s1, 40);
    EXPECT_EQ(got.GuidePost.spacing, 0); // negative stored as 0
    EXPECT_STREQ(got.GuidePost.text, "post");
    RoadFreeObjectContent(road, ROAD_OT_GUIDEPOST, &got);
    EXPECT_EQ(got.GuidePost.text, nullptr);
    EXPECT_EQ(posts(road, id).size(), 1u);
    EXPECT_TRUE(logged("Guide post(s) " + std::to_string(reversed) + " ignored - invalid definition", -2));
    EXPECT_FALSE(roadObjIdIsValid(road, reversed));
    EXPECT_TRUE(posts(road, reversed).empty());
    // Set to a valid run, the row stands again.
    tRoadSensorObj fixed = postRec(20, 50, 2, 15);
    ASSERT_EQ(RoadSetSensorObject(road, reversed, &fixed), 0);
    finish();
    EXPECT_EQ(posts(road, reversed).size(), 3u);
}

// One box per post: 0.12 x 0.13 x 1.15, its centre 0.475 above the post and 0.065 to its left.
TEST_F(RoadSensorObjectGuidePost, OneBoxPerPost)
{
    tRoadSensorObj rec = postRec(0, 60, 6, 20);
    const int id = RoadAddSensorObject(road, arcLine, ROAD_OT_GUIDEPOST, &rec);
    finish();
    const auto p = posts(road, id);
    tRoadXYItemList list{};
    ASSERT_EQ(addGuidePost2XYItemList(road, id, &list), 0);
    ASSERT_EQ(list.n, int(p.size()));
    for (int i = 0; i < list.n; i++) {
        const auto *b = static_cast<const tRoadSOBox *>(list.ByX[i]);
        EXPECT_EQ(b->kind, ROAD_SOBOX_GUIDEPOST);
        EXPECT_EQ(b->objId, id);
        EXPECT_DOUBLE_EQ(b->ext[2], 1.15);
        // Its centre lies 0.065 farther from the line than the post's own point (the arc turns left:
        // left is towards the centre) and 0.475 above it.
        bool matched = false;
        for (const auto &q : p) {
            const double h = q.rpy[2] * M_PI / 180;
            const double cx = q.xyz[0] - 0.065 * std::sin(h), cy = q.xyz[1] + 0.065 * std::cos(h);
            if (std::hypot(b->centre[0] - cx, b->centre[1] - cy) < 1e-9) {
                matched = true;
                EXPECT_NEAR(std::hypot(cx, cy - 250), R - 6.065, 2e-4);
                EXPECT_NEAR(b->centre[2], q.xyz[2] + 0.475, 1e-12);
                EXPECT_NEAR(b->xAxis[0], std::cos(h), 1e-12);
            }
        }
        EXPECT_TRUE(matched) << i;
    }
    roadSOBoxListFree(&list);
}

} // namespace
