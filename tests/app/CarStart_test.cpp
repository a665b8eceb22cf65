// The car's start through the application's vehicle hooks on the flat road: the static
// equilibrium leaves no acceleration and the car stands for 10 s with a symmetric load on its
// wheels; a start at speed, heading and position from the test run starts there with the
// wheels rolling without slip; a snapshot taken mid-run restarts the run in the same state
// (the flexible body's twist too);
// the springs' start parameters are found for the model check without touching loads or
// phase, and by the start where a force system computes the springs.
#include "app/Vhcl.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/Env.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Car.h"
#include "vehicle/Vehicle.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Car_Susp.h"
#include "vehicle/susp/Susp_FrcEl.h"
#include "vehicle/tire/Tire.h"

#include "tests/app/CarRun_TestUtil.h"
#include "tests/common/SuspOutsideKind_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double G = 9.806;

class CarStartTest : public CarRunFixture {
  protected:
    // The accelerations the equilibrium drives to zero, as a cycle of step size 0 gives them
    // at the present state: height, roll, pitch and every wheel's travel.
    static double residualMax()
    {
        car.Fr1.a_0[2] = car.Fr1.ra_zyx[0] = car.Fr1.ra_zyx[1] = 0;
        for (tSuspMod &s : car.SuspMod) s.q0pp = 0;
        const unsigned phase = Car.SimPhase;
        Car.SimPhase = CarPhase_PrepOrientation; // as in the last body solve
        Car_Calc(0);
        Car.SimPhase = phase;
        double r = std::max({std::fabs(car.Fr1.a_0[2]), std::fabs(car.Fr1.ra_zyx[0]),
                             std::fabs(car.Fr1.ra_zyx[1])});
        for (int i = 0; i < 4; i++) r = std::max(r, std::fabs(car.SuspMod[i].q0pp));
        return r;
    }
};

struct Vehicle_ {
    const char *name;
    bool example;
};

class CarStandsStill : public CarStartTest, public ::testing::WithParamInterface<Vehicle_> {};

