// Field of view as a rotated ring sector: the point tests, segment crossings and box tests of
// sectors of known openings, each case worked out by hand from the sector's planes, cone and
// spheres; the nearest point of a box against its closed form.
#include "sensors/FoV.h"

#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "tests/sensors/BoxFaces_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Deg = M_PI / 180;

std::vector<std::string> Errors;

int hook(int, const char *text, int kind)
{
    if (kind == LogKind_Err) Errors.push_back(text);
    return 1;
}

class FoV : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Errors.clear();
        LogOutputHook = hook;
    }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        EXPECT_TRUE(Errors.empty()) << Errors.front();
    }
};

// A sector of openings h, v (deg) and ranges, the sensor at S turned by yaw (deg) about Fr0 z.
tFovRotRingSector sector(double hDeg, double vDeg, double rMin, double rMax, double yawDeg = 0,
                         const double S[3] = nullptr)
{
    tFovRotRingSector rs{};
    const double fov[2] = {hDeg * Deg, vDeg * Deg}, rot[3] = {0, 0, 0}, range[2] = {rMin, rMax};
    FoV_SetRotatedRingSector(&rs, fov, rot, range);
    vec3::rotZYX(rs.SensorRot, 0, 0, yawDeg * Deg);
    for (int k = 0; k < 3; k++) rs.SensorPos[k] = S ? S[k] : 0;
    FoV_GetVerticalPlanesInFr0(&rs);
    FoV_GetEdgesInFr0(rs.EdgesS, rs.SensorRot, rs.EdgesFr0);
    return rs;
}

// The point at range r, azimuth and elevation (deg) in the sensor's axes.
void polar(double p[3], double r, double azDeg, double elDeg)
{
    p[0] = r * std::cos(azDeg * Deg) * std::cos(elDeg * Deg);
    p[1] = r * std::sin(azDeg * Deg) * std::cos(elDeg * Deg);
    p[2] = r * std::sin(elDeg * Deg);
}

// The shared builders under the names these tests use.
tBBoxArea face(const double O[3], const double u[3], double L, const double v[3], double W,
                   const double n[3])
{
    return boxFaces_Face(O, u, L, v, W, n);
}
std::vector<tBBoxArea> box(const double c[3], const double e[3]) { return boxFaces_Box(c, e); }

// ---- set-up ----

TEST_F(FoV, EdgesLieOnTheirPlaneAndOnTheCone)
{
    const tFovRotRingSector rs = sector(70, 40, 0, 100, 30);
    const int planeOf[4] = {0, 0, 1, 1}; // edges 0, 1 at +h/2, edges 2, 3 at -h/2
    for (int i = 0; i < 4; i++) {
        const double *e = rs.EdgesFr0[i];
        EXPECT_NEAR(vec3::norm(e), 1, 1e-12);
        EXPECT_NEAR(vec3::dot(e, rs.Planes[planeOf[i]].NormalFr0), 0, 1e-12) << i;
        // elevation +-v/2: on the cone whose axis is z and half-angle (180 - 40)/2 = 70 deg
        EXPECT_NEAR(std::fabs(e[2]), std::sin(20 * Deg), 1e-12) << i;
        EXPECT_NEAR(std::fabs(e[2]), rs.ConeCos, 1e-12) << i;
        // azimuth in Fr0: yaw 30 deg plus or minus 35 deg
        EXPECT_NEAR(std::atan2(e[1], e[0]) / Deg, 30 + (i < 2 ? 35 : -35), 1e-9) << i;
    }
    EXPECT_NEAR(rs.ConeTan2, std::pow(std::tan(70 * Deg), 2), 1e-9);
}

TEST_F(FoV, MountRotationTurnsZThenYThenX)
{
    tFovRotRingSector rs{};
    const double fov[2] = {1, 1}, range[2] = {0, 1};
    const double yaw[3] = {0, 0, 90 * Deg}, pitch[3] = {0, 90 * Deg, 0};
    FoV_SetRotatedRingSector(&rs, fov, yaw, range);
    EXPECT_NEAR(rs.MountRot[1][0], 1, 1e-12); // x axis turned onto y
    FoV_SetRotatedRingSector(&rs, fov, pitch, range);
    EXPECT_NEAR(rs.MountRot[2][0], -1, 1e-12); // x axis pitched down onto -z
}

