// Road files: identification by file ident and version, a test run's road keys and named road
// files, the road-wide keys written and read back, the token readers, tables and node tables,
// the reading order's lists and failures over a section table with test sections plugged in, a
// road of the stand-in kinds through read, write and read with its names and bytes kept, and
// the writer that warns about and fails on every entry it leaves out.
#include "infofile/Info.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLateralOffset.h"
#include "road/core/RoadMarkerType.h"
#include "tests/road/RoadSCETestKinds.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A key made by the reader's formatter is what snprintf makes of the same format: its own
// conversions (%s, %d with the ends of the int range, %c, %%), those it leaves to vsnprintf
// (widths, other conversions), and a key cut at the buffer's end.
TEST(RoadFileKeys, KeysAreFormattedAsSnprintfFormatsThem)
{
    // With 600 characters the text alone overruns the 512-byte buffer, so the key ends inside it
    // and the ".5" after it is never reached.
    const std::string longer(600, 'k');
    // One buffer serves each case: the comma expression fills it and its value is copied into a
    // std::string at once. Braced initializers run in order, so the next case overwrites it only
    // after that copy.
    char want[512];
    const struct {
        std::string Got, Want;
    } cases[] = {
        {tRoadKey().f("%s.Lane%c.%d", "Link.3.LaneSection.0", 'L', 12),
         (snprintf(want, sizeof want, "%s.Lane%c.%d", "Link.3.LaneSection.0", 'L', 12), want)},
        {tRoadKey().f("%d %d %d %d", 0, -7, INT_MAX, INT_MIN),
         (snprintf(want, sizeof want, "%d %d %d %d", 0, -7, INT_MAX, INT_MIN), want)},
        {tRoadKey().f("100%% of %s", ""), (snprintf(want, sizeof want, "100%% of %s", ""), want)},
        {tRoadKey().f("%s.%03d.%x", "Bump", 7, 255),
         (snprintf(want, sizeof want, "%s.%03d.%x", "Bump", 7, 255), want)},
        {tRoadKey().f("%s.%d", longer.c_str(), 5),
         (snprintf(want, sizeof want, "%s.%d", longer.c_str(), 5), want)},
    };
    for (const auto &c : cases) EXPECT_EQ(c.Got, c.Want);
    // A literal beside the comparison with snprintf, so that the formatter is also held to a text
    // that no other formatter produced.
    EXPECT_EQ(cases[0].Got, "Link.3.LaneSection.0.LaneL.12");
    // 512 bytes less the terminator. The key formatter must cut at the same place as snprintf does
    // with a buffer of that size.
    EXPECT_EQ(cases[4].Got.size(), 511u);
}

// Holds its text as a std::string of its own, so it stays valid after the road's message list has
// been deleted.
struct tMsg {
    int Type, Code;
    std::string Text;
};

// Takes errors, warnings and infos together in the order the list gives them, which lets the tests
// check the order of messages by index. A count of zero or less gives an empty vector.
std::vector<tMsg> messages(tRoadInst *road)
{
    tRoadMsgList list{};
    const int n =
        RoadGetMessageList(road, ROAD_MSG_ERROR | ROAD_MSG_WARNING | ROAD_MSG_INFO, &list);
    std::vector<tMsg> v;
    for (int i = 0; i < n; i++) v.push_back({list.Msg[i].Type, list.Msg[i].Code, list.Msg[i].Text});
    // Comes after the copying loop, because the texts are read through the list until then.
    RoadDeleteMessageList(road, &list);
    return v;
}

// Makes a null pointer comparable: building a std::string from null is undefined, and the tests
// compare names that may legitimately be absent.
std::string str(const char *s)
{
    return s ? s : "(null)";
}

// ---- the test sections: links of the stand-in layout with their width nodes ----

std::vector<std::string> Calls; // "<section> <key>" per entry read
// 0 lets the list go on, a negative value gives a warning and the list still goes on, and a
// positive value ends the list after this entry.
int ConPathResult = 0;          // what the connection-path reader answers
// A negative value here is fatal for the sections, unlike for connection paths: no further
// junction, connection path or route is read after it.
int JunctionResult = 0;

// Logs the call and then really reads the link, so the tests can check both the order of the calls
// and the objects that end up in the road.
int readTestLink(tRoadFileRd *rd, const char *key, int n)
{
    Calls.push_back(std::string("Link ") + key);
    return sceTestReadLink(rd, key, n);
}

// Reports success without adding an object. It stands in for sections of which a test needs only
// the calls, such as notes and routes.
int readTestEntry(tRoadFileRd *, const char *key, int)
{
    Calls.push_back(std::string("Entry ") + key);
    return 0;
}
int readTestConPath(tRoadFileRd *, const char *key, int)
{
    Calls.push_back(std::string("ConPath ") + key);
    return ConPathResult;
}
int readTestJunction(tRoadFileRd *, const char *key, int)
{
    Calls.push_back(std::string("Junction ") + key);
    return JunctionResult;
}

// Gives each test an empty road, a directory of its own and a section table in which just the
// links have a reader and a writer. SetUp changes process-wide tables and modes, so whatever it
// replaces is saved here and put back by TearDown.
class RoadFileTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    tRoadServices savedServices{};
    // Full copies of the section entries. TearDown registers them again, and a test can bring back
    // a single library section from here, as the one for user paths does.
    tRoadFileSection saved[ROAD_nFileSections];
    tRoadFileBuild savedBuild{};
    int substMode = 0;
    std::string dir;
    // Info handles the fixture owns. A handle pushed here must not be deleted by the test as well;
    // a test that deletes its handle itself leaves it out.
    std::vector<tInfo *> handles;

    void SetUp() override
    {
        savedServices = Road_Services;
        substMode = InfoGetValueSubstMode();
        sceTestKindsRegister();
        // The frame is tested on its own sections: the library's network sections stand aside.
        for (int s = 0; s < ROAD_nFileSections; s++) {
            // The entry is copied before the next line empties it; afterwards the table no longer
            // has the library's functions to give back.
            saved[s] = *roadFileSectionGet(s);
            roadFileSectionRegister(s, nullptr);
        }
        const tRoadFileSection links = {readTestLink, nullptr, sceTestWriteLinks};
        roadFileSectionRegister(ROAD_FSEC_LINKS, &links);
        // And so do the builder's finishing passes, which know no stand-in kind: the frame's
        // own stand-in (the update of every phase) finishes the road.
        savedBuild = RoadFile_Build;
        RoadFile_Build = {};
        // The log and the two results are globals that outlive a test, so they start afresh here.
        // Otherwise a failing result set by one test would reach the next.
        Calls.clear();
        ConPathResult = JunctionResult = 0;
        road = RoadNew();
        ASSERT_NE(road, nullptr);
        // An array and not a pointer to a literal, since mkdtemp replaces the X characters in
        // place.
        char tmpl[] = "/tmp/roadfile_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        for (tInfo *h : handles) InfoDelete(h);
        RoadDelete(road);
        for (int s = 0; s < ROAD_nFileSections; s++) roadFileSectionRegister(s, &saved[s]);
        RoadFile_Build = savedBuild;
        sceTestKindsUnregister();
        InfoSetValueSubstMode(substMode);
        Road_Services = savedServices;
        RoadCleanup();
        // With an error code the removal reports a failure instead of throwing out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    tInfo *parse(const std::string &text)
    {
        tInfo *inf = InfoNew();
        // Recorded before the parse, so the handle is released even when the expectation below
        // fails and the test goes on.
        handles.push_back(inf);
        tInfoError *errors = nullptr;
        EXPECT_GE(InfoReadMem(&errors, inf, text.c_str(), int(text.size())), 0);
        return inf;
    }
    // Reads into the fixture's road. A test that needs the state of a fresh road for a second
    // reading makes its own with RoadNew.
    int read(const std::string &text) { return RoadReadInf(road, parse(text)); }
    std::string value(tInfo *inf, const char *key)
    {
        // A failed lookup becomes the text "(missing)", which lets a test expect the absence of a
        // key with the same comparison as a value.
        const char *v = nullptr;
        return InfoGetStr(&v, inf, key) == 0 ? v : "(missing)";
    }
    std::string file(const std::string &name, const std::string &text)
    {
        // The file lands in the test's own directory, which TearDown removes with its contents;
        // the full path is returned because the road keys and readers are given it as it is.
        const std::string path = dir + "/" + name;
        FILE *f = fopen(path.c_str(), "w");
        fputs(text.c_str(), f);
        fclose(f);
        return path;
    }
    // A road in named-value mode, as the road editor and the tests of names use it.
    tRoadInst *namedRoad()
    {
        // The caller owns this road and has to delete it; TearDown deletes only the fixture's own.
        tRoadInst *r = RoadNew();
        RoadSetMode(r, 1);
        EXPECT_EQ(RoadInitSCE(r), 0);
        return r;
    }
    std::string write(tRoadInst *r, const char *word = nullptr, int *rc = nullptr)
    {
        // The handle lives only for this call, and the returned string is a copy, so written files
        // can be compared byte by byte. With rc the caller judges the result itself, as the tests
        // of failing writes do; without it a result other than 0 fails the test.
        tInfo *inf = InfoNew();
        const int res = RoadWriteInf(r, inf, word);
        if (rc)
            *rc = res;
        else
            EXPECT_EQ(res, 0);
        int n = 0;
        char *text = InfoWriteMem(inf, &n);
        // Built from the length the library reports and not up to a terminator, so a zero byte
        // within the output would show in a comparison.
        std::string s(text, size_t(n));
        free(text);
        InfoDelete(inf);
        return s;
    }
};

