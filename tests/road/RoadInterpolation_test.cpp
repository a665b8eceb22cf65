// Grid interpolation kernels against the functions they must reproduce: Catmull-Rom blocks
// sampled from bilinear and trilinear functions, Hermite blocks from tensor-product cubics, a
// Coons patch from its four boundary curves; slopes against finite differences; rotations.
#include "road/geometry/RoadInterpolation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The u*v term makes the slope along one parameter depend on the other, so a kernel that mixes up
// u and v, or drops the cross term, does not match.
double bilinear(double u, double v) { return 1.5 - 2 * u + 0.75 * v + 3 * u * v; }

TEST(RoadInterpolation, CatmullRomReproducesLinearAndBilinearFunctions)
{
    // The four values belong to nodes −1, 0, 1 and 2, and u runs between the middle two: u = 0
    // gives V[1] = 1, u = 1 gives V[2] = 2, hence 1 + u. The step 0.125 is exact in binary, so the
    // loop does reach u = 1.
    const double V[4] = {0, 1, 2, 3};
    for (double u = 0; u <= 1; u += 0.125) EXPECT_NEAR(roadCubicInterpolation(u, V), 1 + u, 1e-15);

    double G[16];
    // The first index runs along u, the second along v. The cell being interpolated is the middle
    // one, with corners G[5], G[6], G[9] and G[10]; the outer nodes only shape the slopes.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) G[4 * i + j] = bilinear(i - 1, j - 1); // nodes −1 … 2
    for (double u = 0; u <= 1; u += 0.125)
        for (double v = 0; v <= 1; v += 0.125) {
            double du, dv;
            EXPECT_NEAR(roadBiCubicInterpolation(u, v, G), bilinear(u, v), 1e-13);
            EXPECT_NEAR(roadBiCubicInterpolationAndSlope(u, v, G, &du, &dv), bilinear(u, v), 1e-13);
            EXPECT_NEAR(du, -2 + 3 * v, 1e-13);
            EXPECT_NEAR(dv, 0.75 + 3 * u, 1e-13);
        }
    // At a corner the node value must come back without rounding: G[5] is node (0, 0) = 1.5, G[10]
    // is node (1, 1) = 3.25.
    EXPECT_EQ(roadBiCubicInterpolation(0, 0, G), G[5]);
    EXPECT_EQ(roadBiCubicInterpolation(1, 1, G), G[10]);

    double T[64];
    auto trilinear = [](double u, double v, double w) { return 1 + u - 2 * v + 0.5 * w + u * v * w - v * w; };
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++) T[16 * i + 4 * j + k] = trilinear(i - 1, j - 1, k - 1);
    // 21 = 16 + 4 + 1, the node with i = j = k = 1, which is the origin of the middle cell.
    EXPECT_EQ(roadTriCubicInterpolation(0, 0, 0, T), T[21]);
    for (double u : {0.1, 0.5, 0.9})
        for (double w : {0.0, 0.3, 1.0}) EXPECT_NEAR(roadTriCubicInterpolation(u, 0.6, w, T), trilinear(u, 0.6, w), 1e-13);
}

TEST(RoadInterpolation, CatmullRomSlopesAreDerivatives)
{
    double G[16];
    // Values that follow no low-degree polynomial, so the slopes are tested where the kernel does
    // not simply reproduce a known function.
    for (int k = 0; k < 16; k++) G[k] = std::sin(0.7 * k) + 0.1 * k * k;
    const double h = 1e-6;
    for (double u : {0.2, 0.7})
        for (double v : {0.1, 0.55}) {
            double du, dv;
            roadBiCubicInterpolationAndSlope(u, v, G, &du, &dv);
            // Both u + h and u - h stay inside the cell. With h = 1e-6 the rounding error of the
            // difference quotient, at values up to about 23, stays well below the tolerance of
            // 1e-7.
            EXPECT_NEAR(du, (roadBiCubicInterpolation(u + h, v, G) - roadBiCubicInterpolation(u - h, v, G)) / (2 * h), 1e-7);
            EXPECT_NEAR(dv, (roadBiCubicInterpolation(u, v + h, G) - roadBiCubicInterpolation(u, v - h, G)) / (2 * h), 1e-7);
        }
}

