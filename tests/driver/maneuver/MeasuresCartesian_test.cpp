// Cartesian distances between measure entities: the envelope faces they read, the geometric
// primitives, point to point, point to envelope and box to box, each against distances worked
// out by hand from the boxes' placement.
#include "driver/env/TrafficObj.h"
#include "driver/maneuver/Measures_Internal.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"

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
    // a second call re-dimensions the faces in the same array
    const tEnvelopeArea *areas = e.Areas;
    EXPECT_EQ(Envelope_GetCuboid(&b.Env, "Box", 5, 2, 1.5, 1), 0);
    EXPECT_EQ(e.Areas, areas);
    expectVec(e.Areas[2].P, 5, 1, 0, "front start, 5 m long");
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

// ---- bookkeeping and primitives ----

TEST(MeasuresCartesian, KeepAbsMinOrFirst)
{
    double best = 0;
    int have = 0;
    EXPECT_EQ(Measures_keepAbsMinOrFirst(-3, &best, &have, 0), 1); // first is always taken
    EXPECT_EQ(have, 1);
    EXPECT_EQ(Measures_keepAbsMinOrFirst(4, &best, &have, 0), 0);
    EXPECT_EQ(Measures_keepAbsMinOrFirst(2, &best, &have, 0), 1);
    EXPECT_EQ(Measures_keepAbsMinOrFirst(-5, &best, &have, 0), 0); // by magnitude
    EXPECT_EQ(best, 2);
    EXPECT_EQ(Measures_keepAbsMinOrFirst(-5, &best, &have, 1), 1); // signed: smaller value
    EXPECT_EQ(best, -5);
}

TEST(MeasuresCartesian, DifferentSignWithinLimitMeansOverlap)
{
    int sign = 0;
    EXPECT_EQ(Measures_checkIfDifferentSign(0, &sign, 10), 0); // zero stores nothing
    EXPECT_EQ(sign, 0);
    EXPECT_EQ(Measures_checkIfDifferentSign(3, &sign, 10), 0);
    EXPECT_EQ(sign, 1);
    EXPECT_EQ(Measures_checkIfDifferentSign(5, &sign, 10), 0);   // same sign
    EXPECT_EQ(Measures_checkIfDifferentSign(-20, &sign, 10), 0); // beyond the limit
    EXPECT_EQ(Measures_checkIfDifferentSign(-2, &sign, 10), 1);
}

TEST(MeasuresCartesian, PointToSegmentClampsToTheEnds)
{
    const double S0[3] = {0, 0, 0}, S1[3] = {4, 0, 0};
    struct Case {
        double P[3], dist, closest[3];
    } cases[] = {
        {{-3, 4, 0}, 5, {0, 0, 0}},
        {{2, 3, 0}, 3, {2, 0, 0}},
        {{7, 0, 4}, 5, {4, 0, 0}},
    };
    for (const Case &c : cases) {
        double cl[3];
        EXPECT_NEAR(Measures_dist3D_PointToSegment(c.P, S0, S1, cl), c.dist, kEps);
        expectVec(cl, c.closest[0], c.closest[1], c.closest[2], "closest");
    }
}

