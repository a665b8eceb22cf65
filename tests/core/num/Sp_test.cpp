// Tests of the cubic splines, typed over the float and double members: natural splines
// reproduce a natural cubic spline function with its first and second derivatives in both axis
// forms, the documented small cases, bicubic splines of a smooth function within a stated
// tolerance, vector splines per component, refusal of invalid input, allocation-free evaluation.
#include "core/num/Sp.h"

#include "core/num/MData.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/core/num/MapsTestUtil.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace mapstest;

namespace {

// Narrowing keeps it a NaN, so the same constant serves the float inputs built by of<T>() and the
// cast in the bicubic refusal test.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// The float and the double members behind one face.
template <class T>
struct SpTwin;

// Each member name is pasted together with the suffix, so W::Eval in a typed test is a
// compile-time pointer to SpEval_f or SpEval_d and a missing counterpart fails to compile. The
// body ends without a semicolon because the invocation supplies it. Tol is picked by element size:
// 2e-5 for a 4-byte element, 1e-11 otherwise, and the tests scale it by the size of the values
// they compare.
#define SP_TWIN(T, SFX)                                                                            \
    template <>                                                                                    \
    struct SpTwin<T> {                                                                             \
        using Elem = T;                                                                            \
        using S = tSpline##SFX;                                                                    \
        using S2 = tSpline2D##SFX;                                                                 \
        static constexpr auto Init = SpInit##SFX;                                                  \
        static constexpr auto VInit = SpVInit##SFX;                                                \
        static constexpr auto InitMD = SpInitMD##SFX;                                              \
        static constexpr auto CreateAequi = SpCreateAequi##SFX;                                    \
        static constexpr auto Init2D = Sp2DInit##SFX;                                              \
        static constexpr auto VInit2D = SpV2DInit##SFX;                                            \
        static constexpr auto Init2DMD = Sp2DInitMD##SFX;                                          \
        static constexpr auto CreateAequi2D = Sp2DCreateAequi##SFX;                                \
        static constexpr auto Delete = SpDelete##SFX;                                              \
        static constexpr auto Delete2D = Sp2DDelete##SFX;                                          \
        static constexpr auto Eval = SpEval##SFX;                                                  \
        static constexpr auto VEval = SpVEval##SFX;                                                \
        static constexpr auto Derive = SpEvalDerive##SFX;                                          \
        static constexpr auto VDerive = SpVEvalDerive##SFX;                                        \
        static constexpr auto Eval2D = Sp2DEval##SFX;                                              \
        static constexpr auto VEval2D = SpV2DEval##SFX;                                            \
        static constexpr auto Px1 = Sp2DEvalPx1##SFX;                                              \
        static constexpr auto Px2 = Sp2DEvalPx2##SFX;                                              \
        static constexpr auto VPx1 = SpV2DEvalPx1##SFX;                                            \
        static constexpr auto VPx2 = SpV2DEvalPx2##SFX;                                            \
        static constexpr auto XGetVal = SpXGetVal##SFX;                                            \
        static constexpr auto XGetDim = SpXGetDim##SFX;                                            \
        static constexpr auto X1GetVal = Sp2DX1GetVal##SFX;                                        \
        static constexpr double Tol = sizeof(T) == 4 ? 2e-5 : 1e-11;                               \
    }

SP_TWIN(float, _f);
SP_TWIN(double, _d);

// Ties each raw spline pointer to the delete function of its own element type, so a failed ASSERT
// that leaves the test early still releases the spline. A null from a refused Init may be stored
// too, since unique_ptr skips its deleter for null.
template <class W>
struct Owned {
    using S = typename W::S;
    using S2 = typename W::S2;
    // One functor serves both pointer types; overload resolution on S or S2 picks the one-axis or
    // the two-axis delete.
    struct Free {
        void operator()(S *s) const { W::Delete(s); }
        void operator()(S2 *s) const { W::Delete2D(s); }
    };
    using P1 = std::unique_ptr<S, Free>;
    using P2 = std::unique_ptr<S2, Free>;
};

// T cannot be deduced from the list of doubles, so callers name it. The range constructor converts
// each element, which rounds values such as 0.1 to the nearest float when T is float.
template <class T>
std::vector<T> of(std::initializer_list<double> v)
{
    return std::vector<T>(v.begin(), v.end());
}

// A natural cubic spline as a function: 1 + x/2 + sum c_i (x - k_i)^3 over the inner knots,
// with sum c_i = 0 and sum c_i k_i = 0 so that it is linear beyond the outer knots. Its
// interpolating natural spline on the knots is itself; the derivatives are known exactly.
struct NaturalCubic {
    // The two vectors run in parallel, so c needs at least as many entries as knots.
    std::vector<double> knots, c; // inner knots and their weights
    // Returns the value for d = 0, the slope for d = 1 and the second derivative for any other d.
    // A knot contributes only to its right, and since its term starts as a cube, value, slope and
    // curvature stay continuous there. With knots {1, 2.5, 3} and weights {1/3, -4/3, 1}, x = 2.5
    // sees only the first knot, u = 1.5: the value is 2.25 + 1.125 = 3.375, the slope 0.5 + 2.25 =
    // 2.75, the curvature 3.
    double operator()(double x, int d = 0) const
    {
        double v = d == 0 ? 1 + x / 2 : d == 1 ? 0.5 : 0.0;
        for (size_t i = 0; i < knots.size(); i++) {
            const double u = x - knots[i];
            if (u <= 0) continue;
            v += c[i] * (d == 0 ? u * u * u : d == 1 ? 3 * u * u : 6 * u);
        }
        return v;
    }
};

// Second derivative from the located cell of a one-axis spline.
template <class S>
double secondDerivative(const S *s, double x)
{
    double t;
    // Locate returns the cell index and writes the position inside that cell to t, in the unit the
    // cell's coefficients expect.
    const int i = s->Locate(s, x, &t);
    const auto *c = s->Coeff[i].c;
    // Coefficients are stored highest power first, c[0] t^3 + c[1] t^2 + c[2] t + c[3], so
    // differentiating twice leaves 6 c[0] t + 2 c[1].
    const double d2 = 6.0 * c[0] * t + 2.0 * c[1];
    // A nonzero InvStep marks the equidistant form, where t is a fraction of a cell, so the chain
    // rule brings in InvStep once per derivative. With a step of 2, InvStep is 0.5 and the factor
    // 0.25. In breakpoint form t is already in units of x.
    return s->InvStep != 0 ? d2 * s->InvStep * s->InvStep : d2;
}

} // namespace

