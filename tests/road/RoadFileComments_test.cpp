// The road file's values that its reader splits into fields itself, as the parameter reader takes
// a line: "#" ends the value (a comment), "#<...>" within it is dropped, a "#" in a quoted text is
// text; words behind a value's last field are warned of by key; an id with a fraction is no id.
// One table of lines for the readers of links, lanes, sections, nodes, junctions and road-wide
// keys, each read and written again.
#include "infofile/Info.h"
#include "road/core/RoadMarkerType.h"
#include "road/file/RoadFile.h"
#include "tests/road/RoadFileText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A straight link of one lane; each (key, value) replaces the key's line or is added.
std::string straight(const std::vector<std::pair<std::string, std::string>> &lines)
{
    std::vector<std::pair<std::string, std::string>> keys = {
        {"FileIdent", "QORRoad 14.0"},
        {"Country", "DEU"},
        {"Link.0.ID", "0"},
        {"Link.0.Node0", "0 0 0 0"},
        {"Link.0.RL.ID", "1"},
        {"Link.0.Seg.0.ID", "2"},
        {"Link.0.Seg.0.Type", "Straight"},
        {"Link.0.Seg.0.Param", "100 0 0 0 0 0 0 0"},
        {"Link.0.LaneSection.0.ID", "3"},
        {"Link.0.LaneSection.0.Start", "0"},
        {"Link.0.LaneSection.0.LaneR.0", "1 3.5 3.5 0 0 0 0"},
    };
    for (const auto &l : lines) {
        bool found = false;
        for (auto &k : keys)
            if (k.first == l.first) k.second = l.second, found = true;
        if (!found) keys.push_back(l);
    }
    std::string text = RoadFileHeader;
    for (const auto &k : keys)
        text += k.first + (k.second.find('\n') == 0 ? ":" : " = ") + k.second + "\n";
    return text;
}

// The value of key as the writer wrote it into text; "(none)" when it wrote no such key.
std::string writtenValue(const std::string &text, const std::string &key)
{
    const std::string start = "\n" + key + " = ";
    const size_t p = text.find(start);
    if (p == std::string::npos) return "(none)";
    const size_t b = p + start.size();
    std::string v = text.substr(b, text.find('\n', b) - b);
    if (!v.empty() && v.back() == '\r') v.pop_back();
    return v;
}

// A junction of two arms on the ends of two links (the arms' lines, main arms and the junction's
// type as given).
std::string junction(const std::string &mainArms, const std::string &arm0, const std::string &type = "Direct")
{
    return "Link.1.ID = 100\nLink.1.Node0 = 100 0 0 0\nLink.1.Node1 = 200 0 0 0\n"
           "Link.1.Seg.0.Type = Straight\nLink.1.Seg.0.Param = 100 0 0 0 0 0 0 0\n"
           "Link.1.LaneSection.0.Start = 0\nLink.1.LaneSection.0.LaneL.0 = 1 3 3 0 0 0 0\n"
           "Junction.0.ID = 200\nJunction.0.Type = " + type + "\nJunction.0.Knot = 100 0\n"
           "Junction.0.HMSimple = 0 0 -999 0 -999 0 -999\nJunction.0.MainArms = " +
           mainArms + "\nJunction.0.Arm.0 = " + arm0 + "\nJunction.0.Arm.1 = 0 0 4 100 0\n";
}

