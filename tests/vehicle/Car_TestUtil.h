// The car set up as the vehicle hooks do it for the car's tests: its kinds registered, the
// vehicle configuration, an empty test run in tr, no route; errors counted as the log counts
// them, so that a build sees its own. Car_New is the test's; everything is given back in
// TearDown.
#pragma once

#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "vehicle/Car.h"
#include "vehicle/Vehicle.h"

#include "tests/common/TestVehicle_TestUtil.h"
#include "tests/vehicle/Vehicle_TestUtil.h"

class CarBuildFixture : public VehicleFixture {
  protected:
    void SetUp() override
    {
        VehicleFixture::SetUp();
        countErrors();
        SavedRoute = Env.StartRouteObjId;
        SavedRoad = Env.Road;
        SavedTestRun = SimCore.TestRunInf;
        SavedSimParam = SimCore.SimParam;
        Env.StartRouteObjId = -1;
        Env.Road = nullptr;
        tr = InfoNew();
        SimCore.TestRunInf = tr;
        SimCore.SimParam = nullptr;
        Model_Init();
        registerTestVehicleKinds();
        Vehicle_InitVhclCfg(VhclClass_Car);
        Car_Init();
    }

    void TearDown() override
    {
        Car_Delete();
        Car_Cleanup();
        p_DM_RouteChangeObserver_Delete();
        Model_Cleanup();
        SimCore.TestRunInf = SavedTestRun;
        SimCore.SimParam = SavedSimParam;
        InfoDelete(tr);
        Env.StartRouteObjId = SavedRoute;
        Env.Road = SavedRoad;
        VehicleFixture::TearDown();
    }

    tInfo *tr = nullptr;
    int SavedRoute = 0;
    tRoadInst *SavedRoad = nullptr;
    tInfo *SavedTestRun = nullptr, *SavedSimParam = nullptr;
};
