// The bundled example: the vehicle data set MidSizeCar with its tire file, and the test run
// SteerAndBrake. The data set reads into the car without an error or a warning and holds the
// figures its comments document (masses, wheel base, tracks, axle loads, drag, and springs and
// tires that carry the car at its design height); the test run's expressions write the
// documented steering and brake demands; the program runs the test run to its end and stores
// the car's and the vehicle's quantities, and the car brakes as its hydraulic brake's torques
// say.
#include "core/dict/DataDict.h"
#include "core/expr/DVA.h"
#include "core/expr/UDF.h"
#include "core/rt/InfoParam.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "driver/env/Env.h"
#include "driver/manctrl/ManCtrl.h"
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/SelectorCtrlMapping.h"
#include "driver/maneuver/VehicleControl.h"
#include "driver/maneuver/VhclOperator.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/core/RoadGCS.h"
#include "road/core/RoadMemory.h"
#include "road/eval/RoadBuilder.h"
#include "road/eval/RoadEval.h"
#include "road/file/RoadFile.h"
#include "road/network/RoadLaneTopology.h"
#include "road/network/RoadLink.h"
#include "road/geometry/RoadRefLine.h"
#include "road/network/RoadRoute.h"
#include "road/objects/RoadControl.h"
#include "road/objects/RoadSensorObject.h"
#include "vehicle/Vehicle.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/VhclRefPnt.h"
#include "vehicle/records/CarModel.h"
#include "vehicle/susp/Susp.h"
#include "vehicle/tire/Tire.h"

#include "tests/app/Erg_TestUtil.h"
#include "tests/app/Project_TestUtil.h"
#include "tests/app/StartCycles_TestUtil.h"
#include "tests/common/Child_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"
#include "tests/road/RoadFileText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double G = 9.806;         // gravity of the body equations [m/s^2]
constexpr double Rho = 1.205;       // air density of a test run without environment [kg/m^3]
constexpr double StartV = 80 / 3.6; // the test run's start speed [m/s]

const fs::path ProjectData = fs::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data";
const fs::path VehicleFile = ProjectData / "Vehicle" / "MidSizeCar";
const fs::path TestRunFile = ProjectData / "TestRun" / "SteerAndBrake";

double rad(double deg)
{
    return deg * std::numbers::pi / 180;
}

// The demands the test run's description documents, at time t [s]: steering-wheel angle [rad]
// and brake pedal [-].
double steerDemand(double t)
{
    return rad(15) * std::clamp(std::min(t - 1, 3.5 - t) / 0.5, 0.0, 1.0);
}
double brakeDemand(double t)
{
    return 0.4 * std::clamp((t - 5) / 0.25, 0.0, 1.0);
}

// A parameter file read into a new handle (the caller deletes it); the reader's messages go
// to why.
tInfo *readFile(const fs::path &p, std::string *why)
{
    tInfo *inf = InfoNew();
    tInfoError *errs = nullptr;
    const int rc = InfoRead(&errs, inf, p.c_str());
    for (tInfoError *e = errs; e != nullptr; e = e->Next)
        *why += std::to_string(e->Line) + ": " + (e->Msg != nullptr ? e->Msg : "") + "\n";
    if (rc != 0 && why->empty()) *why = "read failed";
    return inf;
}

// Three numbers of a key; NaN when the key does not hold exactly three.
struct Vec3 {
    double x, y, z;
};
Vec3 vec3(tInfo *inf, const std::string &key)
{
    double v[3];
    int rows = 0;
    if (iGetTable(inf, key.c_str(), v, 3, 1, &rows) != 0 || rows != 3) return {NAN, NAN, NAN};
    return {v[0], v[1], v[2]};
}

// The masses of the data set by hand: the body, and per corner its carrier and its wheel.
struct Corner {
    const char *name;   // wheel name of the keys
    const char *susp;   // key prefix of its suspension
    int slot;           // wheel slot (tire number)
    double documentedZ; // documented wheel-centre height [m]
};
const Corner Corners[4] = {{"fl", "SuspF", 0, 0.288},
                           {"fr", "SuspF", 1, 0.288},
                           {"rl", "SuspR", 2, 0.2952},
                           {"rr", "SuspR", 3, 0.2952}};

struct HandSums {
    double mass = 0;      // the whole car [kg]
    Vec3 com{0, 0, 0};    // its centre of mass, FrD [m]
    double xFront = 0;    // front axle x [m]
    double xRear = 0;     // rear axle x [m]
    double loadFront = 0; // static axle loads [N]
    double loadRear = 0;
};

HandSums handSums(tInfo *inf)
{
    HandSums h;
    auto add = [&](const std::string &prefix) {
        const double m = iGetDbl(inf, (prefix + ".mass").c_str());
        const Vec3 p = vec3(inf, prefix + ".pos");
        h.mass += m;
        h.com.x += m * p.x, h.com.y += m * p.y, h.com.z += m * p.z;
    };
    add("Body");
    for (const Corner &c : Corners) {
        add(std::string("WheelCarrier.") + c.name);
        add(std::string("Wheel.") + c.name);
    }
    h.com.x /= h.mass, h.com.y /= h.mass, h.com.z /= h.mass;
    h.xFront = (vec3(inf, "Wheel.fl.pos").x + vec3(inf, "Wheel.fr.pos").x) / 2;
    h.xRear = (vec3(inf, "Wheel.rl.pos").x + vec3(inf, "Wheel.rr.pos").x) / 2;
    // Lever rule about the axles on a level road.
    h.loadFront = h.mass * G * (h.com.x - h.xRear) / (h.xFront - h.xRear);
    h.loadRear = h.mass * G - h.loadFront;
    return h;
}

// ---- the vehicle data set ----

// The car state, the registry of kinds and the air as a test run without vehicle leaves them,
// with the example's data set read into dataSet; everything is put back afterwards. Errors and
// warnings are caught in Reports and still counted by the log, as the body set-up asks.
class ExampleVehicleTest : public ReportsFixture {
  protected:
    static int countingHook(int errClass, const char *text, int kind)
    {
        hook(errClass, text, kind);
        return 0;
    }

    void SetUp() override
    {
        catchReports();
        LogOutputHook = countingHook;
        saved = {Vehicle_nAxle,    VehicleModelId,     SimCore.VhclClass,
                 SimCore.SimParam, SimCore.TestRunInf, Env};
        CarModel_Clear();
        Vehicle_nAxle = 0;
        VehicleModelId = 0;
        SimCore.VhclClass = VhclClass_Car;
        SimCore.SimParam = nullptr;
        SimCore.TestRunInf = nullptr;
        Env.AirDensity = Rho;
        DDictInit();
        InfoParam_Init(); // the aerodynamics binds its parameters
        Model_Init();
        // The kinds the data set and its tire file name.
        ASSERT_EQ(Aero_Register_Coeff6x1(), 0);
        ASSERT_EQ(Susp_KnC_Register(), 0);
        ASSERT_EQ(Susp_FrcEl_Register(), 0);
        ASSERT_EQ(Tire_Register_Dummy(), 0);
        ASSERT_EQ(Tire_Register_MagicFormula_61(), 0);
        std::string why;
        dataSet = readFile(VehicleFile, &why);
        ASSERT_EQ(why, "") << VehicleFile;
    }

    void TearDown() override
    {
        for (auto &[del, p] : made) del(p);
        for (tTire &t : tires) Tire_Delete(&t);
        Aero_Delete(&car_Aero);
        car_Body_Reset(); // also takes the body frames out of the sensor framework's registry
        InfoDelete(dataSet);
        Model_Cleanup();
        InfoParam_Cleanup();
        DDictUninit();
        Vhcl_iGetRefPIS(nullptr, nullptr);
        Vehicle_nAxle = saved.nAxle;
        VehicleModelId = saved.modelId;
        SimCore.VhclClass = saved.vhclClass;
        SimCore.SimParam = saved.sim;
        SimCore.TestRunInf = saved.tr;
        Env = saved.env;
        releaseReports();
    }

    // An instance of a kind through the registry, deleted after the test.
    template <class New, class... Args>
    void *make(int modelClass, const char *kind, Args... args)
    {
        const tModelClassDesc *d = Model_Lookup(modelClass, kind);
        if (d == nullptr) return nullptr;
        void *p = Model_OpAs<New>(d->New)(args...);
        if (p != nullptr && d->Delete != nullptr)
            made.push_back({Model_OpAs<void(void *)>(d->Delete), p});
        return p;
    }

    struct {
        int nAxle, modelId, vhclClass;
        tInfo *sim, *tr;
        tEnv env;
    } saved{};
    tInfo *dataSet = nullptr;
    std::vector<std::pair<void (*)(void *), void *>> made;
    std::vector<tTire> tires = std::vector<tTire>(4);
};

TEST_F(ExampleVehicleTest, ReadsIntoTheCarWithoutErrorOrWarning)
{
    EXPECT_EQ(Vehicle_DetermineSource(dataSet), VhclKind_Car) << "a plain car data set";
    ASSERT_EQ(car_New_A(dataSet), 0) << (Reports.empty() ? "" : Reports[0]);
    EXPECT_EQ(Reports, std::vector<std::string>{});

    // What the body set-up made of it: the body as given, the axles and tracks from the wheels.
    EXPECT_DOUBLE_EQ(car.Body.mass, 1330);
    EXPECT_NEAR(car.Body.pos[0], 2.72, 1e-12);
    EXPECT_NEAR(car.Body.pos[2], 0.58, 1e-12);
    EXPECT_NEAR(car.Axle.WheelBase, 2.75, 1e-12);
    EXPECT_NEAR(car.TrackWidth[CarModel_AxleF].w, 1.56, 1e-12);
    EXPECT_NEAR(car.TrackWidth[CarModel_AxleR].w, 1.55, 1e-12);
    for (const Corner &c : Corners) {
        SCOPED_TRACE(c.name);
        const tSuspMod &s = car.SuspMod[c.slot];
        // The wheel (18 kg) rides on the carrier, whose body the equations move with it.
        EXPECT_DOUBLE_EQ(s.Carrier.mass, (c.slot < 2 ? 27 : 22) + 18);
        EXPECT_NEAR(s.WhlDesign_1[2], c.documentedZ, 1e-12);
        // The carrier is centred on its wheel, as the suspension asks (within 1 mm).
        for (int k = 0; k < 3; k++) EXPECT_NEAR(s.CoM_Design_1[k], s.WhlDesign_1[k], 1e-3) << k;
    }
}

TEST_F(ExampleVehicleTest, HoldsTheDocumentedFigures)
{
    const HandSums h = handSums(dataSet);
    const double trackF = vec3(dataSet, "Wheel.fl.pos").y - vec3(dataSet, "Wheel.fr.pos").y;
    const double trackR = vec3(dataSet, "Wheel.rl.pos").y - vec3(dataSet, "Wheel.rr.pos").y;
    const double unsprung = h.mass - iGetDbl(dataSet, "Body.mass");
    const struct {
        const char *what;
        double got, documented, tolerance;
    } rows[] = {
        {"total mass [kg]", h.mass, 1500, 1e-9},
        {"unsprung mass [kg]", unsprung, 170, 1e-9},
        {"wheel base [m]", h.xFront - h.xRear, 2.75, 1e-9},
        {"front track [m]", trackF, 1.56, 1e-9},
        {"rear track [m]", trackR, 1.55, 1e-9},
        {"centre of mass x [m]", h.com.x, 2.6957, 5e-5},
        {"centre of mass y [m]", h.com.y, 0, 1e-12},
        {"centre of mass height [m]", h.com.z, 0.547, 5e-4},
        {"front axle load [N]", h.loadFront, 8802.6, 0.05},
        {"rear axle load [N]", h.loadRear, 5906.4, 0.05},
    };
    for (const auto &r : rows) EXPECT_NEAR(r.got, r.documented, r.tolerance) << r.what;
}

// The brake block's figures from the geometry its comment gives: the master-cylinder pressure
// at full pedal from pedal force, pedal ratio, booster gain and bore; each wheel's torque per
// bar from piston area, pad friction, two pad faces and friction radius; the front share; the
// park brake's margin on a 20 % grade at the loaded radius of 0.29 m.
TEST_F(ExampleVehicleTest, BrakeHoldsTheDocumentedFigures)
{
    const double pi = std::numbers::pi;
    auto area = [pi](double boreMm) { return pi / 4 * boreMm * boreMm * 1e-6; }; // [m^2]
    double gain[4] = {}, park[4] = {};
    int rows = 0;
    ASSERT_EQ(iGetTableOpt(dataSet, "Brake.System.pWB2Trq", gain, 4, 1, &rows), 0);
    ASSERT_EQ(rows, 4);
    ASSERT_EQ(iGetTableOpt(dataSet, "Brake.System.Park.Torque_max", park, 4, 1, &rows), 0);
    ASSERT_EQ(rows, 4);
    EXPECT_STREQ(iGetStr(dataSet, "Brake.Kind"), "Hyd");
    EXPECT_STREQ(iGetStr(dataSet, "Brake.System.Kind"), "PresDistrib");
    // 300 N x 3.8 x 3.9 on the bore of 23.81 mm: 99.85 bar, taken as 100 bar.
    EXPECT_NEAR(300 * 3.8 * 3.9 / area(23.81) / 1e5, iGetDbl(dataSet, "Brake.System.PedalAct2pMC"),
                0.2);
    const double front = area(57) * 1e5 * 2 * 0.40 * 0.118;
    const double rear = area(34) * 1e5 * 2 * 0.38 * 0.100;
    for (int w = 0; w < 4; w++) EXPECT_NEAR(gain[w], w < 2 ? front : rear, 0.005) << w;
    EXPECT_NEAR(2 * gain[0] / (2 * gain[0] + 2 * gain[2]), 0.777, 5e-4);
    const double need = 1500 * G * std::sin(std::atan(0.2)) * 0.29; // 837 Nm
    EXPECT_EQ(park[0] + park[1], 0.0) << "no park brake in front";
    EXPECT_NEAR((park[2] + park[3]) / need, 2.9, 0.05);
    EXPECT_NEAR(iGetDbl(dataSet, "Brake.System.tResp"), 0.005, 1e-12);
    EXPECT_NEAR(iGetDbl(dataSet, "Brake.System.tBuildUp"), 0.08, 1e-12);
}

