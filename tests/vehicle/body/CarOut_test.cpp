// The car's outputs: the quantities of a two-axle car (names, units, types, places, optional
// groups), the motion of body points and composite bodies, the copy of the car state into
// `Car`, the derived speeds, track radius and side slip, and the vehicle-load take-over.
#include "vehicle/body/Car_Out.h"

#include "core/dict/DataDict.h"
#include "core/num/ObjectId.h"
#include "core/num/VecMath.h"
#include "core/rt/SimCore.h"
#include "infofile/Info.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/records/CarModel.h"

#include "tests/common/AllocCount_TestUtil.h"
#include "tests/common/Reports_TestUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

constexpr double Eps = 1e-12;

// A body of mass m at pos with an inertia of its own (diagonal 0.5 m, 0.9 m, m, product 0.02 m).
void setBody(tBdy &b, double m, std::initializer_list<double> pos)
{
    b = tBdy{};
    b.mass = m;
    b.weight = -9.806 * m;
    std::copy(pos.begin(), pos.end(), b.pos);
    b.I[0][0] = 0.5 * m;
    b.I[1][1] = 0.9 * m;
    b.I[2][2] = m;
    b.I[0][2] = b.I[2][0] = 0.02 * m;
}

// A fresh car state and `Car`, a two-axle rigid vehicle; globals put back afterwards.
class CarOutTest : public ReportsFixture {
  protected:
    void SetUp() override
    {
        catchReports();
        saved = {Vehicle_nAxle, VehicleModelId, SimCore.SimParam, SimCore.State};
        Vehicle_nAxle = 0;
        VehicleModelId = 0;
        SimCore.SimParam = nullptr;
        CarModel_Clear();
        car_Out_Init();
        for (int i = 0; i < CarModel_nSuspMod; i++) car.SuspMod[i].iTire = i;
    }
    void TearDown() override
    {
        if (dict) DDictUninit();
        if (sim) InfoDelete(sim);
        Vehicle_nAxle = saved.nAxle;
        VehicleModelId = saved.modelId;
        SimCore.SimParam = saved.simParam;
        SimCore.State = saved.state;
        CarModel_Clear();
        car_Out_Init();
        releaseReports();
        EXPECT_TRUE(Reports.empty()) << Reports.front();
    }

    // A fresh dictionary and the three car groups declared with "DataDict.AddQuants" = list.
    void declare(const char *addQuants)
    {
        if (dict) DDictUninit();
        DDictInit();
        dict = true;
        if (!sim) sim = InfoNew();
        InfoSetStr(sim, "DataDict.AddQuants", addQuants);
        SimCore.SimParam = sim;
        car_DeclQuants_Body();
        car_DeclQuants_Loads();
        car_DeclQuants_Wheels();
    }

    struct {
        int nAxle, modelId;
        tInfo *simParam;
        int state;
    } saved{};
    bool dict = false;
    tInfo *sim = nullptr;
};

// ---- quantities ----

struct QuantCase {
    const char *name;
    const char *unit;
    bool double4;  // stored with 4 bytes
    int type;      // DDict_*
    int place;     // DDictPlace_*
};

