// The car's life cycle: which tire each wheel slot gets (fallback keys, the test run's keys,
// twin tires, the dummy test run), the build's failures and their codes, the test run's road
// handles, the geometry the default data set gives the vehicle record, that deleting and
// cleaning up leave the car as new, and the choice of the body equations.
#include "vehicle/Car.h"

#include "core/dict/DataDict.h"
#include "core/rt/InfoUtils.h"
#include "core/rt/Log.h"
#include "core/rt/Model.h"
#include "core/rt/SimCore.h"
#include "vehicle/records/DriverRecords.h"
#include "infofile/Info.h"
#include "road/Road.h"
#include "road/eval/RoadEval.h"
#include "vehicle/aero/Aero.h"
#include "vehicle/Car_Internal.h"
#include "vehicle/Car_Tire.h"
#include "vehicle/Tire.h"
#include "vehicle/Vehicle.h"
#include "vehicle/VhclModel.h"
#include "vehicle/body/Car_Body.h"
#include "vehicle/body/Car_Out.h"
#include "vehicle/generated/Vhcl_MV.h"
#include "vehicle/records/CarModel.h"

#include "tests/common/ParamName_TestUtil.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TestVehicle_TestUtil.h"
#include "tests/vehicle/Car_TestUtil.h"
#include "tests/vehicle/Vehicle_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The car set up as the vehicle hooks do it, with a project holding the tire files the tests
// name, an empty test run and no route; everything is given back in TearDown.
class CarFixture : public CarBuildFixture {
  protected:
    // A tire file named name whose key "Test.Name" says which file a slot got.
    void writeTire(const std::string &name)
    {
        std::ofstream(Tires.Dir / "Data" / "Tire" / name)
            << testTireText() << "Test.Name = " << name << "\n";
    }

    // The name of the tire file slot's record (twin 0 main, 1 twin) was made from; "" none.
    static std::string tireOf(int slot, int twin)
    {
        const tTire &t = Car_TireTab[slot][twin];
        return t.Model != nullptr && t.Inf != nullptr ? iGetStrOpt(t.Inf, "Test.Name", "?") : "";
    }

    // Wheel carriers and wheels of the slots beyond the default data set's four, one further
    // rear axle at x = -1.5 and a second front axle at x = 1.0, between the front (1.9) and the
    // rear axle (0.1), as the set-up's order check asks.
    // The second rear and second front axles; with rear34 also the third and fourth rear ones.
    void addAxleSlots(tInfo *inf, bool rear34 = false)
    {
        static const struct {
            const char *slot, *pos;
        } extra[] = {{"rl2", "-1.5 1.0 0.298"}, {"rr2", "-1.5 -1.0 0.298"},
                     {"fl2", "1.0 1.0 0.298"},  {"fr2", "1.0 -1.0 0.298"},
                     {"rl3", "-2.8 1.0 0.298"}, {"rr3", "-2.8 -1.0 0.298"},
                     {"rl4", "-4.1 1.0 0.298"}, {"rr4", "-4.1 -1.0 0.298"}};
        for (const char *pre : {"SuspR2", "SuspF2"}) suspAxle(inf, pre);
        // The third and fourth rear axles name their tires: no slot falls back to theirs.
        if (rear34)
            for (int t = 8; t < 12; t++) {
                if (t % 2 == 0) suspAxle(inf, t < 10 ? "SuspR3" : "SuspR4");
                InfoSetStr(inf, ("Tire." + std::to_string(t)).c_str(), TestTireName);
            }
        for (const auto &e : extra) {
            if (!rear34 && e.slot[2] >= '3') continue;
            for (const char *body : {"WheelCarrier", "Wheel"}) {
                const std::string pre = std::string(body) + "." + e.slot;
                InfoSetDbl(inf, (pre + ".mass").c_str(), 20);
                InfoSetStr(inf, (pre + ".pos").c_str(), e.pos);
                InfoSetStr(inf, (pre + ".I").c_str(),
                           std::string(body) == "Wheel" ? "0.4 1.0 0.4" : "0.3 0.3 0.3");
            }
        }
    }

    bool reported(const std::string &text) const
    {
        return std::find(Reports.begin(), Reports.end(), text) != Reports.end();
    }

    TestTireProject Tires;
};

// ---- tires of the wheel slots ----

