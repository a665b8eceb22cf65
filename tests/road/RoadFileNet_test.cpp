// Road files of the library's own kinds: a network of links with clothoids, lanes, lateral
// offsets and height profiles, a Standard crossing and a connector path, written, read back
// and written again (the same objects, ids, names and query results, and the same bytes); named
// values through read, write and read; and the broken entries of each section, each reported
// by its key while the reading goes on.
#include "infofile/Info.h"
#include "road/network/RoadConPath.h"
#include "road/file/RoadFile.h"
#include "road/core/RoadKind.h"
#include "road/network/RoadLanePath.h"
#include "road/network/RoadLateralOffset.h"
#include "road/network/RoadPath.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/RoadGridNetwork_TestUtil.h"
#include "tests/common/RoadStraightLinks_TestUtil.h"
#include "tests/road/RoadFileText.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <map>
#include <string>
#include <vector>

namespace {

const char Header[] = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n";

std::vector<std::string> messages(tRoadInst *r)
{
    return messageList(r);
}
bool hasMessage(tRoadInst *r, const std::string &part)
{
    for (const std::string &m : messages(r))
        if (m.find(part) != std::string::npos) return true;
    return false;
}
std::string diffLines(const std::string &a, const std::string &b)
{
    std::vector<std::string> la, lb;
    for (auto [s, v] : {std::pair{&a, &la}, std::pair{&b, &lb}}) {
        size_t p = 0;
        for (size_t q; (q = s->find('\n', p)) != std::string::npos; p = q + 1)
            v->push_back(s->substr(p, q - p));
    }
    std::string out;
    for (size_t i = 0; i < std::max(la.size(), lb.size()) && out.size() < 3000; i++) {
        const std::string x = i < la.size() ? la[i] : "", y = i < lb.size() ? lb[i] : "";
        if (x != y) out += "- " + x + "\n+ " + y + "\n";
    }
    return out;
}

std::string diffObjects(const std::map<int, int> &a, const std::map<int, int> &b)
{
    std::string out;
    for (auto [id, t] : a)
        if (!b.count(id) || b.at(id) != t)
            out += "- " + std::to_string(id) + ":" + std::to_string(t) +
                   (b.count(id) ? " now " + std::to_string(b.at(id)) : "") + "\n";
    for (auto [id, t] : b)
        if (!a.count(id)) out += "+ " + std::to_string(id) + ":" + std::to_string(t) + "\n";
    return out;
}

// A network of the kinds the file carries: four links ending at a Standard crossing, one of
// them with two lane sections, three lanes, a lateral offset and a lane change; a fifth link
// off the crossing's east arm made of a straight, clothoids and an arc, with elevation, slope
// and camber nodes.
class RoadFileNetTest : public RoadJuncTest {
  protected:
    int j = -1, W = -1, E = -1, S = -1, N = -1, C = -1, con = -1;
    void build()
    {
        W = link(-60, 0, -10, 0, {3.5, 3.5}, {3.5});
        E = link(10, 0, 60, 0);
        S = link(0, -60, 0, -10);
        N = link(0, 10, 0, 60);
        tRoadLaneSection ls{30};
        const int ls2 = RoadAddLaneSection(road, W, &ls);
        for (int side = 0; side < 2; side++) {
            tRoadLane l{3.5, 3.0, RNI_Linear, 0, {1, 2, 3}, 0, nullptr};
            ASSERT_GE(RoadAddLane(road, ls2, side, &l, -1), 0);
        }
        tRoadLateralOffset off{};
        const int offId = RoadAddLateralOffset(road, W, &off);
        ASSERT_GE(offId, 0) << lastMsg();
        tRoadNode1D n0 = lin(5, 0.0), n1 = lin(25, 0.5);
        ASSERT_GE(RoadAddNode1D(road, offId, &n0), 0) << lastMsg();
        ASSERT_GE(RoadAddNode1D(road, offId, &n1), 0) << lastMsg();
        setProfile(W, ROAD_OT_ELEVATION, {lin(0, 1.0), lin(0, 2.0, RLR_Node1)});
        setProfile(E, ROAD_OT_SLOPE, {lin(0, 0.02), lin(0, -0.01, RLR_Node1)});
        j = junction(RJT_Simple, 0, 0);
        const int aW = arm(j), aE = arm(j), aS = arm(j), aN = arm(j);
        connect(aW, W, 1);
        connect(aE, E, 0);
        connect(aS, S, 1);
        connect(aN, N, 0);
        ASSERT_EQ(RoadJunctionArmSetBoundary(road, aS, 0, 0, 0.5, 15), 0);
        // A link of curves from the end of E.
        tRoadLink rec{{60, 0, 0}, {0, 0, 0}, 0, 0, 0.8, ROAD_SPEED_MOTORWAY};
        C = RoadAddLink(road, &rec);
        ASSERT_GE(C, 0);
        for (tRoadSegment s :
             {segmentOf(RST_Straight, 40), segmentOf(RST_ClothLeft, 1000, 100, 10),
              segmentOf(RST_TurnLeft, 100, 30), segmentOf(RST_ClothRight, 100, 1000, 10)})
            ASSERT_GE(RoadAddSegment(road, C, &s, -1), 0) << lastMsg();
        section(C, 0, {3.5}, {3.5, 3.0});
        setProfile(C, ROAD_OT_ELEVATION, {lin(0, 0.0), lin(60, 2.0), lin(0, 4.0, RLR_Node1)});
        setProfile(C, ROAD_OT_CAMBER, {lin(0, 0.0), lin(0, 0.03, RLR_Node1)});
        ASSERT_EQ(RoadSetObjectTag(road, C, "curves"), 0);
        // Each side ends in a roadside lane, as the reader completes every side it reads.
        for (int l : {W, E, S, N, C})
            for (const tRoadLaneSectionPriv *p = roadLinkOf(road, l)->lt->first; p; p = p->next)
                for (int side = 0; side < 2; side++)
                    roadLaneSectionEnsureOuterLaneIsRoadSide(road, p->objId, side);
        ASSERT_EQ(update(), 0) << lastMsg();
        // A lane change on W from the inner left lane to the outer one.
        const tRoadLaneSectionPriv *first = roadLinkOf(road, W)->lt->first;
        const int p0 = first->lanes[0][0]->lanePathId, p1 = first->lanes[0][1]->lanePathId;
        tRoadConPath cp{5, 25, 1, -1, -1, -1, -1, 0, 0, p0, p1, 0};
        con = RoadAddConPath(road, W, &cp);
        ASSERT_GE(con, 0) << lastMsg();
        ASSERT_EQ(update(), 0) << lastMsg();
    }
};

TEST_F(RoadFileNetTest, ANetworkReadsBackToTheSameObjectsQueriesAndBytes)
{
    build();
    tRoadRoundTrip trip;
    ASSERT_NO_FATAL_FAILURE(trip.Run(road));
    const std::string &a = trip.A, &b = trip.B;
    tRoadInst *r2 = trip.R2, *r3 = trip.R3;
    int rc = 0;
    const std::string c = writeText(r3, &rc);
    // The same surface, lanes and paths on every link of the three roads.
    for (tRoadInst *r : {r2, r3})
        for (int l : {W, E, S, N, C}) {
            const tRoadLinkRec *a0 = roadLinkOf(road, l), *a1 = roadLinkOf(r, l);
            ASSERT_NE(a1, nullptr) << l;
            for (double f : {0.0, 0.3, 0.7, 1.0})
                for (double t : {-4.0, 0.0, 2.5, 6.0}) {
                    const double len = a0->lt->refLine->length;
                    double z0 = NAN, z1 = NAN, p0[2], p1[2];
                    ASSERT_EQ(roadLinkCalcZ(a0, f * len, t, &z0, nullptr, nullptr), 0);
                    ASSERT_EQ(roadLinkCalcZ(a1, f * len, t, &z1, nullptr, nullptr), 0);
                    ASSERT_EQ(roadLinkCalcXY(a0, f * len, t, p0, nullptr), 0);
                    ASSERT_EQ(roadLinkCalcXY(a1, f * len, t, p1, nullptr), 0);
                    EXPECT_NEAR(z1, z0, 1e-9) << l << " " << f << " " << t;
                    EXPECT_NEAR(p1[0], p0[0], 1e-9);
                    EXPECT_NEAR(p1[1], p0[1], 1e-9);
                }
            EXPECT_EQ(a1->lt->nLS, a0->lt->nLS);
            EXPECT_EQ(a1->lt->first->nLanes[0], a0->lt->first->nLanes[0]);
            EXPECT_EQ(a1->lt->first->nLanes[1], a0->lt->first->nLanes[1]);
        }
    // By hand: W rises linearly from 1 to 2 m over its 50 m.
    double z = NAN;
    ASSERT_EQ(roadLinkCalcZ(roadLinkOf(r3, W), 25, 0, &z, nullptr, nullptr), 0);
    EXPECT_NEAR(z, 1.5, 1e-9);
    tRoadConPath cp{};
    ASSERT_EQ(RoadGetConPath(r3, con, &cp), 0);
    EXPECT_EQ(cp.sStart, 5);
    EXPECT_EQ(cp.sEnd, 25);
    EXPECT_EQ(RoadGetObjectType(r3, cp.startPathObjId), ROAD_OT_LANEPATH);
    EXPECT_STREQ(RoadGetObjectTag(r3, C), "curves");
    tRoadLink lr{};
    ASSERT_EQ(RoadGetLink(r3, C, &lr), 0);
    EXPECT_EQ(lr.friction, 0.8);
    EXPECT_EQ(lr.speedType, ROAD_SPEED_MOTORWAY);
    double value = 0, angle = 0;
    int *ids = nullptr;
    ASSERT_EQ(RoadGetJunctionArmObjIds(r3, j, &ids), 4);
    int withBoundary = 0;
    for (int k = 0; k < 4; k++) {
        RoadJunctionArmGetBoundary(r3, ids[k], 0, 0, &value, &angle);
        withBoundary += value == 0.5 && std::fabs(angle - 15) < 1e-9;
    }
    free(ids);
    EXPECT_EQ(withBoundary, 1);
    const double centre[2] = {0, 0};
    EXPECT_NEAR(
        juncZ(j, centre),
        [&] {
            double zz = NAN;
            roadJunctionCalcZ(r3, roadJunctionOf(r3, j), centre, &zz, nullptr);
            return zz;
        }(),
        1e-9);
    EXPECT_EQ(b, c) << diffLines(b, c);
    EXPECT_EQ(a, b) << diffLines(a, b);
    EXPECT_EQ(objects(r2), objects(r3)) << diffObjects(objects(r2), objects(r3));
}

// The number of objects of each type, and of each type under each type of parent.
std::map<std::pair<int, int>, int> objectCounts(tRoadInst *r)
{
    std::map<std::pair<int, int>, int> m;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&r->Obj, &id)); id++)
        m[{e->Type, e->Parent ? e->Parent->Type : -1}]++;
    return m;
}

