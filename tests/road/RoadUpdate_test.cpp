// Road update: queuing (once per pair, everything an edit touches and nothing else, checked
// against a dependency graph written by hand for a small road), the run by phase and id, the
// phase limit, suspension, failures, edits during the run, and the upkeep of the successor
// lists when objects come and go in any order.
#include "road/Road.h"
#include "road/core/RoadKind.h"
#include "tests/road/RoadTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

typedef std::set<std::pair<int, int>> tPairs;

// Every pair queued in the road's lists.
tPairs queued(tRoadInst *road)
{
    roadUpdateMergeQueued(road);
    tPairs s;
    for (int p = 0; p < ROAD_nUpdPhases; p++)
        for (int i = 0; i < road->UpdLists[p]->n; i++) {
            const tRoadUpdPair &pr = road->UpdLists[p]->Pairs[i];
            EXPECT_EQ(pr.Phase, p);
            s.insert({pr.ObjId, pr.Phase});
        }
    return s;
}

void clearQueues(tRoadInst *road)
{
    roadUpdateMergeQueued(road);
    for (int p = 0; p < ROAD_nUpdPhases; p++) road->UpdLists[p]->n = 0;
}

// The small road of the hand-written graph, by role.
enum tRole { L, R, LS1, LS2, LaneA, LaneB, N, P, LP, Bm, Mk, G, Mg, J, A1, nRoles };
const char *const RoleName[nRoles] = {"link", "ref line", "lane section 1", "lane section 2",
                                      "lane A", "lane B", "node", "elevation", "lane path",
                                      "bump", "marker on path", "global line", "global marker",
                                      "junction", "arm"};

class RoadUpdateTest : public RoadWithTestKinds {
  protected:
    int id[nRoles] = {};

    // Builds the small road, its objects added in the given order of roles.
    void build(const std::vector<tRole> &order)
    {
        for (tRole r : order) {
            tTestRec rec{};
            int parent = -1, on = -1, type = 0;
            switch (r) {
            case L: type = ROAD_OT_LINK, rec.Length = 100, rec.s0 = 5, rec.s1 = 95; break;
            case R: type = ROAD_OT_REFLINE, parent = id[L]; break;
            case LS1: type = ROAD_OT_LANESECTION, parent = id[L], rec.Length = 50; break;
            case LS2: type = ROAD_OT_LANESECTION, parent = id[L], rec.Start = 50, rec.Length = 50; break;
            case LaneA: type = ROAD_OT_LANE, parent = id[LS1]; break;
            case LaneB: type = ROAD_OT_LANE, parent = id[LS2]; break;
            case N: type = ROAD_OT_NODE1D, parent = id[LaneA]; break;
            case P: type = ROAD_OT_ELEVATION, parent = id[L]; break;
            case LP: type = ROAD_OT_LANEPATH, parent = id[LaneA], rec.Length = 50; break;
            case Bm: type = ROAD_OT_BUMP0, parent = id[R]; break;
            case Mk: type = ROAD_OT_MARKER_DRVSPEED, parent = id[R], on = id[LP]; break;
            case G: type = ROAD_OT_REFLINE; break;
            case Mg: type = ROAD_OT_MARKER_DRVSPEED, parent = id[G]; break;
            case J: type = ROAD_OT_JUNCTION; break;
            case A1: type = ROAD_OT_JUNCTIONARM, parent = id[J], on = id[L]; break;
            default: break;
            }
            id[r] = testAdd(road, type, parent, 0, on, -1, &rec);
            ASSERT_GE(id[r], 0) << RoleName[r];
        }
        clearQueues(road);
    }

