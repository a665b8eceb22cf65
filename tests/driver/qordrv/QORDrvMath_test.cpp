// Driver-model library numerics, checked by hand: searches, linear tables, smoothing splines,
// accounted memory, time ring buffers, the g-g ellipse, geometry, the lead filter and strings.
#include "tests/driver/qordrv/QORDrvFixture_TestUtil.h"

#include <climits>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

class QORDrvMath : public QORDrvTest {};

TEST_F(QORDrvMath, TableSearchesAtTheEndsAndWithHints)
{
    const double v[] = {0, 1, 2, 3};
    struct {
        double xq;
        int want;
    } cases[] = {{-5, 0}, {0, 0}, {1.0, 1}, {2.5, 2}, {3, 3}, {7, 3}};
    for (auto c : cases) EXPECT_EQ(QORDrv_Locate(v, 4, c.xq), c.want) << c.xq;
    EXPECT_EQ(QORDrv_Locate_Lin(v, 4, 1, 2.5), 2); // the hinted interval's neighbour
    EXPECT_EQ(QORDrv_Locate_Lin(v, 4, 2, 2.5), 2); // hint not below n-2: bisection
    EXPECT_EQ(QORDrv_Locate_Lin(v, 4, 1, 0.5), 0); // the one before
    EXPECT_EQ(QORDrv_Locate_Lin(v, 4, 0, 9), 3);
}

TEST_F(QORDrvMath, LinearTableValuesSlopesAndEnds)
{
    const double x[] = {0, 1, 3}, y[] = {0, 2, 2};
    tQORDrvSpline *t = QORDrv_LinIntGen(3, x, y);
    ASSERT_NE(t, nullptr);
    struct {
        double xq, v, slope;
    } cases[] = {{0.5, 1, 2}, {5, 2, 0}, {-1, 0, 0}, {2, 2, 0}, {0.25, 0.5, 2}};
    for (auto c : cases) {
        double v = -1, s = -1;
        QORDrv_LinIntEval(t, c.xq, &v, &s);
        EXPECT_DOUBLE_EQ(v, c.v) << c.xq;
        EXPECT_DOUBLE_EQ(s, c.slope) << c.xq;
    }
    QORDrv_LinIntDelete(t);
    EXPECT_EQ(QORDrv_LinIntGen(1, x, y), nullptr);
    double v = 7;
    QORDrv_LinIntEval(nullptr, 1, &v, nullptr); // a missing table leaves the output alone
    EXPECT_EQ(v, 7);
}

TEST_F(QORDrvMath, SmoothingSplineOfALineIsTheLine)
{
    double x[8], y[8], w[8];
    for (int i = 0; i < 8; i++) {
        x[i] = 1.5 * i;
        y[i] = 2 - 0.75 * x[i];
        w[i] = 0.01; // however smooth: a line costs nothing
    }
    tQORDrvSpline *sp = QORDrv_GenApproxSpline(8, x, y, w, 0);
    ASSERT_NE(sp, nullptr);
    for (int i = 0; i < 8; i++) {
        EXPECT_NEAR(sp->a[i], y[i], 1e-12);
        EXPECT_NEAR(sp->b[i], -0.75, 1e-12);
        EXPECT_EQ(sp->c[i], 0);
        EXPECT_EQ(sp->d[i], 0);
    }
    QORDrv_SpDelete(sp);
}

