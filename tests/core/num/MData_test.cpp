// Tests of the mapping data tables: construction and the curve rule, float storage, axis forms,
// resizing and shifting with their values, the printed dump, the parameter-file form, and the
// equidistant maps built from value lines with their logged errors.
#include "core/num/MData.h"

#include "tests/core/num/MapsTestUtil.h"

#include <cmath>
#include <string>
#include <vector>

using namespace mapstest;

namespace {

// A 3 x 2 table, nz = 1, value (i1, i2) = 10 * i1 + i2, x1 = (1, 2, 3), x2 = (5, 6).
Table grid3x2()
{
    Table t(MDataNew_d(3, 2, 1));
    for (int i = 0; i < 3; i++) MDataX1SetVal(t.get(), i, i + 1);
    for (int j = 0; j < 2; j++) MDataX2SetVal(t.get(), j, j + 5);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 2; j++) MDataSetVal_d(t.get(), i, j, 0, 10 * i + j);
    // Zero flags keep both axes in array form, so the info test finds x1 written as a bare count
    // followed by its list of values.
    MDataSetArrayType_d(t.get(), 0, 0);
    return t;
}

std::string printed(const tMData *t)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    MDataPrint(f, t);
    // The stream must be closed before buf and len are read, since open_memstream brings them up
    // to date only on a flush or close. The buffer then belongs to the caller, so it is copied and
    // freed.
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

} // namespace

// The fixture brings the log capture along: a test that provokes an error has to collect it with
// takeErrors(), or TearDown fails it.
class MDataTest : public MapsTest {};

TEST_F(MDataTest, ConstructionGivesCurvesASecondAxis)
{
    // A second dimension of 0 is raised to 1 with a single axis value 0, while a third dimension
    // of 0 gets no axis array.
    Table curve(MData3DNew(5, 0, 0, 1));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->nx2, 1);
    ASSERT_NE(curve->x2Values, nullptr);
    EXPECT_EQ(curve->x2Values[0], 0.0);
    EXPECT_EQ(curve->x3Values, nullptr);
    for (int i = 0; i < 5; i++) EXPECT_EQ(MDataGetVal_d(curve.get(), i, 0, 0), 0.0);

    Table scalar(MData3DNew(0, 0, 0, 1));
    EXPECT_EQ(scalar->x1Values, nullptr);
    EXPECT_EQ(scalar->x2Values, nullptr);
    ASSERT_NE(scalar->Values, nullptr);
    MData3DSetVal(scalar.get(), 0, 0, 0, 0, 7);
    EXPECT_EQ(MData3DGetVal(scalar.get(), 0, 0, 0, 0), 7.0);

    Table noValues(MData3DNew(3, 2, 0, 0));
    EXPECT_EQ(noValues->Values, nullptr);
    MData3DSetVal(noValues.get(), 0, 0, 0, 0, 1); // ignored, no crash
    // The element count alone is close to 2^63, and at four bytes a float the size no longer fits
    // 64 bits. Construction has to give null here, not a small wrapped allocation.
    EXPECT_EQ(MData3DNew(INT32_MAX, INT32_MAX, 2, 1), nullptr);
}

TEST_F(MDataTest, ValuesAreFloatsInBothTwinsAndSettersIgnoreBadIndices)
{
    Table f(MDataNew_f(2, 2, 2)), d(MDataNew_d(2, 2, 2));
    MDataSetVal_f(f.get(), 1, 1, 1, 0.1);
    MDataSetVal_d(d.get(), 1, 1, 1, 0.1);
    // 0.1f widened to double differs from 0.1, so exact equality proves the value went through a
    // float, even in the _d twin.
    EXPECT_EQ(MDataGetVal_f(f.get(), 1, 1, 1), (double)0.1f);
    EXPECT_EQ(MDataGetVal_d(d.get(), 1, 1, 1), (double)0.1f);
    // value layout: m + nz * (i1 + nx1 * i2)
    EXPECT_EQ(d->Values[1 + 2 * (1 + 2 * 1)], 0.1f);

    // Each index needs its own range check, because a bad one can still give an offset inside the
    // array: (2,0,0) gives 0 + 2 * 2 = 4, the slot of (0,1,0), and (0,0,2) gives the slot of
    // (1,0,0).
    for (auto [i1, i2, m] : std::vector<std::tuple<int, int, int>>{
             {2, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, -1}})
        MDataSetVal_d(d.get(), i1, i2, m, 99);
    // Scanning all eight slots also catches a write that landed on another element's place.
    for (int i = 0; i < 8; i++) EXPECT_NE(d->Values[i], 99.0f);
    MDataX1SetVal(d.get(), 2, 99);
    MDataX1SetVal(d.get(), -1, 99);
    EXPECT_EQ(d->x1Values[0], 0.0);
    EXPECT_EQ(d->x1Values[1], 0.0);
}

