// Splitting a link at s and joining the two parts again: a link of a straight, an arc and a
// straight with two lane sections, a widening lane, elevation and slope profiles, a lateral
// offset, markers, roadside objects and bumps. Every query of the road before the split is
// answered the same by the two parts, and by the link joined again from them.
#include "road/file/RoadSplit.h"

#include "road/network/RoadLateralOffset.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/core/RoadMaterial.h"
#include "road/core/RoadUpdate.h"
#include "road/eval/RoadBuilder.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadCustomPath.h"
#include "road/network/RoadDrvPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadPath.h"
#include "road/eval/RoadEval.h"
#include "road/network/RoadRoute.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/network/RoadUserPath.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/road/RoadEvalFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <utility>

namespace {

// One query of the surface at a point on the link (s, t), as the road answered it.
struct tSample {
    double s, t;
    double xy[2];
    double z;
    double mu;
    int onRoad;
    double widthL, widthR; // carriageway widths at s [m]
    double tBorder[2];     // left and right carriageway border t at s [m]
};

// A marker or roadside object: type and the point it is placed at.
struct tPlaced {
    int type;
    double x, y;
};

class RoadSplitTest : public RoadEvalTest {
  protected:
    int link = -1;
    double L = 0; // 40 + 100 pi / 6 + 20

    void SetUp() override
    {
        RoadEvalTest::SetUp();
        tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        link = RoadAddLink(road, &rec);
        tRoadSegment a = segmentOf(RST_Straight, 40), b = segmentOf(RST_TurnLeft, 100, 30),
                     c = segmentOf(RST_Straight, 20);
        ASSERT_GE(RoadAddSegment(road, link, &a, -1), 0);
        ASSERT_GE(RoadAddSegment(road, link, &b, -1), 0);
        ASSERT_GE(RoadAddSegment(road, link, &c, -1), 0);
        L = 60 + 100 * M_PI / 6;
        // Section 0: a 3.5 m lane left, a lane widening from 3 m to 4 m right; section at 60:
        // a lane of width nodes left, 3.5 m and 2 m right.
        tRoadLaneSection s0{0}, s1{60};
        const int ls0 = RoadAddLaneSection(road, link, &s0),
                  ls1 = RoadAddLaneSection(road, link, &s1);
        tRoadLane l35{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr},
            l34{3.0, 4.0, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        tRoadLane l2{2.0, 2.0, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road, ls0, 0, &l35, -1), 0);
        ASSERT_GE(RoadAddLane(road, ls0, 1, &l34, -1), 0);
        const int wide = RoadAddLane(road, ls1, 0, &l35, -1);
        ASSERT_GE(wide, 0);
        // Its width: 3.5 m, 4.5 m at 20 into the section (s 80), 3.5 m again 5 m before the end.
        tRoadNode1D w[3] = {{0, 3.5, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear},
                            {20, 4.5, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear},
                            {5, 3.5, ROAD_UNSET_VALUE, 0, 0, RLR_Node1, RNI_Linear}};
        for (tRoadNode1D &n : w) ASSERT_GE(RoadAddNode1D(road, wide, &n), 0) << lastMsg();
        ASSERT_GE(RoadAddLane(road, ls1, 1, &l35, -1), 0);
        ASSERT_GE(RoadAddLane(road, ls1, 1, &l2, -1), 0);
        // Elevation 1 m at 0, 3 m at 50, 2 m at the end, straight between; cross slope 2 %.
        node(link, ROAD_OT_ELEVATION, 0, 1, RLR_Node0, RNI_Linear);
        node(link, ROAD_OT_ELEVATION, 50, 3, RLR_Node0, RNI_Linear);
        node(link, ROAD_OT_ELEVATION, 0, 2, RLR_Node1, RNI_Linear);
        node(link, ROAD_OT_SLOPE, 0, 0.02, RLR_Node0, RNI_Constant);
        // Centre line 0 at the start, 0.5 m left from 80 m on.
        tRoadNode1D off[2] = {{0, 0, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear},
                              {80, 0.5, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Constant}};
        tRoadLateralOffset lo{2, off};
        ASSERT_GE(RoadAddLateralOffset(road, link, &lo), 0) << lastMsg();
        // Speed markers at 30, at 90 and 10 m before the end.
        for (auto [s, ref] : {std::pair{30.0, RLR_Node0}, {90.0, RLR_Node0}, {10.0, RLR_Node1}}) {
            tRoadMarker m{};
            m.DrvSpeed = {s, 0, 0, ref, ref, 0, 1, 50, nullptr, nullptr};
            ASSERT_GE(RoadAddMarker(road, link, ROAD_OT_MARKER_DRVSPEED, &m), 0) << lastMsg();
        }
        const int line = RoadGetLinkRefLineObjId(road, link);
        // A road marking from 10 m to 5 m before the end, a mount with a sign at 70.
        tRoadSensorObj mk{};
        mk.RoadMarking = {10,     5, -1, {0.12, 0, 0, 0}, 1, {RLR_Node0, RLR_Node1}, 100, 1, 0,
                          {0, 0}, 0, 0,  nullptr};
        ASSERT_GE(RoadAddSensorObject(road, line, ROAD_OT_ROADMARKING, &mk), 0) << lastMsg();
        tRoadSensorObj mount{};
        mount.Mount = {70, -6, 0, 3, 0, 0, 0, RLR_Node0, 100, 0};
        const int m = RoadAddSensorObject(road, line, ROAD_OT_MOUNT, &mount);
        ASSERT_GE(m, 0) << lastMsg();
        tRoadSensorObj sign{};
        sign.TrfSign.name = const_cast<char *>("Speed");
        sign.TrfSign.width = sign.TrfSign.height = 0.6;
        sign.TrfSign.orientation = 1;
        sign.TrfSign.latRef = 100;
        sign.TrfSign.heightOnMount = 2;
        sign.TrfSign.partWidth = sign.TrfSign.partHeight = 0.6;
        ASSERT_GE(RoadAddSensorObject(road, m, ROAD_OT_TRFSIGN, &sign), 0) << lastMsg();
        // A beam across the right lane at 20, a friction stripe from 40 to 80 on the left.
        tRoadBump beam{};
        beam.Beam = {20, -1.5, RLR_Node0, 100, 0, 0.1, 2.0, 0.5, 1.0, 0.5, 0, nullptr, 0};
        ASSERT_GE(RoadAddBump(road, line, ROAD_OT_BUMP_BEAM, &beam), 0) << lastMsg();
        tRoadBump fric{};
        fric.Friction = {40, 80, 0, RLR_Node0, RLR_Node0, 100, 0, 0.4, 3.0, nullptr, 0};
        ASSERT_GE(RoadAddBump(road, line, ROAD_OT_BUMP_FRICTION, &fric), 0) << lastMsg();
        finish();
    }

