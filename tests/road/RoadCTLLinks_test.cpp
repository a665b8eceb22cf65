// A centre line that runs the full length of two consecutive links of the example road Ring
// (examples/Project/Data/Road/Ring; the first link and the second, joined by a Direct
// junction) is two markings, one on each link, chained at the joint into one line. Imported
// into a road that keeps no track lists, the chain comes across under its id, and the line
// sensor's evaluator there sees one line through the joint.
#include "road/Road.h"
#include "road/RoadCopy.h"
#include "road/core/Road.h"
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

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

std::string messages(const tRoadInst *road)
{
    std::string s;
    for (int i = 0; i < road->nMsg; i++) s += std::string(road->Msg[i].Text) + "\n";
    return s;
}

// Each link of the ring: a 150 m straight, a clothoid from radius 100 km into 80 m over 15
// degrees, 60 degrees of the circle, the same clothoid out (a clothoid turning by theta from
// curvature k1 to k2 is 2 theta / (k1 + k2) long).
const double Deg = M_PI / 180;
const double ClothoidLength = 2 * 15 * Deg / (1 / 1e5 + 1 / 80.0);
const double LinkLength = 150 + 2 * ClothoidLength + 80 * 60 * Deg;

class RoadCTLLinks : public ::testing::Test {
  protected:
    tRoadInst *src = RoadNew();
    int a = -1, b = -1; // the markings on the first and on the second link

    void SetUp() override
    {
        ASSERT_EQ(RoadReadInfoFile(src, VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring"), 0);
        const tRoadLinkRec *first = roadLinkOf(src, 0), *second = roadLinkOf(src, 60);
        ASSERT_TRUE(first && second);
        ASSERT_NEAR(RoadGetLinkLength(src, 0), LinkLength, 1e-6);
        ASSERT_NEAR(RoadGetLinkLength(src, 60), LinkLength, 1e-6);
        a = marking(first->lt->refLine->id, first->node[1].s);
        b = marking(second->lt->refLine->id, second->node[1].s);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
    }
    void TearDown() override { RoadDelete(src); }

    // A solid centre line over [0, s1] of a reference line.
    int marking(int line, double s1)
    {
        tRoadSensorObj rec{};
        tRoadSORoadMarking &m = rec.RoadMarking;
        m.s0 = 0, m.s1 = s1, m.t = 0;
        m.param[0] = 0.12, m.param[1] = 0.002;
        m.sensorValue = 1;
        m.latRef = ROAD_LATREF_REFLINE;
        m.lineType = 1;
        m.mode = LK_Offset;
        m.colour = 1;
        return RoadAddSensorObject(src, line, ROAD_OT_ROADMARKING, &rec);
    }
};

// The two markings of a road that keeps its chains: one chain of two pieces, the second
// beginning where the first ends, as long as both links together.
void expectOneChain(tRoadInst *road, int a, int b, int chainId)
{
    const tRoadSOLinePriv *ma = roadSOLineOf(road, a), *mb = roadSOLineOf(road, b);
    ASSERT_TRUE(ma && mb && ma->trj && mb->trj);
    const tRoadTrjList *ta = ma->trj, *tb = mb->trj;
    const tRoadCTL *c = roadCTLOf(road, chainId);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->first, ta);
    EXPECT_EQ(ta->next, tb);
    EXPECT_EQ(c->last, tb);
    EXPECT_EQ(c->closed, 0);
    for (const tRoadTrjList *t : {ta, tb}) {
        EXPECT_EQ(t->chainId, chainId);
        EXPECT_EQ(t->orientation, 1);
    }
    EXPECT_EQ(ta->chainOffset, 0);
    EXPECT_NEAR(tb->chainOffset, ta->length, 1e-9);
    EXPECT_NEAR(ta->length, LinkLength, 0.05);
    EXPECT_NEAR(c->length, 2 * LinkLength, 0.1);
    // The joint: the first link's end node (261.774, 101.774), where the second begins.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(ta->endPoint[k], tb->startPoint[k], 0.01) << k;
    EXPECT_NEAR(ta->endPoint[0], 261.774325583831, 0.01);
    EXPECT_NEAR(ta->endPoint[1], 101.774325583831, 0.01);
}

} // namespace

TEST_F(RoadCTLLinks, FullLengthMarkingsAreOneChainAcrossTheJoint)
{
    src->Mode |= ROAD_MODE_TRACKS | ROAD_MODE_CHAINS;
    RoadSetInvalid(src);
    ASSERT_EQ(RoadBuilderFinish(src), 0);
    const int chain = roadSOLineOf(src, a)->trj->chainId;
    ASSERT_GE(chain, 0);
    expectOneChain(src, a, b, chain);
}

