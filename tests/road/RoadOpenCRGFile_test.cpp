// The OpenCRG file reader: the public samples with their sizes taken from their headers and data
// lines, the binary one as published (refused) and repaired (its end point that of its header);
// grid values with the reference line's height and banking added, worked out by hand; the
// reference line from the heading channel (a regular polygon on a circle); the
// sharing of files; the reader's edge cases as a table; files that name others, themselves, and
// names, variables and messages longer than any fixed buffer.
#include "road/objects/RoadOpenCRGFile.h"

#include "road/core/RoadError.h"
#include "road/objects/RoadOpenCRG.h"
#include "tests/road/RoadOpenCRGFixture.h"
#include "tests/road/RoadOpenCRGSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using File = tRoadOpenCRGFile;

class RoadOpenCRGFileTest : public RoadOpenCRGTest {
  protected:
    File *read(const std::string &path) { return roadOpenCRGFileRead(road, path.c_str()); }
    File *readText(const std::string &text, const std::string &name = "t.crg") { return read(write(name, text)); }
};

// ---- the public samples ----

struct tSample {
    const char *name;
    int nU, nV;     // records (data lines / lines per record) and long sections
    double uRange;  // (nU - 1) x increment of the header
    double v0, v1;  // first and last v
    bool binary;
};

TEST_F(RoadOpenCRGFileTest, PublicSamplesLoadWithTheSizesOfTheirHeaders)
{
    const tSample samples[] = {
        {"handmade_arc.crg", 23, 7, 88, -1.5, 1.5, false},
        {"handmade_banked.crg", 23, 7, 22, -1.5, 1.5, false},
        {"handmade_circle.crg", 25, 7, 240, -1.5, 1.5, false},
        {"handmade_curved.crg", 23, 7, 22, -1.5, 1.5, false},
        {"handmade_curved_banked_sloped.crg", 23, 7, 22, -1.5, 1.5, false},
        {"handmade_curved_minimalist.crg", 23, 7, 22, -1.5, 1.5, false},
        {"handmade_platform.crg", 23, 7, 22, -1.5, 1.5, false},
        {"handmade_sloped.crg", 23, 7, 22, -1.5, 1.5, false},
        {"handmade_sloped_opts.crg", 23, 7, 22, -1.5, 1.5, false},
        {"handmade_straight.crg", 23, 7, 22, -1.5, 1.5, false},
        {"handmade_straight_double.crg", 23, 7, 22, -1.5, 1.5, false},
        {"handmade_straight_minimalist.crg", 23, 7, 22, 0, 3, false},
        {"handmade_vtest.crg", 23, 7, 22, -1.5, 1.5, false},
    };
    for (const tSample &s : samples) {
        SCOPED_TRACE(s.name);
        File *f = read(std::string(Samples) + "/" + s.name);
        ASSERT_NE(f, nullptr) << allMsgs();
        EXPECT_EQ(f->nU, s.nU);
        EXPECT_EQ(f->nV, s.nV);
        EXPECT_NEAR(f->uRange, s.uRange, 1e-9);
        EXPECT_NEAR(f->vFirst, s.v0, 1e-9);
        EXPECT_NEAR(f->vLast, s.v1, 1e-9);
        EXPECT_EQ((f->format & ROAD_CRGF_BINARY) != 0, s.binary);
        EXPECT_EQ(f->refCount, 1);
        // Every grid value is finite once the missing ones are filled.
        for (int i = 0; i < f->nU; i++)
            for (int j = 0; j < f->nV; j++) ASSERT_TRUE(std::isfinite(roadOpenCRGFileZ(f, i, j)));
        roadOpenCRGFileDelete(road, f);
    }
    EXPECT_EQ(road->nCRGFiles, 0);
}