    // The samples along the stretch [s0, s1) of a link, whose s 0 lies at s0 of the original,
    // away from the cut.
    std::vector<tSample> samples(int id, double s0, double s1, double cut)
    {
        std::vector<tSample> out;
        tRoadLinkRec *l = roadLinkOf(road, id);
        tRoadEvalHdl h = handle(1 << RBT_Beam | 1 << RBT_Friction, 0x401);
        for (double s = 0.3; s < L; s += 2.9)
            for (double t : {-2.5, -1.0, 0.0, 1.0, 3.0}) {
                if (s < s0 || s >= s1 || std::fabs(s - cut) < 0.05) continue;
                tSample q{s, t, {0, 0}, 0, 0, 0, 0, 0, {0, 0}};
                double dir[2];
                EXPECT_EQ(roadLinkCalcXY(l, s - s0, t, q.xy, dir), 0);
                tRoadGeoEvalIn in{q.xy[0], q.xy[1], 10, 0, 0};
                tRoadGeoEvalExtRes r{};
                EXPECT_EQ(RoadGeoEvalExt(h, nullptr, &in, &r), 0) << s << " " << t;
                q.z = r.xyz[2], q.mu = r.muFric, q.onRoad = r.onRoad;
                q.widthL = RoadGetLinkWidth(road, id, s - s0, 0);
                q.widthR = RoadGetLinkWidth(road, id, s - s0, 1);
                RoadGetLinkBorderT(road, id, s - s0, ROAD_BORDER_LEFT, &q.tBorder[0]);
                RoadGetLinkBorderT(road, id, s - s0, ROAD_BORDER_RIGHT, &q.tBorder[1]);
                out.push_back(q);
            }
        return out;
    }
    // The markers and point objects (mounts, signs, the beam) of the road, by type and place.
    std::vector<tPlaced> placed(double *markingLength = nullptr)
    {
        if (markingLength) *markingLength = 0;
        std::vector<tPlaced> out;
        int *ids = nullptr;
        const int n = RoadGetAllChildObjIds(road, -1, &ids);
        std::vector<int> all(ids, ids + std::max(n, 0));
        free(ids);
        for (size_t i = 0; i < all.size(); i++) {
            int *c = nullptr;
            const int k = RoadGetAllChildObjIds(road, all[i], &c);
            for (int j = 0; j < k; j++) all.push_back(c[j]);
            free(c);
        }
        for (int id : all) {
            const int type = RoadGetObjectType(road, id);
            tRoadObjInfo info{};
            tRoadSensorObjPos pos{};
            if (type == ROAD_OT_ROADMARKING && markingLength) {
                const auto *h = static_cast<const tRoadSOHead *>(roadGetObjEntry(road, id)->Record);
                *markingLength += h->item.sEnd - h->item.s;
            }
            if ((roadObjTypeIsMarker(type) || type == ROAD_OT_BUMP0) &&
                RoadObjectGetInfo(road, id, &info) == 0)
                out.push_back({type, info.xyz[0], info.xyz[1]});
            if ((type == ROAD_OT_MOUNT || type == ROAD_OT_TRFSIGN) &&
                RoadSensorObjectGetPosition(road, id, &pos) == 0)
                out.push_back({type, pos.xyz[0], pos.xyz[1]});
        }
        std::sort(out.begin(), out.end(), [](const tPlaced &a, const tPlaced &b) {
            return a.type != b.type
                       ? a.type < b.type
                       : a.x < b.x - 1e-3 || (std::fabs(a.x - b.x) <= 1e-3 && a.y < b.y);
        });
        return out;
    }
    static void expectSame(const std::vector<tPlaced> &a, const std::vector<tPlaced> &b)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); i++) {
            EXPECT_EQ(a[i].type, b[i].type);
            EXPECT_NEAR(a[i].x, b[i].x, 1e-3);
            EXPECT_NEAR(a[i].y, b[i].y, 1e-3);
        }
    }
    static void expectSame(const std::vector<tSample> &a, const std::vector<tSample> &b)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); i++) {
            SCOPED_TRACE(testing::Message() << "s " << a[i].s << " t " << a[i].t);
            // A cut arc's support-point curve is fitted anew: within the curve's own fitting error.
            EXPECT_NEAR(a[i].xy[0], b[i].xy[0], 5e-4);
            EXPECT_NEAR(a[i].xy[1], b[i].xy[1], 5e-4);
            EXPECT_NEAR(a[i].z, b[i].z, 1e-6);
            EXPECT_NEAR(a[i].mu, b[i].mu, 1e-9);
            EXPECT_EQ(a[i].onRoad, b[i].onRoad);
            EXPECT_NEAR(a[i].widthL, b[i].widthL, 1e-6);
            EXPECT_NEAR(a[i].widthR, b[i].widthR, 1e-6);
            EXPECT_NEAR(a[i].tBorder[0], b[i].tBorder[0], 1e-6);
            EXPECT_NEAR(a[i].tBorder[1], b[i].tBorder[1], 1e-6);
        }
    }
    static std::vector<tSample> cat(std::vector<tSample> a, const std::vector<tSample> &b)
    {
        a.insert(a.end(), b.begin(), b.end());
        std::sort(a.begin(), a.end(), [](const tSample &p, const tSample &q) {
            return std::tie(p.s, p.t) < std::tie(q.s, q.t);
        });
        return a;
    }
};

class RoadSplitAt : public RoadSplitTest, public testing::WithParamInterface<double> {};

// The two parts answer every query as the link did, and so does the link joined from them.
TEST_P(RoadSplitAt, PartsAndJoinedLinkAnswerAsBefore)
{
    const double cut = GetParam();
    const std::vector<tSample> before = samples(link, 0, L, cut);
    double marking = 0;
    const std::vector<tPlaced> items = placed(&marking);
    ASSERT_FALSE(before.empty());
    ASSERT_EQ(items.size(), 6u); // three markers, the mount, its sign, the beam
    ASSERT_NEAR(RoadGetLinkWidth(road, link, 80, 0), 0.5 + 4.5, 1e-9); // offset and the width node
    EXPECT_NEAR(marking, L - 15, 1e-6);

    const int second = roadSplitLink(road, link, cut, 1);
    ASSERT_GE(second, 0) << lastMsg();
    finish();
    EXPECT_NEAR(RoadGetLinkLength(road, link), cut, 1e-9);
    EXPECT_NEAR(RoadGetLinkLength(road, second), L - cut, 1e-9);
    expectSame(before, cat(samples(link, 0, cut, cut), samples(second, cut, L, cut)));
    double cutMarking = 0;
    expectSame(items, placed(&cutMarking));
    EXPECT_NEAR(cutMarking, marking, 1e-6);

    // Joined again: the first part's end meets the second's start, no connect segment.
    ASSERT_EQ(RoadConnect(road, link, 1, second, 0), 0) << lastMsg();
    finish();
    EXPECT_FALSE(roadIsValidObjId(road, second));
    EXPECT_NEAR(RoadGetLinkLength(road, link), L, 1e-9);
    expectSame(before, samples(link, 0, L, cut));
    double joinedMarking = 0;
    expectSame(items, placed(&joinedMarking));
    EXPECT_NEAR(joinedMarking, marking, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Cuts, RoadSplitAt,
                         testing::Values(0.5, 20.0, 33.3, 40.0, 50.0, 60.0, 75.3, 80.0, 107.8,
                                         112.2),
                         [](const testing::TestParamInfo<double> &i) {
                             std::string n = "At" + testing::PrintToString(i.param);
                             for (char &ch : n)
                                 if (ch == '.') ch = '_';
                             return n;
                         });

} // namespace

