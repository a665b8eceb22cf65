// The example plug-in FMU GasLimit as a new user meets it: the test run PluginGasLimit of the
// example project is Accelerate with the plug-in at place VC; both run in copies of the project
// with every cycle stored, the build's Plugins (the imported GasLimit among them) as the
// installation's.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const ExampleRun &accelerate()
{
    static const ExampleRun run = runExampleEveryCycle("vtx-gaslimit-ref", "Accelerate");
    return run;
}
const ExampleRun &pluginGasLimit()
{
    static const ExampleRun run = runExampleEveryCycle("vtx-gaslimit", "PluginGasLimit");
    return run;
}

TEST(PluginGasLimit, GasStaysAtMostHalfInEveryCycleAndTheCarIsSlowerThanInAccelerate)
{
    SKIP_LONG_RUN_UNDER_SANITIZERS();
    const ExampleRun &ref = accelerate(), &lim = pluginGasLimit();
    for (const ExampleRun *r : {&ref, &lim}) {
        ASSERT_TRUE(WIFEXITED(r->status) && WEXITSTATUS(r->status) == 0) << r->log;
        ASSERT_GT(r->result["Time"].size(), 30000u) << r->log;
        EXPECT_EQ(r->log.find("ERROR"), std::string::npos) << r->log;
    }
    const std::vector<double> &gas = lim.result["VC.Gas"], &gasRef = ref.result["VC.Gas"];
    const std::vector<double> &time = lim.result["Time"];
    ASSERT_EQ(gas.size(), time.size());
    // From the first simulated cycle on the plug-in has run at VC, after the writes: never
    // above the limit (the stored value is a float).
    size_t atLimit = 0;
    for (size_t i = 0; i < gas.size(); i++) {
        if (time[i] <= 0) continue;
        EXPECT_LE(gas[i], 0.5 + 1e-6) << "t = " << time[i];
        atLimit += std::fabs(gas[i] - 0.5) < 1e-6;
    }
    // Accelerate asks for full throttle most of the time: the limit is what the car gets then.
    EXPECT_GT(*std::max_element(gasRef.begin(), gasRef.end()), 0.9);
    EXPECT_GT(atLimit, gas.size() / 2) << "the limit held the pedal most of the run";
    const double vEnd = lim.result["Vhcl.v"].back(), vEndRef = ref.result["Vhcl.v"].back();
    EXPECT_LT(vEnd, vEndRef - 1.0) << "limited " << vEnd << " m/s, Accelerate " << vEndRef << " m/s";
    EXPECT_GT(vEnd, lim.result["Vhcl.v"].front()) << "half throttle still accelerates the car";
    RecordProperty("SpeedAt40s", std::to_string(vEnd) + " m/s limited, " + std::to_string(vEndRef) + " m/s in Accelerate");
}

} // namespace