// f(u, v) = p(u)·q(v) with cubics p, q; its Hermite block holds values, slopes and the mixed
// derivative at the corners.
TEST(RoadInterpolation, HermiteReproducesTensorProductCubics)
{
    auto p = [](double u) { return 1 + u - 2 * u * u + 0.5 * u * u * u; };
    auto dp = [](double u) { return 1 - 4 * u + 1.5 * u * u; };
    auto q = [](double v) { return 2 - v + 0.25 * v * v * v; };
    auto dq = [](double v) { return -1 + 0.75 * v * v; };
    // Order of a Hermite block: both end values first, then both end slopes; here 1, 0.5, 1, -1.5.
    const double H1[4] = {p(0), p(1), dp(0), dp(1)};
    for (double u = 0; u <= 1; u += 0.25) EXPECT_NEAR(roadCubicInterpolation_fm(u, H1), p(u), 1e-14);
    // From 0 to 1 with slope 1 at both ends, the cubic is the identity.
    const double ident[4] = {0, 1, 1, 1};
    EXPECT_NEAR(roadCubicInterpolation_fm(0.3, ident), 0.3, 1e-15);

    // roles (value at 0, value at 1, slope at 0, slope at 1) along each parameter
    auto role = [](int r, auto f, auto df) { return r == 0 ? f(0.0) : r == 1 ? f(1.0) : r == 2 ? df(0.0) : df(1.0); };
    double Huv[16], Hvu[16]; // c along u, r along v; and the transposed layout
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            // Where both roles are slopes the product is the mixed derivative: Huv[10] = dp(0) *
            // dq(0) = -1.
            Huv[4 * r + c] = role(c, p, dp) * role(r, q, dq);
            Hvu[4 * r + c] = role(r, p, dp) * role(c, q, dq);
        }
    for (double u = 0; u <= 1; u += 0.25)
        for (double v = 0; v <= 1; v += 0.25) {
            double du, dv;
            // The two kernels expect opposite layouts: the plain one takes Huv, the one with
            // slopes takes Hvu. Swapping the blocks would exchange u and v.
            EXPECT_NEAR(roadBiCubicInterpolation_fm(u, v, Huv), p(u) * q(v), 1e-13);
            EXPECT_NEAR(roadBiCubicInterpolationAndSlope_fm(u, v, Hvu, &du, &dv), p(u) * q(v), 1e-13);
            EXPECT_NEAR(du, dp(u) * q(v), 1e-13);
            EXPECT_NEAR(dv, p(u) * dq(v), 1e-13);
        }
    double du, dv;
    // The same corner, p(1) * q(0) = 1, is element 1 in one layout and element 4 in the other.
    EXPECT_EQ(roadBiCubicInterpolation_fm(1, 0, Huv), Huv[1]);
    EXPECT_EQ(roadBiCubicInterpolationAndSlope_fm(1, 0, Hvu, &du, &dv), Hvu[4]);
    EXPECT_EQ(roadBiCubicInterpolation_fm(0, 0, Huv), Huv[0]);
}

// Four boundary curves that meet at the corners: the patch runs through each of them, and a
// plane's boundaries give the plane.
TEST(RoadInterpolation, CoonsPatchReproducesItsBoundaries)
{
    auto C0 = [](double u) { return std::sin(3 * u); };              // v = 0
    auto C1 = [](double u) { return 2 + u * u; };                     // v = 1
    auto D0 = [](double v) { return 2 * v * v; };                     // u = 0
    // Built from the ends of C0 and C1, so that it meets them at both corners whatever those
    // curves are.
    auto D1 = [&](double v) { return C0(1) + (C1(1) - C0(1)) * v * v * v; }; // u = 1
    // The corners go round the patch, not row by row: P11 comes before P01.
    const double P[4] = {C0(0), C0(1), C1(1), C1(0)}; // P00, P10, P11, P01
    ASSERT_NEAR(D0(1), C1(0), 1e-15);
    for (double t = 0; t <= 1; t += 0.125) {
        // The caller evaluates the curves: C0 and C1 at u, D0 and D1 at v. On the edge v = 0 the
        // blend of D0(0) and D1(0) cancels against the corner term, which leaves C0; this holds
        // only if the curves meet at the corners.
        EXPECT_NEAR(roadBiLinearCoonsPatch(t, 0, C0(t), C1(t), D0(0), D1(0), P), C0(t), 1e-14);
        EXPECT_NEAR(roadBiLinearCoonsPatch(t, 1, C0(t), C1(t), D0(1), D1(1), P), C1(t), 1e-14);
        EXPECT_NEAR(roadBiLinearCoonsPatch(0, t, C0(0), C1(0), D0(t), D1(t), P), D0(t), 1e-14);
        EXPECT_NEAR(roadBiLinearCoonsPatch(1, t, C0(1), C1(1), D0(t), D1(t), P), D1(t), 1e-14);
    }
    auto plane = [](double u, double v) { return 0.5 + 2 * u - v; };
    const double Q[4] = {plane(0, 0), plane(1, 0), plane(1, 1), plane(0, 1)};
    for (double u = 0; u <= 1; u += 0.25)
        for (double v = 0; v <= 1; v += 0.25) {
            // Each boundary is passed as its value and its derivative along its own parameter, u
            // for c0 and c1, v for d0 and d1.
            const double c0[2] = {plane(u, 0), 2}, c1[2] = {plane(u, 1), 2};
            const double d0[2] = {plane(0, v), -1}, d1[2] = {plane(1, v), -1};
            double slopes[2];
            EXPECT_NEAR(roadBiLinearCoonsPatchAndSlope(u, v, c0, c1, d0, d1, Q, slopes), plane(u, v), 1e-14);
            EXPECT_NEAR(slopes[0], 2, 1e-14);
            EXPECT_NEAR(slopes[1], -1, 1e-14);
        }
    // the slopes of the curved patch against finite differences
    const double h = 1e-6, u = 0.3, v = 0.6;
    // All four curves are evaluated again at the displaced point, since the patch changes through
    // them as well as through the blending weights.
    auto S = [&](double a, double b) { return roadBiLinearCoonsPatch(a, b, C0(a), C1(a), D0(b), D1(b), P); };
    const double c0[2] = {C0(u), 3 * std::cos(3 * u)}, c1[2] = {C1(u), 2 * u};
    const double d0[2] = {D0(v), 4 * v}, d1[2] = {D1(v), 3 * (C1(1) - C0(1)) * v * v};
    double slopes[2];
    roadBiLinearCoonsPatchAndSlope(u, v, c0, c1, d0, d1, P, slopes);
    EXPECT_NEAR(slopes[0], (S(u + h, v) - S(u - h, v)) / (2 * h), 1e-7);
    EXPECT_NEAR(slopes[1], (S(u, v + h) - S(u, v - h)) / (2 * h), 1e-7);
}

