// Road paintings, road surfaces and sign plates: the stretch a painting covers, the s and t range
// of a surface turned in s/t or with the line, the refused surface kind, a plate's heading and
// record, and the material each carries.
#include "tests/road/RoadSensorObjectFixture.h"

#include "road/core/RoadMaterial.h"
#include "road/eval/RoadEval.h"
#include "road/geometry/RoadRefLine.h"
#include "road/objects/RoadSensorObject_Internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using RoadSensorObjectFlat = RoadSensorObjTest;

// The covered s range of an object from its carrier's item list.
std::pair<double, double> covered(tRoadInst *road, int lineId, int list, int id)
{
    const tRoadItemList *l = roadRefLineGetItemList(roadGetObjEntry(road, lineId), list);
    for (int i = 0; l && i < l->nItems; i++)
        if (l->Item[i]->ObjId == id) return {l->Item[i]->s, l->Item[i]->sEnd};
    return {NAN, NAN};
}

// A painting 4 m long at s = 1 covers 0 .. 3 (not before the line's start), one at 99 covers
// 97 .. 100, one at 50 covers 48 .. 52.
TEST_F(RoadSensorObjectFlat, PaintingCoversItsLengthWithinTheLine)
{
    struct Case {
        double s, s0, s1;
    } cases[] = {{1, 0, 3}, {99, 97, 100}, {50, 48, 52}};
    std::vector<int> ids;
    for (const Case &c : cases) {
        tRoadSensorObj rec{};
        rec.RoadPainting = tRoadSORoadPainting{c.s, -1.75, 180, 4, 1.5, 0, ROAD_LATREF_REFLINE,
                                               const_cast<char *>("Arrow")};
        ids.push_back(RoadAddSensorObject(road, straightLine, ROAD_OT_ROADPAINTING, &rec));
        ASSERT_GE(ids.back(), 0) << lastMsg();
    }
    finish();
    for (size_t i = 0; i < std::size(cases); i++) {
        const auto [a, b] = covered(road, straightLine, 10, ids[i]);
        EXPECT_NEAR(a, cases[i].s0, 1e-9) << i;
        EXPECT_NEAR(b, cases[i].s1, 1e-9) << i;
        EXPECT_TRUE(roadObjIdIsValid(road, ids[i]));
    }
    tRoadSensorObj got{};
    ASSERT_EQ(RoadGetSensorObject(road, ids[0], &got), 0);
    EXPECT_NEAR(got.RoadPainting.heading, 180, 1e-12);
    EXPECT_EQ(got.RoadPainting.width, 1.5);
    EXPECT_STREQ(got.RoadPainting.text, "Arrow");
    RoadFreeObjectContent(road, ROAD_OT_ROADPAINTING, &got);
    // Its material, set and read back through the object.
    tRoadMaterial m{};
    m.name = const_cast<char *>("White");
    ASSERT_EQ(RoadObjectSetMaterial(road, ids[0], 0, &m), 0) << lastMsg();
    tRoadMaterial back{};
    ASSERT_EQ(RoadObjectGetMaterial(road, ids[0], 0, &back), 0);
    EXPECT_STREQ(back.name, "White");
    free(back.name);
}

// Not following the line: the rectangle from (s0, t0) along (cos a, sin a) by L and across by W.
// With a = 225, L = 10, W = 2 at (50, 0): s 42.93 .. 51.41, t -8.49 .. 0. Following the line on
// the straight with a = 0 it spans s0 .. s1 and t0 - W/2 .. t0 + W/2.
TEST_F(RoadSensorObjectFlat, SurfaceRangesInSTAndAlongTheLine)
{
    struct Case {
        double s0, s1, t, angle, w1, w2;
        int follow;
        double sMin, sMax, tMin, tMax;
    } cases[] = {
        {50, 60, 0, 225, 2, 1, 0, 50 - 5 * std::sqrt(2.0), 50 + std::sqrt(2.0), -6 * std::sqrt(2.0), 0},
        {20, 30, 1, 0, 0.5, 3, 1, 20, 30, -0.5, 2.5},
        {20, 30, 0, 90, 4, 4, 1, 18, 22, 0, 10},
        {10, 40, -2, 0, 3, 0, 0, 10, 40, -2, 1},
    };
    std::vector<int> ids;
    for (const Case &c : cases) {
        tRoadSensorObj rec{};
        rec.RoadSurface = tRoadSORoadSurface{c.s0, c.s1, c.t, 0, 0, ROAD_LATREF_REFLINE, c.angle, c.w1, c.w2,
                                             nullptr, c.follow, 1, 0, nullptr};
        ids.push_back(RoadAddSensorObject(road, straightLine, ROAD_OT_ROADSURFACE, &rec));
        ASSERT_GE(ids.back(), 0) << lastMsg();
    }
    finish();
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        const auto [a, b] = covered(road, straightLine, 14, ids[i]);
        const auto *p = static_cast<const tRoadSurfacePriv *>(roadGetObjEntry(road, ids[i])->Record);
        EXPECT_NEAR(a, c.sMin, 1e-6) << i;
        EXPECT_NEAR(b, c.sMax, 1e-6) << i;
        EXPECT_NEAR(p->tRange[0], c.tMin, 1e-6) << i;
        EXPECT_NEAR(p->tRange[1], c.tMax, 1e-6) << i;
        EXPECT_NEAR(p->width, std::max(c.w1, c.w2), 0) << i;
    }
}

