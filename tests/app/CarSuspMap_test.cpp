// The example car on mapped axles: mapping files generated from the linear kinematics and the
// compliance of its own axles give the same car. Run side by side, the car on the linear axles
// and the car on the mapped ones go through the same steering manoeuvre at speed (roll, pitch,
// steering, compliance all at work) and stay together to the maps' interpolation error. On a
// "Dependent" rear axle whose carrier rises with the other wheel's travel, each wheel's travel
// carries the other wheel's tire load.
#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/KnCMapping_TestUtil.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp_KnC.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CarSuspMapTest : public CarRunFixture {
  protected:
    void SetUp() override
    {
        CarRunFixture::SetUp();
        // A project of its own: the example's data folders, and a Chassis folder for the maps.
        project = fs::temp_directory_path() / ("carsuspmap_" + std::to_string(getpid()));
        ASSERT_TRUE(KnCMapping::exampleProject(project, VTX_SOURCE_DIR "/examples/Project"));
        projectStr = project.string();
        SimCore.ProjectDir = const_cast<char *>(projectStr.c_str());
    }
    void TearDown() override
    {
        CarRunFixture::TearDown();
        fs::remove_all(project);
    }

    // Both axles yield 1 mm per kN along x and y and toe by 0.1 mrad per kN of side force:
    // as coefficients in the data set (linear route), or in the mapping files.
    void complianceAsParameters()
    {
        for (const char *p : {"SuspF", "SuspR"}) {
            const std::string c = std::string(p) + ".Com.";
            InfoSetStr(inf, (c + "N").c_str(), "1");
            InfoSetStr(inf, (c + "0.Kind").c_str(), "CoeffConstFr2");
            InfoSetStr(inf, (c + "0.L.Data.Name").c_str(), "tx ty rz");
            InfoSetStr(inf, (c + "0.L.Frc.x").c_str(), "1e-6 0 0");
            InfoSetStr(inf, (c + "0.L.Frc.y").c_str(), "0 1e-6 -1e-7");
        }
    }
    void mappedAxles()
    {
        KnCMapping::tCompliance com;
        com.on = true;
        com.c[0][0] = 1e-6;
        com.c[1][1] = 1e-6;
        com.c[1][5] = -1e-7;
        ASSERT_TRUE(KnCMapping::mapAxles(inf, project / "Data" / "Chassis", com));
    }

    struct tSample {
        double t[3], r[3], q0[4], Fz[4], rz[4];
    };
    // Starts the car at 20 m/s and steers it: 45 degrees at the wheel in 0.4 s, held, back to
    // straight from 1.2 s; one sample per cycle.
    std::vector<tSample> manoeuvre()
    {
        std::vector<tSample> out;
        if (start(20) != 0) {
            ADD_FAILURE() << firstReport();
            return out;
        }
        const unsigned steerBy = DrivMan.SteerBy;
        const auto vc = VehicleControl.Steering;
        DrivMan.SteerBy = 1;
        for (int i = 0; i < 1800; i++) {
            const double t = i * Dt, a = 0.785 * std::clamp(std::min(t, 1.6 - t) / 0.4, 0.0, 1.0);
            VehicleControl.Steering.Ang = a;
            if (!run(1)) {
                ADD_FAILURE() << "cycle " << i << ": " << firstReport();
                break;
            }
            tSample s{};
            for (int k = 0; k < 3; k++) s.t[k] = Car.Fr1.t[k], s.r[k] = Car.Fr1.r[k];
            for (int w = 0; w < 4; w++) {
                s.q0[w] = car.SuspMod[w].q0;
                s.Fz[w] = Car.Wheel[w].Fz;
                s.rz[w] = car.SuspMod[w].Kin_tot[SuspKin_rz];
            }
            out.push_back(s);
        }
        DrivMan.SteerBy = steerBy;
        VehicleControl.Steering = vc;
        return out;
    }

    fs::path project;
    std::string projectStr;
};

