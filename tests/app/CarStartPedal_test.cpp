// The start pedal of the example car with its power train that starts at 50 km/h in third gear
// under a speed control holding that speed (as TrafficAuto starts), through the start's cycles of
// the maneuver layer, vehicle control and vehicle: the search after the vehicle operator's
// cycles takes a few hundred cycles (it took 689 when each probe waited for the drive to stand
// still), and the drive at the pedal it found, held there until it stands still, meets the road
// load within the search's tolerance.
#include "driver/maneuver/DrivMan.h"
#include "driver/maneuver/DrivMan_Internal.h"
#include "vehicle/Car.h"

#include "tests/app/CarRun_TestUtil.h"

#include <gtest/gtest.h>

namespace {

class CarStartPedalTest : public CarManeuverFixture {
  protected:
    // One StartSim cycle of the stages begun with the ramp-up flag set; whether a model held
    // the ramp-up in it (false also at a failing stage, with a failure).
    bool heldCycle()
    {
        SimCore.RampUpFinal = 1;
        EXPECT_TRUE(stages(Dt));
        return SimCore.RampUpFinal == 0;
    }
};

TEST_F(CarStartPedalTest, SearchIsShortAndItsPedalDrivesTheRoadLoad)
{
    ASSERT_TRUE(readExampleCarWithPowerTrain());
    for (const auto &[key, value] :
         {std::pair<const char *, const char *>{"DrivMan.Man.Start.Velocity", "50"},
          {"DrivMan.Man.Start.GearNo", "3"},
          {"DrivMan.nMan", "1"},
          {"DrivMan.Man.0.nLongSteps", "1"},
          {"DrivMan.Man.0.nLatSteps", "1"},
          {"DrivMan.Man.0.LongStep.0.Dyn", "VelControl 50 0 1 0 1"},
          {"DrivMan.Man.0.LatStep.0.SteerMode", "Angle"},
          {"DrivMan.Man.0.LatStep.0.Dyn", "Step 0 0 0 abs"}})
        InfoSetStr(tr, key, value);
    ASSERT_EQ(DrivMan_New_PreVhcl(), 0) << firstReport();
    ASSERT_EQ(build(50 / 3.6), 0) << firstReport();
    ASSERT_EQ(makeModels(), 0) << firstReport();

    SimCore.State = SCState_StartSim;
    int cycles = 0, probing = 0;
    bool held = true;
    for (; held && cycles < 30000; cycles++) {
        held = heldCycle();
        if (drivMan.StartPedal.Phase == StartPedal_Probe) probing++;
        ASSERT_FALSE(HasFailure());
    }
    ASSERT_FALSE(held) << "the ramp-up still held after " << cycles << " cycles";
    ASSERT_EQ(drivMan.StartPedal.Phase, StartPedal_Found);
    // The search is short when each probe ends as soon as its drive's tail is known: after the
    // swing that the pedal's step sets off in the drive line (it dies out within 40 cycles), three
    // samples of the tail five cycles apart give its first estimate, and two more that agree end
    // the probe: 40 + 5 x 5 cycles a probe. The drive is nearly linear in the pedal: after the
    // two first probes (no gas, half the pedal) three secant steps bring the pedal within the
    // tolerance.
    constexpr int Probes = 2 + 3, ProbeCycles = 40 + 5 * 5;
    EXPECT_LE(drivMan.StartPedal.nProbe, Probes) << "pedals tried";
    EXPECT_LE(probing, Probes * ProbeCycles) << "cycles of the search";
    RecordProperty("SearchCycles", probing);
    RecordProperty("StartCycles", cycles);

    // The pedal held on in the start state: the drive stands still at the road load.
    const double gas = DrivMan.Gas;
    EXPECT_GT(gas, 0.05);
    for (int i = 0; i < 3000; i++) {
        EXPECT_FALSE(heldCycle());
        ASSERT_FALSE(HasFailure());
    }
    EXPECT_EQ(DrivMan.Gas, gas);
    double drive, load;
    ASSERT_EQ(Car_RoadLoadBalance(&drive, &load), 0);
    EXPECT_NEAR(drive, load, 1e-3 * load + 0.1) << "pedal " << gas;
}

} // namespace
