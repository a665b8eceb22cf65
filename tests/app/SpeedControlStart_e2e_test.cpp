// A test run that starts at the speed its speed control holds, run by the program: the example
// car MidSizeCar (also with the dual-clutch box, MidSizeCarDCT) and the example tractor
// Tractor2Axle with its semitrailer SemiTrailer2Axle (14 t of pallets) on the flat test area
// Data/Road/Straight and on a copy of it that climbs at a constant grade. The speed control
// starts from the pedal that drives the road load at the start speed, so that none loses speed
// in the first seconds nor leaves its start gear, and the drive torque at the wheels is
// the road load worked out by hand from the data sets: the tires' rolling resistance, the drag of
// car and semitrailer and the weight along the grade.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

namespace {

constexpr double Dt = 0.001;    // cycle time [s]
constexpr double G = 9.806;     // the vehicle's gravity [m/s^2]
constexpr double Rho = 1.205;   // the default air's density [kg/m^3]
constexpr double Hold = 4.0;    // the seconds held [s]

// A vehicle of the example project with what its road load takes from its data sets.
struct RoadLoadData {
    const char *testRunKeys; // Vehicle, Trailer and load, start gear, shift speeds
    double mass;             // car with its trailer [kg]
    double cdA;              // drag coefficient head-on times frontal area, summed over the units [m^2]
    bool rolls;              // its tires have a rolling resistance (MidSizeCar_MF61)
};
// MidSizeCar: 1500 kg; drag 0.29 on 2.2 m^2.
const RoadLoadData CarData = {"Vehicle = MidSizeCar\n", 1500, 0.29 * 2.2, true};
// MidSizeCarDCT: the same car with the dual-clutch box, which starts at speed on its start gear's
// shaft (it took the start for a shift to the pre-selected 5th gear and back before, 2.3 km/h
// lost at 80 km/h).
const RoadLoadData DctData = {"Vehicle = MidSizeCarDCT\n", 1500, 0.29 * 2.2, true};
// Tractor2Axle (frame 4440, cab 1300, front carriers with wheels 2 x 310, rear with twin wheels
// 2 x 570 kg) with SemiTrailer2Axle (box 4420, landing legs 250, the load 14000, carriers with
// twin wheels 4 x 520 kg); drag 0.55 on 9.1 m^2 and 0.20 on 9.0 m^2. The truck tire
// Truck_335_65R22_5_MF52 has no rolling resistance (QSY1 to QSY4 are 0).
const RoadLoadData SemiData = {"Vehicle = Tractor2Axle\nTrailer = SemiTrailer2Axle\n"
                      "TrailerLoad.0.mass = 14000\nTrailerLoad.0.pos = 6.80 0.0 2.05\n"
                      "TrailerLoad.0.I = 9707 206267 210000\n"
                      "Driver.DecShift.nEngine.Limits:\n\t900 1800\n",
                      4440 + 1300 + 2 * 310 + 2 * 570 + 4420 + 250 + 14000 + 4 * 520,
                      0.55 * 9.1 + 0.20 * 9.0, false};

// The rolling resistance moment of a MidSizeCar_MF61 tire at load fz and speed v (Magic Formula
// 6.1 at its nominal pressure, no camber, no longitudinal force term): R0 Fz0 (QSY1 + QSY3 |v/V0|
// + QSY4 (v/V0)^4) (Fz/Fz0)^QSY7 [Nm].
double carTireMy(double fz, double v)
{
    const double r0 = 0.3135, fz0 = 4000, v0 = 16.7, vr = v / v0;
    return r0 * fz0 * (0.00702 + 0.001515 * vr + 8.514e-5 * std::pow(vr, 4)) * std::pow(fz / fz0, 0.9008);
}

struct Case {
    const char *name;
    const RoadLoadData &vehicle;
    double kmh;   // start speed and target
    int gear;     // start gear
    double grade; // rise per metre along the road
};

// The road: Straight, or for a grade a copy "StraightGrade" whose only link rises at it from its
// start (elevation and slope profile).
bool writeRoad(const std::filesystem::path &project, double grade)
{
    if (grade == 0) return true;
    std::string s = slurpFile(project / "Data" / "Road" / "Straight");
    s.erase(std::remove(s.begin(), s.end(), '\r'), s.end()); // its lines end in CR LF
    const std::string link = "Link.0.RST = Countryroad\n", maxId = "MaxUsedObjId = 26";
    const size_t at = s.find(link), atMax = s.find(maxId);
    if (at == std::string::npos || atMax == std::string::npos) return false;
    s.replace(atMax, maxId.size(), "MaxUsedObjId = 32");
    const std::string g = std::to_string(grade), rise = std::to_string(20000 * grade);
    s.insert(at + link.size(), "Link.0.ElevationProfile.ID = 27\nLink.0.ElevationProfile.Params = 0 0\n"
                               "Link.0.ElevationProfile:\n\t28 -1 0 0 1 0 -999\n\t29 -1 20000 0 1 " +
                                   rise + " -999\nLink.0.SlopeProfile.ID = 30\n"
                                          "Link.0.SlopeProfile.Params = 0 0\nLink.0.SlopeProfile:\n\t31 -1 0 0 1 " +
                                   g + " -999\n\t32 -1 0 1 1 " + g + " -999\n");
    std::ofstream(project / "Data" / "Road" / "StraightGrade") << s;
    return true;
}

// The test run "SpeedControlStart": the vehicle started at its origin of the road (1000 m along
// its link), along its lane, at the speed its one maneuver's speed control holds with automatic
// shifting, the steering wheel straight; the quantities the test reads stored.
bool writeTestRun(const std::filesystem::path &project, const Case &c)
{
    const std::string v = std::to_string(c.kmh);
    std::ofstream f(project / "Data" / "TestRun" / "SpeedControlStart");
    f << "#INFOFILE1.1 - Do not remove this line!\nFileIdent = Vantorix-TestRun 14\n"
      << "TStop = " << Hold << "\n"
      << c.vehicle.testRunKeys << "Road.FName = " << (c.grade != 0 ? "StraightGrade" : "Straight") << "\n"
      << "Vehicle.StartPos.Type = Link\nVehicle.StartPos.ObjId = 0\nVehicle.StartPos = 1000 0\n"
      << "Vehicle.Routing.Type = Lane\n"
      << "DrivMan.Man.Start.Velocity = " << v << "\nDrivMan.Man.Start.GearNo = " << c.gear << "\n"
      << "DrivMan.nMan = 1\nDrivMan.Man.0.nLongSteps = 1\nDrivMan.Man.0.nLatSteps = 1\n"
      << "DrivMan.Man.0.LongStep.0.Dyn = VelControl " << v << " 0 1 0 1\n"
      << "DrivMan.Man.0.LatStep.0.SteerMode = Angle\nDrivMan.Man.0.LatStep.0.Dyn = Step 0 0 0 abs\n"
      << "DStore.Quantities.normal:\n";
    for (const char *q : {"Time", "Vhcl.v", "Vhcl.Fr1.z", "DM.Gas", "PT.Gearbox.0.GearNo", "Vhcl.FL.rotv",
                          "Vhcl.FL.Fz", "Vhcl.FR.Fz", "Vhcl.RL.Fz", "Vhcl.RR.Fz", "Vhcl.RL.Trq_Drive",
                          "Vhcl.RR.Trq_Drive"})
        f << "\t" << q << "\n";
    return bool(f);
}

class SpeedControlStart : public ::testing::TestWithParam<Case> {};

// Held at the start speed from the first cycle: within 0.02 m/s (0.07 km/h) for 4 s in the
// start gear (the tractor-semitrailer at 80 km/h lost 1.4 km/h from no gas before), and the
// drive torque at the driven rear wheels that of the road load by hand: the drag and the weight
// along the grade at the front wheels' rolling radius (free wheels, v over their spin), plus the
// tires' rolling resistance moments at their loads (the car's at its static axle loads of
// 4401.3 and 2953.2 N a wheel, cos(grade) of them on the grade), within 1 %, from 0.5 s on.
TEST_P(SpeedControlStart, HoldsTheStartSpeedOnTheRoadLoadByHand)
{
    const Case &c = GetParam();
    const ExampleRun r = runExampleEveryCycle("vtx-speedstart", "SpeedControlStart", [&c](const auto &project) {
        return writeRoad(project, c.grade) && writeTestRun(project, c);
    });
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.log;
    EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("WARNING"), std::string::npos) << r.log;
    const ErgResult &res = r.result;
    const auto &t = res["Time"], &v = res.stored("Vhcl.v"), &gas = res.stored("DM.Gas"),
               &gear = res.stored("PT.Gearbox.0.GearNo");
    ASSERT_GE(t.size(), size_t(Hold / Dt) - 1) << r.log;
    const double v0 = c.kmh / 3.6;
    ASSERT_NEAR(v[0], v0, 1e-6);
    EXPECT_GT(gas[0], 0.05) << "the speed control starts from a pedal, not from no gas";
    double worst = 0;
    for (size_t k = 0; k < t.size(); k++) {
        worst = std::max(worst, std::fabs(v[k] - v0));
        ASSERT_EQ(gear[k], c.gear) << "t " << t[k];
    }
    EXPECT_LT(worst, 0.02) << "m/s off the start speed";
    RecordProperty("SpeedOffMax", std::to_string(worst));

