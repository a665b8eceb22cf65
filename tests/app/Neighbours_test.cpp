// Neighbour services across test runs, driven by the program's own pieces: the models' start-up,
// then several test runs through the models' part of the application's start, its simulation
// step through the states of a run and the models' part of its end, then the models' shut-down.
// Without any model configured this must report nothing, leave the public records as the first
// run found them, keep the dictionary stable and allocate nothing per cycle; and the maneuver
// layer must let each run reach its idle end.
#include "app/App.h"
#include "app/Main.h"
#include "app/User.h"
#include "app/Vhcl.h"
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/sim/SimCore_Main.h"
#include "core/sim/SimCore_TestRun.h"
#include "cosim/adtf/ADASRP.h"
#include "cosim/adtf/ADTF.h"
#include "cosim/ccp/VK_CCP.h"
#include "cosim/fmi/Plugins.h"
#include "cosim/simnet/SimNet.h"
#include "cosim/xcp/VK_XCP.h"
#include "driver/env/Env.h"
#include "driver/env/ExtInp.h"
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/VehicleControl.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/CameraRSI.h"
#include "sensors/CameraSensor.h"
#include "sensors/CollisionSensor.h"
#include "sensors/FSpaceSensor.h"
#include "sensors/GNavSensor.h"
#include "sensors/GroundTruthSensor.h"
#include "sensors/InertialSensor.h"
#include "sensors/LidarRSI.h"
#include "sensors/LineSensor.h"
#include "sensors/ObjectSensor.h"
#include "sensors/PylonDetect.h"
#include "sensors/RadarRSI.h"
#include "sensors/RadarSensor.h"
#include "sensors/RoadSensor.h"
#include "sensors/SAngleSensor.h"
#include "sensors/SensorAssembly.h"
#include "sensors/Surrounding.h"
#include "sensors/TSignSensor.h"
#include "sensors/USonicRSI.h"
#include "traffic/ObjByLane.h"
#include "traffic/Traffic.h"
#include "traffic/TrfLight.h"
#include "vehicle/Vehicle.h"
#include "vehicle/brake/Brake.h"

#include "tests/app/StartCycles_TestUtil.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"
#include "tests/common/TestRun_TestUtil.h"
#include "tests/common/TestVehicle_TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class Neighbours : public ReportsFixture {};

// Start-up and shut-down of the models as the program runs them, with the calibration masters
// and plug-ins beside them (the other modules of the program are not part of this test).
void startUp()
{
    Main_InitModels();
    VK_XCP_Init();
    VK_CCP_Init();
    Plugins_Init();
    Vhcl_Register();
    Main_DeclModelQuants();
}

void shutDown()
{
    VK_XCP_End();
    VK_CCP_End();
    ADTF_End();
    Main_DeleteModels();
    Plugins_Cleanup();
    VK_XCP_Cleanup();
    VK_CCP_Cleanup();
    ADTF_Cleanup();
    Main_CleanupModels();
    SensorAssembly_Cleanup();
}

// The models' part of the application's test-run start and end.
void endRun()
{
    VK_XCP_TestRun_End();
    User_TestRun_End();
    App_TestRun_DeleteModels();
}

// The fields of the public records that a run may change, as one comparable text.
std::string records()
{
    char buf[512];
    snprintf(buf, sizeof buf,
             "Env road=%p route=%d T=%g rho=%g | DM ManNo=%d long=%d/%d lat=%d/%d route=%d "
             "key=%u op=%d/%u | VC brake=%g gas=%g key=%d | Brake pedal=%g T=%g trg=%g | "
             "Vhcl kind=%d dist=%g v=%g",
             (void *)Env.Road, Env.StartRouteObjId, Env.Temperature, Env.AirDensity, DrivMan.ManNo,
             DrivMan.Long.ManIdx, DrivMan.Long.StepIdx, DrivMan.Lat.ManIdx, DrivMan.Lat.StepIdx,
             DrivMan.Route.ObjId, DrivMan.Key, DrivMan.OperatorActive, DrivMan.OperationState_trg,
             VehicleControl.Brake, VehicleControl.Gas, VehicleControl.Key, Brake.Pedal, Brake.T_env,
             Brake.Trq_DriveSrc_trg[5], Vehicle.ModelKind, Vehicle.Distance, Vehicle.v);
    return buf;
}

