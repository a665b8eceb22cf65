// The program vantorix run in copies of the example project whose smart traffic generator, its
// user sources and sinks, the autonomous drivers' lane changes and junction behaviour, and the
// counts of the traffic's keys were damaged, one table per reader: each damage the start refuses
// ends it with exit 1 naming its file, key and value; each value a reader corrects warns with its
// file, key and value and what it takes, and the run goes on. Every row ends within a minute, a
// run that goes on stores only finite numbers, and the examples as they are run without a warning.
#include "tests/app/BadInput_TestUtil.h"

#include <string>
#include <vector>

namespace {

const char *const Swarm = "TestRun/TrafficSwarm", *const Junction = "TestRun/TrafficJunction";
const char *const Lights = "TestRun/TrafficLights", *const Auto = "TestRun/TrafficAuto";
const char *const Brisk = "Traffic/Driver/SwarmBrisk", *const Replay = "../SimInput/RingReplay.dat";
const char *const Ring = "TestRun/TrafficRing";
const char *const LaneChange = "TestRun/TrafficLaneChange", *const Driver = "Traffic/Driver/HDM";
const char *const Behaviour = "Traffic/Behavior/Standard";
const std::string SG = "Traffic.SmartGen.";

using BadInputTrafficTest = BadInputTest;

} // namespace

TEST_F(BadInputTrafficTest, SmartGeneratorKeysAreRefusedOrWarnedByKey)
{
    const std::string density = SG + "TrfSwarm.Density = 20", ratio = SG + "TrfSwarm.CarRatio = 80";
    const std::string preview = SG + "TrfSwarm.OLR.TimePreview = 2", rate = SG + "Source.0.Rate = 720";
    const std::vector<tCase> cases = {
        // before, each of these ran on with a value that is no number
        {"density NaN", "TrafficSwarm", {{Swarm, density, SG + "TrfSwarm.Density = nan"}}, 1,
         {"Value 'nan' is no number" + at(SG + "TrfSwarm.Density", Swarm)}},
        {"car ratio NaN", "TrafficSwarm", {{Swarm, ratio, SG + "TrfSwarm.CarRatio = nan"}}, 1,
         {"Value 'nan' is no number" + at(SG + "TrfSwarm.CarRatio", Swarm)}},
        {"time preview NaN", "TrafficSwarm", {{Swarm, preview, SG + "TrfSwarm.OLR.TimePreview = nan"}}, 1,
         {"Value 'nan' is no number" + at(SG + "TrfSwarm.OLR.TimePreview", Swarm)}},
        {"negative time preview", "TrafficSwarm", {{Swarm, preview, SG + "TrfSwarm.OLR.TimePreview = -2"}}, 1,
         {"Value '-2' is below 0" + at(SG + "TrfSwarm.OLR.TimePreview", Swarm)}},
        {"car ratio above 100 %", "TrafficSwarm", {{Swarm, ratio, SG + "TrfSwarm.CarRatio = 150"}}, 0,
         {"Smart Traffic Generator: Value '150' outside 0 .. 100 %: 100 % is used" +
          at(SG + "TrfSwarm.CarRatio", Swarm)}},
        {"negative source rate", "TrafficSwarm", {{Swarm, rate, SG + "Source.0.Rate = -720"}}, 1,
         {"Value '-720' is below 0" + at(SG + "Source.0.Rate", Swarm)}},
        {"source rate NaN", "TrafficSwarm", {{Swarm, rate, SG + "Source.0.Rate = nan"}}, 1,
         {"Value 'nan' is no number" + at(SG + "Source.0.Rate", Swarm)}},
        {"source mode misspelt", "TrafficSwarm", {{Swarm, SG + "Source.0.Mode = Rate", SG + "Source.0.Mode = rate"}},
         0,
         {"Smart Traffic Generator: mode 'rate' is neither \"Rate\" nor \"Density\": not the rate mode" +
          at(SG + "Source.0.Mode", Swarm)}},
        {"source on a link the road has not", "TrafficSwarm",
         {{Swarm, SG + "Source.0.LinkObjId = 240", SG + "Source.0.LinkObjId = 99999"}}, 0,
         {"Smart Traffic Generator (User Sources) Source 0: Invalid link. Object will be ignored. ('99999')" +
          at(SG + "Source.0.LinkObjId", Swarm)}},
        // before, "Failed to allocate memory" without a key
        {"sources beyond any road's", "TrafficSwarm", {{Swarm, SG + "nSources = 1", SG + "nSources = 100000000"}},
         1, {"Value '100000000' is beyond the limit of 1000" + at(SG + "nSources", Swarm)}},
        // before, the start spent 14 s creating instances and failed without a key
        {"internal objects beyond their bound", "TrafficSwarm",
         {{Swarm, SG + "nObjsMax = 200", SG + "nObjsMax = 1000000000"}}, 1,
         {"Value '1000000000' is beyond the limit of 10000" + at(SG + "nObjsMax", Swarm)}},
        {"templates counted beyond those given", "TrafficSwarm",
         {{Swarm, SG + "TrfSwarm.Template.N = 3", SG + "TrfSwarm.Template.N = 5"}}, 1,
         {"Smart Traffic Generator: 5 entries counted, but no key '" + SG + "TrfSwarm.Template.4.FName'" +
          at(SG + "TrfSwarm.Template.N", Swarm)}},
        {"delay NaN", "TrafficSwarm", {{Swarm, SG + "tSync = 200 50", SG + "tSync = nan 50"}}, 1,
         {"Value 'nan' of row 1, column 1 is no number" + at(SG + "tSync", Swarm)}},
        {"operating range mode misspelt", "TrafficSwarm",
         {{Swarm, SG + "TrfSwarm.OLR.Mode = Time", SG + "TrfSwarm.OLR.Mode = time"}}, 0,
         {"Smart Traffic Generator (Traffic Swarm): operating range mode 'time' is neither \"Time\" nor "
          "\"DistanceVelocity\": \"Time\" is used" +
          at(SG + "TrfSwarm.OLR.Mode", Swarm)}},
        {"TrafficSwarm as it is", "TrafficSwarm", {}, 0, {}},
    };
    runRows(cases, "0.5");
}