    // What a change of each object must queue, written by hand from the dependency rules.
    std::map<int, tPairs> expected()
    {
        const tPairs tasksOfPath = {{0, 17}, {4, 18}, {5, 18}, {2, 19}};
        const tPairs marker = {{id[Mk], 15}, {id[R], 16}, {5, 18}, {2, 19}};
        tPairs lanePath = {{id[LP], 8}};
        lanePath.insert(marker.begin(), marker.end());
        lanePath.insert(tasksOfPath.begin(), tasksOfPath.end());
        tPairs items = lanePath; // what the link line's phase 6 brings: lane path, bump, marker
        items.insert({id[Bm], 7});
        tPairs profile = items;
        profile.insert({id[P], 6});
        tPairs laneSection = profile; // a lane section brings its line and the profile
        laneSection.insert({{id[LS1], 4}, {id[R], 6}});
        tPairs link = laneSection;
        link.insert({{id[L], 3}, {id[LS2], 4}});
        tPairs line = link;
        line.insert({id[R], 2});
        tPairs junction = line;
        junction.insert({id[J], 8});
        tPairs laneSection2 = laneSection;
        laneSection2.erase({id[LS1], 4});
        laneSection2.insert({id[LS2], 4});
        return {
            {id[N], laneSection},  {id[LaneA], laneSection}, {id[LS1], laneSection},
            {id[LaneB], laneSection2}, {id[LS2], laneSection2}, {id[L], link},
            {id[R], line},         {id[P], profile},         {id[LP], lanePath},
            {id[Bm], {{id[Bm], 7}, {id[R], 16}}},          {id[Mk], marker},
            {id[G], {{id[G], 1}, {id[Mg], 15}, {id[G], 16}, {5, 18}, {2, 19}}},
            {id[Mg], {{id[Mg], 15}, {id[G], 16}, {5, 18}, {2, 19}}},
            {id[J], junction},     {id[A1], junction},
        };
    }

    void expectGraph()
    {
        for (const auto &[obj, pairs] : expected()) {
            SCOPED_TRACE(RoleName[std::find(id, id + nRoles, obj) - id]);
            clearQueues(road);
            ASSERT_EQ(roadUpdateSet(road, obj), 0);
            EXPECT_EQ(queued(road), pairs);
        }
        clearQueues(road);
    }
};

TEST_F(RoadUpdateTest, AChangeQueuesExactlyItsDependants)
{
    build({L, R, LS1, LS2, LaneA, LaneB, N, P, LP, Bm, Mk, G, Mg, J, A1});
    expectGraph();
}

// The same graph when dependants come before what they depend on: each newcomer enters the
// lists of the objects it follows.
TEST_F(RoadUpdateTest, TheGraphDoesNotDependOnTheOrderOfAdding)
{
    build({L, J, A1, P, LS2, LaneB, R, Bm, LS1, LaneA, LP, Mk, N, G, Mg});
    expectGraph();
}

TEST_F(RoadUpdateTest, DeletedObjectsLeaveTheListsAndTheQueues)
{
    build({L, R, LS1, LS2, LaneA, LaneB, N, P, LP, Bm, Mk, G, Mg, J, A1});
    ASSERT_EQ(roadUpdateSet(road, id[L]), 0);
    ASSERT_TRUE(queued(road).count({id[Bm], 7}));
    RoadDeleteObject(road, id[Bm]);
    EXPECT_FALSE(queued(road).count({id[Bm], 7}));
    clearQueues(road);
    roadUpdateSet(road, id[R]);
    EXPECT_FALSE(queued(road).count({id[Bm], 7}));
    EXPECT_TRUE(queued(road).count({id[Mk], 15}));

    // An id used again by a new object is not reached through the old one's pairs.
    clearQueues(road);
    const int again = testAdd(road, ROAD_OT_NODE1D, id[LaneB], 0, -1, id[Bm]);
    ASSERT_EQ(again, id[Bm]);
    clearQueues(road);
    roadUpdateSet(road, id[P]);
    for (const auto &pr : queued(road)) EXPECT_NE(pr.first, again);
}