// At the design position (no wheel travel, the body level) each spring carries its corner's
// sprung load through the kinematics' spring ratio, and each tire, deflected to the wheel
// centre's design height, carries the whole corner load: the car rests at its design height.
TEST_F(ExampleVehicleTest, SpringsAndTiresCarryTheCarAtItsDesignHeight)
{
    const HandSums h = handSums(dataSet);
    for (const Corner &c : Corners) {
        SCOPED_TRACE(c.name);
        const std::string pre = c.susp;
        const bool front = c.slot < 2;
        const double cornerLoad = (front ? h.loadFront : h.loadRear) / 2;
        const std::string w = c.name;
        const double unsprungWeight =
            G * (iGetDbl(dataSet, ("WheelCarrier." + w + ".mass").c_str()) +
                 iGetDbl(dataSet, ("Wheel." + w + ".mass").c_str()));

        // Kinematics at q0 = 0: the spring's length and its travel per wheel travel.
        tSuspKnC_CfgIF cfg{};
        cfg.SuspNo = c.slot;
        const std::string kinKind = iGetStr(dataSet, (pre + ".Kin.0.Kind").c_str());
        void *kin = make<void *(tInfo *, tSuspKnC_CfgIF *, const char *, const char *)>(
            ModelClass_SuspKnC_Kin, kinKind.c_str(), dataSet, &cfg, (pre + ".Kin.0.Kind").c_str(),
            (pre + ".Kin.0.").c_str());
        ASSERT_NE(kin, nullptr);
        tSuspKnC_IF own{}, opp{};
        own.CfgIF = opp.CfgIF = &cfg;
        const tModelClassDesc *kd = Model_Lookup(ModelClass_SuspKnC_Kin, kinKind.c_str());
        ASSERT_EQ((Model_OpAs<int(void *, tSuspKnC_IF *, tSuspKnC_IF *, double)>(kd->Calc)(
                      kin, &own, &opp, 0.001)),
                  0);
        const double length = own.Kin[SuspKin_lSpring], ratio = -own.dqComp[SuspKin_lSpring];
        EXPECT_NEAR(ratio, front ? 0.95 : 0.80, 1e-12);
        EXPECT_NEAR(own.Kin[SuspKin_tz], 0, 1e-12);

        // The spring at that length.
        tSusp_SpringCfgIF scfg{};
        scfg.SuspModID = c.slot;
        const std::string springKind = iGetStr(dataSet, (pre + ".Spring.Kind").c_str());
        void *spring = make<void *(tInfo *, void *, const char *)>(
            ModelClass_Susp_Spring, springKind.c_str(), dataSet, &scfg,
            (pre + ".Spring.Kind").c_str());
        ASSERT_NE(spring, nullptr);
        EXPECT_EQ(car.SuspMod[c.slot].FrcEl.Spring.SpringStartCond, 0) << "the force-free length is given";
        tSusp_FrcElIF fif{};
        fif.length = length;
        const tModelClassDesc *sd = Model_Lookup(ModelClass_Susp_Spring, springKind.c_str());
        ASSERT_EQ((Model_OpAs<int(void *, tSusp_FrcElIF *, double)>(sd->Calc)(spring, &fif, 0.001)),
                  0);
        EXPECT_NEAR(fif.Force * ratio, cornerLoad - unsprungWeight, 1.0)
            << "spring force " << fif.Force << " N at " << length << " m";

        // The tire of the slot, deflected from its radius to the wheel centre's height.
        const std::string tireFile =
            (ProjectData / "Tire" / iGetStr(dataSet, ("Tire." + std::to_string(c.slot)).c_str()))
                .string();
        tTire &tire = tires[c.slot];
        ASSERT_EQ(Tire_New(&tire, tireFile.c_str(), c.slot, c.slot % 2 == 0 ? 1 : -1, 0), 0);
        const auto *head = static_cast<const tTireHead *>(tire.Model);
        const double z = vec3(dataSet, "Wheel." + w + ".pos").z;
        EXPECT_NEAR(z, c.documentedZ, 1e-12);
        // The Magic Formula 6.1 vertical force at rest: (Q_FZ1 r + Q_FZ2 r^2) FNOMIN with the
        // deflection r = (free radius - z) / R0, at the nominal pressure.
        const double R0 = iGetDbl(tire.Inf, "Dim.UNLOADED_RADIUS");
        const double r = (head->NomRadius - z) / R0;
        EXPECT_NEAR(head->NomRadius, R0 * iGetDbl(tire.Inf, "Vertical.Q_RE0"), 1e-12);
        const double q1 = iGetDbl(tire.Inf, "Vertical.Q_FZ1"),
                     q2 = iGetDbl(tire.Inf, "Vertical.Q_FZ2");
        EXPECT_NEAR((q1 * r + q2 * r * r) * iGetDbl(tire.Inf, "Vertical.FNOMIN"), cornerLoad, 75.0)
            << "a tire force within 75 N of the load is a height within 0.4 mm";
    }
    EXPECT_EQ(Reports, std::vector<std::string>{});
}

TEST_F(ExampleVehicleTest, AerodynamicsGiveTheDocumentedDrag)
{
    void *aero = make<void *(tInfo *, const char *)>(ModelClass_Aero, iGetStr(dataSet, "Aero.Kind"),
                                                     dataSet, "Aero.Kind");
    ASSERT_NE(aero, nullptr) << (Reports.empty() ? "" : Reports[0]);
    const tModelClassDesc *d = Model_Lookup(ModelClass_Aero, iGetStr(dataSet, "Aero.Kind"));
    // Head-on air at the start speed: 0.5 x 1.205 x 0.29 x 2.2 x 22.2^2 = 189.8 N of drag.
    tAeroIF IF{};
    IF.ApproachVel_1[0] = -StartV;
    ASSERT_EQ((Model_OpAs<int(void *, tAeroIF *, double)>(d->Calc)(aero, &IF, 0.001)), 0);
    EXPECT_NEAR(IF.Frc_1[0], -189.8, 0.05);
    EXPECT_NEAR(IF.Frc_1[1], 0, 1e-3) << "the table's values are kept as floats";
    // Point of attack: midway between the axles on the ground.
    EXPECT_NEAR(IF.PoA_1[0], 2.425, 1e-12);
    EXPECT_NEAR(IF.PoA_1[2], 0, 1e-12);
    EXPECT_EQ(Reports, std::vector<std::string>{});
}

// ---- the test run's maneuver ----

// The maneuver layer with the example's test run, the built-in operator in a vehicle record
// that stands in drive, and the dictionary; everything is put back.
class ExampleManeuverTest : public ReportsFixture {
  protected:
    void SetUp() override
    {
        catchReports();
        saved = {SimCore, DrivMan, VehicleControl, Vehicle, Env, udf_SimInfo};
        DDictInit();
        Model_Init();
        VhclOperator_Register_QOROperator();
        SelectorCtrlMapping_Register_Generic();
        Env_Init(); // the ambient defaults; the maneuver layer reads no road
        DrivMan_Init();
        DrivMan_DeclQuants();
        UDF_ResetSimInfo();
        std::string why;
        testRun = readFile(TestRunFile, &why);
        ASSERT_EQ(why, "") << TestRunFile;
        SimCore.TestRunInf = testRun;
        SimCore.SimParam = nullptr;
        SimCore.VhclInf = nullptr;
        SimCore.Time = 0;
        SimCore.DeltaT = Dt;
        SimCore.StartNo = 2;
        Vehicle.OperationState = 4;
        Vehicle.Cfg.GearBoxKind = 1; // a manual box of five gears and one reverse
        Vehicle.Cfg.nFGears = 5;
        Vehicle.Cfg.nBGears = 1;
        for (int g = 1; g <= 5; g++) Vehicle.Cfg.iFGear[g] = 4.0 - 0.6 * g;
        Vehicle.Cfg.iBGear[1] = -3.5;
    }
    void TearDown() override
    {
        DrivMan_Cleanup();
        InfoDelete(testRun);
        Model_Cleanup();
        DDictUninit();
        SimCore = saved.sim;
        DrivMan = saved.dm;
        VehicleControl = saved.vc;
        Vehicle = saved.vhcl;
        Env = saved.env;
        udf_SimInfo = saved.info;
        releaseReports();
    }

    static constexpr double Dt = 0.001; // the example project's cycle [s]
    struct {
        tSimCore sim;
        tDrivMan dm;
        tVehicleControl vc;
        tVehicle vhcl;
        tEnv env;
        tUDFSimInfo info;
    } saved;
    tInfo *testRun = nullptr;
};

TEST_F(ExampleManeuverTest, WritesTheDocumentedSteeringAndBrakeDemands)
{
    ASSERT_EQ(DrivMan_New_PreVhcl(), 0);
    ASSERT_EQ(DrivMan_New(), 0) << Reports.front();
    // the start's cycles of the maneuver layer, the one stage here
    ASSERT_TRUE(runStartCycles([](double dt) { return DrivMan_Calc(dt) >= 0; }, Dt));
    const struct {
        double t, steerDeg, brake;
    } rows[] = {{0, 0, 0},       {1, 0, 0},      {1.25, 7.5, 0}, {1.5, 15, 0}, {2.2, 15, 0},
                {3, 15, 0},      {3.25, 7.5, 0}, {3.5, 0, 0},    {4.5, 0, 0},  {5, 0, 0},
                {5.125, 0, 0.2}, {5.25, 0, 0.4}, {6.6, 0, 0.4},  {7.999, 0, 0.4}};
    size_t k = 0;
    for (int i = 0; i < 8000 && k < std::size(rows); i++) {
        EXPECT_EQ(DrivMan_Calc(Dt), 0) << SimCore.Time;
        if (std::fabs(SimCore.Time - rows[k].t) < 1e-7) {
            const auto &r = rows[k++];
            SCOPED_TRACE("t = " + std::to_string(r.t));
            // The documented profile in this test's own form.
            EXPECT_NEAR(steerDemand(r.t), rad(r.steerDeg), 1e-12);
            EXPECT_NEAR(brakeDemand(r.t), r.brake, 1e-12);
            // The maneuver's demands (its factor for degrees is 0.017453292).
            EXPECT_NEAR(DrivMan.Steer.Ang, rad(r.steerDeg), 1e-7);
            EXPECT_NEAR(DrivMan.Brake, r.brake, 1e-9);
            EXPECT_EQ(DrivMan.SteerBy, 1u) << "by angle";
            EXPECT_EQ(DrivMan.Gas, 0);
        }
        SimCore.Time += Dt;
    }
    EXPECT_EQ(k, std::size(rows));
    EXPECT_EQ(Reports, std::vector<std::string>{});
}

// ---- the whole example, run by the program ----

// The example project copied to a temporary directory and one of its test runs (SteerAndBrake
// unless named) run by the program, once for all tests of the suite; the directories go at
// the end.
class ExampleRunTest : public ::testing::Test {
  protected:
    struct Run {
        fs::path dir;     // the temporary directory
        int status = -1;  // wait status of the program, -1 when it did not end
        fs::path erg;     // the result file, empty when there is none
        ErgResult result; // its contents
        std::string stderrText;
    };

    // vehicle, when named, takes the place of the test run's own.
    static const Run &run(const std::string &testRun = "SteerAndBrake", const std::string &vehicle = "")
    {
        const std::string key = testRun + "/" + vehicle;
        auto it = Runs.find(key);
        if (it == Runs.end()) it = Runs.emplace(key, start(testRun, vehicle)).first;
        return it->second;
    }

    // The test run as edit changes its text (tag names the edited run among the others).
    static const Run &runEdited(const std::string &testRun, const std::string &tag,
                                const std::function<void(std::string &)> &edit)
    {
        const std::string key = testRun + "#" + tag;
        auto it = Runs.find(key);
        if (it == Runs.end()) it = Runs.emplace(key, start(testRun, "", edit)).first;
        return it->second;
    }

    static void TearDownTestSuite()
    {
        for (const auto &[name, r] : Runs)
            if (!r.dir.empty()) fs::remove_all(r.dir);
        Runs.clear();
    }

  private:
    static inline std::map<std::string, Run> Runs;

