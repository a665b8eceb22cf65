// Junction links: the lanes across a junction from arm to arm: adding with a new or a given
// reference line, its geometry from the arms and offsets, the update that waits for lanes, the
// lane topology it offers and joins, getting and setting, the refusals, deletion with its arm,
// the junction links listed at a link end, and turning a free link into a junction link.
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include "road/core/RoadKind.h"
#include "road/core/RoadList.h"
#include "road/core/RoadMemory.h"
#include "road/network/RoadPath.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <vector>

namespace {

// A three-arm Standard junction: west and east links through, a south link ending at it.
class JunctionLinks : public RoadJuncTest {
  protected:
    int j = -1, W = -1, E = -1, S = -1, aW = -1, aE = -1, aS = -1, free_ = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        W = link(-60, 0, -10, 0), E = link(10, 0, 60, 0), S = link(0, -60, 0, -10);
        j = junction(RJT_Simple, 0, 0);
        aW = arm(j), aE = arm(j), aS = arm(j);
        free_ = arm(j); // an arm without link
        connect(aW, W, 1), connect(aE, E, 0), connect(aS, S, 1);
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    int jlink(int from, int to, double o0 = 0, double o1 = 0)
    {
        const tRoadJunctionLink rec{from, to, o0, o1};
        return RoadAddJunctionLink(road, j, &rec);
    }
    void lanes(int jl)
    {
        section(jl, 0, {3.5}, {3.5});
    }
};

TEST_F(JunctionLinks, GeometryFromTheArmsAndLanesAcross)
{
    const int straight = jlink(aW, aE), right = jlink(aW, aS, 0, 0);
    ASSERT_GE(straight, 0);
    ASSERT_GE(right, 0);
    // Without lanes the junction links' updates wait.
    EXPECT_EQ(update(), -1);
    lanes(straight);
    lanes(right);
    ASSERT_EQ(update(), 0) << lastMsg();
    const int line = RoadJunctionLinkGetRefLineObjId(road, straight);
    const tRoadRefLinePriv *l = roadRefLineGet(road, line);
    ASSERT_NE(l, nullptr);
    EXPECT_NEAR(l->start[0], -10, 1e-9);
    EXPECT_NEAR(l->end[0], 10, 1e-9);
    EXPECT_NEAR(l->length, 20, 1e-6);
    // The right turn leaves west heading east and arrives heading south.
    const tRoadRefLinePriv *r = roadRefLineGet(road, RoadJunctionLinkGetRefLineObjId(road, right));
    EXPECT_NEAR(r->startDir[0], 1, 1e-9);
    EXPECT_NEAR(r->end[1], -10, 1e-9);
    EXPECT_NEAR(r->endDir[1], -1, 1e-9);
    // The lane topology of a junction link answers like a link's.
    double t;
    ASSERT_EQ(roadLaneTopologyGetBorderT(road, straight, 10, ROAD_BORDER_LEFT, &t, nullptr), 0);
    EXPECT_NEAR(t, 3.5, 1e-12);
    int *ls = nullptr;
    EXPECT_EQ(RoadGetLaneSectionObjIds(road, straight, &ls), 1);
    free(ls);
    // Its ends continue to the links at its arms; the link ends to the junction links.
    tRoadLaneTopology **list = nullptr;
    const tRoadLaneTopology *lt = roadLaneTopologyGet(road, straight, nullptr, nullptr);
    ASSERT_EQ(roadLaneTopologyGetConnectedList(road, 1, lt, &list), 1);
    EXPECT_EQ(list[0]->ownerId, E);
    free(list);
    ASSERT_EQ(roadLaneTopologyGetConnectedList(road, 1, roadLaneTopologyGet(road, W, nullptr, nullptr), &list), 2);
    free(list);
    int *ids = nullptr, *ends = nullptr;
    ASSERT_EQ(RoadLinkGetPossibleOutJunctionLinks(road, W, &ids, &ends), 2);
    EXPECT_EQ(ids[0], straight);
    EXPECT_EQ(ends[0], 0);
    free(ids), free(ends);
    ASSERT_EQ(RoadLinkGetPossibleInJunctionLinks(road, E, &ids, &ends), 1);
    EXPECT_EQ(ids[0], straight);
    EXPECT_EQ(ends[0], 1);
    free(ids), free(ends);
}

TEST_F(JunctionLinks, GetSetAndOffsets)
{
    const int jl = jlink(aW, aE, 1.75, 1.75);
    lanes(jl);
    ASSERT_EQ(update(), 0);
    tRoadJunctionLink rec{};
    ASSERT_EQ(RoadGetJunctionLink(road, jl, &rec), 0);
    EXPECT_EQ(rec.startArmId, aW);
    EXPECT_EQ(rec.endArmId, aE);
    EXPECT_EQ(rec.startArmOffset, 1.75);
    // A start offset of 1.75 places the start on the right of the western arm (the offset
    // runs against the arm's left); the end offset likewise at the eastern arm.
    const tRoadRefLinePriv *l = roadRefLineGet(road, RoadJunctionLinkGetRefLineObjId(road, jl));
    EXPECT_NEAR(l->start[1], -1.75, 1e-9);
    EXPECT_NEAR(l->end[1], -1.75, 1e-9);
    const tRoadJunctionLink swapped{aE, aW, 0, 0};
    EXPECT_EQ(RoadSetJunctionLink(road, jl, &swapped), -23);
    EXPECT_EQ(lastMsg(), "Setting junction link - it is not allowed to exchange the connected junction arms");
    const tRoadJunctionLink moved{aW, aE, 0, 0};
    ASSERT_EQ(RoadSetJunctionLink(road, jl, &moved), 0);
    ASSERT_EQ(update(), 0);
    EXPECT_NEAR(l->start[1], 0, 1e-9);
}

TEST_F(JunctionLinks, RefusalsAndDeletion)
{
    const int before = junc(j)->nJuncLinks;
    EXPECT_EQ(jlink(aW, free_), -1);
    EXPECT_EQ(lastMsg(), "Adding junction link - failed to connect to links");
    EXPECT_EQ(junc(j)->nJuncLinks, before);
    // A given line that is a link's: refused with a warning, a new junction line made.
    const tRoadJunctionLink rec{aW, aE, 0, 0};
    const int jl = roadAddJunctionLink(road, j, &rec, RoadGetLinkRefLineObjId(road, W), -1);
    ASSERT_GE(jl, 0);
    EXPECT_TRUE(hasMsg("Adding junction link - invalid given reference line " + std::to_string(RoadGetLinkRefLineObjId(road, W))));
    const tRoadRefLinePriv *l = roadRefLineGet(road, RoadJunctionLinkGetRefLineObjId(road, jl));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, ROAD_RL_JUNCTION);
    int *ids = nullptr;
    EXPECT_EQ(RoadGetJunctionLinkObjIds(road, j, &ids), 1);
    free(ids);
    // Deleting the junction link's line through the API deletes the junction link.
    RoadDeleteRefLine(road, l->id);
    EXPECT_EQ(RoadGetJunctionLinkObjIds(road, j, &ids), 0);
    EXPECT_EQ(ids, nullptr);
    // Deleting an arm deletes the junction links at it.
    const int jl2 = jlink(aW, aS);
    ASSERT_GE(jl2, 0);
    ASSERT_EQ(RoadDeleteJunctionArm(road, aS), 0);
    EXPECT_EQ(roadGetObjEntry(road, jl2), nullptr);
    EXPECT_EQ(roadLinkOf(road, S)->node[1].juncId, -1);
}

