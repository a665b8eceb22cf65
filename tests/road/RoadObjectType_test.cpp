// Road object types, the facade and the queries: display names, roots and carrying reference
// lines, the allowed depends-on combinations with their messages, depends-on changes, the
// longitudinal conversions on a link with its nodes inside its reference line, the facade's
// dispatch and mismatches, tags and user types, positions and child lists.
#include "road/Road.h"
#include "road/core/RoadKind.h"
#include "tests/road/RoadTestFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Names come back as plain strings, and an unknown number yields "Invalid" rather than null. Type
// 403 lies between 400 and 460, which both count as markers, yet it is refused, so a plain range
// check on the marker numbers would fail here.
TEST(RoadTypes, DisplayNamesAndGroups)
{
    EXPECT_STREQ(RoadObjectType2Str(1000), "Route");
    EXPECT_STREQ(RoadObjectType2Str(50), "Reference Line");
    EXPECT_STREQ(RoadObjectType2Str(1500), "OpenCRG");
    EXPECT_STREQ(RoadObjectType2Str(403), "Invalid");
    EXPECT_STREQ(RoadObjectType2Str(0), "Invalid");
    EXPECT_TRUE(roadObjTypeIsMarker(460));
    EXPECT_FALSE(roadObjTypeIsMarker(403));
    EXPECT_TRUE(roadObjTypeIsSensorObj(654));
    EXPECT_FALSE(roadObjTypeIsSensorObj(608));
}

// The verdict depends on the whole triple, not on the pair of type and depends-on type. Type 3 on
// a 40 is refused under parent 101 but accepted under parent 80. The road is passed as null
// because the answer for these rows comes from the type numbers alone.
TEST(RoadTypes, AllowedDependsOnCombinations)
{
    // Parent and on are type numbers, not object ids. The result is compared for equality with ok,
    // so the function has to return exactly 1 or 0, not just something non-zero.
    struct tCase {
        int type, parent, on, ok;
    };
    const tCase cases[] = {
        {200, 50, 101, 1}, {200, 50, 22, 0},  // a bump may depend on a lane, not a junction link
        {400, 50, 22, 1},  {400, 50, 101, 0}, // a marker the other way round
        {3, 101, 101, 1},  {3, 101, 51, 1},   {3, 101, 40, 0}, // a lane's node: lane or segment
        {3, 12, 205, 1},   {3, 80, 40, 1},    {3, 103, 100, 1}, {3, 1004, 50, 1},
        {650, 1, 100, 1},  {207, 50, 50, 0},  {601, 50, 50, 0}, {606, 50, 1003, 0},
        {604, 50, 1005, 1}, {200, 51, 50, 0},
    };
    for (const tCase &c : cases)
        EXPECT_EQ(roadIsValidDependsOnComb(nullptr, c.type, c.parent, c.on), c.ok)
            << c.type << " " << c.parent << " " << c.on;
}

// Builds the small tree the tests below share. The link is the root and owns the reference line
// and the lane section, the section owns the lane, and the lane owns the path. The bump and the
// marker hang under the line instead and reach into the other branch through their depends-on
// object: the lane for the bump, the path for the marker.
class RoadTypesTest : public RoadWithTestKinds {
  protected:
    int link = -1, line = -1, ls = -1, lane = -1, path = -1, bump = -1, marker = -1;
    void SetUp() override
    {
        // The base set-up comes first because the adds below work on the road it prepares. After
        // that parents are added before children, since each add needs the id of its parent or
        // depends-on object.
        RoadWithTestKinds::SetUp();
        tTestRec r{};
        // The nodes sit 5 m inside both ends, so a distance from a link node and one from an end
        // of the line always differ by 5. The expected numbers of the conversion tests rest on
        // this.
        r.Length = 100, r.s0 = 5, r.s1 = 95;
        link = testAdd(road, ROAD_OT_LINK, -1, 0, -1, -1, &r);
        line = testAdd(road, ROAD_OT_REFLINE, link);
        ls = testAdd(road, ROAD_OT_LANESECTION, link);
        lane = testAdd(road, ROAD_OT_LANE, ls);
        tTestRec p{};
        // With direction -1 the path starts at 80 on the line and runs back over 60 m to 20, so a
        // distance s along it lies at 80 - s on the line.
        p.Start = 80, p.Length = 60, p.Direction = -1;
        path = testAdd(road, ROAD_OT_LANEPATH, lane, 0, -1, -1, &p);
        bump = testAdd(road, ROAD_OT_BUMP0, line, 0, lane);
        marker = testAdd(road, ROAD_OT_MARKER_DRVSPEED, line, 0, path);
    }
};