TEST_F(CarOutTest, TwoAxleCarQuantitiesCarryTheirUnitsTypesAndPlaces)
{
    declare("");
    const QuantCase cases[] = {
        {"Car.Aero.Frc_1.x", "N", true, DDict_Double, DDictPlace_None},
        {"Car.Aero.tau2_1", "rad", true, DDict_Double, DDictPlace_None},
        {"Car.Jack.FzRR", "N", true, DDict_Double, DDictPlace_IO_Out},
        {"Car.Jack.tzFL", "m", true, DDict_Double, DDictPlace_IO_Out},
        {"Car.StandbyMode", "", false, DDict_Int, DDictPlace_VC},
        {"Car.SlotCar.State", "", false, DDict_Int, DDictPlace_IO_Out},
        {"Car.Distance", "m", false, DDict_Double, DDictPlace_None},
        {"Car.SimPhase", "", false, DDict_UInt, DDictPlace_None},
        {"Car.RollAcc", "rad/s^2", true, DDict_Double, DDictPlace_None},
        {"Car.YawVel", "rad/s", true, DDict_Double, DDictPlace_None},
        {"Car.tz", "m", true, DDict_Double, DDictPlace_None},
        {"Car.vy", "m/s", true, DDict_Double, DDictPlace_None},
        {"Car.v", "m/s", true, DDict_Double, DDictPlace_None},
        {"Car.TrackCurv", "1/m", true, DDict_Double, DDictPlace_None},
        {"Car.SideSlipAngleVel", "rad/s", true, DDict_Double, DDictPlace_None},
        {"Car.Fr1.rz", "rad", true, DDict_Double, DDictPlace_None},
        {"Car.Con.vz_1", "m/s", true, DDict_Double, DDictPlace_None},
        {"Car.Con.ay", "m/s^2", true, DDict_Double, DDictPlace_None},
        {"Car.Gen.ax_1", "m/s^2", true, DDict_Double, DDictPlace_None},
        {"Car.Hitch.Trq2Car.z", "Nm", true, DDict_Double, DDictPlace_None},
        {"Car.Hitch.vx", "m/s", true, DDict_Double, DDictPlace_None},
        {"Car.Load.3.mass", "kg", true, DDict_Double, DDictPlace_VC},
        {"Car.Load.0.ty", "m", true, DDict_Double, DDictPlace_VC},
        {"Car.Virtual.Trq_0.y", "Nm", true, DDict_Double, DDictPlace_VC},
        {"Car.CFL.P.t_0.x", "m", true, DDict_Double, DDictPlace_None},
        {"Car.CRR.Tire.TrqC.z", "Nm", true, DDict_Double, DDictPlace_None},
        {"Car.CRL.Trq_B2C", "Nm", true, DDict_Double, DDictPlace_None},
        {"Car.muRoadFR", "", true, DDict_Double, DDictPlace_Private},
        {"Car.WheelSpd_RL", "rad/s", true, DDict_Double, DDictPlace_None},
        {"Car.TurnSlipRR", "1/m", true, DDict_Double, DDictPlace_None},
        {"Car.TrqAlignFL", "Nm", true, DDict_Double, DDictPlace_None},
        {"Car.WFR.Radius", "m", true, DDict_Double, DDictPlace_None},
        {"Car.CRL.C.a_0.z", "m/s^2", true, DDict_Double, DDictPlace_None},
        {"Car.CFR.ty", "m", true, DDict_Double, DDictPlace_None},
        {"Car.CRR.rz", "rad", true, DDict_Double, DDictPlace_None},
        {"Car.WRL.rot", "rad", false, DDict_Double, DDictPlace_None},
        {"Car.KinPitchCenter_R.y_1", "m", true, DDict_Double, DDictPlace_None},
        {"Car.ConA.Pitch_X", "rad", true, DDict_Double, DDictPlace_None},
    };
    for (const QuantCase &c : cases) {
        SCOPED_TRACE(c.name);
        const tDDictEntry *e = DDictGetEntry(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->Unit, c.unit);
        EXPECT_EQ(e->Type, c.type);
        EXPECT_EQ((e->Flags & DDictFlag_Double4) != 0, c.double4);
        EXPECT_EQ(e->DVAPlace, c.place);
    }
    EXPECT_EQ(DDictGetEntry("Car.Distance")->Flags & 0xffff, 1u);
    EXPECT_EQ(DDictGetEntry("Car.SimPhase")->nStates, 12);
    EXPECT_EQ(DDictGetEntry("Car.StandbyMode")->nStates, 3);
    // Aliases read the same value.
    EXPECT_EQ(DDictGetEntry("Car.YawVel")->Var, DDictGetEntry("Car.YawRate")->Var);
    EXPECT_EQ(DDictGetEntry("Car.ty")->Var, DDictGetEntry("Car.Con.ty")->Var);
    EXPECT_EQ(DDictGetEntry("Car.v")->Var, DDictGetEntry("Car.Con.v")->Var);
    EXPECT_EQ(DDictGetEntry("Car.az")->Var, DDictGetEntry("Car.Con.az_1")->Var);
    // Only the wheels of two axles, no twin tires, no part B, no optional group.
    for (const char *absent :
         {"Car.CRL2.P.t_0.x", "Car.CamberFL2", "Car.CamberTwinRL", "Car.WRR.Twin.Radius",
          "Car.Fr1B.rx", "Car.VirtualB.Frc_1.x", "Car.ConB.Roll_X", "car.Fr1.t_0.x",
          "car.ConBdy1.v_0.x", "car.GenBdy1.a_1.z", "car.CFL.CP_0.x", "car.CRR.onRoad",
          "Car.CFL.Bogie.q"})
        EXPECT_EQ(DDictGetEntry(absent), nullptr) << absent;
}

TEST_F(CarOutTest, OptionalGroupsOnlyWhenSelected)
{
    struct {
        const char *list;
        bool fr1, bdy1, road, tire;
    } cases[] = {
        {"Fr1", true, false, false, false},
        {"Bdy1 Tire", false, true, false, true},
        {"RoadContact", false, false, true, false},
        {"*", true, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list);
        declare(c.list);
        EXPECT_EQ(DDictGetEntry("car.Fr1.omega_1.y") != nullptr, c.fr1);
        EXPECT_EQ(DDictGetEntry("car.Fr1.ra_zyx.z") != nullptr, c.fr1);
        EXPECT_EQ(DDictGetEntry("car.ConBdy1.t_1.x") != nullptr, c.bdy1);
        EXPECT_EQ(DDictGetEntry("car.GenBdy1.a_0.z") != nullptr, c.bdy1);
        EXPECT_EQ(DDictGetEntry("car.CRL.Z_W_0.z") != nullptr, c.road);
        EXPECT_EQ(DDictGetEntry("car.CFR.Tire.Trq_W.y") != nullptr, c.tire);
        EXPECT_EQ(DDictGetEntry("car.CRR.onRoad") != nullptr, c.tire);
    }
    const tDDictEntry *e = DDictGetEntry("car.Fr1.alpha_0.x");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Unit, "rad/s^2");
    EXPECT_EQ(e->Var, &car.Fr1.alpha_0[0]);
    e = DDictGetEntry("car.CRR.onRoad");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Type, DDict_Char);
    EXPECT_EQ(e->nStates, 3);
}