// Kind 4 is refused by the set; added, it exists, invalid, with the warning.
TEST_F(RoadSensorObjectFlat, SurfaceOfTheRefusedKind)
{
    tRoadSensorObj rec{};
    rec.RoadSurface = tRoadSORoadSurface{10, 20, 0, 0, 0, ROAD_LATREF_REFLINE, 0, 2, 2, nullptr, 0, 1, 0, nullptr};
    const int good = RoadAddSensorObject(road, straightLine, ROAD_OT_ROADSURFACE, &rec);
    rec.RoadSurface.kind = 4;
    const int four = RoadAddSensorObject(road, straightLine, ROAD_OT_ROADSURFACE, &rec);
    ASSERT_GE(four, 0);
    EXPECT_EQ(RoadSetSensorObject(road, good, &rec), -19);
    finish();
    EXPECT_TRUE(roadObjIdIsValid(road, good));
    EXPECT_FALSE(roadObjIdIsValid(road, four));
    EXPECT_TRUE(logged("Road surface " + std::to_string(four) + " ignored - invalid definition", -2));
    tRoadSensorObj got{};
    ASSERT_EQ(RoadGetSensorObject(road, good, &got), 0);
    EXPECT_EQ(got.RoadSurface.kind, 1); // the refused set left it as it was
}

// A plate on the arc at s heads along the arc (s/R) plus its offset; its record lists the plate
// values first, second, fourth, third.
TEST_F(RoadSensorObjectFlat, SignPlateHeadingAndRecord)
{
    tRoadSensorObj rec{};
    rec.SignPlate = tRoadSOSignPlate{30, -5, 15, {1, 2, 3, 4}, 0, ROAD_LATREF_REFLINE, const_cast<char *>("km 3")};
    const int id = RoadAddSensorObject(road, arcLine, ROAD_OT_SIGNPLATE, &rec);
    ASSERT_GE(id, 0) << lastMsg();
    rec.SignPlate.lonRef = 9; // no such reference
    const int off = RoadAddSensorObject(road, arcLine, ROAD_OT_SIGNPLATE, &rec);
    finish();
    tRoadSignPlateObj o{};
    ASSERT_EQ(RoadGetSignPlateObj(road, id, &o), 0);
    const double phi = 30 / R;
    EXPECT_NEAR(o.heading, phi * 180 / M_PI + 15, 5e-3);
    EXPECT_NEAR(o.headingOffset, 15, 1e-12);
    EXPECT_NEAR(std::hypot(o.x, o.y - 250), R + 5, 2e-4);
    EXPECT_NEAR(o.z, 0, 1e-9);
    EXPECT_EQ(o.plate[0], 1);
    EXPECT_EQ(o.plate[1], 2);
    EXPECT_EQ(o.plate[2], 4);
    EXPECT_EQ(o.plate[3], 3);
    EXPECT_TRUE(logged("Sign plate " + std::to_string(off) + " ignored - invalid definition", -2));
    EXPECT_EQ(RoadGetSignPlateObj(road, straightLine, &o), -7);
    // The plate the update ignored has no place, nor has any plate of a road not valid: -6, the
    // record as it was.
    tRoadSignPlateObj untouched{};
    untouched.x = 7;
    EXPECT_EQ(RoadGetSignPlateObj(road, off, &untouched), ROAD_ERR_NOT_VALID);
    EXPECT_EQ(untouched.x, 7);
    RoadSetInvalid(road);
    EXPECT_EQ(RoadGetSignPlateObj(road, id, &untouched), ROAD_ERR_NOT_VALID);
    EXPECT_EQ(untouched.x, 7);
}

} // namespace
