// Sensor and roadside objects in road files: a straight link whose reference line carries an
// object of every kind, given as the file's keys, reads to the objects they say (columns into
// their fields, the conversions and completions worked out by hand), writes and reads back to
// the same objects, ids, parents, tags, options, point lists and named values, and the same
// bytes; the reader's cases of one object each: rows it refuses (each warned about by its key,
// the next object still read), the end of a list, mount parts, the old mount and light form
// with its controllers and stop markers, and the old bridge column.
#include "road/core/RoadMaterial.h"
#include "road/core/RoadMemory.h"
#include "road/file/RoadFile.h"
#include "road/file/RoadFile_Internal.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadMarker.h"
#include "road/objects/RoadSensorObject.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadJunctionFixture.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RoadFileSensorObjTest : public RoadJuncTest {
  protected:
    int lk = -1, rl = -1;
    tRoadInst *r = nullptr; // a road read in a case
    void SetUp() override
    {
        RoadJuncTest::SetUp();
        // A straight link of 200 m along x from the origin, one lane each way.
        lk = link(0, 0, 200, 0);
        ASSERT_EQ(update(), 0) << lastMsg();
        rl = roadLinkGetRefLineId(roadLinkOf(road, lk));
        ASSERT_GE(rl, 0);
    }
    void TearDown() override
    {
        if (r) RoadDelete(r);
        RoadJuncTest::TearDown();
    }
    // The link's file with the keys below its reference line ("@" stands for "RL.<id>").
    std::string fileWith(const std::vector<std::string> &keys)
    {
        std::string text = writeText(road);
        const size_t most = text.find("MaxUsedObjId = ");
        if (most != std::string::npos)
            text.replace(most, text.find('\n', most) - most, "MaxUsedObjId = 1000");
        for (std::string k : keys) text += at(k) + "\n";
        return text;
    }
    std::string at(std::string k) const
    {
        for (size_t a; (a = k.find('@')) != std::string::npos;)
            k.replace(a, 1, "RL." + std::to_string(rl));
        return k;
    }
    // The road read (named) from the keys (replacing the one of an earlier call).
    tRoadInst *read(const std::vector<std::string> &keys)
    {
        if (r) RoadDelete(r);
        int rc = 0;
        r = readText(fileWith(keys), &rc, true);
        EXPECT_EQ(rc, 0) << allMessages(r);
        return r;
    }
    // The ids of a type on the road, in id order.
    static std::vector<int> idsOf(tRoadInst *road, int type)
    {
        std::vector<int> v;
        for (const auto &[id, t] : objects(road))
            if (t == type) v.push_back(id);
        return v;
    }
    static bool warned(tRoadInst *road, const std::string &text)
    {
        for (int i = 0; i < road->nMsg; i++)
            if (text == road->Msg[i].Text && road->Msg[i].Code == ROAD_ERR_WARNING &&
                road->Msg[i].Type == ROAD_MSG_WARNING)
                return true;
        return false;
    }
};

// A written text with its line ends as "\n".
std::string plain(std::string s)
{
    for (size_t c; (c = s.find('\r')) != std::string::npos;) s.erase(c, 1);
    return s;
}

// The public record of a sensor object, freed with the case.
struct tSO {
    tRoadInst *Road;
    int Type;
    tRoadSensorObj Rec{};
    int Rc;
    tSO(tRoadInst *road, int id) : Road(road), Type(RoadGetObjectType(road, id))
    {
        Rc = RoadGetSensorObject(road, id, &Rec);
    }
    ~tSO() { RoadFreeObjectContent(Road, Type, &Rec); }
    tSO(const tSO &) = delete;
    tSO &operator=(const tSO &) = delete;
};

// The named-value texts of an object (plain slots only), as the road hands them out.
std::vector<std::string> textsOf(tRoadInst *road, int id, int *dependsOn = nullptr)
{
    const int type = RoadGetObjectType(road, id);
    tRoadObjectSCE rec = nullptr;
    roadMemCallocSCE(type, &rec);
    std::vector<std::string> v;
    if (!rec) return v;
    if (RoadGetObjectSCE(road, id, type, rec, dependsOn) == 0) {
        const int n = getStructMemberCount(type);
        const tRoadSCEShape *sh = roadSCEShape(type);
        for (int i = 0; i < n; i++) {
            bool composite = false;
            for (int c = 0; c < sh->nComposite; c++) composite |= sh->Composite[c].Slot == i;
            v.push_back(composite ? "<list>" : rec[i] ? rec[i] : "<null>");
        }
    }
    RoadFreeObjectContentSCE(rec, type);
    free(rec);
    return v;
}

const std::vector<std::string> EveryKind = {
    "@.RoadBridge.0 = 20 0 40 0 0.5 1 2 10 -10 Standard",
    "@.RoadBridge.0.ID = 600",
    "@.RoadBridge.0.Tag = overpass",
    "@.RoadBridge.0.Material.0 = $tex=deck.png 1 0 1 2 0 1 2.5 $vs=3 0.25 0.5 90",
    "@.RoadTunnel.0 = 120 0 150 0 0.25 0.5 0.5 0 0 $tt=Type1",
    "@.GuidePost.0 = 10 0 90 0 $side=4.5 100 -3",
    "@.GuidePost.0.Options = reflector",
    "@.GuidePost.0.ID = 630 9",
    "@.GeoObject.0 = 30 0 60 0 -8 100 10 0 0 0 0 1 1 2 0 house.obj",
    "@.RoadPainting.0 = 70 0 1.5 100 4 2 90",
    "@.SignPlate.0 = 80 0 -6 100 1 2 45 0.1 0.2",
    "@.SignPlate.0.Options = billboard",
    "@.RoadSurface.0 = 100 0 110 0 0 100 3 4 0 1 0",
    "@.TreeStrip.0 = 0 0 200 0 -15 100 8 20 1 1 0.2 0.2",
    "@.TreeStrip.0.Options = Oak",
    "@.TreeStrip.0.ID = 631 9",
    "@.RoadMarking.0 = 0 2 0 3 0 100 0.12 0 1 0 0 0 0 1 0 0",
    "@.RoadMarking.1 = 50 0 60 0 1.75 100 0.15 0 2 1 0 0 0 1 0 0",
    "@.RoadMarking.1.PointList:",
    "\t0 0",
    "\t10 0.5",
    "@.TrafficBarrier.0 = 0 0 100 0 -5 100 0.3 0.8 1 2 4 1 0 0 0 0 0",
    "@.TrafficBarrier.0.ID = 610 1",
    "@.TrafficBarrier.0.Material.0 = rail.png 0 0 1 1 0 0 2 2 0 0 0",
    "@.TrafficBarrier.0.Material.1 = post.png 0 0 1 1 0 0 2 2 0 0 0",
    "@.TrafficBarrier.0.PointList:",
    "\t0 0",
    "\t50 -1",
    "\t100 0",
    "@.Mount.0 = 150 0 -5 100 2 1 0 0 90 3.5 0",
    "@.Mount.0.ID = 620",
    "@.Mount.0.Tag = pole",
    // part kind, position 2.5 0 0, angles 0 0 0, latRef 100, direction 1, value 50; main sign
    // 274 with an empty variant and the value text "50 km"; a first additional sign 1020 without a
    // variant; a second one without a name (its variant, value and sizes go).
    "@.Mount.0.0 = 0 2.5 0 0 0 0 0 100 1 50 274 \"\" \"50 km\" 0.6 0.6 0 1020 \"\" \"\" 0.6 0.3 0 "
    "- x y 3 4 0",
    "@.Mount.0.0.ID = 621",
    "@.Mount.0.0.Size = 0.9 0.7",
    "@.Mount.0.0.Options = lit",
    "@.Mount.0.1 = 1 -1 3 0 0 0 0 0 100 1 0",
    "@.Mount.0.1.ID = 622",
    "@.Mount.0.1.Tag = head",
};