// The binary sample as published has lost six CR bytes: its heading channel runs out of step
// and the reader refuses the NaN headings that result, naming the record. Repaired, it loads:
// 730 .. 740 m by 0.01 m, v -1.7 .. 1.7 m by 0.01 m, and its headings, stepped along from the
// header's start point, end at the header's end point.
TEST_F(RoadOpenCRGFileTest, BinarySampleAsPublishedIsRefusedAndRepairedLoads)
{
    const std::string original = std::string(Samples) + "/belgian_block.crg";
    EXPECT_EQ(read(original), nullptr);
    EXPECT_TRUE(hasMsg("missing value in reference line channel 'phi' of record")) << allMsgs();
    EXPECT_EQ(road->nCRGFiles, 0);

    std::ifstream in(original, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(crgSampleRepairLostCR(bytes), 6);
    File *f = read(write("belgian_block.crg", bytes));
    ASSERT_NE(f, nullptr) << allMsgs();
    EXPECT_EQ(f->nU, 1001);
    EXPECT_EQ(f->nV, 341);
    EXPECT_NEAR(f->uRange, 10, 1e-9);
    EXPECT_NEAR(f->vFirst, -1.7, 1e-9);
    EXPECT_NEAR(f->vLast, 1.7, 1e-9);
    EXPECT_TRUE(f->format & ROAD_CRGF_BINARY);
    EXPECT_EQ(f->iV0, 170);
    EXPECT_NEAR(f->x[0], 2.3399574256406882e+002, 1e-9);
    EXPECT_NEAR(f->y[0], 7.7718214098040477e+001, 1e-9);
    // reference_line_end_x/_y of the header, reached by 1000 steps of 1 cm (floats in the file).
    EXPECT_NEAR(f->xEnd, 2.2619866629319293e+002, 1e-6);
    EXPECT_NEAR(f->yEnd, 8.3897903016121077e+001, 1e-6);
    for (int i = 0; i < f->nU; i++)
        for (int j = 0; j < f->nV; j++) ASSERT_TRUE(std::isfinite(roadOpenCRGFileZ(f, i, j)));
    roadOpenCRGFileDelete(road, f);
}

// The circle sample turns by 0.25 rad at each of its first twelve 10 m steps: those points are
// the corners of a regular polygon, all at R = 5 / sin(0.125) from one centre.
TEST_F(RoadOpenCRGFileTest, HeadingChannelGivesTheCircleOfTheSample)
{
    File *f = read(std::string(Samples) + "/handmade_circle.crg");
    ASSERT_NE(f, nullptr) << allMsgs();
    const double R = 5 / std::sin(0.125);
    // Centre: to the left of the first step (heading 0.25) by R cos(0.125) from its midpoint.
    const double mx = 0.5 * (f->x[0] + f->x[1]), my = 0.5 * (f->y[0] + f->y[1]);
    const double cx = mx - std::sin(0.25) * R * std::cos(0.125), cy = my + std::cos(0.25) * R * std::cos(0.125);
    for (int i = 0; i <= 12; i++) EXPECT_NEAR(std::hypot(f->x[size_t(i)] - cx, f->y[size_t(i)] - cy), R, 1e-6) << i;
    EXPECT_NEAR(std::hypot(f->x[1] - f->x[0], f->y[1] - f->y[0]), 10, 1e-9);
    roadOpenCRGFileDelete(road, f);
}

// ---- grid values and reference line ----

// Slope 0.01 and banking 0.02 as channels, zStart 1: node (i, j) holds its file value plus
// 1 + 0.01·(u_i) + 0.02·v_j with u_i = 2 i (increment 2 m).
TEST_F(RoadOpenCRGFileTest, GridNodesHoldFileValuePlusReferenceHeightAndBanking)
{
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < 5; i++) rows.push_back({0.02, 0.01, 10.0 * i + 0, 10.0 * i + 1, 10.0 * i + 2});
    File *f = readText(crg("reference_line_increment = 2\nreference_line_start_z = 1\n",
                           "#:LRFI\nD:reference line banking,m/m\nD:reference line slope,m/m\n" + lsAt({-1, 0, 1.5}),
                           textRecords(rows)));
    ASSERT_NE(f, nullptr) << allMsgs();
    const double v[3] = {-1, 0, 1.5};
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(roadOpenCRGFileZ(f, i, j), 10.0 * i + j + 1 + 0.01 * 2 * i + 0.02 * v[j], 1e-5) << i << " " << j;
    EXPECT_NEAR(f->zEnd, 1 + 0.01 * 8, 1e-9);
}

// A heading channel: each step of uInc goes along the heading of its record.
TEST_F(RoadOpenCRGFileTest, ReferenceLineFollowsTheHeadingChannel)
{
    const double phi[6] = {0.3, 0.1, 0.4, -0.2, 0.0, 1.0};
    std::vector<std::vector<double>> rows;
    for (double p : phi) rows.push_back({p, 0, 0});
    File *f = readText(crg("reference_line_increment = 1.5\nreference_line_start_x = 3\nreference_line_start_y = -2\n"
                           "reference_line_start_phi = 0.3\n",
                           "#:LRFI\nD:reference line phi,rad\n" + lsAt({-1, 1}), textRecords(rows)));
    ASSERT_NE(f, nullptr) << allMsgs();
    double x = 3, y = -2;
    for (int i = 0; i < 6; i++) {
        if (i > 0) x += 1.5 * std::cos(phi[i]), y += 1.5 * std::sin(phi[i]);
        EXPECT_NEAR(f->x[size_t(i)], x, 1e-4) << i;
        EXPECT_NEAR(f->y[size_t(i)], y, 1e-4) << i;
    }
    // The arc length adds the steps.
    EXPECT_NEAR(f->sArc[5], 7.5, 1e-9);
}

