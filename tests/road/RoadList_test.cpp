// Road lists: position lists of support points (equal positions, searches with and without a
// hint), the older element lists with their elements' objects, item lists with ties in order of
// insertion, item combinations and the spatial lists.
#include "road/Road.h"
#include "tests/road/RoadTestKind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// A position list over elements owned by the test.
struct tPosList {
    // Value-initialised, so it starts with no elements and a null array; the first add builds on
    // that.
    tRoadPosList list{};
    std::vector<tRoadListElem *> owned;
    ~tPosList()
    {
        // The list only points at its elements: the array came from the C allocator and goes back
        // through free, while the elements were made with new in add and are deleted one by one.
        free(list.Elem);
        for (tRoadListElem *e : owned) delete e;
    }
    int add(double s)
    {
        owned.push_back(new tRoadListElem{-1, 0, 0, 0, 0});
        return roadListAddElement(&list, owned.back(), s);
    }
    tRoadListElem *at(int i) { return list.Elem[i]; }
};

TEST(RoadPosList, EqualPositionsAndSearches)
{
    tPosList p;
    EXPECT_EQ(p.add(0), 0);
    EXPECT_EQ(roadListGetId(&p.list, 0, -1), -1); // one element answers -1
    EXPECT_EQ(p.add(10), 1);
    EXPECT_EQ(p.add(20), 2);
    EXPECT_EQ(p.at(1)->Length, 10);
    EXPECT_EQ(p.at(2)->Length, 0); // the last one
    EXPECT_EQ(p.add(30), 3);       // appended: the previous last gets its length
    EXPECT_EQ(p.at(2)->Length, 10);
    // The positions become 0, 10, 10, 20, 30. The newcomer takes over the stretch from 10 to 20,
    // and the earlier element at 10 shrinks to length 0 and loses its covering flag.
    EXPECT_EQ(p.add(10), 2); // at an interior position: behind the one there
    EXPECT_FALSE(p.at(1)->Flags & ROAD_LISTELEM_COVERS);
    EXPECT_TRUE(p.at(2)->Flags & ROAD_LISTELEM_COVERS);
    EXPECT_EQ(p.at(1)->Length, 0);
    EXPECT_EQ(roadListGetId(&p.list, 10, -1), 2);
    EXPECT_EQ(roadListGetId(&p.list, 10.5, -1), 2);
    EXPECT_EQ(roadListGetId(&p.list, 5, -1), 0);
    EXPECT_EQ(roadListGetId(&p.list, 30, -1), 3);  // the end: the last covering element
    EXPECT_EQ(roadListGetId(&p.list, -1, -1), -1);
    EXPECT_EQ(roadListGetId(&p.list, 31, -1), -1);
    // Inserted ahead of the rest, this shifts each index up by one: -5, 0, 10, 10, 20, 30. The new
    // first element therefore ends at 0, where its successor starts.
    EXPECT_EQ(p.add(-5), 0);
    EXPECT_EQ(p.at(0)->sEnd, 0);
    // With a hint: the hint, its neighbours, or the full search; always the same answer.
    for (double s = -5; s < 30; s += 0.75)
        for (int hint = -1; hint < p.list.nElem; hint++)
            EXPECT_EQ(roadListGetId(&p.list, s, hint), roadListGetId(&p.list, s, -1)) << s << " " << hint;
    // Index 3 is now the covering one of the two elements at 10.
    EXPECT_EQ(roadListGetIdByPtr(&p.list, p.at(3)), 3);
    // Removal takes the pointer out of the array but leaves the element alive; it is still in
    // owned, whose destructor loop deletes it.
    roadListRemoveElementByPtr(&p.list, p.at(3));
    EXPECT_EQ(p.list.nElem, 5);
    EXPECT_EQ(p.list.Elem[5], nullptr);
}

class RoadNodeListTest : public ::testing::Test {
  protected:
    tRoadInst *road = nullptr;
    // Kind 5 (1D nodes) with one member after the head: the insertion marker.
    struct tNode {
        // The head has to stay the first member, because the list hands out tRoadListElem pointers
        // that are cast back to tNode.
        tRoadListElem h;
        int Marker;
    };
    void SetUp() override
    {
        road = RoadNew();
        // The size covers the whole node, not just its head, so Marker belongs to the element as
        // well. The lambda captures nothing, which lets it convert to a plain function pointer.
        tRoadListElemKind k{int(sizeof(tNode)), nullptr,
                            [](const tRoadListElem *e) {
                                return int(reinterpret_cast<const tNode *>(e)->Marker == -2);
                            }};
        ASSERT_EQ(roadListRegisterElemKind(5, &k), 0);
    }
    void TearDown() override
    {
        // The kind is registered without naming a road, so deleting the road is not what ends it;
        // each test takes its own registration back here.
        roadListUnregisterElemKind(5);
        RoadDelete(road);
    }
};

