// Overtaking on the oncoming lane end to end: the test writes a road of its own into the copy of
// the example project (a straight of 2 km with one lane each way) and a test run on it in which
// an autonomous car (lane changes on the oncoming lane switched on, Lat.HDMbased.Mode 0 1)
// comes up behind a slower maneuver car, and the program runs it with every cycle stored. On the
// free road the overtaking runs its phases (desire, environment and safety valid three times,
// passing) and the car returns to its lane ahead of the slower one; a platoon without gaps, a
// speed limit below 95 % of the overtaken speed, a stop marker or a curve within the lane-change
// distance, or a second oncoming lane each keep it behind.
#include "tests/app/Erg_TestUtil.h"
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr double OwnLane = -1.75, OncomingLane = 1.75; // lane centres from the reference line [m]
constexpr double SlowStart = 300, FastStart = 200;     // on the right lane's path [m]
constexpr double CarLength = 4.5;                      // the template Car [m]

// What a variant of the road and the traffic has ahead of the two cars.
struct Variant {
    const char *Name;
    double CurveAt = 0;        // start of a left curve (radius 300 m) along the link, 0 none [m]
    double StopAt = 0;         // a timed stop marker on the own lane, 0 none [m]
    double LimitAt = 0;        // a speed limit of 40 km/h from there, 0 none [m]
    bool SecondOncoming = false; // two lanes against the driving direction
    bool Platoon = false;      // three more slow cars close behind each other ahead of the first
    double TStop = 40;         // [s]
};

// The road: link 0 of 2 km along x, right lane (path 24) in the driving direction, left lane
// (path 16) against it, 3.5 m each, kerbs of 1 m; the variant's curve, second left lane and
// markers.
std::string roadText(const Variant &v)
{
    std::ostringstream r;
    r << "#INFOFILE1.1 (UTF-8) - Do not remove this line!\n"
         "FileIdent = QORRoad 14.0\n"
         "FileCreator = Vantorix tests\n"
         "LibVersion = 14.0\n"
         "Country = DEU\n"
         "nLinks = 1\n"
         "nJunctions = 0\n"
         "nObjects = 50\n"
         "nRoutes = 0\n"
         "RoadNetworkLength = 0\n"
         "BBox = 1000000000 -1000000000 1000000000 -1000000000 0 0\n"
         "RST.Unit = ms\n"
         "RST = 13.8888888888889 27.7777777777778 -1 8.33333333333333 19.4444444444444 13.8888888888889 -1 -1\n"
         "PathMode = -1\n"
         "Link.0.ID = 0\n"
         "Link.0.Node0 = 0 0 0 0\n"
         "Link.0.Node1 = 2000 0 0 0\n"
         "Link.0.RST = Countryroad\n"
         "Link.0.RL.ID = 1\n";
    if (v.CurveAt > 0) {
        const double arc = 300 * 20 * M_PI / 180;
        r << "Link.0.Seg.0.ID = 5\nLink.0.Seg.0.Type = Straight\nLink.0.Seg.0.Param = " << v.CurveAt
          << " 0 0 0 0 0 0 0\nLink.0.Seg.0.Curve.ID = 6\n"
          << "Link.0.Seg.1.ID = 27\nLink.0.Seg.1.Type = TurnLeft\nLink.0.Seg.1.Param = 300 20 0 0 0 0 0 0\n"
          << "Link.0.Seg.1.Curve.ID = 28\n"
          << "Link.0.Seg.2.ID = 29\nLink.0.Seg.2.Type = Straight\nLink.0.Seg.2.Param = " << 2000 - v.CurveAt - arc
          << " 0 0 0 0 0 0 0\nLink.0.Seg.2.Curve.ID = 30\n";
    } else {
        r << "Link.0.Seg.0.ID = 5\nLink.0.Seg.0.Type = Straight\nLink.0.Seg.0.Param = 2000 0 0 0 0 0 0 0\n"
             "Link.0.Seg.0.Curve.ID = 6\n";
    }
    r << "Link.0.LaneSection.0.ID = 8\n"
         "Link.0.LaneSection.0.Start = 0\n"
         "Link.0.LaneSection.0.LaneL.0.ID = 9\n"
         "Link.0.LaneSection.0.LaneL.0 = 1 3.5 3.5 0 0 0 0\n"
         "Link.0.LaneSection.0.LaneL.0.ARP = 10 11 12 13 14 15\n";
    if (v.SecondOncoming)
        r << "Link.0.LaneSection.0.LaneL.1.ID = 31\n"
             "Link.0.LaneSection.0.LaneL.1 = 1 3.5 3.5 0 0 0 0\n"
             "Link.0.LaneSection.0.LaneL.1.ARP = 32 33 34 35 36 37\n"
             "Link.0.LaneSection.0.LaneL.2.ID = 25\n"
             "Link.0.LaneSection.0.LaneL.2 = 0 1 1 5 0 0 0\n";
    else
        r << "Link.0.LaneSection.0.LaneL.1.ID = 25\n"
             "Link.0.LaneSection.0.LaneL.1 = 0 1 1 5 0 0 0\n";
    r << "Link.0.LaneSection.0.LaneR.0.ID = 17\n"
         "Link.0.LaneSection.0.LaneR.0 = 1 3.5 3.5 0 0 0 0\n"
         "Link.0.LaneSection.0.LaneR.0.ARP = 18 19 20 21 22 23\n"
         "Link.0.LaneSection.0.LaneR.1.ID = 26\n"
         "Link.0.LaneSection.0.LaneR.1 = 0 1 1 5 0 0 0\n"
         "LanePath.0 = 16 9 2 10 0.1 0.1 -1 -1\n"
         "LanePath.1 = 24 17 2 10 0.1 0.1 -1 -1\n";
    if (v.SecondOncoming) r << "LanePath.2 = 38 31 2 10 0.1 0.1 -1 -1\n";
    int m = 0;
    if (v.StopAt > 0)
        r << "RL.1.Marker." << m << ".ID = " << 40 + m << " 1\nRL.1.Marker." << m
          << ".Type = DrvStop\nRL.1.Marker." << m << ".Param = " << v.StopAt << " 0 1 -1 0 3\n",
            m++;
    if (v.LimitAt > 0)
        r << "RL.1.Marker." << m << ".ID = " << 40 + m << " 1\nRL.1.Marker." << m
          << ".Type = DrvSpeed\nRL.1.Marker." << m << ".Param = " << v.LimitAt << " 0 1 40 kmh\n",
            m++;
    r << "MaxUsedObjId = 50\n";
    return r.str();
}

