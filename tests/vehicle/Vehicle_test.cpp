// Vehicle record: classification of vehicle data sets, presence of vehicle parts, the wheel
// table and the "Vhcl." quantities, the default data set, input-system and idle utilities.
#include "core/dict/DataDict.h"
#include "core/rt/Log.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "vehicle/Car.h"
#include "vehicle/frames/VhclFrames.h"
#include "vehicle/TrBrake.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclUtils.h"

#include "tests/vehicle/Vehicle_TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(VehicleSource, FileIdentsClassify)
{
    struct {
        const char *ident; // NULL: no FileIdent key
        int source;
    } const cases[] = {
        {"Vantorix-Car 12", 1},
        {"Vantorix-Truck 14", 1},
        {"Vantorix-Motorcycle 3", 1},
        {"Vantorix-Truck-XY 2", 2},
        {"Vantorix-Car-VK4SL 1", 3},
        {"Vantorix-Car- 1", 2},
        {"Vantorix-Car-VK4 1", 2},
        {"Vantorix-Car-V 1", 2},
        {"Vantorix-Car-VK4SLX 1", 2},
        {"Vantorix-Car\t5", 1},
        {"Vantorix-Carrier 1", 0},
        {"Vantorix-Bus 1", 0},
        {"Other-Car 1", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto &c : cases) {
        tInfo *inf = InfoNew();
        if (c.ident) InfoSetStr(inf, "FileIdent", c.ident);
        EXPECT_EQ(Vehicle_DetermineSource(inf), c.source) << (c.ident ? c.ident : "(none)");
        InfoDelete(inf);
    }
}

TEST_F(VehicleFixture, SubsystemPresenceFollowsKindAndFileKeys)
{
    EXPECT_EQ(Vehicle_SubsystemDisabled(inf, "Steering"), 1); // neither key
    InfoSetStr(inf, "Steering.Kind", "none");
    EXPECT_EQ(Vehicle_SubsystemDisabled(inf, "Steering"), 1);
    InfoSetStr(inf, "Brake.Kind", "");
    EXPECT_EQ(Vehicle_SubsystemDisabled(inf, "Brake"), 1); // empty value
    InfoSetStr(inf, "PowerTrain.Kind", "Generic 1");
    EXPECT_EQ(Vehicle_SubsystemDisabled(inf, "PowerTrain"), 0);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(VehicleFixture, WheelTableAndQuantities)
{
    // Tire numbers point into the front-axles-first storage.
    EXPECT_EQ(Vehicle.Wheel[0], &Vehicle.WheelRec[0]);   // FL
    EXPECT_EQ(Vehicle.Wheel[2], &Vehicle.WheelRec[4]);   // RL
    EXPECT_EQ(Vehicle.Wheel[6], &Vehicle.WheelRec[2]);   // FL2
    EXPECT_EQ(Vehicle.Wheel[11], &Vehicle.WheelRec[11]); // RR4
    EXPECT_STREQ(Vehicle_TireNo_Str(6), "FL2");
    EXPECT_STREQ(Vehicle_TireNo_Str(12), "");

    VehicleStruct_DeclQuants();
    EXPECT_EQ(DDictGetVar("Vhcl.Distance", nullptr, nullptr, nullptr), &Vehicle.Distance);
    EXPECT_EQ(DDictGetVar("Vhcl.Fr1.x", nullptr, nullptr, nullptr), &Vehicle.Fr1.t_0[0]);
    EXPECT_EQ(DDictGetVar("Vhcl.RL.vBelt", nullptr, nullptr, nullptr), &Vehicle.Wheel[2]->vBelt);
    EXPECT_NE(DDictGetEntry("Vhcl.RR.FzTwin"), nullptr);
    EXPECT_EQ(DDictGetEntry("Vhcl.FL.FzTwin"), nullptr); // no twin tires on a front axle
    EXPECT_EQ(DDictGetEntry("Vhcl.FL2.tx"), nullptr);    // four wheels declared by default
    tDDictEntry *os = DDictGetEntry("Vhcl.OperationError");
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(os->nStates, 3);
    EXPECT_EQ(os->FirstState, -1);

    // A motorcycle shows its front and rear wheel as F and R, bound to FL and RL.
    SimCore.VhclClass = VhclClass_MCycle;
    VehicleStruct_DeclQuants();
    EXPECT_EQ(DDictGetVar("Vhcl.R.rotv", nullptr, nullptr, nullptr), &Vehicle.Wheel[2]->rotv);
    EXPECT_TRUE(Reports.empty()) << Reports[0];
}

TEST_F(VehicleFixture, DeleteClearsRunStateButKeepsMotionFrame)
{
    Vehicle.Fr1.t_0[0] = 5;
    Vehicle.Wheel[3]->Fz = 4000;
    Vehicle.GearNo = 2;
    Vehicle.Wind.v[1] = 3;
    Vehicle.Road.onJunction = 1;
    VehicleStruct_Delete();
    EXPECT_EQ(Vehicle.Wheel[3]->Fz, 0);
    EXPECT_EQ(Vehicle.GearNo, 0);
    EXPECT_EQ(Vehicle.Wind.v[1], 0);
    EXPECT_EQ(Vehicle.Road.onJunction, 0);
    EXPECT_EQ(Vehicle.Fr1.t_0[0], 5);
}

// The vehicle record carries a whole copy of the car's body frame record, and a failing route
// query of the frames' road sensor shows in the record.
TEST_F(VehicleFixture, FramesReachTheVehicleRecord)
{
    static_assert(sizeof Vehicle.Fr1 == sizeof car.Fr1 && sizeof car.Fr1 == 78 * sizeof(double));
    CarModel_Clear();
    ASSERT_EQ(Vhcl_Frames_New(nullptr), 0);
    tFARoadSensor &s = car.Frames.FARoadSensor;
    s.hRoute = RoadNewRoadEval(nullptr, 0, 2, nullptr); // no road: no route to bind
    car.Fr1.Tr2Fr0[0][0] = car.Fr1.Tr2Fr0[1][1] = car.Fr1.Tr2Fr0[2][2] = 1;
    Vhcl_Frames_FrR_Calc();
    EXPECT_EQ(Vehicle.RouteEvalFailed, 1);
    VehicleStruct_Delete();
    EXPECT_EQ(Vehicle.RouteEvalFailed, 0);

    // A route change hands the sensor's values over at once.
    RoadDeleteRoadEval(s.hRoute);
    s.hRoute = nullptr;
    s.Route.DevDist = -1.25;
    s.LaneAct = {2, 1, 3.5, -5.25, 7};
    s.Path.Tr2Fr0[0][0] = 0.6, s.Path.Tr2Fr0[1][0] = 0.8;
    ASSERT_EQ(p_Vehicle_RegisterRouteChangeObserver(), 0);
    const double routePos[2] = {412.5, 0};
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(3, routePos), 0);
    EXPECT_EQ(Vehicle.sRoad, 412.5);
    EXPECT_EQ(Vehicle.tRoad, -1.25);
    EXPECT_EQ(Vehicle.Road.LinkObjId, -1); // the flat plane without a road
    EXPECT_EQ(Vehicle.LaneAct.tMidLane, -5.25);
    EXPECT_EQ(Vehicle.LaneAct.Type, 7);
    EXPECT_EQ(Vehicle.Path.Tangent[1], 0.8);
    p_DM_RouteChangeObserver_Delete();
    RoadDeleteRoadEval(s.hGeo);
    RoadDeleteRoadEval(s.hRoute);
    CarModel_Clear();
}

TEST_F(VehicleFixture, DefaultDataSetIsAPlainVehicle)
{
    for (int cls : {VhclClass_Car, VhclClass_Truck}) {
        SimCore.VhclClass = cls;
        ASSERT_EQ(Car_Param_SetDummy(inf), 0);
        EXPECT_EQ(Vehicle_DetermineSource(inf), 1);
        const char *ident = nullptr;
        InfoGetStr(&ident, inf, "FileIdent");
        EXPECT_STREQ(ident, cls == VhclClass_Car ? "Vantorix-Car 14" : "Vantorix-Truck 14");
    }
}

TEST(VehicleUtils, InputSystemPhaseNamesAndTwinTires)
{
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "RefPointInputSystem", "1 0 0");
    double ref[3];
    Vhcl_iGetRefPIS(inf, ref);
    EXPECT_EQ(ref[0], 1);
    double p[3] = {3, 0, 0};
    Vhcl_FrD2Fr1(p);
    EXPECT_EQ(p[0], 2);
    Vhcl_Fr12FrD(p);
    EXPECT_EQ(p[0], 3);
    Vhcl_iGetRefPIS(nullptr, ref); // no data set: the origin
    EXPECT_EQ(ref[0], 0);
    InfoDelete(inf);

    EXPECT_STREQ(Vhcl_SimPhase_Str(0), "SP unknown");
    EXPECT_STREQ(Vhcl_SimPhase_Str(7), "SP Sim");
    EXPECT_STREQ(Vhcl_SimPhase_Str(11), "SP Idle");
    EXPECT_STREQ(Vhcl_SimPhase_Str(12), "");
    EXPECT_STREQ(Vhcl_SimPhase_Str(-1), "");

    const int twin[12] = {-1, -1, 0, 1, 2, 3, -1, -1, 4, 5, 6, 7};
    for (int slot = 0; slot < 12; slot++) EXPECT_EQ(Car_GetTwinTireIndex(slot), twin[slot]);
    EXPECT_EQ(Car_GetTwinTireIndex(12), -1);
}

