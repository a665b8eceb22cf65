// Road objects in named-value form, on the stand-in kinds and their layouts: values and names
// of add, get and set, the editor's and the road file's form, required and absent members, node
// lists, value lists, height-map sub-records with their grid, copying through a replace table,
// freeing, the names in use, and the refusals.
#include "road/core/RoadKind.h"
#include "road/core/RoadMemory.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "road/file/RoadSCE.h"
#include "tests/road/RoadSCETestKinds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// A named-value record of a kind, freed with its content.
struct tRec {
    int Kind;
    char **R = nullptr;
    explicit tRec(int kind) : Kind(kind) { EXPECT_EQ(roadMemCallocSCE(kind, &R), 0); }
    tRec(int kind, std::initializer_list<const char *> texts) : tRec(kind)
    {
        int i = 0;
        for (const char *t : texts) R[i++] = t ? strdup(t) : nullptr;
    }
    ~tRec()
    {
        RoadFreeObjectContentSCE(R, Kind);
        free(R);
    }
    std::string operator[](int i) const { return R[i] ? R[i] : "(null)"; }
    char **list(int i) const { return reinterpret_cast<char **>(R[i]); }
    char ***nodes(int i) const { return reinterpret_cast<char ***>(R[i]); }
};

std::string str(const char *s)
{
    return s ? s : "(null)";
}

class RoadSCETest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    tRoadServices savedServices{};
    void SetUp() override
    {
        savedServices = Road_Services;
        sceTestKindsRegister();
        road = RoadNew();
        ASSERT_NE(road, nullptr);
    }
    void TearDown() override
    {
        RoadDelete(road);
        sceTestKindsUnregister();
        Road_Services = savedServices;
    }
    char **names(int id) { return static_cast<char **>(roadGetObjEntry(road, id)->SCE); }
    int addLink(std::initializer_list<const char *> texts, int id = -1)
    {
        tRec r(ROAD_OT_LINK, texts);
        return roadAddObjectSCE(road, -1, 0, ROAD_OT_LINK, r.R, -1, -1, id);
    }
};

TEST_F(RoadSCETest, ALinksValuesAndNamesComeBackUnderTheirNames)
{
    tRec in(ROAD_OT_LINK, {"$X0=10", "20", "0", "100", "0", "0", "0", "0", "$mu=0.8", "$st=2"});
    const int id = RoadAddObjectSCE(road, -1, 0, ROAD_OT_LINK, in.R, -1);
    ASSERT_GE(id, 0);
    // The caller's record is left as it was.
    EXPECT_EQ(in[0], "$X0=10");
    EXPECT_EQ(in[8], "$mu=0.8");

    const auto *link = static_cast<tSCETestLink *>(sceTestRecord(road, id));
    EXPECT_EQ(link->v[0], 10);
    EXPECT_EQ(link->v[1], 20);
    EXPECT_EQ(link->v[3], 100);
    EXPECT_EQ(link->v[8], 0.8);
    EXPECT_EQ(link->SpeedType, 2);
    ASSERT_NE(names(id), nullptr);
    EXPECT_STREQ(names(id)[0], "X0");
    EXPECT_EQ(names(id)[1], nullptr);
    EXPECT_STREQ(names(id)[8], "mu");

    tRec out(ROAD_OT_LINK);
    int on = 7;
    ASSERT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_LINK, out.R, &on), 0);
    EXPECT_EQ(on, -1);
    EXPECT_EQ(out[0], "$X0=10");
    EXPECT_EQ(out[1], "20");
    EXPECT_EQ(out[8], "$mu=0.8");
    EXPECT_EQ(out[9], "$st=2"); // the editor sees the speed type's number

    // While the road is written the speed type is its name, a named text in the file's form.
    road->Mode |= ROAD_MODE_SCE7;
    tRec file(ROAD_OT_LINK);
    ASSERT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_LINK, file.R, nullptr), 0);
    road->Mode &= ~unsigned(ROAD_MODE_SCE7);
    EXPECT_EQ(file[9], "$(st=Motorway)");
    EXPECT_EQ(file[8], "$mu=0.8");

    // A value changed behind the record's back leaves under the same name.
    const_cast<tSCETestLink *>(link)->v[8] = 0.65;
    tRec again(ROAD_OT_LINK);
    ASSERT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_LINK, again.R, nullptr), 0);
    EXPECT_EQ(again[8], "$mu=0.65");
}