TEST_F(RoadFileSensorObjTest, EveryKindReadsToItsFields)
{
    tRoadInst *R = read(EveryKind);
    EXPECT_EQ(allMessages(R), "");
    {
        tSO b(R, 600);
        ASSERT_EQ(b.Rc, 0);
        EXPECT_EQ(b.Type, 650);
        EXPECT_EQ(b.Rec.Bridge.s0, 20);
        EXPECT_EQ(b.Rec.Bridge.s1, 40);
        EXPECT_EQ(b.Rec.Bridge.reserved, 0.5);
        EXPECT_EQ(b.Rec.Bridge.margin[0], 1);
        EXPECT_EQ(b.Rec.Bridge.margin[1], 2);
        EXPECT_EQ(b.Rec.Bridge.skew[0], 10);
        EXPECT_EQ(b.Rec.Bridge.skew[1], -10);
        // "Standard" is bridge type 1; the pillar types not given are standard ones.
        EXPECT_EQ(b.Rec.Bridge.reservedI[0], 1);
        EXPECT_EQ(b.Rec.Bridge.reservedI[1], 1);
        EXPECT_EQ(b.Rec.Bridge.reservedI[2], 1);
        EXPECT_STREQ(RoadGetObjectTag(R, 600), "overpass");
    }
    // Materials of the kinds that read them, by index.
    const struct {
        int Id, Slot;
        const char *Name;
    } Mats[] = {{600, 0, "deck.png"}, {610, 0, "rail.png"}, {610, 1, "post.png"}};
    for (const auto &c : Mats) {
        tRoadMaterial m{};
        ASSERT_EQ(RoadObjectGetMaterial(R, c.Id, c.Slot, &m), 0) << c.Id;
        EXPECT_STREQ(m.name, c.Name);
        free(m.name);
    }
    const std::vector<int> tunnels = idsOf(R, 651);
    ASSERT_EQ(tunnels.size(), 1u);
    {
        tSO t(R, tunnels[0]);
        EXPECT_EQ(t.Rec.Tunnel.s0, 120);
        EXPECT_EQ(t.Rec.Tunnel.reserved, 0.25);
        EXPECT_EQ(t.Rec.Tunnel.margin[0], 0.5);
        EXPECT_EQ(t.Rec.Tunnel.reservedI, 0); // Type1
    }
    const std::vector<int> posts = idsOf(R, 607);
    ASSERT_EQ(posts.size(), 1u);
    {
        tSO g(R, posts[0]);
        EXPECT_EQ(g.Rec.GuidePost.t, 4.5);
        EXPECT_EQ(g.Rec.GuidePost.latRef, 100);
        EXPECT_EQ(g.Rec.GuidePost.spacing, 0); // -3 counts as 0
        EXPECT_STREQ(g.Rec.GuidePost.text, "reflector");
    }
    const std::vector<int> geo = idsOf(R, 654);
    ASSERT_EQ(geo.size(), 1u);
    {
        tSO g(R, geo[0]);
        EXPECT_STREQ(g.Rec.Geometry.fname, "house.obj");
        EXPECT_EQ(g.Rec.Geometry.t, -8);
        EXPECT_EQ(g.Rec.Geometry.spacing, 10);
        EXPECT_EQ(g.Rec.Geometry.scale[0], 1);
        EXPECT_EQ(g.Rec.Geometry.scale[2], 2);
        // No SensorBBox: the default hook's box, the flag set.
        EXPECT_EQ(g.Rec.Geometry.reserved2, 1);
        const double mn[3] = {0, -2.5, 0}, mx[3] = {5, 2.5, 5};
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(g.Rec.Geometry.bbMin[i], mn[i]);
            EXPECT_EQ(g.Rec.Geometry.bbMax[i], mx[i]);
        }
    }
    const std::vector<int> paint = idsOf(R, 605);
    ASSERT_EQ(paint.size(), 1u);
    {
        tSO p(R, paint[0]);
        EXPECT_EQ(p.Rec.RoadPainting.s, 70);
        EXPECT_EQ(p.Rec.RoadPainting.t, 1.5);
        EXPECT_EQ(p.Rec.RoadPainting.length, 4);
        EXPECT_EQ(p.Rec.RoadPainting.width, 2);
        EXPECT_EQ(p.Rec.RoadPainting.heading, 90);
    }
    const std::vector<int> plates = idsOf(R, 653);
    ASSERT_EQ(plates.size(), 1u);
    {
        tSO p(R, plates[0]);
        EXPECT_EQ(p.Rec.SignPlate.t, -6);
        EXPECT_EQ(p.Rec.SignPlate.heading, 45);
        // Columns 5, 6, 8, 9 are plate values 1, 0, 2, 3.
        EXPECT_EQ(p.Rec.SignPlate.plate[1], 1);
        EXPECT_EQ(p.Rec.SignPlate.plate[0], 2);
        EXPECT_EQ(p.Rec.SignPlate.plate[2], 0.1);
        EXPECT_EQ(p.Rec.SignPlate.plate[3], 0.2);
        EXPECT_STREQ(p.Rec.SignPlate.text, "billboard");
    }
    const std::vector<int> surf = idsOf(R, 606);
    ASSERT_EQ(surf.size(), 1u);
    {
        tSO s(R, surf[0]);
        EXPECT_EQ(s.Rec.RoadSurface.s1, 110);
        EXPECT_EQ(s.Rec.RoadSurface.width1, 3);
        EXPECT_EQ(s.Rec.RoadSurface.width2, 4);
        EXPECT_EQ(s.Rec.RoadSurface.kind, 1);
        EXPECT_EQ(s.Rec.RoadSurface.follow, 0);
    }
    const std::vector<int> trees = idsOf(R, 652);
    ASSERT_EQ(trees.size(), 1u);
    {
        tSO t(R, trees[0]);
        // Columns 7 to 12: width, spacing, vScale, hScale, vVar, hVar.
        EXPECT_EQ(t.Rec.TreeStrip.width, 8);
        EXPECT_EQ(t.Rec.TreeStrip.spacing, 20);
        EXPECT_STREQ(t.Rec.TreeStrip.name, "Oak");
        EXPECT_EQ(RoadObjectGetDependsOn(R, trees[0]), 9); // the lane its ID names
    }
    const std::vector<int> marks = idsOf(R, 604);
    ASSERT_EQ(marks.size(), 2u);
    {
        tSO m(R, marks[0]);
        // References 2 and 3 are read as from the start and from the end.
        EXPECT_EQ(m.Rec.RoadMarking.lonRef[0], 0);
        EXPECT_EQ(m.Rec.RoadMarking.lonRef[1], 1);
        EXPECT_EQ(m.Rec.RoadMarking.nPoints, 0);
        EXPECT_EQ(m.Rec.RoadMarking.param[0], 0.12);
        EXPECT_EQ(m.Rec.RoadMarking.lineType, 1);
        tSO p(R, marks[1]);
        EXPECT_EQ(p.Rec.RoadMarking.mode, 1);
        ASSERT_EQ(p.Rec.RoadMarking.nPoints, 2);
        EXPECT_EQ(p.Rec.RoadMarking.points[2], 10);
        EXPECT_EQ(p.Rec.RoadMarking.points[3], 0.5);
    }
    {
        tSO b(R, 610);
        EXPECT_EQ(b.Rec.TrfBarrier.t, -5);
        EXPECT_EQ(b.Rec.TrfBarrier.width, 0.3);
        EXPECT_EQ(b.Rec.TrfBarrier.height, 0.8);
        EXPECT_EQ(b.Rec.TrfBarrier.kind, 1);
        EXPECT_EQ(b.Rec.TrfBarrier.mode, 2);
        EXPECT_EQ(b.Rec.TrfBarrier.postDist, 4);
        ASSERT_EQ(b.Rec.TrfBarrier.nPoints, 3);
        const double want[6] = {0, 0, 50, -1, 100, 0};
        for (int i = 0; i < 6; i++) EXPECT_EQ(b.Rec.TrfBarrier.points[i], want[i]);
    }
    {
        tSO m(R, 620);
        ASSERT_EQ(m.Type, 600);
        EXPECT_EQ(m.Rec.Mount.s, 150);
        EXPECT_EQ(m.Rec.Mount.t, -5);
        EXPECT_EQ(m.Rec.Mount.kind, 1);
        EXPECT_EQ(m.Rec.Mount.yaw, 90);
        EXPECT_EQ(m.Rec.Mount.width, 3.5); // column 10 fills member 2
        EXPECT_EQ(m.Rec.Mount.height, 0);
        EXPECT_STREQ(RoadGetObjectTag(R, 620), "pole");
        // Both parts on it (the mount keeps them by height, the light at 3 m first).
        int *parts = nullptr;
        ASSERT_EQ(RoadGetMountPartObjIds(R, 620, &parts), 2);
        EXPECT_EQ(parts[0], 622);
        EXPECT_EQ(parts[1], 621);
        free(parts);
    }
    {
        tSO s(R, 621);
        ASSERT_EQ(s.Type, 601);
        const tRoadSOTrfSign &g = s.Rec.TrfSign;
        EXPECT_STREQ(g.name, "274");
        EXPECT_STREQ(g.variant, "Default");
        EXPECT_STREQ(g.params, "50 km");
        EXPECT_FLOAT_EQ(float(g.width), 0.6f); // the boards' sizes in single precision
        EXPECT_EQ(g.heightOnMount, 2.5);
        EXPECT_EQ(g.orientation, 1);
        EXPECT_EQ(g.latRef, 100);
        EXPECT_EQ(g.value, 50);
        EXPECT_STREQ(g.supp[0].name, "1020");
        EXPECT_STREQ(g.supp[0].variant, "Default");
        EXPECT_FLOAT_EQ(float(g.supp[0].width), 0.6f);
        EXPECT_FLOAT_EQ(float(g.supp[0].height), 0.3f);
        EXPECT_TRUE(!g.supp[1].name || !*g.supp[1].name);
        EXPECT_TRUE(!g.supp[1].params || !*g.supp[1].params);
        EXPECT_EQ(g.supp[1].width, 0);
        EXPECT_EQ(g.supp[1].height, 0);
        // Size gives the plate's height, then its width.
        EXPECT_EQ(g.partHeight, 0.9);
        EXPECT_EQ(g.partWidth, 0.7);
        EXPECT_STREQ(g.text, "lit");
    }
    {
        tSO l(R, 622);
        ASSERT_EQ(l.Type, 602);
        EXPECT_EQ(l.Rec.TrfLight.ctrlId, -1);
        EXPECT_EQ(l.Rec.TrfLight.heightOnMount, 3);
        EXPECT_EQ(l.Rec.TrfLight.latRef, 100);
        EXPECT_EQ(l.Rec.TrfLight.orientation, 1);
        EXPECT_STREQ(RoadGetObjectTag(R, 622), "head");
    }
}