// The parameter is a whole SpTwin rather than the element type, so a test body reaches functions,
// types and tolerance through TypeParam alone.
template <class W>
class SpTwinTest : public MapsTest {
};
using SpTwins = ::testing::Types<SpTwin<float>, SpTwin<double>>;
TYPED_TEST_SUITE(SpTwinTest, SpTwins);

TYPED_TEST(SpTwinTest, NaturalSplineReproducesANaturalCubicWithItsDerivatives)
{
    using W = TypeParam;
    using T = typename W::Elem;
    const double tol = W::Tol;
    // breakpoint form on uneven knots, equidistant form on even ones
    const NaturalCubic bpFn{{1, 2.5, 3}, {1.0 / 3, -4.0 / 3, 1}};
    // Both weight sets meet the two conditions of NaturalCubic: here 1 - 2 + 1 = 0 and 2 - 8 + 6 =
    // 0, above 1/3 - 4/3 + 1 = 0 and 1/3 - 10/3 + 3 = 0. Without them the curvature at the outer
    // data points would not vanish and the natural spline would be a different curve.
    const NaturalCubic eqFn{{2, 4, 6}, {1, -2, 1}};
    // f is a reference, so the functions must outlive the loop; both are locals of the test.
    struct Case {
        const NaturalCubic &f;
        std::vector<double> x;
        int form;
    };
    for (const Case &c : {Case{bpFn, {0, 1, 2.5, 3, 4.5}, SP_FORM_BREAKPOINTS},
                          Case{eqFn, {0, 2, 4, 6, 8}, SP_FORM_AEQUI}}) {
        std::vector<T> x(c.x.begin(), c.x.end()), y;
        // The function is sampled at the double positions. These knots are exact in float as well,
        // so x and y still belong together after the conversion.
        for (double v : c.x) y.push_back((T)c.f(v));
        typename Owned<W>::P1 s(W::Init(x.data(), y.data(), (int)x.size(), c.form));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->nSeg, 4);
        // The equidistant form keeps no breakpoint array, because start and step determine its
        // knots.
        EXPECT_EQ(s->Breakpoints == nullptr, c.form == SP_FORM_AEQUI);
        // Makes the tolerances relative to the size of the function at the right end. For eqFn,
        // f(8) = 5 + 216 - 128 + 8 = 101, so scale is 102.
        const double lo = c.x.front(), hi = c.x.back(), scale = std::fabs(c.f(hi)) + 1;
        // A step of 1/97 of the range puts samples at many different places inside the cells.
        // Rounding decides whether the last one reaches hi, so the ends get their own curvature
        // check below.
        for (double v = lo; v <= hi; v += (hi - lo) / 97) {
            EXPECT_NEAR(W::Eval(s.get(), v), c.f(v), tol * scale) << v;
            EXPECT_NEAR(W::Derive(s.get(), v), c.f(v, 1), 10 * tol * scale) << v;
            // Each derivative amplifies the rounding of the coefficients, hence ten times more
            // tolerance for the slope and a hundred times for the curvature.
            EXPECT_NEAR(secondDerivative(s.get(), v), c.f(v, 2), 100 * tol * scale) << v;
        }
        EXPECT_NEAR(secondDerivative(s.get(), lo), 0, 100 * tol * scale); // natural ends
        EXPECT_NEAR(secondDerivative(s.get(), hi), 0, 100 * tol * scale);
        // the end polynomials continue outside; for this function they are straight lines
        for (double v : {lo - 3, hi + 2}) {
            // Left of the first knot no cubic term is active, which leaves the slope 0.5. Right of
            // the last one the slope stays at its value in hi, for eqFn 0.5 + 108 - 96 + 12 =
            // 24.5, so at x = 10 the expected value is 101 + 2 * 24.5 = 150.
            const double slope = v < lo ? 0.5 : c.f(hi, 1);
            EXPECT_NEAR(W::Eval(s.get(), v),
                        c.f(v < lo ? lo : hi) + slope * (v - (v < lo ? lo : hi)), 10 * tol * scale)
                << v;
        }
    }
}

