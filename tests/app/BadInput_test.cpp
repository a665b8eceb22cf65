// The program vantorix run in copies of the example project whose test run, vehicle, tire or
// road file was damaged, one table per area: the maneuver definition (values that are no
// numbers, counts beyond the int range, a gear beyond the box; the counts of maneuvers and steps
// beyond those defined or below 0), the includes of a parameter file
// (of the file itself, a cycle through another file, a missing file), the test-manager commands,
// the vehicle's physical values (body masses and inertias, the outer skin, a spring, the start
// position and velocity, the tire's coefficients and use mode), the power train (the links of a
// modular topology, the hybrid controls' and the transmission's keys, the engine's maps) and
// the road files (entries that collide or name what is not there, numbers no road can hold,
// files cut, binary or with lines that are no keys). Each damage ends the start with exit 1 and
// names its file and key, entry or line (a value the step may limit warns and runs); each edge
// value the steps allow runs to its end with the results they give. Steps on the route name the
// route they miss.
#include "tests/app/BadInput_TestUtil.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char *const SAB = "TestRun/SteerAndBrake";
const char *const Man = "TestRun/Maneuvers";

TEST_F(BadInputTest, ManeuverValuesEndTheStartByKeyAndAllowedEdgesRun)
{
    const std::string steer0 = "DrivMan.Man.0.LatStep.0.TimeLimit = 3";
    const std::vector<tCase> cases = {
        {"time limit NaN", "SteerAndBrake",
         {{SAB, steer0, "DrivMan.Man.0.LatStep.0.TimeLimit = nan"}}, 1,
         {"Value 'nan' is no number, key 'DrivMan.Man.0.LatStep.0.TimeLimit', file '@'"}},
        {"negative time limit", "SteerAndBrake",
         {{SAB, steer0, "DrivMan.Man.0.LatStep.0.TimeLimit = -1"}}, 1,
         {"Value '-1' is below 0, key 'DrivMan.Man.0.LatStep.0.TimeLimit', file '@'"}},
        {"maneuver count beyond int", "SteerAndBrake",
         {{SAB, "DrivMan.nMan = 1", "DrivMan.nMan = 4294967297"}}, 1,
         {"Value '4294967297' is out of range (-2147483648 .. 2147483647), key 'DrivMan.nMan', "
          "file '@'"}},
        {"pedal ramp NaN", "SteerAndBrake",
         {{SAB, "Brake = 0.4 5 0.25 abs", "Brake = 0.4 nan 0.25 abs"}}, 1,
         {"Ego vehicle, Man 0, long. Step 0: '0.4 nan 0.25 abs' holds a number that is not finite "
          "('nan'), key 'DrivMan.Man.0.LongStep.0.Brake', file '@'"}},
        {"VelControl NaN", "Maneuvers",
         {{Man, "VelControl 80 0 1 0 1", "VelControl nan 0 1 0 1"}}, 1,
         {"Ego vehicle, Man 0, long. Step 0: 'VelControl nan 0 1 0 1' holds a number that is not "
          "finite ('nan'), key 'DrivMan.Man.0.LongStep.0.Dyn', file '@'"}},
        {"Sinus frequency NaN", "Maneuvers",
         {{Man, "Sinus 30 freq 0.5", "Sinus 30 freq nan"}}, 1,
         {"Man 1, Step 0: Frequency has to be >= 0.0 (Sine)"}},
        // Steps on a route where the test run has none, or not that one.
        {"SteerControl without a route", "SteerAndBrake",
         {{SAB, "LatStep.0.Dyn = Step 15 1 0.5 abs", "LatStep.0.Dyn = SteerControl 0 1"}}, 1,
         {"Ego vehicle, Man 0, lat. Step 0: Follow Course works only on route."}},
        {"RoutingChange to a route that is not there", "RoadRing",
         {{"TestRun/RoadRing", "LatStep.0.Dyn = Step 0 0 0 abs",
           "LatStep.0.Dyn = RoutingChange\nDrivMan.Man.0.LatStep.0.Routing.Type = Route\n"
           "DrivMan.Man.0.LatStep.0.Routing.ObjId = 99999"}},
         1, {"Ego vehicle, Man 0, lat. Step 0: Invalid Route ObjId 99999"}},
        // a steering mode outside its set ran as angles without a word
        {"steer mode outside its set", "SteerAndBrake",
         {{SAB, "LatStep.1.SteerMode = Angle", "LatStep.1.SteerMode = angle"}}, 1,
         {"Value 'angle' is none of 'Angle', 'Torque', 'ByModel', key "
          "'DrivMan.Man.0.LatStep.1.SteerMode', file '@'"}},
        // The step may limit a gear: it warns and the run goes on.
        {"gear beyond the box", "Maneuvers",
         {{Man, "LongStep.0.Gear = 1 0.5 1 abs", "LongStep.0.Gear = 99 0.5 1 abs"}}, 0,
         {"Ego vehicle, Man 3, long. Step 0: Manual Gear 99 beyond the gear box (-1 .. 6), "
          "limited to 6, key 'DrivMan.Man.3.LongStep.0.Gear', file '@'"}},
        {"time limit 0", "SteerAndBrake",
         {{SAB, steer0, "DrivMan.Man.0.LatStep.0.TimeLimit = 0"}}, 0, {}},
        {"Sinus of frequency 0", "SteerAndBrake",
         {{SAB, "LatStep.0.Dyn = Step 15 1 0.5 abs", "LatStep.0.Dyn = Sinus 15 freq 0 1 1 abs 1"}},
         0, {}},
        {"as it is", "SteerAndBrake", {}, 0, {}},
    };
    // Each edged run with the steering its steps give: the lateral step that ends in its first
    // cycle never steers, a sine of frequency 0 stays at its base (0), the test run as it is
    // steers 15 deg.
    const std::map<std::string, double> maxSteer = {
        {"time limit 0", 0}, {"Sinus of frequency 0", 0}, {"as it is", 15 * 0.017453292}};
    const std::vector<std::string> options = {"-dstore", "-kv", "DStore.Format", "ascii",
                                              "-tstop", "4"};
    runCases({cases.begin(), cases.begin() + 10}, {"-tstop", "0.5"});
    for (const tCase &c : std::vector<tCase>(cases.begin() + 10, cases.end())) {
        runCases({c}, options);
        SCOPED_TRACE(c.what);
        const std::vector<double> steer = column("VC.Steer.Ang");
        ASSERT_GT(steer.size(), 300u);
        double most = 0;
        for (double a : steer) {
            ASSERT_TRUE(std::isfinite(a));
            most = std::max(most, std::fabs(a));
        }
        EXPECT_NEAR(most, maxSteer.at(c.what), 1e-6);
    }
}