TEST_F(RoadTypesTest, RootsAndCarryingReferenceLines)
{
    EXPECT_EQ(roadObjIdGetRootObjId(road, lane, 0), link);
    EXPECT_EQ(roadObjIdGetRootObjId(road, link, 0), link);
    // The last argument decides what an object without a parent gives: with 0 it is its own root,
    // with 1 the answer is -1.
    EXPECT_EQ(roadObjIdGetRootObjId(road, link, 1), -1);
    EXPECT_EQ(RoadObjIdGetRootObjId(road, lane), link);
    EXPECT_EQ(RoadObjIdGetRootObjId(road, 999), -1);
    EXPECT_STREQ(road->Msg[road->nMsg - 1].Text, "getting root objId - invalid object id '999'");
    EXPECT_EQ(roadHasSameRootObjId(road, lane, bump), 1);
    EXPECT_EQ(roadObjectGetParentType(road, lane), ROAD_OT_LANESECTION);
    EXPECT_EQ(roadObjectGetParentType(road, link), -1);
    EXPECT_EQ(RoadObjIdGetLTPObjId(road, lane), link);

    // Starts at -2 so that a -1 written by the call can be told from a variable left untouched.
    int on = -2;
    // From a lane the search reaches the reference line of the root link and hands the lane back
    // as the depends-on object. Starting from the link itself finds the same line but leaves -1,
    // as there is nothing to depend on beyond the line.
    EXPECT_EQ(roadObjectGetRefLineAsParentObject(road, 200, roadGetObjEntry(road, lane), &on),
              roadGetObjEntry(road, line));
    EXPECT_EQ(on, lane);
    EXPECT_EQ(roadObjectGetRefLineAsParentObject(road, 200, roadGetObjEntry(road, link), &on),
              roadGetObjEntry(road, line));
    EXPECT_EQ(on, -1);
    EXPECT_EQ(roadObjectGetRefLineAsParentObject(road, 400, roadGetObjEntry(road, path), &on),
              roadGetObjEntry(road, line));
    EXPECT_EQ(on, path);
    // A traffic sign hangs under a mount only; a lane section carries barriers and markings only.
    EXPECT_EQ(roadObjectGetRefLineAsParentObject(road, 601, roadGetObjEntry(road, line), &on), nullptr);
    EXPECT_EQ(roadObjectGetRefLineAsParentObject(road, 200, roadGetObjEntry(road, ls), &on), nullptr);
    EXPECT_EQ(roadObjectGetRefLineAsParentObject(road, 603, roadGetObjEntry(road, ls), &on),
              roadGetObjEntry(road, line));
}

