// Tree strips: the trees fill their strip at the spacing (100 m for none), the same strip always
// gives the same trees, a strip on the right-hand reference scatters to the right, no tree
// stands on the carriageway, and each tree gives one box scaled with it.
#include "tests/road/RoadSensorObjectFixture.h"

#include "road/core/RoadList.h"
#include "road/network/RoadLaneTopology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using RoadSensorObjectTreeStrip = RoadSensorObjTest;

struct tTree {
    double xyz[3], rpy[3], scale[3];
    std::string name;
};

tRoadSensorObj stripRec(double s0, double s1, double t, double spacing, double width, int latRef,
                        double hVar = 0.25, double vVar = 0.5)
{
    tRoadSensorObj rec{};
    rec.TreeStrip = tRoadSOTreeStrip{s0, s1, t, spacing, width, 1.5, 2, hVar, vVar, 0, 0, latRef,
                                     const_cast<char *>("Birch")};
    return rec;
}

std::vector<tTree> trees(tRoadInst *road, int id)
{
    tRoadSensorObjListEntry *a = nullptr;
    const int n = RoadGetSensorObjectList(road, id, 0, &a);
    std::vector<tTree> v;
    for (int i = 0; i < n; i++) {
        tTree t{};
        for (int j = 0; j < 3; j++) t.xyz[j] = a[i].xyz[j], t.rpy[j] = a[i].rpy[j], t.scale[j] = a[i].scale[j];
        t.name = a[i].name2 ? a[i].name2 : "";
        EXPECT_EQ(a[i].objId, id);
        free(a[i].name1), free(a[i].name2);
        v.push_back(t);
    }
    free(a);
    return v;
}

// On the straight link a tree at s stands at x = s; a strip centred on t = 10 and 6 m wide keeps
// its trees within 7 .. 13, spread over it, with headings 10 .. 170 degrees and scales within
// nominal / (1 + v) .. nominal (1 + v).
TEST_F(RoadSensorObjectTreeStrip, TreesFillTheirStrip)
{
    tRoadSensorObj rec = stripRec(1, 99, 10, 2, 6, ROAD_LATREF_REFLINE);
    const int id = RoadAddSensorObject(road, straightLine, ROAD_OT_TREESTRIP, &rec);
    ASSERT_GE(id, 0) << lastMsg();
    finish();
    const auto v = trees(road, id);
    ASSERT_EQ(v.size(), 50u); // 1, 3, ... 99
    double yMin = 1e9, yMax = -1e9, hMin = 1e9, hMax = -1e9;
    for (size_t k = 0; k < v.size(); k++) {
        EXPECT_NEAR(v[k].xyz[0], 1 + 2.0 * k, 1e-9) << k;
        EXPECT_GE(v[k].xyz[1], 7 - 1e-9);
        EXPECT_LE(v[k].xyz[1], 13 + 1e-9);
        yMin = std::min(yMin, v[k].xyz[1]), yMax = std::max(yMax, v[k].xyz[1]);
        hMin = std::min(hMin, v[k].rpy[2]), hMax = std::max(hMax, v[k].rpy[2]);
        EXPECT_GE(v[k].rpy[2], 10);
        EXPECT_LE(v[k].rpy[2], 170);
        for (int j = 0; j < 2; j++) {
            EXPECT_GE(v[k].scale[j], 1.5 / 1.25 - 1e-12);
            EXPECT_LE(v[k].scale[j], 1.5 * 1.25 + 1e-12);
        }
        EXPECT_GE(v[k].scale[2], 2 / 1.5 - 1e-12);
        EXPECT_LE(v[k].scale[2], 2 * 1.5 + 1e-12);
        EXPECT_EQ(v[k].name, "Birch");
    }
    // 50 draws spread over the strip: both thirds at its edges are reached.
    EXPECT_LT(yMin, 9);
    EXPECT_GT(yMax, 11);
    EXPECT_LT(hMin, 60);
    EXPECT_GT(hMax, 120);
    // The same strip, asked again, gives the same trees.
    const auto again = trees(road, id);
    ASSERT_EQ(again.size(), v.size());
    for (size_t k = 0; k < v.size(); k++)
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(again[k].xyz[j], v[k].xyz[j]);
            EXPECT_EQ(again[k].scale[j], v[k].scale[j]);
        }
}