TEST_F(RoadOpenCRGFileTest, SameNameIsSharedAndFreedByItsLastUser)
{
    const std::string p = std::string(Samples) + "/handmade_straight.crg";
    File *a = read(p), *b = read(p);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2);
    const int slot = a->index;
    roadOpenCRGFileDelete(road, a);
    EXPECT_EQ(road->CRGFiles[slot], a);
    EXPECT_EQ(road->nCRGFiles, 1);
    roadOpenCRGFileDelete(road, b);
    EXPECT_EQ(road->CRGFiles[slot], nullptr);
    EXPECT_EQ(road->nCRGFiles, 0);
}

// ---- edge cases ----

struct tEdge {
    const char *what;
    std::string text;                           // the file
    bool ok;                                    // read succeeds
    const char *msg;                            // a message that must be there ("" none)
    std::function<void(const File *)> check;    // on success
};

std::string rows(int n, int nLS, double base = 0)
{
    std::string s;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < nLS; j++) s += RoadOpenCRGTest::field(base + i + 0.1 * j);
        s += "\n";
    }
    return s;
}

TEST_F(RoadOpenCRGFileTest, EdgeCases)
{
    const std::string kd2 = "#:LRFI\n" + lsAt({-1, 1});
    const std::string inc = "reference_line_increment = 1\n";
    const tEdge cases[] = {
        {"no data section", "$ROAD_CRG\nreference_line_increment = 1\n$\n", false,
         "does not contain a data section and is therefor ignored", nullptr},
        {"options right after a section are its closing line", crg(inc, kd2, rows(3, 2), "$CT\ntext\n$ROAD_CRG_OPTS\nborder_mode_u = 5\n$\n"),
         true, "unknown section type 'border_mode_u'", nullptr},
        {"key=value without blanks has no value", crg("reference_line_start_u=100\n" + inc, kd2, rows(3, 2)), false,
         "missing value for 'reference_line_start_u=100'", nullptr},
        {"key = value", crg("reference_line_start_u = 100\n" + inc, kd2, rows(3, 2)), true, "",
         [](const File *f) { EXPECT_NEAR(f->uStart, 100, 1e-12); }},
        {"key value", crg("reference_line_start_u 100\n" + inc, kd2, rows(3, 2)), true, "",
         [](const File *f) { EXPECT_NEAR(f->uStart, 100, 1e-12); }},
        {"border_mode_u 5 fails", crg(inc, kd2, rows(3, 2), "$ROAD_CRG_OPTS\nborder_mode_u = 5\n$\n"), false, "", nullptr},
        {"grid_nan_mode 5 is left out", crg(inc, kd2, rows(3, 2), "$ROAD_CRG_MODS\ngrid_nan_mode = 5\n$\n"), true, "",
         [](const File *f) { EXPECT_TRUE(f->mods.size() < 28 || !f->mods[27].isSet); }},
        {"long sections sorted by v", crg(inc, "#:LRFI\n" + lsAt({1, -1, 0}), rows(3, 3)), true, "",
         [](const File *f) {
             EXPECT_EQ(f->vPos, (std::vector<double>{-1, 0, 1}));
             EXPECT_EQ(f->iV0, 1);
             // Column 0 (v = 1) holds 0.0 + i, column 1 (v = -1) 0.1 + i: sorted by v.
             EXPECT_NEAR(roadOpenCRGFileZ(f, 2, 0), 2.1, 1e-5);
             EXPECT_NEAR(roadOpenCRGFileZ(f, 2, 2), 2.0, 1e-5);
         }},
        {"spacings within 0.05 % are made equidistant", crg(inc, "#:LRFI\n" + lsAt({0, 1, 2.0005}), rows(3, 3)), true, "",
         [](const File *f) { EXPECT_NEAR(f->vPos[1], 1.00025, 1e-12); }},
        {"spacings 0.1 and 0.2 are kept", crg(inc, "#:LRFI\n" + lsAt({0, 0.1, 0.3}), rows(3, 3)), true, "",
         [](const File *f) { EXPECT_NEAR(f->vPos[1], 0.1, 1e-12); }},
        {"a field of four blanks and 1.0000", crg(inc, kd2, "    1.0000    2.0000\n    3.0000    4.0000\n"), true, "",
         [](const File *f) { EXPECT_NEAR(roadOpenCRGFileZ(f, 0, 0), 1.0, 1e-12); }},
        {"ten '*' are missing and filled from the left", crg(inc, "#:LRFI\n" + lsAt({-1, 0, 1}),
                                                              "    1.0000**********    3.0000\n    4.0000    5.0000    6.0000\n"),
         true, "replaced 1 NAN in OpenCRG grid data, file '", [](const File *f) { EXPECT_NEAR(roadOpenCRGFileZ(f, 0, 1), 1.0, 1e-12); }},
        // A grid without any value is no surface (filled with 0 it would be a flat road).
        {"every value missing", crg(inc, kd2, "********************\n********************\n"), false,
         "no value in the grid: all 4 of its 2 x 2 values are missing, file '", nullptr},
        // Text where a number belongs: refused in the header, missing in the data, never 0 or
        // its leading digits; Fortran's exponent letter is an exponent.
        {"a long section without its position", crg(inc, "#:LRFI\nD:long section at v = ,m\nD:long section at v = 1,m\n",
                                                     rows(3, 2)),
         false, "line 9, '' is not a number for the long section", nullptr},
        {"a long section at a position with a tail", crg(inc, "#:LRFI\nD:long section at v = -1,m\nD:long section at v = 1x,m\n",
                                                         rows(3, 2)),
         false, "line 10, '1x' is not a number for the long section", nullptr},
        {"an integer option with a fraction", crg(inc, kd2, rows(3, 2), "$ROAD_CRG_OPTS\nborder_mode_u = 1.5\n$\n"), false,
         "value '1.5' of 'border_mode_u' is not a whole number from 0 to 4", nullptr},
        {"a scale that is no number", crg(inc, kd2, rows(3, 2), "$ROAD_CRG_MODS\nscale_z_grid = 2x\n$\n"), false,
         "value '2x' of 'scale_z_grid' is not a number", nullptr},
        {"a header value that is no number", crg("reference_line_start_u = 1OO\n" + inc, kd2, rows(3, 2)), false,
         "'1OO' is not a number for 'reference_line_start_u'", nullptr},
        // A value that is neither a number nor the format's placeholder of a missing one ("*")
        // is no missing value to be filled: refused by its row, column and file.
        {"a field that is no number as a whole", crg(inc, "#:LRFI\n" + lsAt({-1, 0, 1}),
                                                      "    1.0000    1.2.30    3.0000\n    4.0000    5.0000    6.0000\n"),
         false, "value '1.2.30' of row 1, column 2 is no finite number, file '", nullptr},
        {"a text infinity", crg(inc, "#:LRFI\n" + lsAt({-1, 0, 1}),
                                "    1.0000    2.0000    3.0000\n    4.0000       inf    6.0000\n"),
         false, "value 'inf' of row 2, column 2 is no finite number, file '", nullptr},
        {"a number beyond a double", crg(inc, "#:LRFI\n" + lsAt({-1, 0, 1}),
                                         "    1.0000    2.0000   1.0E999\n    4.0000    5.0000    6.0000\n"),
         false, "value '1.0E999' of row 1, column 3 is no finite number, file '", nullptr},
        {"a text NaN", crg(inc, kd2, "    1.0000    2.0000\n       NaN    4.0000\n"),
         false, "value 'NaN' of row 2, column 1 is no finite number, file '", nullptr},
        {"a Fortran exponent", crg(inc, kd2, " 1.500D+01    2.0000\n    3.0000    4.0000\n"), true, "",
         [](const File *f) { EXPECT_NEAR(roadOpenCRGFileZ(f, 0, 0), 15.0, 1e-12); }},
        {"a row without values takes the last valid value before it",
         crg(inc, kd2, "    1.0000    2.0000\n********************\n    5.0000    6.0000\n"), true, "",
         [](const File *f) { EXPECT_NEAR(roadOpenCRGFileZ(f, 1, 0), 2.0, 1e-12); }},
        {"binary NaN float is missing", crg(inc, "#:KRBI\n" + lsAt({-1, 1}),
                                            bigEndian(1, false) + bigEndianBits(0x7fc00000, 4) + bigEndian(3, false) + bigEndian(4, false)),
         true, "replaced 1 NAN", [](const File *f) { EXPECT_NEAR(roadOpenCRGFileZ(f, 0, 1), 1.0, 1e-12); }},
        {"binary infinity is no missing value", crg(inc, "#:KRBI\n" + lsAt({-1, 1}),
                                                    bigEndian(1, false) + bigEndianBits(0x7f800000, 4) + bigEndian(3, false) + bigEndian(4, false)),
         false, "value 'inf' of row 1, column 2 is no finite number, file '", nullptr},
        {"binary minus infinity in a later row", crg(inc, "#:KRBI\n" + lsAt({-1, 1}),
                                                     bigEndian(1, false) + bigEndian(2, false) + bigEndian(3, false) +
                                                         bigEndianBits(0xff800000u, 4)),
         false, "value '-inf' of row 2, column 2 is no finite number, file '", nullptr},
        {"binary double records", crg(inc, "#:KDBI\n" + lsAt({-1, 1}), binRecords({{1, 2}, {3, 4}, {5, 6}}, true)), true, "",
         [](const File *f) { EXPECT_EQ(f->nU, 3); EXPECT_EQ(f->isDouble, 1); EXPECT_EQ(roadOpenCRGFileZ(f, 2, 1), 6.0); }},
        {"a record cut short at the end is dropped", crg(inc, "#:KRBI\n" + lsAt({-1, 1}), binRecords({{1, 2}, {3, 4}}, false) + "ab"),
         true, "", [](const File *f) { EXPECT_EQ(f->nU, 2); }},
        {"u channel 10 .. 11.5", crg("", "#:LRFI\nD:reference line u,m\n" + lsAt({-1, 1}),
                                     textRecords({{10, 0, 0}, {10.5, 0, 0}, {11, 0, 0}, {11.5, 0, 0}})),
         true, "", [](const File *f) { EXPECT_NEAR(f->uStart, 10, 1e-12); EXPECT_NEAR(f->uEnd, 11.5, 1e-12); EXPECT_NEAR(f->uInc, 0.5, 1e-12); }},
        {"u increments 0.5 and 0.52", crg("", "#:LRFI\nD:reference line u,m\n" + lsAt({-1, 1}),
                                          textRecords({{10, 0, 0}, {10.5, 0, 0}, {11.02, 0, 0}})),
         false, "non-constant reference line u spacing", nullptr},
        {"x/y channels with unit steps", crg("", "#:LRFI\nD:reference line x,m\nD:reference line y,m\n" + lsAt({-1, 1}),
                                             textRecords({{0, 0, 0, 0}, {0.6, 0.8, 0, 0}, {1.2, 1.6, 0, 0}, {1.8, 2.4, 0, 0}, {2.4, 3.2, 0, 0}})),
         true, "", [](const File *f) { EXPECT_NEAR(f->uInc, 1, 1e-9); EXPECT_NEAR(f->uEnd, 4, 1e-9); }},
        {"straight line from start point and heading", crg("reference_line_increment = 2\nreference_line_start_x = 10\n"
                                                           "reference_line_start_y = 5\nreference_line_start_phi = 1.5707963267948966\n",
                                                           kd2, rows(4, 2)),
         true, "", [](const File *f) {
             for (int i = 0; i < 4; i++) {
                 EXPECT_NEAR(f->x[size_t(i)], 10, 1e-9);
                 EXPECT_NEAR(f->y[size_t(i)], 5 + 2 * i, 1e-9);
             }
         }},
        {"scale_z_grid 2 doubles grid and reference z", crg(inc + "reference_line_start_s = 0.01\n", kd2, rows(3, 2),
                                                            "$ROAD_CRG_MODS\nscale_z_grid = 2\n$\n"),
         true, "", [](const File *f) { EXPECT_NEAR(roadOpenCRGFileZ(f, 2, 1), 2 * (2.1 + 0.02), 1e-5); }},
        {"x without y", crg(inc, "#:LRFI\nD:reference line x,m\n" + lsAt({-1, 1}), rows(3, 3)), false, "x and y must be both", nullptr},
        {"one long section", crg(inc, "#:LRFI\n" + lsAt({0}), rows(3, 1)), false, "insufficient long section data", nullptr},
        {"positions and numbers mixed", crg(inc, "#:LRFI\nD:long section 1,m\nD:long section at v = 2,m\n", rows(3, 2)), false,
         "invalid long section definition", nullptr},
        {"numbers out of order", crg(inc + "long_section_v_increment = 1\n", "#:LRFI\nD:long section 2,m\nD:long section 3,m\n", rows(3, 2)),
         false, "inconsistent long section members", nullptr},
        {"long section without unit", crg(inc, "#:LRFI\nD:long section at v = 1\n", rows(3, 1)), false, "invalid or missing unit", nullptr},
        {"channel with the wrong unit", crg(inc, "#:LRFI\nD:reference line phi,deg\n" + lsAt({-1, 1}), rows(3, 3)), false,
         "wrong or invalid unit", nullptr},
        {"unknown channel", crg(inc, "#:LRFI\nD:reference line q,m\n" + lsAt({-1, 1}), rows(3, 3)), false, "invalid or unknown channel", nullptr},
        {"a single record", crg(inc, kd2, rows(1, 2)), false, "Reading OpenCRG data section failed", nullptr},
        {"no increment", crg("", kd2, rows(3, 2)), false, "Reading OpenCRG data section failed", nullptr},
    };
    int k = 0;
    for (const tEdge &c : cases) {
        SCOPED_TRACE(c.what);
        RoadClearMessageBuffer(road, ROAD_MSG_ERROR | ROAD_MSG_WARNING | ROAD_MSG_INFO);
        File *f = readText(c.text, "edge" + std::to_string(k++) + ".crg");
        EXPECT_EQ(f != nullptr, c.ok) << allMsgs();
        if (*c.msg) {
            EXPECT_TRUE(hasMsg(c.msg)) << allMsgs();
        }
        if (f && c.check) c.check(f);
        if (!f) {
            // A failed read leaves no record behind.
            EXPECT_EQ(road->nCRGFiles, 0);
        }
        roadOpenCRGFileDelete(road, f);
    }
}