TEST_F(RoadTypesTest, DependsOnObjectsAndTheirChecks)
{
    EXPECT_EQ(RoadObjectGetDependsOn(road, bump), lane);
    EXPECT_EQ(RoadObjectGetDependsOn(road, line), link); // a link's line: its link
    EXPECT_EQ(RoadObjectGetDependsOn(road, ls), -1);
    tRoadObjEntry *lineE = roadGetObjEntry(road, line);
    EXPECT_EQ(roadCheckDependsOnObjId(road, "ctx", 200, lineE, lane), 0);
    // A bump cannot do without a depends-on object: -1 is refused as a dependency error, while an
    // id that does not exist, like 999 below, gives the object id error instead.
    EXPECT_EQ(roadCheckDependsOnObjId(road, "ctx", 200, lineE, -1), ROAD_ERR_DEPENDENCY);
    EXPECT_EQ(lastMsg(), "ctx - invalid dependency object 'ROAD_InvalidObjId' for object of type 'Bump Beam'");
    EXPECT_EQ(roadCheckDependsOnObjId(road, "ctx", 400, lineE, lane), ROAD_ERR_DEPENDENCY);
    EXPECT_EQ(lastMsg(), "ctx - invalid dependency object of type 'Lane' for object of type 'Marker Driver Speed'");
    EXPECT_EQ(roadCheckDependsOnObjId(road, "ctx", 400, lineE, 999), ROAD_ERR_OBJID);
    // A link without a parent is its own root, so it can never share a root with the line of the
    // first link.
    const int other = testAdd(road, ROAD_OT_LINK, -1);
    EXPECT_EQ(roadCheckDependsOnObjId(road, "ctx", 200, lineE, other), ROAD_ERR_DEPENDENCY);
    EXPECT_EQ(lastMsg(), "ctx - invalid dependency object (different root objects)");

    // Changing it: the same again queues nothing; another one re-links and queues both.
    TestUpdates.clear();
    // Merging and then emptying the phase lists drains what the set-up queued. Without it the
    // check for empty lists below would find the fixture's own adds.
    roadUpdateMergeQueued(road);
    for (int p = 0; p < ROAD_nUpdPhases; p++) road->UpdLists[p]->n = 0;
    EXPECT_EQ(RoadObjectSetDependsOn(road, bump, lane, 0), 0);
    roadUpdateMergeQueued(road);
    for (int p = 0; p < ROAD_nUpdPhases; p++) EXPECT_EQ(road->UpdLists[p]->n, 0);
    EXPECT_EQ(RoadObjectSetDependsOn(road, bump, ls, 0), 0);
    EXPECT_EQ(RoadObjectGetDependsOn(road, bump), ls);
    const tRoadObjEntry *bumpE = roadGetObjEntry(road, bump);
    // The reference is kept at both ends: the bump stores the id and the target lists the bump. A
    // change has to enter it in the new target's list and take it out of the old one's.
    EXPECT_TRUE(roadObjectIsInObjList(road, roadGetObjEntry(road, ls), &bumpE->DependsOn));
    EXPECT_FALSE(roadObjectIsInObjList(road, roadGetObjEntry(road, lane), &bumpE->DependsOn));
    roadUpdateMergeQueued(road);
    EXPECT_GE(roadUpdListFind(road->UpdLists[7], bump, 7), 0);
    EXPECT_EQ(RoadObjectSetDependsOn(road, bump, other, 0), ROAD_ERR_DEPENDENCY);
    EXPECT_EQ(RoadObjectSetDependsOn(road, link, -1, 0), ROAD_ERR_OBJID); // no parent
    // The section has a parent, so it passes the check that stopped the link above, and is then
    // refused because this dependency is not allowed for it.
    EXPECT_EQ(RoadObjectSetDependsOn(road, ls, link, 0), ROAD_ERR_DEPENDENCY);
    // A marker moved onto its link refers to its reference line instead.
    EXPECT_EQ(RoadObjectSetDependsOn(road, marker, link, 0), 0);
    EXPECT_EQ(testObj(road, marker)->DependsOn, -1);
    EXPECT_EQ(RoadObjectGetDependsOn(road, marker), link); // the owner of its line
}