TEST(MeasuresCartesian, SegmentToSegment)
{
    struct Case {
        const char *what;
        double A0[3], A1[3], B0[3], B1[3], dist, PA[3], PB[3];
    };
    // clang-format off
    const Case cases[] = {
        {"skew, crossing above", {0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, 1, {1, 0, 0}, {1, 0, 1}},
        {"skew, beyond B's end", {0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {1, 5, 3}, 2, {1, 0, 0}, {1, 2, 0}},
        // parallel and side by side: A's start is the parameter, its partner on B
        {"parallel, overlapping", {0, 0, 0}, {2, 0, 0}, {-1, 1, 0}, {3, 1, 0}, 1, {0, 0, 0}, {0, 1, 0}},
        {"parallel, apart", {0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {4, 1, 0}, std::sqrt(5.0), {1, 0, 0},
         {3, 1, 0}},
    };
    // clang-format on
    for (const Case &c : cases) {
        double PA[3], PB[3];
        EXPECT_NEAR(Measures_dist3D_SegmentToSegment(c.A0, c.A1, c.B0, c.B1, PA, PB), c.dist, kEps)
            << c.what;
        expectVec(PA, c.PA[0], c.PA[1], c.PA[2], c.what);
        expectVec(PB, c.PB[0], c.PB[1], c.PB[2], c.what);
    }
}

TEST(MeasuresCartesian, PointToPlaneOfTheFrontFace)
{
    Box b(4, 2, 1.5, 0, 0);
    Envelope_Calc(&b.Env, b.Env.GlobalAreas, b.Env.Rot, b.Env.Pos);
    const tEnvelopeArea *front = &b.Env.GlobalAreas[2];
    struct Case {
        double P[3], dist, foot[3];
        int inside;
    } cases[] = {
        {{6, 0.5, 0.2}, 2, {4, 0.5, 0.2}, 1},   {{6, 3, 0}, 2, {4, 3, 0}, 0},
        {{3, 0, 0}, -1, {4, 0, 0}, 1},      // behind the face: negative
        {{5, 1, 0.75}, 1, {4, 1, 0.75}, 1}, // foot on the corner counts as inside
        {{5, -1, -0.75}, 1, {4, -1, -0.75}, 1},
    };
    for (const Case &c : cases) {
        double foot[3];
        int inside = -1;
        EXPECT_NEAR(Measures_dist3D_PointToPlane(front, c.P, foot, &inside), c.dist, kEps);
        expectVec(foot, c.foot[0], c.foot[1], c.foot[2], "foot");
        EXPECT_EQ(inside, c.inside) << c.P[0] << " " << c.P[1] << " " << c.P[2];
    }
}

// ---- point to point ----

class MeasuresCartesianLog : public ::testing::Test {
  protected:
    void SetUp() override { LogCatch::start(); }
    void TearDown() override
    {
        LogOutputHook = nullptr;
        EXPECT_TRUE(LogCatch::take(LogKind_Err, true).empty());
    }
};

TEST_F(MeasuresCartesianLog, PointToPointInEntityAndWorldFrames)
{
    // trigger heading 90 deg: its x axis is Fr0 y, its y axis Fr0 -x
    double R[9];
    rotZ(M_PI / 2, R);
    const double PA[3] = {10, 20, 0}, PB[3] = {13, 24, 0}; // PB - PA = (3, 4, 0)
    struct Case {
        int frame, type;
        double dist;
    } cases[] = {
        {MeasFrame_Entity, MeasDist_Long, 4}, {MeasFrame_Entity, MeasDist_Lat, -3},
        {MeasFrame_Entity, MeasDist_Eucl, 5}, {MeasFrame_World, MeasDist_Long, 3},
        {MeasFrame_World, MeasDist_Lat, 4},   {MeasFrame_World, MeasDist_Eucl, 5},
    };
    for (const Case &c : cases) {
        double result = -7, nearA[3], nearB[3];
        EXPECT_EQ(Measures_entityCOS_CalcDist_pnt2pnt(&result, nearA, nearB, c.frame, c.type, R, PA,
                                                      PB, "Trig"),
                  0);
        EXPECT_NEAR(result, c.dist, kEps) << "frame " << c.frame << " type " << c.type;
        expectVec(nearA, 10, 20, 0, "nearA");
        expectVec(nearB, 13, 24, 0, "nearB");
    }
}

TEST_F(MeasuresCartesianLog, InvalidDistanceTypeIsLoggedAndFails)
{
    const double PA[3] = {0, 0, 0}, PB[3] = {1, 0, 0};
    double result = 5, nearA[3], nearB[3];
    EXPECT_EQ(Measures_entityCOS_CalcDist_pnt2pnt(&result, nearA, nearB, MeasFrame_World, 3,
                                                  nullptr, PA, PB, "Trig"),
              0);
    EXPECT_EQ(result, -1);
    const auto errs = LogCatch::take(LogKind_Err, true);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], "2: Trig: Invalid relative distance type specified");
    // without a name nothing is logged
    EXPECT_EQ(Measures_dist3D_PointToPoint(PA, PB, nullptr, 3, nullptr), -1);
}

// ---- point to envelope ----

TEST(MeasuresCartesian, PointToEnvelope)
{
    Box b(4, 2, 1.5, 0, 0); // x 0..4, y -1..1, z -0.75..0.75
    struct Case {
        const char *what;
        double P[3];
        int type;
        double dist, nearEnv[3];
    } cases[] = {
        {"ahead, eucl to the front face", {7, 0.5, 0}, MeasDist_Eucl, 3, {4, 0.5, 0}},
        {"ahead, long to a front corner", {7, 0.5, 0}, MeasDist_Long, 3, {4, NAN, NAN}},
        {"ahead, lat within the width", {7, 0.5, 0}, MeasDist_Lat, 0, {NAN, NAN, NAN}},
        {"front left, eucl to the edge", {6, 3, 0}, MeasDist_Eucl, std::sqrt(8.0), {4, 1, 0}},
        {"front left, long", {6, 3, 0}, MeasDist_Long, 2, {4, NAN, NAN}},
        {"front left, lat", {6, 3, 0}, MeasDist_Lat, 2, {NAN, 1, NAN}},
        {"inside, long", {1, 0.2, 0.1}, MeasDist_Long, 0, {NAN, NAN, NAN}},
        {"inside, lat", {1, 0.2, 0.1}, MeasDist_Lat, 0, {NAN, NAN, NAN}},
        {"inside, eucl to the top face", {1, 0.2, 0.1}, MeasDist_Eucl, 0.65, {1, 0.2, 0.75}},
    };
    for (const Case &c : cases) {
        double result = -7, nearPnt[3] = {0, 0, 0}, nearEnv[3] = {0, 0, 0};
        EXPECT_EQ(Measures_entityCOS_CalcDist_pnt2env(&result, nearPnt, nearEnv, MeasFrame_World,
                                                      c.type, nullptr, c.P, &b.Env),
                  0);
        EXPECT_NEAR(result, c.dist, kEps) << c.what;
        if (c.dist != 0) expectVec(nearPnt, c.P[0], c.P[1], c.P[2], c.what);
        for (int k = 0; k < 3; k++)
            if (!std::isnan(c.nearEnv[k])) {
                EXPECT_NEAR(nearEnv[k], c.nearEnv[k], kEps) << c.what;
            }
    }
}

TEST(MeasuresCartesian, PointToEnvelopeInTheTriggersFrame)
{
    // envelope turned by 90 deg at (10, 0): it covers x 9..11, y 0..4
    Box b(4, 2, 1.5, 10, 0, M_PI / 2);
    double R[9];
    rotZ(M_PI / 2, R); // trigger heading Fr0 y
    const double P[3] = {10, 7, 0};
    double result = -7, nearPnt[3], nearEnv[3];
    Measures_entityCOS_CalcDist_pnt2env(&result, nearPnt, nearEnv, MeasFrame_Entity, MeasDist_Long,
                                        R, P, &b.Env);
    EXPECT_NEAR(result, 3, kEps); // P - front corner along the trigger's x axis
    EXPECT_NEAR(nearEnv[1], 4, kEps);
    Measures_entityCOS_CalcDist_pnt2env(&result, nearPnt, nearEnv, MeasFrame_World, MeasDist_Long,
                                        R, P, &b.Env);
    EXPECT_NEAR(result, 0, kEps); // in Fr0 x it lies within the box's width
}

// ---- box to box ----

struct BoxCase {
    const char *what;
    double xB, yB, yawA, yawB;
    int frame, type;
    double dist;
};

void PrintTo(const BoxCase &c, std::ostream *os)
{
    *os << c.what;
}

class MeasuresBoxToBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MeasuresBoxToBox, GivesTheGap)
{
    const BoxCase &c = GetParam();
    Box A(4, 2, 1.5, 0, 0, c.yawA), B(4, 2, 1.5, c.xB, c.yB, c.yawB);
    double result = -7, nearA[3], nearB[3];
    int ind1 = 9, ind2 = 9;
    EXPECT_EQ(Measures_entityCOS_CalcDist_box2box(&result, nearA, nearB, c.frame, c.type, &A.Env,
                                                  &B.Env, 0, 0, &ind1, &ind2, "Trig"),
              0);
    EXPECT_NEAR(result, c.dist, kEps) << c.what;
}