// The straight sample damaged as a file gets damaged: each is refused with the message that says
// what disagrees (the records the header's end asks for, values beyond a record of the channels
// declared, a format word of other letters); the sample as it is reads its 23 records.
TEST_F(RoadOpenCRGFileTest, DamagedSampleIsRefusedNamingWhatDisagrees)
{
    std::ifstream in(std::string(Samples) + "/handmade_straight.crg", std::ios::binary);
    const std::string sample{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string s = sample;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    const std::string seventh =
        "D:long section 7,m                        ! 1.5m left  of reference line\n";
    const struct {
        const char *what;
        std::string text;
        const char *msg;
    } cases[] = {
        {"cut at 80 %", sample.substr(0, sample.size() * 8 / 10),
         "REFERENCE_LINE_END_U = 22 asks for 23 records (from 0 by 1), the data section holds"},
        {"an end beyond the records",
         replaced("REFERENCE_LINE_END_U     = 22.0", "REFERENCE_LINE_END_U     = 40.0"),
         "REFERENCE_LINE_END_U = 40 asks for 41 records (from 0 by 1), the data section holds 23"},
        {"a channel more than the columns", replaced(seventh, seventh + "D:long section 8,m\n"),
         "values beyond the record of 8 channels that $KD_Definition declares"},
        {"a channel less than the columns", replaced(seventh, ""),
         "values beyond the record of 6 channels that $KD_Definition declares: '0.0000000'"},
        {"a format word of other letters", replaced("#:LRFI", "#:LRFX"),
         "unknown format 'LRFX': the letters are L or K, R or D, F or B, and I"},
    };
    int k = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RoadClearMessageBuffer(road, ROAD_MSG_ERROR | ROAD_MSG_WARNING | ROAD_MSG_INFO);
        EXPECT_EQ(readText(c.text, "damaged" + std::to_string(k++) + ".crg"), nullptr);
        EXPECT_TRUE(hasMsg(c.msg)) << allMsgs();
        EXPECT_EQ(road->nCRGFiles, 0);
    }
    File *f = readText(sample, "sample.crg");
    ASSERT_NE(f, nullptr) << allMsgs();
    EXPECT_EQ(f->nU, 23);
    roadOpenCRGFileDelete(road, f);
}