TEST_F(JunctionLinks, ConvertingAFreeLinkOnTwoArms)
{
    const int onArms = link(-10, 0, 10, 0);
    const int jl = RoadJunctionLinkConvertLink(road, onArms, j, aW, aE);
    ASSERT_GE(jl, 0) << lastMsg();
    EXPECT_EQ(roadLinkOf(road, onArms), nullptr);
    int *ls = nullptr;
    EXPECT_EQ(RoadGetLaneSectionObjIds(road, jl, &ls), 1);
    free(ls);
    ASSERT_EQ(update(), 0);
    // A link 2° off the arm's direction is not suitable and stays as it was.
    const int slanted = link(-10, 0, 10, 0.7);
    EXPECT_EQ(RoadJunctionLinkConvertLink(road, slanted, j, aW, aE), -1);
    EXPECT_NE(lastMsg().find("is not suitable for junction arms"), std::string::npos);
    EXPECT_NE(roadLinkOf(road, slanted), nullptr);
    EXPECT_EQ(RoadJunctionLinkConvertLink(road, W, j, aW, aE), -1);
    EXPECT_EQ(lastMsg(), "Converting to junction link - link is connected to junction");
}

// The link of a right turn from the western arm to the southern one: a quarter circle of radius
// 10 about (-10, -10), with two lane sections.
class ConvertedTurn : public JunctionLinks {
  protected:
    int turn = -1, line = -1;
    std::vector<int> sections;
    static constexpr double R = 10, L = R * M_PI / 2;
    void SetUp() override
    {
        JunctionLinks::SetUp();
        tRoadLink rec{{-10, 0, 0}, {0, -10, 0}, 0, 270, 1.0, ROAD_SPEED_URBAN};
        turn = RoadAddLink(road, &rec);
        tRoadSegment arc{};
        arc.kind = RST_TurnRight;
        arc.p[0] = R, arc.p[1] = 90;
        ASSERT_GE(RoadAddSegment(road, turn, &arc, -1), 0);
        sections = {section(turn, 0, {3.5}, {3.5}), section(turn, 6, {3.0}, {3.5})};
        ASSERT_EQ(update(), 0) << lastMsg();
        line = RoadGetLinkRefLineObjId(road, turn);
    }
    // Points of the line every L / 8.
    std::vector<std::array<double, 2>> samples() const
    {
        std::vector<std::array<double, 2>> xy(9);
        for (int k = 0; k <= 8; k++) EXPECT_EQ(RoadRefLineS2XY(road, line, k * L / 8, xy[k].data()), 0);
        return xy;
    }
    std::array<double, 2> at(double s) const
    {
        std::array<double, 2> xy{NAN, NAN};
        EXPECT_EQ(RoadRefLineS2XY(road, line, s, xy.data()), 0);
        return xy;
    }
    // s of the support points of the line's first segment.
    std::vector<double> pointS() const
    {
        const tRoadRefLinePriv *l = roadRefLineGet(road, line);
        std::vector<double> s;
        const tRoadSegmentPriv *g = l ? l->firstSeg : nullptr;
        for (int i = 0; g && i < roadSP2DCount(g->curve); i++) s.push_back(g->sStart + roadSP2DPoint(g->curve, i)->s0);
        return s;
    }
    std::vector<int> laneSections(int owner) const
    {
        int *ids = nullptr;
        const int n = RoadGetLaneSectionObjIds(road, owner, &ids);
        std::vector<int> v(ids, ids + std::max(n, 0));
        free(ids);
        return v;
    }
};

