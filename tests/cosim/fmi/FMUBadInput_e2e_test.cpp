// Bad input to the FMU layer as a user meets it: each row damages one file of a copy of the
// example project (its test runs FMUAero, FMUAero3 and PluginGasLimit, the FMUs the build
// imported into its Plugins) and runs the program; the start fails with the one message that
// names file, key or variable and value, so that nothing runs on a value the FMU never meant
// (a NaN limit reached VC.Gas, a word became 0, -5 event iterations became 1).
#include "tests/app/ExampleRun_TestUtil.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One change to the project's copy. The value of from picks how it is applied, and to is then the
// text put in, the text added, or the new path of what is moved.
struct tEdit {
    const char *file; // in the project
    const char *from; // "" appends; nullptr moves the file (or folder) to the path to
    const char *to;
};

// Filled by position in the table below, so the order of the members matters; absent stands last
// with a default so that a row may leave it out.
struct tRow {
    const char *what;
    const char *testRun;
    std::vector<tEdit> edits;
    const char *message;          // in the log
    const char *absent = nullptr; // not in the log
};

// The messages that quote a file at their end stop at the opening quote, since the path depends on
// where the copy of the project lies. Where a replaced text ends in a newline, it is matched to
// the end of its line: 'limit = 0.5' with its newline does not match a line 'limit = 0.55'.
const tRow Rows[] = {
    {"a generic plug-in's limit of NaN",
     "PluginGasLimit",
     {{"Data/TestRun/PluginGasLimit", "GenericPlugin.GasLimit.limit = 0.5\n",
       "GenericPlugin.GasLimit.limit = nan\n"}},
     "FMU 'GasLimit', parameter 'limit': GenericPlugin.GasLimit.limit = 'nan' is not a finite "
     "number (file '"},
    {"a generic plug-in's limit as a word",
     "PluginGasLimit",
     {{"Data/TestRun/PluginGasLimit", "GenericPlugin.GasLimit.limit = 0.5\n",
       "GenericPlugin.GasLimit.limit = half\n"}},
     "FMU 'GasLimit', parameter 'limit': GenericPlugin.GasLimit.limit = 'half' is not a number "
     "(file '"},
    {"a generic plug-in's place as a text",
     "PluginGasLimit",
     {{"Data/TestRun/PluginGasLimit", "GenericPlugin.GasLimit.AbsPlace = VC\n",
       "GenericPlugin.GasLimit.AbsPlace:\n\tVC\n"}},
     "Model GasLimit: GenericPlugin.GasLimit.AbsPlace is a text; one of IO_In, DM, VC, BC, PTC, "
     "IO_Out expected"},
    {"a generic plug-in's position as a word",
     "PluginGasLimit",
     {{"Data/TestRun/PluginGasLimit", "GenericPlugin.GasLimit.LocalPos = 0\n",
       "GenericPlugin.GasLimit.LocalPos = first\n"}},
     "Value 'first' is no whole number, key 'GenericPlugin.GasLimit.LocalPos', file '"},
    {"a plug-in file naming the wrong class",
     "PluginGasLimit",
     {{"Plugins/GasLimit.pluginfo", "Modelclass = Generic", "Modelclass = Aero"}},
     "names the model class 'Aero' (key 'Modelclass'): the FMU serves that class only"},
    {"a link feeding an output of the FMU",
     "PluginGasLimit",
     {{"Plugins/GasLimit.pluginfo", "",
       "FMUIn.GasOut.Link = DDict\nFMUIn.GasOut.Rel = VC.Brake\n"}},
     "FMU 'GasLimit', FMUIn.GasOut.Link: 'GasOut' is an output of the FMU, not an input (file '"},
    {"FMU.MaxEventIterations negative",
     "FMUAero3",
     {{"Plugins/AeroDrag3.pluginfo", "", "FMU.MaxEventIterations = -5\n"}},
     "Value '-5' is out of range (1 .. 2147483647), key 'FMU.MaxEventIterations', file '"},
    {"FMU.MaxEventIterations a word",
     "FMUAero3",
     {{"Plugins/AeroDrag3.pluginfo", "", "FMU.MaxEventIterations = many\n"}},
     "Value 'many' is no whole number, key 'FMU.MaxEventIterations', file '"},
    {"an FMU parameter as a word",
     "FMUAero",
     {{"Data/Vehicle/MidSizeCarAeroFMU", "Aero.cdA = 0.638\n", "Aero.cdA = fast\n"}},
     "FMU 'AeroDrag', parameter 'cdA': Aero.cdA = 'fast' is not a number (file '"},
    {"a test-run key setting an output of the FMU",
     "PluginGasLimit",
     {{"Data/TestRun/PluginGasLimit", "", "GenericPlugin.GasLimit.GasOut = 2.5\n"}},
     "FMU 'GasLimit', variable 'GasOut' (causality output, variability continuous): "
     "GenericPlugin.GasLimit.GasOut = '2.5' sets nothing: an "
     "output's start is the FMU's (file '"},
    {"a vehicle key setting the FMU's time",
     "FMUAero3",
     {{"Data/Vehicle/MidSizeCarAero3FMU", "Aero.cdA = 0.638\n", "Aero.cdA = 0.638\nAero.time = 5\n"}},
     "FMU 'AeroDrag3', variable 'time' (causality independent, variability continuous): Aero.time = '5' "
     "sets nothing: the independent variable is the FMU's time, which the run sets (file '"},
    // Its message is the start's last word: no "Unknown model" after it.
    {"a plug-in FMU built for another platform only",
     "PluginGasLimit",
     {{"Plugins/GasLimit/binaries/linux64", nullptr, "Plugins/GasLimit/binaries/win64"}},
     "/Plugins/GasLimit' has no folder 'binaries/linux64' (it has 'binaries/win64'); import the "
     "FMU built for linux64",
     "Unknown model"},
    {"an FMU parameter of NaN",
     "FMUAero",
     {{"Data/Vehicle/MidSizeCarAeroFMU", "Aero.rho = 1.205\n", "Aero.rho = nan\n"}},
     "FMU 'AeroDrag', parameter 'rho': Aero.rho = 'nan' is not a finite number (file '"},
};

