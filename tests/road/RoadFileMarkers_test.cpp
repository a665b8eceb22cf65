// Markers in road files: a straight link whose reference line carries a marker of every kind,
// given as the file's keys, reads to the markers they say (positions and parameters worked out
// by hand), writes and reads back to the same markers and the same bytes; and the reader's
// cases of one marker each: the layouts of the file versions, the list's end, ids, the
// completions, and the markers it refuses, each with its warning and without losing the next.
#include "road/core/RoadMarkerType.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"
#include "road/objects/RoadBump.h"
#include "road/objects/RoadMarker.h"
#include "tests/common/Rows_TestUtil.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RoadFileMarkersTest : public RoadJuncTest {
  protected:
    int lk = -1, rl = -1;
    // A straight link of 200 m along x from the origin, one lane each way.
    void build()
    {
        lk = link(0, 0, 200, 0);
        for (const tRoadLaneSectionPriv *p = roadLinkOf(road, lk)->lt->first; p; p = p->next)
            for (int side = 0; side < 2; side++)
                roadLaneSectionEnsureOuterLaneIsRoadSide(road, p->objId, side);
        ASSERT_EQ(update(), 0) << lastMsg();
        rl = roadLinkGetRefLineId(roadLinkOf(road, lk));
        ASSERT_GE(rl, 0);
    }
    // The link's file with the marker keys below its reference line ("@" in each key stands for
    // "RL.<id>"), under the file version given (major.minor).
    std::string fileWith(const std::vector<std::string> &keys, const char *version = nullptr)
    {
        std::string text = writeText(road);
        if (version) {
            const size_t at = text.find("FileIdent = QORRoad ");
            const size_t end = text.find('\n', at);
            text.replace(at, end - at, std::string("FileIdent = QORRoad ") + version);
        }
        // Room for the ids the cases ask for.
        const size_t most = text.find("MaxUsedObjId = ");
        if (most != std::string::npos)
            text.replace(most, text.find('\n', most) - most, "MaxUsedObjId = 1000");
        const std::string prefix = "RL." + std::to_string(rl);
        for (std::string k : keys) {
            const size_t at = k.find('@');
            if (at != std::string::npos) k.replace(at, 1, prefix);
            text += k + "\n";
        }
        return text;
    }
    // The markers on the read road's reference line, in s order.
    static std::vector<tRoadMarkerInfo> markersOf(tRoadInst *r, int rlId) { return markersOfLine(r, rlId); }
};

template <class T>
T param(const tRoadMarkerInfo &m, int offset)
{
    return markerParam<T>(m, offset);
}

const std::vector<std::string> EveryKind = {
    "@.Marker.0.Type = DrvSpeed",
    "@.Marker.0.Param = 20 0 1 $vmax=50 kmh",
    "@.Marker.0.Tag = limit",
    "@.Marker.0.Options = lane=1 mode=fast",
    "@.Marker.1.Type = DrvStop",
    "@.Marker.1.Param = 180 0 1 -1 2 0.5",
    "@.Marker.2.Type = DrvPylon",
    "@.Marker.2.Param = 60 0 2.5 100 1 0.3",
    "@.Marker.3.Type = EnvWind",
    "@.Marker.3.Param = 80 0 1 10 90 ms",
    "@.Marker.4.Type = DrivManTrigger",
    "@.Marker.4.Param = 90 0 1 3 7",
    "@.Marker.5.Type = DrivManCmd",
    "@.Marker.5.Param = 100 0 1 \"Log Lap started\"",
    "@.Marker.6.Type = DrivManJump",
    "@.Marker.6.Param = 110 0 -1 Lap2",
    "@.Marker.7.Type = Gate",
    "@.Marker.7.Param = 120 0 1 1 3.5 \"north gate\" $w=2",
    "RMT.0 = Gate dSd",
    "@.Marker.8.Type = EnvWind",
    "@.Marker.8.Param = 180 0 1 0 0 ms",
};