TEST_F(RoadNodeListTest, ElementsOwnTheirObjectsAndKeepTheirNeighboursRight)
{
    int owner = 0;
    const int profile = roadAddObject(road, -1, ROAD_OT_ELEVATION, &owner, -1);
    tRoadNodeList l{0, 0, 5, profile, nullptr};
    // One source node serves all the adds. The list makes its own element for each position, which
    // is why the entries' records below are compared with l.Elem and not with src.
    tNode src{{-1, 0, 0, 0, 0}, 0};
    for (double s : {0.0, 10.0, 20.0, 30.0}) ASSERT_GE(roadListAddElementDepr(road, &l, s, &src.h, -1), 0);
    ASSERT_EQ(l.nElem, 4);
    for (int i = 0; i < 4; i++) {
        const tRoadObjEntry *e = roadGetObjEntry(road, l.Elem[i]->ObjId);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Type, ROAD_OT_NODE1D);
        EXPECT_EQ(e->Record, l.Elem[i]);
        EXPECT_EQ(e->Parent->Id, profile);
    }
    EXPECT_EQ(l.Elem[1]->Length, 10);
    // An automatic node at an existing position is dropped; another one replaces it.
    src.Marker = -2;
    EXPECT_EQ(roadListAddElementDepr(road, &l, 20.0, &src.h, -1), -999);
    src.Marker = 0;
    // Read before the add, since the element at index 2 is about to be replaced. Passing this id
    // on lets the replacement keep the object id, while -1 leaves the choice to the list.
    const int oldId = l.Elem[2]->ObjId;
    EXPECT_EQ(roadListAddElementDepr(road, &l, 20.0, &src.h, oldId), 2);
    EXPECT_EQ(l.Elem[2]->ObjId, oldId);
    EXPECT_EQ(l.nElem, 4);
    // Searches.
    EXPECT_EQ(roadListGetIdDepr(&l, 30, -1, nullptr), 2); // the last position: count - 2
    // Positions slightly before the start still count as the first element: 1e-10 is within the
    // tolerance, 1e-8 is not.
    EXPECT_EQ(roadListGetIdDepr(&l, -1e-10, -1, nullptr), 0);
    EXPECT_EQ(roadListGetIdDepr(&l, -1e-8, -1, nullptr), -1);
    EXPECT_EQ(roadListGetIdDepr(&l, 31, -1, nullptr), -1);
    // The search reports which way it went from the hint: from 0 forward to element 1 (10 to 20)
    // gives 1, from 1 back to element 0 gives 0.
    int dir = -1;
    EXPECT_EQ(roadListGetIdDepr(&l, 15, 0, &dir), 1);
    EXPECT_EQ(dir, 1);
    EXPECT_EQ(roadListGetIdDepr(&l, 5, 1, &dir), 0);
    EXPECT_EQ(dir, 0);
    EXPECT_EQ(roadListGetElementDepr(&l, 9), nullptr);
    // Deleting the last two leaves the new last one with length 0, and their objects gone.
    const int id3 = l.Elem[3]->ObjId;
    // Both bounds are inclusive, so 2 to 3 removes two elements. A range reaching past the end,
    // such as 1 to 5 with two left, is refused.
    EXPECT_EQ(roadListDeleteElementsDepr(road, &l, 2, 3), 0);
    EXPECT_EQ(l.nElem, 2);
    EXPECT_EQ(l.Elem[1]->Length, 0);
    EXPECT_EQ(l.Elem[1]->sEnd, 10);
    EXPECT_FALSE(roadIsValidObjId(road, id3));
    EXPECT_EQ(roadListDeleteElementsDepr(road, &l, 1, 5), -1);
    roadListDeleteElementListDepr(road, &l);
    EXPECT_EQ(l.Elem, nullptr);
    EXPECT_EQ(road->Obj.nObj, 1); // only the profile
}

