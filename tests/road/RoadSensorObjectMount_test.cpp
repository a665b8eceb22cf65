// Mounts placed by hand: their base from link s and t on a straight and on an arc, the parts
// stacked and ordered by height and turned by their heading offset and orientation, gantry parts
// across the road, duplicates, boxes, and a mount that cannot be placed (warned, with its parts
// left invalid).
#include "tests/road/RoadSensorObjectFixture.h"

#include "road/core/RoadList.h"
#include "road/objects/RoadControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using RoadSensorObjectMount = RoadSensorObjTest;

double deg(double rad)
{
    return rad * 180 / M_PI;
}

// A mount's base lies at its s and t on the carrier's line, heading along it; a sign on it is
// turned by its heading offset. The arc turns left about (0, 250): at s the angle is phi = s/R
// and the point (R - t) sin(phi), 250 - (R - t) cos(phi).
TEST_F(RoadSensorObjectMount, BaseFromLinkSAndT)
{
    struct Case {
        bool onArc;
        double s, t;
    } cases[] = {{false, 40, -5}, {false, 0, 2}, {false, 100, 0}, {true, R * M_PI / 4, -2}, {true, 10, 3}, {true, 70, 0}};
    std::vector<int> mounts, signs;
    for (const Case &c : cases) {
        mounts.push_back(mount(c.onArc ? arcLine : straightLine, c.s, c.t, ROAD_MOUNT_PLAIN));
        signs.push_back(sign(mounts.back(), "274", 2, 30));
    }
    finish();
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        // A position at an end of the line is kept 0.1 um inside it.
        double x = std::clamp(c.s, 1e-7, 100 - 1e-7), y = c.t, heading = 0, tol = 1e-9, htol = 1e-9;
        if (c.onArc) {
            const double phi = c.s / R;
            x = (R - c.t) * std::sin(phi);
            y = 250 - (R - c.t) * std::cos(phi);
            heading = deg(phi);
            tol = 2e-4, htol = 5e-3; // the arc's line is made of cubic pieces [m, deg]
        }
        tRoadMountObj m{};
        ASSERT_EQ(RoadGetMountObj(road, mounts[i], &m), 0);
        EXPECT_EQ(m.valid, 1) << i;
        EXPECT_NEAR(m.x, x, tol) << i;
        EXPECT_NEAR(m.y, y, tol) << i;
        EXPECT_NEAR(m.z, 0, 1e-9) << i;
        EXPECT_NEAR(m.heading, heading, htol) << i;
        tRoadTrfSignObj s{};
        ASSERT_EQ(RoadGetTrfSignObj(road, signs[i], &s), 0);
        EXPECT_EQ(s.valid, 1) << i;
        EXPECT_NEAR(s.heading, heading + 30, htol) << i;
        EXPECT_NEAR(s.carrierHeading, heading, htol) << i;
        EXPECT_NEAR(s.x, x, tol) << i; // a plain mount has no depth
        EXPECT_NEAR(s.z, 2, 1e-9) << i;
        EXPECT_STREQ(s.main.name, "274");
        RoadFreeTrfSignObj(&s);
    }
}

// Signs hang at their heights on the pole, ordered highest first (equal heights in the order
// they were hung), in front of the pole by its depth and beside it by their lateral position.
TEST_F(RoadSensorObjectMount, PartsStackedByHeight)
{
    finish();
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1, 4);
    tRoadSOTrfSign low1 = signRec("205", 2.0), high = signRec("274", 2.5), low2 = signRec("206", 2.0);
    low1.latPos = 0.3;
    high.fwdOffset = 0.1;
    const int a = sign(m, low1), b = sign(m, high), c = sign(m, low2);
    finish();
    EXPECT_EQ(ids(RoadGetTrfSignObjIds, m), (std::vector<int>{b, a, c}));
    tRoadSensorObjPos pa{}, pb{};
    ASSERT_EQ(RoadSensorObjectGetPosition(road, a, &pa), 0);
    ASSERT_EQ(RoadSensorObjectGetPosition(road, b, &pb), 0);
    EXPECT_EQ(pa.mountId, m);
    EXPECT_NEAR(pa.xyz[0], 40 + 0.04, 1e-9);
    EXPECT_NEAR(pa.xyz[1], -5 - 0.3, 1e-9); // the lateral position counts to the right
    EXPECT_NEAR(pa.xyz[2], 2.0, 1e-9);
    EXPECT_NEAR(pb.xyz[0], 40 + 0.04 + 0.1, 1e-9);
    EXPECT_NEAR(pb.xyz[2], 2.5, 1e-9);
    EXPECT_NEAR(pb.local[0], 0.14, 1e-12);
    tRoadTrfSign ts{};
    ASSERT_EQ(RoadGetTrfSign(road, b, &ts), 0);
    EXPECT_NEAR(ts.hOnMount, 2.5, 1e-9);
    EXPECT_NEAR(ts.dir[0], 1, 1e-12);
}

