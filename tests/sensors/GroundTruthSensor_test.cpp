// Ground-truth sensor settings, message and shared records: the keys read with their defaults
// and refusals, the class selection of its entry names, the configuration message's size limit
// and layout, the user-id map, the output copy of the object list and the path curvature of the
// carrier from its motion.
#include "sensors/GroundTruthSensor.h"
#include "sensors/GroundTruthSensor_Internal.h"

#include "core/num/ObjectId.h"
#include "core/rt/Log.h"
#include "infofile/Info.h"
#include "sensors/SensorMsg.h"
#include "sensors/Surrounding.h"

#include "tests/common/LogCatch_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The settings reader has to use this same shortened factor: EXPECT_DOUBLE_EQ allows 4 units in
// the last place, while pi / 180 in full precision differs by about 3 parts in 10^8.
constexpr double Deg = 0.017453292;

// Sign type names "S1" .. "S20" have the ids 101 .. 120; the road knows no other name.
int signIds(void *, const char *name)
{
    // The name arrives without its "TrafficSign_" prefix. "S3" gives 103; "S21" and "Unknown" give
    // -19, and so does an S without digits, because atoi then returns 0.
    if (name[0] != 'S') return -19;
    const int k = std::atoi(name + 1);
    return k >= 1 && k <= 20 ? 100 + k : -19;
}

// Each test writes keys under the prefix "P." into an Inf held in memory, calls read() and
// compares the fields of S and the log. SetUp supplies FoV and Range, so a test adds just the keys
// it is about.
class GTSettings : public ::testing::Test {
  protected:
    tInfo *Inf = nullptr;
    tGTSettings S{};

    void SetUp() override
    {
        LogCatch::start();
        Inf = InfoNew();
        set("FoV", "120 30");
        set("Range", "0 100");
    }
    void TearDown() override
    {
        InfoDelete(Inf);
        // A test that provokes errors has to take them itself, or they fail it here.
        const auto errs = LogCatch::take(LogKind_Err, false);
        LogOutputHook = nullptr;
        EXPECT_TRUE(errs.empty()) << errs.front();
    }
    void set(const char *key, const char *value)
    {
        InfoSetStr(Inf, (std::string("P.") + key).c_str(), value);
    }
    // Takes the lines by value because it appends the nullptr that ends the list; the caller's
    // vector stays as it was.
    void text(const char *key, std::vector<const char *> lines)
    {
        lines.push_back(nullptr);
        InfoSetTxt(Inf, (std::string("P.") + key).c_str(), lines.data());
    }
    // The 2.6 is the lane width used when the key LaneWidth is absent, and "GT 0" is the name that
    // opens the sensor's messages. S is not cleared first, so a test that reads repeatedly resets
    // it where old values could mislead.
    int read()
    {
        return groundTruthSensor_ReadSettings(Inf, "P.", "GT 0", 2.6, signIds, nullptr, &S);
    }
};

TEST_F(GTSettings, DefaultsAndUnits)
{
    text("ObjectClassSelection", {"TrafficObject_All", "Mount_All"});
    set("RelevantTargetMode", "Nearest");
    ASSERT_EQ(read(), 0);
    EXPECT_DOUBLE_EQ(S.FoV[0], 120 * Deg);
    EXPECT_DOUBLE_EQ(S.FoV[1], 30 * Deg);
    EXPECT_EQ(S.Range[1], 100);
    EXPECT_EQ(S.ObservationRadius, 100); // the range when not active
    EXPECT_EQ(S.OutputFrame, GTFrame_Fr0);
    EXPECT_EQ(S.OutputFormat, LineOutput_WithZ);
    EXPECT_EQ(S.LaneWidth, 2.6);
    EXPECT_EQ(S.MinimalDetectableLineLength, 0.5);
    EXPECT_EQ(S.RelevantTargetMode, GTRelvTgt_Nearest);
    // only the selected classes get room: 10 traffic objects, 10 mounts and the carrier
    EXPECT_EQ(S.nClass[GTClass_TrafficObject], 10);
    EXPECT_EQ(S.nClass[GTClass_Mount], 10);
    EXPECT_EQ(S.nClass[GTClass_Line], 0);
    EXPECT_EQ(S.nObjects, 21);
    // The number of quantity slots is ten for every class, selected or not, unlike the room for
    // records above.
    for (int k = 0; k < GTClass_n; k++) EXPECT_EQ(S.nUAQs[k], 10) << k;
    EXPECT_EQ(S.OcclusionEnabled, 0);
}

