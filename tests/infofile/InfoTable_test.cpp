// Tests of parameter tables and matrices: table getters with their order rules, errors and
// defaults; the matrix makers, comparison and header; and matrices of every element type
// written with InfoSetMat, carried through the writer and reader, and read with InfoGetMat.
#include "tests/common/LockCount_TestUtil.h"
#include "tests/common/ParamName_TestUtil.h"
#include "tests/infofile/InfoTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Fixture giving each test its own handle. text() and value() store raw parameters, table() and
// lines() read them back, and roundTrip() takes the whole handle through its file form. Handles a
// test leaves open, such as those from roundTrip(), are released by InfoCleanup in the destructor,
// which also keeps substitution values from reaching the next test.
struct Table : ::testing::Test {
    tInfo *inf = InfoNew();
    ~Table() override { InfoCleanup(); } // every handle and substitution value goes

    void text(const char *key, std::vector<const char *> lines)
    {
        // ASSERT_EQ needs a function returning void and leaves only this helper, so a test goes on
        // after a failed setup. The count is passed separately, which makes an empty list a valid
        // way to create a key without lines.
        ASSERT_EQ(InfoSetTxtN(inf, key, int(lines.size()), lines.data()), 0);
    }
    void value(const char *key, const char *v) { ASSERT_EQ(InfoSetStr(inf, key, v), 0); }

    std::vector<std::string> lines(const char *key) { return textOf(inf, key); }

    // Reads a table; empty with *err set to InfoErrno on failure.
    std::vector<double> table(const char *key, int columns, int *rows, int *err = nullptr)
    {
        // Cleared first so that a code left by an earlier call cannot pass for the result of this
        // one.
        InfoErrno = 0;
        double *t = InfoGetTable(inf, key, columns, rows);
        if (err) *err = t ? 0 : InfoErrno;
        std::vector<double> v;
        // The sign of columns only selects the order, so the size uses its absolute value: 2 rows
        // with columns -3 give 6 numbers. The getter's array belongs to the caller and is freed
        // once copied.
        if (t) v.assign(t, t + *rows * std::abs(columns));
        free(t);
        return v;
    }

    // Reads the file form of the handle back into a fresh handle.
    tInfo *roundTrip()
    {
        int len = 0;
        char *buf = InfoWriteMem(inf, &len);
        // The caller owns the new handle. It is returned even when reading fails, with the failure
        // already reported by the EXPECT.
        tInfo *back = InfoNew();
        tInfoError *errs = nullptr;
        EXPECT_EQ(InfoReadMem(&errs, back, buf, len), 0);
        free(buf);
        return back;
    }
};

// Copies a null-terminated list and releases it, so the caller must not touch the list afterwards.
// A null list gives an empty vector, which means a failed getter and an empty list look the same
// here.
std::vector<std::string> strings(char **list)
{
    std::vector<std::string> v;
    for (char **s = list; s && *s; s++) v.emplace_back(*s);
    InfoFreeTxt(list);
    return v;
}

using D = std::vector<double>;

} // namespace

// ---- tables ----

TEST_F(Table, ColumnsDecideOrderNotTheLineLayout)
{
    // Three keys hold the same six numbers with different line breaks, tabs and blanks. Each must
    // give the same tables, as only the sequence of numbers counts.
    text("T", {"1 2 3", "4 5 6"});
    value("V", "1 2 3 4 5 6");
    text("Loose", {"  1\t2", "3 4 5", "6  "});
    // Numbers are always taken row by row; a positive count returns them column by column and a
    // negative one as read. With 3 columns the rows are 1 2 3 and 4 5 6, so the result is 1 4 2 5
    // 3 6, while -3 gives 1 to 6. With one row or one column both orders agree.
    static const struct {
        int columns, rows;
        D values;
    } cases[] = {
        {3, 2, {1, 4, 2, 5, 3, 6}},  {-3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, {1, 3, 5, 2, 4, 6}},
        {-2, 3, {1, 2, 3, 4, 5, 6}}, {1, 6, {1, 2, 3, 4, 5, 6}},  {6, 1, {1, 2, 3, 4, 5, 6}},
    };
    for (const char *key : {"T", "V", "Loose"}) {
        for (const auto &c : cases) {
            int rows = -1;
            EXPECT_EQ(table(key, c.columns, &rows), c.values) << key << " columns " << c.columns;
            EXPECT_EQ(rows, c.rows) << key << " columns " << c.columns;
        }
    }
}

TEST_F(Table, CommentsMarkersAndNumberForms)
{
    // "#" drops the rest of a line, except that after a marker such as "#<Real>" the numbers still
    // count. The other forms are those of strtod: -1.5e1 is -15 and 0x10 is 16.
    text("T", {"#<Real> 1 2 # note 3", "# whole line", "-1.5e1 +.25\t0x10 # 7"});
    int rows = 0;
    EXPECT_EQ(table("T", 1, &rows), (D{1, 2, -15, 0.25, 16}));
    text("Glued", {"1-2"}); // read one number after the other, as strtod does
    EXPECT_EQ(table("Glued", 1, &rows), (D{1, -2}));
}