// The road file benchmark's grid of Standard crossings, made smaller (6 rows of 25 crossings,
// 400 links) and with the links of the row beside it on a slope: its file read and written again
// gives the same bytes, before and after the builder's finish, the same objects (those that the
// file does not name, a link's empty height profiles, get ids of their own), and the same answers
// of point queries as the road that was built, on the lanes, on crossings and beside the road. The
// reader gives what the file lacks ids above the file's and queues them for the update before the
// file's later objects, of lower ids.
TEST(RoadFileGrid, ReadsBackToTheSameObjectsQueriesAndBytes)
{
    tRoadInst *built = RoadGridNetwork::build(6, 400, true);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(RoadBuilderFinish(built), 0) << allMessages(built); // as the reader leaves a road
    const std::string a = RoadGridNetwork::fileText(built);
    ASSERT_FALSE(a.empty()) << allMessages(built);
    tRoadInst *read = RoadGridNetwork::read(a);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(RoadGetLinkCount(read), 400);
    EXPECT_EQ(RoadGetJunctionCount(read), 150);
    const std::string b = RoadGridNetwork::fileText(read);
    EXPECT_TRUE(a == b) << diffLines(a, b);
    EXPECT_TRUE(objectCounts(read) == objectCounts(built));
    // Finished once more, both write the same again.
    RoadSetInvalid(read);
    RoadSetInvalid(built);
    ASSERT_EQ(RoadBuilderFinish(read), 0) << allMessages(read);
    ASSERT_EQ(RoadBuilderFinish(built), 0) << allMessages(built);
    const std::string af = RoadGridNetwork::fileText(built), bf = RoadGridNetwork::fileText(read);
    EXPECT_TRUE(af == bf) << diffLines(af, bf);

    // Hand values on the straight links (lanes of 3.5 m, the line at the lanes' border): the
    // link east from crossing (0, 0) starts at x = 10, the one north from it at y = 10, flat; the
    // links of the row beside the grid start at x = 100 k, z = s / 40 + 0.02 t.
    const struct {
        double x, y;
        int rc;      // 0 found, -120 not on the road
        double s, t; // on a link
        int onJunction;
        double z;
    } cases[] = {
        {50, 1.75, 0, 40, 1.75, 0, 0},
        {50, -1.75, 0, 40, -1.75, 0, 0},
        {1.75, 50, 0, 40, -1.75, 0, 0},
        {-1.75, 230, 0, 20, 1.75, 0, 0},
        {1240, -500.5, 0, 40, -0.5, 0, 0.99},
        {1210, -498, 0, 10, 2, 0, 0.29},
        {100, 100, 0, 0, 0, 1, 0},
        {2400, 301, 0, 0, 0, 1, 0},
        {50, 50, -120, 0, 0, 0, 0},
        {50, -400, -120, 0, 0, 0, 0},
    };
    tRoadEvalHdl hb = RoadNewRoadEval(built, 1, 0x800, nullptr),
                 hr = RoadNewRoadEval(read, 1, 0x800, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << " " << c.y);
        const tRoadGeoEvalIn in{c.x, c.y, 0, 1, 0};
        tRoadGeoEvalExtRes rb, rr;
        std::memset(&rb, 0, sizeof rb), std::memset(&rr, 0, sizeof rr);
        ASSERT_EQ(RoadGeoEvalExt(hb, nullptr, &in, &rb), c.rc);
        ASSERT_EQ(RoadGeoEvalExt(hr, nullptr, &in, &rr), c.rc);
        EXPECT_EQ(std::memcmp(&rb, &rr, sizeof rb), 0);
        if (c.rc != 0) continue;
        EXPECT_NEAR(rr.xyz[2], c.z, 1e-9);
        EXPECT_NEAR(rr.s, c.s, 1e-6);
        EXPECT_NEAR(rr.t, c.t, 1e-6);
        EXPECT_EQ(rr.onJunction, c.onJunction);
        EXPECT_EQ(rr.onRoad, 1);
        EXPECT_EQ(rr.LaneObjId >= 0, c.onJunction == 0);
    }
    // And the same answers all over the grid, from the last position and from none.
    tRoadEvalHdl cold[2] = {RoadNewRoadEval(built, 1, 0x800, nullptr),
                            RoadNewRoadEval(read, 1, 0x800, nullptr)};
    int found = 0;
    for (double y = -505; y <= 510; y += 13.1)
        for (double x = -12; x <= 2410; x += 17.3) {
            const tRoadGeoEvalIn in{x, y, 0, 0.6, 0.8};
            tRoadGeoEvalExtRes r[4];
            std::memset(r, 0, sizeof r);
            RoadResetRoadEval(cold[0], built), RoadResetRoadEval(cold[1], read);
            const int rc[4] = {RoadGeoEvalExt(hb, nullptr, &in, &r[0]),
                               RoadGeoEvalExt(hr, nullptr, &in, &r[1]),
                               RoadGeoEvalExt(cold[0], nullptr, &in, &r[2]),
                               RoadGeoEvalExt(cold[1], nullptr, &in, &r[3])};
            ASSERT_EQ(rc[0], rc[1]) << x << " " << y;
            ASSERT_EQ(rc[2], rc[3]) << x << " " << y;
            ASSERT_EQ(std::memcmp(&r[0], &r[1], sizeof r[0]), 0) << x << " " << y;
            ASSERT_EQ(std::memcmp(&r[2], &r[3], sizeof r[2]), 0) << x << " " << y;
            found += rc[1] == 0;
        }
    EXPECT_GT(found, 500); // about a tenth of the area is road
    for (tRoadEvalHdl h : {hb, hr, cold[0], cold[1]}) RoadDeleteRoadEval(h);
    RoadDelete(read);
    RoadDelete(built);
}

