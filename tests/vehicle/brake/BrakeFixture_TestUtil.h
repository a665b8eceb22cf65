// Fixture of the brake tests: a fresh registry with the brake kinds and the test's stand-in
// hydraulic system, a dictionary, parameter-file bindings, four (or more) wheel records of its
// own linked to the front end, and every global the brake touches put back afterwards.
#pragma once

#include "vehicle/brake/Brake.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"

#include "tests/common/DictFreed_TestUtil.h"
#include "tests/common/InfoTexts_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"
#include "tests/common/HydSysStandIn_TestUtil.h"

#include <string>
#include <vector>

// The example car's hydraulic brake (its data set's comment block gives the hand computation):
// 100 bar at full pedal, 24.09 Nm/bar on each front and 6.90 Nm/bar on each rear wheel, park
// brake 1200 Nm on each rear wheel; here on the stand-in system.
inline const char *const ExampleHydBrake = "Brake.Kind = Hyd\n"
                                           "Brake.System.Kind = StandInPresDistrib\n"
                                           "Brake.System.PedalAct2pMC = 100\n"
                                           "Brake.System.pWB2Trq:\n\t24.09\n\t24.09\n\t6.90\n\t6.90\n"
                                           "Brake.System.Park.Torque_max:\n\t0\n\t0\n\t1200\n\t1200\n";

// The same brake on the real pressure distribution, as the example car's data set gives it: the
// pressure reaches the wheels after a response time of 5 ms through a build-up of 80 ms.
inline const char *const ExamplePresDistrib =
    "Brake.Kind = Hyd\n"
    "Brake.System.Kind = PresDistrib\n"
    "Brake.System.pMC_based_on = PedalAct\n"
    "Brake.System.PedalAct2pMC = 100\n"
    "Brake.System.pWB2Trq:\n\t24.09\n\t24.09\n\t6.90\n\t6.90\n"
    "Brake.System.tResp = 0.005\n"
    "Brake.System.tBuildUp = 0.08\n"
    "Brake.System.Park.Torque_max:\n\t0\n\t0\n\t1200\n\t1200\n"
    "Brake.Control.Kind = HydBasic 1\n";

class BrakeFixture : public ReportsFixture, protected InfoTexts {
  protected:
    struct tWheel {
        double Trq_Brake, Trq_BrakeReg_trg, Trq_BrakeReg, Trq_BrakeReg_max;
    };

    void SetUp() override
    {
        countErrors();
        saved = {SimCore.State, SimCore.VhclClass, SimCore.RampUpFinal, SimCore.DeltaT,
                 SimCore.Time,  Env,               BrakeDisabled,       Brake_Vehicle,
                 Brake_MCHooks};
        SimCore.State = SCState_Simulate;
        SimCore.VhclClass = VhclClass_Car;
        SimCore.DeltaT = 0.001;
        BrakeDisabled = 0;
        DDictInit();
        Model_Init();
        ASSERT_EQ(Brake_Register(), 0);
        ASSERT_EQ(standin::Register(), 0);
        InfoParam_Init();
        Brake_Init();
        link(4);
    }
    void TearDown() override
    {
        Brake_Delete();
        Brake_Cleanup();
        Brake_Init();
        InfoParam_Cleanup();
        deleteInfos();
        Model_Cleanup();
        DDictUninit();
        SimCore.State = saved.state;
        SimCore.VhclClass = saved.vhclClass;
        SimCore.RampUpFinal = saved.rampUpFinal;
        SimCore.DeltaT = saved.dt;
        SimCore.Time = saved.time;
        Env = saved.env;
        BrakeDisabled = saved.disabled;
        Brake_Vehicle = saved.link;
        Brake_MCHooks = saved.hooks;
        EXPECT_EQ(Reports, std::vector<std::string>{}) << "unexpected reports";
        releaseReports();
    }

    // Points the front end at n wheel records of the fixture.
    void link(int n)
    {
        Brake_Vehicle = tBrakeVehicle{};
        Brake_Vehicle.nWheels = n;
        for (int i = 0; i < 12; i++) {
            wheel[i] = tWheel{};
            Brake_Vehicle.Wheel[i] = {&wheel[i].Trq_Brake, &wheel[i].Trq_BrakeReg_trg,
                                      &wheel[i].Trq_BrakeReg, &wheel[i].Trq_BrakeReg_max};
        }
        for (double &t : driveSrc) t = 0.0;
        Brake_Vehicle.Trq_DriveSrc_trg = driveSrc;
    }


    // The reports caught so far, forgotten.
    static std::vector<std::string> takeReports()
    {
        std::vector<std::string> r;
        r.swap(Reports);
        return r;
    }
    static bool anyReportHas(const std::vector<std::string> &r, const std::string &part)
    {
        for (const std::string &s : r)
            if (s.find(part) != std::string::npos) return true;
        return false;
    }

    tWheel wheel[12]{};
    double driveSrc[12]{};

  private:
    struct {
        int state, vhclClass, rampUpFinal;
        double dt, time;
        tEnv env;
        int disabled;
        tBrakeVehicle link;
        tBrakeModelCheckHooks hooks;
    } saved{};
};