TEST_F(Table, ErrorsLeaveRowsZeroAndReturnNothing)
{
    // Five numbers do not fill rows of two, which is a size error and not a shorter table.
    text("Five", {"1 2 3", "4 5"});
    text("Comma", {"1,5 2"});
    // A comma is neither a decimal point nor a separator. "Word" below has two words and is read
    // with two columns, so its error comes from the word itself and not from the count.
    text("Word", {"1 two"});
    text("Empty", {});
    text("OnlyComment", {"# nothing", "#<Real>"});
    value("Blank", "");
    static const struct {
        const char *key;
        int columns, err;
    } cases[] = {
        {"Five", 2, InfoErr_TableSize},    {"Five", 0, InfoErr_TableSize},
        {"Comma", 1, InfoErr_TableSyntax}, {"Word", 2, InfoErr_TableSyntax},
        {"Empty", 1, InfoErr_TableSize},   {"OnlyComment", 1, InfoErr_TableSize},
        {"Blank", 1, InfoErr_TableSize},   {"Missing", 1, InfoErr_NoKey},
    };
    for (const auto &c : cases) {
        // Both start with values no case expects, which shows that rows is really set to 0 on
        // failure and not just left alone.
        int rows = 99, err = 0;
        EXPECT_TRUE(table(c.key, c.columns, &rows, &err).empty()) << c.key;
        EXPECT_EQ(err, c.err) << c.key;
        EXPECT_EQ(rows, 0) << c.key;
    }
}

TEST_F(Table, FixedTablesDemandTheirRowCount)
{
    text("T", {"1 2", "3 4"});
    double *t = InfoGetFixedTable(inf, "T", 2, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(D(t, t + 4), (D{1, 3, 2, 4}));
    free(t);
    // The key holds two rows. One row is refused as well as three, so surplus numbers are an error
    // and not cut off, and 0 or negative counts never match.
    for (int rows : {3, 1, 0, -1}) {
        InfoErrno = 0;
        EXPECT_EQ(InfoGetFixedTable(inf, "T", 2, rows), nullptr) << rows;
        EXPECT_EQ(InfoErrno, InfoErr_TableSize) << rows;
    }
    EXPECT_EQ(InfoGetFixedTable(inf, "Missing", 2, 2), nullptr);
    EXPECT_EQ(InfoErrno, InfoErr_NoKey);
}

TEST_F(Table, DefaultsForMissingOrEmptyValuesOnly)
{
    text("Empty", {"# no numbers"});
    text("Bad", {"1 x"});
    text("T", {"5 6"});
    const double def[] = {7, 8, 9, 10};
    // A missing key and one without numbers are treated alike: both fall back to the default.
    for (const char *key : {"Missing", "Empty"}) {
        int rows = 0;
        double *t = InfoGetTableDef2(inf, key, 2, &rows, def, 2);
        ASSERT_NE(t, nullptr) << key;
        EXPECT_NE(t, def); // a copy, freed by the caller like any table
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(D(t, t + 4), D(def, def + 4));
        free(t);
        // The default is copied in the order given even for a negative column count. The caller
        // must therefore lay it out in the order it asks for, as nothing is rearranged.
        t = InfoGetFixedTableDef2(inf, key, -2, 2, def);
        ASSERT_NE(t, nullptr) << key;
        EXPECT_EQ(D(t, t + 4), D(def, def + 4));
        free(t);
    }
    int rows = 0;
    double *t = InfoGetTableDef2(inf, "T", 1, &rows, def, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(D(t, t + 2), (D{5, 6}));
    free(t);

    rows = 5;
    // A value that is present but malformed is an error, so a typing mistake in the file is not
    // hidden behind the default.
    EXPECT_EQ(InfoGetTableDef2(inf, "Bad", 1, &rows, def, 2), nullptr);
    EXPECT_EQ(InfoErrno, InfoErr_TableSyntax);
    EXPECT_EQ(rows, 0);
    // T has two numbers where three are demanded, and the default does not step in for a wrong
    // size either.
    EXPECT_EQ(InfoGetFixedTableDef2(inf, "T", 1, 3, def), nullptr);
    EXPECT_EQ(InfoErrno, InfoErr_TableSize);
    // A row count of 0 is refused even when the default would have been used.
    EXPECT_EQ(InfoGetFixedTableDef2(inf, "Missing", 1, 0, def), nullptr);
    EXPECT_EQ(InfoErrno, InfoErr_TableSize);
}

// Tables read while memory runs out, the stand-in allocator failing the n-th allocation of the
// read for every n up to what the read takes (numbers in two columns, turned to column order, a
// default copied, words): the read gives the whole table, or nothing with the error of memory
// that ran out (InfoErr_Internal, ENOMEM), never a syntax error or a size error; never a crash
// (the token array grew by an unchecked realloc, a table of 40 numbers wrote through NULL).
TEST_F(Table, ATableReadWithoutMemoryFailsAsMemoryThatRanOut)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the sanitizer's allocator is in charge: no stand-in allocator";
    std::string numbers, words;
    D want;
    // Two numbers per line: "0 1", "2 3" and so on up to "38 39".
    for (int i = 0; i < 40; i++) numbers += std::to_string(i) + (i % 2 ? "\n" : " ");
    // Expected order is all of column 0 (0, 2, ... 38), then all of column 1 (1, 3, ... 39).
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 20; i++) want.push_back(2 * i + j); // column j of 20 rows
    for (int i = 0; i < 30; i++) words += "w" + std::to_string(i) + " ";
    value("N", numbers.c_str());
    value("W", words.c_str());
    const double def[] = {1, 2};
    struct tRead {
        const char *what;
        // Each read checks the returned array directly, so the test builds no container of its own
        // while allocations are counted and made to fail.
        std::function<bool()> read; // true when it gave the whole table (compared in place)
    } reads[] = {
        {"numbers",
         [&] {
             int rows = 0;
             double *t = InfoGetTable(inf, "N", 2, &rows);
             const bool whole = t != nullptr && rows == 20 && std::equal(t, t + 40, want.begin());
             free(t);
             return whole;
         }},
        {"a default",
         [&] {
             int rows = 0;
             double *t = InfoGetTableDef2(inf, "Missing", 1, &rows, def, 2);
             const bool whole = t != nullptr && rows == 2 && std::equal(t, t + 2, def);
             free(t);
             return whole;
         }},
        {"words",
         [&] {
             int rows = 0;
             char **t = InfoGetTableS(inf, "W", 1, &rows);
             const bool whole = t != nullptr && rows == 30 && std::strcmp(t[29], "w29") == 0;
             InfoFreeTxt(t);
             return whole;
         }},
    };
    for (const tRead &r : reads) {
        SCOPED_TRACE(r.what);
        int failed = 0;
        // The bound is not known in advance. If a read makes three allocations, turns 0 to 2 each
        // fail one of them, and in turn 3 the count of 3 shows that the failing index lay past the
        // last one.
        for (long n = 0;; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            // Both codes are cleared each turn, so the checks below see only what this read has
            // set.
            InfoErrno = InfoSysErrno = 0;
            lockCountBegin(nullptr);
            lockCountFailAllocAt(n);
            const bool whole = r.read();
            // Counting ends before the checks, whose messages need memory themselves.
            const long allocs = lockCountEnd().Allocs;
            // A read that copes with the failed allocation and still gives the whole table is
            // accepted; only an incomplete result must carry the error codes.
            if (!whole) {
                ++failed;
                EXPECT_EQ(InfoErrno, InfoErr_Internal);
                EXPECT_EQ(InfoSysErrno, ENOMEM);
            }
            if (n >= allocs) break; // no allocation failed: every one was tried
        }
        // Without a single failed read the loop would have proved nothing about the error path.
        EXPECT_GT(failed, 0);
    }
}

