// Off-screen rendering: the library loader, and boxes drawn, read back and counted against the
// pinhole projection worked out by hand; pixels shared by depth; a one-pixel image; the library
// loaded and a context made under a bounded address space and a bounded number of threads, with
// the renderer's own threads bounded.
#include "sensors/OffScreen.h"

#include "tests/common/Child_TestUtil.h"
#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>
#if defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

constexpr double Deg = M_PI / 180;

// A level box straight ahead: a road object centred at (x, y, z) of the sensor frame, which
// is Fr0 here (camera at the origin, axes aligned).
tCameraRenderItem box(double x, double y, double z, double L, double W, double H, int idx)
{
    tCameraRenderItem it{};
    it.InView = 1;
    it.RoadObj = 1;
    it.L = L, it.W = W, it.H = H;
    it.Ref[0] = x, it.Ref[1] = y, it.Ref[2] = z;
    it.Rot[0] = it.Rot[4] = it.Rot[8] = 1;
    it.RenderIdx = idx;
    return it;
}

void resetCounts(std::vector<tCameraRenderItem *> &v, const int res[2])
{
    for (tCameraRenderItem *it : v) {
        it->nPixels = 0;
        it->PixBox[0] = res[0], it->PixBox[1] = -1, it->PixBox[2] = res[1], it->PixBox[3] = -1;
    }
}

const double Ident[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const double Origin[3] = {0, 0, 0};

class OffScreen : public ::testing::Test {
  protected:
    int Res[2] = {200, 100};
    double Range[2] = {1, 100};
    double FoV[2] = {60 * Deg, 40 * Deg};
    tCameraRenderCtx *Ctx = nullptr;

    void SetUp() override
    {
        if (camerSensor_ExternalLibLoad(cameraSensor_ExternalLibGetDefaultPath()) != 0)
            GTEST_SKIP() << "off-screen library not installed (Debian's libosmesa6): "
                         << cameraSensor_ExternalLibGetLoadError();
    }
    void TearDown() override
    {
        cameraSensor_RenderContextDestroy(&Ctx);
        LogOutputHook = nullptr;
    }
    void create()
    {
        ASSERT_EQ(cameraSensor_RenderContextCreate(Res, Range, FoV, &Ctx), 0);
    }
    // Draws and counts the items; the number of non-background pixels.
    int render(std::vector<tCameraRenderItem *> v)
    {
        resetCounts(v, Res);
        cameraSensor_RenderContextDrawSurroundings((int)v.size(), v.data(), Ident, Origin, Res, Ctx);
        return cameraSensor_RenderContextEvaluateBuffer(Ctx, Res, (int)v.size(), v.data());
    }
    // Column (or row) of the image at which a sensor-frame lateral offset u at distance x falls,
    // over the half-angle a and n pixels: the pinhole projection by hand.
    static double pix(double u, double x, double a, int n)
    {
        return (u / x / std::tan(a) * 0.5 + 0.5) * n;
    }
};

TEST_F(OffScreen, LoadingTwiceLoadsOnceAndAMissingLibraryIsRefusedWithTheLoadersText)
{
    EXPECT_TRUE(cameraSensor_ExternalLibIsLoaded());
    EXPECT_EQ(camerSensor_ExternalLibLoad("/nonexistent/libnothing.so"), 0);
    EXPECT_TRUE(cameraSensor_ExternalLibIsLoaded());

    camerSensor_ExternalLibUnload();
    EXPECT_FALSE(cameraSensor_ExternalLibIsLoaded());
    EXPECT_EQ(camerSensor_ExternalLibLoad("/nonexistent/libnothing.so"), -1);
    EXPECT_FALSE(cameraSensor_ExternalLibIsLoaded());
    EXPECT_NE(std::string(cameraSensor_ExternalLibGetLoadError()).find("libnothing.so"),
              std::string::npos);

    // without the library nothing is created and the size query leaves its outputs alone
    LogCatch::start();
    int w = -7, h = -7;
    cameraSensor_RenderContextGetMaxResolution(&w, &h);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
    EXPECT_EQ(cameraSensor_RenderContextCreate(Res, Range, FoV, &Ctx), -1);
    EXPECT_EQ(Ctx, nullptr);
    const auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 2u);
    EXPECT_EQ(errs[0], "Camera Sensor: OSMesa library not loaded!");
    EXPECT_EQ(errs[1], "Camera Sensor: OSMesa library not loaded!");

    ASSERT_EQ(camerSensor_ExternalLibLoad(nullptr), 0); // the default again
    EXPECT_STREQ(cameraSensor_ExternalLibGetLoadError(), "");
    cameraSensor_RenderContextGetMaxResolution(&w, &h);
    EXPECT_GE(w, 1000);
    EXPECT_GE(h, 1000);
}