TEST_F(Neighbours, RepeatedRunsReportNothingAndLeaveNoState)
{
    catchReports();
    const int savedSkipAliases = _SkipQuantAliases;
    _SkipQuantAliases = 1; // no half-second pause per start for aliases nobody declares
    DDictInit();
    SimCore.TrailerCount = 0;
    Vehicle = tVehicle{};
    Vehicle.Source = VhclKind_Car; // the kind of the next build, as the core presets it
    tInfo *vhclInf = InfoNew();
    Vhcl_Register(); // sets the vehicle class the default data set depends on
    Vhcl_Param_SetDummy(vhclInf);
    const TestTireProject tires; // the tires the default data set leaves out
    EXPECT_FALSE(tires.Dir.empty());
    for (int i = 0; i < 4; i++)
        InfoSetStr(vhclInf, ("Tire." + std::to_string(i)).c_str(), TestTireName);
    SimCore.VhclInf = vhclInf;
    tInfo *testRun = InfoNew();
    TestRun_SetOneManeuver(testRun);
    TestRun_SetFlatRoad(testRun);
    tInfo *savedTestRun = SimCore.TestRunInf;
    SimCore.TestRunInf = testRun;

    startUp();
    const int nQuants = DDictGetCount();
    int nQuantsBuilt = nQuants;
    EXPECT_NE(DDictGetEntry("DM.Long.StepIdx"), nullptr);
    EXPECT_NE(DDictGetEntry("VC.Brake"), nullptr);
    EXPECT_NE(DDictGetEntry("Vhcl.Distance"), nullptr);

    const double dt = 0.001;
    const bool counting = testAllocCountingWorks();
    std::string afterRun;
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE("run " + std::to_string(run));
        SimCore.VhclReload = run == 0; // later runs keep the vehicle
        SimCore.State = SCState_StartWait;
        ASSERT_EQ(App_TestRun_CreateModels(), 0);
        EXPECT_EQ(DrivMan.Long.ManIdx, DrivMan_IdxBeforeRun);
        EXPECT_EQ(DrivMan.ManNo, DrivMan_ManNoBeforeRun);
        EXPECT_EQ(Env.Temperature, 293.15); // the default air, in kelvin during a run

        EXPECT_TRUE(runStartCycles([](double step) { return App_TestRun_Calc(step) == 0; }, dt));
        EXPECT_EQ(DrivMan.Long.ManIdx, DrivMan_IdxNone); // no maneuver active from here on

        SimCore.State = SCState_Simulate;
        TestAllocs = 0;
        TestCountAllocs = true;
        int rv = 0;
        for (int i = 0; i < 1000 && rv == 0; i++) rv = App_TestRun_Calc(dt);
        TestCountAllocs = false;
        EXPECT_EQ(rv, 0) << "the run went on by itself";
        if (counting) {
            EXPECT_EQ(TestAllocs, 0) << "the cycle allocated";
        }

        // The vehicle operator brings the vehicle to the idle state (power off, the key out).
        SimCore.State = SCState_EndIdleGet;
        rv = 0;
        int n = 0;
        while (rv == 0 && n < 20000) rv = App_TestRun_Calc(dt), n++;
        EXPECT_EQ(rv, 3) << "the vehicle must come to idle";
        SimCore.State = SCState_EndIdleSet;
        EXPECT_EQ(App_TestRun_Calc(dt), 0);

        SimCore.State = SCState_EndWait;
        endRun();
        if (run == 0) afterRun = records();
        EXPECT_EQ(records(), afterRun);
        EXPECT_EQ(Env.Road, nullptr);
        // The first build declares what only a built car has (its power-flow terms); from then
        // on every run leaves the dictionary as it found it.
        if (run == 0) nQuantsBuilt = DDictGetCount();
        EXPECT_GE(nQuantsBuilt, nQuants);
        EXPECT_EQ(DDictGetCount(), nQuantsBuilt);
    }
    SimCore.State = SCState_Idle;
    EXPECT_EQ(App_TestRun_Calc(dt), 0) << "an idle program steps the models too";

    shutDown();
    // No ZID server runs here: the dictionary's report that it could not hand itself over to
    // one belongs to the core, not to the neighbours.
    std::erase_if(Reports, [](const std::string &r) {
        return r.find("ZidsReady() failed") != std::string::npos;
    });
    EXPECT_TRUE(Reports.empty()) << Reports.front();

    SimCore.VhclInf = nullptr;
    SimCore.TestRunInf = savedTestRun;
    InfoDelete(testRun);
    SimCore.State = 0;
    SimCore.VhclClass = 0;
    InfoDelete(vhclInf);
    DDictUninit();
    releaseReports();
    _SkipQuantAliases = savedSkipAliases;
    Vehicle = tVehicle{};
}

} // namespace