TEST_F(QORDrvMath, SmoothingSplineOfACubicsSamplesReproducesIt)
{
    // y = x^3 - 6 x^2 + 3 x + 1 on 0 .. 10; firm weights make the spline interpolate, and away
    // from the natural ends it is the cubic itself: value, slope and curvature.
    auto f = [](double x) { return ((x - 6) * x + 3) * x + 1; };
    auto f1 = [](double x) { return (3 * x - 12) * x + 3; };
    auto f2 = [](double x) { return 6 * x - 12; };
    const int n = 41;
    double x[n], y[n], w[n];
    for (int i = 0; i < n; i++) {
        x[i] = 0.25 * i;
        y[i] = f(x[i]);
        w[i] = 1e9;
    }
    tQORDrvSpline *sp = QORDrv_GenApproxSpline(n, x, y, w, 0);
    ASSERT_NE(sp, nullptr);
    for (double xq = 3.1; xq < 7; xq += 0.37) {
        double v, d1, d2;
        QORDrv_SpEval(sp, x, xq, &v, &d1, &d2);
        EXPECT_NEAR(v, f(xq), 1e-6) << xq;
        EXPECT_NEAR(d1, f1(xq), 1e-4) << xq;
        EXPECT_NEAR(d2, f2(xq), 1e-2) << xq;
    }
    QORDrv_SpDelete(sp);

    // The scaled generator does the same on its own normalised knots.
    tQORDrvSpline *g = QORDrv_SpGen(n, x, y, 0);
    ASSERT_NE(g, nullptr);
    int hint = 0;
    for (double xq = 3.1; xq < 7; xq += 0.37) EXPECT_NEAR(QORDrv_SpEvalY(g, nullptr, xq, &hint), f(xq), 0.05);
    QORDrv_SpDelete(g);
}

TEST_F(QORDrvMath, SplineGeneratorsRefuseTooFewPointsAndSurviveEqualKnots)
{
    const double x[] = {0, 1, 1, 2, 3}, y[] = {0, 1, 1, 4, 9}, w[] = {1, 1, 1, 1, 1};
    for (int n = -1; n <= 3; n++) EXPECT_EQ(QORDrv_GenApproxSpline(n, x, y, w, 0), nullptr) << n;
    EXPECT_EQ(QORDrv_SpGen(4, x, y, 0), nullptr);
    tQORDrvSpline *sp = QORDrv_GenApproxSpline(5, x, y, w, 0); // knots 1 and 1: h = 0
    ASSERT_NE(sp, nullptr);
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(std::isfinite(sp->a[i]) && std::isfinite(sp->b[i]) && std::isfinite(sp->c[i]) &&
                    std::isfinite(sp->d[i]));
    QORDrv_SpDelete(sp);

    const double c[] = {7, 7, 7, 7, 7};
    tQORDrvSpline *k = QORDrv_SpGen(5, x, c, 0);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->yScale, 1e-5);
    double v, d1, d2;
    QORDrv_SpEval(k, nullptr, 1.7, &v, &d1, &d2);
    EXPECT_NEAR(v, 7, 1e-12);
    EXPECT_NEAR(d1, 0, 1e-12);
    QORDrv_SpEval(k, nullptr, 0, &v, &d1, &d2); // exactly the first knot: its value, flat
    EXPECT_NEAR(v, 7, 1e-12);
    EXPECT_EQ(d1, 0);
    EXPECT_EQ(d2, 0);
    QORDrv_SpDelete(k);
}

TEST_F(QORDrvMath, AccountedMemoryCountsPeakAndChecksTheEnd)
{
    QORDrv_InitMaxMemoryInUse();
    void *a = QORDrv_malloc(1000);
    void *b = QORDrv_calloc(10, 8);
    EXPECT_EQ(QORDrv_GetMemoryInUse(), 1080);
    b = QORDrv_realloc(80, b, 400);
    EXPECT_EQ(QORDrv_GetMemoryInUse(), 1400);
    QORDrv_free(1000, a);
    EXPECT_EQ(QORDrv_GetMemoryInUse(), 400);
    EXPECT_EQ(QORDrv_GetMaxMemoryInUse(), 1400);
    QORDrv_CheckMemoryInUse(); // 400 bytes never returned: said, and the count starts again
    EXPECT_EQ(QMsgs::count(200, "DriverMemoryInUse = 400, should be zero."), 1);
    EXPECT_EQ(QORDrv_GetMemoryInUse(), 0);
    QORDrv_free(0, b);
    QORDrv_InitMaxMemoryInUse();
}

