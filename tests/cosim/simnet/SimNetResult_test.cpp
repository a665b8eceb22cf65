// Result names of a distributed run and the keys each result's info file gets about the others.

#include "cosim/simnet/SimNetResult.h"
#include "core/rt/InfoUtils.h"
#include "cosim/simnet/SimNet_Internal.h"
#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(SimNetResultTest, TheCommonPathFillsHostResultAndStartTimeOnly)
{
    const struct {
        const char *templ, *host, *result, *want;
    } cases[] = {
        // The other letters stay for each application's own expansion.
        {"%o/%r/%D/%t/%f_%T%?_s", "pc1", "Dir/Pair", "%o/pc1/%D/%t/Pair_090507%?_s"},
        {"%r-%r/%f%f", "h", "Pair", "h-h/PairPair"},
        {"plain", "h", "Pair", "plain"},
        {"%T%", "h", "Pair", "090507%"},
    };
    for (const auto &c : cases) {
        char out[512];
        ASSERT_EQ(SimNetResult_CommonPath(c.templ, c.host, c.result, 9, 5, 7, out, sizeof out), 0) << c.templ;
        EXPECT_STREQ(out, c.want) << c.templ;
    }
    // A path that does not fit the start data is refused, not cut.
    char small[16] = "x";
    EXPECT_EQ(SimNetResult_CommonPath("%o/%r/%f", "a-longer-host", "Pair", 0, 0, 0, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    char exact[17];
    EXPECT_EQ(SimNetResult_CommonPath("0123456789abcd%T", "", "", 1, 2, 3, exact, 15), -1);
    EXPECT_EQ(SimNetResult_CommonPath("0123456789%T", "", "", 1, 2, 3, exact, 17), 0);
    EXPECT_STREQ(exact, "0123456789010203");
}

TEST(SimNetResultTest, TheResultNameIsTheRunsDirectoryWithTheDistributedName)
{
    const struct {
        const char *testRun, *name, *want;
    } cases[] = {
        {"./Pairs/SimNetPair_Car60", "SimNetPair", "Pairs/SimNetPair"},
        {"SimNetPair_Car60", "SimNetPair", "SimNetPair"},
        {"Pairs/Run", nullptr, "Pairs/Run"}, // no distributed name: the run's own
        {"Run", "", "Run"},
    };
    for (const auto &c : cases) {
        char out[256];
        SimNetResult_Name(c.testRun, c.name, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.testRun;
    }
}

class SimNetResultInfoTest : public ::testing::Test {
  protected:
    tSimNetRec *r = nullptr;
    tInfo *inf = nullptr;
    void SetUp() override
    {
        r = new tSimNetRec{};
        inf = InfoNew();
        r->nEgoVhcls = 3;
        r->AppID = 1;
        snprintf(r->App[0].Role, sizeof r->App[0].Role, "Car");
        snprintf(r->App[1].Role, sizeof r->App[1].Role, "Truck");
        snprintf(r->App[2].Role, sizeof r->App[2].Role, "Bike");
    }
    void TearDown() override
    {
        InfoDelete(inf);
        delete r;
    }
    std::string get(const char *key) { return iGetStrOpt(inf, key, "(none)"); }
};

TEST_F(SimNetResultInfoTest, TheOwnResultRelativeToTheProjectAndAllRoles)
{
    SimNetResult_WriteInfo(r, "/p/proj/SimOutput/pc1/20270102/Pair/Pair_101010_Truck.erg", "/p/proj", inf);
    EXPECT_EQ(get("SimNet.Result.AppID"), "01");
    EXPECT_EQ(get("SimNet.Result.Role"), "Truck");
    EXPECT_EQ(get("SimNet.Result.Truck.FPath"), "./SimOutput/pc1/20270102/Pair/Pair_101010_Truck.erg");
    EXPECT_EQ(get("SimNet.Result.Roles"), "Car Truck Bike");
    // Without DStoreSlaves the others' results are not known.
    EXPECT_EQ(get("SimNet.Result.Car.FPath"), "(none)");
    EXPECT_EQ(get("SimNet.Result.Bike.FPath"), "(none)");
}

TEST_F(SimNetResultInfoTest, WithDStoreSlavesTheOthersResultsLieBesideTheOwn)
{
    r->SimParams.DStoreSlaves = 1;
    // An application without a role stores nothing and is not named.
    r->App[2].Role[0] = '\0';
    // The own role's text also stands earlier in the path ("Truck" in the test run's name): only
    // the role that ends the name is the own one.
    SimNetResult_WriteInfo(r, "/p/proj/SimOutput/pc1/Truck/TruckPair_101010_Truck.erg", "/p/proj", inf);
    EXPECT_EQ(get("SimNet.Result.Truck.FPath"), "./SimOutput/pc1/Truck/TruckPair_101010_Truck.erg");
    EXPECT_EQ(get("SimNet.Result.Car.FPath"), "./SimOutput/pc1/Truck/TruckPair_101010_Car.erg");
    EXPECT_EQ(get("SimNet.Result.Roles"), "Car Truck");
    EXPECT_EQ(get("SimNet.Result.Bike.FPath"), "(none)");
    EXPECT_EQ(get("SimNet.Result..FPath"), "(none)");
}

TEST_F(SimNetResultInfoTest, AResultOutsideTheProjectKeepsItsPath)
{
    r->SimParams.DStoreSlaves = 1;
    SimNetResult_WriteInfo(r, "/elsewhere/R_Truck.mf4", "/p/proj", inf);
    EXPECT_EQ(get("SimNet.Result.Truck.FPath"), "/elsewhere/R_Truck.mf4");
    EXPECT_EQ(get("SimNet.Result.Car.FPath"), "/elsewhere/R_Car.mf4");
    // A project directory that is only the beginning of another directory's name.
    InfoDelete(inf);
    inf = InfoNew();
    SimNetResult_WriteInfo(r, "/p/projX/R_Truck.erg", "/p/proj", inf);
    EXPECT_EQ(get("SimNet.Result.Truck.FPath"), "/p/projX/R_Truck.erg");
}

} // namespace