TEST(RoadItemList, TiesKeepTheirOrderAndSearchesClamp)
{
    tRoadItem items[5] = {{0, 1, 1}, {1, 2, 2}, {2, 2, 2}, {3, 3, 3}, {4, 2, 2}};
    tRoadItemList l{};
    for (int i = 0; i < 4; i++) ASSERT_EQ(roadItemListAddItem(&l, &items[i], 0), 0);
    // Items 1 and 2 already stand at s 2, so this one goes in at index 3 and pushes the item at s
    // 3 to index 4.
    ASSERT_EQ(roadItemListAddItem(&l, &items[4], 0), 0);
    EXPECT_EQ(l.Item[3], &items[4]); // behind all items at s 2
    // Positions outside the items are clamped: 0.5 lies before the first and gives 0, 7 lies
    // behind the last and gives 4.
    EXPECT_EQ(roadItemListGetId(&l, 0.5), 0);
    EXPECT_EQ(roadItemListGetId(&l, 7), 4);
    // The list holds pointers and does not notice a changed s; its order is stale until the
    // re-sort, which must leave the three items at s 2 in their previous order.
    items[0].s = 5; // moved: re-sort
    roadItemListResortItems(&l);
    EXPECT_EQ(l.Item[4], &items[0]);
    EXPECT_EQ(l.Item[0], &items[1]);
    roadItemListRemoveItemByPtr(&l, &items[3]);
    EXPECT_EQ(l.nItems, 4);
    // Only the pointer array belongs to the list; the items live on the stack.
    free(l.Item);
}

TEST(RoadItemList, CombinationsCutAtEveryStartAndEnd)
{
    tRoadInst *road = RoadNew();
    int rec = 0;
    // The ids are requested as 0, 1 and 2 to match the first field of the items below, through
    // which the combination finds each object's validity.
    for (int i = 0; i < 3; i++) roadAddObject(road, -1, ROAD_OT_BUMP0, &rec, i);
    roadObjIdSetInvalid(road, 2);
    tRoadItem a{0, 10, 30}, b{1, 20, 50}, c{2, 25, 28}; // c is invalid: skipped
    tRoadItemList l{};
    roadItemListAddItem(&l, &a, 0);
    roadItemListAddItem(&l, &b, 0);
    roadItemListAddItem(&l, &c, 0);
    int n = 0;
    // The cuts are a's start 10, b's start 20, a's end 30 and the limit 40, which replaces b's end
    // 50. A valid c would have added cuts at 25 and 28.
    tRoadItemComb *comb = roadCreateItemComb(road, &l, 40, &n);
    ASSERT_EQ(n, 4);
    const double cuts[5] = {0, 10, 20, 30, 40};
    const int counts[4] = {0, 1, 2, 1};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(comb[i].s0, cuts[i]);
        EXPECT_EQ(comb[i].s1, cuts[i + 1]);
        EXPECT_EQ(comb[i].nItems, counts[i]);
    }
    EXPECT_EQ(comb[1].Items[0].Flags, ROAD_COMB_BEGINS);
    EXPECT_EQ(comb[2].Items[0].Item, &a);
    EXPECT_EQ(comb[2].Items[0].Flags, ROAD_COMB_ENDS); // carried, ends here
    EXPECT_EQ(comb[2].Items[1].Flags, ROAD_COMB_BEGINS);
    EXPECT_EQ(comb[3].Items[0].Flags, ROAD_COMB_ENDS); // b cut at sEnd
    roadDeleteItemComb(comb, n);
    roadObjIdSetInvalid(road, 0);
    roadObjIdSetInvalid(road, 1);
    // With each object invalid there is nothing to combine: the result is null and the count is
    // reset to 0, not left at 4.
    EXPECT_EQ(roadCreateItemComb(road, &l, 40, &n), nullptr);
    EXPECT_EQ(n, 0);
    free(l.Item);
    RoadDelete(road);
}

