// Tests of the ASCII table and fortran result files: the table read with a plain
// delimiter-separated reader (header rows, units, states, every value), the fixed field width
// with its cut, and fortran records with their length markers and float conversions.
#include "tests/core/store/DStore_TestUtil.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using DStoreAscii = DStoreFixture;

// A CSV-style reader: one row per line, fields split at the delimiter, blanks trimmed.
std::vector<std::vector<std::string>> readTable(const std::string &text, char delim)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> row;
        std::string field;
        std::istringstream ls(line);
        while (std::getline(ls, field, delim)) {
            // A blank field makes both searches return npos, so it is stored as "" instead of
            // being cut by npos; for "  7 " the searches give 2 and 2, and substr(2, 1) keeps "7".
            size_t a = field.find_first_not_of(' '), b = field.find_last_not_of(' ');
            row.push_back(a == std::string::npos ? "" : field.substr(a, b - a + 1));
        }
        // getline reports no field after a final delimiter, so "a\t" yields only "a" above. The
        // empty last field is added here to keep the column count right.
        if (!line.empty() && line.back() == delim) row.push_back("");
        rows.push_back(row);
    }
    return rows;
}

TEST_F(DStoreAscii, TableReadsWithADelimiterReader)
{
    double *t = declareDouble("Time", "s");
    double *v = declareDouble("Car.v", "m/s");
    static float ax = 0;
    static int gear = 0;
    static unsigned long long big = 0;
    DDefFloat(nullptr, "Car.ax", "m/s^2", &ax, DDictPlace_None);
    // Six states from -1 on match the values -1 to 4 that the loop gives gear.
    DDefStates(DDefInt(nullptr, "Gear", "", &gear, DDictPlace_None), 6, -1);
    DDefULLong(nullptr, "Big", "", (uint64_t *)&big, DDictPlace_None);

    tDStoreFile *f = newFile("ascii", 1024);
    DStoreSetPath(f, path("table").c_str());
    ASSERT_EQ(select(f, 1000, {"Time", "Car.*", "Gear", "Big"}), 0);
    // Five fields of 19 characters plus the newline make 96 bytes a record.
    EXPECT_EQ(f->Channels[0].VecSize, 19 * 5 + 1);
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    const int n = 300;
    for (int i = 0; i < n; i++) {
        *t = i * 0.001;
        *v = 30.0 + std::sin(i * 0.01) * 1e-3;
        // Multiples of 0.125 are exact in float, down to -37.375 at i = 299, so the narrowing does
        // not disturb the text comparison.
        ax = (float)(i * -0.125);
        gear = i % 6 - 1;
        // The value keeps 20 digits for the whole run, two more than a field holds, so this column
        // is cut in each row.
        big = 18446744073709551615ull - (unsigned long long)i;
        ASSERT_EQ(DStorePutVec(f), 0);
    }
    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));
    // The path was set without an extension; the table format has added ".dat" to it.
    EXPECT_EQ(std::string(f->FName), path("table.dat"));

    auto rows = readTable(readText(path("table.dat")), '\t');
    // Three header rows come first, so sample i stands in row 3 + i.
    ASSERT_EQ(rows.size(), 3u + n);
    // Selection order is name order: Big, Car.ax, Car.v, Gear, Time.
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"#Name", "Big", "Car.ax", "Car.v", "Gear", "Time"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"#Unit", "-", "m/s^2", "m/s", "-", "s"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"#nStates", "0", "0", "0", "6", "0"}));
    for (int i = 0; i < n; i++) {
        const auto &r = rows[3 + i];
        // Data rows begin with a tab, which the reader turns into an empty column 0 under "#Name";
        // the five values follow in columns 1 to 5.
        ASSERT_EQ(r.size(), 6u) << i;
        EXPECT_EQ(r[0], "");
        // The cut drops the last two digits: 18446744073709551615 is stored as 184467440737095516,
        // and the column changes once in 100 cycles.
        EXPECT_EQ(r[1],
                  std::to_string(18446744073709551615ull - (unsigned long long)i).substr(0, 18));
        char buf[40];
        snprintf(buf, sizeof buf, "%.8g", (double)(float)(i * -0.125));
        EXPECT_EQ(r[2], buf);
        // Eight significant digits leave six decimals at about 30, enough to show the 0.001
        // ripple.
        snprintf(buf, sizeof buf, "%.8g", 30.0 + std::sin(i * 0.01) * 1e-3);
        EXPECT_EQ(r[3], buf);
        EXPECT_EQ(r[4], std::to_string(i % 6 - 1));
        EXPECT_EQ(strtod(r[5].c_str(), nullptr), std::stod(r[5]));
        // Time is compared as a number, so its digit count stays open, whereas the %.8g columns
        // must match as text.
        EXPECT_NEAR(strtod(r[5].c_str(), nullptr), i * 0.001, 1e-12);
    }

    DSInfo info(path("table.dat.info"));
    EXPECT_EQ(info.str("File.Format"), "ASCII_Table");
    // A text table has no byte order to declare.
    EXPECT_FALSE(info.has("File.ByteOrder"));
    EXPECT_EQ(info.str("File.At.5.Name"), "Time");
    EXPECT_EQ(info.str("File.At.5.Type"), "Double");
    EXPECT_FALSE(info.has("File.At.6.Name"));
}