namespace {

TEST_F(RoadSplitTest, CutsAtOrBeyondTheEndsAreRefusedAndChangeNothing)
{
    for (double s : {0.0, 5e-10, -1.0, L, L - 5e-10, L + 1}) {
        EXPECT_EQ(RoadSplitLink(road, link, s), -12) << s;
        EXPECT_EQ(lastMsg(), "Split link - s not in link range");
        EXPECT_EQ(lastCode(), -12);
    }
    EXPECT_EQ(RoadSplitLink(road, 999999, 10), ROAD_ERR_OBJID);
    EXPECT_LT(RoadSplitLink(road, RoadGetLinkRefLineObjId(road, link), 10), 0);
    EXPECT_EQ(RoadGetLinkCount(road), 1);
    EXPECT_NEAR(RoadGetLinkLength(road, link), L, 1e-12);
    // Through its reference line the link splits the same way.
    EXPECT_EQ(RoadSplitRefLine(road, RoadGetLinkRefLineObjId(road, link), L + 1), -12);
    EXPECT_EQ(RoadSplitRefLine(road, RoadGetLinkRefLineObjId(road, link), 30), 0) << lastMsg();
    EXPECT_EQ(RoadGetLinkCount(road), 2);
    EXPECT_NEAR(RoadGetLinkLength(road, link), 30, 1e-9);
}

// What a host's interrupt poll, asked while the road is being finished, got from splitting.
tRoadInst *pollRoad = nullptr;
int pollLink = -1, pollLine = -1, pollSplit = 1, pollSplitLine = 1;
int splitWhilePolled()
{
    if (pollSplit == 1) pollSplit = RoadSplitLink(pollRoad, pollLink, 30);
    if (pollSplitLine == 1) pollSplitLine = RoadSplitRefLine(pollRoad, pollLine, 30);
    return 0;
}

TEST_F(RoadSplitTest, ARoadBeingFinishedIsNotSplit)
{
    pollRoad = road, pollLink = link, pollLine = RoadGetLinkRefLineObjId(road, link);
    pollSplit = pollSplitLine = 1;
    RoadSetInvalid(road);
    RoadSetInterruptPoll(splitWhilePolled);
    RoadBuilderFinish(road);
    RoadSetInterruptPoll(nullptr);
    EXPECT_EQ(pollSplit, -6);
    EXPECT_EQ(pollSplitLine, -6);
    EXPECT_EQ(RoadGetLinkCount(road), 1);
    EXPECT_NEAR(RoadGetLinkLength(road, link), L, 1e-12);
    // Once finished it splits.
    EXPECT_EQ(RoadSplitLink(road, link, 30), 0) << lastMsg();
    EXPECT_EQ(RoadGetLinkCount(road), 2);
}

// A straight link of 100 m along x with a 3.5 m lane a side, for the items across a cut.
class RoadCutTest : public RoadEvalTest {
  protected:
    int link = -1, line = -1;
    void SetUp() override
    {
        RoadEvalTest::SetUp();
        link = straightLink(100);
        section(link, 0, {3.5}, {3.5});
        line = RoadGetLinkRefLineObjId(road, link);
    }
    const tRoadSOHead *head(int id)
    {
        return static_cast<const tRoadSOHead *>(roadGetObjEntry(road, id)->Record);
    }
    // The ids of the sensor objects of a type on a line, in s order.
    std::vector<int> objectsOn(int lineId, int type)
    {
        std::vector<int> out;
        const tRoadRefLinePriv *l = roadRefLineGet(road, lineId);
        if (!l || !l->itemLists) return out;
        const tRoadItemList &items = l->itemLists[roadSensorObjItemList(type)];
        for (int i = 0; i < items.nItems; i++) out.push_back(items.Item[i]->ObjId);
        return out;
    }
    int split(double s)
    {
        const int second = roadSplitLink(road, link, s, 1);
        EXPECT_GE(second, 0) << lastMsg();
        EXPECT_EQ(roadUpdate(road, 20), 0) << lastMsg();
        return second;
    }
};

TEST_F(RoadCutTest, AMarkingAcrossTheCutEndsThereAndGoesOnFromTheNewStart)
{
    tRoadSensorObj mk{};
    mk.RoadMarking = {10,     30, -1, {0.12, 0, 0, 0}, 1, {RLR_Node0, RLR_Node0}, 100, 1, 0,
                      {0, 0}, 0,  0,  nullptr};
    const int id = RoadAddSensorObject(road, line, ROAD_OT_ROADMARKING, &mk);
    ASSERT_GE(id, 0) << lastMsg();
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const int second = split(20);
    const tRoadSOHead *old = head(id);
    EXPECT_NEAR(old->sGiven[0], 10, 1e-12);
    EXPECT_EQ(old->lonRef[1], RLR_Node1);
    EXPECT_NEAR(old->sGiven[1], 0, 1e-12);
    EXPECT_NEAR(old->item.s, 10, 1e-6);
    EXPECT_NEAR(old->item.sEnd, 20, 1e-6);
    const std::vector<int> copies =
        objectsOn(RoadGetLinkRefLineObjId(road, second), ROAD_OT_ROADMARKING);
    ASSERT_EQ(copies.size(), 1u);
    const tRoadSOHead *c = head(copies[0]);
    EXPECT_EQ(c->lonRef[0], RLR_Node0);
    EXPECT_NEAR(c->sGiven[0], 0, 1e-12);
    EXPECT_NEAR(c->item.s, 0, 1e-6);
    EXPECT_NEAR(c->item.sEnd, 10, 1e-6);
}

TEST_F(RoadCutTest, AMountAtTheCutGoesWithItsSignOneJustBeforeStays)
{
    int mounts[2];
    const double at[2] = {60, 60 - 1e-6};
    for (int k = 0; k < 2; k++) {
        tRoadSensorObj m{};
        m.Mount = {at[k], -5.0 - k, 0, 3, 0, 0, 0, RLR_Node0, 100, 0};
        mounts[k] = RoadAddSensorObject(road, line, ROAD_OT_MOUNT, &m);
        tRoadSensorObj sign{};
        sign.TrfSign.name = const_cast<char *>("Stop");
        sign.TrfSign.width = sign.TrfSign.height = sign.TrfSign.partWidth =
            sign.TrfSign.partHeight = 0.6;
        sign.TrfSign.orientation = 1;
        sign.TrfSign.latRef = 100;
        ASSERT_GE(RoadAddSensorObject(road, mounts[k], ROAD_OT_TRFSIGN, &sign), 0) << lastMsg();
    }
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const int second = split(60);
    EXPECT_FALSE(roadIsValidObjId(road, mounts[0]));
    ASSERT_TRUE(roadIsValidObjId(road, mounts[1]));
    EXPECT_NEAR(head(mounts[1])->item.s, 60 - 1e-6, 1e-9);
    const std::vector<int> moved = objectsOn(RoadGetLinkRefLineObjId(road, second), ROAD_OT_MOUNT);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_NEAR(head(moved[0])->item.s, 0, 1e-6);
    int *signs = nullptr;
    EXPECT_EQ(RoadGetTrfSignObjIds(road, moved[0], &signs), 1);
    free(signs);
    EXPECT_EQ(RoadGetTrfSignObjIds(road, mounts[1], &signs), 1);
    free(signs);
}

// Lateral-offset nodes of a link of 100 m split at 60: at 40 from the start it stays; at 70
// it goes to the new link at 10; 5 from the end it goes unchanged; 50 from the end it stays,
// then 10 from the new end.
TEST_F(RoadCutTest, LateralOffsetNodesStayOrGoByWhereTheyLie)
{
    tRoadNode1D n[4] = {{40, 0.1, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear},
                        {70, 0.2, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear},
                        {5, 0.3, ROAD_UNSET_VALUE, 0, 0, RLR_Node1, RNI_Linear},
                        {50, 0.4, ROAD_UNSET_VALUE, 0, 0, RLR_Node1, RNI_Linear}};
    tRoadLateralOffset lo{4, n};
    ASSERT_GE(RoadAddLateralOffset(road, link, &lo), 0) << lastMsg();
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const int second = split(60);
    const auto nodes = [&](int id) {
        tRoadLateralOffset got{};
        EXPECT_EQ(RoadGetLateralOffset(road, RoadGetLateralOffsetObjId(road, id), &got), 0);
        std::vector<tRoadNode1D> v(got.nodes, got.nodes + got.count);
        free(got.nodes);
        return v;
    };
    const auto has = [](const std::vector<tRoadNode1D> &v, double s, int ref, double value) {
        for (const tRoadNode1D &x : v)
            if (std::fabs(x.s - s) < 1e-9 && x.lonRef == ref && std::fabs(x.value - value) < 1e-9)
                return true;
        return false;
    };
    const std::vector<tRoadNode1D> a = nodes(link), b = nodes(second);
    EXPECT_TRUE(has(a, 40, RLR_Node0, 0.1));
    EXPECT_TRUE(has(a, 10, RLR_Node1, 0.4));
    EXPECT_TRUE(has(b, 10, RLR_Node0, 0.2));
    EXPECT_TRUE(has(b, 5, RLR_Node1, 0.3));
    // The offset at the cut, 0.4 + (0.2 - 0.4) (60 - 50) / 20 = 0.3, ends the one and begins the
    // other.
    EXPECT_TRUE(has(a, 0, RLR_Node1, 0.3));
    EXPECT_TRUE(has(b, 0, RLR_Node0, 0.3));
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(b.size(), 3u);
}

// A user's cubic height piece cut in its middle keeps its shape on both sides: z = 1 + 0.1 s
// + 0.01 s^2 - 1e-4 s^3 over the whole link (a cut node of kind 0 would continue it straight).
TEST_F(RoadCutTest, ACubicElevationKeepsItsShapeAcrossTheCut)
{
    tRoadNode1D n{0, 1, 0.1, 0.01, -1e-4, RLR_Node0, RNI_Cubic};
    const tRoadZProfile zp{1, &n, 1, 0};
    ASSERT_EQ(RoadSetZProfile(road, RoadGetZProfileObjId(road, link, ROAD_OT_ELEVATION), &zp), 0)
        << lastMsg();
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const auto z = [](double s) { return 1 + 0.1 * s + 0.01 * s * s - 1e-4 * s * s * s; };
    double got = 0;
    ASSERT_EQ(roadLinkCalcZ(roadLinkOf(road, link), 30, 0, &got, nullptr, nullptr), 0);
    ASSERT_NEAR(got, z(30), 1e-9);
    const int second = split(37);
    for (double s : {0.0, 10.0, 36.9}) {
        ASSERT_EQ(roadLinkCalcZ(roadLinkOf(road, link), s, 0, &got, nullptr, nullptr), 0);
        EXPECT_NEAR(got, z(s), 1e-9) << s;
    }
    for (double s : {37.0, 50.0, 80.0, 99.0}) {
        ASSERT_EQ(roadLinkCalcZ(roadLinkOf(road, second), s - 37, 0, &got, nullptr, nullptr), 0);
        EXPECT_NEAR(got, z(s), 1e-9) << s;
    }
}

// Heights relative to the line's start: the new link starts at the height of the cut, so its
// nodes are measured from there. 5 m at the start, 5 + 2 at 50, 5 + 1 at the end, straight between.
TEST_F(RoadCutTest, ARelativeElevationIsMeasuredFromEachPartsStart)
{
    RoadDeleteLink(road, link);
    link = straightLink(100, 5, 5);
    section(link, 0, {3.5}, {3.5});
    tRoadNode1D n[3] = {{0, 0, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear},
                        {50, 2, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear},
                        {0, 1, ROAD_UNSET_VALUE, 0, 0, RLR_Node1, RNI_Linear}};
    const tRoadZProfile zp{3, n, 0, 0};
    ASSERT_EQ(RoadSetZProfile(road, RoadGetZProfileObjId(road, link, ROAD_OT_ELEVATION), &zp), 0)
        << lastMsg();
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const auto z = [](double s) { return s < 50 ? 5 + 2 * s / 50 : 7 - (s - 50) / 50; };
    double got = 0;
    ASSERT_EQ(roadLinkCalcZ(roadLinkOf(road, link), 75, 0, &got, nullptr, nullptr), 0);
    ASSERT_NEAR(got, z(75), 1e-9);
    const int second = split(30);
    for (double s : {0.0, 10.0, 29.9}) {
        ASSERT_EQ(roadLinkCalcZ(roadLinkOf(road, link), s, 0, &got, nullptr, nullptr), 0);
        EXPECT_NEAR(got, z(s), 1e-9) << s;
    }
    for (double s : {30.0, 50.0, 75.0, 100.0}) {
        ASSERT_EQ(roadLinkCalcZ(roadLinkOf(road, second), s - 30, 0, &got, nullptr, nullptr), 0);
        EXPECT_NEAR(got, z(s), 1e-9) << s;
    }
}

// A lane section that begins at the cut goes with the new link whole; the old link keeps its
// sections before the cut, none of them of length 0.
TEST_F(RoadCutTest, ASectionBeginningAtTheCutGoesWhole)
{
    section(link, 60, {3.0}, {3.0});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const int second = split(60);
    EXPECT_EQ(RoadGetLaneSectionObjId(road, link, 59) >= 0, true);
    int *ids = nullptr;
    EXPECT_EQ(RoadGetLaneSectionObjIds(road, link, &ids), 1);
    free(ids);
    EXPECT_EQ(RoadGetLaneSectionObjIds(road, second, &ids), 1);
    free(ids);
    EXPECT_NEAR(RoadGetLinkWidth(road, link, 59, 0), 3.5, 1e-9);
    EXPECT_NEAR(RoadGetLinkWidth(road, second, 1, 0), 3.0, 1e-9);
}

// A point-list segment is not cut within 5 mm of the link's ends; a straight one is.
TEST_F(RoadCutTest, APointListIsNotCutNextToTheLinkEnds)
{
    tRoadLink rec{{0, 0, 0}, {50, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
    const int pl = RoadAddLink(road, &rec);
    tRoadSegment seg{};
    seg.kind = RST_PointList;
    seg.p[0] = 1, seg.p[2] = 1, seg.p[4] = 5;
    const int sid = RoadAddSegment(road, pl, &seg, -1);
    const tRoadSupportPoint2D end{50, 0, 0, 0, RLR_Node0, 100, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE};
    ASSERT_GE(RoadAddSupportPoint2D(road, sid, &end, -1, -1), 0) << lastMsg();
    section(pl, 0, {3.5}, {3.5});
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    ASSERT_NEAR(RoadGetLinkLength(road, pl), 50, 1e-6);
    EXPECT_EQ(RoadSplitLink(road, pl, 0.004), -12);
    EXPECT_EQ(lastMsg(), "Split link - intersection point too close to link start");
    EXPECT_EQ(RoadSplitLink(road, pl, 50 - 0.004), -12);
    EXPECT_EQ(lastMsg(), "Split link - intersection point too close to link end");
    EXPECT_EQ(RoadSplitLink(road, link, 0.004), 0) << lastMsg();
    EXPECT_NEAR(RoadGetLinkLength(road, link), 0.004, 1e-9);
}

} // namespace

namespace {

// A left curb from 60 to 80 whose top widens from 1 m to 1.5 m and whose inner height rises from
// 0.10 to 0.18 over its first 10 m, split at 65: the part before keeps [60, 65], the new link's
// copy runs [0, 15], both with the widths and heights the curb had there.
TEST_F(RoadCutTest, ACurbAcrossTheCutKeepsItsProfiles)
{
    tRoadBump r{};
    r.RaisedProfile = tRoadBumpRaisedProfile{60, 80, 0,   RLR_Node0, RLR_Node0, 1, 0, 0,      0,
                                             0,  0,  0.3, 0.15,      nullptr,   0, 0, nullptr};
    const int id = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r);
    ASSERT_GE(id, 0) << lastMsg();
    const std::vector<std::array<double, 2>> points[3] = {
        {{0, 1.0}, {20, 1.5}}, {{0, 0.10}, {10, 0.18}, {20, 0.14}}, {{0, 0.2}, {20, 0.25}}};
    for (int slot = 0; slot < 3; slot++) {
        tRoadSupportPoint1DProfile pr{0};
        const int p = RoadAddSupportPoint1DProfile(road, id, slot, &pr);
        ASSERT_GE(p, 0) << lastMsg();
        for (const auto &q : points[slot]) {
            const bool end = q[0] == 20;
            tRoadSupportPoint1D pt{
                end ? 0 : q[0],  end ? RLR_Node1 : RLR_Node0, q[1], ROAD_UNSET_VALUE, 0, 0,
                ROAD_SP1D_LINEAR};
            ASSERT_GE(RoadAddSupportPoint1D(road, p, &pt, -1), 0) << lastMsg();
        }
    }
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const auto width = [](double u) { return 1 + 0.025 * u; };
    const auto inner = [](double u) { return u < 10 ? 0.10 + 0.008 * u : 0.18 - 0.004 * (u - 10); };
    const int second = split(65);
    const tRoadBumpObj *old = roadBumpOf(roadGetObjEntry(road, id));
    ASSERT_NE(old, nullptr);
    EXPECT_NEAR(old->item.s, 60, 1e-6);
    EXPECT_NEAR(old->item.sEnd, 65, 1e-6);
    const tRoadRefLinePriv *nl = roadRefLineGet(road, RoadGetLinkRefLineObjId(road, second));
    ASSERT_EQ(nl->itemLists[ROAD_RL_ITEMS_BUMPS].nItems, 1);
    const tRoadBumpObj *copy =
        roadBumpOf(roadGetObjEntry(road, nl->itemLists[ROAD_RL_ITEMS_BUMPS].Item[0]->ObjId));
    ASSERT_NE(copy, nullptr);
    EXPECT_NEAR(copy->item.s, 0, 1e-6);
    EXPECT_NEAR(copy->item.sEnd, 15, 1e-6);
    double w = 0, h = 0;
    for (double u : {0.0, 2.5, 4.9}) {
        ASSERT_GE(roadRaisedProfileGetWidth(road, old, u, &w, nullptr), 0) << u;
        EXPECT_NEAR(w, width(u), 1e-6) << u;
        ASSERT_GE(roadRaisedProfileGetHeight(road, old, u, 0, &h, nullptr), 0) << u;
        EXPECT_NEAR(h, inner(u), 1e-6) << u;
    }
    for (double u : {5.0, 8.0, 10.0, 14.0, 19.9}) {
        ASSERT_GE(roadRaisedProfileGetWidth(road, copy, u - 5, &w, nullptr), 0) << u;
        EXPECT_NEAR(w, width(u), 1e-6) << u;
        ASSERT_GE(roadRaisedProfileGetHeight(road, copy, u - 5, 0, &h, nullptr), 0) << u;
        EXPECT_NEAR(h, inner(u), 1e-6) << u;
    }
}

// User paths: one before the cut stays, one across it is cut there (the part beyond going to
// the new link), one beyond it moves to the new link with its nodes measured from there.
TEST_F(RoadCutTest, UserPathsStayAreCutOrMoveByWhereTheyLie)
{
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const auto user = [&](double s0, double s1, int ref1) {
        const tRoadUserPath up{1, -1, -1, -1, -1, 1};
        const int id = RoadAddUserPath(road, link, &up);
        const tRoadPathSTNode a{s0, -1.75, ROAD_UNSET_VALUE, RLR_Node0, link},
            b{s1, -1.75, ROAD_UNSET_VALUE, ref1, link};
        EXPECT_GE(RoadAddPathSTNode(road, id, &a), 0) << lastMsg();
        EXPECT_GE(RoadAddPathSTNode(road, id, &b), 0) << lastMsg();
        return id;
    };
    const int before = user(10, 30, RLR_Node0), across = user(40, 70, RLR_Node0),
              beyond = user(70, 5, RLR_Node1);
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const int second = split(60);
    (void)beyond; // its id may be taken again by the copies
    const auto paths = [&](int id) {
        std::vector<int> out;
        const tRoadLaneTopology *lt = roadLinkOf(road, id)->lt;
        for (int i = 0; i < lt->nUserPaths; i++)
            if (lt->userPaths[i]) out.push_back(*static_cast<const int *>(lt->userPaths[i]));
        return out;
    };
    EXPECT_EQ(paths(link), (std::vector<int>{before, across}));
    // The part of the path across the cut before it: from 40 to 60.
    EXPECT_NEAR(RoadGetRoadPathByObjId(road, across)->posEnd[0], 60, 1e-6);
    EXPECT_NEAR(RoadGetRoadPathByObjId(road, across)->lengthRef, 20, 1e-6);
    ASSERT_EQ(paths(second).size(), 2u);
    // On the new link: the rest of the path across the cut, from 60 to 70, and the path beyond
    // it, from 70 to 95 on the old link and so from 10 to 35 on the new one, the same points in
    // x/y.
    std::vector<const tRoadPath *> moved;
    for (int id : paths(second)) moved.push_back(RoadGetRoadPathByObjId(road, id));
    ASSERT_NE(moved[0], nullptr);
    ASSERT_NE(moved[1], nullptr);
    std::sort(moved.begin(), moved.end(),
              [](const tRoadPath *a, const tRoadPath *b) { return a->posStart[0] < b->posStart[0]; });
    const double ends[2][2] = {{60, 70}, {70, 95}};
    for (int k = 0; k < 2; k++) {
        EXPECT_NEAR(moved[size_t(k)]->posStart[0], ends[k][0], 1e-6) << k;
        EXPECT_NEAR(moved[size_t(k)]->posEnd[0], ends[k][1], 1e-6) << k;
        EXPECT_NEAR(moved[size_t(k)]->posStart[1], -1.75, 1e-6) << k;
        EXPECT_NEAR(moved[size_t(k)]->lengthRef, ends[k][1] - ends[k][0], 1e-6) << k;
    }
}

// The end connection: with moveEnd the arm goes to the new link's end node; without it stays at
// the old end, its length on the link cut back by what was cut off.
TEST(RoadSplitJunction, TheArmAtTheEndMovesWithTheEndOrStays)
{
    for (int moveEnd : {1, 0}) {
        tTestRoad t;
        int junc = -1;
        ASSERT_GE(t.planeCrossingRoute(&junc), 0);
        int *ids = nullptr;
        const int n = RoadGetLinkObjIds(t.road, &ids);
        std::vector<int> links(ids, ids + n);
        free(ids);
        const int west = links[0]; // from (-60, 0) to (-10, 0), its end at the crossing
        tRoadLinkInfo before{};
        ASSERT_EQ(RoadGetLinkInfo(t.road, west, &before), 0);
        ASSERT_GE(before.ArmId[1], 0);
        const double lengthOnLink = roadJunctionArmOf(t.road, before.ArmId[1])->lengthOnLink;
        const double endNodeS = roadLinkOf(t.road, west)->node[1].s;
        const int second = roadSplitLink(t.road, west, 20, moveEnd);
        ASSERT_GE(second, 0) << moveEnd;
        tRoadLinkInfo a{}, b{};
        ASSERT_EQ(RoadGetLinkInfo(t.road, west, &a), 0);
        ASSERT_EQ(RoadGetLinkInfo(t.road, second, &b), 0);
        if (moveEnd) {
            EXPECT_EQ(b.ArmId[1], before.ArmId[1]);
            EXPECT_EQ(a.ArmId[1], -1);
            EXPECT_NEAR(roadJunctionArmOf(t.road, before.ArmId[1])->lengthOnLink, lengthOnLink,
                        1e-9);
        } else {
            EXPECT_EQ(a.ArmId[1], before.ArmId[1]);
            EXPECT_EQ(b.ArmId[1], -1);
            EXPECT_NEAR(roadJunctionArmOf(t.road, before.ArmId[1])->lengthOnLink,
                        lengthOnLink - std::min(50.0 - 20, 50.0 - endNodeS), 1e-9);
        }
    }
}

} // namespace

namespace {

// Lane changes between the two right lanes of a link of 100 m cut at 60: the one from 10 to 40
// (its end given 60 m before the outer lane's end) stays, its end now 20 m before the shortened
// lane's end; the one from 70 to 90 (its end 10 m before the end) goes to the new link, from 10
// to 30 there. Joined again, both lie where they were.
TEST_F(RoadCutTest, LaneChangesStayOrGoAndComeBackWhenJoined)
{
    RoadDeleteLink(road, link);
    link = straightLink(100);
    const int ls = section(link, 0, {3.5}, {3.5, 3.5});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const int inner = lanePathOfLS(ls, 1, 0), outer = lanePathOfLS(ls, 1, 1);
    tRoadConPath c1{10, 60, 1.0, -1, -1, -1, -1, 0, 1, inner, outer, 0},
        c2{70, 10, 1.0, -1, -1, -1, -1, 0, 1, inner, outer, 0};
    const int kept = RoadAddConPath(road, link, &c1), moved = RoadAddConPath(road, link, &c2);
    ASSERT_GE(kept, 0) << lastMsg();
    ASSERT_GE(moved, 0) << lastMsg();
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const auto range = [&](int id) {
        const tRoadPathPriv *p = roadPathPrivOf(road, id);
        return std::pair{p->sRefStart, p->sRefEnd};
    };
    const auto conPaths = [&](int id) {
        std::vector<int> out;
        const tRoadLaneTopology *lt = roadLinkOf(road, id)->lt;
        for (int i = 0; i < lt->nConPaths; i++)
            if (lt->conPaths[i]) out.push_back(*static_cast<const int *>(lt->conPaths[i]));
        return out;
    };
    const int second = split(60);
    ASSERT_EQ(conPaths(link).size(), 1u);
    EXPECT_NEAR(range(conPaths(link)[0]).first, 10, 1e-9);
    EXPECT_NEAR(range(conPaths(link)[0]).second, 40, 1e-9);
    tRoadConPath got{};
    ASSERT_EQ(RoadGetConPath(road, conPaths(link)[0], &got), 0);
    EXPECT_NEAR(got.sEnd, 20, 1e-9);
    ASSERT_EQ(conPaths(second).size(), 1u);
    EXPECT_NEAR(range(conPaths(second)[0]).first, 10, 1e-9);
    EXPECT_NEAR(range(conPaths(second)[0]).second, 30, 1e-9);

    ASSERT_EQ(RoadConnect(road, link, 1, second, 0), 0) << lastMsg();
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    std::vector<std::pair<double, double>> joined;
    for (int id : conPaths(link)) joined.push_back(range(id));
    std::sort(joined.begin(), joined.end());
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_NEAR(joined[0].first, 10, 1e-9);
    EXPECT_NEAR(joined[0].second, 40, 1e-9);
    EXPECT_NEAR(joined[1].first, 70, 1e-9);
    EXPECT_NEAR(joined[1].second, 90, 1e-9);
}

} // namespace

namespace {

// A geometry object repeated every 5 m from 2 to 18, cut at 11: the copy begins at its first
// repetition beyond the cut, 1 m into the new line (the one at 12); one from 2 to 9 has no
// repetition beyond a cut at 8 and only ends there.
TEST_F(RoadCutTest, ARepeatedObjectIsCopiedFromItsFirstRepetitionBeyondTheCut)
{
    for (auto [s1, cut, copied] : {std::tuple{18.0, 11.0, true}, {9.0, 8.0, false}}) {
        RoadDeleteLink(road, link);
        link = straightLink(100);
        section(link, 0, {3.5}, {3.5});
        line = RoadGetLinkRefLineObjId(road, link);
        tRoadSensorObj geo{};
        geo.Geometry = tRoadSOGeometry{2,         s1,
                                       6,         5,
                                       0,         {1, 1, 1},
                                       0,         0,
                                       0,         0,
                                       0,         {},
                                       {},        RLR_Node0,
                                       RLR_Node0, ROAD_LATREF_REFLINE,
                                       0,         const_cast<char *>("Kiosk.obj"),
                                       nullptr};
        const int id = RoadAddSensorObject(road, line, ROAD_OT_GEOMETRY, &geo);
        ASSERT_GE(id, 0) << lastMsg();
        ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
        const int second = split(cut);
        EXPECT_NEAR(head(id)->item.s, 2, 1e-6);
        EXPECT_NEAR(head(id)->item.sEnd, cut, 1e-6);
        const std::vector<int> copies =
            objectsOn(RoadGetLinkRefLineObjId(road, second), ROAD_OT_GEOMETRY);
        ASSERT_EQ(copies.size(), copied ? 1u : 0u) << s1;
        if (!copied) continue;
        EXPECT_NEAR(head(copies[0])->item.s, 1, 1e-6);
        EXPECT_NEAR(head(copies[0])->item.sEnd, s1 - cut, 1e-6);
    }
}

} // namespace

namespace {

// Stop markers on the lane paths of a link of 100 m cut at 60: on the right lane (along s) 70 m
// from its start and 50 m before its end; on the left lane (against s) 10 m from its start (at
// s 90). Each marks the same place afterwards, and again when the parts are joined.
TEST_F(RoadCutTest, MarkersOnLanePathsMarkTheSamePlaces)
{
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const int right = lanePathOfSection(link, 0, 1), left = lanePathOfSection(link, 0, 0);
    const auto stop = [&](int path, double s, int ref) {
        tRoadMarker m{};
        m.DrvStop = {s, 0, ref, 100, 1, 0, -1, 0, nullptr};
        const int id = RoadAddMarker(road, path, ROAD_OT_MARKER_DRVSTOP, &m);
        EXPECT_GE(id, 0) << lastMsg();
        return id;
    };
    stop(right, 70, RLR_Node0);
    stop(right, 50, RLR_Node1);
    stop(left, 10, RLR_Node0);
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const auto places = [&]() {
        std::vector<double> xs;
        int *ids = nullptr;
        const int n = RoadGetAllChildObjIds(road, -1, &ids);
        std::vector<int> all(ids, ids + std::max(n, 0));
        free(ids);
        for (size_t i = 0; i < all.size(); i++) {
            int *c = nullptr;
            const int k = RoadGetAllChildObjIds(road, all[i], &c);
            for (int j = 0; j < k; j++) all.push_back(c[j]);
            free(c);
        }
        for (int id : all) {
            tRoadMarkerInfo info{};
            if (RoadGetObjectType(road, id) == ROAD_OT_MARKER_DRVSTOP &&
                RoadGetMarkerByMarkerObjId(road, id, &info) == 0)
                xs.push_back(info.x);
        }
        std::sort(xs.begin(), xs.end());
        return xs;
    };
    const std::vector<double> before = places();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_NEAR(before[0], 50, 1e-6);
    EXPECT_NEAR(before[1], 70, 1e-6);
    EXPECT_NEAR(before[2], 90, 1e-6);
    const int second = split(60);
    const std::vector<double> cut = places();
    ASSERT_EQ(cut.size(), 3u);
    for (size_t i = 0; i < 3; i++) EXPECT_NEAR(cut[i], before[i], 1e-6) << i;
    ASSERT_EQ(RoadConnect(road, link, 1, second, 0), 0) << lastMsg();
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const std::vector<double> joined = places();
    ASSERT_EQ(joined.size(), 3u);
    for (size_t i = 0; i < 3; i++) EXPECT_NEAR(joined[i], before[i], 1e-6) << i;
}

} // namespace

namespace {

// A free raised profile (an island outlined from s 30 to 40) wholly before the cut stays as it
// is: its given positions and its range do not move to the cut.
TEST_F(RoadCutTest, AnIslandBeforeTheCutStaysAsItIs)
{
    const double points[4] = {30, 1, 40, 1};
    tRoadBump r{};
    r.RaisedProfile = tRoadBumpRaisedProfile{
        0,   0,    0,       RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE,         0, 0, 0, 0, 0,
        0.3, 0.15, nullptr, 2,         1,         const_cast<double *>(points)};
    const int id = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r);
    ASSERT_GE(id, 0) << lastMsg();
    for (int slot = 0; slot < 3; slot++) {
        tRoadSupportPoint1DProfile pr{0};
        const int p = RoadAddSupportPoint1DProfile(road, id, slot, &pr);
        ASSERT_GE(p, 0);
        for (int end : {RLR_Node0, RLR_Node1}) {
            tRoadSupportPoint1D pt{0, end, slot == 0 ? 1.0 : 0.12, ROAD_UNSET_VALUE,
                                   0, 0,   ROAD_SP1D_LINEAR};
            ASSERT_GE(RoadAddSupportPoint1D(road, p, &pt, -1), 0);
        }
    }
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const tRoadBumpObj *b = roadBumpOf(roadGetObjEntry(road, id));
    const double s0 = b->item.s, s1 = b->item.sEnd;
    ASSERT_LT(s1, 45);
    split(60);
    b = roadBumpOf(roadGetObjEntry(road, id));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->lonRef1, RLR_Node0);
    EXPECT_NEAR(b->s1, 0, 1e-12);
    EXPECT_NEAR(b->item.s, s0, 1e-9);
    EXPECT_NEAR(b->item.sEnd, s1, 1e-9);
}

} // namespace