// A link whose nodes lie at 5 and 95 of its 100 m reference line.
TEST_F(RoadTypesTest, LongitudinalConversionsOnALink)
{
    // Ten metres from the first link node is 5 + 10 = 15 on the line. From the far end of the line
    // that is 100 - 15 = 85, and from the second link node 95 - 15 = 80.
    EXPECT_DOUBLE_EQ(RoadObjectConvertS(road, link, 10, RLR_LinkNode0, RLR_Node0), 15);
    EXPECT_DOUBLE_EQ(RoadObjectConvertS(road, link, 10, RLR_LinkNode0, RLR_Node1), 85);
    EXPECT_DOUBLE_EQ(RoadObjectConvertS(road, link, 10, RLR_LinkNode0, RLR_LinkNode1), 80);
    // The line converts like its link: 10 from the far end is 90 on the line, which is 90 - 5 = 85
    // from the first link node.
    EXPECT_DOUBLE_EQ(RoadObjectConvertS(road, line, 10, RLR_Node1, RLR_LinkNode0), 85);
    // Failures travel in the returned double itself, with a value that depends on the cause: -10
    // for an unknown reference on a link, -7 for an unknown id, -1 for an object without a range.
    EXPECT_EQ(RoadObjectConvertS(road, link, 10, 4, RLR_Node0), -10.0);
    EXPECT_EQ(RoadObjectConvertS(road, 999, 10, 0, 1), -7.0);
    EXPECT_EQ(RoadObjectConvertS(road, bump, 10, 0, 1), -1.0); // no range of its own
    // On a lane section (50 m from 0): the same end gives s, the other L - s.
    tTestObj *lso = testObj(road, ls);
    // The section was added without a record, so its length is set here by hand. The 50 is used
    // again further down, where the section becomes the new depends-on object.
    lso->Length = 50;
    EXPECT_DOUBLE_EQ(RoadObjectConvertS(road, ls, 10, RLR_Node0, RLR_LinkNode1), 40);
    EXPECT_DOUBLE_EQ(RoadObjectConvertS(road, ls, 10, RLR_LinkNode0, RLR_Node0), 10);
    EXPECT_EQ(RoadObjectConvertS(road, ls, 10, 7, RLR_Node0), -1.0);
    EXPECT_EQ(lastMsg(), "Converting s - invalid longitudinal source reference '7'");

    tRoadObjEntry *lineE = roadGetObjEntry(road, line);
    EXPECT_DOUBLE_EQ(roadGetSOnRefLine(road, 200, lineE, -1, 10, RLR_LinkNode0, 0, 0), 15);
    EXPECT_DOUBLE_EQ(roadGetSOnRefLine(road, 200, lineE, -1, 99, RLR_Node0, 0, 0), 99);
    // With 2 and 1 as last arguments s is held between the nodes at 5 and 95 instead of between 0
    // and 100. A bump stays 1e-7 inside these limits, while a marker may lie exactly on them.
    EXPECT_DOUBLE_EQ(roadGetSOnRefLine(road, 200, lineE, -1, 99, RLR_Node0, 2, 1), 95 - 1e-7);
    EXPECT_DOUBLE_EQ(roadGetSOnRefLine(road, 200, lineE, -1, 2, RLR_Node0, 2, 1), 5 + 1e-7);
    EXPECT_DOUBLE_EQ(roadGetSOnRefLine(road, 400, lineE, -1, 2, RLR_Node0, 2, 1), 5); // no margin
    EXPECT_DOUBLE_EQ(roadGetSOnRefLine(road, 200, lineE, -1, 120, RLR_Node0, 0, 0), 100); // clamped
    // Relative to a path running against its line from 80: s counts backwards.
    EXPECT_DOUBLE_EQ(roadGetSOnRefLine(road, 200, lineE, path, 10, RLR_Node0, 0, 0), 70);
    double s = 0;
    // This is the way back: s is given on the line from its start, and the reference names the end
    // from which the result is measured. For the path 80 - 70 = 10, for the link 15 - 5 = 10.
    ASSERT_EQ(roadGetSOnDependForSOnRef(road, 70, RLR_Node0, path, &s), 0);
    EXPECT_DOUBLE_EQ(s, 10);
    ASSERT_EQ(roadGetSOnDependForSOnRef(road, 15, RLR_LinkNode0, link, &s), 0);
    EXPECT_DOUBLE_EQ(s, 10);
    EXPECT_EQ(roadGetSOnDependForSOnRef(road, 15, 5, link, &s), -1);

    // Keeping the place when the depends-on object changes: from the path (against the line)
    // to the lane section, references are mirrored and then measured from the link nodes.
    tRoadPosDef def{10, 10, 0, RLR_Node0, RLR_Node0, 0};
    const double onLine[2] = {70, 70};
    ASSERT_EQ(roadObjectKeepPosition(road, lineE, path, ls, &def, onLine, 1), 0);
    EXPECT_EQ(def.lonRefStart, RLR_LinkNode1);
    EXPECT_EQ(def.lonRefEnd, RLR_LinkNode1);
    // The place is kept even though it falls outside the new object: 70 lies 20 m beyond the
    // section's end at 50, so the distance from that end becomes -20.
    EXPECT_DOUBLE_EQ(def.sStart, 50 - 70); // from the lane section's end (it runs 0 .. 50)
    EXPECT_DOUBLE_EQ(def.sEnd, def.sStart);

    // The line is to grow from 100 to 120 while both ends keep their place. The start lies at 100
    // - 10 = 90, which is 30 before 120; the end lies at 95 - 20 = 75, which is 45 before 120.
    tRoadPosDef grow{10, 20, 0, RLR_Node1, RLR_LinkNode1, 0};
    roadCheckPosDef(road, lineE, &grow, 120);
    EXPECT_DOUBLE_EQ(grow.sStart, 30); // stored length 100
    EXPECT_DOUBLE_EQ(grow.sEnd, 45);   // the first element ends at 95

    // The lateral value is converted in place, so the variable carries the input in and the result
    // out.
    double t = 1.0;
    ASSERT_EQ(RoadObjectConvertT(road, lane, 0, ROAD_LATREF_CENTER, ROAD_LATREF_REFLINE, &t), 0);
    EXPECT_DOUBLE_EQ(t, 2.5); // the centre line lies 1.5 m left of the reference line
    EXPECT_EQ(RoadObjectConvertT(road, 999, 0, 0, 100, &t), ROAD_ERR_OBJID);
}

