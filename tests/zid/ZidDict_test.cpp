// Tests of the ZID data dictionary: typed accessors, the change bookkeeping of definitions,
// deletions, purges and publications, the exact bytes of every message form against messages
// written by hand, round trips server -> client, and damaged or hostile input.
#include "tests/zid/ZidDictTestUtil.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// ---- typed accessors ----

TEST(ZidDictTypes, SettersTruncateTowardZeroAndKeepLowBits)
{
    // Expected values follow the wrap of the target width. 40000 in a short is 40000 - 65536 =
    // -25536, 200 in a signed char is 200 - 256 = -56, and 257.9 is cut to 257 and keeps the low
    // byte 1. The llong literal is 2^53 + 1, which no double holds, so it is already rounded to
    // the even neighbour before the setter sees it.
    struct Case {
        int type;
        double set;
        double get;
    } cases[] = {
        {ZidType_Double, 1.0 / 3.0, 1.0 / 3.0},
        {ZidType_Float, 0.1, (double)0.1f},
        {ZidType_Int, -3.9, -3},
        {ZidType_Int, 3.9, 3},
        {ZidType_UInt, 4e9, 4e9},
        {ZidType_UInt, -1, 4294967295.0},
        {ZidType_Short, 40000, -25536},
        {ZidType_UShort, -1, 65535},
        {ZidType_Char, 200, -56},
        {ZidType_Char, -128.7, -128},
        {ZidType_UChar, 257.9, 1},
        {ZidType_LLong, -9007199254740993.0, -9007199254740992.0},
        {ZidType_ULLong, 9223372036854777856.0, 9223372036854777856.0}, // 2^63 + 2048, exact
        {ZidType_ULLong, 18446744073709549568.0, 18446744073709549568.0},
        {ZidType_ULLong, 12.5, 12},
        {ZidType_Int, NAN, -2147483648.0}, // out of range: the processor's "indefinite" integer
        {ZidType_Int, 1e10, -2147483648.0},
    };
    // 1e10 tells two ways of converting apart. Going through 64 bits and keeping the low 32 would
    // give 1410065408, while a direct 32-bit conversion on x86 gives -2147483648, the value the
    // table expects.
    for (const Case &c : cases) {
        tZidGetFunc get;
        tZidSetFunc set;
        int size;
        ASSERT_EQ(ZidGetTypeInfo(c.type, &get, &set, &size), 0);
        // The buffer is as wide as the largest type and prefilled with a pattern, so a setter that
        // writes more than its own size changes a byte the loop below checks. For the 8-byte types
        // that loop has nothing to check.
        alignas(8) uint8_t var[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        set(c.set, var);
        // An exact comparison of doubles is right here, because the expected column already holds
        // the value after conversion, such as (double)0.1f instead of 0.1.
        EXPECT_EQ(get(var), c.get) << ZidTypeTable[c.type].Name << " " << c.set;
        for (int i = size; i < 8; i++) EXPECT_EQ(var[i], 0xAA) << "setter wrote past its size";
    }
    uint64_t u;
    // The getter returns a double, which could hide an error in the low bits, so this value is
    // also compared as an integer. Shift binds tighter than the bitwise or, so the expected value
    // reads (1 << 63) | 2048.
    DictSetUInt64(9223372036854777856.0, &u);
    EXPECT_EQ(u, (uint64_t)1 << 63 | 2048);
}

TEST(ZidDictTypes, TableEndsAndVariableAccess)
{
    // The first index behind the types and a negative one are both refused, and the result is
    // reported although no output pointer is given.
    EXPECT_EQ(ZidGetTypeInfo(ZidType_nTypes, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(ZidGetTypeInfo(-1, nullptr, nullptr, nullptr), -1);
    // The table has one more row behind the last type, with size 0 and a null name, so indexing it
    // with ZidType_nTypes stays within the array.
    EXPECT_EQ(ZidTypeTable[ZidType_nTypes].Size, 0);
    EXPECT_EQ(ZidTypeTable[ZidType_nTypes].Name, nullptr);

    DictPtr d = newDict();
    uint16_t v = 65535;
    // A sent type of -1 makes the entry travel as the type of its variable; an explicit one is
    // needed just where the two differ, as for a double sent as a float.
    tZidDictEntry *e = declare(d.get(), "q", "", ZidType_UShort, -1, 0, 0, 0, &v);
    int code;
    tZidGetFunc get;
    tZidSetFunc set;
    EXPECT_EQ(zidDictGetVar(e, &code, &get, &set), &v);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(get(&v), 65535.0);
    set(7, &v);
    EXPECT_EQ(v, 7);
}

// ---- bookkeeping ----

class ZidDictTest : public ZidDictFixture {};

TEST_F(ZidDictTest, CapacityGrowsAndCloseSortsAndNumbers)
{
    // Capacities have the form 2^k - 1 with 31 as the smallest. A request for 31 still fits the
    // smallest table, 32 moves to 63, and 100 moves to 127.
    EXPECT_EQ(newDict(0)->Capacity, 31);
    EXPECT_EQ(newDict(31)->Capacity, 31);
    EXPECT_EQ(newDict(32)->Capacity, 63);
    EXPECT_EQ(newDict(100)->Capacity, 127);

    DictPtr d = newDict();
    EXPECT_EQ(d->Generation, 1);
    EXPECT_EQ(d->Status, ZidDict_NeverClosed);
    std::vector<std::string> names;
    // 17 and 40 share no factor, so (i * 17) % 40 yields 0, 17, 34, 11 and so on, and hits every
    // number below 40 exactly once. The names are therefore unique but arrive unsorted.
    for (int i = 0; i < 40; i++) names.push_back("Q." + std::to_string((i * 17) % 40));
    for (const std::string &n : names) ASSERT_NE(declare(d.get(), n.c_str(), "", 0), nullptr);
    // 40 entries exceed the initial 31 places, so the table has grown one step to 63 while entries
    // were being added.
    EXPECT_EQ(d->Capacity, 63);
    EXPECT_EQ(d->Changes, 40);
    EXPECT_EQ(d->Status, ZidDict_Changed);
    EXPECT_EQ(zidFindDictEntry(d.get(), "Q.3"), nullptr) << "new entries are not published yet";
    // The order is that of strcmp, not of the numbers: Q.10 stands before Q.2. It already holds
    // before the close, although lookups don't find the entries yet.
    for (int i = 1; i < d->nItems; i++)
        EXPECT_LT(strcmp(d->Items[i - 1]->Name, d->Items[i]->Name), 0);

    zidCloseDict(d.get());
    EXPECT_EQ(d->nClosed, 40);
    EXPECT_EQ(d->Status, ZidDict_Closed);
    EXPECT_EQ(d->ClosedOnce, 1);
    // After a close, an entry's Index equals its place in Items. Delta messages and first-states
    // blocks address entries by that number.
    for (int i = 0; i < d->nItems; i++) EXPECT_EQ(d->Items[i]->Index, i);
    int idx;
    EXPECT_EQ(zidFindDictEntryIdx(&idx, d.get(), "Q.3"), 1);
    EXPECT_EQ(d->Items[idx], zidFindDictEntry(d.get(), "Q.3"));
    // A miss returns 0 but still sets the index, to the first entry that sorts behind the name.
    // For Q.35a that is Q.36, with Q.35 just before it.
    EXPECT_EQ(zidFindDictEntryIdx(&idx, d.get(), "Q.35a"), 0);
    EXPECT_GT(strcmp(d->Items[idx]->Name, "Q.35a"), 0) << "insertion position";
    EXPECT_LT(strcmp(d->Items[idx - 1]->Name, "Q.35a"), 0);
    EXPECT_EQ(zidFindDictEntryIdx(&idx, d.get(), "ZZZ"), 0);
    // For a name behind all others the insertion position equals the number of entries, so it must
    // not be used to read Items.
    EXPECT_EQ(idx, 40);
}

TEST_F(ZidDictTest, InvalidDefinitionsAreRefusedAndChangeNothing)
{
    std::string longName(990, 'n'), longUnit(999, 'u');
    // Each row is tried twice, as a new entry and as a redefinition of a published one. The number
    // of states and the first state travel as one byte each, the latter signed, which is why 256
    // states and a first state of 128 are refused.
    struct Case {
        const char *what;
        const char *name;
        const char *unit;
        int type, sentType, nStates, firstState;
    } cases[] = {
        {"states on a double", "a", "", ZidType_Double, ZidType_Double, 3, 0},
        {"states on a float", "a", "", ZidType_Float, ZidType_Float, 2, 0},
        {"negative states", "a", "", ZidType_Int, ZidType_Int, -1, 0},
        {"first state without states", "a", "", ZidType_Int, ZidType_Int, 0, 5},
        {"more states than a byte", "a", "", ZidType_Int, ZidType_Int, 256, 0},
        {"first state beyond a signed byte", "a", "", ZidType_Short, ZidType_Short, 3, 128},
        {"type beyond the table", "a", "", 10, 10, 0, 0},
        {"int sent as double", "a", "", ZidType_Int, ZidType_Double, 0, 0},
        {"name and unit too long for a record", longName.c_str(), longUnit.c_str(), 0, 0, 0, 0},
    };
    DictPtr d = newDict();
    // The four states starting at -2 and the unit m differ from what the rows carry, so a refused
    // update that had stored part of its arguments would show in the checks behind the loop.
    tZidDictEntry *e = zidAddDictEntry(d.get(), "ok", "m", 2, 2, 0, 4, -2, 0, nullptr, -1);
    ASSERT_NE(e, nullptr);
    publish(d.get());
    for (const Case &c : cases) {
        EXPECT_EQ(zidAddDictEntry(d.get(), c.name, c.unit, c.type, c.sentType, 0, c.nStates,
                                  c.firstState, 0, nullptr, -1),
                  nullptr)
            << c.what;
        // The update keeps the entry's own name, so the long row fails here through its unit
        // alone. A zlib record would take 4 + 6 bytes, the unit with its terminator (1000) and ok
        // with its terminator (3), together 1013, padded to 1016.
        EXPECT_EQ(zidUpdateDictEntry(d.get(), e, c.unit, c.type, c.sentType, 0, c.nStates,
                                     c.firstState, 0, nullptr),
                  ZidErr_DataDef)
            << c.what;
    }
    // Refused calls must leave the counters as well as the entry alone. A raised change count
    // would announce a delta that has nothing to send.
    EXPECT_EQ(d->nItems, 1);
    EXPECT_EQ(d->Changes, 0);
    EXPECT_EQ(d->Status, ZidDict_Closed);
    EXPECT_EQ(e->State, ZidEntry_Stable);
    EXPECT_STREQ(e->Unit, "m");
    EXPECT_EQ(e->nStates, 4);
    EXPECT_EQ(e->FirstState, -2);
    // A client's widened storage of a small wire type is a valid pair, as is the largest name.
    EXPECT_NE(zidAddDictEntry(d.get(), "c", "", ZidType_Int, ZidType_Char, 0, 0, 0, 0, nullptr, -1),
              nullptr);
    // The largest record that passes: 4 bytes of record header, 6 of fields, 11 for the unit and
    // 991 for the name make 1012, which needs no padding. A record length of 1016 is refused by
    // the zlib decoder further down.
    EXPECT_NE(
        zidAddDictEntry(d.get(), longName.c_str(), "0123456789", 0, 0, 0, 0, 0, 0, nullptr, -1),
        nullptr);
    // Positions must keep the published part intact.
    EXPECT_EQ(zidAddDictEntry(d.get(), "b", "", 0, 0, 0, 0, 0, 0, nullptr, 0), nullptr);
    // Three entries exist by now (ok, c and the long name), so position 4 would leave a gap, while
    // position 0 above would shift the published entry.
    EXPECT_EQ(zidAddDictEntry(d.get(), "b", "", 0, 0, 0, 0, 0, 0, nullptr, 4), nullptr);
}

TEST_F(ZidDictTest, RedefinitionsCountChanges)
{
    double x = 0, y = 0;
    DictPtr d = newDict();
    tZidDictEntry *e = declare(d.get(), "v", "m/s", ZidType_Double, -1, 0, 0, 0, &x);
    publish(d.get());

    // A stable entry with another unit becomes modified: one change.
    ASSERT_EQ(zidUpdateDictEntry(d.get(), e, "km/h", 0, 0, 0, 0, 0, 0, &y), 0);
    EXPECT_EQ(e->State, ZidEntry_Modified);
    EXPECT_EQ(d->Changes, 1);
    EXPECT_EQ(d->Status, ZidDict_Changed);
    EXPECT_EQ(e->Address, &y);
    // The new address reaches the shadow at once, without waiting for a publication. A duplicate
    // of the dictionary refers to the shadow and so follows the variable.
    EXPECT_EQ(e->Shadow->Address, &y);
    // Without relaxed redefinitions defining it back is still a modification.
    ASSERT_EQ(zidUpdateDictEntry(d.get(), e, "m/s", 0, 0, 0, 0, 0, 0, &y), 0);
    EXPECT_EQ(e->State, ZidEntry_Modified);
    // The count is one per entry that differs from the publication, not one per call, so a second
    // update of the same entry leaves it at 1.
    EXPECT_EQ(d->Changes, 1);
    zidLogDictState(d.get());
    // The log line shows the published entries, all entries in parentheses, the running change
    // count, and then a recount from the entry states, split into new, modified and deleted.
    EXPECT_EQ(takeLog(), "ZID: dict: 1 (1) entries, delta=1 vs. 1=0+1+0=new+mod+del (OK)\n");
}

TEST_F(ZidDictTest, RelaxedRedefinitionBackIsStableAgain)
{
    // With this switch on, an update is judged against the published definition, so an entry can
    // lose its modified state again. In the test above the same sequence stays modified.
    zidRelaxedRedefs = 1;
    double x = 0;
    DictPtr d = newDict();
    tZidDictEntry *e = declare(d.get(), "v", "m/s", ZidType_Double, -1, 0, 0, 0, &x);
    publish(d.get());

    // The same definition only moves the address.
    double y = 0;
    // Moving the variable isn't a change a client would have to hear of, so the state, the change
    // count and the dictionary status stay as after the publication.
    ASSERT_EQ(zidUpdateDictEntry(d.get(), e, "m/s", 0, 0, 0, 0, 0, 0, &y), 0);
    EXPECT_EQ(e->State, ZidEntry_Stable);
    EXPECT_EQ(d->Changes, 0);
    EXPECT_EQ(d->Status, ZidDict_Closed);
    EXPECT_EQ(e->Address, &y);

    ASSERT_EQ(zidUpdateDictEntry(d.get(), e, "km/h", 0, 0, 0, 0, 0, 0, &y), 0);
    EXPECT_EQ(e->State, ZidEntry_Modified);
    ASSERT_NE(e->Old, nullptr);
    // Old keeps the published definition while the entry is modified. The way back to stable
    // compares with it, and it is dropped once the entry matches again.
    EXPECT_STREQ(e->Old->Unit, "m/s");
    EXPECT_EQ(d->Changes, 1);
    ASSERT_EQ(zidUpdateDictEntry(d.get(), e, "m/s", 0, 0, 0, 0, 0, 0, &y), 0);
    EXPECT_EQ(e->State, ZidEntry_Stable);
    EXPECT_EQ(e->Old, nullptr);
    EXPECT_EQ(d->Changes, 0);

    // Deleted since the publication and defined anew: modified; defined back: stable again.
    zidDelDictEntry(d.get(), e);
    EXPECT_EQ(d->Changes, 1);
    // The deletion already counted as one change. Defining the entry anew turns that change into a
    // modification, so the count stays at 1 instead of rising to 2.
    ASSERT_EQ(zidUpdateDictEntry(d.get(), e, "rad", 0, 0, 0, 0, 0, 0, &y), 0);
    EXPECT_EQ(e->State, ZidEntry_Modified);
    EXPECT_EQ(d->Changes, 1);
    ASSERT_EQ(zidUpdateDictEntry(d.get(), e, "m/s", 0, 0, 0, 0, 0, 0, &y), 0);
    EXPECT_EQ(e->State, ZidEntry_Stable);
    EXPECT_EQ(d->Changes, 0);
}

// The change count is traced through each state an entry can be deleted from. A deletion adds 1
// for a stable entry, 0 for a modified one, which is counted already, and takes 1 back for a new
// one, which no client knows.
TEST_F(ZidDictTest, DeletionsAndTheirReturn)
{
    DictPtr d = newDict();
    tZidDictEntry *s = declare(d.get(), "stable", "", 0);
    tZidDictEntry *m = declare(d.get(), "mod", "", 0);
    publish(d.get());
    ASSERT_EQ(zidUpdateDictEntry(d.get(), m, "u", 0, 0, 0, 0, 0, 0, nullptr), 0);
    tZidDictEntry *n = declare(d.get(), "new", "", 0);
    // One change comes from the modified entry and one from the new one.
    EXPECT_EQ(d->Changes, 2);

    // Deleting a new entry takes back its change; defining it again unchanged restores it.
    EXPECT_EQ(zidDelDictEntry(d.get(), n), ZidEntry_New);
    EXPECT_EQ(d->Changes, 1);
    EXPECT_EQ(zidDelDictEntry(d.get(), n), ZidEntry_Deleted);
    EXPECT_EQ(d->Changes, 1);
    // A pointer update revives a deleted entry in the state it had before, here New, and adds back
    // the change that its deletion had removed.
    zidUpdateDictEntryPtr(d.get(), n, nullptr);
    EXPECT_EQ(n->State, ZidEntry_New);
    EXPECT_EQ(d->Changes, 2);

    EXPECT_EQ(zidDelDictEntry(d.get(), s), ZidEntry_Stable);
    EXPECT_EQ(d->Changes, 3);
    EXPECT_EQ(zidDelDictEntry(d.get(), m), ZidEntry_Modified);
    EXPECT_EQ(d->Changes, 3);
    zidLogDictState(d.get());
    // Two entries are published, three exist. The recount is 1 new plus 2 deleted, and the
    // modified entry now counts as deleted, so it gives the 3 of the running count.
    EXPECT_EQ(takeLog(), "ZID: dict: 2 (3) entries, delta=3 vs. 3=1+0+2=new+mod+del (OK)\n");

    d->Generation = 7;
    // The pointer update returns the dictionary's current generation; the odd number 7 is set
    // above so that the result can't be mistaken for a plain success code.
    EXPECT_EQ(zidUpdateDictEntryPtr(d.get(), s, nullptr), 7);
    EXPECT_EQ(s->State, ZidEntry_Stable);
    EXPECT_EQ(d->Changes, 2);
    // The entry goes back to Modified, not Stable, because its unit still differs from the
    // published one. It was counted before and after, so the count stays at 2.
    zidUpdateDictEntryPtr(d.get(), m, nullptr);
    EXPECT_EQ(m->State, ZidEntry_Modified);
    EXPECT_EQ(d->Changes, 2);

    // A deleted new entry redefined differently is new again.
    zidDelDictEntry(d.get(), n);
    // Nothing of this entry was ever published, so there is no definition it could be a
    // modification of, however much the new one differs.
    ASSERT_EQ(zidUpdateDictEntry(d.get(), n, "x", ZidType_Int, ZidType_Int, 0, 2, 1, 0, nullptr),
              0);
    EXPECT_EQ(n->State, ZidEntry_New);
    EXPECT_EQ(d->Changes, 2);

    // The running count is falsified on purpose, so that it no longer agrees with the recount from
    // the entry states.
    d->Changes = 99;
    zidLogDictState(d.get());
    EXPECT_NE(takeLog().find("(INCONSISTENT)"), std::string::npos);
}

TEST_F(ZidDictTest, PurgeDeletesWhatWasNotDeclaredAgainAndCloseDropsIt)
{
    DictPtr d = newDict();
    for (const char *n : {"a", "b", "c", "d"}) declare(d.get(), n, "", 0);
    publish(d.get()); // generation 2
    // Declaring b and d again in the current generation is what protects them. A purge marks the
    // published entries that weren't touched since the last publication, here a and c.
    zidUpdateDictEntryPtr(d.get(), zidFindDictEntry(d.get(), "b"), nullptr);
    zidUpdateDictEntryPtr(d.get(), zidFindDictEntry(d.get(), "d"), nullptr);
    zidPurgeDict(d.get());
    // Purged entries stay in the array as deleted, which keeps the indices valid until the next
    // close. A delta still has to name a and c by those indices.
    EXPECT_EQ(d->Items[0]->State, ZidEntry_Deleted);
    EXPECT_EQ(d->Items[1]->State, ZidEntry_Stable);
    EXPECT_EQ(d->Items[2]->State, ZidEntry_Deleted);
    EXPECT_EQ(d->Changes, 2);
    declare(d.get(), "bb", "", 0);
    // The close removes a and c, merges the new bb between b and d, and numbers the entries
    // afresh, so d moves from index 3 to 2.
    zidCloseDict(d.get());
    ASSERT_EQ(d->nItems, 3);
    EXPECT_STREQ(d->Items[0]->Name, "b");
    EXPECT_STREQ(d->Items[1]->Name, "bb");
    EXPECT_STREQ(d->Items[2]->Name, "d");
    EXPECT_EQ(d->Items[1]->Index, 1);
    EXPECT_EQ(d->Items[1]->State, ZidEntry_New) << "states stay until stabilised";
    zidStabilizeDictEntries(d.get());
    EXPECT_EQ(d->Items[1]->State, ZidEntry_Stable);
}

TEST_F(ZidDictTest, DuplicateSharesAddressesNotTexts)
{
    double x = 1, y = 2;
    DictPtr d = newDict();
    tZidDictEntry *e = declare(d.get(), "x", "m", ZidType_Double, ZidType_Float, 0, 0, 0x10, &x);
    publish(d.get());
    declare(d.get(), "y", "m", ZidType_Double, -1, 0, 0, 0, &y); // not published: not in it
    d->DictId = 5;
    // The duplicate is built from the published part alone, and the smart pointer is given
    // zidDeleteDict so that it is released like any other dictionary.
    DictPtr dup(zidDuplicateDict(d.get()), zidDeleteDict);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->Duplicate, 1);
    EXPECT_EQ(dup->nItems, 1);
    EXPECT_EQ(dup->nClosed, 1);
    EXPECT_EQ(dup->DictId, 5);
    tZidDictEntry *s = dup->Items[0];
    // The duplicate holds the very shadow objects of the source entries, not copies. That is why
    // it carries no texts, and why the address update further down shows through it.
    EXPECT_EQ(s, e->Shadow);
    EXPECT_EQ(s->Name, nullptr);
    EXPECT_EQ(s->Unit, nullptr);
    EXPECT_EQ(s->SentType, ZidType_Float);
    // Double4 marks a variable that is a double in memory but travels as a float.
    EXPECT_EQ(s->Double4, 1);
    EXPECT_EQ(s->Flags, 0x10);
    EXPECT_EQ(s->Address, &x);
    zidUpdateDictEntryPtr(d.get(), e, &y);
    EXPECT_EQ(s->Address, &y);
    // A duplicate is a fixed view of its source: it takes no entries and can't be duplicated in
    // turn.
    EXPECT_EQ(zidAddDictEntry(dup.get(), "z", "", 0, 0, 0, 0, 0, 0, nullptr, -1), nullptr);
    EXPECT_EQ(zidDuplicateDict(dup.get()), nullptr);
    // The shadows belong to the source's entries, so a duplicate must go first. Swapping the order
    // would leave it with pointers to released entries.
    dup.reset(); // before its source
}

TEST_F(ZidDictTest, ParkedValuesOutliveTheVariables)
{
    struct {
        double d = 1.5;
        float f = 2.5f;
        int16_t s = -3;
        uint8_t c = 200;
        uint64_t u = ~(uint64_t)0;
    } vars;
    DictPtr d = newDict();
    declare(d.get(), "a", "", ZidType_Double, -1, 0, 0, 0, &vars.d);
    declare(d.get(), "b", "", ZidType_Float, -1, 0, 0, 0, &vars.f);
    declare(d.get(), "c", "", ZidType_Short, -1, 0, 0, 0, &vars.s);
    declare(d.get(), "d", "", ZidType_UChar, -1, 0, 0, 0, &vars.c);
    declare(d.get(), "e", "", ZidType_ULLong, -1, 0, 0, 0, &vars.u);
    declare(d.get(), "f", "", ZidType_Int); // no variable: parks 0
    publish(d.get());
    // The call copies each current value into one block and points the entries at it, so the
    // variables may vanish afterwards. The caller owns the block and releases it with free().
    void *block = zidDictParkQuants(d.get());
    ASSERT_NE(block, nullptr);
    // Clearing the variables proves that the values read below come from the block and not from
    // the old addresses.
    vars.d = 0, vars.f = 0, vars.s = 0, vars.c = 0, vars.u = 0;
    // The names a to f keep their order when sorted, so index i fits both arrays. The largest
    // 64-bit value has no exact double; the literal and the getter's conversion both round to 2^64
    // and so compare equal.
    const double expect[] = {1.5, 2.5, -3, 200, 18446744073709551615.0, 0};
    for (int i = 0; i < d->nItems; i++) {
        tZidDictEntry *e = d->Items[i];
        // Each entry gets 8 bytes whatever its type, so the char of entry 3 lies at offset 24 and
        // every value is aligned for the widest type.
        EXPECT_EQ(e->Address, (uint8_t *)block + 8 * i);
        EXPECT_EQ(e->Shadow->Address, e->Address);
        tZidGetFunc get;
        zidDictGetVar(e, nullptr, &get, nullptr);
        EXPECT_EQ(get(e->Address), expect[i]) << e->Name;
    }
    // The entries still point into the block, so no value may be read through them from here on.
    free(block);
    // Without entries there is nothing to park and no block to release.
    EXPECT_EQ(zidDictParkQuants(newDict().get()), nullptr);
}

TEST_F(ZidDictTest, SixtyFourBitFlagIsSetOnceAndTraced)
{
    DictPtr d = newDict();
    declare(d.get(), "a", "", ZidType_Int);
    EXPECT_EQ(d->Has64, 0);
    // The trace is switched on just for the two 64-bit definitions. One line in the log although
    // two such entries follow shows that the message belongs to the first one, b.
    ZidDebug = ZidDbg_Dict;
    declare(d.get(), "b", "", ZidType_ULLong);
    declare(d.get(), "c", "", ZidType_LLong);
    ZidDebug = 0;
    EXPECT_EQ(d->Has64, 1);
    EXPECT_EQ(takeLog(), "ZID (#   0    0ms): First 64-bit dict entry defined: b\n");
}

TEST_F(ZidDictTest, TextListingAndPrint)
{
    DictPtr d = newDict();
    declare(d.get(), "Car.v", "m/s", ZidType_Double, ZidType_Float, 0, 0, ZidFlag_W | ZidFlag_D);
    declare(d.get(), "Gear", "", ZidType_Char, -1, 8, -1, ZidFlag_M);
    declare(d.get(), "Time", "s", ZidType_Double);
    publish(d.get());
    declare(d.get(), "Unpublished", "", ZidType_Int);

    char *text = nullptr;
    size_t size = 0;
    // The stream sets the buffer pointer and the size on a flush or close, so the text may be read
    // after fclose() and not before. The buffer is allocated by the library and has to be released
    // with free().
    FILE *f = open_memstream(&text, &size);
    zidDict2File(f, d.get());
    fclose(f);
    // A double sent as a float is listed as double4, the states appear as number/first state, and
    // a missing unit or an entry without flags becomes a dash. The unpublished entry isn't listed.
    EXPECT_STREQ(text,
                 "Car.v                           m/s                     double4 0/0     WD\n"
                 "Gear                            -                       char    8/-1    M\n"
                 "Time                            s                       double  0/0     -\n");
    free(text);

    testing::internal::CaptureStdout();
    zidPrintDict(d.get());
    std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests for a prefix.
    EXPECT_EQ(out.rfind("*** dict:\n", 0), 0u);
    EXPECT_NE(out.find("    ut= 6, tt= 6, props=01, ns=  8/fs=-1, p="), std::string::npos);
    EXPECT_NE(out.find(" st=s Gear []\n"), std::string::npos);
    // The print, unlike the listing above, also shows entries awaiting publication, in a part of
    // their own and with the state letter n instead of s.
    EXPECT_NE(out.find("*** new entries (not yet part of the dict):\n    ut= 2"),
              std::string::npos);
    EXPECT_NE(out.find(" st=n Unpublished []\n"), std::string::npos);
}

// ---- exact bytes ----

// The published dictionary of the hand-written messages below.
static DictPtr sampleDict()
{
    // Publishing sorts the names, which gives Car.vx index 0, Car.vy 1, Gear 2 and Throttle 3. The
    // delta messages below refer to these numbers.
    DictPtr d = newDict();
    declare(d.get(), "Car.vx", "m/s", ZidType_Double);
    declare(d.get(), "Car.vy", "m/s", ZidType_Double, ZidType_Float, 0, 0, ZidFlag_W);
    declare(d.get(), "Gear", "", ZidType_Char, -1, 8, -1, ZidFlag_M);
    declare(d.get(), "Throttle", "%", ZidType_Float);
    publish(d.get());
    return d;
}

// Changes of the sample: Car.vy deleted, Gear's unit changed, Brake and Car.ax new, Tmp added
// and deleted again before the publication.
static void sampleChanges(tZidDict *d)
{
    zidDelDictEntry(d, zidFindDictEntry(d, "Car.vy"));
    // A failed ASSERT leaves just this helper, and the calling test goes on with the changes made
    // so far.
    ASSERT_EQ(zidUpdateDictEntry(d, zidFindDictEntry(d, "Gear"), "-", ZidType_Char, ZidType_Char, 0,
                                 8, -1, ZidFlag_M, nullptr),
              0);
    declare(d, "Car.ax", "m/s^2", ZidType_Double);
    // Brake is declared behind Car.ax on purpose: the messages must list new entries in sorted
    // order, not in the order of their declaration.
    declare(d, "Brake", "", ZidType_UChar, -1, 2, 0);
    zidDelDictEntry(d, declare(d, "Tmp", "", ZidType_Int));
}

// Inflates a whole zlib stream.
static std::vector<uint8_t> inflateAll(const uint8_t *data, int len)
{
    // The output must fit into 1 MiB, since uncompress() fails if the buffer is too small. outLen
    // holds the capacity on entry and the number of bytes produced on return.
    std::vector<uint8_t> out(1 << 20);
    uLongf outLen = out.size();
    EXPECT_EQ(uncompress(out.data(), &outLen, data, len), Z_OK);
    out.resize(outLen);
    return out;
}

TEST_F(ZidDictTest, PlainFullFormBytes)
{
    DictPtr d = sampleDict();
    // The filler makes a byte that the encoder skips stand out, where a zeroed buffer would hide
    // it.
    std::vector<uint8_t> m(ZidMsgMaxSize, 0xEE);
    int len = zidDict2MsgZ(d.get(), m.data());
    Bytes entries;
    entries.u8({1, 0x04, 0, 0}).str("Car.vx").str("m/s"); // double: type 1, bit 0x04
    // Each record is the type, the properties, the number of states and the length of the prefix
    // shared with the previous name, then the rest of the name and the unit. Car.vy shares the 5
    // characters Car.v with Car.vx, so y is all that is sent. 0x18 is the double4 bit 0x08 plus
    // 0x10 for the W flag.
    entries.u8({1, 0x18, 0, 5}).str("y").str("m/s");      // double4: bit 0x08; prefix 5
    entries.u8({6, 0x01, 8, 0}).str("Gear").str("");      // char with 8 states
    entries.u8({1, 0x00, 0, 0}).str("Throttle").str("%"); // float: neither bit
    // The entries start at 26: 16 bytes of message header, 4 of mask, then 2 each for byte order,
    // version and entry count. That puts the byte order at 20 and the count at 24.
    ASSERT_EQ(len, 26 + (int)entries.size());
    EXPECT_EQ(zidGet16(&m[20]), 1) << "little-endian server";
    EXPECT_EQ(zidGet16(&m[24]), 4);
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 26, m.begin() + len), entries.b);

    // The plain records have no room for a first state, so those follow as a block of their own: a
    // count, then index and signed byte for each entry whose first state isn't 0.
    int end = zidFirstStates2Msg(d.get(), m.data(), len, 0);
    Bytes states;
    states.be16(1).be16(2).u8({0xFF}); // Gear (index 2) starts at -1
    ASSERT_EQ(end, len + (int)states.size());
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + len, m.begin() + end), states.b);
}