TEST_F(FoV, EdgesTurnedInPlaceEqualEdgesTurnedIntoAnotherArray)
{
    tFovRotRingSector rs = sector(60, 20, 0, 100);
    double R[3][3], apart[4][3], inPlace[4][3];
    vec3::rotZYX(R, 10 * Deg, -20 * Deg, 75 * Deg);
    FoV_GetEdgesInFr0(rs.EdgesS, R, apart);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) inPlace[i][k] = rs.EdgesS[i][k];
    FoV_GetEdgesInFr0(inPlace, R, inPlace);
    for (int i = 0; i < 4; i++) {
        double want[3];
        vec3::matVec(want, R, rs.EdgesS[i]);
        for (int k = 0; k < 3; k++) {
            EXPECT_DOUBLE_EQ(apart[i][k], want[k]);
            EXPECT_DOUBLE_EQ(inPlace[i][k], want[k]);
        }
    }
}

// ---- point tests ----

struct PointCase {
    const char *what;
    double h, v, yaw; // openings and sensor yaw [deg]
    double r, az, el; // point in Fr0 by range [m], azimuth and elevation [deg]
    double m;         // margin [m]
    int outside;      // expected answer of the outside test
    bool inside;      // expected answer of the inside test
};

TEST_F(FoV, PointsInsideAndOutsideBySector)
{
    const PointCase cases[] = {
        {"360 deg: straight behind is in", 360, 60, 0, 10, 180, 0, 0, 0, true},
        {"360 deg: the cone still limits", 360, 60, 0, 10, 180, 45, 0, 1, false},
        {"200 deg: straight behind is out", 200, 60, 0, 10, 180, 0, 0, 1, false},
        {"200 deg: 95 deg is in", 200, 60, 0, 10, 95, 0, 0, 0, true},
        {"200 deg: -95 deg is in", 200, 60, 0, 10, -95, 0, 0, 0, true},
        {"200 deg: 105 deg is out", 200, 60, 0, 10, 105, 0, 0, 1, false},
        {"90 deg: 40 deg is in", 90, 60, 0, 10, 40, 0, 0, 0, true},
        {"90 deg: 50 deg is out", 90, 60, 0, 10, 50, 0, 0, 1, false},
        {"90 deg: straight behind is out", 90, 60, 0, 10, 180, 0, 0, 1, false},
        // 1 deg past the plane at 10 m lies 0.17 m off it: within a 0.5 m margin
        {"widened by the margin", 90, 60, 0, 10, 46, 0, 0.5, 0, false},
        {"narrowed by the margin", 90, 60, 0, 10, 44, 0, 0.5, 0, false},
        {"v 60: 31 deg up is out", 360, 60, 0, 10, 0, 31, 0, 1, false},
        // shifted 1/sin 60 = 1.155 m down the point sits at atan(3.995/8.572) = 25 deg: not out
        {"v 60: 31 deg up within a 1 m margin", 360, 60, 0, 10, 0, 31, 1, 0, false},
        {"v 60: 29 deg up is in", 360, 60, 0, 10, 0, 29, 0, 0, true},
        {"v 60: 29 deg down is in", 360, 60, 0, 10, 0, -29, 0, 0, true},
        {"v 60: 29 deg up narrowed by 1 m", 360, 60, 0, 10, 0, 29, 1, 0, false},
        {"v 180: 89 deg up is in", 360, 180, 0, 10, 0, 89, 0, 0, true},
        {"v 180: 89 deg down is in", 360, 180, 0, 10, 0, -89, 0, 0, true},
        {"v 180: straight up is not in", 360, 180, 0, 10, 0, 90, 0, 0, false},
        {"v 180: straight down is not in", 360, 180, 0, 10, 0, -90, 0, 0, false},
        {"v 180 with a margin: 89 deg up", 360, 180, 0, 10, 0, 89, 0.5, 0, true},
        {"yawed 90 deg: Fr0 y is ahead", 90, 60, 90, 10, 90, 0, 0, 0, true},
        {"yawed 90 deg: Fr0 x is out", 90, 60, 90, 10, 0, 0, 0, 1, false},
        {"yawed 90 deg, 200 deg: Fr0 -y is out", 200, 60, 90, 10, -90, 0, 0, 1, false},
    };
    for (const PointCase &c : cases) {
        const tFovRotRingSector rs = sector(c.h, c.v, 0, 100, c.yaw);
        double p[3];
        polar(p, c.r, c.az, c.el);
        EXPECT_EQ(Fov_CheckIfOutsideRotatedRingSector(&rs, p, c.m), c.outside) << c.what;
        EXPECT_EQ(Fov_CheckIfInsideRotatedRingSector(&rs, p, c.m), c.inside) << c.what;
    }
}

