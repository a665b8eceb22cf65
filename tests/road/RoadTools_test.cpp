// Road tools and the UTF-8 border: references, swaps, line operations, least squares against an
// independent fit, the tokeniser, the progress hook, and the UTF-8 layer on real files and
// environment variables.
#include "road/core/ROAD_U8.h"
#include "road/geometry/RoadPolynom.h"
#include "road/core/RoadTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

namespace {

TEST(RoadTools, ReferencesAndSwaps)
{
    const int in[] = {0, 1, 2, 3, 4, -1}, out[] = {1, 0, 3, 2, -1, -1};
    for (int i = 0; i < 6; i++) EXPECT_EQ(roadReverseLonRef(in[i]), out[i]);
    int a = 1, b = 2;
    roadInterchangeInt(&a, &b);
    EXPECT_EQ(a, 2);
    double x = 1.5, y = -3;
    EXPECT_EQ(roadInterchangeDbl(&x, &y), 1.5);
    EXPECT_EQ(x, -3);
    double p[3] = {1, 2, 3}, q[3] = {4, 5, 6};
    roadInterchangeDbl3D(p, q);
    EXPECT_EQ(p[2], 6);
    roadInterchangeDbl2D(p, q);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[2], 6);
    char s1[] = "a", s2[] = "b";
    char *ps = s1, *pt = s2;
    roadInterchangeStr(&ps, &pt);
    EXPECT_EQ(ps, s2);
    void *va = &a, *vb = &b;
    EXPECT_EQ(roadInterchangePtr(&va, &vb), &a);
    EXPECT_EQ(va, &b);
}

TEST(RoadTools, LineOperations)
{
    double a[2] = {1, 0}, b[2] = {0, 2};
    EXPECT_NEAR(roadGetVectorAngle(a, b), M_PI / 2, 1e-15);
    EXPECT_EQ(b[1], 1); // normalised in place
    double c[2] = {0, 2}, d[2] = {1, 0};
    EXPECT_NEAR(roadGetVectorAngle(c, d), -M_PI / 2, 1e-15);

    const double p1[2] = {0, 0}, p2[2] = {2, 0}, dx[2] = {1, 0};
    double params[2], pt[2];
    EXPECT_EQ(roadCalc2DLineISP(p1, dx, p2, dx, params, pt), 1); // the same line: the midpoint
    EXPECT_EQ(pt[0], 1);
    EXPECT_EQ(params[0], 1);
    EXPECT_EQ(params[1], -1);
    const double p3[2] = {0, 1};
    EXPECT_EQ(roadCalc2DLineISP(p1, dx, p3, dx, params, pt), -1);
    const double q[2] = {3, -1}, dq[2] = {0, 2};
    EXPECT_EQ(roadCalc2DLineISP(p1, dx, q, dq, params, pt), 0);
    EXPECT_EQ(pt[0], 3);
    EXPECT_EQ(pt[1], 0);
    EXPECT_EQ(params[0], 3);
    EXPECT_EQ(params[1], 0.5);

    const double seg[2] = {4, 0};
    EXPECT_EQ(roadCheckVectorIntersection(p1, seg, q, dq, params), 1);
    EXPECT_EQ(params[0], 0.75);
    const double shortSeg[2] = {2, 0};
    EXPECT_EQ(roadCheckVectorIntersection(p1, shortSeg, q, dq, params), 0);
    EXPECT_EQ(roadCheckVectorIntersection(p1, seg, p3, dx, params), 0); // parallel

    double dist = 99;
    const double lp[2] = {1, 1}, dir[2] = {2, 0}, point[2] = {5, 4};
    EXPECT_EQ(roadGetXYDistToLine(point, lp, dir, &dist), 0);
    EXPECT_EQ(dist, 1.5); // 3 m to the left, in units of |d| = 2
    const double tiny[2] = {1e-3, 1e-3}, tinyX[2] = {1e-3, 0};
    dist = 99;
    EXPECT_EQ(roadGetXYDistToLine(point, lp, tiny, &dist), 2);
    const double westPoint[2] = {-5, 4};
    EXPECT_EQ(roadGetXYDistToLine(westPoint, lp, tiny, &dist), 3);
    EXPECT_EQ(roadGetXYDistToLine(point, lp, tinyX, &dist), 4);
    EXPECT_EQ(dist, 99);
}

