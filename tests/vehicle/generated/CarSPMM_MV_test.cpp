// Body equations of the car on the suspension test rig (CarSPMM, CarEngSPMM) against those of
// the free car (Car, CarEng) on the same random state: the rig's equations are the car's free
// rows with the held body accelerations taken to the right, its solution solves them, the
// holding wrench closes the body rows, and a car held at its own free accelerations needs none.
#include "vehicle/generated/Vhcl_MV.h"

#include "core/rt/Log.h"
#include "vehicle/records/CarModel.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/generated/MV_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace mvtest;

struct RigVariant {
    const char *name;
    int nFree; // free coordinates: 4 wheel travels, then the engine's 5
    void (*carKin)(void), (*carDyn)(void);
    void (*rigKin)(void), (*rigDyn)(void);
    void (*rigLog)(const char *);
    const double *(*hold)(void);
};

void PrintTo(const RigVariant &v, std::ostream *os)
{
    *os << v.name;
}

const RigVariant Variants[] = {
    {"CarSPMM", 4, Vhcl_Car_MV_Kin_Calc, Vhcl_Car_MV_Dyn_Calc, Vhcl_CarSPMM_MV_Kin_Calc,
     Vhcl_CarSPMM_MV_Dyn_Calc, Vhcl_CarSPMM_Log_AnB, Vhcl_CarSPMM_MV_HoldWrench},
    {"CarEngSPMM", 9, Vhcl_CarEng_MV_Kin_Calc, Vhcl_CarEng_MV_Dyn_Calc,
     Vhcl_CarEngSPMM_MV_Kin_Calc, Vhcl_CarEngSPMM_MV_Dyn_Calc, Vhcl_CarEngSPMM_Log_AnB,
     Vhcl_CarEngSPMM_MV_HoldWrench},
};

tCarEMB &eng()
{
    return car.EMB[2];
}

// A moving random car with loads on every carrier, a mounted engine with its mount loads.
void randomRigCar(unsigned seed)
{
    randomCar(seed, true, true);
    Rng rng(seed + 77);
    for (int i = 0; i < 4; i++) {
        tSuspMod &s = car.SuspMod[i];
        put(s.Frc2C_2, rng.v(3000));
        put(s.Trq2C_2, rng.v(300));
        s.GenFrc0 = rng.u(-4000, 4000);
    }
    tCarEMB &m = eng();
    put(m.JointPos, V3{rng.u(0.5, 1.5), rng.u(-.2, .2), rng.u(0.2, 0.6)});
    setBody(m.Bdy_J, rng.u(120, 250), rng.u(0.3, 0.6), rng);
    put(m.Bdy_J.pos, rng.v(0.2));
    put(m.t, rng.v(0.01));
    m.rx = rng.u(-.05, .05);
    m.ry = rng.u(-.05, .05);
    put(m.v, rng.v(0.2));
    m.rvx = rng.u(-.5, .5);
    m.rvy = rng.u(-.5, .5);
    for (int k = 0; k < 6; k++) m.GenFrcNeg[k] = rng.u(-500, 500);
}

// Slots of the free coordinates' accelerations, in the order of the equations.
std::vector<double *> freeQpp(int nFree)
{
    std::vector<double *> q;
    for (int i = 0; i < 4; i++) q.push_back(&car.SuspMod[i].q0pp);
    if (nFree > 4) {
        tCarEMB &m = eng();
        for (int k = 0; k < 3; k++) q.push_back(&m.a[k]);
        q.push_back(&m.rax);
        q.push_back(&m.ray);
    }
    return q;
}

// The free car's equations of the state: symmetric A and B over all 6 + nFree coordinates.
struct Full {
    int n;
    std::vector<std::vector<double>> A;
    std::vector<double> B, qpp;
};

Full fullEquations(const RigVariant &v)
{
    v.carKin();
    v.carDyn();
    Full f{6 + v.nFree, {}, {}, {}};
    f.A.assign(f.n, std::vector<double>(f.n));
    for (int i = 0; i < f.n; i++) {
        for (int j = 0; j <= i; j++) f.A[i][j] = f.A[j][i] = car.A[i][j];
        f.B.push_back(car.B[i]);
    }
    for (int k = 0; k < 3; k++) f.qpp.push_back(car.Fr1.a_0[k]);
    for (int k = 0; k < 3; k++) f.qpp.push_back(car.Fr1.ra_zyx[k]);
    for (double *q : freeQpp(v.nFree)) f.qpp.push_back(*q);
    return f;
}

void holdBody(const double held[6])
{
    for (int k = 0; k < 3; k++) {
        car.Fr1.a_0[k] = held[k];
        car.Fr1.ra_zyx[k] = held[3 + k];
    }
}

class CarSPMMTest : public ::testing::TestWithParam<RigVariant> {
  protected:
    void SetUp() override { CarModel_Clear(); }
    void TearDown() override { CarModel_Clear(); }
};