TYPED_TEST(SpTwinTest, SmallCasesAndTheirCells)
{
    using W = TypeParam;
    using T = typename W::Elem;
    using P1 = typename Owned<W>::P1;
    const int B = SP_FORM_BREAKPOINTS;
    auto x1 = of<T>({3}), y1 = of<T>({7});
    // A single point is accepted and becomes one constant segment, with InvStep 0 as in the
    // breakpoint form.
    P1 one(W::Init(x1.data(), y1.data(), 1, B));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->nSeg, 1);
    EXPECT_EQ(one->InvStep, 0.0);
    for (double v : {-1e6, 3.0, 9.0}) EXPECT_EQ(W::Eval(one.get(), v), 7.0);
    EXPECT_EQ(W::XGetVal(one.get(), 0), 3.0);

    auto x2 = of<T>({1, 3}), y2 = of<T>({10, 20});
    P1 two(W::Init(x2.data(), y2.data(), 2, B)); // equidistant whatever was asked
    // Two points make one cell of width 2, so InvStep is 1/2. At x = 4 the cell fraction is 1.5
    // and the line continues to 10 + 10 * 1.5 = 25.
    EXPECT_EQ(two->InvStep, 0.5);
    EXPECT_EQ(W::Eval(two.get(), 2), 15.0);
    EXPECT_EQ(W::Eval(two.get(), 4), 25.0);

    auto x = of<T>({0, 1, 2}), y = of<T>({0, 1, 0});
    P1 bp(W::Init(x.data(), y.data(), 3, B));
    // With zero curvature at both ends, the middle knot has 4 M = 6 (0 - 2 + 0), so M = -3. The
    // first cell then gets the cubic term -3/6 = -0.5 and the slope 1 + 0.5 = 1.5; the second
    // starts at value 1 with slope 0 and the square term -3/2.
    const T expect[2][4] = {{-0.5, 0, 1.5, 0}, {0.5, -1.5, 0, 1}};
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 4; k++) EXPECT_EQ(bp->Coeff[i].c[k], expect[i][k]) << i << k;
    // In the first cell, -0.5 * 0.125 + 1.5 * 0.5 = 0.6875 = 11/16.
    EXPECT_EQ(W::Eval(bp.get(), 0.5), 11.0 / 16);
    EXPECT_EQ(W::Eval(bp.get(), 1), 1.0);
    EXPECT_EQ(W::Derive(bp.get(), 0), 1.5);
    // Beyond the last point the second cell's cubic goes on with t = 2: 0.5 * 8 - 1.5 * 4 + 1 =
    // -1.
    EXPECT_EQ(W::Eval(bp.get(), 3), -1.0);

    auto xe = of<T>({0, 5, 10});
    P1 eq(W::Init(xe.data(), y.data(), 3, SP_FORM_AEQUI));
    // Equidistant coefficients are in cell fractions, so a step of 5 yields the same numbers as
    // the unit-step breakpoint spline above.
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 4; k++) EXPECT_EQ(eq->Coeff[i].c[k], expect[i][k]);
    EXPECT_DOUBLE_EQ(eq->InvStep, 0.2);
    double t;
    // A knot belongs to the cell that starts there: x = 5 is cell 1 at t = 0, not cell 0 at t = 1.
    EXPECT_EQ(eq->Locate(eq.get(), 5, &t), 1);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(eq->Locate(eq.get(), 2.5, &t), 0);
    EXPECT_EQ(t, 0.5);
    auto x20 = of<T>({0, 10, 20});
    P1 eq20(W::Init(x20.data(), y.data(), 3, SP_FORM_AEQUI));
    // With a step of 10, x = 5 is t = 0.5 of the first cell and x = 30 is t = 2 of the second, the
    // same places as 0.5 and 3 on the unit-step spline.
    EXPECT_NEAR(W::Eval(eq20.get(), 5), 11.0 / 16, 1e-6);
    EXPECT_NEAR(W::Eval(eq20.get(), 30), -1.0, 1e-6);
    // The slope per unit of x is the unit-step slope divided by the step of 10, for example 1.5 /
    // 10 = 0.15 at x = 0.
    for (double v : {0.0, 10.0, 20.0})
        EXPECT_NEAR(W::Derive(eq20.get(), v), W::Derive(bp.get(), v / 10) / 10, 1e-6);

    // values rising by equal amounts: a straight line, no curvature
    auto xl = of<T>({0, 1, 4, 5}), yl = of<T>({1, 3, 5, 7});
    // The positions are uneven, yet the equidistant form is requested. Zero curvature can only
    // result if the points are treated as evenly spaced; a spline through the real positions would
    // bend.
    P1 line(W::Init(xl.data(), yl.data(), 4, SP_FORM_AEQUI));
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(line->Coeff[i].c[0], 0);
        EXPECT_EQ(line->Coeff[i].c[1], 0);
    }

    auto x5 = of<T>({2, 3, 4, 5, 6}), y5 = of<T>({0, 1, 0, 1, 0});
    P1 five(W::Init(x5.data(), y5.data(), 5, SP_FORM_AEQUI));
    // The dimension counts segments, so five points report 4.
    EXPECT_EQ(W::XGetDim(five.get()), 4);
    EXPECT_EQ(W::XGetVal(five.get(), 1), 3.0);
    auto x9 = of<T>({2, 2.5, 3, 3.5, 4, 4.5, 5, 5.5, 6}), y9 = of<T>({0, 1, 0, 1, 0, 1, 0, 1, 0});
    P1 nine(W::Init(x9.data(), y9.data(), 9, SP_FORM_AEQUI));
    // Knot 1 is the start plus one step, 2 + 0.5.
    EXPECT_EQ(W::XGetVal(nine.get(), 1), 2.5);
}