    static Run start(const std::string &testRun, const std::string &vehicle,
                     const std::function<void(std::string &)> &edit = {})
    {
        Run r;
        r.dir = copyExampleProject("vtx-example");
        if (r.dir.empty()) return r;
        const fs::path project = r.dir / "Project";
        if (edit) {
            const fs::path file = project / "Data" / "TestRun" / testRun;
            std::string text = slurpFile(file);
            edit(text);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        }
        if (!vehicle.empty()) {
            const fs::path file = project / "Data" / "TestRun" / testRun;
            std::string text = slurpFile(file);
            const size_t at = text.find("\nVehicle = ");
            if (at == std::string::npos) return r;
            const size_t end = text.find('\n', at + 1);
            text.replace(at + 1, end - at - 1, "Vehicle = " + vehicle);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        }
        const std::string err = (r.dir / "stderr").string(), out = (r.dir / "stdout").string();
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(project.c_str()) != 0) _exit(90);
            if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(91);
            setenv("VK_HOME", r.dir.c_str(), 1);
            unsetenv("VK_CMDLINE");
            unsetenv("VK_SESSION");
            execl(VANTORIX_PATH, VANTORIX_PATH, "-nozid", "-hostdir", "H", "-dstore",
                  testRun.c_str(), (char *)nullptr);
            _exit(92);
        }
        if (pid < 0) return r;
        int status = 0;
        // Two minutes for the longest run, the sanitizer build's slower program five times that.
        if (waitForExit(pid, 120000 * (ChildCpuFactor > 1 ? 5 : 1), &status)) {
            r.status = status;
        } else {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        r.stderrText = slurpFile(err);
        const auto ergs = resultFiles(project / "SimOutput" / "H");
        if (ergs.size() == 1) {
            r.erg = ergs[0];
            r.result = readErg(r.erg);
        }
        return r;
    }
};

TEST_F(ExampleRunTest, RunsToItsEndAndStoresTheCarAndTheVehicle)
{
    const Run &r = run();
    ASSERT_FALSE(r.dir.empty());
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    ASSERT_FALSE(r.erg.empty()) << "one result file";

    // Complete: its header, whole records of the size the header gives and the info file
    // lists (the columns in the storage's order: by type, then by name), and the final info.
    const ErgResult &res = r.result;
    EXPECT_EQ(res.head, "VK-ERG");
    ASSERT_GT(res.recordSize, 0u);
    EXPECT_EQ(res.recordSize, res.columnBytes);
    EXPECT_EQ(res.dataBytes % res.recordSize, 0u);
    EXPECT_NE(res.info.find("Testrun = SteerAndBrake"), std::string::npos) << res.info;
    EXPECT_NE(res.info.find("Vantorix.Version = "), std::string::npos) << res.info;
    const std::vector<double> &time = res["Time"];
    ASSERT_FALSE(time.empty());
    EXPECT_EQ(time.size(), res.dataBytes / res.recordSize);
    EXPECT_EQ(time.front(), 0);
    for (size_t i = 1; i < time.size(); i++) ASSERT_GT(time[i], time[i - 1]) << i;
    EXPECT_NEAR(time.back(), 8, 0.011) << "the run's end at TStop";
    int car = 0, vhcl = 0;
    for (const auto &[name, values] : r.result.col) {
        EXPECT_EQ(values.size(), time.size()) << name;
        car += name.rfind("Car.", 0) == 0;
        vhcl += name.rfind("Vhcl.", 0) == 0;
    }
    for (const char *q :
         {"Car.v", "Car.Fr1.tz", "Car.FzFL", "Car.Aero.Frc_1.x", "Vhcl.v", "Vhcl.Steer.Ang"})
        EXPECT_FALSE(r.result[q].empty()) << q;
    EXPECT_GE(car, 10);
    EXPECT_GE(vhcl, 5);
}

// The expressions' demands are in the vehicle-control quantities as the test run documents
// them (stored in the cycle that computed them).
TEST_F(ExampleRunTest, SteersAndBrakesThroughTheVehicleControl)
{
    const ErgResult &res = run().result;
    ASSERT_FALSE(res["VC.Steer.Ang"].empty());
    ASSERT_FALSE(res["VC.Brake"].empty());
    const double dt = 0.001; // the project's cycle
    for (double t : {0.5, 1.0, 1.25, 1.5, 2.0, 3.0, 3.25, 3.5, 4.0, 5.0, 5.1, 5.25, 6.0, 7.99}) {
        const size_t i = res.at(t);
        const double ti = res["Time"][i];
        EXPECT_NEAR(ti, t, 0.006);
        // Within the ramps' change over one cycle (the records' times are rounded).
        EXPECT_NEAR(res["VC.Steer.Ang"][i], steerDemand(ti), rad(15) / 0.5 * dt + 1e-6)
            << "t = " << ti;
        EXPECT_NEAR(res["VC.Brake"][i], brakeDemand(ti), 0.4 / 0.25 * dt + 1e-6) << "t = " << ti;
    }
}

// The car itself: it starts at the test run's speed, rests at its design height on its wheel
// loads, slows down by no more than its drag, its rolling resistance and later its brakes
// allow (how much its brakes take: BrakesAtTheDecelerationOfItsBrakeTorques).
TEST_F(ExampleRunTest, CarRollsAsItsDataSay)
{
    const ErgResult &res = run().result;
    const std::vector<double> &v = res["Car.v"];
    ASSERT_FALSE(v.empty());
    EXPECT_NEAR(v[0], StartV, 0.05);

    // Nothing drives the car: its speed never grows, but for the little that the body's
    // pitching adds at the point whose speed this is.
    for (size_t i = 1; i < v.size(); i++) EXPECT_LE(v[i], v[i - 1] + 0.01) << i;
    // The first second, before any demand: drag alone (0.127 m/s^2 at the start) takes at
    // least 0.10 m/s even with the wheels' spin inertia; with a rolling resistance of 1.5 %
    // of the weight at most 0.30 m/s.
    const double lost = v[0] - v[res.at(1.0)];
    EXPECT_GE(lost, 0.10);
    EXPECT_LE(lost, 0.30);
    // Over the whole run at most what drag alone would leave: dv/dt = -k v^2 / m.
    const double k = 0.5 * Rho * 0.29 * 2.2, T = res["Time"].back();
    EXPECT_LE(v.back(), StartV / (1 + k * StartV * T / 1500) + 0.05);
    EXPECT_GT(v.back(), 0);

    // At rest on its springs and tires until the steering begins: the frame's origin on the
    // road, the body level, the wheel loads those of the data set within 8 %: the lift takes
    // 3 % in front and 2 % in the rear, the deceleration moves 1 % forward, and the body,
    // released into the lift, may swing about that by as much again before its dampers calm it.
    const double h[4] = {8802.6 / 2, 8802.6 / 2, 5906.4 / 2, 5906.4 / 2};
    const char *const fz[4] = {"Car.FzFL", "Car.FzFR", "Car.FzRL", "Car.FzRR"};
    for (size_t i = 0; i <= res.at(1.0); i++) {
        // The lift (0.30 of the dynamic pressure: 196 N at 80 km/h) raises the body by about
        // 2.4 mm on the wheel rates (about 81 kN/m in all with the tires), and the body
        // swings about that by at most as much again.
        EXPECT_NEAR(res["Car.Fr1.tz"][i], 0, 0.008) << i;
        EXPECT_NEAR(res["Car.Pitch"][i], 0, 0.002) << i;
        EXPECT_NEAR(res["Car.Roll"][i], 0, 0.002) << i;
        for (int w = 0; w < 4; w++) EXPECT_NEAR(res[fz[w]][i], h[w], 0.08 * h[w]) << fz[w] << i;
    }
    // How the car steers by the vehicle-control angle: SteersAndBrakesThroughTheVehicleControl.
}

// With 40 % of the pedal the hydraulic brake gives 40 bar: 963.6 Nm on each front and 276.0 Nm
// on each rear wheel (the data set's 24.09 and 6.90 Nm/bar). On the tires' effective rolling
// radius, R0 Q_RE0 - Fz0/Cz (DREFF atan(BREFF Fz/Fz0) + FREFF Fz/Fz0) of Magic Formula 6.1 with
// the tire file's figures, 0.303 m at a braked front wheel's 5200 N and 0.304 m at a rear
// wheel's 2200 N, they give 6360 + 1816 = 8176 N; the rolling resistance (0.0086 of the
// weight: 127 N) and the drag (75 N at 14 m/s) add to it, and the wheels' spin inertia
// (4 x 0.85 kgm^2 / 0.304^2 m^2 = 37 kg) to the mass: 8378 N / 1537 kg = 5.45 m/s^2. Once the
// pressure stands (from 5.5 s, the pedal ramped up by 5.25 s) the car slows at that rate.
TEST_F(ExampleRunTest, BrakesAtTheDecelerationOfItsBrakeTorques)
{
    const ErgResult &res = run().result;
    const std::vector<double> &v = res["Car.v"];
    ASSERT_FALSE(v.empty());
    const size_t a = res.at(5.5), b = res.at(7.5);
    const double decel = (v[a] - v[b]) / (res["Time"][b] - res["Time"][a]);
    EXPECT_NEAR(decel, 5.45, 0.03 * 5.45) << v[a] << " m/s at 5.5 s, " << v[b] << " at 7.5 s";
    EXPECT_GT(v.back(), 0) << "still rolling at the end: 22 m/s less a few seconds of braking";
}

// The test run Accelerate: the car starts rolling at 30 km/h in 2nd gear, in Drive from the
// start (the vehicle operator took it there before the run), and its speed control asks for
// more than the car can reach: full throttle once its controller has wound up, up-shifts where
// the engine passes the test run's 6000 rpm, each with the clutch times of DrivMan.AutoShift
// (out within 0.1 s, held 0.1 s, in again within 0.25 s: above half travel for 0.275 s), never
// down, and the car faster all the time except while it shifts.
TEST_F(ExampleRunTest, AccelerateDrivesAndShiftsUpThroughTheGears)
{
    const Run &r = run("Accelerate");
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    const ErgResult &res = r.result;
    const std::vector<double> &t = res["Time"], &state = res["Vhcl.OperationState"],
                              &v = res["Vhcl.v"], &gear = res["PT.Gearbox.0.GearNo"],
                              &clutch = res["VC.Clutch"], &gas = res["VC.Gas"],
                              &rotv = res["PT.Engine.rotv"], &shifting = res["DM.Shifting"];
    ASSERT_FALSE(t.empty());
    ASSERT_EQ(shifting.size(), t.size());
    EXPECT_NEAR(t.back(), 40, 0.011);
    EXPECT_NEAR(v.front(), 30 / 3.6, 1e-6);
    EXPECT_EQ(gear.front(), 2);
    double lastGear = gear.front(), pressedSince = -1, releasedAt = 0;
    int shifts = 0;
    for (size_t i = 0; i < t.size(); i++) {
        EXPECT_EQ(state[i], 4) << t[i];
        EXPECT_GE(gear[i], lastGear) << "never down, t = " << t[i];
        lastGear = gear[i];
        // Declutched with 0.8 of the gas the engine revs up freely for a moment: the limit
        // holds while a gear is in.
        if (!shifting[i]) {
            EXPECT_LT(rotv[i] * 30 / M_PI, 6100) << t[i];
        }
        if (i > 0 && shifting[i] && !shifting[i - 1]) { // recorded every 10 ms
            shifts++;
            EXPECT_NEAR(rotv[i] * 30 / M_PI, 6000, 60) << "shift at " << t[i];
        }
        if (clutch[i] > 0.5) {
            if (pressedSince < 0) pressedSince = t[i];
            continue;
        }
        if (pressedSince >= 0) {
            EXPECT_NEAR(t[i] - pressedSince, 0.275, 0.015) << "shift at " << pressedSince;
            releasedAt = t[i];
        }
        pressedSince = -1;
        if (t[i] > 1 && !shifting[i]) {
            EXPECT_EQ(gas[i], 1) << t[i];
        }
        // Half a second after the clutch closed the car is faster than half a second before.
        const size_t back = res.at(t[i] - 0.5);
        if (t[i] - releasedAt > 1.0 && t[i] > 0.5) {
            EXPECT_GT(v[i], v[back]) << t[i];
        }
    }
    EXPECT_EQ(shifts, 3) << "2 to 3, 3 to 4, 4 to 5";
    EXPECT_EQ(lastGear, 5);
    EXPECT_GT(v.back(), 50.0);
}

