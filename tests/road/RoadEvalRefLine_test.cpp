// Road evaluation on a link's reference line: the far ends of the support-point pieces laid with
// the line (on an arc by hand, and again after the arc moved), and a warm handle that follows a
// point across the joins of pieces and segments finds the same piece, s and t as a cold one (on a
// join itself each keeps a piece that holds it).
#include "road/eval/RoadEval.h"

#include "road/eval/RoadEval_Internal.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "tests/road/RoadEvalFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class RoadEvalRefLineTest : public RoadEvalTest {
  protected:
    const double R = 50; // radius of the left arc after the straight [m]
    int lk = -1, first = -1, arc = -1;
    // A link from the origin along x: a straight of `straight` m, a left arc of R over 90° and
    // a clothoid turning on from 1/1000 to 1/100 over 20°, 3.5 m lanes a side.
    void layOut(double straight)
    {
        lk = link(0, 0, 0, 0);
        first = segment(lk, RST_Straight, straight);
        arc = segment(lk, RST_TurnLeft, R, 90);
        segment(lk, RST_ClothLeft, 1000, 100, 20);
        section(lk, 0, {3.5}, {3.5});
        finish();
    }
    const tRoadRefLinePriv *line()
    {
        return roadRefLineOfEntry(road, roadGetObjEntry(road, RoadGetLinkRefLineObjId(road, lk)));
    }
    // s of a handle's link position within its piece.
    static double localS(const tRoadEval *h)
    {
        const tRoadLaneTopoPos &p = h->link.pos;
        return p.s - p.seg->sStart - roadSP2DPoint(p.seg->curve, p.idx)->s0;
    }
    const tRoadSegmentPriv *seg(int id) { return static_cast<tRoadSegmentPriv *>(roadGetObjEntry(road, id)->Record); }
    // The arc's pieces: their ends on the circle about (x0, R) every 10°, by hand.
    void expectArcEnds(double x0)
    {
        const tRoadSupportPoint2DCurvePriv *c = seg(arc)->curve;
        const int nPieces = roadSP2DCount(c) - 1;
        ASSERT_GE(nPieces, 9); // a piece every 10° at most
        for (int k = 0; k < nPieces; k++) {
            const tRoadSupportPoint2DPriv *p = roadSP2DPoint(c, k);
            const double th = (k + 1) * M_PI / 2 / nPieces, n = std::hypot(p->endN[0], p->endN[1]);
            EXPECT_EQ(p->endFor, p->length) << k;
            EXPECT_NEAR(p->endXY[0], x0 + R * std::sin(th), 1e-9) << k;
            EXPECT_NEAR(p->endXY[1], R - R * std::cos(th), 1e-9) << k;
            // towards the centre, as closely as the pieces' tangents follow the arc's
            EXPECT_NEAR(p->endN[0] / n, -std::sin(th), 1e-6) << k;
            EXPECT_NEAR(p->endN[1] / n, std::cos(th), 1e-6) << k;
            // A point on that normal line, inside and outside the arc, has its foot at the end.
            for (double t : {-3.0, 20.0}) {
                const double xy[2] = {p->endXY[0] + t * p->endN[0] / n, p->endXY[1] + t * p->endN[1] / n};
                double st[2];
                ASSERT_GT(roadSupportPoint2DXY2ST(p, 10, 1e-5, nullptr, 0.5 * p->length, xy, st), 0) << k;
                EXPECT_NEAR(st[0], p->length, 1e-9) << k;
                EXPECT_NEAR(st[1], t, 1e-9) << k;
            }
        }
    }
};

TEST_F(RoadEvalRefLineTest, PieceEndsAreLaidWithTheLineAndFollowItsChanges)
{
    layOut(30);
    expectArcEnds(30);
    // A longer straight moves every arc piece without changing its length: the ends move too.
    tRoadSegment rec{};
    ASSERT_EQ(RoadGetSegment(road, first, &rec), 0);
    rec.p[0] = 40;
    ASSERT_EQ(RoadSetSegment(road, first, &rec), 0) << lastMsg();
    finish();
    expectArcEnds(40);
}

