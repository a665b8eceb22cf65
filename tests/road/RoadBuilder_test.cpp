// Road builder and boxes: the finish makes a road evaluable once (a second call has nothing to
// do, an empty road is valid at once), and a failed allocation anywhere in it leaves the road not
// valid with a message; link pieces follow the 2 m samples and the 50 m and 12 m rules; the grid
// splits only where a quarter of the elements lies on each side and finds a point's cell by the
// rule at the split lines and the edges; the small public queries; creator and description.
#include "road/eval/RoadBuilder.h"

#include "road/eval/RoadLookUp.h"
#include "road/file/RoadFile.h"
#include "road/core/RoadMemory.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "tests/road/RoadEvalFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RoadBuilderTest : public RoadEvalTest {
  protected:
    int straight(double x0, double z0, double length, double z1 = -1e9)
    {
        const int id = link(x0, 0, z0, 0);
        segment(id, RST_Straight, length);
        section(id, 0, {3.5}, {3.5});
        if (z1 > -1e8) {
            node(id, ROAD_OT_ELEVATION, 0, z0, RLR_Node0, RNI_Linear);
            node(id, ROAD_OT_ELEVATION, 0, z1, RLR_Node1, RNI_Linear);
        }
        return id;
    }
    const tRoadBBElem *pieces(int id, int *n)
    {
        const tRoadLinkRec *l = roadLinkOf(road, id);
        *n = l->nBBox;
        return static_cast<const tRoadBBElem *>(l->bboxList);
    }
};

TEST_F(RoadBuilderTest, FinishOnceAndEmptyRoads)
{
    EXPECT_EQ(RoadBuilderFinish(nullptr), ROAD_ERR_ROAD);
    EXPECT_EQ(RoadBuilderFinish(road), ROAD_FINISH_EMPTY);
    EXPECT_EQ(RoadIsValid(road), 1);
    EXPECT_EQ(lastMsg(), "Road builder finish - no links, junctions, global reference lines, background images or "
                         "traffic light controllers defined");
    double mn[3], mx[3];
    RoadGetBoundingBox(road, mn, mx);
    EXPECT_EQ(mn[0], -100);
    EXPECT_EQ(mx[2], 1);
    const int a = straight(0, 0, 100), b = straight(200, 5, 50);
    EXPECT_EQ(RoadIsValid(road), 0);
    finish();
    const int nMsg = road->nMsg;
    EXPECT_EQ(RoadBuilderFinish(road), ROAD_FINISH_NOTHING);
    EXPECT_EQ(road->nMsg, nMsg);
    EXPECT_NEAR(RoadGetNetworkLength(road), 150, 1e-9);
    EXPECT_EQ(RoadGetNetworkLength(nullptr), 0);
    EXPECT_EQ(road->Mode & ROAD_MODE_FINISHING, 0u);
    EXPECT_NE(road->Mode & ROAD_MODE_FINISHED, 0u);
    // Heights: at a node without search, elsewhere from the link under or nearest to the point.
    const double n0[2] = {200, 0}, on[2] = {30, 1}, far[2] = {230, 40};
    EXPECT_EQ(RoadGetZForXY(road, n0), 5);
    EXPECT_EQ(RoadGetZForXY(road, on), 0);
    EXPECT_EQ(RoadGetZForXY(road, far), 5);
    RoadGetBoundingBox(road, mn, mx);
    EXPECT_NEAR(mn[0], 0, 1e-9);
    EXPECT_NEAR(mx[0], 250, 1e-9);
    EXPECT_NEAR(mx[1], 3.5, 1e-9);
    EXPECT_NEAR(mx[2], 6, 1e-9);
    EXPECT_EQ(road->SceneBBox[0], mn[0] - 10);
    (void)a, (void)b;
}