TEST(RoadInterpolation, BilinearCell)
{
    // Z runs along x first: (2, -1), (4, -1), (2, 1), (4, 1). The last value is 11 where a plane
    // would have 7, so the centre is (1 + 3 + 5 + 11) / 4 = 5 and not 4.
    const double X[2] = {2, 4}, Y[2] = {-1, 1}, Z[4] = {1, 3, 5, 11};
    EXPECT_EQ(roadBilinearInterpolation(2, -1, X, Y, Z), 1);
    EXPECT_EQ(roadBilinearInterpolation(4, -1, X, Y, Z), 3);
    EXPECT_EQ(roadBilinearInterpolation(2, 1, X, Y, Z), 5);
    EXPECT_EQ(roadBilinearInterpolation(4, 1, X, Y, Z), 11);
    EXPECT_EQ(roadBilinearInterpolation(3, 0, X, Y, Z), 5);
}

TEST(RoadInterpolation, Rotations)
{
    double out[3];
    // The angle is passed as sine, then cosine; 1, 0 is a quarter turn to the left.
    roadRotate2D(1, 0, 1, 0, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 1);
    const double off[2] = {10, 20};
    // (0, 2) turns into (-2, 0), and the offset is added after the rotation: (8, 20).
    roadRotate2DAndMove2D(0, 2, 1, 0, off, out);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], 20);
    // a quarter turn about (1, 1), then a shift; in place; z only shifted
    double p[3] = {2, 1, 5};
    const double centre[2] = {1, 1}, shift[3] = {0.5, 0, -1};
    // Input and output are the same array, so both coordinates must be read before either is
    // written. Relative to the centre, (1, 0) becomes (0, 1); back at the centre that is (1, 2),
    // and shifted (1.5, 2).
    roadRotate2DAndTranslate3D(p, centre, 1, 0, shift, p);
    EXPECT_EQ(p[0], 1.5);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 4);
    const double a = 0.7, q[2] = {3, -2};
    double r[2], back[2];
    const double zero[2] = {0, 0};
    roadRotate2DAndTranslate2D(q, centre, std::sin(a), std::cos(a), zero, r);
    roadRotate2DAndTranslate2D(r, centre, std::sin(-a), std::cos(-a), zero, back);
    EXPECT_NEAR(back[0], q[0], 1e-14);
    EXPECT_NEAR(back[1], q[1], 1e-14);
    // The round trip checks only the final point; this checks the intermediate one, whose distance
    // from the centre must stay the square root of 13.
    EXPECT_NEAR(std::hypot(r[0] - 1, r[1] - 1), std::hypot(q[0] - 1, q[1] - 1), 1e-14);
}

} // namespace
