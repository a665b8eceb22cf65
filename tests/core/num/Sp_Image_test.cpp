// Tests of the binary spline images, typed over the float and double members: image sizes and
// head fields, bit-for-bit round trips with identical evaluation in both axis forms, the image of
// a one-point spline, and refusal of truncated or damaged images.
#include "core/num/Sp.h"

#include "tests/core/num/MapsTestUtil.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

using namespace mapstest;

namespace {

using Bytes = std::vector<unsigned char>;

// Only declared, never defined here, so a type without an IMG_TWIN line fails to compile instead
// of testing the wrong functions.
template <class T>
struct ImgTwin;

// SFX is pasted onto each function name, and auto takes whatever signature results, so the typed
// tests can call both element types through the same member names. The closing semicolon comes
// from the place of use.
#define IMG_TWIN(T, SFX)                                                                           \
    template <>                                                                                    \
    struct ImgTwin<T> {                                                                            \
        using Elem = T;                                                                            \
        static constexpr auto Init = SpInit##SFX;                                                  \
        static constexpr auto VInit = SpVInit##SFX;                                                \
        static constexpr auto Init2D = Sp2DInit##SFX;                                              \
        static constexpr auto VInit2D = SpV2DInit##SFX;                                            \
        static constexpr auto Write = SpWrite##SFX;                                                \
        static constexpr auto Read = SpRead##SFX;                                                  \
        static constexpr auto Write2D = Sp2DWrite##SFX;                                            \
        static constexpr auto Read2D = Sp2DRead##SFX;                                              \
        static constexpr auto Delete = SpDelete##SFX;                                              \
        static constexpr auto Delete2D = Sp2DDelete##SFX;                                          \
        static constexpr auto VEval = SpVEval##SFX;                                                \
        static constexpr auto VEval2D = SpV2DEval##SFX;                                            \
        static constexpr auto VDerive = SpVEvalDerive##SFX;                                        \
        static constexpr auto VPx2 = SpV2DEvalPx2##SFX;                                            \
    }

IMG_TWIN(float, _f);
IMG_TWIN(double, _d);

// Copies the bytes instead of casting the pointer, since an offset in the byte buffer need not be
// aligned for T. It does no range check, so a caller has to check the image size first.
template <class T>
T at(const Bytes &b, size_t off)
{
    T v;
    memcpy(&v, b.data() + off, sizeof v);
    return v;
}

} // namespace

static_assert(std::endian::native == std::endian::little, "the image checks read raw bytes");

// W is not used in the class itself; each typed test receives it as TypeParam and reaches the
// functions under test through it.
template <class W>
class SpImageTest : public MapsTest {
};
using ImgTwins = ::testing::Types<ImgTwin<float>, ImgTwin<double>>;
TYPED_TEST_SUITE(SpImageTest, ImgTwins);

TYPED_TEST(SpImageTest, OneAxisImagesRoundTripBitForBit)
{
    using W = TypeParam;
    using T = typename W::Elem;
    const size_t w = sizeof(T);
    // Five points with up to two channels: with nz 1 only the first five values of y are used,
    // with nz 2 all ten.
    const std::vector<T> x = {0, 0.5, 2, 3, 5}, y = {1, -1, 2, 0, 4, 3, 1, 1, 0, 2};
    for (int form : {SP_FORM_BREAKPOINTS, SP_FORM_AEQUI})
        for (int nz : {1, 2}) {
            auto *s = nz == 1 ? W::Init(x.data(), y.data(), 5, form)
                              : W::VInit(x.data(), 5, y.data(), 2, form);
            ASSERT_NE(s, nullptr);
            // The write returns the number of cells, one per segment and channel: five points give
            // four segments, so 4 or 8.
            const Bytes img = imageOf([&](FILE *f) { EXPECT_EQ(W::Write(f, s), 4 * nz); });
            // The breakpoint form stores one breakpoint per segment in the element type, the
            // equidistant form none. Each cell adds four coefficients: double, breakpoints and two
            // channels give 56 + 32 + 8 * 4 * 8 = 344 bytes; float, equidistant and one channel 56
            // + 64 = 120.
            const size_t bp = form == SP_FORM_BREAKPOINTS ? 4 * w : 0;
            // Fatal on a mismatch, because the head reads below rely on the size.
            ASSERT_EQ(img.size(), 56 + bp + 4 * nz * 4 * w) << form << nz;
            EXPECT_EQ(at<int32_t>(img, 0), 1);
            EXPECT_EQ(at<int32_t>(img, 4), 4);
            EXPECT_EQ(at<int32_t>(img, 8), nz);
            // The end of the axis is stored as a double in the float image too.
            EXPECT_EQ(at<double>(img, 24), 5.0);
            EXPECT_EQ(at<int32_t>(img, 40), 4 * nz);
            auto *back = readBack(img, W::Read);
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->Locate, s->Locate);
            // Writing the read spline again must give the same bytes, so the read drops nothing
            // that the write stores.
            EXPECT_EQ(imageOf([&](FILE *f) { W::Write(f, back); }), img);
            // Runs past both ends of the axis 0 .. 5, so evaluation outside the data is compared
            // as well. Equality is exact: the same coefficients must give the same bits.
            for (double p = -1; p < 6; p += 0.1) {
                double a[2], b[2], da[2], db[2];
                W::VEval(s, p, a);
                W::VEval(back, p, b);
                W::VDerive(s, p, da);
                W::VDerive(back, p, db);
                for (int k = 0; k < nz; k++) {
                    EXPECT_EQ(a[k], b[k]) << p;
                    EXPECT_EQ(da[k], db[k]) << p;
                }
            }
            W::Delete(s);
            W::Delete(back);
        }
    if constexpr (sizeof(T) == 8) { // 5 points in breakpoint form: 56 + 4 x 8 + 4 x 32 bytes
        auto *s = W::Init(x.data(), y.data(), 5, SP_FORM_BREAKPOINTS);
        EXPECT_EQ(imageOf([&](FILE *f) { W::Write(f, s); }).size(), 216u);
        W::Delete(s);
    }
}