TEST_F(RoadBuilderTest, LinkPiecesFollowTheirRules)
{
    const int flat = straight(0, 0, 120), steep = straight(500, 0, 60, 12);
    finish();
    int n;
    const tRoadBBElem *e = pieces(flat, &n);
    ASSERT_EQ(n, 3);
    const double ends[4] = {0, 52, 104, 120};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(e[i].kind, ROAD_BB_LINK);
        EXPECT_NEAR(e[i].s0, ends[i], 1e-9);
        EXPECT_NEAR(e[i].s1, ends[i + 1], 1e-9);
        EXPECT_NEAR(e[i].box[2], -1, 1e-12); // the flat surface widened by 1 m
        EXPECT_NEAR(e[i].box[5], 1, 1e-12);
        EXPECT_NEAR(e[i].box[1], -3.5, 1e-12);
        EXPECT_NEAR(e[i].box[4], 3.5, 1e-12);
    }
    EXPECT_NEAR(e[1].box[0], 52 - 0.001, 1e-9); // the next piece starts 1 mm before its start
    // 12 m up every 60 m: a new piece after every 12 m.
    e = pieces(steep, &n);
    ASSERT_EQ(n, 5);
    for (int i = 0; i < n; i++) EXPECT_NEAR(e[i].s1 - e[i].s0, 12, 1e-9);
    EXPECT_EQ(RoadGetBBCount(road), 8);
    const tRoadLinkRec *l = roadLinkOf(road, steep);
    EXPECT_NEAR(l->bbox[5], 13, 1e-9);
}

// Every allocation of the boxes and the grid refused in turn, one at a time: either the finish
// fails with a message and the road stays not valid, or it gets through and nothing is missing:
// every link has its boxes in the grid and answers.
TEST_F(RoadBuilderTest, FailedAllocationsLeaveTheRoadNotValid)
{
    std::vector<int> ids;
    for (int i = 0; i < 4; i++) ids.push_back(straight(300.0 * i, 0, 120));
    finish();
    int failed = 0;
    for (int n = 0; n < 400; n++) {
        // Every box is out of date: the finish builds them all again (the update has nothing to do).
        for (int id : ids) {
            roadGetObjEntry(road, id)->Flags |= 0x2;
            roadGetObjEntry(road, RoadGetLinkRefLineObjId(road, id))->Flags |= 0x2;
        }
        RoadSetInvalid(road);
        const int nMsg = road->nMsg;
        roadMemSetFailOnce(n);
        const int rc = RoadBuilderFinish(road);
        roadMemSetFailAfter(-1);
        tRoadEvalHdl h = handle();
        if (rc != 0) {
            failed++;
            EXPECT_EQ(RoadIsValid(road), 0) << n << " rc " << rc;
            ASSERT_GT(road->nMsg, nMsg) << n << " rc " << rc;
            const std::string m = lastMsg();
            EXPECT_TRUE(m == "Road builder finish - failed to create bounding boxes" ||
                        m == "Road builder finish - failed to create lookup structure" ||
                        m.rfind("Road builder finish - failed to update the road", 0) == 0)
                << m;
            const tRoadGeoEvalIn in{30, 1, 0, 1, 0};
            tRoadGeoEvalRes r;
            EXPECT_EQ(RoadGeoEval(h, nullptr, &in, &r), ROAD_ERR_NOT_VALID);
            continue;
        }
        ASSERT_EQ(RoadIsValid(road), 1) << n;
        EXPECT_EQ(RoadGetBBCount(road), 4 * 3) << n;
        for (int i = 0; i < 4; i++) {
            const tRoadGeoEvalIn in{300.0 * i + 60, 1, 0, 1, 0};
            tRoadGeoEvalRes r;
            EXPECT_EQ(RoadGeoEval(h, nullptr, &in, &r), 0) << n << " link " << i;
        }
    }
    EXPECT_GT(failed, 8); // the element arrays of the links and the grid at least
}

