// Object groups: element lists and refusals, membership by definition, below root objects and of
// junctions by their arms, the members' box; and the operations on all elements: a rigid motion
// moves every point of the road surface by it, detaching keeps the elements where they are,
// deleting the elements (and the group) leaves nothing behind.
#include "road/objects/RoadObjGroup.h"

#include "road/eval/RoadBuilder.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/objects/RoadBgImage.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadNote.h"
#include "tests/road/RoadJunctionFixture.h"
#include "tests/road/RoadSensorObjectFixture.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class RoadObjGroupTest : public RoadJuncTest {
  protected:
    int group(int kind, const char *name = "g")
    {
        const tRoadObjGroup rec{kind, const_cast<char *>(name), 1, 2, 3};
        return RoadAddObject(road, -1, 0, ROAD_OT_OBJGROUP, const_cast<tRoadObjGroup *>(&rec), 0);
    }
    std::vector<int> elements(int g)
    {
        int *ids = nullptr;
        const int n = RoadObjGroupGetAllElements(road, g, &ids);
        std::vector<int> v(ids, ids + std::max(n, 0));
        free(ids);
        return v;
    }
    int image(double x, double y, double heading)
    {
        tRoadBgImage rec{const_cast<char *>("site.png"), x, y, 0, 0, 0, heading, 0.1, 0, 0};
        return RoadAddObject(road, -1, 0, ROAD_OT_BGIMAGE, &rec, 0);
    }
    int firstLaneSection(int link)
    {
        int *ls = nullptr;
        const int n = RoadGetLaneSectionObjIds(road, link, &ls);
        const int id = n > 0 ? ls[0] : -1;
        free(ls);
        return id;
    }
};

TEST_F(RoadObjGroupTest, ElementsListedOnce)
{
    const int l1 = link(0, 0, 50, 0), l2 = link(60, 0, 100, 0);
    const int g = group(ROAD_OBJGROUP_ROOT);
    ASSERT_GE(g, 0);
    ASSERT_EQ(update(), 0);
    road->Valid = 1;
    EXPECT_EQ(RoadObjGroupAddElement(road, g, l1), 0);
    EXPECT_EQ(RoadIsValid(road), 0); // the road must be finished again
    EXPECT_EQ(RoadObjGroupAddElement(road, g, l1), 0);
    EXPECT_EQ(RoadObjGroupAddElement(road, g, l2), 0);
    EXPECT_EQ(elements(g), (std::vector<int>{l1, l2}));
    EXPECT_EQ(RoadObjGroupIsElement(road, g, l1), 1);
    EXPECT_EQ(roadGetObjEntry(road, l1)->Groups.nUsed, 1);
    // A third element grows the array from its first two slots.
    const int img = image(0, 0, 0);
    EXPECT_EQ(RoadObjGroupAddElement(road, g, img), 0);
    EXPECT_EQ(roadObjGroupOf(roadGetObjEntry(road, g))->elemCap, 4);

    EXPECT_EQ(RoadObjGroupRemoveElement(road, g, l1), 0);
    EXPECT_EQ(RoadObjGroupRemoveElement(road, g, l1), -1);
    EXPECT_EQ(elements(g), (std::vector<int>{l2, img})); // order kept
    EXPECT_EQ(roadGetObjEntry(road, l1)->Groups.nUsed, 0);

    // A deleted element leaves every group it was in.
    const int g2 = group(1);
    ASSERT_EQ(RoadObjGroupAddElement(road, g2, l2), 0);
    RoadDeleteObject(road, l2);
    EXPECT_EQ(elements(g), std::vector<int>{img});
    EXPECT_TRUE(elements(g2).empty());
    int *ids = reinterpret_cast<int *>(1);
    EXPECT_EQ(RoadObjGroupGetAllElements(road, g2, &ids), 0);
    EXPECT_EQ(ids, nullptr);

    // Deleting the group leaves its elements, which forget it.
    ASSERT_EQ(RoadDeleteObjGroup(road, g), 0);
    EXPECT_NE(roadGetObjEntry(road, img), nullptr);
    EXPECT_EQ(roadGetObjEntry(road, img)->Groups.nUsed, 0);
}

