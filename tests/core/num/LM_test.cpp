// Tests of the linear maps: construction in both axis forms from float and double breakpoints
// (typed over the twins), exact reproduction of linear and multilinear functions, the defined
// extrapolation and border holding, slope, inverse and integral, refusal of invalid input, and
// evaluation without a single heap allocation.
#include "core/num/LM.h"

#include "core/num/MData.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/core/num/MapsTestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <vector>

using namespace mapstest;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// The float-breakpoint constructors (LMInit …) and the double ones (LMInit2 …) behind one face.
template <class T>
struct Twin {
    static std::vector<T> axis(std::vector<double> x) { return std::vector<T>(x.begin(), x.end()); }
    static tLinMap *init(std::vector<double> x, std::vector<float> y, int form)
    {
        auto a = axis(x);
        if constexpr (std::is_same_v<T, float>)
            return LMInit(a.data(), y.data(), (int)x.size(), form);
        else
            return LMInit2(a.data(), y.data(), (int)x.size(), form);
    }
    static tLinMap *vinit(std::vector<double> x, std::vector<float> y, int nz, int form)
    {
        auto a = axis(x);
        if constexpr (std::is_same_v<T, float>)
            return LMVInit(a.data(), (int)x.size(), y.data(), nz, form);
        else
            return LMVInit2(a.data(), (int)x.size(), y.data(), nz, form);
    }
    static tLinMap2D *init2D(std::vector<double> x1, std::vector<double> x2, std::vector<float> z,
                             int nz, int f1, int f2)
    {
        auto a = axis(x1), b = axis(x2);
        const int n1 = (int)x1.size(), n2 = (int)x2.size();
        if constexpr (std::is_same_v<T, float>)
            return nz == 0 ? LM2DInit(a.data(), n1, b.data(), n2, z.data(), f1, f2)
                           : LMV2DInit(a.data(), n1, b.data(), n2, z.data(), nz, f1, f2);
        else
            return nz == 0 ? LM2DInit2(a.data(), n1, b.data(), n2, z.data(), f1, f2)
                           : LMV2DInit2(a.data(), n1, b.data(), n2, z.data(), nz, f1, f2);
    }
    static tLinMap3D *init3D(std::vector<double> x1, std::vector<double> x2, std::vector<double> x3,
                             std::vector<float> v, int nz, int f1, int f2, int f3)
    {
        auto a = axis(x1), b = axis(x2), c = axis(x3);
        const int n1 = (int)x1.size(), n2 = (int)x2.size(), n3 = (int)x3.size();
        if constexpr (std::is_same_v<T, float>)
            return nz == 0
                       ? LM3DInit(a.data(), n1, b.data(), n2, c.data(), n3, v.data(), f1, f2, f3)
                       : LMV3DInit(a.data(), n1, b.data(), n2, c.data(), n3, v.data(), nz, f1, f2);
        else
            return nz == 0
                       ? LM3DInit2(a.data(), n1, b.data(), n2, c.data(), n3, v.data(), f1, f2, f3)
                       : LMV3DInit2(a.data(), n1, b.data(), n2, c.data(), n3, v.data(), nz, f1, f2);
    }
};

// Cells as (offset, slope) pairs.
std::vector<std::pair<float, float>> cells(const tLinMap *m)
{
    std::vector<std::pair<float, float>> v;
    for (int i = 0; i < m->nCell; i++) v.emplace_back(m->Coeff[i].Offset, m->Coeff[i].Slope);
    return v;
}