// The keys of the object of prefix p from s on the right lane's path at kmh: one maneuver
// whose long step longDyn lasts 1000 s (its lateral steps follow).
void pathManeuver(std::ostream &t, const std::string &p, double s, double kmh, const char *longDyn)
{
    t << p << "StartPos.Type = Path\n"
      << p << "StartPos.ObjId = 24\n"
      << p << "StartPos = " << s << " 0\n"
      << p << "Routing.Type = Path\n"
      << p << "Routing.ObjId = 24\n"
      << p << "UpdRate = 1000\n"
      << p << "Man.Start.Velocity = " << kmh << "\n"
      << p << "nMan = 1\n"
      << p << "Man.0.ConsiderDomain = all\n"
      << p << "Man.0.Transition.Interrupt = end\n"
      << p << "Man.0.Transition.EndCond = end\n"
      << p << "Man.0.Transition.SimultanStart = end\n"
      << p << "Man.0.CombinedSteps = 0\n"
      << p << "Man.0.MaxExec = 1\n"
      << p << "Man.0.nLongSteps = 1\n"
      << p << "Man.0.LongStep.0.Limit = t 1000\n"
      << p << "Man.0.LongStep.0.Dyn = " << longDyn << "\n";
}

// One maneuver car of the template Car at speed kmh on the right lane's path from s.
std::string slowCar(int n, const char *name, double s, double kmh)
{
    std::ostringstream t;
    const std::string p = "Traffic." + std::to_string(n) + ".";
    t << p << "Name = " << name << "\n"
      << p << "Template.FName = Car\n";
    pathManeuver(t, p, s, kmh, "a 0");
    t << p << "Man.0.nLatSteps = 0\n";
    return t.str();
}

