// Road markers: the marker-type table and its layouts, adding, reading, setting and deleting each
// kind, the update's placement and its warnings, reversing a link with its markers, the marker
// lists and the junction a marker faces, on straight links of the library's own kinds.
#include "road/core/RoadMarkerType.h"
#include "road/objects/RoadMarker.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(RoadMarkerTypes, LayoutsOfFormats)
{
    tRoadInst *road = RoadNew();
    struct tCase {
        const char *name, *format;
        int size, nParams;
        std::vector<std::pair<char, int>> desc; // kind, offset
    };
    const tCase cases[] = {
        {"D3", "d3", 24, 1, {{'d', 0}}},                     // one descriptor for a count
        {"X4d", "x4d", 16, 1, {{'d', 8}}},                   // padding, then alignment
        {"Idi", "idi", 20, 3, {{'i', 0}, {'d', 8}, {'i', 16}}},
        {"Blanks", " i\tf ", 8, 2, {{'i', 0}, {'f', 4}}},
        {"Strings", "cS2", 17, 2, {{'c', 0}, {'S', 1}}},     // no alignment but for 'd'
        {"None", nullptr, 0, 0, {}},
    };
    for (const tCase &c : cases) {
        const int i = RoadAddMarkerType(road, c.name, c.format);
        ASSERT_GE(i, ROAD_MARKER_nBUILTIN) << c.name;
        const tRoadMarkerTypeInfo *t = RoadGetMarkerTypeInfoByType(road, i);
        EXPECT_EQ(t->Size, c.size) << c.name;
        ASSERT_EQ(t->nParams, c.nParams) << c.name;
        for (int k = 0; k < c.nParams; k++) {
            EXPECT_EQ(t->Desc[k].Kind, c.desc[k].first) << c.name;
            EXPECT_EQ(t->Desc[k].Offset, c.desc[k].second) << c.name;
        }
        EXPECT_STREQ(t->Format, c.format ? c.format : "");
        EXPECT_EQ(RoadGetMarkerType(road, c.name), i);
        EXPECT_STREQ(RoadGetMarkerName(road, i), c.name);
    }
    // A known name: its index again with the same format, -18 with another; nothing changes.
    const int n = road->nMarkerTypes;
    EXPECT_EQ(RoadAddMarkerType(road, "Idi", "idi"), RoadGetMarkerType(road, "Idi"));
    EXPECT_EQ(RoadAddMarkerType(road, "Idi", "id"), ROAD_ERR_MARKERTYPE);
    EXPECT_EQ(RoadAddMarkerType(road, "DrvSpeed", "ds"), ROAD_MARKER_DRVSPEED);
    EXPECT_EQ(road->nMarkerTypes, n);
    EXPECT_EQ(RoadAddMarkerType(road, "", "d"), ROAD_ERR_MARKERTYPE);
    EXPECT_EQ(RoadAddMarkerType(road, nullptr, "d"), ROAD_ERR_MARKERTYPE);
    EXPECT_EQ(RoadGetMarkerType(road, "Nobody"), ROAD_ERR_MARKERTYPE);
    EXPECT_EQ(RoadGetMarkerName(road, n), nullptr);
    EXPECT_EQ(RoadGetMarkerName(road, -1), nullptr);

    // The check before a registration.
    int idx = 5;
    EXPECT_EQ(roadCheckMarkerType(road, "d", "Nobody", &idx), 0);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(roadCheckMarkerType(road, "dd", "D3", &idx), ROAD_ERR_MARKERTYPE);
    EXPECT_EQ(idx, -1);
    EXPECT_EQ(roadCheckMarkerType(road, "d3", "D3", &idx), -2);
    EXPECT_EQ(idx, RoadGetMarkerType(road, "D3"));
    EXPECT_EQ(roadCheckMarkerType(road, nullptr, "None", &idx), -2);

    // The table holds 32 types: the 33rd is refused.
    for (int k = road->nMarkerTypes; k < ROAD_MARKERTYPE_MAX; k++)
        ASSERT_EQ(RoadAddMarkerType(road, ("T" + std::to_string(k)).c_str(), "i"), k);
    EXPECT_EQ(RoadAddMarkerType(road, "T32", "i"), ROAD_ERR_MARKERTYPE);
    EXPECT_EQ(road->nMarkerTypes, ROAD_MARKERTYPE_MAX);
    RoadDelete(road);
}