// The ego's counts of maneuvers and steps, read against the entries the test run holds: 2^31 - 1
// steps were allocated, failed, and the clean-up walked them (a crash); five steps where one is
// defined ran to the end on key-less steps without a word; a count below 0 or one that is no
// whole number. Each ends the start within a minute naming value, key, file and the first entry
// missing; the example whose count promised one step more than it defines starts as it is.
TEST_F(BadInputTest, EgoCountsEndTheStartByKeyNamingTheFirstEntryMissing)
{
    const std::string nMan = "DrivMan.nMan = 1", nLong = "DrivMan.Man.0.nLongSteps = 1",
                      nLat = "DrivMan.Man.0.nLatSteps = 2";
    const auto beyond = [](const std::string &v, const char *what, const std::string &entry,
                           const std::string &key) {
        return "Value '" + v + "' counts more " + what +
               " than the test run defines: no key begins with '" + entry + "', key '" + key +
               "', file '@'";
    };
    const std::string L = "DrivMan.Man.0.nLongSteps", T = "DrivMan.Man.0.nLatSteps";
    const std::vector<tCase> cases = {
        {"longitudinal steps 2^31 - 1", "SteerAndBrake", {{SAB, nLong, L + " = 2147483647"}}, 1,
         {beyond("2147483647", "longitudinal steps", "DrivMan.Man.0.LongStep.1.", L)}},
        {"longitudinal steps beyond the one defined", "SteerAndBrake", {{SAB, nLong, L + " = 5"}},
         1, {beyond("5", "longitudinal steps", "DrivMan.Man.0.LongStep.1.", L)}},
        {"lateral steps 2^31 - 1", "SteerAndBrake", {{SAB, nLat, T + " = 2147483647"}}, 1,
         {beyond("2147483647", "lateral steps", "DrivMan.Man.0.LatStep.2.", T)}},
        {"maneuvers 2^31 - 1", "SteerAndBrake", {{SAB, nMan, "DrivMan.nMan = 2147483647"}}, 1,
         {beyond("2147483647", "maneuvers", "DrivMan.Man.1.", "DrivMan.nMan")}},
        {"lateral steps below 0", "SteerAndBrake", {{SAB, nLat, T + " = -1"}}, 1,
         {"Ego Vehicle, Maneuver 0: Negativ number of steps not allowed (-1), key '" + T +
          "', file '@'"}},
        {"longitudinal steps no whole number", "SteerAndBrake", {{SAB, nLong, L + " = 1.5"}}, 1,
         {"Value '1.5' is no whole number, key '" + L + "', file '@'"}},
        {"as it is", "SineWithDwell", {}, 0, {}},
    };
    runRows(cases, "0.5");
}

TEST_F(BadInputTest, FailingIncludesEndTheStartWithLineAndReason)
{
    edited({});
    const int end = lineCount(SAB) + 1; // the line of an include appended to the test run
    const std::string at = "Syntax error, file '@': line " + std::to_string(end) + ": ";
    const std::string b = path("TestRun/B");
    const std::vector<tCase> cases = {
        {"itself", "SteerAndBrake", {{SAB, "", "!include \"SteerAndBrake\"\n"}}, 1,
         {at + "Recursive include of '@': the file includes itself"}},
        {"cycle", "SteerAndBrake",
         {{SAB, "", "!include \"B\"\n"}, {"TestRun/B", "", "X = 1\n!include \"SteerAndBrake\"\n"}},
         1,
         {at.substr(0, at.find("line")) + "line 2: Recursive include: include cycle: @ -> " + b +
          " -> @ (File " + b + ")"}},
        {"missing", "SteerAndBrake", {{SAB, "", "!include \"NoSuchFile\"\n"}}, 1,
         {at + "included file 'NoSuchFile' not found"}},
        {"an include that reads", "SteerAndBrake",
         {{SAB, "", "!include \"B\"\n"}, {"TestRun/B", "", "X = 1\n"}}, 0, {}},
    };
    runCases(cases, {"-tstop", "0.5"});
}