// ---- ring buffers ----

struct RBuf {
    tQORDrvRBuf *b = new tQORDrvRBuf{};
    ~RBuf() { delete b; }
    int count() const { return (b->iNext - b->iOldest) & (QORDRV_RBUF_N - 1); }
};

// A ring in fresh anonymous memory, starting part-way into a page: the touch maps every page it
// spans (none but the first was mapped before) and leaves every byte as it was, samples included.
TEST_F(QORDrvMath, RingBufferTouchMapsItsPagesUnchanged)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t len = sizeof(tQORDrvRBuf) + 3 * page;
    void *map = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto *base = static_cast<char *>(map);
    auto *b = new (base + page - 200) tQORDrvRBuf; // head on one page, samples on the next
    QORDrv_RBufInit(b, 201, 0, 0.01, 2.5); // writes the head and the first samples only
    QORDrv_RBufOffset(b, 0.5);
    const size_t first = size_t(reinterpret_cast<char *>(b) - base) / page;
    const size_t last = (size_t(reinterpret_cast<char *>(b + 1) - base) - 1) / page;
    ASSERT_GE(last - first, 4u);
    std::vector<unsigned char> resident(len / page + 1);
    auto mapped = [&](size_t k) { return (resident[k] & 1) != 0; };
    ASSERT_EQ(mincore(map, len, resident.data()), 0);
    int before = 0;
    for (size_t k = first; k <= last; k++) before += mapped(k);
    EXPECT_LT(before, int(last - first + 1)) << "the fixture must leave pages unmapped";
    std::vector<char> was(reinterpret_cast<char *>(b), reinterpret_cast<char *>(b + 1));

    qorDrv_RBufTouch(b);

    ASSERT_EQ(mincore(map, len, resident.data()), 0);
    for (size_t k = first; k <= last; k++) EXPECT_TRUE(mapped(k)) << "page " << k - first;
    EXPECT_FALSE(mapped(last + 1)) << "past the ring";
    EXPECT_EQ(std::memcmp(was.data(), b, sizeof *b), 0);
    EXPECT_DOUBLE_EQ(QORDrv_RBufGet(b, -0.015, RBufLinear), 3);
    munmap(map, len);
}

TEST_F(QORDrvMath, RingBufferInitialisationReadsAndLimits)
{
    RBuf r;
    EXPECT_EQ(QORDrv_RBufGetLastArg(r.b), 0);
    QORDrv_RBufInit(r.b, 102, 0, 0.01, 1.5);
    EXPECT_EQ(r.count(), 5);
    EXPECT_DOUBLE_EQ(r.b->t[r.b->iOldest], -0.04);
    for (int mode = 1; mode <= 3; mode++) EXPECT_DOUBLE_EQ(QORDrv_RBufGet(r.b, -0.005, mode), 1.5);
    QORDrv_RBufAppend(r.b, 0, 9); // not later than the newest: ignored
    EXPECT_EQ(r.count(), 5);
    QORDrv_RBufOffset(r.b, 2);
    EXPECT_DOUBLE_EQ(QORDrv_RBufGet(r.b, -0.015, 2), 3.5);
    EXPECT_DOUBLE_EQ(QORDrv_RBufGet(r.b, -0.015, 5), 2); // wrong mode: the offset alone
    EXPECT_EQ(QMsgs::count(400, "Wrong IntPolFlag 5"), 1);

    // Reading before the history: the oldest usable interval, and one report per read.
    QORDrv_RBufGet(r.b, -1, 2);
    EXPECT_EQ(QMsgs::count(327, "RBUF, Buffer too small"), 1);
    QORDrv_RBufGet(r.b, -2, 3);
    EXPECT_EQ(QMsgs::count(327), 2);

    QORDrv_RBufClear(r.b);
    for (int i = 0; i < 1023; i++) QORDrv_RBufAppend(r.b, i, i);
    EXPECT_EQ(r.count(), 1023);
    QORDrv_RBufAppend(r.b, 1023, 1023); // the 1024th drops the oldest
    EXPECT_EQ(r.count(), 1023);
    EXPECT_EQ(r.b->t[r.b->iOldest], 1);
    EXPECT_EQ(QORDrv_RBufGetLastArg(r.b), 1023);
}

