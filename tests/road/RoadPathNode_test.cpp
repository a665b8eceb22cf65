// User-path nodes on a stand-in user path: positions on the link (from either end and from the
// link nodes), on a lane and on the reference line; refusals; a move before the link's own part;
// the path's pieces (splines through runs of nodes without gradient, Hermite pieces between
// given gradients); deleting down to one node deletes the path.
#include "road/network/RoadLane.h"
#include "road/network/RoadPathNode.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A user path as its nodes see it: their list and its link.
struct tUserPathStandIn {
    int id = -1;
    int link = -1;
    tRoadNodeList nodes{};
    // Set by the delete hook, so TearDown knows that the node list has already been released.
    bool deleted = false;
};

// Works for user-path entries alone: their Record is the fixture's `path`, handed to roadAddObject
// in SetUp.
tUserPathStandIn *standIn(tRoadObjEntry *e)
{
    return static_cast<tUserPathStandIn *>(e->Record);
}

class RoadPathNodeTest : public RoadNetTest {
  protected:
    tUserPathStandIn path;
    int link = -1, ls = -1;
    void SetUp() override
    {
        RoadNetTest::SetUp();
        RoadUserPath_NodeHost = {[](tRoadInst *, tRoadObjEntry *p) { return &standIn(p)->nodes; },
                                 [](tRoadInst *, tRoadObjEntry *p) { return standIn(p)->link; },
                                 [](tRoadInst *road, int id) {
                                     tUserPathStandIn *p = standIn(roadGetObjEntry(road, id));
                                     // The nodes go first, while the path object that owns them
                                     // still exists.
                                     roadListDeleteElementListDepr(road, &p->nodes);
                                     roadDeleteObject(road, id);
                                     p->deleted = true;
                                 }};
        // The path's update, as the paths run it: resort, then the pieces.
        tRoadKind k{};
        k.Update = [](tRoadInst *road, tRoadObjEntry *e, int) {
            // Nodes may be added in any order, and each piece runs between list neighbours, so
            // sorting has to precede building.
            roadResortPathNodeList(road, &standIn(e)->nodes);
            roadUpdatePathNodeList(road, &standIn(e)->nodes, 0);
            return 0;
        };
        roadKindRegister(ROAD_OT_USERPATH, &k);
        link = straightLink(100);
        ls = section(link, 0, {3.5});
        path.link = link;
        path.id = roadAddObject(road, link, ROAD_OT_USERPATH, &path, -1);
        // The list names its owner by object id, so it can be filled in only after roadAddObject
        // has returned one.
        path.nodes = tRoadNodeList{0, 0, 6, path.id, nullptr};
        roadUpdateSetDependenciesAdd(road, path.id);
        ASSERT_EQ(roadUpdate(road, 20), 0);
    }
    void TearDown() override
    {
        // Skipped when the delete hook has run, since that already emptied the list.
        if (!path.deleted) roadListDeleteElementListDepr(road, &path.nodes);
        RoadNetTest::TearDown();
        // Kind and hooks are registered without a road, so they would outlast this test if not
        // reset here.
        roadKindUnregister(ROAD_OT_USERPATH);
        RoadUserPath_NodeHost = {};
    }
    // Returns the new node's id, or -1 if refused. The path's pieces do not follow until the next
    // roadUpdate.
    int node(double s, double t, double g, int lonRef, int ref)
    {
        tRoadPathSTNode n{s, t, g, lonRef, ref};
        return RoadAddPathSTNode(road, path.id, &n);
    }
    double t(double s, double *dt = nullptr)
    {
        // Starting from NAN makes a caller's EXPECT_NEAR fail too if the calculation leaves the
        // value unset.
        double v = NAN;
        EXPECT_GE(roadCalcPathNodeList(&path.nodes, s, &v, dt), 0) << s;
        return v;
    }
};