TEST(VehicleUtils, IdleSearchBringsTheBodyToRest)
{
    tInfo *inf = InfoNew();
    InfoSetStr(inf, "GetIdle.BodyDecel", "-2");
    InfoSetStr(inf, "GetIdle.RotVelDecel", "0");
    tVhclIdle idle;
    Vehicle_GetIdle_GetParam(inf, &idle);
    EXPECT_EQ(idle.BodyDecel, 2);     // absolute value
    EXPECT_EQ(idle.RotVelDecel, 0.1); // lower limit
    EXPECT_DOUBLE_EQ(idle.Limit.BodyVel, 500 * 0.2777777777777778);
    InfoDelete(inf);

    // At rest: idle after one step.
    tFrameMotion fr{};
    for (int i = 0; i < 3; i++) fr.Tr2Fr0[i][i] = 1;
    EXPECT_EQ(Vehicle_GetIdle_Calc(&fr, &idle, 0.001), 1);

    // Rolling at 0.5 m/s: decelerates, never overshoots, comes to rest.
    Vehicle_GetIdle_GetParam(nullptr, &idle);
    fr.v_1[0] = 0.5;
    int n = 0;
    double prev = fr.v_1[0];
    while (!Vehicle_GetIdle_Calc(&fr, &idle, 0.001) && n < 100000) {
        ASSERT_LE(fr.v_1[0], prev);
        ASSERT_GE(fr.v_1[0], 0);
        prev = fr.v_1[0];
        n++;
    }
    EXPECT_LT(n, 100000);
    EXPECT_EQ(fr.v_1[0], 0);
    EXPECT_EQ(fr.v_0[0], 0);

    // A step of 0 changes no velocity and leaves no acceleration.
    Vehicle_GetIdle_GetParam(nullptr, &idle);
    fr.v_1[1] = 3;
    fr.a_1[1] = 1;
    EXPECT_EQ(Vehicle_GetIdle_Calc(&fr, &idle, 0), 0);
    EXPECT_EQ(fr.v_1[1], 3);
    EXPECT_EQ(fr.a_1[1], 0);
}

} // namespace
