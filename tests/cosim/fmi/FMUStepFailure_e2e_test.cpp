// An FMU whose step fails, as a user meets it: the test FMUs as generic plug-ins of the test run
// Empty, their step 1001 (the one from 1 s on) answered with Discard. In every FMI version that
// is a failed step: the run ends with the step's failure, and the result file holds the rows up
// to it, a file that reads. (An FMI 3.0 FMU's Discard was taken as a step done: the run went on to
// its end with the FMU's outputs frozen, exit status 0.) Accelerated and in real time alike.
#include "tests/app/ExampleRun_TestUtil.h"
#include "tests/app/XcpDemoMeasure_TestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int Discard = 2; // fmi2Discard and fmi3Discard alike

struct tVersion {
    const char *what;
    const char *kind, *lib, *platform, *id;
    std::string md;
};

const std::vector<tVersion> &versions()
{
    static const std::vector<tVersion> v = {
        {"FMI 3.0", "Step3", TESTFMU3_PATH, "x86_64-linux", "TestFmu3",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription fmiVersion=\"3.0\" modelName=\"Step3\" "
         "instantiationToken=\"{step3}\">\n<CoSimulation modelIdentifier=\"TestFmu3\" "
         "canHandleVariableCommunicationStepSize=\"true\"/>\n<ModelVariables>\n"
         "<Float64 name=\"time\" valueReference=\"0\" causality=\"independent\" variability=\"continuous\"/>\n"
         "<Float64 name=\"in_Float64\" valueReference=\"108\" causality=\"input\" start=\"0\"/>\n"
         "<Float64 name=\"out_Float64\" valueReference=\"208\" causality=\"output\"/>\n"
         "<Int32 name=\"failCall\" valueReference=\"1\" causality=\"parameter\" variability=\"fixed\" start=\"3\"/>\n"
         "<Int32 name=\"failStatus\" valueReference=\"2\" causality=\"parameter\" variability=\"fixed\" start=\"" +
             std::to_string(Discard) +
             "\"/>\n"
             "<Int32 name=\"failAtStep\" valueReference=\"3\" causality=\"parameter\" variability=\"fixed\" "
             "start=\"1001\"/>\n"
             "</ModelVariables>\n<ModelStructure>\n<Output valueReference=\"208\"/>\n</ModelStructure>\n"
             "</fmiModelDescription>\n"},
        {"FMI 2.0", "Step2", TESTFMU_PATH, "linux64", "TestFmu",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fmiModelDescription fmiVersion=\"2.0\" modelName=\"Step2\" "
         "guid=\"{8c4e810f-3df3-4a00-8276-176fa3c9f000}\">\n<CoSimulation modelIdentifier=\"TestFmu\" "
         "canHandleVariableCommunicationStepSize=\"true\"/>\n<ModelVariables>\n"
         "<ScalarVariable name=\"in_Float64\" valueReference=\"1\" causality=\"input\"><Real start=\"0\"/>"
         "</ScalarVariable>\n"
         "<ScalarVariable name=\"out_Float64\" valueReference=\"2\" causality=\"output\"><Real/></ScalarVariable>\n"
         "<ScalarVariable name=\"failAtStep\" valueReference=\"50\" causality=\"parameter\" variability=\"fixed\">"
         "<Integer start=\"1001\"/></ScalarVariable>\n"
         "<ScalarVariable name=\"failStatus\" valueReference=\"51\" causality=\"parameter\" variability=\"fixed\">"
         "<Integer start=\"" +
             std::to_string(Discard) +
             "\"/></ScalarVariable>\n"
             "</ModelVariables>\n<ModelStructure>\n<Outputs><Unknown index=\"2\"/></Outputs>\n</ModelStructure>\n"
             "</fmiModelDescription>\n"},
    };
    return v;
}

// The FMU of the version in the project's Plugins, fed the simulation time, which its step
// copies to its output; a plug-in of Empty (3 s) in the simulation phase alone, its output
// stored.
std::function<bool(const fs::path &)> useFmu(const tVersion &v)
{
    return [&v](const fs::path &project) {
        const std::string kind = v.kind;
        if (!installFmu(project, kind, v.lib, v.platform, v.id, v.md,
                        "#INFOFILE1.1 (UTF-8) - Do not remove this line!\nFileIdent = Vantorix-PlugInfo 2\n"
                        "FMU.Name = " + kind + "\nModelclass = Generic\nFMU.Outputs.ShowInDDict = 1\n"
                        "FMUIn.in_Float64.Link = RTExpr\nFMUIn.in_Float64.Rel = Time\n"))
            return false;
        std::ofstream(project / "Data" / "Config" / "SimParameters", std::ios::app) << "\nGenPlugins.InAllSimStates = 0\n";
        std::ofstream(project / "Data" / "TestRun" / "Empty", std::ios::app)
            << "\nGenericPlugin." << kind << ".AbsPlace = IO_In\n";
        return replaceInProjectFile("Data/TestRun/Empty", "TStop = 10\n", "TStop = 3\n")(project) &&
               replaceInProjectFile("Data/TestRun/Empty", "DStore.Quantities.normal:\n",
                                    "DStore.Quantities.normal:\n\tFMU." + kind + ".Out.out_Float64\n")(project);
    };
}

struct tMode {
    const char *what;
    std::vector<std::string> options;
};

std::function<bool(const fs::path &)> inMode(const tVersion &v, const tMode &m)
{
    return [&v, &m](const fs::path &project) {
        return useFmu(v)(project) && (m.options.empty() || lenientCycleTime(project, "Empty"));
    };
}

TEST(FMUStepFailure, ADiscardedStepEndsTheRunWithTheStepsFailureAndKeepsTheRowsBeforeIt)
{
    std::vector<tMode> modes = {{"accelerated", {}}};
    // Real time under the sanitizers runs the cycles too slowly to keep time.
    if (ChildCpuFactor == 1) modes.push_back({"real time", realTimeOptions()});
    for (const tVersion &v : versions()) {
        for (const tMode &m : modes) {
            SCOPED_TRACE(std::string(v.what) + ", " + m.what);
            const ExampleRun run = runExampleEveryCycle("vtx-fmustep", "Empty", inMode(v, m), m.options);
            ASSERT_TRUE(WIFEXITED(run.status)) << run.log;
            EXPECT_NE(WEXITSTATUS(run.status), 0) << run.log;
            EXPECT_NE(run.log.find(std::string("FMU '") + v.kind + "': Calculation step failed at T=1s,"),
                      std::string::npos)
                << run.log;
            EXPECT_EQ(run.log.find("SIM_END"), std::string::npos) << "no end as if the run were complete\n"
                                                                 << run.log;
            // The rows before the fault: in each the FMU's output is the time it was fed; the
            // fault's own row, the last, keeps the output of the last step completed.
            const std::vector<double> &t = run.result["Time"], &out = run.result[std::string("FMU.") + v.kind +
                                                                                   ".Out.out_Float64"];
            ASSERT_GT(t.size(), 900u) << run.log;
            ASSERT_EQ(out.size(), t.size());
            EXPECT_NEAR(t.back(), 1.0, 0.0105) << "stored up to the fault, not beyond";
            for (size_t i = 0; i + 1 < t.size(); ++i)
                ASSERT_NEAR(out[i], t[i], 1e-9) << "row " << i << " at " << t[i] << " s";
            EXPECT_EQ(out.back(), out[out.size() - 2]);
        }
    }
}

} // namespace
