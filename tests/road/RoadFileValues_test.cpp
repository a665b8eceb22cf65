// Values of a road file the readers take apart themselves, one table each on a small road (a
// straight of 100 m): one number grammar, the program's, for every number of an object line, an
// id or a road-wide key (a number with a tail or a fraction where a whole one belongs is no
// number, never its leading digits; "010" is 8, "40.0" is 40); names of kinds the reader maps
// to a code of no kind, warned by key with what they are taken for; and objects placed outside
// their reference line, which the road puts at the line's end, warned by key with both places.
#include "road/core/RoadGCS.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLink.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadTerrain.h"
#include "tests/road/RoadFileText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const char *const Header = RoadFileHeader;

// The straight of 100 m (reference line 1) with a lane on its right as well.
const std::string StraightLink = std::string(RoadFileStraightLink) +
                                 "Link.0.LaneSection.0.LaneR.0.ID = 12\n"
                                 "Link.0.LaneSection.0.LaneR.0 = 1 3.5 3.5 0 0 0 0\n"
                                 "MaxUsedObjId = 100\n";

// One damage of the road file: the keys put in (or, with from, the text that replaces from in
// the straight), the part of a message the read must give ("" none at all), and a check of
// what was read.
struct tRow {
    const char *what;
    std::string keys;
    const char *says;
    std::function<void(tRoadInst *)> check;
    const char *header = Header;
};

// The read said one thing only (the row's): what the reader takes as written stays unsaid.
void oneMessage(tRoadInst *r)
{
    EXPECT_EQ(messageList(r).size(), 1u) << allMessages(r);
}

void runRows(const std::vector<tRow> &rows)
{
    roadKindsRegisterBuiltIn();
    for (const tRow &row : rows) {
        SCOPED_TRACE(row.what);
        int rc = 0;
        tRoadInst *r = readText(row.header + StraightLink + row.keys, &rc);
        const std::string msgs = allMessages(r);
        if (*row.says)
            EXPECT_NE(msgs.find(row.says), std::string::npos) << msgs;
        else
            EXPECT_EQ(msgs, "");
        if (row.check) row.check(r);
        RoadDelete(r);
    }
}

// A trigger marker's two whole numbers as read, or none when the marker is left out.
std::function<void(tRoadInst *)> trigger(int a, int b)
{
    return [a, b](tRoadInst *r) {
        const std::vector<tRoadMarkerInfo> m = markersOfLine(r, 1);
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(markerParam<int>(m[0], 0), a);
        EXPECT_EQ(markerParam<int>(m[0], 4), b);
    };
}

void noMarker(tRoadInst *r)
{
    EXPECT_TRUE(markersOfLine(r, 1).empty());
}

TEST(RoadFileValues, EveryNumberIsOneOfTheSharedGrammarAsAWhole)
{
    const std::string M = "RL.1.Marker.0.Type = DrivManTrigger\n";
    const std::vector<tRow> rows = {
        {"whole numbers in octal, hexadecimal and without a fraction",
         M + "RL.1.Marker.0.Param = 10 0 1 010 4e1\n", "", trigger(8, 40)},
        {"a whole number with a fraction",
         M + "RL.1.Marker.0.Param = 10 0 1 3.5 7\n",
         "Value '3.5' is not a whole number, key 'RL.1.Marker.0.Param'", noMarker},
        {"an id with a tail",
         M + "RL.1.Marker.0.ID = 12x\nRL.1.Marker.0.Param = 10 0 1 3 7\n",
         "Key 'RL.1.Marker.0.ID' - '12x': '12x' is no object id (a whole number): the object is "
         "left out",
         noMarker},
        // a word is no id, "info" too (not "inf" with a tail): the road hands one out
        {"an id that is a word",
         M + "RL.1.Marker.0.ID = info\nRL.1.Marker.0.Param = 10 0 1 3 7\n", "", trigger(3, 7)},
        {"a second id with a tail",
         M + "RL.1.Marker.0.ID = 12 1.5\nRL.1.Marker.0.Param = 10 0 1 3 7\n",
         "Key 'RL.1.Marker.0.ID' - '12 1.5': '1.5' is no object id", noMarker},
        {"a version with a tail", "", "invalid FileIdent 'QORRoad 14.0abc'",
         [](tRoadInst *r) { EXPECT_EQ(RoadGetLinkCount(r), 0); },
         "#INFOFILE1.1 (UTF-8) - Do not remove this line!\nFileIdent = QORRoad 14.0abc\n"},
        {"a terrain's whole number written with a point", "Terrain.Param = 1 2 3 4 5 40.0\n", "",
         [](tRoadInst *r) {
             const tRoadTerrain *t = roadTerrainGet(r);
             ASSERT_TRUE(t && t->Param);
             EXPECT_EQ(t->Param->auxInt, 40);
         }},
        {"a lane's reference point with a tail",
         "Link.0.LaneSection.0.LaneL.0.ARP = 6 7 8 9 10 11x\n",
         "Reading 'Link.0.LaneSection.0.LaneL.0.ARP' - '11x' is not a whole number: ignored",
         nullptr},
        {"a lane's width kind of text",
         "", "Value 'x' is not a number, key 'Link.0.LaneSection.0.LaneR.0'", nullptr},
    };
    std::vector<tRow> all = rows;
    // The lane's row replaces the straight's own (a later key of the same name wins).
    all.back().keys = "Link.0.LaneSection.0.LaneR.0 = x 3.5 3.5 0 0 0 0\n";
    runRows(all);
}

