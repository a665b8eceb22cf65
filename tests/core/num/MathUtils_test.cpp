// Tests of the numeric helpers against their closed forms (series, saturation curve, Cardan
// angles of known rotations, Hermite cubic, noise variance), the decay and search functions on
// tables of cases, the global-coordinate conversions without a road, and a guard that the
// per-cycle functions of the numeric modules neither allocate nor log.
#include "core/num/MathUtils.h"

#include "core/num/Bdy.h"
#include "core/num/ObjectId.h"
#include "core/num/PID.h"
#include "core/num/Solver.h"
#include "core/rt/Log.h"
#include "tests/common/AllocCount_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

// Allocations are counted by the tests' shared operator new (AllocCount_TestUtil.h).

namespace {

// Rotation matrix Rz(psi) Ry(theta) Rx(phi); its columns are the frame's basis vectors.
void frameOf(double phi, double theta, double psi, double e1[3], double e2[3], double e3[3])
{
    const double cf = cos(phi), sf = sin(phi), ct = cos(theta), st = sin(theta), cp = cos(psi),
                 sp = sin(psi);
    const double R[3][3] = {{cp * ct, cp * st * sf - sp * cf, cp * st * cf + sp * sf},
                            {sp * ct, sp * st * sf + cp * cf, sp * st * cf - cp * sf},
                            {-st, ct * sf, ct * cf}};
    for (int i = 0; i < 3; i++) {
        e1[i] = R[i][0];
        e2[i] = R[i][1];
        e3[i] = R[i][2];
    }
}

int Logged = 0;
int countHook(int, const char *, int)
{
    Logged++;
    return 1;
}

void quadSys(const double *x, double *f, void *)
{
    f[0] = x[0] * x[0] + x[1] * x[1] - 4;
    f[1] = x[0] - x[1];
}

struct NewtonArg {
    double x;
};
double nf(void *u)
{
    return ((NewtonArg *)u)->x * ((NewtonArg *)u)->x - 2;
}
double ndf(void *u)
{
    return 2 * ((NewtonArg *)u)->x;
}

} // namespace

TEST(MathUtils, SmallAngleSeries)
{
    double s, c;
    M_SINCOS_SIMP(0.5, &s, &c);
    EXPECT_DOUBLE_EQ(s, 0.5 - 0.1667 * 0.125 + 0.0083 * 0.03125);
    EXPECT_DOUBLE_EQ(c, 1 - 0.5 * 0.25 + 0.0417 * 0.0625);
    M_SINCOS_SIMP(-0.5, &s, &c);
    EXPECT_DOUBLE_EQ(s, -(0.5 - 0.1667 * 0.125 + 0.0083 * 0.03125));
    M_SINCOS_SIMP(1e-9, &s, &c);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(c, 1);
    // Close to the true functions for small angles.
    M_SINCOS_SIMP(0.1, &s, &c);
    EXPECT_NEAR(s, sin(0.1), 1e-5);
    EXPECT_NEAR(c, cos(0.1), 1e-5);
}

TEST(MathUtils, PseudoTanHCurve)
{
    tPseudoTanH p;
    Init_PseudoTanH(&p, 2, 1);
    EXPECT_EQ(p.w, 1);
    EXPECT_EQ(p.c0, 1);
    const double cases[][2] = {{0.5, 0.75}, {-0.5, -0.75}, {3, 1}, {-3, -1}, {0, 0}, {1, 1}};
    for (auto &c : cases) {
        EXPECT_EQ(Calc_PseudoTanH(&p, c[0]), 0);
        EXPECT_DOUBLE_EQ(p.y, c[1]) << c[0];
        EXPECT_EQ(p.x, c[0]);
    }
    // Slope at 0 is the given slope; the limit is reached with zero slope.
    Init_PseudoTanH(&p, 3, 2);
    const double h = 1e-6;
    Calc_PseudoTanH(&p, h);
    EXPECT_NEAR(p.y / h, 3, 1e-5);
    Calc_PseudoTanH(&p, p.w - h);
    EXPECT_NEAR((2 - p.y) / h, 0, 1e-5);

    // Slope or limit 0: a step.
    for (auto [slope, limit] : {std::pair{0.0, 2.0}, std::pair{2.0, 0.0}}) {
        Init_PseudoTanH(&p, slope, limit);
        Calc_PseudoTanH(&p, 0.3);
        EXPECT_EQ(p.y, limit);
        Calc_PseudoTanH(&p, -0.3);
        EXPECT_EQ(p.y, -limit);
        Calc_PseudoTanH(&p, 0);
        EXPECT_EQ(p.y, limit);
    }
}

