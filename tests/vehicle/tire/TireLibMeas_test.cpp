// The tire library's measured sets and grid splines: grid splines against polynomials they must
// reproduce, thin-plate splines against their interpolation and polynomial-reproduction laws and
// the solver against residuals, the readers' line lists and tables, the model record's text form
// read back, the measured points' augmentation, axis systems and curvature correction against
// the formulas, and the round trip of a known tire (the MF 6.1 sample tire) through measurement
// files, thin-plate fits, a written grid tire file and its evaluation. Bad files fail the
// creation with "file:line: message".
#include "tests/common/SharedData_TestUtil.h"
#include "vehicle/tire/lib/TireLib.h"
#include "vehicle/tire/lib/TireLib_Meas.h"

#include "tests/common/LogCatch_TestUtil.h"
#include "tests/vehicle/tire/TireLibMeas_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int, std::string>> Msgs; // (code, text) sent by the library

int capture(int code, const char *format, ...)
{
    char text[4096];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    Msgs.emplace_back(code, text);
    return 0;
}

int count(const std::string &part)
{
    int n = 0;
    for (const auto &m : Msgs) n += m.second.find(part) != std::string::npos;
    return n;
}

std::string fatal()
{
    std::string s;
    for (const auto &m : Msgs)
        if (m.first == TireMsg_Fatal) s += m.second + "\n";
    return s;
}

class TireLibMeasTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_GE(LogInitSingleThread(LOG_BUFFER_NAME), 0);
        LogCatch::start();
        Msgs.clear();
        std::string tmpl = "/tmp/vtx-tiremeas-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
        TireErrorHandler = capture;
    }
    void TearDown() override
    {
        for (tTireState *t : Tires) TireDelete(t);
        TireDataDelete();
        EndMeas(nullptr);
        TireErrorHandler = nullptr;
        TireTIRAInMani = nullptr;
        TIRAEval = nullptr;
        RADOVOD_ErrInd = 0;
        rho_input = 0;
        std::filesystem::remove_all(Dir);
        LogOutputHook = nullptr;
        LogEmpty();
        LogCleanup();
    }
    tTireState *make(const std::string &file)
    {
        tTireState *t = TireCreate(file.c_str(), nullptr, nullptr, nullptr, 0, capture, nullptr);
        if (t != nullptr) Tires.push_back(t);
        return t;
    }
    std::string path(const std::string &name) const { return Dir + "/" + name; }
    void write(const std::string &name, const std::string &text) const
    {
        std::ofstream(path(name)) << text;
    }

    std::string Dir;
    std::vector<tTireState *> Tires;
};

// ---- grid splines ----

double bicubic(double x, double y)
{
    return 1.5 - 2 * x + 0.5 * y + 0.75 * x * y - 0.3 * x * x * x + 0.2 * y * y * y -
           0.1 * x * x * y * y + 0.05 * x * x * x * y * y * y;
}

// Given exact values and derivatives at the nodes, the cells are the bicubic polynomial itself:
// every cell of a non-uniform grid reproduces it, also in three dimensions (a tricubic one).
TEST(TireLibFSpline, CellsReproduceBicubicAndTricubicPolynomials)
{
    const int gs[2] = {4, 5};
    tFSpline *s = InitFSpline(2, gs);
    ASSERT_NE(s, nullptr);
    const double ax[4] = {-1, -0.2, 0.5, 2}, ay[5] = {-2, -1.5, 0, 0.3, 1};
    for (int i = 0; i < 4; i++) s->axis[0][i] = ax[i];
    for (int j = 0; j < 5; j++) s->axis[1][j] = ay[j];
    const double h = 1e-4; // the derivatives by central differences of the polynomial
    auto dx = [&](auto f, double x, double y) { return (f(x + h, y) - f(x - h, y)) / (2 * h); };
    auto dy = [&](auto f, double x, double y) { return (f(x, y + h) - f(x, y - h)) / (2 * h); };
    auto fxy = [&](double x, double y) {
        return (bicubic(x + h, y + h) - bicubic(x + h, y - h) - bicubic(x - h, y + h) +
                bicubic(x - h, y - h)) / (4 * h * h);
    };
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 5; j++) {
            float *b = s->coef[i * 5 + j];
            b[0] = (float)bicubic(ax[i], ay[j]);
            b[1] = (float)dy(bicubic, ax[i], ay[j]);  // pattern 01: d/dy
            b[4] = (float)dx(bicubic, ax[i], ay[j]);  // pattern 10: d/dx
            b[5] = (float)fxy(ax[i], ay[j]);          // pattern 11
        }
    bikub_cells(s);
    for (double x : {-0.95, -0.5, 0.0, 0.49, 1.3, 1.99})
        for (double y : {-1.9, -1.2, -0.4, 0.1, 0.29, 0.8}) {
            const double p[2] = {x, y};
            EXPECT_NEAR(GetFSpline(p, s), bicubic(x, y), 2e-5 * (1 + std::fabs(bicubic(x, y))))
                << x << " " << y;
        }
    EndFSpline(s);

    auto tri = [](double x, double y, double z) {
        return 1 + x * y * z - 0.5 * x * x * x * z + y * y * z * z * z + 0.25 * x * y * y;
    };
    const int g3[3] = {3, 4, 3};
    tFSpline *t = InitFSpline(3, g3);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 3; i++) t->axis[0][i] = -1 + i;
    for (int j = 0; j < 4; j++) t->axis[1][j] = j * j * 0.25;
    for (int k = 0; k < 3; k++) t->axis[2][k] = -0.5 + 0.7 * k;
    // Mixed derivatives of the tricubic in closed form, by pattern (bit 2 x, bit 1 y, bit 0 z).
    auto d = [](int D, double x, double y, double z) {
        switch (D) {
        case 0: return 1 + x * y * z - 0.5 * x * x * x * z + y * y * z * z * z + 0.25 * x * y * y;
        case 1: return x * y - 0.5 * x * x * x + 3 * y * y * z * z;
        case 2: return x * z + 2 * y * z * z * z + 0.5 * x * y;
        case 3: return x + 6 * y * z * z;
        case 4: return y * z - 1.5 * x * x * z + 0.25 * y * y;
        case 5: return y - 1.5 * x * x;
        case 6: return z + 0.5 * y;
        default: return 1.0;
        }
    };
    for (int n = 0; n < t->nnodes; n++) {
        const int i = n / 12, j = n / 3 % 4, k = n % 3;
        for (int D = 0; D < 8; D++) {
            const int pos = (D >> 2 & 1) * 16 + (D >> 1 & 1) * 4 + (D & 1);
            t->coef[n][pos] = (float)d(D, t->axis[0][i], t->axis[1][j], t->axis[2][k]);
        }
    }
    bikub_cells(t);
    for (double x : {-0.7, 0.2, 0.9})
        for (double y : {0.1, 0.6, 2.0})
            for (double z : {-0.4, 0.3, 0.85}) {
                const double p[3] = {x, y, z};
                EXPECT_NEAR(GetFSpline(p, t), tri(x, y, z), 2e-5 * (1 + std::fabs(tri(x, y, z))));
            }
    EndFSpline(t);
}

