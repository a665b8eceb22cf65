// The brake in the vehicle step of the example car: switched off by the data set ("none",
// "VK4SL", an empty value or no key) only the post step runs and the wheels get the plain sum
// of the torques; switched on, the front end's totals (with its factors) reach the vehicle's
// wheel records, and the hydraulic brake (on the tests' stand-in system) turns the pedal into
// the wheel torques of the example's hand computation.
#include "tests/app/CarRun_TestUtil.h"

#include "vehicle/brake/Brake.h"

#include "tests/common/HydSysStandIn_TestUtil.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

class CarBrakeTest : public CarRunFixture {
  protected:
    void TearDown() override
    {
        for (double &t : Brake.Trq_ext) t = 0.0;
        CarRunFixture::TearDown();
    }
    // The example car with its brake key set (nullopt: removed) and a factor 2 on wheel FL.
    bool readWithBrake(std::optional<std::string> kind)
    {
        InfoDelete(inf); // a data set of its own for each build
        inf = InfoNew();
        if (!readExampleCar()) return false;
        InfoDelKey(inf, "Brake.Kind");
        if (kind) InfoSetStr(inf, "Brake.Kind", kind->c_str());
        const char *rows[] = {"2.0", nullptr};
        return InfoSetTxt(inf, "Brake.Torque.Amplify", rows) == 0;
    }
};

TEST_F(CarBrakeTest, SwitchedOffTheWheelsGetThePlainSum)
{
    for (const std::optional<std::string> &kind :
         {std::optional<std::string>("none"), std::optional<std::string>("VK4SL"),
          std::optional<std::string>(""), std::optional<std::string>()}) {
        const std::string name = kind ? "'" + *kind + "'" : "no key";
        ASSERT_TRUE(readWithBrake(kind));
        ASSERT_EQ(start(0), 0) << name << " " << firstReport();
        EXPECT_EQ(BrakeDisabled, 1) << name;
        EXPECT_EQ(Brake.CfgIF, nullptr) << name << ": no brake kind was made";
        Brake.Trq_ext[0] = 100.0;
        ASSERT_TRUE(run(1)) << name;
        EXPECT_EQ(Vehicle.Wheel[0]->Trq_Brake, 100.0) << name << ": no factor while off";
        EXPECT_EQ(Vehicle.Wheel[1]->Trq_Brake, 0.0) << name;
        Brake.Trq_ext[0] = 0.0;
        Vhcl_Delete(0);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

TEST_F(CarBrakeTest, SwitchedOnTheTotalsWithFactorsReachTheWheels)
{
    ASSERT_TRUE(readWithBrake("Dummy"));
    ASSERT_EQ(start(0), 0) << firstReport();
    EXPECT_EQ(BrakeDisabled, 0);
    Brake.Trq_ext[0] = 100.0;
    ASSERT_TRUE(run(1));
    EXPECT_EQ(Vehicle.Wheel[0]->Trq_Brake, 200.0);
    EXPECT_EQ(Brake.Trq_tot[0], 200.0);
    for (int i = 0; i < 4; i++) EXPECT_EQ(Vehicle.Trq_DriveSrc_trg[i], -99999.0) << i;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

TEST_F(CarBrakeTest, HydraulicBrakeTurnsThePedalIntoWheelTorques)
{
    ASSERT_EQ(standin::Register(), 0);
    ASSERT_TRUE(readExampleCar());
    InfoSetStr(inf, "Brake.Kind", "Hyd");
    InfoSetStr(inf, "Brake.System.Kind", "StandInPresDistrib");
    InfoSetDbl(inf, "Brake.System.PedalAct2pMC", 100);
    const char *trq[] = {"24.09", "24.09", "6.90", "6.90", nullptr};
    InfoSetTxt(inf, "Brake.System.pWB2Trq", trq);
    ASSERT_EQ(start(0), 0) << firstReport();
    Brake.Pedal = 0.5; // 50 bar: 50 x 24.09 front, 50 x 6.90 rear
    ASSERT_TRUE(run(1));
    EXPECT_NEAR(Vehicle.Wheel[0]->Trq_Brake, 1204.5, 1e-9);
    EXPECT_NEAR(Vehicle.Wheel[1]->Trq_Brake, 1204.5, 1e-9);
    EXPECT_NEAR(Vehicle.Wheel[2]->Trq_Brake, 345.0, 1e-9);
    EXPECT_NEAR(Vehicle.Wheel[3]->Trq_Brake, 345.0, 1e-9);
    Brake.Pedal = 0.0;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