TEST_F(RoadFileSensorObjTest, RoundTripKeepsObjectsAndBytes)
{
    // In named-value mode, so that the names of values travel too.
    int rc = 0;
    r = readText(fileWith(EveryKind), &rc, true);
    ASSERT_EQ(rc, 0) << allMessages(r);
    ASSERT_EQ(allMessages(r), "");
    const std::string A = writeText(r, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    std::string lines = A; // the text with its line ends as "\n"
    for (size_t c; (c = lines.find('\r')) != std::string::npos;) lines.erase(c, 1);
    tRoadInst *R2 = readText(A, &rc, true);
    ASSERT_EQ(rc, 0) << allMessages(R2);
    EXPECT_EQ(allMessages(R2), "");
    EXPECT_EQ(writeText(R2), A);
    // Same objects with the same ids, texts (named values kept), parents and tags.
    int nSO = 0;
    for (const auto &[id, type] : objects(r)) {
        if (type < 600 || type > 654) continue;
        nSO++;
        SCOPED_TRACE(id);
        EXPECT_EQ(RoadGetObjectType(R2, id), type);
        const std::vector<std::string> t1 = textsOf(r, id), t2 = textsOf(R2, id);
        EXPECT_FALSE(t1.empty());
        EXPECT_EQ(t1, t2);
        EXPECT_EQ(RoadObjectGetDependsOn(r, id), RoadObjectGetDependsOn(R2, id));
        const char *g1 = RoadGetObjectTag(r, id), *g2 = RoadGetObjectTag(R2, id);
        EXPECT_EQ(std::string(g1 ? g1 : ""), std::string(g2 ? g2 : ""));
    }
    EXPECT_EQ(nSO, 14);
    EXPECT_EQ(idsOf(r, 604), idsOf(R2, 604));
    {
        tSO a(r, 610), b(R2, 610);
        ASSERT_EQ(b.Rec.TrfBarrier.nPoints, 3);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(a.Rec.TrfBarrier.points[i], b.Rec.TrfBarrier.points[i]);
        tSO m(R2, idsOf(R2, 604)[1]);
        ASSERT_EQ(m.Rec.RoadMarking.nPoints, 2);
        EXPECT_EQ(m.Rec.RoadMarking.points[3], 0.5);
    }
    RoadDelete(R2);
    // The rows in their kinds' column order, as given (types by name, empty texts quoted, the
    // references of markings as read, the mount's parts in its order).
    const std::string L = std::to_string(rl);
    for (const char *line : {
             "@.RoadBridge.0 = 20 0 40 0 0.5 1 2 10 -10 Standard Type1 Type1",
             "@.RoadBridge.0.ID = 600 #",
             "@.RoadTunnel.0 = 120 0 150 0 0.25 0.5 0.5 0 0 $(tt=Type1)",
             "@.GuidePost.0 = 10 0 90 0 $side=4.5 100 0",
             "@.GuidePost.0.ID = 630 9",
             "@.GuidePost.0.Options = reflector",
             "@.GeoObject.0 = 30 0 60 0 -8 100 10 0 0 0 0 1 1 2 0 house.obj",
             "@.GeoObject.0.SensorBBox = 1 0 5 -2.5 2.5 0 5",
             "@.RoadPainting.0 = 70 0 1.5 100 4 2 90",
             "@.SignPlate.0 = 80 0 -6 100 1 2 45 0.1 0.2",
             "@.RoadSurface.0 = 100 0 110 0 0 100 3 4 0 1 0",
             "@.TreeStrip.0 = 0 0 200 0 -15 100 8 20 1 1 0.2 0.2",
             "@.TreeStrip.0.Options = Oak",
             "@.TreeStrip.0.ID = 631 9",
             "@.RoadMarking.0 = 0 0 0 1 0 100 0.12 0 1 0 0 0 0 1 0 0",
             "@.RoadMarking.1 = 50 0 60 0 1.75 100 0.15 0 2 1 0 0 0 1 0 0",
             "@.TrafficBarrier.0 = 0 0 100 0 -5 100 0.3 0.8 1 2 4 1 0 0 0 0 0",
             "@.TrafficBarrier.0.ID = 610 1",
             "@.Mount.0 = 150 0 -5 100 2 1 0 0 90 3.5 0",
             "@.Mount.0.ID = 620 #",
             "@.Mount.0.Tag = pole",
             "@.Mount.0.0 = 1 -1 3 0 0 0 0 0 100 1 0",
             "@.Mount.0.0.ID = 622",
             "@.Mount.0.0.Tag = head",
             "@.Mount.0.1 = 0 2.5 0 0 0 0 0 100 1 50 274 Default \"50 km\" 0.6 0.6 0 1020 Default "
             "\"\" "
             "0.6 0.3 0 - - \"\" 0 0 0",
             "@.Mount.0.1.ID = 621",
             "@.Mount.0.1.Size = 0.9 0.7",
             "@.Mount.0.1.Options = lit",
         }) {
        std::string want = at(line);
        if (const size_t h = want.find('#'); h != std::string::npos) want.replace(h, 1, L);
        EXPECT_NE(lines.find("\n" + want + "\n"), std::string::npos) << want;
    }
    EXPECT_NE(lines.find(at("@.RoadMarking.1.PointList:\n\t0 0\n\t10 0.5\n")), std::string::npos);
    EXPECT_NE(lines.find(at("@.TrafficBarrier.0.PointList:\n\t0 0\n\t50 -1\n\t100 0\n")),
              std::string::npos);
    // No point list for a marking without points, no material key for the geometry object.
    EXPECT_EQ(A.find(at("@.RoadMarking.0.PointList")), std::string::npos);
    EXPECT_EQ(A.find(at("@.GeoObject.0.Material")), std::string::npos);
    for (const char *key : {"@.RoadBridge.0.Material.0 = $(tex=deck.png) 1 0 1 2 0 1 2.5 $vs=3",
                            "@.TrafficBarrier.0.Material.1 = post.png"})
        EXPECT_NE(lines.find("\n" + at(key)), std::string::npos) << key;
}

// Every kind has its layout: an add through named values reaches the kind.
TEST(RoadFileSensorObjLayouts, EveryKindHasOne)
{
    RoadDelete(RoadNew()); // the layouts are registered with the first road
    for (int kind : {600, 601, 602, 603, 604, 605, 606, 607, 650, 651, 652, 653, 654})
        EXPECT_NE(roadSCELayoutGet(kind), nullptr) << kind;
}

TEST_F(RoadFileSensorObjTest, BadRowsSkipTheirObjectOnlyWithAWarning)
{
    // Of each pair the first is bad, the second is read.
    tRoadInst *R = read({
        "@.RoadBridge.0 = 20 0 40 0 0.5 1 2 10", // columns missing
        "@.RoadBridge.1 = 60 0 80 0 0.5 1 2 0 0 Type1",
        "@.RoadTunnel.0 = 120 0 150 0 0.25 0.5 0.5 0 0", // 9 columns
        "@.RoadTunnel.1 = 160 0 170 0 0.25 0.5 0.5 0 0 x",
        "@.GuidePost.0 = 10 0 90 0 4.5 100 -",          // "-" in a number column
        "@.GuidePost.1 = 10 0 90 0 4.5 100 \"\" extra", // empty: read; extra tokens warned of
        "@.RoadMarking.0 = 0 0 200 0 0 100 0.12 0 1 1 0 0 0 1 0 0", // mode 1, no points
        "@.RoadMarking.1 = 0 0 200 0 0 100 0.12 0 1 0 0 0 0 1 0 0",
        "@.TrafficBarrier.0 = 0 0 100 0 -5 100 0.3 0.8 1 0 4 1 0 0 0 0", // 16 columns
        "@.TrafficBarrier.1 = 0 0 100 0 -5 100 0.3 0.8 1 0 4 1 0 0 0 0 0",
        // Refused by the road: a line type beyond 12, a barrier in mode 1.
        "@.RoadMarking.2 = 0 0 200 0 0 100 0.12 0 13 0 0 0 0 1 0 0",
        "@.RoadMarking.3 = 0 0 200 0 0 100 0.12 0 1 0 0 0 0 1 0 0",
        "@.TrafficBarrier.2 = 0 0 100 0 -5 100 0.3 0.8 1 1 4 1 0 0 0 0 0",
        "@.TrafficBarrier.2.PointList:",
        "\t0 0",
        "\t50 -1",
        "@.TrafficBarrier.3 = 0 0 100 0 5 100 0.3 0.8 1 0 4 1 0 0 0 0 0",
    });
    const std::string P = at("@");
    for (const std::string &key : {P + ".RoadBridge.0", P + ".RoadTunnel.0", P + ".GuidePost.0",
                                   P + ".RoadMarking.0", P + ".TrafficBarrier.0"})
        EXPECT_TRUE(
            warned(R, "Reading '" + key + "' - " +
                          (key.find("Marking") != std::string::npos ? "point list missing: ignored"
                                                                    : "invalid values: ignored")))
            << key << "\n"
            << allMessages(R);
    EXPECT_TRUE(warned(R, "Reading " + P + ".RoadMarking.2 - failed")) << allMessages(R);
    EXPECT_TRUE(warned(R, "Reading " + P + ".TrfBarrier.2 - failed")) << allMessages(R);
    for (int type : {650, 651, 607}) EXPECT_EQ(idsOf(R, type).size(), 1u) << type;
    for (int type : {604, 603}) EXPECT_EQ(idsOf(R, type).size(), 2u) << type;
    {
        tSO b(R, idsOf(R, 650)[0]);
        EXPECT_EQ(b.Rec.Bridge.s0, 60);
        EXPECT_EQ(b.Rec.Bridge.reservedI[0], 1);
        tSO t(R, idsOf(R, 651)[0]);
        EXPECT_EQ(t.Rec.Tunnel.s0, 160);
        EXPECT_EQ(t.Rec.Tunnel.reservedI, 1); // any other name
        tSO g(R, idsOf(R, 607)[0]);
        EXPECT_EQ(g.Rec.GuidePost.spacing, 0);
    }
    // The empty spacing stays empty in the names record: the record's default.
    EXPECT_EQ(textsOf(R, idsOf(R, 607)[0])[3], "0");
}

// Values no object of its kind has leave the object out with the warning that names its key and
// the value; the object beside it is read: a marking's negative line width, a barrier type none
// of 0 .. 7, a sign of a negative size (its mount and the mount's other part stay).
TEST_F(RoadFileSensorObjTest, ValuesNoObjectHasLeaveItOutNamingKeyAndValue)
{
    tRoadInst *R = read({
        "@.RoadMarking.0 = 0 0 200 0 0 100 -0.12 0 1 0 0 0 0 1 0 0",
        "@.RoadMarking.1 = 0 0 200 0 0 100 0.12 0 1 0 0 0 0 1 0 0",
        "@.TrafficBarrier.0 = 0 0 100 0 -5 100 0.3 0.8 12 0 4 1 0 0 0 0 0",
        "@.TrafficBarrier.1 = 0 0 100 0 5 100 0.3 0.8 7 0 4 1 0 0 0 0 0",
        "@.Mount.0 = 150 0 -5 100 2 1 0 0 90 3.5 0",
        "@.Mount.0.0 = 0 2.5 0 0 0 0 0 100 1 50 274 \"\" \"50 km\" 0.6 0.6 0 - - \"\" 0 0 0 - - "
        "\"\" 0 0 0",
        "@.Mount.0.0.Size = 0.9 -0.7",
        "@.Mount.0.1 = 1 -1 3 0 0 0 0 0 100 1 0",
    });
    const std::string P = at("@");
    for (const std::string &w :
         {"Reading '" + P + ".RoadMarking.0' - line width -0.12 m is below 0: ignored",
          "Reading '" + P + ".TrafficBarrier.0' - barrier type '12' is none of 0 .. 7: ignored",
          "Reading '" + P + ".Mount.0.0.Size' - sign size 0.9 x -0.7 m is below 0: ignored"})
        EXPECT_TRUE(warned(R, w)) << w << "\n" << allMessages(R);
    EXPECT_EQ(idsOf(R, 604).size(), 1u);
    ASSERT_EQ(idsOf(R, 603).size(), 1u);
    EXPECT_EQ(tSO(R, idsOf(R, 603)[0]).Rec.TrfBarrier.kind, 7);
    EXPECT_EQ(idsOf(R, 600).size(), 1u);
    EXPECT_EQ(idsOf(R, 601).size(), 0u);
    EXPECT_EQ(idsOf(R, 602).size(), 1u);
}

TEST_F(RoadFileSensorObjTest, ConvertedColumnsByName)
{
    const struct {
        const char *Row;
        int Bridge, Pillar1, Pillar2;
    } Cases[] = {
        {"0 0 10 0 0 0 0 0 0 Type1 Type2 Type3", 1, 2, 3},
        {"0 0 10 0 0 0 0 0 0 type1 None -", 1, 0, 1},
        {"0 0 10 0 0 0 0 0 0 Bridge Other", 2, 0, 1},
        {"0 0 10 0 0 0 0 0 0 None \"\" Type2", 0, 1, 2},
        {"0 0 10 0 0 0 0 0 0 $b=Standard $p=Type3 Type1", 1, 3, 1},
    };
    for (const auto &c : Cases) {
        SCOPED_TRACE(c.Row);
        tRoadInst *R = read({std::string("@.RoadBridge.0 = ") + c.Row});
        const std::vector<int> ids = idsOf(R, 650);
        ASSERT_EQ(ids.size(), 1u) << allMessages(R);
        tSO b(R, ids[0]);
        EXPECT_EQ(b.Rec.Bridge.reservedI[0], c.Bridge);
        EXPECT_EQ(b.Rec.Bridge.reservedI[1], c.Pillar1);
        EXPECT_EQ(b.Rec.Bridge.reservedI[2], c.Pillar2);
    }
    // A named type keeps its name and takes the number, in the file by its name again.
    tRoadInst *R = read({"@.RoadBridge.0 = 0 0 10 0 0 0 0 0 0 $b=Type1 $p=Type3 Type1"});
    EXPECT_EQ(textsOf(R, idsOf(R, 650)[0])[9], "$b=1");
    const std::string text = plain(writeText(R));
    EXPECT_NE(text.find(at("@.RoadBridge.0 = 0 0 10 0 0 0 0 0 0 $(b=Standard) $(p=Type3) Type1\n")),
              std::string::npos)
        << text;
}

TEST_F(RoadFileSensorObjTest, ListsEndAtTheFirstMissingNumber)
{
    tRoadInst *R =
        read({"@.GuidePost.0 = 10 0 90 0 4.5 100 10", "@.GuidePost.2 = 10 0 90 0 -4.5 100 10",
              "@.Mount.1 = 150 0 -5 100 0 1 0 0 0 3.5 0"});
    EXPECT_EQ(idsOf(R, 607).size(), 1u);
    EXPECT_TRUE(idsOf(R, 600).empty());
}

TEST_F(RoadFileSensorObjTest, MountParts)
{
    const std::string sign = " = 0 2.5 0 0 0 0 0 100 1 0 274 - - 0.6 0.6 0 - - - 0 0 0 - - - 0 0 0";
    tRoadInst *R = read({
        // Two parts given, only part 0 there.
        "@.Mount.0 = 150 0 -5 100 2 1 0 0 0 3.5 0",
        "@.Mount.0.0" + sign,
        "@.Mount.0.0.Size = 0.9 0.7",
        // A sign without its Size, a part of an unknown kind, a light; a part count no file holds.
        "@.Mount.1 = 160 0 -5 100 2147483647 1 0 0 0 3.5 0",
        "@.Mount.1.0" + sign,
        "@.Mount.1.1 = 7 1 2 3",
        "@.Mount.1.2 = 1 -1 3 0 0 0 0 0 100 1 0",
        "@.Mount.1.2.ID = 700",
        "@.Mount.1.2.Tag = top",
        // A part count that is no integer skips the mount and its parts.
        "@.Mount.2 = 170 0 -5 100 $n=1 1 0 0 0 3.5 0",
        "@.Mount.2.0 = 1 -1 3 0 0 0 0 0 100 1 0",
    });
    const std::vector<int> mounts = idsOf(R, 600);
    ASSERT_EQ(mounts.size(), 2u) << allMessages(R);
    int *parts = nullptr;
    EXPECT_EQ(RoadGetMountPartObjIds(R, mounts[0], &parts), 1);
    free(parts);
    ASSERT_EQ(RoadGetMountPartObjIds(R, mounts[1], &parts), 1);
    EXPECT_EQ(parts[0], 700);
    free(parts);
    EXPECT_STREQ(RoadGetObjectTag(R, 700), "top");
    const std::string P = at("@");
    EXPECT_TRUE(warned(R, "Reading '" + P + ".Mount.1.0' - size missing: ignored"))
        << allMessages(R);
    EXPECT_TRUE(warned(R, "Reading '" + P + ".Mount.1.1' - unknown part kind: ignored"));
    EXPECT_TRUE(warned(R, "Reading '" + P + ".Mount.2' - invalid values: ignored"));
    // Written back with the parts it has, the part's id alone in its ID key.
    const std::string text = plain(writeText(R));
    EXPECT_NE(text.find(at("@.Mount.1 = 160 0 -5 100 1 1 0 0 0 3.5 0\n")), std::string::npos);
    EXPECT_NE(text.find(at("@.Mount.1.0.ID = 700\n")), std::string::npos) << text;
}

// Words behind a row's last field are warned of by the row's key, as behind every line of the
// road file, and the object is read from its fields: a mount, its sign and light parts, a sign's
// size, a guide post, a geometry object's box (they were dropped without a word).
TEST_F(RoadFileSensorObjTest, WordsBehindARowsLastFieldAreWarnedOfByItsKey)
{
    const std::string mount = "@.Mount.0 = 150 0 -5 100 1 1 0 0 0 3.5 0";
    const std::string sign = "@.Mount.0.0 = 0 2.5 0 0 0 0 0 100 1 0 274 - - 0.6 0.6 0 - - - 0 0 0 - - - 0 0 0";
    const std::string size = "@.Mount.0.0.Size = 0.9 0.7";
    const std::string geo = "@.GeoObject.0 = 30 0 60 0 -8 100 10 0 0 0 0 1 1 2 0 house.obj";
    const struct {
        const char *What;
        std::vector<std::string> Keys;
        std::string Key, Words; // the row's key, the words behind its fields
        int Type;               // the kind of the object read all the same
    } rows[] = {
        {"a mount", {mount + " tall pole"}, "@.Mount.0", "tall pole", 600},
        {"a sign", {mount, sign + " 9 x", size}, "@.Mount.0.0", "9 x", 601},
        {"a light", {mount, "@.Mount.0.0 = 1 -1 3 0 0 0 0 0 100 1 0 red"}, "@.Mount.0.0", "red", 602},
        {"a sign's size", {mount, sign, size + " 0.1"}, "@.Mount.0.0.Size", "0.1", 601},
        {"a guide post", {"@.GuidePost.0 = 10 0 90 0 4.5 100 -3 extra # posts"}, "@.GuidePost.0", "extra",
         607},
        {"a geometry object's box", {geo, "@.GeoObject.0.SensorBBox = 1 -1 1 -2 2 0 3 4"},
         "@.GeoObject.0.SensorBBox", "4", 654},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.What);
        tRoadInst *R = read(row.Keys);
        EXPECT_EQ(messageList(R), std::vector<std::string>{"Words '" + row.Words +
                                                           "' behind the last field are ignored, key '" +
                                                           at(row.Key) + "'"});
        EXPECT_TRUE(warned(R, messageList(R).empty() ? "" : messageList(R)[0]));
        EXPECT_EQ(idsOf(R, row.Type).size(), 1u) << allMessages(R);
    }
}