// A comment after a value, "# ..." to its end or "#<...>" within it, is none of its words, as
// the table reader and every other reader of a list take it: the file ident, the road-wide lists
// of numbers (speeds by road type, box, geographic reference point) read as without it, and
// nothing is said. They were refused ("'#' is not a number", "invalid FileIdent").
TEST(RoadFileValues, ACommentAfterAValueIsNoneOfItsWords)
{
    const std::string G = "GCSProjection.Method = FlatEarth\nGCSProjection.RefPoint.XYZ = 0 0 0\n";
    const std::vector<tRow> rows = {
        {"the file ident", "", "",
         [](tRoadInst *r) { EXPECT_EQ(RoadGetLinkCount(r), 1); },
         "#INFOFILE1.1 (UTF-8) - Do not remove this line!\nFileIdent = QORRoad 14.0 # by hand\n"},
        {"the speeds by road type", "RST = 10 20 #<m/s> 30 40 50 60 70 80 # all of them\n", "",
         [](tRoadInst *r) {
             for (int t = 0; t < 8; t++) EXPECT_EQ(RoadGetSpeedByType(r, t), 10.0 * (t + 1)) << t;
         }},
        {"a box of four numbers", "BBox = -10 110 -5 5 # x and y only\n", "", nullptr},
        {"the reference point", G + "GCSProjection.RefPoint.LLE = 49 #<deg> 8.4 #<deg> 115\n", "",
         [](tRoadInst *r) {
             int method = -1;
             double xyz[3], lle[3];
             ASSERT_EQ(RoadGetGCS(r, &method, xyz, lle), 0);
             EXPECT_EQ(method, ROAD_GCS_FLATEARTH);
             EXPECT_EQ(lle[0], 49.0);
             EXPECT_EQ(lle[1], 8.4);
             EXPECT_EQ(lle[2], 115.0);
         }},
    };
    runRows(rows);
}

TEST(RoadFileValues, NamesOfNoKindAreSaidWithWhatTheyAreTakenFor)
{
    const std::string bridge = "RL.1.RoadBridge.0 = 20 0 40 0 0.5 1 2 10 -10 ";
    const std::vector<tRow> rows = {
        {"a link's speed type", "Link.0.RST = Highway\n",
         "Reading 'Link.0.RST' - speed type 'Highway' is none of Urban, Countryroad, Motorway, "
         "Roundabout, Ramp, Dirttrack, User: Undefined",
         nullptr},
        // The writer's names of the unknown codes are none of no kind.
        {"the unit of the speeds by type", "RST.Unit = km/h\nLink.0.RST = Undefined\n",
         "Reading 'RST.Unit' - speed unit 'km/h' is none of kmh, mph, ms: the speeds by road type "
         "are read in m/s",
         oneMessage},
        {"a bridge type", bridge + "Standrd\n",
         "Reading 'RL.1.RoadBridge.0' - bridge type 'Standrd' is none of None, Standard, Type1: "
         "of no known type",
         nullptr},
        {"a pillar type", bridge + "Standard Type4 Type2\n",
         "Reading 'RL.1.RoadBridge.0' - pillar type 'Type4' is none of None, Standard, Type1, "
         "Type2, Type3: no pillars",
         nullptr},
        {"a tunnel type", "RL.1.RoadTunnel.0 = 20 0 50 0 0.25 0.5 0.5 0 0 Typ1\n" + bridge + "Unknown\n",
         "Reading 'RL.1.RoadTunnel.0' - tunnel type 'Typ1' is none of Standard, Type1: of no "
         "known type",
         oneMessage},
        {"a junction's height map", "Junction.0.ID = 30\nJunction.0.Type = Area\nJunction.0.Knot = 200 0\n"
                                    "Junction.0.HMType = Flat\nJunction.0.MainArms = 0 1\n",
         "Reading 'Junction.0.HMType' - height-map type 'Flat' is none of Simple, CRG, Mesh: the "
         "junction has no height map, and its surface answers no height",
         nullptr},
    };
    runRows(rows);
}