TEST_F(QORDrvMath, RingBufferTakenBackAfterOneSampleIsAsBefore)
{
    // A step appends one sample (the full buffer dropping its oldest, the minimum pair writing a
    // found minimum, the average moving its integral) and is repeated: the buffer taken back has
    // the head and every slot it had, and the repeat's own sample reads as on the buffer before.
    auto same = [](const tQORDrvRBuf *a, const tQORDrvRBuf *b) {
        return a->iOldest == b->iOldest && a->iNext == b->iNext && a->iHint == b->iHint &&
               a->ValOffset == b->ValOffset && a->Integral == b->Integral && a->MinFalling == b->MinFalling &&
               a->PendingT == b->PendingT && a->PendingV == b->PendingV &&
               !memcmp(a->t, b->t, sizeof a->t) && !memcmp(a->v, b->v, sizeof a->v);
    };
    for (int n : {3, 1022, 1023, 1500}) {
        SCOPED_TRACE(n);
        RBuf r, before, mn, raw, mnBefore, rawBefore, ave, aveBefore;
        QORDrv_RBufClear(r.b);
        for (int i = 0; i < n; i++) QORDrv_RBufAppend(r.b, i, i % 7);
        QORDrv_RBufOffset(r.b, 0.5);
        // the minimum pair falling to 0 at 0.99 s: the next value, 4, makes that a minimum
        QORDrv_RBufInit(raw.b, 101, 0, 0.01, 2);
        QORDrv_RBufClear(mn.b);
        mn.b->PendingV = 2;
        for (int i = 1; i <= 99; i++) QORDrv_RBufAppendMin(mn.b, raw.b, 0.01 * i, 2 - 0.02 * i);
        QORDrv_RBufInitAve(ave.b, 103, 0, 0.01, 0.5, 2);
        for (int i = 1; i <= n % 200; i++) QORDrv_RBufGetAve(ave.b, 0.01 * i, 1 + (i % 5), 0.5);
        *before.b = *r.b, *mnBefore.b = *mn.b, *rawBefore.b = *raw.b, *aveBefore.b = *ave.b;
        tQORDrvRBufKept k, kMin, kRaw, kAve;
        qorDrv_RBufStepStart(1, r.b, &k);
        qorDrv_RBufStepStart(1, mn.b, &kMin);
        qorDrv_RBufStepStart(1, raw.b, &kRaw);
        qorDrv_RBufStepStart(1, ave.b, &kAve);
        // the rejected step's samples
        QORDrv_RBufAppend(r.b, n, 99);
        const int nMin = mn.count();
        QORDrv_RBufAppendMin(mn.b, raw.b, 1.0, 4);
        EXPECT_EQ(mn.count(), nMin + 1);
        const double t = 0.01 * (n % 200 + 1);
        const double aRejected = QORDrv_RBufGetAve(ave.b, t, 9, 0.5);
        ASSERT_FALSE(same(r.b, before.b));
        // the repeat
        qorDrv_RBufStepStart(0, r.b, &k);
        qorDrv_RBufStepStart(0, mn.b, &kMin);
        qorDrv_RBufStepStart(0, raw.b, &kRaw);
        qorDrv_RBufStepStart(0, ave.b, &kAve);
        EXPECT_TRUE(same(r.b, before.b));
        EXPECT_TRUE(same(mn.b, mnBefore.b));
        EXPECT_TRUE(same(raw.b, rawBefore.b));
        EXPECT_TRUE(same(ave.b, aveBefore.b));
        QORDrv_RBufAppendMin(mn.b, raw.b, 1.0, 1);
        QORDrv_RBufAppendMin(mnBefore.b, rawBefore.b, 1.0, 1);
        EXPECT_EQ(QORDrv_RBufGetMin(mn.b, raw.b, 0.5), QORDrv_RBufGetMin(mnBefore.b, rawBefore.b, 0.5));
        const double a = QORDrv_RBufGetAve(ave.b, t, 1, 0.5);
        EXPECT_EQ(a, QORDrv_RBufGetAve(aveBefore.b, t, 1, 0.5));
        EXPECT_NE(a, aRejected);
    }
}

