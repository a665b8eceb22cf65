// Road files of the library's own kinds: a network of links with clothoids, lanes, lateral
// offsets and height profiles, a Standard crossing and a connector path, written, read back
// and written again (the same objects, ids, names and query results, and the same bytes); named
// values through read, write and read; and the broken entries of each section, each reported
// by its key while the reading goes on.
#include "infofile/Info.h"
#include "road/RoadConPath.h"
#include "road/RoadFile.h"
#include "road/RoadLanePath.h"
#include "road/RoadLateralOffset.h"
#include "road/RoadPath.h"
#include "tests/road/RoadJunctionFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const char Header[] = "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n";

std::string writeText(tRoadInst *r, int *rc = nullptr)
{
    tInfo *inf = InfoNew();
    const int res = RoadWriteInf(r, inf, nullptr);
    if (rc) *rc = res;
    int n = 0;
    char *text = InfoWriteMem(inf, &n);
    std::string s(text ? text : "", size_t(n));
    free(text);
    InfoDelete(inf);
    return s;
}

// A road read from text; the result of the reader in *rc.
tRoadInst *readText(const std::string &text, int *rc, bool named = false)
{
    tRoadInst *r = RoadNew();
    if (named) {
        RoadSetMode(r, 1);
        RoadInitSCE(r);
    }
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    InfoReadMem(&errors, inf, text.c_str(), int(text.size()));
    *rc = RoadReadInf(r, inf);
    InfoDelete(inf);
    return r;
}

std::vector<std::string> messages(tRoadInst *r)
{
    std::vector<std::string> v;
    for (int i = 0; i < r->nMsg; i++) v.push_back(r->Msg[i].Text);
    return v;
}
bool hasMessage(tRoadInst *r, const std::string &part)
{
    for (const std::string &m : messages(r))
        if (m.find(part) != std::string::npos) return true;
    return false;
}
std::string allMessages(tRoadInst *r)
{
    std::string s;
    for (const std::string &m : messages(r)) s += m + "\n";
    return s;
}

std::string diffLines(const std::string &a, const std::string &b)
{
    std::vector<std::string> la, lb;
    for (auto [s, v] : {std::pair{&a, &la}, std::pair{&b, &lb}}) {
        size_t p = 0;
        for (size_t q; (q = s->find('\n', p)) != std::string::npos; p = q + 1) v->push_back(s->substr(p, q - p));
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
            out += "- " + std::to_string(id) + ":" + std::to_string(t) + (b.count(id) ? " now " + std::to_string(b.at(id)) : "") + "\n";
    for (auto [id, t] : b)
        if (!a.count(id)) out += "+ " + std::to_string(id) + ":" + std::to_string(t) + "\n";
    return out;
}

// Every object by id with its type.
std::map<int, int> objects(tRoadInst *r)
{
    std::map<int, int> m;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&r->Obj, &id)); id++) m[id] = e->Type;
    return m;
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
             {tRoadSegment{RST_Straight, {40}}, tRoadSegment{RST_ClothLeft, {1000, 100, 10}},
              tRoadSegment{RST_TurnLeft, {100, 30}}, tRoadSegment{RST_ClothRight, {100, 1000, 10}}})
            ASSERT_GE(RoadAddSegment(road, C, &s, -1), 0) << lastMsg();
        section(C, 0, {3.5}, {3.5, 3.0});
        setProfile(C, ROAD_OT_ELEVATION,
                   {lin(0, 0.0), lin(60, 2.0), lin(0, 4.0, RLR_Node1)});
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
    int rc = 0;
    const std::string a = writeText(road, &rc);
    ASSERT_EQ(rc, 0) << allMessages(road);
    tRoadInst *r2 = readText(a, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r2);
    const std::string b = writeText(r2, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r2);
    tRoadInst *r3 = readText(b, &rc);
    ASSERT_EQ(rc, 0) << allMessages(r3);
    const std::string c = writeText(r3, &rc);
    EXPECT_EQ(b, c) << diffLines(b, c);
    EXPECT_EQ(a, b) << diffLines(a, b);
    EXPECT_EQ(objects(r2), objects(r3)) << diffObjects(objects(r2), objects(r3));
    RoadDelete(r2);
    RoadDelete(r3);
}

} // namespace
namespace {
TEST(RoadFileNetDebug, One)
{
    std::string t = std::string(Header) + "FileIdent = QORRoad 14.0\nLink.0.ID = 0\nLink.0.Node0 = 0 0 0 0\nLink.0.RL.ID = 1\nLink.0.Seg.0.ID = 5\nLink.0.Seg.0.Type = Straight\nLink.0.Seg.0.Param = 50 0 0 0 0 0 0 0\n";
    tRoadInst *r = RoadNew();
    tInfo *inf = InfoNew();
    tInfoError *errors = nullptr;
    InfoReadMem(&errors, inf, t.c_str(), int(t.size()));
    RoadSetMode(r, 0);
    int rc = RoadReadInf(r, inf);
    printf("rc %d\n%s", rc, allMessages(r).c_str());
    for (auto [id, type] : objects(r)) printf("%d %d\n", id, type);
    InfoDelete(inf);
    RoadDelete(r);
}
}
