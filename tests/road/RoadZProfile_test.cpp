// Heights of links: z(s, t) = elevation(s) + slope(s)·t + camber(s)·t² at points computed by
// hand, its derivatives and the surface normal against finite differences, the cubic with flat
// ends between the end heights of a link without elevation nodes, relative elevation, the
// profile API with its refusals and the elevation box.
#include "road/network/RoadLink.h"
#include "road/network/RoadZProfile.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

class RoadZProfileTest : public RoadNetTest {
  protected:
    int link = -1;
    void SetUp() override
    {
        RoadNetTest::SetUp();
        link = straightLink(100, 10, 10);
        section(link, 0, {3.5}, {3.5});
    }
    void setProfile(int type, std::vector<tRoadNode1D> nodes, int absolute = 1)
    {
        tRoadZProfile zp{int(nodes.size()), nodes.data(), absolute, 0};
        ASSERT_EQ(RoadSetZProfile(road, RoadGetZProfileObjId(road, link, type), &zp), 0);
    }
    double z(double s, double t, double *dzds = nullptr, double *dzdt = nullptr)
    {
        double v = NAN;
        EXPECT_EQ(roadLinkCalcZ(roadLinkOf(road, link), s, t, &v, dzds, dzdt), 0);
        return v;
    }
    static tRoadNode1D lin(double s, double v, int lonRef = RLR_Node0)
    {
        return {s, v, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, lonRef, RNI_Linear};
    }
};

TEST_F(RoadZProfileTest, HeightAtHandComputedPoints)
{
    // elevation: 10 at 0 rising linearly to 14 at 100; slope: 0.02 to -0.02; camber: 0.001.
    setProfile(ROAD_OT_ELEVATION, {lin(0, 10), lin(0, 14, RLR_Node1)});
    setProfile(ROAD_OT_SLOPE, {lin(0, 0.02), lin(0, -0.02, RLR_Node1)});
    setProfile(ROAD_OT_CAMBER, {lin(0, 0.001), lin(0, 0.001, RLR_Node1)});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    struct tPoint {
        double s, t;
    } pts[] = {{0, 0}, {25, 3}, {50, -3.5}, {80, 2}, {100, 1}};
    for (const tPoint &p : pts) {
        const double e = 10 + 0.04 * p.s, sl = 0.02 - 0.0004 * p.s, c = 0.001;
        double dzds, dzdt;
        EXPECT_NEAR(z(p.s, p.t, &dzds, &dzdt), e + sl * p.t + c * p.t * p.t, 1e-12) << p.s << " " << p.t;
        EXPECT_NEAR(dzds, 0.04 - 0.0004 * p.t, 1e-12);
        EXPECT_NEAR(dzdt, sl + 2 * c * p.t, 1e-12);
    }
    // The point's x/y/z and the surface normal agree with the heights around it.
    const double st[2] = {40, 2};
    double xyz[3], dir[2], n[3];
    ASSERT_EQ(roadLinkEvalST(roadLinkOf(road, link), st, xyz, dir, n), 0);
    EXPECT_NEAR(xyz[0], 40, 1e-12);
    EXPECT_NEAR(xyz[1], 2, 1e-12);
    const double h = 1e-5;
    const double gx = (z(40 + h, 2) - z(40 - h, 2)) / (2 * h), gy = (z(40, 2 + h) - z(40, 2 - h)) / (2 * h);
    const double norm = std::sqrt(gx * gx + gy * gy + 1);
    EXPECT_NEAR(n[0], -gx / norm, 1e-8);
    EXPECT_NEAR(n[1], -gy / norm, 1e-8);
    EXPECT_NEAR(n[2], 1 / norm, 1e-8);
    tRoadLinkProperty prop{};
    ASSERT_EQ(roadLinkGetProperty(road, roadLinkOf(road, link), 40, 2, &prop), 0);
    EXPECT_NEAR(prop.z, xyz[2], 1e-12);
    EXPECT_NEAR(prop.tangent[2] / std::hypot(prop.tangent[0], prop.tangent[1]), prop.dzds, 1e-12);
    // The public heading and profile values, at a node and inside.
    double hd, ze, dz, sl, dsl, c, dc;
    ASSERT_EQ(RoadLinkGetAngleAndZP(road, link, 50, &hd, &ze, &dz, &sl, &dsl, &c, &dc), 0);
    EXPECT_NEAR(ze, 12, 1e-12);
    EXPECT_NEAR(dz, 0.04, 1e-12);
    EXPECT_NEAR(sl, 0, 1e-12);
    EXPECT_NEAR(c, 0.001, 1e-12);
}