// The rig's A is the car's on the free rows, with the structure of the free block (wheels
// decoupled, the engine's five coupled among themselves only), its B the car's free rows less
// the body columns times the held accelerations; the solution solves them, leaves the held
// accelerations as they were, and the holding wrench is the body rows' A qpp - B.
TEST_P(CarSPMMTest, FreeRowsOfTheCarWithTheBodyHeld)
{
    const RigVariant &v = GetParam();
    const int nF = v.nFree;
    for (unsigned seed : {3u, 11u, 29u}) {
        SCOPED_TRACE(seed);
        randomRigCar(seed);
        const Full f = fullEquations(v);
        Rng rng(seed + 5);
        const double held[6] = {rng.u(-3, 3), rng.u(-3, 3), rng.u(-3, 3),
                                rng.u(-2, 2), rng.u(-2, 2), rng.u(-2, 2)};
        holdBody(held);
        v.rigKin();
        v.rigDyn();
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(car.Fr1.a_0[k], held[k]);
            EXPECT_EQ(car.Fr1.ra_zyx[k], held[3 + k]);
        }
        std::vector<double> q(held, held + 6);
        for (double *p : freeQpp(nF)) q.push_back(*p);
        for (int i = 0; i < nF; i++) {
            for (int j = 0; j < i; j++) {
                const bool coupled = i >= 4 && j >= 4; // only the engine's among themselves
                if (coupled)
                    EXPECT_NEAR(car.A[i][j], f.A[6 + i][6 + j], 1e-12 * (1 + fabs(f.A[6 + i][6 + j])))
                        << i << "," << j;
                else
                    EXPECT_EQ(car.A[i][j], 0.0) << i << "," << j;
            }
            EXPECT_NEAR(car.A[i][i], f.A[6 + i][6 + i], 1e-12 * f.A[6 + i][6 + i]);
            double b = f.B[6 + i];
            for (int j = 0; j < 6; j++) b -= f.A[6 + i][j] * held[j];
            EXPECT_NEAR(car.B[i], b, 1e-9 * (1 + fabs(b))) << "B " << i;
            // The rig's equations hold with its solution (the car's own coefficients).
            double r = -b;
            for (int j = 0; j < nF; j++) r += f.A[6 + i][6 + j] * q[6 + j];
            EXPECT_NEAR(r, 0.0, 1e-9 * (1 + fabs(b))) << "row " << i;
        }
        for (int i = 0; i < 4; i++) EXPECT_NEAR(q[6 + i], car.B[i] / car.A[i][i], 1e-12 * (1 + fabs(q[6 + i])));
        const double *h = v.hold();
        for (int r = 0; r < 6; r++) {
            double w = -f.B[r];
            for (int j = 0; j < f.n; j++) w += f.A[r][j] * q[j];
            EXPECT_NEAR(h[r], w, 1e-9 * (1 + fabs(f.B[r]) + fabs(w))) << "hold " << r;
        }
    }
}

// A car held at the accelerations it would take free moves its wheels (and engine) as the free
// car does and needs no holding wrench: the rig adds nothing but the constraint.
TEST_P(CarSPMMTest, HeldAtItsFreeMotionNeedsNoWrench)
{
    const RigVariant &v = GetParam();
    randomRigCar(17);
    const Full f = fullEquations(v);
    holdBody(f.qpp.data());
    for (double *p : freeQpp(v.nFree)) *p = 0;
    v.rigKin();
    v.rigDyn();
    const std::vector<double *> q = freeQpp(v.nFree);
    for (int i = 0; i < v.nFree; i++)
        EXPECT_NEAR(*q[i], f.qpp[6 + i], 1e-9 * (1 + fabs(f.qpp[6 + i]))) << i;
    const double *h = v.hold();
    // Scale: the weight of the car.
    double m = 0;
    for (tCarBdy *b : BodyFixed) m += b->Bdy.mass;
    for (int r = 0; r < 6; r++) EXPECT_NEAR(h[r], 0.0, 1e-8 * m * g) << r;
}

// The log of the rig's equations: a title, then one row per free coordinate with the lower
// triangle, zeros above and qpp = B.
TEST_P(CarSPMMTest, LogHasOneColumnPerFreeCoordinate)
{
    const RigVariant &v = GetParam();
    const int nF = v.nFree;
    randomRigCar(5);
    v.rigKin();
    v.rigDyn();
    auto saved = LogOutputHook;
    LogCatch::start();
    v.rigLog("rig");
    std::vector<std::string> lines = LogCatch::take(LogKind_Info, false);
    LogOutputHook = saved;
    ASSERT_EQ(lines.size(), (size_t)nF + 1);
    for (std::string &l : lines) l.erase(0, l.find_first_not_of('\t'));
    EXPECT_EQ(lines[0], "car: A * qpp = B:  rig\n");
    const std::vector<double *> q = freeQpp(nF);
    for (int i = 0; i < nF; i++) {
        std::istringstream in(lines[1 + i].substr(3));
        std::vector<double> a(nF);
        for (double &x : a) in >> x;
        double qv = 0, bv = 0;
        std::string eq;
        in >> qv >> eq >> bv;
        ASSERT_EQ(eq, "=") << lines[1 + i];
        for (int k = 0; k < nF; k++)
            EXPECT_NEAR(a[k], k <= i ? car.A[i][k] : 0.0, 1e-5 * (1 + fabs(car.A[i][k])));
        EXPECT_NEAR(qv, *q[i], 1e-5 * (1 + fabs(*q[i])));
        EXPECT_NEAR(bv, car.B[i], 1e-5 * (1 + fabs(car.B[i])));
    }
}

TEST_P(CarSPMMTest, StepAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocations cannot be counted here";
    const RigVariant &v = GetParam();
    randomRigCar(8);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; i++) {
        v.rigKin();
        v.rigDyn();
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
}

INSTANTIATE_TEST_SUITE_P(Rig, CarSPMMTest, ::testing::ValuesIn(Variants),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