TEST_F(BadInputTrafficTest, LaneChangesAndJunctionsAreRefusedOrWarnedByKey)
{
    const std::string lc = "Traffic lane change 'HDMbased' object 1: ";
    const std::string gen = "Traffic.GenDriverBehavior.Lat.HDMbased.";
    const std::string junc = "Traffic 16000003 Junction: ";
    const std::string jGen = "Traffic.GenDriverBehavior.Long.Junction.";
    const std::vector<tCase> cases = {
        {"a range with NaN", "TrafficLaneChange", {{LaneChange, "", gen + "PoliteFac = 0 nan\n"}}, 1,
         {lc + "Values for politeness factor are no numbers" + at(gen + "PoliteFac", LaneChange)}},
        {"threshold speed NaN", "TrafficLaneChange", {{LaneChange, "", gen + "AsymVelThres = nan\n"}}, 1,
         {"Value 'nan' is no number" + at(gen + "AsymVelThres", LaneChange)}},
        {"asymmetry misspelt", "TrafficLaneChange", {{Driver, "", "Lat.HDMbased.AsymMode = RHtraffic\n"}}, 0,
         {lc + "AsymMode 'RHtraffic' is none of RHTraffic, LHTraffic, SymTraffic, ByCountry: the road's "
               "country decides" +
          at("Lat.HDMbased.AsymMode", Driver)}},
        {"unknown lane-change kind", "TrafficLaneChange", {{Driver, "", "Lat.Kind = Bogus\n"}}, 1,
         {"Lat: Unknown kind 'Bogus', version 0, key 'Lat.Kind', file '" + path(Driver) + "'"}},
        // before, a pedestrian crossing waited a negative time
        {"negative waiting time of the junction behaviour", "TrafficJunction",
         {{Behaviour, "", "Long.Junction.PedWaitingTime = -3\n"}}, 1,
         {junc + "Value '-3' is below 0" + at("Long.Junction.PedWaitingTime", Behaviour)}},
        {"waiting time NaN in the test run", "TrafficJunction",
         {{Junction, "", jGen + "PedWaitingTime = nan\n"}}, 1,
         {junc + "'nan' is no single number" + at(jGen + "PedWaitingTime", Junction)}},
        // an offset below 0 would have let every object by the junction's rules
        {"negative side offset", "TrafficJunction", {{Junction, "", jGen + "SideOffset = -2\n"}}, 1,
         {junc + "Value '-2' is below 0" + at(jGen + "SideOffset", Junction)}},
        {"a time gap with NaN", "TrafficJunction", {{Junction, "", jGen + "TimeGap.Crossing = 1 nan\n"}}, 1,
         {junc + "Minimum value for time difference for crossing must be lower ('1 nan')" +
          at(jGen + "TimeGap.Crossing", Junction)}},
        {"deadlock resolution misspelt", "TrafficJunction", {{Junction, "", jGen + "DeadlockResolution = Bogus\n"}},
         0,
         {"'Long.Junction.DeadlockResolution': deadlock resolution 'Bogus' unknown, \"Random\" is used" +
          at(jGen + "DeadlockResolution", Junction)}},
        {"TrafficLaneChange as it is", "TrafficLaneChange", {}, 0, {}},
        {"TrafficJunction as it is", "TrafficJunction", {}, 0, {}},
    };
    runRows(cases, "0.5");
}