// With a load of 100 kg on the centre line (put on in 50 N steps): no residual acceleration
// above 1e-6 g, 10 s without drift, left and right wheels loaded alike.
TEST_P(CarStandsStill, InEquilibriumWithALoad)
{
    if (GetParam().example) ASSERT_TRUE(readExampleCar());
    else Vhcl_Param_SetDummy(inf);
    InfoSetStr(tr, "VehicleLoad.0.mass", "100");
    InfoSetStr(tr, "VehicleLoad.0.pos", "2.0 0 0.5");
    ASSERT_EQ(start(0), 0) << firstReport();
    EXPECT_NEAR(car.VhclLoadA.Bdy.mass, 100, 1e-12) << "the load is back";
    EXPECT_LT(residualMax(), 1e-6 * G);
    const double weight = car.GenBdy1.mass * G;
    const double x0[3] = {car.Fr1.t_0[0], car.Fr1.t_0[1], car.Fr1.t_0[2]};
    const double q0[4] = {car.SuspMod[0].q0, car.SuspMod[1].q0, car.SuspMod[2].q0,
                          car.SuspMod[3].q0};

    double drift = 0, lr = 0;
    ASSERT_TRUE(run(1));
    for (int i = 0; i < 10000; i++) {
        ASSERT_TRUE(run(1)) << i;
        for (int k = 0; k < 3; k++) drift = std::max(drift, std::fabs(car.Fr1.t_0[k] - x0[k]));
        for (int j = 0; j < 4; j++) drift = std::max(drift, std::fabs(car.SuspMod[j].q0 - q0[j]));
        lr = std::max({lr, std::fabs(Car.Wheel[0].Fz - Car.Wheel[1].Fz),
                       std::fabs(Car.Wheel[2].Fz - Car.Wheel[3].Fz)});
    }
    EXPECT_LT(drift, 1e-6) << "m";
    EXPECT_LT(lr, 1e-8 * weight) << "rounding";
    double sum = 0;
    for (int j = 0; j < 4; j++) sum += Car.Wheel[j].Fz;
    EXPECT_NEAR(sum, weight, 1e-6 * weight);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

INSTANTIATE_TEST_SUITE_P(Vehicles, CarStandsStill,
                         ::testing::Values(Vehicle_{"BuiltIn", false}, Vehicle_{"Example", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// 80 km/h, the start heading of the environment (30 degrees) and a position offset from the
// test run: the car starts there, along its heading, in equilibrium, its wheels without slip.
TEST_F(CarStartTest, AtSpeedHeadingAndPosition)
{
    ASSERT_TRUE(readExampleCar());
    Vehicle_Env.GetStartPos = GetStartPos;
    Env.StartPos_Heading = 30 * M_PI / 180;
    InfoSetStr(tr, "VhclStartCond.Fr1.t_0", "100 -20 0");
    const double v = 80 / 3.6;
    ASSERT_EQ(start(v), 0) << firstReport();

    EXPECT_NEAR(car.Fr1.t_0[0], 100, 1e-9);
    EXPECT_NEAR(car.Fr1.t_0[1], -20, 1e-9);
    EXPECT_NEAR(car.Fr1.r_zyx[2], 30 * M_PI / 180, 1e-12);
    // Level along the heading: the pitch of the equilibrium does not tilt the start speed.
    EXPECT_NEAR(car.Fr1.v_0[0], v * std::cos(M_PI / 6), 1e-9);
    EXPECT_NEAR(car.Fr1.v_0[1], v * std::sin(M_PI / 6), 1e-9);
    EXPECT_NEAR(car.Fr1.v_0[2], 0, 1e-9);
    EXPECT_LT(residualMax(), 1e-6 * G);
    for (int i = 0; i < 4; i++) {
        const tTire *t = car.SuspMod[i].Tire[0];
        ASSERT_NE(t, nullptr);
        EXPECT_LT(std::fabs(t->IF.vBelt - t->IF.P_v0_W[0]), 1e-6) << i;
        EXPECT_NEAR(t->IF.P_v0_W[0], v, 1e-3 * v) << i;
        EXPECT_NEAR(car.SuspMod[i].Rotv, t->IF.Rim_rotv, 1e-12);
        EXPECT_NEAR(Vehicle.Cfg.WheelRotv0[i], t->IF.Rim_rotv, 1e-12);
    }
    // On the way the car keeps its heading and does not sink or rise.
    const double z0 = car.Fr1.t_0[2];
    ASSERT_TRUE(run(1000));
    EXPECT_NEAR(car.Fr1.r_zyx[2], 30 * M_PI / 180, 1e-6);
    EXPECT_NEAR(car.Fr1.t_0[2], z0, 1e-4);
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// A snapshot after 1 s at 80 km/h, exported and read by a new start, gives the state of the
// next cycle again to the written precision.
TEST_F(CarStartTest, SnapshotRestartsTheRun)
{
    ASSERT_TRUE(readExampleCar());
    ASSERT_EQ(start(80 / 3.6), 0) << firstReport();
    ASSERT_TRUE(run(1000));
    ASSERT_EQ(Car_Snapshot_Take(), 0);
    SimCore.SnapshotInf = InfoNew();
    ASSERT_EQ(Car_Snapshot_Export2Inf(), 0);
    EXPECT_STREQ(iGetStrOpt(SimCore.SnapshotInf, "VhclStartCond.Kind", ""), "value")
        << "a computed start is stored as it stands";

    struct State {
        double t[3], v[3], r[3], q0[4], rotv[4], Fz[4];
    };
    auto state = [] {
        State s{};
        for (int k = 0; k < 3; k++) {
            s.t[k] = car.Fr1.t_0[k];
            s.v[k] = car.Fr1.v_0[k];
            s.r[k] = car.Fr1.r_zyx[k];
        }
        for (int i = 0; i < 4; i++) {
            s.q0[i] = car.SuspMod[i].q0;
            s.rotv[i] = car.SuspMod[i].Rotv;
            s.Fz[i] = Car.Wheel[i].Fz;
        }
        return s;
    };
    ASSERT_TRUE(run(1));
    const State before = state();

    // The new run takes the snapshot's keys as its start condition.
    char **keys = InfoListKeys(SimCore.SnapshotInf, "", 3);
    ASSERT_NE(keys, nullptr);
    int nKeys = 0;
    for (char **k = keys; *k != nullptr; k++) {
        if (std::string(*k).rfind("VhclStartCond.", 0) != 0) continue;
        InfoSetStr(tr, *k, iGetStrOpt(SimCore.SnapshotInf, *k, ""));
        nKeys++;
    }
    EXPECT_EQ(nKeys, 5 + 4 * 7) << "kind, four of the body, seven per wheel with its spring's";
    InfoFreeTxt(keys);
    Vhcl_Delete(0);
    ASSERT_EQ(start(0), 0) << firstReport();
    EXPECT_EQ(car.StartCond.Kind, CarStartCond_Value);
    ASSERT_TRUE(run(1));
    const State after = state();

    const double weight = car.GenBdy1.mass * G;
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(after.t[k], before.t[k], 2e-5) << k;
        EXPECT_NEAR(after.v[k], before.v[k], 2e-3) << k;
        EXPECT_NEAR(after.r[k], before.r[k], 5e-5) << k;
    }
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(after.q0[i], before.q0[i], 2e-5) << i;
        EXPECT_NEAR(after.rotv[i], before.rotv[i], 2e-3) << i;
        EXPECT_NEAR(after.Fz[i], before.Fz[i], 2e-3 * weight) << i;
    }

    // Exported again, the "value" start says "default".
    ASSERT_EQ(Car_Snapshot_Take(), 0);
    ASSERT_EQ(Car_Snapshot_Export2Inf(), 0);
    EXPECT_STREQ(iGetStrOpt(SimCore.SnapshotInf, "VhclStartCond.Kind", ""), "default");
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The flexible body's part B twists against A under its load; a snapshot stores the twist it
// has, and a start from the snapshot begins with it.
TEST_F(CarStartTest, SnapshotKeepsTheTwistOfTheFlexibleBody)
{
    ASSERT_TRUE(readExampleCar());
    for (const auto &[k, v] : {std::pair{"VehicleModel.Kind", "CarFlex"},
                               {"Flex.JointFr1Fr1B.pos", "2.4 0 0.5"},
                               {"Flex.JointFr1Fr1B.Kind", "Coeff"},
                               {"Flex.JointFr1Fr1B.k.x", "200"}, // [Nm/deg]
                               {"Flex.JointFr1Fr1B.k.y", "800"},
                               {"Flex.JointFr1Fr1B.d.x", "20"}, // [Nms/deg]
                               {"Flex.JointFr1Fr1B.d.y", "80"}})
        InfoSetStr(inf, k, v);
    // 150 kg on the left of part B twist it about both axes.
    InfoSetStr(tr, "VehicleLoad.0.mass", "150");
    InfoSetStr(tr, "VehicleLoad.0.pos", "3.5 0.5 0.5");
    InfoSetStr(tr, "VehicleLoad.0.mounted", "Fr1B");
    ASSERT_EQ(start(0), 0) << firstReport();
    ASSERT_TRUE(run(500));
    const double twist[2] = {car.Fr1B.r_zyx[0], car.Fr1B.r_zyx[1]};
    EXPECT_GT(std::fabs(twist[0]), 1e-3 * M_PI / 180) << "rolled";
    EXPECT_GT(std::fabs(twist[1]), 1e-3 * M_PI / 180) << "pitched";
    ASSERT_EQ(Car_Snapshot_Take(), 0);
    SimCore.SnapshotInf = InfoNew();
    ASSERT_EQ(Car_Snapshot_Export2Inf(), 0);
    double r[3] = {1, 1, 1};
    ASSERT_EQ(sscanf(iGetStrOpt(SimCore.SnapshotInf, "VhclStartCond.Fr1B.r_xyz", ""), "%lf %lf %lf",
                     &r[0], &r[1], &r[2]),
              3);
    for (int k = 0; k < 2; k++) EXPECT_NEAR(r[k], twist[k] * 180 / M_PI, 6e-4) << k;
    EXPECT_EQ(r[2], 0.0);
    // Read back as a start condition, the body starts twisted so.
    char **keys = InfoListKeys(SimCore.SnapshotInf, "", 3);
    ASSERT_NE(keys, nullptr);
    for (char **k = keys; *k != nullptr; k++)
        if (std::string(*k).rfind("VhclStartCond.", 0) == 0)
            InfoSetStr(tr, *k, iGetStrOpt(SimCore.SnapshotInf, *k, ""));
    InfoFreeTxt(keys);
    InfoDelete(SimCore.SnapshotInf);
    SimCore.SnapshotInf = nullptr;
    Vhcl_Delete(0);
    ASSERT_EQ(start(0), 0) << firstReport();
    for (int k = 0; k < 2; k++) EXPECT_NEAR(car.Fr1B.r_zyx[k], twist[k], 1e-5) << k;
}

// "substmodel": while the car is prepared, each wheel's linear substitute spring carries it.
// The data set's own characteristic gives the start of "default"; twice the front stiffness
// halves the front springs' deflection. The run itself goes on the data set's springs.
TEST_F(CarStartTest, SubstituteSpringsCarryTheBodyWhileItIsPrepared)
{
    ASSERT_TRUE(readExampleCar());
    auto deflections = [this](const char *front, const char *rear, double d[4]) {
        InfoSetStr(tr, "VhclStartCond.Kind", front != nullptr ? "substmodel" : "default");
        for (const char *pos : {"FL", "FR", "RL", "RR"}) {
            const std::string key = std::string("VhclStartCond.Susp") + pos + ".Frc";
            if (front != nullptr) InfoSetStr(tr, key.c_str(), pos[0] == 'F' ? front : rear);
        }
        Vhcl_Delete(0);
        if (start(0) != 0) return false;
        for (int i = 0; i < 4; i++) {
            double f, l;
            Car_Susp_Spring_Get(i, &f, &l);
            d[i] = (i < 2 ? 0.4016 : 0.3216) - l;
        }
        return true;
    };
    double def[4], same[4], stiff[4];
    ASSERT_TRUE(deflections(nullptr, nullptr, def)) << firstReport();
    ASSERT_TRUE(deflections("0.4016 27500", "0.3216 31500", same)) << firstReport();
    ASSERT_TRUE(deflections("0.4016 55000  # l0 c", "0.3216 31500", stiff)) << firstReport();
    for (int i = 0; i < 4; i++) {
        EXPECT_GT(def[i], 0.01) << i;
        EXPECT_NEAR(same[i], def[i], 1e-9) << i;
        if (i < 2) EXPECT_NEAR(stiff[i], def[i] / 2, 0.01 * def[i]) << i;
        else EXPECT_NEAR(stiff[i], def[i], 0.01 * def[i]) << i;
    }
    EXPECT_EQ(car.StartCondSubst, 0) << "the run goes on the data set's springs";
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The loads go back in steps of 50 N, one solve each: 100 kg on part A (-980.6 N) take 19
// steps and the restore, as the log of the load phase shows with the print-model option.
TEST_F(CarStartTest, LoadsPutBackInSteps)
{
    Vhcl_Param_SetDummy(inf);
    InfoSetStr(tr, "VehicleLoad.0.mass", "100");
    InfoSetStr(tr, "VehicleLoad.0.pos", "1.0 0 0.5");
    static std::vector<double> weights;
    static std::vector<std::string> equations;
    weights.clear();
    equations.clear();
    LogOutputHook = [](int errClass, const char *text, int kind) {
        if (kind != LogKind_Info) return countingHook(errClass, text, kind);
        if (const char *g = strstr(text, "G=")) weights.push_back(atof(g + 2));
        if (strstr(text, "car: A * qpp = B:") != nullptr) equations.emplace_back(text);
        return 1;
    };
    const unsigned char printModel = AppStartInfo.PrintModel;
    AppStartInfo.PrintModel = 1;
    const int rc = start(0);
    AppStartInfo.PrintModel = printModel;
    LogOutputHook = countingHook;
    ASSERT_EQ(rc, 0) << firstReport();
    ASSERT_EQ(weights.size(), 20u);
    for (int i = 0; i < 19; i++) EXPECT_NEAR(weights[i], -50.0 * (i + 1), 0.05) << i;
    EXPECT_NEAR(weights[19], -980.6, 0.05);
    EXPECT_NEAR(car.VhclLoadA.Bdy.mass, 100, 1e-12);
    // The body equations are logged with the model before and after the calculation.
    ASSERT_EQ(equations.size(), 2u);
    EXPECT_NE(equations[0].find("Vehicle before starting conditions calculation"), std::string::npos);
    EXPECT_NE(equations[1].find("Vehicle after starting conditions calculation"), std::string::npos);
}

// A stop requested while the equilibrium is searched ends it with -2 in phase End, the loads
// back on the car (a next start without a new build does not read them again).
TEST_F(CarStartTest, StopDuringTheCalculation)
{
    Vhcl_Param_SetDummy(inf);
    InfoSetStr(tr, "VehicleLoad.0.mass", "100");
    InfoSetStr(tr, "VehicleLoad.0.pos", "1.0 0 0.5");
    SimCore.VhclInf = inf;
    SimCore.VhclReload = 1;
    Vehicle.Source = Vehicle_DetermineSource(inf);
    SimCore.State = SCState_Start;
    ASSERT_EQ(Vhcl_New(), 0) << firstReport();
    const double mass = car.GenBdy1.mass;
    static int calls;
    calls = 0;
    car.UserMVPreFunc = [](double *) {
        if (++calls == 5) SimCore.State = SCState_End;
    };
    EXPECT_EQ(Car_StaticCond_Calc(), -2);
    car.UserMVPreFunc = nullptr;
    EXPECT_EQ(Car.SimPhase, (unsigned)CarPhase_End);
    EXPECT_GE(calls, 5);
    EXPECT_EQ(car.VhclLoadA.Bdy.mass, 100);
    EXPECT_NEAR(car.VhclLoadA.Bdy.weight, -980.6, 1e-9);
    EXPECT_EQ(car.GenBdy1.mass, mass);
}

// Springs without stiffness cannot carry the body, whatever their length: the model check's
// computation fails, and leaves phase and loads as they were.
TEST_F(CarStartTest, SpringStartParametersFailWithoutStiffness)
{
    ASSERT_TRUE(readExampleCar());
    for (const char *a : {"SuspF", "SuspR"}) {
        InfoDelKey(inf, (std::string(a) + ".Spring.l0").c_str());
        InfoSetStr(inf, (std::string(a) + ".Spring").c_str(), "0");
    }
    InfoSetStr(tr, "VehicleLoad.0.mass", "80");
    InfoSetStr(tr, "VehicleLoad.0.pos", "2.5 0.3 0.5");
    SimCore.VhclInf = inf;
    SimCore.VhclReload = 1;
    Vehicle.Source = Vehicle_DetermineSource(inf);
    SimCore.State = SCState_Start;
    ASSERT_EQ(Vhcl_New(), 0) << firstReport();
    const unsigned phase = Car.SimPhase;
    const double mass = car.GenBdy1.mass;
    EXPECT_EQ(Car_StaticCond_Calc_SpringStartCondParam(), -1);
    EXPECT_EQ(Car.SimPhase, phase);
    EXPECT_EQ(car.VhclLoadA.Bdy.mass, 80);
    EXPECT_EQ(car.GenBdy1.mass, mass);
    EXPECT_TRUE(Reports.empty()) << "the model check reports it: " << firstReport();
}

// A start that keeps the vehicle reads the start condition anew: the next run starts where
// its test run says, with its loads; a bad start condition fails that start.
TEST_F(CarStartTest, StartWithoutNewBuildReadsTheStartCondition)
{
    ASSERT_TRUE(readExampleCar());
    InfoSetStr(tr, "VehicleLoad.0.mass", "100");
    InfoSetStr(tr, "VehicleLoad.0.pos", "2.0 0 0.5");
    ASSERT_EQ(start(0), 0) << firstReport();
    const double z = car.Fr1.t_0[2];
    ASSERT_TRUE(run(10));

    Vhcl_Delete(1);
    InfoSetStr(tr, "VhclStartCond.Fr1.t_0", "5 -3 0");
    SimCore.VhclReload = 0;
    SimCore.State = SCState_Start;
    ASSERT_EQ(Vhcl_New(), 0) << firstReport();
    EXPECT_EQ(car.StartCond.Fr1_t_0[0], 5);
    ASSERT_EQ(Vhcl_StaticCond_Calc(), 0) << firstReport();
    EXPECT_NEAR(car.Fr1.t_0[0], 5, 1e-9);
    EXPECT_NEAR(car.Fr1.t_0[1], -3, 1e-9);
    EXPECT_NEAR(car.Fr1.t_0[2], z, 1e-7) << "the same equilibrium";
    EXPECT_EQ(car.VhclLoadA.Bdy.mass, 100);
    EXPECT_TRUE(Reports.empty()) << firstReport();

    Vhcl_Delete(1);
    InfoSetStr(tr, "VhclStartCond.Kind", "value");
    EXPECT_NE(Vhcl_New(), 0);
    EXPECT_TRUE(std::any_of(Reports.begin(), Reports.end(), [](const std::string &r) {
        return r.find("Missing entry 'VhclStartCond.WFL.rotv'") != std::string::npos;
    })) << firstReport();
}

// A mounted cab without mass is refused before anything changes.
TEST_F(CarStartTest, MountedBodyWithoutMassIsRefused)
{
    Vhcl_Param_SetDummy(inf);
    SimCore.VhclInf = inf;
    SimCore.VhclReload = 1;
    Vehicle.Source = Vehicle_DetermineSource(inf);
    SimCore.State = SCState_Start;
    ASSERT_EQ(Vhcl_New(), 0) << firstReport();
    const double z = car.Fr1.t_0[2];
    car.EMB[0].Mounted = 1; // a cab as the data set would give it, but without mass
    car.EMB[0].Bdy = tBdy{};
    EXPECT_EQ(Car_StaticCond_Calc(), -1);
    car.EMB[0].Mounted = 0;
    EXPECT_EQ(Car.SimPhase, (unsigned)CarPhase_End);
    EXPECT_EQ(car.Fr1.t_0[2], z);
    ASSERT_FALSE(Reports.empty());
    EXPECT_NE(Reports.front().find("Elastically mounted body 'Cab' without mass or inertia."),
              std::string::npos)
        << Reports.front();
}

// "value" without a wheel speed: the build fails with the message.
TEST_F(CarStartTest, ValueWithoutWheelSpeedsFails)
{
    Vhcl_Param_SetDummy(inf);
    InfoSetStr(tr, "VhclStartCond.Kind", "value");
    EXPECT_NE(start(0), 0);
    EXPECT_TRUE(std::any_of(Reports.begin(), Reports.end(), [](const std::string &r) {
        return r.find("Start Conditions: Missing entry 'VhclStartCond.WFL.rotv'") !=
               std::string::npos;
    })) << firstReport();
}

// Springs without a force-free length: the model check's computation finds the lengths that
// carry the unloaded body at its present travels (the design position), leaves phase, loads
// and flags as they were; the equilibrium then finds the same lengths and puts the unloaded
// body at the start travels, which are the design position too.
TEST_F(CarStartTest, SpringStartParametersForTheModelCheck)
{
    ASSERT_TRUE(readExampleCar());
    InfoDelKey(inf, "SuspF.Spring.l0");
    InfoDelKey(inf, "SuspR.Spring.l0");
    InfoSetStr(tr, "VehicleLoad.0.mass", "80");
    InfoSetStr(tr, "VehicleLoad.0.pos", "2.5 0.3 0.5");
    SimCore.VhclInf = inf;
    SimCore.VhclReload = 1;
    Vehicle.Source = Vehicle_DetermineSource(inf);
    SimCore.State = SCState_Start;
    ASSERT_EQ(Vhcl_New(), 0) << firstReport();

    double *param[4];
    int *flag[4];
    for (int i = 0; i < 4; i++) {
        Car_Susp_SpringStartCond(i, &param[i], &flag[i]);
        ASSERT_NE(param[i], nullptr);
        ASSERT_NE(flag[i], nullptr);
        EXPECT_EQ(*flag[i], 1) << i;
    }
    const unsigned phase = Car.SimPhase;
    const tBdy load = car.VhclLoadA.Bdy;
    ASSERT_EQ(Car_StaticCond_Calc_SpringStartCondParam(), 0);
    EXPECT_EQ(Car.SimPhase, phase);
    EXPECT_EQ(car.VhclLoadA.Bdy.mass, load.mass);
    EXPECT_EQ(car.VhclLoadA.Bdy.weight, load.weight);
    double l0[4];
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(*flag[i], 1) << "the flags stay";
        l0[i] = *param[i];
        EXPECT_GT(l0[i], 0.1) << i;
    }
    EXPECT_NEAR(l0[0], l0[1], 1e-9) << "symmetric";
    EXPECT_NEAR(l0[2], l0[3], 1e-9);

    // The loads off again, the equilibrium finds the same lengths and the start travels.
    InfoDelKey(tr, "VehicleLoad.0.mass");
    InfoDelKey(tr, "VehicleLoad.0.pos");
    car.VhclLoadA.Bdy = tBdy{};
    for (tBdy &b : car.VhclLoadRecA) b = tBdy{};
    ASSERT_EQ(Vhcl_StaticCond_Calc(), 0) << firstReport();
    for (int i = 0; i < 4; i++) {
        EXPECT_NEAR(*param[i], l0[i], 1e-7) << i;
        EXPECT_EQ(*flag[i], 0) << "found: fixed from here on";
        EXPECT_NEAR(car.SuspMod[i].q0, 0.0, 1e-7) << i;
    }
    EXPECT_TRUE(Reports.empty()) << firstReport();
}

// The built-in car's body (1000 kg, its centre of mass midway between the axles) hangs on four
// springs of 24000 N/m with ratio 1 (lSpring = 0.15 m - q0): at the design travels each spring
// carries a quarter of it, so that the free length to find is 0.15 m + 250 kg g / 24000 N/m.
// Its toe (0.003 rad) would lean the tires' load by toe x camber and shift the axles' shares by
// 1e-5: the wheels stand without it, the front one still steered.
constexpr double BuiltInFreeLength = 0.15 + 1000 * G / 4 / 24000;
void builtInCarWithoutToe(tInfo *inf)
{
    Vhcl_Param_SetDummy(inf);
    InfoSetStr(inf, "SuspF.Kin.0.L.rz", "0 0 5");
    InfoSetStr(inf, "SuspR.Kin.0.L.rz", "0 0 0");
}

// A force system that computes the springs offers their start parameters: the outside kind's
// given start values and the built-in "Hookean" one's free lengths where the data set gives
// none. The start finds each at the design travels, fixes it (the flag cleared), the car then
// stands on it; a snapshot stores it.
TEST_F(CarStartTest, TheForceSystemsSpringParametersAreFoundAtTheStart)
{
    ASSERT_EQ(OutsideFrcSystem::registerKind(), 0);
    for (const char *kind : {"Outside", "Hookean"}) {
        SCOPED_TRACE(kind);
        Vhcl_Delete(0);
        InfoDelete(inf);
        inf = InfoNew();
        builtInCarWithoutToe(inf);
        InfoSetStr(inf, "Susp.FrcSystem.Kind", kind);
        InfoSetStr(inf, "Susp.FrcSystem.SpringIncluded", "1");
        for (const char *k : {"DamperIncluded", "BufferIncluded", "StabiIncluded",
                              "ParasiticsIncluded"})
            InfoSetStr(inf, (std::string("Susp.FrcSystem.") + k).c_str(), "0");
        if (std::string(kind) == "Outside") {
            InfoSetStr(inf, "Susp.FrcSystem.TimeInvariant", "1");
            for (const char *id : {"FL", "FR", "RL", "RR"})
                InfoSetStr(inf, (std::string("Susp.FrcSystem.") + id + ".StartCondParam").c_str(),
                           "0.2");
        } else {
            InfoDelKey(inf, "SuspF.Spring.l0");
            InfoDelKey(inf, "SuspR.Spring.l0");
        }
        ASSERT_EQ(start(0), 0) << firstReport();
        for (int i = 0; i < 4; i++) {
            double *param = nullptr;
            int *flag = nullptr;
            Car_Susp_SpringStartCond(i, &param, &flag);
            const double *l0 = Susp_CarSystems.FrcSystem->CfgIF.StartCondParam[i];
            ASSERT_NE(l0, nullptr) << i;
            EXPECT_EQ(param, l0) << i << ": offered by the force system";
            EXPECT_NEAR(*l0, BuiltInFreeLength, 1e-7) << i;
            EXPECT_EQ(car.SuspMod[i].FrcEl.Spring.SpringStartCond, 0) << i;
            EXPECT_NEAR(car.SuspMod[i].q0, 0.0, 1e-7) << i << ": at the design travel";
        }
        ASSERT_TRUE(run(1000));
        double Fz = 0;
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(car.SuspMod[i].q0, 0.0, 1e-6) << i << ": stands still";
            EXPECT_NEAR(car.SuspMod[i].FrcEl.Spring.Frc, 1000 * G / 4, 1e-3) << i;
            Fz += Car.Wheel[i].Fz;
        }
        EXPECT_NEAR(Fz, car.GenBdy1.mass * G, 1e-6 * car.GenBdy1.mass * G);

        ASSERT_EQ(Car_Snapshot_Take(), 0);
        InfoDelete(SimCore.SnapshotInf);
        SimCore.SnapshotInf = InfoNew();
        ASSERT_EQ(Car_Snapshot_Export2Inf(), 0);
        EXPECT_NEAR(iGetDblOpt(SimCore.SnapshotInf, "VhclStartCond.SuspRR.Spring.Param", 0),
                    BuiltInFreeLength, 1e-5);
        EXPECT_TRUE(Reports.empty()) << firstReport();
    }
}

// A start of kind "value" takes each spring's parameter as the test run gives it and finds
// none: the springs that asked for it have it fixed from there on.
TEST_F(CarStartTest, AStartFromValuesFixesTheGivenSpringParameters)
{
    builtInCarWithoutToe(inf);
    InfoDelKey(inf, "SuspF.Spring.l0");
    InfoDelKey(inf, "SuspR.Spring.l0");
    InfoSetStr(tr, "VhclStartCond.Kind", "value");
    for (const char *pos : {"FL", "FR", "RL", "RR"}) {
        InfoSetStr(tr, (std::string("VhclStartCond.W") + pos + ".rotv").c_str(), "0");
        InfoSetStr(tr, (std::string("VhclStartCond.Susp") + pos + ".Spring.Param").c_str(),
                   "0.25");
    }
    ASSERT_EQ(start(0), 0) << firstReport();
    for (int i = 0; i < 4; i++) {
        double *param = nullptr;
        int *flag = nullptr;
        Car_Susp_SpringStartCond(i, &param, &flag);
        ASSERT_NE(param, nullptr) << i;
        EXPECT_EQ(*param, 0.25) << i;
        EXPECT_EQ(car.SuspMod[i].FrcEl.Spring.SpringStartCond, 0) << i;
    }
}

} // namespace
