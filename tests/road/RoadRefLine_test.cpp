// Reference lines: a 2 km line of straights, arcs and clothoids maps s/t to x/y and back within
// a micrometre up to its carriageway borders with continuous headings; the look-ups keep their
// tolerances at the ends and joints; heights and the 3D frame follow the owner's surface; edits
// queue what depends on them and nothing else; reversing turns every query round and twice
// restores it; the owners' rules for deleting, junction nodes, copies and the spline export.
#include "tests/road/RoadRefLineStandIns.h"

#include "road/geometry/RoadSpline.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace {

const double Deg = M_PI / 180;

// The ids queued in phase p of the road's update lists.
std::set<int> queued(tRoadInst *road, int p)
{
    roadUpdateMergeQueued(road);
    std::set<int> ids;
    const tRoadUpdList *l = road->UpdLists[p];
    for (int i = 0; l && i < l->n; i++) ids.insert(l->Pairs[i].ObjId);
    return ids;
}

class RoadRefLineQueries : public RoadRefLineTest {
  protected:
    // A 2 km course of straights, arcs and clothoids between curvatures of both signs.
    void course(int l)
    {
        ASSERT_GE(straight(l, 250), 0);
        ASSERT_GE(cloth(l, RST_ClothLeft, 1e7, 300, 25), 0);
        ASSERT_GE(turn(l, RST_TurnLeft, 300, 40), 0);
        ASSERT_GE(cloth(l, RST_ClothLeft, 300, 1e7, 25), 0);
        ASSERT_GE(straight(l, 300), 0);
        ASSERT_GE(cloth(l, RST_ClothRight, 1e7, 150, 30), 0);
        ASSERT_GE(turn(l, RST_TurnRight, 150, 80), 0);
        ASSERT_GE(cloth(l, RST_ClothRight, 150, 400, 15), 0);
        ASSERT_GE(turn(l, RST_TurnLeft, 400, 20), 0);
        ASSERT_GE(straight(l, 380), 0);
    }
    // Every query of a line at a grid of positions.
    struct tSample {
        double xy[2], heading, kappa;
    };
    std::vector<tSample> sample(int l, int n)
    {
        std::vector<tSample> v;
        const tRoadRefLinePriv *ln = line(l);
        for (int i = 0; i <= n; i++) {
            const double s = ln->length * i / n;
            tSample x{};
            EXPECT_EQ(roadRefLineS2XY(ln, s, x.xy, nullptr), 0);
            x.heading = roadRefLineGetHeading(road, ln, s);
            EXPECT_EQ(roadRefLineGetCurvature(road, ln, s, &x.kappa), 0);
            v.push_back(x);
        }
        return v;
    }
};

