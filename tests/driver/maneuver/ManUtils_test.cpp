// Dynamics shapes and fifth-order polynomials against their closed forms: values and slopes
// at chosen points, the clamping to the transition, the end conditions of the quintic
// (rates, curvature, distance), transitions of zero duration (they hold the end value), and
// the duration estimate with its raised limit and its quintic search.
#include "driver/maneuver/ManUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double Pi = 3.14159265358979323846;

tManDynShape shape(int kind, double T, double y0, double y1, double dy0 = 0, double dy1 = 0,
                   double ddy0 = 0)
{
    tManDynShape s{};
    s.Kind = kind;
    EXPECT_EQ(ManUtils_dynShape_CalcStart(&s, T, y0, y1, dy0, dy1, ddy0), 0);
    return s;
}

TEST(ManUtils, ShapeWords)
{
    int k = 3;
    EXPECT_EQ(ManUtils_GetDynShape(nullptr, &k), 0);
    EXPECT_EQ(k, ManDynShape_Linear);
    const char *words[] = {"linear", "cubic", "sinusoidal", "step", "quintic"};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(ManUtils_GetDynShape(words[i], &k), 0);
        EXPECT_EQ(k, i);
    }
    EXPECT_EQ(ManUtils_GetDynShape("Cubic", &k), -1); // case-sensitive: the kind stays
    EXPECT_EQ(k, ManDynShape_Quintic);
    EXPECT_EQ(ManUtils_GetDynShape("linear", nullptr), -1);
    EXPECT_EQ(ManUtils_dynShape_CalcStart(nullptr, 1, 0, 1, 0, 0, 0), -1);
}

TEST(ManUtils, ShapesMeetTheirClosedForms)
{
    const struct {
        int kind;
        double T, y0, y1, t, value, slope;
    } cases[] = {
        {ManDynShape_Linear, 4, 2, 6, 2, 4, 1},
        {ManDynShape_Linear, 4, 2, 6, -1, 2, 1},     // before the start: clamped to t = 0
        {ManDynShape_Linear, 4, 2, 6, 10, 6, 1},     // after the end: clamped to t = T
        {ManDynShape_Cubic, 1, 0, 1, 0.5, 0.5, 1.5}, // 3 t^2 - 2 t^3
        {ManDynShape_Cubic, 1, 0, 1, 1, 1, 0},
        {ManDynShape_Sinusoidal, 2, 0, 2, 1, 1, Pi / 2},
        {ManDynShape_Sinusoidal, 2, 0, 2, 2, 2, 0},
        {ManDynShape_Step, 3, 1, 5, 0, 5, 0},           // the end value already at t = 0
        {ManDynShape_Quintic, 1, 0, 1, 0.5, 0.5, 1.875}, // 10 t^3 - 15 t^4 + 6 t^5
        {ManDynShape_Quintic, 1, 0, 1, 1, 1, 0},
    };
    for (const auto &c : cases) {
        const tManDynShape s = shape(c.kind, c.T, c.y0, c.y1);
        EXPECT_NEAR(ManUtils_dynShape_Calc(&s, c.t, 0), c.value, 1e-12) << c.kind << " " << c.t;
        EXPECT_NEAR(ManUtils_dynShape_Calc(&s, c.t, 1), c.slope, 1e-12) << c.kind << " " << c.t;
        EXPECT_EQ(ManUtils_dynShape_Calc(&s, c.t, 2), 0.0);
    }
    // The cubic meets its slopes at both ends, the quintic its start curvature.
    const tManDynShape c = shape(ManDynShape_Cubic, 2, 1, 3, 0.5, -0.25);
    EXPECT_NEAR(ManUtils_dynShape_Calc(&c, 0, 1), 0.5, 1e-12);
    EXPECT_NEAR(ManUtils_dynShape_Calc(&c, 2, 1), -0.25, 1e-12);
    EXPECT_NEAR(ManUtils_dynShape_Calc(&c, 2, 0), 3, 1e-12);
}

TEST(ManUtils, ZeroDurationHoldsTheEndValue)
{
    // Linear and cubic hold the start value (nothing moves in no time), the step, the sine and
    // the quintic the end value, without a division by zero.
    const struct {
        int kind;
        double expect;
    } cases[] = {{ManDynShape_Linear, 2},
                 {ManDynShape_Cubic, 2},
                 {ManDynShape_Sinusoidal, 6},
                 {ManDynShape_Step, 6},
                 {ManDynShape_Quintic, 6}};
    for (const auto &c : cases) {
        const tManDynShape s = shape(c.kind, 0, 2, 6, 1, 1, 0);
        for (double t : {0.0, 1.0}) {
            const double v = ManUtils_dynShape_Calc(&s, t, 0);
            EXPECT_TRUE(std::isfinite(v)) << c.kind;
            EXPECT_EQ(v, c.expect) << c.kind;
            EXPECT_TRUE(std::isfinite(ManUtils_dynShape_Calc(&s, t, 1))) << c.kind;
        }
    }
    tManPol5 p;
    Get_Pol5Dis(1.5, 3, 0, 0, 10, 20, &p);
    for (double b : p.b) EXPECT_TRUE(std::isfinite(b));
    EXPECT_EQ(Calc_Pol5Dis(&p, 0), 20);
    Get_Pol5Vel(1.5, 3, 0, 0, 0, &p);
    EXPECT_EQ(p.b[0], 0);
    EXPECT_EQ(p.b[3], 0);
    EXPECT_EQ(p.b[4], 1.5);
}

