// Tests of the quantity dictionary's hand-over to the ZID server: declaration contexts and their
// prefixes, re-pointing, the explicit-data mode around a dictionary change, publication and
// removal, and the error when the server refuses.
#include "DataDict.h"
#include "Log.h"
#include "Zids.h"
#include "Zids_Internal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A server without broker and a log in a temporary directory.
class DataDictTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        LogCleanup();
        char tmpl[] = "/tmp/vtx_ddict_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir / "test.log";
        ASSERT_EQ(LogInitSingleThread(path.c_str()), 0);
        ZidsSetOption(ZidsOpt_BrokerUseAsIs, 1, 0);
        ASSERT_EQ(ZidsInit(32, 0, -1, 1000), 0);
        DDictInit();
    }
    void TearDown() override
    {
        DDictCleanup();
        ZidsExit();
        ZidsSetOption(ZidsOpt_BrokerUseAsIs, 0, 0);
        LogCleanup();
        fs::remove_all(dir);
    }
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
    const int base = DDictCount(); // the dictionary's own "ZID." quantities
    tDDefault *ctx = DDefaultCreate("Car.%s.", "FL");
    double vx = 1, zero = 0;
    unsigned n = 3;
    tDDictEntry *e = DDefDouble4(ctx, "vx", "m/s", &vx, 0);
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->Name, "Car.FL.vx");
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
    EXPECT_EQ(ZidsQuantLookup("Car.FL.vx")->Address, &zero);
}

TEST_F(DataDictTest, DataIsHeldBackDuringAChangeUnlessSendingIsDisabled)
{
    double a = 0;
    ASSERT_EQ(DDictReady(), 0); // ends the declarations of DDictInit
    EXPECT_EQ(ZidsCfg.ModeExplicitData, 0);
    DDictAddEntry("A", "", DDict_Double, &a, 0);
    EXPECT_EQ(ZidsCfg.ModeExplicitData, 1); // no Data while the dictionary changes
    ASSERT_EQ(DDictReady(), 0);
    EXPECT_EQ(ZidsCfg.ModeExplicitData, 0);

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
    ASSERT_EQ(DDictReady(), 0);
    EXPECT_FALSE(ZidsQuantLookup("A"));
    EXPECT_TRUE(ZidsQuantLookup("B"));
    EXPECT_EQ(DDictNPublished(), base + 1);
}

TEST_F(DataDictTest, ReadyReportsARefusingServer)
{
    ZidsExit();
    EXPECT_EQ(DDictReady(), -2);
    LogFlush();
    EXPECT_NE(logged().find("ZidsReady() failed: server down (-13)"), std::string::npos)
        << logged();
    ZidsSetOption(ZidsOpt_BrokerUseAsIs, 1, 0);
    ASSERT_EQ(ZidsInit(32, 0, -1, 1000), 0); // for TearDown
}

} // namespace