TEST_F(RoadUpdateTest, PairsRunOnceByPhaseThenIdWhateverTheOrderOfQueuing)
{
    build({L, R, LS1, LS2, LaneA, LaneB, N, P, LP, Bm, Mk, G, Mg, J, A1});
    // Queued from the last to the first, some twice.
    for (int r = nRoles - 1; r >= 0; r--) roadUpdateSet(road, id[r]);
    roadUpdateSet(road, id[Mk]);
    roadUpdateSet(road, id[L]);
    TestUpdates.clear();
    ASSERT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
    std::vector<std::pair<int, int>> byPhase;
    for (auto [obj, phase] : TestUpdates) byPhase.push_back({phase, obj});
    std::vector<std::pair<int, int>> sorted = byPhase;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(byPhase, sorted); // phases ascending, ids ascending within a phase
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()); // each once
    EXPECT_EQ(queued(road), tPairs{});
    // Every object with a phase ran in each of its queued phases, tasks included.
    const tPairs ran(byPhase.begin(), byPhase.end());
    EXPECT_TRUE(ran.count({3, id[L]}));
    EXPECT_TRUE(ran.count({2, id[R]}) && ran.count({6, id[R]}) && ran.count({16, id[R]}));
    EXPECT_TRUE(ran.count({17, 0}) && ran.count({19, 2})); // path lists, right of way
    EXPECT_FALSE(ran.count({0, id[N]})); // phase-0 objects are recomputed by their owners
}

// A pair queued behind a higher id of its phase (the road marker Mk after the global one Mg,
// the link line R after the global line G) waits aside until its list is read: it is seen as
// queued, runs once in id order, and runs again each time it is queued again after its run.
TEST_F(RoadUpdateTest, PairsQueuedBehindAHigherIdRunEveryTimeTheyAreQueued)
{
    build({L, R, LS1, LS2, LaneA, LaneB, N, P, LP, Bm, Mk, G, Mg, J, A1});
    ASSERT_LT(id[Mk], id[Mg]);
    ASSERT_LT(id[R], id[G]);
    const std::vector<std::pair<int, int>> want = {
        {id[Mk], 15}, {id[Mg], 15}, {id[R], 16}, {id[G], 16}};
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        for (int k = 0; k < 3; k++) roadUpdateSet(road, id[Mg]), roadUpdateSet(road, id[Mk]);
        if (round == 0) { // asked before the run (the run merges on its own in the later rounds)
            EXPECT_EQ(roadUpdateObjectNeedsUpdate(road, id[Mk]), 1);
            EXPECT_EQ(roadUpdateObjectNeedsUpdate(road, id[Mg]), 1);
        }
        TestUpdates.clear();
        ASSERT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
        std::vector<std::pair<int, int>> ran;
        for (const auto &pr : TestUpdates)
            if (pr.second == 15 || pr.second == 16) ran.push_back(pr);
        EXPECT_EQ(ran, want);
        EXPECT_EQ(roadUpdateObjectNeedsUpdate(road, id[Mk]), 0);
        EXPECT_EQ(queued(road), tPairs{});
    }
    // Set aside, then deleted before the run: it does not run.
    roadUpdateSet(road, id[Mg]), roadUpdateSet(road, id[Mk]);
    RoadDeleteObject(road, id[Mk]);
    TestUpdates.clear();
    ASSERT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
    EXPECT_EQ(std::count(TestUpdates.begin(), TestUpdates.end(), std::pair<int, int>{id[Mk], 15}),
              0);
    EXPECT_EQ(std::count(TestUpdates.begin(), TestUpdates.end(), std::pair<int, int>{id[Mg], 15}),
              1);
}

TEST_F(RoadUpdateTest, ThePhaseLimitLeavesLaterPhasesQueued)
{
    build({L, R, LS1, LS2, LaneA, LaneB, N, P, LP, Bm, Mk, G, Mg, J, A1});
    roadUpdateSet(road, id[J]);
    TestUpdates.clear();
    ASSERT_EQ(roadUpdate(road, 4), 0);
    for (auto [obj, phase] : TestUpdates) EXPECT_LE(phase, 4) << obj;
    EXPECT_TRUE(queued(road).count({id[J], 8}));
    EXPECT_EQ(roadUpdate(road, -1), 0); // images only
    EXPECT_TRUE(queued(road).count({id[J], 8}));
    TestUpdates.clear();
    ASSERT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
    EXPECT_NE(std::find(TestUpdates.begin(), TestUpdates.end(), std::pair<int, int>{id[J], 8}),
              TestUpdates.end());
    EXPECT_EQ(queued(road), tPairs{});
}