TEST_F(Table, StringTables)
{
    text("S", {"a b c", "d\te f # g h"});
    int rows = 0;
    // The words behind "#" are dropped, leaving two rows of three. The sign of the column count
    // works as for numbers: 3 gives a d b e c f, -3 gives a to f.
    EXPECT_EQ(strings(InfoGetTableS(inf, "S", 3, &rows)),
              (std::vector<std::string>{"a", "d", "b", "e", "c", "f"}));
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(strings(InfoGetTableS(inf, "S", -3, &rows)),
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    // Six words do not fill rows of four.
    EXPECT_EQ(InfoGetTableS(inf, "S", 4, &rows), nullptr);
    EXPECT_EQ(InfoErrno, InfoErr_TableSize);
    EXPECT_EQ(rows, 0);
    // Two columns regroup the words as a b, c d, e f whatever the line breaks were, so column
    // order gives a c e b d f.
    EXPECT_EQ(strings(InfoGetFixedTableS(inf, "S", 2, 3)),
              (std::vector<std::string>{"a", "c", "e", "b", "d", "f"}));
    EXPECT_EQ(InfoGetFixedTableS(inf, "S", 2, 2), nullptr);

    char a[] = "x", b[] = "y";
    char *def[] = {a, b, nullptr};
    // The words of the default are arrays on the stack, yet strings() frees the result. That works
    // only because the getter returns copies.
    EXPECT_EQ(strings(InfoGetTableSDef2(inf, "Missing", 1, &rows, def, 2)),
              (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(strings(InfoGetFixedTableSDef2(inf, "Missing", 2, 1, def)),
              (std::vector<std::string>{"x", "y"}));
    // The key exists, so the default is ignored: six columns make one row of the six words.
    EXPECT_EQ(strings(InfoGetTableSDef2(inf, "S", 6, &rows, def, 2)).size(), 6u);
    EXPECT_EQ(rows, 1);
}

TEST_F(Table, ReadsTheFileFormWithSubstitutionApplied)
{
    static const char file[] = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n"
                               "Map:\n"
                               "\t0 $(Scale=4)\n"
                               "\t1 $Gain # comment\n"
                               "Vec = 1 $Gain 3\n";
    // Scale is left unset on purpose, so "$(Scale=4)" takes its default while "$Gain" takes this
    // value. Both are resolved before the numbers are parsed.
    InfoSetValue("Gain", "2.5");
    tInfo *h = inf;
    tInfoError *errs = nullptr;
    // The length leaves out the terminating zero that sizeof counts.
    ASSERT_EQ(InfoReadMem(&errs, h, file, int(sizeof file - 1)), 0);
    int rows = 0;
    double *t = InfoGetTable(h, "Map", 2, &rows);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rows, 2);
    // The rows are 0 4 and 1 2.5, so column order gives 0 1 4 2.5.
    EXPECT_EQ(D(t, t + 4), (D{0, 1, 4, 2.5}));
    free(t);
    t = InfoGetTable(h, "Vec", -1, &rows);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(D(t, t + 3), (D{1, 2.5, 3}));
    free(t);
    // reading marked the keys as read: nothing is left unread
    EXPECT_EQ(strings(InfoListKeys(h, "", 2)), std::vector<std::string>{});
}

// ---- matrix records ----

TEST(InfoMatrix, MakersGiveShapeTypeAndConvertedValues)
{
    // Even an empty matrix has two dimensions, both 0, so code may read Dims[0] and Dims[1]
    // without checking nElems.
    tInfoMat *m = InfoMatMakeEmpty(InfoMat_Double);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nDims, 2);
    EXPECT_EQ(m->Dims[0], 0);
    EXPECT_EQ(m->Dims[1], 0);
    EXPECT_EQ(m->nElems, 0);
    EXPECT_EQ(m->Imag, nullptr);
    InfoFreeMat(m);

    // Conversion to an integer type cuts towards zero: -3.9 becomes -3 and 2.9 becomes 2.
    m = InfoMatMakeScalar(InfoMat_Int16, 1, -3.9, 2.9);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Complex, 1);
    EXPECT_EQ(m->nElems, 1);
    EXPECT_EQ(static_cast<int16_t *>(m->Real)[0], -3);
    EXPECT_EQ(static_cast<int16_t *>(m->Imag)[0], 2);
    InfoFreeMat(m);

    const double re[] = {-1.7, 0.5, 2.0, 300.9}, im[] = {1, 2, 3, 4};
    // No imaginary array means a real matrix; passing one, as for the column vector below, makes
    // it complex.
    m = InfoMatMakeRowVector(InfoMat_Int32, 4, re, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Dims[0], 1);
    EXPECT_EQ(m->Dims[1], 4);
    EXPECT_EQ(m->Complex, 0);
    EXPECT_EQ(
        std::vector<int32_t>(static_cast<int32_t *>(m->Real), static_cast<int32_t *>(m->Real) + 4),
        (std::vector<int32_t>{-1, 0, 2, 300}));
    InfoFreeMat(m);

    m = InfoMatMakeColVector(InfoMat_Logical, 4, re, im);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Dims[0], 4);
    EXPECT_EQ(m->Dims[1], 1);
    EXPECT_EQ(m->Complex, 1);
    auto *l = static_cast<uint8_t *>(m->Real);
    // 0.5 gives 0 although it is not zero, in line with cutting the fraction before testing, while
    // -1.7, 2 and 300.9 give 1.
    EXPECT_EQ((std::vector<int>{l[0], l[1], l[2], l[3]}), (std::vector<int>{1, 0, 1, 1}));
    InfoFreeMat(m);

    // A vector of length 0 becomes 0 by 0, not 1 by 0, and so has the same shape as the empty
    // matrix.
    m = InfoMatMakeRowVector(InfoMat_Double, 0, re, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Dims[0], 0);
    EXPECT_EQ(m->Dims[1], 0);
    EXPECT_EQ(m->nElems, 0);
    InfoFreeMat(m);

    // All real parts come first, then all imaginary parts. Values out of range wrap to 8 bits: 300
    // - 256 is 44, and -1 becomes 255.
    m = InfoMatMakeColVector0(InfoMat_UInt8, 1, 2, 1, 300, 7, -1);
    ASSERT_NE(m, nullptr);
    auto *u = static_cast<uint8_t *>(m->Real), *ui = static_cast<uint8_t *>(m->Imag);
    EXPECT_EQ((std::vector<int>{u[0], u[1], ui[0], ui[1]}), (std::vector<int>{1, 44, 7, 255}));
    InfoFreeMat(m);

    // The elements are variable arguments, so their C type must suit the element type: doubles
    // here, plain ints for the integer types and char pointers for strings. The compiler does not
    // check this.
    m = InfoMatMakeRowVector0(InfoMat_Single, 0, 3, 1.5, -2.25, 1e10);
    ASSERT_NE(m, nullptr);
    auto *f = static_cast<float *>(m->Real);
    EXPECT_EQ((std::vector<float>{f[0], f[1], f[2]}), (std::vector<float>{1.5f, -2.25f, 1e10f}));
    InfoFreeMat(m);

    m = InfoMatMakeRowVector0(InfoMat_Logical, 0, 3, 0, 5, -1);
    ASSERT_NE(m, nullptr);
    l = static_cast<uint8_t *>(m->Real);
    EXPECT_EQ((std::vector<int>{l[0], l[1], l[2]}), (std::vector<int>{0, 1, 1}));
    InfoFreeMat(m);

    m = InfoMatMakeRowVector0(InfoMat_String, 0, 2, "a b", "");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(static_cast<char **>(m->Real)[0], "a b");
    EXPECT_STREQ(static_cast<char **>(m->Real)[1], "");
    InfoFreeMat(m);
}