TEST_F(RoadSCETest, EnumerationsReadTheirNumbersAndTheirNames)
{
    const int a = addLink({"0", "0", "0", "1", "0", "0", "0", "0", "1", "Motorway"});
    const int b = addLink({"0", "0", "0", "1", "0", "0", "0", "0", "1", "$(st=roundabout)"});
    const int c = addLink({"0", "0", "0", "1", "0", "0", "0", "0", "1", "2x"});
    EXPECT_EQ(static_cast<tSCETestLink *>(sceTestRecord(road, a))->SpeedType, 2);
    EXPECT_EQ(static_cast<tSCETestLink *>(sceTestRecord(road, b))->SpeedType, 3);
    EXPECT_STREQ(names(b)[9], "st");
    EXPECT_EQ(static_cast<tSCETestLink *>(sceTestRecord(road, c))->SpeedType, 7);
}

TEST_F(RoadSCETest, AbsentAndInvalidSlots)
{
    // An absent friction is the kind's default 1.0; "0" is 0.
    const int a = addLink({"0", "0", "0", "1", "0", "0", "0", "0", nullptr, "1"});
    const int b = addLink({"0", "0", "0", "1", "0", "0", "0", "0", "0", "1"});
    EXPECT_EQ(static_cast<tSCETestLink *>(sceTestRecord(road, a))->v[8], 1.0);
    EXPECT_EQ(static_cast<tSCETestLink *>(sceTestRecord(road, b))->v[8], 0.0);
    const int n = road->Obj.nObj;
    // Text where a number belongs is refused by its text (a parenthesised value of two words,
    // a number with a unit, a word), never read as 0; so is a number out of the road's bound.
    for (const char *text : {"$(w=a b)", "$(w=3.5 m)", "fifty", "5o.133", "1e10"}) {
        const int said = road->nMsg;
        EXPECT_EQ(addLink({text, "0", "0", "1", "0", "0", "0", "0", "1", "1"}), -1) << text;
        ASSERT_EQ(road->nMsg, said + 1) << text;
        EXPECT_EQ(std::string(road->Msg[said].Text),
                  std::string("Value '") + text + "' is " +
                      (strcmp(text, "1e10") == 0 ? "not a finite number of at most 1e9 in size"
                                                 : "not a number"))
            << text;
    }
    // Without its closing parenthesis, or of blanks only, a slot is invalid and the add fails.
    EXPECT_EQ(addLink({"$(w=a b", "0", "0", "1", "0", "0", "0", "0", "1", "1"}), -1);
    EXPECT_EQ(addLink({"0", "   ", "0", "1", "0", "0", "0", "0", "1", "1"}), -1);
    EXPECT_EQ(road->Obj.nObj, n);

    // A required int slot that is absent fails the split after everything else was read.
    tRec node(ROAD_OT_NODE1D, {"-1", "-1", "5", "1", "0", "-999", "-999", "0", nullptr});
    void *pub = calloc(1, sizeof(tSCETestNode));
    EXPECT_EQ(roadSplitSCE(road, node.R, pub, nullptr, ROAD_OT_NODE1D), -1);
    EXPECT_EQ(static_cast<tSCETestNode *>(pub)->s, 5);
    free(pub);
    EXPECT_EQ(roadAddObjectSCE(road, a, 0, ROAD_OT_NODE1D, node.R, -1, -1, -1), -1);
}

TEST_F(RoadSCETest, RefusedAndExistingObjectsLeaveNoNames)
{
    EXPECT_EQ(addLink({"-666", "0", "0", "1", "0", "0", "0", "0", "1", "1"}), -1);
    const int first = addLink({"$a=1", "0", "0", "1", "0", "0", "0", "0", "1", "1"});
    const int n = road->Obj.nObj;
    // The kind hands back an existing object: no new entry, its names stay.
    EXPECT_EQ(addLink({"-777", "$b=0", "0", "1", "0", "0", "0", "0", "1", "1"}), first);
    EXPECT_EQ(road->Obj.nObj, n);
    EXPECT_STREQ(names(first)[0], "a");
    EXPECT_EQ(names(first)[1], nullptr);
}

