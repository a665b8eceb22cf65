// Tests of the stored forms of the linear maps: binary images (sizes and head fields, bit-for-bit
// round trips, the older and byte-swapped formats, damaged and truncated images) and the
// parameter-file form (keys, round trips, value counts, table descriptions, prefix limits).
#include "core/num/LM.h"

#include "core/num/MData.h"
#include "tests/core/num/MapsTestUtil.h"

#include <bit>
#include <cstring>
#include <vector>

using namespace mapstest;

namespace {

using Bytes = std::vector<unsigned char>;

// The copy lets a field be read at an offset that is not aligned for T. There is no bounds check,
// so the size of the image has to be asserted before.
template <class T>
T at(const Bytes &b, size_t off)
{
    T v;
    memcpy(&v, b.data() + off, sizeof v);
    return v;
}

// Appends the bytes of v, reversed when swap is set, as a machine of the other byte order would
// store them. Callers that pass literals name T explicitly, because it fixes the width of the
// field.
template <class T>
void put(Bytes &b, T v, bool swap = false)
{
    unsigned char c[sizeof v];
    memcpy(c, &v, sizeof v);
    if (swap)
        for (size_t i = 0; i < sizeof v / 2; i++) std::swap(c[i], c[sizeof v - 1 - i]);
    b.insert(b.end(), c, c + sizeof v);
}

// In the equidistant form the same three values sit at 0, 1.5 and 3, so the two forms are
// different curves and must be compared with their own copy.
Map scalar(int form)
{
    const double x[] = {0, 1, 3};
    const float y[] = {0, 2, 3};
    return Map(LMInit2(x, y, 3, form));
}

// Three by two points with nz values each, counting up from -1 in steps of 0.5. Such values are
// exact in float and in short decimal text, so round trips can be compared with equality.
Map2D grid(int form1, int form2, int nz)
{
    const double x1[] = {0, 1, 3}, x2[] = {-1, 1};
    std::vector<float> z;
    for (int i = 0; i < 6 * nz; i++) z.push_back(0.5f * i - 1);
    return Map2D(nz == 1 ? LM2DInit2(x1, 3, x2, 2, z.data(), form1, form2)
                         : LMV2DInit2(x1, 3, x2, 2, z.data(), nz, form1, form2));
}

void expectSame1D(const tLinMap *a, const tLinMap *b)
{
    // The range goes beyond 0..3 on both sides, so the continued end segments are compared as
    // well.
    for (double x = -2; x < 5; x += 0.25) EXPECT_EQ(LMEval(a, x), LMEval(b, x)) << x;
}

} // namespace

static_assert(std::endian::native == std::endian::little, "the image checks read raw bytes");

class LMImageTest : public MapsTest {};

TEST_F(LMImageTest, OneAxisImagesHaveTheirSizeAndRoundTripBitForBit)
{
    for (int form : {LM_FORM_BREAKPOINTS, LM_FORM_AEQUI}) {
        Map m = scalar(form);
        const Bytes img = imageOf([&](FILE *f) { EXPECT_EQ(LMWrite(f, m.get()), 1); });
        // The head takes 48 bytes and the three cells of two floats 24, together 72. The
        // breakpoint form adds three doubles, 96 in all.
        ASSERT_EQ(img.size(), form == LM_FORM_AEQUI ? 72u : 96u);
        // The format number is at 0, xMax at 16 and nRow at 32. The damage test further down
        // relies on the same layout.
        EXPECT_EQ(at<int32_t>(img, 0), 3);
        EXPECT_EQ(at<double>(img, 16), 3.0);
        EXPECT_EQ(at<int32_t>(img, 32), 3);
        Map back(readBack(img, LMRead));
        ASSERT_NE(back, nullptr);
        // The map that was read must find its rows in the same way as the one written, by search
        // or by step.
        EXPECT_EQ(back->Locate, m->Locate);
        expectSame1D(m.get(), back.get());
        EXPECT_EQ(imageOf([&](FILE *f) { LMWrite(f, back.get()); }), img);
    }
    const double x[] = {0, 1, 2, 4};
    const float y[] = {1, 2, 3, 4, 5, 6, 7, 8};
    Map v(LMVInit2(x, 4, y, 2, LM_FORM_BREAKPOINTS));
    const Bytes img = imageOf([&](FILE *f) { LMWrite(f, v.get()); });
    Map back(readBack(img, LMRead));
    ASSERT_NE(back, nullptr);
    // A vector map keeps one row per segment, here with breakpoints 0, 1, 2, so its end 4 is held
    // by xMax alone and would be lost if that field were not restored.
    EXPECT_EQ(back->xMax, 4.0);
    EXPECT_EQ(imageOf([&](FILE *f) { LMWrite(f, back.get()); }), img);
}

