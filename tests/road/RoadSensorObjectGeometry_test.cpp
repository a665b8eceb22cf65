// Geometry objects: instances at their spacing, turned by the heading offset and lifted by the
// height offset, tilted with a climbing road when they follow its surface; the asset's box from
// the display hook scaled, one box per instance turned with it; a missing file refused.
#include "tests/road/RoadSensorObjectFixture.h"

#include "road/core/RoadList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using RoadSensorObjectGeometry = RoadSensorObjTest;

tRoadSensorObj geoRec(double s0, double s1, double t, double spacing, const char *file, double heading = 0,
                      double dz = 0, int follow = 0)
{
    tRoadSensorObj rec{};
    rec.Geometry = tRoadSOGeometry{s0, s1, t, spacing, 0, {2, 1, 1}, dz, 0, 0, heading, 0, {}, {}, 0, 0,
                                   ROAD_LATREF_REFLINE, follow, const_cast<char *>(file), nullptr};
    return rec;
}

struct tInst {
    double xyz[3], rpy[3];
    std::string file;
};
std::vector<tInst> instances(tRoadInst *road, int id)
{
    tRoadSensorObjListEntry *a = nullptr;
    const int n = RoadGetSensorObjectList(road, id, 0, &a);
    std::vector<tInst> v;
    for (int i = 0; i < n; i++) {
        tInst p{};
        for (int j = 0; j < 3; j++) p.xyz[j] = a[i].xyz[j], p.rpy[j] = a[i].rpy[j];
        p.file = a[i].name1 ? a[i].name1 : "";
        free(a[i].name1), free(a[i].name2);
        v.push_back(p);
    }
    free(a);
    return v;
}

// The default display hook gives the box (0, -2.5, 0) .. (5, 2.5, 5): scaled by (2, 1, 1) it
// spans x from 0 to 10. Instances every 10 m from 20 to 50, heading 90 degrees off the link,
// 0.4 m above it; each box's centre lies at R·(5, 0, 2.5) from its instance.
TEST_F(RoadSensorObjectGeometry, InstancesAndBoxesOfTheScaledAsset)
{
    tRoadSensorObj rec = geoRec(20, 50, -8, 10, "Bench.obj", 90, 0.4);
    const int id = RoadAddSensorObject(road, straightLine, ROAD_OT_GEOMETRY, &rec);
    ASSERT_GE(id, 0) << lastMsg();
    finish();
    tRoadSensorObj got{};
    ASSERT_EQ(RoadGetSensorObject(road, id, &got), 0);
    EXPECT_EQ(got.Geometry.bbMin[0], 0);
    EXPECT_EQ(got.Geometry.bbMax[0], 10);
    EXPECT_EQ(got.Geometry.bbMin[1], -2.5);
    EXPECT_EQ(got.Geometry.bbMax[2], 5);
    EXPECT_NEAR(got.Geometry.heading, 90, 1e-12);
    EXPECT_STREQ(got.Geometry.fname, "Bench.obj");
    RoadFreeObjectContent(road, ROAD_OT_GEOMETRY, &got);
    const auto v = instances(road, id);
    ASSERT_EQ(v.size(), 4u);
    for (size_t k = 0; k < v.size(); k++) {
        EXPECT_NEAR(v[k].xyz[0], 20 + 10.0 * k, 1e-9);
        EXPECT_NEAR(v[k].xyz[1], -8, 1e-9);
        EXPECT_NEAR(v[k].xyz[2], 0.4, 1e-9);
        EXPECT_NEAR(v[k].rpy[2], 90, 1e-9);
        EXPECT_EQ(v[k].file, "Bench.obj");
    }
    tRoadXYItemList list{};
    ASSERT_EQ(addGeoObj2XYItemList(road, id, &list), 0);
    ASSERT_EQ(list.n, 4);
    for (int i = 0; i < list.n; i++) {
        const auto *b = static_cast<const tRoadSOBox *>(list.ByX[i]);
        EXPECT_EQ(b->kind, ROAD_SOBOX_GEOMETRY);
        EXPECT_NEAR(b->ext[0], 10, 1e-12);
        EXPECT_NEAR(b->ext[1], 5, 1e-12);
        EXPECT_NEAR(b->ext[2], 5, 1e-12);
        // Turned by 90 degrees: the asset's x runs along +y of the world.
        EXPECT_NEAR(b->centre[0], v[i].xyz[0], 1e-9);
        EXPECT_NEAR(b->centre[1], -8 + 5, 1e-9);
        EXPECT_NEAR(b->centre[2], 0.4 + 2.5, 1e-9);
        EXPECT_NEAR(b->xAxis[1], 1, 1e-12);
    }
    roadSOBoxListFree(&list);
}