TEST_F(RoadSCETest, SettingReplacesValuesAndNames)
{
    const int id = addLink({"$a=1", "2", "0", "1", "0", "0", "0", "0", "1", "1"});
    tRec set(ROAD_OT_LINK, {"5", "$b=6", "0", "1", "0", "0", "0", "0", "1", "1"});
    EXPECT_EQ(RoadSetObjectSCE(road, id, ROAD_OT_SEGMENT, set.R, -1), -1);
    EXPECT_EQ(RoadSetObjectSCE(road, id + 100, ROAD_OT_LINK, set.R, -1), -1);
    tRec bad(ROAD_OT_LINK, {"$x", "6", "0", "1", "0", "0", "0", "0", "1", "1"});
    EXPECT_EQ(RoadSetObjectSCE(road, id, ROAD_OT_LINK, bad.R, -1), -1);
    EXPECT_STREQ(names(id)[0], "a"); // a failed split changes nothing

    ASSERT_EQ(RoadSetObjectSCE(road, id, ROAD_OT_LINK, set.R, -1), 0);
    EXPECT_EQ(static_cast<tSCETestLink *>(sceTestRecord(road, id))->v[1], 6);
    EXPECT_EQ(names(id)[0], nullptr);
    EXPECT_STREQ(names(id)[1], "b");
    tRec out(ROAD_OT_LINK);
    ASSERT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_LINK, out.R, nullptr), 0);
    EXPECT_EQ(out[0], "5");
    EXPECT_EQ(out[1], "$b=6");
    EXPECT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_LANE, out.R, nullptr), -1);
}

// An object's names record is one piece of the road's arena: names and values cost the system
// allocator nothing per slot (50 links with all ten values named take exactly what 50 without a
// name take), and the piece goes back when the names are replaced or the object is deleted (500
// sets and 500 deletions and adds take no new block).
TEST_F(RoadSCETest, NamesRecordsAreOnePieceOfTheRoadsArena)
{
    const auto allocsOfAdds = [&](bool named) {
        std::vector<std::string> t;
        for (int i = 0; i < 10; i++)
            t.push_back((named ? "$v" + std::to_string(i) + "=" : std::string()) +
                        (i == 3 ? "100" : i == 8 ? "1" : "0"));
        tRec r(ROAD_OT_LINK, {t[0].c_str(), t[1].c_str(), t[2].c_str(), t[3].c_str(), t[4].c_str(),
                              t[5].c_str(), t[6].c_str(), t[7].c_str(), t[8].c_str(), t[9].c_str()});
        std::vector<int> ids;
        ids.reserve(50);
        const long long before = roadMemSystemAllocs();
        TestAllocs = 0;
        TestCountAllocs = true;
        for (int k = 0; k < 50; k++) ids.push_back(roadAddObjectSCE(road, -1, 0, ROAD_OT_LINK, r.R, -1, -1, -1));
        TestCountAllocs = false;
        const long long allocs = roadMemSystemAllocs() - before + TestAllocs.load();
        for (int id : ids) {
            EXPECT_GE(id, 0);
            RoadDeleteObject(road, id);
        }
        return allocs;
    };
    allocsOfAdds(true); // the table's pages and the arena's block, used again below
    // What is left is the stand-in kind's own record (one operator new an object); the names
    // add nothing to it.
    const long long plain = allocsOfAdds(false), named = allocsOfAdds(true);
    if (testAllocCountingWorks()) {
        EXPECT_EQ(plain, 50);
    }
    EXPECT_EQ(named, plain);

    const int id = addLink({"$a=1", "2", "0", "1", "0", "0", "0", "0", "1", "1"});
    ASSERT_GE(id, 0);
    EXPECT_GT(roadGetObjEntry(road, id)->SCEBytes, 0);
    EXPECT_STREQ(names(id)[0], "a");
    tRec set(ROAD_OT_LINK, {"5", "$b=6", "0", "1", "0", "0", "0", "0", "1", "$st=1"});
    ASSERT_EQ(RoadSetObjectSCE(road, id, ROAD_OT_LINK, set.R, -1), 0);
    const int blocks = roadArenaBlocks(road->Arena);
    for (int k = 0; k < 500; k++) ASSERT_EQ(RoadSetObjectSCE(road, id, ROAD_OT_LINK, set.R, -1), 0);
    EXPECT_EQ(names(id)[0], nullptr);
    EXPECT_STREQ(names(id)[1], "b");
    EXPECT_STREQ(names(id)[9], "st");
    for (int k = 0; k < 500; k++) {
        const int other = addLink({"$c=3", "4", "0", "1", "0", "0", "0", "0", "1", "1"});
        ASSERT_GE(other, 0);
        RoadDeleteObject(road, other);
    }
    EXPECT_EQ(roadArenaBlocks(road->Arena), blocks);
}