// f = 1 + a - 2b + 0.5ab on a grid of 5 x 3 points, in every combination of axis forms (a
// doubled breakpoint on the first axis): LM2DEval gives f at the point clamped to the grid,
// which is bilinear, so exact in every cell.
double bilinearF(double a, double b)
{
    return 1 + a - 2 * b + 0.5 * a * b;
}
template <size_t N>
void expectBilinearAlong(const double (&path)[N][2])
{
    auto f = bilinearF;
    const std::vector<double> bp1 = {0, 0.5, 2, 2, 7}, eq1 = {0, 1.75, 3.5, 5.25, 7};
    const std::vector<double> bp2 = {-1, 1, 3}, eq2 = {-1, 1, 3};
    auto clamp = [](double x, const std::vector<double> &a) {
        return std::min(std::max(x, a.front()), a.back());
    };
    for (int form1 : {LM_FORM_BREAKPOINTS, LM_FORM_AEQUI})
        for (int form2 : {LM_FORM_BREAKPOINTS, LM_FORM_AEQUI}) {
            const auto &a = form1 == LM_FORM_AEQUI ? eq1 : bp1;
            const auto &b = form2 == LM_FORM_AEQUI ? eq2 : bp2;
            std::vector<float> z;
            for (double vb : b)
                for (double va : a) z.push_back((float)f(va, vb));
            Map2D m(Twin<double>::init2D(a, b, z, 0, form1, form2));
            ASSERT_NE(m, nullptr);
            for (const auto &p : path) {
                if (std::isnan(p[0]) || std::isnan(p[1])) continue;
                EXPECT_NEAR(LM2DEval(m.get(), p[0], p[1]), f(clamp(p[0], a), clamp(p[1], b)), 1e-12)
                    << form1 << form2 << " at " << p[0] << ", " << p[1];
            }
        }
}

} // namespace

template <class T>
class LMTwinTest : public MapsTest {
};
using Twins = ::testing::Types<Twin<float>, Twin<double>>;
TYPED_TEST_SUITE(LMTwinTest, Twins);

TYPED_TEST(LMTwinTest, LinearFunctionIsReproducedExactlyInsideAndContinuedOutside)
{
    // y = 2x + 1 on uneven breakpoints; everything here is exact in float
    const std::vector<double> x = {-1, 0, 0.5, 1.5, 4};
    std::vector<float> y;
    for (double v : x) y.push_back((float)(2 * v + 1));
    Map bp(TypeParam::init(x, y, LM_FORM_BREAKPOINTS));
    ASSERT_NE(bp, nullptr);
    for (double v = -3; v <= 6; v += 0.0625) {
        EXPECT_EQ(LMEval(bp.get(), v), 2 * v + 1) << v;
        EXPECT_EQ(LMEvalDerive(bp.get(), v), 2.0) << v;
        EXPECT_EQ(LMEvalInv(bp.get(), 2 * v + 1), v) << v;
        EXPECT_DOUBLE_EQ(LMEvalIntegral(bp.get(), v), (v * v + v) - (1 - 1)) << v;
    }
    // equidistant over -1..4 with six points: the same line, found by one multiplication
    const std::vector<double> xe = {-1, 0, 1, 2, 3, 4};
    std::vector<float> ye;
    for (double v : xe) ye.push_back((float)(2 * v + 1));
    Map eq(TypeParam::init(xe, ye, LM_FORM_AEQUI));
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(eq->Breakpoints, nullptr);
    EXPECT_EQ(eq->InvStep, 1.0);
    for (double v = -3; v <= 6; v += 0.0625) {
        EXPECT_EQ(LMEval(eq.get(), v), 2 * v + 1) << v;
        EXPECT_EQ(LMEvalDerive(eq.get(), v), 2.0) << v;
        EXPECT_EQ(LMEvalInv(eq.get(), 2 * v + 1), v) << v;
    }
}

