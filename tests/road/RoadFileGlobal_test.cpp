// The road file's global sections (messages, terrain, background images, controllers, notes):
// each reads to the objects its keys say and writes them back the same; the entries the reader
// cannot take are skipped with a warning naming their key, without losing the next; and the
// named-value form of the traffic-light controller.
#include "road/core/RoadError.h"
#include "road/eval/RoadEvalObject.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadSCE.h"
#include "road/objects/RoadBgImage.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadNote.h"
#include "road/objects/RoadTerrain.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RoadFileGlobalTest : public RoadJuncTest {
  protected:
    int lk = -1, rl = -1;
    int pathL = -1, pathR = -1; // the lane paths of the link's left and right lane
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
        pathL = lanePathOfSection(lk, 0, 0);
        pathR = lanePathOfSection(lk, 0, 1);
        ASSERT_GE(pathL, 0);
        ASSERT_GE(pathR, 0);
    }
    // The road's file with the keys added ("@" in a key stands for "RL.<id>", "%L" and "%R" in
    // a value for the lane paths' ids, "%K" for the link's id), room for ids up to 200000.
    std::string fileWith(const std::vector<std::string> &keys)
    {
        std::string text = writeText(road);
        const size_t most = text.find("MaxUsedObjId = ");
        if (most != std::string::npos)
            text.replace(most, text.find('\n', most) - most, "MaxUsedObjId = 200000");
        const std::pair<std::string, std::string> subst[] = {
            {"@", "RL." + std::to_string(rl)},
            {"%L", std::to_string(pathL)},
            {"%R", std::to_string(pathR)},
            {"%K", std::to_string(lk)}};
        for (std::string k : keys) {
            for (const auto &[from, to] : subst)
                for (size_t at; (at = k.find(from)) != std::string::npos;) k.replace(at, from.size(), to);
            text += k + "\n";
        }
        return text;
    }
    static tRoadObjectSCE record(int type, std::vector<const char *> slots)
    {
        tRoadObjectSCE rec = nullptr;
        EXPECT_EQ(roadMemCallocSCE(type, &rec), 0);
        for (size_t i = 0; i < slots.size(); i++)
            if (slots[i]) rec[i] = strdup(slots[i]);
        return rec;
    }
    static void release(tRoadObjectSCE rec, int type)
    {
        RoadFreeObjectContentSCE(rec, type);
        free(rec);
    }
};


// Whether the road holds a warning of code -2 whose text names the key.
bool warnedAbout(tRoadInst *r, const std::string &key)
{
    for (int i = 0; i < r->nMsg; i++)
        if (r->Msg[i].Type == ROAD_MSG_WARNING && r->Msg[i].Code == ROAD_ERR_WARNING &&
            std::string(r->Msg[i].Text).find("'" + key + "'") != std::string::npos)
            return true;
    return false;
}

// The value of a key in a road file's text ("" when it has none).
std::string valueOf(const std::string &text, const std::string &key)
{
    const std::string head = "\n" + key + " = ";
    const size_t at = ("\n" + text).find(head);
    if (at == std::string::npos) return "";
    const size_t from = at + head.size() - 1;
    std::string v = text.substr(from, text.find('\n', from) - from);
    if (!v.empty() && v.back() == '\r') v.pop_back();
    return v;
}

std::string ctrlName(tRoadInst *r, int id)
{
    tRoadCtrl c{};
    if (RoadGetCtrlObject(r, id, &c) != 0) return "<none>";
    std::string s = c.name ? c.name : "";
    RoadCtrlFreeContent(&c);
    return s;
}