TEST_F(BadInputTest, TestManagerCommandsThatDoNotCompileNameTheirLine)
{
    const std::vector<tCase> cases = {
        {"one command", "SteerAndBrake",
         {{SAB, "", "TestMgr.Cmds.N = 1\nTestMgr.Cmds.0 = DM.Gas = = 1\n"}}, 1,
         {"TestManagerCmds:  line 1: syntax error\n\tDM.Gas = = (<<)  1"}},
        {"the second of two", "SteerAndBrake",
         {{SAB, "", "TestMgr.Cmds:\n\tDM.Gas = 0\n\tDM.Brake = (0\n"}}, 1,
         {"TestManagerCmds:  line 2: syntax error\n\tDM.Brake = (0 (<<) "}},
        {"a count below 0", "SteerAndBrake", {{SAB, "", "TestMgr.Cmds.N = -1\n"}}, 1,
         {"Value '-1' is out of range (0 .. 2147483647), key 'TestMgr.Cmds.N', file '@'"}},
        {"commands that compile", "SteerAndBrake",
         {{SAB, "", "TestMgr.Cmds:\n\tDM.Gas = 0\n"}}, 0, {}},
    };
    runCases(cases, {"-tstop", "0.5"});
}

// The distance the example car covers in the 0.5 s of a run, as the log's end line gives it
// (-1 without): it starts at 80 km/h on a flat road and hardly slows by its drag in that time.
double distanceRun(const std::string &log, const char *testRun)
{
    const std::string end = std::string("SIM_END\t\t") + testRun + "\t0.5s\t";
    const size_t at = log.find(end);
    return at == std::string::npos ? -1 : std::strtod(log.c_str() + at + end.size(), nullptr);
}

TEST_F(BadInputTest, RoadFileDamagesEndTheStartByEntryAndKeyAndAllowedEdgesRun)
{
    const char *const St = "Road/Straight", *const Ring = "Road/Ring";
    const std::string st = "Road file 'Data/Road/Straight': ", ring = "Road file 'Data/Road/Ring': ";
    edited({});
    const std::string straight = slurpFile(path(St)), ringText = slurpFile(path(Ring));
    // The line of a line put after "PathMode = -1" of the straight road (its lines end in CR LF).
    const size_t after = straight.find("PathMode = -1\r\n");
    ASSERT_NE(after, std::string::npos);
    const int garbageLine = int(std::count(straight.begin(), straight.begin() + long(after), '\n')) + 2;
    // Ring cut within a line and at the end of one (it keeps its header and first entries).
    // (within the value of a line about halfway, so that the line still parses)
    const std::string cutMid = ringText.substr(0, ringText.find(" = ", ringText.size() / 2) + 4);
    const std::string cutAtLine = ringText.substr(0, ringText.rfind('\n', ringText.size() * 3 / 4) + 1);
    const std::string header = straight.substr(0, straight.find('\n') + 1);
    std::string binary = "\x7f" "ELF\x02\x01\x01";
    for (int i = 0; i < 1024; i++) binary += char((i * 37 + 11) % 256);
    std::string dupLinks;
    for (int i = 1; i <= 200; i++) {
        const std::string L = "Link." + std::to_string(i);
        dupLinks += L + ".ID = 0\n" + L + ".Node0 = 0 0 0 0\n" + L + ".Node1 = 10 0 0 0\n" + L +
                    ".Seg.0.Type = Straight\n" + L + ".Seg.0.Param = 10 0 0 0 0 0 0 0\n";
    }
    const std::string laneR = "LaneR.0 = 1 500 500 0 0 0 0";
    const std::vector<tCase> cases = {
        {"duplicate link id", "RoadRing", {{Ring, "Link.1.ID = 60", "Link.1.ID = 0"}}, 1,
         {ring + "Reading link 'Link.1' failed - object id 0 (key 'Link.1.ID') is already in use"}},
        {"200 duplicate links", "SteerAndBrake", {{St, "", dupLinks}}, 1,
         {st + "Reading link 'Link.1' failed - object id 0 (key 'Link.1.ID') is already in use",
          st + "Reading link 'Link.2' failed - object id 0 (key 'Link.2.ID') is already in use",
          "more errors not kept"}},
        {"junction of an unknown kind", "RoadRing",
         {{Ring, "Junction.1.Type = Virtual", "Junction.1.Type = Roundabout"}}, 1,
         {ring + "Reading junction 'Junction.1' failed - unknown junction type 'Roundabout' (key "
                 "'Junction.1.Type'"}},
        {"arm on a link that is not there", "RoadRing",
         {{Ring, "Junction.2.Arm.0 = 0 0 4 0 1", "Junction.2.Arm.0 = 0 0 4 999 1"}}, 1,
         {ring + "Reading junction arm 'Junction.2.Arm.0' failed - unable to connect node 1 of "
                 "link 999"}},
        {"ids above MaxUsedObjId", "SteerAndBrake",
         {{St, "MaxUsedObjId = 26", "MaxUsedObjId = 5"}}, 1,
         {st + "Key 'Link.0.Seg.0.Curve.ID' asks for object id 6, above the file's "
               "'MaxUsedObjId' (5)"}},
        {"a line without a key", "SteerAndBrake", {{St, "PathMode = -1\r\n", "PathMode = -1\r\nlane\r\n"}},
         1,
         {"Syntax error, file 'Data/Road/Straight': line " + std::to_string(garbageLine) +
          ": Unknown line type."}},
        {"cut within a line", "RoadRing", {{Ring, "", cutMid, true}}, 1,
         {ring + "key 'nLinks' counts 7 links, the road read from it has "}},
        {"cut at the end of a line", "RoadRing", {{Ring, "", cutAtLine, true}}, 1,
         {ring + "key 'nLinks' counts 7 links, the road read from it has "}},
        {"a header and nothing else", "SteerAndBrake", {{St, "", header, true}}, 1,
         {st + "no key 'FileIdent': not a road file"}},
        {"binary", "SteerAndBrake", {{St, "", binary, true}}, 1,
         {st + "File 'Data/Road/Straight' seems not to be a correct Info File"}},
        {"garbage after a valid header", "SteerAndBrake",
         {{St, "", header + "\x01\x02\x03 \xfe\xff\n", true}}, 1,
         {"Syntax error, file 'Data/Road/Straight': line 2: Unknown line type."}},
        {"lane width NaN", "SteerAndBrake", {{St, laneR, "LaneR.0 = 1 nan 500 0 0 0 0"}}, 1,
         {st + "Value 'nan' is not a finite number of at most 1e9 in size, key "
               "'Link.0.LaneSection.0.LaneR.0'"}},
        {"negative lane width", "SteerAndBrake", {{St, laneR, "LaneR.0 = 1 -3.5 500 0 0 0 0"}}, 1,
         {st + "Adding lane - negative width definition is not allowed",
          st + "Reading lane section 'Link.0.LaneSection.0' failed - unable to add lane "
               "'Link.0.LaneSection.0.LaneR.0'"}},
        {"node infinite", "SteerAndBrake", {{St, "Node1 = 19000 0 0 0", "Node1 = inf 0 0 0"}}, 1,
         {st + "Value 'inf' is not a finite number of at most 1e9 in size, key 'Link.0'",
          st + "Reading link 'Link.0' failed - unable to add the link of 'Link.0.Node0'"}},
        {"segment length 1e308", "SteerAndBrake",
         {{St, "Seg.0.Param = 20000 0", "Seg.0.Param = 1e308 0"}}, 1,
         {st + "Adding segment of type 'Straight' to reference line <ref=1> - length 1e+308 m "
               "beyond the longest a road holds (1000000 m)",
          st + "Reading 'Link.0' failed - unable to add segment 'Link.0.Seg.0'"}},
        {"height NaN", "RoadRing",
         {{Ring, "291 -1 317.484641121835 0 1 2 -999", "291 -1 317.484641121835 0 1 nan -999"}},
         1, {ring + "Value 'nan' is not a finite number of at most 1e9 in size, key "
                    "'Link.0.ElevationProfile'"}},
        {"junction centre 1e308", "RoadRing",
         {{Ring, "Junction.1.Knot = 75.0000000000001", "Junction.1.Knot = 1e308"}}, 1,
         {ring + "Value '1e308' is not a finite number of at most 1e9 in size, key 'Junction.1'"}},
        // Edges a road may have: a road-side lane of no width, a MaxUsedObjId far above the
        // ids used.
        {"road-side lane of width 0", "SteerAndBrake",
         {{St, "LaneL.1 = 0 1 1 5 0 0 0", "LaneL.1 = 0 0 0 5 0 0 0"}}, 0, {}},
        {"MaxUsedObjId far above the ids", "SteerAndBrake",
         {{St, "MaxUsedObjId = 26", "MaxUsedObjId = 100000"}}, 0, {}},
        {"as it is", "SteerAndBrake", {}, 0, {}},
    };
    for (const tCase &c : cases) {
        runCases({c}, {"-tstop", "0.5"});
        if (c.exitCode != 0) continue;
        // 80 km/h for 0.5 s: 11.1 m, less a little by the drag and rolling resistance.
        SCOPED_TRACE(c.what);
        const double d = distanceRun(log(), c.testRun);
        EXPECT_GT(d, 80 / 3.6 * 0.5 * 0.99);
        EXPECT_LT(d, 80 / 3.6 * 0.5);
    }
}

