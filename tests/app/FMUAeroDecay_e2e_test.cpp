// An FMU serving a car's model class is stepped only while the simulation time moves: the test
// run FMUAero with the car's aerodynamics served by the stateful test FMU AeroDecay (x decaying
// from x0 = 1 by dx/dt = -x / 0.5 s, stepped exactly, refusing steps of size 0). The car's static
// start (dt 0) and its start cycles (the time standing at 0) read the FMU's outputs without a
// step, so the run starts, and the FMU's time is the run's: at each stored cycle its last
// communication point is the end of that cycle (one FMU step per cycle) or the end of the step of
// FMU.DeltaT that holds it (multiples of 10 ms from Time 0), its state the closed form there.
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *const ModelDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<fmiModelDescription fmiVersion="2.0" modelName="AeroDecay" guid="{6c1e0d7a-4b2f-4e95-9a3d-aeadecay0001}"
  variableNamingConvention="flat">
  <CoSimulation modelIdentifier="AeroDecay" canHandleVariableCommunicationStepSize="true"/>
  <UnitDefinitions>
    <Unit name="s"><BaseUnit s="1"/></Unit>
    <Unit name="N"><BaseUnit kg="1" m="1" s="-2"/></Unit>
  </UnitDefinitions>
  <ModelVariables>
    <ScalarVariable name="x" valueReference="0" causality="output"><Real/></ScalarVariable>
    <ScalarVariable name="t" valueReference="1" causality="output"><Real unit="s"/></ScalarVariable>
    <ScalarVariable name="Frc_1.x" valueReference="2" causality="output"><Real unit="N"/></ScalarVariable>
    <ScalarVariable name="x0" valueReference="3" causality="parameter" variability="fixed"><Real start="1"/></ScalarVariable>
    <ScalarVariable name="tau" valueReference="4" causality="parameter" variability="fixed"><Real unit="s" start="0.5"/></ScalarVariable>
  </ModelVariables>
  <ModelStructure>
    <Outputs><Unknown index="1"/><Unknown index="2"/><Unknown index="3"/></Outputs>
    <InitialUnknowns><Unknown index="1"/><Unknown index="2"/><Unknown index="3"/></InitialUnknowns>
  </ModelStructure>
</fmiModelDescription>
)";

// The plug-in info file as vtxfmu writes it (no FMU.DeltaT), deltaT appended when given.
std::string pluginfo(const std::string &deltaT)
{
    std::string s =
        "#INFOFILE1.1 (UTF-8) - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\n"
        "FMU.Name = AeroDecay\nFMU.GUID = {6c1e0d7a-4b2f-4e95-9a3d-aeadecay0001}\n"
        "Modelclass = Aero\nFMU.Outputs.ShowInDDict = 1\n"
        "IFVar.Frc_1.x.Link = FMUVar\nIFVar.Frc_1.x.Rel = Frc_1.x\n";
    if (!deltaT.empty()) s += "FMU.DeltaT = " + deltaT + "\n";
    return s;
}

// The FMU in the project's Plugins (its archive, unpacked directory and plug-in info file), the
// car's aerodynamics served by it, its outputs stored.
std::function<bool(const fs::path &)> useAeroDecay(const std::string &deltaT)
{
    return [deltaT](const fs::path &project) {
        return installFmu(project, "AeroDecay", AERODECAY_PATH, "linux64", "AeroDecay", ModelDescription,
                          pluginfo(deltaT)) &&
               replaceInProjectFile("Data/Vehicle/MidSizeCarAeroFMU", "Aero.Kind = AeroDrag\n",
                                    "Aero.Kind = AeroDecay\n")(project) &&
               replaceInProjectFile("Data/TestRun/FMUAero", "\tFMU.AeroDrag.Out.*\n",
                                    "\tFMU.AeroDecay.Out.*\n")(project);
    };
}

const ExampleRun &everyCycleRun()
{
    static const ExampleRun run = runExampleEveryCycle("vtx-fmudecay", "FMUAero", useAeroDecay(""));
    return run;
}
const ExampleRun &tenMsRun()
{
    static const ExampleRun run =
        runExampleEveryCycle("vtx-fmudecay10", "FMUAero", useAeroDecay("0.01"));
    return run;
}

// The run ended cleanly; at each stored cycle (Time T) the FMU's time is the communication point
// expected for T and its state x0 exp(-t / tau) there. Call it in ASSERT_NO_FATAL_FAILURE.
void expectTheRunsTime(const ExampleRun &run, double fmuStep)
{
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    const std::vector<double> &time = run.result["Time"], &x = run.result["FMU.AeroDecay.Out.x"],
                              &t = run.result["FMU.AeroDecay.Out.t"],
                              &frc = run.result["Car.Aero.Frc_1.x"];
    ASSERT_GT(time.size(), 5000u);
    ASSERT_EQ(x.size(), time.size());
    ASSERT_EQ(t.size(), time.size());
    EXPECT_EQ(time[0], 0);
    const double dt = 0.001;
    for (size_t i = 0; i < time.size(); ++i) {
        // The cycle at T steps the FMU to T + dt; with a step of its own the FMU runs ahead to the
        // end of the step that holds the cycle (n fmuStep > T, the first at Time 0).
        const double end =
            fmuStep == dt ? time[i] + dt : fmuStep * (std::floor(time[i] / fmuStep + 1e-6) + 1);
        ASSERT_NEAR(t[i], end, 1e-9) << "cycle " << i << " at " << time[i];
        ASSERT_NEAR(x[i], std::exp(-t[i] / 0.5), 1e-12) << i;
        ASSERT_EQ(frc[i], (double)(float)-x[i]) << i;
    }
}

TEST(FMUTimeTest, AStatefulFMUThatRefusesZeroStepsRunsOnTheRunsTimeFromItsZero)
{
    ASSERT_NO_FATAL_FAILURE(expectTheRunsTime(everyCycleRun(), 0.001));
}

TEST(FMUTimeTest, AnFMUWithAStepOfItsOwnCommunicatesAtMultiplesOfItFromTimeZero)
{
    ASSERT_NO_FATAL_FAILURE(expectTheRunsTime(tenMsRun(), 0.01));
}

} // namespace