// The test run Maneuvers: the car from rest driven by five maneuvers (the test run's
// description). Before the run the operator has brought it to Drive: in the first record the
// key is on, first gear in with the clutch pressed, the park brake off. Maneuver 0's speed
// control starts off, shifts up where the engine passes its 4500 rpm with the clutch times of
// DrivMan.AutoShift, and holds 80 km/h within 2 km/h once reached, also through the sine and
// the steady turn of maneuvers 1 and 2; the steering wheel follows the sine and the step as
// the steps compute them (the maneuver layer's angle, stored in full, within 1e-9 rad; the
// vehicle's, stored in 4 bytes, within their rounding); in the steady turn the lateral
// acceleration is the speed times the yaw rate within 1 %; maneuver 3 brakes to rest; maneuver
// 4 drives a circle at 10 km/h whose radius at the rear axle's centre is the wheel base over
// the tangent of the mean front-wheel angle within 3 %; the run ends with the last maneuver.
TEST_F(ExampleRunTest, ManeuversDriveTheCar)
{
    const Run &r = run("Maneuvers");
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    const ErgResult &res = r.result;
    const auto &t = res["Time"], &lman = res["DM.Long.ManIdx"], &tman = res["DM.Lat.ManIdx"],
               &tstep = res["DM.Lat.StepIdx"], &tstepTime = res["DM.Lat.StepTime"],
               &dmSteer = res["DM.Steer.Ang"], &steer = res["Vhcl.Steer.Ang"], &v = res["Vhcl.v"],
               &shifting = res["DM.Shifting"], &gearNo = res["DM.GearNo"],
               &clutch = res["DM.Clutch"], &rotv = res["PT.Engine.rotv"], &ay = res["Car.ay"],
               &vx = res["Car.vx"], &yawRate = res["Car.YawRate"];
    ASSERT_GT(t.size(), 1000u);
    ASSERT_EQ(tstepTime.size(), t.size());
    const double Deg = 0.017453292, dt = 0.01; // the layer's degree; the records' interval

    // Drive before the run: key on, first gear, clutch pressed, park brake off.
    EXPECT_EQ(res["Vhcl.OperationState"][0], 4);
    EXPECT_EQ(res["DM.Key"][0], 3);
    EXPECT_EQ(gearNo[0], 1);
    EXPECT_EQ(res["VC.Clutch"][0], 1);

    // Maneuver 0: up-shifts at 4500 rpm, the clutch's times, then 80 km/h held.
    int shifts = 0;
    size_t reached = 0;
    for (size_t i = 1; i < t.size() && lman[i] == 0; i++) {
        if (!reached && v[i] >= 80 / 3.6) reached = i;
        if (shifting[i] && !shifting[i - 1] && v[i] > 5) { // a gear shift, not the start-off
            shifts++;
            EXPECT_NEAR(rotv[i] * 30 / M_PI, 4500, 45) << t[i];
            // Clutch out within 0.1 s, held, in again from 0.2 s to 0.45 s (less the release
            // of 1 per second that every cycle adds).
            const size_t a = res.at(t[i] + 0.15), b = res.at(t[i] + 0.5);
            EXPECT_NEAR(clutch[a], 0.999, 1e-6) << t[i];
            EXPECT_EQ(clutch[b], 0) << t[i];
            EXPECT_EQ(gearNo[b], gearNo[i - 1] + 1) << t[i];
        }
    }
    EXPECT_GE(shifts, 2);
    ASSERT_GT(reached, 0u);
    for (size_t i = reached; i < t.size() && lman[i] == 0; i++)
        ASSERT_NEAR(v[i] * 3.6, 80, 2) << t[i];

    // Maneuvers 1 and 2: the sine, the step and the steady turn.
    size_t nSine = 0, nStep = 0, nTurn = 0;
    double stepStart = NAN;
    for (size_t i = 0; i < t.size(); i++) {
        const double ts = std::round(tstepTime[i] / 0.001) * 0.001; // whole cycles
        if (tman[i] == 1) {
            const double e = 30 * Deg * std::sin(M_PI * ts);
            EXPECT_NEAR(dmSteer[i], e, 1e-9) << t[i];
            EXPECT_NEAR(steer[i], e, 3e-8) << t[i];
            nSine++;
        } else if (tman[i] == 2 && tstep[i] == 0) {
            // Its start value, at step time 0, from the first record of the step, which lies
            // where the step began within the records' interval: the ramp is linear in time.
            if (std::isnan(stepStart))
                stepStart = (dmSteer[i] - 15 * Deg * ts / 0.5) / (1 - ts / 0.5);
            const double e = ts >= 0.5 ? 15 * Deg : stepStart + (15 * Deg - stepStart) * ts / 0.5;
            EXPECT_NEAR(dmSteer[i], e, 1e-9) << t[i];
            EXPECT_NEAR(steer[i], e, 3e-8) << t[i];
            nStep++;
            if (ts > 5.5) {
                EXPECT_NEAR(ay[i], vx[i] * yawRate[i], 0.01 * std::fabs(ay[i])) << t[i];
                nTurn++;
            }
        }
    }
    EXPECT_NEAR(nSine * dt, 2, 0.02);
    EXPECT_NEAR(nStep * dt, 6.5, 0.02);
    EXPECT_GT(nTurn, 90u);

    // Maneuver 3 brings the car to rest, maneuver 4 drives the circle.
    const auto &flx = res["Car.CRL.tx"], &frx = res["Car.CRR.tx"], &fly = res["Car.CRL.ty"],
               &fry = res["Car.CRR.ty"], &x1 = res["Vhcl.Fr1.x"], &y1 = res["Vhcl.Fr1.y"],
               &yaw = res["Vhcl.Yaw"], &dl = res["Car.SteerAngleFL"], &dr = res["Car.SteerAngleFR"];
    size_t rest = 0;
    for (size_t i = 0; i < t.size(); i++)
        if (lman[i] == 3) rest = i;
    EXPECT_LT(v[rest], 0.05);
    std::vector<double> xs, ys;
    double delta = 0, speed = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (lman[i] != 4 || tstepTime[i] < 10) continue;
        const double cx = (flx[i] + frx[i]) / 2, cy = (fly[i] + fry[i]) / 2; // Fr1
        xs.push_back(x1[i] + std::cos(yaw[i]) * cx - std::sin(yaw[i]) * cy);
        ys.push_back(y1[i] + std::sin(yaw[i]) * cx + std::cos(yaw[i]) * cy);
        delta += (dl[i] + dr[i]) / 2;
        speed += v[i];
    }
    ASSERT_GT(xs.size(), 1000u);
    delta /= xs.size();
    speed /= xs.size();
    EXPECT_NEAR(speed * 3.6, 10, 1);
    // The circle through the points (least squares, algebraic), its radius against l / tan d.
    const size_t n = xs.size();
    double mx = 0, my = 0;
    for (size_t i = 0; i < n; i++) mx += xs[i] / n, my += ys[i] / n;
    double suu = 0, svv = 0, suv = 0, suuu = 0, svvv = 0, suvv = 0, svuu = 0;
    for (size_t i = 0; i < n; i++) {
        const double u = xs[i] - mx, w = ys[i] - my;
        suu += u * u, svv += w * w, suv += u * w;
        suuu += u * u * u, svvv += w * w * w, suvv += u * w * w, svuu += w * u * u;
    }
    const double det = suu * svv - suv * suv;
    const double uc = (0.5 * (suuu + suvv) * svv - 0.5 * (svvv + svuu) * suv) / det;
    const double vc = (0.5 * (svvv + svuu) * suu - 0.5 * (suuu + suvv) * suv) / det;
    const double R = std::sqrt(uc * uc + vc * vc + (suu + svv) / n);
    const double expect = 2.75 / std::tan(delta);
    EXPECT_NEAR(R, expect, 0.03 * expect) << "mean front-wheel angle " << delta;
    EXPECT_NEAR(t.back(), t[rest] + 40, 1) << "the run ends with maneuver 4";
}

// The test run AccelerateBEV: the battery-electric car drives off from rest once the key has
// taken it to Drive, reaches 100 km/h at full pedal within 7.5 s of Drive, then brakes to
// rest at a pedal of 0.3 with its motors regenerating: the high-voltage battery's state of
// charge falls while driving and rises while braking.
TEST_F(ExampleRunTest, AccelerateBEVDrivesOffAndBrakesRegeneratively)
{
    const Run &r = run("AccelerateBEV");
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    const ErgResult &res = r.result;
    const std::vector<double> &t = res["Time"], &state = res["Vhcl.OperationState"],
                              &v = res["Vhcl.v"], &soc = res["PT.BattHV.SOC"],
                              &mode = res["PT.Control.StrategyMode"];
    ASSERT_FALSE(t.empty());
    // The pack's charge from the first sample on: the data set's 60 %, not 0 while the
    // ignition is still off.
    EXPECT_NEAR(soc.front(), 60, 1e-6);
    EXPECT_NEAR(t.back(), 20, 0.011);
    size_t drive = 0, fast = 0;
    while (drive < t.size() && state[drive] != 4) drive++;
    while (fast < t.size() && v[fast] < 27.5) fast++;
    ASSERT_LT(fast, t.size()) << "99 km/h reached; at the end " << v.back() << " m/s in state " << state.back();
    EXPECT_LT(t[fast] - t[drive], 7.5);
    EXPECT_LT(soc[fast], soc[drive]) << "driving discharges";
    bool regen = false;
    for (size_t i = fast; i < t.size(); i++) regen = regen || mode[i] == 1;
    EXPECT_TRUE(regen);
    EXPECT_LT(v.back(), 0.1) << "at rest";
    EXPECT_GT(soc.back(), soc[fast] + 0.05) << "braking recharges";
}

// The test run AccelerateAT: the converter-automatic car, in Drive by the operator's key before
// the run with the selector in N, goes to D and drives off at full throttle: the transmission
// control shifts up as the turbine reaches the map's 6000 rpm for full throttle (never down,
// 1st to 3rd below 100 km/h), the lock-up clutch closes along its 0.2 s ramp in 2nd and 3rd,
// and 100 km/h comes within 11 s of Drive (3rd gear at the end, 12 s).
TEST_F(ExampleRunTest, AccelerateATShiftsAtTheMapsSpeedAndLocksUp)
{
    const Run &r = run("AccelerateAT");
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    const ErgResult &res = r.result;
    const std::vector<double> &t = res["Time"], &state = res["Vhcl.OperationState"],
                              &v = res["Vhcl.v"], &trg = res["PT.TCU.GB.0.GearNoTrg"],
                              &turbine = res["PT.Clutch.0.rotv_out"],
                              &lockUp = res["PT.TCU.LockUp"];
    ASSERT_FALSE(t.empty());
    size_t drive = 0, fast = 0;
    while (drive < t.size() && state[drive] != 4) drive++;
    while (fast < t.size() && v[fast] < 100 / 3.6) fast++;
    ASSERT_LT(fast, t.size()) << "100 km/h reached; at the end " << v.back() << " m/s";
    EXPECT_LT(t[fast] - t[drive], 11.0);
    EXPECT_GT(t[fast] - t[drive], 7.0);
    std::vector<double> shifts;
    int ramp = 0, ramps = 0;
    for (size_t i = drive + 1; i < t.size(); i++) {
        EXPECT_GE(trg[i], trg[i - 1]) << "never down, t = " << t[i];
        if (trg[i] > trg[i - 1] && trg[i - 1] >= 1) {
            shifts.push_back(t[i]);
            // Decided within the sample in which the turbine reached 6000 rpm (the sample before
            // may lie up to a sub-step's rise, a few hundredths of an rpm, above what the
            // control saw last).
            EXPECT_GE(turbine[i - 1] * 30 / M_PI, 5930) << t[i];
            EXPECT_LT(turbine[i - 1] * 30 / M_PI, 6000.5) << t[i];
        }
        if (lockUp[i] > 0 && lockUp[i] < 1) ramp++;
        if (lockUp[i] == 1 && lockUp[i - 1] < 1) {
            EXPECT_NEAR(ramp * 0.01, 0.2, 0.025) << "the ramp ending at " << t[i];
            ramps++;
        }
        if (lockUp[i] == 0) ramp = 0;
    }
    EXPECT_EQ(shifts.size(), 2U) << "1 to 2 and 2 to 3";
    EXPECT_EQ(trg.back(), 3);
    EXPECT_GE(ramps, 2) << "locked in 2nd and in 3rd";
}

// The test run HybridCycle with each example hybrid: behind the test run's speed controller
// (its expressions) the car drives the profile twice: from rest to 80 km/h at 2 m/s^2, 8 s at
// 80 km/h, braking to rest at 2 m/s^2, 4 s standing (34.2 s a round, the first from 1 s). It
// cruises within 2 km/h of 80 km/h on the engine, comes to rest with the engine stopped, and
// (with a high-voltage battery) regenerates in each braking: the pack's charge rises there and
// stays within its 10 to 90 %.
TEST_F(ExampleRunTest, HybridCycleDrivesTheProfileWithEachHybrid)
{
    const double tUp = 80 / 3.6 / 2, tRound = 2 * tUp + 12;
    // The sanitizer build's program takes about 100 s for each of these runs: there only the test
    // run's own car (the power-train tests drive all five in process in that build too).
    const std::vector<const char *> vehicles =
        ChildCpuFactor > 1 ? std::vector<const char *>{"MidSizeCarP2"}
                           : std::vector<const char *>{"MidSizeCarP2", "MidSizeCarSerial", "MidSizeCarPowerSplit",
                                                       "MidSizeCarAxleSplit", "MidSizeCarMicro"};
    for (const char *vehicle : vehicles) {
        SCOPED_TRACE(vehicle);
        const Run &r = run("HybridCycle", vehicle);
        ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
        const ErgResult &res = r.result;
        const std::vector<double> &t = res["Time"], &v = res["Vhcl.v"], &on = res["PT.ECU.Engine_on"],
                                  &soc = res["PT.BattHV.SOC"], &mode = res["PT.Control.StrategyMode"];
        ASSERT_FALSE(t.empty());
        EXPECT_NEAR(t.back(), 69.5, 0.011);
        const bool hv = std::strcmp(vehicle, "MidSizeCarMicro") != 0;
        ASSERT_EQ(soc.empty(), !hv);
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round);
            const double t0 = 1 + round * tRound;
            double dev = 0, off = 0;
            for (size_t i = res.at(t0 + tUp + 4); i <= res.at(t0 + tUp + 8); i++) {
                dev = std::max(dev, std::fabs(v[i] * 3.6 - 80));
                if (on[i] != 1) off = t[i];
            }
            EXPECT_LT(dev, 2) << "km/h off the cruise's 80";
            EXPECT_EQ(off, 0) << "the engine off while cruising";
            const size_t rest = res.at(t0 + tRound - 0.5);
            EXPECT_LT(v[rest], 0.05);
            EXPECT_EQ(on[rest], 0) << "the engine stopped at rest";
            if (!hv) continue;
            const size_t b0 = res.at(t0 + tUp + 8), b1 = res.at(t0 + 2 * tUp + 8);
            EXPECT_GT(soc[b1], soc[b0] + 0.2) << "the braking charges";
            bool regen = false;
            for (size_t i = b0; i < b1; i++) regen = regen || mode[i] == 1;
            EXPECT_TRUE(regen);
        }
        if (hv) {
            EXPECT_GT(*std::min_element(soc.begin(), soc.end()), 10);
            EXPECT_LT(*std::max_element(soc.begin(), soc.end()), 90);
        }
    }
}

