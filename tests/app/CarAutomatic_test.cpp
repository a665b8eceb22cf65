// The converter-automatic example car (Data/Vehicle/MidSizeCarAT) run through the application's
// vehicle hooks on its Magic Formula tires: a launch from rest started twice in one program
// gives the same numbers bit for bit; and the power-train model check runs on it with the
// application's vehicle operator and vehicle control, writing its two result files, which name
// the mass of the whole train.
#include "app/Vhcl.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "driver/maneuver/VhclOperator.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Trailer.h"
#include "vehicle/Vehicle.h"
#include "vehicle/pt/frame/PowerTrain.h"

#include "tests/app/CarRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

class CarAutomaticTest : public CarRunFixture {
  protected:
    bool readATCar()
    {
        InfoDelete(inf);
        inf = InfoNew();
        return iRead2(nullptr, inf, VTX_SOURCE_DIR "/examples/Project/Data/Vehicle/MidSizeCarAT",
                      "Vehicle") == 0;
    }
    // From rest: key with the selector in N and the brake held until Drive, then D and full
    // throttle for the given time; the car's speed and distance, the wheel speeds, the engine's
    // speed and the gear at the end.
    std::vector<double> launch(double seconds)
    {
        std::vector<double> r;
        EXPECT_TRUE(readATCar());
        SimCore.Time = 0;
        VehicleControl = tVehicleControl{};
        DrivMan.Start.GearNo = 0;
        EXPECT_EQ(start(0), 0) << firstReport();
        VehicleControl.Key = 4;
        VehicleControl.SelectorCtrl = 0;
        VehicleControl.Brake = 0.5;
        for (int k = 0; k < 5000 && PowerTrain.IF.OperationState != OperState_Drive; k++)
            EXPECT_TRUE(run(1));
        EXPECT_EQ(PowerTrain.IF.OperationState, OperState_Drive) << firstReport();
        VehicleControl.SelectorCtrl = 1;
        VehicleControl.Brake = 0;
        VehicleControl.Gas = 1;
        EXPECT_TRUE(run(static_cast<int>(seconds / Dt)));
        r = {Vehicle.v, Vehicle.Distance, PowerTrain.IF.Engine_rotv, double(PowerTrain.IF.GearNo),
             PowerTrain.TransmCU.ClutchOut[0].Pos};
        for (int w = 0; w < 4; w++) r.push_back(PowerTrain.IF.WheelOut[w].rotv);
        Vhcl_Delete(0);
        return r;
    }
};

TEST_F(CarAutomaticTest, ALaunchStartedTwiceGivesTheSameNumbers)
{
    const std::vector<double> a = launch(6), b = launch(6);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_GT(a[0], 15) << "driving off at full throttle";
    EXPECT_GE(a[3], 2) << "shifted up";
    for (size_t i = 0; i < a.size(); i++)
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof(double)), 0)
            << i << ": " << a[i] << " / " << b[i];
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

TEST_F(CarAutomaticTest, ModelCheckWithTheApplicationsOperator)
{
    namespace fs = std::filesystem;
    std::string tmpl = "/tmp/vtx-ptmc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    tInfo *mc = InfoNew();
    InfoSetStr(mc, "PowerTrain.OutFName", "AT");
    InfoSetStr(mc, "VehicleChar_BeforePre.DoIt", "0"); // the car's report, a mandatory key
    InfoSetStr(mc, "PowerTrain.dVel", "5");
    ASSERT_TRUE(readATCar());
    DrivMan.Start.GearNo = 0;
    ASSERT_EQ(start(0), 0) << firstReport();
    SimCore.State = SCState_Start;
    const auto saved = std::make_tuple(SimCore.ProjectDir, SimCore.ModelCheckDir,
                                       SimCore.ModelCheckInf, Vehicle.MC.WeightSum);
    std::string project = dir.string(), mcDir = (dir / "ModelCheck").string();
    SimCore.ProjectDir = project.data();
    SimCore.ModelCheckDir = mcDir.data();
    SimCore.ModelCheckInf = mc;
    Vehicle.MC.WeightSum = 0;
    ASSERT_EQ(VhclOperator_New(tr), 0) << firstReport(); // as the test-run start makes it
    // The files name the mass of the whole train: the car's and its trailer's.
    const auto savedTrailer = std::make_pair(Vehicle_nTrailer, Trailer.MassTotal);
    Vehicle_nTrailer = 1;
    Trailer.MassTotal = 9000;
    const double massTotal = Vehicle.Cfg.Mass + 9000;
    EXPECT_EQ(Vhcl_ModelCheck_BeforePre(mc), 0) << firstReport();
    std::tie(Vehicle_nTrailer, Trailer.MassTotal) = savedTrailer;
    VhclOperator_Delete();
    std::tie(SimCore.ProjectDir, SimCore.ModelCheckDir, SimCore.ModelCheckInf,
             Vehicle.MC.WeightSum) = saved;
    // The model check's result files (ascii tables): a row per speed of the ramp.
    for (const auto &[f, rows] :
         {std::pair{"AT_Engine_for.dat", 10}, std::pair{"AT_Engine_back.dat", 2}}) {
        const fs::path p = dir / "ModelCheck" / f;
        ASSERT_TRUE(fs::exists(p)) << p;
        std::ifstream in(p);
        std::string line;
        int n = 0;
        while (std::getline(in, line)) n += !line.empty() && line[0] != '#';
        EXPECT_GE(n, rows) << p;
        std::ifstream head(p.string() + ".info");
        const std::string text((std::istreambuf_iterator<char>(head)), {});
        char mass[64];
        snprintf(mass, sizeof mass, "Vehicle.MassTotal =  %g", massTotal);
        EXPECT_NE(text.find(mass), std::string::npos) << p << ": " << mass;
    }
    EXPECT_EQ(Vehicle.MCRig[1], 0) << "the check's flag cleared";
    InfoDelete(mc);
    fs::remove_all(dir);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
