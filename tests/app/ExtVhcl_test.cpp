// A vehicle kind of the user's own in place of the car body for a whole test run, through the
// application's vehicle hooks: the kind "PointMass" of this test, registered as user code does,
// moves as a point mass under the constant acceleration its data set gives, on four tires of the
// tire services that carry its weight. The data set's FileIdent chooses it; the vehicle record
// and the dictionary show its motion; a kind that cannot be made fails the vehicle's build.
#include "app/Vhcl.h"
#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Tire.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclModel.h"

#include "tests/common/TestVehicle_TestUtil.h"
#include "tests/vehicle/Vehicle_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr double G = 9.806;
constexpr double Dt = 0.001;

// ---- the kind "PointMass" ----

// A body without rotation that keeps its heading and speeds up at "PointMass.ax" [m/s^2] from
// the maneuvers' start speed and pose, its four wheels at the data set's positions, each tire
// pressed into the flat road by a quarter of the weight.
struct tPointMass {
    double ax;          // acceleration along the heading [m/s^2]
    double s, v;        // path travelled [m] and speed [m/s]
    double x0[3];       // start position of Fr1, Fr0 [m]
    double tr[3][3];    // heading: Fr1 -> Fr0 (a rotation about z)
    double wheel[4][3]; // wheel centres in Fr1 [m], their height on the road
    tTire tires[4];     // the kind's tire records
};

void pointMassDelete(void *instance)
{
    auto *pm = static_cast<tPointMass *>(instance);
    for (int i = 0; i < 4; i++) VhclModel_Tire_Delete(i);
    delete pm;
}