// An environment event on the example road Ring: started when the vehicle's route position
// exceeds 200 m, its first action blows 5 m/s of wind along x for its time limit of 2 s, its
// second sets the wind back in one cycle. The event is computed first in the cycle, on the route
// position of the cycle before; the wind at the vehicle follows in the same cycle.
TEST_F(ExampleRunTest, EnvironmentEventStartedOnTheRouteRunsForItsTimeLimit)
{
    const Run &r = runEdited("RoadRing", "event", [](std::string &text) {
        const size_t at = text.find("TStop = 100\n");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 12, "TStop = 20\n");
        ASSERT_EQ(text.back(), '\n');
        // The stored quantities' text is the file's last key: these lines continue it.
        text += "\tVhcl.sRoad\n\tEnv.WindVel_tot.x\n\tEnv.Event.0.State\n\tEnv.Event.0.Act.No\n"
                "Env.nEvent = 1\n"
                "Env.Event.0.StartCond = Vhcl.sRoad > 200\n"
                "Env.Event.0.nAction = 2\n"
                "Env.Event.0.Action.0.Type = Commands\n"
                "Env.Event.0.Action.0.TimeLimit = 2\n"
                "Env.Event.0.Action.0.Commands = Env.WindVel_ext.x = 5\n"
                "Env.Event.0.Action.1.Type = Commands\n"
                "Env.Event.0.Action.1.TimeLimit = 0\n"
                "Env.Event.0.Action.1.Commands = Env.WindVel_ext.x = 0\n";
    });
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    const ErgResult &res = r.result;
    const auto &t = res["Time"], &s = res["Vhcl.sRoad"], &wind = res["Env.WindVel_tot.x"],
               &state = res["Env.Event.0.State"], &act = res["Env.Event.0.Act.No"];
    ASSERT_GT(t.size(), 100u);
    ASSERT_EQ(wind.size(), t.size());
    ASSERT_EQ(state.size(), t.size());
    ASSERT_EQ(act.size(), t.size());
    const double dt = t[1] - t[0];
    size_t first = 0, last = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (wind[i] == 5) {
            if (first == 0) first = i;
            last = i;
        }
    }
    ASSERT_GT(first, 0u) << "the event started";
    // Started by the first route position beyond 200 m: at 13.9 m/s 0.014 m a cycle, 0.14 m a
    // record; the record before may hold the cycle whose position started the event.
    EXPECT_LE(s[first - 1], 200 + 0.02);
    EXPECT_GT(s[first], 200);
    EXPECT_LT(s[first], 200 + 0.14 + 0.03);
    // 2 s of wind: one record more or less by where the cycles fall among the records.
    EXPECT_NEAR((last - first + 1) * dt, 2.0, dt + 1e-9);
    for (size_t i = first; i <= last; i++) {
        ASSERT_EQ(wind[i], 5) << t[i];
        ASSERT_EQ(state[i], ManSM_Running) << t[i];
        ASSERT_EQ(act[i], 0) << t[i];
    }
    // Standby (with no action) before, Final (after the events' end) and still air after.
    for (size_t i = 0; i < first; i++) {
        ASSERT_EQ(wind[i], 0) << t[i];
        if (t[i] > 0.1) {
            ASSERT_EQ(state[i], ManSM_Standby) << t[i];
        }
    }
    EXPECT_EQ(state.back(), ManSM_Final);
    EXPECT_EQ(act.back(), -12);
    for (size_t i = last + 1; i < t.size(); i++) ASSERT_EQ(wind[i], 0) << t[i];
}

// The example road Ring driven end to end: the car starts on the road's route Ring and steers
// round it by angle; the road sensor's route s advances with the distance driven and wraps once
// at the end of the closed route, the car keeps to the centre of its lane, and every tire's
// contact point lies on the road: on the straights of the first two links where their linear
// climb gives the height by hand (no banking there), and everywhere where the road itself, read
// from the same file, puts its surface.
// The measured inputs of ReplayInputs, read from the project's SimInput folder: the
// vehicle-control demands follow the file piecewise linearly (the replay starts in the second
// cycle, 1 ms late), and the car answers them: at 30 deg of wheel it turns left at about twice
// the lateral acceleration of SteerAndBrake's 15 deg (2.2 m/s^2), and the brake slows it.
TEST_F(ExampleRunTest, ReplaysTheMeasuredInputs)
{
    const Run &r = run("ReplayInputs");
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    const ErgResult &res = r.result;
    ASSERT_FALSE(res["VC.Steer.Ang"].empty());
    // The file: time, wheel angle [deg], gas, brake.
    const double file[][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 30, 0.2, 0}, {3, 30, 0.2, 0}, {4, 0, 0, 0.3}, {6, 0, 0, 0.3}};
    auto at = [&](double x, int c) {
        for (int i = 0; i < 5; i++)
            if (x <= file[i + 1][0])
                return file[i][c] + (file[i + 1][c] - file[i][c]) * (x - file[i][0]) / (file[i + 1][0] - file[i][0]);
        return file[5][c];
    };
    int checked = 0;
    for (double t : {0.5, 1.2, 1.5, 1.99, 2.5, 3.3, 3.75, 5.0, 5.99}) {
        const size_t i = res.at(t);
        const double ti = res["Time"][i], x = ti - 0.001;
        EXPECT_NEAR(res["VC.Steer.Ang"][i], rad(at(x, 1)), rad(30) * 0.002 + 1e-6) << ti;
        EXPECT_NEAR(res["VC.Gas"][i], at(x, 2), 0.2 * 0.002 + 1e-6) << ti;
        EXPECT_NEAR(res["VC.Brake"][i], at(x, 3), 0.3 * 0.002 + 1e-6) << ti;
        checked++;
    }
    EXPECT_EQ(checked, 9);
    const size_t i = res.at(2.9);
    const double ay = res["Car.YawRate"][i] * res["Car.v"][i];
    EXPECT_GT(ay, 2 * 2.2 * 0.75) << ay;
    EXPECT_LT(ay, 2 * 2.2 * 1.25) << ay;
    EXPECT_LT(res["Car.ax"][res.at(5.5)], -2.0);
}

TEST_F(ExampleRunTest, RoadRingDrivesRoundItsRoute)
{
    const Run &r = run("RoadRing");
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    const ErgResult &res = r.result;
    const auto &t = res["Time"], &dist = res["Vhcl.Distance"], &sRoad = res["Car.Road.sRoad"],
               &dev = res["Car.Road.Route.DevDist"];
    ASSERT_FALSE(t.empty());
    EXPECT_NEAR(t.back(), 100, 0.011) << "the run's end at TStop";
    ASSERT_EQ(sRoad.size(), t.size());
    ASSERT_EQ(dev.size(), t.size());

    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, (ProjectData / "Road" / "Ring").c_str()), 0);
    RoadSetInvalid(road);
    ASSERT_EQ(RoadBuilderFinish(road), 0);
    // The test run names the route by its object id.
    const int route = RoadRouteGetObjIdByName(road, "Ring");
    const std::string testRun = slurpFile(ProjectData / "TestRun" / "RoadRing");
    EXPECT_NE(testRun.find("Vehicle.StartPos.ObjId = " + std::to_string(route) + "\n"), std::string::npos);
    double loopStart = -1, loopLength = -1;
    ASSERT_EQ(RoadRouteObjClosed(road, route, &loopStart, &loopLength), 1);

    // At 50 km/h (13.9 m/s) the route s grows by 0.14 m a record, a little less or more than the
    // distance as the lane runs outside or inside the reference line; once it wraps round by the
    // loop's length.
    int wraps = 0;
    double worst = 0;
    for (size_t i = 1; i < t.size(); i++) {
        const double ds = sRoad[i] - sRoad[i - 1], dd = dist[i] - dist[i - 1];
        if (ds < -loopLength / 2) {
            wraps++;
            EXPECT_NEAR(ds + loopLength, dd, 0.05 * dd + 1e-6) << t[i];
        } else {
            ASSERT_GT(ds, 0.9 * dd) << t[i];
            ASSERT_LT(ds, 1.1 * dd) << t[i];
        }
        worst = std::max(worst, std::fabs(dev[i] + 1.75));
    }
    EXPECT_EQ(wraps, 1);
    EXPECT_GT(dist.back(), loopLength) << "once round";
    // On its lane (3.5 m wide, the car 1.8 m): within 0.25 m of the lane centre all the way.
    EXPECT_LT(worst, 0.25);

    // The first link starts at (10, 0) heading east and climbs from 0 to 2 m; the second starts
    // where the first ends, heading north, and climbs from 2 to 4 m. Both are straight for
    // 150 m, flat across there.
    const tRoadRefLinePriv *l0 = roadLinkOf(road, 0)->lt->refLine;
    const tRoadRefLinePriv *l1 = roadLinkOf(road, 60)->lt->refLine;
    ASSERT_NEAR(l1->startDir[1], 1, 1e-12);
    tRoadEvalHdl h = RoadNewRoadEval(road, 0, 0, "test");
    int byHand = 0;
    for (const char *w : {"FL", "FR", "RL", "RR"}) {
        const std::string c = std::string("Car.C") + w + ".P.t_0.";
        const auto &x = res[c + "x"], &y = res[c + "y"], &z = res[c + "z"];
        ASSERT_EQ(z.size(), t.size()) << c;
        for (size_t i = 0; i < t.size(); i++) {
            double want = NAN;
            if (x[i] > 15 && x[i] < 155 && std::fabs(y[i]) < 3.5) {
                want = 2 * (x[i] - 10) / l0->length;
            } else if (std::fabs(x[i] - l1->start[0]) < 3.5 && y[i] > l1->start[1] + 5 &&
                       y[i] < l1->start[1] + 145) {
                want = 2 + 2 * (y[i] - l1->start[1]) / l1->length;
            }
            if (!std::isnan(want)) {
                byHand++;
                ASSERT_NEAR(z[i], want, 1e-4) << w << " at " << t[i] << " s";
            }
            const tRoadGeoEvalIn in{x[i], y[i], z[i], 0, 0};
            tRoadGeoEvalRes g{};
            ASSERT_EQ(RoadGeoEval(h, nullptr, &in, &g), 0) << w << " at " << t[i] << " s";
            ASSERT_NEAR(z[i], g.xyz[2], 1e-4) << w << " at " << t[i] << " s";
        }
    }
    // Both straights, twice over the first one's start.
    EXPECT_GT(byHand, 4 * int(290 / 0.14));
    RoadDeleteRoadEval(h);
    RoadDelete(road);
}

} // namespace

