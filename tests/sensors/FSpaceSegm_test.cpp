// Segmented field of view: the segment grid of known apertures, the culling of spheres and
// faces, and the nearest point of a face per segment, checked against closed forms and against
// a dense sampling of the face.
#include "sensors/FSpaceSegm.h"

#include "core/num/Vec3.h"
#include "core/rt/Log.h"
#include "driver/env/TrafficObj.h"

#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double Deg = 0.017453292519943295;

std::vector<std::string> Warnings, Errors;

int hook(int, const char *text, int kind)
{
    if (kind == LogKind_Warn) Warnings.push_back(text);
    if (kind == LogKind_Err) Errors.push_back(text);
    return 1;
}

using vec3::dot;

// A face with origin O, axis u over 0 .. L, axis v over -W .. W and normal u x v, corners as
// the traffic objects' envelopes give them.
tEnvelopeArea makeFace(const double O[3], const double u[3], double L, const double v[3], double W)
{
    tEnvelopeArea f{};
    for (int k = 0; k < 3; k++) {
        f.P[k] = O[k];
        f.D1[k] = u[k];
        f.D2[k] = v[k];
    }
    f.Normal[0] = u[1] * v[2] - u[2] * v[1];
    f.Normal[1] = u[2] * v[0] - u[0] * v[2];
    f.Normal[2] = u[0] * v[1] - u[1] * v[0];
    f.Extent = L;
    f.HalfExtent = W;
    for (int k = 0; k < 3; k++) {
        f.K[0][k] = O[k] + L * u[k] + W * v[k];
        f.K[1][k] = O[k] + W * v[k];
        f.K[2][k] = O[k] - W * v[k];
        f.K[3][k] = O[k] + L * u[k] - W * v[k];
    }
    return f;
}

// A face in the plane x = x0 facing a sensor at the origin: y from y0 to y1, z from z0 to z1.
tEnvelopeArea frontFace(double x0, double y0, double y1, double z0, double z1)
{
    const double O[3] = {x0, y0, 0.5 * (z0 + z1)}, u[3] = {0, 1, 0}, v[3] = {0, 0, -1};
    return makeFace(O, u, y1 - y0, v, 0.5 * (z1 - z0));
}

class FSpaceSegm : public ::testing::Test {
  protected:
    tFSpaceSegmSens S{};
    double Range = 150;

    void SetUp() override
    {
        Warnings.clear();
        Errors.clear();
        LogOutputHook = hook;
    }
    void TearDown() override
    {
        FSpaceSensor_DeleteSegmSens(&S);
        LogOutputHook = nullptr;
        EXPECT_TRUE(Errors.empty()) << Errors.front();
    }