TEST_F(CarFixture, FourAxleSlotsFallBackAndTheTestRunOverrides)
{
    for (const char *n : {"A", "B", "C", "D", "E"}) writeTire(n);
    setTestVehicle(inf, VhclClass_Car);
    addAxleSlots(inf);
    InfoSetStr(inf, "VehicleModel", "Vhcl_4Axle");
    const char *const vhclTires[4] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; i++)
        InfoSetStr(inf, ("Tire." + std::to_string(i)).c_str(), vhclTires[i]);
    InfoSetStr(tr, "Tire.3", "E");

    Car_New(inf);
    EXPECT_EQ(Vehicle_nAxle, 2);
    EXPECT_EQ(Vehicle.Cfg.nWheels, 8);
    // Slot: its own key, then 4, 5 on 2, 3 and 6, 7 on 0, 1; the test run's key first.
    const char *const expected[8] = {"A", "B", "C", "E", "C", "E", "A", "B"};
    for (int slot = 0; slot < 8; slot++) {
        EXPECT_EQ(tireOf(slot, 0), expected[slot]) << "slot " << slot;
        EXPECT_EQ(tireOf(slot, 1), "") << "slot " << slot;
    }
    EXPECT_EQ(tireOf(8, 0), "") << "no tire beyond the wheel count";
}

