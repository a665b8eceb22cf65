// Ground-truth visibility and object geometry by hand: the visible share of angular rectangles
// (single, half covered, holed, wholly covered, behind the candidate's far distance, of no
// area), the angular rectangle of boxes ahead and straddling the direction straight behind,
// the observed point of a moving object and the corridor of the carrier's path.
#include "sensors/GroundTruthSensor_Internal.h"

#include "core/num/Vec3.h"
#include "tests/sensors/BoxFaces_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A rectangle of azimuths [a1, a2] and elevations [e1, e2] at horizontal distances near .. far.
tGTVisObject cand(double a1, double a2, double e1, double e2, double nearD, double farD)
{
    tGTVisObject v{};
    v.Rect.AzMin = a1;
    v.Rect.AzMax = a2;
    v.Rect.ElMin = e1;
    v.Rect.ElMax = e2;
    v.Rect.NearDist = nearD;
    v.Rect.FarDist = farD;
    v.Rect.DistAzMin = farD;
    v.Rect.DistAzMax = nearD;
    v.Rect.RangeAzMin = farD / std::cos(e2);
    v.Rect.RangeAzMax = nearD / std::cos(e1);
    v.Rect.EdgeAngle = Polar2DGetVecAngle(farD, a1, nearD, a2);
    v.Fraction = -1;
    return v;
}

// The fraction of the candidate at far distance 20 m once all are computed.
double farFraction(std::vector<tGTVisObject> v)
{
    CalculateVisibility((int)v.size(), v.data());
    for (const auto &c : v)
        if (c.Rect.NearDist == 20) return c.Fraction;
    return -1;
}

TEST(GTVisibility, SharesOfRectanglesByTheirAreas)
{
    const tGTVisObject far = cand(-0.1, 0.1, -0.05, 0.05, 20, 22);
    struct {
        const char *what;
        std::vector<tGTVisObject> v;
        double fraction;
    } cases[] = {
        {"alone", {far}, 1.0},
        {"left half covered by a taller nearer one", {far, cand(0, 0.3, -0.1, 0.1, 10, 11)}, 0.5},
        {"right quarter covered", {cand(-0.3, -0.05, -0.1, 0.1, 10, 11), far}, 0.75},
        // 0.04 x 0.02 out of 0.2 x 0.1
        {"a small nearer box in the middle", {far, cand(-0.02, 0.02, -0.01, 0.01, 10, 11)},
         1 - 0.0008 / 0.02},
        {"wholly covered", {far, cand(-0.2, 0.2, -0.1, 0.1, 10, 11)}, 0.0},
        // the lower half covered: the occluder reaches up to elevation 0 only
        {"lower half covered", {far, cand(-0.2, 0.2, -0.1, 0.0, 10, 11)}, 0.5},
        {"a corner covered", {far, cand(0.05, 0.2, 0.025, 0.1, 10, 11)}, 1 - 0.05 * 0.025 / 0.02},
        {"two nearer ones, each a quarter", {far, cand(0.05, 0.2, -0.1, 0.1, 10, 11),
                                             cand(-0.2, -0.05, -0.1, 0.1, 12, 13)}, 0.5},
        {"beside it", {far, cand(0.1, 0.3, -0.1, 0.1, 10, 11)}, 1.0},
        // starts beyond the candidate's far distance: hides nothing of it
        {"beyond its far distance", {far, cand(-0.2, 0.2, -0.1, 0.1, 23, 24)}, 1.0},
    };
    for (auto &c : cases) EXPECT_NEAR(farFraction(c.v), c.fraction, 1e-12) << c.what;
}

TEST(GTVisibility, NearestAloneAndNoAreaCountsAsSeen)
{
    std::vector<tGTVisObject> v = {cand(-0.1, 0.1, -0.05, 0.05, 20, 22),
                                   cand(-0.2, 0.2, -0.1, 0.1, 10, 11),
                                   cand(0.01, 0.01, 0, 0, 30, 30)}; // no angular extent
    CalculateVisibility(3, v.data());
    EXPECT_EQ(v[0].Rect.NearDist, 10); // sorted nearest first
    EXPECT_EQ(v[0].Fraction, 1.0);
    EXPECT_EQ(v[1].Fraction, 0.0);
    EXPECT_EQ(v[2].Fraction, 1.0);
}

// ---- geometry of boxes ----

std::vector<tEnvelopeArea> box(const double c[3], const double e[3]) { return boxFaces_Box(c, e); }

tFovRotRingSector sensorAtOrigin()
{
    tFovRotRingSector rs{};
    const double fov[2] = {2 * M_PI, M_PI / 2}, rot[3] = {0, 0, 0}, range[2] = {0, 200};
    FoV_SetRotatedRingSector(&rs, fov, rot, range);
    vec3::identity(rs.SensorRot);
    return rs;
}

TEST(GTGeometry, AngularRectangleOfABoxAhead)
{
    const tFovRotRingSector rs = sensorAtOrigin();
    const double c[3] = {20, 0, 0}, e[3] = {4, 2, 1.5};
    const std::vector<tEnvelopeArea> f = box(c, e);
    const tGTBoundingRect b = GetMinimumBoundingRectangle(&rs, 6, f.data());
    EXPECT_NEAR(b.AzMax, std::atan(1 / 18.0), 1e-12); // the near face's edges
    EXPECT_NEAR(b.AzMin, -std::atan(1 / 18.0), 1e-12);
    EXPECT_NEAR(b.ElMax, std::asin(0.75 / std::sqrt(18 * 18 + 1 + 0.5625)), 1e-12);
    EXPECT_NEAR(b.ElMin, -b.ElMax, 1e-12);
    EXPECT_NEAR(b.NearDist, std::sqrt(325.0), 1e-9);
    EXPECT_NEAR(b.FarDist, std::sqrt(325.0), 1e-9);
    // the front edge from the right corner to the left one runs along +y
    EXPECT_NEAR(b.EdgeAngle, M_PI / 2, 1e-9);
    const tGTBoundingRect none = GetMinimumBoundingRectangle(&rs, 0, f.data());
    EXPECT_EQ(none.AzMax, 0);
    EXPECT_EQ(none.FarDist, 0);
}