TYPED_TEST(SpTwinTest, EqualNeighbourBreakpointsSplitTheCurve)
{
    using W = TypeParam;
    using T = typename W::Elem;
    // The repeated 2 divides the data into the runs (0, 1, 2) and (2, 3, 4), with a jump from 0 to
    // 5 between them.
    auto x = of<T>({0, 1, 2, 2, 3, 4}), y = of<T>({0, 1, 0, 5, 6, 5});
    typename Owned<W>::P1 s(W::Init(x.data(), y.data(), 6, SP_FORM_BREAKPOINTS));
    ASSERT_NE(s, nullptr);
    // Steps of 0.125 are exact in binary, so the loop hits the repeated breakpoint itself, where a
    // segment of zero width could turn into a division by zero. It also covers one unit outside
    // the data on either side.
    for (double v = -1; v <= 5; v += 0.125) {
        EXPECT_TRUE(std::isfinite(W::Eval(s.get(), v))) << v;
        EXPECT_TRUE(std::isfinite(W::Derive(s.get(), v))) << v;
    }
    // Index 3 is left out because x[3] equals x[2] and one position has one value: at exactly 2
    // the curve still gives the left run's end, y[2] = 0.
    for (int i = 0; i < 6; i++)
        if (i != 3) {
            EXPECT_NEAR(W::Eval(s.get(), x[i]), y[i], 1e-6) << i;
        }
    EXPECT_NEAR(W::Eval(s.get(), 2.0001), 5, 1e-3);      // the step at the repeated breakpoint
    EXPECT_NEAR(W::Eval(s.get(), 0.5), 11.0 / 16, 1e-6); // left run: the spline of (0,1,2)
}