namespace {

// A curb whose top width is the user's cubic 1 + 0.02 u + 0.001 u^2 along it (from s 60 to 80),
// cut at 65: both parts keep that width (the cut points carry its coefficients about the cut).
TEST_F(RoadCutTest, ACurbOfACubicWidthKeepsItAcrossTheCut)
{
    tRoadBump r{};
    r.RaisedProfile = tRoadBumpRaisedProfile{60, 80, 0,   RLR_Node0, RLR_Node0, 1, 0, 0,      0,
                                             0,  0,  0.3, 0.15,      nullptr,   0, 0, nullptr};
    const int id = RoadAddBump(road, line, ROAD_OT_BUMP_RAISEDPROFILE, &r);
    ASSERT_GE(id, 0) << lastMsg();
    const auto width = [](double u) { return 1 + 0.02 * u + 0.001 * u * u; };
    for (int slot = 0; slot < 3; slot++) {
        tRoadSupportPoint1DProfile pr{0};
        const int p = RoadAddSupportPoint1DProfile(road, id, slot, &pr);
        ASSERT_GE(p, 0) << lastMsg();
        const tRoadSupportPoint1D a =
            slot == 0
                ? tRoadSupportPoint1D{0, RLR_Node0, 1, 0.02, 0.001, 0, ROAD_SP1D_POLYNOM}
                : tRoadSupportPoint1D{0, RLR_Node0, 0.12, ROAD_UNSET_VALUE, 0, 0, ROAD_SP1D_LINEAR};
        const tRoadSupportPoint1D e{
            0, RLR_Node1, slot == 0 ? width(20) : 0.12, ROAD_UNSET_VALUE, 0, 0, ROAD_SP1D_LINEAR};
        ASSERT_GE(RoadAddSupportPoint1D(road, p, &a, -1), 0) << lastMsg();
        ASSERT_GE(RoadAddSupportPoint1D(road, p, &e, -1), 0) << lastMsg();
    }
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    double w = 0;
    ASSERT_GE(
        roadRaisedProfileGetWidth(road, roadBumpOf(roadGetObjEntry(road, id)), 12, &w, nullptr), 0);
    ASSERT_NEAR(w, width(12), 1e-9);
    const int second = split(65);
    const tRoadBumpObj *old = roadBumpOf(roadGetObjEntry(road, id));
    const tRoadRefLinePriv *nl = roadRefLineGet(road, RoadGetLinkRefLineObjId(road, second));
    ASSERT_EQ(nl->itemLists[ROAD_RL_ITEMS_BUMPS].nItems, 1);
    const tRoadBumpObj *copy =
        roadBumpOf(roadGetObjEntry(road, nl->itemLists[ROAD_RL_ITEMS_BUMPS].Item[0]->ObjId));
    for (double u : {0.0, 2.5, 4.9}) {
        ASSERT_GE(roadRaisedProfileGetWidth(road, old, u, &w, nullptr), 0) << u;
        EXPECT_NEAR(w, width(u), 1e-6) << u;
    }
    for (double u : {5.0, 9.0, 14.0, 19.9}) {
        ASSERT_GE(roadRaisedProfileGetWidth(road, copy, u - 5, &w, nullptr), 0) << u;
        EXPECT_NEAR(w, width(u), 1e-6) << u;
    }
}

} // namespace

