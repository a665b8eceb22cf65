// The ego vehicle's FollowTraj steps in the maneuver layer: the definitions refused with their
// messages, a combined step whose longitudinal step shares the lateral step's trajectory, a
// lateral-only step, and the step log; with the driver model, the teleport a start would need
// refused, and the driver's lite tasks on the trajectory: its course points by the trajectory's
// arc length from the vehicle, its target speed from the time channel, the deviation published.
#include "tests/driver/maneuver/DrivMan_TestUtil.h"

#include "driver/maneuver/DrivMan_Internal.h"
#include "driver/maneuver/Driver.h"
#include "driver/maneuver/ManFollowTraj.h"
#include "driver/qordrv/qordriver_Internal.h"
#include "infofile/Info.h"
#include "tests/common/TestRoad_TestUtil.h"
#include "tests/common/TrafficObjects_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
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
         "E1: Ego vehicle: LatStep 0 in Man. 0 invalid shape ('Clothoid'), key "
         "'DrivMan.Man.0.LatStep.0.Shape', file '(memory block)'"},
        {"spline without its curvature key", "FollowTraj",
         "DrivMan.Man.0.LatStep.0.TimeChan = 1\nDrivMan.Man.0.LatStep.0.Shape = Spline\n"
         "DrivMan.Man.0.LatStep.0.Pos.Orientation.Type = Absolute\n",
         "E1: Ego vehicle: LatStep 0 in Man. 0 missing: a \"Spline\" trajectory needs to know "
         "whether its table has a curvature column (1) or not (0), key "
         "'DrivMan.Man.0.LatStep.0.CurvatureActive', file '(memory block)'"},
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