TYPED_TEST(SpTwinTest, InvalidInputGivesNoSpline)
{
    using W = TypeParam;
    using T = typename W::Elem;
    const int B = SP_FORM_BREAKPOINTS, E = SP_FORM_AEQUI;
    auto ok = of<T>({0, 1, 2, 3}), y = of<T>({0, 1, 0, 1});
    // The array falling has rising ends and is wrong only in the middle, so comparing first and
    // last would not detect it. The array flat has a total width of zero, which leaves no step to
    // invert.
    auto falling = of<T>({0, 2, 1, 3}), withNaN = of<T>({0, NaN, 2, 3}), flat = of<T>({1, 1, 1, 1});
    auto yNaN = of<T>({0, 1, NaN, 1});
    auto inf = of<T>({0, 1, 2, std::numeric_limits<double>::infinity()});
    // Each result is expected to be null, so the refusals are compared as raw pointers without an
    // owner.
    EXPECT_EQ(W::Init(ok.data(), y.data(), 0, B), nullptr);
    EXPECT_EQ(W::Init(ok.data(), y.data(), 4, 2), nullptr);
    EXPECT_EQ(W::Init(falling.data(), y.data(), 4, B), nullptr);
    EXPECT_EQ(W::Init(withNaN.data(), y.data(), 4, B), nullptr);
    EXPECT_EQ(W::Init(inf.data(), y.data(), 4, E), nullptr);
    EXPECT_EQ(W::Init(ok.data(), yNaN.data(), 4, B), nullptr);
    EXPECT_EQ(W::Init(flat.data(), y.data(), 4, E), nullptr);
    // Two points take the equidistant path even when breakpoints are requested, and equal
    // positions must be refused there too.
    EXPECT_EQ(W::Init(flat.data(), y.data(), 2, B), nullptr);
    EXPECT_EQ(W::Init(nullptr, y.data(), 4, B), nullptr);
    // The vector form needs at least two points, unlike the scalar Init, which turns one point
    // into a constant.
    EXPECT_EQ(W::VInit(ok.data(), 1, y.data(), 1, B), nullptr);
    EXPECT_EQ(W::VInit(ok.data(), 4, y.data(), 0, B), nullptr);
    EXPECT_EQ(W::VInit(ok.data(), 4, y.data(), 1, 3), nullptr);
    std::vector<T> z(16, 1);
    EXPECT_EQ(W::Init2D(ok.data(), 1, ok.data(), 4, z.data(), B, B), nullptr);
    EXPECT_EQ(W::Init2D(ok.data(), 4, ok.data(), 4, z.data(), 2, B), nullptr);
    EXPECT_EQ(W::Init2D(ok.data(), 4, falling.data(), 4, z.data(), B, B), nullptr);
    EXPECT_EQ(W::Init2D(flat.data(), 4, ok.data(), 4, z.data(), E, B), nullptr);
    // Set only now: the earlier two-axis cases need finite values so that each refusal comes from
    // the argument under test.
    z[5] = (T)NaN;
    EXPECT_EQ(W::Init2D(ok.data(), 4, ok.data(), 4, z.data(), B, B), nullptr);
    EXPECT_EQ(W::VInit2D(ok.data(), 2, ok.data(), 2, z.data(), 0, B, B), nullptr);
    EXPECT_EQ(W::InitMD(nullptr, B), nullptr);
    tMData *t = MDataNew_d(3, 0, 1);
    MDataX1SetVal(t, 1, 1);
    MDataX1SetVal(t, 2, 1); // equal neighbours: a table must rise strictly
    EXPECT_EQ(W::InitMD(t, B), nullptr);
    EXPECT_EQ(W::CreateAequi(t, 5), nullptr);
    // The table now rises strictly, so the refusals that follow come from the point count and from
    // nz alone.
    MDataX1SetVal(t, 2, 2);
    EXPECT_EQ(W::CreateAequi(t, 1), nullptr);
    t->nz = 0;
    EXPECT_EQ(W::InitMD(t, B), nullptr);
    MDataDelete(t);
}