// Spacing 0 (or 0.01 and less) plants a tree every 100 m; a strip too short for one step has one.
TEST_F(RoadSensorObjectTreeStrip, NoSpacingMeansEveryHundredMetres)
{
    const int longLink = straightLink(250, 0, 0, 1000);
    section(longLink, 0, {3.5}, {3.5});
    tRoadSensorObj none = stripRec(10, 250, -20, 0, 0, ROAD_LATREF_REFLINE);
    tRoadSensorObj tiny = stripRec(30, 90, -20, 0.005, 0, ROAD_LATREF_REFLINE);
    const int a = RoadAddSensorObject(road, RoadGetLinkRefLineObjId(road, longLink), ROAD_OT_TREESTRIP, &none);
    const int b = RoadAddSensorObject(road, straightLine, ROAD_OT_TREESTRIP, &tiny);
    finish();
    const auto va = trees(road, a), vb = trees(road, b);
    ASSERT_EQ(va.size(), 3u);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(va[k].xyz[0], 1010 + 100 * k, 1e-9);
    ASSERT_EQ(vb.size(), 1u);
    EXPECT_NEAR(vb[0].xyz[0], 30, 1e-9);
    EXPECT_NEAR(vb[0].xyz[1], -20, 1e-9); // no width: no scatter
}

// On the right-hand lateral reference (-1, the outer border of the right lane) the trees go
// outwards from t, to the right; a strip over the carriageway plants none.
TEST_F(RoadSensorObjectTreeStrip, RightHandStripScattersRightAndNoneStandOnTheRoad)
{
    tRoadSensorObj right = stripRec(1, 61, -1, 3, 5, -1);
    tRoadSensorObj onRoad = stripRec(0, 60, 0, 3, 6, ROAD_LATREF_REFLINE);
    const int r = RoadAddSensorObject(road, arcLine, ROAD_OT_TREESTRIP, &right);
    const int o = RoadAddSensorObject(road, straightLine, ROAD_OT_TREESTRIP, &onRoad);
    finish();
    double w, dw, tRef, dt;
    ASSERT_EQ(roadLaneTopologyGetLatRefWT(road, arcLine, 1, -1, &w, &dw, &tRef, &dt), 0);
    ASSERT_NEAR(tRef, -3.5, 1e-9);
    const auto v = trees(road, r);
    ASSERT_EQ(v.size(), 21u);
    for (const tTree &t : v) {
        // Distance from the arc's centre: R - t with t from tRef - 1 - 5 .. tRef - 1.
        const double d = std::hypot(t.xyz[0], t.xyz[1] - 250);
        EXPECT_GE(d, R - (tRef - 1) - 2e-4);
        EXPECT_LE(d, R - (tRef - 6) + 2e-4);
    }
    EXPECT_TRUE(trees(road, o).empty());
}

TEST_F(RoadSensorObjectTreeStrip, ReversedRunRefusedAndOneBoxPerTree)
{
    tRoadSensorObj back = stripRec(50, 50, 10, 5, 2, ROAD_LATREF_REFLINE);
    const int bad = RoadAddSensorObject(road, straightLine, ROAD_OT_TREESTRIP, &back);
    tRoadSensorObj rec = stripRec(10, 50, 12, 10, 2, ROAD_LATREF_REFLINE);
    const int id = RoadAddSensorObject(road, straightLine, ROAD_OT_TREESTRIP, &rec);
    finish();
    EXPECT_TRUE(logged("Tree strip " + std::to_string(bad) + " ignored - invalid definition", -2));
    EXPECT_TRUE(trees(road, bad).empty());
    const auto v = trees(road, id);
    ASSERT_EQ(v.size(), 5u);
    tRoadXYItemList list{};
    ASSERT_EQ(addTreeStripe2XYItemList(road, id, &list), 0);
    ASSERT_EQ(list.n, 5);
    for (int i = 0; i < list.n; i++) {
        const auto *b = static_cast<const tRoadSOBox *>(list.ByX[i]);
        const tTree &t = v[i]; // sorted by x as planted
        EXPECT_EQ(b->kind, ROAD_SOBOX_TREE);
        EXPECT_NEAR(b->ext[0], 0.2 * t.scale[0], 1e-12);
        EXPECT_NEAR(b->ext[1], 0.2 * t.scale[1], 1e-12);
        EXPECT_NEAR(b->ext[2], 8 * t.scale[2], 1e-12);
        EXPECT_NEAR(b->centre[2], t.xyz[2] + 4 * t.scale[2] - 0.1, 1e-12);
        EXPECT_NEAR(b->centre[0], t.xyz[0], 1e-12);
        EXPECT_NEAR(std::atan2(b->xAxis[1], b->xAxis[0]) * 180 / M_PI, t.rpy[2], 1e-9);
    }
    roadSOBoxListFree(&list);
    tRoadSensorObj got{};
    ASSERT_EQ(RoadGetSensorObject(road, id, &got), 0);
    EXPECT_EQ(got.TreeStrip.width, 2);
    EXPECT_EQ(got.TreeStrip.vVar, 0.5);
    EXPECT_STREQ(got.TreeStrip.name, "Birch");
    RoadFreeObjectContent(road, ROAD_OT_TREESTRIP, &got);
}

} // namespace