// Reading a road file takes memory from the system a bounded number of times a link: the
// records of an object's keys come from the road's arena, so what is left are the kinds' own
// records. The grid with a crossing every five links at 2, 4 and 6 rows of crossings (250, 500
// and 750 links): each further two rows (250 links, 50 crossings) take the same allocations
// (reading is linear in the road), a bounded number a link.
TEST(RoadFileGrid, ReadingAllocatesABoundedNumberOfTimesALink)
{
    const auto allocsOfRead = [](int rows) -> long long {
        const int nLinks = 5 * RoadGridNetwork::Cols * rows;
        tRoadInst *built = RoadGridNetwork::build(rows, nLinks);
        EXPECT_NE(built, nullptr);
        if (!built) return 0;
        const std::string text = RoadGridNetwork::fileText(built);
        RoadDelete(built);
        tInfo *inf = InfoNew();
        tInfoError *errors = nullptr;
        InfoReadMem(&errors, inf, text.c_str(), int(text.size()));
        tRoadInst *road = RoadNew();
        const long long before = roadMemSystemAllocs();
        TestAllocs = 0;
        TestCountAllocs = true;
        const int rc = RoadReadInf(road, inf);
        const int valid = RoadIsValid(road);
        TestCountAllocs = false;
        const long long allocs = roadMemSystemAllocs() - before + TestAllocs.load();
        EXPECT_EQ(rc, 0) << allMessages(road);
        EXPECT_EQ(valid, 1);
        EXPECT_EQ(RoadGetLinkCount(road), nLinks);
        RoadDelete(road);
        InfoDelete(inf);
        return allocs;
    };
    const long long a2 = allocsOfRead(2), a4 = allocsOfRead(4), a6 = allocsOfRead(6);
    const double d1 = double(a4 - a2), d2 = double(a6 - a4);
    printf("allocations: %lld, %lld, %lld; %.1f and %.1f a further link\n", a2, a4, a6, d1 / 250,
           d2 / 250);
    EXPECT_GT(d1, 0);
    EXPECT_NEAR(d2, d1, 0.02 * d1);
    EXPECT_LT(d2 / 250, 325); // 296 now: the kinds' own records and their update
}

// What the writer made reads back, in named-value mode, to a road that writes a file which
// reads and writes again to the same bytes.
void expectStableThroughReadAndWrite(const std::string &a)
{
    int rc = 0;
    tRoadInst *r2 = readText(a, &rc, true);
    EXPECT_EQ(rc, 0) << allMessages(r2);
    const std::string b = writeText(r2, &rc);
    tRoadInst *r3 = readText(b, &rc, true);
    EXPECT_EQ(rc, 0) << allMessages(r3);
    EXPECT_EQ(writeText(r3, &rc), b);
    RoadDelete(r2);
    RoadDelete(r3);
}

// ---- named values ----

// A link whose length, width, speed type and friction are named parameters.
const char NamedLink[] = "FileIdent = QORRoad 14.0\n"
                         "Link.0.ID = 0\n"
                         "Link.0.Node0 = 0 0 0 0\n"
                         "Link.0.RST = $rst=Motorway\n"
                         "Link.0.Friction = $mu=0.9\n"
                         "Link.0.RL.ID = 1\n"
                         "Link.0.Seg.0.ID = 2\n"
                         "Link.0.Seg.0.Type = Straight\n"
                         "Link.0.Seg.0.Param = $len=100 0 0 0 0 0 0 0\n"
                         "Link.0.LaneSection.0.ID = 3\n"
                         "Link.0.LaneSection.0.Start = 0\n"
                         "Link.0.LaneSection.0.LaneL.0.ID = 4\n"
                         "Link.0.LaneSection.0.LaneL.0 = 4 $w=3.25 $w=3.25 0 0 0 0\n"
                         "MaxUsedObjId = 4\n";

TEST(RoadFileNamedValues, KeepTheirNamesThroughReadWriteRead)
{
    int rc = 0;
    tRoadInst *r1 = readText(std::string(Header) + NamedLink, &rc, true);
    ASSERT_EQ(rc, 0) << allMessages(r1);
    // The values take effect ...
    EXPECT_NEAR(roadLinkOf(r1, 0)->lt->refLine->length, 100, 1e-9);
    tRoadLink lr{};
    ASSERT_EQ(RoadGetLink(r1, 0, &lr), 0);
    EXPECT_EQ(lr.speedType, ROAD_SPEED_MOTORWAY);
    EXPECT_NEAR(lr.friction, 0.9, 1e-12);
    const tRoadLanePriv *lane = roadLaneOf(r1, 4);
    ASSERT_NE(lane, nullptr);
    EXPECT_NEAR(lane->startWidth, 3.25, 1e-12);
    EXPECT_EQ(lane->widthKind, 0); // 4 is read as 0
    // ... and leave under their names.
    const std::string a = writeText(r1, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r1);
    for (const char *name : {"len=100", "w=3.25", "rst=Motorway", "mu=0.9"})
        EXPECT_NE(a.find(name), std::string::npos) << name << "\n" << a;
    expectStableThroughReadAndWrite(a);
    RoadDelete(r1);
}

// ---- broken entries ----

