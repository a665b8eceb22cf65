// Road object table: the id rules (automatic ids after deletions, the reserved and blocked
// ranges, ids in use, the highest valid id, growth that fails), the counters after a bulk load,
// the id check with its codes and messages, entry lists and the editor's dirty lists.
#include "road/Road.h"
#include "road/core/RoadKind.h"
#include "tests/road/RoadTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RoadObjectTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    int rec = 0; // a record for the plain registrations
    void SetUp() override { road = RoadNew(); }
    void TearDown() override
    {
        roadMemSetFailAfter(-1);
        RoadDelete(road);
    }
    int add(int id, int type = ROAD_OT_NODE1D, int parent = -1)
    {
        return roadAddObject(road, parent, type, &rec, id);
    }
    std::string lastMsg()
    {
        return road->nMsg ? road->Msg[road->nMsg - 1].Text : "";
    }
};

// The id rules, one row per case: which ids exist before, which id is asked for (-1: the first
// free one), and what roadAddObject answers.
TEST_F(RoadObjectTest, IdRules)
{
    struct tCase {
        const char *what;
        std::vector<int> before;   // ids added in this order (automatic when -1)
        std::vector<int> deleted;  // then deleted
        int blocked[2];            // blocked range, -1 -1 none
        int ask;                   // the id asked for
        int expect;                // the answer
    };
    const tCase cases[] = {
        {"first automatic id", {}, {}, {-1, -1}, -1, 0},
        {"first free after a deletion", {-1, -1, -1, -1, -1}, {2}, {-1, -1}, -1, 2},
        {"lowest free of two deletions", {-1, -1, -1, -1, -1}, {3, 1}, {-1, -1}, -1, 1},
        {"next after the used ones", {-1, -1, -1}, {}, {-1, -1}, -1, 3},
        {"reserved range start refused", {}, {}, {-1, -1}, 14999000, -1},
        {"reserved range end refused", {}, {}, {-1, -1}, 16777214, -1},
        {"just below the reserved range", {}, {}, {-1, -1}, 14998999, 14998999},
        {"just above the reserved range", {}, {}, {-1, -1}, 16777215, 16777215},
        {"automatic id skips the reserved range", {14998999}, {}, {-1, -1}, -1, 0},
        {"above the highest valid id", {}, {}, {-1, -1}, 2147483642, -1},
        {"an id in use", {7}, {}, {-1, -1}, 7, -1},
        {"in the blocked range", {}, {}, {100, 199}, 150, -1},
        {"blocked range bounds", {}, {}, {100, 199}, 199, -1},
        {"just behind the blocked range", {}, {}, {100, 199}, 200, 200},
        {"a half range is not in force", {}, {}, {-1, 199}, 150, 150},
        {"automatic id jumps the blocked range", {}, {}, {0, 9}, -1, 10},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.what);
        RoadDelete(road);
        road = RoadNew();
        for (int id : c.before) ASSERT_GE(add(id), 0);
        for (int id : c.deleted) roadDeleteObject(road, id);
        if (c.blocked[0] != -1 || c.blocked[1] != -1)
            RoadSetBlockedObjectIdRange(road, c.blocked[0], c.blocked[1]);
        const int n = road->Obj.nObj;
        EXPECT_EQ(add(c.ask), c.expect);
        EXPECT_EQ(road->Obj.nObj, n + (c.expect >= 0));
    }
}

TEST_F(RoadObjectTest, AutomaticIdsBehindTheReservedRangeAndAfterDeletions)
{
    ASSERT_EQ(add(14998998), 14998998);
    roadSetFirstFreeObjectId(road, 14998999);
    EXPECT_EQ(add(-1), 14998999);
    EXPECT_EQ(add(-1), 16777215); // the id after 14998999
    EXPECT_EQ(road->Obj.FirstFreeId, 16777216);

    // After ids 0 to 4 and the deletion of 2: 2, then 5 (unless the bulk bit keeps the counter).
    RoadDelete(road);
    road = RoadNew();
    for (int i = 0; i < 5; i++) ASSERT_EQ(add(-1), i);
    roadDeleteObject(road, 2);
    EXPECT_EQ(add(-1), 2);
    EXPECT_EQ(add(-1), 5);
    road->Mode |= ROAD_MODE_BULK;
    roadDeleteObject(road, 1);
    EXPECT_EQ(add(-1), 6);
    EXPECT_EQ(RoadGetMaxUsedObjectId(road), 6);
}