// The generation's own slopes: the end rule and the clamped interior slopes of 0, 1, 4, 9; a
// straight line in every dimension is reproduced; beyond the last node the spline goes on with
// the last slope, below the first with the first cell's cubic; generating twice changes nothing.
TEST(TireLibFSpline, GeneratedSlopesLinesAndContinuation)
{
    const int g1[1] = {4};
    tFSpline *s = InitFSpline(1, g1);
    ASSERT_NE(s, nullptr);
    const double ax[4] = {0, 1, 2, 3}, v[4] = {0, 1, 4, 9};
    double *axes[1] = {const_cast<double *>(ax)};
    ASSERT_EQ(GenFSpline(axes, v, s), 0);
    const double slope[4] = {0.5, 11.0 / 6, 25.0 / 6, 5.5};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(s->coef[i][1], slope[i], 1e-5) << i;
    const double above[1] = {3.5}, below[1] = {-0.5};
    EXPECT_NEAR(GetFSpline(above, s), 9 + 5.5 * 0.5, 1e-5);
    const float *c = s->coef[0];
    EXPECT_NEAR(GetFSpline(below, s), ((c[3] * -0.5 + c[2]) * -0.5 + c[1]) * -0.5 + c[0], 1e-6);
    std::vector<float> first(s->coef[0], s->coef[0] + s->nnodes * s->ncoef);
    ASSERT_EQ(GenTp2FSpline(s), 0);
    EXPECT_EQ(std::vector<float>(s->coef[0], s->coef[0] + s->nnodes * s->ncoef), first);
    EndFSpline(s);

    // Trilinear data (the products of lines) over a non-uniform 3-D grid.
    const int g3[3] = {4, 5, 4};
    tFSpline *t = InitFSpline(3, g3);
    ASSERT_NE(t, nullptr);
    auto lin = [](double x, double y, double z) { return (1 + 2 * x) * (3 - y) * (0.5 + z); };
    const double a0[4] = {0, 0.5, 1.7, 2}, a1[5] = {-3, -1, 0, 2, 2.5}, a2[4] = {0, 0.1, 0.4, 0.45};
    std::vector<double> vals;
    for (double x : a0)
        for (double y : a1)
            for (double z : a2) vals.push_back(lin(x, y, z));
    double *a3[3] = {const_cast<double *>(a0), const_cast<double *>(a1), const_cast<double *>(a2)};
    ASSERT_EQ(GenFSpline(a3, vals.data(), t), 0);
    for (double x : {0.1, 1.0, 1.9})
        for (double y : {-2.5, 0.7, 2.2})
            for (double z : {0.05, 0.3}) {
                const double p[3] = {x, y, z};
                EXPECT_NEAR(GetFSpline(p, t), lin(x, y, z), 1e-4 * (1 + std::fabs(lin(x, y, z))));
            }
    EndFSpline(t);
}

TEST(TireLibFSpline, RefusesGridsItCannotHold)
{
    const int two[2] = {2, 5}, ok[2] = {3, 3}, huge[3] = {1000, 1000, 1000};
    EXPECT_EQ(InitFSpline(2, two), nullptr) << "fewer than 3 nodes";
    EXPECT_EQ(InitFSpline(12, ok), nullptr) << "more than 11 dimensions";
    EXPECT_EQ(InitFSpline(3, huge), nullptr) << "more coefficients than the limit";
    double lower[3] = {0, 1, 1}, diag[3] = {1, 1, 1}, upper[3] = {0, 0, 0}, rhs[3] = {1, 2, 3};
    EXPECT_EQ(trdiag(1, lower, diag, upper, rhs, 0), 1) << "one unknown";
    double dz[2] = {0, 1}, lz[2] = {0, 1}, uz[2] = {1, 0}, rz[2] = {1, 1};
    EXPECT_EQ(trdiag(2, lz, dz, uz, rz, 0), 2) << "a zero pivot";
}

// ---- thin-plate splines ----

// Scattered points in d dimensions from a seed.
std::vector<double> scatter(int d, int n, unsigned seed, double lo = -2, double hi = 3)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<double> x((size_t)d * n);
    for (double &v : x) v = u(rng);
    return x;
}

// rho = 0 interpolates: the spline meets every data point; in between it is a smooth function.
// The polynomial part makes it exact for affine data (order 2) and quadratic data (order 3),
// whose kernel weights then vanish.
TEST(TireLibTpSpline, InterpolatesAndReproducesPolynomials)
{
    struct tCase {
        int d, M, n;
    } Cases[] = {{2, 2, 60}, {3, 3, 80}, {1, 2, 12}, {3, 4, 90}};
    for (const tCase &c : Cases) {
        SCOPED_TRACE(testing::Message() << "d=" << c.d << " M=" << c.M);
        const std::vector<double> x = scatter(c.d, c.n, 7u + c.d);
        auto smooth = [&](const double *p) {
            double v = 0;
            for (int k = 0; k < c.d; k++) v += std::sin(p[k] * (k + 1)) + 0.1 * p[k] * p[k];
            return v;
        };
        auto poly = [&](const double *p) {
            double v = 0.7;
            for (int k = 0; k < c.d; k++) v += (k + 1.5) * p[k];
            if (c.M >= 3)
                for (int k = 0; k < c.d; k++) v += 0.3 * p[k] * p[(k + 1) % c.d];
            return v;
        };
        std::vector<double> f(c.n), g(c.n), w(c.n, 1.0), scale(c.d, 1.0), p(c.d);
        for (int j = 0; j < c.n; j++) {
            for (int k = 0; k < c.d; k++) p[k] = x[(size_t)k * c.n + j];
            f[j] = smooth(p.data());
            g[j] = poly(p.data());
        }
        scale[0] = 0.5;
        tTpSpline *s = InitTpSpline(c.d, c.n, c.M);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(GenTpSpline(x.data(), f.data(), 0.0, w.data(), scale.data(), s), 0);
        EXPECT_LT(check_spline(x.data(), f.data(), s), 1e-8);
        ASSERT_EQ(GenTpSpline(x.data(), g.data(), 0.0, w.data(), scale.data(), s), 0);
        double wmax = 0;
        for (int j = 0; j < c.n; j++) wmax = std::max(wmax, std::fabs(s->coef[j]));
        EXPECT_LT(wmax, 1e-8) << "no kernel part for data of the polynomial part";
        for (const std::vector<double> &q : {scatter(c.d, 1, 99), scatter(c.d, 1, 5, -1.9, 2.9)})
            EXPECT_NEAR(GetTpSpline(q.data(), s), poly(q.data()), 1e-8 * (1 + std::fabs(poly(q.data()))));
        EndTpSpline(s);
    }
}