// A road with a straight 100 m link along x with one lane a side, and helpers for markers.
class RoadMarkerTest : public RoadJuncTest {
  protected:
    int lnk = -1, line = -1, ls = -1;
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        lnk = link(0, 0, 100, 0, {3.5}, {3.5});
        line = RoadGetLinkRefLineObjId(road, lnk);
        int *ids = nullptr;
        ASSERT_EQ(RoadGetLaneSectionObjIds(road, lnk, &ids), 1);
        ls = ids[0];
        free(ids);
    }
    int update() { return roadUpdate(road, 20); }
    static tRoadMarker speed(double s, double v, const char *unit, int dir = 1)
    {
        tRoadMarker r{};
        r.DrvSpeed = tRoadMarkerDrvSpeed{s, s, 0, RLR_Node0, RLR_Node0, 0, dir, v, const_cast<char *>(unit), nullptr};
        return r;
    }
    static tRoadMarker stop(double s, int dir = 1, int ctrl = -1)
    {
        tRoadMarker r{};
        r.DrvStop = tRoadMarkerDrvStop{s, 3.0, RLR_Node0, ROAD_LATREF_REFLINE, dir, 2, ctrl, 1.5, nullptr};
        return r;
    }
    static tRoadMarker pylon(double s, double t, int latRef = ROAD_LATREF_REFLINE, int dir = 1)
    {
        tRoadMarker r{};
        r.DrvPylon = tRoadMarkerDrvPylon{s, t, RLR_Node0, latRef, dir, 0.25, nullptr};
        return r;
    }
    tRoadMarkerPriv *priv(int id) { return roadMarkerOf(roadGetObjEntry(road, id)); }
    bool valid(int id) { return roadObjIdIsValid(road, id) != 0; }
    bool hasMsg(const std::string &text) const
    {
        for (int i = 0; i < road->nMsg; i++)
            if (text == road->Msg[i].Text) return true;
        return false;
    }
    // The object ids of a marker list, in its order.
    static std::vector<int> ids(const tRoadMarkerInfo *l, int n)
    {
        std::vector<int> v;
        for (int i = 0; i < n; i++) v.push_back(l[i].objId);
        return v;
    }
};

TEST_F(RoadMarkerTest, SpeedsKeepTheirUnitAndHoldMetresPerSecondInside)
{
    struct tCase {
        double speed;
        const char *unit;
        double ms;     // held inside [m/s]
        bool active;
    };
    const tCase cases[] = {
        {50, "kmh", 50 / 3.6, true},
        {30, "mph", 30 * 0.44704, true}, // 1 mph = 1609.344 m / 3600 s (the road's factor: 1e-9 off)
        {12, nullptr, 12, true},         // no unit: m/s
        {12, "m/s", 12, true},
        {0, "kmh", 0, false},            // no limit
        {-10, "kmh", -10 / 3.6, false},
    };
    for (const tCase &c : cases) {
        tRoadMarker rec = speed(20, c.speed, c.unit);
        const int id = RoadAddMarker(road, lnk, 400, &rec);
        ASSERT_GE(id, 0) << lastMsg();
        const tRoadMarkerPriv *m = priv(id);
        EXPECT_NEAR(static_cast<const tRoadMarkerSpeedParams *>(m->params)->speed, c.ms, 1e-9 * std::fabs(c.ms)) << c.speed;
        EXPECT_EQ((m->flags & ROAD_MARKER_ACTIVE) != 0, c.active) << c.speed;
        EXPECT_EQ(m->flags & (ROAD_MARKER_RANGE | ROAD_MARKER_POINT), unsigned(ROAD_MARKER_RANGE));
        EXPECT_EQ(m->typeIndex, ROAD_MARKER_DRVSPEED);
        tRoadMarker back{};
        ASSERT_EQ(RoadGetMarker(road, id, &back), 0);
        EXPECT_NEAR(back.DrvSpeed.speed, c.speed, 1e-12);
        EXPECT_STREQ(back.DrvSpeed.unit, c.unit);
        EXPECT_EQ(back.DrvSpeed.s2, 20); // a speed's second position is its first
        RoadFreeObjectContent(road, 400, &back);
    }
    // Wind: an angle in degrees outside, radians inside; active whatever its sign.
    tRoadMarker w{};
    w.EnvWind = tRoadMarkerEnvWind{10, 10, RLR_Node0, RLR_Node0, 1, -3, 90, const_cast<char *>("kmh"), nullptr};
    const int wind = RoadAddMarker(road, lnk, 440, &w);
    ASSERT_GE(wind, 0);
    const auto *wp = static_cast<const tRoadMarkerWindParams *>(priv(wind)->params);
    EXPECT_NEAR(wp->angle, M_PI / 2, 1e-15);
    EXPECT_NEAR(wp->speed, -3 / 3.6, 1e-15);
    EXPECT_TRUE(priv(wind)->flags & ROAD_MARKER_ACTIVE);
    EXPECT_EQ(priv(wind)->typeIndex, ROAD_MARKER_ENVWIND);
    tRoadMarker wb{};
    ASSERT_EQ(RoadGetMarker(road, wind, &wb), 0);
    EXPECT_NEAR(wb.EnvWind.angle, 90, 1e-12);
    EXPECT_NEAR(wb.EnvWind.speed, -3, 1e-12);
    RoadFreeObjectContent(road, 440, &wb);
}

