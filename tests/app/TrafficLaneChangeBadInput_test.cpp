// Bad parameters of the lane-change model HDMbased through the program: the example test run
// TrafficLaneChange with one damage each, in the test run, the general driver behaviour or the
// autonomous driver's file. Each start fails with the model's message, its key and its file.
#include "tests/app/BadInput_TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char *const LaneChangeRun = "TestRun/TrafficLaneChange";
const char *const Driver = "Traffic/Driver/HDM";
const char *const Behaviour = "Traffic/Behavior/Standard";

class TrafficLaneChangeBadInput : public BadInputTest {
  protected:
    std::string file(const char *rel) const { return "file '" + path(rel) + "'"; }
};

} // namespace

TEST_F(TrafficLaneChangeBadInput, ParametersOfTheModel)
{
    const std::string name = "Traffic lane change 'HDMbased' object 1: ";
    const std::string gen = "Traffic.GenDriverBehavior.Lat.HDMbased.";
    const std::vector<tCase> cases = {
        {"a mode list of one", "TrafficLaneChange",
         {{LaneChangeRun, "", "Traffic.1.AutoDriver.Lat.HDMbased.Mode = 1\n"}}, 1,
         {name + "Wrong overtaking mode parameters, key 'Traffic.1.AutoDriver.Lat.HDMbased.Mode', " + file(LaneChangeRun)}},
        {"a weight list of two in the driver file", "TrafficLaneChange",
         {{Driver, "", "Lat.HDMbased.Param = 0.5 0.5\n"}}, 1,
         {name + "Wrong number of values for object parameters, key 'Lat.HDMbased.Param', " + file(Driver)}},
        {"a range of three values", "TrafficLaneChange", {{LaneChangeRun, "", gen + "PoliteFac = 1 2 3\n"}}, 1,
         {name + "Wrong number of values for politeness factor, key '" + gen + "PoliteFac', " + file(LaneChangeRun)}},
        {"a range upside down in the behaviour file", "TrafficLaneChange",
         {{Behaviour, "", "Lat.HDMbased.AccThres = 0.5 0.2\n"}}, 1,
         {name + "Minimum value for acceleration threshold must be lower, key 'Lat.HDMbased.AccThres', " +
          file(Behaviour)}},
        {"a negative range", "TrafficLaneChange", {{LaneChangeRun, "", gen + "EvalTime = -1 2\n"}}, 1,
         {name + "Values for decision making duration must be positive, key '" + gen + "EvalTime', " + file(LaneChangeRun)}},
        {"the model in a file of its own", "TrafficLaneChange",
         {{Driver, "", "Lat.FName = ExtLat\n"}, {"Misc/ExtLat", "", "Kind = HDMbased\n"}}, 1,
         {"Lat: Model in external file not supported"}},
    };
    runCases(cases, {"-tstop", "0.2"});
}