TEST_F(LMImageTest, SeveralMapsFollowOneAnotherInAStream)
{
    Map a = scalar(LM_FORM_AEQUI), b = scalar(LM_FORM_BREAKPOINTS);
    Map2D c = grid(0, 1, 1);
    // The maps lie in one stream without separators. Each reader must take exactly the bytes of
    // its own image, or the next one starts in the wrong place.
    FILE *f = tmpfile();
    LMWrite(f, a.get());
    LM2DWrite(f, c.get());
    LMWrite(f, b.get());
    rewind(f);
    Map a2(LMRead(f));
    Map2D c2(LM2DRead(f));
    Map b2(LMRead(f));
    EXPECT_EQ(LMRead(f), nullptr); // end of stream
    // The stream is closed before the assertions, which may leave the test early.
    fclose(f);
    ASSERT_NE(a2, nullptr);
    ASSERT_NE(c2, nullptr);
    ASSERT_NE(b2, nullptr);
    expectSame1D(b.get(), b2.get());
    EXPECT_EQ(LM2DEval(c2.get(), 2, 0), LM2DEval(c.get(), 2, 0));
}

TEST_F(LMImageTest, OlderOneAxisFormatsAreRead)
{
    for (int version : {1, 2}) {
        Bytes img;
        put<int32_t>(img, version);
        put<float>(img, 0);   // xMin
        put<float>(img, 4);   // xMax
        put<float>(img, 0);   // InvStep: breakpoint form
        put<int32_t>(img, 3); // nRow
        put<int32_t>(img, 1); // nz
        put<int32_t>(img, 0);
        put<int32_t>(img, 3); // nCell
        put<int64_t>(img, 0);
        for (double bp : {0.0, 1.0, 4.0}) put(img, bp);
        // The cells are (offset, slope) pairs: (0, 2), (2, 1), (5, 1). At 2.5 the second gives 2 +
        // 1.5 * 1 = 3.5.
        for (float c : {0.f, 2.f, 2.f, 1.f, 5.f, 1.f}) put(img, c);
        Map m(readBack(img, LMRead));
        ASSERT_NE(m, nullptr) << version;
        // Maps from either older format carry the tag 3 once read, the number LMWrite puts at the
        // start of an image.
        EXPECT_EQ(m->Tag, 3);
        EXPECT_EQ(LMEval(m.get(), 2.5), 3.5);
    }
    // 200 bytes are more than the 96 of the largest scalar image above, so this input does not
    // simply end too soon.
    Bytes four;
    put<int32_t>(four, 4);
    four.resize(200);
    EXPECT_EQ(readBack(four, LMRead), nullptr);
}

