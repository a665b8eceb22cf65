// Road splines checked against closed forms: the three-node system, lines reproduced, smoothness
// at the nodes, the smoothing spline's variational condition, circles (length, curvature,
// normal, foot point), the arc-corrected parametrisation of a regular polygon, sampling, and
// the answers to bad input.
#include "road/geometry/RoadSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

struct SplineFree {
    void operator()(tRoadSpline *s) const { SplineDelete(&s); }
    void operator()(tRoadSpline2D *s) const { Spline2DDelete(&s); }
    void operator()(tRoadSpline3D *s) const { Spline3DDelete(&s); }
};
template <class T> using Owned = std::unique_ptr<T, SplineFree>;

// Uneven abscissas from 0 and values of a wavy function.
void wavyData(int n, unsigned seed, std::vector<double> &x, std::vector<double> &y)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> step(0.5, 2.0), noise(-0.3, 0.3);
    x.assign(n, 0);
    y.assign(n, 0);
    for (int i = 1; i < n; i++) x[i] = x[i - 1] + step(rng);
    for (int i = 0; i < n; i++) y[i] = std::sin(0.7 * x[i]) + noise(rng);
}

// Second derivative of piece i at t.
double second(const tRoadCubicPoly &p, double t) { return roadCubicPolyDeriv2(p, t); }

TEST(RoadSpline, ThreeNodesMatchTheClosedForm)
{
    const double x[3] = {0, 2, 5}, y[3] = {1, 3, 2};
    Owned<tRoadSpline> sp(SplineNew(3, x, y, ROAD_SPLINE_NATURAL, nullptr, 0, 0));
    ASSERT_TRUE(sp);
    const double h0 = 2, h1 = 3;
    const double c1 = 3 * ((y[2] - y[1]) / h1 - (y[1] - y[0]) / h0) / (2 * (h0 + h1));
    EXPECT_NEAR(sp->coef[1].c, c1, 1e-14);
    EXPECT_EQ(sp->coef[0].c, 0);
    // the pieces meet at x_1 in value and slope; the natural ends have no curvature
    EXPECT_NEAR(roadCubicPolyCalc(sp->coef[0], h0), y[1], 1e-13);
    EXPECT_NEAR(roadCubicPolyDeriv(sp->coef[0], h0), sp->coef[1].b, 1e-13);
    EXPECT_NEAR(second(sp->coef[1], h1), 0, 1e-13);

    // the three-point pieces of the polynomial toolbox are the same spline with end slopes
    tRoadCubicPoly p0, p1;
    const double P0[2] = {x[0], y[0]}, P1[2] = {x[1], y[1]}, P2[2] = {x[2], y[2]};
    Owned<tRoadSpline> slopes(SplineNew(3, x, y, ROAD_SPLINE_SLOPES, nullptr, 0.5, -1));
    get2CPCoeff(P0, P1, P2, 0.5, -1, &p0, &p1);
    for (const auto &[a, b] : {std::pair{p0, slopes->coef[0]}, std::pair{p1, slopes->coef[1]}}) {
        EXPECT_NEAR(a.a, b.a, 1e-13);
        EXPECT_NEAR(a.b, b.b, 1e-13);
        EXPECT_NEAR(a.c, b.c, 1e-13);
        EXPECT_NEAR(a.d, b.d, 1e-13);
    }
}

TEST(RoadSpline, PointsOnALineReproduceTheLine)
{
    std::vector<double> x, y;
    wavyData(12, 3, x, y);
    for (size_t i = 0; i < x.size(); i++) y[i] = 2 - 0.75 * x[i];
    std::vector<double> w(x.size(), 3.0);
    // interpolating with the line's slopes, and every smoothing kind with consistent ends
    for (int kind : {ROAD_SPLINE_SLOPES, ROAD_SPLINE_APPROX_NATURAL, ROAD_SPLINE_APPROX_SLOPES,
                     ROAD_SPLINE_APPROX_CURV}) {
        SCOPED_TRACE(kind);
        const double end = kind == ROAD_SPLINE_APPROX_CURV ? 0 : -0.75;
        Owned<tRoadSpline> sp(SplineNew(int(x.size()), x.data(), y.data(), kind, w.data(), end, end));
        ASSERT_TRUE(sp);
        for (int i = 0; i + 1 < sp->n; i++) {
            EXPECT_NEAR(sp->coef[i].c, 0, 1e-12);
            EXPECT_NEAR(sp->coef[i].d, 0, 1e-12);
        }
        for (double q = 0; q < x.back(); q += 0.37) {
            double v;
            ASSERT_GE(SplineCalc(sp.get(), q, &v), 0);
            EXPECT_NEAR(v, 2 - 0.75 * q, 1e-12);
        }
    }
}

// Every kind is twice continuously differentiable: the pieces meet at the inner nodes in
// value, slope and curvature; the interpolating kinds pass through the points; the ends keep
// their conditions.
class RoadSplineKinds : public ::testing::TestWithParam<int> {};

