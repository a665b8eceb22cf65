// The example car on its Magic Formula 6.1 tires (Data/Tire/MidSizeCar_MF61), run through the
// application's vehicle hooks: its tire file holds what the conversion of its property file
// gives; braked with locked wheels from 100 km/h on the flat road it stops at the deceleration of
// the tires' sliding friction; in a steady circle at small lateral acceleration it turns at the
// yaw rate of the linear single-track model with its understeer gradient; held on its brakes on
// a 10 % grade it does not creep. The tire figures are computed here from the
// Magic Formula 6.1 coefficients of the tire file.
#include "app/Vhcl.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/SimCore.h"
#include "tests/common/SharedData_TestUtil.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"
#include "vehicle/tire/Tire_TirFile.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/app/RoadCP_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr double G = 9.806;
const char *const TireDir = VTX_SOURCE_DIR "/examples/Project/Data/Tire/";

class CarMFTest : public CarRunFixture {
  protected:
    void SetUp() override
    {
        CarRunFixture::SetUp();
        // The tire's keys as the kind sees them: the tire file.
        tire = InfoNew();
        ASSERT_TRUE(readExampleTire(tire));
    }
    void TearDown() override
    {
        // The wheels' brake and drive torques and the virtual force are the test's inputs.
        for (int i = 0; i < 4; i++)
            if (Vehicle.Wheel[i] != nullptr)
                Vehicle.Wheel[i]->Trq_B2WC = Vehicle.Wheel[i]->Trq_Drive = 0;
        Car.Virtual = tCarVirtualIn{};
        Brake.Pedal = 0.0;
        InfoDelete(tire);
        CarRunFixture::TearDown();
    }

    double c(const char *key) const { return iGetDblOpt(tire, key, NAN); }
    double Fz0() const { return c("Vertical.FNOMIN"); }