// Box A 4 x 2 x 1.5 with its rear middle at the origin; B the same at (xB, yB).
INSTANTIATE_TEST_SUITE_P(
    Gaps, MeasuresBoxToBox,
    ::testing::Values(
        // B 10 m ahead: front of A at x 4, rear of B at x 14
        BoxCase{"ahead long", 14, 0, 0, 0, MeasFrame_World, MeasDist_Long, 10},
        BoxCase{"ahead lat", 14, 0, 0, 0, MeasFrame_World, MeasDist_Lat, 0},
        BoxCase{"ahead eucl", 14, 0, 0, 0, MeasFrame_World, MeasDist_Eucl, 10},
        // B beside A: left of A at y 1, right of B at y 4
        BoxCase{"beside long", 1, 5, 0, 0, MeasFrame_World, MeasDist_Long, 0},
        BoxCase{"beside lat", 1, 5, 0, 0, MeasFrame_World, MeasDist_Lat, 3},
        BoxCase{"beside eucl", 1, 5, 0, 0, MeasFrame_World, MeasDist_Eucl, 3},
        // diagonal: the vertical edges (4, 1) and (7, 3) are nearest
        BoxCase{"diagonal long", 7, 4, 0, 0, MeasFrame_World, MeasDist_Long, 3},
        BoxCase{"diagonal lat", 7, 4, 0, 0, MeasFrame_World, MeasDist_Lat, 2},
        BoxCase{"diagonal eucl", 7, 4, 0, 0, MeasFrame_World, MeasDist_Eucl, std::sqrt(13.0)},
        // B turned by 45 deg, its rear left vertical edge at x 10, y 0: 6 m before A's front
        BoxCase{"corner ahead long", 10 + M_SQRT1_2, -M_SQRT1_2, 0, M_PI / 4, MeasFrame_World,
                MeasDist_Long, 6},
        BoxCase{"corner ahead eucl", 10 + M_SQRT1_2, -M_SQRT1_2, 0, M_PI / 4, MeasFrame_World,
                MeasDist_Eucl, 6},
        // overlapping
        BoxCase{"overlap long", 3, 0.5, 0, 0, MeasFrame_World, MeasDist_Long, 0},
        BoxCase{"overlap lat", 3, 0.5, 0, 0, MeasFrame_World, MeasDist_Lat, 0},
        BoxCase{"overlap eucl", 3, 0.5, 0, 0, MeasFrame_World, MeasDist_Eucl, 0},
        BoxCase{"crossed eucl", 3, -3, 0, M_PI / 2, MeasFrame_World, MeasDist_Eucl, 0},
        // both heading Fr0 y, B's rear 10 m beyond A's front: the trigger's frame differs
        BoxCase{"turned entity long", 0, 14, M_PI / 2, M_PI / 2, MeasFrame_Entity, MeasDist_Long,
                10},
        BoxCase{"turned entity lat", 0, 14, M_PI / 2, M_PI / 2, MeasFrame_Entity, MeasDist_Lat, 0},
        BoxCase{"turned world long", 0, 14, M_PI / 2, M_PI / 2, MeasFrame_World, MeasDist_Long, 0},
        BoxCase{"turned world lat", 0, 14, M_PI / 2, M_PI / 2, MeasFrame_World, MeasDist_Lat, 10},
        BoxCase{"turned entity eucl", 0, 14, M_PI / 2, M_PI / 2, MeasFrame_Entity, MeasDist_Eucl,
                10}),
    vtxtest::NameBy<&BoxCase::what>{});

