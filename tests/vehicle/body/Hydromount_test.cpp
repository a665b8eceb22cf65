// Hydro mount: identification of a known fluid-mount model from its own frequency response, the
// force in the cycle against the measured dynamic stiffness and loss angle, rest, amplitude
// groups and estimate, table checks, corrections of the shared keys, the spectral set-up.
#include "vehicle/body/Hydromount.h"

#include "core/num/LM.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/body/Hydromount_Internal.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using cplx = std::complex<double>;

// A fluid mount by its parameters: rubber stiffness and damping, chamber stiffness, column
// mass and damping, leak damping.
struct Model {
    double P0, P1, P2, P3, P4, P5;
};

// Complex stiffness of the model at s = j omega (inertial column; P3 = 0: quasi-static).
cplx stiffness(const Model &m, double omega)
{
    const cplx s(0, omega);
    const cplx column = m.P3 * s + m.P4; // P2 (x - z) = column * y
    return m.P0 + m.P1 * s + m.P2 * s / (s + m.P2 / m.P5 + m.P2 / column);
}

Model modelOf(const float *P)
{
    return {P[0], P[1], P[2], P[3], P[4], P[5]};
}

// A mount with a column resonance near 11 Hz and a leak corner near 1 Hz.
constexpr Model Mount{200e3, 100, 150e3, 30, 300, 20e3};
// The same mount stiffer and more damped, as at a larger amplitude.
constexpr Model MountLarge{220e3, 150, 120e3, 35, 900, 15e3};

const std::vector<double> Freqs = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10,
                                   11, 12, 14, 16, 18, 20, 25, 30, 40, 50};

struct Row {
    double ampMm, f, KNmm, phiDeg;
};

// Measured rows of a model at one amplitude, as the data set gives them.
std::vector<Row> rowsOf(const Model &m, double ampMm, const std::vector<double> &freqs = Freqs)
{
    std::vector<Row> rows;
    for (double f : freqs) {
        const cplx K = stiffness(m, 2 * M_PI * f);
        rows.push_back({ampMm, f, std::abs(K) / 1000, std::arg(K) * 180 / M_PI});
    }
    return rows;
}

void setTable(tInfo *inf, const std::string &key, const std::vector<std::string> &lines)
{
    std::vector<const char *> p;
    for (const std::string &l : lines) p.push_back(l.c_str());
    InfoSetTxtN(inf, key.c_str(), (int)p.size(), p.data());
}

void setDynamic(tInfo *inf, const std::vector<Row> &rows)
{
    std::vector<std::string> lines;
    char buf[160];
    for (const Row &r : rows) {
        snprintf(buf, sizeof buf, "%.17g %.17g %.17g %.17g", r.ampMm, r.f, r.KNmm, r.phiDeg);
        lines.push_back(buf);
    }
    setTable(inf, "M.Hydromount.Dynamic.Data", lines);
}

// The static characteristic: 1000 N at rest, 200 N/mm.
const std::vector<std::string> StaticRows = {"-0.01 -1000", "0 1000", "0.01 3000"};

// Drives x = X sin(w t) for seconds; returns the force's Fourier coefficients (sin, cos)
// over the last second (whole periods for whole frequencies), the mean removed.
cplx drive(tHydromount *h, double X, double f, double seconds)
{
    const double dt = SimCore.DeltaT, w = 2 * M_PI * f;
    const int n = (int)std::lround(seconds / dt), nLast = (int)std::lround(1 / dt);
    std::vector<double> F;
    for (int k = 0; k < n; k++) {
        const double t = k * dt;
        const double Fk = Hydromount_Calc(h, X * std::sin(w * t), X * w * std::cos(w * t), dt);
        if (k >= n - nLast) F.push_back(Fk);
    }
    double mean = 0;
    for (double v : F) mean += v / nLast;
    double a = 0, b = 0;
    for (int j = 0; j < nLast; j++) {
        const double t = (n - nLast + j) * dt;
        a += 2.0 / nLast * (F[j] - mean) * std::sin(w * t);
        b += 2.0 / nLast * (F[j] - mean) * std::cos(w * t);
    }
    // F = -X (Kr sin + Ki cos): the complex stiffness it shows.
    return cplx(-a / X, -b / X);
}