// Three laps of the closed route Ring at 60 km/h (test run RoadRingLaps), steered by SteerControl:
// the car keeps within 0.3 m of its lane centre all round (straights, clothoids, arcs), the
// steering wheel never faster than Driver.Lat.StWhlAngleVelMax (100 deg/s in the test run, as
// the controller reports its rate and between the records), and the lap count follows the
// front of the car over the route's end: DM.Lap.No 0, 1, 2, 3, one step each time the road
// sensor's route s wraps, and at each full lap DM.Lap.Time is the lane's length over 60 km/h
// within 1 %. The lane runs 1.75 m right of the reference line round a loop that turns left by
// 2 pi in all, so it is 2 pi 1.75 m longer than the route. The road's markers act in every lap:
// the command marker at route s 60 logs its line once a lap; the jump marker at 1072.454 takes
// the maneuver to its step "Lap2" (index 1) in the first lap and restarts it in the later ones;
// the trigger point reset at 20 (id 1) and taken at 674.969 (id 2) gives the time and distance
// between: on the lane past the two left corners of the first two ring links (pi / 2 each)
// 654.969 + pi 1.75 m, at 60 km/h.
TEST_F(ExampleRunTest, RoadRingLapsCountsThreeLapsAndItsMarkersActInEach)
{
    const Run &r = run("RoadRingLaps");
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    const ErgResult &res = r.result;
    const auto &t = res["Time"], &sRoad = res["Car.Road.sRoad"], &dev = res["Car.Road.Route.DevDist"],
               &lapNo = res["DM.Lap.No"], &lapTime = res["DM.Lap.Time"], &dist = res["Vhcl.Distance"],
               &tpId = res["DM.TriggerPoint.Id"], &tpTime = res["DM.TriggerPoint.Time"],
               &tpDist = res["DM.TriggerPoint.Dist"], &stepIdx = res["DM.Long.StepIdx"],
               &stepTime = res["DM.Long.StepTime"], &ang = res["DM.Steer.Ang"],
               &angVel = res["DM.Steer.AngVel"];
    ASSERT_FALSE(t.empty());
    for (const auto *q : {&lapNo, &lapTime, &tpId, &tpTime, &tpDist, &stepIdx, &stepTime, &ang, &angVel})
        ASSERT_EQ(q->size(), t.size());

    tRoadInst *road = RoadNew();
    ASSERT_EQ(RoadReadInfoFile(road, (ProjectData / "Road" / "Ring").c_str()), 0);
    const int route = RoadRouteGetObjIdByName(road, "Ring");
    double loopStart = -1, loopLength = -1;
    ASSERT_EQ(RoadRouteObjClosed(road, route, &loopStart, &loopLength), 1);
    RoadDelete(road);
    const double lane = loopLength + 2 * std::numbers::pi * 1.75, v = 60 / 3.6;
    const double sJump = 1072.454, between = 674.969 - 20 + std::numbers::pi * 1.75;

    std::vector<size_t> laps, wraps, takes, resets, jumps, restarts;
    const double rateMax = 100 * 0.017453292; // [rad/s], the controller's degree
    double worst = 0, ratePeak = 0;
    for (size_t i = 1; i < t.size(); i++) {
        ASSERT_LE(std::fabs(angVel[i]), rateMax * (1 + 1e-9)) << t[i];
        ASSERT_LE(std::fabs(ang[i] - ang[i - 1]), rateMax * (t[i] - t[i - 1]) * (1 + 1e-6)) << t[i];
        ratePeak = std::max(ratePeak, std::fabs(angVel[i]));
        if (lapNo[i] != lapNo[i - 1]) laps.push_back(i);
        if (sRoad[i] < sRoad[i - 1] - loopLength / 2) wraps.push_back(i);
        if (tpId[i] != tpId[i - 1]) (tpId[i] == 2 ? takes : resets).push_back(i);
        if (stepIdx[i] != stepIdx[i - 1]) jumps.push_back(i);
        if (stepTime[i] < stepTime[i - 1]) restarts.push_back(i);
        if (t[i] > 1) worst = std::max(worst, std::fabs(dev[i] + 1.75));
    }
    EXPECT_LT(worst, 0.3) << "off the lane centre";
    EXPECT_GT(ratePeak, 0.5 * rateMax) << "the limit is reached";
    EXPECT_EQ(lapNo.front(), 0);
    ASSERT_EQ(laps.size(), 3u);
    ASSERT_EQ(wraps.size(), 3u);
    for (size_t k = 0; k < 3; k++) {
        EXPECT_EQ(lapNo[laps[k]], double(k + 1));
        // With the road sensor's wrap, or a record later (the maneuver layer runs before the
        // car in the cycle and sees the route s of the cycle before).
        EXPECT_GE(laps[k], wraps[k]) << k;
        EXPECT_LE(laps[k], wraps[k] + 1) << k;
        if (k > 0) {
            EXPECT_NEAR(lapTime[laps[k]], lane / v, 0.01 * lane / v) << "lap " << k + 1;
            EXPECT_NEAR(dist[laps[k]] - dist[laps[k - 1]], lane, 0.002 * lane) << "lap " << k + 1;
        }
    }

    // The jump: once to step 1, where the road sensor is within 2 m before the marker; then in
    // each lap the step starts again there.
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(stepIdx[jumps[0]], 1);
    ASSERT_EQ(restarts.size(), 3u);
    for (size_t k = 0; k < 3; k++) {
        EXPECT_NEAR(sRoad[restarts[k]], sJump - 1, 1) << k;
        EXPECT_EQ(restarts[k] < laps[0] ? 0 : restarts[k] < laps[1] ? 1 : 2, int(k));
    }
    EXPECT_EQ(jumps[0], restarts[0]);

    // The trigger point: taken in every lap (the first lap counts from the run's start, whose
    // reset lies behind the start), reset from the second lap on.
    ASSERT_EQ(takes.size(), 3u);
    ASSERT_GE(resets.size(), 2u);
    for (size_t k = 1; k < 3; k++) {
        EXPECT_LT(resets[k - 1], takes[k]);
        EXPECT_NEAR(tpDist[takes[k]], between, 0.005 * between) << k;
        EXPECT_NEAR(tpTime[takes[k]], between / v, 0.01 * between / v) << k;
        EXPECT_NEAR(tpTime[takes[k]], t[takes[k]] - t[resets[k - 1]], 0.011) << k;
        EXPECT_NEAR(tpDist[takes[k]], dist[takes[k]] - dist[resets[k - 1]], 0.2) << k;
    }
    EXPECT_NEAR(tpTime[takes[0]], t[takes[0]], 0.011) << "since the start";

    // The command marker: its log line once a lap.
    const fs::path logs = r.dir / "Project" / "SimOutput" / "H" / "Log";
    std::string log;
    for (const auto &e : fs::directory_iterator(logs)) log += slurpFile(e.path());
    size_t lines = 0;
    for (size_t at = log.find("Ring: command marker passed"); at != std::string::npos;
         at = log.find("Ring: command marker passed", at + 1))
        lines++;
    EXPECT_EQ(lines, 3u) << log;
}

// Two laps of the route Ring under the driver model (test run RoadRingDriver), with the manual
// box of MidSizeCar and without clutch and gears in MidSizeCarBEV. From rest the driver waits
// Driver.Long.tStart (1.5 s); the manual car engages 1st gear with the clutch pressed (from
// neutral, where it stands), lets the clutch in with the engine above its stall speed (500 rpm)
// and shifts up where the engine reaches the driver's 4500 rpm; the electric car drives off
// without a clutch. All round, the car keeps within its lane's drivable width (the lane of
// 3.5 m less the car's 1.83 m, about the lane centre 1.75 m right of the route), the lateral
// acceleration it feels below Driver.Acc.ayMax (3 m/s^2) + 5 %, and in the middle of each
// arc (radius 80 m, the lane 1.75 m outside it) its speed within 3 km/h of the speed that
// takes the arc at ayMax. The arcs are banked (the lateral slope, rise over run to the left,
// falls to -4 %), so that what the car feels along the road's surface is
// v yaw rate cos(b) + g sin(b) with b = atan(slope), and the arc (a left turn) is taken at
// ayMax where v^2 / R = (ayMax - g sin(b)) / cos(b), about 3.4 m/s^2 at the lowest slope. At the road's stop marker (route s 734.969, 3 s) the
// car stands in each lap within 2 m of it for the marker's time and drives on.
TEST_F(ExampleRunTest, RoadRingDriverStartsShiftsKeepsItsLaneAndStopsAtTheMarker)
{
    struct tCase {
        const char *vehicle; // "" the test run's own (MidSizeCar)
        bool manual;
    } cases[] = {{"", true}, {"MidSizeCarBEV", false}};
    constexpr double tStart = 1.5, ayMax = 3, sStop = 734.969, tStand = 3;
    constexpr double stall = 500 * 2 * std::numbers::pi / 60, up = 4500 * 2 * std::numbers::pi / 60;
    constexpr double band = (3.5 - 1.83) / 2, R = 80 + 1.75;
    // The arcs' middles on the route: a ring link is its straight, a clothoid of 15 deg from a
    // radius of 1e5 m to 80 m, an arc of 60 deg and the clothoid back; the far one (the third)
    // has a straight of 170 m, the others of 150 m.
    const double cloth = 2 * (15 * std::numbers::pi / 180) / (1 / 80.0 + 1 / 1e5);
    const double arc = 80 * std::numbers::pi / 3, link = 150 + 2 * cloth + arc;
    const double linkStart[4] = {0, link, 2 * link, 3 * link + 20};
    const double straight[4] = {150, 150, 170, 150};
    const double loop = 4 * link + 20 + 20; // and the crossing's 20 m
    for (const tCase &c : cases) {
        SCOPED_TRACE(c.vehicle[0] ? c.vehicle : "MidSizeCar");
        const Run &r = run("RoadRingDriver", c.vehicle);
        ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
        ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
        const ErgResult &res = r.result;
        const auto &t = res["Time"], &v = res["Car.v"], &yawRate = res["Car.YawRate"],
                   &s = res["Car.Road.sRoad"], &dev = res["Car.Road.Route.DevDist"],
                   &gear = res["DM.GearNo"], &clutch = res["DM.Clutch"], &gas = res["DM.Gas"],
                   &rotv = res["Vhcl.Engine.rotv"], &lap = res["DM.Lap.No"],
                   &slope = res["Car.Road.Route.LatSlope"];
        ASSERT_FALSE(t.empty());
        for (const auto *q : {&v, &yawRate, &s, &dev, &gear, &clutch, &gas, &rotv, &lap, &slope})
            ASSERT_EQ(q->size(), t.size());
        // the maneuver ends as the second lap is counted (the run ends in that cycle or the
        // next, so the last record holds the first or the second), after two laps of the lane,
        // which runs 2 pi 1.75 m longer than the route round the loop's left turn of 2 pi
        EXPECT_GE(lap.back(), 1);
        EXPECT_LE(lap.back(), 2);
        EXPECT_LT(t.back(), 199) << "the maneuver ends with the second lap";
        const double lane = loop + 2 * std::numbers::pi * 1.75;
        EXPECT_NEAR(res["Vhcl.Distance"].back(), 2 * lane - s.front(), 5) << "from the start on the straight";

        // the start: waiting, then off within a few seconds
        size_t moving = 0;
        while (moving < t.size() && v[moving] < 0.1) moving++;
        ASSERT_LT(moving, t.size());
        EXPECT_GE(t[moving], tStart);
        EXPECT_LT(t[moving], tStart + 3);
        for (size_t i = 0; t[i] < tStart; i++) EXPECT_EQ(gas[i], 0) << t[i];
        // 1st gear goes in from neutral with the clutch pressed (in the start cycles already
        // or later), before the car moves
        size_t engaged = 0;
        while (c.manual && engaged < t.size() && gear[engaged] == 0) engaged++;
        if (c.manual) {
            ASSERT_LT(engaged, t.size());
            EXPECT_EQ(gear[engaged], 1);
            EXPECT_GE(clutch[engaged], 0.99) << t[engaged];
            EXPECT_LE(engaged, moving);
        }
        int shifts = 0;
        double worstDev = 0, worstAy = 0, worstArc = 0;
        for (size_t i = 1; i < t.size(); i++) {
            if (c.manual) {
                if (t[i] > 0.1) {
                    ASSERT_GT(rotv[i], stall) << t[i];
                }
                // an upshift begins where the engine reaches the shift speed: its highest speed
                // in the second before the new gear
                if (gear[i] == gear[i - 1] + 1 && gear[i - 1] >= 1) {
                    shifts++;
                    double peak = 0;
                    for (size_t k = i; k > 0 && t[k] > t[i] - 1; k--) peak = std::max(peak, rotv[k]);
                    EXPECT_NEAR(peak, up, 0.05 * up) << "shift " << gear[i - 1] << " to " << gear[i];
                }
            } else {
                ASSERT_EQ(clutch[i], 0) << t[i];
            }
            if (t[i] > tStart) worstDev = std::max(worstDev, std::fabs(dev[i] + 1.75));
            const double b = slope[i], g = 9.81;
            const double felt = v[i] * yawRate[i] * std::cos(b) + g * std::sin(b);
            worstAy = std::max(worstAy, std::fabs(felt));
            const double sl = std::fmod(s[i], loop), vArc = std::sqrt((ayMax - g * std::sin(b)) * R / std::cos(b));
            for (int k = 0; k < 4; k++) {
                const double mid = linkStart[k] + straight[k] + cloth + arc / 2;
                if (std::fabs(sl - mid) < 20) worstArc = std::max(worstArc, std::fabs(v[i] - vArc));
            }
        }
        if (c.manual) {
            EXPECT_GE(shifts, 3) << "up to 4th at least";
        }
        EXPECT_LT(worstDev, band) << "within the lane's drivable width";
        EXPECT_LT(worstAy, 1.05 * ayMax);
        EXPECT_LT(worstArc, 3 / 3.6) << "in the arcs at the speed of ayMax";

        // the stops: in each lap, standing at the marker for its time, then off again
        std::vector<std::pair<double, double>> stands; // from, to [s]
        for (size_t i = 0; i < t.size(); i++) {
            if (t[i] < tStart + 3 || v[i] > 0.05) continue;
            EXPECT_NEAR(std::fmod(s[i], loop), sStop, 2) << "standing at " << t[i];
            if (stands.empty() || t[i] - stands.back().second > 1) stands.push_back({t[i], t[i]});
            stands.back().second = t[i];
        }
        EXPECT_EQ(stands.size(), 2u) << "one stop a lap";
        // the brake moves at the driver's pedal rate (10 per second), at the stops and where a
        // start hands over to the controller
        const auto &brake = res["DM.Brake"];
        ASSERT_EQ(brake.size(), t.size());
        double brakeRate = 0;
        for (size_t i = 1; i < t.size(); i++)
            brakeRate = std::max(brakeRate, std::fabs(brake[i] - brake[i - 1]) / (t[i] - t[i - 1]));
        EXPECT_LE(brakeRate, 10.5) << "the brake's largest rate [1/s]";
        for (const auto &[from, to] : stands) {
            // the marker's time runs from the layer's standing speed of 0.5 m/s on, while the
            // car still rolls to rest under a gentle brake
            size_t i = res.at(from);
            while (i > 0 && v[i] < 0.5) i--;
            EXPECT_GE(to - t[i], tStand - 0.1) << from;
            EXPECT_LT(to - from, tStand + 3) << from;
            EXPECT_GT(v[res.at(to + 5)], 3) << "drives on after " << to;
        }
    }
}