TEST(MeasuresCartesian, BoxToBoxNearestPoints)
{
    Box A(4, 2, 1.5, 0, 0), B(4, 2, 1.5, 7, 4);
    double result = -7, nearA[3], nearB[3];
    Measures_entityCOS_CalcDist_box2box(&result, nearA, nearB, MeasFrame_World, MeasDist_Eucl,
                                        &A.Env, &B.Env, 0, 0, nullptr, nullptr, "Trig");
    // on the facing vertical edges, at the same height
    EXPECT_NEAR(nearA[0], 4, kEps);
    EXPECT_NEAR(nearA[1], 1, kEps);
    EXPECT_NEAR(nearB[0], 7, kEps);
    EXPECT_NEAR(nearB[1], 3, kEps);
    EXPECT_NEAR(nearA[2], nearB[2], kEps);
    EXPECT_LE(std::fabs(nearA[2]), 0.75 + kEps);

    int ind1 = 9, ind2 = 9;
    Measures_entityCOS_CalcDist_box2box(&result, nearA, nearB, MeasFrame_World, MeasDist_Long,
                                        &A.Env, &B.Env, 0, 0, &ind1, &ind2, "Trig");
    EXPECT_NEAR(result, 3, kEps);
    EXPECT_NEAR(nearA[0], 4, kEps); // a front corner of A
    EXPECT_NEAR(nearB[0], 7, kEps); // a rear corner of B
    EXPECT_EQ(ind1, 0);
    EXPECT_EQ(ind2, 0);
}