TEST_F(RoadOpenCRGFileTest, OptionsAndTokensAreReadAsWritten)
{
    std::vector<tRoadOpenCRGOpt> list;
    crgReadInitOptMode(list);
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[1].intValue, 2);
    EXPECT_EQ(list[2].intValue, 2);
    EXPECT_EQ(crgReadSetOptMode(list, 13, "2"), -1);
    EXPECT_EQ(crgReadSetOptMode(list, 13, "1"), 0);
    EXPECT_EQ(crgReadSetOptMode(list, 42, "0.25"), 0);
    EXPECT_EQ(list[42].value, 0.25);
    EXPECT_EQ(crgReadSetOptMode(list, 14, "7"), 0);
    // An option of text is refused, not read as 0 or its leading digits; a comment may follow.
    for (const char *text : {"a quarter", "0.5x", "nan", ""}) EXPECT_EQ(crgReadSetOptMode(list, 42, text), -1) << text;
    EXPECT_EQ(list[42].value, 0.25);
    EXPECT_EQ(crgReadSetOptMode(list, 42, "0.5!half"), 0);
    EXPECT_EQ(list[42].value, 0.5);
    EXPECT_EQ(crgReadSetOptMode(list, 3, "7"), -1);
    EXPECT_STREQ(crgReadFindToken("  D:Long Section 3,m", "long section"), " 3,m");
    EXPECT_EQ(crgReadFindToken("x ! long section", "long section"), nullptr);
}