TEST_F(CarOutTest, TwinTiresOnTheRearAxleGiveRearTwinQuantitiesOnly)
{
    car.TwinTiresOn[0] = 1;
    declare("");
    for (const char *w : {"RL", "RR"}) {
        const std::string W = w;
        SCOPED_TRACE(W);
        const tDDictEntry *e = DDictGetEntry(("Car.CamberTwin" + W).c_str());
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->Unit, "rad");
        e = DDictGetEntry(("Car.W" + W + ".Twin.Radius").c_str());
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->Unit, "m");
        e = DDictGetEntry(("Car.C" + W + ".Twin.Trq_T2W").c_str());
        ASSERT_NE(e, nullptr);
        EXPECT_FALSE(e->Flags & DDictFlag_Double4);
        EXPECT_EQ(DDictGetEntry(("Car.muRoadTwin" + W).c_str())->DVAPlace, DDictPlace_Private);
        EXPECT_NE(DDictGetEntry(("Car.C" + W + ".Twin.P.v01_W.y").c_str()), nullptr);
        EXPECT_NE(DDictGetEntry(("Car.WheelTurnSpd_Twin" + W).c_str()), nullptr);
        EXPECT_EQ(DDictGetEntry(("Car.ToeTwin" + W).c_str())->Var,
                  DDictGetEntry(("Car.Toe" + W).c_str())->Var);
    }
    // RL is twin block 0, RR twin block 1.
    EXPECT_EQ(DDictGetEntry("Car.FzTwinRR")->Var, &Car.Twin[1].Fz);
    for (const char *absent : {"Car.CamberTwinFL", "Car.WFR.Twin.Radius", "Car.CFL.Twin.P.t_0.x"})
        EXPECT_EQ(DDictGetEntry(absent), nullptr) << absent;
}

TEST_F(CarOutTest, FlexibleBodyAndBogiesAddTheirQuantities)
{
    VehicleModelId = 1;
    car.Bogie[1] = {};
    car.Bogie[1].on = 1;
    car.Bogie[1].iTire[0] = 2;
    car.Bogie[1].iTire[1] = 3;
    declare("");
    const QuantCase cases[] = {
        {"Car.Fr1B.ray", "rad/s^2", true, DDict_Double, DDictPlace_None},
        {"Car.Fr1B.Trq_B2A.y", "Nm", true, DDict_Double, DDictPlace_None},
        {"Car.Fr1B.Trq_B2A.x_ext", "Nm", true, DDict_Double, DDictPlace_IO_Out},
        {"Car.VirtualB.Trq_0.z", "Nm", true, DDict_Double, DDictPlace_IO_Out},
        {"Car.ConB.Roll_X", "rad", true, DDict_Double, DDictPlace_None},
        {"Car.CRL.Bogie.qpp", "rad/s^2", true, DDict_Double, DDictPlace_None},
        {"Car.CRR.Bogie.q", "rad", true, DDict_Double, DDictPlace_None},
    };
    for (const QuantCase &c : cases) {
        SCOPED_TRACE(c.name);
        const tDDictEntry *e = DDictGetEntry(c.name);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->Unit, c.unit);
        EXPECT_EQ(e->DVAPlace, c.place);
    }
    EXPECT_EQ(DDictGetEntry("Car.CRR.Bogie.qp")->Var, &car.Bogie[1].qp[1]);
    EXPECT_EQ(DDictGetEntry("Car.CFL.Bogie.q"), nullptr);
}

// ---- body-point and composite-body motion ----

// A rigid body frame and a point on it, with the point's motion worked out by hand.
struct PointCase {
    const char *what;
    double R[3][3], t0[3], v0[3], a0[3], omega[3], alpha[3];
    double r1[3];                        // the point, Fr1 from the frame origin
    double t[3], v[3], a[3], v1[3], a1[3]; // expected
};