// With a display list that knows the boards' sizes, a sign's part is its board with the
// supplementary signs stacked below: the widest board's width, the heights plus 2 cm a gap.
int boardSizes(const char *name, const char *, double, double, float *w, float *h)
{
    const bool supp = name[0] == 'S';
    *w = supp ? 0.8f : 0.6f;
    *h = supp ? 0.25f : 0.5f;
    return 1;
}

TEST_F(RoadSensorObjectMount, PartSizeStacksTheSupplementarySigns)
{
    auto *saved = RoadGetTrfSignDspList;
    RoadGetTrfSignDspList = boardSizes;
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1, 4);
    tRoadSOTrfSign one = signRec("274", 3), two = signRec("205", 2);
    one.supp[0].name = const_cast<char *>("S1");
    two.supp[0].name = const_cast<char *>("S1");
    two.supp[1].name = const_cast<char *>("S2");
    const int a = sign(m, one), b = sign(m, two);
    RoadGetTrfSignDspList = saved;
    const int plain = sign(mount(straightLine, 60, -5, ROAD_MOUNT_POLE1), signRec("274", 2));
    tRoadSensorObj r{};
    ASSERT_EQ(RoadGetSensorObject(road, a, &r), 0);
    EXPECT_NEAR(r.TrfSign.partWidth, 0.8, 1e-6);
    EXPECT_NEAR(r.TrfSign.partHeight, 0.5 + 0.25 + 0.02, 1e-6);
    RoadFreeObjectContent(road, ROAD_OT_TRFSIGN, &r);
    ASSERT_EQ(RoadGetSensorObject(road, b, &r), 0);
    EXPECT_NEAR(r.TrfSign.partHeight, 0.5 + 2 * (0.25 + 0.02), 1e-6);
    RoadFreeObjectContent(road, ROAD_OT_TRFSIGN, &r);
    // The default display list leaves the part size of the record.
    ASSERT_EQ(RoadGetSensorObject(road, plain, &r), 0);
    EXPECT_DOUBLE_EQ(r.TrfSign.partWidth, 0.6);
    EXPECT_DOUBLE_EQ(r.TrfSign.partHeight, 0.6);
    EXPECT_FLOAT_EQ(float(r.TrfSign.width), 0.6f);
    RoadFreeObjectContent(road, ROAD_OT_TRFSIGN, &r);
}

// Orientation +1 turns a part round about the pole: it faces back along the road and sits on
// the pole's other side; its position record shows the turned offset and 180 added to its yaw.
TEST_F(RoadSensorObjectMount, OrientationTurnsThePartRound)
{
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1, 4);
    const int back = sign(m, "274", 2, 0, 1), ahead = sign(m, "205", 2, 0, -1);
    finish();
    tRoadTrfSignObj sb{}, sa{};
    ASSERT_EQ(RoadGetTrfSignObj(road, back, &sb), 0);
    ASSERT_EQ(RoadGetTrfSignObj(road, ahead, &sa), 0);
    EXPECT_NEAR(sb.heading, 180, 1e-9);
    EXPECT_NEAR(sa.heading, 0, 1e-9);
    EXPECT_NEAR(sb.x, 40 - 0.04, 1e-9);
    EXPECT_NEAR(sa.x, 40 + 0.04, 1e-9);
    RoadFreeTrfSignObj(&sb);
    RoadFreeTrfSignObj(&sa);
    tRoadSensorObjPos p{};
    ASSERT_EQ(RoadSensorObjectGetPosition(road, back, &p), 0);
    EXPECT_NEAR(p.localRPY[2], 180, 1e-9);
    EXPECT_NEAR(p.local[0], -0.04, 1e-12);
    EXPECT_NEAR(p.rpy[2], 180, 1e-9);
    EXPECT_NEAR(p.dir[0], -1, 1e-12);
}