// ---- files that name files ----

TEST_F(RoadOpenCRGFileTest, ReferencedFileIsFoundAndAddedWithTheReferencingParameters)
{
    const std::filesystem::path d = samplesAsCrgTxt();
    setDataDir(d);
    const int lk = straightLink(60);
    tRoadOpenCRG rec{};
    std::string name = "fileref.crg";
    rec.FName = name.data();
    rec.dataMode = ROCRGDM_AddToRoad;
    rec.clMode = ROCRGCL_Follow;
    rec.s = 5, rec.tRef = 100;
    rec.zOffset = 0.25, rec.interpMode = 1, rec.auxValue = 7.5, rec.auxInt1 = 3;
    // The referencing file holds no data itself: its own object is refused.
    EXPECT_EQ(RoadAddOpenCRG(road, lk, &rec), -1);
    EXPECT_TRUE(hasMsg("Added referenced OpenCRG file '../crg-txt/handmade_curved_banked_sloped.crg' -> new object"))
        << allMsgs();
    // The referenced file became an object of its own, on the same link with the same parameters.
    int *ids = nullptr;
    tRoadLinkRec *link = static_cast<tRoadLinkRec *>(roadGetObjEntry(road, lk)->Record);
    ASSERT_EQ(link->nCRG, 1);
    const int id = static_cast<tRoadOpenCRGPriv *>(link->crg[0])->objId;
    free(ids);
    tRoadOpenCRG got{};
    ASSERT_EQ(RoadGetOpenCRG(road, id, &got), 0);
    EXPECT_STREQ(got.FName, "../crg-txt/handmade_curved_banked_sloped.crg");
    EXPECT_EQ(got.dataMode, ROCRGDM_AddToRoad);
    EXPECT_EQ(got.zOffset, 0.25);
    EXPECT_EQ(got.interpMode, 1);
    EXPECT_EQ(got.auxValue, 7.5);
    EXPECT_EQ(got.auxInt1, 3);
    EXPECT_EQ(got.s, 5);
    free(got.FName);
    const tRoadOpenCRGPriv *p = roadOpenCRGGet(road, id);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->file->nU, 23);
}