TEST(ManUtils, QuinticMeetsItsEndConditions)
{
    const double V0 = 2, V1 = 5, A0 = 1.5, T = 3, s0 = 4, s1 = 20;
    tManPol5 p;
    Get_Pol5Dis(V0, V1, A0, T, s0, s1, &p);
    EXPECT_NEAR(Calc_Pol5Dis(&p, 0), s0, 1e-12);
    EXPECT_NEAR(Calc_Pol5Dis(&p, T), s1, 1e-10);
    EXPECT_NEAR(Calc_Pol5Vel(&p, 0), V0, 1e-12);
    EXPECT_NEAR(Calc_Pol5Vel(&p, T), V1, 1e-10);
    EXPECT_NEAR(Calc_Pol5Acc(&p, 0), A0, 1e-12);
    EXPECT_NEAR(Calc_Pol5Acc(&p, T), 0, 1e-10);
    // The derivatives are those of the polynomial (central differences).
    const double h = 1e-5, t = 1.3;
    EXPECT_NEAR(Calc_Pol5Vel(&p, t), (Calc_Pol5Dis(&p, t + h) - Calc_Pol5Dis(&p, t - h)) / (2 * h),
                1e-7);
    EXPECT_NEAR(Calc_Pol5Acc(&p, t), (Calc_Pol5Vel(&p, t + h) - Calc_Pol5Vel(&p, t - h)) / (2 * h),
                1e-7);
}

TEST(ManUtils, DurationEstimate)
{
    double T = -7;
    int raised = 0;
    EXPECT_EQ(GetManDuration(ManDynShape_Cubic, 0.1, 1, 1.5, 0, 0, 0, 0, &T, &raised), 0);
    EXPECT_NEAR(T, 3, 1e-12); // sqrt(6 * 1.5 / 1)
    EXPECT_EQ(raised, 0);
    T = -7;
    EXPECT_EQ(GetManDuration(ManDynShape_Linear, 0.1, 1, 1.5, 0, 0, 0, 0, &T, &raised), -1);
    EXPECT_EQ(T, -7);
    // The margin aMax - |aRef| = 0.2 is below aMin: raised to aMin.
    EXPECT_EQ(GetManDuration(ManDynShape_Sinusoidal, 0.5, 2, 1, -1.8, 0, 0, 0, &T, &raised), 0);
    EXPECT_EQ(raised, 1);
    EXPECT_NEAR(T, std::sqrt(Pi * Pi / 2 * 1 / 0.5), 1e-12);
    // The quintic from rest to rest: the closed form; its peak acceleration is the margin.
    raised = 0;
    EXPECT_EQ(GetManDuration(ManDynShape_Quintic, 0.1, 5.773502691896257, 1, 0, 0, 0, 0, &T,
                             &raised),
              1);
    EXPECT_NEAR(T, 1, 1e-12);
    // A start acceleration equal to the margin leaves no room: the closed form, failure.
    EXPECT_EQ(GetManDuration(ManDynShape_Quintic, 0.1, 2, 1, 0, 2, 0, 0, &T, &raised), -2);
    EXPECT_NEAR(T, std::sqrt(5.773502691896257 * 1 / 2), 1e-12);
    // With a start rate the search finds a duration whose peak acceleration is the margin.
    const double D = 3, o = 1.5, V0 = 0.5;
    ASSERT_EQ(GetManDuration(ManDynShape_Quintic, 0.1, o, D, 0, 0, V0, 0, &T, &raised), 0);
    tManPol5 p;
    Get_Pol5Vel(V0, 0, 0, T, D, &p);
    double peak = 0;
    for (int i = 0; i <= 1000; i++) peak = std::fmax(peak, std::fabs(Calc_Pol5Acc(&p, T * i / 1000)));
    EXPECT_NEAR(peak, o, 0.1);
    const tManDurationProblem pr{o, D, T, 0, V0, 0};
    EXPECT_TRUE(std::isfinite(pol5First(&pr)));
}

} // namespace