// A gantry standing right of the road (t -6, lateral reference the centre line) spans 10 m to
// the left: a part at reference 98 hangs at its foot, 99 at its far end, 100 above the
// reference line at the gantry's height; all 0.3 m in front of it.
TEST_F(RoadSensorObjectMount, GantryPartsAcrossTheRoad)
{
    const int g = mount(straightLine, 40, -6, ROAD_MOUNT_GANTRY6, 6, 0, 10, ROAD_LATREF_CENTER);
    const int foot = light(g, 1.0, 98), far = light(g, 1.5, 99), over = light(g, 0.5, 100, 0, 0, -1, 1.2);
    finish();
    struct Case {
        int id;
        double y, z;
    } cases[] = {{foot, -6, 1.0}, {far, 4, 1.5}, {over, -1.2, 6.5}};
    for (const Case &c : cases) {
        tRoadSensorObjPos p{};
        ASSERT_EQ(RoadSensorObjectGetPosition(road, c.id, &p), 0);
        EXPECT_NEAR(p.xyz[0], 40.3, 1e-9) << c.id;
        EXPECT_NEAR(p.xyz[1], c.y, 1e-9) << c.id;
        EXPECT_NEAR(p.xyz[2], c.z, 1e-9) << c.id;
        tRoadTrfLightObj l{};
        ASSERT_EQ(RoadGetTrfLightObj(road, c.id, &l), 0);
        EXPECT_EQ(l.valid, 1);
        EXPECT_NEAR(l.heading, 0, 1e-9);
    }
    tRoadMountObj mo{};
    ASSERT_EQ(RoadGetMountObj(road, g, &mo), 0);
    EXPECT_DOUBLE_EQ(mo.box[0], 0.3);
    EXPECT_DOUBLE_EQ(mo.box[1], 10);
    EXPECT_DOUBLE_EQ(mo.box[2], 6);
}

// A second mount of the same class at the same place is the first one; a gantry there is not.
// Before the road is finished the same definition of the place counts.
TEST_F(RoadSensorObjectMount, DuplicatesAreTheFirstMount)
{
    const int early = mount(arcLine, 30, -5, ROAD_MOUNT_POLE1);
    EXPECT_EQ(mount(arcLine, 30, -5, ROAD_MOUNT_POLE2), early);
    EXPECT_NE(mount(arcLine, 30, -4, ROAD_MOUNT_POLE2), early);
    finish();
    const int first = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1);
    ASSERT_GE(first, 0);
    EXPECT_EQ(mount(straightLine, 40, -5, ROAD_MOUNT_POLE5), first);
    const int gantry = mount(straightLine, 40, -5, ROAD_MOUNT_GANTRY6, 6, 0, 10);
    EXPECT_NE(gantry, first);
    EXPECT_GE(gantry, 0);
    EXPECT_EQ(ids(RoadGetMountObjIds, straight).size(), 2u);
    tRoadSOMount same{40, -5, 0, 3, 0, 0, 0, 0, ROAD_LATREF_REFLINE, ROAD_MOUNT_POLE2};
    tRoadSOMount beside = same;
    beside.t = -4;
    EXPECT_EQ(RoadMountExists(road, straightLine, &same), first);
    EXPECT_EQ(RoadMountExists(road, straightLine, &beside), -1);
}