TEST(RoadSpatialList, PointsAndBoxesSortedByBothAxes)
{
    struct tPt {
        double x, y;
    };
    std::vector<tPt> pts;
    // 7 and 5 share no factor with 12, so x and y each take the values 0 to 11 once, in different
    // scrambled orders. All points are stored before the first add, because a growing vector would
    // move them away from the addresses the list keeps.
    for (int i = 0; i < 12; i++) pts.push_back({double((i * 7) % 12), double((i * 5) % 12)});
    tRoadXYItemList l{};
    for (int i = 0; i < 12; i++) {
        ASSERT_EQ(roadXYItemListAddItem(&l, &pts[i].x, &pts[i]), 0);
        if (i == 8) {
            EXPECT_EQ(l.Cap, 10);
        } else if (i == 9) {
            EXPECT_EQ(l.Cap, 20); // grew with the tenth item
        }
    }
    for (int i = 1; i < 12; i++) {
        EXPECT_LE(static_cast<tPt *>(l.ByX[i - 1])->x, static_cast<tPt *>(l.ByX[i])->x);
        EXPECT_LE(static_cast<tPt *>(l.ByY[i - 1])->y, static_cast<tPt *>(l.ByY[i])->y);
    }
    const double key[2] = {4.5, 100};
    // The answer is the last entry not above the key: x 4 at index 4 for 4.5, and the final index
    // 11 for 100. Axis 2 does not exist and gives -1.
    EXPECT_EQ(roadGetXYItemListId(&l, key, 0), 4);
    EXPECT_EQ(roadGetXYItemListId(&l, key, 1), 11);
    EXPECT_EQ(roadGetXYItemListId(&l, key, 2), -1);
    roadXYItemListFree(&l);

    struct tBoxed {
        tRoadBBoxItem h;
        double box[6];
    };
    // Each box holds its minimum x, y, z and then its maximum x, y, z; the first one spans x 0 to
    // 10 and y 5 to 6.
    tBoxed b[3] = {{{}, {0, 5, 0, 10, 6, 0}}, {{}, {2, 1, 0, 3, 9, 0}}, {{}, {-1, 2, 0, 4, 3, 0}}};
    tRoadBBoxItemList bl{};
    // Taken by reference, because the list keeps the address of each head; a loop copy would be
    // gone after its pass.
    for (auto &x : b) ASSERT_EQ(roadXYBBoxListAddItem(&bl, x.box, &x.h), 0);
    EXPECT_EQ(bl.ByMinX[0], &b[2].h);
    EXPECT_EQ(bl.ByMinY[0], &b[1].h);
    EXPECT_EQ(bl.ByMaxX[2], &b[0].h);
    EXPECT_EQ(bl.ByMaxY[2], &b[1].h);
    const double k2[2] = {5, 0};
    // Searches the maximum x values 3, 4, 10 for 5: the last one not above it is 4, at index 1.
    // The selector 2 names no list and gives -1.
    EXPECT_EQ(roadGetXYBBoxListId(&bl, k2, 1, 0), 1);
    EXPECT_EQ(roadGetXYBBoxListId(&bl, k2, 2, 0), -1);
    roadXYBBoxListFree(&bl);
}

TEST(RoadSpatialList, SensorObjectsOfTheRoadFilteredByType)
{
    struct tSensorObj {
        double x, y;
        int type;
    };
    // Static, so that the lambda below can use the array without capturing it and still convert to
    // a function pointer.
    static tSensorObj objs[3] = {{1, 1, ROAD_OT_TRFSIGN}, {2, 0, ROAD_OT_MOUNT}, {0, 2, ROAD_OT_TRFSIGN}};
    Road_Services.SensorObjects = [](tRoadInst *, void (*visit)(void *, void *, int), void *ctx) {
        for (tSensorObj &o : objs) visit(ctx, &o, o.type);
    };
    tRoadInst *road = RoadNew();
    tRoadXYItemList l{};
    const int types[1] = {ROAD_OT_TRFSIGN};
    tRoadXYListContext ctx{road, &l, 1, types};
    EXPECT_EQ(roadCreateXYList(&ctx), 0);
    // The mount is filtered out. Of the two signs left, objs[2] has the smaller x, 0 against 1,
    // and comes first.
    EXPECT_EQ(l.n, 2);
    EXPECT_EQ(l.ByX[0], &objs[2]);
    road->Valid = 0;
    EXPECT_EQ(roadCreateXYList(&ctx), -1);
    EXPECT_EQ(roadCreateXYList(nullptr), -1);
    roadXYItemListFree(&l);
    RoadDelete(road);
    // The services are global, so the callback is cleared here to keep it from reaching tests that
    // run later.
    Road_Services = tRoadServices{};
}

} // namespace