TEST_F(QORDrvMath, RingBufferInterpolatesACubicExactly)
{
    RBuf r;
    auto f = [](double t) { return 2 * t * t * t - t + 0.5; };
    double tt[40];
    for (int i = 0; i < 40; i++) {
        tt[i] = 0.01 * i + 0.002 * (i % 3); // uneven steps
        QORDrv_RBufAppend(r.b, tt[i], f(tt[i]));
    }
    for (double t = 0.05; t < 0.37; t += 0.0123) {
        EXPECT_NEAR(QORDrv_RBufGet(r.b, t, 1), f(t), 1e-12) << t; // cubic through four samples
        int j = 0;
        while (tt[j + 1] <= t) j++;
        double lin = f(tt[j]) + (f(tt[j + 1]) - f(tt[j])) * (t - tt[j]) / (tt[j + 1] - tt[j]);
        EXPECT_NEAR(QORDrv_RBufGet(r.b, t, 2), lin, 1e-12) << t;        // linear between two
        EXPECT_DOUBLE_EQ(QORDrv_RBufGet(r.b, t, 3), f(tt[j + 1])) << t; // the next sample
    }
}

TEST_F(QORDrvMath, MinimumTrackingAndMovingAverage)
{
    RBuf mn, raw;
    QORDrv_RBufInit(raw.b, 201, 0, 0.01, 5);
    QORDrv_RBufClear(mn.b);
    mn.b->PendingV = 5;
    // piecewise linear: minima 3 at 0.2, 1 at 0.6, 2 at 1.1, then rising to 2.4 at 1.5
    const double kt[] = {0, 0.2, 0.4, 0.6, 0.8, 1.1, 1.5}, kv[] = {5, 3, 4, 1, 4, 2, 2.4};
    tQORDrvSpline *tab = QORDrv_LinIntGen(7, kt, kv);
    auto v = [&](double t) {
        double y;
        QORDrv_LinIntEval(tab, t, &y, nullptr);
        return y;
    };
    for (int i = 1; i <= 150; i++) QORDrv_RBufAppendMin(mn.b, raw.b, 0.01 * i, v(0.01 * i));
    EXPECT_EQ(mn.count(), 3);
    EXPECT_NEAR(QORDrv_RBufGetMin(mn.b, raw.b, 0.3), 1, 1e-9);     // the minima after 0.3
    EXPECT_NEAR(QORDrv_RBufGetMin(mn.b, raw.b, 0.75), 2, 1e-9);    // only the last
    EXPECT_NEAR(QORDrv_RBufGetMin(mn.b, raw.b, 1.3), v(1.3), 1e-9); // none since: the values then
    QORDrv_LinIntDelete(tab);

    RBuf ave;
    QORDrv_RBufInitAve(ave.b, 103, 0, 0.01, 0.5, 2);
    double a = 0;
    for (int i = 1; i <= 100; i++) a = QORDrv_RBufGetAve(ave.b, 0.01 * i, 2, 0.5);
    EXPECT_NEAR(a, 2, 1e-9); // a constant averages to itself
    for (int i = 101; i <= 200; i++) a = QORDrv_RBufGetAve(ave.b, 0.01 * i, 6, 0.5);
    EXPECT_NEAR(a, 6, 1e-6); // a step, one window later, fully taken
    EXPECT_EQ(QORDrv_RBufGetAve(ave.b, 2.0, -3, 0.5), -3); // the same time again: the value given
}

