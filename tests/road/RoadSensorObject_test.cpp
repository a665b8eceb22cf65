// Sensor objects as their users add, read, change and delete them: where each kind may be placed
// (with the refusals and their messages), the deletion of a mount with what hangs on it, the
// record copies, the reversal of a line, and the road-wide visit of the objects.
#include "tests/road/RoadSensorObjectFixture.h"

#include "road/core/RoadList.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>
#include <string>

namespace {

using RoadSensorObject = RoadSensorObjTest;

// Every refusal of the add names its operation and problem with its code; nothing is added.
TEST_F(RoadSensorObject, AddRefusesWhatCannotBePlaced)
{
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1);
    ASSERT_GE(m, 0);
    const int ls = RoadGetLinkLSObjId(road, straight, 10);
    tRoadZProfile zp{};
    const int elevation = RoadAddZProfile(road, straight, ROAD_OT_ELEVATION, &zp);
    ASSERT_GE(elevation, 0);
    tRoadRefLine lineRec{};
    const int bare = RoadAddRefLine(road, -1, &lineRec); // a global line without segments
    ASSERT_GE(bare, 0);
    tRoadSensorObj sign{}, pole{};
    sign.TrfSign = signRec("274", 2);
    pole.Mount = tRoadSOMount{10, -4, 0, 3, 0, 0, 0, 0, ROAD_LATREF_REFLINE, ROAD_MOUNT_POLE1};
    struct Case {
        const char *what;
        int parent, type;
        const tRoadSensorObj *rec;
        const char *msg;
        int code;
    } cases[] = {
        {"unknown type", straightLine, 608, &pole, "Adding sensor object - invalid object type '608'", -19},
        {"no record", straightLine, ROAD_OT_MOUNT, nullptr, "Adding sensor object - invalid parameters", -17},
        {"sign on a line", straightLine, ROAD_OT_TRFSIGN, &sign, "Adding sensor object - failed to get parent", -19},
        {"sign on a missing mount", 9999, ROAD_OT_TRFSIGN, &sign,
         "Adding sensor object - invalid object id '9999'", -7},
        {"mount on a mount", m, ROAD_OT_MOUNT, &pole, "Adding sensor object - failed to get parent", -19},
        {"mount on a lane section", ls, ROAD_OT_MOUNT, &pole, "Adding sensor object - failed to get parent", -19},
        {"mount on an elevation profile", elevation, ROAD_OT_MOUNT, &pole,
         "Adding sensor object - invalid dependsOn object type", -19},
        {"line without segments", bare, ROAD_OT_MOUNT, &pole, "Adding sensor object - invalid reference line", -19},
    };
    for (const Case &c : cases) {
        const int before = RoadGetObjectCount(road);
        EXPECT_EQ(RoadAddSensorObject(road, c.parent, c.type, c.rec), -1) << c.what;
        EXPECT_EQ(lastMsg(), c.msg) << c.what;
        EXPECT_EQ(lastCode(), c.code) << c.what;
        EXPECT_EQ(RoadGetObjectCount(road), before) << c.what;
    }
}

// A mount on a lane or on a segment depends on it; a sign on a mount depends on nothing.
TEST_F(RoadSensorObject, ParentsGiveTheDependsOnObject)
{
    int *lanes = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, straight, 10), 1, &lanes), 1);
    const int lane = lanes[0];
    free(lanes);
    const int seg = RoadRefLineGetFirstSegment(road, straightLine);
    const int onLane = mount(lane, 20, 0, ROAD_MOUNT_POLE1);
    const int onSeg = mount(seg, 30, 0, ROAD_MOUNT_POLE1);
    const int onLine = mount(straightLine, 40, 0, ROAD_MOUNT_POLE1);
    ASSERT_GE(onLane, 0);
    ASSERT_GE(onSeg, 0);
    EXPECT_EQ(RoadObjectGetDependsOn(road, onLane), lane);
    EXPECT_EQ(RoadObjectGetDependsOn(road, onSeg), seg);
    EXPECT_EQ(RoadObjectGetDependsOn(road, onLine), -1);
    EXPECT_EQ(RoadGetParentObjectId(road, onLane, nullptr), straightLine); // the line carries it
    const int s = sign(onLine, "274", 2);
    EXPECT_EQ(RoadGetParentObjectId(road, s, nullptr), onLine);
    EXPECT_EQ(RoadObjectGetDependsOn(road, s), -1);
    finish();
    tRoadMountObj mo{};
    ASSERT_EQ(RoadGetMountObj(road, onLane, &mo), 0);
    EXPECT_EQ(mo.valid, 1);
    EXPECT_NEAR(mo.x, 20, 1e-9);
    EXPECT_NEAR(mo.y, -1.75, 1e-9); // t 0 from the centre of the right lane
}