TEST_F(RoadSCETest, ReferenceCodesAreMappedUnlessAnOldFileIsConverted)
{
    tRec in(ROAD_OT_ROADSURFACE, {"1", "2", "3", "2", "3", "1", "4", "5", "6", "opt \"x\" y", "7",
                                  "$lab=a b", "2", nullptr});
    char **values = static_cast<char **>(calloc(2, sizeof(char *)));
    values[0] = strdup("$v0=0.25");
    values[1] = strdup("0.5");
    in.R[13] = reinterpret_cast<char *>(values);
    const int id = RoadAddObjectSCE(road, -1, 0, ROAD_OT_ROADSURFACE, in.R, -1);
    ASSERT_GE(id, 0);
    const auto *s = static_cast<tSCETestSurface *>(sceTestRecord(road, id));
    EXPECT_EQ(s->LonRef0, 2);
    EXPECT_EQ(s->LonRef1, 3);
    EXPECT_STREQ(s->Options, "opt \"x\" y");
    EXPECT_STREQ(s->Label, "a b");
    ASSERT_EQ(s->nValues, 2);
    EXPECT_EQ(s->Values[0], 0.25);
    EXPECT_EQ(s->Values[1], 0.5);
    // The names record keeps the count and the names of the list.
    EXPECT_STREQ(names(id)[12], "2");
    EXPECT_STREQ(reinterpret_cast<char **>(names(id)[13])[0], "v0");
    EXPECT_EQ(reinterpret_cast<char **>(names(id)[13])[1], nullptr);

    tRec out(ROAD_OT_ROADSURFACE);
    ASSERT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_ROADSURFACE, out.R, nullptr), 0);
    EXPECT_EQ(out[3], "0"); // 2 is reported as 0, 3 as 1
    EXPECT_EQ(out[4], "1");
    EXPECT_EQ(out[9], "opt \"x\" y"); // raw: never named or quoted
    EXPECT_EQ(out[11], "$lab=a b");
    EXPECT_EQ(out[12], "2");
    EXPECT_EQ(str(out.list(13)[0]), "$v0=0.25");
    EXPECT_EQ(str(out.list(13)[1]), "0.5");

    road->Mode |= ROAD_MODE_PEND110 | ROAD_MODE_SCE7;
    tRec old(ROAD_OT_ROADSURFACE);
    ASSERT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_ROADSURFACE, old.R, nullptr), 0);
    road->Mode &= ~unsigned(ROAD_MODE_PEND110 | ROAD_MODE_SCE7);
    EXPECT_EQ(old[3], "2");
    EXPECT_EQ(old[4], "3");
    EXPECT_EQ(old[11], "$(lab=a b)");

    // A count whose values are missing: what could be made stays, and the merge fails.
    auto *live = static_cast<tSCETestSurface *>(sceTestRecord(road, id));
    double *keep = live->Values;
    live->Values = nullptr;
    tRec broken(ROAD_OT_ROADSURFACE);
    EXPECT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_ROADSURFACE, broken.R, nullptr), -1);
    EXPECT_EQ(broken[0], "1");
    live->Values = keep;
}

