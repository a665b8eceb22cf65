// Tests of the linear maps made from other maps: equidistant resampling on one to three axes,
// the smooth value/integral/derivative maps of a curve, parallel and serial combination,
// scaling, shifting and the range test.
#include "core/num/LM.h"

#include "core/num/MData.h"
#include "tests/core/num/MapsTestUtil.h"

#include <cmath>
#include <vector>

using namespace mapstest;

namespace {

// The count is taken from x alone, so y must hold at least as many values. Both vectors end with
// this call, so the map must not keep pointers into them.
Map line(std::vector<double> x, std::vector<float> y, int form = LM_FORM_BREAKPOINTS)
{
    return Map(LMInit2(x.data(), y.data(), (int)x.size(), form));
}

} // namespace

class LMAequiTest : public MapsTest {};

TEST_F(LMAequiTest, OneAxisResamplingKeepsTheCurve)
{
    // The curve runs through (0, 0), (1, 2) and (3, 3). Four points over 0..3 give a step of 3 / 3
    // = 1, so the new point at 2 falls inside the second segment: 2 + 0.5 * 1 = 2.5.
    Map m = line({0, 1, 3}, {0, 2, 3});
    Map r(LMResizeAequi(m.get(), 4));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nRow, 4);
    EXPECT_EQ(r->InvStep, 1.0);
    EXPECT_EQ(r->Breakpoints, nullptr);
    const double expect[] = {0, 2, 2.5, 3};
    for (int i = 0; i < 4; i++) EXPECT_EQ(r->Coeff[i].Offset, expect[i]);
    // One point leaves no interval to take a step from, so fewer than two points give no map, and
    // neither does a null source.
    EXPECT_EQ(LMResizeAequi(m.get(), 0), nullptr);
    EXPECT_EQ(LMResizeAequi(m.get(), 1), nullptr);
    EXPECT_EQ(LMResizeAequi(nullptr, 4), nullptr);

    // a vector map resampled on the breakpoints of a finer grid keeps every component
    const double x[] = {0, 2, 4};
    // The values are interleaved by point: (0, 10), (2, 30), (4, 50). Component 0 is thus p and
    // component 1 is 10 + 10p. Nine points over 0..4 give a step of 0.5, which puts the old
    // breakpoint 2 exactly on the new grid.
    const float y[] = {0, 10, 2, 30, 4, 50};
    Map v(LMVInit2(x, 3, y, 2, LM_FORM_BREAKPOINTS));
    Map rv(LMResizeAequi(v.get(), 9));
    ASSERT_NE(rv, nullptr);
    for (double p = 0; p <= 4; p += 0.25) {
        double a[2], b[2];
        LMVEval(v.get(), p, a);
        LMVEval(rv.get(), p, b);
        EXPECT_NEAR(a[0], b[0], 1e-6);
        EXPECT_NEAR(a[1], b[1], 1e-5);
    }

    Table t(MDataNew_d(3, 0, 1));
    for (int i = 0; i < 3; i++) {
        MDataX1SetVal(t.get(), i, i * i);
        MDataSetVal_d(t.get(), i, 0, 0, 3 * i * i);
    }
    Map c(LMCreateAequi(t.get(), 5));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->InvStep, 1.0);
    EXPECT_EQ(LMEval(c.get(), 3.5), 10.5);
    MDataX1SetVal(t.get(), 2, 1); // not strictly rising
    EXPECT_EQ(LMCreateAequi(t.get(), 5), nullptr);
}