TEST_F(RoadObjGroupTest, RefusedElementsAndIds)
{
    const int l = link(0, 0, 50, 0);
    const int ls = firstLaneSection(l);
    const int root = group(ROAD_OBJGROUP_ROOT), free_ = group(7);
    EXPECT_EQ(RoadObjGroupAddElement(road, root, free_), -1);
    EXPECT_EQ(lastMsg(), "Adding element to object group - an object group can not be element of an object group");
    EXPECT_EQ(RoadObjGroupAddElement(road, root, ls), -1);
    EXPECT_EQ(lastMsg(), "Adding element to object group - only certain root objects can be element of this "
                         "object group");
    EXPECT_TRUE(elements(root).empty());
    EXPECT_EQ(RoadObjGroupAddElement(road, free_, ls), 0); // a free group takes anything but groups

    EXPECT_EQ(RoadObjGroupAddElement(road, 4711, l), -7);
    EXPECT_EQ(lastMsg().rfind("Adding element to object group - invalid object group objId - ", 0), 0u) << lastMsg();
    EXPECT_EQ(RoadObjGroupAddElement(road, l, l), -1);
    EXPECT_NE(lastMsg().find("invalid type"), std::string::npos) << lastMsg();
    EXPECT_EQ(RoadObjGroupAddElement(road, root, 4711), -7);
    EXPECT_EQ(lastMsg().rfind("Adding element to object group - invalid element objId - ", 0), 0u) << lastMsg();

    tRoadObjGroup rec{};
    double box[6];
    const struct {
        int rc;
        const char *msg;
    } checks[] = {
        {RoadGetObjGroup(road, 4711, &rec), "Getting object group"},
        {RoadSetObjGroup(road, 4711, &rec), "Setting object group"},
        {RoadDeleteObjGroup(road, 4711), "Deleting object group"},
        {RoadObjGroupRemoveElement(road, 4711, l), "Removing element from object group"},
        {RoadObjGroupIsElement(road, 4711, l), "Checking element of object group"},
        {RoadObjGroupGetBoundingBox(road, 4711, box), "Getting bbox of object group"},
        {roadObjGroupAdaptPositionToBBoxCenter(road, 4711), "Adapt position of object group"},
    };
    int i = 0;
    for (const auto &c : checks) {
        EXPECT_EQ(c.rc, -7) << c.msg;
        // Each refusal left its own error, in the order of the calls.
        const std::string m = road->Msg[road->nMsg - int(std::size(checks)) + i++].Text;
        EXPECT_EQ(m.rfind(std::string(c.msg) + " - invalid object id '4711'", 0), 0u) << m;
    }
    double pivot[2] = {0, 0}, shift[3] = {1, 0, 0};
    EXPECT_EQ(RoadObjGroupTransformElements(road, l, pivot, 0, shift), -1);
    EXPECT_EQ(RoadObjGroupDetachElements(road, 4711), -7);
    EXPECT_EQ(RoadObjGroupDeleteElements(road, 4711, 0), -7);
    EXPECT_EQ(RoadAddObjGroup(nullptr, &rec), -1);
}

TEST_F(RoadObjGroupTest, RecordAndSwitchToRootGroup)
{
    const int l = link(0, 0, 50, 0);
    // A beam on the link's line: not a root object.
    tRoadBump beam{};
    beam.Beam = tRoadBumpBeam{30, -1, RLR_Node0, ROAD_LATREF_REFLINE, 0, 0.25, 2, 0.5, 1, 0.5, 0, nullptr, 0};
    const int bump = RoadAddBump(road, RoadGetLinkRefLineObjId(road, l), ROAD_OT_BUMP_BEAM, &beam);
    ASSERT_GE(bump, 0) << lastMsg();
    const int g = group(3, "junk");
    tRoadObjGroup out{};
    ASSERT_EQ(RoadGetObjGroup(road, g, &out), 0);
    EXPECT_EQ(out.kind, 3);
    EXPECT_STREQ(out.name, "junk");
    EXPECT_EQ(out.z, 3);
    RoadFreeObjGroupContent(&out);

    ASSERT_EQ(RoadObjGroupAddElement(road, g, l), 0);
    ASSERT_EQ(RoadObjGroupAddElement(road, g, bump), 0);
    const tRoadObjGroup rec{ROAD_OBJGROUP_ROOT, const_cast<char *>("links"), 5, 6, 7};
    ASSERT_EQ(RoadSetObject(road, g, ROAD_OT_OBJGROUP, const_cast<tRoadObjGroup *>(&rec)), 0);
    EXPECT_EQ(elements(g), std::vector<int>{l});
    EXPECT_EQ(roadGetObjEntry(road, bump)->Groups.nUsed, 0);
    bool said = false;
    for (int i = 0; i < road->nMsg; i++)
        said |= road->Msg[i].Type == ROAD_MSG_INFO &&
                std::string(road->Msg[i].Text) == "Setting object group - removed 1 non-root objects";
    EXPECT_TRUE(said);
    ASSERT_EQ(RoadGetObjGroup(road, g, &out), 0);
    EXPECT_EQ(out.kind, 0);
    EXPECT_STREQ(out.name, "links");
    EXPECT_EQ(out.x, 5);
    RoadFreeObjGroupContent(&out);
}

