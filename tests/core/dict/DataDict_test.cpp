// Tests of the quantity dictionary: the type table and its conversions, declarations of every
// type through contexts with prefixes, re-binding, type changes, placeholders, vector forms, the
// declaration hook, states and attributes, undefinition, look-up over many entries, and the
// hand-over to the ZID server (explicit data mode, publication, refusals, a client that sees and
// subscribes to the entries).
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "tests/common/LockCount_TestUtil.h"
#include "tests/core/dict/DataDict_TestUtil.h"
#include "zid/ZidClient.h"
#include "zid/Zids.h"
#include "zid/Zids_Internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A server without broker and a log in a temporary directory.
class DataDictTest : public ::testing::Test {
  protected:
    // The order matters: the log file is open before the server starts, and the dictionary comes
    // last because what it declares goes on to the server. A fatal assertion in here makes the
    // test body be skipped, while TearDown still runs.
    void SetUp() override
    {
        LogCleanup();
        char tmpl[] = "/tmp/vtx_ddict_XXXXXX";
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir / "test.log";
        ASSERT_EQ(LogInitSingleThread(path.c_str()), 0);
        ZidsSetOption(ZidsOpt_BrokerUseAsIs, 1, 0);
        ASSERT_EQ(ZidsInit(32, 0, -1, 1000), 0);
        DDictInit();
    }
    // Takes things down in the reverse order of SetUp. The broker option goes back to 0 for
    // whatever test follows in this process, and the log is closed before its directory is
    // removed.
    void TearDown() override
    {
        DDictCleanup();
        ZidsExit();
        ZidsSetOption(ZidsOpt_BrokerUseAsIs, 0, 0);
        LogCleanup();
        fs::remove_all(dir);
    }
    // Reads the whole log file from its start each time. Tests call LogFlush first, so that lines
    // still held in memory are in the file.
    std::string logged()
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir, path;
};

TEST_F(DataDictTest, ContextsPrefixNamesAndRedeclarationsRepoint)
{
    // Later counts are relative to this one, so the test holds however many quantities DDictInit
    // declares itself.
    const int base = DDictCount(); // the dictionary's own "ZID." quantities
    // The prefix is a printf-style format: "Car.%s." with "FL" gives "Car.FL.", and declaring "vx"
    // through the context gives the entry "Car.FL.vx".
    tDDefault *ctx = DDefaultCreate("Car.%s.", "FL");
    double vx = 1, zero = 0;
    unsigned n = 3;
    tDDictEntry *e = DDefDouble4(ctx, "vx", "m/s", &vx, 0);
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->Name, "Car.FL.vx");
    // DDefPrefix replaces the former prefix and does not append to it: "n" becomes "Wheel2_n", not
    // "Car.FL.Wheel2_n". Entries declared earlier keep their names.
    DDefPrefix(ctx, "Wheel%d_", 2);
    ASSERT_TRUE(DDefUInt(ctx, "n", "", &n, 0));
    DDefaultDelete(ctx);
    tDDefault *bare = DDefaultCreate(nullptr);
    ASSERT_TRUE(DDefDouble4(bare, "Time", "s", &zero, 0));
    DDefaultDelete(bare);
    EXPECT_EQ(DDictCount(), base + 3);

    ASSERT_EQ(DDictReady(), 0);
    EXPECT_EQ(DDictNPublished(), base + 3);
    EXPECT_GT(DDictMsgSize(), 26);
    tZidDictEntry *z = ZidsQuantLookup("Car.FL.vx");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->Type, ZidType_Double);
    // The Double4 form keeps the variable a double but sends it as a float, so the two types
    // differ while the address is still that of the double.
    EXPECT_EQ(z->SentType, ZidType_Float);
    EXPECT_EQ(z->Address, &vx);
    ASSERT_TRUE(ZidsQuantLookup("Wheel2_n"));
    EXPECT_EQ(ZidsQuantLookup("Wheel2_n")->Type, ZidType_UInt);

    // Declared again: the same entry, pointed at the new variable, also in the server.
    tDDefault *again = DDefaultCreate("Car.FL.");
    EXPECT_EQ(DDefDouble4(again, "vx", "m/s", &zero, 0), e);
    DDefaultDelete(again);
    EXPECT_EQ(DDictCount(), base + 3);
    EXPECT_EQ(e->Var, &zero);
    // There is no DDictReady between the redeclaration and this check: a re-binding has to reach
    // the server at once, or it would go on reading the old variable.
    EXPECT_EQ(ZidsQuantLookup("Car.FL.vx")->Address, &zero);
}

TEST_F(DataDictTest, DataIsHeldBackDuringAChangeUnlessSendingIsDisabled)
{
    double a = 0;
    // Without this call the explicit data mode could still be on from DDictInit, and the check
    // after the first declaration would prove nothing.
    ASSERT_EQ(DDictReady(), 0); // ends the declarations of DDictInit
    EXPECT_EQ(ZidsCfg.ModeExplicitData, 0);
    DDictAddEntry("A", "", DDict_Double, &a, 0);
    EXPECT_EQ(ZidsCfg.ModeExplicitData, 1); // no Data while the dictionary changes
    ASSERT_EQ(DDictReady(), 0);
    EXPECT_EQ(ZidsCfg.ModeExplicitData, 0);

    // From here on DDictReady alone no longer ends the explicit data mode; it stays 1 until
    // DDictEnableSending, which puts it back to 0 without another DDictReady.
    DDictDisableSending();
    DDictAddEntry("B", "", DDict_Double, &a, 0);
    ASSERT_EQ(DDictReady(), 0);
    EXPECT_EQ(ZidsCfg.ModeExplicitData, 1);
    DDictEnableSending();
    EXPECT_EQ(ZidsCfg.ModeExplicitData, 0);
}

// The server forgets the quantity; the dictionary keeps the entry (holders of the pointer stay
// valid) and points it at a zero variable of its type.
TEST_F(DataDictTest, UndefRemovesFromServerAndRedirectsTheEntry)
{
    // A value other than zero, so that reading 0.0 after the undefinition can't come from this
    // variable.
    double a = 5, b = 0;
    const int base = DDictCount();
    tDDictEntry *ea = DDictAddEntry("A", "", DDict_Double, &a, 0);
    DDictAddEntry("B", "", DDict_Double, &b, 0);
    ASSERT_EQ(DDictReady(), 0);
    EXPECT_EQ(DDictUndef("A"), 0);
    EXPECT_EQ(DDictUndef("NoSuchName"), -2);
    EXPECT_EQ(DDictGetEntry("A"), ea);
    EXPECT_NE(ea->Var, &a);
    EXPECT_EQ(ea->GetFunc(ea->Var), 0.0);
    // The removal is checked on the server after the next DDictReady. Two counts then differ: the
    // dictionary still holds A and B, while only B is published besides its own quantities.
    ASSERT_EQ(DDictReady(), 0);
    EXPECT_FALSE(ZidsQuantLookup("A"));
    EXPECT_TRUE(ZidsQuantLookup("B"));
    EXPECT_EQ(DDictNPublished(), base + 1);
}