// Deleting a mount takes its signs and lights with it; the unused-mount delete refuses while
// anything hangs on it and says how much.
TEST_F(RoadSensorObject, DeletingAMountDeletesItsParts)
{
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1);
    const int s1 = sign(m, "274", 2.5), s2 = sign(m, "205", 2.0), l = light(m, 1.2);
    ASSERT_GE(s1, 0);
    ASSERT_GE(s2, 0);
    ASSERT_GE(l, 0);
    finish();
    const int before = RoadGetObjectCount(road);
    EXPECT_EQ(RoadDeleteUnusedMount(road, m), 3);
    EXPECT_EQ(RoadGetObjectCount(road), before);
    EXPECT_EQ(RoadDeleteSensorObject(road, m), 0);
    EXPECT_EQ(RoadGetObjectCount(road), before - 4);
    for (int id : {m, s1, s2, l}) EXPECT_EQ(roadIsValidObjId(road, id), 0) << id;
    EXPECT_TRUE(ids(RoadGetMountObjIds, straightLine).empty());
    // A sign deleted alone leaves its mount with the others, in order.
    const int m2 = mount(straightLine, 60, -5, ROAD_MOUNT_POLE1);
    const int a = sign(m2, "274", 3), b = sign(m2, "205", 2), c = light(m2, 1);
    EXPECT_EQ(RoadDeleteSensorObject(road, b), 0);
    EXPECT_EQ(ids(RoadGetTrfSignObjIds, m2), std::vector<int>{a});
    EXPECT_EQ(ids(RoadGetTrfLightObjIds, m2), std::vector<int>{c});
    EXPECT_EQ(RoadDeleteUnusedMount(road, m2), 2);
    RoadDeleteSensorObject(road, a);
    RoadDeleteSensorObject(road, c);
    EXPECT_EQ(RoadDeleteUnusedMount(road, m2), 0);
    EXPECT_EQ(roadIsValidObjId(road, m2), 0);
}

// The records come back as they went in: the yaw kept modulo 360, the sign's flag in 8 bits,
// "Default" for a missing variant, no supplementary sign for an empty name, texts copied.
TEST_F(RoadSensorObject, RecordsRoundTrip)
{
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1, 3.5, 370);
    tRoadSensorObj rec{};
    ASSERT_EQ(RoadGetSensorObject(road, m, &rec), 0);
    EXPECT_DOUBLE_EQ(rec.Mount.s, 40);
    EXPECT_DOUBLE_EQ(rec.Mount.t, -5);
    EXPECT_NEAR(rec.Mount.yaw, 10, 1e-12);
    EXPECT_EQ(rec.Mount.kind, ROAD_MOUNT_POLE1);
    EXPECT_DOUBLE_EQ(rec.Mount.height, 3.5);

    tRoadSOTrfSign in = signRec("274", 2.2, 15, 1);
    in.params = const_cast<char *>("60");
    in.flag = 0x1FF;
    in.value = 60;
    in.supp[0].name = const_cast<char *>("1040-30");
    in.supp[0].width = 0.6, in.supp[0].height = 0.3;
    in.supp[1].name = const_cast<char *>("");
    in.text = const_cast<char *>("speed limit");
    const int s = sign(m, in);
    ASSERT_GE(s, 0);
    tRoadSensorObj out{};
    ASSERT_EQ(RoadGetSensorObject(road, s, &out), 0);
    const tRoadSOTrfSign &o = out.TrfSign;
    EXPECT_STREQ(o.name, "274");
    EXPECT_STREQ(o.params, "60");
    EXPECT_STREQ(o.variant, "Default");
    EXPECT_EQ(o.flag, -1);
    EXPECT_EQ(o.orientation, 1);
    EXPECT_DOUBLE_EQ(o.value, 60);
    EXPECT_DOUBLE_EQ(o.heightOnMount, 2.2);
    EXPECT_NEAR(o.yaw, 15, 1e-12);
    EXPECT_STREQ(o.supp[0].name, "1040-30");
    EXPECT_STREQ(o.supp[0].variant, "Default");
    EXPECT_FLOAT_EQ(float(o.supp[0].height), 0.3f);
    EXPECT_EQ(o.supp[1].name, nullptr);
    EXPECT_STREQ(o.text, "speed limit");
    RoadFreeObjectContent(road, ROAD_OT_TRFSIGN, &out);
    EXPECT_EQ(out.TrfSign.name, nullptr);

    // A set replaces the parameters and takes the supplementary sign away.
    in.supp[0].name = nullptr;
    in.heightOnMount = 1.8;
    in.orientation = 0;
    tRoadSensorObj set{};
    set.TrfSign = in;
    ASSERT_EQ(RoadSetSensorObject(road, s, &set), 0);
    ASSERT_EQ(RoadGetSensorObject(road, s, &out), 0);
    EXPECT_EQ(out.TrfSign.supp[0].name, nullptr);
    EXPECT_EQ(out.TrfSign.orientation, -1);
    EXPECT_DOUBLE_EQ(out.TrfSign.heightOnMount, 1.8);
    RoadFreeObjectContent(road, ROAD_OT_TRFSIGN, &out);
    // A sign without a name is refused by the set, the old one kept.
    set.TrfSign.name = nullptr;
    EXPECT_EQ(RoadSetSensorObject(road, s, &set), -19);
    ASSERT_EQ(RoadGetSensorObject(road, s, &out), 0);
    EXPECT_STREQ(out.TrfSign.name, "274");
    RoadFreeObjectContent(road, ROAD_OT_TRFSIGN, &out);
    // The facade hands sensor objects to the same functions.
    tRoadSensorObj viaFacade{};
    EXPECT_EQ(RoadGetObject(road, m, ROAD_OT_MOUNT, &viaFacade), 0);
    EXPECT_NEAR(viaFacade.Mount.yaw, 10, 1e-12);
    EXPECT_EQ(RoadSetSensorObject(road, straightLine, &set), -1);
    EXPECT_EQ(lastMsg(), "Set sensor object - invalid object type '50'");
    EXPECT_EQ(RoadGetSensorObject(road, straightLine, &out), -1);
    EXPECT_EQ(lastMsg(), "Get sensor object - object " + std::to_string(straightLine) +
                             " has invalid object type '50'");
}