TEST_F(ZidDictTest, PlainDeltaFormBytes)
{
    DictPtr d = sampleDict();
    sampleChanges(d.get());
    std::vector<uint8_t> m(ZidMsgMaxSize);
    int len = zidDictDelta2Msg(d.get(), m.data());
    // The first byte of a delta record is either a mark, 0xFE for deleted and 0xFF for modified,
    // or the prefix length of a new name. The two marks leave 0 to 253 for prefix lengths.
    Bytes records;
    records.u8({0xFE}).be16(1);                                  // Car.vy deleted
    records.u8({0xFF}).be16(2).str("-").u8({6, 0x01, 8});        // Gear modified
    records.u8({0}).str("Brake").str("").u8({7, 0, 2});          // new, in array order
    records.u8({0}).str("Car.ax").str("m/s^2").u8({1, 0x04, 0}); // no prefix with "Brake"
    // The count follows the 16-byte header directly, so the records start at 18. Tmp was added and
    // deleted between two publications, so no client has an index for it.
    EXPECT_EQ(zidGet16(&m[16]), 4) << "no record for Tmp";
    ASSERT_EQ(len, 18 + (int)records.size());
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 18, m.begin() + len), records.b);

    // The order matters. Delta records use the old indices and must be written before the close,
    // which drops Car.vy and renumbers; the first states use the new indices and must be written
    // after it.
    zidCloseDict(d.get());
    int end = zidFirstStates2Msg(d.get(), m.data(), len, 1);
    Bytes states;
    // The new order is Brake, Car.ax, Car.vx, Gear, Throttle, hence index 3. Brake has states too,
    // but starts at 0 and so needs no record.
    states.be16(1).be16(3).u8({0xFF}); // Gear, index 3 after the close
    ASSERT_EQ(end, len + (int)states.size());
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + len, m.begin() + end), states.b);
}