const PointCase PointCases[] = {
    // Yawed by 90 degrees, turning about z: r_0 = (0, 2, 1); omega x r = (-1, 0, 0);
    // alpha x r = (-0.4, 0, 0); omega x (omega x r) = (0, -0.5, 0).
    {"yaw 90, turning about z",
     {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
     {10, 5, 0.5}, {3, 0, 0}, {1, 0, 0}, {0, 0, 0.5}, {0, 0, 0.2},
     {2, 0, 1},
     {10, 7, 1.5}, {2, 0, 0}, {0.6, -0.5, 0}, {0, -2, 0}, {-0.5, -0.6, 0}},
    // Level, rolling at 1 rad/s and pitching up at 1 rad/s^2: omega x r = (0, -3, 2);
    // alpha x r = (3, 0, -1); omega x (omega x r) = (0, -2, -3).
    {"level, rolling",
     {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
     {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0},
     {1, 2, 3},
     {1, 2, 3}, {0, -3, 2}, {3, -2, -4}, {0, -3, 2}, {3, -2, -4}},
};

void setFrame(tFrameMotion &f, const PointCase &c)
{
    memcpy(f.Tr2Fr0, c.R, sizeof f.Tr2Fr0);
    memcpy(f.t_0, c.t0, sizeof f.t_0);
    memcpy(f.v_0, c.v0, sizeof f.v_0);
    memcpy(f.a_0, c.a0, sizeof f.a_0);
    memcpy(f.omega_0, c.omega, sizeof f.omega_0);
    memcpy(f.alpha_0, c.alpha, sizeof f.alpha_0);
}

template <class T> void expectMotion(const T &m, const PointCase &c, const char *who)
{
    SCOPED_TRACE(who);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(m.t_0[k], c.t[k], Eps) << k;
        EXPECT_NEAR(m.v_0[k], c.v[k], Eps) << k;
        EXPECT_NEAR(m.a_0[k], c.a[k], Eps) << k;
        EXPECT_NEAR(m.v_1[k], c.v1[k], Eps) << k;
        EXPECT_NEAR(m.a_1[k], c.a1[k], Eps) << k;
        EXPECT_NEAR(m.t_1[k], c.r1[k], Eps) << k;
    }
}

TEST_F(CarOutTest, PointOfInterestHitchAndComposites)
{
    for (const PointCase &c : PointCases) {
        SCOPED_TRACE(c.what);
        CarModel_Clear();
        setFrame(car.Fr1, c);
        car.PoI.mount = MountFrame_Fr1A;
        memcpy(car.PoI.pos, c.r1, sizeof car.PoI.pos);
        // The hitch rides on part B, which follows part A in the rigid body.
        car.HitchPnt.mount = MountFrame_Fr1B;
        memcpy(car.HitchPnt.pos, c.r1, sizeof car.HitchPnt.pos);
        // Two equal halves whose common centre is the point; massless wheel carriers.
        car.ConBdy1Pnt.mount = car.GenBdy1Pnt.mount = car.CompLoadPntA.mount = MountFrame_Fr1A;
        car.CompLoadPntB.mount = MountFrame_Fr1B;
        car.Comp.A.mass = car.Comp.B.mass = 800;
        for (int k = 0; k < 3; k++) {
            car.Comp.A.pos[k] = c.r1[k] - 0.5;
            car.Comp.B.pos[k] = c.r1[k] + 0.5;
        }
        car_calc_LoadedParts(); // as the set-up forms them after the bodies changed
        car_BodySignals_Kin_Calc();
        car_BodySignals_Dyn_Calc();
        expectMotion(car.PoIMot, c, "point of interest");
        expectMotion(car.HitchMot, c, "hitch");
        expectMotion(car.Frames.ConBdy1, c, "ConBdy1");
        expectMotion(car.GenBdy1Mot, c, "GenBdy1");
        EXPECT_NEAR(car.GenBdy1.mass, 1600, Eps);
        EXPECT_NEAR(car.Frames.ConA.t_1[0], c.r1[0] - 0.5, Eps);
        EXPECT_NEAR(car.Frames.ConB.t_1[2], c.r1[2] + 0.5, Eps);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(car.ConBdy1Pnt.pos[k], car.ConBdy1.pos[k]);
            EXPECT_EQ(car.GenBdy1_omega_0[k], c.omega[k]);
        }
    }
}

TEST_F(CarOutTest, RigidPartBFollowsPartA)
{
    const PointCase &c = PointCases[0];
    setFrame(car.Fr1, c);
    for (int k = 0; k < 3; k++) {
        car.Fr1.r_zyx[k] = 0.1 * (k + 1);
        car.Fr1.rv_zyx[k] = 0.2 * (k + 1);
        car.Fr1.ra_zyx[k] = 0.3 * (k + 1);
    }
    car_BodySignals_Kin_Calc();
    car_BodySignals_Dyn_Calc();
    const tFrameMotion &a = car.Fr1, &b = car.Fr1B;
    EXPECT_EQ(memcmp(b.Tr2Fr0, a.Tr2Fr0, sizeof a.Tr2Fr0), 0);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(b.t_0[k], a.t_0[k]);
        EXPECT_EQ(b.a_0[k], a.a_0[k]);
        EXPECT_EQ(b.alpha_0[k], a.alpha_0[k]);
        EXPECT_EQ(b.ra_zyx[k], a.ra_zyx[k]);
        EXPECT_EQ(b.rv_zyx[k], a.rv_zyx[k]);
        EXPECT_NEAR(a.v_1[k], c.v0[0] * a.Tr2Fr0[0][k], Eps); // R^T v with v along x
        EXPECT_EQ(b.v_1[k], a.v_1[k]);
    }
}

// ---- outputs ----