// Reversing a line mirrors t and the references of a mount and turns its signs round; twice
// gives the records back.
TEST_F(RoadSensorObject, ReversingTwiceRestores)
{
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1);
    const int s = sign(m, "274", 2);
    tRoadSensorObj a{}, b{};
    roadReverseSensorObjectDef(road, straightLine);
    ASSERT_EQ(RoadGetSensorObject(road, m, &a), 0);
    EXPECT_DOUBLE_EQ(a.Mount.t, 5);
    EXPECT_EQ(a.Mount.lonRef, RLR_Node1);
    EXPECT_EQ(a.Mount.latRef, ROAD_LATREF_REFLINE);
    ASSERT_EQ(RoadGetSensorObject(road, s, &b), 0);
    EXPECT_EQ(b.TrfSign.orientation, 1);
    RoadFreeObjectContent(road, ROAD_OT_TRFSIGN, &b);
    roadReverseSensorObjectDef(road, straightLine);
    ASSERT_EQ(RoadGetSensorObject(road, m, &a), 0);
    EXPECT_DOUBLE_EQ(a.Mount.t, -5);
    EXPECT_EQ(a.Mount.lonRef, RLR_Node0);
    ASSERT_EQ(RoadGetSensorObject(road, s, &b), 0);
    EXPECT_EQ(b.TrfSign.orientation, -1);
    RoadFreeObjectContent(road, ROAD_OT_TRFSIGN, &b);
}

// Reversing a link leaves its mounts, signs and lights where they stand in the world, facing
// the way they faced: only their references along the line change.
TEST_F(RoadSensorObject, ReversedLinkKeepsObjectsInPlace)
{
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1);
    const int s = sign(m, "274", 2, 20), l = light(m, 3, ROAD_LATREF_REFLINE, 0, 0, -1, 0.4);
    const int g = mount(straightLine, 70, 6, ROAD_MOUNT_POLE5);
    const int s2 = sign(g, "205", 2.5, 0, 1);
    finish();
    auto where = [&](int id) {
        tRoadSensorObjPos p{};
        EXPECT_EQ(RoadSensorObjectGetPosition(road, id, &p), 0);
        return std::vector<double>{p.xyz[0], p.xyz[1], p.xyz[2], p.dir[0], p.dir[1], p.dir[2]};
    };
    const int all[] = {s, l, s2};
    std::vector<std::vector<double>> before;
    for (int id : all) before.push_back(where(id));
    tRoadMountObj m0{};
    ASSERT_EQ(RoadGetMountObj(road, m, &m0), 0);
    ASSERT_EQ(RoadLinkReverse(road, straight), 0);
    finish();
    tRoadMountObj m1{};
    ASSERT_EQ(RoadGetMountObj(road, m, &m1), 0);
    EXPECT_EQ(m1.valid, 1);
    EXPECT_NEAR(m1.x, m0.x, 1e-9);
    EXPECT_NEAR(m1.y, m0.y, 1e-9);
    EXPECT_NEAR(std::remainder(m1.carrierHeading - 180, 360), 0, 1e-9); // the line runs the other way
    for (size_t k = 0; k < std::size(all); k++) {
        const std::vector<double> after = where(all[k]);
        // The pole turned round with the line and its parts with their orientation.
        for (int j = 0; j < 6; j++) EXPECT_NEAR(after[j], before[k][j], 1e-9) << all[k] << " " << j;
    }
}