TEST_F(MDataTest, AxisFormsAndAxisValues)
{
    Table t(MDataNew_d(3, 0, 1));
    t->x1Min = 2;
    t->x1InvStep = 4;
    // A nonzero inverse step selects the computed form, min + i / InvStep: 2 + 1/4 = 2.25. Index
    // -1 is not refused there but extrapolates to 1.75.
    EXPECT_EQ(MDataX1GetVal(t.get(), 1), 2.25);
    EXPECT_EQ(MDataX1GetVal(t.get(), -1), 1.75);
    t->x1InvStep = 0;
    EXPECT_EQ(MDataX1GetVal(t.get(), 3), 0.0); // beyond an array-form axis

    for (int i = 0; i < 3; i++) MDataX1SetVal(t.get(), i, 1 + 2 * i);
    EXPECT_EQ(MDataSetArrayType_d(t.get(), 1, 0), 0);
    EXPECT_EQ(t->x1Min, 1.0);
    EXPECT_EQ(t->x1Max, 5.0);
    // The inverse step is intervals over range: (3 - 1) / (5 - 1) = 0.5, a step of 2, so index 3
    // gives 1 + 3 * 2 = 7.
    EXPECT_EQ(t->x1InvStep, 0.5);
    EXPECT_EQ(MDataX1GetVal(t.get(), 3), 7.0); // computed beyond the points
    // x2 of a curve has one point: no range to be equidistant over
    EXPECT_EQ(MDataSetArrayType_d(t.get(), 0, 1), 1);
    EXPECT_EQ(t->x1InvStep, 0.0); // x1 was already handled when x2 failed
    EXPECT_EQ(MDataX1GetDim(t.get()), 3);
    EXPECT_EQ(MDataX2GetDim_f(t.get()), 1);
    EXPECT_EQ(MDataZGetDim_d(t.get()), 1);
}

TEST_F(MDataTest, ResizeKeepsValuesAtTheirGridPositions)
{
    Table t = grid3x2();
    // Resizing works through the address of the pointer and may replace the table, so the smart
    // pointer gives up ownership first and takes back whatever raw holds afterwards.
    tMData *raw = t.release();
    // The arguments are changes, not new sizes: 3 + 2 gives nx1 = 5, and 0 leaves a dimension
    // alone.
    ASSERT_EQ(MData3DResize(&raw, 2, 0, 0, 0), &raw);
    t.reset(raw);
    EXPECT_EQ(t->nx1, 5);
    EXPECT_EQ(t->nx2, 2);
    // Growing nx1 changes the stride of i2: value (0,1) moves from slot 3 to slot 5. Merely
    // extending the memory would leave it at the place of (3,0).
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 2; j++)
            EXPECT_EQ(MDataGetVal_d(t.get(), i, j, 0), i < 3 ? 10 * i + j : 0) << i << "," << j;
    EXPECT_EQ(t->x1Values[2], 3.0);
    EXPECT_EQ(t->x1Values[3], 0.0);
    EXPECT_EQ(t->x1Min, 0.0); // bounds wait for MData3DSetArrayType

    // a vector grows: old values keep their component index
    raw = t.release();
    // With nz going from 1 to 2, value (2,1) moves from slot 2 + 5 * 1 = 7 to slot 14, and the new
    // component beside it starts at 0.
    MDataResize_d(&raw, 0, 0, 1);
    t.reset(raw);
    EXPECT_EQ(t->nz, 2);
    EXPECT_EQ(MDataGetVal_d(t.get(), 2, 1, 0), 21.0);
    EXPECT_EQ(MDataGetVal_d(t.get(), 2, 1, 1), 0.0);

    Table curve(MDataNew_d(3, 0, 1));
    raw = curve.release();
    // Taking 5 from 3 points stops at 0 and does not go negative.
    MData3DResize(&raw, -5, 0, 0, 0);
    curve.reset(raw);
    EXPECT_EQ(curve->nx1, 0);
}

