// Tests of the output-quantity logs: unit factors, the erg, fortran and ascii data files byte by
// byte with their info files, the format list, quantities routed in through the dictionary's
// declaration hook, memory logs and the lines of the log listing.
#include "core/dict/OutQuantLog.h"
#include "tests/core/dict/DataDict_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Each test starts with an open, empty quantity list and ends with it closed. Many tests call
// OutQuant_End themselves to get finished files, so TearDown then closes a list that is already
// closed, which has to stay harmless.
class OutQuantLogTest : public DDictFixture {
  protected:
    void SetUp() override
    {
        DDictFixture::SetUp();
        OutQuant_Init();
    }
    void TearDown() override
    {
        OutQuant_End();
        DDictFixture::TearDown();
    }
    template <typename T>
    static T at(const std::string &bytes, size_t off)
    {
        T v;
        // Copying the bytes avoids a misaligned read, since a field may start at any offset in the
        // string. There is no range check: off plus sizeof(T) must lie within bytes, which is why
        // the callers assert the file size first.
        memcpy(&v, bytes.data() + off, sizeof v);
        return v;
    }
};

TEST(OutQuantLogUnits, FactorsOfTheUnitTable)
{
    struct {
        const char *unit;
        double factor;
    } cases[] = {
        {"", 1},
        {"m", 1},
        {"rad/s", 1},
        {"bar", 1},
        {"mm", 1000},
        {"deg", 57.29577951},
        {"deg/s^2", 57.29577951},
        {"mm/deg", 1000 / 57.29577951},
        {"deg/mm", 57.29577951 / 1000},
        {"min", 3437.7467706},
        {"rpm", 9.549296586},
        {"%", 100},
        {"kW", 0.001},
        {"furlong", 1},
        {"Deg", 1},
    };
    // The comparison is exact, without tolerance, so compound units must be computed in the same
    // way as the quotients in the table. Unknown units give 1, and lookup is case-sensitive: "deg"
    // scales by 57.29577951 but "Deg" does not scale.
    for (auto &c : cases) EXPECT_EQ(OutQuant_UnitFactor(c.unit), c.factor) << c.unit;
    double kmh = OutQuant_UnitFactor("km/h");
    EXPECT_LT(kmh, 3.6); // the double just below 3.6
    // One step upwards from the returned factor must land exactly on 3.6, which pins the value to
    // a single bit pattern.
    EXPECT_EQ(std::nextafter(kmh, 4.0), 3.6);
}