TEST(MathUtils, CardanAnglesOfKnownRotations)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> half(-1.5, 1.5), full(-3.1, 3.1);
    for (int k = 0; k < 200; k++) {
        const double phi = half(rng), theta = half(rng), psi = full(rng);
        double e1[3], e2[3], e3[3], a, b, c;
        frameOf(phi, theta, psi, e1, e2, e3);
        EXPECT_EQ(NEV2FreiZYX(e1, e2, e3, &a, &b, &c), 0);
        EXPECT_NEAR(a, phi, 1e-12);
        EXPECT_NEAR(b, theta, 1e-12);
        EXPECT_NEAR(c, psi, 1e-12);
        EXPECT_EQ(Frame2FreiZYX(e1, e2, &a, &b, &c), 0);
        EXPECT_NEAR(a, phi, 1e-12);
        EXPECT_NEAR(b, theta, 1e-12);
        EXPECT_NEAR(c, psi, 1e-12);
    }
}

TEST(MathUtils, DecayToZeroAndBlend)
{
    struct {
        double v, a, b;
        double v1, v2; // after m_GetZero, after m_GetZero2
        int rc;
    } cases[] = {
        {1, 0.1, 1, 0.9, 1.1, 0}, {-1, 0.1, 1, -0.9, -0.9, 0}, {1, -0.1, 1, 0.9, 0.9, 0},
        {0.1, 0.1, 1, 0, 0, 1},   {0.11, 0.1, 1, 0, 0, 1},     {-0.2, 0.5, 0.2, -0.1, -0.1, 0},
        {0, 0, 0, 0, 0, 1},
    };
    for (auto &c : cases) {
        double v1 = c.v, v2 = c.v;
        EXPECT_EQ(m_GetZero(&v1, c.a, c.b), c.rc) << c.v;
        EXPECT_EQ(m_GetZero2(&v2, c.a, c.b), c.rc) << c.v;
        EXPECT_NEAR(v1, c.v1, 1e-15) << c.v;
        EXPECT_NEAR(v2, c.v2, 1e-15) << c.v;
    }

    EXPECT_EQ(Fac4VelZero(2, 1), 1);
    EXPECT_EQ(Fac4VelZero(-1, 1), 1);
    EXPECT_NEAR(Fac4VelZero(0.5, 1), 0.5, 1e-15);
    EXPECT_NEAR(Fac4VelZero(-0.5, 1), 0.5, 1e-15);
    EXPECT_EQ(Fac4VelZero(0, 1), 0);
    EXPECT_EQ(Fac4VelZero(0, 0), 1); // no limit: never blended, no 0 / 0
}

TEST(MathUtils, HermiteCubicMeetsItsEnds)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-5, 5);
    for (int k = 0; k < 100; k++) {
        const double y0 = u(rng), dy0 = u(rng), y1 = u(rng), dy1 = u(rng), dx = 0.1 + fabs(u(rng));
        double c3, c2, c1, c0;
        EXPECT_EQ(GetCoeff3ord(&c3, &c2, &c1, &c0, y0, dy0, y1, dy1, dx), c2);
        auto y = [&](double x) { return ((c3 * x + c2) * x + c1) * x + c0; };
        auto dy = [&](double x) { return (3 * c3 * x + 2 * c2) * x + c1; };
        EXPECT_NEAR(y(0), y0, 1e-12);
        EXPECT_NEAR(dy(0), dy0, 1e-12);
        EXPECT_NEAR(y(dx), y1, 1e-9);
        EXPECT_NEAR(dy(dx), dy1, 1e-9);
    }
}

TEST(MathUtils, LocateInSortedTable)
{
    const double v[] = {0, 1, 2, 3};
    const double cases[][2] = {{2.5, 2}, {10, 3}, {-5, 0}, {2, 2}, {1, 1}, {0.5, 0}, {3, 3}};
    for (auto &c : cases) EXPECT_EQ(Locate(v, 4, c[0]), c[1]) << c[0];
    EXPECT_EQ(Locate(v, 1, 100), 0);
    // values[0] is never examined.
    const double w[] = {50, 1, 2};
    EXPECT_EQ(Locate(w, 3, 0), 0);
    EXPECT_EQ(Locate(w, 3, 1.5), 1);

    // Against a linear scan on tables with repeated values.
    std::mt19937 rng(5);
    for (int k = 0; k < 50; k++) {
        std::vector<double> t(1 + rng() % 20);
        for (double &x : t) x = (double)(rng() % 10);
        std::sort(t.begin(), t.end());
        for (double x = -1; x <= 11; x += 0.5) {
            int ref = 0;
            for (int i = 1; i < (int)t.size(); i++)
                if (t[i] <= x) ref = i;
            EXPECT_EQ(Locate(t.data(), (int)t.size(), x), ref);
        }
    }
}