// A traffic-light controller in named-value form: slot 0 the name, 1 the initial phase, 2 to 6
// the five phase durations, 7 the start condition; a named duration keeps its name.
TEST_F(RoadFileGlobalTest, TrafficLightControllerNamedValueRecord)
{
    RoadSetMode(road, 1);
    RoadInitSCE(road);
    tRoadObjectSCE in = record(ROAD_OT_CTRL_TRFLIGHT,
                               {"Main", "2", "10", "$amber=3", "20", "0", "1.5", "T > 4"});
    const int id = RoadAddObjectSCE(road, -1, -1, ROAD_OT_CTRL_TRFLIGHT, in, -1);
    ASSERT_GE(id, 0) << lastMsg();
    tRoadCtrl c{};
    ASSERT_EQ(RoadGetCtrlObject(road, id, &c), 0);
    EXPECT_STREQ(c.name, "Main");
    EXPECT_EQ(c.initialPhase, 2);
    const double want[ROAD_CTRL_nPHASES] = {10, 3, 20, 0, 1.5};
    for (int i = 0; i < ROAD_CTRL_nPHASES; i++) EXPECT_DOUBLE_EQ(c.phase[i], want[i]) << i;
    EXPECT_STREQ(c.startCondition, "T > 4");
    RoadCtrlFreeContent(&c);

    tRoadObjectSCE out = record(ROAD_OT_CTRL_TRFLIGHT, {});
    ASSERT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_CTRL_TRFLIGHT, out, nullptr), 0);
    EXPECT_STREQ(out[0], "Main");
    EXPECT_STREQ(out[1], "2");
    EXPECT_STREQ(out[2], "10");
    EXPECT_NE(std::string(out[3]).find("amber"), std::string::npos) << out[3];
    EXPECT_STREQ(out[6], "1.5");
    EXPECT_STREQ(out[7], "T > 4");
    release(out, ROAD_OT_CTRL_TRFLIGHT);

    // Absent slots leave their fields zero and no start condition.
    tRoadObjectSCE bare = record(ROAD_OT_CTRL_TRFLIGHT, {"Side"});
    const int id2 = RoadAddObjectSCE(road, -1, -1, ROAD_OT_CTRL_TRFLIGHT, bare, -1);
    ASSERT_GE(id2, 0) << lastMsg();
    ASSERT_EQ(RoadGetCtrlObject(road, id2, &c), 0);
    EXPECT_STREQ(c.name, "Side");
    EXPECT_EQ(c.initialPhase, 0);
    for (double p : c.phase) EXPECT_EQ(p, 0);
    EXPECT_TRUE(c.startCondition == nullptr || *c.startCondition == 0);
    RoadCtrlFreeContent(&c);
    // A duration out of range fails the split.
    tRoadObjectSCE bad = record(ROAD_OT_CTRL_TRFLIGHT, {"Bad", "0", "inf"});
    EXPECT_EQ(RoadAddObjectSCE(road, -1, -1, ROAD_OT_CTRL_TRFLIGHT, bad, -1), -1);
    release(in, ROAD_OT_CTRL_TRFLIGHT);
    release(bare, ROAD_OT_CTRL_TRFLIGHT);
    release(bad, ROAD_OT_CTRL_TRFLIGHT);
}


// Stored messages: type, code and the rest of the value as the text, stored as it stands (no
// format); a value without type and code, or with a type the road has not, is warned about by
// its key and the next message is still read. They are written only by a road that keeps its
// messages, and read back to the same list.
TEST_F(RoadFileGlobalTest, MessagesReadAndAreWrittenOnlyWhenKept)
{
    build();
    const std::string text = fileWith({"Message.0 = 2 -5 Link 3 has a gap of 50% at s=%d",
                                       "Message.1 = 1 -7", "Message.2 = x -3 not read",
                                       "Message.3 = 3 -1 no such type",
                                       "Message.4 = 4 0 info text"});
    int rc = 0;
    tRoadInst *r = readText(text, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    ASSERT_GE(r->nMsg, 5);
    const struct {
        int type, code;
        const char *text;
    } want[] = {{ROAD_MSG_WARNING, -5, "Link 3 has a gap of 50% at s=%d"},
                {ROAD_MSG_ERROR, -7, ""},
                {ROAD_MSG_INFO, 0, "info text"}};
    // The warnings about entries 2 and 3 come in the file's order.
    const int at[] = {0, 1, 4};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r->Msg[at[i]].Type, want[i].type);
        EXPECT_EQ(r->Msg[at[i]].Code, want[i].code);
        EXPECT_STREQ(r->Msg[at[i]].Text, want[i].text);
    }
    EXPECT_TRUE(warnedAbout(r, "Message.2")) << allMessages(r);
    EXPECT_TRUE(warnedAbout(r, "Message.3")) << allMessages(r);

    // Not kept: not written.
    EXPECT_EQ(writeText(r).find("Message."), std::string::npos);
    RoadSetMode(r, 2);
    RoadAddMessage(r, ROAD_MSG_WARNING, "two\nlines", -2);
    const std::string a = writeText(r);
    EXPECT_EQ(valueOf(a, "Message.0"), "2 -5 Link 3 has a gap of 50% at s=%d");
    EXPECT_EQ(valueOf(a, "Message.1"), "1 -7");
    EXPECT_EQ(valueOf(a, "Message." + std::to_string(r->nMsg - 1)), "2 -2 two lines");
    tRoadInst *r2 = readText(a, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r2);
    ASSERT_EQ(r2->nMsg, r->nMsg) << allMessages(r2);
    for (int i = 0; i < r->nMsg; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r2->Msg[i].Type, r->Msg[i].Type);
        EXPECT_EQ(r2->Msg[i].Code, r->Msg[i].Code);
        EXPECT_EQ(std::string(r2->Msg[i].Text), i == r->nMsg - 1 ? "two lines" : r->Msg[i].Text);
    }
    RoadSetMode(r2, 2);
    EXPECT_EQ(writeText(r2), a);
    RoadDelete(r2);
    RoadDelete(r);
}