TEST_F(RoadRefLineQueries, TwoKilometresRoundTripWithinAMicrometreUpToTheBorders)
{
    const int link = standInAddLink(road, refLineAt(120, -40, 35), 7, -6.5);
    const int l = standInLinkLine(road, link);
    course(l);
    ASSERT_EQ(update(), 0) << allMsgs();
    const tRoadRefLinePriv *ln = line(l);
    ASSERT_GT(ln->length, 2000);
    double worst = 0, worstHint = 0;
    tRoadRefLineHint hint{-1, -1};
    for (double s = 0; s <= ln->length; s += 2.5) {
        for (double t = -6.5; t <= 7; t += 13.5 / 6) {
            const double st[2] = {s, t};
            double xy[2], back[2];
            ASSERT_EQ(roadRefLineST2XY(road, ln, st, xy, nullptr, 1), 0);
            ASSERT_EQ(roadRefLineXY2ST(road, ln, xy, back, 0, 15, 1e-6, &s, nullptr, nullptr, nullptr, nullptr), 0)
                << s << " " << t;
            worst = std::max({worst, std::fabs(back[0] - s), std::fabs(back[1] - t)});
            ASSERT_EQ(roadRefLineXY2STHint(road, ln, xy, back, 0, &hint), 0) << s << " " << t;
            worstHint = std::max({worstHint, std::fabs(back[0] - s), std::fabs(back[1] - t)});
        }
    }
    EXPECT_LT(worst, 1e-6);
    EXPECT_LT(worstHint, 1e-6);
    // Beyond the borders the border flag keeps the point on the border.
    const double out[2] = {1000, 9};
    double xy[2], back[2] = {1000, 0};
    ASSERT_EQ(roadRefLineST2XY(road, ln, out, xy, nullptr, 1), 0);
    ASSERT_EQ(RoadGetReflineST(road, l, -1, xy, back), 0);
    EXPECT_NEAR(back[1], 7, 1e-6);
    const double outR[2] = {1000, -9};
    ASSERT_EQ(roadRefLineST2XY(road, ln, outR, xy, nullptr, 1), 0);
    back[0] = 1000;
    ASSERT_EQ(RoadGetReflineST(road, l, -1, xy, back), 0);
    EXPECT_NEAR(back[1], -6.5, 1e-6);
    // At every joint the direction of one curve's end is the next one's start.
    for (const tRoadSegmentPriv *g = ln->firstSeg; g && g->next; g = g->next) {
        const tRoadSupportPoint2DCurvePriv *a = g->curve, *b = g->next->curve;
        double pa[2], da[2], pb[2], db[2];
        ASSERT_GE(roadSupportPoint2DCurveS2XY(a, -1, g->length, pa, da), 0);
        ASSERT_GE(roadSupportPoint2DCurveS2XY(b, -1, 0, pb, db), 0);
        EXPECT_NEAR(std::hypot(pa[0] - pb[0], pa[1] - pb[1]), 0, 1e-9);
        EXPECT_NEAR(std::hypot(da[0] - db[0], da[1] - db[1]), 0, 1e-9);
        const double h0 = RoadGetRefLineHeading(road, l, g->next->sStart - 1e-4);
        const double h1 = RoadGetRefLineHeading(road, l, g->next->sStart + 1e-4);
        EXPECT_NEAR(std::remainder(h1 - h0, 360), 0, 1e-3) << g->next->sStart;
    }
    // The lateral ranges of the pieces are the carriageway borders.
    const tRoadSupportPoint2DPriv *p = roadSP2DPoint(ln->firstSeg->curve, 0);
    EXPECT_EQ(p->tMax, 7);
    EXPECT_EQ(p->tMin, -6.5);
}

TEST_F(RoadRefLineQueries, LookUpsKeepTheirToleranceAtEndsAndJoints)
{
    const int l = standInAddGlobalLine(road, refLineAt(0, 0, 0));
    const int a = straight(l, 10), b = straight(l, 5), c = turn(l, RST_TurnLeft, 20, 30);
    ASSERT_EQ(update(), 0) << allMsgs();
    const double L = line(l)->length;
    double xy[2];
    for (double s : {0.0, -5e-10, L, L + 5e-10}) EXPECT_EQ(roadRefLineS2XY(line(l), s, xy, nullptr), 0) << s;
    for (double s : {-1e-8, L + 1e-8}) EXPECT_EQ(roadRefLineS2XY(line(l), s, xy, nullptr), -1) << s;
    EXPECT_EQ(RoadRefLineGetSegment(road, l, 10 - 5e-10), b);
    EXPECT_EQ(RoadRefLineGetSegment(road, l, 10 - 2e-9), a);
    EXPECT_EQ(RoadRefLineGetSegment(road, l, L), c);
    EXPECT_EQ(RoadRefLineGetSegment(road, l, 0), a);
    EXPECT_EQ(RoadRefLineGetSegment(road, l, L + 1), -1);
    // Pieces step across segments and stop at the ends.
    tRoadSegmentPriv *g = line(l)->firstSeg;
    int k = 0, n = 1;
    while ((k = roadRefLineGetNextSupP2D(line(l), &g, k, 0)) >= 0) n++;
    EXPECT_EQ(n, 1 + 1 + 4); // one piece per straight, four on the 30 degree arc (n = 3)
    // A heading of -90 degrees is reported as 270; the public queries name their context.
    const int down = standInAddGlobalLine(road, refLineAt(0, 0, -90));
    ASSERT_GE(straight(down, 3), 0);
    ASSERT_EQ(update(), 0);
    EXPECT_NEAR(RoadGetRefLineHeading(road, down, 1), 270, 1e-12);
    EXPECT_EQ(RoadGetRefLineHeading(road, 12345, 1), -1.0);
    EXPECT_TRUE(hasMsg("Getting refline heading - invalid object id '12345'")) << allMsgs();
    EXPECT_NE(RoadRefLineS2XY(road, down, 4, xy), 0);
    EXPECT_TRUE(hasMsg("Getting reference line xy - unable to get xy for reference line")) << allMsgs();
    // Snapping to a node: a point 1.4 m along a 3 m line with snap 2 takes the start node.
    double p[2] = {1.4, 0.5}, st[2] = {0, 0}, sNode;
    int node = -1;
    const int three = standInAddGlobalLine(road, refLineAt(0, 0, 0));
    ASSERT_GE(straight(three, 3), 0);
    ASSERT_EQ(update(), 0);
    ASSERT_EQ(RoadGetRefLineSTExt(road, three, -1, 2, p, st, &sNode, &node), 0);
    EXPECT_EQ(node, 0);
    EXPECT_EQ(st[0], 0);
    EXPECT_EQ(sNode, 0);
    EXPECT_NEAR(p[0], 0, 1e-12);
    EXPECT_NEAR(p[1], 0.5, 1e-9);
    // Mode 1 forward from beyond the end finds nothing; backward from the end finds the point.
    const tRoadRefLineSTSearch fwd{1, 0, 0, 10, 0}, bwd{-1, 0, 0, 10, 0};
    const double q[2] = {2, 1};
    EXPECT_EQ(RoadGetRefLineST(road, three, 1, &fwd, q, st), -1);
    ASSERT_EQ(RoadGetRefLineST(road, three, 1, &bwd, q, st), 0);
    EXPECT_NEAR(st[0], 2, 1e-9);
    EXPECT_NEAR(st[1], 1, 1e-9);
    ASSERT_EQ(RoadGetRefLineST(road, three, 0, nullptr, q, st), 0);
    EXPECT_NEAR(st[0], 2, 1e-9);
    EXPECT_EQ(RoadGetRefLineST(road, three, 3, &fwd, q, st), -1);
}