TEST_F(ConvertedTurn, KeepsItsIdLineShapeAndLanes)
{
    const auto before = samples();
    // The arc itself, by hand: the points lie on the circle, the middle one at 45°.
    // (Between its points every 10° the arc is a cubic, within 2e-5 of the circle.)
    for (const auto &p : before) EXPECT_NEAR(std::hypot(p[0] + 10, p[1] + 10), R, 2e-5);
    EXPECT_NEAR(before[4][0], -10 + R * M_SQRT1_2, 2e-5);
    EXPECT_NEAR(before[4][1], -10 + R * M_SQRT1_2, 2e-5);
    const std::vector<int> profiles{RoadGetLinkElevationObjId(road, turn), RoadGetLinkSlopeObjId(road, turn),
                                    RoadGetLinkCamberObjId(road, turn)};
    const std::vector<double> knots = pointS();
    ASSERT_GT(knots.size(), 8u);
    std::vector<std::array<double, 2>> atKnots;
    for (double s : knots) atKnots.push_back(at(s));

    ASSERT_EQ(RoadJunctionLinkConvertLink(road, turn, j, aW, aS), turn) << lastMsg();
    EXPECT_EQ(RoadGetObjectType(road, turn), ROAD_OT_JUNCTIONLINK);
    EXPECT_EQ(roadLinkOf(road, turn), nullptr);
    EXPECT_EQ(RoadGetParentObjectId(road, turn, nullptr), j);
    EXPECT_EQ(RoadJunctionLinkGetRefLineObjId(road, turn), line);
    EXPECT_EQ(RoadGetParentObjectId(road, line, nullptr), j);
    // The link's own height profiles went with it (a junction link lies on its junction).
    for (int id : profiles) EXPECT_EQ(roadGetObjEntry(road, id), nullptr);
    ASSERT_EQ(update(), 0) << lastMsg();

    const tRoadRefLinePriv *l = roadRefLineGet(road, line);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, ROAD_RL_JUNCTION);
    EXPECT_EQ(l->startRefId, aW);
    EXPECT_EQ(l->endRefId, aS);
    EXPECT_NEAR(l->length, L, 1e-6);
    // The line runs through the same points at the same s; between them the point list's cubics
    // stay within 1e-4 of the arc's.
    EXPECT_EQ(pointS(), knots);
    for (size_t k = 0; k < knots.size(); k++) {
        const auto p = at(knots[k]);
        EXPECT_NEAR(p[0], atKnots[k][0], 1e-9) << "s " << knots[k];
        EXPECT_NEAR(p[1], atKnots[k][1], 1e-9) << "s " << knots[k];
    }
    const auto after = samples();
    for (int k = 0; k <= 8; k++)
        EXPECT_NEAR(std::hypot(after[k][0] - before[k][0], after[k][1] - before[k][1]), 0, 1e-4) << "s " << k * L / 8;
    // Every segment is now a point list but the last, the Connect to the southern arm.
    int *segs = nullptr;
    const int n = RoadGetSegmentObjIds(road, line, &segs);
    ASSERT_EQ(n, 2);
    tRoadSegment rec{};
    ASSERT_EQ(RoadGetSegment(road, segs[0], &rec), 0);
    EXPECT_EQ(rec.kind, RST_PointList);
    ASSERT_EQ(RoadGetSegment(road, segs[1], &rec), 0);
    EXPECT_EQ(rec.kind, RST_Connect);
    free(segs);

    EXPECT_EQ(laneSections(turn), sections);
    double t;
    ASSERT_EQ(roadLaneTopologyGetBorderT(road, turn, 3, ROAD_BORDER_LEFT, &t, nullptr), 0);
    EXPECT_NEAR(t, 3.5, 1e-12);
    ASSERT_EQ(roadLaneTopologyGetBorderT(road, turn, 10, ROAD_BORDER_LEFT, &t, nullptr), 0);
    EXPECT_NEAR(t, 3.0, 1e-12);
}