// A mount that cannot be placed (its t counts from a lane the link does not have) is warned of
// as every other roadside kind is, and it stays in the road, invalid with its parts, until a
// change places it.
TEST_F(RoadSensorObjectMount, UnplaceableMountWarnedAndItsPartsInvalid)
{
    const int m = mount(straightLine, 50, -5, ROAD_MOUNT_POLE1, 3, 0, 0, 7);
    const int s = sign(m, "274", 2), l = light(m, 3);
    ASSERT_GE(m, 0);
    finish();
    const std::string warning = "Mount " + std::to_string(m) + " ignored - invalid definition";
    EXPECT_TRUE(logged(warning, -2));
    tRoadMountObj mo{};
    tRoadTrfSignObj so{};
    tRoadTrfLightObj lo{};
    ASSERT_EQ(RoadGetMountObj(road, m, &mo), 0);
    ASSERT_EQ(RoadGetTrfSignObj(road, s, &so), 0);
    ASSERT_EQ(RoadGetTrfLightObj(road, l, &lo), 0);
    EXPECT_EQ(mo.valid, 0);
    EXPECT_EQ(so.valid, 0);
    EXPECT_EQ(lo.valid, 0);
    RoadFreeTrfSignObj(&so);
    // Moved onto the link, it and its parts are placed.
    tRoadSensorObj rec{};
    ASSERT_EQ(RoadGetSensorObject(road, m, &rec), 0);
    rec.Mount.latRef = ROAD_LATREF_REFLINE;
    ASSERT_EQ(RoadSetSensorObject(road, m, &rec), 0);
    const int mark = road->nMsg;
    finish();
    EXPECT_FALSE(logged(warning, -2, mark));
    ASSERT_EQ(RoadGetTrfSignObj(road, s, &so), 0);
    EXPECT_EQ(so.valid, 1);
    EXPECT_NEAR(so.x, 50.04, 1e-9);
    RoadFreeTrfSignObj(&so);
    // A mount of the sign kind carries one sign only.
    const int k4 = mount(straightLine, 20, -4, ROAD_MOUNT_SIGN);
    sign(k4, "274", 2);
    light(k4, 1);
    finish();
    EXPECT_TRUE(logged("Mount " + std::to_string(k4) + " ignored - invalid definition", -2));
}

// A light whose controller is not a traffic-light controller loses it at its mount's update; one
// whose controller is deleted loses it with the controller.
TEST_F(RoadSensorObjectMount, LightLosesAControllerThatIsNone)
{
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1);
    const int l = light(m, 3, ROAD_LATREF_REFLINE, 0, 0, straight);
    finish();
    EXPECT_TRUE(logged("Traffic light " + std::to_string(l) + " adjusted - removed invalid controller '" +
                           std::to_string(straight) + "'",
                       -2));
    tRoadSensorObj rec{};
    ASSERT_EQ(RoadGetSensorObject(road, l, &rec), 0);
    EXPECT_EQ(rec.TrfLight.ctrlId, -1);
    // A controller that goes lets its light go at once: the update finds nothing to warn of.
    tRoadCtrl c{const_cast<char *>("C"), 0, {}, nullptr};
    const int ctrl = RoadAddCtrlObject(road, -1, ROAD_OT_CTRL_TRFLIGHT, &c);
    const int member = light(m, 2, ROAD_LATREF_REFLINE, 0, 0, ctrl);
    finish();
    ASSERT_EQ(RoadGetSensorObject(road, member, &rec), 0);
    EXPECT_EQ(rec.TrfLight.ctrlId, ctrl);
    ASSERT_EQ(RoadDeleteCtrlObject(road, ctrl), 0);
    ASSERT_EQ(RoadGetSensorObject(road, member, &rec), 0);
    EXPECT_EQ(rec.TrfLight.ctrlId, -1);
    roadUpdateSet(road, m);
    finish();
    EXPECT_FALSE(logged("Traffic light " + std::to_string(member) + " adjusted - removed invalid controller '" +
                            std::to_string(ctrl) + "'",
                        -2));
}