TEST_F(BadInputTest, VehicleValuesEndTheStartByFileAndKeyAndAllowedEdgesRun)
{
    const char *const Veh = "Vehicle/MidSizeCar", *const Tir = "Tire/MidSizeCar_MF61";
    const std::string veh = "', file '" + path(Veh) + "'", tir = "', file '" + path(Tir) + "'";
    const std::string mass = "Body.mass = 1330", inertia = "Body.I = 480.0 2145.0 2320.0";
    const std::string v0 = "DrivMan.Man.Start.Velocity = 80", use = "Model.USE_MODE = 4";
    const std::vector<tCase> cases = {
        {"body mass 1e30", "SteerAndBrake", {{Veh, mass, "Body.mass = 1e30"}}, 1,
         {"Vehicle: mass 1e+30 kg of body 'Body' beyond 1e+06 kg, key 'Body.mass" + veh}},
        {"body mass 0", "SteerAndBrake", {{Veh, mass, "Body.mass = 0"}}, 1,
         {"Vehicle: mass 0 kg of body 'Body' must be positive, key 'Body.mass" + veh}},
        {"negative body mass", "SteerAndBrake", {{Veh, mass, "Body.mass = -1330"}}, 1,
         {"Vehicle: mass -1330 kg of body 'Body' must be positive, key 'Body.mass" + veh}},
        {"body mass NaN", "SteerAndBrake", {{Veh, mass, "Body.mass = nan"}}, 1,
         {"Vehicle: body 'Body' has a value that is not a finite number, key 'Body.mass" + veh}},
        {"body mass inf", "SteerAndBrake", {{Veh, mass, "Body.mass = inf"}}, 1,
         {"Vehicle: body 'Body' has a value that is not a finite number, key 'Body.mass" + veh}},
        {"body inertia 1e30", "SteerAndBrake", {{Veh, inertia, "Body.I = 1e30 1e30 1e30"}}, 1,
         {"Vehicle: principal moment 1e+30 kgm^2 of body 'Body' beyond 1.33e+07 kgm^2 (its mass "
          "1330 kg at a radius of gyration of 100 m), key 'Body.I" + veh}},
        {"negative body inertia", "SteerAndBrake", {{Veh, inertia, "Body.I = 480 -1 2320"}}, 1,
         {"Vehicle: inertia of body 'Body' is not positive semi-definite (principal moments -1 "
          "480 2320 kgm^2), key 'Body.I" + veh}},
        {"wheel mass 1e30", "SteerAndBrake", {{Veh, "Wheel.fl.mass = 18", "Wheel.fl.mass = 1e30"}},
         1, {"Vehicle: mass 1e+30 kg of body 'Wheel.fl' beyond 1e+06 kg, key 'Wheel.fl.mass" + veh}},
        {"carrier inertia inf", "SteerAndBrake",
         {{Veh, "WheelCarrier.rr.I = 0.30 0.25 0.30", "WheelCarrier.rr.I = 0.3 inf 0.3"}}, 1,
         {"Vehicle: body 'WheelCarrier.rr' has a value that is not a finite number, key "
          "'WheelCarrier.rr.I" + veh}},
        {"outer skin NaN", "SteerAndBrake",
         {{Veh, "Vehicle.OuterSkin = 0.0 0.915", "Vehicle.OuterSkin = 0.0 nan"}}, 1,
         {"Vehicle: the outer skin '0.0 nan 0.14 4.75 -0.915 1.46' holds a value that is not a "
          "finite number, key 'Vehicle.OuterSkin" + veh}},
        {"spring free length NaN", "SteerAndBrake",
         {{Veh, "SuspF.Spring.l0 = 0.4016", "SuspF.Spring.l0 = nan"}}, 1,
         {"Syntax error 'SuspF.Spring.l0': 'nan' is not a number, file '" + path(Veh) + "'"}},
        {"start position NaN", "SteerAndBrake",
         {{SAB, "Vehicle.StartPos = 1000 0", "Vehicle.StartPos = 1000 nan"}}, 1,
         {"Vehicle StartPos: '1000 nan' holds a number that is not finite, key "
          "'Vehicle.StartPos', file '@'"}},
        {"start velocity NaN", "SteerAndBrake", {{SAB, v0, "DrivMan.Man.Start.Velocity = nan"}},
         1, {"Value 'nan' is no number, key 'DrivMan.Man.Start.Velocity', file '@'"}},
        {"start velocity -inf", "SteerAndBrake",
         {{SAB, v0, "DrivMan.Man.Start.Velocity = -inf"}}, 1,
         {"Value '-inf' is no number, key 'DrivMan.Man.Start.Velocity', file '@'"}},
        {"start velocity 1e30", "SteerAndBrake",
         {{SAB, v0, "DrivMan.Man.Start.Velocity = 1e30"}}, 1,
         {"Value '1e30' is beyond the speed of sound (1225 km/h), key "
          "'DrivMan.Man.Start.Velocity', file '@'"}},
        {"body mass 1000 t, within the limit but beyond the springs", "SteerAndBrake",
         {{Veh, mass, "Body.mass = 1e6"}}, 1,
         {"the body's height does not settle under the vehicle's 1.00017e+06 kg; check the "
          "masses (the heaviest 'Body.mass' 1e+06 kg, file '" + path(Veh) + "')"}},
        {"tire stiffness NaN", "SteerAndBrake",
         {{Tir, "Vertical.VERTICAL_STIFFNESS = 190000", "Vertical.VERTICAL_STIFFNESS = nan"}}, 1,
         {"Tire 0 'MF61': Value 'nan' is no finite number, key 'Vertical.VERTICAL_STIFFNESS" +
          tir}},
        {"use mode 99", "SteerAndBrake", {{Tir, use, "Model.USE_MODE = 99"}}, 1,
         {"Tire 0 'MF61': use mode 99 switches the transient slip on (tens digit 9), but the file "
          "lacks its relaxation keys ('Structur.LONGITUDINAL_STIFFNESS' and those named below); "
          "a mode below 10 computes without them, key 'Model.USE_MODE" + tir}},
        {"use mode NaN", "SteerAndBrake", {{Tir, use, "Model.USE_MODE = nan"}}, 1,
         {"Tire 0 'MF61': use mode 'nan' is no whole number, key 'Model.USE_MODE" + tir}},
        {"use mode 4.5", "SteerAndBrake", {{Tir, use, "Model.USE_MODE = 4.5"}}, 1,
         {"Tire 0 'MF61': use mode '4.5' is no whole number, key 'Model.USE_MODE" + tir}},
    };
    runCases(cases, {"-tstop", "0.5"});
    // A refused body is named once, with its reason: no second message about a missing body.
    edited({{Veh, mass, "Body.mass = nan"}});
    EXPECT_EQ(run({"-tstop", "0.5", "SteerAndBrake"}), 1);
    EXPECT_EQ(log().find("no vehicle body"), std::string::npos) << log();
}