TEST_F(RoadUpdateTest, SuspendedUpdatesKeepTheirPairs)
{
    build({L, R, LS1, LS2, LaneA, LaneB, N, P, LP, Bm, Mk, G, Mg, J, A1});
    roadUpdateSet(road, id[L]);
    const tPairs before = queued(road);
    ASSERT_EQ(roadUpdateSwitch(road, 0), 0);
    roadUpdateSet(road, id[G]); // edits go on accumulating
    TestUpdates.clear();
    EXPECT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
    EXPECT_TRUE(TestUpdates.empty());
    tPairs both = before;
    both.insert({{id[G], 1}, {id[Mg], 15}, {id[G], 16}});
    EXPECT_EQ(queued(road), both);
    EXPECT_EQ(roadUpdateSwitch(road, 2), -1);
    EXPECT_EQ(roadUpdateSwitch(nullptr, 1), ROAD_ERR_ROAD);
    ASSERT_EQ(roadUpdateSwitch(road, 1), 0);
    EXPECT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
    EXPECT_EQ(TestUpdates.size(), both.size());
    EXPECT_EQ(queued(road), tPairs{});
}

TEST_F(RoadUpdateTest, FailuresAreWarnedCountedAndFatalOutsideBulkMode)
{
    build({L, R, LS1, LS2, LaneA, LaneB, N, P, LP, Bm, Mk, G, Mg, J, A1});
    testObj(road, id[LP])->FailUpdate = 1;
    roadUpdateSet(road, id[L]);
    TestUpdates.clear();
    EXPECT_EQ(roadUpdate(road, ROAD_UPD_NONE), -1);
    ASSERT_GE(road->nMsg, 1);
    const tRoadMsg &m = road->Msg[road->nMsg - 1];
    EXPECT_STREQ(m.Text, ("Builder update - failed to update LanePath " + std::to_string(id[LP])).c_str());
    EXPECT_EQ(m.Type, ROAD_MSG_WARNING);
    EXPECT_EQ(m.Code, -1);
    EXPECT_FALSE(roadObjIdIsValid(road, id[LP]));
    // The run went on after the failure.
    EXPECT_NE(std::find(TestUpdates.begin(), TestUpdates.end(), std::pair<int, int>{id[Mk], 15}),
              TestUpdates.end());

    road->Mode |= ROAD_MODE_BULK;
    roadUpdateSet(road, id[LP]);
    EXPECT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);

    // A type without an update fails as well (guide posts stand in for one, their kind
    // replaced by an empty one for the while).
    const tRoadKind kept = *roadKindGet(ROAD_OT_GUIDEPOST);
    const tRoadKind none{};
    ASSERT_EQ(roadKindRegister(ROAD_OT_GUIDEPOST, &none), 0);
    int rec = 0;
    const int noKind = roadAddObject(road, -1, ROAD_OT_GUIDEPOST, &rec, -1);
    road->Mode &= ~unsigned(ROAD_MODE_BULK);
    roadUpdateSet(road, noKind);
    EXPECT_EQ(roadUpdate(road, ROAD_UPD_NONE), -1);
    EXPECT_STREQ(road->Msg[road->nMsg - 1].Text,
                 ("Builder update - failed to update Guidepost " + std::to_string(noKind)).c_str());
    roadDeleteObject(road, noKind);
    roadKindRegister(ROAD_OT_GUIDEPOST, &kept);
}

TEST_F(RoadUpdateTest, AFailingBackgroundImageStopsTheRun)
{
    build({L, R, LS1, LS2, LaneA, LaneB, N, P, LP, Bm, Mk, G, Mg, J, A1});
    tTestRec rec{};
    rec.FailUpdate = 1;
    const int img = testAdd(road, ROAD_OT_BGIMAGE, -1, 0, -1, -1, &rec);
    EXPECT_TRUE(roadGetObjEntry(road, img)->Flags & ROAD_OBJ_BGIMG_PENDING);
    roadUpdateSet(road, id[L]);
    TestUpdates.clear();
    EXPECT_EQ(roadUpdate(road, ROAD_UPD_NONE), -1);
    EXPECT_TRUE(TestUpdates.empty());
    EXPECT_STREQ(road->Msg[road->nMsg - 1].Text,
                 ("Builder update - failed to update background image 0 (object " +
                  std::to_string(img) + ")")
                     .c_str());
    road->Mode |= ROAD_MODE_BULK;
    EXPECT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
    EXPECT_FALSE(TestUpdates.empty());

    // Gone, the image no longer stops a run; one added again does.
    road->Mode &= ~unsigned(ROAD_MODE_BULK);
    roadKindGet(ROAD_OT_BGIMAGE)->Delete(road, img);
    ASSERT_EQ(roadGetObjEntry(road, img), nullptr);
    roadUpdateSet(road, id[L]);
    TestUpdates.clear();
    EXPECT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
    EXPECT_FALSE(TestUpdates.empty());
    const int again = testAdd(road, ROAD_OT_BGIMAGE, -1, 0, -1, -1, &rec);
    roadUpdateSet(road, id[L]);
    TestUpdates.clear();
    EXPECT_EQ(roadUpdate(road, ROAD_UPD_NONE), -1);
    EXPECT_TRUE(TestUpdates.empty());
    roadKindGet(ROAD_OT_BGIMAGE)->Delete(road, again);
}