    void build(double Hdeg, int nHor, double Vdeg, int nVer, double wDeg = 30)
    {
        const double angles[3] = {0, 0, 0};
        ASSERT_EQ(FSpaceSensor_AllocAndPrepSegmSens(&S, Hdeg * Deg, wDeg * Deg, Vdeg * Deg, angles,
                                                    &nHor, nVer, 1, "FSpaceSensor 0"),
                  0);
    }
    void resetSegments()
    {
        for (int i = 0; i < S.nSegm; i++) {
            S.Segm[i].ObjId = -1;
            S.Segm[i].dsq = Range * Range;
            for (double &x : S.Segm[i].Pnt) x = 0;
        }
    }
    // Culling, then the search; the culling's answer.
    int search(const tEnvelopeArea &f, tFSpaceObsArea &a, int id = 7)
    {
        a = {};
        a.ObjId = id;
        a.Area = &f;
        const int out = FSpaceSensor_CheckIfEdgesOutsideSensor(&S, &a, Range);
        if (out == 0) FSpaceSensor_FindNearestPoint(&S, &a);
        return out;
    }
    // Per segment the least distance of a sample of the face inside it (-1 none), samples
    // step apart over the face.
    std::vector<double> sampledNearest(const tEnvelopeArea &f, double step) const
    {
        std::vector<double> best(S.nSegm, -1);
        for (double s = 0; s <= f.Extent; s += step)
            for (double t = -f.HalfExtent; t <= f.HalfExtent; t += step) {
                double X[3];
                for (int k = 0; k < 3; k++) X[k] = f.P[k] + s * f.D1[k] + t * f.D2[k];
                const int i = segmentOf(X);
                if (i < 0) continue;
                const double d = std::sqrt(dot(X, X));
                if (best[i] < 0 || d < best[i]) best[i] = d;
            }
        return best;
    }
    // Segment i's result against the sampling: as near as the nearest sample or nearer by at
    // most the sampling's resolution, on the face and on segment i's closed cone. The number
    // of segments the face covers.
    int expectSampled(const tEnvelopeArea &f, double step)
    {
        const std::vector<double> best = sampledNearest(f, step);
        int covered = 0;
        for (int i = 0; i < S.nSegm; i++) {
            const tFSpaceSegmWork &w = S.Segm[i];
            EXPECT_LE(w.nPnts, int(FSpaceSegm_MaxCrossings));
            if (best[i] < 0) continue;
            covered++;
            EXPECT_EQ(w.ObjId, 7) << "segment " << i;
            if (w.ObjId != 7) continue;
            const double d = std::sqrt(w.dsq);
            EXPECT_LE(d, best[i] + 1e-9) << "segment " << i;
            EXPECT_GE(d, best[i] - 1.5 * step) << "segment " << i;
            EXPECT_EQ(CheckPntOutsideSegm(&f, w.Pnt), 0) << "segment " << i;
            const int r = i / S.nHor, c = i % S.nHor;
            const double tol = 1e-9 * d;
            EXPECT_LE(dot(w.Pnt, S.VertPlanes[c].n_0), tol) << "segment " << i;
            EXPECT_GE(dot(w.Pnt, S.VertPlanes[c + 1].n_0), -tol) << "segment " << i;
            EXPECT_LE(dot(w.Pnt, S.HorPlanes[r * S.nHor + c].n_0), tol) << "segment " << i;
            EXPECT_GE(dot(w.Pnt, S.HorPlanes[(r + 1) * S.nHor + c].n_0), -tol) << "segment " << i;
        }
        return covered;
    }
    // The segment holding the direction X (relative to the sensor), -1 none.
    int segmentOf(const double X[3]) const
    {
        for (int j = 0; j < S.nHor; j++)
            if (dot(X, S.VertPlanes[j].n_0) < 0 && dot(X, S.VertPlanes[j + 1].n_0) > 0) {
                const int r = FindPntBtwHorAreas(&S, X, j);
                return r < 0 ? -1 : r * S.nHor + j;
            }
        return -1;
    }
};

// ---- the model ----