// The test run: the example car standing at the link's start, Slow at 54 km/h 100 m ahead of
// Fast, which starts at 54 km/h under the autonomous driver, desired 90 km/h.
std::string testRunText(const Variant &v)
{
    std::ostringstream t;
    t << "#INFOFILE1.1 - Do not remove this line!\n"
         "FileIdent = Vantorix-TestRun 14\n"
         "FileCreator = Vantorix tests\n"
      << "TStop = " << v.TStop << "\n"
      << "Vehicle = MidSizeCar\n"
         "Road.FName = Overtake\n"
         "Road.Country = DEU\n"
         "Vehicle.StartPos.Type = Link\n"
         "Vehicle.StartPos.ObjId = 0\n"
         "Vehicle.StartPos = 10 -1.75\n"
         "Vehicle.Routing.Type = Lane\n"
         "DrivMan.Man.Start.Velocity = 0\n"
         "DrivMan.Man.Start.GearNo = 0\n"
         "Vehicle.DriverTemplate.FName = TestRun\n"
         "DrivMan.nMan = 1\n"
         "DrivMan.Man.0.CombinedSteps = 0\n"
         "DrivMan.Man.0.nLongSteps = 1\n"
         "DrivMan.Man.0.nLatSteps = 1\n"
         "DrivMan.Man.0.LongStep.0.Dyn = VelControl 0 0 1 0 1\n"
         "DrivMan.Man.0.LatStep.0.Dyn = Driver\n"
         "Traffic.SpeedUnit = kmh\n"
         "Traffic.GenDriverBehavior.FName = Standard\n";
    int n = 0;
    std::string cars = slowCar(n++, "Slow", SlowStart, 54);
    if (v.Platoon)
        for (int k = 1; k <= 3; k++)
            cars += slowCar(n++, ("Slow" + std::to_string(k)).c_str(), SlowStart + 20 * k, 54);
    const std::string p = "Traffic." + std::to_string(n) + ".";
    t << "Traffic.N = " << n + 1 << "\n" << cars;
    t << p << "Name = Fast\n"
      << p << "Template.FName = Car\n"
      << p << "AutoDriver.FName = HDM\n"
      << p << "AutoDrv.UpdRate = 0\n"
      << p << "AutoDriver.Long.HDM.ActivateHDM = 0\n"
      << p << "AutoDriver.Lat.HDMbased.Mode = 0 1\n"
      << p << "Template.LVD.AxMax = 4\n"
      << p << "Template.LVD.vMax = 200\n"
      << p << "Template.LVD.Pmax = 120\n"
      << p << "Template.LVD.tBuildUp = 0.8\n";
    pathManeuver(t, p, FastStart, 54, "auto 90");
    t << p << "Man.0.nLatSteps = 1\n"
      << p << "Man.0.LatStep.0.Limit = t 1000\n"
      << p << "Man.0.LatStep.0.Dyn = auto\n";
    const char *hdm = "Traffic.Fast.AutoDrv.Lat.HDMbased.";
    t << "DStore.Quantities.normal:\n"
         "\tTime\n\tTraffic.Slow.Distance\n\tTraffic.Fast.Distance\n\tTraffic.Fast.t2Ref\n"
         "\tTraffic.Slow.t2Ref\n\tTraffic.Fast.LongVel\n"
      << "\t" << hdm << "Desire\n\t" << hdm << "EnvironmentValid\n\t" << hdm << "SafetyCrit\n\t" << hdm
      << "CurrentlyPassing\n";
    return t.str();
}

bool writeFile(const fs::path &p, const std::string &text)
{
    std::ofstream f(p);
    f << text;
    return static_cast<bool>(f);
}

// The copy of the project gets the road, the test run and the lane-change model's quantities.
ExampleRun runVariant(const Variant &v)
{
    return runExampleEveryCycle("vtx-overtake", "Overtake", [&v](const fs::path &project) {
        const fs::path sim = project / "Data" / "Config" / "SimParameters";
        std::string params = slurpFile(sim);
        params = std::regex_replace(params, std::regex("DataDict.AddQuants = "),
                                    "DataDict.AddQuants = Traffic-AutoDrv-LaneChange-HDMbased ");
        return writeFile(project / "Data" / "Road" / "Overtake", roadText(v)) &&
               writeFile(project / "Data" / "TestRun" / "Overtake", testRunText(v)) && writeFile(sim, params);
    });
}

// The columns of a run and what the test reads of them.
struct OvertakeRun {
    ExampleRun R;
    const std::vector<double> &col(const std::string &n) const { return R.result[n]; }
    const std::vector<double> &time() const { return col("Time"); }
    // Fast ahead of Slow [m]: positive once Fast's rear is past Slow's front.
    double lead(size_t i) const
    {
        return col("Traffic.Fast.Distance")[i] - col("Traffic.Slow.Distance")[i] - (SlowStart - FastStart) -
               CarLength;
    }
    double hdm(const char *q, size_t i) const { return col(std::string("Traffic.Fast.AutoDrv.Lat.HDMbased.") + q)[i]; }
};