// The reader on a road built here, for the file versions the frame does not read yet.
class RoadFileSensorObjOldTest : public RoadFileSensorObjTest {
  protected:
    tInfo *inf = nullptr;
    void TearDown() override
    {
        if (inf) InfoDelete(inf);
        RoadFileSensorObjTest::TearDown();
    }
    // The keys read as a file of that version into a road read (named) from the link's file.
    void readAs(int major, int minor, const std::vector<std::string> &keys)
    {
        if (r) RoadDelete(r);
        int rc = 0;
        r = readText(fileWith({}), &rc, true);
        ASSERT_EQ(rc, 0);
        std::string text;
        for (const std::string &k : keys) text += at(k) + "\n";
        if (inf) InfoDelete(inf);
        inf = InfoNew();
        tInfoError *errors = nullptr;
        ASSERT_EQ(InfoReadMem(&errors, inf, text.c_str(), int(text.size())), 0);
        tRoadFileRd rd{};
        rd.Road = r;
        rd.Inf = inf;
        rd.Prefix = "";
        rd.Major = major, rd.Minor = minor;
        r->FileMaxUsedObjId = 1000;
        // As the reader of a road in named-value mode does: the values reach it with their names.
        const int subst = InfoGetValueSubstMode();
        InfoSetValueSubstMode(0);
        roadReadSensorObjects(&rd, at("@").c_str(), rl);
        InfoSetValueSubstMode(subst);
    }
    // The named-value texts of the stop markers, in id order.
    std::vector<std::vector<std::string>> stops()
    {
        std::vector<std::vector<std::string>> v;
        for (int id : idsOf(r, 401)) v.push_back(textsOf(r, id));
        return v;
    }
};