class HydromountTest : public ::testing::Test {
  protected:
    tInfo *inf = nullptr;
    double savedDeltaT = 0;

    void SetUp() override
    {
        savedDeltaT = SimCore.DeltaT;
        SimCore.DeltaT = 0.001;
        LogCatch::start();
        inf = InfoNew();
        InfoSetStr(inf, "M.Hydromount.Amplify", "1");
        setTable(inf, "M.Hydromount.Static.Data", StaticRows);
    }
    void TearDown() override
    {
        InfoDelete(inf);
        EXPECT_EQ(hydromountCount, 0) << "a hydro mount was left";
        EXPECT_EQ(hydromountFT_set, 0);
        EXPECT_EQ(hydromountOSRate, 0);
        EXPECT_TRUE(LogCatch::take(LogKind_Err, true).empty()) << "unexpected error";
        EXPECT_TRUE(LogCatch::take(LogKind_Warn, true).empty()) << "unexpected warning";
        LogOutputHook = nullptr;
        SimCore.DeltaT = savedDeltaT;
    }

    tHydromount *make(double F0 = 0) { return Hydromount_New(inf, "M", F0); }
};

// ---- spectral set-up ----

struct SetupCase {
    double dt;
    int N1, nDFT, nRing, M, nFFT, nBinSearch, binSearchEnd, binFFTmin, binStart, binEnd;
    double T_fft, T_dft;
};

class HydromountSetupTest : public HydromountTest,
                            public ::testing::WithParamInterface<SetupCase> {};