TEST_F(LMAequiTest, GridResamplingReproducesMultilinearFunctions)
{
    // With either argument fixed, f is linear in the other, so interpolation gives it back without
    // error on whatever grid is chosen. The tolerance covers rounding.
    auto f = [](double a, double b) { return 3 - a + 2 * b + a * b; };
    Table t(MDataNew_d(3, 4, 1));
    const double x1[] = {0, 1, 4}, x2[] = {-2, 0, 1, 2};
    for (int i = 0; i < 3; i++) MDataX1SetVal(t.get(), i, x1[i]);
    for (int j = 0; j < 4; j++) MDataX2SetVal(t.get(), j, x2[j]);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 4; j++) MDataSetVal_d(t.get(), i, j, 0, f(x1[i], x2[j]));
    // Nine points over 0..4 give a step of 0.5, so an inverse step of 2; five over -2..2 give a
    // step of 1. The uneven source breakpoints all lie on this finer grid.
    Map2D m(LM2DCreateAequi(t.get(), 9, 5));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->x1InvStep, 2.0);
    EXPECT_EQ(m->x2InvStep, 1.0);
    for (double a = 0; a <= 4; a += 0.5)
        for (double b = -2; b <= 2; b += 1) EXPECT_NEAR(LM2DEval(m.get(), a, b), f(a, b), 1e-5);
    EXPECT_EQ(LM2DResizeAequi(m.get(), 1, 5), nullptr);

    auto g = [](double a, double b, double c) { return a + b * c - 2 * c; };
    Table t3(MData3DNew(2, 3, 2, 2));
    const double y1[] = {0, 2}, y2[] = {0, 1, 3}, y3[] = {1, 2};
    for (int i = 0; i < 2; i++) MDataX1SetVal(t3.get(), i, y1[i]);
    for (int j = 0; j < 3; j++) MDataX2SetVal(t3.get(), j, y2[j]);
    for (int l = 0; l < 2; l++) MDataX3SetVal(t3.get(), l, y3[l]);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++)
            for (int l = 0; l < 2; l++) {
                MData3DSetVal(t3.get(), i, j, l, 0, g(y1[i], y2[j], y3[l]));
                // The second component is the negated first, so swapped or mixed components would
                // show in the comparison below.
                MData3DSetVal(t3.get(), i, j, l, 1, -g(y1[i], y2[j], y3[l]));
            }
    // The steps are 2 / 2 = 1, 3 / 3 = 1 and 1 / 4 = 0.25. The loops below use the same steps and
    // so visit the points of the new grid.
    Map3D m3(LM3DCreateAequi(t3.get(), 3, 4, 5));
    ASSERT_NE(m3, nullptr);
    EXPECT_EQ(m3->nz, 2);
    for (double a = 0; a <= 2; a += 1)
        for (double b = 0; b <= 3; b += 1)
            for (double c = 1; c <= 2; c += 0.25) {
                double out[2];
                LMV3DEval(m3.get(), a, b, c, out);
                EXPECT_NEAR(out[0], g(a, b, c), 1e-5);
                EXPECT_NEAR(out[1], -g(a, b, c), 1e-5);
            }
    // A map with two values per point is expected to leave Values null.
    EXPECT_EQ(m3->Values, nullptr);
}

TEST_F(LMAequiTest, SlopeAtTheMiddlePoint)
{
    // The arguments work as three points, (0, 0), (1, 1), (2, 0), followed by a mode. The middle
    // point is a peak here and gets slope 0; in the next case the three points lie on one line and
    // its slope 1 comes back.
    EXPECT_EQ(getDerivation(0, 0, 1, 1, 2, 0, -1), 0.0);
    EXPECT_DOUBLE_EQ(getDerivation(0, 0, 1, 1, 3, 3, -1), 1.0);
    // The outer points (0, 0) and (2, 2) are joined by a line of slope 1; with 2 as the last
    // argument the result is twice that.
    EXPECT_EQ(getDerivation(0, 0, 1, 5, 2, 2, 2), 2.0);
    // All three points share x = 1, so neither side has a width to divide by and the slope is 0.
    EXPECT_EQ(getDerivation(1, 0, 1, 1, 1, 2, 0), 0.0);
    // A zero gap on one side leaves the slope of the other: here (5 - 1) / (3 - 1) = 2 from the
    // right, in the next case (5 - 1) / (2 - 0) = 2 from the left.
    EXPECT_EQ(getDerivation(1, 0, 1, 1, 3, 5, 0), 2.0);
    EXPECT_EQ(getDerivation(0, 1, 2, 5, 2, 9, 0), 2.0);
}