TEST_F(RoadFileSensorObjOldTest, OldMountsAndLightsMakeControllersByNameAndStops)
{
    // Old light row: positions m4..m9, controller name, m2 m3 m1, controller member 7, member 1,
    // stop flag, controller members 2 to 6.
    readAs(
        8, 0,
        {
            "@.Mount.0 = $ms=100 0 -5 100 3 1 0 0 0",
            // A sign of a file of version 8 facing -1: its lateral offset turned round.
            "@.Mount.0.2 = 0 1 $lat=1.2 0 0 0 0 100 -1 0 274 - - 0.6 0.6 0 - - - 0 0 0 - - - 0 0 0",
            "@.Mount.0.2.Size = 0.6 0.6",
            "@.Mount.0.0 = 1 3 $lp=1.5 0 0 0 0 North 100 1 0 - 0 1 10 3 20 0 0",
            "@.Mount.0.1 = 1 4 -2 0 0 0 0 North 100 -1 0 - 0 1 10 3 20 0 0",
            "@.Mount.1 = 50 1 5 100 1 6 0 0 0",
            "@.Mount.1.0 = 1 3 1 0 0 0 0 South 100 1 0 - 0 1 10 3 20 0 0",
            "@.Mount.2 = 50 0 5 100 1 9 0 0 0",
            "@.Mount.2.0 = 1 3 1 0 0 0 0 North 100 1 0 - 0 0 10 3 20 0 0",
        });
    const std::vector<int> mounts = idsOf(r, 600);
    ASSERT_EQ(mounts.size(), 3u) << allMessages(r);
    {
        tSO m(r, mounts[0]);
        EXPECT_EQ(m.Rec.Mount.width, -1); // nine columns: the dimensions -1
        EXPECT_EQ(m.Rec.Mount.height, -1);
    }
    // "North" made once, shared by the three lights that name it; "South" its own.
    const std::vector<int> ctrls = idsOf(r, 700);
    ASSERT_EQ(ctrls.size(), 2u);
    int north = -1, south = -1;
    EXPECT_EQ(roadCheckCtrlTrfLightName(r, "North", 1, &north), -2);
    EXPECT_EQ(roadCheckCtrlTrfLightName(r, "South", 1, &south), -2);
    const std::vector<int> lights = idsOf(r, 602);
    ASSERT_EQ(lights.size(), 4u);
    const int wantCtrl[4] = {north, north, south, north};
    for (int i = 0; i < 4; i++) {
        tSO l(r, lights[i]);
        EXPECT_EQ(l.Rec.TrfLight.ctrlId, wantCtrl[i]) << i;
    }
    {
        // Direction -1 turns the lateral offset round, the name kept.
        tSO a(r, lights[0]), b(r, lights[1]);
        EXPECT_EQ(a.Rec.TrfLight.latPos, 1.5);
        EXPECT_EQ(b.Rec.TrfLight.latPos, 2);
        EXPECT_EQ(textsOf(r, lights[0])[5], "$lp=1.5");
        const std::vector<int> signs = idsOf(r, 601);
        ASSERT_EQ(signs.size(), 1u);
        tSO g(r, signs[0]);
        EXPECT_EQ(g.Rec.TrfSign.latPos, -1.2);
        EXPECT_EQ(textsOf(r, signs[0])[22], "$lat=-1.2");
    }
    // Stops for the lights with the flag 1 (the last light has 0): mount type 1 at s 100 from the
    // start, light facing 1: 100 - 3.04 (the name of s kept); direction -1: 100 + 3.04; type 6
    // from the end with direction 1: s + 3.3.
    const auto st = stops();
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[0][0], "$ms=96.96");
    EXPECT_EQ(st[1][0], "$ms=103.04");
    EXPECT_EQ(st[2][0], "53.3");
    const std::string ctrlText[3] = {std::to_string(north), std::to_string(north),
                                     std::to_string(south)};
    const char *dir[3] = {"1", "-1", "1"}, *lonRef[3] = {"0", "0", "1"};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(st[size_t(i)][2], lonRef[i]);
        EXPECT_EQ(st[size_t(i)][4], dir[i]);
        EXPECT_EQ(st[size_t(i)][5], "2");
        EXPECT_EQ(st[size_t(i)][6], ctrlText[i]);
        EXPECT_EQ(st[size_t(i)][7], "0");
    }
}

