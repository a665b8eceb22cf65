// The brake in the vehicle step of the example car. Switched off by the data set ("none",
// "VK4SL", an empty value or no key) only the post step runs: the wheels get the plain sum of
// the torques and no brake model check runs. Switched on, the front end's totals (with its
// factors) reach the vehicle's wheel records and, through the power train, the wheel carriers;
// the car's own hydraulic brake turns a pedal ramp into the pressures and torques of its data
// set's hand computation; from 100 km/h on its Magic Formula tires it stops as the tires'
// friction allows; its park brake holds it on a 20 % grade; bad brake data fail the build with
// the key named in full.
#include "tests/app/CarRun_TestUtil.h"

#include "vehicle/brake/Brake.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/tire/Tire_TirFile.h"

#include "tests/app/RoadCP_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr double G = 9.806;
const char *const TireDir = VTX_SOURCE_DIR "/examples/Project/Data/Tire/";

// The example car's brake data (Data/Vehicle/MidSizeCar): 100 bar at full pedal, 24.09 Nm/bar
// on each front and 6.90 Nm/bar on each rear wheel, response 5 ms, build-up 80 ms (the filter's
// time constants 1.148 x 0.005 x 0.08 and 1.148 x 0.625 x 0.08 s), park brake 1200 Nm rear.
constexpr double PedalAct2pMC = 100, GainF = 24.09, GainR = 6.90, ParkR = 1200;
constexpr double TResp = 0.005, T1 = 1.148 * 0.005 * 0.08, T2 = 1.148 * 0.625 * 0.08;