TEST_F(RoadTypesTest, PositionsOfAnObjectOnItsLine)
{
    // The start is 10 from the first link node, so 5 + 10 = 15. The end is 20 back from the line's
    // end, so 100 - 20 = 80. Each end has a reference of its own.
    tRoadPosDef pos{10, 20, 0.5, RLR_LinkNode0, RLR_Node1, 1};
    double st0[2], st1[2];
    ASSERT_EQ(roadObjectGetST(road, roadGetObjEntry(road, bump), -1, &pos, 0, 0, st0, st1), 0);
    // The tolerance of 1e-6 is wider than the 1e-7 margin a bump keeps from its limits.
    EXPECT_NEAR(st0[0], 15, 1e-6);
    EXPECT_NEAR(st1[0], 80, 1e-6);
    EXPECT_DOUBLE_EQ(st0[1], 0.5 + 3.5); // t plus the offset of lateral reference 1
    EXPECT_EQ(roadObjectGetST(road, roadGetObjEntry(road, lane), -1, &pos, 0, 0, st0, st1), -1);
    EXPECT_EQ(roadObjectGetLonRefLimit(road, roadGetObjEntry(road, bump)), 0);
    EXPECT_EQ(roadObjectGetLonRefLimit(road, roadGetObjEntry(road, marker)), 2);
    // Re-expressed after a cut of 30 m at the line's start.
    EXPECT_DOUBLE_EQ(roadObjectConvertS(road, 30, 50, RLR_Node0, 0, line, -1, -1, -1, 1), 20);
    EXPECT_DOUBLE_EQ(roadObjectConvertS(road, 30, 10, RLR_Node0, 0, line, -1, -1, -1, 1), -1);
    EXPECT_DOUBLE_EQ(roadObjectConvertS(road, 30, 10, RLR_Node0, 1, line, -1, -1, -1, 1), 0);
    EXPECT_DOUBLE_EQ(roadObjectConvertS(road, 30, 10, RLR_Node0, 0, line, -1, -1, -1, 2), 40);
}