// A file needs this first line to count as an Info File; without it reading by name ends in
// ROAD_ERR_INFOFILE, as the test of unreadable files shows.
const char Header[] = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n";

// ---- identification ----

TEST_F(RoadFileTest, IdentificationByProductWordAndVersion)
{
    // One ident and what two functions make of it: checkFileIdent on its own, then the whole
    // reader on the same parsed text.
    struct tCase {
        const char *Ident;
        int Accepted, Major, Minor; // as checkFileIdent sees it
        const char *Why;            // its reason, or the reader's refusal
    };
    // Older versions are read and converted; a 7.0 file's first step says what it does.
    const char *v70 = "";
    // 11.99 is stored as 12.0, so the version in the road can differ from the one in the file. The
    // refusals also name different ranges: 7.2 is measured against 7.0 - 7.1, while 14.1, 15.0 and
    // 6.0 are measured against the whole span 7.0 - 14.0.
    const tCase cases[] = {
        {"QORRoad 7.0", 1, 7, 0, v70},
        {"QORRoad 7.1", 1, 7, 1, nullptr},
        {"QORRoad 8.0", 1, 8, 0, nullptr},
        {"QORRoad 9.0", 1, 9, 0, nullptr},
        {"QORRoad 10.0", 1, 10, 0, nullptr},
        {"QORRoad 11.0", 1, 11, 0, nullptr},
        {"QORRoad 11.99", 1, 12, 0, nullptr},
        {"QORRoad 12.0", 1, 12, 0, nullptr},
        {"QORRoad 13.0", 1, 13, 0, nullptr},
        {"QORRoad 14.0", 1, 14, 0, nullptr},
        {"QORRoad 7.2", 0, 0, 0, "invalid file version got 7.2 accept 7.0 - 7.1"},
        {"QORRoad 14.1", 0, 0, 0, "invalid file version got 14.1 accept 7.0 - 14.0"},
        {"QORRoad 15.0", 0, 0, 0, "invalid file version got 15.0 accept 7.0 - 14.0"},
        {"QORRoad 6.0", 0, 0, 0, "invalid file version got 6.0 accept 7.0 - 14.0"},
        {"OtherRoad 14.0", 0, 0, 0, "invalid product got 'OtherRoad' expected 'QORRoad'"},
        {"QORRoad", 0, 0, 0, "invalid FileIdent 'QORRoad'"},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.Ident);
        tRoadInst *r = RoadNew();
        const std::string text = std::string(Header) + "FileIdent = " + c.Ident + "\n";
        tInfo *inf = parse(text);
        char msg[ROAD_FILEIDENT_MSGLEN] = "";
        ASSERT_EQ(checkFileIdent(r, inf, nullptr, "QORRoad", msg), c.Accepted);
        if (c.Accepted) {
            EXPECT_EQ(r->FileVersionMajor, c.Major);
            EXPECT_EQ(r->FileVersionMinor, c.Minor);
            // The flag belongs to 7.0 alone; 7.1 has the same major number and must not set it.
            EXPECT_EQ((r->FileFlags & ROAD_FILE_V7) != 0, c.Major == 7 && c.Minor == 0);
        } else {
            EXPECT_STREQ(msg, c.Why);
        }
        // The reader: -35 with the reason for every file it does not read.
        RoadDelete(r);
        // A fresh road, because the check above has already stored a version and flags in the
        // first one. The later expectation that a refused file leaves version 14 in place would
        // mean nothing on a used road.
        r = RoadNew();
        const int rc = RoadReadInf(r, inf);
        const std::vector<tMsg> m = messages(r);
        // A comparison of pointers, not of texts: v70 marks the one row that is accepted and still
        // leaves a message. It has to come before the null test, as v70 itself is not null.
        if (c.Why == v70) {
            EXPECT_EQ(rc, 0);
            ASSERT_EQ(m.size(), 1u);
            EXPECT_EQ(m[0].Type, ROAD_MSG_INFO);
            EXPECT_EQ(m[0].Text, "Updating File - connect junction reference lines to ARPs");
        } else if (!c.Why) {
            EXPECT_EQ(rc, 0);
            EXPECT_TRUE(m.empty());
        } else {
            EXPECT_EQ(rc, ROAD_ERR_FILEIDENT);
            ASSERT_EQ(m.size(), 1u);
            EXPECT_EQ(m[0].Type, ROAD_MSG_ERROR);
            EXPECT_EQ(m[0].Code, ROAD_ERR_FILEIDENT);
            char version[32];
            snprintf(version, sizeof version, "%d.%d", c.Major, c.Minor);
            char why[256];
            snprintf(why, sizeof why, c.Why, version);
            // The reader reports the same reason that checkFileIdent gave, with its own words in
            // front.
            EXPECT_EQ(m[0].Text, std::string("Reading Info File - ") + why);
            EXPECT_EQ(r->FileVersionMajor, 14); // a refused file leaves the road as it was
        }
        RoadDelete(r);
    }
}

TEST_F(RoadFileTest, ATestRunWithoutRoadKeysHasNoRoad)
{
    // Once with no ident and once with that of a test run followed by further words. Neither holds
    // a key of a road, and both must end the same way.
    for (const char *ident : {"", "FileIdent = Vantorix-TestRun 11.0 and more\n"}) {
        SCOPED_TRACE(ident);
        tRoadInst *r = RoadNew();
        EXPECT_EQ(RoadReadInf(r, parse(std::string(Header) + ident + "Vehicle = Car\n")),
                  ROAD_ERR_NOROAD);
        // Having no road is told by the return code alone and leaves no message.
        EXPECT_TRUE(messages(r).empty());
        RoadDelete(r);
    }
    // An inline road whose ident cannot be read still has no road, but says why.
    EXPECT_EQ(read(std::string(Header) + "Road.FileIdent = QORRoad 15.0\n"), ROAD_ERR_NOROAD);
    const std::vector<tMsg> m = messages(road);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].Text, "Reading Info File - invalid file version got 15.0 accept 7.0 - 14.0");
}

