// Lane sections and lanes: lane centres and borders by hand (both sides, lateral offsets of the
// link and of a section, roadside lanes), widths of every interpolation kind against their
// definition, what is refused (negative widths, a 31st lane, a second section at one s, roadside
// lanes in the wrong place) with the road unchanged, and how sections share the line when they
// are added, moved and deleted.
#include "road/network/RoadLane.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLateralOffset.h"
#include "tests/road/RoadNetFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

class RoadLaneTest : public RoadNetTest {
  protected:
    double latRefT(int id, double s, int latRef, double *w = nullptr)
    {
        double t = NAN;
        EXPECT_EQ(roadLaneTopologyGetLatRefWT(road, id, s, latRef, w, nullptr, &t, nullptr), 0) << latRef;
        return t;
    }
    double border(int id, double s, int b)
    {
        double t = NAN;
        EXPECT_EQ(roadLaneTopologyGetBorderT(road, id, s, b, &t, nullptr), 0) << b;
        return t;
    }
    // A road's objects and messages, to see that a refused call changed nothing.
    struct tState {
        int nObj, nMsg;
    };
    tState state() const { return {road->Obj.nObj, road->nMsg}; }
};

// Left lanes of 3 and 3.5 m beside a centre line 0.2 m to the left, with the offset given on the
// link or on the section; a roadside lane outside them; one right lane.
TEST_F(RoadLaneTest, LaneCentresAndBordersByHand)
{
    for (bool onSection : {false, true}) {
        const int link = straightLink(100);
        const int ls = section(link, 0, {3, 3.5}, {3});
        tRoadNode1D n[2] = {{0, 0.2, 0, 0, 0, RLR_Node0, RNI_Linear}, {0, 0.2, 0, 0, 0, RLR_Node1, RNI_Linear}};
        tRoadLateralOffset off{2, n};
        ASSERT_GE(RoadAddLateralOffset(road, onSection ? ls : link, &off), 0);
        ASSERT_EQ(roadUpdate(road, 20), 0);
        for (double s : {0.0, 37.5, 100.0}) {
            EXPECT_NEAR(latRefT(link, s, ROAD_LATREF_CENTER), 0.2, 1e-12);
            double w;
            EXPECT_NEAR(latRefT(link, s, 2, &w), 1.7, 1e-12);
            EXPECT_NEAR(w, 3, 1e-12);
            EXPECT_NEAR(latRefT(link, s, 3, &w), 4.95, 1e-12);
            EXPECT_NEAR(w, 3.5, 1e-12);
            EXPECT_NEAR(border(link, s, ROAD_BORDER_LEFT), 6.7, 1e-12);
            EXPECT_NEAR(latRefT(link, s, -2), 0.2 - 1.5, 1e-12);
            EXPECT_NEAR(border(link, s, ROAD_BORDER_RIGHT), 0.2 - 3, 1e-12);
            EXPECT_NEAR(border(link, s, ROAD_BORDER_REFLINE), 0, 0);
        }
        // A roadside lane of 1 m moves the outer border only.
        tRoadLane rs{1, 1, RNI_Linear, ROAD_LANE_ROADSIDE, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &rs, -1), 0);
        ASSERT_EQ(roadUpdate(road, 20), 0);
        EXPECT_NEAR(border(link, 50, ROAD_BORDER_LEFT), 6.7, 1e-12);
        EXPECT_NEAR(border(link, 50, ROAD_BORDER_LEFT_RS), 7.7, 1e-12);
        EXPECT_NEAR(border(link, 50, ROAD_BORDER_RIGHT_RS), border(link, 50, ROAD_BORDER_RIGHT), 0);
        double rw;
        EXPECT_EQ(roadLaneTopologyGetRoadsideWidth(road, link, 50, ROAD_SIDE_LEFT, &rw), 0);
        EXPECT_NEAR(rw, 1, 1e-12);
        RoadDeleteLink(road, link);
    }
    // The right side alone, without offset: its centre and border mirror the left's.
    const int link = straightLink(50);
    section(link, 0, {}, {3});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_NEAR(latRefT(link, 10, -2), -1.5, 1e-12);
    EXPECT_NEAR(border(link, 10, ROAD_BORDER_RIGHT), -3, 1e-12);
    EXPECT_NEAR(border(link, 10, ROAD_BORDER_LEFT), 0, 1e-12);
    EXPECT_EQ(road->LinkSlots.n, 1);
}