TYPED_TEST(LMTwinTest, CellsOfBothFormsAndTheSinglePoint)
{
    Map one(TypeParam::init({2}, {5}, LM_FORM_BREAKPOINTS));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->nRow, 2);
    EXPECT_EQ(one->xMin, 2.0);
    EXPECT_EQ(one->xMax, 3.0);
    EXPECT_EQ(one->InvStep, 1.0);
    for (double v : {-100.0, 2.0, 2.5, 1e6}) EXPECT_EQ(LMEval(one.get(), v), 5.0);

    using C = std::vector<std::pair<float, float>>;
    Map bp(TypeParam::init({0, 1, 3}, {0, 2, 3}, LM_FORM_BREAKPOINTS));
    EXPECT_EQ(cells(bp.get()), (C{{0, 2}, {2, 0.5}, {3, 0.5}}));
    EXPECT_EQ(bp->Locate, lmLocateSearch);
    Map eq(TypeParam::init({0, 1, 3}, {0, 2, 3}, LM_FORM_AEQUI));
    EXPECT_EQ(cells(eq.get()), (C{{0, 2}, {2, 1}, {3, 1}}));
    EXPECT_DOUBLE_EQ(eq->InvStep, 2.0 / 3);
    EXPECT_EQ(eq->Locate, lmLocateAequi);

    Map flat(TypeParam::init({0, 1, 1, 2}, {0, 1, 5, 6}, LM_FORM_BREAKPOINTS));
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->Coeff[1].Slope, 0.0f);

    Map vec(TypeParam::vinit({0, 1, 2}, {0, 10, 1, 11, 3, 13}, 2, LM_FORM_BREAKPOINTS));
    ASSERT_NE(vec, nullptr);
    EXPECT_EQ(vec->nRow, 2);
    EXPECT_EQ(vec->nCell, 4);
    EXPECT_EQ(std::vector<double>(vec->Breakpoints, vec->Breakpoints + 2),
              (std::vector<double>{0, 1}));
    double out[3] = {0, 0, -7};
    LMVEval(vec.get(), 1.5, out);
    EXPECT_EQ(out[0], 2.0);
    EXPECT_EQ(out[1], 12.0);
    EXPECT_EQ(out[2], -7.0);
    LMVEval(vec.get(), 3, out); // the last segment continues
    EXPECT_EQ(out[0], 5.0);
    LMVEvalDerive(vec.get(), -1, out);
    EXPECT_EQ(out[1], 1.0);
    Map vone(TypeParam::vinit({4}, {1, 2}, 2, LM_FORM_BREAKPOINTS));
    ASSERT_NE(vone, nullptr);
    LMVEval(vone.get(), -50, out);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 2.0);
}

TYPED_TEST(LMTwinTest, InvalidInputGivesNoMap)
{
    const int B = LM_FORM_BREAKPOINTS, E = LM_FORM_AEQUI;
    EXPECT_EQ(TypeParam::init({}, {}, B), nullptr);
    EXPECT_EQ(TypeParam::init({0, 2, 1}, {0, 0, 0}, B), nullptr);
    EXPECT_EQ(TypeParam::init({0, NaN, 1}, {0, 0, 0}, B), nullptr);
    EXPECT_EQ(TypeParam::init({0, 1, Inf}, {0, 0, 0}, B), nullptr);
    EXPECT_EQ(TypeParam::init({0, 1, 2}, {0, (float)NaN, 0}, B), nullptr);
    EXPECT_EQ(TypeParam::init({1, 1, 1}, {0, 1, 2}, E), nullptr); // no step to divide by
    EXPECT_EQ(TypeParam::vinit({0, 1}, {0, 1}, 0, B), nullptr);
    EXPECT_EQ(TypeParam::vinit({1, 0}, {0, 1, 2, 3}, 2, B), nullptr);
    EXPECT_EQ(TypeParam::init2D({0, 1}, {}, {}, 0, B, B), nullptr);
    EXPECT_EQ(TypeParam::init2D({1, 1}, {0, 1}, {0, 0, 0, 0}, 0, B, B), nullptr);
    EXPECT_EQ(TypeParam::init2D({0, 1}, {1, 0}, {0, 0, 0, 0}, 0, B, B), nullptr);
    EXPECT_EQ(TypeParam::init2D({0, 1}, {0, 1}, {0, 0, (float)NaN, 0}, 0, B, B), nullptr);
    EXPECT_EQ(TypeParam::init2D({0, 1}, {0, 1}, {0, 0, 0, 0}, -1, B, B), nullptr);
    EXPECT_EQ(TypeParam::init3D({0, 1}, {0, 1}, {2, 2}, std::vector<float>(8), 0, B, B, B),
              nullptr);
    EXPECT_EQ(TypeParam::init3D({0, 1}, {0, 1}, {}, {}, 0, B, B, B), nullptr);
    EXPECT_EQ(LMInit(nullptr, nullptr, 3, B), nullptr);
    EXPECT_EQ(LMInitMD(nullptr, B), nullptr);
}

