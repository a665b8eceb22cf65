// Polynomials and cubic pieces: transformations checked by evaluation, extrema and fits
// against closed forms, Hermite and Bezier forms against each other, support-point pieces,
// and the Newton foot point against brute-force sampling of the piece.
#include "road/geometry/RoadPolynom.h"
#include "road/geometry/RoadSupportPoint2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

double eval(const double *p, int k, double u)
{
    double v = 0;
    for (int j = k; j >= 0; j--) v = v * u + p[j];
    return v;
}

TEST(RoadPolynom, TransformationsAreTheSamePolynomialElsewhere)
{
    const double p[4] = {0.5, -1.25, 0.75, 0.125};
    for (int k = 0; k <= 3; k++) {
        SCOPED_TRACE(k);
        double moved[4], mirrored[4], reversed[4], scaled[4];
        ASSERT_EQ(RoadMovePolynom(k, 2.5, 0.3, p, moved), 0);
        RoadMirrorPolynom(k, 1.5, p, mirrored);
        roadReversePolynom(k, 0, 4, p, reversed);
        RoadScalePolynom(k, 2, 3, p, scaled);
        for (double u = -1; u <= 5; u += 0.5) {
            EXPECT_NEAR(eval(moved, k, u), eval(p, k, u - 2.5) + 0.3, 1e-12);
            EXPECT_NEAR(eval(scaled, k, u), 3 * eval(p, k, u / 2), 1e-12);
            if (k > 0) {
                EXPECT_NEAR(eval(mirrored, k, u), eval(p, k, 1.5 - u), 1e-12);
                EXPECT_NEAR(eval(reversed, k, u), eval(p, k, 4 - u), 1e-12);
            }
        }
    }
    // the cases of the definitions, in place
    double q[4] = {1, 0, 0, 0};
    RoadMovePolynom(3, 2, 0, q, q);
    EXPECT_EQ(q[0], 1);
    double r[4] = {0, 1, 0, 0};
    RoadMovePolynom(3, 2, 0, r, r);
    EXPECT_EQ(r[0], -2);
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(RoadMovePolynom(4, 1, 0, p, q), -1);
    double s[4] = {1, 1, 1, 1};
    RoadScalePolynom(3, 2, 1, s, s);
    EXPECT_EQ(s[1], 0.5);
    EXPECT_EQ(s[3], 0.125);
    // a piece reversed over its own length, in the record form
    const tRoadCubicPoly piece = {1, 2, -0.5, 0.25};
    tRoadCubicPoly back;
    roadReversePolynom(0, 3, &piece, &back);
    EXPECT_NEAR(roadCubicPolyCalc(back, 0), roadCubicPolyCalc(piece, 3), 1e-12);
    EXPECT_NEAR(roadCubicPolyCalc(back, 3), roadCubicPolyCalc(piece, 0), 1e-12);
}

TEST(RoadPolynom, ExtremaOfCubics)
{
    double lo, hi;
    const tRoadCubicPoly cubic = {0, -1, 0, 1}; // t³ − t
    RoadGetCubicPolynomExtrema(2, &cubic, &lo, &hi);
    EXPECT_NEAR(lo, -2 / (3 * std::sqrt(3.0)), 1e-14);
    EXPECT_NEAR(hi, 6, 1e-14);
    const tRoadCubicPoly parabola = {1, -2, 1, 0}; // (t − 1)²
    RoadGetCubicPolynomExtrema(3, &parabola, &lo, &hi);
    EXPECT_NEAR(lo, 0, 1e-14);
    EXPECT_NEAR(hi, 4, 1e-14);
    const tRoadCubicPoly line = {2, -0.5, 0, 0};
    RoadGetCubicPolynomExtrema(4, &line, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2);
    const tRoadCubicPoly monotone = {0, 1, 0, 1}; // no real stationary points
    RoadGetCubicPolynomExtrema(1, &monotone, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2);
}