// On a 40 m link whose centre line moves 0.25 m to the left (slope 0.00625), a left lane widening
// from 3 m to 3.1 m at s 20 and on to 3.25 m at the end, a 3.5 m lane outside it and a right lane
// narrowing from 3.5 m to 3 m: every border and lane centre is the sum of straight lines, so its
// value and slope follow by hand at the start, inside and at the end of the link (also a hair
// beyond either end), where the slope is that of the last piece. The offset on the link or on
// the section gives the same.
TEST_F(RoadLaneTest, BordersAndOffsetsWithTheirSlopesAtBothEndsAndInside)
{
    const auto c = [](double s) { return 0.25 * s / 40; };
    const double dc = 0.25 / 40;
    const auto wA = [](double s) { return s < 20 ? 3 + 0.005 * s : 3.1 + 0.0075 * (s - 20); };
    const auto dwA = [](double s) { return s < 20 ? 0.005 : 0.0075; };
    const auto wC = [](double s) { return 3.5 - 0.0125 * s; };
    const double dwC = -0.0125;
    for (bool onSection : {false, true}) {
        const int link = straightLink(40);
        const int ls = RoadAddLaneSection(road, link, std::data({tRoadLaneSection{0}}));
        tRoadNode1D node{20, 3.1, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear};
        tRoadLane a{3, 3.25, RNI_Linear, 0, {0, 0, 0}, 1, &node}, b{3.5, 3.5, RNI_Linear, 0, {0, 0, 0}, 0, nullptr},
            r{3.5, 3, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &a, -1), 0);
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &b, -1), 0);
        ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_RIGHT, &r, -1), 0);
        tRoadNode1D n[2] = {{0, 0, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node0, RNI_Linear},
                            {0, 0.25, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, ROAD_UNSET_VALUE, RLR_Node1, RNI_Linear}};
        tRoadLateralOffset off{2, n};
        ASSERT_GE(RoadAddLateralOffset(road, onSection ? ls : link, &off), 0);
        ASSERT_EQ(roadUpdate(road, 20), 0) << lastMsg();
        for (double s : {-5e-10, 0.0, 10.0, 30.0, 40.0, 40 + 5e-10}) {
            const double x = std::clamp(s, 0.0, 40.0);
            struct tRow {
                const char *what;
                int border;  // border index, or -1 for a lateral reference
                int latRef;  // lateral reference code of a lane
                double t, dt;
            } rows[] = {
                {"centre line", ROAD_BORDER_CENTER, 0, c(x), dc},
                {"left border", ROAD_BORDER_LEFT, 0, c(x) + wA(x) + 3.5, dc + dwA(x)},
                {"right border", ROAD_BORDER_RIGHT, 0, c(x) - wC(x), dc - dwC},
                {"inner left lane", -1, 2, c(x) + wA(x) / 2, dc + dwA(x) / 2},
                {"outer left lane", -1, 3, c(x) + wA(x) + 1.75, dc + dwA(x)},
                {"right lane", -1, -2, c(x) - wC(x) / 2, dc - dwC / 2},
            };
            for (const tRow &k : rows) {
                double t = NAN, dt = NAN;
                if (k.border >= 0) {
                    ASSERT_EQ(roadLaneTopologyGetBorderT(road, link, s, k.border, &t, &dt), 0) << k.what << " s " << s;
                } else {
                    double w = NAN, dw = NAN;
                    ASSERT_EQ(roadLaneTopologyGetLatRefWT(road, link, s, k.latRef, &w, &dw, &t, &dt), 0) << k.what;
                    EXPECT_NEAR(w, k.latRef == 2 ? wA(x) : k.latRef == 3 ? 3.5 : wC(x), 1e-12) << k.what << " s " << s;
                    EXPECT_NEAR(dw, k.latRef == 2 ? dwA(x) : k.latRef == 3 ? 0 : dwC, 1e-12) << k.what << " s " << s;
                }
                EXPECT_NEAR(t, k.t, 1e-12) << k.what << " s " << s << (onSection ? " (section offset)" : "");
                EXPECT_NEAR(dt, k.dt, 1e-12) << k.what << " s " << s << (onSection ? " (section offset)" : "");
                if (k.border >= 0 && s >= 0 && s <= 40) { // the section's own query agrees
                    double ts = NAN, dts = NAN;
                    ASSERT_EQ(RoadGetLSBorderT(road, ls, s, k.border, &ts, &dts), 0);
                    EXPECT_NEAR(ts, k.t, 1e-12) << k.what << " s " << s;
                    EXPECT_NEAR(dts, k.dt, 1e-12) << k.what << " s " << s;
                }
            }
            double v = NAN, dv = NAN;
            ASSERT_EQ(roadLaneTopologyGetLatOff(road, link, s, &v, &dv), 0);
            EXPECT_NEAR(v, c(x), 1e-12) << "offset s " << s;
            EXPECT_NEAR(dv, dc, 1e-12) << "offset s " << s;
        }
        RoadDeleteLink(road, link);
    }
}