// An update that queues an object of its own phase with a lower id: both run, each once.
TEST_F(RoadUpdateTest, PairsQueuedDuringTheirPhaseRunOnce)
{
    build({L, R, LS1, LS2, LaneA, LaneB, N, P, LP, Bm, Mk, G, Mg, J, A1});
    testObj(road, id[LS2])->QueueOnUpdate = id[LS1]; // LS1 has the lower id, phase 4 too
    roadUpdateSet(road, id[LS2]);
    TestUpdates.clear();
    ASSERT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
    const auto runs = [&](int obj, int phase) {
        return std::count(TestUpdates.begin(), TestUpdates.end(), std::pair<int, int>{obj, phase});
    };
    EXPECT_EQ(runs(id[LS2], 4), 1);
    EXPECT_EQ(runs(id[LS1], 4), 1);
    EXPECT_EQ(runs(id[R], 6), 1);
    EXPECT_EQ(queued(road), tPairs{});
}

TEST_F(RoadUpdateTest, JunctionsFollowTheirArmsOnly)
{
    const int j = testAdd(road, ROAD_OT_JUNCTION, -1);
    clearQueues(road);
    EXPECT_EQ(roadUpdateSet(road, j), 0);
    EXPECT_EQ(queued(road), tPairs{});
    EXPECT_EQ(roadUpdateSet(road, 999), -1);
}

TEST_F(RoadUpdateTest, QueuingEverythingAndAskingWhatIsQueued)
{
    build({L, R, LS1, LS2, LaneA, LaneB, N, P, LP, Bm, Mk, G, Mg, J, A1});
    road->Valid = 1;
    ASSERT_EQ(roadUpdateSetAll(road), 0);
    EXPECT_EQ(road->Valid, 0);
    const tPairs all = queued(road);
    EXPECT_TRUE(all.count({id[R], 2}) && all.count({id[R], 6}) && all.count({id[R], 16}));
    EXPECT_TRUE(all.count({id[L], 3}) && all.count({id[Mg], 15}) && all.count({id[J], 8}));
    for (int t = 0; t < ROAD_nTasks; t++)
        EXPECT_TRUE(all.count({RoadUpdTaskPair[t].ObjId, RoadUpdTaskPair[t].Phase}));
    for (const auto &pr : all) EXPECT_GE(pr.second, 1); // phase 0 is never queued
    EXPECT_FALSE(all.count({id[N], 0}));
    EXPECT_EQ(roadUpdateObjectNeedsUpdate(road, id[L]), 1);
    EXPECT_EQ(roadUpdateObjectNeedsUpdate(road, id[N]), 0);
    ASSERT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
    EXPECT_EQ(roadUpdateObjectNeedsUpdate(road, id[L]), 0);
}

