// The application's vehicle hooks: the result codes of their dispatch to the vehicle parts for a
// vehicle without models, and the user project's brake hook in the step. The hooks are built
// into this test with a double of the user project's brake hook in place of the project's own.
#include "app/Vhcl.h"
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Car.h"
#include "vehicle/Tire.h"
#include "vehicle/TrBrake.h"
#include "vehicle/Vehicle.h"

#include "tests/common/TestVehicle_TestUtil.h"
#include "tests/vehicle/Vehicle_TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The user project's brake hook as a test double: counts its calls and returns BrakeHookRv.
static int BrakeHookCalls, BrakeHookRv;
int User_Brake_Calc(double)
{
    BrakeHookCalls++;
    return BrakeHookRv;
}

namespace {

// The vehicle's fixture with the hooks set up and taken down around each test.
class VhclFixture : public VehicleFixture {
  protected:
    void SetUp() override
    {
        VehicleFixture::SetUp();
        BrakeHookCalls = BrakeHookRv = 0;
        SavedRouteObjId = Env.StartRouteObjId;
        Env.StartRouteObjId = -1; // no route, as the environment has it without a road
        Model_Init();
        registerTestVehicleKinds();
        Vhcl_Init();
    }

    void TearDown() override
    {
        Vhcl_Delete(0);
        Vhcl_Cleanup();
        Model_Cleanup();
        Env.StartRouteObjId = SavedRouteObjId;
        BrakeHookCalls = BrakeHookRv = 0; // the double serves the other tests of the executable
        VehicleFixture::TearDown();
    }

    int SavedRouteObjId = 0;
};

TEST_F(VhclFixture, BuildDispatchesByKind)
{
    const TestTireProject tires;
    setTestVehicle(inf, SimCore.VhclClass);
    SimCore.VhclInf = inf;
    SimCore.VhclReload = 1;

    Vehicle.Source = Vehicle_DetermineSource(inf);
    EXPECT_EQ(Vhcl_New(), 0);
    EXPECT_EQ(Vehicle.ModelKind, VhclKind_Car);
    EXPECT_EQ(BrakeDisabled, 0); // the default data set names the brake kind "Dummy"
    EXPECT_EQ(Vhcl_StaticCond_Calc(), 0);

    SimCore.VhclReload = 0; // kept vehicle: only re-initialised
    EXPECT_EQ(Vhcl_New(), 0);
    EXPECT_TRUE(Reports.empty()) << Reports[0];

    Vehicle.Source = VhclKind_None; // a file that is no vehicle data set of this program
    SimCore.VhclReload = 1;
    EXPECT_EQ(Vhcl_New(), -2);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].rfind("1: Vehicle dataset: Unsupported vehicle kind '", 0), 0u)
        << Reports[0];
}

TEST_F(VhclFixture, KeptCarWhoseRunCannotBePreparedFailsWithoutTrailers)
{
    const TestTireProject tires;
    setTestVehicle(inf, SimCore.VhclClass);
    SimCore.VhclInf = inf;
    SimCore.VhclReload = 1;
    Vehicle.Source = Vehicle_DetermineSource(inf);
    ASSERT_EQ(Vhcl_New(), 0);

    Env.StartRouteObjId = 99; // a route the (absent) road does not have
    SimCore.VhclReload = 0;
    EXPECT_EQ(Vhcl_New(), -2);
    ASSERT_FALSE(Reports.empty());
    EXPECT_EQ(Reports[0], "1: SlotCar: failed to select route 99");
}

TEST_F(VhclFixture, StepRunsEveryPartAndReportsTheUserBrakeHook)
{
    Vehicle.ModelKind = VhclKind_Car;
    EXPECT_EQ(Vhcl_Calc(0.001), 0);
    EXPECT_EQ(BrakeHookCalls, 1);
    BrakeHookRv = -1;
    EXPECT_EQ(Vhcl_Calc(0.001), -6);
    EXPECT_EQ(BrakeHookCalls, 2);
    // The trailer brake list always has its first entry, with unset drive-source targets.
    ASSERT_NE(TrBrake_List[0], nullptr);
    EXPECT_EQ(TrBrake_List[0]->Trq_DriveSrc_trg[0], -99999.0);
    EXPECT_EQ(TrBrake_List[1], nullptr);
}

} // namespace