TEST_F(RoadFileSensorObjOldTest, NewFormFrom899AndOldBridgeColumn)
{
    readAs(
        8, 99,
        {"@.Mount.0 = 100 0 -5 100 1 1 0 0 0 3.5 0.5", "@.Mount.0.0 = 1 -1 3 0 0 0 0 0 100 1 0"});
    ASSERT_EQ(idsOf(r, 600).size(), 1u);
    tSO m(r, idsOf(r, 600)[0]);
    EXPECT_EQ(m.Rec.Mount.width, 3.5);
    EXPECT_EQ(idsOf(r, 602).size(), 1u);
    EXPECT_TRUE(idsOf(r, 700).empty());
    // 12.0: the column after the bridge type is dropped; the pillar types follow it.
    readAs(12, 0, {"@.RoadBridge.0 = 0 0 10 0 0 0 0 0 0 Type1 Obsolete Type2 Type3"});
    ASSERT_EQ(idsOf(r, 650).size(), 1u);
    tSO b(r, idsOf(r, 650)[0]);
    EXPECT_EQ(b.Rec.Bridge.reservedI[1], 2);
    EXPECT_EQ(b.Rec.Bridge.reservedI[2], 3);
}

// Rows no tool writes: nothing crashes or hangs, nothing is added from them, each is warned about.
TEST_F(RoadFileSensorObjTest, HostileRowsAreRefusedByTheirKeys)
{
    tRoadInst *R = read({
        "@.GuidePost.0 = nan 0 90 0 4.5 100 10",
        "@.GuidePost.1 = 1e400 0 90 0 4.5 100 10",
        "@.GuidePost.2 = 10 0 90 0 4.5 100 10",
        "@.GuidePost.2.ID = 2147483647 2147483646",
        "@.RoadMarking.0 = 0 0 200 0 0 100 0.12 0 1 1 0 0 0 1 0 0",
        "@.RoadMarking.0.PointList:",
        "\t0",
        "\t1 2 3",
        "@.Mount.0 = 150 0 -5 100 -7 1 0 0 0 3.5 0",
        "@.Mount.0.0 = 1 -1 3 0 0 0 0 0 100 1 0",
        "@.Mount.1 = 150 0 5 100 99999999999 1 0 0 0 3.5 0",
        "@.Mount.2 = \"\"",
        "@.Mount.3 = 150 0 -5 100 1 1 0 0 0 3.5 0",
        "@.Mount.3.0 = 0x7fffffff 1 2",
        "@.Mount.3.0.ID = -5",
    });
    const std::string P = at("@");
    // Numbers no road holds; an id past the file's highest and a parent no object has.
    EXPECT_TRUE(idsOf(R, 607).empty());
    for (const char *k :
         {".GuidePost.0 - failed", ".GuidePost.1 - failed", ".GuidePost.2 - failed"})
        EXPECT_TRUE(warned(R, "Reading " + P + k)) << k << "\n" << allMessages(R);
    EXPECT_TRUE(idsOf(R, 604).empty());
    EXPECT_TRUE(warned(R, "Reading '" + P + ".RoadMarking.0' - point list missing: ignored"));
    // A negative part count: the mount without parts; a count beyond int: the mount refused.
    EXPECT_EQ(idsOf(R, 600).size(), 2u);
    EXPECT_TRUE(idsOf(R, 602).empty());
    for (const char *k : {".Mount.1' - invalid values", ".Mount.2' - invalid values",
                          ".Mount.3.0' - unknown part kind"})
        EXPECT_TRUE(warned(R, "Reading '" + P + k + ": ignored")) << k << "\n" << allMessages(R);
}