// Data that do not determine the polynomial part (too few points, collinear points), a constant
// coordinate, bad orders and bad weights are refused with their codes; the coefficients stay.
TEST(TireLibTpSpline, RefusesWhatItCannotFit)
{
    EXPECT_EQ(tpNumPoly(2, 2), 3);
    EXPECT_EQ(tpNumPoly(3, 3), 10);
    EXPECT_EQ(tpNumPoly(3, 4), 20);
    EXPECT_EQ(tpNumPoly(2, 0), 0);
    const double w[6] = {1, 1, 1, 1, 1, 0}, sc[2] = {1, 1}, f[6] = {1, 2, 3, 4, 5, 6};
    const double line[12] = {0, 1, 2, 3, 4, 5, 1, 3, 5, 7, 9, 11}; // y = 2 x + 1
    const double two[4] = {0, 1, 0, 1};
    const double flat[12] = {0, 1, 2, 3, 4, 5, 2, 2, 2, 2, 2, 2};
    const double good[12] = {0, 1, 0, 1, 0.5, 0.2, 0, 0, 1, 1, 0.5, 0.9};
    tTpSpline *s = InitTpSpline(2, 6, 2);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(GenTpSpline(good, f, 0.0, w, sc, s), TpSpline_Ok);
    const std::vector<double> kept(s->coef, s->coef + 9);
    EXPECT_EQ(GenTpSpline(line, f, 0.0, w, sc, s), TpSpline_Singular) << "collinear";
    EXPECT_EQ(GenTpSpline(flat, f, 0.0, w, sc, s), TpSpline_Flat);
    EXPECT_EQ(GenTpSpline(good, f, 0.1, w, sc, s), TpSpline_Weight) << "weight 0 with rho";
    EXPECT_EQ(std::vector<double>(s->coef, s->coef + 9), kept);
    EndTpSpline(s);
    tTpSpline *t = InitTpSpline(2, 2, 2);
    EXPECT_EQ(GenTpSpline(two, f, 0.0, w, sc, t), TpSpline_Singular) << "2 points, 3 terms";
    EndTpSpline(t);
    for (int M : {1, 5}) {
        tTpSpline *u = InitTpSpline(2, 6, M);
        testing::internal::CaptureStderr();
        EXPECT_EQ(GenTpSpline(good, f, 0.0, w, sc, u), TpSpline_Order);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("alpha2: Formel nur fuer M = 2 ... 4"),
                  std::string::npos);
        EndTpSpline(u);
    }
}

// Smoothing: with rho > 0 the spline leaves noisy points and comes closer to the function
// behind them than the points are; a larger weight pulls it to its point.
TEST(TireLibTpSpline, SmoothingFollowsWeightsAndFiltersNoise)
{
    const int n = 200;
    const std::vector<double> x = scatter(2, n, 3, 0, 1);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 0.05);
    auto fn = [](double a, double b) { return std::sin(3 * a) + b * b; };
    std::vector<double> f(n), w(n, 1.0);
    for (int j = 0; j < n; j++) f[j] = fn(x[j], x[n + j]) + noise(rng);
    const double sc[2] = {1, 1};
    tTpSpline *s = InitTpSpline(2, n, 2);
    ASSERT_EQ(GenTpSpline(x.data(), f.data(), 0.3, w.data(), sc, s), 0);
    double errFit = 0, errData = 0;
    for (int j = 0; j < n; j++) {
        const double p[2] = {x[j], x[n + j]}, t = fn(p[0], p[1]);
        errFit += std::pow(GetTpSpline(p, s) - t, 2);
        errData += std::pow(f[j] - t, 2);
    }
    EXPECT_LT(errFit, 0.5 * errData) << "the smoothed fit lies nearer the function than the data";
    const double p0[2] = {x[0], x[n]};
    const double d1 = std::fabs(GetTpSpline(p0, s) - f[0]);
    w[0] = 1000;
    ASSERT_EQ(GenTpSpline(x.data(), f.data(), 0.3, w.data(), sc, s), 0);
    EXPECT_LT(std::fabs(GetTpSpline(p0, s) - f[0]), 0.1 * d1);
    EndTpSpline(s);
}

// The packed solver on symmetric indefinite systems (zero diagonal forces 2x2 pivots and
// interchanges): small residuals; the condition estimate of a diagonal matrix is exact, a
// singular matrix gives 0.
TEST(TireLibTpSpline, PackedSolverResidualsAndCondition)
{
    const int N = 40;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> A((size_t)N * N);
    for (int j = 0; j < N; j++)
        for (int i = 0; i <= j; i++) A[i * N + j] = A[j * N + i] = i == j && j % 3 == 0 ? 0.0 : u(rng);
    std::vector<double> ap(N * (N + 1) / 2 + 1), b(N + 1), x(N + 1);
    for (int j = 0; j < N; j++)
        for (int i = 0; i <= j; i++) ap[1 + i + j * (j + 1) / 2] = A[i * N + j];
    for (int i = 0; i < N; i++) b[i + 1] = x[i + 1] = u(rng);
    std::vector<int> kpvt(N + 1);
    double rcond = 0;
    ASSERT_EQ(sspco(ap.data(), N, kpvt.data(), &rcond), 0);
    EXPECT_GT(rcond, 1e-8);
    sspsl(ap.data(), N, kpvt.data(), x.data());
    for (int i = 0; i < N; i++) {
        double r = -b[i + 1];
        for (int j = 0; j < N; j++) r += A[i * N + j] * x[j + 1];
        EXPECT_NEAR(r, 0, 1e-10);
    }
    // diag(2, -8, 5e-5), packed, from 1: its condition 5e-5 / 8, which the estimate finds
    // within a per cent when one pivot dominates the inverse.
    double d3[7] = {0, 2, 0, -8, 0, 0, 5e-5};
    int kp[4];
    ASSERT_EQ(sspco(d3, 3, kp, &rcond), 0);
    EXPECT_NEAR(rcond, 5e-5 / 8, 0.01 * 5e-5 / 8);
    // The grouped elimination gives the very factors of the step-by-step one (interchanges and
    // 2x2 pivots included: a zero diagonal in every third row).
    std::vector<double> a1 = ap, a2 = ap;
    for (int j = 0; j < N; j++)
        for (int i = 0; i <= j; i++) a1[1 + i + j * (j + 1) / 2] = a2[1 + i + j * (j + 1) / 2] = A[i * N + j];
    std::vector<int> k1(N + 1), k2(N + 1);
    const int keep = sspfaDefer;
    sspfaDefer = 0;
    const int info1 = sspfa(a1.data(), N, k1.data());
    sspfaDefer = keep;
    EXPECT_EQ(sspfa(a2.data(), N, k2.data()), info1);
    EXPECT_EQ(k1, k2);
    EXPECT_EQ(memcmp(a1.data(), a2.data(), a1.size() * sizeof(double)), 0);
    double sing[4] = {0, 1, 1, 1}; // [[1, 1], [1, 1]]
    ASSERT_EQ(sspco(sing, 2, kp, &rcond), 0);
    EXPECT_LT(rcond, 1e-15);
}

// ---- readers' lists, tables, model record ----