// A lane change under the driver model (test run RoadRingLaneChange) at 60 km/h on the first
// straight of Ring: the LaneChange step (4 s, sinusoidal) moves the driver's lateral offset
// from the route's lane centre to the centre of the next lane on the right, by hand
// -(3.5 + 3.25 / 2) + 1.75 = -3.375 m, as -3.375 (1 - cos(pi t / 4)) / 2 over its step time
// t; the car follows: 1 s after the step (the driver's reaction and preview) it is within
// 0.3 m of that lane's centre (5.125 m right of the route's reference line) and stays within
// 0.5 m to the end, where the Driver step with that offset holds it, into the bend.
TEST_F(ExampleRunTest, RoadRingLaneChangeMovesToTheNextLanesCentreInItsTime)
{
    const Run &r = run("RoadRingLaneChange");
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    const ErgResult &res = r.result;
    const auto &t = res["Time"], &idx = res["DM.Lat.StepIdx"], &stepTime = res["DM.Lat.StepTime"],
               &offset = res["DM.LaneOffset"], &dev = res["Car.Road.Route.DevDist"];
    ASSERT_FALSE(t.empty());
    for (const auto *q : {&idx, &stepTime, &offset, &dev}) ASSERT_EQ(q->size(), t.size());
    constexpr double T = 4, target = -(3.5 + 3.25 / 2) + 1.75, lane = -(3.5 + 3.25 / 2);
    double worstShape = 0, tEnd = -1;
    for (size_t i = 0; i < t.size(); i++) {
        if (idx[i] == 1) {
            const double want = target * (1 - std::cos(std::numbers::pi * std::min(stepTime[i], T) / T)) / 2;
            worstShape = std::max(worstShape, std::fabs(offset[i] - want));
            tEnd = t[i];
        }
        if (idx[i] == 2) {
            EXPECT_NEAR(offset[i], target, 0.01) << t[i];
        }
    }
    ASSERT_GT(tEnd, 0) << "the lane change ran";
    EXPECT_NEAR(tEnd, 1 + T, 0.01);
    EXPECT_LT(worstShape, 1e-3);
    EXPECT_NEAR(dev[res.at(tEnd + 1)], lane, 0.3) << "in the new lane";
    double worst = 0;
    for (size_t i = res.at(tEnd + 1); i < t.size(); i++) worst = std::max(worst, std::fabs(dev[i] - lane));
    EXPECT_LT(worst, 0.5) << "kept in it";
}

// Longitudinal steps under the driver model (test run RoadRingSteps), from 100 km/h on the
// first straight of Ring. VelTransition "60 rate 2": the layer's target is 60 km/h at once,
// the driver's commanded deceleration 2 m/s^2, so that the car slows on average at about
// 2 m/s^2 (by hand (100 - 60) / 3.6 / 2 = 5.6 s) and the step ends as the car is at 60 km/h
// (it would have run on at full brake or taken the rise of a vehicle standing in its first
// cycle, accelerating). Stop "2 50" then brings the car to rest within 2 m of its 50 m, where
// it stays, braking smoothly (the brake once came in pulses of full brake with gas between).
TEST_F(ExampleRunTest, RoadRingStepsSlowAtTheTransitionsRateAndStopWithinTheStopsDistance)
{
    const Run &r = run("RoadRingSteps");
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    const ErgResult &res = r.result;
    const auto &t = res["Time"], &v = res["Car.v"], &idx = res["DM.Long.StepIdx"],
               &dist = res["Vhcl.Distance"], &target = res["DM.v.Trgt"];
    ASSERT_FALSE(t.empty());
    for (const auto *q : {&v, &idx, &dist, &target}) ASSERT_EQ(q->size(), t.size());
    EXPECT_NEAR(v.front(), 100 / 3.6, 0.01);
    size_t end = 0;
    while (end < t.size() && idx[end] == 0) {
        EXPECT_NEAR(target[end], 60 / 3.6, 1e-6) << t[end];
        end++;
    }
    ASSERT_LT(end, t.size()) << "the transition ended";
    ASSERT_EQ(idx[end], 1);
    EXPECT_NEAR(v[end] * 3.6, 60, 1) << "at the end of the transition";
    const double rate = (v.front() - v[end]) / (t[end] - t.front());
    EXPECT_NEAR(rate, 2, 0.3) << "the mean deceleration of the transition";

    size_t rest = end;
    while (rest < t.size() && v[rest] > 0.1) rest++;
    ASSERT_LT(rest, t.size()) << "the car stopped";
    EXPECT_NEAR(dist[rest] - dist[end], 50, 2) << "where the car stands after the stop began [m]";
    // The foot moves the pedals at most at the driver's pedal rate (10 per second), from the
    // transition's first cycle to the end; once the stop brakes, the accelerator stays off.
    const auto &brake = res["DM.Brake"], &gas = res["DM.Gas"], &ax = res["Car.ax"];
    ASSERT_EQ(brake.size(), t.size());
    ASSERT_EQ(gas.size(), t.size());
    ASSERT_EQ(ax.size(), t.size());
    double pedalRate = 0;
    for (size_t i = 1; i < t.size(); i++)
        pedalRate = std::max({pedalRate, fabs(brake[i] - brake[i - 1]) / (t[i] - t[i - 1]),
                         fabs(gas[i] - gas[i - 1]) / (t[i] - t[i - 1])});
    EXPECT_LE(pedalRate, 10.5) << "the largest pedal rate [1/s]";
    size_t braking = end;
    while (braking < rest && brake[braking] < 0.01) braking++;
    for (size_t i = braking; i < rest; i++) {
        EXPECT_LT(gas[i], 0.01) << t[i];
        // by hand (60 / 3.6)^2 / (2 * 50) = 2.8 m/s^2 on average, no brake pulses far beyond it
        EXPECT_GT(ax[i], -5) << t[i];
    }
    EXPECT_LT(dist.back() - dist[rest], 0.2) << "and stays";
    for (size_t i = end; i < t.size(); i++) EXPECT_EQ(idx[i], 1) << t[i];
}

// A list of maneuvers under their conditions (test run RoadRingManList) on the route Ring, from
// 60 km/h: speed control to 80 km/h with the driver steering along the lane, ended at 79 km/h;
// then a steering sine of one period (0.5 Hz, 2 s) without a longitudinal step, while the
// default controller keeps the speed the car had as the speed control ended (its pedals
// move: they stayed frozen at the last gas, and the car ran on to 84 km/h); then, once the
// sine has ended, the driver takes pedals and steering over, 0.9 m off the lane centre at
// the start of the first clothoid: the wheel starts where the sine left it and moves within
// the driver's rate limit (500 deg/s), no more than the bend's own angle (the wheel once ran
// away to 1.9 rad and the car left the road), the car back in its lane; he stops at the
// road's stop marker (route s 734.969) for its 3 s and drives on. All through the run, both
// hand-overs included, the pedals move at most at the driver's pedal rate.
TEST_F(ExampleRunTest, RoadRingManListSwitchesByItsConditionsAndHandsOverWithoutAJump)
{
    const Run &r = run("RoadRingManList");
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    const ErgResult &res = r.result;
    const auto &t = res["Time"], &v = res["Car.v"], &longMan = res["DM.Long.ManIdx"],
               &latMan = res["DM.Lat.ManIdx"], &longStep = res["DM.Long.StepIdx"],
               &target = res["DM.v.Trgt"], &gas = res["DM.Gas"], &steer = res["DM.Steer.Ang"],
               &s = res["Car.Road.sRoad"], &dev = res["Car.Road.Route.DevDist"];
    ASSERT_FALSE(t.empty());
    for (const auto *q : {&v, &longMan, &latMan, &longStep, &target, &gas, &steer, &s, &dev})
        ASSERT_EQ(q->size(), t.size());
    constexpr double vSwitch = 79 / 3.6, period = 2, sStop = 734.969, tStand = 3;
    constexpr double velMax = 500 * std::numbers::pi / 180;

    // 0: speed control until 79 km/h
    size_t sine = 0;
    while (sine < t.size() && latMan[sine] == 0) {
        EXPECT_EQ(longMan[sine], 0) << t[sine];
        sine++;
    }
    ASSERT_LT(sine, t.size()) << "the sine started";
    EXPECT_EQ(latMan[sine], 1);
    EXPECT_NEAR(v[sine], vSwitch, 0.1) << "switched at 79 km/h";

    // 1: the sine, the default controller holding the speed it took over
    size_t driver = sine;
    const double vHeld = target[sine];
    EXPECT_NEAR(vHeld, v[sine], 0.1);
    double gasLo = 1, gasHi = 0, vMax = 0;
    while (driver < t.size() && latMan[driver] == 1) {
        EXPECT_EQ(longStep[driver], -11) << "the default maneuver's step at " << t[driver];
        EXPECT_NEAR(target[driver], vHeld, 1e-9) << t[driver];
        gasLo = std::min(gasLo, gas[driver]);
        gasHi = std::max(gasHi, gas[driver]);
        vMax = std::max(vMax, v[driver]);
        driver++;
    }
    ASSERT_LT(driver, t.size()) << "the driver took over";
    EXPECT_NEAR(t[driver] - t[sine], period, 0.02) << "after the sine's period";
    EXPECT_GT(gasHi - gasLo, 0.3) << "the pedals follow the held speed";
    EXPECT_LT(vMax - vHeld, 4 / 3.6);
    EXPECT_NEAR(v[driver - 1], vHeld, 1.5 / 3.6) << "back at the held speed";

    // 2: the driver; the steering from the sine's last angle on, within the rate limit
    EXPECT_EQ(latMan[driver], 2);
    EXPECT_EQ(longMan[driver], 2);
    EXPECT_GT(std::fabs(dev[driver] + 1.75), 0.5) << "the sine took the car off the centre";
    double worstRate = 0, worstAngle = 0, worstDev = 0;
    for (size_t i = driver; i < t.size(); i++) {
        if (t[i] < t[driver] + 3)
            worstRate = std::max(worstRate, std::fabs(steer[i] - steer[i - 1]) / (t[i] - t[i - 1]));
        worstAngle = std::max(worstAngle, std::fabs(steer[i]));
        worstDev = std::max(worstDev, std::fabs(dev[i] + 1.75));
    }
    EXPECT_LT(worstRate, velMax);
    EXPECT_LT(worstAngle, 0.8) << "the bends' own angles, about 0.6 rad";
    // the pedals all through the run, both hand-overs included: at most the driver's pedal rate
    // (10 per second)
    const auto &brake = res["DM.Brake"];
    ASSERT_EQ(brake.size(), t.size());
    double pedalRate = 0;
    for (size_t i = 1; i < t.size(); i++)
        pedalRate = std::max({pedalRate, std::fabs(brake[i] - brake[i - 1]) / (t[i] - t[i - 1]),
                              std::fabs(gas[i] - gas[i - 1]) / (t[i] - t[i - 1])});
    EXPECT_LE(pedalRate, 10.5) << "the largest pedal rate [1/s]";
    EXPECT_LT(worstDev, 1.2);
    EXPECT_LT(std::fabs(dev[res.at(t[driver] + 5)] + 1.75), (3.5 - 1.83) / 2) << "in the lane again";

    std::vector<std::pair<double, double>> stands; // from, to [s]
    for (size_t i = driver; i < t.size(); i++) {
        if (v[i] > 0.05) continue;
        EXPECT_NEAR(s[i], sStop, 2) << "standing at " << t[i];
        if (stands.empty() || t[i] - stands.back().second > 1) stands.push_back({t[i], t[i]});
        stands.back().second = t[i];
    }
    ASSERT_EQ(stands.size(), 1u) << "one stop, at the marker";
    EXPECT_GE(stands[0].second - stands[0].first, tStand - 0.1);
    EXPECT_LT(stands[0].second - stands[0].first, tStand + 3);
    EXPECT_GT(s.back(), 930) << "the maneuver ends 200 m beyond the marker";
    EXPECT_LT(t.back(), 119) << "by its condition";
}

namespace {

const fs::path RingObjectsFile = ProjectData / "Road" / "RingObjects";

// The road RingObjects read (its OpenCRG file found below the project's Road folder, as the
// program finds it), finished for queries; its warnings and errors in *why, NULL when it fails.
tRoadInst *readRingObjects(std::string *why)
{
    const std::string dir = (ProjectData / "Road").string();
    const char *dirs[] = {dir.c_str(), nullptr};
    RoadSetDataDirectories(dirs);
    tRoadInst *road = RoadNew();
    const int rc = RoadReadInfoFile(road, RingObjectsFile.c_str());
    // Its warnings and errors; the OpenCRG reader's notes on the file are for information.
    why->clear();
    for (int i = 0; i < road->nMsg; i++)
        if (road->Msg[i].Type != ROAD_MSG_INFO) *why += std::string(road->Msg[i].Text) + "\n";
    if (rc != 0) {
        RoadDelete(road);
        return nullptr;
    }
    return road;
}

} // namespace

