// Virtual junctions: a T laid onto a through link without cutting it: the record and its arms
// by s, the outline of side-link mouth, boundary curves and the main link's border (with the
// pair of nodes at a lane-section boundary), heights that meet both links, the list of Virtual
// junctions on the main link, reversing it, disconnecting and reconnecting the main-link arms,
// and the refusals and deletions the update makes.
#include "road/network/RoadConPath.h"
#include "road/network/RoadPath.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadUserPath.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using VirtualT = RoadVirtualTJuncTest;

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

// A main link along x from -50 to 50 with two lane sections (its second from s 50, s = x + 50): two
// left lanes before s 50, one after it, one right lane throughout; the side link from the south,
// the junction's main arms at s 40 and 60 with a junction link for every turn. Connector paths
// through the junction leave and enter the main link on its lane paths at both arms: eastbound
// (right lanes, along s) and westbound (left lanes, against s).
class VirtualTConPaths : public RoadJuncTest {
  protected:
    int main = -1, side = -1, j = -1, aSide = -1, aStart = -1, aEnd = -1, ls0 = -1, ls1 = -1;
    int east0 = -1, east1 = -1, west0 = -1, westOuter0 = -1, west1 = -1, sideIn = -1, sideOut = -1;
    // Connector paths: from the eastbound lane at the start arm into the side link (startRight),
    // from the side link into the eastbound lane at the end arm (endRight), from the westbound
    // lane at the end arm into the side link (endLeft), from the side link into the westbound
    // lane at the start arm (startLeft) and into its outer lane there (startLeftOuter).
    int startRight = -1, endRight = -1, endLeft = -1, startLeft = -1, startLeftOuter = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        main = link(-50, 0, 50, 0, {3.5, 3.5}, {3.5});
        ls1 = section(main, 50, {3.5}, {3.5});
        side = link(0, -50, 0, -10);
        ls0 = RoadGetLaneSectionObjId(road, main, 0);
        j = junction(RJT_Virtual, 0, 0);
        aSide = arm(j, 0, 2), aStart = arm(j, 40), aEnd = arm(j, 60);
        connect(aSide, side, 1), connect(aStart, main, -1), connect(aEnd, main, -1);
        turns(j, {aSide, aStart, aEnd});
        ASSERT_EQ(update(), 0) << lastMsg();
        east0 = lanePathOfLS(ls0, ROAD_SIDE_RIGHT), east1 = lanePathOfLS(ls1, ROAD_SIDE_RIGHT);
        west0 = lanePathOfLS(ls0, ROAD_SIDE_LEFT), westOuter0 = lanePathOfLS(ls0, ROAD_SIDE_LEFT, 1);
        west1 = lanePathOfLS(ls1, ROAD_SIDE_LEFT);
        const int sideLS = RoadGetLaneSectionObjId(road, side, 0);
        sideIn = lanePathOfLS(sideLS, ROAD_SIDE_RIGHT), sideOut = lanePathOfLS(sideLS, ROAD_SIDE_LEFT);
        // Every connection on the main link lies 10 m along its lane path from the end away from
        // the junction: s 10 for the paths at the start arm, s 90 for those at the end arm; so
        // it stays nearer its own arm while the sections move below.
        startRight = conPath(east0, 10, 0, sideOut, 0, 0);
        endRight = conPath(sideIn, 40, 1, east1, 10, 1);
        endLeft = conPath(west1, 10, 0, sideOut, 0, 0);
        startLeft = conPath(sideIn, 40, 1, west0, 10, 1);
        startLeftOuter = conPath(sideIn, 40, 1, westOuter0, 10, 1);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    int conPath(int from, double sFrom, int refFrom, int to, double sTo, int refTo)
    {
        tRoadConPath rec{sFrom, sTo, 1.0, -1, -1, -1, -1, refFrom, refTo, from, to, 0};
        const int id = RoadAddConPath(road, j, &rec);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    }
    const tRoadConPathPriv *cp(int id) const { return roadConPathOf(road, id); }
    struct tJoin {
        const char *what;
        int id;
        int start, end;   // the joined paths expected
        double x, y;      // the connection on the main link
        bool atStart;     // the connection is the path's start (else its end)
    };
    void expectJoins(const std::vector<tJoin> &joins, const char *when) const
    {
        for (const tJoin &k : joins) {
            const tRoadConPathPriv *c = cp(k.id);
            ASSERT_NE(c, nullptr) << k.what << " " << when;
            EXPECT_EQ(c->startPathObjId, k.start) << k.what << " " << when;
            EXPECT_EQ(c->endPathObjId, k.end) << k.what << " " << when;
            ASSERT_NE(c->ownLine, nullptr) << k.what;
            EXPECT_EQ(c->ownLine->startRefId, k.start) << k.what << " " << when;
            EXPECT_EQ(c->ownLine->endRefId, k.end) << k.what << " " << when;
            EXPECT_EQ(roadObjIdIsValid(road, k.id), 1) << k.what << " " << when;
            const tRoadPath *p = RoadGetRoadPathByObjId(road, k.id);
            EXPECT_NEAR((k.atStart ? p->posStart : p->posEnd)[0], k.x, 1e-9) << k.what << " " << when;
            EXPECT_NEAR((k.atStart ? p->posStart : p->posEnd)[1], k.y, 1e-9) << k.what << " " << when;
        }
    }
};