TEST(TireLibFile, ListsTablesAndTheModelReference)
{
    Msgs.clear();
    TireErrorHandler = capture;
    tCom *l = InitCom();
    for (int i = 0; i < 10; i++) StoreCom("line", 4, l);
    EXPECT_EQ(l->capacity, 20) << "the tenth line doubles the list";
    FreeCom(l);
    tChan *c = InitChan();
    StoreChan(std::string("FXW").append(37, ' ').c_str(), 40, c);
    std::string km = channelLine("FZW", "km");
    StoreChan(km.c_str(), (int)km.size(), c);
    StoreChan("A B C", 5, c);
    EXPECT_DOUBLE_EQ(c->unit[0], 1.0);
    EXPECT_DOUBLE_EQ(c->unit[1], 1000.0);
    EXPECT_STREQ(c->names[2], "A B C");
    EXPECT_EQ(count("blanks in name identified"), 2);
    EXPECT_EQ(RADOVOD_ErrInd, 101);
    RADOVOD_ErrInd = 0;
    FreeChan(c);
    tData *d = InitData();
    d->columns = 3;
    StoreData("one", 3, d);
    EXPECT_STREQ(d->cells[0], "one");
    EXPECT_STREQ(d->cells[1], "");
    EXPECT_STREQ(d->cells[2], "");
    EXPECT_EQ(count("more **CHANNELS than **DATA defined."), 1) << "only the middle column";
    FreeData(d);
    const std::string ref = getmodelref();
    EXPECT_EQ(ref.size(), 63u);
    EXPECT_EQ(ref.substr(0, 8), "MODELREF");
    EXPECT_EQ(ref.substr(10, 8), "QOR-TIRE");
    EXPECT_EQ(ref.substr(50, 3), "4.3");
    EXPECT_EQ(ref.substr(60, 3), "QOR");
    Msgs.clear();
    checkmodelref(ref.c_str());
    EXPECT_TRUE(Msgs.empty());
    checkmodelref(ref.substr(0, 50).c_str());
    EXPECT_EQ(count("read model = )"), 1);
    EXPECT_EQ(count("read version = )"), 1);
    TireErrorHandler = nullptr;
}

// The record written as sections reads back to the same values, its contour included; the
// elliptic contour and the refused contours follow their rules.
TEST_F(TireLibMeasTest, ModelRecordWritesAndReadsBack)
{
    tModelPar *m = InitModel("a.tdx");
    ASSERT_NE(m, nullptr);
    m->OVALLDIA = 0.6, m->KROLRAD = 0.29, m->JTVS = 187654.3, m->INFLPRES = 230000;
    m->loadFac[3] = 0.4, m->slipFac[4] = 1.7, m->inclFac[2] = 0.6, m->JTLFYTZ = 0.012;
    free(m->IDENTITY);
    m->IDENTITY = strdup("205/55R16");
    tCom *two = InitCom();
    StoreCom("JTCRSCYZ", 8, two);
    StoreCom("   0.0   0.30", 13, two);
    StoreCom("   0.05  0.299", 14, two);
    StoreCom("   0.1   0.28", 13, two);
    CalcModel2D(two, m);
    FreeCom(two);
    ASSERT_EQ(m->nContour, 3);
    const std::string p = path("model.txt");
    FILE *f = fopen(p.c_str(), "w");
    PrintModel(f, m);
    fclose(f);
    tModelPar *back = InitModel("b.tdx");
    tCom *params = InitCom(), *cross = InitCom();
    tTireFileReader r{};
    r.file = fopen(p.c_str(), "r");
    r.name = p.c_str();
    r.atStart = 1;
    int section = 0;
    while (tireReadLine(&r) > 0) {
        if (strncmp(r.line, "**", 2) == 0) {
            section = GetKeyword(r.line + 2);
            continue;
        }
        StoreCom(r.line, r.len, section == 9 ? params : cross);
    }
    fclose(r.file);
    CalcModel(params, back);
    CalcModel2D(cross, back);
    FreeCom(params);
    FreeCom(cross);
    const double tol = 1e-5;
    EXPECT_NEAR(back->OVALLDIA, 0.6, tol);
    EXPECT_NEAR(back->KROLRAD, 0.29, tol);
    EXPECT_NEAR(back->JTVS, 187654.3, 0.05);
    EXPECT_NEAR(back->INFLPRES, 230000, 0.05);
    EXPECT_NEAR(back->loadFac[3], 0.4, tol);
    EXPECT_NEAR(back->slipFac[4], 1.7, tol);
    EXPECT_NEAR(back->inclFac[2], 0.6, tol);
    EXPECT_NEAR(back->JTLFYTZ, 0.012, tol);
    EXPECT_STREQ(back->IDENTITY, "205/55R16");
    EXPECT_STREQ(back->JTFITFIL, "a.tdx.jt");
    ASSERT_EQ(back->nContour, 3);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(back->contourY[k], m->contourY[k], tol);
        EXPECT_NEAR(back->contourZ[k], m->contourZ[k], tol);
        EXPECT_NEAR(back->contourAngle[k], m->contourAngle[k], 1e-3);
    }
    FreeModel(back);

    // The ellipse (0.1, 0.05) on a 0.6 m tire: 100 points from the full radius to R - h.
    tCom *ell = InitCom();
    StoreCom("JTCRSCYZ", 8, ell);
    StoreCom("   0.1   0.05", 13, ell);
    CalcModel2D(ell, m);
    FreeCom(ell);
    ASSERT_EQ(m->nContour, 100);
    EXPECT_NEAR(m->contourZ[0], -0.3, 1e-12);
    EXPECT_NEAR(m->contourZ[99], -0.25, 1e-12);
    EXPECT_NEAR(m->contourY[99], 0.1, 1e-12);
    for (int k = 1; k < 100; k++) EXPECT_GT(m->contourAngle[k], m->contourAngle[k - 1]);
    Msgs.clear();
    for (const char *bad : {"   0.01  0.3\n   0.05  0.29", "   0.0  0.3\n   0.05  0.299\n   0.1  0.299"}) {
        tCom *l = InitCom();
        StoreCom("JTCRSCYZ", 8, l);
        std::stringstream ss(bad);
        for (std::string line; std::getline(ss, line);) StoreCom(line.c_str(), (int)line.size(), l);
        CalcModel2D(l, m);
        FreeCom(l);
        EXPECT_EQ(m->nContour, 0) << bad;
    }
    EXPECT_EQ(count("first x value must be zero"), 1);
    EXPECT_EQ(count("gradient must be extremely monotonic increasing"), 1);
    FreeModel(m);
}

// ---- measured points ----

// A record of the points of force with the given arrays (a shorter one holds fewer values).
ForceMeasData *record(const std::vector<double> &load, const std::vector<double> &slip,
                      const std::vector<double> &incl, const std::vector<double> &force,
                      const std::vector<double> &mz = {}, const std::vector<double> &mx = {})
{
    ForceMeasData *r = InitTireData();
    const int n = (int)force.size();
    r->nAlloc = n + 1;
    auto put = [&](double *&a, int &cnt, double &mn, double &mxv, const std::vector<double> &v) {
        if (v.empty()) return;
        a = static_cast<double *>(realloc(a, (n + 1) * sizeof(double)));
        for (size_t i = 0; i < v.size(); i++) a[i] = v[i], mn = std::min(mn, v[i]), mxv = std::max(mxv, v[i]);
        cnt = (int)v.size();
    };
    put(r->load, r->nLoad, r->loadMin, r->loadMax, load);
    put(r->slip, r->nSlip, r->slipMin, r->slipMax, slip);
    put(r->inclangl, r->nInclangl, r->inclanglMin, r->inclanglMax, incl);
    put(r->force, r->nForce, r->forceMin, r->forceMax, force);
    put(r->Ztorque, r->nZtorque, r->ZtorqueMin, r->ZtorqueMax, mz);
    put(r->Xtorque, r->nXtorque, r->XtorqueMin, r->XtorqueMax, mx);
    r->inclKind = incl.empty() ? -1 : 0;
    r->nMeasured = n;
    return r;
}