TEST_F(ZidDictTest, ZlibFullRecordBytes)
{
    DictPtr d = sampleDict();
    std::vector<uint8_t> z(4096);
    int count = -1;
    int zlen = zidDict2MsgZlib(&count, d.get(), z.data(), (int)z.size(), 0);
    ASSERT_GT(zlen, 0);
    EXPECT_EQ(count, 4);
    Bytes recs;
    // The six field bytes are type, properties, number of states, first state, a same-unit mark
    // and the prefix length. Unlike in the plain form the unit comes before the name, and the
    // first state is inside the record, so no extra block is needed.
    recs.add(zrec(1, Bytes().u8({1, 0x04, 0, 0, 0, 0}).str("m/s").str("Car.vx")));
    recs.add(zrec(1, Bytes().u8({1, 0x18, 0, 0, 1, 5}).str("y"))); // same unit, prefix 5
    recs.add(zrec(1, Bytes().u8({6, 0x01, 8, 0xFF, 0, 0}).str("").str("Gear")));
    recs.add(zrec(1, Bytes().u8({1, 0x00, 0, 0, 0, 0}).str("%").str("Throttle")));
    EXPECT_EQ(inflateAll(z.data(), zlen), recs.b);
    // 4 bytes of record header, 6 of fields, 4 for m/s and 7 for Car.vx with their terminators
    // make 21, padded to the next multiple of 4.
    EXPECT_EQ(recs.b[1], 24) << "record length includes the padding";
}