TEST_F(RoadFileTest, ATestRunsOwnRoadKeys)
{
    // The keys of a road held by a test run are the usual ones behind "Road.", while the file's
    // own ident belongs to the test run and is not the one checked as a road's.
    ASSERT_EQ(read(std::string(Header) + "FileIdent = Vantorix-TestRun 14\n"
                                         "Road.FileIdent = QORRoad 14.0\n"
                                         "Road.Lane = left\n"
                                         "Road.LinkEPS = 2e-4\n"
                                         "Road.JuncMaxIter = 7\n"
                                         "Road.Country = FRA BEL\n"
                                         "Road.Description:\n\tinline road\n"),
              0);
    EXPECT_EQ(RoadGetPathMode(road), ROAD_LEFTHAND);
    EXPECT_EQ(road->LinkEPS, 2e-4);
    EXPECT_EQ(road->JuncMaxIter, 7);
    // Of the two words in the key the first becomes the country and the second the fallback.
    EXPECT_STREQ(road->Country, "FRA");
    EXPECT_STREQ(road->CountryFB, "BEL");
    ASSERT_NE(road->Description, nullptr);
    EXPECT_STREQ(road->Description[0], "inline road");
    EXPECT_EQ(RoadIsValid(road), 1);

    tRoadInst *r = RoadNew();
    ASSERT_EQ(RoadReadInf(r, parse(std::string(Header) + "Road.FileIdent = QORRoad 14.0\n")), 0);
    // An inline road that names no side stays undefined. A road file of its own that names none is
    // read as right-hand, as the next test shows.
    EXPECT_EQ(RoadGetPathMode(r), ROAD_SIDE_UNDEFINED);
    RoadDelete(r);
    r = RoadNew();
    ASSERT_EQ(RoadReadInf(r, parse(std::string(Header) + "Road.FileIdent = QORRoad 14.0\n"
                                                         "Road.Lane = left\nRoad.PathMode = -1\n")),
              0);
    // PathMode wins over Lane when both are present: -1 means right-hand although Lane says left.
    EXPECT_EQ(RoadGetPathMode(r), ROAD_RIGHTHAND);
    RoadDelete(r);
}

TEST_F(RoadFileTest, ATestRunNamingItsRoadFile)
{
    const std::string roadFile =
        file("ring.road", std::string(Header) + "FileIdent = QORRoad 14.0\nDescription:\n\tring\n");
    ASSERT_EQ(read(std::string(Header) + "FileIdent = Vantorix-TestRun 14 x\nRoad.FName = " +
                   roadFile + "\nRoad.Lane = left\n"),
              0);
    // The description stands only in the named file, so it shows that this file was opened and
    // read.
    ASSERT_NE(road->Description, nullptr);
    EXPECT_STREQ(road->Description[0], "ring");
    EXPECT_EQ(RoadGetPathMode(road), ROAD_RIGHTHAND); // nothing else of the test run is read

    // A named file that is a test run naming a file again is refused, not followed.
    const std::string loop =
        file("loop.tr", std::string(Header) + "Road.FName = " + dir + "/loop.tr\n");
    tRoadInst *r = RoadNew();
    // The file names itself, so following the name would never come to an end. The reader goes one
    // step and then demands the road itself.
    EXPECT_EQ(RoadReadInfoFile(r, loop.c_str()), ROAD_ERR_FILEIDENT);
    const std::vector<tMsg> m = messages(r);
    ASSERT_EQ(m.size(), 1u);
    // Looks for a part of the text only, so the wording around it is left open.
    EXPECT_NE(m[0].Text.find("a named road file must hold the road itself"), std::string::npos);
    RoadDelete(r);
}

TEST_F(RoadFileTest, NamedFilesThatCannotBeRead)
{
    // The four failures go to one road, and their messages gather there in the order of the calls.
    // The indices below rely on this.
    EXPECT_EQ(RoadReadInfoFile(road, (dir + "/none.road").c_str()), ROAD_ERR_FILE_NOTFOUND);
    EXPECT_EQ(RoadReadInfoFile(road, ""), ROAD_ERR_FILE_NOTFOUND);
    // A proper ident but no header line: the file is turned down as an Info File before its ident
    // could matter.
    const std::string plain = file("plain.road", "FileIdent = QORRoad 14.0\n");
    EXPECT_EQ(RoadReadInfoFile(road, plain.c_str()), ROAD_ERR_INFOFILE);
    const std::string future =
        file("future.road", "#INFOFILE9.0 - Do not remove this line!\nA = 1\n");
    EXPECT_EQ(RoadReadInfoFile(road, future.c_str()), ROAD_ERR_INFOFILE);
    const std::vector<tMsg> m = messages(road);
    // The missing file, the empty name and the file without a header leave one message each, at 0,
    // 1 and 2. The last file leaves two: one with its name at 3 and the parser's reason at 4.
    ASSERT_GE(m.size(), 5u);
    EXPECT_EQ(m[0].Text, "File '" + dir + "/none.road' not found");
    EXPECT_EQ(m[0].Code, ROAD_ERR_FILE_NOTFOUND);
    EXPECT_EQ(m[2].Text, "File '" + plain + "' seems not to be a correct Info File");
    EXPECT_EQ(m[3].Text, "Error while reading Info File '" + future + "'");
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // these words, whatever line and reason follow.
    EXPECT_EQ(m[4].Text.rfind("Fatal error at line", 0), 0u);
    const std::string ok = file("ok.road", std::string(Header) + "FileIdent = QORRoad 14.0\n");
    // The same road again: failed attempts do not prevent a later good read.
    EXPECT_EQ(RoadReadInfoFile(road, ok.c_str()), 0);
}

// ---- road-wide keys ----