TEST_F(ConvertedTurn, AnswersAsAJunctionLinkBuiltDirectly)
{
    ASSERT_EQ(RoadJunctionLinkConvertLink(road, turn, j, aW, aS), turn) << lastMsg();
    const int direct = jlink(aW, aS);
    ASSERT_GE(direct, 0);
    lanes(direct);
    ASSERT_EQ(update(), 0) << lastMsg();
    tRoadJunctionLink a{}, b{};
    ASSERT_EQ(RoadGetJunctionLink(road, turn, &a), 0);
    ASSERT_EQ(RoadGetJunctionLink(road, direct, &b), 0);
    EXPECT_EQ(a.startArmId, b.startArmId);
    EXPECT_EQ(a.endArmId, b.endArmId);
    EXPECT_NEAR(a.startArmOffset, 0, 1e-9);
    EXPECT_NEAR(a.endArmOffset, 0, 1e-9);
    // Both start where the western link ends and end where the southern one ends, heading south.
    for (int id : {turn, direct}) {
        const tRoadRefLinePriv *l = roadRefLineGet(road, RoadJunctionLinkGetRefLineObjId(road, id));
        EXPECT_NEAR(l->start[0], -10, 1e-9);
        EXPECT_NEAR(l->start[1], 0, 1e-9);
        EXPECT_NEAR(l->end[0], 0, 1e-9);
        EXPECT_NEAR(l->end[1], -10, 1e-9);
        EXPECT_NEAR(l->endDir[1], -1, 1e-9);
    }
    int *ids = nullptr;
    ASSERT_EQ(RoadGetJunctionLinkObjIds(road, j, &ids), 2);
    EXPECT_EQ(std::vector<int>(ids, ids + 2), (std::vector<int>{turn, direct}));
    free(ids);
    // The ends of the western and the southern link at the junction list both, by the same end.
    for (const auto &[linkAt, end] : {std::pair{W, 0}, std::pair{S, 1}}) {
        int *ends = nullptr;
        ASSERT_EQ(RoadLinkGetPossibleOutJunctionLinks(road, linkAt, &ids, &ends), 2);
        EXPECT_EQ(std::vector<int>(ids, ids + 2), (std::vector<int>{turn, direct}));
        EXPECT_EQ(std::vector<int>(ends, ends + 2), (std::vector<int>{end, end}));
        free(ids), free(ends);
    }
    for (int id : {turn, direct}) {
        tRoadLaneTopology **list = nullptr;
        ASSERT_EQ(roadLaneTopologyGetConnectedList(road, 1, roadLaneTopologyGet(road, id, nullptr, nullptr), &list), 1);
        EXPECT_EQ(list[0]->ownerId, S);
        free(list);
    }
    // Its lane paths lie on the junction and lead from the western link's lane onto the
    // southern link's southbound lane, like those of the junction link built directly.
    // (The converted one has two lane sections: a path each.)
    const int west = lanePathOfSection(W, 0, 1), south = lanePathOfSection(S, 0, 0);
    for (int id : {turn, direct}) {
        SCOPED_TRACE(id == turn ? "converted" : "built directly");
        const int in = lanePathOfSection(id, 0, 1), out = lanePathOfSection(id, -1, 1);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        for (int p : {in, out}) {
            EXPECT_EQ(RoadGetRoadPathByObjId(road, p)->rootObjId, j);
            int along = 0;
            EXPECT_EQ(roadPathGetJunctionLink(road, p, &along), id);
            EXPECT_EQ(along, 1);
        }
        EXPECT_EQ(roadPathIsInRoadPathIOList(road, in, &RoadGetRoadPathByObjId(road, west)->outList, nullptr), 1);
        EXPECT_EQ(roadPathIsInRoadPathIOList(road, south, &RoadGetRoadPathByObjId(road, out)->outList, nullptr), 1);
    }
    // Setting new offsets moves its start along the arm, as for any junction link.
    const tRoadJunctionLink moved{aW, aS, 1.0, 0};
    ASSERT_EQ(RoadSetJunctionLink(road, turn, &moved), 0);
    ASSERT_EQ(update(), 0) << lastMsg();
    EXPECT_NEAR(roadRefLineGet(road, line)->start[1], -1.0, 1e-9);
    // Deleting the junction deletes it with its line.
    ASSERT_EQ(RoadDeleteJunction(road, j), 0);
    EXPECT_EQ(roadGetObjEntry(road, turn), nullptr);
    EXPECT_EQ(roadGetObjEntry(road, line), nullptr);
}