TEST_F(CarFixture, TwinTiresOnlyOnTheRearAxleGroupsSwitchedOn)
{
    writeTire("A");
    struct Case {
        const char *model;
        std::vector<const char *> keys; // twin switches set to 1
        std::vector<int> twinSlots;
    };
    const Case cases[] = {
        {"Vhcl_3Axle", {"AxleR2.TwinTiresOn"}, {4, 5}},
        {"Vhcl_4Axle",
         {"AxleR.TwinTiresOn", "AxleR2.TwinTiresOn", "AxleR3.TwinTiresOn", "AxleR4.TwinTiresOn"},
         {2, 3, 4, 5}},
        {"Vhcl_2Axle", {"AxleR2.TwinTiresOn"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        tInfo *v = InfoNew();
        setTestVehicle(v, VhclClass_Car);
        addAxleSlots(v);
        InfoSetStr(v, "VehicleModel", c.model);
        for (int i = 0; i < 4; i++) InfoSetStr(v, ("Tire." + std::to_string(i)).c_str(), "A");
        for (const char *k : c.keys) InfoSetInt(v, k, 1);
        Car_New(v);
        for (int slot = 0; slot < CarModel_nSuspMod; slot++) {
            const bool twin = std::count(c.twinSlots.begin(), c.twinSlots.end(), slot) != 0;
            EXPECT_EQ(tireOf(slot, 1), twin ? "A" : "") << "slot " << slot;
            if (twin) {
                EXPECT_EQ(static_cast<tTireHead *>(Car_TireTab[slot][1].Model)->Twin, 1);
                EXPECT_EQ(Tire_GetHandle(slot, 1), Car_TireTab[slot][1].Model);
            }
        }
        Car_Delete();
        InfoDelete(v);
    }
}

TEST_F(CarFixture, DummyTestRunBuildsEveryTireWithoutAFile)
{
    car_Param_SetDummy(inf, VhclClass_Car); // names no tire
    InfoSetStr(tr, "~SimCore.DummyTestRun", "1");
    EXPECT_EQ(Car_New(inf), 0);
    for (int slot = 0; slot < 4; slot++) {
        const tTire &t = Car_TireTab[slot][0];
        ASSERT_NE(t.Model, nullptr) << "slot " << slot;
        EXPECT_STREQ(iGetStrOpt(t.Inf, "FileIdent", ""), "Vantorix-Tire-Dummy 1");
    }
    EXPECT_TRUE(Reports.empty()) << Reports.front();
}

// The built-in data set names no tire file: its wheels get the substitute tire, without error.
TEST_F(CarFixture, BuiltInDataSetRollsOnSubstituteTires)
{
    car_Param_SetDummy(inf, VhclClass_Car);
    ASSERT_EQ(Car_New(inf), 0) << (Reports.empty() ? "" : Reports.front());
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    for (int slot = 0; slot < 4; slot++) {
        const auto *head = static_cast<const tTireHead *>(Car_TireTab[slot][0].Model);
        ASSERT_NE(head, nullptr) << slot;
        EXPECT_DOUBLE_EQ(head->KinRollRadius, 0.31) << "the substitute tire";
        EXPECT_EQ(Tire_GetHandle(slot, 0), head);
    }
}

TEST_F(CarFixture, MissingTireKeyFailsWithADummySetInTheSlot)
{
    setTestVehicle(inf, VhclClass_Car);
    InfoSetStr(inf, "Tire.1", "");
    EXPECT_EQ(Car_New(inf), -2);
    EXPECT_TRUE(reported("1: No key 'Tire.1' or empty entry, file ''"));
    const tTire &t = Car_TireTab[1][0];
    EXPECT_EQ(t.Model, nullptr);
    ASSERT_NE(t.Inf, nullptr);
    EXPECT_STREQ(iGetStrOpt(t.Inf, "FileIdent", ""), "Vantorix-Tire-Dummy 1");
    EXPECT_NE(Car_TireTab[2][0].Model, nullptr) << "the other slots are built";
}

TEST_F(CarFixture, TireJobSettingsOfTheTestRunComeFirst)
{
    setTestVehicle(inf, VhclClass_Car);
    InfoSetInt(inf, "Tire.Parallelization", 1);
    ASSERT_EQ(Car_New(inf), 0);
    EXPECT_EQ(Car_TireTab[0][0].Parallelization, 1);
    EXPECT_EQ(Car_TireTab[3][0].CPU, -1);
    Car_Delete();
    InfoSetInt(tr, "Tire.Parallelization", 0);
    ASSERT_EQ(Car_New(inf), 0);
    EXPECT_EQ(Car_TireTab[0][0].Parallelization, 0);
}

// ---- failures of the build ----

// An old version is refused naming the kind the file says it is (a car's was called a truck's)
// and the file.
TEST_F(CarFixture, OldFileIdentFailsAfterTheBuildWentOn)
{
    for (const char *kind : {"Car", "Truck"}) {
        SCOPED_TRACE(kind);
        Reports.clear();
        tInfo *w = InfoNew();
        setTestVehicle(w, VhclClass_Car);
        InfoSetStr(w, "FileIdent", (std::string("Vantorix-") + kind + " 13").c_str());
        const std::string path = testing::TempDir() + "Car_OldFileIdent";
        ASSERT_EQ(InfoWrite(w, path.c_str()), 0);
        InfoDelete(w);
        tInfo *v = InfoNew();
        ASSERT_EQ(InfoRead(nullptr, v, path.c_str()), 0);
        EXPECT_EQ(Car_New(v), -3);
        EXPECT_TRUE(reported(std::string("1: ") + kind +
                             ": Unsupported version (got 13, expected 14), file '" + path + "'"))
            << (Reports.empty() ? "" : Reports.front());
        EXPECT_NE(Car_TireTab[0][0].Model, nullptr);
        EXPECT_DOUBLE_EQ(car.Axle.WheelBase, 1.8) << "the data set was read all the same";
        Car_Delete();
        InfoDelete(v);
        std::remove(path.c_str());
    }
}

TEST_F(CarFixture, UnknownModelKindOrAxleNumberIsLogged)
{
    struct Case {
        const char *kind, *model, *message;
        int nAxle, nWheels;
    };
    const Case cases[] = {
        {"Bogus", "Vhcl_3Axle",
         "1: Vehicle: Unknown vehicle model kind 'Bogus' (\"RigidBody\" or \"FlexBody\"), key "
         "'VehicleModel.Kind', file ''",
         0, 4},
        {"RigidBody", "Vhcl_9Axle",
         "1: Vehicle: Unknown vehicle axle number 'Vhcl_9Axle' (\"Vhcl_2Axle\" to \"Vhcl_6Axle\"), "
         "key 'VehicleModel', file ''",
         0, 4},
        {"RigidBody", "Vhcl_7Axle",
         "1: Vehicle: Unknown vehicle axle number 'Vhcl_7Axle' (\"Vhcl_2Axle\" to \"Vhcl_6Axle\"), "
         "key 'VehicleModel', file ''",
         0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        Reports.clear();
        tInfo *v = InfoNew();
        setTestVehicle(v, VhclClass_Car);
        InfoSetStr(v, "VehicleModel.Kind", c.kind);
        InfoSetStr(v, "VehicleModel", c.model);
        EXPECT_EQ(Car_New(v), -1);
        EXPECT_TRUE(reported(c.message)) << (Reports.empty() ? "" : Reports.front());
        EXPECT_EQ(Vehicle_nAxle, c.nAxle);
        EXPECT_EQ(Vehicle.Cfg.nWheels, c.nWheels);
        Car_Delete();
        InfoDelete(v);
    }
}

// ---- the built car ----

TEST_F(CarFixture, DefaultDataSetGivesTheVehicleItsGeometry)
{
    setTestVehicle(inf, VhclClass_Car);
    ASSERT_EQ(Car_New(inf), 0) << (Reports.empty() ? "" : Reports.front());
    EXPECT_TRUE(Reports.empty()) << Reports.front();
    const tVhclCfg &c = Vehicle.Cfg;
    // Wheels at x 1.9 and 0.1, y +-1; 1000 kg body at (1.0, 0, 0.7) and four 20 kg carriers
    // with their 20 kg wheels at z 0.298 around it.
    EXPECT_DOUBLE_EQ(c.WheelBase, 1.8);
    EXPECT_DOUBLE_EQ(c.TrackWidth, 2.0);
    EXPECT_DOUBLE_EQ(c.Mass, 1160);
    EXPECT_NEAR(c.Body.pos[0], 1.0, 1e-12);
    EXPECT_NEAR(c.Body.pos[2], (1000 * 0.7 + 160 * 0.298) / 1160, 1e-12);
    EXPECT_NEAR(c.lf, 0.9, 1e-12);
    EXPECT_NEAR(c.lr, 0.9, 1e-12);
    EXPECT_DOUBLE_EQ(c.WhlRadius, 0.31) << "the Dummy tire's rolling radius";
    EXPECT_EQ(c.nWheels, 4);
    EXPECT_EQ(Car.SimPhase, (unsigned)CarPhase_Init);
    EXPECT_DOUBLE_EQ(Car.SlotCar.Deviation, -1);
    EXPECT_DOUBLE_EQ(car.SlotCar.Pos_x, 1.9) << "the front axle's x";
    EXPECT_EQ(c.MovieSkin, nullptr);
    for (int slot = 0; slot < 4; slot++) {
        EXPECT_EQ(car.SuspMod[slot].Tire[0], &Car_TireTab[slot][0]);
        EXPECT_EQ(Tire_GetHandle(slot, 0), Car_TireTab[slot][0].Model);
    }
    EXPECT_EQ(car.SuspMod[0].Tire[1], nullptr) << "front slots have no twin record";
    EXPECT_EQ(car.SuspMod[2].Tire[1], &Car_TireTab[2][1]);
    // The tire heads write their friction through the car's quantities.
    auto *fl = static_cast<tTireHead *>(Car_TireTab[0][0].Model);
    EXPECT_EQ(fl->muRoadEntry, DDictGetEntry("Car.muRoadFL"));
    EXPECT_NE(fl->muRoadEntry, nullptr);
}

// The axle distances of the configuration count from the centre of mass of the whole car
// (the configuration's body position) to the middle of the first front and of the first rear
// axle, the rear one negative. The example car MidSizeCar's masses and positions: a 1330 kg
// body at x 2.72, carriers of 27 kg in front and 22 kg behind and 18 kg wheels, the axles at
// x 3.80 and 1.05.
TEST_F(CarFixture, AxleDistancesOfTheExampleCarFromItsCentreOfMass)
{
    setTestVehicle(inf, VhclClass_Car);
    InfoSetDbl(inf, "Body.mass", 1330);
    InfoSetStr(inf, "Body.pos", "2.72 0.0 0.58");
    const struct {
        const char *slot, *pos;
        double carrier;
    } wheels[] = {{"fl", "3.80 0.78 0.288", 27},
                  {"fr", "3.80 -0.78 0.288", 27},
                  {"rl", "1.05 0.775 0.2952", 22},
                  {"rr", "1.05 -0.775 0.2952", 22}};
    for (const auto &w : wheels) {
        InfoSetDbl(inf, (std::string("WheelCarrier.") + w.slot + ".mass").c_str(), w.carrier);
        InfoSetStr(inf, (std::string("WheelCarrier.") + w.slot + ".pos").c_str(), w.pos);
        InfoSetDbl(inf, (std::string("Wheel.") + w.slot + ".mass").c_str(), 18);
        InfoSetStr(inf, (std::string("Wheel.") + w.slot + ".pos").c_str(), w.pos);
    }
    ASSERT_EQ(Car_New(inf), 0) << (Reports.empty() ? "" : Reports.front());
    const tVhclCfg &c = Vehicle.Cfg;
    const double mass = 1330 + 2 * (27 + 18) + 2 * (22 + 18);
    const double xG = (1330 * 2.72 + 2 * (27 + 18) * 3.80 + 2 * (22 + 18) * 1.05) / mass;
    EXPECT_NEAR(c.Mass, mass, 1e-9);
    EXPECT_NEAR(c.Body.pos[0], xG, 1e-12);
    EXPECT_NEAR(c.lFront, 3.80 - xG, 1e-12);
    EXPECT_NEAR(c.lRear, 1.05 - xG, 1e-12);
    EXPECT_NEAR(c.lFront - c.lRear, c.WheelBase, 1e-12);
    // without trim loads the magnitudes are the same distances
    EXPECT_NEAR(c.lf, c.lFront, 1e-12);
    EXPECT_NEAR(c.lr, -c.lRear, 1e-12);
}

TEST_F(CarFixture, AerodynamicsAtTheMarkerWithTheSkinAsReferenceLength)
{
    Aero_Register_Dummy();
    struct Case {
        const char *skin; // "Vehicle.OuterSkin", nullptr: none
        double lRef;
    };
    // The marker defaults to the body's centre of mass, x 1.0.
    for (const Case &c :
         {Case{nullptr, 2.5}, Case{"-0.8 1.0 0.2 2.9 -1.0 1.5", 1.8}, Case{"-0.8 1.0 0.2", 2.5}}) {
        SCOPED_TRACE(c.skin ? c.skin : "no skin");
        tInfo *v = InfoNew();
        setTestVehicle(v, VhclClass_Car);
        InfoSetStr(v, "Aero.Kind", "Dummy");
        if (c.skin) InfoSetStr(v, "Vehicle.OuterSkin", c.skin);
        ASSERT_EQ(Car_New(v), 0) << (Reports.empty() ? "" : Reports.front());
        EXPECT_NE(car_Aero.Model, nullptr);
        EXPECT_DOUBLE_EQ(car_Aero.lRef, c.lRef);
        EXPECT_DOUBLE_EQ(car_Aero.MarkerPos_1[0], 1.0);
        EXPECT_DOUBLE_EQ(car_Aero.MarkerPos_1[2], 0.7);
        // The car's aerodynamic quantities show the aerodynamics' own results.
        const tDDictEntry *frc = DDictGetEntry("Car.Aero.Frc_1.x");
        ASSERT_NE(frc, nullptr);
        EXPECT_EQ(frc->Var, &car_Aero.IF.Frc_1[0]);
        const tDDictEntry *tau = DDictGetEntry("Car.Aero.tau2_1");
        ASSERT_NE(tau, nullptr);
        EXPECT_EQ(tau->Var, &car_Aero.tau2);
        Car_Delete();
        EXPECT_EQ(car_Aero.Model, nullptr);
        InfoDelete(v);
    }
}

TEST_F(CarFixture, UserHooksReachTheCarWhenSet)
{
    setTestVehicle(inf, VhclClass_Car);
    auto pre = [](double *) {};
    auto post = [](double *) {};
    Set_UserCarMVPreFunc(pre);
    Set_UserCarMVPostFunc(post);
    ASSERT_EQ(Car_New(inf), 0);
    EXPECT_EQ(car.UserMVPreFunc, static_cast<tCarMVPreFunc>(pre));
    EXPECT_EQ(car.UserMVPostFunc, static_cast<tCarMVPostFunc>(post));
    Car_Cleanup();         // forgets the hooks
    registerTestVehicleKinds(); // as the next start of the models registers the kinds
    ASSERT_EQ(Car_New(inf), 0);
    EXPECT_EQ(car.UserMVPreFunc, nullptr);
    EXPECT_EQ(car.UserMVPostFunc, nullptr);
}

TEST_F(CarFixture, SoftNewMakesTheRunsRoadHandlesWithAndWithoutARoute)
{
    setTestVehicle(inf, VhclClass_Car);
    tTestRoad r;
    const int along = r.route(r.straight(0, 0, 0, 0, 100, {3.5}, {3.5}), 1);
    ASSERT_GE(along, 0);
    ASSERT_EQ(r.finish(), 0);
    const tFARoadSensor &s = car.Frames.FARoadSensor;
    // A test run without a road: no handle at all, the car stands on the flat plane.
    Env.Road = nullptr;
    Env.StartRouteObjId = -1;
    ASSERT_EQ(Car_New(inf), 0);
    for (const tCarJack &j : car.Jack) EXPECT_EQ(j.RoadEval, nullptr);
    EXPECT_EQ(s.hGeo, nullptr);
    EXPECT_EQ(s.hRoute, nullptr);
    EXPECT_EQ(car.SlotCar.RoadEval, nullptr);
    Car_Delete();

    Env.Road = r.road;
    for (int route : {-1, along}) {
        SCOPED_TRACE(route);
        Env.StartRouteObjId = route;
        ASSERT_EQ(Car_New(inf), 0) << (Reports.empty() ? "" : Reports.front());
        for (const tCarJack &j : car.Jack) EXPECT_NE(j.RoadEval, nullptr);
        EXPECT_NE(s.hGeo, nullptr);
        EXPECT_EQ(car.SlotCar.RoadEval != nullptr, route >= 0);
        EXPECT_EQ(s.hRoute != nullptr, route >= 0);
        EXPECT_EQ(s.hPath != nullptr, route >= 0);

        Car_SoftDelete(); // the end of the run
        for (const tCarJack &j : car.Jack) EXPECT_EQ(j.RoadEval, nullptr);
        EXPECT_EQ(car.SlotCar.RoadEval, nullptr);
        EXPECT_EQ(s.hGeo, nullptr);
        EXPECT_EQ(s.hRoute, nullptr);
        // A route change after the run finds no slot car to rebind, and no freed handle.
        EXPECT_EQ(slotCar_RoadEval_ChangeRoute(&car.SlotCar.RoadEval, along, nullptr), 0);
        EXPECT_EQ(Car_SoftNew(inf), 0); // the next run with the kept car
        EXPECT_NE(s.hGeo, nullptr);
        Car_Delete();
    }
    EXPECT_TRUE(Reports.empty()) << Reports.front();
}

TEST_F(CarFixture, SlotCarFollowsARouteChangeAndReportsAFailingOne)
{
    setTestVehicle(inf, VhclClass_Car);
    // Routes along the right lane and back along the left one of a straight link.
    tTestRoad r;
    const int link = r.straight(0, 0, 0, 0, 100, {3.5}, {3.5});
    const int along = r.route(link, 1), back = r.route(link, 0);
    ASSERT_GE(along, 0);
    ASSERT_GE(back, 0);
    ASSERT_EQ(r.finish(), 0);
    Env.Road = r.road;
    Env.StartRouteObjId = along;
    ASSERT_EQ(Car_New(inf), 0);
    EXPECT_EQ(p_DM_RouteChangeObserver_Notify(back, nullptr), 0);
    EXPECT_EQ(RoadEvalGetRouteObjId(car.SlotCar.RoadEval), back);
    // The link's own id names no route.
    EXPECT_EQ(slotCar_RoadEval_ChangeRoute(&car.SlotCar.RoadEval, link, nullptr), -1);
    EXPECT_TRUE(reported("2: SlotCar: failed to select route " + std::to_string(link)));
    EXPECT_EQ(RoadEvalGetRouteObjId(car.SlotCar.RoadEval), back);
    EXPECT_EQ(slotCar_RoadEval_ChangeRoute(nullptr, along, nullptr), -1);
}

TEST_F(CarFixture, DeleteAndCleanupLeaveTheCarAsNew)
{
    setTestVehicle(inf, VhclClass_Car);
    InfoSetInt(inf, "AxleR.TwinTiresOn", 1);
    InfoSetStr(inf, "Zozur.Skin.FName", "Skins/Car.obj");
    ASSERT_EQ(Car_New(inf), 0);
    EXPECT_STREQ(Vehicle.Cfg.MovieSkin, "Skins/Car.obj");
    ASSERT_NE(Car_TireTab[2][1].Model, nullptr);
    const double wheelBase = Vehicle.Cfg.WheelBase;

    Car_Delete();
    for (int slot = 0; slot < CarModel_nSuspMod; slot++) {
        for (int k = 0; k < 2; k++) {
            EXPECT_EQ(Car_TireTab[slot][k].Model, nullptr);
            EXPECT_EQ(Car_TireTab[slot][k].Inf, nullptr);
            EXPECT_EQ(Tire_GetHandle(slot, k), nullptr);
        }
    }
    EXPECT_EQ(car.Frames.FARoadSensor.hGeo, nullptr);
    EXPECT_EQ(Vehicle.Cfg.MovieSkin, nullptr);
    Car_Cleanup();
    EXPECT_EQ(VehicleModelId, 0);
    EXPECT_EQ(Vehicle_nAxle, 0);
    EXPECT_EQ(Car.SimPhase, 0u);

    // A second build in the same process gives the same car.
    registerTestVehicleKinds(); // as the next start of the models registers the kinds
    Vehicle_InitVhclCfg(VhclClass_Car);
    ASSERT_EQ(Car_New(inf), 0);
    EXPECT_DOUBLE_EQ(Vehicle.Cfg.WheelBase, wheelBase);
    EXPECT_NE(Car_TireTab[2][1].Model, nullptr);
    // A build without a deletion before gives back what the last one held.
    ASSERT_EQ(Car_New(inf), 0);
    EXPECT_NE(Car_TireTab[0][0].Model, nullptr);
}

// ---- body equations ----

struct VariantCase {
    int modelId, nAxle;
    int cabMounted, engMounted;
    const char *variant; // the variant chosen
    bool exists;         // its equations exist: else the choice is refused and Car stays
};

// The kinematics of each variant whose equations exist, by name.
void (*variantKin(const std::string &name))(void)
{
    static const std::pair<const char *, void (*)(void)> kin[] = {
        {"Car", Vhcl_Car_MV_Kin_Calc},       {"CarCab", Vhcl_CarCab_MV_Kin_Calc},
        {"CarEng", Vhcl_CarEng_MV_Kin_Calc}, {"CarFlex", Vhcl_CarFlex_MV_Kin_Calc},
        {"CarFlexCab", Vhcl_CarFlexCab_MV_Kin_Calc},
        {"CarFlexEng", Vhcl_CarFlexEng_MV_Kin_Calc},
        {"Car3Axle", Vhcl_Car3Axle_MV_Kin_Calc},
        {"Car3AxleFlex", Vhcl_Car3AxleFlex_MV_Kin_Calc},
        {"Car4Axle", Vhcl_Car4Axle_MV_Kin_Calc},
        {"Car4AxleFlex", Vhcl_Car4AxleFlex_MV_Kin_Calc},
        {"Car5Axle", Vhcl_Car5Axle_MV_Kin_Calc},
        {"Car5AxleFlex", Vhcl_Car5AxleFlex_MV_Kin_Calc},
        {"Car6Axle", Vhcl_Car6Axle_MV_Kin_Calc},
        {"Car6AxleFlex", Vhcl_Car6AxleFlex_MV_Kin_Calc}};
    for (const auto &k : kin)
        if (name == k.first) return k.second;
    return nullptr;
}

class BodyVariant : public ReportsFixture, public ::testing::WithParamInterface<VariantCase> {
  protected:
    void SetUp() override
    {
        catchReports();
        CarModel_Clear();
        SavedId = VehicleModelId;
        SavedAxles = Vehicle_nAxle;
        SavedWheels = Vehicle.Cfg.nWheels;
    }
    void TearDown() override
    {
        VehicleModelId = SavedId;
        Vehicle_nAxle = SavedAxles;
        Vehicle.Cfg.nWheels = SavedWheels;
        CarModel_Clear();
        VhclModel_SetFcns();
        releaseReports();
    }
    int SavedId = 0, SavedAxles = 0, SavedWheels = 0;
};

TEST_P(BodyVariant, ChoiceIsTheVariantOrAClearRefusal)
{
    const VariantCase &c = GetParam();
    VehicleModelId = c.modelId;
    Vehicle_nAxle = c.nAxle;
    Vehicle.Cfg.nWheels = 2 * (c.nAxle + 2);
    car.EMB[0].Mounted = c.cabMounted;
    car.EMB[2].Mounted = c.engMounted;
    for (int twice = 0; twice < 2; twice++) {
        Vhcl_MV_SetFcns_Car();
        VhclModel_SetFcns();
        // A refused variant keeps the equations there were.
        EXPECT_EQ(Vhcl_MV_Kin_Calc, c.exists ? variantKin(c.variant) : Vhcl_Car_MV_Kin_Calc);
        EXPECT_EQ(Vehicle_AxleCoupling, 0);
    }
    std::vector<std::string> expected;
    if (c.modelId != 0 && c.modelId != 1)
        expected.push_back("1: Unknown VehicleModelId " + std::to_string(c.modelId));
    if (!c.exists)
        expected.push_back(std::string("1: Vehicle: body variant '") + c.variant +
                           "' is not available");
    std::vector<std::string> twice;
    for (int k = 0; k < 2; k++) twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(Reports, twice);
}

INSTANTIATE_TEST_SUITE_P(
    Car, BodyVariant,
    ::testing::Values(
        VariantCase{0, 0, 0, 0, "Car", true}, VariantCase{0, 0, 1, 0, "CarCab", true},
        VariantCase{0, 0, 1, 1, "CarCab", true}, VariantCase{0, 0, 0, 1, "CarEng", true},
        VariantCase{1, 0, 0, 0, "CarFlex", true}, VariantCase{1, 0, 1, 1, "CarFlexCab", true},
        VariantCase{1, 0, 0, 1, "CarFlexEng", true}, VariantCase{0, 1, 0, 0, "Car3Axle", true},
        VariantCase{0, 1, 1, 1, "Car3Axle", true}, VariantCase{1, 1, 1, 0, "Car3AxleFlex", true},
        VariantCase{0, 3, 1, 1, "Car5Axle", true}, VariantCase{1, 3, 0, 0, "Car5AxleFlex", true},
        VariantCase{0, 4, 1, 0, "Car6Axle", true}, VariantCase{0, 2, 1, 0, "Car4Axle", true},
        VariantCase{1, 2, 0, 0, "Car4AxleFlex", true},
        VariantCase{1, 4, 0, 0, "Car6AxleFlex", true}, VariantCase{0, 5, 0, 0, "Car7Axle", false},
        VariantCase{7, 0, 0, 0, "Car", true}),
    [](const auto &i) { return std::string(i.param.variant) + "_" + std::to_string(i.index); });

// An axle whose kind couples it by forces (its configuration record says so) selects the body
// with that axle's carriers left to the axle: front, rear or both; a mounted cab or a flexible
// body cannot take one, and an uncoupled car keeps its variant.
TEST_F(BodyVariant, ForceCoupledAxlesSelectTheirBody)
{
    const struct {
        int front, rear, modelId, cab;
        void (*kin)(void); // nullptr: refused, the equations stay Car's
        int coupling;
        const char *report;
    } cases[] = {
        {1, 0, 0, 0, Vhcl_CarFrcCplf_MV_Kin_Calc, 1, nullptr},
        {0, 1, 0, 0, Vhcl_CarFrcCplr_MV_Kin_Calc, 2, nullptr},
        {1, 1, 0, 0, Vhcl_CarFrcCpl_MV_Kin_Calc, 3, nullptr},
        {0, 0, 0, 0, Vhcl_Car_MV_Kin_Calc, 0, nullptr},
        {1, 0, 0, 1, nullptr, 1,
         "1: Selected combination of axles and/or vehicle cannot be calculated with force "
         "coupling. See Reference Manual for combinations allowed."},
        {1, 0, 1, 0, nullptr, 1, "1: Force coupling not allowed for flexible Vehicle Body."},
    };
    Vehicle_nAxle = 0;
    Vehicle.Cfg.nWheels = 4;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.coupling);
        Reports.clear();
        VehicleModelId = c.modelId;
        car.EMB[0].Mounted = c.cab;
        car.SuspMod[0].KnCCfgIF.ForceCoupling = c.front;
        car.SuspMod[2].KnCCfgIF.ForceCoupling = c.rear;
        Vhcl_MV_SetFcns_Car();
        VhclModel_SetFcns();
        EXPECT_EQ(Vhcl_MV_Kin_Calc, c.kin != nullptr ? c.kin : Vhcl_Car_MV_Kin_Calc);
        EXPECT_EQ(Vehicle_AxleCoupling, c.coupling);
        EXPECT_EQ(Reports, c.report != nullptr ? std::vector<std::string>{c.report}
                                               : std::vector<std::string>{});
    }
}

// The axles' order along the vehicle is checked on the carriers the data set gives: a second
// front axle ahead of the first, or a second rear axle ahead of the first, is reported.
TEST_F(CarFixture, AxlesOutOfOrderAreReported)
{
    struct Case {
        const char *slot, *pos, *message;
    };
    const Case cases[] = {
        {"fl2", "3.5 1.0 0.298",
         "The x-position of the second front axle must be behind the first front axle and in ront "
         "of the first rear axle"},
        {"rl2", "0.5 1.0 0.298",
         "The x-position of the second rear axle must be behind the first rear axle"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        Reports.clear();
        tInfo *v = InfoNew();
        setTestVehicle(v, VhclClass_Car);
        addAxleSlots(v);
        InfoSetStr(v, "VehicleModel", "Vhcl_4Axle");
        for (const char *body : {"WheelCarrier", "Wheel"})
            InfoSetStr(v, (std::string(body) + "." + c.slot + ".pos").c_str(), c.pos);
        Vehicle_nAxle = VehicleModelId = 0;
        EXPECT_NE(Car_New(v), 0);
        EXPECT_TRUE(reported(std::string("1: ") + c.message));
        Car_Delete();
        InfoDelete(v);
    }
}

// A vehicle of three to six axles builds on the truck bodies, rigid or flexible (the choice table
// above refuses the variants that do not exist yet).
TEST_F(CarFixture, MoreAxlesBuildOnTheirBody)
{
    struct Case {
        const char *value, *variant;
        int flexBody; // the data set has parts A and B and their joint
        bool exists;
    };
    const Case cases[] = {
        {"Vhcl_3Axle", "Car3Axle", 0, true},     {"Vhcl_3Axle", "Car3AxleFlex", 1, true},
        {"Vhcl_4Axle", "Car4Axle", 0, true},     {"Vhcl_4Axle", "Car4AxleFlex", 1, true},
        {"Vhcl_5Axle", "Car5Axle", 0, true},     {"Vhcl_5Axle", "Car5AxleFlex", 1, true},
        {"Vhcl_6Axle", "Car6Axle", 0, true},     {"Vhcl_6Axle", "Car6AxleFlex", 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variant);
        Reports.clear();
        tInfo *v = InfoNew();
        VehicleModelId = c.flexBody; // the default data set's body rows follow it
        setTestVehicle(v, VhclClass_Car);
        addAxleSlots(v, c.value[5] >= '5');
        InfoSetStr(v, "VehicleModel", c.value);
        if (c.flexBody) InfoSetStr(v, "VehicleModel.Kind", "FlexBody");
        Vehicle_nAxle = VehicleModelId = 0; // as the process starts: the reset chooses Car
        EXPECT_EQ(Car_New(v), c.exists ? 0 : -1) << (Reports.empty() ? "" : Reports.front());
        EXPECT_EQ(
            reported(std::string("1: Vehicle: body variant '") + c.variant + "' is not available"),
            !c.exists);
        EXPECT_EQ(Vhcl_MV_Kin_Calc, c.exists ? variantKin(c.variant) : Vhcl_Car_MV_Kin_Calc);
        if (c.exists) {
            // The build ran the truck's kinematics: the carriers of the axles beyond the first two
            // stand at their design points on the body at rest.
            const int nWheels = 2 * (Vehicle_nAxle + 2);
            EXPECT_EQ(nWheels, 2 * (c.value[5] - '0'));
            const double designX[12] = {0, 0, 0, 0, -1.5, -1.5, 1.0, 1.0, -2.8, -2.8, -4.1, -4.1};
            for (int i = 4; i < nWheels; i++) {
                const tSuspMod &s = car.SuspMod[i];
                for (int k = 0; k < 3; k++) {
                    double p = car.Fr1.t_0[k];
                    for (int j = 0; j < 3; j++)
                        p += car.Fr1.Tr2Fr0[k][j] * (s.CoM_Design_1[j] + s.dCoM_1[j]);
                    EXPECT_NEAR(s.C.t_0[k], p, 1e-12) << i << " " << k;
                }
                EXPECT_NEAR(s.CoM_Design_1[0], designX[i], 0.05) << i;
            }
            // Each wheel is mounted on its body part: the rear axles' on the rear part of the
            // flexible body, the two front axles' on Fr1.
            for (int i = 0; i < nWheels; i++) {
                const bool rear = (i >= 2 && i < 6) || i >= 8;
                EXPECT_EQ(car.SuspMod[i].BdyFrame, c.flexBody && rear ? &car.Fr1B : &car.Fr1)
                    << i;
            }
        }
        Car_Delete();
        InfoDelete(v);
    }
}

} // namespace