// Rows (1, t, t²) of noisy samples over [−1, 1]: the solver's answer is the least-squares
// parabola, which the orthogonal-polynomial fit of the polynomial toolbox finds on its own way.
// (Gauss-Seidel sweeps on the normal equations converge as fast as those are well conditioned;
// the junction plane fits that use it have rows (1, u, v) of comparable size.)
TEST(RoadTools, SuccessiveOverRelaxationFindsTheLeastSquaresSolution)
{
    const int m = 10;
    double A[3 * m], b[m], pts[3 * m];
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 0.05);
    for (int i = 0; i < m; i++) {
        const double t = -1 + 2.0 * i / (m - 1);
        A[3 * i] = 1, A[3 * i + 1] = t, A[3 * i + 2] = t * t;
        b[i] = 2 - t + 0.5 * t * t + noise(rng);
        pts[3 * i] = t, pts[3 * i + 1] = b[i], pts[3 * i + 2] = 0;
    }
    double fit[3];
    ASSERT_EQ(roadDiscretePolynomEstimation(2, m, pts, fit), 0);
    double x[3];
    const double residual = linSolveSORWithNoGuess(m, 3, A, b, x, 1.0);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(x[j], fit[j], 2e-5);
    double expected = 0;
    for (int i = 0; i < m; i++) {
        const double e = fit[0] + fit[1] * A[3 * i + 1] + fit[2] * A[3 * i + 2] - b[i];
        expected += e * e;
    }
    EXPECT_NEAR(residual, expected, 1e-8);

    // exact data from a start guess: reproduced with no residual
    for (int i = 0; i < m; i++) b[i] = 2 - A[3 * i + 1] + 0.5 * A[3 * i + 2];
    double y[3] = {1, 1, 1};
    EXPECT_NEAR(linSolveSOR(m, 3, A, b, y, 1.2), 0, 1e-12);
    EXPECT_NEAR(y[2], 0.5, 1e-6);
    for (int i = 0; i < m; i++) A[3 * i + 1] = 0; // a column of zeros
    EXPECT_EQ(linSolveSOR(m, 3, A, b, y, 1.0), -1);
}

TEST(RoadTools, Tokeniser)
{
    char text[] = ";;a;b";
    char *save = nullptr;
    char *tok = road_strtok_r(text, ";", &save);
    ASSERT_NE(tok, nullptr);
    EXPECT_STREQ(tok, "a");
    tok = road_strtok_r(nullptr, ";", &save);
    EXPECT_STREQ(tok, "b");
    EXPECT_EQ(save, nullptr); // the token ended the string
    EXPECT_EQ(road_strtok_r(nullptr, ";", &save), nullptr);
    char trailing[] = "x y  ";
    tok = road_strtok_r(trailing, " ", &save);
    EXPECT_STREQ(tok, "x");
    EXPECT_STREQ(road_strtok_r(nullptr, " ", &save), "y");
    EXPECT_EQ(road_strtok_r(nullptr, " ", &save), nullptr);
    EXPECT_EQ(save, nullptr);
    EXPECT_EQ(road_strspn("aab", "a"), 2);
    EXPECT_EQ(road_strspn("", "a"), 0);
    EXPECT_EQ(road_strspn(nullptr, "a"), 0);
}

int progressCalls;
double progressFraction;
int countingHook(const char *, double fraction)
{
    progressCalls++;
    progressFraction = fraction;
    return 1;
}