// Each row parses one selection from scratch and compares every mask. Unknown or wrongly cased
// names select nothing and must not be logged as errors, since TearDown would fail the test.
TEST_F(GTSettings, ClassSelectionByEntryName)
{
    struct {
        std::vector<const char *> lines;
        // A lane or root selection brings lines with it: Lane_Driving adds the line bits 0x6 and
        // Root_Link 0x9, and both kinds together give 0xf. They also switch on the polynomial
        // output, which lines selected by name do not. For signs, TrafficSign_All wins in either
        // order and leaves the list empty, and a sign named twice is listed once.
        int lanes, lines_, roots, lights, mounts, scene, signMode, nSigns, polynomial;
    } cases[] = {
        {{"Lane_Driving"}, 0x1, 0x6, 0, 0, 0, 0, 0, 0, 1},
        {{"Root_Link"}, 0, 0x9, 0x1, 0, 0, 0, 0, 0, 1},
        {{"Lane_All", "Root_All"}, 0x1fff, 0xf, 0x3, 0, 0, 0, 0, 0, 1},
        {{"LineSelect_Solid", "LineSelect_Wall"}, 0, 0x4010, 0, 0, 0, 0, 0, 0, 0},
        {{"# Lane_Driving", "", "lane_driving", "Lane_Nothing"}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {{"TrafficLight_RYG_left", "Mount_Gantry", "SceneObject_Guidepost"}, 0, 0, 0, 0x4, 0x10,
         0x8, 0, 0, 0},
        {{"TrafficSign_All", "TrafficSign_S1"}, 0, 0, 0, 0, 0, 0, GTSign_All, 0, 0},
        {{"TrafficSign_S1", "TrafficSign_All", "TrafficSign_S2"}, 0, 0, 0, 0, 0, 0, GTSign_All, 0,
         0},
        {{"TrafficSign_S3", "TrafficSign_S3", "TrafficSign_Unknown"}, 0, 0, 0, 0, 0, 0,
         GTSign_Listed, 1, 0},
    };
    for (auto &c : cases) {
        // A fresh selection for each row, because the parser adds bits to what it is given and an
        // earlier row must not show through.
        tGTClassSelection sel{};
        int fmt = LineOutput_WithZ;
        // The parser stops at nullptr, as there is no count to go by. Appending it is why the loop
        // takes the rows by non-const reference.
        c.lines.push_back(nullptr);
        groundTruthSensor_ParseClassSelection(c.lines.data(), "GT 0", signIds, nullptr, &sel,
                                              &fmt);
        const std::string what = c.lines[0];
        EXPECT_EQ(sel.LaneMask, c.lanes) << what;
        EXPECT_EQ(sel.LineMask, c.lines_) << what;
        EXPECT_EQ(sel.RootMask, c.roots) << what;
        EXPECT_EQ(sel.TrafficLightMask, c.lights) << what;
        EXPECT_EQ(sel.MountMask, c.mounts) << what;
        EXPECT_EQ(sel.SceneObjectMask, c.scene) << what;
        EXPECT_EQ(sel.TrafficSignMode, c.signMode) << what;
        EXPECT_EQ(sel.nTrafficSignTypes, c.nSigns) << what;
        EXPECT_EQ((fmt & LineOutput_Polynomial) != 0, c.polynomial == 1) << what;
    }
}

TEST_F(GTSettings, ElevenSignNamesListTenAndWarnOnce)
{
    std::vector<std::string> names;
    // The strings are all built before any c_str() is taken: a growing vector moves its strings,
    // and pointers to short ones would then dangle.
    for (int k = 1; k <= 11; k++) names.push_back("TrafficSign_S" + std::to_string(k));
    std::vector<const char *> lines;
    for (auto &n : names) lines.push_back(n.c_str());
    lines.push_back(nullptr);
    tGTClassSelection sel{};
    int fmt = 1;
    groundTruthSensor_ParseClassSelection(lines.data(), "GT 0", signIds, nullptr, &sel, &fmt);
    EXPECT_EQ(sel.TrafficSignMode, GTSign_Listed);
    ASSERT_EQ(sel.nTrafficSignTypes, 10);
    // The first ten names are kept in the order given, ids 101 .. 110, and the eleventh is
    // dropped.
    for (int k = 0; k < 10; k++) EXPECT_EQ(sel.TrafficSignTypes[k], 101 + k);
    const auto warns = LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_EQ(warns[0], "GT 0: maximum number for traffic sign selection=10 exceeded");
}

TEST_F(GTSettings, OutputFrameAndFormat)
{
    // The last valid word decides, so Fr1 replaces the earlier FrS. The commented line is passed
    // over silently and the unknown word costs a warning, not the whole reading.
    text("OutputFrame", {"FrS", "# Fr0", "nonsense", "Fr1"});
    text("OutputFormatSelection", {"LineOutput_PointList", "LineOutput_MovingPoints"});
    set("PointListSampleDist", "2");
    set("PointListMaxPoints", "40");
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(S.OutputFrame, GTFrame_Fr1);
    EXPECT_EQ(S.OutputFormat, LineOutput_WithZ | LineOutput_PointList);
    // Moving points are kept in a field of their own and leave no bit in OutputFormat, which is
    // why the exact comparison above holds.
    EXPECT_EQ(S.MovingPoints, 1);
    EXPECT_EQ(S.PointListSampleDist, 2);
    EXPECT_EQ(S.PointListMaxPoints, 40);
    // the word it left out is said by its key
    const auto warns = LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_EQ(warns[0], "GT 0: 'nonsense' none of Fr0, Fr1, FrS: left out (the frame is Fr1), key "
                        "'P.OutputFrame', file ''");
}

// The lines of the three selections as the parameter file's tables take a line: a comment
// ends it, a "#<...>" marker within it is dropped, words behind its one entry are warned by key
// and file. The comment used to be part of the entry, which then named nothing and was left out.
TEST_F(GTSettings, SelectionLinesTakeTheCommentRuleAndWarnWordsBehindTheEntry)
{
    const struct {
        const char *Key;
        std::vector<const char *> Lines;
        // Rows with Lane_Driving expect the polynomial bit too, as a lane selection switches it
        // on. In the last row Root_All stands behind the first entry and must have no effect on
        // the mask.
        int Frame, Format, LaneMask; // what the sensor takes
        std::vector<std::string> Warnings;
    } rows[] = {
        {"OutputFrame", {"Fr1 # the carrier's frame"}, GTFrame_Fr1, LineOutput_WithZ, 0, {}},
        {"OutputFrame", {"#<frame>FrS"}, GTFrame_FrS, LineOutput_WithZ, 0, {}},
        {"OutputFrame", {"FrS Fr1"}, GTFrame_FrS, LineOutput_WithZ, 0,
         {"Words 'Fr1' behind the last field are ignored, key 'P.OutputFrame', file ''"}},
        {"OutputFormatSelection", {"LineOutput_PointList # sampled", "# LineOutput_Polynomial"},
         GTFrame_Fr0, LineOutput_WithZ | LineOutput_PointList, 0, {}},
        {"ObjectClassSelection", {"Lane_Driving # the lanes"}, GTFrame_Fr0,
         LineOutput_WithZ | LineOutput_Polynomial, 0x1, {}},
        {"ObjectClassSelection", {"Lane_Driving Root_All"}, GTFrame_Fr0,
         LineOutput_WithZ | LineOutput_Polynomial, 0x1,
         {"Words 'Root_All' behind the last field are ignored, key 'P.ObjectClassSelection', "
          "file ''"}},
    };
    set("PointListSampleDist", "2");
    set("PointListMaxPoints", "40");
    for (const auto &r : rows) {
        // Inf is shared by all rows, so the three selections are removed first; a list left from
        // the row before would change the frame, the format or the mask of this one.
        InfoDelKey(Inf, "P.OutputFrame");
        InfoDelKey(Inf, "P.OutputFormatSelection");
        InfoDelKey(Inf, "P.ObjectClassSelection");
        text(r.Key, r.Lines);
        // Cleared so that a field the reader left untouched shows up as zero and not as the value
        // of the previous row.
        S = tGTSettings{};
        ASSERT_EQ(read(), 0) << r.Lines[0];
        EXPECT_EQ(S.OutputFrame, r.Frame) << r.Lines[0];
        EXPECT_EQ(S.OutputFormat, r.Format) << r.Lines[0];
        EXPECT_EQ(S.Sel.LaneMask, r.LaneMask) << r.Lines[0];
        // The whole list is compared, so a row without expected warnings also fails if one
        // appears. Taking them leaves the log empty for the next row.
        EXPECT_EQ(LogCatch::take(LogKind_Warn, false), r.Warnings) << r.Lines[0];
    }
}

TEST_F(GTSettings, ObservationRadiusAndCapacities)
{
    set("ObservationRadiusActive", "1");
    set("ObservationRadius", "150");
    // Driving lanes bring lines with them, so nLines counts here although no line class is named.
    text("ObjectClassSelection", {"Lane_Driving", "TrafficSign_S1"});
    set("nLines", "3");
    set("nLanes", "0");
    set("nTrafficSigns", "2");
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(S.ObservationRadius, 150);
    EXPECT_EQ(S.nClass[GTClass_Line], 3);
    // Zero is a valid capacity even for a selected class; negative counts are what is refused.
    EXPECT_EQ(S.nClass[GTClass_Lane], 0);
    EXPECT_EQ(S.nClass[GTClass_TrafficSign], 2);
    // 3 lines, 0 lanes, 2 signs and 1 entry for the carrier.
    EXPECT_EQ(S.nObjects, 6);
}

TEST_F(GTSettings, InvalidRelevantTargetModeWarnsAndTakesNearestInPath)
{
    text("ObjectClassSelection", {"TrafficObject_All"});
    set("RelevantTargetMode", "Farthest");
    // An unknown mode is not refused: the reading succeeds with a default and leaves a warning,
    // unlike the numeric values of the next test.
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(S.RelevantTargetMode, GTRelvTgt_NearestInPath);
    const auto warns = LogCatch::take(LogKind_Warn, false);
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_EQ(warns[0], "GT 0: Invalid value \"Farthest\" for RelevantTargetMode - Defaulting to "
                        "\"NearestInPath\", key 'P.RelevantTargetMode', file ''");
}

// Every row spoils one key of an otherwise valid set and expects -1 with an error naming that key.
// The rows also fix the edges: a horizontal angle of 360 passes on to the vertical check, a
// maximum range equal to the minimum is refused, and an observation radius equal to the maximum
// range is accepted while 99 against 100 is not.
TEST_F(GTSettings, RefusedValues)
{
    struct {
        const char *key, *value, *msg;
    } cases[] = {
        {"FoV", "0 30", "GT 0: FoV must have a positive non-zero value"},
        {"FoV", "361 30", "GT 0: horizontal FoV must not be greater than 360 degree"},
        {"FoV", "360 181", "GT 0: vertical FoV must not be greater than 180 degree"},
        {"Range", "0 0", "GT 0: max. range must have a positive non-zero value"},
        {"Range", "-1 10", "GT 0: min. range must be at least 0.0"},
        {"Range", "10 10", "GT 0: max. range must be greater than min. range"},
        {"ObservationRadius", "99", "GT 0: observation radius must be greater or equal to max. "
                                    "range"},
        {"PointListSampleDist", "0",
         "GT 0: min. point list sample distance must be greater than 0.0"},
        {"PointListMaxPoints", "0", "GT 0: PointListMaxPoints must have a positive non-zero value"},
        {"nLines", "-1", "GT 0: nLines must be positive"},
        // a count no scene needs would take its memory before the first cycle
        {"nLines", "1000000000", "GT 0: nLines beyond the limit of 10000"},
        {"nTrafficObjects", "2x0", "Value '2x0' is no whole number"},
        {"PointListMaxPoints", "1000000000", "GT 0: PointListMaxPoints beyond the limit of 100000 points a line"},
        {"nTrafficObjects", "-1", "GT 0: nTrafficObjects must be positive"},
        {"MinimalDetectableLineLength", "-0.1", "GT 0: MinimalDetectableLineLength must be positive"},
        {"NumberOfUAQsLines", "-1", "GT 0: NumberOfUAQsLines must be positive"},
        {"NumberOfUAQsSceneObject", "-1", "GT 0: NumberOfUAQsSceneObject must be positive"},
    };
    for (const auto &c : cases) {
        // Built anew for each row, since the bad value of the row before would otherwise still be
        // there and be refused first.
        InfoDelete(Inf);
        Inf = InfoNew();
        set("FoV", "120 30");
        set("Range", "0 100");
        set("ObservationRadiusActive", "1");
        set("ObservationRadius", "100");
        // Point lists, lines and traffic objects are selected so that the keys belonging to them
        // take part in the reading and a bad value is not passed over.
        text("OutputFormatSelection", {"LineOutput_PointList"});
        set("PointListSampleDist", "1");
        set("PointListMaxPoints", "10");
        text("ObjectClassSelection", {"LineSelect_All", "TrafficObject_All"});
        set("RelevantTargetMode", "None");
        set(c.key, c.value);
        EXPECT_EQ(read(), -1) << c.key << " " << c.value;
        const auto errs = LogCatch::take(LogKind_Err, false);
        // A fatal check, because back() on an empty vector is undefined.
        ASSERT_FALSE(errs.empty()) << c.key << " " << c.value;
        // rfind with position 0 tests the beginning only, so the row states the start of the
        // message and the key is looked for separately.
        EXPECT_EQ(errs.back().rfind(c.msg, 0), 0u) << errs.back();
        EXPECT_NE(errs.back().find(std::string("key 'P.") + c.key + "', file ''"), std::string::npos)
            << errs.back();
    }
}

// ---- configuration message ----

float leFloat(const unsigned char *b)
{
    // Copied with memcpy because the offset in the byte buffer need not be aligned for a float.
    // The bytes are taken in the order of the host, so this reads little-endian data on a
    // little-endian machine.
    float f;
    std::memcpy(&f, b, 4);
    return f;
}
int le32(const unsigned char *b)
{
    // The top byte is widened to unsigned before the shift: 128 or more shifted by 24 would not
    // fit a signed int.
    return (int)(b[0] | b[1] << 8 | b[2] << 16 | (unsigned)b[3] << 24);
}

TEST(GTCfgMsg, SizeLimitAndLayout)
{
    LogCatch::start();
    // One sensor more than fits. 177 take 12 + 92 * 177 = 16296 bytes and 178 take 16388, which is
    // 4 above the limit of 16384, so the two calls below lie on either side of it.
    std::vector<tGTSensorInstance> inst(178);
    tBdyFrame fr{};
    fr.id = ObjId_VehicleBase + 901;
    for (size_t i = 0; i < inst.size(); i++) {
        tGTSensorInstance &p = inst[i];
        std::snprintf(p.Bdy.name, sizeof p.Bdy.name, "Vhcl.GT%zu", i);
        // All instances share the one frame, which has to outlive the calls that build the
        // message.
        p.Bdy.frame = &fr;
        p.Bdy.MountPos[0] = 3.5;
        p.Bdy.MountPos[2] = 0.6;
        p.Rot[2] = 0.25;
        p.Set.Range[0] = 0.5;
        p.Set.Range[1] = 120;
    }
    std::vector<unsigned char> buf(SensorMsg_MaxSize);
    EXPECT_EQ(groundTruthSensor_BuildCfgMsg(inst.data(), 177, buf.data(), buf.size()), 16296);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 55);
    EXPECT_EQ(le32(&buf[4]), 1);
    // The number of records that follow the 12 byte header.
    EXPECT_EQ(le32(&buf[8]), 177);
    // The last of the 177 records is read, at byte 16204, so a wrong stride between records would
    // show in every field.
    const unsigned char *r = &buf[12 + 92 * 176];
    // Positions and angles are doubles in the instance and 4 byte floats in the message, hence the
    // comparison with float constants. The position takes bytes 0 .. 11, the rotation 12 .. 23 and
    // the range 24 .. 31 of the record.
    EXPECT_EQ(leFloat(r), 3.5f);
    EXPECT_EQ(leFloat(r + 8), 0.6f);
    EXPECT_EQ(leFloat(r + 20), 0.25f);
    EXPECT_EQ(leFloat(r + 24), 0.5f);
    EXPECT_EQ(leFloat(r + 28), 120.0f);
    EXPECT_EQ(le32(r + 32), 1); // the ego body: (1, 0, 200)
    EXPECT_EQ(le32(r + 36), 0);
    EXPECT_EQ(le32(r + 40), 200);
    // The name starts at byte 60 of the record and is read up to its terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r + 60)), "Vhcl.GT176");
    EXPECT_TRUE(LogCatch::take(LogKind_Err, false).empty());

    // The message is refused as a whole with one error; it is not cut down to the sensors that
    // would fit.
    EXPECT_EQ(groundTruthSensor_BuildCfgMsg(inst.data(), 178, buf.data(), buf.size()), -1);
    const auto errs = LogCatch::take(LogKind_Err, false);
    // There is no fixture here, so the test removes the log hook itself.
    LogOutputHook = nullptr;
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], "GroundTruthSensor: maximal message size is greater than allowed (16388 > "
                       "16384)");
}