// Points 1 cm apart through every join of the line's pieces (ten on the arc, the straight to
// the arc, the arc to the clothoid) at t across the lanes: the warm handle, which starts each
// search on its last piece, ends on the piece a cold handle finds through the grid, with the
// same s and t; s and t are those the point was laid at.
TEST_F(RoadEvalRefLineTest, AWarmHandleCrossesPieceJoinsAsAColdOneFindsThem)
{
    layOut(30);
    const tRoadRefLinePriv *ln = line();
    const int lineId = RoadGetLinkRefLineObjId(road, lk);
    tRoadEvalHdl warm = handle(), cold = handle();
    int joins = 0;
    for (tRoadSegmentPriv *g = ln->firstSeg; g; g = g->next)
        for (int k = 0; g->curve && k + 1 < roadSP2DCount(g->curve); k++) {
            const double sJoin = g->sStart + roadSP2DPoint(g->curve, k)->s0;
            if (sJoin <= 0) continue;
            joins++;
            for (double t : {-3.0, 0.4, 3.2}) {
                RoadResetRoadEval(warm, road);
                for (int i = -6; i <= 6; i++) {
                    const double st[2] = {sJoin + 0.01 * i, t};
                    double xy[2];
                    ASSERT_EQ(RoadRefLineST2XY(road, lineId, st, xy, nullptr, 0), 0);
                    const tRoadGeoEvalIn in{xy[0], xy[1], 0, 0, 0};
                    tRoadGeoEvalExtRes w, c;
                    RoadResetRoadEval(cold, road);
                    ASSERT_EQ(RoadGeoEvalExt(warm, nullptr, &in, &w), 0);
                    ASSERT_EQ(RoadGeoEvalExt(cold, nullptr, &in, &c), 0);
                    const std::string where = "s " + std::to_string(st[0]) + " t " + std::to_string(t);
                    if (i != 0) {
                        EXPECT_EQ(warm->link.pos.seg, cold->link.pos.seg) << where;
                        EXPECT_EQ(warm->link.pos.idx, cold->link.pos.idx) << where;
                    } else {
                        // On the join both pieces hold the point: the warm handle keeps the
                        // one it came on, at its end; the cold one takes the next at its start.
                        EXPECT_NEAR(localS(warm), roadSP2DPoint(warm->link.pos.seg->curve, warm->link.pos.idx)->length, 1e-9);
                        EXPECT_NEAR(localS(cold), 0, 1e-9) << where;
                    }
                    EXPECT_NEAR(w.s, c.s, 1e-9) << where;
                    EXPECT_NEAR(w.t, c.t, 1e-9) << where;
                    EXPECT_NEAR(w.s, st[0], 1e-9) << where;
                    EXPECT_NEAR(w.t, t, 1e-9) << where;
                }
                tRoadEvalStat stat{};
                RoadEvalGetStat(warm, &stat);
                EXPECT_EQ(stat.nGlobalSearches, 1) << "the warm handle searched only at its first point";
            }
        }
    EXPECT_GE(joins, 11); // straight to arc, 8 on the arc, arc to clothoid, on the clothoid
    // On the arc the foot point's s is the hand's: 30 + R·angle at the centre (30, R).
    for (double th : {5.0, 10.0, 47.0}) {
        const double a = th * M_PI / 180, rho = R - 2;
        const tRoadGeoEvalIn in{30 + rho * std::sin(a), R - rho * std::cos(a), 0, 0, 0};
        tRoadGeoEvalExtRes r;
        ASSERT_EQ(RoadGeoEvalExt(warm, nullptr, &in, &r), 0);
        EXPECT_NEAR(r.s, 30 + R * a, 1e-4) << th; // the cubic pieces hold the arc to ~1e-5
        EXPECT_NEAR(r.t, 2, 1e-4) << th;
    }
}

} // namespace
