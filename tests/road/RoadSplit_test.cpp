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
#include "tests/road/RoadEvalFixture.h"

#include <algorithm>
#include <cmath>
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
        tRoadSegment a = segmentOf(RST_Straight, 40), b = segmentOf(RST_TurnLeft, 100, 30), c = segmentOf(RST_Straight, 20);
        ASSERT_GE(RoadAddSegment(road, link, &a, -1), 0);
        ASSERT_GE(RoadAddSegment(road, link, &b, -1), 0);
        ASSERT_GE(RoadAddSegment(road, link, &c, -1), 0);
        L = 60 + 100 * M_PI / 6;
        // Section 0: a 3.5 m lane left, a lane widening from 3 m to 4 m right; section at 60:
        // 3.5 m left, 3.5 m and 2 m right.
        tRoadLaneSection s0{0}, s1{60};
        const int ls0 = RoadAddLaneSection(road, link, &s0), ls1 = RoadAddLaneSection(road, link, &s1);
        tRoadLane l35{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr}, l34{3.0, 4.0, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        tRoadLane l2{2.0, 2.0, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road, ls0, 0, &l35, -1), 0);
        ASSERT_GE(RoadAddLane(road, ls0, 1, &l34, -1), 0);
        ASSERT_GE(RoadAddLane(road, ls1, 0, &l35, -1), 0);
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
        mk.RoadMarking = {10, 5, -1, {0.12, 0, 0, 0}, 1, {RLR_Node0, RLR_Node1}, 100, 1, 0, {0, 0}, 0, 0, nullptr};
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
            if ((roadObjTypeIsMarker(type) || type == ROAD_OT_BUMP0) && RoadObjectGetInfo(road, id, &info) == 0)
                out.push_back({type, info.xyz[0], info.xyz[1]});
            if ((type == ROAD_OT_MOUNT || type == ROAD_OT_TRFSIGN) && RoadSensorObjectGetPosition(road, id, &pos) == 0)
                out.push_back({type, pos.xyz[0], pos.xyz[1]});
        }
        std::sort(out.begin(), out.end(), [](const tPlaced &a, const tPlaced &b) {
            return a.type != b.type ? a.type < b.type : a.x < b.x - 1e-3 || (std::fabs(a.x - b.x) <= 1e-3 && a.y < b.y);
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
        std::sort(a.begin(), a.end(), [](const tSample &p, const tSample &q) { return std::tie(p.s, p.t) < std::tie(q.s, q.t); });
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

INSTANTIATE_TEST_SUITE_P(Cuts, RoadSplitAt, testing::Values(0.5, 20.0, 33.3, 40.0, 50.0, 60.0, 75.3, 107.8));

} // namespace