TEST(MathUtils, WienerProcess)
{
    EXPECT_EQ(WienerProc_New(0, 1), nullptr);
    EXPECT_EQ(WienerProc_New(0.01, 0), nullptr);
    EXPECT_EQ(WienerProc_New(-0.01, 1), nullptr);

    const double dt = 0.01, T = 0.5;
    tWienerProc *p = WienerProc_New(dt, T);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->state, 0);
    EXPECT_DOUBLE_EQ(p->a, exp(-dt / T));
    EXPECT_DOUBLE_EQ(p->b, sqrt(2 * dt / T));

    // With the creation step: state = a state + b w.
    const double w[] = {0.3, -1.2, 0.7};
    double s = 0;
    for (double x : w) {
        s = p->a * s + p->b * x;
        EXPECT_DOUBLE_EQ(WienerProc_Calc(p, dt, x), s);
    }
    EXPECT_EQ(WienerProc_Calc(p, 0, 5), s); // no step
    EXPECT_EQ(WienerProc_Calc(p, -1, 5), s);

    // Another step behaves as a process made for it, without changing the stored step.
    tWienerProc q;
    WienerProc_Copy(&q, p);
    tWienerProc *r = WienerProc_New(0.03, T);
    r->state = q.state;
    EXPECT_DOUBLE_EQ(WienerProc_Calc(&q, 0.03, 0.4), WienerProc_Calc(r, 0.03, 0.4));
    EXPECT_EQ(q.dt, dt);
    EXPECT_EQ(q.a, p->a);

    WienerProc_Reset(p);
    EXPECT_EQ(p->state, 0);

    // Unit white noise gives a stationary variance b^2 / (1 - a^2), close to 1 for dt << T.
    std::mt19937 rng(17);
    std::normal_distribution<double> normal(0, 1);
    double sum2 = 0;
    const int n = 200000;
    for (int k = 0; k < 1000; k++) WienerProc_Calc(p, dt, normal(rng));
    for (int k = 0; k < n; k++) {
        double x = WienerProc_Calc(p, dt, normal(rng));
        sum2 += x * x;
    }
    const double expect = p->b * p->b / (1 - p->a * p->a);
    EXPECT_NEAR(sum2 / n / expect, 1, 0.05);

    WienerProc_Delete(r);
    WienerProc_Delete(p);
    WienerProc_Delete(nullptr);
}

// A road of the environment that converts by a fixed offset, in the road library's order
// (latitude, longitude, elevation); or one without global coordinate settings.
static int offsetXyz2Lle(const double xyz[3], double lle[3])
{
    lle[0] = xyz[0] + 0.5, lle[1] = xyz[1] + 0.25, lle[2] = xyz[2] + 100;
    return 0;
}
static int offsetLle2Xyz(const double lle[3], double xyz[3])
{
    xyz[0] = lle[0] - 0.5, xyz[1] = lle[1] - 0.25, xyz[2] = lle[2] - 100;
    return 0;
}
static int noSettings(const double *, double *)
{
    return -60;
}

TEST(MathUtils, GlobalCoordinatesGoThroughTheRoadOfTheEnvironment)
{
    const tGCSRoad saved = GCS_Road;
    const double pos[3] = {10, 20, 1};
    double gcs[3] = {7, 8, 9}, out[3] = {1, 2, 3};

    GCS_Road = tGCSRoad{}; // no road loaded
    GCS_ConvFr0toGCS(pos, gcs);
    EXPECT_EQ(gcs[0], 7);
    EXPECT_EQ(gcs[1], 8);
    EXPECT_EQ(gcs[2], 9);
    EXPECT_EQ(GCS_ConvGCStoFr0(gcs, out), GCS_ERR_NO_ROAD);
    EXPECT_EQ(out[0], 1);

    // A road without global coordinate settings: its negative result comes through, nothing
    // is written.
    GCS_Road = {noSettings, noSettings};
    GCS_ConvFr0toGCS(pos, gcs);
    EXPECT_EQ(gcs[0], 7);
    EXPECT_EQ(gcs[2], 9);
    EXPECT_EQ(GCS_ConvGCStoFr0(gcs, out), -60);
    EXPECT_EQ(out[0], 1);

    // Ours holds (longitude, latitude): the first two are exchanged both ways.
    GCS_Road = {offsetXyz2Lle, offsetLle2Xyz};
    GCS_ConvFr0toGCS(pos, gcs);
    EXPECT_EQ(gcs[0], 20.25); // longitude
    EXPECT_EQ(gcs[1], 10.5);  // latitude
    EXPECT_EQ(gcs[2], 101);
    EXPECT_EQ(GCS_ConvGCStoFr0(gcs, out), 0);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 1);
    GCS_Road = saved;
}