TEST_P(HydromountSetupTest, NumbersFollowFromTheCycleTime)
{
    const SetupCase &c = GetParam();
    SimCore.DeltaT = c.dt;
    setDynamic(inf, rowsOf(Mount, 0.5));
    tHydromount *h = make();
    ASSERT_NE(h, nullptr);
    const tHydromountFT &ft = hydromountFT;
    EXPECT_EQ(hydromountFT_set, 1);
    EXPECT_EQ(ft.N1, c.N1);
    EXPECT_EQ(ft.nDFT, c.nDFT);
    EXPECT_EQ(ft.nRing, c.nRing);
    EXPECT_EQ(ft.M, c.M);
    EXPECT_EQ(ft.nFFT, c.nFFT);
    EXPECT_NEAR(ft.T_fft, c.T_fft, 1e-12);
    EXPECT_NEAR(ft.T_dft, c.T_dft, 1e-12);
    EXPECT_NEAR(ft.dfFFT * ft.T_fft, 1, 1e-12);
    EXPECT_NEAR(ft.dfDFT * ft.T_dft, 1, 1e-12);
    EXPECT_EQ(ft.nBinSearch, c.nBinSearch);
    EXPECT_EQ(ft.binSearchEnd, c.binSearchEnd);
    EXPECT_EQ(ft.binFFTmin, c.binFFTmin);
    EXPECT_EQ(ft.binStart, c.binStart);
    EXPECT_EQ(ft.binEnd, c.binEnd);
    EXPECT_NEAR(ft.wF[ft.nFFT / 2], 0.5 * (1 - std::cos(2 * M_PI * (ft.nFFT / 2) / ft.nFFT)),
                1e-15);
    EXPECT_EQ(ft.wD[0], 0.0);
    // A second mount shares the set-up; the last one deleted releases it.
    tHydromount *h2 = make();
    ASSERT_NE(h2, nullptr);
    Hydromount_Delete(h);
    EXPECT_EQ(hydromountFT_set, 1);
    Hydromount_Delete(h2);
    EXPECT_EQ(hydromountFT_set, 0);
    EXPECT_EQ(hydromountFT.dftRe, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    CycleTimes, HydromountSetupTest,
    ::testing::Values(
        // The search of the fast spectrum stops below the Nyquist bin 64 where 50 Hz lies above.
        SetupCase{0.001, 50, 41, 2001, 8, 33, 52, 52, 4, 1, 16, 1.024, 3.2},
        SetupCase{0.005, 10, 41, 401, 2, 26, 64, 63, 5, 1, 16, 1.28, 3.2},
        SetupCase{0.01, 5, 41, 201, 1, 26, 64, 63, 5, 1, 16, 1.28, 3.2},
        SetupCase{0.002, 25, 41, 1001, 4, 33, 52, 52, 4, 1, 16, 1.024, 3.2}),
    [](const auto &i) { return "Dt" + vtxtest::numName(i.param.dt); });

TEST_F(HydromountTest, SetUpTakesTheCycleTimeInForceAfterARelease)
{
    setDynamic(inf, rowsOf(Mount, 0.5));
    tHydromount *h = make();
    ASSERT_NE(h, nullptr);
    Hydromount_Delete(h);
    SimCore.DeltaT = 0.002;
    h = make();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(hydromountFT.N1, 25);
    Hydromount_Delete(h);
    // Without a cycle time there is no amplitude estimate to set up.
    SimCore.DeltaT = 0;
    EXPECT_EQ(make(), nullptr);
    EXPECT_EQ(
        LogCatch::take(LogKind_Err, true),
        std::vector<std::string>{"1: Hydromount: no cycle time for the amplitude estimate of 'M'"});
}

TEST_F(HydromountTest, FastTransformIsTheDiscreteFourierTransform)
{
    setDynamic(inf, rowsOf(Mount, 0.5));
    tHydromount *h = make();
    ASSERT_NE(h, nullptr);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    double s[33], work[2 * Hydromount_nFFT];
    for (double &v : s) v = u(rng);
    hydromount_FFT(s, 33, work);
    for (int m = 0; m < Hydromount_nFFT; m++) {
        cplx X = 0;
        for (int k = 0; k < 33; k++) X += s[k] * std::polar(1.0, -2 * M_PI * k * m / 128);
        EXPECT_NEAR(work[2 * m], X.real(), 1e-12) << m;
        EXPECT_NEAR(work[2 * m + 1], X.imag(), 1e-12) << m;
    }
    Hydromount_Delete(h);
}

// ---- identification ----

// The data come from a known mount whose first row is at 0 Hz (the static stiffness P0, which
// the fit takes as K0): the fit must give back that mount.
TEST_F(HydromountTest, IdentificationRecoversTheMountItWasMeasuredFrom)
{
    setDynamic(inf, rowsOf(Mount, 0.5));
    tHydromount *h = make();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->nGrp, 1);
    EXPECT_EQ(h->GrpQS[0], 0);
    EXPECT_EQ(h->QSOnly, 0);
    EXPECT_EQ(h->NoQS, 1);
    const Model got = modelOf(h->GrpP);
    const double want[6] = {Mount.P0, Mount.P1, Mount.P2, Mount.P3, Mount.P4, Mount.P5};
    const double have[6] = {got.P0, got.P1, got.P2, got.P3, got.P4, got.P5};
    for (int k = 0; k < 6; k++) EXPECT_NEAR(have[k], want[k], 1e-3 * want[k]) << "P" << k;
    for (double f : Freqs) {
        const cplx Kd = stiffness(Mount, 2 * M_PI * f), Km = stiffness(got, 2 * M_PI * f);
        EXPECT_NEAR(std::abs(Km), std::abs(Kd), 1e-4 * std::abs(Kd)) << f << " Hz";
        EXPECT_NEAR(std::arg(Km), std::arg(Kd), 1e-4) << f << " Hz";
    }
    EXPECT_NEAR(h->QSThreshold, 0.1 * got.P3, 1e-9);
    Hydromount_Delete(h);
}

// Largest relative deviation of the identified group's K(j omega) from the data's model.
double worstDeviation(const float *P, const Model &m)
{
    double e = 0;
    for (double f : Freqs) {
        const cplx Kd = stiffness(m, 2 * M_PI * f);
        e = std::max(e, std::abs(stiffness(modelOf(P), 2 * M_PI * f) - Kd) / std::abs(Kd));
    }
    return e;
}

enum Form { Full, NoColumnDamping, NoLeak, QuasiStatic, RubberOnly };

struct FormCase {
    const char *what;
    Model m;             // the mount the data come from
    Form form;           // what the identification must choose
    const char *warning; // the warning it must log, or null
    double tol;          // largest relative deviation of K(j omega) from the data
};