// A lane of 3 m at its ends with a width node of 4 m half way, both of one kind: the width runs
// as that kind says, and the node breaks the section's pieces.
TEST_F(RoadLaneTest, WidthNodesOfEveryKindGiveTheirDefinition)
{
    const auto hermite = [](double v0, double v1, double u, double d) { // zero end slopes
        const double x = d / u;
        return v0 + (v1 - v0) * (3 * x * x - 2 * x * x * x);
    };
    struct tCase {
        int kind;
        double w5, w15; // at s = 5 and 15 on a section of 20 m
    } cases[] = {
        {RNI_Linear, 3.5, 3.5},
        {RNI_Constant, 3.0, 4.0},
        {RNI_ConstantNext, 4.0, 3.0},
        {RNI_Smooth, hermite(3, 4, 10, 5), hermite(4, 3, 10, 5)},
        {RNI_Cubic, 3.0, 4 + 0.1 * 5 - 0.02 * 25 + 0.001 * 125},
    };
    for (const tCase &c : cases) {
        const int link = straightLink(20);
        const int ls = RoadAddLaneSection(road, link, std::data({tRoadLaneSection{0}}));
        tRoadNode1D node{10, 4, c.kind == RNI_Cubic ? 0.1 : ROAD_UNSET_VALUE, -0.02, 0.001, RLR_Node0, c.kind};
        tRoadLane lane{3, 3, c.kind, 0, {0, 0, 0}, 1, &node};
        const int id = RoadAddLane(road, ls, ROAD_SIDE_LEFT, &lane, -1);
        ASSERT_GE(id, 0);
        ASSERT_EQ(roadUpdate(road, 20), 0);
        double t, w;
        ASSERT_EQ(RoadGetLaneTW(road, id, 5, &t, &w), 0);
        EXPECT_NEAR(w, c.w5, 1e-12) << "kind " << c.kind;
        EXPECT_NEAR(t, w / 2, 1e-12);
        ASSERT_EQ(RoadGetLaneTW(road, id, 15, &t, &w), 0);
        EXPECT_NEAR(w, c.w15, 1e-12) << "kind " << c.kind;
        const tRoadLaneSectionPriv *sec = roadLaneSectionOf(road, ls);
        ASSERT_EQ(sec->pieces.nElem, 3); // [0, 10), [10, 20), the terminator at 20
        EXPECT_NEAR(sec->pieces.Elem[1]->s, 10, 1e-12);
        EXPECT_NEAR(sec->pieces.Elem[2]->s, 20, 1e-12);
        const tRoadLanePriv *l = roadLaneOf(road, id);
        EXPECT_LE(l->minWidth, std::min(c.w5, c.w15) + 1e-12);
        EXPECT_GE(l->maxWidth, std::max(c.w5, c.w15) - 1e-12);
        // The node reads back as given; the automatic end nodes stay inside.
        tRoadLane back{};
        ASSERT_EQ(RoadGetLane(road, id, &back, nullptr), 0);
        ASSERT_EQ(back.nWidths, 1);
        EXPECT_NEAR(back.widths[0].s, 10, 0);
        EXPECT_NEAR(back.widths[0].value, 4, 0);
        RoadFreeObjectContent(road, ROAD_OT_LANE, &back);
        RoadDeleteLink(road, link);
    }
}

