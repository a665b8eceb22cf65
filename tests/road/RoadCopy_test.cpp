// Road copy: the example road with roadside objects, controllers, routes and a projection is
// copied object by object; the copy holds every object under its id with the same type and
// dependencies, answers every surface query as the original does, and lives on its own.
#include "road/RoadCopy.h"

#include "road/core/Road.h"
#include "road/core/RoadGCS.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "infofile/Info.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadCTL.h"
#include "road/objects/RoadNote.h"
#include "road/objects/RoadSensorObject.h"
#include "road/objects/RoadSensorObject_Internal.h"
#include "road/objects/RoadTrack.h"
#include "road/objects/RoadObjGroup.h"
#include "tests/road/RoadExampleCrossing.h"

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
            snprintf(line, sizeof line, "id %d: type %d/%d on %d/%d by %d/%d\n", id, x ? x->Type : -1,
                     y ? y->Type : -1, x ? x->DependsOn.nUsed : -1, y ? y->DependsOn.nUsed : -1,
                     x ? x->Dependents.nUsed : -1, y ? y->Dependents.nUsed : -1);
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
std::vector<tSample> sampleSurface(tRoadInst *road, double step)
{
    std::vector<tSample> out;
    tRoadEvalHdl h = RoadNewRoadEval(road, 0, ROAD_EVAL_NORMAL, "copy test");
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
    EXPECT_EQ(RoadGetObjectCount(dst), 544);
    EXPECT_EQ(dst->Obj.MaxUsedId, src->Obj.MaxUsedId);
    EXPECT_EQ(src->Mode, mode);
    for (int id = 0; id <= src->Obj.MaxUsedId; id++) ASSERT_EQ(roadObjectGetCpyId(src, id), -1) << id;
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
    EXPECT_NE(messages(src).find("Failed to copy road instance - received NULL pointer for copy handle"),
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
    int *members = nullptr;
    ASSERT_EQ(RoadObjGroupGetAllElements(dst, group, &members), 2);
    EXPECT_EQ(members[0], a);
    EXPECT_EQ(members[1], b);
    free(members);
    int onRoadSamples = 0;
    EXPECT_EQ(surfaceDifferences(sampleSurface(src, 1.5), sampleSurface(dst, 1.5), &onRoadSamples), 0);
    RoadDelete(dst);
    RoadDelete(src);
}

// A centre marking over the end of the ring's last link, across the crossing and over the
// start of the first link is one chain; the copy has the same chain of the same markings.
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

// The example road with objects read in named-value form, two lane widths of its crossing
// named "w".
tRoadInst *readNamedRingObjects()
{
    std::string text = fileText(RingObjects);
    const std::string plain = "Junction.0.Link.0.LaneSection.0.LaneR.1 = 1 3.25 3.25 0 0 0 0";
    const size_t at = text.find(plain);
    if (at == std::string::npos) return nullptr;
    text.replace(at, plain.size(), "Junction.0.Link.0.LaneSection.0.LaneR.1 = 1 $w=3.25 $w=3.25 0 0 0 0");
    const char *dirs[] = {VTX_SOURCE_DIR "/examples/Project/Data/Road", nullptr};
    RoadSetDataDirectories(dirs);
    tRoadInst *road = RoadNew();
    RoadSetMode(road, 1);
    RoadInitSCE(road);
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    const int rc = InfoReadMem(&errors, inf, text.c_str(), int(text.size())) == 0 ? RoadReadInf(road, inf) : -1;
    InfoDelete(inf);
    if (rc != 0) {
        RoadDelete(road);
        return nullptr;
    }
    return road;
}

} // namespace

// The copy of a road read with named values writes the very file its source writes: every
// object, value, name and tag, key by key.
TEST(RoadCopy, WritesTheFileItsSourceWrites)
{
    tRoadInst *src = readNamedRingObjects(), *dst = nullptr;
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(RoadCpyRoad(src, &dst), 0) << messages(src);
    const std::string a = testing::TempDir() + "copy_src.rd5", b = testing::TempDir() + "copy_dst.rd5";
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
