// Cartesian distances between measure entities: the envelope faces they read, the geometric
// primitives, point to point, point to envelope and box to box, each against distances worked
// out by hand from the boxes' placement.
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/Measures_Internal.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kEps = 1e-9;

void expectVec(const double *v, double x, double y, double z, const char *what)
{
    EXPECT_NEAR(v[0], x, kEps) << what;
    EXPECT_NEAR(v[1], y, kEps) << what;
    EXPECT_NEAR(v[2], z, kEps) << what;
}

void rotZ(double yaw, double R[9])
{
    const double c = std::cos(yaw), s = std::sin(yaw);
    const double r[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    std::memcpy(R, r, sizeof r);
}

// A cuboid entity with its global faces allocated, placed by rear-middle position and yaw.
struct Box {
    tEnvelope Env{};
    Box(double length, double width, double height, double x, double y, double yaw = 0)
    {
        EXPECT_EQ(Envelope_GetCuboid(&Env, "Box", length, width, height, 1), 0);
        Env.GlobalAreas =
            static_cast<tEnvelopeArea *>(std::calloc(Env.nAreas, sizeof(tEnvelopeArea)));
        Place(x, y, yaw);
    }
    ~Box() { Envelope_Free(&Env); }
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;
    void Place(double x, double y, double yaw)
    {
        Env.Pos[0] = x;
        Env.Pos[1] = y;
        Env.Pos[2] = 0;
        rotZ(yaw, Env.Rot);
    }
};

} // namespace

// ---- envelope ----

TEST(TrafficEnvelope, CuboidFacesRunRoundTheBox)
{
    Box b(4, 2, 1.5, 0, 0);
    const tEnvelope &e = b.Env;
    ASSERT_EQ(e.nAreas, 6);
    EXPECT_EQ(e.Kind, Envelope_Cuboid);
    EXPECT_NEAR(e.Radius, std::sqrt(16 + 1 + 0.75 * 0.75), kEps);
    // front face: starts at the front left edge's middle and spans the width towards -y
    const tEnvelopeArea &f = e.Areas[2];
    expectVec(f.P, 4, 1, 0, "front start");
    expectVec(f.D1, 0, -1, 0, "front d1");
    expectVec(f.Normal, 1, 0, 0, "front normal");
    EXPECT_DOUBLE_EQ(f.Extent, 2);
    EXPECT_DOUBLE_EQ(f.HalfExtent, 0.75);
    // every face: p + extent*d1 and p +- half*d2 stay on the box surface along the normal
    const double centre[3] = {2, 0, 0}, half[3] = {2, 1, 0.75};
    for (int i = 0; i < 6; i++) {
        const tEnvelopeArea &a = e.Areas[i];
        double nc = 0; // normal offset of the face from the centre
        for (int k = 0; k < 3; k++) nc += (a.P[k] - centre[k]) * a.Normal[k];
        double nh = 0;
        for (int k = 0; k < 3; k++) nh += std::fabs(a.Normal[k]) * half[k];
        EXPECT_NEAR(nc, nh, kEps) << "face " << i;
    }
}

TEST(TrafficEnvelope, GlobalFacesCarryCornersOfTheMovedBox)
{
    // yaw 90 deg: the box's x axis is Fr0 y, its y axis Fr0 -x
    Box b(4, 2, 1.5, 10, 20, M_PI / 2);
    Envelope_Calc(&b.Env, b.Env.GlobalAreas, b.Env.Rot, b.Env.Pos);
    const tEnvelopeArea &f = b.Env.GlobalAreas[2];
    EXPECT_DOUBLE_EQ(f.Index, 2);
    // front face start (4, 1, 0) local -> (10 - 1, 20 + 4, 0)
    expectVec(f.P, 9, 24, 0, "front start");
    expectVec(f.D1, 1, 0, 0, "front d1");
    expectVec(f.Normal, 0, 1, 0, "front normal");
    // corners: end +h (lower, d2 = -z), start +h, start -h, end -h
    expectVec(f.K[0], 11, 24, -0.75, "K0");
    expectVec(f.K[1], 9, 24, -0.75, "K1");
    expectVec(f.K[2], 9, 24, 0.75, "K2");
    expectVec(f.K[3], 11, 24, 0.75, "K3");
    // the top face takes the upper corners of the sides
    const tEnvelopeArea &t = b.Env.GlobalAreas[4];
    expectVec(t.Normal, 0, 0, 1, "top normal");
    for (const double *k : t.K) EXPECT_NEAR(k[2], 0.75, kEps);
    expectVec(t.K[0], 9, 24, 0.75, "top K0 front left");
    expectVec(t.K[2], 11, 20, 0.75, "top K2 rear right");
}

TEST(TrafficEnvelope, FreeClearsAndToleratesNull)
{
    Box b(4, 2, 1.5, 0, 0);
    Envelope_Free(&b.Env);
    EXPECT_EQ(b.Env.nAreas, 0);
    EXPECT_EQ(b.Env.Areas, nullptr);
    EXPECT_EQ(b.Env.GlobalAreas, nullptr);
    Envelope_Free(nullptr);
}