TEST_F(RoadFileTest, RoadWideKeysAreWrittenAndReadBack)
{
    // The null at the end closes the list; the array carries no count.
    const char *desc[] = {"A ring road", "second line", nullptr};
    road->Description = roadStrListDup(desc);
    RoadSetCountryFB(road, "AUT");
    // The unit is set before the speeds, and the 130 below is meant in it: it is written as 130
    // and read back in metres per second as 130 / 3.6, about 36.1.
    RoadSetSpeedByTypeUnit(road, "kmh");
    RoadSetSpeedByType(road, ROAD_SPEED_MOTORWAY, 130);
    // A negative speed is not kept as given: it is written as -1 and read back as -1.
    RoadSetSpeedByType(road, ROAD_SPEED_USER, -5);
    // In memory the three lower bounds come first and then the three upper ones. The file pairs
    // them by axis, so these six become "-10 10 -20 20 -1 1.5".
    road->BBox[0] = -10, road->BBox[1] = -20, road->BBox[2] = -1;
    road->BBox[3] = 10, road->BBox[4] = 20, road->BBox[5] = 1.5;
    // Three shapes of a marker type: a plain one, one with a null second text, which is written as
    // "" so that the row keeps two tokens, and a name with a blank, which has to be quoted to stay
    // one token.
    RoadAddMarkerType(road, "MyMark", "ds");
    RoadAddMarkerType(road, "Bare", nullptr);
    RoadAddMarkerType(road, "Two words", "d");
    RoadSetPathMode(road, ROAD_LEFTHAND);
    road->FileFlags |= ROAD_FILE_PERCENT;

    tInfo *inf = InfoNew();
    handles.push_back(inf);
    ASSERT_EQ(RoadWriteInf(road, inf, nullptr), 0);
    EXPECT_EQ(value(inf, "FileIdent"), "QORRoad 14.0");
    EXPECT_EQ(value(inf, "FileCreator"), std::string("roadutil ") + RoadLibVersion);
    EXPECT_EQ(value(inf, "LibVersion"), "14.0");
    // Only the fallback was set above; DEU is the country a new road starts with.
    EXPECT_EQ(value(inf, "Country"), "DEU AUT");
    EXPECT_EQ(value(inf, "RST.Unit"), "kmh");
    EXPECT_EQ(value(inf, "RST"), "50 100 130 30 70 50 -1 -1");
    EXPECT_EQ(value(inf, "BBox"), "-10 10 -20 20 -1 1.5");
    EXPECT_EQ(value(inf, "RMT.0"), "MyMark ds");
    EXPECT_EQ(value(inf, "RMT.1"), "Bare \"\"");
    EXPECT_EQ(value(inf, "RMT.2"), "\"Two words\" d");
    EXPECT_EQ(value(inf, "PathMode"), "1");
    EXPECT_EQ(value(inf, "GradeAndSlopeInPercentage"), "1");
    // With no object in the road the highest used id is -1.
    EXPECT_EQ(value(inf, "MaxUsedObjId"), "-1");
    EXPECT_EQ(value(inf, "nLinks"), "0");

    tRoadInst *r = RoadNew();
    ASSERT_EQ(RoadReadInf(r, inf), 0);
    EXPECT_STREQ(r->Description[1], "second line");
    EXPECT_STREQ(r->CountryFB, "AUT");
    // A tolerance, because the value passes through km/h and a conversion. The bounds of the box
    // below are compared exactly, as these numbers survive the text unchanged.
    EXPECT_NEAR(RoadGetSpeedByTypeMS(r, ROAD_SPEED_MOTORWAY), 130 / 3.6, 1e-12);
    EXPECT_EQ(RoadGetSpeedByType(r, ROAD_SPEED_USER), -1);
    for (int i = 0; i < 6; i++) EXPECT_EQ(r->BBox[i], road->BBox[i]);
    EXPECT_NE(RoadGetMarkerTypeInfoByName(r, "MyMark"), nullptr);
    EXPECT_NE(RoadGetMarkerTypeInfoByName(r, "Bare"), nullptr);
    EXPECT_NE(RoadGetMarkerTypeInfoByName(r, "Two words"), nullptr);
    EXPECT_EQ(RoadGetPathMode(r), ROAD_LEFTHAND);
    EXPECT_EQ(RoadGradeAndSlopeInPercentage(r), 1);
    // Reading sets many values but must not leave the road marked as changed.
    EXPECT_EQ(RoadIsDirty(r), 0);
    RoadDelete(r);

    // Under a prefix word: the keys below it, without a file creator.
    RoadSetPathMode(road, ROAD_SIDE_UNDEFINED);
    // With the country gone, only the fallback is left to write. The file then holds one word, and
    // reading takes a single word as the country: AUT moves from the fallback to the country in
    // the check below.
    free(road->Country);
    road->Country = nullptr;
    tInfo *tr = InfoNew();
    handles.push_back(tr);
    ASSERT_EQ(RoadWriteInf(road, tr, "Road"), 0);
    EXPECT_EQ(value(tr, "Road.FileIdent"), "QORRoad 14.0");
    EXPECT_EQ(value(tr, "FileIdent"), "(missing)");
    EXPECT_EQ(value(tr, "Road.FileCreator"), "(missing)");
    EXPECT_EQ(value(tr, "FileCreator"), "(missing)");
    EXPECT_EQ(value(tr, "Road.Country"), "AUT"); // the fallback alone
    // An undefined side is written as no key at all, so reading it back leaves it undefined too.
    EXPECT_EQ(value(tr, "Road.PathMode"), "(missing)");
    const char **lines = nullptr;
    ASSERT_EQ(InfoGetTxt(&lines, tr, "Road.Description"), 0);
    // Only the array of lines is released here, not the lines one by one.
    free(lines);
    r = RoadNew();
    ASSERT_EQ(RoadReadInf(r, tr), 0); // read as the road held by a test run
    EXPECT_STREQ(r->Country, "AUT");
    EXPECT_STREQ(r->Description[0], "A ring road");
    RoadDelete(r);
}

TEST_F(RoadFileTest, RoadWideKeysThatAreIncompleteOrOutOfRange)
{
    ASSERT_EQ(read(std::string(Header) + "FileIdent = QORRoad 14.0\n"
                                         "RST = 1 2 3\nBBox = -5 5 -6\nMaxUsedObjId = 2147483647\n"
                                         "LibVersion = 10.0.1\n"),
              0);
    // 13.888... is 50 / 3.6, the urban speed of a new road in metres per second. The three numbers
    // given are not used even for the types they would reach.
    EXPECT_EQ(RoadGetSpeedByType(road, ROAD_SPEED_URBAN), 13.88888888888889); // RST needs all 8
    // Unlike RST, a short BBox is used as far as it goes. Its order is lower and upper bound by
    // axis, so -5, 5 and -6 land in slots 0, 3 and 1.
    EXPECT_EQ(road->BBox[0], -5);
    EXPECT_EQ(road->BBox[3], 5);
    EXPECT_EQ(road->BBox[1], -6);
    EXPECT_EQ(road->BBox[4], -1e9); // the missing bounds stay
    const std::vector<tMsg> m = messages(road);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].Text, "Key 'MaxUsedObjId' ignored - 2147483647 is not a valid object id");
    // The library version 10.0.1 asks for the gradient correction of Direct junctions, which
    // finds none here.
    EXPECT_EQ(m[1].Text, "Reading file created by '10.0(.1)' - changed unsuitable sign of gradients "
                         "for 0 of 0 direct junctions");
    EXPECT_EQ(road->FileFlags & ROAD_FILE_DJGRADIENT, 0u); // consumed by the conversion step
}

// Text where a number belongs in a road-wide key leaves the key out, named with the text: no
// speed of a type is half read, no bound of the box is the leading digits of "5o".
TEST_F(RoadFileTest, RoadWideKeysWithTextWhereANumberBelongs)
{
    // Each key is left out for itself and the reading still returns 0. The messages below follow
    // the reader's order, not the file's: MaxUsedObjId comes before RST.
    ASSERT_EQ(read(std::string(Header) + "FileIdent = QORRoad 14.0\n"
                                         "RST = 1 2 fast 4 5 6 7 8\nBBox = -5 5o -6 6 0 1\n"
                                         "MaxUsedObjId = many\nPathMode = 1.5\n"),
              0);
    EXPECT_EQ(RoadGetSpeedByType(road, ROAD_SPEED_URBAN), 13.88888888888889); // as it was
    // 1e9 as lower and -1e9 as upper bound are the values of a new road. Even the valid -5 in
    // front of the bad "5o" is not taken over.
    EXPECT_EQ(road->BBox[0], 1e9);
    EXPECT_EQ(road->BBox[3], -1e9);
    const std::vector<tMsg> m = messages(road);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].Text, "Key 'MaxUsedObjId' ignored - 'many' is not a whole number");
    EXPECT_EQ(m[1].Text, "Reading 'RST' - 'fast' is not a number: ignored");
    EXPECT_EQ(m[2].Text, "Reading 'BBox' - '5o' is not a number: ignored");
    EXPECT_EQ(m[3].Text, "Key 'PathMode' ignored - '1.5' is not a whole number");
    for (const tMsg &w : m) EXPECT_EQ(w.Type, ROAD_MSG_WARNING);
}