void *pointMassNew(tInfo *inf)
{
    auto *pm = new (std::nothrow) tPointMass{};
    if (pm == nullptr) return nullptr;
    const double ax = iGetDblOpt(inf, "PointMass.ax", NAN);
    if (std::isnan(ax) || Vehicle_GetVhclCfg(inf, SimCore.VhclClass) < 0) {
        delete pm;
        return nullptr;
    }
    pm->ax = ax;
    pm->v = DrivMan.Start.Velocity;
    const double yaw = DrivMan.Start.Orient[2], c = std::cos(yaw), s = std::sin(yaw);
    const double tr[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
    std::memcpy(pm->tr, tr, sizeof tr);
    std::memcpy(pm->x0, DrivMan.Start.Pos, sizeof pm->x0);

    const double load = Vehicle.Cfg.Mass * G / 4;
    for (int i = 0; i < 4; i++) {
        if (VhclModel_Tire_New(&pm->tires[i], inf, i, i % 2 == 0 ? 1 : -1, 0) < 0 ||
            VhclModel_Tire_Check(i, 0) < 0) {
            pointMassDelete(pm);
            return nullptr;
        }
        const auto *head = static_cast<const tTireHead *>(pm->tires[i].Model);
        pm->wheel[i][0] = Vehicle.Cfg.Wheel[i].pos[0];
        pm->wheel[i][1] = Vehicle.Cfg.Wheel[i].pos[1];
        pm->wheel[i][2] = head->NomRadius - load / head->RadialStiffness;
    }
    return pm;
}

int pointMassCalc(void *instance, double dt)
{
    auto *pm = static_cast<tPointMass *>(instance);
    pm->s += pm->v * dt + 0.5 * pm->ax * dt * dt; // exact for a constant acceleration
    pm->v += pm->ax * dt;

    tFrameMotion &f = Vehicle.Fr1;
    std::memcpy(f.Tr2Fr0, pm->tr, sizeof f.Tr2Fr0);
    for (int k = 0; k < 3; k++) {
        const double e = pm->tr[k][0]; // the heading in Fr0
        f.t_0[k] = pm->x0[k] + pm->s * e;
        f.v_0[k] = pm->v * e;
        f.a_0[k] = pm->ax * e;
        f.omega_0[k] = f.alpha_0[k] = 0;
        Vehicle.PoI.t[k] = f.t_0[k];
        Vehicle.PoI.v[k] = f.v_0[k];
        Vehicle.PoI.a[k] = f.a_0[k];
    }
    f.a_1[0] = pm->ax;
    f.r_zyx[2] = Vehicle.Yaw = std::atan2(pm->tr[1][0], pm->tr[0][0]);
    Vehicle.v = Vehicle.PoI.vx_1 = pm->v;
    Vehicle.PoI.ax_1 = pm->ax;
    Vehicle.Distance = pm->s;

    for (int i = 0; i < 4; i++) {
        tTire &t = pm->tires[i];
        auto *head = static_cast<tTireHead *>(t.Model);
        tTireIF &tif = t.IF;
        for (int k = 0; k < 3; k++) {
            tif.WC_t_0[k] = f.t_0[k];
            for (int j = 0; j < 3; j++) tif.WC_t_0[k] += pm->tr[k][j] * pm->wheel[i][j];
        }
        std::memcpy(tif.FrC_Tr2Fr0, pm->tr, sizeof tif.FrC_Tr2Fr0);
        tif.WC_v_C[0] = pm->v;
        tif.Rim_rotv = pm->v / head->KinRollRadius;
        Tire_Calc_CP(head, &tif, dt);
        if (VhclModel_Tire_Calc_No(dt, i) < 0) return -1;
        Tire_Calc_Frc2WC(head, &tif, dt);

        tVehicleWheel &w = *Vehicle.Wheel[i];
        std::memcpy(w.t, tif.WC_t_0, sizeof w.t);
        w.Fx = tif.Frc_W[0];
        w.Fy = tif.Frc_W[1];
        w.Fz = tif.Frc_W[2];
        w.vBelt = tif.vBelt;
        w.rotv = tif.Rim_rotv;
        w.rot += w.rotv * dt;
    }
    return 0;
}

void pointMassDeclQuants(void *instance)
{
    if (instance == nullptr) return;
    auto *pm = static_cast<tPointMass *>(instance);
    tDDefault *df = DDefaultCreate("PointMass.");
    DDefDouble(df, "s", "m", &pm->s, DDictPlace_None);
    DDefDouble(df, "ax", "m/s^2", &pm->ax, DDictPlace_None);
    DDefaultDelete(df);
}

void *brokenNew(tInfo *)
{
    return nullptr;
}

// What a user project's registration does for its vehicle kinds.
int registerUserVehicles()
{
    tModelClassDesc d{};
    d.VersionId = 1;
    d.New = Model_Op(pointMassNew);
    d.Calc = Model_Op(pointMassCalc);
    d.Delete = Model_Op(pointMassDelete);
    d.DeclQuants = pointMassDeclQuants;
    if (Model_Register(ModelClass_Vehicle, "PointMass", &d) != 0) return -1;
    tModelClassDesc b = d;
    b.New = Model_Op(brokenNew);
    return Model_Register(ModelClass_Vehicle, "Broken", &b);
}

// ---- the test run ----

// The vehicle hooks set up as at program start with the user's vehicle kinds, a project with the
// test tire, and a test run without road; everything given back in TearDown.
class ExtVhclRun : public VehicleFixture {
  protected:
    void SetUp() override
    {
        VehicleFixture::SetUp();
        ASSERT_FALSE(Project.Dir.empty());
        saved = {SimCore.State, SimCore.TestRunInf, SimCore.VhclReload, SimCore.VhclInf,
                 Env,           DrivMan.Start};
        Env.StartRouteObjId = -1;
        Env.Road = nullptr;
        tr = InfoNew();
        SimCore.TestRunInf = tr;
        Model_Init();
        Vhcl_Register();
        ASSERT_EQ(registerUserVehicles(), 0);
        Vhcl_Init();
    }

    void TearDown() override
    {
        Vhcl_Delete(0);
        Vhcl_Cleanup();
        Model_Cleanup();
        InfoDelete(tr);
        SimCore.State = saved.state;
        SimCore.TestRunInf = saved.tr;
        SimCore.VhclReload = saved.reload;
        SimCore.VhclInf = saved.vhcl;
        Env = saved.env;
        DrivMan.Start = saved.start;
        VehicleFixture::TearDown();
    }

    // A data set of the kind: 1200 kg, wheels 2.6 m apart on a 1.6 m track, the test tire on
    // each, 1.5 m/s^2.
    void dataSet(const char *kind)
    {
        InfoSetStr(inf, "FileIdent", (std::string("Vantorix-Truck-") + kind + " 1").c_str());
        InfoSetStr(inf, "Body.mass", "1200");
        InfoSetStr(inf, "Body.pos", "1.3 0 0.5");
        InfoSetStr(inf, "Body.I", "500 1800 1900");
        InfoSetStr(inf, "Hitch.pos", "-0.8 0 0.4");
        InfoSetStr(inf, "Wheel.fl.pos", "2.6 0.8 0.3");
        InfoSetStr(inf, "Wheel.fr.pos", "2.6 -0.8 0.3");
        InfoSetStr(inf, "Wheel.rl.pos", "0 0.8 0.3");
        InfoSetStr(inf, "Wheel.rr.pos", "0 -0.8 0.3");
        InfoSetStr(inf, "Wheel.fl.NomRadius", "0.5"); // the tire's own size wins
        for (int i = 0; i < 4; i++)
            InfoSetStr(inf, ("Tire." + std::to_string(i)).c_str(), TestTireName);
        InfoSetStr(inf, "PointMass.ax", "1.5");
    }

    // The vehicle of inf built and started at v0 [m/s] from pos on heading yaw [rad]: Vhcl_New's
    // code, after the start step when the build succeeded.
    int start(double v0, const double pos[3], double yaw)
    {
        SimCore.VhclInf = inf;
        SimCore.VhclReload = 1;
        Vehicle.Source = Vehicle_DetermineSource(inf);
        DrivMan.Start.Velocity = v0;
        std::memcpy(DrivMan.Start.Pos, pos, sizeof DrivMan.Start.Pos);
        DrivMan.Start.Orient[2] = yaw;
        SimCore.State = SCState_Start;
        const int rv = Vhcl_New();
        if (rv == 0 && Vhcl_StaticCond_Calc() != 0) return 1;
        SimCore.State = SCState_Simulate;
        return rv;
    }

    // The value of a quantity through the dictionary.
    static double quantity(const char *name)
    {
        tDDictGetFunc get = nullptr;
        const void *var = DDictGetVar(name, nullptr, &get, nullptr);
        return var != nullptr && get != nullptr ? get(var) : NAN;
    }

    TestTireProject Project;
    tInfo *tr = nullptr;
    struct {
        int state;
        tInfo *tr;
        int reload;
        tInfo *vhcl;
        tEnv env;
        tDrivManStart start;
    } saved{};
};

// The point mass runs 5 s from 10 m/s at 1.5 m/s^2 on a heading of 30 degrees: position, speed
// and path follow x0 + (v0 t + a t^2 / 2) e and v0 + a t at every check, in the vehicle record and
// through the dictionary; the front end gives the velocity in the body's axes; the four tires
// carry the weight and roll at the speed; the tires' sizes went to the configuration.
TEST_F(ExtVhclRun, PointMassReplacesTheCarBody)
{
    dataSet("PointMass");
    const double x0[3] = {100, -20, 0}, yaw = M_PI / 6, v0 = 10, a = 1.5, m = 1200;
    ASSERT_EQ(start(v0, x0, yaw), 0) << (Reports.empty() ? "" : Reports.front());
    EXPECT_EQ(Vehicle.Source, VhclKind_Ext);
    EXPECT_EQ(Vehicle.ModelKind, VhclKind_Ext);
    ASSERT_NE(VhclModelData, nullptr);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(Vehicle.Cfg.Wheel[i].NomRadius, 0.31) << i << ": the test tire's";
        EXPECT_NE(Tire_GetHandle(i, 0), nullptr) << i;
    }
    EXPECT_EQ(Vehicle.Cfg.Mass, m);

    const double e[3] = {std::cos(yaw), std::sin(yaw), 0};
    int cycles = 0;
    for (double T : {1.0, 2.5, 5.0}) {
        SCOPED_TRACE(T);
        while (cycles * Dt < T - 0.5 * Dt) {
            ASSERT_EQ(Vhcl_Calc(Dt), 0) << cycles;
            cycles++;
        }
        const double s = v0 * T + 0.5 * a * T * T, v = v0 + a * T;
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(Vehicle.Fr1.t_0[k], x0[k] + s * e[k], 1e-9 * s) << k;
            EXPECT_NEAR(Vehicle.Fr1.v_0[k], v * e[k], 1e-9 * v) << k;
            EXPECT_NEAR(Vehicle.Fr1.a_0[k], a * e[k], 1e-12) << k;
        }
        EXPECT_NEAR(Vehicle.Fr1.v_1[0], v, 1e-9 * v) << "along the body's x axis";
        EXPECT_NEAR(Vehicle.Fr1.v_1[1], 0, 1e-9 * v);
        EXPECT_NEAR(Vehicle.v, v, 1e-9 * v);
        EXPECT_NEAR(Vehicle.Distance, s, 1e-9 * s);
        EXPECT_NEAR(Vehicle.Yaw, yaw, 1e-12);
        EXPECT_EQ(quantity("Vhcl.v"), Vehicle.v);
        EXPECT_EQ(quantity("Vhcl.Fr1.x"), Vehicle.Fr1.t_0[0]);
        EXPECT_EQ(quantity("Vhcl.Fr1.y"), Vehicle.Fr1.t_0[1]);
        EXPECT_NEAR(quantity("PointMass.s"), s, 1e-9 * s);
        EXPECT_EQ(quantity("PointMass.ax"), a);

        double load = 0;
        for (int i = 0; i < 4; i++) {
            const tVehicleWheel &w = *Vehicle.Wheel[i];
            load += w.Fz;
            EXPECT_NEAR(w.vBelt, v, 1e-9 * v) << i;
            EXPECT_EQ(w.Fx, 0) << i;
            EXPECT_NEAR(quantity(("Vhcl." + std::string(Vehicle_TireNo_Str(i)) + ".Fz").c_str()),
                        w.Fz, 1e-3)
                << i << ": stored in 4 bytes";
        }
        EXPECT_NEAR(load, m * G, 1e-6 * m * G);
    }

    // A run that keeps the vehicle leaves the kind's instance as it is.
    void *const instance = VhclModelData;
    SimCore.VhclReload = 0;
    EXPECT_EQ(Vhcl_New(), 0);
    EXPECT_EQ(VhclModelData, instance);
    EXPECT_TRUE(Reports.empty()) << Reports.front();

    // The full delete gives the kind its instance back; its tires go with it.
    EXPECT_EQ(Vhcl_Delete(0), 0);
    EXPECT_EQ(VhclModelData, nullptr);
    for (int i = 0; i < 4; i++) EXPECT_EQ(Tire_GetHandle(i, 0), nullptr) << i;
    EXPECT_EQ(Vhcl_Calc(Dt), 0);
}