TEST_F(RoadMarkerTest, EachKindReadsBackWhatWasGiven)
{
    // A stop's lateral place follows its direction validity, whatever the record held.
    tRoadMarker st = stop(30, 1, -1);
    const int s1 = RoadAddMarker(road, lnk, 401, &st);
    st.DrvStop.dirValidity = -1;
    const int s2 = RoadAddMarker(road, lnk, 401, &st);
    ASSERT_GE(s1, 0);
    ASSERT_GE(s2, 0);
    tRoadMarker b{};
    ASSERT_EQ(RoadGetMarker(road, s1, &b), 0);
    EXPECT_EQ(b.DrvStop.t, -0.5);
    EXPECT_EQ(b.DrvStop.latRef, -1);
    EXPECT_EQ(b.DrvStop.stopKind, 2);
    EXPECT_EQ(b.DrvStop.ctrlObjId, -1);
    EXPECT_EQ(b.DrvStop.value, 1.5);
    ASSERT_EQ(RoadGetMarker(road, s2, &b), 0);
    EXPECT_EQ(b.DrvStop.t, 0.5);
    EXPECT_EQ(b.DrvStop.latRef, 1);
    EXPECT_EQ(priv(s1)->flags, unsigned(ROAD_MARKER_POINT | ROAD_MARKER_ACTIVE));

    // Triggers are kept the other way round inside.
    tRoadMarker tr{};
    tr.DrivManTrigger = tRoadMarkerDrivManTrigger{5, RLR_Node0, 1, 11, 22, const_cast<char *>("tg")};
    const int trig = RoadAddMarker(road, lnk, 422, &tr);
    ASSERT_GE(trig, 0);
    const auto *tp = static_cast<const tRoadMarkerTriggerParams *>(priv(trig)->params);
    EXPECT_EQ(tp->trigger1, 11);
    EXPECT_EQ(tp->trigger2, 22);
    EXPECT_EQ(static_cast<const int *>(priv(trig)->params)[0], 22); // trigger2 first
    ASSERT_EQ(RoadGetMarker(road, trig, &b), 0);
    EXPECT_EQ(b.DrivManTrigger.trigger1, 11);
    EXPECT_EQ(b.DrivManTrigger.trigger2, 22);
    EXPECT_STREQ(b.DrivManTrigger.tag, "tg");
    RoadFreeObjectContent(road, 422, &b);

    // A command without text holds "", a jump its text.
    tRoadMarker cmd{};
    cmd.DrivManCmd = tRoadMarkerDrivManCmd{7, RLR_Node0, -1, nullptr, nullptr};
    const int c = RoadAddMarker(road, lnk, 420, &cmd);
    cmd.DrivManCmd.text = const_cast<char *>("GoTo 3");
    const int j = RoadAddMarker(road, lnk, 421, &cmd);
    ASSERT_GE(c, 0);
    ASSERT_GE(j, 0);
    ASSERT_EQ(RoadGetMarker(road, c, &b), 0);
    EXPECT_STREQ(b.DrivManCmd.text, "");
    RoadFreeObjectContent(road, 420, &b);
    ASSERT_EQ(RoadGetMarker(road, j, &b), 0);
    EXPECT_STREQ(b.DrivManCmd.text, "GoTo 3");
    RoadFreeObjectContent(road, 421, &b);
    EXPECT_EQ(priv(j)->typeIndex, ROAD_MARKER_DRIVMANJUMP);
    EXPECT_EQ(priv(c)->typeIndex, ROAD_MARKER_DRIVMANCMD);

    // A pylon keeps its own lateral place.
    tRoadMarker py = pylon(40, 2.0);
    const int p = RoadAddMarker(road, lnk, 402, &py);
    ASSERT_GE(p, 0);
    ASSERT_EQ(RoadGetMarker(road, p, &b), 0);
    EXPECT_EQ(b.DrvPylon.t, 2.0);
    EXPECT_EQ(b.DrvPylon.latRef, ROAD_LATREF_REFLINE);
    EXPECT_EQ(b.DrvPylon.value, 0.25);

    // Another type asked of a marker, and the facade.
    EXPECT_EQ(RoadGetObject(road, p, 402, &b), 0);
    EXPECT_EQ(RoadGetMarker(road, lnk, &b), -1);
    EXPECT_EQ(lastMsg(), "Getting marker - object " + std::to_string(lnk) + " invalid type (got '40' expected '400')");
    EXPECT_EQ(RoadGetMarker(road, 99999, &b), ROAD_ERR_OBJID);
}