TEST_F(BadInputTest, VehicleEdgeValuesRunWithTheirPhysics)
{
    const char *const Veh = "Vehicle/MidSizeCar", *const Tir = "Tire/MidSizeCar_MF61";
    const std::string v0 = "DrivMan.Man.Start.Velocity = 80", use = "Model.USE_MODE = 4";
    struct tEdge {
        tCase c;
        bool turns;  // the steered car turns (its tires give side forces)
        bool rolls;  // the car moves
        double mass; // at rest: the vehicle's mass, which its wheel loads carry [kg]; 0: moving
    };
    const std::vector<tEdge> edges = {
        {{"as it is", "SteerAndBrake", {}, 0, {}}, true, true, 0},
        // a body that is a point mass: the wheels still give the vehicle its inertia
        {{"body inertia 0", "SteerAndBrake",
          {{Veh, "Body.I = 480.0 2145.0 2320.0", "Body.I = 0 0 0"}}, 0, {}}, true, true, 0},
        {{"start at rest", "SteerAndBrake", {{SAB, v0, "DrivMan.Man.Start.Velocity = 0"}}, 0, {}},
         false, false, 1500},
        // a body 500 kg heavier, within the springs' reach
        {{"heavier body at rest", "SteerAndBrake",
          {{Veh, "Body.mass = 1330", "Body.mass = 1830"},
           {SAB, v0, "DrivMan.Man.Start.Velocity = 0"}},
          0, {}},
         false, false, 2000},
        // use mode 3: pure slip; 0 counts as 1, longitudinal forces only
        {{"use mode 3", "SteerAndBrake", {{Tir, use, "Model.USE_MODE = 3"}}, 0, {}}, true, true, 0},
        {{"use mode 0", "SteerAndBrake", {{Tir, use, "Model.USE_MODE = 0"}}, 0, {}}, false, true,
         0},
    };
    const std::vector<std::string> options = {"-dstore", "-kv", "DStore.Format", "ascii",
                                              "-tstop", "3"};
    for (const tEdge &e : edges) {
        runCases({e.c}, options);
        SCOPED_TRACE(e.c.what);
        const std::vector<double> v = column("Car.vx"), ay = column("Car.ay"),
                                  yaw = column("Car.YawRate");
        ASSERT_GT(v.size(), 250u);
        ASSERT_EQ(ay.size(), v.size());
        ASSERT_EQ(yaw.size(), v.size());
        // At 2.9 s the wheel has stood at 15 deg for 1.4 s: a steady turn for tires with side
        // forces, where the lateral acceleration is the speed times the yaw rate.
        const size_t at = v.size() * 29 / 30;
        for (size_t i = 0; i < v.size(); i++) ASSERT_TRUE(std::isfinite(v[i] + ay[i] + yaw[i]));
        if (e.turns) {
            EXPECT_GT(ay[at], 1.0);
            EXPECT_NEAR(ay[at], v[at] * yaw[at], 0.05 * ay[at]);
        } else { // no side force: neither a lateral acceleration nor a turn
            EXPECT_LT(std::fabs(ay[at]), 0.05);
            EXPECT_LT(std::fabs(yaw[at]), 0.01);
        }
        if (e.rolls) {
            EXPECT_GT(v[at], 20.0);
        } else {
            EXPECT_LT(std::fabs(v[at]), 0.1);
        }
        if (e.mass > 0) { // standing on the flat road: the four wheel loads carry the weight
            const double g = 9.806, fz = column("Car.FzFL")[at] + column("Car.FzFR")[at] +
                                         column("Car.FzRL")[at] + column("Car.FzRR")[at];
            EXPECT_NEAR(fz, e.mass * g, 1e-3 * e.mass * g);
        }
    }
}