TEST_F(OffScreen, ALibraryLackingOneFunctionIsRefusedAndLeftUnloaded)
{
    camerSensor_ExternalLibUnload();
    EXPECT_EQ(camerSensor_ExternalLibLoad(VTX_STANDIN_OSMESA_NODISABLE), -1);
    EXPECT_FALSE(cameraSensor_ExternalLibIsLoaded());
    EXPECT_NE(std::string(cameraSensor_ExternalLibGetLoadError()).find("glDisable"),
              std::string::npos)
        << cameraSensor_ExternalLibGetLoadError();
    // all of them there: it loads (and is only loaded, never drawn with)
    EXPECT_EQ(camerSensor_ExternalLibLoad(VTX_STANDIN_OSMESA), 0);
    EXPECT_TRUE(cameraSensor_ExternalLibIsLoaded());
    camerSensor_ExternalLibUnload();
    ASSERT_EQ(camerSensor_ExternalLibLoad(cameraSensor_ExternalLibGetDefaultPath()), 0);
}

TEST_F(OffScreen, ABoxAheadCoversItsFrontFaceAsThePinholeProjectsIt)
{
    create();
    // 2 m wide, 1 m high, 1 m long, centred 10.5 m ahead and 1 m left: its front face at 10 m
    tCameraRenderItem b = box(10.5, 1, 0.2, 1, 2, 1, 0);
    const int total = render({&b});
    EXPECT_EQ(total, b.nPixels);

    // left of the image is +y: the column falls as y grows
    const double c0 = pix(-2.0, 10, FoV[0] / 2, Res[0]), c1 = pix(0.0, 10, FoV[0] / 2, Res[0]);
    const double r0 = pix(-0.3, 10, FoV[1] / 2, Res[1]), r1 = pix(0.7, 10, FoV[1] / 2, Res[1]);
    const double area = (c1 - c0) * (r1 - r0);
    EXPECT_NEAR(b.nPixels, area, 0.03 * area);
    EXPECT_NEAR(b.PixBox[0], c0, 1.0);
    EXPECT_NEAR(b.PixBox[1], c1, 1.0);
    EXPECT_NEAR(b.PixBox[2], r0, 1.0);
    EXPECT_NEAR(b.PixBox[3], r1, 1.0);
    // the projected corners include the rear face, which lies inside the front face's outline
    EXPECT_NEAR(b.ProjBox[0], c0, 1.0);
    EXPECT_NEAR(b.ProjBox[1], c1, 1.0);
    EXPECT_NEAR(b.ProjBox[2], r0, 1.0);
    EXPECT_NEAR(b.ProjBox[3], r1, 1.0);

    // the extreme pixels: topmost of the leftmost column, leftmost of the lowest and top rows
    EXPECT_EQ(b.ExtremePix[0][0], b.PixBox[0]);
    EXPECT_EQ(b.ExtremePix[0][1], b.PixBox[3]);
    EXPECT_EQ(b.ExtremePix[1][0], b.PixBox[1]);
    EXPECT_EQ(b.ExtremePix[2][0], b.PixBox[0]);
    EXPECT_EQ(b.ExtremePix[2][1], b.PixBox[2]);
    EXPECT_EQ(b.ExtremePix[3][0], b.PixBox[0]);
    EXPECT_EQ(b.ExtremePix[3][1], b.PixBox[3]);

    // every pixel shows the front face: back-projected, it lies on the plane x = 10
    for (int k = 0; k < 4; k++) {
        double p[3];
        ASSERT_EQ(cameraSensor_RenderContexGetObjCoordinatesFromPixel(Ctx, b.ExtremePix[k][0],
                                                                      b.ExtremePix[k][1], Res, p),
                  0);
        EXPECT_NEAR(p[0], 10.0, 0.02);
        EXPECT_GT(p[1], -0.05);
        EXPECT_LT(p[1], 2.05);
        EXPECT_GT(p[2], -0.35);
        EXPECT_LT(p[2], 0.75);
    }
}