TEST_F(RoadTypesTest, FacadeDispatchesByTypeAndRefusesMismatches)
{
    tTestRec r{};
    r.Value = 7;
    EXPECT_EQ(RoadSetObject(road, lane, ROAD_OT_LANE, &r), 0);
    tTestRec back{};
    ASSERT_EQ(RoadGetObject(road, lane, ROAD_OT_LANE, &back), 0);
    EXPECT_EQ(back.Value, 7);
    // Reading and writing refuse a wrong type at different levels. Here the message comes from the
    // getter of the test kind, while for the write below the facade itself compares the types
    // before it touches the record.
    EXPECT_EQ(RoadGetObject(road, lane, ROAD_OT_LINK, &back), -1); // the getter checks the type
    EXPECT_EQ(lastMsg(), "Getting test object - object " + std::to_string(lane) +
                             " invalid type (got '101' expected '40')");
    r.Value = 9;
    EXPECT_EQ(RoadSetObject(road, lane, ROAD_OT_LINK, &r), -1);
    EXPECT_EQ(lastMsg(), "Setting object - type mismatch: object has type '101' but got '40'");
    EXPECT_EQ(testObj(road, lane)->Value, 7); // unchanged
    // An unknown id has type -1, so it is reported as a type mismatch and not as an invalid object
    // id.
    EXPECT_EQ(RoadSetObjectAndDependsOn(road, 999, ROAD_OT_LANE, &r, -1), -1);
    EXPECT_EQ(lastMsg(), "Setting object and dependency object - type mismatch: object has type "
                         "'-1' but got '101'");
    // Starts at a value that is not the expected one, to show that the call writes -1 for an
    // object that depends on nothing.
    int on = 5;
    EXPECT_EQ(RoadGetObjectAndDependsOn(road, lane, ROAD_OT_LANE, &back, &on), 0);
    EXPECT_EQ(on, -1);
    for (int type : {1000, 1002, 14, 13}) EXPECT_EQ(RoadAddObject(road, -1, 0, type, &r, -1), -1) << type;
    EXPECT_EQ(RoadAddObject(nullptr, -1, 0, ROAD_OT_LINK, &r, -1), ROAD_ERR_ROAD);
    const int added = RoadAddObject(road, lane, 0, ROAD_OT_NODE1D, &r, -1);
    ASSERT_GE(added, 0);
    EXPECT_EQ(RoadGetObjectType(road, added), ROAD_OT_NODE1D);
    RoadDeleteObject(road, added);
    // Once deleted, the id answers like one that never existed.
    EXPECT_EQ(RoadGetObjectType(road, added), -1);
    RoadDeleteObject(road, 12345); // nothing
    RoadDeleteObject(nullptr, 0);
}

TEST_F(RoadTypesTest, AnEditedRoadIsUpdatedBeforeItIsRead)
{
    road->Mode |= ROAD_MODE_EDIT;
    // Works off what the set-up queued and then marks the road valid, so that the flag can only
    // drop because of the write that follows.
    ASSERT_EQ(roadUpdate(road, ROAD_UPD_NONE), 0);
    road->Valid = 1;
    tTestRec r{};
    RoadSetObject(road, lane, ROAD_OT_LANE, &r); // queues and invalidates
    EXPECT_EQ(road->Valid, 0);
    // Cleared after the write, so whatever is recorded from here on was run by the read.
    TestUpdates.clear();
    ASSERT_EQ(RoadGetObject(road, lane, ROAD_OT_LANE, &r), 0);
    EXPECT_FALSE(TestUpdates.empty()); // the pending update ran first
    road->Mode |= ROAD_MODE_BULK;
    RoadSetObject(road, lane, ROAD_OT_LANE, &r);
    TestUpdates.clear();
    RoadGetObject(road, lane, ROAD_OT_LANE, &r);
    EXPECT_TRUE(TestUpdates.empty()); // not while building
}