TEST_F(FoV, PointOnPlaneZeroIsNeitherInsideNorOutside)
{
    const tFovRotRingSector rs = sector(90, 60, 0, 100);
    // exactly on plane 0: the plane's own direction, so its normal gives d0 = 0
    const double c = std::cos(45 * Deg), s = std::sin(45 * Deg);
    const double p[3] = {10 * c, 10 * s, 0};
    ASSERT_EQ(vec3::dot(rs.Planes[0].NormalFr0, p), 0);
    EXPECT_EQ(Fov_CheckIfOutsideRotatedRingSector(&rs, p, 0), 0);
    EXPECT_FALSE(Fov_CheckIfInsideRotatedRingSector(&rs, p, 0));
}

TEST_F(FoV, RangeTests)
{
    struct {
        double rMin, rMax, dist, m;
        bool outside, inside;
    } cases[] = {
        {0, 100, 0, 0, false, false},     // no inner range: nothing is too near
        {0, 100, 0, 2, false, false},     // not with a margin either
        {0, 100, 50, 0, false, true},
        {0, 100, 100.5, 0, true, false},  // beyond the range
        {0, 100, 100.5, 1, false, false}, // within the widened range, not in the narrowed
        {0, 100, 99.5, 1, false, false},
        {5, 100, 4, 0, true, false},      // too near
        {5, 100, 4, 1.5, false, false},   // too near only without the margin
        {5, 100, 6, 0, false, true},
        {5, 100, 6, 1.5, false, false},
    };
    for (const auto &c : cases) {
        const double range[2] = {c.rMin, c.rMax}, p[3] = {0.6 * c.dist, 0, -0.8 * c.dist};
        EXPECT_EQ(FoV_CheckIfOutsideRange(range, p, c.m), c.outside) << c.rMin << " " << c.dist;
        EXPECT_EQ(FoV_CheckIfInsideRange(range, p, c.m), c.inside) << c.rMin << " " << c.dist;
    }
}

// ---- segment crossings ----