class HydromountFormTest : public HydromountTest, public ::testing::WithParamInterface<FormCase> {};

// Data that the full form cannot take with non-negative values lead to the reduced forms, each
// reproducing the data as closely as it can.
TEST_P(HydromountFormTest, IdentificationChoosesTheFormTheDataAllow)
{
    const FormCase &c = GetParam();
    setDynamic(inf, rowsOf(c.m, 0.5));
    tHydromount *h = make();
    ASSERT_NE(h, nullptr);
    const float *P = h->GrpP;
    switch (c.form) {
    case Full:
        EXPECT_NEAR(P[1], c.m.P1, 1e-3 * std::fabs(c.m.P1));
        EXPECT_NEAR(P[4], c.m.P4, 1e-3 * c.m.P4);
        EXPECT_NEAR(P[5], c.m.P5, 1e-3 * c.m.P5);
        break;
    case NoColumnDamping:
        EXPECT_EQ(P[4], 0.0f);
        EXPECT_GT(P[3], 0.0f);
        EXPECT_GT(P[5], 0.0f);
        break;
    case NoLeak: // no leak in the fit; the decoupler damping only from the residual
        EXPECT_GT(P[5], 100 * c.m.P4);
        EXPECT_GT(P[3], 0.0f);
        break;
    case QuasiStatic:
        EXPECT_EQ(h->GrpQS[0], 1);
        EXPECT_EQ(P[3], 0.0f);
        break;
    case RubberOnly:
        EXPECT_EQ(P[2], 0.0f);
        break;
    }
    EXPECT_EQ(h->QSOnly, c.form == QuasiStatic || c.form == RubberOnly ? 1 : 0);
    EXPECT_EQ(h->NoQS, c.form == QuasiStatic ? 0 : 1);
    if (c.form != RubberOnly) {
        EXPECT_LT(worstDeviation(P, c.m), c.tol);
    }
    const std::vector<std::string> warn = LogCatch::take(LogKind_Warn, true);
    if (c.warning == nullptr)
        EXPECT_TRUE(warn.empty());
    else
        EXPECT_EQ(warn, std::vector<std::string>{c.warning});
    Hydromount_Delete(h);
}

INSTANTIATE_TEST_SUITE_P(
    Data, HydromountFormTest,
    ::testing::Values(
        FormCase{"negative rubber damping",
                 {200e3, -5, 150e3, 30, 300, 20e3},
                 Full,
                 "0: Hydromount: irregular mechanical parameter detected, please consider "
                 "entering more frequency datapoints",
                 1e-4},
        FormCase{"slightly negative column damping",
                 {200e3, 100, 150e3, 30, -5, 20e3},
                 NoColumnDamping,
                 nullptr,
                 0.01},
        FormCase{"negative column damping",
                 {200e3, 100, 150e3, 30, -30, 20e3},
                 NoColumnDamping,
                 nullptr,
                 0.06},
        FormCase{
            "negative leak damping", {200e3, 100, 150e3, 30, 300, -1e5}, NoLeak, nullptr, 0.05},
        // Leak and column damping act alike without a column mass: the quasi-static fit takes
        // them as one damping.
        FormCase{
            "no column mass", {200e3, 100, 150e3, 1e-9, 2000, 20e3}, QuasiStatic, nullptr, 1e-6},
        // A negative chamber stiffness would let the fluid states grow without bound.
        FormCase{"negative chamber stiffness",
                 {200e3, 100, -1e3, 30, 300, 2e4},
                 RubberOnly,
                 "1: Hydromount: inplausible input data detected",
                 0}),
    vtxtest::NameBy<&FormCase::what>{});

