// Tests of the map utilities: the segment search against its counting definition, number texts,
// the revision check of mapping descriptions, the axis reader and the vector readers.
#include "core/num/Mi.h"

#include "tests/core/num/MapsTestUtil.h"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace mapstest;

class MiTest : public MapsTest {};

TEST_F(MiTest, SegmentSearchCountsInnerBreakpointsBelowX)
{
    const double bp[] = {0, 1, 2, 3};
    struct Case {
        double x;
        int seg;
    };
    for (Case c : std::vector<Case>{
             {-1, 0}, {0, 0}, {0.5, 0}, {1, 0}, {1.5, 1}, {2, 1}, {2.5, 2}, {3, 2}, {10, 2}})
        EXPECT_EQ(Mlocate_d(bp, 3, c.x), c.seg) << c.x;
    EXPECT_EQ(Mlocate_d(bp, 0, 5), 0);
    EXPECT_EQ(Mlocate_d(bp, 1, 5), 0);
    EXPECT_EQ(Mlocate_d(bp, 1, -5), 0);

    // any strictly rising array: the number of bp[1..n-1] strictly below x
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; trial++) {
        const int n = 1 + (int)(rng() % 40);
        std::vector<double> d(n);
        std::vector<float> f(n);
        double v = -5;
        for (int i = 0; i < n; i++) f[i] = (float)(d[i] = v += 0.25 + (rng() % 8) * 0.5);
        for (double x = -7; x < v + 2; x += 0.125) {
            int below = 0;
            for (int i = 1; i < n; i++) below += d[i] < x;
            ASSERT_EQ(Mlocate_d(d.data(), n, x), below) << n << " " << x;
            ASSERT_EQ(Mlocate_f(f.data(), n, x), below) << n << " " << x;
        }
    }
}

TEST_F(MiTest, NumbersBecomeTabSeparatedLines)
{
    const double d[] = {1, 2.5, -3, 1e-7, 123456789, 6, 7};
    char **txt = ValueArray2Txt_d(d, 7, 0);
    ASSERT_NE(txt, nullptr);
    EXPECT_STREQ(txt[0], "1\t2.5\t-3\t1e-07\t1.23457e+08");
    EXPECT_STREQ(txt[1], "6\t7");
    EXPECT_EQ(txt[2], nullptr);
    InfoFreeTxt(txt);
    const float f[] = {0.5f, 1.5f, 2.5f};
    txt = ValueArray2Txt_f(f, 3, 2);
    EXPECT_STREQ(txt[0], "0.5\t1.5");
    EXPECT_STREQ(txt[1], "2.5");
    InfoFreeTxt(txt);
    EXPECT_EQ(ValueArray2Txt_d(d, 0, 5), nullptr);
    EXPECT_EQ(ValueArray2Txt_f(nullptr, 3, 5), nullptr);
}

TEST_F(MiTest, RevisionCheckNamesWhatIsWrong)
{
    tInfo *inf = parse("a.MappingType = QOR_MAPPING_1.0\n"
                       "b.MappingType = QOR_MAPPING_1.0 \t MData\n"
                       "c.MappingType = QOR_MAPPING_2.0 MData\n"
                       "d.MappingType =\n");
    struct Case {
        const char *prefix, *kind;
        int result;
    };
    for (Case c : std::vector<Case>{{"a.", "", 3},
                                    {"a.", nullptr, 3},
                                    {"b.", "MData", 0},
                                    {"b.", "", 0},
                                    {"b.", "LinMap", 3},
                                    {"c.", "MData", 2},
                                    {"d.", "MData", 2},
                                    {"e.", "MData", 1}})
        EXPECT_EQ(MapCheckRevision(inf, c.prefix, c.kind), c.result) << c.prefix;
    EXPECT_EQ(MapCheckRevision_d(inf, "b.", "MData"), 0);
}