TEST_F(FSpaceSegm, GridOfKnownAperturesHasItsPlanesAndCorners)
{
    build(60, 2, 10, 1);
    ASSERT_EQ(S.nHor, 2);
    EXPECT_EQ(S.nSegm, 2);
    EXPECT_EQ(S.nCrn, 6);
    EXPECT_EQ(S.nVertPlanes, 3);
    EXPECT_EQ(S.nHorPlanes, 4);
    // column boundaries at +30, 0, -30 deg
    for (int j = 0; j < 3; j++) {
        const double az = (30 - 30 * j) * Deg;
        EXPECT_NEAR(S.VertPlanes[j].n_s[0], -std::sin(az), 1e-15);
        EXPECT_NEAR(S.VertPlanes[j].n_s[1], std::cos(az), 1e-15);
        EXPECT_EQ(S.VertPlanes[j].n_s[2], 0);
    }
    // corners at elevation e = V - atan(tan(V/2) / cos(h/2)), h = 30 deg, row 0 upwards
    const double e = 10 * Deg - std::atan(std::tan(5 * Deg) / std::cos(15 * Deg));
    const tFSpaceSegmCrn &ul = S.Crn[0], &lr = S.Crn[S.nCrnHor + 2];
    EXPECT_NEAR(ul.Dir_s[0], std::cos(e) * std::cos(30 * Deg), 1e-15);
    EXPECT_NEAR(ul.Dir_s[1], std::cos(e) * std::sin(30 * Deg), 1e-15);
    EXPECT_NEAR(ul.Dir_s[2], std::sin(e), 1e-15);
    EXPECT_NEAR(lr.Dir_s[1], -std::cos(e) * std::sin(30 * Deg), 1e-15);
    EXPECT_NEAR(lr.Dir_s[2], -std::sin(e), 1e-15);
    // the upper boundary of a column passes through its two corners, normal upwards; at the
    // column's middle it lies at elevation V/2 within the rise the corners are lowered by
    for (int j = 0; j < 2; j++) {
        const double *n = S.HorPlanes[j].n_s;
        EXPECT_NEAR(dot(n, S.Crn[j].Dir_s), 0, 1e-15);
        EXPECT_NEAR(dot(n, S.Crn[j + 1].Dir_s), 0, 1e-15);
        EXPECT_GT(n[2], 0);
        EXPECT_GT(S.HorPlanes[2 + j].n_s[2], 0);
    }
    // segment corners: lower left, lower right, upper right, upper left
    EXPECT_EQ(S.Segm[1].Crn[0], &S.Crn[S.nCrnHor + 1]);
    EXPECT_EQ(S.Segm[1].Crn[2], &S.Crn[2]);
    EXPECT_TRUE(Warnings.empty());
}

TEST_F(FSpaceSegm, TooWideSegmentsAreSplitWithAWarning)
{
    const double angles[3] = {0, 0, 0};
    int nHor = 2;
    ASSERT_EQ(FSpaceSensor_AllocAndPrepSegmSens(&S, 120 * Deg, 30 * Deg, 10 * Deg, angles, &nHor, 1,
                                                1, "FSpaceSensor 0"),
              0);
    EXPECT_EQ(nHor, 4);
    EXPECT_EQ(S.nHor, 4);
    for (int j = 0; j <= 4; j++)
        EXPECT_NEAR(std::atan2(S.Crn[j].Dir_s[1], S.Crn[j].Dir_s[0]), (60 - 30 * j) * Deg, 1e-12);
    ASSERT_EQ(Warnings.size(), 1u);
    EXPECT_EQ(Warnings[0], "FSpaceSensor 0: maximum horizontal segment angle is set to 30, number "
                           "of horizontal segments corrected to 4");
    // without warnings the correction is silent; a rebuild with more segments grows the arrays
    nHor = 3;
    ASSERT_EQ(FSpaceSensor_AllocAndPrepSegmSens(&S, 120 * Deg, 10 * Deg, 10 * Deg, angles, &nHor, 5,
                                                0, "FSpaceSensor 0"),
              0);
    EXPECT_EQ(nHor, 12);
    EXPECT_EQ(S.nSegm, 60);
    EXPECT_EQ(Warnings.size(), 1u);
}

TEST_F(FSpaceSegm, MountingRotationTurnsTheModelIntoFr0)
{
    const double angles[3] = {0, 0, 90 * Deg}; // looking to the left
    int nHor = 2;
    ASSERT_EQ(FSpaceSensor_AllocAndPrepSegmSens(&S, 60 * Deg, 30 * Deg, 10 * Deg, angles, &nHor, 1,
                                                0, "x"),
              0);
    EXPECT_NEAR(S.TrMount[0][1], -1, 1e-15);
    EXPECT_NEAR(S.TrMount[1][0], 1, 1e-15);
    // a sensor 2 m ahead on a frame turned by 90 deg the other way: it looks along x again
    const double Rf[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            S.TrFrame[i][j] = Rf[i][j];
            double m = 0;
            for (int k = 0; k < 3; k++) m += Rf[i][k] * S.TrSens[k][j];
            S.TrFr0[i][j] = m;
        }
    S.SensPos_0[0] = 2;
    FSpaceSensor_CalcSegmInFr0(&S);
    const tFSpaceSegmCrn &mid = S.Crn[1];
    EXPECT_NEAR(mid.Dir_0[0], mid.Dir_s[0], 1e-15);
    EXPECT_NEAR(mid.Dir_0[1], mid.Dir_s[1], 1e-15);
    EXPECT_NEAR(S.VertPlanes[0].n_0[0], -0.5, 1e-15);
    const double ahead[3] = {10, 0, 0}, left[3] = {0, 10, 0};
    EXPECT_EQ(FSpaceSensor_CheckIfOutsideSensor(&S, ahead, 0), 0);
    EXPECT_EQ(FSpaceSensor_CheckIfOutsideSensor(&S, left, 0), 1);
}