TEST(RoadTools, ProgressGoesToTheHook)
{
    const tRoadProgressFunc saved = RoadProgress;
    EXPECT_EQ(roadProgress(nullptr, 0, "quiet", 0.5), 0); // the default answers 0
    RoadProgress = countingHook;
    progressCalls = 0;
    EXPECT_EQ(roadProgress(nullptr, 0, "half", 0.5), 1);
    EXPECT_EQ(progressFraction, 0.5);
    roadProgressByTime(nullptr, "first", -1); // any time has passed
    EXPECT_EQ(progressCalls, 2);
    EXPECT_EQ(progressFraction, -1);
    EXPECT_EQ(roadProgressByTime(nullptr, "soon", 1e9), 0); // too soon
    EXPECT_EQ(progressCalls, 2);
    RoadProgress = saved;
    const double t0 = RoadGetSysTime();
    volatile double sink = 0;
    for (int i = 0; i < 20000000 && RoadGetSysTime() == t0; i++) sink = sink + i;
    EXPECT_GT(RoadGetSysTime(), t0); // processor time advances
}

TEST(RoadU8, CutsCopiesAndConversions)
{
    const char text[] = "a\xc3\xa4";
    EXPECT_EQ(ROAD_U8_fix_maxlen(text, -1, 2), 1); // would split ä
    EXPECT_EQ(ROAD_U8_fix_maxlen(text, 3, 3), 3);
    char buf[3];
    EXPECT_STREQ(ROAD_U8_maxcpy(buf, text, 3), "a");
    char *copy = ROAD_U8_maxcpy(nullptr, text, 8);
    EXPECT_STREQ(copy, text);
    std::free(copy);

    const char mixed[] = "Stra\xc3\x9f" "e \xe2\x82\xac \xf0\x9d\x84\x9e"; // ß, €, a clef
    const int units = ROAD_U8_MultiByteToWideChar_Size(mixed);
    EXPECT_EQ(units, 12); // the clef takes two units, the terminator one
    char16_t wide[16];
    EXPECT_EQ(ROAD_U8_MultiByteToWideChar(mixed, wide, 16), units);
    EXPECT_EQ(ROAD_U8_WideCharToMultiByte_Size(wide), int(sizeof mixed));
    char back[32];
    EXPECT_EQ(ROAD_U8_WideCharToMultiByte(wide, back, 32), int(sizeof mixed));
    EXPECT_STREQ(back, mixed);
    EXPECT_EQ(ROAD_U8_MultiByteToWideChar("\xff", wide, 16), 0);

    char *local = ROAD_U8_to_local(mixed, nullptr, 0, 1);
    EXPECT_STREQ(local, mixed); // the local code page is UTF-8
    std::free(local);
    EXPECT_EQ(ROAD_U8_to_local("\xc3", nullptr, 0, 1), nullptr); // forced: not UTF-8
    char small[4];
    EXPECT_EQ(ROAD_U8_from_local(mixed, small, 4, 0), nullptr);
}

TEST(RoadU8, FilesAndEnvironment)
{
    char path[] = "/tmp/roadU8_\xc3\xa4_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(ROAD_U8_access(path, 0), 0);
    FILE *f = ROAD_U8_fopen(path, "w");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
    unlink(path);
    EXPECT_EQ(ROAD_U8_access(path, 0), -1);
    EXPECT_EQ(ROAD_U8_access(nullptr, 0), -1);
    EXPECT_EQ(ROAD_U8_fopen(path, "r"), nullptr);

    const char *name = "ROAD_U8_TEST_VALUE";
    ASSERT_EQ(getenv(name), nullptr);
    setenv(name, "\xc3\xa4", 1);
    EXPECT_STREQ(ROAD_U8_getenv(name), "\xc3\xa4");
    setenv(name, std::string(2047, 'v').c_str(), 1);
    EXPECT_NE(ROAD_U8_getenv(name), nullptr);
    setenv(name, std::string(2048, 'v').c_str(), 1); // 2049 bytes with the terminator
    EXPECT_EQ(ROAD_U8_getenv(name), nullptr);
    unsetenv(name);
    EXPECT_EQ(ROAD_U8_getenv(name), nullptr);
}

} // namespace