TEST_F(RoadFileSensorObjTest, GeometryBoxFromItsKeyOrTheHook)
{
    tRoadInst *R = read({
        "@.GeoObject.0 = 30 0 60 0 -8 100 10 0 0 0 0 1 1 2 0 a.obj",
        "@.GeoObject.0.SensorBBox = 0 -1 1 -2 2 -3 3",
        "@.GeoObject.1 = 30 0 60 0 -8 100 10 0 0 0 0 1 1 2 0 b.obj",
        "@.GeoObject.1.SensorBBox = 0 -1 1 -2 2 -3",             // six values: the hook's box
        "@.GeoObject.2 = 30 0 60 0 -8 100 10 0 0 0 0 1 1 2 0 -", // no file: refused
    });
    const std::vector<int> ids = idsOf(R, 654);
    ASSERT_EQ(ids.size(), 2u);
    tSO a(R, ids[0]), b(R, ids[1]);
    EXPECT_EQ(a.Rec.Geometry.reserved2, 0);
    EXPECT_EQ(a.Rec.Geometry.bbMin[0], -1);
    EXPECT_EQ(a.Rec.Geometry.bbMax[0], 1);
    EXPECT_EQ(a.Rec.Geometry.bbMin[2], -3);
    EXPECT_EQ(a.Rec.Geometry.bbMax[2], 3);
    EXPECT_EQ(b.Rec.Geometry.reserved2, 1);
    EXPECT_EQ(b.Rec.Geometry.bbMin[1], -2.5);
    EXPECT_EQ(b.Rec.Geometry.bbMax[0], 5);
    EXPECT_TRUE(warned(R, "Reading " + at("@") + ".GeoObject.2 - failed")) << allMessages(R);
}

