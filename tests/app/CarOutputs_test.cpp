// The example car's outputs as an engineer reads them, run through the application's vehicle
// hooks: cornering at 20 m/s its wheel quantities are what its tires computed and the vehicle
// record's wheels show them; its longitudinal acceleration is the slope of its speed at low
// speed, coasting and braking to rest; and its body frames are the sensor framework's frames
// "Vehicle_Fr1A" and "Vehicle_Fr1B", on which a body sensor reads the body's motion.
#include "app/Vhcl.h"
#include "core/dict/DataDict.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "sensors/BdyFrame.h"
#include "sensors/SAngleSensor.h"
#include "sensors/SensorAssembly.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/brake/Brake.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/tire/Tire.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/app/RoadCP_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr double G = 9.806;

class CarOutputsTest : public CarRunFixture {
  protected:
    // The value of a declared quantity (NaN when it is not declared).
    static double quant(const std::string &name)
    {
        const tDDictEntry *e = DDictGetEntry(name.c_str());
        return e != nullptr ? *static_cast<const double *>(e->Var) : NAN;
    }

    // The example car on twin tires at the rear: each rear wheel TwinD outboard of its carrier,
    // so that its two tires sit TwinD on either side of the carrier, the main tire outboard.
    static constexpr double TwinD = 0.12;
    bool readExampleCarOnTwinTires()
    {
        return readExampleCarOnItsTires() && InfoSetStr(inf, "AxleR.TwinTiresOn", "1") == 0 &&
               InfoSetStr(inf, "Wheel.rl.pos", "1.05 0.895 0.2952") == 0 &&
               InfoSetStr(inf, "Wheel.rr.pos", "1.05 -0.895 0.2952") == 0;
    }
    // The turn of the cornering tests: the steering-wheel angle ramped to 0.3 rad in half a
    // second at the car's speed and held for 1.5 s, steered by angle.
    static bool corner()
    {
        const unsigned savedSteerBy = DrivMan.SteerBy;
        const auto savedVC = VehicleControl.Steering;
        DrivMan.SteerBy = 1; // steering by angle
        bool ok = true;
        for (int k = 0; k < 2000 && ok; k++) {
            const double t = k * Dt;
            VehicleControl.Steering.Ang = 0.3 * std::min(t / 0.5, 1.0);
            VehicleControl.Steering.AngVel = t < 0.5 ? 0.6 : 0;
            ok = run(1);
        }
        DrivMan.SteerBy = savedSteerBy;
        VehicleControl.Steering = savedVC;
        return ok;
    }
    // Where the carrier axes put a point at lateral offset y from the carrier of slot i, in Fr0.
    static void besideCarrier(int i, double y, double p[3])
    {
        const tSuspMod &s = car.SuspMod[i];
        for (int k = 0; k < 3; k++) p[k] = s.C.t_0[k] + s.C.Tr2Fr0[k][1] * y;
    }
};