TEST_F(LMImageTest, TwoAxisImagesInEveryFormat)
{
    Map2D eq = grid(1, 1, 1);
    const Bytes img = imageOf([&](FILE *f) { EXPECT_EQ(LM2DWrite(f, eq.get()), 1); });
    // The head takes 64 bytes and the six floats 24. The field at 48 holds the size of the value
    // block in bytes, not the number of values.
    ASSERT_EQ(img.size(), 88u);
    EXPECT_EQ(at<int32_t>(img, 0), 1);
    EXPECT_EQ(at<int32_t>(img, 48), 24);
    Map2D back(readBack(img, LM2DRead));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(imageOf([&](FILE *f) { LM2DWrite(f, back.get()); }), img);
    // The axis numbers are stored as floats in this format. The inverse step of the first axis is
    // 2 / 3, which a float rounds, so the values agree closely but not exactly.
    for (double a = -1; a < 4; a += 0.5)
        for (double b = -2; b < 2; b += 0.5)
            EXPECT_NEAR(LM2DEval(back.get(), a, b), LM2DEval(eq.get(), a, b), 1e-6);

    Map2D vec = grid(0, 1, 3);
    const Bytes vimg = imageOf([&](FILE *f) { LM2DWrite(f, vec.get()); });
    // Three doubles for the breakpoints of the first axis, then 3 * 6 floats. The equidistant
    // second axis stores no breakpoints.
    EXPECT_EQ(vimg.size(), 64u + 3 * 8 + 3 * 6 * 4);
    Map2D vback(readBack(vimg, LM2DRead));
    ASSERT_NE(vback, nullptr);
    EXPECT_EQ(vback->Values, nullptr);
    double p[3], q[3];
    // Equality holds here, unlike above, because the first axis has its breakpoints as doubles and
    // the inverse step of the second is 0.5, exact in float.
    LMV2DEval(vec.get(), 2, 0.5, p);
    LMV2DEval(vback.get(), 2, 0.5, q);
    for (int k = 0; k < 3; k++) EXPECT_EQ(p[k], q[k]);
    EXPECT_EQ(imageOf([&](FILE *f) { LM2DWrite(f, vback.get()); }), vimg);

    // format 2 from a machine of the other byte order: every field reversed
    Bytes sw;
    put<int32_t>(sw, 2, true);
    for (float v : {0.f, 2.f, 0.f, 1.f, 0.f, 1.f}) put(sw, v, true); // x2 equidistant
    for (int32_t v : {2, 2, 1}) put(sw, v, true);
    put<int64_t>(sw, 0);
    put<int32_t>(sw, 4, true); // nPoint, a count in format 2
    // The fields written so far end at byte 52. The zeros fill the head up to 72, where the
    // breakpoints start.
    sw.resize(72, 0);
    for (double bp : {0.0, 2.0}) put(sw, bp, true);
    for (float v : {1.f, 3.f, 5.f, 7.f}) put(sw, v, true);
    // The low byte of the format number must now come last, which shows that the image really is
    // in the other order.
    ASSERT_EQ(sw[3], 2);
    Map2D swapped(readBack(sw, LM2DRead));
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped->nPoint, 4);
    // The point is the middle of the single cell, so the result is the mean of the corners, (1 + 3
    // + 5 + 7) / 4 = 4.
    EXPECT_EQ(LM2DEval(swapped.get(), 1, 0.5), 4.0);

    // format 3: doubles in the head, own byte order only
    Bytes f3;
    put<int32_t>(f3, 3);
    put<int32_t>(f3, 0);
    for (double v : {0.0, 1.0, 0.0, 3.0, 1.0, 0.0}) put(f3, v); // x2 in breakpoint form
    for (int32_t v : {2, 2, 1, 4}) put(f3, v);
    for (double bp : {0.0, 3.0}) put(f3, bp);
    // The first axis runs fastest, so these values are x1 + x2 at the corners of 0..1 by 0..3, and
    // (0.5, 1.5) gives 2.
    for (float v : {0.f, 1.f, 3.f, 4.f}) put(f3, v);
    Map2D m3(readBack(f3, LM2DRead));
    ASSERT_NE(m3, nullptr);
    EXPECT_EQ(LM2DEval(m3.get(), 0.5, 1.5), 2.0);
    f3[0] = 0, f3[3] = 3; // the same image byte-swapped is refused
    EXPECT_EQ(readBack(f3, LM2DRead), nullptr);
}