TEST_F(RoadMarkerTest, TheUpdatePlacesMarkersOnTheirLine)
{
    // A pylon 2 m left of the reference line at s 30 of a link along x lies at (30, 2).
    tRoadMarker py = pylon(30, 2.0);
    const int p = RoadAddMarker(road, lnk, 402, &py);
    // The same from the link's end: 70 m from the end is 30 m from the start.
    py.DrvPylon.lonRef = RLR_Node1, py.DrvPylon.s = 70;
    const int q = RoadAddMarker(road, line, 402, &py);
    // A speed marker defined on the line's one segment: its s counts from the segment.
    int *kids = nullptr;
    const int nKids = RoadGetAllChildObjIds(road, line, &kids);
    int seg = -1;
    for (int i = 0; i < nKids; i++)
        if (RoadGetObjectType(road, kids[i]) == ROAD_OT_SEGMENT) seg = kids[i];
    free(kids);
    tRoadMarker sp = speed(30, 50, "kmh");
    const int v = RoadAddMarker(road, seg, 400, &sp);
    ASSERT_GE(p, 0);
    ASSERT_GE(q, 0);
    ASSERT_GE(v, 0) << lastMsg();
    EXPECT_FALSE(valid(p)); // created invalid, valid after the update
    ASSERT_EQ(update(), 0);
    for (int id : {p, q}) {
        const tRoadMarkerPriv *m = priv(id);
        EXPECT_TRUE(valid(id));
        EXPECT_NEAR(m->pos[0], 30, 1e-9);
        EXPECT_NEAR(m->pos[1], 2, 1e-9);
        EXPECT_NEAR(m->item.s, 30, 1e-9);
        EXPECT_NEAR(m->item.sEnd, 30, 1e-9);
        EXPECT_NEAR(m->tRef, 2, 1e-9);
        EXPECT_NEAR(m->heading, 0, 1e-12);
        EXPECT_NEAR(m->normal[2], 1, 1e-12);
    }
    EXPECT_EQ(priv(v)->dependsOnObjId, seg);
    EXPECT_TRUE(valid(v));
    EXPECT_NEAR(priv(v)->pos[0], 30, 1e-9);
    EXPECT_NEAR(priv(v)->pos[1], -4, 1e-9); // half a metre beyond the right border

    // On the lane paths s counts along the path from its start, which lies at the link's end
    // for the left lane (right-hand traffic), and t from the lane's centre line.
    const int right = lanePathOfLS(ls, 1), left = lanePathOfLS(ls, 0);
    tRoadMarker along = speed(30, 50, "kmh", 1), against = speed(30, 50, "kmh", -1);
    const int r = RoadAddMarker(road, right, 400, &along);
    const int l = RoadAddMarker(road, left, 400, &against);
    ASSERT_GE(r, 0);
    ASSERT_GE(l, 0);
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(priv(r)->dependsOnObjId, right);
    EXPECT_EQ(priv(l)->dependsOnObjId, left);
    EXPECT_TRUE(valid(r));
    EXPECT_TRUE(valid(l));
    EXPECT_NEAR(priv(r)->pos[0], 30, 1e-9);
    EXPECT_NEAR(priv(r)->pos[1], -1.75 - 0.5, 1e-9);
    EXPECT_NEAR(priv(l)->pos[0], 70, 1e-9);
    EXPECT_NEAR(priv(l)->pos[1], 1.75 + 0.5, 1e-9);

    // Bad definitions leave the marker invalid with a warning, the road's update goes on.
    tRoadMarker bad = pylon(10, 0, 77); // no lateral reference 77
    const int b = RoadAddMarker(road, lnk, 402, &bad);
    tRoadMarker zero = speed(10, 30, "kmh", 0);
    const int z = RoadAddMarker(road, lnk, 400, &zero);
    tRoadMarker st = stop(50, 1, lnk); // a link is no controller
    const int s = RoadAddMarker(road, lnk, 401, &st);
    ASSERT_GE(b, 0);
    ASSERT_GE(z, 0);
    ASSERT_GE(s, 0);
    ASSERT_EQ(update(), 0);
    EXPECT_FALSE(valid(b));
    EXPECT_TRUE(hasMsg("Marker " + std::to_string(b) + " ('DrvPylon') ignored - invalid definition (-1, -1)"));
    EXPECT_FALSE(valid(z));
    EXPECT_TRUE(hasMsg("Marker " + std::to_string(z) + " ignored - invalid direction validity '0' defined"));
    EXPECT_TRUE(valid(s));
    EXPECT_TRUE(hasMsg("Marker " + std::to_string(s) + " adjusted - removed invalid controller '" +
                       std::to_string(lnk) + "'"));
    tRoadMarker back{};
    ASSERT_EQ(RoadGetMarker(road, s, &back), 0);
    EXPECT_EQ(back.DrvStop.ctrlObjId, -1);
    EXPECT_TRUE(valid(p));
    // Fixed, the marker becomes valid again.
    zero.DrvSpeed.dirValidity = -1;
    ASSERT_EQ(RoadSetMarker(road, z, &zero), 0);
    ASSERT_EQ(update(), 0);
    EXPECT_TRUE(valid(z));
    EXPECT_EQ(priv(z)->tDef, 0.5);
}