// Steering-wheel angle ramped to 0.3 rad in half a second at 20 m/s and held for 1.5 s: every
// wheel quantity of the car is its tire's interface value (slip angle, longitudinal and turn
// slip, inclination, rim and turn speeds, circumferential speed, road friction, rim angle),
// and the vehicle record's wheels read the same. The values are those of a car in a left turn:
// slip angles of a few tenths of a degree on all wheels, the rims turning at the yaw rate and
// rolling at about the car's speed.
TEST_F(CarOutputsTest, CorneringWheelOutputsAreTheTires)
{
    ASSERT_TRUE(readExampleCarOnItsTires());
    ASSERT_EQ(start(20), 0) << firstReport();
    ASSERT_TRUE(corner()) << firstReport();

    const double yawRate = car.Fr1.omega_0[2];
    EXPECT_GT(yawRate, 0.05) << "turning left";
    EXPECT_GT(Car.Con.v, 19) << "at about 20 m/s";
    const char *const names[4] = {"FL", "FR", "RL", "RR"};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(names[i]);
        const std::string w = names[i];
        const tTireIF &f = car.SuspMod[i].Tire[0]->IF;
        EXPECT_EQ(quant("Car.SlipAngle" + w), f.Alpha);
        EXPECT_EQ(quant("Car.LongSlip" + w), f.Slp);
        EXPECT_EQ(quant("Car.TurnSlip" + w), f.TurnSlp);
        EXPECT_EQ(quant("Car.InclinAngle" + w), f.InclinAngle);
        EXPECT_EQ(quant("Car.WheelSpd_" + w), f.Rim_rotv);
        EXPECT_EQ(quant("Car.WheelTurnSpd_" + w), f.Rim_turnv);
        EXPECT_EQ(quant("Car.v" + w), f.Rim_rotv * f.rBelt_eff);
        EXPECT_EQ(quant("Car.muRoad" + w), f.muRoad);
        EXPECT_EQ(quant("Car.W" + w + ".rot"), f.Rim_rot);
        EXPECT_EQ(quant("Vhcl." + w + ".SideSlip"), quant("Car.SlipAngle" + w));
        EXPECT_EQ(quant("Vhcl." + w + ".LongSlip"), quant("Car.LongSlip" + w));
        EXPECT_EQ(quant("Vhcl." + w + ".vBelt"), quant("Car.v" + w));
        // What a turning car shows.
        EXPECT_GT(std::fabs(f.Alpha), 0.002);
        EXPECT_LT(std::fabs(f.Alpha), 0.05);
        EXPECT_NE(f.Slp, 0.0);
        EXPECT_NEAR(f.Rim_turnv, yawRate, 0.1 * yawRate) << "the rim turns with the car";
        EXPECT_NEAR(quant("Car.v" + w), Car.Con.v, 0.03 * Car.Con.v);
        EXPECT_EQ(quant("Car.muRoad" + w), 1.0) << "the flat road's friction";
        EXPECT_GT(std::fabs(f.Rim_rot), 1.0) << "the rim has turned";
    }
    // The tire's side force points into the turn: slip angles of the same sign all round.
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(std::signbit(Car.Wheel[i].SlipAngle), std::signbit(Car.Wheel[0].SlipAngle)) << i;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The same turn on tires with the Magic Formula's turn slip (use mode 5, with coefficients of
// the order of those published for a car tire, which the sample lacks): each wheel's turn slip is
// its rim's turn speed over the contact point's longitudinal speed, phi_t = psi_dot / V_cx, some
// 0.005 1/m here (the path's curvature), the twin tire's its own; "Car.TurnSlip" and
// "Car.TurnSlipTwin" show them.
TEST_F(CarOutputsTest, CorneringTurnSlipIsTheTiresTurnSpeedOverItsSpeed)
{
    TestRoadProject project({"MidSizeCar_MF61"}, VTX_SOURCE_DIR "/examples/Project/Data/Tire/");
    ASSERT_TRUE(project.ok());
    {
        const std::filesystem::path f = project.Dir / "Data" / "Tire" / "MidSizeCar_MF61";
        std::ifstream in(f);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string from = "Model.USE_MODE = 4";
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(),
                     "Model.USE_MODE = 5\n"
                     "Turn.PECP1 = 0.5\nTurn.PECP2 = 0\nTurn.PDXP1 = 0.4\nTurn.PDXP2 = 0\n"
                     "Turn.PDXP3 = 0\nTurn.PKYP1 = 1\nTurn.PDYP1 = 0.4\nTurn.PDYP2 = 0\n"
                     "Turn.PDYP3 = 0\nTurn.PDYP4 = 0\nTurn.PHYP1 = 1\nTurn.PHYP2 = 0.15\n"
                     "Turn.PHYP3 = 0\nTurn.PHYP4 = -4\nTurn.QDTP1 = 10\nTurn.QBRP1 = 0.1\n"
                     "Turn.QCRP1 = 0.2\nTurn.QCRP2 = 0.1\nTurn.QDRP1 = 1\nTurn.QDRP2 = -1.5");
        std::ofstream(f) << text;
    }
    ASSERT_TRUE(readExampleCarOnTwinTires());
    ASSERT_EQ(start(20), 0) << firstReport();
    ASSERT_TRUE(corner()) << firstReport();
    const double yawRate = car.Fr1.omega_0[2];
    EXPECT_GT(yawRate, 0.05) << "turning left";
    const char *const names[4] = {"FL", "FR", "RL", "RR"};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(names[i]);
        const std::string w = names[i];
        const tTireIF &f = car.SuspMod[i].Tire[0]->IF;
        const double hand = f.Rim_turnv / std::fabs(f.P_v0_W[0]);
        EXPECT_NEAR(f.TurnSlp, hand, 1e-9 * std::fabs(hand));
        EXPECT_NEAR(hand, yawRate / Car.Con.v, 0.1 * yawRate / Car.Con.v)
            << "the car's path curvature";
        EXPECT_EQ(quant("Car.TurnSlip" + w), f.TurnSlp);
        if (i < 2) continue;
        const tTireIF &t = car.SuspMod[i].Tire[1]->IF;
        EXPECT_NEAR(t.TurnSlp, t.Rim_turnv / std::fabs(t.P_v0_W[0]), 1e-9 * std::fabs(hand));
        EXPECT_NE(t.TurnSlp, f.TurnSlp) << "the two tires of a pair move at their own speeds";
        EXPECT_EQ(quant("Car.TurnSlipTwin" + w), t.TurnSlp);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// Twin tires standing: both tires of a rear slot sit where the data set puts them, the main
