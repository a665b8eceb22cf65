// The example car on tires of the kind "RADOVOD", run through the application's vehicle hooks:
// their grid tire file is written here from closed characteristics (Fx = mu Fz sin(C atan(Bx
// kappa)), Fy = -mu Fz sin(C atan(By alpha)), Mz = -t Fy), so the figures the car must show follow
// by hand. Braked with locked wheels it decelerates at the sliding friction mu sin(C atan Bx)
// at the loads of its tires and stops; on a steady circle it turns at the yaw rate of the linear single-track model,
// whose cornering stiffnesses Ky Fz make it neutral but for the pneumatic trails.
#include "app/Vhcl.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/tire/Tire_RADOvod.h"
#include "vehicle/tire/lib/TireLib.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/vehicle/tire/TireLib_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr double G = 9.806;

class CarRADOvodTest : public CarRunFixture {
  protected:
    void SetUp() override
    {
        CarRunFixture::SetUp();
        std::string tmpl = "/tmp/vtx-carrado-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
        std::filesystem::create_directories(Dir / "Data" / "Tire");
        // The example car's tire size: unloaded radius 0.3135 m, 190 kN/m.
        Grid.Params = {{"OVALLDIA", 0.627}, {"KROLRAD", 0.305}, {"NOMWIDTH", 0.205},
                       {"ASPRATIO", 0.6},   {"JTVS", 190000},   {"JTVD", 300},
                       {"JTRLLO", 0.05},    {"JTRLLA", 0.5},    {"NOMDIAME", 0.627},
                       {"RIMDIAM", 0.381}};
        ASSERT_TRUE(Grid.write((Dir / "Data" / "Tire" / "Car.tdx").string()));
        std::ofstream(Dir / "Data" / "Tire" / "Car_RADOVOD")
            << "FileIdent = Vantorix-Tire-RADOVOD 2\nJTFName = Car.tdx\n";
        Project = Dir.string();
        SimCore.ProjectDir = Project.data();
        ASSERT_TRUE(readExampleCarOnItsTires());
        for (int i = 0; i < 4; i++)
            InfoSetStr(inf, ("Tire." + std::to_string(i)).c_str(), "Car_RADOVOD");
    }
    void TearDown() override
    {
        for (int i = 0; i < 4; i++)
            if (Vehicle.Wheel[i] != nullptr)
                Vehicle.Wheel[i]->Trq_B2WC = Vehicle.Wheel[i]->Trq_Drive = 0;
        CarRunFixture::TearDown(); // deletes the vehicle and its tires
        EXPECT_EQ(TireDataCount(), 0) << "the last tire of the data set freed it";
        std::filesystem::remove_all(Dir);
    }
    double vhclValue(const char *key, int n = 0) const
    {
        const char *s = iGetStrOpt(inf, key, "");
        char *end = nullptr;
        double v = NAN;
        for (int i = 0; i <= n; i++) {
            v = strtod(s, &end);
            s = end;
        }
        return v;
    }
    static double speed() { return std::hypot(car.Fr1.v_0[0], car.Fr1.v_0[1]); }

    tTestGridTire Grid;
    std::filesystem::path Dir;
    std::string Project;
};