TEST_P(RoadSplineKinds, ContinuousAtTheNodesAndEndsAsAsked)
{
    const int kind = GetParam();
    std::vector<double> x, y;
    wavyData(25, 7, x, y);
    const int n = int(x.size());
    std::vector<double> w(n, 40.0);
    const double endA = 0.4, endB = -0.8;
    Owned<tRoadSpline> sp(SplineNew(n, x.data(), y.data(), kind, w.data(), endA, endB));
    ASSERT_TRUE(sp);
    for (int i = 1; i + 1 < n; i++) {
        const tRoadCubicPoly &l = sp->coef[i - 1], &r = sp->coef[i];
        const double h = x[i] - x[i - 1];
        EXPECT_NEAR(roadCubicPolyCalc(l, h), r.a, 1e-12) << i;
        EXPECT_NEAR(roadCubicPolyDeriv(l, h), r.b, 1e-11) << i;
        EXPECT_NEAR(second(l, h), second(r, 0), 1e-10) << i;
    }
    const tRoadCubicPoly &first = sp->coef[0], &last = sp->coef[n - 2];
    const double hl = x[n - 1] - x[n - 2];
    if (kind == ROAD_SPLINE_NATURAL || kind == ROAD_SPLINE_SLOPES)
        for (int i = 0; i < n; i++) {
            double v;
            SplineCalc(sp.get(), x[i], &v);
            EXPECT_NEAR(v, y[i], 1e-12);
        }
    if (kind == ROAD_SPLINE_NATURAL || kind == ROAD_SPLINE_APPROX_NATURAL) {
        EXPECT_NEAR(second(first, 0), 0, 1e-12);
        EXPECT_NEAR(second(last, hl), 0, 1e-11);
    } else if (kind == ROAD_SPLINE_APPROX_CURV) {
        EXPECT_NEAR(second(first, 0), endA, 1e-12);
        EXPECT_NEAR(second(last, hl), endB, 1e-11);
    } else {
        EXPECT_NEAR(roadCubicPolyDeriv(first, 0), endA, 1e-11);
        EXPECT_NEAR(roadCubicPolyDeriv(last, hl), endB, 1e-11);
    }
    // the end record holds the spline's state at its end
    double v, dv;
    SplineCalc(sp.get(), x[n - 1], &v);
    SplineGetInclination(sp.get(), x[n - 1], &dv);
    EXPECT_NEAR(sp->coef[n - 1].a, v, 1e-12);
    EXPECT_NEAR(sp->coef[n - 1].b, dv, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, RoadSplineKinds,
                         ::testing::Values(ROAD_SPLINE_NATURAL, ROAD_SPLINE_SLOPES,
                                           ROAD_SPLINE_APPROX_NATURAL, ROAD_SPLINE_APPROX_SLOPES,
                                           ROAD_SPLINE_APPROX_CURV),
                         [](const ::testing::TestParamInfo<int> &i) -> std::string {
                             switch (i.param) {
                             case ROAD_SPLINE_NATURAL:
                                 return "Natural";
                             case ROAD_SPLINE_SLOPES:
                                 return "Slopes";
                             case ROAD_SPLINE_APPROX_NATURAL:
                                 return "ApproxNatural";
                             case ROAD_SPLINE_APPROX_SLOPES:
                                 return "ApproxSlopes";
                             default:
                                 return "ApproxCurv";
                             }
                         });

// The smoothing spline minimises Σ w_i (y_i − S(x_i))² + ∫ S″²: its condition is that the
// jump of S‴ at every inner node equals w_i times the residual there.
TEST(RoadSpline, SmoothingSplineMeetsItsVariationalCondition)
{
    std::vector<double> x, y;
    wavyData(30, 11, x, y);
    const int n = int(x.size());
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> wd(0.5, 20);
    std::vector<double> w(n);
    for (double &v : w) v = wd(rng);
    for (int kind : {ROAD_SPLINE_APPROX_NATURAL, ROAD_SPLINE_APPROX_SLOPES, ROAD_SPLINE_APPROX_CURV}) {
        SCOPED_TRACE(kind);
        Owned<tRoadSpline> sp(SplineNew(n, x.data(), y.data(), kind, w.data(), 0.2, 0.1));
        ASSERT_TRUE(sp);
        double maxResidual = 0;
        for (int i = 1; i + 1 < n; i++) {
            const double jump = 6 * (sp->coef[i].d - sp->coef[i - 1].d);
            const double residual = y[i] - sp->coef[i].a;
            EXPECT_NEAR(jump, w[i] * residual, 1e-9 * (1 + std::fabs(jump))) << i;
            maxResidual = std::fmax(maxResidual, std::fabs(residual));
        }
        EXPECT_GT(maxResidual, 1e-3); // it does smooth
    }
}

TEST(RoadSpline, SmoothingFactorSpansInterpolationToTheStraightLine)
{
    std::vector<double> x, y;
    wavyData(20, 13, x, y);
    const int n = int(x.size());
    double *stiff = roadGetWeightFactor(n, 0), *loose = roadGetWeightFactor(n, 1);
    ASSERT_TRUE(stiff && loose);
    EXPECT_EQ(stiff[0], 1e8);
    EXPECT_EQ(stiff[1], 1e9);
    EXPECT_EQ(loose[1], 1e-9);
    double *half = roadGetWeightFactor(n, 0.5);
    EXPECT_NEAR(half[3], 1e-9 / std::pow(0.5, 9), 1e-12);
    std::free(half);
    EXPECT_EQ(roadGetWeightFactor(n, -0.1), nullptr);

    // smoothing factor 0 practically reproduces the interpolating spline
    Owned<tRoadSpline> interp(SplineNew(n, x.data(), y.data(), ROAD_SPLINE_SLOPES, nullptr, 1, -1));
    Owned<tRoadSpline> near(SplineNew(n, x.data(), y.data(), ROAD_SPLINE_APPROX_SLOPES, stiff, 1, -1));
    // strongest smoothing with natural ends: the least bending through the nearly kept ends
    Owned<tRoadSpline> flat(SplineNew(n, x.data(), y.data(), ROAD_SPLINE_APPROX_NATURAL, loose, 0, 0));
    ASSERT_TRUE(interp && near && flat);
    const double slope = (y[n - 1] - y[0]) / x[n - 1];
    for (double q = 0; q <= x.back(); q += 0.25) {
        double a, b, c;
        SplineCalc(interp.get(), q, &a);
        SplineCalc(near.get(), q, &b);
        SplineCalc(flat.get(), q, &c);
        EXPECT_NEAR(a, b, 1e-6);
        EXPECT_NEAR(c, y[0] + slope * q, 1e-5);
    }
    std::free(stiff);
    std::free(loose);
}

TEST(RoadSpline, PieceLookupAtTheEnds)
{
    const double x[4] = {0, 1, 3, 4}, y[4] = {0, 2, 1, 3};
    Owned<tRoadSpline> sp(SplineNew(4, x, y, ROAD_SPLINE_NATURAL, nullptr, 0, 0));
    double v = 123;
    EXPECT_EQ(SplineCalc(sp.get(), 4, &v), 2); // the last node on piece n − 2
    EXPECT_NEAR(v, 3, 1e-13);
    EXPECT_EQ(SplineCalc(sp.get(), -5e-10, &v), 0);
    EXPECT_EQ(SplineCalc(sp.get(), 3.5, &v), 2);
    EXPECT_EQ(SplineCalc(sp.get(), 0.5, &v), 0);
    EXPECT_EQ(SplineCalc(sp.get(), 2, &v), 1);
    v = 123;
    for (double bad : {4 + 2e-9, -2e-9, double(NAN), double(INFINITY)}) {
        EXPECT_EQ(SplineCalc(sp.get(), bad, &v), ROAD_NUM_BADARG);
        EXPECT_EQ(SplineGetInclination(sp.get(), bad, &v), ROAD_NUM_BADARG);
    }
    EXPECT_EQ(v, 123);
    double s;
    tRoadCubicPoly p;
    EXPECT_EQ(SplineGetSByIdx(sp.get(), 1, &s), 1);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(SplineGetSByIdx(sp.get(), 2, &s), ROAD_NUM_BADARG); // n − 2
    EXPECT_EQ(SplineGetCoeffByIdx(sp.get(), 2, &p), 2);
    EXPECT_EQ(SplineGetCoeffByIdx(sp.get(), 3, &p), ROAD_NUM_BADARG);
    double t;
    EXPECT_EQ(SplineGetCoefficients(sp.get(), 3.25, &t, &p), 2);
    EXPECT_DOUBLE_EQ(t, 0.25);
}

TEST(RoadSpline, BadInputAnswersMinus50OrNull)
{
    const tRoadSpline *none = nullptr;
    const tRoadSpline2D *none2 = nullptr;
    const tRoadSpline3D *none3 = nullptr;
    double v[3] = {7, 7, 7}, t;
    tRoadCubicPoly p;
    int count;
    double *arr;
    EXPECT_EQ(SplineLength(none), -50.0);
    EXPECT_EQ(Spline2DLength(none2), -50.0);
    EXPECT_EQ(Spline3DLength(none3), -50.0);
    EXPECT_EQ(SplineGetNumOfNodes(none), -50);
    EXPECT_EQ(Spline2DNodeCount(none2), -50);
    EXPECT_EQ(Spline3DNumOfNodes(none3), -50);
    EXPECT_EQ(SplineCalc(none, 0, v), -50);
    EXPECT_EQ(SplineGetInclination(none, 0, v), -50);
    EXPECT_EQ(SplineGetCoefficients(none, 0, &t, &p), -50);
    EXPECT_EQ(calcSplinePtsFixN(none, 3, v), -50);
    EXPECT_EQ(calcSplinePtsFixDT(none, 1, &count, &arr), -50);
    EXPECT_EQ(Spline2DCalc(none2, 0, v, v), -50);
    EXPECT_EQ(calcSpline2Dline_2(none2, 0, v, v, 1, &t), -50);
    EXPECT_EQ(Spline2DGetNormVecAndCurvature(none2, 0, v, &t), -50);
    EXPECT_EQ(Spline2DGetNormVecAndCurvatureAtNode(none2, 0, v, &t), -1);
    EXPECT_EQ(Spline2DGetNormDirectionVectorAtNode(none2, 0, v), -1);
    EXPECT_EQ(Spline2DGetCoefficients(none2, 0, &t, &p, &p), -50);
    EXPECT_EQ(Spline2DGetCoefficientsByIndex(none2, 0, &t, &p, &p), -50);
    EXPECT_EQ(Spline2DGetNode(none2, 0, &t, v, v), -50);
    EXPECT_EQ(Spline2DXY2ST(none2, 1, 0, v, v), -50);
    EXPECT_EQ(calcSpline2DlinePtsFixN(none2, 2, v), -50);
    EXPECT_EQ(calcSpline2DlinePtsIdx(none2, 1, 0, 0, 3, &count, v), -50);
    EXPECT_EQ(checkSpline2DCurvature(none2, 1, 1, v, &t, &count), -50);
    EXPECT_EQ(Spline3DCalc(none3, 0, v, v), -50);
    EXPECT_EQ(Spline3DGetCoefficients(none3, 0, &t, &p, &p, &p), -50);
    EXPECT_EQ(Spline3DGetNormVecAndCurvature(none3, 0, v, &t), -50);
    EXPECT_EQ(calcSpline3DlinePtsFixDT(none3, 1, &count, &arr), -50);
    EXPECT_EQ(checkSpline3DCurvature(none3, 1, 1, v, &t, &count), -50);
    EXPECT_EQ(v[0], 7);

    tRoadSpline *nul = nullptr;
    tRoadSpline2D *nul2 = nullptr;
    tRoadSpline3D *nul3 = nullptr;
    EXPECT_EQ(SplineDelete(&nul), -50);
    EXPECT_EQ(Spline2DDelete(&nul2), 1);
    EXPECT_EQ(Spline3DDelete(&nul3), 1);

    // refused constructions
    std::vector<double> x, y;
    wavyData(6, 1, x, y);
    std::vector<double> w(6, 1.0);
    EXPECT_EQ(SplineNew(2, x.data(), y.data(), 0, nullptr, 0, 0), nullptr);
    EXPECT_EQ(SplineNew(4, x.data(), y.data(), ROAD_SPLINE_APPROX_SLOPES, w.data(), 0, 0), nullptr);
    EXPECT_EQ(SplineNew(6, x.data(), y.data(), ROAD_SPLINE_APPROX_NATURAL, nullptr, 0, 0), nullptr);
    for (int kind : {1, 3, 4, 5, 9, 10, 11, -1})
        EXPECT_EQ(SplineNew(6, x.data(), y.data(), kind, w.data(), 0, 0), nullptr) << kind;
    std::vector<double> bad = x;
    bad[3] = bad[2]; // not increasing
    EXPECT_EQ(SplineNew(6, bad.data(), y.data(), 0, nullptr, 0, 0), nullptr);
    EXPECT_EQ(SplineNew(6, bad.data(), y.data(), ROAD_SPLINE_APPROX_NATURAL, w.data(), 0, 0), nullptr);
    bad = x;
    for (double &b : bad) b += 1; // does not start at 0
    EXPECT_EQ(SplineNew(6, bad.data(), y.data(), 0, nullptr, 0, 0), nullptr);
    bad = y;
    bad[2] = NAN;
    EXPECT_EQ(SplineNew(6, x.data(), bad.data(), 0, nullptr, 0, 0), nullptr);
    w[2] = 0;
    EXPECT_EQ(SplineNew(6, x.data(), y.data(), ROAD_SPLINE_APPROX_NATURAL, w.data(), 0, 0), nullptr);

    const double pts[8] = {0, 0, 1, 1, 1, 1, 2, 0}; // a repeated point
    EXPECT_EQ(Spline2DNew(4, pts, 0, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(Spline2DNew(2, pts, 0, 0, nullptr, nullptr, nullptr), nullptr);
    const double sBad[3] = {0, 1, 1};
    EXPECT_EQ(Spline2DNewExt(3, pts + 2, sBad, 0, 0, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(Spline3DNew(3, nullptr, 0, 0, nullptr, nullptr, nullptr), nullptr);
}

TEST(RoadSpline, EmptyRecordIsFilledNodeByNode)
{
    Owned<tRoadSpline2D> sp(Spline2DNewExt(3, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr));
    ASSERT_TRUE(sp);
    EXPECT_EQ(sp->n, 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(sp->s[i], 0);
    const tRoadCubicPoly px[3] = {{0, 1, 0, 0}, {2, 1, 0, 0}, {5, 1, 0, 0}};
    const tRoadCubicPoly py = {1, 0, 0, 0};
    for (int i = 0; i < 3; i++) EXPECT_EQ(Spline2DSetCoefficients(sp.get(), i, px[i].a, &px[i], &py), i);
    EXPECT_EQ(Spline2DSetCoefficients(sp.get(), 3, 0, &px[0], &py), -50);
    double xy[2];
    EXPECT_EQ(Spline2DCalc(sp.get(), 3.5, xy, nullptr), 1);
    EXPECT_DOUBLE_EQ(xy[0], 3.5);
    double s, x, y;
    EXPECT_EQ(Spline2DGetNode(sp.get(), 2, &s, &x, &y), 2);
    EXPECT_EQ(x, 5);
}

// Points on a circle of radius R, counter-clockwise, with the tangents at the ends.
std::vector<double> circlePoints(int n, double R, double arc)
{
    std::vector<double> p(2 * n);
    for (int i = 0; i < n; i++) {
        const double a = arc * i / (n - 1);
        p[2 * i] = R * std::cos(a);
        p[2 * i + 1] = R * std::sin(a);
    }
    return p;
}

TEST(RoadSpline2D, CircleHasItsLengthCurvatureAndNormal)
{
    const double R = 50, arc = M_PI;
    const std::vector<double> p = circlePoints(13, R, arc);
    const double d0[2] = {0, 1}, d1[2] = {0, -1};
    // re-measured by arc length: the parameter is the length along the curve
    Owned<tRoadSpline2D> sp(Spline2DNew(13, p.data(), ROAD_SPLINE_SLOPES, 4, nullptr, d0, d1));
    ASSERT_TRUE(sp);
    const double L = Spline2DLength(sp.get());
    EXPECT_NEAR(L, R * arc, 2e-3 * R * arc);
    for (double s = 0; s <= L; s += L / 37) {
        double xy[2], dir[2], nv[2], kappa, signedKappa;
        ASSERT_GE(Spline2DCalc(sp.get(), s, xy, dir), 0);
        EXPECT_NEAR(std::hypot(xy[0], xy[1]), R, 2e-3 * R);
        EXPECT_NEAR(std::hypot(dir[0], dir[1]), 1, 1e-12);
        EXPECT_NEAR(dir[0] * xy[0] + dir[1] * xy[1], 0, 0.01 * R); // tangent ⟂ radius
        ASSERT_GE(Spline2DGetNormVecAndCurvature(sp.get(), s, nv, &kappa), 0);
        EXPECT_NEAR(kappa, 1 / R, 0.05 / R);
        const double r = std::hypot(xy[0], xy[1]);
        EXPECT_NEAR(nv[0], -xy[0] / r, 0.02); // towards the centre
        EXPECT_NEAR(nv[1], -xy[1] / r, 0.02);
        calcSpline2Dline_2(sp.get(), s, xy, dir, 1, &signedKappa);
        EXPECT_NEAR(signedKappa, kappa, 1e-12); // a left turn
    }
    // at the start the direction is the given tangent, taken just inside the spline
    double xy[2], dir[2];
    Spline2DCalc(sp.get(), 0, xy, dir);
    EXPECT_NEAR(dir[0], 0, 1e-4);
    EXPECT_NEAR(dir[1], 1, 1e-8);
    double at[2];
    EXPECT_EQ(Spline2DGetNormDirectionVectorAtNode(sp.get(), 0, at), 0);
    EXPECT_NEAR(at[1], 1, 1e-9);

    // curvature check: above a limit of 1/(2R), not above 2/R
    double nv[2], kappa;
    int index = -9;
    EXPECT_EQ(checkSpline2DCurvature(sp.get(), 1.0, 0.5 / R, nv, &kappa, &index), 1);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(checkSpline2DCurvature(sp.get(), 1.0, 2 / R, nv, &kappa, &index), 0);
}

TEST(RoadSpline2D, FootPointOnACircle)
{
    const double R = 20;
    const std::vector<double> p = circlePoints(9, R, M_PI / 2);
    const double d0[2] = {0, 1}, d1[2] = {-1, 0};
    Owned<tRoadSpline2D> sp(Spline2DNew(9, p.data(), ROAD_SPLINE_SLOPES, 5, nullptr, d0, d1));
    ASSERT_TRUE(sp);
    for (double a : {0.1, 0.5, 1.0, 1.4}) {
        for (double off : {-2.0, 0.0, 3.0}) { // outside is to the right of a left turn
            const double xy[2] = {(R + off) * std::cos(a), (R + off) * std::sin(a)};
            double st[2];
            ASSERT_GE(Spline2DXY2ST(sp.get(), 1, 0, xy, st), 0);
            double back[2];
            Spline2DCalc(sp.get(), st[0], back, nullptr);
            EXPECT_NEAR(st[1], -off, 0.02);
            EXPECT_NEAR(std::atan2(back[1], back[0]), a, 1e-3);
            // backward from the end finds the same point
            double st2[2];
            ASSERT_GE(Spline2DXY2ST(sp.get(), -1, Spline2DLength(sp.get()), xy, st2), 0);
            EXPECT_NEAR(st2[0], st[0], 1e-6);
        }
    }
}

TEST(RoadSpline2D, StraightSplineAndSearchDirection)
{
    const double p[8] = {0, 0, 3, 0, 7, 0, 10, 0};
    const double dir[2] = {1, 0};
    Owned<tRoadSpline2D> sp(Spline2DNew(4, p, ROAD_SPLINE_SLOPES, 0, nullptr, dir, dir));
    ASSERT_TRUE(sp);
    double nv[2], kappa = 9;
    Spline2DGetNormVecAndCurvature(sp.get(), 4, nv, &kappa);
    EXPECT_EQ(kappa, 0);
    EXPECT_NEAR(std::hypot(nv[0], nv[1]), 1, 1e-12); // a unit normal even where straight
    EXPECT_EQ(Spline2DGetNormVecAndCurvatureAtNode(sp.get(), 1, nv, &kappa), 0);
    EXPECT_EQ(kappa, 0);
    // a point whose foot lies before s0 is not found searching forward
    const double xy[2] = {2, 1};
    double st[2] = {-7, -7};
    EXPECT_EQ(Spline2DXY2ST(sp.get(), 1, 5, xy, st), -1);
    EXPECT_EQ(st[0], -7);
    EXPECT_GE(Spline2DXY2ST(sp.get(), 0, 5, xy, st), 0);
    EXPECT_NEAR(st[0], 2, 1e-9);
    EXPECT_NEAR(st[1], 1, 1e-9);
    EXPECT_EQ(Spline2DXY2ST(sp.get(), 1, 10 + 1e-8, xy, st), -50);
}

// A closed regular polygon: every chord turns alike, so the arc-corrected parametrisation
// stretches each by ½·(1 + (θ/2)/sin(θ/2)), θ the turn; an open polyline's ends differ.
TEST(RoadSpline2D, ArcCorrectionOfAClosedRegularPolygon)
{
    const int m = 8;
    const double R = 10, theta = 2 * M_PI / m;
    std::vector<double> p(2 * (m + 1));
    for (int i = 0; i <= m; i++) {
        p[2 * i] = R * std::cos(theta * (i % m));
        p[2 * i + 1] = R * std::sin(theta * (i % m));
    }
    double *s = roadGetSParametrizationForXY(m + 1, p.data(), 0, 1, nullptr, nullptr);
    ASSERT_TRUE(s);
    const double chord = 2 * R * std::sin(theta / 2);
    const double factor = 0.5 * (1 + (theta / 2) / std::sin(theta / 2));
    for (int i = 0; i < m; i++) EXPECT_NEAR(s[i + 1] - s[i], factor * chord, 1e-9) << i;
    std::free(s);
    // plain chord length for mode 0; the open list (one point less) gets mirrored end chords
    s = roadGetSParametrizationForXY(m + 1, p.data(), 0, 0, nullptr, nullptr);
    EXPECT_NEAR(s[m], m * chord, 1e-9);
    std::free(s);
    s = roadGetSParametrizationForXY(m, p.data(), 0, 1, nullptr, nullptr);
    EXPECT_NEAR(s[1] - s[0], factor * chord, 1e-9); // the mirrored ghost turns alike here
    std::free(s);
    s = roadGetSParametrizationForXY(2, p.data(), 0, 1, nullptr, nullptr);
    EXPECT_NEAR(s[1], chord, 1e-12);
    std::free(s);
}

// Noisy points on a circle: the smoothing spline's nodes lie nearer the circle than the points.
TEST(RoadSpline2D, SmoothingSplineIn2DFiltersNoise)
{
    const double R = 30;
    std::vector<double> p = circlePoints(40, R, M_PI);
    std::mt19937 rng(2);
    std::normal_distribution<double> noise(0, 0.05);
    for (double &v : p) v += noise(rng);
    double *w = roadGetWeightFactor(40, 0.15);
    const double d0[2] = {0, 1}, d1[2] = {0, -1};
    Owned<tRoadSpline2D> sp(Spline2DNew(40, p.data(), ROAD_SPLINE_APPROX_SLOPES, 0, w, d0, d1));
    std::free(w);
    ASSERT_TRUE(sp);
    double errPoints = 0, errSpline = 0;
    for (int i = 0; i < 40; i++) {
        double s, x, y;
        Spline2DGetNode(sp.get(), i, &s, &x, &y);
        errSpline += std::pow(std::hypot(x, y) - R, 2);
        errPoints += std::pow(std::hypot(p[2 * i], p[2 * i + 1]) - R, 2);
    }
    EXPECT_LT(errSpline, 0.5 * errPoints);
}

TEST(RoadSpline3D, LineSlopeAndPlanarParametrisation)
{
    const double p[12] = {0, 0, 0, 1, 2, 2, 2, 4, 4, 3, 6, 6}; // z grows with the x/y length
    const double d[3] = {1, 2, 2};
    Owned<tRoadSpline3D> sp(Spline3DNew(4, p, ROAD_SPLINE_SLOPES, 0, nullptr, d, d));
    ASSERT_TRUE(sp);
    EXPECT_NEAR(Spline3DLength(sp.get()), 9, 1e-12);
    double xyz[3], dir[3], nv[3], kappa;
    EXPECT_EQ(Spline3DCalc(sp.get(), 4.5, xyz, dir), 1);
    EXPECT_NEAR(xyz[0], 1.5, 1e-12);
    EXPECT_NEAR(xyz[2], 3, 1e-12);
    EXPECT_NEAR(dir[2], 2.0 / 3, 1e-12);
    Spline3DGetNormVecAndCurvature(sp.get(), 4.5, nv, &kappa);
    EXPECT_NEAR(kappa, 0, 1e-12);
    // mode 2 measures the parameter in x/y only
    Owned<tRoadSpline3D> flat(Spline3DNew(4, p, ROAD_SPLINE_SLOPES, 2, nullptr, d, d));
    EXPECT_NEAR(Spline3DLength(flat.get()), 3 * std::sqrt(5.0), 1e-12);

    // a helix: curvature R/(R² + c²), normal horizontal towards the axis
    const double R = 5, c = 1;
    std::vector<double> h(3 * 41);
    for (int i = 0; i <= 40; i++) {
        const double a = 0.1 * i;
        h[3 * i] = R * std::cos(a), h[3 * i + 1] = R * std::sin(a), h[3 * i + 2] = c * a;
    }
    const double t0[3] = {0, R, c}, t1[3] = {-R * std::sin(4.0), R * std::cos(4.0), c};
    Owned<tRoadSpline3D> helix(Spline3DNew(41, h.data(), ROAD_SPLINE_SLOPES, 4, nullptr, t0, t1));
    ASSERT_TRUE(helix);
    // measured in steps of 0.25 m: the chords fall short by about (κ·0.25)²/24 of the length
    EXPECT_NEAR(Spline3DLength(helix.get()), 4 * std::sqrt(R * R + c * c), 3e-3);
    Spline3DGetNormVecAndCurvature(helix.get(), 10, nv, &kappa);
    Spline3DCalc(helix.get(), 10, xyz, nullptr);
    EXPECT_NEAR(kappa, R / (R * R + c * c), 2e-3);
    EXPECT_NEAR(nv[2], 0, 0.01);
    EXPECT_NEAR(nv[0] * xyz[0] + nv[1] * xyz[1], -R, 0.02);
}

TEST(RoadSpline, SamplingCoversTheSpline)
{
    const double p[8] = {0, 0, 3, 0, 7, 0, 10, 0};
    const double dir[2] = {1, 0};
    Owned<tRoadSpline2D> sp(Spline2DNew(4, p, ROAD_SPLINE_SLOPES, 0, nullptr, dir, dir));
    double pts[2 * 6];
    EXPECT_EQ(calcSpline2DlinePtsFixN(sp.get(), 6, pts), 0);
    for (int k = 0; k < 6; k++) EXPECT_NEAR(pts[2 * k], 2.0 * k, 1e-12);
    int count = 0;
    double *fix = nullptr;
    EXPECT_EQ(calcSpline2DlinePtsFixDT(sp.get(), 3, &count, &fix), 0);
    ASSERT_EQ(count, 4); // three stretched steps of 10/3
    EXPECT_NEAR(fix[2], 10.0 / 3, 1e-12);
    EXPECT_NEAR(fix[6], 10, 1e-12);
    std::free(fix);
    EXPECT_EQ(calcSpline2DlinePtsFixDT(sp.get(), 0, &count, &fix), -50);
    // piece 1 runs from 3 to 7: points every 1.5 from its start
    EXPECT_EQ(calcSpline2DlinePtsIdx(sp.get(), 1.5, 0, 1, 6, &count, pts), 0);
    EXPECT_EQ(count, 2);
    EXPECT_NEAR(pts[2], 4.5, 1e-12);
    EXPECT_EQ(calcSpline2DlinePtsIdx(sp.get(), 1.5, 0, 1, 1, &count, pts), -50);
    EXPECT_EQ(calcSpline2DlinePtsIdx(sp.get(), 1.5, 0, 3, 6, &count, pts), -50);

    const double p3[12] = {0, 0, 0, 3, 0, 0, 7, 0, 0, 10, 0, 0};
    const double d3[3] = {1, 0, 0};
    Owned<tRoadSpline3D> sp3(Spline3DNew(4, p3, ROAD_SPLINE_SLOPES, 0, nullptr, d3, d3));
    EXPECT_EQ(calcSpline3DlinePtsFixDT(sp3.get(), 3, &count, &fix), 0);
    ASSERT_EQ(count, 4); // 0, 3, 6 and the end
    EXPECT_NEAR(fix[6], 6, 1e-12);
    EXPECT_NEAR(fix[9], 10, 1e-12);
    std::free(fix);
    // in 3D the point at ⌊h/ds⌋·ds is not taken, and one more goes when the rest is below minGap
    EXPECT_EQ(calcSpline3DlinePtsIdx(sp3.get(), 1.5, 0, 1, 6, &count, pts), 0);
    EXPECT_EQ(count, 2);
    EXPECT_NEAR(pts[3], 4.5, 1e-12);
    EXPECT_EQ(calcSpline3DlinePtsIdx(sp3.get(), 1.5, 1.2, 1, 6, &count, pts), 0);
    EXPECT_EQ(count, 1);

    const double x[4] = {0, 1, 3, 4}, y[4] = {0, 1, 3, 4};
    Owned<tRoadSpline> sp1(SplineNew(4, x, y, ROAD_SPLINE_SLOPES, nullptr, 1, 1));
    double vals[5];
    EXPECT_EQ(calcSplinePtsFixN(sp1.get(), 5, vals), 0);
    for (int k = 0; k < 5; k++) EXPECT_NEAR(vals[k], k, 1e-12);
    EXPECT_EQ(calcSplinePtsFixDT(sp1.get(), 1.5, &count, &fix), 0);
    EXPECT_EQ(count, 3);
    EXPECT_NEAR(fix[1], 2, 1e-12);
    std::free(fix);
}

TEST(RoadSpline, MeasuredLengthOfAQuarterCircle)
{
    // x, y of a quarter circle of radius 1 over the unit parameter, rescaled by its length
    tRoadCubicPoly px, py;
    const double k = 4.0 / 3 * std::tan(M_PI / 8) * 3; // Hermite form of the usual Bezier fit
    roadGet1DCPCoeff(1, 0, 0, -k, &px);
    roadGet1DCPCoeff(0, 1, k, 0, &py);
    const double L = roadApproxRealCurveLengthAndRescale(std::sqrt(2.0), 1, 0.001, &px, &py, nullptr);
    EXPECT_NEAR(L, M_PI / 2, 1e-3);
    // parametrised by length now: the end is reached at L, and measuring again changes nothing
    EXPECT_NEAR(roadCubicPolyCalc(px, L), 0, 1e-12);
    EXPECT_NEAR(roadCubicPolyCalc(py, L), 1, 1e-12);
    const tRoadCubicPoly before = px;
    EXPECT_NEAR(roadApproxRealCurveLengthAndRescale(std::sqrt(2.0), L, 0.001 * L, &px, &py, nullptr),
                L, 1e-9);
    EXPECT_EQ(px.d, before.d);
    // a piece far longer than its chord is refused and left as it was
    tRoadCubicPoly qx = px, qy = py;
    EXPECT_EQ(roadApproxRealCurveLengthAndRescale(1e-6, L, 0.01, &qx, &qy, nullptr), -1);
    EXPECT_EQ(qx.b, px.b);
}

} // namespace

// Closed splines. Through n equally spaced points on a circle each component is a sampled
// R·cos(θ·u/h + φ) over the chord h: the interpolating cubic stays within 5/384·h⁴·|f⁗| =
// 5/384·R·θ⁴ of it, so the curve within √2 times that of the circle; its second derivative within
// 3/8·h²·|f⁗| and its slope within h³/24·|f⁗|, which keeps the curvature within about √2·θ²/2 of
// 1/R. It passes through the points, turns left when they run anticlockwise, and closes.
TEST(RoadSpline2D, ClosedSplineThroughACircleStaysOnIt)
{
    struct {
        int n;
        double R, phase, cx, cy;
    } cases[] = {{8, 4, 0, 0, 0}, {16, 10, 0.3, 46, -7}, {5, 0.7, -1.1, 2, 3}, {40, 250, 2.0, -1000, 500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " points, R " << c.R);
        const double theta = 2 * M_PI / c.n, bound = std::sqrt(2.0) * 5.0 / 384 * c.R * std::pow(theta, 4);
        std::vector<double> p;
        for (int i = 0; i < c.n; i++)
            p.push_back(c.cx + c.R * std::cos(c.phase + i * theta)), p.push_back(c.cy + c.R * std::sin(c.phase + i * theta));
        Owned<tRoadSpline2D> sp(Spline2DNewClosed(c.n, p.data()));
        ASSERT_TRUE(sp);
        ASSERT_EQ(Spline2DNumOfNodes(sp.get()), c.n + 1);
        const double chord = 2 * c.R * std::sin(theta / 2);
        EXPECT_NEAR(Spline2DLength(sp.get()), c.n * chord, 1e-9 * c.n * chord);
        for (int i = 0; i <= c.n; i++) {
            double s, x, y;
            Spline2DGetNode(sp.get(), i, &s, &x, &y);
            EXPECT_NEAR(s, i * chord, 1e-9 * c.R);
            EXPECT_NEAR(x, p[size_t(2 * (i % c.n))], 1e-12 * c.R);
            EXPECT_NEAR(y, p[size_t(2 * (i % c.n) + 1)], 1e-12 * c.R);
        }
        const double L = Spline2DLength(sp.get());
        for (double s = 0; s <= L; s += L / 211) {
            double xy[2], dir[2], kappa;
            ASSERT_GE(calcSpline2Dline_2(sp.get(), s, xy, dir, 1, &kappa), 0);
            EXPECT_NEAR(std::hypot(xy[0] - c.cx, xy[1] - c.cy), c.R, bound) << s;
            EXPECT_NEAR(kappa * c.R, 1, std::sqrt(2.0) / 2 * theta * theta) << s;
        }
    }
}

// Across the seam (the end of the last piece against the start of the first) and at every inner
// node the value, the slope and the second derivative of each component agree, for uneven
// points too; the same points given with the first repeated at the end make the same spline.
TEST(RoadSpline2D, ClosedSplineIsSmoothAtTheSeamAndTheNodes)
{
    const std::vector<double> pts = {0, 0, 7, -1, 9, 4, 3, 8, -2, 3.5};
    const int n = int(pts.size() / 2);
    Owned<tRoadSpline2D> sp(Spline2DNewClosed(n, pts.data()));
    ASSERT_TRUE(sp);
    for (int i = 0; i < n; i++) {
        const int prev = (i + n - 1) % n;
        double s0, s1, sPrev;
        tRoadCubicPoly px, py, qx, qy, dummy;
        Spline2DGetCoefficientsByIndex(sp.get(), i, &s0, &px, &py);
        Spline2DGetCoefficientsByIndex(sp.get(), prev, &sPrev, &qx, &qy);
        Spline2DGetCoefficientsByIndex(sp.get(), prev + 1, &s1, &dummy, &dummy);
        const double h = s1 - sPrev;
        EXPECT_NEAR(h, std::hypot(pts[size_t(2 * i)] - pts[size_t(2 * prev)], pts[size_t(2 * i + 1)] - pts[size_t(2 * prev + 1)]), 1e-12);
        for (auto [a, b] : {std::pair{&px, &qx}, std::pair{&py, &qy}}) {
            EXPECT_NEAR(a->a, roadCubicPolyCalc(*b, h), 1e-9) << i;
            EXPECT_NEAR(a->b, roadCubicPolyDeriv(*b, h), 1e-9) << i;
            EXPECT_NEAR(2 * a->c, roadCubicPolyDeriv2(*b, h), 1e-9) << i;
        }
    }
    // The curve's own end meets its start with the same direction and curvature.
    double a[2], b[2], da[2], db[2], ka = NAN, kb = NAN;
    const double L = Spline2DLength(sp.get());
    calcSpline2Dline_2(sp.get(), 0, a, da, 1, &ka);
    calcSpline2Dline_2(sp.get(), L, b, db, 1, &kb);
    for (int j = 0; j < 2; j++) {
        EXPECT_NEAR(a[j], b[j], 1e-9);
        EXPECT_NEAR(da[j], db[j], 1e-9);
    }
    EXPECT_NEAR(ka, kb, 1e-9);
    EXPECT_GT(ka, 0); // the points run anticlockwise
    std::vector<double> again(pts);
    again.push_back(pts[0]), again.push_back(pts[1]);
    Owned<tRoadSpline2D> sp2(Spline2DNewClosed(n + 1, again.data()));
    ASSERT_TRUE(sp2);
    ASSERT_EQ(Spline2DNumOfNodes(sp2.get()), n + 1);
    for (double s = 0; s < L; s += 0.37) {
        double p1[2], p2[2];
        Spline2DCalc(sp.get(), s, p1, nullptr);
        Spline2DCalc(sp2.get(), s, p2, nullptr);
        EXPECT_NEAR(p1[0], p2[0], 1e-12);
        EXPECT_NEAR(p1[1], p2[1], 1e-12);
    }
    // Too few points, neighbours on one spot, values that are not finite: no spline.
    const double two[4] = {0, 0, 1, 0}, twice[8] = {0, 0, 1, 0, 1, 0, 0, 1}, nan[6] = {0, 0, NAN, 1, 1, 1};
    const double back[8] = {0, 0, 1, 0, 0, 1, 0, 0}; // three points once the repeated first is dropped
    EXPECT_EQ(Spline2DNewClosed(2, two), nullptr);
    EXPECT_EQ(Spline2DNewClosed(4, twice), nullptr);
    EXPECT_EQ(Spline2DNewClosed(3, nan), nullptr);
    EXPECT_EQ(Spline2DNewClosed(3, nullptr), nullptr);
    Owned<tRoadSpline2D> tri(Spline2DNewClosed(4, back));
    ASSERT_TRUE(tri);
    EXPECT_EQ(Spline2DNumOfNodes(tri.get()), 4);
    const double closedTwo[6] = {0, 0, 1, 0, 0, 0};
    EXPECT_EQ(Spline2DNewClosed(3, closedTwo), nullptr);
}