// When every group takes the quasi-static form, the column has no mass in the cycle: the
// force follows the quasi-static mount's stiffness.
TEST_F(HydromountTest, QuasiStaticMountIsDrivenWithoutColumnMass)
{
    const Model qs{200e3, 100, 150e3, 0, 1800, 1e12};
    std::vector<Row> rows = rowsOf(qs, 0.2);
    const std::vector<Row> large = rowsOf(qs, 1.0);
    rows.insert(rows.end(), large.begin(), large.end());
    setDynamic(inf, rows);
    InfoSetStr(inf, "M.Hydromount.thresholdFac", "0");
    SimCore.DeltaT = 1e-4;
    tHydromount *h = make();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->QSOnly, 1);
    EXPECT_EQ(h->QSThreshold, INFINITY); // no group counts a column mass
    const cplx K = drive(h, 0.5e-3, 5, 4);
    const cplx Kd = stiffness(qs, 2 * M_PI * 5);
    EXPECT_NEAR(std::abs(K), std::abs(Kd), 0.01 * std::abs(Kd));
    EXPECT_NEAR(std::arg(K) * 180 / M_PI, std::arg(Kd) * 180 / M_PI, 0.5);
    // The column velocity is the quasi-static one of the chamber's state before the step.
    const double z0 = h->z, x = 0.3e-3;
    Hydromount_Calc(h, x, 0, 1e-4);
    EXPECT_NEAR(h->y, LMEval(h->P[2], h->A) * (x - z0) / LMEval(h->P[4], h->A), 1e-12);
    Hydromount_Delete(h);
}

// ---- the cycle ----

struct DriveCase {
    double f;   // excitation [Hz], one of the measured frequencies
    int OSRate; // sub-steps
    double dt;  // cycle time [s]
};

// Steady complex stiffness of the mount driven at 0.5 mm and f.
cplx drivenStiffness(tInfo *inf, const DriveCase &c)
{
    SimCore.DeltaT = c.dt;
    InfoSetInt(inf, "Eng.Frc.Hydromount.OSRate", c.OSRate);
    setDynamic(inf, rowsOf(Mount, 0.5));
    tHydromount *h = Hydromount_New(inf, "M", 0);
    if (h == nullptr) return NAN;
    EXPECT_EQ(hydromountOSRate, c.OSRate);
    const cplx K = drive(h, 0.5e-3, c.f, 5);
    EXPECT_DOUBLE_EQ(h->A, 0.5e-3);
    Hydromount_Delete(h);
    return K;
}

class HydromountDriveTest : public HydromountTest,
                            public ::testing::WithParamInterface<DriveCase> {};

// The physics: driven at a measured frequency and amplitude, the steady force shows the
// measured dynamic stiffness and loss angle. The fluid states are integrated explicitly with
// the deflection held over the cycle, an error of first order in the step: at 0.1 ms the
// force lies within 1 % and 0.75 degrees of the data (at 1 ms, near the column resonance,
// within about 6 % and 5 degrees, see below).
TEST_P(HydromountDriveTest, SteadyForceShowsTheMeasuredStiffnessAndLossAngle)
{
    const DriveCase &c = GetParam();
    const cplx K = drivenStiffness(inf, c);
    const cplx Kd = stiffness(Mount, 2 * M_PI * c.f);
    EXPECT_NEAR(std::abs(K), std::abs(Kd), 0.01 * std::abs(Kd));
    EXPECT_NEAR(std::arg(K) * 180 / M_PI, std::arg(Kd) * 180 / M_PI, 0.75);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, HydromountDriveTest,
                         ::testing::Values(DriveCase{2, 1, 1e-4}, DriveCase{5, 1, 1e-4},
                                           DriveCase{11, 1, 1e-4}, DriveCase{20, 1, 1e-4},
                                           DriveCase{11, 10, 1e-4}, DriveCase{30, 2, 1e-4}),
                         [](const auto &i) {
                             return "F" + vtxtest::numName(i.param.f) + "Hz_Sub" +
                                    std::to_string(i.param.OSRate);
                         });

// At the column resonance the error of the force falls with the step: tenfold from 1 ms to
// 0.1 ms, and sub-steps take a good part of it at 1 ms.
TEST_F(HydromountTest, ForceErrorFallsWithTheStepAndTheSubSteps)
{
    const cplx Kd = stiffness(Mount, 2 * M_PI * 11);
    auto err = [&](const DriveCase &c) {
        return std::abs(drivenStiffness(inf, c) - Kd) / std::abs(Kd);
    };
    const double coarse = err({11, 1, 1e-3}), sub = err({11, 5, 1e-3}), fine = err({11, 1, 1e-4});
    EXPECT_LT(coarse, 0.12);
    EXPECT_GT(coarse / fine, 7);
    EXPECT_LT(coarse / fine, 13);
    EXPECT_LT(sub, 0.6 * coarse);
}