// The power train's keys: a value refused names its file and key; the edges run.
const char *const P2 = "Vehicle/MidSizeCarP2", *const Serial = "Vehicle/MidSizeCarSerial";
const char *const AT = "Vehicle/MidSizeCarAT", *const CVT = "Vehicle/MidSizeCarCVT";
const char *const Car = "Vehicle/MidSizeCar";

// Where the file is named: ", key '<key>', file '<path>'".
std::string keyOf(const std::string &key, const std::string &file)
{
    return ", key '" + key + "', file '" + file + "'";
}

// The example car with its generic power train as a topology of the modular kind; its torque and
// speed links pass from the engine to the wheels and back. A flow that comes back to a component
// it left (the clutch fed from the gear box it feeds, the engine's speed fed from itself) ends
// the start naming its links; the topology as it is drives.
TEST_F(BadInputTest, ModularTopologyCyclesEndTheStartNamingTheLinks)
{
    const std::string topo = slurpFile(fs::path(VTX_SOURCE_DIR) / "examples" / "Project" / "Data" /
                                       "Vehicle" / "Topology" / "MidSizeCar_Generic");
    auto modular = [&](const std::string &from, const std::string &to) {
        std::string t = topo;
        if (!from.empty()) {
            const size_t at = t.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) t.replace(at, from.size(), to);
        }
        return std::vector<tEdit>{{Car, "PowerTrain.Kind = Generic", t}};
    };
    const std::string car = path(Car);
    const std::vector<tCase> cases = {
        {"clutch fed by the gear box it feeds", "Accelerate",
         modular("MechComp.4.Input.4 = Trq_in TrqShaft_out PTMotor",
                 "MechComp.4.Input.4 = Trq_in Trq_out PTGearbox 0"),
         1,
         {"The torque links of the power train form a cycle: ",
          "PowerTrain.MechComp.5.Input.5 (Trq_in from Trq_out of PTClutch 0)",
          "PowerTrain.MechComp.4.Input.4 (Trq_in from Trq_out of PTGearbox 0)",
          "file '" + car + "'"}},
        {"engine speed fed from itself", "Accelerate",
         modular("MechComp.1.Input.4 = rotv rotv_in PTClutch 0",
                 "MechComp.1.Input.4 = rotv rotv PTEngine"),
         1,
         {"The speed links of the power train form a cycle: PowerTrain.MechComp.1.Input.4 "
          "(rotv from rotv of PTEngine)" +
          keyOf("PowerTrain.MechComp.1.Input.4", car)}},
        {"gear box speed fed from the clutch it feeds", "Accelerate",
         modular("MechComp.5.Input.9 = rotv_out DriveOut.d0.rotv_in PTDriveline",
                 "MechComp.5.Input.9 = rotv_out rotv_in PTClutch 0"),
         1,
         {"The speed links of the power train form a cycle: ",
          "PowerTrain.MechComp.4.Input.3 (rotv_out from rotv_in of PTGearbox 0)",
          "PowerTrain.MechComp.5.Input.9 (rotv_out from rotv_in of PTClutch 0)"}},
        {"as it is", "Accelerate", modular("", ""), 0, {}},
    };
    runCases({cases.begin(), cases.end() - 1}, {"-tstop", "0.5"});
    // The topology as it is: full throttle from 30 km/h in 2nd gear gains speed.
    runCases({cases.back()}, {"-dstore", "-kv", "DStore.Format", "ascii", "-tstop", "3"});
    const std::vector<double> v = column("Vhcl.v");
    ASSERT_GT(v.size(), 250u);
    for (double x : v) ASSERT_TRUE(std::isfinite(x));
    EXPECT_GT(v.back(), v.front() + 3);
}