TEST(GTGeometry, BoxStraddlingTheDirectionBehindGetsANarrowRectangle)
{
    const tFovRotRingSector rs = sensorAtOrigin();
    const double c[3] = {-20, 0, 0}, e[3] = {4, 2, 1.5};
    const std::vector<tEnvelopeArea> f = box(c, e);
    const tGTBoundingRect b = GetMinimumBoundingRectangle(&rs, 6, f.data());
    // its near face spans azimuths pi -+ atan(1/18), across +-pi: 2 atan(1/18) wide, not 2 pi
    EXPECT_NEAR(b.AzMin, M_PI - std::atan(1 / 18.0), 1e-12);
    EXPECT_NEAR(b.AzMax, -M_PI + std::atan(1 / 18.0), 1e-12);
    double w = b.AzMax - b.AzMin;
    if (w < -M_PI) w += 2 * M_PI;
    EXPECT_NEAR(w, 2 * std::atan(1 / 18.0), 1e-12);
    // the same box half hidden by a nearer one behind the sensor gives 50 %
    const double c2[3] = {-10, 0.5, 0}, e2[3] = {1, 1, 4};
    const std::vector<tEnvelopeArea> f2 = box(c2, e2);
    std::vector<tGTVisObject> v(2);
    v[0].Rect = b;
    v[1].Rect = GetMinimumBoundingRectangle(&rs, 6, f2.data());
    CalculateVisibility(2, v.data());
    EXPECT_EQ(v[0].Fraction, 1.0); // the nearer
    // the nearer covers azimuths from pi (y = 0) to pi - atan(1/9.5) (y = 1) on the left side
    // and all the farther's elevations; the farther's left half is hidden
    EXPECT_NEAR(v[1].Fraction, 0.5, 1e-9);
}

TEST(GTGeometry, ObservedPointOfATurningObject)
{
    tFovRotRingSector rs = sensorAtOrigin();
    rs.SensorVel[0] = 10;                     // the sensor drives along x at 10 m/s
    const double O[3] = {20, 0, 0}, p[3] = {22, 1, 0};
    double R[9];
    double M[3][3];
    vec3::rotZYX(M, 0, 0, M_PI / 2); // the object faces +y
    for (int i = 0; i < 9; i++) R[i] = M[i / 3][i % 3];
    const double v[3] = {5, 0, 0}, a[3] = {0, 0, 0}, w[3] = {0, 0, 0.5};
    tGTObservedPoint q;
    getObservedPointQuantities(&q, p, O, R, v, a, w, 1, &rs);
    // v + w x r, r = (2, 1, 0): w x r = (-0.5, 1, 0); a: w x (w x r) = (-0.5, -0.25, 0)
    EXPECT_NEAR(q.VelFr0[0], 4.5, 1e-12);
    EXPECT_NEAR(q.VelFr0[1], 1.0, 1e-12);
    EXPECT_NEAR(q.AccFr0[0], -0.5, 1e-12);
    EXPECT_NEAR(q.AccFr0[1], -0.25, 1e-12);
    EXPECT_NEAR(q.RotFr0[2], M_PI / 2, 1e-12);
    EXPECT_NEAR(q.RotFrS[2], M_PI / 2, 1e-12);
    EXPECT_NEAR(q.dist, std::sqrt(485.0), 1e-12);
    EXPECT_NEAR(q.Azimuth, std::atan2(1, 22), 1e-12);
    // relative velocity (-5.5, 1, 0) along the line of sight (22, 1, 0) / sqrt(485)
    EXPECT_NEAR(q.RadialVel, (-5.5 * 22 + 1) / std::sqrt(485.0), 1e-12);
    // a static object keeps no velocity; a point at the sensor origin changes no distance
    const double S[3] = {0, 0, 0};
    getObservedPointQuantities(&q, S, O, R, v, a, w, 0, &rs);
    EXPECT_EQ(q.VelFr0[0], 0);
    EXPECT_EQ(q.dist, 0);
    EXPECT_EQ(q.RadialVel, 0);
}

TEST(GTGeometry, CorridorOfThePath)
{
    const tFovRotRingSector rs = sensorAtOrigin();
    struct {
        double y, kappa; // lateral place of a 0.2 m wide box 30 m ahead, path curvature
        int in;
    } cases[] = {
        {0, 0, 1},
        {1.8, 0, 1},  // its right edge at 1.7 m: within +-1.75 m
        {1.9, 0, 0},  // its right edge at 1.8 m
        {-1.8, 0, 1},
        {-1.9, 0, 0},
        // on a left bend of R = 100 m the corridor at x = 30 m is shifted left by
        // 100 - sqrt(100^2 - 30^2) = 4.61 m
        {4.6, 0.01, 1},
        {0, 0.01, 0},
        {-4.6, -0.01, 1},
        {0, 0.2, 0}, // R = 5 m: 30 m ahead is off the circle
    };
    for (const auto &c : cases) {
        const double ctr[3] = {30, c.y, 0}, e[3] = {0.2, 0.2, 1};
        const std::vector<tEnvelopeArea> f = box(ctr, e);
        EXPECT_EQ(groundTruthSensor_InTrajectory(&rs, f.data(), 6, 3.5, c.kappa), c.in)
            << c.y << " " << c.kappa;
    }
}

} // namespace