// ---- token readers, formatter, tables ----

TEST_F(RoadFileTest, TokenReaders)
{
    struct tInt {
        const char *Text;
        int Rc, Value;
    };
    // Return code 0 is a number, 1 a token that is not an int and -1 the end of the text. A
    // leading 0x means hexadecimal and a leading 0 octal, so 010 is 8, yet 08, which cannot be
    // octal, is read as decimal 8. A number beyond the int range is refused rather than cut, and
    // the value stays 0.
    const tInt ints[] = {{"0x10", 0, 16},   {"010", 0, 8},         {"= -12", 0, -12},
                         {"12ab", 1, 0},    {"99999999999", 1, 0}, {"2147483647", 0, 2147483647},
                         {"-0x10", 0, -16}, {"08", 0, 8},          {"  ", -1, 0},
                         {"x;5", 1, 0}};
    for (const tInt &c : ints) {
        SCOPED_TRACE(c.Text);
        std::string s = c.Text;
        // The reader takes a cursor into writable text and moves it on, so it works on a copy and
        // not on the literal of the table.
        char *cur = s.data();
        int v = 0;
        EXPECT_EQ(roadReadIntVal(&v, &cur), c.Rc);
        EXPECT_EQ(v, c.Value);
    }
    // The tokens of one value, as the section readers see them.
    std::string s = "= - \"a b\" $(n=x y) $(t=\"a\\\"b)\") 5 c;d \"\" 9";
    char *cur = s.data();
    std::vector<std::string> got;
    for (;;) {
        char *t = nullptr;
        const int rc = roadReadStrVal(&t, &cur);
        if (rc < 0) break;
        // The code is kept beside the text, since "-" and "" both yield no text and differ only in
        // the code: 1 for "-", which leaves a value at its default, and 0 for an empty text.
        got.push_back(std::to_string(rc) + ":" + (t ? t : "(none)"));
        free(t);
    }
    // The leading "=" is skipped and ";" separates like a blank. "$(" holds a token together up to
    // its closing bracket, blanks included; a bracket within quotes does not close it, and the
    // escaped quote there loses its backslash.
    EXPECT_EQ(got, (std::vector<std::string>{"1:(none)", "0:a b", "0:$(n=x y)", "0:$(t=a\"b))",
                                             "0:5", "0:c", "0:d", "0:(none)", "0:9"}));
    char *t = nullptr;
    // At the end the cursor keeps answering -1, so a loop may ask once too often. A null cursor
    // counts as the end too.
    EXPECT_EQ(roadReadStrVal(&t, &cur), -1);
    EXPECT_EQ(roadReadStrVal(&t, nullptr), -1);
    // The tokens of a key, all in one buffer, are those of the token reader; the values that
    // fill the buffer most (a terminator for each one-character token) among them.
    tInfo *inf = InfoNew();
    for (const std::string &value : {s, std::string("a b c d e f"), std::string("- - x -"),
                                    std::string("\"\" \"\" y"), std::string("="), std::string("7")}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(InfoSetStr(inf, "Key", value.c_str()), 0);
        char *stored = nullptr; // the value as the file gives it ($(name=default) resolved)
        ASSERT_EQ(roadReadInfoFileStr(&stored, inf, "Key"), 0);
        // The token reader gets a copy to walk through, while tRoadTokens below takes the value
        // from the key itself. Two separate ways must lead to the same list.
        std::string copy = stored;
        free(stored);
        std::vector<std::string> wanted;
        for (char *c = copy.data();;) {
            char *tok = nullptr;
            if (roadReadStrVal(&tok, &c) < 0) break;
            // Both ways turn a missing text into "(none)", so a token that stands for nothing
            // keeps its place in the list and the later ones are not shifted.
            wanted.push_back(tok ? tok : "(none)");
            free(tok);
        }
        tRoadTokens tokens;
        ASSERT_TRUE(tokens.read(inf, "Key"));
        std::vector<std::string> read;
        for (int i = 0; i < tokens.n(); i++) read.push_back(tokens.at(i) ? tokens.at(i) : "(none)");
        EXPECT_EQ(read, wanted);
    }
    // Numbers of named-value texts, short and longer than a reader's copy on the stack.
    for (const std::string &name : {std::string("w"), std::string(300, 'w')}) {
        SCOPED_TRACE(name.size());
        // The length of the name decides which way is taken: one character or 300. The second text
        // has as many blanks in front of a plain 7, so that numbers without a name take the long
        // way too.
        const std::string named = "$" + name + "=2.5", blank = std::string(name.size(), ' ') + "7";
        double x = 0;
        int i = 0;
        EXPECT_TRUE(roadNVNumber(named.c_str(), &x));
        EXPECT_EQ(x, 2.5);
        EXPECT_TRUE(roadNVInt(blank.c_str(), &i));
        EXPECT_EQ(i, 7);
        EXPECT_TRUE(roadNVIsNumber(blank.c_str()));
        EXPECT_FALSE(roadNVIsNumber(("$" + name + "=x").c_str()));
        char *slot = roadStrDup(named.c_str(), nullptr);
        x = 0;
        // The call splits the text: the number goes to x and the slot is left with the bare name,
        // so "$w=2.5" gives 2.5 and "w". x was set back to 0 first, as it still held 2.5 from
        // above.
        ASSERT_EQ(getDbl(&slot, &x), 0);
        EXPECT_EQ(x, 2.5);
        EXPECT_EQ(str(slot), name);
        free(slot);
    }
    tRoadTokens none;
    EXPECT_FALSE(none.read(inf, "Missing"));
    // A failed read leaves the list empty, so a loop up to n() does nothing.
    EXPECT_EQ(none.n(), 0);
    InfoDelete(inf);

    // Texts as the writer makes them read back through the token reader to text and name, and
    // the token after them stays in place.
    for (const char *text : {"x", "a b", "a\"b", "a;b", "tab\there", "C:\\My Files\\x.png", "C:\\x",
                             "say \"hi\" now", "end\\", "=x", "\"q\" C:\\"}) {
        // Each text once without a name and once as the value of a name, because the two are
        // written in different forms.
        for (const char *name : {(const char *)nullptr, "n"}) {
            if (!name && text[0] == '"') continue; // unnamed, it is a quoted value
            SCOPED_TRACE(std::string(text) + (name ? " named" : ""));
            char *nv = nullptr;
            ASSERT_EQ(roadConcatNV(ROAD_NV_FILE, name, &text, ROAD_NV_STR, &nv), 0);
            // The 42 is a guard: if a closing quote were missed, as a text ending in a backslash
            // might cause, the reader would run into it and the number would no longer be found.
            std::string line = std::string(nv) + " 42";
            free(nv);
            cur = line.data();
            ASSERT_EQ(roadReadStrVal(&t, &cur), 0);
            char *back = nullptr;
            // Takes the token apart: the text goes to back, and the name, or null where there is
            // none, stays in t.
            ASSERT_EQ(getStr(&t, &back), 0);
            EXPECT_EQ(str(t), name ? name : "(null)");
            EXPECT_EQ(str(back), text);
            free(back);
            free(t);
            int v = 0;
            EXPECT_EQ(roadReadIntVal(&v, &cur), 0);
            EXPECT_EQ(v, 42);
        }
    }
}