TEST_F(ZidDictTest, ZlibDeltaRecordBytes)
{
    DictPtr d = sampleDict();
    sampleChanges(d.get());
    std::vector<uint8_t> z(4096);
    int count = -1;
    int zlen = zidDict2MsgZlib(&count, d.get(), z.data(), (int)z.size(), 1);
    ASSERT_GT(zlen, 0);
    EXPECT_EQ(count, 4);
    Bytes recs;
    // Kind 2 deletes and kind 3 modifies, and both name the entry by its published index in four
    // bytes. A modification repeats the type, properties and states and the new unit, but not the
    // name.
    recs.add(zrec(2, Bytes().be32(1)));
    recs.add(zrec(3, Bytes().be32(2).u8({6, 0x01, 8, 0xFF}).str("-")));
    // Behind a kind-3 record there is no previous unit or name.
    recs.add(zrec(1, Bytes().u8({7, 0, 2, 0, 0, 0}).str("").str("Brake")));
    recs.add(zrec(1, Bytes().u8({1, 0x04, 0, 0, 0, 0}).str("m/s^2").str("Car.ax")));
    EXPECT_EQ(inflateAll(z.data(), zlen), recs.b);
}

TEST_F(ZidDictTest, OlderPlainFormDecodes)
{
    Bytes body;
    // The version field of 105 selects this record form, against 126 in the hand-written messages
    // of the newer one. Its records lack the prefix byte and always carry the whole name.
    body.u8({0, 0, 0, 0, 0, 1, 0, 105, 0, 2}); // mask, byte order, version, count
    body.u8({1, 0x04, 0}).str("Car.vx").str("m/s");
    body.u8({4, 0x20, 3}).str("Car.mode").str("");
    std::vector<uint8_t> m = message(ZidMsg_Accept, body);
    DictPtr c = newDict();
    ASSERT_EQ(zidMsg2Dict(c.get(), m.data(), (int)m.size()), (int)m.size());
    zidCloseDict(c.get());
    ASSERT_EQ(c->nItems, 2);
    // Closing sorts the entries, so Car.mode comes first although it was sent second.
    tZidDictEntry *mode = c->Items[0], *vx = c->Items[1];
    EXPECT_STREQ(mode->Name, "Car.mode");
    EXPECT_EQ(mode->SentType, ZidType_Short);
    EXPECT_EQ(mode->Type, ZidType_Int) << "a client widens shorts";
    EXPECT_EQ(mode->PublicCode, 8);
    EXPECT_EQ(mode->nStates, 3);
    EXPECT_EQ(mode->Flags, 0x20);
    EXPECT_STREQ(vx->Name, "Car.vx");
    EXPECT_STREQ(vx->Unit, "m/s");
    EXPECT_EQ(vx->SentType, ZidType_Double);
    // The 0x04 in the properties byte was used up in telling double from float and doesn't appear
    // among the flags, whereas the 0x20 of Car.mode does.
    EXPECT_EQ(vx->Flags, 0);
    EXPECT_EQ(vx->Address, nullptr);
}