// Counts of objects' maneuvers, steps and scripts and of the generator's sources, lanes, drivers
// and runs: one below 0 or a word is refused by its key, and one far beyond the entries the test
// run holds costs what the test run holds (each ends within a minute): a count of entries that
// must all be there is refused naming the first one missing, one of scripts (whose missing ones
// are skipped) is warned about.
TEST_F(BadInputTrafficTest, CountsAreRefusedOrWarnedByKey)
{
    const std::string nMan = "Traffic.0.nMan", man = "Traffic.0.Man.0.";
    const std::string lanes = SG + "Source.0.nLanes = 1";
    const std::vector<tCase> cases = {
        // before, the object ran without maneuvers
        {"maneuvers below 0", "TrafficRing", {{Ring, nMan + " = 1", nMan + " = -1"}}, 1,
         {"Value '-1' is below 0" + at(nMan, Ring)}},
        {"maneuvers a word", "TrafficRing", {{Ring, nMan + " = 1", nMan + " = one"}}, 1,
         {"Value 'one' is no whole number" + at(nMan, Ring)}},
        // before, the start walked the keys of a billion maneuvers
        {"maneuvers beyond any test run's", "TrafficRing",
         {{Ring, nMan + " = 1", nMan + " = 1000000000"}}, 1,
         {"Value '1000000000' counts more maneuvers than the test run defines: no key begins with "
          "'Traffic.0.Man.1.'" +
          at(nMan, Ring)}},
        {"steps below 0", "TrafficRing", {{Ring, man + "nLongSteps = 1", man + "nLongSteps = -1"}},
         1, {"Value '-1' is below 0" + at(man + "nLongSteps", Ring)}},
        {"steps beyond those given", "TrafficRing",
         {{Ring, man + "nLatSteps = 4", man + "nLatSteps = 2147483647"}}, 1,
         {"Value '2147483647' counts more lateral steps than the test run defines: no key begins "
          "with 'Traffic.0.Man.0.LatStep.4.'" +
          at(man + "nLatSteps", Ring)}},
        {"scripts below 0", "TrafficRing",
         {{Ring, nMan + " = 1", nMan + " = 1\nTraffic.0.Script.N = -1"}}, 1,
         {"Value '-1' is below 0" + at("Traffic.0.Script.N", Ring)}},
        {"scripts beyond those given", "TrafficRing",
         {{Ring, nMan + " = 1",
           nMan + " = 1\nTraffic.0.Script.N = 1000000000\nTraffic.0.Script.0.FName = wave.tcl"}},
         0,
         {"Value '1000000000' counts more scripts than the test run gives: the last one begins "
          "with 'Traffic.0.Script.0.'" +
          at("Traffic.0.Script.N", Ring)}},
        // before, the generator ran without user sources
        {"user sources below 0", "TrafficSwarm",
         {{Swarm, SG + "nSources = 1", SG + "nSources = -1"}}, 1,
         {"Value '-1' is below 0" + at(SG + "nSources", Swarm)}},
        // before, one "No entry" for each missing lane up to 30 lanes
        {"a source's lanes beyond those given", "TrafficSwarm",
         {{Swarm, lanes, SG + "Source.0.nLanes = 1000000000"}}, 1,
         {"Value '1000000000' counts more lanes than the test run defines: no key begins with '" +
          SG + "Source.0.Lane.1.'" + at(SG + "Source.0.nLanes", Swarm)}},
        // before, "No lane selected" without a key, and the run went on without the source
        {"a source's lanes below 0", "TrafficSwarm", {{Swarm, lanes, SG + "Source.0.nLanes = -1"}},
         1, {"Value '-1' is below 0" + at(SG + "Source.0.nLanes", Swarm)}},
        // before, taken as no driver: the swarm generator's own
        {"drivers below 0", "TrafficSwarm",
         {{Swarm, SG + "TrfSwarm.AutoDriver.N = 2", SG + "TrfSwarm.AutoDriver.N = -1"}}, 1,
         {"Value '-1' is below 0" + at(SG + "TrfSwarm.AutoDriver.N", Swarm)}},
        // before, a source whose start and end conditions never acted
        {"a source's runs below 0", "TrafficSwarm",
         {{Swarm, lanes, lanes + "\n" + SG + "Source.0.MaxExec = -1"}}, 1,
         {"Value '-1' is below 0" + at(SG + "Source.0.MaxExec", Swarm)}},
    };
    runRows(cases, "0.5");
}

