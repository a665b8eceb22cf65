// The application's vehicle hooks: the result codes of their dispatch to the vehicle parts for a
// vehicle without models, and the user project's brake hook in the step. The hooks are built
// into this test with a double of the user project's brake hook in place of the project's own.
#include "app/Vhcl.h"
#include "app/App_Internal.h"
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

#include <algorithm>
#include <string>
#include <utility>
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

// Every unit that a full build creates is deleted once by the next full build and by the end of
// the vehicle, and only then; the units left out of a run without trailers are neither.
TEST_F(VhclFixture, EveryUnitBuiltIsDeletedAgain)
{
    static std::vector<std::pair<std::string, int>> seen; // (unit, phase) in order
    vhcl_UnitStepSeen = [](const tVhclUnit *u, int phase) { seen.emplace_back(u->Name, phase); };
    const TestTireProject tires;
    setTestVehicle(inf, SimCore.VhclClass);
    SimCore.VhclInf = inf;
    SimCore.VhclReload = 1;
    SimCore.TrailerCount = 0;
    Vehicle.Source = Vehicle_DetermineSource(inf);

    std::vector<std::string> built, deletable;
    for (int i = 0; i < vhcl_nUnits; i++) {
        const tVhclUnit &u = vhcl_Units[i];
        if (u.New != nullptr && u.Present == nullptr) built.push_back(u.Name);
        if (u.Delete != nullptr) deletable.push_back(u.Name);
    }
    ASSERT_FALSE(built.empty());
    std::sort(built.begin(), built.end());
    std::sort(deletable.begin(), deletable.end());

    auto names = [](int phase) {
        std::vector<std::string> v;
        for (const auto &[name, ph] : seen)
            if (ph == phase) v.push_back(name);
        std::sort(v.begin(), v.end());
        return v;
    };
    ASSERT_EQ(Vhcl_New(), 0);
    EXPECT_EQ(names(AppPhase_New), built);
    EXPECT_EQ(names(AppPhase_Delete), deletable); // what a build before it may have left

    for (int round = 0; round < 2; round++) {
        seen.clear();
        if (round == 0) {
            ASSERT_EQ(Vhcl_New(), 0); // a second full build deletes the first one's units
        } else {
            Vhcl_Delete(0); // the end of the vehicle
        }
        std::vector<std::string> deleted = names(AppPhase_Delete);
        EXPECT_EQ(deleted, deletable) << "round " << round;
        for (const std::string &b : built)
            EXPECT_EQ(std::count(deleted.begin(), deleted.end(), b), 1) << b;
        // Nothing is built before the old build is gone.
        bool deleting = true;
        for (const auto &[name, ph] : seen) {
            if (ph == AppPhase_New) deleting = false;
            if (ph == AppPhase_Delete) {
                EXPECT_TRUE(deleting) << name << " deleted after a build";
            }
        }
    }
    vhcl_UnitStepSeen = nullptr;
    seen.clear();
}

} // namespace