// ---- user-id map ----

class GTUserIds : public ::testing::Test {
  protected:
    // The map is one global for all sensors, so its content is put aside here and written back
    // after each test.
    tGTUserIDPair Saved[GTSensor_nUserIDs];
    void SetUp() override
    {
        LogCatch::start();
        std::memcpy(Saved, groundTruthSensor_mapObjectUserIDs, sizeof Saved);
        // Object id 0 marks a free pair, so zeroing the map gives each test all hundred places.
        std::memset(groundTruthSensor_mapObjectUserIDs, 0, sizeof Saved);
    }
    void TearDown() override
    {
        std::memcpy(groundTruthSensor_mapObjectUserIDs, Saved, sizeof Saved);
        const auto errs = LogCatch::take(LogKind_Err, false);
        LogOutputHook = nullptr;
        EXPECT_TRUE(errs.empty()) << errs.front();
    }
};

TEST_F(GTUserIds, HundredPairsThenTheMapIsFull)
{
    // Object ids 1001 .. 1100 get the user ids 1 .. 100 and fill the map exactly.
    for (int k = 1; k <= 100; k++) ASSERT_EQ(GroundTruthSensor_SetUserID(1000 + k, k), 0);
    EXPECT_EQ(gtObjectList_UserIdOf(groundTruthSensor_mapObjectUserIDs, 1042), 42);
    // An object without a pair has the user id 0.
    EXPECT_EQ(gtObjectList_UserIdOf(groundTruthSensor_mapObjectUserIDs, 999), 0);
    // a known id is replaced even in a full map; a 101st id is refused
    EXPECT_EQ(GroundTruthSensor_SetUserID(1042, 7), 0);
    EXPECT_EQ(gtObjectList_UserIdOf(groundTruthSensor_mapObjectUserIDs, 1042), 7);
    EXPECT_EQ(GroundTruthSensor_SetUserID(2000, 1), -1);
    // Takes the expected error out of the log before TearDown, which would report it as a failure.
    const auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], "Ground Truth Sensor: Failed to set user ID, no space left in map.");
}