TEST_F(FoV, SegmentCrossings)
{
    struct {
        const char *what;
        double h, v, rMin, rMax;
        double P0[3], d[3], L;
        int n;    // crossings
        double s; // the last one
    } cases[] = {
        // from azimuth 63 deg along +x: plane 0 at x = 20, the 50 m sphere at x = sqrt(2100)
        {"in through plane 0, out through the sphere", 90, 60, 0, 50, {10, 20, 0}, {1, 0, 0}, 60,
         2, std::sqrt(2100.0) - 10},
        {"the same cut short before the sphere", 90, 60, 0, 50, {10, 20, 0}, {1, 0, 0}, 30, 1, 10},
        // plane 1 (s = 30) and the sphere (s = 55.8) are met behind the sensor, off the sector
        {"nothing ahead of the start", 90, 60, 0, 50, {10, 20, 0}, {-1, 0, 0}, 60, 0, -1},
        // up through the cone of elevation 30 deg at z = -10 tan 30 (the first root only)
        {"up through the cone", 360, 60, 0, 50, {10, 0, -20}, {0, 0, 1}, 40, 1,
         20 - 10 * std::tan(30 * Deg)},
        // past the sensor 1 m off it, into the 5 m sphere at x = -sqrt(24); the sphere counts
        // its first crossing only
        {"into the inner sphere", 360, 60, 5, 50, {-20, 1, 0}, {1, 0, 0}, 40, 1,
         20 - std::sqrt(24.0)},
        {"no inner sphere at range 0", 360, 60, 0, 50, {-20, 1, 0}, {1, 0, 0}, 40, 0, -1},
        // behind a 90 deg sector the planes' far halves are not its boundary
        {"the planes behind the sensor", 90, 60, 0, 50, {-20, -30, 0}, {0, 1, 0}, 60, 0, -1},
    };
    for (const auto &c : cases) {
        const tFovRotRingSector rs = sector(c.h, c.v, c.rMin, c.rMax);
        double s = -1;
        EXPECT_EQ(FovRotRingSector_CalcIntersections(&rs, c.P0, c.L, c.d, &s), c.n) << c.what;
        EXPECT_NEAR(s, c.s, 1e-9) << c.what;
    }
}

TEST_F(FoV, CrossingsFollowTheSensorPose)
{
    // the first case above with sensor and segment moved to (100, 50, 2) and turned 90 deg
    const double S[3] = {100, 50, 2};
    const tFovRotRingSector rs = sector(90, 60, 0, 50, 90, S);
    const double P0[3] = {100 - 20, 50 + 10, 2}, d[3] = {0, 1, 0};
    double s = -1;
    EXPECT_EQ(FovRotRingSector_CalcIntersections(&rs, P0, 60, d, &s), 2);
    EXPECT_NEAR(s, std::sqrt(2100.0) - 10, 1e-9);
}

// ---- boxes ----

TEST_F(FoV, NearestPointOfABox)
{
    const double c[3] = {20, 0, 0}, e[3] = {4, 2, 1.5};
    const std::vector<tBBoxArea> f = box(c, e);
    struct {
        double S[3], N[3];
        bool inside; // the sensor inside the box, which an envelope's faces do not hold
    } cases[] = {
        {{0, 0, 0}, {18, 0, 0}, false},  // the near face: 4 m behind face 0 (not 2 m, the width)
        {{30, 0, 0}, {22, 0, 0}, false}, // face 0 itself
        {{20, 5, 3}, {20, 1, 0.75}, false},  // above the left edge
        {{0, 10, 10}, {18, 1, 0.75}, false}, // a corner
        {{20, 0.2, 0.1}, {20, 0.2, 0.1}, true},
    };
    for (const auto &k : cases) {
        double N[3] = {-1, -1, -1};
        EXPECT_EQ(BBox_GetNearestPoint(k.S, FoVBox_Cuboid, f.data(), 6, N), 0);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(N[i], k.N[i], 1e-12) << k.S[0] << " " << i;
        if (k.inside) continue;
        double M[3] = {-1, -1, -1};
        EXPECT_EQ(BBox_GetNearestPoint(k.S, FoVBox_Envelope, f.data(), 6, M), -1);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(M[i], k.N[i], 1e-12) << k.S[0] << " " << i;
    }
}

TEST_F(FoV, CuboidWithoutSixFacesIsRefused)
{
    const double c[3] = {20, 0, 0}, e[3] = {4, 2, 1.5}, S[3] = {0, 0, 0};
    const std::vector<tBBoxArea> f = box(c, e);
    double N[3] = {7, 8, 9};
    EXPECT_EQ(BBox_GetNearestPoint(S, FoVBox_Cuboid, f.data(), 5, N), -1);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find("Not enough areas for cuboid bounding box"), std::string::npos);
    EXPECT_EQ(N[0], 7);
    EXPECT_EQ(N[1], 8);
    EXPECT_EQ(N[2], 9);
    Errors.clear();
}

