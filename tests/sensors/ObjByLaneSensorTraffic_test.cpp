// The objects-by-lane sensor and the object sensor on the traffic module's own objects: on a
// straight road a car driven by its maneuver ahead of the sensors moves, brakes to a stop and
// stands, and both sensors put its rear face at the same distance along the lane, the one from
// the car's bound points on the lane paths, the other from its published pose; with the car's
// steps under-sampled (its default update rate) and computed every cycle.
#include "sensors/ObjByLaneSensor.h"

#include "core/rt/SimCore.h"
#include "driver/env/TrafficObj.h"
#include "sensors/BdyFrame.h"
#include "sensors/ObjectSensor.h"
#include "sensors/SensorAssembly.h"
#include "traffic/Traffic.h"
#include "vehicle/Vehicle.h"

#include "tests/common/TestRoad_TestUtil.h"
#include "tests/traffic/TrafficProject_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr double Dt = 0.001;
constexpr double SensorS = 20; // route s of the sensors on the link [m]

class ObjByLaneSensorTrafficTest : public TrafficProjectTest,
                                   public ::testing::WithParamInterface<int> {
  protected:
    ObjByLaneSensorTrafficTest() : TrafficProjectTest("oblsensortraffic") {}

    tTestRoad rd;
    int route = -1;
    tBdyFrame Fr1A{};
    tInfo *Vhcl = nullptr; // the vehicle file with the sensors' parameter sets
    tSimCore SimCore0{};
    tVehicle Vehicle0{};

    void SetUp() override
    {
        SimCore0 = SimCore;
        Vehicle0 = Vehicle;
        TrafficProjectTest::SetUp();
        write("Behavior/Std", "FileIdent = Vantorix-TrafficGenDriverBehavior 14\n");
        write("Template/Car",
              "FileIdent = Vantorix-TrafficTemplate 14\nObjectClass = Car\n"
              "Basics.Dimension = 4.5 1.8 1.45\nMotion.Kind = Course\nMotion.mass = 1400\n");
        // 800 m straight along x, one 3.5 m lane a side; the route along the right lane.
        const int link = rd.straight(0, 0, 0, 0, 800, {3.5}, {3.5});
        ASSERT_GE(link, 0);
        route = rd.route(link, 1);
        ASSERT_GE(route, 0);
        ASSERT_EQ(rd.finish(), 0);
        useRoad(rd.road);
        Env.StartRouteObjId = route;
        SimCore.StepsPerSec = 1000;
        SimCore.CycleNo = 0;
        SimCore.Time = 0;

        // The ego standing on the lane's centre at SensorS, heading along the route.
        BdyFrame_Init();
        ASSERT_EQ(BdyFrame_Register("Vehicle_Fr1A", &Fr1A), &Fr1A);
        for (int i = 0; i < 3; i++) Fr1A.Tr2Fr0[i][i] = Vehicle.Fr1.Tr2Fr0[i][i] = 1;
        Fr1A.t_0[0] = Vehicle.Fr1.t_0[0] = SensorS;
        Fr1A.t_0[1] = Vehicle.Fr1.t_0[1] = -1.75;
        Vehicle.sRoad = SensorS;
        Vehicle.v = 0;

        Vhcl = InfoNew();
        const std::string obl = "Sensor.Param.0.";
        std::string params = obl + "Type = ObjByLane\n";
        for (int k = 0; k < 3; k++) {
            const std::string sc = obl + "LaneScope." + std::to_string(k) + ".";
            params += sc + "nObj = 2\n" + sc + "Range = -50 150\n" + sc + "nLanesMax = 1\n" + sc +
                      "nLanes = 1\n" + sc + "VisColor = 1 0 0\n";
        }
        params += "Sensor.Param.1.Range = 200\nSensor.Param.1.FoV = 30 10\n"
                  "Sensor.Param.1.TargetSelection = Nearest\n";
        ASSERT_EQ(InfoReadMem(nullptr, Vhcl, params.c_str(), static_cast<int>(params.size())), 0);
        ASSERT_EQ(SensorAssembly_Init(), 0);
        ASSERT_EQ(ObjByLane_Init(), 0);
        ASSERT_EQ(ObjectSensor_Init(), 0);
        push(SensorType_ObjByLane, "Vhcl.OBL", 0, 0);
        push(SensorType_Object, "Vhcl.OB", 1, 1);
    }
    void TearDown() override
    {
        ObjectSensor_Cleanup();
        ObjByLane_Cleanup();
        SensorAssembly_Cleanup();
        BdyFrame_CleanUp();
        InfoDelete(Vhcl);
        TrafficProjectTest::TearDown();
        SimCore = SimCore0;
        Vehicle = Vehicle0;
    }

    // An active entry of parameter set j mounted at the frame's origin, computed every cycle.
    void push(tSensorType type, const char *name, int j, int iInFile)
    {
        const double pos[3] = {0, 0, 0};
        tSensorAssemblyEntry e{};
        e.Active = 1;
        e.Type = type;
        e.RefParam = j;
        e.RefCluster = {-1, -1};
        ASSERT_EQ(BdySensor_Init(&e.BdySensor, pos, nullptr, name, "Vehicle_Fr1A"), 0);
        BdySensor_SelectSignals(&e.BdySensor, BdySensor_Sig_Fr0);
        e.CycleTime = 1;
        e.InfoFile = Vhcl;
        e.iInFile = iInFile;
        ASSERT_EQ(sensorAssembly_pushBack(&e), 0);
    }
};