TEST_F(MDataTest, ShiftMovesAxisValuesAndValuesTogether)
{
    struct Case {
        int s;
        std::vector<double> expect;
    };
    // A shift of 1 moves entries up and leaves the first in place, -1 moves them down and leaves
    // the last. A shift by the full length of 3 changes nothing.
    for (const Case &c : std::vector<Case>{{1, {1, 1, 2}}, {-1, {2, 3, 3}}, {3, {1, 2, 3}}}) {
        Table t(MDataNew_d(3, 0, 1));
        for (int i = 0; i < 3; i++) {
            MDataX1SetVal(t.get(), i, i + 1);
            // Values are ten times their axis value, so one expected list checks both arrays.
            MDataSetVal_d(t.get(), i, 0, 0, 10 * (i + 1));
        }
        MDataShift_d(t.get(), c.s, 0, 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(t->x1Values[i], c.expect[i]) << c.s;
            EXPECT_EQ(MDataGetVal_d(t.get(), i, 0, 0), 10 * c.expect[i]) << c.s;
        }
    }
    Table t = grid3x2();
    MData3DShift(t.get(), 0, -1, 0, 0); // column 1 moves to column 0
    for (int i = 0; i < 3; i++) EXPECT_EQ(MDataGetVal_d(t.get(), i, 0, 0), 10 * i + 1);

    Table v(MDataNew_d(1, 0, 3));
    for (int m = 0; m < 3; m++) MDataSetVal_d(v.get(), 0, 0, m, m + 1);
    MData3DShift(v.get(), 0, 0, 0, 1);
    EXPECT_EQ(std::vector<float>(v->Values, v->Values + 3), (std::vector<float>{1, 1, 2}));
    // This starts from the 1, 1, 2 left by the previous shift: component 2 moves to component 0
    // and the other two keep their values, giving 2, 1, 2.
    MData3DShift(v.get(), 0, 0, 0, -2);
    EXPECT_EQ(std::vector<float>(v->Values, v->Values + 3), (std::vector<float>{2, 1, 2}));
}

TEST_F(MDataTest, PrintDumpsAxesAndValues)
{
    Table t(MDataNew_d(2, 0, 1));
    MDataX1SetVal(t.get(), 0, 0.5);
    MDataX1SetVal(t.get(), 1, 1.5);
    MDataSetVal_d(t.get(), 0, 0, 0, 3);
    MDataSetVal_d(t.get(), 1, 0, 0, -4);
    // An array-form axis prints its count and then its list. The curve's single x2 point appears
    // only in the count, without an x2Values block.
    EXPECT_EQ(printed(t.get()), "x1 = 2\nx2 = 1\nx3 = 0\nVectorSize = 1\n"
                                "x1Values:\n\t0.5\n\t1.5\n\nMData:\n"
                                "\t           3\t\n\t          -4\t\n\n");

    Table e(MData3DNew(3, 2, 0, 0));
    e->x1Min = 1;
    e->x1InvStep = 2;
    // A computed axis prints count, minimum and step, the step being 1 / 2 = 0.5, and no value
    // list. Without values only the MData heading remains.
    EXPECT_EQ(printed(e.get()), "x1 = 3 1 0.5\nx2 = 2\nx3 = 0\nVectorSize = 0\n"
                                "x2Values:\n\t0\n\t0\n\nMData:\n");
}

// ---- parameter-file form ----