TEST_F(RoadMarkerTest, AnotherDependsOnObjectKeepsTheMarkerAtItsS)
{
    tRoadMarker sp = speed(30, 50, "kmh");
    const int v = RoadAddMarker(road, lnk, 400, &sp);
    ASSERT_GE(v, 0);
    ASSERT_EQ(update(), 0);
    const double x = priv(v)->pos[0];
    // The left lane's path runs against the line: the marker is now 30 m from the path's end.
    const int left = lanePathOfLS(ls, 0);
    ASSERT_EQ(RoadObjectSetDependsOn(road, v, left, 1), 0) << lastMsg();
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(priv(v)->dependsOnObjId, left);
    EXPECT_EQ(RoadObjectGetDependsOn(road, v), left);
    EXPECT_NEAR(priv(v)->sDef, 30, 1e-9);
    EXPECT_EQ(priv(v)->lonRef, RLR_Node1);
    EXPECT_NEAR(priv(v)->item.s, 30, 1e-9);
    EXPECT_NEAR(priv(v)->pos[0], x, 1e-9);
    // Back onto the link: its position refers to the line again, still in place.
    ASSERT_EQ(RoadObjectSetDependsOn(road, v, lnk, 1), 0) << lastMsg();
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(priv(v)->dependsOnObjId, -1);
    EXPECT_NEAR(priv(v)->pos[0], x, 1e-9);
    EXPECT_TRUE(valid(v));
}

TEST_F(RoadMarkerTest, BadInputIsRefusedWithItsMessage)
{
    tRoadMarker sp = speed(10, 50, "kmh");
    struct tCase {
        int parent, type;
        const char *msg;
        int code;
    };
    tRoadRefLine rl{};
    const int global = RoadAddRefLine(road, -1, &rl);
    tRoadSegment seg{};
    seg.kind = RST_Straight;
    seg.p[0] = 10;
    ASSERT_GE(RoadAddSegment(road, global, &seg, -1), 0);
    const int n = road->Obj.nObj;
    const tCase cases[] = {
        {lnk, 403, "Adding marker - unknown marker type '403'", -18}, // between the kinds
        {lnk, 399, "Adding marker - unknown marker type '399'", -18},
        {lnk, 470, "Adding marker - unknown marker type '470'", -18},
        {99999, 400, "Adding marker - invalid object id '99999'", -7},
        {global, 400, "Adding marker - cannot add marker to global reference line", -18},
    };
    for (const tCase &c : cases) {
        EXPECT_EQ(RoadAddMarker(road, c.parent, c.type, &sp), -1) << c.type;
        EXPECT_EQ(lastMsg(), c.msg);
        EXPECT_EQ(lastCode(), c.code);
    }
    EXPECT_EQ(RoadAddMarker(road, lnk, 400, nullptr), -1);
    EXPECT_EQ(lastMsg(), "Adding marker - invalid parameters");

    // A speed marker on a segment with a lateral reference that is no line.
    int *segs = nullptr;
    const int nSegs = RoadGetAllChildObjIds(road, line, &segs);
    int segId = -1;
    for (int i = 0; i < nSegs && segId < 0; i++)
        if (RoadGetObjectType(road, segs[i]) == ROAD_OT_SEGMENT) segId = segs[i];
    free(segs);
    ASSERT_GE(segId, 0);
    sp.DrvSpeed.latRef = 5;
    EXPECT_EQ(RoadAddMarker(road, segId, 400, &sp), -1);
    EXPECT_EQ(lastMsg(), "Adding marker - invalid parameters");
    EXPECT_EQ(lastCode(), -18);
    sp.DrvSpeed.latRef = 1;
    const int onSeg = RoadAddMarker(road, segId, 400, &sp);
    EXPECT_GE(onSeg, 0);
    EXPECT_EQ(priv(onSeg)->dependsOnObjId, segId);
    RoadDeleteMarker(road, onSeg);

    // A user marker of an unknown type.
    tRoadMarker u{};
    u.User.typeName = const_cast<char *>("Nobody");
    u.User.dirValidity = 1;
    EXPECT_EQ(RoadAddMarker(road, lnk, 460, &u), -1);
    EXPECT_EQ(lastMsg(), "Adding marker - unknown user defined marker 'Nobody'");
    EXPECT_EQ(road->Obj.nObj, n); // no marker left behind
}