// ---- acceleration tools ----

TEST_F(QORDrvMath, TravelTimeOverADistance)
{
    EXPECT_DOUBLE_EQ(QORDrv_dt4ds(10, 10, 0), 1);
    EXPECT_DOUBLE_EQ(QORDrv_dt4ds(10, 0, 2), sqrt(10.0));
    EXPECT_DOUBLE_EQ(QORDrv_dt4ds(100, 10, -1), 10); // stops after 50 m: no real root
    EXPECT_NEAR(QORDrv_dt4ds(50, 20, 2), -10 + sqrt(100 + 50), 1e-12); // 50 = 20 t + t^2
    EXPECT_NEAR(QORDrv_dt4ds(1, 5, -4), (5 - sqrt(25 - 8)) / 4, 1e-12);
}

TEST_F(QORDrvMath, AccelerationEllipse)
{
    TestLimits lim(4, -8, 6, 2);
    int zh = 0, sh = 0;
    auto ell = [&](double ay, tQORDrvSpline *sp, tQORDrvSpline *tab, int grip, int kind = 1) {
        return QORDrv_GetAccEllipse(0, 20, ay, 6, sp, tab, 1, 1, 1500, 1.6, 0.5, 2.8, kind, grip, 0,
                                    nullptr, nullptr, &zh, &sh);
    };
    EXPECT_NEAR(ell(0, lim.SpAxAcc, lim.GGAcc, 0), 4, 1e-9);   // no lateral share: all of A
    EXPECT_NEAR(ell(6, lim.SpAxAcc, lim.GGAcc, 0), 0, 1e-9);   // at the lateral limit: none
    EXPECT_NEAR(ell(-9, lim.SpAxDec, lim.GGDec, 0), 0, 1e-9);
    // r = 0.5 lies in neither blending band: the plain ellipse (ax/A)^2 + (ay/ayMax)^2 = 1
    EXPECT_NEAR(ell(3, lim.SpAxAcc, lim.GGAcc, 0), 4 * sqrt(0.75), 1e-9);
    EXPECT_NEAR(ell(-3, lim.SpAxDec, lim.GGDec, 0), -8 * sqrt(0.75), 1e-9);
    // Rear-drive grip limit: a fixed point a = M k(a) w with the rear's share k of the loads.
    double w = sqrt(0.75), M = 6;
    double a = ell(3, lim.SpAxAcc, lim.GGAcc, 1, 1);
    double front = 1500 * (9.81 * 1.6 - a * 0.5) / 2.8, rear = 9.81 * 1500 - front;
    EXPECT_NEAR(a, std::min(4.0, M * rear / (front + rear) * w), 0.01 * M * w);
    EXPECT_LT(a, 4 * w);
    double af = ell(3, lim.SpAxAcc, lim.GGAcc, 1, 0); // front drive: the front's share
    front = 1500 * (9.81 * 1.6 - af * 0.5) / 2.8;
    EXPECT_NEAR(af, std::min(4.0, M * front / (9.81 * 1500) * w), 0.01 * M * w);
    EXPECT_NEAR(ell(3, lim.SpAxAcc, lim.GGAcc, 1, 2), std::min(4.0, M * w), 1e-9); // all wheels

    double axo, ayo;
    QORDrv_CalcAccEllipse(20, 2, 3, &axo, &ayo, lim.SpAy, lim.SpAxAcc, lim.SpAxDec, lim.GGAcc, lim.GGDec);
    double rho = sqrt(0.5 * 0.5 + 0.5 * 0.5); // utilisation of (2, 3) in (4, 6)
    EXPECT_NEAR(ayo, 6 * rho, 1e-9);
    EXPECT_NEAR(axo, 4 * rho, 1e-9);
}