TEST(RoadFileComments, EachReaderTakesAValueWithoutItsCommentAndWarnsOfWordsBehindItsFields)
{
    const char *const Lane = "Link.0.LaneSection.0.LaneR.0";
    struct tCase {
        const char *What;
        std::vector<std::pair<std::string, std::string>> Lines;
        std::string Key;     // whose value the writer writes back
        std::string Written; // as written ("(none)": not written)
        std::string Message; // the one message of the road (a part of it), "" none
    } cases[] = {
        // A comment ends the value: no field is read from it.
        // (attributes not given are the lane's 0)
        {"a lane's comment", {{Lane, "1 3.5 3.5 0 # no attributes"}}, Lane, "1 3.5 3.5 0 0 0 0",
         ""},
        {"a marker within a lane's value", {{Lane, "1 #<start>3.5 3.5 0 0 0 0"}}, Lane,
         "1 3.5 3.5 0 0 0 0", ""},
        {"a segment's comment", {{"Link.0.Seg.0.Param", "100 0 0 0 0 0 0 0 # a straight"}},
         "Link.0.Seg.0.Param", "100 0 0 0 0 0 0 0", ""},
        {"a section start's comment", {{"Link.0.LaneSection.0.Start", "# at the link's start"}},
         "Link.0.LaneSection.0.Start", "0", ""},
        {"a country's comment", {{"Country", "DEU # Germany"}}, "Country", "DEU", ""},
        // (a keyword's comment was taken for part of the word: an unknown type)
        {"a segment type's comment", {{"Link.0.Seg.0.Type", "Straight # the whole link"}}, "Link.0.Seg.0.Type",
         "Straight", ""},
        {"a junction type's comment",
         {{"Link.0.Node1", "100 0 0 0"}, {"", junction("0 1", "0 0 4 0 1", "Direct # the arms meet")}},
         "Junction.0.Type", "Direct", ""},
        {"a bump type's comment",
         {{"Link.0.Bump.0.Type", "Beam # a beam"}, {"Link.0.Bump.0.Param", "10 0 -1 100 0 0 0 0.1 1 0.5 1 3"}},
         "Lane", "", ""},
        {"a projection method's comment",
         {{"GCSProjection.Method", "FlatEarth # near the origin"}, {"GCSProjection.RefPoint.LLE", "48 9 0"},
          {"GCSProjection.RefPoint.XYZ", "0 0 0"}},
         "GCSProjection.Method", "FlatEarth", ""},
        // Words behind a value's last field are left out with a warning naming the key.
        {"words behind a lane's last field", {{Lane, "1 3.5 3.5 0 0 0 0 x y z"}}, Lane,
         "1 3.5 3.5 0 0 0 0",
         "Words 'x y z' behind the last field are ignored, key 'Link.0.LaneSection.0.LaneR.0'"},
        {"words behind a section's start", {{"Link.0.LaneSection.0.Start", "0 5"}},
         "Link.0.LaneSection.0.Start", "0",
         "Words '5' behind the last field are ignored, key 'Link.0.LaneSection.0.Start'"},
        {"words behind a node", {{"Link.0.Node0", "0 0 0 0 9"}}, "Link.0.Node0", "0 0 0 0",
         "Words '9' behind the last field are ignored, key 'Link.0.Node0'"},
        {"words behind the reference points", {{std::string(Lane) + ".ARP", "10 11 12 13 14 15 16"},
                                                {"MaxUsedObjId", "20"}},
         std::string(Lane) + ".ARP", "10 11 12 13 14 15",
         "Words '16' behind the last field are ignored, key 'Link.0.LaneSection.0.LaneR.0.ARP'"},
        {"words behind an object's id", {{"Link.0.ID", "0 the straight # link"}}, "Link.0.ID", "0",
         "Words 'the straight' behind the last field are ignored, key 'Link.0.ID'"},
        {"words behind an object's two ids", {{"Link.0.ID", "0 7 x"}, {"MaxUsedObjId", "20"}}, "Link.0.ID",
         "0", "Words 'x' behind the last field are ignored, key 'Link.0.ID'"},
        {"words behind a flag word", {{"Link.0.Flags", "0 7"}}, "Link.0.Flags", "(none)",
         "Words '7' behind the last field are ignored, key 'Link.0.Flags'"},
        {"words behind a global line's flags", {{"GlobalRL.0", "0 0 0 100 0 0 0 9"}},
         "GlobalRL.0", "0 0 0 100 0 0 0",
         "Words '9' behind the last field are ignored, key 'GlobalRL.0'"},
        {"words behind a country's fallback", {{"Country", "DEU AUT CHE"}}, "Country", "DEU AUT",
         "Words 'CHE' behind the last field are ignored, key 'Country'"},
        {"words behind a bump's parameters",
         {{"Link.0.Bump.0.Type", "Beam"},
          {"Link.0.Bump.0.Param", "10 0 -1 10 0 0 0 0.1 1 0.5 1 3 4 # a beam"}},
         "Link.0.Bump.0.Param", "(none)",
         "Words '4' behind the last field are ignored, key 'Link.0.Bump.0.Param'"},
        // A flag word is the link's, kept and written back (the link had none: the road refused
        // to set it).
        {"a link's flag word", {{"Link.0.Flags", "0x5 # two bits"}}, "Link.0.Flags", "5", ""},
        {"a link's flag word of every bit", {{"Link.0.Flags", "-1"}}, "Link.0.Flags", "-1", ""},
        // A flag word with a fraction or a tail names no flags: refused as no whole number.
        {"a link's flag word with a fraction", {{"Link.0.Flags", "1.5"}}, "Lane", "",
         "Reading link 'Link.0' failed - '1.5' is no whole number (key 'Link.0.Flags')"},
        {"a link's flag word with a tail", {{"Link.0.Flags", "1x # the ring"}}, "Lane", "",
         "Reading link 'Link.0' failed - '1x' is no whole number (key 'Link.0.Flags')"},
        {"a global line's flag word with a fraction", {{"GlobalRL.0", "0 0 0 100 0 0 2.5"}}, "Lane", "",
         "Key 'GlobalRL.0' - '2.5' is no whole number (a flag word): the line is left out"},
        // An id or index with a fraction names no object: refused as no whole number.
        {"a node id with a fraction",
         {{std::string(Lane) + ".Width", "\n\t3.7 -1 50 0 1 3.5 0 -999 -999"}}, Lane,
         "1 3.5 3.5 0 0 0 0",
         "Value '3.7' of row 1 is no whole number (an object id), key "
         "'Link.0.LaneSection.0.LaneR.0.Width'"},
        {"main arms with a fraction",
         {{"Link.0.Node1", "100 0 0 0"}, {"", junction("0.5 1", "0 0 4 0 1")}}, "Lane", "",
         "Reading junction 'Junction.0' failed - '0.5' is no whole number (key "
         "'Junction.0.MainArms')"},
        {"a junction line's reference object with a fraction",
         {{"Link.0.Node1", "100 0 0 0"},
          {"", junction("0 1", "0 0 4 0 1") + "Junction.0.RL.0 = 0 0 0 0 10 0 0 0 0 0.5 -1\n"}},
         "Lane", "",
         "Key 'Junction.0.RL.0' - '0.5' is no object id (a whole number): the line is left out"},
        {"a junction line's reference object with a tail",
         {{"Link.0.Node1", "100 0 0 0"},
          {"", junction("0 1", "0 0 4 0 1") + "Junction.0.RL.0 = 0 0 0 0 10 0 0 0\n"
                                              "Junction.0.RL.0.RefObject = -1 3x\n"}},
         "Lane", "",
         "Key 'Junction.0.RL.0.RefObject' - '3x' is no object id (a whole number): the line is left "
         "out"},
        {"an arm's link id with a fraction",
         {{"Link.0.Node1", "100 0 0 0"}, {"", junction("0 1", "0 0 4 0.5 1")}}, "Lane", "",
         "Reading junction arm 'Junction.0.Arm.0' failed - '0.5' is no whole number"},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<std::pair<std::string, std::string>> lines;
        std::string extra;
        for (const auto &l : c.Lines) {
            if (l.first.empty())
                extra += l.second;
            else
                lines.push_back(l);
        }
        int rc = 0;
        tRoadInst *r = readText(straight(lines) + extra, &rc);
        const std::vector<std::string> said = messageList(r);
        if (c.Message.empty()) {
            EXPECT_EQ(rc, 0) << allMessages(r);
            EXPECT_EQ(said, std::vector<std::string>{});
        } else {
            bool found = false;
            for (const std::string &m : said) found = found || m.find(c.Message) != std::string::npos;
            EXPECT_TRUE(found) << allMessages(r);
        }
        if (c.Key != "Lane") {
            EXPECT_EQ(writtenValue(writeText(r), c.Key), c.Written);
        }
        RoadDelete(r);
    }
}