TEST_F(LMImageTest, ThreeAxisImagesRoundTrip)
{
    const double a[] = {0, 1}, b[] = {0, 2, 3}, c[] = {1, 2};
    std::vector<float> v;
    for (int i = 0; i < 24; i++) v.push_back((float)i);
    Map3D m(LMV3DInit2(a, 2, b, 3, c, 2, v.data(), 2, LM_FORM_AEQUI, LM_FORM_BREAKPOINTS));
    ASSERT_NE(m, nullptr);
    const Bytes img = imageOf([&](FILE *f) { EXPECT_EQ(LM3DWrite(f, m.get()), 1); });
    // The two forms passed are for the first and second axis; the third is stored with
    // breakpoints. The size thus counts 3 + 2 doubles and none for the equidistant first axis,
    // then 2 * 3 * 2 points of two values.
    EXPECT_EQ(img.size(), 104u + 8 * (3 + 2) + 4 * 24);
    Map3D back(readBack(img, LM3DRead));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(imageOf([&](FILE *f) { LM3DWrite(f, back.get()); }), img);
    double p[2], q[2];
    LMV3DEval(m.get(), 0.5, 2.5, 1.5, p);
    LMV3DEval(back.get(), 0.5, 2.5, 1.5, q);
    EXPECT_EQ(p[0], q[0]);
    EXPECT_EQ(p[1], q[1]);
}

TEST_F(LMImageTest, TruncatedAndDamagedImagesGiveNoMap)
{
    Map m = scalar(LM_FORM_BREAKPOINTS);
    Map2D g = grid(0, 0, 2);
    Map3D g3;
    {
        const double a[] = {0, 1};
        const float v[] = {1, 2, 3, 4, 5, 6, 7, 8};
        g3.reset(LM3DInit2(a, 2, a, 2, a, 2, v, 0, 0, 0));
    }
    const Bytes i1 = imageOf([&](FILE *f) { LMWrite(f, m.get()); });
    const Bytes i2 = imageOf([&](FILE *f) { LM2DWrite(f, g.get()); });
    const Bytes i3 = imageOf([&](FILE *f) { LM3DWrite(f, g3.get()); });
    // Every proper prefix is tried, the empty one included, so the cut falls once at each byte of
    // the head, the breakpoints and the values.
    for (size_t n = 0; n < i1.size(); n++)
        EXPECT_EQ(readBack(Bytes(i1.begin(), i1.begin() + n), LMRead), nullptr) << n;
    for (size_t n = 0; n < i2.size(); n++)
        EXPECT_EQ(readBack(Bytes(i2.begin(), i2.begin() + n), LM2DRead), nullptr) << n;
    for (size_t n = 0; n < i3.size(); n++)
        EXPECT_EQ(readBack(Bytes(i3.begin(), i3.begin() + n), LM3DRead), nullptr) << n;

    // counts that do not fit together, or that promise more than any stream holds
    auto damaged = [](Bytes b, size_t off, int32_t v) {
        memcpy(b.data() + off, &v, 4);
        return b;
    };
    EXPECT_EQ(readBack(damaged(i1, 40, 4), LMRead), nullptr);          // nCell != nRow * nz
    EXPECT_EQ(readBack(damaged(i1, 32, -3), LMRead), nullptr);         // negative nRow
    EXPECT_EQ(readBack(damaged(i1, 36, 0x40000000), LMRead), nullptr); // product overflows
    EXPECT_EQ(readBack(damaged(i2, 48, 25), LM2DRead), nullptr);       // block size not 4 * n
    // An axis without points is refused.
    EXPECT_EQ(readBack(damaged(i2, 28, 0), LM2DRead), nullptr);
    EXPECT_EQ(readBack(damaged(i3, 96, 9), LM3DRead), nullptr);
    // These two counts do agree: 2^20 * 2 * 2 = 2^22 values. The image holds just eight of them,
    // so the reader has to notice that the data cannot be there.
    EXPECT_EQ(readBack(damaged(damaged(i3, 80, 1 << 20), 96, 1 << 22), LM3DRead), nullptr);
    Bytes nanStep = i1;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Offset 24 holds InvStep, which also tells the two axis forms apart, so a value that is not a
    // number cannot be accepted.
    memcpy(nanStep.data() + 24, &nan, 8);
    EXPECT_EQ(readBack(nanStep, LMRead), nullptr);
}

// ---- parameter-file form ----