// What each marker of EveryKind says, checked on a road read from it or from its round trip.
void expectEveryKind(tRoadInst *r, int rlId, const std::vector<tRoadMarkerInfo> &m)
{
    ASSERT_EQ(m.size(), 9u);
    const int Gate = RoadGetMarkerType(r, "Gate");
    ASSERT_GE(Gate, ROAD_MARKER_nBUILTIN);
    const struct {
        double s;
        int typeIndex, dir;
    } want[] = {{20, ROAD_MARKER_DRVSPEED, 1},        {60, ROAD_MARKER_DRVPYLON, 1},
                {80, ROAD_MARKER_ENVWIND, 1},         {90, ROAD_MARKER_DRIVMANTRIGGER, 1},
                {100, ROAD_MARKER_DRIVMANCMD, 1},     {110, ROAD_MARKER_DRIVMANJUMP, -1},
                {120, Gate, 1},                       {180, ROAD_MARKER_DRVSTOP, 1},
                {180, ROAD_MARKER_ENVWIND, 1}};
    for (size_t i = 0; i < m.size(); i++) {
        SCOPED_TRACE(i);
        // On a straight along x from the origin a marker at s lies at x = s.
        EXPECT_NEAR(m[i].s, want[i].s, 1e-9);
        EXPECT_NEAR(m[i].x, want[i].s, 1e-9);
        EXPECT_EQ(m[i].typeIndex, want[i].typeIndex);
        EXPECT_EQ(m[i].dirValidity, want[i].dir);
        ASSERT_NE(m[i].params, nullptr);
    }
    // 50 km/h is 50 / 3.6 m/s; the wind 10 m/s from 90 degrees, pi/2 rad.
    EXPECT_NEAR(param<double>(m[0], 0), 50 / 3.6, 1e-12);
    EXPECT_EQ(m[0].active, 1);
    EXPECT_NEAR(m[1].t, 2.5, 1e-9); // the pylon beside the reference line
    EXPECT_NEAR(m[1].y, 2.5, 1e-9);
    EXPECT_EQ(param<double>(m[1], 0), 0.3);
    EXPECT_NEAR(param<double>(m[2], 0), 10, 1e-12);
    EXPECT_NEAR(param<double>(m[2], 8), M_PI / 2, 1e-12);
    // The trigger's integers in the order of its type's "ii" block: flags 3, id 7.
    EXPECT_EQ(param<int>(m[3], 0), 3);
    EXPECT_EQ(param<int>(m[3], 4), 7);
    EXPECT_STREQ(param<const char *>(m[4], 0), "Log Lap started");
    EXPECT_STREQ(param<const char *>(m[5], 0), "Lap2");
    const tRoadMarkerTypeInfo *g = RoadGetMarkerTypeInfoByType(r, Gate);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->Format, "dSd");
    EXPECT_EQ(param<double>(m[6], g->Desc[0].Offset), 3.5);
    EXPECT_STREQ(param<const char *>(m[6], g->Desc[1].Offset), "north gate");
    EXPECT_EQ(param<double>(m[6], g->Desc[2].Offset), 2);
    const auto stop = param<tRoadMarkerStopParams>(m[7], 0);
    EXPECT_EQ(stop.stopKind, 2);
    EXPECT_EQ(stop.ctrlObjId, -1);
    EXPECT_EQ(stop.value, 0.5);
    EXPECT_EQ(m[8].active, 0); // a wind of 0 ends the wind
    EXPECT_STREQ(RoadGetObjectTag(r, m[0].objId), "limit");
    (void)rlId;
}

// In named-value mode the names of values travel too: they are written as they were read.
TEST_F(RoadFileMarkersTest, MarkersOfEveryKindReadWriteAndReadBackToTheSameMarkersAndBytes)
{
    build();
    const std::string text = fileWith(EveryKind);
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named values" : "plain");
        int rc = 0;
        tRoadInst *r1 = readText(text, &rc, named);
        ASSERT_EQ(rc, 0) << allMessages(r1);
        EXPECT_EQ(allMessages(r1), "");
        const std::vector<tRoadMarkerInfo> m1 = markersOf(r1, rl);
        ASSERT_NO_FATAL_FAILURE(expectEveryKind(r1, rl, m1));
        const std::string a = writeText(r1, &rc);
        EXPECT_EQ(rc, 0) << allMessages(r1);
        tRoadInst *r2 = readText(a, &rc, named);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(allMessages(r2), "");
        EXPECT_EQ(writeText(r2, &rc), a);
        // The writer keeps the options, the quoted texts and (named) the names of values.
        EXPECT_NE(a.find(".Marker.0.Options = lane=1 mode=fast"), std::string::npos) << a;
        EXPECT_NE(a.find(".Marker.0.Tag = limit"), std::string::npos) << a;
        EXPECT_NE(a.find(" 100 0 1 \"Log Lap started\""), std::string::npos) << a;
        if (named) {
            EXPECT_NE(a.find(".Param = 20 0 1 $vmax=50 kmh"), std::string::npos) << a;
            EXPECT_NE(a.find(".Param = 120 0 1 1 3.5 \"north gate\" $w=2"),
                      std::string::npos)
                << a;
        }
        const std::vector<tRoadMarkerInfo> m2 = markersOf(r2, rl);
        ASSERT_NO_FATAL_FAILURE(expectEveryKind(r2, rl, m2));
        for (size_t i = 0; i < m2.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(m2[i].objId, m1[i].objId); // the ids travel with the markers
            EXPECT_EQ(m2[i].y, m1[i].y);
            EXPECT_EQ(m2[i].z, m1[i].z);
            EXPECT_EQ(m2[i].latRef, m1[i].latRef);
            EXPECT_EQ(m2[i].active, m1[i].active);
        }
        RoadDelete(r1);
        RoadDelete(r2);
    }
}

