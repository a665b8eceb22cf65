// The program vantorix run in copies of the example project whose driver settings or routing
// extension were damaged, one table per reader: each damage the start refuses ends it with exit
// 1 naming its file, key and value; the examples as they are run without a warning.
#include "tests/app/BadInput_TestUtil.h"

#include <string>
#include <vector>

namespace {

using BadInputDriverTest = BadInputTest;

} // namespace

// A learning of the controller dynamics without the vehicle limits learned first or known: the
// start used to end with the library's "... needs knowledge! (id=400)", which named no key.
TEST_F(BadInputDriverTest, LearningWithoutKnowledgeNamesItsKeys)
{
    const char *const TR = "TestRun/DriverLearn";
    const std::vector<tCase> cases = {
        {"controller dynamics without the vehicle limits", "DriverLearn",
         {{TR, "Driver.Adapt.VehicleLimits = 1", "Driver.Adapt.VehicleLimits = 0"}}, 1,
         {"Basic learning controller dynamics needs knowledge! (the key "
          "'Vehicle.KnowledgeTemplate.Name' naming the knowledge is missing in file '@'; nor is "
          "'Driver.Adapt.VehicleLimits' 1 to learn the vehicle limits first)" +
          at("Driver.Adapt.ControllerDyn", TR)}},
    };
    runRows(cases, "0.5");
}

// The traffic's routing extension: a count of junctions beyond an int was cast to one (undefined)
// and the object failed with "Can't get parameters of traffic object 0 (2)", which named no key;
// one with a fraction ran as its whole part.
TEST_F(BadInputDriverTest, RoutingExtensionIsRefusedByKey)
{
    const char *const TR = "TestRun/ACC";
    const std::string n = "Traffic.Routing.ExtendList.nJunctionMax";
    const std::vector<tCase> cases = {
        {"junctions beyond an int", "ACC", {{TR, "", "\n" + n + " = 1e10\n"}}, 1,
         {"Value '1e10' is out of range (1 .. 2147483647)" + at(n, TR)}},
        {"junctions with a fraction", "ACC", {{TR, "", "\n" + n + " = 2.7\n"}}, 1,
         {"Value '2.7' is no whole number" + at(n, TR)}},
        {"ACC as it is", "ACC", {}, 0, {}},
    };
    runRows(cases, "0.5");
}