TEST_F(FSpaceSegm, ModelWithoutSegmentsSeesNothing)
{
    const double X[3] = {10, 0, 0};
    EXPECT_EQ(FSpaceSensor_CheckIfOutsideSensor(&S, X, 1), 1);
    const tEnvelopeArea f = frontFace(10, -1, 1, -0.5, 0.5);
    tFSpaceObsArea a{};
    a.Area = &f;
    EXPECT_EQ(FSpaceSensor_CheckIfEdgesOutsideSensor(&S, &a, Range), 1);
    EXPECT_EQ(a.N[0], 10); // the face's nearest point all the same
    EXPECT_EQ(FSpaceSensor_FindNearestPoint(&S, &a), 0);
    const double angles[3] = {0, 0, 0};
    int nHor = 0;
    EXPECT_EQ(FSpaceSensor_AllocAndPrepSegmSens(&S, 1, 1, 1, angles, &nHor, 1, 0, "x"), -1);
    EXPECT_EQ(FSpaceSensor_DeleteSegmSens(&S), 0);
}

// ---- culling ----

TEST_F(FSpaceSegm, PointAtHalfTheApertureIsInsideJustBeyondOutside)
{
    build(60, 2, 10, 1);
    const double e = 10 * Deg - std::atan(std::tan(5 * Deg) / std::cos(15 * Deg));
    // elevation of the upper boundary in the middle of column 0 (azimuth 15 deg)
    const double elMid = std::atan(std::tan(e) / std::cos(15 * Deg));
    struct Case {
        double az, el; // [rad], elevation upwards
        int outside;
    } cases[] = {
        {30 * Deg, 0, 0},
        {30 * Deg + 1e-9, 0, 1},
        {-30 * Deg, 0, 0},
        {-30 * Deg - 1e-9, 0, 1},
        {15 * Deg, elMid - 1e-9, 0},
        {15 * Deg, elMid + 1e-9, 1},
        {15 * Deg, -elMid + 1e-9, 0},
        {15 * Deg, -elMid - 1e-9, 1},
        {180 * Deg, 0, 1},
    };
    for (const Case &c : cases) {
        const double X[3] = {100 * std::cos(c.el) * std::cos(c.az),
                             100 * std::cos(c.el) * std::sin(c.az), 100 * std::sin(c.el)};
        EXPECT_EQ(FSpaceSensor_CheckIfOutsideSensor(&S, X, 0), c.outside)
            << c.az / Deg << " " << c.el / Deg;
    }
}