class CarBrakeTest : public CarRunFixture {
  protected:
    void TearDown() override
    {
        for (double &t : Brake.Trq_ext) t = 0.0;
        Brake.Pedal = Brake.Park = 0.0;
        Car.Virtual = tCarVirtualIn{};
        InfoDelete(tire);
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

    // The Magic Formula 6.1 tire of the example (its file and what the conversion of its
    // property file adds), for the friction figures below.
    bool readTire()
    {
        tire = InfoNew();
        return readExampleTire(tire);
    }
    double c(const char *key) const { return iGetDblOpt(tire, key, NAN); }
    // Pure longitudinal force of the tire at slip kappa and load Fz (no camber, nominal
    // pressure, the road friction of the data).
    double fx(double kappa, double Fz) const
    {
        const double Fz0 = c("Vertical.FNOMIN"), dfz = (Fz - Fz0) / Fz0;
        const double D = (c("Long.PDX1") + c("Long.PDX2") * dfz) * Fz;
        const double K =
            Fz * (c("Long.PKX1") + c("Long.PKX2") * dfz) * std::exp(c("Long.PKX3") * dfz);
        const double C = c("Long.PCX1"), B = K / (C * D + 1e-6);
        const double kx = kappa + c("Long.PHX1") + c("Long.PHX2") * dfz;
        const double E = std::min(1.0, (c("Long.PEX1") + c("Long.PEX2") * dfz) *
                                           (1 - c("Long.PEX4") * (kx >= 0 ? 1 : -1)));
        const double SV = Fz * (c("Long.PVX1") + c("Long.PVX2") * dfz);
        return D * std::sin(C * std::atan(B * kx - E * (B * kx - std::atan(B * kx)))) + SV;
    }
    // Peak longitudinal friction coefficient at load Fz.
    double muPeak(double Fz) const
    {
        const double Fz0 = c("Vertical.FNOMIN");
        return c("Long.PDX1") + c("Long.PDX2") * (Fz - Fz0) / Fz0;
    }

    static double wheelTorque(int i) { return Vehicle.Wheel[i]->Trq_Brake; }

    tInfo *tire = nullptr;
};

// ---- switched off ----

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
        Brake.Pedal = 1.0; // no kind to act on it
        ASSERT_TRUE(run(1)) << name;
        EXPECT_EQ(Vehicle.Wheel[0]->Trq_Brake, 100.0) << name << ": no factor while off";
        EXPECT_EQ(Vehicle.Wheel[0]->Trq_B2WC, 100.0) << name << ": on to the wheel carrier";
        EXPECT_EQ(Vehicle.Wheel[1]->Trq_Brake, 0.0) << name;
        Brake.Trq_ext[0] = 0.0;
        Brake.Pedal = 0.0;
        Vhcl_Delete(0);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The brake model check runs for a brake that is on and writes its result file with the
// characteristic times of the example's brake; for a brake that is off it is not called, and
// the vehicle's check succeeds without it.
TEST_F(CarBrakeTest, ModelCheckRunsOnlyForABrakeThatIsOn)
{
    namespace fs = std::filesystem;
    std::string tmpl = "/tmp/vtx-brakemc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    tInfo *mc = InfoNew();
    InfoSetStr(mc, "Brake.DoIt", "1");
    InfoSetStr(mc, "VehicleChar_BeforePre.DoIt", "0"); // the car's report, a mandatory key
    InfoSetStr(mc, "Brake.IncreaseDt", "0.2");
    const auto saved = std::make_tuple(SimCore.ProjectDir, SimCore.ModelCheckDir,
                                       SimCore.ModelCheckInf, Vehicle.MC.WeightSum);
    std::string project = dir.string(), mcDir = (dir / "ModelCheck").string();
    for (const std::optional<std::string> &kind :
         {std::optional<std::string>("none"), std::optional<std::string>()}) {
        const bool on = !kind;
        InfoDelete(inf);
        inf = InfoNew();
        ASSERT_TRUE(readExampleCar()); // its own hydraulic brake
        if (kind) InfoSetStr(inf, "Brake.Kind", kind->c_str());
        ASSERT_EQ(start(0), 0) << firstReport();
        // The check's files go to a directory of the test's own.
        SimCore.ProjectDir = project.data();
        SimCore.ModelCheckDir = mcDir.data();
        SimCore.ModelCheckInf = mc;
        Vehicle.MC.WeightSum = 0;
        EXPECT_EQ(Vhcl_ModelCheck_BeforePre(mc), 0) << (on ? "on" : "off") << " " << firstReport();
        std::tie(SimCore.ProjectDir, SimCore.ModelCheckDir, SimCore.ModelCheckInf,
                 Vehicle.MC.WeightSum) = saved;
        const fs::path file = dir / "ModelCheck" / "Brake_FullActivation.dat";
        EXPECT_EQ(fs::exists(file), on) << file;
        if (on) {
            tInfo *res = InfoNew();
            ASSERT_EQ(iRead2(nullptr, res, (file.string() + ".info").c_str(), "check"), 0);
            // Every wheel answers after the response time and reaches 75 % of its torque when
            // the filter, lagging the pedal ramp of 0.2 s (500 bar/s) by T1 + T2 - dt, has
            // passed 75 bar: 0.15 s + 0.0569 s after the activation, less the response time.
            const double buildUp = 0.75 * 0.2 + (T1 + T2 - Dt) - TResp;
            for (int w = 0; w < 4; w++) {
                const std::string n = std::to_string(w);
                EXPECT_NEAR(iGetDblOpt(res, ("Brake.ResponseTime." + n).c_str(), 0), TResp, 1e-6);
                EXPECT_NEAR(iGetDblOpt(res, ("Brake.BuildUpTime." + n).c_str(), 0), buildUp, 2e-3);
            }
            EXPECT_EQ(iGetIntOpt(res, "Brake.nAxle", 0), 2);
            InfoDelete(res);
        }
        fs::remove_all(dir / "ModelCheck");
        Vhcl_Delete(0);
    }
    InfoDelete(mc);
    fs::remove_all(dir);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// ---- switched on ----

// Switched on, the totals with their factors reach the wheel records and, through the power
// train's post step, the wheel carriers; also when the power train is switched off and only its
// post step runs.
TEST_F(CarBrakeTest, SwitchedOnTheTotalsWithFactorsReachTheWheels)
{
    for (const bool ptOff : {false, true}) {
        SCOPED_TRACE(ptOff ? "power train off" : "power train on");
        ASSERT_TRUE(readWithBrake("Dummy"));
        if (ptOff) InfoSetStr(inf, "PowerTrain.Kind", "none");
        ASSERT_EQ(start(0), 0) << firstReport();
        EXPECT_EQ(BrakeDisabled, 0);
        EXPECT_EQ(PowerTrainDisabled, ptOff ? 1 : 0);
        Brake.Trq_ext[0] = 100.0;
        ASSERT_TRUE(run(1));
        EXPECT_EQ(Vehicle.Wheel[0]->Trq_Brake, 200.0);
        EXPECT_EQ(Vehicle.Wheel[0]->Trq_B2WC, 200.0);
        EXPECT_EQ(Brake.Trq_tot[0], 200.0);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(Vehicle.Trq_DriveSrc_trg[i], -99999.0) << i;
            EXPECT_EQ(Vehicle.Wheel[i]->Trq_BrakeReg_max, 0.0) << i << ": no electric drive";
        }
        Vhcl_Delete(0);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// Bad brake data fail the vehicle's build with the brake's flag (8) and a report that names the
// key in full.
TEST_F(CarBrakeTest, BadBrakeDataFailTheBuildWithTheKeyNamed)
{
    const struct {
        const char *key, *value; // replaced in the example car's data set
    } cases[] = {
        {"Brake.System.tBuildUp", "slow"},
        {"Brake.System.PedalAct2pMC", ""},
        {"Brake.Control.Kind", "AirBasic"},
    };
    for (const auto &c : cases) {
        InfoDelete(inf);
        inf = InfoNew();
        ASSERT_TRUE(readExampleCar());
        InfoSetStr(inf, c.key, c.value);
        EXPECT_EQ(start(0), -8) << c.key;
        EXPECT_TRUE(std::any_of(Reports.begin(), Reports.end(),
                                [&](const std::string &r) {
                                    return r.find(c.key) != std::string::npos ||
                                           r.find(std::string("Unknown kind '") + c.value) !=
                                               std::string::npos;
                                }))
            << c.key << ": " << ::testing::PrintToString(Reports);
        Reports.clear();
        Vhcl_Delete(0);
    }
}

// A pedal ramp of 1/s through the example's own brake: the master cylinder follows the pedal at
// once (100 bar x pedal); the wheels get it through the response delay and the build-up filter
// f += r dt, r += dt / (T1 T2 + dt) (pMC - f - (T1 + T2) r): on a ramp of k = 100 bar/s that
// filter settles at r = k and f = pMC - (T1 + T2) k, so each wheel's pressure lags the master
// cylinder by (T1 + T2 - dt) k = 5.686 bar (the delay only holds the filter at rest at the
// start). The torques are the wheels' gains times that pressure, front to rear 24.09 : 6.90
// (77.7 % front), in the brake and in the vehicle's wheel records. Held at full pedal the
// pressures reach 100 bar: 2409 Nm front, 690 Nm rear.
TEST_F(CarBrakeTest, PedalRampGivesTheDataSetsPressuresAndTorques)
{
    ASSERT_TRUE(readExampleCar());
    ASSERT_EQ(start(0), 0) << firstReport();
    const double lag = (T1 + T2 - Dt) * PedalAct2pMC; // [bar] at 100 bar/s
    const struct {
        int cycle; // pedal = cycle / 1000
        double pMC, pWB;
    } points[] = {
        {300, 30, 30 - lag},
        {500, 50, 50 - lag},
        {1000, 100, 100 - lag},
        {1600, 100, 100}, // held 0.6 s at full pedal
    };
    size_t next = 0;
    for (int k = 1; k <= 1600; k++) {
        Brake.Pedal = std::min(k / 1000.0, 1.0);
        ASSERT_TRUE(run(1));
        if (k != points[next].cycle) continue;
        const auto &p = points[next++];
        SCOPED_TRACE("pedal " + std::to_string(Brake.Pedal) + ", cycle " + std::to_string(k));
        EXPECT_NEAR(Brake.HydSys.pMC, p.pMC, 1e-9);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(Brake.HydSys.pWB[i], p.pWB, 0.01) << i;
            const double trq = (i < 2 ? GainF : GainR) * Brake.HydSys.pWB[i];
            EXPECT_NEAR(Brake.Trq_WB[i], trq, 1e-9) << i;
            EXPECT_NEAR(wheelTorque(i), trq, 1e-9) << i;
            EXPECT_NEAR(Vehicle.Wheel[i]->Trq_B2WC, trq, 1e-9) << i;
        }
        EXPECT_NEAR(wheelTorque(0) / (wheelTorque(0) + wheelTorque(2)), GainF / (GainF + GainR),
                    1e-9);
    }
    EXPECT_EQ(next, std::size(points));
    EXPECT_NEAR(wheelTorque(0), 2409.0, 0.01);
    EXPECT_NEAR(wheelTorque(2), 690.0, 0.01);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// ---- the example car stopping and standing on its Magic Formula tires ----

// From 100 km/h with 40 % of the pedal (40 bar: 963.6 Nm on each front, 276.0 Nm on each rear
// wheel) no tire comes near its peak friction mu_x Fz (PDX1 + PDX2 dfz): the wheels keep
// rolling and the tires pass the brake torques on. Each wheel's spin I w' = Tt - Tb with the
// tire torque Tt = |Fx| r - |My| (the tire's force on its effective rolling radius r, the
// rolling resistance moment My = R0 Fz0 (QSY1 + QSY3 v/V0 + QSY4 (v/V0)^4) (Fz/Fz0)^QSY7 of
// Magic Formula 6.1) and w' = -a / r gives |Fx| = (Tb + |My|) / r - I a / r^2, so the car
// decelerates at a = (sum (Tb + |My|) / r + drag) / (m + sum I / r^2). Between 25 and 5 m/s
// the measured mean deceleration matches that figure, averaged over the same cycles, to 1 %
// (the loads move forward and the body pitches; the sum takes the loads as the tires see them).
// The stopping distance is the distance run while the pressure builds (the response and the
// filter's time constants, tResp + T1 + T2) plus v0^2 / (2 a), to 2 %; then the car stands.
TEST_F(CarBrakeTest, From100KmhItsBrakeTorquesStopItBelowTheTiresFriction)
{
    ASSERT_TRUE(readTire());
    ASSERT_TRUE(readExampleCarOnItsTires());
    const double v0 = 100 / 3.6, Fz0 = c("Vertical.FNOMIN"), R0 = c("Dim.UNLOADED_RADIUS");
    const double V0 = iGetDblOpt(tire, "Roll.LONGVL", c("Model.LONGVL"));
    ASSERT_EQ(start(v0), 0) << firstReport();
    const double m = car.GenBdy1.mass, x0 = car.Fr1.t_0[0];
    double t25 = -1, t5 = -1, tStop = -1, xStop = 0, aSum = 0, useMax = 0, slipMin = 0;
    int n = 0;
    Brake.Pedal = 0.4;
    while (SimCore.Time < 7) {
        ASSERT_TRUE(run(1));
        const double v = car.Fr1.v_0[0];
        if (t25 < 0 && v < 25) t25 = SimCore.Time;
        if (t25 >= 0 && t5 < 0) {
            double f = -car.Aero.Frc_1[0], mEff = m;
            for (int i = 0; i < 4; i++) {
                const auto &tc = car.SuspMod[i].TireCont[0];
                const double Fz = Car.Wheel[i].Fz, r = car.SuspMod[i].Tire[0]->IF.rBelt_eff;
                const double V = v / V0;
                const double My =
                    R0 * Fz0 * std::pow(Fz / Fz0, c("Roll.QSY7")) *
                    (c("Roll.QSY1") + c("Roll.QSY3") * V + c("Roll.QSY4") * V * V * V * V);
                f += (Brake.Trq_WB[i] + My) / r;
                mEff += Car_WheelInertia_Get(i) / (r * r);
                useMax = std::max(useMax, std::fabs(tc.Frc_W[0]) / (muPeak(Fz) * Fz));
                slipMin = std::min(slipMin, car.SuspMod[i].Rotv * r / v - 1);
            }
            aSum += f / mEff;
            n++;
            if (v < 5) t5 = SimCore.Time;
        }
        if (tStop < 0 && v < 0.01) {
            tStop = SimCore.Time;
            xStop = car.Fr1.t_0[0] - x0;
        }
    }
    ASSERT_GT(t5, t25);
    // The torques of the data set's hand computation once the pressure stands.
    EXPECT_NEAR(Brake.Trq_WB[0], 40 * GainF, 1e-6);
    EXPECT_NEAR(Brake.Trq_WB[3], 40 * GainR, 1e-6);
    const double aMeas = 20 / (t5 - t25), aExp = aSum / n;
    const double sExp = v0 * (TResp + T1 + T2) + v0 * v0 / (2 * aExp);
    RecordProperty("Stop40", "deceleration " + std::to_string(aMeas) + " m/s^2 (torques " +
                                 std::to_string(aExp) + "), distance " + std::to_string(xStop) +
                                 " m (" + std::to_string(sExp) + "), stopped at " +
                                 std::to_string(tStop) + " s, friction used " +
                                 std::to_string(useMax) + " of the peak, least slip " +
                                 std::to_string(slipMin));
    EXPECT_LT(useMax, 0.8) << "below the tires' peak friction";
    EXPECT_GT(slipMin, -0.1) << "the wheels roll";
    EXPECT_NEAR(aMeas, aExp, 0.01 * aExp);
    ASSERT_GT(tStop, 0) << "stopped";
    EXPECT_NEAR(xStop, sExp, 0.02 * sExp);
    EXPECT_LT(std::fabs(car.Fr1.v_0[0]), 0.01) << "and stands";
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// A full pedal (100 bar: 2409 Nm front, 690 Nm rear) asks for more than the tires can give at
// the loads braking leaves them (mu_x Fz r: about 1.01 x 5500 N x 0.30 m = 1670 Nm in front and
// 1.09 x 1900 N x 0.30 m = 620 Nm at the rear): all four wheels lock and slide at the slip -1,
// and the car decelerates by the sum of the sliding forces Fx(-1, Fz) of the four tires at
// their loads and its drag. Between 25 and 5 m/s the measured mean deceleration matches that
// sum, averaged over the same cycles, to 2 % (the pitch motion and the lateral offsets of the
// tires are left out) and lies below the peak friction; the stopping distance lies between what
// the peak and what the sliding friction give after the pressure's build-up (the wheels pass
// their peak before they lock).
TEST_F(CarBrakeTest, FullPedalLocksTheWheelsAndStopsAtTheSlidingFriction)
{
    ASSERT_TRUE(readTire());
    ASSERT_TRUE(readExampleCarOnItsTires());
    const double v0 = 100 / 3.6;
    ASSERT_EQ(start(v0), 0) << firstReport();
    const double m = car.GenBdy1.mass, x0 = car.Fr1.t_0[0];
    double t25 = -1, t5 = -1, tStop = -1, xStop = 0, slideSum = 0, peakSum = 0, muMax = 0;
    int n = 0;
    bool locked = true;
    Brake.Pedal = 1.0;
    while (SimCore.Time < 6) {
        ASSERT_TRUE(run(1));
        const double v = car.Fr1.v_0[0];
        if (t25 < 0 && v < 25) t25 = SimCore.Time;
        if (t25 >= 0 && t5 < 0) {
            double slide = -car.Aero.Frc_1[0], peak = slide;
            for (int i = 0; i < 4; i++) {
                const double Fz = Car.Wheel[i].Fz;
                slide += -fx(-1, Fz);
                peak += muPeak(Fz) * Fz;
                muMax = std::max(muMax, muPeak(Fz));
                locked = locked && std::fabs(car.SuspMod[i].Rotv) < 1e-9;
            }
            slideSum += slide / m;
            peakSum += peak / m;
            n++;
            if (v < 5) t5 = SimCore.Time;
        }
        if (tStop < 0 && std::fabs(v) < 0.01) {
            tStop = SimCore.Time;
            xStop = car.Fr1.t_0[0] - x0;
        }
    }
    ASSERT_GT(t5, t25);
    EXPECT_TRUE(locked) << "every wheel locked from 25 to 5 m/s";
    const double aMeas = 20 / (t5 - t25), aSlide = slideSum / n, aPeak = peakSum / n;
    const double sBuild = v0 * (TResp + T1 + T2);
    const double sSlide = sBuild + v0 * v0 / (2 * aSlide), sPeak = sBuild + v0 * v0 / (2 * aPeak);
    RecordProperty("StopFull", "deceleration " + std::to_string(aMeas) + " m/s^2 (sliding " +
                                   std::to_string(aSlide) + ", peak " + std::to_string(aPeak) +
                                   "), distance " + std::to_string(xStop) + " m (between " +
                                   std::to_string(sPeak) + " and " + std::to_string(sSlide) +
                                   "), stopped at " + std::to_string(tStop) + " s");
    EXPECT_NEAR(aMeas, aSlide, 0.02 * aSlide);
    EXPECT_LT(aMeas, aPeak);
    EXPECT_LT(aMeas, muMax * G);
    ASSERT_GT(tStop, 0) << "stopped";
    EXPECT_GT(xStop, sPeak);
    EXPECT_LT(xStop, sSlide);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// On a 20 % grade, nose downhill, with the park brake pulled: the rear wheels get the data
// set's 1200 Nm each (nothing in front), and the car stands. The grade pulls with
// m g sin(atan 0.2) = 2885 N, which needs 2885 N x 0.29 m = 837 Nm at the wheels: the park
// brake's 2400 Nm hold with a margin of 2.9, and the rear tires' friction (about 1.0 x their
// 5200 N on the grade) holds too. The front wheels roll free, so the car settles on the rear
// tires' standstill springs alone, by some centimetres; from 10 s to 20 s it moves by less than 0.2
// mm and never faster than 1 mm/s, and the rear tires' longitudinal forces carry the pull. Without
// the park brake the same car rolls away.
TEST_F(CarBrakeTest, ParkBrakeHoldsItOnATwentyPercentGrade)
{
    constexpr double Grade = 0.2;
    TestRoadProject project({"MidSizeCar_MF61"}, TireDir);
    ASSERT_TRUE(project.ok());
    for (const double park : {1.0, 0.0}) {
        SCOPED_TRACE("park " + std::to_string(park));
        tTestRoad::get().Grade = Grade;
        InfoDelete(inf);
        inf = InfoNew();
        ASSERT_TRUE(readExampleCarOnItsTires());
        SimCore.Time = 0;
        DrivMan.Start.Orient[1] = std::atan(Grade); // nose down, parallel to the road
        ASSERT_EQ(start(0), 0) << firstReport();
        const double m = car.GenBdy1.mass;
        const double x0 = car.Fr1.t_0[0];
        double x10 = 0, vMax = 0;
        Brake.Park = park;
        while (SimCore.Time < (park > 0 ? 20 : 2)) {
            ASSERT_TRUE(run(1));
            if (SimCore.Time < 10.0)
                x10 = car.Fr1.t_0[0];
            else
                vMax = std::max(vMax, std::fabs(car.Fr1.v_0[0]));
        }
        if (park == 0) {
            // About (g sin(atan 0.2) - rolling resistance) x 2 s = 3.6 m/s downhill.
            EXPECT_GT(car.Fr1.v_0[0], 3.0) << "rolls away";
            Vhcl_Delete(0);
            continue;
        }
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(Brake.Trq_PB[i], i < 2 ? 0.0 : ParkR) << i;
            EXPECT_NEAR(wheelTorque(i), i < 2 ? 0.0 : ParkR, 1e-9) << i;
        }
        EXPECT_LT(car.Fr1.t_0[0] - x0, 0.15) << "settles on the rear tires' standstill springs";
        EXPECT_LT(std::fabs(car.Fr1.t_0[0] - x10), 2e-4) << "no creep";
        EXPECT_LT(vMax, 1e-3);
        const double pull = m * G * Grade / std::sqrt(1 + Grade * Grade);
        double fxRear = 0;
        for (int i = 2; i < 4; i++) fxRear += car.SuspMod[i].TireCont[0].Frc_W[0];
        RecordProperty("Grade20", "pull " + std::to_string(pull) + " N, rear tires " +
                                      std::to_string(-fxRear) + " N, settled by " +
                                      std::to_string(car.Fr1.t_0[0] - x0) + " m");
        EXPECT_NEAR(-fxRear, pull, 0.03 * pull) << "the rear tires take the pull";
        Vhcl_Delete(0);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