TEST_F(RoadLaneTest, BadInputIsRefusedAndChangesNothing)
{
    const int link = straightLink(100);
    const int ls = section(link, 0, {3});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const int lane = roadLaneSectionOf(road, ls)->lanes[0][0]->objId;

    // A negative width, at the lane's ends or in a width node, through the lane and the node API.
    tRoadNode1D neg{10, -0.1, ROAD_UNSET_VALUE, 0, 0, RLR_Node0, RNI_Linear};
    tRoadLane widths[2] = {{-0.1, 3, RNI_Linear, 0, {0, 0, 0}, 0, nullptr}, {3, 3, RNI_Linear, 0, {0, 0, 0}, 1, &neg}};
    for (tRoadLane &l : widths) {
        const tState before = state();
        EXPECT_EQ(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &l, -1), -1);
        EXPECT_EQ(lastMsg(), "Adding lane - negative width definition is not allowed");
        EXPECT_EQ(lastCode(), -10);
        EXPECT_EQ(road->Obj.nObj, before.nObj);
        EXPECT_EQ(road->nMsg, before.nMsg + 1);
    }
    {
        const tState before = state();
        EXPECT_EQ(RoadAddNode1D(road, lane, &neg), -1);
        EXPECT_EQ(lastCode(), -10);
        EXPECT_NE(lastMsg().find("negative width (-0.1 0) is not allowed"), std::string::npos) << lastMsg();
        EXPECT_EQ(road->Obj.nObj, before.nObj);
    }
    // A lane section asked for under another id where one already starts; the same call
    // without an id finds it.
    {
        const tState before = state();
        tRoadLaneSection rec{0};
        EXPECT_EQ(roadAddLaneSection(road, link, &rec, 9999), -1);
        EXPECT_EQ(lastMsg(), "Adding lane section - invalid operation");
        EXPECT_EQ(lastCode(), -15);
        EXPECT_EQ(road->Obj.nObj, before.nObj);
        EXPECT_EQ(RoadAddLaneSection(road, link, &rec), ls);
        EXPECT_EQ(roadAddLaneSection(road, link, &rec, ls), ls);
        rec.s = -1;
        EXPECT_EQ(RoadAddLaneSection(road, link, &rec), -1);
        EXPECT_EQ(lastMsg(), "Adding lane section - s (-1) must be in the range [0.0 100]");
    }
    // 30 lanes on a side, then the 31st.
    tRoadLane l{1, 1, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    for (int i = 1; i < ROAD_LANE_MAX; i++) ASSERT_GE(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &l, -1), 0);
    const tState before = state();
    EXPECT_EQ(RoadAddLane(road, ls, ROAD_SIDE_LEFT, &l, -1), -1);
    EXPECT_EQ(lastCode(), -25);
    EXPECT_EQ(lastMsg(), "Adding lane failed (object " + std::to_string(ls) + ") - max number of 30 lanes reached");
    EXPECT_EQ(road->Obj.nObj, before.nObj);
    EXPECT_EQ(RoadGetLSLanesCount(road, ls, ROAD_SIDE_LEFT), 30);
    EXPECT_EQ(RoadAddLane(road, ls, 2, &l, -1), -1);
    EXPECT_EQ(lastMsg(), "Adding lane failed (object " + std::to_string(ls) + ") - invalid side '2'");
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_NEAR(border(link, 50, ROAD_BORDER_LEFT), 3 + 29, 1e-9);
}

