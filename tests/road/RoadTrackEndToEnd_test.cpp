// The line sensor's evaluator end to end on the example road Ring
// (examples/Project/Data/Road/Ring): the west link's end, the Standard crossing and the east
// link's start get a dashed centre line (one chain through the crossing), solid edge markings
// and a barrier beyond the shoulder. A sensor carried along the inner right lane returns each
// cycle the lines inside its range circle and inside a field of view ahead, as brute force over
// the road's track lists gives them; their offsets at the sensor are those of the lane geometry,
// their kinds those defined; lines left behind free their slots; no cycle allocates.
#include "road/Road.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadTrackEvaluator.h"
#include "road/file/RoadFile.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadCTL.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

// x, y of a track list at arc length u within it.
void listPoint(const tRoadTrjList *l, double u, double p[2])
{
    int k = 0;
    while (k + 1 < l->nTrj && l->trj[k + 1].offset <= u) k++;
    const tRoadTrj &t = l->trj[k];
    const double a = std::min(std::max(u - t.offset, 0.0), t.length);
    int i = 0;
    while (i + 2 < t.nPieces && t.pieces[i + 1].start <= a) i++;
    const tRoadTrjPiece &q = t.pieces[i];
    p[0] = roadCubicPolyCalc(q.x, a - q.start), p[1] = roadCubicPolyCalc(q.y, a - q.start);
}

// What a line was defined as.
struct Line {
    int id;         // object
    int line;       // reference line it lies on
    double s0, s1;  // its range there
    double t;       // its offset
    int type, colour;
    float width, height;
};

class RoadTrackEndToEnd : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    tRoadTrackEval *te = nullptr;
    std::vector<Line> lines;

    void TearDown() override
    {
        RoadDeleteTrackEval(te);
        RoadDelete(road);
    }
    void marking(int line, double s0, double s1, double t, int type, int colour, double width)
    {
        tRoadSensorObj rec{};
        tRoadSORoadMarking &m = rec.RoadMarking;
        m.s0 = s0, m.s1 = s1, m.t = t;
        m.param[0] = width, m.param[1] = 0.002, m.param[2] = 3, m.param[3] = 6;
        m.sensorValue = 1;
        m.latRef = ROAD_LATREF_REFLINE;
        m.lineType = type;
        m.mode = LK_Offset;
        m.colour = colour;
        const int id = RoadAddSensorObject(road, line, ROAD_OT_ROADMARKING, &rec);
        ASSERT_GE(id, 0);
        lines.push_back({id, line, s0, s1, t, type, colour, float(width), 0.002f});
    }
    void barrier(int line, double s0, double s1, double t)
    {
        tRoadSensorObj rec{};
        tRoadSOTrfBarrier &b = rec.TrfBarrier;
        b.s0 = s0, b.s1 = s1, b.t = t;
        b.width = 0.3, b.height = 0.9, b.postDist = 4;
        b.sensorValue = 1;
        b.latRef = ROAD_LATREF_REFLINE;
        b.kind = 1, b.postKind = 1;
        b.mode = LK_Offset;
        b.colour = 5;
        const int id = RoadAddSensorObject(road, line, ROAD_OT_TRFBARRIER, &rec);
        ASSERT_GE(id, 0);
        lines.push_back({id, line, s0, s1, t, 12, 5, 0.3f, 0.9f});
    }
    // The id the sensor reports a line by: its chain's, else its own.
    int reportedId(const Line &l) const
    {
        const tRoadTrjList *t = roadSOLineOf(road, l.id)->trj;
        return t && t->chainId >= 0 ? t->chainId : l.id;
    }
    // Smallest distance of the line's track list from xy (sampled every 0.25 m) and whether
    // some sample lies inside the field of view (a test of along / lateral in the sensor frame).
    double nearest(const Line &l, const double xy[2]) const
    {
        const tRoadTrjList *t = roadSOLineOf(road, l.id)->trj;
        double best = 1e9;
        for (double u = 0; u <= t->length; u += 0.25) {
            double p[2];
            listPoint(t, u, p);
            best = std::min(best, std::hypot(p[0] - xy[0], p[1] - xy[1]));
        }
        return best;
    }
    template <class In> bool anySample(const Line &l, In in) const
    {
        const tRoadTrjList *t = roadSOLineOf(road, l.id)->trj;
        for (double u = 0; u <= t->length; u += 0.25) {
            double p[2];
            listPoint(t, u, p);
            if (in(p)) return true;
        }
        return false;
    }
};