// One number text means one number in every reader of the traffic: a count, a rate or an object
// id written as "0x4", "4.0" or "1e3" is taken as the whole number it is, and one with a tail is
// refused naming key and file, not read as its leading digits.
TEST_F(BadInputTrafficTest, NumbersReadAsTheParameterReadersReadThem)
{
    const std::string n = "Traffic.N = 4", rate = "Traffic.0.UpdRate = 1000";
    const std::string egoId = "Vehicle.StartPos.ObjId = 523";
    const std::vector<tCase> cases = {
        // before, "no whole number of traffic objects" and "no whole number of Hz"
        {"objects counted in hexadecimal", "TrafficRing", {{Ring, n, "Traffic.N = 0x4"}}, 0, {}},
        {"objects counted with a fraction of 0", "TrafficRing", {{Ring, n, "Traffic.N = 4.0"}}, 0, {}},
        {"update rate with an exponent", "TrafficRing", {{Ring, rate, "Traffic.0.UpdRate = 1e3"}}, 0, {}},
        // before, read as 5 and refused as another route than the routing's, naming no key
        {"ego route with an exponent", "TrafficRing", {{Ring, egoId, "Vehicle.StartPos.ObjId = 5.23e2"}}, 0,
         {}},
        // before, the run went on on route 523
        {"ego route with a tail", "TrafficRing", {{Ring, egoId, "Vehicle.StartPos.ObjId = 523abc"}}, 1,
         {"Vehicle StartPos: Value '523abc' is no whole number" + at("Vehicle.StartPos.ObjId", Ring)}},
        {"object route with a tail", "TrafficRing",
         {{Ring, "Traffic.0.Routing.ObjId = 523", "Traffic.0.Routing.ObjId = 523abc"}}, 1,
         {"Traffic object 0: Invalid Route ObjId '523abc'" + at("Traffic.0.Routing.ObjId", Ring)}},
        // before, an acceleration of 0.5 m/s^2
        {"step value with a tail", "TrafficRing",
         {{Ring, "Traffic.0.Man.0.LongStep.0.Dyn = a 0", "Traffic.0.Man.0.LongStep.0.Dyn = a 0.5x"}}, 1,
         {"Traffic object 0: Unknown motion in longitudinal step 0 in maneuver 0 (2): 'a 0.5x' is not "
          "'a <acceleration>'" +
          at("Traffic.0.Man.0.LongStep.0.Dyn", Ring)}},
    };
    runRows(cases, "0.5");
}