TEST_F(OffScreen, OverlappingBoxesSharePixelsByDepthWhateverTheDrawingOrder)
{
    create();
    tCameraRenderItem farBox = box(20.5, 0, 0, 1, 6, 3, 0);
    tCameraRenderItem nearBox = box(8.5, 0.5, 0, 1, 1, 1, 1);
    const int farAlone = render({&farBox});
    tCameraRenderItem nearOnly = box(8.5, 0.5, 0, 1, 1, 1, 0);
    const int nearAlone = render({&nearOnly});
    ASSERT_GT(nearAlone, 50);

    // the near box lies wholly within the far one's image: it wins its pixels, the far box
    // keeps the rest, and no pixel is counted twice
    for (int order = 0; order < 2; order++) {
        farBox.RenderIdx = order;
        nearBox.RenderIdx = 1 - order;
        std::vector<tCameraRenderItem *> v = {&farBox, &nearBox};
        if (order == 1) std::swap(v[0], v[1]);
        const int total = render(v);
        EXPECT_EQ(nearBox.nPixels, nearAlone) << order;
        EXPECT_EQ(farBox.nPixels, farAlone - nearAlone) << order;
        EXPECT_EQ(total, farAlone) << order;
    }

    // a pixel of an id beyond the items counted is in the total but goes to no item
    nearBox.RenderIdx = 5;
    farBox.RenderIdx = 0;
    std::vector<tCameraRenderItem *> one = {&farBox, &nearBox};
    resetCounts(one, Res);
    cameraSensor_RenderContextDrawSurroundings(2, one.data(), Ident, Origin, Res, Ctx);
    EXPECT_EQ(cameraSensor_RenderContextEvaluateBuffer(Ctx, Res, 1, one.data()), farAlone);
    EXPECT_EQ(farBox.nPixels, farAlone - nearAlone);
}

TEST_F(OffScreen, AOnePixelImageWorksItsPixelExtremeInEveryDirection)
{
    Res[0] = Res[1] = 1;
    create();
    tCameraRenderItem b = box(5.5, 0, 0, 1, 4, 4, 0);
    EXPECT_EQ(render({&b}), 1);
    EXPECT_EQ(b.nPixels, 1);
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(b.PixBox[k], 0);
        EXPECT_EQ(b.ExtremePix[k][0], 0);
        EXPECT_EQ(b.ExtremePix[k][1], 0);
    }
    // the centre of the only pixel lies on the optical axis
    double p[3];
    ASSERT_EQ(cameraSensor_RenderContexGetObjCoordinatesFromPixel(Ctx, 0, 0, Res, p), 0);
    EXPECT_NEAR(p[0], 5.0, 0.02);
    EXPECT_NEAR(p[1], 0.0, 1e-6);
    EXPECT_NEAR(p[2], 0.0, 1e-6);
}

TEST_F(OffScreen, ProjectionAndBackProjectionAreInverse)
{
    create();
    // points on the ray through the centre of pixel (50, 25), a quarter of the image from the
    // left and the bottom: y = x tan(30) (1 - 101/200), z = -x tan(20) (1 - 51/100)
    std::vector<float> depth(Res[0] * Res[1]);
    for (double x : {1.5, 10.0, 42.0, 99.0}) {
        const double p[3] = {x, x * std::tan(FoV[0] / 2) * 0.495, -x * std::tan(FoV[1] / 2) * 0.49};
        double q[3], back[3];
        ASSERT_EQ(cameraSensor_Project(Ctx, p, q), 0);
        EXPECT_NEAR(q[0], 50.5, 1e-9);
        EXPECT_NEAR(q[1], 25.5, 1e-9);
        EXPECT_GT(q[2], 0);
        EXPECT_LT(q[2], 1);
        tCameraRenderCtx c = *Ctx;
        depth[50 + 25 * Res[0]] = static_cast<float>(q[2]);
        c.DepthImg = depth.data();
        ASSERT_EQ(cameraSensor_RenderContexGetObjCoordinatesFromPixel(&c, 50, 25, Res, back), 0);
        // the depth is stored in single precision: its error grows with the square of x
        for (int k = 0; k < 3; k++) EXPECT_NEAR(back[k], p[k], 1e-6 * x * x) << x << " " << k;
    }
}