TEST_F(RoadLaneTest, RoadsideLaneStaysOutermost)
{
    const int link = straightLink(100);
    const int ls = section(link, 0, {3, 3});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    const tRoadLaneSectionPriv *sec = roadLaneSectionOf(road, ls);
    const int inner = sec->lanes[0][0]->objId, outer = sec->lanes[0][1]->objId;
    tRoadLane rs{1, 1, RNI_Linear, ROAD_LANE_ROADSIDE, {0, 0, 0}, 0, nullptr};
    EXPECT_EQ(RoadAddLane(road, ls, 0, &rs, inner), -1);
    EXPECT_EQ(lastMsg(),
              "Adding lane - lane of type 'roadside' can only be added at the outer border of the lane section");
    const int side = RoadAddLane(road, ls, 0, &rs, -1);
    ASSERT_GE(side, 0);
    EXPECT_EQ(RoadLaneGetSibling(road, outer, 1), side);
    EXPECT_EQ(RoadAddLane(road, ls, 0, &rs, -1), side);
    EXPECT_EQ(lastMsg(), "Adding lane - lane of type 'roadside' already exists");
    // A further lane goes inside the roadside lane.
    tRoadLane l{2, 2, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    const int added = RoadAddLane(road, ls, 0, &l, -1);
    EXPECT_EQ(RoadLaneGetSibling(road, added, 1), side);
    EXPECT_EQ(RoadDeleteLane(road, side), ROAD_ERR_WARNING);
    EXPECT_EQ(lastMsg(), "Deleting lane - roadside lane can not be deleted");
    tRoadLane asRoad = l;
    EXPECT_EQ(RoadSetLane(road, side, &asRoad), -25);
    EXPECT_EQ(lastMsg(), "Setting lane - type of outer lane can not be changed");
    EXPECT_EQ(RoadSetLane(road, inner, &rs), -25);
    EXPECT_EQ(lastMsg(), "Setting lane - type change to 'roadside' not allowed for this lane");
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_NEAR(border(link, 5, ROAD_BORDER_LEFT), 8, 1e-12);
    EXPECT_NEAR(border(link, 5, ROAD_BORDER_LEFT_RS), 9, 1e-12);
    EXPECT_EQ(roadLaneSectionEnsureOuterLaneIsRoadSide(road, ls, 0), side);
    const int right = roadLaneSectionEnsureOuterLaneIsRoadSide(road, ls, 1);
    EXPECT_EQ(RoadGetLaneType(road, right), ROAD_LANE_ROADSIDE);
    // Deleting an inner lane moves the outer ones in.
    EXPECT_EQ(RoadDeleteLane(road, inner), 0);
    EXPECT_EQ(roadLaneOf(road, outer)->index, 0);
}

TEST_F(RoadLaneTest, SectionsShareTheLine)
{
    const int link = straightLink(100);
    const int a = section(link, 0, {3}), c = section(link, 70, {3}), b = section(link, 40, {3});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_EQ(RoadGetLSLength(road, a), 40);
    EXPECT_EQ(RoadGetLSLength(road, b), 30);
    EXPECT_EQ(RoadGetLSLength(road, c), 30);
    EXPECT_EQ(RoadLaneSectionGetSibling(road, a, 1), b);
    EXPECT_EQ(RoadLaneSectionGetSibling(road, c, -1), b);
    EXPECT_EQ(RoadGetLaneSectionObjId(road, link, 55), b);
    EXPECT_EQ(RoadGetLaneSectionObjId(road, link, 1e6), c);
    int *ids = nullptr;
    ASSERT_EQ(RoadGetLaneSectionObjIds(road, link, &ids), 3);
    EXPECT_EQ(ids[0], a);
    EXPECT_EQ(ids[1], b);
    EXPECT_EQ(ids[2], c);
    free(ids);
    EXPECT_EQ(RoadGetLinkLSObjId(road, link, 0), a);
    EXPECT_EQ(RoadGetLinkLSObjId(road, link, 50), -1);

    // Moving a section: only between its neighbours and before the line's end.
    tRoadLaneSection rec{35};
    EXPECT_EQ(RoadSetLaneSection(road, c, &rec), -25);
    EXPECT_NE(lastMsg().find("must be greater than 40m"), std::string::npos) << lastMsg();
    rec.s = 100;
    EXPECT_EQ(RoadSetLaneSection(road, c, &rec), -25);
    EXPECT_NE(lastMsg().find("must be less than the length of the link 100m"), std::string::npos);
    rec.s = 80;
    EXPECT_EQ(RoadSetLaneSection(road, b, &rec), -25);
    EXPECT_NE(lastMsg().find("must be less than start of the next lane section 70m"), std::string::npos);
    rec.s = 5;
    EXPECT_EQ(RoadSetLaneSection(road, a, &rec), -25);
    EXPECT_NE(lastMsg().find("is invalid for first lane section, must be s=0m"), std::string::npos);
    rec.s = 50;
    EXPECT_EQ(RoadSetLaneSection(road, b, &rec), 0);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_EQ(RoadGetLSLength(road, a), 50);
    EXPECT_EQ(RoadGetLSLength(road, b), 20);

    // Deleting: the first hands its range to the next, a middle one to its predecessor.
    EXPECT_EQ(RoadDeleteLaneSection(road, a), 0);
    EXPECT_EQ(RoadGetLSStart(road, b), 0);
    EXPECT_EQ(RoadGetLSLength(road, b), 70);
    const int d = section(link, 85, {3});
    EXPECT_EQ(RoadDeleteLaneSection(road, c), 0);
    EXPECT_EQ(RoadGetLSLength(road, b), 85);
    EXPECT_EQ(RoadDeleteLaneSection(road, d), 0);
    EXPECT_EQ(RoadGetLSLength(road, b), 100);
    EXPECT_EQ(RoadDeleteLaneSection(road, b), ROAD_ERR_WARNING);
    EXPECT_EQ(lastMsg(), "Deleting lane section failed - at least one lane section must exist");
    ASSERT_EQ(roadUpdate(road, 20), 0);
    EXPECT_NEAR(border(link, 99, ROAD_BORDER_LEFT), 3, 1e-12);
}

TEST_F(RoadLaneTest, EditorCopiesTheLanesThatReachTheNewSection)
{
    for (bool editor : {true, false}) {
        RoadSetMode(road, editor ? 1 : 0);
        const int link = straightLink(100);
        const int a = RoadAddLaneSection(road, link, std::data({tRoadLaneSection{0}}));
        tRoadLane ending{3, 0, RNI_Linear, 0, {0, 0, 0}, 0, nullptr}, going{3, 3.5, RNI_Linear, 0, {1, 2, 3}, 0, nullptr};
        RoadAddLane(road, a, 0, &going, -1);
        RoadAddLane(road, a, 0, &ending, -1);
        RoadAddLane(road, a, 1, &going, -1);
        const int b = RoadAddLaneSection(road, link, std::data({tRoadLaneSection{60}}));
        ASSERT_GE(b, 0);
        if (!editor) {
            EXPECT_EQ(RoadGetLSLanesCount(road, b, 0), 0);
            EXPECT_EQ(RoadGetLSLanesCount(road, b, 1), 0);
            continue;
        }
        ASSERT_EQ(RoadGetLSLanesCount(road, b, 0), 1);
        ASSERT_EQ(RoadGetLSLanesCount(road, b, 1), 1);
        int *ids = nullptr;
        RoadGetLaneObjIds(road, b, 0, &ids);
        tRoadLane got{};
        ASSERT_EQ(RoadGetLane(road, ids[0], &got, nullptr), 0);
        EXPECT_EQ(got.startWidth, 3.5);
        EXPECT_EQ(got.endWidth, 3.5);
        EXPECT_EQ(got.attr[2], 3);
        free(ids);
        RoadFreeObjectContent(road, ROAD_OT_LANE, &got);
        RoadDeleteLink(road, link);
    }
    RoadSetMode(road, 0);
}

TEST_F(RoadLaneTest, LaneQueriesOnTheSection)
{
    const int link = straightLink(100);
    const int ls = section(link, 20, {3, 3.5}, {3});
    section(link, 0, {2});
    ASSERT_EQ(roadUpdate(road, 20), 0);
    double *b = nullptr;
    ASSERT_EQ(RoadLaneSectionGetLaneBorders(road, ls, 10, &b), 4);
    EXPECT_NEAR(b[0], -3, 1e-12);
    EXPECT_NEAR(b[1], 0, 1e-12);
    EXPECT_NEAR(b[2], 3, 1e-12);
    EXPECT_NEAR(b[3], 6.5, 1e-12);
    free(b);
    ASSERT_EQ(RoadLinkGetLaneBorders(road, link, 30, &b), 4);
    EXPECT_NEAR(b[3], 6.5, 1e-12);
    free(b);
    double t, dt;
    EXPECT_EQ(RoadGetLSBorderT(road, ls, 80, ROAD_BORDER_LEFT, &t, &dt), 0);
    EXPECT_NEAR(t, 6.5, 1e-12);
    EXPECT_EQ(RoadGetLSBorderT(road, ls, 81, ROAD_BORDER_LEFT, &t, &dt), -12);
    EXPECT_EQ(RoadLinkS2LaneS(road, ls, 30, 0), 10);
    EXPECT_EQ(RoadLinkS2LaneS(road, ls, 30, 1), 70);
    EXPECT_EQ(RoadLinkS2LaneS(road, ls, 10, 0), -1);
    EXPECT_EQ(RoadLaneS2LinkS(road, ls, 10, 0), 30);
    EXPECT_EQ(RoadLaneS2LinkS(road, ls, 10, 1), 90);
    EXPECT_EQ(RoadLaneS2LinkS(road, ls, 200, 0), 100);
    int *ids = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(road, ls, 0, &ids), 2);
    const int outer = ids[1];
    free(ids);
    EXPECT_EQ(RoadGetLaneStart(road, outer), 20);
    EXPECT_EQ(RoadGetLaneLength(road, outer), 80);
    double w, rel;
    const double centre[2] = {50, 4.75}, outerBorder[2] = {50, 6.5}, innerBorder[2] = {50, 3};
    ASSERT_EQ(RoadLaneGetRelLatPosOfXY(road, outer, centre, &w, &rel), 0);
    EXPECT_NEAR(w, 3.5, 1e-12);
    EXPECT_NEAR(rel, 0, 1e-12);
    RoadLaneGetRelLatPosOfXY(road, outer, outerBorder, &w, &rel);
    EXPECT_NEAR(rel, 1, 1e-12);
    RoadLaneGetRelLatPosOfXY(road, outer, innerBorder, &w, &rel);
    EXPECT_NEAR(rel, -1, 1e-12);
    EXPECT_EQ(RoadGetLaneObjIds(road, ls, 2, &ids), -25);
}