TEST_F(RoadZProfileTest, WithoutElevationNodesTheLinkRisesAsTheFlatEndedCubic)
{
    tRoadLink rec{};
    ASSERT_EQ(RoadGetLink(road, link, &rec), 0);
    rec.start[2] = 1;
    rec.end[2] = 4;
    ASSERT_EQ(RoadSetLink(road, link, &rec), 0);
    setProfile(ROAD_OT_CAMBER, {lin(0, -0.01), lin(0, -0.01, RLR_Node1)});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    for (double s = 0; s <= 100; s += 12.5) {
        const double x = s / 100, e = 1 + 3 * (3 * x * x - 2 * x * x * x);
        double dzds;
        EXPECT_NEAR(z(s, 0, &dzds), e, 1e-12) << s;
        EXPECT_NEAR(dzds, 3 * (6 * x - 6 * x * x) / 100, 1e-12);
        EXPECT_NEAR(z(s, 2), e - 0.04, 1e-12); // the camber still varies z with t
    }
    const tRoadLinkRec *l = roadLinkOf(road, link);
    EXPECT_NEAR(l->node[0].z, 1, 0);
    EXPECT_NEAR(l->node[1].z, 4, 0);
    tRoadElevationBBox box{};
    ASSERT_EQ(RoadGetElevationBBox(road, link, &box), 0);
    EXPECT_NEAR(box.min[1], 1, 1e-12);
    EXPECT_NEAR(box.max[0], 100, 0);
    EXPECT_NEAR(box.max[1], 4, 1e-12);
}

TEST_F(RoadZProfileTest, RelativeElevationCountsFromTheLineStart)
{
    tRoadLink rec{};
    RoadGetLink(road, link, &rec);
    rec.start[2] = rec.end[2] = 100;
    RoadSetLink(road, link, &rec);
    setProfile(ROAD_OT_ELEVATION, {lin(50, 2)}, 0);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_NEAR(z(50, 0), 102, 1e-12);
    EXPECT_NEAR(z(0, 0), 100, 1e-12);
    tRoadZProfile back{};
    ASSERT_EQ(RoadGetZProfile(road, RoadGetLinkElevationObjId(road, link), &back), 1);
    EXPECT_EQ(back.absolute, 0);
    EXPECT_EQ(back.nodes[0].value, 2); // as given, the automatic end nodes left out
    free(back.nodes);
}

TEST_F(RoadZProfileTest, ProfileApiRefusesWhatIsNoProfile)
{
    const int elev = RoadGetLinkElevationObjId(road, link);
    EXPECT_GE(elev, 0);
    EXPECT_EQ(RoadGetZProfileObjId(road, link, 83), -1);
    EXPECT_EQ(RoadAddZProfile(road, link, 79, nullptr), -1);
    EXPECT_EQ(lastMsg(), "Adding z profile - invalid profile type '79'");
    EXPECT_EQ(lastCode(), -16);
    tRoadZProfile zp{};
    EXPECT_EQ(RoadGetZProfile(road, link, &zp), -16);
    EXPECT_EQ(lastMsg(), "Getting z profile - invalid object type '40'");
    EXPECT_EQ(RoadSetZProfile(road, 123456, &zp), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadAddZProfile(road, link, ROAD_OT_SLOPE, nullptr), RoadGetLinkSlopeObjId(road, link));
    int fs = -1, fe = -1;
    EXPECT_EQ(RoadZProfileCheckForJunc(road, elev, &fs, &fe), 0);
    EXPECT_EQ(fs + fe, 0);
    EXPECT_EQ(RoadZProfileCheckForJunc(road, link, &fs, &fe), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadGetElevationBBox(road, RoadGetLinkRefLineObjId(road, link), nullptr), ROAD_ERR_OBJID);
    // Deleting empties the profile, the object stays; the link falls back to its start height.
    setProfile(ROAD_OT_ELEVATION, {lin(50, 20)});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_NEAR(z(50, 0), 20, 1e-12);
    RoadDeleteZProfile(road, elev);
    EXPECT_EQ(RoadGetLinkElevationObjId(road, link), elev);
    int hasStart = 1, hasEnd = 1;
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_EQ(RoadCheckNode1DListCompletion(road, elev, &hasStart, &hasEnd), 0);
    EXPECT_EQ(hasStart, 1); // z profiles count their automatic end nodes
    EXPECT_NEAR(z(50, 0), 0, 1e-12);
}

} // namespace