// The example road RingObjects is what the road library's writer makes of it: read without a
// warning and written again, it gives the same bytes (run with VTX_WRITE_EXAMPLES=1 to write it
// anew through the writer), and the text read back writes the same bytes once more.
TEST(ExampleRoadRingObjects, ReadsWithoutAMessageAndWritesTheSameBytes)
{
    std::string why;
    tRoadInst *road = readRingObjects(&why);
    ASSERT_NE(road, nullptr) << why;
    EXPECT_EQ(why, "");
    // Every object the road adds to Ring, of its kind: the two speed markers (the limit and its
    // end), the sign and the light on their mounts, the light's controller, the three bumps.
    const std::pair<int, int> kinds[] = {{602, ROAD_OT_MARKER_DRVSPEED}, {603, ROAD_OT_MARKER_DRVSPEED},
                                         {604, ROAD_OT_MOUNT},           {605, ROAD_OT_TRFSIGN},
                                         {606, ROAD_OT_MOUNT},           {608, ROAD_OT_TRFLIGHT},
                                         {607, ROAD_OT_CTRL_TRFLIGHT},   {609, ROAD_OT_BUMP0},
                                         {610, 206},                     {611, ROAD_OT_BUMP_OPENCRG}};
    for (auto [id, type] : kinds) EXPECT_EQ(RoadGetObjectType(road, id), type) << id;
    tRoadSensorObj light{};
    ASSERT_EQ(RoadGetSensorObject(road, 608, &light), 0);
    EXPECT_EQ(light.TrfLight.ctrlId, 607) << "the light is its controller's";
    RoadFreeObjectContent(road, ROAD_OT_TRFLIGHT, &light);
    tRoadCtrl ctrl{};
    ASSERT_EQ(RoadGetCtrlObject(road, 607, &ctrl), 0);
    EXPECT_STREQ(ctrl.name, "RingLight");
    RoadCtrlFreeContent(&ctrl);
    tRoadGCSProjection gcs{};
    ASSERT_EQ(RoadGetGCSProjection(road, &gcs), 0);
    EXPECT_EQ(gcs.Method, ROAD_GCS_FLATEARTH);
    EXPECT_EQ(gcs.RefPointLLE[0], 49);
    EXPECT_EQ(gcs.RefPointLLE[1], 8.4);
    free(gcs.ProjString);
    int rc = 0;
    const std::string written = writeText(road, &rc);
    EXPECT_EQ(rc, 0) << allMessages(road);
    RoadDelete(road);
    if (getenv("VTX_WRITE_EXAMPLES")) {
        std::ofstream(RingObjectsFile, std::ios::binary | std::ios::trunc) << written;
        GTEST_SKIP() << "written " << RingObjectsFile;
    }
    EXPECT_EQ(slurpFile(RingObjectsFile), written);
    tRoadInst *back = readText(written, &rc);
    ASSERT_EQ(rc, 0) << allMessages(back);
    EXPECT_EQ(writeText(back), written);
    RoadDelete(back);
}

namespace {

// The OpenCRG file's grid as its text gives it: rows along u (1 m apart from u = 0), columns
// across v (0.5 m apart from v = -1.5); NaN where the file marks a value missing.
std::vector<std::vector<double>> crgGrid(const fs::path &file)
{
    std::vector<std::vector<double>> rows;
    std::istringstream in(slurpFile(file));
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
        if (!data) {
            data = line.rfind("$$$$$$$$10", 0) == 0;
            continue;
        }
        std::vector<double> row;
        for (size_t at = 0; at + 10 <= line.size(); at += 10) {
            const std::string f = line.substr(at, 10);
            row.push_back(f.find('*') != std::string::npos ? NAN : std::stod(f));
        }
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

} // namespace

// One lap of the road RingObjects on its second route Loop under the driver model (test run
// RoadRingObjects), checked against the road file's objects by hand:
// - the route: the test run names Loop by its id; Loop and Ring are the same loop of lanes, and
//   the car goes once round it in its lane;
// - the limit: on the second link's straight, from its DrvSpeed marker of 50 km/h at s 5 to
//   the end of the limit at s 145, the car's speed stays within 3 km/h of 50 km/h away from the
//   changes (20 m after the first, 10 m before the second), and the limit is what holds it there:
//   on the fourth straight, without limit, it goes faster;
// - the bumps, on the fourth link's straight (heading south from its start, t to the east,
//   height 6 m falling linearly to 0 m over the link): each wheel's contact point lies on the
//   road's own height plus the beam (s 40, 0.05 m high, ramps of 1 m up and down round a
//   plateau of 0.5 m, 3.5 m wide about t -1.75), the wave (s 60 to 80, 0.04 m crest to trough,
//   4 m long waves) and the OpenCRG surface (from s 110, its grid added bilinearly, u along s,
//   v across from t -1.75), and rises by the beam's full height on its plateau;
// - the projection: flat earth round 49 N, 8.4 E at the road's origin: latitude
//   lat0 + y / (M0 + z), longitude long0 + x / ((N0 + z) cos lat0) of the road sensor's point,
//   with WGS84's meridian and prime-vertical radii at lat0.
TEST_F(ExampleRunTest, RoadRingObjectsKeepsTheLimitRidesTheBumpsAndFollowsTheProjection)
{
    const Run &r = run("RoadRingObjects");
    ASSERT_TRUE(WIFEXITED(r.status)) << "the program ended by itself";
    ASSERT_EQ(WEXITSTATUS(r.status), 0) << r.stderrText;
    const ErgResult &res = r.result;
    const auto &t = res["Time"], &v = res["Car.v"], &s = res["Car.Road.sRoad"],
               &dev = res["Car.Road.Route.DevDist"], &lap = res["DM.Lap.No"], &rx = res["Car.Road.tx"],
               &ry = res["Car.Road.ty"], &rz = res["Car.Road.tz"], &lat = res["Car.Road.GCS.Lat"],
               &lon = res["Car.Road.GCS.Long"];
    ASSERT_FALSE(t.empty());
    for (const auto *q : {&v, &s, &dev, &lap, &rx, &ry, &rz, &lat, &lon}) ASSERT_EQ(q->size(), t.size());

    std::string why;
    tRoadInst *road = readRingObjects(&why);
    ASSERT_NE(road, nullptr) << why;
    const int loop = RoadRouteGetObjIdByName(road, "Loop"), ring = RoadRouteGetObjIdByName(road, "Ring");
    ASSERT_GE(loop, 0);
    ASSERT_GE(ring, 0);
    ASSERT_NE(loop, ring);
    const std::string testRun = slurpFile(ProjectData / "TestRun" / "RoadRingObjects");
    EXPECT_NE(testRun.find("Vehicle.Routing.ObjId = " + std::to_string(loop) + "\n"), std::string::npos);
    double loopStart = -1, loopLength = -1, ringStart = -1, ringLength = -1;
    ASSERT_EQ(RoadRouteObjClosed(road, loop, &loopStart, &loopLength), 1);
    ASSERT_EQ(RoadRouteObjClosed(road, ring, &ringStart, &ringLength), 1);
    EXPECT_NEAR(loopLength, ringLength, 1e-9) << "the same loop under two names";

    // Once round (the maneuver ends with the lap), on the lane all the way.
    // (the run ends in the cycle the lap is counted or the next, so the last record holds 0 or
    // 1), after a lap of the lane, 2 pi 1.75 m longer than the route round the loop's left turn
    EXPECT_GE(lap.back(), 0);
    EXPECT_LE(lap.back(), 1);
    EXPECT_LT(t.back(), 149) << "the maneuver ends with the lap";
    const double lane = loopLength + 2 * std::numbers::pi * 1.75;
    EXPECT_NEAR(res["Vhcl.Distance"].back(), lane - s.front(), 5) << "from the start on the straight";
    double worstDev = 0;
    for (size_t i = 0; i < t.size(); i++) worstDev = std::max(worstDev, std::fabs(dev[i] + 1.75));
    EXPECT_LT(worstDev, (3.5 - 1.83) / 2) << "within the lane's drivable width";

    // The route s of the links' starts (each ring link a straight, two clothoids of 15 deg and
    // an arc of 60 deg; the third straight 20 m longer).
    const double cloth = 2 * (15 * std::numbers::pi / 180) / (1 / 80.0 + 1 / 1e5);
    const double link = 150 + 2 * cloth + 80 * std::numbers::pi / 3;
    const double link1 = link, link3 = 3 * link + 20;

    // The limit.
    constexpr double limit = 50 / 3.6;
    int limited = 0;
    double worstLimit = 0, fastest3 = 0;
    for (size_t i = 0; i < t.size(); i++) {
        if (s[i] > link1 + 5 + 20 && s[i] < link1 + 145 - 10) {
            limited++;
            worstLimit = std::max(worstLimit, std::fabs(v[i] - limit));
        }
        if (s[i] > link3 && s[i] < link3 + 150) fastest3 = std::max(fastest3, v[i]);
    }
    EXPECT_GT(limited, int(100 / limit / 0.02)) << "the limited stretch driven, records 0.02 s apart";
    EXPECT_LT(worstLimit, 3 / 3.6) << "within 3 km/h of the limit";
    EXPECT_GT(fastest3, limit + 10 / 3.6) << "faster where no limit holds";

    // The bumps and the surface on the fourth link, by hand.
    const tRoadRefLinePriv *l3 = roadLinkOf(road, 180)->lt->refLine;
    ASSERT_NEAR(l3->startDir[1], -1, 1e-9) << "heading south";
    const double x0 = l3->start[0], y0 = l3->start[1];
    const auto grid = crgGrid(ProjectData / "Road" / "CRG" / "RingObjects_Patch.crg");
    ASSERT_EQ(grid.size(), 23u);
    ASSERT_EQ(grid[0].size(), 7u);
    const auto crg = [&](double u, double w) {
        const double fu = u, fv = (w + 1.5) / 0.5;
        const int i = std::min(int(fu), 21), j = std::min(int(fv), 5);
        const double a = fu - i, b = fv - j;
        return grid[i][j] * (1 - a) * (1 - b) + grid[i + 1][j] * a * (1 - b) + grid[i][j + 1] * (1 - a) * b +
               grid[i + 1][j + 1] * a * b;
    };
    const auto beam = [](double a) {
        return a <= 0 || a >= 2.5 ? 0 : a < 1 ? 0.05 * a : a <= 1.5 ? 0.05 : 0.05 * (2.5 - a);
    };
    int onBeam = 0, onPlateau = 0, onWave = 0, onCRG = 0, flat = 0;
    double crgLow = 1, crgHigh = -1;
    for (const char *w : {"FL", "FR", "RL", "RR"}) {
        const std::string c = std::string("Car.C") + w + ".P.t_0.";
        const auto &x = res[c + "x"], &y = res[c + "y"], &z = res[c + "z"];
        ASSERT_EQ(z.size(), t.size()) << c;
        for (size_t i = 0; i < t.size(); i++) {
            const double sl = y0 - y[i], tl = x[i] - x0;
            if (sl < 5 || sl > 145 || std::fabs(tl + 1.75) > 1.5) continue;
            double want = 6 - 6 * sl / l3->length;
            if (sl > 39 && sl < 43) {
                want += beam(sl - 40);
                onBeam++;
                if (sl > 41.05 && sl < 41.45) {
                    onPlateau++;
                    ASSERT_NEAR(z[i] - (6 - 6 * sl / l3->length), 0.05, 1e-4) << w << " at " << t[i];
                }
            } else if (sl >= 60 && sl <= 80) {
                want += 0.02 * (1 - std::cos(std::numbers::pi * (sl - 60) / 2));
                onWave++;
            } else if (sl > 110.5 && sl < 131.5 && std::fabs(tl + 1.75) < 1.0) {
                const double add = crg(sl - 110, tl + 1.75);
                if (std::isnan(add)) continue;
                want += add;
                onCRG++;
                crgLow = std::min(crgLow, add), crgHigh = std::max(crgHigh, add);
            } else if ((sl > 10 && sl < 35) || (sl > 85 && sl < 105) || (sl > 135 && sl < 145)) {
                flat++;
            } else {
                continue;
            }
            ASSERT_NEAR(z[i], want, 2e-4) << w << " at " << t[i] << " s, s " << sl << ", t " << tl;
        }
    }
    // At about 70 km/h a wheel spends some 0.12 s on the beam, 1 s on the wave, 1.1 s on the grid.
    EXPECT_GT(onBeam, 4 * 4);
    EXPECT_GT(onPlateau, 0);
    EXPECT_GT(onWave, 4 * 30);
    EXPECT_GT(onCRG, 4 * 30);
    EXPECT_GT(flat, 4 * 100);
    EXPECT_GT(crgHigh - crgLow, 0.02) << "the grid's relief was crossed";

    // The projection.
    const double a = 6378137, e2 = 6.69437999014e-3, lat0 = 49 * std::numbers::pi / 180,
                 lon0 = 8.4 * std::numbers::pi / 180;
    const double sn = std::sin(lat0), wq = 1 - e2 * sn * sn;
    const double N0 = a / std::sqrt(wq), M0 = a * (1 - e2) / (wq * std::sqrt(wq));
    double worstLat = 0, worstLon = 0, latSpan[2] = {1e9, -1e9}, lonSpan[2] = {1e9, -1e9};
    for (size_t i = 0; i < t.size(); i++) {
        const double wantLat = lat0 + ry[i] / (M0 + rz[i]);
        const double wantLon = lon0 + rx[i] / ((N0 + rz[i]) * std::cos(lat0));
        worstLat = std::max(worstLat, std::fabs(lat[i] - wantLat));
        worstLon = std::max(worstLon, std::fabs(lon[i] - wantLon));
        latSpan[0] = std::min(latSpan[0], lat[i]), latSpan[1] = std::max(latSpan[1], lat[i]);
        lonSpan[0] = std::min(lonSpan[0], lon[i]), lonSpan[1] = std::max(lonSpan[1], lon[i]);
    }
    // 1e-9 rad is 6 mm on the ground.
    EXPECT_LT(worstLat, 1e-9);
    EXPECT_LT(worstLon, 1e-9);
    // Round the ring: some 360 m north to south and 380 m east to west.
    EXPECT_GT((latSpan[1] - latSpan[0]) * M0, 300);
    EXPECT_GT((lonSpan[1] - lonSpan[0]) * N0 * std::cos(lat0), 300);
    RoadDelete(road);
}