// A first free id set from outside onto an occupied slot must not overwrite its entry.
TEST_F(RoadObjectTest, AutomaticIdNeverTakesAnOccupiedSlot)
{
    ASSERT_EQ(add(-1), 0);
    ASSERT_EQ(add(-1), 1);
    roadSetFirstFreeObjectId(road, 0);
    EXPECT_EQ(add(-1), 2);
    EXPECT_EQ(road->Obj.nObj, 3);
    RoadSetBlockedObjectIdRange(road, 100, 199);
    roadSetFirstFreeObjectId(road, 150);
    EXPECT_EQ(add(-1), 200);
}

TEST_F(RoadObjectTest, HighestIdInAnEmptyTableAndGrowthThatFails)
{
    // Accepted: the table grows to its largest capacity, which holds only the pages in use.
    EXPECT_EQ(add(ROAD_OBJID_MAX), ROAD_OBJID_MAX);
    EXPECT_EQ(road->Obj.Cap, ROAD_OBJID_CAPMAX);
    EXPECT_EQ(RoadGetMaxUsedObjectId(road), ROAD_OBJID_MAX);
    EXPECT_EQ(add(-1), 0); // the first free id is still 0
    EXPECT_EQ(roadCheckObjId(road, nullptr, ROAD_OBJID_MAX, -1), 0);
    roadObjectFinish(road); // the capacity stays above the highest id
    EXPECT_EQ(road->Obj.Cap, ROAD_OBJID_CAPMAX);
    EXPECT_EQ(road->Obj.FirstFreeId, 1);

    // Refused for lack of memory: the table stays as it was.
    RoadDelete(road);
    road = RoadNew();
    ASSERT_EQ(add(5), 5);
    const tRoadObjTable before = road->Obj;
    roadMemSetFailAfter(0);
    EXPECT_EQ(add(ROAD_OBJID_MAX), -1);
    EXPECT_EQ(add(100000), -1);
    roadMemSetFailAfter(-1);
    EXPECT_EQ(road->Obj.Cap, before.Cap);
    EXPECT_EQ(road->Obj.MaxUsedId, 5);
    EXPECT_EQ(road->Obj.FirstFreeId, before.FirstFreeId);
    EXPECT_EQ(road->Obj.nObj, 1);
    EXPECT_EQ(road->Obj.Pages, before.Pages);
    EXPECT_EQ(add(100000), 100000); // and grows once memory is there
}

TEST_F(RoadObjectTest, RefusalsAreLoggedOnlyInTheModesThatAskForIt)
{
    ASSERT_EQ(add(3), 3);
    EXPECT_EQ(add(3), -1);
    EXPECT_EQ(road->nMsg, 0);
    road->Mode |= ROAD_MODE_EDIT;
    EXPECT_EQ(add(3), -1);
    EXPECT_EQ(lastMsg(), "Adding object - object id '3' already in use");
    EXPECT_EQ(road->Msg[road->nMsg - 1].Code, ROAD_ERR_OBJID);
    EXPECT_EQ(add(15000000), -1);
    EXPECT_EQ(lastMsg(), "Adding object - object id '15000000' is in reserved range (14999000 16777214)");
    RoadSetBlockedObjectIdRange(road, 10, 20);
    EXPECT_EQ(add(12), -1);
    EXPECT_EQ(lastMsg(), "Adding object - object id '12' is in blocked range (10 20)");
    // Invalid types are refused silently.
    EXPECT_EQ(roadAddObject(road, -1, 403, &rec, -1), -1);
    EXPECT_EQ(road->nMsg, 3);
}

TEST_F(RoadObjectTest, BlockedRangeMovesTheFirstFreeId)
{
    roadSetFirstFreeObjectId(road, 150);
    RoadSetBlockedObjectIdRange(road, 100, 199);
    EXPECT_EQ(road->Obj.FirstFreeId, 200);
    RoadSetBlockedObjectIdRange(road, 14000000, 14999100); // last + 1 in the reserved range
    roadSetFirstFreeObjectId(road, 14000001);
    RoadSetBlockedObjectIdRange(road, 14000000, 14999100);
    EXPECT_EQ(road->Obj.FirstFreeId, 16777215);
    roadSetFirstFreeObjectId(road, 15000000); // in the reserved range, a range reaching past it
    RoadSetBlockedObjectIdRange(road, 16000000, 17000000);
    EXPECT_EQ(road->Obj.FirstFreeId, 17000001);
    EXPECT_EQ(RoadSetBlockedObjectIdRange(nullptr, 1, 2), nullptr);
}