void expectRan(const OvertakeRun &r)
{
    ASSERT_TRUE(WIFEXITED(r.R.status) && WEXITSTATUS(r.R.status) == 0) << r.R.log;
    ASSERT_GT(r.time().size(), 1000u) << r.R.log;
    EXPECT_EQ(r.R.log.find("ERROR"), std::string::npos) << r.R.log;
}

} // namespace

TEST(TrafficLaneChangeOncoming, OvertakesOnTheFreeOncomingLaneThroughItsPhasesAndReturns)
{
    Variant v{"free"};
    const OvertakeRun r{runVariant(v)};
    expectRan(r);
    if (HasFatalFailure()) return;
    const auto &t = r.time(), &tFast = r.col("Traffic.Fast.t2Ref"), &tSlow = r.col("Traffic.Slow.t2Ref");
    size_t left = t.size(), back = t.size();
    int maxDesire = 0, envAtLeft = -1, safeAtLeft = -1;
    bool passing = false;
    for (size_t i = 0; i < t.size(); i++) {
        EXPECT_NEAR(tSlow[i], OwnLane, 0.3) << "t = " << t[i];
        const bool own = std::fabs(tFast[i] - OwnLane) < 0.3;
        if (left == t.size()) {
            maxDesire = std::max(maxDesire, static_cast<int>(r.hdm("Desire", i)));
            if (!own) {
                left = i;
                envAtLeft = static_cast<int>(r.hdm("EnvironmentValid", i));
                safeAtLeft = static_cast<int>(r.hdm("SafetyCrit", i));
            }
        } else if (back == t.size() && own) {
            back = i;
        }
        if (left < t.size() && back == t.size() && r.hdm("CurrentlyPassing", i) != 0) passing = true;
        // never side by side on one lane
        if (std::fabs(r.lead(i) + CarLength / 2) < CarLength + 0.5) {
            EXPECT_FALSE(own) << "t = " << t[i];
        }
    }
    ASSERT_LT(left, t.size()) << "it pulled out onto the oncoming lane";
    ASSERT_LT(back, t.size()) << "it came back to its lane";
    EXPECT_EQ(maxDesire, 2);
    EXPECT_EQ(envAtLeft, 3) << "the environment was valid three evaluations in a row";
    EXPECT_EQ(safeAtLeft, 3);
    EXPECT_TRUE(passing);
    EXPECT_LT(r.lead(left), -CarLength) << "it pulled out behind the slower car";
    EXPECT_GT(r.lead(back), 0) << "it came back ahead of it";
    bool onOncoming = false;
    for (size_t i = left; i < back; i++) onOncoming |= std::fabs(tFast[i] - OncomingLane) < 0.3;
    EXPECT_TRUE(onOncoming) << "it drove on the oncoming lane's centre";
    EXPECT_EQ(r.hdm("CurrentlyPassing", t.size() - 1), 0);
    EXPECT_NEAR(tFast.back(), OwnLane, 0.3);
    EXPECT_GT(r.lead(t.size() - 1), r.lead(back)) << "and drew away";
}

// Each of these keeps the car behind the slower one, though it wants to pass (Desire 2): the run
// ends before the car reaches what stands in the way.
TEST(TrafficLaneChangeOncoming, WhatKeepsTheCarBehind)
{
    const Variant cases[] = {
        {"platoon without gaps", 0, 0, 0, false, true, 14},
        {"speed limit below 95 %", 0, 0, 600, false, false, 14},
        {"stop marker", 0, 500, 0, false, false, 14},
        {"curve", 500, 0, 0, false, false, 14},
        {"second oncoming lane", 0, 0, 0, true, false, 14},
    };
    for (const Variant &v : cases) {
        const OvertakeRun r{runVariant(v)};
        expectRan(r);
        if (HasFatalFailure()) return;
        const auto &tFast = r.col("Traffic.Fast.t2Ref");
        int maxDesire = 0;
        for (size_t i = 0; i < tFast.size(); i++) {
            maxDesire = std::max(maxDesire, static_cast<int>(r.hdm("Desire", i)));
            ASSERT_NEAR(tFast[i], OwnLane, 0.3) << v.Name << ": t = " << r.time()[i];
            ASSERT_LT(r.hdm("SafetyCrit", i), 3) << v.Name << ": t = " << r.time()[i];
        }
        EXPECT_EQ(maxDesire, 2) << v.Name << ": it wanted to pass";
        EXPECT_LT(r.lead(tFast.size() - 1), -CarLength) << v.Name;
    }
}