// The hybrid controls' thresholds and times, the serial control's minimum engine speed and the
// number of motors: each refused value ends the start naming its file and key (a threshold that
// is no number passes every comparison unseen into the cycle). The edges drive the speed
// profile of HybridCycle: 12 s into it the profile asks 22 m/s, rising by 2 m/s^2.
TEST_F(BadInputTest, HybridControlKeysEndTheStartByKeyAndAllowedEdgesRun)
{
    const char *const HC = "TestRun/HybridCycle";
    const tEdit serial = {HC, "Vehicle = MidSizeCarP2", "Vehicle = MidSizeCarSerial"};
    const std::string p2 = path(P2), ser = path(Serial);
    const std::vector<tCase> cases = {
        {"SOC target NaN", "HybridCycle",
         {{P2, "BattMan.HV.SOC_trg = 55", "BattMan.HV.SOC_trg = nan"}}, 1,
         {"Value 'nan' is no number" + keyOf("PowerTrain.Control.BattMan.HV.SOC_trg", p2)}},
        {"electric driving's speed limit NaN", "HybridCycle",
         {{P2, "", "PowerTrain.Control.ElecDrive.v_lim = nan\n"}}, 1,
         {"Value 'nan' is no number" + keyOf("PowerTrain.Control.ElecDrive.v_lim", p2)}},
        {"pedal's full torque NaN", "HybridCycle",
         {{P2, "GasInterpret.TrqFull = 350", "GasInterpret.TrqFull = nan"}}, 1,
         {"Value 'nan' is no number" + keyOf("PowerTrain.Control.GasInterpret.TrqFull", p2)}},
        {"negative observation time", "HybridCycle",
         {{P2, "", "PowerTrain.Control.EngStop.tObsv = -1\n"}}, 1,
         {"Value '-1' is below 0" + keyOf("PowerTrain.Control.EngStop.tObsv", p2)}},
        {"serial minimum engine speed NaN", "HybridCycle",
         {serial, {Serial, "Control.Engine.rotv_min = 209.44", "Control.Engine.rotv_min = nan"}}, 1,
         {"Value 'nan' is no number" + keyOf("PowerTrain.Control.Engine.rotv_min", ser)}},
        {"motors below 0", "HybridCycle",
         {serial, {Serial, "PowerTrain.nMotor = 1", "PowerTrain.nMotor = -1"}}, 1,
         {"Value '-1' is below 0" + keyOf("PowerTrain.nMotor", ser)}},
        {"observation time 0", "HybridCycle",
         {{P2, "", "PowerTrain.Control.EngStart.tObsv = 0\n"}}, 0, {}},
        {"SOC target 0", "HybridCycle",
         {{P2, "BattMan.HV.SOC_trg = 55", "BattMan.HV.SOC_trg = 0"}}, 0, {}},
        {"no motors, taken as one", "HybridCycle",
         {serial, {Serial, "PowerTrain.nMotor = 1", "PowerTrain.nMotor = 0"}}, 0, {}},
        {"serial as it is", "HybridCycle", {serial}, 0, {}},
    };
    runCases({cases.begin(), cases.begin() + 6}, {"-tstop", "0.5"});
    for (const tCase &c : std::vector<tCase>(cases.begin() + 6, cases.end())) {
        runCases({c}, {"-dstore", "-kv", "DStore.Format", "ascii", "-tstop", "12"});
        SCOPED_TRACE(c.what);
        const std::vector<double> v = column("Vhcl.v"), trg = column("v_trg");
        ASSERT_GT(v.size(), 1000u);
        ASSERT_EQ(v.size(), trg.size());
        for (double x : v) ASSERT_TRUE(std::isfinite(x));
        EXPECT_NEAR(trg.back(), 22, 0.1);
        EXPECT_NEAR(v.back(), trg.back(), 2.0);
    }
}