TEST_F(MDataTest, InfoSetWritesTheDescriptionKeys)
{
    Table t = grid3x2();
    tInfo *inf = empty();
    ASSERT_EQ(MDataInfoSet(inf, t.get(), "Map"), 0);
    EXPECT_EQ(strOf(inf, "Map.MappingType"), "QOR_MAPPING_1.0 MData");
    EXPECT_EQ(strOf(inf, "Map.VectorSize"), "1");
    EXPECT_EQ(strOf(inf, "Map.Description"), "Mapping data");
    EXPECT_EQ(strOf(inf, "Map.x2Description"), "x2");
    EXPECT_EQ(strOf(inf, "Map.x1Unit"), "");
    EXPECT_EQ(textOf(inf, "Map.VectorUnit"), (std::vector<std::string>{"-"}));
    EXPECT_EQ(strOf(inf, "Map.x1"), "3");
    EXPECT_EQ(textOf(inf, "Map.x1Values"), (std::vector<std::string>{"1\t2\t3"}));
    EXPECT_EQ(strOf(inf, "Map.x3"), "0");
    // two values a line (nx2 of them), in value order
    EXPECT_EQ(textOf(inf, "Map.MData"), (std::vector<std::string>{"0\t10", "20\t1", "11\t21"}));

    Table curve(MData3DNew(10, 0, 0, 1));
    for (int i = 0; i < 10; i++) MDataX1SetVal(curve.get(), i, i);
    // The prefix may end in a dot or not. With nx2 = 1 each line holds one value, hence ten lines.
    MDataInfoSet_d(inf, curve.get(), "Curve.");
    EXPECT_EQ(textOf(inf, "Curve.MData").size(), 10u);

    // A prefix of 127 characters is refused with a nonzero result, and no x1 key is written under
    // it.
    EXPECT_NE(MDataInfoSet(inf, t.get(), std::string(127, 'p').c_str()), 0);
    EXPECT_EQ(strOf(inf, (std::string(127, 'p') + ".x1").c_str()), "<missing>");
}

TEST_F(MDataTest, InfoRoundTripKeepsAxesAndValues)
{
    Table t(MData3DNew(3, 2, 2, 2));
    for (int i = 0; i < 3; i++) MDataX1SetVal(t.get(), i, 0.25 * i);
    for (int j = 0; j < 2; j++) MDataX2SetVal(t.get(), j, -1 + 3 * j);
    for (int l = 0; l < 2; l++) MDataX3SetVal(t.get(), l, 7 + l);
    MData3DSetArrayType(t.get(), 1, 0, 1);
    // Multiples of one half are exact in float and short in decimal, so the text form can return
    // them unchanged and the comparison can be exact.
    for (int i = 0; i < 3 * 2 * 2 * 2; i++) t->Values[i] = 0.5f * i - 3;
    tInfo *inf = empty();
    ASSERT_EQ(MDataInfoSet_f(inf, t.get(), "T"), 0);
    EXPECT_EQ(strOf(inf, "T.x1"), "3\t0\t0.25");

    Table back(MDataInfoGet_f(inf, "T."));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->nx1, 3);
    EXPECT_EQ(back->nx2, 2);
    EXPECT_EQ(back->nx3, 2);
    EXPECT_EQ(back->nz, 2);
    EXPECT_EQ(back->x1InvStep, 4.0);
    EXPECT_EQ(back->x1Max, 0.5);
    EXPECT_EQ(back->x2InvStep, 0.0);
    // The array-form axis x2 gets its bounds from its first and last value, -1 and 2.
    EXPECT_EQ(back->x2Min, -1.0);
    EXPECT_EQ(back->x2Max, 2.0);
    EXPECT_EQ(back->x3Max, 8.0);
    EXPECT_EQ(std::vector<float>(back->Values, back->Values + 24),
              std::vector<float>(t->Values, t->Values + 24));
}

