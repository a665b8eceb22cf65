// What the program hands the core and the numerics of the models: every entry of their hook
// tables is filled (an entry left empty would silently answer as if the model were missing),
// and the entries whose answer the program composes from the models' records work on those
// records: the ignition of the vehicle control and the global coordinates of the environment's
// road.
#include "app/Main.h"

#include "core/num/MathUtils.h"
#include "core/rt/Model.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_Zid.h"
#include "driver/env/Env.h"
#include "driver/maneuver/DrivMan.h"
#include "road/Road.h"

#include "tests/common/Reports_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The hook tables hold pointers only (functions and texts); a word of zeros is an empty entry.
template <typename Table>
int emptyEntries(const Table &t)
{
    static_assert(sizeof(Table) % sizeof(void *) == 0, "a table holds pointers only");
    const void *const zero = nullptr;
    int n = 0;
    for (size_t off = 0; off < sizeof(Table); off += sizeof(void *))
        if (memcmp(reinterpret_cast<const char *>(&t) + off, &zero, sizeof zero) == 0) n++;
    return n;
}

class MainInstall : public ReportsFixture {
  protected:
    void SetUp() override
    {
        savedApp = SimCore_App, savedCoSim = SimCore_CoSim, savedDriver = SimCore_Driver;
        savedRoad = SimCore_Road, savedFMU = Model_FMU, savedGCS = GCS_Road;
        savedDM = DrivMan;
        savedEnvRoad = Env.Road;
        Main_InstallApplication();
        catchReports();
    }
    void TearDown() override
    {
        releaseReports();
        SimCore_App = savedApp, SimCore_CoSim = savedCoSim, SimCore_Driver = savedDriver;
        SimCore_Road = savedRoad, Model_FMU = savedFMU, GCS_Road = savedGCS;
        DrivMan = savedDM;
        Env.Road = savedEnvRoad;
    }

    static int kl15(const char *msg)
    {
        std::string m(msg); // an exact-size copy without the NUL
        return SimCore_ZidMsg_Eval(2, m.data(), int(m.size()), 7);
    }

    tSimCoreApp savedApp;
    tSimCoreCoSim savedCoSim;
    tSimCoreDriver savedDriver;
    tSimCoreRoad savedRoad;
    tModelFMU savedFMU;
    tGCSRoad savedGCS;
    tDrivMan savedDM;
    tRoadInst *savedEnvRoad;
};

TEST_F(MainInstall, EveryHookOfTheModelsIsFilled)
{
    EXPECT_EQ(emptyEntries(SimCore_CoSim), 0);
    EXPECT_EQ(emptyEntries(SimCore_Driver), 0);
    EXPECT_EQ(emptyEntries(SimCore_Road), 0);
    EXPECT_EQ(emptyEntries(Model_FMU), 0);
    EXPECT_EQ(emptyEntries(GCS_Road), 0);
    EXPECT_STREQ(SimCore_Road.RoadLibVersion, RoadLibVersion);
}

// "Kl15" switches the ignition the vehicle control sets: the key without a vehicle operator,
// the operator's target state with one; without a byte it toggles the present state.
TEST_F(MainInstall, IgnitionCommandReachesKeyOrOperator)
{
    DrivMan.OperatorActive = 0;
    DrivMan.Key = 1;
    const struct {
        const char *msg;
        unsigned key;
    } keySteps[] = {{"Kl15", 3}, {"Kl15", 1}, {"Kl151", 3}, {"Kl150", 1}};
    for (const auto &s : keySteps) {
        EXPECT_EQ(kl15(s.msg), 0);
        EXPECT_EQ(DrivMan.Key, s.key) << s.msg;
    }

    DrivMan.OperatorActive = 1;
    DrivMan.OperationState_trg = 1;
    EXPECT_EQ(kl15("Kl15"), 0);
    EXPECT_EQ(DrivMan.OperationState_trg, 3u);
    EXPECT_EQ(DrivMan.Key, 1u) << "the key stays while the operator acts";
    EXPECT_EQ(kl15("Kl15"), 0);
    EXPECT_EQ(DrivMan.OperationState_trg, 1u);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

// Global coordinates go through the road of the environment: none loaded, or one without
// global coordinate settings.
TEST_F(MainInstall, GlobalCoordinatesUseTheRoadOfTheEnvironment)
{
    const double gcs[3] = {0.2, 0.8, 5};
    double pos[3] = {1, 2, 3};
    Env.Road = nullptr;
    EXPECT_EQ(GCS_ConvGCStoFr0(gcs, pos), GCS_ERR_NO_ROAD);
    tRoadInst road{};
    Env.Road = &road;
    EXPECT_EQ(GCS_ConvGCStoFr0(gcs, pos), ROAD_ERR_NO_GCS);
    EXPECT_EQ(pos[0], 1) << "nothing written";
}

} // namespace