TEST(RoadPolynom, LeastSquaresFit)
{
    double pts[3 * 30];
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> xs(-3, 5);
    for (int i = 0; i < 30; i++) {
        const double x = xs(rng);
        pts[3 * i] = x, pts[3 * i + 1] = 1 - 2 * x + 0.5 * x * x - 0.1 * x * x * x * x,
        pts[3 * i + 2] = 99;
    }
    double c[5];
    ASSERT_EQ(roadDiscretePolynomEstimation(4, 30, pts, c), 0); // exact data of order 4
    const double want[5] = {1, -2, 0.5, 0, -0.1};
    for (int j = 0; j < 5; j++) EXPECT_NEAR(c[j], want[j], 1e-9);
    // on noisy data the residual is orthogonal to every power up to the order
    std::normal_distribution<double> noise(0, 0.3);
    for (int i = 0; i < 30; i++) pts[3 * i + 1] += noise(rng);
    ASSERT_EQ(roadDiscretePolynomEstimation(2, 30, pts, c), 0);
    for (int j = 0; j <= 2; j++) {
        double dot = 0;
        for (int i = 0; i < 30; i++)
            dot += (pts[3 * i + 1] - eval(c, 2, pts[3 * i])) * std::pow(pts[3 * i], j);
        EXPECT_NEAR(dot, 0, 1e-8);
    }
    double keep[6] = {7, 7, 7, 7, 7, 7};
    static double many[3 * 201];
    EXPECT_EQ(roadDiscretePolynomEstimation(5, 30, pts, keep), -1);
    EXPECT_EQ(roadDiscretePolynomEstimation(1, 201, many, keep), -1);
    EXPECT_EQ(roadDiscretePolynomEstimation(3, 3, pts, keep), -1);
    const double sameX[9] = {1, 0, 0, 1, 1, 0, 1, 2, 0};
    EXPECT_EQ(roadDiscretePolynomEstimation(1, 3, sameX, keep), -1);
    EXPECT_EQ(keep[0], 7);
}

TEST(RoadPolynom, HermiteAndBezierFormsAgree)
{
    tRoadCubicPoly h;
    roadGet1DCPCoeff(2, -1, 0.5, 3, &h);
    EXPECT_NEAR(roadCubicPolyCalc(h, 0), 2, 1e-15);
    EXPECT_NEAR(roadCubicPolyCalc(h, 1), -1, 1e-14);
    EXPECT_NEAR(roadCubicPolyDeriv(h, 0), 0.5, 1e-15);
    EXPECT_NEAR(roadCubicPolyDeriv(h, 1), 3, 1e-14);
    double B[4];
    roadGet1DCubicBezier(2, -1, 0.5, 3, B);
    tRoadCubicPoly fromB;
    roadBezier2Poly(B, &fromB);
    double back[4];
    roadPoly2Bezier(&h, back);
    for (double u = 0; u <= 1; u += 0.125) {
        EXPECT_NEAR(roadCalc1DBezier(B, u), roadCubicPolyCalc(h, u), 1e-13);
        EXPECT_NEAR(roadCubicPolyCalc(fromB, u), roadCubicPolyCalc(h, u), 1e-13);
    }
    for (int j = 0; j < 4; j++) EXPECT_NEAR(back[j], B[j], 1e-14);

    const double P0[3] = {0, 1, 2}, P1[3] = {4, -1, 3}, T0[3] = {1, 1, 0}, T1[3] = {0, 2, -1};
    tRoadCubicPoly c3[3];
    double B3[12];
    roadGet3DCPCoeff(P0, P1, T0, T1, c3);
    roadGet3DCubicBezier(P0, P1, T0, T1, B3);
    double B2[8], xy[2];
    roadGet2DCubicBezier(P0, P1, T0, T1, B2);
    roadCalc2DBezier(B2, B2 + 4, 0.3, xy);
    for (int j = 0; j < 3; j++) {
        EXPECT_NEAR(roadCalc1DBezier(B3 + 4 * j, 0.3), roadCubicPolyCalc(c3[j], 0.3), 1e-13);
        EXPECT_NEAR(roadCubicPolyDeriv(c3[j], 1), T1[j], 1e-13);
    }
    EXPECT_NEAR(xy[1], roadCubicPolyCalc(c3[1], 0.3), 1e-13);
}