// Samples along a link: the piece ends of its sections (a width node breaks a piece), and with
// the segment flag also where its line's segments begin.
TEST_F(RoadLaneTest, SamplesAtPieceEndsAndSegmentStarts)
{
    const int link = straightLink(60);
    tRoadSegment seg{};
    seg.kind = RST_Straight;
    seg.p[0] = 40;
    ASSERT_GE(RoadAddSegment(road, link, &seg, -1), 0);
    tRoadNode1D nodes[2] = {{30, 4, 0, 0, 0, RLR_Node0, RNI_Linear}, {70, 3, 0, 0, 0, RLR_Node0, RNI_Linear}};
    const int ls = RoadAddLaneSection(road, link, std::data({tRoadLaneSection{0}}));
    tRoadLane lane{3, 3, RNI_Linear, 0, {0, 0, 0}, 2, nodes};
    ASSERT_GE(RoadAddLane(road, ls, 0, &lane, -1), 0);
    ASSERT_EQ(roadUpdate(road, 20), 0);
    tRoadLTSamples smp{};
    ASSERT_EQ(roadLaneTopologyGetSamples(road, link, 0, 100, 0, &smp), 0);
    ASSERT_EQ(smp.n, 4);
    const double expectS[4] = {0, 30, 70, 100};
    const int expectFlags[4] = {3, 1, 1, 1};
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(smp.s[i], expectS[i], 1e-9) << i;
        EXPECT_EQ(smp.flags[i], expectFlags[i]) << i;
    }
    roadLaneTopologyFreeSamples(&smp);
    ASSERT_EQ(roadLaneTopologyGetSamples(road, link, 0, 100, 1, &smp), 0);
    ASSERT_EQ(smp.n, 5);
    EXPECT_NEAR(smp.s[2], 60, 1e-9);
    EXPECT_EQ(smp.flags[2], 2);
    EXPECT_EQ(smp.flags[4], 3);
    roadLaneTopologyFreeSamples(&smp);
    EXPECT_EQ(roadLaneTopologyGetSamples(road, link, 50, 50, 0, &smp), -1);
    EXPECT_EQ(smp.n, 0);
}