TEST_F(CarOutTest, OutputsCopyTheCarState)
{
    car.dt = 0.001;
    for (int k = 0; k < 3; k++) {
        car.Fr1.t_0[k] = 1 + k;
        car.Fr1.v_0[k] = 4 + k;
        car.Fr1.a_0[k] = 7 + k;
        car.Fr1.r_zyx[k] = 0.01 * (k + 1);
        car.Fr1.rv_zyx[k] = 0.1 * (k + 1);
        car.Fr1.ra_zyx[k] = 1.0 * (k + 1);
        car.Frames.ConBdy1.t_0[k] = 10 + k;
        car.Frames.ConBdy1.v_1[k] = 13 + k;
        car.Frames.ConBdy1.a_0[k] = 16 + k;
        car.Frames.ConBdy1.a_1[k] = 19 + k;
        car.GenBdy1Mot.t_0[k] = 20 + k;
        car.GenBdy1Mot.v_1[k] = 23 + k;
        car.HitchMot.t_0[k] = 30 + k;
        car.HitchMot.v_0[k] = 33 + k;
        car.AeroRefPnt_0[k] = 40 + k;
        car.Frames.FrX.t_0[k] = 50 + k;
        for (int j = 0; j < 3; j++) car.Fr1.Tr2Fr0[k][j] = k == j;
    }
    car.Fr1B.r_zyx[1] = -0.02;
    car.Frames.FARoadSensor.sRoad = 123.5;
    car.Frames.FARoadSensor.Path.DevDist = -0.75;
    car.SuspMod[3].TireCont[0].Frc_W[2] = 4200;
    car.SuspMod[3].TireCont[0].Trq_W[1] = -12;
    car_Outputs_Calc();
    EXPECT_EQ(Car.dt, 0.001);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(Car.Fr1.t[k], car.Fr1.t_0[k]);
        EXPECT_EQ(Car.Fr1.v[k], car.Fr1.v_0[k]);
        EXPECT_EQ(Car.Fr1.a[k], car.Fr1.a_0[k]);
        EXPECT_EQ(Car.Fr1.r[k], car.Fr1.r_zyx[k]);
        EXPECT_EQ(Car.Con.t[k], car.Frames.ConBdy1.t_0[k]);
        EXPECT_EQ(Car.Con.v_1[k], car.Frames.ConBdy1.v_1[k]);
        EXPECT_EQ(Car.Con.a[k], car.Frames.ConBdy1.a_0[k]);
        EXPECT_EQ(Car.Con.a_1[k], car.Frames.ConBdy1.a_1[k]);
        EXPECT_EQ(Car.Gen.t[k], car.GenBdy1Mot.t_0[k]);
        EXPECT_EQ(Car.Gen.v_1[k], car.GenBdy1Mot.v_1[k]);
        EXPECT_EQ(Car.Hitch.t[k], car.HitchMot.t_0[k]);
        EXPECT_EQ(Car.Hitch.v[k], car.HitchMot.v_0[k]);
        EXPECT_EQ(Car.AeroRefPnt_0[k], car.AeroRefPnt_0[k]);
        EXPECT_EQ(Car.FrX[k], car.Frames.FrX.t_0[k]);
    }
    EXPECT_EQ(Car.Roll, 0.01);
    EXPECT_EQ(Car.PitchVel, 0.2);
    EXPECT_EQ(Car.YawAcc, 3.0);
    EXPECT_EQ(Car.Fr1B.ry, -0.02);
    EXPECT_EQ(Car.Road.sRoad, 123.5);
    EXPECT_EQ(Car.sRoad, 123.5);
    EXPECT_EQ(Car.Road.Path.DevDist, -0.75);
    EXPECT_EQ(Car.Wheel[3].Fz, 4200);
    EXPECT_EQ(Car.Wheel[3].TrqRoll, -12);
}

TEST_F(CarOutTest, RoadSensorLaneListsReachCarRoadAfterSetUpAndWhileARouteIsEvaluated)
{
    tFARoadSensor &s = car.Frames.FARoadSensor;
    // Lanes the sensor holds when the car is set up are there after the first outputs.
    s.Lanes.nLeft = 2;
    s.Lanes.Left[1].Width = 3.5;
    s.Lanes.Right[29].tMidLane = -40;
    car_Outputs_Calc();
    EXPECT_EQ(Car.Road.Lanes.nLeft, 2);
    EXPECT_EQ(Car.Road.Lanes.Left[1].Width, 3.5);
    EXPECT_EQ(Car.Road.Lanes.Right[29].tMidLane, -40);
    // While a route is evaluated, every cycle's lanes come along.
    int routeStandIn = 0;
    s.hRoute = reinterpret_cast<tRoadEvalHdl>(&routeStandIn);
    for (double w : {3.25, 2.75}) {
        s.Lanes.Left[1].Width = w;
        s.Lanes.Right[29].tMidLane = -w;
        s.Route.DevDist = w;
        car_Outputs_Calc();
        EXPECT_EQ(Car.Road.Lanes.Left[1].Width, w);
        EXPECT_EQ(Car.Road.Lanes.Right[29].tMidLane, -w);
        EXPECT_EQ(Car.Road.Route.DevDist, w);
    }
    s.hRoute = nullptr;
    // Without a route the lane counts and the rest of the sensor still follow every cycle.
    s.Lanes.nLeft = 3;
    s.LaneAct.Width = 3.0;
    s.Path.DevDist = 0.5;
    car_Outputs_Calc();
    EXPECT_EQ(Car.Road.Lanes.nLeft, 3);
    EXPECT_EQ(Car.Road.LaneAct.Width, 3.0);
    EXPECT_EQ(Car.Road.Path.DevDist, 0.5);
    EXPECT_EQ(Car.Road.Lanes.Left[1].Width, 2.75);
}

