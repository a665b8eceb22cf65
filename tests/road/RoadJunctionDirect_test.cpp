// Direct junctions: deriving centre and direction from two facing link ends (the folded angle,
// the fallback to the first link), the connection test against the junction line (distance
// along the direction, parallelism, the line's extent over the carriageways it joins), the
// update and arm angles, the refusals of connecting with both sides unchanged, the lateral
// shift of a link near the junction and the link heights the junction defines.
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

class RoadDirect : public RoadJuncTest {
  protected:
    // A link of length 50 ending at (x, y) with heading h [deg].
    int endingAt(double x, double y, double h)
    {
        const double c = std::cos(h * M_PI / 180), s = std::sin(h * M_PI / 180);
        return link(x - 50 * c, y - 50 * s, x, y);
    }
    int startingAt(double x, double y, double h)
    {
        const double c = std::cos(h * M_PI / 180), s = std::sin(h * M_PI / 180);
        return link(x, y, x + 50 * c, y + 50 * s);
    }
    int direct(double x, double y, double angle, double z = 0, double slope = 0)
    {
        static double hm[7];
        const double p[7] = {angle, z, ROAD_UNSET_VALUE, slope, ROAD_UNSET_VALUE, 0, ROAD_UNSET_VALUE};
        std::copy(p, p + 7, hm);
        return junction(RJT_Direct, x, y, hm);
    }
};

TEST_F(RoadDirect, FacingEndsTurnedBy180Point5GiveTheFoldedAngle)
{
    // D1 (outward at the first end) heads 180°, D2 is D1 turned by 180.5°: 0.5°.
    const int a = endingAt(-0.005, 0, 0), b = startingAt(0.005, 0, 0.5);
    const int ids[2] = {a, b}, nodes[2] = {1, 0};
    double c[2], angle;
    int *flags = nullptr;
    ASSERT_EQ(RoadDirectJunctionGetConnections(road, 2, ids, nodes, c, &angle, &flags), 2);
    EXPECT_NEAR(angle, 180.25, 1e-9);
    EXPECT_NEAR(c[0], 0, 1e-12);
    EXPECT_NEAR(c[1], 0, 1e-12);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 1);
    free(flags);
}

TEST_F(RoadDirect, AnEndOffTheLineFallsBackToTheFirstLink)
{
    const int a = endingAt(-0.01, 0, 0), b = startingAt(0.03, 0, 0);
    const int ids[2] = {a, b}, nodes[2] = {1, 0};
    double c[2], angle;
    int *flags = nullptr;
    ASSERT_EQ(RoadDirectJunctionGetConnections(road, 2, ids, nodes, c, &angle, &flags), 1);
    EXPECT_NEAR(c[0], -0.01, 1e-12);
    EXPECT_NEAR(angle, 180, 1e-9);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    free(flags);
    EXPECT_EQ(RoadDirectJunctionGetConnections(road, 0, ids, nodes, c, &angle, &flags), -10);
    EXPECT_EQ(lastMsg(), "Getting direct junction connections failed - invalid number of links '0'");
}

TEST_F(RoadDirect, ConnectionTestAgainstTheJunctionLine)
{
    const double c[2] = {0, 0};
    struct tCase {
        double x, y, h;
        int want;
    } cases[] = {
        {0.01, 0, 0, 0},     // 0.01 along the direction: on the line
        {0.02, 0, 0, -1},    // 0.02: off it
        {0, 1.5, 0, 0},      // along the line, within the carriageway of the end itself
        {0, 0, 2, -1},       // on the line but 2° off the direction
        {0, 0, 0.9, 0},      // 0.9° still counts as parallel
        {0, 0, 180, 0},      // the other way round is parallel too
    };
    for (const tCase &k : cases) {
        const int l = endingAt(k.x, k.y, k.h);
        EXPECT_EQ(RoadDirectJunctionCheckConnection(road, c, 0, l, 1), k.want) << k.x << " " << k.y << " " << k.h;
    }
    // A far end on the line's extension: the line reaches only over the carriageways it joins.
    const int far = endingAt(0, 30, 0);
    EXPECT_EQ(RoadDirectJunctionCheckConnection(road, c, 0, far, 1), -1);
}

