// The cycle of maneuver layer and vehicle control under the benchmark's load (ten maneuvers
// with their conditions, a VelControl and a sine): it drives the stand-in car as the steps say,
// and once running it allocates nothing.
#include "core/num/Vec3.h"
#include "tests/common/AllocCount_TestUtil.h"
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include <cmath>

namespace {

class DrivManCycleTest : public DrivManFixture {
  protected:
    void SetUp() override
    {
        DrivManFixture::SetUp();
        DrivMan_DeclQuants();
        vehicleQuants();
        VehicleControl_DeclQuants();
        tenManeuvers();
        ASSERT_EQ(start(), 0) << problems();
        ASSERT_EQ(VehicleControl_New(TR), 0) << problems();
        begin();
    }
    // One cycle of both stages and the stand-in car.
    void step()
    {
        ASSERT_EQ(cycle(), 0);
        ASSERT_EQ(VehicleControl_Calc(Dt), 0);
        ASSERT_EQ(VehicleControl_CalcPost(Dt), 0);
        move();
    }
};

TEST_F(DrivManCycleTest, TenManeuversDriveAndAllocateNothing)
{
    const double Deg = num::Deg2RadShort;
    double reached = -1;
    for (int k = 0; k < 30000; k++) {
        const double t = SimCore.Time; // the step time of maneuver 0's steps
        step();
        if (reached < 0 && Vehicle.v >= 80 / 3.6) reached = t;
        if (reached >= 0 && t > reached + 5) {
            ASSERT_NEAR(Vehicle.v * 3.6, 80, 2) << t;
        }
        ASSERT_NEAR(VehicleControl.Steering.Ang, 5 * Deg * std::sin(M_PI * t), 1e-9) << t;
        ASSERT_EQ(DrivMan.Long.ManIdx, 0);
        ASSERT_EQ(DrivMan.Lat.ManIdx, 0);
    }
    EXPECT_GT(reached, 0) << "80 km/h reached";
    EXPECT_GE(DrivMan.GearNo, 3) << "shifted up";

    if (!testAllocCountingWorks()) GTEST_SKIP() << "operator new is replaced (sanitizer)";
    TestAllocs = 0;
    TestCountAllocs = true;
    for (int k = 0; k < 5000; k++) step();
    TestCountAllocs = false;
    EXPECT_EQ(TestAllocs, 0);
}

} // namespace

namespace {

class DrivManSidesTest : public DrivManFixture {};

// A maneuver whose lateral steps end before its longitudinal one: the lateral side moves to the
// default maneuver and stays there while the longitudinal step goes on; the ended lateral steps
// do not start again.
TEST_F(DrivManSidesTest, AnEndedLateralListStaysOnTheDefaultWhileTheLongitudinalGoesOn)
{
    keys({{"DrivMan.nMan", "1"},
          {"DrivMan.Man.0.CombinedSteps", "0"},
          {"DrivMan.Man.0.nLongSteps", "1"},
          {"DrivMan.Man.0.nLatSteps", "1"},
          {"DrivMan.Man.0.LongStep.0.Dyn", "Manual"},
          {"DrivMan.Man.0.LongStep.0.TimeLimit", "3"},
          {"DrivMan.Man.0.LatStep.0.Dyn", "Step 0 0 0 abs"},
          {"DrivMan.Man.0.LatStep.0.TimeLimit", "1"}});
    ASSERT_EQ(start(), 0) << problems();
    begin();
    bool latOnDefault = false;
    while (SimCore.Time < 2.9) {
        ASSERT_EQ(cycle(), 0);
        move();
        ASSERT_EQ(DrivMan.Long.StepIdx, 0) << SimCore.Time;
        if (SimCore.Time < 0.9) {
            ASSERT_EQ(DrivMan.Lat.StepIdx, 0) << SimCore.Time;
        } else if (DrivMan.Lat.StepIdx == -11) {
            latOnDefault = true;
        } else {
            ASSERT_FALSE(latOnDefault) << "lateral step started again at " << SimCore.Time;
        }
    }
    EXPECT_TRUE(latOnDefault);
}

} // namespace