TEST_F(RoadFileTest, WritersFormatter)
{
    struct tCase {
        std::string Got, Expected;
    };
    // Takes over the text the formatter allocated and frees it; a null result, the sign of a
    // refused format, becomes "(null)".
    auto f = [](char *s) {
        std::string r = s ? s : "(null)";
        free(s);
        return r;
    };
    // The conversions are not those of printf: %d takes a double and gives 15 decimals, %D gives
    // three, and an int needs %i. An empty text is written as "" among others, where it must keep
    // its place, but as nothing when it stands alone. %S drops surrounding quotes and is refused
    // beside another conversion.
    const tCase cases[] = {
        {f(roadWriteGetFmtStr("%g", 1e-10)), "0"},
        {f(roadWriteGetFmtStr("%g", 0.1)), "0.1"},
        {f(roadWriteGetFmtStr("%g", 1.0 / 3)), "0.333333333333333"},
        {f(roadWriteGetFmtStr("%f", 1.0 / 3)), "0.333333"},
        {f(roadWriteGetFmtStr("%d", 0.5)), "0.500000000000000"},
        {f(roadWriteGetFmtStr("%D", 2.0 / 3)), "0.667"},
        {f(roadWriteGetFmtStr("%i %i", 3, -4)), "3 -4"},
        {f(roadWriteGetFmtStr("%s %s", "", "b")), "\"\" b"},
        {f(roadWriteGetFmtStr("%s %s", nullptr, "b")), "\"\" b"},
        {f(roadWriteGetFmtStr("%s", "")), ""},
        {f(roadWriteGetFmtStr("%S", "\"file name\"")), "file name"},
        {f(roadWriteGetFmtStr("%S %s", "a", "b")), "(null)"},
        {f(roadWriteGetFmtStr("100%% %x")), "100% %x"},
    };
    for (const tCase &c : cases) EXPECT_EQ(c.Got, c.Expected);

    char *buf = nullptr;
    int cap = 0;
    // The flag 1 starts the text anew and 0 appends after a blank. The buffer and its size belong
    // to the caller, grow as needed and are freed with free.
    roadWriteAddFmtStr(&buf, &cap, 1, "%i", 1);
    roadWriteAddFmtStr(&buf, &cap, 0, "%g", 2.5);
    roadWriteAddFmtStr(&buf, &cap, 0, "%s", "x");
    EXPECT_STREQ(buf, "1 2.5 x");
    const std::string big(5000, 'z');
    roadWriteAddFmtStr(&buf, &cap, 1, "%s", big.c_str()); // no value length is limited
    EXPECT_EQ(strlen(buf), big.size());
    free(buf);

    tInfo *inf = InfoNew();
    handles.push_back(inf);
    // An option that is empty or begins with "" writes no key. Without a key name of its own the
    // option goes to "Options" under the prefix.
    writeInfOpt(inf, "Link.0", "\"\" ignored");
    writeInfOpt(inf, "Link.0", "");
    writeInfOpt(inf, "Link.0", "Mode", "fast");
    writeInfOpt(inf, "Link.1", "slow");
    EXPECT_EQ(value(inf, "Link.0.Options"), "(missing)");
    EXPECT_EQ(value(inf, "Link.0.Mode"), "fast");
    EXPECT_EQ(value(inf, "Link.1.Options"), "slow");
    // When prefix or key is empty the dot between them is left out too; otherwise the names would
    // be ".Top" and "K.".
    roadWriteInfoFileStr(inf, "", "Top", "%i", 1);
    roadWriteInfoFileStr(inf, "K", "", "%i", 2);
    EXPECT_EQ(value(inf, "Top"), "1");
    EXPECT_EQ(value(inf, "K"), "2");
}

TEST_F(RoadFileTest, TablesOfTexts)
{
    // The line of blanks in T is no row, and blanks, tabs and ";" all separate cells. In Bad the
    // second row is one cell short of the three asked for.
    tInfo *inf = parse(std::string(Header) + "T:\n\t1 \"a b\" x;y\n\t \n\t2 \"\" p\tq\n"
                                             "Bad:\n\t1 2 3\n\t4 5\n");
    int rows = 0;
    char **t = roadInfoGetTable(inf, "T", 4, &rows);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(rows, 2);
    // The cells lie column by column: column c of row r is at c * rows + r, so "a b" (column 1,
    // row 0) is at 2. An empty cell keeps its two quotes here, where the token reader gives no
    // text.
    const char *expected[] = {"1", "2", "a b", "\"\"", "x", "p", "y", "q"};
    for (int i = 0; i < 8; i++) EXPECT_STREQ(t[i], expected[i]) << i;
    // A null follows the 4 * 2 cells and closes the array.
    EXPECT_EQ(t[8], nullptr);
    roadInfoDeleteTable(t);
    // One short row costs the whole table; there is no partial result.
    EXPECT_EQ(roadInfoGetTable(inf, "Bad", 3, &rows), nullptr);
    EXPECT_EQ(roadInfoGetTable(inf, "Missing", 3, &rows), nullptr);
}

// ---- the reading order ----

TEST_F(RoadFileTest, SectionsWithoutTheirReaderAreSkippedWithOneWarningEach)
{
    // The fixture registers a reader for links; without it the link section is as empty as the
    // others.
    roadFileSectionRegister(ROAD_FSEC_LINKS, nullptr);
    ASSERT_EQ(read(std::string(Header) + "FileIdent = QORRoad 14.0\n"
                                         "Link.0.ID = 1\nLink.1.ID = 2\nJunction.0.ID = 3\n"
                                         "GlobalRL.0 = 0 0 0 100 0 0\nRoute.0.ID = 4\n"
                                         "Visualization.RoadTexture = a.png\n"),
              0);
    const std::vector<tMsg> m = messages(road);
    std::vector<std::string> texts;
    for (const tMsg &x : m) {
        EXPECT_EQ(x.Type, ROAD_MSG_WARNING);
        EXPECT_EQ(x.Code, ROAD_ERR_WARNING);
        texts.push_back(x.Text);
    }
    // One warning for a section however many entries it has: the two links share one. The order is
    // that of the reader's sections, which puts Visualization first although it stands last in the
    // file.
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "Road file section 'Visualization' ignored - not supported (key 'Visualization')",
                  "Road file section 'Link' ignored - not supported (key 'Link')",
                  "Road file section 'Junction' ignored - not supported (key 'Junction')",
                  "Road file section 'GlobalRL' ignored - not supported (key 'GlobalRL')",
                  "Road file section 'Route' ignored - not supported (key 'Route')"}));
    EXPECT_EQ(RoadIsValid(road), 1);
}

TEST_F(RoadFileTest, ListsEndAtTheirFirstMissingEntry)
{
    // Just the first member is set, which reads one entry; the last one, the writer, is not needed
    // for reading.
    const tRoadFileSection con = {readTestConPath, nullptr, nullptr};
    const tRoadFileSection notes = {readTestEntry, nullptr, nullptr};
    roadFileSectionRegister(ROAD_FSEC_CONPATHS, &con);
    roadFileSectionRegister(ROAD_FSEC_NOTES, &notes);
    ConPathResult = -1; // a failing entry is warned about and the list goes on
    ASSERT_EQ(read(std::string(Header) + "FileIdent = QORRoad 14.0\n"
                                         "Link.0.ID = 10\nLink.0 = 0 0 0 1 0 0 0 0 1 1\n"
                                         "Link.2.ID = 12\nLink.2 = 0 0 0 1 0 0 0 0 1 1\n"
                                         "ConPath.0 = 1\nConPath.1 = 2\nConPath.3 = 4\n"
                                         "Note.0.ID = 20\nNote.1.ID = 21\nNote.3.ID = 23\n"),
              0);
    // Each list is counted up from 0 until a number is missing, so ConPath.3 and Note.3 are never
    // asked for. The failing connection paths do not keep the notes from being read.
    EXPECT_EQ(Calls,
              (std::vector<std::string>{"Link Link.0", "ConPath ConPath.0", "ConPath ConPath.1",
                                        "Entry Note.0", "Entry Note.1"}));
    EXPECT_EQ(RoadGetObjectType(road, 10), ROAD_OT_LINK);
    // Link 12 stands in the file as Link.2, behind the gap at 1, and so never enters the road.
    EXPECT_EQ(RoadGetObjectType(road, 12), -1);
    const std::vector<tMsg> m = messages(road);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].Text, "Reading connection path 'ConPath.0' - failed");
    EXPECT_EQ(m[1].Type, ROAD_MSG_WARNING);

    // An entry that reports the end ends an open list.
    Calls.clear();
    ConPathResult = 1;
    tRoadInst *r = RoadNew();
    ASSERT_EQ(RoadReadInf(r, parse(std::string(Header) + "FileIdent = QORRoad 14.0\n"
                                                         "ConPath.0 = 1\nConPath.1 = 2\n")),
              0);
    EXPECT_EQ(Calls, (std::vector<std::string>{"ConPath ConPath.0"}));
    RoadDelete(r);
}