// The boxes for the sensors: the pole twice its depth square and its height tall, standing on
// its base; a sign a 5 mm board centred half its thickness in front of its position; a light
// of kind 11 0.575 x 0.35 x 0.7 m centred 0.2875 m in front.
TEST_F(RoadSensorObjectMount, BoxesOfPoleSignAndLight)
{
    const int m = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1, 4);
    const int s = sign(m, "274", 2), l = light(m, 3, ROAD_LATREF_REFLINE, 11);
    finish();
    tRoadXYItemList list{};
    ASSERT_EQ(addMount2XYItemList(road, m, &list), 0);
    ASSERT_EQ(addTrfSign2XYItemList(road, s, &list), 0);
    ASSERT_EQ(addTrfLight2XYItemList(road, l, &list), 0);
    ASSERT_EQ(list.n, 3);
    struct Case {
        int id, kind;
        double c[3], ext[3];
    } cases[] = {{m, ROAD_SOBOX_MOUNT, {40, -5, 2}, {0.08, 0.08, 4}},
                 {s, ROAD_SOBOX_TRFSIGN, {40.04 + 0.0025, -5, 2}, {0.005, 0.6, 0.6}},
                 {l, ROAD_SOBOX_TRFLIGHT, {40.04 + 0.2875, -5, 3}, {0.575, 0.35, 0.7}}};
    for (const Case &c : cases) {
        const tRoadSOBox *b = nullptr;
        for (int i = 0; i < list.n; i++)
            if (static_cast<const tRoadSOBox *>(list.ByX[i])->objId == c.id) b = static_cast<const tRoadSOBox *>(list.ByX[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->kind, c.kind);
        EXPECT_EQ(b->objId2, c.id);
        for (int j = 0; j < 3; j++) {
            EXPECT_NEAR(b->centre[j], c.c[j], 1e-9) << c.id << " " << j;
            EXPECT_NEAR(b->ext[j], c.ext[j], 1e-9) << c.id << " " << j;
            EXPECT_DOUBLE_EQ(b->key[j], b->centre[j]);
        }
        EXPECT_NEAR(b->xAxis[0], 1, 1e-12);
        EXPECT_NEAR(b->yAxis[1], 1, 1e-12);
    }
    // A plain mount has no box.
    const int plain = mount(straightLine, 60, -5, ROAD_MOUNT_PLAIN);
    finish();
    ASSERT_EQ(addMount2XYItemList(road, plain, &list), 0);
    EXPECT_EQ(list.n, 3);
    roadSOBoxListFree(&list);
}

// The display positions: a pole's symbol 0.375 m plus 1.125 times its depth ahead of it (turned
// round when the pole refers to the left), a sign's symbol beside the pole by its height, facing
// back; a mount stands alone in the instance list.
TEST_F(RoadSensorObjectMount, DisplayPositions)
{
    const int right = mount(straightLine, 40, -5, ROAD_MOUNT_POLE1, 4, 0, 0, ROAD_LATREF_CENTER);
    const int left = mount(straightLine, 60, 5, ROAD_MOUNT_POLE1, 4);
    const int s = sign(right, "274", 2);
    finish();
    struct Case {
        int id, flag;
        double x, y, heading;
    } cases[] = {{right, 1, 40 + 0.42, -5, 0}, {right, 0, 40, -5, 0}, {left, 1, 60 + 0.42, 5, 180}, {s, 0, 40 - 0.42, -7, 180}};
    for (const Case &c : cases) {
        double *xyz = nullptr, *heading = nullptr;
        ASSERT_EQ(RoadGetObjectRotPositions(road, c.id, &xyz, &heading, c.flag), 1) << c.id;
        EXPECT_NEAR(xyz[0], c.x, 1e-9) << c.id;
        EXPECT_NEAR(xyz[1], c.y, 1e-9) << c.id;
        EXPECT_NEAR(std::remainder(heading[0] - c.heading, 360), 0, 1e-9) << c.id;
        free(xyz);
        free(heading);
    }
    tRoadSensorObjListEntry *list = nullptr;
    EXPECT_EQ(RoadGetSensorObjectList(road, right, 0, &list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(RoadGetSensorObjectList(road, right, 0, nullptr), -1);
    EXPECT_EQ(lastMsg(), "Getting sensor object list - invalid parameter 'list'");
}

} // namespace