namespace {

class DrivManModelCheckTest : public DrivManFixture {
  protected:
    // What the maneuver layer hands on in one cycle.
    struct Cycle {
        int result, longMan, longStep, latMan, latStep;
        double gas, brake, steer;
        bool operator==(const Cycle &) const = default;
    };

    // Two maneuvers, the second of longitudinal steps only and never started, built with or
    // without a model-check request; then 2 s of simulation (the first maneuver ends after 1 s)
    // and the end phases. The cycles as the layer left them.
    std::vector<Cycle> run(unsigned char modelCheck)
    {
        keys({{"DrivMan.nMan", "2"},
              {"DrivMan.Man.0.nLongSteps", "1"},
              {"DrivMan.Man.0.nLatSteps", "1"},
              {"DrivMan.Man.0.LongStep.0.Dyn", "Manual"},
              {"DrivMan.Man.0.LongStep.0.TimeLimit", "1"},
              {"DrivMan.Man.0.LatStep.0.Dyn", "Step 0 0 0 abs"},
              {"DrivMan.Man.0.LatStep.0.TimeLimit", "1"},
              {"DrivMan.Man.1.nLongSteps", "1"},
              {"DrivMan.Man.1.nLatSteps", "0"},
              {"DrivMan.Man.1.StartCond", "Vhcl.Distance > 1e9"},
              {"DrivMan.Man.1.LongStep.0.Dyn", "Manual"}});
        vehicleQuants();
        const unsigned char saved = AppStartInfo.ModelCheck;
        AppStartInfo.ModelCheck = modelCheck;
        const int rc = start();
        AppStartInfo.ModelCheck = saved; // the start clears the request after the check
        std::vector<Cycle> out;
        if (rc != 0) return out;
        begin();
        auto take = [&](int r) {
            out.push_back({r, DrivMan.Long.ManIdx, DrivMan.Long.StepIdx, DrivMan.Lat.ManIdx,
                           DrivMan.Lat.StepIdx, DrivMan.Gas, DrivMan.Brake, DrivMan.Steer.Ang});
        };
        while (SimCore.Time < 2) {
            take(cycle());
            move();
        }
        for (tSimCoreState s : {SCState_End, SCState_EndIdleGet, SCState_EndIdleSet, SCState_EndClean,
                                SCState_EndLastCycle}) {
            SimCore.State = s;
            take(DrivMan_Calc(Dt));
        }
        return out;
    }
};

// A test run of several maneuvers started with a model check: its cycles, during the simulation
// and in the end phases that close a check-only start, find the default maneuver when no
// maneuver runs, with no error, and hand on what the same run without the check hands on.
TEST_F(DrivManModelCheckTest, SeveralManeuversRunAsWithoutTheCheck)
{
    const std::vector<Cycle> plain = run(0);
    ASSERT_FALSE(plain.empty()) << problems();
    close();
    open();
    Lines.clear();
    const std::vector<Cycle> checked = run(1 | 2);
    ASSERT_FALSE(checked.empty()) << problems();
    for (const std::string &l : Lines) EXPECT_NE(l[0], 'E') << l;
    ASSERT_EQ(checked.size(), plain.size());
    bool idle = false;
    for (size_t i = 0; i < checked.size(); i++) {
        EXPECT_GE(checked[i].result, 0) << i;
        EXPECT_TRUE(checked[i] == plain[i]) << "cycle " << i;
        if (checked[i].longMan == DrivMan_IdxNone && checked[i].latMan == DrivMan_IdxNone) idle = true;
    }
    EXPECT_TRUE(idle) << "after the first maneuver both sides run the default maneuver";
    EXPECT_EQ(checked.front().longMan, 0);
}

} // namespace