// A kind that cannot be made fails the body part of the build, with the reasons in the log:
// one whose New gives nothing, the point mass when a tire it checks was not made, a kind nobody
// registered, and a data set that names no kind after its hyphen.
TEST_F(ExtVhclRun, KindThatCannotBeMadeFailsTheBuild)
{
    struct Case {
        const char *kind;
        const char *dropKey; // a key the data set leaves out, or NULL
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"Broken", nullptr, {"1: Truck: Initialisation of vehicle kind 'Broken' failed"}},
        {"PointMass",
         "Tire.3",
         {"1: Tire RR: No tire data",
          "1: Truck: Initialisation of vehicle kind 'PointMass' failed"}},
        {"Nobody", nullptr, {"1: Truck: Unknown vehicle kind 'Nobody', version 1"}},
        {"",
         nullptr,
         {"1: Truck: Unsupported file format (got 'Vantorix-Truck- 1', expected "
          "'Vantorix-Truck...')"}},
    };
    const double x0[3] = {0, 0, 0};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        InfoDelete(inf);
        inf = InfoNew();
        dataSet(c.kind);
        if (c.dropKey != nullptr) InfoDelKey(inf, c.dropKey);
        Reports.clear();
        EXPECT_EQ(start(0, x0, 0), -2) << "the body part of the build failed";
        EXPECT_EQ(Vehicle.ModelKind, VhclKind_Ext);
        EXPECT_EQ(VhclModelData, nullptr);
        EXPECT_EQ(Reports, c.reports);
        for (int i = 0; i < 4; i++) EXPECT_EQ(Tire_GetHandle(i, 0), nullptr) << i;
        EXPECT_EQ(Vhcl_Calc(Dt), 0) << "nothing to step";
    }
}

} // namespace