TEST_F(MDataTest, InfoReaderRefusesWrongValueCounts)
{
    const std::string head = "M.MappingType = QOR_MAPPING_1.0 MData\nM.VectorSize = 1\n"
                             "M.x1 = 3 0 1\nM.x2 = 0\n";
    // Only the total number of values counts, here 3 * 1 * 1, not how they are spread over lines.
    // Four, two or no values give null.
    Table ok(MDataInfoGet(parse(head + "M.MData:\n\t1\t2\n\t3\n"), "M"));
    ASSERT_NE(ok, nullptr);
    // A curve read from parameters keeps nx2 = 0, unlike one from MData3DNew, which has 1.
    EXPECT_EQ(ok->nx2, 0);
    EXPECT_EQ(ok->Values[2], 3.0f);
    EXPECT_EQ(MDataInfoGet(parse(head + "M.MData:\n\t1\t2\n\t3\t4\n"), "M"), nullptr);
    EXPECT_EQ(MDataInfoGet(parse(head + "M.MData:\n\t1\t2\n"), "M"), nullptr);
    EXPECT_EQ(MDataInfoGet(parse(head), "M"), nullptr);
    // blanks do not separate values: "1 2" is one value, its first number
    Table grouped(MDataInfoGet(parse(head + "M.MData:\n\t1 2\t3 4\t5\n"), "M"));
    ASSERT_NE(grouped, nullptr);
    EXPECT_EQ(std::vector<float>(grouped->Values, grouped->Values + 3),
              (std::vector<float>{1, 3, 5}));
    EXPECT_EQ(MDataInfoGet(parse("M.MappingType = QOR_MAPPING_1.0 LinMap\n"), "M"), nullptr);
    // Refused input is signalled by the null result alone; nothing is logged as an error.
    EXPECT_EQ(takeErrors().size(), 0u);
}

TEST_F(MDataTest, InfoReaderWithoutSecondAxisLogsTheMissingKey)
{
    tInfo *inf = parse("M.MappingType = QOR_MAPPING_1.0 MData\nM.VectorSize = 2\n"
                       "M.x1 = 2\nM.x1Values:\n\t4\t5\nM.MData:\n\t1\t2\t3\t4\n");
    Table t(MDataInfoGet(inf, "M"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nx2, 0);
    EXPECT_EQ(t->x1Max, 5.0);
    // The missing x2 key is logged, yet the table is still delivered as a curve. Taking the error
    // here keeps TearDown from failing the test.
    const auto errors = takeErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, EC_Init);
    EXPECT_NE(errors[0].second.find("No entry 'M.x2'"), std::string::npos) << errors[0].second;
}

// ---- equidistant maps from value lines ----

class AquiMapTest : public MapsTest {
  protected:
    tMData *make(const std::vector<const char *> &lines, double tolerance = 0.001)
    {
        std::vector<const char *> l = lines;
        // The map builder gets no line count, so the list has to end with a null pointer.
        l.push_back(nullptr);
        return GetAquiMap2D_f(l.data(), "Map", "speed", "torque", nullptr, 1, 1, 1, tolerance);
    }
    std::string error()
    {
        auto e = takeErrors();
        // Anything but exactly one EC_Init error yields a marker text that matches no expected
        // message, so extra errors fail the comparison too.
        return e.size() == 1 && e[0].first == EC_Init ? e[0].second : "<not one EC_Init error>";
    }
};

TEST_F(AquiMapTest, PlaneIsResampledOntoAnEvenGrid)
{
    Table t(make({"0 0 1", "0 1 2", "1 0 3", "1 1 4"}));
    ASSERT_NE(t, nullptr);
    // Two distinct values on each axis become 20 grid points; the single curve of three points
    // further down becomes 10 by 30.
    ASSERT_EQ(t->nx1, 20);
    ASSERT_EQ(t->nx2, 20);
    // The points are evenly spaced, but the axis stays in array form and is read from x1Values.
    EXPECT_EQ(t->x1InvStep, 0.0);
    for (int i = 0; i < 20; i++)
        for (int j = 0; j < 20; j++) {
            const double x1 = t->x1Values[i], x2 = t->x2Values[j];
            EXPECT_NEAR(x1, i / 19.0, 1e-12);
            EXPECT_NEAR(x2, j / 19.0, 1e-12);
            EXPECT_NEAR(MDataGetVal_f(t.get(), i, j, 0), 1 + 2 * x1 + x2, 1e-6);
        }
}

TEST_F(AquiMapTest, FactorsScaleTheThreeNumbers)
{
    const char *lines[] = {"0 0 1", "0 36 2", "2 0 3", "2 36 4", nullptr};
    Table t(GetAquiMap2D_f(lines, "Map", "a", "b", nullptr, 0.5, 1 / 3.6, 10, 0.01));
    ASSERT_NE(t, nullptr);
    // The last line, 2 36 4, scales to 2 * 0.5 = 1, 36 / 3.6 = 10 and 4 * 10 = 40.
    EXPECT_NEAR(t->x1Values[t->nx1 - 1], 1.0, 1e-6);
    EXPECT_NEAR(t->x2Values[t->nx2 - 1], 10.0, 1e-5);
    EXPECT_NEAR(MDataGetVal_f(t.get(), t->nx1 - 1, t->nx2 - 1, 0), 40.0, 1e-4);
}