TEST_F(RoadObjGroupTest, ImplicitMembersOfRootGroups)
{
    const int l = link(0, 0, 50, 0), other = link(60, 0, 100, 0);
    ASSERT_EQ(update(), 0);
    const int ls = firstLaneSection(l);
    int *lanes = nullptr;
    ASSERT_GT(RoadGetLaneObjIds(road, ls, 0, &lanes), 0);
    const int lane = lanes[0];
    free(lanes);
    const int root = group(ROAD_OBJGROUP_ROOT), free_ = group(1);
    ASSERT_EQ(RoadObjGroupAddElement(road, root, l), 0);
    ASSERT_EQ(RoadObjGroupAddElement(road, free_, l), 0);
    EXPECT_EQ(roadObjGroupIsElementByDefOrImplicit(road, root, lane), 1);
    EXPECT_EQ(roadObjGroupIsElementByDefOrImplicit(road, root, ls), 1);
    EXPECT_EQ(roadObjGroupIsElementByDefOrImplicit(road, root, l), 1);
    EXPECT_EQ(roadObjGroupIsElementByDefOrImplicit(road, free_, lane), 0);
    EXPECT_EQ(roadObjGroupIsElementByDefOrImplicit(road, free_, l), 1);
    EXPECT_EQ(RoadObjGroupIsElement(road, root, lane), 0); // not listed
    EXPECT_EQ(roadObjGroupIsElementByDefOrImplicit(road, root, firstLaneSection(other)), 0);
    // A lane path belongs where its link does.
    const int path = RoadLaneGetLanePathObjId(road, lane);
    ASSERT_GE(path, 0);
    EXPECT_EQ(roadObjGroupIsElementByDefOrRootObject(road, root, path), 1);
}