// A road held in a test run: its driving side by name (a comment behind it none of it).
TEST(RoadFileValues, ADrivingSideOfNoNameIsSaid)
{
    std::string run = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n"
                      "FileIdent = Vantorix-TestRun 14\n"
                      "Road.FileIdent = QORRoad 14.0\n";
    // The straight's keys below "Road.".
    for (const char *p = StraightLink.c_str(); *p;) {
        const char *e = std::strchr(p, '\n');
        run += "Road." + std::string(p, size_t(e - p) + 1);
        p = e + 1;
    }
    roadKindsRegisterBuiltIn();
    for (const char *side : {"Left", "left", "left # as in Ireland"}) {
        SCOPED_TRACE(side);
        int rc = 0;
        tRoadInst *r = readText(run + "Road.Lane = " + side + "\n", &rc);
        const std::string msgs = allMessages(r);
        if (std::strncmp(side, "left", 4) == 0) {
            EXPECT_EQ(msgs, "");
            EXPECT_EQ(RoadGetPathMode(r), ROAD_LEFTHAND);
        } else {
            EXPECT_NE(msgs.find("Reading 'Road.Lane' - driving side 'Left' is none of center, "
                                "right, left (names compare exactly): undefined"),
                      std::string::npos)
                << msgs;
        }
        RoadDelete(r);
    }
}

// Each kind placed outside its line (100 m long) by its start: the road takes the line's end
// (or start) and says so with the key, the position written and the one taken.
TEST(RoadFileValues, ObjectsOutsideTheirLineAreSaidWhereTheRoadPutsThem)
{
    const std::vector<tRow> rows = {
        // The second marker at the end as a writer rounds it is not outside.
        {"a marker 10^6 m along", "RL.1.Marker.0.Type = DrvSpeed\nRL.1.Marker.0.Param = 1e6 0 1 50 kmh\n"
                                  "RL.1.Marker.1.Type = DrvPylon\n"
                                  "RL.1.Marker.1.Param = 100.0000000000001 0 0 0 1 0\n",
         "('DrvSpeed') at s = 1000000 m lies outside its reference (0 .. 100 m): placed at s = 100 "
         "m, key 'RL.1.Marker.0'",
         [](tRoadInst *r) {
             oneMessage(r);
             const std::vector<tRoadMarkerInfo> m = markersOfLine(r, 1);
             ASSERT_EQ(m.size(), 2u);
             EXPECT_EQ(m[0].s, 100);
         }},
        {"a marker before the start, counted from the end",
         "RL.1.Marker.0.Type = DrvPylon\nRL.1.Marker.0.Param = 150 1 0 0 1 0\n",
         "('DrvPylon') at s = -50 m lies outside its reference (0 .. 100 m): placed at s = 0 m, "
         "key 'RL.1.Marker.0'",
         nullptr},
        // Objects but markers keep a margin of 1e-7 m off the line's ends.
        {"a bump", "RL.1.Bump.0.Type = Beam\nRL.1.Bump.0.Param = 500 0 0 100 0 0 0 0.1 1 0.5 1 3\n",
         "at s = 500 m lies outside its reference (0 .. 100 m): placed at s = 99.9999999 m, key "
         "'RL.1.Bump.0'",
         nullptr},
        {"a road painting", "RL.1.RoadPainting.0 = 250 0 1.5 100 4 2 90\n",
         "at s = 250 m lies outside its reference (0 .. 100 m): placed at s = 99.9999999 m, key "
         "'RL.1.RoadPainting.0'",
         nullptr},
        // An end beyond the line is the line's end, as "to the end": not said.
        {"a road marking that starts before the line",
         "RL.1.RoadMarking.0 = -50 0 100 0 0 100 0.12 0 1 0 0 0 0 1 0 0\n"
         "RL.1.RoadMarking.1 = 0 0 500 0 0 100 0.12 0 1 0 0 0 0 1 0 0\n",
         "at s = -50 m lies outside its reference (0 .. 100 m): placed at s = 1e-07 m, key "
         "'RL.1.RoadMarking.0'",
         oneMessage},
    };
    runRows(rows);
}

} // namespace