// One Double in degrees, one Int in per cent, one Double4: groups 0, 6 and 12.
TEST_F(OutQuantLogTest, ErgFileHeaderRecordsAndInfoFile)
{
    double yaw = 1, v4 = 0.1;
    int pct = 3;
    tDDefault *def = DDefaultCreate("Car.");
    // The quantities are added in the reverse of the order expected in the file, which proves that
    // records are sorted by type group and not by time of declaration.
    EXPECT_EQ(OutQuant_AddDbl4(def, "v4", "m/s", &v4), 0);
    // Without a defaults object the name gets no prefix, so it appears as "Pct" beside "Car.Yaw".
    EXPECT_EQ(OutQuant_AddInt(nullptr, "Pct", "%", &pct), 0);
    EXPECT_EQ(OutQuant_AddDbl(def, "Yaw", "deg", &yaw), 0);
    // The prefix must already be part of the stored names here, because the info file is written
    // after this object is gone.
    DDefaultDelete(def);
    OutQuant_AppendLine("Comment = %s", "test rig");
    std::string path = Dir + "/sub/out.erg";
    ASSERT_EQ(OutQuant_CreateFiles(path.c_str(), "ascii erg"), 0);
    OutQuant_PutVec();
    // The list holds addresses, not values: changing the variables between two OutQuant_PutVec
    // calls is enough to give a different second record.
    yaw = -0.5;
    pct = -1;
    OutQuant_PutVec();
    ASSERT_EQ(OutQuant_End(), 0);

    std::string b = slurp(path);
    // A 16-byte header is followed by two records of 8 (Double) + 4 (Int) + 4 (Float) = 16 bytes.
    // The second record therefore starts at offset 32, with its Int at 40.
    ASSERT_EQ(b.size(), 16u + 2 * 16);
    EXPECT_EQ(b.substr(0, 6), "VK-ERG");
    EXPECT_EQ(b[6], 0);
    EXPECT_EQ(b[7], 0);
    EXPECT_EQ(b[8], 1);
    EXPECT_EQ(b[9], 0); // little-endian host
    EXPECT_EQ(at<uint16_t>(b, 10), 16);
    EXPECT_EQ(at<uint32_t>(b, 12), 0u);
    EXPECT_EQ(at<double>(b, 16), 57.29577951);
    // The unit factor is applied to integers too, and the result stays an integer: 3 * 100 = 300.
    EXPECT_EQ(at<int32_t>(b, 24), 300);
    EXPECT_EQ(at<float>(b, 28), 0.1f);
    EXPECT_EQ(at<double>(b, 32), -0.5 * 57.29577951);
    EXPECT_EQ(at<int32_t>(b, 40), -100);

    // The File.At numbers run on across the type sections instead of restarting, and they follow
    // the order of the fields in a record. Appended lines come last.
    EXPECT_EQ(slurp(path + ".info"), "#INFOFILE1\n"
                                     "# Description file\n"
                                     "\n"
                                     "File.Format = erg\n"
                                     "File.ByteOrder = LittleEndian\n"
                                     "\n"
                                     "# 1 quantities of type 'Double'\n"
                                     "\n"
                                     "File.At.1.Name =\tCar.Yaw\n"
                                     "File.At.1.Type =\tDouble\n"
                                     "Quantity.Car.Yaw.Unit =\tdeg\n"
                                     "\n"
                                     "\n"
                                     "# 1 quantities of type 'Int'\n"
                                     "\n"
                                     "File.At.2.Name =\tPct\n"
                                     "File.At.2.Type =\tInt\n"
                                     "Quantity.Pct.Unit =\t%\n"
                                     "\n"
                                     "\n"
                                     "# 1 quantities of type 'Float'\n"
                                     "\n"
                                     "File.At.3.Name =\tCar.v4\n"
                                     "File.At.3.Type =\tFloat\n"
                                     "Quantity.Car.v4.Unit =\tm/s\n"
                                     "\n"
                                     "\n"
                                     "Comment = test rig\n");
}

TEST_F(OutQuantLogTest, FortranRecordsAreFloatsBetweenLengthWords)
{
    double d = 2;
    short s = 7;
    OutQuant_AddDbl(nullptr, "D", "mm", &d);
    OutQuant_Add(nullptr, "S", "", DDict_Short, &s, 0);
    std::string path = Dir + "/out.dat";
    ASSERT_EQ(OutQuant_CreateFiles(path.c_str(), "erg,fortran"), 0);
    OutQuant_PutVec();
    OutQuant_PutVec();
    ASSERT_EQ(OutQuant_End(), 0);
    std::string b = slurp(path);
    // Each record is 4 + 8 + 4 = 16 bytes. The length words before and after the data hold 8, the
    // size of the two floats alone, without the words themselves.
    ASSERT_EQ(b.size(), 2u * (2 * 4 + 8));
    EXPECT_EQ(at<int32_t>(b, 0), 8);
    EXPECT_EQ(at<float>(b, 4), 2000.0f);
    EXPECT_EQ(at<float>(b, 8), 7.0f);
    EXPECT_EQ(at<int32_t>(b, 12), 8);
    std::string info = slurp(path + ".info");
    EXPECT_NE(info.find("File.Format = FORTRAN_Binary_Data\n"), std::string::npos);
    EXPECT_NE(info.find("File.At.1.Type =\tFloat\n"), std::string::npos);
    EXPECT_NE(info.find("File.At.2.Type =\tFloat\n"), std::string::npos);
    // Every quantity is converted to float for this format, so the Short must not get a section of
    // its own.
    EXPECT_EQ(info.find("'Short'"), std::string::npos);
}