TYPED_TEST(SpImageTest, OnePointSplineStoresItsPoint)
{
    using W = TypeParam;
    using T = typename W::Elem;
    const T x = 2, y = 9;
    auto *s = W::Init(&x, &y, 1, SP_FORM_BREAKPOINTS);
    const Bytes img = imageOf([&](FILE *f) { W::Write(f, s); });
    // One point still takes one breakpoint and one full cell, where n points otherwise give n - 1
    // of each: 76 bytes for float, 96 for double.
    EXPECT_EQ(img.size(), 56 + sizeof(T) + 4 * sizeof(T));
    auto *back = readBack(img, W::Read);
    ASSERT_NE(back, nullptr);
    // Left of the point, on it and right of it: the spline is constant everywhere.
    for (double p : {-5.0, 2.0, 100.0}) {
        double v;
        W::VEval(back, p, &v);
        EXPECT_EQ(v, 9.0);
    }
    EXPECT_EQ(imageOf([&](FILE *f) { W::Write(f, back); }), img);
    W::Delete(s);
    W::Delete(back);
}

TYPED_TEST(SpImageTest, TwoAxisImagesRoundTripBitForBit)
{
    using W = TypeParam;
    using T = typename W::Elem;
    const size_t w = sizeof(T);
    const std::vector<T> x1 = {0, 1, 3}, x2 = {-1, 0, 2, 2.5};
    std::vector<T> z;
    // 24 values cover 3 x 4 grid points with two channels; a single channel uses the first 12.
    for (int i = 0; i < 3 * 4 * 2; i++) z.push_back((T)std::sin(0.7 * i));
    for (int f1 : {0, 1})
        for (int f2 : {0, 1})
            for (int nz : {1, 2}) {
                auto *s = nz == 1 ? W::Init2D(x1.data(), 3, x2.data(), 4, z.data(), f1, f2)
                                  : W::VInit2D(x1.data(), 3, x2.data(), 4, z.data(), 2, f1, f2);
                ASSERT_NE(s, nullptr);
                const Bytes img = imageOf([&](FILE *f) { EXPECT_EQ(W::Write2D(f, s), 6 * nz); });
                // Form 0 stores breakpoints, one per segment of its axis: two for x1, three for
                // x2. With both in double that is 40 bytes, and one channel gives 88 + 40 + 6 * 16
                // * 8 = 896 in total.
                const size_t bp = (f1 == 0 ? 2 * w : 0) + (f2 == 0 ? 3 * w : 0);
                ASSERT_EQ(img.size(), 88 + bp + 6 * nz * 16 * w);
                EXPECT_EQ(at<int32_t>(img, 4), 2);
                // Offset 8 holds the segments of the second axis here, while in a one-axis image
                // it holds nz.
                EXPECT_EQ(at<int32_t>(img, 8), 3);
                EXPECT_EQ(at<int32_t>(img, 72), 6 * nz);
                auto *back = readBack(img, W::Read2D);
                ASSERT_NE(back, nullptr);
                EXPECT_EQ(imageOf([&](FILE *f) { W::Write2D(f, back); }), img);
                for (double a = -0.5; a < 3.5; a += 0.3)
                    for (double b = -1.5; b < 3; b += 0.4) {
                        double p[2], q[2];
                        W::VEval2D(s, a, b, p);
                        W::VEval2D(back, a, b, q);
                        for (int k = 0; k < nz; k++) EXPECT_EQ(p[k], q[k]);
                        // Overwrites p and q, so the plain values have to be compared before this.
                        W::VPx2(s, a, b, p);
                        W::VPx2(back, a, b, q);
                        for (int k = 0; k < nz; k++) EXPECT_EQ(p[k], q[k]);
                    }
                W::Delete2D(s);
                W::Delete2D(back);
            }
    if constexpr (sizeof(T) == 4) { // equidistant 3 x 4 float spline: 88 + 6 x 64 bytes
        auto *s = W::Init2D(x1.data(), 3, x2.data(), 4, z.data(), 1, 1);
        EXPECT_EQ(imageOf([&](FILE *f) { W::Write2D(f, s); }).size(), 472u);
        W::Delete2D(s);
        // A read image marks its constant channels as the fit did (channel 1 at 0.25 here).
        std::vector<T> zc(z);
        // The channels of a grid point lie side by side, so the odd indices are channel 1. 0.25 is
        // exact in float, which allows the exact comparison below.
        for (size_t i = 1; i < zc.size(); i += 2) zc[i] = 0.25f;
        s = W::VInit2D(x1.data(), 3, x2.data(), 4, zc.data(), 2, 0, 1);
        auto *back = readBack(imageOf([&](FILE *f) { W::Write2D(f, s); }), W::Read2D);
        ASSERT_NE(back, nullptr);
        for (auto *r : {s, back}) {
            ASSERT_NE(r->Var, nullptr);
            EXPECT_EQ(r->nVar, 1);
            EXPECT_EQ(r->Var[0], 0);
            EXPECT_EQ(r->Var[1], 1);
            EXPECT_EQ(r->Value[1], 0.25);
        }
        W::Delete2D(s);
        W::Delete2D(back);
    }
}