TYPED_TEST(SpTwinTest, BicubicSplineOfASmoothFunction)
{
    using W = TypeParam;
    using T = typename W::Elem;
    // f is smooth; the natural end conditions cost accuracy near the border only
    auto f = [](double a, double b) { return std::sin(a) * std::cos(b) + 0.1 * a * b * b; };
    // The exact partial derivatives of f, by the first argument here and by the second below, are
    // the references for Px1 and Px2.
    auto fa = [](double a, double b) { return std::cos(a) * std::cos(b) + 0.1 * b * b; };
    auto fb = [](double a, double b) { return -std::sin(a) * std::sin(b) + 0.2 * a * b; };
    const int N1 = 21, N2 = 17;
    std::vector<T> x1(N1), x2(N2), z(N1 * N2);
    for (int i = 0; i < N1; i++) x1[i] = (T)(0.1 * i);
    for (int j = 0; j < N2; j++) x2[j] = (T)(-0.8 + 0.1 * j);
    // The first axis runs fastest, z[i + N1 * j]. The function is evaluated at the positions as
    // stored in T, so rounding of the grid itself adds no error at the knots.
    for (int j = 0; j < N2; j++)
        for (int i = 0; i < N1; i++) z[i + N1 * j] = (T)f(x1[i], x2[j]);
    for (int form : {SP_FORM_BREAKPOINTS, SP_FORM_AEQUI}) {
        typename Owned<W>::P2 s(W::Init2D(x1.data(), N1, x2.data(), N2, z.data(), form, form));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->nCell, 20 * 16);
        double worstInner = 0, worst = 0, worstPx1 = 0, worstPx2 = 0;
        // Neither step divides the grid spacing of 0.1, so the samples wander through the cells
        // instead of repeating the same place in each.
        for (double a = 0; a <= 2.0; a += 0.0137)
            for (double b = -0.8; b <= 0.8; b += 0.0113) {
                const double e = std::fabs(W::Eval2D(s.get(), a, b) - f(a, b));
                worst = std::max(worst, e);
                // The margin of 0.3 is three cells; within it the effect of the imposed zero end
                // curvature has faded enough for the tighter bounds.
                if (a > 0.3 && a < 1.7 && b > -0.5 && b < 0.5) {
                    worstInner = std::max(worstInner, e);
                    worstPx1 = std::max(worstPx1, std::fabs(W::Px1(s.get(), a, b) - fa(a, b)));
                    worstPx2 = std::max(worstPx2, std::fabs(W::Px2(s.get(), a, b) - fb(a, b)));
                }
            }
        // stated tolerances (h = 0.1): 2e-5 three cells or more from the border, 1e-3 over the
        // whole grid, slopes 1e-3 (measured: 1.1e-5, 4.5e-4 and 4.8e-4)
        EXPECT_LT(worstInner, 2e-5) << form;
        EXPECT_LT(worst, 1e-3) << form;
        EXPECT_LT(worstPx1, 1e-3) << form;
        EXPECT_LT(worstPx2, 1e-3) << form;
        for (int i = 0; i < N1; i += 5)
            for (int j = 0; j < N2; j += 4)
                EXPECT_NEAR(W::Eval2D(s.get(), x1[i], x2[j]), z[i + N1 * j], 1e-5);
    }
}