TEST_F(RoadSCETest, NodeListsOnlyInTheFilesForm)
{
    tRec lane(ROAD_OT_LANE, {"3.5", "3.25", "0", "1", "0", "0", "0", "2", nullptr});
    char ***nodes = static_cast<char ***>(calloc(2, sizeof(char **)));
    const char *n0[] = {"50", "-1", "0", "$w=3.5", "0", "-999", "-999", "0", "1"};
    const char *n1[] = {"51", "-1", "10", "3.25", "0", "-999", "-999", "0", "1"};
    for (int k = 0; k < 2; k++) {
        nodes[k] = static_cast<char **>(calloc(ROAD_SCE_NODE1D_SLOTS, sizeof(char *)));
        for (int i = 0; i < ROAD_SCE_NODE1D_SLOTS; i++) nodes[k][i] = strdup(k ? n1[i] : n0[i]);
    }
    lane.R[8] = reinterpret_cast<char *>(nodes);
    const int id = RoadAddObjectSCE(road, -1, 0, ROAD_OT_LANE, lane.R, -1);
    ASSERT_GE(id, 0);
    // The split list was handed to the lane as its width nodes, with their ids.
    ASSERT_EQ(RoadGetObjectType(road, 50), ROAD_OT_NODE1D);
    ASSERT_EQ(RoadGetObjectType(road, 51), ROAD_OT_NODE1D);
    EXPECT_EQ(static_cast<tSCETestNode *>(sceTestRecord(road, 50))->Value, 3.5);
    EXPECT_EQ(static_cast<tSCETestNode *>(sceTestRecord(road, 51))->s, 10);

    // The editor's form has no node list; the file's form names each node from its own names.
    tRec editor(ROAD_OT_LANE);
    ASSERT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_LANE, editor.R, nullptr), 0);
    EXPECT_EQ(editor.R[7], nullptr);
    EXPECT_EQ(editor.R[8], nullptr);
    tRec named(ROAD_OT_NODE1D, {"-1", "-1", "20", "$wEnd=3", "0", "-999", "-999", "1", "1"});
    const int nodeId = roadAddObjectSCE(road, id, 0, ROAD_OT_NODE1D, named.R, -1, -1, 60);
    ASSERT_EQ(nodeId, 60);
    road->Mode |= ROAD_MODE_SCE7;
    tRec file(ROAD_OT_LANE);
    ASSERT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_LANE, file.R, nullptr), 0);
    road->Mode &= ~unsigned(ROAD_MODE_SCE7);
    ASSERT_EQ(file[7], "3");
    char ***got = file.nodes(8);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(str(got[0][0]), "50");
    EXPECT_EQ(str(got[0][3]), "3.5"); // the list's own names are not those of its nodes
    EXPECT_EQ(str(got[2][0]), "60");
    EXPECT_EQ(str(got[2][3]), "$wEnd=3");
    EXPECT_EQ(str(got[2][7]), "1");

    // A node's own record: its id and depends-on object unnamed, its reference as stored.
    tRec node(ROAD_OT_NODE1D);
    ASSERT_EQ(RoadGetObjectSCE(road, nodeId, ROAD_OT_NODE1D, node.R, nullptr), 0);
    EXPECT_EQ(node[0], "60");
    EXPECT_EQ(node[1], "-1");
    EXPECT_EQ(node[3], "$wEnd=3");
}