// On a straight climbing 10 m over 100 m (z = 10 (3u^2 - 2u^3), u = s/100, level at both ends)
// an instance that follows the surface pitches up by the atan of the grade 0.6 u (1 - u): its x
// axis runs along the slope; one that does not stays level.
TEST_F(RoadSensorObjectGeometry, FollowingTheSurfaceTiltsWithTheRoad)
{
    const int hill = straightLink(100, 0, 10, 500);
    section(hill, 0, {3.5}, {3.5});
    const int line = RoadGetLinkRefLineObjId(road, hill);
    tRoadSensorObj tilted = geoRec(30, 60, 6, 15, "Pole.obj", 0, 0, 1);
    tRoadSensorObj level = geoRec(30, 60, 6, 15, "Pole.obj", 0, 0, 0);
    const int a = RoadAddSensorObject(road, line, ROAD_OT_GEOMETRY, &tilted);
    const int b = RoadAddSensorObject(road, line, ROAD_OT_GEOMETRY, &level);
    finish();
    const auto va = instances(road, a), vb = instances(road, b);
    ASSERT_EQ(va.size(), 3u);
    ASSERT_EQ(vb.size(), 3u);
    for (size_t k = 0; k < va.size(); k++) {
        const double u = (30 + 15.0 * k) / 100, grade = 0.6 * u * (1 - u);
        const double pitch = -std::atan(grade) * 180 / M_PI; // Ry: a negative pitch lifts the nose
        EXPECT_NEAR(va[k].xyz[2], 10 * (3 * u * u - 2 * u * u * u), 1e-6);
        EXPECT_NEAR(va[k].rpy[1], pitch, 1e-4) << k;
        EXPECT_NEAR(va[k].rpy[0], 0, 1e-6) << k;
        EXPECT_NEAR(vb[k].rpy[1], 0, 1e-12) << k;
    }
    tRoadXYItemList list{};
    ASSERT_EQ(addGeoObj2XYItemList(road, a, &list), 0);
    const auto *box = static_cast<const tRoadSOBox *>(list.ByX[0]);
    EXPECT_NEAR(box->xAxis[2] / box->xAxis[0], 0.6 * 0.3 * 0.7, 1e-5);
    roadSOBoxListFree(&list);
}

TEST_F(RoadSensorObjectGeometry, MissingFileRefused)
{
    tRoadSensorObj rec = geoRec(10, 20, 5, 5, "Tree.obj");
    const int id = RoadAddSensorObject(road, straightLine, ROAD_OT_GEOMETRY, &rec);
    ASSERT_GE(id, 0);
    tRoadSensorObj none = geoRec(10, 20, 5, 5, "");
    EXPECT_EQ(RoadSetSensorObject(road, id, &none), -19);
    EXPECT_TRUE(logged("Adding/setting geometry object - no geometry object file defined", -2));
    none.Geometry.fname = nullptr;
    EXPECT_EQ(RoadSetSensorObject(road, id, &none), -19);
    EXPECT_EQ(RoadAddSensorObject(road, straightLine, ROAD_OT_GEOMETRY, &none), -1);
    // Empty at its definition: warned, registered, without instances.
    tRoadSensorObj empty = geoRec(10, 20, 5, 5, "");
    const int bare = RoadAddSensorObject(road, straightLine, ROAD_OT_GEOMETRY, &empty);
    ASSERT_GE(bare, 0);
    tRoadSensorObj reversed = geoRec(40, 20, 5, 5, "Tree.obj");
    const int bad = RoadAddSensorObject(road, straightLine, ROAD_OT_GEOMETRY, &reversed);
    finish();
    EXPECT_TRUE(instances(road, bare).empty());
    EXPECT_EQ(instances(road, id).size(), 3u); // the record kept
    EXPECT_TRUE(logged("Geometry object(s) " + std::to_string(bad) + " ignored - invalid definition", -2));
    EXPECT_TRUE(instances(road, bad).empty());
}

// Display positions: one per instance from s0 at the spacing, with the end flag one more at s1;
// headings along the line plus the offset.
TEST_F(RoadSensorObjectGeometry, DisplayPositions)
{
    tRoadSensorObj rec = geoRec(20, 47, -8, 10, "Bench.obj", 45);
    const int id = RoadAddSensorObject(road, straightLine, ROAD_OT_GEOMETRY, &rec);
    finish();
    for (int withEnd : {0, 1}) {
        double *points = nullptr, *headings = nullptr;
        const int n = RoadGetObjectRotPositions(road, id, &points, &headings, withEnd);
        ASSERT_EQ(n, 3 + withEnd);
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(points[3 * i], withEnd && i == n - 1 ? 47 : 20 + 10.0 * i, 1e-9) << i;
            EXPECT_NEAR(points[3 * i + 1], -8, 1e-9);
            EXPECT_NEAR(headings[i], 45, 1e-9);
        }
        free(points), free(headings);
    }
}

} // namespace