// Zero-load ramps and their inclination pattern by index; the load interpolation near +-1 deg
// slip; the camber points near +-1 deg inclination and the warning without them.
TEST_F(TireLibMeasTest, AugmentationAddsItsPoints)
{
    const double deg = std::numbers::pi / 180;
    {
        // 10 points, slips -0.05 .. 0.05 (S = 5: a ramp of 20), inclinations -0.02 .. 0.04.
        std::vector<double> L(10, 3000), s(10), g(10), F(10, 100);
        for (int i = 0; i < 10; i++) s[i] = -0.05 + i * 0.1 / 9, g[i] = -0.02 + i * 0.06 / 9;
        g[0] = -0.02, g[9] = 0.04;
        ForceMeasData *r = record(L, s, g, F);
        AddTireData(r);
        ASSERT_EQ(r->nForce, 70);
        EXPECT_EQ(r->nInclangl, 70);
        const double lo = -0.02, hi = 0.04;
        EXPECT_DOUBLE_EQ(r->inclangl[10], lo * 0.5);
        EXPECT_DOUBLE_EQ(r->inclangl[11], lo);
        EXPECT_DOUBLE_EQ(r->inclangl[30], hi * 0.25);
        EXPECT_DOUBLE_EQ(r->inclangl[31], 0);
        EXPECT_DOUBLE_EQ(r->inclangl[32], lo * 0.25);
        EXPECT_DOUBLE_EQ(r->inclangl[50], hi * 0.5);
        EXPECT_DOUBLE_EQ(r->inclangl[51], hi);
        for (int k : {10, 30, 50}) {
            EXPECT_DOUBLE_EQ(r->slip[k], -0.05);
            EXPECT_NEAR(r->slip[k + 19], 0.05, 1e-15);
            EXPECT_DOUBLE_EQ(r->load[k], 0);
            EXPECT_DOUBLE_EQ(r->force[k], 0);
        }
        EXPECT_EQ(r->loadMin, 0);
        EXPECT_EQ(r->forceMin, 0);
        EXPECT_EQ(count("No camber +/-1 deg."), 1);
        EXPECT_EQ(count("found (0)."), 1) << "one candidate on each side, no pair";
        FreeTireData(r);
    }
    {
        // slip -0.25 .. 0.5: S = 37.5, a ramp of 37; without inclination no camber step.
        std::vector<double> L(111), s(111), F(111);
        for (int i = 0; i < 111; i++) L[i] = 1000 + 10 * i, s[i] = -0.25 + i * 0.75 / 110, F[i] = i;
        ForceMeasData *r = record(L, s, {}, F);
        AddTireData(r);
        EXPECT_EQ(r->nForce, 111 + 111);
        EXPECT_EQ(r->nInclangl, 0);
        FreeTireData(r);
    }
    {
        // The same range with two measured points: the ramps hold no more points than were
        // measured, beyond their 20 each (so the fit's size follows the file, not the range).
        ForceMeasData *r = record({1000, 2000}, {-0.25, 0.5}, {}, {1, 2});
        AddTireData(r);
        EXPECT_EQ(r->nForce, 2 + 60);
        EXPECT_DOUBLE_EQ(r->slip[2 + 19], 0.5) << "each ramp still spans the range";
        FreeTireData(r);
        // Ten points over a slip range of 16 (a range 50 times 16 would give 3 x 200 points).
        std::vector<double> L10(10, 3000), s10(10), F10(10, 1);
        for (int i = 0; i < 10; i++) s10[i] = -8 + i * 16.0 / 9;
        r = record(L10, s10, {}, F10);
        AddTireData(r);
        EXPECT_EQ(r->nForce, 10 + 60);
        FreeTireData(r);
    }
    {
        // Two points near +1 deg slip (and one exactly at 0.9 deg, no candidate): one point
        // between them; no camber candidates: the warning with (-6).
        Msgs.clear();
        const double s1 = 1.0 * deg, a = 0.015707963267948967;
        ForceMeasData *r = record({2000, 6000, 4000, 3000, 5000}, {s1, s1, a, 0.2, 0.2},
                                  {0, 0, 0, 1.0 * deg, -1.0 * deg}, {-500, -1500, -1, -2, -3},
                                  {10, 30, 1, 2, 3});
        const int before = 5 + 60; // the zero-load ramp of S = 0.185 * 50 < 20
        AddTireData(r);
        ASSERT_EQ(r->nForce, before + 1);
        EXPECT_DOUBLE_EQ(r->load[before], 4000);
        EXPECT_DOUBLE_EQ(r->force[before], -1000);
        EXPECT_DOUBLE_EQ(r->Ztorque[before], 20);
        EXPECT_EQ(count("found (-6)."), 1);
        FreeTireData(r);
    }
    {
        // Camber candidates at +1 deg (loads 2 and 6 kN) and -1 deg (4 and 8 kN): the two
        // zero-load points at +-1 deg, then three interpolated points per pair, slip 0. Two
        // points at +-3 deg keep the zero-load inclinations away from 1 deg.
        ForceMeasData *r = record({6000, 2000, 4000, 8000, 5000, 5000}, {0, 0, 0, 0, 0.5, 0.5},
                                  {1 * deg, 1 * deg, -1 * deg, -1 * deg, 3 * deg, -3 * deg},
                                  {60, 20, -40, -80, 0, 0});
        AddTireData(r);
        const int first = 6 + 60; // slip range 0.5, six points measured: a ramp of 20
        ASSERT_EQ(r->nForce, first + 2 + 6);
        EXPECT_DOUBLE_EQ(r->inclangl[first], 0.017453292519943295);
        EXPECT_DOUBLE_EQ(r->inclangl[first + 1], -0.017453292519943295);
        const double want[6][2] = {{3000, 30}, {4000, 40}, {5000, 50}, {5000, -50}, {6000, -60}, {7000, -70}};
        for (int k = 0; k < 6; k++) {
            EXPECT_DOUBLE_EQ(r->load[first + 2 + k], want[k][0]) << k;
            EXPECT_DOUBLE_EQ(r->force[first + 2 + k], want[k][1]) << k;
            EXPECT_DOUBLE_EQ(r->slip[first + 2 + k], 0);
        }
        FreeTireData(r);
    }
}

