// Virtual junctions: a T laid onto a through link without cutting it: the record and its arms
// by s, the outline of side-link mouth, boundary curves and the main link's border (with the
// pair of nodes at a lane-section boundary), heights that meet both links, the list of Virtual
// junctions on the main link, reversing it, disconnecting and reconnecting the main-link arms,
// and the refusals and deletions the update makes.
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// A main link along x from −50 to 50 (s = x + 50), a side link from the south ending 10 m
// before its reference line; the junction's main arms at s 40 and 60.
class VirtualT : public RoadJuncTest {
  protected:
    int main = -1, side = -1, j = -1, aSide = -1, a1 = -1, a2 = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        main = link(-50, 0, 50, 0);
        side = link(0, -50, 0, -10);
        j = junction(RJT_Virtual, 0, 0);
        aSide = arm(j, 0, 2);
        a1 = arm(j, 60);
        a2 = arm(j, 40);
        connect(aSide, side, 1);
        connect(a1, main, -1);
        connect(a2, main, -1);
    }
};

TEST_F(VirtualT, RecordArmsAndRing)
{
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_EQ(roadObjIdIsValid(road, j), 1);
    EXPECT_EQ(roadJunctionIsInvalid(road, junc(j), 0), 0);
    tRoadVirJunction v{};
    ASSERT_EQ(RoadGetVirJunction(road, j, &v), 0);
    // Connected in reverse order, the main-link arms are ordered by s.
    EXPECT_NEAR(v.sStart, 40, 1e-12);
    EXPECT_NEAR(v.sEnd, 60, 1e-12);
    EXPECT_EQ(v.startArm, a2);
    EXPECT_EQ(v.endArm, a1);
    EXPECT_EQ(v.sideArm, aSide);
    EXPECT_EQ(v.side, 1); // the side link lies to the right of the main link
    // The ring starts at the side arm.
    EXPECT_EQ(ring(j), (std::vector<int>{aSide, a1, a2}));
    int m1, m2;
    RoadJunctionGetMainArms(road, j, &m1, &m2);
    EXPECT_EQ(m1, a2);
    EXPECT_EQ(m2, a1);
    // The main link lists the junction over its range.
    int ids[9];
    EXPECT_EQ(RoadGetLinkVirJuncObjIds(road, main, 50, ids), 1);
    EXPECT_EQ(ids[0], j);
    EXPECT_EQ(RoadGetLinkVirJuncObjIds(road, main, 30, ids), 0);
    int a, b;
    EXPECT_EQ(roadVirtualJunctionGetJArms(road, junc(j), roadLinkOf(road, main), 40.0009, 60, &a, &b), 0);
    EXPECT_EQ(a, a2);
    EXPECT_EQ(b, a1);
    EXPECT_EQ(roadVirtualJunctionGetJArms(road, junc(j), roadLinkOf(road, main), 40.002, 60, &a, &b), -1);
    // The main link and the side link reach each other through the junction.
    int *links = nullptr, *nodes = nullptr;
    ASSERT_EQ(RoadLinkGetPossibleOutLinks(road, side, &links, &nodes), 2);
    EXPECT_EQ(links[0], main);
    EXPECT_EQ(nodes[0], -1);
    free(links), free(nodes);
}