std::vector<std::string> HookMessages;
void hookErr(unsigned, const char *fmt, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    HookMessages.push_back(text);
}

std::string link0(const std::string &segment)
{
    return "Link.0.ID = 0\nLink.0.Node0 = 0 0 0 0\nLink.0.RL.ID = 1\n" + segment;
}
const char GoodSegment[] = "Link.0.Seg.0.ID = 2\nLink.0.Seg.0.Type = Straight\n"
                           "Link.0.Seg.0.Param = 100 0 0 0 0 0 0 0\n";

class RoadFileBrokenTest : public ::testing::Test {
  protected:
    void (*savedErr)(unsigned, const char *, ...) = nullptr;
    void SetUp() override
    {
        savedErr = RoadLogErr;
        RoadLogErr = hookErr;
        HookMessages.clear();
    }
    void TearDown() override { RoadLogErr = savedErr; }
    static bool hookHas(const std::string &part)
    {
        for (const std::string &m : HookMessages)
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST_F(RoadFileBrokenTest, ABadEntryIsReportedByItsKeyAndTheReadingGoesOn)
{
    const std::string lane =
        "Link.0.LaneSection.0.Start = 0\nLink.0.LaneSection.0.LaneL.0 = 1 3 3 0 0 0 0\n";
    struct tCase {
        const char *What;
        std::string Body;
        const char *Message; // in the road's messages or through the error hook
        int Links;           // links the road keeps
    } cases[] = {
        {"straight of length 0",
         link0("Link.0.Seg.0.Type = Straight\nLink.0.Seg.0.Param = 0 0 0 0 0 0 0 0\n"),
         "length (0.0) for straight segment must be positive (Link.0.Seg.0.Param)", 0},
        {"seven parameters",
         link0("Link.0.Seg.0.Type = Straight\nLink.0.Seg.0.Param = 10 0 0 0 0 0 0\n"),
         "invalid segment parameter definition (Link.0.Seg.0.Param)", 0},
        {"unknown kind",
         link0("Link.0.Seg.0.Type = Spiral\nLink.0.Seg.0.Param = 10 0 0 0 0 0 0 0\n"),
         "unknown segment type 'Spiral'", 0},
        {"turn of negative angle",
         link0("Link.0.Seg.0.Type = TurnRight\nLink.0.Seg.0.Param = 50 -90 0 0 0 0 0 0\n"),
         "for turn segment must be positive", 0},
        // A turn gets a point every 10 degrees: ten full turns are the most.
        {"turn of a billion degrees",
         link0("Link.0.Seg.0.Type = TurnLeft\nLink.0.Seg.0.Param = 1 1e9 0 0 0 0 0 0\n"),
         "invalid angle '1000000000', valid range [0..3600]", 0},
        {"turn of ten full turns",
         link0("Link.0.Seg.0.Type = TurnLeft\nLink.0.Seg.0.Param = 10 3600 0 0 0 0 0 0\n") + lane,
         nullptr, 1},
        {"kind in capitals",
         link0("Link.0.Seg.0.Type = TURNLEFT\nLink.0.Seg.0.Param = 50 90 0 0 0 0 0 0\n") + lane,
         nullptr, 1},
        {"no segment", link0(""), "Reading link 'Link.0' failed - no segments defined", 0},
        {"straight longer than a road holds",
         link0("Link.0.Seg.0.Type = Straight\nLink.0.Seg.0.Param = 2e6 0 0 0 0 0 0 0\n"),
         "length 2000000 m beyond the longest a road holds", 0},
        // A length is bounded by the longest line, not by the road's bound of numbers; so is
        // the arc of a turn, whose radius may be of any size.
        {"straight longer than a number of a road",
         link0("Link.0.Seg.0.Type = Straight\nLink.0.Seg.0.Param = 2e61 0 0 0 0 0 0 0\n"),
         "Adding segment of type 'Straight' to reference line <ref=1> - length 2e+61 m beyond the "
         "longest a road holds (1000000 m)",
         0},
        {"turn longer than a road holds",
         link0("Link.0.Seg.0.Type = TurnLeft\nLink.0.Seg.0.Param = 1e300 90 0 0 0 0 0 0\n"),
         "Adding segment of type 'TurnLeft' to reference line <ref=1> - length 1.5707963267949e+300 m "
         "beyond the longest a road holds (1000000 m)",
         0},
        {"no start node", "Link.0.ID = 0\nLink.0.RL.ID = 1\n" + std::string(GoodSegment),
         "Reading link 'Link.0' failed", 0},
        {"global line of five numbers", link0(GoodSegment) + "GlobalRL.0 = 0 0 0 100 0\n",
         "Key 'GlobalRL.0' ignored", 1},
        {"two sections at one start",
         link0(GoodSegment) + lane + "Link.0.LaneSection.1.Start = 0\n",
         "LaneSection at 0 already defined ('Link.0.LaneSection.1' will be ignored)", 1},
        {"connector path of eleven tokens",
         link0(GoodSegment) + "ConPath.0 = 50 0 1 0 0 1 0 0 0 1 1\n",
         "Reading connection path 'ConPath.0' - failed", 1},
        {"connector path on an unknown root",
         link0(GoodSegment) + "ConPath.0 = 50 999999 1 0 0 1 0 0 0 1 1 1\n",
         "Reading connection path 'ConPath.0' - failed", 1},
        // Numbers beyond the int range where an id belongs read as an id no object has.
        {"connector path on a root beyond every id",
         link0(GoodSegment) + "ConPath.0 = 50 1e93 1 0 0 1 0 0 0 1 1 1\n",
         "Reading connection path 'ConPath.0' - failed", 1},
        {"connector path of an infinite id",
         link0(GoodSegment) + "ConPath.0 = inf 0 1 0 0 1 0 0 0 1 1 1\n",
         "Reading connection path 'ConPath.0' - failed", 1},
        {"junction arm at a link beyond every id",
         link0(GoodSegment) +
             "Junction.0.ID = 20\nJunction.0.Type = Standard\nJunction.0.Knot = 0 0\n"
             "Junction.0.MainArms = 0 1\nJunction.0.Arm.0 = 0 0 0 -1e300 0\nJunction.0.Arm.1 = 0 0 0 "
             "1e300 0\n",
         "Reading junctions: 'Junction.0' ignored - no junction arms defined", 1},
        {"a material and a bump on the link",
         link0(GoodSegment) + lane + "Link.0.Material.0 = Asphalt\nLink.0.Bump.0.Type = Beam\n" +
             "Link.0.Seg.0.Bump.0.Type = Beam\n",
         "Reading 'Link.0.Bump.0.Param' - parameters missing: bump ignored", 1},
        {"junction without links at its arms",
         link0(GoodSegment) +
             "Junction.0.ID = 20\nJunction.0.Type = Standard\nJunction.0.Knot = 0 0\n"
             "Junction.0.MainArms = 0 1\nJunction.0.Arm.0 = 0 0 0 77 0\nJunction.0.Arm.1 = 0 0 0 "
             "78 0\n",
         "Reading junctions: 'Junction.0' ignored - no junction arms defined", 1},
    };
    for (const tCase &c : cases) {
        HookMessages.clear();
        int rc = 0;
        tRoadInst *r = readText(std::string(Header) + "FileIdent = QORRoad 14.0\n" + c.Body, &rc);
        // A road left without any link is empty, which its finish reports.
        EXPECT_EQ(rc, c.Links > 0 ? 0 : ROAD_FINISH_EMPTY) << c.What;
        if (c.Message)
            EXPECT_TRUE(hasMessage(r, c.Message) || hookHas(c.Message)) << c.What << "\n"
                                                                        << allMessages(r);
        else
            EXPECT_EQ(allMessages(r), "") << c.What;
        EXPECT_EQ(RoadGetLinkCount(r), c.Links) << c.What << allMessages(r);
        RoadDelete(r);
    }
}

// A second link on from the end of link0's straight, and a Direct junction between the two.
const char SecondLinkAndDirectJunction[] =
    "Link.0.Node1 = 100 0 0 0\nLink.1.ID = 100\nLink.1.Node0 = 100 0 0 0\n"
    "Link.1.Node1 = 200 0 0 0\nLink.1.Seg.0.Type = Straight\n"
    "Link.1.Seg.0.Param = 100 0 0 0 0 0 0 0\nLink.1.LaneSection.0.Start = 0\n"
    "Link.1.LaneSection.0.LaneL.0 = 1 3 3 0 0 0 0\n"
    "Junction.0.ID = 200\nJunction.0.Type = Direct\nJunction.0.Knot = 100 0\n"
    "Junction.0.HMSimple = 0 0 -999 0 -999 0 -999\nJunction.0.MainArms = 0 1\n"
    "Junction.0.Arm.0 = 0 0 4 0 1\nJunction.0.Arm.1 = 0 0 4 100 0\n";

// Numbers no road can hold (not a number, infinite, beyond 1e9 in size) in the values of a
// link, its lanes, sections and profiles and of a junction: the object is refused with the
// value and the key it came from, and its entry fails by its key; the bound itself is a number.
TEST_F(RoadFileBrokenTest, NumbersNoRoadHoldsAreRefusedByTheirKey)
{
    const std::string lane = "Link.0.LaneSection.0.Start = 0\nLink.0.LaneSection.0.LaneL.0 = 1 3 3 0 0 0 0\n";
    const std::string good = link0(GoodSegment) + lane;
    auto with = [&](const std::string &from, const std::string &to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    const std::string junction = SecondLinkAndDirectJunction;
    struct tCase {
        const char *What;
        std::string Body;
        std::vector<std::string> Messages; // all of them among the road's messages
        int Links, Junctions;              // the road keeps
    } cases[] = {
        {"start node NaN", with("Node0 = 0 0 0 0", "Node0 = nan 0 0 0"),
         {"Value 'nan' is not a finite number of at most 1e9 in size, key 'Link.0'",
          "Reading link 'Link.0' failed - unable to add the link of 'Link.0.Node0'"},
         0, 0},
        {"start heading infinite", with("Node0 = 0 0 0 0", "Node0 = 0 0 0 -inf"),
         {"Value '-inf' is not a finite number", "Reading link 'Link.0' failed"}, 0, 0},
        {"friction beyond the bound", good + "Link.0.Friction = 1.0000001e9\n",
         {"Value '1.0000001e9' is not a finite number", "Reading link 'Link.0' failed"}, 0, 0},
        {"lane width 1e308", with("LaneL.0 = 1 3 3", "LaneL.0 = 1 3 1e308"),
         {"Value '1e308' is not a finite number of at most 1e9 in size, key "
          "'Link.0.LaneSection.0.LaneL.0'",
          "Reading lane section 'Link.0.LaneSection.0' failed - unable to add lane "
          "'Link.0.LaneSection.0.LaneL.0'",
          "Reading link 'Link.0' failed - unable to add lane section 'Link.0.LaneSection.0'"},
         0, 0},
        {"section start NaN", with("LaneSection.0.Start = 0", "LaneSection.0.Start = NAN"),
         {"Value 'NAN' is not a finite number of at most 1e9 in size, key "
          "'Link.0.LaneSection.0.Start'"},
         0, 0},
        {"segment parameter infinite",
         with("Param = 100 0 0 0 0 0 0 0", "Param = 100 0 0 0 0 0 0 inf"),
         {"Reading 'Link.0' failed - unable to add segment 'Link.0.Seg.0'"}, 0, 0},
        // Profiles and node tables leave out a refused row with their warning.
        {"height NaN",
         good + "Link.0.ElevationProfile.ID = 30\nLink.0.ElevationProfile.Params = 0 0\n"
                "Link.0.ElevationProfile:\n\t31 -1 0 0 1 0 -999\n\t32 -1 50 0 1 nan -999\n",
         {"Value 'nan' is not a finite number of at most 1e9 in size, key "
          "'Link.0.ElevationProfile'",
          "Adding z profile node 1 - ignored"},
         1, 0},
        {"width node infinite",
         good + "Link.0.LaneSection.0.LaneL.0.Width:\n\t-1 -1 50 0 1 inf 0 -999 -999\n",
         {"Value 'inf' is not a finite number of at most 1e9 in size, key "
          "'Link.0.LaneSection.0.LaneL.0.Width'",
          "Adding node - row 0 of table 'Link.0.LaneSection.0.LaneL.0.Width' ignored"},
         1, 0},
        {"a junction of plain numbers", good + junction, {}, 2, 1},
        {"junction centre beyond the bound",
         good + std::string(junction).replace(junction.find("Knot = 100 0"), 12, "Knot = 100 -2e9"),
         {"Value '-2e9' is not a finite number of at most 1e9 in size, key 'Junction.0'",
          "Reading junction 'Junction.0' failed"},
         2, 0},
        {"friction at the bound", good + "Link.0.Friction = 1e9\n", {}, 1, 0},
        {"start node at the bound", with("Node0 = 0 0 0 0", "Node0 = -1e9 0 0 0"), {}, 1, 0},
    };
    for (const tCase &c : cases) {
        int rc = 0;
        tRoadInst *r = readText(std::string(Header) + "FileIdent = QORRoad 14.0\n" + c.Body, &rc);
        for (const std::string &m : c.Messages)
            EXPECT_TRUE(hasMessage(r, m) || hookHas(m)) << c.What << ": " << m << "\n" << allMessages(r);
        if (c.Messages.empty()) {
            tRoadMsgList list{};
            EXPECT_EQ(RoadGetMessageList(r, ROAD_MSG_ERROR, &list), 0) << c.What << "\n" << allMessages(r);
            RoadDeleteMessageList(r, &list);
        }
        EXPECT_EQ(RoadGetLinkCount(r), c.Links) << c.What << "\n" << allMessages(r);
        EXPECT_EQ(RoadGetJunctionCount(r), c.Junctions) << c.What << "\n" << allMessages(r);
        RoadDelete(r);
    }
}

// Segment parameters are read in the range each kind allows, not in the road's bound: a
// clothoid from a straight end (start radius 1e80, which the clothoid takes as 2^256 with its
// warning) and a turn of radius 2e9 read, and the road so read writes a file that reads back to
// the same bytes without a word; a parameter that is no number, or not finite, is refused by its
// text and key.
TEST_F(RoadFileBrokenTest, SegmentParametersAreReadInTheRangeTheirKindAllows)
{
    const std::string lane = "Link.0.LaneSection.0.Start = 0\nLink.0.LaneSection.0.LaneL.0 = 1 3 3 0 0 0 0\n";
    const double RMax = std::ldexp(1.0, 256); // the largest radius a clothoid holds
    auto segment = [&](const char *type, const char *param) {
        return link0(std::string("Link.0.Seg.0.ID = 2\nLink.0.Seg.0.Type = ") + type +
                     "\nLink.0.Seg.0.Param = " + param + "\n") +
               lane;
    };
    struct tCase {
        const char *What, *Type, *Param;
        const char *Message; // among the road's messages or the hook's
        double p0, p1;       // the segment's radii (or radius and angle) as the road holds them
    } cases[] = {
        {"clothoid from a straight end", "ClothLeft", "1e80 100 30 0 0 0 0 0",
         "invalid start radius '1e+80', changed to 1.15792089237316e+77", RMax, 100},
        {"clothoid into a straight end", "ClothRight", "50 1e300 20 0 0 0 0 0",
         "invalid end radius '1e+300', changed to 1.15792089237316e+77", 50, RMax},
        {"clothoid of a radius of 2e9", "ClothLeft", "2e9 100 30 0 0 0 0 0", nullptr, 2e9, 100},
        {"turn of a radius of 2e9", "TurnLeft", "2e9 1e-6 0 0 0 0 0 0", nullptr, 2e9, 1e-6},
        {"radius infinite", "ClothLeft", "inf 100 30 0 0 0 0 0",
         "Value 'inf' is not a finite number, key 'Link.0.Seg.0.Param'", -1, -1},
        {"radius NaN", "TurnRight", "nan 90 0 0 0 0 0 0",
         "Value 'nan' is not a finite number, key 'Link.0.Seg.0.Param'", -1, -1},
        {"radius a word", "TurnRight", "fifty 90 0 0 0 0 0 0",
         "Value 'fifty' is not a number, key 'Link.0.Seg.0.Param'", -1, -1},
        {"length with a unit", "Straight", "100m 0 0 0 0 0 0 0",
         "Value '100m' is not a number, key 'Link.0.Seg.0.Param'", -1, -1},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.What);
        HookMessages.clear();
        int rc = 0;
        tRoadInst *r = readText(std::string(Header) + "FileIdent = QORRoad 14.0\n" +
                                    segment(c.Type, c.Param),
                                &rc);
        if (c.Message) {
            EXPECT_TRUE(hasMessage(r, c.Message) || hookHas(c.Message)) << allMessages(r);
        }
        if (c.p0 < 0) {
            EXPECT_TRUE(hookHas("invalid segment parameter definition (Link.0.Seg.0.Param)"));
            EXPECT_EQ(RoadGetLinkCount(r), 0);
            RoadDelete(r);
            continue;
        }
        ASSERT_EQ(rc, 0) << allMessages(r);
        tRoadMsgList errors{};
        EXPECT_EQ(RoadGetMessageList(r, ROAD_MSG_ERROR, &errors), 0) << allMessages(r);
        RoadDeleteMessageList(r, &errors);
        ASSERT_EQ(RoadGetLinkCount(r), 1);
        tRoadSegment seg{};
        ASSERT_EQ(RoadGetSegment(r, 2, &seg), 0);
        EXPECT_EQ(seg.p[0], c.p0);
        EXPECT_EQ(seg.p[1], c.p1);
        RoadFreeSegmentContent(&seg);
        // Written, the clamped radius is a number below 2^256: it reads back without the warning,
        // and from then on the file reads and writes to the same bytes.
        const std::string a = writeText(r);
        tRoadInst *r2 = readText(a, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(allMessages(r2), "");
        EXPECT_EQ(writeText(r2), a);
        RoadDelete(r2);
        RoadDelete(r);
    }
}

// Entries that collide with others or name what is not there, each refused by its key: a link
// or junction id already in use, an id above the file's MaxUsedObjId, a junction of no known
// kind, an arm on a link the road does not have; and the road's full message buffer still
// counts the errors it could not keep.
TEST_F(RoadFileBrokenTest, EntriesThatCollideOrNameWhatIsNotThereAreRefusedByTheirKey)
{
    const std::string lane = "Link.0.LaneSection.0.Start = 0\nLink.0.LaneSection.0.LaneL.0 = 1 3 3 0 0 0 0\n";
    const std::string good = link0(GoodSegment) + lane;
    const std::string link1 = "Link.1.ID = 0\nLink.1.Node0 = 0 50 0 0\nLink.1.Seg.0.Type = Straight\n"
                              "Link.1.Seg.0.Param = 100 0 0 0 0 0 0 0\n";
    const std::string junction = SecondLinkAndDirectJunction;
    auto replaced = [](std::string t, const std::string &from, const std::string &to) {
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    struct tCase {
        const char *What;
        std::string Body;
        const char *Message;
        int Result, Links, Junctions;
    } cases[] = {
        {"link id in use", good + link1,
         "Reading link 'Link.1' failed - object id 0 (key 'Link.1.ID') is already in use", 0, 1, 0},
        {"junction id in use", good + replaced(junction, "Junction.0.ID = 200", "Junction.0.ID = 0"),
         "Reading junction 'Junction.0' failed - object id 0 (key 'Junction.0.ID') is already in "
         "use",
         ROAD_ERR_JUNCTION, 2, 0},
        {"id above MaxUsedObjId", good + "MaxUsedObjId = 1\n",
         "Key 'Link.0.Seg.0.ID' asks for object id 2, above the file's 'MaxUsedObjId' (1)", -9, 0, 0},
        {"junction of no known kind",
         good + replaced(junction, "Type = Direct", "Type = Roundabout"),
         "Reading junction 'Junction.0' failed - unknown junction type 'Roundabout' (key "
         "'Junction.0.Type'; Standard, Area, Virtual or Direct)",
         ROAD_ERR_JUNCTION, 2, 0},
        {"arm on a link that is not there",
         good + replaced(junction, "Arm.0 = 0 0 4 0 1", "Arm.0 = 0 0 4 7 1"),
         "Reading junction arm 'Junction.0.Arm.0' failed - unable to connect node 1 of link 7", 0, 2,
         1},
        {"MaxUsedObjId at the highest id", good + "MaxUsedObjId = 2\n", nullptr, 0, 1, 0},
        {"a junction of its own", good + junction, nullptr, 0, 2, 1},
    };
    for (const tCase &c : cases) {
        int rc = 0;
        tRoadInst *r = readText(std::string(Header) + "FileIdent = QORRoad 14.0\n" + c.Body, &rc);
        EXPECT_EQ(rc, c.Result) << c.What << "\n" << allMessages(r);
        tRoadMsgList list{};
        const int errors = RoadGetMessageList(r, ROAD_MSG_ERROR, &list);
        RoadDeleteMessageList(r, &list);
        if (c.Message)
            EXPECT_TRUE(hasMessage(r, c.Message)) << c.What << "\n" << allMessages(r);
        else
            EXPECT_EQ(errors, 0) << c.What << "\n" << allMessages(r);
        EXPECT_EQ(RoadGetLinkCount(r), c.Links) << c.What;
        EXPECT_EQ(RoadGetJunctionCount(r), c.Junctions) << c.What;
        EXPECT_EQ(RoadGetLostErrorCount(r), 0) << c.What;
        RoadDelete(r);
    }
    // 150 links on the id of the first: two errors each, more than the buffer keeps; those it
    // cannot keep are counted, and clearing the errors clears the count.
    std::string many = good;
    for (int i = 1; i <= 150; i++) {
        std::string l = link1;
        for (size_t at; (at = l.find("Link.1.")) != std::string::npos;)
            l.replace(at, 7, "Link." + std::to_string(i) + "#");
        for (size_t at; (at = l.find('#')) != std::string::npos;) l[at] = '.';
        many += l;
    }
    int rc = 0;
    tRoadInst *r = readText(std::string(Header) + "FileIdent = QORRoad 14.0\n" + many, &rc);
    EXPECT_TRUE(hasMessage(r, "Reading link 'Link.99' failed - object id 0 (key 'Link.99.ID')"));
    EXPECT_EQ(int(messageList(r).size()), ROAD_MSG_MAX);
    tRoadMsgList list{};
    const int kept = RoadGetMessageList(r, ROAD_MSG_ERROR, &list);
    RoadDeleteMessageList(r, &list);
    EXPECT_EQ(kept + RoadGetLostErrorCount(r), 300);
    RoadClearMessageBuffer(r, ROAD_MSG_ERROR);
    EXPECT_EQ(RoadGetLostErrorCount(r), 0);
    EXPECT_EQ(RoadGetLinkCount(r), 1);
    RoadDelete(r);
}

// A file without "MaxUsedObjId" (another tool wrote it) whose first link asks for no ids and whose
// second names low ones, in its keys and in the rows of its height profile: the objects the file
// gives no id take ids above every id it names, so none of the named ones is refused; the file
// written from the road reads and writes to the same bytes.
TEST_F(RoadFileBrokenTest, AFileWithoutMaxUsedObjIdGivesItsUnnamedObjectsIdsAboveTheNamedOnes)
{
    std::string text;
    const std::string two = straightLinks(2, 100);
    for (size_t p = 0, q; p < two.size(); p = q + 1) {
        q = two.find('\n', p);
        std::string line = two.substr(p, q - p);
        const size_t eq = line.find(" = ");
        if (line.rfind("MaxUsedObjId", 0) == 0) continue;
        if (line.rfind("Link.0.ID", 0) == 0) line = "Link.0.ID = -1"; // counted, no id asked for
        else if (line.rfind("Link.0.", 0) == 0 && line.find(".ID =") != std::string::npos) continue;
        if (line.rfind("Link.1.", 0) == 0 && line.find(".ID =") != std::string::npos)
            line = line.substr(0, eq + 3) + std::to_string(std::stoi(line.substr(eq + 3)) - 8);
        text += line + "\n";
    }
    // Link 1 holds the ids 0 to 6 and its height nodes 9 and 10.
    text += "Link.1.ElevationProfile.ID = 7\nLink.1.ElevationProfile.Params = 0 0\n"
            "Link.1.ElevationProfile:\n\t9 -1 0 0 1 0 -999\n\t10 -1 50 0 1 1 -999\n";
    int rc = 1;
    tRoadInst *r = readText(text, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    EXPECT_EQ(allMessages(r), "");
    EXPECT_EQ(RoadGetLinkCount(r), 2);
    const std::map<int, int> o = objects(r);
    const std::map<int, int> named = {{0, ROAD_OT_LINK},       {1, ROAD_OT_REFLINE},
                                      {2, ROAD_OT_SEGMENT},    {3, ROAD_OT_SP2DCURVE},
                                      {4, ROAD_OT_LANESECTION}, {5, ROAD_OT_LANE},
                                      {6, ROAD_OT_LANE},       {7, ROAD_OT_ELEVATION},
                                      {9, ROAD_OT_NODE1D},     {10, ROAD_OT_NODE1D}};
    for (const auto &[id, type] : named) {
        ASSERT_TRUE(o.count(id)) << id;
        EXPECT_EQ(o.at(id), type) << id;
    }
    // The link that names no ids and its line lie above them.
    int unnamed = -1;
    for (const auto &[id, type] : o)
        if (type == ROAD_OT_LINK && id != 0) unnamed = id;
    EXPECT_GT(unnamed, 10);
    EXPECT_GT(RoadGetLinkRefLineObjId(r, unnamed), 10);
    const std::string a = writeText(r, &rc);
    ASSERT_EQ(rc, 0);
    tRoadInst *r2 = readText(a, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(allMessages(r2), "");
    EXPECT_EQ(writeText(r2), a);
    RoadDelete(r2);
    RoadDelete(r);
}

TEST_F(RoadFileBrokenTest, KeysOfKindsNotReadYetGiveOneWarningEach)
{
    int rc = 0;
    const std::string lane =
        "Link.0.LaneSection.0.Start = 0\nLink.0.LaneSection.0.LaneL.0 = 1 3 3 0 0 0 0\n";
    tRoadInst *r =
        readText(std::string(Header) + "FileIdent = QORRoad 14.0\n" + link0(GoodSegment) + lane +
                     "Link.0.Seg.0.Bump.0.Type = Beam\nLink.0.Bump.0.Type = Beam\n"
                     "Link.0.LaneSection.0.TrafficSign.0 = x\nLink.0.Material.0 = A\n",
                 &rc);
    ASSERT_EQ(rc, 0);
    int bumps = 0, signs = 0, materials = 0;
    for (const std::string &m : messages(r)) {
        bumps += m.find("Bump.0.Param' - parameters missing: bump ignored") != std::string::npos;
        signs += m.find("TrafficSign not supported") != std::string::npos;
        materials += m.find("Reading 'Link.0.Material.0' - invalid parameters ignored") !=
                     std::string::npos;
    }
    EXPECT_EQ(bumps, 2) << allMessages(r); // bumps are read: each names its own key
    EXPECT_EQ(signs, 1);
    EXPECT_EQ(materials, 1);
    EXPECT_EQ(RoadGetLinkCount(r), 1);
    RoadDelete(r);
}

TEST_F(RoadFileBrokenTest, AJunctionThatFailsEndsTheSectionsWithTheRoadFinished)
{
    int rc = 0;
    tRoadInst *r =
        readText(std::string(Header) + "FileIdent = QORRoad 14.0\n" + link0(GoodSegment) +
                     "Link.0.LaneSection.0.Start = 0\nLink.0.LaneSection.0.LaneL.0 = 1 3 3 0 0 0 0\n"
                     "Junction.0.ID = 200\nJunction.0.Type = Standard\nJunction.0.Knot = 0 0\n" +
                     "ConPath.0 = 50 0 1 0 0 1 0 0 0 1 1 1\n",
                 &rc);
    EXPECT_EQ(rc, -13);
    EXPECT_TRUE(hasMessage(r, "Reading junction 'Junction.0' failed")) << allMessages(r);
    // The sections after the junctions are not read; what was read is finished.
    EXPECT_FALSE(hasMessage(r, "ConPath"));
    EXPECT_EQ(RoadGetLinkCount(r), 1);
    EXPECT_EQ(RoadIsValid(r), 1) << allMessages(r);
    RoadDelete(r);
}

TEST_F(RoadFileBrokenTest, LanesAndTheirReferencePoints)
{
    int rc = 0;
    const std::string body = link0(GoodSegment) +
                             "Link.0.LaneSection.0.Start = 0\n"
                             "Link.0.LaneSection.0.LaneL.0 = 1 3 3 0 0 0 0\n"
                             "Link.0.LaneSection.0.LaneL.0.ARP = 40 41 42 43 44\n"
                             "Link.0.LaneSection.0.LaneR.0 = 1 3 3 0 0 0 0\n"
                             "Link.0.LaneSection.0.LateralCenterLineOffset:\n"
                             "\t-1 -1 0 0 1 0.5 -999 -999 -999\n";
    tRoadInst *r = readText(std::string(Header) + "FileIdent = QORRoad 14.0\n" + body, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    const tRoadLaneSectionPriv *ls = roadLinkOf(r, 0)->lt->first;
    ASSERT_NE(ls, nullptr);
    // Each side gets its roadside lane; five reference-point ids add none, no key adds six.
    ASSERT_EQ(ls->nLanes[0], 2);
    ASSERT_EQ(ls->nLanes[1], 2);
    EXPECT_EQ(ls->lanes[0][1]->kind, ROAD_LANE_ROADSIDE);
    int left = 0, right = 0;
    for (int k = 0; k < 6; k++)
        left += ls->lanes[0][0]->arp[k] != nullptr, right += ls->lanes[1][0]->arp[k] != nullptr;
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 6);
    // An offset table without its ID is no offset.
    EXPECT_EQ(ls->latOff, nullptr);
    RoadDelete(r);
}

// An Area junction whose surface is a mesh height map: header and tables read, written back in
// the reader's order, and read again: from the first file written on, the same bytes.
TEST(RoadFileMesh, AnAreaJunctionsMeshReadsWritesAndReadsBack)
{
    std::string text = std::string(Header) + "FileIdent = QORRoad 14.0\n";
    for (int l = 0; l < 2; l++) {
        const std::string L = "Link." + std::to_string(l);
        text += L + ".ID = " + std::to_string(10 * l) + "\n" + L +
                ".Node0 = " + (l ? "10" : "-60") + " 0 0 0\n" + L +
                ".RL.ID = " + std::to_string(10 * l + 1) + "\n" + L + ".Seg.0.Type = Straight\n" +
                L + ".Seg.0.Param = 50 0 0 0 0 0 0 0\n" + L + ".LaneSection.0.Start = 0\n" + L +
                ".LaneSection.0.LaneL.0 = 1 3.5 3.5 0 0 0 0\n" + L +
                ".LaneSection.0.LaneR.0 = 1 3.5 3.5 0 0 0 0\n";
    }
    text += "Junction.0.ID = 30\nJunction.0.Type = Area\nJunction.0.Knot = 0 0\n"
            "Junction.0.HMType = Mesh\n"
            "Junction.0.HMMesh = -10 -10 0 0 1 1 1 1 2 3\n"
            "Junction.0.HMMesh.DeltaU:\n\t0 10 10\n"
            "Junction.0.HMMesh.DeltaV:\n\t0 5 $dv=7.5 7.5\n"
            "Junction.0.HMMesh.Elevation:\n\t0 0.5\n\t0.25 0.75\n\t1 1.5\n"
            "Junction.0.MainArms = 0 1\n"
            "Junction.0.Arm.0 = 0 0 0 0 1\nJunction.0.Arm.1 = 0 0 0 10 0\n"
            "MaxUsedObjId = 40\n";
    int rc = 0;
    tRoadInst *r1 = readText(text, &rc, true);
    ASSERT_EQ(rc, 0) << allMessages(r1);
    const tRoadJunctionPriv *j = roadJunctionOf(r1, 30);
    ASSERT_NE(j, nullptr) << allMessages(r1);
    EXPECT_EQ(j->type, RJT_Extended);
    EXPECT_EQ(j->hmType, ROAD_HM_MESH);
    const std::string a = writeText(r1, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r1);
    EXPECT_NE(a.find("Junction.0.HMMesh = -10 -10 0 0 1 1 1 1 2 3"), std::string::npos) << a;
    EXPECT_NE(a.find("dv=7.5"), std::string::npos) << a;
    EXPECT_NE(a.find("Junction.0.HMMesh.Elevation:"), std::string::npos) << a;
    expectStableThroughReadAndWrite(a);
    RoadDelete(r1);
}

} // namespace

namespace {

// A Standard junction two of whose arms lie at the same angle (a road file the fuzzer made from
// the example road): the ring puts the later slot of the two first, the reader gives the arms
// their slots in file order, so a writer following the ring swapped the two at every write and
// read. Written arms of equal angle go in slot order, and the file reads and writes to the same
// bytes from its first write on.
TEST(RoadFileArms, OfEqualAngleKeepTheirOrderThroughWriteAndRead)
{
#ifndef VTX_SOURCE_DIR
#define VTX_SOURCE_DIR "."
#endif
    std::ifstream in(VTX_SOURCE_DIR "/tests/road/fuzz/net_seeds/standard-arms-of-equal-angle", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string seed = ss.str().substr(1); // the fuzz input's first byte picks the kind of road
    roadKindsRegisterBuiltIn();
    int rc = 0;
    tRoadInst *first = readText(seed, &rc, true);
    ASSERT_EQ(rc, 0);
    std::string text = writeText(first, &rc);
    RoadDelete(first);
    for (int pass = 0; pass < 3; pass++) {
        SCOPED_TRACE(pass);
        tRoadInst *r = readText(text, &rc, true);
        ASSERT_EQ(rc, 0);
        const std::string again = writeText(r, &rc);
        RoadDelete(r);
        EXPECT_EQ(again, text);
        text = again;
    }
}

// The example ring with the side link of its Virtual T starting some 330 m short of the main
// link: boundary curves of some 350 m, laid at 5 nodes a metre before the outline is thinned,
// and each node's height the one the height query gives there. (Testing each of those nodes
// against the whole outline made the read quadratic in them; the fuzz seed "ring_far_side"
// holds the fuzz run's time limit to it.)
TEST(RoadFileVirtual, ASideLinkFarFromTheMainLinkReadsWithTheHeightsOfItsOutline)
{
    std::ifstream in(VTX_SOURCE_DIR "/examples/Project/Data/Road/Ring", std::ios::binary);
    ASSERT_TRUE(in);
    std::stringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    const std::string near = "Link.6.Node0 = 75.0000000000001 369.548651167662 4 90";
    const size_t at = text.find(near);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, near.size(), "Link.6.Node0 = 75.0000000000001 36 4 90");
    int rc = 0;
    tRoadInst *r = readText(text, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r);
    const tRoadObjEntry *e = roadGetObjEntry(r, 346);
    ASSERT_TRUE(e && e->Type == ROAD_OT_JUNCTION) << allMessages(r);
    tRoadJunctionPriv *j = static_cast<tRoadJunctionPriv *>(e->Record);
    ASSERT_TRUE(j->virJunc && j->outline && j->outline->nParts == 4) << allMessages(r);
    EXPECT_GT(j->virJunc->len1, 300);
    for (int part : {1, 3}) {
        const tRoadPolyline &p = j->outline->parts[part];
        for (int k = 0; k < p.count; k += 97) {
            const double xy[2] = {p.nodes[k].x, p.nodes[k].y};
            double z = 0;
            ASSERT_EQ(roadJunctionEvalXYWithTransArea(r, j, xy, &z, nullptr, nullptr), 0) << part << " " << k;
            EXPECT_EQ(p.nodes[k].z, z) << part << " " << k;
        }
    }
    RoadDelete(r);
}

} // namespace