// Two links of 50 m along x, ending 10 m either side of the origin, joined by an Area junction
// there whose height-map keys are given.
std::string areaJunction(const std::string &heightMap)
{
    std::string text = RoadFileHeader;
    for (int l = 0; l < 2; l++) {
        const std::string L = "Link." + std::to_string(l);
        text += L + ".ID = " + std::to_string(10 * l) + "\n" + L + ".Node0 = " + (l ? "10" : "-60") +
                " 0 0 0\n" + L + ".RL.ID = " + std::to_string(10 * l + 1) + "\n" + L +
                ".Seg.0.Type = Straight\n" + L + ".Seg.0.Param = 50 0 0 0 0 0 0 0\n" + L +
                ".LaneSection.0.Start = 0\n" + L + ".LaneSection.0.LaneL.0 = 1 3.5 3.5 0 0 0 0\n" + L +
                ".LaneSection.0.LaneR.0 = 1 3.5 3.5 0 0 0 0\n";
    }
    return text + "Junction.0.ID = 30\nJunction.0.Type = Area\nJunction.0.Knot = 0 0\n" + heightMap +
           "Junction.0.MainArms = 0 1\nJunction.0.Arm.0 = 0 0 0 0 1\nJunction.0.Arm.1 = 0 0 0 10 0\n"
           "MaxUsedObjId = 40\n";
}

