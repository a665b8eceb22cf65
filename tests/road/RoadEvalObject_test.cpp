// Single objects: the quick position with height on link, global and junction reference lines
// (by hand from their profiles), junction heights and the junction and arm coordinates of a
// global point.
#include "road/eval/RoadEvalObject.h"

#include "road/geometry/RoadSupportPoint2D.h"
#include "road/eval/RoadBuilder.h"
#include "road/network/RoadCustomPath.h"
#include "road/objects/RoadBump.h"
#include "tests/road/RoadJunctionFixture.h"

#include <array>
#include <cmath>

namespace {

class RoadEvalObjectTest : public RoadJuncTest {};

// A link rising linearly by 10 m over 100 m at heading 30 degrees: at s = 50, t = 2 the point
// lies 2 m left of the line at height 5, the normal leans back against the slope 0.1.
TEST_F(RoadEvalObjectTest, LinkPositionFromItsProfile)
{
    const double h = 30 * M_PI / 180, c = std::cos(h), s = std::sin(h);
    const int l = link(0, 0, 100 * c, 100 * s);
    setProfile(l, ROAD_OT_ELEVATION, {lin(0, 0), lin(0, 10, RLR_Node1)});
    ASSERT_EQ(update(), 0) << lastMsg();
    double xyz[3], n[3], tg[3];
    ASSERT_EQ(roadLinkGetSimpleXYZ(road, roadLinkOf(road, l), 50, 2, xyz, n, tg), 0);
    EXPECT_NEAR(xyz[0], 50 * c - 2 * s, 1e-9);
    EXPECT_NEAR(xyz[1], 50 * s + 2 * c, 1e-9);
    EXPECT_NEAR(xyz[2], 5, 1e-9);
    const double len = std::sqrt(0.01 + 1);
    EXPECT_NEAR(n[0], -c * 0.1 / len, 1e-9);
    EXPECT_NEAR(n[1], -s * 0.1 / len, 1e-9);
    EXPECT_NEAR(n[2], 1 / len, 1e-9);
    EXPECT_NEAR(tg[0], c, 1e-12);
    EXPECT_NEAR(tg[1], s, 1e-12);
    EXPECT_EQ(tg[2], 0);
    // Off the line there is no position.
    EXPECT_EQ(roadLinkGetSimpleXYZ(road, roadLinkOf(road, l), 100.5, 0, xyz, n, tg), -1);
    EXPECT_EQ(roadLinkGetSimpleXYZ(road, nullptr, 1, 0, xyz, n, tg), -1);
}

// A global line at heading 45 degrees from (0, 100) rising from 3 m to 5 m over its 40 m.
TEST_F(RoadEvalObjectTest, GlobalLineFromItsElevation)
{
    const tRoadRefLine gr{{0, 100, 0}, {0, 0, 0}, 45, 45, 0, 0, -1, -1};
    const int g = RoadAddRefLine(road, -1, &gr);
    tRoadSegment st = segmentOf(RST_Straight, 40);
    ASSERT_GE(RoadAddSegment(road, g, &st, -1), 0);
    const tRoadNode1DProfile prof{RNI_Linear, 3, ROAD_UNSET_VALUE, 5, ROAD_UNSET_VALUE, 0};
    ASSERT_GE(RoadAddNode1DProfile(road, g, 0, &prof), 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    double xyz[3], n[3];
    ASSERT_EQ(roadRefLineGetSimpleXYZ(road, roadRefLineGet(road, g), 20, 0, xyz, n, nullptr), 0);
    const double r = std::sqrt(0.5);
    EXPECT_NEAR(xyz[0], 20 * r, 1e-9);
    EXPECT_NEAR(xyz[1], 100 + 20 * r, 1e-9);
    EXPECT_NEAR(xyz[2], 4, 1e-9);
    const double len = std::sqrt(0.05 * 0.05 + 1);
    EXPECT_NEAR(n[0], -r * 0.05 / len, 1e-9);
    EXPECT_NEAR(n[1], -r * 0.05 / len, 1e-9);
    EXPECT_NEAR(n[2], 1 / len, 1e-9);
}

// A path's line has no height of its own: 0 with the upward normal.
TEST_F(RoadEvalObjectTest, PathLineLiesAtZero)
{
    tRoadCustomPath rec{0, 0, 0, 0};
    const int cp = RoadAddCustomPath(road, &rec);
    ASSERT_GE(cp, 0) << lastMsg();
    tRoadSegment pl{};
    pl.kind = RST_PointList;
    pl.p[2] = 1;
    const int line = RoadCustomPathGetRefLine(road, cp);
    const int seg = RoadAddSegment(road, line, &pl, -1);
    ASSERT_GE(seg, 0) << lastMsg();
    for (double x : {0.0, 10.0, 20.0}) {
        const tRoadSupportPoint2D p{x, 5, 0, 0, 0, 100, 0, ROAD_UNDEF};
        ASSERT_GE(RoadAddSupportPoint2D(road, seg, &p, -1, -1), 0) << lastMsg();
    }
    update();
    double xyz[3] = {9, 9, 9}, n[3] = {9, 9, 9};
    ASSERT_EQ(roadRefLineGetSimpleXYZ(road, roadRefLineGet(road, line), 5, 1, xyz, n, nullptr), 0);
    EXPECT_NEAR(xyz[0], 5, 1e-9);
    EXPECT_NEAR(xyz[1], 6, 1e-9);
    EXPECT_EQ(xyz[2], 0);
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(n[1], 0);
    EXPECT_EQ(n[2], 1);
}

// A beam 2 m wide at s = 30, t = -1 across a flat link at 1 m: 0.5 m up, 1 m at 0.25 m, 0.5 m
// down. (u, v) of the beam go to its road point, with the road's height and the beam's.
TEST_F(RoadEvalObjectTest, BeamPointsByHand)
{
    const int l = link(0, 0, 100, 0, {3.5}, {3.5}, 1, 1);
    tRoadBump rec{};
    rec.Beam = tRoadBumpBeam{30, -1, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.25, 2, 0.5, 1, 0.5, 0, nullptr, 0};
    const int beam = RoadAddBump(road, RoadGetLinkRefLineObjId(road, l), ROAD_OT_BUMP_BEAM, &rec);
    ASSERT_GE(beam, 0) << lastMsg();
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    tRoadEvalHdl h = RoadNewRoadEval(road, 1, ROAD_EVAL_ALL, nullptr);
    ASSERT_NE(h, nullptr);
    const struct {
        double u, v;
        int bumpOnly;
        double x, y, z;
    } cases[] = {
        {0.5, 0.5, 0, 31, -1, 1.25},     // the middle of the plateau
        {0.5, 0.5, 1, 31, -1, 0.25},     // the beam alone
        {0.125, 0.25, 0, 30.25, -1.5, 1.125}, // half way up the ramp
        {0.9, 0.75, 1, 31.8, -0.5, 0.1}, // on the way down: 0.2 m before the end
    };
    for (const auto &c : cases) {
        const tRoadBumpEvalIn in{c.u, c.v, beam, c.bumpOnly};
        tRoadBumpEvalRes res{};
        ASSERT_EQ(RoadBumpEval(h, &in, &res), 0) << c.u << " " << c.v;
        EXPECT_NEAR(res.x, c.x, 1e-9);
        EXPECT_NEAR(res.y, c.y, 1e-9);
        EXPECT_NEAR(res.z, c.z, 1e-9) << c.u << " " << c.v << " " << c.bumpOnly;
    }
    // Refusals in the order of their codes; nothing is written then.
    tRoadBumpEvalIn in{0.5, 0.5, beam, 0};
    tRoadBumpEvalRes res{7, 7, 7, 7, 7, 7};
    EXPECT_EQ(RoadBumpEval(nullptr, &in, &res), -111);
    in.bumpObjId = 99999;
    EXPECT_EQ(RoadBumpEval(h, &in, &res), -7);
    EXPECT_EQ(lastMsg().rfind("evaluate bump - ", 0), 0u) << lastMsg();
    in.bumpObjId = l;
    EXPECT_EQ(RoadBumpEval(h, &in, &res), -7);
    in.bumpObjId = beam;
    road->Valid = 0;
    EXPECT_EQ(RoadBumpEval(h, &in, &res), -6);
    road->Valid = 1;
    roadObjIdSetInvalid(road, beam);
    EXPECT_EQ(RoadBumpEval(h, &in, &res), -17);
    roadObjIdSetValid(road, beam);
    EXPECT_EQ(res.x, 7);
    RoadDeleteRoadEval(h);
}

// A Standard crossing of flat links at 2 m: its centre, its heights and its patches.
class RoadEvalObjectJunction : public RoadEvalObjectTest {
  protected:
    int j = -1, W = -1, E = -1, S = -1, N = -1, aW = -1, aE = -1, aS = -1, aN = -1;
    void SetUp() override
    {
        RoadEvalObjectTest::SetUp();
        W = link(-60, 0, -10, 0, {3.5}, {3.5}, 2, 2);
        E = link(10, 0, 60, 0, {3.5}, {3.5}, 2, 2);
        S = link(0, -60, 0, -10, {3.5}, {3.5}, 2, 2);
        N = link(0, 10, 0, 60, {3.5}, {3.5}, 2, 2);
        j = junction(RJT_Simple, 0, 0);
        aW = arm(j), aE = arm(j), aS = arm(j), aN = arm(j);
        connect(aW, W, 1);
        connect(aE, E, 0);
        connect(aS, S, 1);
        connect(aN, N, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

TEST_F(RoadEvalObjectJunction, HeightAndNormalOfTheJunction)
{
    for (const auto &xy : {std::array<double, 2>{0, 0}, {3, -4}, {-8, 1}}) {
        double z = 0, n[3];
        ASSERT_EQ(RoadObjectXY2Z(road, j, xy.data(), &z, n), 0);
        EXPECT_NEAR(z, 2, 1e-6);
        EXPECT_NEAR(n[2], 1, 1e-9);
    }
    double z = 0;
    const double xy[2] = {0, 0};
    EXPECT_EQ(RoadObjectXY2Z(road, aW, xy, &z, nullptr), -1);
    EXPECT_EQ(RoadObjectXY2Z(road, W, xy, &z, nullptr), -1);
    EXPECT_EQ(lastMsg(), "Object global xy to z: object type not supported");
    EXPECT_EQ(RoadObjectXY2Z(road, 99999, xy, &z, nullptr), -7);
    EXPECT_EQ(lastMsg().rfind("Object global xy to z - ", 0), 0u) << lastMsg();
}

// The centre lies on the main patch, which the first main arm stands for; its (u, v) takes the
// patch back to the point.
TEST_F(RoadEvalObjectJunction, PatchCoordinatesOfAPoint)
{
    const double xy[2] = {1, -2};
    double uv[2] = {-1, -1};
    const int part = RoadObjectXY2UV(road, j, xy, uv);
    ASSERT_EQ(part, junc(j)->mainArm1->objId);
    double P[3];
    ASSERT_EQ(roadCalcBPM(&junc(j)->mainPatch, uv[0], uv[1], P, nullptr), 0);
    EXPECT_NEAR(P[0], 1, 1e-6);
    EXPECT_NEAR(P[1], -2, 1e-6);
    // Asked through a main arm, the same patch; through a side arm its own patch.
    double uv2[2];
    EXPECT_EQ(RoadObjectXY2UV(road, junc(j)->mainArm2->objId, xy, uv2), junc(j)->mainArm2->objId);
    EXPECT_NEAR(uv2[0], uv[0], 1e-9);
    const tRoadJunctionArmPriv *side = nullptr;
    for (int a : {aS, aN})
        if (armRec(a)->bpm) side = armRec(a);
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(RoadObjectXY2UV(road, side->objId, xy, uv2), -1); // the centre is not on a side patch
    EXPECT_EQ(RoadObjectXY2UV(road, W, xy, uv2), -1);
    EXPECT_EQ(lastMsg(), "Object global xy to local uv: object type not supported");
    EXPECT_EQ(RoadObjectXY2UV(road, 99999, xy, uv2), -1);
}

// An Area junction turned by 30 degrees: (u, v) in its frame about the centre.
TEST_F(RoadEvalObjectTest, AreaJunctionFrame)
{
    double hm[7] = {30, 1, 0, 0, 0, 0, 0};
    const int j = junction(RJT_Extended, 10, 20, hm);
    update();
    const double a = 30 * M_PI / 180;
    const double xy[2] = {10 + 3 * std::cos(a) - 4 * std::sin(a), 20 + 3 * std::sin(a) + 4 * std::cos(a)};
    double uv[2];
    ASSERT_EQ(junctionObjectXY2UV(road, j, xy, uv), j);
    EXPECT_NEAR(uv[0], 3, 1e-9);
    EXPECT_NEAR(uv[1], 4, 1e-9);
}

} // namespace
