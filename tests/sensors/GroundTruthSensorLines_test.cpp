// Ground-truth lines along their arc length, by hand: the stretches in view of open and closed
// lines from their crossings (a closed line's odd crossing count and a surplus of crossings
// included), the dash beginnings and ends of a broken marking and the positions of a point list.
#include "sensors/GroundTruthSensor_Internal.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using tPairs = std::vector<std::pair<double, double>>;

TEST(GTLineIntervals, StretchesInViewFromTheCrossings)
{
    struct {
        const char *what;
        std::vector<double> x;
        int closed, startIn;
        tPairs want;
    } cases[] = {
        {"open, across the view", {10, 30}, 0, 0, {{10, 30}}},
        {"open, leaving the view", {10}, 0, 1, {{0, 10}}},
        {"open, entering the view", {10}, 0, 0, {{10, 50}}},
        {"open, leaving and coming back", {10, 30}, 0, 1, {{0, 10}, {30, 50}}},
        {"open, wholly in view", {}, 0, 1, {{0, 50}}},
        {"open, out of view", {}, 0, 0, {}},
        {"closed, twice through the view", {10, 20, 30, 40}, 1, 0, {{10, 20}, {30, 40}}},
        {"closed, in view across its end", {10, 20, 30, 40}, 1, 1, {{40, 10}, {20, 30}}},
        {"closed, wholly in view", {}, 1, 1, {{0, 50}}},
        // an odd count on a closed line: the last stretch runs to the line's end
        {"closed, odd crossings", {10, 20, 30}, 1, 0, {{10, 20}, {30, 50}}},
    };
    for (const auto &c : cases) {
        tGTLineInterval out[GTLine_nIntervalsMax];
        int dropped = -1;
        const int n = groundTruthSensor_LineIntervals(c.x.data(), (int)c.x.size(), 50, c.closed,
                                                      c.startIn, out, GTLine_nIntervalsMax,
                                                      &dropped);
        tPairs got;
        for (int i = 0; i < n; i++) got.emplace_back(out[i].Start, out[i].End);
        EXPECT_EQ(got, c.want) << c.what;
        EXPECT_EQ(dropped, 0) << c.what;
    }
}

TEST(GTLineIntervals, CrossingsBeyondTheBufferAreDropped)
{
    std::vector<double> x;
    for (int i = 0; i < 24; i++) x.push_back(1 + i);
    tGTLineInterval out[GTLine_nIntervalsMax];
    int dropped = 0;
    const int n = groundTruthSensor_LineIntervals(x.data(), 24, 50, 0, 0, out,
                                                  GTLine_nIntervalsMax, &dropped);
    EXPECT_EQ(dropped, 1);
    ASSERT_EQ(n, 10); // the first 20 crossings pair up
    EXPECT_EQ(out[9].Start, 19);
    EXPECT_EQ(out[9].End, 20);
}

TEST(GTLineMarkings, DashEventsOfThreeMetreDashesAndSixMetreGaps)
{
    struct {
        double a, b;
        int forward;
        std::vector<double> s;
        std::vector<int> begin;
    } cases[] = {
        // from inside a dash: its end first, then the next beginning
        {10, 40, 1, {12, 18, 21, 27, 30, 36, 39}, {0, 1, 0, 1, 0, 1, 0}},
        // from inside a gap: the next beginning first
        {13, 30, 1, {18, 21, 27, 30}, {1, 0, 1, 0}},
        {18, 22, 1, {18, 21}, {1, 0}},
        // backward from a gap: the next dash is met at its far end, which begins it
        {10, 25, 0, {21, 18, 12}, {1, 0, 1}},
        // backward from inside a dash: the walk leaves it at 18, its end in the walking direction
        {10, 20, 0, {18, 12}, {0, 1}},
    };
    for (const auto &c : cases) {
        double s[16];
        int begin[16];
        const int n = groundTruthSensor_DashEvents(c.a, c.b, 3, 6, c.forward, s, begin, 16);
        EXPECT_EQ(std::vector<double>(s, s + n), c.s) << c.a << " " << c.forward;
        EXPECT_EQ(std::vector<int>(begin, begin + n), c.begin) << c.a << " " << c.forward;
    }
    double s[3];
    int begin[3];
    EXPECT_EQ(groundTruthSensor_DashEvents(10, 40, 3, 6, 1, s, begin, 3), 3); // the buffer's end
}

TEST(GTLineMarkings, PointListPositions)
{
    struct {
        double a, b;
        int moving, forward, nMax;
        std::vector<double> s;
    } cases[] = {
        {11.5, 16, 0, 1, 50, {11.5, 12, 14, 16}},       // fixed on multiples of 2 m
        {11.5, 17, 0, 1, 50, {11.5, 12, 14, 16, 17}},   // the far end last
        {11.5, 17, 1, 1, 50, {11.5, 13.5, 15.5, 17}},   // moving with the stretch's start
        {11.5, 16.5, 0, 0, 50, {16.5, 16, 14, 12, 11.5}}, // backward, on the same multiples
        {11.5, 30, 0, 1, 3, {11.5, 12, 14}},            // the buffer's end
        {12, 12, 0, 1, 50, {12}},
    };
    for (const auto &c : cases) {
        double s[64];
        const int n = groundTruthSensor_SamplePositions(c.a, c.b, 2, c.moving, c.forward, s, c.nMax);
        EXPECT_EQ(std::vector<double>(s, s + n), c.s) << c.a << " " << c.b << " " << c.forward;
    }
}

} // namespace