TEST_F(AquiMapTest, CurvesDriftWithinTheToleranceAndOneCurveFillsEveryRow)
{
    // 1.0004 then 0.9999: each within the tolerance of the line before, so one curve
    Table t(make({"1.0004 0 0", "0.9999 1 10", "1.0002 2 0"}));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nx1, 10);
    EXPECT_EQ(t->nx2, 30);
    // With one curve there is nothing to interpolate along x1, so all ten rows repeat the same x1
    // value and the same data.
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(t->x1Values[i], t->x1Values[0]);
        for (int j = 0; j < 30; j++)
            EXPECT_EQ(MDataGetVal_f(t.get(), i, j, 0), MDataGetVal_f(t.get(), 0, j, 0));
    }
    EXPECT_NEAR(MDataGetVal_f(t.get(), 0, 0, 0), 0, 1e-6);
    EXPECT_NEAR(MDataGetVal_f(t.get(), 0, 29, 0), 0, 1e-6);
}

// A line's values are three numbers as the readers take them: a tail ("1x"), a fourth value or
// a word is no line of the map (once "0 1 1x" read as 0 1 1).
TEST_F(AquiMapTest, LineValuesAreThreeNumbersOfTheReadersGrammar)
{
    for (const char *bad : {"1 1 1x", "1 1 1 1", "1 1e 1", "1 1"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(make({"0 0 0", "0 1 10", bad}), nullptr);
        EXPECT_EQ(error(), "Map: expected three values at line 2");
    }
    // A trailing comment, an exponent and a hexadecimal number are all accepted; 0x0A is the 10
    // expected at (0, 1).
    Table t(make({"0 0 0  # first", "0 1e0 0x0A", "1.0 0 0", "1 1 10"}));
    ASSERT_NE(t, nullptr);
    EXPECT_NEAR(MDataGetVal_f(t.get(), 0, t->nx2 - 1, 0), 10, 1e-5);
}

TEST_F(AquiMapTest, BadLinesAreReportedWithTheirIndex)
{
    EXPECT_EQ(make({"# comment", "", "0 1 x", "1 1 1"}), nullptr);
    // Comment and blank lines count towards the index, so it points into the caller's list and not
    // at the second data line.
    EXPECT_EQ(error(), "Map: expected three values at line 2");
    EXPECT_EQ(make({"1 0 0", "0.5 0 0"}), nullptr);
    EXPECT_EQ(error(), "Map: first argument 'speed' must increase");
    // Neither curve spans a torque range: speed 0 has torque 0 twice, speed 1 has a single point.
    EXPECT_EQ(make({"0 0 0", "0 0 1", "1 0 0"}), nullptr);
    EXPECT_EQ(error(), "Map: problem in generating aequidistant torque curves");

    std::vector<std::string> many;
    for (int i = 0; i <= 1000; i++) many.push_back("0 " + std::to_string(i) + " 1");
    std::vector<const char *> lines;
    // The pointers are gathered only once many is complete, because a growing vector may move its
    // strings and leave earlier c_str() results dangling.
    for (auto &s : many) lines.push_back(s.c_str());
    EXPECT_EQ(make(lines), nullptr);
    EXPECT_EQ(error(), "Map: too many different values for the torque (max is 1000)");
    many.clear();
    lines.clear();
    for (int i = 0; i <= 1000; i++) many.push_back(std::to_string(i) + " 0 1");
    for (auto &s : many) lines.push_back(s.c_str());
    EXPECT_EQ(make(lines), nullptr);
    EXPECT_EQ(error(), "Map: too many different values for the speed (max is 1000)");
}

TEST_F(AquiMapTest, NoDataLinesGiveAnEmptyTable)
{
    // Input without data lines is not a failure: the result is a table with zero dimensions, so a
    // null check does not detect it.
    Table t(make({"  # nothing", "\t"}));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nx1, 0);
    EXPECT_EQ(t->nx2, 0);
    EXPECT_NE(t->Values, nullptr);
}