// The straight link held in a test run ("Road." before each key), with the test run's road keys
// (below "Road.") given.
std::string testRunRoad(const std::vector<std::pair<std::string, std::string>> &keys)
{
    std::string text = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n"
                       "FileIdent = Vantorix-TestRun 14\nRoad.FileIdent = QORRoad 14.0\n";
    const std::string road = straight({});
    for (size_t p = road.find('\n') + 1; p < road.size();) {
        const size_t e = road.find('\n', p);
        if (road.compare(p, 10, "FileIdent ") != 0) text += "Road." + road.substr(p, e - p + 1);
        p = e + 1;
    }
    for (const auto &k : keys) text += "Road." + k.first + " = " + k.second + "\n";
    return text;
}

// A keyword value (one of a fixed set of names, or a name the file declares) is the word without
// its comment, and the writer writes back the word it read, so that the file written reads back
// to itself: an Area junction's height-map type (written back as Unknown, its simple height map
// lost), the unit of the speeds by type (m/s), a fallback country, a marker's type (a user-defined
// type of that text) and one with a '#' in quotes, as the writer quotes it (the file's text of it
// below), a test run's projection method (none).
TEST(RoadFileComments, AKeywordValueIsTheWordWithoutItsCommentAndIsWrittenBackAsRead)
{
    const struct {
        const char *What;
        std::string Text;
        std::vector<std::pair<std::string, std::string>> Written; // keys and their written values
    } cases[] = {
        {"a height-map type",
         areaJunction("Junction.0.HMType = Simple # a flat area\n"
                      "Junction.0.HMSimple = 0 2.5 -999 0 -999 0 -999\n"),
         {{"Junction.0.HMType", "Simple"}, {"Junction.0.HMSimple", "0 2.5 -999 0 -999 0 -999"}}},
        {"the unit of the speeds by type", straight({{"RST.Unit", "kmh # per hour"}}), {{"RST.Unit", "kmh"}}},
        {"a fallback country", straight({{"CountryFB", "AUT # Austria"}}), {{"Country", "DEU AUT"}}},
        {"a marker's type",
         straight({{"Link.0.Marker.0.Type", "DrvSpeed # slow down"}, {"Link.0.Marker.0.Param", "5 0 1 50 kmh"}}),
         {{"RL.1.Marker.0.Type", "DrvSpeed"}}},
        {"a test run's projection method",
         testRunRoad({{"Lane", "right"}, {"GCS.RefPos_0", "0 0 0"}, {"GCS.RefPos_GCS", "48 9 0"},
                      {"GCS.Projection", "FlatEarth # near the origin"}}),
         {{"GCSProjection.Method", "FlatEarth"}}},
        {"a user-defined marker type with a '#'",
         straight({{"RMT.0", R"("\"Gate#1\" dS")"},
                   {"Link.0.Marker.0.Type", R"("\"Gate#1\"")"},
                   {"Link.0.Marker.0.Param", "5 0 1 1 2 north"}}),
         {{"RL.1.Marker.0.Type", R"("\"Gate#1\"")"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.What);
        int rc = 0;
        tRoadInst *r = readText(c.Text, &rc);
        EXPECT_EQ(rc, 0) << allMessages(r);
        EXPECT_EQ(messageList(r), std::vector<std::string>{});
        const std::string a = writeText(r);
        for (const auto &[key, value] : c.Written) EXPECT_EQ(writtenValue(a, key), value) << key;
        tRoadInst *back = readText(a, &rc);
        EXPECT_EQ(messageList(back), std::vector<std::string>{});
        EXPECT_EQ(writeText(back), a);
        RoadDelete(back);
        RoadDelete(r);
    }
}

// A text with a '#' in a value the reader splits is written in quotes and reads back as it was:
// a marker type's name keeps its '#' through write, read, write.
TEST(RoadFileComments, ATextWithAHashReadsBackAsItWasWritten)
{
    int rc = 0;
    tRoadInst *r = readText(straight({}), &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    ASSERT_GE(RoadAddMarkerType(r, "Lane#1", "d"), 0) << allMessages(r);
    const std::string a = writeText(r);
    tRoadInst *r2 = readText(a, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r2);
    EXPECT_EQ(messageList(r2), std::vector<std::string>{});
    ASSERT_EQ(r2->nMarkerTypes, r->nMarkerTypes);
    EXPECT_STREQ(r2->MarkerTypes[r2->nMarkerTypes - 1].Name, "Lane#1");
    EXPECT_EQ(writeText(r2), a);
    RoadDelete(r2);
    RoadDelete(r);
}

} // namespace