TEST(RoadLookUpGrid, SplitsOnlyWithAQuarterOnEachSide)
{
    const double cell[6] = {0, 0, -1, 64, 64, 1};
    std::vector<tRoadBBElem> elems(40);
    std::vector<tRoadBBElem *> list(41);
    auto grid = [&](int n) {
        for (int i = 0; i < n; i++) list[i] = &elems[i];
        return roadBBListCreateLookUpStruct(cell, n, list.data());
    };
    // Ten elements: a leaf whatever their layout.
    for (int i = 0; i < 40; i++) elems[i] = {{1.6 * i, 0, -1, 1.6 * i + 1, 64, 1}, ROAD_BB_OTHER, 0, 0, nullptr, 0, 0};
    tRoadLookUp *g = grid(10);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->kind, 2);
    roadBBListDelete(&g);
    EXPECT_EQ(g, nullptr);
    // Forty strips along x: split at the middle in x, never in y (no element lies above a line).
    g = grid(40);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->kind, 1);
    EXPECT_EQ(g->split[0], 32);
    EXPECT_EQ(g->split[1], 64);
    EXPECT_EQ(g->child[2], nullptr);
    const double onSplit[2] = {32, 10}, right[2] = {32.5, 10}, edge[2] = {0, 64}, outside[2] = {64 + 1e-12, 10};
    tRoadBBElem *const *a = roadBBListGetElements(g, cell, onSplit);
    ASSERT_NE(a, nullptr);
    int n = 0;
    for (tRoadBBElem *const *p = a; *p; p++) {
        n++;
        EXPECT_LT((*p)->box[0], 32);
    }
    EXPECT_GT(n, 0);
    for (tRoadBBElem *const *p = roadBBListGetElements(g, cell, right); p && *p; p++) EXPECT_GT((*p)->box[3], 32);
    EXPECT_NE(roadBBListGetElements(g, cell, edge), nullptr);
    EXPECT_EQ(roadBBListGetElements(g, cell, outside), nullptr);
    roadBBListDelete(&g);
    // Eleven elements over the whole cell: no split.
    for (int i = 0; i < 11; i++) elems[i] = {{0, 0, -1, 64, 64, 1}, ROAD_BB_OTHER, 0, 0, nullptr, 0, 0};
    g = grid(11);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->kind, 2);
    roadBBListDelete(&g);
}

// A leaf keeps, for the point search, its junction and link elements in list order with their
// x/y boxes beside them; route and other elements stay in its list only.
TEST(RoadLookUpGrid, ALeafHoldsItsJunctionAndLinkBoxesInListOrder)
{
    const double cell[6] = {0, 0, -1, 10, 10, 1};
    const int kinds[5] = {ROAD_BB_ROUTE, ROAD_BB_LINK, ROAD_BB_OTHER, ROAD_BB_JUNCTION, ROAD_BB_LINK};
    std::vector<tRoadBBElem> elems(5);
    std::vector<tRoadBBElem *> list(6);
    for (int i = 0; i < 5; i++) {
        elems[i] = {{1.0 * i, 2.0 * i, -1, 1.0 * i + 3, 2.0 * i + 1, 1}, kinds[i], 0, 0, nullptr, 0, 0};
        list[i] = &elems[i];
    }
    tRoadLookUp *g = roadBBListCreateLookUpStruct(cell, 5, list.data());
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->kind, 2);
    ASSERT_EQ(g->nCand, 3);
    const int want[3] = {1, 3, 4};
    for (int k = 0; k < 3; k++) {
        const tRoadBBCand &c = g->cand[k];
        EXPECT_EQ(c.elem, &elems[want[k]]);
        const double box[4] = {1.0 * want[k], 2.0 * want[k], 1.0 * want[k] + 3, 2.0 * want[k] + 1};
        for (int i = 0; i < 4; i++) EXPECT_EQ(c.box[i], box[i]) << k << " " << i;
    }
    const double xy[2] = {5, 5};
    tRoadBBElem *const *all = roadBBListGetElements(g, cell, xy);
    ASSERT_NE(all, nullptr);
    for (int i = 0; i < 5; i++) EXPECT_EQ(all[i], &elems[i]);
    EXPECT_EQ(all[5], nullptr);
    EXPECT_EQ(roadBBListGetLeaf(g, cell, xy), g);
    roadBBListDelete(&g);
}