TEST_F(FSpaceSegm, SphereAtRangeIsCulledOnlyWhollyOutside)
{
    build(60, 2, 10, 1);
    // at 150 m beyond the left boundary (azimuth 30 deg): the distance from the plane decides
    const double r = 2;
    const double az = 30 * Deg;
    const double n[3] = {-std::sin(az), std::cos(az), 0}; // outward normal of the left plane
    const double B[3] = {150 * std::cos(az), 150 * std::sin(az), 0};
    for (double off : {1.9, 2.1}) {
        const double S0[3] = {B[0] + off * n[0], B[1] + off * n[1], 0};
        EXPECT_EQ(FSpaceSensor_CheckIfOutsideSensor(&S, S0, r), off > r ? 1 : 0) << off;
    }
    // straight ahead 150 m, above and below: the upper and lower boundaries
    const double e = 10 * Deg - std::atan(std::tan(5 * Deg) / std::cos(15 * Deg));
    const double zTop = 150 * std::tan(e); // both columns' boundaries meet at azimuth 0
    const double nz = std::cos(e);         // z component of their normals there
    for (double dz : {r / nz - 0.01, r / nz + 0.01}) {
        const double up[3] = {150, 0, zTop + dz}, down[3] = {150, 0, -zTop - dz};
        const int expect = dz > r / nz ? 1 : 0;
        EXPECT_EQ(FSpaceSensor_CheckIfOutsideSensor(&S, up, r), expect) << dz;
        EXPECT_EQ(FSpaceSensor_CheckIfOutsideSensor(&S, down, r), expect) << dz;
    }
    const double behind[3] = {-150, 0, 0};
    EXPECT_EQ(FSpaceSensor_CheckIfOutsideSensor(&S, behind, r), 1);
}

TEST_F(FSpaceSegm, FaceBorderTolerance)
{
    const tEnvelopeArea f = frontFace(10, -1, 1, -0.5, 0.5); // u along y from y = -1, L = 2
    struct Case {
        double a; // along u from the origin
        int outside;
    } cases[] = {{2 + 5e-11, 0}, {2 + 2e-10, 1}, {-5e-11, 0}, {-2e-10, 1}, {1, 0}};
    for (const Case &c : cases) {
        const double X[3] = {10, -1 + c.a, 0};
        EXPECT_EQ(CheckPntOutsideSegm(&f, X), c.outside) << c.a;
    }
    const double X[3] = {10, 0, 0.5 + 2e-10};
    EXPECT_EQ(CheckPntOutsideSegm(&f, X), 1);
}

TEST_F(FSpaceSegm, NearestPointOfAFaceByClamping)
{
    build(60, 3, 20, 1, 30);
    struct Case {
        tEnvelopeArea f;
        double N[3];
        int clamped;
    } cases[] = {
        {frontFace(10, -2, 3, -0.5, 0.5), {10, 0, 0}, 0},       // perpendicular foot
        {frontFace(10, 2, 3, 0.2, 0.6), {10, 2, 0.2}, 1},       // corner
        {frontFace(10, 2, 3, -0.5, 0.5), {10, 2, 0}, 1},        // clamped on one edge
        {frontFace(10, -3, -2, -0.5, -0.2), {10, -2, -0.2}, 1}, // the other corner
    };
    for (const Case &c : cases) {
        tFSpaceObsArea a{};
        a.Area = &c.f;
        ASSERT_EQ(FSpaceSensor_CheckIfEdgesOutsideSensor(&S, &a, Range), 0);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(a.N[k], c.N[k], 1e-14);
        EXPECT_EQ(a.Clamped, c.clamped);
        EXPECT_DOUBLE_EQ(a.d, -10); // facing the sensor
        EXPECT_DOUBLE_EQ(a.Q_s[1][0], 10);
    }
}

TEST_F(FSpaceSegm, FacesBehindBesidesAndBeyondAreCulled)
{
    build(60, 2, 10, 1);
    const double Ob[3] = {-10, -1, 0}, ub[3] = {0, 1, 0}, vb[3] = {0, 0, 1};
    const tEnvelopeArea behind = makeFace(Ob, ub, 2, vb, 0.5);
    const tEnvelopeArea left = frontFace(10, 6, 8, -0.5, 0.5); // azimuth 31 .. 39 deg
    const tEnvelopeArea right = frontFace(10, -8, -6, -0.5, 0.5);
    const tEnvelopeArea above = frontFace(10, -1, 1, 3, 4); // elevation above 16 deg
    const tEnvelopeArea below = frontFace(10, -1, 1, -4, -3);
    const tEnvelopeArea far = frontFace(151, -1, 1, -0.5, 0.5);
    const tEnvelopeArea inView = frontFace(10, -1, 1, -0.5, 0.5);
    for (const tEnvelopeArea *f : {&behind, &left, &right, &above, &below, &far}) {
        tFSpaceObsArea a{};
        a.Area = f;
        EXPECT_EQ(FSpaceSensor_CheckIfEdgesOutsideSensor(&S, &a, Range), 1) << f->P[1];
    }
    tFSpaceObsArea a{};
    a.Area = &inView;
    EXPECT_EQ(FSpaceSensor_CheckIfEdgesOutsideSensor(&S, &a, Range), 0);
    // a face at exactly the range is used, a hair beyond is not
    const tEnvelopeArea atRange = frontFace(150, -1, 1, -0.5, 0.5);
    a.Area = &atRange;
    EXPECT_EQ(FSpaceSensor_CheckIfEdgesOutsideSensor(&S, &a, 150), 0);
    EXPECT_EQ(FSpaceSensor_CheckIfEdgesOutsideSensor(&S, &a, 150 - 1e-9), 1);
}