// The shift delay (under its name and its older one), the converter's lock-up delay and the
// ratio range of the CVT: refused values end the start naming file and key. A delay of 0
// shifts as soon as the map asks and the car accelerates as with 0.5 s; a CVT whose range is one
// ratio keeps that ratio whenever it drives.
TEST_F(BadInputTest, TransmissionKeysEndTheStartByKeyAndAllowedEdgesRun)
{
    const char *const AAT = "TestRun/AccelerateAT";
    const tEdit cvt = {AAT, "Vehicle = MidSizeCarAT", "Vehicle = MidSizeCarCVT"};
    const tEdit dct = {AAT, "Vehicle = MidSizeCarAT", "Vehicle = MidSizeCarDCT"};
    const std::string at = path(AT), cv = path(CVT), dc = path("Vehicle/MidSizeCarDCT");
    const std::string delay = "PowerTrain.TCU.ShiftCtrl.0.Delay = 0.5";
    const std::vector<tCase> refused = {
        {"negative shift delay", "AccelerateAT",
         {{AT, delay, "PowerTrain.TCU.ShiftCtrl.0.Delay = -0.5"}}, 1,
         {"Value '-0.5' is below 0" + keyOf("PowerTrain.TCU.ShiftCtrl.0.Delay", at)}},
        {"negative shift delay of the dual-clutch box", "AccelerateAT",
         {dct, {"Vehicle/MidSizeCarDCT", delay, "PowerTrain.TCU.ShiftCtrl.0.Delay = -1"}}, 1,
         {"Value '-1' is below 0" + keyOf("PowerTrain.TCU.ShiftCtrl.0.Delay", dc)}},
        {"shift delay of the older name NaN", "AccelerateAT",
         {{AT, delay, "PowerTrain.TCU.ShiftCtrl.0.ShiftDelay = nan"}}, 1,
         {"Value 'nan' is no number" + keyOf("PowerTrain.TCU.ShiftCtrl.0.ShiftDelay", at)}},
        {"negative lock-up delay", "AccelerateAT",
         {{AT, "PowerTrain.TCU.LockUp.Delay = 0.5", "PowerTrain.TCU.LockUp.Delay = -1"}}, 1,
         {"Value '-1' is below 0" + keyOf("PowerTrain.TCU.LockUp.Delay", at)}},
        {"CVT minimum ratio above the maximum", "AccelerateAT",
         {cvt, {CVT, "Ratio_min = 0.45", "Ratio_min = 3"}}, 1,
         {"PowerTrain.Gearbox CVT: Ratio_min 3 exceeds Ratio_max 2.6" +
          keyOf("PowerTrain.Gearbox.0.Ratio_min", cv)}},
        {"CVT minimum ratio NaN", "AccelerateAT",
         {cvt, {CVT, "Ratio_min = 0.45", "Ratio_min = nan"}}, 1,
         {"Value 'nan' is no number" + keyOf("PowerTrain.Gearbox.0.Ratio_min", cv)}},
    };
    const std::vector<tCase> edges = {
        {"as it is", "AccelerateAT", {}, 0, {}},
        {"shift delay 0", "AccelerateAT",
         {{AT, delay, "PowerTrain.TCU.ShiftCtrl.0.Delay = 0"}}, 0, {}},
        {"CVT of one ratio", "AccelerateAT",
         {cvt, {CVT, "Ratio_min = 0.45", "Ratio_min = 2.60"}}, 0, {}},
    };
    runCases(refused, {"-tstop", "0.5"});
    const std::vector<std::string> store = {"-dstore", "-kv", "DStore.Format", "ascii",
                                            "-tstop", "8"};
    runCases({edges[0]}, store);
    const std::vector<double> v0 = column("Vhcl.v");
    ASSERT_GT(v0.size(), 700u);
    ASSERT_GT(v0.back(), 15.0) << "the car as it is accelerates";
    for (const tCase &c : {edges[1], edges[2]}) {
        runCases({c}, store);
        SCOPED_TRACE(c.what);
        const std::vector<double> v = column("Vhcl.v"), gear = column("PT.Gearbox.0.GearNo"),
                                  i = column("PT.Gearbox.0.i");
        ASSERT_EQ(v.size(), v0.size());
        for (double x : v) ASSERT_TRUE(std::isfinite(x));
        if (c.edits.size() == 1) { // the converter automatic
            EXPECT_NEAR(v.back(), v0.back(), 0.05 * v0.back());
            EXPECT_GE(*std::max_element(gear.begin(), gear.end()), 2);
        } else {
            EXPECT_GT(v.back(), 5.0);
            for (double r : i) {
                if (r > 0) {
                    ASSERT_NEAR(r, 2.6, 1e-9);
                }
            }
        }
    }
}

// A map of the engine with an entry that is no number names the map, its row and column, and
// the file: not the map built from it.
TEST_F(BadInputTest, EngineMapEntriesThatAreNoNumberAreNamed)
{
    const std::string car = path(Car);
    const std::vector<tCase> cases = {
        {"full load", "Accelerate", {{Car, "\t2000 200\n", "\t2000 nan\n"}}, 1,
         {"Value 'nan' of row 4, column 2 is no number" +
          keyOf("PowerTrain.Engine.FullLoadPower", car)}},
        {"drag speed", "Accelerate", {{Car, "\t4000 -25\n", "\tnan -25\n"}}, 1,
         {"Value 'nan' of row 3, column 1 is no number" +
          keyOf("PowerTrain.Engine.DragPower", car)}},
    };
    runCases(cases, {"-tstop", "0.5"});
}

} // namespace
