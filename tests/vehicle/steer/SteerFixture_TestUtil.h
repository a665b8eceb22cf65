// Fixture of the steering tests beside the framework's own: a fresh registry with the built-in
// kinds, parameter sets read from text, the car in its simulation phase, the test rig's flags
// of its own, and every global the steering touches put back afterwards.
#pragma once

#include "vehicle/steer/Steering.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/steer/Steering_Internal.h"

#include "tests/common/InfoTexts_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"

#include <string>
#include <vector>

class SteerFixture : public ReportsFixture, protected InfoTexts {
  protected:
    void SetUp() override
    {
        catchReports();
        countErrors();
        savedDrivMan = DrivMan;
        savedVC = VehicleControl;
        savedPhase = Car.SimPhase;
        savedModelCheck = AppStartInfo.ModelCheck;
        savedAxles = Vehicle_nAxle;
        savedVhcl = Steering_Vhcl;
        Steering_Vhcl = tSteeringVhcl{};
        savedRig = Vhcl_MCRig;
        Vhcl_MCRig = rig;
        AppStartInfo.ModelCheck = 0;
        Vehicle_nAxle = 0;
        CarModel_Clear();
        Car.SimPhase = CarPhase_Sim;
        DDictInit();
        Model_Init();
        ASSERT_EQ(Steering_Register_Dummy(), 0);
        ASSERT_EQ(Steering_Register_GenAngle(), 0);
        ASSERT_EQ(Steering_Register_GenTorque(), 0);
        ASSERT_EQ(Steering_Register_TruckSteer(), 0);
        InfoParam_Init();
        Steering_Init();
    }
    void TearDown() override
    {
        Steering_Cleanup();
        InfoParam_Cleanup();
        deleteInfos();
        Model_Cleanup();
        DDictUninit();
        CarModel_Clear();
        DrivMan = savedDrivMan;
        VehicleControl = savedVC;
        Car.SimPhase = savedPhase;
        AppStartInfo.ModelCheck = savedModelCheck;
        Vehicle_nAxle = savedAxles;
        Steering_Vhcl = savedVhcl;
        Vhcl_MCRig = savedRig;
        EXPECT_EQ(Reports, std::vector<std::string>{}) << "unexpected reports";
        releaseReports();
    }


    static void steerByAngle(double ang, double vel, double acc)
    {
        DrivMan.SteerBy = SteerBy_Angle;
        VehicleControl.Steering.Ang = ang;
        VehicleControl.Steering.AngVel = vel;
        VehicleControl.Steering.AngAcc = acc;
    }
    static void steerByTorque(double trq)
    {
        DrivMan.SteerBy = SteerBy_Torque;
        VehicleControl.Steering.Trq = trq;
    }

    static std::vector<std::string> takeReports()
    {
        std::vector<std::string> r;
        r.swap(Reports);
        return r;
    }

    tDrivMan savedDrivMan{};
    tVehicleControl savedVC{};
    unsigned savedPhase = 0;
    unsigned char savedModelCheck = 0;
    int savedAxles = 0;
    tSteeringVhcl savedVhcl{};
    // The suspension test rig's flags as the kinds read them (VhclMCRig_*): none set.
    int rig[4] = {0, 0, 0, 0};
    const int *savedRig = nullptr;
};