TEST_F(MiTest, AxisReaderTakesEquidistantAndListedAxes)
{
    tInfo *inf = parse("P.VectorSize = 2\n"
                       "P.x1 = 3 0 0.5\n"
                       "P.x1Values:\n\tnot read\n"
                       "P.x2 = 4\n"
                       "P.x2Values:\n\t1\t2\n\t\n\t3\t4\t5\n"
                       "P.x3 = 0\n");
    int nz = 0, n1 = 0, n2 = 0, n3 = -1;
    double *a1 = nullptr, *a2 = nullptr, *a3 = nullptr, m1, m2, m3, i1, i2, i3;
    ASSERT_EQ(MiGet3D(inf, "P.", &nz, &a1, &m1, &i1, &n1, &a2, &m2, &i2, &n2, &a3, &m3, &i3, &n3),
              0);
    EXPECT_EQ(nz, 2);
    ASSERT_EQ(n1, 3);
    EXPECT_EQ(std::vector<double>(a1, a1 + 3), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(m1, 0.0);
    EXPECT_EQ(i1, 2.0);
    ASSERT_EQ(n2, 4);
    EXPECT_EQ(std::vector<double>(a2, a2 + 4), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(i2, 0.0);
    EXPECT_EQ(n3, 0);
    EXPECT_EQ(a3, nullptr);
    free(a1);
    free(a2);

    float *f1 = nullptr, *f2 = nullptr, fm1, fm2, fi1, fi2;
    ASSERT_EQ(MiGetxyz_f(inf, "P.", &nz, &f1, &fm1, &fi1, &n1, &f2, &fm2, &fi2, &n2), 0);
    ASSERT_NE(f1, nullptr);
    EXPECT_EQ(f1[2], 1.0f);
    EXPECT_EQ(fi1, 2.0f);
    ASSERT_NE(f2, nullptr);
    EXPECT_EQ(f2[3], 4.0f);
    free(f1);
    free(f2);
}

TEST_F(MiTest, AxisReaderFailures)
{
    int nz, n1 = 0, n2 = 0;
    double *a1 = nullptr, *a2 = nullptr, m1, m2, i1, i2;
    // an offset without a step stops the reader at once
    tInfo *inf = parse("P.VectorSize = 1\nP.x1 = 3 0\nP.x2 = 2 0 1\n");
    EXPECT_EQ(MiGetxyz_d(inf, "P.", &nz, &a1, &m1, &i1, &n1, &a2, &m2, &i2, &n2), 1);
    EXPECT_EQ(a1, nullptr);
    EXPECT_EQ(a2, nullptr); // never reached

    // x1 listed but without values fails; an x2 of count 0 needs none
    inf = parse("P.VectorSize = 1\nP.x1 = 0\nP.x2 = 0\n");
    EXPECT_EQ(MiGetxyz_d(inf, "P.", &nz, &a1, &m1, &i1, &n1, &a2, &m2, &i2, &n2), 1);
    EXPECT_EQ(a1, nullptr);
    EXPECT_EQ(n2, 0);

    // too few listed values: that axis fails, the other stays with the caller
    inf = parse("P.VectorSize = 1\nP.x1 = 2 1 1\nP.x2 = 3\nP.x2Values:\n\t1\t2\n");
    EXPECT_EQ(MiGetxyz_d(inf, "P.", &nz, &a1, &m1, &i1, &n1, &a2, &m2, &i2, &n2), 1);
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1[1], 2.0);
    EXPECT_EQ(a2, nullptr);
    free(a1);
    a1 = nullptr;

    // a missing x2 key is logged by the access layer
    inf = parse("P.VectorSize = 1\nP.x1 = 2 1 1\n");
    EXPECT_EQ(MiGetxyz_d(inf, "P.", &nz, &a1, &m1, &i1, &n1, &a2, &m2, &i2, &n2), 1);
    free(a1);
    ASSERT_EQ(takeErrors().size(), 1u);

    // a failed float axis leaves the caller's pointer as it was
    float keep[2] = {7, 7}, *f1 = keep, *f2 = nullptr, fm, fi;
    inf = parse("P.VectorSize = 1\nP.x1 = 4\nP.x1Values:\n\t1\nP.x2 = 0\n");
    EXPECT_EQ(MiGetxyz_f(inf, "P.", &nz, &f1, &fm, &fi, &n1, &f2, &fm, &fi, &n2), 1);
    EXPECT_EQ(f1, keep);
}

TEST_F(MiTest, VectorReaders)
{
    tInfo *inf = parse("v = 1, 2;3\t4 5\nshort = 1 2\nc:\n\t0 1\n\t2, 3\n\t4;5\nbad:\n\t1\n");
    double v[5] = {0, 0, 0, 0, 0};
    EXPECT_EQ(MiGetDblVec(inf, "v", v, 5), 5);
    EXPECT_EQ(std::vector<double>(v, v + 5), (std::vector<double>{1, 2, 3, 4, 5}));
    double w[3] = {9, 9, 9};
    EXPECT_EQ(MiGetDblVec(inf, "short", w, 3), 2); // incomplete: what was read stays
    EXPECT_EQ(w[1], 2.0);
    EXPECT_EQ(w[2], 9.0);
    EXPECT_EQ(MiGetDblVecOpt(inf, "v", w, 3), 3);
    EXPECT_EQ(w[2], 3.0);

    double *c = nullptr;
    int n = 0;
    ASSERT_EQ(MiGetDblCharacteristic(inf, "c", &c, &n), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<double>(c, c + 6), (std::vector<double>{0, 2, 4, 1, 3, 5}));
    free(c);
    EXPECT_EQ(MiGetDblCharacteristic(inf, "bad", &c, &n), -1);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(takeErrors().size(), 0u);
    EXPECT_EQ(MiGetDblCharacteristic(inf, "missing", &c, &n), -1);
    EXPECT_EQ(MiGetDblVec(inf, "missing", w, 3), 0);
    EXPECT_EQ(takeErrors().size(), 2u); // both logged by the access layer
}

// Each word of a vector or a characteristic is a number as the parameter readers take one: a
// word with a tail is refused by key and file (counted), not read as its leading digits, and a
// comment ends the words.
TEST_F(MiTest, VectorWordsAreNumbersAsTheReadersTakeThem)
{
    struct {
        const char *value;
        int stored;                 // what MiGetDblVecOpt stores of at most 4
        std::vector<double> values; // the four slots afterwards (they were 9)
        const char *refused;        // the word refused, or none
    } rows[] = {
        {"1 2x 3", 1, {1, 9, 9, 9}, "2x"},
        {"1.5e 2", 0, {9, 9, 9, 9}, "1.5e"},
        {"4, five", 1, {4, 9, 9, 9}, "five"},
        {"1 2 # two numbers", 2, {1, 2, 9, 9}, nullptr},
    };
    for (const auto &r : rows) {
        tInfo *inf = parse(std::string("v = ") + r.value + "\n");
        double v[4] = {9, 9, 9, 9};
        EXPECT_EQ(MiGetDblVecOpt(inf, "v", v, 4), r.stored) << r.value;
        EXPECT_EQ(std::vector<double>(v, v + 4), r.values) << r.value;
        const auto errors = takeErrors();
        if (r.refused == nullptr) {
            EXPECT_EQ(errors.size(), 0u) << r.value;
            continue;
        }
        if (errors.size() != 1) {
            ADD_FAILURE() << errors.size() << " errors for " << r.value;
            continue;
        }
        EXPECT_EQ(errors[0].second, std::string("Value '") + r.value + "' holds '" + r.refused +
                                        "', which is no number, key 'v', file '(memory block)'");
    }

    tInfo *inf = parse("c:\n\t0 1\n\t2 3s\n");
    double *c = nullptr;
    int n = 0;
    EXPECT_EQ(MiGetDblCharacteristic(inf, "c", &c, &n), -1);
    EXPECT_EQ(c, nullptr);
    const auto errors = takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].second,
              "Line 2 ('2 3s') holds '3s', which is no number, key 'c', file '(memory block)'");
}