// Bytes the heap holds in use (the sanitizer's count in its builds, whose allocator the library
// then uses too).
size_t heapInUse()
{
#if defined(VTX_CHILD_SANITIZED) || defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// Camera runs one after the other in one program make and destroy their contexts, each on a
// thread of its own as the program's start and end threads do: what the library keeps of them
// stays what two cameras alive at once need. (Each destroyed context left two blocks of the
// library's behind for the life of the process, about 200 bytes a context: 7 blocks after one run
// of two cameras, 67 after sixteen.)
TEST_F(OffScreen, TheLibrarysAllocationsStayBoundedOverManyCameraRuns)
{
    const int sizes[2][2] = {{200, 100}, {64, 48}}; // two cameras of their own sizes
    auto run = [&] {
        tCameraRenderCtx *c[2] = {nullptr, nullptr};
        std::thread([&] {
            for (int k = 0; k < 2; k++)
                ASSERT_EQ(cameraSensor_RenderContextCreate(sizes[k], Range, FoV, &c[k]), 0);
            cameraSensor_RenderContextRelease();
        }).join();
        for (int k = 0; k < 2; k++) {
            ASSERT_EQ(cameraSensor_RenderContextMakeCurrent(c[k], sizes[k]), 0);
            tCameraRenderItem b = box(10.5, 0, 0, 1, 2, 1, 0);
            std::vector<tCameraRenderItem *> v = {&b};
            resetCounts(v, sizes[k]);
            cameraSensor_RenderContextDrawSurroundings(1, v.data(), Ident, Origin, sizes[k], c[k]);
            EXPECT_GT(cameraSensor_RenderContextEvaluateBuffer(c[k], sizes[k], 1, v.data()), 0);
            cameraSensor_RenderContextRelease();
        }
        std::thread([&] {
            for (tCameraRenderCtx *&x : c) cameraSensor_RenderContextDestroy(&x);
        }).join();
    };
    // the library compiles what it draws with on first use
    for (int k = 0; k < 4; k++) run();
    const size_t before = heapInUse();
    constexpr int nRuns = 60;
    for (int k = 0; k < nRuns; k++) run();
    const long grown = static_cast<long>(heapInUse()) - static_cast<long>(before);
    // a tenth of what the contexts of the runs left behind before
    EXPECT_LT(grown, nRuns * 2 * 200 / 10) << grown << " bytes more after " << nRuns << " runs";
}

// ---- under a user's limits, each case in a process of its own ----

// The process's threads.
int threadCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/task")) n++;
    return n;
}

// The child's verdict: a failure said on standard error (which the test shows), exit 1.
[[noreturn]] void childFails(const std::string &why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    _exit(1);
}

// The errors logged since the last call, joined.
std::string errorsCaught()
{
    std::string all;
    for (const std::string &e : LogCatch::take(LogKind_Err, false)) all += e + "\n";
    return all;
}

const int ChildRes[2] = {640, 360}; // a camera's image
const double ChildRange[2] = {1, 120}, ChildFoV[2] = {60 * Deg, 40 * Deg};

// In the child: a context made, a box drawn into it and counted, the context destroyed; or a
// refusal that says it is for want of memory. Anything else fails the child.
void makeDrawAndDestroyOrRefuse(int *threadsWhileDrawn = nullptr)
{
    tCameraRenderCtx *ctx = nullptr;
    if (cameraSensor_RenderContextCreate(ChildRes, ChildRange, ChildFoV, &ctx) != 0) {
        cameraSensor_RenderContextDestroy(&ctx);
        const std::string errs = errorsCaught();
        if (errs.find("too little memory") == std::string::npos)
            childFails("a context refused without saying why:\n" + errs);
        return;
    }
    tCameraRenderItem b = box(10.5, 0, 0, 1, 2, 1, 0);
    tCameraRenderItem *v[1] = {&b};
    b.PixBox[0] = ChildRes[0], b.PixBox[1] = -1, b.PixBox[2] = ChildRes[1], b.PixBox[3] = -1;
    cameraSensor_RenderContextDrawSurroundings(1, v, Ident, Origin, ChildRes, ctx);
    const int total = cameraSensor_RenderContextEvaluateBuffer(ctx, ChildRes, 1, v);
    if (threadsWhileDrawn != nullptr) *threadsWhileDrawn = threadCount();
    cameraSensor_RenderContextRelease();
    cameraSensor_RenderContextDestroy(&ctx);
    // 2 m by 1 m at 10 m: a fifth of the image's width and a tenth of its height, about
    if (total < 0.5 * 0.2 * 0.1 * ChildRes[0] * ChildRes[1] || total != b.nPixels)
        childFails("the box drew " + std::to_string(total) + " pixels");
    const std::string errs = errorsCaught();
    if (!errs.empty()) childFails("a context made with errors:\n" + errs);
}

