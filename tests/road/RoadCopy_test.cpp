// Road copy: the example road with roadside objects, controllers, routes and a projection is
// copied object by object; the copy holds every object under its id with the same type and
// dependencies, answers every surface query as the original does, and lives on its own.
#include "road/RoadCopy.h"

#include "road/core/Road.h"
#include "road/core/RoadGCS.h"
#include "road/core/RoadKind.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "infofile/Info.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadCTL.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadNote.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"
#include "road/objects/RoadObjGroup.h"
#include "road/geometry/RoadSupportPoint2D.h"
#include "road/network/RoadCustomPath.h"
#include "road/network/RoadPathNode.h"
#include "road/network/RoadSupportPoint1D.h"
#include "road/network/RoadUserPath.h"
#include "tests/road/RoadExampleCrossing.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadRouteFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif

namespace {

const char Ring[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring";
const char RingObjects[] = VTX_SOURCE_DIR "/examples/Project/Data/Road/RingObjects";

tRoadInst *readRingObjects()
{
    const char *dirs[] = {VTX_SOURCE_DIR "/examples/Project/Data/Road", nullptr};
    RoadSetDataDirectories(dirs);
    tRoadInst *road = RoadNew();
    if (RoadReadInfoFile(road, RingObjects) != 0) {
        RoadDelete(road);
        return nullptr;
    }
    return road;
}

std::string messages(const tRoadInst *road)
{
    std::string s;
    for (int i = 0; i < road->nMsg; i++) s += std::string(road->Msg[i].Text) + "\n";
    return s;
}

// The ids at which two roads differ in presence, type or dependency counts.
std::string differences(tRoadInst *a, tRoadInst *b)
{
    std::string s;
    const int n = std::max(a->Obj.Cap, b->Obj.Cap);
    for (int id = 0; id < n; id++) {
        const tRoadObjEntry *x = roadGetObjEntry(a, id), *y = roadGetObjEntry(b, id);
        if (!x && !y) continue;
        char line[160];
        if (!x || !y || x->Type != y->Type || x->DependsOn.nUsed != y->DependsOn.nUsed ||
            x->Dependents.nUsed != y->Dependents.nUsed) {
            snprintf(line, sizeof line, "id %d: type %d/%d on %d/%d by %d/%d\n", id,
                     x ? x->Type : -1, y ? y->Type : -1, x ? x->DependsOn.nUsed : -1,
                     y ? y->DependsOn.nUsed : -1, x ? x->Dependents.nUsed : -1,
                     y ? y->Dependents.nUsed : -1);
            s += line;
        }
    }
    return s;
}

// One surface query of a road: height, normal, link position, lane and object ids.
struct tSample {
    int rc;
    tRoadGeoEvalExtRes r;
};

// The surface of a road on a grid of step [m] over its box.
std::vector<tSample> sampleSurface(tRoadInst *road, double step, bool bumps = false)
{
    std::vector<tSample> out;
    tRoadEvalHdl h = bumps ? RoadNewRoadEval(road, ROAD_BUMP_ALL,
                                             ROAD_EVAL_NORMAL | ROAD_EVAL_BUMPS, "copy test")
                           : RoadNewRoadEval(road, 0, ROAD_EVAL_NORMAL, "copy test");
    for (double x = road->BBox[0] - 5; x <= road->BBox[3] + 5; x += step)
        for (double y = road->BBox[1] - 5; y <= road->BBox[4] + 5; y += step) {
            const tRoadGeoEvalIn in{x, y, 0, 1, 0};
            tSample s{};
            s.rc = RoadGeoEvalExt(h, nullptr, &in, &s.r);
            out.push_back(s);
        }
    RoadDeleteRoadEval(h);
    return out;
}

// The number of samples of a that b answers otherwise (all of them when the grids differ);
// *onRoad counts the samples that lie on the road.
int surfaceDifferences(const std::vector<tSample> &a, const std::vector<tSample> &b, int *onRoad)
{
    if (a.size() != b.size()) return int(a.size());
    int n = 0;
    *onRoad = 0;
    for (size_t i = 0; i < a.size(); i++) {
        const tRoadGeoEvalExtRes &p = a[i].r, &q = b[i].r;
        *onRoad += a[i].rc == 0 && p.onRoad != 0;
        bool same = a[i].rc == b[i].rc;
        if (same && a[i].rc == 0) {
            same = p.onRoad == q.onRoad && p.onJunction == q.onJunction &&
                   p.LaneObjId == q.LaneObjId && p.LinkObjId == q.LinkObjId &&
                   p.JuncObjId == q.JuncObjId && std::fabs(p.xyz[2] - q.xyz[2]) < 1e-12 &&
                   std::fabs(p.s - q.s) < 1e-12 && std::fabs(p.t - q.t) < 1e-12 &&
                   std::fabs(p.muFric - q.muFric) < 1e-12;
            for (int k = 0; k < 3; k++) same = same && std::fabs(p.nuv[k] - q.nuv[k]) < 1e-12;
        }
        n += !same;
    }
    return n;
}

class RoadCopyTest : public ::testing::Test {
  protected:
    tRoadInst *src = nullptr;
    tRoadInst *dst = nullptr;
    void SetUp() override
    {
        src = readRingObjects();
        ASSERT_NE(src, nullptr);
    }
    void TearDown() override
    {
        RoadDelete(dst);
        RoadDelete(src);
    }
};

} // namespace

// Every object comes across under its id, and the copy answers every surface query on a grid
// over the road as the source does, on links, junctions, bumps and the OpenCRG surface alike.
TEST_F(RoadCopyTest, RingObjectsCopiesExactly)
{
    const unsigned mode = src->Mode;
    ASSERT_EQ(RoadCpyRoad(src, &dst), 0) << messages(src);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(differences(src, dst), "");
    EXPECT_EQ(RoadGetObjectCount(dst), 561); // the file's nObjects
    EXPECT_EQ(dst->Obj.MaxUsedId, src->Obj.MaxUsedId);
    EXPECT_EQ(src->Mode, mode);
    for (int id = 0; id <= src->Obj.MaxUsedId; id++)
        ASSERT_EQ(roadObjectGetCpyId(src, id), -1) << id;
    int onRoad = 0;
    EXPECT_EQ(surfaceDifferences(sampleSurface(src, 1.5), sampleSurface(dst, 1.5), &onRoad), 0);
    EXPECT_GT(onRoad, 3000); // the grid does cover the road
}

// The routes come with their names, driving paths and lengths; the projection and the
// road-wide settings come along.
TEST_F(RoadCopyTest, RoutesProjectionAndSettingsComeAlong)
{
    ASSERT_EQ(RoadCpyRoad(src, &dst), 0) << messages(src);
    ASSERT_EQ(RoadGetRouteCount(dst), 2);
    for (int r = 0; r < 2; r++) {
        EXPECT_STREQ(RoadRouteGetNameById(dst, r), RoadRouteGetNameById(src, r));
        EXPECT_GT(RoadRouteGetLength(src, r), 100);
        EXPECT_DOUBLE_EQ(RoadRouteGetLength(dst, r), RoadRouteGetLength(src, r));
    }
    // 49 N 8.4 E at the origin of both.
    const double xyz[3] = {100, 200, 0};
    double a[3], b[3];
    ASSERT_EQ(Roadxyz2lle(src, xyz, a), 0);
    ASSERT_EQ(Roadxyz2lle(dst, xyz, b), 0);
    for (int k = 0; k < 3; k++) EXPECT_DOUBLE_EQ(a[k], b[k]);
    EXPECT_EQ(RoadGetPathMode(dst), RoadGetPathMode(src));
    EXPECT_STREQ(dst->Country, "DEU");
    for (int k = 0; k < ROAD_nSpeedTypes; k++) EXPECT_EQ(dst->SpeedByType[k], src->SpeedByType[k]);
    for (int k = 0; k < 6; k++) EXPECT_EQ(dst->BBox[k], src->BBox[k]);
}

// The copy shares nothing with its source: it answers the same after the source is gone, and
// a tag set on the source before the copy is the copy's own.
TEST_F(RoadCopyTest, CopyOutlivesItsSource)
{
    const int link = src->LinkSlots.Slot[0]->objId;
    ASSERT_EQ(RoadSetObjectTag(src, link, "first link"), 0);
    const std::vector<tSample> before = sampleSurface(src, 4);
    ASSERT_EQ(RoadCpyRoad(src, &dst), 0) << messages(src);
    RoadDelete(src);
    src = nullptr;
    EXPECT_STREQ(RoadGetObjectTag(dst, link), "first link");
    int onRoad = 0;
    EXPECT_EQ(surfaceDifferences(before, sampleSurface(dst, 4), &onRoad), 0);
}

// A road without objects copies to a road without objects.
TEST(RoadCopy, EmptyRoad)
{
    tRoadInst *src = RoadNew(), *dst = nullptr;
    ASSERT_EQ(RoadCpyRoad(src, &dst), 0) << messages(src);
    EXPECT_EQ(RoadGetObjectCount(dst), 0);
    EXPECT_EQ(dst->Obj.MaxUsedId, -1);
    EXPECT_EQ(dst->Obj.FirstFreeId, 0);
    RoadDelete(dst);
    RoadDelete(src);
}

// Missing arguments: -110; a missing destination handle is said on the source, unless its
// editor mode keeps its messages out.
TEST(RoadCopy, MissingArguments)
{
    tRoadInst *dst = nullptr;
    EXPECT_EQ(RoadCpyRoad(nullptr, &dst), -110);
    tRoadInst *src = RoadNew();
    EXPECT_EQ(RoadCpyRoad(src, nullptr), -110);
    EXPECT_NE(
        messages(src).find("Failed to copy road instance - received NULL pointer for copy handle"),
        std::string::npos);
    tRoadInst *quiet = RoadNew();
    quiet->Mode |= ROAD_MODE_EDIT;
    const unsigned mode = quiet->Mode;
    EXPECT_EQ(RoadCpyRoad(quiet, nullptr), -110);
    EXPECT_EQ(quiet->nMsg, 0);
    EXPECT_EQ(quiet->Mode, mode);
    RoadDelete(quiet);
    RoadDelete(src);
}

// The crossing with junction links from its side arms (each with its lane section and lanes),
// a note on a link and one on the road, and a group of two links: all of it comes across, and
// the junction answers as before.
TEST(RoadCopy, JunctionLinksNotesAndGroups)
{
    tRoadInst *src = RoadNew(), *dst = nullptr;
    ASSERT_EQ(RoadReadInfoFile(src, Ring), 0) << messages(src);
    addExampleCrossingSideLinks(src);
    const int a = src->LinkSlots.Slot[0]->objId, b = src->LinkSlots.Slot[1]->objId;
    const tRoadNote onLink{a, const_cast<char *>("check the camber"), 3};
    const tRoadNote onRoad{-1, const_cast<char *>("the road"), 0};
    const int n1 = RoadAddNote(src, &onLink), n2 = RoadAddNote(src, &onRoad);
    ASSERT_GE(n1, 0);
    ASSERT_GE(n2, 0);
    const tRoadObjGroup g{ROAD_OBJGROUP_ROOT, const_cast<char *>("pair"), 0, 0, 0};
    const int group = RoadAddObjGroup(src, &g);
    ASSERT_GE(group, 0);
    ASSERT_EQ(RoadObjGroupAddElement(src, group, a), 0);
    ASSERT_EQ(RoadObjGroupAddElement(src, group, b), 0);
    const tRoadNote onGroup{group, const_cast<char *>("the pair"), 0};
    const int n3 = RoadAddNote(src, &onGroup);
    ASSERT_GE(n3, 0);
    ASSERT_EQ(RoadBuilderFinish(src), 0);

    ASSERT_EQ(RoadCpyRoad(src, &dst), 0) << messages(src);
    EXPECT_EQ(differences(src, dst), "");
    tRoadNote note{};
    ASSERT_EQ(RoadGetNote(dst, n1, &note), 0);
    EXPECT_EQ(note.objId, a);
    EXPECT_STREQ(note.text, "check the camber");
    EXPECT_EQ(note.noteFlag, 3);
    free(note.text);
    ASSERT_EQ(RoadGetNote(dst, n2, &note), 0);
    EXPECT_EQ(note.objId, -1);
    free(note.text);
    // The groups come before the notes, which may be attached to them.
    ASSERT_EQ(RoadGetNote(dst, n3, &note), 0);
    EXPECT_EQ(note.objId, group);
    EXPECT_STREQ(note.text, "the pair");
    free(note.text);
    int *members = nullptr;
    ASSERT_EQ(RoadObjGroupGetAllElements(dst, group, &members), 2);
    EXPECT_EQ(members[0], a);
    EXPECT_EQ(members[1], b);
    free(members);
    int onRoadSamples = 0;
    EXPECT_EQ(surfaceDifferences(sampleSurface(src, 1.5), sampleSurface(dst, 1.5), &onRoadSamples),
              0);
    RoadDelete(dst);
    RoadDelete(src);
}

// A centre marking over the end of the ring's last link, across the crossing and over the
// start of the first link is one chain; the copy has the same chain of the same markings, and
// the note on it.
TEST(RoadCopy, ChainsOfMarkings)
{
    tRoadInst *src = RoadNew(), *dst = nullptr;
    ASSERT_EQ(RoadReadInfoFile(src, Ring), 0) << messages(src);
    const tRoadLinkRec *west = roadLinkOf(src, 180), *east = roadLinkOf(src, 0);
    const int across = 438; // the crossing's line from its west to its east arm
    auto marking = [&](int line, double s0, double s1) {
        tRoadSensorObj rec{};
        tRoadSORoadMarking &m = rec.RoadMarking;
        m.s0 = s0, m.s1 = s1;
        m.param[0] = 0.15, m.param[1] = 0.002, m.param[2] = 3, m.param[3] = 6;
        m.sensorValue = 1;
        m.latRef = ROAD_LATREF_REFLINE;
        m.lineType = 1;
        m.mode = LK_Offset;
        m.colour = 1;
        return RoadAddSensorObject(src, line, ROAD_OT_ROADMARKING, &rec);
    };
    const double Lw = west->node[1].s;
    const int a = marking(west->lt->refLine->id, Lw - 30, Lw);
    const int j = marking(across, 0, roadRefLineGet(src, across)->length);
    const int b = marking(east->lt->refLine->id, 0, 30);
    src->Mode |= ROAD_MODE_TRACKS | ROAD_MODE_CHAINS;
    RoadSetInvalid(src);
    ASSERT_EQ(RoadBuilderFinish(src), 0);
    const int chain = roadSOLineOf(src, a)->trj->chainId;
    ASSERT_GE(chain, 0);
    const tRoadNote onChain{chain, const_cast<char *>("centre line"), 0};
    const int note = RoadAddNote(src, &onChain);
    ASSERT_GE(note, 0);

    ASSERT_EQ(RoadCpyRoad(src, &dst), 0) << messages(src);
    EXPECT_EQ(differences(src, dst), "");
    const tRoadCTL *c = roadCTLOf(dst, chain);
    ASSERT_NE(c, nullptr);
    const tRoadTrjList *ta = roadSOLineOf(dst, a)->trj, *tj = roadSOLineOf(dst, j)->trj,
                       *tb = roadSOLineOf(dst, b)->trj;
    EXPECT_EQ(c->first, ta);
    EXPECT_EQ(ta->next, tj);
    EXPECT_EQ(tj->next, tb);
    EXPECT_EQ(c->last, tb);
    EXPECT_DOUBLE_EQ(c->length, roadCTLOf(src, chain)->length);
    EXPECT_EQ(RoadIsValid(dst), 1);
    tRoadNote got{};
    ASSERT_EQ(RoadGetNote(dst, note, &got), 0);
    EXPECT_EQ(got.objId, chain);
    free(got.text);
    // Imported into an empty road, the chain comes in checked, under its id.
    tRoadInst *road = RoadNew();
    RoadSetPathMode(road, RoadGetPathMode(src));
    road->Mode |= ROAD_MODE_TRACKS | ROAD_MODE_CHAINS;
    int group = -1;
    EXPECT_EQ(RoadImportRoad(road, src, &group), 0) << messages(road);
    const tRoadCTL *imported = roadCTLOf(road, chain);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->first, roadSOLineOf(road, a)->trj);
    EXPECT_EQ(imported->last, roadSOLineOf(road, b)->trj);
    RoadDelete(road);
    RoadDelete(dst);
    RoadDelete(src);
}