TEST_F(RoadObjectTest, DeletionKeepsTheHighestIdAndFinishCompactsTheTable)
{
    for (int id : {0, 1, 2, 40}) ASSERT_EQ(add(id), id);
    roadDeleteObject(road, 40);
    EXPECT_EQ(RoadGetMaxUsedObjectId(road), 40);
    roadObjectCalcLastUsedObjId(road);
    EXPECT_EQ(RoadGetMaxUsedObjectId(road), 2);

    ASSERT_EQ(add(300), 300);
    roadDeleteObject(road, 1);
    const int cap = road->Obj.Cap;
    EXPECT_GT(cap, 300);
    roadObjectFinish(road);
    EXPECT_EQ(road->Obj.MaxUsedId, 300);
    EXPECT_EQ(road->Obj.FirstFreeId, 1); // no range rules here
    EXPECT_EQ(road->Obj.Cap, 512);       // halved while half still exceeds 300
    EXPECT_NE(roadGetObjEntry(road, 300), nullptr);

    RoadDelete(road);
    road = RoadNew();
    roadObjectFinish(road); // empty table
    EXPECT_EQ(road->Obj.Cap, 2);
    EXPECT_EQ(road->Obj.MaxUsedId, -1);
    EXPECT_EQ(road->Obj.FirstFreeId, 0);
    EXPECT_EQ(add(-1), 0);
    EXPECT_EQ(add(-1), 1);
    EXPECT_EQ(add(-1), 2); // grows again
}

TEST_F(RoadObjectTest, FinishWithoutAFreeSlotPointsAtTheCapacity)
{
    for (int i = 0; i < 32; i++) ASSERT_EQ(add(-1), i);
    roadObjectFinish(road);
    EXPECT_EQ(road->Obj.Cap, 32);
    EXPECT_EQ(road->Obj.FirstFreeId, 32);
    EXPECT_EQ(add(-1), 32);
}

TEST_F(RoadObjectTest, IdCheckCodesAndMessages)
{
    int junc = 0, arm = 0, seg = 0;
    ASSERT_EQ(roadAddObject(road, -1, ROAD_OT_JUNCTION, &junc, 0), 0);
    ASSERT_EQ(roadAddObject(road, 0, ROAD_OT_JUNCTIONARM, &arm, 1), 1);
    ASSERT_EQ(roadAddObject(road, -1, ROAD_OT_JUNCTIONARM, &arm, 2), 2); // arm without junction
    ASSERT_EQ(roadAddObject(road, 0, ROAD_OT_SEGMENT, &seg, 3), 3);      // segment under a junction
    ASSERT_EQ(roadAddObject(road, -1, ROAD_OT_LINK, nullptr, 4), 4);     // an empty record
    struct tCase {
        int id, type, code;
        const char *text;
    };
    const tCase cases[] = {
        {0, -1, 0, nullptr},
        {1, ROAD_OT_JUNCTIONARM, 0, nullptr},
        {-1, -1, -7, "ctx - invalid object id '-1'"},
        {5, -1, -7, "ctx - invalid object id '5'"},          // above the highest used id
        {32, -1, -7, "ctx - invalid object id '32'"},        // the capacity
        {0, ROAD_OT_LINK, -1, "ctx - object 0 invalid type (got '20' expected '40')"},
        {4, -1, -1, "ctx - empty object"},
        {2, -1, -13, "ctx - junction -1 seems not to exist"},
        {3, -1, -14, "ctx - invalid parent object"},
    };
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.id);
        const int n = road->nMsg;
        EXPECT_EQ(roadCheckObjId(road, nullptr, c.id, c.type), c.code);
        EXPECT_EQ(road->nMsg, n); // silent without a text
        EXPECT_EQ(roadCheckObjId(road, "ctx", c.id, c.type), c.code);
        if (c.text) {
            EXPECT_EQ(lastMsg(), c.text);
            EXPECT_EQ(road->Msg[road->nMsg - 1].Code, c.code);
            EXPECT_EQ(road->Msg[road->nMsg - 1].Type, ROAD_MSG_ERROR);
        }
    }
    EXPECT_EQ(roadCheckObjId(nullptr, "ctx", 0, -1), ROAD_ERR_ROAD);
    EXPECT_EQ(roadChangeObjId(road, 0, 9), ROAD_ERR_OBJID);
}