TEST_F(RoadMarkerTest, UserMarkersCopyTheirBlockByTheirType)
{
    const int t = RoadAddMarkerType(road, "Gate", "dSi");
    const int other = RoadAddMarkerType(road, "Other", "d");
    ASSERT_GE(t, 0);
    struct tGate {
        double width;
        char *label;
        int count;
    } g{4.5, const_cast<char *>("north"), 3};
    tRoadMarker u{};
    u.User = tRoadMarkerUser{25, 40, 1.0, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, 1, 1,
                             const_cast<char *>("Gate"), &g};
    const int id = RoadAddMarker(road, lnk, 460, &u);
    ASSERT_GE(id, 0) << lastMsg();
    const tRoadMarkerPriv *m = priv(id);
    EXPECT_EQ(m->typeIndex, t);
    EXPECT_TRUE(m->flags & ROAD_MARKER_ACTIVE);
    EXPECT_EQ(m->s2Def, 25); // outside an old road file the second position is the first
    const auto *in = static_cast<const tGate *>(m->params);
    EXPECT_EQ(in->width, 4.5);
    EXPECT_STREQ(in->label, "north");
    EXPECT_NE(in->label, g.label); // a copy
    EXPECT_EQ(in->count, 3);

    tRoadMarker back{};
    ASSERT_EQ(RoadGetMarker(road, id, &back), 0);
    EXPECT_STREQ(back.User.typeName, "Gate");
    EXPECT_EQ(back.User.active, 1);
    EXPECT_EQ(back.User.t, 1.0);
    const auto *out = static_cast<const tGate *>(back.User.params);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out->label, "north");
    EXPECT_NE(out->label, in->label);
    RoadFreeObjectContent(road, 460, &back);
    EXPECT_EQ(back.User.params, nullptr);

    // Setting: a new label replaces the old; without a block the block stays.
    g.label = const_cast<char *>("south");
    u.User.active = 0;
    ASSERT_EQ(RoadSetMarker(road, id, &u), 0);
    EXPECT_STREQ(static_cast<const tGate *>(priv(id)->params)->label, "south");
    EXPECT_FALSE(priv(id)->flags & ROAD_MARKER_ACTIVE);
    u.User.params = nullptr;
    ASSERT_EQ(RoadSetMarker(road, id, &u), 0);
    EXPECT_STREQ(static_cast<const tGate *>(priv(id)->params)->label, "south");
    // Another type or an unknown one is refused, and nothing changes.
    u.User.typeName = const_cast<char *>("Other");
    u.User.s = 60;
    EXPECT_EQ(RoadSetMarker(road, id, &u), ROAD_ERR_MARKERTYPE);
    EXPECT_EQ(lastMsg(), "Setting marker -  it is not allowed to change the marker type");
    u.User.typeName = const_cast<char *>("Nobody");
    EXPECT_EQ(RoadSetMarker(road, id, &u), ROAD_ERR_MARKERTYPE);
    EXPECT_EQ(lastMsg(), "Setting marker - unknown user defined marker 'Nobody'");
    EXPECT_EQ(lastCode(), -2);
    EXPECT_EQ(priv(id)->typeIndex, t);
    EXPECT_EQ(priv(id)->sDef, 25);
    (void)other;
}

TEST_F(RoadMarkerTest, AParameterWithoutRoomIsNeverTouched)
{
    // "id0": an int at 0 and a double of count 0 at 8, in a block of 8 bytes.
    const int t = RoadAddMarkerType(road, "Short", "id0");
    ASSERT_GE(t, 0);
    const tRoadMarkerTypeInfo *ti = RoadGetMarkerTypeInfoByType(road, t);
    ASSERT_EQ(ti->Size, 8);
    ASSERT_EQ(ti->nParams, 2);
    EXPECT_EQ(roadMarkerParamFits(ti, 0), 1);
    EXPECT_EQ(roadMarkerParamFits(ti, 1), 0);
    struct {
        int k;
        int pad;
        double beyond; // what a copy of the double would read
    } src{7, 0, 99.0};
    tRoadMarker u{};
    u.User = tRoadMarkerUser{10, 10, 0, RLR_Node0, RLR_Node0, ROAD_LATREF_REFLINE, 1, 1,
                             const_cast<char *>("Short"), &src};
    const int id = RoadAddMarker(road, lnk, 460, &u);
    ASSERT_GE(id, 0);
    EXPECT_EQ(static_cast<const int *>(priv(id)->params)[0], 7);
    tRoadMarker back{};
    ASSERT_EQ(RoadGetMarker(road, id, &back), 0);
    EXPECT_EQ(static_cast<const int *>(back.User.params)[0], 7);
    RoadFreeObjectContent(road, 460, &back);
    ASSERT_EQ(RoadDeleteMarker(road, id), 0);
}