TEST_F(OutQuantLogTest, AsciiTableWithNamesAndUnits)
{
    double a = 1.5, b = 0.25;
    OutQuant_AddDbl(nullptr, "A", "", &a);
    OutQuant_AddDbl(nullptr, "B", "mm", &b);
    std::string path = Dir + "/out.txt";
    ASSERT_EQ(OutQuant_CreateFiles(path.c_str(), "ascii"), 0);
    OutQuant_PutVec();
    ASSERT_EQ(OutQuant_End(), 0);
    // An empty unit is shown as "-" to keep the column filled. Data lines begin with a tab so that
    // values line up under the names, and 0.25 in mm becomes 250.
    EXPECT_EQ(slurp(path), "#Name\tA\tB\n#Unit\t-\tmm\n#\n\t1.5\t250\n");
    std::string info = slurp(path + ".info");
    EXPECT_NE(info.find("File.Format = ASCII_Table\n"), std::string::npos);
    EXPECT_EQ(info.find("Quantity.A.Unit"), std::string::npos); // empty unit: no line
}

TEST_F(OutQuantLogTest, FormatListLastKnownWordWins)
{
    struct {
        const char *formats;
        const char *expected;
    } cases[] = {{"ascii erg", "erg"},
                 {"bogus", "erg"},
                 {nullptr, "erg"},
                 {"erg, ascii", "ASCII"},
                 {"fortran x", "FORTRAN"}};
    for (auto &c : cases) {
        // OutQuant_End in the previous pass closed the list, so without this call the next
        // OutQuant_AddDbl would be refused with -1.
        OutQuant_Init();
        double d = 0;
        OutQuant_AddDbl(nullptr, "D", "", &d);
        std::string path = Dir + "/f.out";
        ASSERT_EQ(OutQuant_CreateFiles(path.c_str(), c.formats), 0);
        ASSERT_EQ(OutQuant_End(), 0);
        // Only the start of the format name is compared: "ASCII" matches "ASCII_Table" and
        // "FORTRAN" matches "FORTRAN_Binary_Data".
        EXPECT_NE(slurp(path + ".info").find(std::string("File.Format = ") + c.expected),
                  std::string::npos)
            << (c.formats ? c.formats : "NULL");
    }
}

TEST_F(OutQuantLogTest, DeclarationsFlowInThroughTheDictionaryHook)
{
    double v[3] = {1, 2, 3};
    int gear = 2;
    int n = DDictGetCount();
    tDDefault *def = DDefaultCreate("Rig.");
    DDictRedirectDef(OutQuant_DDictDef);
    DDefDouble4_3x1(def, "Pos", "mm", v, DDictPlace_DM);
    DDefInt(def, "Gear", "", &gear, 0);
    // The hook has to be removed before the test ends, or later declarations would still go to the
    // quantity list.
    DDictRedirectDef(nullptr);
    DDefaultDelete(def);
    // Redirected declarations must not reach the dictionary as well, so its count stays as it was.
    EXPECT_EQ(DDictGetCount(), n);
    // The result is dropped on purpose: earlier messages are fetched here so that l holds just the
    // listing.
    infos();
    OutQuant_LogQuants();
    DDLines l = infos();
    ASSERT_EQ(l.size(), 8u);
    EXPECT_EQ(l[0], "OutputMode =\t1");
    EXPECT_EQ(l[1], "nQuants =\t4");
    EXPECT_EQ(l[2], "\n# 1 quantities of type 'Int'");
    EXPECT_EQ(l[4], "\n# 3 quantities of type 'Float'");
    char line[256];
    snprintf(line, sizeof line, "%4d %4d %-40s\t%s\t%d\t%g\t%p", 0, 1, "Rig.Pos.y", "mm", 12,
             1000.0, static_cast<void *>(v + 1));
    EXPECT_EQ(l[6], line);
}