// H and W into C and back: load, force and aligning torque are restored; at zero inclination
// nothing changes but the W record's overturning torque, which gains the force's lever.
TEST_F(TireLibMeasTest, AxisSystemsForthAndBackAndTheCurvatureCorrection)
{
    tModelPar *m = InitModel("x");
    for (int frame : {2, 3}) {
        SCOPED_TRACE(frame == 2 ? "H" : "W");
        const std::vector<double> L = {3000, 5000, 4000}, g = {0.05, -0.08, 0.0}, F = {-900, 1500, 700},
                                  Mz = {30, -50, 20}, Mx = {1, 2, 3};
        ForceMeasData *r = record(L, {0.1, -0.1, 0.0}, g, F, Mz, Mx);
        r->frame = frame;
        TireData2C(m, r, 0);
        const double c = std::cos(0.05), s = std::sin(0.05);
        EXPECT_NEAR(r->load[0], 3000 * c + 900 * s, 1e-9);
        EXPECT_NEAR(r->force[0], -900 * c + 3000 * s, 1e-9);
        EXPECT_NEAR(r->load[2], 4000, 1e-12) << "no inclination, no rotation";
        if (frame == 3) {
            EXPECT_NEAR(r->Xtorque[2], 700 * m->KROLRAD + 20, 1e-9);
        }
        r->frame = 1;
        frame == 2 ? TireData2H(r) : TireData2W(r);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(r->load[i], L[i], 1e-9);
            EXPECT_NEAR(r->force[i], F[i], 1e-9);
            EXPECT_NEAR(r->Ztorque[i], Mz[i], 1e-12);
        }
        FreeTireData(r);
    }
    ForceMeasData *add = record({3000}, {0.1}, {0.1}, {100});
    add->inclKind = 1, add->frame = 2;
    TireData2C(m, add, 0);
    EXPECT_EQ(add->load[0], 3000) << "an additional parameter is no inclination";
    FreeTireData(add);

    // Curvature correction with CURVTRSF 0 and no load terms: slips / (1 + CTSCOSFY), torques
    // (1 + CTSCOSMZ) / (1 + CTSCOSFY).
    m->CURVTRSF = 0, m->CTSCALFY = 0, m->CTSCALMZ = 0;
    ForceMeasData *r = record({3000, 5000}, {0.1, -0.2}, {}, {1, 2}, {10, 20}, {4});
    // (one overturning torque for two slips: it stays)
    CurvTrsfCorr(m, r);
    EXPECT_NEAR(r->slip[1], -0.2 / (1 + m->CTSCOSFY), 1e-15);
    EXPECT_NEAR(r->Ztorque[0], 10 * (1 + m->CTSCOSMZ) / (1 + m->CTSCOSFY), 1e-12);
    EXPECT_EQ(r->Xtorque[0], 4);
    m->ZETRTO = 0;
    CurvTrsfCorr(m, r);
    EXPECT_EQ(count("ETRTO = Maximal wheel load too small"), 1);
    FreeTireData(r);
    FreeModel(m);
}

// ---- measurement files and measured sets ----

class TireLibKnownTest : public TireLibMeasTest {
  protected:
    void SetUp() override
    {
        TireLibMeasTest::SetUp();
        VTX_REQUIRE_SHARED_DATA(VTX_TIRE_SAMPLES "/externdata_sample_mf61.tir");
        ASSERT_TRUE(Known.load()) << "the MF 6.1 sample tire";
    }
    // Longitudinal and lateral measurement files of the known tire and their collection.
    std::string collection(const tMeasPlan &lon, const tMeasPlan &lat,
                           const std::vector<std::string> &params = {})
    {
        EXPECT_GT(writeMeasFile(path("fx.tdm"), Known, lon), 0);
        EXPECT_GT(writeMeasFile(path("fy.tdm"), Known, lat), 0);
        EXPECT_TRUE(writeCollection(path("tire.tdx"), {"fx.tdm", "fy.tdm"}, params));
        return path("tire.tdx");
    }
    static tMeasPlan lonPlan()
    {
        tMeasPlan p;
        p.lateral = false;
        p.loads = {2, 4, 6, 8};
        for (int i = -20; i <= 20; i++) p.slips.push_back(0.01 * i);
        p.incls = {-4, -2, 0, 2, 4};
        return p;
    }
    static tMeasPlan latPlan()
    {
        tMeasPlan p;
        p.loads = {2, 4, 6, 8};
        for (int i = -24; i <= 24; i++) p.slips.push_back(0.5 * i);
        p.incls = {-4, -2, 0, 2, 4};
        return p;
    }
    tKnownTire Known;
};

// The round trip of the known tire: measurement files -> thin-plate fits -> grid tire written ->
// grid tire read back. Between the measured points (mid-way in load, slip and inclination) the
// measured set and the grid tire meet the known tire's forces; the grid tire read back equals
// the grid made in memory.
TEST_F(TireLibKnownTest, RoundTripThroughMeasurementsFitsAndAGridFile)
{
    const std::string coll = collection(lonPlan(), latPlan());
    tTireState *t = make(coll);
    ASSERT_NE(t, nullptr) << fatal();
    tTireMeas *m = t->ctx->meas;
    ASSERT_EQ(m->sourceKind, TireMeas_Measured);
    EXPECT_EQ(m->thirdKind, 0);
    for (int c = 0; c < 3; c++) EXPECT_EQ(m->nInputs[c], 3) << c;
    EXPECT_EQ(m->tps[TireChar_Mx], nullptr) << "no overturning torque measured";
    EXPECT_EQ(count("Longitudinal force (measured points): 820\nLateral force (measured points):      980"), 1);
    EXPECT_EQ(m->lower[TireChar_Fy][0], 0) << "the zero-load points";
    EXPECT_NEAR(m->upper[TireChar_Fy][1], 12 * 0.017453292, 1e-12);

    // Grid tire from the fits, written with its model parameters, read back as a tire.
    const int counts[3] = {17, 61, 9};
    ASSERT_EQ(JTMakeGridTire(m, counts), 0);
    const std::string grid = path("grid.tdx");
    FILE *f = fopen(grid.c_str(), "w");
    PrintModel(f, m->model);
    EXPECT_GT(JTStoreGridTire(f, m), 0);
    fprintf(f, "**END\n");
    fclose(f);
    for (tFSpline *g : m->grid) if (g != nullptr) GenTp2FSpline(g);
    tTireState *tg = make(grid);
    ASSERT_NE(tg, nullptr) << fatal();
    const tTireMeas *mg = tg->ctx->meas;
    ASSERT_EQ(mg->sourceKind, TireMeas_Grid);
    EXPECT_NEAR(mg->model->OVALLDIA, m->model->OVALLDIA, 1e-5);

    const double deg = 0.017453292;
    // Largest error / load of [measured set, grid tire][Fx, Fy, 10 Mz] (10 Mz: a lever of 0.1 m)
    // over loads and inclinations: [0] between the measured ones, [1] the measured ones.
    double worst[2][2][3] = {};
    int32_t codes[4] = {}, codesG[4] = {};
    double timers[4] = {}, fx, fy, mz, mx, gx, gy, gz, gm;
    for (int between = 0; between < 2; between++)
        for (double L : between ? std::vector<double>{3000, 5000, 7000} : std::vector<double>{2000, 6000})
            for (double g : between ? std::vector<double>{-3, -1, 1, 3} : std::vector<double>{-4, 0, 2})
                for (int i = -19; i <= 18; i++) {
                    // Slips mid-way between the measured ones (0.01 and 0.5 deg apart).
                    const double kappa = 0.01 * i + 0.005, alpha = (0.5 * i + 0.25) * deg, gr = g * deg;
                    JTCalcTpSTire(m, 0, 0, 0, codes, timers, kappa, alpha, gr, L, &fx, &fy, &mz, &mx);
                    JTCalcFSTire(mg, 0, 0, 0, codesG, timers, kappa, alpha, gr, L, &gx, &gy, &gz, &gm);
                    const double kx = Known.fx(L, kappa, gr), ky = Known.fy(L, alpha, gr);
                    const double kz = Known.mz(L, alpha, gr);
                    const double e[2][3] = {{fx - kx, fy - ky, (mz - kz) * 10},
                                            {gx - kx, gy - ky, (gz - kz) * 10}};
                    for (int s = 0; s < 2; s++)
                        for (int c = 0; c < 3; c++)
                            worst[1 - between][s][c] = std::max(worst[1 - between][s][c], std::fabs(e[s][c]) / L);
                    // The grid read back is the grid of memory (values through "%e", 6 digits).
                    const double p[3] = {L, kappa, gr}, q[3] = {L, alpha, gr};
                    EXPECT_NEAR(gx, GetFSpline(p, m->grid[TireChar_Fx]), 1e-4 * L);
                    EXPECT_NEAR(gy, GetFSpline(q, m->grid[TireChar_Fy]), 1e-4 * L);
                    EXPECT_EQ(codesG[0], 0);
                    EXPECT_EQ(codesG[1], 0);
                }
    // Stated tolerances. Between measured loads and inclinations: forces within 2.5 % of the
    // load, the aligning torque within 1 mm times the load. At measured loads and inclinations,
    // between the measured slips: 0.1 % of the load, 0.1 mm times the load.
    for (int s = 0; s < 2; s++)
        for (int c = 0; c < 3; c++) {
            EXPECT_LT(worst[0][s][c], c < 2 ? 0.025 : 0.01) << (s ? "grid " : "measured ") << c;
            EXPECT_LT(worst[1][s][c], 0.001) << (s ? "grid " : "measured ") << c;
        }
    // Both tires in the library's step, rolling at 20 m/s with a slip angle, a small slip and
    // 2 cm of deflection: the same forces from the measured set and from the grid file.
    auto step = [](tTireState *tire) {
        const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(tire->rot, I, sizeof I);
        tire->pos[2] = tire->radius0 - 0.02;
        tire->vel[0] = 20, tire->vel[1] = -0.8, tire->vel[2] = 0;
        tire->rotv = 20.2 / tire->rollRadius;
        tire->mode = TireMode_LoadRelax; // the relaxed forces start at the steady ones
        tire->update = 0;
        tire->dt = 0.001;
        EXPECT_EQ(TireEval(tire), 0);
    };
    step(t);
    step(tg);
    EXPECT_NEAR(t->frcP[2], tg->frcP[2], 1e-6) << "one radial force";
    EXPECT_GT(std::fabs(t->frcP[1]), 0.1 * t->frcP[2]) << "a lateral force of the slip angle";
    for (int i = 0; i < 2; i++) EXPECT_NEAR(t->frcP[i], tg->frcP[i], 0.001 * t->frcP[2]) << i;
    EXPECT_NEAR(t->trqP[2], tg->trqP[2], 0.0001 * t->frcP[2]);

    for (int b = 0; b < 2; b++)
        printf("round trip %s, largest error / load: measured Fx %.5f Fy %.5f Mz*10 %.5f; grid Fx "
               "%.5f Fy %.5f Mz*10 %.5f\n", b ? "at measured loads and inclinations" : "between measured loads and inclinations",
               worst[b][0][0], worst[b][0][1], worst[b][0][2], worst[b][1][0], worst[b][1][1], worst[b][1][2]);
}