TYPED_TEST(LMTwinTest, BilinearAndTrilinearFunctionsAreReproducedAndHeldAtTheBorder)
{
    // f = 1 + x1 - 2 x2 + 0.5 x1 x2 is bilinear: exact inside every cell
    const std::vector<double> x1 = {0, 0.5, 2, 3}, x2 = {-1, 0, 4};
    auto f = [](double a, double b) { return 1 + a - 2 * b + 0.5 * a * b; };
    for (int form : {LM_FORM_BREAKPOINTS, LM_FORM_AEQUI}) {
        const std::vector<double> a = form == LM_FORM_AEQUI ? std::vector<double>{0, 1, 2, 3} : x1;
        const std::vector<double> b = form == LM_FORM_AEQUI ? std::vector<double>{-1, 1, 3} : x2;
        std::vector<float> z, zv;
        for (double vb : b)
            for (double va : a) {
                z.push_back((float)f(va, vb));
                zv.push_back((float)f(va, vb));
                zv.push_back((float)-f(va, vb));
            }
        Map2D m(TypeParam::init2D(a, b, z, 0, form, form));
        Map2D v(TypeParam::init2D(a, b, zv, 2, form, form));
        ASSERT_NE(m, nullptr);
        ASSERT_NE(v, nullptr);
        for (double p = a.front(); p <= a.back(); p += 0.125)
            for (double q = b.front(); q <= b.back(); q += 0.25) {
                EXPECT_NEAR(LM2DEval(m.get(), p, q), f(p, q), 1e-12) << p << "," << q;
                double out[2];
                LMV2DEval(v.get(), p, q, out);
                EXPECT_NEAR(out[0], f(p, q), 1e-12);
                EXPECT_NEAR(out[1], -f(p, q), 1e-12);
            }
        EXPECT_EQ(v->Values, nullptr);
        // outside the grid the border value is held on each axis
        EXPECT_NEAR(LM2DEval(m.get(), -5, 0.5), f(a.front(), 0.5), 1e-12);
        EXPECT_NEAR(LM2DEval(m.get(), 1.5, 99), f(1.5, b.back()), 1e-12);
        EXPECT_NEAR(LM2DEval(m.get(), 1e300, -1e300), f(a.back(), b.front()), 1e-12);
        EXPECT_TRUE(std::isfinite(LM2DEval(m.get(), NaN, NaN))); // some grid value, no trap
    }

    auto g = [](double a, double b, double c) { return 2 + a + 3 * b - c + a * b * c; };
    const std::vector<double> a = {0, 1, 3}, b = {0, 2}, c = {-1, 0, 1, 2};
    std::vector<float> v, vv;
    for (double vc : c)
        for (double vb : b)
            for (double va : a) {
                v.push_back((float)g(va, vb, vc));
                vv.push_back((float)g(va, vb, vc));
                vv.push_back(7);
            }
    Map3D m(
        TypeParam::init3D(a, b, c, v, 0, LM_FORM_BREAKPOINTS, LM_FORM_AEQUI, LM_FORM_BREAKPOINTS));
    Map3D mv(TypeParam::init3D(a, b, c, vv, 2, LM_FORM_BREAKPOINTS, LM_FORM_BREAKPOINTS, 0));
    ASSERT_NE(m, nullptr);
    ASSERT_NE(mv, nullptr);
    for (double p = 0; p <= 3; p += 0.25)
        for (double q = 0; q <= 2; q += 0.5)
            for (double r = -1; r <= 2; r += 0.25) {
                EXPECT_NEAR(LM3DEval(m.get(), p, q, r), g(p, q, r), 1e-12);
                double out[2];
                LMV3DEval(mv.get(), p, q, r, out);
                EXPECT_NEAR(out[0], g(p, q, r), 1e-12);
                EXPECT_EQ(out[1], 7.0);
            }
    EXPECT_NEAR(LM3DEval(m.get(), 9, -9, 9), g(3, 0, 2), 1e-12);
}

class LMTest : public MapsTest {};