TEST_F(CarOutTest, SpeedsHorizontalAccelerationsAndTrackRadius)
{
    car.TrackRadius_max = -1000; // its magnitude counts
    struct {
        const char *what;
        double v_0[3], a_0[3];
        double vHori, speed, at, al, R, curv;
    } cases[] = {
        // Straight at 10 m/s: 100 / 1e-7 capped at 1000 m.
        {"straight", {10, 0, 0}, {0.5, 0, 0}, 10, 10, 0.5, 0, 1000, 0.001},
        // Heading along y at 5 m/s, pulled towards -x by 2.5 m/s^2: a left turn of 10 m.
        {"left turn", {0, 5, 0}, {-2.5, 0, 0}, 5, 5, 0, 2.5, 10, 0.1},
        // 3-4 horizontally (5 m/s) while climbing at 12 m/s: e = (0.6, 0.8); a = (4, -3)
        // is all lateral, -5 m/s^2: a right turn of 25 / -5 m.
        {"right turn climbing", {3, 4, 12}, {4, -3, 0}, 5, 13, 0, -5, -5, -0.2},
        // A tiny lateral acceleration keeps the sign of the large radius.
        {"slight right", {20, 0, 0}, {0, -1e-6, 0}, 20, 20, 0, -1e-6, -1000, -0.001},
        {"standing", {0, 0, 0}, {0, 0, 0}, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        memcpy(car.Frames.ConBdy1.v_0, c.v_0, sizeof c.v_0);
        memcpy(car.Frames.ConBdy1.a_0, c.a_0, sizeof c.a_0);
        car_Outputs_Calc();
        EXPECT_NEAR(Car.Con.vHori, c.vHori, Eps);
        EXPECT_NEAR(Car.Con.v, c.speed, Eps);
        EXPECT_NEAR(Car.Con.atHori, c.at, Eps);
        EXPECT_NEAR(Car.Con.alHori, c.al, Eps);
        EXPECT_NEAR(Car.TrackRadius, c.R, 1e-9);
        EXPECT_NEAR(Car.TrackCurv, c.curv, 1e-12);
    }
}

TEST_F(CarOutTest, SideSlipUsesThePreviousSpeedAndItsRateTakesTheShortWay)
{
    car.dt = 0.01;
    auto step = [](double vHoriPrev, double vx, double vy) {
        Car.Con.vHori = vHoriPrev;
        car.Frames.v_H[0] = vx;
        car.Frames.v_H[1] = vy;
        car_Outputs_Calc();
    };
    step(1.0, 10, 1); // at exactly 1 m/s the slip is not defined
    EXPECT_EQ(Car.SideSlipAngle, 0);
    EXPECT_EQ(Car.SideSlipAngle2, 0);
    step(1.0001, 1, -1);
    EXPECT_NEAR(Car.SideSlipAngle, -M_PI / 4, Eps);
    EXPECT_NEAR(Car.SideSlipAngle2, 7 * M_PI / 4, Eps);
    EXPECT_NEAR(Car.SideSlipAngleVel, (-M_PI / 4) / 0.01, 1e-9);
    step(5, -1, 0.01); // backwards, just left of the seam
    const double left = std::atan2(0.01, -1);
    EXPECT_NEAR(Car.SideSlipAngle, left, Eps);
    step(5, -1, -0.01); // across the seam: the change is +0.02 rad, not 0.02 - 2 pi
    EXPECT_NEAR(Car.SideSlipAngle, -left, Eps);
    EXPECT_NEAR(Car.SideSlipAngleVel, 2 * (M_PI - left) / 0.01, 1e-6);
    step(5, -1, -0.0); // exactly backwards lies at +pi
    EXPECT_EQ(Car.SideSlipAngle, M_PI);
}

TEST_F(CarOutTest, DistanceGrowsOnlyWhileSimulatingInPhaseSim)
{
    car.dt = 0.01;
    car.Frames.ConBdy1.v_0[0] = 20;
    struct {
        int state;
        unsigned phase;
        int standby;
        double grows;
    } cases[] = {
        {SCState_Simulate, CarPhase_Sim, 0, 0.2},  {SCState_StartSim, CarPhase_Sim, 0, 0},
        {SCState_Simulate, CarPhase_Sim, 1, 0},    {SCState_Simulate, CarPhase_End, 0, 0},
        {SCState_StartLastCycle, CarPhase_Sim, 0, 0},
    };
    for (const auto &c : cases) {
        SimCore.State = c.state;
        Car.SimPhase = c.phase;
        Car.StandbyMode = c.standby;
        const double before = Car.Distance;
        car_Outputs_Calc();
        EXPECT_NEAR(Car.Distance - before, c.grows, Eps) << c.state << " " << c.phase;
    }
}

TEST_F(CarOutTest, KinematicRollOfTheAxles)
{
    // Level body; the front right carrier 0.1 m lower over a track of 1.6 m (angle atan(0.1 /
    // 1.6) with the sign of (x x u) . y), the rear carriers level.
    for (int k = 0; k < 3; k++) car.Fr1.Tr2Fr0[k][k] = 1;
    car.Frames.FrX.ex[0] = 1;
    const double pos[4][3] = {{1.5, 0.8, 0.3}, {1.5, -0.8, 0.2}, {-1.2, 0.8, 0.3}, {-1.2, -0.8, 0.3}};
    for (int i = 0; i < 4; i++) memcpy(car.SuspMod[i].C.t_0, pos[i], sizeof pos[i]);
    car_Outputs_Calc();
    // u = (0, 1.6, 0.1) / |.|; x x u = (0, -0.1, 1.6) / |.|, its y component is negative.
    EXPECT_NEAR(Car.RollKin_F, -std::atan2(0.1, 1.6), 1e-12);
    EXPECT_NEAR(Car.RollKin_R, 0, 1e-12);
    // Coinciding carriers give no angle rather than a division by zero.
    memcpy(car.SuspMod[3].C.t_0, pos[2], sizeof pos[2]);
    car_Outputs_Calc();
    EXPECT_EQ(Car.RollKin_R, 0);
}

TEST_F(CarOutTest, CarrierPositionAnglesToeAndCamber)
{
    // Body yawed by 90 degrees at (10, 5, 0.3): a carrier at Fr0 (9.2, 6.5, 0.3) lies at
    // Fr1 (1.5, 0.8, 0) (R^T d with d = (-0.8, 1.5, 0)).
    const double R[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    memcpy(car.Fr1.Tr2Fr0, R, sizeof R);
    car.Fr1.t_0[0] = 10;
    car.Fr1.t_0[1] = 5;
    car.Fr1.t_0[2] = 0.3;
    // Carrier rotations relative to Fr1: FL rolled by 0.02 about x, FR and RL turned by 0.01
    // about z (the same steer angle, toe of opposite sign on the two sides).
    struct {
        int slot;
        double rx, rz;
        double camber, toe, steer;
    } cases[] = {{0, 0.02, 0, -0.02, 0, 0}, {1, 0.02, 0.01, 0.02, 0.01, 0.01},
                 {2, 0, 0.01, 0, -0.01, 0.01}};
    for (const auto &c : cases) {
        tSuspMod &s = car.SuspMod[c.slot];
        const double cx = std::cos(c.rx), sx = std::sin(c.rx), cz = std::cos(c.rz),
                     sz = std::sin(c.rz);
        const double Rzx[3][3] = {{cz, -sz * cx, sz * sx}, {sz, cz * cx, -cz * sx}, {0, sx, cx}};
        memcpy(s.Tr2Fr1, Rzx, sizeof Rzx);
        // Toe, steering angle and camber are the kinematics' own angles of the carrier.
        s.Kin_tot[SuspKin_rx] = c.rx;
        s.Kin_tot[SuspKin_rz] = c.rz;
    }
    const double C0[3] = {9.2, 6.5, 0.3};
    memcpy(car.SuspMod[0].C.t_0, C0, sizeof C0);
    car_Outputs_Calc();
    EXPECT_NEAR(Car.C[0].t[0], 1.5, Eps);
    EXPECT_NEAR(Car.C[0].t[1], 0.8, Eps);
    EXPECT_NEAR(Car.C[0].t[2], 0, Eps);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.slot);
        EXPECT_NEAR(Car.C[c.slot].r[0], c.rx, Eps);
        EXPECT_NEAR(Car.C[c.slot].r[1], 0, Eps);
        EXPECT_NEAR(Car.C[c.slot].r[2], c.rz, Eps);
        EXPECT_NEAR(Car.Wheel[c.slot].Camber, c.camber, Eps);
        EXPECT_NEAR(Car.C[c.slot].Toe, c.toe, Eps);
        EXPECT_NEAR(Car.C[c.slot].SteerAngle, c.steer, Eps);
    }
}