// Markers given below the link and its segment (as files of other writers hold them) are read
// onto the link's reference line, the segment's measured along it; the writer puts them below
// the line, the segment's as depending on it.
TEST_F(RoadFileMarkersTest, MarkersBelowALinkAndItsSegmentAreReadOntoItsLine)
{
    build();
    std::string text = fileWith({});
    text += "Link.0.Marker.0.Type = DrvPylon\nLink.0.Marker.0.Param = 30 0 0 0 1 0\n"
            "Link.0.Seg.0.Marker.0.Type = DrivManCmd\n"
            "Link.0.Seg.0.Marker.0.Param = 40 0 1 LogMsg\n";
    int rc = 0;
    tRoadInst *r = readText(text, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    EXPECT_EQ(allMessages(r), "");
    const std::vector<tRoadMarkerInfo> m = markersOf(r, rl);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].s, 30);
    EXPECT_EQ(m[1].s, 40);
    EXPECT_STREQ(param<const char *>(m[1], 0), "LogMsg");
    const std::string a = writeText(r, &rc);
    EXPECT_EQ(rc, 0);
    const int seg = RoadObjectGetDependsOn(r, m[1].objId);
    EXPECT_EQ(RoadGetObjectType(r, seg), ROAD_OT_SEGMENT);
    const std::string K = "RL." + std::to_string(rl) + ".Marker.1.";
    EXPECT_NE(a.find(K + "ID = " + std::to_string(m[1].objId) + " " + std::to_string(seg)),
              std::string::npos)
        << a;
    EXPECT_NE(a.find(K + "Param = 40 0 1 LogMsg"), std::string::npos) << a;
    RoadDelete(r);
}