TEST_F(RoadFileTest, AFailingLinkIsSkippedAFailingJunctionEndsTheSections)
{
    const tRoadFileSection junc = {readTestJunction, nullptr, nullptr};
    const tRoadFileSection con = {readTestConPath, nullptr, nullptr};
    const tRoadFileSection routes = {readTestEntry, nullptr, nullptr};
    roadFileSectionRegister(ROAD_FSEC_JUNCTIONS, &junc);
    roadFileSectionRegister(ROAD_FSEC_CONPATHS, &con);
    roadFileSectionRegister(ROAD_FSEC_ROUTES, &routes);
    // The value is deliberately unlike the library's codes: the caller gets ROAD_ERR_JUNCTION and
    // not the number the section reader returned.
    JunctionResult = -42;
    const int rc = read(std::string(Header) + "FileIdent = QORRoad 14.0\n"
                                              "Link.0.ID = 10\nLink.0 = -666 0 0 1 0 0 0 0 1 1\n"
                                              "Link.1.ID = 11\nLink.1 = 0 0 0 1 0 0 0 0 1 1\n"
                                              "Junction.0.ID = 30\nJunction.1.ID = 31\n"
                                              "ConPath.0 = 1\nRoute.0.ID = 40\n");
    EXPECT_EQ(rc, ROAD_ERR_JUNCTION);
    // The refused first link does not stop the second one. After the first junction nothing more
    // is called: neither the second junction nor the connection path nor the route.
    EXPECT_EQ(Calls,
              (std::vector<std::string>{"Link Link.0", "Link Link.1", "Junction Junction.0"}));
    EXPECT_EQ(RoadGetObjectType(road, 11), ROAD_OT_LINK);
    const std::vector<tMsg> m = messages(road);
    std::vector<std::string> errors;
    for (const tMsg &x : m)
        if (x.Type == ROAD_MSG_ERROR) errors.push_back(std::to_string(x.Code) + " " + x.Text);
    EXPECT_EQ(errors, (std::vector<std::string>{"-1 Adding test link - refused",
                                                "-12 Reading link 'Link.0' failed",
                                                "-13 Reading junction 'Junction.0' failed"}));
    EXPECT_EQ(RoadIsValid(road), 1); // the road is still finished
    // The marks of a reading in progress must be gone after a failure too, or the road would go on
    // being treated as half read.
    EXPECT_EQ(road->Mode & (ROAD_MODE_READING | ROAD_MODE_READSECT), 0u);
}

// ---- a road through read, write and read ----

const char RoundTrip[] = "FileIdent = QORRoad 14.0\n"
                         "Description:\n\tstand-in links\n"
                         "Link.0.ID = 7\n"
                         "Link.0 = $x0=10 20 0 100 20 0 $h=0 0 $(mu=0.8) $(rst=Motorway)\n"
                         "Link.0.Tag = main road\n"
                         "Link.0.Width:\n"
                         "\t40 -1 0 0 1 $w=3.5 0 -999 -999\n"
                         "\t41 40 $s1=50 1 1 3.25 0 -999 -999\n"
                         "Link.1.ID = 9\n"
                         "Link.1 = 0 0 0 50 0 0 0 0 - Urban\n";

TEST_F(RoadFileTest, NamedValuesKeepTheirNamesThroughReadWriteRead)
{
    tRoadInst *a = namedRoad();
    InfoSetValueSubstMode(1); // as the program runs (the fixture restores the mode)
    ASSERT_EQ(RoadReadInf(a, parse(std::string(Header) + RoundTrip)), 0);
    // The names reached the reader as written, and the substitution of the parameter library
    // is on again for every later read of the process.
    EXPECT_EQ(InfoGetValueSubstMode(), 1);
    // Compares the values, apart from the names: "$x0=10" must arrive as 10 and "$(mu=0.8)" as
    // 0.8, each in its own member.
    const auto *l0 = static_cast<tSCETestLink *>(sceTestRecord(a, 7));
    ASSERT_NE(l0, nullptr);
    EXPECT_EQ(l0->v[0], 10);
    EXPECT_EQ(l0->v[8], 0.8);
    EXPECT_EQ(l0->SpeedType, ROAD_SPEED_MOTORWAY);
    EXPECT_EQ(static_cast<tSCETestLink *>(sceTestRecord(a, 9))->v[8], 1.0); // "-": the default
    EXPECT_STREQ(RoadGetObjectTag(a, 7), "main road");
    ASSERT_EQ(RoadGetObjectType(a, 41), ROAD_OT_NODE1D);
    // Row "41 40" of the width table: the first number is the node's id, the second that of the
    // node it depends on.
    EXPECT_EQ(sceTestNodeDependsOn(a, 41), 40);
    EXPECT_EQ(static_cast<tSCETestNode *>(sceTestRecord(a, 41))->s, 50);
    EXPECT_EQ(static_cast<tSCETestNode *>(sceTestRecord(a, 40))->Value, 3.5);

    const std::string first = write(a);
    tInfo *back = parse(first);
    InfoSetValueSubstMode(0); // the written values as they stand (the fixture restores it)
    // A number given as $(mu=0.8) is written in the short form $mu=0.8, while the text
    // $(rst=Motorway) keeps its brackets.
    EXPECT_EQ(value(back, "Link.0"), "$x0=10 20 0 100 20 0 $h=0 0 $mu=0.8 $(rst=Motorway)");
    // The "-" is not kept as such: the default it stood for is written out as 1.
    EXPECT_EQ(value(back, "Link.1"), "0 0 0 50 0 0 0 0 1 Urban");
    // Links have the ids 7 and 9 and nodes 40 and 41; nodes count for the highest id as well.
    EXPECT_EQ(value(back, "MaxUsedObjId"), "41");
    const char **width = nullptr;
    ASSERT_EQ(InfoGetTxt(&width, back, "Link.0.Width"), 0);
    EXPECT_STREQ(width[0], "40 -1 0 0 1 $w=3.5 0 -999 -999");
    EXPECT_STREQ(width[1], "41 40 $s1=50 1 1 3.25 0 -999 -999");
    free(width);

    tRoadInst *b = namedRoad();
    ASSERT_EQ(RoadReadInf(b, back), 0);
    for (int id : {7, 9, 40, 41}) {
        const int type = RoadGetObjectType(a, id);
        ASSERT_EQ(RoadGetObjectType(b, id), type) << id;
        const int n = getStructMemberCount(type);
        // The names of an object's members, one pointer for each member and in their order. A null
        // and an empty text both mean no name, so they are compared as equal.
        char **ra = static_cast<char **>(roadGetObjEntry(a, id)->SCE);
        char **rb = static_cast<char **>(roadGetObjEntry(b, id)->SCE);
        for (int i = 0; i < n; i++)
            EXPECT_STREQ(ra[i] ? ra[i] : "", rb[i] ? rb[i] : "") << id << " " << i;
    }
    // Names lost in both roads would also compare as equal, so one of them is checked against its
    // literal: member 8 of the link is the one written as $mu.
    EXPECT_STREQ(static_cast<char **>(roadGetObjEntry(b, 7)->SCE)[8], "mu");
    EXPECT_EQ(first, write(b)); // and written again, the same bytes
    EXPECT_TRUE(messages(a).empty());
    RoadDelete(a);
    RoadDelete(b);
}