TEST_F(HydromountTest, RestGivesTheStaticPreload)
{
    setDynamic(inf, rowsOf(Mount, 0.5));
    // Without the preload key the caller's default holds.
    tHydromount *h = make(1400);
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(h->xPre, 0.002, 1e-9);
    for (int k = 0; k < 100; k++) EXPECT_NEAR(Hydromount_Calc(h, 0, 0, 0.001), 1400, 1e-6);
    Hydromount_Delete(h);

    InfoSetStr(inf, "M.Hydromount.Static.Preload", "2000");
    h = make(1400);
    ASSERT_NE(h, nullptr);
    drive(h, 1e-3, 7, 1.5);
    EXPECT_NE(h->y, 0.0);
    ResetHydromount(h);
    ResetHydromount(nullptr);
    for (int k = 0; k < 10; k++) EXPECT_NEAR(Hydromount_Calc(h, 0, 0, 0.001), 2000, 1e-6);
    EXPECT_EQ(h->y, 0.0);
    EXPECT_EQ(h->z, 0.0);
    Hydromount_Delete(h);
}

TEST_F(HydromountTest, CycleAllocatesNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocations cannot be counted here";
    setDynamic(inf, rowsOf(Mount, 0.5));
    tHydromount *h = make();
    ASSERT_NE(h, nullptr);
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 500; k++) Hydromount_Calc(h, 1e-3 * std::sin(0.05 * k), 0, 0.001);
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
    Hydromount_Delete(h);
}

// ---- amplitude groups and estimate ----

TEST_F(HydromountTest, AmplitudesWithin1e5mFormOneGroup)
{
    // 0.1 mm and 0.105 mm lie 5e-6 m apart: one group, whose amplitude is its first row's.
    std::vector<Row> rows = rowsOf(Mount, 0.1);
    for (size_t i = rows.size() / 2; i < rows.size(); i++) rows[i].ampMm = 0.105;
    const std::vector<Row> large = rowsOf(MountLarge, 1.0);
    rows.insert(rows.end(), large.begin(), large.end());
    setDynamic(inf, rows);
    tHydromount *h = make();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->nGrp, 2);
    EXPECT_EQ(h->GrpFirst[0], 0);
    EXPECT_EQ(h->GrpCount[0], (int)Freqs.size());
    EXPECT_EQ(h->GrpFirst[1], (int)Freqs.size());
    EXPECT_EQ(h->GrpCount[1], (int)Freqs.size());
    EXPECT_DOUBLE_EQ(h->Amin, 0.1e-3);
    EXPECT_DOUBLE_EQ(h->Amax, 1.0e-3);
    // Each group has its own mount; between them the parameters run linearly.
    const Model large1 = modelOf(h->GrpP + Hydromount_nParam);
    EXPECT_NEAR(large1.P4, MountLarge.P4, 1e-2 * MountLarge.P4);
    EXPECT_NEAR(LMEval(h->P[0], 0.55e-3), 0.5 * (h->GrpP[0] + large1.P0), 1);
    Hydromount_Delete(h);
}

struct EstimateCase {
    double f; // Hz: above 4 Hz the fast spectrum, below the slow one
    double X; // amplitude [m]
};

class HydromountEstimateTest : public HydromountTest,
                               public ::testing::WithParamInterface<EstimateCase> {};

TEST_P(HydromountEstimateTest, AmplitudeIsEstimatedFromTheRecentDeflections)
{
    const EstimateCase &c = GetParam();
    std::vector<Row> rows = rowsOf(Mount, 0.1);
    const std::vector<Row> large = rowsOf(MountLarge, 2.0);
    rows.insert(rows.end(), large.begin(), large.end());
    setDynamic(inf, rows);
    tHydromount *h = make();
    ASSERT_NE(h, nullptr);
    drive(h, c.X, c.f, 4);
    // The Hann window between bins loses up to 15 % of a peak.
    EXPECT_NEAR(h->A, c.X, 0.16 * c.X);
    EXPECT_LE(h->A, c.X * 1.01);
    const bool fast = c.f > hydromountFT.binFFTmin * hydromountFT.dfFFT;
    EXPECT_EQ(h->PeakBin > hydromountFT.binFFTmin, fast);
    Hydromount_Delete(h);
}

