// The ego vehicle's FollowTraj steps in the maneuver layer: the definitions refused with their
// messages, a combined step whose longitudinal step shares the lateral step's trajectory, a
// lateral-only step, and the step log.
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/ManFollowTraj.h"
#include "infofile/Info.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DrivManFollowTraj : public DrivManFixture {
  protected:
    // One maneuver whose lateral step follows a global polyline of two rows (x, y, z and, with
    // a time channel, the time); the longitudinal step's Dyn is given.
    void define(const char *longDyn, const char *extra = "", bool timed = true)
    {
        oneManeuver(longDyn, "FollowTraj");
        const std::string text = std::string("DrivMan.Man.0.LatStep.0.Shape = Polyline\n"
                                             "DrivMan.Man.0.LatStep.0.Pos.Type = Global\n"
                                             "DrivMan.Man.0.LongStep.0.ChannelInput = Time\n"
                                             "DrivMan.Man.0.LongStep.0.TimeRef = StepTime\n"
                                             "DrivMan.Man.0.LatStep.0.Data:\n") +
                                 (timed ? "\t0 0 0 0\n\t10 0 0 1\n" : "\t0 0 0\n\t10 0 0\n") +
                                 extra;
        tInfoError *errors = nullptr;
        InfoReadMem(&errors, TR, text.c_str(), (int)text.size());
    }
    static tDMManeuver &man0() { return drivMan.Man[0]; }
};

TEST_F(DrivManFollowTraj, RefusedDefinitionsSayWhy)
{
    const struct {
        const char *what;
        const char *longDyn;
        const char *extra;
        const char *message;
    } cases[] = {
        {"time channel without combined steps", "Manual",
         "DrivMan.Man.0.CombinedSteps = 0\nDrivMan.Man.0.LatStep.0.TimeChan = 1\n",
         "E1: Ego vehicle, Man. 0, lat. Step 0: FollowTraj with TimeChannel not supported in the "
         "non-combined case"},
        {"time channel beside another longitudinal kind", "Manual",
         "DrivMan.Man.0.LatStep.0.TimeChan = 1\n",
         "E1: Ego vehicle, Man. 0, lat. Step 0: FollowTraj TimeChan is set but long step is not "
         "FollowTraj"},
        {"longitudinal step without combined steps", "FollowTraj",
         "DrivMan.Man.0.CombinedSteps = 0\n",
         "E2: Ego vehicle, Man. 0, long. Step 0: Follow trajectory with TimeChannel only "
         "supported for combined steps."},
        {"unknown shape", "FollowTraj",
         "DrivMan.Man.0.LatStep.0.TimeChan = 1\nDrivMan.Man.0.LatStep.0.Shape = Clothoid\n",
         "E1: Ego vehicle: LatStep 0 in Man. 0 invalid shape"},
    };
    for (const auto &c : cases) {
        resetTestRun();
        define(c.longDyn, c.extra);
        Lines.clear();
        EXPECT_LT(start(), 0) << c.what;
        EXPECT_EQ(count(c.message), 1) << c.what << "\n" << problems();
        // the step's own message is the only one: no "Unknown LatDyn" beside it
        EXPECT_FALSE(has("E1: Man 0, Step 0: Unknown")) << c.what << "\n" << problems();
    }
}

// With "TimeChan" both steps follow one trajectory, which the lateral step owns; both kinds
// hand their side to the driver model.
TEST_F(DrivManFollowTraj, CombinedStepSharesTheTrajectory)
{
    define("FollowTraj", "DrivMan.Man.0.LatStep.0.TimeChan = 1\n");
    ASSERT_EQ(start(), 0) << problems();
    const tDMLatStep &lat = man0().Lat[0];
    const tDMLongStep &lng = man0().Long[0];
    EXPECT_EQ(lat.Kind, DMLat_FollowTrajTime);
    EXPECT_EQ(lng.Kind, DMLong_FollowTraj);
    ASSERT_NE(lat.FollowTraj.Traj, nullptr);
    EXPECT_EQ(lng.FollowTraj.Traj, lat.FollowTraj.Traj);
    EXPECT_EQ(lat.FollowTraj.Traj->IsLatOnly, 0);
    EXPECT_EQ(lat.FollowTraj.Traj->IsEgo, 1);
    EXPECT_NE(lat.FollowTraj.Traj->Ego, nullptr);
    EXPECT_TRUE(DM_Lat_NeedsDriver(lat.Kind));
    EXPECT_TRUE(DM_Long_NeedsDriver(lng.Kind));
    Lines.clear();
    DM_Lat_Log(&lat);
    DM_Long_Log(&lng);
    EXPECT_EQ(count("I: .    Dyn: Follow trajectory Lat and Long, Shape: Polyline"), 2)
        << problems();
    // each kind's line is a line of its own: the next step's line does not run on behind it
    EXPECT_EQ(count("I: .  Long StepNo 0: Time=-1 Dist=-1 ExtInp=0"), 1) << problems();
}

// Without it the lateral step follows the trajectory alone and makes no time channel.
TEST_F(DrivManFollowTraj, LateralOnlyStepHasNoTimeChannel)
{
    define("Manual", "", false);
    ASSERT_EQ(start(), 0) << problems();
    const tDMLatStep &lat = man0().Lat[0];
    EXPECT_EQ(lat.Kind, DMLat_FollowTraj);
    ASSERT_NE(lat.FollowTraj.Traj, nullptr);
    EXPECT_EQ(lat.FollowTraj.Traj->IsLatOnly, 1);
    EXPECT_EQ(lat.FollowTraj.Traj->Ego, nullptr);
    EXPECT_EQ(man0().Long[0].FollowTraj.Traj, nullptr);
    Lines.clear();
    DM_Lat_Log(&lat);
    EXPECT_EQ(count("I: .    Dyn: Follow trajectory Lat, Shape: Polyline"), 1) << problems();
}

} // namespace