// ---- nearest point per segment ----

TEST_F(FSpaceSegm, FaceStraddlingSegmentsGivesEachItsOwnNearestPoint)
{
    build(60, 3, 20, 1); // column boundaries at azimuth 30, 10, -10, -30 deg
    resetSegments();
    const tEnvelopeArea f = frontFace(10, -3, 2.5, -0.5, 0.5);
    tFSpaceObsArea a;
    ASSERT_EQ(search(f, a, 7), 0);
    const double yb = 10 * std::tan(10 * Deg);
    // middle column: the perpendicular foot; the outer ones: where the face enters them
    const double expect[3][3] = {{10, yb, 0}, {10, 0, 0}, {10, -yb, 0}};
    for (int c = 0; c < 3; c++) {
        const tFSpaceSegmWork &w = S.Segm[c];
        EXPECT_EQ(w.ObjId, 7) << c;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(w.Pnt[k], expect[c][k], 1e-12) << c;
        EXPECT_NEAR(w.dsq, 100 + expect[c][1] * expect[c][1], 1e-10) << c;
    }
    // a farther face of another object changes nothing; a nearer one in one column takes it
    const tEnvelopeArea farther = frontFace(20, -1, 1, -0.5, 0.5);
    ASSERT_EQ(search(farther, a, 8), 0);
    EXPECT_EQ(FSpaceSensor_FindNearestPoint(&S, &a), 0);
    EXPECT_EQ(S.Segm[1].ObjId, 7);
    const tEnvelopeArea nearer = frontFace(5, -0.5, 0.5, -0.5, 0.5);
    ASSERT_EQ(search(nearer, a, 9), 0);
    EXPECT_EQ(S.Segm[0].ObjId, 7);
    EXPECT_EQ(S.Segm[1].ObjId, 9);
    EXPECT_DOUBLE_EQ(S.Segm[1].dsq, 25);
    EXPECT_EQ(S.Segm[2].ObjId, 7);
}

// The same by a sensor turned to the left and moved: its segments follow it into Fr0.
TEST_F(FSpaceSegm, TurnedAndMovedSensorFindsTheSamePoints)
{
    const double angles[3] = {0, 0, 90 * Deg};
    int nHor = 3;
    ASSERT_EQ(FSpaceSensor_AllocAndPrepSegmSens(&S, 60 * Deg, 30 * Deg, 20 * Deg, angles, &nHor, 1,
                                                0, "x"),
              0);
    const double p[3] = {2, 1, 0.5};
    for (int k = 0; k < 3; k++) S.SensPos_0[k] = p[k];
    FSpaceSensor_CalcSegmInFr0(&S);
    resetSegments();
    const double O[3] = {5, 11, 0.5}, u[3] = {-1, 0, 0}, v[3] = {0, 0, -1};
    const tEnvelopeArea f = makeFace(O, u, 6, v, 0.5); // x from 5 down to -1 at y = 11
    tFSpaceObsArea a;
    ASSERT_EQ(search(f, a), 0);
    const double yb = 10 * std::tan(10 * Deg);
    // the sensor's left is -x of Fr0
    const double expect[3][3] = {{2 - yb, 11, 0.5}, {2, 11, 0.5}, {2 + yb, 11, 0.5}};
    for (int c = 0; c < 3; c++) {
        ASSERT_EQ(S.Segm[c].ObjId, 7) << c;
        for (int k = 0; k < 3; k++) EXPECT_NEAR(S.Segm[c].Pnt[k], expect[c][k], 1e-12) << c;
    }
}