TEST_F(LMImageTest, InfoFormOfAOneAxisMap)
{
    const double x[] = {0, 1, 2};
    const float y[] = {0, 5, 20};
    Map m(LMInit2(x, y, 3, LM_FORM_AEQUI));
    tInfo *inf = empty();
    ASSERT_EQ(LMInfoSet(inf, m.get(), "Spring"), 0);
    EXPECT_EQ(strOf(inf, "Spring.MappingType"), "QOR_MAPPING_1.0 LinMap");
    EXPECT_EQ(strOf(inf, "Spring.VectorSize"), "1");
    EXPECT_EQ(strOf(inf, "Spring.Description"), "1D linear mapping");
    // The equidistant axis is written as count, start and step. That defines the breakpoints
    // fully, so there is no x1Values key.
    EXPECT_EQ(strOf(inf, "Spring.x1"), "3\t0\t1");
    EXPECT_EQ(strOf(inf, "Spring.x1Values"), "<missing>");
    // The cells (0, 5), (5, 15), (20, 15) are written one after the other, four numbers to a line;
    // the last repeats the slope of the segment before it.
    EXPECT_EQ(textOf(inf, "Spring.LinMap"), (std::vector<std::string>{"0\t5\t5\t15", "20\t15"}));
    // The dot after the prefix is optional when reading.
    for (const char *prefix : {"Spring", "Spring."}) {
        Map back(LMInfoGet(inf, prefix));
        ASSERT_NE(back, nullptr) << prefix;
        EXPECT_EQ(back->xMax, 2.0);
        EXPECT_EQ(back->Breakpoints, nullptr);
        expectSame1D(m.get(), back.get());
    }

    Map bp = scalar(LM_FORM_BREAKPOINTS);
    // A null prefix writes the bare keys, which the empty prefix finds again.
    ASSERT_EQ(LMInfoSet(inf, bp.get(), nullptr), 0);
    EXPECT_EQ(strOf(inf, "x1"), "3");
    EXPECT_EQ(textOf(inf, "x1Values"), (std::vector<std::string>{"0\t1\t3"}));
    Map back(LMInfoGet(inf, ""));
    ASSERT_NE(back, nullptr);
    expectSame1D(bp.get(), back.get());
}