TEST_F(RoadSCETest, JunctionHeightMapsAndTheirGrid)
{
    tRec j(ROAD_OT_JUNCTION,
           {"10", "20", "0", "1", "$f=0.9", "Urban", nullptr, "2", nullptr, nullptr});
    char **simple = static_cast<char **>(calloc(7, sizeof(char *)));
    for (int i = 0; i < 7; i++) simple[i] = strdup(i == 1 ? "$z=5" : "0");
    char **g = static_cast<char **>(calloc(13, sizeof(char *)));
    const char *head[] = {"1", "2", "3", "45", "1", "1", "1", "0", "2", "3"};
    for (int i = 0; i < 10; i++) g[i] = strdup(head[i]);
    auto vec = [](std::initializer_list<const char *> t) {
        char **v = static_cast<char **>(calloc(t.size(), sizeof(char *)));
        int i = 0;
        for (const char *s : t) v[i++] = strdup(s);
        return v;
    };
    g[10] = reinterpret_cast<char *>(vec({"0", "$du=1", "1"}));
    g[11] = reinterpret_cast<char *>(vec({"0", "1", "1", "1"}));
    char ***z = static_cast<char ***>(calloc(2, sizeof(char **)));
    z[0] = vec({"0.1", "0.2", "$h=0.3"});
    z[1] = vec({"1.1", "1.2", "1.2345678"});
    g[12] = reinterpret_cast<char *>(z);
    j.R[8] = reinterpret_cast<char *>(simple);
    j.R[9] = reinterpret_cast<char *>(g);
    const int id = RoadAddObjectSCE(road, -1, 0, ROAD_OT_JUNCTION, j.R, -1);
    ASSERT_GE(id, 0);
    EXPECT_GT(roadGetObjEntry(road, id)->SCEBytes, 0); // sub-records and grid in one piece
    const auto *rec = static_cast<tSCETestJunc *>(sceTestRecord(road, id));
    ASSERT_NE(rec->Simple, nullptr);
    EXPECT_EQ(rec->Simple->v[1], 5);
    ASSERT_NE(rec->Grid, nullptr);
    EXPECT_EQ(rec->Grid->nu, 2);
    EXPECT_EQ(rec->Grid->nv, 3);
    EXPECT_EQ(rec->Grid->u[1], 1);
    EXPECT_EQ(rec->Grid->z[0][2], 0.3f);
    EXPECT_EQ(rec->Grid->z[1][2], 1.2345678f);

    road->Mode |= ROAD_MODE_SCE7;
    tRec out(ROAD_OT_JUNCTION);
    ASSERT_EQ(RoadGetObjectSCE(road, id, ROAD_OT_JUNCTION, out.R, nullptr), 0);
    road->Mode &= ~unsigned(ROAD_MODE_SCE7);
    EXPECT_EQ(out[4], "$f=0.9");
    EXPECT_EQ(out[5], "Urban");
    EXPECT_EQ(out[6], "-"); // a NULL text is written as "-"
    char **os = out.list(8), **og = out.list(9);
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(str(os[1]), "$z=5");
    ASSERT_NE(og, nullptr);
    EXPECT_EQ(str(og[8]), "2");
    EXPECT_EQ(str(og[9]), "3");
    char **u = reinterpret_cast<char **>(og[10]), **v = reinterpret_cast<char **>(og[11]);
    EXPECT_EQ(str(u[1]), "$du=1");
    EXPECT_EQ(str(u[2]), "1");
    EXPECT_EQ(str(v[3]), "1");
    char ***oz = reinterpret_cast<char ***>(og[12]);
    EXPECT_EQ(str(oz[0][2]), "$h=0.3");
    EXPECT_EQ(str(oz[1][2]), "1.23457"); // heights with 6 digits

    // The names in use: each once, in order of first appearance, never a node id or count.
    int cap = 0, n = 0;
    char **list = nullptr;
    tRec node(ROAD_OT_NODE1D, {"$id=3", "-1", "$s=1", "0", "0", "-999", "-999", "0", "1"});
    roadAddObjectSCE(road, id, 0, ROAD_OT_NODE1D, node.R, -1, -1, -1);
    roadSCEGetAllNamedValues(road, &cap, &n, &list);
    std::vector<std::string> all(list, list + n);
    EXPECT_EQ(all, (std::vector<std::string>{"f", "z", "s"}));
    roadSCEFreeStrList(&cap, &n, &list);
}