TYPED_TEST(SpImageTest, TruncatedAndDamagedImagesGiveNoSpline)
{
    using W = TypeParam;
    using T = typename W::Elem;
    const std::vector<T> x = {0, 1, 2, 4}, y = {0, 1, 0, 2};
    auto *s = W::Init(x.data(), y.data(), 4, SP_FORM_BREAKPOINTS);
    // Two points per axis make a single cell, so the cell count stored in i2 is 1.
    auto *s2 = W::Init2D(x.data(), 2, x.data(), 2, y.data(), 0, 0);
    const Bytes i1 = imageOf([&](FILE *f) { W::Write(f, s); });
    const Bytes i2 = imageOf([&](FILE *f) { W::Write2D(f, s2); });
    W::Delete(s);
    W::Delete2D(s2);
    // Tries every prefix from the empty image to one byte short of the full one.
    for (size_t n = 0; n < i1.size(); n++)
        EXPECT_EQ(readBack(Bytes(i1.begin(), i1.begin() + n), W::Read), nullptr) << n;
    for (size_t n = 0; n < i2.size(); n++)
        EXPECT_EQ(readBack(Bytes(i2.begin(), i2.begin() + n), W::Read2D), nullptr) << n;

    // Takes the image by value, so the original stays intact for the next case and calls can be
    // nested to change two fields.
    auto damaged = [](Bytes b, size_t off, int32_t v) {
        memcpy(b.data() + off, &v, 4);
        return b;
    };
    EXPECT_EQ(readBack(damaged(i1, 40, 2), W::Read), nullptr); // nCell != nSeg * nz
    EXPECT_EQ(readBack(damaged(i1, 4, 0), W::Read), nullptr);  // no segment
    EXPECT_EQ(readBack(damaged(i1, 8, -1), W::Read), nullptr); // negative nz
    // Both counts change together, so they still agree with nz = 1 and the mismatch check cannot
    // catch this. The cells would need 2^26 * 4 coefficients, 1 GiB in float, which the short
    // image does not hold.
    EXPECT_EQ(readBack(damaged(damaged(i1, 4, 1 << 26), 40, 1 << 26), W::Read), nullptr);
    EXPECT_EQ(readBack(damaged(i2, 72, 5), W::Read2D), nullptr);
    EXPECT_EQ(readBack(damaged(i2, 12, 0x7fffffff), W::Read2D), nullptr); // product overflows
}