    // Pure longitudinal force of the tire at slip kappa and load Fz, no camber, the inflation
    // pressure at its nominal value (as the file has it) and the road friction of the data.
    double fx(double kappa, double Fz) const
    {
        const double dfz = (Fz - Fz0()) / Fz0();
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
    // Pneumatic trail [m] at small slip at load Fz: Dt of the aligning moment (no camber, the
    // nominal pressure).
    double pneumaticTrail(double Fz) const
    {
        return (c("Align.QDZ1") + c("Align.QDZ2") * (Fz - Fz0()) / Fz0()) *
               c("Dim.UNLOADED_RADIUS") * Fz / Fz0();
    }
    // Peak longitudinal friction coefficient at load Fz.
    double muX(double Fz) const { return c("Long.PDX1") + c("Long.PDX2") * (Fz - Fz0()) / Fz0(); }
    // Cornering stiffness [N/rad] at load Fz and inclination gamma (nominal pressure).
    double corneringStiffness(double Fz, double gamma) const
    {
        return std::fabs(
            c("Lat.PKY1") * Fz0() * (1 - c("Lat.PKY3") * std::fabs(gamma)) *
            std::sin(c("Lat.PKY4") *
                     std::atan(Fz / ((c("Lat.PKY2") + c("Lat.PKY5") * gamma * gamma) * Fz0()))));
    }

    // A number of a key of the example car's data set (the n-th of its values).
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

    static void brake(double trq)
    {
        for (int i = 0; i < 4; i++) Vehicle.Wheel[i]->Trq_B2WC = trq;
    }
    static double speed() { return std::hypot(car.Fr1.v_0[0], car.Fr1.v_0[1]); }

    // Builds the car of inf for steps of dt (the power train sizes its sub-steps by it) and
    // starts it at v: 0 or the failing step's code. steps(n, dt) then runs n of them.
    int startWithStep(double v, double dt)
    {
        SimCore.DeltaT = dt;
        return start(v);
    }
    static bool steps(int n, double dt)
    {
        for (int i = 0; i < n; i++) {
            if (Vhcl_Calc(dt) != 0) return false;
            SimCore.Time += dt;
        }
        return true;
    }

    tInfo *tire = nullptr;
};

// The example's tire carries the public property file's coefficients (its keys as the kind's
// conversion of the file gives them, every one with the file's value), with a few settings in
// place of the file's; it names no property file of its own (the project holds none).
TEST_F(CarMFTest, TireIsItsPropertyFileWithItsSettings)
{
    const std::string tir = std::string(VTX_TIRE_SAMPLES) + "/externdata_sample_mf61.tir";
    VTX_REQUIRE_SHARED_DATA(tir);
    EXPECT_FALSE(iEntryExists(tire, "AdamsPropertyFile"));
    tInfo *conv = InfoNew();
    ASSERT_EQ(Tire_MagicFormula_Adams2Inf(conv, tir.c_str()), 0);
    char **keys = InfoListKeys(conv, "", 3);
    ASSERT_NE(keys, nullptr);
    int n = 0;
    for (char **k = keys; *k != nullptr; k++) {
        const std::string key = *k;
        free(*k);
        if (key == "FileIdent" || key == "Model.USE_MODE" || key == "Vertical.VERTICAL_STIFFNESS") continue;
        n++;
        EXPECT_STREQ(iGetStrOpt(tire, key.c_str(), "<missing>"), iGetStrOpt(conv, key.c_str(), "")) << key;
    }
    free(keys);
    InfoDelete(conv);
    EXPECT_GT(n, 200) << "the whole property file, not a part of it";
    // The settings: steady-state combined slip, the vertical force law with the stiffness the
    // file gives at the nominal load, right wheels mirrored.
    EXPECT_EQ(iGetIntOpt(tire, "Model.USE_MODE", 0), 4);
    const double q1 = c("Vertical.Q_FZ1"), q2 = c("Vertical.Q_FZ2"), R0 = c("Dim.UNLOADED_RADIUS");
    const double x = (-q1 + std::sqrt(q1 * q1 + 4 * q2)) / (2 * q2); // deflection / R0 at FNOMIN
    EXPECT_NEAR(Fz0() / R0 * (q1 + 2 * q2 * x), c("Vertical.VERTICAL_STIFFNESS"), 10);
    EXPECT_STREQ(iGetStrOpt(tire, "Side", ""), "left");
}

// Released at 100 km/h with a brake torque of 4000 Nm on each wheel, more than any tire can
// pass on (mu x Fz x R < 1.1 x 7000 N x 0.31 m = 2400 Nm), the wheels lock and slide at the
// longitudinal slip -1: the car decelerates by the sum of the sliding forces Fx(-1, Fz) of the
// four tires at their loads (the load moves forward while braking) and its drag. Between 25 and
// 5 m/s the measured mean deceleration matches that sum, averaged over the same time, to 2 %
// (the pitch motion and the lateral offsets of the tires are left out); it lies below the peak
// friction mu_x g at every load the car shows, and the car stops without rolling back.
TEST_F(CarMFTest, BrakedWithLockedWheelsFromFullSpeedStops)
{
    ASSERT_TRUE(readExampleCarOnItsTires());
    const double v0 = 100 / 3.6;
    ASSERT_EQ(start(v0), 0) << firstReport();
    const double m = car.GenBdy1.mass;
    double t25 = -1, t5 = -1, expSum = 0, muPeakMin = 10;
    int nExp = 0;
    double tStop = -1;
    while (SimCore.Time < 8) {
        brake(4000);
        ASSERT_TRUE(run(1));
        const double v = car.Fr1.v_0[0];
        if (t25 < 0 && v < 25) t25 = SimCore.Time;
        if (t25 >= 0 && t5 < 0) {
            double f = -car.Aero.Frc_1[0];
            for (int i = 0; i < 4; i++) {
                const double Fz = Car.Wheel[i].Fz;
                f += -fx(-1, Fz);
                muPeakMin = std::min(muPeakMin, muX(Fz));
                EXPECT_LT(std::fabs(car.SuspMod[i].Rotv), 1e-9) << "wheel " << i << " locked";
            }
            expSum += f / m;
            nExp++;
            if (v < 5) t5 = SimCore.Time;
        }
        if (tStop < 0 && std::fabs(v) < 0.01) tStop = SimCore.Time;
    }
    ASSERT_GT(t5, t25);
    const double aMeas = 20 / (t5 - t25), aExp = expSum / nExp;
    RecordProperty("Deceleration", std::to_string(aMeas) + " m/s^2, sliding forces and drag " +
                                       std::to_string(aExp) + " m/s^2, stopped at " +
                                       std::to_string(tStop) + " s");
    EXPECT_NEAR(aMeas, aExp, 0.02 * aExp) << "to 25 m/s at " << t25 << " s, to 5 m/s at " << t5;
    EXPECT_LT(aMeas, muPeakMin * G) << "sliding, below the peak friction";
    EXPECT_GT(tStop, 0) << "stopped";
    EXPECT_LT(tStop, t5 + 1.5) << "stopped soon after 5 m/s";
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// At 20 m/s with the steering wheel held at the angle that gives about 2 m/s^2 of lateral
// acceleration by the linear single-track model, held at speed by a drive torque on the front
// wheels, the car settles on a circle. The model's yaw rate is r = V delta / (l + K V^2), with
// the understeer gradient K = m_f / C_f - m_r / C_r from the axle masses (centre of mass) and
// the axles' cornering stiffnesses at the wheel loads running straight ahead (Magic Formula 6.1:
// PKY1 Fz0 (1 - PKY3 |gamma|) sin(PKY4 atan(Fz / (PKY2 Fz0))), at the static cambers); its
// understeer lowers r by about 15 % from the neutral V delta / l. The tires' pneumatic trails
// (Dt = (QDZ1 + QDZ2 dfz) R0 Fz / Fz0: 31 mm in front, 21 mm in the rear) move the side forces
// behind the axles and add about a quarter to K (gradient Kt); what the model leaves out
// besides - the camber the body roll gives the wheels (about 1.7 deg here, the camber thrust
// PKY6 Fz gamma some 5 to 8 % of an outer wheel's side force), the toe-in under lateral load
// transfer and the tires' side force offsets, which no longer cancel across an axle - adds
// understeer as well. So r lies below both linear figures, and within 10 % of the one with
// trails; the understeer is plain: r lies below the neutral figure by more than half of what
// the model gives.
TEST_F(CarMFTest, SteadyCircleShowsTheYawRateOfItsUndersteerGradient)
{
    ASSERT_TRUE(readExampleCarOnItsTires());
    const double V = 20;
    ASSERT_EQ(start(V), 0) << firstReport();
    const unsigned savedSteerBy = DrivMan.SteerBy;
    const auto savedVC = VehicleControl.Steering;

    // The linear model from the data set and the axle loads running straight ahead (averaged
    // over the second before the steering begins: the start leaves a little vertical motion).
    const double m = car.GenBdy1.mass;
    const double l = vhclValue("Wheel.fl.pos") - vhclValue("Wheel.rl.pos");
    const double camF = vhclValue("SuspF.Kin.0.L.rx"), camR = vhclValue("SuspR.Kin.0.L.rx");
    auto holdSpeed = [&] {
        // Drive torque on the front wheels holding the speed: 2 1/s of the speed error.
        const double f = 2.0 * m * (V - car.Fr1.v_1[0]);
        for (int i = 0; i < 2; i++) Vehicle.Wheel[i]->Trq_Drive = 0.5 * f * 0.3;
    };
    double Fz[4] = {};
    int nLoad = 0;
    while (SimCore.Time < 1) {
        holdSpeed();
        ASSERT_TRUE(run(1));
        for (int i = 0; i < 4; i++) Fz[i] += Car.Wheel[i].Fz;
        nLoad++;
    }
    double FzF = 0, FzR = 0, Cf = 0, Cr = 0, tf = 0, tr = 0;
    for (int i = 0; i < 4; i++) {
        Fz[i] /= nLoad;
        (i < 2 ? FzF : FzR) += Fz[i];
        (i < 2 ? Cf : Cr) += corneringStiffness(Fz[i], i < 2 ? camF : camR);
        (i < 2 ? tf : tr) += 0.5 * pneumaticTrail(Fz[i]);
    }
    // The wheels carry the weight less the aerodynamic lift (0.30 x 0.5 rho A V^2 = 159 N).
    ASSERT_NEAR(FzF + FzR, m * G - 0.5 * 1.205 * 0.30 * 2.2 * V * V, 0.002 * m * G)
        << car.Aero.Frc_1[2];
    // The axles' shares of the mass, from its centre of mass.
    const double lf = car.Axle.lf, lr = car.Axle.lr;
    EXPECT_NEAR(lf + lr, l, 1e-9);
    const double K = m * lr / l / Cf - m * lf / l / Cr;
    // With the pneumatic trails the side forces act behind the axles: the moment balance takes
    // lf - tf and lr + tr, the slip angles still l.
    const double lt = l - tf + tr, Kt = m * (lr + tr) / lt / Cf - m * (lf - tf) / lt / Cr;
    // Wheel steer angle per steering-wheel angle: rack travel per steering-wheel angle times
    // the wheel's turn per rack travel.
    const double ratio = vhclValue("SuspF.Kin.0.L.rz", 2) / vhclValue("Steering.Rack2StWhl");
    const double ay = 2, delta = (l + K * V * V) * ay / (V * V);
    const double steer = delta / ratio;

    DrivMan.SteerBy = 1; // steering by angle
    double rSum = 0, vSum = 0;
    int n = 0;
    while (SimCore.Time < 8) {
        const double t = SimCore.Time - 1; // steering ramped up in a second
        VehicleControl.Steering.Ang = steer * std::min(t, 1.0);
        VehicleControl.Steering.AngVel = t < 1.0 ? steer : 0;
        holdSpeed();
        ASSERT_TRUE(run(1));
        if (SimCore.Time > 6) {
            rSum += car.Fr1.omega_0[2];
            vSum += speed();
            n++;
        }
    }
    DrivMan.SteerBy = savedSteerBy;
    VehicleControl.Steering = savedVC;
    const double r = rSum / n, v = vSum / n;
    const double rNeutral = v * delta / l, rLin = v * delta / (l + K * v * v),
                 rTrail = v * delta / (l + Kt * v * v);
    EXPECT_GT(K, 0) << "understeering by its axle loads and tires";
    EXPECT_GT(Kt, K) << "the trails add understeer";
    EXPECT_NEAR(v, V, 0.3);
    const std::string figures = "r " + std::to_string(r) + ", neutral " + std::to_string(rNeutral) +
                                ", linear " + std::to_string(rLin) + ", with trails " +
                                std::to_string(rTrail);
    RecordProperty("YawRates", figures);
    EXPECT_LT(r, rLin) << figures;
    EXPECT_LT(r, rTrail) << figures;
    EXPECT_GT(r, 0.9 * rTrail) << figures;
    EXPECT_LT(r, rNeutral - 0.5 * (rNeutral - rLin)) << "the understeer shows: " << figures;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// Standing on a 10 % grade, nose downhill, with 3000 Nm of brake torque on each wheel (the
// tires' friction holds up to about 0.9 of the weight, the grade pulls with 0.0995 of it), the
// car settles on its tires' standstill springs by about 2 cm, rocks on them with a decaying
// amplitude of a millimetre, and then stays where it is: from 10 s to 20 s it moves by less
// than 0.2 mm and never faster than 1 mm/s. At the end its tires' longitudinal forces add up
// to the pull of the grade, m g sin(atan 0.1).
TEST_F(CarMFTest, HeldOnItsBrakesOnATenPercentGradeDoesNotCreep)
{
    // The example project's tire with the graded road as its contact-point model, in a project
    // of its own.
    constexpr double Grade = 0.1;
    TestRoadProject project({"MidSizeCar_MF61"}, TireDir);
    ASSERT_TRUE(project.ok());
    tTestRoad::get().Grade = Grade;

    ASSERT_TRUE(readExampleCarOnItsTires());
    DrivMan.Start.Orient[1] = std::atan(Grade); // nose down, parallel to the road
    ASSERT_EQ(start(0), 0) << firstReport();
    const auto *head = static_cast<const tTireHead *>(car.SuspMod[0].Tire[0]->Model);
    ASSERT_NE(head, nullptr);
    ASSERT_NE(head->StandStill, nullptr) << "the Magic Formula kind makes its standstill model";
    EXPECT_NEAR(car.Fr1.r_zyx[1], std::atan(Grade), 2e-3) << "the body lies along the road";

    const double m = car.GenBdy1.mass;
    const double x0 = car.Fr1.t_0[0];
    double x10 = 0, vMax = 0;
    while (SimCore.Time < 20) {
        brake(3000);
        ASSERT_TRUE(run(1));
        if (SimCore.Time < 10.0) {
            x10 = car.Fr1.t_0[0];
        } else {
            vMax = std::max(vMax, std::fabs(car.Fr1.v_0[0]));
        }
    }
    EXPECT_LT(car.Fr1.t_0[0] - x0, 0.03) << "settles on its standstill springs";
    EXPECT_LT(std::fabs(car.Fr1.t_0[0] - x10), 2e-4) << "no creep";
    EXPECT_LT(vMax, 1e-3);
    double fx = 0;
    for (int i = 0; i < 4; i++) fx += car.SuspMod[i].TireCont[0].Frc_W[0];
    const double pull = m * G * Grade / std::sqrt(1 + Grade * Grade);
    EXPECT_NEAR(-fx, pull, 0.02 * pull) << "the tires take the pull of the grade";
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// Braked to rest from 80 km/h at 0.4 pedal (40 bar: 963.6 Nm on each front wheel, 276 Nm on
// each rear one), with the car's power train and with the Dummy one, at steps of 1 ms and of
// 0.25 ms. Below 5 m/s the brake torques stand and the wheels roll: the front tire's force is
// the brake torque over its lever less what decelerates the wheel, the same at every step, and
// stays within 5 % of its mean until the wheel's belt speed falls into the standstill range
// (0.5 m/s). The wheel spin's step must not swing against the tire's slip stiffness, which
// grows as 1/v (at 1 ms it did below some 6 m/s, between -5300 and +2600 N). The car stops
// where it stops at the finer step, to 0.5 %.
TEST_F(CarMFTest, BrakedToRestItsTireForceStaysSteadyAtEveryStep)
{
    for (const bool withPT : {true, false}) {
        double dist[2] = {};
        int k = 0;
        for (const double dt : {0.001, 0.00025}) {
            SCOPED_TRACE(std::string(withPT ? "power train" : "Dummy") + ", dt " + std::to_string(dt));
            InfoDelete(inf);
            inf = InfoNew();
            ASSERT_TRUE(withPT ? readExampleCarWithPowerTrain() : readExampleCarOnItsTires());
            ASSERT_EQ(startWithStep(80 / 3.6, dt), 0) << firstReport();
            const double x0 = car.Fr1.t_0[0];
            const auto &tire = car.SuspMod[0].Tire[0]->IF;
            Brake.Pedal = 0.4;
            double sum = 0, fMin = 1e9, fMax = -1e9, xStop = -1;
            int n = 0;
            while (SimCore.Time < 12 && xStop < 0) {
                ASSERT_TRUE(steps(1, dt));
                const double v = car.Fr1.v_0[0], fx = car.SuspMod[0].TireCont[0].Frc_W[0];
                if (v < 5 && tire.vBelt > 0.5) {
                    sum += fx;
                    fMin = std::min(fMin, fx);
                    fMax = std::max(fMax, fx);
                    n++;
                }
                if (v < 0.01) xStop = car.Fr1.t_0[0] - x0;
            }
            ASSERT_GT(n, 100);
            ASSERT_GT(xStop, 0) << "stopped";
            const double mean = sum / n;
            EXPECT_NEAR(Brake.Trq_WB[0], 40 * 24.09, 1e-6) << "the data set's 24.09 Nm/bar";
            EXPECT_LT(mean, -0.9 * Brake.Trq_WB[0] / 0.31) << "the brake torque's force";
            EXPECT_LT(std::max(fMax - mean, mean - fMin), 0.05 * std::fabs(mean))
                << "from " << fMin << " to " << fMax << " N about " << mean;
            dist[k++] = xStop;
            Vhcl_Delete(0);
            SimCore.Time = 0;
        }
        EXPECT_NEAR(dist[0], dist[1], 0.005 * dist[1]) << (withPT ? "power train" : "Dummy");
    }
    SimCore.DeltaT = Dt;
}

// Coasting at walking pace (10 km/h) on its free wheels the tires roll at the small slip their
// rolling resistance asks: the front tire's force stays within 20 N of its mean (the wheel no
// longer swings at each step between about +-4400 N).
TEST_F(CarMFTest, CoastingAtWalkingPaceTheWheelsRollSteadily)
{
    ASSERT_TRUE(readExampleCarOnItsTires());
    ASSERT_EQ(start(10 / 3.6), 0) << firstReport();
    ASSERT_TRUE(run(100)); // past the start
    double sum = 0, fMin = 1e9, fMax = -1e9;
    const int n = 2000;
    for (int i = 0; i < n; i++) {
        ASSERT_TRUE(run(1));
        const double fx = car.SuspMod[0].TireCont[0].Frc_W[0];
        sum += fx;
        fMin = std::min(fMin, fx);
        fMax = std::max(fMax, fx);
    }
    const double mean = sum / n;
    EXPECT_LT(std::fabs(mean), 100) << "only the rolling resistance";
    EXPECT_LT(std::max(fMax - mean, mean - fMin), 20) << fMin << " .. " << fMax;
}

// Locked (4000 Nm on each wheel) from 8 m/s, the wheels slide at the slip -1 down to walking
// pace and below: in each 50 ms between 5 and 0.5 m/s the car decelerates by the sum of the
// sliding forces Fx(-1, Fz) of its four tires at their loads and its drag, averaged over the
// same cycles, to 5 % (at 1 m/s it took the tires' peak force instead, some 35 % more).
TEST_F(CarMFTest, LockedDownToWalkingPaceItSlidesAtTheSlidingFriction)
{
    ASSERT_TRUE(readExampleCarOnItsTires());
    ASSERT_EQ(start(8), 0) << firstReport();
    const double m = car.GenBdy1.mass;
    double vStart = -1, sumExp = 0;
    int n = 0, windows = 0;
    while (SimCore.Time < 3) {
        brake(4000);
        ASSERT_TRUE(run(1));
        const double v = car.Fr1.v_0[0];
        if (v > 5 || v < 0.5) {
            vStart = -1;
            continue;
        }
        for (int i = 0; i < 4; i++)
            ASSERT_LT(std::fabs(car.SuspMod[i].Rotv), 1e-9) << "wheel " << i << " locked";
        double f = -car.Aero.Frc_1[0];
        for (int i = 0; i < 4; i++) f += -fx(-1, Car.Wheel[i].Fz);
        if (vStart < 0) {
            vStart = v, sumExp = 0, n = 0;
            continue;
        }
        sumExp += f / m;
        n++;
        if (n == 50) {
            const double aMeas = (vStart - v) / (n * Dt), aExp = sumExp / n;
            EXPECT_NEAR(aMeas, aExp, 0.05 * aExp) << "from " << vStart << " to " << v << " m/s";
            windows++;
            vStart = v, sumExp = 0, n = 0;
        }
    }
    EXPECT_GT(windows, 8);
}

// The car of the test run Empty (the example car with its power train, at rest on the flat
// road, nothing pressed) stands: less than 1 mm in 10 s. Its standing tires took the Magic
// Formula's forces at zero slip (the curve's shifts: some 30 N along and 80 N across each, and
// an aligning moment on the inclined spin axes) as real, and crept 14 mm.
TEST_F(CarMFTest, StandingOnTheFlatRoadItDoesNotCreep)
{
    ASSERT_TRUE(readExampleCarWithPowerTrain());
    ASSERT_EQ(start(0), 0) << firstReport();
    const double x0 = car.Fr1.t_0[0], y0 = car.Fr1.t_0[1];
    ASSERT_TRUE(run(10000));
    EXPECT_LT(std::hypot(car.Fr1.t_0[0] - x0, car.Fr1.t_0[1] - y0), 1e-3);
    EXPECT_LT(std::fabs(car.Fr1.v_0[0]), 1e-4);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