TEST_F(LMTest, EvaluationEdgeCases)
{
    const double x[] = {0, 1, 3};
    const float y[] = {0, 2, 3};
    Map bp(LMInit2(x, y, 3, LM_FORM_BREAKPOINTS));
    EXPECT_EQ(LMEval(bp.get(), 0.5), 1.0);
    EXPECT_EQ(LMEval(bp.get(), 2), 2.5);
    EXPECT_EQ(LMEval(bp.get(), 5), 4.0);
    EXPECT_EQ(LMEval(bp.get(), -1), -2.0);
    EXPECT_EQ(LMEvalDerive(bp.get(), 1), 2.0); // the segment that ends there
    EXPECT_EQ(LMEvalDerive(bp.get(), 5), 0.5);
    EXPECT_EQ(LMEvalInv(bp.get(), 1), 0.5);
    EXPECT_EQ(LMEvalInv(bp.get(), 2), 1.0);
    EXPECT_EQ(LMEvalInv(bp.get(), 4), 5.0);
    EXPECT_EQ(LMEvalInv(bp.get(), -2), -1.0);
    EXPECT_EQ(LMEvalIntegral(bp.get(), 1), 1.0);
    EXPECT_EQ(LMEvalIntegral(bp.get(), 3), 6.0);
    EXPECT_EQ(LMEvalIntegral(bp.get(), 1.5), 33.0 / 16);
    EXPECT_EQ(LMEvalIntegral(bp.get(), -0.5), 0.25);

    Map eq(LMInit2(x, y, 3, LM_FORM_AEQUI)); // step 1.5, the inner breakpoint is not used
    EXPECT_DOUBLE_EQ(LMEval(eq.get(), 1.5), 2.0);
    EXPECT_DOUBLE_EQ(LMEval(eq.get(), 4.5), 4.0);
    EXPECT_DOUBLE_EQ(LMEvalDerive(eq.get(), 1.5), 1 / 1.5); // the segment that starts there
    EXPECT_DOUBLE_EQ(LMEvalIntegral(eq.get(), 1.5), 1.5);
    EXPECT_DOUBLE_EQ(LMEvalIntegral(eq.get(), 3), 5.25);

    // a flat stretch has no single inverse: the start of the row is taken, never a division by 0
    const float yf[] = {0, 1, 1, 2};
    const double xf[] = {0, 1, 2, 3};
    Map flat(LMInit2(xf, yf, 4, LM_FORM_BREAKPOINTS));
    EXPECT_EQ(LMEvalInv(flat.get(), 1), 1.0);
    const float yc[] = {4, 4};
    Map constant(LMInit2(xf, yc, 2, LM_FORM_BREAKPOINTS));
    EXPECT_TRUE(std::isfinite(LMEvalInv(constant.get(), 9)));

    // far outside any int range the row search stays defined
    EXPECT_EQ(LMEval(eq.get(), 1e300), LMEval(eq.get(), 3) + (1e300 - 3) * (1 / 1.5));
    EXPECT_TRUE(std::isnan(LMEval(eq.get(), NaN)));

    const float z[] = {0, 1, 2, 3};
    const double a[] = {0, 1};
    Map2D m(LM2DInit2(a, 2, a, 2, z, LM_FORM_BREAKPOINTS, LM_FORM_BREAKPOINTS));
    EXPECT_EQ(LM2DEval(m.get(), 0.5, 0.5), 1.5);
    EXPECT_EQ(LM2DEval(m.get(), 5, 0), 1.0);
    EXPECT_EQ(LM2DEval(m.get(), -3, 1), 2.0);
    EXPECT_EQ(LM2DEval(m.get(), 7, 9), 3.0);
}