namespace {

// A custom path through points placed on the link (at 20 and 80 from its start, 5 before its
// end, 2 m left), cut at 60: the first stays on the old link, the others go to the new one, and
// all lie where they did. The custom path's own line cannot be split.
TEST_F(RoadCutTest, CustomPathPointsOnTheLinkFollowTheirStretch)
{
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const tRoadCustomPath rec{0, 0, 0, 0};
    const int cp = RoadAddCustomPath(road, &rec);
    ASSERT_GE(cp, 0) << lastMsg();
    tRoadSegment pl{};
    pl.kind = RST_PointList;
    pl.p[2] = 1;
    const int seg = RoadAddSegment(road, RoadCustomPathGetRefLine(road, cp), &pl, -1);
    ASSERT_GE(seg, 0) << lastMsg();
    for (auto [s, ref] : {std::pair{20.0, RLR_Node0}, {80.0, RLR_Node0}, {5.0, RLR_Node1}}) {
        const tRoadSupportPoint2D p{0, 0, s, 2, ref, 100, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE};
        ASSERT_GE(RoadAddSupportPoint2D(road, seg, &p, -1, link), 0) << lastMsg();
    }
    tRoadSupportPoint1DProfile prof{0};
    for (int side : {0, 1}) {
        const int p = RoadAddSupportPoint1DProfile(road, cp, side, &prof);
        for (int ref : {RLR_Node0, RLR_Node1}) {
            tRoadSupportPoint1D pt{0, ref, 1.0, ROAD_UNSET_VALUE, 0, 0, ROAD_SP1D_LINEAR};
            ASSERT_GE(RoadAddSupportPoint1D(road, p, &pt, -1), 0) << lastMsg();
        }
    }
    ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
    const tRoadSupportPoint2DCurvePriv *c =
        roadRefLineGet(road, RoadCustomPathGetRefLine(road, cp))->firstSeg->curve;
    ASSERT_EQ(roadSP2DCount(c), 3);
    const auto place = [&](int i) {
        std::array<double, 2> xy{};
        double dir[2];
        EXPECT_EQ(roadSupportPoint2DGetGlobalPosition(road, roadSP2DPoint(c, i), xy.data(), dir),
                  0);
        return xy;
    };
    const std::array<double, 2> before[3] = {place(0), place(1), place(2)};
    EXPECT_NEAR(before[2][0], 95, 1e-9);
    // The path's own line is not split.
    EXPECT_EQ(RoadSplitRefLine(road, RoadCustomPathGetRefLine(road, cp), 1), -1);
    EXPECT_EQ(lastMsg(), "Split refline - splitting a path refline is not supported");
    const int second = split(60);
    c = roadRefLineGet(road, RoadCustomPathGetRefLine(road, cp))->firstSeg->curve;
    ASSERT_EQ(roadSP2DCount(c), 3);
    EXPECT_EQ(roadSP2DPoint(c, 0)->dependsOn, link);
    EXPECT_EQ(roadSP2DPoint(c, 1)->dependsOn, second);
    EXPECT_EQ(roadSP2DPoint(c, 2)->dependsOn, second);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(place(i)[0], before[i][0], 1e-9) << i;
        EXPECT_NEAR(place(i)[1], before[i][1], 1e-9) << i;
    }
}

} // namespace