// Channels by role, units and factors into SI, the axis system from the force name, blocks and
// files following one another; a measurement file read on its own is its own data row.
TEST_F(TireLibKnownTest, MeasurementFilesReadByChannelRoles)
{
    // Lower-case names, an unknown channel, a channel factor: the slip angle given in tenth of
    // a degree with factor 0.1.
    write("m.tdm", "**MEASURCHANNELS\n" + channelLine("fzh", "kN") + "\n" +
                       channelLine("RUNTIME", "") + "\n" + channelLine("slipangl", "deg", "0.1") +
                       "\n" + channelLine("fyh", "N") + "\n" +
                       "**MEASURDATA\n 4 0.5 20 -1000\n 4 0.6 -20 1000\n 4 0.7 0 0\n" +
                       "**MEASURCHANNELS\n" + channelLine("FZH", "N") + "\n" +
                       channelLine("SLIPANGL", "rad") + "\n" + channelLine("FYH", "kN") + "\n" +
                       "**MEASURDATA\n 6000 0.05 -2\n**END\n");
    tModelPar *model = InitModel("m");
    ForceMeasData *x = InitTireData(), *y = InitTireData();
    FILE *f = fopen(path("m.tdm").c_str(), "r");
    char kind[16] = "";
    ASSERT_EQ(MessFileIn(model, f, "m.tdm", kind, 1, x, y), 0) << fatal();
    fclose(f);
    EXPECT_EQ(x->nForce, 0);
    ASSERT_EQ(y->nForce, 4);
    EXPECT_EQ(y->frame, 2) << "H from the third letter";
    EXPECT_EQ(y->nInclangl, 0) << "no inclination: nothing to turn into C";
    EXPECT_DOUBLE_EQ(y->load[0], 4000);
    EXPECT_DOUBLE_EQ(y->slip[0], 2 * 0.017453292);
    EXPECT_DOUBLE_EQ(y->load[3], 6000);
    EXPECT_DOUBLE_EQ(y->force[3], -2000);
    EXPECT_DOUBLE_EQ(y->slipMin, -2 * 0.017453292);
    FreeTireData(x);
    FreeTireData(y);
    FreeModel(model);

    // A measurement file handed to the tire directly: lateral data only, Fx derived from Fy.
    tMeasPlan lat = latPlan();
    ASSERT_GT(writeMeasFile(path("only.tdm"), Known, lat), 0);
    tTireState *t = make(path("only.tdm"));
    ASSERT_NE(t, nullptr) << fatal();
    const tTireMeas *m = t->ctx->meas;
    EXPECT_EQ(m->tps[TireChar_Fx], nullptr);
    int32_t codes[4] = {7, 7, 7, 7};
    double timers[4] = {}, fx, fy, mz, mx, fyAt;
    JTCalcTpSTire(m, 0, 0, 0, codes, timers, 0.1, 0.0, 0.0, 4000, &fx, &fy, &mz, &mx);
    const double p[3] = {4000, 0.2, 0.0};
    fyAt = GetTpSpline(p, m->tps[TireChar_Fy]);
    EXPECT_DOUBLE_EQ(fx, -(m->model->JTFXAVMY / m->model->JTFYVMY) * fyAt);
    EXPECT_EQ(codes[0], 7) << "the absent characteristic's code stays";
    EXPECT_EQ(codes[1], 0);
    JTCalcTpSTire(m, 0, 0, 0, codes, timers, 1.0, 0.0, 0.0, 4000, &fx, &fy, &mz, &mx);
    const double top[3] = {4000, m->upper[TireChar_Fy][1], 0.0}; // 2 kappa beyond the range
    EXPECT_DOUBLE_EQ(fx, -(m->model->JTFXAVMY / m->model->JTFYVMY) * GetTpSpline(top, m->tps[TireChar_Fy]));
}