TEST_F(DataDictTest, EntriesReachTheServerWithTypeStatesAndUpdateFlags)
{
    int gear = 2;
    unsigned char lamp = 1;
    double d4 = 0.5;
    int64_t big = -5;
    // DDefStates and DDefAttrib return the entry they were given, which is what allows this
    // nesting. Five states starting at -1 run from -1 to 3.
    DDefAttrib(DDefStates(DDefInt(nullptr, "Gear", "", &gear, 0), 5, -1), DDictAttrib_Basic);
    DDefUChar(nullptr, "Lamp", "", &lamp, DDictPlace_DM);
    DDefAttrib(DDefDouble4(nullptr, "Sensor.x", "m", &d4, 0), DDictAttrib_SensorGeo);
    DDefLLong(nullptr, "Big", "", &big, 0);
    DDictGetEntryOrFake("Never.Declared");
    ASSERT_EQ(DDictReady(), 0);

    // Expected values in the server's terms. Flag 0x01 comes with DDictAttrib_Basic and 0x20 with
    // DDictAttrib_SensorGeo; 0x10 appears on the two entries declared with a place, Lamp (DM) and
    // ZID.Debug (IO_In). Big has place 0 and no attribute, hence no flag.
    struct {
        const char *name;
        int type, sentType, flags, nStates, firstState;
    } cases[] = {
        {"Gear", ZidType_Int, ZidType_Int, 0x01, 5, -1},
        {"Lamp", ZidType_UChar, ZidType_UChar, 0x10, 0, 0},
        {"Sensor.x", ZidType_Double, ZidType_Float, 0x20, 0, 0},
        {"Big", ZidType_LLong, ZidType_LLong, 0, 0, 0},
        {"ZID.Debug", ZidType_UInt, ZidType_UInt, 0x10, 0, 0},
    };
    for (auto &c : cases) {
        tZidDictEntry *z = ZidsQuantLookup(c.name);
        ASSERT_TRUE(z) << c.name;
        EXPECT_EQ(z->Type, c.type) << c.name;
        EXPECT_EQ(z->SentType, c.sentType) << c.name;
        EXPECT_EQ(z->Flags, c.flags) << c.name;
        EXPECT_EQ(z->nStates, c.nStates) << c.name;
        EXPECT_EQ(z->FirstState, c.firstState) << c.name;
    }
    EXPECT_EQ(ZidsQuantLookup("Sensor.x")->Address, &d4);
    EXPECT_FALSE(ZidsQuantLookup("Never.Declared")); // placeholders stay ours
    // The dictionary's own size quantities follow the server.
    EXPECT_EQ(*static_cast<int *>(DDictGetEntry("ZID.nQuantities")->Var), ZidsGetSizeInfo(-10));
    EXPECT_EQ(*static_cast<int *>(DDictGetEntry("ZID.DictMsgSize")->Var), ZidsGetSizeInfo(-8));
}

TEST_F(DataDictTest, OnlyNewEntriesHoldTheDataBack)
{
    double a = 0, b = 0;
    DDictAddEntry("A", "", DDict_Double, &a, 0);
    ASSERT_EQ(DDictReady(), 0);
    EXPECT_EQ(ZidsCfg.ModeExplicitData, 0);
    DDictAddEntry("A", "", DDict_Double, &b, 0); // re-bound: no change of the layout
    EXPECT_EQ(ZidsCfg.ModeExplicitData, 0);
    DDictAddEntry("B", "", DDict_Double, &b, 0);
    EXPECT_EQ(ZidsCfg.ModeExplicitData, 1);
    ASSERT_EQ(DDictReady(), 0);
}

TEST_F(DataDictTest, ARefusedDeclarationIsLoggedAndTheEntryStays)
{
    int x = 0;
    double d = 0;
    // X goes straight to the server here, past the dictionary, so the dictionary has no entry that
    // could reveal the clash of int and double; the refusal comes from the server.
    ASSERT_EQ(ZidsDefInt("X", "", 0, 0, &x), 0); // someone else published X as int
    ASSERT_EQ(ZidsReady(), 0);
    // A null result does not mean that there is no entry: X is in the dictionary and bound to d
    // although the server refused it. A type clash inside the dictionary is different, since that
    // leaves the earlier binding alone.
    EXPECT_EQ(DDefDouble(nullptr, "X", "", &d, 0), nullptr);
    tDDictEntry *e = DDictGetEntry("X");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Var, &d);
    LogFlush();
    EXPECT_NE(logged().find("ZidsDefXXX(X) failed, rv=-9"), std::string::npos) << logged();
}

// A client connected over loopback receives the entries with the dictionary, subscribes to two
// of them and reads their values; a later declaration phase reaches it as a change.
TEST_F(DataDictTest, AClientSeesAndSubscribesToTheEntries)
{
    // Both this and the later 30.25 are exact in single precision. Car.v is sent as a float, so
    // the comparison with == further down depends on that.
    double v = 12.5;
    int gear = 3;
    tDDefault *def = DDefaultCreate("Car.");
    DDefDouble4(def, "v", "m/s", &v, DDictPlace_DM);
    DDefStates(DDefInt(def, "Gear", "", &gear, 0), 8, -1);
    DDefaultDelete(def);
    ASSERT_EQ(DDictReady(), 0);

    int err = 0;
    tZidClient *c =
        ZidClientConnect(INADDR_LOOPBACK, zids.AnchorPort, "ddict", nullptr, 0, 0, 3000, &err);
    ASSERT_TRUE(c) << ZidStrError(err);
    ASSERT_TRUE(c->dict);
    for (const char *n : {"Car.v", "Car.Gear", "ZID.Debug", "ZID.nQuantities"})
        EXPECT_TRUE(zidFindDictEntry(c->dict, n)) << n;
    tZidDictEntry *ce = zidFindDictEntry(c->dict, "Car.v");
    ASSERT_TRUE(ce);
    EXPECT_STREQ(ce->Unit, "m/s");
    EXPECT_EQ(zidFindDictEntry(c->dict, "Car.Gear")->nStates, 8);

    // Server and test share this thread, so the server only gets on with its work while ZidsPoll
    // is called; waiting for a server state without polling would not end. The number of rounds is
    // limited, so a state that never comes fails the test instead of hanging it.
    auto pollUntil = [&](auto pred) {
        for (int i = 0; i < 3000; i++) {
            ZidsPoll(1.0 + i * 0.001);
            if (pred()) return true;
            ZidsWaitIO(1);
        }
        return false;
    };
    int ids[ZidsMaxClients];
    // Besides waiting for the one client, this fills ids, whose first element the status check
    // below needs.
    ASSERT_TRUE(pollUntil([&] { return ZidsGetClientList(ids) == 1; }));
    // The position in this array is the index under which ZidClientValue later gives the value: 0
    // for Car.v, 1 for Car.Gear.
    const char *names[] = {"Car.v", "Car.Gear"};
    ASSERT_EQ(ZidClientSubscribe(c, names, 2, 0, 1, nullptr, 1), 0);
    ASSERT_EQ(ZidClientWaitFor(c, ZidMsg_Confirm, 3000), 1);
    ASSERT_TRUE(pollUntil([&] { return ZidsClientStatus(ids[0]) == ZidStatus_UpReady; }));
    // The variables change only after the subscription is up, so the new pair of values can only
    // have come in a data message sent after this point.
    v = 30.25;
    gear = 5;
    bool seen = false;
    // Messages with the old values 12.5 and 3 may arrive first. The inner loop therefore drains
    // what has come in, and only a message with both new values ends the search.
    for (int i = 0; i < 200 && !seen; i++) {
        ZidsPoll(2.0 + i * 0.001);
        while (!seen && ZidClientRecvData(c, 20) == 1)
            seen = ZidClientValue(c, 0) == 30.25 && ZidClientValue(c, 1) == 5;
    }
    EXPECT_TRUE(seen);

    double extra = 0;
    DDefDouble(nullptr, "Extra", "", &extra, 0);
    ASSERT_EQ(DDictReady(), 0);
    // The connected client gets the new quantity as a delta to the dictionary it holds; it neither
    // reconnects nor asks for the whole dictionary again.
    ASSERT_EQ(ZidClientWaitFor(c, ZidMsg_DictDelta, 3000), 1);
    EXPECT_TRUE(zidFindDictEntry(c->dict, "Extra"));
    ZidClientClose(c, 1);
}