namespace {

// The new link and its lanes take the materials of the old ones.
TEST_F(RoadCutTest, TheNewLinkTakesTheMaterials)
{
    tRoadMaterial m{};
    m.name = const_cast<char *>("Asphalt_dark.jpg");
    m.uMode = 1, m.uSize = 4;
    ASSERT_EQ(RoadObjectSetMaterial(road, link, 0, &m), 0) << lastMsg();
    int *lanes = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, link, 0), 1, &lanes), 1);
    const int lane = lanes[0];
    free(lanes);
    m.name = const_cast<char *>("Gravel.jpg");
    ASSERT_EQ(RoadObjectSetMaterial(road, lane, 0, &m), 0) << lastMsg();
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const int second = split(40);
    tRoadMaterial got{};
    ASSERT_EQ(RoadObjectGetMaterial(road, second, 0, &got), 0);
    EXPECT_STREQ(got.name, "Asphalt_dark.jpg");
    EXPECT_EQ(got.uMode, 1);
    EXPECT_NEAR(got.uSize, 4, 1e-12);
    free(got.name);
    ASSERT_EQ(RoadGetLaneObjIds(road, RoadGetLinkLSObjId(road, second, 0), 1, &lanes), 1);
    got = {};
    ASSERT_EQ(RoadObjectGetMaterial(road, lanes[0], 0, &got), 0);
    free(lanes);
    EXPECT_STREQ(got.name, "Gravel.jpg");
    free(got.name);
}

} // namespace