TEST_F(FSpaceSegm, FaceInOneSegmentGivesItsCornerOrClampedPoint)
{
    build(60, 3, 20, 1);
    struct Case {
        tEnvelopeArea f;
        double P[3];
    } cases[] = {
        {frontFace(10, 2, 3, 0.2, 0.6), {10, 2, 0.2}}, // corner nearest
        {frontFace(10, 2, 3, -0.5, 0.5), {10, 2, 0}},  // on its near edge
    };
    for (const Case &c : cases) {
        resetSegments();
        tFSpaceObsArea a;
        ASSERT_EQ(search(c.f, a), 0);
        EXPECT_EQ(S.Segm[1].ObjId, -1);
        EXPECT_EQ(S.Segm[2].ObjId, -1);
        ASSERT_EQ(S.Segm[0].ObjId, 7);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(S.Segm[0].Pnt[k], c.P[k], 1e-12);
    }
}

TEST_F(FSpaceSegm, FaceCoveringWholeSegmentsGivesTheBorderOfTheCoveredPatch)
{
    build(60, 3, 20, 3); // rows: elevation boundaries at +e, +e/3, -e/3, -e
    resetSegments();
    const tEnvelopeArea f = frontFace(10, -20, 20, -20, 20);
    tFSpaceObsArea a;
    ASSERT_EQ(search(f, a), 0);
    const double e = 20 * Deg - std::atan(std::tan(10 * Deg) / std::cos(10 * Deg));
    // upper middle segment: its lower boundary meets the face in the line through the hits of
    // the corners at azimuth +-10 deg and elevation e/3, z = 10 tan(e/3) / cos(10 deg): the
    // nearest point is that line's middle, no corner of the patch
    const double z1 = 10 * std::tan(e / 3) / std::cos(10 * Deg);
    const tFSpaceSegmWork &um = S.Segm[1];
    ASSERT_EQ(um.ObjId, 7);
    EXPECT_NEAR(um.Pnt[0], 10, 1e-12);
    EXPECT_NEAR(um.Pnt[1], 0, 1e-12);
    EXPECT_NEAR(um.Pnt[2], z1, 1e-12);
    // by symmetry the lower middle segment mirrors it, the middle one has the foot
    EXPECT_NEAR(S.Segm[7].Pnt[2], -z1, 1e-12);
    EXPECT_NEAR(S.Segm[4].dsq, 100, 1e-12);
    // an upper corner segment: the hit of its lower right grid corner (azimuth 10 deg,
    // elevation e/3), where its two near sides meet
    const double c = 10 * std::tan(10 * Deg);
    EXPECT_NEAR(S.Segm[0].Pnt[1], c, 1e-12);
    EXPECT_NEAR(S.Segm[0].Pnt[2], z1, 1e-12);
    for (int i = 0; i < 9; i++) EXPECT_EQ(S.Segm[i].ObjId, 7) << i;
}