TEST_F(RoadRefLineQueries, HeightsAndFrameFollowTheOwnersSurface)
{
    // A global line: its elevation profile, flat across.
    const int g = standInAddGlobalLine(road, refLineAt(0, 0, 90), 3, 0.02);
    ASSERT_GE(straight(g, 100), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    const double st[2] = {40, 2};
    double z, dzds, dzdt;
    ASSERT_EQ(roadRefLineCalcZ(road, line(g), st, &z, &dzds, &dzdt), 0);
    EXPECT_NEAR(z, 3.8, 1e-12);
    EXPECT_EQ(dzds, 0.02);
    EXPECT_EQ(dzdt, 0);
    EXPECT_NEAR(line(g)->start[2], 3, 1e-12);
    EXPECT_NEAR(line(g)->end[2], 5, 1e-12);
    EXPECT_EQ(RoadGetRefLineNode1DProfile(road, g), line(g)->ownerId[0]);
    // A link: rising 5 %, falling 3 % to the left; the frame is the surface's.
    const int link = standInAddLink(road, refLineAt(0, 0, 0));
    standInLink(road, link)->g = 0.05;
    standInLink(road, link)->c = -0.03;
    const int l = standInLinkLine(road, link);
    ASSERT_GE(straight(l, 50), 0);
    ASSERT_EQ(update(), 0);
    double xyz[3], T[3], Y[3], N[3];
    const double st2[2] = {10, 1};
    ASSERT_EQ(roadRefLineObjectCalc3D(road, roadGetObjEntry(road, l), st2, xyz, T, Y, N), 0);
    EXPECT_NEAR(xyz[2], 0.5 - 0.03, 1e-12);
    const double nn = std::sqrt(0.05 * 0.05 + 0.03 * 0.03 + 1);
    EXPECT_NEAR(N[0], -0.05 / nn, 1e-12);
    EXPECT_NEAR(N[1], 0.03 / nn, 1e-12);
    EXPECT_NEAR(T[0] * N[0] + T[1] * N[1] + T[2] * N[2], 0, 1e-12);
    EXPECT_NEAR(Y[0] * T[0] + Y[1] * T[1] + Y[2] * T[2], 0, 1e-12);
    EXPECT_GT(Y[1], 0.99);
    EXPECT_EQ(RoadGetRefLineNode1DProfile(road, l), -1);
    // A global line without elevation profile fails its update with the warning.
    const tRoadRefLine plain = refLineAt(0, 0, 0);
    const int bare = RoadAddRefLine(road, -1, &plain);
    ASSERT_GE(straight(bare, 5), 0);
    EXPECT_EQ(update(), -1);
    EXPECT_TRUE(hasMsg("RefLine update - No elevation profile defined"));
    EXPECT_NEAR(line(bare)->length, 5, 1e-12);
    EXPECT_EQ(RoadGetRefLineNode1DProfile(road, bare), -1);
}

TEST_F(RoadRefLineQueries, EditsQueueOnlyWhatDependsOnThem)
{
    const int a = standInAddGlobalLine(road, refLineAt(0, 0, 0));
    const int b = standInAddGlobalLine(road, refLineAt(0, 50, 0));
    const int link = standInAddLink(road, refLineAt(0, 100, 0));
    const int l = standInLinkLine(road, link);
    tRoadSegment pl{};
    pl.kind = RST_PointList;
    pl.p[0] = 1, pl.p[2] = 1;
    ASSERT_GE(straight(a, 20), 0);
    const int ps = RoadAddSegment(road, a, &pl, -1);
    tRoadSupportPoint2D pt{40, 3, 0, 0, 0, 100, ROAD_UNDEF, ROAD_UNDEF};
    const int p1 = RoadAddSupportPoint2D(road, ps, &pt, -1, -1);
    pt.x = 60, pt.y = 0;
    ASSERT_GE(RoadAddSupportPoint2D(road, ps, &pt, -1, -1), 0);
    ASSERT_GE(straight(b, 30), 0);
    const int first = straight(l, 40);
    ASSERT_EQ(update(), 0) << allMsgs();
    for (int p = 0; p < 20; p++) ASSERT_TRUE(queued(road, p).empty()) << p;

    // A node of A's point list moved: A alone.
    pt.x = 40, pt.y = 5;
    ASSERT_EQ(RoadSetSupportPoint2D(road, p1, &pt, -1), 0);
    EXPECT_EQ(queued(road, 1), std::set<int>{a});
    for (int p = 2; p < 20; p++) EXPECT_TRUE(queued(road, p).empty()) << p;
    ASSERT_EQ(update(), 0);
    // B's start node moved: B alone.
    tRoadRefLine r = refLineAt(1, 50, 0);
    ASSERT_EQ(RoadSetRefLine(road, b, &r), 0);
    EXPECT_EQ(queued(road, 1), std::set<int>{b});
    ASSERT_EQ(update(), 0);
    // A segment inserted in front of the link's line: that line and its link.
    const int ins = turn(l, RST_TurnLeft, 50, 10, first);
    ASSERT_GE(ins, 0);
    EXPECT_EQ(line(l)->firstSeg, seg(ins));
    EXPECT_TRUE(queued(road, 1).empty());
    EXPECT_EQ(queued(road, 2), std::set<int>{l});
    EXPECT_EQ(queued(road, 3), std::set<int>{link});
    ASSERT_EQ(update(), 0);
    EXPECT_NEAR(line(l)->length, 40 + 50 * 10 * Deg, 1e-9);
    // Reversing A recomputes A alone.
    const auto bBefore = sample(b, 20);
    ASSERT_EQ(roadRefLineReverse(road, line(a)), 0);
    for (int p = 0; p < 20; p++)
        for (int id : queued(road, p)) EXPECT_TRUE(id == a) << p << " " << id;
    ASSERT_EQ(update(), 0);
    const auto bAfter = sample(b, 20);
    for (size_t i = 0; i < bBefore.size(); i++) EXPECT_EQ(bBefore[i].xy[0], bAfter[i].xy[0]);
}

TEST_F(RoadRefLineQueries, ReversingTurnsEveryQueryRoundAndTwiceRestoresIt)
{
    const int l = standInAddGlobalLine(road, refLineAt(10, 5, 20));
    ASSERT_GE(straight(l, 30), 0);
    ASSERT_GE(turn(l, RST_TurnLeft, 60, 45), 0);
    ASSERT_GE(cloth(l, RST_ClothRight, 60, 500, 12), 0);
    tRoadSegment pl{};
    pl.kind = RST_PointList;
    pl.p[0] = 1, pl.p[1] = 0.2;
    const int rel = RoadAddSegment(road, l, &pl, -1);
    const tRoadSupportPoint2D pts[] = {{12, 3, 0, 0, 0, 100, ROAD_UNDEF, ROAD_UNDEF},
                                       {25, 4, 0, 0, 0, 100, ROAD_UNDEF, ROAD_UNDEF},
                                       {40, 9, 0, 0, 0, 100, ROAD_UNDEF, ROAD_UNDEF}};
    for (const auto &p : pts) ASSERT_GE(RoadAddSupportPoint2D(road, rel, &p, -1, rel), 0) << allMsgs();
    ASSERT_GE(cloth(l, RST_ClothLeft, 1e6, 80, 30), 0);
    ASSERT_GE(straight(l, 15), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    const double L = line(l)->length;
    const int n = 200;
    const auto before = sample(l, n);
    std::vector<int> kinds;
    for (const tRoadSegmentPriv *g = line(l)->firstSeg; g; g = g->next) kinds.push_back(g->kind);

    ASSERT_EQ(roadRefLineReverse(road, line(l)), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    EXPECT_NEAR(line(l)->length, L, 1e-6);
    std::vector<int> reversed;
    for (const tRoadSegmentPriv *g = line(l)->firstSeg; g; g = g->next) reversed.push_back(g->kind);
    const std::vector<int> want = {RST_Straight, RST_ClothRight, RST_PointList, RST_ClothLeft, RST_TurnRight,
                                   RST_Straight};
    EXPECT_EQ(reversed, want);
    const auto once = sample(l, n);
    for (int i = 0; i <= n; i++) {
        const auto &o = once[i], &b = before[n - i];
        EXPECT_NEAR(o.xy[0], b.xy[0], 1e-6) << i;
        EXPECT_NEAR(o.xy[1], b.xy[1], 1e-6) << i;
        EXPECT_NEAR(std::remainder(o.heading - b.heading - 180, 360), 0, 1e-4) << i;
        EXPECT_NEAR(o.kappa, -b.kappa, 1e-4) << i;
    }
    ASSERT_EQ(roadRefLineReverse(road, line(l)), 0);
    ASSERT_EQ(update(), 0);
    const auto twice = sample(l, n);
    for (int i = 0; i <= n; i++) {
        EXPECT_NEAR(twice[i].xy[0], before[i].xy[0], 1e-9) << i;
        EXPECT_NEAR(twice[i].xy[1], before[i].xy[1], 1e-9) << i;
        EXPECT_NEAR(twice[i].heading, before[i].heading, 1e-9) << i;
        EXPECT_NEAR(twice[i].kappa, before[i].kappa, 1e-9) << i;
    }
    std::vector<int> again;
    for (const tRoadSegmentPriv *g = line(l)->firstSeg; g; g = g->next) again.push_back(g->kind);
    EXPECT_EQ(again, kinds);
    for (int i = 0; i <= n; i += 7) {
        const double st[2] = {L * i / n, 2.5};
        double xy[2], back[2];
        ASSERT_EQ(roadRefLineST2XY(road, line(l), st, xy, nullptr, 0), 0);
        ASSERT_EQ(roadRefLineXY2ST(road, line(l), xy, back, -1, 15, 1e-6, &st[0], nullptr, nullptr, nullptr, nullptr), 0);
        EXPECT_NEAR(back[0], st[0], 1e-6);
        EXPECT_NEAR(back[1], 2.5, 1e-6);
    }
}

TEST_F(RoadRefLineQueries, OwnersDecideWhatDeletingTakes)
{
    const int g = standInAddGlobalLine(road, refLineAt(0, 0, 0));
    const int only = straight(g, 10);
    const int link = standInAddLink(road, refLineAt(0, 0, 0));
    const int l = standInLinkLine(road, link);
    const int s1 = straight(l, 10);
    straight(l, 10);
    ASSERT_EQ(update(), 0);
    int *ids = nullptr;
    ASSERT_EQ(RoadGetRefLineObjIds(road, -1, &ids), 1);
    EXPECT_EQ(ids[0], g);
    free(ids);
    ASSERT_EQ(RoadGetRefLineObjIds(road, link, &ids), 1);
    EXPECT_EQ(ids[0], l);
    free(ids);
    ASSERT_EQ(RoadGetSegmentObjIds(road, link, &ids), 2);
    EXPECT_EQ(ids[0], s1);
    free(ids);
    // Deleting one of two segments keeps the line; the only segment takes the line (global)
    // or the link with its line.
    RoadDeleteSegment(road, s1);
    EXPECT_EQ(line(l)->segCount, 1);
    RoadDeleteSegment(road, only);
    EXPECT_EQ(RoadGetObjectType(road, g), -1);
    EXPECT_EQ(road->GlobalRefLineSlots.n, 0);
    RoadDeleteSegment(road, line(l)->firstSeg->id);
    EXPECT_EQ(RoadGetObjectType(road, link), -1);
    EXPECT_EQ(RoadGetObjectType(road, l), -1);
    // A link line that computes to zero length takes its link.
    tRoadRefLine r = refLineAt(5, 5, 0);
    const int link2 = standInAddLink(road, r);
    tRoadSegment con{};
    con.kind = RST_Connect;
    ASSERT_GE(RoadAddSegment(road, standInLinkLine(road, link2), &con, -1), 0);
    update();
    EXPECT_TRUE(hasMsg("because reference line length is zero")) << allMsgs();
    EXPECT_EQ(RoadGetObjectType(road, link2), -1);
    EXPECT_EQ(road->Obj.nObj, 0);
}

TEST_F(RoadRefLineQueries, JunctionLinesFollowTheirJunction)
{
    const int j = standInAddJunction(road, 100, 200, 4);
    tRoadRefLine r = refLineAt(1, 2, 90);
    r.startRefId = r.endRefId = -1;
    const int a = RoadAddRefLine(road, j, &r);
    const int b = roadAddRefLine(road, j, &r, -1, ROAD_RL_ARMBOUNDARY);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(line(a)->start[0], 101);
    EXPECT_EQ(line(a)->start[1], 202);
    ASSERT_GE(straight(a, 10), 0);
    ASSERT_GE(straight(b, 10), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    double xy[2];
    ASSERT_EQ(RoadRefLineS2XY(road, a, 10, xy), 0);
    EXPECT_NEAR(xy[0], 101, 1e-9);
    EXPECT_NEAR(xy[1], 212, 1e-9);
    // The points of a junction line are stored relative to the centre and depend on it.
    const tRoadSupportPoint2DPriv *p = roadSP2DPoint(line(a)->firstSeg->curve, 1);
    EXPECT_NEAR(p->y, 12, 1e-9);
    EXPECT_EQ(p->dependsOn, j);
    // The centre moves by (3, 4): the line without reference objects moves with it, the
    // arm-boundary line does not.
    tStandInJunction *jj = standInJunction(road, j);
    jj->Centre[0] += 3, jj->Centre[1] += 4;
    roadUpdateSet(road, a);
    roadUpdateSet(road, b);
    ASSERT_EQ(update(), 0) << allMsgs();
    EXPECT_NEAR(line(a)->start[0], 104, 1e-12);
    EXPECT_NEAR(line(a)->start[1], 206, 1e-12);
    EXPECT_NEAR(line(a)->start[2], 4, 1e-12);
    EXPECT_NEAR(line(b)->start[0], 101, 1e-12);
    tRoadRefLine got{};
    ASSERT_EQ(RoadGetRefLine(road, a, &got), 0);
    EXPECT_NEAR(got.start[0], 1, 1e-12);
    EXPECT_NEAR(got.startHeading, 90, 1e-12);
    // The height on a junction line is the junction's.
    double z;
    const double st[2] = {5, 0};
    ASSERT_EQ(roadRefLineCalcZ(road, line(a), st, &z, nullptr, nullptr), 0);
    EXPECT_EQ(z, 4);
    // A Direct junction takes no reference lines; a reference object must be one.
    const int d = standInAddJunction(road, 0, 0, 0, 3);
    EXPECT_EQ(RoadAddRefLine(road, d, &r), -1);
    EXPECT_TRUE(hasMsg("Adding reference line to junction of type RJT_Direct is not allowed"));
    r.startRefId = a;
    EXPECT_EQ(RoadAddRefLine(road, j, &r), -1);
    EXPECT_TRUE(hasMsg("invalid reference line")) << allMsgs();
    int *ids = nullptr;
    ASSERT_EQ(RoadGetRefLineObjIds(road, j, &ids), 2);
    EXPECT_EQ(std::set<int>(ids, ids + 2), (std::set<int>{a, b}));
    free(ids);
}

TEST_F(RoadRefLineQueries, CopiesStartWhereTheyAreCut)
{
    const int src = standInAddGlobalLine(road, refLineAt(0, 0, 0));
    ASSERT_GE(straight(src, 100), 0);
    ASSERT_GE(turn(src, RST_TurnLeft, 50, 30), 0);
    ASSERT_EQ(update(), 0);
    const int all = standInAddGlobalLine(road, refLineAt(0, 0, 0));
    ASSERT_EQ(roadRefLineCpy(road, src, all, 0), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    EXPECT_NEAR(line(all)->length, line(src)->length, 1e-9);
    EXPECT_EQ(roadObjectGetCpyId(road, src), all);
    const int part = standInAddGlobalLine(road, refLineAt(40, 0, 0));
    ASSERT_EQ(roadRefLineCpy(road, src, part, 40), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    EXPECT_NEAR(line(part)->firstSeg->length, 60, 1e-9);
    EXPECT_NEAR(line(part)->length, line(src)->length - 40, 1e-9);
    double a[2], b[2];
    ASSERT_EQ(RoadRefLineS2XY(road, src, line(src)->length, a), 0);
    ASSERT_EQ(RoadRefLineS2XY(road, part, line(part)->length, b), 0);
    EXPECT_NEAR(a[0], b[0], 1e-9);
    EXPECT_NEAR(a[1], b[1], 1e-9);
}

TEST_F(RoadRefLineQueries, LineRelativeCurvesExportAsGlobalSplines)
{
    const int l = standInAddGlobalLine(road, refLineAt(0, 0, 0), 1, 0.1);
    ASSERT_GE(straight(l, 100), 0);
    ASSERT_GE(turn(l, RST_TurnLeft, 40, 90), 0);
    ASSERT_EQ(update(), 0);
    // s from 0 over 3 and 12 more metres, at t = 2, with a 1 m step: 5, 12 and the end node.
    const double st[6] = {0, 2, 3, 2, 15, 2};
    tRoadSpline2D *curve = Spline2DNew(3, st, ROAD_SPLINE_NATURAL, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(curve, nullptr);
    tRoadSpline *z = nullptr;
    tRoadSpline2D *g = roadReflineSpline2GlobalSpline(road, line(l), curve, 1, 0, 1, &z);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(Spline2DNodeCount(g), 18);
    double xy[2];
    ASSERT_GE(Spline2DCalc(g, Spline2DLength(g), xy, nullptr), 0);
    EXPECT_NEAR(xy[0], 15, 1e-9);
    EXPECT_NEAR(xy[1], 2, 1e-9);
    double zEnd;
    ASSERT_GE(SplineCalc(z, SplineLength(z), &zEnd), 0);
    EXPECT_NEAR(zEnd, 1 + 0.1 * 15, 1e-9);
    Spline2DDelete(&g);
    SplineDelete(&z);
    // Offset by 1 to the left of the curve's direction: t = 3.
    g = roadReflineSpline2GlobalSpline(road, line(l), curve, 1, 1, 0, nullptr);
    ASSERT_NE(g, nullptr);
    ASSERT_GE(Spline2DCalc(g, 0, xy, nullptr), 0);
    EXPECT_NEAR(xy[1], 3, 1e-9);
    Spline2DDelete(&g);
    Spline2DDelete(&curve);
}

TEST_F(RoadRefLineQueries, ItemListsAndEndShiftRules)
{
    const int link = standInAddLink(road, refLineAt(0, 0, 0));
    const int l = standInLinkLine(road, link);
    tRoadObjEntry *le = roadGetObjEntry(road, l);
    EXPECT_EQ(roadRefLineGetItemList(le, 15), nullptr);
    EXPECT_EQ(roadRefLineGetItemList(le, -1), nullptr);
    tRoadItemList *markers = roadRefLineGetItemList(le, 1);
    ASSERT_NE(markers, nullptr);
    EXPECT_EQ(roadRefLineGetItemCount(line(l)), 0);
    // Lengthening by 5 m at the start: a stretching marking keeps starting at the node, a tree
    // strip keeps its place; values counted from the end stay.
    tRoadPosDef marking{0, 20, 0, RLR_Node0, RLR_Node0, 100}, tree = marking, fromEnd{10, 0, 0, RLR_Node1, RLR_Node1, 100};
    EXPECT_EQ(roadRefLineAdjustPos(road, line(l), &marking, -1, 1, 5, 0, -1, 0), 1);
    EXPECT_EQ(marking.sStart, 0);
    EXPECT_EQ(marking.sEnd, 25);
    EXPECT_EQ(roadRefLineAdjustPos(road, line(l), &tree, -1, 0, 5, 0, -1, 0), 1);
    EXPECT_EQ(tree.sStart, 5);
    EXPECT_EQ(tree.sEnd, 25);
    EXPECT_EQ(roadRefLineAdjustPos(road, line(l), &fromEnd, -1, 0, 5, 0, -1, 0), 1);
    EXPECT_EQ(fromEnd.sStart, 10);
    // Depending on the link it moves with ds; on another line's object it stays.
    tRoadPosDef onLink{3, 4, 0, RLR_Node0, RLR_Node0, 100};
    EXPECT_EQ(roadRefLineAdjustPos(road, line(l), &onLink, link, 0, 5, 0, -1, 0), 1);
    EXPECT_EQ(onLink.sStart, 8);
    const int other = standInAddGlobalLine(road, refLineAt(0, 0, 0));
    const int otherSeg = straight(other, 5);
    EXPECT_EQ(roadRefLineAdjustPos(road, line(l), &onLink, otherSeg, 0, 5, 0, -1, 0), 0);
    EXPECT_EQ(onLink.sStart, 8);
    EXPECT_EQ(roadRefLineMovedEnd(7, RLR_LinkNode1, 2, 1), 9);
    EXPECT_EQ(roadRefLineMovedEnd(7, RLR_LinkNode1, 2, 0), 7);
}

// A junction arm of the stand-in: a point and the direction into the junction.
struct tArm {
    double p[2], d[2];
};

int armNode(tRoadInst *, tRoadRefLinePriv *line, int node, tRoadObjEntry *ref, double pos[3], double dir[2])
{
    const tArm *a = static_cast<const tArm *>(ref->Record);
    const double off = node == 0 ? -line->startArmOffset : line->endArmOffset, sg = node == 0 ? 1 : -1;
    pos[0] = a->p[0] + off * a->d[0], pos[1] = a->p[1] + off * a->d[1], pos[2] = 0;
    dir[0] = sg * a->d[0], dir[1] = sg * a->d[1];
    return 0;
}

TEST_F(RoadRefLineQueries, AJunctionLineFromAnArmBackToItTurnsRoundAPointTwoMetresIn)
{
    const int j = standInAddJunction(road, 50, 50, 0);
    tArm arm{{60, 50}, {-1, 0}};
    const int a = roadAddObject(road, j, ROAD_OT_JUNCTIONARM, &arm, -1);
    roadUpdateSetDependenciesAdd(road, a);
    RoadRefLine_Services.RefObjNode = armNode;
    tRoadRefLine r = refLineAt(0, 0, 0);
    r.startRefId = r.endRefId = a;
    const int l = RoadAddRefLine(road, j, &r);
    ASSERT_GE(l, 0) << allMsgs();
    ASSERT_EQ(roadRefLineAddConnectSeg(road, l), 0);
    ASSERT_EQ(update(), 0) << allMsgs();
    // A point list went in front of the Connect segment; it ends 2 m into the junction along
    // the start direction, and the line comes back onto the arm against it.
    const tRoadSegmentPriv *first = line(l)->firstSeg;
    ASSERT_EQ(first->kind, RST_PointList);
    EXPECT_EQ(first->next->kind, RST_Connect);
    double xy[2], d[2];
    const double st[2] = {first->length, 0};
    ASSERT_EQ(RoadRefLineST2XY(road, l, st, xy, d, 0), 0);
    EXPECT_NEAR(xy[0], 58, 1e-9);
    EXPECT_NEAR(xy[1], 50, 1e-9);
    EXPECT_NEAR(d[0], 0, 1e-9);
    EXPECT_NEAR(d[1], 1, 1e-9);
    const double end[2] = {line(l)->length, 0};
    ASSERT_EQ(RoadRefLineST2XY(road, l, end, xy, d, 0), 0);
    EXPECT_NEAR(xy[0], 60, 1e-9);
    EXPECT_NEAR(xy[1], 50, 1e-9);
    EXPECT_NEAR(d[0], 1, 1e-9);
    // The line follows its arm: moving the arm queues it.
    roadUpdateSet(road, a);
    EXPECT_EQ(queued(road, 9), std::set<int>{l});
    ASSERT_EQ(update(), 0);
    // Its only Connect set again after the update is still its Connect segment.
    tRoadSegment con{};
    con.kind = RST_Connect;
    EXPECT_EQ(RoadSetSegment(road, first->next->id, &con), 0) << allMsgs();
    EXPECT_TRUE(line(l)->flags & ROAD_RL_HASCONNECT);
    roadDeleteObject(road, a);
}

} // namespace