// The descent through the grid's node array ends on the leaf the walk through its nodes ends
// on, for points on and beside the splits of a grid over 400 scattered boxes that leave a
// corner empty.
TEST(RoadLookUpGrid, TheNodeArrayDescendsToTheLeafOfTheNodes)
{
    const double cell[6] = {0, 0, -1, 1000, 1000, 1};
    std::vector<tRoadBBElem> elems(400);
    std::vector<tRoadBBElem *> list(401);
    for (int i = 0; i < 400; i++) {
        // Left of x = 450 or below y = 450: the quarter above and right of 500 stays empty.
        const double u = (i * 37) % 450, v = (i * 61) % 991, w = 5 + (i % 7) * 7, h = 4 + (i % 5) * 11;
        const double x = i % 2 ? u : 500 + v / 2, y = i % 2 ? v : u;
        elems[i] = {{x, y, -1, std::min(x + w, 1000.0), std::min(y + h, 1000.0), 1}, ROAD_BB_LINK, 0, 0, nullptr, 0, 0};
        list[i] = &elems[i];
    }
    tRoadLookUp *g = roadBBListCreateLookUpStruct(cell, 400, list.data());
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->kind, 1);
    ASSERT_NE(g->flat, nullptr);
    int leaves = 0, none = 0;
    for (double x = 0; x <= 1000; x += 3.7)
        for (double y = 0; y <= 1000; y += 4.1) {
            // Points on the root's split lines as well.
            const std::array<double, 2> points[3] = {{x, y}, {g->split[0], y}, {x, g->split[1]}};
            for (const std::array<double, 2> &q : points) {
                const double *p = q.data();
                const tRoadLookUp *walk = g;
                while (walk && walk->kind == 1) walk = walk->child[2 * (p[1] > walk->split[1]) + (p[0] > walk->split[0])];
                ASSERT_EQ(roadBBListGetLeaf(g, cell, p), walk) << p[0] << " " << p[1];
                leaves += walk != nullptr, none += walk == nullptr;
            }
        }
    EXPECT_GT(leaves, 1000);
    EXPECT_GT(none, 0);
    roadBBListDelete(&g);
}

TEST_F(RoadBuilderTest, RoadBoxHeightsAreClamped)
{
    straight(0, 12000, 50);
    finish();
    EXPECT_EQ(road->BBox[5], 9990);
    EXPECT_NEAR(road->SceneBBox[5], 12000 + 1 + 10, 1e-9);
}

TEST_F(RoadBuilderTest, CreatorAndDescription)
{
    EXPECT_EQ(RoadSetCreatorStr(road, ""), -1);
    EXPECT_EQ(RoadSetCreatorStr(nullptr, "x"), -1);
    EXPECT_EQ(RoadSetCreatorStr(road, "Vantorix"), 0);
    EXPECT_STREQ(road->Creator, "Vantorix");
    const char *none[] = {nullptr};
    EXPECT_EQ(RoadSetDescription(road, none), -1);
    const char *one[] = {"a test road", nullptr};
    EXPECT_EQ(RoadSetDescription(road, one), 0);
    char **got = nullptr;
    ASSERT_EQ(RoadGetDescription(road, &got), 0);
    EXPECT_STREQ(got[0], "a test road");
    EXPECT_EQ(got[1], nullptr);
    roadStrListFree(got);
    tRoadInst *other = RoadNew();
    EXPECT_EQ(RoadCopyDescription(road, other), 0);
    ASSERT_EQ(RoadGetDescription(other, &got), 0);
    roadStrListFree(got);
    tRoadInst *empty = RoadNew();
    EXPECT_EQ(RoadCopyDescription(empty, other), 0);
    EXPECT_EQ(RoadGetDescription(other, &got), -1);
    EXPECT_EQ(RoadCopyDescription(nullptr, other), -1);
    RoadDelete(other);
    RoadDelete(empty);
}