TEST_F(DataDictTest, ReadyReportsARefusingServer)
{
    // With the server gone, DDictReady gives its own code -2. The server's reason, -13, is found
    // only in the log line.
    ZidsExit();
    EXPECT_EQ(DDictReady(), -2);
    LogFlush();
    EXPECT_NE(logged().find("ZidsReady() failed: server down (-13)"), std::string::npos)
        << logged();
    ZidsSetOption(ZidsOpt_BrokerUseAsIs, 1, 0);
    ASSERT_EQ(ZidsInit(32, 0, -1, 1000), 0); // for TearDown
}

} // namespace

// ---- type table and conversions ----

namespace {

// One row of the conversion test. Input and result are doubles because every store handler takes a
// double and every read handler returns one, whatever the type of the variable.
struct tConv {
    tDDictType Type;
    double In;       // stored through the type's store handler
    double Expected; // read back through its read handler
};

TEST(DataDictTypes, StoreAndReadConvertAsTheTypeTableSays)
{
    // This is 2 to the power 63, the first value a signed 64-bit integer can't hold. Doubles from
    // here up to twice that value are 2048 apart, so adding 4096 is exact and the ULLong row loses
    // nothing.
    const double two63 = 9223372036854775808.0;
    // C++ leaves the direct cast of an out-of-range double undefined, so these rows pin down a
    // definite result: truncate toward zero, then keep the low bits. 70000 - 65536 = 4464 for
    // Short, 200 - 256 = -56 for Char, 257 - 256 = 1 for UChar. The largest ULLong has no exact
    // double; the literal and the value read back both round to the same one.
    const tConv cases[] = {
        {DDict_Double, 1.25, 1.25},
        {DDict_Float, 0.1, double(0.1f)}, // rounded to single precision
        {DDict_LLong, -2.7, -2},          // toward zero
        {DDict_LLong, 1e15 + 0.9, 1e15},
        {DDict_ULLong, two63 + 4096, two63 + 4096}, // top bit set, the rest truncated
        {DDict_ULLong, 3.99, 3},
        {DDict_ULLong, -1, 18446744073709551615.0}, // as signed 64-bit: all bits set
        {DDict_Long, -3.9, -3},
        {DDict_ULong, 4294967297.0, 1}, // low 32 bits
        {DDict_ULong, -1, 4294967295.0},
        {DDict_Int, 7.9, 7},
        {DDict_UInt, -2, 4294967294.0},
        {DDict_Short, 70000, 4464}, // low 16 bits of 70000
        {DDict_Short, -1.5, -1},
        {DDict_UShort, -1, 65535},
        {DDict_Char, 200, -56},
        {DDict_UChar, 257, 1},
        {DDict_UChar, 255.9, 255},
    };
    for (const tConv &c : cases) {
        // Eight aligned bytes hold a variable of any type in the table. They start as zero, so a
        // handler writing too wide shows up: a four-byte store of 70000 for Short would leave a 1
        // behind the first two bytes.
        alignas(8) unsigned char var[8] = {};
        const tDDTypeInfo &ti = DDTypeInfo[c.Type];
        ti.SetFunc(c.In, var);
        EXPECT_EQ(ti.GetFunc(var), c.Expected) << ti.Name << " from " << c.In;
        // Nothing beyond the type's size is touched.
        for (int64_t k = ti.Size; k < 8; k++) EXPECT_EQ(var[k], 0) << ti.Name;
    }
}

TEST(DataDictTypes, TableNamesAndSizesAndTheTerminator)
{
    const char *names[] = {"double", "float", "llong", "ullong", "long", "ulong",
                           "int",    "uint",  "short", "ushort", "char", "uchar"};
    // In the order of the type constants, which index the table. Types long and ulong are four
    // bytes here even where the platform's own long has eight, so variables of these types must be
    // 32 bits wide.
    const int sizes[] = {8, 4, 8, 8, 4, 4, 4, 4, 2, 2, 1, 1};
    for (int t = 0; t < DDict_nTypes; t++) {
        EXPECT_STREQ(DDTypeInfo[t].Name, names[t]);
        EXPECT_EQ(DDTypeInfo[t].Size, sizes[t]);
    }
    // The table has one row more than there are types, with null name and handlers, so a loop can
    // stop there without knowing the count.
    EXPECT_EQ(DDTypeInfo[DDict_nTypes].Name, nullptr);
    EXPECT_EQ(DDTypeInfo[DDict_nTypes].GetFunc, nullptr);
}

TEST(DataDictTypes, NamesOfTypesAndPlacesBothWays)
{
    // These names are spelled with capitals, unlike the lower-case ones in DDTypeInfo. The two
    // sets can't be exchanged, as the refused "double" below shows.
    const char *types[] = {"Double", "Float", "LLong", "ULLong", "Long", "ULong",
                           "Int",    "UInt",  "Short", "UShort", "Char", "UChar"};
    for (int t = 0; t < DDict_nTypes; t++) {
        EXPECT_STREQ(DDictType2Str(t), types[t]);
        EXPECT_EQ(DDictStr2Type(types[t]), t);
    }
    // The first value past the twelve types. DDictStr2Type returns the same 12 for a text it
    // doesn't know, so its result has to be checked before it indexes anything.
    EXPECT_STREQ(DDictType2Str(12), "unknown");
    EXPECT_STREQ(DDictType2Str(-1), "unknown");
    // This works one way only: "Double4" is read as DDict_Double, but DDictType2Str gives "Double"
    // for it. That the value is sent as a float is kept in the entry's flags, not in its type.
    EXPECT_EQ(DDictStr2Type("Double4"), DDict_Double);
    EXPECT_EQ(DDictStr2Type("double"), 12); // case-sensitive
    EXPECT_EQ(DDictStr2Type(""), 12);

    const char *places[] = {"None", "IO_In", "DM", "VC", "BC", "PTC", "IO_Out", "Private"};
    for (int p = 0; p < 8; p++) {
        EXPECT_STREQ(DDictPlace2Str(p), places[p]);
        EXPECT_EQ(DDictStr2Place(places[p]), p);
    }
    EXPECT_STREQ(DDictPlace2Str(8), "unknown");
    EXPECT_STREQ(DDictPlace2Str(-1), "unknown");
    // An empty text means place 0, "None", and is not an error. An unknown one gives -1, unlike
    // the type look-up, which answers with 12.
    EXPECT_EQ(DDictStr2Place(""), 0);
    EXPECT_EQ(DDictStr2Place("io_in"), -1);
}

// ---- the dictionary on its own (no ZID server) ----

using DataDictLocal = DDictFixture;

TEST_F(DataDictLocal, InitDeclaresExactlyTheZidQuantities)
{
    // The array is sorted by byte value, so capitals come before small letters and ZID.nQuantities
    // stands last.
    EXPECT_EQ(names(), (DDLines{"ZID.Debug", "ZID.DictMsgSize", "ZID.nQuantities"}));
    tDDictEntry *dbg = DDictGetEntry("ZID.Debug");
    ASSERT_TRUE(dbg);
    EXPECT_EQ(dbg->Var, ZidGetDebugPtr());
    EXPECT_EQ(dbg->Type, DDict_UInt);
    EXPECT_EQ(dbg->DVAPlace, DDictPlace_IO_In);
    EXPECT_EQ(DDictGetEntry("ZID.nQuantities")->Type, DDict_Int);
    EXPECT_EQ(DDictGetEntry("ZID.nQuantities")->DVAPlace, DDictPlace_None);

    // A second DDictInit starts from scratch.
    double x = 0;
    DDefDouble(nullptr, "X", "", &x, 0);
    DDictInit();
    EXPECT_EQ(DDictGetCount(), 3);
    EXPECT_FALSE(DDictGetEntry("X"));
}

TEST_F(DataDictLocal, EveryTypedFormDeclaresItsType)
{
    struct {
        double d, d4;
        float f;
        int64_t ll;
        uint64_t ull;
        int32_t l;
        uint32_t ul;
        int i;
        unsigned u;
        short s;
        unsigned short us;
        char c;
        unsigned char uc;
    } v{};
    tDDefault *def = DDefaultCreate("M%d.", 1);
    // The DDefLong and DDefULong forms declare DDict_Int and DDict_UInt, as their variables are
    // 32-bit integers. An entry of type DDict_Long comes from DDictAddEntry with the type given,
    // as in the last row.
    struct {
        tDDictEntry *e;
        const char *name;
        void *addr;
        tDDictType type;
        uint32_t flags;
    } cases[] = {
        {DDefDouble(def, "d", "m", &v.d, 1), "M1.d", &v.d, DDict_Double, 0},
        {DDefDouble4(def, "d4", "m", &v.d4, 1), "M1.d4", &v.d4, DDict_Double, DDictFlag_Double4},
        {DDefFloat(def, "f", "m", &v.f, 1), "M1.f", &v.f, DDict_Float, 0},
        {DDefLLong(def, "ll", "", &v.ll, 1), "M1.ll", &v.ll, DDict_LLong, 0},
        {DDefULLong(def, "ull", "", &v.ull, 1), "M1.ull", &v.ull, DDict_ULLong, 0},
        {DDefLong(def, "l", "", &v.l, 1), "M1.l", &v.l, DDict_Int, 0},
        {DDefULong(def, "ul", "", &v.ul, 1), "M1.ul", &v.ul, DDict_UInt, 0},
        {DDefInt(def, "i", "", &v.i, 1), "M1.i", &v.i, DDict_Int, 0},
        {DDefUInt(def, "u", "", &v.u, 1), "M1.u", &v.u, DDict_UInt, 0},
        {DDefShort(def, "s", "", &v.s, 1), "M1.s", &v.s, DDict_Short, 0},
        {DDefUShort(def, "us", "", &v.us, 1), "M1.us", &v.us, DDict_UShort, 0},
        {DDefChar(def, "c", "", &v.c, 1), "M1.c", &v.c, DDict_Char, 0},
        {DDefUChar(def, "uc", "", &v.uc, 1), "M1.uc", &v.uc, DDict_UChar, 0},
        {DDictAddEntry(def, "L", "", DDict_Long, &v.l, 1, 0, 0, 0), "M1.L", &v.l, DDict_Long, 0},
    };
    // The context is deleted before the entries are looked at: an entry has its full name for
    // itself and doesn't depend on the context it was declared through.
    DDefaultDelete(def);
    for (auto &c : cases) {
        ASSERT_TRUE(c.e) << c.name;
        EXPECT_EQ(DDictGetEntry(c.name), c.e);
        EXPECT_EQ(c.e->Var, c.addr) << c.name;
        EXPECT_EQ(c.e->Type, c.type) << c.name;
        EXPECT_EQ(c.e->Flags, c.flags) << c.name;
        EXPECT_EQ(c.e->GetFunc, DDTypeInfo[c.type].GetFunc) << c.name;
        EXPECT_EQ(c.e->SetFunc, DDTypeInfo[c.type].SetFunc) << c.name;
        EXPECT_EQ(c.e->DVAPlace, 1);
        EXPECT_EQ(c.e->DVAJob, nullptr);
        // A fresh entry has no DVA job, -1 as its last cycle and is not selected.
        EXPECT_EQ(c.e->DVALastCycle, -1);
        EXPECT_EQ(c.e->Selected, 0);
    }
    // Values go through the handlers in their own representation.
    tDDictEntry *s = DDictGetEntry("M1.s");
    // The handlers take the value first and the address second.
    s->SetFunc(-7, s->Var);
    EXPECT_EQ(v.s, -7);
    EXPECT_EQ(DDictGetEntry("M1.m"), nullptr);
    EXPECT_STREQ(DDictGetEntry("M1.d")->Unit, "m");
    EXPECT_STREQ(DDictGetEntry("M1.i")->Unit, "");
}

TEST_F(DataDictLocal, RedeclarationRebindsAndKeepsFlagsStatesAndSelection)
{
    int a = 1, b = 2;
    tDDictEntry *e = DDefStates(DDefInt(nullptr, "Gear", "-", &a, 0), 6, -1);
    ASSERT_TRUE(e);
    DDefAttrib(e, DDictAttrib_Basic);
    e->Selected = 1;
    // Counted before the redeclaration, to show that a known name is re-bound and not entered a
    // second time.
    int n = DDictGetCount();

    // The model is deleted and created again: new address, other place and unit.
    EXPECT_EQ(DDictAddEntry(nullptr, "Gear", "1", DDict_Int, &b, DDictPlace_VC, 0, 0, 0), e);
    EXPECT_EQ(DDictGetCount(), n);
    EXPECT_EQ(e->Var, &b);
    EXPECT_EQ(e->DVAPlace, DDictPlace_VC);
    EXPECT_STREQ(e->Unit, "1");
    // The redeclaration passed 0 for flags and both state values. These zeros must not wipe what
    // DDefStates and DDefAttrib had set, whereas variable, place and unit do follow the new call.
    EXPECT_EQ(e->nStates, 6);
    EXPECT_EQ(e->FirstState, -1);
    EXPECT_EQ(e->Flags, uint32_t(DDictAttrib_Basic));
    EXPECT_EQ(e->Selected, 1);
}

TEST_F(DataDictLocal, ATypeChangeIsRefusedAndNamesTheQuantityWithoutPrefix)
{
    double v = 3;
    float f = 0;
    tDDefault *def = DDefaultCreate("Car.");
    tDDictEntry *e = DDefDouble(def, "v", "m/s", &v, 0);
    ASSERT_TRUE(e);
    // The whole declaration is dropped, not just its type: variable and unit stay as they were
    // too.
    EXPECT_EQ(DDefFloat(def, "v", "km/h", &f, 0), nullptr);
    DDefaultDelete(def);
    // The message quotes the name as the caller passed it, "v" and not "Car.v". An out-of-memory
    // error, by contrast, gives the full name.
    EXPECT_EQ(errors(),
              DDLines{"1: DDictDefXXX(\"v\", ...): Type change from 'double' to 'float' not "
                      "permitted"});
    EXPECT_EQ(DDictGetEntry("Car.v"), e);
    EXPECT_EQ(e->Var, &v);
    EXPECT_EQ(e->Type, DDict_Double);
    EXPECT_STREQ(e->Unit, "m/s");
}

TEST_F(DataDictLocal, APlaceholderBecomesTheDeclaredEntry)
{
    tDDictEntry *f = DDictGetEntryOrFake("Later.q");
    ASSERT_TRUE(f);
    EXPECT_TRUE(DDictEntryIsFaked(f));
    // Until the real type is known, a placeholder is a float bound to a zero variable, so its
    // holder can read it without checking.
    EXPECT_EQ(f->Type, DDict_Float);
    EXPECT_EQ(f->GetFunc(f->Var), 0.0);
    EXPECT_EQ(DDictGetEntryOrFake("Later.q"), f);
    // Both report functions return the flag bit itself, not 1, and return 0 without logging once
    // the entry is real.
    EXPECT_EQ(DDictWarningUponFakedEntry(f, "BusMap"), unsigned(DDictFlag_Faked));
    EXPECT_EQ(warnings(), DDLines{"1: BusMap: Unknown quantity 'Later.q'"});
    EXPECT_EQ(DDictErrorUponFakedEntry(f, "FMU"), unsigned(DDictFlag_Faked));
    EXPECT_EQ(errors(), DDLines{"1: FMU: Unknown quantity 'Later.q'"});

    int q = 4;
    // A placeholder may change its type, here from float to int, which a declared entry may not.
    // The pointer stays the same, so whoever fetched the placeholder early now reads the real
    // variable.
    EXPECT_EQ(DDefInt(nullptr, "Later.q", "rpm", &q, DDictPlace_DM), f);
    EXPECT_FALSE(DDictEntryIsFaked(f));
    EXPECT_EQ(f->Type, DDict_Int);
    EXPECT_EQ(f->Var, &q);
    EXPECT_EQ(f->GetFunc(f->Var), 4.0);
    EXPECT_STREQ(f->Unit, "rpm");
    EXPECT_EQ(f->DVAPlace, DDictPlace_DM);
    EXPECT_EQ(DDictWarningUponFakedEntry(f, "BusMap"), 0u);
    EXPECT_EQ(warnings(), DDLines{});
}

TEST_F(DataDictLocal, VectorFormsDeclareThreeConsecutiveElements)
{
    double pos[3] = {1, 2, 3};
    float frc[3] = {4, 5, 6};
    // The 3x1 forms add ".x", ".y" and ".z" to the name, the 3x1c forms add the bare letter: "Pos"
    // gives "Pos.x", "F" gives "Fx".
    EXPECT_EQ(DDefDouble4_3x1(nullptr, "Pos", "m", pos, 0), 0);
    EXPECT_EQ(DDefFloat_3x1c(nullptr, "F", "N", frc, 0), 0);
    const char *names3[] = {"Pos.x", "Pos.y", "Pos.z"};
    const char *namesc[] = {"Fx", "Fy", "Fz"};
    for (int i = 0; i < 3; i++) {
        tDDictEntry *p = DDictGetEntry(names3[i]), *f = DDictGetEntry(namesc[i]);
        ASSERT_TRUE(p && f);
        EXPECT_EQ(p->Var, pos + i);
        EXPECT_EQ(p->Flags, uint32_t(DDictFlag_Double4));
        EXPECT_EQ(f->Var, frc + i);
        EXPECT_EQ(f->GetFunc(f->Var), 4.0 + i);
    }
    // The last component without entry decides the result: a type clash on y only.
    int clash = 0;
    // V.y is an int already, so the double form fails for y alone. Its result is the negated
    // position of the last component without entry, -2 here, and z is still declared after the
    // failure.
    DDefInt(nullptr, "V.y", "", &clash, 0);
    EXPECT_EQ(DDefDouble_3x1(nullptr, "V", "", pos, 0), -2);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_TRUE(DDictGetEntry("V.z"));

    int n = DDictGetCount();
    // With a hook in place no component gets an entry, so the last one, z, decides and the result
    // is -3. Without a dictionary the result is the same, so -3 alone does not tell the two cases
    // apart.
    DDictRedirectDef([](tDDefault *, const char *, const char *, tDDictType, void *, tDDictPlace,
                        unsigned, int, int) {});
    EXPECT_EQ(DDefDouble_3x1c(nullptr, "W", "", pos, 0), -3);
    DDictRedirectDef(nullptr);
    EXPECT_EQ(DDictGetCount(), n);
    DDictUninit();
    EXPECT_EQ(DDefDouble_3x1(nullptr, "W", "", pos, 0), -3);
}

struct tHookCall {
    tDDefault *Def;
    std::string Name, Unit;
    tDDictType Type;
    void *Addr;
    tDDictPlace Place;
    unsigned Flags;
    int nStates, FirstState;
};
// The hook is a plain function without a user pointer, so its records have to go into a global. It
// outlives the test, hence the clear at the start.
std::vector<tHookCall> HookCalls;

// Copies name and unit into strings, since the caller's texts need not outlive the call. A null
// unit is recorded as "(null)": a std::string can't be built from null, and it has to stay
// distinct from an empty unit.
void recordHook(tDDefault *def, const char *name, const char *unit, tDDictType type, void *addr,
                tDDictPlace place, unsigned flags, int nStates, int FirstState)
{
    HookCalls.push_back(
        {def, name, unit ? unit : "(null)", type, addr, place, flags, nStates, FirstState});
}

TEST_F(DataDictLocal, TheHookTakesDeclarationsInsteadOfTheDictionary)
{
    HookCalls.clear();
    double d = 0;
    int n = DDictGetCount();
    tDDefault *def = DDefaultCreate("Brake.");
    DDictRedirectDef(recordHook);
    // While a hook is set, a declaration returns null although nothing went wrong, so callers
    // can't take null as a failure in that mode.
    EXPECT_EQ(DDefDouble4(def, "p", "bar", &d, DDictPlace_BC), nullptr);
    EXPECT_EQ(DDictAddEntry(def, "q", nullptr, DDict_UChar, &d, 0, 3, 4, -2), nullptr);
    // Removed before the first ASSERT: a failing ASSERT leaves the test at once, and the hook
    // would otherwise stay in place for the tests after it.
    DDictRedirectDef(nullptr);
    EXPECT_EQ(DDictGetCount(), n);
    ASSERT_EQ(HookCalls.size(), 2u);
    const tHookCall &a = HookCalls[0], &b = HookCalls[1];
    EXPECT_EQ(a.Def, def);
    EXPECT_EQ(a.Name, "p"); // the name as given, without prefix
    EXPECT_EQ(a.Unit, "bar");
    EXPECT_EQ(a.Type, DDict_Double);
    EXPECT_EQ(a.Addr, &d);
    EXPECT_EQ(a.Place, DDictPlace_BC);
    EXPECT_EQ(a.Flags, unsigned(DDictFlag_Double4));
    EXPECT_EQ(b.Unit, "(null)");
    EXPECT_EQ(b.Type, DDict_UChar);
    EXPECT_EQ(b.Flags, 3u);
    EXPECT_EQ(b.nStates, 4);
    EXPECT_EQ(b.FirstState, -2);
    // Without the hook the same call declares.
    EXPECT_TRUE(DDefDouble4(def, "p", "bar", &d, DDictPlace_BC));
    EXPECT_TRUE(DDictGetEntry("Brake.p"));
    DDefaultDelete(def);
}

TEST_F(DataDictLocal, PrefixesAreCutAt255AndNamesOfAnyLengthFit)
{
    std::string p300(300, 'p');
    tDDefault *def = DDefaultCreate("%s", p300.c_str());
    EXPECT_EQ(def->PrefixLen, 255);
    EXPECT_EQ(std::string(def->Prefix), std::string(255, 'p'));
    std::string longName(1000, 'n');
    // Only the prefix is cut, at 255 characters; the name is kept whole, so this result has 1255.
    // The short name right after it shows that nothing of the long one is left in the result.
    EXPECT_EQ(std::string(DDefFullname(def, longName.c_str())), std::string(255, 'p') + longName);
    EXPECT_EQ(std::string(DDefFullname(def, "a")), std::string(255, 'p') + "a");
    DDefPrefix(def, "Car.%s.", "FL");
    EXPECT_STREQ(DDefFullname(def, "vx"), "Car.FL.vx");
    DDefaultDelete(def);

    tDDefault *none = DDefaultCreate(nullptr);
    const char *name = "Time";
    // Compares pointers, not texts: without a prefix the caller's own pointer comes back, not a
    // copy. The result is then valid only as long as the name passed in.
    EXPECT_EQ(DDefFullname(none, name), name);
    EXPECT_EQ(DDefFullname(nullptr, name), name);
    DDefaultDelete(none);
}

TEST_F(DataDictLocal, UndefKeepsTheEntryAndPointsItAtAZeroOfItsType)
{
    int a = 7, b = 9;
    double d = 1;
    tDDictEntry *ea = DDefInt(nullptr, "A", "", &a, 1);
    tDDictEntry *eb = DDefInt(nullptr, "B", "", &b, 1);
    DDefDouble(nullptr, "D", "", &d, 1);
    // The two failures differ: -2 is an unknown name, -1 (at the end of this test) a missing
    // dictionary.
    EXPECT_EQ(DDictUndef("Nope"), -2);
    EXPECT_EQ(DDictUndef("A"), 0);
    EXPECT_EQ(DDictUndef("B"), 0);
    EXPECT_EQ(DDictUndef("D"), 0);
    EXPECT_EQ(DDictGetEntry("A"), ea);
    EXPECT_EQ(ea->GetFunc(ea->Var), 0.0);
    // Since the dummy is shared by type, a value written through one undefined entry would be read
    // through all others of that type.
    EXPECT_EQ(ea->Var, eb->Var); // undefined Ints share one dummy
    EXPECT_EQ(DDictGetEntry("D")->GetFunc(DDictGetEntry("D")->Var), 0.0);
    EXPECT_EQ(a, 7); // the model's variable is left alone
    // A new declaration binds it again.
    EXPECT_EQ(DDefInt(nullptr, "A", "", &a, 1), ea);
    EXPECT_EQ(ea->GetFunc(ea->Var), 7.0);
    DDictUninit();
    EXPECT_EQ(DDictUndef("A"), -1);
}

// A record about to be freed: the entries whose variables lie within it (its first and its last
// byte included) point at the zero of their type; one just beyond it and another's stay.
TEST_F(DataDictLocal, UndefWithinTakesTheEntriesOfOneRecordOnly)
{
    // Two records side by side: rec[1].first lies exactly sizeof rec[0] bytes after the start of
    // rec[0], the first address that no longer belongs to the range.
    struct tRec {
        int first;
        double mid;
        char last;
    } rec[2] = {{1, 2, 3}, {4, 5, 6}};
    int other = 8;
    tDDictEntry *first = DDefInt(nullptr, "R.first", "", &rec[0].first, 0);
    tDDictEntry *mid = DDefDouble(nullptr, "R.mid", "", &rec[0].mid, 0);
    tDDictEntry *last = DDefChar(nullptr, "R.last", "", &rec[0].last, 0);
    tDDictEntry *next = DDefInt(nullptr, "Next.first", "", &rec[1].first, 0);
    tDDictEntry *elsewhere = DDefInt(nullptr, "Other", "", &other, 0);
    ASSERT_TRUE(first && mid && last && next && elsewhere);
    // The result is the number of entries redirected. Repeating the call gives 0, because the
    // entries now point at the shared zeros outside the record.
    EXPECT_EQ(DDictUndefWithin(&rec[0], sizeof rec[0]), 3);
    for (tDDictEntry *e : {first, mid, last}) {
        SCOPED_TRACE(e->Name);
        EXPECT_EQ(e->GetFunc(e->Var), 0.0);
        EXPECT_EQ(DDictGetEntry(e->Name), e); // the entry stays
    }
    EXPECT_EQ(next->Var, &rec[1].first);
    EXPECT_EQ(elsewhere->Var, &other);
    EXPECT_EQ(DDictUndefWithin(&rec[0], sizeof rec[0]), 0);
    DDictUninit();
    EXPECT_EQ(DDictUndefWithin(&rec[1], sizeof rec[1]), -1);
}

TEST_F(DataDictLocal, BeforeInitNothingIsDeclaredOrFound)
{
    DDictUninit();
    double d = 0;
    EXPECT_EQ(DDefDouble(nullptr, "X", "", &d, 0), nullptr);
    EXPECT_EQ(DDictGetEntry("X"), nullptr);
    EXPECT_EQ(DDictGetEntry("ZID.Debug"), nullptr);
    // Even this form, which otherwise makes up an entry for an unknown name, returns null while
    // there is no dictionary.
    EXPECT_EQ(DDictGetEntryOrFake("X"), nullptr);
    EXPECT_EQ(DDictGetEntryByIndex(0), nullptr);
    EXPECT_EQ(DDictGetVar("X", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(DDictGetCount(), 0);
}

TEST_F(DataDictLocal, StatesOnlyForIntegersAndAttributesKeepTheOtherBits)
{
    double d = 0;
    short s = 0;
    tDDictEntry *ed = DDefDouble4(nullptr, "D", "", &d, 0);
    // States on a double are ignored without an error and the entry is still returned, so a chain
    // of calls goes on.
    EXPECT_EQ(DDefStates(ed, 3, 1), ed);
    EXPECT_EQ(ed->nStates, 0);
    tDDictEntry *es = DDefShort(nullptr, "S", "", &s, 0);
    EXPECT_EQ(DDefStates(es, 3, -1), es);
    EXPECT_EQ(es->nStates, 3);
    EXPECT_EQ(es->FirstState, -1);
    // Null passes through DDefStates and DDefAttrib, so they can be wrapped around a declaration
    // that may fail, without a check in between.
    EXPECT_EQ(DDefStates(nullptr, 3, 1), nullptr);

    // Only the low 16 bits are taken as attributes: 0x12345 becomes 0x2345, and DDictFlag_Double4
    // is left untouched.
    EXPECT_EQ(DDefAttrib(ed, 0x12345), ed);
    EXPECT_EQ(ed->Flags, uint32_t(DDictFlag_Double4 | 0x2345));
    // New attributes replace the old ones and are not added to them; the bits of 0x2345 are gone
    // afterwards.
    EXPECT_EQ(DDefAttrib(ed, DDictAttrib_SensorGeo), ed);
    EXPECT_EQ(ed->Flags, uint32_t(DDictFlag_Double4 | DDictAttrib_SensorGeo));
    EXPECT_EQ(DDefAttrib(nullptr, 1), nullptr);
}

TEST_F(DataDictLocal, GetVarGivesTheBindingOfAName)
{
    float f = 2.5f;
    DDefFloat(nullptr, "F", "", &f, 0);
    tDDictType type = -1;
    tDDictGetFunc get = nullptr;
    tDDictSetFunc set = nullptr;
    EXPECT_EQ(DDictGetVar("F", &type, &get, &set), &f);
    EXPECT_EQ(type, DDict_Float);
    EXPECT_EQ(get, DDictGetFloat);
    EXPECT_EQ(set, DDictSetFloat);
    // Each of the three outputs may be null when the caller wants only the address.
    EXPECT_EQ(DDictGetVar("F", nullptr, nullptr, nullptr), &f);
    EXPECT_EQ(DDictGetVar("G", &type, &get, &set), nullptr);
}

TEST_F(DataDictLocal, DeclarationsWithoutVariableOrWithAnUnknownTypeAreRefused)
{
    int n = DDictGetCount();
    double d = 0;
    EXPECT_EQ(DDefDouble(nullptr, "NoVar", "", nullptr, 0), nullptr);
    EXPECT_EQ(DDictAddEntry(nullptr, "BadType", "", 12, &d, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(DDictAddEntry(nullptr, "BadType", "", -1, &d, 0, 0, 0, 0), nullptr);
    // Fetching the errors also takes them out of the record; left there, they would fail the test
    // in TearDown.
    EXPECT_EQ(errors().size(), 3u);
    EXPECT_EQ(DDictGetCount(), n);
}

// Many names in random order: the array stays sorted, every name is found, and entry pointers
// taken early stay valid while the array grows.
TEST_F(DataDictLocal, LookupOverManyEntriesAndStablePointers)
{
    const int n = 5000;
    std::vector<std::string> nm;
    // The modulus is prime and i stays below it, so no number comes twice and 5000 different names
    // result. For i = 13, 102947 % 100003 gives "Q2944.v".
    for (int i = 0; i < n; i++) nm.push_back("Q" + std::to_string(i * 7919 % 100003) + ".v");
    // A fixed seed, so a failure can be repeated with the same order.
    std::mt19937 rng(5);
    std::shuffle(nm.begin(), nm.end(), rng);
    // Sized once and never grown: the entries keep the addresses of its elements.
    std::vector<double> vars(n);
    std::vector<tDDictEntry *> entries;
    for (int i = 0; i < n; i++)
        entries.push_back(DDefDouble(nullptr, nm[i].c_str(), "", &vars[i], 0));
    EXPECT_EQ(DDictGetCount(), n + 3);
    for (int i = 0; i < n; i++) {
        ASSERT_EQ(DDictGetEntry(nm[i].c_str()), entries[i]);
        EXPECT_EQ(entries[i]->Var, &vars[i]);
    }
    // Strictly less, so a name entered twice would fail here just like a wrong order.
    for (int i = 1; i < DDictGetCount(); i++)
        ASSERT_LT(strcmp(DDictGetEntryByIndex(i - 1)->Name, DDictGetEntryByIndex(i)->Name), 0);
    EXPECT_EQ(DDictGetEntryByIndex(-1), nullptr);
    EXPECT_EQ(DDictGetEntryByIndex(DDictGetCount()), nullptr);
    EXPECT_EQ(DDictGetEntry("Q1"), nullptr); // a prefix of names is not a name
}

// Declarations, placeholders and look-ups interleaved with walks of the dictionary: each walk
// (by index, the selection a result file takes its columns from) sees every entry so far once,
// in name order, and a name declared before or after a walk finds its one entry.
TEST_F(DataDictLocal, WalksSeeNameOrderAcrossDeclarationsBetweenThem)
{
    std::vector<std::string> nm;
    for (int i = 0; i < 600; i++) nm.push_back("M" + std::to_string(i * 389 % 601) + ".q");
    std::mt19937 rng(11);
    std::shuffle(nm.begin(), nm.end(), rng);
    std::vector<double> vars(nm.size());
    std::vector<std::string> all = {"ZID.Debug", "ZID.DictMsgSize", "ZID.nQuantities"};
    const auto byIndex = [] {
        std::vector<std::string> v;
        for (int i = 0; i < DDictGetCount(); i++) v.push_back(DDictGetEntryByIndex(i)->Name);
        return v;
    };
    // The caller has to free the list returned by DDictGetSelected, but not the entries it points
    // to; those belong to the dictionary.
    const auto selected = [] {
        int n = 0;
        tDDictEntry **list = DDictGetSelected(&n);
        std::vector<std::string> v;
        for (int i = 0; i < n; i++) v.push_back(list[i]->Name);
        free(list);
        return v;
    };
    for (size_t i = 0; i < nm.size(); i++) {
        // Every third name is first asked for as a placeholder and then declared, so a walk also
        // has to cope with entries that began as placeholders. The declaration must give back the
        // same pointer and not a second entry.
        if (i % 3 == 0) {
            tDDictEntry *fake = DDictGetEntryOrFake(nm[i].c_str());
            ASSERT_TRUE(fake && DDictEntryIsFaked(fake)) << nm[i];
            ASSERT_EQ(DDefDouble(nullptr, nm[i].c_str(), "", &vars[i], 0), fake) << nm[i];
        } else {
            ASSERT_NE(DDefDouble(nullptr, nm[i].c_str(), "", &vars[i], 0), nullptr) << nm[i];
        }
        all.push_back(nm[i]);
        if (i % 97 == 0 || i + 1 == nm.size()) { // a walk now and then, between declarations
            std::vector<std::string> want = all;
            // std::string compares by unsigned bytes, as strcmp does, so this sort gives the
            // dictionary's order.
            std::sort(want.begin(), want.end());
            ASSERT_EQ(byIndex(), want) << "after " << i + 1;
            // DDictSelect counts only entries that were not selected before. Without the reset,
            // the second walk would get just the names added since the first.
            DDictSelectionReset();
            EXPECT_EQ(DDictSelect("M*"), int(want.size()) - 3);
            want.erase(want.end() - 3, want.end()); // the ZID quantities sort behind
            EXPECT_EQ(selected(), want) << "after " << i + 1;
        }
        ASSERT_EQ(DDictGetEntry(nm[i].c_str())->Var, &vars[i]);
    }
    EXPECT_EQ(DDictGetCount(), int(all.size()));
    DDictSelectionReset();
}

// What a model's cycle does with entries it resolved at start, and the cycle's check for
// non-finite values: nothing is allocated.
// Declarations while memory runs out, the stand-in allocator failing the n-th allocation for
// every n up to what they all take (a context's prefix, entries enough to grow the dictionary's
// arrays, a vector form, a placeholder made real): a declaration gives its entry, named in full
// and bound, or fails with one error naming the quantity ("DDictDefXXX("Sensor.Lanes.Front.q7",
// ...): Out of memory"), a prefix without memory is said once and fails every declaration
// through it; never a crash (an uncaught std::bad_alloc ended a sensor's declarations), never an
// entry without its name or under a name without its prefix, and the dictionary serves the next
// declarations.
TEST_F(DataDictLocal, DeclarationsWithoutMemoryFailNamingTheQuantity)
{
    if (!lockCountingWorks()) GTEST_SKIP() << "the sanitizer's allocator is in charge: no stand-in allocator";
    constexpr int nQ = 80;
    double q[nQ] = {}, pos[3] = {};
    int later = 0;
    auto quantity = [](int i) { return "q" + std::to_string(i); };
    auto full = [&](int i) { return "Sensor.Lanes.Front." + quantity(i); };
    auto lost = [](const std::string &name) { return "1: DDictDefXXX(\"" + name + "\", ...): Out of memory"; };
    long all = 0;
    // Each round repeats the same declarations and lets allocation n fail, counted from 0. The
    // loop has no fixed end: it stops after the first round that needs no more than n allocations
    // and so ran without a failure.
    for (long n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        // Every round starts from an empty dictionary. Entries left by the round before would only
        // be re-bound, and the allocations for new entries would go untested.
        DDictInit();
        // Made before counting starts, so the placeholder is there in every round and only its
        // change into a real entry can run out of memory.
        DDictGetEntryOrFake("Later.q");
        tDDefault *ctx = DDefaultCreate(nullptr);
        ASSERT_TRUE(ctx);
        std::string keys[nQ]; // made before counting: the test's own strings take no memory then
        for (int i = 0; i < nQ; i++) keys[i] = quantity(i);
        tDDictEntry *got[nQ] = {};
        lockCountBegin(nullptr);
        lockCountFailAllocAt(n);
        DDefPrefix(ctx, "Sensor.Lanes.%s.", "Front");
        for (int i = 0; i < nQ; i++) got[i] = DDefDouble(ctx, keys[i].c_str(), "m", &q[i], 0);
        const int vec = DDefDouble_3x1(nullptr, "Pos", "m", pos, 0);
        tDDictEntry *made = DDefInt(nullptr, "Later.q", "rpm", &later, 0);
        // Ends the counting before the checks, whose own strings and lists allocate too.
        const long allocs = lockCountEnd().Allocs;
        DDLines said = errors(), want;
        // A lost prefix is reported once, by DDefPrefix. The 80 declarations through that context
        // then all return null without a message of their own, while Pos and Later.q, declared
        // without a context, still work.
        const bool prefixLost = !said.empty() && said[0] == "1: DDefPrefix(\"Sensor.Lanes.Front.\"): Out of memory";
        if (prefixLost) want.push_back(said[0]);
        for (int i = 0; i < nQ; i++) {
            if (got[i] == nullptr) {
                if (!prefixLost) want.push_back(lost(full(i)));
                EXPECT_EQ(DDictGetEntry(full(i).c_str()), nullptr);
                // If the lost prefix were simply ignored, the quantity would turn up under its
                // bare name, such as "q0", and could clash with that of another part.
                EXPECT_EQ(DDictGetEntry(keys[i].c_str()), nullptr) << "nothing without its prefix";
                continue;
            }
            EXPECT_FALSE(prefixLost);
            EXPECT_STREQ(got[i]->Name, full(i).c_str());
            EXPECT_STREQ(got[i]->Unit, "m");
            EXPECT_EQ(got[i]->Var, &q[i]);
            EXPECT_EQ(DDictGetEntry(full(i).c_str()), got[i]);
        }
        // Rebuilds the expected result of the vector form from what is in the dictionary: a later
        // failure overwrites an earlier one, as in the function itself.
        int vecWant = 0; // the last component that failed: -1 .. -3
        for (int c = 0; c < 3; c++) {
            const std::string name = std::string("Pos.") + char('x' + c);
            if (tDDictEntry *e = DDictGetEntry(name.c_str()); e == nullptr) {
                want.push_back(lost(name));
                vecWant = -(c + 1);
            } else {
                EXPECT_EQ(e->Var, pos + c);
            }
        }
        EXPECT_EQ(vec, vecWant);
        if (made != nullptr) {
            EXPECT_STREQ(made->Unit, "rpm");
            EXPECT_EQ(made->Var, &later);
        } else {
            want.push_back(lost("Later.q"));
            EXPECT_TRUE(DDictEntryIsFaked(DDictGetEntry("Later.q"))) << "the placeholder stays";
        }
        // Messages are compared in order, so the expected ones are collected in the order of the
        // calls: prefix, the q entries, the Pos components, Later.q.
        EXPECT_EQ(said, want);
        EXPECT_LE(said.size(), 1u) << "one allocation failed, said once";
        if (n < allocs) {
            EXPECT_FALSE(said.empty()) << "no allocation fails without a word";
        }
        // with memory again, every declaration gives its entry
        DDefPrefix(ctx, "Sensor.Lanes.%s.", "Front");
        for (int i = 0; i < nQ; i++) ASSERT_TRUE(DDefDouble(ctx, keys[i].c_str(), "m", &q[i], 0));
        EXPECT_EQ(DDefDouble_3x1(nullptr, "Pos", "m", pos, 0), 0);
        EXPECT_TRUE(DDefInt(nullptr, "Later.q", "rpm", &later, 0));
        // Three ZID quantities, the 80 q entries, three Pos components and Later.q: 87. A
        // half-made entry left by the failure would make it more.
        EXPECT_EQ(DDictGetCount(), 3 + nQ + 3 + 1);
        DDefaultDelete(ctx);
        all = allocs;
        if (n >= allocs) break; // no allocation failed: every one was tried
    }
    // Guards the loop itself: if the allocator had counted nothing, it would have ended in the
    // first round with no failure tried.
    EXPECT_GT(all, nQ);
}

TEST_F(DataDictLocal, PerCyclePathsAllocateNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "another operator new replacement is in use";
    alignas(8) unsigned char vars[DDict_nTypes][8] = {};
    std::vector<tDDictEntry *> entries;
    for (int t = 0; t < DDict_nTypes; t++)
        entries.push_back(DDictAddEntry(nullptr, ("Q" + std::to_string(t)).c_str(), "", t, vars[t],
                                        DDictPlace_DM, 0, 0, 0));
    double nan = std::nan("");
    DDefDouble(nullptr, "Bad", "", &nan, 0);
    // The entry with NaN is reported and marked here, outside the counted part. In the loop
    // DDictValidate then passes over it silently; a report would go through the log hook, which
    // stores strings and so allocates.
    DDictValidate(0, 0); // reports and marks it once
    infos();
    TestCountAllocs = true;
    double sum = 0;
    for (int cycle = 0; cycle < 1000; cycle++) {
        for (tDDictEntry *e : entries) {
            // Small types get values out of their range as well: in the last cycle 499.5 is
            // stored, which a Char keeps as 499 - 512 = -13. Wrapping must not allocate either.
            e->SetFunc(cycle * 0.5, e->Var);
            sum += e->GetFunc(e->Var);
        }
        DDictValidate(0, cycle * 0.001);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs.load(), 0);
    // Shows that the handlers really stored and read values, so that zero allocations are not the
    // result of a loop that did nothing.
    EXPECT_GT(sum, 0);
}

} // namespace