TEST_F(QORDrvMath, EllipseExponentThroughAPoint)
{
    double exact = log(0.5) / log(0.6); // 2 * 0.6^n = 1
    double n = QORDrv_GetGGExpEllipse(0.6, 0.6, 1, 1);
    EXPECT_GT(n, 1.2);
    EXPECT_LT(n, 1.4);
    EXPECT_GT(n, exact); // the chord lies above the convex root function
    EXPECT_NEAR(n, exact, 0.02);
    EXPECT_EQ(QORDrv_GetGGExpEllipse(-0.6, 0.6, 1, 1), -n);
    EXPECT_EQ(QORDrv_GetGGExpEllipse(0.9, 0.5, 1, 1), 0);
    EXPECT_EQ(QORDrv_GetGGExpEllipse(0.5, 0.5, 1, 1), 0);
}

// ---- geometry ----

TEST_F(QORDrvMath, SortingDerivativesAndGeometry)
{
    double k[] = {3, 1, 2, 5, 4}, v[] = {30, 10, 20, 50, 40};
    QORDrv_SortData(k, v, 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(k[i], i + 1);
        EXPECT_EQ(v[i], 10 * (i + 1));
    }
    double x[20], y[20];
    for (int i = 0; i < 20; i++) {
        x[i] = i;
        y[i] = x[i] * x[i];
    }
    int hint = 0;
    double val, d1, d2;
    QORDrv_2ndDeriv3Pts(x, y, 20, &hint, 9.5, &val, &d1, &d2, 3);
    EXPECT_NEAR(d2, 2, 1e-12);
    EXPECT_NEAR(d1, 19, 1e-12); // the mean slope over the window around 9.5
    EXPECT_NEAR(val, 90.5, 1e-12);
    QORDrv_2ndDeriv3Pts(x, y, 20, &hint, -1, &val, &d1, &d2, 3);
    EXPECT_EQ(val, 0);
    EXPECT_EQ(d1, 0);
    EXPECT_EQ(d2, 0);
    EXPECT_NEAR(QORDrv_1stDeriv3Pts(x, y, 20, &hint, 7.2, nullptr), 14, 1e-12);

    // Radial lines of a circle of radius 100, 5 m each side of it: the centre is 100 m away.
    double a = 0.3;
    double P1[2] = {95, 0}, P2[2] = {105, 0}, P3[2] = {95 * cos(a), 95 * sin(a)}, P4[2] = {105 * cos(a), 105 * sin(a)};
    EXPECT_NEAR(QORDrv_GetRoadRadius(P1, P2, P3, P4), 100, 1e-9);
    double Q1[2] = {0, 0}, Q2[2] = {1, 1}, Q3[2] = {2, 0}, Q4[2] = {3, 1}; // both along the diagonal
    EXPECT_EQ(QORDrv_GetRoadRadius(Q1, Q2, Q3, Q4), 1000);
    double R3[2] = {0, 3}, R4[2] = {10, 3};
    EXPECT_EQ(QORDrv_GetRoadRadius(P1, P2, R3, R4), 1000); // parallel

    double along, across;
    EXPECT_EQ(QORDrv_GetDistfrom2P(3, 2, 0, 0, 10, 0, &along, &across), 0);
    EXPECT_DOUBLE_EQ(along, 3);
    EXPECT_DOUBLE_EQ(across, 2);
    EXPECT_EQ(QORDrv_GetDistfrom2P(3, 2, 1, 1, 1, 1, &along, &across), 400);
    EXPECT_EQ(QMsgs::count(400, "no straight defined"), 1);

    double xs[4] = {0, 1, 3, 4}, ys[4];
    for (int i = 0; i < 4; i++) ys[i] = xs[i] * xs[i] * xs[i] - 2 * xs[i];
    EXPECT_NEAR(QORDrv_Newtip3(xs, ys, 2.5), 2.5 * 2.5 * 2.5 - 5, 1e-12);
    double px[] = {0, 1, 1}, py[] = {0, 0, 1};
    EXPECT_NEAR(QORDrv_CalcAngle(px, py, 2), M_PI / 2, 1e-12);
    EXPECT_EQ(QORDrv_CalcAngle(px, py, 1), 0);

    double sn, cs, xl, yl, xi, yi;
    QORDrv_SinCos(3, 4, &sn, &cs);
    EXPECT_DOUBLE_EQ(sn, 0.8);
    QORDrv_RotInLocalSys(1, 2, sn, cs, &xl, &yl);
    QORDrv_RotInInertSys(xl, yl, sn, cs, &xi, &yi);
    EXPECT_NEAR(xi, 1, 1e-12);
    EXPECT_NEAR(yi, 2, 1e-12);
    EXPECT_NEAR(xl, 0.6 + 1.6, 1e-12);
    QORDrv_SinCos(0, 0, &sn, &cs);
    EXPECT_EQ(sn, 0);
    EXPECT_EQ(cs, 0);

    int seed = 0;
    double r;
    QORDrv_Random(&r, &seed);
    EXPECT_EQ(seed, 12345);
    EXPECT_DOUBLE_EQ(r, 12345 * pow(2, -30) - 1);
}