TEST_F(RoadMarkerTest, ReversingTheLinkKeepsEveryMarkerInPlaceAndTwiceRestoresIt)
{
    tRoadMarker py = pylon(30, 2.0);
    const int p = RoadAddMarker(road, lnk, 402, &py);
    tRoadMarker sp = speed(20, 50, "kmh");
    sp.DrvSpeed.lonRef = RLR_LinkNode0;
    const int v = RoadAddMarker(road, lnk, 400, &sp);
    tRoadMarker st = stop(80, -1);
    const int s = RoadAddMarker(road, lnk, 401, &st);
    ASSERT_GE(p, 0);
    ASSERT_GE(v, 0);
    ASSERT_GE(s, 0);
    ASSERT_EQ(update(), 0);
    struct tDef {
        double sDef, s2Def, tDef;
        int lonRef, lonRef2, latRef, dir;
        double x, y;
    };
    auto def = [&](int id) {
        const tRoadMarkerPriv *m = priv(id);
        return tDef{m->sDef, m->s2Def, m->tDef, m->lonRef, m->lonRef2, m->latRef, m->dirValidity, m->pos[0], m->pos[1]};
    };
    const tDef before[3] = {def(p), def(v), def(s)};
    ASSERT_EQ(RoadLinkReverse(road, lnk), 0);
    // The same place in the world, seen from the other end, for the other direction.
    const tDef once[3] = {def(p), def(v), def(s)};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(once[i].x, before[i].x, 1e-9) << i;
        EXPECT_NEAR(once[i].y, before[i].y, 1e-9) << i;
        EXPECT_EQ(once[i].dir, -before[i].dir);
        EXPECT_EQ(once[i].tDef, -before[i].tDef);
        EXPECT_EQ(once[i].latRef, before[i].latRef == 100 ? 100 : -before[i].latRef);
    }
    EXPECT_EQ(once[0].lonRef, RLR_Node1);
    EXPECT_EQ(once[1].lonRef, RLR_LinkNode1);
    EXPECT_NEAR(priv(p)->item.s, 70, 1e-9);
    EXPECT_NEAR(priv(p)->tRef, -2, 1e-9);
    ASSERT_EQ(RoadLinkReverse(road, lnk), 0);
    for (int i = 0; i < 3; i++) {
        const tDef d = def(std::vector<int>{p, v, s}[i]);
        EXPECT_EQ(d.sDef, before[i].sDef);
        EXPECT_EQ(d.s2Def, before[i].s2Def);
        EXPECT_EQ(d.tDef, before[i].tDef);
        EXPECT_EQ(d.lonRef, before[i].lonRef);
        EXPECT_EQ(d.lonRef2, before[i].lonRef2);
        EXPECT_EQ(d.latRef, before[i].latRef);
        EXPECT_EQ(d.dir, before[i].dir);
        EXPECT_NEAR(d.x, before[i].x, 1e-9);
        EXPECT_NEAR(d.y, before[i].y, 1e-9);
    }
    EXPECT_EQ(road->Mode & ROAD_MODE_EDIT, 0u);
}