TEST_F(RoadObjectTest, EntriesCarryTheirAttributesAndTheTreeLosesThemOnDeletion)
{
    ASSERT_EQ(add(0, ROAD_OT_LINK), 0);
    ASSERT_EQ(add(1, ROAD_OT_LANESECTION, 0), 1);
    ASSERT_EQ(add(2, ROAD_OT_LANE, 1), 2);
    int type = 0, parentType = 0;
    EXPECT_EQ(roadGetObject(road, 2, &type), &rec);
    EXPECT_EQ(type, ROAD_OT_LANE);
    EXPECT_EQ(roadGetParentObject(road, 2, &parentType), &rec);
    EXPECT_EQ(parentType, ROAD_OT_LANESECTION);
    EXPECT_EQ(roadGetParentObject(road, 0, &parentType), nullptr);
    tRoadObjEntry *lane = roadGetObjEntry(road, 2);
    EXPECT_EQ(lane->CpyId, -1);
    EXPECT_EQ(lane->NoteId, -1);
    EXPECT_TRUE(roadObjectIsValid(lane));
    roadObjIdSetInvalid(road, 2);
    EXPECT_EQ(roadObjIdIsValid(road, 2), 0);
    roadObjIdSetValid(road, 2);
    EXPECT_EQ(roadObjIdIsValid(road, 2), 1);
    roadObjIdSetInvalid(road, 99); // outside the table: nothing
    lane->Flags |= 0x6000;
    EXPECT_EQ(roadObjectNeedsDraw(lane, 0x2000), 0x2000u);
    EXPECT_EQ(roadObjectDrawn(lane, 0x2000), 0);
    EXPECT_EQ(roadObjectNeedsDraw(lane, 0x6000), 0x4000u);
    EXPECT_EQ(roadObjectDrawn(nullptr, 1), -1);
    EXPECT_EQ(roadObjectSetCpyId(road, 2, 17), 0);
    EXPECT_EQ(roadObjectGetCpyId(road, 2), 17);
    EXPECT_EQ(roadObjectSetCpyId(road, 9, 17), -1);
    roadObjectClearAllCpyIds(road);
    EXPECT_EQ(roadObjectGetCpyId(road, 2), -1);

    ASSERT_EQ(roadObjectSetDependencies(road, 0, 2), 0); // the lane depends on the link
    tRoadObjEntry *link = roadGetObjEntry(road, 0);
    EXPECT_TRUE(roadObjectIsInObjList(road, link, &lane->DependsOn));
    EXPECT_TRUE(roadObjectIsInObjList(road, lane, &link->Dependents));
    road->Valid = 1;
    roadDeleteObject(road, 2);
    EXPECT_EQ(link->Dependents.nUsed, 0);
    EXPECT_EQ(roadGetObjEntry(road, 1)->Children.nUsed, 0);
    EXPECT_EQ(road->Valid, 0);                 // awaits an update
    EXPECT_TRUE(road->Mode & ROAD_MODE_CHANGED); // and a save
    EXPECT_EQ(RoadIsDirty(road), 1);
    EXPECT_EQ(roadObjectSetDependencies(road, 0, 2), -1);
}

TEST_F(RoadObjectTest, EntryListsReuseHolesAndIdListsGrowByOne)
{
    tRoadObjEntry a{}, b{}, c{};
    tRoadObjList l{};
    EXPECT_EQ(roadObjectAddToObjList(road, &a, &l), 0);
    EXPECT_EQ(roadObjectAddToObjList(road, &b, &l), 0);
    EXPECT_EQ(l.Cap, 2);
    EXPECT_EQ(roadObjectAddToObjList(road, &a, &l), 0); // present: nothing changes
    EXPECT_EQ(l.nUsed, 2);
    roadObjectRemoveFromObjList(road, &a, &l);
    EXPECT_EQ(l.Entry[0], nullptr);
    EXPECT_EQ(l.nUsed, 1);
    EXPECT_EQ(roadObjectAddToObjList(road, &c, &l), 0);
    EXPECT_EQ(l.Entry[0], &c); // the hole is reused
    EXPECT_EQ(l.Cap, 2);
    EXPECT_EQ(roadObjectAddToObjList(road, &a, &l), 0);
    EXPECT_EQ(l.Cap, 4);
    free(l.Entry);

    int n = 0, *ids = nullptr;
    for (int i = 0; i < 3; i++) ASSERT_NE(roadObjectAddToObjIdList(10 + i, &n, &ids), nullptr);
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(roadObjectIsInObjIdList(12, n, ids));
    EXPECT_FALSE(roadObjectIsInObjIdList(13, n, ids));
    free(ids);
}