TEST(InfoMatrix, UnknownTypesAreRefused)
{
    // InfoErrno is cleared before each of the four calls, since each has to report the unknown
    // type itself.
    for (int type : {0, 10, 99, 101, -1}) {
        InfoErrno = 0;
        EXPECT_EQ(InfoMatMakeEmpty(type), nullptr);
        EXPECT_EQ(InfoErrno, InfoErr_MatType);
        InfoErrno = 0;
        EXPECT_EQ(InfoMatMakeRowVector0(type, 0, 1, 1.0), nullptr);
        EXPECT_EQ(InfoErrno, InfoErr_MatType);
        InfoErrno = 0;
        EXPECT_EQ(_info_typeinfo_from_type(type), nullptr);
        EXPECT_EQ(InfoErrno, InfoErr_MatType);
        InfoErrno = 0;
        EXPECT_EQ(InfoMakeMat(type, 0, 2, nullptr, 0, nullptr, nullptr, 0), nullptr);
        EXPECT_EQ(InfoErrno, InfoErr_MatType);
    }
    const tInfoTypeInfo *t = _info_typeinfo_from_type(InfoMat_UInt16);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->Name, "uint16");
    EXPECT_EQ(t->Size, 2);
}

TEST(InfoMatrix, MakeMatTakesOverOrBorrowsItsArrays)
{
    // dims and re come from malloc because the last argument 0 of InfoMakeMat hands them over, and
    // InfoFreeMat releases them with the matrix. Stack or shared arrays must not be passed that
    // way.
    auto *dims = static_cast<int64_t *>(malloc(3 * sizeof(int64_t)));
    dims[0] = 2, dims[1] = 1, dims[2] = 2;
    auto *re = static_cast<double *>(malloc(4 * sizeof(double)));
    tInfoMat *m = InfoMakeMat(InfoMat_Double, 1, 3, dims, 4, re, nullptr, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Real, re);
    EXPECT_NE(m->Imag, nullptr); // made for the complex matrix
    // The size covers one part only: 4 doubles of 8 bytes are 32, although the matrix is complex.
    // Code copying a complex matrix has to use it once for each part.
    EXPECT_EQ(_info_get_datasize(m), 32);
    InfoFreeMat(m); // frees dims, re and the made array (checked by the sanitizer build)

    double stack[2] = {1, 2};
    // The last argument 1 marks the data as borrowed, so the array may live on the stack but has
    // to outlast the matrix.
    m = InfoMakeMat(InfoMat_Double, 0, 2, nullptr, 2, stack, nullptr, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Real, stack);
    // Without a dims argument the matrix still gets its two dimensions, set to 0 and not worked
    // out from the two elements.
    EXPECT_EQ(m->Dims[0], 0);
    EXPECT_EQ(m->DataNotOwned, 1);
    InfoFreeMat(m); // must not free the borrowed array
    EXPECT_EQ(stack[1], 2);
}

