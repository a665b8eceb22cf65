// Tests of the seeded random numbers: the sequence of the C library's generator computed here
// from its congruence, reproducible and independent states, the weighted index choice against
// its probabilities, the normal quantile against known points and its bounds, and normal draws
// against their mean and spread.
#include "driver/env/RouteUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The generator as its congruence defines it: three steps x <- 1103515245 x + 12345 (mod 2^32),
// 11 + 10 + 10 high bits of their states.
int referenceRand(uint32_t *x)
{
    auto step = [x] {
        *x = *x * 1103515245u + 12345u;
        return (*x >> 16);
    };
    int r = (int)(step() % 2048);
    r = (r << 10) ^ (int)(step() % 1024);
    r = (r << 10) ^ (int)(step() % 1024);
    return r;
}

TEST(RandomTest, SeedReproducesItsSequence)
{
    uint32_t a = 42, b = 42, other = 43, ref = 42;
    std::vector<double> first, second, third;
    for (int i = 0; i < 1000; i++) {
        first.push_back(RU_RAND(&a));
        second.push_back(RU_RAND(&b));
        third.push_back(RU_RAND(&other));
        ASSERT_EQ(first.back(), referenceRand(&ref) / 2147483647.0) << i;
        ASSERT_GE(first.back(), 0.0);
        ASSERT_LE(first.back(), 1.0);
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(a, ref) << "the state is the generator's last step";
    int same = 0;
    for (int i = 0; i < 1000; i++) same += first[i] == third[i];
    EXPECT_LT(same, 5) << "a neighbouring seed draws another sequence";

    // Drawing from one state leaves another where it was.
    uint32_t s1 = 7, s2 = 7;
    const double x = RU_RANDRANGE(&s1, -2, 3);
    RU_RAND(&a);
    EXPECT_EQ(RU_RANDRANGE(&s2, -2, 3), x);
    EXPECT_GE(x, -2.0);
    EXPECT_LE(x, 3.0);
}

// Cumulative weights (1, 2, 4) are the weights 1, 1, 2: the indices come up a quarter, a
// quarter and half of the time, and the caller's array is left normalised.
TEST(RandomTest, IndexFromCumulativeWeights)
{
    uint32_t state = 12345;
    int count[3] = {};
    const int n = 100000;
    for (int i = 0; i < n; i++) {
        double cdf[3] = {1, 2, 4};
        const int k = RU_GetIndexFromCDF(cdf, 3, &state);
        ASSERT_GE(k, 0);
        ASSERT_LE(k, 2);
        ++count[k];
        if (i == 0) {
            EXPECT_EQ(cdf[0], 0.25);
            EXPECT_EQ(cdf[1], 0.5);
            EXPECT_EQ(cdf[2], 1.0);
        }
    }
    EXPECT_NEAR(count[0] / double(n), 0.25, 0.01);
    EXPECT_NEAR(count[1] / double(n), 0.25, 0.01);
    EXPECT_NEAR(count[2] / double(n), 0.50, 0.01);

    // One weight: index 0 without a draw. No weights at all: index 0, array and state as they
    // were (no division by the zero total). Nothing to choose from: -1.
    const uint32_t before = state;
    double one[1] = {3};
    EXPECT_EQ(RU_GetIndexFromCDF(one, 1, &state), 0);
    double zeros[3] = {0, 0, 0};
    EXPECT_EQ(RU_GetIndexFromCDF(zeros, 3, &state), 0);
    EXPECT_EQ(state, before);
    EXPECT_EQ(one[0], 3.0);
    for (double z : zeros) EXPECT_EQ(z, 0.0);
    EXPECT_EQ(RU_GetIndexFromCDF(one, 0, &state), -1);
    EXPECT_EQ(RU_GetIndexFromCDF(nullptr, 3, &state), -1);

    // A weight of zero is never drawn.
    for (int i = 0; i < 1000; i++) {
        double cdf[3] = {1, 1, 2};
        ASSERT_NE(RU_GetIndexFromCDF(cdf, 3, &state), 1);
    }
}

// The normal quantile at known points of the standard normal distribution, odd about p = 0.5,
// rising, and bounded at the ends.
TEST(RandomTest, ProbitOfTheStandardNormal)
{
    const struct {
        double p, z;
    } points[] = {{0.5, 0.0},          {0.8413447460685429, 1.0}, {0.975, 1.959963984540054},
                  {0.995, 2.5758293035489}, {1 - 1e-9, 5.997807015007686}};
    for (const auto &c : points) {
        SCOPED_TRACE(c.p);
        EXPECT_NEAR(RU_PROBIT(c.p), c.z, 2e-7);
        EXPECT_NEAR(RU_PROBIT(1 - c.p), -c.z, 2e-7);
    }
    double last = -100;
    for (double p = 1e-6; p < 1; p += 0.001) {
        const double z = RU_PROBIT(p);
        ASSERT_GT(z, last) << p;
        last = z;
    }
    EXPECT_NEAR(RU_PROBIT(0.0), -9.01, 0.01);
    EXPECT_NEAR(RU_PROBIT(1.0), 9.01, 0.01);
    EXPECT_EQ(RU_PROBIT(1e-30), RU_PROBIT(0.0));
}

// Normal draws have the asked mean and spread (absolute, or relative to the mean); without
// spread the mean comes back exactly.
TEST(RandomTest, NormalDrawsHaveTheirMeanAndSpread)
{
    uint32_t state = 99;
    const int n = 200000;
    double sum = 0, sum2 = 0, sumRel = 0, sumRel2 = 0;
    for (int i = 0; i < n; i++) {
        const double x = RU_NORM_abs(&state, 3.0, 0.5);
        sum += x;
        sum2 += x * x;
        const double y = RU_NORM(&state, 20.0, 0.1);
        sumRel += y;
        sumRel2 += y * y;
    }
    const double mean = sum / n, sd = std::sqrt(sum2 / n - mean * mean);
    EXPECT_NEAR(mean, 3.0, 0.005);
    EXPECT_NEAR(sd, 0.5, 0.005);
    const double meanRel = sumRel / n, sdRel = std::sqrt(sumRel2 / n - meanRel * meanRel);
    EXPECT_NEAR(meanRel, 20.0, 0.02);
    EXPECT_NEAR(sdRel, 2.0, 0.02);
    EXPECT_EQ(RU_NORM(&state, 1.2345, 0.0), 1.2345);
}

} // namespace