// A single maneuver that opens with a trajectory relative to a traffic object has it placed
// at the object when the maneuvers are read; with a start condition it waits for its start.
TEST_F(DrivManFollowTraj, TrajectoryAtATrafficObjectIsPlacedWhenRead)
{
    TrafficObjects trf;
    const double at[3] = {100, 50, 0};
    trf.Add("Car7", at, 0, 10);
    for (const bool withStartCond : {false, true}) {
        resetTestRun();
        oneManeuver("Manual", "FollowTraj");
        const std::string text = std::string("DrivMan.Man.0.LatStep.0.Shape = Polyline\n"
                                             "DrivMan.Man.0.LatStep.0.Pos.Type = RelativeGlobal\n"
                                             "DrivMan.Man.0.LatStep.0.Pos.Reference = Car7\n"
                                             "DrivMan.Man.0.LatStep.0.Data:\n\t0 0 0\n\t3 4 0\n") +
                                 (withStartCond ? "DrivMan.Man.0.StartCond = Time > 1\n" : "");
        tInfoError *errors = nullptr;
        InfoReadMem(&errors, TR, text.c_str(), (int)text.size());
        ASSERT_EQ(start(), 0) << problems();
        const tManFollowTraj *ft = man0().Lat[0].FollowTraj.Traj;
        ASSERT_NE(ft, nullptr);
        EXPECT_EQ(ft->FcnsReady, withStartCond ? 0 : 1);
        if (withStartCond) continue;
        // one straight segment of 5 m from the object (100, 50) to (103, 54)
        const tManFolTrjPol &p = ft->RingBuf->Slots[0];
        EXPECT_NEAR(p.sLen, 5, 1e-9);
        EXPECT_NEAR(p.StartPt[0], 100, 1e-9);
        EXPECT_NEAR(p.StartPt[1], 50, 1e-9);
        EXPECT_NEAR(p.EndPt[0], 103, 1e-9);
        EXPECT_NEAR(p.EndPt[1], 54, 1e-9);
    }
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

// With the driver model on a straight road along x: a combined step on a straight polyline
// along y = 2 from x = 50 to 150 at 10 m/s ("TimeAndVel", its times from the velocity).
class DrivManFollowTrajDriver : public DriverRigFixture {
  protected:
    tTestRoad road;

    void TearDown() override
    {
        DrivMan_Delete();
        DriverRigFixture::TearDown();
    }
    // The vehicle's point of interest at (x, y), 10 m/s along x; the run read and started with
    // the trajectory whose first row has the time t0; false when something failed.
    bool begin(double x, double y, const char *t0, const char *vEnd = "36")
    {
        const int link = road.straight(0, 0, 0, 0, 1000, {3.5, 3.5}, {3.5, 3.5});
        const int route = road.route(link, 1);
        if (road.finish() != 0) return false;
        Env.Road = road.road;
        Env.StartRouteLength = 1000;
        DrivMan.Route.ObjId = Env.StartRouteObjId = route;
        DrivMan.Start.Pos[0] = x, DrivMan.Start.Pos[1] = y;
        DrivMan.Start.sRoute = Env.StartPos_s = x;
        Env.StartPos_t = y + 1.75;
        Vehicle.PoI.t[0] = x, Vehicle.PoI.t[1] = y, Vehicle.PoI.t[2] = 0;
        Vehicle.PoI.v[0] = Vehicle.PoI.vx_1 = Vehicle.v = 10;
        Vehicle.Distance = 0;
        resetTestRun();
        const std::string text = std::string("DrivMan.nMan = 1\n"
                                             "DrivMan.Man.0.nLongSteps = 1\n"
                                             "DrivMan.Man.0.nLatSteps = 1\n"
                                             "DrivMan.Man.Start.OperatorActive = 0\n"
                                             "Vehicle.DriverTemplate.FName = TestRun\n"
                                             "DrivMan.Man.0.LongStep.0.Dyn = FollowTraj\n"
                                             "DrivMan.Man.0.LongStep.0.ChannelInput = TimeAndVel\n"
                                             "DrivMan.Man.0.LongStep.0.TimeRef = StepTime\n"
                                             "DrivMan.Man.0.LongStep.0.TeleportMode = Follow\n"
                                             "DrivMan.Man.0.LatStep.0.Dyn = FollowTraj\n"
                                             "DrivMan.Man.0.LatStep.0.TimeChan = 1\n"
                                             "DrivMan.Man.0.LatStep.0.Shape = Polyline\n"
                                             "DrivMan.Man.0.LatStep.0.Pos.Type = Global\n"
                                             "DrivMan.Man.0.LatStep.0.Data:\n"
                                             "\t50 2 0 ") +
                                 t0 + " 36\n\t100 2 0 -1 36\n\t150 2 0 -1 " + vEnd + "\n";
        tInfoError *errors = nullptr;
        InfoReadMem(&errors, TR, text.c_str(), (int)text.size());
        Lines.clear();
        if (start() != 0 || driver.Drv == nullptr) return false;
        qorDrv(driver.Drv)->Road->State = 3; // planned
        DrivManRig::begin();
        return true;
    }
    static tDMLatStep &lat() { return drivMan.Man[0].Lat[0]; }
    // Cycles with the vehicle moving at 10 m/s along x (the stand-in car has no steering).
    int run(int n)
    {
        int r = 0;
        for (int i = 0; i < n && r == 0; i++) {
            r = cycle();
            Vehicle.PoI.t[0] += 10 * Dt;
            Vehicle.Distance += 10 * Dt;
        }
        return r;
    }
};

// A start time of 0 with the vehicle 5 m beside the first row would place the vehicle on the
// trajectory: the ego vehicle cannot be teleported, the step fails with its message.
TEST_F(DrivManFollowTrajDriver, TeleportIsRefused)
{
    ASSERT_TRUE(begin(50, -3, "0")) << problems();
    run(3);
    EXPECT_GE(count("E2: Ego vehicle, Man. 0, lat. Step 0: Teleport not supported for FollowTraj."),
              1)
        << problems();
}

// Joined 2 m beside the first row: after the ramp-up the driver's course function gives the
// trajectory's points by arc length from where it took the trajectory up, and the longitudinal
// step the time channel's 10 m/s, with the deviation of the vehicle behind its target.
TEST_F(DrivManFollowTrajDriver, DriverFollowsTheTrajectoryThroughItsLiteTasks)
{
    ASSERT_TRUE(begin(48, 0, "-1")) << problems();
    ASSERT_EQ(run(2000), 0) << problems(); // 2 s: 20 m, on the trajectory
    tManFollowTraj *ft = lat().FollowTraj.Traj;
    ASSERT_NE(ft, nullptr);
    EXPECT_EQ(ft->OnTraj, 1);
    EXPECT_EQ(ft->IsOver, 0);
    const tQORDrvDr *d = driver.Drv;
    EXPECT_EQ(d->Drvlite_lat, 1);
    EXPECT_EQ(d->Drvlite_long, 1);
    EXPECT_NEAR(drivMan.vTrgt, 10, 1e-6);
    // the driver's requests: its own drive forward, no stop ahead (the trajectory ends at speed)
    EXPECT_EQ(driver.ReCon.DriveMode, 0u);
    EXPECT_EQ(driver.ReCon.StopDist, -1);
    EXPECT_EQ(DrivMan.StopTime, -1);
    EXPECT_EQ(driver.StandStillSteering, 0);
    // the vehicle's coordinate is its travelled distance since the start, as the lateral step
    // took it before the last move: 1999 moves of 1 cm
    EXPECT_NEAR(lat().FollowTraj.sVeh, 19.99, 1e-9);
    double lng = 0;
    Man_FollowTraj_GetLongDev(ft, &lng);
    EXPECT_EQ(drivMan.sDelta, lng);
    // 20 m ahead of the vehicle in the driver's coordinate: on the line y = 2, 20 m further
    // along the trajectory than the vehicle's own point
    double x0, y0, x1, y1, nx, ny;
    const double s0 = qorDrv(driver.Drv)->Lite.CourseOffset + 20;
    QORDrv_FcnGetPos(driver.Drv, s0, &x0, &y0, &nx, &ny);
    QORDrv_FcnGetPos(driver.Drv, s0 + 20, &x1, &y1, &nx, &ny);
    EXPECT_NEAR(y0, 2, 1e-9);
    EXPECT_NEAR(y1, 2, 1e-9);
    EXPECT_NEAR(x1 - x0, 20, 1e-9);
    EXPECT_NEAR(nx * ny, 0, 1e-9);
    // the step ends, and with it the run, when the vehicle has passed the trajectory's end:
    // the ramp-up of about 2.8 m and 100 m behind it
    EXPECT_EQ(run(20000), 1) << problems();
    EXPECT_EQ(ft->IsOver, 1);
    EXPECT_GT(Vehicle.Distance, 102.5);
    EXPECT_LT(Vehicle.Distance, 103.5);
}

// A trajectory that ends standing: once the target has switched to the stop profile, the
// driver is told the distance left to the end, the ramp-up (2.83 m) and 100 m less the
// vehicle's coordinate.
TEST_F(DrivManFollowTrajDriver, DriverIsToldTheDistanceToTheStop)
{
    ASSERT_TRUE(begin(48, 0, "-1", "0")) << problems();
    tManFollowTraj *ft = lat().FollowTraj.Traj;
    ASSERT_NE(ft, nullptr);
    ASSERT_NE(ft->Ego, nullptr);
    int n = 0;
    while (!ft->Ego->CtrlSwitched && n < 15000 && run(1) == 0) n++;
    ASSERT_EQ(ft->Ego->CtrlSwitched, 1) << problems();
    EXPECT_EQ(ft->Ego->StopAtEnd, 1);
    run(10);
    const double left = std::sqrt(8.0) + 100 - lat().FollowTraj.sVeh;
    EXPECT_NEAR(driver.ReCon.StopDist, left, 0.02);
    EXPECT_EQ(DrivMan.StopTime, -1);
}

} // namespace