TEST(RoadPolynom, SupportPointPieceFromABezierAndBack)
{
    tRoadSupportPoint2DPriv pt = {};
    const double Bx[4] = {0, 10.0 / 3, 20.0 / 3, 10}, By[4] = {0, 0, 0, 0};
    roadBezier2SupP2D(Bx, By, &pt);
    EXPECT_NEAR(pt.length, 10, 1e-14);
    EXPECT_EQ(pt.heading, 0);
    EXPECT_NEAR(pt.xCoef.b, 1, 1e-14);
    EXPECT_NEAR(pt.xCoef.c, 0, 1e-14);
    EXPECT_NEAR(pt.xCoef.d, 0, 1e-14);
    EXPECT_EQ(pt.dependsOn, -1);
    EXPECT_EQ(pt.tMax, 1e9);
    EXPECT_NEAR(pt.nyCoef[0], 1, 1e-14); // left normal of +x is +y

    // a curved Bezier: its piece, turned back into control values, gives the same ones
    const double Cx[4] = {1, 3, 6, 7}, Cy[4] = {2, 5, 4, 0};
    roadBezier2SupP2D(Cx, Cy, &pt);
    EXPECT_NEAR(pt.heading, std::atan2(3.0, 2.0) * 180 / M_PI, 1e-12);
    double bx[4], by[4];
    roadSupP2D2Bezier(&pt, bx, by);
    for (int j = 0; j < 4; j++) {
        EXPECT_NEAR(bx[j], Cx[j], 1e-12);
        EXPECT_NEAR(by[j], Cy[j], 1e-12);
    }
    const double Dx[4] = {0, 0, -1, -1}, Dy[4] = {0, -1, -1, -2}; // heading into [0, 360)
    roadBezier2SupP2D(Dx, Dy, &pt);
    EXPECT_NEAR(pt.heading, 270, 1e-12);
}