INSTANTIATE_TEST_SUITE_P(Excitations, HydromountEstimateTest,
                         ::testing::Values(EstimateCase{20, 1e-3}, EstimateCase{12, 0.5e-3},
                                           EstimateCase{1.5, 1e-3}, EstimateCase{3, 0.4e-3}),
                         [](const auto &i) {
                             return "F" + vtxtest::numName(i.param.f) + "Hz_X" +
                                    vtxtest::numName(i.param.X);
                         });

TEST_F(HydromountTest, OneAmplitudeHoldsItsParametersAtEveryAmplitude)
{
    setDynamic(inf, rowsOf(Mount, 0.5));
    tHydromount *h = make();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->nGrp, 1);
    for (double A : {0.0, 0.5e-3, 5e-3})
        for (int k = 0; k < Hydromount_nParam; k++)
            EXPECT_FLOAT_EQ(LMEval(h->P[k], A), h->GrpP[k]) << k;
    drive(h, 3e-3, 11, 2.5);
    EXPECT_DOUBLE_EQ(h->A, 0.5e-3);
    drive(h, 0.01e-3, 2, 2.5);
    EXPECT_DOUBLE_EQ(h->A, 0.5e-3);
    Hydromount_Delete(h);
}

// ---- table checks ----

struct TableCase {
    const char *what;
    std::vector<std::string> rows; // dynamic rows; empty: no table
    const char *message;           // %s stands for the table's key
};

class HydromountTableTest : public HydromountTest,
                            public ::testing::WithParamInterface<TableCase> {};

TEST_P(HydromountTableTest, BadRowRefusesTheSetUp)
{
    const TableCase &c = GetParam();
    if (!c.rows.empty()) setTable(inf, "M.Hydromount.Dynamic.Data", c.rows);
    EXPECT_EQ(make(), nullptr);
    char want[256];
    snprintf(want, sizeof want, c.message, "M.Hydromount.Dynamic.Data");
    const std::vector<std::string> errs = LogCatch::take(LogKind_Err, true);
    ASSERT_EQ(errs.size(), 1u) << c.what;
    EXPECT_EQ(errs[0],
              std::string("1: ") + want + ", file ''")
        << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HydromountTableTest,
    ::testing::Values(
        TableCase{"missing", {}, "Missing characteristic '%s'"},
        TableCase{"amplitude", {"-0.1 1 200 10"}, "Characteristic '%s' with negative amplitude"},
        TableCase{"falling amplitude",
                  {"0.5 1 200 10", "0.48 2 200 10"},
                  "Characteristic '%s' with decreasing amplitude values"},
        TableCase{"frequency", {"0.5 -1 200 10"}, "Characteristic '%s' with negative frequency"},
        TableCase{
            "stiffness", {"0.5 1 -200 10"}, "Characteristic '%s' with negative dynamic stiffness"},
        TableCase{"angle", {"0.5 1 200 -1"}, "Characteristic '%s' with negative phase angle"},
        TableCase{"angle above 180",
                  {"0.5 1 200 180", "0.5 2 200 180.01"},
                  "Characteristic '%s' with phase angle > 180°"},
        TableCase{"falling frequency in a group",
                  {"0.5 1 200 10", "0.505 0.5 200 10"},
                  "Characteristic '%s' with decreasing frequency values"},
        // The first failing check of the first failing row is the one reported.
        TableCase{"order of the checks",
                  {"0.5 1 200 10", "0.5 -2 -200 -5"},
                  "Characteristic '%s' with negative frequency"}),
    vtxtest::NameBy<&TableCase::what>{});

TEST_F(HydromountTest, FrequenciesStartAgainInANewGroup)
{
    std::vector<Row> rows = rowsOf(Mount, 0.5);
    const std::vector<Row> large = rowsOf(MountLarge, 0.52);
    rows.insert(rows.end(), large.begin(), large.end());
    setDynamic(inf, rows);
    tHydromount *h = make();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->nGrp, 2);
    Hydromount_Delete(h);
}

