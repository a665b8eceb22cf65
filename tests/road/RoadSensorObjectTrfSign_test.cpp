// Traffic signs as the sensors read them: the road's sign type ids, every sign of the road, the
// signs along a route in either direction with their route positions, the nearest-40 list, and
// the bounded texts of the sign record.
#include "tests/road/RoadSensorObjectFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using RoadSensorObjectTrfSign = RoadSensorObjTest;

// A name has no type id until a sign of that name is added; ids are issued from 0 in the order
// in which names are first seen, supplementary signs' names included.
TEST_F(RoadSensorObjectTrfSign, TypeIdsIssuedInOrderOfFirstUse)
{
    EXPECT_EQ(RoadGetTrfSignTypeId(road, "274"), -19);
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1);
    tRoadSOTrfSign s = signRec("274", 2);
    s.supp[0].name = const_cast<char *>("1040-30");
    ASSERT_GE(sign(m, s), 0);
    ASSERT_GE(sign(m, "205", 1.5), 0);
    ASSERT_GE(sign(m, "274", 1), 0);
    EXPECT_EQ(RoadGetTrfSignTypeId(road, "274"), 0);
    EXPECT_EQ(RoadGetTrfSignTypeId(road, "1040-30"), 1);
    EXPECT_EQ(RoadGetTrfSignTypeId(road, "205"), 2);
    EXPECT_EQ(RoadGetTrfSignTypeId(road, "206"), -19);
    tRoadTrfSign rec{};
    ASSERT_EQ(RoadGetTrfSign(road, ids(RoadGetTrfSignObjIds, m)[0], &rec), 0);
    EXPECT_STREQ(rec.main.name, "274");
    EXPECT_EQ(rec.main.typeId, 0);
    EXPECT_STREQ(rec.supp[0].name, "1040-30");
    EXPECT_EQ(rec.supp[0].typeId, 1);
    EXPECT_STREQ(rec.supp[1].name, ""); // absent
    EXPECT_EQ(RoadGetTrfSign(road, m, &rec), -7);
}

// The signs along a route in the order met and at their route s: along the line s itself,
// against it the distance from the line's end; the direction flag says whether the sign faces
// the way the route runs. All signs of the road: each line's in s order.
TEST_F(RoadSensorObjectTrfSign, SignsAlongARouteBothWays)
{
    int at[3];
    const double s[3] = {80, 20, 50};
    const int orient[3] = {-1, -1, 1};
    for (int i = 0; i < 3; i++) at[i] = sign(mount(straightLine, s[i], -5, ROAD_MOUNT_PLAIN), "274", 2, 0, orient[i]);
    const int onArc = sign(mount(arcLine, 30, -5, ROAD_MOUNT_PLAIN), "205", 2);
    finish();
    const int along = route({lanePath(straight, 1)}, "along");
    const int against = route({lanePath(straight, 0)}, "against");
    finish();
    tRoadTrfSignList list{};
    ASSERT_EQ(RoadGetAllTrfSigns(road, along, &list), 3);
    const int alongIds[3] = {at[1], at[2], at[0]};
    const double alongS[3] = {20, 50, 80};
    const int alongSame[3] = {0, 1, 0}; // orientation +1 faces the way along s
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(list.signs[i].objId, alongIds[i]) << i;
        EXPECT_NEAR(list.signs[i].sRoute, alongS[i], 1e-6) << i;
        EXPECT_EQ(list.signs[i].sameDir, alongSame[i]) << i;
        EXPECT_NEAR(list.signs[i].xyz[0], alongS[i], 1e-9) << i;
    }
    ASSERT_EQ(RoadGetAllTrfSigns(road, against, &list), 3);
    const int againstIds[3] = {at[0], at[2], at[1]};
    const double againstS[3] = {20, 50, 80};
    const int againstSame[3] = {1, 0, 1};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(list.signs[i].objId, againstIds[i]) << i;
        EXPECT_NEAR(list.signs[i].sRoute, againstS[i], 1e-6) << i;
        EXPECT_EQ(list.signs[i].sameDir, againstSame[i]) << i;
    }
    ASSERT_EQ(RoadGetAllTrfSigns(road, -1, &list), 4);
    const int allIds[4] = {at[1], at[2], at[0], onArc};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(list.signs[i].objId, allIds[i]) << i;
        EXPECT_EQ(list.signs[i].sRoute, 0) << i;
        EXPECT_EQ(list.signs[i].sameDir, 0) << i;
    }
    EXPECT_EQ(RoadGetAllTrfSigns(road, straight, &list), -21);
    EXPECT_EQ(list.n, 0);
    EXPECT_EQ(RoadGetAllTrfSigns(nullptr, -1, &list), -110);
    free(list.signs);
}

