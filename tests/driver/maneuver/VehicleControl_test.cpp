// Tests of vehicle control: with an empty chain the record is the maneuver layer's demands
// every cycle, with the light logic's lamps and the derived brake and reverse lights; the
// models of the chain run in slot order, and a failing one stops the later ones and the light
// derivation of that cycle; what a writer puts into the lamps reaches the bitmask in the post
// step; unknown kinds stop the test run.
#include "driver/maneuver/VehicleControl.h"

#include "driver/maneuver/Lights.h"

#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <string>

namespace {

// A chain model that notes its slot when it runs, writes its slot number into the gas pedal
// and, as kind "Failing", fails.
std::string Ran;
struct tProbe {
    int slot;
    bool fails;
};
void *probeNew(tInfo *, const char *key, bool fails)
{
    const int slot = key[std::string("VehicleControl.").size()] - '0';
    return new tProbe{slot, fails};
}
void *okNew(tInfo *inf, const char *key)
{
    return probeNew(inf, key, false);
}
void *failingNew(tInfo *inf, const char *key)
{
    return probeNew(inf, key, true);
}
int probeCalc(void *h, double)
{
    const tProbe &p = *static_cast<tProbe *>(h);
    Ran += std::to_string(p.slot);
    VehicleControl.Gas = p.slot / 10.0;
    VehicleControl.Brake = 0.5; // the brake light follows what the chain leaves
    return p.fails ? -1 : 0;
}
void probeDelete(void *h)
{
    delete static_cast<tProbe *>(h);
}
void *nullNew(tInfo *, const char *)
{
    return nullptr;
}

class VehicleControlTest : public DrivManFixture {
  protected:
    void SetUp() override
    {
        DrivManFixture::SetUp();
        Ran.clear();
        VhclInf = InfoNew();
        SimCore.VhclInf = VhclInf;
        tModelClassDesc d{};
        d.New = Model_Op(okNew);
        d.Calc = Model_Op(probeCalc);
        d.Delete = Model_Op(probeDelete);
        Model_RegisterQOR(ModelClass_VehicleControl, "Probe", &d);
        d.New = Model_Op(failingNew);
        Model_RegisterQOR(ModelClass_VehicleControl, "Failing", &d);
        d.New = Model_Op(nullNew);
        Model_RegisterQOR(ModelClass_VehicleControl, "Refusing", &d);
        SimCore.State = SCState_Simulate;
    }
    void TearDown() override
    {
        VehicleControl_Delete();
        SimCore.VhclInf = nullptr;
        InfoDelete(VhclInf);
        DrivManFixture::TearDown();
    }
    int calc()
    {
        const int r = VehicleControl_Calc(Dt);
        VehicleControl_CalcPost(Dt);
        SimCore.Time += Dt;
        return r;
    }
    tInfo *VhclInf = nullptr;
};

// No kind anywhere: every field from SST to the rider's roll rate is DrivMan's, each cycle
// anew; the brake light above 0.01 only; the reverse light by the gear of a manual box and by
// the selector of an automatic one; with the ignition off both keep their last values.
TEST_F(VehicleControlTest, EmptyChainCopiesTheManeuverLayer)
{
    ASSERT_EQ(VehicleControl_New(TR), 0) << problems();
    tDrivMan &d = DrivMan;
    d.SST = 1;
    d.Key = 4;
    for (int i = 0; i < 5; i++) d.UserSignal[i] = i % 2;
    d.GearNo = 3;
    d.SelectorCtrl = 2;
    for (int i = 0; i < 3; i++) d.DigitalSelectorCtrl[i] = i - 1;
    d.Brake = 0.25;
    d.BrakePark = 0.5;
    d.BrakeLever = 0.125;
    d.Clutch = 0.75;
    d.Gas = 0.375;
    d.Steer = {};
    d.Steer.Ang = 0.1;
    d.Steer.AngVel = -0.2;
    d.Steer.AngAcc = 0.3;
    d.Steer.Trq = 4.5;
    d.Rider.RollAng = 0.05;
    d.Rider.RollVel = -0.06;
    VehicleControl.Gas = 99; // a writer of the last cycle
    ASSERT_EQ(calc(), 0);
    const tVehicleControl &v = VehicleControl;
    EXPECT_EQ(v.SST, 1);
    EXPECT_EQ(v.Key, 4);
    for (int i = 0; i < 5; i++) EXPECT_EQ(v.UserSignal[i], i % 2);
    EXPECT_EQ(v.GearNo, 3);
    EXPECT_EQ(v.SelectorCtrl, 2);
    for (int i = 0; i < 3; i++) EXPECT_EQ(v.DigitalSelectorCtrl[i], i - 1);
    EXPECT_EQ(v.Brake, 0.25);
    EXPECT_EQ(v.BrakePark, 0.5);
    EXPECT_EQ(v.BrakeLever, 0.125);
    EXPECT_EQ(v.Clutch, 0.75);
    EXPECT_EQ(v.Gas, 0.375);
    EXPECT_EQ(v.Steering.Ang, 0.1);
    EXPECT_EQ(v.Steering.AngVel, -0.2);
    EXPECT_EQ(v.Steering.AngAcc, 0.3);
    EXPECT_EQ(v.Steering.Trq, 4.5);
    EXPECT_EQ(v.Rider.RollAng, 0.05);
    EXPECT_EQ(v.Rider.RollAngVel, -0.06);

    const struct {
        int gbKind, ignition;
        double brake;
        int gear, selector;
        int brakeLight, reverseLight;
        const char *what;
    } lights[] = {
        {1, 1, 0.01, 1, 0, 0, 0, "0.01 exactly: no brake light"},
        {1, 1, 0.0100001, 1, 0, 1, 0, "above 0.01: lit"},
        {1, 1, 0, -1, 1, 0, 1, "manual box in reverse, whatever the selector"},
        {1, 1, 0, 1, -1, 0, 0, "manual box in first, the selector at R"},
        {3, 1, 0, -1, 0, 0, 0, "automatic box: the gear does not count"},
        {3, 1, 0.3, 0, -1, 1, 1, "automatic box at R"},
        {3, 0, 0, 0, 1, 1, 1, "ignition off: the last values kept"},
        {3, 1, 0, 0, 1, 0, 0, "ignition on again"},
    };
    for (const auto &l : lights) {
        SCOPED_TRACE(l.what);
        Vehicle.Cfg.GearBoxKind = l.gbKind;
        Vehicle.Ignition = l.ignition;
        d.Brake = l.brake;
        d.GearNo = l.gear;
        d.SelectorCtrl = l.selector;
        ASSERT_EQ(calc(), 0);
        EXPECT_EQ(v.Lights.Brake, l.brakeLight);
        EXPECT_EQ(v.Lights.Reverse, l.reverseLight);
        const unsigned bm = Lights_Get_Bitmask(VehicleControl_Lights());
        EXPECT_EQ((bm >> 10) & 1u, (unsigned)l.brakeLight) << "the bitmask's brake bit";
        EXPECT_EQ((bm >> 11) & 1u, (unsigned)l.reverseLight);
    }
}

// The indicator lever pushed for one cycle: the left lamp lit for 0.65 s, dark for 0.65 s,
// three periods, then off; the lamps and the bitmask follow the light logic through the
// record. A lamp a writer sets after the cycle (the fog light) reaches the bitmask.
TEST_F(VehicleControlTest, LightsThroughTheRecord)
{
    ASSERT_EQ(VehicleControl_New(TR), 0) << problems();
    Vehicle.Ignition = 1;
    SimCore.Time = 5;
    DrivMan.Lights.Indicator = 1;
    calc();
    DrivMan.Lights.Indicator = 0;
    std::string seen; // per 50 ms: '#' lit, '.' dark, ' ' off
    for (int k = 1; k < 4300; k++) {
        VehicleControl_Calc(Dt);
        if (k % 50 == 25) {
            const int s = VehicleControl.Lights.IndL;
            seen += s == 2 ? '#' : s == 1 ? '.' : ' ';
        }
        if (k == 100) VehicleControl.Lights.FogRear = 1;
        VehicleControl_CalcPost(Dt);
        const unsigned bm = Lights_Get_Bitmask(VehicleControl_Lights());
        EXPECT_EQ((bm >> 5) & 1u, VehicleControl.Lights.IndL == 2 ? 1u : 0u) << k;
        if (k == 100) {
            EXPECT_EQ((bm >> 9) & 1u, 1u) << "the writer's fog light";
        }
        SimCore.Time += Dt;
    }
    const std::string lit(13, '#'), dark(13, '.');
    EXPECT_EQ(seen, lit + dark + lit + dark + lit + dark + std::string(8, ' '));
    EXPECT_EQ(VehicleControl.Lights.IndR, 0);
}

// Kinds in slots 0, 3 and 5 run in that order each cycle; a failing slot 3 ends the cycle
// with -1: slot 5 does not run and the brake light is not derived.
TEST_F(VehicleControlTest, ChainRunsInSlotOrderAndStopsAtAFailure)
{
    keys({{"VehicleControl.0.Kind", "Probe"}, {"VehicleControl.5.Kind", "Probe"}}, VhclInf);
    keys({{"VehicleControl.3.Kind", "Probe"}}, VhclInf);
    ASSERT_EQ(VehicleControl_New(TR), 0) << problems();
    Vehicle.Ignition = 1;
    ASSERT_EQ(calc(), 0);
    ASSERT_EQ(calc(), 0);
    EXPECT_EQ(Ran, "035035");
    EXPECT_EQ(VehicleControl.Gas, 0.5) << "the last slot wrote last";
    EXPECT_EQ(VehicleControl.Lights.Brake, 1) << "from the chain's brake";

    keys({{"VehicleControl.3.Kind", "Failing"}}, VhclInf);
    ASSERT_EQ(VehicleControl_New(TR), 0) << problems();
    Ran.clear();
    VehicleControl.Lights.Brake = 0;
    EXPECT_EQ(calc(), -1);
    EXPECT_EQ(Ran, "03");
    EXPECT_EQ(VehicleControl.Gas, 0.3);
    EXPECT_EQ(VehicleControl.Lights.Brake, 0) << "not derived in the failed cycle";
}

// The vehicle data set makes the chain once there is one: the test run's slots are not used,
// and each one it names is warned of with both names; the vehicle's chain runs as it is.
TEST_F(VehicleControlTest, TestRunSlotsBesideAVehicleChainAreWarnedOf)
{
    char *name0 = SimCore.TestRunName;
    std::string name = "Follow";
    SimCore.TestRunName = name.data();
    keys({{"VehicleControl.0.Kind", "Probe"}}, VhclInf);
    keys({{"Vehicle", "SensorCar"},
          {"VehicleControl.0.Kind", "Failing"},
          {"VehicleControl.1.Kind", "Probe"},
          {"VehicleControl.3.FName", "MyCtrl"}});
    Lines.clear();
    EXPECT_EQ(VehicleControl_New(TR), 0) << problems();
    SimCore.TestRunName = name0;
    EXPECT_EQ(count("W1: VehicleControl: 'VehicleControl.0.Kind = Failing' of the test run "
                    "'Follow' is not used: the vehicle data set 'SensorCar' makes the chain (its "
                    "slot 0: 'Probe')"),
              1)
        << problems();
    EXPECT_EQ(count("W1: VehicleControl: 'VehicleControl.1.Kind = Probe' of the test run 'Follow' "
                    "is not used: the vehicle data set 'SensorCar' makes the chain (its slot 1: "
                    "'null')"),
              1)
        << problems();
    EXPECT_EQ(count("W1: VehicleControl: 'VehicleControl.3.FName = MyCtrl' of the test run "
                    "'Follow' is not used: the vehicle data set 'SensorCar' makes the chain (its "
                    "slot 3: 'null')"),
              1)
        << problems();
    EXPECT_EQ(Lines.size(), 3u) << problems();
    ASSERT_EQ(calc(), 0);
    EXPECT_EQ(Ran, "0");

    // Without slots of its own the test run gives no warning.
    InfoDelKey(TR, "VehicleControl.0.Kind");
    InfoDelKey(TR, "VehicleControl.1.Kind");
    InfoDelKey(TR, "VehicleControl.3.FName");
    Lines.clear();
    EXPECT_EQ(VehicleControl_New(TR), 0) << problems();
    EXPECT_TRUE(Lines.empty()) << problems();
}

// The test run's SetManual wins over the vehicle's: the brake light is whatever a writer put
// there; the vehicle's own reverse SetManual holds where the test run is silent.
TEST_F(VehicleControlTest, SetManualLeavesTheLampsToTheirWriters)
{
    keys({{"VehicleControl.Lights.Brake.SetManual", "0"},
          {"VehicleControl.Lights.Reverse.SetManual", "1"}},
         VhclInf);
    keys({{"VehicleControl.Lights.Brake.SetManual", "1"}});
    ASSERT_EQ(VehicleControl_New(TR), 0) << problems();
    Vehicle.Ignition = 1;
    Vehicle.Cfg.GearBoxKind = 1;
    DrivMan.Brake = 1;
    DrivMan.GearNo = -1;
    VehicleControl.Lights.Brake = 0;
    VehicleControl.Lights.Reverse = 0;
    ASSERT_EQ(calc(), 0);
    EXPECT_EQ(VehicleControl.Lights.Brake, 0);
    EXPECT_EQ(VehicleControl.Lights.Reverse, 0);
}

TEST_F(VehicleControlTest, KindsThatCannotBeMadeStopTheStart)
{
    const struct {
        const char *slot, *kind, *error;
    } cases[] = {
        {"VehicleControl.2.Kind", "Autopilot 3", "E1: VehicleControl: Unknown kind 'Autopilot', version 3, key "
                                                "'VehicleControl.2.Kind', file ''"},
        {"VehicleControl.0.Kind", "Refusing", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        InfoDelete(VhclInf);
        VhclInf = InfoNew();
        SimCore.VhclInf = VhclInf;
        keys({{c.slot, c.kind}}, VhclInf);
        Lines.clear();
        EXPECT_EQ(VehicleControl_New(TR), -1);
        if (c.error) {
            EXPECT_EQ(count(c.error), 1) << problems();
        }
    }
}

} // namespace