TEST_F(RoadPathNodeTest, PositionsOnTheirReferenceObjects)
{
    // Counted back from the far end of the 100 m link: 100 - 10 gives s = 90.
    const int a = node(10, 1, ROAD_UNSET_VALUE, RLR_Node1, link);
    ASSERT_GE(a, 0);
    EXPECT_NEAR(reinterpret_cast<tRoadPathNodePriv *>(path.nodes.Elem[0])->s, 90, 1e-12);
    const int lineId = RoadGetLinkRefLineObjId(road, link);
    ASSERT_GE(node(30, -0.5, ROAD_UNSET_VALUE, RLR_Node0, lineId), 0);
    int *lanes = nullptr;
    RoadGetLaneObjIds(road, ls, 0, &lanes);
    const int lane = lanes[0];
    free(lanes);
    // The lane is 3.5 wide and starts at the line, so its centre lies at t = 1.75, as checked
    // below.
    ASSERT_GE(node(60, 0, ROAD_UNSET_VALUE, RLR_Node0, lane), 0); // on the lane's centre
    // One metre past the end of the 100 m lane.
    EXPECT_EQ(node(101, 0, ROAD_UNSET_VALUE, RLR_Node0, lane), -1);
    EXPECT_EQ(lastMsg(), "Adding path node - invalid path node parameters");
    EXPECT_EQ(lastCode(), ROAD_ERR_ARGUMENT);
    // An s of 10 would fit; it is the link-node reference combined with a reference line that is
    // refused.
    EXPECT_EQ(node(10, 0, ROAD_UNSET_VALUE, RLR_LinkNode0, lineId), -1);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_NEAR(t(30), -0.5, 1e-12);
    EXPECT_NEAR(t(60), 1.75, 1e-12);
    EXPECT_NEAR(t(90), 1, 1e-12);
    double st[2];
    // Looked up by id because the update has sorted the list: this node, added first, now comes
    // last.
    ASSERT_EQ(roadPathNodeGetST(road, static_cast<tRoadPathNodePriv *>(roadGetObjEntry(road, a)->Record), st), 0);
    EXPECT_NEAR(st[0], 90, 1e-12);

    // A move before the link's own part (as a junction's entry leaves it) counts from the node.
    roadLinkOf(road, link)->node[0].s = 20;
    // Position 5 lies before the link's start at 20. The setter rewrites the caller's record as
    // well, to s = 0 from the link node.
    tRoadPathSTNode m{5, 0, ROAD_UNSET_VALUE, RLR_Node0, link};
    ASSERT_EQ(RoadSetPathSTNode(road, a, &m), 0);
    EXPECT_EQ(m.lonRef, RLR_LinkNode0);
    EXPECT_EQ(m.s, 0);
    tRoadPathSTNode back{};
    ASSERT_EQ(RoadGetPathSTNode(road, a, &back), 0);
    EXPECT_EQ(back.lonRef, RLR_LinkNode0);
    m = {500, 0, ROAD_UNSET_VALUE, RLR_Node0, lane};
    EXPECT_EQ(RoadSetPathSTNode(road, a, &m), ROAD_ERR_ARGUMENT);
    EXPECT_EQ(lastMsg(), "Setting path node - invalid parameters");
}

TEST_F(RoadPathNodeTest, RunsAreSplinesAndGivenGradientsHermitePieces)
{
    const double xs[5] = {0, 20, 45, 70, 100}, ys[5] = {0, 1, -0.5, 0.8, 0};
    // First round: only the end nodes have gradients, so the three between form one run. Second
    // round: all five have their own.
    for (bool allGiven : {false, true}) {
        // Clears the list directly; deleting node by node would take the path away once a single
        // node was left.
        roadListDeleteElementListDepr(road, &path.nodes);
        for (int i = 0; i < 5; i++) {
            const double g = allGiven || i == 0 || i == 4 ? 0.01 * i : ROAD_UNSET_VALUE;
            ASSERT_GE(node(xs[i], ys[i], g, RLR_Node0, link), 0);
        }
        ASSERT_EQ(roadUpdate(road, 20), 0);
        for (int i = 0; i < 5; i++) EXPECT_NEAR(t(xs[i]), ys[i], 1e-9);
        for (int i = 1; i < 4; i++) {
            const auto *a = reinterpret_cast<tRoadPathNodePriv *>(path.nodes.Elem[i - 1]);
            const auto *b = reinterpret_cast<tRoadPathNodePriv *>(path.nodes.Elem[i]);
            // The slope at the end of one piece equals b, the slope at the start of the next, in
            // both rounds.
            EXPECT_NEAR(roadCubicPolyDeriv(a->p, a->length), b->p.b, 1e-9);
            // Hermite pieces share value and slope at a node but not necessarily curvature, so the
            // second derivative is compared for the spline alone.
            if (allGiven)
                EXPECT_NEAR(b->p.b, 0.01 * i, 1e-12); // each node's own gradient
            else
                EXPECT_NEAR(roadCubicPolyDeriv2(a->p, a->length), 2 * b->p.c, 1e-9); // one spline
        }
        double g0, g4;
        t(0, &g0);
        t(100, &g4);
        // The end gradients hold in both rounds: 0.01 * 0 and 0.01 * 4.
        EXPECT_NEAR(g0, 0, 1e-9);
        EXPECT_NEAR(g4, 0.04, 1e-9);
    }
}

TEST_F(RoadPathNodeTest, DeletingTheSecondToLastNodeDeletesThePath)
{
    const int a = node(10, 0, ROAD_UNSET_VALUE, RLR_Node0, link);
    const int b = node(50, 0, ROAD_UNSET_VALUE, RLR_Node0, link);
    const int c = node(90, 0, ROAD_UNSET_VALUE, RLR_Node0, link);
    RoadDeletePathSTNode(road, b);
    EXPECT_FALSE(path.deleted);
    EXPECT_EQ(path.nodes.nElem, 2);
    // Leaves one node, too few for a piece, so the delete hook runs and the remaining node a goes
    // with the path.
    RoadDeletePathSTNode(road, c);
    EXPECT_TRUE(path.deleted);
    EXPECT_EQ(RoadGetObjectType(road, a), -1);
    EXPECT_EQ(RoadGetPathSTNode(road, a, nullptr), ROAD_ERR_OBJID);
}

} // namespace