// A Standard T: links from west and east and one to the north. With two of its three arms'
// links listed the junction belongs to a group (two arms are a valid Standard junction); with
// one it does not.
TEST_F(RoadObjGroupTest, JunctionBelongsByItsArmsLinks)
{
    const int W = link(-60, 0, -10, 0), E = link(10, 0, 60, 0), N = link(0, 10, 0, 60);
    const int j = junction(RJT_Simple, 0, 0);
    const int aW = arm(j), aE = arm(j), aN = arm(j);
    connect(aW, W, 1);
    connect(aE, E, 0);
    connect(aN, N, 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_TRUE(roadJunctionHasValidNumOfArms(RJT_Simple, 2));
    ASSERT_FALSE(roadJunctionHasValidNumOfArms(RJT_Simple, 1));

    const int g = group(ROAD_OBJGROUP_ROOT);
    ASSERT_EQ(RoadObjGroupAddElement(road, g, W), 0);
    EXPECT_EQ(roadObjGroupJuncIsElementByDep(road, g, j, nullptr, nullptr, nullptr, nullptr), 0);
    int nArms = -1, nObjs = -1, *arms = nullptr, *objs = nullptr;
    EXPECT_EQ(roadObjGroupJuncIsElementByDep(road, g, j, &nArms, &arms, &nObjs, &objs), 0);
    EXPECT_EQ(nArms, 0);
    EXPECT_EQ(arms, nullptr);

    ASSERT_EQ(RoadObjGroupAddElement(road, g, E), 0);
    EXPECT_EQ(roadObjGroupJuncIsElementByDep(road, g, j, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(roadObjGroupJuncIsElementByDep(road, g, j, &nArms, &arms, &nObjs, &objs), 1);
    // The north arm is the one left out; its link would lose the connection.
    ASSERT_EQ(nArms, 1);
    EXPECT_EQ(arms[0], aN);
    ASSERT_GE(nObjs, 1);
    EXPECT_TRUE(roadObjectIsInObjIdList(N, nObjs, objs));
    EXPECT_FALSE(roadObjectIsInObjIdList(W, nObjs, objs));
    free(arms);
    free(objs);
}

// The road surface of every element at a lattice of points: world position and height.
struct tSample {
    double xyz[3];
};

class RoadObjGroupMotion : public RoadObjGroupTest {
  protected:
    // A crossing of four links on an inclined plane at (0, 0), a link drawn through absolute
    // points, a global line rising from 3 to 5 m, and an image at heading 300.
    int j = -1, W = -1, E = -1, S = -1, N = -1, P = -1, G = -1, img = -1;
    int aW = -1, aE = -1, aS = -1, aN = -1;
    void SetUp() override
    {
        RoadObjGroupTest::SetUp();
        W = link(-60, 0, -10, 0);
        E = link(10, 0, 60, 0);
        S = link(0, -60, 0, -10);
        N = link(0, 10, 0, 60);
        for (int l : {W, E, S, N}) {
            const tRoadLinkPriv *r = roadLinkOf(road, l);
            const double x0 = r->node[0].pos[0], y0 = r->node[0].pos[1];
            const double dx = r->node[0].dir[0], dy = r->node[0].dir[1];
            setProfile(l, ROAD_OT_ELEVATION,
                       {{0, plane(x0, y0), 0.02 * dx + 0.01 * dy, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                        {0, plane(x0 + 50 * dx, y0 + 50 * dy), 0.02 * dx + 0.01 * dy, ROAD_UNSET_VALUE,
                         ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}});
            setProfile(l, ROAD_OT_SLOPE, {lin(0, -0.02 * dy + 0.01 * dx), lin(0, -0.02 * dy + 0.01 * dx, RLR_Node1)});
        }
        j = junction(RJT_Simple, 0, 0);
        aW = arm(j), aE = arm(j), aS = arm(j), aN = arm(j);
        connect(aW, W, 1);
        connect(aE, E, 0);
        connect(aS, S, 1);
        connect(aN, N, 0);

        tRoadLink rec{{100, 0, 2}, {140, 20, 2}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        P = RoadAddLink(road, &rec);
        tRoadSegment pl{};
        pl.kind = RST_PointList;
        pl.p[0] = 1, pl.p[1] = 0, pl.p[2] = 1; // absolute points, leaving along +x
        const int seg = RoadAddSegment(road, P, &pl, -1);
        ASSERT_GE(seg, 0) << lastMsg();
        for (const auto &p : {std::array<double, 2>{120, 8}, {140, 20}}) {
            const tRoadSupportPoint2D pt{p[0], p[1], 0, 0, 0, 100, ROAD_UNDEF, ROAD_UNDEF};
            ASSERT_GE(RoadAddSupportPoint2D(road, seg, &pt, -1, -1), 0) << lastMsg();
        }
        section(P, 0, {3.5}, {3.5});

        const tRoadRefLine gr{{0, 100, 0}, {0, 0, 0}, 45, 45, 0, 0, -1, -1};
        G = RoadAddRefLine(road, -1, &gr);
        tRoadSegment st{};
        st.kind = RST_Straight;
        st.p[0] = 40;
        ASSERT_GE(RoadAddSegment(road, G, &st, -1), 0);
        const tRoadNode1DProfile prof{RNI_Linear, 3, ROAD_UNSET_VALUE, 5, ROAD_UNSET_VALUE, 0};
        ASSERT_GE(RoadAddNode1DProfile(road, G, 0, &prof), 0) << lastMsg();

        img = image(30, 40, 300);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    static double plane(double x, double y) { return 0.02 * x + 0.01 * y + 1; }
    int all()
    {
        const int g = group(ROAD_OBJGROUP_ROOT);
        for (int id : {W, E, S, N, j, P, G, img}) EXPECT_EQ(RoadObjGroupAddElement(road, g, id), 0);
        return g;
    }
    // Points on the links (s in steps of a tenth, t across the carriageway).
    std::vector<tSample> linkSamples()
    {
        std::vector<tSample> v;
        for (int l : {W, E, S, N, P}) {
            const double len = roadRefLineGet(road, l)->length;
            for (int i = 0; i <= 10; i++)
                for (double t : {-3.0, 0.0, 2.5}) {
                    tSample s;
                    linkXY(l, len * i / 10, t, s.xyz);
                    s.xyz[2] = linkZ(l, len * i / 10, t);
                    v.push_back(s);
                }
        }
        const tRoadRefLinePriv *g = roadRefLineGet(road, G);
        for (int i = 0; i <= 8; i++) {
            tSample s;
            const double st[2] = {5.0 * i, 1.5};
            double dir[2];
            EXPECT_EQ(roadRefLineST2XY(road, g, st, s.xyz, dir, 0), 0);
            EXPECT_EQ(roadRefLineCalcZ(road, g, st, &s.xyz[2], nullptr, nullptr), 0);
            v.push_back(s);
        }
        return v;
    }
};

// Turning by 90 degrees about (0, 0) and moving by (10, 0, 1) takes every point p of the road to
// (10 - p.y, p.x, p.z + 1): the links (straight and through points, with their heights and cross
// slopes), the global line, the junction's surface; the image turns from 300 to 30 degrees.
TEST_F(RoadObjGroupMotion, RigidMotionMovesEveryElement)
{
    const int g = all();
    const std::vector<tSample> before = linkSamples();
    // The junction's surface at points inside it (its corners between the arms are off it).
    std::vector<tSample> juncBefore;
    for (const auto &xy : {std::array<double, 2>{0, 0}, {3, -4}, {-2, 8}, {2, -8}, {-8, 1}, {9, 0.5}}) {
        tSample s{{xy[0], xy[1], 0}};
        s.xyz[2] = juncZ(j, s.xyz);
        ASSERT_NEAR(s.xyz[2], plane(xy[0], xy[1]), 1e-6);
        juncBefore.push_back(s);
    }
    const double startX = roadRefLineGet(road, W)->start[0];
    const double pivot[2] = {0, 0}, shift[3] = {10, 0, 1};
    ASSERT_EQ(RoadObjGroupTransformElements(road, g, pivot, 90, shift), 0);
    ASSERT_EQ(update(), 0) << lastMsg();

    const auto moved = [](const double p[3], double q[3]) {
        q[0] = 10 - p[1], q[1] = p[0], q[2] = p[2] + 1;
    };
    // The west link started at (-60, 0, plane): now at (10, -60, plane + 1).
    const tRoadRefLinePriv *w = roadRefLineGet(road, W);
    EXPECT_NEAR(w->start[0], 10, 1e-9);
    EXPECT_NEAR(w->start[1], startX, 1e-9);
    EXPECT_NEAR(w->startDir[1], 1, 1e-12);
    const std::vector<tSample> after = linkSamples();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); i++) {
        double q[3];
        moved(before[i].xyz, q);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(after[i].xyz[k], q[k], 1e-6) << "sample " << i << " axis " << k;
    }
    for (const tSample &s : juncBefore) {
        double q[3];
        moved(s.xyz, q);
        EXPECT_NEAR(juncZ(j, q), q[2], 1e-6) << s.xyz[0] << " " << s.xyz[1];
    }
    EXPECT_NEAR(junc(j)->x, 10, 1e-12);
    EXPECT_NEAR(junc(j)->y, 0, 1e-12);
    EXPECT_NEAR(junc(j)->angle, 90, 1e-12);
    // Each arm still sits at its link's end.
    EXPECT_NEAR(armRec(aN)->pos[0], 10 - 10, 1e-9);
    EXPECT_NEAR(armRec(aN)->pos[1], 0, 1e-9);

    tRoadBgImage out{};
    ASSERT_EQ(RoadGetBgImage(road, img, &out), 0);
    EXPECT_NEAR(out.heading, 30, 1e-12);
    EXPECT_NEAR(out.x, 10 - 40, 1e-12);
    EXPECT_NEAR(out.y, 30, 1e-12);
    free(out.fileName);
}

// A link reference line starting at (1, 0, 0), turned by 90 degrees about the origin and moved
// by (10, 0, 1), starts at (10, 1, 1).
TEST_F(RoadObjGroupTest, LineStartByHand)
{
    const int l = link(1, 0, 21, 0);
    ASSERT_EQ(update(), 0);
    const int g = group(ROAD_OBJGROUP_ROOT);
    ASSERT_EQ(RoadObjGroupAddElement(road, g, l), 0);
    const double pivot[2] = {0, 0}, shift[3] = {10, 0, 1};
    ASSERT_EQ(RoadObjGroupTransformElements(road, g, pivot, 90, shift), 0);
    ASSERT_EQ(update(), 0);
    const tRoadRefLinePriv *line = roadRefLineGet(road, l);
    EXPECT_NEAR(line->start[0], 10, 1e-12);
    EXPECT_NEAR(line->start[1], 1, 1e-12);
    EXPECT_NEAR(line->start[2], 1, 1e-12);
    EXPECT_NEAR(linkZ(l, 5, 0), 1, 1e-12);
    double xy[2];
    linkXY(l, 20, 0, xy);
    EXPECT_NEAR(xy[0], 10, 1e-9);
    EXPECT_NEAR(xy[1], 21, 1e-9);
}

// Heights given above the line's start rise with the start alone: a link starting at 1 m whose
// profile climbs 2 m above it ends at 3 m, and at 4 m after a lift of 1 m (not 5 m).
TEST_F(RoadObjGroupTest, RelativeHeightsRiseOnce)
{
    const int l = link(0, 0, 40, 0, {3.5}, {3.5}, 1, 1);
    std::vector<tRoadNode1D> nodes = {lin(0, 0), lin(0, 2, RLR_Node1)};
    tRoadZProfile zp{int(nodes.size()), nodes.data(), 0, 0};
    ASSERT_EQ(RoadSetZProfile(road, RoadGetZProfileObjId(road, l, ROAD_OT_ELEVATION), &zp), 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    ASSERT_NEAR(linkZ(l, 40, 0), 3, 1e-9);
    ASSERT_NEAR(linkZ(l, 20, 0), 2, 1e-9);
    const int g = group(ROAD_OBJGROUP_ROOT);
    ASSERT_EQ(RoadObjGroupAddElement(road, g, l), 0);
    const double pivot[2] = {0, 0}, shift[3] = {0, 0, 1};
    ASSERT_EQ(RoadObjGroupTransformElements(road, g, pivot, 0, shift), 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_NEAR(linkZ(l, 0, 0), 2, 1e-9);
    EXPECT_NEAR(linkZ(l, 20, 0), 3, 1e-9);
    EXPECT_NEAR(linkZ(l, 40, 0), 4, 1e-9);
}

// An Area junction's own surface is given in its frame (turned by 20 degrees): turning the
// junction by 90 degrees and lifting it by 1 m carries every point of the surface along.
TEST_F(RoadObjGroupTest, AreaJunctionSurfaceTurnsWithIt)
{
    double hm[7] = {20, 1, 0.05, 0.02, 0.001, 0.003, 0.0002};
    const int j = junction(RJT_Extended, 30, 40, hm);
    update();
    std::vector<tSample> before;
    for (double x = 20; x <= 40; x += 5)
        for (double y = 30; y <= 50; y += 5) {
            tSample s{{x, y, 0}};
            ASSERT_EQ(extJuncEvalXY(road, junc(j), s.xyz, &s.xyz[2], nullptr, nullptr, nullptr), 0);
            before.push_back(s);
        }
    const int g = group(ROAD_OBJGROUP_ROOT);
    ASSERT_EQ(RoadObjGroupAddElement(road, g, j), 0);
    const double pivot[2] = {0, 0}, shift[3] = {10, 0, 1};
    ASSERT_EQ(RoadObjGroupTransformElements(road, g, pivot, 90, shift), 0);
    update();
    EXPECT_NEAR(junc(j)->angle, 110, 1e-12);
    for (const tSample &s : before) {
        const double q[2] = {10 - s.xyz[1], s.xyz[0]};
        double z = 0;
        ASSERT_EQ(extJuncEvalXY(road, junc(j), q, &z, nullptr, nullptr, nullptr), 0);
        EXPECT_NEAR(z, s.xyz[2] + 1, 1e-9) << s.xyz[0] << " " << s.xyz[1];
    }
}

TEST_F(RoadObjGroupMotion, FreeGroupIsNotMoved)
{
    const int g = group(2);
    ASSERT_EQ(RoadObjGroupAddElement(road, g, W), 0);
    const double x = roadRefLineGet(road, W)->start[0];
    const double pivot[2] = {0, 0}, shift[3] = {10, 0, 1};
    EXPECT_EQ(RoadObjGroupTransformElements(road, g, pivot, 90, shift), -1);
    EXPECT_EQ(lastMsg(), "Transforming all elements of object group - object group has wrong type");
    EXPECT_EQ(RoadObjGroupDetachElements(road, g), -1);
    EXPECT_EQ(lastMsg(), "Detach all elements of object group - object group has wrong type");
    EXPECT_EQ(roadRefLineGet(road, W)->start[0], x);
    EXPECT_EQ(roadLinkOf(road, W)->node[1].armId, aW);
}

// A junction line whose start is bound to an arm keeps its start (the arm places it); its free
// end moves with the junction.
TEST_F(RoadObjGroupTest, BoundLineEndFollowsItsArm)
{
    const int j = junction(RJT_Simple, 0, 0);
    const int a = arm(j), b = arm(j);
    const int W = link(-60, 0, -10, 0), E = link(10, 0, 60, 0);
    connect(a, W, 1);
    connect(b, E, 0);
    const tRoadRefLine r{{0, 0, 0}, {5, 5, 0}, 0, 0, 0, 0, a, -1};
    const int line = RoadAddRefLine(road, j, &r);
    ASSERT_GE(line, 0) << lastMsg();
    tRoadSegment seg = segmentOf(RST_Straight, 5);
    ASSERT_GE(RoadAddSegment(road, line, &seg, -1), 0);
    update();
    tRoadRefLinePriv *rl = roadRefLineGet(road, line);
    const double s0[2] = {rl->start[0], rl->start[1]}, e0[2] = {rl->end[0], rl->end[1]};
    const int g = group(ROAD_OBJGROUP_ROOT);
    ASSERT_EQ(RoadObjGroupAddElement(road, g, j), 0);
    const double pivot[2] = {0, 0}, shift[3] = {3, 4, 0};
    ASSERT_EQ(RoadObjGroupTransformElements(road, g, pivot, 0, shift), 0);
    EXPECT_EQ(rl->start[0], s0[0]);
    EXPECT_EQ(rl->start[1], s0[1]);
    EXPECT_NEAR(rl->end[0], e0[0] + 3, 1e-12);
    EXPECT_NEAR(rl->end[1], e0[1] + 4, 1e-12);
    EXPECT_NEAR(rl->junctionCentre[0], 3, 1e-12);
}

// Detaching a group with the west link but not the junction cuts that link's end loose and
// leaves it where it lies; a group of the junction with all its links stays connected.
TEST_F(RoadObjGroupMotion, DetachCutsOnlyWhatLeavesTheGroup)
{
    const int whole = group(ROAD_OBJGROUP_ROOT);
    for (int id : {j, W, E, S, N}) ASSERT_EQ(RoadObjGroupAddElement(road, whole, id), 0);
    ASSERT_EQ(RoadObjGroupDetachElements(road, whole), 0);
    for (int l : {W, S}) EXPECT_GE(roadLinkOf(road, l)->node[1].armId, 0);
    for (int l : {E, N}) EXPECT_GE(roadLinkOf(road, l)->node[0].armId, 0);

    const std::vector<tSample> before = linkSamples();
    const int part = group(ROAD_OBJGROUP_ROOT);
    ASSERT_EQ(RoadObjGroupAddElement(road, part, W), 0);
    ASSERT_EQ(RoadObjGroupDetachElements(road, part), 0) << lastMsg();
    EXPECT_EQ(roadLinkOf(road, W)->node[1].armId, -1);
    EXPECT_EQ(roadLinkOf(road, W)->node[1].juncId, -1);
    EXPECT_EQ(armRec(aW)->linkId, -1);
    EXPECT_EQ(roadLinkOf(road, E)->node[0].armId, aE);
    // Nothing moved.
    const std::vector<tSample> after = linkSamples();
    for (size_t i = 0; i < 33; i++) // the west link's samples
        for (int k = 0; k < 2; k++) EXPECT_NEAR(after[i].xyz[k], before[i].xyz[k], 1e-9) << i;

    // The other way: a group of the junction alone lets go of all its links.
    const int jg = group(ROAD_OBJGROUP_ROOT);
    ASSERT_EQ(RoadObjGroupAddElement(road, jg, j), 0);
    ASSERT_EQ(RoadObjGroupDetachElements(road, jg), 0);
    for (int a : {aE, aS, aN}) EXPECT_EQ(armRec(a)->linkId, -1);
    EXPECT_EQ(roadLinkOf(road, N)->node[0].armId, -1);
}

// Deleting the elements of a group of three links leaves an empty group; deleting the group
// then leaves no object behind.
TEST_F(RoadObjGroupTest, DeleteElementsLeavesNothing)
{
    const int a = link(0, 0, 50, 0), b = link(60, 0, 100, 0), c = link(0, 10, 50, 10);
    ASSERT_EQ(update(), 0);
    const tRoadNote note{b, const_cast<char *>("goes too"), 0};
    ASSERT_GE(RoadAddObject(road, -1, 0, ROAD_OT_NOTE, const_cast<tRoadNote *>(&note), 0), 0);
    const int g = group(ROAD_OBJGROUP_ROOT);
    for (int id : {a, b, c}) ASSERT_EQ(RoadObjGroupAddElement(road, g, id), 0);
    ASSERT_GT(road->Obj.nObj, 20);
    ASSERT_EQ(RoadObjGroupDeleteElements(road, g, 1), 0);
    EXPECT_TRUE(elements(g).empty());
    EXPECT_EQ(road->Obj.nObj, 1); // the group
    EXPECT_EQ(road->LinkSlots.n, 0);
    ASSERT_EQ(RoadDeleteObjGroup(road, g), 0);
    EXPECT_EQ(road->Obj.nObj, 0);
    EXPECT_EQ(road->GroupSlots.n, 0);
}

// All root objects in id order, the road finished, the position at the centre of their box.
TEST_F(RoadObjGroupMotion, CollectAllRootObjects)
{
    const int g = RoadObjGroupCollectAllRootObjects(road);
    ASSERT_GE(g, 0) << lastMsg();
    std::vector<int> want;
    for (int id = 0; id < road->Obj.Cap; id++)
        if (roadObjGroupIsRootObject(road, id)) want.push_back(id);
    EXPECT_EQ(elements(g), want);
    EXPECT_EQ(want.size(), 8u);
    EXPECT_EQ(RoadIsValid(road), 1);
    double box[6];
    ASSERT_EQ(RoadObjGroupGetBoundingBox(road, g, box), 0);
    // The links reach from x = -60 to 140 (with their lanes a little further), y from -60 to 60,
    // the global line to 100 + 40 / sqrt(2).
    EXPECT_LE(box[0], -60);
    EXPECT_GT(box[0], -65);
    EXPECT_GE(box[3], 140);
    EXPECT_LT(box[3], 145);
    EXPECT_LE(box[1], -60);
    EXPECT_GE(box[4], 100 + 40 / std::sqrt(2.0) - 1e-9);
    tRoadObjGroup out{};
    ASSERT_EQ(RoadGetObjGroup(road, g, &out), 0);
    EXPECT_NEAR(out.x, (box[0] + box[3]) / 2, 1e-12);
    EXPECT_NEAR(out.y, (box[1] + box[4]) / 2, 1e-12);
    EXPECT_NEAR(out.z, (box[2] + box[5]) / 2, 1e-12);
    RoadFreeObjGroupContent(&out);
}

} // namespace

namespace {

// Deleting signs with their mounts takes a mount that the deletion left empty, and keeps one that
// still carries a sign; without the flag every mount stays.
class RoadObjGroupMounts : public RoadSensorObjTest {};

TEST_F(RoadObjGroupMounts, DeleteWithMountsTakesTheEmptiedMount)
{
    const int m1 = mount(straight, 10, -4, 0), m2 = mount(straight, 30, -4, 0), m3 = mount(straight, 50, -4, 0);
    ASSERT_GE(m3, 0) << lastMsg();
    const int a = sign(m1, "274-50", 2), b = sign(m2, "274-50", 2), c = sign(m2, "206", 1), d = sign(m3, "206", 1);
    ASSERT_GE(d, 0) << lastMsg();
    const tRoadObjGroup rec{1, const_cast<char *>("signs"), 0, 0, 0};
    const int g = RoadAddObjGroup(road, &rec), h = RoadAddObjGroup(road, &rec);
    for (int id : {a, b}) ASSERT_EQ(RoadObjGroupAddElement(road, g, id), 0);
    ASSERT_EQ(RoadObjGroupAddElement(road, h, d), 0);

    ASSERT_EQ(RoadObjGroupDeleteElements(road, g, 1), 0);
    EXPECT_EQ(roadGetObjEntry(road, a), nullptr);
    EXPECT_EQ(roadGetObjEntry(road, b), nullptr);
    EXPECT_EQ(roadGetObjEntry(road, m1), nullptr);
    EXPECT_NE(roadGetObjEntry(road, m2), nullptr);
    EXPECT_NE(roadGetObjEntry(road, c), nullptr);

    ASSERT_EQ(RoadObjGroupDeleteElements(road, h, 0), 0);
    EXPECT_EQ(roadGetObjEntry(road, d), nullptr);
    EXPECT_NE(roadGetObjEntry(road, m3), nullptr);
}

} // namespace

namespace {

// A traffic-light controller belongs to a root-object group when an object it controls does:
// here a light on a mount on the listed link, then, with the light gone, none.
TEST_F(RoadObjGroupMounts, ControllerBelongsByWhatItControls)
{
    const int m = mount(straight, 10, -4, 0);
    tRoadSensorObj o{};
    o.TrfLight.ctrlId = -1;
    o.TrfLight.orientation = 1;
    o.TrfLight.heightOnMount = 3;
    const int l = RoadAddSensorObject(road, m, 602, &o);
    ASSERT_GE(l, 0) << lastMsg();
    tRoadCtrl prog{};
    const int ctrl = RoadAddCtrlObject(road, -1, ROAD_OT_CTRL_TRFLIGHT, &prog);
    ASSERT_GE(ctrl, 0) << lastMsg();
    const tRoadObjGroup rec{ROAD_OBJGROUP_ROOT, nullptr, 0, 0, 0};
    const int withLink = RoadAddObjGroup(road, &rec), withArc = RoadAddObjGroup(road, &rec);
    ASSERT_EQ(RoadObjGroupAddElement(road, withLink, straight), 0);
    ASSERT_EQ(RoadObjGroupAddElement(road, withArc, arc), 0);
    EXPECT_EQ(roadObjGroupIsElementByDefOrImplicit(road, withLink, ctrl), 0); // controls nothing
    ASSERT_EQ(RoadCtrlTrfLightAddTrfLight(road, ctrl, l), 0);
    EXPECT_EQ(roadObjGroupIsElementByDefOrImplicit(road, withLink, ctrl), 1);
    EXPECT_EQ(roadObjGroupIsElementByDefOrImplicit(road, withArc, ctrl), 0);
    ASSERT_EQ(RoadCtrlTrfLightRemoveTrfLight(road, ctrl, l), 0);
    EXPECT_EQ(roadObjGroupIsElementByDefOrImplicit(road, withLink, ctrl), 0);
}

} // namespace