TEST_F(LMTest, SinglePointAxesAndTableForms)
{
    const double x1[] = {4}, x2[] = {0, 1};
    const float z[] = {3, 8};
    Map2D m(LM2DInit2(x1, 1, x2, 2, z, LM_FORM_BREAKPOINTS, LM_FORM_BREAKPOINTS));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nx1, 2);
    EXPECT_EQ(m->x1Min, 4.0);
    EXPECT_EQ(m->x1Max, 5.0);
    EXPECT_EQ(m->x1InvStep, 1.0);
    EXPECT_EQ(std::vector<float>(m->Values, m->Values + 4), (std::vector<float>{3, 3, 8, 8}));
    EXPECT_EQ(LM2DEval(m.get(), -7, 0.5), 5.5);

    // the table form wants strictly rising axes, the array form accepts equal neighbours
    tMData *t = MDataNew_d(3, 0, 1);
    MDataX1SetVal(t, 1, 1);
    MDataX1SetVal(t, 2, 1);
    EXPECT_EQ(LMInitMD(t, LM_FORM_BREAKPOINTS), nullptr);
    const float xs[] = {0, 1, 1}, ys[] = {0, 0, 0};
    Map ok(LMInit(xs, ys, 3, LM_FORM_BREAKPOINTS));
    EXPECT_NE(ok, nullptr);
    MDataX1SetVal(t, 2, 2);
    for (int i = 0; i < 3; i++) MDataSetVal_d(t, i, 0, 0, 10 * i);
    Map md(LMInitMD(t, LM_FORM_BREAKPOINTS));
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(LMEval(md.get(), 1.5), 15.0);
    MDataDelete(t);

    // an equidistant table axis counts by its computed values
    t = MData3DNew(3, 2, 2, 2);
    t->x1Min = 0, t->x1InvStep = 1;
    t->x2Min = 5, t->x2InvStep = 0.5;
    t->x3Min = -1, t->x3InvStep = 2;
    for (int i = 0; i < 24; i++) t->Values[i] = (float)i;
    Map3D m3(LM3DInitMD(t, LM_FORM_AEQUI, LM_FORM_AEQUI, LM_FORM_AEQUI));
    ASSERT_NE(m3, nullptr);
    EXPECT_EQ(m3->nz, 2);
    EXPECT_EQ(m3->x2Max, 7.0);
    double out[2];
    LMV3DEval(m3.get(), 2, 7, -0.5, out); // last corner of the grid
    EXPECT_EQ(out[0], 22.0);
    EXPECT_EQ(out[1], 23.0);
    Map2D m2(LM2DInitMD(t, LM_FORM_BREAKPOINTS, LM_FORM_AEQUI));
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m2->x1InvStep, 0.0);
    LMV2DEval(m2.get(), 1, 5, out);
    EXPECT_EQ(out[1], 3.0);
    MDataDelete(t);
}