TEST_F(OutQuantLogTest, MemoryLogsGrowAreTakenAndWarnWhenForgotten)
{
    double x = 0, y = 0;
    int i = 0;
    OutQuant_AddDbl(nullptr, "x", "deg", &x);
    OutQuant_AddDbl(nullptr, "y", "", &y);
    EXPECT_EQ(OutQuant_EnableLog("x"), 0);
    // Enabling a log twice succeeds but must not record twice: the count below is 300, not 600.
    EXPECT_EQ(OutQuant_EnableLog("x"), 0);
    EXPECT_EQ(OutQuant_EnableLog("y"), 0);
    EXPECT_EQ(OutQuant_EnableLog("z"), -1);
    EXPECT_EQ(errors(), DDLines{"1: OutQuant_EnableLog(z): No such quantity"});
    // A quantity added after the logs were enabled moves nothing.
    OutQuant_AddInt(nullptr, "i", "", &i);
    for (int k = 0; k < 300; k++) {
        x = k;
        OutQuant_PutLogVec();
    }
    tOutQuantLog *log = OutQuant_TakeLog("x");
    ASSERT_TRUE(log);
    EXPECT_EQ(log->Count, 300);
    EXPECT_EQ(log->Capacity, 300);
    EXPECT_EQ(log->Items[0], 0.0);
    EXPECT_EQ(log->Items[299], 299.0); // no unit factor in memory
    // Taking a log hands it over to the caller, who frees it with OutQuant_FreeDoubleVec. A second
    // request finds nothing.
    EXPECT_EQ(OutQuant_TakeLog("x"), nullptr);
    OutQuant_PutLogVec(); // x is no longer logged
    OutQuant_FreeDoubleVec(log);
    EXPECT_EQ(OutQuant_End(), 0);
    // Only y is reported, since x was taken. The forgotten log is a warning and does not change
    // the result of OutQuant_End.
    EXPECT_EQ(warnings(), DDLines{"1: Quantity 'y': Data was logged but never used"});
}

TEST_F(OutQuantLogTest, InactiveListAndBadArguments)
{
    double d[3] = {};
    EXPECT_EQ(OutQuant_Add(nullptr, "X", "", 12, d, 0), -2);
    EXPECT_EQ(OutQuant_Add(nullptr, "X", "", DDict_Double, nullptr, 0), -2);
    EXPECT_EQ(OutQuant_End(), 0);
    EXPECT_EQ(OutQuant_End(), 0);
    EXPECT_EQ(OutQuant_AddDbl(nullptr, "X", "", d), -1);
    // The vector form returns the sum of its three component results, so three refusals of -1 give
    // -3.
    EXPECT_EQ(OutQuant_AddDbl_3x1(nullptr, "P", "", d), -3);
    EXPECT_EQ(OutQuant_AppendLine("x"), -1);
    OutQuant_PutVec();    // nothing open: nothing happens
    OutQuant_PutLogVec(); // nothing enabled
    OutQuant_Init();
    EXPECT_EQ(OutQuant_AddDbl4_3x1c(nullptr, "P", "", d), 0);
}

TEST_F(OutQuantLogTest, AFileThatCannotBeCreated)
{
    std::string blocker = file("blocker", "x");
    std::string path = blocker + "/out.erg"; // a file where a directory would have to be
    EXPECT_EQ(OutQuant_CreateFiles(path.c_str(), "erg"), -1);
    EXPECT_EQ(errors(), DDLines{"1: Can't open file '" + path + "' for writing"});
    EXPECT_EQ(OutQuant_End(), 0); // no data file: no info file
}

TEST_F(OutQuantLogTest, LongInfoLinesStayWhole)
{
    double d = 0;
    OutQuant_AddDbl(nullptr, "D", "", &d);
    std::string longLine(3000, 'L');
    OutQuant_AppendLine("%s", longLine.c_str());
    std::string path = Dir + "/o.erg";
    ASSERT_EQ(OutQuant_CreateFiles(path.c_str(), nullptr), 0);
    ASSERT_EQ(OutQuant_End(), 0);
    std::string info = slurp(path + ".info");
    // The tail is 3000 characters plus the newline. If the line had been cut, the comparison would
    // fail, or substr would throw because the start position lies outside the string.
    EXPECT_EQ(info.substr(info.size() - 3001), longLine + "\n");
}

} // namespace