// A link beside the arm axis: its offsets are those a junction link built with them has.
TEST_F(JunctionLinks, ConvertingKeepsTheOffsetOfALinkBesideTheArms)
{
    const int beside = link(-10, -1.75, 10, -1.75);
    ASSERT_EQ(update(), 0);
    ASSERT_EQ(RoadJunctionLinkConvertLink(road, beside, j, aW, aE), beside) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    tRoadJunctionLink rec{};
    ASSERT_EQ(RoadGetJunctionLink(road, beside, &rec), 0);
    EXPECT_NEAR(rec.startArmOffset, 1.75, 1e-9);
    EXPECT_NEAR(rec.endArmOffset, 1.75, 1e-9);
    const tRoadRefLinePriv *l = roadRefLineGet(road, RoadJunctionLinkGetRefLineObjId(road, beside));
    EXPECT_NEAR(l->start[0], -10, 1e-9);
    EXPECT_NEAR(l->start[1], -1.75, 1e-9);
    EXPECT_NEAR(l->end[0], 10, 1e-9);
    EXPECT_NEAR(l->end[1], -1.75, 1e-9);
    EXPECT_NEAR(l->length, 20, 1e-9);
}

// Items on a reference line as the roadside objects will put them there: an entry below the line
// and its place in one of the line's item lists; deleting one takes it off the list.
int standInDelete(tRoadInst *road, int id)
{
    tRoadObjEntry *e = roadGetObjEntry(road, id);
    if (!e) return -1;
    auto *item = static_cast<tRoadItem *>(e->Record);
    tRoadItemList *list = roadRefLineGetItemList(e->Parent, 5);
    roadItemListRemoveItemByPtr(list, item);
    roadDeleteObject(road, id);
    delete item;
    return 0;
}