TEST_F(LMTest, AccessorsAndCopy)
{
    const double x[] = {0, 2, 4, 6, 8, 10};
    const float y[] = {0, 1, 2, 3, 4, 5};
    Map eq(LMInit2(x, y, 6, LM_FORM_AEQUI));
    EXPECT_EQ(LMXGetVal(eq.get(), 2), 4.0);
    EXPECT_EQ(LMXGetVal(eq.get(), 7), 14.0);
    Map bp(LMInit2(x, y, 6, LM_FORM_BREAKPOINTS));
    EXPECT_EQ(LMXGetVal(bp.get(), 3), 6.0);
    EXPECT_EQ(LMXGetVal(bp.get(), 6), 0.0);
    EXPECT_EQ(LMXGetDim(bp.get()), 6);
    EXPECT_EQ(LMZGetDim(bp.get()), 1);
    Map copy(LMCopy(bp.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->Breakpoints, bp->Breakpoints);
    EXPECT_NE(copy->Coeff, bp->Coeff);
    for (double v = -2; v < 12; v += 0.5) EXPECT_EQ(LMEval(copy.get(), v), LMEval(bp.get(), v));
}

TEST_F(LMTest, EvaluationAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new replacement is in use";
    std::mt19937 rng(3);
    std::vector<double> x(50), a(8), b(9), c(5);
    std::vector<float> y(50), yv(150), z(72), zv(144), w(360);
    double v = 0;
    for (double &e : x) e = v += 0.1 + (rng() % 10) * 0.1;
    for (auto *axis : {&a, &b, &c}) {
        v = 0;
        for (double &e : *axis) e = v += 1 + rng() % 3;
    }
    for (auto *vals : {&y, &yv, &z, &zv, &w})
        for (float &e : *vals) e = (float)(rng() % 1000) / 10;
    std::sort(y.begin(), y.end()); // rising, for the inverse
    Map m1(LMInit2(x.data(), y.data(), 50, LM_FORM_BREAKPOINTS));
    Map m1e(LMInit2(x.data(), y.data(), 50, LM_FORM_AEQUI));
    Map mv(LMVInit2(x.data(), 50, yv.data(), 3, LM_FORM_BREAKPOINTS));
    Map2D m2(LM2DInit2(a.data(), 8, b.data(), 9, z.data(), 0, 1));
    Map2D m2v(LMV2DInit2(a.data(), 8, b.data(), 9, zv.data(), 2, 1, 0));
    Map3D m3(LM3DInit2(a.data(), 8, b.data(), 9, c.data(), 5, w.data(), 0, 0, 1));
    double out[3], sum = 0;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 10000; i++) {
        const double p = (rng() % 4000) / 100.0 - 5;
        sum += LMEval(m1.get(), p) + LMEval(m1e.get(), p) + LMEvalDerive(m1.get(), p) +
               LMEvalInv(m1.get(), p) + LMEvalIntegral(m1e.get(), p);
        LMVEval(mv.get(), p, out);
        LMVEvalDerive(mv.get(), p, out);
        sum += LM2DEval(m2.get(), p, p / 2) + LM3DEval(m3.get(), p, p / 2, p / 4);
        LMV2DEval(m2v.get(), p, -p, out);
        sum += out[0];
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_TRUE(std::isfinite(sum));
}

// The look-up gives the curve's line through its points by hand, in both axis forms: along a
// path that creeps inside a row, steps over breakpoints (a doubled one among them), lands on
// them, leaves the curve at both ends (the end segments continued) and comes back. Two curves
// asked one after the other at one point each give their own line there.
TEST(MapLookUp, LookUpFollowsTheLineThroughThePoints)
{
    const float x[] = {0, 0.5f, 2, 2, 7, 11}, xa[] = {0, 2, 4, 6, 8, 10};
    const float y[] = {5, 4, 3, 1, 0.5f, 0.75f};
    // The lines by hand: at the doubled breakpoint 2 the left value holds.
    auto line = [](double v) {
        if (v <= 0.5) return 5 - 2 * v;
        if (v <= 2) return 4 - (v - 0.5) / 1.5;
        if (v <= 7) return 1 - 0.1 * (v - 2);
        return 0.5 + 0.0625 * (v - 7);
    };
    auto lineAequi = [](double v) {
        if (v <= 4) return 5 - 0.5 * v;
        if (v <= 6) return 3 - (v - 4);
        if (v <= 8) return 1 - 0.25 * (v - 6);
        return 0.5 + 0.125 * (v - 8);
    };
    const double inf = INFINITY;
    const double path[] = {3,    3.1,  3.2,  6.9,  6.999, 7,     7.0000001, 8,   10.9, 11,  11.5,
                           40,   10.5, 4.5,  2.5,  2.0001, 2,   1.9999,    1.5, 0.6,  0.5, 0.4,
                           0.25, 0,    -0.0, -0.5, -3,    1e300, -1e300,   NAN, 5,    inf, 9,
                           -inf, 0.1,  5.5,  5.75, 6,     6.25,  7.5};
    for (int form : {LM_FORM_BREAKPOINTS, LM_FORM_AEQUI}) {
        const bool aequi = form == LM_FORM_AEQUI;
        Map m(LMInit(aequi ? xa : x, y, 6, form));
        ASSERT_TRUE(m);
        for (double v : path) {
            if (!std::isfinite(v) || std::fabs(v) >= 1e3) continue;
            EXPECT_NEAR(LMEval(m.get(), v), aequi ? lineAequi(v) : line(v), 1e-6) << form << " at " << v;
        }
    }
    // The breakpoint curve in its row 1 (0.5 .. 2), then a curve with its breakpoints at 0, 1,
    // 2, ...: at 1.5 that curve is in its row 1 at t 0.5.
    const float xb[] = {0, 1, 2, 3, 4, 5};
    Map a(LMInit(x, y, 6, LM_FORM_BREAKPOINTS)), b(LMInit(xb, y, 6, LM_FORM_BREAKPOINTS));
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(LMEval(a.get(), 1.5), 4 - 1 / 1.5, 1e-6);
    EXPECT_NEAR(LMEval(b.get(), 1.5), 3.5, 1e-6);
    EXPECT_NEAR(LMEval(a.get(), 1.5), 4 - 1 / 1.5, 1e-6);
}

// A two-axis look-up gives the map's own bilinear function by hand, along a path that creeps
// inside a cell, steps over grid lines (a doubled breakpoint among them), lands on grid lines and
// corners, leaves the grid beyond both borders of each axis and comes back, in every combination
// of axis forms. Two maps on one grid asked one after the other each give their own values.
TEST(MapLookUp, BilinearLookUpFollowsTheMapsFunction)
{
    auto f = bilinearF;
    const std::vector<double> bp1 = {0, 0.5, 2, 2, 7};
    const std::vector<double> bp2 = {-1, 1, 3};
    const double path[][2] = {
        {1, 2},     {1.001, 2.001}, {1.3, 0},    {0.5, 0},   {0.6, 0}, {2, 0},   {2.5, 0},
        {1.75, 1},  {6.9, 2.9},     {7, 3},      {8, 3.5},   {9, 5},   {6.5, 2}, {-1, -2},
        {-3, -1.5}, {0.1, -1.5},    {-0.0, -1},  {0, 0.5},   {NaN, 1}, {1, NaN}, {1e300, -1e300},
        {Inf, 1},   {-Inf, 1},      {0.25, 1.5}, {0.3, 1.5}, {6, 2.5}};
    expectBilinearAlong(path);
    // Same grid, other values.
    std::vector<float> z1, z2;
    for (double vb : bp2)
        for (double va : bp1) {
            z1.push_back((float)f(va, vb));
            z2.push_back((float)(10 - f(va, vb)));
        }
    Map2D m1(Twin<double>::init2D(bp1, bp2, z1, 0, 0, 0)),
        m2(Twin<double>::init2D(bp1, bp2, z2, 0, 0, 0));
    ASSERT_TRUE(m1 && m2);
    EXPECT_DOUBLE_EQ(LM2DEval(m1.get(), 1, 2), -1); // 1 + 1 - 4 + 1
    EXPECT_DOUBLE_EQ(LM2DEval(m2.get(), 1, 2), 11);
    EXPECT_DOUBLE_EQ(LM2DEval(m2.get(), 1.5, 2), 10 - (1 + 1.5 - 4 + 1.5));
}

// Beyond one border of an axis the look-up is a line along the other: with x1 held beyond either
// border while x2 creeps inside a cell (and the other way round), the value is f's along the
// border's line, in every combination of axis forms. A weight that rounds to 0 inside a cell (x1
// a subnormal step above the breakpoint 0 of a cell 1e10 wide) keeps the corner's zero's sign:
// -0 at the corner that holds -0.
TEST(MapLookUp, BilinearLookUpBeyondOneBorderIsALine)
{
    const double path[][2] = {{9, 2.2},   {9.5, 2.4},   {12, 2.9},   {-2, 0.2},  {-2.5, 0.4},
                              {-7, -0.9}, {1.1, 4},     {1.2, 5},    {1.3, 9},   {6.1, -3},
                              {6.2, -4},  {6.4, -1.5}, {-1, -2},     {9, -2}};
    expectBilinearAlong(path);
    const std::vector<double> wide = {0, 1e10}, two = {0, 1};
    const std::vector<float> z = {-0.0f, 1, 2, 3};
    Map2D m(Twin<double>::init2D(wide, two, z, 0, LM_FORM_BREAKPOINTS, LM_FORM_BREAKPOINTS));
    ASSERT_NE(m, nullptr);
    for (double x1 : {1e-320, 2e-320, 3e-320}) {
        const double e = LM2DEval(m.get(), x1, -5);
        EXPECT_EQ(e, 0) << x1;
        EXPECT_TRUE(std::signbit(e)) << x1;
    }
}