// When the start of a line moves, a mount counted from the start moves with it and one counted
// from the end stays; their signs follow.
TEST_F(RoadSensorObject, MountsFollowAMovedLineEnd)
{
    const int fromStart = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1);
    tRoadSensorObj rec{};
    rec.Mount = tRoadSOMount{30, -5, 0, 3, 0, 0, 0, RLR_Node1, ROAD_LATREF_REFLINE, ROAD_MOUNT_POLE1};
    const int fromEnd = RoadAddSensorObject(road, straightLine, ROAD_OT_MOUNT, &rec);
    const int s = sign(fromStart, "274", 2);
    finish();
    ASSERT_EQ(RoadRefLineAdjustObjects(road, straightLine, 10, 0), 0);
    finish();
    ASSERT_EQ(RoadGetSensorObject(road, fromStart, &rec), 0);
    EXPECT_DOUBLE_EQ(rec.Mount.s, 50);
    ASSERT_EQ(RoadGetSensorObject(road, fromEnd, &rec), 0);
    EXPECT_DOUBLE_EQ(rec.Mount.s, 30);
    tRoadTrfSignObj so{};
    ASSERT_EQ(RoadGetTrfSignObj(road, s, &so), 0);
    EXPECT_NEAR(so.x, 50.04, 1e-9);
    RoadFreeTrfSignObj(&so);
}

// The road's point list of sensor objects holds every mount, sign and light at its position.
TEST_F(RoadSensorObject, PointListHoldsEveryObject)
{
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_PLAIN);
    ASSERT_GE(sign(m, "274", 2), 0);
    ASSERT_GE(light(m, 3), 0);
    ASSERT_GE(mount(arcLine, 10, 0, ROAD_MOUNT_PLAIN), 0);
    finish();
    tRoadXYItemList list{};
    tRoadXYListContext ctx{road, &list, 0, nullptr};
    ASSERT_EQ(roadCreateXYList(&ctx), 0);
    EXPECT_EQ(list.n, 4);
    std::vector<double> xs;
    for (int i = 0; i < list.n; i++) xs.push_back(static_cast<const double *>(list.ByX[i])[0]);
    // Sorted by x: the arc's mount at x = R sin(10/R) (the arc's line is made of cubic pieces
    // within 0.2 mm of the circle), then the straight's three at x = 40.
    EXPECT_NEAR(xs[0], R * std::sin(10 / R), 2e-4);
    for (int i = 1; i < 4; i++) EXPECT_NEAR(xs[i], 40, 1e-9);
    const int onlyLights[] = {ROAD_OT_TRFLIGHT};
    tRoadXYItemList lights{};
    tRoadXYListContext lctx{road, &lights, 1, onlyLights};
    ASSERT_EQ(roadCreateXYList(&lctx), 0);
    EXPECT_EQ(lights.n, 1);
    roadXYItemListFree(&list);
    roadXYItemListFree(&lights);
}