// Carrier angles of every quadrant, taken four carriers at a time: each comes back from
// R = Rz(yaw) Ry(pitch) Rx(roll), and equals the one-value arc tangents' result to the bit,
// also in the group whose last carrier stands upright (pitch 90 degrees: no yaw or roll to
// tell apart, the one-value path's case) and for the lanes beyond the last carrier.
TEST_F(CarOutTest, CarrierAnglesOfEveryQuadrantComeBackFromTheirRotation)
{
    Vehicle_nAxle = 1; // six carriers: a group of four and one of two
    const double pi = 3.14159265358979323846;
    const double ang[6][3] = {{0.02, -0.01, 0.3},      {-3.0, 0.4, 2.0},  {2.5, -1.2, -2.9},
                              {-0.7, 0.05, -1.7},      {1.9, 1.1, 3.1},   {0.3, pi / 2, 0.2}};
    for (int i = 0; i < 6; i++) {
        const double cx = std::cos(ang[i][0]), sx = std::sin(ang[i][0]);
        const double cy = std::cos(ang[i][1]), sy = std::sin(ang[i][1]);
        const double cz = std::cos(ang[i][2]), sz = std::sin(ang[i][2]);
        const double R[3][3] = {{cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx},
                                {sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx},
                                {-sy, cy * sx, cy * cx}};
        memcpy(car.SuspMod[i].Tr2Fr1, R, sizeof R);
    }
    car_Outputs_Calc();
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const double(*R)[3] = car.SuspMod[i].Tr2Fr1;
        const double *r = Car.C[i].r;
        EXPECT_EQ(r[0], VecMath_Atan2(R[2][1], R[2][2]));
        EXPECT_EQ(r[1], VecMath_Asin(std::clamp(-R[2][0], -1.0, 1.0)));
        EXPECT_EQ(r[2], VecMath_Atan2(R[1][0], R[0][0]));
        if (i == 5) {
            EXPECT_NEAR(r[1], pi / 2, 1e-7); // upright: the pitch alone is defined
            continue;
        }
        for (int k = 0; k < 3; k++) EXPECT_NEAR(r[k], ang[i][k], 1e-12);
    }
}

// ---- vehicle loads ----

TEST_F(CarOutTest, LoadsAreTakenOverOnlyWhenChangedInPhaseSim)
{
    Car.Load[0] = {0, 200, {1, 0, 0.5}};
    Car.Load[1] = {0, 100, {-2, 0, 0.5}};
    Car.SimPhase = CarPhase_End;
    car_Loads2car();
    EXPECT_EQ(car.VhclLoadA.Bdy.mass, 0); // not in phase Sim
    Car.SimPhase = CarPhase_Sim;
    car_Loads2car();
    EXPECT_NEAR(car.VhclLoadA.Bdy.mass, 300, Eps);
    EXPECT_NEAR(car.VhclLoadA.Bdy.pos[0], (200 * 1 - 100 * 2) / 300.0, Eps);
    EXPECT_NEAR(car.VhclLoadA.Bdy.weight, -300 * 9.806, 1e-9);
    EXPECT_NEAR(car.VhclLoadRecA[1].weight, -100 * 9.806, 1e-9);
    // Unchanged slots leave the load bodies alone.
    car.VhclLoadA.Bdy.mass = 42;
    car_Loads2car();
    EXPECT_EQ(car.VhclLoadA.Bdy.mass, 42);
    // A lone load below 0.01 kg on part B empties its body; a change recomputes all four.
    Car.Load[0] = {1, 0.005, {0, 0, 0}};
    Car.Load[1] = {1, 0, {0, 0, 0}};
    car_Loads2car();
    EXPECT_EQ(car.VhclLoadB.Bdy.mass, 0);
    EXPECT_EQ(car.VhclLoadB.Bdy.weight, 0);
    EXPECT_NEAR(car.VhclLoadA.Bdy.mass, 300, Eps); // part A's records still hold both loads
}