// A face across the whole field of view, turned in its plane and tilted, crosses many column
// and row boundaries: every segment it covers gets the nearest point that a dense sampling of
// the face finds in it, and no segment's crossings run past their list.
TEST_F(FSpaceSegm, FaceAcrossManySegmentBoundaries)
{
    build(120, 12, 30, 6, 10);
    ASSERT_EQ(S.nHor, 12);
    Range = 100;
    resetSegments();
    const double nn[3] = {-1, 0.3, 0.2};
    const double ln = std::sqrt(dot(nn, nn));
    const double n[3] = {nn[0] / ln, nn[1] / ln, nn[2] / ln};
    // in-plane axes: horizontal u0, v0 = n x u0, both turned by 20 deg about n
    const double hz = std::hypot(n[0], n[1]);
    const double u0[3] = {-n[1] / hz, n[0] / hz, 0};
    const double v0[3] = {n[1] * u0[2] - n[2] * u0[1], n[2] * u0[0] - n[0] * u0[2],
                          n[0] * u0[1] - n[1] * u0[0]};
    const double ca = std::cos(20 * Deg), sa = std::sin(20 * Deg);
    double u[3], v[3];
    for (int k = 0; k < 3; k++) u[k] = ca * u0[k] + sa * v0[k];
    v[0] = n[1] * u[2] - n[2] * u[1];
    v[1] = n[2] * u[0] - n[0] * u[2];
    v[2] = n[0] * u[1] - n[1] * u[0];
    const double C[3] = {10, -1, 0.8}, L = 30, W = 2.5;
    double O[3];
    for (int k = 0; k < 3; k++) O[k] = C[k] - 0.5 * L * u[k];
    const tEnvelopeArea f = makeFace(O, u, L, v, W);
    EXPECT_NEAR(dot(f.Normal, n), 1, 1e-12);

    tFSpaceObsArea a;
    TestAllocs = 0;
    TestCountAllocs = true;
    const int out = search(f, a);
    TestCountAllocs = false;
    ASSERT_EQ(out, 0);
    EXPECT_EQ(TestAllocs, 0); // the search runs in the sensors' cycle
    EXPECT_GT(expectSampled(f, 0.01), 30);
}

// A face across the whole width ends outside the field of view on both sides, where its edges
// lie in the rows next to the horizon; towards the middle they rise and fall into the rows
// beyond: the segments there are searched too, above as below.
TEST_F(FSpaceSegm, WideFaceBendsIntoTheRowsAboveAndBelowItsEnds)
{
    build(120, 12, 30, 6, 10);
    resetSegments();
    const tEnvelopeArea f = frontFace(10, -30, 30, -1.2, 1.2);
    tFSpaceObsArea a;
    ASSERT_EQ(search(f, a), 0);
    EXPECT_GT(expectSampled(f, 0.01), 24); // more than the two rows at the horizon
    for (int c = 4; c < 8; c++) {
        EXPECT_EQ(S.Segm[1 * 12 + c].ObjId, 7) << c;
        EXPECT_EQ(S.Segm[4 * 12 + c].ObjId, 7) << c;
    }
}

// A face turned in a segment and slightly larger than it cuts off the segment's four corners:
// its edges cross the segment's boundaries eight times, every crossing a corner of the patch.
TEST_F(FSpaceSegm, FaceCuttingTheCornersOfASegmentGivesEightCrossings)
{
    build(60, 4, 20, 2); // segment 1: azimuth 0 .. 15 deg, elevation 0 .. e upwards
    resetSegments();
    const double e = 20 * Deg - std::atan(std::tan(10 * Deg) / std::cos(7.5 * Deg));
    const double y1 = 10 * std::tan(15 * Deg);
    const double zl = 10 * std::tan(e), zr = zl / std::cos(15 * Deg); // upper corners' heights
    const double C[3] = {10, 0.5 * y1, 0.25 * (zl + zr)};
    const double L = 1.05 * y1, W = 0.525 * 0.5 * (zl + zr), th = 20 * Deg;
    const double u[3] = {0, std::cos(th), std::sin(th)}, v[3] = {0, std::sin(th), -std::cos(th)};
    double O[3];
    for (int k = 0; k < 3; k++) O[k] = C[k] - 0.5 * L * u[k];
    const tEnvelopeArea f = makeFace(O, u, L, v, W);
    tFSpaceObsArea a;
    ASSERT_EQ(search(f, a), 0);
    EXPECT_EQ(S.Segm[1].nPnts, 8);
    EXPECT_GE(expectSampled(f, 0.002), 4);
}

} // namespace