TEST_F(HydromountTest, StaticCharacteristicIsChecked)
{
    setDynamic(inf, rowsOf(Mount, 0.5));
    const std::string key = "M.Hydromount.Static.Data";
    const struct {
        std::vector<std::string> rows;
        std::string message;
    } cases[] = {
        {{"-0.01 1000", "0 -1000"}, "Characteristic '" + key + "' with negative stiffness"},
        {{"0.01 1000", "0 -1000"}, "Can't initalize characteristic '" + key + "'"},
    };
    for (const auto &c : cases) {
        setTable(inf, key, c.rows);
        EXPECT_EQ(make(), nullptr);
        const std::vector<std::string> errs = LogCatch::take(LogKind_Err, true);
        ASSERT_EQ(errs.size(), 1u) << c.message;
        EXPECT_EQ(errs[0], "1: " + c.message + ", file ''");
    }
    InfoDelKey(inf, key.c_str());
    EXPECT_EQ(make(), nullptr);
    EXPECT_TRUE(LogCatch::logged("Missing characteristic '" + key + "', file ''"));
    LogCatch::take(LogKind_Err, false);
    InfoDelKey(inf, "M.Hydromount.Amplify");
    setTable(inf, key, StaticRows);
    EXPECT_EQ(make(), nullptr);
    EXPECT_EQ(LogCatch::take(LogKind_Err, false).size(), 1u); // the missing amplification
}

TEST_F(HydromountTest, AmplificationScalesBothTables)
{
    setDynamic(inf, rowsOf(Mount, 0.5));
    InfoSetStr(inf, "M.Hydromount.Amplify", "2");
    tHydromount *h = make(2000);
    ASSERT_NE(h, nullptr);
    EXPECT_NEAR(LMEval(h->Static, 0), 2000, 1e-3); // single precision
    EXPECT_NEAR(h->xPre, 0, 1e-9);
    EXPECT_NEAR(h->GrpP[0], 2 * Mount.P0, 1e-3 * Mount.P0);
    EXPECT_NEAR(h->GrpP[3], 2 * Mount.P3, 1e-2 * Mount.P3);
    Hydromount_Delete(h);
}

// ---- corrections of the shared keys ----

TEST_F(HydromountTest, OutOfRangeKeysAreCorrectedWithALogLine)
{
    setDynamic(inf, rowsOf(Mount, 0.5));
    InfoSetStr(inf, "M.Hydromount.thresholdFac", "1.5");
    InfoSetStr(inf, "Eng.Frc.Hydromount.OSRate", "0");
    tHydromount *h = make();
    ASSERT_NE(h, nullptr);
    const std::vector<std::string> info = LogCatch::take(LogKind_Info, false);
    ASSERT_EQ(info.size(), 2u);
    EXPECT_NE(info[0].find("Eng.Frc.Hydromount.OSRate > 0 required. Value is set to 1\n"),
              std::string::npos);
    EXPECT_NE(
        info[1].find("M.Hydromount: 0.0 <= thresholdFac <= 1.0 required. Value is set to 0.10\n"),
        std::string::npos);
    EXPECT_EQ(hydromountOSRate, 1);
    EXPECT_NEAR(h->QSThreshold, 0.1 * h->GrpP[3], 1e-9);

    // The over-sampling rate is read once for all hydro mounts alive.
    InfoSetStr(inf, "Eng.Frc.Hydromount.OSRate", "3");
    InfoSetStr(inf, "M.Hydromount.thresholdFac", "0.5");
    tHydromount *h2 = make();
    ASSERT_NE(h2, nullptr);
    EXPECT_TRUE(LogCatch::take(LogKind_Info, false).empty());
    EXPECT_EQ(hydromountOSRate, 1);
    EXPECT_NEAR(h2->QSThreshold, 0.5 * h2->GrpP[3], 1e-9);
    Hydromount_Delete(h);
    Hydromount_Delete(h2);
    h = make();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(hydromountOSRate, 3);
    Hydromount_Delete(h);
}

} // namespace