TEST_F(RoadMarkerTest, ListsInOrderOfSAndByTypeMask)
{
    tRoadMarker a = speed(60, 50, "kmh"), b = speed(20, 70, "kmh");
    const int v60 = RoadAddMarker(road, lnk, 400, &a);
    const int v20 = RoadAddMarker(road, lnk, 400, &b);
    tRoadMarker st = stop(40);
    const int s40 = RoadAddMarker(road, lnk, 401, &st);
    const int s40b = RoadAddMarker(road, lnk, 401, &st); // two at one s: both, in list order
    ASSERT_EQ(update(), 0);
    tRoadMarkerInfo *l = nullptr;
    int n = RoadRefLineGetAllMarkerByObjId(road, line, 0xFFFF, &l);
    EXPECT_EQ(ids(l, n), (std::vector<int>{v20, s40, s40b, v60}));
    ASSERT_EQ(n, 4);
    EXPECT_NEAR(l[0].s, 20, 1e-9);
    EXPECT_NEAR(l[0].x, 20, 1e-9);
    EXPECT_EQ(l[0].typeIndex, ROAD_MARKER_DRVSPEED);
    EXPECT_EQ(l[0].active, 1);
    EXPECT_EQ(l[0].dirValidity, 1);
    EXPECT_NEAR(static_cast<const tRoadMarkerSpeedParams *>(l[0].params)->speed, 70 / 3.6, 1e-12);
    free(l);
    l = nullptr;
    n = RoadLinkGetAllMarkerByObjId(road, ls, 1 << ROAD_MARKER_DRVSTOP, &l);
    EXPECT_EQ(ids(l, n), (std::vector<int>{s40, s40b}));
    free(l);
    l = nullptr;
    EXPECT_EQ(RoadLinkGetAllMarker(road, RoadObjIdGetInternalId(road, lnk), 1 << ROAD_MARKER_DRVSPEED, &l), 2);
    free(l);
    l = nullptr;
    EXPECT_EQ(RoadRefLineGetAllMarkerByObjId(road, line, 0, &l), 0); // a mask of 0: nothing
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(RoadLinkGetAllMarker(road, 57, 0xFFFF, &l), -1);
    EXPECT_EQ(RoadRefLineGetAllMarkerByObjId(road, lnk, 0xFFFF, &l), -1); // not a line
    EXPECT_EQ(RoadLinkGetAllMarkerByObjId(road, 99999, 0xFFFF, &l), ROAD_ERR_OBJID);

    tRoadMarkerInfo one{};
    ASSERT_EQ(RoadGetMarkerByMarkerObjId(road, s40, &one), 0);
    EXPECT_EQ(one.objId, s40);
    EXPECT_NEAR(one.t, -4.0, 1e-9); // half a metre beyond the right border of the 3.5 m lane
    EXPECT_EQ(one.latRef, -1);
    EXPECT_EQ(RoadGetMarkerByMarkerObjId(road, lnk, &one), -1);
    EXPECT_EQ(RoadGetMarkerByMarkerObjId(road, s40, nullptr), -1);
    EXPECT_EQ(RoadGetMarkerByMarkerObjId(road, -3, &one), -1);
}

TEST_F(RoadMarkerTest, DeletingMarkersAndTheirLinks)
{
    tRoadMarker st = stop(40);
    const int s = RoadAddMarker(road, lnk, 401, &st);
    tRoadMarker sp = speed(50, 30, "kmh");
    const int v = RoadAddMarker(road, lnk, 400, &sp);
    ASSERT_EQ(RoadDeleteMarker(road, s), 0);
    EXPECT_EQ(roadGetObjEntry(road, s), nullptr);
    tRoadMarkerInfo *l = nullptr;
    EXPECT_EQ(RoadLinkGetAllMarkerByObjId(road, lnk, 0xFFFF, &l), 1);
    EXPECT_EQ(l[0].objId, v);
    free(l);
    EXPECT_EQ(RoadDeleteMarker(road, s), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadDeleteMarker(road, lnk), -1);
    // The link takes its markers with it.
    RoadDeleteLink(road, lnk);
    EXPECT_EQ(roadGetObjEntry(road, v), nullptr);
    EXPECT_EQ(road->Obj.nObj, 0);
}

TEST_F(RoadMarkerTest, TheNextJunctionIsTheOneAMarkerFaces)
{
    const int j = junction(0, 130, 0);
    const int lnk2 = link(130, 0, 230, 0);
    const int a0 = arm(j), a1 = arm(j);
    connect(a0, lnk, 1);
    connect(a1, lnk2, 0);
    tRoadMarker along = speed(20, 50, "kmh", 1), against = speed(20, 50, "kmh", -1);
    const int m1 = RoadAddMarker(road, lnk, 400, &along);
    const int m2 = RoadAddMarker(road, lnk, 400, &against);
    const int m3 = RoadAddMarker(road, lnk2, 400, &against);
    EXPECT_EQ(RoadMarkerGetNextJunction(road, m1), j);
    EXPECT_EQ(RoadMarkerGetNextJunction(road, m2), -1); // nothing at the link's start
    EXPECT_EQ(RoadMarkerGetNextJunction(road, m3), j);
    EXPECT_EQ(RoadMarkerGetNextJunction(road, lnk), -1);

    // A marker on a junction link lies on its line, and faces no junction of a link.
    turns(j, {a0, a1});
    ASSERT_FALSE(juncLinks.empty());
    tRoadMarker st = stop(5);
    const int onJL = RoadAddMarker(road, juncLinks[0], 401, &st);
    ASSERT_GE(onJL, 0) << lastMsg();
    ASSERT_EQ(update(), 0);
    EXPECT_TRUE(valid(onJL));
    EXPECT_NEAR(priv(onJL)->pos[0], 105, 1e-6);
    EXPECT_NEAR(priv(onJL)->pos[1], -4, 1e-6);
    EXPECT_EQ(RoadMarkerGetNextJunction(road, onJL), -1);
    EXPECT_EQ(lastMsg(), "Getting next junction for marker - only for markers placed on a link");
}

} // namespace