// The second section moved to begin at s 30 takes sStart (40) into it, and then to s 65 takes sEnd
// (60) and sStart out of it again: each time the connector paths at an arm that changed section
// follow the lane they hang on into the new section, on the lane path that continues it there in
// its direction of travel, and their connections lie on that lane path at their offsets. The
// outer westbound lane has no continuation in the second section: its connector path goes with
// a warning, the others stay.
TEST_F(VirtualTConPaths, ConnectorPathsFollowTheirLanesIntoTheNewSection)
{
    // The eastbound lanes run at y = -1.75, the westbound ones at y = 1.75 (x = s - 50).
    expectJoins({{"eastbound leaving at the start arm", startRight, east0, sideOut, -40, -1.75, true},
                 {"westbound entered at the start arm", startLeft, sideIn, west0, -40, 1.75, false},
                 {"eastbound entered at the end arm", endRight, sideIn, east1, 40, -1.75, false},
                 {"westbound leaving at the end arm", endLeft, west1, sideOut, 40, 1.75, true}},
                "at first");
    ASSERT_NE(cp(startLeftOuter), nullptr);

    const tRoadLaneSection at30{30};
    ASSERT_EQ(RoadSetLaneSection(road, ls1, &at30), 0);
    const int before = road->nMsg;
    ASSERT_EQ(update(), 0) << lastMsg();
    // The start arm's paths now hang on the second section's lane paths (s 30 to 100), 10 m from
    // where they begin there: the eastbound lane path's start, the westbound one's end.
    expectJoins({{"eastbound leaving at the start arm", startRight, east1, sideOut, -10, -1.75, true},
                 {"westbound entered at the start arm", startLeft, sideIn, west1, -10, 1.75, false},
                 {"eastbound entered at the end arm", endRight, sideIn, east1, 40, -1.75, false},
                 {"westbound leaving at the end arm", endLeft, west1, sideOut, 40, 1.75, true}},
                "second section from s 30");
    EXPECT_EQ(cp(startLeftOuter), nullptr);
    EXPECT_EQ(RoadGetObjectType(road, startLeftOuter), -1);
    bool warned = false;
    const std::string gone = "junction " + std::to_string(j) + " - connector path " + std::to_string(startLeftOuter) +
                             " deleted due to missing end reference";
    for (int i = before; i < road->nMsg; i++)
        warned = warned || (road->Msg[i].Text == gone && road->Msg[i].Type == ROAD_MSG_WARNING);
    EXPECT_TRUE(warned) << lastMsg();

    // The second section from s 65 leaves both arms in the first (s 0 to 65): the start arm's
    // paths go back, the end arm's follow, 10 m from the first section's far ends.
    const tRoadLaneSection at65{65};
    ASSERT_EQ(RoadSetLaneSection(road, ls1, &at65), 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    expectJoins({{"eastbound leaving at the start arm", startRight, east0, sideOut, -40, -1.75, true},
                 {"westbound entered at the start arm", startLeft, sideIn, west0, -40, 1.75, false},
                 {"eastbound entered at the end arm", endRight, sideIn, east0, 5, -1.75, false},
                 {"westbound leaving at the end arm", endLeft, west0, sideOut, 5, 1.75, true}},
                "second section from s 65");
}

// Which connector paths the update keeps: one on an eastbound user path of the main link from s 5
// to 45 stays while the start arm lies within that range (its end within 1e-9 included) and goes,
// with the warning that names the range and the entry, once the arm lies beyond it; when the
// second section is deleted, the connector paths on its lane paths go with them and the others
// stay, the junction forgetting the section it had at its end arm.
TEST_F(VirtualTConPaths, PathsThatLostTheirJoinGoTheOthersStay)
{
    tRoadUserPath rec{1, -1, -1, -1, -1, 1};
    const int up = RoadAddUserPath(road, main, &rec);
    ASSERT_GE(up, 0) << lastMsg();
    for (double s : {5.0, 45.0}) {
        const tRoadPathSTNode n{s, -1.75, ROAD_UNSET_VALUE, RLR_Node0, main};
        ASSERT_GE(RoadAddPathSTNode(road, up, &n), 0) << lastMsg();
    }
    ASSERT_EQ(update(), 0) << lastMsg();
    const int fromUser = conPath(up, 30, 0, sideOut, 0, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_NE(cp(fromUser), nullptr);
    struct tCase {
        double sStart;
        bool stays;
    } cases[] = {{44, true}, {45 + 5e-10, true}, {46, false}};
    for (const tCase &k : cases) {
        const tRoadJunctionArm a{k.sStart, 0, 0};
        ASSERT_EQ(RoadSetJunctionArm(road, aStart, &a), 0);
        const int before = road->nMsg;
        ASSERT_EQ(update(), 0) << lastMsg();
        EXPECT_EQ(cp(fromUser) != nullptr, k.stays) << k.sStart;
        if (k.stays) continue;
        ASSERT_GT(road->nMsg, before);
        EXPECT_EQ(std::string(road->Msg[before].Text),
                  "junction " + std::to_string(j) + " - connector path " + std::to_string(fromUser) +
                      " deleted due to user path " + std::to_string(up) +
                      " range (5 45) does not cover virtual junction entry 0 (46)");
        EXPECT_EQ(road->Msg[before].Type, ROAD_MSG_WARNING);
    }
    for (int id : {startRight, endRight, endLeft, startLeft, startLeftOuter}) EXPECT_NE(cp(id), nullptr) << id;

    // The second section goes with the lane paths that the end arm's connector paths hang on.
    ASSERT_EQ(RoadDeleteLaneSection(road, ls1), 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    for (int id : {endRight, endLeft}) EXPECT_EQ(cp(id), nullptr) << id;
    for (int id : {startRight, startLeft, startLeftOuter}) {
        EXPECT_NE(cp(id), nullptr) << id;
        EXPECT_EQ(roadObjIdIsValid(road, id), 1) << id;
    }
    EXPECT_EQ(roadObjIdIsValid(road, j), 1);
}

TEST_F(VirtualT, GetterRefusesOtherKinds)
{
    const int s = junction(RJT_Simple, 100, 100);
    tRoadVirJunction v{};
    EXPECT_EQ(RoadGetVirJunction(road, s, &v), -1);
    EXPECT_EQ(lastMsg(), "Get Virtual Junction - junction " + std::to_string(s) + " has wrong type");
}

} // namespace
