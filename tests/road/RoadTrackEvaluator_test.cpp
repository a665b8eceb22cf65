// The line sensors' evaluator: a range above 100 steps limited with its warning, the tile grid
// over the road's box widened by twice the range, the cell range of a box at the grid's edges,
// empty slots with their own handles, and the refusals.
#include "road/eval/RoadTrackEvaluator.h"

#include "road/core/RoadError.h"
#include "tests/road/RoadEvalFixture.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::string warned;

void catchWarn(unsigned, const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    warned = text;
}

class RoadTrackEvaluatorTest : public RoadEvalTest {
  protected:
    void (*savedWarn)(unsigned, const char *, ...) = nullptr;
    tRoadTrackEval *te = nullptr;
    void SetUp() override
    {
        RoadEvalTest::SetUp();
        savedWarn = RoadLogWarn;
        RoadLogWarn = catchWarn;
        warned.clear();
    }
    void TearDown() override
    {
        RoadDeleteTrackEval(te);
        RoadLogWarn = savedWarn;
        RoadEvalTest::TearDown();
    }
};

TEST_F(RoadTrackEvaluatorTest, RangeAboveAHundredStepsIsLimitedWithAWarning)
{
    const int lk = straightLink(100);
    section(lk, 0, {3.5}, {3.5});
    finish();
    RoadSetErrorMsgPrefix(road, "Road: ");
    te = RoadNewTrackEvalExt(road, -1, 2, 250, 0, 100, 10);
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(warned, "Road: line sensor range (250.0) exceeds max range (200.0)");
    EXPECT_EQ(te->range, 200);
    EXPECT_EQ(te->rangeCircle, 201.0 * 201.0);
    EXPECT_EQ(te->kinds, 3);
    RoadDeleteTrackEval(te);
    // Within 100 steps: kept as given, no warning.
    warned.clear();
    te = RoadNewTrackEval(road, -1, 2, 200, 1);
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(warned, "");
    EXPECT_EQ(te->range, 200);
    EXPECT_EQ(te->kinds, 1);
    EXPECT_EQ(te->nSlots, 25);
    EXPECT_EQ(te->maxCorners, 10);
    for (int i = 0; i < te->nSlots; i++) {
        const tRoadTrackSlot &s = te->slots[i];
        EXPECT_EQ(s.objId, -1);
        EXPECT_EQ(s.firstIdx, -1);
        EXPECT_EQ(s.lastIdx, -1);
        ASSERT_NE(s.headEval, nullptr);
        ASSERT_NE(s.tailEval, nullptr);
        EXPECT_NE(s.headEval, s.tailEval);
    }
    EXPECT_EQ(te->posValid, 0);
    EXPECT_EQ(te->piece, -1);
}

TEST_F(RoadTrackEvaluatorTest, TileGridCoversTheRoadWidenedByTwiceTheRange)
{
    // x from -10 to 790: with range 100 the grid covers -210 .. 990, from x = -400 (index -1)
    // to index 2: 4 columns; y within ±3.5 widened to ±203.5: rows -1 and 0.
    const int lk = straightLink(800, 0, 0, -10);
    section(lk, 0, {3.5}, {3.5});
    finish();
    ASSERT_NEAR(road->BBox[0], -10, 1e-6);
    ASSERT_NEAR(road->BBox[3], 790, 1e-6);
    te = RoadNewTrackEvalExt(road, -1, 2, 100, 0, 100, 10);
    ASSERT_NE(te, nullptr);
    const tRoadTrackTiles &t = *te->tiles;
    EXPECT_EQ(t.x0, -400);
    EXPECT_EQ(t.nx, 4);
    EXPECT_EQ(t.y0, -400);
    EXPECT_EQ(t.ny, 2);
    EXPECT_EQ(t.size, 400);
    // Cell ranges: a box inside, one reaching exactly the far edge (the last cell), one beyond.
    struct {
        double box[4];
        int rc;
        int range[4];
    } const cases[] = {
        {{-400, -400, -1, -1}, 0, {0, 0, 0, 0}},
        {{-10, -3.5, 790, 3.5}, 0, {0, 0, 2, 1}},
        {{0, 0, 1200, 400}, 0, {1, 1, 3, 1}},
        {{-401, 0, 10, 10}, -1, {}},
        {{0, 0, 1700, 10}, -1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.box[0] << " " << c.box[2]);
        int r[4] = {-9, -9, -9, -9};
        ASSERT_EQ(roadTrackTilesRange(&t, c.box, r), c.rc);
        if (c.rc == 0) {
            for (int k = 0; k < 4; k++) EXPECT_EQ(r[k], c.range[k]) << k;
        }
    }
}

TEST_F(RoadTrackEvaluatorTest, RefusedWithoutRoadOrSlots)
{
    const int lk = straightLink(100);
    section(lk, 0, {3.5}, {3.5});
    finish();
    EXPECT_EQ(RoadNewTrackEvalExt(nullptr, -1, 2, 100, 0, 100, 10), nullptr);
    EXPECT_EQ(RoadNewTrackEvalExt(road, -1, 2, 100, 0, 0, 10), nullptr);
    EXPECT_EQ(RoadNewTrackEvalExt(road, -1, 2, 100, 0, -3, 10), nullptr);
    RoadDeleteTrackEval(nullptr);
}

} // namespace