TEST_F(LMAequiTest, SmoothMapsOfACurve)
{
    std::vector<double> x = {0, 1, 2, 3, 4};
    std::vector<float> y = {0, 1, 4, 9, 16};
    tLinMap *value = nullptr, *integral = nullptr, *derivative = nullptr;
    // A curve of three points is refused with -1, and the value output is still null afterwards.
    int count = 3;
    EXPECT_EQ(
        LM_CreateAequiMaps2(x.data(), y.data(), 3, 1, &count, 0, 0, &value, &integral, &derivative),
        -1);
    EXPECT_EQ(value, nullptr);

    // with central-difference slopes (mode 1) the Hermite segments reproduce y = x^2 exactly
    count = 2000;
    ASSERT_EQ(
        LM_CreateAequiMaps2(x.data(), y.data(), 5, 1, &count, 0, 1, &value, &integral, &derivative),
        0);
    // The three outputs belong to the caller. They are wrapped before the first assertion that
    // could leave the test, so none is lost.
    Map v(value), in(integral), d(derivative);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(count, 2000);
    EXPECT_EQ(v->nRow, 2000);
    EXPECT_EQ(v->xMin, 0.0);
    EXPECT_DOUBLE_EQ(v->xMax, 4.0);
    // The sample step is 4 / 1999, about 0.002. A chord of p * p is off by at most a quarter of
    // the squared step, about 1e-6, well inside the 1e-4 allowed.
    for (double p = 0; p <= 4; p += 0.05) {
        EXPECT_NEAR(LMEval(v.get(), p), p * p, 1e-4) << p;
        EXPECT_NEAR(LMEval(d.get(), p), 2 * p, 1e-4) << p;
        // the integral output counts the area under positive values negatively
        EXPECT_NEAR(LMEval(in.get(), p), -p * p * p / 3, 0.05) << p;
    }

    // refining to half the smallest spacing raises the count
    count = 3;
    tLinMap *r = nullptr;
    ASSERT_EQ(LM_CreateAequiMaps2(x.data(), y.data(), 5, 2, &count, 1, 0, &r, nullptr, nullptr), 0);
    Map refined(r);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(refined->nRow, 8);
    EXPECT_NEAR(LMEval(refined.get(), 4), 32, 1e-4); // factor 2 on the values

    // a falling curve gives the same maps, and the caller's arrays come back in their order
    std::vector<float> xf = {4, 3, 2, 1, 0}, yf = {16, 9, 4, 1, 0};
    count = 50;
    tLinMap *vf = nullptr;
    ASSERT_EQ(LM_CreateAequiMaps(xf.data(), yf.data(), 5, 1, &count, 0, 0, &vf, nullptr, nullptr),
              0);
    Map falling(vf);
    // The count is set again because the call before may have changed it.
    count = 50;
    tLinMap *vr = nullptr;
    LM_CreateAequiMaps2(x.data(), y.data(), 5, 1, &count, 0, 0, &vr, nullptr, nullptr);
    Map rising(vr);
    // The float and the double entry can be compared exactly, since all inputs are small whole
    // numbers that both types hold without rounding.
    for (double p = 0; p <= 4; p += 0.1)
        EXPECT_EQ(LMEval(falling.get(), p), LMEval(rising.get(), p));
    EXPECT_EQ(xf, (std::vector<float>{4, 3, 2, 1, 0}));
    EXPECT_EQ(yf, (std::vector<float>{16, 9, 4, 1, 0}));
}

