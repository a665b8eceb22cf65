// Road files that the fuzzer found not to settle when rewritten, cut down to the entries that
// matter: each reads, writes and reads back to the same objects and ids, and from the first
// file written on every write gives the same bytes.
#include "road/core/RoadKind.h"
#include "road/geometry/RoadRefLine.h"
#include "road/geometry/RoadSegment.h"
#include "road/geometry/RoadSupportPoint2DCurve.h"
#include "road/network/RoadConPath.h"
#include "road/network/RoadJunction.h"
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadLink.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <vector>
#include <string>

namespace {

const char *const Header = RoadFileHeader;
const char *const StraightLink = RoadFileStraightLink;

// The file as the road reads it in named-value mode, then the texts of each later read and
// write: Texts[0] is the first file written, Texts[k] what reading Texts[k - 1] wrote.
struct tRewrites {
    std::vector<std::string> Texts;
    std::vector<std::map<int, int>> Objects; // of the road each text was written from

    explicit tRewrites(const std::string &file, int rounds = 3)
    {
        roadKindsRegisterBuiltIn();
        std::string text = file;
        for (int k = 0; k < rounds; k++) {
            int rc = 0;
            tRoadInst *r = readText(text, &rc, true);
            EXPECT_EQ(rc, 0) << k << "\n" << allMessages(r);
            Objects.push_back(objects(r));
            text = writeText(r, &rc);
            EXPECT_EQ(rc, 0) << k;
            Texts.push_back(text);
            RoadDelete(r);
        }
    }
};

const tRoadLanePriv *leftLane(tRoadInst *r)
{
    const tRoadLinkRec *l = roadLinkOf(r, 0);
    const tRoadLaneSectionPriv *ls = l && l->lt ? l->lt->first : nullptr;
    return ls && ls->nLanes[0] > 0 ? ls->lanes[0][0] : nullptr;
}

// A file whose highest id is a billion: the lane without reference points gets the six the
// road hands out above it. Ids of more than a billion were refused as numbers no road holds
// where the reader takes an id from a value (reference points, lane paths, connector paths,
// reference objects), so the six written were dropped on the next read and handed out again
// on the one after: the file flipped between two forms at every rewrite.
TEST(RoadFileIdsAboveABillion, ReadBackAsTheIdsTheyAre)
{
    const std::string file = std::string(Header) + StraightLink + "MaxUsedObjId = 1000000000\n";
    tRewrites w(file);
    ASSERT_EQ(w.Texts.size(), 3u);
    // The road read from the first file written holds the six points under the ids written.
    int above = 0;
    for (const auto &[id, type] : w.Objects[1]) above += type == ROAD_OT_ARP && id > 1000000000;
    EXPECT_EQ(above, 6) << w.Texts[0];
    EXPECT_NE(w.Texts[0].find("LaneL.0.ARP = 100000000"), std::string::npos) << w.Texts[0];
    EXPECT_EQ(w.Texts[1], w.Texts[0]);
    EXPECT_EQ(w.Texts[2], w.Texts[1]);
    EXPECT_EQ(w.Objects[2], w.Objects[1]);

    // Read from the file: ids far above a billion are the points' own.
    int rc = 0;
    const std::string high = std::string(Header) + StraightLink +
                             "Link.0.LaneSection.0.LaneL.0.ARP = 1500000000 1500000001 7 8 "
                             "2000000000 9\n"
                             "MaxUsedObjId = 2000000000\n";
    tRoadInst *r = readText(high, &rc, true);
    ASSERT_EQ(rc, 0) << allMessages(r);
    const tRoadLanePriv *lane = leftLane(r);
    ASSERT_NE(lane, nullptr);
    const int want[6] = {1500000000, 1500000001, 7, 8, 2000000000, 9};
    for (int k = 0; k < 6; k++) {
        ASSERT_NE(lane->arp[k], nullptr) << k;
        EXPECT_EQ(lane->arp[k]->objId, want[k]) << k;
        EXPECT_EQ(RoadGetObjectType(r, want[k]), ROAD_OT_ARP) << k;
    }
    RoadDelete(r);
}

// An id the table cannot hold still reads as a number (cut to the int range) and is refused
// as an id, not as a token: the lane keeps none of the six, as for any refused id.
TEST(RoadFileIdsAboveABillion, AnIdPastTheTableIsRefusedByTheRoad)
{
    int rc = 0;
    const std::string file = std::string(Header) + StraightLink +
                             "Link.0.LaneSection.0.LaneL.0.ARP = 1e300 11 12 13 14 15\n"
                             "MaxUsedObjId = 20\n";
    tRoadInst *r = readText(file, &rc, true);
    ASSERT_EQ(rc, 0) << allMessages(r);
    const tRoadLanePriv *lane = leftLane(r);
    ASSERT_NE(lane, nullptr);
    EXPECT_EQ(lane->arp[0], nullptr);
    for (int k = 1; k < 6; k++) {
        ASSERT_NE(lane->arp[k], nullptr) << k;
        EXPECT_EQ(lane->arp[k]->objId, 10 + k);
    }
    RoadDelete(r);
}

// Two roadside lanes on one side, each with reference points: the road keeps the first
// roadside lane and hands its id back for the second, whose points were put over the first
// lane's, leaving those in the table and their records lost. A lane holds one point of each
// kind: the second six are refused and the first stay the lane's.
TEST(RoadFileRoadsideLanes, ASecondOneAddsNoReferencePointsOverTheFirstsOwn)
{
    int rc = 0;
    const std::string file = std::string(Header) + StraightLink +
                             "Link.0.LaneSection.0.LaneL.1.ID = 6\n"
                             "Link.0.LaneSection.0.LaneL.1 = 0 1 1 5 0 0 0\n"
                             "Link.0.LaneSection.0.LaneL.1.ARP = 10 11 12 13 14 15\n"
                             "Link.0.LaneSection.0.LaneL.2.ID = 7\n"
                             "Link.0.LaneSection.0.LaneL.2 = 0 1 1 5 0 0 0\n"
                             "Link.0.LaneSection.0.LaneL.2.ARP = 20 21 22 23 24 25\n"
                             "MaxUsedObjId = 30\n";
    tRoadInst *r = readText(file, &rc, true);
    ASSERT_EQ(rc, 0) << allMessages(r);
    const tRoadLinkRec *l = roadLinkOf(r, 0);
    ASSERT_TRUE(l && l->lt && l->lt->first);
    const tRoadLaneSectionPriv *ls = l->lt->first;
    ASSERT_EQ(ls->nLanes[0], 2);
    const tRoadLanePriv *roadside = ls->lanes[0][1];
    EXPECT_EQ(roadside->objId, 6);
    EXPECT_EQ(roadside->kind, ROAD_LANE_ROADSIDE);
    for (int k = 0; k < 6; k++) {
        ASSERT_NE(roadside->arp[k], nullptr) << k;
        EXPECT_EQ(roadside->arp[k]->objId, 10 + k);
        EXPECT_EQ(RoadGetObjectType(r, 10 + k), ROAD_OT_ARP) << k;
        EXPECT_EQ(roadGetObjEntry(r, 20 + k), nullptr) << k;
    }
    EXPECT_NE(allMessages(r).find("lane of type 'roadside' already exists"), std::string::npos);
    RoadDelete(r);
}

// A Standard crossing of three links with junction links from every arm to every other and a
// lane change on one link, built after the road's ids have passed a billion: every id of the
// road lies above it, those of the junction lines' ends, the lane paths and the connector path
// too. The file reads back to the same objects under the same ids and writes the same bytes.
class RoadFileHighIds : public RoadJuncTest {};

TEST_F(RoadFileHighIds, AJunctionWhoseIdsAllLieAboveABillionReadsBackWhole)
{
    roadSetFirstFreeObjectId(road, 1000000001);
    const int W = link(-60, 0, -10, 0, {3.5, 3.5}, {3.5}), E = link(10, 0, 60, 0), S = link(0, -60, 0, -10);
    const int j = junction(RJT_Simple, 0, 0);
    const int aW = arm(j), aE = arm(j), aS = arm(j);
    connect(aW, W, 1);
    connect(aE, E, 0);
    connect(aS, S, 1);
    turns(j, {aW, aE, aS});
    // Each side ends in a roadside lane, as the reader completes every side it reads.
    std::vector<const tRoadLaneTopology *> tops;
    for (int l : {W, E, S}) tops.push_back(roadLinkOf(road, l)->lt);
    for (int jl : juncLinks) tops.push_back(roadJunctionLinkOf(road, jl)->laneTopology);
    for (const tRoadLaneTopology *lt : tops)
        for (const tRoadLaneSectionPriv *p = lt->first; p; p = p->next)
            for (int side = 0; side < 2; side++) roadLaneSectionEnsureOuterLaneIsRoadSide(road, p->objId, side);
    ASSERT_EQ(update(), 0) << lastMsg();
    const tRoadLaneSectionPriv *first = roadLinkOf(road, W)->lt->first;
    const int p0 = first->lanes[0][0]->lanePathId, p1 = first->lanes[0][1]->lanePathId;
    tRoadConPath cp{5, 25, 1, -1, -1, -1, -1, 0, 0, p0, p1, 0};
    const int con = RoadAddConPath(road, W, &cp);
    ASSERT_GE(con, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    const std::map<int, int> built = objects(road);
    ASSERT_GT(built.begin()->first, 1000000000);

    tRoadRoundTrip trip;
    ASSERT_NO_FATAL_FAILURE(trip.Run(road));
    EXPECT_TRUE(trip.B == trip.A) << "the first and the second file written differ";
    const std::map<int, int> r2 = objects(trip.R2), r3 = objects(trip.R3);
    std::string differ;
    for (const auto &[id, type] : r2)
        if (!r3.count(id) || r3.at(id) != type) differ += " " + std::to_string(id);
    EXPECT_EQ(r3.size(), r2.size());
    EXPECT_EQ(differ, "");
    // What the file names is there under its own id: links, arms, junction links, lane paths,
    // reference points and the lane change with its two paths.
    for (int id : {W, E, S, j, aW, aE, aS, con, p0, p1})
        EXPECT_EQ(RoadGetObjectType(trip.R2, id), RoadGetObjectType(road, id)) << id;
    for (int jl : juncLinks) EXPECT_EQ(RoadGetObjectType(trip.R2, jl), ROAD_OT_JUNCTIONLINK) << jl;
    int points = 0;
    for (const auto &[id, type] : built)
        if (type == ROAD_OT_ARP) {
            points++;
            EXPECT_EQ(RoadGetObjectType(trip.R2, id), ROAD_OT_ARP) << id;
        }
    EXPECT_GT(points, 0);
    tRoadConPath back{};
    ASSERT_EQ(RoadGetConPath(trip.R3, con, &back), 0);
    EXPECT_EQ(back.startPathObjId, p0);
    EXPECT_EQ(back.endPathObjId, p1);
}

// A junction reference line whose only segment is refused (its Param key is missing) would stay
// without segments: it can never be laid out, so every update of the road failed on it and the
// road read never finished. The line goes with a warning naming it, as a link without segments
// does, and the road finishes.
TEST(RoadFileJunctionLines, OneLeftWithoutSegmentsGoesAndTheRoadFinishes)
{
#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif
    std::ifstream in(VTX_SOURCE_DIR "/tests/road/fuzz/net_seeds/standard-arms-of-equal-angle", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str().substr(1); // the fuzz input's first byte picks the kind of road
    const size_t at = text.find("Junction.0.RL.1.Seg.0.Param = ");
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find('\n', at) + 1 - at);
    roadKindsRegisterBuiltIn();
    int rc = 0;
    tRoadInst *r = readText(text, &rc, true);
    ASSERT_EQ(rc, 0) << allMessages(r);
    const std::string msgs = allMessages(r);
    EXPECT_NE(msgs.find("Reading junction reference line 'Junction.0.RL.1' failed - no segments defined"),
              std::string::npos)
        << msgs;
    EXPECT_EQ(roadGetObjEntry(r, 411), nullptr);
    EXPECT_EQ(msgs.find("failed to update"), std::string::npos) << msgs;
    EXPECT_EQ(RoadIsValid(r), 1) << msgs;
    RoadDelete(r);
}

// The file with the given arm's boundary line left out: the arm's id key goes (the arm gets an id
// of its own and no line) and so do the line's keys, the lines after it renumbered to close the gap.
std::string withoutBoundaryLine(const std::string &text, int armNo)
{
    const std::regex armId("Junction\\.0\\.Arm\\." + std::to_string(armNo) + "\\.ID = (\\d+) (\\d+)");
    std::smatch m;
    if (!std::regex_search(text, m, armId)) return "";
    const std::string lineId = m[2];
    std::string out, rlNo;
    std::istringstream in(text);
    const std::regex rlKey("^Junction\\.0\\.RL\\.(\\d+)(.*)$");
    for (std::string row; std::getline(in, row);) {
        if (!row.empty() && row.back() == '\r') row.pop_back();
        if (std::regex_search(row, armId)) continue;
        std::smatch r;
        if (std::regex_match(row, r, rlKey)) {
            if (r[2] == ".ID = " + lineId) rlNo = r[1];
            if (r[1] == rlNo) continue;
            if (!rlNo.empty() && std::stoi(r[1]) > std::stoi(rlNo))
                row = "Junction.0.RL." + std::to_string(std::stoi(r[1]) - 1) + std::string(r[2]);
        }
        out += row + "\n";
    }
    return rlNo.empty() ? "" : out;
}

// A Standard junction whose file lacks the boundary line of one arm: the junction's update makes
// the line. It was left with its Connect segment never laid out (no support points) through the
// whole read, and the next read, finding it in the file, laid it out: the file gained two support
// points at the second rewrite. After one read the line is laid out between the neighbouring
// arms' link borders, and the file settles from the first write.
class RoadFileArmBoundary : public RoadJuncTest {};

TEST_F(RoadFileArmBoundary, ALineMissingFromTheFileIsLaidOutInTheReadThatMakesIt)
{
    const int W = link(-60, 0, -10, 0), E = link(10, 0, 60, 0), S = link(0, -60, 0, -10);
    const int j = junction(RJT_Simple, 0, 0);
    const int aW = arm(j), aE = arm(j), aS = arm(j);
    connect(aW, W, 1);
    connect(aE, E, 0);
    connect(aS, S, 1);
    turns(j, {aW, aE, aS});
    ASSERT_EQ(update(), 0) << lastMsg();
    RoadBuilderFinish(road);
    int rc = 0;
    const std::string full = writeText(road, &rc);
    ASSERT_EQ(rc, 0);

    for (int armNo = 0; armNo < 3; armNo++) {
        SCOPED_TRACE(armNo);
        const std::string file = withoutBoundaryLine(full, armNo);
        ASSERT_NE(file, "") << full;
        tRoadInst *r = readText(file, &rc, true);
        ASSERT_EQ(rc, 0) << allMessages(r);
        const tRoadJunctionPriv *jr = roadJunctionOf(r, j);
        ASSERT_NE(jr, nullptr);
        int lines = 0;
        for (int i = 0; i < jr->armCapacity; i++) {
            const tRoadJunctionArmPriv *a = jr->arms[i];
            if (!a) continue;
            const tRoadRefLinePriv *line = roadRefLineGet(r, a->bndRefLineId);
            ASSERT_NE(line, nullptr) << a->objId;
            ASSERT_NE(line->firstSeg, nullptr) << a->objId;
            const tRoadSupportPoint2DCurvePriv *c = line->firstSeg->curve;
            ASSERT_EQ(roadSP2DCount(c), 2) << a->objId;
            // The line runs from this arm's link border to the next arm's: every link ends 10 m
            // from the centre with one lane of 3.5 m a side, so both ends lie hypot(10, 3.5) off
            // the centre, and the curve's points on them.
            const tRoadSupportPoint2DPriv *p0 = roadSP2DPoint(c, 0), *p1 = roadSP2DPoint(c, 1);
            const double corner = std::hypot(10.0, 3.5);
            EXPECT_NEAR(std::hypot(p0->xCoef.a, p0->yCoef.a), corner, 1e-6) << a->objId;
            EXPECT_NEAR(std::hypot(p1->xCoef.a, p1->yCoef.a), corner, 1e-6) << a->objId;
            EXPECT_NEAR(p0->xCoef.a, line->start[0], 1e-9);
            EXPECT_NEAR(p0->yCoef.a, line->start[1], 1e-9);
            EXPECT_NEAR(p1->xCoef.a, line->end[0], 1e-9);
            EXPECT_NEAR(p1->yCoef.a, line->end[1], 1e-9);
            // Corners round a right angle (W to S, S to E) are 6.5 * sqrt(2) m apart, those along
            // the far side (E to W) 20 m: no line is shorter than the first.
            EXPECT_GT(line->length, 6.5 * std::sqrt(2.0) - 1e-6) << a->objId;
            lines++;
        }
        EXPECT_EQ(lines, 3);
        const std::string A = writeText(r, &rc);
        RoadDelete(r);
        tRewrites w(A, 2);
        EXPECT_EQ(w.Texts[0], A);
        EXPECT_EQ(w.Texts[1], A);
        EXPECT_EQ(w.Objects[1], w.Objects[0]);
    }
}

// The nodes of a Virtual junction's boundary curves lie 0.2 m apart, each found on the main line
// by a foot-point search. A side link whose border lies kilometres off (a lane of absurd width)
// made a boundary curve of that length: a fuzzed road with one 19 km off spent 105 723 searches
// (over a second) on one curve at every update. A curve gets 1001 nodes at most, spread evenly
// over it, with a warning naming the junction; a curve of ordinary length keeps its 0.2 m.
class RoadVirtualJunctionCurves : public RoadJuncTest {
  protected:
    int j = -1;
    void build(double sideLane)
    {
        // A main link of 10 km: every node of the far curve has its foot point on it.
        const int main = link(-5000, 0, 5000, 0), side = link(0, -50, 0, -10, {sideLane}, {3.5});
        j = junction(RJT_Virtual, 0, 0);
        const int aSide = arm(j, 0, 2), a1 = arm(j, 5010), a2 = arm(j, 4990);
        connect(aSide, side, 1);
        connect(a1, main, -1);
        connect(a2, main, -1);
        update();
    }
    // Outline part 1 runs along curve 2 from its start to its end, part 3 along curve 1 from
    // its end back to its start.
    void expectCurveEnds(int k)
    {
        const tRoadLinkVirJunc *v = junc(j)->virJunc;
        const tRoadPolyline &pl = junc(j)->outline->parts[k];
        ASSERT_GE(pl.count, 2) << k;
        const double *cx = k == 1 ? v->curve2X : v->curve1X, *cy = k == 1 ? v->curve2Y : v->curve1Y;
        const double L = k == 1 ? v->len2 : v->len1;
        const auto at = [&](const double c[4], double u) { return c[0] + u * (c[1] + u * (c[2] + u * c[3])); };
        const tRoadPolylineNode &first = pl.nodes[0], &last = pl.nodes[pl.count - 1];
        const double u0 = k == 1 ? 0 : L, u1 = k == 1 ? L : 0;
        EXPECT_NEAR(first.x, at(cx, u0), 1e-6) << k;
        EXPECT_NEAR(first.y, at(cy, u0), 1e-6) << k;
        EXPECT_NEAR(last.x, at(cx, u1), 1e-6) << k;
        EXPECT_NEAR(last.y, at(cy, u1), 1e-6) << k;
    }
};

TEST_F(RoadVirtualJunctionCurves, ACurveKilometresLongGetsBoundedNodesSpreadOverIt)
{
    build(3000);
    const tRoadJunctionPriv *jr = junc(j);
    ASSERT_TRUE(jr && jr->virJunc && jr->outline && jr->outline->nParts == 4) << lastMsg();
    const tRoadLinkVirJunc *v = jr->virJunc;
    // The left border of the side link lies 3 km to the west: that curve is over 2.9 km long.
    const double longL = std::max(v->len1, v->len2);
    ASSERT_GT(longL, 2900);
    const int longPart = v->len1 > v->len2 ? 3 : 1, shortPart = 4 - longPart;
    // Without the cap 5 * 2900 searches on that curve alone.
    EXPECT_LE(v->footSearches, 2 * (1001 + 1));
    EXPECT_GT(v->footSearches, 1000);
    EXPECT_TRUE(hasMsg("Virtual junction " + std::to_string(j) + " - boundary curve of")) << lastMsg();
    // The nodes still run the whole length of both curves: the outline ends at their ends.
    for (int k : {longPart, shortPart}) expectCurveEnds(k);
}

TEST_F(RoadVirtualJunctionCurves, OrdinaryCurvesKeepTheirSpacingWithoutAWord)
{
    build(3.5);
    const tRoadJunctionPriv *jr = junc(j);
    ASSERT_TRUE(jr && jr->virJunc && jr->outline && jr->outline->nParts == 4) << lastMsg();
    // A node every 0.2 m of each curve (the ends and the transition's end too), one search each.
    const tRoadLinkVirJunc *v = jr->virJunc;
    EXPECT_GE(v->footSearches, int(5 * (v->len1 + v->len2)));
    EXPECT_LE(v->footSearches, int(5 * (v->len1 + v->len2)) + 6);
    for (int k : {1, 3}) expectCurveEnds(k);
    EXPECT_FALSE(hasMsg("boundary curve of")) << lastMsg();
}

// The fuzzed road itself: its Virtual junction's curve of 21 km is laid with the bounded nodes.
TEST(RoadFileVirtualJunction, AFarSideBorderReadsWithBoundedSearches)
{
    std::ifstream in(VTX_SOURCE_DIR "/tests/road/fuzz/net_seeds/slow_foot_points_of_a_virtual_junction",
                     std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string all = ss.str();
    // Its lines as the reader took them when the fuzzer found it, each up to its first NUL
    // byte: a text holding one is refused now.
    std::string text;
    for (size_t at = 1; at < all.size();) {
        const size_t nl = std::min(all.find('\n', at), all.size() - 1) + 1;
        const std::string line = all.substr(at, nl - at);
        const size_t nul = line.find('\0');
        text += nul == std::string::npos ? line : line.substr(0, nul) + "\n";
        at = nl;
    }
    roadKindsRegisterBuiltIn();
    int rc = 0;
    tRoadInst *r = readText(text, &rc, all[0] & 1); // the first byte picks the mode
    const std::string msgs = allMessages(r);
    EXPECT_NE(msgs.find("Virtual junction 346 - boundary curve of 21144.7"), std::string::npos) << msgs;
    const tRoadJunctionPriv *jr = roadJunctionOf(r, 346);
    ASSERT_TRUE(jr && jr->outline && jr->outline->nParts == 4) << msgs;
    ASSERT_NE(jr->virJunc, nullptr);
    EXPECT_LE(jr->virJunc->footSearches, 2 * (1001 + 1)); // 105 723 on the far curve before
    RoadDelete(r);
}

} // namespace