class RoadsideItems : public JunctionLinks {
  protected:
    static constexpr int types[3] = {ROAD_OT_BRIDGE, ROAD_OT_TUNNEL, ROAD_OT_GUIDEPOST};
    tRoadKind kept[3]{};
    void SetUp() override
    {
        // The built-in kinds registered first, so that the ones kept are those restored.
        RoadDelete(RoadNew());
        for (int i = 0; i < 3; i++) {
            kept[i] = *roadKindGet(types[i]);
            tRoadKind k{};
            k.Delete = standInDelete;
            ASSERT_EQ(roadKindRegister(types[i], &k), 0);
        }
        JunctionLinks::SetUp();
    }
    void TearDown() override
    {
        JunctionLinks::TearDown();
        for (int i = 0; i < 3; i++) roadKindRegister(types[i], &kept[i]);
    }
    int item(int lineId, int type, double s)
    {
        auto *it = new tRoadItem{-1, s, s + 5};
        it->ObjId = roadAddObject(road, lineId, type, it, -1);
        EXPECT_GE(it->ObjId, 0);
        EXPECT_EQ(roadItemListAddItem(roadRefLineGetItemList(roadGetObjEntry(road, lineId), 5), it, 1), 0);
        return it->ObjId;
    }
};

TEST_F(RoadsideItems, ConvertingDeletesTheBridgesAndTunnelsOnTheLinkWithOneWarning)
{
    const int onArms = link(-10, 0, 10, 0);
    const int line = RoadGetLinkRefLineObjId(road, onArms);
    const int bridge = item(line, ROAD_OT_BRIDGE, 2), tunnel = item(line, ROAD_OT_TUNNEL, 9);
    const int post = item(line, ROAD_OT_GUIDEPOST, 4);
    const int before = road->nMsg;
    ASSERT_EQ(RoadJunctionLinkConvertLink(road, onArms, j, aW, aE), onArms) << lastMsg();
    int warnings = 0;
    for (int i = before; i < road->nMsg; i++)
        if (std::string(road->Msg[i].Text) == "Converting to junction link - all bridges and tunnels are deleted") {
            warnings++;
            EXPECT_EQ(road->Msg[i].Code, -2);
        }
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(roadGetObjEntry(road, bridge), nullptr);
    EXPECT_EQ(roadGetObjEntry(road, tunnel), nullptr);
    // Other items stay on the line, which the junction link now carries.
    ASSERT_NE(roadGetObjEntry(road, post), nullptr);
    EXPECT_EQ(RoadGetParentObjectId(road, post, nullptr), line);
    const tRoadItemList *list = roadRefLineGetItemList(roadGetObjEntry(road, line), 5);
    ASSERT_EQ(list->nItems, 1);
    EXPECT_EQ(list->Item[0]->ObjId, post);
    ASSERT_EQ(update(), 0) << lastMsg();
    // A link without them converts without the warning.
    const int plain = link(-10, 1, 10, 1);
    const int n = road->nMsg;
    ASSERT_EQ(RoadJunctionLinkConvertLink(road, plain, j, aW, aE), plain) << lastMsg();
    for (int i = n; i < road->nMsg; i++) EXPECT_EQ(std::string(road->Msg[i].Text).find("bridges"), std::string::npos);
}

// What an attached display is told: the entries taken off and put on it, with their type then.
std::vector<std::pair<int, int>> drawnOff, drawnOn;