    // The grade as the car climbs it.
    const auto &z = res.stored("Vhcl.Fr1.z");
    const size_t k0 = res.at(0.5), k1 = t.size() - 1;
    double dist = 0;
    for (size_t k = k0 + 1; k <= k1; k++) dist += 0.5 * (v[k] + v[k - 1]) * Dt;
    EXPECT_NEAR((z[k1] - z[k0]) / dist, std::sin(std::atan(c.grade)), 0.02 * c.grade + 1e-4);

    const double theta = std::atan(c.grade);
    const RoadLoadData &veh = c.vehicle;
    double sum = 0, hand = 0;
    int n = 0;
    for (size_t k = k0; k <= k1; k++, n++) {
        sum += res.stored("Vhcl.RL.Trq_Drive")[k] + res.stored("Vhcl.RR.Trq_Drive")[k];
        const double rRoll = v[k] / res.stored("Vhcl.FL.rotv")[k];
        double my = 0;
        if (veh.rolls)
            my = 2 * (carTireMy(4401.3 * std::cos(theta), v[k]) + carTireMy(2953.2 * std::cos(theta), v[k]));
        hand += rRoll * (0.5 * Rho * veh.cdA * v[k] * v[k] + veh.mass * G * std::sin(theta)) + my;
    }
    sum /= n;
    hand /= n;
    EXPECT_NEAR(sum, hand, 0.01 * hand) << "Nm at the driven wheels";
    RecordProperty("DriveTorque", std::to_string(sum) + " Nm, by hand " + std::to_string(hand) + " Nm");
}

INSTANTIATE_TEST_SUITE_P(CarAndTruck, SpeedControlStart,
                         ::testing::Values(Case{"CarFlat100", CarData, 100, 5, 0}, Case{"CarGrade80", CarData, 80, 4, 0.03},
                                           Case{"DctFlat80", DctData, 80, 4, 0},
                                           Case{"SemiFlat80", SemiData, 80, 12, 0},
                                           Case{"SemiGrade80", SemiData, 80, 12, 0.02}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