// The car starts 40 m ahead of the sensors at 12 m/s, holds its speed for 2 s, brakes at
// 3 m/s^2 to a stop (in 4 s) and stands: in every cycle the objects-by-lane sensor's distance
// to its rear face along the own lane is the object sensor's distance to its reference point
// (the middle of its rear face) within 1 mm.
TEST_P(ObjByLaneSensorTrafficTest, BothSensorsSeeTheCarWhereItIsMovingStoppingAndStanding)
{
    const std::string p = "Traffic.0.";
    std::string text =
        "Traffic.N = 1\nTraffic.GenDriverBehavior.FName = Std\n" + p + "Name = Lead\n" + p +
        "Template.FName = Car\n" + p + "Man.Start.Velocity = 12\n" + p + "Routing.Type = Route\n" +
        p + "Routing.ObjId = " + std::to_string(route) + "\n" + p + "StartPos.Type = Route\n" + p +
        "StartPos.ObjId = " + std::to_string(route) + "\n" + p +
        "StartPos = " + std::to_string(SensorS + 40) + " 0\n" + p + "nMan = 1\n" + p +
        "Man.0.nLongSteps = 3\n" + p + "Man.0.nLatSteps = 0\n" + p +
        "Man.0.LongStep.0.Limit = t 2\n" + p + "Man.0.LongStep.0.Dyn = a 0\n" + p +
        "Man.0.LongStep.1.Limit = t 5\n" + p + "Man.0.LongStep.1.Dyn = VelTransition 0 rate 3\n" +
        p + "Man.0.LongStep.2.Limit = t 100\n" + p + "Man.0.LongStep.2.Dyn = a 0\n" + p +
        "Man.0.ConsiderDomain = all\n" + p + "Man.0.Transition.Interrupt = end\n" + p +
        "Man.0.Transition.EndCond = end\n" + p + "Man.0.Transition.SimultanStart = end\n" + p +
        "Man.0.CombinedSteps = 0\n" + p + "Man.0.MaxExec = 1\n";
    if (GetParam() > 0) text += p + "UpdRate = " + std::to_string(GetParam()) + "\n";
    tInfo *tr = run(text);
    SimCore.TestRunInf = tr;
    ASSERT_EQ(Traffic_New(tr, road), 0)
        << ::testing::PrintToString(LogCatch::take(LogKind_Err, false));
    ASSERT_EQ(ObjByLane_New(), 0);
    ASSERT_EQ(ObjectSensor_New(), 0);
    const tTrafficObj *car = Traffic_GetByTrfId(0);
    ASSERT_NE(car, nullptr);

    SimCore.State = SCState_Simulate;
    double worst[3] = {0, 0, 0}; // moving, stopping, standing [m]
    int n[3] = {0, 0, 0};
    double vMax = 0, tStand = -1;
    for (int k = 0; k < 10000; k++) {
        SimCore.Time += Dt;
        SimCore.CycleNo++;
        ASSERT_EQ(Traffic_Calc(Dt), 0) << k;
        ASSERT_EQ(BdyFrame_Calc(), 0);
        ASSERT_EQ(ObjectSensor_Calc(Dt), 0);
        ASSERT_EQ(ObjByLane_Calc(Dt), 0);
        const tObjByLaneLaneOut &lane = ObjByLane[0].Lanes[ObjByLane_ScopeC][0];
        ASSERT_EQ(lane.nObjF, 1) << k;
        ASSERT_EQ(lane.ObjF[0].ObjID, car->ObjId);
        const tObjectSensorObj *seen = ObjectSensor_GetObjectByObjId(0, car->ObjId);
        ASSERT_NE(seen, nullptr);
        ASSERT_EQ(seen->dtct, 1) << k;
        const double t = SimCore.Time;
        if (tStand < 0 && t > 2.5 && car->LongVel < 1e-3) tStand = t;
        const int phase = t < 2 ? 0 : tStand < 0 ? 1 : 2;
        worst[phase] = std::max(worst[phase], std::fabs(lane.ObjF[0].sMin - seen->RefPnt.ds[0]));
        n[phase]++;
        vMax = std::max(vMax, car->LongVel);
    }
    EXPECT_NEAR(vMax, 12, 1e-6);
    EXPECT_NEAR(tStand, 6, 0.1) << "stopped 4 s after the brake began [s]";
    // Where it stands: 40 m ahead, 24 m (12^2 / (2 3)) of driving at 12 m/s and 24 m of braking.
    EXPECT_NEAR(ObjectSensor_GetObjectByObjId(0, car->ObjId)->RefPnt.ds[0], 40 + 24 + 24, 0.1);
    for (int ph = 0; ph < 3; ph++) {
        EXPECT_GT(n[ph], 1000) << ph;
        EXPECT_LT(worst[ph], 1e-3) << "moving, stopping, standing: " << ph << " [m]";
    }
}

// 0: the car's default update rate, 200 per second (a full step every fifth cycle); 1000: a
// full step every cycle.
INSTANTIATE_TEST_SUITE_P(UpdateRates, ObjByLaneSensorTrafficTest, ::testing::Values(0, 1000),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return std::string(i.param == 0 ? "CarDefault200Hz" : "Every1000Hz");
                         });

} // namespace