// Reversing a link leaves the rows, the painting, the plate and the bridge on it where they
// stand in the world, each facing the way it faced; twice gives the records back.
TEST_F(RoadSensorObject, ReversingALinkKeepsTheOtherKindsInPlace)
{
    tRoadSensorObj post{}, geo{}, paint{}, plate{}, bridge{};
    post.GuidePost = tRoadSOGuidePost{10, 30, -6, 5, 0, 0, ROAD_LATREF_REFLINE, nullptr};
    geo.Geometry = tRoadSOGeometry{12, 40, 7, 9, 0, {1, 1, 1}, 0, 0, 0, 30, 0, {}, {}, 0, 0, ROAD_LATREF_REFLINE, 0,
                                   const_cast<char *>("Box.obj"), nullptr};
    paint.RoadPainting = tRoadSORoadPainting{55, -1.5, 10, 4, 1, 0, ROAD_LATREF_REFLINE, nullptr};
    plate.SignPlate = tRoadSOSignPlate{70, 5, 90, {1, 2, 3, 4}, 0, ROAD_LATREF_REFLINE, nullptr};
    bridge.Bridge = tRoadSOBridge{20, 40, {1, 2}, 0, {0, 20}, 0, 0, {0, 0, 0}};
    const int p = RoadAddSensorObject(road, straightLine, ROAD_OT_GUIDEPOST, &post);
    const int g = RoadAddSensorObject(road, straightLine, ROAD_OT_GEOMETRY, &geo);
    const int pa = RoadAddSensorObject(road, straightLine, ROAD_OT_ROADPAINTING, &paint);
    const int pl = RoadAddSensorObject(road, straightLine, ROAD_OT_SIGNPLATE, &plate);
    const int b = RoadAddSensorObject(road, straightLine, ROAD_OT_BRIDGE, &bridge);
    finish();
    // World points and headings of the instances, sorted.
    auto world = [&](int id) {
        tRoadSensorObjListEntry *a = nullptr;
        const int n = RoadGetSensorObjectList(road, id, 0, &a);
        std::vector<std::array<double, 3>> v;
        for (int i = 0; i < n; i++) {
            v.push_back({a[i].xyz[0], a[i].xyz[1], std::fmod(a[i].rpy[2] + 720, 360)});
            free(a[i].name1), free(a[i].name2);
        }
        free(a);
        std::sort(v.begin(), v.end());
        return v;
    };
    const auto posts0 = world(p), geo0 = world(g);
    tRoadSignPlateObj plate0{};
    ASSERT_EQ(RoadGetSignPlateObj(road, pl, &plate0), 0);
    tRoadSpanObj span0{};
    ASSERT_EQ(RoadGetSpanObj(road, b, &span0), 0);
    ASSERT_EQ(posts0.size(), 5u);
    ASSERT_EQ(geo0.size(), 4u);
    ASSERT_EQ(RoadLinkReverse(road, straight), 0) << lastMsg();
    finish();
    const auto posts1 = world(p), geo1 = world(g);
    ASSERT_EQ(posts1.size(), posts0.size());
    for (size_t i = 0; i < posts0.size(); i++) {
        EXPECT_NEAR(posts1[i][0], posts0[i][0], 1e-6) << i;
        EXPECT_NEAR(posts1[i][1], posts0[i][1], 1e-6) << i;
    }
    ASSERT_EQ(geo1.size(), geo0.size());
    for (size_t i = 0; i < geo0.size(); i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(geo1[i][j], geo0[i][j], 1e-6) << i << " " << j;
    tRoadSignPlateObj plate1{};
    ASSERT_EQ(RoadGetSignPlateObj(road, pl, &plate1), 0);
    EXPECT_NEAR(plate1.x, plate0.x, 1e-6);
    EXPECT_NEAR(plate1.y, plate0.y, 1e-6);
    EXPECT_NEAR(std::fmod(plate1.heading + 720, 360), std::fmod(plate0.heading + 720, 360), 1e-6);
    tRoadSpanObj span1{};
    ASSERT_EQ(RoadGetSpanObj(road, b, &span1), 0);
    EXPECT_NEAR(span1.s0, 100 - span0.s1, 1e-6);
    EXPECT_NEAR(span1.s1, 100 - span0.s0, 1e-6);
    EXPECT_NEAR(span1.width, span0.width, 1e-9);
    const auto [s0, s1] = std::pair{roadRefLineGetItemList(roadGetObjEntry(road, straightLine), 10)->Item[0]->s,
                                    roadRefLineGetItemList(roadGetObjEntry(road, straightLine), 10)->Item[0]->sEnd};
    EXPECT_NEAR(s0, 100 - 57, 1e-6); // the painting's 4 m about s = 55, seen from the other end
    EXPECT_NEAR(s1, 100 - 53, 1e-6);
    // Back again: the records as given.
    ASSERT_EQ(RoadLinkReverse(road, straight), 0);
    finish();
    tRoadSensorObj back{};
    ASSERT_EQ(RoadGetSensorObject(road, p, &back), 0);
    EXPECT_EQ(back.GuidePost.s0, 10);
    EXPECT_EQ(back.GuidePost.s1, 30);
    EXPECT_EQ(back.GuidePost.t, -6);
    ASSERT_EQ(RoadGetSensorObject(road, pa, &back), 0);
    EXPECT_NEAR(back.RoadPainting.heading, 10, 1e-9);
    EXPECT_EQ(back.RoadPainting.lonRef, 0);
    ASSERT_EQ(RoadGetSensorObject(road, b, &back), 0);
    EXPECT_EQ(back.Bridge.margin[0], 1);
    EXPECT_NEAR(back.Bridge.skew[1], 20, 1e-9);
}

} // namespace