TEST_F(RoadDirect, UpdateSetsArmAnglesAndValidity)
{
    const int a = endingAt(0, 0, 0), b = startingAt(0, 0, 0);
    const int j = direct(0, 0, 0);
    const int aa = arm(j), ab = arm(j);
    connect(aa, a, 1);
    connect(ab, b, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(roadObjIdIsValid(road, j), 1);
    // Each arm heads along its link away from the junction.
    EXPECT_NEAR(RoadGetJunctionArmAngle(road, aa), 180, 1e-9);
    EXPECT_NEAR(RoadGetJunctionArmAngle(road, ab), 0, 1e-9);
    // Each link end lists the other as reachable.
    int *links = nullptr, *nodes = nullptr;
    ASSERT_EQ(RoadLinkGetPossibleOutLinks(road, a, &links, &nodes), 1);
    EXPECT_EQ(links[0], b);
    EXPECT_EQ(nodes[0], 0);
    free(links), free(nodes);
    // A Direct junction holds no reference lines and no surface.
    tRoadRefLine rl{};
    EXPECT_EQ(RoadAddRefLine(road, j, &rl), -1);
    const double xy[2] = {0, 0};
    EXPECT_TRUE(std::isnan(juncZ(j, xy)));
    // A single parallel arm is valid as well.
    const int k = direct(100, 0, 0), c = endingAt(100, 0, 0);
    connect(arm(k), c, 1);
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(roadObjIdIsValid(road, k), 1);
}

TEST_F(RoadDirect, RefusedConnectionsLeaveBothSidesUnchanged)
{
    const int a = endingAt(0, 0, 0), off = startingAt(0.02, 0, 0), slanted = startingAt(0, 0, 2);
    const int j = direct(0, 0, 0);
    const int aa = arm(j), ab = arm(j);
    connect(aa, a, 1);
    for (int l : {off, slanted}) {
        EXPECT_EQ(RoadJunctionArmConnectLink(road, ab, l, 0), -90);
        EXPECT_NE(lastMsg().find("not on straight orthogonal to junction arm angle"), std::string::npos) << lastMsg();
        EXPECT_EQ(armRec(ab)->linkId, -1);
        EXPECT_EQ(roadLinkOf(road, l)->node[0].juncId, -1);
        EXPECT_EQ(roadLinkOf(road, l)->node[0].armId, -1);
    }
    // The arm taken already, and the node taken already.
    const int good = startingAt(0, 0, 0);
    EXPECT_EQ(RoadJunctionArmConnectLink(road, aa, good, 0), -90);
    EXPECT_EQ(lastMsg(), "Connecting link " + std::to_string(good) + " to junction arm " + std::to_string(aa) +
                             " - failed: junction arm is already connected to node 1 of link " + std::to_string(a));
    EXPECT_EQ(RoadJunctionArmConnectLink(road, ab, a, 1), -90);
    EXPECT_NE(lastMsg().find("is already connected to junction arm"), std::string::npos);
    EXPECT_EQ(armRec(ab)->linkId, -1);
    // Connecting the same arm to the same node again changes nothing.
    EXPECT_EQ(RoadJunctionArmConnectLink(road, aa, a, 1), 0);
    EXPECT_EQ(RoadJunctionArmConnectLink(road, ab, good, 7), -90);
    EXPECT_EQ(lastMsg(), "Connecting link to junction arm - invalid link node id '7'");
}

TEST_F(RoadDirect, TheLineReachesOverTheCarriagewaysItJoins)
{
    // Links of 3.5 m lanes each side: a carriageway 7 m wide. The first end at the centre
    // spans t = -3.5 .. 3.5 along the line; an end beside it (y = 7, spanning 3.5 .. 10.5)
    // touches it and connects, and the line then reaches to 10.5, so one at y = 14 connects
    // too. One at y = 30 lies on the line's extension, 19.5 m beyond the joined carriageways.
    const int a = endingAt(0, 0, 0), beside = startingAt(0, 7, 0), next = startingAt(0, 14, 0);
    const int far = startingAt(0, 30, 0), farEnd = startingAt(0, -30, 0);
    const int j = direct(0, 0, 0);
    connect(arm(j), a, 1);
    for (int l : {far, farEnd}) {
        const int b = arm(j);
        EXPECT_EQ(RoadJunctionArmConnectLink(road, b, l, 0), -90) << l;
        EXPECT_EQ(armRec(b)->linkId, -1);
        EXPECT_EQ(roadLinkOf(road, l)->node[0].juncId, -1);
        ASSERT_EQ(RoadDeleteJunctionArm(road, b), 0);
    }
    connect(arm(j), beside, 0);
    connect(arm(j), next, 0);
    EXPECT_EQ(RoadJunctionArmConnectLink(road, arm(j), far, 0), -90);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(roadObjIdIsValid(road, j), 1);
    // The lateral offsets along the line are those of the ends' positions.
    EXPECT_NEAR(roadLinkOf(road, beside)->node[0].tOff.a, 7, 1e-12);
    EXPECT_NEAR(roadLinkOf(road, next)->node[0].tOff.a, 14, 1e-12);
}

TEST_F(RoadDirect, LateralShiftNearTheJunctionAndProfileEnds)
{
    // The second link starts 0.5 m to the left of the first one's end, both on the line.
    const int a = endingAt(0, 0, 0), b = startingAt(0, 0.5, 0);
    const int j = direct(0, 0, 0, 7, 0.02);
    connect(arm(j), a, 1);
    connect(arm(j), b, 0);
    ASSERT_EQ(update(), 0);
    const tRoadLinkRec *lb = roadLinkOf(road, b);
    // Along the junction line the start lies 0.5 m from the centre; the shift fades out over
    // 25 m (the link is 50 m long), flat at both ends.
    EXPECT_NEAR(lb->node[0].tOff.a, 0.5, 1e-12);
    EXPECT_NEAR(lb->node[0].tOffLength, 25, 1e-12);
    EXPECT_NEAR(roadCubicPolyCalc(lb->node[0].tOff, 25), 0, 1e-12);
    EXPECT_NEAR(roadCubicPolyDeriv(lb->node[0].tOff, 0), 0, 1e-12);
    EXPECT_NEAR(roadCubicPolyCalc(lb->node[0].tOff, 12.5), 0.25, 1e-12);
    // The junction defines the heights at both link ends: its height less the slope over the
    // node's shift, and the slope itself (the start link runs along the junction direction).
    int s0, s1;
    ASSERT_EQ(roadZProfileCheckForJunc(road, lb, 1, &s0, &s1), 0);
    EXPECT_EQ(s0, 1);
    EXPECT_EQ(s1, 0);
    EXPECT_NEAR(linkZ(b, 0, 0), 7 - 0.02 * 0.5, 1e-9);
    EXPECT_NEAR(linkZ(b, 0, 2) - linkZ(b, 0, 0), 0.02 * 2, 1e-9);
    EXPECT_NEAR(linkZ(a, 50, 0), 7, 1e-9);
}

TEST_F(RoadDirect, SettingAnIncompatibleCentreDeletesTheJunction)
{
    const int a = endingAt(0, 0, 0);
    const int j = direct(0, 0, 0);
    connect(arm(j), a, 1);
    ASSERT_EQ(update(), 0);
    tRoadJunction rec{};
    ASSERT_EQ(RoadGetJunction(road, j, &rec), 0);
    rec.x = 5;
    EXPECT_EQ(RoadSetJunction(road, j, &rec), -2);
    EXPECT_EQ(lastMsg(), "Setting junction - junction deleted due to invalid junction connections");
    roadJunctionFreeHMRecord(&rec);
    EXPECT_EQ(RoadGetJunctionCount(road), 0);
    EXPECT_EQ(roadLinkOf(road, a)->node[1].juncId, -1);
    EXPECT_EQ(update(), 0);
}

} // namespace