// The import carries the chain although the road it goes into has built no track lists: the
// copies get theirs, and the check of the import holds.
TEST_F(RoadCTLLinks, AnImportIntoARoadWithoutTrackListsCarriesTheChain)
{
    src->Mode |= ROAD_MODE_TRACKS | ROAD_MODE_CHAINS;
    RoadSetInvalid(src);
    ASSERT_EQ(RoadBuilderFinish(src), 0);
    const int chain = roadSOLineOf(src, a)->trj->chainId;
    ASSERT_GE(chain, 0);

    tRoadInst *road = RoadNew();
    RoadSetPathMode(road, RoadGetPathMode(src));
    ASSERT_EQ(road->Mode & (ROAD_MODE_TRACKS | ROAD_MODE_CHAINS), 0u);
    int group = -1;
    ASSERT_EQ(RoadImportRoad(road, src, &group), 0) << messages(road);
    EXPECT_GE(group, 0);
    EXPECT_EQ(RoadGetObjectType(road, chain), RoadGetObjectType(src, chain));
    expectOneChain(road, a, b, chain);

    // A line sensor 10 m around the joint sees the one line, from the first link's clothoid
    // into the second link's straight (both heading north there).
    tRoadTrackEval *te = RoadNewTrackEval(road, 0, 1, 10, 1);
    ASSERT_NE(te, nullptr);
    const double jx = 261.774325583831, jy = 101.774325583831;
    auto out = std::make_unique<tRoadTrackOutFix>();
    tRoadTrackInFix in{};
    in.n = 1, in.x = jx, in.y = jy, in.z = 0;
    ASSERT_EQ(RoadGetTracks(te, &in, out.get()), 0);
    ASSERT_EQ(out->n, 1);
    const tRoadTrack &line = out->tracks[0];
    EXPECT_EQ(line.id, chain);
    EXPECT_EQ(line.type, 1);
    ASSERT_GE(line.nPoints, 2);
    const double *first = line.points[0], *last = line.points[line.nPoints - 1];
    EXPECT_LT(first[1], jy - 8);
    EXPECT_GT(last[1], jy + 8);
    // Off the joint's north line by at most the clothoid's d^3 / (6 R L) at d = 11 m back
    // (L = 41.9 m, from its curvature's rate); on the straight not at all.
    for (int i = 0; i < line.nPoints; i++) {
        const double d = jy - line.points[i][1];
        const double off = d > 0 ? d * d * d / (6 * 80 * ClothoidLength) : 0;
        EXPECT_NEAR(line.points[i][0], jx - off, 0.01 + 0.1 * off) << i;
    }
    RoadDeleteTrackEval(te);
    RoadDelete(road);
}

// The centre line the full length of all four links of the ring is one chain from the start of
// the first link (x = 10 on the crossing's east side) round to the end of the last (x = -10 on
// its west side): its two ends lie 20 m apart across the crossing. A line sensor there sees
// both stretches, the one beside the car and the chain's end beyond the crossing, each once.
TEST_F(RoadCTLLinks, ASensorSeesBothEndsOfAChainRoundTheRing)
{
    const tRoadLinkRec *third = roadLinkOf(src, 120), *last = roadLinkOf(src, 180);
    ASSERT_TRUE(third && last);
    ASSERT_GE(marking(third->lt->refLine->id, third->node[1].s), 0);
    ASSERT_GE(marking(last->lt->refLine->id, last->node[1].s), 0);
    src->Mode |= ROAD_MODE_TRACKS | ROAD_MODE_CHAINS;
    RoadSetInvalid(src);
    ASSERT_EQ(RoadBuilderFinish(src), 0);
    const double Range = 50;
    tRoadTrackEval *te = RoadNewTrackEval(src, 0, 1, Range, 1);
    ASSERT_NE(te, nullptr);
    const int chain = roadSOLineOf(src, a)->trj->chainId;
    ASSERT_GE(chain, 0);
    EXPECT_EQ(roadCTLOf(src, chain)->closed, 0);
    auto out = std::make_unique<tRoadTrackOutFix>();
    int both = 0;
    // Along the inner right lane of the crossing and the first straight (y = -1.75).
    for (double x = 0; x <= 80; x += 2) {
        tRoadTrackInFix in{};
        in.n = 1, in.x = x, in.y = -1.75;
        ASSERT_EQ(RoadGetTracks(te, &in, out.get()), 0);
        // The chain's end (-10, 0) is kept while within the range circle of radius range + 1.
        const double toEnd = std::hypot(x + 10, 1.75);
        if (std::fabs(toEnd - (Range + 1)) < 3) continue;
        const bool endSeen = toEnd < Range + 1;
        int stretches = 0, beside = 0, atEnd = 0;
        for (int i = 0; i < out->n; i++) {
            const tRoadTrack &l = out->tracks[i];
            if (l.id != chain) continue;
            stretches++;
            bool near = false, end = false;
            for (int k = 0; k < l.nPoints; k++) {
                near = near || (std::fabs(l.points[k][0] - std::max(x, 10.0)) < 1.01 &&
                                std::fabs(l.points[k][1]) < 1e-6);
                end = end || std::hypot(l.points[k][0] + 10, l.points[k][1]) < 0.01;
            }
            beside += near;
            atEnd += end && !near;
        }
        EXPECT_EQ(stretches, endSeen ? 2 : 1) << "x " << x;
        EXPECT_EQ(beside, 1) << "x " << x;
        EXPECT_EQ(atEnd, endSeen ? 1 : 0) << "x " << x;
        both += endSeen;
    }
    EXPECT_GT(both, 5);
    RoadDeleteTrackEval(te);
}
