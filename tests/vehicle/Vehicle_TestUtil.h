// Shared fixture of the vehicle tests and the application's vehicle-hook tests: a fresh
// dictionary, a car without trailers, the vehicle record set up and an empty data set in inf;
// errors and warnings caught in Reports. Everything is put back in TearDown.
#pragma once

#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"

#include "tests/common/Reports_TestUtil.h"

class VehicleFixture : public ReportsFixture {
  protected:
    void SetUp() override
    {
        catchReports();
        DDictInit();
        SimCore.VhclClass = VhclClass_Car;
        SimCore.TrailerCount = 0;
        Vehicle = tVehicle{};
        VehicleStruct_Init();
        inf = InfoNew();
    }

    void TearDown() override
    {
        VehicleStruct_Delete();
        SimCore.VhclInf = nullptr;
        InfoDelete(inf);
        DDictUninit();
        releaseReports();
        SimCore.VhclClass = 0;
        Vehicle = tVehicle{};
    }

    tInfo *inf = nullptr;
};