TEST_F(GTUserIds, RefusedIds)
{
    // the user id is checked first
    EXPECT_EQ(GroundTruthSensor_SetUserID(0, -1), -1);
    EXPECT_EQ(GroundTruthSensor_SetUserID(0, 5), -1);
    EXPECT_EQ(GroundTruthSensor_SetUserID(-3, 5), -1);
    const auto errs = LogCatch::take(LogKind_Err, false);
    ASSERT_EQ(errs.size(), 3u);
    // Both arguments of the first call are bad; the message about the user id shows which check
    // came first.
    EXPECT_EQ(errs[0],
              "Ground Truth Sensor: Failed to set user ID, value needs to be positive integer.");
    EXPECT_EQ(errs[1],
              "Ground Truth Sensor: Failed to set object ID, value needs to be positive integer.");
    EXPECT_EQ(errs[2], errs[1]);
    // A refused call leaves no trace: the first pair is still free.
    EXPECT_EQ(groundTruthSensor_mapObjectUserIDs[0].ObjID, 0);
}

// ---- object list ----

tSurroundingObj item(int kind, int objId, int type = -1)
{
    tSurroundingObj o{};
    o.Kind = kind;
    o.ObjId = objId;
    o.Type = type;
    // Set by default because an item out of range belongs to no class, whatever its kind and type.
    o.InRange = 1;
    return o;
}