TEST_F(CarSuspMapTest, CarOnMappedAxlesRunsAsOnTheLinearOnes)
{
    ASSERT_TRUE(readExampleCarOnItsTires());
    complianceAsParameters();
    const std::vector<tSample> lin = manoeuvre();
    ASSERT_EQ(lin.size(), 1800u);
    // The manoeuvre is one: the body rolls by degrees, the wheels travel by centimetres.
    double roll = 0, travel = 0;
    for (const tSample &s : lin) {
        roll = std::max(roll, std::fabs(s.r[0]));
        travel = std::max(travel, std::fabs(s.q0[0] - lin.front().q0[0]));
    }
    EXPECT_GT(roll, 0.01);
    EXPECT_GT(travel, 0.01);

    Vhcl_Delete(0);
    InfoDelete(inf);
    inf = InfoNew();
    ASSERT_TRUE(readExampleCarOnItsTires());
    mappedAxles();
    const std::vector<tSample> map = manoeuvre();
    ASSERT_EQ(map.size(), lin.size());
    ASSERT_NE(Car_Susp_Axle(0), nullptr);
    EXPECT_EQ(Car_Susp_Axle(0)->KinList.Count, 1);
    EXPECT_EQ(Car_Susp_Axle(0)->ComList.Count, 1) << "the compliance came from the file";

    double dt = 0, dr = 0, dq = 0, dF = 0, drz = 0;
    for (size_t i = 0; i < lin.size(); i++) {
        for (int k = 0; k < 3; k++) {
            dt = std::max(dt, std::fabs(map[i].t[k] - lin[i].t[k]));
            dr = std::max(dr, std::fabs(map[i].r[k] - lin[i].r[k]));
        }
        for (int w = 0; w < 4; w++) {
            dq = std::max(dq, std::fabs(map[i].q0[w] - lin[i].q0[w]));
            dF = std::max(dF, std::fabs(map[i].Fz[w] - lin[i].Fz[w]));
            drz = std::max(drz, std::fabs(map[i].rz[w] - lin[i].rz[w]));
        }
    }
    // Found: 3e-7 m, 1.2e-7 rad, 1.8e-7 m, 6 mN, 2e-9 rad (roll 0.053 rad, travel 39 mm).
    EXPECT_LT(dt, 3e-6) << "position of the body [m]";
    EXPECT_LT(dr, 1e-6) << "body angles [rad]";
    EXPECT_LT(dq, 1e-6) << "wheel travels [m]";
    EXPECT_LT(dF, 0.1) << "wheel loads [N]";
    EXPECT_LT(drz, 1e-7) << "steer and toe angles [rad]";
}

// A "Dependent" rear axle whose carrier rises by c per metre of the other wheel's travel: by
// virtual work the other wheel's tire load then acts on this wheel's travel with c Fz_other,
// and the car at rest stands on each rear travel compressed by (dFz + c Fz_other) / k_w more
// (k_w the wheel rate of the rear spring, k i^2; dFz the change of the wheel's own load) than
// on the same map without the cross term. The element lengths do not depend on the other
// travel. Twice: the car as it is, the rear stabiliser not twisted at rest, the loads moved by
// some 2.5 N only (the raised axle pitches the body by 3 mrad and turns the carriers' camber);
// and with the body's centre of mass 0.1 m to the left and no rear stabiliser, so that the
// left rear tire carries some 20 % more than the right one, the cross term stiffens the axle in
// roll and moves some 17 N of load, and each wheel's shift shows the other wheel's load, not
// its own (which would put it 20 % off). Without the cross term both cars would stand on the
// same travels.
TEST_F(CarSuspMapTest, DependentAxleWheelCarriesTheOtherWheelsTireLoad)
{
    const double c = 0.05;
    const struct {
        const char *bodyPos, *rearStabi;
    } cases[] = {{nullptr, nullptr}, {"2.72 0.1 0.58", "0"}};
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.bodyPos != nullptr ? "centre of mass to the left" : "the car as it is");
        double q[2][4] = {}, Fz[2][4] = {};
        for (int run = 0; run < 2; run++) {
            Vhcl_Delete(0);
            InfoDelete(inf);
            inf = InfoNew();
            ASSERT_TRUE(readExampleCar());
            if (tc.bodyPos != nullptr) {
                InfoSetStr(inf, "Body.pos", tc.bodyPos);
                InfoSetStr(inf, "SuspR.Stabi", tc.rearStabi);
            }
            KnCMapping::tLinear lin = KnCMapping::fromDataSet(inf, "SuspR", false);
            lin.dq1[SuspKin_tz] = run == 0 ? 0.0 : c;
            const auto tz = KnCMapping::range(-0.12, 0.12, 25);
            ASSERT_TRUE(KnCMapping::write((project / "Data" / "Chassis" / "Dep_R.kcm").string(),
                                          KnCMapping::text(lin, false, tz, tz)));
            InfoSetStr(inf, "SuspR.Kin.0.FName", "Dep_R.kcm");
            ASSERT_EQ(start(0), 0) << firstReport();
            ASSERT_TRUE(this->run(500)) << firstReport();
            for (int j : {2, 3}) {
                EXPECT_NE(car.SuspMod[j].Flags & SuspMod_Use_q1, 0);
                q[run][j] = car.SuspMod[j].q0;
                Fz[run][j] = car.SuspMod[j].TireCont[0].Frc_W[2];
            }
        }
        const double k = KnCMapping::number(inf, "SuspR.Spring", 0);
        const double i = KnCMapping::number(inf, "SuspR.Kin.0.L.lSpring", 1);
        if (tc.bodyPos == nullptr) EXPECT_NEAR(q[0][2], q[0][3], 1e-9);
        else EXPECT_GT(Fz[1][2] - Fz[1][3], 0.15 * Fz[1][3]) << "the left tire carries more";
        for (int j : {2, 3}) {
            SCOPED_TRACE(j == 2 ? "RL" : "RR");
            const int other = 5 - j;
            EXPECT_NEAR(Fz[1][j], Fz[0][j], 0.01 * Fz[0][j]) << "about the same wheel loads";
            const double want = (Fz[1][j] - Fz[0][j] + c * Fz[1][other]) / (k * i * i);
            EXPECT_NEAR(q[1][j] - q[0][j], want, 0.01 * want);
        }
    }
}

} // namespace