TEST_F(JunctionLinks, ConvertingTellsAnAttachedDisplayWhatLeavesAndWhatComes)
{
    const int onArms = link(-10, 0, 10, 0);
    const int line = RoadGetLinkRefLineObjId(road, onArms);
    int *segs = nullptr;
    ASSERT_EQ(RoadGetSegmentObjIds(road, line, &segs), 1);
    const int seg = segs[0];
    free(segs);
    auto *keptAdd = roadDrawAddObject, *keptDel = roadDrawDelObject;
    int display = 0;
    road->DrawContext = &display;
    drawnOff.clear(), drawnOn.clear();
    roadDrawDelObject = [](tRoadInst *, tRoadObjEntry *e) { drawnOff.emplace_back(e->Id, e->Type); };
    roadDrawAddObject = [](tRoadInst *, tRoadObjEntry *e) { drawnOn.emplace_back(e->Id, e->Type); };
    const int got = RoadJunctionLinkConvertLink(road, onArms, j, aW, aE);
    roadDrawAddObject = keptAdd, roadDrawDelObject = keptDel;
    road->DrawContext = nullptr;
    ASSERT_EQ(got, onArms) << lastMsg();
    const auto has = [](const std::vector<std::pair<int, int>> &v, int id, int type) {
        return std::find(v.begin(), v.end(), std::pair(id, type)) != v.end();
    };
    EXPECT_TRUE(has(drawnOff, onArms, ROAD_OT_LINK));
    EXPECT_TRUE(has(drawnOff, line, ROAD_OT_REFLINE));
    EXPECT_TRUE(has(drawnOff, seg, ROAD_OT_SEGMENT));
    EXPECT_TRUE(has(drawnOn, onArms, ROAD_OT_JUNCTIONLINK));
    EXPECT_TRUE(has(drawnOn, line, ROAD_OT_REFLINE));
    EXPECT_TRUE(has(drawnOn, seg, ROAD_OT_SEGMENT));
    ASSERT_EQ(RoadGetSegmentObjIds(road, line, &segs), 2);
    EXPECT_TRUE(has(drawnOn, segs[1], ROAD_OT_SEGMENT)); // the new Connect
    free(segs);
}

// Whichever allocation fails, a refused conversion leaves the link, its line and lanes and the
// junction as they were, and the road updates as before.
TEST_F(ConvertedTurn, AFailingConversionLeavesTheLinkAsItWas)
{
    const auto before = samples();
    const int objects = RoadGetObjectCount(road), children = roadGetObjEntry(road, j)->Children.nUsed;
    const int nJL = junc(j)->nJuncLinks;
    int *segs = nullptr;
    const int nSegs = RoadGetSegmentObjIds(road, line, &segs);
    ASSERT_EQ(nSegs, 1);
    const int seg = segs[0];
    free(segs);
    int converted = -1, failures = 0;
    for (int n = 0; n < 400 && converted < 0; n++) {
        roadMemSetFailAfter(n);
        converted = RoadJunctionLinkConvertLink(road, turn, j, aW, aS);
        roadMemSetFailAfter(-1);
        if (converted >= 0) break;
        failures++;
        SCOPED_TRACE("allocations allowed " + std::to_string(n));
        ASSERT_NE(roadLinkOf(road, turn), nullptr);
        EXPECT_EQ(RoadGetLinkRefLineObjId(road, turn), line);
        EXPECT_EQ(RoadGetParentObjectId(road, line, nullptr), turn);
        EXPECT_EQ(RoadGetObjectCount(road), objects);
        EXPECT_EQ(roadGetObjEntry(road, j)->Children.nUsed, children);
        EXPECT_EQ(junc(j)->nJuncLinks, nJL);
        ASSERT_EQ(RoadGetSegmentObjIds(road, line, &segs), 1);
        tRoadSegment rec{};
        EXPECT_EQ(segs[0], seg);
        ASSERT_EQ(RoadGetSegment(road, seg, &rec), 0);
        free(segs);
        EXPECT_EQ(rec.kind, RST_TurnRight);
        EXPECT_EQ(rec.p[0], R);
        EXPECT_EQ(laneSections(turn), sections);
        ASSERT_EQ(update(), 0) << lastMsg();
        const auto now = samples();
        for (int k = 0; k <= 8; k++) EXPECT_NEAR(std::hypot(now[k][0] - before[k][0], now[k][1] - before[k][1]), 0, 1e-12);
        EXPECT_NEAR(RoadGetLinkLength(road, turn), L, 1e-9);
    }
    // Some allocations were refused before one was allowed through, and then it converts.
    EXPECT_GT(failures, 0);
    ASSERT_EQ(converted, turn);
    EXPECT_EQ(RoadGetObjectType(road, turn), ROAD_OT_JUNCTIONLINK);
    ASSERT_EQ(update(), 0) << lastMsg();
}

} // namespace