TEST_F(RoadObjectTest, ObjectCountLeavesOutTrajectoryListsAndGroups)
{
    for (int i = 0; i < 4; i++) add(-1);
    road->Obj.nCTL = 1;
    road->Obj.nGroups = 2;
    EXPECT_EQ(RoadGetObjectCount(road), 1);
    EXPECT_EQ(RoadGetObjectCount(nullptr), -1);
    EXPECT_EQ(RoadGetMaxUsedObjectId(nullptr), -1);
}

class RoadDirtyTest : public RoadWithTestKinds {};

TEST_F(RoadDirtyTest, RootObjectsAreRecordedWithTheirChanges)
{
    road->Mode |= ROAD_MODE_DIRTY;
    const int link = testAdd(road, ROAD_OT_LINK, -1);
    const int ls = testAdd(road, ROAD_OT_LANESECTION, link);
    const int lane = testAdd(road, ROAD_OT_LANE, ls);
    const int line = testAdd(road, ROAD_OT_REFLINE, -1); // a global reference line
    tRoadDirtyList *l = nullptr;
    roadDirtyObjListGet(road, 2, &l);
    ASSERT_EQ(l->n, 1); // the link: added, then changed through its lane section and lane
    EXPECT_EQ(l->Ids[0], link);
    EXPECT_EQ(l->Flags[0], ROAD_DIRTY_ADDED | ROAD_DIRTY_CHANGED);
    EXPECT_EQ(roadDirtyObjListAdd(road, lane, ROAD_DIRTY_ADDED), 1);
    EXPECT_EQ(l->n, 1);
    roadDirtyObjListGet(road, 5, &l);
    ASSERT_EQ(l->n, 1);
    EXPECT_EQ(l->Ids[0], line);
    roadDirtyObjListClear(road, 2);
    roadDirtyObjListGet(road, 2, &l);
    EXPECT_EQ(l->n, 0);
    EXPECT_EQ(l->Cap, 0);
    RoadDeleteObject(road, link);
    roadDirtyObjListGet(road, 2, &l);
    ASSERT_EQ(l->n, 1); // deleted (its lane and lane section went first: changed)
    EXPECT_EQ(l->Flags[0], ROAD_DIRTY_DELETED | ROAD_DIRTY_CHANGED);

    // Objects without a listed root, and tracking switched off.
    int rec = 0;
    const int node = roadAddObject(road, -1, ROAD_OT_NODE1D, &rec, -1);
    EXPECT_EQ(roadDirtyObjListAdd(road, node, ROAD_DIRTY_CHANGED), -1);
    EXPECT_EQ(roadDirtyObjListAdd(road, 12345, ROAD_DIRTY_CHANGED), -1);
    road->Mode &= ~unsigned(ROAD_MODE_DIRTY);
    EXPECT_EQ(roadDirtyObjListAdd(road, 12345, ROAD_DIRTY_CHANGED), 1);
}

TEST_F(RoadDirtyTest, InvalidObjectsAreReportedInEditModeAndInvalidJunctionsRemoved)
{
    const int junc = testAdd(road, ROAD_OT_JUNCTION, -1);
    const int arm = testAdd(road, ROAD_OT_JUNCTIONARM, junc);
    const int link = testAdd(road, ROAD_OT_LINK, -1);
    roadObjIdSetInvalid(road, arm);
    roadObjIdSetInvalid(road, link);
    roadCheckForInvalidObjects(road);
    EXPECT_EQ(road->nMsg, 0); // only in edit mode
    road->Mode |= ROAD_MODE_EDIT;
    roadCheckForInvalidObjects(road);
    ASSERT_EQ(road->nMsg, 2);
    EXPECT_STREQ(road->Msg[0].Text, "Invalid 'Junction Arm' object: 1");
    EXPECT_STREQ(road->Msg[1].Text, "Invalid 'Link' object: 2");
    EXPECT_EQ(road->Msg[0].Code, ROAD_ERR_WARNING);
    roadCleanUpInvalidObjects(road);
    EXPECT_FALSE(roadIsValidObjId(road, arm));
    EXPECT_TRUE(roadIsValidObjId(road, junc));
    EXPECT_TRUE(roadIsValidObjId(road, link)); // links are left alone
}

} // namespace