// Bad files: each fails the creation with "file:line: message", and the library goes on to make
// the next tire.
TEST_F(TireLibKnownTest, BadFilesFailTheCreationWithFileAndLine)
{
    tMeasPlan lat = latPlan();
    ASSERT_GT(writeMeasFile(path("good.tdm"), Known, lat), 0);
    std::string good;
    {
        std::ifstream in(path("good.tdm"));
        std::stringstream ss;
        ss << in.rdbuf();
        good = ss.str();
    }
    const size_t dataAt = good.find("**MEASURDATA\n") + 13;
    const int dataLine = (int)std::count(good.begin(), good.begin() + dataAt, '\n') + 1;
    std::string truncated = good.substr(0, good.size() - 40);
    std::string nonNumber = good;
    nonNumber.replace(nonNumber.find(' ', dataAt), 1, " 1.2.3 ");
    std::string shortRow = good;
    const size_t eol = shortRow.find('\n', dataAt);
    shortRow.erase(shortRow.rfind(' ', eol), eol - shortRow.rfind(' ', eol));
    const std::string head = good.substr(0, dataAt);
    std::string twoPoints = head + "2 1 0 -300 5\n4 -1 0 600 -5\n**END\n";
    std::string oneCamber = head; // every point at inclination 0: a plane in three inputs
    for (int L : {2, 4, 6})
        for (int i = -5; i <= 5; i++)
            oneCamber += std::to_string(L) + " " + std::to_string(i) + " 0 " + std::to_string(-100 * i * L) + " 1\n";
    oneCamber += "**END\n";
    std::string noForce = good;
    noForce.replace(noForce.find("FYC"), 3, "FQC");
    noForce.replace(noForce.find("MZC"), 3, "MQC");
    const std::string values5 = "1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 5.000000e+00";
    const std::string gridHead = "**MODELDEFINITION\n" + std::string(getmodelref()) +
                                 "\nFXC       Longitudinal Force            N\n**MODELCOEFFICIENTS\n"
                                 "iaddparam  = 0\nrho   =  0.000e+00\n";
    const struct {
        const char *name;
        std::string text;
        int line;
        const char *message;
    } Cases[] = {
        {"truncated", truncated, (int)std::count(truncated.begin(), truncated.end(), '\n') + 1,
         "ends before its **END line"},
        {"non-number", nonNumber, dataLine, "is no number"},
        {"short row", shortRow, dataLine, "values for 5 measurement channels"},
        {"too few points", twoPoints, dataLine - 1,
         "has 2 measured points; its fit over wheel load, slip angle and inclination needs at "
         "least 10"},
        {"collinear", oneCamber, dataLine - 1,
         "lie on one plane of wheel load, slip angle and inclination"},
        {"no force channel", noForce, dataLine - 1, "Either FX nor FY specified"},
        {"grid of 4 inputs", gridHead + "ndim  = 4\n", 7, "ndim = 4"},
        {"grid sizes", gridHead + "ndim  = 2\nn_val =   5\n", 8, "n_val must give 2 grid sizes"},
        {"grid range",
         gridHead + "ndim  = 2\nn_val =   3   3\nx_val_min    [1 ... ndim] = 0 0\nx_val_max    [1 "
                    "... ndim] = 5000 -1\n",
         10, "x_val_max must lie above x_val_min"},
        {"grid larger than its file", gridHead + "ndim  = 3\nn_val =   100   100   50\n", 8,
         "500000 grid points need more values than the file holds"},
        {"grid values cut",
         gridHead +
             "ndim  = 2\nn_val =   3   3\nx_val_min    [1 ... ndim] = 0 -1\nx_val_max    [1 ... "
             "ndim] = 5000 1\nf_values\n" +
             values5 + "\n" + values5.substr(0, 26) + "\n**END\n",
         14, "end after 7 of 9 grid points"},
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.name);
        Msgs.clear();
        const std::string file = path(std::string("bad_") + std::to_string(&c - Cases) + ".tdx");
        write(file.substr(Dir.size() + 1), c.text);
        EXPECT_EQ(make(file), nullptr);
        const std::string want = file + ":" + std::to_string(c.line) + ": ";
        EXPECT_NE(fatal().find(want), std::string::npos) << want << "\n" << fatal();
        EXPECT_NE(fatal().find(c.message), std::string::npos) << fatal();
        EXPECT_EQ(count("Could not read tyre measurement"), 1);
        EXPECT_EQ(TireDataCount(), 0) << "nothing of the bad file stays in the pool";
    }
    EXPECT_NE(make(path("good.tdm")), nullptr) << "the library goes on" << fatal();
}

// The readers' work follows the bytes of the file, not ranges or names in it. The fuzz targets
// found the class: a measurement of a few points over a wide slip range, whose zero-load ramps
// (3 x 200 points) made a fit of over 600 points, its cubic cost set by the ramps; and a
// collection that names one file again and again multiplies its points. Checked by the sizes of
// the fits (a timed test would prove nothing on a loaded machine).
TEST_F(TireLibKnownTest, WorkOfAReadFollowsTheFileNotItsRanges)
{
    // Ten longitudinal points, slip -4.2 .. 0.2 (a fuzz input of 308 bytes).
    write("wide.tdm", "**MEASURCHANNELS\n"
                      "FZC       measured                      N\n"
                      "LONGSLIP  measured\n"
                      "FXC       measured                      kN\n"
                      "**MEASURDATA\n"
                      "2000 -0.2 -1.9042\n2000 -0.05 -1.5218\n2000 0 0.0000\n"
                      "2000 0.05 1.5218\n2000 0.2 1.9042\n6000 -4.2 -5.7125\n"
                      "6000 -0.05 -4.5653\n6000 0 0.0000\n6000 0.05 4.5653\n"
                      "6000 0.2 5.7125\n**END\n");
    tTireState *t = make(path("wide.tdm"));
    ASSERT_NE(t, nullptr) << fatal();
    const tTireMeas *m = t->ctx->meas;
    ASSERT_NE(m->tps[TireChar_Fx], nullptr);
    EXPECT_EQ(m->nPoints[TireChar_Fx], 10 + 3 * 20) << "before: 10 + 3 x 200";
    EXPECT_NEAR(m->lower[TireChar_Fx][1], -4.2, 1e-12) << "the ramps still span the range";
    const double zeroLoad[2] = {0, -2.0};
    EXPECT_NEAR(GetTpSpline(zeroLoad, m->tps[TireChar_Fx]), 0, 1) << "no force without load";

    // One measurement named 40 times, under two names: read once, points as from one file.
    tMeasPlan lat = latPlan();
    ASSERT_GT(writeMeasFile(path("fy.tdm"), Known, lat), 0);
    ASSERT_TRUE(writeCollection(path("once.tdx"), {"fy.tdm"}));
    tTireState *once = make(path("once.tdx"));
    ASSERT_NE(once, nullptr) << fatal();
    std::vector<std::string> names;
    for (int i = 0; i < 20; i++) names.insert(names.end(), {"fy.tdm", "./fy.tdm"});
    ASSERT_TRUE(writeCollection(path("again.tdx"), names));
    Msgs.clear();
    tTireState *again = make(path("again.tdx"));
    ASSERT_NE(again, nullptr) << fatal();
    for (int c = 0; c < 4; c++)
        EXPECT_EQ(again->ctx->meas->nPoints[c], once->ctx->meas->nPoints[c]) << c;
    EXPECT_EQ(count("the measurement file is named again (row 1): it is read once"), 39);
}

} // namespace