TEST_F(VirtualT, OutlineAndHeightsMeetBothLinks)
{
    setProfile(main, ROAD_OT_SLOPE, {lin(0, -0.03), lin(0, -0.03, RLR_Node1)});
    setProfile(side, ROAD_OT_ELEVATION,
               {{0, -1, 0.01, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                {0, 0.1, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}});
    ASSERT_EQ(update(), 0) << lastMsg();
    const tRoadJunctionPriv *jr = junc(j);
    ASSERT_EQ(jr->outline->nParts, 4);
    ASSERT_EQ(jr->outline->parts[0].count, 2);
    // Part 2 is the main link's right border walked down from s 60 to 40.
    const tRoadPolyline &p2 = jr->outline->parts[2];
    EXPECT_NEAR(p2.nodes[0].x, 10, 1e-9);
    EXPECT_NEAR(p2.nodes[p2.count - 1].x, -10, 1e-9);
    for (int i = 0; i < p2.count; i++) EXPECT_NEAR(p2.nodes[i].y, -3.5, 1e-9);
    // The boundary curves start at the side link's borders and end on the main border.
    const tRoadLinkVirJunc *r = jr->virJunc;
    EXPECT_NEAR(r->curve1X[0], -3.5, 1e-9); // E1 on the side link's left border
    EXPECT_NEAR(r->curve2X[0], 3.5, 1e-9);
    EXPECT_NEAR(r->curve1X[0] + r->len1 * (r->curve1X[1] + r->len1 * (r->curve1X[2] + r->len1 * r->curve1X[3])), -10, 1e-9);
    EXPECT_EQ(jr->flags & ROAD_JUNC_VIROUTSIDE, 0);
    // Inside the area the height is the main link's border height; across the side link's
    // mouth it is the side link's.
    const double in[2] = {4, -5};
    EXPECT_NEAR(juncZ(j, in), linkZ(main, 54, -3.5), 1e-9);
    expectMouthMeets(j, side, 40);
    // The public outline: part 0 names the side arm and link, part 2 the main link.
    tRoadRoadOutline out{};
    ASSERT_EQ(RoadJunctionGetOutline(road, j, &out), 0);
    EXPECT_EQ(out.parts[0].ref[0], aSide);
    EXPECT_EQ(out.parts[0].ref[1], side);
    EXPECT_EQ(out.parts[2].ref[1], main);
    roadFreeRoadOutline(&out);
}

TEST_F(VirtualT, LaneSectionBoundaryGivesAPairOfBorderNodes)
{
    section(main, 50, {3.5}, {3.5});
    ASSERT_EQ(update(), 0);
    const tRoadPolyline &p2 = junc(j)->outline->parts[2];
    int pair = 0;
    for (int i = 0; i + 1 < p2.count; i++) {
        const double a = p2.nodes[i].x + 50, b = p2.nodes[i + 1].x + 50;
        if (std::fabs(a - (50 + 5e-7)) < 1e-9 && std::fabs(b - (50 - 5e-7)) < 1e-9) {
            pair++;
            EXPECT_EQ(p2.nodes[i].flags & ROAD_PLNODE_KEEP, unsigned(ROAD_PLNODE_KEEP));
            EXPECT_EQ(p2.nodes[i + 1].flags & ROAD_PLNODE_KEEP, unsigned(ROAD_PLNODE_KEEP));
        }
    }
    EXPECT_EQ(pair, 1);
}

TEST_F(VirtualT, DisconnectingTheMainArmsAndReconnecting)
{
    ASSERT_EQ(update(), 0);
    tRoadLinkVirJuncInfo *info = nullptr;
    EXPECT_EQ(RoadGetLinkVirJunctions(road, main, &info), 1);
    free(info);
    ASSERT_EQ(RoadJunctionArmDisconnectLink(road, a1), 0);
    ASSERT_EQ(RoadJunctionArmDisconnectLink(road, a2), 0);
    EXPECT_EQ(RoadGetLinkVirJunctions(road, main, &info), 0);
    EXPECT_EQ(info, nullptr);
    // Without its main arms the update fails; the junction stays, marked invalid.
    EXPECT_EQ(update(), -1);
    EXPECT_EQ(roadObjIdIsValid(road, j), 0);
    connect(a1, main, -1);
    connect(a2, main, -1);
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(roadObjIdIsValid(road, j), 1);
    tRoadVirJunction v{};
    ASSERT_EQ(RoadGetVirJunction(road, j, &v), 0);
    EXPECT_NEAR(v.sStart, 40, 1e-12);
    EXPECT_EQ(v.startArm, a2);
}

TEST_F(VirtualT, WithoutExactlyThreeArmsItStaysInTheRoadMarkedInvalid)
{
    ASSERT_EQ(update(), 0);
    const int north = link(0, 50, 0, 10);
    struct tCase {
        const char *what;
        bool dropSide; // two arms: the side arm deleted
        bool addArm;   // four arms: a second side link from the north
    } cases[] = {{"two arms", true, false}, {"four arms", false, true}};
    for (const tCase &k : cases) {
        int extra = -1;
        if (k.dropSide) {
            ASSERT_EQ(RoadDeleteJunctionArm(road, aSide), 0);
        }
        if (k.addArm) connect(extra = arm(j, 0, 2), north, 1);
        EXPECT_EQ(update(), -1) << k.what;
        EXPECT_EQ(RoadGetJunctionCount(road), 1) << k.what;
        EXPECT_NE(junc(j), nullptr) << k.what;
        EXPECT_EQ(roadObjIdIsValid(road, j), 0) << k.what;
        const int before = road->nMsg;
        EXPECT_EQ(roadJunctionIsInvalid(road, junc(j), 1), 1) << k.what;
        ASSERT_GT(road->nMsg, before) << k.what;
        EXPECT_EQ(std::string(road->Msg[before].Text), "Invalid Junction " + std::to_string(j)) << k.what;
        // Three arms again: valid.
        if (k.dropSide) connect(aSide = arm(j, 0, 2), side, 1);
        if (k.addArm) {
            ASSERT_EQ(RoadDeleteJunctionArm(road, extra), 0);
        }
        ASSERT_EQ(update(), 0) << k.what << " " << lastMsg();
        EXPECT_EQ(roadObjIdIsValid(road, j), 1) << k.what;
        EXPECT_EQ(roadJunctionIsInvalid(road, junc(j), 0), 0) << k.what;
    }
}

TEST_F(VirtualT, RefusedMainLinkArmsAndReversal)
{
    // A third main-link arm, and one at an s already taken.
    const int a3 = arm(j, 50);
    EXPECT_EQ(RoadJunctionArmConnectLink(road, a3, main, -1), -90);
    EXPECT_NE(lastMsg().find("failed: main link is already connected"), std::string::npos);
    EXPECT_EQ(armRec(a3)->linkId, -1);
    ASSERT_EQ(RoadJunctionArmDisconnectLink(road, a1), 0);
    const tRoadJunctionArm same{40, 0, 0};
    ASSERT_EQ(RoadSetJunctionArm(road, a3, &same), 0);
    EXPECT_EQ(RoadJunctionArmConnectLink(road, a3, main, -1), 0);
    EXPECT_NE(lastMsg().find("a junction arm with s=40 already exists"), std::string::npos) << lastMsg();
    EXPECT_EQ(armRec(a3)->linkId, -1);
    connect(a1, main, -1);
    // With four arms the junction fails its update and stays invalid.
    EXPECT_EQ(update(), -1);
    EXPECT_EQ(roadObjIdIsValid(road, j), 0);
    ASSERT_EQ(RoadDeleteJunctionArm(road, a3), 0);
    ASSERT_EQ(update(), 0);
    // Reversing the main link mirrors the arms' positions on it.
    ASSERT_EQ(RoadLinkReverse(road, main), 0);
    tRoadVirJunction v{};
    ASSERT_EQ(RoadGetVirJunction(road, j, &v), 0);
    EXPECT_NEAR(v.sStart, 40, 1e-12);
    EXPECT_NEAR(v.sEnd, 60, 1e-12);
    EXPECT_EQ(v.startArm, a1);
    EXPECT_EQ(v.side, 0); // now on the left of the reversed link
    EXPECT_EQ(roadObjIdIsValid(road, j), 1);
}

TEST_F(VirtualT, StartAtTheLinkEndDeletesTheJunction)
{
    ASSERT_EQ(update(), 0);
    // Both main-link arms moved to the end of the main link: the start lies at its end node.
    const tRoadJunctionArm atEnd{100, 0, 0};
    ASSERT_EQ(RoadSetJunctionArm(road, a1, &atEnd), 0);
    ASSERT_EQ(RoadSetJunctionArm(road, a2, &atEnd), 0);
    EXPECT_EQ(update(), 0);
    EXPECT_TRUE(hasMsg("Virtual junction " + std::to_string(j) + " deleted - invalid start position 100 on link"));
    EXPECT_EQ(RoadGetJunctionCount(road), 0);
    EXPECT_EQ(RoadGetLinkVirJuncObjIds(road, main, 100, nullptr), 0);
    EXPECT_EQ(roadLinkOf(road, side)->node[1].juncId, -1);
    EXPECT_EQ(update(), 0);
}

TEST_F(VirtualT, GetterRefusesOtherKinds)
{
    const int s = junction(RJT_Simple, 100, 100);
    tRoadVirJunction v{};
    EXPECT_EQ(RoadGetVirJunction(road, s, &v), -1);
    EXPECT_EQ(lastMsg(), "Get Virtual Junction - junction " + std::to_string(s) + " has wrong type");
}

} // namespace