TEST_F(RoadOpenCRGFileTest, FileNamingItselfEndsWithAnError)
{
    setDataDir(dir);
    const std::string kd = "#:LRFI\n" + lsAt({-1, 1});
    const std::string data = rows(3, 2);
    write("self.crg", crg("reference_line_increment = 1\n", kd, data, "$ROAD_CRG_FILE\nself.crg\n$\n"));
    write("a.crg", crg("reference_line_increment = 1\n", kd, data, "$ROAD_CRG_FILE\nb.crg\n$\n"));
    write("b.crg", crg("reference_line_increment = 1\n", kd, data, "$ROAD_CRG_FILE\n./a.crg\n$\n"));
    const int lk = straightLink(60);
    for (const char *n : {"self.crg", "a.crg"}) {
        SCOPED_TRACE(n);
        RoadClearMessageBuffer(road, ROAD_MSG_ERROR | ROAD_MSG_WARNING | ROAD_MSG_INFO);
        tRoadOpenCRG rec{};
        std::string name = n;
        rec.FName = name.data();
        rec.tRef = 100;
        RoadAddOpenCRG(road, lk, &rec);
        EXPECT_TRUE(hasMsg("refers to itself, directly or through other files")) << allMsgs();
        EXPECT_TRUE(hasMsg("failed to add OpenCRG file")) << allMsgs();
    }
}