TEST_F(CarRADOvodTest, BrakedWithLockedWheelsDeceleratesAtTheSlidingFriction)
{
    const double v0 = 20;
    ASSERT_EQ(start(v0), 0) << firstReport();
    for (int i = 0; i < 4; i++) {
        const tTire *t = car.SuspMod[i].Tire[0];
        ASSERT_NE(t, nullptr);
        EXPECT_NE(t->Desc.Tire_OwnContact, 0);
    }
    EXPECT_EQ(TireDataCount(), 1) << "four tires share one data set";
    const double m = car.GenBdy1.mass;
    // The wheels carry the weight less the aerodynamic lift (0.30 x 0.5 rho A V^2).
    EXPECT_NEAR(wheelLoadSum(), m * G - 0.5 * 1.205 * 0.30 * 2.2 * v0 * v0, 0.002 * m * G);
    // Sliding at slip -1: |Fx| / Fz = mu sin(C atan(Bx)), Bx = Kx / (C mu).
    const double muSlide = Grid.Mu * std::sin(Grid.C * std::atan(Grid.Kx / (Grid.C * Grid.Mu)));
    double t18 = -1, t6 = -1, expSum = 0, tStop = -1;
    int n = 0;
    while (SimCore.Time < 6) {
        for (int i = 0; i < 4; i++) Vehicle.Wheel[i]->Trq_B2WC = 4000;
        ASSERT_TRUE(run(1));
        const double v = car.Fr1.v_0[0];
        if (t18 < 0 && v < 18) t18 = SimCore.Time;
        if (t18 >= 0 && t6 < 0) {
            // The sliding forces at the loads of this step (the body pitches and heaves on its
            // undamped springs, so the loads swing about the weight) and the drag.
            expSum += (muSlide * wheelLoadSum() - car.Aero.Frc_1[0]) / m;
            n++;
            EXPECT_NEAR(car.SuspMod[0].TireCont[0].Frc_W[0] / car.SuspMod[0].TireCont[0].Frc_W[2],
                        -muSlide, 0.01);
            if (v < 6) t6 = SimCore.Time;
        }
        if (tStop < 0 && std::fabs(v) < 0.01) tStop = SimCore.Time;
    }
    ASSERT_GT(t6, t18);
    const double aMeas = 12 / (t6 - t18), aExp = expSum / n;
    RecordProperty("Deceleration", std::to_string(aMeas) + " m/s^2, by hand " +
                                       std::to_string(aExp) + " m/s^2");
    EXPECT_NEAR(aMeas, aExp, 0.02 * aExp);
    EXPECT_GT(tStop, 0) << "stopped";
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// At 20 m/s with a steering angle for about 2 m/s^2, the car settles on a circle at the yaw rate
// r = V delta / (l + K V^2). The cornering stiffness Ky Fz of every tire makes both axles' m_i /
// C_i equal to 1 / (Ky g): the car is neutral, but for the trail t behind every wheel, which
// gives K = t / (Ky g) (1 / lf + 1 / lr).
TEST_F(CarRADOvodTest, SteadyCircleAtTheSingleTrackYawRate)
{
    const double V = 20;
    ASSERT_EQ(start(V), 0) << firstReport();
    const unsigned savedSteerBy = DrivMan.SteerBy;
    const auto savedVC = VehicleControl.Steering;
    const double m = car.GenBdy1.mass;
    const double l = vhclValue("Wheel.fl.pos") - vhclValue("Wheel.rl.pos");
    const double lf = car.Axle.lf, lr = car.Axle.lr;
    const double K = Grid.Trail / (Grid.Ky * G) * (1 / lf + 1 / lr);
    const double ratio = vhclValue("SuspF.Kin.0.L.rz", 2) / vhclValue("Steering.Rack2StWhl");
    const double ay = 2, delta = (l + K * V * V) * ay / (V * V), steer = delta / ratio;
    auto holdSpeed = [&] {
        const double f = 2.0 * m * (V - car.Fr1.v_1[0]);
        for (int i = 0; i < 2; i++) Vehicle.Wheel[i]->Trq_Drive = 0.5 * f * 0.3;
    };
    DrivMan.SteerBy = 1;
    double rSum = 0, vSum = 0;
    int n = 0;
    while (SimCore.Time < 7) {
        const double t = SimCore.Time - 1;
        VehicleControl.Steering.Ang = t > 0 ? steer * std::min(t, 1.0) : 0;
        VehicleControl.Steering.AngVel = t > 0 && t < 1.0 ? steer : 0;
        holdSpeed();
        ASSERT_TRUE(run(1));
        if (SimCore.Time > 5) {
            rSum += car.Fr1.omega_0[2];
            vSum += speed();
            n++;
        }
    }
    DrivMan.SteerBy = savedSteerBy;
    VehicleControl.Steering = savedVC;
    const double r = rSum / n, v = vSum / n;
    const double rLin = v * delta / (l + K * v * v), rNeutral = v * delta / l;
    const std::string figures = "r " + std::to_string(r) + ", single track " +
                                std::to_string(rLin) + ", neutral " + std::to_string(rNeutral);
    RecordProperty("YawRates", figures);
    EXPECT_NEAR(v, V, 0.3);
    EXPECT_NEAR(r, rLin, 0.06 * rLin) << figures;
    EXPECT_LT(r, rNeutral) << figures;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