TEST(InfoMatrix, EqualityComparesShapeAndOptionallyTypeAndBytes)
{
    const double a[] = {1, 2, 3};
    tInfoMat *d = InfoMatMakeRowVector(InfoMat_Double, 3, a, nullptr);
    tInfoMat *i = InfoMatMakeRowVector(InfoMat_Int32, 3, a, nullptr);
    tInfoMat *d2 = InfoMatMakeRowVector(InfoMat_Double, 3, a, nullptr);
    tInfoMat *col = InfoMatMakeColVector(InfoMat_Double, 3, a, nullptr);
    tInfoMat *cplx = InfoMatMakeRowVector(InfoMat_Double, 3, a, a);
    // With 0 as the last argument only the shape and the real or complex kind are compared, so a
    // double and an int32 row match. With 1 the type and the data must agree too.
    EXPECT_EQ(InfoMatEqual(d, i, 0), 1);
    EXPECT_EQ(InfoMatEqual(d, i, 1), 0);
    EXPECT_EQ(InfoMatEqual(d, d2, 1), 1);
    EXPECT_EQ(InfoMatEqual(d, col, 0), 0);
    // Real against complex is a difference even in the loose comparison.
    EXPECT_EQ(InfoMatEqual(d, cplx, 0), 0);
    // The tiny change is invisible to the comparison of shapes but not to that of the data, which
    // allows no tolerance.
    static_cast<double *>(d2->Real)[2] = 3.0000001;
    EXPECT_EQ(InfoMatEqual(d, d2, 0), 1);
    EXPECT_EQ(InfoMatEqual(d, d2, 1), 0);
    tInfoMat *cplx2 = InfoMatMakeRowVector(InfoMat_Double, 3, a, a);
    EXPECT_EQ(InfoMatEqual(cplx, cplx2, 1), 1);
    // Only the imaginary part is altered, to show that it takes part in the comparison.
    static_cast<double *>(cplx2->Imag)[0] = 9;
    EXPECT_EQ(InfoMatEqual(cplx, cplx2, 1), 0);

    tInfoMat *s1 = InfoMatMakeRowVector0(InfoMat_String, 0, 2, "x", "y");
    tInfoMat *s2 = InfoMatMakeRowVector0(InfoMat_String, 0, 2, "x", "y");
    tInfoMat *s3 = InfoMatMakeRowVector0(InfoMat_String, 0, 2, "x", "z");
    EXPECT_EQ(InfoMatEqual(s1, s2, 1), 1); // by text, though the pointers differ
    EXPECT_EQ(InfoMatEqual(s1, s3, 1), 0);
    for (tInfoMat *m : {d, i, d2, col, cplx, cplx2, s1, s2, s3}) InfoFreeMat(m);
}

TEST(InfoMatrix, SignatureIsTheHeaderLine)
{
    auto *dims = static_cast<int64_t *>(malloc(2 * sizeof(int64_t)));
    dims[0] = 2, dims[1] = 3;
    tInfoMat *m = InfoMakeMat(InfoMat_Double, 0, 2, dims, 6, nullptr, nullptr, 0);
    char *sig = _info_mat_to_signature(m);
    // After the kind and type come the number of elements, the number of dimensions and the
    // dimensions: 6 elements, 2 dimensions, 2 by 3. The caller frees the string.
    EXPECT_STREQ(sig, "#MATRIX1 real double 6 2 2 3");
    free(sig);
    InfoFreeMat(m);

    m = InfoMatMakeColVector0(InfoMat_Int16, 1, 2, 1, 2, 3, 4);
    sig = _info_mat_to_signature(m);
    // A complex pair counts as one element, so four numbers give 2 elements.
    EXPECT_STREQ(sig, "#MATRIX1 complex int16 2 2 2 1");
    free(sig);
    InfoFreeMat(m);
}

// ---- matrices in a handle ----