// A link's boxes and its reference line's, built as the finish builds them (border and centre
// points skipped where they lie on a linear stretch between two others), are the boxes of every
// sample, bit for bit, on the example roads (the 20 km straight of the flat test area, its step,
// curves, crossings, slopes) and on straights whose height, lane widths or direction change
// along them.
TEST_F(RoadBuilderTest, SkippedBorderSamplesLeaveTheBoxesAsSampled)
{
    straight(0, 0, 300, 20);
    const int widening = link(0, 100, 0, 0);
    segment(widening, RST_Straight, 400);
    section(widening, 0, {3.5}, {3.5});
    section(widening, 150, {3.5, 2}, {3.5});
    const int bent = link(0, 300, 0, 30);
    segment(bent, RST_Straight, 120);
    segment(bent, RST_TurnLeft, 50, 80);
    segment(bent, RST_Straight, 500);
    section(bent, 0, {3.5}, {3.5});
    // Banked: a constant camber over the first 200 m, then one that turns over.
    const int banked = straight(0, 0, 400);
    node(banked, ROAD_OT_CAMBER, 0, 0.04, RLR_Node0, RNI_Linear);
    node(banked, ROAD_OT_CAMBER, 200, 0.04, RLR_Node0, RNI_Linear);
    node(banked, ROAD_OT_CAMBER, 0, -0.03, RLR_Node1, RNI_Linear);
    finish();
    auto check = [](tRoadInst *r, const std::string &name) {
        int links = 0;
        for (int i = 0; i < r->LinkSlots.Cap; i++) {
            tRoadLinkRec *l = r->LinkSlots.Slot[i];
            if (!l || l->nBBox == 0) continue;
            links++;
            const auto *built = static_cast<const tRoadBBElem *>(l->bboxList);
            const std::vector<tRoadBBElem> fast(built, built + l->nBBox);
            double overall[6], lineOverall[6];
            std::memcpy(overall, l->bbox, sizeof overall);
            const tRoadRefLinePriv *line = l->lt ? l->lt->refLine : nullptr;
            std::vector<tRoadBBElem> lineFast;
            if (line) {
                lineFast.assign(line->bbElem, line->bbElem + line->nBBElem);
                std::memcpy(lineOverall, line->bbOverall, sizeof lineOverall);
            }
            ASSERT_EQ(roadBuildLinkBoxes(r, l, 1), 0);
            const auto *every = static_cast<const tRoadBBElem *>(l->bboxList);
            ASSERT_EQ(l->nBBox, int(fast.size())) << name << " link " << l->objId;
            for (int k = 0; k < l->nBBox; k++) {
                EXPECT_EQ(std::memcmp(fast[k].box, every[k].box, sizeof(tRoadBBox)), 0)
                    << name << " link " << l->objId << " piece " << k;
                EXPECT_EQ(fast[k].s0, every[k].s0);
                EXPECT_EQ(fast[k].s1, every[k].s1);
            }
            EXPECT_EQ(std::memcmp(overall, l->bbox, sizeof overall), 0) << name << " link " << l->objId;
            if (!line) continue;
            ASSERT_EQ(line->nBBElem, int(lineFast.size())) << name << " line of link " << l->objId;
            for (int k = 0; k < line->nBBElem; k++) {
                EXPECT_EQ(std::memcmp(lineFast[k].box, line->bbElem[k].box, sizeof(tRoadBBox)), 0)
                    << name << " line of link " << l->objId << " piece " << k;
                EXPECT_EQ(lineFast[k].s0, line->bbElem[k].s0);
                EXPECT_EQ(lineFast[k].s1, line->bbElem[k].s1);
            }
            EXPECT_EQ(std::memcmp(lineOverall, line->bbOverall, sizeof lineOverall), 0) << name;
        }
        EXPECT_GT(links, 0) << name;
    };
    check(road, "built");
    for (const char *file : {"Straight", "StraightStep", "Ring", "RingJunction", "Oval", "OvalLong", "Circle",
                             "DoubleLaneChange", "LearningArea", "RingAssets", "RingAuto", "RingLights",
                             "RingObjects", "RingRoutes"}) {
        tRoadInst *r = RoadNew();
        const std::string path = std::string(VTX_SOURCE_DIR "/examples/Project/Data/Road/") + file;
        ASSERT_EQ(RoadReadInfoFile(r, path.c_str()), 0) << path;
        ASSERT_EQ(RoadIsValid(r), 1) << path;
        check(r, file);
        RoadDelete(r);
    }
}

} // namespace