// The composites of the loaded parts are formed where a load is taken over, those with the
// wheel carriers every cycle: after each cycle of a series of load changes on either part (each
// slot on its mount, as the test run sets it) and of cycles without a change, every composite is,
// bit for bit, what forming all of them anew gives, and it carries the loads.
TEST_F(CarOutTest, CompositesFollowTheLoadsTakenOverInTheCycle)
{
    setBody(car.BdyA.Bdy, 700, {0.6, 0, 0.55});
    setBody(car.BdyB.Bdy, 600, {-1.2, 0, 0.55});
    car.Comp.A = car.BdyA.Bdy;
    car.Comp.B = car.BdyB.Bdy;
    for (int i = 0; i < 4; i++) {
        tSuspMod &m = car.SuspMod[i];
        setBody(m.Carrier, 40, {i < 2 ? 1.3 : -1.4, i % 2 ? -0.8 : 0.8, 0.3});
        memcpy(m.CoM_Design_1, m.Carrier.pos, sizeof m.CoM_Design_1);
    }
    car_calc_Body1Bodies(1);
    Car.SimPhase = CarPhase_Sim;
    const struct {
        int k, mount;
        double mass, x;
    } steps[] = {{0, 0, 200, 1.0}, {1, 1, 80, -2.0}, {1, 1, 80, -2.0}, {0, 0, 0, 1.0},
                 {2, 0, 35, 0.2}, {3, 1, 120, -1.5}, {3, 1, 120, -1.5}, {2, 0, 50, 0.3}};
    double loads[4] = {};
    for (const auto &st : steps) {
        SCOPED_TRACE(testing::Message() << "load " << st.k << " " << st.mass << " kg");
        Car.Load[st.k] = {st.mount, st.mass, {st.x, 0.1, 0.4}};
        loads[st.k] = st.mass;
        for (int i = 0; i < 4; i++) car.SuspMod[i].dCoM_1[2] = 0.01 * (st.k + i); // carriers move
        car_Loads2car();
        car_BodySignals_Dyn_Calc();
        const tBdy got[] = {car.CompLoad.A, car.CompLoad.B, car.ConBdy1,  car.Unloaded,
                            car.WithWhl.A,  car.WithWhl.B,  car.GenBdy1};
        car_calc_Body1Bodies(1);
        const tBdy fresh[] = {car.CompLoad.A, car.CompLoad.B, car.ConBdy1,  car.Unloaded,
                              car.WithWhl.A,  car.WithWhl.B,  car.GenBdy1};
        for (size_t b = 0; b < sizeof got / sizeof got[0]; b++)
            EXPECT_EQ(memcmp(&got[b], &fresh[b], sizeof(tBdy)), 0) << "composite " << b;
        EXPECT_NEAR(car.ConBdy1.mass, 1300 + loads[0] + loads[1] + loads[2] + loads[3], 1e-9);
        EXPECT_NEAR(car.GenBdy1.mass, car.ConBdy1.mass + 160, 1e-9);
    }
}

TEST_F(CarOutTest, IdleLimitClampsTheBodyMotion)
{
    const double v1[3] = {30, -40, 1};
    memcpy(car.Frames.ConBdy1.v_1, v1, sizeof v1);
    car.GenBdy1Mot.a_1[2] = -9;
    Car.Virtual.Frc_0[1] = 5;
    car.Fr1B.rv_zyx[0] = 0.3;
    car.SuspMod[2].q0p = 0.4;
    car.SuspMod[2].TireCont[0].Frc_W[2] = 3000;
    car_Idle_Limit(27.8, 2);
    EXPECT_EQ(car.Frames.ConBdy1.v_1[0], 27.8);
    EXPECT_EQ(car.Frames.ConBdy1.v_1[1], -27.8);
    EXPECT_EQ(car.Frames.ConBdy1.v_1[2], 1);
    EXPECT_EQ(car.GenBdy1Mot.a_1[2], -2);
    EXPECT_EQ(Car.Virtual.Frc_0[1], 0);
    EXPECT_EQ(car.Fr1B.rv_zyx[0], 0);
    EXPECT_EQ(car.SuspMod[2].q0p, 0);
    EXPECT_EQ(car.SuspMod[2].TireCont[0].Frc_W[2], 0);
}

// ---- the cycle ----

TEST_F(CarOutTest, CycleStepsAllocateNothing)
{
    if (!testAllocCountingWorks()) GTEST_SKIP() << "allocation counting replaced";
    setFrame(car.Fr1, PointCases[0]);
    car.TwinTiresOn[0] = 1;
    car.TrackRadius_max = 1000;
    car.dt = 0.001;
    Car.SimPhase = CarPhase_Sim;
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int i = 0; i < 100; i++) {
        Car.Load[0].mass = 10.0 * (i % 3); // a load change every cycle
        car_BodySignals_Kin_Calc();
        car_Loads2car();
        car_BodySignals_Dyn_Calc();
        car_Outputs_Calc();
        car_Idle_Limit(1, 1);
    }
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
    EXPECT_NEAR(car.VhclLoadA.Bdy.mass, 0, Eps); // the last cycle set 0 kg (99 % 3 == 0)
}

} // namespace