TEST_F(Table, MatrixTextLayout)
{
    const double v[] = {1, 2.5, -3, 1e-9, 100000000, 0.125, 7, 8};
    tInfoMat *m = InfoMatMakeRowVector(InfoMat_Double, 8, v, nullptr);
    ASSERT_EQ(InfoSetMat(inf, "M", m, nullptr), 0);
    // Each number is padded to nine characters, so seven take 63 and an eighth would pass the
    // limit of 70; it moves to the next line. The last number of a line gets no padding.
    EXPECT_EQ(lines("M"), (std::vector<std::string>{
                              "#MATRIX1 real double 8 2 1 8",
                              "1        2.5      -3       1e-09    1e+08    0.125    7",
                              "8",
                          }));
    InfoFreeMat(m);

    m = InfoMatMakeRowVector0(InfoMat_Int32, 1, 2, 1, -2, 3, 4);
    // A complex matrix is written as two blocks, each opened by its marker. Since the markers
    // start with "#", table readers skip them and still see the numbers.
    ASSERT_EQ(InfoSetMat(inf, "C", m, nullptr), 0);
    EXPECT_EQ(lines("C"), (std::vector<std::string>{"#MATRIX1 complex int32 2 2 1 2",
                                                    "#<Real> 1        -2", "#<Imag> 3        4"}));
    InfoFreeMat(m);

    // a format of one's own: trailing fraction zeros, a bare point and a zero exponent go
    const double w[] = {15, 2, 0.5};
    m = InfoMatMakeRowVector(InfoMat_Double, 3, w, nullptr);
    ASSERT_EQ(InfoSetMat(inf, "E", m, "%.3e"), 0);
    // "%.3e" prints 15 as 1.500e+01, which shortens to 1.5e+01; 2.000e+00 loses both its fraction
    // and its exponent and becomes 2.
    EXPECT_EQ(lines("E")[1], "1.5e+01   2         5e-01");
    ASSERT_EQ(InfoSetMat(inf, "F", m, "%8.3f"), 0);
    // Blanks that the format puts in front are kept, while the zeros cut at the end are made up
    // for by padding, so the columns still line up.
    EXPECT_EQ(lines("F")[1], "  15        2        0.5");
    tInfoMat *back = InfoGetMat(inf, "E", 0, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(InfoMatEqual(m, back, 1), 1);
    InfoFreeMat(back);
    InfoFreeMat(m);
}

TEST_F(Table, MatrixLinesStayBelow70Characters)
{
    std::vector<double> v(100);
    // Negative numbers with long fractions and three-digit exponents make wide columns, which puts
    // the line limit to a real test.
    for (size_t i = 0; i < v.size(); i++) v[i] = -1.2345678e-200 * double(i + 1);
    tInfoMat *m = InfoMatMakeColVector(InfoMat_Double, 100, v.data(), v.data());
    ASSERT_EQ(InfoSetMat(inf, "M", m, nullptr), 0);
    std::vector<std::string> l = lines("M");
    ASSERT_GT(l.size(), 10u);
    for (const std::string &s : l) {
        EXPECT_LT(s.size(), 70u) << s;
        EXPECT_NE(s.back(), ' ') << s;
    }
    tInfoMat *back = InfoGetMat(inf, "M", 0, 0);
    ASSERT_NE(back, nullptr);
    // Only the shape can be compared exactly, because the printed digits do not hold a full
    // double. The values are checked below with a relative tolerance of 1e-7.
    EXPECT_EQ(InfoMatEqual(m, back, 0), 1);
    for (int i = 0; i < 100; i++) {
        double want = v[size_t(i)];
        EXPECT_NEAR(static_cast<double *>(back->Real)[i], want, std::fabs(want) * 1e-7);
        EXPECT_NEAR(static_cast<double *>(back->Imag)[i], want, std::fabs(want) * 1e-7);
    }
    InfoFreeMat(back);
    InfoFreeMat(m);
}

// Joins the Table fixture with a type number as parameter, so the test body runs once for each
// entry in the list of types below.
struct MatrixType : Table, ::testing::WithParamInterface<int> {};

// Every element type and both number kinds survive InfoSetMat, the writer, the reader and
// InfoGetMat unchanged (the values are chosen to be exact at the print precision).
TEST_P(MatrixType, RoundTripThroughTheFile)
{
    int type = GetParam();
    // Nothing exceeds 126, so each number fits int8 as well and none wraps in the narrow types.
    const double re[] = {0, 1, 100, 25, 7, 1, 3, 0, 126, 2, 1, 64};
    const double im[] = {1, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (int complex : {0, 1}) {
        // Allocated anew on each pass because the matrix takes the array over and frees it. The 2
        // by 3 by 2 shape has 12 elements and takes the test beyond two dimensions.
        auto *dims = static_cast<int64_t *>(malloc(3 * sizeof(int64_t)));
        dims[0] = 2, dims[1] = 3, dims[2] = 2;
        tInfoMat *m = InfoMakeMat(type, complex, 3, dims, 12, nullptr, nullptr, 0);
        // InfoMakeMat creates the arrays but takes no doubles to convert, so a row vector does the
        // conversion and its bytes are copied over. Both have 12 elements of the same type, which
        // makes the sizes equal.
        tInfoMat *src = InfoMatMakeRowVector(type, 12, re, complex ? im : nullptr);
        memcpy(m->Real, src->Real, size_t(_info_get_datasize(m)));
        if (complex) memcpy(m->Imag, src->Imag, size_t(_info_get_datasize(m)));
        InfoFreeMat(src);

        ASSERT_EQ(InfoSetMat(inf, "Mat", m, nullptr), 0);
        ASSERT_EQ(InfoKeyKind(inf, "Mat"), 2);
        tInfo *back = roundTrip();
        // The type passed here matters only for values without a header. The check of got->Type
        // shows that the type in the header wins over InfoMat_Double.
        tInfoMat *got = InfoGetMat(back, "Mat", InfoMat_Double, 0);
        ASSERT_NE(got, nullptr) << InfoErrno;
        EXPECT_EQ(got->Type, type);
        EXPECT_EQ(InfoMatEqual(m, got, 1), 1) << "type " << type << " complex " << complex;
        InfoFreeMat(got);
        InfoDelete(back);
        InfoFreeMat(m);
    }
}

INSTANTIATE_TEST_SUITE_P(AllNumberTypes, MatrixType,
                         ::testing::Values(InfoMat_Double, InfoMat_Single, InfoMat_UInt32,
                                           InfoMat_Int32, InfoMat_UInt16, InfoMat_Int16,
                                           InfoMat_UInt8, InfoMat_Int8, InfoMat_Logical),
                         ([](const auto &i) {
                             // The parameter is used directly as an index, so each name must stand
                             // at the number of its type and slot 0 stays unused. A type added to
                             // the list above also needs an entry here.
                             const char *const names[] = {"",      "Double", "Single", "UInt32",
                                                          "Int32", "UInt16", "Int16",  "UInt8",
                                                          "Int8",  "Logical"};
                             return std::string(names[i.param]);
                         }));

TEST_F(Table, ExtremeIntegersKeepEveryDigit)
{
    // -1 turns into the largest 32-bit value, 4294967295, whose ten digits must all be printed.
    tInfoMat *u = InfoMatMakeRowVector0(InfoMat_UInt32, 0, 2, -1, 0);
    tInfoMat *s = InfoMatMakeRowVector0(InfoMat_Int32, 0, 2, INT32_MIN, INT32_MAX);
    ASSERT_EQ(InfoSetMat(inf, "U", u, nullptr), 0);
    ASSERT_EQ(InfoSetMat(inf, "S", s, nullptr), 0);
    EXPECT_EQ(lines("U")[1], "4294967295 0");
    tInfo *back = roundTrip();
    tInfoMat *u2 = InfoGetMat(back, "U", 0, 0), *s2 = InfoGetMat(back, "S", 0, 0);
    EXPECT_EQ(InfoMatEqual(u, u2, 1), 1);
    EXPECT_EQ(InfoMatEqual(s, s2, 1), 1);
    for (tInfoMat *m : {u, s, u2, s2}) InfoFreeMat(m);
    InfoDelete(back);
}

TEST_F(Table, StringMatricesKeepBlanksCommentsAndReferences)
{
    // Written as they are, many of these would change when read: a blank splits a word, "#" starts
    // a comment, and "$(Speed=80)" would become 80. They must therefore be stored in escaped form
    // and come back unchanged, the empty word included.
    const char *const words[] = {"",    "plain",      "two words", "#hash",  "$(Speed=80)",
                                 "50%", "\"quoted\"", "tab\there", "\\back", "ünï"};
    auto *arr = static_cast<char **>(calloc(10, sizeof(char *)));
    // The matrix takes over the array and its strings, so each word is a heap copy and not the
    // literal.
    for (int i = 0; i < 10; i++) arr[i] = strdup(words[i]);
    auto *dims = static_cast<int64_t *>(malloc(2 * sizeof(int64_t)));
    dims[0] = 5, dims[1] = 2;
    tInfoMat *m = InfoMakeMat(InfoMat_String, 0, 2, dims, 10, arr, nullptr, 0);
    // The number format has no effect on strings.
    ASSERT_EQ(InfoSetMat(inf, "S", m, "%g"), 0);
    EXPECT_EQ(lines("S")[0], "#MATRIX1 real string 10 2 5 2");
    tInfo *back = roundTrip();
    tInfoMat *got = InfoGetMat(back, "S", 0, 0);
    ASSERT_NE(got, nullptr) << InfoErrno;
    EXPECT_EQ(InfoMatEqual(m, got, 1), 1);
    for (int i = 0; i < 10; i++) EXPECT_STREQ(static_cast<char **>(got->Real)[i], words[i]);
    InfoFreeMat(got);
    InfoDelete(back);
    InfoFreeMat(m);

    // Real parts come first here too. The last imaginary part is empty and must still count as an
    // element when read back.
    tInfoMat *c = InfoMatMakeRowVector0(InfoMat_String, 1, 2, "re 1", "re2", "im 1", "");
    ASSERT_EQ(InfoSetMat(inf, "C", c, nullptr), 0);
    got = InfoGetMat(inf, "C", 0, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(InfoMatEqual(c, got, 1), 1);
    InfoFreeMat(got);
    InfoFreeMat(c);
}

TEST_F(Table, MatrixHeaderErrors)
{
    // The body always holds six numbers, so the header alone decides each case. The element count
    // must equal the product of the dimensions, at least two dimensions are needed, and negative
    // ones are refused even where the product fits, as in -2 times 3. Type names are matched with
    // their case, while "REAL" and a blank before the version are accepted.
    static const struct {
        const char *header;
        int err;
    } cases[] = {
        {"#MATRIX1 real double 5 2 2 3", InfoErr_MatHeader},
        {"#MATRIX2 real double 6 2 2 3", InfoErr_MatVersion},
        {"#MATRIX1 real float 6 2 2 3", InfoErr_MatHeader},
        {"#MATRIX1 real Double 6 2 2 3", InfoErr_MatHeader},
        {"#MATRIX1 imag double 6 2 2 3", InfoErr_MatHeader},
        {"#MATRIX1 real double 6 1 6", InfoErr_MatHeader},
        {"#MATRIX1 real double 6 2 2", InfoErr_MatHeader},
        {"#MATRIX1 real double -6 2 -2 3", InfoErr_MatHeader},
        {"#MATRIX1 real double", InfoErr_MatHeader},
        {"#MATRIX real double 6 2 2 3", InfoErr_MatHeader},
        {"#MATRIX1 real double 6 2 99999999999 3", InfoErr_MatHeader},
        {"#MATRIX1 real double 6 3 2 3 1", 0},
        {"#MATRIX1 REAL double 6 2 2 3", 0},
        {"#MATRIX 1 real double 6 2 2 3", 0},
    };
    for (const auto &c : cases) {
        text("M", {c.header, "1 2 3 4 5 6"});
        InfoErrno = 0;
        tInfoMat *m = InfoGetMat(inf, "M", InfoMat_Double, 3);
        // The error code counts only when no matrix came back; on success the case expects 0
        // whatever InfoErrno holds.
        EXPECT_EQ(m == nullptr ? InfoErrno : 0, c.err) << c.header;
        InfoFreeMat(m);
    }
}

TEST_F(Table, MatrixBodyErrors)
{
    text("Few", {"#MATRIX1 real double 6 2 2 3", "1 2 3 4 5"});
    // Two complex elements need four numbers and this body has five. Surplus numbers are refused
    // just like missing ones.
    text("Many", {"#MATRIX1 complex int8 2 2 1 2", "#<Real> 1 2", "#<Imag> 3 4 5"});
    text("Bad", {"#MATRIX1 real double 2 2 1 2", "1 x"});
    text("BadEscape", {"#MATRIX1 real string 2 2 1 2", "a %4"});
    text("NoHeader", {"1 2 3"});
    // Without a header the arguments decide: 0 columns means that a header is required, 2 columns
    // do not fit three numbers, and type 42 is refused although 3 columns would fit.
    static const struct {
        const char *key;
        int type, columns, err;
    } cases[] = {
        {"Few", 0, 0, InfoErr_TableSize},      {"Many", 0, 0, InfoErr_TableSize},
        {"Bad", 0, 0, InfoErr_TableSyntax},    {"BadEscape", 0, 0, InfoErr_TableSyntax},
        {"NoHeader", 1, 0, InfoErr_MatHeader}, {"NoHeader", 1, 2, InfoErr_TableSize},
        {"NoHeader", 42, 3, InfoErr_MatType},  {"Missing", 1, 1, InfoErr_NoKey},
    };
    for (const auto &c : cases) {
        InfoErrno = 0;
        EXPECT_EQ(InfoGetMat(inf, c.key, c.type, c.columns), nullptr) << c.key;
        EXPECT_EQ(InfoErrno, c.err) << c.key;
    }
}

TEST_F(Table, HeaderlessValuesReadAsTablesOfTheGivenType)
{
    text("T", {"1 2 3", "4 5 6.9"});
    // No header, so type and columns come from the arguments. The numbers are stored by columns
    // and converted to the type, which cuts 6.9 to 6.
    tInfoMat *m = InfoGetMat(inf, "T", InfoMat_Int16, 3);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Type, InfoMat_Int16);
    EXPECT_EQ(m->Complex, 0);
    EXPECT_EQ(m->Dims[0], 2);
    EXPECT_EQ(m->Dims[1], 3);
    auto *e = static_cast<int16_t *>(m->Real);
    EXPECT_EQ((std::vector<int>{e[0], e[1], e[2], e[3], e[4], e[5]}),
              (std::vector<int>{1, 4, 2, 5, 3, 6}));
    InfoFreeMat(m);

    // A negative count keeps the numbers as read and turns the shape round: -1 gives 1 by 6, not 6
    // by 1.
    m = InfoGetMat(inf, "T", InfoMat_Double, -1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Dims[0], 1);
    EXPECT_EQ(m->Dims[1], 6);
    EXPECT_EQ(static_cast<double *>(m->Real)[5], 6.9);
    InfoFreeMat(m);

    m = InfoGetMat(inf, "T", InfoMat_String, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Dims[0], 3);
    // Two columns make the rows 1 2, 3 4 and 5 6.9. By columns that is 1 3 5 2 4 6.9, so index 1
    // holds "3" and index 5 holds "6.9".
    EXPECT_STREQ(static_cast<char **>(m->Real)[1], "3");
    EXPECT_STREQ(static_cast<char **>(m->Real)[5], "6.9");
    InfoFreeMat(m);

    // the header need not be on the first line, and a value line may hold the body
    text("Late", {"# exported", "#MATRIX1 real uint8 3 2 3 1", "7 8", "9"});
    m = InfoGetMat(inf, "Late", 0, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Dims[0], 3);
    EXPECT_EQ(static_cast<uint8_t *>(m->Real)[2], 9);
    InfoFreeMat(m);
    value("One", "4 5");
    m = InfoGetMat(inf, "One", InfoMat_Double, -2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->nElems, 2);
    InfoFreeMat(m);
}

TEST_F(Table, MatrixDefaultAndSetterErrors)
{
    tInfoMat *def = InfoMatMakeScalar(InfoMat_Double, 0, 42, 0);
    text("Bad", {"#MATRIX9 real double 1 2 1 1", "1"});
    // The default itself is returned, not a copy as with tables. A caller must compare the
    // pointers before freeing, or it would free the default as well.
    EXPECT_EQ(InfoGetMatDef(inf, "Missing", 1, 1, def), def);
    // A broken header also leads to the default here, whereas the table getters return nothing for
    // a malformed value.
    EXPECT_EQ(InfoGetMatDef(inf, "Bad", 1, 1, def), def);
    text("Good", {"#MATRIX1 real double 1 2 1 1", "3"});
    tInfoMat *m = InfoGetMatDef(inf, "Good", 1, 1, def);
    ASSERT_NE(m, def);
    EXPECT_EQ(static_cast<double *>(m->Real)[0], 3);
    InfoFreeMat(m);

    EXPECT_EQ(InfoSetMat(inf, "", def, nullptr), -1);
    EXPECT_EQ(InfoErrno, InfoErr_BadKey);
    // An unknown type is refused before the key is touched, so "Good" keeps its old lines. The
    // valid type is put back before InfoFreeMat gets the matrix.
    def->Type = 55;
    EXPECT_EQ(InfoSetMat(inf, "Good", def, nullptr), -1);
    EXPECT_EQ(InfoErrno, InfoErr_MatType);
    EXPECT_EQ(lines("Good")[1], "3"); // left as it was
    def->Type = InfoMat_Double;
    InfoFreeMat(def);
}

TEST_F(Table, EmptyMatrixRoundTrip)
{
    tInfoMat *m = InfoMatMakeEmpty(InfoMat_Single);
    ASSERT_EQ(InfoSetMat(inf, "E", m, nullptr), 0);
    // With no elements the header is the only line, and reading it back must not complain about a
    // missing body.
    EXPECT_EQ(lines("E"), std::vector<std::string>{"#MATRIX1 real single 0 2 0 0"});
    tInfoMat *back = InfoGetMat(inf, "E", 0, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(InfoMatEqual(m, back, 1), 1);
    InfoFreeMat(back);
    InfoFreeMat(m);
}