namespace {

std::string fileText(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A road read in named-value form from text, the example's road folder holding the files it
// names; its errors and warnings added to *why when given; nullptr when it does not read.
tRoadInst *readNamed(const std::string &text, std::string *why = nullptr)
{
    const char *dirs[] = {VTX_SOURCE_DIR "/examples/Project/Data/Road", nullptr};
    RoadSetDataDirectories(dirs);
    tRoadInst *road = RoadNew();
    RoadSetMode(road, 1);
    RoadInitSCE(road);
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    const int rc = InfoReadMem(&errors, inf, text.c_str(), int(text.size())) == 0
                       ? RoadReadInf(road, inf)
                       : -1;
    InfoDelete(inf);
    for (int i = 0; why != nullptr && i < road->nMsg; i++)
        if (road->Msg[i].Type == ROAD_MSG_ERROR || road->Msg[i].Type == ROAD_MSG_WARNING)
            *why += std::string(road->Msg[i].Text) + "\n";
    if (rc != 0) {
        RoadDelete(road);
        return nullptr;
    }
    return road;
}

// The example road with objects read in named-value form, two lane widths of its crossing
// named "w".
tRoadInst *readNamedRingObjects()
{
    std::string text = fileText(RingObjects);
    const std::string plain = "Junction.0.Link.0.LaneSection.0.LaneR.1 = 1 3.25 3.25 0 0 0 0";
    const size_t at = text.find(plain);
    if (at == std::string::npos) return nullptr;
    text.replace(at, plain.size(),
                 "Junction.0.Link.0.LaneSection.0.LaneR.1 = 1 $w=3.25 $w=3.25 0 0 0 0");
    return readNamed(text);
}

} // namespace

// The copy of a road read with named values writes the very file its source writes: every
// object, value, name and tag, key by key.
TEST(RoadCopy, WritesTheFileItsSourceWrites)
{
    tRoadInst *src = readNamedRingObjects(), *dst = nullptr;
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(RoadCpyRoad(src, &dst), 0) << messages(src);
    const std::string a = testing::TempDir() + "copy_src.rd5",
                      b = testing::TempDir() + "copy_dst.rd5";
    ASSERT_EQ(RoadWriteFile(src, a.c_str(), nullptr), 0) << messages(src);
    ASSERT_EQ(RoadWriteFile(dst, b.c_str(), nullptr), 0) << messages(dst);
    const std::string ta = fileText(a), tb = fileText(b);
    EXPECT_NE(ta.find("$w=3.25 $w=3.25"), std::string::npos);
    EXPECT_GT(ta.size(), 15000u);
    EXPECT_EQ(ta, tb);
    std::remove(a.c_str());
    std::remove(b.c_str());
    RoadDelete(dst);
    RoadDelete(src);
}

namespace {

// Objects of every kind on the example road's far straight (link 120, line 121): markers of
// each type, sensor and roadside objects of every kind (road markings after the four lines the
// road carries there) with a mount, its sign and its light,
// bumps of each kind, materials, the link's visualisation and an OpenCRG surface, terrain, a
// background image, a second traffic-light controller, a right-of-way controller and a note;
// some values named.
const char *const EveryKind[] = {
    "RL.121.Marker.2.Type = DrvSpeed",
    "RL.121.Marker.2.Param = 20 0 1 $vmax=50 kmh",
    "RL.121.Marker.2.Tag = limit",
    "RL.121.Marker.2.Options = lane=1 mode=fast",
    "RL.121.Marker.3.Type = DrvStop",
    "RL.121.Marker.3.ID = 2700",
    "RL.121.Marker.3.Param = 150 0 1 2800 2 0.5",
    "RL.121.Marker.4.Type = DrvPylon",
    "RL.121.Marker.4.Param = 60 0 2.5 100 1 0.3",
    "RL.121.Marker.5.Type = EnvWind",
    "RL.121.Marker.5.Param = 80 0 1 10 90 ms",
    "RL.121.Marker.6.Type = DrivManCmd",
    "RL.121.Marker.6.Param = 100 0 1 \"Log Lap started\"",
    "RL.121.Marker.7.Type = DrivManJump",
    "RL.121.Marker.7.Param = 110 0 -1 Lap2",
    "RL.121.RoadBridge.0 = 20 0 40 0 0.5 1 2 10 -10 Standard",
    "RL.121.RoadBridge.0.ID = 2600",
    "RL.121.RoadBridge.0.Tag = overpass",
    "RL.121.RoadBridge.0.Material.0 = $tex=deck.png 1 0 1 2 0 1 2.5 $vs=3 0.25 0.5 90",
    "RL.121.RoadTunnel.0 = 120 0 150 0 0.25 0.5 0.5 0 0 $tt=Type1",
    "RL.121.GuidePost.0 = 10 0 90 0 $side=4.5 100 -3",
    "RL.121.GuidePost.0.Options = reflector",
    "RL.121.GeoObject.0 = 30 0 60 0 -8 100 10 0 0 0 0 1 1 2 0 house.obj",
    "RL.121.RoadPainting.0 = 70 0 1.5 100 4 2 90",
    "RL.121.SignPlate.0 = 80 0 -6 100 1 2 45 0.1 0.2",
    "RL.121.SignPlate.0.Options = billboard",
    "RL.121.RoadSurface.0 = 100 0 110 0 0 100 3 4 0 1 0",
    "RL.121.TreeStrip.0 = 0 0 150 0 -15 100 8 20 1 1 0.2 0.2",
    "RL.121.TreeStrip.0.Options = Oak",
    "RL.121.RoadMarking.4 = 0 2 0 3 0 100 0.12 0 1 0 0 0 0 1 0 0",
    "RL.121.RoadMarking.5 = 50 0 60 0 1.75 100 0.15 0 2 1 0 0 0 1 0 0",
    "RL.121.RoadMarking.5.PointList:",
    "\t0 0",
    "\t10 0.5",
    "RL.121.TrafficBarrier.0 = 0 0 100 0 -5 100 0.3 0.8 1 2 4 1 0 0 0 0 0",
    "RL.121.TrafficBarrier.0.Material.0 = rail.png 0 0 1 1 0 0 2 2 0 0 0",
    "RL.121.TrafficBarrier.0.Material.1 = post.png 0 0 1 1 0 0 2 2 0 0 0",
    "RL.121.TrafficBarrier.0.PointList:",
    "\t0 0",
    "\t50 -1",
    "\t100 0",
    "RL.121.Mount.0 = 140 0 -5 100 2 1 0 0 90 3.5 0",
    "RL.121.Mount.0.ID = 2620",
    "RL.121.Mount.0.Tag = pole",
    ("RL.121.Mount.0.0 = 0 2.5 0 0 0 0 0 100 1 50 274 \"\" \"50 km\" 0.6 0.6 0 1020 \"\" \"\" 0.6 "
     "0.3 0 - x y 3 4 0"),
    "RL.121.Mount.0.0.ID = 2621",
    "RL.121.Mount.0.0.Size = 0.9 0.7",
    "RL.121.Mount.0.1 = 1 -1 3 0 0 0 0 0 100 1 0",
    "RL.121.Mount.0.1.ID = 2622",
    "RL.121.Bump.0.Type = Beam",
    "RL.121.Bump.0.ID = 2640",
    "RL.121.Bump.0.Param = 100 0 -1 100 0 0 0 $bh=0.1 1 0.5 1 3",
    "RL.121.Bump.0.Tag = speed bump",
    "RL.121.Bump.1.Type = Cone",
    "RL.121.Bump.1.Param = 40 0 2 100 1 0 30 0.2 1.5 1.2 0.5 0.4",
    "RL.121.Bump.2.Type = Friction",
    "RL.121.Bump.2.Param = 20 0 30 0 0 100 0 0.3 10 4",
    "RL.121.Bump.3.Type = LatProfile",
    "RL.121.Bump.3.Param = 10 0 60 0 0 -1 0 2 0 3 1 0",
    "RL.121.Bump.3.Profile:",
    "\t0.5 0.1",
    "\t0.5 0.2",
    "RL.121.Bump.4.Type = Wave",
    "RL.121.Bump.4.Param = 130 0 140 0 0 100 0.6 0 0.05 4 2 0 0 0 0",
    "RL.121.Bump.5.Type = RaisedProfile",
    "RL.121.Bump.5.Param = 150 0 165 0 0 1 0 0 0 0 0.3 1 0.2 2",
    "RL.121.Bump.5.Width.Param = 0",
    "RL.121.Bump.5.Width.Points:",
    "\t-1 -1 0 0 0.2 -999999 0 0 1",
    "\t-1 -1 0 1 0.2 -999999 0 0 1",
    "RL.121.Bump.5.InnerHeight.Param = 0",
    "RL.121.Bump.5.InnerHeight.Points:",
    "\t-1 -1 0 0 0.2 -999999 0 0 1",
    "\t-1 -1 0 1 0.2 -999999 0 0 1",
    "RL.121.Bump.5.OuterHeight.Param = 0",
    "RL.121.Bump.5.OuterHeight.Points:",
    "\t-1 -1 0 0 0.2 -999999 0 0 1",
    "\t-1 -1 0 1 0.2 -999999 0 0 1",
    "RL.121.Bump.6.Type = OpenCRG",
    "RL.121.Bump.6.File = CRG/RingObjects_Patch.crg",
    "RL.121.Bump.6.Param = 70 0 0 100 0 3 0 0 6 8 0 0 1 0",
    "RL.121.Bump.7.Type = Mesh",
    "RL.121.Bump.7.Param = 160 0 1.5 100 0 0.8 30 2 3",
    "RL.121.Bump.7.DeltaU = 0 1 $du=2",
    "RL.121.Bump.7.DeltaV = 0 0.5 0.5 0.5",
    "RL.121.Bump.7.Elevation:",
    "\t0.01 0.02",
    "\t0.03 $h=0.04",
    "\t0.05 0.06",
    "Link.2.Material.0 = $asph=asphalt.png 1 0 1 2 0 1 2.5 3 0.25 0.5 90",
    "Link.2.LaneSection.0.LaneR.0.Material.0 = 0.5,0.25,1 0 1 0 0 2 0 1 1 0 0 0",
    "Terrain.Material.0 = \"\\\"grass field.jpg\\\" 0 0 1 1 0 0 10 10 0 0 45\"",
    "Terrain.Param = 2.5 20 30 7.25 0.5 16",
    "Visualization.SamplingParams = 0.3 1 0.01",
    "Visualization.RoadTexture = $rt=road.png",
    "Link.2.Visualization.SamplingParams = 0.4 - 0.05",
    "Link.2.OpenCRG.0.ID = 2900",
    "Link.2.OpenCRG.0.File = CRG/RingObjects_Patch.crg",
    "Link.2.OpenCRG.0.Param = 10 0 0.5 100 0 0 -1 -1 3 0 1 0 1 0.25 2 1 1 0 0 0 0 0 0",
    "BgImage.0.ID = 2500",
    "BgImage.0 = 10 -20 5 0 0 30 0.05 1.5 2",
    "BgImage.0.FName = map.png",
    "Control.TrfLight.1 = 2800 Main \"T > 4\" 2 10 $amber=3 20 0 1.5",
    "Control.RightOfWay.0 = 2850 120 \"Main road\"",
    "Control.RightOfWay.0.Stop.0 = 2700",
    "Control.RightOfWay.0.Stop.0.Path.0 = 153",
    "Note.0.ID = 3900 120",
    "Note.0 = 3 Check the lane widths  here",
};

// The example road with objects and the objects of every kind above, read in named-value form.
tRoadInst *readEveryKind(std::string *why)
{
    std::string text = fileText(RingObjects);
    const std::string most = "MaxUsedObjId = 627";
    const size_t at = text.find(most);
    if (at == std::string::npos) return nullptr;
    text.replace(at, most.size(), "MaxUsedObjId = 4000");
    for (const char *k : EveryKind) text += std::string(k) + "\n";
    return readNamed(text, why);
}

} // namespace

// A road with objects of every kind copies exactly: the same objects, the same file written,
// the same surface with its bumps.
TEST(RoadCopy, EveryKind)
{
    std::string why;
    tRoadInst *src = readEveryKind(&why), *dst = nullptr;
    ASSERT_NE(src, nullptr) << why;
    EXPECT_EQ(why, "");
    for (int id : {2600, 2620, 2621, 2622, 2640, 2700, 2800, 2850, 2900, 2500, 3900})
        EXPECT_GE(RoadGetObjectType(src, id), 0) << id;
    ASSERT_EQ(RoadCpyRoad(src, &dst), 0) << messages(src);
    EXPECT_EQ(differences(src, dst), "");
    const std::string a = testing::TempDir() + "every_src.rd5",
                      b = testing::TempDir() + "every_dst.rd5";
    ASSERT_EQ(RoadWriteFile(src, a.c_str(), nullptr), 0) << messages(src);
    ASSERT_EQ(RoadWriteFile(dst, b.c_str(), nullptr), 0) << messages(dst);
    const std::string ta = fileText(a), tb = fileText(b);
    EXPECT_NE(ta.find("$amber=3"), std::string::npos);
    EXPECT_EQ(ta, tb);
    std::remove(a.c_str());
    std::remove(b.c_str());
    int onRoad = 0;
    EXPECT_EQ(
        surfaceDifferences(sampleSurface(src, 1.5, true), sampleSurface(dst, 1.5, true), &onRoad),
        0);
    RoadDelete(dst);
    RoadDelete(src);
}

// The same road imported into an empty one comes in whole and checked, with its group of
// top-level objects; exported again from that group it has every object but the group.
TEST(RoadCopy, EveryKindImportsAndExportsWhole)
{
    std::string why;
    tRoadInst *src = readEveryKind(&why), *road = RoadNew(), *back = nullptr;
    ASSERT_NE(src, nullptr) << why;
    RoadSetPathMode(road, RoadGetPathMode(src));
    int group = -1;
    ASSERT_EQ(RoadImportRoad(road, src, &group), 0) << messages(road);
    EXPECT_EQ(RoadGetObjectCount(road), RoadGetObjectCount(src));
    int *members = nullptr;
    const int n = RoadObjGroupGetAllElements(road, group, &members);
    free(members);
    EXPECT_EQ(n, 7 + 5 + 1); // links, junctions, the background image
    ASSERT_EQ(RoadExportRoad(road, group, &back), 0) << messages(road);
    // The controller "Main" holds no light and no stop (its stop marker went to the
    // right-of-way controller): an export leaves it out, and only it.
    tRoadCtrlTrfLight *lights = nullptr;
    tRoadCtrlDrvStops stops{};
    EXPECT_EQ(RoadCtrlGetTrfLights(road, 2800, &lights), 0);
    RoadCtrlGetDrvStop(road, 2800, &stops);
    EXPECT_EQ(stops.n, 0);
    free(lights), free(stops.ids);
    // Nor are the chains exported: the ring's four lines, each one chain from the crossing
    // round to it.
    EXPECT_EQ(src->CTLSlots.n, 4);
    EXPECT_EQ(back->CTLSlots.n, 0);
    EXPECT_EQ(RoadGetObjectCount(back), RoadGetObjectCount(src) - 1 - src->CTLSlots.n);
    EXPECT_EQ(RoadGetObjectType(back, 2800), -1);
    EXPECT_EQ(back->RoWCtrlSlots.n, 1);
    EXPECT_EQ(back->TrfLightCtrlSlots.n, 1);
    EXPECT_EQ(back->RouteSlots.n, 2);
    int onRoad = 0;
    EXPECT_EQ(
        surfaceDifferences(sampleSurface(src, 2, true), sampleSurface(back, 2, true), &onRoad), 0);
    RoadDelete(back);
    RoadDelete(road);
    RoadDelete(src);
}

namespace {

// A full circle of radius 50 m with one lane on the right, its lane path and a user path round
// to the start, the route "Loop" over both; beside it a custom path, a 40 m straight along
// y = -30 whose width grows from 1 to 3 m on the left and stays 0.5 m on the right.
class RoadCopyPathsTest : public RoadRouteNetTest {
  protected:
    int lk = -1, up = -1, loop = -1, cp = -1;
    void build()
    {
        tRoadLink rec{{0, 0, 0}, {0, 0, 0}, 0, 0, 1.0, ROAD_SPEED_COUNTRY};
        lk = RoadAddLink(road, &rec);
        tRoadSegment seg = segmentOf(RST_TurnLeft, 50, 360);
        ASSERT_GE(RoadAddSegment(road, lk, &seg, -1), 0) << lastMsg();
        const int ls = section(lk, 0, {}, {3.5});
        ASSERT_EQ(update(), 0) << lastMsg();
        tRoadUserPath u{1, -1, -1, -1, -1, 1};
        up = RoadAddUserPath(road, lk, &u);
        tRoadPathSTNode a{10, -1.75, 0, RLR_Node0, lk}, b{0, -1.75, 0, RLR_Node1, lk};
        ASSERT_GE(RoadAddPathSTNode(road, up, &a), 0) << lastMsg();
        ASSERT_GE(RoadAddPathSTNode(road, up, &b), 0) << lastMsg();
        ASSERT_EQ(RoadSetObjectTag(road, up, "round"), 0);
        ASSERT_EQ(update(), 0) << lastMsg();
        loop = route({lanePathOfLS(ls, 1), up}, "Loop");
        ASSERT_NO_FATAL_FAILURE(addCustomPath(&cp));
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

} // namespace

// User paths with their nodes and custom paths with their curves and width profiles come
// across: the route is the lane path's first 10 m and the user path on round the circle, the
// custom path 40 m long and 2 m wide on the left halfway, and the copy writes its source's file.
TEST_F(RoadCopyPathsTest, UserAndCustomPaths)
{
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_EQ(RoadBuilderFinish(road), 0) << lastMsg();
    tRoadInst *dst = nullptr;
    ASSERT_EQ(RoadCpyRoad(road, &dst), 0) << lastMsg();
    EXPECT_EQ(differences(road, dst), "");
    EXPECT_STREQ(RoadGetObjectTag(dst, up), "round");
    EXPECT_NEAR(RoadRouteObjGetLength(dst, loop), 2 * M_PI * 50, 1e-6);
    EXPECT_NEAR(RoadCustomPathGetLength(dst, cp), 40, 1e-9);
    double w[2];
    ASSERT_EQ(RoadCustomPathGetWidth(dst, cp, 20, w), 0);
    EXPECT_NEAR(w[0], 2, 1e-9);
    EXPECT_NEAR(w[1], 0.5, 1e-9);
    int rc = 0;
    EXPECT_EQ(writeText(dst, &rc), writeText(road, &rc));
    EXPECT_EQ(rc, 0);
    RoadDelete(dst);
}

// A copy that cannot be made exact (here every lane section refuses to be read) is abandoned:
// no road comes back, the source says why, and it is left as it was, without copy ids.
TEST_F(RoadCopyTest, FailedCopyLeavesNoTrace)
{
    const tRoadKind saved = *roadKindGet(ROAD_OT_LANESECTION);
    tRoadKind refusing = saved;
    refusing.Get = [](tRoadInst *, int, void *, void *) { return -1; };
    roadKindRegister(ROAD_OT_LANESECTION, &refusing);
    const unsigned mode = src->Mode;
    tRoadInst *out = src; // to be set to none by the copy
    const int rc = RoadCpyRoad(src, &out);
    roadKindRegister(ROAD_OT_LANESECTION, &saved);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(messages(src).find("Copying road instance failed - no exact copy"),
              std::string::npos);
    EXPECT_EQ(src->Mode, mode);
    for (int id = 0; id <= src->Obj.MaxUsedId; id++)
        ASSERT_EQ(roadObjectGetCpyId(src, id), -1) << id;
    // With the kind back the same road copies.
    ASSERT_EQ(RoadCpyRoad(src, &dst), 0) << messages(src);
}

// Every example road copies to a road that writes the same file.
TEST(RoadCopy, ExampleRoadsWriteTheSameFile)
{
    const char *dirs[] = {VTX_SOURCE_DIR "/examples/Project/Data/Road", nullptr};
    RoadSetDataDirectories(dirs);
    for (const char *name : {"Ring", "RingObjects", "Straight"}) {
        const std::string file = std::string(VTX_SOURCE_DIR "/examples/Project/Data/Road/") + name;
        tRoadInst *src = RoadNew(), *dst = nullptr;
        ASSERT_EQ(RoadReadInfoFile(src, file.c_str()), 0) << name << messages(src);
        ASSERT_EQ(RoadCpyRoad(src, &dst), 0) << name << messages(src);
        int rc = 0;
        EXPECT_EQ(writeText(dst, &rc), writeText(src, &rc)) << name;
        EXPECT_EQ(rc, 0) << name;
        RoadDelete(dst);
        RoadDelete(src);
    }
}

// A right-of-way controller goes with the link it belongs to, with its stop and the path that
// gives way there; a traffic-light controller only with a light or stop that went.
TEST(RoadCopy, ControllersFollowTheirObjectsOnExport)
{
    std::string why;
    tRoadInst *src = readEveryKind(&why), *with = nullptr, *without = nullptr;
    ASSERT_NE(src, nullptr) << why;
    auto group = [&](int link) {
        const tRoadObjGroup g{ROAD_OBJGROUP_ROOT, const_cast<char *>("part"), 0, 0, 0};
        const int id = RoadAddObjGroup(src, &g);
        EXPECT_EQ(RoadObjGroupAddElement(src, id, link), 0);
        return id;
    };
    ASSERT_EQ(RoadExportRoad(src, group(120), &with), 0) << messages(src);
    ASSERT_EQ(RoadExportRoad(src, group(0), &without), 0) << messages(src);
    const tRoadCtrlRoWStop *stops = nullptr;
    ASSERT_EQ(RoadCtrlRoWGetStopList(with, 2850, &stops), 1);
    EXPECT_EQ(stops[0].stopObjId, 2700);
    ASSERT_EQ(stops[0].nGiveWay, 1);
    EXPECT_EQ(stops[0].giveWay[0].pathObjId, 153);
    EXPECT_EQ(RoadGetObjectType(without, 2850), -1);
    // The ring's light stands on the second link: its controller goes with neither, but with
    // that link.
    EXPECT_EQ(RoadGetObjectType(with, 607), -1);
    EXPECT_EQ(RoadGetObjectType(without, 607), -1);
    tRoadInst *second = nullptr;
    ASSERT_EQ(RoadExportRoad(src, group(60), &second), 0) << messages(src);
    EXPECT_EQ(RoadGetObjectType(second, 607), ROAD_OT_CTRL_TRFLIGHT);
    EXPECT_EQ(RoadGetTrfLightCtrl(second, 608), 607);
    RoadDelete(second);
    RoadDelete(without);
    RoadDelete(with);
    RoadDelete(src);
}