class FMUBadInput : public ::testing::TestWithParam<tRow> {};

// Damages a copy of the project, runs the program on it and judges three results: how the process
// ended, what it logged and whether it stored a time.
TEST_P(FMUBadInput, TheStartFailsNamingWhatIsWrong)
{
    const tRow &r = GetParam();
    // The lambda edits the copy and returns false when an edit fails. It holds r by reference,
    // which is enough because the test's parameter outlives the run.
    const ExampleRun run =
        runExampleEveryCycle("vtx-fmubad", r.testRun, [&r](const fs::path &project) {
            for (const tEdit &e : r.edits) {
                // With an error_code, rename reports a failure here instead of throwing out of the
                // callback.
                std::error_code ec;
                // Tested before the next branch, which reads the first character of from and so
                // needs a pointer that is not null.
                if (e.from == nullptr) {
                    // A folder moves with its content: the row that turns linux64 into win64 keeps
                    // the binary, only under the other platform's name.
                    fs::rename(project / e.file, project / e.to, ec);
                    if (ec) return false;
                } else if (*e.from != '\0') {
                    if (!replaceInProjectFile(e.file, e.from, e.to)(project)) return false;
                } else {
                    // The leading newline starts a fresh line even if the file's last line has
                    // none; otherwise the key would be glued to the value before it.
                    std::ofstream(project / e.file, std::ios::app) << "\n" << e.to;
                }
            }
            return true;
        });
    // A log equal to this sentence means that no program ran, so the test ends here: the checks
    // below would judge a start that never took place.
    ASSERT_NE(run.log, "the copy of the project could not be prepared");
    // WEXITSTATUS has a meaning only after WIFEXITED, hence the order. An exit with 0 fails the
    // check; an exit with 1 passes.
    EXPECT_FALSE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.log;
    EXPECT_NE(run.log.find(r.message), std::string::npos) << r.what << "\n" << run.log;
    // Set by the row of the FMU built for another platform only; the other rows leave it null.
    if (r.absent != nullptr) {
        EXPECT_EQ(run.log.find(r.absent), std::string::npos) << r.what << "\n" << run.log;
    }
    // No stored time means that not one cycle reached the results.
    EXPECT_TRUE(run.result["Time"].empty()) << "nothing simulated on the bad value";
}

INSTANTIATE_TEST_SUITE_P(Rows, FMUBadInput, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<tRow> &i) {
                             // GoogleTest takes letters, digits and underscores in a test name, so
                             // the rest of what is dropped: 'FMU.MaxEventIterations a word'
                             // becomes 'FMUMaxEventIterationsaword'. Two rows must therefore
                             // differ in a letter or digit, as names may not repeat.
                             std::string n;
                             // The cast in the loop matters because isalnum is undefined for a
                             // negative char other than EOF.
                             for (const char *c = i.param.what; *c != '\0'; ++c)
                                 if (std::isalnum((unsigned char)*c)) n += *c;
                             return n;
                         });

} // namespace