// The sign evaluator's list keeps the 40 nearest by ascending squared distance: signs at
// increasing heights above the query point, added farthest first, and one more beyond them.
TEST_F(RoadSensorObjectTrfSign, NearestFortyInAscendingDistance)
{
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_PLAIN, 50);
    std::vector<int> byHeight(41);
    for (int k = 40; k >= 0; k--) byHeight[k] = sign(m, "274", 1 + 0.5 * k);
    finish();
    const double query[3] = {40, -5, 0};
    tRoadTrfSignNearList near{};
    for (int k = 40; k >= 0; k--) {
        const double h = 1 + 0.5 * k;
        EXPECT_NEAR(addTrfSign2List(road, byHeight[k], query, &near), h * h, 1e-9) << k;
    }
    ASSERT_EQ(near.n, ROAD_TRFSIGN_NEAREST);
    for (int i = 0; i < near.n; i++) {
        EXPECT_EQ(near.sign[i].objId, byHeight[i]) << i;
        EXPECT_NEAR(near.sign[i].dxyz[2], 1 + 0.5 * i, 1e-9) << i;
    }
    // The farthest falls out; one as far as the nearest goes behind it.
    const int twin = sign(m, "205", 1);
    finish();
    addTrfSign2List(road, byHeight[40], query, &near);
    EXPECT_EQ(near.sign[39].objId, byHeight[39]);
    addTrfSign2List(road, twin, query, &near);
    EXPECT_EQ(near.sign[0].objId, byHeight[0]);
    EXPECT_EQ(near.sign[1].objId, twin);
    EXPECT_EQ(near.sign[39].objId, byHeight[38]);
    EXPECT_EQ(near.n, ROAD_TRFSIGN_NEAREST);
}

// The sign record's texts are bounded: a name to 31 characters, a parameter text to 255.
TEST_F(RoadSensorObjectTrfSign, RecordTextsAreBounded)
{
    const std::string longName(40, 'N'), longParams(300, 'p');
    tRoadSOTrfSign s = signRec(longName.c_str(), 2);
    s.params = const_cast<char *>(longParams.c_str());
    s.flag = 0x85;
    s.value = 80;
    const int id = sign(mount(straightLine, 40, -5, ROAD_MOUNT_POLE1), s);
    finish();
    tRoadTrfSign rec{};
    ASSERT_EQ(RoadGetTrfSign(road, id, &rec), 0);
    EXPECT_EQ(std::string(rec.main.name), longName.substr(0, 31));
    EXPECT_EQ(std::string(rec.main.params), longParams.substr(0, 255));
    EXPECT_EQ(rec.main.flag, 0x85);
    EXPECT_FLOAT_EQ(rec.value, 80);
    EXPECT_FLOAT_EQ(rec.main.width, 0.6f);
    tRoadSensorObj back{};
    ASSERT_EQ(RoadGetSensorObject(road, id, &back), 0);
    EXPECT_EQ(std::string(back.TrfSign.params), longParams); // the object keeps it whole
    EXPECT_EQ(back.TrfSign.flag, int(static_cast<signed char>(0x85)));
    RoadFreeObjectContent(road, ROAD_OT_TRFSIGN, &back);
}

} // namespace
