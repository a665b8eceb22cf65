// Curves through a junction: a Standard junction between two links with junction links both
// ways; the path curves lead from one link across the junction onto the other, every successor
// begins where its curve ends, centre lines find their neighbours across the topology ends, and
// no curve is left that joining should have absorbed.
#include "road/objects/RoadPCC.h"

#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

class RoadPCCJunctionTest : public RoadJuncTest {
  protected:
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        const int lW = link(-60, 0, -10, 0), lE = link(10, 0, 60, 0);
        const int C = junction(RJT_Simple, 0, 0);
        const int cW = arm(C), cE = arm(C);
        connect(cW, lW, 1), connect(cE, lE, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
        turns(C, {cW, cE});
        ASSERT_EQ(update(), 0) << lastMsg();
    }
    static bool meets(const double a[3], const double b[3])
    {
        return std::fabs(a[0] - b[0]) <= 1e-3 && std::fabs(a[1] - b[1]) <= 1e-3 && std::fabs(a[2] - b[2]) <= 1e-3;
    }
};

TEST_F(RoadPCCJunctionTest, PathsLeadAcrossTheJunctionAndJoiningLeavesNoSingleChain)
{
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_PATH | ROAD_PCC_LANEBOUNDARY, 0), 0);
    for (int kind : {ROAD_PCC_PATH, ROAD_PCC_LANEBOUNDARY}) {
        SCOPED_TRACE(testing::Message() << "kind " << kind);
        int n = 0;
        const tRoadPCC **all = RoadPCCGetAllByType(road, kind, &n);
        ASSERT_NE(all, nullptr);
        for (int i = 0; i < n; i++) {
            const tRoadPCC &c = *all[i];
            for (int k = 0; k < c.nSuc; k++) {
                EXPECT_TRUE(meets(c.endPoint, c.suc[k]->startPoint));
                // The neighbour lists agree both ways.
                bool back = false;
                for (int m = 0; m < c.suc[k]->nPre; m++) back |= c.suc[k]->pre[m] == &c;
                EXPECT_TRUE(back);
            }
            // Nothing joining should have absorbed is left.
            if (c.nSuc == 1) {
                EXPECT_NE(c.suc[0]->nPre, 1);
            }
        }
        // Eastwards on the right lane (its path at y -1.75, its outer border at -3.5) from x -60:
        // following successors reaches x 60.
        const double y = kind == ROAD_PCC_PATH ? -1.75 : -3.5;
        const tRoadPCC *at = nullptr;
        for (int i = 0; i < n; i++)
            if (std::fabs(all[i]->startPoint[0] + 60) < 1e-3 && std::fabs(all[i]->startPoint[1] - y) < 1e-3)
                at = all[i];
        ASSERT_NE(at, nullptr);
        for (int steps = 0; at && steps < 10 && std::fabs(at->endPoint[0] - 60) > 1e-3; steps++) {
            const tRoadPCC *next = nullptr;
            for (int k = 0; k < at->nSuc; k++)
                if (at->suc[k]->endPoint[0] > at->endPoint[0]) next = at->suc[k];
            at = next;
        }
        ASSERT_NE(at, nullptr);
        EXPECT_NEAR(at->endPoint[0], 60, 1e-3);
        EXPECT_NEAR(at->endPoint[1], y, 1e-3);
        free(all);
    }
}

TEST_F(RoadPCCJunctionTest, CentreLinesFindTheirNeighboursAcrossTheirEnds)
{
    ASSERT_EQ(RoadPCCCreate(road, ROAD_PCC_CENTERLINE, 0), 0);
    int n = 0;
    const tRoadPCC **all = RoadPCCGetAllByType(road, ROAD_PCC_CENTERLINE, &n);
    ASSERT_NE(all, nullptr);
    // The west link's centre line ends at the mouth (-10, 0); a junction line begins there.
    const tRoadPCC *west = nullptr;
    for (int i = 0; i < n; i++)
        if (std::fabs(all[i]->startPoint[0] + 60) < 1e-3) west = all[i];
    ASSERT_NE(west, nullptr);
    ASSERT_GE(west->nSuc, 1);
    for (int k = 0; k < west->nSuc; k++) {
        const tRoadPCC *d = west->suc[k];
        EXPECT_TRUE(meets(west->endPoint, d->startPoint) || meets(west->endPoint, d->endPoint));
    }
    free(all);
}

} // namespace