// Texts that the reader would not take as they stand (an empty one, a lone "-", one with
// blanks and quotes) are written so that they read back as they were.
TEST_F(RoadFileMarkersTest, TextsOfEveryFormReadBackAsTheyWere)
{
    build();
    const char *texts[] = {"", "-", "a \"quoted\" b;c"};
    for (int i = 0; i < 3; i++) {
        tRoadMarker jump{};
        jump.DrivManCmd = tRoadMarkerDrivManCmd{10.0 + i, RLR_Node0, 1, const_cast<char *>(texts[i]), nullptr};
        ASSERT_GE(RoadAddMarker(road, rl, 421, &jump), 0) << lastMsg();
    }
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    int rc = 0;
    const std::string a = writeText(road, &rc);
    ASSERT_EQ(rc, 0) << lastMsg();
    // On the line, measured along it.
    EXPECT_NE(a.find("Marker.0.ID = " + std::to_string(markersOf(road, rl)[0].objId) + " " +
                     std::to_string(rl) + "\r"),
              std::string::npos)
        << a;
    tRoadInst *r = readText(a, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    EXPECT_EQ(allMessages(r), "");
    const std::vector<tRoadMarkerInfo> m = markersOf(r, rl);
    ASSERT_EQ(m.size(), 3u) << a;
    for (int i = 0; i < 3; i++) EXPECT_STREQ(param<const char *>(m[i], 0), texts[i]) << a;
    EXPECT_EQ(writeText(r, &rc), a);
    RoadDelete(r);
}

// In named-value form a marker's options text, which its public record has no field for, is
// kept whole with the marker and handed back; a user marker's values come back from its block,
// under the names they came with.
TEST_F(RoadFileMarkersTest, NamedValueRecordsKeepTheOptionsAndTheNamesOfUserValues)
{
    build();
    RoadSetMode(road, 1);
    RoadInitSCE(road);
    const auto record = [](int type, std::vector<const char *> slots) {
        tRoadObjectSCE rec = nullptr;
        EXPECT_EQ(roadMemCallocSCE(type, &rec), 0);
        for (size_t i = 0; i < slots.size(); i++)
            if (slots[i]) rec[i] = strdup(slots[i]);
        return rec;
    };
    const auto release = [](tRoadObjectSCE rec, int type) {
        RoadFreeObjectContentSCE(rec, type);
        free(rec);
    };
    tRoadObjectSCE cmd = record(420, {"30", "0", "1", "Log \"x\"", "a=1 \"b c\" $d"});
    const int c = RoadAddObjectSCE(road, rl, 0, 420, cmd, -1);
    ASSERT_GE(c, 0) << lastMsg();
    tRoadObjectSCE user = record(460, {"50", nullptr, "1.5", "0", nullptr, "100", "1", "1",
                                       "Lamp", "$lux=300 \"warm white\""});
    const int u = RoadAddObjectSCE(road, rl, 0, 460, user, -1);
    ASSERT_GE(u, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    tRoadObjectSCE got = record(420, {});
    ASSERT_EQ(RoadGetObjectSCE(road, c, 420, got, nullptr), 0);
    EXPECT_STREQ(got[3], "Log \"x\"");
    EXPECT_STREQ(got[4], "a=1 \"b c\" $d");
    release(got, 420);
    // A new record replaces the options with its own.
    tRoadObjectSCE set = record(420, {"35", "0", "1", "Log \"y\"", "e=2"});
    ASSERT_EQ(RoadSetObjectSCE(road, c, 420, set, -1), 0) << lastMsg();
    got = record(420, {});
    ASSERT_EQ(RoadGetObjectSCE(road, c, 420, got, nullptr), 0);
    EXPECT_STREQ(got[0], "35");
    EXPECT_STREQ(got[4], "e=2");
    release(got, 420);
    got = record(460, {});
    ASSERT_EQ(RoadGetObjectSCE(road, u, 460, got, nullptr), 0);
    EXPECT_STREQ(got[8], "Lamp");
    EXPECT_STREQ(got[9], "$lux=300\n\"warm white\"") << "the editor's form: one value a line";
    release(got, 460);
    tRoadMarkerInfo info{};
    ASSERT_EQ(RoadGetMarkerByMarkerObjId(road, u, &info), 0);
    EXPECT_EQ(param<double>(info, 0), 300);
    EXPECT_STREQ(param<const char *>(info, 8), "warm white");
    release(cmd, 420);
    release(user, 460);
    release(set, 420);
}

// A bump beside the markers is written below the same reference line, after them.
TEST_F(RoadFileMarkersTest, ABumpBesideTheMarkersIsWrittenBelowTheSameLine)
{
    build();
    tRoadMarker speed{};
    speed.DrvSpeed = tRoadMarkerDrvSpeed{50, 50, 0, RLR_Node0, RLR_Node0, 0, 1, 60, const_cast<char *>("kmh"), nullptr};
    ASSERT_GE(RoadAddMarker(road, rl, 400, &speed), 0) << lastMsg();
    tRoadBump beam{};
    beam.Beam = tRoadBumpBeam{100, 0, RLR_Node0, 0, 0, 0.1, 3, 0.5, 1, 0.5, 0, nullptr, 0};
    ASSERT_GE(RoadAddBump(road, rl, 200, &beam), 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    int rc = 0;
    const std::string a = writeText(road, &rc);
    EXPECT_EQ(rc, 0) << lastMsg();
    EXPECT_NE(a.find(".Marker.0.Param = 50 0 1 60 kmh"), std::string::npos) << a;
    const size_t bump = a.find(".Bump.0.Param = 100 0 0 0 0 0 0 0.1 0.5 1 0.5 3");
    ASSERT_NE(bump, std::string::npos) << a;
    EXPECT_GT(bump, a.find(".Marker.0.Param")) << a;
}

// Awkward values of a user marker: each values text as the reader takes it from the file, the
// items it gives (text or number), and the values text the writer puts back (with the names). The file
// written reads back to the same items and writes again to the same bytes (in named-value form,
// which keeps the names).
struct tUserItem {
    const char *text; // nullptr: a number
    double number;
};
struct tUserCase {
    const char *values;
    std::vector<tUserItem> items;
    const char *written;
};

const tUserCase UserCases[] = {
    {"\"Log \\\"Lap\\\" started\"", {{"Log \"Lap\" started", 0}}, "\"Log \\\"Lap\\\" started\""},
    {"Lap\" x", {{"Lap\"", 0}, {"x", 0}}, "\"Lap\\\"\" x"},
    {"\"a\\\\b c\" c\\d", {{"a\\b c", 0}, {"c\\d", 0}}, "\"a\\\\b c\" c\\d"},
    {"\"C:\\dir x\"", {{"C:\\dir x", 0}}, "\"C:\\\\dir x\""},
    {"\"tab\there;semi\"", {{"tab\there;semi", 0}}, "\"tab\there;semi\""},
    {"\"line\nbreak\"", {{"line\nbreak", 0}}, "\"line\nbreak\""},
    {"\"=eq\" \"$x=1\" \"$(y=2)\"", {{"=eq", 0}, {"$x=1", 0}, {"$(y=2)", 0}},
     "\"=eq\" \"$x=1\" \"$(y=2)\""},
    {"$n=\"a)b\" $(m=\"q\\\"q\") $(k=)", {{"a)b", 0}, {"q\"q", 0}, {"", 0}},
     "$(n=\"a)b\") $(m=\"q\\\"q\") $(k=)"},
    {"$q)=x $r)=\"y z\"", {{"x", 0}, {"y z", 0}}, "$q)=x $r)=\"y z\""},
    {"$(a b=1) $(c d=\"x y\")", {{nullptr, 1}, {"x y", 0}}, "$(a b=1) $(c d=x y)"},
    {"1 \"\" 2", {{nullptr, 1}, {"", 0}, {nullptr, 2}}, "1 \"\" 2"},
    {";\"\" 3", {{"", 0}, {nullptr, 3}}, " \"\" 3"},
    {"\"12\" 12", {{"12", 0}, {nullptr, 12}}, "12 12"},
    // Texts without quotes are written as they always were.
    {"3.5 \"north gate\" $w=2 $u=kmh", {{nullptr, 3.5}, {"north gate", 0}, {nullptr, 2}, {"kmh", 0}},
     "3.5 \"north gate\" $w=2 $(u=kmh)"},
};

// A text as the parameter file writes it in a value that begins with no quote: backslashes and
// line breaks escaped.
std::string fileValue(const std::string &v)
{
    std::string out;
    for (const char c : v) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

TEST_F(RoadFileMarkersTest, AwkwardUserValuesWriteAndReadBackToTheSameItems)
{
    build();
    for (size_t c = 0; c < sizeof UserCases / sizeof *UserCases; c++) {
        const tUserCase &uc = UserCases[c];
        SCOPED_TRACE(uc.values);
        const std::string type = "Awkward" + std::to_string(c);
        // The file declares the type with the format its items give, as the writer does.
        std::string format;
        for (const tUserItem &it : uc.items) format += it.text ? 'S' : 'd';
        const std::string text = fileWith({"RMT.0 = " + type + " " + format, "@.Marker.0.Type = " + type,
                                           "@.Marker.0.Param = " + fileValue(std::string("5 0 1 1 ") + uc.values)});
        const auto expectItems = [&](tRoadInst *r) {
            const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByName(r, type.c_str());
            ASSERT_NE(t, nullptr);
            ASSERT_EQ(t->nParams, int(uc.items.size())) << t->Format;
            const std::vector<tRoadMarkerInfo> m = markersOf(r, rl);
            ASSERT_EQ(m.size(), 1u);
            for (size_t i = 0; i < uc.items.size(); i++) {
                SCOPED_TRACE(i);
                const tUserItem &it = uc.items[i];
                const int at = t->Desc[i].Offset;
                if (it.text) {
                    ASSERT_TRUE(t->Desc[i].Kind == 'S' || t->Desc[i].Kind == 's') << t->Format;
                    EXPECT_STREQ(param<const char *>(m[0], at), it.text);
                } else {
                    ASSERT_EQ(t->Desc[i].Kind, 'd') << t->Format;
                    EXPECT_EQ(param<double>(m[0], at), it.number);
                }
            }
        };
        {
            // The names of values are kept in named-value form only.
            const bool named = true;
            int rc = 0;
            tRoadInst *r1 = readText(text, &rc, named);
            ASSERT_EQ(rc, 0) << allMessages(r1);
            EXPECT_EQ(allMessages(r1), "");
            ASSERT_NO_FATAL_FAILURE(expectItems(r1));
            const std::string a = writeText(r1, &rc);
            EXPECT_EQ(rc, 0) << allMessages(r1);
            EXPECT_NE(a.find(".Param = " + fileValue(std::string("5 0 1 1 ") + uc.written) + "\r"),
                      std::string::npos)
                << a;
            tRoadInst *r2 = readText(a, &rc, named);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(allMessages(r2), "");
            ASSERT_NO_FATAL_FAILURE(expectItems(r2));
            EXPECT_EQ(writeText(r2, &rc), a);
            RoadDelete(r1);
            RoadDelete(r2);
        }
    }
}

// The reader's cases, one marker list each, on the link of a file of the version given.
struct tReadCase {
    const char *what;
    const char *version;
    std::vector<std::string> keys;
    int nMarkers;        // on the reference line
    const char *message; // a part of the one message logged ("@" the line's key), "" none
    int code = -2;       // its code
};

void PrintTo(const tReadCase &c, std::ostream *os)
{
    *os << c.what << " (" << c.version << ")";
}

class RoadFileMarkersReadTest : public RoadFileMarkersTest,
                                public ::testing::WithParamInterface<tReadCase> {};

// The frame reads only files of the current version so far: the layouts of the older ones are
// read here by the marker reader itself, handed the version as the frame hands it a file's.
TEST_P(RoadFileMarkersReadTest, ReadsWhatTheLayoutOfItsVersionSays)
{
    const tReadCase &c = GetParam();
    build();
    tRoadInst *r = road;
    std::string text = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n";
    const std::string prefix = "RL." + std::to_string(rl);
    for (std::string k : c.keys) text += k.replace(k.find('@'), 1, prefix) + "\n";
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    ASSERT_EQ(InfoReadMem(&errors, inf, text.c_str(), int(text.size())), 0);
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(c.version, "%d.%d", &major, &minor), 2);
    tRoadFileRd rd{r, inf, "", major, minor, nullptr, 0, 0, 0};
    const unsigned mode = r->Mode;
    const int wasMajor = r->FileVersionMajor, wasMinor = r->FileVersionMinor;
    r->Mode |= ROAD_MODE_READING;
    r->FileVersionMajor = major, r->FileVersionMinor = minor;
    r->nMsg = 0;
    roadReadMarkers(&rd, prefix.c_str(), rl);
    r->Mode = mode;
    r->FileVersionMajor = wasMajor, r->FileVersionMinor = wasMinor;
    InfoDelete(inf);
    EXPECT_EQ(update(), 0) << allMessages(r);
    const std::vector<tRoadMarkerInfo> m = markersOf(r, rl);
    ASSERT_EQ(int(m.size()), c.nMarkers) << allMessages(r);
    tRoadMsgList list{};
    RoadGetMessageList(r, ROAD_MSG_ERROR | ROAD_MSG_WARNING, &list);
    if (*c.message) {
        ASSERT_EQ(list.nMsg, 1) << allMessages(r);
        std::string message = c.message;
        if (message.find('@') != std::string::npos) message.replace(message.find('@'), 1, prefix);
        EXPECT_NE(std::string(list.Msg[0].Text).find(message), std::string::npos)
            << list.Msg[0].Text;
        EXPECT_EQ(list.Msg[0].Code, c.code);
    } else {
        EXPECT_EQ(list.nMsg, 0) << allMessages(r);
    }
    RoadDeleteMessageList(r, &list);
    // What the case is about, on the markers read.
    const std::string what = c.what;
    tRoadMarker rec{};
    if (what == "speed" || what == "speed, extra token") {
        ASSERT_EQ(RoadGetMarker(r, m[0].objId, &rec), 0);
        EXPECT_NEAR(rec.DrvSpeed.speed, 50, 1e-12);
        EXPECT_STREQ(rec.DrvSpeed.unit, "kmh");
        EXPECT_EQ(m[0].s, 10);
        EXPECT_EQ(m[0].dirValidity, 1);
        RoadFreeObjectContent(r, 400, &rec);
    } else if (what == "old speed") {
        ASSERT_EQ(RoadGetMarker(r, m[0].objId, &rec), 0);
        EXPECT_NEAR(rec.DrvSpeed.speed, 30, 1e-12); // back from m/s
        EXPECT_EQ(m[0].dirValidity, -1);
        RoadFreeObjectContent(r, 400, &rec);
    } else if (what == "empty command") {
        EXPECT_STREQ(param<const char *>(m[0], 0), "");
    } else if (what == "stop kind 4 in 11" || what == "stop kind 4 in 12" ||
               what == "old stop") {
        const auto p = param<tRoadMarkerStopParams>(m[0], 0);
        EXPECT_EQ(p.stopKind, what == "stop kind 4 in 12" ? 4 : 0);
        EXPECT_EQ(p.ctrlObjId, -1);
        EXPECT_EQ(p.value, 7);
    } else if (what == "old wind") {
        // Both directions, each with the tag and the wind of 20 km/h from 45 degrees.
        EXPECT_EQ(m[0].dirValidity + m[1].dirValidity, 0);
        for (const tRoadMarkerInfo &w : m) {
            EXPECT_STREQ(RoadGetObjectTag(r, w.objId), "gust");
            EXPECT_NEAR(param<double>(w, 0), 20 / 3.6, 1e-12);
            EXPECT_NEAR(param<double>(w, 8), M_PI / 4, 1e-12);
        }
    } else if (what == "lower case type") {
        EXPECT_EQ(m[0].typeIndex, RoadGetMarkerType(r, "drvspeed"));
        EXPECT_GE(m[0].typeIndex, ROAD_MARKER_nBUILTIN);
        // Without values the type is registered without format.
        EXPECT_STREQ(
            vtxtest::made(RoadGetMarkerTypeInfoByType(r, m[0].typeIndex), "marker type").Format,
            "");
    } else if (what == "user values") {
        const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByType(r, m[0].typeIndex);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->Name, "Beacon");
        EXPECT_STREQ(t->Format, "dS");
        EXPECT_EQ(param<double>(m[0], t->Desc[0].Offset), 3.5);
        EXPECT_STREQ(param<const char *>(m[0], t->Desc[1].Offset), "a b");
        EXPECT_EQ(m[0].active, 1);
    } else if (what == "old user") {
        EXPECT_EQ(m[0].active, 1); // old user markers are always in effect
        EXPECT_NEAR(m[0].t, 1.5, 1e-9);
    } else if (what == "id alone" || what == "id and -1") {
        EXPECT_EQ(m[0].objId, 500);
    } else if (what == "missing param" || what == "list end") {
        EXPECT_EQ(m[0].s, 10);
        EXPECT_EQ(m.back().s, 30);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoadFileMarkersReadTest,
    ::testing::Values(
        tReadCase{"speed",
                  "12.0",
                  {"@.Marker.0.Type = DrvSpeed", "@.Marker.0.Param = 10 0 1 50 kmh"},
                  1,
                  ""},
        tReadCase{"speed, extra token",
                  "12.0",
                  {"@.Marker.0.Type = DrvSpeed", "@.Marker.0.Param = 10 0 1 50 kmh extra"},
                  1,
                  "Words 'extra' behind the last field are ignored, key '@.Marker.0.Param'"},
        tReadCase{"speed in 8.0 is too short",
                  "8.0",
                  {"@.Marker.0.Type = DrvSpeed", "@.Marker.0.Param = 10 0 1 50 kmh"},
                  0,
                  ".Marker.0.Param' - invalid parameters: ignored"},
        tReadCase{"old speed", "8.0",
                  {"@.Marker.0.Type = DrvSpeed",
                   "@.Marker.0.Param = 10 0 10 0 0 0 x -1 30 kmh"},
                  1, ""},
        // Text where a number belongs is refused by its text and key: never the speed 0 (the
        // end of a limit) or an end at s = 0.
        tReadCase{"old speed in words", "8.0",
                  {"@.Marker.0.Type = DrvSpeed",
                   "@.Marker.0.Param = 10 0 10 0 0 0 x -1 fifty kmh"},
                  0, "Value 'fifty' is not a number, key '@.Marker.0.Param'", -1},
        tReadCase{"old end in words", "8.0",
                  {"@.Marker.0.Type = DrvSpeed",
                   "@.Marker.0.Param = 10 0 twenty 0 0 0 x -1 30 kmh"},
                  0, "Value 'twenty' is not a number, key '@.Marker.0.Param'", -1},
        tReadCase{"speed in 8.99 is current", "8.99",
                  {"@.Marker.0.Type = DrvSpeed", "@.Marker.0.Param = 10 0 1 50 kmh"}, 1, ""},
        tReadCase{"command too short", "14.0",
                  {"@.Marker.0.Type = DrivManCmd", "@.Marker.0.Param = 10 0 1"}, 0,
                  "invalid parameters: ignored"},
        tReadCase{"empty command",
                  "14.0",
                  {"@.Marker.0.Type = DrivManCmd", "@.Marker.0.Param = 10 0 1 \"\""},
                  1,
                  ""},
        tReadCase{"a lone dash",
                  "14.0",
                  {"@.Marker.0.Type = DrvPylon", "@.Marker.0.Param = 10 0 - 0 1 0"},
                  0,
                  "invalid parameters: ignored"},
        tReadCase{"empty param",
                  "14.0",
                  {"@.Marker.0.Type = DrvPylon", "@.Marker.0.Param ="},
                  0,
                  "invalid parameters: ignored"},
        tReadCase{"an empty number",
                  "14.0",
                  {"@.Marker.0.Type = DrvSpeed", "@.Marker.0.Param = 10 0 1 \"\" kmh"},
                  0,
                  ".Marker.0.Param' - invalid parameters: ignored"},
        tReadCase{"stop kind 4 in 11",
                  "11.0",
                  {"@.Marker.0.Type = DrvStop", "@.Marker.0.Param = 10 0 1 -1 4 7"},
                  1,
                  ""},
        tReadCase{"stop kind 4 in 12",
                  "12.0",
                  {"@.Marker.0.Type = DrvStop", "@.Marker.0.Param = 10 0 1 -1 4 7"},
                  1,
                  ""},
        tReadCase{"old stop",
                  "8.0",
                  {"@.Marker.0.Type = DrvStop", "@.Marker.0.Param = 10 0 10 0 x 1 7"},
                  1,
                  ""},
        tReadCase{"old wind",
                  "8.0",
                  {"@.Marker.0.Type = Wind", "@.Marker.0.Param = 10 0 50 0 x 0 20 45 kmh",
                   "@.Marker.0.Tag = gust"},
                  2,
                  ""},
        tReadCase{"lower case type",
                  "14.0",
                  {"@.Marker.0.Type = drvspeed", "@.Marker.0.Param = 10 0 1 1"},
                  1,
                  "Reading 'RL.1.Marker.0.Type' - marker type 'drvspeed' is none of the built-in "
                  "ones (names compare exactly, 'DrvSpeed' is one): read as a marker of the "
                  "user-defined type 'drvspeed'"},
        tReadCase{"speed unit the road does not know",
                  "14.0",
                  {"@.Marker.0.Type = DrvSpeed", "@.Marker.0.Param = 10 0 1 50 kph"},
                  1,
                  "Reading 'RL.1.Marker.0.Param' - speed unit 'kph' is none of kmh, mph, ms: the "
                  "speed is read in m/s"},
        tReadCase{"wind speed unit the road does not know",
                  "14.0",
                  {"@.Marker.0.Type = EnvWind", "@.Marker.0.Param = 10 0 1 5 90 knots"},
                  1,
                  "Reading 'RL.1.Marker.0.Param' - speed unit 'knots' is none of kmh, mph, ms: "
                  "the speed is read in m/s"},
        tReadCase{"speed limit below 0",
                  "14.0",
                  {"@.Marker.0.Type = DrvSpeed", "@.Marker.0.Param = 10 0 1 -50 kmh"},
                  1,
                  "Reading 'RL.1.Marker.0.Param' - speed limit -50 kmh is below 0: it ends the "
                  "limit in force, as -1 does"},
        tReadCase{"end of a limit",
                  "14.0",
                  {"@.Marker.0.Type = DrvSpeed", "@.Marker.0.Param = 10 0 1 -1 kmh"},
                  1,
                  ""},
        tReadCase{"a type one letter off a built-in one",
                  "14.0",
                  {"@.Marker.0.Type = DrvSped", "@.Marker.0.Param = 10 0 1 1"},
                  1,
                  "marker type 'DrvSped' is none of the built-in ones (names compare exactly, "
                  "'DrvSpeed' is one)"},
        // A type the file does not declare is read as one of its own, and said so (once).
        tReadCase{"user values",
                  "14.0",
                  {"@.Marker.0.Type = Beacon", "@.Marker.0.Param = 5 0 1 1 3.5 \"a b\""},
                  1,
                  "Reading 'RL.1.Marker.0.Type' - marker type 'Beacon' is none of the built-in "
                  "ones (DrvSpeed, DrvStop, DrvPylon, EnvWind, DrivManTrigger, DrivManCmd, "
                  "DrivManJump, or Pylon, Wind, Trigger) nor declared by a key 'RMT.<n>': read as "
                  "a marker of the user-defined type 'Beacon'"},
        tReadCase{"old user",
                  "8.0",
                  {"@.Marker.0.Type = Beacon", "@.Marker.0.Param = 5 0 5 0 1.5 100 1 2",
                   "@.Marker.1.Type = Beacon", "@.Marker.1.Param = 7 0 7 0 1.5 100 1 3"},
                  2,
                  "marker type 'Beacon' is none of the built-in ones"},
        tReadCase{"id alone",
                  "14.0",
                  {"@.Marker.0.Type = DrvPylon", "@.Marker.0.ID = 500",
                   "@.Marker.0.Param = 10 0 0 0 1 0"},
                  1,
                  ""},
        tReadCase{"id and -1",
                  "14.0",
                  {"@.Marker.0.Type = DrvPylon", "@.Marker.0.ID = 500 -1",
                   "@.Marker.0.Param = 10 0 0 0 1 0"},
                  1,
                  ""},
        tReadCase{
            "id without digits",
            "14.0",
            {"@.Marker.0.Type = DrvPylon", "@.Marker.0.ID = x", "@.Marker.0.Param = 10 0 0 0 1 0"},
            1,
            ""},
        tReadCase{"list end",
                  "14.0",
                  {"@.Marker.0.Type = DrvPylon", "@.Marker.0.Param = 10 0 0 0 1 0",
                   "@.Marker.1.Type = DrvPylon", "@.Marker.1.Param = 30 0 0 0 1 0",
                   "@.Marker.3.Type = DrvPylon", "@.Marker.3.Param = 50 0 0 0 1 0"},
                  2,
                  ""},
        // A marker without parameters is named in a warning; the next one is read.
        tReadCase{"missing param",
                  "14.0",
                  {"@.Marker.0.Type = DrvPylon", "@.Marker.0.Param = 10 0 0 0 1 0",
                   "@.Marker.1.Type = DrvPylon", "@.Marker.2.Type = DrvPylon",
                   "@.Marker.2.Param = 30 0 0 0 1 0"},
                  2,
                  ".Marker.1.Param' - parameters missing: ignored"}),
    [](const ::testing::TestParamInfo<tReadCase> &i) {
        std::string n;
        for (const char *p = i.param.what; *p; p++)
            if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
        return n;
    });

} // namespace