TEST_F(LMImageTest, InfoFormKeepsTheEndOfAVectorMap)
{
    const double x[] = {0, 1, 4};
    const float y[] = {0, 1, 2, 3, 4, 5};
    Map m(LMVInit2(x, 3, y, 2, LM_FORM_BREAKPOINTS));
    tInfo *inf = empty();
    LMInfoSet(inf, m.get(), "V");
    EXPECT_EQ(strOf(inf, "V.x1"), "2"); // segments
    Map back(LMInfoGet(inf, "V"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->xMax, 4.0);
    // Resampling spreads five points up to xMax, so a wrong end would move the grid and change the
    // value at 3. Component 1 is 3 + 2 * 2 / 3 there, and its slope 2 / 3 has no finite decimal
    // form.
    Map r1(LMResizeAequi(m.get(), 5)), r2(LMResizeAequi(back.get(), 5));
    double a[2], b[2];
    LMVEval(r1.get(), 3, a);
    LMVEval(r2.get(), 3, b);
    EXPECT_NEAR(a[1], b[1], 1e-5); // slopes travel as six digits
}

TEST_F(LMImageTest, InfoFormOfGridMaps)
{
    for (int nz : {1, 2}) {
        Map2D m = grid(0, 1, nz);
        tInfo *inf = empty();
        ASSERT_EQ(LM2DInfoSet(inf, m.get(), "G"), 0);
        EXPECT_EQ(strOf(inf, "G.MappingType"), "QOR_MAPPING_1.0 LinMap2D");
        EXPECT_EQ(strOf(inf, "G.x2"), "2\t-1\t2");
        // Four numbers go on a line: 6 values need two lines, 12 need three.
        EXPECT_EQ(textOf(inf, "G.LinMap2D").size(), nz == 1 ? 2u : 3u);
        Map2D back(LM2DInfoGet(inf, "G"));
        ASSERT_NE(back, nullptr);
        for (double a = -1; a < 4; a += 0.5) {
            double p[2], q[2];
            LMV2DEval(m.get(), a, 0.25, p);
            LMV2DEval(back.get(), a, 0.25, q);
            // For nz = 1 the second place of p and q is never written, so the comparison stops at
            // nz.
            for (int k = 0; k < nz; k++) EXPECT_EQ(p[k], q[k]);
        }
    }
    const double a[] = {0, 1}, b[] = {0, 2};
    const float v[] = {1, 2, 3, 4, 5, 6, 7, 8};
    Map3D m3(LM3DInit2(a, 2, b, 2, a, 2, v, 0, 1, 0));
    tInfo *inf = empty();
    ASSERT_EQ(LM3DInfoSet(inf, m3.get(), "C."), 0);
    EXPECT_EQ(strOf(inf, "C.Description"), "3D linear mapping");
    Map3D back(LM3DInfoGet(inf, "C"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(LM3DEval(back.get(), 0.5, 1, 0.5), LM3DEval(m3.get(), 0.5, 1, 0.5));
}

TEST_F(LMImageTest, InfoReaderChecksCountsAndReadsTables)
{
    const std::string head = "M.MappingType = QOR_MAPPING_1.0 LinMap\nM.VectorSize = 1\n"
                             "M.x1 = 2 0 1\n";
    // Two points need two cells, four numbers in all. Here they describe y = x, continued to 5
    // beyond the last point. One number more or one fewer is refused below.
    Map ok(LMInfoGet(parse(head + "M.LinMap:\n\t0\t1\t1\t1\n"), "M"));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(LMEval(ok.get(), 5), 5.0);
    EXPECT_EQ(LMInfoGet(parse(head + "M.LinMap:\n\t0\t1\t1\t1\t9\n"), "M"), nullptr);
    EXPECT_EQ(LMInfoGet(parse(head + "M.LinMap:\n\t0\t1\t1\n"), "M"), nullptr);
    // The type key must fit the reader: a two-axis description gives no one-axis map.
    EXPECT_EQ(LMInfoGet(parse("M.MappingType = QOR_MAPPING_1.0 LinMap2D\n"), "M"), nullptr);
    EXPECT_EQ(LMInfoGet(parse("M.MappingType = QOR_MAPPING_1.0 LinMap\nM.VectorSize = 1\n"
                              "M.x1 = 0 0 1\nM.LinMap:\n\t1\t1\n"),
                        "M"),
              nullptr); // no rows

    // a table description gives the map of its table, equidistant where the table is
    tInfo *inf = parse("T.MappingType = QOR_MAPPING_1.0 MData\nT.VectorSize = 1\n"
                       "T.x1 = 3 0 2\nT.x2 = 2\nT.x2Values:\n\t0\t1\n"
                       "T.MData:\n\t0\t2\n\t4\t1\n\t3\t5\n");
    Map t1(LMInfoGet(inf, "T"));
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(t1->InvStep, 0.5);
    EXPECT_EQ(LMEval(t1.get(), 3), 3.0);
    Map2D t2(LM2DInfoGet(inf, "T"));
    ASSERT_NE(t2, nullptr);
    // An inverse step of 0 marks the breakpoint form, kept here because x2 is given by a list of
    // values.
    EXPECT_EQ(t2->x2InvStep, 0.0);
    EXPECT_EQ(LM2DEval(t2.get(), 4, 0.5), 4.5);
    EXPECT_EQ(takeErrors().size(), 0u);
}

TEST_F(LMImageTest, PrefixLengthLimit)
{
    Map m = scalar(LM_FORM_AEQUI);
    tInfo *inf = empty();
    // The limit counts the dot. 127 characters would become 128 with the dot added and are refused
    // with no key written, while 126 and their own dot make 127 and fit.
    const std::string p127(127, 'k');
    EXPECT_EQ(LMInfoSet(inf, m.get(), p127.c_str()), -1);
    EXPECT_EQ(strOf(inf, (p127 + ".x1").c_str()), "<missing>");
    EXPECT_EQ(LMInfoGet(inf, p127.c_str()), nullptr);
    const std::string p126dot = std::string(126, 'k') + ".";
    EXPECT_EQ(LMInfoSet(inf, m.get(), p126dot.c_str()), 0);
    Map back(LMInfoGet(inf, p126dot.c_str()));
    EXPECT_NE(back, nullptr);
}