TEST(GTObjList, ClassesOfSurroundingItems)
{
    // The type counts for road objects alone. The link or junction row carries type 40, which
    // makes a road object a scene object, and still has to come out as a root. A road object of an
    // unlisted type such as 24 gets no class.
    struct {
        int kind, type, cls;
    } cases[] = {
        {SurKind_RoadObj, 10, GTClass_Mount},       {SurKind_RoadObj, 11, GTClass_TrafficSign},
        {SurKind_RoadObj, 12, GTClass_TrafficLight}, {SurKind_RoadObj, 20, GTClass_SceneObject},
        {SurKind_RoadObj, 23, GTClass_SceneObject}, {SurKind_RoadObj, 40, GTClass_SceneObject},
        {SurKind_RoadObj, 50, GTClass_SceneObject}, {SurKind_RoadObj, 60, GTClass_SceneObject},
        {SurKind_RoadObj, 24, GTClass_None},        {SurKind_Traffic, -1, GTClass_TrafficObject},
        {SurKind_Curve, -1, GTClass_Line},          {SurKind_Lane, 0, GTClass_Lane},
        {SurKind_LinkJunc, 40, GTClass_Root},
    };
    for (const auto &c : cases) {
        const tSurroundingObj o = item(c.kind, 5, c.type);
        EXPECT_EQ(gtObjectList_ClassOf(&o), c.cls) << c.kind << " " << c.type;
    }
    tSurroundingObj gone = item(SurKind_RoadObj, 5, 10);
    // The same kind and type gave a mount in the table; clearing InRange alone takes the class
    // away.
    gone.InRange = 0;
    EXPECT_EQ(gtObjectList_ClassOf(&gone), GTClass_None);
}