TEST_F(RoadUpdateTest, ChangeBitsForTheDrawingSide)
{
    build({L, R, LS1, LS2, LaneA, LaneB, N, P, LP, Bm, Mk, G, Mg, J, A1});
    const auto flags = [&](int r) -> unsigned & { return roadGetObjEntry(road, id[r])->Flags; };
    for (int r = 0; r < nRoles; r++) flags(r) &= ROAD_OBJ_VALID;
    EXPECT_EQ(roadUpdateObjectUpdated(road, roadGetObjEntry(road, id[LS1])), 0);
    EXPECT_EQ(flags(LS1) & ~unsigned(ROAD_OBJ_VALID), 0x2000u);
    EXPECT_EQ(flags(L) & ~unsigned(ROAD_OBJ_VALID), 0x1802u);
    roadUpdateObjectUpdated(road, roadGetObjEntry(road, id[Bm]));
    EXPECT_EQ(flags(Bm) & 0x200000u, 0x200000u);
    roadUpdateObjectUpdated(road, roadGetObjEntry(road, id[Mk]));
    EXPECT_EQ(flags(Mk) & 0x10100000u, 0x10100000u);
    int rec = 0;
    const int pcc = roadAddObject(road, -1, ROAD_OT_PCC, &rec, -1);
    EXPECT_EQ(roadUpdateObjectUpdated(road, roadGetObjEntry(road, pcc)), -1);
}

// Every object's successor lists, as sets of (list, id, phase).
std::set<std::tuple<int, int, int, int>> allSuccessors(tRoadInst *road)
{
    std::set<std::tuple<int, int, int, int>> s;
    int id = 0;
    for (tRoadObjEntry *e; (e = roadObjTableNext(&road->Obj, &id)); id++)
        for (int k = 0; k < ROAD_nUpdPhases; k++)
            if (const tRoadUpdList *l = roadUpdateSuccFind(e, k))
                for (int i = 0; i < l->n; i++)
                    s.insert({id, k, l->Pairs[i].ObjId, l->Pairs[i].Phase});
    return s;
}

// Lists rebuilt from the successor rules alone (after a bulk load) equal those that the
// newcomers entered one by one through the mirror rules; refreshing a part changes nothing
// either, and an object whose lists are removed is reached from nowhere.
TEST_F(RoadUpdateTest, RebuiltAndRefreshedListsEqualTheIncrementalOnes)
{
    build({L, J, A1, P, LS2, LaneB, R, Bm, LS1, LaneA, LP, Mk, N, G, Mg});
    const auto incremental = allSuccessors(road);
    EXPECT_EQ(roadUpdateSetDependenciesAll(road, 1), road->Obj.Cap);
    EXPECT_EQ(allSuccessors(road), incremental);
    roadUpdateRefreshDependenciesLink(road, id[L]);
    roadUpdateRefreshDependenciesJunc(road, id[J]);
    roadUpdateRefreshDependenciesRL(road, id[G]);
    roadUpdateHandleLSAdd(road, id[LS1]);
    roadUpdateHandleLSDelete(road, id[LS2]);
    EXPECT_EQ(allSuccessors(road), incremental);

    roadUpdateRemoveUpdateDependencies(road, id[P]);
    for (const auto &[owner, k, to, phase] : allSuccessors(road)) {
        EXPECT_NE(owner, id[P]);
        EXPECT_NE(to, id[P]);
    }
    roadUpdateObjectAndChildrenCleanUpdateLists(road, id[L]);
    for (const auto &t : allSuccessors(road)) {
        const int root = roadObjIdGetRootObjId(road, std::get<0>(t), 0);
        EXPECT_NE(root, id[L]);
    }
}

TEST_F(RoadUpdateTest, UpdateListsStaySortedAndHoldEachPairOnce)
{
    tRoadUpdList l{};
    for (int id : {5, 3, 9, 3, 1, 5}) ASSERT_EQ(roadUpdListInsert(&l, id, 2), 0);
    ASSERT_EQ(roadUpdListInsert(&l, 3, 4), 0); // same id, another phase
    ASSERT_EQ(l.n, 5);
    for (int i = 1; i < l.n; i++) EXPECT_LE(l.Pairs[i - 1].ObjId, l.Pairs[i].ObjId);
    EXPECT_GE(roadUpdListFind(&l, 3, 4), 0);
    EXPECT_GE(roadUpdListFind(&l, 3, 2), 0);
    EXPECT_EQ(roadUpdListFind(&l, 3, 7), -1);
    roadUpdListRemoveId(&l, 3);
    EXPECT_EQ(l.n, 3);
    EXPECT_EQ(l.Pairs[l.n].ObjId, -1); // a cleared slot
    roadUpdListFree(&l);
}

} // namespace