TEST_F(RoadTypesTest, TagsUserTypesAndSimpleQueries)
{
    EXPECT_EQ(RoadGetObjectUserType(road, lane), -2000);
    // User types start out as -2000. Zero is not accepted as a value, so it cannot be used to
    // reset one.
    EXPECT_EQ(RoadSetObjectUserType(road, lane, 5), 0);
    EXPECT_EQ(RoadGetObjectUserType(road, lane), 5);
    EXPECT_EQ(RoadSetObjectUserType(road, lane, 0), -1);
    EXPECT_EQ(lastMsg(), "Setting object user type - invalid value for user type '0'");
    EXPECT_EQ(RoadSetObjectUserType(road, 999, 1), ROAD_ERR_OBJID);
    EXPECT_EQ(lastMsg(), "setting object user type - invalid object id '999'");
    EXPECT_EQ(RoadSetObjectTag(road, lane, "left"), 0);
    // A null tag is refused and the one already stored stays in place.
    EXPECT_EQ(RoadSetObjectTag(road, lane, nullptr), ROAD_ERR_ARGUMENT);
    EXPECT_STREQ(RoadGetObjectTag(road, lane), "left");
    EXPECT_EQ(RoadGetObjectTag(road, 999), nullptr);
    int pt = 0;
    EXPECT_EQ(RoadGetParentObjectId(road, lane, &pt), ls);
    EXPECT_EQ(pt, ROAD_OT_LANESECTION);
    EXPECT_EQ(RoadGetParentObjectType(road, link), -1);
    EXPECT_EQ(RoadObjIdGetInternalId(road, link), 0);
    EXPECT_EQ(RoadObjIdGetInternalId(road, lane), -1);

    EXPECT_EQ(RoadSetSpeedType(road, link, ROAD_SPEED_MOTORWAY), 0);
    EXPECT_EQ(RoadGetSpeedType(road, link), ROAD_SPEED_MOTORWAY);
    // Asking a lane for a speed type is no error and gives the undefined type, but setting one on
    // it fails. An unknown id gives an error code.
    EXPECT_EQ(RoadGetSpeedType(road, lane), ROAD_SPEED_UNDEFINED);
    EXPECT_EQ(RoadGetSpeedType(road, 999), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadSetSpeedType(road, lane, 1), -1);
    tRoadLinkInfo li{};
    ASSERT_EQ(RoadObjIdGetInfo(road, link, ROAD_OT_LINK, &li), 0);
    EXPECT_EQ(li.LinkId, link);
    EXPECT_EQ(li.Length, 100);
    EXPECT_EQ(RoadObjIdGetInfo(road, lane, ROAD_OT_LINK, &li), -1);
    EXPECT_EQ(RoadObjIdGetInfo(road, 999, ROAD_OT_LINK, &li), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadObjIdGetInfo(road, link, 22, &li), -1);

    // The third argument chooses between setting and clearing the bits of the mask, and the other
    // bits are kept: 0x5 without 0x1 leaves 0x4.
    EXPECT_EQ(RoadObjectSetFlags(road, link, 1, 0x5), 0);
    EXPECT_EQ(RoadObjectGetFlags(road, link), 0x5);
    EXPECT_EQ(RoadObjectSetFlags(road, link, 0, 0x1), 0);
    EXPECT_EQ(RoadObjectGetFlags(road, link), 0x4);
    EXPECT_EQ(RoadObjectGetFlags(road, lane), -1);
    EXPECT_EQ(lastMsg(), "Get object flags - invalid object");
    EXPECT_EQ(RoadObjectGetFlags(road, 999), ROAD_ERR_OBJID);

    const int ls2 = testAdd(road, ROAD_OT_LANESECTION, link, 0, -1, -1, nullptr);
    testObj(road, ls2)->Start = 50;
    // The third argument is the direction: 1 gives the following section, -1 the preceding one,
    // and 0 finds nothing. A type other than -1 acts as a filter, so asking for a segment next to
    // a section gives -1.
    EXPECT_EQ(RoadObjIdGetNextObjId(road, -1, 1, ls), ls2);
    EXPECT_EQ(RoadObjIdGetNextObjId(road, -1, 1, ls2), -1); // the last one
    EXPECT_EQ(RoadObjIdGetNextObjId(road, -1, -1, ls2), ls);
    EXPECT_EQ(RoadObjIdGetNextObjId(road, ROAD_OT_SEGMENT, 1, ls), -1);
    EXPECT_EQ(RoadObjIdGetNextObjId(road, -1, 0, ls), -1);
    EXPECT_EQ(RoadObjectGetCtrlRoWObjId(road, link), -1);
}