TYPED_TEST(SpTwinTest, PlaneAndVectorSplines)
{
    using W = TypeParam;
    using T = typename W::Elem;
    auto g = of<T>({0, 1, 2});
    std::vector<T> z;
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) z.push_back((T)(g[i] + g[j]));
    typename Owned<W>::P2 plane(W::Init2D(g.data(), 3, g.data(), 3, z.data(), 0, 0));
    ASSERT_NE(plane, nullptr);
    for (double a = 0; a <= 2; a += 0.25)
        for (double b = 0; b <= 2; b += 0.25) {
            // A plane has no curvature, so the natural end conditions hold exactly and the spline
            // reproduces it up to the border, not just inside.
            EXPECT_NEAR(W::Eval2D(plane.get(), a, b), a + b, 1e-6);
            EXPECT_NEAR(W::Px1(plane.get(), a, b), 1, 1e-6);
        }

    // component k of a vector spline is the scalar spline of component k's data
    auto x = of<T>({0, 1, 3, 4, 6});
    std::vector<T> yv, yk[3];
    // Vector data is interleaved, with all components of one point next to each other; yk holds
    // the same values separated by component for the scalar splines.
    for (int j = 0; j < 5; j++)
        for (int k = 0; k < 3; k++) {
            const T v = (T)std::sin(x[j] * (k + 1));
            yv.push_back(v);
            yk[k].push_back(v);
        }
    typename Owned<W>::P1 v(W::VInit(x.data(), 5, yv.data(), 3, SP_FORM_BREAKPOINTS));
    ASSERT_NE(v, nullptr);
    // The fourth element is a guard: VEval may write three values, and the -99 must still be there
    // after the loops.
    double out[4] = {0, 0, 0, -99}, d[3];
    for (int k = 0; k < 3; k++) {
        typename Owned<W>::P1 s(W::Init(x.data(), yk[k].data(), 5, SP_FORM_BREAKPOINTS));
        for (double p = -1; p < 7; p += 0.3) {
            W::VEval(v.get(), p, out);
            W::VDerive(v.get(), p, d);
            // Exact equality is intended, also outside the data from -1 to 7: a component has to
            // go through the same arithmetic as its scalar spline, not merely come close.
            EXPECT_EQ(out[k], W::Eval(s.get(), p));
            EXPECT_EQ(d[k], W::Derive(s.get(), p));
        }
    }
    EXPECT_EQ(out[3], -99.0);

    const int N1 = 4, N2 = 3, nz = 2;
    auto a1 = of<T>({0, 1, 2, 4}), a2 = of<T>({0, 2, 3});
    std::vector<T> zv, zk[nz];
    for (int j = 0; j < N2; j++)
        for (int i = 0; i < N1; i++)
            for (int k = 0; k < nz; k++) {
                // In the two-axis layout the component runs fastest, then the first axis, then the
                // second. For i = 3, j = 1, k = 1 the value is 2 * 16 - 2 * 4 + 1 = 25.
                const T val = (T)((k + 1) * a1[i] * a1[i] - a2[j] * a1[i] + k);
                zv.push_back(val);
                zk[k].push_back(val);
            }
    typename Owned<W>::P2 v2(W::VInit2D(a1.data(), N1, a2.data(), N2, zv.data(), nz, 0, 1));
    ASSERT_NE(v2, nullptr);
    for (int k = 0; k < nz; k++) {
        typename Owned<W>::P2 s(W::Init2D(a1.data(), N1, a2.data(), N2, zk[k].data(), 0, 1));
        for (double p = 0; p < 4; p += 0.7)
            for (double q = 0; q < 3; q += 0.4) {
                double o[nz];
                // The three calls share o, so each comparison must come before the next call
                // overwrites it.
                W::VEval2D(v2.get(), p, q, o);
                EXPECT_EQ(o[k], W::Eval2D(s.get(), p, q));
                W::VPx1(v2.get(), p, q, o);
                EXPECT_EQ(o[k], W::Px1(s.get(), p, q));
                W::VPx2(v2.get(), p, q, o);
                EXPECT_EQ(o[k], W::Px2(s.get(), p, q));
            }
    }
}

TYPED_TEST(SpTwinTest, SplinesFromTablesAndResampling)
{
    using W = TypeParam;
    tMData *t = MDataNew_d(11, 0, 1);
    for (int i = 0; i < 11; i++) {
        MDataX1SetVal(t, i, 0.1 * i * i); // uneven
        MDataSetVal_d(t, i, 0, 0, std::sin(0.1 * i * i / 3));
    }
    typename Owned<W>::P1 s(W::InitMD(t, SP_FORM_BREAKPOINTS));
    ASSERT_NE(s, nullptr);
    typename Owned<W>::P1 e(W::CreateAequi(t, 41));
    ASSERT_NE(e, nullptr);
    // 41 points over 0 to 10 make 40 cells of 0.25. The probes below step by 0.25 as well, so they
    // land on knots of the resampled spline.
    EXPECT_DOUBLE_EQ(e->InvStep, 40 / 10.0);
    for (double p = 0; p <= 10; p += 0.25)
        EXPECT_NEAR(W::Eval(e.get(), p), W::Eval(s.get(), p), 2e-3);
    // Both splines are destroyed at the end of the test, after the table, so deleting them must
    // not depend on it.
    MDataDelete(t);

    t = MDataNew_d(11, 0, 1);
    for (int i = 0; i < 11; i++) MDataX1SetVal(t, i, 0.1 * i);
    typename Owned<W>::P1 unit(W::CreateAequi(t, 11));
    EXPECT_DOUBLE_EQ(unit->InvStep, 10.0);
    MDataDelete(t);

    t = MData3DNew(4, 5, 0, 2);
    for (int i = 0; i < 4; i++) MDataX1SetVal(t, i, i);
    for (int j = 0; j < 5; j++) MDataX2SetVal(t, j, 0.5 * j);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 5; j++) {
            // With x1 = i and x2 = 0.5 j the components are x1 + 4 x2 and x1 * x2. Both are linear
            // along each axis, so the spline and its resampled copy can reproduce them to rounding
            // whatever the grid.
            MDataSetVal_d(t, i, j, 0, i + 2.0 * j);
            MDataSetVal_d(t, i, j, 1, i * 0.5 * j);
        }
    typename Owned<W>::P2 s2(W::Init2DMD(t, SP_FORM_AEQUI, SP_FORM_BREAKPOINTS));
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(s2->nz, 2);
    typename Owned<W>::P2 r2(W::CreateAequi2D(t, 7, 9));
    ASSERT_NE(r2, nullptr);
    // 7 points over 0 to 3 give 6 segments of 0.5, which puts knot 2 at 1.0; 9 points over 0 to 2
    // give a step of 0.25 and the inverse 4.
    EXPECT_EQ(r2->nSeg1, 6);
    EXPECT_DOUBLE_EQ(r2->x2InvStep, 4.0);
    for (double p = 0; p <= 3; p += 0.5)
        for (double q = 0; q <= 2; q += 0.5) {
            double a[2], b[2];
            W::VEval2D(s2.get(), p, q, a);
            W::VEval2D(r2.get(), p, q, b);
            EXPECT_NEAR(a[0], p + 4 * q, 1e-5);
            EXPECT_NEAR(a[1], p * q, 1e-5);
            EXPECT_NEAR(b[0], a[0], 1e-5);
            EXPECT_NEAR(b[1], a[1], 1e-5);
        }
    EXPECT_EQ(W::X1GetVal(r2.get(), 2), 1.0);
    MDataDelete(t);
}

