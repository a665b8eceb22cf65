// Traffic lights: their boxes by light kind, the heading of the sensors' record, and the
// membership of a controller told to the controllers when a light joins, changes or goes.
#include "tests/road/RoadSensorObjectFixture.h"

#include "road/core/RoadList.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using RoadSensorObjectTrfLight = RoadSensorObjTest;

// Each kind's box, centred in front of the light along its direction; kinds from 16 on have none.
TEST_F(RoadSensorObjectTrfLight, BoxByKind)
{
    struct Case {
        int kind;
        double ext[3], off;
    } cases[] = {{0, {0.42, 0.26, 0.78}, 0.21},    {6, {0.25, 0.15, 0.45}, 0.125},  {9, {0.42, 0.26, 0.52}, 0.21},
                 {11, {0.575, 0.35, 0.7}, 0.2875}, {13, {0.575, 0.35, 0.35}, 0.2875}, {14, {0.47, 0.26, 0.26}, 0.235},
                 {15, {0.47, 0.26, 0.52}, 0.235},  {16, {0, 0, 0}, 0}};
    // A plain mount turned by 90 degrees: the lights face along +y.
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_PLAIN);
    std::vector<int> lights;
    for (const Case &c : cases) lights.push_back(light(m, 2, ROAD_LATREF_REFLINE, c.kind, 90));
    finish();
    for (size_t i = 0; i < std::size(cases); i++) {
        tRoadXYItemList list{};
        ASSERT_EQ(addTrfLight2XYItemList(road, lights[i], &list), 0);
        ASSERT_EQ(list.n, 1);
        const auto *b = static_cast<const tRoadSOBox *>(list.ByX[0]);
        EXPECT_EQ(b->kind, ROAD_SOBOX_TRFLIGHT);
        for (int j = 0; j < 3; j++) EXPECT_NEAR(b->ext[j], cases[i].ext[j], 1e-12) << cases[i].kind;
        EXPECT_NEAR(b->centre[0], 40, 1e-9);
        EXPECT_NEAR(b->centre[1], -5 + cases[i].off, 1e-9) << cases[i].kind;
        EXPECT_NEAR(b->centre[2], 2, 1e-9);
        EXPECT_NEAR(b->xAxis[1], 1, 1e-12);
        EXPECT_NEAR(b->yAxis[0], -1, 1e-12);
        roadSOBoxListFree(&list);
    }
}

// The heading is that of the light's direction in 0 .. 360: a light turned by -90 degrees on a
// road along x looks along -y, 270; z counts from the mount's base.
TEST_F(RoadSensorObjectTrfLight, HeadingOfTheDirection)
{
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1, 4);
    const int right = light(m, 3, ROAD_LATREF_REFLINE, 0, -90), left = light(m, 2, ROAD_LATREF_REFLINE, 0, 90);
    finish();
    tRoadTrfLightObj r{}, l{};
    ASSERT_EQ(RoadGetTrfLightObj(road, right, &r), 0);
    ASSERT_EQ(RoadGetTrfLightObj(road, left, &l), 0);
    EXPECT_NEAR(r.heading, 270, 1e-9);
    EXPECT_NEAR(l.heading, 90, 1e-9);
    EXPECT_NEAR(r.carrierHeading, 0, 1e-9);
    EXPECT_NEAR(r.z, 3, 1e-9);
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(RoadGetTrfLightObj(road, m, &r), -7);
    EXPECT_EQ(ids(RoadGetTrfLightObjIds, m), (std::vector<int>{right, left}));
}

// What the controllers were told, for the test.
std::vector<std::pair<int, int>> told; // (+ctrl: added, -ctrl - 1: removed, light)
void toldAdd(tRoadInst *, int ctrl, int lightId)
{
    told.push_back({ctrl, lightId});
}
void toldRemove(tRoadInst *, int ctrl, int lightId)
{
    told.push_back({-ctrl - 1, lightId});
}

// A light joins its controller when added, leaves the old one and joins the new one when its
// controller changes, and leaves it when deleted; -1 is no controller and is told nothing.
TEST_F(RoadSensorObjectTrfLight, ControllerToldOfMembership)
{
    const tRoadTrfLightCtrlServices saved = RoadTrfLight_Ctrl;
    RoadTrfLight_Ctrl = {toldAdd, toldRemove};
    told.clear();
    // A stand-in controller entry: the light's check asks only for an object of its type.
    static int standIn;
    const int ctrl = roadAddObject(road, -1, ROAD_OT_CTRL_TRFLIGHT, &standIn, -1);
    ASSERT_GE(ctrl, 0);
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1);
    const int l = light(m, 3, ROAD_LATREF_REFLINE, 0, 0, ctrl);
    const int plain = light(m, 2);
    finish();
    tRoadSensorObj rec{};
    ASSERT_EQ(RoadGetSensorObject(road, l, &rec), 0);
    EXPECT_EQ(rec.TrfLight.ctrlId, ctrl);
    rec.TrfLight.ctrlId = -1;
    ASSERT_EQ(RoadSetSensorObject(road, l, &rec), 0);
    rec.TrfLight.ctrlId = ctrl;
    ASSERT_EQ(RoadSetSensorObject(road, l, &rec), 0);
    ASSERT_EQ(RoadSetSensorObject(road, l, &rec), 0); // unchanged: nothing to tell
    RoadDeleteSensorObject(road, l);
    RoadDeleteSensorObject(road, plain);
    const std::vector<std::pair<int, int>> expected = {{ctrl, l}, {-ctrl - 1, l}, {ctrl, l}, {-ctrl - 1, l}};
    EXPECT_EQ(told, expected);
    RoadTrfLight_Ctrl = saved;
    told.clear();
    roadDeleteObject(road, ctrl);
}

} // namespace