TEST_F(ZidDictTest, EncodersRefuseWhatDoesNotFit)
{
    // 65536 entries cannot be counted in the plain full form.
    DictPtr big = newDict(65536);
    for (int i = 0; i < 65536; i++) {
        char name[16];
        // The zero padding makes the numeric order the same as the order of strcmp, so the entries
        // are appended already sorted.
        snprintf(name, sizeof name, "q%05d", i);
        ASSERT_NE(zidAddDictEntry(big.get(), name, "", 0, 0, 0, 0, 0, 0, nullptr, -1), nullptr);
    }
    publish(big.get());
    std::vector<uint8_t> m(ZidMsgMaxSize);
    EXPECT_EQ(zidDict2MsgZ(big.get(), m.data()), ZidErr_DictOverflow);
    int count;
    int zlen = zidDict2MsgZlib(&count, big.get(), m.data(), (int)m.size(), 0);
    EXPECT_GT(zlen, 0) << "the zlib form carries it";
    EXPECT_EQ(count, 65536);
    // Without any first state the block shrinks to its count of 0, which takes two bytes.
    EXPECT_EQ(zidFirstStates2Msg(big.get(), m.data(), 0, 0), 2);
    EXPECT_EQ(zidDict2MsgZlib(&count, big.get(), m.data(), 1000, 0), ZidErr_DictOverflow);
    EXPECT_EQ(zidDict2MsgZlib(&count, big.get(), m.data(), 0, 0), ZidErr_DictOverflow);

    // Long names that share nothing pass the message limit in both plain forms.
    DictPtr longNames = newDict();
    for (int i = 0; i < 200; i++) {
        // The names differ in their leading digits and so share at most a few characters. Prefix
        // sharing can't shrink them, and 200 records of more than 900 bytes need over 180000
        // bytes.
        std::string name = std::to_string(i) + std::string(900, 'x');
        declare(longNames.get(), name.c_str(), "", 0);
    }
    // The delta is tried first, while the entries are still new. After the publication they move
    // to the full form, which is tried next.
    EXPECT_EQ(zidDictDelta2Msg(longNames.get(), m.data()), ZidErr_DictOverflow);
    publish(longNames.get());
    EXPECT_EQ(zidDict2MsgZ(longNames.get(), m.data()), ZidErr_DictOverflow);

    // A first-states block must fit behind its offset.
    DictPtr states = sampleDict();
    // Gear needs a block of 2 + 2 + 1 = 5 bytes, one more than the 4 left behind this offset.
    EXPECT_EQ(zidFirstStates2Msg(states.get(), m.data(), ZidMsgMaxSize - 4, 0),
              ZidErr_DictOverflow);
}