TEST_F(RoadFileTest, TheWriterWarnsAboutEveryEntryItLeavesOutAndFails)
{
    tRoadInst *a = namedRoad();
    ASSERT_EQ(RoadReadInf(a, parse(std::string(Header) + RoundTrip +
                                   "Link.2.ID = 12\n"
                                   "Link.2 = 0 0 0 5 0 0 0 0 1 1\n")),
              0);
    SCETestFailGet = {9, 40};
    int rc = 0;
    // Parsed again although the write failed: what could be written must still be a readable file.
    tInfo *out = parse(write(a, nullptr, &rc));
    EXPECT_EQ(rc, -1);
    const std::vector<tMsg> m = messages(a);
    ASSERT_EQ(m.size(), 2u);
    // One node that cannot be read takes the whole width table with it, not just its row, but the
    // link that owns the table is still written. Link 9 is left out as an entry of its own.
    EXPECT_EQ(m[0].Text,
              "Writing road file - entry 'Link.0.Width' left out - the values of Node 1D <ref=40> "
              "could not be read");
    EXPECT_EQ(m[1].Text, "Writing road file - entry 'Link.1' left out - the values of Link <ref=9> "
                         "could not be read");
    EXPECT_EQ(m[1].Code, ROAD_ERR_WARNING);
    EXPECT_EQ(value(out, "Link.1.ID"), "(missing)");
    // The link behind the one left out keeps its number in the file; the entries are not closed
    // up.
    EXPECT_EQ(value(out, "Link.2.ID"), "12"); // the others are written
    SCETestFailGet.clear();
    RoadDelete(a);

    // Objects of a section without its writer are left out too, with one warning.
    roadFileSectionRegister(ROAD_FSEC_LINKS, nullptr);
    tRoadInst *b = namedRoad();
    char *rec[10] = {};
    const char *texts[10] = {"0", "0", "0", "1", "0", "0", "0", "0", "1", "1"};
    // The call takes non-const pointers, hence the cast from the literals.
    for (int i = 0; i < 10; i++) rec[i] = const_cast<char *>(texts[i]);
    ASSERT_GE(RoadAddObjectSCE(b, -1, 0, ROAD_OT_LINK, rec, -1), 0);
    // The same record a second time gives a second object, so the warning has to count two and
    // still appear once.
    ASSERT_GE(RoadAddObjectSCE(b, -1, 0, ROAD_OT_LINK, rec, -1), 0);
    write(b, nullptr, &rc);
    EXPECT_EQ(rc, -1);
    const std::vector<tMsg> mb = messages(b);
    ASSERT_EQ(mb.size(), 1u);
    EXPECT_EQ(mb[0].Text,
              "Writing road file - section 'Link' left out - not supported (2 objects)");
    RoadDelete(b);

    // A file that cannot be written: the library's reason, and failure.
    EXPECT_EQ(RoadWriteFile(road, (dir + "/no/such/dir/x.road").c_str(), nullptr), -1);
    const std::vector<tMsg> mc = messages(road);
    ASSERT_EQ(mc.size(), 1u);
    EXPECT_EQ(mc[0].Type, ROAD_MSG_ERROR);
    // The same road is written to a directory that exists and then read back into itself; the
    // failed attempt before must have left it usable.
    EXPECT_EQ(RoadWriteFile(road, (dir + "/x.road").c_str(), nullptr), 0);
    EXPECT_EQ(RoadReadInfoFile(road, (dir + "/x.road").c_str()), 0);
}

TEST_F(RoadFileTest, NodeTablesLeaveOutTheRowsTheRoadRefuses)
{
    // The second row has "$k", a name without a value, where the other two have 1. Rows are
    // counted from 0, so the message calls it row 1.
    ASSERT_EQ(read(std::string(Header) + "FileIdent = QORRoad 14.0\n"
                                         "Link.0.ID = 1\nLink.0 = 0 0 0 1 0 0 0 0 1 1\n"
                                         "Link.0.Width:\n"
                                         "\t-1 -1 0 0 1 3 0 -999 -999\n"
                                         "\t-1 -1 5 0 $k 3 0 -999 -999\n"
                                         "\t-1 -1 9 0 1 3 0 -999 -999\n"),
              0);
    const std::vector<tMsg> m = messages(road);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].Text, "Adding node - row 1 of table 'Link.0.Width' ignored");
    EXPECT_EQ(m[0].Code, ROAD_ERR_WARNING);
    int nodes = 0, id = 0;
    // The id goes in as the place to start from and comes back as the id that was found, so the
    // loop has to step past it; without the increment it would find the same object again.
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        nodes += e->Type == ROAD_OT_NODE1D;
    // Two of three rows: the refused one does not end the table, and the row after it is still
    // added.
    EXPECT_EQ(nodes, 2);
    // The seven-column form of old tables: no ids, nodes on any free id.
    tInfo *inf = parse(std::string(Header) + "W:\n\t0 0 1 2.5 0 -999 -999\n");
    // Against the nine columns above, the two leading id columns are missing and the row starts
    // with its position.
    ASSERT_EQ(readNode1D_60(road, inf, "W", 1), 0);
    // A table that is not in the file is answered with -1 and not treated as an empty one.
    EXPECT_EQ(readNode1D_60(road, inf, "None", 1), -1);
}

// Only the library's own links have lanes: a user path or a lateral offset on a link of
// another kind is refused (a user path read from the file with a warning by its key), and
// the link stays as it was read.
TEST_F(RoadFileTest, LaneObjectsOnALinkOfAnotherKindAreRefused)
{
    roadFileSectionRegister(ROAD_FSEC_USERPATHS, &saved[ROAD_FSEC_USERPATHS]);
    ASSERT_EQ(read(std::string(Header) + "FileIdent = QORRoad 14.0\n"
                                         "Link.0.ID = 7\nLink.0 = 0 0 0 100 0 0 0 0 1 1\n"
                                         "UserPath.0 = 20 7 1 -1 -1 -1\n"
                                         "UserPath.0.Nodes:\n\t21 7 10 0 0 0\n"),
              0);
    const std::vector<tMsg> m = messages(road);
    ASSERT_FALSE(m.empty());
    // Only the last message is fixed; messages giving the cause may come before it.
    EXPECT_EQ(m.back().Text,
              "Reading user path 'UserPath.0' failed - path refused; the user paths end here");
    // The refused path leaves nothing behind under its id, and the link it was meant for is still
    // in place.
    EXPECT_EQ(RoadGetObjectType(road, 20), -1);
    EXPECT_EQ(RoadGetObjectType(road, 7), ROAD_OT_LINK);
    tRoadLateralOffset off{};
    // Here the road itself is asked, without a file, and answers with a negative code.
    EXPECT_LT(RoadAddLateralOffset(road, 7, &off), 0);
    EXPECT_EQ(RoadIsValid(road), 1);
}

} // namespace