TEST_F(RoadSCETest, CopiesRenameThroughTheTableAndFreeingTwiceIsHarmless)
{
    tRec src(ROAD_OT_ROADSURFACE, {"$A=1", "$AB=2", nullptr, "0", "0", "0", "0", "0", "0", "r", "0",
                                   "$A=x", "1", nullptr});
    char **values = static_cast<char **>(calloc(1, sizeof(char *)));
    values[0] = strdup("A");
    src.R[13] = reinterpret_cast<char *>(values);
    tRoadSCEReplaceTable *t = nullptr;
    roadSCEAddToReplaceStrTable("A", "B", &t);
    roadSCEAddToReplaceStrTable("$A=1", "$B=1", &t);
    tRec dst(ROAD_OT_ROADSURFACE);
    ASSERT_EQ(roadCopySCE(src.R, dst.R, ROAD_OT_ROADSURFACE, t, 1), 0);
    EXPECT_EQ(dst[0], "$B=1");
    EXPECT_EQ(dst[1], "$AB=2"); // whole texts only
    EXPECT_EQ(dst[2], "(null)");
    EXPECT_EQ(str(dst.list(13)[0]), "B");
    EXPECT_NE(dst.list(13), src.list(13));
    EXPECT_EQ(roadCopySCE(src.R, dst.R, ROAD_OT_ROUTE, t, 1), -1);
    roadSCEFreeReplaceStrTable(&t);

    RoadFreeObjectContentSCE(dst.R, ROAD_OT_ROADSURFACE);
    for (int i = 0; i < 14; i++) EXPECT_EQ(dst.R[i], nullptr);
    RoadFreeObjectContentSCE(dst.R, ROAD_OT_ROADSURFACE); // and once more at its end
    RoadFreeObjectContentSCE(nullptr, ROAD_OT_ROADSURFACE);
}

TEST_F(RoadSCETest, HeightMapDefaultsAndCopies)
{
    char *grid[ROAD_SCE_HM_GRID_SLOTS] = {};
    roadCopyHeightMapSCE(nullptr, grid, ROAD_SCE_HM_GRID, nullptr);
    for (int i = 0; i < 10; i++) EXPECT_STREQ(grid[i], "0") << i;
    for (int i = 10; i < 13; i++) EXPECT_EQ(grid[i], nullptr);
    char *copy[ROAD_SCE_HM_GRID_SLOTS] = {};
    roadCopyHeightMapSCE(grid, copy, ROAD_SCE_HM_GRID, nullptr);
    EXPECT_STREQ(copy[8], "0");
    EXPECT_EQ(copy[12], nullptr); // no grid is copied
    RoadFreeHeightMapContentSCE(copy, ROAD_SCE_HM_GRID);
    RoadFreeHeightMapContentSCE(grid, ROAD_SCE_HM_GRID);
    char *simple[ROAD_SCE_HM_SIMPLE_SLOTS] = {};
    roadCopyHeightMapSCE(nullptr, simple, ROAD_SCE_HM_SIMPLE, nullptr);
    EXPECT_STREQ(simple[6], "0");
    RoadFreeHeightMapContentSCE(simple, ROAD_SCE_HM_SIMPLE);
    EXPECT_EQ(simple[6], nullptr);
}

TEST_F(RoadSCETest, KindsWithoutNamedValueFormAndLayoutsThatDoNotFit)
{
    char *none[4] = {};
    EXPECT_EQ(roadMergeSCE(road, 0, ROAD_OT_ROUTE, none, nullptr), 0);
    for (char *t : none) EXPECT_EQ(t, nullptr);
    char **rec = reinterpret_cast<char **>(1);
    EXPECT_EQ(roadMemCallocSCE(ROAD_OT_ROUTE, &rec), 0);
    EXPECT_EQ(rec, nullptr);
    // A kind that has the form but no layout cannot be merged or added.
    const tRoadSCELayout *seg = roadSCELayoutGet(ROAD_OT_SEGMENT);
    roadSCELayoutRegister(ROAD_OT_SEGMENT, nullptr);
    tRec s(ROAD_OT_SEGMENT);
    EXPECT_EQ(roadAddObjectSCE(road, -1, 0, ROAD_OT_SEGMENT, s.R, -1, -1, -1), -1);
    roadSCELayoutRegister(ROAD_OT_SEGMENT, seg);

    // The lane's layout is refused by kinds of another shape.
    const tRoadSCELayout *lane = roadSCELayoutGet(ROAD_OT_LANE);
    EXPECT_EQ(roadSCELayoutRegister(ROAD_OT_LINK, lane), -1);   // 9 members for 10 slots
    EXPECT_EQ(roadSCELayoutRegister(ROAD_OT_NODE1D, lane), -1); // a node list in a text slot
    EXPECT_EQ(roadSCELayoutRegister(ROAD_OT_ROUTE, lane), -1);
    EXPECT_NE(roadSCELayoutGet(ROAD_OT_NODE1D), lane);
}

} // namespace