TEST_F(ZidDictTest, EmptyDictionaryIsAZlibStreamOfNoRecords)
{
    DictPtr d = newDict();
    publish(d.get());
    std::vector<uint8_t> z(256);
    int count = -1;
    int zlen = zidDict2MsgZlib(&count, d.get(), z.data(), (int)z.size(), 0);
    // Even without records zlib writes its header and trailer, so the length is above 0 while the
    // count is 0.
    ASSERT_GT(zlen, 0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(inflateAll(z.data(), zlen).empty());
    DictPtr c = newDict();
    EXPECT_EQ(zidMsgZlib2Dict(c.get(), z.data(), zlen, 0, 0), 0);
    EXPECT_EQ(c->nItems, 0);
}

TEST_F(ZidDictTest, ZlibEncoderNeedsItsStream)
{
    DictPtr d = sampleDict();
    // The encoder works on one shared stream that it merely resets for each message. Once the
    // stream is released, zlib answers the reset with -2, its stream error.
    zidFreeZStream();
    std::vector<uint8_t> z(4096);
    int count;
    EXPECT_EQ(zidDict2MsgZlib(&count, d.get(), z.data(), (int)z.size(), 0), ZidErr_Zlib);
    EXPECT_EQ(takeLog(), "ZID: zidDict2MsgZlib: deflateReset()=-2 \n");
    // 99 is out of range for deflateInit2(), so the set-up itself fails with the same zlib error.
    EXPECT_EQ(zidInitZStream(99, 7), ZidErr_Zlib);
    EXPECT_NE(takeLog().find("ZID: zidInitZStream: deflateInit2()=-2"), std::string::npos);
    // Besides proving the recovery, this leaves a working stream behind.
    EXPECT_EQ(zidInitZStream(9, 1), 0); // a new set-up works after a failed one
}

// ---- round trips server -> client ----

enum Form { Plain, Zlib };

// A test builds the client with receiveFull(), then may change the server and call sendDelta() any
// number of times. Both helpers leave the two sides with equal indices and stable entries, which
// the next delta relies on, and expectSame() checks it. The parameter picks the plain or the zlib
// form for the whole run.
class ZidDictRoundTrip : public ZidDictFixture, public testing::WithParamInterface<Form> {
  protected:
    // Server dictionary with every type, the double4 form, states, flags, units and names that
    // share long prefixes (beyond what one prefix byte can say).
    DictPtr serverDict()
    {
        DictPtr s = newDict();
        const char *tn[] = {"d", "f", "i", "u", "s", "us", "c", "uc", "ll", "ull"};
        for (int t = 0; t < ZidType_nTypes; t++) {
            std::string name = std::string("Vhcl.Wheel.FL.") + tn[t];
            bool real = t == ZidType_Double || t == ZidType_Float;
            // Entries that aren't real numbers get t + 1 states starting at 1 - t, so the short at
            // t = 4 has 5 states from -3 and the ullong at t = 9 has 10 from -8. Reals get none,
            // as states on them are refused.
            declare(s.get(), name.c_str(), t % 3 ? "N" : "", t, -1, real ? 0 : t + 1,
                    real ? 0 : 1 - t, t % 4 == 0 ? ZidFlag_M : ZidFlag_W | ZidFlag_D);
        }
        declare(s.get(), "Vhcl.Wheel.FL.d4", "rad/s", ZidType_Double, ZidType_Float);
        // The first two names share 300 characters, more than a byte can express. The third shares
        // 254 with its neighbour, which fits a byte but has the same value as the deletion mark of
        // the plain delta form. The encoder must shorten the prefix where needed without losing
        // characters.
        std::string p(300, 'P');
        declare(s.get(), (p + "a").c_str(), "", ZidType_Double);
        declare(s.get(), (p + "b").c_str(), "", ZidType_Double);
        declare(s.get(), (p.substr(0, 254) + "c").c_str(), "", ZidType_Double);
        publish(s.get());
        return s;
    }

    DictPtr receiveFull(const tZidDict *s)
    {
        std::vector<uint8_t> m(ZidMsgMaxSize);
        DictPtr c = newDict();
        if (GetParam() == Plain) {
            int len = zidDict2MsgZ(s, m.data());
            len = zidFirstStates2Msg(s, m.data(), len, 0);
            // The length in the header must cover the first states too, so the header is written
            // last.
            zidMsgSetHeader(m.data(), ZidMsg_Accept, len);
            int off = zidMsg2DictZ(c.get(), m.data(), len);
            EXPECT_GT(off, 0);
            // The first states name entries by index, so the client has to close its dictionary
            // before reading them. The offset returned for the entries is where their block
            // starts.
            zidCloseDict(c.get());
            EXPECT_EQ(zidMsg2FirstStates(c->Items, c->nItems, m.data(), len, off), len);
        } else {
            int count;
            int zlen = zidDict2MsgZlib(&count, s, m.data(), (int)m.size(), 0);
            EXPECT_GT(zlen, 0);
            EXPECT_EQ(zidMsgZlib2Dict(c.get(), m.data(), zlen, count, 0), 0);
            zidCloseDict(c.get());
        }
        zidStabilizeDictEntries(c.get());
        return c;
    }

    // The server's publication of its changes and the client's application of the message.
    void sendDelta(tZidDict *s, tZidDict *c)
    {
        std::vector<uint8_t> m(ZidMsgMaxSize);
        if (GetParam() == Plain) {
            // Encoding comes before the server's close, because the records need the old indices
            // and the close drops the deleted entries.
            int len = zidDictDelta2Msg(s, m.data());
            ASSERT_GT(len, 0);
            zidCloseDict(s);
            len = zidFirstStates2Msg(s, m.data(), len, 1);
            zidMsgSetHeader(m.data(), ZidMsg_DictDelta, len);
            // The client follows the same order: apply the records against the old indices, close
            // to get the new ones, then read the first states by new index.
            int off = zidMsg2DictDelta(c, m.data(), len);
            ASSERT_GT(off, 0);
            zidCloseDict(c);
            EXPECT_EQ(zidMsg2FirstStates(c->Items, c->nItems, m.data(), len, off), len);
        } else {
            int count;
            int zlen = zidDict2MsgZlib(&count, s, m.data(), (int)m.size(), 1);
            ASSERT_GT(zlen, 0);
            zidCloseDict(s);
            ASSERT_EQ(zidMsgZlib2Dict(c, m.data(), zlen, count, 1), 0);
            zidCloseDict(c);
        }
        zidStabilizeDictEntries(s);
        // States and change count belong together. The publication is done step by step here, so
        // the count is cleared by hand for the next round to start from 0.
        s->Changes = 0;
        zidStabilizeDictEntries(c);
    }

    static void expectSame(const tZidDict *s, const tZidDict *c)
    {
        // The client must match the server's published part, so the count comes from nClosed and
        // not from nItems.
        ASSERT_EQ(c->nItems, s->nClosed);
        ASSERT_EQ(c->nClosed, s->nClosed);
        EXPECT_EQ(c->Has64, s->Has64);
        for (int i = 0; i < s->nClosed; i++) {
            const tZidDictEntry *a = s->Items[i], *b = c->Items[i];
            EXPECT_STREQ(b->Name, a->Name);
            EXPECT_STREQ(b->Unit, a->Unit) << a->Name;
            EXPECT_EQ(b->SentType, a->SentType) << a->Name;
            EXPECT_EQ(b->Double4, a->Double4) << a->Name;
            // The client's type isn't the one sent but the type the table assigns for storage; a
            // short, for example, is held as an int.
            EXPECT_EQ(b->Type, ZidTypeTable[a->SentType].ClientType) << a->Name;
            EXPECT_EQ(b->PublicCode, ZidTypeTable[b->Type].PublicCode) << a->Name;
            EXPECT_EQ(b->nStates, a->nStates) << a->Name;
            EXPECT_EQ(b->FirstState, a->FirstState) << a->Name;
            EXPECT_EQ(b->Flags, a->Flags) << a->Name;
            EXPECT_EQ(b->Index, i);
            EXPECT_EQ(b->State, ZidEntry_Stable);
        }
    }
};

TEST_P(ZidDictRoundTrip, FullDictionary)
{
    DictPtr s = serverDict();
    DictPtr c = receiveFull(s.get());
    expectSame(s.get(), c.get());
}

TEST_P(ZidDictRoundTrip, SuccessiveChanges)
{
    DictPtr s = serverDict();
    DictPtr c = receiveFull(s.get());
    // From the second round on, the first two entries are ones that the round before has added:
    // A.first0 and the long name ending in n0 are deleted in round 1. The indices shift each time,
    // so an error in applying one delta shows in the next.
    for (int round = 0; round < 3; round++) {
        std::string r = std::to_string(round);
        // Delete the first two, retype one, give one new states, add some and drop one of them.
        zidDelDictEntry(s.get(), s->Items[0]);
        zidDelDictEntry(s.get(), s->Items[1]);
        tZidDictEntry *e = zidFindDictEntry(s.get(), "Vhcl.Wheel.FL.i");
        if (e != nullptr) {
            // The int becomes a short with 9 states, and the first state runs through -5, -4 and
            // -3, so the entry differs in every round.
            ASSERT_EQ(zidUpdateDictEntry(s.get(), e, ("kN" + r).c_str(), ZidType_Short,
                                         ZidType_Short, 0, 9, -5 + round, 0x01, nullptr),
                      0);
        }
        e = zidFindDictEntry(s.get(), "Vhcl.Wheel.FL.c");
        if (e != nullptr) {
            // The char loses its states as it becomes a double sent as a float, since a real type
            // with states would be refused.
            ASSERT_EQ(zidUpdateDictEntry(s.get(), e, "", ZidType_Double, ZidType_Float, 0, 0, 0, 0,
                                         nullptr),
                      0);
        }
        declare(s.get(), ("Vhcl.Wheel.FL.new" + r).c_str(), "m", ZidType_LLong, -1, 3, round);
        declare(s.get(), ("A.first" + r).c_str(), "", ZidType_UShort, -1, 2, 1);
        // An entry added and deleted within one round must leave no trace on the client, neither
        // as an entry nor as a shifted index.
        zidDelDictEntry(s.get(), declare(s.get(), ("Vhcl.Wheel.FL.gone" + r).c_str(), "", 0));
        std::string p(300, 'N');
        declare(s.get(), (p + "n" + r).c_str(), "", ZidType_Float);
        declare(s.get(), (p + "o" + r).c_str(), "", ZidType_Float); // shares 300 characters
        sendDelta(s.get(), c.get());
        expectSame(s.get(), c.get());
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, ZidDictRoundTrip, testing::Values(Plain, Zlib),
                         [](const testing::TestParamInfo<Form> &i) {
                             // The test framework accepts letters and digits in these names and
                             // requires them to be unique, as they become part of the full test
                             // name.
                             return i.param == Plain ? "Plain" : "Zlib";
                         });

// ---- damaged and hostile input ----

TEST_F(ZidDictTest, TruncatedPlainMessagesFailCleanly)
{
    DictPtr s = sampleDict();
    std::vector<uint8_t> full(ZidMsgMaxSize), delta(ZidMsgMaxSize);
    int fullLen = zidDict2MsgZ(s.get(), full.data());
    // The full message is encoded before the changes, so it describes the dictionary that the
    // delta's indices refer to.
    sampleChanges(s.get());
    int deltaLen = zidDictDelta2Msg(s.get(), delta.data());
    DictPtr c0 = newDict();
    for (int cut = 0; cut < fullLen; cut++) {
        // The copy holds exactly the bytes of the cut, so a read past them leaves the buffer
        // instead of finding the rest of the message.
        std::vector<uint8_t> m(full.begin(), full.begin() + cut);
        // The length field is set to the cut, so the comparison of lengths passes and the parser
        // itself has to notice the missing bytes. Below 16 bytes there is no whole header to
        // patch.
        if (cut >= 16) zidMsgSetHeader(m.data(), ZidMsg_Accept, cut);
        DictPtr c = newDict();
        EXPECT_EQ(zidMsg2DictZ(c.get(), cut ? m.data() : nullptr, cut), ZidErr_InvalidParam) << cut;
    }
    // The delta form against a client that holds the published sample.
    for (int cut = 16; cut < deltaLen; cut++) {
        std::vector<uint8_t> m(delta.begin(), delta.begin() + cut);
        zidMsgSetHeader(m.data(), ZidMsg_DictDelta, cut);
        // Every cut gets a client of its own, so records applied before an earlier failure can't
        // affect the next result.
        DictPtr c = newDict();
        zidMsgSetHeader(full.data(), ZidMsg_Accept, fullLen);
        ASSERT_EQ(zidMsg2DictZ(c.get(), full.data(), fullLen), fullLen);
        zidCloseDict(c.get());
        EXPECT_EQ(zidMsg2DictDelta(c.get(), m.data(), cut), ZidErr_InvalidParam) << cut;
    }
    // A length field that differs from the bytes received.
    zidMsgSetHeader(full.data(), ZidMsg_Accept, fullLen + 1);
    EXPECT_EQ(zidMsg2DictZ(c0.get(), full.data(), fullLen), ZidErr_InvalidParam);
    EXPECT_EQ(c0->nItems, 0);
}

TEST_F(ZidDictTest, MalformedPlainRecordsAreRefused)
{
    // The count is passed separately from the records, so a row can announce more entries than it
    // holds.
    auto accept = [](const Bytes &entries, int count) {
        Bytes body;
        body.u8({0, 0, 0, 0, 0, 1, 0, 126}).be16(count).add(entries);
        return message(ZidMsg_Accept, body);
    };
    struct Case {
        const char *what;
        Bytes entries;
        int count;
        int result;
    } cases[] = {
        {"prefix longer than the previous name",
         Bytes().u8({1, 4, 0, 0}).str("ab").str("").u8({1, 4, 0, 3}).str("c").str(""), 2,
         ZidErr_InvalidParam},
        {"prefix on the first record", Bytes().u8({1, 4, 0, 1}).str("ab").str(""), 1,
         ZidErr_InvalidParam},
        {"type byte beyond the table", Bytes().u8({10, 0, 0, 0}).str("a").str(""), 1,
         ZidErr_InvalidParam},
        {"unterminated unit", Bytes().u8({1, 4, 0, 0}).str("a").u8({'m'}), 1, ZidErr_InvalidParam},
        {"count beyond the records", Bytes().u8({1, 4, 0, 0}).str("a").str(""), 2,
         ZidErr_InvalidParam},
        {"states on a double", Bytes().u8({1, 4, 3, 0}).str("a").str(""), 1, ZidErr_DataDef},
        {"65535 entries announced, none there", Bytes(), 0xFFFF, ZidErr_InvalidParam},
    };
    // Results differ by the stage that fails: bytes that can't be read as records give
    // InvalidParam, while a well-formed record with a definition that isn't allowed, such as a
    // double with states, gives DataDef. A prefix of 3 on the name ab asks for a character that
    // doesn't exist.
    for (const Case &c : cases) {
        std::vector<uint8_t> m = accept(c.entries, c.count);
        DictPtr d = newDict();
        EXPECT_EQ(zidMsg2DictZ(d.get(), m.data(), (int)m.size()), c.result) << c.what;
    }
    // A prefix of the full previous name is fine.
    std::vector<uint8_t> m =
        accept(Bytes().u8({1, 4, 0, 0}).str("ab").str("").u8({1, 4, 0, 2}).str("c").str(""), 2);
    DictPtr d = newDict();
    EXPECT_EQ(zidMsg2DictZ(d.get(), m.data(), (int)m.size()), (int)m.size());
    // The prefix of 2 takes all of ab and appends c; a prefix as long as the previous name is the
    // upper limit.
    EXPECT_STREQ(d->Items[1]->Name, "abc");
}

TEST_F(ZidDictTest, DeltaIndicesMustNameAPublishedEntry)
{
    DictPtr c = newDict();
    declare(c.get(), "a", "", ZidType_Int);
    declare(c.get(), "b", "", ZidType_Int);
    zidCloseDict(c.get());
    for (int mark : {0xFE, 0xFF}) {
        Bytes body;
        // With two entries the valid indices are 0 and 1, so 2 is the first one behind them. The
        // same bytes serve both marks; the unit and the fields matter to a modification alone.
        body.be16(1).u8({mark}).be16(2).str("u").u8({2, 0, 0});
        std::vector<uint8_t> m = message(ZidMsg_DictDelta, body);
        EXPECT_EQ(zidMsg2DictDelta(c.get(), m.data(), (int)m.size()), ZidErr_InvalidParam);
    }
    Bytes body;
    // Both indices refer to the order before the message: deleting entry 0 doesn't move b from
    // index 1 while the message is being read. The shift follows with the close.
    body.be16(2).u8({0xFE}).be16(0).u8({0xFF}).be16(1).str("u").u8({3, 0, 0});
    std::vector<uint8_t> m = message(ZidMsg_DictDelta, body);
    ASSERT_EQ(zidMsg2DictDelta(c.get(), m.data(), (int)m.size()), (int)m.size());
    EXPECT_EQ(c->Items[0]->State, ZidEntry_Deleted);
    EXPECT_EQ(c->Items[1]->State, ZidEntry_Modified);
    EXPECT_EQ(c->Items[1]->Type, ZidType_UInt);
    zidCloseDict(c.get());
    ASSERT_EQ(c->nItems, 1);
    EXPECT_STREQ(c->Items[0]->Name, "b");
}

TEST_F(ZidDictTest, FirstStatesBlockIsBounded)
{
    DictPtr c = newDict();
    declare(c.get(), "a", "", ZidType_Int, -1, 3, 0);
    declare(c.get(), "b", "", ZidType_Int, -1, 3, 0);
    zidCloseDict(c.get());
    auto run = [&](const Bytes &block) {
        // Two filler bytes behind the 16-byte header put the block at 18, the offset handed to the
        // decoder.
        std::vector<uint8_t> m = message(ZidMsg_Accept, Bytes().u8({0, 0}).add(block));
        return zidMsg2FirstStates(c->Items, c->nItems, m.data(), (int)m.size(), 18);
    };
    // 18 plus 2 for the count, 2 for the index and 1 for the state gives 23. The byte 0x80 is read
    // as signed, hence -128.
    EXPECT_EQ(run(Bytes().be16(1).be16(1).u8({0x80})), 23);
    EXPECT_EQ(c->Items[1]->FirstState, -128);
    // The refused blocks name index 2 among two entries, announce two records but hold one, and
    // end in the middle of the count. A missing block is valid and returns the offset unchanged.
    EXPECT_EQ(run(Bytes().be16(1).be16(2).u8({1})), ZidErr_InvalidParam);
    EXPECT_EQ(run(Bytes().be16(2).be16(0).u8({1})), ZidErr_InvalidParam);
    EXPECT_EQ(run(Bytes().u8({0})), ZidErr_InvalidParam);
    EXPECT_EQ(run(Bytes()), 18) << "no block behind the entries";
    EXPECT_EQ(run(Bytes().be16(0)), 20);
}

// Compresses records written by hand.
static std::vector<uint8_t> deflateAll(const Bytes &records)
{
    // len holds the room available on entry and the compressed size on return, so the vector is
    // trimmed to the real stream afterwards.
    std::vector<uint8_t> out(compressBound(records.size()) + 16);
    uLongf len = out.size();
    EXPECT_EQ(compress(out.data(), &len, records.b.data(), records.size()), Z_OK);
    out.resize(len);
    return out;
}

TEST_F(ZidDictTest, MalformedZlibStreamsAreRefused)
{
    Bytes good = zrec(1, Bytes().u8({1, 4, 0, 0, 0, 0}).str("m").str("a"));
    // A row also fixes the exact log text; an empty one means that the refusal must be silent.
    struct Case {
        const char *what;
        Bytes records;
        int count;
        int result;
        const char *log;
    } cases[] = {
        {"more records than counted", Bytes().add(good).add(good), 1, ZidErr_Internal,
         "ZID: zidMsgZlib2Dict(): entry count mismatch\n"},
        {"fewer records than counted", good, 2, ZidErr_Internal,
         "ZID: zidMsgZlib2Dict(): entry count mismatch\n"},
        {"record length 0", Bytes().be32(0), 1, ZidErr_InvalidParam, ""},
        {"record length beyond the limit", Bytes().be16(1016).u8({1, 0}), 1, ZidErr_InvalidParam,
         ""},
        {"record cut by the end of the stream", Bytes().be16(16).u8({1, 0, 1, 4}), 1,
         ZidErr_InvalidParam, ""},
        {"same unit without a previous record", zrec(1, Bytes().u8({1, 4, 0, 0, 1, 0}).str("a")), 1,
         ZidErr_InvalidParam, ""},
        {"unterminated name", Bytes().be16(12).u8({1, 0, 1, 4, 0, 0, 0, 0, 'm', 0, 'a', 'b'}), 1,
         ZidErr_InvalidParam, ""},
        {"kind 2 in a full stream (nothing published)", zrec(2, Bytes().be32(0)), 1,
         ZidErr_InvalidParam, ""},
        {"first state without states", zrec(1, Bytes().u8({2, 0, 0, 3, 0, 0}).str("").str("a")), 1,
         ZidErr_DataDef, ""},
        {"unknown kind is skipped", Bytes().add(zrec(9, Bytes().be32(7))).add(good), 2, 0,
         "ZID: dataentry2dict(): unexpected EntryKind=9 (ignored)\n"},
    };
    // The count covers records and not entries: the row with the unknown kind succeeds with a
    // count of 2 although it builds one entry. A record length of 0 has to fail, as it would never
    // move the decoder forward.
    for (const Case &c : cases) {
        std::vector<uint8_t> z = deflateAll(c.records);
        DictPtr d = newDict();
        EXPECT_EQ(zidMsgZlib2Dict(d.get(), z.data(), (int)z.size(), c.count, 0), c.result)
            << c.what;
        EXPECT_EQ(takeLog(), c.log) << c.what;
    }

    // Behind a kind-2 record there is no previous unit (delta form, one published entry).
    DictPtr p = newDict();
    declare(p.get(), "x", "m", 0);
    zidCloseDict(p.get());
    // The first record supplies the unit m and the deletion behind it clears that memory, so the
    // third record's same-unit mark has nothing to refer to.
    std::vector<uint8_t> z = deflateAll(Bytes()
                                            .add(good)
                                            .add(zrec(2, Bytes().be32(0)))
                                            .add(zrec(1, Bytes().u8({1, 4, 0, 0, 1, 0}).str("b"))));
    EXPECT_EQ(zidMsgZlib2Dict(p.get(), z.data(), (int)z.size(), 3, 1), ZidErr_InvalidParam);

    z = deflateAll(good);
    DictPtr d = newDict();
    // A zlib stream ends in a 4-byte checksum. Without the last 3 bytes the record data is whole
    // but the end of the stream is never reached, so the decoder must insist on that end.
    EXPECT_EQ(zidMsgZlib2Dict(d.get(), z.data(), (int)z.size() - 3, 1, 0), ZidErr_Zlib)
        << "truncated stream";
    EXPECT_NE(takeLog().find("ZID: zidMsgZlib2Dict: inflate()"), std::string::npos);
    // Inverting the first byte spoils the header, which zlib reports as a data error, -3.
    z[0] ^= 0xFF; // zlib header
    EXPECT_EQ(zidMsgZlib2Dict(d.get(), z.data(), (int)z.size(), 1, 0), ZidErr_Zlib);
    EXPECT_NE(takeLog().find("ZID: zidMsgZlib2Dict: inflate()=-3"), std::string::npos);
    // A length of 0 is accepted whatever the count says, while a negative length is refused.
    EXPECT_EQ(zidMsgZlib2Dict(d.get(), z.data(), 0, 1, 0), 0) << "an empty stream";
    EXPECT_EQ(zidMsgZlib2Dict(d.get(), z.data(), -1, 1, 0), ZidErr_InvalidParam);
}

TEST_F(ZidDictTest, CompressionBombStopsAtTheCount)
{
    // A million records of one entry each compress to a few kilobytes; the decoder must
    // not build more entries than the count it was given, nor accept a huge count at all.
    Bytes rec = zrec(1, Bytes().u8({1, 4, 0, 0, 1, 1}).str(""));
    Bytes first = zrec(1, Bytes().u8({1, 4, 0, 0, 0, 0}).str("").str("a"));
    std::vector<uint8_t> raw(first.b);
    for (int i = 0; i < 1 << 20; i++) raw.insert(raw.end(), rec.b.begin(), rec.b.end());
    std::vector<uint8_t> z(compressBound(raw.size()));
    uLongf zlen = z.size();
    ASSERT_EQ(compress2(z.data(), &zlen, raw.data(), raw.size(), 9), Z_OK);
    // This guards the premise of the test: the input has to be tiny compared with what it expands
    // to.
    ASSERT_LT(zlen, 100000u);

    DictPtr d = newDict();
    EXPECT_EQ(zidMsgZlib2Dict(d.get(), z.data(), (int)zlen, 1000, 0), ZidErr_Internal);
    // Decoding stops at the first record beyond the count, so exactly 1000 entries exist. The
    // equal names aren't merged while reading.
    EXPECT_EQ(d->nItems, 1000);
    EXPECT_EQ(takeLog(), "ZID: zidMsgZlib2Dict(): entry count mismatch\n");
    DictPtr e = newDict();
    // A count above the limit is refused before anything is decoded, which the empty dictionary
    // below confirms.
    EXPECT_EQ(zidMsgZlib2Dict(e.get(), z.data(), (int)zlen, ZidDictZMaxRecords + 1, 0),
              ZidErr_DictOverflow);
    EXPECT_EQ(e->nItems, 0);
}