TEST_F(FoV, BoxesInView)
{
    struct {
        const char *what;
        double h, v;
        double c[3], e[3];
        int in;
    } cases[] = {
        {"ahead", 90, 60, {20, 0, 0}, {4, 2, 1.5}, 1},
        {"0.5 m beyond the range", 90, 60, {52.5, 0, 0}, {4, 2, 1.5}, 0},
        {"straddling the range", 90, 60, {50, 0, 0}, {4, 2, 1.5}, 1},
        {"behind", 90, 60, {-20, 0, 0}, {4, 2, 1.5}, 0},
        {"beside, past plane 0", 90, 60, {5, 20, 0}, {4, 2, 1.5}, 0},
        {"beside, past plane 1", 90, 60, {5, -20, 0}, {4, 2, 1.5}, 0},
        {"above the cone", 90, 60, {10, 0, 30}, {2, 2, 2}, 0},
        {"below the cone", 90, 60, {10, 0, -30}, {2, 2, 2}, 0},
        {"behind, 360 deg", 360, 60, {-20, 0, 0}, {4, 2, 1.5}, 1},
        // a bar across the view: every corner outside (azimuth +-72 deg, the edges pass above
        // and below it), its borders cross both planes
        {"a bar across the view", 90, 60, {10, 0, 0}, {0.5, 60, 1}, 1},
    };
    for (const auto &k : cases) {
        const tFovRotRingSector rs = sector(k.h, k.v, 0, 50);
        const std::vector<tBBoxArea> f = box(k.c, k.e);
        double N[3];
        BBox_GetNearestPoint(rs.SensorPos, FoVBox_Cuboid, f.data(), 6, N);
        const double ref[3] = {0, 0, 0};
        EXPECT_EQ(FoV_CheckIfBBoxOfInFoV(&rs, ref, f.data(), 6, N), k.in) << k.what;
    }
}

TEST_F(FoV, FaceCoveringTheWholeViewIsInView)
{
    // one face at x = 10, 200 m by 200 m: its corners lie far outside, the edge lines meet it
    const tFovRotRingSector rs = sector(60, 30, 0, 50);
    const double O[3] = {10, -100, 0}, u[3] = {0, 1, 0}, v[3] = {0, 0, 1}, n[3] = {-1, 0, 0};
    const tBBoxArea f = face(O, u, 200, v, 100, n);
    double N[3];
    BBox_GetNearestPoint(rs.SensorPos, FoVBox_Envelope, &f, 1, N);
    EXPECT_NEAR(N[0], 10, 1e-12);
    const double ref[3] = {0, 0, 0};
    EXPECT_EQ(FoV_CheckIfBBoxOfInFoV(&rs, ref, &f, 1, N), 1);
    EXPECT_EQ(FoV_CheckIfBBoxOfInFoV(&rs, ref, &f, 0, N), 0); // no faces: nothing in view
}

TEST_F(FoV, BoxWithinTheInnerRangeIsOutside)
{
    const double S[3] = {0, 0, 0}, range[2] = {5, 50}, c[3] = {2, 0, 0}, e[3] = {1, 1, 1};
    const std::vector<tBBoxArea> f = box(c, e);
    double N[3];
    BBox_GetNearestPoint(S, FoVBox_Cuboid, f.data(), 6, N);
    EXPECT_TRUE(FoV_CheckIfBoundingBoxOutsideRange(S, range, f.data(), 6, N));
    const double range0[2] = {0, 50};
    EXPECT_FALSE(FoV_CheckIfBoundingBoxOutsideRange(S, range0, f.data(), 6, N));
}

TEST_F(FoV, PointRelativeToTheSensor)
{
    const double S[3] = {10, 20, 1};
    const tFovRotRingSector rs = sector(90, 60, 0, 50, 90, S);
    const double p[3] = {10, 25, 2}; // 5 m ahead of the yawed sensor, 1 m up
    double q[3];
    Fov_GetPointRelativeToFoV(&rs, p, q);
    EXPECT_NEAR(q[0], 5, 1e-12);
    EXPECT_NEAR(q[1], 0, 1e-12);
    EXPECT_NEAR(q[2], 1, 1e-12);
}

} // namespace