// tire outboard at the wheel's offset from its carrier and the twin as far inboard, and so do
// their contact points on the flat road. The rear carriers lean 1 degree inwards at the top
// (the data set's camber), so the inboard tire's centre is 2 d sin(1 deg) = 4.2 mm lower than
// the outboard one's: it is deflected by that much more and carries more load, as the tire's
// vertical law Fz = Fz0 (QFZ1 rho/R0 + QFZ2 (rho/R0)^2) says, while the two together carry
// what the single tire of the example car carries plus the twin wheel's weight.
TEST_F(CarOutputsTest, TwinTiresStandAtTheirOffsetsAndShareTheLoad)
{
    ASSERT_TRUE(readExampleCarOnItsTires());
    ASSERT_EQ(start(0), 0) << firstReport();
    ASSERT_TRUE(run(300));
    const double singleFz[2] = {Car.Wheel[2].Fz, Car.Wheel[3].Fz};
    Vhcl_Delete(0);
    InfoDelete(inf);
    inf = InfoNew();
    ASSERT_TRUE(readExampleCarOnTwinTires());
    ASSERT_EQ(start(0), 0) << firstReport();
    ASSERT_TRUE(run(300));

    // The vertical law of the example tire at rest: rho from Fz.
    constexpr double Fz0 = 4000, R0 = 0.3135, Q1 = 12.6550, Q2 = 15.4;
    auto deflection = [](double Fz) {
        return R0 * (-Q1 + std::sqrt(Q1 * Q1 + 4 * Q2 * Fz / Fz0)) / (2 * Q2);
    };
    const double wheelWeight = 18 * G; // the data set's wheel
    for (int i = 2; i < 4; i++) {
        SCOPED_TRACE(i == 2 ? "RL" : "RR");
        const double out = i == 2 ? TwinD : -TwinD; // the outboard side's y in the carrier axes
        const tTireIF &m = car.SuspMod[i].Tire[0]->IF, &t = car.SuspMod[i].Tire[1]->IF;
        double pm[3], pt[3];
        besideCarrier(i, out, pm);
        besideCarrier(i, -out, pt);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(m.WC_t_0[k], pm[k], 1e-12) << "main tire's centre, " << k;
            EXPECT_NEAR(t.WC_t_0[k], pt[k], 1e-12) << "twin tire's centre, " << k;
        }
        const auto &cm = car.SuspMod[i].TireCont[0], &ct = car.SuspMod[i].TireCont[1];
        // On the road the contact points lie 2 d apart along the carrier's y axis (toed in).
        for (int k = 0; k < 2; k++)
            EXPECT_NEAR(cm.P_t_0[k] - ct.P_t_0[k], car.SuspMod[i].C.Tr2Fr0[k][1] * 2 * out, 0.2e-3) << k;
        // The inboard tire is the lower one, by the carrier's lean (the design's 1 degree, a
        // little less at the static travel).
        const double drop = m.WC_t_0[2] - t.WC_t_0[2];
        EXPECT_NEAR(drop, 2 * TwinD * std::sin(1.0 * M_PI / 180), 0.05 * drop);
        const double Fm = Car.Wheel[i].Fz, Ft = Car.Twin[car_TwinIndex(i)].Fz;
        EXPECT_GT(Ft - Fm, 500) << "the lower tire carries more";
        EXPECT_NEAR(deflection(Ft) - deflection(Fm), drop, 0.02 * drop) << Fm << " N, " << Ft << " N";
        EXPECT_NEAR(Fm + Ft, singleFz[i - 2] + wheelWeight, 0.003 * singleFz[i - 2]);
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// Twin tires in the turn of CorneringWheelOutputsAreTheTires: the tire of a pair that lies
// nearer the turn's centre moves slower, by the yaw rate times the 2 d between the tires
// (omega x (R (0, 2 d, 0)) at the contact points), while both rims turn at the wheel's speed:
// their longitudinal slips differ, their slip angles differ as their longitudinal speeds
// (their lateral speeds are the carrier's), and the carrier's lean in the roll shares the load
// between them anew. The twin block's outputs are the twin tire's, and the vehicle record's
// wheel gives the means of the two.
TEST_F(CarOutputsTest, TwinTiresInATurnDifferByTheirOffset)
{
    ASSERT_TRUE(readExampleCarOnTwinTires());
    ASSERT_EQ(start(20), 0) << firstReport();
    ASSERT_TRUE(corner()) << firstReport();
    EXPECT_GT(car.Fr1.omega_0[2], 0.05) << "turning left";

    for (int i = 2; i < 4; i++) {
        const std::string w = i == 2 ? "RL" : "RR";
        SCOPED_TRACE(w);
        const double out = i == 2 ? TwinD : -TwinD;
        const tSuspMod &s = car.SuspMod[i];
        const tTireIF &m = s.Tire[0]->IF, &t = s.Tire[1]->IF;
        // omega x (R (0, 2 out, 0)) along the tire's x axis.
        double r[3], dv[3];
        for (int k = 0; k < 3; k++) r[k] = s.C.Tr2Fr0[k][1] * 2 * out;
        const double *om = s.C.omega_0;
        dv[0] = om[1] * r[2] - om[2] * r[1];
        dv[1] = om[2] * r[0] - om[0] * r[2];
        dv[2] = om[0] * r[1] - om[1] * r[0];
        const double dvx = m.FrW_Tr2Fr0[0][0] * dv[0] + m.FrW_Tr2Fr0[1][0] * dv[1] + m.FrW_Tr2Fr0[2][0] * dv[2];
        EXPECT_NEAR(m.P_v0_W[0] - t.P_v0_W[0], dvx, 0.01 * std::fabs(dvx));
        EXPECT_GT(std::fabs(dvx), 0.02) << "a yaw rate of 0.1 rad/s x 0.24 m";
        EXPECT_EQ(m.Rim_rotv, t.Rim_rotv) << "one wheel";
        EXPECT_NE(m.Slp, t.Slp);
        EXPECT_NE(m.Alpha, t.Alpha);
        EXPECT_NEAR(std::tan(m.Alpha) * m.P_v0_W[0], std::tan(t.Alpha) * t.P_v0_W[0],
                    1e-3 * std::fabs(std::tan(m.Alpha) * m.P_v0_W[0]));

        EXPECT_EQ(quant("Car.SlipAngleTwin" + w), t.Alpha);
        EXPECT_EQ(quant("Car.LongSlipTwin" + w), t.Slp);
        EXPECT_EQ(quant("Car.vTwin" + w), t.Rim_rotv * t.rBelt_eff);
        EXPECT_EQ(quant("Car.SlipAngle" + w), m.Alpha);
        EXPECT_DOUBLE_EQ(quant("Vhcl." + w + ".SideSlip"), 0.5 * (m.Alpha + t.Alpha));
        EXPECT_DOUBLE_EQ(quant("Vhcl." + w + ".LongSlip"), 0.5 * (m.Slp + t.Slp));
        EXPECT_DOUBLE_EQ(quant("Vhcl." + w + ".vBelt"),
                         0.5 * (m.Rim_rotv * m.rBelt_eff + t.Rim_rotv * t.rBelt_eff));
        EXPECT_GT(std::fabs(Car.Wheel[i].Fz - Car.Twin[car_TwinIndex(i)].Fz), 50) << "the lean moves the loads";
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The car's longitudinal acceleration "Car.ax" as a result file holds it, every 10 ms, against
// the slope of its speed "Car.v" between the samples (the mean of the two samples' accelerations
// is what the speed changed by): within 0.01 m/s^2 coasting in neutral from 10 km/h, and
// braking to rest at 0.4 pedal from 80 km/h through the last 5 m/s down to 0.5 m/s, where the
// tires' standstill model takes over. At the program's step of 1 ms: the wheels' spin is stepped
// against the tire's torque at the step's end, so it does not swing at these speeds.
TEST_F(CarOutputsTest, LowSpeedAccelerationIsTheSlopeOfTheSpeed)
{
    constexpr double Step = 0.001, Sample = 0.01;
    constexpr int PerSample = 10;
    const double savedDeltaT = SimCore.DeltaT;
    SimCore.DeltaT = Step;
    auto cycle = [&]() {
        const bool ok = Vhcl_Calc(Step) == 0;
        SimCore.Time += Step;
        return ok;
    };
    // The largest difference over the samples while vMin < v < vMax.
    auto worst = [&](double vMin, double vMax, int nSamples) -> double {
        double vPrev = Car.Con.v, axPrev = Car.Con.a_1[0], e = 0;
        int n = 0;
        for (int s = 0; s < nSamples && Car.Con.v > vMin; s++) {
            for (int k = 0; k < PerSample; k++)
                if (!cycle()) return NAN;
            const double slope = (Car.Con.v - vPrev) / Sample;
            if (vPrev < vMax && Car.Con.v > vMin) {
                e = std::max(e, std::fabs(slope - 0.5 * (Car.Con.a_1[0] + axPrev)));
                n++;
            }
            vPrev = Car.Con.v;
            axPrev = Car.Con.a_1[0];
        }
        return n > 20 ? e : NAN;
    };

    ASSERT_TRUE(startWithPowerTrain(10 / 3.6, 0)) << firstReport();
    for (int k = 0; k < 500; k++) ASSERT_TRUE(cycle()); // the start's settling, half a second
    const double coast = worst(0, 10, 300);
    EXPECT_LT(Car.Con.a_1[0], -0.05) << "rolling resistance and drag slow it";
    EXPECT_LT(coast, 0.01);
    Vhcl_Delete(0);

    ASSERT_TRUE(startWithPowerTrain(80 / 3.6, 0)) << firstReport();
    Brake.Pedal = 0.4;
    const double stop = worst(0.5, 5, 800);
    Brake.Pedal = 0;
    EXPECT_LT(stop, 0.01);
    EXPECT_LT(Car.Con.v, 0.6) << "braked down to the standstill range";
    RecordProperty("AxAgainstSlope", "coast " + std::to_string(coast) + " m/s^2, stop " +
                                         std::to_string(stop) + " m/s^2");
    SimCore.DeltaT = savedDeltaT;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// With the program's hooks the car registers its body frames with the sensor framework: the
// frames named "Vehicle_Fr1A" and "Vehicle_Fr1B" are the car's Fr1 and Fr1B (its records of one
// state, car_BodyFrameOut), and a body sensor
// mounted on Fr1A 2 m ahead of the body's origin reads the car's motion there: its velocity,
// and running steadily on the flat road gravity's reaction of 9.806 m/s^2 upwards in its axes.
// A car built anew replaces its frames.
TEST_F(CarOutputsTest, BodyFramesCarrySensors)
{
    const tCarSensors savedHook = Car_Sensors;
    Car_Sensors = {Vhcl_BdyFrame_Register, Vhcl_BdyFrame_Unregister};
    BdyFrame_Init();
    ASSERT_TRUE(readExampleCarOnItsTires());
    ASSERT_EQ(start(10), 0) << firstReport();
    EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr1A", 0, 0),
              reinterpret_cast<tBdyFrame *>(&car_BodyFrameOut[0]));
    EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr1B", 0, 0),
              reinterpret_cast<tBdyFrame *>(&car_BodyFrameOut[1]));
    tBdySensor s;
    const double pos[3] = {2, 0, 0.5};
    ASSERT_EQ(BdySensor_Init(&s, pos, nullptr, "Vhcl.Nose", "Vehicle_Fr1A"), 0);
    BdySensor_SelectSignals(&s, BdySensor_Sig_Fr0 | BdySensor_Sig_Own);
    ASSERT_TRUE(run(500));
    BdyFrame_Calc();
    BdySensor_CalcSpX(&s);
    double t[3], v[3];
    car_FramePoint_PosVel(car_BodyFrameOut[0], pos, t, v);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(s.Pos_0[k], t[k], 1e-12) << k;
        EXPECT_NEAR(s.Vel_0[k], v[k], 1e-12) << k;
    }
    EXPECT_NEAR(s.Vel_B[0], car.Fr1.v_1[0], 0.01) << "moving on at about 10 m/s";
    EXPECT_GT(s.Vel_B[0], 9.5);
    EXPECT_NEAR(s.Acc_B[2], G, 0.1) << "gravity's reaction, and the little motion of the body";
    // Built anew, the car takes its frames out before it clears them and registers them again.
    Vhcl_Delete(0);
    ASSERT_EQ(start(10), 0) << firstReport();
    EXPECT_EQ(BdyFrameCount, 2 + 4) << "the body's two and the four carriers'";
    EXPECT_EQ(BdyFrame_Lookup("Vehicle_Fr1A", 0, 0),
              reinterpret_cast<tBdyFrame *>(&car_BodyFrameOut[0]));
    Vhcl_Delete(0);
    BdyFrame_CleanUp();
    Car_Sensors = savedHook;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The frames of a model-frame table (as a user's vehicle model hands them to the sensors) are
// registered by the vehicle's build where the simulation core enables model body frames, and
// not otherwise.
TEST_F(CarOutputsTest, ModelFramesAreRegisteredWhereTheCoreEnablesThem)
{
    const tVehicleSensors savedHook = Vehicle_Sensors;
    const int savedOn = SimCore.MdlBdyFrames;
    Vehicle_Sensors = {MdlBdyFrame_RegisterAll};
    BdyFrame_Init();
    static tMdlBdyFrame table[] = {{"Vehicle_FrUser", {}}, {nullptr, {}}};
    MdlBdyFrame_Add(table);
    ASSERT_TRUE(readExampleCarOnItsTires());
    for (const int on : {0, 1}) {
        SCOPED_TRACE(on);
        SimCore.MdlBdyFrames = on;
        ASSERT_EQ(start(0), 0) << firstReport();
        EXPECT_EQ(BdyFrame_Lookup("Vehicle_FrUser", 0, 0), on ? &table[0].Frame : nullptr);
        Vhcl_Delete(0);
    }
    BdyFrame_CleanUp();
    SimCore.MdlBdyFrames = savedOn;
    Vehicle_Sensors = savedHook;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The frames the car hands the sensors show one state of the body in every cycle, the one its
// position and angles have reached (and the traffic with them): steered into a circle at
// 20 m/s, each frame's origin and velocity are the car's published position and velocity
// ("Car.Fr1.t", "Car.Fr1.v"), its rotation and angular velocity those of the published angles
// and rates, and a point's velocity in the frame's own axes is R^T times its velocity in Fr0, on
// Fr1A (a point ahead, beside and above its origin) and on Fr1B alike; the slip-angle sensor's
// angle is the arc tangent of that velocity. A frame whose origin had moved on with the
// integration while its axes had not would differ by v times the yaw rate times the step,
// 2e-3 m/s here. The wheel carriers' positions on the body ("Car.C<wheel>.t") are where the
// suspension's kinematics placed them (design position plus displacement), not 2 cm (v times
// the step) behind, as against the body's origin already moved on.
TEST_F(CarOutputsTest, BodyFramesShowOneStateInEveryCycleOfATurn)
{
    const tCarSensors savedHook = Car_Sensors;
    const uint32_t savedCycle = SimCore.CycleNo;
    Car_Sensors = {Vhcl_BdyFrame_Register, Vhcl_BdyFrame_Unregister};
    BdyFrame_Init();
    ASSERT_EQ(SensorAssembly_Init(), 0);
    ASSERT_EQ(SAngleSensor_Init(), 0);
    ASSERT_TRUE(readExampleCarOnItsTires());
    ASSERT_EQ(start(20), 0) << firstReport();

    const double posA[3] = {2, 0.5, 0.3}, posB[3] = {-1, -0.6, 0.2}, posSA[3] = {1.2, 0, 0};
    tBdySensor onA{}, onB{};
    ASSERT_EQ(BdySensor_Init(&onA, posA, nullptr, "Vhcl.A", "Vehicle_Fr1A"), 0);
    ASSERT_EQ(BdySensor_Init(&onB, posB, nullptr, "Vhcl.B", "Vehicle_Fr1B"), 0);
    tSensorAssemblyEntry e{};
    e.Active = 1;
    e.Type = SensorType_SAngle;
    e.RefCluster = {-1, -1};
    ASSERT_EQ(BdySensor_Init(&e.BdySensor, posSA, nullptr, "Vhcl.SA", "Vehicle_Fr1A"), 0);
    ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    ASSERT_EQ(SAngleSensor_New(), 0);
    ASSERT_EQ(SAngleSensorCount, 1);
    tBdySensor *sensors[3] = {&onA, &onB, &SAngleSensor[0].bs};
    for (tBdySensor *s : sensors) BdySensor_SelectSignals(s, BdySensor_Sig_Fr0 | BdySensor_Sig_Own);

    // R^T v
    auto inFrame = [](const double R[3][3], const double v[3], double out[3]) {
        for (int i = 0; i < 3; i++) out[i] = R[0][i] * v[0] + R[1][i] * v[1] + R[2][i] * v[2];
    };
    DrivMan.SteerBy = 1; // steering by angle (the fixture gives DrivMan back)
    double worstState = 0, worstRot = 0, worstOmega = 0, worstVel = 0, worstSlip = 0,
           worstCarrier = 0, yawRate = 0;
    for (int k = 0; k < 2000; k++) {
        VehicleControl.Steering.Ang = 0.3 * std::min(k * Dt / 0.5, 1.0);
        VehicleControl.Steering.AngVel = k * Dt < 0.5 ? 0.6 : 0;
        ASSERT_TRUE(run(1)) << firstReport();
        SimCore.CycleNo++;
        ASSERT_EQ(BdyFrame_Calc(), 0);
        ASSERT_EQ(SAngleSensor_Calc(Dt), 0);
        BdySensor_CalcSpX(&onA);
        BdySensor_CalcSpX(&onB);

        // The rotation and angular velocity of the published angles and rates.
        const double cx = std::cos(Car.Roll), sx = std::sin(Car.Roll), cy = std::cos(Car.Pitch),
                     sy = std::sin(Car.Pitch), cz = std::cos(Car.Yaw), sz = std::sin(Car.Yaw);
        const double R[3][3] = {{cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz},
                                {cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz},
                                {-sy, sx * cy, cx * cy}};
        const double w[3] = {Car.RollVel * cy * cz - Car.PitchVel * sz,
                             Car.RollVel * cy * sz + Car.PitchVel * cz,
                             Car.YawRate - Car.RollVel * sy};
        for (const tBdySensor *s : {&onA, &onB}) {
            const tBdyFrame &f = *s->frame;
            for (int i = 0; i < 3; i++) {
                worstState = std::max({worstState, std::fabs(f.t_0[i] - Car.Fr1.t[i]),
                                       std::fabs(f.v_0[i] - Car.Fr1.v[i])});
                worstOmega = std::max(worstOmega, std::fabs(f.omega_0[i] - w[i]));
                for (int j = 0; j < 3; j++)
                    worstRot = std::max(worstRot, std::fabs(f.Tr2Fr0[i][j] - R[i][j]));
            }
        }
        for (const tBdySensor *s : sensors) {
            double vB[3];
            inFrame(s->frame->Tr2Fr0, s->Vel_0, vB);
            for (int i = 0; i < 3; i++)
                worstVel = std::max(worstVel, std::fabs(s->Vel_B[i] - vB[i]));
            if (s == &SAngleSensor[0].bs)
                worstSlip =
                    std::max(worstSlip, std::fabs(SAngleSensor[0].Ang - std::atan2(vB[1], vB[0])));
        }
        yawRate = Car.YawRate;
        // The carriers where the suspension's kinematics put them on the body (all on Fr1A).
        for (int i = 0; i < 4; i++) {
            const tSuspMod &sm = car.SuspMod[i];
            for (int c = 0; c < 3; c++)
                worstCarrier = std::max(
                    worstCarrier, std::fabs(Car.C[i].t[c] - sm.CoM_Design_1[c] - sm.dCoM_1[c]));
        }
    }
    EXPECT_GT(yawRate, 0.1) << "turning left [rad/s]";
    EXPECT_LT(std::fabs(SAngleSensor[0].Ang), 0.05) << "a slip angle of a car in a turn [rad]";
    EXPECT_NE(SAngleSensor[0].Ang, 0.0);
    EXPECT_LT(worstState, 1e-9) << "origin and its velocity against the published ones";
    EXPECT_LT(worstRot, 1e-9) << "rotation against the published angles";
    EXPECT_LT(worstOmega, 1e-9) << "angular velocity against the published rates [rad/s]";
    EXPECT_LT(worstVel, 1e-9) << "velocity in the frame's axes against R^T v_0 [m/s]";
    EXPECT_LT(worstSlip, 1e-9) << "slip angle against its arc tangent [rad]";
    EXPECT_LT(worstCarrier, 1e-9) << "carriers' positions on the body against the kinematics' [m]";

    SAngleSensor_Cleanup();
    SensorAssembly_Cleanup();
    Vhcl_Delete(0);
    BdyFrame_CleanUp();
    Car_Sensors = savedHook;
    SimCore.CycleNo = savedCycle;
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

} // namespace