class SpTest : public MapsTest {};

TEST_F(SpTest, RecordsAndSolver)
{
    tSpline_d *arr = SpNew_d(3);
    ASSERT_NE(arr, nullptr);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(arr[i].Tag, 1);
        EXPECT_EQ(arr[i].Coeff, nullptr);
    }
    // The three records are one block from the C heap and hold no coefficients yet, so a single
    // free releases everything.
    free(arr);
    EXPECT_EQ(SpNew_f(0), nullptr);
    SpDelete_d(nullptr);
    Sp2DDelete_f(nullptr);

    // 2x + y = 3, x + 3y + z = 5, y + 2z = 3  =>  (1, 1, 1)
    const double sub[] = {1, 1}, diag[] = {2, 3, 2}, super[] = {1, 1}, rhs[] = {3, 5, 3};
    double out[3];
    tridag(sub, diag, super, rhs, out, 3);
    for (double v : out) EXPECT_DOUBLE_EQ(v, 1.0);
    const double zeroDiag[] = {0, 3, 2};
    // This matrix can still be solved, its determinant being -2, but the elimination starts by
    // dividing by the first diagonal entry. The solver reports that case with an all-zero result,
    // which it must write itself because out still holds the ones.
    tridag(sub, zeroDiag, super, rhs, out, 3);
    for (double v : out) EXPECT_EQ(v, 0.0);
}

TEST_F(SpTest, EvaluationAllocatesNothing)
{
    // If allocations are not being counted, a count of zero would prove nothing, so the test is
    // skipped instead of passing.
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new replacement is in use";
    std::vector<double> x(30), y(30), z(30 * 20), x2(20);
    for (int i = 0; i < 30; i++) x[i] = i * i * 0.1, y[i] = std::sin(0.3 * i);
    for (int j = 0; j < 20; j++) x2[j] = j;
    for (size_t i = 0; i < z.size(); i++) z[i] = std::cos(0.01 * i);
    tSpline_d *s = SpInit_d(x.data(), y.data(), 30, SP_FORM_BREAKPOINTS);
    tSpline2D_d *s2 = Sp2DInit_d(x.data(), 30, x2.data(), 20, z.data(), 0, 1);
    std::vector<float> xf(x.begin(), x.end()), zf(z.begin(), z.end()), x2f(x2.begin(), x2.end());
    // The two axis forms are swapped relative to s2, so evaluation is covered with either form on
    // either axis.
    tSpline2D_f *s2f = Sp2DInit_f(xf.data(), 30, x2f.data(), 20, zf.data(), 1, 0);
    double sum = 0;
    // The count is reset first, and counting is on only around the loop, since setup and the test
    // macros may allocate.
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 5000; i++) {
        // p runs from -10 to about 90 and q from -2 to about 23, beyond the data ranges 0 to 84.1
        // and 0 to 19, so evaluation outside the grid is counted too.
        const double p = i * 0.02 - 10, q = i * 0.005 - 2;
        // Summing the results and checking the sum afterwards keeps the compiler from dropping the
        // calls as unused.
        sum += SpEval_d(s, p) + SpEvalDerive_d(s, p) + Sp2DEval_d(s2, p, q) +
               Sp2DEvalPx1_d(s2, p, q) + Sp2DEvalPx2_f(s2f, p, q) + Sp2DEval_f(s2f, p, q);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_TRUE(std::isfinite(sum));
    SpDelete_d(s);
    Sp2DDelete_d(s2);
    Sp2DDelete_f(s2f);
}