TEST_F(LMAequiTest, ParallelAndSerialCombination)
{
    // Map a is y = x on 0..2 and b is the constant 1 on 1..3. The sum has the breakpoints of both,
    // 0, 1, 2, 3, and continues each map beyond its own end: at 3 it is 3 + 1 = 4.
    Map a = line({0, 2}, {0, 2});
    Map b = line({1, 3}, {1, 1});
    Map sum(LMAddZDim(a.get(), b.get()));
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->nRow, 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(sum->Breakpoints[i], i);
        EXPECT_EQ(sum->Coeff[i].Offset, i + 1.0f);
    }
    // the breakpoint shared by both maps appears once
    Map c = line({0, 1, 2}, {0, 1, 2});
    Map twice(LMAddZDim(a.get(), c.get()));
    EXPECT_EQ(twice->nRow, 3);

    // two springs in series: the deflections add at equal force
    Map stiff = line({0, 1}, {0, 2});
    Map soft = line({0, 1, 2}, {0, 1, 2});
    Map serial(LMAddXDim(stiff.get(), soft.get()));
    ASSERT_NE(serial, nullptr);
    ASSERT_EQ(serial->nRow, 3);
    const double xs[] = {0, 1.5, 3};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(serial->Breakpoints[i], xs[i]);
        EXPECT_EQ(serial->Coeff[i].Offset, (float)i);
    }
    EXPECT_EQ(LMAddZDim(a.get(), nullptr), nullptr);
}

TEST_F(LMAequiTest, ScalingShiftingAndRanges)
{
    Map m = line({0, 1}, {0, 10});
    // LMAddXOffset takes the address of the pointer and may change it, so the smart pointer must
    // give up the map first and the result is wrapped again afterwards.
    tLinMap *raw = m.release();
    // With the last argument 1, a point (0, 0) is put before the shifted curve, so two points
    // become three. With 0, further down, the curve is just moved.
    LMAddXOffset(&raw, 0.5, 1);
    Map origin(raw);
    ASSERT_NE(origin, nullptr);
    ASSERT_EQ(origin->nRow, 3);
    const double x[] = {0, 0.5, 1.5};
    const float y[] = {0, 0, 10};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(origin->Breakpoints[i], x[i]);
        EXPECT_EQ(origin->Coeff[i].Offset, y[i]);
    }
    Map shifted = line({0, 1}, {0, 10});
    raw = shifted.release();
    LMAddXOffset(&raw, 0.5, 0);
    shifted.reset(raw);
    EXPECT_EQ(shifted->Breakpoints[0], 0.5);
    EXPECT_EQ(shifted->Breakpoints[1], 1.5);
    EXPECT_EQ(shifted->xMax, 1.5);
    EXPECT_EQ(LMEval(shifted.get(), 1), 5.0);
    // the origin point would lie beyond the shifted first breakpoint: no map
    Map early = line({-2, 1}, {0, 10});
    raw = early.release();
    LMAddXOffset(&raw, 0.5, 1);
    EXPECT_EQ(raw, nullptr);

    // The curve is 3 at 1.5, halfway between 2 and 4, and -2 * 3 = -6.
    Map f = line({0, 1, 2}, {1, 2, 4});
    LMAddFac(f.get(), -2);
    EXPECT_EQ(LMEval(f.get(), 1.5), -6.0);
    const double xv[] = {0, 1};
    const float yv[] = {1, 2, 3, 5};
    Map v(LMVInit2(xv, 2, yv, 2, LM_FORM_BREAKPOINTS));
    LMAddFac(v.get(), 2); // every component
    double out[2];
    LMVEval(v.get(), 1, out);
    EXPECT_EQ(out[0], 6.0);
    EXPECT_EQ(out[1], 10.0);

    const double a1[] = {0, 4}, a2[] = {0, 1}, b1[] = {1, 4}, b2[] = {0, 2};
    const float z[] = {0, 0, 0, 0};
    Map2D a(LM2DInit2(a1, 2, a2, 2, z, 0, 0)), b(LM2DInit2(b1, 2, b2, 2, z, 0, 0));
    // Equal borders count as included, so a map includes itself. In the next case b starts at x1 =
    // 1 and misses a's range from 0 to 1.
    EXPECT_EQ(LM2DAincludesB(a.get(), a.get()), 1);
    EXPECT_EQ(LM2DAincludesB(b.get(), a.get()), 0);
    EXPECT_EQ(LM2DAincludesB(a.get(), b.get()), 0); // b's x2 reaches beyond a's
}