// The sensor fills one list and hands out a copy in another. The copy must point into itself,
// since the filled list is overwritten by the next calculation. fill() plays the calculation,
// first with two cars and then with one, to see both the links and what is left behind by a
// shorter list.
TEST(GTObjList, OutputCopyRebasesLinksAndEmptiesTheSurplus)
{
    tGTSettings s{};
    s.nClass[GTClass_Mount] = 3;
    s.nClass[GTClass_TrafficObject] = 3;
    // 3 mounts, 3 traffic objects and the entry of the carrier.
    s.nObjects = 7;
    tGTObjList calc{}, out{};
    ASSERT_EQ(gtObjectList_create(&calc, &out, &s), 0);
    for (int i = 0; i < out.nMax; i++) EXPECT_EQ(out.Entries[i].ObjID, -1);
    tGTUserIDPair map[GTSensor_nUserIDs] = {{31, 9}};

    // a mount and two cars on it: the cars' lane links point at the mount's entry
    auto fill = [&](int nCars) {
        // Resets the counts and keeps the memory, so entries of the longer first fill are still
        // there when the second one writes fewer.
        calc.n = 0;
        for (int &c : calc.nRec) c = 0;
        tSurroundingObj m = item(SurKind_RoadObj, 20, 10);
        tGTObjectEntry *em = gtObjectList_add(&m, &calc, map);
        tGTMount &rm = calc.Mounts[calc.nRec[GTClass_Mount]++];
        rm = tGTMount{};
        rm.H.ObjID = 20;
        // Adding an entry does not tie it to its class record; whoever fills the record sets the
        // pointer.
        em->Data = &rm;
        for (int k = 0; k < nCars; k++) {
            tSurroundingObj t = item(SurKind_Traffic, 30 + k);
            tGTObjectEntry *e = gtObjectList_add(&t, &calc, map);
            tGTTrafficObject &r = calc.TrafficObjects[calc.nRec[GTClass_TrafficObject]++];
            r = tGTTrafficObject{};
            r.H.ObjID = 30 + k;
            // Points into calc's entries, which is the kind of link the copy has to move to its
            // own.
            r.LaneLink = em;
            e->Data = &r;
        }
        // The last entry, so the last car added: index 2 with two cars.
        calc.RelevantTarget = &calc.Entries[calc.n - 1];
    };
    fill(2);
    gtObjectList_copyToOutput(&calc, &out);
    ASSERT_EQ(out.n, 3);
    EXPECT_EQ(out.Entries[2].UserID, 9); // object 31 from the map
    EXPECT_EQ(out.Entries[1].UserID, 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(out.Entries[i].ObjID, calc.Entries[i].ObjID);
    EXPECT_EQ(out.nRec[GTClass_TrafficObject], 2);
    // Same index, other list: the pointer must lead to out's record and not to the one in calc.
    EXPECT_EQ(out.Entries[1].Data, &out.TrafficObjects[0]);
    EXPECT_EQ(out.TrafficObjects[1].LaneLink, &out.Entries[0]);
    EXPECT_EQ(out.RelevantTarget, &out.Entries[2]);

    // One car fewer than before, so entry 2 and traffic record 1 of the output hold old data that
    // the copy has to clear.
    fill(1);
    // A null target has to stay null and replace the one from the first copy, not be turned into
    // an address in the output.
    calc.RelevantTarget = nullptr;
    gtObjectList_copyToOutput(&calc, &out);
    EXPECT_EQ(out.n, 2);
    EXPECT_EQ(out.Entries[2].ObjID, -1);
    EXPECT_EQ(out.Entries[2].Data, nullptr);
    EXPECT_EQ(out.nRec[GTClass_TrafficObject], 1);
    EXPECT_EQ(out.TrafficObjects[1].H.ObjID, -1);
    EXPECT_EQ(out.TrafficObjects[1].LaneLink, nullptr);
    EXPECT_EQ(out.RelevantTarget, nullptr);
    // Each list owns its memory, so both are destroyed.
    gtObjectList_destroy(&calc);
    gtObjectList_destroy(&out);
}

TEST(GTObjList, LookupBySubsection)
{
    tGTSettings s{};
    s.nClass[GTClass_Line] = 2;
    s.nObjects = 3;
    tGTObjList calc{}, out{};
    ASSERT_EQ(gtObjectList_create(&calc, &out, &s), 0);
    tGTUserIDPair map[GTSensor_nUserIDs] = {};
    // The same curve is added twice. The two entries share the object id 77 and differ only in the
    // subsection noted in their line records, which the lookup reaches through Data.
    const tSurroundingObj line = item(SurKind_Curve, 77);
    for (int sub = 1; sub <= 2; sub++) {
        tGTObjectEntry *e = gtObjectList_add(&line, &calc, map);
        calc.Lines[sub - 1].ObjID = 77;
        calc.Lines[sub - 1].SubsectionID = sub;
        e->Data = &calc.Lines[sub - 1];
    }
    EXPECT_EQ(gtObjectList_GetObjectById(77, 1, calc.Entries, calc.n), &calc.Entries[0]);
    EXPECT_EQ(gtObjectList_GetObjectById(77, 2, calc.Entries, calc.n), &calc.Entries[1]);
    // Subsection 0 is no wildcard for a line: it has to match like any other number.
    EXPECT_EQ(gtObjectList_GetObjectById(77, 0, calc.Entries, calc.n), nullptr);
    EXPECT_EQ(gtObjectList_GetObjectById(78, 1, calc.Entries, calc.n), nullptr);
    gtObjectList_destroy(&calc);
    gtObjectList_destroy(&out);
}

// ---- path curvature ----

TEST(GTPathCurvature, SteadyCircleStandingCarAndTheLowPass)
{
    // on a circle of R = 50 m at 10 m/s the lateral acceleration is v^2/R = 2 m/s^2 to the left
    const double v[3] = {0, 10, 0}, a[3] = {-2, 0, 0}; // heading +y: left is -x
    // The state of the low-pass belongs to the caller and carries over from call to call, so each
    // motion below that starts from rest has its own variable.
    double af = 0;
    const double dt = 0.01, k1 = groundTruthSensor_PathCurvature(&af, v, a, dt);
    // one step of the 2.5 Hz low-pass from rest: a_f = dt / (tau + dt) a
    const double tau = 1 / (5 * M_PI);
    // In numbers tau = 0.0637 s, so one step takes over 0.01 / 0.0737 = 13.6 % of the 2 m/s^2,
    // which is 0.2715.
    EXPECT_NEAR(af, dt / (tau + dt) * 2, 1e-12);
    // The curvature is the filtered lateral acceleration over v^2 = 100, here 0.0027 after the
    // first step.
    EXPECT_NEAR(k1, af / 100, 1e-15);
    // 500 steps are 5 s or some 78 time constants, so the filter has settled and 2 / 100 gives the
    // 1 / 50 of the circle.
    for (int i = 0; i < 500; i++) groundTruthSensor_PathCurvature(&af, v, a, dt);
    EXPECT_NEAR(groundTruthSensor_PathCurvature(&af, v, a, dt), 1 / 50.0, 1e-9);
    // turning right the same way gives the opposite sign
    const double aR[3] = {2, 0, 0};
    double afR = 0;
    for (int i = 0; i < 500; i++) groundTruthSensor_PathCurvature(&afR, v, aR, dt);
    EXPECT_NEAR(groundTruthSensor_PathCurvature(&afR, v, aR, dt), -1 / 50.0, 1e-9);
    // below 0.1 m/s there is no path to bend
    const double slow[3] = {0.05, 0, 0};
    // Exactly 0 is expected although af is still near 2: dividing by 0.05^2 would give a curvature
    // of about 800.
    EXPECT_EQ(groundTruthSensor_PathCurvature(&af, slow, a, dt), 0.0);
}

} // namespace