TEST_F(QORDrvMath, TwoStageFilterStepResponse)
{
    // Stages 0.1 T and 0.15 T on a unit step: y_k = 1 - q^k with q = cT / (cT + dt), output
    // y1 + 2 (y1 - y2), which overshoots before it settles at 1.
    tQORDrvTP f;
    QORDrv_TPInit(&f, 0);
    const double T = 1, dt = 0.01, q1 = 0.1 / 0.11, q2 = 0.15 / 0.16;
    double out = 0, peak = 0;
    for (int k = 1; k <= 400; k++) {
        out = QORDrv_TPOPVEval(&f, 1, dt, T, 1);
        double y1 = 1 - pow(q1, k), y2 = 1 - pow(q2, k);
        ASSERT_NEAR(out, y1 + 2 * (y1 - y2), 1e-12) << k;
        peak = std::max(peak, out);
        // a repeated step starts from the same state
        ASSERT_EQ(QORDrv_TPOPVEval(&f, 1, dt, T, 0), out);
    }
    EXPECT_GT(peak, 1.1);
    EXPECT_NEAR(out, 1, 1e-6);
    QORDrv_TPInit(&f, 0);
    EXPECT_EQ(QORDrv_TPOPVEval(&f, 4.5, dt, 0, 1), 4.5); // T = 0 passes the input
    QORDrv_TPOffset(&f, 1); // every state moves: the committed 0 and the current 4.5
    EXPECT_EQ(f.y1Prev, 1);
    EXPECT_EQ(f.y2, 5.5);
}

TEST_F(QORDrvMath, Strings)
{
    EXPECT_EQ(QORDrv_strcasecmp("Driver", "dRIVER"), 0);
    EXPECT_EQ(QORDrv_strcasecmp("abc", "ABD"), -1);
    EXPECT_EQ(QORDrv_strcasecmp("abd", "ABC"), 1);
    EXPECT_EQ(QORDrv_strcasecmp("ab", "abc"), -1);
    EXPECT_EQ(QORDrv_strcasecmp("\xe4", "a"), 1); // unsigned bytes, no folding beyond A-Z
    EXPECT_EQ(QORDrv_strncasecmp("abcX", "ABCy", 3), 0);
    EXPECT_EQ(QORDrv_strncasecmp("a", "b", 0), 0);
    char buf[40];
    EXPECT_STREQ(QORDrv_itoa(0, buf, 10), "0");
    EXPECT_STREQ(QORDrv_itoa(-1234, buf, 10), "-1234");
    EXPECT_STREQ(QORDrv_itoa(255, buf, 16), "ff");
    EXPECT_STREQ(QORDrv_itoa(INT_MIN, buf, 10), "-2147483648");
    EXPECT_STREQ(QORDrv_itoa(-1, buf, 16), "ffffffff");
}

} // namespace