TEST(MeasuresCartesian, OverlapWithoutTouchingEdgesGivesZero)
{
    // Neither case has edges of the two boxes meeting, so only the overlap test can give 0:
    // a small box wholly inside the large one, and a thin beam passing through it crosswise
    // (beam edges at z +-0.25 against the box's at +-0.75, beam ends 2 m outside its sides).
    struct Case {
        const char *what;
        double length, width, height, x, y, yaw;
    } cases[] = {
        {"inside", 1, 1, 1, 1.5, 0, 0},
        {"beam", 6, 0.5, 0.5, 2, -3, M_PI / 2},
    };
    Box A(4, 2, 1.5, 0, 0);
    for (const Case &c : cases) {
        Box B(c.length, c.width, c.height, c.x, c.y, c.yaw);
        for (int type : {MeasDist_Long, MeasDist_Lat, MeasDist_Eucl}) {
            double result = -7, nearA[3], nearB[3];
            Measures_entityCOS_CalcDist_box2box(&result, nearA, nearB, MeasFrame_World, type,
                                                &A.Env, &B.Env, 0, 0, nullptr, nullptr, "Trig");
            EXPECT_NEAR(result, 0, kEps) << c.what << " type " << type;
            result = -7;
            Measures_entityCOS_CalcDist_box2box(&result, nearA, nearB, MeasFrame_World, type,
                                                &B.Env, &A.Env, 0, 0, nullptr, nullptr, "Trig");
            EXPECT_NEAR(result, 0, kEps) << c.what << " swapped, type " << type;
        }
    }
}

TEST(MeasuresCartesian, TrackingSignsTheDisplacementForTheSide)
{
    // Fr0 x from A's corners (x 0 and 4) to B's: 10 to 18 m when B's rear is at 14 and it heads
    // along x; B turned round with its rear at 18 covers the same x, but its heading turns the
    // sign before the side is applied. "any" and "trailing" keep a positive displacement
    // positive (flags 1), a negative one only "any" makes positive (flags 0); the signed
    // smallest wins. Tracking does not take overlap for 0.
    struct Case {
        const char *what;
        double xB, yB, yawB;
        int state;
        double dist;
        int flag;
    } cases[] = {
        {"ahead, trailing", 14, 0, 0, MeasTrack_Trailing, 10, 1},
        {"ahead, any", 14, 0, 0, MeasTrack_Any, 10, 1},
        {"turned round, any", 18, 0, M_PI, MeasTrack_Any, 10, 0},
        {"turned round, trailing", 18, 0, M_PI, MeasTrack_Trailing, -18, 1},
        {"overlapping, trailing", 3, 0.5, 0, MeasTrack_Trailing, -1, 1},
    };
    for (const Case &c : cases) {
        Box A(4, 2, 1.5, 0, 0), B(4, 2, 1.5, c.xB, c.yB, c.yawB);
        double result = -7, nearA[3], nearB[3];
        int ind1 = 9, ind2 = 9;
        Measures_entityCOS_CalcDist_box2box(&result, nearA, nearB, MeasFrame_World, MeasDist_Long,
                                            &A.Env, &B.Env, 1, c.state, &ind1, &ind2, "Trig");
        EXPECT_NEAR(result, c.dist, kEps) << c.what;
        EXPECT_EQ(ind1, c.flag) << c.what;
        EXPECT_EQ(ind2, c.flag) << c.what;
        if (c.dist == 10) {
            EXPECT_NEAR(nearA[0], 4, kEps) << c.what;
            EXPECT_NEAR(nearB[0], 14, kEps) << c.what;
        }
    }
}

TEST(MeasuresCartesian, NothingToMeasureLeavesTheResult)
{
    Box A(4, 2, 1.5, 0, 0), B(4, 2, 1.5, 14, 0);
    double result = -7, nearA[3], nearB[3];
    Measures_entityCOS_CalcDist_box2box(&result, nearA, nearB, MeasFrame_World, 3, &A.Env, &B.Env,
                                        0, 0, nullptr, nullptr, "Trig");
    EXPECT_EQ(result, -7);
    tEnvelope empty{};
    Measures_entityCOS_CalcDist_box2box(&result, nearA, nearB, MeasFrame_World, MeasDist_Long,
                                        &A.Env, &empty, 0, 0, nullptr, nullptr, "Trig");
    EXPECT_EQ(result, -7);
    const double P[3] = {0, 0, 0};
    Measures_entityCOS_CalcDist_pnt2env(&result, nearA, nearB, MeasFrame_World, MeasDist_Eucl,
                                        nullptr, P, &empty);
    EXPECT_EQ(result, -7);
}