// Terrain parameters: the file's six values go to the maximum triangle length, the minimum
// angle, the minimum box extension, the third, the fifth and the sixth field, as they stand
// (beyond the setter's ranges too), and are written in the same order; "-" and a value that
// ends early keep fields; a value that is no number is warned about and keeps its field.
TEST_F(RoadFileGlobalTest, TerrainParametersInTheFileOrder)
{
    build();
    int rc = 0;
    tRoadInst *r = readText(fileWith({"Terrain.Param = 2.5 40 30 7.25 0.5 0x10"}), &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    tRoadTerrainParam p{};
    ASSERT_EQ(RoadTerrainGetParam(r, &p), 0);
    EXPECT_EQ(p.maxTriangleLength, 2.5);
    EXPECT_EQ(p.minTriangleAngle, 40); // above the setter's 25 degrees: stored as it stands
    EXPECT_EQ(p.minBBExt, 30);
    EXPECT_EQ(p.auxValue, 7.25);
    EXPECT_EQ(p.ratio, 0.5);
    EXPECT_EQ(p.auxInt, 16);
    EXPECT_EQ(valueOf(writeText(r), "Terrain.Param"), "2.5 40 30 7.25 0.5 16");
    RoadDelete(r);

    // Into a road that has parameters: "-" and the missing tail keep theirs.
    tRoadTerrainParam set{1, 2, 3, 4, 0.25, 9};
    ASSERT_EQ(RoadTerrainSetParam(road, &set), 0);
    for (const auto &[value, want] :
         {std::pair<const char *, tRoadTerrainParam>{"5 - 100", {5, 2, 3, 100, 0.25, 9}},
          {"1 nan 3 - - 12", {1, 2, 3, 3, 0.25, 12}}}) {
        SCOPED_TRACE(value);
        const std::string text = std::string("FileIdent = QORRoad 14.0\nTerrain.Param = ") + value;
        tInfo *inf = InfoNew();
        tInfoError *errors = nullptr;
        InfoReadMem(&errors, inf, text.c_str(), int(text.size()));
        RoadReadInf(road, inf);
        InfoDelete(inf);
        tRoadTerrainParam got{};
        ASSERT_EQ(RoadTerrainGetParam(road, &got), 0);
        EXPECT_EQ(got.maxTriangleLength, want.maxTriangleLength);
        EXPECT_EQ(got.minTriangleAngle, want.minTriangleAngle);
        EXPECT_EQ(got.auxValue, want.auxValue);
        EXPECT_EQ(got.minBBExt, want.minBBExt);
        EXPECT_EQ(got.ratio, want.ratio);
        EXPECT_EQ(got.auxInt, want.auxInt);
        RoadTerrainSetParam(road, &set);
    }
    EXPECT_TRUE(warnedAbout(road, "Terrain.Param")) << allMessages(road);
}

// Background images: nine numbers into the record in its order, the file name (quoted when it
// holds a blank) and the id; an image without "FName" is reported and skipped, the next one is
// read. The writer leaves out an image without a file name and numbers the others without gaps.
TEST_F(RoadFileGlobalTest, BackgroundImages)
{
    build();
    int rc = 0;
    tRoadInst *r = readText(
        fileWith({"BgImage.0.ID = 500", "BgImage.0 = 10 -20 5 320 240 30 0.05 1.5 2",
                  "BgImage.0.FName = \"\\\"my map.png\\\"\"", "BgImage.1.ID = 501",
                  "BgImage.1 = 0 0 0 0 0 0 1 0 0", "BgImage.2.ID = 502",
                  "BgImage.2 = 1 2 0 0 0 0 0.5 0 0", "BgImage.2.FName = b.png",
                  "BgImage.3.ID = 503", "BgImage.3 = 1 nan 0 0 0 0 1 0 0",
                  "BgImage.3.FName = c.png"}),
        &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    tRoadBgImage b{};
    ASSERT_EQ(RoadGetBgImage(r, 500, &b), 0);
    EXPECT_STREQ(b.fileName, "my map.png");
    const double got[] = {b.x, b.y, double(b.anchorMode), b.anchorU, b.anchorV, b.heading,
                          b.scale, b.dspValue, double(b.dspMode)};
    const double want[] = {10, -20, 5, 320, 240, 30, 0.05, 1.5, 2};
    for (int i = 0; i < 9; i++) EXPECT_EQ(got[i], want[i]) << i;
    RoadFreeBgImageContent(&b);
    ASSERT_EQ(RoadGetBgImage(r, 502, &b), 0);
    EXPECT_STREQ(b.fileName, "b.png");
    RoadFreeBgImageContent(&b);
    for (int id : {501, 503}) EXPECT_LT(RoadGetObjectType(r, id), 0) << id;
    for (const char *k : {"BgImage.1", "BgImage.3"})
        EXPECT_NE(allMessages(r).find(std::string("Reading background image '") + k + "' failed"),
                  std::string::npos)
            << allMessages(r);
    const std::string a = writeText(r);
    EXPECT_EQ(valueOf(a, "BgImage.0"), "10 -20 5 320 240 30 0.05 1.5 2");
    EXPECT_EQ(valueOf(a, "BgImage.0.FName"), "\"\\\"my map.png\\\"\"");
    EXPECT_EQ(valueOf(a, "BgImage.1.ID"), "502");
    RoadDelete(r);

    // Three images, the second without a file name: entries 0 and 1 (the first and the third).
    int ids[3];
    for (int i = 0; i < 3; i++) {
        char name[] = "x.png";
        tRoadBgImage rec{i == 1 ? nullptr : name, double(i), 0, 0, 0, 0, 0, 1, 0, 0};
        ids[i] = roadAddBgImage(road, &rec, -1);
        ASSERT_GE(ids[i], 0);
    }
    const std::string w = writeText(road);
    EXPECT_EQ(valueOf(w, "BgImage.0.ID"), std::to_string(ids[0]));
    EXPECT_EQ(valueOf(w, "BgImage.1.ID"), std::to_string(ids[2]));
    EXPECT_EQ(valueOf(w, "BgImage.2.ID"), "");
}

// Traffic-light controllers: id, name, start condition, initial phase and five durations; a
// named duration keeps its name (in named-value mode). An entry that lacks a value, has no id, an
// id beyond the object ids, a duration that is not finite or names a controller that exists is
// warned about by its key, and the next one is read; a stop marker naming the controller joins
// it. Written back to the same bytes.
TEST_F(RoadFileGlobalTest, TrafficLightControllers)
{
    build();
    const std::string text = fileWith({
        "Control.TrfLight.0 = 600 Main \"T > 4\" 2 10 $amber=3 20 0 1.5",
        "Control.TrfLight.1 = 601 Short - 0 5 5 5 5",
        "Control.TrfLight.2 = 602 - - 1 30 3 30 3 0",
        "Control.TrfLight.3 = 603 Main - 0 1 1 1 1 1",
        "Control.TrfLight.4 = x Side - 0 1 1 1 1 1",
        "Control.TrfLight.5 = 2147483647 Far - 0 1 1 1 1 1",
        "Control.TrfLight.6 = 604 Odd - 0 1 nan 1 1 1",
        "@.Marker.0.Type = DrvStop",
        "@.Marker.0.ID = 700",
        "@.Marker.0.Param = 150 0 1 600 2 0",
    });
    int rc = 0;
    tRoadInst *r = readText(text, &rc, true);
    ASSERT_EQ(rc, 0) << allMessages(r);
    tRoadCtrl c{};
    ASSERT_EQ(RoadGetCtrlObject(r, 600, &c), 0) << allMessages(r);
    EXPECT_STREQ(c.name, "Main");
    EXPECT_STREQ(c.startCondition, "T > 4");
    EXPECT_EQ(c.initialPhase, 2);
    const double want[ROAD_CTRL_nPHASES] = {10, 3, 20, 0, 1.5};
    for (int i = 0; i < ROAD_CTRL_nPHASES; i++) EXPECT_EQ(c.phase[i], want[i]) << i;
    RoadCtrlFreeContent(&c);
    ASSERT_EQ(RoadGetCtrlObject(r, 602, &c), 0);
    EXPECT_TRUE(c.name && *c.name && std::string(c.name) != "Main"); // a name of its own
    EXPECT_EQ(c.initialPhase, 1);
    EXPECT_EQ(c.phase[0], 30);
    RoadCtrlFreeContent(&c);
    for (int id : {601, 603, 604}) EXPECT_LT(RoadGetObjectType(r, id), 0) << id;
    for (const char *k : {"Control.TrfLight.1", "Control.TrfLight.3", "Control.TrfLight.4",
                          "Control.TrfLight.5", "Control.TrfLight.6"})
        EXPECT_TRUE(warnedAbout(r, k)) << k << "\n" << allMessages(r);
    tRoadCtrlDrvStops stops{};
    ASSERT_EQ(RoadCtrlGetDrvStop(r, 600, &stops), 1);
    EXPECT_EQ(stops.ids[0], 700);
    free(stops.ids);

    const std::string a = writeText(r, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    EXPECT_EQ(valueOf(a, "Control.TrfLight.0"), "600 Main \"T > 4\" 2 10 $amber=3 20 0 1.5");
    EXPECT_EQ(valueOf(a, "Control.TrfLight.1").substr(0, 4), "602 ");
    EXPECT_EQ(valueOf(a, "Control.TrfLight.2"), "");
    tRoadInst *r2 = readText(a, &rc, true);
    ASSERT_EQ(rc, 0) << allMessages(r2);
    EXPECT_EQ(allMessages(r2), "");
    EXPECT_EQ(ctrlName(r2, 602), ctrlName(r, 602));
    ASSERT_EQ(RoadCtrlGetDrvStop(r2, 600, &stops), 1);
    free(stops.ids);
    EXPECT_EQ(writeText(r2), a);
    RoadDelete(r2);
    RoadDelete(r);
}

// A phase programme no light can run is refused by the controller's key with its value (an
// error: the road is not the one the file describes), the controller left out; a programme of
// fewer than two timed phases leaves its light in manual mode, warned about, and is read.
TEST_F(RoadFileGlobalTest, TrafficLightProgrammesNoLightRunsAreRefusedByKeyAndValue)
{
    build();
    int rc = 0;
    tRoadInst *r = readText(fileWith({
                                "Control.TrfLight.0 = 600 Neg - 0 20 -3 20 2 1",
                                "Control.TrfLight.1 = 601 Beyond - 5 20 3 20 2 1",
                                "Control.TrfLight.2 = 602 Half - 1.5 20 3 20 2 1",
                                "Control.TrfLight.3 = 603 Still - 0 0 0 0 0 0",
                                "Control.TrfLight.4 = 604 Ok - 4 20 3 20 2 1",
                            }),
                            &rc, true);
    tRoadMsgList list{};
    const int n = RoadGetMessageList(r, ROAD_MSG_ERROR | ROAD_MSG_WARNING, &list);
    std::vector<std::string> said;
    for (int i = 0; i < n; i++)
        said.push_back(std::string(list.Msg[i].Type == ROAD_MSG_ERROR ? "E " : "W ") +
                       list.Msg[i].Text);
    RoadDeleteMessageList(r, &list);
    const std::vector<std::string> want = {
        "E Reading traffic light controller 'Control.TrfLight.0' failed - phase 1 lasts -3 s, "
        "below 0",
        "E Reading traffic light controller 'Control.TrfLight.1' failed - initial phase '5' is "
        "none of the phases 0 .. 4",
        "E Reading traffic light controller 'Control.TrfLight.2' failed - initial phase '1.5' is "
        "none of the phases 0 .. 4",
        "W Reading 'Control.TrfLight.3' - phase times 0 0 0 0 0 s: fewer than two above 0, the "
        "light works only in manual mode",
    };
    EXPECT_EQ(said, want);
    for (int id : {600, 601, 602}) EXPECT_LT(RoadGetObjectType(r, id), 0) << id;
    for (int id : {603, 604}) EXPECT_EQ(RoadGetObjectType(r, id), ROAD_OT_CTRL_TRFLIGHT) << id;
    RoadDelete(r);
}

// Right-of-way controllers: id, owner and name, the stops below them and per stop the give-way
// paths with the paths that have right of way over them. A stop or path line that cannot be
// read, a path id of no object (skipped), a line's id that is no number (the line ends there), a
// second controller for an owner and an entry without owner are each warned about by their key;
// the rest is read.
TEST_F(RoadFileGlobalTest, RightOfWayControllers)
{
    build();
    const std::string text = fileWith({
        "Control.RightOfWay.0 = 650 %K \"Main road\"",
        "Control.RightOfWay.0.Stop.0 = 700",
        "Control.RightOfWay.0.Stop.0.Path.0 = %L %R",
        "Control.RightOfWay.0.Stop.0.Path.1 = 99998 %L",
        "Control.RightOfWay.0.Stop.1 = stop",
        "Control.RightOfWay.0.Stop.2 = 701",
        "Control.RightOfWay.0.Stop.2.Path.0 = %R 99999 %L x %K",
        "Control.RightOfWay.1 = 651 %K -",
        "Control.RightOfWay.2 = 652",
        "@.Marker.0.Type = DrvStop",
        "@.Marker.0.ID = 700",
        "@.Marker.0.Param = 150 0 1 650 1 0",
        "@.Marker.1.Type = DrvStop",
        "@.Marker.1.ID = 701",
        "@.Marker.1.Param = 50 0 -1 650 1 0",
    });
    int rc = 0;
    tRoadInst *r = readText(text, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    EXPECT_EQ(ctrlName(r, 650), "Main road");
    EXPECT_EQ(RoadCtrlRoWGetParentObjId(r, 650), lk);
    const tRoadCtrlRoWStop *stops = nullptr;
    ASSERT_EQ(RoadCtrlRoWGetStopList(r, 650, &stops), 2) << allMessages(r);
    EXPECT_EQ(stops[0].stopObjId, 700);
    ASSERT_EQ(stops[0].nGiveWay, 1);
    EXPECT_EQ(stops[0].giveWay[0].pathObjId, pathL);
    ASSERT_EQ(stops[0].giveWay[0].nRightOfWay, 1);
    EXPECT_EQ(stops[0].giveWay[0].rightOfWay[0].pathObjId, pathR);
    EXPECT_EQ(stops[1].stopObjId, 701);
    ASSERT_EQ(stops[1].nGiveWay, 1);
    EXPECT_EQ(stops[1].giveWay[0].pathObjId, pathR);
    ASSERT_EQ(stops[1].giveWay[0].nRightOfWay, 1) << "only the existing path before the word";
    EXPECT_EQ(stops[1].giveWay[0].rightOfWay[0].pathObjId, pathL);
    for (int id : {651, 652}) EXPECT_LT(RoadGetObjectType(r, id), 0) << id;
    for (const char *k : {"Control.RightOfWay.0.Stop.0.Path.1", "Control.RightOfWay.0.Stop.1",
                          "Control.RightOfWay.0.Stop.2.Path.0",
                          "Control.RightOfWay.1", "Control.RightOfWay.2"})
        EXPECT_TRUE(warnedAbout(r, k)) << k << "\n" << allMessages(r);

    const std::string a = writeText(r, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    EXPECT_EQ(valueOf(a, "Control.RightOfWay.0"),
              "650 " + std::to_string(lk) + " \"Main road\"");
    EXPECT_EQ(valueOf(a, "Control.RightOfWay.0.Stop.1"), "701");
    EXPECT_EQ(valueOf(a, "Control.RightOfWay.0.Stop.0.Path.0"),
              std::to_string(pathL) + " " + std::to_string(pathR));
    tRoadInst *r2 = readText(a, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r2);
    EXPECT_EQ(allMessages(r2), "");
    EXPECT_EQ(writeText(r2), a);
    RoadDelete(r2);
    RoadDelete(r);
}

// A give-way path with right-of-way paths whose ids need more than 1024 characters keeps them
// all through the file.
TEST_F(RoadFileGlobalTest, ALongRightOfWayLineKeepsEveryPath)
{
    build();
    std::vector<std::string> keys = {"Control.RightOfWay.0 = 650 %K -",
                                     "Control.RightOfWay.0.Stop.0 = 700",
                                     "@.Marker.0.Type = DrvStop", "@.Marker.0.ID = 700",
                                     "@.Marker.0.Param = 150 0 1 650 1 0"};
    std::string line = "Control.RightOfWay.0.Stop.0.Path.0 = %L";
    const int nPaths = 200; // ids of 6 digits: 1400 characters
    for (int i = 0; i < nPaths; i++) {
        const std::string k = "BgImage." + std::to_string(i);
        keys.push_back(k + ".ID = " + std::to_string(100000 + i));
        keys.push_back(k + " = 0 0 0 0 0 0 1 0 0");
        keys.push_back(k + ".FName = a.png");
        line += " " + std::to_string(100000 + i);
    }
    keys.push_back(line);
    int rc = 0;
    tRoadInst *r = readText(fileWith(keys), &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    const tRoadCtrlRoWRightOfWay *rows = nullptr;
    ASSERT_EQ(RoadCtrlRoWGiveWayPathGetRightOfWayList(r, 700, pathL, &rows), nPaths);
    const std::string a = writeText(r);
    EXPECT_GT(valueOf(a, "Control.RightOfWay.0.Stop.0.Path.0").size(), 1024u);
    tRoadInst *r2 = readText(a, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r2);
    ASSERT_EQ(RoadCtrlRoWGiveWayPathGetRightOfWayList(r2, 700, pathL, &rows), nPaths);
    for (int i = 0; i < nPaths; i++) EXPECT_EQ(rows[i].pathObjId, 100000 + i) << i;
    RoadDelete(r2);
    RoadDelete(r);
}

// Notes: the id and the object the note is attached to, the note's integer and its text. A note
// without a usable id, without a value, or on an object that has a note already is warned about
// by its key and skipped; the next one is read. A first token that is not an integer is dropped.
TEST_F(RoadFileGlobalTest, Notes)
{
    build();
    const std::string text = fileWith({
        "Note.0.ID = 40 %K",
        "Note.0 = 3 Check the lane widths  here",
        "Note.1.ID = -1",
        "Note.1 = 0 skipped",
        "Note.2.ID = 42",
        "Note.2 = first text without integer",
        "Note.3.ID = 43",
        "Note.4.ID = 44 %K",
        "Note.4 = 1 second note on the link",
    });
    int rc = 0;
    tRoadInst *r = readText(text, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    tRoadNote n{};
    ASSERT_EQ(RoadGetNote(r, 40, &n), 0);
    EXPECT_EQ(n.objId, lk);
    EXPECT_STREQ(n.text, "Check the lane widths  here");
    EXPECT_EQ(n.noteFlag, 3);
    RoadFreeNoteContent(&n);
    ASSERT_EQ(RoadGetNote(r, 42, &n), 0);
    EXPECT_EQ(n.objId, -1);
    EXPECT_STREQ(n.text, "text without integer");
    EXPECT_EQ(n.noteFlag, 0);
    RoadFreeNoteContent(&n);
    for (int id : {43, 44}) EXPECT_LT(RoadGetObjectType(r, id), 0) << id;
    for (const char *k : {"Note.1", "Note.3", "Note.4"})
        EXPECT_TRUE(warnedAbout(r, k)) << k << "\n" << allMessages(r);
    const std::string a = writeText(r);
    EXPECT_EQ(valueOf(a, "Note.0.ID"), "40 " + std::to_string(lk));
    EXPECT_EQ(valueOf(a, "Note.0"), "3 Check the lane widths  here");
    EXPECT_EQ(valueOf(a, "Note.1.ID"), "42");
    EXPECT_EQ(valueOf(a, "Note.1"), "0 text without integer");
    RoadDelete(r);
}

// A road built with every kind of these sections reads, writes and reads back to the same
// objects, ids, names, phases, notes and images, and writing again gives the same bytes.
TEST_F(RoadFileGlobalTest, RoundTripOfEveryGlobalSection)
{
    build();
    tRoadTerrainParam tp{0.5, 20, 1.25, 50, 0.75, 3};
    ASSERT_EQ(RoadTerrainSetParam(road, &tp), 0);
    char img[] = "maps/area one.png";
    const tRoadBgImage bi{img, 12.5, -3, 5, 100, 50, 90, 0.1, 2, 1};
    const int image = roadAddBgImage(road, &bi, -1);
    ASSERT_GE(image, 0);
    char n1[] = "North", n2[] = "South", sc[] = "Time > 2";
    const tRoadCtrl tl1{n1, 1, {20, 3, 25, 2, 0}, sc}, tl2{n2, 0, {5, 5, 5, 5, 5}, nullptr};
    const int c1 = RoadAddCtrlObject(road, -1, ROAD_OT_CTRL_TRFLIGHT, &tl1);
    const int c2 = RoadAddCtrlObject(road, -1, ROAD_OT_CTRL_TRFLIGHT, &tl2);
    char rn[] = "Link crossing";
    const tRoadCtrl rw{rn, 0, {}, nullptr};
    const int c3 = RoadAddCtrlObject(road, lk, ROAD_OT_CTRL_ROW, &rw);
    ASSERT_GE(c1, 0);
    ASSERT_GE(c2, 0);
    ASSERT_GE(c3, 0) << lastMsg();
    char t1[] = "check the widths", t2[] = "";
    const tRoadNote note1{lk, t1, 7}, note2{rl, t2, 0};
    const int nt1 = RoadAddNote(road, &note1), nt2 = RoadAddNote(road, &note2);
    ASSERT_GE(nt1, 0);
    ASSERT_GE(nt2, 0);

    tRoadRoundTrip rt;
    ASSERT_NO_FATAL_FAILURE(rt.Run(road));
    EXPECT_EQ(rt.A, rt.B);
    EXPECT_EQ(objects(rt.R2), objects(rt.R3));
    for (tRoadInst *r : {rt.R2, rt.R3}) {
        tRoadTerrainParam p{};
        ASSERT_EQ(RoadTerrainGetParam(r, &p), 0);
        EXPECT_EQ(p.maxTriangleLength, 0.5);
        EXPECT_EQ(p.minTriangleAngle, 20);
        EXPECT_EQ(p.minBBExt, 50);
        EXPECT_EQ(p.auxValue, 1.25);
        EXPECT_EQ(p.ratio, 0.75);
        EXPECT_EQ(p.auxInt, 3);
        tRoadBgImage b{};
        ASSERT_EQ(RoadGetBgImage(r, image, &b), 0);
        EXPECT_STREQ(b.fileName, img);
        EXPECT_EQ(b.x, 12.5);
        EXPECT_EQ(b.anchorMode, 5);
        EXPECT_EQ(b.heading, 90);
        EXPECT_EQ(b.dspMode, 1);
        RoadFreeBgImageContent(&b);
        tRoadCtrlTLInfoVec all{};
        ASSERT_EQ(RoadCtrlGetAllCtrlTL(r, &all), 2);
        EXPECT_EQ(all.entries[0].objId, c1);
        EXPECT_STREQ(all.entries[0].name, "North");
        EXPECT_STREQ(all.entries[0].startCondition, "Time > 2");
        EXPECT_EQ(all.entries[0].initialPhase, 1);
        for (int i = 0; i < ROAD_CTRL_nPHASES; i++)
            EXPECT_EQ(all.entries[0].phase[i], tl1.phase[i]) << i;
        EXPECT_EQ(all.entries[1].objId, c2);
        EXPECT_STREQ(all.entries[1].startCondition, "");
        RoadCtrlFreeTLInfoVec(&all);
        EXPECT_EQ(ctrlName(r, c3), "Link crossing");
        EXPECT_EQ(RoadCtrlRoWGetParentObjId(r, c3), lk);
        tRoadNote n{};
        ASSERT_EQ(RoadObjectGetAttachedNote(r, lk, &n), 0);
        EXPECT_STREQ(n.text, t1);
        EXPECT_EQ(n.noteFlag, 7);
        RoadFreeNoteContent(&n);
        ASSERT_EQ(RoadObjectGetAttachedNote(r, rl, &n), 0);
        EXPECT_TRUE(!n.text || !*n.text);
        RoadFreeNoteContent(&n);
        EXPECT_EQ(RoadObjectGetAttachedNoteObjId(r, rl), nt2);
    }
}

// A global reference line's elevation profile goes through the file with its values and its
// nodes: a line at heading 45 degrees from (0, 100) rising linearly from 3 m to 5 m over its 40 m
// lies at 4 m halfway, read back; a node in it is kept. A profile whose values are short is
// reported and its line is not kept.
TEST_F(RoadFileGlobalTest, ElevationProfileOfAGlobalLine)
{
    const tRoadRefLine gr{{0, 100, 0}, {0, 0, 0}, 45, 45, 0, 0, -1, -1};
    const int g = RoadAddRefLine(road, -1, &gr);
    tRoadSegment st = segmentOf(RST_Straight, 40);
    ASSERT_GE(RoadAddSegment(road, g, &st, -1), 0);
    const tRoadNode1DProfile prof{RNI_Linear, 3, ROAD_UNSET_VALUE, 5, ROAD_UNSET_VALUE, 0};
    const int pid = RoadAddNode1DProfile(road, g, 0, &prof);
    ASSERT_GE(pid, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    const auto zAt = [](tRoadInst *r, int line, double s) {
        double xyz[3] = {NAN, NAN, NAN}, n[3];
        EXPECT_EQ(roadRefLineGetSimpleXYZ(r, roadRefLineGet(r, line), s, 0, xyz, n, nullptr), 0);
        return xyz[2];
    };
    {
        tRoadRoundTrip rt;
        ASSERT_NO_FATAL_FAILURE(rt.Run(road));
        EXPECT_EQ(rt.A, rt.B);
        EXPECT_EQ(valueOf(rt.A, "GlobalRL.0.Node1DProfile.0.ID"), std::to_string(pid));
        EXPECT_EQ(RoadGetObjectType(rt.R2, pid), ROAD_OT_NODE1DPROFILE);
        EXPECT_NEAR(zAt(rt.R2, g, 20), 4, 1e-9);
        EXPECT_NEAR(zAt(rt.R3, g, 10), 3.5, 1e-9);
    }
    tRoadNode1D node{20, 10, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0,
                     RNI_Linear};
    const int nodeId = RoadAddNode1D(road, pid, &node);
    ASSERT_GE(nodeId, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    tRoadRoundTrip rt;
    ASSERT_NO_FATAL_FAILURE(rt.Run(road));
    EXPECT_EQ(rt.A, rt.B);
    EXPECT_NE(rt.A.find("GlobalRL.0.Node1DProfile.0.Nodes:"), std::string::npos) << rt.A;
    EXPECT_EQ(RoadGetObjectType(rt.R2, nodeId), ROAD_OT_NODE1D) << "the node keeps its id";
    for (double s : {5.0, 20.0, 30.0}) EXPECT_NEAR(zAt(rt.R2, g, s), zAt(road, g, s), 1e-9) << s;

    // Five values: the line goes.
    std::string text = rt.A;
    const std::string key = "GlobalRL.0.Node1DProfile.0.Param = ";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find('\r', at);
    const std::string values = text.substr(at + key.size(), end - at - key.size());
    text.replace(at + key.size(), end - at - key.size(), values.substr(0, values.rfind(' ')));
    int rc = 0;
    tRoadInst *r = readText(text, &rc);
    EXPECT_NE(allMessages(r).find("Reading refline 'GlobalRL.0' failed reading elevation profile"),
              std::string::npos)
        << allMessages(r);
    EXPECT_LT(RoadGetObjectType(r, g), 0);
    RoadDelete(r);
}

// A lane path whose lane id names the link ends the lane paths with a warning naming its key;
// the lanes left without a path get their default one.
TEST_F(RoadFileGlobalTest, ALanePathOnALinkEndsTheLanePathsWithAWarning)
{
    build();
    std::string text = fileWith({});
    const std::string key = "LanePath.0 = " + std::to_string(pathL) + " ";
    const size_t at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t lane = at + key.size();
    text.replace(lane, text.find(' ', lane) - lane, std::to_string(lk));
    int rc = 0;
    tRoadInst *r = readText(text, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    EXPECT_TRUE(warnedAbout(r, "LanePath.0")) << allMessages(r);
    int *ls = nullptr;
    ASSERT_EQ(RoadGetLaneSectionObjIds(r, lk, &ls), 1);
    for (int side = 0; side < 2; side++) {
        int *lanes = nullptr;
        // The driving lane (the outer one is the road side, which has no path).
        ASSERT_GE(RoadGetLaneObjIds(r, ls[0], side, &lanes), 1);
        EXPECT_GE(RoadLaneGetLanePathObjId(r, lanes[0]), 0) << side;
        free(lanes);
    }
    free(ls);
    RoadDelete(r);
}

} // namespace