// Loads the library in the child as the program does, the user's LP_NUM_THREADS as given
// (nullptr: not set): whether it loaded; a refusal must say it is for want of memory.
bool loadInChild(const char *userThreads)
{
    if (userThreads != nullptr)
        setenv("LP_NUM_THREADS", userThreads, 1);
    else
        unsetenv("LP_NUM_THREADS"); // the test program's may have been set by earlier loads
    LogCatch::start();
    if (camerSensor_ExternalLibLoad(cameraSensor_ExternalLibGetDefaultPath()) == 0) return true;
    const std::string err = cameraSensor_ExternalLibGetLoadError();
    if (err.find("too little memory to map it: the address space of this program is limited to") ==
        std::string::npos)
        childFails("the library refused without saying why: " + err);
    return false;
}

// An address space bounded (ulimit -v) before the library is loaded, or after it, to so many
// megabytes beyond what the process maps: the library loads or is refused for want of memory, a
// context is made and drawn with or refused for want of memory; never a signal (the library
// does not check all its own allocations and crashed short of room), never a hang. The library
// and its compiler map about 200 MB; the rows after the load step through the room a first
// context takes.
TEST(OffScreenLimits, UnderABoundedAddressSpaceTheLibraryAndAContextComeOrAreRefusedNeverACrash)
{
    SKIP_ADDRESS_LIMIT_UNDER_SANITIZERS();
    const FreshChildProcess fresh;
    const struct {
        bool AfterLoad;
        std::vector<double> MB;
    } rows[] = {
        {false, {0, 60, 120, 180, 240, 320}},
        {true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 32, 48, 64, 80, 96, 128}},
    };
    for (const auto &r : rows)
        for (const double mb : r.MB) {
            auto child = [&] {
                alarm(60);
                if (!r.AfterLoad && !childLimitAddressSpace(mb)) childFails("no limit");
                if (loadInChild(nullptr)) {
                    if (r.AfterLoad && !childLimitAddressSpace(mb)) childFails("no limit");
                    makeDrawAndDestroyOrRefuse();
                }
                _exit(0);
            };
            EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "")
                << mb << " MB " << (r.AfterLoad ? "after" : "before") << " the load";
        }
}

// The renderer's own threads: none, unless the user set their number (LP_NUM_THREADS: at least
// that many then), with no further thread allowed (ulimit -u; the renderer waited for ever for
// threads it could not start) or without a bound. The calling thread draws either way. The
// library's shader cache, which has a writer thread of its own wherever it can write its folder,
// is off in the child: the count is the drawing's.
TEST(OffScreenLimits, TheRendererStartsNoThreadOfItsOwnUnlessTheUserSetTheirNumber)
{
    const struct {
        const char *UserValue; // LP_NUM_THREADS as the user set it, nullptr not set
        bool NoFurtherThread;  // the process may start no thread
        int Started;           // threads the renderer has while a context is drawn with (at least)
    } rows[] = {{nullptr, false, 0}, {nullptr, true, 0}, {"3", false, 3}};
    std::string why;
    const bool canBound = childCanLimitTasks(1, &why);
    const FreshChildProcess fresh;
    bool notRun = false;
    for (const auto &r : rows) {
        if (r.NoFurtherThread && !canBound) {
            notRun = true;
            continue;
        }
        auto child = [&] {
            alarm(30);
            if (r.NoFurtherThread && !childLimitTasks(1)) childFails("no limit");
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
            if (!loadInChild(r.UserValue)) childFails("the library did not load");
            const int before = threadCount();
            int drawing = 0;
            makeDrawAndDestroyOrRefuse(&drawing);
            if (r.Started == 0 ? drawing != before : drawing - before < r.Started)
                childFails("the renderer started " + std::to_string(drawing - before) + " threads");
            // the user's setting as the user set it, for whatever else reads it
            const char *v = getenv("LP_NUM_THREADS");
            const std::string want = r.UserValue != nullptr ? r.UserValue : "0";
            if (v == nullptr || want != v) childFails(std::string("LP_NUM_THREADS ") + (v ? v : "unset"));
            _exit(0);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "")
            << (r.UserValue ? r.UserValue : "unset") << (r.NoFurtherThread ? ", no further thread" : "");
    }
    if (notRun) GTEST_SKIP() << "no case with a bounded number of threads: " << why;
}

} // namespace