// The functions that models call every cycle allocate nothing and log nothing on their success
// paths.
TEST(MathUtils, NumericHotPathsNeitherAllocateNorLog)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new replacement is in use";

    // Set-up outside the counted region.
    tWienerProc *wp = WienerProc_New(0.01, 0.2);
    tFric *fr = FricNew(0.3, 0.5, 100);
    tCtrl ctrl;
    const double par[CtrlPar_Count] = {1, 2, 0.5, 0.1, 0.2, -10, 10};
    ASSERT_EQ(Ctrl_Init(&ctrl, CtrlType_PID, CtrlPar_Count, par), 0);
    Ctrl_SetTarget(&ctrl, 5);
    tPseudoTanH pt;
    Init_PseudoTanH(&pt, 2, 1);
    const tGCSRoad savedRoad = GCS_Road;
    GCS_Road = {offsetXyz2Lle, offsetLle2Xyz};
    double work[M_REFAL_WORK_SIZE(2)], mat[9], inv[9];
    int perm[3];
    const double table[] = {0, 1, 2, 3, 4, 5};
    tBdy b1{}, b2{};
    b1.mass = 2;
    b2.mass = 3;
    b2.pos[0] = 1;
    b2.I[0][0] = 1;
    char name[ObjId_NameSize];
    double settings[NewtonSet_Count] = {1e-10, 1e-12, 50};

    Logged = 0;
    LogOutputHook = countHook;
    TestAllocs = 0;
    TestCountAllocs = true;
    double sink = 0;
    for (int k = 0; k < 100; k++) {
        const double t = k * 0.01;
        double s, c, phi, theta, psi, c3, c2, c1, c0, gcs[3] = {0, 0, 0}, pos[3] = {t, 0, 0};
        M_SINCOS_SIMP(t, &s, &c);
        Calc_PseudoTanH(&pt, t);
        double e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0}, e3[3] = {0, 0, 1};
        NEV2FreiZYX(e1, e2, e3, &phi, &theta, &psi);
        Frame2FreiZYX(e1, e2, &phi, &theta, &psi);
        double v = 1 + t;
        m_GetZero(&v, 0.1, 1);
        m_GetZero2(&v, -0.1, 1);
        sink += Fac4VelZero(t, 0.5) + GetCoeff3ord(&c3, &c2, &c1, &c0, 0, 1, 2, 0, 1);
        sink += Locate(table, 6, 2.5 + t) + WienerProc_Calc(wp, 0.01, 0.1);
        m_subs_break();
        GCS_ConvFr0toGCS(pos, gcs);
        GCS_ConvGCStoFr0(gcs, pos);

        const double a[9] = {4, 1, 0, 1, 3, 1, 0, 1, 2 + t};
        std::copy(a, a + 9, mat);
        m_gaujor_inv2(3, mat, inv, perm);
        double x[2] = {1, 0.5};
        m_refal(2, quadSys, x, work, perm, nullptr, 1e-10);
        NewtonArg na{1};
        NewtonEval(settings, nf, ndf, &na, &na.x, nullptr);

        sink += Ctrl_Calc2(&ctrl, 0.01, 4 + t) + Ctrl_Calc(&ctrl, 0.01, 4 + t);
        Ctrl_FitOut2(&ctrl, 4, 1, 2);
        sink += FricEval(fr, 0, t, t, 1, 0, 1000) + FricEval(fr, 1, t, t, 1, 0, 1000);

        const int id = Get_MountFrameIdFromObjIdType(ObjIdType_Trailer, k, MountFrame_Fr1B);
        sink += Gen_ObjId2Type(id) + Gen_ObjId2No(id) + Gen_ObjId2iMountFrame(id) +
                Get_MountFrameIdFromObjId(Traffic_No2ObjId(k), 1);
        Gen_Id2Str(name, sizeof name, id);
        sink += Gen_MountFrameId_Str2ObjId(name) + Gen_ObjId2Prefix(name, sizeof name, id, 3);

        tBdy sum = b1;
        Bdy_Add(&sum, &b2);
        Bdy_AddWoI(&sum, &b1);
        Bdy_CoMShift(&sum, pos);
        Bdy_ExaminInert(&sum, 1e-9);
        sink += sum.I[1][1];
    }
    TestCountAllocs = false;
    LogOutputHook = nullptr;
    EXPECT_EQ(TestAllocs.load(), 0);
    EXPECT_EQ(Logged, 0);
    EXPECT_TRUE(std::isfinite(sink));

    GCS_Road = savedRoad;
    FricDelete(fr);
    WienerProc_Delete(wp);
}