TEST_F(RoadFileSensorObjTest, ObjectBlockCheck)
{
    const struct {
        const char *Key;
        int Want;
    } Cases[] = {{"P.Bump.0.Type", 1},    {"P.GuidePost.0", 1},   {"P.GeoObject.0", 1},
                 {"P.RoadPainting.0", 1}, {"P.SignPlate.0", 1},   {"P.RoadSurface.0", 1},
                 {"P.TreeStrip.0", 1},    {"P.RoadMarking.0", 1}, {"P.TrafficBarrier.0", 1},
                 {"P.Mount.0", 1},        {"P.RoadBridge.0", 0},  {"P.RoadTunnel.0", 0},
                 {"P.Marker.0.Type", 0},  {"P.Mount.1", 0},       {"Q.Mount.0", 0}};
    for (const auto &c : Cases) {
        tInfo *h = InfoNew();
        InfoSetStr(h, c.Key, "1");
        EXPECT_EQ(checkRefLineSOMBExist(h, "P"), c.Want) << c.Key;
        InfoDelete(h);
    }
}

} // namespace

namespace {

// A junction's own reference line in a file of another tool carries an object block of its own.
class RoadFileSensorObjJuncTest : public RoadCrossingAndTTest {};

TEST_F(RoadFileSensorObjJuncTest, JunctionLineReadsItsObjectBlock)
{
    const int line = roadJunctionAddRefLine(road, C, cS, cN);
    ASSERT_GE(line, 0) << lastMsg();
    ASSERT_EQ(update(), 0) << lastMsg();
    std::string text = plain(writeText(road));
    // The line's key: the one whose ID holds its id.
    const std::string idLine = ".ID = " + std::to_string(line) + "\n";
    size_t at = text.find(idLine);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t start = text.rfind('\n', at) + 1;
    const std::string key = text.substr(start, at - start);
    ASSERT_NE(key.find("Junction."), std::string::npos) << key;
    for (const bool withBlock : {false, true}) {
        SCOPED_TRACE(withBlock);
        std::string t = text;
        if (withBlock)
            t += key + ".Mount.0 = 5 0 4 100 0 1 0 0 0 3 0\n";
        else
            t += key + ".RoadBridge.0 = 0 0 5 0 0 0 0 0 0 Standard\n"; // not looked at
        int rc = 0;
        tRoadInst *r = readText(t, &rc);
        EXPECT_EQ(rc, 0) << allMessages(r);
        int n = 0;
        for (const auto &[id, type] : objects(r)) n += type == 600 || type == 650;
        EXPECT_EQ(n, withBlock ? 1 : 0);
        // The mount stands on the junction's line (ids are kept through the file).
        int *mounts = nullptr;
        EXPECT_EQ(RoadGetMountObjIds(r, line, &mounts), withBlock ? 1 : 0);
        free(mounts);
        RoadDelete(r);
    }
}

} // namespace