// Fields are exactly 19 characters: a tab and 18 for the value, cut when it needs more.
TEST_F(DStoreAscii, FieldsHaveFixedWidth)
{
    static unsigned char uc = 200;
    static char c = -1;
    static int64_t ll = -1000000000000000000LL; // 20 characters with the sign
    static short s = -32768;
    static unsigned short us = 65535;
    static double nan = std::numeric_limits<double>::quiet_NaN();
    DDefUChar(nullptr, "a.uc", "", &uc, DDictPlace_None);
    DDefChar(nullptr, "b.c", "", &c, DDictPlace_None);
    DDefLLong(nullptr, "c.ll", "", &ll, DDictPlace_None);
    DDefShort(nullptr, "d.s", "", &s, DDictPlace_None);
    DDefUShort(nullptr, "e.us", "", &us, DDictPlace_None);
    DDefDouble(nullptr, "f.nan", "", &nan, DDictPlace_None);
    tDStoreFile *f = newFile("ascii", 1024);
    // The name prefixes a to f make name order equal to the order in which the fields are checked.
    ASSERT_EQ(select(f, 100, {"a.uc", "b.c", "c.ll", "d.s", "e.us", "f.nan"}), 0);
    ASSERT_EQ(DStorePutVecNow(f, 0), 0);
    // The record is taken straight from the channel buffer with an explicit length, because
    // nothing here shows a terminating zero behind it.
    std::string rec(f->Channels[0].Buf, f->Channels[0].VecSize);
    // Values are right-aligned: 15 blanks and "200" fill 18 characters. The cut takes characters
    // from the right, so c.ll loses two zeros and keeps its sign; the char is printed as the
    // number -1.
    EXPECT_EQ(rec, "\t" + std::string(15, ' ') + "200" + "\t" + std::string(16, ' ') + "-1" +
                       "\t-10000000000000000" + "\t" + std::string(12, ' ') + "-32768" + "\t" +
                       std::string(13, ' ') + "65535" + "\t" + std::string(15, ' ') + "nan" + "\n");
}

// fortran: sequential unformatted records, 4n framed by two markers of 4n, floats in
// selection order.
TEST_F(DStoreAscii, FortranRecordsCarryMarkersAndFloats)
{
    double *t = declareDouble("Time", "s");
    static int gear = 0;
    static uint64_t big = 0;
    DDefInt(nullptr, "Gear", "", &gear, DDictPlace_None);
    DDefULLong(nullptr, "Big", "", &big, DDictPlace_None);
    tDStoreFile *f = newFile("fortran", 1024);
    DStoreSetPath(f, path("f77.erg").c_str());
    ASSERT_EQ(select(f, 1000, {"Time", "Gear", "Big"}), 0);
    // Three floats take 12 bytes, and the two 4-byte markers bring the record to 20.
    ASSERT_EQ(f->Channels[0].VecSize, 20);
    ASSERT_EQ(DStoreSaveBegin(f, 0, -1), 0);
    // The last value is 2^63 + 2^39 + 1. Floats are 2^40 apart there, so it lies just above a
    // midpoint and must round up; going through double first would lose the 1 and round the tie
    // down to 2^63.
    const uint64_t bigs[] = {0,
                             1,
                             (1ull << 63) - 1,
                             1ull << 63,
                             (1ull << 63) + 1,
                             18446744073709551615ull,
                             0x8000008000000001ull};
    const int n = 7;
    for (int i = 0; i < n; i++) {
        *t = i * 0.1;
        // The largest magnitude, 6000018, is below 2^24, so the conversion to float is exact.
        gear = -i * 1000003;
        big = bigs[i];
        ASSERT_EQ(DStorePutVec(f), 0);
    }
    DStoreSaveEnd(f, 0);
    ASSERT_TRUE(waitIdle(f));

    std::vector<uint8_t> b = readBytes(path("f77.erg"));
    // Records start at byte 0, since the format has no file header.
    ASSERT_EQ(b.size(), (size_t)n * 20);
    for (int i = 0; i < n; i++) {
        const uint8_t *r = b.data() + 20 * i;
        int32_t m1, m2;
        float vals[3];
        memcpy(&m1, r, 4);
        memcpy(vals, r + 4, 12);
        memcpy(&m2, r + 16, 4);
        EXPECT_EQ(m1, 12);
        EXPECT_EQ(m2, 12);
        EXPECT_EQ(vals[0], (float)bigs[i]) << i; // correctly rounded, also at 2^63 and above
        EXPECT_EQ(vals[1], (float)(-i * 1000003)) << i;
        EXPECT_EQ(vals[2], (float)(i * 0.1)) << i;
    }
    DSInfo info(path("f77.erg.info"));
    EXPECT_EQ(info.str("File.Format"), "FORTRAN_Binary_Data");
    EXPECT_EQ(info.str("File.ByteOrder"), "LittleEndian");
    EXPECT_EQ(info.str("File.At.2.Name"), "Gear");
    // The type listed is that of the stored value, Float, although Gear was declared as an int.
    // Entry 4 is absent because the markers are not listed.
    EXPECT_EQ(info.str("File.At.2.Type"), "Float");
    EXPECT_FALSE(info.has("File.At.4.Name"));
}

} // namespace