// Signed distance of xy from the polyline (positive to the left of dir).
double offsetFrom(const tRoadTrack &t, const double xy[2], const double dir[2])
{
    double best = 1e9, sign = 1;
    for (int k = 0; k + 1 < t.nPoints; k++) {
        const double a[2] = {t.points[k][0], t.points[k][1]}, b[2] = {t.points[k + 1][0], t.points[k + 1][1]};
        const double d[2] = {b[0] - a[0], b[1] - a[1]};
        const double l2 = d[0] * d[0] + d[1] * d[1];
        double w = l2 > 0 ? ((xy[0] - a[0]) * d[0] + (xy[1] - a[1]) * d[1]) / l2 : 0;
        w = std::min(std::max(w, 0.0), 1.0);
        const double q[2] = {a[0] + w * d[0] - xy[0], a[1] + w * d[1] - xy[1]};
        const double dist = std::hypot(q[0], q[1]);
        if (dist < best) best = dist, sign = dir[0] * q[1] - dir[1] * q[0] >= 0 ? 1 : -1;
    }
    return sign * best;
}

TEST_F(RoadTrackEndToEnd, ALineSensorCarriedAlongALaneSeesTheLinesOfTheRoad)
{
    road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
    // The crossing 314 joins the end of link 180 (west, at x = -10) to the start of link 0 (east,
    // at x = 10) by the line of its junction link, 20 m along the x axis. Lanes: 3.5 m on the
    // left, 3.5 and 3.25 m on the right, then a shoulder of 1 m: the right edge at t = -6.75,
    // the carriageway's at -7.75.
    const tRoadLinkRec *west = roadLinkOf(road, 180), *east = roadLinkOf(road, 0);
    ASSERT_TRUE(west && east);
    const tRoadRefLinePriv *across = roadRefLineGet(road, 438);
    ASSERT_NE(across, nullptr);
    const int W = west->lt->refLine->id, E = east->lt->refLine->id, J = across->id;
    const double Lw = west->node[1].s;
    for (int line : {W, J, E}) {
        const double s0 = line == W ? Lw - 120 : 0, s1 = line == W ? Lw : line == J ? across->length : 150;
        marking(line, s0, s1, 0, 2, 1, 0.12); // dashed centre line
        if (line == J) continue;
        marking(line, s0, s1, 3.5, 1, 2, 0.15);   // left edge
        marking(line, s0, s1, -6.75, 1, 2, 0.15); // right edge
    }
    barrier(E, 0, 150, -8.5);
    road->Mode |= ROAD_MODE_TRACKS | ROAD_MODE_CHAINS;
    RoadSetInvalid(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0);

    constexpr double Range = 50;
    te = RoadNewTrackEvalExt(road, -1, 1, Range, 0, 100, 10);
    ASSERT_NE(te, nullptr);
    // The centre line is one chain of three lists.
    const int centre = reportedId(lines[0]);
    ASSERT_NE(centre, lines[0].id);
    const tRoadCTL *chain = roadCTLOf(road, centre);
    ASSERT_NE(chain, nullptr);
    for (const Line &l : lines)
        if (l.type == 2) {
            EXPECT_EQ(reportedId(l), centre);
        }
    std::map<int, const Line *> byId;
    for (const Line &l : lines) byId[reportedId(l)] = &l;

    std::vector<tRoadTrack> room(te->nSlots);
    tRoadEvalHdl h = RoadNewRoadEval(road, 0, 0x1, nullptr);
    ASSERT_NE(h, nullptr);
    const bool counting = testAllocCountingWorks(); // a sanitizer's operator new counts nothing
    // The drive: the last 90 m of the west link, the crossing, 110 m of the east link, on the
    // inner right lane's centre (t = -1.75), half a metre a cycle.
    struct Leg {
        int line;
        double s0, s1;
    } const legs[] = {{W, Lw - 90, Lw}, {J, 0, across->length}, {E, 0, 110}};
    int cycles = 0, crossingSeen = 0;
    for (const Leg &leg : legs)
        for (double s = leg.s0; s < leg.s1; s += 0.5, cycles++) {
            const tRoadRefLinePriv *rl = roadRefLineGet(road, leg.line);
            const double st[2] = {s, -1.75};
            double xy[2], dir[2];
            ASSERT_EQ(roadRefLineST2XY(road, rl, st, xy, dir, 0), 0);
            const tRoadGeoEvalIn gin{xy[0], xy[1], 0, 0, 0};
            tRoadGeoEvalRes g{};
            ASSERT_EQ(RoadGeoEval(h, nullptr, &gin, &g), 0);
            SCOPED_TRACE(testing::Message() << "line " << leg.line << " s " << s);

            // The range circle.
            tRoadTrackIn in{nullptr, 1, xy[0], xy[1], g.xyz[2]};
            tRoadTrackOut out{room.data(), 0};
            TestAllocs = 0;
            TestCountAllocs = true;
            int rc = RoadGetTracksExt(te, &in, &out);
            TestCountAllocs = false;
            ASSERT_EQ(rc, 0);
            if (counting) {
                EXPECT_EQ(TestAllocs, 0);
            }
            EXPECT_EQ(te->posValid, 1); // on the links and on the crossing
            std::set<int> got;
            for (int i = 0; i < out.n; i++) {
                const tRoadTrack &t = room[i];
                EXPECT_TRUE(got.insert(t.id).second) << "one output line per line";
                ASSERT_TRUE(byId.count(t.id)) << t.id;
                const Line &def = *byId[t.id];
                EXPECT_EQ(t.type, def.type);
                EXPECT_EQ(t.colour, def.colour);
                EXPECT_FLOAT_EQ(t.width, def.width);
                EXPECT_FLOAT_EQ(t.height, def.height);
                // The points within the circle of range + 1 m about the last update (less than
                // 1 m back), but for one beyond it at either end.
                for (int k = 1; k + 1 < t.nPoints; k++)
                    EXPECT_LE(std::hypot(t.points[k][0] - te->pos[0], t.points[k][1] - te->pos[1]), Range + 1 + 1e-6);
                EXPECT_LE(std::hypot(xy[0] - te->pos[0], xy[1] - te->pos[1]), 1 + 1e-6);
                // The centre chain near the crossing runs through it in one line.
                if (t.id == centre && t.nPoints > 1 && std::fabs(xy[0]) < 10 && std::fabs(xy[1]) < 3) {
                    double lo = 1e9, hi = -1e9;
                    for (int k = 0; k < t.nPoints; k++) lo = std::min(lo, t.points[k][0]), hi = std::max(hi, t.points[k][0]);
                    EXPECT_LT(lo, -30);
                    EXPECT_GT(hi, 30);
                    for (int k = 1; k < t.nPoints; k++)
                        EXPECT_LE(std::hypot(t.points[k][0] - t.points[k - 1][0], t.points[k][1] - t.points[k - 1][1]),
                                  1 + 1e-3);
                    crossingSeen++;
                }
            }
            // Brute force over the track lists: a line within 49 m of the sensor is there, one
            // farther than 52 m is not; a line beside the sensor lies at its offset from the lane.
            std::map<int, double> dist;
            for (const Line &l : lines) {
                const int id = reportedId(l);
                const double d = nearest(l, xy);
                dist[id] = dist.count(id) ? std::min(dist[id], d) : d;
                if (l.line == leg.line && s > l.s0 + 2 && s < l.s1 - 2) {
                    const tRoadTrack *t = nullptr;
                    for (int i = 0; i < out.n; i++)
                        if (room[i].id == id) t = &room[i];
                    ASSERT_NE(t, nullptr) << l.id;
                    EXPECT_NEAR(offsetFrom(*t, xy, dir), l.t + 1.75, 0.01) << l.id;
                }
            }
            for (const auto &[id, d] : dist) {
                if (d < Range - 1) {
                    EXPECT_TRUE(got.count(id)) << "missing " << id;
                }
                if (d > Range + 2) {
                    EXPECT_FALSE(got.count(id)) << "too far " << id;
                }
            }
            // Every followed slot appears in the output; no other slot is in use.
            int used = 0;
            for (int i = 0; i < te->nSlots; i++) used += te->slots[i].objId >= 0;
            EXPECT_EQ(used, out.n);

            // A field of view 60 m ahead and 15 m either side, clockwise: every point handed
            // out lies inside it, and every line with a sample well inside it is there.
            const double n[2] = {-dir[1], dir[0]};
            auto corner = [&](double a, double b, double *c) { c[0] = xy[0] + a * dir[0] + b * n[0], c[1] = xy[1] + a * dir[1] + b * n[1]; };
            double poly[8];
            corner(0, 15, poly), corner(60, 15, poly + 2), corner(60, -15, poly + 4), corner(0, -15, poly + 6);
            tRoadTrackIn fov{poly, 4, xy[0], xy[1], g.xyz[2]};
            ASSERT_EQ(RoadGetTracksExt(te, &fov, &out), 0);
            auto local = [&](const double *p, double *a, double *b) {
                *a = (p[0] - xy[0]) * dir[0] + (p[1] - xy[1]) * dir[1];
                *b = (p[0] - xy[0]) * n[0] + (p[1] - xy[1]) * n[1];
            };
            std::set<int> seen;
            for (int i = 0; i < out.n; i++) {
                seen.insert(room[i].id);
                for (int k = 0; k < room[i].nPoints; k++) {
                    double a, b;
                    local(room[i].points[k], &a, &b);
                    EXPECT_GE(a, -1e-6);
                    EXPECT_LE(a, 60 + 1e-6);
                    EXPECT_LE(std::fabs(b), 15 + 1e-6);
                }
            }
            for (const Line &l : lines) {
                const bool inside = anySample(l, [&](const double *p) {
                    double a, b;
                    local(p, &a, &b);
                    return a > 0.5 && a < 45 && std::fabs(b) < 14.5; // and within the range circle
                });
                if (inside) {
                    EXPECT_TRUE(seen.count(reportedId(l))) << l.id << " on " << l.line << " at t " << l.t;
                }
            }
        }
    EXPECT_GT(cycles, 400);
    EXPECT_GT(crossingSeen, 10);
    // At the end the west edges lie far behind: their slots are free again.
    for (const Line &l : lines)
        if (l.line == W && l.type == 1) {
            for (int i = 0; i < te->nSlots; i++) EXPECT_NE(te->slots[i].objId, l.id);
        }
    RoadDeleteRoadEval(h);
}

} // namespace