// Lanes copied into an empty section take the widths where the sections meet.
TEST_F(RoadLaneTest, LanesCopiedBetweenSections)
{
    const int link = straightLink(100);
    const int a = RoadAddLaneSection(road, link, std::data({tRoadLaneSection{0}}));
    tRoadLane lane{3, 4, RNI_Linear, 0, {0, 0, 0}, 0, nullptr};
    RoadAddLane(road, a, 0, &lane, -1);
    RoadAddLane(road, a, 1, &lane, -1);
    const int b = RoadAddLaneSection(road, link, std::data({tRoadLaneSection{50}}));
    ASSERT_EQ(RoadCpyLSLanes(road, a, b), 0);
    EXPECT_EQ(RoadCpyLSLanes(road, a, b), -1);
    EXPECT_EQ(lastMsg(), "cpy lanesection " + std::to_string(a) + " lanes - delete lanes of " + std::to_string(b) +
                             " first: 1 1");
    ASSERT_EQ(roadUpdate(road, 20), 0);
    double t, w;
    int *ids = nullptr;
    ASSERT_EQ(RoadGetLaneObjIds(road, b, 0, &ids), 1);
    ASSERT_EQ(RoadGetLaneTW(road, ids[0], 10, &t, &w), 0);
    EXPECT_NEAR(w, 4, 1e-12); // the end width of the lane it continues
    free(ids);
    EXPECT_EQ(RoadDeleteAllLSLanes(road, b), 0);
    EXPECT_EQ(RoadGetLSLanesCount(road, b, 0), 0);
}

} // namespace