TEST(RoadPolynom, SupportPointPieceBetweenTwoPositions)
{
    tRoadSupportPoint2DPriv pt = {};
    pt.s0 = 5;
    const double P0[2] = {10, 0}, P1[2] = {0, 10};
    double T0[2] = {0, 3}, T1[2] = {-2, 0};
    const double L = roadGetSupP2DCoefficients(P0, P1, T0, T1, 1, 1, &pt);
    EXPECT_NEAR(T0[1], 1, 1e-15); // normalised in place
    EXPECT_NEAR(T1[0], -1, 1e-15);
    // measured: longer than the chord, shorter than the detour along the two tangents
    EXPECT_GT(L, 10 * std::sqrt(2.0));
    EXPECT_LT(L, 20);
    EXPECT_EQ(pt.length, L);
    EXPECT_EQ(pt.s1, 5 + L);
    EXPECT_NEAR(roadCubicPolyCalc(pt.xCoef, L), 0, 1e-12);
    EXPECT_NEAR(roadCubicPolyCalc(pt.yCoef, L), 10, 1e-12);
    // the tangent keeps its direction at both ends; the normal is the left one
    EXPECT_NEAR(roadCubicPolyDeriv(pt.xCoef, 0), 0, 1e-12);
    EXPECT_NEAR(roadCubicPolyDeriv(pt.yCoef, L), 0, 1e-12);
    EXPECT_NEAR(pt.nxCoef[0], -roadCubicPolyDeriv(pt.yCoef, 0), 1e-12);
    // unmeasured: the chord is the length
    EXPECT_NEAR(roadGetSupP2DCoefficients(P0, P1, T0, T1, 1, 0, &pt), 10 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(roadCubicPolyCalc(pt.yCoef, pt.length), 10, 1e-12);
}

// A gently curved piece: an S-bend of 40 m with a few metres of lateral travel.
struct Piece {
    tRoadCubicPoly px = {5, 0.995, 0.0005, -1e-5};
    tRoadCubicPoly py = {-2, 0.1, 0.004, -9e-5};
    double L = 40;
};

// Brute force: the parameter of the nearest of 400,001 samples.
double nearestSample(const Piece &pc, const double xy[2], double *dist)
{
    double best = 1e30, tBest = 0;
    for (int k = 0; k <= 400000; k++) {
        const double t = pc.L * k / 400000;
        const double d = std::hypot(roadCubicPolyCalc(pc.px, t) - xy[0], roadCubicPolyCalc(pc.py, t) - xy[1]);
        if (d < best) best = d, tBest = t;
    }
    *dist = best;
    return tBest;
}

TEST(RoadPolynom, FootPointIsTheNearestPointOfTheCurve)
{
    const Piece pc;
    std::mt19937 rng(8);
    std::uniform_real_distribution<double> along(1, 39), side(-4, 4);
    for (int trial = 0; trial < 20; trial++) {
        const double t = along(rng), off = side(rng);
        const double x = roadCubicPolyCalc(pc.px, t), y = roadCubicPolyCalc(pc.py, t);
        double nx = -roadCubicPolyDeriv(pc.py, t), ny = roadCubicPolyDeriv(pc.px, t);
        const double n = std::hypot(nx, ny);
        const double xy[2] = {x + off * nx / n, y + off * ny / n};
        double dist;
        const double tBrute = nearestSample(pc, xy, &dist);
        for (double t0 : {0.0, t + 0.5}) { // from the piece start and from nearby
            double st[2];
            ASSERT_GT(road2DCPxy2st(&pc.px, &pc.py, pc.L, 15, 1e-6, t0, xy, st), 0) << trial;
            EXPECT_NEAR(st[0], tBrute, 2e-4) << trial;
            EXPECT_NEAR(std::fabs(st[1]), dist, 1e-6) << trial;
            EXPECT_EQ(st[1] > 0, off > 0) << trial; // positive to the left
        }
    }
}

TEST(RoadPolynom, FootPointOnAStraightPiece)
{
    const tRoadCubicPoly px = {0, 1, 0, 0}, py = {0, 0, 0, 0};
    double st[2];
    const double left[2] = {4, 1.5}, right[2] = {6, -2};
    EXPECT_GT(road2DCPxy2st(&px, &py, 10, 15, 1e-6, 0, left, st), 0);
    EXPECT_NEAR(st[0], 4, 1e-9);
    EXPECT_NEAR(st[1], 1.5, 1e-12);
    EXPECT_GT(road2DCPxy2st(&px, &py, 10, 15, 1e-6, 9, right, st), 0);
    EXPECT_NEAR(st[1], -2, 1e-12);
    // on the start or the end normal at once, without iterating
    const double onStart[2] = {0, -3}, onEnd[2] = {10, 2};
    EXPECT_EQ(road2DCPxy2st(&px, &py, 10, 15, 1e-6, 5, onStart, st), 1);
    EXPECT_EQ(st[0], 0);
    EXPECT_EQ(st[1], -3);
    EXPECT_EQ(road2DCPxy2st(&px, &py, 10, 15, 1e-6, 5, onEnd, st), 1);
    EXPECT_EQ(st[0], 10);
    // well beyond the end the iteration keeps leaving the piece and gives up
    const double beyond[2] = {25, 1};
    st[0] = st[1] = 7;
    EXPECT_EQ(road2DCPxy2st(&px, &py, 10, 15, 1e-6, 5, beyond, st), -1);
    EXPECT_EQ(st[0], 7);
    // one evaluation allowed and not converged; a piece without direction
    EXPECT_EQ(road2DCPxy2st(&px, &py, 10, 1, 1e-6, 0, left, st), -1);
    const tRoadCubicPoly point = {1, 0, 0, 0};
    EXPECT_EQ(road2DCPxy2st(&point, &point, 10, 15, 1e-6, 0, left, st), -1);
    EXPECT_EQ(road2DCPDoIntersect(), 0);
}

} // namespace