TEST_F(RoadTypesTest, PositionQueriesAndChildren)
{
    double xy[2];
    // The position is a fraction of the length, not a distance, so 0.5 of 100 m is 50 and anything
    // above 1 ends at 100.
    ASSERT_EQ(RoadGetObjectXY(road, line, 0.5, xy), 0);
    EXPECT_EQ(xy[0], 50); // half its length
    ASSERT_EQ(RoadGetObjectXY(road, line, 7, xy), 0);
    EXPECT_EQ(xy[0], 100); // f clamped
    EXPECT_EQ(RoadGetObjectXY(road, lane, 0.5, xy), -1);
    EXPECT_EQ(RoadGetObjectXYOnCenter(road, lane, 0.5, xy), -1);
    EXPECT_EQ(RoadObjectGetTruePosition(road, link, xy, xy), -1);
    EXPECT_EQ(lastMsg(), "Object is no scenery, bump or marker object");
    EXPECT_EQ(RoadObjectGetInfo(road, link, nullptr), -1);
    EXPECT_EQ(lastMsg(), "Getting object info - received NULL pointer for output handle");
    tRoadObjInfo info{};
    // The general fields are filled even though the call returns -1, so type and parent can be
    // read although the kind has nothing to add.
    EXPECT_EQ(RoadObjectGetInfo(road, lane, &info), -1); // the kind tells nothing
    EXPECT_EQ(info.Type, ROAD_OT_LANE);
    EXPECT_EQ(info.ParentId, ls);
    double s0, s1;
    EXPECT_EQ(RoadObjectGetRange(road, 999, 0, &s0, &s1), ROAD_ERR_OBJID);
    EXPECT_EQ(lastMsg(), "getting object range - invalid object id '999'");
    int *ids = nullptr;
    EXPECT_EQ(RoadGetObjectRotPositions(road, link, nullptr, nullptr, 0), -1);

    // Only direct children are listed: the lane, the path, the bump and the marker lie deeper and
    // are left out. The array belongs to the caller, who releases it with free.
    int n = RoadGetAllChildObjIds(road, link, &ids);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ids[0], line);
    EXPECT_EQ(ids[1], ls);
    free(ids);
    EXPECT_EQ(RoadGetAllChildObjIds(road, 999, &ids), ROAD_ERR_OBJID);
    EXPECT_EQ(RoadGetAllChildObjIds(road, link, nullptr), ROAD_ERR_ARGUMENT);
    EXPECT_EQ(RoadGetAllChildObjIds(nullptr, link, &ids), ROAD_ERR_ROAD);

    // Every junction, link, global reference line and route, in that order of kinds.
    int rec = 0; // routes are built from their links, not through the facade
    const int route = roadAddObject(road, -1, ROAD_OT_ROUTE, &rec, -1);
    // The kinds are created in mixed order so that the grouping shows. Within a kind the order of
    // creation holds, which puts the fixture's link before link2. The fixture's line is missing
    // from the result because it has a parent.
    const int j1 = testAdd(road, ROAD_OT_JUNCTION, -1);
    const int g = testAdd(road, ROAD_OT_REFLINE, -1);
    const int link2 = testAdd(road, ROAD_OT_LINK, -1);
    const int j2 = testAdd(road, ROAD_OT_JUNCTION, -1);
    n = RoadGetAllChildObjIds(road, -1, &ids);
    const std::vector<int> got(ids, ids + n), want = {j1, j2, link, link2, g, route};
    EXPECT_EQ(got, want);
    free(ids);
    EXPECT_EQ(RoadObjectGetNode1DObjIds(road, lane, &ids), -1);
    EXPECT_EQ(RoadObjectGetNode1DObjIds(road, lane, nullptr), ROAD_ERR_OBJID);
}

} // namespace