// A name split over lines and a variable: the path that results is longer than 1023 characters,
// the variable's name longer than 255, and both are read whole.
TEST_F(RoadOpenCRGFileTest, LongReferencedNamesAndVariablesAreReadWhole)
{
    std::filesystem::path deep = dir;
    std::string rel;
    for (int k = 0; k < 6; k++) {
        const std::string part = std::string(200, char('a' + k));
        deep /= part;
        rel += part + "/";
    }
    std::filesystem::create_directories(deep);
    std::filesystem::copy_file(std::string(Samples) + "/handmade_straight.crg", deep / "target.crg");
    ASSERT_GT((deep / "target.crg").string().size(), 1023u);
    const std::string var(300, 'V');
    const std::string value = dir.string();
    ASSERT_EQ(setenv(var.c_str(), value.c_str(), 1), 0);
    // The path: $<var>/ then the folders, one line each, then the file.
    std::string lines = "$" + var + "/\n";
    for (int k = 0; k < 6; k++) lines += std::string(200, char('a' + k)) + "/\n";
    lines += "target.crg\n";
    write("long.crg", "$ROAD_CRG_FILE\n" + lines + "$\n");
    setDataDir(dir);
    const int lk = straightLink(60);
    tRoadOpenCRG rec{};
    std::string name = "long.crg";
    rec.FName = name.data();
    rec.tRef = 100;
    RoadAddOpenCRG(road, lk, &rec);
    unsetenv(var.c_str());
    const tRoadLinkRec *link = static_cast<tRoadLinkRec *>(roadGetObjEntry(road, lk)->Record);
    ASSERT_EQ(link->nCRG, 1) << allMsgs();
    const tRoadOpenCRGPriv *p = static_cast<tRoadOpenCRGPriv *>(link->crg[0]);
    EXPECT_EQ(p->file->name, value + "/" + rel + "target.crg");
    EXPECT_EQ(p->file->nU, 23);
}

TEST_F(RoadOpenCRGFileTest, UnsetVariableFailsItsLineWithAMessage)
{
    setDataDir(dir);
    write("unset.crg", "$ROAD_CRG_FILE\n$VTX_CRG_TEST_UNSET_VARIABLE/x.crg\n$\n");
    unsetenv("VTX_CRG_TEST_UNSET_VARIABLE");
    EXPECT_EQ(roadOpenCRGFileRead(road, "unset.crg"), nullptr);
    EXPECT_TRUE(hasMsg("failed to add OpenCRG file '$VTX_CRG_TEST_UNSET_VARIABLE/x.crg'")) << allMsgs();
}

// A message longer than the road's 1023 characters keeps its head and says how long it was.
TEST_F(RoadOpenCRGFileTest, LongMessageIsShortenedVisibly)
{
    const std::string section = "$" + std::string(2000, 'S');
    readText(section + "\n$\n", "longmsg.crg");
    bool found = false;
    for (int i = 0; i < road->nMsg; i++) {
        const std::string t = road->Msg[i].Text;
        if (t.find("Reading '$SSS") == std::string::npos) continue;
        found = true;
        EXPECT_LE(t.size(), 1023u);
        const std::string full = "OpenCRGFile[0]:     Reading '" + section + "' - line 1, unknown section type '" + section + "'";
        EXPECT_NE(t.find("[... " + std::to_string(full.size()) + " characters in all]"), std::string::npos) << t;
        EXPECT_EQ(t.compare(0, 100, full, 0, 100), 0);
    }
    EXPECT_TRUE(found) << allMsgs();
}

TEST_F(RoadOpenCRGFileTest, NameUnderADataDirectoryBeyond1023CharactersIsFound)
{
    std::filesystem::path deep = dir;
    std::string rel;
    for (int k = 0; k < 6; k++) {
        const std::string part = std::string(200, char('k' + k));
        deep /= part;
        rel += (k ? "/" : "") + part;
    }
    std::filesystem::create_directories(deep);
    std::filesystem::copy_file(std::string(Samples) + "/handmade_straight.crg", deep / "x.crg");
    setDataDir(dir);
    char *found = nullptr;
    ASSERT_EQ(RoadCheckPath((rel + "/x.crg").c_str(), &found), 1);
    EXPECT_EQ(std::string(found), (deep / "x.crg").string());
    free(found);
}

} // namespace