// The maneuver steps, the drivers' characteristics and the recordings: each damage that ran on
// without a word or ended naming no key now names its text, key and file.
TEST_F(BadInputTrafficTest, StepsDriversAndRecordingsNameTheirKey)
{
    const std::string vel = "Traffic.1.Man.0.LongStep.0.Dyn = VelTransition 60 rate 2";
    const std::string limit = "Traffic.0.Man.0.LongStep.0.Limit = t 100";
    const std::string hdm = "Traffic.2.AutoDriver.Long.HDM.Param = 0.5 0.5 0.5 0.5 0.6666666666666667 0.5 0.5";
    const std::vector<tCase> cases = {
        // before, each of these ran on without a word
        {"transition rate below 0", "TrafficRing",
         {{Ring, vel, "Traffic.1.Man.0.LongStep.0.Dyn = VelTransition 60 rate -2"}}, 0,
         {"Traffic object 1: longitudinal step 0 in maneuver 0: rate -2 m/s^2 below 0: its size 2 m/s^2 "
          "is used, towards the target" +
          at("Traffic.1.Man.0.LongStep.0.Dyn", Ring)}},
        {"time limit below 0", "TrafficRing", {{Ring, limit, "Traffic.0.Man.0.LongStep.0.Limit = t -5"}}, 0,
         {"Traffic object 0: limitation of longitudinal step 0 in maneuver 0: 't -5' is below 0: the step "
          "has no limit" +
          at("Traffic.0.Man.0.LongStep.0.Limit", Ring)}},
        {"driver characteristic far out of its range", "TrafficAuto",
         {{Auto, hdm, "Traffic.2.AutoDriver.Long.HDM.Param = 0.5 0.5 0.5 5 0.5 0.5 0.5"}}, 0,
         {"Traffic follow 'HDM' object 2: Value '0.5 0.5 0.5 5 0.5 0.5 0.5': object parameter 3 is 5, "
          "outside 0 .. 1: 1 is used" +
          at("Traffic.2.AutoDriver.Long.HDM.Param", Auto)}},
        {"swarm driver characteristic far out of its range", "TrafficSwarm",
         {{Brisk, "Long.HDM.Param = 0.7 0.7 0.7", "Long.HDM.Param = 0.7 0.7 5"}}, 0,
         {"Smart Traffic Generator (Traffic Swarm) Auto driver template 1: Value '0.7 0.7 5 0.7 0.7 0.7 "
          "0.7': characteristic 2 is 5, outside 0 .. 1: the driver takes 1" +
          at("Long.HDM.Param", Brisk)}},
        {"swarm driver with two characteristics of seven", "TrafficSwarm",
         {{Brisk, "Long.HDM.Param = 0.7 0.7 0.7 0.7 0.7 0.7 0.7", "Long.HDM.Param = 0.7 0.7"}}, 1,
         {"Smart Traffic Generator (Traffic Swarm) Auto driver template 1: Value '0.7 0.7' holds no 7 "
          "numbers" +
          at("Long.HDM.Param", Brisk)}},
        // before, the message named neither key nor file
        {"unknown motion", "TrafficRing",
         {{Ring, "Traffic.0.Man.0.LongStep.0.Dyn = a 0", "Traffic.0.Man.0.LongStep.0.Dyn = Warp 5"}}, 1,
         {"Traffic object 0: Unknown motion in longitudinal step 0 in maneuver 0 (1): 'Warp 5' names no "
          "longitudinal motion" +
          at("Traffic.0.Man.0.LongStep.0.Dyn", Ring)}},
        {"recording without rows", "TrafficLights", {{Replay, "", "#Name Time Vel sRoad tRoad\n", true}}, 1,
         {"Traffic IFF: to few values: file '" + (Project / "SimInput" / "RingReplay.dat").string() +
          "' holds 0 sample row(s), at least 2 are needed (key 'Traffic.IFF.FName', file '" + path(Lights) +
          "')"}},
    };
    runRows(cases, "0.5");
}
